// Opening a document as `abrir_pdf` does (read, protection check, PDFium, summary with labels):
// 1,000- and 5,000-page text documents against `pdfinfo -f 1 -l N` (every page size), and a 90 MB
// image-heavy one against `qpdf --show-npages`, median of 5 runs each in the same run; then the
// peak resident memory of a process that only opens the large file.
// Targets: ≤ 1.2×, ≤ 3×, peak ≤ file size + 60 MB.

#include "ordenes/documento.h"
#include "pdf_a_mano.h"
#include "soporte.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace plumara_app_lib;

namespace {

constexpr int RONDAS = 5;

double mediana(const std::function<void()> &f) {
    std::vector<double> t;
    for (int i = 0; i < RONDAS; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(t.begin(), t.end());
    return t[RONDAS / 2];
}

// `paginas` pages, each drawing its own incompressible RGB image of `lado` × `lado` pixels.
prueba::Bytes con_imagenes(int paginas, int lado) {
    std::vector<prueba::Objeto> objetos;
    auto objeto = [&](const std::string &cuerpo) { objetos.emplace_back(cuerpo); };
    // 1 catalog, 2 pages, then per page: page, contents, image.
    objeto("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int i = 0; i < paginas; ++i)
        kids += std::to_string(3 + 3 * i) + " 0 R ";
    objeto("<< /Type /Pages /Count " + std::to_string(paginas) + " /Kids [" + kids + "] >>");
    std::mt19937 azar(7);
    std::string datos(static_cast<size_t>(lado) * lado * 3, '\0');
    const std::string dibujo = "q 500 0 0 700 56 46 cm /Im0 Do Q";
    for (int i = 0; i < paginas; ++i) {
        int n = 3 + 3 * i;
        objeto("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
               std::to_string(n + 1) + " 0 R /Resources << /XObject << /Im0 " +
               std::to_string(n + 2) + " 0 R >> >> >>");
        objeto("<< /Length " + std::to_string(dibujo.size()) + " >>\nstream\n" + dibujo +
               "\nendstream");
        for (auto &c : datos)
            c = static_cast<char>(azar());
        objeto("<< /Type /XObject /Subtype /Image /Width " + std::to_string(lado) + " /Height " +
               std::to_string(lado) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length " +
               std::to_string(datos.size()) + " >>\nstream\n" + datos + "\nendstream");
    }
    return prueba::pdf_objetos(objetos);
}

void abrir_y_cerrar(motor_hilo::Motor &m, const std::string &ruta) {
    auto info = documento_ordenes::abrir_pdf(m, ruta, std::nullopt);
    m.cerrar(info.id);
}

void programa(const std::vector<std::string> &argumentos) {
    auto s = prueba::ejecutar(argumentos);
    if (s.estado != 0) {
        std::fprintf(stderr, "%s falló: %s\n", argumentos[0].c_str(), s.errores.c_str());
        std::exit(1);
    }
}

// The peak resident memory (KiB) of this program run again to open `ruta` once.
long pico_al_abrir(const std::string &ruta) {
    pid_t pid = fork();
    if (pid == 0) {
        execl("/proc/self/exe", "bench_abrir", "--solo-abrir", ruta.c_str(), nullptr);
        _exit(127);
    }
    int estado = 0;
    rusage uso{};
    wait4(pid, &estado, 0, &uso);
    if (!WIFEXITED(estado) || WEXITSTATUS(estado) != 0) {
        std::fprintf(stderr, "la apertura aislada falló\n");
        std::exit(1);
    }
    return uso.ru_maxrss;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], "--solo-abrir") == 0) {
        motor_hilo::Motor m(plumara_core::pdfium());
        documento_ordenes::abrir_pdf(m, argv[2], std::nullopt);
        return 0;
    }
    // "imagenes" runs that part alone.
    const bool solo_imagenes = argc > 1 && std::strcmp(argv[1], "imagenes") == 0;
    motor_hilo::Motor m(plumara_core::pdfium());
    prueba::CarpetaTemporal t;
    const std::string imagenes = (t / "imagenes.pdf").string();
    auto grande = con_imagenes(30, 1000);
    prueba::escribir(imagenes, grande);
    const double mb = grande.size() / 1048576.0;
    grande = {};

    bool bien = true;
    double a = 0, b = 0;
    for (int n : {1000, 5000}) {
        if (solo_imagenes)
            break;
        const std::string ruta = (t / ("texto" + std::to_string(n) + ".pdf")).string();
        prueba::escribir(ruta, prueba::pdf_de_prueba({.paginas = n}));
        a = mediana([&] { abrir_y_cerrar(m, ruta); });
        b = mediana([&] { programa({"pdfinfo", "-f", "1", "-l", std::to_string(n), ruta}); });
        std::printf("%d páginas de texto: plumara %.1f ms, pdfinfo %.1f ms, razón %.2f (objetivo ≤ "
                    "1,2)\n",
                    n, a * 1e3, b * 1e3, a / b);
        bien = bien && a / b <= 1.2;
    }

    a = mediana([&] { abrir_y_cerrar(m, imagenes); });
    b = mediana([&] { programa({"qpdf", "--show-npages", imagenes}); });
    std::printf("%.0f MB de imágenes: plumara %.1f ms, qpdf %.1f ms, razón %.2f (objetivo ≤ 3)\n",
                mb, a * 1e3, b * 1e3, a / b);
    bien = bien && a / b <= 3;

    const double pico = pico_al_abrir(imagenes) / 1024.0;
    std::printf("memoria residente máxima al abrirlo: %.1f MB = archivo + %.1f MB (objetivo ≤ "
                "archivo + 60 MB)\n",
                pico, pico - mb);
    bien = bien && pico - mb <= 60;
    std::printf("%s\n", bien ? "dentro del objetivo" : "FUERA del objetivo");
    return bien ? 0 : 1;
}

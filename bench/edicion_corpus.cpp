// The paragraph edit over the corpus: on each of the first three pages of every file that opens,
// the first paragraph holding a word of four letters or more has that word replaced by its
// letters reversed (`editar_parrafo` through the headless driver). A page holds when every pixel
// outside the paragraph's box (grown by a quarter of its size and 2 px) is unchanged at 100 dpi,
// `pdftotext` shows the new word once more and the old one once less, and `pdffonts` shows no
// unembedded font the page lacked and only subsets with ToUnicode added. Each file runs in its
// own process under a memory, processor and wall-clock limit. Target: at least 90 % of the text
// pages whose paragraphs are found.
//
// Pages the outside tools cannot judge (the file's permissions refuse saving the change, or
// pdftoppm cannot draw the original page) are counted apart.
//
// edicion_corpus [--cada N] [--hilos N] [--carpeta DIR] [--ordenes RUTA]   (--cada N: only every
// Nth file of the corpus; --carpeta: the PDFs of DIR instead, such as a set of files kept aside
// from tuning; --ordenes: another build's plumara-ordenes, measured the same way side by side)

#include "edicion_prueba.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using prueba::Json;

namespace {

constexpr int PAGINAS = 3;
constexpr int SEGUNDOS = 120;

std::string ORDENES = PLUMARA_ORDENES;

std::string una_linea(std::string s) {
    std::replace(s.begin(), s.end(), '\n', ' ');
    std::replace(s.begin(), s.end(), '\t', ' ');
    return s.size() > 200 ? s.substr(0, 200) : s;
}

void informar(int pagina, const std::string &clase, const std::string &detalle) {
    std::printf("%d\t%s\t%s\n", pagina, clase.c_str(), una_linea(detalle).c_str());
    std::fflush(stdout);
}

// One file, in its own process: a line "page<TAB>class<TAB>detail" per page.
int un_archivo(const std::filesystem::path &ruta) {
    prueba::CarpetaTemporal t;
    prueba::Proceso ordenes({ORDENES});
    auto pedir = [&](const std::string &orden, const Json &args) -> Json {
        auto r = ordenes.pedir(Json{{"orden", orden}, {"args", args}}.dump());
        if (!r)
            throw std::runtime_error("plumara-ordenes terminó antes de tiempo");
        return Json::parse(*r);
    };
    auto abierto = pedir("abrir_pdf", {{"ruta", ruta.string()}});
    if (!abierto.contains("ok")) {
        informar(-1, "no_abre", abierto.value("error", std::string()));
        return 0;
    }
    auto id = abierto["ok"]["id"].get<uint32_t>();
    int n = std::min<int>(PAGINAS, abierto["ok"]["paginas"].size());
    if (n == 0) {
        informar(-1, "sin_paginas", "");
        return 0;
    }
    auto antes_ruta = t / "antes.pdf";
    if (!pedir("guardar", {{"id", id}, {"ruta", antes_ruta.string()}}).contains("ok")) {
        informar(-1, "no_abre", "no se puede guardar tal cual");
        return 0;
    }
    for (int k = 0; k < n; ++k) {
        try {
            auto ps = pedir("parrafos", {{"id", id}, {"pagina", k}});
            if (!ps.contains("ok") || !ps["ok"].is_array() || ps["ok"].empty()) {
                informar(k, "sin_parrafos", ps.value("error", std::string()));
                continue;
            }
            const Json *elegido = nullptr;
            for (const auto &p : ps["ok"])
                if (prueba::palabra_invertible(p["texto"].get<std::string>())) {
                    elegido = &p;
                    break;
                }
            if (!elegido) {
                informar(k, "sin_palabra", "");
                continue;
            }
            auto e = prueba::editar_palabra(pedir, id, k, *elegido, antes_ruta, t.ruta());
            informar(k, e->clase, e->detalle);
        } catch (const std::exception &e) {
            informar(k, "otro", std::string("excepción: ") + e.what());
            return 0;
        }
    }
    return 0;
}

struct Fallo {
    std::string archivo;
    int pagina;
    std::string detalle;
};

} // namespace

int main(int argc, char **argv) {
    int cada = 1;
    unsigned hilos = 4;
    std::optional<std::filesystem::path> carpeta;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--ordenes")
            ORDENES = argv[i + 1];
    for (int i = 1; i + 1 < argc; ++i) {
        std::string a = argv[i];
        if (a == "--archivo") {
            // Nothing of the parent's other children stays open here, the driver's messages go
            // nowhere (an orphan must not hold the parent's pipe), and when time is up the whole
            // group (driver, pdftoppm) goes.
            for (int fd = 3; fd < 1024; ++fd)
                close(fd);
            int nulo = open("/dev/null", O_WRONLY);
            dup2(nulo, 2);
            close(nulo);
            setpgid(0, 0);
            signal(SIGALRM, [](int) { kill(0, SIGKILL); });
            alarm(SEGUNDOS);
            return un_archivo(argv[i + 1]);
        }
        if (a == "--cada")
            cada = std::max(1, std::atoi(argv[++i]));
        else if (a == "--hilos")
            hilos = std::max(1, std::atoi(argv[++i]));
        else if (a == "--carpeta")
            carpeta = argv[++i];
    }
    auto todos = prueba::corpus_completo();
    if (carpeta) {
        todos.clear();
        for (const auto &e : std::filesystem::directory_iterator(*carpeta))
            if (e.is_regular_file() && e.path().extension() == ".pdf")
                todos.push_back(e.path());
        std::sort(todos.begin(), todos.end());
    }
    std::vector<std::filesystem::path> archivos;
    for (size_t i = 0; i < todos.size(); i += cada)
        archivos.push_back(todos[i]);
    auto yo = std::filesystem::read_symlink("/proc/self/exe").string();

    std::mutex cerrojo;
    std::map<std::string, std::vector<Fallo>> por_clase;
    int no_abren = 0;
    std::atomic<size_t> siguiente{0};
    auto trabajar = [&] {
        for (size_t i; (i = siguiente++) < archivos.size();) {
            const auto &ruta = archivos[i];
            auto r =
                prueba::ejecutar({"prlimit", "--as=3000000000", "--cpu=" + std::to_string(SEGUNDOS),
                                  yo, "--ordenes", ORDENES, "--archivo", ruta.string()});
            std::lock_guard<std::mutex> l(cerrojo);
            auto nombre = ruta.filename().string();
            std::istringstream in(r.salida);
            std::string linea;
            bool alguna = false;
            while (std::getline(in, linea)) {
                auto t1 = linea.find('\t'), t2 = linea.find('\t', t1 + 1);
                if (t1 == std::string::npos || t2 == std::string::npos)
                    continue;
                alguna = true;
                auto clase = linea.substr(t1 + 1, t2 - t1 - 1);
                if (clase == "no_abre") {
                    ++no_abren;
                    continue;
                }
                por_clase[clase].push_back(
                    {nombre, std::atoi(linea.c_str()) + 1, linea.substr(t2 + 1)});
            }
            if (r.estado != 0 || !alguna)
                por_clase["otro"].push_back({nombre, 0,
                                             "el proceso del archivo terminó con estado " +
                                                 std::to_string(r.estado) +
                                                 " (límite de memoria, de tiempo o fallo)"});
        }
    };
    std::vector<std::thread> grupo;
    for (unsigned i = 0; i < hilos; ++i)
        grupo.emplace_back(trabajar);
    for (auto &h : grupo)
        h.join();

    auto cuantas = [&](const std::string &c) { return por_clase[c].size(); };
    size_t bien = cuantas("bien") + cuantas("propia");
    const std::vector<std::pair<std::string, std::string>> fallos = {
        {"estructura", "rechazada: estructura aún no soportada"},
        {"pixeles", "píxeles cambiados fuera de la caja"},
        {"texto", "texto nuevo ausente en pdftotext"},
        {"fuente", "fuente no incrustada"},
        {"otro", "otro error"}};
    size_t total = bien;
    for (const auto &f : fallos)
        total += cuantas(f.first);
    double parte = total ? 100.0 * bien / total : 0;
    std::printf("%zu archivos %s (uno de cada %d), %d no se abren\n", archivos.size(),
                carpeta ? ("de " + carpeta->string()).c_str() : "del corpus", cada, no_abren);
    std::printf("páginas de texto con párrafos y una palabra de 4 letras: %zu\n", total);
    std::printf("  (aparte: %zu sin párrafos, %zu con párrafos sin palabra ASCII de 4 letras, "
                "%zu archivos que se abren sin ninguna página, %zu que sus permisos no dejan "
                "guardar cambiados, %zu que pdftoppm no dibuja)\n",
                cuantas("sin_parrafos"), cuantas("sin_palabra"), cuantas("sin_paginas"),
                cuantas("protegido"), cuantas("sin_referencia"));
    std::printf("comprobaciones cumplidas: %zu de %zu = %.1f %%\n", bien, total, parte);
    std::printf("  de ellas, el párrafo conserva su fuente no incrustada: %zu\n",
                cuantas("propia"));
    for (const auto &f : fallos)
        std::printf("  %-42s %5zu\n", f.second.c_str(), cuantas(f.first));
    for (const auto &f : fallos) {
        if (por_clase[f.first].empty())
            continue;
        std::printf("\n%s (ejemplos):\n", f.second.c_str());
        // The most frequent messages first (digits folded), with one file each.
        std::map<std::string, std::pair<int, const Fallo *>> mensajes;
        for (const auto &x : por_clase[f.first]) {
            auto clave = std::regex_replace(x.detalle.substr(0, 90), std::regex("^[0-9-]+ "), "");
            clave = std::regex_replace(clave, std::regex("PDFium ve [0-9]+.*"), "");
            auto &m = mensajes[clave];
            if (m.first++ == 0)
                m.second = &x;
        }
        std::vector<std::pair<int, const Fallo *>> orden;
        for (const auto &[_, m] : mensajes)
            orden.push_back(m);
        std::sort(orden.begin(), orden.end(),
                  [](const auto &a, const auto &b) { return a.first > b.first; });
        for (size_t i = 0; i < std::min<size_t>(8, orden.size()); ++i)
            std::printf("  %4d× %s p.%d: %s\n", orden[i].first, orden[i].second->archivo.c_str(),
                        orden[i].second->pagina, orden[i].second->detalle.c_str());
    }
    for (const char *aparte : {"protegido", "sin_referencia"})
        for (const auto &x : por_clase[aparte])
            std::printf("\naparte (%s): %s p.%d: %s", aparte, x.archivo.c_str(), x.pagina,
                        x.detalle.c_str());
    if (!por_clase["protegido"].empty() || !por_clase["sin_referencia"].empty())
        std::printf("\n");
    if (!por_clase["propia"].empty()) {
        std::printf("\npáginas que conservan su propia fuente no incrustada:\n");
        for (const auto &x : por_clase["propia"])
            std::printf("  %s p.%d (%s)\n", x.archivo.c_str(), x.pagina, x.detalle.c_str());
    }
    bool cumplido = total > 0 && parte >= 90.0;
    std::printf("\nobjetivo: al menos 90 %%: %s\n", cumplido ? "cumplido" : "NO cumplido");
    return cumplido ? 0 : 1;
}

// Replacing one paragraph by 250, 500, 1,000 and 2,000 words with `editar_parrafo` and with
// `editar_parrafo_rico` (two styled runs), each in a process of its own so its peak resident memory
// is its own, beside pango-view setting the same words into a PDF in the same run.
// Target: each doubling of the words at most 2.2× the time; 2,000 words in a few seconds and under
// 200 MB.

#include "contenido_prueba.h"
#include "motor/edicion.h"
#include "motor/plumara_core.h"
#include "soporte.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace plumara_core;

namespace {

// Measures an edit by starting this same program again for each run. The parent makes the PDF,
// forks, and executes itself with "--una"; the child times one edit and prints it into a pipe, and
// the parent adds the peak memory the kernel reports for that child. The arguments passed to execl
// and those main checks must change together. Each size is twice the one before, so the factor
// printed between rows is the cost of a doubling.
const int PALABRAS[] = {250, 500, 1000, 2000};

std::string palabras(int n) {
    const char *lista[] = {"el",     "texto",  "nuevo", "del",     "párrafo", "ocupa",
                           "muchas", "líneas", "y",     "páginas", "enteras", "ahora"};
    std::string r;
    for (int i = 0; i < n; ++i)
        r += std::string(i ? " " : "") + lista[i % 12];
    return r;
}

// Child: one edit of paragraph 0 of `ruta` with `n` words; prints its seconds.
int editar_una_vez(const char *ruta, int n, bool rico) {
    // Reading the file and building the words stay outside the clock, which covers only the edit.
    auto bytes = prueba::leer(ruta);
    auto texto = palabras(n);
    edicion::AjustesEdicion a;
    auto t0 = std::chrono::steady_clock::now();
    size_t tam = 0;
    if (rico) {
        // Cuts at the first space from the middle on, so no word is split. The space goes to the
        // second run, and the two joined give the same text as the plain edit. The text needs a
        // space in its second half, as all the sizes used here have.
        auto mitad = texto.find(' ', texto.size() / 2);
        std::vector<edicion::TramoRico> tramos(2);
        tramos[0].texto = texto.substr(0, mitad);
        tramos[1].texto = texto.substr(mitad);
        tramos[0].estilo.tam = tramos[1].estilo.tam = 12;
        tramos[1].estilo.negrita = true;
        tam = edicion::editar_parrafo_rico_con(pdfium(), bytes, 0, 0, tramos, a).first.size();
    } else {
        tam = edicion::editar_parrafo_con(pdfium(), bytes, 0, 0, texto, a).first.size();
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The seconds go first: the parent's atof stops at the space and ignores the size.
    std::printf("%f %zu\n", s, tam);
    return 0;
}

struct Medida {
    double segundos = 0;
    long pico_kib = 0;
};

// Runs one edit in a child and returns its time and peak memory; a failure at any step ends the
// benchmark with status 1.
Medida en_proceso(const std::string &ruta, int n, bool rico) {
    int tubo[2];
    if (pipe(tubo) != 0)
        std::exit(1);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(tubo[1], 1);
        close(tubo[0]);
        auto cuantas = std::to_string(n);
        execl("/proc/self/exe", "bench_parrafo_largo", "--una", ruta.c_str(), cuantas.c_str(),
              rico ? "rico" : "plano", nullptr);
        // Reached only when execl fails. _exit skips flushing the output buffers inherited from
        // the parent, which would print their text twice, and the nonzero status makes the parent
        // report the failure.
        _exit(127);
    }
    // While the parent kept this end open, a child that died without printing would leave the read
    // below waiting for ever.
    close(tubo[1]);
    char linea[128] = {};
    // One read is enough: the child's line is short and leaves in a single write when it exits.
    // The byte held back keeps the zeroed buffer terminated for atof.
    ssize_t leidos = read(tubo[0], linea, sizeof linea - 1);
    close(tubo[0]);
    int estado = 0;
    rusage uso{};
    // wait4 gives the usage of this child alone; getrusage for children would give the largest
    // peak of all those run so far.
    wait4(pid, &estado, 0, &uso);
    if (leidos <= 0 || !WIFEXITED(estado) || WEXITSTATUS(estado) != 0) {
        std::fprintf(stderr, "la edición de %d palabras falló\n", n);
        std::exit(1);
    }
    return {std::atof(linea), uso.ru_maxrss};
}

// The time includes starting pango-view, while the edit's clock starts inside a process already
// running.
double pango(const prueba::CarpetaTemporal &t, int n) {
    auto texto = palabras(n);
    prueba::escribir(t / "p.txt", prueba::Bytes(texto.begin(), texto.end()));
    auto t0 = std::chrono::steady_clock::now();
    auto s = prueba::ejecutar({"pango-view", "--font=Liberation Serif 12", "--width=450", "-q",
                               "--output=" + (t / "p.pdf").string(), (t / "p.txt").string()});
    if (s.estado != 0)
        std::exit(1);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 5 && std::strcmp(argv[1], "--una") == 0)
        return editar_una_vez(argv[2], std::atoi(argv[3]), std::strcmp(argv[4], "rico") == 0);
    prueba::CarpetaTemporal t;
    const auto ruta = (t / "parrafo.pdf").string();
    // Paragraph 0 is the one replaced. The 20 below it, split by blank lines, have to move as it
    // grows, so that work is measured too.
    std::string texto = "Un párrafo corto que se va a sustituir.";
    for (int i = 0; i < 20; ++i)
        texto += "\n\nOtro párrafo debajo, que baja cuando el primero crece.";
    prueba::escribir(ruta, prueba::pdf_pango(texto, {"--width=450"}));
    for (bool rico : {false, true}) {
        std::printf("%s\n", rico ? "editar_parrafo_rico" : "editar_parrafo");
        double previo = 0;
        for (int n : PALABRAS) {
            // The best time and the largest peak of three runs.
            Medida m{1e9, 0};
            for (int i = 0; i < 3; ++i) {
                auto una = en_proceso(ruta, n, rico);
                m.segundos = std::min(m.segundos, una.segundos);
                m.pico_kib = std::max(m.pico_kib, una.pico_kib);
            }
            double p = pango(t, n);
            std::printf("  %5d palabras %8.2fs %7.1f MB pico  pango-view %6.2fs", n, m.segundos,
                        m.pico_kib / 1024.0, p);
            // The first size has no earlier row to compare with. `previo` starts again at 0 for
            // each editor, so the factor never mixes the two; 0.10 s followed by 0.21 s prints
            // ×2.10.
            if (previo > 0)
                std::printf("  ×%.2f", m.segundos / previo);
            std::printf("\n");
            std::fflush(stdout);
            previo = m.segundos;
        }
    }
    return 0;
}

// Annotations: adding a note to a generated 1,000-page PDF against a plain `qpdf in.pdf out.pdf`
// (target: at most 1.5×), and the comment listing of 5,000 annotations against qpdf's JSON dump
// of the pages and objects (target: at most 2×). Prints the best of several runs.

#include "motor/anotaciones.h"
#include "motor_documentos.h"
#include "ordenes/anotaciones.h"
#include "soporte.h"

#include <cstdio>
#include <cstdlib>
#include <functional>

#include <qpdf/QPDF.hh>

using namespace plumara_core;

namespace {

constexpr int RONDAS = 3;

// Ends the whole benchmark when qpdf fails, so a failed run is never timed as a fast one. Exit
// status 3 is accepted because qpdf uses it for success with warnings, and the output is still
// written.
void qpdf(const std::vector<std::string> &argumentos) {
    auto s = prueba::ejecutar(argumentos);
    if (s.estado != 0 && s.estado != 3) {
        std::fprintf(stderr, "qpdf falló: %s\n", s.errores.c_str());
        std::exit(1);
    }
}

// 50 pages of 100 squares each.
prueba::Bytes con_cinco_mil() {
    // 50 pages × 100 squares give the 5,000 annotations that the listing case in main checks for;
    // changing either number means changing that check too.
    return prueba::con_objetos(prueba::pdf_de_prueba({.paginas = 50}), [](QPDF &q) {
        for (auto p : q.getAllPages()) {
            auto annots = QPDFObjectHandle::newArray();
            for (int i = 0; i < 100; ++i) {
                auto d = QPDFObjectHandle::parse(
                    "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /C [1 0 0] "
                    "/T (Ana) /Contents (nota) /BS << /W 2 >> >>");
                // Each square becomes an object of its own and the page's array holds only
                // references, so a reader has 5,000 separate objects to resolve.
                annots.appendItem(q.makeIndirectObject(d));
            }
            p.replaceKey("/Annots", annots);
        }
    });
}

} // namespace

int main() {
    const Pdfium &api = pdfium();
    auto mil = prueba::pdf_de_prueba({.paginas = 1000});
    auto cinco_mil = con_cinco_mil();
    prueba::CarpetaTemporal t;
    const auto entrada = (t / "mil.pdf").string(), lista = (t / "lista.pdf").string(),
               salida = (t / "salida.pdf").string();
    prueba::escribir(entrada, mil);
    prueba::escribir(lista, cinco_mil);

    plumara_app_lib::motor_hilo::Motor motor(api);
    // Registered once, before any timing, so the listing rounds do not include opening the
    // document, while qpdf reads its file from disk in each round.
    auto id = motor.registrar(cinco_mil, std::nullopt, "lista.pdf");
    auto nota = anotaciones::Anotacion::nueva(500, anotaciones::Tipo::Nota,
                                              anotaciones::geometria::Rectangulo{},
                                              {100, 100, 300, 200}, "Ana");

    struct Medida {
        const char *nombre;
        double objetivo;
        std::function<void()> nuestro, suyo;
    };
    // The lambdas capture by reference: the documents, the engine and the paths must outlive this
    // table, and each round works on the same input.
    const Medida medidas[] = {
        {"agregar nota", 1.5, [&] { anotaciones::agregar(api, mil, nota); },
         [&] {
             qpdf({"qpdf", entrada, salida});
         }},
        {"anotaciones", 2.0,
         [&] {
             // Guards against timing a wrong result: a listing that is not exactly 5,000 long ends
             // the program with status 1 and no message.
             if (plumara_app_lib::anotaciones_ordenes::anotaciones_vista(motor, id).size() != 5000)
                 std::exit(1);
         },
         [&] {
             qpdf({"qpdf", "--json=2", "--json-key=pages", "--json-key=qpdf", lista, salida});
         }},
    };

    std::printf("mejor de %d rondas\n", RONDAS);
    std::printf("%-14s %10s %10s %8s %9s\n", "operación", "plumara", "qpdf", "razón", "objetivo");
    for (const auto &m : medidas) {
        // Times come in seconds and are printed in milliseconds. For example, 0.030 s against
        // 0.025 s prints a ratio of 1.20x, which is "bien" for a target of 1.5 or 2.0.
        double a = prueba::mejor_tiempo(RONDAS, m.nuestro);
        double b = prueba::mejor_tiempo(RONDAS, m.suyo);
        std::printf("%-14s %9.1fms %9.1fms %7.2fx %8.1fx %s\n", m.nombre, a * 1e3, b * 1e3, a / b,
                    m.objetivo, a / b <= m.objetivo ? "bien" : "FUERA");
    }
    // A missed target shows only as FUERA in its row; the exit status stays 0.
    return 0;
}

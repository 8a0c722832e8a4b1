// Flattening: `aplanar_anotaciones` of a generated 500-page document with 10 annotations a page
// (each with its own appearance stream) against `qpdf --flatten-annotations=all` on the same file
// (target: at most 1.5×). Prints the best of several runs.

#include "motor/anotaciones.h"
#include "motor_documentos.h"
#include "soporte.h"

#include <cstdio>
#include <cstdlib>

#include <qpdf/QPDF.hh>

using namespace plumara_core;

namespace {

constexpr int RONDAS = 3;

prueba::Bytes quinientas_paginas() {
    return prueba::con_objetos(prueba::pdf_de_prueba({.paginas = 500}), [](QPDF &q) {
        for (auto p : q.getAllPages()) {
            auto annots = QPDFObjectHandle::newArray();
            for (int i = 0; i < 10; ++i) {
                // A new stream for each annotation, so none is shared between squares. The
                // 38-point square starts at 1,1 and its 2-point line reaches 1 point beyond each
                // side, filling the 40 × 40 /BBox set next exactly.
                auto ap = QPDFObjectHandle::newStream(&q, "1 0 0 RG 2 w 1 1 38 38 re S\n");
                ap.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 40 40]"));
                auto d = QPDFObjectHandle::parse(
                    "<< /Type /Annot /Subtype /Square /F 4 /C [1 0 0] /T (Ana) "
                    "/Contents (nota) /BS << /W 2 >> >>");
                // Squares 40 points wide, one every 50: the first spans 20 to 60 and the tenth 470
                // to 510, so they never overlap. The /Rect is as large as the /BBox, so the
                // appearance is drawn unscaled.
                float x = 20 + 50 * static_cast<float>(i);
                d.replaceKey("/Rect", QPDFObjectHandle::parse("[" + std::to_string(x) + " 100 " +
                                                              std::to_string(x + 40) + " 140]"));
                d.replaceKey("/AP", QPDFObjectHandle::parse("<< >>"));
                // getKey returns a handle to the same dictionary that d holds, so setting /N here
                // changes the annotation itself.
                d.getKey("/AP").replaceKey("/N", ap);
                annots.appendItem(q.makeIndirectObject(d));
            }
            p.replaceKey("/Annots", annots);
        }
    });
}

} // namespace

int main() {
    const Pdfium &api = pdfium();
    auto pdf = quinientas_paginas();
    prueba::CarpetaTemporal t;
    const auto entrada = (t / "entrada.pdf").string(), salida = (t / "salida.pdf").string();
    prueba::escribir(entrada, pdf);

    double qpdf = prueba::mejor_tiempo(RONDAS, [&] {
        auto s = prueba::ejecutar({"qpdf", "--flatten-annotations=all", entrada, salida});
        // Status 3 means qpdf finished with warnings, so that run still counts; any other failure
        // stops the benchmark.
        if (s.estado != 0 && s.estado != 3) {
            std::fprintf(stderr, "qpdf falló: %s\n", s.errores.c_str());
            std::exit(1);
        }
    });

    plumara_app_lib::motor_hilo::Motor motor(api);
    double nuestro = prueba::mejor_tiempo(RONDAS, [&] {
        // Each round registers the original bytes again, because applying the result changes the
        // registered document; reusing the id would make later rounds flatten a document that has
        // no annotations left. Registering, applying and closing are therefore part of the
        // measured time.
        auto id = motor.registrar(pdf, std::nullopt, "entrada.pdf");
        auto nuevos = anotaciones::aplanar(*motor.doc(id).bytes, std::nullopt);
        motor.aplicar_como(id, std::move(nuevos), "Aplanar comentarios",
                           plumara_app_lib::motor_hilo::Cambio::Otros);
        motor.cerrar(id);
    });
    // The ratio is only reported: a value above 1.5 changes neither the text nor the exit status.
    std::printf("aplanar_anotaciones 500 páginas × 10: %.3f s; qpdf --flatten-annotations: %.3f s; "
                "%.2f× (objetivo ≤ 1.5×)\n",
                nuestro, qpdf, nuestro / qpdf);
    return 0;
}

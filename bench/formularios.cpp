// Forms: `aplanar_formulario` of a generated 300-page form with 20 widgets a page against
// `qpdf --flatten-annotations=all` (target: at most 1.5×), and `formulario` on its 6,000 fields
// against `qpdf --json=2 --json-key=acroform` (target: at most 2×). Prints the best of several
// runs.

#include "motor/formularios.h"
#include "formulario_prueba.h"
#include "motor_documentos.h"
#include "ordenes/formularios.h"
#include "soporte.h"

#include <cstdio>
#include <cstdlib>

using namespace plumara_core;
using plumara_app_lib::Json;
namespace motor_hilo = plumara_app_lib::motor_hilo;

namespace {

// Times two form operations inside this process and the matching qpdf commands as child processes,
// all on one generated form. The form exists twice: as bytes in memory for our side and as a
// temporary file for qpdf, so the qpdf times also include process start-up and file access.
// Results are only printed; a missed target does not change the exit status.
constexpr int RONDAS = 3;

double qpdf(const std::vector<std::string> &args) {
    return prueba::mejor_tiempo(RONDAS, [&] {
        auto s = prueba::ejecutar(args);
        // qpdf exits with 3 when it finished but gave warnings, so that run still counts as a
        // valid time.
        if (s.estado != 0 && s.estado != 3) {
            std::fprintf(stderr, "qpdf falló: %s\n", s.errores.c_str());
            std::exit(1);
        }
    });
}

} // namespace

int main() {
    const Pdfium &api = pdfium();
    auto pdf = prueba::formulario_grande(300, 20);
    prueba::CarpetaTemporal t;
    const auto entrada = (t / "entrada.pdf").string(), salida = (t / "salida.pdf").string();
    prueba::escribir(entrada, pdf);
    motor_hilo::Motor motor(api);

    double q_aplanar = qpdf({"qpdf", "--flatten-annotations=all", entrada, salida});
    double aplanar = prueba::mejor_tiempo(RONDAS, [&] {
        // Registering and closing inside the timed block makes each round start from the
        // unflattened form, and their cost counts towards our time.
        auto id = motor.registrar(pdf, std::nullopt, "entrada.pdf");
        auto nuevos = formularios::aplanar(*motor.doc(id).bytes);
        motor.aplicar_como(id, std::move(nuevos), "Aplanar formulario", motor_hilo::Cambio::Otros);
        motor.cerrar(id);
    });
    std::printf("aplanar_formulario 300 páginas × 20: %.3f s; qpdf --flatten-annotations: %.3f s; "
                "%.2f× (objetivo ≤ 1.5×)\n",
                aplanar, q_aplanar, aplanar / q_aplanar);

    double q_json = qpdf({"qpdf", "--json=2", "--json-key=acroform", entrada});
    auto id = motor.registrar(pdf, std::nullopt, "entrada.pdf");
    size_t campos = 0;
    double formulario = prueba::mejor_tiempo(RONDAS, [&] {
        auto f = plumara_app_lib::formularios_ordenes::formulario(motor, id);
        campos = f.campos.size();
        // Serialising is part of the measured work, because the qpdf command also ends in JSON
        // text.
        auto texto = Json(f).dump();
        if (texto.empty())
            std::exit(1);
    });
    std::printf("formulario de %zu campos: %.3f s; qpdf --json=2 --json-key=acroform: %.3f s; "
                "%.2f× (objetivo ≤ 2×)\n",
                campos, formulario, q_json, formulario / q_json);
    return 0;
}

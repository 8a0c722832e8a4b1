// Validation of a generated 300-page document signed 10 times, offline, against
// `pdfsig -nocert -no-ocsp` on the same file. Prints the best of a few runs of each and the
// ratio (target: at most 4; the validator also compares every signed revision with the file).

#include "firma_prueba.h"
#include "motor/firma/escritura.h"
#include "motor/firma/validacion.h"

#include <cstdio>

using namespace plumara_core::firma;

namespace {

constexpr int PAGINAS = 300;
constexpr int FIRMAS = 10;
constexpr int RONDAS = 3;

} // namespace

int main() {
    prueba::Pki pki;
    auto f = FirmanteArchivo::abrir(pki.p12("rsa", {"-certfile", pki.cadena().string()}),
                                    pki.contrasena);
    auto pdf = prueba::pdf_de_prueba({.paginas = PAGINAS});
    for (int i = 0; i < FIRMAS; ++i) {
        escritura::OpcionesFirma o;
        o.campo = escritura::CampoNuevo{std::nullopt, static_cast<uint32_t>(i),
                                        std::array<float, 4>{{50, 50, 250, 110}}};
        pdf = escritura::firmar(pdf, f, o);
    }
    prueba::CarpetaTemporal t;
    const auto ruta = (t / "firmado.pdf").string();
    prueba::escribir(ruta, pdf);

    validacion::OpcionesValidacion opciones;
    opciones.raices.push_back(leer_certificado(prueba::leer(pki.crt("raiz"))));
    size_t informes = 0;
    double nuestro =
        prueba::mejor_tiempo(RONDAS, [&] { informes = validacion::validar(pdf, opciones).size(); });
    double suyo = prueba::mejor_tiempo(RONDAS, [&] {
        auto s = prueba::ejecutar({"pdfsig", "-nocert", "-no-ocsp", ruta});
        if (s.estado != 0) {
            std::fprintf(stderr, "pdfsig falló: %s\n", s.errores.c_str());
            std::exit(1);
        }
    });
    std::printf("%d páginas, %zu firmas, %zu bytes\n", PAGINAS, informes, pdf.size());
    std::printf("validar:                  %.3f s\n", nuestro);
    std::printf("pdfsig -nocert -no-ocsp:  %.3f s\n", suyo);
    std::printf("proporción:               %.2f (objetivo ≤ 4)\n", nuestro / suyo);
    return 0;
}

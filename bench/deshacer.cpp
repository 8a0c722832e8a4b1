// Resident memory of the undo history: 50 changes on a 20 MB document. Only the current version
// and the newest step stay in memory; older steps go to a private file in the cache folder.
// Target: resident memory after the 50 changes ≤ 3 × the document's size + 100 MB.

#include "motor/plumara_core.h"
#include "motor_hilo.h"
#include "soporte.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

using namespace plumara_app_lib::motor_hilo;

namespace {

long rss_kib() {
    std::ifstream f("/proc/self/status");
    std::string linea;
    while (std::getline(f, linea))
        if (linea.rfind("VmRSS:", 0) == 0)
            return std::stol(linea.substr(6));
    return -1;
}

// A one-page PDF carrying `tamano` bytes of incompressible data in an unreferenced stream.
Bytes documento(size_t tamano, int variante) {
    auto pdf = plumara_core::cargar_para_modificar(prueba::pdf_de_prueba());
    std::mt19937 azar(variante);
    std::string datos(tamano, '\0');
    for (auto &c : datos)
        c = static_cast<char>(azar());
    pdf.qpdf().getRoot().replaceKey("/PluRelleno", pdf.qpdf().newStream(datos));
    return plumara_core::guardar_objetos(std::move(pdf));
}

} // namespace

int main() {
    constexpr size_t TAMANO = 20u << 20;
    Motor m(plumara_core::pdfium());
    auto base = documento(TAMANO, 0);
    auto id = m.registrar(base, std::nullopt, "grande.pdf");
    long antes = rss_kib();
    for (int i = 1; i <= 50; ++i)
        m.aplicar_como(id, documento(TAMANO, i), "cambio", Cambio::Otros);
    long despues = rss_kib();
    std::printf("documento: %.1f MB; memoria residente antes: %.1f MB, tras 50 cambios: %.1f MB "
                "(%.1f MB por paso de deshacer)\n",
                base.size() / 1048576.0, antes / 1024.0, despues / 1024.0,
                (despues - antes) / 1024.0 / 50);
    const double objetivo = 3 * base.size() / 1048576.0 + 100;
    std::printf("objetivo ≤ %.1f MB: razón %.2f, %s\n", objetivo, despues / 1024.0 / objetivo,
                despues / 1024.0 <= objetivo ? "dentro del objetivo" : "FUERA del objetivo");
    return despues / 1024.0 <= objetivo ? 0 : 1;
}

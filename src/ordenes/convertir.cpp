#include "ordenes/convertir.h"

#include "motor/archivos.h"
#include "motor/convertir/convertir.h"

#include <filesystem>

namespace plumara_app_lib::convertir {

namespace fs = std::filesystem;
namespace conv = plumara_core::convertir;
using plumara_core::Error;

void exportar_oficina(motor_hilo::Motor &m, uint32_t id, const std::string &formato,
                      const std::string &ruta, const std::optional<std::vector<uint32_t>> &paginas,
                      bool imagenes) {
    auto &d = m.doc(id);
    auto bytes = d.bytes;
    conv::Opciones o{paginas, imagenes, true};
    using Escritor = conv::Bytes (*)(const plumara_core::Pdfium &, std::span<const uint8_t>,
                                     const std::optional<std::string> &, const conv::Opciones &);
    Escritor escritor = formato == "rtf"    ? conv::a_rtf
                        : formato == "docx" ? conv::a_docx
                        : formato == "xlsx" ? conv::a_xlsx
                        : formato == "pptx" ? conv::a_pptx
                        : formato == "html" ? conv::a_html
                                            : nullptr;
    if (!escritor)
        throw Error("formato desconocido: " + formato);
    conv::Bytes salida = escritor(m.api(), *bytes, std::nullopt, o);
    fs::path destino(ruta);
    try {
        plumara_core::archivos::escribir_por_temporal(
            destino, plumara_core::archivos::temporal_de(destino, formato + ".plumara-tmp"), salida);
    } catch (const Error &e) {
        throw Error(e.mensaje()).contexto("no se pudo escribir " + ruta);
    }
}

std::string tallo(const std::string &ruta) {
    const fs::path nombre = fs::path(ruta).filename();
    if (nombre.empty() || nombre == "." || nombre == "..")
        return {};
    return nombre.stem().string();
}

ResultadoComparacion comparar_archivos(motor_hilo::Motor &m, const std::string &antes,
                                       const std::string &despues, bool solo_texto, bool anotar) {
    namespace cmp = plumara_core::comparar;
    // archivos::leer answers "no se pudo leer {ruta}: …" itself; the older file is read first.
    const auto va = plumara_core::archivos::leer(antes);
    const auto vd = plumara_core::archivos::leer(despues);
    ResultadoComparacion r{cmp::comparar(m.api(), va, vd, solo_texto), std::nullopt,
                           std::nullopt};
    if (!anotar)
        return r;
    auto [copia_antes, copia_despues] = cmp::informe_anotado(m.api(), va, vd, r.resultado);
    const uint32_t ia = m.registrar(std::move(copia_antes), std::nullopt,
                                    tallo(antes) + " (antes, comparado).pdf");
    const uint32_t id = m.registrar(std::move(copia_despues), std::nullopt,
                                    tallo(despues) + " (después, comparado).pdf");
    r.antes = comandos::info(m, ia);
    r.despues = comandos::info(m, id);
    return r;
}

ResultadoLimpieza quitar_oculto(motor_hilo::Motor &m, uint32_t id,
                                const plumara_core::limpiar::Opciones &o) {
    m.comprobar(id, motor_hilo::Cambio::Otros);
    auto bytes = m.doc(id).bytes;
    auto [nuevos, eliminado] = plumara_core::limpiar::limpiar(*bytes, o);
    m.aplicar_como(id, std::move(nuevos), "Quitar información oculta", motor_hilo::Cambio::Otros);
    return {comandos::info(m, id), std::move(eliminado)};
}

void registrar_convertir(Despachador &d, Estado &) {
    d.motor("examinar_oculto", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        return [=](motor_hilo::Motor &m) {
            auto bytes = m.doc(id).bytes;
            return Json(plumara_core::limpiar::examinar(*bytes));
        };
    });
    d.motor("quitar_oculto", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto opciones = a.leer<plumara_core::limpiar::Opciones>("opciones");
        return [=](motor_hilo::Motor &m) { return Json(quitar_oculto(m, id, opciones)); };
    });
    d.motor("comparar_archivos", [](const Argumentos &a) {
        auto antes = a.leer<std::string>("antes");
        auto despues = a.leer<std::string>("despues");
        auto solo_texto = a.leer<bool>("soloTexto");
        auto anotar = a.leer<bool>("anotar");
        return [=](motor_hilo::Motor &m) {
            return Json(comparar_archivos(m, antes, despues, solo_texto, anotar));
        };
    });
    d.motor("exportar_oficina", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto formato = a.leer<std::string>("formato");
        auto ruta = a.leer<std::string>("ruta");
        auto paginas = a.opcional<std::vector<uint32_t>>("paginas");
        auto imagenes = a.leer<bool>("imagenes");
        return [=](motor_hilo::Motor &m) {
            exportar_oficina(m, id, formato, ruta, paginas, imagenes);
            return Json(nullptr);
        };
    });
}

} // namespace plumara_app_lib::convertir

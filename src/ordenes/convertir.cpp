#include "ordenes/convertir.h"

#include "motor/archivos.h"
#include "motor/convertir/convertir.h"

#include <filesystem>

namespace plumara_app_lib::convertir_ordenes {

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
            destino, plumara_core::archivos::temporal_de(destino, formato + ".plumara-tmp"),
            salida);
    } catch (const Error &e) {
        throw Error(e.mensaje()).contexto("no se pudo escribir " + ruta);
    }
}

void registrar(Despachador &d, Estado &) {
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

} // namespace plumara_app_lib::convertir_ordenes

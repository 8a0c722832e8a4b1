/*
 * Turns an open document into files on disk: its text as one file, or its pages as one image each.
 * The registered commands read their arguments first and hand back a job that runs with the
 * engine, where the document is looked up by its id. Both exports work on the document's current
 * bytes and put their output through the same write helper, which goes by way of a temporary file.
 */
#include "ordenes/exportar.h"

#include "motor/archivos.h"
#include "ordenes/anotaciones.h"

namespace plumara_app_lib::exportar_ordenes {

namespace fs = std::filesystem;
namespace exportar = plumara_core::exportar;
namespace archivos = plumara_core::archivos;
using exportar::FormatoImagen;

namespace {

constexpr uint8_t CALIDAD_JPEG = 90;

} // namespace

void escribir(const fs::path &destino, std::span<const uint8_t> datos, bool sincronizar) {
    // The extension comes with its dot, so "notas.txt" gives "txt.plumara-tmp" as the temporary
    // suffix, while a target without extension gives "plumara-tmp" alone.
    std::string ext = destino.extension().string();
    std::string temporal = ext.empty() ? "plumara-tmp" : ext.substr(1) + ".plumara-tmp";
    try {
        archivos::escribir_por_temporal(destino, archivos::temporal_de(destino, temporal), datos,
                                        sincronizar);
    } catch (const plumara_core::Error &e) {
        throw plumara_core::Error(e.mensaje());
    }
}

std::string nombre_base(const std::string &nombre) {
    std::string base = nombre;
    // "informe.pdf.pdf" loses both endings and gives "informe"; a name that is just ".pdf" ends up
    // empty.
    while (base.size() >= 4 && base.compare(base.size() - 4, 4, ".pdf") == 0)
        base.resize(base.size() - 4);
    if (auto barra = base.rfind('/'); barra != std::string::npos)
        base.erase(0, barra + 1);
    return base;
}

const char *extension(FormatoImagen formato) {
    switch (formato) {
    case FormatoImagen::Png:
        return "png";
    case FormatoImagen::Jpeg:
        return "jpg";
    case FormatoImagen::Tiff:
        return "tif";
    }
    // Reached only by a value outside the three formats; the switch has no default.
    return "png";
}

void exportar_texto(motor_hilo::Motor &m, uint32_t id, const fs::path &ruta) {
    auto &d = m.doc(id);
    std::string texto = exportar::texto(m.api(), d.bytes, std::nullopt);
    escribir(ruta, std::span(reinterpret_cast<const uint8_t *>(texto.data()), texto.size()));
}

std::vector<std::string> exportar_imagenes(motor_hilo::Motor &m, uint32_t id,
                                           const fs::path &carpeta, FormatoImagen formato,
                                           float dpi,
                                           const std::optional<std::vector<uint32_t>> &paginas) {
    // Without a page list the total is the document's page count; with one it is the list's
    // length, so a page named twice counts twice.
    auto &d = m.doc(id);
    const std::string base = nombre_base(d.nombre);
    const size_t total = paginas ? paginas->size() : static_cast<size_t>(d.pdf.paginas());
    std::vector<std::string> escritas;
    // Each page is written before the next is drawn: memory stays flat in the page count.
    exportar::paginas_a_imagenes_con(
        m.api(), d.bytes, std::nullopt, paginas, dpi, formato, CALIDAD_JPEG,
        [&](size_t, uint32_t indice, std::vector<uint8_t> imagen) {
            // Page indices start at 0 and file names at 1: index 4 gives "_pagina5". The index is
            // widened first so that adding 1 cannot wrap.
            fs::path destino =
                carpeta / formatear("{}_pagina{}.{}", base, static_cast<uint64_t>(indice) + 1,
                                    extension(formato));
            escribir(destino, imagen, false);
            escritas.push_back(destino.string());
            emitir("exportacion-progreso", Json(ProgresoExportacion{escritas.size(), total}));
        });
    // Single writes leave the folder unflushed, and since the files share one folder, one flush
    // through the last path covers them.
    if (!escritas.empty())
        archivos::sincronizar_carpeta(escritas.back());
    return escritas;
}

void registrar(Despachador &d, Estado &) {
    d.motor("exportar_texto", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto ruta = a.leer<std::string>("ruta");
        // The job copies the arguments it needs, as it runs after this reader has returned.
        return [=](motor_hilo::Motor &m) {
            exportar_texto(m, id, ruta);
            return Json(nullptr);
        };
    });
    d.motor("exportar_imagenes", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto carpeta = a.leer<std::string>("carpeta");
        auto formato = a.leer<FormatoImagen>("formato");
        auto dpi = a.leer<float>("dpi");
        auto paginas = a.opcional<std::vector<uint32_t>>("paginas");
        return [=](motor_hilo::Motor &m) {
            return Json(exportar_imagenes(m, id, carpeta, formato, dpi, paginas));
        };
    });
}

} // namespace plumara_app_lib::exportar_ordenes

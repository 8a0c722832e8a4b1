/*
 * Builds the summary of an open document, opens its pages, and converts between PDF page
 * coordinates and view coordinates. The document is looked up in the engine by id, and its page
 * labels are cached in the document itself, tagged with the revision they belong to. Coordinate
 * conversion relies on PDFium's own device mapping; Afin condenses that mapping into six numbers
 * that can be applied without further PDFium calls.
 */
#include "comandos.h"

#include "archivos.h"
#include "numeros.h"
#include "paginas.h"
#include "seguridad.h"
#include "unicode.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace plumara_app_lib::comandos {

namespace fs = std::filesystem;
using motor_hilo::Documento;
using plumara_core::Pdfium;
using plumara_core::redondear;

namespace {

std::vector<std::optional<std::string>> etiquetas(Documento &d) {
    std::lock_guard<std::mutex> l(d.etiquetas_cerrojo);
    // A failed read is stored as an empty list too, so it is not retried until the revision
    // changes.
    if (!d.etiquetas || d.etiquetas->first != d.revision) {
        std::vector<std::optional<std::string>> lista;
        try {
            for (auto &p : plumara_core::paginas::info(*d.bytes))
                lista.push_back(p.etiqueta);
        } catch (const std::exception &) {
            lista.clear(); // unreadable labels: none for this revision
        }
        d.etiquetas.emplace(d.revision, std::move(lista));
    }
    // Returned as a copy, made while the lock is held, so the caller can use it without the lock.
    return d.etiquetas->second;
}

} // namespace

InfoDocumento info(Motor &m, uint32_t id) {
    Documento &d = m.doc(id);
    const Pdfium &api = m.api();
    InfoDocumento r;
    r.id = id;
    int n = d.pdf.paginas();
    auto lista = etiquetas(d);
    for (int i = 0; i < n; ++i) {
        FS_SIZEF t{};
        if (!api.FPDF_GetPageSizeByIndexF(d.pdf.get(), i, &t))
            throw plumara_core::ErrorPdfium(pdfium_cte::ERR_PAGE)
                .contexto(formatear("no se puede leer la página {}", i + 1));
        InfoPagina p{t.width, t.height, std::nullopt};
        // The label list can be shorter than the page count, or empty; the remaining pages then
        // have no label.
        if (static_cast<size_t>(i) < lista.size())
            p.etiqueta = lista[i];
        r.paginas.push_back(std::move(p));
    }
    r.nombre = d.nombre;
    if (d.ruta)
        r.ruta = texto_de_ruta(*d.ruta);
    // The back of each stack is the most recent step, whose description is reported.
    if (!d.pila_deshacer.empty())
        r.deshacer = d.pila_deshacer.back().descripcion;
    if (!d.pila_rehacer.empty())
        r.rehacer = d.pila_rehacer.back().descripcion;
    r.protegido = d.proteccion.has_value();
    // Restricted means that the permissions differ from the default set and no permissions
    // password is held.
    r.restringido = d.proteccion && d.proteccion->permisos != plumara_core::seguridad::Permisos{} &&
                    !d.proteccion->permisos_contrasena;
    r.revision = d.revision;
    r.modificado = d.modificado;
    return r;
}

plumara_core::PaginaPdfium pagina(Motor &m, uint32_t id, uint32_t indice) {
    Documento &d = m.doc(id);
    int n = d.pdf.paginas();
    // Compared in 64 bits, since 4294967295 cast to int would become -1 and pass. The message
    // counts from 1: index 3 of a three-page document reports page 4.
    if (static_cast<int64_t>(indice) >= n)
        throw Error(formatear("la página {} no existe (el documento tiene {})",
                              static_cast<uint64_t>(indice) + 1, n));
    FPDF_PAGE p = m.api().FPDF_LoadPage(d.pdf.get(), static_cast<int>(indice));
    if (!p)
        throw plumara_core::ErrorPdfium(pdfium_cte::ERR_PAGE);
    // The deleter keeps a pointer to the engine's API, so the page must be released before the
    // engine goes away.
    return plumara_core::PaginaPdfium(p, plumara_core::CerrarPaginaPdfium{&m.api()});
}

namespace {
struct Lienzo {
    int ancho, alto;
};
// The displayed page size in device pixels: 595 × 842 points give 9520 × 13472.
Lienzo lienzo(const Pdfium &api, FPDF_PAGE p) {
    return {redondear<int>(api.FPDF_GetPageWidthF(p) * Vista::ESCALA),
            redondear<int>(api.FPDF_GetPageHeightF(p) * Vista::ESCALA)};
}
} // namespace

Punto Vista::punto(const Pdfium &api, FPDF_PAGE p, double x, double y) const {
    auto l = lienzo(api, p);
    int dx = 0, dy = 0;
    // PDFium answers in whole pixels, so results come in steps of 1/16 point: pixel 100 is 6.25.
    // If the call fails, the fallback only flips y and ignores rotation.
    if (api.FPDF_PageToDevice(p, 0, 0, l.ancho, l.alto, 0, x, y, &dx, &dy))
        return {static_cast<float>(dx) * 0.0625f, static_cast<float>(dy) * 0.0625f};
    return {static_cast<float>(x), static_cast<float>(api.FPDF_GetPageHeightF(p) - y)};
}

Punto Vista::inversa(const Pdfium &api, FPDF_PAGE p, double x, double y) const {
    auto l = lienzo(api, p);
    double px = 0, py = 0;
    // View coordinates are rounded to the nearest pixel first, so a round trip through punto() is
    // only accurate to that grid.
    if (api.FPDF_DeviceToPage(p, 0, 0, l.ancho, l.alto, 0, redondear<int>(x * ESCALA),
                              redondear<int>(y * ESCALA), &px, &py))
        return {static_cast<float>(px), static_cast<float>(py)};
    return {static_cast<float>(x), static_cast<float>(api.FPDF_GetPageHeightF(p) - y)};
}

// Samples the origin and a point 1000 units along each axis; the long distance spreads the pixel
// rounding thin. An unrotated page 842 points high, with its box at the origin, gives (0, 842),
// (1000, 842) and (0, -158), hence {0, 842, 1, 0, 0, -1}.
Afin Afin::de(const Pdfium &api, FPDF_PAGE p) {
    Vista v;
    auto o = v.punto(api, p, 0, 0);
    auto a = v.punto(api, p, 1000, 0);
    auto b = v.punto(api, p, 0, 1000);
    return {
        {o.x, o.y, (a.x - o.x) / 1000, (a.y - o.y) / 1000, (b.x - o.x) / 1000, (b.y - o.y) / 1000}};
}

// With that example map, (100, 700) lands at (100, 142).
Punto Afin::aplicar(double px, double py) const {
    return {static_cast<float>(m[0] + px * m[2] + py * m[4]),
            static_cast<float>(m[1] + px * m[3] + py * m[5])};
}

std::array<float, 6> Afin::como_afin() const {
    return {m[2], m[3], m[4], m[5], m[0], m[1]};
}

std::string texto_de_ruta(const fs::path &p) {
    // Decoding and encoding again guarantees valid UTF-8 text, so the result may differ from the
    // real path and should not be used to open the file.
    return plumara_core::unicode::u32_a_utf8(plumara_core::unicode::utf8_a_u32(p.native()));
}

fs::path ruta_temporal(const fs::path &destino) {
    return plumara_core::archivos::temporal_de(destino, "pdf.plumara-tmp");
}

} // namespace plumara_app_lib::comandos

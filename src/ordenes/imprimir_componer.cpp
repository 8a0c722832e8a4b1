// The print document: every step takes complete PDF bytes and gives complete PDF bytes.

#include "ordenes/imprimir.h"

#include "motor/anotaciones.h"
#include "motor/formularios.h"
#include "motor/paginas.h"
#include "motor/plumara_core.h"

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <map>
#include <memory>

namespace plumara_app_lib::imprimir_ordenes {

using plumara_core::DocumentoPdfium;
using plumara_core::ErrorPdfium;
using plumara_core::Pdfium;
using Bytes = std::vector<uint8_t>;
namespace paginas = plumara_core::paginas;
namespace anotaciones = plumara_core::anotaciones;
namespace formularios = plumara_core::formularios;

namespace {

DocumentoPdfium abrir(const Pdfium &api, const Bytes &bytes) {
    return DocumentoPdfium::abrir(api, std::make_shared<const Bytes>(bytes));
}

struct Tamano {
    float ancho = 0, alto = 0;
};

// Each page's size as displayed (rotation and crop box counted), without loading the pages.
std::vector<Tamano> tamanos(const DocumentoPdfium &doc) {
    const Pdfium &api = doc.api();
    std::vector<Tamano> r;
    const int n = std::max(0, doc.paginas());
    for (int i = 0; i < n; ++i) {
        FS_SIZEF t{};
        auto l = api.bloquear();
        if (!api.FPDF_GetPageSizeByIndexF(doc.get(), i, &t))
            throw ErrorPdfium(api.FPDF_GetLastError());
        r.push_back({t.width, t.height});
    }
    return r;
}

// One page per sheet, scaled to fit it and centred, as displayed (rotation and crop box
// counted): PDFium's N-up import copies pages unchanged for a 1 × 1 grid.
Bytes una_por_hoja(const Bytes &bytes, Tamano hoja) {
    auto pdf = plumara_core::cargar_para_modificar(bytes);
    plumara_core::con_error_propio([&] {
        QPDF &q = pdf.qpdf();
        const auto caja = QPDFObjectHandle::Rectangle(0, 0, hoja.ancho, hoja.alto);
        for (auto &p : QPDFPageDocumentHelper(q).getAllPages()) {
            auto forma = q.makeIndirectObject(p.getFormXObjectForPage());
            // The form reads the page's contents only when written: take them now, before the
            // page gets its new contents.
            Pl_Buffer buffer("contenido");
            p.pipeContents(&buffer);
            auto datos = buffer.getBufferSharedPointer();
            forma.replaceStreamData(
                std::string(reinterpret_cast<const char *>(datos->getBuffer()), datos->getSize()),
                QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
            std::string dibujo = p.placeFormXObject(forma, "/PluHoja", caja, true, true, true);
            auto dic = p.getObjectHandle();
            for (const char *k : {"/CropBox", "/TrimBox", "/BleedBox", "/ArtBox", "/Rotate",
                                  "/Annots", "/UserUnit"})
                dic.removeKey(k);
            dic.replaceKey("/MediaBox", QPDFObjectHandle::newFromRectangle(caja));
            auto recursos = QPDFObjectHandle::newDictionary();
            auto xobjetos = QPDFObjectHandle::newDictionary();
            xobjetos.replaceKey("/PluHoja", forma);
            recursos.replaceKey("/XObject", xobjetos);
            dic.replaceKey("/Resources", recursos);
            dic.replaceKey("/Contents", q.newStream(dibujo));
        }
    });
    pdf.descartar_inalcanzables();
    return plumara_core::guardar_objetos(std::move(pdf));
}

// PDFium's N-up import: every sheet holds up to columnas × filas consecutive pages in reading
// order, each scaled to fit its cell.
Bytes en_hojas(const Pdfium &api, const Bytes &bytes, uint32_t columnas, uint32_t filas,
               Tamano hoja) {
    if (columnas == 1 && filas == 1)
        return una_por_hoja(bytes, hoja);
    auto doc = abrir(api, bytes);
    auto l = api.bloquear();
    FPDF_DOCUMENT n = api.FPDF_ImportNPagesToOne(doc.get(), hoja.ancho, hoja.alto, columnas, filas);
    if (!n)
        throw ErrorPdfium(api.FPDF_GetLastError());
    return DocumentoPdfium::adoptar(api, n).guardar();
}

// The form's fields drawn into the pages, when it has any (an unreadable form is left as it is).
Bytes campos_dibujados(const Bytes &bytes) {
    try {
        if (formularios::leer(bytes).campos.empty())
            return bytes;
    } catch (const std::exception &) {
        return bytes;
    }
    return formularios::aplanar(bytes);
}

// Comments removed ("documento"), or drawn into the pages. The sheets are laid out without
// annotations, so the form fields are drawn into the pages either way: a filled value is part
// of the document.
Bytes contenido(const Bytes &bytes, const std::string &modo) {
    std::vector<anotaciones::Anotacion> lista;
    try {
        lista = anotaciones::listar(bytes);
    } catch (const std::exception &) {
        // An unreadable listing skips the step.
    }
    if (modo == "documento") {
        if (lista.empty())
            return campos_dibujados(bytes);
        // One load for every deletion: the same as deleting them one after the other.
        auto pdf = plumara_core::cargar_para_modificar(bytes);
        for (const auto &a : lista)
            anotaciones::eliminar_en(pdf.qpdf(), a.id);
        return campos_dibujados(plumara_core::guardar_objetos(std::move(pdf)));
    }
    return campos_dibujados(lista.empty() ? bytes : anotaciones::aplanar(bytes, std::nullopt));
}

// The crop box of poster piece (fila, columna) of a page, k pieces per side, in the page's user
// space: pieces follow the page as displayed, piece 0 its displayed top-left corner.
paginas::Caja pieza(paginas::Caja m, int giro, uint32_t k, uint32_t fila, uint32_t columna) {
    const float x0 = m[0], y0 = m[1], x1 = m[2], y1 = m[3];
    const bool de_lado = giro == 1 || giro == 3;
    const float ancho = de_lado ? y1 - y0 : x1 - x0;
    const float alto = de_lado ? x1 - x0 : y1 - y0;
    const float pw = ancho / static_cast<float>(k), ph = alto / static_cast<float>(k);
    // The piece in the displayed frame (origin bottom-left, y up).
    const float u0 = static_cast<float>(columna) * pw, u1 = static_cast<float>(columna + 1) * pw;
    const float v0 = alto - static_cast<float>(fila + 1) * ph;
    const float v1 = alto - static_cast<float>(fila) * ph;
    // Displayed frame → user space, for the page's rotation (clockwise quarter turns).
    auto a_usuario = [&](float u, float v) -> std::array<float, 2> {
        switch (giro) {
        case 1:
            return {x1 - v, y0 + u};
        case 2:
            return {x1 - u, y1 - v};
        case 3:
            return {x0 + v, y1 - u};
        default:
            return {x0 + u, y0 + v};
        }
    };
    auto a = a_usuario(u0, v0), b = a_usuario(u1, v1);
    return {std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[0], b[0]), std::max(a[1], b[1])};
}

Bytes poster(const Pdfium &api, const Bytes &extraido, uint32_t k, Tamano hoja) {
    const uint32_t m = static_cast<uint32_t>(std::max(0, abrir(api, extraido).paginas()));
    std::vector<uint32_t> lista;
    lista.reserve(static_cast<size_t>(m) * k * k);
    for (uint32_t p = 0; p < m; ++p)
        lista.insert(lista.end(), k * k, p);
    Bytes copias = paginas::extraer(api, extraido, lista);

    // Copies sharing a box are cropped in one pass: the same result as one pass per copy.
    std::map<paginas::Caja, std::vector<uint32_t>> por_caja;
    {
        auto doc = abrir(api, copias);
        const Pdfium &f = doc.api();
        const uint32_t n = static_cast<uint32_t>(std::max(0, doc.paginas()));
        for (uint32_t i = 0; i < n; ++i) {
            auto pagina = plumara_core::cargar_pagina(doc, i);
            float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            paginas::Caja caja;
            int giro = 0;
            {
                auto l = f.bloquear();
                giro = f.FPDFPage_GetRotation(pagina.get());
                if (f.FPDFPage_GetMediaBox(pagina.get(), &x0, &y0, &x1, &y1)) {
                    caja = {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
                } else {
                    // Without a MediaBox the page's size is its unrotated frame.
                    float w = f.FPDF_GetPageWidthF(pagina.get());
                    float h = f.FPDF_GetPageHeightF(pagina.get());
                    if (giro == 1 || giro == 3)
                        std::swap(w, h);
                    caja = {0, 0, w, h};
                }
            }
            const uint32_t j = i % (k * k);
            por_caja[pieza(caja, giro, k, j / k, j % k)].push_back(i);
        }
    }
    for (const auto &[caja, indices] : por_caja)
        copias = paginas::recortar(copias, indices, caja);
    return en_hojas(api, copias, 1, 1, hoja);
}

} // namespace

Bytes componer(const Pdfium &api, std::span<const uint8_t> fuente, const OpcionesImpresion &o) {
    Bytes bytes = contenido(Bytes(fuente.begin(), fuente.end()), o.contenido);

    const uint32_t n = static_cast<uint32_t>(std::max(0, abrir(api, bytes).paginas()));
    std::vector<uint32_t> lista;
    if (o.paginas) {
        for (uint32_t i : *o.paginas)
            if (i < n)
                lista.push_back(i);
    } else {
        for (uint32_t i = 0; i < n; ++i)
            lista.push_back(i);
    }
    if (o.subconjunto == "pares" || o.subconjunto == "impares") {
        const uint32_t resto = o.subconjunto == "pares" ? 1 : 0;
        std::erase_if(lista, [&](uint32_t i) { return i % 2 != resto; });
    }
    if (o.orden_inverso)
        std::reverse(lista.begin(), lista.end());
    if (lista.empty())
        throw Error("no hay páginas que imprimir con esa selección");

    Bytes extraido = paginas::extraer(api, bytes, lista);
    bytes.clear();

    const float corto = std::min(o.papel[0], o.papel[1]);
    const float largo = std::max(o.papel[0], o.papel[1]);
    const Tamano vertical{corto, largo}, horizontal{largo, corto};
    auto medidas = tamanos(abrir(api, extraido));
    const Tamano primera = medidas.empty() ? Tamano{} : medidas.front();
    auto orientada = [&](bool por_defecto_horizontal) {
        if (o.orientacion == "vertical")
            return vertical;
        if (o.orientacion == "horizontal")
            return horizontal;
        return por_defecto_horizontal ? horizontal : vertical;
    };
    const Tamano hoja = orientada(primera.ancho > primera.alto);

    if (o.modo == "real")
        return extraido;
    if (o.modo == "ajustar")
        return en_hojas(api, extraido, 1, 1, hoja);
    if (o.modo == "reducir") {
        bool excede = std::any_of(medidas.begin(), medidas.end(), [&](const Tamano &t) {
            return t.ancho > hoja.ancho + 0.5f || t.alto > hoja.alto + 0.5f;
        });
        return excede ? en_hojas(api, extraido, 1, 1, hoja) : extraido;
    }
    if (o.modo == "varias") {
        const uint32_t c = std::max<uint32_t>(o.por_hoja[0], 1);
        const uint32_t r = std::max<uint32_t>(o.por_hoja[1], 1);
        return en_hojas(api, extraido, c, r, orientada(c > r));
    }
    if (o.modo == "folleto") {
        uint32_t m = static_cast<uint32_t>(medidas.size());
        while (m % 4 != 0) {
            extraido = paginas::insertar_en_blanco(api, extraido, m, primera.ancho, primera.alto);
            ++m;
        }
        std::vector<uint32_t> orden;
        for (uint32_t s = 0; s < m / 4; ++s)
            orden.insert(orden.end(), {m - 1 - 2 * s, 2 * s, 2 * s + 1, m - 2 - 2 * s});
        return en_hojas(api, paginas::extraer(api, extraido, orden), 2, 1, horizontal);
    }
    if (o.modo == "poster")
        return poster(api, extraido, std::clamp<uint32_t>(o.poster, 2, 6), hoja);
    throw Error(plumara_core::formatear("modo de impresión desconocido: {}", o.modo));
}

} // namespace plumara_app_lib::imprimir_ordenes

// Image stamps, pages of other PDFs as Form XObjects and deep copies between documents.

#include "motor/anotaciones.h"

#include "motor/anotaciones_interno.h"
#include "motor/codec.h"
#include "motor/documento.h"
#include "motor/objetos.h"
#include "motor/unicode.h"

#include <algorithm>
#include <cmath>

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

namespace plumara_core::anotaciones {

namespace {

// Turns a raster image or the first page of another PDF into an XObject of the target document,
// scales it into the stamp's box, with an optional caption strip below, and hangs the annotation
// on the page. A raster goes through imagen_xobjeto, twice if some pixel is translucent; a page
// goes through pagina_como_xobjeto, which deep-copies its resources with copiar_objeto. That copy
// runs from a list of pending object pairs and a shared map from source to target numbers, and an
// object enters the map before its content is filled.
QPDFObjectHandle nombre(const char *n) {
    return QPDFObjectHandle::newName(std::string("/") + n);
}

// Copies the direct structure of `obj`; every reference not yet in `mapa` gets an object of the
// target (a stream for a stream, a placeholder otherwise) and goes on `pendientes`, to be filled
// by the caller's loop (never by recursion through references, so a long chain of objects
// cannot exhaust the stack).
QPDFObjectHandle copiar_directo(QPDF &destino, QPDFObjectHandle obj, Renumeracion &mapa,
                                std::vector<std::pair<QPDFObjGen, QPDFObjGen>> &pendientes,
                                int profundidad) {
    if (obj.isIndirect()) {
        auto og = obj.getObjGen();
        // A reference seen before resolves to the object already made for it. This ends cycles,
        // where A points to B and B back to A, and keeps an object used by two keys shared in the
        // target.
        if (auto it = mapa.find(og); it != mapa.end())
            return destino.getObject(it->second);
        bool es_flujo = false;
        try {
            es_flujo = obj.isStream();
        } catch (const std::bad_alloc &) {
            throw;
        } catch (const std::exception &) {
            es_flujo = false;
        }
        // A placeholder of its own (qpdf may share one null among handles), replaced below.
        auto nuevo = es_flujo ? flujo_nuevo(destino).getObjGen()
                              : objeto_nuevo(destino, QPDFObjectHandle::newArray()).getObjGen();
        // Both records are needed: the map serves later references to the same object, and the
        // list makes the caller fill it. An entry in the map alone would leave an empty
        // placeholder in the target.
        mapa.emplace(og, nuevo);
        pendientes.emplace_back(og, nuevo);
        return destino.getObject(nuevo);
    }
    // qpdf's parser bounds direct nesting well below this; a deeper value is cut, not followed.
    if (profundidad > 1000)
        return QPDFObjectHandle::newNull();
    if (obj.isArray()) {
        auto r = QPDFObjectHandle::newArray();
        for (const auto &e : obj.getArrayAsVector())
            r.appendItem(copiar_directo(destino, e, mapa, pendientes, profundidad + 1));
        return r;
    }
    if (obj.isDictionary()) {
        // The links back to a page or a parent node are dropped in the dictionaries copied here,
        // because following them would pull the source's page tree in along with the wanted
        // object.
        auto r = QPDFObjectHandle::newDictionary();
        for (const auto &[k, v] : obj.getDictAsMap())
            if (k != "/P" && k != "/Parent")
                r.replaceKey(k, copiar_directo(destino, v, mapa, pendientes, profundidad + 1));
        return r;
    }
    return obj.shallowCopy();
}

// The target stream made for `fuente`: its data as stored (still encoded) and every key of its
// dictionary.
void llenar_flujo(QPDF &destino, QPDFObjectHandle fuente, QPDFObjectHandle flujo,
                  Renumeracion &mapa, std::vector<std::pair<QPDFObjGen, QPDFObjGen>> &pendientes) {
    std::string datos;
    try {
        auto b = fuente.getRawStreamData();
        datos.assign(reinterpret_cast<const char *>(b->getBuffer()), b->getSize());
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &) {
        datos.clear();
    }
    // The two nulls stand for /Filter and /DecodeParms. The loop below then sets the source's own
    // values, which describe the raw data, so it has to come after this call or they would be
    // lost.
    flujo.replaceStreamData(datos, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    auto d = flujo.getDict();
    for (const auto &[k, v] : fuente.getDict().getDictAsMap())
        d.replaceKey(k, copiar_directo(destino, v, mapa, pendientes, 1));
}

using objetos::heredado;

} // namespace

// Returns the counterpart of `obj` in `destino`: a reference if `obj` was one, otherwise a direct
// value. Calls that pass the same `mapa` share what they copied, so it must belong to this one
// pair of documents.
QPDFObjectHandle copiar_objeto(QPDF &origen, QPDF &destino, QPDFObjectHandle obj,
                               Renumeracion &mapa) {
    std::vector<std::pair<QPDFObjGen, QPDFObjGen>> pendientes;
    auto raiz = copiar_directo(destino, obj, mapa, pendientes, 0);
    while (!pendientes.empty()) {
        // The order of filling does not matter, since references already point at their final
        // object numbers. Filling one object may add more pairs, so the loop ends once no new
        // reference turns up.
        auto [de, a] = pendientes.back();
        pendientes.pop_back();
        QPDFObjectHandle fuente;
        try {
            fuente = origen.getObject(de);
            // Touching the object resolves it now, so damage shows here and counts as null.
            (void)fuente.getTypeCode();
        } catch (const std::bad_alloc &) {
            throw;
        } catch (const std::exception &) {
            fuente = QPDFObjectHandle::newNull();
        }
        try {
            auto objetivo = destino.getObject(a);
            if (objetivo.isStream()) {
                if (fuente.isStream())
                    llenar_flujo(destino, fuente, objetivo, mapa, pendientes);
                continue;
            }
            // The object's own value (a reference to it would only give back the placeholder).
            destino.replaceObject(
                a, copiar_directo(destino, fuente.shallowCopy(), mapa, pendientes, 0));
        } catch (const std::bad_alloc &) {
            throw;
        } catch (const std::exception &) {
            // A failed object becomes null, so the references already handed out to it still lead
            // to a valid value and the rest of the copy goes on.
            destino.replaceObject(a, QPDFObjectHandle::newNull());
        }
    }
    return raiz;
}

std::pair<QPDFObjGen, Rect> pagina_como_xobjeto(QPDF &destino, std::span<const uint8_t> otro) {
    std::optional<DocumentoObjetos> fuente;
    try {
        fuente.emplace(cargar_para_modificar(otro));
    } catch (Error &e) {
        e.contexto("el PDF del sello no se puede leer");
        throw;
    }
    auto &q = fuente->qpdf();
    auto todas = con_error_propio([&] { return q.getAllPages(); });
    if (todas.empty())
        throw Error("el PDF del sello no tiene páginas");
    return con_error_propio([&] {
        auto pagina = todas.front();

        std::vector<float> caja;
        // The /CropBox wins and /MediaBox is the fallback; a value that does not give exactly four
        // numbers is passed over, and without either the page counts as US Letter.
        for (const char *clave : {"/CropBox", "/MediaBox"}) {
            caja = nums(heredado(pagina, clave));
            if (caja.size() == 4)
                break;
        }
        if (caja.size() != 4)
            caja = {0, 0, 612, 792};
        // A PDF rectangle may name either pair of opposite corners, so [612 792 0 0] has to give
        // the same box as [0 0 612 792].
        const float minx = std::min(caja[0], caja[2]), miny = std::min(caja[1], caja[3]);
        const float maxx = std::max(caja[0], caja[2]), maxy = std::max(caja[1], caja[3]);

        std::string contenido;
        try {
            Pl_Buffer b("pagina");
            QPDFPageObjectHelper(pagina).pipeContents(&b);
            auto buf = b.getBufferSharedPointer();
            contenido.assign(reinterpret_cast<const char *>(buf->getBuffer()), buf->getSize());
        } catch (const std::bad_alloc &) {
            throw;
        } catch (const std::exception &) {
            contenido.clear();
        }

        Renumeracion mapa;
        auto recursos = QPDFObjectHandle::newDictionary();
        if (auto r = heredado(pagina, "/Resources"))
            recursos = copiar_objeto(q, destino, *r, mapa);

        auto dic = QPDFObjectHandle::newDictionary();
        dic.replaceKey("/Type", nombre("XObject"));
        dic.replaceKey("/Subtype", nombre("Form"));
        dic.replaceKey("/BBox", reales(std::array<float, 4>{minx, miny, maxx, maxy}));
        dic.replaceKey("/Resources", recursos);

        // Only an integer counts; a turn that is not a quarter counts as none.
        long long giro = 0;
        // Adding 360 brings negative turns into range: -90 % 360 is -90, which becomes 270.
        if (auto g = heredado(pagina, "/Rotate"); g && g->isInteger())
            giro = ((g->getIntValue() % 360) + 360) % 360;
        const float w = maxx - minx, h = maxy - miny;
        Rect caja_final{minx, miny, maxx, maxy};
        std::optional<std::array<float, 6>> matriz;
        // A form has no /Rotate, so the turn goes into /Matrix, with a shift that brings the
        // turned page back to the origin. For a 612 by 792 page from (0, 0) turned 90, the matrix
        // sends (x, y) to (y, 612 - x): the lower left corner lands at (0, 612), the upper left,
        // and the box becomes 792 wide and 612 high.
        if (giro == 90) {
            matriz = {0, -1, 1, 0, -miny, maxx};
            caja_final = {0, 0, h, w};
        } else if (giro == 180) {
            matriz = {-1, 0, 0, -1, maxx, maxy};
            caja_final = {0, 0, w, h};
        } else if (giro == 270) {
            matriz = {0, 1, -1, 0, maxy, -minx};
            caja_final = {0, 0, h, w};
        }
        if (matriz)
            dic.replaceKey("/Matrix", reales(*matriz));

        auto s = flujo(destino, contenido);
        auto sd = s.getDict();
        for (const auto &k : {"/Type", "/Subtype", "/BBox", "/Resources", "/Matrix"})
            if (dic.hasKey(k))
                sd.replaceKey(k, dic.getKey(k));
        return std::make_pair(s.getObjGen(), caja_final);
    });
}

// `pixeles` must hold ancho * alto samples of 8 bits, row by row without padding, three per pixel
// for DeviceRGB. `mascara` names an image already in `pdf`, so a mask has to be made before the
// picture that uses it.
QPDFObjGen imagen_xobjeto(uint32_t ancho, uint32_t alto, QPDF &pdf, const std::string &pixeles,
                          const char *espacio, std::optional<QPDFObjGen> mascara) {
    return con_error_propio([&] {
        auto s = flujo(pdf, pixeles);
        auto d = s.getDict();
        d.replaceKey("/Type", nombre("XObject"));
        d.replaceKey("/Subtype", nombre("Image"));
        d.replaceKey("/Width", QPDFObjectHandle::newInteger(ancho));
        d.replaceKey("/Height", QPDFObjectHandle::newInteger(alto));
        d.replaceKey("/ColorSpace", nombre(espacio));
        d.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
        if (mascara)
            d.replaceKey("/SMask", pdf.getObject(*mascara));
        return s.getObjGen();
    });
}

std::pair<std::vector<uint8_t>, std::string> sello_imagen(std::span<const uint8_t> bytes,
                                                          uint32_t pagina, const Rect &caja,
                                                          const FuenteSello &fuente,
                                                          const OpcionesSello &o) {
    auto pdf = cargar_para_modificar(bytes);
    auto &q = pdf.qpdf();
    auto todas = paginas(q);
    if (pagina >= todas.size())
        throw Error(formatear("la página {} no existe", static_cast<uint64_t>(pagina) + 1));

    QPDFObjGen dibujo;
    // Box of the drawing in its own coordinates. An image XObject fills the unit square, so this
    // default serves pictures, and the page branch replaces it.
    Rect cd{0, 0, 1, 1};
    const char *intencion = "StampImage";
    if (fuente.es_pdf) {
        std::tie(dibujo, cd) = pagina_como_xobjeto(q, fuente.datos);
        intencion = "StampSnapshot";
    } else {
        codec::Imagen im;
        try {
            im = codec::convertir(codec::decodificar(fuente.datos), codec::Canales::Rgba);
        } catch (Error &e) {
            e.contexto("la imagen no es válida (PNG, JPEG o TIFF)");
            throw;
        }
        const size_t n = static_cast<size_t>(im.ancho) * im.alto;
        std::string rgb(n * 3, '\0'), alfa(n, '\0');
        // PDF keeps colour and opacity in separate images, so RGBA is split into two buffers. The
        // mask is written only if some alpha differs from 255.
        bool translucida = false;
        for (size_t i = 0; i < n; ++i) {
            const uint8_t *p = im.pixeles.data() + i * 4;
            rgb[i * 3] = static_cast<char>(p[0]);
            rgb[i * 3 + 1] = static_cast<char>(p[1]);
            rgb[i * 3 + 2] = static_cast<char>(p[2]);
            alfa[i] = static_cast<char>(p[3]);
            translucida |= p[3] != 255;
        }
        im.pixeles = {};
        std::optional<QPDFObjGen> mascara;
        if (translucida)
            mascara = imagen_xobjeto(im.ancho, im.alto, q, alfa, "DeviceGray", std::nullopt);
        alfa = {};
        dibujo = imagen_xobjeto(im.ancho, im.alto, q, rgb, "DeviceRGB", mascara);
    }

    const float x0 = caja[0], y0 = caja[1];
    const float W = caja[2] - caja[0], H = caja[3] - caja[1];
    // Height of the caption strip, a fifth of the box within 6 to 14 points: a box 100 high would
    // give 20 and gets 14, leaving 86 for the drawing.
    const float banda = o.leyenda ? std::clamp(0.2f * H, 6.0f, 14.0f) : 0.0f;
    // The axes scale separately, so the drawing fills the space and may be stretched; the floor of
    // 0.001 avoids dividing by zero. For a picture in a box from (100, 100) to (300, 200) with a
    // caption, sx is 200, sy is 86, tx is 100 and ty is 114.
    const float sx = W / std::max(cd[2] - cd[0], 0.001f);
    const float sy = (H - banda) / std::max(cd[3] - cd[1], 0.001f);
    const float tx = x0 - cd[0] * sx, ty = (y0 + banda) - cd[1] * sy;
    std::string s =
        "q " + num(sx) + " 0 0 " + num(sy) + " " + num(tx) + " " + num(ty) + " cm /S0 Do Q\n";
    if (o.leyenda) {
        const float n =
            static_cast<float>(std::max<size_t>(unicode::utf8_a_u32(*o.leyenda).size(), 1));
        // The text width is estimated at 0.52 of the font size per character. Ten characters in
        // that 200-wide box take their size from the strip, 0.72 * 14 = 10.08, as the width would
        // allow 196 / 5.2 = 37.7; the text is then about 52.4 wide and starts 73.8 from the left
        // edge.
        const float t = std::min(0.72f * banda, std::max(W - 4, 4.0f) / (0.52f * n));
        const float e = 0.52f * n * t;
        const float x = x0 + std::max(W - e, 0.0f) / 2, y = y0 + 0.25f * banda;
        s += "BT /Helv " + num(t) + " Tf " + color_op(o.color, true) + " 1 0 0 1 " + num(x) + " " +
             num(y) + " Tm " + capas::literal(capas::win_ansi(*o.leyenda)) + " Tj ET\n";
    }
    const auto id = nombre_nuevo();

    con_error_propio([&] {
        // /BBox and /Rect are the same box, so a viewer maps the appearance onto the page unscaled
        // and the operators above can use page coordinates.
        auto ap = flujo(q, s);
        auto ad = ap.getDict();
        ad.replaceKey("/Type", nombre("XObject"));
        ad.replaceKey("/Subtype", nombre("Form"));
        ad.replaceKey("/BBox", reales(caja));
        auto recursos = QPDFObjectHandle::newDictionary();
        auto xo = QPDFObjectHandle::newDictionary();
        xo.replaceKey("/S0", q.getObject(dibujo));
        recursos.replaceKey("/XObject", xo);
        if (o.leyenda)
            recursos.replaceKey("/Font", QPDFObjectHandle::newDictionary(
                                             {{"/Helv", capas::fuente_estandar(q, "Helvetica")}}));
        ad.replaceKey("/Resources", recursos);

        auto d = QPDFObjectHandle::newDictionary();
        d.replaceKey("/Type", nombre("Annot"));
        d.replaceKey("/Subtype", nombre("Stamp"));
        d.replaceKey("/IT", nombre(intencion));
        d.replaceKey("/Rect", reales(caja));
        d.replaceKey("/P", q.getObject(todas[pagina]));
        d.replaceKey("/NM", documento::cadena(id));
        d.replaceKey("/T", documento::cadena(o.autor));
        d.replaceKey("/Contents", documento::cadena(o.contenido));
        if (o.asunto)
            d.replaceKey("/Subj", documento::cadena(*o.asunto));
        d.replaceKey("/C", reales(o.color));
        d.replaceKey("/M", documento::cadena(documento::fecha_pdf_ahora()));
        d.replaceKey("/CreationDate", documento::cadena(documento::fecha_pdf_ahora()));
        // Flag 4 is Print; 644 adds Locked (128) and LockedContents (512). importar_xfdf tests the
        // 128 and leaves such a stamp as it is.
        d.replaceKey("/F", QPDFObjectHandle::newInteger(o.bloqueada ? 644 : 4));
        auto apd = QPDFObjectHandle::newDictionary();
        apd.replaceKey("/N", ap);
        d.replaceKey("/AP", apd);
        auto ref = objeto_nuevo(q, d).getObjGen();
        auto lista = anotaciones_de(q, todas[pagina]);
        lista.push_back(ref);
        fijar_anotaciones(q, todas[pagina], std::move(lista));
    });
    return {guardar_objetos(std::move(pdf)), id};
}

} // namespace plumara_core::anotaciones

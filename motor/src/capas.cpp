/*
 * Adds, lists and removes page layers (header, footer, watermark, background) in PDF documents. A
 * layer is its own content stream tagged with /PlumaraCapa, so later calls recognise it by that
 * key and not by its drawing operators. Insertion puts the page's existing content between tagged
 * q and Q streams once, then places layers outside that pair; removal drops the pair when the last
 * layer goes. The rest supports callers that compose a layer: text encoding and measuring, fonts
 * and opacity in the page resources, and the matrix for rotated pages. Standard fonts are
 * remembered per thread and checked before reuse.
 */
#include "motor/capas.h"

#include "motor/capas_interno.h"
#include "motor/numeros.h"
#include "motor/objetos.h"
#include "motor/unicode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>

namespace plumara_core::capas {

namespace {

// The numbers of the standard fonts made last on this thread. A later version of the document
// still holds them where the change after it wrote an update; any other file is checked first.
thread_local std::map<std::string, QPDFObjGen> FUENTES_HECHAS;

// The characters Windows-1252 places at 0x80..0x9F; 0 where it has none.
constexpr char32_t WIN_80_9F[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Inline property list that follows /Artifact in the BDC operator written by insertar_capa. The
// background differs in /Type and carries no /Subtype.
const char *propiedades(TipoCapa t) {
    switch (t) {
    case TipoCapa::Encabezado:
        return "<</Type /Pagination /Subtype /Header>>";
    case TipoCapa::Pie:
        return "<</Type /Pagination /Subtype /Footer>>";
    case TipoCapa::MarcaAgua:
        return "<</Type /Pagination /Subtype /Watermark>>";
    case TipoCapa::Fondo:
        return "<</Type /Background>>";
    }
    return "";
}

// qpdf hands back null for an object number the file does not hold, so the dictionary test also
// covers a page that does not exist.
QPDFObjectHandle diccionario_de_pagina(QPDF &pdf, QPDFObjGen pagina) {
    auto p = pdf.getObject(pagina);
    if (!p.isDictionary())
        throw Error(formatear("falta el diccionario de la página (objeto {} {})", pagina.getObj(),
                              pagina.getGen()));
    return p;
}

// A missing key comes back as a direct null, while a reference to nothing is indirect and resolves
// to null. Testing both tells a broken reference from an absent entry.
bool colgante(QPDFObjectHandle v) {
    return v.isIndirect() && v.isNull();
}

// A copy of a sub-dictionary of the resources: missing or of another type starts empty.
QPDFObjectHandle copia_de_subdiccionario(QPDFObjectHandle recursos, const char *clave,
                                         const char *que) {
    auto v = recursos.getKey(clave);
    if (colgante(v))
        throw Error(formatear("{} de la página remiten a un objeto que no existe", que));
    // The copy lets the caller add keys without changing a dictionary that other pages may share.
    return v.isDictionary() ? v.shallowCopy() : QPDFObjectHandle::newDictionary();
}

// Entries that are not numbers are skipped, and exactly four numbers must remain. The corners may
// come in either order: [612 792 0 0] becomes 0, 0, 612, 792, so width and height are not
// negative.
std::optional<paginas::Caja> leer_caja(std::optional<QPDFObjectHandle> v) {
    if (!v || !v->isArray())
        return std::nullopt;
    std::vector<float> n;
    for (auto &e : v->getArrayAsVector())
        if (e.isInteger() || e.isReal())
            n.push_back(static_cast<float>(e.getNumericValue()));
    if (n.size() != 4)
        return std::nullopt;
    return paginas::Caja{std::min(n[0], n[2]), std::min(n[1], n[3]), std::max(n[0], n[2]),
                         std::max(n[1], n[3])};
}

} // namespace

namespace interno {

// A malformed /CropBox counts as missing and falls through to /MediaBox, and that in turn to a
// fixed 612 by 792 box, so callers get a box even for a page that declares none.
paginas::Caja caja_visible(QPDF &pdf, QPDFObjGen pagina) {
    return con_error_propio([&] {
        if (auto c = leer_caja(heredado(pdf, pagina, "/CropBox")))
            return *c;
        if (auto c = leer_caja(heredado(pdf, pagina, "/MediaBox")))
            return *c;
        return paginas::Caja{0, 0, 612, 792};
    });
}

// Empty text counts as blank, since the loop finds nothing to reject.
bool en_blanco(std::string_view texto) {
    for (char32_t c : unicode::utf8_a_u32(texto))
        if (!unicode::es_espacio(c))
            return false;
    return true;
}

std::string sustituir(std::string texto, std::string_view marca, std::string_view valor) {
    // An empty mark would match at the same position forever, because the search advances by the
    // mark's length.
    if (marca.empty())
        return texto;
    std::string r;
    size_t desde = 0;
    // One pass over the original text: the inserted value is not searched again, so a value that
    // contains the mark cannot cause endless replacement. Replacing "{n}" by "1" in "{n}/{n}"
    // gives "1/1".
    for (size_t i; (i = texto.find(marca, desde)) != std::string::npos; desde = i + marca.size())
        r.append(texto, desde, i - desde).append(valor);
    r.append(texto, desde, std::string::npos);
    return r;
}

} // namespace interno

// These strings are stored in files as the /PlumaraCapa value and read back by tipo_de. Changing
// one would leave layers already written under the old name unrecognised.
const char *nombre(TipoCapa t) {
    switch (t) {
    case TipoCapa::Encabezado:
        return "Encabezado";
    case TipoCapa::Pie:
        return "Pie";
    case TipoCapa::MarcaAgua:
        return "MarcaAgua";
    case TipoCapa::Fondo:
        return "Fondo";
    }
    return "";
}

std::optional<TipoCapa> tipo_de(std::string_view n) {
    for (auto t : {TipoCapa::Encabezado, TipoCapa::Pie, TipoCapa::MarcaAgua, TipoCapa::Fondo})
        if (n == nombre(t))
            return t;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------

std::string f(float x) {
    // Rounds to three decimals in double, which drops the noise of the float: 0.1f widens to about
    // 0.1000000015, scales to 100.0000015, rounds to 100 and ends as 0.1.
    return objetos::numero(std::round(static_cast<double>(x) * 1000) / 1000);
}

// Builds a PDF literal string from bytes that are already encoded, such as the result of win_ansi.
// The output is pure printable ASCII, so it can sit inside a content stream unchanged.
std::string literal(std::string_view bytes) {
    std::string r = "(";
    for (unsigned char c : bytes) {
        if (c == '(' || c == ')' || c == '\\') {
            r += '\\';
            r += static_cast<char>(c);
        } else if (c < 32 || c > 126) {
            // Three octal digits in every case, so a digit that follows in the text is not read as
            // part of the escape. Byte 0xE9 (233) gives 3, 5 and 1, written \351.
            const char octal[] = {'\\', static_cast<char>('0' + (c >> 6)),
                                  static_cast<char>('0' + ((c >> 3) & 7)),
                                  static_cast<char>('0' + (c & 7))};
            r.append(octal, 4);
        } else {
            r += static_cast<char>(c);
        }
    }
    r += ')';
    return r;
}

// Produces one byte per code point, with '?' for what Windows-1252 lacks. Control characters, tabs
// and line breaks included, also become '?'.
std::string win_ansi(std::string_view texto) {
    std::string r;
    for (char32_t c : unicode::utf8_a_u32(texto)) {
        if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) {
            r += static_cast<char>(c);
            continue;
        }
        char byte = '?';
        // The guard keeps U+0000 from matching the zeros that mark gaps in the table. U+2014 sits
        // at index 23 and becomes 0x97.
        if (c > 0xFF)
            for (int i = 0; i < 32; ++i)
                if (WIN_80_9F[i] == c)
                    byte = static_cast<char>(0x80 + i);
        r += byte;
    }
    return r;
}

// ---------------------------------------------------------------------------------------------

Medidor Medidor::nuevo(const Pdfium &api) {
    return Medidor(DocumentoPdfium::nuevo(api));
}

FPDF_FONT Medidor::fuente(bool negrita) {
    auto &celda = fuentes_[negrita ? 1 : 0];
    // Each weight is loaded on first use and kept in its cell. The cell is filled after the load
    // succeeds, so a failure leaves it empty and a later call tries again.
    if (!celda) {
        const char *nombre = negrita ? "Helvetica-Bold" : "Helvetica";
        const Pdfium &api = doc_.api();
        FPDF_FONT cargada = api.FPDFText_LoadStandardFont(doc_.get(), nombre);
        if (!cargada)
            throw Error(formatear("PDFium no pudo cargar la fuente «{}»", nombre));
        celda = FuentePdfium(cargada, CerrarFuentePdfium{&api});
    }
    return celda.get();
}

float Medidor::ancho(const std::string &texto, bool negrita, float tamano) {
    // The size enters the key in hundredths as an integer, so 12.001 and 12.002 both become 1200
    // and share the width measured first.
    auto clave = std::make_tuple(texto, negrita, truncar<int32_t>(tamano * 100.0f));
    if (auto it = cache_.find(clave); it != cache_.end())
        return it->second;
    FPDF_FONT letra = fuente(negrita);
    float ancho = 0;
    // Blank text gets width 0 without creating a PDFium object, and that result is cached too.
    if (!interno::en_blanco(texto)) {
        const Pdfium &api = doc_.api();
        // The text object is not inserted in any page, so it stays owned here and its deleter
        // frees it, also when a later step throws.
        ObjetoPdfium objeto(api.FPDFPageObj_CreateTextObj(doc_.get(), letra, tamano),
                            DestruirObjetoPdfium{&api});
        if (!objeto)
            throw Error("PDFium no pudo crear el texto que había que medir");
        std::u16string utf16 = unicode::utf8_a_utf16(texto);
        if (!api.FPDFText_SetText(objeto.get(), reinterpret_cast<FPDF_WIDESTRING>(utf16.c_str())))
            throw Error("PDFium no pudo poner el texto que había que medir");
        float izquierda = 0, abajo = 0, derecha = 0, arriba = 0;
        if (!api.FPDFPageObj_GetBounds(objeto.get(), &izquierda, &abajo, &derecha, &arriba))
            throw Error("PDFium no pudo medir el texto");
        ancho = derecha - izquierda;
    }
    cache_.emplace(std::move(clave), ancho);
    return ancho;
}

// ---------------------------------------------------------------------------------------------

std::vector<QPDFObjectHandle> contenidos(QPDF &pdf, QPDFObjGen pagina) {
    return con_error_propio([&]() -> std::vector<QPDFObjectHandle> {
        auto p = pdf.getObject(pagina);
        if (!p.isDictionary())
            return {};
        // isArray resolves references, so an indirect array is expanded here. Testing for a
        // reference first would return that array as if it were a single stream.
        auto c = p.getKey("/Contents");
        if (c.isArray())
            return c.getArrayAsVector();
        if (c.isIndirect())
            return {c};
        return {};
    });
}

// Returns the tag without its leading slash, or nothing for ordinary content. The q and Q wrapper
// streams carry a tag too, so a value here does not by itself mean a visible layer.
std::optional<std::string> es_capa(QPDF &, QPDFObjectHandle entrada) {
    return con_error_propio([&]() -> std::optional<std::string> {
        if (!entrada.isIndirect() || !entrada.isStream())
            return std::nullopt;
        auto tipo = entrada.getDict().getKey("/PlumaraCapa");
        if (!tipo.isName())
            return std::nullopt;
        return tipo.getName().substr(1);
    });
}

QPDFObjGen nuevo_flujo(QPDF &pdf, const std::string &tipo, std::string_view contenido) {
    std::optional<std::string> comprimido;
    try {
        Pl_Buffer destino("capa");
        Pl_Flate flate("capa", &destino, Pl_Flate::a_deflate);
        flate.write(reinterpret_cast<const unsigned char *>(contenido.data()), contenido.size());
        flate.finish();
        auto b = destino.getBufferSharedPointer();
        // Compression is kept only if it saves more than 19 bytes: for 100 bytes of content, a
        // result of 80 is used and one of 81 is not. Short streams such as "q\n" therefore stay
        // plain.
        if (b->getSize() + 19 < contenido.size())
            comprimido.emplace(reinterpret_cast<const char *>(b->getBuffer()), b->getSize());
    } catch (const std::exception &) {
        comprimido.reset(); // written uncompressed
    }
    return con_error_propio([&] {
        auto flujo = flujo_nuevo(pdf);
        if (comprimido)
            flujo.replaceStreamData(*comprimido, QPDFObjectHandle::newName("/FlateDecode"),
                                    QPDFObjectHandle::newNull());
        else
            flujo.replaceStreamData(std::string(contenido), QPDFObjectHandle::newNull(),
                                    QPDFObjectHandle::newNull());
        flujo.getDict().replaceKey("/PlumaraCapa", QPDFObjectHandle::newName("/" + tipo));
        return flujo.getObjGen();
    });
}

// The page's streams run as one sequence, so order decides what covers what. In front gives q,
// content, Q, layer; behind gives layer, q, content, Q. The Q undoes any matrix or colour the
// content left set, so a layer in front starts from the page's initial graphics state.
void insertar_capa(QPDF &pdf, QPDFObjGen pagina, TipoCapa tipo, const std::string &operadores,
                   bool delante) {
    auto lista = contenidos(pdf, pagina);
    // One wrapper serves all layers. Later layers go to either end of the list and so stay outside
    // the pair already there.
    const bool envuelta = std::any_of(lista.begin(), lista.end(), [&](auto &e) {
        return es_capa(pdf, e) == std::optional<std::string>(ENVOLTURA);
    });
    con_error_propio([&] {
        if (!envuelta) {
            auto antes = pdf.getObject(nuevo_flujo(pdf, ENVOLTURA, "q\n"));
            auto despues = pdf.getObject(nuevo_flujo(pdf, ENVOLTURA, "\nQ\n"));
            lista.insert(lista.begin(), antes);
            lista.push_back(despues);
        }
        // The layer has its own q and Q so that its state does not leak into what follows, and the
        // marked content labels it as an artifact and not as part of the document's text.
        auto contenido =
            formatear("/Artifact {} BDC\nq\n{}\nQ\nEMC\n", propiedades(tipo), operadores);
        auto capa = pdf.getObject(nuevo_flujo(pdf, nombre(tipo), contenido));
        if (delante)
            lista.push_back(capa);
        else
            lista.insert(lista.begin(), capa);
        // A fresh array replaces /Contents, so an array shared with another page is left as it
        // was.
        diccionario_de_pagina(pdf, pagina)
            .replaceKey("/Contents", QPDFObjectHandle::newArray(lista));
    });
}

QPDFObjectHandle fuente_estandar(QPDF &pdf, const std::string &base) {
    auto d = QPDFObjectHandle::newDictionary();
    d.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
    d.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type1"));
    d.replaceKey("/BaseFont", QPDFObjectHandle::newName("/" + base));
    // These two fonts have their own built-in encoding, which WinAnsiEncoding would contradict.
    if (base != "Symbol" && base != "ZapfDingbats")
        d.replaceKey("/Encoding", QPDFObjectHandle::newName("/WinAnsiEncoding"));
    // Shared only where that number holds this very dictionary, direct: a font a file brings
    // with widths, another encoding or its own program is never taken for it.
    if (auto it = FUENTES_HECHAS.find(base); it != FUENTES_HECHAS.end()) {
        auto f = pdf.getObject(it->second);
        if (f.isDictionary() && f.unparseResolved() == d.unparseResolved())
            return f;
    }
    auto f = objeto_nuevo(pdf, d);
    // Remembering the number lets the next call reuse the object: adding resources to ten pages in
    // a row needs one Helvetica and one Helvetica-Bold, not ten of each.
    FUENTES_HECHAS[base] = f.getObjGen();
    return f;
}

// Turns each font dictionary written directly inside /Font into a reference, changing the given
// resources in place. Fonts that are already references stay untouched.
void fuentes_indirectas(QPDF &pdf, QPDFObjectHandle recursos) {
    auto fuentes = recursos.isDictionary() ? recursos.getKey("/Font") : QPDFObjectHandle();
    if (!fuentes.isDictionary())
        return;
    // getDictAsMap returns a separate map, so replacing keys in the dictionary does not disturb
    // the loop.
    for (auto [nombre, f] : fuentes.getDictAsMap()) {
        if (f.isIndirect() || !f.isDictionary())
            continue;
        auto base = f.getKey("/BaseFont");
        auto nueva =
            base.isName() ? fuente_estandar(pdf, base.getName().substr(1)) : QPDFObjectHandle();
        // The shared one only when it is the same font.
        if (nueva.isDictionary() && f.unparseResolved() == nueva.unparseResolved())
            fuentes.replaceKey(nombre, nueva);
        else
            fuentes.replaceKey(nombre, objeto_nuevo(pdf, f));
    }
}

// Gives the page its own /Resources holding /PluHelv, /PluHelvB and, if asked, a graphics state
// whose name is given without a slash. Broken references raise an error before the page is
// changed, because /Resources is replaced in the last step.
void asegurar_recursos(QPDF &pdf, QPDFObjGen pagina,
                       const std::optional<std::pair<std::string, float>> &estado) {
    con_error_propio([&] {
        auto p = diccionario_de_pagina(pdf, pagina);
        QPDFObjectHandle recursos = QPDFObjectHandle::newDictionary();
        if (auto v = heredado(pdf, pagina, "/Resources")) {
            if (colgante(*v))
                throw Error("los recursos de la página remiten a un objeto que no existe");
            if (!v->isDictionary())
                throw Error("los recursos de la página no son un diccionario");
            // A page's own /Resources hides the inherited one entirely, so everything inherited is
            // copied along. Without this the existing content would lose its fonts and images.
            recursos = v->shallowCopy();
        }
        auto fuentes = copia_de_subdiccionario(recursos, "/Font", "las fuentes");
        fuentes.replaceKey("/PluHelv", fuente_estandar(pdf, "Helvetica"));
        fuentes.replaceKey("/PluHelvB", fuente_estandar(pdf, "Helvetica-Bold"));
        recursos.replaceKey("/Font", fuentes);
        if (estado) {
            auto estados = copia_de_subdiccionario(recursos, "/ExtGState", "los estados gráficos");
            auto gs = QPDFObjectHandle::newDictionary();
            auto opacidad = QPDFObjectHandle::newReal(static_cast<double>(estado->second), 4);
            gs.replaceKey("/Type", QPDFObjectHandle::newName("/ExtGState"));
            // /ca sets the opacity of fills and /CA that of strokes; both take the same value.
            gs.replaceKey("/ca", opacidad);
            gs.replaceKey("/CA", opacidad.shallowCopy());
            estados.replaceKey("/" + estado->first, gs);
            recursos.replaceKey("/ExtGState", estados);
        }
        p.replaceKey("/Resources", recursos);
    });
}

// Returns a matrix from upright coordinates, with the origin at the lower left as the reader sees
// the page, to page coordinates, plus the size as seen. For a 612 by 792 page turned 90 degrees
// the size is 792 by 612, and the seen origin maps to (612, 0), the page's lower right corner.
MarcoVisual marco_visual(QPDF &pdf, QPDFObjGen pagina) {
    auto [x0, y0, x1, y1] = interno::caja_visible(pdf, pagina);
    const float w = x1 - x0, h = y1 - y0;
    int64_t giro = con_error_propio([&]() -> int64_t {
        auto r = heredado(pdf, pagina, "/Rotate");
        if (!r || r->isIndirect() || !r->isInteger())
            return 0;
        // Brings negative and large turns into 0 to 359: -90 becomes 270 and 450 becomes 90. A
        // value that is not a multiple of 90 ends in the default case, unrotated.
        return ((r->getIntValue() % 360) + 360) % 360;
    });
    switch (giro) {
    case 90:
        return {{0, 1, -1, 0, x1, y0}, h, w};
    case 180:
        return {{-1, 0, 0, -1, x1, y1}, w, h};
    case 270:
        return {{0, -1, 1, 0, x0, y1}, h, w};
    default:
        return {{1, 0, 0, 1, x0, y0}, w, h};
    }
}

// Without indices, returns every page. Otherwise keeps the order and any repeats of the given
// list, whose indices start at 0.
std::vector<std::pair<uint32_t, QPDFObjGen>>
paginas_objetivo(QPDF &pdf, const std::optional<std::vector<uint32_t>> &indices) {
    auto todas = con_error_propio([&] { return pdf.getAllPages(); });
    std::vector<std::pair<uint32_t, QPDFObjGen>> r;
    if (!indices) {
        for (size_t i = 0; i < todas.size(); ++i)
            r.emplace_back(static_cast<uint32_t>(i), todas[i].getObjGen());
        return r;
    }
    for (uint32_t i : *indices) {
        // The message counts from 1, so index 4 in a four-page document reports page 5. Widening
        // before the addition keeps the largest index from wrapping to 0.
        if (i >= todas.size())
            throw Error(formatear("la página {} no existe", static_cast<uint64_t>(i) + 1));
        r.emplace_back(i, todas[i].getObjGen());
    }
    return r;
}

// ---------------------------------------------------------------------------------------------

std::vector<TipoCapa> capas(std::span<const uint8_t> bytes) {
    // Lists each kind once, in order of first appearance across the pages. Tags that tipo_de does
    // not know, such as those of ordinary streams from a different kind of layer, are passed over.
    return con_error_propio([&] {
        auto q = QPDF::create();
        q->setSuppressWarnings(true);
        q->processMemoryFile("PDF", reinterpret_cast<const char *>(bytes.data()), bytes.size());
        std::vector<TipoCapa> r;
        for (auto &pagina : q->getAllPages())
            for (auto &entrada : contenidos(*q, pagina.getObjGen()))
                if (auto n = es_capa(*q, entrada))
                    if (auto t = tipo_de(*n); t && std::find(r.begin(), r.end(), *t) == r.end())
                        r.push_back(*t);
        return r;
    });
}

std::vector<uint8_t> quitar(std::span<const uint8_t> bytes, std::span<const TipoCapa> tipos) {
    auto pdf = cargar_para_modificar(bytes);
    QPDF &q = pdf.qpdf();
    auto quitado = [&](const std::optional<std::string> &n) {
        // Content without a tag is not a match, so the page's own streams survive whatever kinds
        // are asked for.
        return n &&
               std::any_of(tipos.begin(), tipos.end(), [&](TipoCapa t) { return *n == nombre(t); });
    };
    con_error_propio([&] {
        for (QPDFObjectHandle pagina : q.getAllPages()) {
            auto lista = contenidos(q, pagina.getObjGen());
            // Skipped so that a page without content does not gain an empty /Contents.
            if (lista.empty())
                continue;
            std::vector<std::pair<QPDFObjectHandle, std::optional<std::string>>> quedan;
            for (auto &e : lista)
                if (auto n = es_capa(q, e); !quitado(n))
                    quedan.emplace_back(e, std::move(n));
            // The wrapper is needed while any layer remains. With a header and a watermark,
            // removing the header keeps q and Q; removing both drops the pair and leaves the
            // original streams alone.
            const bool otra_capa = std::any_of(quedan.begin(), quedan.end(), [](auto &e) {
                return e.second && *e.second != ENVOLTURA;
            });
            std::vector<QPDFObjectHandle> nueva;
            for (auto &[e, n] : quedan)
                if (otra_capa || n != std::optional<std::string>(ENVOLTURA))
                    nueva.push_back(e);
            pagina.replaceKey("/Contents", QPDFObjectHandle::newArray(nueva));
        }
    });
    // The loop only unlinks the streams from their pages, so this must follow it, once the removed
    // layers have lost those references.
    pdf.descartar_inalcanzables();
    return guardar_objetos(std::move(pdf));
}

} // namespace plumara_core::capas

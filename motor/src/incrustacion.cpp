/*
 * Reduces the fonts embedded whole for one page to the glyphs its text uses, and gives them the
 * names, widths and text map that belong to such a subset. `retocar` gathers the page's font
 * entries, the subset tags already in the document and the page's text operations, then passes
 * each font to `completar`. That step recognises the font among the supplied ones by its length,
 * cuts it and writes the results back into the existing PDF objects, so references to them remain
 * valid. The set of tags grows with each completed font, which keeps later tags distinct.
 */
#include "motor/incrustacion.h"

#include "motor/contenido_objetos.h"
#include "motor/error.h"
#include "motor/fuentes.h"
#include "motor/plumara_core.h"
#include "motor/subconjunto.h"
#include "motor/unicode.h"

#include <cmath>
#include <cstdio>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <zlib.h>

namespace plumara_core::incrustacion {

namespace {

using contenido_objetos::OpTexto;

std::string comprimir(std::string_view datos) {
    // compressBound gives the largest size the output can need; compress2 then overwrites `largo`
    // with the real one, and the string is shortened to it.
    uLongf largo = compressBound(static_cast<uLong>(datos.size()));
    std::string r(largo, '\0');
    if (compress2(reinterpret_cast<Bytef *>(r.data()), &largo,
                  reinterpret_cast<const Bytef *>(datos.data()), static_cast<uLong>(datos.size()),
                  9) != Z_OK)
        throw Error("no se pudo comprimir la fuente");
    r.resize(largo);
    return r;
}

void poner_comprimido(QPDFObjectHandle flujo, std::string_view datos) {
    // The null parameters matter: /DecodeParms left from an earlier encoding would not suit the
    // new data.
    flujo.replaceStreamData(comprimir(datos), QPDFObjectHandle::newName("/FlateDecode"),
                            QPDFObjectHandle::newNull());
}

// The set is walked in ascending order, so the same codes and base name give the same hash
// whatever order the text used them in.
uint64_t fnv1a(const std::set<uint16_t> &codigos, const std::string &base) {
    uint64_t h = 0xcbf29ce484222325ull;
    auto mezclar = [&](uint8_t b) {
        h ^= b;
        h *= 0x100000001b3ull;
    };
    for (uint16_t c : codigos) {
        mezclar(static_cast<uint8_t>(c >> 8));
        mezclar(static_cast<uint8_t>(c));
    }
    for (unsigned char b : base)
        mezclar(b);
    return h;
}

// Units per em and each code's advance, from the font program handed to PDFium.
class Metricas {
public:
    // FreeType reads from the caller's buffer without copying it, so `datos` must outlive this
    // object.
    explicit Metricas(const std::vector<uint8_t> &datos) {
        FT_Error e = FT_Init_FreeType(&lib_);
        if (e == 0)
            e = FT_New_Memory_Face(lib_, datos.data(), static_cast<FT_Long>(datos.size()), 0,
                                   &cara_);
        if (e != 0) {
            // FT_Error_String returns null when FreeType is built without its messages; the error
            // then carries the number.
            const char *t = FT_Error_String(e);
            throw Error(t ? t : formatear("error {} de FreeType", e))
                .contexto("fuente de sustitución ilegible");
        }
    }
    ~Metricas() {
        // The face belongs to the library, so it is released first.
        if (cara_)
            FT_Done_Face(cara_);
        if (lib_)
            FT_Done_FreeType(lib_);
    }
    Metricas(const Metricas &) = delete;
    Metricas &operator=(const Metricas &) = delete;

    // Advance in thousandths of an em, rounded to three decimals; 0 without one.
    double ancho(uint16_t glifo) const {
        FT_Fixed avance = 0;
        if (cara_->units_per_EM == 0 ||
            FT_Get_Advance(cara_, glifo, FT_LOAD_NO_SCALE, &avance) != 0)
            return 0;
        // FT_LOAD_NO_SCALE gives the advance in font units. 1229 units at 2048 per em are
        // 600.09765625 thousandths, rounded to 600.098.
        double w = static_cast<double>(avance) * 1000.0 / cara_->units_per_EM;
        return std::round(w * 1000.0) / 1000.0;
    }

private:
    FT_Library lib_ = nullptr;
    FT_Face cara_ = nullptr;
};

QPDFObjectHandle anchos_w(const Metricas &m, const std::set<uint16_t> &codigos) {
    auto w = QPDFObjectHandle::newArray();
    QPDFObjectHandle grupo;
    // Starting at -2 makes even code 0 open a group; with -1 it would look like a continuation and
    // be appended to a group that does not exist yet.
    int anterior = -2;
    for (uint16_t c : codigos) {
        // Consecutive codes share one array after the first code: 3, 4 and 7 give [3 [w3 w4] 7
        // [w7]]. `grupo` is a handle to the array already placed in `w`, so later widths reach it.
        if (c != anterior + 1) {
            w.appendItem(QPDFObjectHandle::newInteger(c));
            grupo = QPDFObjectHandle::newArray();
            w.appendItem(grupo);
        }
        grupo.appendItem(QPDFObjectHandle::newReal(m.ancho(c), 3, true));
        anterior = c;
    }
    return w;
}

// Tags in use: the first six bytes of every BaseFont name that carries one.
std::set<std::string> etiquetas_usadas(QPDF &q) {
    std::set<std::string> r;
    for (auto &o : q.getAllObjects()) {
        if (!o.isDictionary())
            continue;
        auto base = o.getKey("/BaseFont");
        if (!base.isName())
            continue;
        // The slash is removed before counting. Eight bytes are the minimum: six for the tag, the
        // plus sign and at least one of the name.
        std::string n = base.getName().substr(1);
        if (n.size() >= 8 && n[6] == '+')
            r.insert(n.substr(0, 6));
    }
    return r;
}

// `recurso` has no leading slash, so that it can be compared with the font name in the text
// operations.
struct Entrada {
    std::string recurso;
    QPDFObjGen fuente;
};

std::vector<Entrada> entradas_de_fuente(QPDF &q, QPDFObjectHandle pagina) {
    std::vector<Entrada> r;
    auto recursos = fuentes::recursos_efectivos(q, pagina.getObjGen());
    if (!recursos)
        return r;
    auto dic = recursos->getKey("/Font");
    if (!dic.isDictionary())
        return r;
    for (const auto &[clave, valor] : dic.getDictAsMap())
        if (valor.isIndirect())
            r.push_back({clave.substr(1), valor.getObjGen()});
    return r;
}

// Completes one font; false when it does not fit the pattern of a font PDFium embedded whole.
bool completar(QPDF &q, const Entrada &e, const std::vector<FuenteNueva> &nuevas,
               const std::vector<OpTexto> &ops, std::set<std::string> &usadas, Retoque &r) {
    auto tipo0 = q.getObject(e.fuente);
    if (!tipo0.isDictionary() || !tipo0.getKey("/Subtype").isName() ||
        tipo0.getKey("/Subtype").getName() != "/Type0")
        return false;
    auto base_obj = tipo0.getKey("/BaseFont");
    std::string base = base_obj.isName() ? base_obj.getName().substr(1) : "";
    auto descendientes = tipo0.getKey("/DescendantFonts");
    if (!descendientes.isArray() || descendientes.getArrayNItems() < 1)
        return false;
    auto descendiente = descendientes.getArrayItem(0);
    if (!descendiente.isIndirect() || !descendiente.isDictionary())
        return false;
    auto tounicode = tipo0.getKey("/ToUnicode");
    auto descriptor = descendiente.getKey("/FontDescriptor");
    if (!descriptor.isIndirect() || !descriptor.isDictionary())
        return false;
    auto archivo = descriptor.getKey("/FontFile2");
    if (!archivo.isIndirect())
        return false;
    auto flujo = q.getObject(archivo.getObjGen());
    if (!flujo.isStream())
        throw Error("FontFile2 no es un flujo");
    // /Length1 is the length of the uncompressed font program, so a font embedded whole shows the
    // size of the supplied file. If several have that size, the first is used.
    auto largo1 = flujo.getDict().getKey("/Length1");
    if (fuentes::sin_prefijo(base).second)
        return false;
    const FuenteNueva *nueva = nullptr;
    for (const auto &n : nuevas)
        if (n.datos && largo1.isInteger() &&
            static_cast<long long>(n.datos->size()) == largo1.getIntValue()) {
            nueva = &n;
            break;
        }
    if (!nueva)
        return false;

    // Strings hold two-byte codes, high byte first: 00 24 is code 36. The casts to unsigned char
    // stop bytes above 7F from turning negative, and an odd last byte is ignored.
    std::set<uint16_t> codigos;
    for (const auto &op : ops)
        if (op.fuente == e.recurso)
            for (const auto &c : op.cadenas)
                for (size_t i = 0; i + 1 < c.size(); i += 2)
                    codigos.insert(static_cast<uint16_t>(static_cast<unsigned char>(c[i]) << 8 |
                                                         static_cast<unsigned char>(c[i + 1])));
    auto sub = subconjunto::subconjunto_truetype(*nueva->datos, 0, codigos);
    auto tag = etiqueta(fnv1a(codigos, base), usadas);
    usadas.insert(tag);
    std::string nombre = tag + "+" + base;
    // Widths are read from the full font, under the same numbers as the codes.
    Metricas metricas(*nueva->datos);
    std::map<uint16_t, std::string> textos;
    for (const auto &[g, t] : nueva->textos)
        if (codigos.count(g))
            textos.emplace(g, t);
    auto cmap = cmap_tounicode(textos);

    flujo.getDict().replaceKey("/Length1",
                               QPDFObjectHandle::newInteger(static_cast<long long>(sub.size())));
    poner_comprimido(flujo,
                     std::string_view(reinterpret_cast<const char *>(sub.data()), sub.size()));
    // The same tagged name goes into the descriptor, the descendant and the Type0 font, which have
    // to agree.
    auto nombre_pdf = QPDFObjectHandle::newName("/" + nombre);
    descriptor.replaceKey("/FontName", nombre_pdf);
    descendiente.replaceKey("/BaseFont", nombre_pdf);
    descendiente.replaceKey("/W", anchos_w(metricas, codigos));
    // With /Identity, code c selects glyph c, so the subset has to keep the original glyph
    // numbers.
    descendiente.replaceKey("/CIDToGIDMap", QPDFObjectHandle::newName("/Identity"));
    // An existing map is overwritten in place, keeping its object number; without an indirect one
    // a new stream is created and linked.
    if (tounicode.isIndirect()) {
        auto mapa = q.getObject(tounicode.getObjGen());
        if (!mapa.isStream())
            throw Error("ToUnicode no es un flujo");
        poner_comprimido(mapa, cmap);
    } else {
        auto mapa = q.newStream();
        poner_comprimido(mapa, cmap);
        tipo0.replaceKey("/ToUnicode", mapa);
    }
    tipo0.replaceKey("/BaseFont", nombre_pdf);
    r.completadas.push_back({nombre, nueva->datos->size(), sub.size(), codigos.size()});
    return true;
}

} // namespace

std::optional<QPDFObjGen> id_de(QPDFObjectHandle obj) {
    if (!obj.isIndirect())
        return std::nullopt;
    return obj.getObjGen();
}

std::string etiqueta(uint64_t hash, const std::set<std::string> &usadas) {
    uint64_t x = hash | 1;
    for (;;) {
        // Writes the value in base 26, lowest digit first. Hash 26 becomes x = 27 and gives
        // "BBAAAA". If that tag is taken, x moves on through unsigned arithmetic that wraps, and
        // another is tried.
        std::string t(6, 'A');
        uint64_t v = x;
        for (int i = 0; i < 6; ++i) {
            t[i] = static_cast<char>('A' + v % 26);
            v /= 26;
        }
        if (!usadas.count(t))
            return t;
        x = x * 6364136223846793005ull + 1442695040888963407ull;
    }
}

std::string cmap_tounicode(const std::map<uint16_t, std::string> &textos) {
    std::string r = "/CIDInit /ProcSet findresource begin\n"
                    "12 dict begin\n"
                    "begincmap\n"
                    "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                    "/CMapName /Adobe-Identity-UCS def\n"
                    "/CMapType 2 def\n"
                    "1 begincodespacerange\n"
                    "<0000> <FFFF>\n"
                    "endcodespacerange\n";
    std::vector<std::pair<uint16_t, const std::string *>> con_texto;
    // Codes without text are left out before counting, because each block announces how many lines
    // follow.
    for (const auto &[g, t] : textos)
        if (!t.empty())
            con_texto.emplace_back(g, &t);
    char hex[8];
    // A bfchar block may hold at most 100 entries, so 250 codes are written as 100, 100 and 50.
    for (size_t i = 0; i < con_texto.size(); i += 100) {
        size_t n = std::min<size_t>(100, con_texto.size() - i);
        r += formatear("{} beginbfchar\n", n);
        for (size_t k = i; k < i + n; ++k) {
            std::snprintf(hex, sizeof hex, "%04X", con_texto[k].first);
            r += "<" + std::string(hex) + "> <";
            // One code can map to several UTF-16 units: the text "fi" becomes <00660069>, and a
            // character beyond FFFF is written as its surrogate pair.
            for (char16_t u : unicode::utf8_a_utf16(*con_texto[k].second)) {
                std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(u));
                r += hex;
            }
            r += ">\n";
        }
        r += "endbfchar\n";
    }
    r += "endcmap\n"
         "CMapName currentdict /CMap defineresource pop\n"
         "end\n"
         "end\n";
    return r;
}

std::pair<std::vector<uint8_t>, Retoque> retocar(std::span<const uint8_t> bytes, uint32_t pagina,
                                                 const std::vector<FuenteNueva> &nuevas) {
    auto doc = cargar_para_modificar(bytes);
    auto &q = doc.qpdf();
    Retoque r;
    QPDFObjectHandle pag;
    con_error_propio([&] {
        const auto &todas = q.getAllPages();
        // Pages count from 1. The check comes before the early return, so a bad page number is an
        // error even with no fonts to complete.
        if (pagina == 0 || pagina > todas.size())
            throw Error("página inexistente");
        pag = todas[pagina - 1];
    });
    if (nuevas.empty())
        return {std::vector<uint8_t>(bytes.begin(), bytes.end()), r};
    auto entradas = entradas_de_fuente(q, pag);
    // Collected from the whole document, not just this page, so a new tag cannot repeat one used
    // elsewhere.
    auto usadas = etiquetas_usadas(q);
    auto ops = contenido_objetos::operaciones_texto(q, pagina);
    std::set<QPDFObjGen> hechas;
    con_error_propio([&] {
        for (const auto &e : entradas) {
            if (hechas.count(e.fuente))
                continue;
            if (completar(q, e, nuevas, ops, usadas, r))
                hechas.insert(e.fuente);
        }
    });
    return {guardar_objetos(std::move(doc)), r};
}

} // namespace plumara_core::incrustacion

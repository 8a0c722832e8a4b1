/*
 * Builds the visible box of a signature as a PDF form XObject inside a new QPDF document, and can
 * wrap it in a one-page PDF as a preview. `construir` picks the text lines, splits the box between
 * graphic and text, searches for a font size that fits and appends drawing operators to one
 * content string. Measuring and drawing share a per-thread FreeType face, so widths agree with the
 * glyphs written. While text is drawn, `bloque` records the glyphs used in a `MapaGlifos`; the
 * font subset is made from that map, so embedding has to come after the last text block.
 */
#include "motor/firma/apariencia.h"

#include "motor/anotaciones.h"
#include "motor/error.h"
#include "motor/imagenes.h"
#include "motor/incrustacion.h"
#include "motor/plumara_core.h"
#include "motor/subconjunto.h"
#include "motor/unicode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <zlib.h>

namespace plumara_core::firma::apariencia {

// ---- The font --------------------------------------------------------------------------------

struct Fuente::Cara {
    // Both handles start null so that the destructor can clean up after a constructor that failed
    // halfway.
    FT_Library biblioteca = nullptr;
    FT_Face cara = nullptr;
    ~Cara() {
        // The face goes first: `FT_Done_FreeType` also destroys the faces of its library, so the
        // opposite order would release the face twice.
        if (cara)
            FT_Done_Face(cara);
        if (biblioteca)
            FT_Done_FreeType(biblioteca);
    }
};

// Opens the bundled font from memory. FreeType does not copy the buffer, so the bytes behind `d`
// must outlive the face. The tests short-circuit, and `units_per_EM` must be positive because
// widths are divided by it. On a throw, `cara_` is already constructed, so its destructor releases
// whatever was opened.
Fuente::Fuente() : cara_(std::make_unique<Cara>()) {
    auto d = datos();
    bool bien = FT_Init_FreeType(&cara_->biblioteca) == 0 &&
                FT_New_Memory_Face(cara_->biblioteca, d.data(), static_cast<FT_Long>(d.size()), 0,
                                   &cara_->cara) == 0 &&
                cara_->cara->units_per_EM > 0;
    if (!bien)
        throw Error("Noto Sans incluida: la fuente de la firma no se puede leer");
}

// Defaulted here rather than in the class because `unique_ptr` needs the complete type `Cara` to
// delete it.
Fuente::~Fuente() = default;

// Answers 0, the missing glyph, when the font has no glyph for `c`. An index above 0xFFFF also
// becomes 0, since text is written with four hex digits per glyph.
uint16_t Fuente::glifo(char32_t c) const {
    FT_UInt g = FT_Get_Char_Index(cara_->cara, c);
    return g > 0xFFFF ? 0 : static_cast<uint16_t>(g);
}

uint16_t Fuente::unidades_em() const {
    return cara_->cara->units_per_EM;
}

// The advance in font units, unscaled and unhinted thanks to `FT_LOAD_NO_SCALE`; divide by
// `unidades_em` to get ems. An index out of range or a FreeType failure counts as width 0 instead
// of an error.
int32_t Fuente::avance(uint16_t glifo) const {
    if (glifo >= cara_->cara->num_glyphs)
        return 0;
    FT_Fixed a = 0;
    if (FT_Get_Advance(cara_->cara, glifo, FT_LOAD_NO_SCALE, &a) != 0)
        return 0;
    return static_cast<int32_t>(a);
}

// Sums the advances and divides once at the end, so the result is the width at font size 1 and
// scales linearly: 2.5 em is 25 points at size 10. Characters without a glyph add nothing, and
// there is no kerning.
float Fuente::ancho_em(const std::string &utf8) const {
    double total = 0;
    for (char32_t c : unicode::utf8_a_u32(utf8)) {
        uint16_t g = glifo(c);
        if (g)
            total += avance(g);
    }
    return static_cast<float>(total / unidades_em());
}

namespace {

// Measuring parses the font once per thread, not once per word.
const Fuente &fuente() {
    // A FreeType face must not be used by two threads at once; one per thread needs no lock.
    thread_local Fuente f;
    return f;
}

// Fixed notation, since PDF numbers have no exponent form: `f(12.5, 3)` gives "12.500".
std::string f(double v, int decimales) {
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", decimales, v);
    return b;
}

std::string comprimir(const std::string &datos) {
    // `compressBound` gives the worst-case size, so `compress2` cannot run out of room; it then
    // overwrites `largo` with the real length, and the string is cut to it.
    uLongf largo = compressBound(static_cast<uLong>(datos.size()));
    std::string r(largo, '\0');
    if (compress2(reinterpret_cast<Bytef *>(r.data()), &largo,
                  reinterpret_cast<const Bytef *>(datos.data()), static_cast<uLong>(datos.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
        throw Error("no se pudo comprimir un flujo");
    r.resize(largo);
    return r;
}

// Makes an indirect stream in `q` with the keys of `dic` plus compressed `datos`. The data is
// handed over already deflated, with the filter named, so keys such as /Length1 must describe the
// uncompressed bytes.
QPDFObjectHandle flujo(QPDF &q, const std::string &datos, QPDFObjectHandle dic) {
    auto s = QPDFObjectHandle::newStream(&q);
    for (auto &[k, v] : dic.getDictAsMap())
        s.getDict().replaceKey(k, v);
    s.replaceStreamData(comprimir(datos), QPDFObjectHandle::newName("/FlateDecode"),
                        QPDFObjectHandle::newNull());
    return s;
}

// Trims ASCII white space only; a string made of nothing else comes out empty, which callers use
// as the test for a blank value.
std::string recortar(const std::string &s) {
    auto es = [](unsigned char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    size_t i = 0, j = s.size();
    while (i < j && es(s[i]))
        ++i;
    while (j > i && es(s[j - 1]))
        --j;
    return s.substr(i, j - i);
}

// "AAAA.MM.DD hh:mm:ss +hh'mm'" in the zone `zona` minutes east of UTC.
std::string fecha(int64_t segundos, int32_t zona) {
    using util::cifras;
    // The zone is added before splitting into fields, so the day, month and year roll over with
    // the local time. Widening to 64 bits comes before the multiplication.
    auto p = util::fecha_civil(segundos + static_cast<int64_t>(zona) * 60);
    // The sign is printed separately, so hours and minutes come from the absolute value: -90 gives
    // "-01'30'" and 330 gives "+05'30'".
    int64_t z = std::abs(static_cast<int64_t>(zona));
    return cifras(p.anio, 4) + "." + cifras(p.mes, 2) + "." + cifras(p.dia, 2) + " " +
           cifras(p.hora, 2) + ":" + cifras(p.minuto, 2) + ":" + cifras(p.segundo, 2) + " " +
           (zona >= 0 ? "+" : "-") + cifras(z / 60, 2) + "'" + cifras(z % 60, 2) + "'";
}

// One character from the right-to-left Unicode ranges is enough, wherever it stands; mixed text
// therefore counts as right-to-left.
bool derecha_izquierda(const std::string &s) {
    for (char32_t c : unicode::utf8_a_u32(s))
        if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
            (c >= 0xFE70 && c <= 0xFEFF))
            return true;
    return false;
}

float ancho(const std::string &s, float tamano) {
    return tamano * fuente().ancho_em(s);
}

// Each Latin-1 byte equals its code point, so 0xE9 becomes U+00E9, two bytes in UTF-8.
std::string latin1_a_utf8(std::string_view s) {
    std::string r;
    for (unsigned char c : s)
        unicode::anadir_utf8(r, c);
    return r;
}

// Converts a certificate name value to UTF-8 according to its ASN.1 type. PrintableString and
// IA5String are ASCII, hence already valid UTF-8; T61String is read as Latin-1 and BMPString as
// big-endian UTF-16. Other types yield "?" rather than failing the whole name.
std::string valor_nombre(const ASN1_STRING *v) {
    std::string_view b(reinterpret_cast<const char *>(ASN1_STRING_get0_data(v)),
                       static_cast<size_t>(ASN1_STRING_length(v)));
    switch (ASN1_STRING_type(v)) {
    case V_ASN1_UTF8STRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_IA5STRING:
        return std::string(b);
    case V_ASN1_T61STRING:
        return latin1_a_utf8(b);
    case V_ASN1_BMPSTRING:
        return unicode::utf16be_a_utf8(b);
    default:
        return "?";
    }
}

// The tag of a subset: six letters from a hash of its glyph ids.
std::string etiqueta(const std::set<uint16_t> &glifos) {
    // The set is iterated in ascending order, so the same glyphs give the same tag whatever order
    // they were drawn in. Each letter takes the hash shifted by five more bits, modulo 26.
    uint64_t h = 0x14650FB0739D0383ull;
    for (uint16_t g : glifos)
        h = (h ^ g) * 0x100000001B3ull;
    std::string r;
    for (int i = 0; i < 6; ++i)
        r += static_cast<char>('A' + (h >> (5 * i)) % 26);
    return r;
}

// Embeds the glyphs in `mapa` as a Type0 font over a CIDFontType2. Content strings hold original
// glyph numbers, and both Identity-H and the Identity CIDToGIDMap pass them through unchanged, so
// the subset must keep the original numbering.
QPDFObjectHandle fuente_incrustada(QPDF &q, const MapaGlifos &mapa) {
    const Fuente &fu = fuente();
    // Glyph 0 is put in by hand: `bloque` writes it for characters the font lacks but does not
    // record it in the map.
    std::set<uint16_t> glifos{0};
    for (auto &[g, _] : mapa)
        glifos.insert(g);
    auto subconjunto = subconjunto::subconjunto_truetype(Fuente::datos(), 0, glifos);
    const std::string nombre = "/" + etiqueta(glifos) + "+NotoSans-Regular";
    // PDF font metrics are in thousandths of an em: with 2048 units per em, an advance of 1024
    // becomes 500.
    const double escala = 1000.0 / fu.unidades_em();

    FT_Library lib = nullptr;
    FT_Face cara = nullptr;
    auto d = Fuente::datos();
    // A short-lived second face, opened just for the global metrics. These raw handles have no
    // owner, so any exit added before the two releases below must free them too.
    if (FT_Init_FreeType(&lib) != 0 ||
        FT_New_Memory_Face(lib, d.data(), static_cast<FT_Long>(d.size()), 0, &cara) != 0) {
        if (lib)
            FT_Done_FreeType(lib);
        throw Error("Noto Sans incluida: la fuente de la firma no se puede leer");
    }
    auto bbox = cara->bbox;
    double ascendente = cara->ascender, descendente = cara->descender;
    // The ascender stands in for the capital height when the OS/2 table cannot supply it: that
    // field exists from version 2 on, and FreeType marks a missing table with version 0xFFFF. The
    // value is copied because `os2` points into the face.
    double mayusculas = ascendente;
    if (auto *os2 = static_cast<TT_OS2 *>(FT_Get_Sfnt_Table(cara, FT_SFNT_OS2));
        os2 && os2->version >= 2 && os2->version != 0xFFFF)
        mayusculas = os2->sCapHeight;
    FT_Done_Face(cara);
    FT_Done_FreeType(lib);

    auto entero = [&](double v) { return QPDFObjectHandle::newInteger(std::llround(v * escala)); };
    auto archivo =
        flujo(q, std::string(subconjunto.begin(), subconjunto.end()),
              QPDFObjectHandle::newDictionary(
                  {{"/Length1",
                    QPDFObjectHandle::newInteger(static_cast<long long>(subconjunto.size()))}}));
    auto descriptor = q.makeIndirectObject(QPDFObjectHandle::newDictionary({
        {"/Type", QPDFObjectHandle::newName("/FontDescriptor")},
        {"/FontName", QPDFObjectHandle::newName(nombre)},
        {"/Flags", QPDFObjectHandle::newInteger(32)},
        {"/FontBBox", QPDFObjectHandle::newArray({entero(bbox.xMin), entero(bbox.yMin),
                                                  entero(bbox.xMax), entero(bbox.yMax)})},
        {"/ItalicAngle", QPDFObjectHandle::newInteger(0)},
        {"/Ascent", entero(ascendente)},
        {"/Descent", entero(descendente)},
        {"/CapHeight", entero(mayusculas)},
        {"/StemV", QPDFObjectHandle::newInteger(80)},
        {"/FontFile2", archivo},
    }));
    // /W as pairs of a glyph number and a one-element list, such as `36 [639]`. The widths come
    // from the same advances used for measuring, so a viewer moves along the line as the layout
    // assumed.
    auto anchos = QPDFObjectHandle::newArray();
    for (uint16_t g : glifos) {
        anchos.appendItem(QPDFObjectHandle::newInteger(g));
        anchos.appendItem(QPDFObjectHandle::newArray({entero(fu.avance(g))}));
    }
    auto descendiente = q.makeIndirectObject(QPDFObjectHandle::newDictionary({
        {"/Type", QPDFObjectHandle::newName("/Font")},
        {"/Subtype", QPDFObjectHandle::newName("/CIDFontType2")},
        {"/BaseFont", QPDFObjectHandle::newName(nombre)},
        {"/CIDSystemInfo",
         QPDFObjectHandle::newDictionary({{"/Registry", QPDFObjectHandle::newString("Adobe")},
                                          {"/Ordering", QPDFObjectHandle::newString("Identity")},
                                          {"/Supplement", QPDFObjectHandle::newInteger(0)}})},
        {"/FontDescriptor", descriptor},
        {"/W", anchos},
        {"/CIDToGIDMap", QPDFObjectHandle::newName("/Identity")},
    }));
    auto a_unicode =
        flujo(q, incrustacion::cmap_tounicode(mapa), QPDFObjectHandle::newDictionary());
    return q.makeIndirectObject(QPDFObjectHandle::newDictionary({
        {"/Type", QPDFObjectHandle::newName("/Font")},
        {"/Subtype", QPDFObjectHandle::newName("/Type0")},
        {"/BaseFont", QPDFObjectHandle::newName(nombre)},
        {"/Encoding", QPDFObjectHandle::newName("/Identity-H")},
        {"/DescendantFonts", QPDFObjectHandle::newArray({descendiente})},
        {"/ToUnicode", a_unicode},
    }));
}

// Wraps at `tamano`; fits when no word broke and the lines fit the height.
struct Envuelto {
    std::vector<std::string> lineas;
    bool cabe = false;
};
Envuelto envolver_en(const std::vector<std::string> &lineas, float tw, float th, float tamano) {
    auto [r, roto] = envolver(lineas, tw, tamano);
    // The 1.2 line pitch must match the one in `bloque`, or text judged to fit would spill out:
    // three lines at size 10 need a height of 36.
    bool cabe = !roto && static_cast<double>(r.size()) * tamano * 1.2 <= th;
    return {std::move(r), cabe};
}

} // namespace

// ---- Texts -----------------------------------------------------------------------------------

std::string nombre_distintivo(const X509_NAME *nombre) {
    std::vector<std::vector<const X509_NAME_ENTRY *>> grupos;
    int previo = -1;
    for (int i = 0; i < X509_NAME_entry_count(nombre); ++i) {
        const X509_NAME_ENTRY *e = X509_NAME_get_entry(nombre, i);
        int conjunto = X509_NAME_ENTRY_set(e);
        if (grupos.empty() || conjunto != previo)
            grupos.emplace_back();
        grupos.back().push_back(e);
        previo = conjunto;
    }
    std::string r;
    for (auto g = grupos.rbegin(); g != grupos.rend(); ++g)
        for (const X509_NAME_ENTRY *e : *g) {
            const ASN1_OBJECT *o = X509_NAME_ENTRY_get_object(e);
            int nid = OBJ_obj2nid(o);
            std::string tipo;
            if (nid == NID_pkcs9_emailAddress) {
                tipo = "email";
            } else if (nid != NID_undef && OBJ_nid2sn(nid)) {
                // Short names are lowercased; a type OpenSSL does not know falls to the dotted OID
                // below.
                tipo = OBJ_nid2sn(nid);
                for (auto &c : tipo)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                if (tipo == "emailaddress")
                    tipo = "email";
            } else {
                tipo = util::punteado(o);
            }
            if (!r.empty())
                r += ", ";
            r += tipo + "=" + valor_nombre(X509_NAME_ENTRY_get_data(e));
        }
    return r;
}

// The text lines before wrapping. Custom text replaces all the generated lines, even when it is
// empty; otherwise each enabled field adds one line, in fixed order.
std::vector<std::string> lineas(const Apariencia &a, const DatosApariencia &d) {
    std::vector<std::string> r;
    if (a.texto) {
        std::string_view t = *a.texto;
        // Splits at "\n" and drops a "\r" before it. Blank lines inside are kept, but a final
        // newline adds none: "a\n\nb\n" gives "a", "" and "b".
        while (!t.empty()) {
            auto fin = t.find('\n');
            std::string_view l = t.substr(0, fin);
            if (!l.empty() && l.back() == '\r')
                l.remove_suffix(1);
            r.emplace_back(l);
            if (fin == std::string_view::npos)
                break;
            t.remove_prefix(fin + 1);
        }
        return r;
    }
    auto poner = [&](const char *etiqueta, const std::string &valor) {
        r.push_back(a.etiquetas ? formatear(etiqueta, valor) : valor);
    };
    if (a.mostrar_nombre)
        poner("Firmado digitalmente por {}", d.nombre);
    if (a.mostrar_fecha)
        poner("Fecha: {}", fecha(d.fecha, a.zona_minutos));
    // A reason or location of only white space is skipped, so no label stands alone; when present,
    // it is written untrimmed.
    if (a.mostrar_motivo && d.motivo && !recortar(*d.motivo).empty())
        poner("Motivo: {}", *d.motivo);
    if (a.mostrar_ubicacion && d.ubicacion && !recortar(*d.ubicacion).empty())
        poner("Ubicación: {}", *d.ubicacion);
    if (a.mostrar_dn && !d.dn.empty())
        poner("DN: {}", d.dn);
    if (a.mostrar_version) {
        std::string v = a.version.value_or("0.1.0");
        // Unlike the other lines, this one keeps a word in front without labels, since a bare
        // number would mean nothing.
        r.push_back(a.etiquetas ? "Versión de Plumara: " + v : "Plumara " + v);
    }
    return r;
}

// Greedy wrapping: words join the current line while it fits, and runs of spaces shrink to one.
// With room for ten equal-width characters, "uno dos tres" becomes "uno dos" and "tres". The flag
// says whether some word had to be cut between characters; the lines are complete either way.
std::pair<std::vector<std::string>, bool> envolver(const std::vector<std::string> &entrada,
                                                   float ancho_max, float tamano) {
    std::vector<std::string> r;
    bool roto = false;
    // The small tolerance keeps float rounding from rejecting a line that fits exactly.
    auto cabe = [&](const std::string &s) { return ancho(s, tamano) <= ancho_max + 0.01f; };
    for (const auto &linea : entrada) {
        std::string actual;
        size_t i = 0;
        // `<=` lets the last word, which ends at the end of the string, be handled; `i` then
        // becomes size + 1 and the loop stops.
        while (i <= linea.size()) {
            size_t fin = linea.find(' ', i);
            if (fin == std::string::npos)
                fin = linea.size();
            std::string palabra = linea.substr(i, fin - i);
            i = fin + 1;
            if (palabra.empty())
                continue;
            std::string candidata = actual.empty() ? palabra : actual + " " + palabra;
            if (cabe(candidata)) {
                actual = std::move(candidata);
                continue;
            }
            if (!actual.empty())
                r.push_back(std::move(actual));
            // A moved-from string has an unspecified value, so it is cleared before reuse.
            actual.clear();
            if (cabe(palabra)) {
                actual = std::move(palabra);
                continue;
            }
            // The word is wider than a whole line, so it is cut between code points, never inside
            // a UTF-8 sequence. A character that does not fit even alone still gets its own line,
            // which guarantees progress. The last piece stays in `actual`, so following words can
            // join it.
            roto = true;
            for (char32_t c : unicode::utf8_a_u32(palabra)) {
                std::string letra;
                unicode::anadir_utf8(letra, c);
                if (cabe(actual + letra)) {
                    actual += letra;
                } else {
                    if (!actual.empty())
                        r.push_back(std::move(actual));
                    actual = std::move(letra);
                }
            }
        }
        // Runs for an empty input line too, which keeps blank lines in the output.
        r.push_back(std::move(actual));
    }
    return {std::move(r), roto};
}

// Emits one text object, centred vertically in `caja`, with `alineacion` 0 for left, 1 for centred
// and anything else for right. It neither wraps nor clips; the lines must already suit the box.
// The operators name /F1, which the resources must define.
std::string bloque(float tamano, MapaGlifos &glifos, const std::vector<std::string> &lineas,
                   const Caja &caja, int alineacion) {
    const Fuente &fu = fuente();
    std::string r = "BT 0 g /F1 " + f(tamano, 3) + " Tf\n";
    const double s = tamano, n = static_cast<double>(lineas.size());
    for (size_t i = 0; i < lineas.size(); ++i) {
        double w = s * fu.ancho_em(lineas[i]);
        double x = alineacion == 0   ? caja[0]
                   : alineacion == 1 ? (caja[0] + caja[2] - w) / 2
                                     : caja[2] - w;
        // Half the block height above the middle is the top of the block; each line descends 1.2
        // sizes, and the baseline lies 0.93 sizes below its line's top. Size 10, two lines and a
        // box from 0 to 40 give baselines at 22.7 and 10.7.
        double y = (caja[1] + caja[3]) / 2.0 + 1.2 * s * n / 2 - 1.2 * s * static_cast<double>(i) -
                   0.93 * s;
        std::string hex;
        for (char32_t c : unicode::utf8_a_u32(lineas[i])) {
            uint16_t g = fu.glifo(c);
            char b[8];
            std::snprintf(b, sizeof b, "%04X", g);
            hex += b;
            // The first character seen for a glyph becomes its text for copying and searching;
            // later characters that share the glyph do not replace it.
            if (g && !glifos.count(g)) {
                std::string letra;
                unicode::anadir_utf8(letra, c);
                glifos[g] = letra;
            }
        }
        // `Tm` sets an absolute position, so no line depends on where the previous one ended.
        r += "1 0 0 1 " + f(x, 3) + " " + f(y, 3) + " Tm <" + hex + "> Tj\n";
    }
    return r + "ET\n";
}

// Scales the object to the largest size that fits in `d` without distortion and centres it. An
// image fills a unit square, so its matrix carries the full drawn size: 200 × 100 in a box of 50 ×
// 50 is drawn 50 × 25, raised 12.5. A form keeps its own coordinates, so it is scaled by k and its
// lower-left corner is subtracted.
std::string colocar(const std::string &nombre, const Caja &o, bool imagen, const Caja &d) {
    // The floor avoids dividing by zero for an object with an empty box.
    double ow = std::max(static_cast<double>(o[2] - o[0]), 0.001);
    double oh = std::max(static_cast<double>(o[3] - o[1]), 0.001);
    double dw = d[2] - d[0], dh = d[3] - d[1];
    double k = std::min(dw / ow, dh / oh);
    double x = d[0] + (dw - k * ow) / 2, y = d[1] + (dh - k * oh) / 2;
    if (imagen)
        return "q " + f(k * ow, 3) + " 0 0 " + f(k * oh, 3) + " " + f(x, 3) + " " + f(y, 3) +
               " cm /" + nombre + " Do Q\n";
    return "q " + f(k, 5) + " 0 0 " + f(k, 5) + " " + f(x - k * o[0], 3) + " " +
           f(y - k * o[1], 3) + " cm /" + nombre + " Do Q\n";
}

Grafica xobjeto_grafico(QPDF &doc, std::span<const uint8_t> bytes) {
    if (bytes.size() > 4) {
        // The PDF marker is looked for in the first 1024 bytes, not just at the start, because
        // files may carry leading bytes; without it the data is treated as an image.
        size_t limite = std::min<size_t>(bytes.size(), 1024);
        for (size_t i = 0; i + 5 <= limite; ++i)
            if (std::memcmp(bytes.data() + i, "%PDF-", 5) == 0) {
                auto [id, caja] = anotaciones::pagina_como_xobjeto(doc, bytes);
                return {caja, id, false};
            }
    }
    imagenes::ImagenNueva im;
    try {
        im = imagenes::xobjeto_imagen(bytes);
    } catch (Error &e) {
        e.contexto("la imagen de la firma no se puede leer (PNG, JPEG o PDF)");
        throw;
    }
    auto id = imagenes::anadir_imagen(doc, im);
    // The box is the size in pixels, which matters only for its proportions, because `colocar`
    // scales it.
    return {Caja{0, 0, static_cast<float>(im.ancho), static_cast<float>(im.alto)}, id, true};
}

// ---- Building --------------------------------------------------------------------------------

Construida construir(const Apariencia &a, const DatosApariencia &d, float w, float h) {
    auto q = std::make_unique<QPDF>();
    q->emptyPDF();
    return con_error_propio([&] {
        std::string contenido;
        auto fuentes = QPDFObjectHandle::newDictionary();
        auto xobjetos = QPDFObjectHandle::newDictionary();
        auto estados = QPDFObjectHandle::newDictionary();
        MapaGlifos glifos;

        // The margin is 5 % of the shorter side, kept between 1 and 6 points: a box of 200 × 60
        // gets 3.
        float m = std::clamp(std::min(w, h) * 0.05f, 1.0f, 6.0f);
        const Caja interior{m, m, w - m, h - m};
        // The rectangle is inset by half the line width, so the whole stroke stays inside the
        // /BBox instead of being clipped.
        if (a.borde)
            contenido += "q 0.4 0.4 0.4 RG 0.75 w 0.375 0.375 " + f(w - 0.75, 2) + " " +
                         f(h - 0.75, 2) + " re S Q\n";
        // Drawn before the graphic and text so that they lie over it. The enclosing q and Q keep
        // the faint opacity from reaching them.
        if (a.logotipo) {
            auto g = xobjeto_grafico(*q, *a.logotipo);
            xobjetos.replaceKey("/Logo", q->getObject(g.id));
            estados.replaceKey("/Tenue", QPDFObjectHandle::newDictionary(
                                             {{"/Type", QPDFObjectHandle::newName("/ExtGState")},
                                              {"/ca", QPDFObjectHandle::newReal(0.22, 2)},
                                              {"/CA", QPDFObjectHandle::newReal(0.22, 2)}}));
            contenido += "q /Tenue gs\n" + colocar("Logo", g.caja, g.imagen, interior) + "Q\n";
        }

        auto texto = lineas(a, d);
        const std::string nombre = recortar(d.nombre);
        const auto *imagen = std::get_if<GraficoImagen>(&a.grafico);
        // A blank name or an image without bytes counts as no graphic, which leaves the full width
        // to the text.
        bool grafico = (std::holds_alternative<GraficoNombre>(a.grafico) && !nombre.empty()) ||
                       (imagen && !imagen->bytes.empty());
        bool rtl = a.direccion == Direccion::DerechaIzquierda;
        if (a.direccion == Direccion::Automatica) {
            rtl = derecha_izquierda(nombre);
            for (auto &l : texto)
                rtl = rtl || derecha_izquierda(l);
        }

        Caja caja_texto = interior, caja_grafico = interior;
        // With both parts present, the width is split in two columns with a margin between them:
        // at 200 × 60 and margin 3, each is 95.5 wide, from 3 to 98.5 and from 101.5 to 197.
        // Right-to-left swaps them, putting the graphic on the right.
        if (grafico && !texto.empty()) {
            float mitad = (w - 3 * m) / 2;
            Caja izquierda{m, m, m + mitad, h - m}, derecha{w - m - mitad, m, w - m, h - m};
            caja_grafico = rtl ? derecha : izquierda;
            caja_texto = rtl ? izquierda : derecha;
        }

        if (grafico && imagen) {
            auto g = xobjeto_grafico(*q, imagen->bytes);
            xobjetos.replaceKey("/Grafico", q->getObject(g.id));
            contenido += colocar("Grafico", g.caja, g.imagen, caja_grafico);
        } else if (grafico) {
            float gw = caja_grafico[2] - caja_grafico[0], gh = caja_grafico[3] - caja_grafico[1];
            const Fuente &fu = fuente();
            // One-line size: at most 55 % of the height, or whatever fills the width. The 0.01
            // floor protects the division when no character has a glyph.
            float t1 = std::min(0.55f * gh, gw / std::max(fu.ancho_em(nombre), 0.01f));
            std::vector<std::string> partes{nombre};
            float tamano = t1;
            size_t mejor = std::string::npos;
            double mitad = static_cast<double>(nombre.size()) / 2;
            // Finds the space nearest the middle, counted in bytes; on a tie the earlier one
            // stays. "aa bb cc dd" has its middle at 5.5, so it splits at 5 into "aa bb" and "cc
            // dd". A space byte never occurs inside a UTF-8 sequence.
            for (size_t i = 0; i < nombre.size(); ++i)
                if (nombre[i] == ' ' && (mejor == std::string::npos ||
                                         std::fabs(static_cast<double>(i) - mitad) <
                                             std::fabs(static_cast<double>(mejor) - mitad)))
                    mejor = i;
            if (mejor != std::string::npos) {
                std::string p1 = nombre.substr(0, mejor), p2 = nombre.substr(mejor + 1);
                float t2 =
                    std::min(gh / 2.4f, gw / std::max({fu.ancho_em(p1), fu.ancho_em(p2), 0.01f}));
                // Two lines are used only for a clear gain. In a column of 95.5 × 54, a name 10 em
                // wide gets 9.55 on one line; split into 5 and 4.7 em it gets 19.1, well over the
                // 10.98 required.
                if (t2 > 1.15f * t1) {
                    partes = {p1, p2};
                    tamano = t2;
                }
            }
            contenido += bloque(tamano, glifos, partes, caja_grafico, 1);
        }

        if (!texto.empty()) {
            float tw = caja_texto[2] - caja_texto[0], th = caja_texto[3] - caja_texto[1];
            // Starts from the largest size allowed, lowered so that one line fits the height. The
            // 0.6 floor keeps it above the 0.5 at which the search below starts.
            float primero = std::max(std::min(grafico ? 14.0f : 18.0f, th / 1.2f), 0.6f);
            auto e = envolver_en(texto, tw, th, primero);
            float tamano = primero;
            if (!e.cabe) {
                // Bisection: `alto` is a size known not to fit, `bajo` the largest found to fit,
                // or 0.5 when none did. It treats fitting as monotonic in size. After 24 halvings
                // the gap is negligible; the text is wrapped again at `bajo` because the last size
                // tried may have been rejected.
                float bajo = 0.5f, alto = primero;
                for (int i = 0; i < 24; ++i) {
                    float medio = (bajo + alto) / 2;
                    if (envolver_en(texto, tw, th, medio).cabe)
                        bajo = medio;
                    else
                        alto = medio;
                }
                tamano = bajo;
                e = envolver_en(texto, tw, th, bajo);
            }
            contenido += bloque(tamano, glifos, e.lineas, caja_texto, rtl ? 2 : 0);
        }

        // Embedded once all text is drawn and `glifos` is complete. The search for "/F1" covers
        // text whose characters all lack a glyph: the map is empty, yet the content still selects
        // the font.
        if (!glifos.empty() || contenido.find("/F1") != std::string::npos)
            fuentes.replaceKey("/F1", fuente_incrustada(*q, glifos));

        auto recursos = QPDFObjectHandle::newDictionary();
        if (fuentes.getDictAsMap().size())
            recursos.replaceKey("/Font", fuentes);
        if (xobjetos.getDictAsMap().size())
            recursos.replaceKey("/XObject", xobjetos);
        if (estados.getDictAsMap().size())
            recursos.replaceKey("/ExtGState", estados);
        auto forma = flujo(
            *q, contenido,
            QPDFObjectHandle::newDictionary(
                {{"/Type", QPDFObjectHandle::newName("/XObject")},
                 {"/Subtype", QPDFObjectHandle::newName("/Form")},
                 {"/BBox", QPDFObjectHandle::newArray(
                               {QPDFObjectHandle::newInteger(0), QPDFObjectHandle::newInteger(0),
                                QPDFObjectHandle::newReal(w, 3), QPDFObjectHandle::newReal(h, 3)})},
                 {"/Resources", recursos}}));
        // Only the object number is returned, so the form is reachable just as long as the
        // document moved out beside it lives.
        return Construida{std::move(q), forma.getObjGen()};
    });
}

// Sides below 10 are raised to 10 before building, so the form and the page that shows it share
// the same size.
Bytes vista_previa(const Apariencia &a, const DatosApariencia &d, float w, float h) {
    w = std::max(w, 10.0f);
    h = std::max(h, 10.0f);
    auto c = construir(a, d, w, h);
    QPDF &q = *c.doc;
    return con_error_propio([&] {
        auto contenido = QPDFObjectHandle::newStream(&q);
        const std::string ops = "q /Ap Do Q\n";
        try {
            contenido.replaceStreamData(comprimir(ops), QPDFObjectHandle::newName("/FlateDecode"),
                                        QPDFObjectHandle::newNull());
        } catch (const Error &) {
            // When compression fails, the operators are stored plain, with no filter, instead of
            // losing the preview.
            contenido.replaceStreamData(ops, QPDFObjectHandle::newNull(),
                                        QPDFObjectHandle::newNull());
        }
        // The /MediaBox equals the form's /BBox, so the form is painted without any matrix.
        auto pagina = q.makeIndirectObject(QPDFObjectHandle::newDictionary({
            {"/Type", QPDFObjectHandle::newName("/Page")},
            {"/MediaBox", QPDFObjectHandle::newArray(
                              {QPDFObjectHandle::newInteger(0), QPDFObjectHandle::newInteger(0),
                               QPDFObjectHandle::newReal(w, 3), QPDFObjectHandle::newReal(h, 3)})},
            {"/Resources",
             QPDFObjectHandle::newDictionary(
                 {{"/XObject", QPDFObjectHandle::newDictionary({{"/Ap", q.getObject(c.forma)}})}})},
            {"/Contents", contenido},
        }));
        QPDFPageDocumentHelper(q).addPage(pagina, false);
        // From here on `w` is the writer and hides the width, so the page size has to be used
        // before this point.
        QPDFWriter w(q);
        w.setOutputMemory();
        w.setMinimumPDFVersion("1.7");
        w.write();
        auto b = w.getBufferSharedPointer();
        // The bytes are copied out, so the result does not depend on the writer or the document.
        return Bytes(b->getBuffer(), b->getBuffer() + b->getSize());
    });
}

} // namespace plumara_core::firma::apariencia

/*
 * Builds small TrueType fonts in memory, puts them through the subset, extraction and
 * table-writing functions, and reads the result back table by table. A test describes its glyphs
 * in a Sintetica, fuente turns that into font bytes, and comprobar_guardados compares the subset
 * with the same description, so the description serves as both input and expected value. Malformed
 * fonts are made by dropping, shortening or overwriting parts of a good one, and are checked by
 * exact error text. The last test repeats the idea on an installed font, with FreeType and ttx as
 * independent judges.
 */
#include "motor/subconjunto.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <filesystem>
#include <regex>

namespace prueba_subconjunto {

using namespace plumara_core;
using subconjunto::Etiqueta;
using subconjunto::Tablas;
namespace fs = std::filesystem;

namespace {

const fs::path DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The array of 5 is four characters plus the terminating zero, so a tag of another length does not
// compile; three-letter tags need their trailing space, as in "cvt ".
Etiqueta et(const char (&t)[5]) {
    return {t[0], t[1], t[2], t[3]};
}

// Big-endian, as font files store numbers. It overwrites in place and never grows the buffer, so
// b[i + 1] must already exist.
void poner16(std::vector<uint8_t> &b, size_t i, uint16_t v) {
    b[i] = static_cast<uint8_t>(v >> 8);
    b[i + 1] = static_cast<uint8_t>(v);
}
uint16_t u16(std::span<const uint8_t> b, size_t i) {
    return static_cast<uint16_t>(b[i] << 8 | b[i + 1]);
}
uint32_t u32(std::span<const uint8_t> b, size_t i) {
    // The high half is widened to uint32_t before the shift, so values from 0x8000 up do not
    // overflow a signed int.
    return uint32_t{u16(b, i)} << 16 | u16(b, i + 2);
}

// Sums the file as big-endian 32-bit words, wrapping modulo 2^32. In a finished font, head's
// checkSumAdjustment makes this total 0xB1B0AFBA, which is what the tests compare with. One to
// three trailing bytes would be ignored, so the file must be padded to 4.
uint32_t suma_archivo(std::span<const uint8_t> b) {
    uint32_t s = 0;
    for (size_t i = 0; i + 4 <= b.size(); i += 4)
        s += u32(b, i);
    return s;
}

// A simple glyph: one contour and a few bytes that stand for its outline.
std::vector<uint8_t> simple(uint8_t marca) {
    // The 10-byte glyph header plus 4 more bytes, all set to the mark so that glyphs can be told
    // apart; the first two bytes then become a contour count of 1.
    std::vector<uint8_t> g(14, marca);
    poner16(g, 0, 1);
    return g;
}

// A composite glyph with the given (flags, part) records; argument bytes by the flags.
std::vector<uint8_t> compuesto(const std::vector<std::pair<uint16_t, uint16_t>> &partes) {
    std::vector<uint8_t> g(10, 0);
    // A contour count of −1 is what marks a glyph as composite.
    poner16(g, 0, 0xFFFF);
    for (const auto &[flags, parte] : partes) {
        size_t p = g.size();
        // Flag 0x01 makes the two arguments words instead of bytes; 0x08, 0x40 and 0x80 add one
        // scale, two scales or a 2×2 matrix. Flags 0x29 give 4 + 2 = 6 bytes, so that record takes
        // 10 with its flags and part number. The caller must set 0x20 on all records but the last,
        // since it announces another one.
        size_t argumentos = ((flags & 0x01) ? 4 : 2) + ((flags & 0x08)   ? 2
                                                        : (flags & 0x40) ? 4
                                                        : (flags & 0x80) ? 8
                                                                         : 0);
        g.resize(p + 4 + argumentos, 0x11);
        poner16(g, p, flags);
        poner16(g, p + 2, parte);
    }
    return g;
}

struct Sintetica {
    std::vector<std::vector<uint8_t>> glifos;
    // Chooses 32-bit loca offsets; otherwise they are 16-bit and hold half the real offset.
    bool loca_larga = false;
    uint16_t metricas_largas = 0; // numberOfHMetrics; 0 = one per glyph
};

// A TrueType font made of the given glyphs, with metrics 100 + i / side bearing i for glyph i,
// and tables the subset must drop.
std::vector<uint8_t> fuente(const Sintetica &s) {
    Tablas t;
    uint16_t n = static_cast<uint16_t>(s.glifos.size());
    std::vector<uint8_t> glyf, loca;
    auto anadir_loca = [&](size_t v) {
        size_t p = loca.size();
        if (s.loca_larga) {
            loca.resize(p + 4);
            poner16(loca, p, static_cast<uint16_t>(v >> 16));
            poner16(loca, p + 2, static_cast<uint16_t>(v));
        } else {
            loca.resize(p + 2);
            // Halving loses nothing because glyphs are padded to an even length: offset 14 is
            // stored as 7.
            poner16(loca, p, static_cast<uint16_t>(v / 2));
        }
    };
    for (const auto &g : s.glifos) {
        anadir_loca(glyf.size());
        glyf.insert(glyf.end(), g.begin(), g.end());
        glyf.resize((glyf.size() + 1) / 2 * 2, 0);
    }
    // loca has one entry more than there are glyphs, so that the last glyph also has an end.
    anadir_loca(glyf.size());
    // Zero-filled tables of the standard sizes, with just the fields these tests need: the loca
    // format at 50 in head, the glyph count at 4 in maxp and the number of long metrics at 34 in
    // hhea.
    std::vector<uint8_t> head(54, 0), maxp(6, 0), hhea(36, 0), hmtx;
    poner16(head, 0, 1);
    poner16(head, 50, s.loca_larga ? 1 : 0);
    poner16(maxp, 4, n);
    uint16_t m = s.metricas_largas ? s.metricas_largas : n;
    poner16(hhea, 34, m);
    // The first m glyphs get an advance and a bearing, the rest a bearing alone and share the last
    // advance. With n = 5 and m = 3 the table is 3 · 4 + 2 · 2 = 16 bytes.
    for (uint16_t i = 0; i < n; ++i) {
        size_t p = hmtx.size();
        hmtx.resize(p + (i < m ? 4 : 2));
        if (i < m) {
            poner16(hmtx, p, static_cast<uint16_t>(100 + i));
            poner16(hmtx, p + 2, i);
        } else {
            poner16(hmtx, p, i);
        }
    }
    t[et("head")] = head;
    t[et("maxp")] = maxp;
    t[et("hhea")] = hhea;
    t[et("hmtx")] = hmtx;
    t[et("loca")] = loca;
    t[et("glyf")] = glyf;
    // cvt and fpgm must survive the subset, as hinting programs depend on them; cmap, name and
    // OS/2 are there to be dropped.
    t[et("cvt ")] = {0, 1, 0, 2};
    t[et("fpgm")] = {0xB0, 0x00};
    t[et("cmap")] = {0, 0, 0, 0};
    t[et("name")] = {0, 0, 0, 0, 0, 6};
    t[et("OS/2")] = std::vector<uint8_t>(96, 0);
    return subconjunto::escribir(0x00010000, t);
}

// The glyph ranges of a subset, which must be in the long format.
std::vector<std::vector<uint8_t>> glifos_de(std::span<const uint8_t> f) {
    auto cara = subconjunto::tablas(f, 0);
    const auto &head = cara.tablas.at(et("head"));
    EXPECT_EQ(u16(head, 50), 1);
    uint16_t n = u16(cara.tablas.at(et("maxp")), 4);
    auto offsets = subconjunto::leer_loca(cara.tablas.at(et("loca")), true, n);
    const auto &glyf = cara.tablas.at(et("glyf"));
    std::vector<std::vector<uint8_t>> r;
    // Glyph g occupies the bytes from offsets[g] up to offsets[g + 1]; equal offsets mean an empty
    // glyph.
    for (uint16_t g = 0; g < n; ++g)
        r.emplace_back(glyf.begin() + offsets[g], glyf.begin() + offsets[g + 1]);
    return r;
}

// Tags come out in the iteration order of the parsed tables, and the caller compares them with a
// sorted list.
std::vector<std::string> etiquetas(std::span<const uint8_t> f) {
    std::vector<std::string> r;
    for (const auto &[e, _] : subconjunto::tablas(f, 0).tablas)
        r.emplace_back(e.begin(), e.end());
    return r;
}

// Every glyph keeps its bytes (up to the padding to 4) or becomes empty.
void comprobar_guardados(const Sintetica &s, std::span<const uint8_t> sub,
                         const std::set<uint16_t> &guardados) {
    auto nuevos = glifos_de(sub);
    // A failed ASSERT leaves this helper but not the test that called it; it also keeps the loop
    // from indexing past s.glifos.
    ASSERT_EQ(nuevos.size(), s.glifos.size());
    for (uint16_t g = 0; g < nuevos.size(); ++g) {
        SCOPED_TRACE(g);
        if (!guardados.count(g)) {
            EXPECT_TRUE(nuevos[g].empty());
            continue;
        }
        // Repeats the padding the bytes went through: to even in fuente, then to 4 in the subset.
        // A 14-byte simple glyph is expected as 16 bytes, the last two zero.
        auto esperado = s.glifos[g];
        esperado.resize((esperado.size() + 1) / 2 * 2, 0);
        esperado.resize((esperado.size() + 3) / 4 * 4, 0);
        EXPECT_EQ(nuevos[g], esperado);
    }
}

// Owns a FreeType library and one face over a memory buffer. FreeType does not copy that buffer,
// so the bytes must outlive the object. When the font cannot be opened cara stays null, and tests
// must check it before calling glifo.
struct CaraFt {
    FT_Library lib = nullptr;
    FT_Face cara = nullptr;
    explicit CaraFt(std::span<const uint8_t> datos, long indice = 0) {
        FT_Init_FreeType(&lib);
        if (FT_New_Memory_Face(lib, datos.data(), static_cast<FT_Long>(datos.size()), indice,
                               &cara))
            cara = nullptr;
    }
    ~CaraFt() {
        // The face goes before the library it belongs to.
        if (cara)
            FT_Done_Face(cara);
        FT_Done_FreeType(lib);
    }
    // (points, contours, advance) of a glyph in font units.
    std::tuple<int, int, long> glifo(FT_UInt g) const {
        EXPECT_EQ(FT_Load_Glyph(cara, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
        FT_Fixed avance = 0;
        // With FT_LOAD_NO_SCALE the advance comes in font units, not as a 16.16 value.
        FT_Get_Advance(cara, g, FT_LOAD_NO_SCALE, &avance);
        return {cara->glyph->outline.n_points, cara->glyph->outline.n_contours, avance};
    }
};

// Dumps the font as XML to standard output ("-o -"). A missing ttx gives state −1 and so fails the
// test here.
std::string ttx(const fs::path &archivo, const std::vector<std::string> &opciones) {
    std::vector<std::string> args = {"ttx", "-q", "-o", "-"};
    args.insert(args.end(), opciones.begin(), opciones.end());
    args.push_back(archivo.string());
    auto s = prueba::ejecutar(args);
    EXPECT_EQ(s.estado, 0) << s.errores;
    return s.salida;
}

// The value attribute of the first matching element, or "" when there is none. The name goes into
// the regular expression unescaped.
std::string valor_ttx(const std::string &xml, const std::string &elemento) {
    std::smatch m;
    if (std::regex_search(xml, m, std::regex("<" + elemento + " value=\"([^\"]*)\"")))
        return m[1];
    return "";
}

} // namespace

TEST(Subconjunto, CierreDeCompuestosYTablasGuardadas) {
    // Glyph 5 is built from 7 and 9, and 9 from 12; glyph 3 points past the font.
    Sintetica s;
    // Filling each glyph with its own index makes a swapped or shifted glyph show up in the
    // comparison.
    for (uint8_t i = 0; i < 14; ++i)
        s.glifos.push_back(simple(i));
    // 0x0020 on the first record announces the second, whose lack of it ends the list.
    s.glifos[5] = compuesto({{0x0001 | 0x0020 | 0x0008, 7}, {0x0040, 9}});
    s.glifos[9] = compuesto({{0x0080, 12}});
    s.glifos[3] = compuesto({{0x0000, 400}});
    auto original = fuente(s);

    struct Caso {
        std::set<uint16_t> pedidos, guardados;
    };
    // Asking for 5 brings 7 and 9, and through 9 also 12. Glyph 0 is kept even for an empty
    // request. The font has glyphs 0 to 13, so 14 and 900 are ignored, as is part 400 of glyph 3.
    for (const auto &c : std::vector<Caso>{{{5}, {0, 5, 7, 9, 12}},
                                           {{}, {0}},
                                           {{3, 13, 14, 900}, {0, 3, 13}},
                                           {{9, 1}, {0, 1, 9, 12}}}) {
        SCOPED_TRACE(testing::Message() << c.guardados.size() << " guardados");
        auto sub = subconjunto::subconjunto_truetype(original, 0, c.pedidos);
        comprobar_guardados(s, sub, c.guardados);
        EXPECT_EQ(etiquetas(sub), (std::vector<std::string>{"cvt ", "fpgm", "glyf", "head", "hhea",
                                                            "hmtx", "loca", "maxp"}));
        // The glyph count does not shrink: dropped glyphs leave empty slots, so the numbers of the
        // others stay valid.
        EXPECT_EQ(u16(subconjunto::tablas(sub, 0).tablas.at(et("maxp")), 4), 14);
        EXPECT_EQ(suma_archivo(sub), 0xB1B0AFBAu);
    }
}

TEST(Subconjunto, LocaCortaPasaALargaYMetricasVacias) {
    Sintetica s;
    for (uint8_t i = 0; i < 5; ++i)
        s.glifos.push_back(simple(i));
    s.metricas_largas = 3;
    auto sub = subconjunto::subconjunto_truetype(fuente(s), 0, {4});
    auto cara = subconjunto::tablas(sub, 0);
    // Five glyphs need six offsets, now of 4 bytes each although the source used the short format.
    EXPECT_EQ(cara.tablas.at(et("loca")).size(), 4u * 6);
    comprobar_guardados(s, sub, {0, 4});
    // Glyph 1 loses advance and bearing; glyph 2 (numberOfHMetrics − 1) keeps its advance,
    // which serves glyphs 3 and 4; glyph 3 loses its bearing, glyph 4 keeps it.
    const auto &hmtx = cara.tablas.at(et("hmtx"));
    // Three (advance, bearing) pairs followed by the bearings of glyphs 3 and 4. Glyph 2 also
    // keeps its bearing, 2, though its outline is dropped.
    EXPECT_EQ(std::vector<uint16_t>({u16(hmtx, 0), u16(hmtx, 2), u16(hmtx, 4), u16(hmtx, 6),
                                     u16(hmtx, 8), u16(hmtx, 10), u16(hmtx, 12), u16(hmtx, 14)}),
              (std::vector<uint16_t>{100, 0, 0, 0, 102, 2, 0, 4}));
}

TEST(Subconjunto, EscribirCabeceraYSumas) {
    Tablas t;
    for (const char *e : {"aaaa", "bbbb", "cccc", "dddd", "eeee"})
        t[{e[0], e[1], e[2], e[3]}] = {1, 2, 3};
    auto f = subconjunto::escribir(0x74727565, t);
    EXPECT_EQ(u32(f, 0), 0x74727565u);
    EXPECT_EQ(u16(f, 4), 5);
    // Search fields for 5 tables: the largest power of two not above 5 is 4, so the range is 4 ·
    // 16 = 64, the exponent 2 and the remainder 5 · 16 − 64 = 16.
    EXPECT_EQ(u16(f, 6), 64);
    EXPECT_EQ(u16(f, 8), 2);
    EXPECT_EQ(u16(f, 10), 16);
    // Records in tag order; each table padded to 4 bytes, its checksum over the padded word.
    for (uint32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(u32(f, 12 + 16 * i + 4), 0x01020300u);
        // Data starts after the 12-byte header and five 16-byte records, at 92, and advances 4
        // bytes per table; the recorded length below stays at the unpadded 3.
        EXPECT_EQ(u32(f, 12 + 16 * i + 8), 12 + 16 * 5 + 4 * i);
        EXPECT_EQ(u32(f, 12 + 16 * i + 12), 3u);
    }
    EXPECT_EQ(f.size(), 12u + 16 * 5 + 4 * 5);
    auto leida = subconjunto::tablas(f, 0);
    EXPECT_EQ(leida.tablas, t);
}

TEST(Subconjunto, Errores) {
    Sintetica s{{simple(0), simple(1)}};
    auto base = subconjunto::tablas(fuente(s), 0).tablas;
    // sin and con rebuild the font from a modified copy of its tables, so the directory stays
    // consistent and the missing or replaced table is the sole defect.
    auto sin = [&](std::initializer_list<const char *> quitar) {
        auto t = base;
        for (const char *e : quitar)
            t.erase({e[0], e[1], e[2], e[3]});
        return subconjunto::escribir(0x00010000, t);
    };
    auto con = [&](const char *e, std::vector<uint8_t> datos) {
        auto t = base;
        t[{e[0], e[1], e[2], e[3]}] = std::move(datos);
        return subconjunto::escribir(0x00010000, t);
    };
    auto entera = fuente(s);
    // Two records announced, room for one and its 4-byte table.
    std::vector<uint8_t> corta_dir = {0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 'a', 'a', 'a', 'a', 0, 0,
                                      0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0,   0,   0,   0,   0, 0};
    auto fuera = entera;
    // A directory record is tag, checksum, offset and length, 4 bytes each; this overwrites the
    // high half of the offset.
    poner16(fuera, 12 + 8, 0x7FFF); // first table's offset far beyond the file
    auto dir_enorme = std::vector<uint8_t>{0, 1, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    auto ttc4 = prueba::coleccion({entera, entera, entera, entera});
    auto ttc_corta = std::vector<uint8_t>{'t', 't', 'c', 'f', 0, 1};
    auto ttc_desplazada = ttc4;
    // Face offsets in a collection start at byte 12, after the tag, version and face count.
    poner16(ttc_desplazada, 12, 0x7FFF);
    auto compuesto_roto = s;
    compuesto_roto.glifos[1] = compuesto({{0x0020, 0}});
    // Cut right after the flags, before the part number. It is the last glyph, so no later glyph
    // data follows it.
    compuesto_roto.glifos[1].resize(12);

    // Name, font bytes, face index and exact message. Taking out both loca and glyf must report
    // loca, which fixes which of the two is noticed first.
    const std::vector<std::tuple<std::string, std::vector<uint8_t>, uint32_t, std::string>> casos =
        {
            {"sin head", sin({"head"}), 0, "falta la tabla head"},
            {"sin maxp", sin({"maxp"}), 0, "falta la tabla maxp"},
            {"CFF", sin({"loca", "glyf"}), 0,
             "la fuente no es TrueType (sin loca): no se puede subconjuntar"},
            {"sin glyf", sin({"glyf"}), 0, "la fuente no es TrueType (sin glyf)"},
            {"maxp corta", con("maxp", {0, 1, 0, 0, 0}), 0, "fuente truncada"},
            {"head corta", con("head", std::vector<uint8_t>(51, 0)), 0, "fuente truncada"},
            {"loca corta", con("loca", {0, 0}), 0, "fuente truncada"},
            {"hhea corta", con("hhea", {0, 0}), 0, "fuente truncada"},
            {"compuesto truncado", fuente(compuesto_roto), 0, "fuente truncada"},
            {"vacía", {}, 0, "fuente truncada"},
            {"registro truncado", corta_dir, 0, "fuente truncada"},
            {"directorio truncado", dir_enorme, 0, "directorio truncado"},
            {"tabla fuera", fuera, 0, "tabla fuera del archivo"},
            {"colección sin esa cara", ttc4, 4, "la colección tiene 4 caras; no existe la 4"},
            {"colección corta", ttc_corta, 0, "fuente truncada"},
            {"cara fuera de la colección", ttc_desplazada, 0, "fuente truncada"},
        };
    for (const auto &[nombre, datos, indice, mensaje] : casos) {
        SCOPED_TRACE(nombre);
        // Glyph 1 is requested so that the broken composite gets read; 2 lies past this two-glyph
        // font and must not cause an error itself.
        EXPECT_EQ(prueba::error_de([&] {
                      subconjunto::subconjunto_truetype(datos, indice, {1, 2});
                  }),
                  mensaje);
    }
    // One glyph in long format needs two offsets, 8 bytes; 7 is one short.
    EXPECT_EQ(prueba::error_de([&] { subconjunto::leer_loca(std::vector<uint8_t>(7), true, 1); }),
              "fuente truncada");
}

TEST(Subconjunto, ExtraerCaraDeUnaColeccion) {
    // Different glyph counts and marks, so taking the wrong face cannot pass.
    Sintetica a{{simple(1), simple(2)}}, b{{simple(3), simple(4), simple(5)}};
    auto fa = fuente(a), fb = fuente(b);
    auto ttc = prueba::coleccion({fa, fb});
    auto cara = subconjunto::extraer_cara(ttc, 1);
    EXPECT_EQ(cara, subconjunto::escribir(0x00010000, subconjunto::tablas(fb, 0).tablas));
    EXPECT_EQ(suma_archivo(cara), 0xB1B0AFBAu);
    // Data that is not a collection comes back unchanged and the index is ignored, even when it is
    // too short to hold a tag.
    EXPECT_EQ(subconjunto::extraer_cara(fa, 7), fa);
    EXPECT_EQ(subconjunto::extraer_cara(std::vector<uint8_t>{'t', 't'}, 0),
              (std::vector<uint8_t>{'t', 't'}));
    EXPECT_EQ(prueba::error_de([&] { subconjunto::extraer_cara(ttc, 2); }),
              "la colección tiene 2 caras; no existe la 2");
}

// A real font: ttx reads the subset, FreeType draws the kept glyphs as before (composite accented
// letters included) and the dropped ones as nothing.
TEST(Subconjunto, DejaVuSansConOraculos) {
    if (!fs::exists(DEJAVU))
        GTEST_SKIP() << "falta " << DEJAVU;
    auto original = prueba::leer(DEJAVU);
    CaraFt o(original);
    ASSERT_TRUE(o.cara);
    FT_UInt e_aguda = FT_Get_Char_Index(o.cara, U'é');
    FT_UInt n_tilde = FT_Get_Char_Index(o.cara, U'ñ');
    // NO_RECURSE makes FreeType report the composite's direct parts instead of merging their
    // outlines, giving a list of parts obtained without the code under test.
    ASSERT_EQ(FT_Load_Glyph(o.cara, e_aguda, FT_LOAD_NO_SCALE | FT_LOAD_NO_RECURSE), 0);
    ASSERT_EQ(o.cara->glyph->format, FT_GLYPH_FORMAT_COMPOSITE);
    std::set<uint16_t> partes;
    for (FT_UInt i = 0; i < o.cara->glyph->num_subglyphs; ++i) {
        FT_Int indice, a1, a2;
        FT_UInt flags;
        FT_Matrix m;
        FT_Get_SubGlyph_Info(o.cara->glyph, i, &indice, &flags, &a1, &a2, &m);
        partes.insert(static_cast<uint16_t>(indice));
    }
    ASSERT_FALSE(partes.empty());

    std::set<uint16_t> pedidos = {36, 100, static_cast<uint16_t>(e_aguda)};
    auto sub = subconjunto::subconjunto_truetype(original, 0, pedidos);
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "sub.ttf", sub);

    auto xml = ttx(t / "sub.ttf", {"-t", "head", "-t", "maxp"});
    EXPECT_EQ(valor_ttx(xml, "numGlyphs"), std::to_string(o.cara->num_glyphs));
    EXPECT_EQ(valor_ttx(xml, "indexToLocFormat"), "1");
    EXPECT_EQ(valor_ttx(xml, "checkSumAdjustment"), [&] {
        char b[16];
        // Reads the adjustment straight from the bytes: head is the fourth record (after cvt, fpgm
        // and glyf), its offset is 8 bytes into the record, and the field is 8 bytes into the
        // table.
        std::snprintf(b, sizeof b, "0x%x", u32(sub, u32(sub, 12 + 16 * 3 + 8) + 8));
        return std::string(b);
    }());
    auto lista = prueba::ejecutar({"ttx", "-l", (t / "sub.ttf").string()});
    for (const char *tabla :
         {"glyf", "head", "hhea", "hmtx", "loca", "maxp", "cvt ", "fpgm", "prep"})
        EXPECT_NE(lista.salida.find(std::string(" ") + tabla), std::string::npos) << tabla;
    // The space after the name keeps a longer tag from matching.
    for (const char *tabla : {"cmap", "name", "OS/2", "post", "GPOS", "GSUB", "kern"})
        EXPECT_EQ(lista.salida.find(std::string(" ") + tabla + " "), std::string::npos) << tabla;
    EXPECT_EQ(suma_archivo(sub), 0xB1B0AFBAu);
    EXPECT_LT(sub.size(), original.size() / 4);

    CaraFt s(sub);
    ASSERT_TRUE(s.cara);
    EXPECT_EQ(s.cara->num_glyphs, o.cara->num_glyphs);
    std::set<uint16_t> guardados = pedidos;
    // What must be drawn as before: the requested glyphs, the parts of é and glyph 0.
    guardados.insert(partes.begin(), partes.end());
    guardados.insert(0);
    for (uint16_t g : guardados) {
        SCOPED_TRACE(g);
        EXPECT_EQ(s.glifo(g), o.glifo(g));
    }
    auto [puntos, contornos, avance] = s.glifo(static_cast<uint16_t>(n_tilde));
    EXPECT_EQ(puntos, 0);
    EXPECT_EQ(contornos, 0);
    EXPECT_EQ(avance, 0);
    // ñ has an outline in the source font, so the zeros above come from the subset having dropped
    // it.
    EXPECT_GT(std::get<0>(o.glifo(static_cast<uint16_t>(n_tilde))), 0);
}

} // namespace prueba_subconjunto

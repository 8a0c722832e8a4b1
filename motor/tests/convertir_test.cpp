/*
 * Builds small PDFs by hand as content-stream text and checks what the export library makes of
 * them, beside direct checks of its helpers for zip packages, XML and RTF escaping, cell values,
 * list markers and font names. The usual path is: drawing operators, a PDF in memory, one of the
 * `convertir::a_*` calls, then text searches over the result. Zip-based results pass through a
 * temporary folder, where unzip and xmllint must accept them before their XML is searched. Several
 * tests share one three-page report, built on first use and not changed afterwards. Some checks
 * also hand the results to LibreOffice, and step aside when it is not installed.
 */
#include "contenido_prueba.h"
#include "motor/codec.h"
#include "motor/convertir/convertir.h"
#include "motor/convertir/docx.h"
#include "motor/convertir/html.h"
#include "motor/convertir/rtf.h"
#include "motor/convertir/xlsx.h"
#include "motor/convertir/zip.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <sys/resource.h>

namespace prueba_convertir {

using namespace plumara_core;
using prueba::Bytes;
namespace fs = std::filesystem;

namespace {

// The position is absolute, since BT resets the text matrix, so fragments can be joined in any
// order without moving each other. `texto` goes into a PDF literal string as it stands: a lone
// parenthesis or a backslash in it would break the stream. Bytes above 127 are given in the font's
// own encoding, as in "P\341gina".
std::string linea(const char *fuente, double tam, double x, double y, const std::string &texto) {
    return "BT /" + std::string(fuente) + " " + std::to_string(tam) + " Tf " + std::to_string(x) +
           " " + std::to_string(y) + " Td (" + texto + ") Tj ET\n";
}

// A ruled grid: `xs` column lines, `ys` row lines (top first).
std::string rejilla(const std::vector<double> &xs, const std::vector<double> &ys) {
    // The line width stays set after the grid, for whatever is stroked later in the same stream.
    std::string s = "0.5 w\n";
    // Each column line runs from the last row to the first, so `ys` must not be empty and must
    // hold the table's top and bottom at its ends. With {620, 590, 560} the vertical lines go from
    // 560 up to 620.
    for (double x : xs)
        s += std::to_string(x) + " " + std::to_string(ys.back()) + " m " + std::to_string(x) + " " +
             std::to_string(ys.front()) + " l S\n";
    // The row lines span from the first column to the last, so the outer border closes and three
    // `xs` by three `ys` give two columns by two rows.
    for (double y : ys)
        s += std::to_string(xs.front()) + " " + std::to_string(y) + " m " +
             std::to_string(xs.back()) + " " + std::to_string(y) + " l S\n";
    return s;
}

// Three A4 pages: a heading, body text, a list numbered 1, 2, 5, a ruled table with decimal
// commas and a shaded cell, a JPEG and a PNG picture on page 1, two columns on page 2, and a
// "Página N de 3" footer; the third page is landscape.
Bytes informe() {
    // The grey rectangle is filled before the grid and the words, because later drawing covers
    // earlier. It fills the cell from x 200 to 350 and y 560 to 590, the one that holds
    // "1.234,50". "0 g" then goes back to black; without it the text that follows would be grey
    // too. The list jumps from 2 to 5 on purpose: the DOCX test relies on that gap.
    std::string p1 =
        linea("F3", 24, 72, 770, "Informe anual") +
        linea("F1", 11, 72, 740, "El ejercicio cerro con resultados solidos en todas") +
        linea("F1", 11, 72, 726, "las regiones y un crecimiento sostenido de ventas.") +
        linea("F1", 11, 72, 700, "1. Primero") + linea("F1", 11, 72, 686, "2. Segundo") +
        linea("F1", 11, 72, 672, "5. Quinto") + "0.8 0.8 0.8 rg 200 560 150 30 re f 0 g\n" +
        rejilla({72, 200, 350}, {620, 590, 560}) + linea("F1", 11, 80, 600, "Concepto") +
        linea("F1", 11, 210, 600, "Importe") + linea("F1", 11, 80, 570, "Ventas") +
        linea("F1", 11, 210, 570, "1.234,50") +
        "q 100 0 0 50 72 400 cm /ImJ Do Q\nq 60 0 0 60 300 400 cm /ImP Do Q\n" +
        linea("F1", 9, 270, 40, "P\341gina 1 de 3");
    std::string col;
    // Thirty lines at 14 points apart run from y 760 down to 354, long enough to read as two
    // columns and clear of the footer at y 40.
    for (int i = 0; i < 30; ++i) {
        double y = 760 - i * 14;
        col += linea("F1", 11, 72, y, "palabras de la primera columna " + std::to_string(i));
        // The two columns alternate in the stream, line by line. Reading order therefore has to
        // come from the positions: an export that followed the drawing order would mix the
        // columns.
        col += linea("F1", 11, 320, y, "texto de la segunda columna " + std::to_string(i));
    }
    std::string p2 = col + linea("F1", 9, 270, 40, "P\341gina 2 de 3");
    // The footer sits at x 390 here and at 270 on the other pages, nearer the middle of the wider
    // page.
    std::string p3 = linea("F1", 11, 72, 500, "Pagina apaisada con su texto") +
                     linea("F1", 9, 390, 40, "P\341gina 3 de 3");
    Bytes pdf = prueba::pdf_con_contenido({{{p1}}, {{p2}}, {{p3}}}, 595, 842);
    return prueba::con_objetos(pdf, [](QPDF &q) {
        auto paginas = QPDFPageDocumentHelper(q).getAllPages();
        // The builder gives all three pages the same portrait size, so the last one is turned to
        // landscape afterwards by swapping the sides of its MediaBox.
        paginas[2].getObjectHandle().replaceKey("/MediaBox",
                                                QPDFObjectHandle::parse("[0 0 842 595]"));
        codec::Imagen im;
        im.ancho = im.alto = 16;
        im.canales = codec::Canales::Rgb;
        // The index runs from 0 to 255, so red climbs and green falls by one at each pixel without
        // wrapping, and the picture holds a gradient rather than one flat colour.
        for (int i = 0; i < 16 * 16; ++i)
            im.pixeles.insert(im.pixeles.end(), {uint8_t(i), uint8_t(255 - i), 90});
        auto jpeg = codec::codificar_jpeg(im, 90);
        auto j = QPDFObjectHandle::newStream(&q, std::string(jpeg.begin(), jpeg.end()));
        // The stream already holds JPEG bytes, so /DCTDecode only declares them; nothing is
        // compressed here. The size in the dictionary must agree with the 16 by 16 of `im`.
        j.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /Width 16 /Height "
                                              "16 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                                              "/Filter /DCTDecode >>"));
        // The same pixels once more, with no /Filter: the stream is the raw samples, 16 × 16 × 3 =
        // 768 bytes. The two pictures thus reach the exporter by different ways, and the DOCX test
        // expects one .jpeg and one .png.
        auto p = QPDFObjectHandle::newStream(&q, std::string(im.pixeles.begin(), im.pixeles.end()));
        p.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /Width 16 /Height "
                                              "16 /ColorSpace /DeviceRGB /BitsPerComponent 8 >>"));
        auto recursos = paginas[0].getObjectHandle().getKey("/Resources");
        // The resource dictionaries are copied before they change, and the copies are hung on page
        // 1. Were the original shared between pages, editing it in place would give the pictures
        // to the others too.
        auto xo = recursos.getKey("/XObject").shallowCopy();
        xo.replaceKey("/ImJ", j);
        xo.replaceKey("/ImP", p);
        auto nuevos = recursos.shallowCopy();
        nuevos.replaceKey("/XObject", xo);
        paginas[0].getObjectHandle().replaceKey("/Resources", nuevos);
    });
}

// The static is built at the first call and lives until the program ends, so a test may hold the
// reference freely. It is const because the tests share it: one that needs a changed PDF must make
// its own.
const Bytes &fijo() {
    static const Bytes b = informe();
    return b;
}

// The package unpacked into `carpeta`, checked with unzip -t and xmllint; the parts by name.
std::map<std::string, std::string> abrir_paquete(const Bytes &zip,
                                                 const prueba::CarpetaTemporal &t) {
    // `t` must be a folder that has not received another package. Everything goes to fixed names,
    // p.zip and x, and unpacking a second one over the first would leave the first one's parts
    // mixed into the result.
    prueba::escribir(t / "p.zip", zip);
    auto r = prueba::ejecutar({"unzip", "-t", (t / "p.zip").string()});
    EXPECT_EQ(r.estado, 0) << r.salida << r.errores;
    // The -o option overwrites without asking; a question from unzip would leave the test waiting
    // for an answer.
    r = prueba::ejecutar({"unzip", "-o", "-q", (t / "p.zip").string(), "-d", (t / "x").string()});
    EXPECT_EQ(r.estado, 0) << r.errores;
    std::map<std::string, std::string> partes;
    // Failures above are recorded with EXPECT, since ASSERT cannot be used in a function that
    // returns a value. If unzip made no folder, this iterator throws and the test ends here.
    for (auto &e : fs::recursive_directory_iterator(t / "x")) {
        if (!e.is_regular_file())
            continue;
        // The keys are paths relative to the package root, such as "word/document.xml", which is
        // how the tests ask for them.
        std::string nombre = fs::relative(e.path(), t / "x").string();
        auto datos = prueba::leer(e.path());
        // Pictures are kept as strings too; the range constructor keeps their zero bytes, so they
        // can be decoded later from the map.
        partes[nombre] = std::string(datos.begin(), datos.end());
        auto ext = e.path().extension();
        if (ext == ".xml" || ext == ".rels") {
            auto x = prueba::ejecutar({"xmllint", "--noout", e.path().string()});
            EXPECT_EQ(x.estado, 0) << nombre << ": " << x.errores;
        }
    }
    // Callers read the map with [], which creates an empty string for a name it lacks. A search
    // that expects to find nothing would then pass on an absent part, so tests ask `count` first
    // where that matters.
    return partes;
}

// The text of the XML elements `etiqueta` (w:t, a:t, t), in order, joined.
std::string textos(const std::string &xml, const std::string &etiqueta) {
    // Attributes are accepted only after a space, so "w:t" does not also match w:tbl or w:tab. The
    // content may hold no nested element, and entities are left encoded. `etiqueta` goes into the
    // pattern unescaped, so it must hold no regex signs.
    std::regex re("<" + etiqueta + "(?: [^>]*)?>([^<]*)</" + etiqueta + ">");
    std::string r;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), re); it != std::sregex_iterator();
         ++it)
        r += (*it)[1].str();
    // Nothing is put between the pieces. Two runs "Jean-" and "Pierre" read as "Jean-Pierre", and
    // the end of one paragraph touches the start of the next, so expected phrases cannot count on
    // a separator there.
    return r;
}

// The search restarts one character after each hit, so overlapping hits count: "aa" stands twice
// in "aaa".
size_t cuenta(const std::string &s, const std::string &t) {
    size_t n = 0;
    for (size_t i = s.find(t); i != std::string::npos; i = s.find(t, i + 1))
        ++n;
    return n;
}

// An absent page list means the whole document, unlike an empty list, which means no page. The
// second value lets the pictures through, and turning it off leaves the package without media. The
// third stays true throughout these tests.
convertir::Opciones todo() {
    return {std::nullopt, true, true};
}

} // namespace

// Reads the bytes at the offsets the ZIP format fixes, and then lets unzip judge the same archive,
// so a mistake shared by the writer and this arithmetic still shows.
TEST(Zip, DisposicionDeCabecerasYDirectorio) {
    {
        // An archive without entries is just the end-of-directory record: 22 bytes that start with
        // "PK" and the values 5 and 6. `terminar` is called on a temporary here and on a moved
        // object below, so the archive is not used after it.
        auto vacio = zip::Zip().terminar();
        ASSERT_EQ(vacio.size(), 22u);
        EXPECT_EQ(vacio[0], 0x50);
        EXPECT_EQ(vacio[3], 0x06);
    }
    zip::Zip z;
    // One entry is compressed and one is stored, to cover both methods. The second also has an
    // empty content and a name outside ASCII, whose length has to be counted in bytes.
    z.anadir("a.txt", std::string_view("hola hola hola"), true);
    z.anadir("ñandú/b", std::string_view(""), false);
    auto b = std::move(z).terminar();
    // ZIP fields are little endian. The readers widen to 32 bits before shifting, so a high byte
    // cannot spill into a sign.
    auto u16 = [&](size_t o) { return uint32_t(b[o]) | uint32_t(b[o + 1]) << 8; };
    auto u32 = [&](size_t o) { return u16(o) | u16(o + 2) << 16; };
    // The compressed size at offset 18 of the first local header is the one length that cannot be
    // known beforehand. The second header follows the 30 fixed bytes, the 5 of "a.txt" and that
    // data, which also means no extra field and no trailing descriptor.
    uint32_t comprimido = u32(18);
    size_t segundo = 30 + 5 + comprimido;
    EXPECT_EQ(u32(segundo), 0x04034B50u);
    // The flag 0x0800 marks the names as UTF-8; without it a reader may take "ñandú" in an old
    // code page. Time and date are constants, so the headers do not depend on when the archive is
    // made.
    for (size_t o : {size_t(0), segundo}) {
        SCOPED_TRACE(o);
        EXPECT_EQ(u16(o + 6), 0x0800u);
        EXPECT_EQ(u16(o + 10), 0u);
        EXPECT_EQ(u16(o + 12), 0x5B21u);
    }
    // Method 8 is deflate and 0 is stored, as asked for in the two calls.
    EXPECT_EQ(u16(8), 8u);
    EXPECT_EQ(u16(segundo + 8), 0u);
    EXPECT_EQ(u32(segundo + 14), 0u); // empty content: CRC 0
    // The end record is the last 22 bytes only while the archive carries no comment.
    size_t fin = b.size() - 22;
    size_t nombre2 = std::string("ñandú/b").size();
    // The directory takes 46 fixed bytes for each entry plus the names: 92 + 5 + 9 = 106 here, as
    // "ñandú/b" is 7 letters but 9 bytes.
    EXPECT_EQ(u32(fin + 12), 2 * 46 + 5 + nombre2);
    // The directory starts where the second entry ends, and that entry has no data, so only its
    // header and its name are added.
    EXPECT_EQ(u32(fin + 16), segundo + 30 + nombre2);
    // Follows the pointers as a reader would: to the directory, past the first record (46 + 5
    // bytes), and from offset 42 of the second to its local header.
    EXPECT_EQ(u32(u32(fin + 16) + 42 + 46 + 5), segundo);
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "z.zip", b);
    auto r = prueba::ejecutar({"unzip", "-t", (t / "z.zip").string()});
    EXPECT_EQ(r.estado, 0) << r.salida;
    // Two entries of the standard CRC-32 table are enough to pin down the polynomial and the bit
    // order.
    EXPECT_EQ(zip::tabla_crc()[1], 0x77073096u);
    EXPECT_EQ(zip::tabla_crc()[3], 0x990951BAu);
}

TEST(Zip, EscapadoYBase64) {
    // The cases cover the four signs that are escaped, the apostrophe that is not, the white space
    // XML keeps, and the characters XML 1.0 forbids (form feed, NUL, U+FFFF), which are dropped.
    // Since the apostrophe stays as it is, escaped text fits an attribute in double quotes, not
    // one in single quotes. The NUL is appended as a character because a literal would end there.
    struct Caso {
        std::string entrada, salida;
    } casos[] = {
        {"a&<>\"b", "a&amp;&lt;&gt;&quot;b"},
        {"&&", "&amp;&amp;"},
        {"t\tn\nr\r'", "t\tn\nr\r'"},
        {std::string("x\x0cy") + '\0' + "z\xEF\xBF\xBF", "xyz"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.entrada);
        EXPECT_EQ(zip::esc(c.entrada), c.salida);
    }
    // The span looks into the by-value parameter, which lives until the call returns the encoded
    // text.
    auto b64 = [](std::string s) {
        return zip::base64(std::span((const uint8_t *)s.data(), s.size()));
    };
    // One, two and three bytes cover the three endings: two padding signs, one, and none.
    EXPECT_EQ(b64(""), "");
    EXPECT_EQ(b64("a"), "YQ==");
    EXPECT_EQ(b64("ab"), "YWI=");
    EXPECT_EQ(b64("abc"), "YWJj");
}

TEST(Modelo, AgruparReglasYTamanos) {
    // In order the values are 10, 12, 14.5 and 30. The third is 4.5 from 10 and 3.5 from the mean
    // of the first two, over the limit of 3, yet it joins because it lies 2.5 from its neighbour
    // 12. The group becomes its mean, 36.5 / 3 = 12.1667, and the results come out in ascending
    // order whatever the input's.
    auto g = modelo::agrupar_valores({30, 10, 14.5f, 12}, 3);
    ASSERT_EQ(g.size(), 2u);
    EXPECT_NEAR(g[0], 12.166667f, 1e-4);
    EXPECT_EQ(g[1], 30);
    // Each rule is start, end and position. Pieces with a gap of 2 are joined, also in a chain,
    // and a gap of 3 keeps them apart. Positions 1 apart count as the same line, and 1.5 apart do
    // not, even where the two pieces cover the same stretch.
    struct CasoReglas {
        std::vector<modelo::Regla> entrada;
        size_t salen;
    } reglas[] = {
        {{{0, 50, 100}, {51, 100, 101}}, 1},
        {{{0, 10, 5}, {12, 22, 5}, {24, 34, 5}}, 1},
        {{{0, 10, 5}, {13, 23, 5}}, 2},
        {{{0, 10, 5}, {0, 10, 6.5f}}, 2},
    };
    for (const auto &c : reglas) {
        auto r = modelo::unir_reglas(c.entrada);
        EXPECT_EQ(r.size(), c.salen);
    }
    // The joined rule spans both pieces and takes the position of the first, 100, not the average
    // of 100 and 101.
    auto una = modelo::unir_reglas({{0, 50, 100}, {51, 100, 101}});
    EXPECT_EQ(una[0].inicio, 0);
    EXPECT_EQ(una[0].fin, 100);
    EXPECT_EQ(una[0].pos, 100);

    // Sets just the text and the size, which decide the result in these cases.
    auto tramo = [](std::string t, float tam) {
        analisis::Tramo r;
        r.texto = std::move(t);
        r.tam = tam;
        return r;
    };
    // Sizes are weighed by characters, not by runs: four letters at 10 beat one at 12. On a tie,
    // two against two, the larger size wins. With no runs at all the answer is 10, so callers get
    // a usable size. The answer is rounded as well: the winning 10.2 comes back as 10.
    struct CasoModa {
        std::vector<analisis::Tramo> ts;
        float moda;
    } modas[] = {
        {{tramo("abcd", 10), tramo("a", 12)}, 10},
        {{tramo("ab", 10), tramo("cd", 11)}, 11},
        {{}, 10},
        {{tramo("abc", 10.2f), tramo("ab", 10.3f)}, 10},
    };
    for (const auto &c : modas) {
        // The pointers look into the case's own vector, which stays alive and unchanged for the
        // call.
        std::vector<const analisis::Tramo *> ps;
        for (auto &t : c.ts)
            ps.push_back(&t);
        EXPECT_EQ(modelo::moda_tam(ps), c.moda);
    }
}

TEST(Modelo, MarcasDeListaYNumerosRomanos) {
    // `largo` counts the code points to cut from the paragraph, marker and space together: "12.
    // Doce" loses 4. Exactly one space must follow, so "1.5 kilos" and a bullet with two spaces
    // are plain text. `tipo` gives the style of numbering by its first sign, or the bullet itself
    // with number 0. "iv)" reads as Roman 4 and "i)" as Roman 1, but a lone "v)" is the 22nd
    // letter. Mixed case, long words and numbers past 32 bits give no marker.
    struct Caso {
        std::u32string texto;
        std::optional<std::string> marca;
        char32_t tipo;
        uint32_t numero;
        uint32_t largo;
    } casos[] = {
        {U"\u2022 Hola", "\u2022", U'\u2022', 0, 2},
        {U"\u2022Hola", std::nullopt, 0, 0, 0},
        {U"\u2022  Hola", std::nullopt, 0, 0, 0},
        {U"12. Doce", "12.", U'1', 12, 4},
        {U"1.5 kilos", std::nullopt, 0, 0, 0},
        {U"(a) opción", std::nullopt, 0, 0, 0},
        {U"iv) cuatro", "iv)", U'i', 4, 4},
        {U"IV. cuatro", "IV.", U'I', 4, 4},
        {U"Iv. mezcla", std::nullopt, 0, 0, 0},
        {U"v) letra", "v)", U'a', 22, 3},
        {U"i) uno", "i)", U'i', 1, 3},
        {U"abcde. cinco", std::nullopt, 0, 0, 0},
        {U"99999999999. grande", std::nullopt, 0, 0, 0},
    };
    for (const auto &c : casos) {
        // The trace shows just the length of the text, because the narrowing copy does not keep
        // characters outside ASCII.
        SCOPED_TRACE(std::string(c.texto.begin(), c.texto.end()).size());
        auto m = modelo::marca_texto(c.texto);
        // A wrong presence ends the test here, before the marker is read through an empty
        // optional.
        ASSERT_EQ(m.has_value(), c.marca.has_value());
        if (!m)
            continue;
        EXPECT_EQ(m->texto, *c.marca);
        EXPECT_EQ(m->tipo, c.tipo);
        EXPECT_EQ(m->numero, c.numero);
        EXPECT_EQ(m->largo, c.largo);
    }
}

TEST(Modelo, FamiliasDeFuente) {
    // The six letters and the plus sign of an embedded subset are removed, then the style suffix,
    // and joined words are parted at their capitals: "MyriadPro-Regular" gives "Myriad Pro". A
    // name that is no real family, such as "ABC123", falls back to Times New Roman, and Courier
    // maps to the family name that office programs know.
    struct Caso {
        std::string nombre, familia;
    } casos[] = {
        {"ABCDEF+Arial-BoldMT", "Arial"},    {"TimesNewRomanPSMT", "Times New Roman"},
        {"MyriadPro-Regular", "Myriad Pro"}, {"HelveticaNeueLTStd", "Helvetica Neue LT Std"},
        {"ABC123", "Times New Roman"},       {"Courier", "Courier New"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        analisis::Tramo t;
        t.fuente = c.nombre;
        EXPECT_EQ(modelo::familia(t).first, c.familia);
    }
}

TEST(Modelo, OrdenDeBloquesSinComparacionTransitiva) {
    // Each pair is a top and a left edge, with tops growing up the page, so 300 comes first. Tops
    // 101.5 and 102 count as one row, where the left edge decides: 10 before 90. Tops 102 and 100
    // are two rows, so the block at 102 goes first although it stands further right.
    auto orden = modelo::orden_bloques({{100, 50}, {101.5f, 10}, {300, 0}, {102, 90}});
    EXPECT_EQ(orden, (std::vector<size_t>{2, 1, 3, 0}));
    // Chains of tops 1 pt apart, left edges descending: no strict weak order. Both sorts must end
    // with a permutation.
    for (size_t n : {size_t(20), size_t(400)}) {
        // Neighbours in the chain count as the same row while its ends do not, and a standard sort
        // given such a comparison has undefined behaviour. The two lengths exercise a short and a
        // long input.
        std::vector<std::pair<float, float>> claves;
        for (size_t i = 0; i < n; ++i)
            claves.push_back({float(i % 37), float(n - i)});
        auto o = modelo::orden_bloques(claves);
        // Sorting the answer turns it into 0, 1, 2 and so on if no index was lost or repeated. The
        // order itself is not judged here.
        std::sort(o.begin(), o.end());
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(o[i], i);
    }
}

TEST(Xlsx, ValoresDeCeldas) {
    using xlsx::Numero;
    // `coma` says whether the comma is the decimal sign, and it decides the ambiguous cases:
    // "1.234" is 1234 with it and 1.234 without it. "1.5" under a decimal comma stays text, as its
    // dot does not part groups of three. Dates are read day first and must exist: 29/02 is a date
    // in 2024 and text in 2023, and month 13 or a year before 1900 is text. Eighteen digits still
    // become a number; nineteen stay text, so their digits are kept.
    struct Caso {
        std::string texto;
        bool coma;
        xlsx::Valor valor;
    } casos[] = {
        {"1.234,50 €", true, Numero{1234.5, "#,##0.00\\ \"€\""}},
        {"15 %", true, Numero{0.15, "0%"}},
        {"(1.000)", true, Numero{-1000, "#,##0"}},
        {"007", false, Numero{7, "General"}},
        {"1.5", true, std::string("1.5")},
        {"1,5", false, std::string("1,5")},
        {"$1,234.50", false, Numero{1234.5, "\"$\"#,##0.00"}},
        {"31/12/2024", true, Numero{45657, "dd/mm/yyyy"}},
        {"31/02/2024", true, std::string("31/02/2024")},
        {"29/02/2023", true, std::string("29/02/2023")},
        {"29/02/2024", true, Numero{45351, "dd/mm/yyyy"}},
        {"01/13/2024", true, std::string("01/13/2024")},
        {"1/2/1899", true, std::string("1/2/1899")},
        {"1.234", true, Numero{1234, "#,##0"}},
        {"1.234", false, Numero{1.234, "0.000"}},
        {"1234567890123456789", true, std::string("1234567890123456789")},
        {"123456789012345678", true, Numero{123456789012345678.0, "General"}},
        {"- 5", true, Numero{-5, "General"}},
        {"5-", true, std::string("5-")},
        {"%", true, std::string("%")},
        {"€", true, std::string("€")},
        {"  ", true, std::string()},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.texto);
        // The comparison covers the kind as well as the value: a number with its cell format on
        // one side, a string on the other. Formats use the comma for groups and the dot for
        // decimals whatever the source used, since that is how a workbook stores them.
        EXPECT_EQ(xlsx::interpretar(c.texto, c.coma), c.valor);
    }
    // The text of the table votes: "1.234,5" and "3,2" speak for the comma, "1,234.5" for the dot.
    // With nothing to go by, the comma is taken.
    EXPECT_TRUE(xlsx::coma_decimal({"1.234,5 y 3,2"}));
    EXPECT_FALSE(xlsx::coma_decimal({"1,234.5 and 3.25"}));
    EXPECT_TRUE(xlsx::coma_decimal({}));
    // Sheet names are limited to 31 characters and must differ in more than case, so "Hoja"
    // clashes with "HOJA". The suffix counts up until it finds a free name.
    EXPECT_EQ(xlsx::nombre_hoja(std::string(40, 'a'), {}).size(), 31u);
    EXPECT_EQ(xlsx::nombre_hoja("Hoja", {"HOJA"}), "Hoja (2)");
    EXPECT_EQ(xlsx::nombre_hoja("Hoja", {"hoja", "Hoja (2)"}), "Hoja (3)");
    // At the limit the suffix needs room: the name is cut to 27 characters and " (2)" brings it
    // back to 31.
    EXPECT_EQ(xlsx::nombre_hoja(std::string(31, 'b'), {std::string(31, 'B')}),
              std::string(27, 'b') + " (2)");
    // Columns count from 1 and there is no zero digit: 702 = 26 × 26 + 26 is "ZZ", and the next
    // column needs a third letter. The pairs sit on both sides of each change of length.
    for (auto [n, l] : std::vector<std::pair<uint64_t, std::string>>{
             {1, "A"}, {26, "Z"}, {27, "AA"}, {702, "ZZ"}, {703, "AAA"}})
        EXPECT_EQ(xlsx::letras(n), l);
}

TEST(Texto, RtfYCssNoDejanEscaparNombres) {
    // Braces and the backslash are RTF syntax, so each gets a backslash before it.
    EXPECT_EQ(rtf::texto("{\\}"), "\\{\\\\\\}");
    // Characters outside ASCII become a decimal code followed by "?", which readers without
    // Unicode show instead.
    EXPECT_EQ(rtf::texto("é€"), "\\u233?\\u8364?");
    // The code is a signed 16-bit number, so a character beyond that range is written as its two
    // surrogates: 0xD83D is 55357, less 65536 gives -10179, and 0xDE00 gives -8704 in the same
    // way.
    EXPECT_EQ(rtf::texto("\xF0\x9F\x98\x80"), "\\u-10179?\\u-8704?");
    // Control characters vanish, both the carriage return and the two-byte U+0085.
    EXPECT_EQ(rtf::texto("a\rb\xC2\x85"), "ab");
    modelo::Tramo t;
    // A font name comes from the PDF and ends inside a quoted CSS value. Quotes, braces, colons,
    // semicolons and slashes are removed, so the name cannot close the string and start a rule of
    // its own.
    t.fuente = "X';}body{background:url(http://x/)}";
    EXPECT_EQ(html::familia_css(t), "'Xbodybackgroundurlhttpx',serif");
    modelo::Documento d;
    modelo::Pagina p;
    p.ancho = 595;
    p.alto = 842;
    modelo::Parrafo q;
    // In the RTF font table a semicolon ends an entry, so one inside the name would cut the entry
    // short. It is removed, and the semicolon found after "EvilFont" is the writer's own.
    q.tramos.push_back({"hola", "Evil;Font", 10, false, false, false, {0, 0, 0}});
    p.bloques.push_back(q);
    d.paginas.push_back(p);
    auto r = rtf::escribir(d);
    EXPECT_NE(r.find("\\fcharset0 EvilFont;}"), std::string::npos) << r;
}

// Checks on the report that each kind of content arrives as its Word counterpart, heading, list,
// table, columns, footer field or picture, and not merely as loose text.
TEST(Convertir, DocxDelInforme) {
    prueba::CarpetaTemporal t;
    auto docx = convertir::a_docx(pdfium(), fijo(), std::nullopt, todo());
    auto partes = abrir_paquete(docx, t);
    // The reference stays valid although later lines add to the map through []: inserting into a
    // std::map does not move its elements.
    const auto &doc = partes["word/document.xml"];
    auto texto = textos(doc, "w:t");
    for (const char *p : {"Informe anual", "Primero", "Segundo", "Quinto", "Concepto", "1.234,50",
                          "primera columna", "segunda columna", "apaisada"})
        EXPECT_NE(texto.find(p), std::string::npos) << p << "\n" << texto;
    // The positions in the joined text stand for reading order, first within page 1 and then from
    // page 1 to page 3.
    EXPECT_LT(texto.find("Informe anual"), texto.find("Primero"));
    EXPECT_LT(texto.find("Primero"), texto.find("apaisada"));
    EXPECT_NE(doc.find("w:pStyle w:val=\"Heading1\""), std::string::npos);
    // The cell was filled with 0.8 of each colour, and 0.8 × 255 = 204 is CC in hexadecimal.
    EXPECT_NE(doc.find("w:fill=\"CCCCCC\""), std::string::npos);
    EXPECT_NE(doc.find("w:orient=\"landscape\""), std::string::npos);
    EXPECT_NE(doc.find("<w:cols w:num=\"2\""), std::string::npos);
    // Exactly one table: the two columns of page 2 must not be taken for another.
    EXPECT_EQ(cuenta(doc, "<w:tbl>"), 1u);
    // 1, 2 stay a list; 5 loses its marker and keeps its text.
    EXPECT_EQ(cuenta(doc, "<w:numPr>"), 2u);
    EXPECT_NE(texto.find("5. Quinto"), std::string::npos);
    // The footer repeats on all pages: a field for the page, another for the count.
    ASSERT_TRUE(partes.count("word/footer1.xml"));
    EXPECT_NE(partes["word/footer1.xml"].find("PAGE"), std::string::npos);
    EXPECT_NE(partes["word/footer1.xml"].find("NUMPAGES"), std::string::npos);
    // The footer's words must have left the body. Were they kept there as well, Word would show
    // them twice on each page.
    EXPECT_EQ(texto.find("de 3"), std::string::npos);
    EXPECT_TRUE(partes.count("word/media/imagen1.png"));
    EXPECT_TRUE(partes.count("word/media/imagen2.jpeg"));
    EXPECT_NE(partes["word/numbering.xml"].find("w:numFmt w:val=\"decimal\""), std::string::npos);
}

// Goes through the formats other than DOCX with the same report: each must pass a parser or a
// check of its syntax, and then show one or two facts that belong to that format.
TEST(Convertir, CadaFormatoEsUnArchivoValido) {
    prueba::CarpetaTemporal t;
    auto pptx = convertir::a_pptx(pdfium(), fijo(), std::nullopt, todo());
    prueba::CarpetaTemporal p;
    auto partes = abrir_paquete(pptx, p);
    // The space at the end of the search text keeps the enclosing p:sldIdLst element out of the
    // count.
    EXPECT_EQ(cuenta(partes["ppt/presentation.xml"], "<p:sldId "), 3u);
    EXPECT_NE(textos(partes["ppt/slides/slide1.xml"], "a:t").find("Informe anual"),
              std::string::npos);
    // Slide sizes are in units of 12700 to the point: 595 × 12700 = 7556500 and 842 × 12700 =
    // 10693400. A presentation has a single slide size, and here it is that of the portrait pages,
    // not of the landscape one.
    EXPECT_NE(partes["ppt/presentation.xml"].find("cx=\"7556500\" cy=\"10693400\""),
              std::string::npos);
    auto fondo = partes["ppt/media/fondo1.jpeg"];
    auto cab = codec::leer_cabecera_jpeg(std::span((const uint8_t *)fondo.data(), fondo.size()));
    // 1240 pixels across 595 points are 150 to the inch, as 595 / 72 × 150 = 1239.6.
    EXPECT_EQ(cab.ancho, 1240u);

    prueba::CarpetaTemporal u;
    auto xl = abrir_paquete(convertir::a_xlsx(pdfium(), fijo(), std::nullopt, todo()), u);
    EXPECT_NE(xl["xl/workbook.xml"].find("Tabla 1 (pág. 1)"), std::string::npos);
    // The cell holds a real number, which takes reading "1.234,50" with a decimal comma; as text
    // it could not be summed.
    EXPECT_NE(xl["xl/worksheets/sheet1.xml"].find("<v>1234.5</v>"), std::string::npos);

    auto html = convertir::a_html(pdfium(), fijo(), std::nullopt, todo());
    prueba::escribir(t / "a.html", html);
    auto r = prueba::ejecutar({"xmllint", "--html", "--noout", (t / "a.html").string()});
    EXPECT_EQ(r.estado, 0) << r.errores;
    std::string h(html.begin(), html.end());
    // HTML has no page fields, so the footer stays as ordinary text with each page's own number.
    EXPECT_NE(h.find("Página 2 de 3"), std::string::npos);
    EXPECT_NE(h.find("data:image/jpeg;base64,"), std::string::npos);

    auto rtf = convertir::a_rtf(pdfium(), fijo(), std::nullopt, todo());
    std::string s(rtf.begin(), rtf.end());
    // A reverse search from position 0 can match only at the start, so this asks whether the file
    // begins with the RTF signature.
    EXPECT_EQ(s.rfind("{\\rtf1", 0), 0u);
    // The output is pure ASCII even though the report has accents, since those go out as numeric
    // codes.
    EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](char c) { return (unsigned char)c < 0x80; }));
    EXPECT_NE(s.find("Informe anual"), std::string::npos);
    // Unbalanced groups would make a reader drop or misplace content. The plain count works
    // because the report's own text holds no braces; escaped ones would be counted too.
    EXPECT_EQ(std::count(s.begin(), s.end(), '{'), std::count(s.begin(), s.end(), '}'));
}

TEST(Convertir, PaginasElegidasYSinImagenes) {
    prueba::CarpetaTemporal t;
    // A list that is present but empty asks for no pages. The result is still a document Word can
    // open: one empty paragraph and the section settings.
    auto vacio = abrir_paquete(
        convertir::a_docx(pdfium(), fijo(), std::nullopt, {std::vector<uint32_t>{}, true, true}),
        t);
    EXPECT_NE(vacio["word/document.xml"].find("<w:body><w:p/><w:sectPr>"), std::string::npos);
    prueba::CarpetaTemporal u;
    // Page numbers count from 0 and are written in the order given, so the landscape page comes
    // first. Index 9 is past the end of a three-page document and is passed over without an error.
    auto dos = abrir_paquete(convertir::a_docx(pdfium(), fijo(), std::nullopt,
                                               {std::vector<uint32_t>{2, 0, 9}, false, true}),
                             u);
    auto texto = textos(dos["word/document.xml"], "w:t");
    EXPECT_LT(texto.find("apaisada"), texto.find("Informe anual"));
    // Page 2 was not asked for, so its columns must be absent.
    EXPECT_EQ(texto.find("segunda columna"), std::string::npos);
    for (auto &[nombre, _] : dos)
        EXPECT_EQ(nombre.find("media/"), std::string::npos) << nombre;
    // A single byte is no PDF. The failure has to arrive as an exception with the library's own
    // message, which `error_de` hands back as text.
    EXPECT_NE(prueba::error_de([] {
                  convertir::a_docx(pdfium(), Bytes{'x'}, std::nullopt, todo());
              }).find("no se pudo abrir el PDF"),
              std::string::npos);
}

// Every writer over the corpus's first pages under a memory cap: no crash, no foreign exception,
// packages that unzip and parse.
TEST(Convertir, BarridoDelCorpus) {
    // With no corpus at hand there is nothing to sweep, and the test reports itself as skipped
    // rather than passed.
    auto archivos = prueba::corpus();
    if (archivos.empty())
        GTEST_SKIP() << "sin corpus";
    prueba::limitar_memoria();
    convertir::Opciones o{std::vector<uint32_t>{0}, true, true};
    size_t i = 0;
    for (const auto &ruta : archivos) {
        SCOPED_TRACE(ruta.filename().string());
        auto bytes = prueba::leer(ruta);
        // Files over 40 MiB are left out before the counter moves, so they do not use up a
        // format's turn.
        if (bytes.size() > (uint64_t{40} << 20))
            continue;
        // One format per file, in turn, keeps the sweep short.
        using F =
            convertir::Bytes (*)(const Pdfium &, std::span<const uint8_t>,
                                 const std::optional<std::string> &, const convertir::Opciones &);
        // The order matters further down: the first three write zip packages, and the check on `k`
        // counts on that.
        F fs_[] = {convertir::a_docx, convertir::a_xlsx, convertir::a_pptx, convertir::a_rtf,
                   convertir::a_html};
        size_t k = i++ % 5;
        Bytes salida;
        // A refusal is a fair outcome for a damaged or locked file. What fails the test is an
        // exception that did not come from the library, which the returned text marks as foreign.
        auto e = prueba::error_de([&] { salida = fs_[k](pdfium(), bytes, std::nullopt, o); });
        if (!e.empty()) {
            EXPECT_EQ(e.find("excepción ajena"), std::string::npos) << e;
            continue;
        }
        // Unpacking starts several processes, so it is done for a few files only. `i` has already
        // moved on: in each 35 files the checks fall at counts 7, 21 and 28, which are an XLSX, a
        // DOCX and a PPTX, while 14 and 35 fall on RTF and HTML.
        if (k <= 2 && i % 7 == 0) {
            prueba::CarpetaTemporal t;
            abrir_paquete(salida, t);
        }
    }
}

// LibreOffice opens every format and finds the source's words; the spreadsheet's raw values go
// through its CSV filter.
TEST(Convertir, LibreOfficeAbreCadaFormato) {
    // Asks for the version just to learn whether the program can be started.
    if (prueba::ejecutar({"soffice", "--version"}).estado != 0) {
        // On the build server a missing LibreOffice is a failure, so that these checks cannot drop
        // out unnoticed; on a developer's machine they are skipped.
        const char *ci = std::getenv("CI");
        if (ci && std::string(ci) == "true")
            FAIL() << "LibreOffice (soffice) no está instalado";
        GTEST_SKIP() << "LibreOffice (soffice) no está instalado: se omiten las comprobaciones de "
                        "los archivos de oficina";
    }
    prueba::CarpetaTemporal t;
    // A profile of its own inside the temporary folder keeps the run apart from the user's
    // settings and from a LibreOffice that is already open, which would otherwise take over the
    // request.
    std::string perfil = "-env:UserInstallation=file://" + (t / "perfil").string();
    // The output name is the input's with another extension, in the folder "salida". That is why
    // the three text sources are called a, b and c: with one name they would overwrite each
    // other's .txt. The time limit of 240 seconds stops a conversion that hangs.
    auto convertir_con = [&](const std::string &archivo, const std::string &filtro) {
        auto r =
            prueba::ejecutar({"timeout", "240", "soffice", perfil, "--headless", "--convert-to",
                              filtro, "--outdir", (t / "salida").string(), (t / archivo).string()});
        EXPECT_EQ(r.estado, 0) << r.salida << r.errores;
    };
    auto leer_texto = [&](const std::string &nombre) {
        auto b = prueba::leer(t / "salida" / nombre);
        return std::string(b.begin(), b.end());
    };
    prueba::escribir(t / "a.docx", convertir::a_docx(pdfium(), fijo(), std::nullopt, todo()));
    prueba::escribir(t / "a.pptx", convertir::a_pptx(pdfium(), fijo(), std::nullopt, todo()));
    prueba::escribir(t / "b.rtf", convertir::a_rtf(pdfium(), fijo(), std::nullopt, todo()));
    prueba::escribir(t / "c.html", convertir::a_html(pdfium(), fijo(), std::nullopt, todo()));
    prueba::escribir(t / "a.xlsx", convertir::a_xlsx(pdfium(), fijo(), std::nullopt, todo()));
    // The three formats with flowing text go through the same checks: the words are there, the
    // heading comes before the list, and the amount is as the source wrote it.
    for (auto [archivo, salida] :
         {std::pair{"a.docx", "a.txt"}, {"b.rtf", "b.txt"}, {"c.html", "c.txt"}}) {
        SCOPED_TRACE(archivo);
        convertir_con(archivo, "txt:Text");
        auto texto = leer_texto(salida);
        auto informe = texto.find("Informe anual"), primero = texto.find("Primero");
        EXPECT_NE(informe, std::string::npos) << texto;
        EXPECT_NE(primero, std::string::npos) << texto;
        EXPECT_LT(informe, primero);
        EXPECT_NE(texto.find("1.234,50"), std::string::npos);
    }
    convertir_con("a.pptx", "pdf");
    // One slide for each page of the report, counted after LibreOffice has laid them out.
    EXPECT_EQ(prueba::paginas_qpdf(prueba::leer(t / "salida" / "a.pdf")), 3);
    EXPECT_NE(
        prueba::texto_de_pagina(prueba::leer(t / "salida" / "a.pdf"), 1).find("Informe anual"),
        std::string::npos);
    convertir_con("a.xlsx",
                  "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1");
    std::string csv;
    // The export may write several CSV files, one for each sheet, with names it makes up from the
    // sheets. They are gathered by extension and searched together.
    for (auto &e : fs::directory_iterator(t / "salida"))
        if (e.path().extension() == ".csv")
            csv += leer_texto(e.path().filename().string());
    EXPECT_NE(csv.find("1234.5"), std::string::npos) << csv;
}

// Drives the paragraph writer by hand, without a PDF. First come list numbers, where the answer
// depends on the paragraphs written before; then spacing and indents, where each paragraph stands
// alone.
TEST(Docx, ParrafosYNumeracionDeListas) {
    modelo::Documento d;
    // The marker is set directly, so the writer is tested on what it is given, whatever the
    // analysis would have decided about such a list.
    auto item = [](bool ordenada, char32_t tipo, uint32_t numero, uint8_t nivel,
                   std::string texto) {
        modelo::Parrafo p;
        p.tramos.push_back({"x", "Times New Roman", 10, false, false, false, {0, 0, 0}});
        p.marca = modelo::MarcaLista{std::move(texto), tipo, numero, 72, ordenada, true, nivel};
        return p;
    };
    // `ids` are the list instances the paragraphs point to, and `inicios` the first number of each
    // instance. 1, 2, 3 share one; 1, 2, 5 need a second that starts at 5, or Word would count 3.
    // A bullet and a number never share one. A numbered list nested at level 1 gets its own, and
    // the bullet after it goes back to the first.
    struct Caso {
        std::vector<modelo::Parrafo> ps;
        std::vector<uint32_t> ids;
        std::vector<uint32_t> inicios;
    } casos[] = {
        {{item(true, U'1', 1, 0, "1."), item(true, U'1', 2, 0, "2."), item(true, U'1', 3, 0, "3.")},
         {1, 1, 1},
         {1}},
        {{item(true, U'1', 1, 0, "1."), item(true, U'1', 2, 0, "2."), item(true, U'1', 5, 0, "5.")},
         {1, 1, 2},
         {1, 5}},
        {{item(false, U'\u2022', 0, 0, "\u2022"), item(true, U'1', 1, 0, "1.")}, {1, 2}, {1, 1}},
        {{item(false, U'\u2022', 0, 0, "\u2022"), item(true, U'1', 1, 1, "1."),
          item(true, U'1', 2, 1, "2."), item(false, U'\u2022', 0, 0, "\u2022")},
         {1, 2, 2, 1},
         {1, 1}},
    };
    for (size_t k = 0; k < std::size(casos); ++k) {
        SCOPED_TRACE(k);
        // A new writer for each case, because instances pile up inside it and the expected ids
        // start from 1.
        docx::Escritor e(d);
        const modelo::Parrafo *previo = nullptr;
        std::vector<uint32_t> ids;
        for (const auto &p : casos[k].ps) {
            // The previous paragraph decides whether a list goes on or a new one starts. The
            // pointer looks into the case's vector, which does not change during the loop.
            auto xml = e.parrafo(p, 72, false, false, previo);
            std::smatch m;
            // The match keeps iterators into `xml`, which is why the string has a name and
            // outlives it.
            ASSERT_TRUE(std::regex_search(xml, m, std::regex("w:numId w:val=\"(\\d+)\"")));
            ids.push_back(uint32_t(std::stoul(m[1])));
            previo = &p;
        }
        EXPECT_EQ(ids, casos[k].ids);
        std::vector<uint32_t> inicios;
        for (auto &i : e.instancias)
            inicios.push_back(i.inicio);
        EXPECT_EQ(inicios, casos[k].inicios);
    }
    // Line spacing is in 240ths of a line: a step of 12 at size 10 gives 250, a step of 40 is held
    // at 720 and one of 5 is raised to 200. A heading of one line takes 240, as its step says
    // nothing about spacing. Indents are in twentieths of a point, so -18 becomes a hanging indent
    // of 360.
    struct Linea {
        float paso, tam;
        std::optional<uint8_t> titulo;
        uint32_t lineas;
        float sangria;
        std::string espera;
    } lineas[] = {
        {12, 10, std::nullopt, 2, 0, "w:line=\"250\""},
        {40, 10, std::nullopt, 2, 0, "w:line=\"720\""},
        {5, 10, std::nullopt, 2, 0, "w:line=\"200\""},
        {40, 10, 1, 1, 0, "w:line=\"240\""},
        {12, 10, std::nullopt, 1, -18, "w:hanging=\"360\""},
        {12, 10, std::nullopt, 1, 0, "w:firstLine=\"0\""},
    };
    for (const auto &c : lineas) {
        SCOPED_TRACE(c.espera);
        modelo::Parrafo p;
        p.interlineado = c.paso;
        p.tam = c.tam;
        p.titulo = c.titulo;
        p.lineas = c.lineas;
        p.sangria = c.sangria;
        docx::Escritor e(d);
        EXPECT_NE(e.parrafo(p, 0, false, false, nullptr).find(c.espera), std::string::npos);
    }
    // A centred paragraph has its left edge far in just because its line is short. Written as an
    // indent, those 300 points would push the text off centre, so the indent is 0.
    modelo::Parrafo centrado;
    centrado.alineacion = 2;
    centrado.izquierda = 300;
    docx::Escritor e(d);
    EXPECT_NE(e.parrafo(centrado, 72, false, false, nullptr).find("<w:ind w:left=\"0\""),
              std::string::npos);
    // The third argument marks a paragraph inside a table cell. There the position belongs to the
    // cell, so no indent is written, and no space before either.
    auto celda = e.parrafo(centrado, 0, true, false, nullptr);
    EXPECT_EQ(celda.find("<w:ind"), std::string::npos);
    EXPECT_NE(celda.find("w:before=\"0\""), std::string::npos);
}

namespace {

// One page with text drawn directly, text inside the form /X1, and inside /X1 the form /X2 (a
// transparency group moved 100 points down by its matrix) with its own text and the image /Im1.
Bytes con_formularios() {
    // The form is called after the direct text, which fixes the order the tests expect: page,
    // outer form, inner form.
    std::string pagina = "BT /F1 12 Tf 72 700 Td (Texto directo en la pagina) Tj ET\n"
                         "q 1 0 0 1 0 0 cm /X1 Do Q\n";
    Bytes pdf = prueba::pdf_con_contenido({{{pagina}}}, 612, 792);
    return prueba::con_objetos(pdf, [](QPDF &q) {
        auto pagina = QPDFPageDocumentHelper(q).getAllPages()[0].getObjectHandle();
        auto recursos = pagina.getKey("/Resources");
        // The box covers the whole page, so a form clips nothing and a missing word cannot be
        // blamed on it.
        auto forma = [&](const std::string &datos, const std::string &extra) {
            auto f = QPDFObjectHandle::newStream(&q, datos);
            f.replaceDict(QPDFObjectHandle::parse(
                "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] " + extra + " >>"));
            return f;
        };
        // The matrix lowers all that this form draws: its text from 650 to 550, and its picture
        // from 400–450 to 300–350. Those are the places the slide test looks at.
        auto x2 = forma("BT /F1 12 Tf 72 650 Td (Texto del formulario anidado) Tj ET\n"
                        "q 100 0 0 50 72 400 cm /Im1 Do Q\n",
                        "/Matrix [1 0 0 1 0 -100] /Group << /S /Transparency >>");
        auto x1 = forma("BT /F1 12 Tf 72 650 Td (Texto dentro del formulario XObject) Tj ET\n"
                        "/X2 Do\n",
                        "");
        // A form looks up names in its own /Resources, so the font, the inner form and the picture
        // must be listed here and not just on the page. Both forms share the dictionary, which
        // makes /X2 reachable from itself; its stream does not draw /X2, so nothing recurses.
        auto propios = QPDFObjectHandle::newDictionary();
        propios.replaceKey("/Font", recursos.getKey("/Font"));
        auto xo = QPDFObjectHandle::newDictionary();
        xo.replaceKey("/X2", x2);
        xo.replaceKey("/Im1", recursos.getKey("/XObject").getKey("/Im1"));
        propios.replaceKey("/XObject", xo);
        x1.getDict().replaceKey("/Resources", propios);
        x2.getDict().replaceKey("/Resources", propios);
        recursos.getKey("/XObject").replaceKey("/X1", x1);
    });
}

// Every part of a package, joined.
std::string todas_las_partes(const std::map<std::string, std::string> &partes) {
    // The parts come in the order of their names and not of the workbook. Relations and pictures
    // are left out because they hold no cell text.
    std::string r;
    for (const auto &[nombre, datos] : partes)
        if (nombre.ends_with(".xml"))
            r += datos;
    return r;
}

} // namespace

// Text, images and paths drawn inside form XObjects reach every format, in the page's order.
TEST(Convertir, TextoDentroDeFormularios) {
    Bytes pdf = con_formularios();
    // First makes sure the test PDF shows the three lines to a plain text extraction, so that a
    // later failure points to the export.
    auto referencia = prueba::texto_de_pagina(pdf, 1);
    const char *lineas[] = {"Texto directo en la pagina", "Texto dentro del formulario XObject",
                            "Texto del formulario anidado"};
    for (const char *l : lineas)
        ASSERT_NE(referencia.find(l), std::string::npos) << referencia;
    // Each line must start no earlier than the one before it. A missing line ends the check at
    // once: its position would be the largest number there is, and the following lines would fail
    // for no reason of their own.
    auto en_orden = [&](const std::string &texto) {
        size_t antes = 0;
        for (const char *l : lineas) {
            size_t i = texto.find(l);
            EXPECT_NE(i, std::string::npos) << l << "\n" << texto;
            if (i == std::string::npos)
                return;
            EXPECT_GE(i, antes) << l;
            antes = i;
        }
    };
    {
        SCOPED_TRACE("docx");
        prueba::CarpetaTemporal t;
        auto partes = abrir_paquete(convertir::a_docx(pdfium(), pdf, std::nullopt, todo()), t);
        en_orden(textos(partes["word/document.xml"], "w:t"));
        EXPECT_TRUE(partes.count("word/media/imagen1.png"));
    }
    {
        SCOPED_TRACE("xlsx");
        prueba::CarpetaTemporal t;
        // Here the search runs over raw XML, tags and all, so a line has to stand whole inside one
        // cell.
        en_orden(todas_las_partes(
            abrir_paquete(convertir::a_xlsx(pdfium(), pdf, std::nullopt, todo()), t)));
    }
    {
        SCOPED_TRACE("pptx");
        prueba::CarpetaTemporal t;
        auto partes = abrir_paquete(convertir::a_pptx(pdfium(), pdf, std::nullopt, todo()), t);
        en_orden(textos(partes["ppt/slides/slide1.xml"], "a:t"));
    }
    {
        SCOPED_TRACE("rtf");
        auto rtf = convertir::a_rtf(pdfium(), pdf, std::nullopt, todo());
        en_orden(std::string(rtf.begin(), rtf.end()));
    }
    {
        SCOPED_TRACE("html");
        auto html = convertir::a_html(pdfium(), pdf, std::nullopt, todo());
        std::string h(html.begin(), html.end());
        en_orden(h);
        EXPECT_NE(h.find("data:image/png;base64,"), std::string::npos);
    }
}

// A header repeated on every page keeps its own numbers; a line whose value changes from page
// to page stays in each page's body; only the page number becomes a field. Checked on the pages
// LibreOffice lays out from the DOCX.
TEST(Convertir, CabecerasSinNumerosInventados) {
    // Three things look alike on purpose: a version number that is the same on each page, a value
    // that rises by one from page to page (5.0, 6.0, 7.0) and the real page number. Only the last
    // may become a field.
    std::vector<prueba::Hoja> hojas;
    for (int n = 1; n <= 3; ++n)
        hojas.push_back(
            {{linea("F1", 10, 72, 770, "Manual de referencia 1.0") +
              linea("F1", 10, 72, 705, "Gamma " + std::to_string(4 + n) + ".0") +
              linea("F1", 11, 72, 400, "Cuerpo de la hoja numero " + std::to_string(n)) +
              linea("F1", 9, 290, 30, "Pagina " + std::to_string(n))}});
    Bytes pdf = prueba::pdf_con_contenido(hojas, 612, 792);
    prueba::CarpetaTemporal t;
    auto docx = convertir::a_docx(pdfium(), pdf, std::nullopt, todo());
    {
        prueba::CarpetaTemporal u;
        auto partes = abrir_paquete(docx, u);
        ASSERT_TRUE(partes.count("word/header1.xml"));
        // "PAGE" is also part of "NUMPAGES", so this one search rules out both fields.
        EXPECT_EQ(partes["word/header1.xml"].find("PAGE"), std::string::npos);
        EXPECT_NE(textos(partes["word/header1.xml"], "w:t").find("Manual de referencia 1.0"),
                  std::string::npos);
        ASSERT_TRUE(partes.count("word/footer1.xml"));
        EXPECT_NE(partes["word/footer1.xml"].find("PAGE"), std::string::npos);
    }
    auto html = convertir::a_html(pdfium(), pdf, std::nullopt, todo());
    std::string h(html.begin(), html.end());
    for (const char *s : {"Gamma 5.0", "Gamma 6.0", "Gamma 7.0", "Pagina 3"})
        EXPECT_NE(h.find(s), std::string::npos) << s;
    // A header whose 1.0 had been taken for a page number would read 2.0 on the second page.
    EXPECT_EQ(h.find("referencia 2.0"), std::string::npos);

    // The skip comes after the checks on the package and the HTML, so those run without
    // LibreOffice too.
    if (prueba::ejecutar({"soffice", "--version"}).estado != 0)
        GTEST_SKIP() << "LibreOffice (soffice) no está instalado";
    prueba::escribir(t / "c.docx", docx);
    std::string perfil = "-env:UserInstallation=file://" + (t / "perfil").string();
    auto r =
        prueba::ejecutar({"timeout", "240", "soffice", perfil, "--headless", "--convert-to", "pdf",
                          "--outdir", (t / "salida").string(), (t / "c.docx").string()});
    ASSERT_EQ(r.estado, 0) << r.salida << r.errores;
    auto salida = prueba::leer(t / "salida" / "c.pdf");
    // The loop below reads page n of the result as page n of the source, which holds only if the
    // layout still gives three pages.
    ASSERT_EQ(prueba::paginas_qpdf(salida), 3);
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        auto texto = prueba::texto_de_pagina(salida, n);
        for (const std::string &s :
             {std::string("Manual de referencia 1.0"), "Gamma " + std::to_string(4 + n) + ".0",
              "Cuerpo de la hoja numero " + std::to_string(n), "Pagina " + std::to_string(n)})
            EXPECT_NE(texto.find(s), std::string::npos) << s << "\n" << texto;
        // The words of a page add up to 4 + 2 + 6 + 2 = 14. The searches above would not notice a
        // header printed twice or a line left in both places; the count does.
        EXPECT_EQ(prueba::palabras(texto).size(), 14u) << texto;
    }
}

// An image whose drawn bitmap would pass the cap is read at its own pixels; one whose own pixels
// pass it as well is left out, and the export goes on.
TEST(Convertir, ImagenesDibujadasConTope) {
    // The small picture is 2 pixels a side, the large one 4200, which makes 17,640,000 pixels of
    // its own.
    struct Caso {
        uint32_t lado;
        bool queda;
    } casos[] = {{2, true}, {4200, false}};
    for (const auto &c : casos) {
        SCOPED_TRACE(c.lado);
        // The matrix stretches the picture to 9000 by 9000 points, far beyond the page, so drawing
        // it at that size would need a huge bitmap whatever its own pixels are.
        std::string pagina = linea("F1", 11, 72, 700, "Texto junto a la imagen") +
                             "q 9000 0 0 9000 -4000 -4000 cm /Gr Do Q\n";
        Bytes pdf =
            prueba::con_objetos(prueba::pdf_con_contenido({{{pagina}}}, 612, 792), [&](QPDF &q) {
                auto recursos = QPDFPageDocumentHelper(q).getAllPages()[0].getObjectHandle().getKey(
                    "/Resources");
                // One grey byte for each pixel; the product is made in size_t so that the length
                // is computed in the wide type.
                auto im = QPDFObjectHandle::newStream(
                    &q, std::string(size_t(c.lado) * c.lado, char(0x80)));
                im.replaceDict(QPDFObjectHandle::parse(
                    "<< /Type /XObject /Subtype /Image /Width " + std::to_string(c.lado) +
                    " /Height " + std::to_string(c.lado) +
                    " /ColorSpace /DeviceGray /BitsPerComponent 8 >>"));
                recursos.getKey("/XObject").replaceKey("/Gr", im);
            });
        prueba::CarpetaTemporal t;
        auto partes = abrir_paquete(convertir::a_docx(pdfium(), pdf, std::nullopt, todo()), t);
        // The text must survive in both cases: leaving out a picture may not cost the rest of the
        // page.
        EXPECT_NE(textos(partes["word/document.xml"], "w:t").find("Texto junto a la imagen"),
                  std::string::npos);
        // The map holds a part once or not at all, so the flag turned into 0 or 1 is the exact
        // count.
        ASSERT_EQ(partes.count("word/media/imagen1.png"), size_t(c.queda));
        if (c.queda) {
            const auto &png = partes["word/media/imagen1.png"];
            auto im = codec::decodificar(std::span((const uint8_t *)png.data(), png.size()));
            // A side equal to the source's shows that the picture's own pixels were taken and not
            // a drawn bitmap.
            EXPECT_EQ(im.ancho, c.lado);
            EXPECT_EQ(im.alto, c.lado);
        }
        auto html = convertir::a_html(pdfium(), pdf, std::nullopt, todo());
        EXPECT_EQ(std::string(html.begin(), html.end()).find("<img") != std::string::npos, c.queda);
    }
}

// Text turned a quarter has a size: the body and its runs are written at a readable size.
TEST(Convertir, TextoGiradoConTamano) {
    std::string pagina;
    // The matrix "0 1 -1 0" turns the text a quarter, so its size no longer shows as a height up
    // the page. Eight such lines against a single horizontal one make the turned text decide the
    // body size as well.
    for (int i = 0; i < 8; ++i)
        pagina += "BT /F1 10 Tf 0 1 -1 0 " + std::to_string(300 + 20 * i) +
                  " 300 Tm (Rotulo vertical numero " + std::to_string(i) + ") Tj ET\n";
    pagina += linea("F1", 10, 72, 700, "Una linea horizontal");
    Bytes pdf = prueba::pdf_con_contenido({{{pagina}}}, 612, 792);
    auto html = convertir::a_html(pdfium(), pdf, std::nullopt, todo());
    std::string h(html.begin(), html.end());
    EXPECT_EQ(h.find("font-size:0.0pt"), std::string::npos) << h;
    EXPECT_NE(h.find("font-size:10.0pt"), std::string::npos);
    EXPECT_NE(h.find("Rotulo vertical numero 7"), std::string::npos);
    prueba::CarpetaTemporal t;
    auto partes = abrir_paquete(convertir::a_docx(pdfium(), pdf, std::nullopt, todo()), t);
    // These sizes are in half points. A zero could come from a run or from the document's default
    // style, so both parts are searched.
    EXPECT_EQ(partes["word/document.xml"].find("w:sz w:val=\"0\""), std::string::npos);
    EXPECT_EQ(partes["word/styles.xml"].find("w:sz w:val=\"0\""), std::string::npos);
}

// What a visible annotation shows is exported with the page's text; a hidden one is not.
TEST(Convertir, TextoDeAnotacionesVisibles) {
    std::string pagina = linea("F1", 11, 72, 700, "Texto de la pagina");
    Bytes pdf = prueba::con_objetos(prueba::pdf_con_contenido({{{pagina}}}, 612, 792), [](QPDF &q) {
        auto hoja = QPDFPageDocumentHelper(q).getAllPages()[0].getObjectHandle();
        // An appearance is a form with its own resources, so it needs the page's fonts handed to
        // it under /Font.
        auto fuentes = QPDFObjectHandle::newDictionary();
        fuentes.replaceKey("/Font", hoja.getKey("/Resources").getKey("/Font"));
        auto anotaciones = QPDFObjectHandle::newArray();
        // The flag 4 is Print and 2 is Hidden, so 6 marks the second note as hidden although it
        // also asks to be printed.
        for (auto [texto, banderas, y] :
             {std::tuple{"Nota de la anotacion", 4, 500}, std::tuple{"Nota escondida", 6, 400}}) {
            auto ap = QPDFObjectHandle::newStream(&q, "BT /F1 12 Tf 2 10 Td (" +
                                                          std::string(texto) + ") Tj ET");
            ap.replaceDict(
                QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 228 30] >>"));
            ap.getDict().replaceKey("/Resources", fuentes);
            // /Contents holds only "x", so the note's words can come from nowhere but its
            // appearance. The rectangle is 228 by 30 points like the form's box, which leaves the
            // text unscaled.
            auto a = q.makeIndirectObject(QPDFObjectHandle::parse(
                "<< /Type /Annot /Subtype /FreeText /Rect [72 " + std::to_string(y) + " 300 " +
                std::to_string(y + 30) + "] /F " + std::to_string(banderas) +
                " /DA (/F1 12 Tf) /Contents (x) >>"));
            auto aps = QPDFObjectHandle::newDictionary();
            aps.replaceKey("/N", ap);
            a.replaceKey("/AP", aps);
            anotaciones.appendItem(a);
        }
        hoja.replaceKey("/Annots", anotaciones);
    });
    ASSERT_NE(prueba::texto_de_pagina(pdf, 1).find("Nota de la anotacion"), std::string::npos);
    prueba::CarpetaTemporal t;
    auto texto = textos(abrir_paquete(convertir::a_docx(pdfium(), pdf, std::nullopt, todo()),
                                      t)["word/document.xml"],
                        "w:t");
    auto html = convertir::a_html(pdfium(), pdf, std::nullopt, todo());
    for (const std::string &s : {texto, std::string(html.begin(), html.end())}) {
        EXPECT_NE(s.find("Texto de la pagina"), std::string::npos) << s;
        EXPECT_NE(s.find("Nota de la anotacion"), std::string::npos) << s;
        EXPECT_EQ(s.find("Nota escondida"), std::string::npos) << s;
    }
}

namespace {

// Helvetica's advance of each character the fixtures below draw, per 1000 units.
double avance_helvetica(char c) {
    static const std::map<char, int> anchos = {
        {' ', 278}, {'a', 556}, {'b', 556}, {'c', 500}, {'d', 556}, {'e', 556},
        {'i', 222}, {'j', 222}, {'l', 222}, {'n', 556}, {'o', 556}, {'p', 556},
        {'r', 333}, {'s', 500}, {'t', 278}, {'u', 556}, {'v', 500}, {'x', 500},
        {'E', 667}, {'P', 667}, {'T', 611}, {'m', 833}, {'M', 833}, {'V', 667}};
    // Characters missing from the table get 556, which is the width of Helvetica's digits, so the
    // dates in the tests need no entries.
    auto it = anchos.find(c);
    return it == anchos.end() ? 556 : it->second;
}

// `texto` turned a quarter, one text object per glyph, up the page from (x, y) or down it.
std::string vertical_por_glifos(const std::string &texto, double x, double y, bool sube) {
    std::string s;
    for (char c : texto) {
        // A space draws nothing and just moves on, by 2.78 points at size 10. The gap is then the
        // one sign of where a word ends, which is what these tests are about.
        if (c != ' ')
            s += "BT /F1 10 Tf " + std::string(sube ? "0 1 -1 0 " : "0 -1 1 0 ") +
                 std::to_string(x) + " " + std::to_string(y) + " Tm (" + std::string(1, c) +
                 ") Tj ET\n";
        // Widths are per 1000 units at size 10, so a "P" of 667 moves the next glyph by 6.67
        // points. Steps that differ from the font's own widths would open gaps inside words.
        y += (sube ? 1 : -1) * avance_helvetica(c) * 10 / 1000;
    }
    return s;
}

// Each of `frases` stands whole in the DOCX's text and in the HTML.
// The HTML's text, without its tags: a phrase may run across spans of other styles.
std::string sin_etiquetas(const Bytes &html) {
    // A tag leaves no space behind, so words of neighbouring paragraphs may touch. Entities stay
    // encoded, so the phrases searched must not contain signs that HTML escapes.
    std::string r;
    bool dentro = false;
    for (char c : html) {
        if (c == '<' || c == '>')
            dentro = c == '<';
        else if (!dentro)
            r += c;
    }
    return r;
}

// Exports `pdf` in both formats and looks for each phrase whole. The formats share the
// expectations because tags are taken out of both before the search.
void frases_en_docx_y_html(const Bytes &pdf, std::initializer_list<const char *> frases) {
    auto docx = convertir::a_docx(pdfium(), pdf, std::nullopt, todo());
    prueba::CarpetaTemporal t;
    auto partes = abrir_paquete(docx, t);
    auto html = convertir::a_html(pdfium(), pdf, std::nullopt, todo());
    for (const std::string &s : {textos(partes["word/document.xml"], "w:t"), sin_etiquetas(html)})
        for (const char *frase : frases)
            EXPECT_NE(s.find(frase), std::string::npos) << frase << "\n" << s;
}

} // namespace

// Text turned a quarter and drawn glyph by glyph (an axis label, a margin note) is written as
// its words, up the page and down it, beside the page's horizontal text.
TEST(Convertir, TextoVerticalPorGlifos) {
    // The upward label starts at y 300 and the downward one at 600, on either side of the
    // horizontal line, so neither touches it.
    std::string pagina = linea("F1", 11, 150, 700, "Una linea horizontal del cuerpo") +
                         vertical_por_glifos("Presion arterial", 100, 300, true) +
                         vertical_por_glifos("Texto hacia abajo", 500, 600, false);
    Bytes pdf = prueba::pdf_con_contenido({{{pagina}}}, 612, 792);
    auto referencia = prueba::texto_de_pagina(pdf, 1);
    // The text extraction must find the upward label as words too, which shows that the glyph
    // steps of the fixture are right.
    ASSERT_NE(referencia.find("Presion arterial"), std::string::npos) << referencia;
    frases_en_docx_y_html(
        pdf, {"Una linea horizontal del cuerpo", "Presion arterial", "Texto hacia abajo"});
}

// Text set at a slant and drawn glyph by glyph (chart labels at 30° and 60°, in Helvetica with
// no /Widths, so the glyph advances come from the font itself) is written as its words: no
// line per glyph, no space inside a word.
TEST(Convertir, TextoInclinadoPorGlifos) {
    auto inclinado = [](const std::string &texto, double x, double y, double grados) {
        // The matrix is a plain rotation, cosine and sine with the sine negated in the third
        // place, so the glyphs keep their size of 10.
        double c = std::cos(grados * M_PI / 180), s = std::sin(grados * M_PI / 180);
        std::string r;
        for (char g : texto) {
            if (g != ' ')
                r += "BT /F1 10 Tf " + std::to_string(c) + " " + std::to_string(s) + " " +
                     std::to_string(-s) + " " + std::to_string(c) + " " + std::to_string(x) + " " +
                     std::to_string(y) + " Tm (" + std::string(1, g) + ") Tj ET\n";
            // The pen moves along the slant, so both coordinates change. An "M" of 833 at 60°
            // moves 4.17 points across and 7.21 up, a step that looks like a new line if only the
            // height is compared.
            double avance = avance_helvetica(g) * 10 / 1000;
            x += avance * c;
            y += avance * s;
        }
        return r;
    };
    std::string pagina = linea("F1", 11, 72, 700, "Ventas por mes del cuerpo") +
                         inclinado("Mar 11 2012", 100, 400, 60) +
                         inclinado("Ventas del trimestre", 250, 300, 30);
    Bytes pdf = prueba::pdf_con_contenido({{{pagina}}}, 612, 792);
    frases_en_docx_y_html(pdf,
                          {"Ventas por mes del cuerpo", "Mar 11 2012", "Ventas del trimestre"});
}

// Text set along a curve, each glyph raised a little more than the one before (text rise), is
// one line: its glyphs in their order, its words whole.
TEST(Convertir, TextoEnCurvaEnUnaLinea) {
    // All of it is one text object, so the text rise alone lifts the glyphs. The seven letters go
    // from 0 to 6 × 1.4 = 8.4 points, most of the type size, while the words before and after stay
    // on the baseline.
    std::string curva = "BT /F1 10 Tf 72 400 Td (Berg- und ) Tj";
    float sube = 0;
    for (char g : std::string("Talbahn")) {
        curva += " " + std::to_string(sube) + " Ts (" + std::string(1, g) + ") Tj";
        sube += 1.4f;
    }
    // The rise stays in force until it is changed, so it goes back to 0 before the last word.
    curva += " 0 Ts ( Ende) Tj ET\n";
    std::string pagina = linea("F1", 11, 72, 700, "Una linea del cuerpo") + curva;
    Bytes pdf = prueba::pdf_con_contenido({{{pagina}}}, 612, 792);
    frases_en_docx_y_html(pdf, {"Una linea del cuerpo", "Berg- und Talbahn Ende"});
}

// A paragraph flows anew: a word that a hyphen breaks at a line's end is written whole, and a
// hyphen before an upper case letter stays, as in a name.
TEST(Convertir, PalabrasPartidasAlFinalDeLinea) {
    // The lines are 13 points apart and share their left edge, so they form one paragraph. "cor-"
    // and "tada" lose the hyphen, "Jean-" and "Pierre" keep it, and the other words at a break are
    // joined with one space.
    std::string pagina = linea("F1", 11, 72, 700, "Un parrafo con una palabra cor-") +
                         linea("F1", 11, 72, 687, "tada y con un nombre, Jean-") +
                         linea("F1", 11, 72, 674, "Pierre, al final del parrafo.");
    Bytes pdf = prueba::pdf_con_contenido({{{pagina}}}, 612, 792);
    frases_en_docx_y_html(pdf, {"una palabra cortada y con un nombre, Jean-Pierre, al final"});
}

// A sub- or superscript, smaller and well off the baseline, stays in its line, beside the glyph it
// belongs to.
TEST(Convertir, IndicesEnSuLinea) {
    // The rise moves the 7-point figures 4.5 points down and 5 up, and the next line is 14 points
    // below. The minus sign in the exponent must stay: it stands within a line, not at its end.
    std::string pagina = "BT /F1 11 Tf 72 700 Td (El agua es H) Tj /F1 7 Tf -4.5 Ts (2) Tj "
                         "/F1 11 Tf 0 Ts (O y la luz mide 10) Tj /F1 7 Tf 5 Ts (-7) Tj "
                         "/F1 11 Tf 0 Ts ( metros de largo.) Tj ET\n" +
                         linea("F1", 11, 72, 686, "Otra linea del mismo parrafo.");
    Bytes pdf = prueba::pdf_con_contenido({{{pagina}}}, 612, 792);
    frases_en_docx_y_html(pdf, {"El agua es H2O y la luz mide 10-7 metros de largo. Otra linea"});
}

// A glyph whose code reads as nothing (a space the font's map leaves out) still parts the words
// on either side of the gap it leaves.
TEST(Convertir, HuecoDeUnCodigoSinTexto) {
    // The length is given because the zero byte in the middle would otherwise end the string. That
    // byte is the code that reads as nothing, and the export must put a space in its place.
    Bytes pdf = prueba::pdf_dos_bytes({std::string("Example\0text: and more", 23)});
    frases_en_docx_y_html(pdf, {"Example text: and more"});
}

// `pdf` with a Type 3 font /T3 on its page: code i + 1 draws a bar named `nombres[i]` ("space"
// is blank). Its matrix is `matriz` times the identity, its glyphs `u` times the usual 600 by 700
// units, so each draws 0.6 by 0.7 of the size when `matriz` × `u` is 0.001.
Bytes con_tipo3(const Bytes &pdf, const std::vector<std::string> &nombres, double matriz,
                double u) {
    // Scales one glyph measure by `u` and writes it in its shortest form: 600 with `u` 0.1 becomes
    // "60".
    auto n = [&](double v) {
        char b[32];
        std::snprintf(b, sizeof b, "%g", v * u);
        return std::string(b);
    };
    return prueba::con_objetos(pdf, [&](QPDF &q) {
        auto hoja = QPDFPageDocumentHelper(q).getAllPages()[0].getObjectHandle();
        auto procs = QPDFObjectHandle::newDictionary();
        std::string diferencias = "[1";
        std::string anchos = "[";
        for (const auto &nombre : nombres) {
            // Names, widths and drawings are added in the same turn of the loop, so code i + 1
            // means the same glyph in all three. A blank declares only its width of 250 with d0;
            // the others declare width and box with d1 and then fill a bar.
            bool blanco = nombre == "space";
            diferencias += " /" + nombre;
            anchos += " " + n(blanco ? 250 : 600);
            procs.replaceKey("/" + nombre,
                             QPDFObjectHandle::newStream(
                                 &q, blanco ? n(250) + " 0 d0"
                                            : n(600) + " 0 0 0 " + n(500) + " " + n(700) + " d1 " +
                                                  n(50) + " 0 " + n(400) + " " + n(700) + " re f"));
        }
        char m[32];
        std::snprintf(m, sizeof m, "%g", matriz);
        // The codes start at 1, which has to agree in three places: /FirstChar, the number that
        // opens /Differences, and `octal`.
        auto fuente = q.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 " + n(600) + " " + n(700) +
            "] /FontMatrix [" + m + " 0 0 " + m + " 0 0] /FirstChar 1 /LastChar " +
            std::to_string(nombres.size()) + " /Widths " + anchos +
            "] /Encoding << /Type /Encoding /Differences " + diferencias + "] >> >>"));
        fuente.replaceKey("/CharProcs", procs);
        auto recursos = hoja.getKey("/Resources");
        // The font goes into copies of the dictionaries, so a page that shares the originals is
        // not affected.
        auto dic_fuentes = recursos.getKey("/Font").shallowCopy();
        dic_fuentes.replaceKey("/T3", fuente);
        auto nuevos = recursos.shallowCopy();
        nuevos.replaceKey("/Font", dic_fuentes);
        hoja.replaceKey("/Resources", nuevos);
    });
}

// Code i + 1 as an octal escape.
std::string octal(size_t i) {
    char o[8];
    // The code is written as three octal digits, so the low codes do not stand in the stream as
    // raw control bytes, where a carriage return would be read as a line feed. Three digits also
    // stop a digit that follows from being taken in: index 8 gives "\011".
    std::snprintf(o, sizeof o, "\\%03o", unsigned(i + 1));
    return o;
}

// A Type 3 font without /ToUnicode whose codes are named by its /Differences: the export reads
// the glyph names as pdftotext does (plain, accented, uniXXXX), beside the page's other text.
TEST(Convertir, TextoEnFuentesTipo3) {
    const std::vector<std::string> nombres = {"H", "o", "l", "a",      "space",   "m",
                                              "u", "n", "d", "eacute", "uni00F1", "period"};
    std::string codigos;
    // Shows each code once in order, so the names spell out the expected text: "Hola mundé", then
    // ñ and a period.
    for (size_t i = 0; i < nombres.size(); ++i)
        codigos += octal(i);
    std::string pagina = linea("F1", 11, 72, 700, "Linea en Helvetica") +
                         "BT /T3 12 Tf 72 650 Td (" + codigos + ") Tj ET\n";
    Bytes pdf = con_tipo3(prueba::pdf_con_contenido({{{pagina}}}, 612, 792), nombres, 0.001, 1);
    auto referencia = prueba::texto_de_pagina(pdf, 1);
    ASSERT_NE(referencia.find("Hola mundé\u00f1."), std::string::npos) << referencia;
    prueba::CarpetaTemporal t;
    auto partes = abrir_paquete(convertir::a_docx(pdfium(), pdf, std::nullopt, todo()), t);
    auto html = convertir::a_html(pdfium(), pdf, std::nullopt, todo());
    for (const std::string &s :
         {textos(partes["word/document.xml"], "w:t"), std::string(html.begin(), html.end())}) {
        EXPECT_NE(s.find("Linea en Helvetica"), std::string::npos) << s;
        EXPECT_NE(s.find("Hola mundé\u00f1."), std::string::npos) << s;
    }
}

// A Type 3 font drawing in large units of its own at a tiny stated size: the export writes the
// size its glyphs draw at (14 pt tall here), not the stated 0.2 pt, and keeps the text whole.
TEST(Convertir, TipoTresEnUnidadesPropias) {
    const std::vector<std::string> nombres = {"H", "o", "l", "a", "space", "m", "u", "n", "d"};
    // The indexes pick letters from `nombres`: the first piece spells "Hola mu" and the second
    // "ndo", so the word breaks between two text objects.
    std::string uno, dos;
    for (size_t i : {0, 1, 2, 3, 4, 5, 6})
        uno += octal(i);
    for (size_t i : {7, 8, 1})
        dos += octal(i);
    // Each glyph advances 12 pt and the space 5 pt: the second piece starts half a point after
    // the first ends, as kerning leaves it.
    std::string pagina = "BT /T3 0.2 Tf 72 700 Td (" + uno +
                         ") Tj ET BT /T3 0.2 Tf 149.5 700 Td (" + dos + ") Tj ET\n";
    // Each size is the glyph's units × 0.1 × the matrix 1 × the stated 0.2: a width of 600 gives
    // 12 points and a height of 700 gives 14. The first piece takes six glyphs and a space, 6 × 12
    // + 5 = 77, and ends at 149.
    Bytes pdf = con_tipo3(prueba::pdf_con_contenido({{{pagina}}}, 612, 792), nombres, 1, 0.1);
    frases_en_docx_y_html(pdf, {"Hola mundo"});
    prueba::CarpetaTemporal t;
    auto partes = abrir_paquete(convertir::a_docx(pdfium(), pdf, std::nullopt, todo()), t);
    // The size of every run, in half points, as its own or as the document's default.
    const std::string xml = partes["word/styles.xml"] + partes["word/document.xml"];
    // The raw string has a delimiter of its own because the pattern contains a closing parenthesis
    // followed by a quote, which would end a plain one.
    std::regex sz(R"re(<w:sz w:val="([0-9]+)")re");
    size_t vistos = 0;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), sz); it != std::sregex_iterator();
         ++it, ++vistos) {
        int medios = std::stoi((*it)[1]);
        // The range, in half points, is 12 to 20 points, around the 14 the glyphs measure. The
        // stated 0.2 would come out near zero.
        EXPECT_TRUE(medios >= 24 && medios <= 40) << medios;
    }
    // Without a single match the loop would have checked nothing, and the test would pass for no
    // reason.
    EXPECT_GT(vistos, 0u) << xml;
}

// Text drawn twice over itself, a hair apart (bold faked by overprinting), is written once,
// whether drawn as a whole line or glyph by glyph; the same word repeated along a line stays.
TEST(Convertir, TextoSobreimpresoUnaVez) {
    auto por_glifos = [](const char *fuente, const std::string &texto, double x, double y) {
        std::string s;
        for (char c : texto) {
            // Spaces are not drawn, so the words of this version are parted by gaps alone, and the
            // copy has to be recognised glyph by glyph.
            if (c != ' ')
                s += linea(fuente, 11, x, y, std::string(1, c));
            x += avance_helvetica(c) * 11 / 1000;
        }
        return s;
    };
    // The copy is shifted by 0.4 points as a line, by 0.3 and 0.2 as glyphs, and not at all in the
    // last case, where just the font changes. A comparison that asked for equal positions or equal
    // fonts would miss one of them.
    struct Caso {
        const char *nombre;
        std::string contenido;
    } casos[] = {
        {"linea", linea("F1", 11, 72, 700, "Texto en negrita simulada") +
                      linea("F1", 11, 72.4, 700, "Texto en negrita simulada")},
        {"glifos", por_glifos("F1", "Texto en negrita simulada", 72, 700) +
                       por_glifos("F1", "Texto en negrita simulada", 72.3, 700.2)},
        {"glifos en otra fuente", por_glifos("F1", "Texto en negrita simulada", 72, 700) +
                                      por_glifos("F3", "Texto en negrita simulada", 72, 700)}};
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        // The three words "eco" are about 17.7 points wide and start 28 apart, so they repeat
        // without lying on each other. They guard against removing repeated text by its content
        // alone.
        std::string pagina = c.contenido + linea("F1", 11, 72, 650, "eco") +
                             linea("F1", 11, 100, 650, "eco") + linea("F1", 11, 128, 650, "eco");
        Bytes pdf = prueba::pdf_con_contenido({{{pagina}}}, 612, 792);
        prueba::CarpetaTemporal t;
        auto partes = abrir_paquete(convertir::a_docx(pdfium(), pdf, std::nullopt, todo()), t);
        auto html = convertir::a_html(pdfium(), pdf, std::nullopt, todo());
        for (const std::string &s :
             {textos(partes["word/document.xml"], "w:t"), std::string(html.begin(), html.end())}) {
            EXPECT_NE(s.find("Texto en negrita simulada"), std::string::npos) << s;
            // Counting one word of the phrase also catches a copy that was removed only in part.
            EXPECT_EQ(cuenta(s, "simulada"), 1u) << s;
            EXPECT_EQ(cuenta(s, "eco"), 3u) << s;
        }
    }
}

// Words set apart only by a TJ adjustment inside one text object keep their space (a list
// number wider than its neighbours', words placed one by one); letters set apart evenly by
// character spacing, or brought closer by kerning, stay one word.
TEST(Convertir, EspaciosDeAjustesDentroDeUnTexto) {
    // A negative number in TJ moves to the right, in thousandths of the size: -110 at size 11 is
    // 1.21 points and -300 is 3.3, where a real space takes 3.06. The spacing of 2 points in the
    // third case is wider than that first gap, so a fixed limit cannot tell them apart. `nunca` is
    // the text that the wrong choice would give.
    struct Caso {
        const char *contenido, *espera, *nunca;
    } casos[] = {
        {"[(10.) -110 (Enlace a la pagina diez)] TJ", "Enlace a la pagina diez", "10.Enlace"},
        {"[(primera) -300 (segunda) -300 (tercera)] TJ", "primera segunda tercera",
         "primerasegunda"},
        {"2 Tc (espaciado) Tj", "espaciado", "e s p"},
        {"[(A) 80 (V) 80 (E) 80 (N) 80 (I) 80 (D) 80 (A)] TJ", "AVENIDA", "A V"}};
    for (const auto &c : casos) {
        SCOPED_TRACE(c.contenido);
        std::string pagina = "BT /F1 11 Tf 72 700 Td " + std::string(c.contenido) + " ET\n" +
                             linea("F1", 11, 72, 660, "Parrafo siguiente del documento");
        Bytes pdf = prueba::pdf_con_contenido({{{pagina}}}, 612, 792);
        prueba::CarpetaTemporal t;
        auto partes = abrir_paquete(convertir::a_docx(pdfium(), pdf, std::nullopt, todo()), t);
        auto html = convertir::a_html(pdfium(), pdf, std::nullopt, todo());
        for (const std::string &s :
             {textos(partes["word/document.xml"], "w:t"), std::string(html.begin(), html.end())}) {
            EXPECT_NE(s.find(c.espera), std::string::npos) << s;
            EXPECT_EQ(s.find(c.nunca), std::string::npos) << s;
        }
    }
}

// A slide's page picture leaves out the text that its text boxes show, the text inside forms
// too, so no word is shown twice; the form's image stays in the picture.
TEST(Convertir, FondoDeDiapositivaSinElTexto) {
    Bytes pdf = con_formularios();
    prueba::CarpetaTemporal t;
    auto partes = abrir_paquete(convertir::a_pptx(pdfium(), pdf, std::nullopt, todo()), t);
    auto textos_diapositiva = textos(partes["ppt/slides/slide1.xml"], "a:t");
    EXPECT_NE(textos_diapositiva.find("Texto dentro del formulario XObject"), std::string::npos);
    const auto &jpeg = partes["ppt/media/fondo1.jpeg"];
    // Turned into grey, the picture has one byte for each pixel, which is what the index below
    // counts on.
    auto im =
        codec::convertir(codec::decodificar(std::span((const uint8_t *)jpeg.data(), jpeg.size())),
                         codec::Canales::Gris);
    // Dark pixels in a band of the page, its top and bottom in points from the top.
    auto oscuros = [&](double arriba, double abajo, double izquierda, double derecha) {
        // The scale comes from the picture's own width over the page's 612 points, so the check
        // does not depend on the resolution the slide uses.
        double k = double(im.ancho) / 612;
        size_t n = 0;
        // The band is also cut at the picture's edges, so rounding cannot read past the pixels.
        for (auto y = uint32_t(arriba * k); y < uint32_t(abajo * k) && y < im.alto; ++y)
            for (auto x = uint32_t(izquierda * k); x < uint32_t(derecha * k) && x < im.ancho; ++x)
                n += im.pixeles[size_t(y) * im.ancho + x] < 128;
        return n;
    };
    // These are the three baselines as seen on the page; the last is the inner form's 650 lowered
    // by its 100 points. Each band goes from 12 points above the baseline to 4 below, and any
    // trace of 12-point text would leave dark pixels in it.
    for (double base : {700.0, 650.0, 550.0}) {
        SCOPED_TRACE(base);
        EXPECT_EQ(oscuros(792 - base - 12, 792 - base + 4, 60, 400), 0u);
    }
    // The picture lies between 300 and 350 points from the bottom. Dark pixels there show that the
    // forms were drawn and that only their text was left out; without this an empty picture would
    // pass.
    EXPECT_GT(oscuros(792 - 350, 792 - 300, 72, 172), 0u);
}

// A widget whose appearance states have no /AS to choose among them, the first naming an object
// the file lacks: the export goes on without it, and a checked box still shows its state.
TEST(Convertir, EstadosDeAparienciaSinElegido) {
    Bytes pdf = prueba::con_objetos(
        prueba::pdf_con_contenido({{{linea("F1", 11, 72, 700, "Texto de la hoja")}}}, 612, 792),
        [](QPDF &q) {
            auto hoja = QPDFPageDocumentHelper(q).getAllPages()[0].getObjectHandle();
            auto estado = [&](const std::string &texto) {
                auto f =
                    QPDFObjectHandle::newStream(&q, "BT /Helv 10 Tf 2 4 Td (" + texto + ") Tj ET");
                f.getDict().replaceKey(
                    "/Resources", QPDFObjectHandle::parse("<< /Font << /Helv << /Type /Font "
                                                          "/Subtype /Type1 /BaseFont /Helvetica "
                                                          ">> >> >>"));
                f.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 120 20]"));
                return f;
            };
            auto anotaciones = QPDFObjectHandle::newArray();
            // The first box chooses /Yes through /AS. The second chooses nothing, and its first
            // state is a name that serves as a mark to be replaced later. The "0 0 R" entries only
            // hold the place of the streams set below.
            for (const char *extra : {"/AS /Yes /AP << /N << /Yes 0 0 R /Off 0 0 R >> >>",
                                      "/AP << /N << /A /MarcaRot /Yes 0 0 R >> >>"}) {
                auto w = q.makeIndirectObject(prueba::objeto_pdf(
                    q, "<< /Type /Annot /Subtype /Widget /FT /Btn /F 4 /Rect [72 600 192 620] " +
                           std::string(extra) + " >>"));
                // The handle refers to the widget's own dictionary, so replacing keys in it
                // changes the widget without setting /AP again.
                auto n = w.getKey("/AP").getKey("/N");
                // The array is still empty while the first widget is made, which tells the two
                // apart without a counter.
                n.replaceKey("/Yes", estado(anotaciones.getArrayNItems() == 0 ? "Casilla marcada"
                                                                              : "Otra casilla"));
                if (n.hasKey("/Off"))
                    n.replaceKey("/Off", estado("Casilla en blanco"));
                w.replaceKey("/P", hoja);
                anotaciones.appendItem(w);
            }
            hoja.replaceKey("/Annots", anotaciones);
        });
    // The first state names an object the file does not have (same length: the offsets stay).
    const std::string marca = "/MarcaRot", rota = "9999 0 R ";
    // The mark is searched in the finished bytes, which needs it to stand there uncompressed; if
    // it does not, the check below stops the test before anything is written.
    auto en = std::search(pdf.begin(), pdf.end(), marca.begin(), marca.end());
    ASSERT_NE(en, pdf.end());
    std::copy(rota.begin(), rota.end(), en);
    auto html = convertir::a_html(pdfium(), pdf, std::nullopt, todo());
    std::string s(html.begin(), html.end());
    // The second box is not expected to show its text. What counts is that the page and the first
    // box come out in spite of it.
    for (const char *v : {"Texto de la hoja", "Casilla marcada"})
        EXPECT_NE(s.find(v), std::string::npos) << v << "\n" << s;
    EXPECT_EQ(s.find("Casilla en blanco"), std::string::npos);
}

// The value of a text or choice field whose widget has no appearance (the file asks viewers to
// build one) is exported at its place; a hidden widget and a password field are not.
// Right-to-left text as LibreOffice writes it, alone, with a number and inside a left-to-right
// line: each paragraph of the export reads as the source did.
TEST(Convertir, TextoDeDerechaAIzquierdaEnOrdenDeLectura) {
    if (prueba::ejecutar({"soffice", "--version"}).estado != 0)
        GTEST_SKIP() << "LibreOffice (soffice) no está instalado";
    // The flag says whether the paragraph runs from right to left. The second one runs from left
    // to right with Hebrew inside, and two others hold numbers, which keep their left-to-right
    // order within the line.
    const std::vector<std::pair<bool, std::string>> parrafos = {
        {true, "שלום לכם חברים יקרים"},
        {false, "Plumara exporta שלום עולם sin perder nada"},
        {true, "الخطوط العربية الجميلة 2024 هنا"},
        {true, "מספר 42 בתוך משפט"},
    };
    prueba::CarpetaTemporal t;
    std::string fuente = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>";
    for (const auto &[rtl, texto] : parrafos)
        fuente += std::string(rtl ? "<p dir=\"rtl\">" : "<p>") + texto + "</p>";
    fuente += "</body></html>";
    prueba::escribir(t / "b.html", Bytes(fuente.begin(), fuente.end()));
    std::string perfil = "-env:UserInstallation=file://" + (t / "perfil").string();
    // The import filter makes LibreOffice open the page as a text document, whose PDF export is
    // the one wanted here.
    auto r = prueba::ejecutar({"timeout", "240", "soffice", perfil, "--headless",
                               "--infilter=HTML (StarWriter)", "--convert-to", "pdf", "--outdir",
                               (t / "salida").string(), (t / "b.html").string()});
    ASSERT_EQ(r.estado, 0) << r.salida << r.errores;
    auto pdf = prueba::leer(t / "salida" / "b.pdf");

    // Compared without spaces: LibreOffice draws no space glyph between a number and the
    // right-to-left word after it (pdftotext joins them too).
    std::string esperado;
    for (const auto &[rtl, texto] : parrafos)
        for (const auto &w : prueba::palabras(texto))
            esperado += w;
    // Treats the exported paragraphs as `esperado` was built, so the two strings differ only if
    // words or their order do, not where spaces or breaks fall.
    auto plano = [](const std::vector<std::string> &ps) {
        std::string r;
        for (const auto &p : ps)
            for (const auto &w : prueba::palabras(p))
                r += w;
        return r;
    };
    auto partes = abrir_paquete(convertir::a_docx(pdfium(), pdf, std::nullopt, todo()), t);
    std::vector<std::string> de_docx;
    const std::string &doc = partes["word/document.xml"];
    // Cuts the document after each paragraph's end; the 6 is the length of that closing tag.
    // Reading paragraph by paragraph keeps the last word of one from touching the first of the
    // next.
    for (size_t a = 0, b; (b = doc.find("</w:p>", a)) != std::string::npos; a = b + 6)
        de_docx.push_back(textos(doc.substr(a, b - a), "w:t"));
    EXPECT_EQ(plano(de_docx), esperado);
    auto html = convertir::a_html(pdfium(), pdf, std::nullopt, todo());
    std::string h(html.begin(), html.end());
    std::vector<std::string> de_html;
    // The sign after the "p" keeps other tags that begin with the same letter out. The lazy class
    // matches line breaks too, which a dot would not, and stops at the first closing tag.
    std::regex p("<p[ >][\\s\\S]*?</p>");
    for (auto it = std::sregex_iterator(h.begin(), h.end(), p); it != std::sregex_iterator(); ++it)
        de_html.push_back(std::regex_replace(it->str(), std::regex("<[^>]*>"), ""));
    EXPECT_EQ(plano(de_html), esperado);
}

// Form values and comments that carry no usable appearance must be read from the fields themselves
// and placed where their rectangles are, between the two lines of the page. Hidden items, the
// password and an outdated appearance must not get through.
TEST(Convertir, ValoresYComentariosSinApariencia) {
    std::string pagina = linea("F1", 11, 72, 700, "Nombre del solicitante") +
                         linea("F1", 11, 72, 500, "Texto al pie del formulario");
    Bytes pdf = prueba::con_objetos(prueba::pdf_con_contenido({{{pagina}}}, 612, 792), [](QPDF &q) {
        auto hoja = QPDFPageDocumentHelper(q).getAllPages()[0].getObjectHandle();
        auto campos = QPDFObjectHandle::newArray();
        auto anotaciones = QPDFObjectHandle::newArray();
        // The rectangles are 20 points high and stacked from 520 to 680, between the lines at 700
        // and 500, so position alone gives a clear order. /F 6 adds Hidden to Print. /Ff 8192
        // marks a password field, and 131072 makes the choice field a drop-down list.
        struct Campo {
            const char *nombre, *extra;
            int y;
        } cs[] = {{"Nombre", "/Subtype /Widget /FT /Tx /V (Valor del campo) /F 4", 660},
                  {"Oculto", "/Subtype /Widget /FT /Tx /V (Campo escondido) /F 6", 620},
                  {"Clave", "/Subtype /Widget /FT /Tx /Ff 8192 /V (secreto123) /F 4", 580},
                  {"Lista", "/Subtype /Widget /FT /Ch /Ff 131072 /V (Opcion elegida) /F 4", 540},
                  // An appearance that draws only the box: viewers build it anew from the value.
                  {"Vacio", "/Subtype /Widget /FT /Tx /V (Valor de caja vacia) /F 4", 640},
                  // An appearance that still shows an earlier value.
                  {"Viejo", "/Subtype /Widget /FT /Tx /V (Valor nuevo) /F 4", 520},
                  {"Nota", "/Subtype /FreeText /Contents (Comentario sin apariencia) /F 4", 600},
                  {"Nota oculta", "/Subtype /FreeText /Contents (Comentario escondido) /F 6", 560}};
        for (const auto &c : cs) {
            auto w = q.makeIndirectObject(QPDFObjectHandle::parse(
                "<< /Type /Annot /T (" + std::string(c.nombre) + ") " + c.extra +
                " /DA (/Helv 11 Tf 0 g) /Rect [72 " + std::to_string(c.y) + " 300 " +
                std::to_string(c.y + 20) + "] >>"));
            w.replaceKey("/P", hoja);
            // Two fields do have an appearance, and it disagrees with the value: one draws an
            // empty box, the other an older text. The value must win in both.
            if (std::string(c.nombre) == "Vacio" || std::string(c.nombre) == "Viejo") {
                bool viejo = std::string(c.nombre) == "Viejo";
                auto caja =
                    q.newStream(viejo ? "/Tx BMC BT /Helv 11 Tf 2 5 Td (Texto viejo) Tj ET EMC"
                                      : "0 G 0.5 0.5 227 19 re s /Tx BMC EMC");
                caja.replaceDict(QPDFObjectHandle::parse(
                    "<< /Type /XObject /Subtype /Form /BBox [0 0 228 20] /Resources << /Font << "
                    "/Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>"));
                auto ap = QPDFObjectHandle::newDictionary();
                ap.replaceKey("/N", caja);
                w.replaceKey("/AP", ap);
            }
            // Widgets are form fields and go into the form's list as well as the page's. Free text
            // comments are annotations only.
            if (w.getKey("/Subtype").isNameAndEquals("/Widget"))
                campos.appendItem(w);
            anotaciones.appendItem(w);
        }
        hoja.replaceKey("/Annots", anotaciones);
        auto formulario = QPDFObjectHandle::newDictionary();
        formulario.replaceKey("/Fields", campos);
        // This flag asks viewers to build the appearances from the values, which is what makes the
        // old text outdated.
        formulario.replaceKey("/NeedAppearances", QPDFObjectHandle::newBool(true));
        q.getRoot().replaceKey("/AcroForm", q.makeIndirectObject(formulario));
    });
    prueba::CarpetaTemporal t;
    auto partes = abrir_paquete(convertir::a_docx(pdfium(), pdf, std::nullopt, todo()), t);
    auto html = convertir::a_html(pdfium(), pdf, std::nullopt, todo());
    for (const std::string &s :
         {textos(partes["word/document.xml"], "w:t"), std::string(html.begin(), html.end())}) {
        for (const char *v : {"Nombre del solicitante", "Valor del campo", "Opcion elegida",
                              "Comentario sin apariencia", "Valor de caja vacia", "Valor nuevo"})
            EXPECT_NE(s.find(v), std::string::npos) << v << "\n" << s;
        // The order follows the heights on the page: 700, 660, 600 and 500. Values gathered at the
        // end of the text would pass the searches above but fail here.
        EXPECT_LT(s.find("Nombre del solicitante"), s.find("Valor del campo"));
        EXPECT_LT(s.find("Valor del campo"), s.find("Comentario sin apariencia"));
        EXPECT_LT(s.find("Comentario sin apariencia"), s.find("Texto al pie del formulario"));
        for (const char *v :
             {"Campo escondido", "secreto123", "Comentario escondido", "Texto viejo"})
            EXPECT_EQ(s.find(v), std::string::npos) << v;
    }
}

} // namespace prueba_convertir

/*
 * Checks the incremental PDF update, which appends changed objects and a new cross-reference
 * section after the original bytes. An Actualizacion is made from the original, objects are read
 * with dic, changed or added with poner, numbered with reservar, and written once by escribir,
 * which is called on a moved object. Results are examined as raw text after the original's end and
 * through qpdf, an independent reader. Some originals come from qpdf and others from pdf_a_mano,
 * whose layout is known to the byte.
 */
#include "motor/firma/escritura.h"

#include "motor/documento.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

#include <cstring>
#include <regex>

namespace prueba_firma_escritura {

using namespace plumara_core;
using namespace plumara_core::firma;
using namespace plumara_core::firma::escritura;
using prueba::Bytes;
using prueba::error_de;

namespace {

std::string texto_de(const Objeto &o) {
    Bytes b;
    ser(o, b);
    return std::string(b.begin(), b.end());
}

// A PDF written by hand (classic table, offsets computed), objects given as their bodies.
struct PdfAMano {
    // The default is a one-page document. Objects are written in the order of this list, and gaps
    // in the numbers are allowed.
    std::vector<std::pair<int, std::string>> objetos = {
        {1, "<</Type /Catalog/Pages 2 0 R>>"},
        {2, "<</Type /Pages/Kids [3 0 R]/Count 1>>"},
        {3, "<</Type /Page/Parent 2 0 R/MediaBox [0 0 200 200]>>"}};
    std::string id = {};     // the trailer's /ID array, or none
    bool nueva_linea = true; // after %%EOF
    std::string basura = {}; // before the header; offsets count from the header
};

// Each offset is the length of the text so far, taken just before the object is added. The junk is
// prepended at the very end, so it shifts no recorded offset.
Bytes pdf_a_mano(const PdfAMano &p) {
    std::string s = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::map<int, size_t> pos;
    int mayor = 0;
    for (auto &[n, cuerpo] : p.objetos) {
        pos[n] = s.size();
        s += std::to_string(n) + " 0 obj\n" + cuerpo + "\nendobj\n";
        mayor = std::max(mayor, n);
    }
    size_t xref = s.size();
    // Rows of a classic table are exactly 20 bytes long, which is why they end in CR LF after the
    // one-letter type. Entry 0 is the fixed free one.
    s += "xref\n0 " + std::to_string(mayor + 1) + "\n0000000000 65535 f\r\n";
    for (int n = 1; n <= mayor; ++n) {
        char linea[32];
        // Numbers without an object get a free row, since the single section has to cover 0 to the
        // highest. With objects 1, 2 and 5, rows 3 and 4 are free and /Size is 6.
        if (pos.count(n))
            std::snprintf(linea, sizeof linea, "%010zu 00000 n\r\n", pos[n]);
        else
            std::snprintf(linea, sizeof linea, "0000000000 00001 f\r\n");
        s += linea;
    }
    s += "trailer\n<</Size " + std::to_string(mayor + 1) + "/Root 1 0 R" +
         (p.id.empty() ? "" : "/ID " + p.id) + ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF";
    if (p.nueva_linea)
        s += "\n";
    s = p.basura + s;
    return Bytes(s.begin(), s.end());
}

// The new file must start with the old one and be at least as long. The tests that rely on this
// compare the prefix first or take it as given.
std::string cola(const Bytes &nuevo, const Bytes &viejo) {
    return std::string(nuevo.begin() + viejo.size(), nuevo.end());
}

// The number after the last "startxref".
uint64_t startxref(const Bytes &b) {
    std::string s(b.begin(), b.end());
    auto p = s.rfind("startxref");
    // 9 is the length of the keyword. stoull skips the line break after it and stops at the first
    // non-digit.
    return std::stoull(s.substr(p + 9));
}

// `qpdf --show-xref`: object number → offset of the uncompressed entries.
std::map<int, uint64_t> xref_qpdf(const Bytes &pdf) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "x.pdf", pdf);
    auto s = prueba::ejecutar({"qpdf", "--show-xref", (t / "x.pdf").string()});
    std::map<int, uint64_t> r;
    // The groups are object number, generation and offset. Objects kept inside object streams have
    // no offset of their own and do not match.
    std::regex linea(R"((\d+)/(\d+): uncompressed; offset = (\d+))");
    for (std::sregex_iterator it(s.salida.begin(), s.salida.end(), linea), fin; it != fin; ++it)
        r[std::stoi((*it)[1])] = std::stoull((*it)[3]);
    return r;
}

} // namespace

TEST(FirmaEscritura, Serializacion) {
    Diccionario widget;
    widget.poner("Type", nombre("Annot"));
    widget.poner("Subtype", nombre("Widget"));
    widget.poner("F", 132);
    Flujo con_largo;
    // A /Length that is already there, here a reference, is replaced by the real size in the same
    // position. The other stream has none and gets it as the last key.
    con_largo.dic.poner("Length", Ref{9, 0});
    con_largo.dic.poner("Filter", nombre("FlateDecode"));
    con_largo.datos = {'a', 'b', 'c'};
    Flujo sin_largo;
    sin_largo.dic.poner("Type", nombre("XObject"));
    // The data ends in a newline, and one more is still written before endstream. /Length counts
    // the data alone, so it is 2.
    sin_largo.datos = {'x', '\n'};
    struct Caso {
        Objeto o;
        std::string esperado;
    };
    // Reals are rounded to four decimals, lose trailing zeros and never use an exponent, which PDF
    // does not allow: 1.23456 gives 1.2346. In names, delimiters, # and bytes outside ASCII become
    // #xx. texto keeps ASCII as a literal string and turns the rest into UTF-16BE with its FEFF
    // mark in hex, so the emoji becomes the pair D83D DE00.
    const Caso casos[] = {
        {Nulo{}, "null"},
        {true, "true"},
        {int64_t{-42}, "-42"},
        {612.0f, "612"},
        {0.5f, "0.5"},
        {2.5f, "2.5"},
        {1e10f, "10000000000"},
        {1.23456f, "1.2346"},
        {-0.25f, "-0.25"},
        {nombre("A B"), "/A#20B"},
        {nombre("a#b/c(d)\x80"), "/a#23b#2Fc#28d#29#80"},
        {Cadena{"a(b)\\\n\r\x01", false}, "(a\\(b\\)\\\\\\n\\r\x01)"},
        {Cadena{"\x01\xAB", true}, "<01AB>"},
        {Arreglo{1, nombre("N"), Ref{3, 1}}, "[1 /N 3 1 R]"},
        {widget, "<</Type /Annot/Subtype /Widget/F 132>>"},
        {con_largo, "<</Length 3/Filter /FlateDecode>>\nstream\nabc\nendstream"},
        {sin_largo, "<</Type /XObject/Length 2>>\nstream\nx\n\nendstream"},
        {texto("Firma 1"), "(Firma 1)"},
        {texto("Año"), "<FEFF004100F1006F>"},
        {texto("\xF0\x9F\x98\x80"), "<FEFFD83DDE00>"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.esperado);
        EXPECT_EQ(texto_de(c.o), c.esperado);
    }

    using Runs = std::vector<std::pair<uint32_t, uint32_t>>;
    // Input in any order is sorted and grouped into pairs of first number and count: 5, 6, 7 and
    // 12 become (5, 3) and (12, 1).
    EXPECT_EQ(contiguos({12, 7, 5, 6}), (Runs{{5, 3}, {12, 1}}));
    EXPECT_EQ(contiguos({}), Runs{});
}

TEST(FirmaEscritura, ConservaElOriginalEnAmbasFormas) {
    struct Caso {
        std::string nombre;
        Bytes pdf;
        // Whether the original ends in a classic table. The update has to use the same form.
        bool tabla;
    };
    auto sin_nl = pdf_a_mano({.nueva_linea = false});
    auto con_cr = pdf_a_mano({});
    // Replaces the last newline, giving a file that ends in a bare CR.
    con_cr.back() = '\r';
    const Caso casos[] = {
        {"tabla de qpdf", prueba::pdf_de_prueba({.paginas = 2}), true},
        {"flujo de qpdf", prueba::pdf_de_prueba({.paginas = 2, .xref_en_flujo = true}), false},
        {"a mano sin salto final", sin_nl, true},
        {"a mano acabado en CR", con_cr, true},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto a = Actualizacion::nueva(c.pdf);
        auto raiz = a.raiz();
        auto cat = a.dic(raiz.num, raiz.gen);
        uint32_t nuevo = a.reservar();
        cat.poner("PlumaraPrueba", Ref{nuevo, 0});
        // cat is a copy, so the change reaches the update only when it is put back.
        a.poner(raiz.num, raiz.gen, cat);
        Diccionario d;
        d.poner("Nota", texto("añadido"));
        a.poner(nuevo, 0, d);
        // The update's /Prev must equal this number, the one found in the original.
        const uint64_t prev = startxref(c.pdf);
        auto e = std::move(a).escribir();

        ASSERT_GT(e.bytes.size(), c.pdf.size());
        EXPECT_EQ(std::memcmp(e.bytes.data(), c.pdf.data(), c.pdf.size()), 0);
        // A separating newline is added only if the original ends in neither LF nor CR, so that
        // the first object starts on its own line.
        bool acaba = c.pdf.back() == '\n' || c.pdf.back() == '\r';
        auto resto = cola(e.bytes, c.pdf);
        EXPECT_EQ(resto.substr(0, acaba ? 0 : 1), acaba ? "" : "\n");
        // Objects are written in ascending order. The root has a lower number than the newly
        // reserved one and comes first; only its first digit is compared.
        EXPECT_EQ(resto.substr(acaba ? 0 : 1, 1), std::to_string(raiz.num).substr(0, 1));
        EXPECT_EQ(resto.find("\nxref\n") != std::string::npos, c.tabla);
        EXPECT_EQ(resto.find("/Type /XRef") != std::string::npos, !c.tabla);
        EXPECT_EQ(prueba::qpdf_check(e.bytes), 0);

        auto xref = xref_qpdf(e.bytes);
        for (auto [n, pos] : e.posiciones)
            EXPECT_EQ(xref[static_cast<int>(n)], pos) << "objeto " << n;

        QPDF q;
        // QPDF reads from this buffer without copying it, so e has to outlive q.
        q.processMemoryFile("x", reinterpret_cast<const char *>(e.bytes.data()), e.bytes.size());
        EXPECT_EQ(q.getTrailer().getKey("/Prev").getIntValue(), static_cast<long long>(prev));
        EXPECT_EQ(*documento::leer_cadena(q.getRoot().getKey("/PlumaraPrueba").getKey("/Nota")),
                  "añadido");
        EXPECT_EQ(prueba::paginas_qpdf(e.bytes), 2 - (c.nombre.starts_with("a mano") ? 1 : 0));
    }
}

TEST(FirmaEscritura, DosActualizacionesSeguidasYBasuraAntesDeLaCabecera) {
    for (bool basura : {false, true}) {
        SCOPED_TRACE(basura ? "con basura" : "sin basura");
        auto base = pdf_a_mano({.basura = basura ? "abc" : ""});
        Bytes actual = base;
        // The second round updates the output of the first, so its /Prev has to point at the first
        // update's table and not at the base's.
        for (int vuelta = 0; vuelta < 2; ++vuelta) {
            auto a = Actualizacion::nueva(actual);
            auto cat = a.dic(1, 0);
            cat.poner("Vuelta", vuelta);
            a.poner(1, 0, cat);
            auto previo = startxref(actual);
            auto e = std::move(a).escribir();
            ASSERT_EQ(std::memcmp(e.bytes.data(), actual.data(), actual.size()), 0);
            auto resto = cola(e.bytes, actual);
            EXPECT_NE(resto.find("/Prev " + std::to_string(previo) + "/Size "), std::string::npos);
            // Offsets count from the header, like the original's.
            const uint64_t shift = basura ? 3 : 0;
            // posiciones counts from the start of the file, while table rows count from the
            // header. With three junk bytes, an object at byte 503 gets the row 0000000500.
            std::string fila = std::to_string(e.posiciones[1] - shift);
            fila = std::string(10 - fila.size(), '0') + fila + " 00000 n\r\n";
            EXPECT_NE(resto.find("\n1 1\n" + fila), std::string::npos) << resto;
            // Length minus tail gives where the tail begins, and adding the table's place in it
            // gives the absolute position. The first match is the table itself, because startxref
            // comes after it.
            uint64_t xref = e.bytes.size() - (resto.size() - resto.find("xref\n")) - shift;
            EXPECT_EQ(startxref(e.bytes), xref);
            actual = e.bytes;
        }
        // Leading junk may by itself change qpdf's exit code, so the result is compared with that
        // of the untouched base. Once the junk is cut off, the offsets are literal and the check
        // must be fully clean.
        EXPECT_EQ(prueba::qpdf_check(actual), prueba::qpdf_check(base));
        auto sin_basura = Bytes(actual.begin() + (basura ? 3 : 0), actual.end());
        EXPECT_EQ(prueba::qpdf_check(sin_basura), 0);
    }
}

TEST(FirmaEscritura, SubseccionesIndiceEIdentificador) {
    // Objects 5, 6, 7 and 12: two runs in either form.
    for (bool flujo : {false, true}) {
        SCOPED_TRACE(flujo ? "flujo" : "tabla");
        auto base = flujo ? prueba::pdf_de_prueba({.xref_en_flujo = true})
                          : pdf_a_mano({.id = "[<0102> <0304>]"});
        auto a = Actualizacion::nueva(base);
        // Fixes the next free number, so the expected text is known. The stream form spends 20 on
        // the cross-reference stream itself, which gives /Size 21 and the extra run 20 1. The
        // table needs no object and stays at 20.
        a.siguiente = 20;
        for (uint32_t n : {5u, 6u, 7u, 12u})
            a.poner(n, 0, Diccionario{});
        auto e = std::move(a).escribir();
        auto resto = cola(e.bytes, base);
        if (flujo) {
            EXPECT_NE(resto.find("/Size 21/Index [5 3 12 1 20 1]/W [1 4 2]"), std::string::npos)
                << resto;
            EXPECT_NE(resto.find("20 0 obj\n"), std::string::npos);
        } else {
            EXPECT_NE(resto.find("xref\n5 3\n"), std::string::npos);
            EXPECT_NE(resto.find(" 00000 n\r\n12 1\n"), std::string::npos);
            EXPECT_NE(resto.find("/Size 20>>"), std::string::npos);
            // The first identifier names the document and is kept. The second names this revision
            // and is replaced by 16 new bytes, 32 hex digits.
            EXPECT_TRUE(std::regex_search(resto, std::regex("/ID \\[<0102> <[0-9A-F]{32}>\\]")))
                << resto;
        }
    }
    // Without /ID: two fresh identifiers, each 16 bytes.
    auto base = pdf_a_mano({});
    auto a = Actualizacion::nueva(base);
    // Puts the catalog back unchanged, so that the update has one object to write.
    a.poner(1, 0, a.dic(1, 0));
    auto resto = cola(std::move(a).escribir().bytes, base);
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(resto, m, std::regex("/ID \\[<([0-9A-F]{32})> <([0-9A-F]{32})>\\]")));
    EXPECT_NE(m[1], m[2]);
}

TEST(FirmaEscritura, BytesExactosDeUnaActualizacion) {
    auto base = pdf_a_mano({.id = "[(abc) (def)]"});
    auto a = Actualizacion::nueva(base);
    // Numbering starts after the highest existing object, which is 3 here.
    EXPECT_EQ(a.siguiente, 4u);
    auto pagina = a.dic(3, 0);
    // The expected text shows the order of keys: those read from the file come sorted, and a newly
    // added one goes last.
    pagina.poner("Rotate", 90);
    a.poner(3, 0, pagina);
    // Bytes in crudos are written as they are between obj and endobj, without the serializer.
    a.crudos[a.reservar()] = Bytes{'<', '<', '>', '>'};
    auto e = std::move(a).escribir();
    // The new identifier differs from run to run, so it is masked before the comparison.
    auto resto = std::regex_replace(cola(e.bytes, base), std::regex("<[0-9A-F]{32}>"), "<ID>");
    const auto p3 = std::to_string(e.posiciones[3]), p4 = std::to_string(e.posiciones[4]);
    // The table starts right after object 4, which takes 20 bytes: 8 for its first line, 4 for the
    // empty dictionary and 8 for endobj with its line breaks.
    const auto x = std::to_string(e.posiciones[4] + 20);
    EXPECT_EQ(resto, "3 0 obj\n<</MediaBox [0 0 200 200]/Parent 2 0 R/Type /Page/Rotate 90>>\n"
                     "endobj\n4 0 obj\n<<>>\nendobj\nxref\n3 2\n" +
                         std::string(10 - p3.size(), '0') + p3 + " 00000 n\r\n" +
                         std::string(10 - p4.size(), '0') + p4 +
                         " 00000 n\r\ntrailer\n<</Root 1 0 R/ID [(abc) <ID>]/Prev " +
                         std::to_string(startxref(base)) + "/Size 5>>\nstartxref\n" + x +
                         "\n%%EOF\n");
}

TEST(FirmaEscritura, CopiarDocumentoYErrores) {
    PdfAMano otro;
    // Object 5 points back to the catalog, making a cycle that copying must get through, and to
    // object 9, which does not exist.
    otro.objetos = {{1, "<</Type /Catalog/Pages 2 0 R/Extra 5 0 R>>"},
                    {2, "<</Type /Pages/Kids []/Count 0>>"},
                    {5, "<</Ver [1 0 R 9 0 R]>>"}};
    auto doc = cargar_para_modificar(pdf_a_mano(otro));
    auto a = Actualizacion::nueva(pdf_a_mano({}));
    a.siguiente = 40;
    auto mapa = copiar_documento(a, doc.qpdf());
    // Existing objects get consecutive numbers from 40, with references rewritten to match. 9 0
    // has no entry in the map and stays as it was.
    std::map<Ref, Ref> esperado{{{1, 0}, {40, 0}}, {{2, 0}, {41, 0}}, {{5, 0}, {42, 0}}};
    EXPECT_EQ(mapa, esperado);
    EXPECT_EQ(a.siguiente, 43u);
    EXPECT_EQ(texto_de(a.objetos.at(42).second), "<</Ver [40 0 R 9 0 R]>>");
    EXPECT_EQ(texto_de(a.objetos.at(40).second), "<</Extra 42 0 R/Pages 41 0 R/Type /Catalog>>");

    // The update's own version is read first.
    Diccionario d;
    d.poner("Mio", true);
    a.poner(3, 0, d);
    // Generation 7 is given on purpose: an object already in the update is found by its number
    // alone.
    EXPECT_EQ(texto_de(a.dic(3, 7)), "<</Mio true>>");
    a.poner(30, 0, Arreglo{});
    struct Caso {
        std::function<void()> f;
        std::string error;
    };
    const Caso casos[] = {
        {[&] { a.dic(999, 0); }, "no existe el objeto 999 0"},
        {[&] { a.dic(30, 0); }, "se esperaba un diccionario: el objeto 30 0 no es un diccionario"},
        {[] { Actualizacion::nueva(Bytes{'x'}); }, "no se pudo leer el PDF"},
    };
    for (const auto &c : casos)
        EXPECT_TRUE(error_de(c.f).starts_with(c.error)) << error_de(c.f);

    // The user password is empty, so the file opens without asking for one, and it is still
    // refused because it is encrypted.
    auto cifrado = prueba::con_qpdf(pdf_a_mano({}), {"--encrypt", "", "o", "256", "--"});
    EXPECT_EQ(error_de([&] { Actualizacion::nueva(cifrado); }),
              "el documento está protegido: ábrelo con su contraseña antes de modificarlo");

    // A file whose "startxref" is gone still loads (repaired) but cannot take an update.
    auto roto = pdf_a_mano({});
    std::string s(roto.begin(), roto.end());
    // The replacement has the same length, so all offsets in the file stay right and only the
    // keyword is lost.
    s.replace(s.rfind("startxref"), 9, "startxrex");
    auto b = Actualizacion::nueva(Bytes(s.begin(), s.end()));
    b.poner(1, 0, b.dic(1, 0));
    // The failure comes when writing, because that is where the original's startxref is needed for
    // /Prev.
    EXPECT_EQ(error_de([&] { std::move(b).escribir(); }),
              "no se encuentra «startxref» en el PDF original");
}

} // namespace prueba_firma_escritura

/*
 * Builds small PDFs in memory, puts watermark, background, header, footer and Bates layers on
 * their pages, and checks the resulting bytes. Calls take PDF bytes and give back new bytes, so a
 * test can chain changes and still compare with its starting document. Results are read back in
 * several ways: qpdf gives the /Contents streams and the resources, pdftotext gives words with
 * their boxes, and pdftoppm gives pixels. Page numbers differ by route: helpers that go through
 * qpdf count pages from 0, while those that run a command-line tool count from 1.
 */
#include "formulario_prueba.h"
#include "motor/anotaciones.h"
#include "motor/capas.h"
#include "motor/documento.h"
#include "motor/formularios.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <regex>
#include <set>
#include <sstream>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace prueba_capas {

using namespace plumara_core;
using namespace plumara_core::capas;
using prueba::Bytes;
using prueba::error_de;

namespace {

// A document read back with qpdf; the bytes live as long as the QPDF reads from them.
struct Leido {
    // Warnings are turned off before parsing, since parsing itself can raise them. The buffer
    // handed over is the member copy and not the argument, because qpdf does not copy it and reads
    // streams from it later.
    explicit Leido(const Bytes &pdf) : bytes(std::make_shared<Bytes>(pdf)), q(QPDF::create()) {
        q->setSuppressWarnings(true);
        q->processMemoryFile("prueba", reinterpret_cast<const char *>(bytes->data()),
                             bytes->size());
    }
    // The index counts from 0; `at` throws for a page that does not exist.
    QPDFObjectHandle pagina(int i) { return q->getAllPages().at(i); }
    // Declared before `q`, so it is built first and destroyed last: `q` keeps reading from this
    // buffer.
    std::shared_ptr<Bytes> bytes;
    std::shared_ptr<QPDF> q;
};

// The defaulted comparison covers both kind and data, so whole pages can be compared as vectors of
// these, order included.
struct Flujo {
    std::string tipo; // "" for the page's own content
    std::string datos;
    bool operator==(const Flujo &) const = default;
};

// GoogleTest picks this up to print the streams when a comparison fails.
std::ostream &operator<<(std::ostream &o, const Flujo &f) {
    return o << "[" << f.tipo << "] " << f.datos;
}

// The /Contents of page `i`, decoded, with the layer kind of each stream.
std::vector<Flujo> flujos(const Bytes &pdf, int i) {
    // Has to stay alive through the loop: the stream data is only fetched from its buffer there.
    Leido l(pdf);
    std::vector<Flujo> r;
    auto c = l.pagina(i).getKey("/Contents");
    // A single stream is treated as a list of one. A page without /Contents gives a list holding
    // one null, which the loop skips, so the result is empty.
    std::vector<QPDFObjectHandle> lista =
        c.isArray() ? c.getArrayAsVector() : std::vector<QPDFObjectHandle>{c};
    for (auto &e : lista) {
        if (!e.isStream())
            continue;
        // qpdf returns names with their slash, hence the substr. A stream without the key belongs
        // to the page itself and gets the empty kind.
        auto t = e.getDict().getKey("/PlumaraCapa");
        // Decoding makes the comparison independent of whether a stream was stored compressed.
        auto datos = e.getStreamData(qpdf_dl_generalized);
        r.push_back({t.isName() ? t.getName().substr(1) : "",
                     std::string(datos->getBuffer(), datos->getBuffer() + datos->getSize())});
    }
    return r;
}

std::vector<std::string> tipos(const Bytes &pdf, int i) {
    std::vector<std::string> r;
    for (auto &f : flujos(pdf, i))
        r.push_back(f.tipo);
    return r;
}

// The one layer stream of kind `tipo` on page `i`.
std::string capa(const Bytes &pdf, int i, const std::string &tipo) {
    // Stays empty when the page has no such layer, which callers can use to check for absence.
    // With two of them the expectation fails and the last one is returned.
    std::string r;
    for (auto &f : flujos(pdf, i))
        if (f.tipo == tipo) {
            EXPECT_TRUE(r.empty()) << "más de una capa " << tipo;
            r = f.datos;
        }
    return r;
}

// Edits a loaded document with the object-model functions and saves it.
Bytes editar(const Bytes &pdf, const std::function<void(QPDF &)> &cambio) {
    // The document is moved into the save, so handles taken inside `cambio` must not be used after
    // it returns.
    auto doc = cargar_para_modificar(pdf);
    cambio(doc.qpdf());
    return guardar_objetos(std::move(doc));
}

QPDFObjectHandle pag(QPDF &q, int i) {
    return q.getAllPages().at(i);
}

QPDFObjGen id_pagina(QPDF &q, int i) {
    return q.getAllPages().at(i).getObjGen();
}

// Renders page `pagina` (1-based) at `ppp` dots per inch.
prueba::Pnm imagen(const Bytes &pdf, int pagina, int ppp = 36) {
    // At the default 36 dots per inch one pixel covers two points, so a 612 × 792 page becomes 306
    // × 396 pixels. With -singlefile pdftoppm adds no page number to the name, so the result is
    // exactly p.ppm.
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", pdf);
    auto s = prueba::ejecutar({"pdftoppm", "-r", std::to_string(ppp), "-f", std::to_string(pagina),
                               "-l", std::to_string(pagina), "-singlefile", (t / "a.pdf").string(),
                               (t / "p").string()});
    EXPECT_EQ(s.estado, 0) << s.errores;
    return prueba::leer_pnm(prueba::leer(t / "p.ppm"));
}

// Rows are stored one after another: in an image 306 wide with 3 channels, pixel (2, 2) starts at
// byte (2 × 306 + 2) × 3 = 1842. The position is not checked, and three bytes are read, so the
// image must be in colour. The cast keeps the product out of 32-bit arithmetic.
std::array<int, 3> pixel(const prueba::Pnm &im, uint32_t x, uint32_t y) {
    const uint8_t *p = &im.pixeles[(static_cast<size_t>(y) * im.ancho + x) * im.canales];
    return {p[0], p[1], p[2]};
}

std::string sin_entidades(std::string t) {
    // The ampersand comes last: "&amp;lt;" then ends as the text "&lt;". Replaced first, it would
    // leave a new "&lt;" for the other rules to turn into "<".
    for (auto [entidad, c] :
         {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}})
        for (size_t i; (i = t.find(entidad)) != std::string::npos;)
            t.replace(i, std::string(entidad).size(), c);
    return t;
}

// pdftotext -bbox: each word with its box (top-left origin, points).
struct Palabra {
    std::string texto;
    double x0, y0, x1, y1;
};
std::vector<Palabra> palabras_con_caja(const Bytes &pdf, int pagina) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", pdf);
    auto s = prueba::ejecutar({"pdftotext", "-bbox", "-f", std::to_string(pagina), "-l",
                               std::to_string(pagina), (t / "a.pdf").string(), "-"});
    std::vector<Palabra> r;
    // The raw string needs its own delimiter because the pattern contains )" several times, which
    // would end a plain one. Groups 1 to 4 are the box and group 5 is the word, still with its
    // entities.
    std::regex re(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    for (auto it = std::sregex_iterator(s.salida.begin(), s.salida.end(), re);
         it != std::sregex_iterator(); ++it)
        r.push_back({sin_entidades((*it)[5]), std::stod((*it)[1]), std::stod((*it)[2]),
                     std::stod((*it)[3]), std::stod((*it)[4])});
    return r;
}

// The match is on the whole word and the first one wins. Callers assert that there is a result
// before reading it.
std::optional<Palabra> buscar(const std::vector<Palabra> &lista, const std::string &texto) {
    for (auto &p : lista)
        if (p.texto == texto)
            return p;
    return std::nullopt;
}

// With -layout the words of a row stay on one line of output, so a phrase such as "Página 3 de 10"
// can be searched for as a single string.
std::string texto_layout(const Bytes &pdf, int pagina) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", pdf);
    return prueba::ejecutar({"pdftotext", "-layout", "-f", std::to_string(pagina), "-l",
                             std::to_string(pagina), (t / "a.pdf").string(), "-"})
        .salida;
}

// Mid grey, half transparent, at 45 degrees; tests overwrite the fields they are about.
MarcaAgua marca(const std::string &texto) {
    MarcaAgua m;
    m.texto = texto;
    m.color = {0.5f, 0.5f, 0.5f};
    m.opacidad = 0.5f;
    m.rotacion = 45;
    return m;
}

EncabezadoPie filas(std::array<std::string, 3> arriba, std::array<std::string, 3> abajo) {
    EncabezadoPie e;
    e.arriba = std::move(arriba);
    e.abajo = std::move(abajo);
    // Zero leaves the size to the program, which writes 9 points, as the header test checks.
    e.tamano = 0;
    // The first two are the vertical margins and the last two the horizontal ones. On a 612 × 792
    // page the text therefore runs from x = 51 to x = 561.
    e.margenes = {34, 34, 51, 51};
    return e;
}

// The operand before `operador` in the stream, e.g. "Tf" → the font size.
std::string operando(const std::string &flujo, const std::string &operador) {
    // Takes the first match, and the operator must end its line: "/PluHelv 40 Tf\n" gives "40" for
    // "Tf". The operator goes into the pattern unescaped, so it must not contain regex characters.
    std::smatch m;
    if (!std::regex_search(flujo, m, std::regex(R"((\S+) )" + operador + "\n")))
        return "";
    return m[1];
}

// The raw bytes of each /Contents stream of a page ("·" for an entry that is no stream).
std::vector<std::string> crudos(QPDFObjectHandle pagina) {
    std::vector<std::string> r;
    auto c = pagina.getKey("/Contents");
    // A page with no usable /Contents gives an empty list, not a marker.
    if (!c.isArray() && !c.isStream())
        return r;
    for (auto &e : c.isArray() ? c.getArrayAsVector() : std::vector<QPDFObjectHandle>{c}) {
        if (!e.isStream()) {
            // The marker keeps the entry's place in the list, so two pages only match if their odd
            // entries stand in the same positions.
            r.push_back("·");
            continue;
        }
        // Raw data needs no decoder, so streams with a filter qpdf cannot decode are compared too.
        auto b = e.getRawStreamData();
        r.emplace_back(b->getBuffer(), b->getBuffer() + b->getSize());
    }
    return r;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Content-stream text

TEST(Capas, NumerosEnFlujos) {
    struct Caso {
        float x;
        const char *esperado;
    };
    // The expected texts have at most three decimals, no trailing zeros and no exponent, which PDF
    // numbers do not allow. The sign stays even when the value rounds to zero, so -0.0004 becomes
    // "-0"; the rotation matrices further down contain such values.
    const Caso casos[] = {
        {612, "612"},         {0.1f, "0.1"},         {1.0f / 3, "0.333"}, {-0.0004f, "-0"},
        {12.3456f, "12.346"}, {100, "100"},          {0.5f, "0.5"},       {0, "0"},
        {-0.0f, "-0"},        {-612.25f, "-612.25"}, {1e9f, "1000000000"}};
    for (const auto &c : casos) {
        SCOPED_TRACE(c.esperado);
        EXPECT_EQ(f(c.x), c.esperado);
    }
}

TEST(Capas, CadenaLiteral) {
    // Parentheses and the backslash get a backslash; the newline, code 10, becomes octal 012.
    EXPECT_EQ(literal("a(b)\\c\n"), "(a\\(b\\)\\\\c\\012)");
    // The length is given because the text starts with a zero byte, which would otherwise end it
    // at once. 0x7F is octal 177 and 0xFF is 377, while "~" and the space, both printable, stay as
    // they are.
    EXPECT_EQ(literal(std::string("\x00\x7f\xff~ ", 5)), "(\\000\\177\\377~ )");
    EXPECT_EQ(literal(""), "()");
}

TEST(Capas, TextoWinAnsi) {
    struct Caso {
        std::string texto;
        std::string esperado;
    };
    // Replacement goes by character, not by byte: the four UTF-8 bytes of the emoji give one "?".
    // The expected bytes follow Windows-1252, where the euro sign is 0x80 and the dashes and curly
    // quotes also lie below 0xA0.
    const Caso casos[] = {
        {"€", "\x80"},
        {"ñ", "\xF1"},
        {"中", "?"},
        {"Año 2024 – “sí” ™", "A\xF1o 2024 \x96 \x93s\xED\x94 \x99"},
        {"Ÿž", "\x9F\x9E"},
        {std::string("a\tb\x7f", 4), "a?b?"},
        {"\xC2\x80\xC2\xA0", "?\xA0"}, // U+0080 is a control character; U+00A0 stays
        {"😀", "?"},
        {"\xFF", "?"}, // invalid UTF-8
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.texto);
        EXPECT_EQ(win_ansi(c.texto), c.esperado);
    }
}

TEST(Capas, MedidorDeTextos) {
    auto m = Medidor::nuevo(pdfium());
    // Spaces draw no glyphs, so text made only of them measures exactly zero, the same as empty
    // text.
    EXPECT_EQ(m.ancho("   ", false, 12), 0.0f);
    EXPECT_EQ(m.ancho("", true, 12), 0.0f);
    // Helvetica "Hello" advances 2.278 em; the glyph box is a little narrower.
    const float hola = m.ancho("Hello", false, 100);
    // The advances are H 0.722, e 0.556, l 0.222 twice and o 0.556, which add up to 2.278, or
    // 227.8 points at size 100. The tolerance leaves room for the narrower box.
    EXPECT_NEAR(hola, 227.8f, 12.0f);
    EXPECT_GT(m.ancho("Hello", true, 100), hola);
    EXPECT_NEAR(m.ancho("Hello", false, 50), hola / 2, 0.5f);
    EXPECT_GT(m.ancho("Hola, señor", false, 10), 0.0f);
    // 9.001 and 9.009 both key as 900 hundredths: the second is the first one's width.
    const float a = m.ancho("Página 12", false, 9.001f);
    EXPECT_EQ(m.ancho("Página 12", false, 9.009f), a);
    // 9.01 keys as 901 hundredths, so it is measured on its own and comes out different.
    EXPECT_NE(m.ancho("Página 12", false, 9.01f), a);
}

// ---------------------------------------------------------------------------------------------
// Layer streams in /Contents

TEST(Capas, EnvolturaUnaVezYOrdenDeLasCapas) {
    // No /Contents, one stream, and a reference to an array of two streams.
    auto sin_contenido = prueba::con_objetos(prueba::pdf_de_prueba(),
                                             [](QPDF &q) { pag(q, 0).removeKey("/Contents"); });
    auto en_array = prueba::con_objetos(prueba::pdf_de_prueba(), [](QPDF &q) {
        // Making the array an indirect object leaves only a reference in /Contents, so the
        // insertion has to resolve it before it can add streams around the page's own two.
        auto a = q.makeIndirectObject(
            QPDFObjectHandle::newArray({q.newStream("0 0 m"), pag(q, 0).getKey("/Contents")}));
        pag(q, 0).replaceKey("/Contents", a);
    });
    struct Caso {
        const char *nombre;
        Bytes pdf;
        std::vector<std::string> propios;
    };
    const Caso casos[] = {{"sin /Contents", sin_contenido, {}},
                          {"un flujo", prueba::pdf_de_prueba(), {""}},
                          {"referencia a un array", en_array, {"", ""}}};
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto propios = flujos(c.pdf, 0);
        // Confirms that each starting page has the shape the case claims before any layer is
        // added.
        ASSERT_EQ(propios.size(), c.propios.size());
        for (bool delante : {true, false}) {
            SCOPED_TRACE(delante ? "delante" : "detrás");
            auto una = editar(c.pdf, [&](QPDF &q) {
                insertar_capa(q, id_pagina(q, 0), TipoCapa::MarcaAgua, "0 g", delante);
            });
            // The q and Q streams enclose the page's own content, so a transform or colour the
            // page leaves set does not reach a layer drawn after it. The closing stream starts
            // with a newline so that its Q stands apart from the page's last operator. A page
            // without content is wrapped as well.
            std::vector<Flujo> esperado;
            esperado.push_back({"Envoltura", "q\n"});
            esperado.insert(esperado.end(), propios.begin(), propios.end());
            esperado.push_back({"Envoltura", "\nQ\n"});
            // The layer has its own q and Q, so its settings do not leak into what is drawn next,
            // and it is marked as an artifact so that readers do not take it for page text.
            Flujo marca{
                "MarcaAgua",
                "/Artifact <</Type /Pagination /Subtype /Watermark>> BDC\nq\n0 g\nQ\nEMC\n"};
            // In front means after the closing Q; behind means before the opening q. In both cases
            // the layer lies outside the wrapping.
            if (delante)
                esperado.push_back(marca);
            else
                esperado.insert(esperado.begin(), marca);
            EXPECT_EQ(flujos(una, 0), esperado);
            EXPECT_EQ(prueba::qpdf_check(una), 0);

            // A second layer adds no second wrapping.
            auto dos = editar(una, [&](QPDF &q) {
                insertar_capa(q, id_pagina(q, 0), TipoCapa::Fondo, "1 g", false);
            });
            auto t = tipos(dos, 0);
            // One wrapping is two streams of this kind, the opening and the closing one.
            EXPECT_EQ(std::count(t.begin(), t.end(), "Envoltura"), 2);
            // A layer inserted behind goes to the very start, ahead of a watermark that is already
            // behind the page, so the latest one is drawn first and lies furthest back.
            EXPECT_EQ(t.front(), "Fondo");
            EXPECT_EQ(flujos(dos, 0).front().datos,
                      "/Artifact <</Type /Background>> BDC\nq\n1 g\nQ\nEMC\n");
        }
    }
}

TEST(Capas, FlujoNuevoSeComprimeSoloSiCompensa) {
    // Two bytes cannot get smaller with Flate, while the 50 repeated lines, 15 bytes each and 750
    // in total, shrink a lot.
    const std::string corto = "q\n";
    std::string largo;
    for (int i = 0; i < 50; ++i)
        largo += "1 0 0 1 0 0 cm\n";
    auto pdf = editar(prueba::pdf_de_prueba(), [&](QPDF &q) {
        auto a = q.getObject(nuevo_flujo(q, "Pie", corto));
        auto b = q.getObject(nuevo_flujo(q, "Pie", largo));
        // Hung from the catalog so that both streams can be found again once the file is saved and
        // reopened.
        q.getRoot().replaceKey("/Prueba", QPDFObjectHandle::newArray({a, b}));
    });
    Leido l(pdf);
    auto lista = l.q->getRoot().getKey("/Prueba").getArrayAsVector();
    EXPECT_TRUE(lista[0].getDict().getKey("/Filter").isNull());
    EXPECT_EQ(lista[1].getDict().getKey("/Filter").getName(), "/FlateDecode");
    for (auto &s : lista)
        EXPECT_EQ(s.getDict().getKey("/PlumaraCapa").getName(), "/Pie");
    auto datos = lista[1].getStreamData(qpdf_dl_generalized);
    EXPECT_EQ(std::string(datos->getBuffer(), datos->getBuffer() + datos->getSize()), largo);
}

TEST(Capas, QuitarPorTipos) {
    auto base = prueba::pdf_de_prueba({.paginas = 2});
    auto propios = flujos(base, 0);
    auto con_capas = editar(base, [](QPDF &q) {
        // Page 1 ends up as watermark, q, content, Q, header. Page 2 becomes q, content, Q,
        // watermark and then the OCR text added below.
        insertar_capa(q, id_pagina(q, 0), TipoCapa::Encabezado, "0 g", true);
        insertar_capa(q, id_pagina(q, 0), TipoCapa::MarcaAgua, "0 g", false);
        insertar_capa(q, id_pagina(q, 1), TipoCapa::MarcaAgua, "0 g", true);
        // A kind the user never sees, as OCR adds it: it keeps the wrapping alive too.
        auto p = pag(q, 1);
        // The handle refers to the same array the page uses, so appending to it changes the page.
        // It is known to be an array here because a layer was inserted just before.
        auto c = p.getKey("/Contents");
        c.appendItem(q.getObject(nuevo_flujo(q, "TextoOcr", "3 Tr")));
    });
    // The watermark is on both pages but is listed once, and it comes before the header although
    // it was added later. The OCR text is not reported.
    EXPECT_EQ(capas::capas(con_capas),
              (std::vector<TipoCapa>{TipoCapa::MarcaAgua, TipoCapa::Encabezado}));

    // The wrapping stays on both pages because each still has another layer: the header on the
    // first and the OCR text on the second.
    auto sin_marca = quitar(con_capas, std::vector<TipoCapa>{TipoCapa::MarcaAgua});
    EXPECT_EQ(tipos(sin_marca, 0),
              (std::vector<std::string>{"Envoltura", "", "Envoltura", "Encabezado"}));
    EXPECT_EQ(tipos(sin_marca, 1),
              (std::vector<std::string>{"Envoltura", "", "Envoltura", "TextoOcr"}));
    EXPECT_EQ(capas::capas(sin_marca), std::vector<TipoCapa>{TipoCapa::Encabezado});

    // With the header gone, page 1 has no layer left and loses its wrapping too, so its streams
    // equal the original ones. Asking for a background that is not there is no error.
    auto limpio = quitar(sin_marca, std::vector<TipoCapa>{TipoCapa::Encabezado, TipoCapa::Fondo});
    EXPECT_EQ(flujos(limpio, 0), propios);
    // Page 2 still carries the OCR text, which does not count as a layer here.
    EXPECT_TRUE(capas::capas(limpio).empty());
    EXPECT_EQ(prueba::qpdf_check(limpio), 0);
    // The removed streams leave the file.
    EXPECT_EQ(prueba::como_texto(limpio).find("/MarcaAgua"), std::string::npos);
    EXPECT_EQ(prueba::como_texto(limpio).find("/Encabezado"), std::string::npos);

    // An empty list only unwraps pages that carry no layer.
    auto solo_envuelta = prueba::con_objetos(con_capas, [](QPDF &q) {
        // The higher index is erased first: taking out item 0 first would move the header from
        // position 4 to 3.
        auto c = pag(q, 0).getKey("/Contents");
        c.eraseItem(4); // the header
        c.eraseItem(0); // the watermark
    });
    auto desenvuelta = quitar(solo_envuelta, std::vector<TipoCapa>{});
    EXPECT_EQ(flujos(desenvuelta, 0), propios);
    // q, content, Q, watermark and OCR text: the second page has layers, so an empty list changes
    // nothing there.
    EXPECT_EQ(tipos(desenvuelta, 1).size(), 5u);
}

TEST(Capas, RecursosPropiosSinTocarLosCompartidos) {
    auto compartidos = prueba::con_objetos(prueba::pdf_de_prueba({.paginas = 2}), [](QPDF &q) {
        // Both pages end up pointing at one indirect dictionary, so a change made in place for one
        // page would show on the other.
        auto r = q.makeIndirectObject(pag(q, 0).getKey("/Resources"));
        r.replaceKey("/ExtGState", QPDFObjectHandle::parse("<< /Mio << /ca 0.5 >> >>"));
        for (QPDFObjectHandle p : q.getAllPages())
            p.replaceKey("/Resources", r);
    });
    auto pdf = editar(compartidos, [](QPDF &q) {
        // The name is given without its slash, and the one value is written both as /ca, for
        // fills, and as /CA, for strokes. 0.25 is exact in binary, so it survives the trip from
        // float to double.
        asegurar_recursos(q, id_pagina(q, 0), std::make_pair(std::string("PluGSMarca"), 0.25f));
    });
    EXPECT_EQ(prueba::qpdf_check(pdf), 0);
    Leido l(pdf);
    auto r0 = l.pagina(0).getKey("/Resources");
    auto r1 = l.pagina(1).getKey("/Resources");
    // The page now has a direct copy of its own in place of the shared reference.
    EXPECT_FALSE(r0.isIndirect());
    EXPECT_TRUE(r0.getKey("/Font").hasKey("/F1"));
    EXPECT_EQ(r0.getKey("/Font").getKey("/PluHelvB").getKey("/BaseFont").getName(),
              "/Helvetica-Bold");
    EXPECT_EQ(r0.getKey("/Font").getKey("/PluHelv").getKey("/Encoding").getName(),
              "/WinAnsiEncoding");
    auto gs = r0.getKey("/ExtGState");
    EXPECT_TRUE(gs.hasKey("/Mio"));
    EXPECT_DOUBLE_EQ(gs.getKey("/PluGSMarca").getKey("/ca").getNumericValue(), 0.25);
    EXPECT_DOUBLE_EQ(gs.getKey("/PluGSMarca").getKey("/CA").getNumericValue(), 0.25);
    // The shared dictionary, still on page 2, is as it was.
    EXPECT_TRUE(r1.isIndirect());
    // The inner dictionaries have to be copied as well: with only the outer one copied, /Font
    // would still be shared and the new fonts would appear on page 2.
    EXPECT_FALSE(r1.getKey("/Font").hasKey("/PluHelv"));
    EXPECT_FALSE(r1.getKey("/ExtGState").hasKey("/PluGSMarca"));

    // Inherited resources are copied onto the page as well.
    auto heredados = prueba::con_objetos(prueba::pdf_de_prueba(), [](QPDF &q) {
        auto p = pag(q, 0);
        // Moves the resources up to the parent node, so that the page has none of its own and
        // inherits them.
        q.getRoot().getKey("/Pages").replaceKey("/Resources", p.getKey("/Resources"));
        p.removeKey("/Resources");
    });
    auto otro = editar(heredados, [](QPDF &q) { asegurar_recursos(q, id_pagina(q, 0), {}); });
    Leido l2(otro);
    EXPECT_TRUE(l2.pagina(0).getKey("/Resources").getKey("/Font").hasKey("/F1"));
    EXPECT_FALSE(
        l2.q->getRoot().getKey("/Pages").getKey("/Resources").getKey("/Font").hasKey("/PluHelv"));
    // A page's own /Resources replaces the inherited one as a whole, the two are not merged.
    // Without the copied /F1 the page's text would lose its font.
    EXPECT_EQ(prueba::texto_de_pagina(otro, 1), "P1");
}

TEST(Capas, MarcoVisualSegunGiro) {
    struct Caso {
        const char *giro; // as stored
        std::array<float, 6> matriz;
        float ancho, alto;
    };
    // The matrix takes a point of the page as displayed, with its origin at the lower left, to the
    // page's own coordinates. At 90 degrees x' = 612 − y and y' = x, so the visible corner (0, 0)
    // is (612, 0) on the stored page. Turns are taken modulo 360: -90 equals 270 and 450 equals
    // 90. A real number such as 90.0, or a value that is no multiple of 90, counts as no turn.
    const Caso casos[] = {
        {"0", {1, 0, 0, 1, 0, 0}, 612, 792},         {"90", {0, 1, -1, 0, 612, 0}, 792, 612},
        {"180", {-1, 0, 0, -1, 612, 792}, 612, 792}, {"270", {0, -1, 1, 0, 0, 792}, 792, 612},
        {"-90", {0, -1, 1, 0, 0, 792}, 792, 612},    {"450", {0, 1, -1, 0, 612, 0}, 792, 612},
        {"90.0", {1, 0, 0, 1, 0, 0}, 612, 792},      {"45", {1, 0, 0, 1, 0, 0}, 612, 792},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.giro);
        auto pdf = prueba::con_objetos(prueba::pdf_de_prueba(), [&](QPDF &q) {
            // Parsing the text keeps the number's type, so 90.0 is stored as a real and not as an
            // integer.
            pag(q, 0).replaceKey("/Rotate", QPDFObjectHandle::parse(c.giro));
        });
        auto doc = cargar_para_modificar(pdf);
        auto m = marco_visual(doc.qpdf(), id_pagina(doc.qpdf(), 0));
        EXPECT_EQ(m.matriz, c.matriz);
        EXPECT_EQ(m.ancho, c.ancho);
        EXPECT_EQ(m.alto, c.alto);
    }
    // An indirect /Rotate counts as none; the crop box wins over the media box, normalised.
    auto pdf = prueba::con_objetos(prueba::pdf_de_prueba(), [](QPDF &q) {
        auto p = pag(q, 0);
        p.replaceKey("/Rotate", q.makeIndirectObject(QPDFObjectHandle::newInteger(90)));
        // The name among the numbers is skipped and the corners are given in reverse. Sorted, x
        // runs from 100 to 500 and y from 20 to 700, which gives the origin (100, 20) and a size
        // of 400 × 680 checked below.
        p.replaceKey("/CropBox", QPDFObjectHandle::parse("[500 700 /x 100 20]"));
    });
    auto doc = cargar_para_modificar(pdf);
    auto m = marco_visual(doc.qpdf(), id_pagina(doc.qpdf(), 0));
    EXPECT_EQ(m.matriz, (std::array<float, 6>{1, 0, 0, 1, 100, 20}));
    EXPECT_EQ(m.ancho, 400);
    EXPECT_EQ(m.alto, 680);
}

TEST(Capas, PaginasObjetivo) {
    auto doc = cargar_para_modificar(prueba::pdf_de_prueba({.paginas = 3}));
    QPDF &q = doc.qpdf();
    // No list means every page; an empty list, further down, means none.
    auto todas = paginas_objetivo(q, std::nullopt);
    ASSERT_EQ(todas.size(), 3u);
    EXPECT_EQ(todas[2].first, 2u);
    // Repeated pages are kept, so a caller that draws once per entry draws twice on that page.
    auto dos = paginas_objetivo(q, std::vector<uint32_t>{2, 2});
    ASSERT_EQ(dos.size(), 2u);
    EXPECT_EQ(dos[0], dos[1]);
    EXPECT_EQ(dos[0].second, id_pagina(q, 2));
    EXPECT_TRUE(paginas_objetivo(q, std::vector<uint32_t>{}).empty());
    // One bad entry makes the whole call fail, although page 1 is valid. Indexes count from 0 but
    // the message counts from 1, so index 3 is reported as page 4.
    EXPECT_EQ(error_de([&] {
                  paginas_objetivo(q, std::vector<uint32_t>{1, 3});
              }),
              "la página 4 no existe");
}

TEST(Capas, DocumentosIlegiblesOProtegidos) {
    const Bytes basura = {'%', 'P', 'D', 'F', '-', '1', '.', '7', '\n', 'x'};
    EXPECT_NE(error_de([&] { capas::capas(basura); }), "");
    // The user password is empty and the owner password is not, so the file opens without asking
    // but is still encrypted.
    auto protegido = prueba::con_qpdf(prueba::pdf_de_prueba(), {"--encrypt", "", "o", "256", "--"});
    // Listing reads a document that opens without a password; changing it is refused.
    EXPECT_TRUE(capas::capas(protegido).empty());
    const std::string protegido_texto =
        "el documento está protegido: ábrelo con su contraseña antes de modificarlo";
    // The refusal comes even though the file has no background to remove.
    EXPECT_EQ(error_de([&] { quitar(protegido, std::vector<TipoCapa>{TipoCapa::Fondo}); }),
              protegido_texto);
    EXPECT_EQ(error_de([&] { fondo(protegido, {1, 1, 1}, std::nullopt, 1); }), protegido_texto);
}

// ---------------------------------------------------------------------------------------------
// Watermark and background

TEST(Capas, MarcaAguaOperandos) {
    auto m = Medidor::nuevo(pdfium());
    struct Caso {
        const char *nombre;
        std::string texto;
        float tamano, rotacion;
        std::string rotacion_esperada, tamano_esperado;
    };
    // The fitted size is worked out from the width at size 100, taken as proportional to the size.
    const float w = m.ancho("BORRADOR", false, 100);
    // A size of zero or less means fitted: the text takes up 80 % of the page width, within 8 to
    // 300 points. The 400 letters would need less than 8 and the single "i" more than 300, so they
    // show the two limits. The rotation is written as cos, sin, -sin, cos. At 0 degrees -sin gives
    // "-0", and at 90 degrees the cosine in floating point is a hair below zero, which also prints
    // as "-0".
    const Caso casos[] = {
        {"ajustado", "BORRADOR", 0, 45, "0.707 0.707 -0.707 0.707",
         f(std::clamp(595.0f * 0.8f * 100 / w, 8.0f, 300.0f))},
        {"fijo", "BORRADOR", 40, 0, "1 0 -0 1", "40"},
        {"muy largo", std::string(400, 'W'), -1, 90, "-0 1 -1 -0", "8"},
        {"una letra", "i", 0, 0, "1 0 -0 1", "300"},
        {"llaves y paréntesis", "{} (x)", 30, 0, "1 0 -0 1", "30"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto cfg = marca(c.texto);
        cfg.tamano = c.tamano;
        cfg.rotacion = c.rotacion;
        auto pdf = marca_agua(pdfium(), prueba::pdf_de_prueba({.ancho = 595, .alto = 842}), cfg);
        EXPECT_EQ(prueba::qpdf_check(pdf), 0);
        auto s = capa(pdf, 0, "MarcaAgua");
        const std::string tamano = operando(s, "Tf");
        EXPECT_EQ(tamano, c.tamano_esperado);
        // The size is read back as written, rounded to three decimals, and the expected offsets
        // are computed from that value.
        const float t = std::stof(tamano);
        const float ancho = m.ancho(c.texto, false, 100);
        // The origin moves to the page centre, 595 / 2 = 297.5 and 842 / 2 = 421, and turns there.
        // The text then starts half its width to the left and 0.35 of its size down, which puts
        // the middle of the capitals near the centre: at size 40 the baseline is 14 points below
        // it.
        const std::string esperado =
            "/Artifact <</Type /Pagination /Subtype /Watermark>> BDC\nq\n"
            "1 0 0 1 0 0 cm\n/PluGSMarca gs\n0.5 0.5 0.5 rg\n1 0 0 1 297.5 421 cm\n" +
            c.rotacion_esperada + " 0 0 cm\nBT\n/PluHelv " + tamano + " Tf\n1 0 0 1 " +
            f(ancho * t / -100 * 0.5f) + " " + f(t * -0.35f) + " Tm\n" +
            literal(win_ansi(c.texto)) + " Tj\nET\nQ\nEMC\n";
        EXPECT_EQ(s, esperado);
    }
    // A4 with a text 500 points wide at 100: 595 × 0.8 × 100 / 500 = 95.2.
    EXPECT_EQ(f(std::min(595.0f, 1.2f * 842) * 0.8f * 100 / 500), "95.2");
}

TEST(Capas, MarcaAguaOpacidadPosicionYReemplazo) {
    auto base = prueba::pdf_de_prueba({.paginas = 3});
    struct Caso {
        float opacidad;
        double esperada;
    };
    // Values outside 0 to 1 are pulled to the nearest limit, so the file gets a valid opacity.
    for (const auto &c : {Caso{1.5f, 1}, Caso{-0.2f, 0}, Caso{0.25f, 0.25}}) {
        SCOPED_TRACE(c.opacidad);
        auto cfg = marca("X");
        cfg.opacidad = c.opacidad;
        Leido l(marca_agua(pdfium(), base, cfg));
        // The second page is checked, since without a page list the mark goes on the others as
        // well as on the first.
        auto gs = l.pagina(1).getKey("/Resources").getKey("/ExtGState").getKey("/PluGSMarca");
        EXPECT_DOUBLE_EQ(gs.getKey("/ca").getNumericValue(), c.esperada);
        EXPECT_DOUBLE_EQ(gs.getKey("/CA").getNumericValue(), c.esperada);
    }
    auto cfg = marca("BORRADOR");
    cfg.delante = false;
    auto detras = marca_agua(pdfium(), base, cfg);
    EXPECT_EQ(tipos(detras, 2),
              (std::vector<std::string>{"MarcaAgua", "Envoltura", "", "Envoltura"}));
    cfg.delante = true;
    cfg.negrita = true;
    // The input already has a watermark on its three pages, and the new call names just the first
    // one.
    cfg.paginas = std::vector<uint32_t>{0};
    auto solo_primera = marca_agua(pdfium(), detras, cfg);
    EXPECT_EQ(tipos(solo_primera, 0),
              (std::vector<std::string>{"Envoltura", "", "Envoltura", "MarcaAgua"}));
    // The space after the name matters: it makes sure this is the whole bold font name as used
    // before a size.
    EXPECT_NE(capa(solo_primera, 0, "MarcaAgua").find("/PluHelvB "), std::string::npos);
    // The old watermark is removed from the whole document before the new one is drawn, so pages
    // outside the list go back to their original streams, wrapping included.
    for (int i : {1, 2})
        EXPECT_EQ(flujos(solo_primera, i), flujos(base, i));
    EXPECT_EQ(prueba::qpdf_check(solo_primera), 0);

    // A page listed twice gets two watermark layers, both drawn by the same call; a repeated entry
    // does not replace the first one's layer.
    cfg.paginas = std::vector<uint32_t>{0, 0};
    auto dos = tipos(marca_agua(pdfium(), base, cfg), 0);
    EXPECT_EQ(std::count(dos.begin(), dos.end(), "MarcaAgua"), 2);

    EXPECT_EQ(error_de([&] { marca_agua(pdfium(), base, marca(" \t\n ")); }),
              "la marca de agua no tiene texto");
    // These bytes are no PDF, yet the complaint is about the text: the text is checked before the
    // document is read.
    EXPECT_EQ(error_de([&] { marca_agua(pdfium(), Bytes{'x'}, marca("")); }),
              "la marca de agua no tiene texto");
    cfg.paginas = std::vector<uint32_t>{0, 3};
    EXPECT_EQ(error_de([&] { marca_agua(pdfium(), base, cfg); }), "la página 4 no existe");
}

TEST(Capas, MarcaAguaSeVeCentradaYDerecha) {
    struct Caso {
        int giro;
        double ancho, alto; // of the page as displayed
    };
    for (const auto &c : {Caso{0, 612, 792}, Caso{90, 792, 612}, Caso{270, 792, 612}}) {
        SCOPED_TRACE(c.giro);
        auto base = prueba::pdf_de_prueba({.giro = c.giro, .texto = false});
        auto cfg = marca("BORRADOR");
        cfg.rotacion = 0;
        // Full opacity lets the grey arrive unblended: 0.5 × 255 rounds to 128.
        cfg.opacidad = 1;
        cfg.tamano = 60;
        auto pdf = marca_agua(pdfium(), base, cfg);
        // pdftotext reads it as one upright word centred on the visible page.
        auto p = buscar(palabras_con_caja(pdf, 1), "BORRADOR");
        ASSERT_TRUE(p);
        // PDFium measures the glyphs' box, a little narrower than the advance pdftotext reads.
        EXPECT_NEAR((p->x0 + p->x1) / 2, c.ancho / 2, 5);
        EXPECT_NEAR((p->y0 + p->y1) / 2, c.alto / 2, 12);
        // Wider than tall means that the word reads horizontally on the turned pages too.
        EXPECT_GT(p->x1 - p->x0, p->y1 - p->y0);
        // Grey glyph pixels at the centre line; the corners keep the page's white.
        auto im = imagen(pdf, 1);
        bool gris = false;
        // One exact match on the middle row is enough. Glyph edges are blended with the white
        // page, so many pixels there have other shades of grey.
        for (uint32_t x = 0; x < im.ancho && !gris; ++x)
            gris = pixel(im, x, im.alto / 2) == std::array<int, 3>{128, 128, 128};
        EXPECT_TRUE(gris);
        EXPECT_EQ(pixel(im, 2, 2), (std::array<int, 3>{255, 255, 255}));
    }
}

TEST(Capas, FondoLlenaLaCajaVisibleDetrasDelContenido) {
    auto base = prueba::con_objetos(prueba::pdf_de_prueba({.paginas = 2}), [](QPDF &q) {
        pag(q, 0).replaceKey("/CropBox", QPDFObjectHandle::parse("[36 36 576 756]"));
    });
    // 245 / 255 is 0.9608, written as 0.961, and 0.961 × 255 gives 245 again, so the rendered
    // pixels can be compared exactly.
    const std::array<float, 3> color{245 / 255.0f, 241 / 255.0f, 230 / 255.0f};
    auto pdf = fondo(base, color, std::nullopt, 1);
    EXPECT_EQ(prueba::qpdf_check(pdf), 0);
    // The rectangle is written as origin and size: the crop box from 36 to 576 and from 36 to 756
    // gives 540 × 720.
    EXPECT_EQ(capa(pdf, 0, "Fondo"),
              "/Artifact <</Type /Background>> BDC\nq\n/PluGSFondo gs\n0.961 0.945 0.902 rg\n36 "
              "36 540 720 re f\nQ\nEMC\n");
    // The second page has no crop box, so its media box is filled.
    EXPECT_NE(capa(pdf, 1, "Fondo").find("0 0 612 792 re f"), std::string::npos);
    EXPECT_EQ(tipos(pdf, 1).front(), "Fondo");
    // Rendered: the colour at a corner, the page's own black text still over it.
    for (int p : {1, 2}) {
        SCOPED_TRACE(p);
        // pdftoppm draws the media box: page 1 is coloured only inside its crop box.
        auto im = imagen(pdf, p);
        // At two points per pixel, pixel 20 is 40 points from the edge, just inside the crop box
        // that starts at 36. Pixel 5, at 10 points, is outside it on page 1.
        EXPECT_EQ(pixel(im, 20, 20), (std::array<int, 3>{245, 241, 230}));
        const std::array<int, 3> fuera =
            p == 1 ? std::array<int, 3>{255, 255, 255} : std::array<int, 3>{245, 241, 230};
        EXPECT_EQ(pixel(im, 5, 5), fuera);
        EXPECT_EQ(prueba::texto_de_pagina(pdf, p), "P" + std::to_string(p));
    }

    // A second background replaces the first everywhere; [1, 1] draws page 2's twice.
    auto otro = fondo(pdf, {0, 0, 1}, std::vector<uint32_t>{1, 1}, 0.5f);
    // Page 1 is not in the new list, so it loses the first background and gets nothing in its
    // place.
    EXPECT_EQ(flujos(otro, 0), flujos(base, 0));
    auto t = tipos(otro, 1);
    EXPECT_EQ(std::count(t.begin(), t.end(), "Fondo"), 2);
    EXPECT_EQ(flujos(otro, 1).front().datos, "/Artifact <</Type /Background>> BDC\nq\n/PluGSFondo "
                                             "gs\n0 0 1 rg\n0 0 612 792 re f\nQ\nEMC\n");
    // No pages: only the removal.
    auto ninguno = fondo(pdf, color, std::vector<uint32_t>{}, 1);
    for (int p : {0, 1})
        EXPECT_EQ(flujos(ninguno, p), flujos(base, p));
}

// ---------------------------------------------------------------------------------------------
// Header, footer and Bates numbers

// The fonts the program adds (header, filled fields, a free-text comment) go in as indirect
// objects: pdffonts lists them without an error, where a direct font made it print "Internal
// Error: xref num … not found but needed".
TEST(Capas, FuentesAnadidasComoObjetosIndirectos) {
    // Three separate changes follow, each taking the bytes the one before it saved, so sharing a
    // font depends on finding it again in the file.
    auto pdf = encabezado_pie(pdfium(), prueba::formulario_de_prueba(),
                              filas({"Izquierda", "", ""}, {"", "<<n>>", ""}));
    pdf = formularios::rellenar(pdf, std::vector<formularios::Par>{{"nombre", "Ana"}});
    auto nota = anotaciones::Anotacion::nueva(
        0, anotaciones::Tipo::CuadroTexto, anotaciones::geometria::Texto{"Hola", 0, std::nullopt},
        {100, 100, 300, 150}, "Ana");
    pdf = anotaciones::agregar(pdfium(), pdf, nota).first;
    EXPECT_EQ(prueba::qpdf_check(pdf), 0);

    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", pdf);
    auto s = prueba::ejecutar({"pdffonts", (t / "a.pdf").string()});
    EXPECT_EQ(s.estado, 0);
    EXPECT_EQ(s.errores, "");
    // The trailing space rules out names that merely begin this way, such as Helvetica-Bold.
    EXPECT_NE(s.salida.find("Helvetica "), std::string::npos) << s.salida;
    EXPECT_EQ(s.salida.find("[none]"), std::string::npos) << s.salida;

    // Every font of every resource dictionary is a reference; Helvetica is added once, however
    // many pages, widgets or later changes use it.
    auto d = cargar_para_modificar(pdf);
    std::set<QPDFObjGen> helveticas;
    // Goes through the whole object table, so the resources of pages and of appearance streams are
    // both covered. For a stream the dictionary is the one attached to it.
    for (auto &o : d.qpdf().getAllObjects()) {
        auto dic = o.isStream() ? o.getDict() : o;
        // An empty handle stands for a missing value. It is not a dictionary either, so the chain
        // of lookups ends at the `continue` without touching it.
        auto r = dic.isDictionary() ? dic.getKey("/Resources") : QPDFObjectHandle();
        auto fuentes = r.isDictionary() ? r.getKey("/Font") : QPDFObjectHandle();
        if (!fuentes.isDictionary())
            continue;
        for (auto &[nombre, f] : fuentes.getDictAsMap()) {
            SCOPED_TRACE(nombre);
            EXPECT_TRUE(f.isIndirect());
            // Fonts with a descriptor are left out; the count is for the plain standard Helvetica.
            // The set holds object numbers, so one font used from many places counts once.
            if (f.getKey("/BaseFont").isNameAndEquals("/Helvetica") &&
                !f.getKey("/FontDescriptor").isDictionary())
                helveticas.insert(f.getObjGen());
        }
    }
    EXPECT_EQ(helveticas.size(), 2u); // the fixture's, and the one the three changes share
}

// A comment added in a later change uses the font an earlier change added; where that number
// now holds another font (widths of its own), the comment gets one of its own and the other is
// left as it is.
TEST(Capas, LasFuentesAnadidasSirvenALosCambiosSiguientes) {
    auto nota = [](float y) {
        return anotaciones::Anotacion::nueva(0, anotaciones::Tipo::CuadroTexto,
                                             anotaciones::geometria::Texto{"Hola", 0, std::nullopt},
                                             {100, y, 300, y + 40}, "Ana");
    };
    // The /Helv of each comment's appearance, in page order.
    auto fuentes = [](const Bytes &pdf) {
        // Only comments with an appearance stream add an entry, so the sizes asserted below also
        // show that each comment got one.
        auto d = cargar_para_modificar(pdf);
        std::vector<QPDFObjGen> r;
        auto pagina = d.qpdf().getAllPages().at(0);
        for (auto a : pagina.getKey("/Annots").getArrayAsVector())
            if (auto n = a.getKey("/AP").getKey("/N"); n.isStream())
                r.push_back(
                    n.getDict().getKey("/Resources").getKey("/Font").getKey("/Helv").getObjGen());
        return r;
    };
    auto uno = anotaciones::agregar(pdfium(), prueba::pdf_de_prueba(), nota(100)).first;
    auto dos = anotaciones::agregar(pdfium(), uno, nota(200)).first;
    auto f = fuentes(dos);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0], f[1]);
    // The first comment brought the font with it; the second reuses it and so adds fewer bytes.
    EXPECT_LT(dos.size() - uno.size(), uno.size() - prueba::pdf_de_prueba().size());

    auto otra = [&] {
        auto d = cargar_para_modificar(dos);
        // One width for the one code 72, which matches the range set by the next two lines. The
        // object keeps its number and its name but is no longer the plain font that was added.
        d.qpdf().getObject(f[0]).replaceKey("/Widths", QPDFObjectHandle::parse("[500]"));
        d.qpdf().getObject(f[0]).replaceKey("/FirstChar", QPDFObjectHandle::newInteger(72));
        d.qpdf().getObject(f[0]).replaceKey("/LastChar", QPDFObjectHandle::newInteger(72));
        return guardar_objetos(std::move(d));
    }();
    auto tres = anotaciones::agregar(pdfium(), otra, nota(300)).first;
    auto g = fuentes(tres);
    ASSERT_EQ(g.size(), 3u);
    // This relies on saving to keep object numbers: f[0] was read from an earlier file and is
    // looked up again in the later ones.
    EXPECT_EQ(g[0], f[0]);
    EXPECT_NE(g[2], f[0]);
    auto d = cargar_para_modificar(tres);
    EXPECT_TRUE(d.qpdf().getObject(f[0]).getKey("/Widths").isArray());
    // The new comment's font is a fresh plain one, not a copy of the altered font.
    EXPECT_FALSE(d.qpdf().getObject(g[2]).hasKey("/Widths"));
    EXPECT_EQ(prueba::qpdf_check(tres), 0);
}

TEST(Capas, EncabezadoPieTextosYPosiciones) {
    auto base = prueba::pdf_de_prueba({.paginas = 10});
    auto cfg = filas({"Izquierda", "Informe", "Derecha"}, {"", "Página <<n>> de <<N>>", ""});
    auto pdf = encabezado_pie(pdfium(), base, cfg);
    EXPECT_EQ(prueba::qpdf_check(pdf), 0);
    EXPECT_NE(texto_layout(pdf, 3).find("Página 3 de 10"), std::string::npos);
    EXPECT_NE(texto_layout(pdf, 10).find("Página 10 de 10"), std::string::npos);
    auto cabecera = capa(pdf, 2, "Encabezado");
    // The header's baseline is 792 − 34 − 9 = 749: page height less the top margin and the font
    // size. Left text starts at the left margin, 51.
    EXPECT_NE(cabecera.find("1 0 0 1 0 0 cm\n0 0 0 rg\nBT\n/PluHelv 9 Tf\n1 0 0 1 51 749 Tm\n"
                            "(Izquierda) Tj\n"),
              std::string::npos);
    // The footer's baseline sits on the bottom margin, 34. The x before it depends on the measured
    // width, so it is left out of the search. Octal 341 is "á" in Windows-1252.
    EXPECT_NE(capa(pdf, 2, "Pie").find(" 34 Tm\n(P\\341gina 3 de 10) Tj\nET"), std::string::npos);
    EXPECT_EQ(tipos(pdf, 2),
              (std::vector<std::string>{"Envoltura", "", "Envoltura", "Encabezado", "Pie"}));
    auto palabras = palabras_con_caja(pdf, 3);
    auto izquierda = buscar(palabras, "Izquierda"), derecha = buscar(palabras, "Derecha");
    ASSERT_TRUE(izquierda && derecha);
    EXPECT_NEAR(izquierda->x0, 51, 1.5);
    // Right text ends at 612 − 51 = 561.
    EXPECT_NEAR(derecha->x1, 561, 1.5);
    // Boxes are measured from the top, where the baseline is at 792 − 749 = 43, so the top of the
    // word must lie above that.
    EXPECT_LT(izquierda->y0, 792 - 749);
    auto informe = buscar(palabras, "Informe");
    ASSERT_TRUE(informe);
    EXPECT_NEAR((informe->x0 + informe->x1) / 2, 306, 1.5);

    // Again with an empty header: the earlier rows go, only the footer comes back.
    auto otra = encabezado_pie(pdfium(), pdf, filas({"", " ", ""}, {"<<fecha>>", "", ""}));
    EXPECT_EQ(tipos(otra, 0), (std::vector<std::string>{"Envoltura", "", "Envoltura", "Pie"}));
    auto fecha = documento::fecha_pdf_ahora();
    // A PDF date has the form D:YYYYMMDD, so the day is at position 8, the month at 6 and the year
    // at 2; the footer shows them as day/month/year.
    EXPECT_NE(capa(otra, 0, "Pie")
                  .find("(" + fecha.substr(8, 2) + "/" + fecha.substr(6, 2) + "/" +
                        fecha.substr(2, 4) + ") Tj"),
              std::string::npos);
    // All six blank: every earlier row is removed and nothing is added.
    auto vacio = encabezado_pie(pdfium(), pdf, filas({"", "", ""}, {"", "\t", ""}));
    for (int p : {0, 9})
        EXPECT_EQ(flujos(vacio, p), flujos(base, p));
    // Characters outside Windows-1252 show as "?".
    auto chino = encabezado_pie(pdfium(), base, filas({"中文 ñ", "", ""}, {"", "", ""}));
    EXPECT_NE(capa(chino, 0, "Encabezado").find("(?? \\361) Tj"), std::string::npos);
}

TEST(Capas, NumeracionBates) {
    auto base = prueba::pdf_de_prueba({.paginas = 10});
    struct Caso {
        const char *nombre;
        Bates bates;
        std::vector<uint32_t> paginas;
        std::vector<std::pair<int, std::string>> esperado; // (1-based page, text)
    };
    // The fields are prefix, suffix, first number and minimum digits. Numbers follow the order of
    // the list and not the page number: in {4, 2} page 5 gets 0007 and page 3 gets 0008. Digits
    // only pad, so 123 with two digits stays 123. Marks inside the prefix are not replaced, so
    // "<<n>>" stays as text.
    const Caso casos[] = {
        {"relleno", {"ABC", "", 1, 6}, {4, 9}, {{5, "ABC000001"}, {10, "ABC000002"}}},
        {"sin cortar", {"", "-X", 123, 2}, {0}, {{1, "123-X"}}},
        {"orden de la lista", {"DOC-", "", 7, 4}, {4, 2}, {{5, "DOC-0007"}, {3, "DOC-0008"}}},
        {"marcas en el prefijo", {"<<n>>-", "", 0, 0}, {1}, {{2, "<<n>>-0"}}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto cfg = filas({"", "", "<<bates>>"}, {"", "", ""});
        cfg.bates = c.bates;
        cfg.paginas = c.paginas;
        auto pdf = encabezado_pie(pdfium(), base, cfg);
        EXPECT_EQ(prueba::qpdf_check(pdf), 0);
        for (auto &[pagina, texto] : c.esperado) {
            auto p = buscar(palabras_con_caja(pdf, pagina), texto);
            ASSERT_TRUE(p) << texto;
            EXPECT_NEAR(p->x1, 561, 2.5);
            EXPECT_LT(p->y1, 60);
        }
        // The bottom row is blank in these cases, so no footer stream may appear.
        EXPECT_TRUE(capa(pdf, 0, "Pie").empty());
    }
    // Page 2 twice: two header layers with consecutive numbers.
    auto cfg = filas({"<<bates>>", "", ""}, {"", "", ""});
    cfg.bates = Bates{"B", "", 1, 2};
    cfg.paginas = std::vector<uint32_t>{1, 1};
    auto doble = flujos(encabezado_pie(pdfium(), base, cfg), 1);
    // q, content and Q come first, so the two headers are at positions 3 and 4.
    ASSERT_EQ(doble.size(), 5u);
    EXPECT_NE(doble[3].datos.find("(B01) Tj"), std::string::npos);
    EXPECT_NE(doble[4].datos.find("(B02) Tj"), std::string::npos);

    cfg.bates->digitos = 65;
    EXPECT_EQ(error_de([&] { encabezado_pie(pdfium(), base, cfg); }),
              "la numeración Bates admite como mucho 64 dígitos");
    cfg.bates->digitos = 64;
    // The list still names two pages, and the second would need a number past the largest 64-bit
    // value. That has to be an error, not a restart from zero.
    cfg.bates->inicio = std::numeric_limits<uint64_t>::max();
    EXPECT_NE(error_de([&] { encabezado_pie(pdfium(), base, cfg); }), "");
    cfg.paginas = std::vector<uint32_t>{10};
    // Back to a valid start, so that the overflow cannot hide the page error being checked. Index
    // 10 is past the last of ten pages and is reported as page 11.
    cfg.bates->inicio = 1;
    EXPECT_EQ(error_de([&] { encabezado_pie(pdfium(), base, cfg); }), "la página 11 no existe");
}

TEST(Capas, EncabezadoEnPaginaGirada) {
    auto base = prueba::pdf_de_prueba({.giro = 90});
    auto pdf = encabezado_pie(pdfium(), base, filas({"Arriba", "", ""}, {"", "", "Abajo"}));
    EXPECT_EQ(prueba::qpdf_check(pdf), 0);
    // Displayed 792 wide and 612 high: the header runs along the visible top edge.
    auto palabras = palabras_con_caja(pdf, 1);
    auto arriba = buscar(palabras, "Arriba"), abajo = buscar(palabras, "Abajo");
    ASSERT_TRUE(arriba && abajo);
    // The margins apply to the page as displayed, so the left one is still 51 and the right end is
    // measured from the visible width of 792.
    EXPECT_NEAR(arriba->x0, 51, 1.5);
    EXPECT_LT(arriba->y1, 50);
    EXPECT_NEAR(abajo->x1, 792 - 51, 1.5);
    EXPECT_GT(abajo->y0, 612 - 50);
}

TEST(Capas, QuitarDevuelveLasPaginasOriginales) {
    auto base = prueba::pdf_de_prueba({.paginas = 2, .giro = 90});
    auto cfg = filas({"A", "", ""}, {"", "<<n>>", ""});
    auto pdf = encabezado_pie(pdfium(), base, cfg);
    pdf = marca_agua(pdfium(), pdf, marca("BORRADOR"));
    pdf = fondo(pdf, {1, 0, 0}, std::nullopt, 0.5f);
    // Behind the content the watermark comes before the wrapped page, the header after it.
    EXPECT_EQ(capas::capas(pdf), (std::vector<TipoCapa>{TipoCapa::Fondo, TipoCapa::MarcaAgua,
                                                        TipoCapa::Encabezado, TipoCapa::Pie}));
    auto limpio = quitar(pdf, std::vector<TipoCapa>{TipoCapa::Encabezado, TipoCapa::Pie,
                                                    TipoCapa::MarcaAgua, TipoCapa::Fondo});
    for (int p : {1, 2}) {
        SCOPED_TRACE(p);
        auto antes = imagen(base, p), despues = imagen(limpio, p);
        EXPECT_EQ(antes.pixeles, despues.pixeles);
        // Shows that the layers really changed the picture; without this, equal images before and
        // after removal would prove nothing.
        EXPECT_NE(imagen(pdf, p).pixeles, antes.pixeles);
    }
    EXPECT_EQ(prueba::qpdf_check(limpio), 0);
}

TEST(Capas, ElCorpusNoRompeNada) {
    auto archivos = prueba::corpus();
    if (archivos.empty())
        GTEST_SKIP() << "sin corpus";
    int marcados = 0;
    for (const auto &ruta : archivos) {
        SCOPED_TRACE(ruta.filename().string());
        auto pdf = prueba::leer(ruta);
        // A file that cannot be loaded or changed is acceptable as long as it fails with the
        // program's own error and a message. Another type of exception fails the test.
        try {
            // The plain load and save, to compare with what removal gives back.
            auto plano = guardar_objetos(cargar_para_modificar(pdf));
            auto marcado = marca_agua(pdfium(), pdf, marca("BORRADOR"));
            // Counted once the watermark is in, so a file that fails later, during removal, still
            // adds to the total.
            ++marcados;
            auto limpio = quitar(marcado, std::vector<TipoCapa>{TipoCapa::MarcaAgua});
            Leido a(plano), b(limpio);
            auto pa = a.q->getAllPages(), pb = b.q->getAllPages();
            ASSERT_EQ(pa.size(), pb.size());
            // The raw streams of up to the first 50 pages are compared, so leftover layers,
            // missing streams and changed bytes all show.
            for (size_t i = 0; i < pa.size() && i < 50; ++i)
                EXPECT_EQ(crudos(pa[i]), crudos(pb[i])) << "página " << i + 1;
        } catch (const Error &e) {
            EXPECT_FALSE(e.texto().empty());
        }
    }
    // In proportion to the files swept: 100 of the whole corpus's 650.
    EXPECT_GT(marcados, static_cast<int>(archivos.size()) * 2 / 13);
}

} // namespace prueba_capas

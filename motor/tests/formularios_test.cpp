// Forms: reading against qpdf's own view, appearance streams, filling, data files, creating,
// deleting and flattening; results checked with qpdf, pdftoppm, pdftotext and PDFium.

#include "formulario_prueba.h"
#include "motor/capas.h"
#include "motor/codec.h"
#include "motor/exportar.h"
#include "motor/formularios.h"
#include "motor/plumara_core.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <cmath>
#include <functional>

namespace prueba_formularios {

using namespace plumara_core;
using formularios::Par;
using formularios::TipoCampo;
using prueba::Bytes;

namespace {

// The test PDF is built once and kept. Callers get a copy by value, so a test can change its bytes
// without touching what the next test sees.
Bytes base() {
    static const Bytes b = prueba::formulario_de_prueba();
    return b;
}

// Finds a field by its exact full name and throws instead of returning null, so a missing field
// fails the test with its name in the message. The reference points into `r`: with a temporary
// Resumen it lasts only until the end of that expression, so later use needs a copy.
const formularios::Campo &campo(const formularios::Resumen &r, const std::string &nombre) {
    for (const auto &c : r.campos)
        if (c.nombre == nombre)
            return c;
    throw std::runtime_error("no está el campo " + nombre);
}

// A loaded copy for looking at objects.
struct Objetos {
    // qpdf reads from this buffer without copying it, so the bytes must outlive `q`. Being
    // declared first, they are destroyed last, and the shared pointer keeps their address fixed
    // when an Objetos is copied.
    std::shared_ptr<Bytes> bytes;
    std::shared_ptr<QPDF> q = QPDF::create();
    explicit Objetos(const Bytes &b) : bytes(std::make_shared<Bytes>(b)) {
        q->setSuppressWarnings(true);
        q->processMemoryFile("o", reinterpret_cast<const char *>(bytes->data()), bytes->size());
    }
    // Returns the dictionary that holds the field's own keys. When a field has a single merged
    // widget, this is the same object that widgets() gives; when it has /Kids, /V is looked for
    // here and /AS or /AP in the widgets.
    QPDFObjectHandle campo(const std::string &nombre) {
        for (const auto &t : formularios::terminales(*q))
            if (t.nombre == nombre)
                return q->getObject(t.campo);
        throw std::runtime_error("no está el campo " + nombre);
    }
    // Keeps the order that terminales gives, which the tests on radio groups compare against. An
    // unknown name gives an empty list, not an exception, so callers that are not sure of the
    // field use at().
    std::vector<QPDFObjectHandle> widgets(const std::string &nombre) {
        std::vector<QPDFObjectHandle> r;
        for (const auto &t : formularios::terminales(*q))
            if (t.nombre == nombre)
                for (auto w : t.widgets)
                    r.push_back(q->getObject(w));
        return r;
    }
    // Undoes the general-purpose filters such as Flate, so the drawing operators can be compared
    // as text whether or not the stream was stored compressed.
    std::string datos(QPDFObjectHandle flujo) {
        auto b = flujo.getStreamData(qpdf_dl_generalized);
        return std::string(reinterpret_cast<const char *>(b->getBuffer()), b->getSize());
    }
};

// Runs the qpdf program and parses what it prints; `claves` limits the output to those top-level
// sections. The JSON is an independent reading of the file to hold our own against.
nlohmann::json qpdf_json(const Bytes &pdf, std::vector<std::string> claves) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", pdf);
    std::vector<std::string> args{"qpdf", "--json=2"};
    for (auto &c : claves)
        args.push_back("--json-key=" + c);
    args.push_back((t / "a.pdf").string());
    auto s = prueba::ejecutar(args);
    // qpdf exits with 3 when it got through with warnings only, so that counts as success here. A
    // real error is recorded with its message before the parse is tried.
    EXPECT_TRUE(s.estado == 0 || s.estado == 3) << s.errores;
    return nlohmann::json::parse(s.salida);
}

// qpdf's JSON text of a value: names keep their slash, strings are "u:…".
std::optional<std::string> texto_qpdf(const nlohmann::json &v) {
    // A JSON null, the sign of a field without a value, becomes nullopt, to match the optional
    // `valor` of our own model.
    if (!v.is_string())
        return std::nullopt;
    std::string s = v;
    if (s.rfind("u:", 0) == 0)
        return s.substr(2);
    // Names lose their slash, so "/Yes" becomes "Yes". "/Off" becomes nullopt, because the model
    // reports a button that is switched off as having no value.
    if (s.rfind("/", 0) == 0)
        return s == "/Off" ? std::nullopt : std::optional(s.substr(1));
    return s;
}

// A grey image of page `pagina` (0-based), one pixel per point.
struct Gris {
    uint32_t ancho = 0, alto = 0;
    // Rows run from the top of the page down, without padding: the pixel in column x of row y is
    // p[y * ancho + x].
    std::vector<uint8_t> p;
    // Pixels darker than 160 inside a PDF rectangle of a page 792 points high.
    int tinta(const formularios::Rect &r, float alto_pagina = 792) const {
        int n = 0;
        // PDF counts y upwards and the image downwards, so the top edge r[3] gives the first row.
        // The rectangle [100 400 120 420] covers rows 372 to 391 and columns 100 to 119, which is
        // 400 pixels. It must have its corners in order, or the loops run zero times; pixels off
        // the page are skipped.
        for (int y = static_cast<int>(alto_pagina - r[3]); y < static_cast<int>(alto_pagina - r[1]);
             ++y)
            for (int x = static_cast<int>(r[0]); x < static_cast<int>(r[2]); ++x)
                if (x >= 0 && y >= 0 && x < static_cast<int>(ancho) && y < static_cast<int>(alto) &&
                    p[y * ancho + x] < 160)
                    ++n;
        return n;
    }
};

// Draws the first page with pdftoppm. At 72 dots per inch one pixel is one point, which is what
// lets Gris::tinta take PDF coordinates directly; -singlefile keeps the page number out of the
// output name, so the file is p.pgm.
Gris poppler(const Bytes &pdf) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", pdf);
    auto s = prueba::ejecutar({"pdftoppm", "-r", "72", "-gray", "-singlefile", "-f", "1", "-l", "1",
                               (t / "a.pdf").string(), (t / "p").string()});
    EXPECT_EQ(s.estado, 0) << s.errores;
    auto im = prueba::leer_pnm(prueba::leer(t / "p.pgm"));
    return {im.ancho, im.alto, im.pixeles};
}

// Through the engine's one render path, with the form-fill environment or without it.
Gris pdfium_gris(const Bytes &pdf, bool formularios = true) {
    auto doc = DocumentoPdfium::abrir(pdfium(), std::make_shared<const Bytes>(pdf));
    // A flattened page has to show its marks without any form support. Passing false checks just
    // that: the ink must come from the page's own content.
    if (formularios)
        doc.iniciar_formularios();
    auto pagina = cargar_pagina(doc, 0);
    // The fixed size matches a 612 × 792 page at one pixel per point. Another page size would be
    // scaled, and rectangles passed to tinta would no longer line up.
    auto im = exportar::renderizar(pagina, 612, 792);
    Gris g{612, 792, {}};
    // Four bytes per pixel, of which the first three are averaged and the fourth is left out. With
    // a plain average the order of the colour channels makes no difference.
    for (size_t i = 0; i < im.pixeles.size(); i += 4)
        g.p.push_back(
            static_cast<uint8_t>((im.pixeles[i] + im.pixeles[i + 1] + im.pixeles[i + 2]) / 3));
    return g;
}

// Accepted values for several kinds of field at once: plain and multiline text, a code that
// exactly fills its limit of 5, a check box and a radio group by state name, a combo by its export
// value and a child by its dotted name. The read-only field, the button and the signature are left
// out because naming them in a fill is refused.
const std::vector<Par> VALORES = {{"nombre", "Ana Prueba"}, {"notas", "uno dos tres\ncuatro"},
                                  {"codigo", "12345"},      {"centro", "Medio"},
                                  {"derecha", "Lado"},      {"acepto", "Yes"},
                                  {"color", "B"},           {"pais", "fr"},
                                  {"a.b", "Hijo"}};

// Returns the rectangle of the field's first widget by value, since the Resumen it is read from
// dies with this call.
formularios::Rect rect_de(const Bytes &pdf, const std::string &nombre) {
    return campo(formularios::leer(pdf), nombre).widgets.at(0).rect;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Reading

TEST(Formularios, LeerCoincideConQpdf) {
    auto pdf = base();
    auto r = formularios::leer(pdf);
    auto j = qpdf_json(pdf, {"acroform"});
    auto campos = j["acroform"]["fields"];
    ASSERT_FALSE(campos.empty());
    // qpdf lists one entry for each widget, not for each field, so the radio group "color" appears
    // three times. The count to compare is therefore the sum of the widgets over all fields.
    size_t widgets = 0;
    for (const auto &c : r.campos)
        widgets += c.widgets.size();
    EXPECT_EQ(campos.size(), widgets);
    for (const auto &q : campos) {
        std::string nombre = q["fullname"];
        SCOPED_TRACE(nombre);
        const auto &c = campo(r, nombre);
        const std::string ft = q["fieldtype"];
        // Seven kinds of ours fold into four PDF types: check boxes, radio buttons and push
        // buttons are all /Btn, combos and lists are both /Ch. The comparison can only tell the
        // types apart; LeerElModelo checks the finer kinds.
        const std::map<TipoCampo, std::string> tipos = {
            {TipoCampo::Texto, "/Tx"},  {TipoCampo::Casilla, "/Btn"}, {TipoCampo::Opcion, "/Btn"},
            {TipoCampo::Boton, "/Btn"}, {TipoCampo::Combo, "/Ch"},    {TipoCampo::Lista, "/Ch"},
            {TipoCampo::Firma, "/Sig"}};
        EXPECT_EQ(tipos.at(c.tipo), ft);
        EXPECT_EQ(c.valor, texto_qpdf(q["value"]));
        // qpdf counts pages from 1 and the model from 0. One matching widget is enough, since each
        // qpdf entry speaks for a single widget and a field may have several.
        const uint64_t pagina = q["pageposfrom1"].get<uint64_t>() - 1;
        EXPECT_TRUE(std::any_of(c.widgets.begin(), c.widgets.end(),
                                [&](const formularios::Widget &w) { return w.pagina == pagina; }));
        if (c.tipo == TipoCampo::Lista) {
            std::vector<std::string> choices;
            for (const auto &x : q["choices"])
                choices.push_back(*texto_qpdf(x));
            EXPECT_EQ(c.opciones, choices);
        }
    }
}

// Checks what qpdf's summary doesn't tell: the exact kinds, the flags, the limits and the state of
// each widget. The second half reads variants of the same form and expects the same number of
// fields from each.
TEST(Formularios, LeerElModelo) {
    auto r = formularios::leer(base());
    EXPECT_FALSE(r.tiene_xfa);
    auto &color = campo(r, "color");
    EXPECT_EQ(color.tipo, TipoCampo::Opcion);
    // Options of a radio group run in step with its widgets and keep duplicates: two buttons share
    // the state A, so it appears twice, and widgets[1] is the one for B.
    EXPECT_EQ(color.opciones, (std::vector<std::string>{"A", "B", "A"}));
    EXPECT_EQ(color.valor, std::nullopt);
    ASSERT_EQ(color.widgets.size(), 3u);
    EXPECT_EQ(color.widgets[1].estado_on, "B");
    // Only the export values of the combo are reported as options. RellenarCadaTipo also fills
    // this field with "España", which is not among them.
    EXPECT_EQ(campo(r, "pais").opciones, (std::vector<std::string>{"es", "fr"}));
    EXPECT_EQ(campo(r, "pais").tipo, TipoCampo::Combo);
    EXPECT_EQ(campo(r, "frutas").tipo, TipoCampo::Lista);
    EXPECT_EQ(campo(r, "enviar").tipo, TipoCampo::Boton);
    EXPECT_EQ(campo(r, "firma").tipo, TipoCampo::Firma);
    EXPECT_TRUE(campo(r, "notas").multilinea);
    EXPECT_TRUE(campo(r, "fijo").solo_lectura);
    EXPECT_EQ(campo(r, "codigo").max_len, 5u);
    auto &girado = campo(r, "girado");
    EXPECT_EQ(girado.widgets.at(0).pagina, 1u);
    // This rectangle lies on the second page, hence page index 1 above.
    EXPECT_EQ(girado.widgets.at(0).rect, (formularios::Rect{100, 100, 120, 300}));
    // A parent with a child field gives only the child, under the dotted name.
    EXPECT_THROW(campo(r, "a"), std::runtime_error);
    EXPECT_EQ(campo(r, "a.b").tipo, TipoCampo::Texto);

    // The form dictionary written inline in the catalog, an XFA form, the rendering flag, and both
    // together. A dynamic XFA form needs both signs: either one alone must leave xfa_dinamico
    // false.
    for (auto o : {prueba::OpcionesFormulario{.acroform_en_linea = true},
                   prueba::OpcionesFormulario{.xfa = true},
                   prueba::OpcionesFormulario{.xfa = true, .necesita_render = true},
                   prueba::OpcionesFormulario{.necesita_render = true}}) {
        SCOPED_TRACE(testing::Message() << o.acroform_en_linea << o.xfa << o.necesita_render);
        auto x = formularios::leer(prueba::formulario_de_prueba(o));
        EXPECT_EQ(x.campos.size(), r.campos.size());
        EXPECT_EQ(x.tiene_xfa, o.xfa);
        EXPECT_EQ(x.xfa_dinamico, o.xfa && o.necesita_render);
    }
}

// Damaged trees: each row builds its /Fields by hand.
TEST(Formularios, LeerArbolesRaros) {
    using H = QPDFObjectHandle;
    // Each node becomes an object of its own, because kids and parents refer to each other by
    // object number and the cycles below cannot be written as nested dictionaries.
    auto d = [](QPDF &q, const std::string &t) { return q.makeIndirectObject(H::parse(t)); };
    // The builder receives the QPDF because the objects it makes must belong to the document they
    // end up in. `esperados` lists the full names in the order they must be read.
    struct Caso {
        const char *nombre;
        std::function<H(QPDF &)> fields;
        std::vector<std::string> esperados;
    };
    const Caso casos[] = {
        {"ciclo de kids",
         [&](QPDF &q) {
             // p and h are each other's kid. The walk has to remember which objects it has
             // visited, or it would go round for ever.
             auto p = d(q, "<< /T (p) /FT /Tx >>"), h = d(q, "<< /T (h) >>");
             p.replaceKey("/Kids", H::newArray({h}));
             h.replaceKey("/Kids", H::newArray({p}));
             h.replaceKey("/Parent", p);
             return H::newArray({p});
         },
         // h's only kid is a field already walked: h is neither a parent of fields nor a leaf.
         {}},
        {"hijo con dos padres",
         [&](QPDF &q) {
             // c hangs from both x and y. Whichever parent is walked first claims it, so it is
             // read once, as "x.c", and y, left without kids of its own, gives no field.
             auto c = d(q, "<< /T (c) /Rect [0 0 10 10] >>");
             auto x = d(q, "<< /T (x) /FT /Tx >>"), y = d(q, "<< /T (y) /FT /Tx >>");
             x.replaceKey("/Kids", H::newArray({c}));
             y.replaceKey("/Kids", H::newArray({c}));
             c.replaceKey("/Parent", x);
             return H::newArray({x, y});
         },
         {"x.c"}},
        {"padre sin T",
         [&](QPDF &q) {
             // A parent without /T adds nothing to the dotted name: the child is "x" and not ".x".
             // It still counts for inheritance, since the child takes its /FT from it.
             auto p = d(q, "<< /FT /Tx >>"), x = d(q, "<< /T (x) >>");
             p.replaceKey("/Kids", H::newArray({x}));
             x.replaceKey("/Parent", p);
             return H::newArray({p});
         },
         {"x"}},
        {"hijos y widgets",
         [&](QPDF &q) {
             // Kids of both sorts under one parent. The one with a /T is a field of its own; the
             // bare widget belongs to p, so p is a field too and is listed after its child.
             auto p = d(q, "<< /T (p) /FT /Tx >>"), h = d(q, "<< /T (h) >>");
             p.replaceKey("/Kids",
                          H::newArray({h, d(q, "<< /Subtype /Widget /Rect [0 0 5 5] >>")}));
             h.replaceKey("/Parent", p);
             return H::newArray({p});
         },
         {"p.h", "p"}},
        {"tipo desconocido y no referencias",
         [&](QPDF &q) {
             // A field of unknown type and an entry that is a plain number are passed over without
             // stopping the walk: the good field after them is still read.
             return H::newArray(
                 {d(q, "<< /T (z) /FT /Zz >>"), H::newInteger(5), d(q, "<< /T (t) /FT /Tx >>")});
         },
         {"t"}},
        {"cadena de padres en bucle",
         [&](QPDF &q) {
             // Neither node has an /FT, so the search for an inherited one climbs from a to b and
             // back to a. It must notice the loop and give up, and a field with no type is not
             // listed.
             auto a = d(q, "<< /T (a) >>"), b = d(q, "<< /T (b) >>");
             a.replaceKey("/Parent", b);
             b.replaceKey("/Parent", a);
             return H::newArray({a});
         },
         {}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto pdf = prueba::con_objetos(prueba::pdf_de_prueba(), [&](QPDF &q) {
            auto af = H::newDictionary();
            af.replaceKey("/Fields", c.fields(q));
            q.getRoot().replaceKey("/AcroForm", af);
        });
        std::vector<std::string> nombres;
        for (const auto &x : formularios::leer(pdf).campos)
            nombres.push_back(x.nombre);
        // Compares the whole list, so an extra field, a repeated one or a different order fails as
        // well.
        EXPECT_EQ(nombres, c.esperados);
    }
    // A document with no form at all is not an error; it reads as an empty list. Bytes that are
    // not a PDF are an error, and its text must begin with our own prefix.
    EXPECT_TRUE(formularios::leer(prueba::pdf_de_prueba()).campos.empty());
    EXPECT_EQ(prueba::error_de([] {
                  formularios::leer(Bytes{'x', 'y'});
              }).rfind("no se pudo leer el PDF: ", 0),
              0u);
}

// ---------------------------------------------------------------------------------------------
// Appearance streams

TEST(Formularios, AnchoAproximado) {
    // Expected widths at size 10, so a value of 20 for "Hola" means two ems. Accented letters
    // weigh the same as plain ones of their case, and an empty text measures 0. The layouts below
    // depend on these figures: at size 12 "Hola" is 24 wide.
    const std::pair<const char *, float> casos[] = {
        {"MW", 17}, {"Hola", 20}, {"É", 6.8f}, {"é", 5.4f}, {"7", 5.56f}, {"Ω", 6.8f}, {"", 0}};
    for (auto [t, a] : casos) {
        SCOPED_TRACE(t);
        EXPECT_NEAR(formularios::ancho_aprox(t, 10), a, 1e-4);
    }
}

// Golden content of text appearances: each row a widget, its /DA and the text.
TEST(Formularios, AparienciaDeTexto) {
    // `widget` holds raw PDF keys that are pasted into the widget's dictionary, so each row
    // controls exactly the entries that affect the layout.
    struct Caso {
        const char *nombre;
        std::string widget;
        std::string texto;
        bool multi;
        std::vector<std::string> lineas; // lines that must be in the stream, in order
        // Searched for anywhere in the stream, without a line end, so even a fragment inside a
        // longer line fails the row.
        std::vector<std::string> ausentes;
    };
    const std::string cab = "/Tx BMC\nq\n";
    // Text keeps 2 points from the sides. "Hola" at 12 is 24 wide: centred in 100 it starts at
    // (100 − 24) / 2 = 38, and at the right at 100 − 2 − 24 = 74. A comb of 4 in 40 points has
    // cells of 10; a digit is 6.672 wide, so it starts at (10 − 6.672) / 2 = 1.664 and the next
    // one 10 further on. The fifth digit has no cell and is dropped. A negative /MaxLen gives no
    // comb. With size 0 the size is worked out, and a long text in a narrow box shrinks to fit.
    const Caso casos[] = {
        {"una línea",
         "/Rect [0 0 100 20] /DA (/Helv 0 Tf 0 g)",
         "Hola",
         false,
         {"/Tx BMC", "q", "1 1 98 18 re W n", "BT", "/PluHelv 12 Tf", "0 g",
          "1 0 0 1 2 5.68 Tm (Hola) Tj", "ET", "Q", "EMC"},
         {}},
        {"ancho manda", "/Rect [0 0 40 20]", "Hola mundo", false, {"/PluHelv 6.754 Tf"}, {}},
        {"color de DA",
         "/Rect [0 0 100 20] /DA (0 0 1 rg /Helv 9 Tf)",
         "x",
         false,
         {"/PluHelv 9 Tf", "0 0 1 rg"},
         {}},
        {"trazo ignorado", "/Rect [0 0 100 20] /DA (/Helv 9 Tf 1 0 0 RG)", "x", false, {"0 g"}, {}},
        {"operando que no es número",
         "/Rect [0 0 100 20] /DA (/Helv 9 Tf 0\\( g)",
         "x",
         false,
         {"0 g"},
         {"0( g"}},
        {"centrado",
         "/Rect [0 0 100 20] /Q 1 /DA (/Helv 12 Tf 0 g)",
         "Hola",
         false,
         {"1 0 0 1 38 5.68 Tm (Hola) Tj"},
         {}},
        {"derecha",
         "/Rect [0 0 100 20] /Q 2 /DA (/Helv 12 Tf 0 g)",
         "Hola",
         false,
         {"1 0 0 1 74 5.68 Tm (Hola) Tj"},
         {}},
        {"peine",
         "/Rect [0 0 40 20] /Ff 16777216 /MaxLen 4 /DA (/Helv 12 Tf 0 g)",
         "12345",
         false,
         {"1 0 0 1 1.664 5.68 Tm (1) Tj", "1 0 0 1 11.664 5.68 Tm (2) Tj",
          "1 0 0 1 21.664 5.68 Tm (3) Tj", "1 0 0 1 31.664 5.68 Tm (4) Tj"},
         {"(5) Tj"}},
        {"peine con MaxLen negativo",
         "/Rect [0 0 40 20] /Ff 16777216 /MaxLen -3 /DA (/Helv 12 Tf 0 g)",
         "12",
         false,
         {"1 0 0 1 2 5.68 Tm (12) Tj"},
         {}},
        {"varias líneas",
         "/Rect [0 0 60 40] /DA (/Helv 10 Tf 0 g)",
         "uno dos tres cuatro",
         true,
         {"1 0 0 1 2 28 Tm (uno dos tres) Tj", "1 0 0 1 2 16.5 Tm (cuatro) Tj"},
         {}},
        {"varias líneas vacío",
         "/Rect [0 0 60 40] /DA (/Helv 0 Tf 0 g)",
         "",
         true,
         {"/PluHelv 10 Tf", "1 0 0 1 2 28 Tm () Tj"},
         {}},
        {"párrafo final vacío",
         "/Rect [0 0 60 40] /DA (/Helv 10 Tf 0 g)",
         "a\n",
         true,
         {"1 0 0 1 2 28 Tm (a) Tj", "1 0 0 1 2 16.5 Tm () Tj"},
         {}},
        {"acentos en WinAnsi",
         "/Rect [0 0 100 20] /DA (/Helv 10 Tf 0 g)",
         "Peña €",
         false,
         {"(Pe\\361a \\200) Tj"},
         {}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        // The widget hangs from the first page's /Annots so that it is reachable and survives the
        // save. No /AcroForm is added: the appearance is asked for directly by object number.
        auto pdf = prueba::con_objetos(prueba::pdf_de_prueba(), [&](QPDF &q) {
            auto p0 = q.getAllPages()[0];
            p0.replaceKey("/Annots",
                          QPDFObjectHandle::newArray({q.makeIndirectObject(
                              QPDFObjectHandle::parse("<< /FT /Tx " + c.widget + " >>"))}));
        });
        Objetos o(pdf);
        QPDFObjGen w;
        // Object numbers may change when the file is written, so the widget is found again by its
        // /FT, which no other object of this document has.
        for (auto &x : o.q->getAllObjects())
            if (x.isDictionary() && x.hasKey("/FT"))
                w = x.getObjGen();
        // The same number is passed twice because one dictionary is both field and widget. In the
        // multiline rows size 10 puts the first baseline at 40 − 12 = 28 and the next one 11.5
        // lower, at 16.5. A line break at the end of the text opens one more line, drawn as an
        // empty string.
        auto id = formularios::ap_texto(*o.q, w, w, c.texto, c.multi);
        auto datos = o.datos(o.q->getObject(id));
        size_t desde = 0;
        for (const auto &l : c.lineas) {
            // The added line end makes the match reach the end of a line, and starting from
            // `desde` enforces the order. When a line is missing the position stays where it was,
            // so the remaining ones are still checked. Accents are expected as WinAnsi octal
            // escapes: ñ is \361 and € is \200.
            auto p = datos.find(l + "\n", desde);
            EXPECT_NE(p, std::string::npos) << l << "\n" << datos;
            if (p != std::string::npos)
                desde = p + l.size();
        }
        for (const auto &l : c.ausentes)
            EXPECT_EQ(datos.find(l), std::string::npos) << l;
    }
}

TEST(Formularios, AparienciaGiradaYComprimida) {
    struct Caso {
        int r;
        // Empty means that the stream must have no /Matrix at all, as with no rotation.
        std::vector<float> matriz;
        std::vector<float> bbox;
    };
    // A quarter turn swaps the sides: the 100 × 20 widget is laid out in a box 20 wide and 100
    // high, and the matrix turns that back so it covers the widget. A half turn keeps the box as
    // it is. Negative angles are accepted too.
    const Caso casos[] = {{0, {}, {0, 0, 100, 20}},
                          {90, {0, 1, -1, 0, 20, 0}, {0, 0, 20, 100}},
                          {180, {-1, 0, 0, -1, 100, 20}, {0, 0, 100, 20}},
                          {-90, {0, -1, 1, 0, 0, 100}, {0, 0, 20, 100}},
                          {45, {0, -1, 1, 0, 0, 100}, {0, 0, 100, 20}}};
    for (const auto &c : casos) {
        SCOPED_TRACE(c.r);
        auto pdf = prueba::con_objetos(prueba::pdf_de_prueba(), [&](QPDF &q) {
            auto p0 = q.getAllPages()[0];
            p0.replaceKey("/Annots",
                          QPDFObjectHandle::newArray({q.makeIndirectObject(
                              QPDFObjectHandle::parse("<< /FT /Tx /Rect [0 0 100 20] /MK << /R " +
                                                      std::to_string(c.r) + " >> >>"))}));
        });
        Objetos o(pdf);
        QPDFObjGen w;
        for (auto &x : o.q->getAllObjects())
            if (x.isDictionary() && x.hasKey("/FT"))
                w = x.getObjGen();
        // The long run of one letter compresses very well, which the /Filter check at the end
        // relies on. A short text would be stored as it is.
        auto s = o.q->getObject(formularios::ap_texto(*o.q, w, w, std::string(120, 'x'), false));
        // A missing key gives an empty vector, so the row without rotation can be compared in the
        // same way as the others.
        auto leer = [](QPDFObjectHandle a) {
            std::vector<float> v;
            if (a.isArray())
                for (auto &x : a.getArrayAsVector())
                    v.push_back(static_cast<float>(x.getNumericValue()));
            return v;
        };
        EXPECT_EQ(leer(s.getDict().getKey("/Matrix")), c.matriz);
        EXPECT_EQ(leer(s.getDict().getKey("/BBox")), c.bbox);
        // Laid out in the box as the BBox has it: the clip is that box less one point a side.
        auto datos = o.datos(s);
        // For the row of 90 degrees the box is 20 × 100, so the clip has to read "1 1 18 98 re W
        // n". Using the widget's unturned size would give "1 1 98 18" and cut the text off.
        EXPECT_NE(datos.find("1 1 " + capas::f(c.bbox[2] - 2) + " " + capas::f(c.bbox[3] - 2) +
                             " re W n"),
                  std::string::npos);
        // The stream is stored deflated when that saves enough.
        EXPECT_EQ(s.getDict().getKey("/Filter").unparse(), "/FlateDecode");
    }
}

TEST(Formularios, AparienciaDeCasillas) {
    auto q = QPDF::create();
    q->emptyPDF();
    auto datos = [&](QPDFObjGen id) {
        // Reads the stored bytes without decoding them. With no /Filter they are the drawing
        // operators themselves, which also proves that such short streams are left uncompressed.
        auto b = q->getObject(id).getRawStreamData();
        EXPECT_FALSE(q->getObject(id).getDict().hasKey("/Filter"));
        return std::string(reinterpret_cast<const char *>(b->getBuffer()), b->getSize());
    };
    // The first flag chooses round or square and the second on or off; then come the width and
    // height. A side of 12 gives a frame inset by half a point, 11 on each side.
    EXPECT_EQ(datos(formularios::ap_casilla(*q, false, false, 12, 12)),
              "q 0.4 G 0.8 w 0.5 0.5 11 11 re S\nQ\n");
    // The tick scales with the box: its points 2.4, 5.04 and 9.6 across are 0.2, 0.42 and 0.8 of
    // the width of 12, and the heights 6, 3 and 9.36 are 0.5, 0.25 and 0.78 of the height.
    EXPECT_EQ(datos(formularios::ap_casilla(*q, false, true, 12, 12)),
              "q 0.4 G 0.8 w 0.5 0.5 11 11 re S\n0 G 1.6 w 1 J 2.4 6 m 5.04 3 l 9.6 9.36 l S\nQ\n");
    // The circle has its centre at 6 and a radius of 5, so it starts at x = 11. Its control points
    // lie 0.5523 of the radius away, 6 + 2.761 = 8.761, the usual value for a quarter circle drawn
    // as a curve. The dot inside starts at 8.25, a radius of 2.25, and is filled.
    auto radio = datos(formularios::ap_casilla(*q, true, true, 12, 12));
    EXPECT_EQ(radio.rfind("q 0.4 G 0.8 w 11 6 m 11 8.761 8.761 11 6 11 c", 0), 0u) << radio;
    EXPECT_NE(radio.find("0 g 8.25 6 m"), std::string::npos) << radio;
    EXPECT_NE(radio.find(" c f\nQ\n"), std::string::npos) << radio;
}

// ---------------------------------------------------------------------------------------------
// Filling

TEST(Formularios, RellenarRechazos) {
    struct Caso {
        Par par;
        std::string error;
    };
    // Names are matched with their case. A read-only field and a signature refuse even an empty
    // value. Limits count from the first character too many: 6 against 5. A list value is split at
    // line breaks and each part is looked up, so the accepted "a" does not save "z".
    const Caso casos[] = {
        {{"nada", "x"}, "no existe el campo «nada»"},
        {{"Nombre", "x"}, "no existe el campo «Nombre»"},
        {{"fijo", ""}, "el campo «fijo» es de solo lectura"},
        {{"enviar", "x"}, "el campo «enviar» es un botón: no tiene valor"},
        {{"firma", ""}, "el campo «firma» es de firma: se rellena firmando"},
        {{"corto", "seisss"}, "el campo «corto» admite como mucho 5 caracteres"},
        {{"codigo", "123456"}, "el campo «codigo» admite como mucho 5 caracteres"},
        {{"pais", "de"}, "«de» no es una opción del campo «pais»"},
        {{"frutas", "a\nz"}, "«z» no es una opción del campo «frutas»"},
        {{"color", "C"}, "«C» no es un valor válido del campo «color»"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.par.first);
        // The refused pair comes after an accepted one: nothing of either is kept.
        std::vector<Par> pares{{"nombre", "antes"}, c.par};
        // The whole text is compared, since these messages are shown as they are and must name the
        // field.
        EXPECT_EQ(prueba::error_de([&] { formularios::rellenar(base(), pares); }), c.error);
    }
}

TEST(Formularios, RellenarCadaTipo) {
    // Starts from a form that has both XFA and the rendering flag, so the test can see that
    // filling removes them.
    auto pdf = prueba::formulario_de_prueba({.xfa = true, .necesita_render = true});
    // "ñañáé" is 5 characters but 9 bytes in UTF-8, so it passes a limit of 5 only if characters
    // are counted. "nombre" comes twice, and the last pair must win. "Sí" is not the state name of
    // the check box, yet it switches the box on.
    std::vector<Par> pares = {{"corto", "ñañáé"},  {"pais", "España"}, {"frutas", "c\na"},
                              {"color", "A"},      {"acepto", "Sí"},   {"nombre", "primero"},
                              {"nombre", "último"}};
    auto nuevo = formularios::rellenar(pdf, pares);
    EXPECT_EQ(prueba::qpdf_check(nuevo), 0);
    auto r = formularios::leer(nuevo);
    EXPECT_FALSE(r.tiene_xfa);
    EXPECT_EQ(campo(r, "corto").valor, "ñañáé");
    EXPECT_EQ(campo(r, "pais").valor, "España");
    EXPECT_EQ(campo(r, "frutas").valor, "c\na");
    EXPECT_EQ(campo(r, "color").valor, "A");
    // The stored value is the on state found in the widget, "Yes", and not the word given in the
    // pair.
    EXPECT_EQ(campo(r, "acepto").valor, "Yes");
    EXPECT_EQ(campo(r, "nombre").valor, "último");

    Objetos o(nuevo);
    EXPECT_FALSE(o.q->getRoot().hasKey("/NeedsRendering"));
    std::vector<std::string> as;
    for (auto &w : o.widgets("color"))
        as.push_back(w.getKey("/AS").getName());
    // The states of the three buttons in widget order. A is shared by the first and the third, so
    // both switch on while the one for B goes to /Off; leaving an old state would show two choices
    // at once.
    EXPECT_EQ(as, (std::vector<std::string>{"/A", "/Off", "/A"}));
    // /I holds the positions of the chosen options, here 2 and 0, in the order in which the value
    // names them.
    EXPECT_EQ(o.campo("frutas").getKey("/I").unparse(), "[ 2 0 ]");
    // A list box is given no appearance of its own, so the form has to ask the viewer to draw it.
    // That is why /NeedAppearances must be true here.
    EXPECT_FALSE(o.widgets("frutas")[0].hasKey("/AP"));
    EXPECT_TRUE(o.q->getRoot().getKey("/AcroForm").getKey("/NeedAppearances").getBoolValue());
    EXPECT_EQ(o.widgets("acepto")[0].getKey("/AS").getName(), "/Yes");
    // The text appearance is the only one left, with the new value.
    auto ap = o.widgets("nombre")[0].getKey("/AP");
    EXPECT_EQ(ap.getKeys(), (std::set<std::string>{"/N"}));
    // The text is drawn in WinAnsi, where ú is \372. Finding it shows that the appearance belongs
    // to the last value and not to "primero".
    EXPECT_NE(o.datos(ap.getKey("/N")).find("(\\372ltimo) Tj"), std::string::npos);

    // Off and the empty value switch off; a list given nothing loses /V.
    auto apagado = formularios::rellenar(
        nuevo, std::vector<Par>{{"color", "Off"}, {"acepto", ""}, {"frutas", ""}});
    auto r2 = formularios::leer(apagado);
    EXPECT_EQ(campo(r2, "color").valor, std::nullopt);
    EXPECT_EQ(campo(r2, "acepto").valor, std::nullopt);
    EXPECT_EQ(campo(r2, "frutas").valor, std::nullopt);
    // With nothing chosen /I stays as an empty array, so no old position remains that would
    // contradict the missing /V.
    EXPECT_EQ(Objetos(apagado).campo("frutas").getKey("/I").unparse(), "[ ]");

    // An empty list of pairs re-saves and drops the XFA form.
    auto vacio = formularios::rellenar(pdf, {});
    EXPECT_FALSE(formularios::leer(vacio).tiene_xfa);
}

// /MaxLen 0 is no limit (the appearance rules read it so too): the field takes any value, reads as
// unlimited and draws the whole value.
TEST(Formularios, MaxLenCeroNoLimita) {
    // Changes the limit in the field object that terminales points to, which need not be the
    // widget.
    auto pdf = prueba::con_objetos(base(), [](QPDF &q) {
        for (const auto &t : formularios::terminales(q))
            if (t.nombre == "corto")
                q.getObject(t.campo).replaceKey("/MaxLen", QPDFObjectHandle::newInteger(0));
    });
    EXPECT_EQ(campo(formularios::leer(pdf), "corto").max_len, std::nullopt);
    auto nuevo = formularios::rellenar(
        pdf, std::vector<Par>{{"corto", "un valor largo"}, {"nombre", "otro"}});
    EXPECT_EQ(prueba::qpdf_check(nuevo), 0);
    EXPECT_EQ(campo(formularios::leer(nuevo), "corto").valor, "un valor largo");
    Objetos o(nuevo);
    // The value has 14 characters, more than the 5 the field allowed before. Finding it whole in
    // one operator shows that the drawing neither cut it nor split it into cells.
    EXPECT_NE(o.datos(o.widgets("corto")[0].getKey("/AP").getKey("/N")).find("(un valor largo) Tj"),
              std::string::npos);
}

// Clearing is not the same for each field: without a default the text becomes empty, "a.b" goes
// back to its default "N/A", buttons lose their value, and the read-only field is left alone with
// what it had.
TEST(Formularios, BorrarVuelveAlDefecto) {
    auto lleno = formularios::rellenar(base(), VALORES);
    auto borrado = formularios::borrar(lleno);
    auto r = formularios::leer(borrado);
    EXPECT_EQ(campo(r, "nombre").valor, "");
    EXPECT_EQ(campo(r, "a.b").valor, "N/A");
    EXPECT_EQ(campo(r, "acepto").valor, std::nullopt);
    EXPECT_EQ(campo(r, "color").valor, std::nullopt);
    EXPECT_EQ(campo(r, "fijo").valor, "previo");
    EXPECT_EQ(prueba::qpdf_check(borrado), 0);
}

// Filled values show in both renderers and in the text layer; the file stays clean.
TEST(Formularios, RellenoVisibleParaLosDemas) {
    auto pdf = base();
    auto lleno = formularios::rellenar(pdf, VALORES);
    EXPECT_EQ(prueba::qpdf_check(lleno), 0);
    auto texto = prueba::texto_de_pagina(lleno, 1);
    // "1" and "5" are looked for separately because the digits of the code are drawn each in a
    // cell of its own, and text extraction may put spaces between them.
    for (const char *t : {"Ana Prueba", "cuatro", "Medio", "Lado", "fr", "Hijo", "1", "5"})
        EXPECT_NE(texto.find(t), std::string::npos) << t << " en:\n" << texto;
    // The blank form is drawn too, because frames and buttons leave ink of their own. For poppler
    // the proof of a drawn value is the increase over that, not the ink as such.
    auto vacio_poppler = poppler(pdf), lleno_poppler = poppler(lleno);
    auto vacio_pdfium = pdfium_gris(pdf), lleno_pdfium = pdfium_gris(lleno);
    for (const char *n :
         {"nombre", "notas", "codigo", "centro", "derecha", "pais", "a.b", "acepto"}) {
        SCOPED_TRACE(n);
        auto r = rect_de(lleno, n);
        EXPECT_GT(lleno_poppler.tinta(r), vacio_poppler.tinta(r) + 5);
        // PDFium draws a field without an appearance (a combo with its button) all the same.
        EXPECT_GT(lleno_pdfium.tinta(r), 5);
        if (vacio_pdfium.tinta(r) == 0) {
            EXPECT_GT(lleno_pdfium.tinta(r), 5);
        }
    }
    auto color = campo(formularios::leer(lleno), "color");
    // Only the chosen button may change: the second one, for B, shows its mark, while the first
    // keeps exactly the ink it had in the blank form.
    EXPECT_GT(lleno_pdfium.tinta(color.widgets[1].rect), 10);
    EXPECT_EQ(lleno_pdfium.tinta(color.widgets[0].rect), vacio_pdfium.tinta(color.widgets[0].rect));
}

// ---------------------------------------------------------------------------------------------
// Flattening

TEST(Formularios, AplanarConservaLoPintado) {
    auto lleno = formularios::rellenar(base(), VALORES);
    auto plano = formularios::aplanar(lleno);
    EXPECT_EQ(prueba::qpdf_check(plano), 0);
    // The "qpdf" section contains the objects of the file, so searching the whole dump also finds
    // a widget that was taken off its page but left behind in the file.
    auto j = qpdf_json(plano, {"pages", "qpdf"});
    std::string todo = j.dump();
    EXPECT_EQ(todo.find("/Widget"), std::string::npos);
    EXPECT_EQ(todo.find("/AcroForm"), std::string::npos);
    auto texto = prueba::texto_de_pagina(plano, 1);
    for (const char *t : {"Ana Prueba", "cuatro", "Medio", "Hijo"})
        EXPECT_NE(texto.find(t), std::string::npos) << t;
    // Widgets without an appearance (PDFium makes one up for them) are left out of the
    // comparison: flattening removes them undrawn.
    auto antes = pdfium_gris(lleno), despues = pdfium_gris(plano);
    // The comparison below indexes both images with the same position, so different sizes have to
    // stop the test here.
    ASSERT_EQ(antes.p.size(), despues.p.size());
    Objetos o(lleno);
    std::vector<formularios::Rect> sin_ap;
    for (const auto &t : formularios::terminales(*o.q))
        for (auto w : t.widgets)
            if (!o.q->getObject(w).hasKey("/AP"))
                sin_ap.push_back(formularios::rect(*o.q, o.q->getObject(w)));
    // Two renderings are never compared bit by bit: a pixel counts when its grey differs by more
    // than 48 of 255, and fewer than 40 of the 484,704 pixels may do so. That leaves room for
    // smoothed edges, while a lost value would go over it.
    int distintos = 0;
    for (int y = 0; y < 792; ++y)
        for (int x = 0; x < 612; ++x) {
            // Turns the image row back into a PDF height, 792 − y, and widens each left-out
            // rectangle by a point on every side so that smoothed borders do not count either.
            bool fuera =
                std::none_of(sin_ap.begin(), sin_ap.end(), [&](const formularios::Rect &r) {
                    return x >= r[0] - 1 && x <= r[2] + 1 && 792 - y >= r[1] - 1 &&
                           792 - y <= r[3] + 1;
                });
            if (fuera && std::abs(antes.p[y * 612 + x] - despues.p[y * 612 + x]) > 48)
                ++distintos;
        }
    EXPECT_LT(distintos, 40);
    EXPECT_TRUE(formularios::leer(plano).campos.empty());
}

// A filled text field keeps the frame its widget asks for (/MK /BC and /BG, /BS width and style)
// on screen and once flattened: pixels of the border and of the background through pdftoppm.
TEST(Formularios, RellenarConservaBordeYFondo) {
    // Signed integers and not bytes, so that the differences in `cerca` can go below zero before
    // the absolute value is taken.
    struct Rgb {
        int r, g, b;
    };
    struct Caso {
        const char *nombre;
        // The widget's /MK and /BS; the colours at the middle of its top and bottom edges (inside
        // the border's width; not looked at for a dashed border) and inside, away from the text;
        // whether the top edge alternates ink and background.
        std::string marco;
        Rgb borde_arriba, borde_abajo, fondo;
        bool rayado;
    };
    const Rgb rojo{255, 0, 0}, azul{204, 229, 255}, blanco{255, 255, 255};
    // Without /BS the border is 1 point wide, and the older /Border gives its width as third
    // number. An underline colours only the bottom edge, so the top shows the background. Without
    // /BC there is no border at all, even with a width of 3.
    const Caso casos[] = {
        {"sólido de 3", "/MK << /BC [1 0 0] /BG [0.8 0.9 1] >> /BS << /W 3 /S /S >>", rojo, rojo,
         azul, false},
        {"sin /BS: 1 punto", "/MK << /BC [1 0 0] >>", rojo, rojo, blanco, false},
        {"/Border antiguo", "/MK << /BC [1 0 0] /BG [0.8 0.9 1] >> /Border [0 0 4]", rojo, rojo,
         azul, false},
        {"a rayas", "/MK << /BC [1 0 0] /BG [0.8 0.9 1] >> /BS << /W 3 /S /D /D [6 6] >>", rojo,
         rojo, azul, true},
        {"subrayado", "/MK << /BC [1 0 0] /BG [0.8 0.9 1] >> /BS << /W 3 /S /U >>", azul, rojo,
         azul, false},
        {"solo fondo", "/MK << /BG [0.8 0.9 1] >> /BS << /W 3 >>", azul, azul, azul, false},
    };
    // The widget [100 600 300 640] on a 612 × 792 page, one pixel per point.
    auto pixel = [](const prueba::Pnm &im, int x, int y_pdf) {
        // Height 639 is the last row of points below the top edge at 640: row 792 − 1 − 639 = 152
        // of the image. Height 600 is the lowest row of the widget, row 191. Each pixel takes
        // three bytes.
        const size_t i = (static_cast<size_t>(792 - 1 - y_pdf) * im.ancho + x) * 3;
        return Rgb{im.pixeles[i], im.pixeles[i + 1], im.pixeles[i + 2]};
    };
    auto cerca = [](Rgb a, Rgb b) {
        return std::abs(a.r - b.r) <= 24 && std::abs(a.g - b.g) <= 24 && std::abs(a.b - b.b) <= 24;
    };
    auto color = [](Rgb c) {
        return testing::Message() << "(" << c.r << ", " << c.g << ", " << c.b << ")";
    };
    auto rgb = [](const Bytes &pdf) {
        prueba::CarpetaTemporal t;
        prueba::escribir(t / "a.pdf", pdf);
        auto s = prueba::ejecutar({"pdftoppm", "-r", "72", "-singlefile", "-f", "1", "-l", "1",
                                   (t / "a.pdf").string(), (t / "p").string()});
        EXPECT_EQ(s.estado, 0) << s.errores;
        return prueba::leer_pnm(prueba::leer(t / "p.ppm"));
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        // The page has no text of its own, so every dark pixel inside the widget comes from the
        // filled value.
        auto pdf = prueba::con_objetos(prueba::pdf_de_prueba({.texto = false}), [&](QPDF &q) {
            // One dictionary is both field and widget. It has to be listed in the page's /Annots
            // to be drawn and in /Fields to be found as a field.
            auto widget = q.makeIndirectObject(QPDFObjectHandle::parse(
                &q, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (nombre) /Rect [100 600 300 640] "
                    "/DA (/Helv 10 Tf 0 g) " +
                        c.marco + " >>"));
            auto pagina = q.getAllPages()[0];
            pagina.replaceKey("/Annots", QPDFObjectHandle::newArray({widget}));
            auto af = QPDFObjectHandle::newDictionary();
            af.replaceKey("/Fields", QPDFObjectHandle::newArray({widget}));
            q.getRoot().replaceKey("/AcroForm", af);
        });
        auto lleno = formularios::rellenar(pdf, std::vector<Par>{{"nombre", "Hola"}});
        EXPECT_EQ(prueba::qpdf_check(lleno), 0);
        auto plano = formularios::aplanar(lleno);
        EXPECT_EQ(prueba::qpdf_check(plano), 0);
        EXPECT_TRUE(formularios::leer(plano).campos.empty());
        // The same checks run on both files: flattening must carry over the frame that filling
        // drew, not draw a different one.
        for (const auto &[etapa, bytes] :
             {std::pair{"relleno", lleno}, std::pair{"aplanado", plano}}) {
            SCOPED_TRACE(etapa);
            auto im = rgb(bytes);
            // Positions in the pixel buffer are computed from this width, so a missing or odd
            // image must stop the test before anything is read from it.
            ASSERT_EQ(im.ancho, 612u);
            if (!c.rayado) {
                EXPECT_TRUE(cerca(pixel(im, 200, 639), c.borde_arriba))
                    << color(pixel(im, 200, 639));
                EXPECT_TRUE(cerca(pixel(im, 200, 600), c.borde_abajo))
                    << color(pixel(im, 200, 600));
            }
            EXPECT_TRUE(cerca(pixel(im, 280, 630), c.fondo)) << color(pixel(im, 280, 630));
            // The value is still drawn inside the frame.
            int tinta = 0;
            // Looks only at the area where "Hola" starts, inside the frame. All three channels
            // must be dark, so neither the red border nor the pale background is taken for text.
            for (int y = 605; y < 635; ++y)
                for (int x = 104; x < 160; ++x)
                    if (auto p = pixel(im, x, y); p.r < 100 && p.g < 100 && p.b < 100)
                        ++tinta;
            EXPECT_GT(tinta, 20);
            if (c.rayado) {
                // Dashes of 6 and gaps of 6 over 180 pixels make about 90 of each. Asking for more
                // than 40 of both allows for smoothed ends, yet a solid border or none at all
                // fails.
                int rojos = 0, otros = 0;
                for (int x = 110; x < 290; ++x)
                    (cerca(pixel(im, x, 639), rojo) ? rojos : otros) += 1;
                EXPECT_GT(rojos, 40);
                EXPECT_GT(otros, 40);
            }
        }
    }
}

TEST(Formularios, AplanarCasosDeWidget) {
    // One widget per row on a page with a link; each row says whether it is drawn.
    struct Caso {
        const char *nombre;
        std::string widget;
        bool dibujado;
    };
    // "20 0 R" and "21 0 R" are only placeholders in the rows; the real numbers are not known
    // until the streams exist in the document.
    const std::string ap = "/AP << /N 20 0 R >>";
    // The first rectangle has its corners reversed on purpose. The hidden flag, 2, stops the
    // drawing; the no-view flag, 32, does not. A state named by /AS that /N lacks draws nothing,
    // whereas a missing /AS still leads to one of the streams. `dibujado` means that the page
    // calls an appearance, not that it leaves ink.
    const Caso casos[] = {
        {"visible", "/F 4 /Rect [300 400 200 380] " + ap, true},
        {"oculto", "/F 2 /Rect [0 0 100 20] " + ap, false},
        {"sin vista", "/F 32 /Rect [0 0 100 20] " + ap, true},
        {"sin AP", "/Rect [0 0 100 20]", false},
        {"estado por AS", "/AS /Si /Rect [0 0 10 10] /AP << /N << /Si 20 0 R /Off 21 0 R >> >>",
         true},
        {"estado Off sin AS", "/Rect [0 0 10 10] /AP << /N << /Si 20 0 R /Off 21 0 R >> >>", true},
        {"sin el estado", "/AS /No /Rect [0 0 10 10] /AP << /N << /Si 20 0 R >> >>", false},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto pdf = prueba::con_objetos(prueba::pdf_de_prueba(), [&](QPDF &q) {
            // The box of 100 × 20 matches the size of the "visible" row's rectangle, so placing it
            // there needs no scaling, only a move.
            auto s = [&](const char *d) {
                auto f = QPDFObjectHandle::newStream(&q, d);
                f.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 100 20]"));
                return f;
            };
            auto s20 = s("0 g 0 0 100 20 re f\n");
            auto s21 = s("");
            std::string w = c.widget;
            // Puts the real references in place of the placeholders; 6 is the length of each
            // placeholder. A row may name the same stream more than once, hence the inner loop.
            for (auto [de, a] : {std::pair{"20 0 R", s20}, std::pair{"21 0 R", s21}})
                for (size_t p; (p = w.find(de)) != std::string::npos;)
                    w.replace(p, 6, a.unparse());
            auto widget = q.makeIndirectObject(QPDFObjectHandle::parse(
                &q, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (w) " + w + " >>"));
            // An annotation that is not part of the form. It must survive, which shows that only
            // widgets are taken out of /Annots.
            auto enlace = q.makeIndirectObject(
                QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Link /Rect [0 0 5 5] >>"));
            auto p = q.getAllPages()[0];
            p.replaceKey("/Annots", QPDFObjectHandle::newArray({widget, enlace}));
            auto af = QPDFObjectHandle::newDictionary();
            af.replaceKey("/Fields", QPDFObjectHandle::newArray({widget}));
            q.getRoot().replaceKey("/AcroForm", af);
            // Even a false flag has to go: the check below is on the key and not on its value.
            q.getRoot().replaceKey("/NeedsRendering", QPDFObjectHandle::newBool(false));
        });
        auto plano = formularios::aplanar(pdf);
        EXPECT_EQ(prueba::qpdf_check(plano), 0);
        Objetos o(plano);
        EXPECT_FALSE(o.q->getRoot().hasKey("/AcroForm"));
        EXPECT_FALSE(o.q->getRoot().hasKey("/NeedsRendering"));
        auto p = o.q->getAllPages()[0];
        ASSERT_EQ(p.getKey("/Annots").getArrayNItems(), 1);
        EXPECT_EQ(p.getKey("/Annots").getArrayItem(0).getKey("/Subtype").getName(), "/Link");
        // Flattening may add content streams to the page, so all of them are joined before
        // searching.
        std::string contenido;
        for (auto &c2 : p.getPageContents())
            contenido += o.datos(c2);
        EXPECT_EQ(contenido.find("/PluCampo0 Do") != std::string::npos, c.dibujado) << contenido;
        if (std::string(c.nombre) == "visible") {
            // The reversed rectangle [300 400 200 380] has its lower left corner at 200, 380. The
            // matrix must move the form there with a scale of 1, and q and Q keep the move from
            // affecting what follows.
            EXPECT_NE(contenido.find("q 1 0 0 1 200 380 cm /PluCampo0 Do Q\n"), std::string::npos);
        }
    }
}

// A filled field whose widget has no appearance (the form asks the viewer for one) keeps its
// value when flattened; one without a value, or whose named state is missing, draws nothing.
TEST(Formularios, AplanarCamposSinApariencia) {
    struct Caso {
        const char *nombre;
        std::string campo;
        std::vector<std::string> textos;
    };
    // The flags in /Ff are 4096 for multiline, 131072 for a combo and 2097152 for a list that
    // allows several choices. The last list has two values in an array, and both must be drawn.
    const Caso casos[] = {
        {"texto", "/FT /Tx /V (Hola)", {"Hola"}},
        {"multilinea", "/FT /Tx /Ff 4096 /V (Uno\\nDos)", {"Uno", "Dos"}},
        {"combo", "/FT /Ch /Ff 131072 /Opt [(Rojo) (Azul)] /V (Azul)", {"Azul"}},
        {"lista",
         "/FT /Ch /Ff 2097152 /Opt [(Tres) (Cuatro) (Cinco)] /V [(Tres) (Cinco)]",
         {"Tres", "Cinco"}},
        {"sin valor", "/FT /Tx", {}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto pdf = prueba::con_objetos(prueba::pdf_de_prueba(), [&](QPDF &q) {
            auto widget = q.makeIndirectObject(QPDFObjectHandle::parse(
                &q, "<< /Type /Annot /Subtype /Widget /T (w) /Rect [72 600 272 660] /DA "
                    "(/Helv 12 Tf 0 g) " +
                        c.campo + " >>"));
            auto p = q.getAllPages()[0];
            p.replaceKey("/Annots", QPDFObjectHandle::newArray({widget}));
            // With this flag and no /AP the file leaves the drawing to the viewer. Once flattened
            // there is no viewer to ask, so aplanar has to make the appearance before the widget
            // goes.
            auto af = QPDFObjectHandle::parse("<< /NeedAppearances true >>");
            af.replaceKey("/Fields", QPDFObjectHandle::newArray({widget}));
            q.getRoot().replaceKey("/AcroForm", af);
        });
        auto plano = formularios::aplanar(pdf);
        EXPECT_EQ(prueba::qpdf_check(plano), 0);
        auto texto = prueba::texto_de_pagina(plano, 1);
        for (const auto &t : c.textos)
            EXPECT_NE(texto.find(t), std::string::npos) << t << " en:\n" << texto;
        // Without a value there must be no call to an appearance at all, not merely an empty one.
        if (c.textos.empty()) {
            Objetos o(plano);
            std::string contenido;
            auto p = o.q->getAllPages()[0];
            for (auto &f : p.getPageContents())
                contenido += o.datos(f);
            EXPECT_EQ(contenido.find("PluCampo"), std::string::npos) << contenido;
        }
        EXPECT_TRUE(formularios::leer(plano).campos.empty());
    }
}

// Check boxes and radio buttons whose widgets have no appearance: the ones that are on show
// their mark once flattened, in poppler and in PDFium; the ones that are off leave no ink.
TEST(Formularios, AplanarCasillasSinApariencia) {
    struct Caso {
        const char *nombre;
        std::string campo;                // the field's own keys
        std::vector<std::string> widgets; // each widget's own keys; one: the field is its widget
        std::vector<bool> marcados;
    };
    // 49152 is 32768 + 16384: a radio group in which clicking the chosen button does not switch it
    // off.
    const std::string radio = "/FT /Btn /Ff 49152 ";
    // The state in the widget's /AS goes before the field's /V. Without it, a radio button is
    // identified by its place in /Opt: "b" is the second option, so the second widget is on; /0 is
    // an index and picks the first. With neither to go by, no button is marked. A check box has no
    // such doubt, so with two widgets both are marked.
    const Caso casos[] = {
        {"casilla marcada", "/FT /Btn /V /Yes", {""}, {true}},
        {"casilla sin marcar", "/FT /Btn /V /Off", {""}, {false}},
        {"casilla sin valor", "/FT /Btn", {""}, {false}},
        {"el estado del widget manda", "/FT /Btn /V /Yes", {"/AS /Off"}, {false}},
        {"cruz de /MK /CA y color de /DA",
         "/FT /Btn /V /Yes /DA (0 0 1 rg /ZaDb 0 Tf)",
         {"/MK << /CA (8) >>"},
         {true}},
        {"girada", "/FT /Btn /V /Yes", {"/MK << /R 90 >>"}, {true}},
        {"tamaño de /DA", "/FT /Btn /V /Yes /DA (/ZaDb 9 Tf 0 g)", {""}, {true}},
        {"casilla en dos widgets", "/FT /Btn /V /Yes", {"", ""}, {true, true}},
        {"opción elegida por /AS", radio + "/V /b", {"/AS /Off", "/AS /b"}, {false, true}},
        {"opción elegida por /Opt", radio + "/V /b /Opt [(a) (b)]", {"", ""}, {false, true}},
        {"opción elegida por su índice", radio + "/V /0 /Opt [(a) (b)]", {"", ""}, {true, false}},
        {"opción sin forma de saber cuál", radio + "/V /b", {"", ""}, {false, false}},
        {"ninguna opción", radio + "/V /Off", {"", ""}, {false, false}},
    };
    // Places the widgets side by side, 20 points square: the first from x = 100, the second from
    // 200. The drawing and the ink count both use it, so they cannot drift apart.
    auto rect = [](size_t i) {
        const float x = 100 + 100 * static_cast<float>(i);
        return formularios::Rect{x, 400, x + 20, 420};
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto pdf = prueba::con_objetos(prueba::pdf_de_prueba(), [&](QPDF &q) {
            // Only the keys given in the row are added to the widget, so nothing but the row
            // decides its state, and it has no /AP.
            auto widget = [&](size_t i, const std::string &propias) {
                auto r = rect(i);
                return q.makeIndirectObject(QPDFObjectHandle::parse(
                    &q, "<< /Type /Annot /Subtype /Widget /Rect [" + capas::f(r[0]) + " " +
                            capas::f(r[1]) + " " + capas::f(r[2]) + " " + capas::f(r[3]) + "] " +
                            propias + " >>"));
            };
            auto anotaciones = QPDFObjectHandle::newArray();
            QPDFObjectHandle campo;
            // The two shapes a field can take. With one widget the field's keys and the widget's
            // share a dictionary; with more, the field is a parent whose /Kids are the widgets,
            // and only the widgets go on the page.
            if (c.widgets.size() == 1) {
                campo = widget(0, "/T (c) " + c.campo + " " + c.widgets[0]);
                anotaciones.appendItem(campo);
            } else {
                campo = q.makeIndirectObject(
                    QPDFObjectHandle::parse(&q, "<< /T (c) " + c.campo + " >>"));
                auto hijos = QPDFObjectHandle::newArray();
                for (size_t i = 0; i < c.widgets.size(); ++i) {
                    auto w = widget(i, c.widgets[i]);
                    // The widget has no /FT or /V of its own; this link is how it gets them from
                    // the field.
                    w.replaceKey("/Parent", campo);
                    hijos.appendItem(w);
                    anotaciones.appendItem(w);
                }
                campo.replaceKey("/Kids", hijos);
            }
            auto pagina = q.getAllPages()[0];
            pagina.replaceKey("/Annots", anotaciones);
            auto af = QPDFObjectHandle::parse("<< /NeedAppearances true >>");
            af.replaceKey("/Fields", QPDFObjectHandle::newArray({campo}));
            q.getRoot().replaceKey("/AcroForm", af);
        });
        auto plano = formularios::aplanar(pdf);
        EXPECT_EQ(prueba::qpdf_check(plano), 0);
        EXPECT_TRUE(formularios::leer(plano).campos.empty());
        // PDFium draws here without the form-fill environment, so both renderers see just the page
        // content that flattening wrote.
        const Gris vistas[] = {poppler(plano), pdfium_gris(plano, false)};
        for (size_t i = 0; i < c.widgets.size(); ++i) {
            SCOPED_TRACE("widget " + std::to_string(i));
            for (const auto &g : vistas) {
                const int tinta = g.tinta(rect(i));
                // A marked button needs some ink, with no exact figure because the mark's shape
                // and size vary between rows. For the others the count is exactly 0, so not even a
                // frame may be drawn.
                if (c.marcados[i])
                    EXPECT_GT(tinta, 15);
                else
                    EXPECT_EQ(tinta, 0);
            }
        }
    }
}

// Names such as /PluCampo0 are already in the page's resources after the first pass. If the second
// reused one, the earlier field would show the new appearance and its text would be lost, which is
// why the texts of both passes are searched for at the end.
TEST(Formularios, AplanarDosVecesNoPisaNombres) {
    auto lleno = formularios::rellenar(base(), VALORES);
    auto plano = formularios::aplanar(lleno);
    // A field made on the flattened page and flattened again gets a name of its own.
    formularios::NuevoCampo n;
    n.nombre = "nuevo";
    n.rect = {50, 100, 200, 120};
    auto otro = formularios::rellenar(formularios::crear_campo(plano, n),
                                      std::vector<Par>{{"nuevo", "Segundo"}});
    auto doble = formularios::aplanar(otro);
    EXPECT_EQ(prueba::qpdf_check(doble), 0);
    auto texto = prueba::texto_de_pagina(doble, 1);
    for (const char *t : {"Ana Prueba", "Segundo"})
        EXPECT_NE(texto.find(t), std::string::npos) << t;
}

// ---------------------------------------------------------------------------------------------
// Form data

TEST(Formularios, DatosXfdfIdaYVuelta) {
    std::vector<Par> valores = VALORES;
    // The value holds the characters that need escaping in XML and, at 5 characters, just fits the
    // field's limit. The limit applies to the plain value, not to the longer escaped form.
    valores.emplace_back("corto", "a&<\">");
    auto lleno = formularios::rellenar(base(), valores);
    auto xfdf = formularios::exportar_datos_xfdf(lleno);
    EXPECT_NE(xfdf.find("<field name=\"corto\"><value>a&amp;&lt;&quot;&gt;</value></field>\n"),
              std::string::npos)
        << xfdf;
    EXPECT_NE(xfdf.find("<field name=\"a.b\"><value>Hijo</value></field>\n"), std::string::npos);
    // Buttons have no value and signatures are not filled with data, so neither may be in the
    // file; importing them would be refused.
    EXPECT_EQ(xfdf.find("enviar"), std::string::npos);
    EXPECT_EQ(xfdf.find("firma"), std::string::npos);
    {
        prueba::CarpetaTemporal t;
        prueba::escribir(t / "d.xfdf",
                         std::span(reinterpret_cast<const uint8_t *>(xfdf.data()), xfdf.size()));
        EXPECT_EQ(prueba::ejecutar({"xmllint", "--noout", (t / "d.xfdf").string()}).estado, 0);
    }
    // The read-only field is in the file: importing it all is refused.
    EXPECT_EQ(prueba::error_de([&] { formularios::importar_datos(base(), xfdf); }),
              "el campo «fijo» es de solo lectura");
    // Cuts out the line of the read-only field, from its opening tag up to and including the line
    // break, so that the rest can be imported.
    auto sin_fijo = xfdf;
    sin_fijo.erase(sin_fijo.find("<field name=\"fijo\">"),
                   sin_fijo.find("\n", sin_fijo.find("<field name=\"fijo\">")) + 1 -
                       sin_fijo.find("<field name=\"fijo\">"));
    // The values go into a blank form and not back into the filled one, so everything found
    // afterwards must have come through the file.
    auto r = formularios::leer(formularios::importar_datos(base(), sin_fijo));
    auto esperado = formularios::leer(lleno);
    // A field without a value goes out empty and comes back empty.
    for (const auto &c : esperado.campos)
        EXPECT_EQ(campo(r, c.nombre).valor.value_or(""), c.valor.value_or("")) << c.nombre;
}

TEST(Formularios, DatosXfdfCasos) {
    struct Caso {
        const char *nombre;
        std::string xfdf;
        std::optional<std::string> nombre_v; // value of "nombre" afterwards
        std::optional<std::string> ab;       // value of "a.b" afterwards
        std::string error;
    };
    // Wraps the fields in a well-formed document, so that each row shows just the part that
    // matters.
    auto envolver = [](const std::string &campos) {
        return "<?xml version=\"1.0\"?><xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><fields>" +
               campos + "</fields></xfdf>";
    };
    // Nested names are joined with a dot and the namespace prefix doesn't matter, but the case of
    // the tags does. The last of several values wins. An empty pair of tags empties the field,
    // whereas a self-closed tag leaves it as it was. A name the form lacks is skipped here,
    // although rellenar refuses it.
    const Caso casos[] = {
        {"anidado",
         envolver("<field name=\"a\"><field name=\"b\"><value>x</value></field></field>"), "antes",
         "x", ""},
        {"con prefijo",
         "<x:xfdf xmlns:x=\"http://ns.adobe.com/xfdf/\"><x:fields><x:field name=\"a\"><x:field "
         "name=\"b\"><x:value>y</x:value></x:field></x:field></x:fields></x:xfdf>",
         "antes", "y", ""},
        {"dos valores", envolver("<field name=\"nombre\"><value>1</value><value>2</value></field>"),
         "2", "", ""},
        {"valor vacío vacía", envolver("<field name=\"nombre\"><value></value></field>"), "", "",
         ""},
        {"valor autocerrado no toca", envolver("<field name=\"nombre\"><value/></field>"), "antes",
         "", ""},
        {"otra caja no cuenta", envolver("<Field name=\"nombre\"><VALUE>z</VALUE></Field>"),
         "antes", "", ""},
        {"nombre ajeno", envolver("<field name=\"zz\"><value>z</value></field>"), "antes", "", ""},
        {"entidades", envolver("<field name=\"nombre\"><value>a &amp; b &lt;c&gt;</value></field>"),
         "a & b <c>", "", ""},
        {"mal formado", "<xfdf><fields><field name=\"nombre\"></fields>", std::nullopt,
         std::nullopt, "XFDF mal formado"},
    };
    // Gives both fields a known value first, so that a row can tell "left alone" from "emptied":
    // "nombre" starts as "antes" and "a.b" as empty instead of its default.
    auto previo = formularios::rellenar(base(), std::vector<Par>{{"nombre", "antes"}, {"a.b", ""}});
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        Bytes nuevo;
        auto e = prueba::error_de([&] { nuevo = formularios::importar_datos(previo, c.xfdf); });
        if (!c.error.empty()) {
            // Only the start of the message is fixed; what may follow it is shown on failure but
            // not compared.
            EXPECT_EQ(e.rfind(c.error, 0), 0u) << e;
            continue;
        }
        ASSERT_EQ(e, "");
        auto r = formularios::leer(nuevo);
        EXPECT_EQ(campo(r, "nombre").valor, c.nombre_v);
        EXPECT_EQ(campo(r, "a.b").valor, c.ab);
    }
}

TEST(Formularios, JsonLigero) {
    using M = std::map<std::string, std::string>;
    struct Caso {
        std::string texto;
        M esperado;
        std::string error;
    };
    // The reader is lenient about form: a byte order mark, missing or repeated separators and text
    // after the closing brace are all accepted. It is strict about values: only strings, so a
    // number or null is an error. A proper surrogate pair becomes one character, and each half on
    // its own becomes U+FFFD.
    const Caso casos[] = {
        {"\n\n  {\"a.b\": \"x\"}", M{{"a.b", "x"}}, ""},
        {"{\"a\": \"x\"} y más palabras", M{{"a", "x"}}, ""},
        {"\xEF\xBB\xBF{\"a\":\"x\"}", M{{"a", "x"}}, ""},
        {"{\"a\" \"1\" \"b\" \"2\",}", M{{"a", "1"}, {"b", "2"}}, ""},
        {"{\"a\":\"1\",,\"a\":\"2\"", M{{"a", "2"}}, ""},
        {"{\"e\":\"\\u00e9\\r\\b\\f\\n\\t\\/\\\\\\\"\"}", M{{"e", "é\r\b\f\n\t/\\\""}}, ""},
        {"{\"e\":\"\\ud83d\\ude00\"}", M{{"e", "😀"}}, ""},
        {"{\"e\":\"\\ud83dx\\udc00\"}", M{{"e", "\xEF\xBF\xBDx\xEF\xBF\xBD"}}, ""},
        {"{\"e\":\"\\u+0e9\"}", M{{"e", "é"}}, ""},
        {"{}", M{}, ""},
        {"", {}, "JSON no válido"},
        {"[\"a\"]", {}, "JSON no válido"},
        {"{\"a\": 1}", {}, "JSON no válido: se esperaba una cadena"},
        {"{\"a\": null}", {}, "JSON no válido: se esperaba una cadena"},
        {"{\"a\": \"x", {}, "JSON no válido: cadena sin cerrar"},
        {"{\"a\": \"x\\", {}, "JSON no válido: cadena sin cerrar"},
        {"{\"a\": \"\\uzz00\"}", {}, "invalid digit found in string"},
        {"{\"a\": \"\\u", {}, "cannot parse integer from empty string"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.texto);
        M r;
        auto e = prueba::error_de([&] {
            // The pairs are put in a map in the order they were read, so a repeated key ends with
            // its last value, as when the same pairs are passed to rellenar.
            for (auto &[k, v] : formularios::json_ligero::leer(c.texto))
                r[k] = v;
        });
        EXPECT_EQ(e, c.error);
        if (c.error.empty()) {
            EXPECT_EQ(r, c.esperado);
        }
    }
    // importar_datos takes JSON as well as XFDF through the same text argument. Here too a name
    // the form lacks is skipped without an error.
    auto nuevo = formularios::importar_datos(base(), "{\"a.b\": \"de JSON\", \"otro\": \"x\"}");
    EXPECT_EQ(campo(formularios::leer(nuevo), "a.b").valor, "de JSON");
}

// ---------------------------------------------------------------------------------------------
// Creating and deleting

TEST(Formularios, CrearCampoRechazos) {
    auto tres = prueba::pdf_de_prueba({.paginas = 3});
    struct Caso {
        formularios::NuevoCampo n;
        std::string error;
    };
    auto n = [](std::string nombre, TipoCampo t, uint64_t pagina, formularios::Rect r) {
        formularios::NuevoCampo c;
        c.nombre = std::move(nombre);
        c.tipo = t;
        c.pagina = pagina;
        c.rect = r;
        return c;
    };
    // Rows with two faults fix the order of the checks: name before page, page before size. Pages
    // count from 0 in the call and from 1 in the message, so index 3 of a document of three is
    // "página 4". A NaN coordinate must count as too small, although comparing with NaN is always
    // false.
    const Caso casos[] = {
        {n("  ", TipoCampo::Texto, 0, {0, 0, 50, 50}),
         "el nombre del campo no puede estar vacío ni contener puntos"},
        {n("a.b", TipoCampo::Texto, 9, {0, 0, 50, 50}),
         "el nombre del campo no puede estar vacío ni contener puntos"},
        {n("x", TipoCampo::Texto, 3, {0, 0, 1, 1}), "la página 4 no existe"},
        {n("x", TipoCampo::Texto, 0, {0, 0, 50, 1.5f}), "el campo es demasiado pequeño"},
        {n("x", TipoCampo::Texto, 0, {0, 0, NAN, 50}), "el campo es demasiado pequeño"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(prueba::error_de([&] { formularios::crear_campo(tres, c.n); }), c.error);
    }
    // A name in use: refused for every kind but a radio button joining a radio group.
    for (auto [nombre, tipo] :
         {std::pair{"nombre", TipoCampo::Texto}, std::pair{"nombre", TipoCampo::Opcion},
          std::pair{"acepto", TipoCampo::Opcion}, std::pair{"color", TipoCampo::Casilla}}) {
        SCOPED_TRACE(nombre);
        // "acepto" is a check box and "color" a radio group, so the last two pairs show that both
        // sides must be radio buttons: a radio button may not join a check box, nor a check box a
        // radio group.
        EXPECT_EQ(prueba::error_de([&] {
                      formularios::crear_campo(base(), n(nombre, tipo, 0, {0, 0, 20, 20}));
                  }),
                  formatear("ya existe un campo llamado «{}»", nombre));
    }
}

TEST(Formularios, CrearCadaTipo) {
    auto pdf = prueba::pdf_de_prueba({.paginas = 2});
    struct Caso {
        TipoCampo tipo;
        std::string nombre;
        std::vector<std::string> opciones;
        bool obligatorio, multilinea;
        int64_t ff;
    };
    // The expected /Ff values are sums: 4098 is multiline 4096 plus required 2, and 49154 is the
    // radio flags 49152 plus 2. The name " t " keeps its spaces. For the button, the first option
    // is its label, and the second gives the address after "uri:".
    const Caso casos[] = {
        {TipoCampo::Texto, " t ", {}, true, true, 4098},
        {TipoCampo::Casilla, "c", {}, false, false, 0},
        {TipoCampo::Opcion, "r", {"Uno"}, true, false, 49154},
        {TipoCampo::Combo, "co", {"es", "fr"}, false, false, 131072},
        {TipoCampo::Lista, "li", {"a", "b"}, false, false, 0},
        {TipoCampo::Boton, "bo", {" ", " uri: destino "}, false, false, 65536},
        {TipoCampo::Firma, "fi", {}, false, false, 0},
    };
    float y = 700;
    for (const auto &c : casos) {
        formularios::NuevoCampo n;
        n.nombre = c.nombre;
        n.tipo = c.tipo;
        n.opciones = c.opciones;
        n.obligatorio = c.obligatorio;
        n.multilinea = c.multilinea;
        n.pagina = 1;
        n.rect = {50, y, 130, y + 20};
        y -= 40;
        // Each field is added to the result of the one before, so the later calls also test adding
        // to a form that already exists.
        pdf = formularios::crear_campo(pdf, n);
    }
    EXPECT_EQ(prueba::qpdf_check(pdf), 0);
    auto r = formularios::leer(pdf);
    // The loop below indexes r.campos by row, so a wrong count has to stop the test first.
    ASSERT_EQ(r.campos.size(), std::size(casos));
    Objetos o(pdf);
    auto af = o.q->getRoot().getKey("/AcroForm");
    // The form's default appearance names the font /Helv, so /DR must define it; without that
    // entry a viewer could not resolve the name.
    EXPECT_EQ(af.getKey("/DA").getStringValue(), "/Helv 0 Tf 0 g");
    EXPECT_EQ(af.getKey("/DR").getKey("/Font").getKey("/Helv").getKey("/BaseFont").getName(),
              "/Helvetica");
    for (size_t i = 0; i < std::size(casos); ++i) {
        const auto &c = casos[i];
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(r.campos[i].nombre, c.nombre);
        EXPECT_EQ(r.campos[i].tipo, c.tipo);
        EXPECT_EQ(r.campos[i].widgets.at(0).pagina, 1u);
        EXPECT_EQ(o.campo(c.nombre).getKey("/Ff").getIntValue(), c.ff);
    }
    // A check box created without options gets "Sí" as its on state, and so does a radio button,
    // as the second one of the group shows further down.
    EXPECT_EQ(campo(r, "c").opciones, (std::vector<std::string>{"Sí"}));
    EXPECT_EQ(campo(r, "r").opciones, (std::vector<std::string>{"Uno"}));
    EXPECT_EQ(campo(r, "co").opciones, (std::vector<std::string>{"es", "fr"}));
    auto boton = o.widgets("bo").at(0);
    // The label given was only a space, so the default text takes its place. The address, in
    // contrast, is used with its surrounding spaces removed.
    EXPECT_EQ(boton.getKey("/MK").getKey("/CA").getUTF8Value(), "Botón");
    EXPECT_EQ(boton.getKey("/A").getKey("/URI").getStringValue(), "destino");
    // Even a lone radio button is made as a parent with one kid. That way a second button can join
    // by being added to /Kids.
    EXPECT_TRUE(o.campo("r").hasKey("/Kids"));

    // A second radio button of the same name joins the group; /Fields does not grow.
    formularios::NuevoCampo otro;
    otro.nombre = "r";
    otro.tipo = TipoCampo::Opcion;
    otro.rect = {300, 300, 320, 320};
    auto unido = formularios::crear_campo(pdf, otro);
    auto r2 = formularios::leer(unido);
    EXPECT_EQ(r2.campos.size(), r.campos.size());
    EXPECT_EQ(campo(r2, "r").opciones, (std::vector<std::string>{"Uno", "Sí"}));
    // Choosing the state of the button that joined last proves that it is a full member of the
    // group and not merely listed in it.
    auto fijado = formularios::rellenar(unido, std::vector<Par>{{"r", "Sí"}});
    EXPECT_EQ(campo(formularios::leer(fijado), "r").valor, "Sí");
    EXPECT_EQ(prueba::qpdf_check(fijado), 0);
}

TEST(Formularios, CrearRespetaListasIndirectas) {
    // /Fields, /DR and /Font written as objects of their own keep their entries.
    auto pdf = prueba::con_objetos(base(), [](QPDF &q) {
        auto af = q.getRoot().getKey("/AcroForm");
        // Each list is moved into an object of its own, which real files often do. Code that
        // expects a direct array or dictionary would start a new one and lose the old entries.
        af.replaceKey("/Fields", q.makeIndirectObject(af.getKey("/Fields").shallowCopy()));
        auto fuentes = QPDFObjectHandle::parse("<< /ZaDb << /Type /Font /Subtype /Type1 "
                                               "/BaseFont /ZapfDingbats >> >>");
        auto dr = QPDFObjectHandle::newDictionary();
        dr.replaceKey("/Font", q.makeIndirectObject(fuentes));
        af.replaceKey("/DR", q.makeIndirectObject(dr));
    });
    const auto antes = formularios::leer(pdf).campos.size();
    formularios::NuevoCampo n;
    n.nombre = "extra";
    n.rect = {400, 300, 500, 320};
    auto nuevo = formularios::crear_campo(pdf, n);
    EXPECT_EQ(formularios::leer(nuevo).campos.size(), antes + 1);
    Objetos o(nuevo);
    auto fuentes = o.q->getRoot().getKey("/AcroForm").getKey("/DR").getKey("/Font");
    // The font that was there before and the one added for the new field must both be present: the
    // dictionary is extended, not replaced.
    EXPECT_TRUE(fuentes.hasKey("/ZaDb"));
    EXPECT_TRUE(fuentes.hasKey("/Helv"));
}

TEST(Formularios, EliminarCampo) {
    // "a" is only a parent here, not a field with a value of its own, so it cannot be deleted by
    // name while it has a child.
    EXPECT_EQ(prueba::error_de([] { formularios::eliminar_campo(base(), "a"); }),
              "no existe el campo «a»");
    // Counts the annotations on the first page, to show that deleting a field takes its widgets
    // off the page and not just out of the form.
    auto anotaciones = [](const Bytes &pdf) {
        Objetos o(pdf);
        auto p = o.q->getAllPages()[0];
        return p.getKey("/Annots").getArrayNItems();
    };
    auto sin_b = formularios::eliminar_campo(base(), "a.b");
    EXPECT_EQ(prueba::qpdf_check(sin_b), 0);
    EXPECT_EQ(anotaciones(sin_b), anotaciones(base()) - 1);
    // The parent stays with an empty /Kids, and so becomes a field of its own.
    Objetos o(sin_b);
    EXPECT_EQ(o.campo("a").getKey("/Kids").getArrayNItems(), 0);
    auto r1 = formularios::leer(sin_b);
    EXPECT_TRUE(campo(r1, "a").widgets.empty());

    auto sin_color = formularios::eliminar_campo(sin_b, "color");
    EXPECT_EQ(prueba::qpdf_check(sin_color), 0);
    // One widget went with "a.b" and three more with "color", which makes four fewer than at the
    // start.
    EXPECT_EQ(anotaciones(sin_color), anotaciones(base()) - 4);
    auto r = formularios::leer(sin_color);
    EXPECT_THROW(campo(r, "color"), std::runtime_error);
    EXPECT_EQ(r.campos.size(), r1.campos.size() - 1);
    // Every page ends with a direct /Annots array.
    Objetos o2(sin_color);
    for (auto p : o2.q->getAllPages())
        EXPECT_TRUE(p.getKey("/Annots").isArray());
}

} // namespace prueba_formularios

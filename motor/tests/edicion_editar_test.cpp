#include "contenido_prueba.h"
#include "motor/contenido.h"
#include "motor/contenido_objetos.h"
#include "motor/edicion.h"
#include "motor/plumara_core.h"
#include "objetos_prueba.h"
#include "pdf_a_mano.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <qpdf/QPDFPageDocumentHelper.hh>

#include <regex>
#include <sstream>

namespace prueba_edicion_editar {

using namespace plumara_core;
using edicion::AjustesEdicion;
using prueba::Bytes;

namespace {

// Helvetica 10 on a 400 × 300 page: a paragraph of two lines 14 points apart at 200 and 186, a
// second paragraph below it at `abajo`, a rule in the bottom band and `resto` after that.
Bytes pagina(float abajo = 150, const std::string &resto = "") {
    std::string c = "BT /F1 10 Tf 50 200 Td (Hola mundo cruel) Tj 0 -14 Td (segunda linea del "
                    "parrafo) Tj ET BT /F3 14 Tf 50 " +
                    std::to_string(abajo) + " Td (Otro parrafo) Tj ET 50 10 m 150 10 l S " + resto;
    return prueba::pdf_con_contenido({{{c}}}, 400, 300);
}

// `pagina()` written as one text block: the paragraph's lines by `Td`, then `siguiente` (operators
// that place the second paragraph 36 points below the first one's last line and show it).
Bytes un_bloque(const std::string &siguiente) {
    return prueba::pdf_con_contenido(
        {{{"BT /F1 10 Tf 50 200 Td (Hola mundo cruel) Tj 0 -14 Td (segunda linea del parrafo) Tj "
           "/F3 14 Tf " +
           siguiente + " ET 50 10 m 150 10 l S"}}},
        400, 300);
}

// Baselines of each paragraph's first line.
std::vector<float> bases(const Bytes &pdf) {
    auto doc = DocumentoPdfium::abrir(pdfium(), std::make_shared<const Bytes>(pdf));
    auto p = cargar_pagina(doc, 0);
    std::vector<float> r;
    for (const auto &par : analisis::analizar(pdfium(), p.get()))
        r.push_back(par.lineas.front().base);
    return r;
}

AjustesEdicion ajustes(bool recolocar) {
    AjustesEdicion a;
    a.recolocar = recolocar;
    return a;
}

// Each line of each paragraph: baseline, left and right edge.
std::vector<std::array<float, 3>> geometria(const Bytes &pdf) {
    auto doc = DocumentoPdfium::abrir(pdfium(), std::make_shared<const Bytes>(pdf));
    auto p = cargar_pagina(doc, 0);
    std::vector<std::array<float, 3>> r;
    for (const auto &par : analisis::analizar(pdfium(), p.get()))
        for (const auto &l : par.lineas)
            r.push_back({l.base, l.izquierda, l.derecha});
    return r;
}

void misma_geometria(const Bytes &antes, const Bytes &despues, float margen = 0.05f) {
    auto a = geometria(antes), d = geometria(despues);
    ASSERT_EQ(d.size(), a.size());
    for (size_t k = 0; k < a.size(); ++k)
        for (size_t j = 0; j < 3; ++j)
            EXPECT_NEAR(d[k][j], a[k][j], margen) << "línea " << k << ", valor " << j;
}

const std::string LARGO = "Hola mundo cruel y segunda linea del parrafo que ahora sigue mucho mas";

} // namespace

TEST(EdicionEditar, ElContenidoDeDebajoSigueAlParrafo) {
    struct Caso {
        std::string nombre;
        Bytes pdf;
        std::string texto;
        bool recolocar;
        uint32_t lineas;
        std::vector<float> bases;
        std::optional<float> desplazamiento;
        uint32_t movidos;
        std::vector<std::string> avisos;
    };
    const std::string tres = "Hola mundo cruel y segunda linea del parrafo que sigue";
    const std::string cuatro = tres + " mucho mas y todavia mas palabras";
    const std::string fallo = "no se ha podido recolocar el contenido de debajo: hay más dibujos "
                              "en el contenido que objetos en PDFium";
    const std::string solapa = "el párrafo pasa de 2 a 3 líneas y se solapa con el siguiente";
    const std::vector<Caso> casos = {
        {"mismas líneas",
         pagina(),
         "Hola mundo feliz segunda linea del parrafo",
         true,
         2,
         {200, 150},
         std::nullopt,
         0,
         {}},
        // The rule in the bottom 6 % of the page stays where it is.
        {"una más", pagina(), tres, true, 3, {200, 136}, -14, 1, {}},
        {"dos más", pagina(), cuatro, true, 4, {200, 122}, -28, 1, {}},
        {"encima del siguiente", pagina(160), tres, true, 3, {200, 146}, -14, 1, {}},
        {"sin recolocar", pagina(160), tres, false, 3, {200, 160}, std::nullopt, 0, {solapa}},
        // The paragraph below in the paragraph's own text block, placed by each kind of
        // operator: the rest of the block moves.
        {"mismo bloque, Td",
         un_bloque("0 -36 Td (Otro parrafo) Tj"),
         tres,
         true,
         3,
         {200, 136},
         -14,
         1,
         {}},
        {"mismo bloque, Tm",
         un_bloque("1 0 0 1 50 150 Tm (Otro parrafo) Tj"),
         tres,
         true,
         3,
         {200, 136},
         -14,
         1,
         {}},
        {"mismo bloque, T*",
         un_bloque("36 TL T* (Otro parrafo) Tj"),
         tres,
         true,
         3,
         {200, 136},
         -14,
         1,
         {}},
        {"mismo bloque, '",
         un_bloque("36 TL (Otro parrafo) '"),
         tres,
         true,
         3,
         {200, 136},
         -14,
         1,
         {}},
        // An image PDFium cannot find breaks the alignment: nothing moves, both warnings.
        {"no se puede",
         pagina(160, "/Nada Do"),
         tres,
         true,
         3,
         {200, 160},
         std::nullopt,
         0,
         {fallo, solapa}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto [nuevos, inf] =
            edicion::editar_parrafo_con(pdfium(), c.pdf, 0, 0, c.texto, ajustes(c.recolocar));
        EXPECT_EQ(inf.lineas_antes, 2u);
        EXPECT_EQ(inf.lineas_despues, c.lineas);
        EXPECT_EQ(bases(nuevos), c.bases);
        EXPECT_EQ(inf.desplazamiento, c.desplazamiento);
        EXPECT_EQ(inf.movidos, c.movidos);
        EXPECT_EQ(inf.avisos, c.avisos);
        auto texto = prueba::palabras(prueba::texto_de_pagina(nuevos, 1));
        auto esperado = prueba::palabras(c.texto + " Otro parrafo");
        EXPECT_EQ(texto, esperado);
        EXPECT_EQ(prueba::qpdf_check(nuevos), 0);
    }
    EXPECT_EQ(prueba::error_de([&] {
                  edicion::editar_parrafo_con(pdfium(), pagina(), 0, 5, "x", ajustes(true));
              }),
              "la página tiene 2 párrafos; no existe el 5");
}

TEST(EdicionEditar, UnaListaConservaSusRenglones) {
    // Three short lines that the next line's first word would have fitted after: a list whose
    // lines stay apart, and the paragraph below stays in its place.
    std::string c = "BT /F1 10 Tf 50 200 Td (Rojo: uno) Tj 0 -14 Td (Verde: dos y tres y cuatro "
                    "mas) Tj 0 -14 Td (Azul: cinco) Tj ET BT /F3 14 Tf 50 130 Td (Otro parrafo) "
                    "Tj ET";
    auto pdf = prueba::pdf_con_contenido({{{c}}}, 400, 300);
    const std::vector<std::vector<std::string>> casos = {
        {"Rojo: uno", "Verde: dos y tres y cuatro mas", "Azul: cinco"},
        {"Rojo: uno", "edreV: dos y tres y cuatro mas", "Azul: cinco"},
        {"Rojo: onu", "Verde: dos y tres y cuatro mas", "luzA: cinco"},
    };
    for (const auto &renglones : casos) {
        std::string texto;
        for (const auto &r : renglones)
            texto += r + " ";
        SCOPED_TRACE(texto);
        auto [nuevos, inf] = edicion::editar_parrafo_con(pdfium(), pdf, 0, 0, texto, ajustes(true));
        EXPECT_EQ(inf.lineas_despues, 3u);
        EXPECT_EQ(inf.desplazamiento, std::nullopt);
        EXPECT_EQ(bases(nuevos), (std::vector<float>{200, 130}));
        auto salida = prueba::ejecutar({"pdftotext", "-", "-"}, prueba::como_texto(nuevos)).salida;
        std::vector<std::string> vistos;
        std::istringstream in(salida);
        for (std::string l; std::getline(in, l);)
            if (l.find_first_not_of(" \f") != std::string::npos)
                vistos.push_back(l);
        auto esperados = renglones;
        esperados.push_back("Otro parrafo");
        EXPECT_EQ(vistos, esperados);
    }
}

// Helvetica's widths of codes 32 to 126.
constexpr const char *ANCHOS =
    "278 278 355 556 556 889 667 191 333 333 389 584 278 333 278 278 556 556 556 "
    "556 556 556 556 556 556 556 278 278 584 584 584 556 1015 667 667 722 722 667 "
    "611 778 722 278 500 667 556 833 722 778 667 778 722 667 611 722 667 944 667 "
    "667 611 278 278 278 469 556 333 556 556 500 556 556 278 556 556 222 222 500 "
    "222 833 556 556 556 556 333 500 278 556 500 722 500 500 500 334 260 334 584";

// The page with Helvetica's width table in its /F1, so that its runs measure what they draw.
Bytes con_anchos(const Bytes &pdf) {
    return prueba::con_objetos(pdf, [](QPDF &q) {
        auto pagina = QPDFPageDocumentHelper(q).getAllPages().at(0).getObjectHandle();
        auto f = pagina.getKey("/Resources").getKey("/Font").getKey("/F1");
        f.replaceKey("/FirstChar", QPDFObjectHandle::newInteger(32));
        f.replaceKey("/LastChar", QPDFObjectHandle::newInteger(126));
        f.replaceKey("/Widths", QPDFObjectHandle::parse("[" + std::string(ANCHOS) + "]"));
    });
}

TEST(EdicionEditar, ElEspaciadoDeCaracteresDelTextoSeConserva) {
    // Lines set as one run each under a character spacing, and a paragraph below: a reversed
    // word leaves every line where and as wide as it was.
    const std::string lineas = "50 200 Td (Pelando una manzana verde) Tj 0 -14 Td (con el "
                               "cuchillo de la cocina) Tj 0 -14 Td (sin prisa alguna) Tj ET ";
    const std::string debajo = "BT /F3 14 Tf 50 130 Td (Otro parrafo) Tj ET";
    // The same lines with the spacing taken back after every glyph by a TJ adjustment of
    // 1.5 pt, as some writers set small capitals: the text was set with no spacing at all.
    std::string retirada;
    {
        const std::regex tj(R"(\(([^)]*)\) Tj)");
        std::smatch m;
        auto desde = lineas.cbegin();
        for (; std::regex_search(desde, lineas.cend(), m, tj); desde = m.suffix().first) {
            retirada += m.prefix().str() + "[";
            for (char c : m[1].str())
                retirada += std::string("(") + c + ") 150 ";
            retirada += "] TJ";
        }
        retirada += std::string(desde, lineas.cend());
    }
    struct Caso {
        std::string nombre, contenido;
        uint32_t indice;
    };
    const std::vector<Caso> casos = {
        {"dentro del bloque", "BT /F1 10 Tf 1.5 Tc " + lineas + debajo, 0},
        {"retirado glifo a glifo", "BT /F1 10 Tf 1.5 Tc " + retirada + debajo, 0},
        {"antes del bloque", "1.5 Tc BT /F1 10 Tf " + lineas + "0 Tc " + debajo, 0},
        // The spacing of the title is still in force where the new text is drawn.
        {"la de otro texto",
         "BT /F3 14 Tf 2 Tc 50 250 Td (Titulo) Tj ET BT /F1 10 Tf 0 Tc " + lineas + debajo, 1},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto pdf = con_anchos(prueba::pdf_con_contenido({{{c.contenido}}}, 400, 300));
        std::string texto = "Pelando una anaznam verde con el cuchillo de la cocina sin prisa "
                            "alguna";
        auto [nuevos, inf] =
            edicion::editar_parrafo_con(pdfium(), pdf, 0, c.indice, texto, ajustes(true));
        EXPECT_EQ(inf.lineas_despues, 3u);
        misma_geometria(pdf, nuevos);
        auto palabras = prueba::palabras(prueba::texto_de_pagina(nuevos, 1));
        EXPECT_NE(std::find(palabras.begin(), palabras.end(), "anaznam"), palabras.end());
        EXPECT_EQ(prueba::qpdf_check(nuevos), 0);
    }
}

TEST(EdicionEditar, UnRenglonPuedeAcabarEnElGuionDeUnaPalabra) {
    // The first line ends in the hyphen of "bien-hecha", in one run or with the hyphen in a run of
    // its own: the new lines break there again, so every line keeps its place and width.
    const std::string debajo = " BT /F3 14 Tf 50 150 Td (Otro parrafo) Tj ET";
    for (const std::string primera :
         {"(Pelando una manzana bien-) Tj", "(Pelando una manzana bien) Tj (-) Tj"}) {
        SCOPED_TRACE(primera);
        auto pdf = con_anchos(prueba::pdf_con_contenido(
            {{{"BT /F1 10 Tf 50 200 Td " + primera +
               " 0 -14 Td (hecha con el cuchillo de la cocina) Tj ET" + debajo}}},
            400, 300));
        auto [nuevos, inf] = edicion::editar_parrafo_con(
            pdfium(), pdf, 0, 0, "Pelando una anaznam bien-hecha con el cuchillo de la cocina",
            ajustes(true));
        EXPECT_EQ(inf.lineas_despues, 2u);
        misma_geometria(pdf, nuevos);
        auto palabras = prueba::palabras(prueba::texto_de_pagina(nuevos, 1));
        EXPECT_NE(std::find(palabras.begin(), palabras.end(), "anaznam"), palabras.end());
        EXPECT_EQ(prueba::qpdf_check(nuevos), 0);
    }
}

TEST(EdicionEditar, LosRenglonesSinCambiosSeQuedanComoEstaban) {
    // A paragraph whose second line was broken early: "siete ocho nueve" would fit on one line
    // of its width.
    const auto pdf = con_anchos(prueba::pdf_con_contenido(
        {{{"BT /F1 10 Tf 50 200 Td (uno dos tres cuatro cinco seis) Tj 0 -14 Td (siete) Tj "
           "0 -14 Td (ocho nueve) Tj ET BT /F3 14 Tf 50 130 Td (Otro parrafo) Tj ET"}}},
        400, 300));
    struct Caso {
        std::string texto;
        std::vector<std::string> lineas;
    };
    const std::vector<Caso> casos = {
        // The same length: every line stays as it was set.
        {"uno dos tres ortauc cinco seis siete ocho nueve",
         {"uno dos tres ortauc cinco seis", "siete", "ocho nueve"}},
        {"uno dos tres cuatro cinco seis etreis ocho nueve",
         {"uno dos tres cuatro cinco seis", "etreis", "ocho nueve"}},
        {"uno dos tres cuatro cinco seis siete ohco nueve",
         {"uno dos tres cuatro cinco seis", "siete", "ohco nueve"}},
        // A shorter line does not pull up the next one.
        {"uno tres cuatro cinco seis siete ocho nueve",
         {"uno tres cuatro cinco seis", "siete", "ocho nueve"}},
        // A word put in where the widest line ended goes to the next line, and the line after
        // stays.
        {"uno dos tres cuatro cinco seis y siete ocho nueve",
         {"uno dos tres cuatro cinco seis", "y siete", "ocho nueve"}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.texto);
        auto [nuevos, inf] =
            edicion::editar_parrafo_con(pdfium(), pdf, 0, 0, c.texto, ajustes(true));
        EXPECT_EQ(inf.lineas_despues, 3u);
        EXPECT_EQ(inf.desplazamiento, std::nullopt);
        auto doc = DocumentoPdfium::abrir(pdfium(), std::make_shared<const Bytes>(nuevos));
        auto p = cargar_pagina(doc, 0);
        auto ps = analisis::analizar(pdfium(), p.get());
        ASSERT_EQ(ps.size(), 2u);
        std::vector<std::string> lineas;
        for (const auto &l : ps[0].lineas)
            lineas.push_back(l.texto());
        EXPECT_EQ(lineas, c.lineas);
        EXPECT_EQ(bases(nuevos), (std::vector<float>{200, 130}));
    }
    // New text with nothing of the old lines, or restyled larger, breaks where it must.
    const float derecha = geometria(pdf).front()[2];
    auto [nuevos, inf] = edicion::editar_parrafo_con(
        pdfium(), pdf, 0, 0, "alfa beta gamma delta epsilon zeta eta theta iota kappa lambda",
        ajustes(true));
    EXPECT_EQ(inf.lineas_despues, 3u);
    for (const auto &l : geometria(nuevos))
        EXPECT_LE(l[2], derecha + 1);
    std::vector<edicion::TramoRico> grandes(1);
    grandes[0].texto = "uno dos tres cuatro cinco seis siete ocho nueve";
    grandes[0].estilo.tam = 16;
    auto [mayores, inf_mayores] =
        edicion::editar_parrafo_rico_con(pdfium(), pdf, 0, 0, grandes, ajustes(true));
    EXPECT_GT(inf_mayores.lineas_despues, 3u);
}

TEST(EdicionEditar, ElTextoQueSigueEnElMismoBloqueNoSeMueve) {
    // A contents line: the page number is shown right after the title, in the same text object,
    // from where the title ends. With the title gone, the number would start where it started.
    const std::vector<std::string> titulos = {
        "(6 Index) Tj",
        "[(6) -925 (Index)] TJ",
        "0.5 Tc 1 Tw (6 Index) Tj",
        "(6) Tj ( Index) Tj",
    };
    for (const auto &titulo : titulos) {
        SCOPED_TRACE(titulo);
        auto pdf = con_anchos(prueba::pdf_con_contenido(
            {{{"BT /F1 10 Tf 50 200 Td " + titulo + " [-20000 (68)] TJ ET"}}}, 400, 300));
        ASSERT_EQ(geometria(pdf).size(), 2u);
        auto [nuevos, inf] =
            edicion::editar_parrafo_con(pdfium(), pdf, 0, 0, "6 xednI", ajustes(true));
        // The number, the second paragraph, where it was.
        auto antes = geometria(pdf), despues = geometria(nuevos);
        ASSERT_EQ(despues.size(), 2u);
        for (size_t j = 0; j < 3; ++j)
            EXPECT_NEAR(despues[1][j], antes[1][j], 0.05) << j;
        auto palabras = prueba::palabras(prueba::texto_de_pagina(nuevos, 1));
        EXPECT_NE(std::find(palabras.begin(), palabras.end(), "xednI"), palabras.end());
        EXPECT_EQ(prueba::qpdf_check(nuevos), 0);
    }
}

TEST(EdicionEditar, UnaFuenteSinEspacioDejaElHuecoDelTexto) {
    // Helvetica whose code 32 draws an "a": no code shows a space, and the words are set apart
    // by gaps of a quarter em in TJ arrays (the font has no width table to measure them by, so
    // a quarter em is what the editor takes). The edited lines keep their words apart and their
    // width.
    auto pdf = prueba::con_objetos(
        prueba::pdf_con_contenido(
            {{{"BT /F1 10 Tf 50 200 Td [(Pelando) -250 (una) -250 (manzana) -250 (verde)] TJ 0 "
               "-14 Td [(con) -250 (el) -250 (cuchillo) -250 (de) -250 (la) -250 (cocina)] TJ ET "
               "BT /F3 14 Tf 50 150 Td (Otro parrafo) Tj ET"}}},
            400, 300),
        [](QPDF &q) {
            auto pagina = QPDFPageDocumentHelper(q).getAllPages().at(0).getObjectHandle();
            auto f = pagina.getKey("/Resources").getKey("/Font").getKey("/F1");
            f.replaceKey("/Encoding",
                         QPDFObjectHandle::parse("<< /Type /Encoding /Differences [32 /a] >>"));
        });
    auto [nuevos, inf] = edicion::editar_parrafo_con(
        pdfium(), pdf, 0, 0, "Pelando una anaznam verde con el cuchillo de la cocina",
        ajustes(true));
    EXPECT_EQ(inf.lineas_despues, 2u);
    misma_geometria(pdf, nuevos, 0.1f);
    EXPECT_EQ(prueba::palabras(prueba::texto_de_pagina(nuevos, 1)),
              prueba::palabras("Pelando una anaznam verde con el cuchillo de la cocina Otro "
                               "parrafo"));
}

TEST(EdicionEditar, LosTextosVaciosNoEstorbanLaEdicion) {
    // Operators that show nothing (PDFium makes no object for them) around and inside the
    // paragraph: the edit goes through, and the paragraph below, grown over by a line, moves.
    struct Caso {
        std::string nombre, antes, entre, despues;
    };
    const std::vector<Caso> casos = {
        {"antes, solo desplazamientos", "BT /F1 10 Tf [-3092 -3343] TJ ET ", "0 -14 Td", ""},
        {"dentro del bloque", "", "() Tj 0 -14 Td [] TJ", ""},
        {"salto de renglón vacío", "", "14 TL () '", ""},
        {"en el de debajo", "", "0 -14 Td", "<> Tj "},
    };
    const std::string texto = "Hola mundo cruel y segunda linea del parrafo que sigue";
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto pdf = prueba::pdf_con_contenido(
            {{{c.antes + "BT /F1 10 Tf 50 200 Td (Hola mundo cruel) Tj " + c.entre +
               " (segunda linea del parrafo) Tj ET BT /F3 14 Tf 50 160 Td " + c.despues +
               "(Otro parrafo) Tj ET"}}},
            400, 300);
        ASSERT_EQ(bases(pdf), (std::vector<float>{200, 160}));
        Bytes nuevos;
        edicion::Informe inf;
        ASSERT_EQ(prueba::error_de([&] {
                      std::tie(nuevos, inf) =
                          edicion::editar_parrafo_con(pdfium(), pdf, 0, 0, texto, ajustes(true));
                  }),
                  "");
        EXPECT_EQ(inf.lineas_despues, 3u);
        EXPECT_EQ(inf.movidos, 1u);
        EXPECT_EQ(inf.avisos, std::vector<std::string>{});
        EXPECT_EQ(bases(nuevos), (std::vector<float>{200, 146}));
        EXPECT_EQ(prueba::palabras(prueba::texto_de_pagina(nuevos, 1)),
                  prueba::palabras(texto + " Otro parrafo"));
        EXPECT_EQ(prueba::qpdf_check(nuevos), 0);
    }
}

TEST(EdicionEditar, ElHuecoEntrePalabrasSeMideComoSeCompone) {
    // Each glyph placed on its own at a pitch tighter than its width (0.556 em at 10 points, one
    // pitch of 3.5 points), a word gap of one more pitch, and a font that cannot write a space:
    // the words are written one object each, the page's gap apart, and read apart again.
    const std::vector<std::string> palabras = {"bueno", "hondo", "pegado", "aduana"};
    std::string c = "BT /F1 10 Tf";
    float x = 50;
    for (const auto &p : palabras) {
        for (char ch : p) {
            c += " 1 0 0 1 " + std::to_string(x) + " 200 Tm (" + ch + ") Tj";
            x += 3.5f;
        }
        x += 3.5f;
    }
    c += " ET BT /F3 14 Tf 50 150 Td (Otro parrafo) Tj ET";
    auto pdf = prueba::con_objetos(prueba::pdf_con_contenido({{{c}}}, 400, 300), [](QPDF &q) {
        auto pagina = QPDFPageDocumentHelper(q).getAllPages().at(0).getObjectHandle();
        auto f = pagina.getKey("/Resources").getKey("/Font").getKey("/F1");
        f.replaceKey("/Encoding",
                     QPDFObjectHandle::parse("<< /Type /Encoding /Differences [32 /a] >>"));
        // Helvetica's own width for every letter used.
        f.replaceKey("/FirstChar", QPDFObjectHandle::newInteger(32));
        f.replaceKey("/LastChar", QPDFObjectHandle::newInteger(126));
        auto anchos = QPDFObjectHandle::newArray();
        for (int i = 32; i <= 126; ++i)
            anchos.appendItem(QPDFObjectHandle::newInteger(556));
        f.replaceKey("/Widths", anchos);
    });
    const std::string texto = "bueno odnoh pegado aduana";
    auto [nuevos, inf] = edicion::editar_parrafo_con(pdfium(), pdf, 0, 0, texto, ajustes(true));
    EXPECT_EQ(inf.lineas_despues, 1u);
    misma_geometria(pdf, nuevos, 0.1f);
    EXPECT_EQ(prueba::palabras(prueba::texto_de_pagina(nuevos, 1)),
              prueba::palabras(texto + " Otro parrafo"));
}

TEST(EdicionEditar, UnEspacioSinGlifoNoParteElRenglon) {
    // Code 32 named .notdef: PDFium draws the spaces as nothing, so the paragraph's box ends
    // short of where other readers, which keep the standard width of the gap, end the line. The
    // edited line stays one line and other readers find every word where it was.
    auto pdf = prueba::con_objetos(
        prueba::pdf_con_contenido({{{"BT /F1 10 Tf 20 200 Td (Pelando una manzana verde con el "
                                     "cuchillo de la cocina) Tj ET BT /F3 14 Tf 20 150 Td (Otro "
                                     "parrafo) Tj ET"}}},
                                  400, 300),
        [](QPDF &q) {
            auto pagina = QPDFPageDocumentHelper(q).getAllPages().at(0).getObjectHandle();
            auto f = pagina.getKey("/Resources").getKey("/Font").getKey("/F1");
            f.replaceKey("/Encoding", QPDFObjectHandle::parse(
                                          "<< /Type /Encoding /Differences [32 /.notdef] >>"));
        });
    // Each word of pdftotext -bbox with its left edge.
    auto inicios = [](const Bytes &b) {
        prueba::CarpetaTemporal t;
        prueba::escribir(t / "a.pdf", b);
        auto s = prueba::ejecutar({"pdftotext", "-bbox", (t / "a.pdf").string(), "-"}).salida;
        std::vector<std::pair<std::string, double>> r;
        std::regex re(R"re(<word xMin="([\d.]+)"[^>]*>([^<]*)</word>)re");
        for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator();
             ++it)
            r.emplace_back((*it)[2], std::stod((*it)[1]));
        return r;
    };
    const std::string texto = "Pelando una anaznam verde con el cuchillo de la cocina";
    auto [nuevos, inf] = edicion::editar_parrafo_con(pdfium(), pdf, 0, 0, texto, ajustes(true));
    EXPECT_EQ(inf.lineas_despues, 1u);
    auto antes = inicios(pdf), despues = inicios(nuevos);
    ASSERT_EQ(despues.size(), antes.size());
    for (size_t i = 0; i < antes.size(); ++i) {
        SCOPED_TRACE(antes[i].first);
        EXPECT_EQ(despues[i].first, antes[i].first == "manzana" ? "anaznam" : antes[i].first);
        EXPECT_NEAR(despues[i].second, antes[i].second, 0.3);
    }
}

TEST(EdicionEditar, ElEspacioNoSeEscribeConUnCodigoSinGlifo) {
    // PDFium takes a code that the font's /Differences name .notdef for a space and would write
    // the spaces with it: other readers find no glyph there (and may give it no width).
    struct Caso {
        std::string diferencias;
        char codigo; // the code named .notdef
    };
    const std::vector<Caso> casos = {{"[0 /.notdef]", '\0'}, {"[10 /.notdef 200 /.notdef]", '\n'}};
    const std::string texto = "Pelando una anaznam verde";
    for (const auto &c : casos) {
        SCOPED_TRACE(c.diferencias);
        auto pdf = prueba::con_objetos(
            prueba::pdf_con_contenido(
                {{{"BT /F3 10 Tf 20 200 Td (Pelando una manzana verde) Tj ET BT /F1 14 Tf 20 150 "
                   "Td (Otro parrafo) Tj ET"}}},
                400, 300),
            [&](QPDF &q) {
                auto pagina = QPDFPageDocumentHelper(q).getAllPages().at(0).getObjectHandle();
                auto f = pagina.getKey("/Resources").getKey("/Font").getKey("/F3");
                f.replaceKey("/Encoding",
                             QPDFObjectHandle::parse("<< /Type /Encoding /Differences " +
                                                     c.diferencias + " >>"));
            });
        auto [nuevos, inf] = edicion::editar_parrafo_con(pdfium(), pdf, 0, 0, texto, ajustes(true));
        auto doc = cargar_para_modificar(nuevos);
        for (const auto &op : contenido_objetos::operaciones_texto(doc.qpdf(), 1))
            for (const auto &cadena : op.cadenas)
                EXPECT_EQ(cadena.find(c.codigo), std::string::npos) << cadena;
        misma_geometria(pdf, nuevos, 0.1f);
        EXPECT_EQ(prueba::palabras(prueba::texto_de_pagina(nuevos, 1)),
                  prueba::palabras(texto + " Otro parrafo"));
    }
}

// A paragraph replaced by 2,000 words, plain and in two styled runs: every word is on the page,
// in order.
TEST(EdicionEditar, DosMilPalabrasEntranEnterasYEnOrden) {
    auto pdf = prueba::pdf_pango("Un párrafo que ocupa todo el ancho de la caja de la página y "
                                 "sigue en una segunda línea.",
                                 {"--width=450"});
    std::string texto;
    for (int i = 0; i < 2000; ++i)
        texto += (i ? " x" : "x") + std::to_string(i);
    for (bool rico : {false, true}) {
        SCOPED_TRACE(rico ? "rico" : "plano");
        Bytes r;
        if (rico) {
            auto mitad = texto.find(" x1000");
            std::vector<edicion::TramoRico> tramos(2);
            tramos[0].texto = texto.substr(0, mitad);
            tramos[1].texto = texto.substr(mitad);
            tramos[0].estilo.tam = tramos[1].estilo.tam = 12;
            tramos[1].estilo.negrita = true;
            r = edicion::editar_parrafo_rico_con(pdfium(), pdf, 0, 0, tramos, ajustes(true)).first;
        } else {
            r = edicion::editar_parrafo_con(pdfium(), pdf, 0, 0, texto, ajustes(true)).first;
        }
        EXPECT_EQ(prueba::qpdf_check(r), 0);
        // The page keeps its size: it is grown downwards only for pdftotext to read it all.
        r = prueba::con_objetos(r, [](QPDF &q) {
            QPDFObjectHandle p = q.getAllPages().at(0);
            p.replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 -5000 470 1000]"));
        });
        prueba::CarpetaTemporal t;
        prueba::escribir(t / "a.pdf", r);
        auto s = prueba::ejecutar({"pdftotext", "-layout", (t / "a.pdf").string(), "-"});
        ASSERT_EQ(s.estado, 0);
        std::vector<int> numeros;
        for (const auto &p : prueba::palabras(s.salida))
            if (p.size() > 1 && p[0] == 'x')
                numeros.push_back(std::stoi(p.substr(1)));
        ASSERT_EQ(numeros.size(), 2000u);
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ(numeros[i], i);
    }
}

TEST(EdicionEditar, UnaHojaDelArbolQueNoSeLlamaPaginaNoDetieneLaEdicion) {
    // A second leaf of the tree whose /Type names something else: PDFium counts it as a page and
    // stopped the process when it regenerated the first page.
    for (const char *tipo : {"/Pagina", "/Pages"}) {
        SCOPED_TRACE(tipo);
        auto pdf = prueba::con_objetos(pagina(), [&](QPDF &q) {
            auto raiz = q.getRoot().getKey("/Pages");
            auto hoja = q.makeIndirectObject(
                QPDFObjectHandle::parse("<< /MediaBox [0 0 400 300] /Resources << >> >>"));
            hoja.replaceKey("/Type", QPDFObjectHandle::newName(tipo));
            hoja.replaceKey("/Parent", raiz);
            raiz.getKey("/Kids").appendItem(hoja);
            raiz.replaceKey("/Count", QPDFObjectHandle::newInteger(2));
        });
        auto [editado, inf] =
            edicion::editar_parrafo_con(pdfium(), pdf, 0, 0, "Adiós mundo", ajustes(true));
        EXPECT_NE(prueba::texto_de_pagina(editado, 1).find("Adiós mundo"), std::string::npos);
        EXPECT_EQ(prueba::qpdf_check(editado), 0);
        edicion::Cuadro cuadro;
        cuadro.x = 50;
        cuadro.base = 100;
        auto [anadido, info] = edicion::anadir_cuadro(pdfium(), pdf, 0, cuadro, "Nuevo",
                                                      {.familia = "Liberation Sans", .tam = 11});
        EXPECT_NE(prueba::texto_de_pagina(anadido, 1).find("Nuevo"), std::string::npos);
        EXPECT_EQ(prueba::qpdf_check(anadido), 0);
    }
}

// A resource the page names but its text no longer uses comes back after the edit; one that
// reaches a page (a damaged file made a font of its page tree) or is a node of a page tree
// itself (a form a damaged file typed /Pages) cannot be copied whole and stays out, instead of a
// document that can be neither written nor freed.
TEST(EdicionEditar, UnRecursoQueAlcanzaLaPaginaNoSeCopia) {
    auto pdf = prueba::con_objetos(pagina(), [](QPDF &q) {
        auto hoja = q.getAllPages().at(0);
        auto fuentes = hoja.getKey("/Resources").getKey("/Font");
        for (const char *nombre : {"/F7", "/F8", "/F9"})
            fuentes.replaceKey(nombre,
                               q.makeIndirectObject(QPDFObjectHandle::parse(
                                   "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>")));
        auto arbol = fuentes.getKey("/F9");
        arbol.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
        arbol.replaceKey("/Count", QPDFObjectHandle::newInteger(1));
        arbol.replaceKey("/Kids", QPDFObjectHandle::newArray({hoja}));
        fuentes.getKey("/F7").replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
    });
    auto [editado, inf] =
        edicion::editar_parrafo_con(pdfium(), pdf, 0, 0, "Adiós mundo", ajustes(true));
    EXPECT_NE(prueba::texto_de_pagina(editado, 1).find("Adiós mundo"), std::string::npos);
    EXPECT_EQ(prueba::qpdf_check(editado), 0);
    auto doc = DocumentoObjetos::leer(editado);
    auto hoja = doc.qpdf().getAllPages().at(0);
    auto fuentes = hoja.getKey("/Resources").getKey("/Font");
    EXPECT_TRUE(fuentes.hasKey("/F8"));
    EXPECT_FALSE(fuentes.hasKey("/F9"));
    EXPECT_FALSE(fuentes.hasKey("/F7"));
}

// A page dictionary qpdf cannot read (an array left open) whose content stream does not
// decompress: qpdf never reaches that stream, PDFium draws the page without it. Adding text made
// PDFium write the page again with the stream in its /Contents, where every reader now meets it.
TEST(EdicionEditar, UnContenidoQueNoSeDescomprimeNoQuedaALaVista) {
    std::string roto = prueba::desinflado("BT /F1 12 Tf 20 150 Td (Texto de la pagina) Tj ET");
    for (size_t i = 4; i < roto.size(); i += 3)
        roto[i] = static_cast<char>(roto[i] ^ 0x5a);
    auto pdf = prueba::pdf_objetos(
        {{"<< /Type /Catalog /Pages 2 0 R >>"},
         {"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
         {"<< /Type /Page /Parent 2 0 R /MediaBo) [0 0 200 200d /Resources << /Font << /F1 4 0 "
          "R >> >> /Contents 5 0 R >>"},
         {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
         {"<< /Filter /FlateDecode >>", roto}});
    const int antes = prueba::qpdf_check(pdf);
    ASSERT_NE(antes, 2) << "qpdf no debe llegar al flujo roto en la entrada";
    edicion::Cuadro cuadro;
    cuadro.x = 20;
    cuadro.base = 100;
    try {
        auto [anadido, info] = edicion::anadir_cuadro(pdfium(), pdf, 0, cuadro, "Nuevo",
                                                      {.familia = "Liberation Sans", .tam = 11});
        EXPECT_NE(prueba::qpdf_check(anadido), 2);
    } catch (const Error &e) {
        EXPECT_NE(std::string(e.what()).find("no se puede descomprimir"), std::string::npos)
            << e.what();
    }
}

} // namespace prueba_edicion_editar

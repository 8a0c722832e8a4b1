#include "edicion.h"
#include "contenido.h"
#include "plumara_core.h"
#include "contenido_prueba.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <qpdf/QPDFPageDocumentHelper.hh>

#include <sstream>

using namespace plumara_core;
using edicion::AjustesEdicion;
using prueba::Bytes;

namespace {

// Helvetica 10 on a 400 × 300 page: a paragraph of two lines 14 points apart at 200 and 186, a
// second paragraph below it at `abajo`, a rule in the bottom band and `resto` after that.
Bytes pagina(float abajo = 150, const std::string &resto = "") {
    std::string c = "BT /F1 10 Tf 50 200 Td (Hola mundo cruel) Tj 0 -14 Td (segunda linea del "
                    "parrafo) Tj ET BT /F3 14 Tf 50 " +
                    std::to_string(abajo) +
                    " Td (Otro parrafo) Tj ET 50 10 m 150 10 l S " + resto;
    return prueba::pdf_con_contenido({{{c}}}, 400, 300);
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
        {"mismas líneas", pagina(), "Hola mundo feliz segunda linea del parrafo", true, 2,
         {200, 150}, std::nullopt, 0, {}},
        // The rule in the bottom 6 % of the page stays where it is.
        {"una más", pagina(), tres, true, 3, {200, 136}, -14, 1, {}},
        {"dos más", pagina(), cuatro, true, 4, {200, 122}, -28, 1, {}},
        {"encima del siguiente", pagina(160), tres, true, 3, {200, 146}, -14, 1, {}},
        {"sin recolocar", pagina(160), tres, false, 3, {200, 160}, std::nullopt, 0, {solapa}},
        // An image PDFium cannot find breaks the alignment: nothing moves, both warnings.
        {"no se puede", pagina(160, "/Nada Do"), tres, true, 3, {200, 160}, std::nullopt, 0,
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

TEST(EdicionEditar, ElEspaciadoDeCaracteresDelTextoSeConserva) {
    // Lines set as one run each under a character spacing, and a paragraph below: a reversed
    // word leaves every line where and as wide as it was.
    const std::string lineas = "50 200 Td (Pelando una manzana verde) Tj 0 -14 Td (con el "
                               "cuchillo de la cocina) Tj 0 -14 Td (sin prisa alguna) Tj ET ";
    const std::string debajo = "BT /F3 14 Tf 50 130 Td (Otro parrafo) Tj ET";
    struct Caso {
        std::string nombre, contenido;
        uint32_t indice;
    };
    const std::vector<Caso> casos = {
        {"dentro del bloque", "BT /F1 10 Tf 1.5 Tc " + lineas + debajo, 0},
        {"antes del bloque", "1.5 Tc BT /F1 10 Tf " + lineas + "0 Tc " + debajo, 0},
        // The spacing of the title is still in force where the new text is drawn.
        {"la de otro texto",
         "BT /F3 14 Tf 2 Tc 50 250 Td (Titulo) Tj ET BT /F1 10 Tf 0 Tc " + lineas + debajo, 1},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto pdf = prueba::pdf_con_contenido({{{c.contenido}}}, 400, 300);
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

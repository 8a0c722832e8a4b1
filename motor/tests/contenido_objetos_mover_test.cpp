/*
 * Checks the operations that take text out of a page, put newly appended content in its place, add
 * character spacing and shift drawings vertically. Each test builds a small PDF from literal
 * content, runs one operation on its bytes and flattens the result back to a string of operators
 * for an exact comparison. The operations also take facts measured beforehand on the content, such
 * as the number of operators or the list of units, and these must come from the matching bytes: a
 * stale count or list is refused with a message. Expected strings mark stream borders, because
 * some rules depend on which stream an operator sits in.
 */
#include "contenido_prueba.h"
#include "motor/contenido.h"
#include "motor/contenido_objetos.h"
#include "motor/plumara_core.h"
#include "soporte.h"

#include <gtest/gtest.h>

namespace prueba_contenido_objetos_mover {

using namespace plumara_core;
using prueba::Bytes;

namespace {

Bytes pdf_con(const std::vector<std::string> &flujos, bool comprimir = false) {
    return prueba::pdf_con_contenido({{flujos, comprimir}});
}

// The page's operations, "; " between them and " | " where a new stream starts.
std::string contenido_de(const Bytes &pdf, uint32_t pagina = 1) {
    auto doc = cargar_para_modificar(pdf);
    auto ops = contenido::operaciones(doc.qpdf(), pagina);
    std::string r;
    for (size_t i = 0; i < ops.size(); ++i) {
        if (i > 0)
            r += ops[i].posicion != ops[i - 1].posicion ? " | " : "; ";
        for (auto x : ops[i].op.operandos)
            r += x.unparse() + " ";
        r += ops[i].op.operador;
    }
    return r;
}

// Counts the operators of page 1 of any kind, not just text. Given to quitar_y_mover, the number
// marks where the existing content ends and the appended block begins.
uint32_t cuantas(const Bytes &pdf) {
    auto doc = cargar_para_modificar(pdf);
    return static_cast<uint32_t>(contenido_objetos::operadores(doc.qpdf(), 1).size());
}

// Builds the units from both views of the same bytes: PDFium supplies the object types and qpdf
// the operators. PDFium counts pages from 0 and the content layer from 1, so 0 and 1 below are the
// same page.
std::vector<contenido_objetos::Unidad> unidades_de(const Bytes &pdf) {
    auto doc = DocumentoPdfium::abrir(pdfium(), std::make_shared<const Bytes>(pdf));
    auto p = cargar_pagina(doc, 0);
    auto tipos = contenido_objetos::tipos_de(pdfium(), p.get());
    auto d = cargar_para_modificar(pdf);
    return contenido_objetos::unidades(d.qpdf(), 1, tipos);
}

} // namespace

// The operators ' and " do more than show text: both move to the next line, and " also sets word
// and character spacing. Removing 2 1 (b) " therefore leaves 2 Tw, 1 Tc and T*, so that later text
// keeps its place and spacing. Missing numbers count as 0, while Tj and TJ leave nothing behind.
TEST(CirugiaMover, QuitarDejaLosEfectosDeLasComillas) {
    struct Caso {
        std::string contenido, queda;
    };
    const std::vector<Caso> casos = {
        {"BT /F1 12 Tf 14 TL 2 1 (b) \" ET", "BT; /F1 12 Tf; 14 TL; 2 Tw; 1 Tc; T*; ET"},
        {"BT /F1 12 Tf (b) \" ET", "BT; /F1 12 Tf; 0 Tw; 0 Tc; T*; ET"},
        {"BT /F1 12 Tf (b) ' ET", "BT; /F1 12 Tf; T*; ET"},
        {"BT /F1 12 Tf [(b) 5 (c)] TJ (d) Tj ET", "BT; /F1 12 Tf; ET"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.contenido);
        auto pdf = pdf_con({c.contenido});
        auto doc = cargar_para_modificar(pdf);
        uint32_t n = contenido_objetos::contar_texto(doc.qpdf(), 1);
        std::set<uint32_t> todos;
        for (uint32_t i = 0; i < n; ++i)
            todos.insert(i);
        // Total and earlier text operators are both n, and the operator count covers the whole
        // page, so there is no appended block to move: this is pure removal.
        auto nuevo = contenido_objetos::quitar_y_mover(pdf, 1, todos, n, n, cuantas(pdf));
        EXPECT_EQ(contenido_de(nuevo), c.queda);
    }

    // Operands that end one stream, their operator opening the next, go with it: left behind
    // they would become operands of the next stream's first operator.
    auto partido = pdf_con({"BT /F1 12 Tf 14 TL 2 1 (b)", "\" /F2 10 Tf (c) Tj ET"});
    // Ordinal 0 is the " that opens the second stream. Its replacement 2 Tw 1 Tc T* appears there,
    // and the operands 2 1 (b) vanish from the first.
    auto nuevo = contenido_objetos::quitar_y_mover(partido, 1, {0}, 2, 2, cuantas(partido));
    EXPECT_EQ(contenido_de(nuevo), "BT; /F1 12 Tf; 14 TL | 2 Tw; 1 Tc; T*; /F2 10 Tf; (c) Tj; ET");
    EXPECT_EQ(prueba::qpdf_check(nuevo), 0);
}

TEST(CirugiaMover, QuitarYMoverColocaElTextoNuevoDondeEstabaElViejo) {
    const std::string nuevo = "q 0 g BT /F2 12 Tf 1 0 0 1 20 80 Tm (nuevo) Tj ET Q";
    struct Caso {
        std::string nombre, previo;
        std::set<uint32_t> quitar;
        std::string esperado;
    };
    // In the first two cases the moved block is enclosed in its own q and Q, with a cm that is the
    // identity here because the site and the block share one matrix. The positioning operators of
    // the removed text stay, as with 20 80 Td.
    const std::vector<Caso> casos = {
        // The paragraph starts its own text object: the new text goes before it.
        {"propio",
         "BT /F1 12 Tf 20 100 Td (otro) Tj ET BT 20 80 Td (viejo) Tj ET",
         {1},
         "BT; /F1 12 Tf; 20 100 Td; (otro) Tj; ET; q; 1 0 0 1 0 0 cm; 0 g; q; 0 g; BT; /F2 12 Tf; "
         "1 0 0 1 20 80 Tm; (nuevo) Tj; ET; Q; Q; BT; 20 80 Td; ET"},
        // Its first text object starts with another paragraph's text: after that object.
        {"compartido",
         "BT /F1 12 Tf 20 100 Td (otro) Tj 20 80 Td (viejo) Tj ET 0 0 m 5 5 l S",
         {1},
         "BT; /F1 12 Tf; 20 100 Td; (otro) Tj; 20 80 Td; ET; q; 1 0 0 1 0 0 cm; 0 g; q; 0 g; BT; "
         "/F2 12 Tf; 1 0 0 1 20 80 Tm; (nuevo) Tj; ET; Q; Q; 0 0 m; 5 5 l; S"},
        // No text object before the removed operator: removal only, the new text stays last.
        {"sin sitio",
         "(viejo) Tj BT (otro) Tj ET",
         {0},
         "BT; (otro) Tj; ET; q; 0 g; BT; /F2 12 Tf; 1 0 0 1 20 80 Tm; (nuevo) Tj; ET; Q"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto previo = pdf_con({c.previo});
        auto pdf = pdf_con({c.previo, nuevo});
        // Three text operators in the page, two of them older than the appended stream. The
        // operator count is taken from previo, without that stream, so that it falls exactly on
        // the border.
        auto r = contenido_objetos::quitar_y_mover(pdf, 1, c.quitar, 3, 2, cuantas(previo));
        std::string esperado = c.esperado;
        // Moved operations go into the stream of the site; the second stream keeps what stays.
        auto plano = contenido_de(r);
        for (auto p = plano.find(" | "); p != std::string::npos; p = plano.find(" | "))
            plano.replace(p, 3, "; ");
        EXPECT_EQ(plano, esperado);
        EXPECT_EQ(prueba::qpdf_check(r), 0);
    }

    // The wrong count of text operators refuses the page.
    auto pdf = pdf_con({"BT (a) Tj ET"});
    EXPECT_EQ(prueba::error_de([&] { contenido_objetos::quitar_y_mover(pdf, 1, {0}, 2, 1, 3); }),
              "el contenido tiene 1 operaciones de texto y se esperaban 2: estructura aún no "
              "soportada");
}

// The block places its text at 20 80 in page units. Inside the scale of 2 it would land at 40 160
// at double size, so it is preceded by the inverse matrix, 0.5 0 0 0.5 0 0, and 2 x 0.5 = 1 leaves
// it where it was drawn.
TEST(CirugiaMover, ElBloqueMovidoRecuperaSuMatriz) {
    // Site under a matrix that scales by 2; the new block was drawn under the identity.
    const std::string previo = "q 2 0 0 2 0 0 cm BT /F1 6 Tf 10 40 Td (viejo) Tj ET Q";
    auto pdf = pdf_con({previo, "BT /F1 12 Tf 1 0 0 1 20 80 Tm (nuevo) Tj ET"});
    auto r = contenido_objetos::quitar_y_mover(pdf, 1, {0}, 2, 1, cuantas(pdf_con({previo})));
    EXPECT_EQ(contenido_de(r), "q; 2 0 0 2 0 0 cm; q; 0.5 0 0 0.5 0 0 cm; BT; /F1 12 Tf; "
                               "1 0 0 1 20 80 Tm; (nuevo) Tj; ET; Q; BT; /F1 6 Tf; 10 40 Td; ET; "
                               "Q");
    EXPECT_EQ(prueba::texto_de_pagina(r, 1), "nuevo");

    // A matrix of zeros has no inverse, so the block could not be brought back to its own space.
    // The 4 is the operator count of the first stream: cm, BT, Tj, ET.
    auto plano = pdf_con({"0 0 0 0 0 0 cm BT (viejo) Tj ET", "BT (nuevo) Tj ET"});
    EXPECT_EQ(prueba::error_de([&] { contenido_objetos::quitar_y_mover(plano, 1, {0}, 2, 1, 4); }),
              "CTM degenerada en el sitio del párrafo");
}

// Spacing is asked for in page units but Tc works in text space, so the value is divided by the
// scale in force: 1 under a Tm of 2 becomes 0.5 Tc. The value 0 for (b) adds no operator. Tc
// outlives ET, hence the 0 Tc after each spaced operator, which keeps the change from leaking into
// later text.
TEST(CirugiaMover, EspaciadoEnElEspacioDeLaPagina) {
    const std::string c = "BT /F1 12 Tf 2 0 0 2 10 10 Tm (a) Tj ET BT 1 0 0 1 0 0 Tm (b) Tj "
                          "(c) Tj ET";
    auto pdf = pdf_con({c});
    // Amounts this close to zero count as no spacing, and the same bytes come back. The list may
    // also be shorter than the text operators of the page.
    auto igual =
        contenido_objetos::aplicar_espaciado(pdf, 1, 0, std::vector<float>{0.00009f, -0.00005f});
    EXPECT_EQ(igual, pdf);

    auto r = contenido_objetos::aplicar_espaciado(pdf, 1, 0, std::vector<float>{1, 0, 0.25f});
    EXPECT_EQ(contenido_de(r), "BT; /F1 12 Tf; 2 0 0 2 10 10 Tm; 0.5 Tc; (a) Tj; 0 Tc; ET; BT; "
                               "1 0 0 1 0 0 Tm; (b) Tj; 0.25 Tc; (c) Tj; 0 Tc; ET");
    // Ordinals before the first one and beyond the list get nothing; the page matrix counts.
    auto q = pdf_con({"3 0 0 3 0 0 cm BT (a) Tj (b) Tj (c) Tj ET"});
    // The list starts at ordinal 1, so 1.5 belongs to (b), and the page scale of 3 turns it into
    // 0.5 Tc.
    auto r2 = contenido_objetos::aplicar_espaciado(q, 1, 1, std::vector<float>{1.5f});
    EXPECT_EQ(contenido_de(r2), "3 0 0 3 0 0 cm; BT; (a) Tj; 0.5 Tc; (b) Tj; 0 Tc; (c) Tj; ET");
}

// Each moved unit gets its own q, cm and Q. That Q would also undo the colour and font set inside
// the text object, so rg and Tf are repeated after it for the content that follows; Td is not,
// since a text position ends with its text object.
TEST(CirugiaMover, DesplazarMueveUnidadesYReponeSuEstado) {
    const std::string c = "BT 1 0 0 rg /F1 12 Tf 20 100 Td (a) Tj ET 0 0 m 50 50 l S";
    for (bool comprimir : {false, true}) {
        SCOPED_TRACE(comprimir);
        auto pdf = pdf_con({c}, comprimir);
        auto us = unidades_de(pdf);
        ASSERT_EQ(us.size(), 2u);
        auto doc = cargar_para_modificar(pdf);
        auto esperados = contenido_objetos::operadores(doc.qpdf(), 1);
        auto r = contenido_objetos::desplazar(pdf, -14, 1, us, esperados);
        EXPECT_EQ(contenido_de(r),
                  "q; 1 0 0 1 0 -14 cm; BT; 1 0 0 rg; /F1 12 Tf; 20 100 Td; (a) Tj; "
                  "ET; Q; 1 0 0 rg; /F1 12 Tf; q; 1 0 0 1 0 -14 cm; 0 0 m; "
                  "50 50 l; S; Q");
        EXPECT_EQ(prueba::qpdf_check(r), 0);
    }

    // Under a page matrix that scales by 2 the shift is still in page points.
    auto escalada = pdf_con({"2 0 0 2 0 0 cm 0 0 m 5 5 l S"});
    auto doc = cargar_para_modificar(escalada);
    auto r = contenido_objetos::desplazar(escalada, 10, 1, unidades_de(escalada),
                                          contenido_objetos::operadores(doc.qpdf(), 1));
    // The translation sits inside the scale of 2, so a shift of 10 page points is written as 5.
    EXPECT_EQ(contenido_de(r), "2 0 0 2 0 0 cm; q; 1 0 0 1 0 5 cm; 0 0 m; 5 5 l; S; Q");

    // A unit across two streams stays where it is.
    auto partida = pdf_con({"0 0 m", "5 5 l S"});
    auto d2 = cargar_para_modificar(partida);
    auto r2 = contenido_objetos::desplazar(partida, 10, 1, unidades_de(partida),
                                           contenido_objetos::operadores(d2.qpdf(), 1));
    EXPECT_EQ(contenido_de(r2), "0 0 m | 5 5 l; S");

    // Expected operators that no longer match refuse the shift.
    std::vector<std::string> otros = {"BT", "rg", "Tf", "Tm"};
    // The fourth operator of this page is Td, not the Tm that the list expects.
    auto pdf = pdf_con({c});
    EXPECT_EQ(
        prueba::error_de([&] { contenido_objetos::desplazar(pdf, 1, 1, unidades_de(pdf), otros); }),
        "el contenido de la página ha cambiado de forma inesperada: no se recoloca");
    // Twenty entries against the nine operators of the page: a list longer than the content gets
    // the same refusal.
    std::vector<std::string> largos(20, "BT");
    EXPECT_EQ(prueba::error_de(
                  [&] { contenido_objetos::desplazar(pdf, 1, 1, unidades_de(pdf), largos); }),
              "el contenido de la página ha cambiado de forma inesperada: no se recoloca");
}

} // namespace prueba_contenido_objetos_mover

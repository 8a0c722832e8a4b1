/*
 * Checks how page content is parsed and written back, how its operators are matched with the
 * objects PDFium sees, and how drawings are removed without disturbing the rest. Content strings
 * become PDFs; PDFium lists object types in drawing order, the content layer walks the operators,
 * and the two sequences are joined into units, which are ranges of operators with their object and
 * text ordinals. Removal takes those units and returns new bytes, which are reopened for checking
 * by operators, extracted text, rendering or qpdf. Units hold positions, so they are valid just
 * for the bytes they were computed from.
 */
#include "contenido_prueba.h"
#include "motor/contenido.h"
#include "motor/contenido_objetos.h"
#include "motor/plumara_core.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include <qpdf/QPDFPageObjectHelper.hh>

namespace prueba_contenido_objetos {

using namespace plumara_core;
using contenido_objetos::TipoObjeto;
using prueba::Bytes;

namespace {

using prueba::Hoja;

Bytes pdf_con(const std::vector<Hoja> &hojas) {
    return prueba::pdf_con_contenido(hojas);
}

// The index counts from 0, as PDFium does, while the content functions count pages from 1:
// tipos_pdfium(pdf, 0) goes with page 1 there.
std::vector<TipoObjeto> tipos_pdfium(const Bytes &pdf, int indice) {
    auto doc = DocumentoPdfium::abrir(pdfium(), std::make_shared<const Bytes>(pdf));
    auto p = cargar_pagina(doc, indice);
    return contenido_objetos::tipos_de(pdfium(), p.get());
}

// Reopens the bytes from scratch, so a check sees what was really saved and not the state of a
// document still in memory.
std::vector<std::string> operadores(const Bytes &pdf, uint32_t pagina) {
    auto doc = cargar_para_modificar(pdf);
    return contenido_objetos::operadores(doc.qpdf(), pagina);
}

std::string unir(const std::vector<std::string> &v) {
    std::string r;
    for (const auto &s : v)
        r += (r.empty() ? "" : " ") + s;
    return r;
}

// The operations as the object model sees them: operator, each operand's own unparse, data.
std::vector<std::string> firma(const std::vector<contenido::Operacion> &ops) {
    std::vector<std::string> r;
    for (const auto &o : ops) {
        std::string s = o.operador;
        for (auto x : o.operandos)
            s += " " + x.unparse();
        r.push_back(s + "|" + o.datos);
    }
    return r;
}

// The /Filter of each content stream of page `pagina`, "-" for none.
std::string filtros(const Bytes &pdf, uint32_t pagina) {
    auto doc = cargar_para_modificar(pdf);
    std::string r;
    for (auto &f : contenido::flujos_de(contenido::pagina(doc.qpdf(), pagina))) {
        // A filter given as an array is shown as "-" too, since a single name is the one form
        // recognised here.
        auto x = f.getDict().getKey("/Filter");
        r += (r.empty() ? "" : " ") + (x.isName() ? x.getName() : std::string("-"));
    }
    return r;
}

// Renders one page, counted from 1. With -singlefile the output is exactly b.ppm, without a page
// number that would depend on the document. A failed run is reported with the program's own error
// text.
Bytes ppm(const Bytes &pdf, int pagina) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", pdf);
    auto s = std::to_string(pagina);
    auto r = prueba::ejecutar({"pdftoppm", "-r", "72", "-f", s, "-l", s, "-singlefile",
                               (t / "a.pdf").string(), (t / "b").string()});
    EXPECT_EQ(r.estado, 0) << r.errores;
    return prueba::leer(t / "b.ppm");
}

// Operators are numbered from 0 across this text, and an inline image counts as one: q is 0, BT 2,
// ET 6, the path 8 to 10, the clip 11 to 13, the two Do 14 and 15, sh 16, BI 17 and the last text
// object 18 to 23.
const std::string DIBUJOS = "q 1 0 0 1 10 20 cm\n"
                            "BT /F1 12 Tf 0 0 Td (Hola) Tj ET\n"
                            "Q\n"
                            "0 0 m 10 10 l S\n"
                            "0 0 100 100 re W n\n"
                            "/Im1 Do\n"
                            "/Fm1 Do\n"
                            "/Sh1 sh\n"
                            "BI /W 4 /H 1 /BPC 8 /CS /G ID xEIy EI\n"
                            "BT /F2 9 Tf 2 0 0 2 0 0 cm (a) Tj [(b) -20 (c)] TJ ET\n";

} // namespace

// Compares the parsed operations and not the text, so the writer is free in spacing and layout as
// long as reading its output gives the same operators, operands and data. The source mixes
// escapes, hex strings, names with # codes, an inline image and marked content to strain that.
TEST(Contenido, LeerYEscribirConservanLasOperaciones) {
    const std::string fuente =
        "q .5 -3. 0 1 0 0 cm BI /W 4 /H 1 /BPC 8 /CS /G ID xEIy EI Q "
        "(a\\)b\\n\\000) Tj [(x) -3 <00ff>] TJ 1 2 (z) \" /F#231 12 Tf /A#2342 gs "
        "/Span << /MCID 3 /Alt (é) >> BDC EMC 1 2 3";
    auto ops = contenido::leer(fuente);
    auto otra = contenido::leer(contenido::escribir(ops));
    EXPECT_EQ(firma(otra), firma(ops));
    ASSERT_GE(ops.size(), 3u);
    // The whole image, from BI to EI, is one operation. The EI inside xEIy has no space around it
    // and does not end the data, and the space before the real EI is kept as part of datos.
    EXPECT_EQ(ops[2].operador, "BI");
    EXPECT_EQ(ops[2].datos, "xEIy ");
    EXPECT_EQ(ops.back().operador, ""); // operands left for the next stream
    EXPECT_EQ(ops.back().operandos.size(), 3u);

    // Reals the encoder writes never use an exponent and are always finite.
    std::vector<contenido::Operacion> nuevas(1);
    nuevas[0].operador = "cm";
    nuevas[0].operandos = {contenido::real(1e-9),  contenido::real(123456789.0),
                           contenido::real(NAN),   contenido::real(INFINITY),
                           contenido::real(-0.25), contenido::real(2.5)};
    // 1e-9 is too small for the digits written and becomes 0, as do NaN and infinity, because PDF
    // numbers have no form for an exponent or a value that is not finite. A large value is written
    // out in full.
    EXPECT_EQ(contenido::escribir(nuevas), "0 123456789 0 0 -0.25 2.5 cm\n");

    // Damaged content reads leniently; an image cut off by the end keeps its bytes.
    for (std::string roto : {"BT (sin cerrar", "<zz> Tj 1 2 ] Tj", "BI /W 1 ID abc"}) {
        SCOPED_TRACE(roto);
        auto r = contenido::leer(roto);
        // What was salvaged from damaged input must be stable: writing it and reading it again
        // gives the same operations, so one repair does not lead to another.
        EXPECT_EQ(firma(contenido::leer(contenido::escribir(r))), firma(r));
    }
    // The source stops right after abc. The added space matches complete images, whose datos end
    // with the blank before EI.
    EXPECT_EQ(contenido::leer("BI /W 1 ID abc").at(0).datos, "abc ");

    // Unfiltered data of known length is taken whole even when it holds " EI ".
    auto bi = contenido::leer("BI /W 2 /H 2 /CS /RGB /BPC 8 ID 0z0EI aaz0zzz\nEI Q");
    // The dictionary gives 2 x 2 pixels of 3 bytes, 12 in all, so the EI at offset 3 lies within
    // the data and cannot end the image. Two operations show that nothing was split off there.
    ASSERT_EQ(bi.size(), 2u);
    EXPECT_EQ(bi[0].datos, "0z0EI aaz0zzz\n");
    EXPECT_EQ(bi[1].operador, "Q");
    EXPECT_EQ(firma(contenido::leer(contenido::escribir(bi))), firma(bi));
}

// Nesting past qpdf's limit fails at once instead of a warning for every token left; brackets
// inside strings, comments and inline image data do not nest.
TEST(Contenido, UnAnidamientoDesmedidoSeRechaza) {
    const std::string muchos(600, '[');
    struct Caso {
        std::string contenido;
        bool rechazado;
    };
    // The limit lies between 500 and 501 levels, and both sides are tested. Dictionaries count as
    // lists do, even when they are not closed. <5b5b> is the hex form of [[, and the image is
    // declared 600 bytes wide so that its brackets are plain data.
    const Caso casos[] = {
        {std::string(501, '[') + std::string(501, ']') + " pop", true},
        {[] {
             std::string d;
             for (int i = 0; i < 600; ++i)
                 d += "<</A ";
             return d;
         }(),
         true},
        {std::string(500, '[') + std::string(500, ']') + " pop", false},
        {"(" + muchos + ") Tj <5b5b> Tj", false},
        {"% " + muchos + "\n1 0 0 1 0 0 cm", false},
        {"BI /W 600 /H 1 /BPC 8 /CS /G ID " + muchos + " EI Q", false},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.contenido.substr(0, 40));
        auto e = prueba::error_de([&] { contenido::leer(c.contenido); });
        if (c.rechazado)
            EXPECT_EQ(e, "el contenido de la página anida demasiadas listas o diccionarios");
        else
            EXPECT_EQ(e, "");
    }
}

TEST(Cirugia, UnidadesAlineadasConPdfium) {
    auto pdf = pdf_con({{{DIBUJOS}}});
    auto tipos = tipos_pdfium(pdf, 0);
    auto doc = cargar_para_modificar(pdf);
    auto us = contenido_objetos::unidades(doc.qpdf(), 1, tipos);
    struct Esperada {
        std::vector<uint32_t> objetos, textos;
        uint32_t inicio, fin;
        bool recorte;
        float e, f;
    };
    // inicio and fin are operator positions, both inclusive: the first unit runs from BT at 2 to
    // ET at 6, leaving q and cm outside. A clip uses up no PDFium object, so the next unit
    // continues with object 2. The last text object holds two text operators and so takes objects
    // 6 and 7 with text ordinals 1 and 2.
    const std::vector<Esperada> esperadas = {
        {{0}, {0}, 2, 6, false, 10, 20}, {{1}, {}, 8, 10, false, 0, 0},
        {{}, {}, 11, 13, true, 0, 0},    {{2}, {}, 14, 14, false, 0, 0},
        {{3}, {}, 15, 15, false, 0, 0},  {{4}, {}, 16, 16, false, 0, 0},
        {{5}, {}, 17, 17, false, 0, 0},  {{6, 7}, {1, 2}, 18, 23, false, 0, 0},
    };
    ASSERT_EQ(us.size(), esperadas.size());
    for (size_t i = 0; i < us.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(us[i].objetos, esperadas[i].objetos);
        EXPECT_EQ(us[i].textos, esperadas[i].textos);
        EXPECT_EQ(us[i].inicio, esperadas[i].inicio);
        EXPECT_EQ(us[i].fin, esperadas[i].fin);
        EXPECT_EQ(us[i].recorte, esperadas[i].recorte);
        EXPECT_EQ(us[i].ctm[4], esperadas[i].e);
        EXPECT_EQ(us[i].ctm[5], esperadas[i].f);
    }
    // Hola, (a) and the TJ array: an array is one text operator however many strings it holds.
    EXPECT_EQ(contenido_objetos::contar_texto(doc.qpdf(), 1), 3u);
}

// Works on parsed operations and hand-written types, so misalignments can be tried that a real PDF
// would not give.
TEST(Cirugia, UnidadesRecorridoYErrores) {
    using T = TipoObjeto;
    struct Caso {
        std::string contenido;
        std::vector<T> tipos;
        std::string error; // empty: aligned, `unidades` units
        size_t unidades = 0;
    };
    // The content alone cannot tell whether a Do draws an image or a form, so it accepts either
    // type; the other operators accept one. A mismatch is reported at the first object that
    // differs, and objects left over at the end are reported as a difference in totals.
    const std::vector<Caso> casos = {
        {"0 0 m 1 1 l S", {}, "hay más dibujos en el contenido que objetos en PDFium"},
        {"/Im1 Do",
         {T::Texto},
         "el objeto 0 de PDFium es Texto y el contenido dibuja [Imagen, Forma]"},
        {"(a) Tj", {T::Imagen}, "el objeto 0 de PDFium es Imagen y el contenido dibuja [Texto]"},
        {"BI /W 1 /H 1 ID x EI",
         {T::Forma},
         "el objeto 0 de PDFium es Forma y el contenido dibuja [Imagen]"},
        {"/S sh",
         {T::Trazado},
         "el objeto 0 de PDFium es Trazado y el contenido dibuja [Sombreado]"},
        {"0 0 m 1 1 l f",
         {T::Otro},
         "el objeto 0 de PDFium es Otro y el contenido dibuja [Trazado]"},
        {"0 0 m 1 1 l S", {T::Trazado, T::Texto}, "PDFium ve 2 objetos y el contenido dibuja 1"},
        {"", {T::Imagen}, "PDFium ve 1 objetos y el contenido dibuja 0"},
        // A path painted inside a text object draws nothing PDFium counts.
        {"BT 0 0 m 1 1 l S (a) Tj ET", {T::Texto}, "", 1},
        // A text-showing operator outside BT still takes a text object.
        {"(a) Tj 0 0 m 1 1 l f", {T::Texto, T::Trazado}, "", 1},
        // An unfinished path is discarded by BT; a painting operator with nothing open is ignored.
        {"0 0 m BT (a) Tj ET f", {T::Texto}, "", 1},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.contenido);
        auto ops = contenido::leer(c.contenido);
        std::vector<contenido_objetos::Unidad> us;
        auto e = prueba::error_de([&] { us = contenido_objetos::unidades_de(ops, c.tipos); });
        EXPECT_EQ(e, c.error);
        if (c.error.empty()) {
            EXPECT_EQ(us.size(), c.unidades);
        }
    }

    // "cm" inside a text object does not change the matrix of later units; q/Q restore it.
    auto ops = contenido::leer("2 0 0 2 5 5 cm BT 3 0 0 3 0 0 cm (a) Tj ET q 1 0 0 1 10 0 cm "
                               "0 0 m 1 1 l S Q 0 0 m 1 1 l S");
    auto us = contenido_objetos::unidades_de(ops, std::vector<T>{T::Texto, T::Trazado, T::Trazado});
    ASSERT_EQ(us.size(), 3u);
    EXPECT_EQ(us[0].ctm, (std::array<float, 6>{2, 0, 0, 2, 5, 5}));
    // The inner translation of 10 is applied within the scale of 2 and the offset of 5: 10 x 2 + 5
    // = 25. After Q the last path is back at 5. The text unit keeps the scale of 2, not 6, since
    // the cm inside BT is ignored.
    EXPECT_EQ(us[1].ctm, (std::array<float, 6>{2, 0, 0, 2, 25, 5}));
    EXPECT_EQ(us[2].ctm, (std::array<float, 6>{2, 0, 0, 2, 5, 5}));
}

// The font is part of the state saved by q and restored by Q, and it carries over from one content
// stream to the next and from one text object to another.
TEST(Cirugia, OperacionesTextoSiguenLaFuenteEnLaPila) {
    auto pdf = pdf_con({{{"/F1 12 Tf q /F2 10 Tf BT (a) Tj ET Q BT (b) Tj ET",
                          "BT /F3 Tf [(c) 5 (d)] TJ 1 2 (e) \" ET Q (f) ' 12 Tf (g) Tj"}}});
    auto doc = cargar_para_modificar(pdf);
    auto ts = contenido_objetos::operaciones_texto(doc.qpdf(), 1);
    struct Esperado {
        std::vector<std::string> cadenas;
        std::optional<std::string> fuente;
    };
    // After Q, (b) is back to F1. A Tf without a size still sets F3, and the second Q, with
    // nothing left to restore, leaves it in force for (f). A Tf without a name leaves no known
    // font, hence nullopt for (g). Numbers among the operands are dropped from cadenas.
    const std::vector<Esperado> esperados = {{{"a"}, "F2"}, {{"b"}, "F1"}, {{"c", "d"}, "F3"},
                                             {{"e"}, "F3"}, {{"f"}, "F3"}, {{"g"}, std::nullopt}};
    ASSERT_EQ(ts.size(), esperados.size());
    for (size_t i = 0; i < ts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ts[i].cadenas, esperados[i].cadenas);
        EXPECT_EQ(ts[i].fuente, esperados[i].fuente);
    }

    // A page without drawings is valid input: no text operators, and no error when PDFium has no
    // objects either.
    auto vacia = pdf_con({{{}}});
    auto d2 = cargar_para_modificar(vacia);
    EXPECT_EQ(contenido_objetos::contar_texto(d2.qpdf(), 1), 0u);
    EXPECT_EQ(prueba::error_de(
                  [&] { contenido_objetos::unidades(d2.qpdf(), 1, std::vector<TipoObjeto>{}); }),
              "");
    // Pages count from 1 and this document has one, so 0 and 2 are the nearest numbers on either
    // side that must be refused.
    for (uint32_t n : {0u, 2u})
        EXPECT_EQ(prueba::error_de([&] { contenido_objetos::operadores(d2.qpdf(), n); }),
                  "página inexistente");
}

TEST(Cirugia, QuitarUnidadesDejaElEstadoYLaCompresion) {
    // Twenty state operators at the head of each stream make it worth compressing.
    std::string relleno, gs;
    for (int i = 0; i < 20; ++i) {
        relleno += "0 g ";
        gs += "g ";
    }
    const std::string texto = "BT 1 0 0 rg /F1 12 Tf 1 0 0 1 72 200 Tm (Hola) Tj ET\n";
    const std::string trazo = "0 0 m 100 100 l S 0 0 m 50 50 l S\n";
    for (bool comprimir : {false, true}) {
        SCOPED_TRACE(comprimir);
        auto pdf = pdf_con({{{relleno + texto + texto, relleno + trazo}, comprimir}});
        auto doc = cargar_para_modificar(pdf);
        auto us = contenido_objetos::unidades(doc.qpdf(), 1, tipos_pdfium(pdf, 0));
        ASSERT_EQ(us.size(), 4u);
        // The units are two text objects and two paths. One of each goes, so both streams change
        // and both still hold a drawing that must survive.
        std::vector<contenido_objetos::Unidad> quitar{us[0], us[2]};
        auto nuevo = contenido_objetos::quitar_unidades(pdf, 1, quitar);
        // The removed text object loses BT, Tm, Tj and ET but leaves its rg and Tf, because later
        // operators may rely on the colour and font it set. The removed path leaves nothing, as it
        // set no state.
        EXPECT_EQ(unir(operadores(nuevo, 1)), gs + "rg Tf BT rg Tf Tm Tj ET " + gs + "m l S");
        // A rewritten stream goes back in the form it came in: compressed stays compressed and
        // plain stays plain.
        EXPECT_EQ(filtros(nuevo, 1), comprimir ? "/FlateDecode /FlateDecode" : "- -");
        EXPECT_EQ(prueba::qpdf_check(nuevo), 0);
        // Both text objects said Hola, so one copy left shows that exactly one was removed.
        EXPECT_EQ(prueba::texto_de_pagina(nuevo, 1), "Hola");
    }

    // A unit whose range crosses streams, and a clipping unit, are left alone.
    auto pdf = pdf_con({{{"0 0 m", "10 10 l S 0 0 9 9 re W n"}}});
    auto doc = cargar_para_modificar(pdf);
    auto us = contenido_objetos::unidades(doc.qpdf(), 1, tipos_pdfium(pdf, 0));
    ASSERT_EQ(us.size(), 2u);
    // Both units are passed for removal and the content comes out the same. A clip limits what is
    // painted after it, so dropping it would change drawings that were not asked for, and a path
    // cut between two streams has no single stream to be removed from.
    auto nuevo = contenido_objetos::quitar_unidades(pdf, 1, us);
    EXPECT_EQ(unir(operadores(nuevo, 1)), "m l S re W n");
}

TEST(Cirugia, UnFlujoCompartidoSeCopiaParaLaPagina) {
    const std::string s = "BT /F1 24 Tf 40 150 Td (Compartido) Tj ET 0 0 m 200 200 l S";
    auto pdf = prueba::con_objetos(pdf_con({{{s}}, {{"0 0 m 1 1 l S"}}}), [](QPDF &q) {
        std::vector<QPDFObjectHandle> ps = q.getAllPages();
        // Both pages now refer to the same stream objects. Editing one in place for page 1 would
        // also strip the text from page 2, so the change must go into a copy.
        ps[1].replaceKey("/Contents", ps[0].getKey("/Contents"));
    });
    // Page 2 as rendered before the change. The comparison below is byte for byte, so the
    // untouched page may not differ by a pixel.
    auto antes = ppm(pdf, 2);
    auto doc = cargar_para_modificar(pdf);
    auto us = contenido_objetos::unidades(doc.qpdf(), 1, tipos_pdfium(pdf, 0));
    ASSERT_EQ(us.size(), 2u);
    auto nuevo =
        contenido_objetos::quitar_unidades(pdf, 1, std::vector<contenido_objetos::Unidad>{us[0]});
    EXPECT_EQ(prueba::texto_de_pagina(nuevo, 1), "");
    EXPECT_EQ(prueba::texto_de_pagina(nuevo, 2), "Compartido");
    EXPECT_EQ(ppm(nuevo, 2), antes);
    EXPECT_EQ(prueba::qpdf_check(nuevo), 0);

    // The same stream listed twice in one page: only the occurrence changed loses its drawing.
    auto doble = prueba::con_objetos(pdf_con({{{"0 0 m 200 200 l S"}}}), [](QPDF &q) {
        QPDFObjectHandle p = q.getAllPages()[0];
        auto c = p.getKey("/Contents");
        // The array now lists the same stream object twice, so the page draws the line two times
        // and yields two units from one stream.
        c.appendItem(c.getArrayItem(0));
    });
    auto d2 = cargar_para_modificar(doble);
    auto u2 = contenido_objetos::unidades(d2.qpdf(), 1, tipos_pdfium(doble, 0));
    ASSERT_EQ(u2.size(), 2u);
    auto otro =
        contenido_objetos::quitar_unidades(doble, 1, std::vector<contenido_objetos::Unidad>{u2[1]});
    // One path is left. Editing the stream object itself would have removed both, as the two
    // entries refer to it.
    EXPECT_EQ(unir(operadores(otro, 1)), "m l S");
    EXPECT_EQ(tipos_pdfium(otro, 0).size(), 1u);
}

TEST(Contenido, UnFlujoQueNoSeDescomprimeNoSeReescribe) {
    auto pdf = prueba::con_objetos(pdf_con({{{"0 0 m 10 10 l S", "x"}}}), [](QPDF &q) {
        auto p = q.getAllPages()[0];
        auto f = p.getKey("/Contents").getArrayItem(0);
        // The bytes are plain text but labelled as Flate, so decoding them fails. The second
        // stream, x, is sound and gives the test something it may change.
        f.replaceStreamData("0 0 m 10 10 l S", QPDFObjectHandle::newName("/FlateDecode"),
                            QPDFObjectHandle::newNull());
    });
    auto doc = cargar_para_modificar(pdf);
    // Reading goes on despite the failed decoding: the operators of the first stream are still
    // listed, followed by the x of the second.
    EXPECT_EQ(unir(contenido_objetos::operadores(doc.qpdf(), 1)), "m l S x");
    // Drops x, which belongs to the readable second stream, so the first one can be kept as it is.
    auto sin_el_ultimo = [](std::vector<contenido::OpPagina> ops) {
        ops.pop_back();
        return ops;
    };
    // Leaving it alone is fine; changing it is refused.
    EXPECT_EQ(unir(operadores(contenido::reescribir(pdf, 1, sin_el_ultimo), 1)), "m l S");
    // Drops the m of the first stream, which would mean writing that stream anew.
    auto sin_el_primero = [](std::vector<contenido::OpPagina> ops) {
        ops.erase(ops.begin());
        return ops;
    };
    EXPECT_EQ(prueba::error_de([&] { contenido::reescribir(pdf, 1, sin_el_primero); }),
              "el contenido de la página no se puede descomprimir: estructura aún no soportada");
}

namespace {

// The operations of page 1 as qpdf parses its streams joined, one "operands operator" each.
std::vector<std::string> segun_qpdf(const Bytes &pdf) {
    // A second opinion from qpdf's own parser, which does not use the content layer under test.
    // Operands arrive before their operator, so they gather in operandos and are emptied when the
    // operator comes; operands after the last operator are not reported.
    struct Recogida : QPDFObjectHandle::ParserCallbacks {
        std::vector<std::string> ops;
        std::string operandos;
        void handleObject(QPDFObjectHandle o) override {
            if (o.isOperator()) {
                ops.push_back(operandos + o.getOperatorValue());
                operandos.clear();
            } else {
                operandos += o.unparse() + " ";
            }
        }
        void handleEOF() override {}
    } r;
    QPDF q;
    // qpdf reads from this buffer without copying it, so pdf must outlive q. It does, being the
    // caller's.
    q.processMemoryFile("contenido", reinterpret_cast<const char *>(pdf.data()), pdf.size());
    QPDFPageObjectHelper(q.getAllPages().at(0)).parseContents(&r);
    return r.ops;
}

} // namespace

TEST(Contenido, UnObjetoPartidoEntreFlujosSigueEntero) {
    // A dictionary or array may begin in one content stream and end in the next; each stream
    // alone does not parse, and a change to either must not cut the object further.
    const std::vector<std::vector<std::string>> casos = {
        {"BT /F1 20 Tf 20 250 Td (Antes) Tj ET /Span <<",
         "/ActualText (x) >> BDC BT /F1 20 Tf 20 200 Td (Despues) Tj ET EMC 0 0 m 200 200 l S"},
        {"0 0 m 200 200 l S /Span <<", "/MCID 1 >> BDC BT /F1 20 Tf 20 250 Td (Antes) Tj ET EMC",
         "BT /F1 20 Tf 20 200 Td (Despues) Tj ET"},
        {"BT /F1 20 Tf 20 250 Td (Antes) Tj ET BT /F1 20 Tf 20 200 Td [(Des)",
         "-20 (pues)] TJ ET 0 0 m 200 200 l S"},
    };
    // The stroke sits in the second stream of the first case, in the first of the second and in
    // the last of the third, so the rewritten stream is at times the one that opens the cut object
    // and at times the one that closes it.
    auto sin_trazo = [](std::vector<contenido::OpPagina> ops) {
        std::erase_if(ops, [](const contenido::OpPagina &o) {
            return o.op.operador == "m" || o.op.operador == "l" || o.op.operador == "S";
        });
        return ops;
    };
    for (const auto &flujos : casos) {
        SCOPED_TRACE(flujos.front());
        auto pdf = pdf_con({{flujos}});
        // The original must pass first; otherwise a clean result after rewriting would say little
        // about the rewriting.
        ASSERT_EQ(prueba::qpdf_check(pdf), 0);
        auto esperadas = segun_qpdf(pdf);
        // These strings put the operands first, so the operator is matched at the end. The blank
        // in " m" keeps cm from matching, and S has no operands and is compared whole.
        std::erase_if(esperadas, [](const std::string &o) {
            return o.ends_with(" m") || o.ends_with(" l") || o == "S";
        });
        auto nuevo = contenido::reescribir(pdf, 1, sin_trazo);
        EXPECT_EQ(prueba::qpdf_check(nuevo), 0);
        EXPECT_EQ(segun_qpdf(nuevo), esperadas);
        // The marked content's replacement text, where there is one, still stands.
        auto texto = prueba::texto_de_pagina(pdf, 1);
        // Makes sure there is text at all, since two empty extractions would also compare equal.
        EXPECT_NE(texto.find("Antes"), std::string::npos);
        EXPECT_EQ(prueba::texto_de_pagina(nuevo, 1), texto);
    }
}

TEST(Cirugia, SoloCuentanLosTextosQueDibujaPdfium) {
    // PDFium makes no text object for an operator that shows nothing; counting it would pair
    // every later operator with the wrong object.
    struct Caso {
        std::string contenido;
        size_t objetos; // PDFium's text objects
    };
    // Traced for the ' and " row: the two empty strings count for nothing, while (a) ', 1 2 (b) ",
    // (c) " and 1 (d) " give 4, so missing spacing numbers do not stop the text. In the next row
    // the last operand decides: (a) () Tj shows nothing and () (a) Tj shows a. A name, a blank and
    // a zero byte count as text.
    const std::vector<Caso> casos = {
        {"(a) Tj () Tj <> Tj (b) Tj", 2},
        {"[] TJ [-100 200] TJ [()] TJ [() -50 ()] TJ [<>] TJ", 0},
        {"[() -50 (a)] TJ [(a) /N] TJ [(a) null] TJ", 3},
        // A nested array makes the whole operator draw nothing.
        {"[[(a)]] TJ [(a) [(b)]] TJ [[] (a)] TJ", 0},
        {"() ' 1 2 () \" (a) ' 1 2 (b) \" (c) \" 1 (d) \"", 4},
        // Only the last operand is shown.
        {"(a) 5 Tj 5 (a) Tj (a) () Tj () (a) Tj (a) () ' (a) 1 2 \"", 2},
        {"[(a)] 5 TJ 5 [(a)] TJ (a) TJ [(a)] Tj Tj 5 Tj", 1},
        {"/N Tj ( ) Tj (\\000) Tj", 3},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.contenido);
        // Text after each, so that a miscount shows as a wrong pairing too.
        auto pdf = pdf_con({{{"BT /F1 12 Tf " + c.contenido + " (z) Tj ET 0 0 m 5 5 l S"}}});
        auto tipos = tipos_pdfium(pdf, 0);
        // The table is first held against PDFium itself, with 1 added for the closing (z). Only
        // then is the content layer compared with the same number, so a wrong table entry cannot
        // pass for a fault in the layer.
        ASSERT_EQ(size_t(std::count(tipos.begin(), tipos.end(), TipoObjeto::Texto)), c.objetos + 1);
        auto doc = cargar_para_modificar(pdf);
        EXPECT_EQ(contenido_objetos::contar_texto(doc.qpdf(), 1), c.objetos + 1);
        EXPECT_EQ(contenido_objetos::operaciones_texto(doc.qpdf(), 1).size(), c.objetos + 1);
        std::vector<contenido_objetos::Unidad> us;
        EXPECT_EQ(prueba::error_de([&] { us = contenido_objetos::unidades(doc.qpdf(), 1, tipos); }),
                  "");
        ASSERT_EQ(us.size(), 2u);
        // The first case has 2 text objects and (z), so the text unit must hold ordinals 0, 1 and
        // 2.
        std::vector<uint32_t> ordinales(c.objetos + 1);
        std::iota(ordinales.begin(), ordinales.end(), 0u);
        EXPECT_EQ(us[0].textos, ordinales);
        // The path follows the texts directly, as object 3 in the first case. One text too many or
        // too few would shift this index.
        EXPECT_EQ(us[1].objetos, std::vector<uint32_t>{uint32_t(c.objetos + 1)});
    }

    // Operands that end one stream belong to the operator that opens the next.
    auto partido = pdf_con({{{"BT /F1 12 Tf [(a) 5 (b)]", "TJ () Tj (z) Tj ET"}}});
    auto tipos = tipos_pdfium(partido, 0);
    // The array that TJ shows and the final (z) make two objects; the empty () between them makes
    // none.
    ASSERT_EQ(tipos.size(), 2u);
    auto doc = cargar_para_modificar(partido);
    EXPECT_EQ(contenido_objetos::contar_texto(doc.qpdf(), 1), 2u);
    auto ts = contenido_objetos::operaciones_texto(doc.qpdf(), 1);
    ASSERT_EQ(ts.size(), 2u);
    // The array was closed in the first stream and its TJ stands in the second, yet the strings
    // reach the operator. The 5 between them is spacing and is left out.
    EXPECT_EQ(ts[0].cadenas, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(prueba::error_de([&] { contenido_objetos::unidades(doc.qpdf(), 1, tipos); }), "");
}

} // namespace prueba_contenido_objetos

/*
 * Runs the layer services for watermarks, headers and footers and backgrounds directly on an
 * in-process engine, without the command driver. Each change to a registered document returns its
 * new state, whose undo name and revision are checked, and the result is then read back as page
 * text and as the list of layer kinds present. Failures are checked for which one wins when
 * several apply, and for leaving the revision untouched.
 */
#include "servicios_capas.h"
#include "soporte.h"

#include <gtest/gtest.h>

using prueba::error_de;

using namespace plumara_app_lib;
namespace capas = plumara_core::capas;
using capas::TipoCapa;
using motor_hilo::Motor;
using motor_hilo::Proteccion;

namespace {

// `paginas` keeps its default, so a test about particular pages has to set it.
capas::MarcaAgua marca(const std::string &texto) {
    capas::MarcaAgua m;
    m.texto = texto;
    m.color = {0.5f, 0.5f, 0.5f};
    m.opacidad = 0.25f;
    m.rotacion = 45;
    return m;
}

capas::EncabezadoPie filas(std::array<std::string, 3> arriba, std::array<std::string, 3> abajo) {
    capas::EncabezadoPie e;
    e.arriba = std::move(arriba);
    e.abajo = std::move(abajo);
    e.tamano = 0;
    e.margenes = {34, 34, 51, 51};
    return e;
}

} // namespace

TEST(ServiciosCapas, CadaCambioEsUnPasoDeDeshacer) {
    Motor m(plumara_core::pdfium());
    auto original = prueba::pdf_de_prueba({.paginas = 3});
    auto id = m.registrar(original, std::nullopt, "a.pdf");

    // Level, unlike the helper's 45 degrees; this text is read back from the page below.
    auto recta = marca("BORRADOR");
    recta.rotacion = 0;
    auto i = servicios_capas::marca_agua(m, id, recta);
    EXPECT_EQ(i.deshacer, "Marca de agua");
    // Registering gives revision 1, so the first layer makes 2.
    EXPECT_EQ(i.revision, 2u);
    auto cfg = filas({"", "", ""}, {"", "<<n>> / <<N>>", ""});
    EXPECT_EQ(servicios_capas::encabezado_pie(m, id, cfg).deshacer, "Encabezado y pie de página");
    auto texto = prueba::texto_de_pagina(*m.doc(id).bytes, 3);
    EXPECT_NE(texto.find("BORRADOR"), std::string::npos) << texto;
    // The template puts blanks around the slash, but the page text is expected without them.
    EXPECT_NE(texto.find("3/3"), std::string::npos) << texto;
    // Bates settings name the step, whether or not a text uses them.
    cfg.bates = capas::Bates{"DOC-", "", 7, 4};
    EXPECT_EQ(servicios_capas::encabezado_pie(m, id, cfg).deshacer, "Numeración Bates");
    EXPECT_EQ(servicios_capas::fondo(m, id, {1, 1, 0}, 0.5f, std::nullopt).deshacer, "Fondo");
    // The background was added last and is listed first, so the order is not that of insertion.
    // Setting the footer twice leaves one Pie, and the empty upper texts give no Encabezado.
    EXPECT_EQ(servicios_capas::capas_presentes(m, id),
              (std::vector<TipoCapa>{TipoCapa::Fondo, TipoCapa::MarcaAgua, TipoCapa::Pie}));

    // Removing a kind the document does not carry is still a step.
    auto q = servicios_capas::quitar_capas(m, id, {TipoCapa::Encabezado});
    EXPECT_EQ(q.deshacer, "Quitar capas");
    // Registration is 1, then watermark 2, footer 3, Bates 4, background 5 and this removal 6.
    EXPECT_EQ(q.revision, 6u);
    servicios_capas::quitar_capas(m, id, {TipoCapa::Fondo, TipoCapa::MarcaAgua, TipoCapa::Pie});
    EXPECT_TRUE(servicios_capas::capas_presentes(m, id).empty());
    EXPECT_EQ(prueba::texto_de_pagina(*m.doc(id).bytes, 3), "P3");

    // Undo gives back the replaced layers whole.
    EXPECT_EQ(m.viajar(id, true), "Quitar capas");
    EXPECT_EQ(servicios_capas::capas_presentes(m, id).size(), 3u);
}

TEST(ServiciosCapas, FallosEnSuOrden) {
    Motor m(plumara_core::pdfium());
    auto id = m.registrar(prueba::pdf_de_prueba({.paginas = 2}), std::nullopt, "a.pdf");
    // The mark is also blank, so this shows the unknown document being reported before the missing
    // text.
    EXPECT_EQ(error_de([&] { servicios_capas::marca_agua(m, 9, marca("")); }),
              "no hay ningún documento abierto con id 9");
    EXPECT_EQ(error_de([&] { servicios_capas::capas_presentes(m, 9); }),
              "no hay ningún documento abierto con id 9");
    EXPECT_EQ(error_de([&] { servicios_capas::marca_agua(m, id, marca("  ")); }),
              "la marca de agua no tiene texto");
    auto fuera = marca("X");
    // Page indexes count from 0, so 2 is the third page of a two-page document; the message counts
    // from 1.
    fuera.paginas = std::vector<uint32_t>{2};
    EXPECT_EQ(error_de([&] { servicios_capas::marca_agua(m, id, fuera); }),
              "la página 3 no existe");
    EXPECT_EQ(m.doc(id).revision, 1u);

    // Restricted to page changes, no permissions password: layers are refused after the work.
    Proteccion p;
    p.apertura = "";
    p.permisos.cambios = plumara_core::seguridad::Cambios::Paginas;
    auto r = m.registrar(prueba::pdf_de_prueba(), std::nullopt, "r.pdf", p);
    EXPECT_EQ(error_de([&] { servicios_capas::fondo(m, r, {1, 0, 0}, 1, std::nullopt); }),
              "PERMISOS");
    // Blank text on a restricted document: the text error wins over PERMISOS.
    EXPECT_EQ(error_de([&] { servicios_capas::marca_agua(m, r, marca(" ")); }),
              "la marca de agua no tiene texto");
    EXPECT_EQ(m.doc(r).revision, 1u);
    EXPECT_TRUE(servicios_capas::capas_presentes(m, r).empty());
}

/*
 * Runs the layer commands (watermark, header and footer, background, removal) first straight
 * against a Motor and then as JSON orders through the dispatcher. Each test builds a small PDF,
 * applies changes in sequence and checks the undo label, the revision and the layers then reported
 * for the document. The calls inside a test depend on one another: a document starts at revision 1
 * and each accepted change adds one, so a call added or removed in the middle shifts later
 * numbers. Refusals are compared by message, and the revision is then read again to show that it
 * did not move.
 */
#include "ordenes/capas.h"
#include "soporte.h"
#include "soporte/ordenes.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace prueba_capas {

using prueba::error_de;

using namespace plumara_app_lib;
namespace capas = plumara_core::capas;
using capas::TipoCapa;
using motor_hilo::Motor;
using motor_hilo::Proteccion;

namespace {

// Valid baseline settings; a test changes the one field it is about. The fields not assigned here,
// such as paginas, keep the struct's defaults.
capas::MarcaAgua marca(const std::string &texto) {
    capas::MarcaAgua m;
    m.texto = texto;
    m.color = {0.5f, 0.5f, 0.5f};
    m.opacidad = 0.25f;
    m.rotacion = 45;
    return m;
}

// Leaves bates unset, and that alone decides the undo label: the same rows give a different one
// once a test assigns it.
capas::EncabezadoPie filas(std::array<std::string, 3> arriba, std::array<std::string, 3> abajo) {
    capas::EncabezadoPie e;
    e.arriba = std::move(arriba);
    e.abajo = std::move(abajo);
    e.tamano = 0;
    e.margenes = {34, 34, 51, 51};
    return e;
}

} // namespace

TEST(CapasOrdenes, CadaCambioEsUnPasoDeDeshacer) {
    Motor m(plumara_core::pdfium());
    auto original = prueba::pdf_de_prueba({.paginas = 3});
    auto id = m.registrar(original, std::nullopt, "a.pdf");

    auto recta = marca("BORRADOR");
    // The word is searched for below as one unbroken run in the extracted text, so the mark is
    // laid flat instead of at the helper's 45 degrees.
    recta.rotacion = 0;
    auto i = capas_ordenes::marca_agua(m, id, recta);
    EXPECT_EQ(i.deshacer, "Marca de agua");
    // Registration counts as revision 1, so the first change yields 2.
    EXPECT_EQ(i.revision, 2u);
    auto cfg = filas({"", "", ""}, {"", "<<n>> / <<N>>", ""});
    EXPECT_EQ(capas_ordenes::encabezado_pie(m, id, cfg).deshacer, "Encabezado y pie de página");
    auto texto = prueba::texto_de_pagina(*m.doc(id).bytes, 3);
    EXPECT_NE(texto.find("BORRADOR"), std::string::npos) << texto;
    // On the last of three pages both markers become 3. The template has spaces around the slash,
    // so this match relies on the extracted text coming back without them.
    EXPECT_NE(texto.find("3/3"), std::string::npos) << texto;
    // Bates settings name the step, whether or not a text uses them.
    cfg.bates = capas::Bates{"DOC-", "", 7, 4};
    EXPECT_EQ(capas_ordenes::encabezado_pie(m, id, cfg).deshacer, "Numeración Bates");
    EXPECT_EQ(capas_ordenes::fondo(m, id, {1, 1, 0}, 0.5f, std::nullopt).deshacer, "Fondo");
    // The footer was applied twice but Pie is listed once, since the second call replaces the
    // first. The order is not that of the calls: the background came last and is listed first.
    EXPECT_EQ(capas_ordenes::capas_presentes(m, id),
              (std::vector<TipoCapa>{TipoCapa::Fondo, TipoCapa::MarcaAgua, TipoCapa::Pie}));

    // Removing a kind the document does not carry is still a step.
    auto q = capas_ordenes::quitar_capas(m, id, {TipoCapa::Encabezado});
    EXPECT_EQ(q.deshacer, "Quitar capas");
    // Counted from registration: 1, watermark 2, footer 3, Bates 4, background 5, this removal 6.
    EXPECT_EQ(q.revision, 6u);
    capas_ordenes::quitar_capas(m, id, {TipoCapa::Fondo, TipoCapa::MarcaAgua, TipoCapa::Pie});
    EXPECT_TRUE(capas_ordenes::capas_presentes(m, id).empty());
    // Only the page's own text is left, so removal takes the layers out without touching the
    // original content.
    EXPECT_EQ(prueba::texto_de_pagina(*m.doc(id).bytes, 3), "P3");

    // Undo gives back the replaced layers whole.
    EXPECT_EQ(m.viajar(id, true), "Quitar capas");
    EXPECT_EQ(capas_ordenes::capas_presentes(m, id).size(), 3u);
}

TEST(CapasOrdenes, FallosEnSuOrden) {
    Motor m(plumara_core::pdfium());
    auto id = m.registrar(prueba::pdf_de_prueba({.paginas = 2}), std::nullopt, "a.pdf");
    // Both the id and the text are bad here, and the id is what gets reported: the document is
    // looked up before the settings are checked.
    EXPECT_EQ(error_de([&] { capas_ordenes::marca_agua(m, 9, marca("")); }),
              "no hay ningún documento abierto con id 9");
    EXPECT_EQ(error_de([&] { capas_ordenes::capas_presentes(m, 9); }),
              "no hay ningún documento abierto con id 9");
    // Text made only of spaces counts as no text.
    EXPECT_EQ(error_de([&] { capas_ordenes::marca_agua(m, id, marca("  ")); }),
              "la marca de agua no tiene texto");
    auto fuera = marca("X");
    // Page lists count from 0 while messages count from 1: index 2 in a two-page document is
    // reported as page 3.
    fuera.paginas = std::vector<uint32_t>{2};
    EXPECT_EQ(error_de([&] { capas_ordenes::marca_agua(m, id, fuera); }), "la página 3 no existe");
    EXPECT_EQ(m.doc(id).revision, 1u);

    // Restricted to page changes, no permissions password: layers are refused after the work.
    Proteccion p;
    p.apertura = "";
    p.permisos.cambios = plumara_core::seguridad::Cambios::Paginas;
    auto r = m.registrar(prueba::pdf_de_prueba(), std::nullopt, "r.pdf", p);
    EXPECT_EQ(error_de([&] {
                  capas_ordenes::fondo(m, r, {1, 0, 0}, 1, std::nullopt);
              }),
              "PERMISOS");
    // On the same restricted document, blank text is reported instead of PERMISOS, so the settings
    // are validated before the permission is checked.
    EXPECT_EQ(error_de([&] { capas_ordenes::marca_agua(m, r, marca(" ")); }),
              "la marca de agua no tiene texto");
    EXPECT_EQ(m.doc(r).revision, 1u);
    EXPECT_TRUE(capas_ordenes::capas_presentes(m, r).empty());
}

namespace {

using prueba::Ordenes;

// The page list is absent, and the order below still accepts it, so that key is optional; leaving
// out texto is an error, as the table of cases shows.
Json marca_json() {
    return Json{{"texto", "BORRADOR"}, {"tamano", 0},    {"color", {0.5, 0.5, 0.5}},
                {"opacidad", 0.25},    {"rotacion", 45}, {"delante", false},
                {"negrita", true}};
}

} // namespace

TEST(CapasOrdenes, OrdenesDesdeLaPagina) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", prueba::pdf_de_prueba({.paginas = 3}));
    Ordenes o;
    // The orders that follow use the literal id 1, so the test stops here if the first document
    // opened gets another number.
    ASSERT_EQ(o("abrir_pdf", {{"ruta", (t / "a.pdf").string()}})["ok"]["id"], 1);

    auto r = o("marca_agua", {{"id", 1}, {"cfg", marca_json()}});
    EXPECT_EQ(r["ok"]["deshacer"], "Marca de agua") << r.dump();
    // Also the base for the failing header cases below, each of which replaces one key in a copy.
    Json filas = {{"arriba", {"", "", "<<bates>>"}},
                  {"abajo", {"", "", ""}},
                  {"tamano", 9},
                  {"color", {0.2, 0.2, 0.2}},
                  {"negrita", false},
                  {"margenes", {34, 34, 51, 51}},
                  {"paginas", nullptr},
                  {"bates", {{"prefijo", "DOC-"}, {"sufijo", ""}, {"inicio", 1}, {"digitos", 4}}}};
    EXPECT_EQ(o("encabezado_pie", {{"id", 1}, {"cfg", filas}})["ok"]["deshacer"],
              "Numeración Bates");
    // The record also reads as an array of its values in field order.
    Json como_array = Json::array({Json::array({"a", "", ""}), Json::array({"", "", ""}), 0,
                                   Json::array({0, 0, 0}), true, Json::array({10, 10, 10, 10}),
                                   nullptr, nullptr});
    EXPECT_EQ(o("encabezado_pie", {{"id", 1}, {"cfg", como_array}})["ok"]["deshacer"],
              "Encabezado y pie de página");
    // Opening is 1, the watermark 2, the Bates header 3, the array form 4 and this background 5.
    // The page list holds index 1, the second page.
    EXPECT_EQ(
        o("fondo",
          {{"id", 1}, {"color", {1, 1, 0}}, {"opacidad", 0.5}, {"paginas", {1}}})["ok"]["revision"],
        5);
    // Pie is missing because all the bottom texts were empty. The background, now on the second
    // page only, comes last instead of first.
    EXPECT_EQ(o("capas_presentes", {{"id", 1}})["ok"], (Json{"MarcaAgua", "Encabezado", "Fondo"}));
    EXPECT_EQ(o("quitar_capas", {{"id", 1}, {"tipos", {"Encabezado", "Fondo"}}})["ok"]["deshacer"],
              "Quitar capas");
    EXPECT_EQ(o("capas_presentes", {{"id", 1}})["ok"], Json{"MarcaAgua"});

    struct Caso {
        const char *orden;
        Json args;
        std::string error;
    };
    // Takes the object by value, so erasing a key leaves the shared base intact for the other
    // cases.
    auto sin = [](Json j, const char *clave) {
        j.erase(clave);
        return j;
    };
    auto con = [](Json j, const char *clave, Json v) {
        j[clave] = std::move(v);
        return j;
    };
    // The cases cover two stages: arguments that cannot be read, whose messages start with
    // "invalid args", and readable ones that the command itself refuses. The value 1e300 is a
    // valid double but becomes infinite as a float, hence the `inf` in the message. For Bates
    // digits, -1 fails while being read, whereas 65 is read and then refused for passing the limit
    // of 64.
    const Caso casos[] = {
        {"marca_agua",
         {{"id", 1}},
         "invalid args `cfg` for command `marca_agua`: command marca_agua missing required key "
         "cfg"},
        {"marca_agua",
         {{"id", 1}, {"cfg", sin(marca_json(), "texto")}},
         "invalid args `cfg` for command `marca_agua`: missing field `texto`"},
        {"marca_agua",
         {{"id", 1}, {"cfg", "BORRADOR"}},
         "invalid args `cfg` for command `marca_agua`: invalid type: string \"BORRADOR\", "
         "expected struct MarcaAgua"},
        {"marca_agua",
         {{"id", 1}, {"cfg", con(marca_json(), "tamano", 1e300)}},
         "invalid args `cfg` for command `marca_agua`: invalid value: floating point `inf`, "
         "expected a finite number"},
        {"marca_agua",
         {{"id", 1}, {"cfg", con(marca_json(), "texto", " ")}},
         "la marca de agua no tiene texto"},
        {"marca_agua",
         {{"id", 7}, {"cfg", marca_json()}},
         "no hay ningún documento abierto con id 7"},
        {"encabezado_pie",
         {{"id", 1}, {"cfg", con(filas, "margenes", {1, 2, 3})}},
         "invalid args `cfg` for command `encabezado_pie`: invalid length 3, expected an array "
         "of length 4"},
        {"encabezado_pie",
         {{"id", 1},
          {"cfg",
           con(filas, "bates", {{"prefijo", ""}, {"sufijo", ""}, {"inicio", 1}, {"digitos", -1}})}},
         "invalid args `cfg` for command `encabezado_pie`: invalid value: integer `-1`, out of "
         "range"},
        {"encabezado_pie",
         {{"id", 1},
          {"cfg",
           con(filas, "bates", {{"prefijo", ""}, {"sufijo", ""}, {"inicio", 1}, {"digitos", 65}})}},
         "la numeración Bates admite como mucho 64 dígitos"},
        {"fondo",
         {{"id", 1}, {"color", {1, 1, 1}}, {"opacidad", 1e300}},
         "invalid args `opacidad` for command `fondo`: invalid value: floating point `inf`, "
         "expected a finite number"},
        {"fondo",
         {{"id", 1}, {"color", {1, 1, 1}}, {"opacidad", 1}, {"paginas", {3}}},
         "la página 4 no existe"},
        {"quitar_capas",
         {{"id", 1}, {"tipos", {"Envoltura"}}},
         "invalid args `tipos` for command `quitar_capas`: unknown variant `Envoltura`, expected "
         "one of `Encabezado`, `Pie`, `MarcaAgua`, `Fondo`"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.args.dump());
        EXPECT_EQ(o(c.orden, c.args)["error"], c.error);
    }
    // None of the refusals made a step.
    EXPECT_EQ(o("info_documento", {{"id", 1}})["ok"]["revision"], 6);
}

} // namespace prueba_capas

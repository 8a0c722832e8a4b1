// The form commands through the headless driver, as the page sends them.

#include "formulario_prueba.h"
#include "motor/formularios.h"
#include "soporte/ordenes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace prueba_formularios {

using plumara_app_lib::Json;
using prueba::Abierto;
using prueba::Bytes;
using prueba::error;
using prueba::ok;
namespace formularios = plumara_core::formularios;
namespace fs = std::filesystem;

namespace {

// Finds a field by its name and returns a copy. If it is not there, the failure is recorded
// without ending the test, and the null returned makes the caller's comparisons with a value fail
// too.
Json campo(const Json &formulario, const std::string &nombre) {
    for (const auto &c : formulario["campos"])
        if (c["nombre"] == nombre)
            return c;
    ADD_FAILURE() << "no está " << nombre;
    return Json();
}

// A complete request for a new field. `caja` holds two opposite corners in view coordinates, with
// y running down, and `pagina` counts from 0. All eight keys are present because the command
// reports a missing one as an error.
Json nuevo(const std::string &nombre, std::vector<float> caja, uint64_t pagina = 0,
           const char *tipo = "Texto") {
    return Json{
        {"nombre", nombre},          {"tipo", tipo}, {"pagina", pagina},    {"caja", caja},
        {"opciones", Json::array()}, {"tamano", 0},  {"multilinea", false}, {"obligatorio", false}};
}

// [[name, value], …]: written out, since a list of pairs would read as an object.
Json pares(std::initializer_list<std::pair<const char *, const char *>> l) {
    Json r = Json::array();
    for (auto [n, v] : l)
        r.push_back(Json::array({n, v}));
    return r;
}

} // namespace

// Reads a form without changing it: boxes as shown on screen next to the /Rect of the file,
// signature fields by their own command, and a document with no form at all.
TEST(FormulariosOrdenes, FormularioYCamposDeFirma) {
    Abierto a(prueba::formulario_de_prueba());
    auto f = ok(a.o("formulario", {{"id", a.id}}));
    EXPECT_EQ(f["tiene_xfa"], false);
    auto nombre = campo(f, "nombre");
    EXPECT_EQ(nombre["tipo"], "Texto");
    // [50 700 250 720] on an unrotated page 792 high.
    EXPECT_EQ(nombre["cajas"][0]["caja"], Json({50, 72, 250, 92}));
    EXPECT_EQ(nombre["widgets"][0]["rect"], Json({50, 700, 250, 720}));
    auto color = campo(f, "color");
    // One field with three widgets, each with its own state name; the size is asserted first
    // because the next line indexes into it.
    ASSERT_EQ(color["cajas"].size(), 3u);
    EXPECT_EQ(color["cajas"][1]["estado_on"], "B");
    // Page 2 is shown turned by 90 degrees: the box is normalised in view coordinates.
    auto girado = campo(f, "girado")["cajas"][0];
    EXPECT_EQ(girado["pagina"], 1);
    auto c = girado["caja"];
    EXPECT_LT(c[0].get<float>(), c[2].get<float>());
    EXPECT_LT(c[1].get<float>(), c[3].get<float>());
    // Measured as shown, after the turn, the box is 200 wide and 20 high. A tolerance is used
    // because the corners have gone through floating-point conversion.
    EXPECT_NEAR(c[2].get<float>() - c[0].get<float>(), 200, 0.1);
    EXPECT_NEAR(c[3].get<float>() - c[1].get<float>(), 20, 0.1);

    auto firmas = ok(a.o("campos_firma", {{"id", a.id}}));
    ASSERT_EQ(firmas.size(), 1u);
    EXPECT_EQ(firmas[0]["nombre"], "firma");
    EXPECT_EQ(firmas[0]["firmado"], false);
    EXPECT_EQ(firmas[0]["cajas"][0]["estado_on"], nullptr);

    Abierto sin(prueba::pdf_de_prueba());
    // No form is not an error: the answer has the same keys with an empty list, so the page needs
    // no special case.
    EXPECT_EQ(ok(sin.o("formulario", {{"id", sin.id}})),
              Json({{"campos", Json::array()}, {"tiene_xfa", false}, {"xfa_dinamico", false}}));
    EXPECT_EQ(ok(sin.o("campos_firma", {{"id", sin.id}})), Json::array());
    EXPECT_EQ(error(a.o("formulario", {{"id", 99}})), "no hay ningún documento abierto con id 99");
}

// Follows values through filling, saving and reopening, then clears and flattens the reopened
// copy.
TEST(FormulariosOrdenes, RellenarGuardarYReabrir) {
    Abierto a(prueba::formulario_de_prueba());
    auto info = ok(
        a.o("rellenar_campos",
            {{"id", a.id},
             {"valores", pares({{"nombre", "Ana Prueba"}, {"acepto", "Yes"}, {"pais", "fr"}})}}));
    EXPECT_EQ(info["revision"], 2);
    EXPECT_EQ(info["modificado"], true);
    EXPECT_EQ(info["deshacer"], "Rellenar formulario");
    // A push button holds no value, so the request is refused and the revision stays at 2. An
    // empty list of values, on the other hand, is accepted and still counts as a change, which
    // gives 3.
    EXPECT_EQ(error(a.o("rellenar_campos", {{"id", a.id}, {"valores", pares({{"enviar", "x"}})}})),
              "el campo «enviar» es un botón: no tiene valor");
    EXPECT_EQ(ok(a.o("info_documento", {{"id", a.id}}))["revision"], 2);
    EXPECT_EQ(ok(a.o("rellenar_campos", {{"id", a.id}, {"valores", Json::array()}}))["revision"],
              3);

    auto guardado = prueba::leer(a.guardado());
    EXPECT_EQ(prueba::qpdf_check(guardado), 0);
    // The value has to be readable in the text of the page as well as in the field data, so the
    // field's appearance must have been redrawn with it.
    EXPECT_NE(prueba::texto_de_pagina(guardado, 1).find("Ana Prueba"), std::string::npos);
    Abierto b(guardado);
    auto f = ok(b.o("formulario", {{"id", b.id}}));
    EXPECT_EQ(campo(f, "nombre")["valor"], "Ana Prueba");
    EXPECT_EQ(campo(f, "acepto")["valor"], "Yes");
    EXPECT_EQ(campo(f, "pais")["valor"], "fr");

    EXPECT_EQ(ok(b.o("borrar_formulario", {{"id", b.id}}))["deshacer"], "Borrar formulario");
    // Clearing empties the values but keeps the fields; flattening then removes the fields
    // themselves, the signature field included.
    EXPECT_EQ(campo(ok(b.o("formulario", {{"id", b.id}})), "nombre")["valor"], "");
    auto plano = ok(b.o("aplanar_formulario", {{"id", b.id}}));
    EXPECT_EQ(plano["deshacer"], "Aplanar formulario");
    EXPECT_EQ(ok(b.o("formulario", {{"id", b.id}}))["campos"], Json::array());
    EXPECT_EQ(ok(b.o("campos_firma", {{"id", b.id}})), Json::array());
}

TEST(FormulariosOrdenes, CrearYEliminarCampo) {
    Abierto a(prueba::pdf_de_prueba({.paginas = 3}));
    // The corners are given from bottom right to top left and must be put in order: y 200 and 150
    // on a page 792 high become 592 and 642.
    auto info =
        ok(a.o("crear_campo", {{"id", a.id}, {"campo", nuevo("uno", {300, 200, 100, 150})}}));
    EXPECT_EQ(info["deshacer"], "Crear campo");
    auto f = ok(a.o("formulario", {{"id", a.id}}));
    EXPECT_EQ(campo(f, "uno")["widgets"][0]["rect"], Json({100, 592, 300, 642}));
    EXPECT_EQ(campo(f, "uno")["cajas"][0]["caja"], Json({100, 150, 300, 200}));

    // The array form, in key order.
    Json arreglo = {"dos", "Casilla", 1, {100, 150, 120, 170}, Json::array(), 0, false, true};
    ok(a.o("crear_campo", {{"id", a.id}, {"campo", arreglo}}));
    auto dos = campo(ok(a.o("formulario", {{"id", a.id}})), "dos");
    EXPECT_EQ(dos["obligatorio"], true);
    EXPECT_EQ(dos["widgets"][0]["pagina"], 1);

    struct Caso {
        Json campo;
        std::string error;
    };
    Json corto = arreglo;
    // Removes the last of the eight values, so the array arrives with length 7.
    corto.erase(7);
    Json sin_obligatorio = nuevo("x", {0, 0, 50, 50});
    sin_obligatorio.erase("obligatorio");
    Json opciones_nulas = nuevo("x", {0, 0, 50, 50});
    opciones_nulas["opciones"] = nullptr;
    // The first three are malformed requests and the others are well formed but not acceptable.
    // Page index 3 is the fourth page of three, and the box from x 10 to 11 is just 1 wide. A dot
    // is refused because PDF uses it to join the names of nested fields.
    const Caso casos[] = {
        {corto, "invalid args `campo` for command `crear_campo`: invalid length 7, expected struct "
                "CampoNuevoVista with 8 elements"},
        {sin_obligatorio,
         "invalid args `campo` for command `crear_campo`: missing field `obligatorio`"},
        {opciones_nulas, "invalid args `campo` for command `crear_campo`: invalid type: null, "
                         "expected a sequence"},
        {nuevo("x", {0, 0, 50, 50}, 3), "la página 4 no existe (el documento tiene 3)"},
        {nuevo("x", {10, 10, 11, 60}), "el campo es demasiado pequeño"},
        {nuevo("uno", {0, 0, 50, 50}), "ya existe un campo llamado «uno»"},
        {nuevo("a.b", {0, 0, 50, 50}),
         "el nombre del campo no puede estar vacío ni contener puntos"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(error(a.o("crear_campo", {{"id", a.id}, {"campo", c.campo}})), c.error);
    }
    // Revision 1 on opening plus the two fields created; the refused requests add nothing.
    EXPECT_EQ(ok(a.o("info_documento", {{"id", a.id}}))["revision"], 3);

    EXPECT_EQ(error(a.o("eliminar_campo", {{"id", a.id}, {"nombre", "tres"}})),
              "no existe el campo «tres»");
    EXPECT_EQ(ok(a.o("eliminar_campo", {{"id", a.id}, {"nombre", "uno"}}))["deshacer"],
              "Eliminar campo");
    EXPECT_EQ(ok(a.o("formulario", {{"id", a.id}}))["campos"].size(), 1u);
    EXPECT_EQ(prueba::qpdf_check(prueba::leer(a.guardado())), 0);
}

// Exports the values, clears the form and imports them back, then tries files that must be refused
// before they change the document.
TEST(FormulariosOrdenes, DatosDeFormularioEnArchivos) {
    Abierto a(prueba::formulario_de_prueba());
    ok(a.o("rellenar_campos",
           {{"id", a.id}, {"valores", pares({{"nombre", "Ana"}, {"color", "B"}})}}));
    const auto antes = ok(a.o("info_documento", {{"id", a.id}}));
    auto xfdf = a.t / "datos.xfdf";
    // The target already exists and is far longer than the export. If it were overwritten without
    // being truncated, the leftover characters would follow the XML and xmllint would reject the
    // file below.
    prueba::escribir(xfdf, Bytes(100000, 'x'));
    EXPECT_EQ(ok(a.o("exportar_datos_formulario", {{"id", a.id}, {"ruta", xfdf.string()}})),
              nullptr);
    // The whole answer is compared, not just the revision, so exporting may not alter the modified
    // flag or the undo step either.
    EXPECT_EQ(ok(a.o("info_documento", {{"id", a.id}})), antes);
    auto texto = prueba::como_texto(prueba::leer(xfdf));
    EXPECT_EQ(texto.rfind("<?xml", 0), 0u);
    EXPECT_NE(texto.find("<field name=\"nombre\"><value>Ana</value></field>"), std::string::npos);
    EXPECT_EQ(prueba::ejecutar({"xmllint", "--noout", xfdf.string()}).estado, 0);
    // The folder "no" does not exist, so writing fails. The check is that this error lacks the "no
    // se pudo" wording that import errors carry.
    EXPECT_EQ(error(a.o("exportar_datos_formulario",
                        {{"id", a.id}, {"ruta", (a.t / "no" / "hay.xfdf").string()}}))
                  .find("no se pudo"),
              std::string::npos);

    // Clear, then bring the values back from the file (without the read-only field).
    ok(a.o("borrar_formulario", {{"id", a.id}}));
    auto sin_fijo = texto;
    // Erases from the start of the element up to and including the line break, which relies on the
    // export writing each field on its own line.
    auto p = sin_fijo.find("<field name=\"fijo\">");
    sin_fijo.erase(p, sin_fijo.find('\n', p) + 1 - p);
    prueba::escribir(
        xfdf, std::span(reinterpret_cast<const uint8_t *>(sin_fijo.data()), sin_fijo.size()));
    auto info = ok(a.o("importar_datos_formulario", {{"id", a.id}, {"ruta", xfdf.string()}}));
    EXPECT_EQ(info["deshacer"], "Importar datos de formulario");
    auto f = ok(a.o("formulario", {{"id", a.id}}));
    EXPECT_EQ(campo(f, "nombre")["valor"], "Ana");
    EXPECT_EQ(campo(f, "color")["valor"], "B");

    auto json = a.t / "datos.json";
    // The content is {"nombre":"J"}, so the same command also takes JSON, with field names as
    // keys.
    prueba::escribir(json,
                     Bytes{'{', '"', 'n', 'o', 'm', 'b', 'r', 'e', '"', ':', '"', 'J', '"', '}'});
    ok(a.o("importar_datos_formulario", {{"id", a.id}, {"ruta", json.string()}}));
    EXPECT_EQ(campo(ok(a.o("formulario", {{"id", a.id}})), "nombre")["valor"], "J");

    // Taken after the last successful import; every file from here on has to be refused with the
    // revision left as it is.
    const auto revision = ok(a.o("info_documento", {{"id", a.id}}))["revision"];
    auto malo = a.t / "malo.xfdf";
    // The byte 0xFF cannot occur in UTF-8, so the text is rejected before its content is parsed.
    prueba::escribir(malo, Bytes{'{', '"', 0xFF, '"', '}'});
    EXPECT_EQ(error(a.o("importar_datos_formulario", {{"id", a.id}, {"ruta", malo.string()}})),
              "no se pudo leer " + malo.string() + ": el archivo no es texto UTF-8 válido");
    auto grande = a.t / "grande.xfdf";
    { std::ofstream(grande).put('<'); }
    // One byte over the limit of 64 MB. The file is created with a single character and then
    // extended, which avoids building that much data in memory.
    fs::resize_file(grande, (uint64_t{64} << 20) + 1);
    EXPECT_EQ(error(a.o("importar_datos_formulario", {{"id", a.id}, {"ruta", grande.string()}})),
              "no se pudo leer " + grande.string() +
                  ": el archivo es demasiado grande (máximo 64 MB)");
    auto roto = a.t / "roto.xfdf";
    // An element that is opened and never closed. Just the start of the message is compared, as
    // the rest comes from the detail of the parse error.
    prueba::escribir(roto, Bytes{'<', 'a', '>'});
    EXPECT_EQ(error(a.o("importar_datos_formulario", {{"id", a.id}, {"ruta", roto.string()}}))
                  .rfind("XFDF mal formado", 0),
              0u);
    // The file is read before the document is looked up.
    EXPECT_EQ(error(a.o("importar_datos_formulario", {{"id", 77}, {"ruta", malo.string()}})),
              "no se pudo leer " + malo.string() + ": el archivo no es texto UTF-8 válido");
    EXPECT_EQ(ok(a.o("info_documento", {{"id", a.id}}))["revision"], revision);
}

// Both documents open with an empty user password, so the driver gets the permissions of a user
// and not those of the owner "dueno".
TEST(FormulariosOrdenes, PermisosDeFormularios) {
    Abierto a(prueba::con_qpdf(prueba::formulario_de_prueba(),
                               {"--encrypt", "", "dueno", "256", "--modify=form", "--"}));
    // --modify=form allows filling in, so setting and clearing values succeed, while commands that
    // change which fields exist are refused with "PERMISOS".
    EXPECT_EQ(ok(a.o("rellenar_campos",
                     {{"id", a.id}, {"valores", pares({{"nombre", "x"}})}}))["revision"],
              2);
    EXPECT_EQ(ok(a.o("borrar_formulario", {{"id", a.id}}))["revision"], 3);
    auto xfdf = a.t / "d.xfdf";
    ok(a.o("exportar_datos_formulario", {{"id", a.id}, {"ruta", xfdf.string()}}));
    for (auto [orden, args] : std::initializer_list<std::pair<const char *, Json>>{
             {"crear_campo", {{"id", a.id}, {"campo", nuevo("n", {0, 0, 50, 50})}}},
             {"eliminar_campo", {{"id", a.id}, {"nombre", "nombre"}}},
             {"aplanar_formulario", {{"id", a.id}}}})
        EXPECT_EQ(error(a.o(orden, args)), "PERMISOS") << orden;
    // Filling and clearing made revisions 2 and 3; neither the export nor the three refusals may
    // add another.
    EXPECT_EQ(ok(a.o("info_documento", {{"id", a.id}}))["revision"], 3);

    Abierto b(prueba::con_qpdf(prueba::formulario_de_prueba(),
                               {"--encrypt", "", "dueno", "256", "--modify=none", "--"}));
    // Even an empty list of values is refused, so the permission is checked whether or not there
    // is something to write.
    EXPECT_EQ(error(b.o("rellenar_campos", {{"id", b.id}, {"valores", Json::array()}})),
              "PERMISOS");
    EXPECT_EQ(error(b.o("borrar_formulario", {{"id", b.id}})), "PERMISOS");
}

} // namespace prueba_formularios

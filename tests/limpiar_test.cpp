// Hidden information through the headless driver: undo steps, permissions, errors.

#include "objetos_prueba.h"
#include "soporte/ordenes.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

namespace prueba_limpiar {

using plumara_app_lib::Json;
using prueba::Abierto;
using prueba::error;
using prueba::ok;

namespace {

const std::string REESCRITO = "Revisiones anteriores (el archivo se reescribe entero)";

// Array form of the options: ten positional values, as many as the named keys that the object form
// below has to carry.
Json ninguna() {
    return Json::array({false, false, false, false, false, false, false, false, false, false});
}

TEST(LimpiarOrdenes, ExaminarQuitarYDeshacer) {
    Abierto a(prueba::con_foto());
    EXPECT_EQ(ok(a.o("examinar_oculto", {{"id", a.id}})), Json({"Metadatos"}));

    // Every option off, in the array form: still an undo step and a rewrite.
    auto r = ok(a.o("quitar_oculto", {{"id", a.id}, {"opciones", ninguna()}}));
    // With nothing chosen, the rewrite is the only entry reported. The change still counts, taking
    // the revision from 1 to 2.
    EXPECT_EQ(r["eliminado"], Json({REESCRITO}));
    EXPECT_EQ(r["documento"]["revision"], 2);
    EXPECT_EQ(r["documento"]["deshacer"], "Quitar información oculta");

    // Object form, with everything on but `miniaturas`. The std::string makes the comparison look
    // at the text rather than at two pointers.
    auto todas = Json::object();
    for (const char *k :
         {"metadatos", "adjuntos", "marcadores", "comentarios", "formularios",
          "javascript_y_acciones", "enlaces", "capas_ocultas", "datos_privados", "miniaturas"})
        todas[k] = k != std::string("miniaturas");
    r = ok(a.o("quitar_oculto", {{"id", a.id}, {"opciones", todas}}));
    // The removal names more than the examination did, which gave only the metadata. Comments,
    // forms, links and hidden layers are on too but add no entry.
    EXPECT_EQ(r["eliminado"],
              Json({"Metadatos", "Archivos adjuntos", "Marcadores", "JavaScript y acciones",
                    "Datos privados de aplicaciones", REESCRITO}));
    EXPECT_EQ(ok(a.o("examinar_oculto", {{"id", a.id}})), Json::array());
    EXPECT_EQ(prueba::pdfinfo(a.guardado()).count("Title"), 0u);

    // One undo takes back only the second removal; the step with every option off stays applied.
    ok(a.o("deshacer", {{"id", a.id}}));
    EXPECT_EQ(ok(a.o("examinar_oculto", {{"id", a.id}})), Json({"Metadatos"}));
    EXPECT_EQ(prueba::pdfinfo(a.guardado("deshecho.pdf")).at("Title"), "Informe");

    // The key was false, yet leaving it out is an error: a missing option isn't read as off.
    todas.erase("miniaturas");
    EXPECT_EQ(error(a.o("quitar_oculto", {{"id", a.id}, {"opciones", todas}})),
              "invalid args `opciones` for command `quitar_oculto`: missing field `miniaturas`");
    EXPECT_EQ(error(a.o("examinar_oculto", {{"id", 77}})),
              "no hay ningún documento abierto con id 77");
}

TEST(LimpiarOrdenes, PermisosQueNoDejanCambiar) {
    // The empty user password lets the file open without asking, so the owner's restrictions
    // apply.
    Abierto a(prueba::con_qpdf(prueba::con_foto(),
                               {"--encrypt", "", "dueno", "256", "--modify=none", "--"}));
    EXPECT_EQ(ok(a.o("examinar_oculto", {{"id", a.id}})), Json({"Metadatos"}));
    // Refused even with every option off, while examining, which changes nothing, is allowed.
    EXPECT_EQ(error(a.o("quitar_oculto", {{"id", a.id}, {"opciones", ninguna()}})), "PERMISOS");
    EXPECT_EQ(error(a.o("comprimir", {{"id", a.id}})), "PERMISOS");
    // Neither refused command left a new revision.
    EXPECT_EQ(ok(a.o("info_documento", {{"id", a.id}}))["revision"], 1);
}

} // namespace

} // namespace prueba_limpiar

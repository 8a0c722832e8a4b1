// The link commands through the headless driver; the saved file is checked with qpdf.

#include "motor/enlaces.h"
#include "soporte/ordenes.h"

#include <gtest/gtest.h>

namespace prueba_edicion_enlaces {

using plumara_app_lib::Json;
using prueba::error;
using prueba::ok;
using prueba::Ordenes;
namespace enlaces = plumara_core::enlaces;

// Creates, changes, deletes and restores a link through the command driver, then judges each
// result by the saved PDF and not by the command's reply alone. The id that abrir_pdf returns ties
// the later commands to the open document. The first test is one chain in which each step works on
// the link left by the step before. The second sends requests that must be refused and then looks
// for traces of them in the document's undo state.
TEST(EdicionEnlacesOrdenes, CrearModificarYBorrarConSuDeshacer) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", prueba::pdf_de_prueba({.paginas = 2}));
    Ordenes o;
    uint32_t id = ok(o("abrir_pdf", {{"ruta", (t / "a.pdf").string()}}))["id"];
    // Each call saves the current state over g.pdf and lists the links of page 0 from those bytes,
    // so a change that never reached the file would show here.
    auto enlaces_guardados = [&] {
        auto r = o("guardar", {{"id", id}, {"ruta", (t / "g.pdf").string()}});
        EXPECT_TRUE(r.contains("ok")) << r.dump();
        auto pdf = prueba::leer(t / "g.pdf");
        EXPECT_EQ(prueba::qpdf_check(pdf), 0);
        return enlaces::listar(pdf, 0);
    };

    // The box is given with its corners swapped: x runs from 300 to 100 and y from 400 to 350. It
    // must be stored with the lower values first, as {100, 350, 300, 400}.
    auto info =
        ok(o("enlace_crear", {{"id", id},
                              {"pagina", 0},
                              {"caja", {300, 400, 100, 350}},
                              {"destino", {{"Pagina", {{"pagina", 1}, {"arriba", 700}}}}}}));
    EXPECT_EQ(info["deshacer"], "Agregar enlace");
    auto l = enlaces_guardados();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].caja, (std::array<float, 4>{100, 350, 300, 400}));
    EXPECT_EQ(l[0].destino, (enlaces::Destino{enlaces::Destino::Pagina{1, 700.0f}}));

    // Null for both the box and the destination is accepted, and the step is still labelled as a
    // modification.
    info =
        ok(o("enlace_modificar",
             {{"id", id}, {"pagina", 0}, {"indice", 0}, {"caja", nullptr}, {"destino", nullptr}}));
    EXPECT_EQ(info["deshacer"], "Modificar enlace");
    info = ok(o("enlace_modificar",
                {{"id", id}, {"pagina", 0}, {"indice", 0}, {"destino", {{"Url", "a.es"}}}}));
    l = enlaces_guardados();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].destino, (enlaces::Destino{enlaces::Destino::Url{"https://a.es"}}));

    info = ok(o("enlace_borrar", {{"id", id}, {"pagina", 0}, {"indice", 0}}));
    EXPECT_EQ(info["deshacer"], "Eliminar enlace");
    EXPECT_TRUE(enlaces_guardados().empty());
    // One undo takes back only the deletion, so the link is there again.
    ok(o("deshacer", {{"id", id}}));
    EXPECT_EQ(enlaces_guardados().size(), 1u);
}

TEST(EdicionEnlacesOrdenes, RechazosSinCambiarElDocumento) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", prueba::pdf_de_prueba());
    Ordenes o;
    uint32_t id = ok(o("abrir_pdf", {{"ruta", (t / "a.pdf").string()}}))["id"];
    EXPECT_EQ(
        error(
            o("enlace_crear",
              {{"id", id}, {"pagina", 0}, {"caja", {0, 0, 10, 10}}, {"destino", {{"Otro", "x"}}}})),
        "ese tipo de destino no se puede asignar desde Plumara");
    EXPECT_EQ(error(o("enlace_crear", {{"id", id},
                                       {"pagina", 0},
                                       {"caja", {0, 0, 10, 10}},
                                       {"destino", {{"Pagina", Json::object()}}}})),
              "invalid args `destino` for command `enlace_crear`: missing field `pagina`");
    EXPECT_EQ(error(o("enlace_crear", {{"id", id}, {"pagina", 0}, {"caja", {0, 0, 10, 10}}})),
              "invalid args `destino` for command `enlace_crear`: command enlace_crear missing "
              "required key destino");
    // The refused creations added nothing, so the page has no links and even index 0 is out of
    // range.
    EXPECT_EQ(error(o("enlace_borrar", {{"id", id}, {"pagina", 0}, {"indice", 0}})),
              "la página tiene 0 enlaces; no existe el 0");
    // A null label means there is nothing to undo: no refusal above left a step behind.
    auto info = ok(o("info_documento", {{"id", id}}));
    EXPECT_TRUE(info["deshacer"].is_null()) << info.dump();
}

} // namespace prueba_edicion_enlaces

// The comment commands through the headless driver; saved files are checked with qpdf.

#include "motor/anotaciones.h"
#include "ordenes/anotaciones.h"
#include "soporte/ordenes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace prueba_anotaciones {

using plumara_app_lib::Json;
using prueba::error;
using prueba::ok;
using prueba::Ordenes;
namespace anotaciones = plumara_core::anotaciones;
namespace anotaciones_ordenes = plumara_app_lib::anotaciones_ordenes;

namespace {

// The smallest accepted `nueva`: tests copy it and change one field at a time. Pages count from 0,
// and a geometry without data is just its name as a string. Colour, opacity, width, style, line
// endings and subject are left out, so the command has to fill them in.
Json nota(uint32_t pagina = 0) {
    return {{"pagina", pagina},          {"tipo", "Nota"},      {"caja", {100, 100, 200, 150}},
            {"geometria", "Rectangulo"}, {"contenido", "hola"}, {"autor", "Ana"}};
}

using prueba::Abierto;

// The comments as the interface would receive them: every check goes through the JSON answer, not
// through the engine's own structures.
Json lista(Abierto &a) {
    return ok(a.o("anotaciones", {{"id", a.id}}));
}

// The current document saved, checked by qpdf.
prueba::Bytes guardado(Abierto &a) {
    auto pdf = prueba::leer(a.guardado());
    EXPECT_EQ(prueba::qpdf_check(pdf), 0);
    return pdf;
}

} // namespace

// One comment lives through every command: added, edited, answered, given a state, recoloured,
// locked, deleted and brought back by undo. The page is turned 90 degrees, so a mix-up between
// view and page coordinates would show in the listed box.
TEST(AnotacionesOrdenes, AgregarListarYEditarConSusPasos) {
    Abierto a(prueba::pdf_de_prueba({.paginas = 2, .giro = 90}));
    EXPECT_EQ(lista(a), Json::array());
    auto n = nota(1);
    n["caja"] = {200, 300, 100, 100}; // corners in any order
    // Out-of-range numbers are clamped, not refused: opacity 1.7 is listed as 1.0 and width -3 as
    // 0.0.
    n["opacidad"] = 1.7;
    n["grosor"] = -3;
    auto info = ok(a.o("agregar_anotacion", {{"id", a.id}, {"nueva", n}}));
    // `deshacer` holds the label of the step that undo would take back. Checking it after each
    // command shows that the command made its own step under the right name.
    EXPECT_EQ(info["deshacer"], "Agregar comentario");
    auto l = lista(a);
    ASSERT_EQ(l.size(), 1u);
    auto c = l[0];
    EXPECT_EQ(c["pagina"], 1);
    EXPECT_EQ(c["opacidad"], 1.0);
    EXPECT_EQ(c["grosor"], 0.0);
    // No colour was sent, so this is the default one. Comparing the dumped text also fixes the
    // rounding: a float 0.82 widened to double would print as 0.8199999..., and fail.
    EXPECT_EQ(c["color"].dump(), "[1.0,0.82,0.25]");
    // The listed box is the view box of the written rectangle (a 20-point note icon hanging
    // from the top-left corner as seen on the turned page).
    ASSERT_TRUE(c.contains("caja"));
    // The number of keys in a listed comment. Adding or dropping a field in the listing has to be
    // matched here.
    EXPECT_EQ(c.size(), 21u);
    auto caja = c["caja"];
    // The box sent was 100 wide and 200 high, yet 20 by 20 comes back: for a note only the corner
    // counts, not the size.
    EXPECT_NEAR(caja[2].get<float>() - caja[0].get<float>(), 20, 0.1);
    EXPECT_NEAR(caja[3].get<float>() - caja[1].get<float>(), 20, 0.1);
    std::string nid = c["id"];

    info = ok(a.o("texto_anotacion", {{"id", a.id}, {"anotacion", nid}, {"contenido", "adiós"}}));
    EXPECT_EQ(info["deshacer"], "Editar comentario");
    info = ok(a.o("responder_anotacion",
                  {{"id", a.id}, {"anotacion", nid}, {"autor", "Eva"}, {"texto", "sí"}}));
    EXPECT_EQ(info["deshacer"], "Responder comentario");
    info = ok(a.o("estado_anotacion",
                  {{"id", a.id}, {"anotacion", nid}, {"autor", "Eva"}, {"estado", "Completed"}}));
    EXPECT_EQ(info["deshacer"], "Estado del comentario");
    // Neither the answer nor the state becomes a comment of its own in the list. The state shows
    // up as `estado` of its parent and is not counted in `respuestas`, which holds the written
    // answer alone.
    l = lista(a);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0]["contenido"], "adiós");
    EXPECT_EQ(l[0]["estado"], "Completed");
    ASSERT_EQ(l[0]["respuestas"].size(), 1u);
    EXPECT_FALSE(l[0]["respuestas"][0].contains("caja"));
    // An answer has an id, but `texto_anotacion` does not take it: it replies just as it does for
    // a comment that is gone.
    std::string respuesta = l[0]["respuestas"][0]["id"];
    EXPECT_EQ(
        error(a.o("texto_anotacion", {{"id", a.id}, {"anotacion", respuesta}, {"contenido", "x"}})),
        "el comentario ya no existe");

    // The same id twice is accepted, and the label is in the plural because the list has two
    // entries. The next call, with one entry, gets the singular.
    info =
        ok(a.o("propiedades_anotaciones",
               {{"id", a.id}, {"anotaciones", {nid, nid}}, {"cambios", {{"color", {0, 0, 1}}}}}));
    EXPECT_EQ(info["deshacer"], "Propiedades de los comentarios");
    info = ok(a.o("propiedades_anotaciones",
                  {{"id", a.id}, {"anotaciones", {nid}}, {"cambios", {{"bloqueada", true}}}}));
    EXPECT_EQ(info["deshacer"], "Propiedades del comentario");
    EXPECT_EQ(lista(a)[0]["bloqueada"], true);
    // A locked comment keeps its text. The lock itself was set through `propiedades_anotaciones`.
    EXPECT_EQ(error(a.o("texto_anotacion", {{"id", a.id}, {"anotacion", nid}, {"contenido", "x"}})),
              "el comentario está bloqueado: desbloquéalo antes de modificarlo");

    // The comment is still locked here and the deletion goes through: the lock stops a change of
    // text, not removal.
    info = ok(a.o("eliminar_anotacion", {{"id", a.id}, {"anotacion", nid}}));
    EXPECT_EQ(info["deshacer"], "Eliminar comentario");
    EXPECT_EQ(lista(a), Json::array());
    // Reading the saved bytes with the engine shows that the answer and the state left the
    // document along with their parent.
    auto pdf = guardado(a);
    EXPECT_TRUE(anotaciones::listar(pdf).empty());
    ok(a.o("deshacer", {{"id", a.id}}));
    EXPECT_EQ(lista(a).size(), 1u);
}

// Sends each geometry the view can produce and checks the form in which it is read back, which is
// not always the form sent.
TEST(AnotacionesOrdenes, CadaGeometriaDeLaVista) {
    Abierto a(prueba::pdf_de_prueba());
    // A geometry with data is an object of one key, the variant's name. Shapes that carry their
    // own points send a zero box. The second stroke of the drawing is empty and must not be
    // refused. The last case is the whole struct as an array: 13 values by position, from page to
    // subject, so a reordered field would break it.
    const Json casos[] = {
        {{"pagina", 0},
         {"tipo", "Resaltado"},
         {"caja", {0, 0, 0, 0}},
         {"geometria", {{"Lineas", {{100, 100, 300, 120}}}}},
         {"color", nullptr},
         {"contenido", ""},
         {"autor", "Ana"}},
        {{"pagina", 0},
         {"tipo", "Dibujo"},
         {"caja", {0, 0, 0, 0}},
         {"geometria", {{"Trazos", {{{100, 100}, {150, 150}}, Json::array()}}}},
         {"contenido", ""},
         {"autor", "Ana"},
         {"estilo", {{"Discontinuo", nullptr}}}},
        {{"pagina", 0},
         {"tipo", "Linea"},
         {"caja", {0, 0, 0, 0}},
         {"geometria", {{"Segmento", {{"inicio", {10, 10}}, {"fin", {200, 200}}}}}},
         {"contenido", ""},
         {"autor", "Ana"},
         {"extremos", {"Circulo", "Barra"}}},
        {{"pagina", 0},
         {"tipo", "Llamada"},
         {"caja", {100, 100, 300, 200}},
         {"geometria",
          {{"Texto", {{"texto", "uno"}, {"tamano", 12}, {"llamada", {{50, 50}, {100, 100}}}}}}},
         {"contenido", ""},
         {"autor", "Ana"}},
        {{"pagina", 0},
         {"tipo", "Sello"},
         {"caja", {100, 300, 300, 350}},
         {"geometria", {{"Sello", {{"texto", "APROBADO"}}}}},
         {"contenido", ""},
         {"autor", "Ana"}},
        Json::array({0,
                     "Rectangulo",
                     {100, 400, 200, 500},
                     {{"Rectangulo", nullptr}},
                     nullptr,
                     "",
                     "Ana",
                     0.5,
                     2,
                     "Nube",
                     {0, 1, 0},
                     {"Barra", "Barra"},
                     "tema"}),
    };
    for (const auto &n : casos)
        ok(a.o("agregar_anotacion", {{"id", a.id}, {"nueva", n}}));
    // The list keeps the order of adding, so `l[i]` is the answer for `casos[i]`.
    auto l = lista(a);
    ASSERT_EQ(l.size(), 6u);
    // Sent as `Lineas`, read back as `Cuadrilateros`: one line of text gives one quadrilateral.
    EXPECT_EQ(l[0]["geometria"]["Cuadrilateros"].size(), 1u);
    // Sent as an object with a null value, read back as a plain name; both spellings mean the same
    // variant.
    EXPECT_EQ(l[1]["estilo"], "Discontinuo");
    EXPECT_EQ(l[2]["extremos"].dump(), R"(["Circulo","Barra"])");
    EXPECT_EQ(l[2]["tipo"], "Flecha"); // a line with endings reads back as an arrow
    EXPECT_EQ(l[3]["geometria"]["Texto"]["llamada"].size(), 2u);
    EXPECT_EQ(l[4]["geometria"]["Sello"]["texto"], "APROBADO");
    EXPECT_EQ(l[5]["estilo"], "Nube");
    EXPECT_EQ(l[5]["extremos"].dump(), R"(["Ninguno","Ninguno"])"); // ignored for rectangles
    EXPECT_EQ(l[5]["asunto"], "tema");
    // View box [100, 400, 200, 500] comes back (1/16 point precision).
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(l[5]["caja"][i].get<float>(), (std::array<float, 4>{100, 400, 200, 500})[i],
                    0.07);
    guardado(a);
}

// Each case is wrong in one or more ways, and the message shows which check comes first: arguments
// before the document, the document before the page or the comment.
TEST(AnotacionesOrdenes, RechazosYSuOrden) {
    Abierto a(prueba::pdf_de_prueba({.paginas = 2}));
    // A valid note with a single field replaced, so the refusal can only come from that field.
    auto con = [&](const char *clave, Json valor) {
        auto n = nota();
        n[clave] = std::move(valor);
        return n;
    };
    struct Caso {
        const char *orden;
        Json args;
        // Left empty when the exact wording does not matter; the loop then asks only for "invalid
        // args" somewhere in the answer.
        std::string error;
    };
    auto sin_contenido = nota();
    sin_contenido.erase("contenido");
    const std::string nueva = "invalid args `nueva` for command `agregar_anotacion`: ";
    // Some pairs fix an order. Id 99 with no comments selected complains about the selection, not
    // the document; the state `accepted` is refused before comment `x` is looked up. Messages
    // count pages from 1, so page 2 of a two-page document is "página 3". Opacity 1e300 is refused
    // as an argument, although 1.7 is merely clamped.
    const Caso casos[] = {
        {"agregar_anotacion",
         {{"id", a.id}, {"nueva", sin_contenido}},
         nueva + "missing field `contenido`"},
        {"agregar_anotacion",
         {{"id", a.id}, {"nueva", con("caja", {1, 2, 3})}},
         nueva + "invalid length 3, expected an array of length 4"},
        {"agregar_anotacion",
         {{"id", a.id}, {"nueva", con("tipo", "nota")}},
         nueva + "unknown variant `nota`, expected one of `Nota`, `Resaltado`, `Subrayado`, "
                 "`Tachado`, `Ondulado`, `Insercion`, `CuadroTexto`, `Llamada`, `Maquina`, "
                 "`Dibujo`, `Linea`, `Flecha`, `Rectangulo`, `Elipse`, `Poligono`, `Nube`, "
                 "`Polilinea`, `Sello`"},
        {"agregar_anotacion",
         {{"id", a.id}, {"nueva", con("geometria", {{"Vertices", Json::array()}})}},
         nueva + "unknown variant `Vertices`, expected one of `Rectangulo`, `Lineas`, `Trazos`, "
                 "`Segmento`, `Texto`, `Sello`"},
        {"agregar_anotacion",
         {{"id", a.id}, {"nueva", con("geometria", {{"Lineas", nullptr}})}},
         ""},
        {"agregar_anotacion", {{"id", a.id}, {"nueva", con("geometria", "Lineas")}}, ""},
        {"agregar_anotacion",
         {{"id", a.id}, {"nueva", con("geometria", {{"Texto", {{"texto", ""}}}})}},
         nueva + "missing field `tamano`"},
        {"agregar_anotacion", {{"id", a.id}, {"nueva", con("opacidad", 1e300)}}, ""},
        {"agregar_anotacion",
         {{"id", a.id},
          {"nueva", Json::array({0, "Nota", {0, 0, 1, 1}, "Rectangulo", nullptr, ""})}},
         ""},
        {"agregar_anotacion",
         {{"id", a.id},
          {"nueva", Json::array({0,
                                 "Nota",
                                 {0, 0, 1, 1},
                                 "Rectangulo",
                                 nullptr,
                                 "",
                                 "",
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr})}},
         nueva + "invalid length 14, expected fewer elements in array"},
        {"agregar_anotacion",
         {{"id", a.id}, {"nueva", 5}},
         nueva + "invalid type: integer `5`, expected struct NuevaAnotacion"},
        {"agregar_anotacion",
         {{"id", a.id}, {"nueva", nota(2)}},
         "la página 3 no existe (el documento tiene 2)"},
        {"agregar_anotacion",
         {{"id", 99}, {"nueva", nota()}},
         "no hay ningún documento abierto con id 99"},
        {"propiedades_anotaciones",
         {{"id", 99}, {"anotaciones", Json::array()}, {"cambios", Json::object()}},
         "no hay comentarios seleccionados"},
        {"propiedades_anotaciones",
         {{"id", a.id}, {"anotaciones", {"x"}}, {"cambios", {{"sin_relleno", nullptr}}}},
         ""},
        {"propiedades_anotaciones",
         {{"id", a.id}, {"anotaciones", {"x"}}, {"cambios", Json::object()}},
         "no existe el comentario x"},
        {"estado_anotacion",
         {{"id", a.id}, {"anotacion", "x"}, {"autor", "A"}, {"estado", "accepted"}},
         "estado de revisión no válido: accepted"},
        {"responder_anotacion",
         {{"id", a.id}, {"anotacion", "x"}, {"autor", "A"}, {"texto", ""}},
         "no existe el comentario x"},
        {"eliminar_anotacion", {{"id", a.id}, {"anotacion", "x"}}, "no existe el comentario x"},
        {"texto_anotacion",
         {{"id", a.id}, {"anotacion", "x"}, {"contenido", ""}},
         "el comentario ya no existe"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.args.dump());
        auto e = error(a.o(c.orden, c.args));
        if (c.error.empty())
            EXPECT_NE(e.find("invalid args"), std::string::npos) << e;
        else
            EXPECT_EQ(e, c.error);
    }
    // After all the refusals there is nothing to undo: a refused command must not leave a step
    // behind.
    EXPECT_TRUE(ok(a.o("info_documento", {{"id", a.id}}))["deshacer"].is_null());
}

// The two qpdf levels on either side of the limit: `form` allows filling in forms but not
// commenting, `annotate` allows both.
TEST(AnotacionesOrdenes, PermisosDeComentar) {
    auto plano = prueba::pdf_de_prueba({.paginas = 2});
    struct Caso {
        const char *modificar;
        bool permitido;
    };
    for (auto c : {Caso{"--modify=form", false}, Caso{"--modify=annotate", true}}) {
        SCOPED_TRACE(c.modificar);
        Abierto a(prueba::con_qpdf(plano, {"--encrypt", "", "dueno", "256", c.modificar, "--"}));
        EXPECT_EQ(lista(a), Json::array()); // listing needs no permission
        auto r = a.o("agregar_anotacion", {{"id", a.id}, {"nueva", nota()}});
        if (!c.permitido) {
            EXPECT_EQ(error(r), "PERMISOS");
            // The page is looked up first, the permission after.
            EXPECT_EQ(error(a.o("agregar_anotacion", {{"id", a.id}, {"nueva", nota(2)}})),
                      "la página 3 no existe (el documento tiene 2)");
            // Comment `x` does not exist, and still the answer is `PERMISOS`: for these commands
            // the permission comes before the search for the comment.
            for (auto [orden, args] : std::initializer_list<std::pair<const char *, Json>>{
                     {"eliminar_anotacion", {{"id", a.id}, {"anotacion", "x"}}},
                     {"texto_anotacion", {{"id", a.id}, {"anotacion", "x"}, {"contenido", ""}}},
                     {"propiedades_anotaciones",
                      {{"id", a.id}, {"anotaciones", {"x"}}, {"cambios", Json::object()}}}})
                EXPECT_EQ(error(a.o(orden, args)), "PERMISOS") << orden;
        } else {
            EXPECT_EQ(ok(r)["deshacer"], "Agregar comentario");
        }
    }
}

// Works out the expected name from the system's user database: the first comma-separated part of
// the GECOS field, or the login name when that part is empty. "Ana,Sala 2" gives "Ana". Without an
// entry for the user, an empty name is expected.
TEST(AnotacionesOrdenes, AutorDelSistema) {
    std::string esperado;
    if (auto *p = getpwuid(getuid())) {
        std::string gecos = p->pw_gecos ? p->pw_gecos : "";
        esperado = gecos.substr(0, gecos.find(','));
        if (esperado.empty())
            esperado = p->pw_name;
    }
    EXPECT_EQ(anotaciones_ordenes::autor_sistema(), esperado);
    // The same value has to arrive through the command, with no document open.
    Ordenes o;
    EXPECT_EQ(ok(o("autor_sistema")), esperado);
}

} // namespace prueba_anotaciones

// The image commands and the page-object listing through the headless driver; saved files are
// checked with qpdf and pdfimages.

#include "contenido_prueba.h"
#include "motor/codec.h"
#include "motor/imagenes.h"
#include "soporte/ordenes.h"

#include <gtest/gtest.h>

namespace prueba_edicion_imagenes {

using plumara_app_lib::Json;
using prueba::Abierto;
using prueba::error;
using prueba::ok;
namespace codec = plumara_core::codec;
namespace imagenes = plumara_core::imagenes;

namespace {

// Adds, edits and lists page images through the command driver, comparing the boxes that
// objetos_edicion reports with ones worked out by hand. Small helpers make the input: a flat grey
// PNG and a page that already draws one picture. Within a test the commands share one open
// document, so an expected box or index often depends on the steps before it. Other tests pin the
// exact error texts, the order in which arguments are checked, and what a restricted document
// still permits.
prueba::Bytes png(uint32_t ancho, uint32_t alto) {
    // One grey channel takes one byte per pixel, so the buffer needs exactly ancho * alto values.
    codec::Imagen im{ancho, alto, codec::Canales::Gris, std::vector<uint8_t>(ancho * alto, 90)};
    return codec::codificar_png(im);
}

// A 612 × 792 page drawing /Im1 over [50, 600, 250, 700].
prueba::Bytes con_imagen() {
    // The matrix stretches the unit square to 200 × 100 and moves it to (50, 600), so the far
    // corner is (50 + 200, 600 + 100) = (250, 700).
    return prueba::pdf_con_contenido({prueba::Hoja{{"q 200 0 0 100 50 600 cm /Im1 Do Q"}}}, 612,
                                     792);
}

// A failed ASSERT leaves only this helper: the loop never indexes a box of the wrong size, but the
// calling test carries on.
void cerca(const Json &caja, std::array<double, 4> esperada) {
    ASSERT_EQ(caja.size(), 4u) << caja.dump();
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(caja[i].get<double>(), esperada[i], 0.01) << caja.dump();
}

} // namespace

TEST(EdicionImagenesOrdenes, ObjetosDeLaPagina) {
    Abierto a(con_imagen());
    ok(a.o("enlace_crear", {{"id", a.id},
                            {"pagina", 0},
                            {"caja", {10, 10, 100, 40}},
                            {"destino", {{"Url", "https://a.es"}}}}));
    auto r = ok(a.o("objetos_edicion", {{"id", a.id}, {"pagina", 0}}));
    ASSERT_EQ(r["afin"].size(), 6u);
    // Origin first: user space (0, 0) is the view's bottom-left corner, y downwards.
    EXPECT_NEAR(r["afin"][0].get<double>(), 0, 1e-3);
    // With the offset at 792 and the y factor at -1, a height y on the page becomes 792 - y in the
    // view: the image's top edge at 700 lands at 92.
    EXPECT_NEAR(r["afin"][1].get<double>(), 792, 1e-3);
    EXPECT_NEAR(r["afin"][5].get<double>(), -1, 1e-3);
    ASSERT_EQ(r["imagenes"].size(), 1u);
    auto im = r["imagenes"][0];
    std::vector<std::string> claves;
    for (auto &[k, v] : im.items())
        claves.push_back(k);
    // Compares the order of the keys as well as their names. The order is not alphabetical, so it
    // holds only while Json keeps keys as they were inserted.
    EXPECT_EQ(claves, (std::vector<std::string>{"indice", "caja", "ancho_px", "alto_px", "en_linea",
                                                "filtro", "mascara"}));
    cerca(im["caja"], {50, 600, 250, 700});
    EXPECT_EQ(im["ancho_px"], 2);
    EXPECT_TRUE(im["filtro"].is_null());
    ASSERT_EQ(r["enlaces"].size(), 1u);
    EXPECT_EQ(r["enlaces"][0]["destino"], (Json{{"Url", "https://a.es"}}));

    // Page indices count from 0 in the arguments but from 1 in the message, so index 1 is reported
    // as page 2.
    EXPECT_EQ(error(a.o("objetos_edicion", {{"id", a.id}, {"pagina", 1}})),
              "la página 2 no existe (el documento tiene 1)");
    // The newest undo step is still the link made at the start, so listing added none.
    EXPECT_EQ(ok(a.o("info_documento", {{"id", a.id}}))["deshacer"], "Agregar enlace");
}

TEST(EdicionImagenesOrdenes, AnadirPorCajaOPorPunto) {
    Abierto a(prueba::pdf_de_prueba());
    prueba::escribir(a.t / "grande.png", png(1000, 500));
    prueba::escribir(a.t / "chica.png", png(100, 50));
    const auto grande = (a.t / "grande.png").string(), chica = (a.t / "chica.png").string();

    struct Caso {
        Json args;
        std::array<double, 4> caja;
    };
    // The point is the picture's top left corner. At 0.75 points per pixel the small one measures
    // 75 × 37.5, reaching from 20 to 95 and from 700 down to 662.5. The large one would be 750 ×
    // 375 and is reduced to 489.6 × 244.8, keeping its 2:1 shape. In the 200 × 200 box the small
    // one grows to 200 × 100, which leaves 50 free above and below.
    const Caso casos[] = {
        {{{"ruta", grande}, {"punto", {20, 700}}}, {20, 700 - 244.8, 20 + 489.6, 700}},
        {{{"ruta", chica}, {"punto", {20, 700}}}, {20, 662.5, 95, 700}},
        // A box wins over a point; the picture is fitted and centred in it.
        {{{"ruta", chica}, {"punto", {20, 700}}, {"caja", {100, 100, 300, 300}}},
         {100, 150, 300, 250}},
    };
    for (size_t i = 0; i < std::size(casos); ++i) {
        SCOPED_TRACE(casos[i].args.dump());
        auto args = casos[i].args;
        args["id"] = a.id;
        args["pagina"] = 0;
        auto info = ok(a.o("imagen_anadir", args));
        EXPECT_EQ(info["deshacer"], "Agregar imagen");
        auto r = ok(a.o("objetos_edicion", {{"id", a.id}, {"pagina", 0}}));
        // Pictures pile up on the same page and the new one is listed last, so case i is found at
        // index i.
        ASSERT_EQ(r["imagenes"].size(), i + 1);
        cerca(r["imagenes"][i]["caja"], casos[i].caja);
    }
    EXPECT_EQ(prueba::qpdf_check(prueba::leer(a.guardado())), 0);

    EXPECT_EQ(error(a.o("imagen_anadir", {{"id", a.id}, {"pagina", 0}, {"ruta", chica}})),
              "falta la posición de la imagen");
    // The file is read before the document is looked up.
    EXPECT_EQ(
        error(a.o("imagen_anadir",
                  {{"id", 99}, {"pagina", 0}, {"ruta", "/no/hay.png"}, {"caja", {0, 0, 1, 1}}})),
        "no se puede leer /no/hay.png: No such file or directory (os error 2)");
    // 1e300 is finite as a double but too large for a 32-bit float, and is refused as not finite.
    EXPECT_EQ(error(a.o("imagen_anadir",
                        {{"id", a.id}, {"pagina", 0}, {"ruta", chica}, {"punto", {0, 1e300}}})),
              "invalid args `punto` for command `imagen_anadir`: invalid value: floating point "
              "`1e+300`, expected a finite number");
}

TEST(EdicionImagenesOrdenes, LecturaDeLaOperacion) {
    Abierto a(con_imagen());
    const std::string pre = "invalid args `op` for command `imagen_editar`: ";
    struct Caso {
        Json op;
        std::string error;
    };
    // Two limits apply to coordinates. 1e39 exceeds the largest 32-bit float, about 3.4e38, and
    // counts as not finite; 1e38 fits a float but falls outside the integer range, so it gets the
    // other message. Values are not converted between types either: "90" is no integer and 1 is no
    // boolean.
    const Caso casos[] = {
        {Json{{"caja", {1, 2, 3, 4}}}, "missing field `tipo`"},
        {Json{{"tipo", "mover"}},
         "unknown variant `mover`, expected one of `colocar`, `girar`, `voltear`, `recortar`, "
         "`reemplazar`, `borrar`"},
        {Json{{"tipo", "colocar"}}, "missing field `caja`"},
        {Json{{"tipo", "recortar"}, {"caja", {1, 2, 3}}},
         "invalid length 3, expected an array of length 4"},
        {Json{{"tipo", "colocar"}, {"caja", {1, 2, 3, 1e39}}},
         "invalid value: floating point `1e+39`, expected a finite number"},
        {Json{{"tipo", "colocar"}, {"caja", {1, 2, 1e38, 4}}},
         "invalid value: floating point `1e+38`, expected a number between -2147483647 and "
         "2147483647"},
        {Json{{"tipo", "girar"}, {"grados", 90.5}},
         "invalid type: floating point `90.5`, expected an integer"},
        {Json{{"tipo", "girar"}, {"grados", "90"}},
         "invalid type: string \"90\", expected an integer"},
        {Json{{"tipo", "voltear"}, {"horizontal", 1}},
         "invalid type: integer `1`, expected a boolean"},
        {Json{{"tipo", "reemplazar"}, {"ruta", 3}}, "invalid type: integer `3`, expected a string"},
        {Json{{"tipo", 3}}, "invalid type: integer `3`, expected a string"},
        {Json::array({"borrar"}),
         "invalid type: sequence, expected internally tagged enum OpImagen"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.op.dump());
        // An unknown document shows the operation is refused before any job.
        EXPECT_EQ(
            error(a.o("imagen_editar", {{"id", 99}, {"pagina", 0}, {"indice", 0}, {"op", c.op}})),
            pre + c.error);
    }
    EXPECT_TRUE(ok(a.o("info_documento", {{"id", a.id}}))["deshacer"].is_null());
}

TEST(EdicionImagenesOrdenes, CadaOperacionConSuDeshacer) {
    Abierto a(con_imagen());
    prueba::escribir(a.t / "b.png", png(100, 100));
    // Returns the raw reply so that callers can expect either success or an error. Index 0 stays
    // right because the page holds a single image.
    auto editar = [&](Json op) {
        return a.o("imagen_editar", {{"id", a.id}, {"pagina", 0}, {"indice", 0}, {"op", op}});
    };
    auto caja = [&] {
        return ok(a.o("objetos_edicion", {{"id", a.id}, {"pagina", 0}}))["imagenes"][0]["caja"];
    };
    EXPECT_EQ(ok(editar({{"tipo", "colocar"}, {"caja", {100, 100, 300, 200}}}))["deshacer"],
              "Mover imagen");
    cerca(caja(), {100, 100, 300, 200});
    // The quarter turn keeps the centre (200, 150) and swaps the sides, so 200 × 100 becomes 100 ×
    // 200 and the box spans 150 to 250 by 50 to 250.
    EXPECT_EQ(ok(editar({{"tipo", "girar"}, {"grados", -90}}))["deshacer"], "Girar imagen");
    cerca(caja(), {150, 50, 250, 250});
    // No turn at all is still one step.
    auto antes = ok(a.o("info_documento", {{"id", a.id}}))["revision"];
    EXPECT_EQ(ok(editar({{"tipo", "girar"}, {"grados", 360}}))["deshacer"], "Girar imagen");
    EXPECT_NE(ok(a.o("info_documento", {{"id", a.id}}))["revision"], antes);
    EXPECT_EQ(error(editar({{"tipo", "girar"}, {"grados", 45}})),
              "solo se puede girar en múltiplos de 90°");
    EXPECT_EQ(ok(editar({{"tipo", "voltear"}, {"horizontal", false}}))["deshacer"],
              "Voltear imagen");
    // Keeps the lower half of the turned picture; the listing must then report the cropped area,
    // not the whole image.
    EXPECT_EQ(ok(editar({{"tipo", "recortar"}, {"caja", {150, 50, 250, 150}}}))["deshacer"],
              "Recortar imagen");
    cerca(caja(), {150, 50, 250, 150});
    EXPECT_EQ(ok(editar({{"tipo", "reemplazar"}, {"ruta", (a.t / "b.png").string()}}))["deshacer"],
              "Reemplazar imagen");
    EXPECT_EQ(error(editar({{"tipo", "reemplazar"}, {"ruta", "/no/hay.png"}})),
              "no se puede leer /no/hay.png: No such file or directory (os error 2)");
    // A field that the chosen operation does not use is not checked, so a box of the wrong type
    // does no harm here.
    EXPECT_EQ(ok(editar({{"tipo", "borrar"}, {"caja", "se ignora"}}))["deshacer"],
              "Eliminar imagen");
    EXPECT_TRUE(ok(a.o("objetos_edicion", {{"id", a.id}, {"pagina", 0}}))["imagenes"].empty());
    EXPECT_EQ(prueba::qpdf_check(prueba::leer(a.guardado())), 0);

    // Undoes the deletion alone, which leaves one image and makes index 5 below out of range.
    ok(a.o("deshacer", {{"id", a.id}}));
    EXPECT_EQ(ok(a.o("objetos_edicion", {{"id", a.id}, {"pagina", 0}}))["imagenes"].size(), 1u);
    EXPECT_EQ(
        error(a.o("imagen_editar",
                  {{"id", a.id}, {"pagina", 0}, {"indice", 5}, {"op", {{"tipo", "borrar"}}}})),
        "la página tiene 1 imágenes; no existe la 5");
}

TEST(EdicionImagenesOrdenes, DocumentoRestringido) {
    // In qpdf's options 256 is the key length, --modify=none forbids changes and the final --
    // closes the encryption group.
    auto pdf =
        prueba::con_qpdf(con_imagen(), {"--encrypt", "", "duena", "256", "--modify=none", "--"});
    Abierto a(pdf);
    prueba::escribir(a.t / "b.png", png(4, 4));
    EXPECT_EQ(
        error(a.o("imagen_editar",
                  {{"id", a.id}, {"pagina", 0}, {"indice", 0}, {"op", {{"tipo", "borrar"}}}})),
        "PERMISOS");
    // The PNG exists and the box is valid, so the permission is the only ground for refusal.
    EXPECT_EQ(error(a.o("imagen_anadir", {{"id", a.id},
                                          {"pagina", 0},
                                          {"ruta", (a.t / "b.png").string()},
                                          {"caja", {0, 0, 9, 9}}})),
              "PERMISOS");
    // Listing changes nothing and is allowed.
    EXPECT_EQ(ok(a.o("objetos_edicion", {{"id", a.id}, {"pagina", 0}}))["imagenes"].size(), 1u);
}

TEST(EdicionImagenesOrdenes, DestinoConArribaInfinito) {
    Abierto a(prueba::pdf_de_prueba({.paginas = 2}));
    // The target page exists in this two-page document, so only the height can cause the error.
    EXPECT_EQ(
        error(a.o("enlace_crear", {{"id", a.id},
                                   {"pagina", 0},
                                   {"caja", {0, 0, 50, 50}},
                                   {"destino", {{"Pagina", {{"pagina", 1}, {"arriba", 1e300}}}}}})),
        "invalid args `destino` for command `enlace_crear`: invalid value: floating point "
        "`1e+300`, expected a finite number");
    EXPECT_TRUE(ok(a.o("info_documento", {{"id", a.id}}))["deshacer"].is_null());
}

} // namespace prueba_edicion_imagenes

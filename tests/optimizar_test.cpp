// Compression through the headless driver: presets, the copies beside the files, errors.

#include "objetos_prueba.h"
#include "soporte/ordenes.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <qpdf/QPDF.hh>

namespace prueba_optimizar {

using plumara_app_lib::Json;
using prueba::Abierto;
using prueba::error;
using prueba::ok;
namespace fs = std::filesystem;

namespace {

// The pixel width of the one image of a saved file, by pdfimages.
int ancho_imagen(const fs::path &pdf) {
    auto s = prueba::ejecutar({"pdfimages", "-list", pdf.string()});
    EXPECT_EQ(s.estado, 0) << s.errores;
    std::istringstream filas(s.salida);
    std::string l;
    // `pdfimages -list` prints a line of column names and a rule before the images, so the third
    // line read is the first image.
    std::getline(filas, l), std::getline(filas, l), std::getline(filas, l);
    auto w = prueba::palabras(l);
    // The columns begin with page, number, type and width, hence index 3. With no image the third
    // read leaves `l` empty and the answer is -1, which matches no expected width.
    return w.size() > 3 ? std::stoi(w[3]) : -1;
}

TEST(OptimizarOrdenes, NivelesYOpciones) {
    struct Caso {
        const char *nombre;
        Json args;
        // For an image one inch wide the width in pixels equals its resolution, so this number is
        // the dpi that the case must end up with.
        int ancho; // pixels of an image drawn one inch wide
    };
    const Json explicitas = {{"dpi", 50},
                             {"calidad_jpeg", 60},
                             {"quitar_miniaturas", true},
                             {"quitar_javascript", false},
                             {"quitar_metadatos", false}};
    // A missing or null level acts as level 1, and so does one out of range such as 7. Explicit
    // options win over the level: level 2 alone would give 100, but `dpi` 50 gives 50.
    const Caso casos[] = {
        {"sin nivel ni opciones", Json::object(), 150},
        {"nivel null", {{"nivel", nullptr}}, 150},
        {"nivel 0", {{"nivel", 0}}, 220},
        {"nivel 2", {{"nivel", 2}}, 100},
        {"nivel 7 es el 1", {{"nivel", 7}}, 150},
        {"las opciones mandan", {{"nivel", 2}, {"opciones", explicitas}}, 50},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        // A new document for each case; compressing the same one again would start from an image
        // already reduced.
        Abierto a(prueba::con_foto());
        auto args = c.args;
        args["id"] = a.id;
        auto r = ok(a.o("comprimir", args));
        EXPECT_EQ(r["informe"]["imagenes_reducidas"], 1);
        EXPECT_LT(r["informe"]["tamano_despues"], r["informe"]["tamano_antes"]);
        EXPECT_EQ(r["documento"]["deshacer"], "Comprimir");
        auto ruta = a.guardado();
        EXPECT_EQ(ancho_imagen(ruta), c.ancho);
        EXPECT_EQ(prueba::qpdf_check(prueba::leer(ruta)), 0);
    }
    // Nothing left to gain: the same bytes, still an undo step.
    Abierto a(prueba::pdf_de_prueba({.xref_en_flujo = true}));
    auto r = ok(a.o("comprimir", {{"id", a.id}, {"nivel", 1}}));
    EXPECT_EQ(r["informe"]["tamano_antes"], r["informe"]["tamano_despues"]);
    // Opening is revision 1, so 2 shows that a step was recorded although the size did not change.
    // The undo below then finds no earlier step.
    EXPECT_EQ(r["documento"]["revision"], 2);
    EXPECT_TRUE(ok(a.o("deshacer", {{"id", a.id}}))["deshacer"].is_null());
}

TEST(OptimizarOrdenes, CopiasJuntoACadaArchivo) {
    prueba::CarpetaTemporal t;
    prueba::Ordenes o;
    const auto foto = prueba::con_foto();
    // Only the last extension is replaced: `informe.final.pdf` keeps its inner dot, and a name
    // without extension gets the suffix and `.pdf` appended.
    prueba::escribir(t / "informe.final.pdf", foto);
    prueba::escribir(t / "sin_extension", foto);
    const Json rutas = {(t / "informe.final.pdf").string(), (t / "sin_extension").string()};
    // The second round finds the copies of the first already there and must write over them under
    // the same names, not choose new ones.
    for (int vez = 0; vez < 2; ++vez) {
        SCOPED_TRACE(vez);
        auto r = ok(o("comprimir_archivos", {{"rutas", rutas}, {"nivel", 1}}));
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0]["origen"], rutas[0]);
        EXPECT_EQ(r[0]["destino"], (t / "informe.final_comprimido.pdf").string());
        EXPECT_EQ(r[1]["destino"], (t / "sin_extension_comprimido.pdf").string());
        EXPECT_EQ(ancho_imagen(t / "sin_extension_comprimido.pdf"), 150);
        // The size reported must be that of the file really written, not an estimate.
        EXPECT_EQ(r[0]["informe"]["tamano_despues"],
                  fs::file_size(t / "informe.final_comprimido.pdf"));
    }
    EXPECT_EQ(ok(o("comprimir_archivos", {{"rutas", Json::array()}, {"nivel", 0}})), Json::array());

    // The first failure ends the work: the copy before it stays, the file after it is not read.
    fs::remove(t / "informe.final_comprimido.pdf");
    prueba::escribir(t / "tercero.pdf", foto);
    const auto falta = (t / "falta.pdf").string();
    EXPECT_EQ(error(o("comprimir_archivos",
                      {{"rutas", {rutas[0], falta, (t / "tercero.pdf").string()}}, {"nivel", 1}})),
              "no se pudo leer " + falta + ": No such file or directory (os error 2)");
    // This copy was deleted just before the call, so finding it here proves that the failed order
    // wrote it and did not take it back.
    EXPECT_TRUE(fs::exists(t / "informe.final_comprimido.pdf"));
    EXPECT_FALSE(fs::exists(t / "tercero_comprimido.pdf"));

    // A user password is set, so the file cannot be read without one. The error starts with the
    // path because the order takes several files and the text must tell which one stopped it.
    prueba::escribir(t / "cerrado.pdf",
                     prueba::con_qpdf(foto, {"--encrypt", "u", "o", "256", "--"}));
    EXPECT_EQ(
        error(o("comprimir_archivos", {{"rutas", {(t / "cerrado.pdf").string()}}, {"nivel", 1}})),
        (t / "cerrado.pdf").string() +
            ": el documento está protegido: ábrelo con su contraseña antes de modificarlo");
    // Here `nivel` is required, while `comprimir` accepts its absence.
    EXPECT_EQ(error(o("comprimir_archivos", {{"rutas", rutas}})),
              "invalid args `nivel` for command `comprimir_archivos`: command comprimir_archivos "
              "missing required key nivel");
}

} // namespace

} // namespace prueba_optimizar

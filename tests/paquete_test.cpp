/*
 * Checks how paquete::variables turns the folder of the executable into environment variables. It
 * receives a bin folder and a predicate that tells whether a name is already defined, and returns
 * pairs of name and path for the resources it finds beside that folder. A single temporary tree
 * grows during the test, so the order of the steps matters: each expectation relies on what was
 * created before it.
 */
#include "paquete.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <set>

namespace prueba_paquete {

using namespace plumara_app_lib;
namespace fs = std::filesystem;

TEST(Paquete, VariablesSoloSinDefinirYConSuArchivo) {
    prueba::CarpetaTemporal t;
    fs::create_directories(t / "bin");
    fs::create_directories(t / "lib/plumara/pdfium");
    fs::create_directories(t / "lib/plumara/tessdata");
    fs::create_directories(t / "lib/plumara/tesseract");
    // One byte is enough, because the result depends on the file being there and not on its
    // contents.
    prueba::escribir(t / "lib/plumara/pdfium/libpdfium.so", prueba::Bytes{1});
    prueba::escribir(t / "lib/plumara/tesseract/tesseract", prueba::Bytes{1});
    // tessdata has no spa.traineddata: PLUMARA_TESSDATA stays unset.
    const std::string recursos = (t.ruta() / "lib/plumara").lexically_normal().string();

    auto ninguna = [](const char *) { return false; };
    // Comparing vectors also fixes the order of the pairs. PDFium gets its folder, Tesseract the
    // path of the program itself.
    EXPECT_EQ(paquete::variables(t / "bin", ninguna),
              (std::vector<std::pair<std::string, std::string>>{
                  {"PLUMARA_PDFIUM", recursos + "/pdfium"},
                  {"PLUMARA_TESSERACT", recursos + "/tesseract/tesseract"}}));

    // A variable already set, even empty, is left alone.
    auto pdfium_definida = [](const char *v) { return std::string(v) == "PLUMARA_PDFIUM"; };
    EXPECT_EQ(paquete::variables(t / "bin", pdfium_definida),
              (std::vector<std::pair<std::string, std::string>>{
                  {"PLUMARA_TESSERACT", recursos + "/tesseract/tesseract"}}));

    EXPECT_TRUE(paquete::variables(t / "otra/carpeta", ninguna).empty());

    // The own fonts folder lies under share/, found by the interface's default face.
    fs::create_directories(t / "share/plumara/fuentes");
    prueba::escribir(t / "share/plumara/fuentes/SourceSans3-Regular.ttf", prueba::Bytes{1});
    // Reports every other name as defined, so the PDFium and Tesseract pairs that would still be
    // found stay out of the comparison.
    auto solo_fuentes = [](const char *v) { return std::string(v) != "PLUMARA_FUENTES"; };
    EXPECT_EQ(paquete::variables(t / "bin", solo_fuentes),
              (std::vector<std::pair<std::string, std::string>>{
                  {"PLUMARA_FUENTES",
                   (t.ruta() / "share/plumara/fuentes").lexically_normal().string()}}));

    // Language models are data: share/plumara/tessdata, once it holds the Spanish model.
    fs::create_directories(t / "share/plumara/tessdata");
    auto solo_modelos = [](const char *v) { return std::string(v) != "PLUMARA_TESSDATA"; };
    EXPECT_TRUE(paquete::variables(t / "bin", solo_modelos).empty());
    prueba::escribir(t / "share/plumara/tessdata/spa.traineddata", prueba::Bytes{1});
    EXPECT_EQ(paquete::variables(t / "bin", solo_modelos),
              (std::vector<std::pair<std::string, std::string>>{
                  {"PLUMARA_TESSDATA",
                   (t.ruta() / "share/plumara/tessdata").lexically_normal().string()}}));
}

} // namespace prueba_paquete

// The comparison of two files through the headless driver: the copies it opens, their names,
// errors.
#include "ordenes/comparar.h"
#include "soporte/ordenes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace prueba_comparar {

using plumara_app_lib::Json;
using prueba::Abierto;
using prueba::error;
using prueba::ok;
namespace fs = std::filesystem;

namespace {

// Two files in one folder, compared through the driver.
struct Par {
    // Declared before the driver and so destroyed after it: the folder is still there while the
    // driver shuts down.
    prueba::CarpetaTemporal t;
    prueba::Ordenes o;
    // Writes the file and returns its path, ready to be passed to an order.
    std::string ruta(const std::string &nombre, const prueba::Bytes &pdf) {
        prueba::escribir(t / nombre, pdf);
        return (t / nombre).string();
    }
    // The flag anotar decides whether the two copies are opened as documents; without it only the
    // result comes back.
    Json comparar(const std::string &a, const std::string &b, bool anotar, bool solo = false) {
        return o("comparar_archivos",
                 {{"antes", a}, {"despues", b}, {"soloTexto", solo}, {"anotar", anotar}});
    }
};

// Goes through the save order, so the text checked is that of the written file. The id is part of
// the file name, which keeps several copies saved in one test apart.
std::string texto_guardado(Par &p, uint32_t id) {
    const auto destino = p.t / ("guardado" + std::to_string(id) + ".pdf");
    ok(p.o("guardar", {{"id", id}, {"ruta", destino.string()}}));
    EXPECT_EQ(prueba::qpdf_check(prueba::leer(destino)), 0);
    auto s = prueba::ejecutar({"pdftotext", destino.string(), "-"});
    return s.salida;
}

} // namespace

TEST(CompararOrdenes, ElMismoArchivoNoTieneCambiosYSinAnotarNoAbreNada) {
    Par p;
    const auto a = p.ruta("a.pdf", prueba::pdf_con_textos({"uno dos", "tres"}));
    auto r = ok(p.comparar(a, a, false));
    // Json keeps keys in insertion order, so comparing dumps also pins the order of the fields.
    // Parsing the expected text first drops its line breaks and spaces.
    EXPECT_EQ(r.dump(), Json::parse(R"({"resultado":{"cambios":[],"paginas_antes":2,
        "paginas_despues":2,"insertados":0,"eliminados":0,"sustituidos":0,"visuales":0},
        "antes":null,"despues":null})")
                            .dump());
    // Ids start at 1, so a missing document 1 shows that nothing was opened.
    EXPECT_EQ(error(p.o("info_documento", {{"id", 1}})),
              "no hay ningún documento abierto con id 1");
}

TEST(CompararOrdenes, AbreLasDosCopiasConSusNombres) {
    Par p;
    const auto a = p.ruta("contrato.v2.pdf", prueba::pdf_con_textos({"el precio es alto"}));
    const auto b = p.ruta("contrato.v3.pdf", prueba::pdf_con_textos({"el precio es bajo hoy"}));
    auto r = ok(p.comparar(a, b, true));
    // Replacing "alto" with "bajo hoy" counts as one substitution although the new side has two
    // words: neighbouring changes are joined.
    EXPECT_EQ(r["resultado"]["sustituidos"], 1);
    std::vector<std::string> claves;
    for (const auto &[k, v] : r["resultado"]["cambios"][0].items())
        claves.push_back(k);
    EXPECT_EQ(claves, (std::vector<std::string>{"tipo", "texto_antes", "texto_despues", "antes",
                                                "despues"}));
    EXPECT_EQ(r["resultado"]["cambios"][0]["tipo"], "Sustituido");
    EXPECT_EQ(r["resultado"]["cambios"][0]["texto_despues"], "bajo hoy");
    // A side of a change is an array, not an object: 0 comes first, then a list that here has one
    // entry.
    EXPECT_EQ(r["resultado"]["cambios"][0]["antes"][0], 0);
    EXPECT_EQ(r["resultado"]["cambios"][0]["antes"][1].size(), 1u);
    EXPECT_EQ(r["antes"]["id"], 1);
    // Only the last extension is removed before the suffix is added, so "contrato.v2" keeps its
    // inner dot.
    EXPECT_EQ(r["antes"]["nombre"], "contrato.v2 (antes, comparado).pdf");
    EXPECT_EQ(r["despues"]["id"], 2);
    EXPECT_EQ(r["despues"]["nombre"], "contrato.v3 (después, comparado).pdf");
    // The copies have no path of their own and count as modified from the start, which is why the
    // helper gives a destination when saving.
    for (const char *lado : {"antes", "despues"}) {
        EXPECT_TRUE(r[lado]["ruta"].is_null());
        EXPECT_EQ(r[lado]["modificado"], true);
    }
    // The copies keep the files' text; the annotations are on top.
    EXPECT_NE(texto_guardado(p, 1).find("el precio es alto"), std::string::npos);
    EXPECT_NE(texto_guardado(p, 2).find("el precio es bajo hoy"), std::string::npos);

    // Without differences both copies still open, with the same text as the files.
    auto s = ok(p.comparar(a, a, true));
    // The first pair still holds 1 and 2, so this one gets 3 and 4, even though both sides come
    // from the same path.
    EXPECT_EQ(s["antes"]["id"], 3);
    EXPECT_EQ(s["despues"]["id"], 4);
    EXPECT_EQ(texto_guardado(p, 3), texto_guardado(p, 4));
}

TEST(CompararOrdenes, Errores) {
    Par p;
    const auto bueno = p.ruta("bueno.pdf", prueba::pdf_con_textos({"hola"}));
    // Needs the password "u" to open, and the comparison order passes none.
    const auto cifrado =
        p.ruta("cifrado.pdf", prueba::con_qpdf(prueba::pdf_con_textos({"hola"}),
                                               {"--encrypt", "u", "o", "256", "--"}));
    const auto falta = (p.t / "falta.pdf").string();
    const auto falta2 = (p.t / "falta2.pdf").string();
    struct Caso {
        std::string antes, despues, error;
    };
    // With both files missing the first one is reported, so the order of the two paths matters.
    // The damaged file is just the four bytes "%PDF".
    const Caso casos[] = {
        {falta, falta2, "no se pudo leer " + falta + ": No such file or directory (os error 2)"},
        {bueno, falta2, "no se pudo leer " + falta2 + ": No such file or directory (os error 2)"},
        {bueno, cifrado, "no se pudo abrir el PDF: hace falta una contraseña o no es correcta"},
        {p.ruta("roto.pdf", {'%', 'P', 'D', 'F'}), bueno,
         "no se pudo abrir el PDF: el archivo no es un PDF o está dañado"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(error(p.comparar(c.antes, c.despues, true)), c.error);
    }
    // In two of the cases the first file is good and only the second fails; even then no document
    // is left open.
    EXPECT_EQ(error(p.o("info_documento", {{"id", 1}})),
              "no hay ningún documento abierto con id 1");
}

TEST(CompararOrdenes, TalloDelNombre) {
    // Only the last dot separates the extension, so "a.b." gives "a.b", and a leading dot belongs
    // to the name. A path that ends in a slash or in ".." has no stem.
    const std::pair<const char *, const char *> casos[] = {
        {"/x/contrato.v2.pdf", "contrato.v2"},
        {"/x/.perfil", ".perfil"},
        {"/x/sin", "sin"},
        {"/x/dir/", ""},
        {"/x/..", ""},
        {"a.b.", "a.b"},
    };
    for (const auto &[ruta, tallo] : casos)
        EXPECT_EQ(plumara_app_lib::comparar_ordenes::tallo(ruta), tallo) << ruta;
}

} // namespace prueba_comparar

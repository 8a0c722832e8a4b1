// The office export command through the headless driver: formats, page choices, the document left
// as it was, and a failed write that keeps the file it would have replaced.
#include "ordenes/convertir.h"
#include "soporte/ordenes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace prueba_convertir {

using plumara_app_lib::Json;
using prueba::Abierto;
using prueba::error;
using prueba::ok;
namespace fs = std::filesystem;

namespace {

// The id is fixed at 1, so each test first asserts that its document got that number. A null page
// list means the whole document.
Json args(const fs::path &ruta, const std::string &formato, Json paginas = nullptr) {
    return {{"id", 1},
            {"formato", formato},
            {"ruta", ruta.string()},
            {"paginas", paginas},
            {"imagenes", true}};
}

// Joins the text runs of the document part, each followed by a space, which is why the expected
// strings end in one.
std::string cuerpo_docx(const fs::path &ruta) {
    auto r = prueba::ejecutar({"unzip", "-p", ruta.string(), "word/document.xml"});
    EXPECT_EQ(r.estado, 0) << r.errores;
    std::regex re("<w:t[^>]*>([^<]*)</w:t>");
    std::string t;
    for (auto it = std::sregex_iterator(r.salida.begin(), r.salida.end(), re);
         it != std::sregex_iterator(); ++it)
        t += (*it)[1].str() + " ";
    return t;
}

} // namespace

TEST(ConvertirOrdenes, FormatosPaginasYDocumentoSinCambios) {
    Abierto a(prueba::pdf_de_prueba({.paginas = 3}));
    auto &o = a.o;
    const auto &t = a.t;
    ASSERT_EQ(a.id, 1u);
    // Makes one known step before exporting, so that any change caused by an export would show in
    // the revision and undo label read at the end.
    ok(o("girar_paginas", {{"id", 1}, {"paginas", {0}}, {"grados", 90}}));

    // Format names are case-sensitive, and a refused one leaves no file behind.
    EXPECT_EQ(error(o("exportar_oficina", args(t / "a.docx", "DOCX"))),
              "formato desconocido: DOCX");
    EXPECT_FALSE(fs::exists(t / "a.docx"));

    // An empty list exports no text, unlike null. Index 5 lies beyond the three pages and is
    // skipped without an error, and {2, 0} keeps the order asked for: third page, then first.
    struct Caso {
        Json paginas;
        std::string palabras;
    } casos[] = {
        {nullptr, "P1 P2 P3 "},
        {Json::array(), ""},
        {{5}, ""},
        {{2, 0}, "P3 P1 "},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.paginas.dump());
        // Every case writes to the same path, so replacing an existing file is exercised too.
        EXPECT_TRUE(ok(o("exportar_oficina", args(t / "b.docx", "docx", c.paginas))).is_null());
        EXPECT_EQ(cuerpo_docx(t / "b.docx"), c.palabras);
    }
    for (const char *f : {"xlsx", "pptx", "rtf", "html"}) {
        SCOPED_TRACE(f);
        auto ruta = t / (std::string("c.") + f);
        EXPECT_TRUE(ok(o("exportar_oficina", args(ruta, f))).is_null());
        // For these formats only a size above 100 bytes is checked, not the content.
        EXPECT_GT(fs::file_size(ruta), 100u);
    }
    auto info = ok(o("info_documento", {{"id", 1}}));
    // Opening is 1 and the turn is 2; none of the exports added a step.
    EXPECT_EQ(info["revision"], 2);
    EXPECT_EQ(info["deshacer"], "Girar páginas");
    EXPECT_EQ(info["modificado"], true);
    EXPECT_TRUE(error(o("exportar_oficina", {{"id", 9},
                                             {"formato", "docx"},
                                             {"ruta", (t / "x").string()},
                                             {"paginas", nullptr},
                                             {"imagenes", false}}))
                    .find("no hay ningún documento abierto con id 9") != std::string::npos);
}

TEST(ConvertirOrdenes, UnaEscrituraFallidaConservaElArchivo) {
    Abierto a(prueba::pdf_de_prueba({.paginas = 1}));
    auto &o = a.o;
    const auto &t = a.t;
    ASSERT_EQ(a.id, 1u);
    // The parent folder does not exist. Only the start of the message is compared, because the
    // reason that follows the colon comes from the system.
    auto sin_carpeta = t / "no" / "existe.docx";
    EXPECT_EQ(error(o("exportar_oficina", args(sin_carpeta, "docx")))
                  .rfind("no se pudo escribir " + sin_carpeta.string() + ": ", 0),
              0u);

    // A folder where the temporary file would go: the write fails and the old file stays.
    prueba::escribir(t / "viejo.docx", prueba::Bytes{'v', 'i', 'e', 'j', 'o'});
    // The name must be the target's plus the exact suffix the export uses for its temporary file;
    // with any other name the write would succeed and the checks below would fail.
    fs::create_directory(t / "viejo.docx.plumara-tmp");
    auto e = error(o("exportar_oficina", args(t / "viejo.docx", "docx")));
    EXPECT_EQ(e.rfind("no se pudo escribir " + (t / "viejo.docx").string() + ": ", 0), 0u) << e;
    EXPECT_EQ(prueba::leer(t / "viejo.docx"), (prueba::Bytes{'v', 'i', 'e', 'j', 'o'}));
}

} // namespace prueba_convertir

/*
 * Checks loading of the PDFium library, opening and saving documents with it, fetching pages and
 * converting its UTF-16 text. Every test but the last takes the binding from pdfium(), which the
 * whole process shares, and a counter tells how often the library was initialised. PLUMARA_PDFIUM
 * therefore has to be set before the first load that succeeds.
 */
#include "motor/pdfium.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace prueba_pdfium {

using namespace plumara_core;
namespace fs = std::filesystem;

// Each test runs in a process of its own, so the process-wide binding starts empty.

TEST(Pdfium, CargarDosVecesIniciaUnaSola) {
    const Pdfium &a = pdfium();
    const Pdfium &b = pdfium();
    EXPECT_EQ(&a, &b);
    EXPECT_EQ(detalle::inicializaciones_pdfium(), 1);
}

TEST(Pdfium, BibliotecaAusenteSeReintentaCuandoAparece) {
    prueba::CarpetaTemporal t;
    setenv("PLUMARA_PDFIUM", t.ruta().c_str(), 1);
    // What follows the last colon is not fixed by the test: it compares this prefix and then
    // requires the message to go on past it, so a failure without a cause would not pass.
    const std::string esperado =
        "no se pudo cargar PDFium desde " + (t.ruta() / "libpdfium.so").string() + ": ";
    try {
        pdfium();
        FAIL() << "cargó una biblioteca que no existe";
    } catch (const Error &e) {
        EXPECT_EQ(e.texto().substr(0, esperado.size()), esperado);
        EXPECT_GT(e.texto().size(), esperado.size());
    }
    EXPECT_EQ(detalle::inicializaciones_pdfium(), 0);

    // A failed load must not be remembered. With the variable unchanged, copying the library into
    // the folder is enough for the next call to succeed, and the counter goes from 0 to 1.
    fs::copy_file(fs::path(PLUMARA_PDFIUM_DIR) / "libpdfium.so", t / "libpdfium.so");
    const Pdfium &api = pdfium();
    EXPECT_EQ(detalle::inicializaciones_pdfium(), 1);
    auto bytes =
        std::make_shared<const std::vector<uint8_t>>(prueba::pdf_de_prueba({.paginas = 3}));
    EXPECT_EQ(DocumentoPdfium::abrir(api, bytes).paginas(), 3);
}

TEST(Pdfium, CarpetaVaciaBuscaConElCargadorYTextoInvalidoCuentaComoSinDefinir) {
    setenv("PLUMARA_PDFIUM", "", 1);
    try {
        pdfium();
        FAIL() << "el cargador no debería encontrar libpdfium.so por su cuenta";
    } catch (const Error &e) {
        EXPECT_EQ(e.texto().rfind("no se pudo cargar PDFium desde libpdfium.so: ", 0), 0u)
            << e.texto();
    }
    // The bytes 0xFF 0xFE are not UTF-8. Unlike the empty value above, which ends in a failed
    // search, this one must fall back to loading as if the variable were not set.
    setenv("PLUMARA_PDFIUM", "/tmp/\xff\xfe", 1);
    EXPECT_NO_THROW(pdfium());
}

TEST(Pdfium, AbreGuardaYDaElCodigoDeContrasena) {
    const Pdfium &api = pdfium();
    auto plano = prueba::pdf_de_prueba({.paginas = 2});
    auto protegido = prueba::con_qpdf(plano, {"--encrypt", "usuario", "dueno", "256", "--"});
    auto bytes = std::make_shared<const std::vector<uint8_t>>(protegido);

    try {
        DocumentoPdfium::abrir(api, bytes);
        FAIL() << "abrió sin contraseña";
    } catch (const ErrorPdfium &e) {
        EXPECT_EQ(e.codigo_pdfium(), pdfium_cte::ERR_PASSWORD);
    }
    auto doc = DocumentoPdfium::abrir(api, bytes, std::string("usuario"));
    EXPECT_EQ(doc.paginas(), 2);

    // Saving calls back into us through FPDF_FILEWRITE while the binding's lock is held.
    auto copia =
        DocumentoPdfium::abrir(api, std::make_shared<const std::vector<uint8_t>>(plano)).guardar();
    EXPECT_EQ(prueba::qpdf_check(copia), 0);
    EXPECT_EQ(
        DocumentoPdfium::abrir(api, std::make_shared<const std::vector<uint8_t>>(copia)).paginas(),
        2);

    auto basura = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{'n', 'o'});
    EXPECT_THROW(DocumentoPdfium::abrir(api, basura), ErrorPdfium);
    // Indices start at 0, so in this two-page document 2 is one past the end and 1 is the last
    // page.
    EXPECT_THROW(cargar_pagina(doc, 2), Error);
    EXPECT_NE(cargar_pagina(doc, 1).get(), nullptr);
}

TEST(Pdfium, CargarPaginaFueraDelDocumentoCuentaDesdeUno) {
    auto bytes =
        std::make_shared<const std::vector<uint8_t>>(prueba::pdf_de_prueba({.paginas = 2}));
    auto doc = DocumentoPdfium::abrir(pdfium(), bytes);
    // Messages count pages from one. The addition must be wider than 32 bits: 4294967295 + 1 gives
    // 4294967296, where a uint32_t would wrap to page 0.
    const std::pair<uint32_t, std::string> casos[] = {
        {2, "la página 3 no existe (el documento tiene 2)"},
        {UINT32_MAX, "la página 4294967296 no existe (el documento tiene 2)"},
    };
    for (const auto &[indice, texto] : casos) {
        SCOPED_TRACE(indice);
        EXPECT_EQ(prueba::error_de([&] { cargar_pagina(doc, indice); }), texto);
    }
}

TEST(Pdfium, TextoUtf16QuitaElTerminador) {
    // "Añ" + U+1F600 + terminator, UTF-16LE.
    std::vector<unsigned char> m = {'A', 0, 0xF1, 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0};
    // The bytes 3D D8 00 DE are the surrogates D83D and DE00, which must join into a single
    // four-byte UTF-8 character.
    EXPECT_EQ(utf16le_con_terminador_a_utf8(m, m.size()), "Añ\xF0\x9F\x98\x80");
    EXPECT_EQ(texto_utf16([&](void *p, unsigned long n) -> unsigned long {
                  if (p && n >= m.size())
                      std::copy(m.begin(), m.end(), static_cast<uint8_t *>(p));
                  return m.size();
              }),
              "Añ\xF0\x9F\x98\x80");
    // Two bytes are just the terminator, so the result is empty although the callback writes
    // nothing.
    EXPECT_EQ(texto_utf16([](void *, unsigned long) -> unsigned long { return 2; }), "");
}

} // namespace prueba_pdfium

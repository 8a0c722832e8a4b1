#include "guardia.h"

#include "plumara_core.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

using namespace plumara_core;

namespace {

std::vector<uint8_t> bytes_de(const std::string &s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Three objects and a cross-reference stream with the given dictionary entries.
std::string con_xref(const std::string &dic) {
    return "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type "
           "/Pages /Kids [] /Count 0 >>\nendobj\n3 0 obj\n<< /Type /XRef " +
           dic + " /Root 1 0 R /Length 0 >>\nstream\n\nendstream\nendobj\nstartxref\n96\n%%EOF\n";
}

} // namespace

TEST(Guardia, ReferenciasCruzadasInverosimiles) {
    struct Caso {
        std::string dic;
        bool inverosimil;
    };
    const Caso casos[] = {
        {"/W [0 0 0] /Index [0 2147483647] /Size 2147483647", true},
        {"/W [1 2 1] /Index [0 2147483647]", true},
        {"/W [1 2 1] /Size 2147483647", true},
        {"/W [1 2 1] /Index [0 3 5 -1]", true},
        {"/W [1 9 1] /Size 4", true},
        {"/W [1 2 1] /Size 4 /DecodeParms << /Columns 2147483647 /Predictor 12 >>", true},
        {"/W [1 2 1] /Size 4 /DecodeParms << /Columns 4 /Predictor 12 >>", false},
        {"/W [1 2 1] /Index [0 4]", false},
        {"/W[1 2 1]/Index[0 2 7 2]/Size 9", false},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.dic);
        EXPECT_EQ(guardia::xref_inverosimil(bytes_de(con_xref(c.dic))).has_value(), c.inverosimil);
    }
    // What qpdf writes passes; a file of the corpus is refused only when qpdf finds it damaged.
    EXPECT_FALSE(guardia::xref_inverosimil(prueba::pdf_de_prueba({.xref_en_flujo = true})));
    for (const auto &ruta : prueba::corpus()) {
        SCOPED_TRACE(ruta.filename().string());
        auto datos = prueba::leer(ruta);
        if (guardia::xref_inverosimil(datos)) {
            EXPECT_NE(prueba::qpdf_check(datos), 0);
        }
    }
}

TEST(Guardia, PdfiumNoRecibeUnaXrefInverosimil) {
    auto b = std::make_shared<const std::vector<uint8_t>>(
        bytes_de(con_xref("/W [0 0 0] /Index [0 2147483647]")));
    try {
        DocumentoPdfium::abrir(pdfium(), b);
        ADD_FAILURE() << "se abrió";
    } catch (const ErrorPdfium &e) {
        EXPECT_EQ(e.codigo_pdfium(), pdfium_cte::ERR_FORMAT);
    }
}

// A table whose trailer has no /Size and whose startxref points at an object header: qpdf
// repairs it on reading and, left alone, writes a trailer without /Size that no reader accepts.
TEST(Guardia, UnArchivoReparadoSeGuardaLegibleYComoTabla) {
    auto original = prueba::como_texto(prueba::pdf_con_textos({"Hola"}));
    size_t p = original.rfind("/Size ");
    original.erase(p, original.find_first_of("/>", p + 6) - p);
    p = original.rfind("startxref\n") + 10;
    original.replace(p, original.find('\n', p) - p, std::to_string(original.find("1 0 obj")));
    auto danado = bytes_de(original);
    ASSERT_EQ(prueba::qpdf_check(danado), 3);

    auto pdf = cargar_para_modificar(danado);
    EXPECT_FALSE(pdf.xref_en_flujo());
    auto nuevo = guardar_objetos(std::move(pdf));
    EXPECT_EQ(prueba::qpdf_check(nuevo), 0);
    EXPECT_EQ(prueba::texto_de_pagina(nuevo, 1), "Hola");
    EXPECT_NE(prueba::como_texto(nuevo).find("/Size"), std::string::npos);
}

TEST(Guardia, LosTextosDeQpdfLlevanUnaCapaEnEspanol) {
    // A catalog that qpdf cannot find only shows when it writes.
    auto pdf = cargar_para_modificar(prueba::pdf_de_prueba());
    pdf.qpdf().getTrailer().replaceKey("/Root", QPDFObjectHandle::newNull());
    auto e = prueba::error_de([&] { guardar_objetos(std::move(pdf)); });
    EXPECT_EQ(e.rfind("el PDF está dañado: ", 0), 0u) << e;
    EXPECT_EQ(prueba::error_de([] { con_error_propio([]() -> int { throw std::bad_alloc(); }); }),
              "excepción ajena: std::bad_alloc");
    EXPECT_EQ(texto_de(std::bad_alloc()), "no hay memoria suficiente para completar la operación");
}

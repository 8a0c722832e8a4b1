// Images on pages: listing with the matrix in force, appending content, placement edits, new
// images, replacement and cropping. Results are checked with qpdf, pdfimages and pdftoppm.

#include "contenido.h"
#include "contenido_prueba.h"
#include "imagenes.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

#include <cmath>

namespace imagenes = plumara_core::imagenes;
using imagenes::Caja;
using imagenes::Matriz;
using prueba::Bytes;
using prueba::Hoja;

namespace {

// The stored data of each stream of the page's /Contents, decoded.
std::vector<std::string> flujos(const Bytes &pdf, uint32_t pagina = 0) {
    auto q = QPDF::create();
    q->setSuppressWarnings(true);
    q->processMemoryFile("x", reinterpret_cast<const char *>(pdf.data()), pdf.size());
    std::vector<std::string> r;
    for (auto &f : plumara_core::contenido::flujos_de(q->getAllPages().at(pagina)))
        r.push_back(plumara_core::contenido::datos_de(f).bytes);
    return r;
}

// Appends `ops` (content syntax) to page 0 through the object model.
Bytes con_contenido(const Bytes &pdf, const std::string &ops) {
    return prueba::con_objetos(pdf, [&](QPDF &q) {
        imagenes::anadir_contenido(q, q.getAllPages().at(0).getObjGen(),
                                   plumara_core::contenido::leer(ops));
    });
}

void cerca(const Caja &a, const Caja &b, float tol = 0.01f) {
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(a[i], b[i], tol) << i;
}

} // namespace

TEST(Imagenes, ListaConLaMatrizDeCadaFlujo) {
    struct Caso {
        const char *que;
        std::vector<std::string> flujos;
        std::vector<Caja> cajas;
    };
    const Caso casos[] = {
        {"cm y Do", {"q 200 0 0 100 50 600 cm /Im1 Do Q"}, {{50, 600, 250, 700}}},
        {"la matriz pasa al flujo siguiente",
         {"q 200 0 0 100 50 600 cm", "/Im1 Do Q /Im1 Do"},
         {{50, 600, 250, 700}, {0, 0, 1, 1}}},
        {"Q de más", {"Q 2 0 0 2 0 0 cm Q /Im1 Do"}, {{0, 0, 2, 2}}},
        {"girada", {"0 1 -1 0 300 100 cm /Im1 Do"}, {{299, 100, 300, 101}}},
        {"formas y nombres desconocidos no cuentan", {"/Fm1 Do /Tx1 Do /Nada Do /Im1 Do"},
         {{0, 0, 1, 1}}},
        {"en línea", {"q 16 0 0 8 10 10 cm BI /W 16 /H 8 /CS /G /BPC 8 /F /AHx ID 00 > EI Q"},
         {{10, 10, 26, 18}}},
        {"sin imágenes", {"0 0 10 10 re f"}, {}},
        {"sin contenido", {}, {}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.que);
        auto pdf = prueba::pdf_con_contenido({Hoja{c.flujos}});
        auto l = imagenes::listar(pdf, 0);
        ASSERT_EQ(l.size(), c.cajas.size());
        for (size_t i = 0; i < l.size(); ++i) {
            EXPECT_EQ(l[i].indice, i);
            cerca(l[i].caja, c.cajas[i]);
        }
    }
}

TEST(Imagenes, DatosDeCadaImagen) {
    auto pdf = prueba::pdf_con_contenido(
        {Hoja{{"/Im1 Do BI /W 16 /H 8 /CS /G /BPC 8 /F /AHx ID 00 > EI", "/Im1 Do"}}});
    auto l = imagenes::listar(pdf, 0);
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0].nombre, "Im1");
    EXPECT_EQ(l[0].ancho_px, 2);
    EXPECT_FALSE(l[0].en_linea);
    EXPECT_EQ(l[1].nombre, std::nullopt);
    EXPECT_EQ(l[1].filtro, "AHx");
    EXPECT_EQ(l[1].ancho_px, 16);
    EXPECT_EQ(l[1].alto_px, 8);
    EXPECT_TRUE(l[1].en_linea);
    EXPECT_FALSE(l[1].mascara);
    EXPECT_EQ(l[2].nombre, "Im1");
    EXPECT_EQ(l[2].indice, 2u);

    // The operation index counts within its own stream, the global one across the page.
    auto doc = plumara_core::DocumentoObjetos::leer(pdf);
    auto [id, op] = imagenes::buscar(doc.qpdf(), 0, 2);
    EXPECT_EQ(op.operacion, 0u);
    EXPECT_EQ(op.global, 2u);

    // A filter array, a real width and a mask entry.
    auto raro = prueba::con_objetos(pdf, [](QPDF &q) {
        QPDFObjectHandle pag = q.getAllPages()[0];
        auto im = pag.getKey("/Resources").getKey("/XObject").getKey("/Im1");
        im.getDict().replaceKey("/Filter", QPDFObjectHandle::parse("[]"));
        im.getDict().replaceKey("/Width", QPDFObjectHandle::parse("2.0"));
        im.getDict().replaceKey("/Mask", QPDFObjectHandle::parse("[0 0]"));
    });
    l = imagenes::listar(raro, 0);
    EXPECT_EQ(l[0].filtro, std::nullopt);
    EXPECT_EQ(l[0].ancho_px, 0);
    EXPECT_TRUE(l[0].mascara);
}

TEST(Imagenes, PaginasEImagenesQueNoExisten) {
    auto pdf = prueba::pdf_con_contenido({Hoja{{"0 0 1 1 re f"}}});
    EXPECT_EQ(prueba::error_de([&] { imagenes::listar(pdf, 1); }),
              "el documento tiene 1 páginas; no existe la 2");
    auto doc = plumara_core::DocumentoObjetos::leer(pdf);
    EXPECT_EQ(prueba::error_de([&] { imagenes::buscar(doc.qpdf(), 0, 0); }),
              "la página tiene 0 imágenes; no existe la 0");
}

TEST(Imagenes, AnadirContenidoEnvuelveUnaVez) {
    struct Caso {
        const char *que;
        std::vector<std::string> flujos;
        size_t primero, segundo; // streams after one and two appends
    };
    const Caso casos[] = {
        {"un flujo", {"2 0 0 2 0 0 cm"}, 3, 4},
        {"dos flujos", {"2 0 0 2 0 0 cm", "0 0 1 1 re f"}, 4, 5},
        {"sin contenido", {}, 2, 4},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.que);
        auto pdf = prueba::pdf_con_contenido({Hoja{c.flujos}});
        auto una = con_contenido(pdf, "q 10 0 0 10 0 0 cm /Im1 Do Q");
        auto f = flujos(una);
        ASSERT_EQ(f.size(), c.primero);
        EXPECT_EQ(f.front(), "q\n");
        EXPECT_EQ(f.back().substr(0, 2), "Q\n");
        // The page's unbalanced matrix does not reach the new drawing.
        auto l = imagenes::listar(una, 0);
        ASSERT_EQ(l.size(), 1u);
        cerca(l[0].caja, {0, 0, 10, 10});

        auto dos = con_contenido(una, "/Im1 Do");
        EXPECT_EQ(flujos(dos).size(), c.segundo);
        l = imagenes::listar(dos, 0);
        ASSERT_EQ(l.size(), 2u);
        cerca(l[1].caja, {0, 0, 1, 1});
        EXPECT_EQ(prueba::qpdf_check(dos), 0);
    }
}

// The content-box command through the headless driver.

#include "soporte/ordenes.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

using plumara_app_lib::Json;
using prueba::Abierto;
using prueba::Bytes;
using prueba::error;
using prueba::ok;

namespace {

// A page whose only content is `contenido`, with an image XObject /Im0 of 1 × 1 pixel.
Bytes con_contenido(const std::string &contenido) {
    // The 3-byte stream is exactly one pixel: 1 × 1, three channels of 8 bits. The page's whole
    // /Resources dictionary is replaced, so /Im0 is the only resource a content string may name.
    return prueba::con_objetos(prueba::pdf_de_prueba({.texto = false}), [&](QPDF &q) {
        auto p = QPDFObjectHandle(q.getAllPages().at(0));
        auto im = QPDFObjectHandle::newStream(&q, std::string(3, '\x40'));
        im.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        im.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        im.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(1));
        im.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(1));
        im.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
        im.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
        auto r = QPDFObjectHandle::newDictionary();
        auto xo = QPDFObjectHandle::newDictionary();
        xo.replaceKey("/Im0", im);
        r.replaceKey("/XObject", xo);
        p.replaceKey("/Resources", r);
        p.replaceKey("/Contents", QPDFObjectHandle::newStream(&q, contenido));
    });
}

} // namespace

TEST(CrearMarcasOrdenes, CajaContenido) {
    struct Caso {
        std::string contenido;
        Json esperado;
    };
    // Boxes are left, top, right, bottom, measured down from the top of the 792-point page. The
    // first image covers y 72 to 122 in PDF space, giving 792 - 122 = 670 and 792 - 72 = 720. The
    // second one, at y 700 to 710, moves the union's top to 82 and its right edge to 510. A page
    // with nothing to enclose answers null.
    const Caso casos[] = {
        {"", nullptr},
        {"q 100 0 0 50 72 72 cm /Im0 Do Q\n", {72, 670, 172, 720}},
        // A filled line has no area (a stroked one gets PDFium's stroke width around it).
        {"0 g 100 100 m 100 300 l f\n", nullptr},
        {"q 100 0 0 50 72 72 cm /Im0 Do Q\nq 10 0 0 10 500 700 cm /Im0 Do Q\n", {72, 82, 510, 720}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.contenido);
        Abierto a(con_contenido(c.contenido));
        EXPECT_EQ(ok(a.o("caja_contenido", {{"id", a.id}, {"pagina", 0}})), c.esperado);
        // The argument counts pages from 0 and the message from 1, so asking for index 1 reports
        // page 2.
        EXPECT_EQ(error(a.o("caja_contenido", {{"id", a.id}, {"pagina", 1}})),
                  "la página 2 no existe (el documento tiene 1)");
    }
    // Nothing may change, yet the box is answered.
    Abierto r(prueba::con_qpdf(con_contenido("q 100 0 0 50 72 72 cm /Im0 Do Q\n"),
                               {"--encrypt", "", "dueno", "256", "--modify=none", "--"}));
    // The opening password is empty, so the file opens without one and only its modify permission
    // is withheld.
    EXPECT_EQ(ok(r.o("caja_contenido", {{"id", r.id}, {"pagina", 0}})), Json({72, 670, 172, 720}));
    // The same document refuses a mark, which proves the restriction was in force when the box was
    // answered.
    EXPECT_EQ(error(r.o("agregar_marca", {{"id", r.id},
                                          {"pagina", 0},
                                          {"x", 1},
                                          {"y", 1},
                                          {"tam", 1},
                                          {"marca", "Cruz"},
                                          {"autor", "A"}})),
              "PERMISOS");
}

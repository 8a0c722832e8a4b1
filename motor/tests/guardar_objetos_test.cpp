/*
 * Saves small documents through plumara_core and reads the bytes back with a fresh QPDF, to
 * confirm that changes survive and qpdf still finds no fault. The input is written by hand in
 * pdf_escrito, so dangling references and escaped names reach the loader exactly as spelt. Each
 * test first checks that its input passes qpdf, then loads it, edits it and saves it.
 * guardar_objetos takes the document by move, so each incremental save needs a document loaded for
 * it.
 */
#include "motor/plumara_core.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

#include <string>
#include <vector>

namespace prueba_guardar_objetos {

using namespace plumara_core;
using prueba::Bytes;

namespace {

// A clean file of `objetos` (object i + 1 each), its cross-reference table right.
Bytes pdf_escrito(const std::vector<std::string> &objetos) {
    std::string s = "%PDF-1.7\n";
    std::vector<size_t> posiciones;
    for (size_t i = 0; i < objetos.size(); ++i) {
        // The offset is taken before the object header is appended, because the table must point
        // at the header. The first object lands at 9, the length of the "%PDF-1.7" line.
        posiciones.push_back(s.size());
        s += std::to_string(i + 1) + " 0 obj\n" + objetos[i] + "\nendobj\n";
    }
    const size_t xref = s.size();
    // The count includes the free entry for object 0, hence the extra one here and in /Size.
    s += "xref\n0 " + std::to_string(objetos.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t p : posiciones) {
        char linea[32];
        // Each entry must be exactly 20 bytes, since readers find entries by multiplying; the
        // space before the newline completes it. Offset 9 gives "0000000009 00000 n ".
        std::snprintf(linea, sizeof linea, "%010zu 00000 n \n", p);
        s += linea;
    }
    s += "trailer\n<< /Size " + std::to_string(objetos.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return Bytes(s.begin(), s.end());
}

} // namespace

TEST(GuardarObjetos, UnaReferenciaAUnNumeroEnormeNoLlenaLaMemoria) {
    // A reference to an object near 2^31 that does not exist: the update looked for new objects
    // at every number up to it.
    auto pdf = pdf_escrito({"<< /Type /Catalog /Pages 2 0 R >>",
                            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Colgada "
                            "2000000000 0 R >>"});
    ASSERT_EQ(prueba::qpdf_check(pdf), 0);
    auto objetos = cargar_para_modificar(pdf);
    auto pagina = objetos.qpdf().getObject(3, 0);
    ASSERT_TRUE(pagina.getKey("/Colgada").isNull());
    // This leaves the update with both a changed object, the page, and a new one that the save has
    // to find.
    pagina.replaceKey("/Nueva",
                      objetos.qpdf().makeIndirectObject(QPDFObjectHandle::newString("nueva")));
    auto guardado = guardar_objetos(std::move(objetos));
    EXPECT_EQ(prueba::qpdf_check(guardado), 0);
    QPDF q;
    // processMemoryFile does not copy the bytes, so the buffer has to outlive its use by the QPDF.
    q.processMemoryFile("guardado", reinterpret_cast<const char *>(guardado.data()),
                        guardado.size());
    EXPECT_EQ(q.getObject(3, 0).getKey("/Nueva").getStringValue(), "nueva");
}

TEST(GuardarObjetos, LosNombresConAlmohadillaSeLeenComoEran) {
    // "/A#2342" is the name A#42: written back with its '#' bare, it would read as AB.
    auto pdf = pdf_escrito({"<< /Type /Catalog /Pages 2 0 R /Marca /A#2342 /Lista [/#23hL /B#2320] "
                            "/K#2341 << /#2331 1 >> >>",
                            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"});
    ASSERT_EQ(prueba::qpdf_check(pdf), 0);
    // Covers names as a value, as array items and as keys at two depths. With a bare '#', /B#20
    // would read back as B and a space, /K#41 as KA and /#31 as 1. A failed ASSERT leaves only
    // this lambda, not the test.
    auto comprobar = [](QPDFObjectHandle raiz) {
        EXPECT_EQ(raiz.getKey("/Marca").getName(), "/A#42");
        auto lista = raiz.getKey("/Lista");
        ASSERT_EQ(lista.getArrayNItems(), 2);
        EXPECT_EQ(lista.getArrayItem(0).getName(), "/#hL");
        EXPECT_EQ(lista.getArrayItem(1).getName(), "/B#20");
        EXPECT_EQ(raiz.getKey("/K#41").getKey("/#31").getIntValue(), 1);
    };
    struct Caso {
        const char *nombre;
        bool entero;
    };
    for (const auto &caso : {Caso{"un incremento", false}, Caso{"el archivo entero", true}}) {
        SCOPED_TRACE(caso.nombre);
        auto objetos = cargar_para_modificar(pdf);
        // Editing the root makes the incremental save write it again, so its names pass through
        // the writer in both cases.
        objetos.qpdf().getRoot().replaceKey("/Nueva", QPDFObjectHandle::newInteger(7));
        Bytes guardado;
        if (caso.entero) {
            // The object model keeps its names once written.
            guardado = guardar_qpdf(objetos.qpdf(), false);
            comprobar(objetos.qpdf().getRoot());
        } else {
            guardado = guardar_objetos(std::move(objetos));
        }
        EXPECT_EQ(prueba::qpdf_check(guardado), 0);
        QPDF q;
        q.processMemoryFile("guardado", reinterpret_cast<const char *>(guardado.data()),
                            guardado.size());
        comprobar(q.getRoot());
        EXPECT_EQ(q.getRoot().getKey("/Nueva").getIntValue(), 7);
    }
}

} // namespace prueba_guardar_objetos

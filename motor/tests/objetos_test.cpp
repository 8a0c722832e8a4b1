#include "contenido.h"
#include "plumara_core.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <qpdf/QPDFPageDocumentHelper.hh>

using namespace plumara_core;

namespace {

const std::string PROTEGIDO =
    "el documento está protegido: ábrelo con su contraseña antes de modificarlo";

int paginas_pdfium(const std::vector<uint8_t> &bytes) {
    return DocumentoPdfium::abrir(pdfium(), std::make_shared<const std::vector<uint8_t>>(bytes))
        .paginas();
}

std::string error_al_cargar(const std::vector<uint8_t> &bytes) {
    try {
        cargar_para_modificar(bytes);
    } catch (const Error &e) {
        return e.texto();
    }
    return "";
}

} // namespace

TEST(Objetos, GuardarDevuelveUnPdfValidoConLasMismasPaginas) {
    for (bool flujo : {false, true}) {
        SCOPED_TRACE(flujo ? "xref en flujo" : "tabla xref");
        auto original = prueba::pdf_de_prueba({.paginas = 3, .xref_en_flujo = flujo});
        auto pdf = cargar_para_modificar(original);
        EXPECT_EQ(pdf.xref_en_flujo(), flujo);
        auto nuevo = guardar_objetos(std::move(pdf));
        EXPECT_EQ(prueba::qpdf_check(nuevo), 0);
        EXPECT_EQ(paginas_pdfium(nuevo), 3);
        auto texto = prueba::como_texto(nuevo);
        EXPECT_EQ(texto.find("/XRef") != std::string::npos, flujo);
        EXPECT_EQ(texto.find("\nxref\n") != std::string::npos, !flujo);
        EXPECT_EQ(texto.rfind("%PDF-1.7", 0), 0u);
    }
}

TEST(Objetos, LosFlujosSeEscribenComoEstabanYSeConservanLosHuerfanos) {
    auto pdf = cargar_para_modificar(prueba::pdf_de_prueba());
    QPDF &q = pdf.qpdf();
    auto plano = q.newStream("contenido sin comprimir");
    auto comprimido = q.newStream();
    // A Flate stream whose raw bytes are deliberately not valid Flate: it must not be touched.
    comprimido.replaceStreamData("datos crudos intactos", QPDFObjectHandle::newName("/FlateDecode"),
                                 QPDFObjectHandle::newNull());
    q.getRoot().replaceKey("/PluPlano", plano);
    q.getRoot().replaceKey("/PluComprimido", comprimido);
    q.makeIndirectObject(QPDFObjectHandle::newString("huerfano-7391"));
    auto nuevo = guardar_objetos(std::move(pdf));

    auto texto = prueba::como_texto(nuevo);
    EXPECT_NE(texto.find("contenido sin comprimir"), std::string::npos);
    EXPECT_NE(texto.find("datos crudos intactos"), std::string::npos);
    EXPECT_NE(texto.find("huerfano-7391"), std::string::npos);
    auto otra = cargar_para_modificar(nuevo);
    auto raiz = otra.qpdf().getRoot();
    EXPECT_EQ(raiz.getKey("/PluComprimido").getDict().getKey("/Filter").getName(), "/FlateDecode");
    EXPECT_FALSE(raiz.getKey("/PluPlano").getDict().hasKey("/Filter"));
}

TEST(Objetos, SizeCubreUnObjetoPorEncimaDelMayorNumero) {
    auto pdf = cargar_para_modificar(prueba::pdf_de_prueba({.paginas = 2}));
    QPDF &q = pdf.qpdf();
    int mayor = 0;
    for (auto &o : q.getAllObjects())
        mayor = std::max(mayor, o.getObjectID());
    QPDFObjGen alto(mayor + 40, 0);
    q.replaceObject(alto, QPDFObjectHandle::newString("objeto alto"));
    q.getRoot().replaceKey("/PluAlto", q.getObjectByObjGen(alto));
    auto nuevo = guardar_objetos(std::move(pdf));

    EXPECT_EQ(prueba::qpdf_check(nuevo), 0);
    auto otra = cargar_para_modificar(nuevo);
    EXPECT_EQ(otra.qpdf().getRoot().getKey("/PluAlto").getStringValue(), "objeto alto");
    int mayor_nuevo = 0;
    for (auto &o : otra.qpdf().getAllObjects())
        mayor_nuevo = std::max(mayor_nuevo, o.getObjectID());
    EXPECT_GE(otra.qpdf().getTrailer().getKey("/Size").getIntValue(), mayor_nuevo + 1);
}

TEST(Objetos, RechazaDocumentosProtegidos) {
    auto plano = prueba::pdf_de_prueba();
    struct Caso {
        const char *nombre;
        std::vector<std::string> args;
    };
    const Caso casos[] = {
        {"AES-256 sin contraseña de apertura", {"--encrypt", "", "dueno", "256", "--"}},
        {"AES-256 con contraseña de apertura", {"--encrypt", "usuario", "dueno", "256", "--"}},
        {"AES-128", {"--encrypt", "", "dueno", "128", "--use-aes=y", "--"}},
        {"RC4 de 40 bits", {"--allow-weak-crypto", "--encrypt", "u", "o", "40", "--"}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto protegido = prueba::con_qpdf(plano, c.args);
        EXPECT_EQ(error_al_cargar(protegido), PROTEGIDO);
    }
}

TEST(Objetos, BytesIlegiblesDanElErrorDeLectura) {
    std::string basura = "esto no es un PDF";
    auto e = error_al_cargar(std::vector<uint8_t>(basura.begin(), basura.end()));
    EXPECT_EQ(e.rfind("no se pudo leer el PDF: ", 0), 0u) << e;
}

// Messages name an object's kind in Spanish, never with qpdf's own type names.
TEST(Objetos, TiposEnEspanolEnLosMensajes) {
    struct Caso {
        const char *objeto, *nombre;
    };
    const Caso casos[] = {{"5", "entero"},        {"1.5", "número real"}, {"(a)", "cadena"},
                          {"/N", "nombre"},       {"[1]", "arreglo"},     {"<< >>", "diccionario"},
                          {"null", "nulo"},       {"true", "booleano"}};
    for (const auto &c : casos) {
        SCOPED_TRACE(c.objeto);
        EXPECT_EQ(nombre_de_tipo(QPDFObjectHandle::parse(c.objeto)), c.nombre);
    }
    auto pdf = prueba::con_objetos(prueba::pdf_de_prueba(), [](QPDF &q) {
        auto pagina = q.getAllPages()[0];
        pagina.replaceKey("/Contents", QPDFObjectHandle::parse("[5]"));
    });
    auto d = cargar_para_modificar(pdf);
    EXPECT_EQ(prueba::error_de([&] { contenido::operaciones(d.qpdf(), 1); }),
              "el contenido de la página no es un flujo (entero)");
}

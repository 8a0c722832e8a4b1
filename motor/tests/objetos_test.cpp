/*
 * Loads PDF bytes with cargar_para_modificar, changes objects through the qpdf document inside,
 * writes them with guardar_objetos and loads the result again to look at it. A save normally
 * appends an update after the bytes that were read, so the old file must be a prefix of the new
 * one; a repaired, linearized or pruned document is written whole instead. Results are checked by
 * qpdf, by PDFium's page count and by the text of the pages. Shorter tests that save nothing cover
 * refused input, the Spanish names of object kinds, the writing of numbers and the lookup of
 * inherited page attributes.
 */
#include "motor/contenido.h"
#include "motor/objetos.h"
#include "motor/plumara_core.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include <qpdf/QPDFPageDocumentHelper.hh>

namespace prueba_objetos {

using namespace plumara_core;

namespace {

// Expected word for word whatever the cipher; limpiar_test.cpp expects the same text from its own
// entry points.
const std::string PROTEGIDO =
    "el documento está protegido: ábrelo con su contraseña antes de modificarlo";

// Opens a copy of the bytes with PDFium, so the page count comes from a reader other than the qpdf
// library used to edit the document.
int paginas_pdfium(const std::vector<uint8_t> &bytes) {
    return DocumentoPdfium::abrir(pdfium(), std::make_shared<const std::vector<uint8_t>>(bytes))
        .paginas();
}

// An empty result means that loading succeeded. Exceptions other than Error are not caught here
// and make the test fail.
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
        // The document is moved into guardar_objetos and must not be used afterwards; to see what
        // was written, the tests load the returned bytes again.
        auto nuevo = guardar_objetos(std::move(pdf));
        EXPECT_EQ(prueba::qpdf_check(nuevo), 0);
        EXPECT_EQ(paginas_pdfium(nuevo), 3);
        auto texto = prueba::como_texto(nuevo);
        EXPECT_EQ(texto.find("/XRef") != std::string::npos, flujo);
        // The line break before xref matters: startxref ends in the same letters and is present in
        // both kinds of file.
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
    // Nothing refers to this string. Saving must keep it all the same, since unreachable objects
    // are dropped on request, through descartar_inalcanzables.
    q.makeIndirectObject(QPDFObjectHandle::newString("huerfano-7391"));
    auto nuevo = guardar_objetos(std::move(pdf));

    auto texto = prueba::como_texto(nuevo);
    // The text is searched in the raw bytes, so finding it also shows that the plain stream was
    // not compressed on the way out.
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
    // Leaves 39 unused numbers in between: if the highest object is 9 the new one is 49, and /Size
    // must then be at least 50, one more than the highest number because numbering starts at 0.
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
    // qpdf can open a file whose user password is empty without being given one, so the first and
    // third cases show that being readable is not enough: encryption itself is the reason to
    // refuse. For 40-bit RC4, qpdf needs --allow-weak-crypto to make the file at all.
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
    // A prefix test: whatever detail follows the colon is left open.
    EXPECT_EQ(e.rfind("no se pudo leer el PDF: ", 0), 0u) << e;
}

// Messages name an object's kind in Spanish, never with qpdf's own type names.
TEST(Objetos, TiposEnEspanolEnLosMensajes) {
    struct Caso {
        const char *objeto, *nombre;
    };
    const Caso casos[] = {{"5", "entero"},  {"1.5", "número real"}, {"(a)", "cadena"},
                          {"/N", "nombre"}, {"[1]", "arreglo"},     {"<< >>", "diccionario"},
                          {"null", "nulo"}, {"true", "booleano"}};
    for (const auto &c : casos) {
        SCOPED_TRACE(c.objeto);
        EXPECT_EQ(nombre_de_tipo(QPDFObjectHandle::parse(c.objeto)), c.nombre);
    }
    // An array is allowed as /Contents, but its element here is not a stream. The message must
    // name the kind of that element, entero, and not arreglo.
    auto pdf = prueba::con_objetos(prueba::pdf_de_prueba(), [](QPDF &q) {
        auto pagina = q.getAllPages()[0];
        pagina.replaceKey("/Contents", QPDFObjectHandle::parse("[5]"));
    });
    auto d = cargar_para_modificar(pdf);
    EXPECT_EQ(prueba::error_de([&] { contenido::operaciones(d.qpdf(), 1); }),
              "el contenido de la página no es un flujo (entero)");
}

// A change is the bytes read with an update appended: every earlier version is a prefix of the
// next, and each one reads cleanly in qpdf, poppler and PDFium, with object streams and without.
TEST(Objetos, UnCambioSeAnadeAlArchivoYCadaVersionSeLee) {
    for (bool flujo : {false, true}) {
        SCOPED_TRACE(flujo ? "xref en flujo" : "tabla xref");
        std::vector<uint8_t> version =
            prueba::pdf_de_prueba({.paginas = 3, .xref_en_flujo = flujo});
        // Each round loads the bytes the last one wrote, so twelve updates pile up in one file.
        // paso % 3 picks the page and paso % 4 the angle: step 5 turns the third page to 90, and
        // step 8 sets it back to 0.
        for (int paso = 1; paso <= 12; ++paso) {
            SCOPED_TRACE(paso);
            auto pdf = cargar_para_modificar(version);
            QPDF &q = pdf.qpdf();
            auto paginas = q.getAllPages();
            paginas[paso % 3].replaceKey("/Rotate", QPDFObjectHandle::newInteger(90 * (paso % 4)));
            // A new object each round, so the update carries an addition as well as changes to
            // existing objects.
            q.getRoot().replaceKey("/PluPaso",
                                   q.makeIndirectObject(QPDFObjectHandle::newInteger(paso)));
            if (paso % 4 == 0)
                paginas[0]
                    .getKey("/Contents")
                    .replaceStreamData("BT /F1 24 Tf 72 700 Td (Paso " + std::to_string(paso) +
                                           ") Tj ET",
                                       QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
            auto nuevo = guardar_objetos(std::move(pdf));
            // This has to end the test when it fails: std::equal below reads as many bytes of the
            // new file as the old one has.
            ASSERT_GT(nuevo.size(), version.size());
            EXPECT_TRUE(std::equal(version.begin(), version.end(), nuevo.begin()));
            version = std::move(nuevo);

            EXPECT_EQ(prueba::qpdf_check(version), 0);
            EXPECT_EQ(paginas_pdfium(version), 3);
            auto otra = cargar_para_modificar(version);
            EXPECT_EQ(otra.xref_en_flujo(), flujo);
            EXPECT_EQ(otra.qpdf().getRoot().getKey("/PluPaso").getIntValue(), paso);
            auto leidas = otra.qpdf().getAllPages();
            EXPECT_EQ(leidas[paso % 3].getKey("/Rotate").getIntValue(), 90 * (paso % 4));
            // Page 1 shows the last step divisible by four: at step 7, 7 / 4 * 4 is 4 in integers,
            // so "Paso 4" is expected. Before step 4 it still has its first text.
            EXPECT_EQ(prueba::texto_de_pagina(version, 1),
                      paso < 4 ? "P1" : "Paso " + std::to_string(paso / 4 * 4));
            EXPECT_EQ(prueba::texto_de_pagina(version, 3), "P3");
        }
        // Written whole again, the last version reads the same.
        auto entero = compactar(version);
        // Smaller because the superseded versions of the changed objects are left out.
        EXPECT_LT(entero.size(), version.size());
        EXPECT_EQ(prueba::qpdf_check(entero), 0);
        EXPECT_EQ(prueba::texto_de_pagina(entero, 1), "Paso 12");
        EXPECT_EQ(cargar_para_modificar(entero).qpdf().getRoot().getKey("/PluPaso").getIntValue(),
                  12);
    }
}

TEST(Objetos, UnObjetoQueSigueAUnComentarioTambienCambia) {
    // The cross-reference table places the page at a comment line before it, which qpdf reads
    // without a warning: the page's change goes into the update with the catalog's.
    const char *objetos[] = {"<< /Type /Catalog /Pages 2 0 R >>",
                             "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"};
    // Entries of a cross-reference table are 20 bytes long, line end included: ten digits, a
    // space, five digits, a space, the letter, a space and a line feed. The first one is the free
    // entry for object 0.
    std::string t = "%PDF-1.4\n", tabla = "xref\n0 4\n0000000000 65535 f \n";
    for (int i = 0; i < 3; ++i) {
        char linea[32];
        // The offset is taken before the comment line is added, so the third entry points at the
        // percent sign and not at "3 0 obj".
        std::snprintf(linea, sizeof linea, "%010zu 00000 n \n", t.size());
        tabla += linea;
        if (i == 2)
            t += "% la pagina\n";
        t += formatear("{} 0 obj\n{}\nendobj\n", i + 1, objetos[i]);
    }
    // t.size() is read before anything is appended, so startxref gets the offset where the table
    // begins.
    t += tabla + formatear("trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", t.size());
    std::vector<uint8_t> base(t.begin(), t.end());
    ASSERT_EQ(prueba::qpdf_check(base), 0);

    auto pdf = cargar_para_modificar(base);
    con_error_propio([&] {
        QPDF &q = pdf.qpdf();
        // Catalog and page both change, because a save that skipped the page would still give a
        // valid file, with /PluMarca and without /Rotate. The checks at the end therefore read
        // both values.
        q.getRoot().replaceKey("/PluMarca", QPDFObjectHandle::newInteger(1));
        QPDFObjectHandle(q.getAllPages().at(0))
            .replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
    });
    auto nuevo = guardar_objetos(std::move(pdf));
    ASSERT_GT(nuevo.size(), base.size());
    EXPECT_TRUE(std::equal(base.begin(), base.end(), nuevo.begin()));
    EXPECT_EQ(prueba::qpdf_check(nuevo), 0);
    auto leido = cargar_para_modificar(nuevo);
    con_error_propio([&] {
        EXPECT_EQ(leido.qpdf().getRoot().getKey("/PluMarca").getIntValue(), 1);
        EXPECT_EQ(
            QPDFObjectHandle(leido.qpdf().getAllPages().at(0)).getKey("/Rotate").getIntValue(), 90);
    });
}

// Where an update would carry damage along, keep a linearization that no longer holds or leave
// dropped objects in the file, the whole file is written again, and it checks clean.
TEST(Objetos, SinActualizacionDondeNoEsSegura) {
    auto base = prueba::pdf_de_prueba({.paginas = 2});
    auto texto = prueba::como_texto(base);
    // Every offset of the cross-reference table one byte off: qpdf reads the file by repairing it.
    auto desplazado = base;
    // One space before object 1 moves all that follows by one byte, while the table keeps its old
    // offsets.
    desplazado.insert(desplazado.begin() + static_cast<ptrdiff_t>(texto.find("1 0 obj")), ' ');
    struct Caso {
        const char *nombre;
        std::vector<uint8_t> pdf;
        bool descartar;
    };
    const Caso casos[] = {
        {"tabla con desplazamientos erróneos", desplazado, false},
        {"linealizado", prueba::con_qpdf(base, {"--linearize"}), false},
        {"objetos inalcanzables que se descartan", base, true},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto pdf = cargar_para_modificar(c.pdf);
        QPDF &q = pdf.qpdf();
        QPDFObjectHandle(q.getAllPages()[1])
            .replaceKey("/Rotate", QPDFObjectHandle::newInteger(180));
        // Made in every case: linked from the catalog in the first two, left without any reference
        // in the third, where the rewrite must leave it out.
        auto huerfano = q.makeIndirectObject(QPDFObjectHandle::newString("huerfano-5521"));
        if (c.descartar)
            pdf.descartar_inalcanzables();
        else
            q.getRoot().replaceKey("/PluHuerfano", huerfano);
        auto nuevo = guardar_objetos(std::move(pdf));
        EXPECT_EQ(prueba::qpdf_check(nuevo), 0);
        EXPECT_EQ(prueba::como_texto(nuevo).find("huerfano-5521") != std::string::npos,
                  !c.descartar);
        auto otra = cargar_para_modificar(nuevo);
        EXPECT_EQ(QPDFObjectHandle(otra.qpdf().getAllPages()[1]).getKey("/Rotate").getIntValue(),
                  180);
    }
}

// Objects made by a change take numbers that no object of the file holds, whatever the file's
// numbering: objects added by an earlier update, objects inside object streams, free numbers in
// the middle, a trailer /Size below the highest object. Every object of the file keeps its value.
TEST(Objetos, LosObjetosNuevosNoPisanLosDelArchivo) {
    auto base = prueba::pdf_de_prueba({.paginas = 3});
    // Adds an update that holds an object of its own, which later additions must not overwrite;
    // /PluPrevio is read back at the end to check that.
    auto con_actualizacion = [](std::vector<uint8_t> bytes) {
        auto pdf = cargar_para_modificar(bytes);
        QPDF &q = pdf.qpdf();
        auto previo = objeto_nuevo(q, QPDFObjectHandle::newString("previo"));
        q.getRoot().replaceKey("/PluPrevio", QPDFObjectHandle::newArray({previo}));
        return guardar_objetos(std::move(pdf));
    };
    // The last page made unreachable and its number freed by an update of its own.
    auto con_hueco = [&] {
        auto pdf = cargar_para_modificar(base);
        QPDF &q = pdf.qpdf();
        QPDFPageDocumentHelper(q).removePage(q.getAllPages()[2]);
        auto sin = guardar_objetos(std::move(pdf));
        auto pagina = cargar_para_modificar(base).qpdf().getAllPages()[2].getObjGen();
        auto t = prueba::como_texto(sin);
        auto xref = t.rfind("xref");
        t.insert(xref + 5, std::to_string(pagina.getObj()) + " 1\n0000000000 00001 f\r\n");
        return std::vector<uint8_t>(t.begin(), t.end());
    };
    auto size_corto = [&] {
        auto t = prueba::como_texto(base);
        auto p = t.rfind("/Size ");
        auto cifras = t.find_first_not_of("0123456789", p + 6) - (p + 6);
        // The digits are replaced by a 2 padded with spaces to the same width, say "12" by "2 ",
        // so no byte moves and the offsets stay right. A /Size of 2 covers object 1 at most, well
        // below what the file holds.
        t.replace(p + 6, cifras, "2" + std::string(cifras - 1, ' '));
        return std::vector<uint8_t>(t.begin(), t.end());
    };
    struct Caso {
        const char *nombre;
        std::vector<uint8_t> pdf;
        int paginas;
    };
    const Caso casos[] = {
        {"tabla", base, 3},
        {"flujos de objetos", prueba::pdf_de_prueba({.paginas = 3, .xref_en_flujo = true}), 3},
        {"tras una actualización", con_actualizacion(base), 3},
        {"flujos de objetos tras una actualización",
         con_actualizacion(prueba::con_qpdf(base, {"--object-streams=generate"})), 3},
        {"número libre en medio", con_hueco(), 2},
        {"/Size por debajo del mayor objeto", size_corto(), 3},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto pdf = cargar_para_modificar(c.pdf);
        QPDF &q = pdf.qpdf();
        auto lista = QPDFObjectHandle::newArray();
        // Strings and streams alternate, so the string of round i ends up at index 2i and its
        // stream at 2i + 1, eight items in all.
        for (int i = 0; i < 4; ++i) {
            lista.appendItem(
                objeto_nuevo(q, QPDFObjectHandle::newString("nuevo " + std::to_string(i))));
            auto f = flujo_nuevo(q);
            f.replaceStreamData("datos " + std::to_string(i), QPDFObjectHandle::newNull(),
                                QPDFObjectHandle::newNull());
            lista.appendItem(f);
        }
        q.getRoot().replaceKey("/PluNuevos", lista);
        auto nuevo = guardar_objetos(std::move(pdf));
        EXPECT_EQ(prueba::qpdf_check(nuevo), 0);
        EXPECT_EQ(prueba::paginas_qpdf(nuevo), c.paginas);
        // An old page or content object overwritten by a new one would show here as a page that
        // lost its text.
        for (int p = 1; p <= c.paginas; ++p)
            EXPECT_EQ(prueba::texto_de_pagina(nuevo, p), "P" + std::to_string(p));
        auto otra = cargar_para_modificar(nuevo);
        auto raiz = otra.qpdf().getRoot();
        auto leida = raiz.getKey("/PluNuevos");
        // Ends the test on failure, since the loop below reads eight items by index.
        ASSERT_EQ(leida.getArrayNItems(), 8);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(leida.getArrayItem(2 * i).getUTF8Value(), "nuevo " + std::to_string(i));
            auto datos = leida.getArrayItem(2 * i + 1).getStreamData();
            EXPECT_EQ(
                std::string(reinterpret_cast<const char *>(datos->getBuffer()), datos->getSize()),
                "datos " + std::to_string(i));
        }
        // Present in the files that already had an update before this one, so the other cases skip
        // the check.
        if (raiz.hasKey("/PluPrevio")) {
            EXPECT_EQ(raiz.getKey("/PluPrevio").getArrayItem(0).getUTF8Value(), "previo");
        }
    }
}

// Every writer of numbers goes through objetos::numero: one rule for arrays, content streams and
// signature dictionaries, and what it writes reads back as the value.
TEST(Objetos, NumerosEscritosConUnaSolaRegla) {
    struct Caso {
        double v;
        const char *esperado;
    };
    // Four decimals at most, rounded, with trailing zeros dropped: 1/3 gives 0.3333 and 1.23456
    // gives 1.2346. PDF numbers have no exponent form, so 1e12 is written out in full, and 1e-9
    // rounds to 0. NaN and infinity have no PDF form either and become 0.
    const Caso casos[] = {{612, "612"},
                          {2.5, "2.5"},
                          {-0.25, "-0.25"},
                          {0.1f, "0.1"},
                          {1.0 / 3, "0.3333"},
                          {1.23456f, "1.2346"},
                          {123456789.0, "123456789"},
                          {1e-9, "0"},
                          {1e12, "1000000000000"},
                          {NAN, "0"},
                          {-INFINITY, "0"}};
    for (const auto &c : casos) {
        SCOPED_TRACE(c.esperado);
        EXPECT_EQ(objetos::numero(c.v), c.esperado);
        auto r = QPDFObjectHandle::parse(objetos::real(c.v).unparse());
        EXPECT_TRUE(r.isNumber());
        // Compared with the expected text and not with c.v, as rounding to four decimals has
        // already changed values like 1/3.
        EXPECT_DOUBLE_EQ(r.getNumericValue(), std::stod(c.esperado));
    }
}

TEST(Objetos, AtributoHeredadoDeLaPaginaOSusAntecesores) {
    QPDF q;
    q.emptyPDF();
    auto raiz = q.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Pages /Rotate 90 /MediaBox [0 0 200 300] /Count 1 >>"));
    auto hoja = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /Rotate 0 >>"));
    hoja.replaceKey("/Parent", raiz);
    // The page's own value wins even when it is 0; the parent's 90 is for pages that have none.
    EXPECT_EQ(objetos::heredado(hoja, "/Rotate")->getIntValue(), 0);
    // Missing on the page, so it comes from the parent: item 3 of [0 0 200 300] is 300.
    EXPECT_EQ(objetos::heredado(hoja, "/MediaBox")->getArrayItem(3).getIntValue(), 300);
    EXPECT_FALSE(objetos::heredado(hoja, "/CropBox"));
    EXPECT_TRUE(objetos::es_nombre(hoja.getKey("/Type"), "/Page"));
    // /Rotate holds a number here: es_nombre must answer false for another kind of object, not
    // fail.
    EXPECT_FALSE(objetos::es_nombre(hoja.getKey("/Rotate"), "/Page"));

    // A /Parent chain that loops, or a parent that is not a reference, ends the search.
    raiz.replaceKey("/Parent", hoja);
    // Page and parent now point at each other, and neither has the key, so a search that just
    // followed /Parent would never end.
    EXPECT_FALSE(objetos::heredado(hoja, "/CropBox"));
    hoja.replaceKey("/Parent", QPDFObjectHandle::parse("<< /MediaBox [0 0 1 1] >>"));
    // The direct dictionary does have a /MediaBox, and it must be ignored.
    EXPECT_FALSE(objetos::heredado(hoja, "/MediaBox"));
}

// A change that names the objects it changes: those are compared with the file, the others read on
// the way (the page tree) are kept as the file has them, and the update reads back with the values
// set. Whatever takes the catalog's page tree away is still refused when read back, named or not.
TEST(Objetos, CambioNombradoYRelecturaDelArbolDePaginas) {
    for (bool flujo : {false, true}) {
        SCOPED_TRACE(flujo ? "xref en flujo" : "tabla xref");
        auto base = prueba::pdf_de_prueba({.paginas = 4, .xref_en_flujo = flujo});
        auto pdf = cargar_para_modificar(base);
        QPDF &q = pdf.qpdf();
        auto paginas = q.getAllPages();
        paginas[2].replaceKey("/Rotate", QPDFObjectHandle::newInteger(270));
        // Named but left as it was.
        pdf.solo_cambian({paginas[1].getObjGen(), paginas[2].getObjGen()});
        auto nuevo = guardar_objetos(std::move(pdf));
        ASSERT_GT(nuevo.size(), base.size());
        EXPECT_TRUE(std::equal(base.begin(), base.end(), nuevo.begin()));
        EXPECT_EQ(prueba::qpdf_check(nuevo), 0);
        EXPECT_EQ(paginas_pdfium(nuevo), 4);
        auto otra = cargar_para_modificar(nuevo);
        auto leidas = otra.qpdf().getAllPages();
        ASSERT_EQ(leidas.size(), 4u);
        // A page without /Rotate counts as 0, so the type is checked before the value is read.
        // Just the third page, k == 2, may show the change.
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(leidas[k].getKey("/Rotate").isInteger()
                          ? leidas[k].getKey("/Rotate").getIntValue()
                          : 0,
                      k == 2 ? 270 : 0)
                << "página " << k + 1;
        EXPECT_EQ(prueba::texto_de_pagina(nuevo, 4), "P4");

        // Unnamed, the change is found by comparing what was read: the catalog and the tree it
        // went through are kept where the file has them.
        auto sin_nombrar = cargar_para_modificar(nuevo);
        QPDFObjectHandle(sin_nombrar.qpdf().getAllPages()[0])
            .replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
        auto otro = guardar_objetos(std::move(sin_nombrar));
        EXPECT_EQ(prueba::qpdf_check(otro), 0);
        auto releida = cargar_para_modificar(otro);
        QPDF &r = releida.qpdf();
        EXPECT_EQ(QPDFObjectHandle(r.getAllPages()[0]).getKey("/Rotate").getIntValue(), 90);
        // The 270 comes from the earlier update, which this second one must not undo.
        EXPECT_EQ(QPDFObjectHandle(r.getAllPages()[2]).getKey("/Rotate").getIntValue(), 270);
        auto tabla = r.getXRefTable();
        for (auto og : {r.getRoot().getObjGen(), r.getRoot().getKey("/Pages").getObjGen()}) {
            // An entry of type 2 lives in an object stream and has no offset of its own. For the
            // rest, an offset below the length of the earlier version means that the entry still
            // points into the old bytes, so the second update did not write the object again.
            auto e = tabla.at(og);
            EXPECT_TRUE(e.getType() == 2 ||
                        e.getOffset() < static_cast<qpdf_offset_t>(nuevo.size()))
                << og.unparse(' ');
        }

        struct Caso {
            const char *nombre;
            std::function<void(DocumentoObjetos &)> cambiar;
        };
        const Caso casos[] = {
            {"el catálogo apunta a un entero nuevo",
             [](DocumentoObjetos &d) {
                 QPDF &x = d.qpdf();
                 // The reference itself is valid and leads to an existing object; what makes the
                 // document unusable is that the object is not a page tree.
                 x.getRoot().replaceKey("/Pages", objeto_nuevo(x, QPDFObjectHandle::newInteger(7)));
             }},
            {"la raíz del árbol pasa a ser un entero",
             [](DocumentoObjetos &d) {
                 QPDF &x = d.qpdf();
                 // Reading /Count makes qpdf load the node, so the old object has been read by the
                 // time it is replaced.
                 auto raiz = x.getRoot().getKey("/Pages");
                 (void)raiz.getKey("/Count");
                 x.replaceObject(raiz.getObjGen(), QPDFObjectHandle::newInteger(7));
             }},
        };
        for (const auto &c : casos) {
            SCOPED_TRACE(c.nombre);
            auto d = cargar_para_modificar(base);
            c.cambiar(d);
            // The refusal must come from saving: the change itself runs before this, outside
            // error_de, and is expected to go through.
            EXPECT_NE(prueba::error_de([&] {
                          guardar_objetos(std::move(d));
                      }).find("no tiene catálogo o árbol de páginas"),
                      std::string::npos);
        }
    }
}

} // namespace prueba_objetos

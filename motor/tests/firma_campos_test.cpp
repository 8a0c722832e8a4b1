/*
 * Tests how form fields are listed and how signatures are extracted from a PDF. A hand-made field
 * tree covers inheritance, missing names and malformed values, with the expected names and bytes
 * known exactly. Files signed by pdfsig then confirm that the extracted byte ranges and CMS data
 * agree, by computing the digest again. Finally a collection of real files is run through listing
 * and incremental update, which has to keep the original bytes as a prefix.
 */
#include "motor/firma/validacion.h"

#include "firma_prueba.h"
#include "motor/firma/cms.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

namespace prueba_firma_campos {

using namespace plumara_core;
using namespace plumara_core::firma;
using prueba::Bytes;

namespace {

// Parses the text as a PDF object and makes it indirect, so that its unparse gives a reference
// that can be inserted into the text of other objects.
QPDFObjectHandle indirecto(QPDF &q, const std::string &texto) {
    return q.makeIndirectObject(prueba::objeto_pdf(q, texto));
}

std::string hex(const Bytes &b) {
    return util::hex(b);
}

// A /Contents value: a DER header announcing `largo` bytes of content, the content, then zeros.
Bytes contenido_firma(size_t largo, size_t ceros) {
    // 0x30 opens a DER sequence and 0x82 says that two length bytes follow, high one first: 1230
    // is 0x04CE, written as 04 CE.
    Bytes b{0x30, 0x82, static_cast<uint8_t>(largo >> 8), static_cast<uint8_t>(largo & 0xFF)};
    // The pattern passes through zero, first at i = 73, so a reader that stops at the first zero
    // cuts the data short. The announced length is what marks the end.
    for (size_t i = 0; i < largo; ++i)
        b.push_back(static_cast<uint8_t>(i * 7 + 1));
    b.resize(b.size() + ceros, 0);
    return b;
}

// A document with a field tree and two signatures whose ranges end at 9000 and 4000.
Bytes formulario() {
    return prueba::con_objetos(prueba::pdf_de_prueba(), [](QPDF &q) {
        auto v_tarde = indirecto(q, "<</Type /Sig/Contents <" + hex(contenido_firma(1230, 500)) +
                                        ">/ByteRange [0 100 200 8800]>>");
        auto v_pronto =
            indirecto(q, "<</Type /Sig/Contents <3003020101>/ByteRange [0 10 20 3980]>>");
        // The field type stands on the parent alone; the child has to inherit it.
        auto padre_sig = indirecto(q, "<</FT /Sig/T (Padre)>>");
        auto tarde = indirecto(q, "<</T (Tarde)/V " + v_tarde.unparse() + ">>");
        // The child is linked to its parent and the parent to its child, because the tree is
        // walked downwards from /Kids while inherited values are looked up through /Parent.
        tarde.replaceKey("/Parent", padre_sig);
        padre_sig.replaceKey("/Kids", QPDFObjectHandle::newArray({tarde}));
        auto pronto = indirecto(q, "<</FT /Sig/T (Pronto)/V " + v_pronto.unparse() + ">>");
        // This field has no value and the next has a /Contents that is not a string. Both are
        // listed as fields, but neither counts as a signature.
        auto sin_v = indirecto(q, "<</FT /Sig/T (SinV)>>");
        auto contents_mal = indirecto(q, "<</FT /Sig/T (Mal)/V <</Contents 5>>>>");
        auto texto = indirecto(q, "<</FT /Tx/T (B)>>");
        auto a = indirecto(q, "<</T (A)>>");
        texto.replaceKey("/Parent", a);
        // A widget kid without /T is no child: A.B is the terminal field.
        texto.replaceKey("/Kids",
                         QPDFObjectHandle::newArray({indirecto(q, "<</Subtype /Widget>>")}));
        // A top-level node without /T: its children keep their own names.
        auto sin_t = indirecto(q, "<</FT /Tx>>");
        auto c = indirecto(q, "<</T (C)>>");
        auto hijo_c = indirecto(q, "<</FT /Tx/T (D)>>");
        sin_t.replaceKey("/Kids", QPDFObjectHandle::newArray({indirecto(q, "<</T (E)>>")}));
        a.replaceKey("/Kids", QPDFObjectHandle::newArray({texto, c}));
        c.replaceKey("/Kids", QPDFObjectHandle::newArray({hijo_c}));
        auto campos =
            QPDFObjectHandle::newArray({padre_sig, a, pronto, sin_v, contents_mal, sin_t});
        q.getRoot().replaceKey("/AcroForm", indirecto(q, "<</Fields " + campos.unparse() + ">>"));
    });
}

} // namespace

TEST(FirmaCampos, CamposTipoYFirmas) {
    auto pdf = formulario();
    auto doc = cargar_para_modificar(pdf);
    auto &q = doc.qpdf();
    std::vector<std::string> nombres;
    for (auto &c : escritura::campos(q))
        nombres.push_back(c.nombre);
    // Fields come in tree order, with names joined by dots from the root down. Intermediate nodes
    // such as A or A.C are not listed themselves.
    const std::vector<std::string> esperados = {"Padre.Tarde", "A.B", "A.C.D", "Pronto",
                                                "SinV",        "Mal", "E"};
    EXPECT_EQ(nombres, esperados);
    auto lista = escritura::campos(q);
    EXPECT_EQ(escritura::tipo_campo(q, lista[0].num, lista[0].gen), "Sig"); // from its parent
    EXPECT_EQ(escritura::tipo_campo(q, lista[1].num, lista[1].gen), "Tx");
    // An object number that does not exist gives no type instead of an error.
    EXPECT_EQ(escritura::tipo_campo(q, 999999, 0), std::nullopt);

    auto firmas = validacion::firmas_pdf(q);
    ASSERT_EQ(firmas.size(), 2u);
    // Signatures are ordered by where their range ends, not by their place in the tree: 20 + 3980
    // = 4000 comes before 200 + 8800 = 9000, although Padre.Tarde is listed first among the
    // fields.
    EXPECT_EQ(firmas[0].campo, "Pronto");
    EXPECT_EQ(firmas[0].rango, (std::vector<int64_t>{0, 10, 20, 3980}));
    EXPECT_EQ(firmas[0].cms, (Bytes{0x30, 0x03, 0x02, 0x01, 0x01}));
    EXPECT_EQ(firmas[1].campo, "Padre.Tarde");
    // The CMS data is cut to its DER length, 4 header bytes plus 1230 of content. The contenido
    // field keeps the whole value, with its 500 zeros of padding.
    EXPECT_EQ(firmas[1].cms.size(), 1234u);
    EXPECT_EQ(firmas[1].contenido, contenido_firma(1230, 500));
    EXPECT_NE(firmas[1].diccionario.buscar("ByteRange"), nullptr);

    // Documents without a form or without fields.
    for (auto cambio :
         {std::function<void(QPDF &)>([](QPDF &) {}), std::function<void(QPDF &)>([](QPDF &q) {
              q.getRoot().replaceKey("/AcroForm", QPDFObjectHandle::parse("<<>>"));
          })}) {
        auto d = cargar_para_modificar(prueba::con_objetos(prueba::pdf_de_prueba(), cambio));
        EXPECT_TRUE(escritura::campos(d.qpdf()).empty());
        EXPECT_TRUE(validacion::firmas_pdf(d.qpdf()).empty());
    }
}

TEST(FirmaCampos, FirmasDePdfsig) {
    const prueba::Pki pki;
    // The inner call runs first, so Campo2 is the older signature and Campo1 is added on top of
    // it.
    auto pdf = prueba::firmado_por_pdfsig(
        pki, "rsa",
        prueba::firmado_por_pdfsig(pki, "rsa", prueba::pdf_de_prueba({.paginas = 2}), "Campo2"),
        "Campo1");
    auto doc = cargar_para_modificar(pdf);
    auto firmas = validacion::firmas_pdf(doc.qpdf());
    ASSERT_EQ(firmas.size(), 2u);
    // The older signature's range ends first.
    EXPECT_EQ(firmas[0].campo, "Campo2");
    EXPECT_EQ(firmas[1].campo, "Campo1");
    for (const auto &f : firmas) {
        SCOPED_TRACE(f.campo);
        // Fatal, because the four numbers are used as indices into the file right below.
        ASSERT_EQ(f.rango.size(), 4u);
        EXPECT_LE(f.cms.size(), f.contenido.size());
        // The range holds two pairs of offset and length. Together they cover the signed bytes and
        // leave out the gap where the signature itself is stored.
        const Trozo trozos[] = {Trozo(pdf).subspan(f.rango[0], f.rango[1]),
                                Trozo(pdf).subspan(f.rango[2], f.rango[3])};
        auto sd = cms::leer_signed_data(f.cms);
        // The signer is borrowed from sd and must not be freed or used after it.
        auto *si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(sd.get()), 0);
        auto md = cms::valor_atributo(si, true, cms::oid::MESSAGE_DIGEST);
        ASSERT_TRUE(md);
        auto h = util::calcular_trozos(Resumen::Sha256, trozos);
        // The attribute value arrives with its DER header, so the last 32 bytes are taken, the
        // size of a SHA-256 digest.
        EXPECT_EQ(Bytes(md->end() - 32, md->end()), h);
    }
    EXPECT_LT(firmas[0].rango[2] + firmas[0].rango[3], firmas[1].rango[2] + firmas[1].rango[3]);
}

// Real-world files: listing never fails, and an update either keeps the file as its prefix or
// fails with the program's own error.
TEST(FirmaCampos, CorpusSinFallosAjenos) {
    auto archivos = prueba::corpus();
    if (archivos.empty())
        GTEST_SKIP() << "sin corpus";
    prueba::limitar_memoria();
    int firmados = 0;
    for (const auto &ruta : archivos) {
        SCOPED_TRACE(ruta.filename().string());
        auto pdf = prueba::leer(ruta);
        // Optional because the update is created inside the lambda, and stays empty when the file
        // is refused.
        std::optional<escritura::Actualizacion> a;
        auto e = prueba::error_de([&] { a.emplace(escritura::Actualizacion::nueva(pdf)); });
        EXPECT_EQ(e.find("excepción ajena"), std::string::npos) << e;
        // A file refused with one of the program's own errors is acceptable, and there is nothing
        // more to test on it.
        if (!a)
            continue;
        EXPECT_EQ(prueba::error_de([&] {
                      // Adds 1 for a file with at least one signature, however many it has.
                      firmados += !validacion::firmas_pdf(a->doc.qpdf()).empty();
                      escritura::campos(a->doc.qpdf());
                  }),
                  "");
        // Writes the root object back unchanged, the smallest update that still produces output.
        // It comes after the listing because escribir consumes the update.
        e = prueba::error_de([&] {
            auto raiz = a->raiz();
            a->poner(raiz.num, raiz.gen, a->dic(raiz.num, raiz.gen));
            auto r = std::move(*a).escribir();
            // Must come before the comparison, which reads pdf.size() bytes from the result. On
            // failure it leaves the lambda, and the loop goes on with the next file.
            ASSERT_GT(r.bytes.size(), pdf.size());
            EXPECT_TRUE(std::equal(pdf.begin(), pdf.end(), r.bytes.begin()));
        });
        EXPECT_EQ(e.find("excepción ajena"), std::string::npos) << e;
    }
    // At least one file has to contain a signature; otherwise the listing above would have passed
    // without finding anything.
    EXPECT_GT(firmados, 0);
}

} // namespace prueba_firma_campos

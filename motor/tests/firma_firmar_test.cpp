/*
 * Signs small generated PDFs and checks the result from two sides: with outside tools (pdfsig,
 * qpdf, openssl, pdffonts) and by reading the file back through the project's own signature and
 * field readers. The tests share a flow: open a signer from a PKCS#12, build a base document, sign
 * or time-stamp it, then inspect the bytes returned. Successive signatures are made by passing the
 * output of one call to the next. Refusals are checked by their exact message, apart from one that
 * carries a varying size. Time-stamps come from a local server that lives as long as the test
 * using it.
 */
#include "motor/firma/escritura.h"

#include "firma_prueba.h"
#include "motor/error.h"
#include "motor/firma/validacion.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

namespace prueba_firma_firmar {

using namespace plumara_core;
using namespace plumara_core::firma;
using prueba::error_de;

namespace {

using prueba::pki;

// The chain goes into the PKCS#12 through -certfile, so the signer gets the intermediates along
// with its own certificate. The reservation test counts them through f.cadena().
FirmanteArchivo firmante(const std::string &hoja) {
    const auto &p = pki();
    return FirmanteArchivo::abrir(p.p12(hoja, {"-certfile", p.cadena().string()}), p.contrasena);
}

// Returns standard output and standard error together, so a failed expectation prints the tool's
// complaint too. With -nocert pdfsig skips validating the certificate, and the test root need not
// be in its trust store; the chain is checked by openssl instead.
std::string pdfsig(const Bytes &pdf) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", pdf);
    auto s = prueba::ejecutar({"pdfsig", "-nocert", (t / "a.pdf").string()});
    return s.salida + s.errores;
}

// The search resumes one character after the last match, so overlapping matches count: "aa" occurs
// twice in "aaa".
size_t contar(const std::string &t, const std::string &que) {
    size_t n = 0;
    for (size_t p = t.find(que); p != std::string::npos; p = t.find(que, p + 1))
        ++n;
    return n;
}

// The signed data and the /Contents DER of the last signature.
struct Partes {
    Bytes datos, der;
    validacion::FirmaPdf firma;
};
// Rebuilds what the signature covers from its /ByteRange, which holds two offset and length pairs.
// With [0, 100, 300, 50] the data are bytes 0 to 99 followed by 300 to 349, and the gap is
// /Contents. The first length serves as an end position, which holds because the first offset is
// 0. The file must have at least one signature.
Partes partes(const Bytes &pdf) {
    auto d = cargar_para_modificar(pdf);
    auto firmas = validacion::firmas_pdf(d.qpdf());
    EXPECT_FALSE(firmas.empty());
    Partes p;
    p.firma = firmas.back();
    auto &r = p.firma.rango;
    p.datos.assign(pdf.begin(), pdf.begin() + r[1]);
    p.datos.insert(p.datos.end(), pdf.begin() + r[2], pdf.begin() + r[2] + r[3]);
    p.der = p.firma.cms;
    return p;
}

// `openssl cms -verify -cades` of the last signature against the test root.
std::string verificar_openssl(const Bytes &pdf) {
    auto p = partes(pdf);
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "d.bin", p.datos);
    prueba::escribir(t / "s.der", p.der);
    // The signature is detached, so the covered bytes go in through -content, and -binary stops
    // openssl from converting line ends, which would change the digest. -purpose any lifts the
    // default demand for an S/MIME signing certificate. The verdict is read from standard error,
    // where openssl cms prints it.
    auto s =
        prueba::ejecutar({"openssl", "cms", "-verify", "-cades", "-binary", "-inform", "DER", "-in",
                          (t / "s.der").string(), "-content", (t / "d.bin").string(), "-CAfile",
                          pki().crt("raiz").string(), "-purpose", "any", "-out", "/dev/null"});
    return s.errores;
}

// A time-stamp server and the client that points to it. The server is declared first because the
// constructor needs its URL. Signing options keep a pointer to the client, so this object must
// outlive the call that signs.
struct Tsa {
    prueba::ServidorHttp servidor{[](const prueba::PeticionHttp &r) {
        return prueba::RespuestaHttp{.cuerpo = prueba::respuesta_tsa(pki(), r.cuerpo),
                                     .tipo = "application/timestamp-reply"};
    }};
    TsaHttp cliente;
    Tsa() { cliente.url = servidor.url() + "/tsa"; }
};

// Common options with a fixed signing time, so that the tests do not depend on the clock. Without
// an argument they ask for a new field with default settings.
escritura::OpcionesFirma opciones(escritura::Campo campo = escritura::CampoNuevo{}) {
    escritura::OpcionesFirma o;
    o.campo = std::move(campo);
    o.motivo = "Conforme";
    o.fecha = std::chrono::system_clock::from_time_t(1715953509);
    return o;
}

} // namespace

TEST(FirmaFirmar, PdfsigYOpenSslVerificanLoQueFirmamos) {
    Tsa tsa;
    struct Caso {
        std::string hoja;
        bool visible, sello, xref_en_flujo;
        uint8_t certificar;
    };
    // The rows vary the key type, the visible appearance, the time-stamp, the cross-reference form
    // and the certification level together, instead of trying all combinations.
    const Caso casos[] = {
        {"rsa", false, false, false, 0},
        {"p256", true, true, true, 0},
        {"p384", true, false, false, 2},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.hoja);
        auto f = firmante(c.hoja);
        auto base = prueba::pdf_de_prueba({.paginas = 2, .xref_en_flujo = c.xref_en_flujo});
        // Without a name the signer picks the first free one, expected below as Firma1. The page
        // index counts from 0, so 1 is the second of the two pages. Without a rectangle the
        // signature is invisible.
        auto o = opciones(escritura::CampoNuevo{
            std::nullopt, 1,
            c.visible ? std::optional<std::array<float, 4>>{{{50, 50, 250, 110}}} : std::nullopt});
        o.apariencia.grafico = apariencia::GraficoNombre{};
        o.tsa = c.sello ? &tsa.cliente : nullptr;
        o.certificar = c.certificar;
        auto pdf = escritura::firmar(base, f, o);
        // This has to stop the test on failure: std::equal below reads base.size() bytes from pdf
        // and would run past the end of a shorter one. The original bytes must stay an untouched
        // prefix, since rewriting them would break earlier signatures.
        ASSERT_GT(pdf.size(), base.size());
        EXPECT_TRUE(std::equal(base.begin(), base.end(), pdf.begin()));
        EXPECT_EQ(prueba::qpdf_check(pdf), 0);
        auto s = pdfsig(pdf);
        EXPECT_NE(s.find("Signature is Valid"), std::string::npos) << s;
        EXPECT_NE(s.find("ETSI.CAdES.detached"), std::string::npos) << s;
        EXPECT_NE(s.find("Total document signed"), std::string::npos) << s;
        auto v = verificar_openssl(pdf);
        EXPECT_NE(v.find("Verification successful"), std::string::npos) << v;

        auto p = partes(pdf);
        EXPECT_EQ(p.firma.campo, "Firma1");
        // The range has to start at byte 0 and end at the last byte of the file, leaving out
        // nothing but the gap between its two parts.
        EXPECT_EQ(p.firma.rango[0], 0);
        EXPECT_EQ(p.firma.rango[2] + p.firma.rango[3], static_cast<int64_t>(pdf.size()));
        // The reservation: the signer's and the chain's certificates, 3,000, and 9,000 for a TSA.
        size_t certs = 0;
        certs += cms::der_certificado(f.certificado()).size();
        for (auto &x : f.cadena())
            certs += cms::der_certificado(x.get()).size();
        // contenido is the whole reserved space, not the length of the DER inside it. With 2,000
        // bytes of certificates it is 5,000, or 14,000 with a time-stamp.
        EXPECT_EQ(p.firma.contenido.size(), certs + 3000 + (c.sello ? 9000 : 0));
        // The kind is a variant: alternative 1 is a certification and alternative 0 an ordinary
        // signature.
        EXPECT_EQ(validacion::tipo(p.firma.diccionario).index(), c.certificar ? 1u : 0u);

        auto d = cargar_para_modificar(pdf);
        auto widget = d.qpdf().getObject(escritura::campos(d.qpdf()).front().num,
                                         escritura::campos(d.qpdf()).front().gen);
        EXPECT_EQ(widget.hasKey("/AP"), c.visible);
        // 132 is Print (4) plus Locked (128) in the PDF annotation flags. Invisible signatures
        // carry it too.
        EXPECT_EQ(widget.getKey("/F").getIntValue(), 132);
        EXPECT_EQ(widget.getKey("/P").getObjGen(), d.qpdf().getAllPages().at(1).getObjGen());
        auto catalogo = d.qpdf().getRoot();
        // SigFlags 3 joins SignaturesExist (1) and AppendOnly (2); the second tells other programs
        // to save by appending.
        EXPECT_EQ(catalogo.getKey("/AcroForm").getKey("/SigFlags").getIntValue(), 3);
        EXPECT_EQ(catalogo.hasKey("/Perms"), c.certificar != 0);
        if (c.visible) {
            prueba::CarpetaTemporal t;
            prueba::escribir(t / "a.pdf", pdf);
            auto fuentes = prueba::ejecutar({"pdffonts", (t / "a.pdf").string()}).salida;
            EXPECT_NE(fuentes.find("NotoSans-Regular"), std::string::npos) << fuentes;
        }
    }
}

// Three passes over the same document, each taking the output of the one before. Automatic names
// must skip those in use, and signatures and document time-stamps are numbered separately.
TEST(FirmaFirmar, NombresLibresReservaYSelloDeDocumento) {
    Tsa tsa;
    auto f = firmante("p256");
    auto pdf = prueba::pdf_de_prueba();
    auto o = opciones();
    // An explicit reservation replaces the computed one; the first signature must come out with
    // exactly 6,000 bytes.
    o.reserva = 6000;
    pdf = escritura::firmar(pdf, f, o);
    pdf = escritura::firmar(pdf, f, opciones());
    pdf = escritura::sellar_documento(pdf, tsa.cliente, {});
    auto d = cargar_para_modificar(pdf);
    std::vector<std::string> nombres;
    for (auto &c : escritura::campos(d.qpdf()))
        nombres.push_back(c.nombre);
    EXPECT_EQ(nombres, (std::vector<std::string>{"Firma1", "Firma2", "SelloTiempo1"}));
    auto firmas = validacion::firmas_pdf(d.qpdf());
    ASSERT_EQ(firmas.size(), 3u);
    EXPECT_EQ(firmas[0].contenido.size(), 6000u);
    EXPECT_EQ(firmas[2].contenido.size(), 12000u);
    EXPECT_EQ(prueba::qpdf_check(pdf), 0);
    // The /ByteRange text keeps its 47 bytes, padded with spaces.
    std::string texto = prueba::como_texto(pdf);
    // The ranges are known only once the layout is fixed, so their text must fill a constant
    // width: a longer or shorter one would move /Contents and falsify the offsets. No asterisk may
    // remain in those 47 bytes.
    for (size_t p = texto.find("/ByteRange ["); p != std::string::npos;
         p = texto.find("/ByteRange [", p + 1)) {
        EXPECT_EQ(texto.substr(p + 47, 12), " /Contents <");
        EXPECT_EQ(texto.substr(p, 47).find('*'), std::string::npos);
    }
    auto s = pdfsig(pdf);
    // pdfsig does not check document time-stamps: openssl does, below.
    EXPECT_EQ(contar(s, "Signature is Valid"), 2u) << s;
    EXPECT_NE(s.find("SelloTiempo1"), std::string::npos);
    // The document time-stamp verifies over its ranges with openssl ts.
    auto p = partes(pdf);
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "d.bin", p.datos);
    prueba::escribir(t / "t.der", p.der);
    // /Contents holds a bare time-stamp token, not a full response, hence -token_in. The root is
    // the trust anchor and the intermediates are passed as untrusted helpers. Unlike openssl cms,
    // this command prints its verdict on standard output.
    auto v = prueba::ejecutar({"openssl", "ts", "-verify", "-data", (t / "d.bin").string(), "-in",
                               (t / "t.der").string(), "-token_in", "-CAfile",
                               pki().crt("raiz").string(), "-untrusted", pki().cadena().string()});
    EXPECT_NE(v.salida.find("Verification: OK"), std::string::npos) << v.salida << v.errores;
}

// Signs a field whose widget is a child: /FT is on the parent alone, and /Fields lists just the
// parent. The signer has to walk /Kids, inherit the type and find the field by its full name, A.B;
// the partial name B is refused.
TEST(FirmaFirmar, CampoExistenteConPadre) {
    auto base = prueba::con_objetos(prueba::pdf_de_prueba(), [](QPDF &q) {
        auto hijo = q.makeIndirectObject(prueba::objeto_pdf(
            q, "<< /T (B) /Type /Annot /Subtype /Widget /Rect [10 10 210 70] /P {P1} >>"));
        auto padre = q.makeIndirectObject(prueba::objeto_pdf(q, "<< /T (A) /FT /Sig >>"));
        padre.replaceKey("/Kids", QPDFObjectHandle::newArray({hijo}));
        hijo.replaceKey("/Parent", padre);
        auto pagina = q.getAllPages()[0];
        pagina.replaceKey("/Annots", QPDFObjectHandle::newArray({hijo}));
        q.getRoot().replaceKey("/AcroForm", prueba::objeto_pdf(q, "<< /SigFlags 1 /Fields [] >>"));
        q.getRoot().getKey("/AcroForm").getKey("/Fields").appendItem(padre);
    });
    auto f = firmante("rsa");
    EXPECT_EQ(
        error_de([&] { escritura::firmar(base, f, opciones(escritura::CampoExistente{"B"})); }),
        "no existe el campo «B»");
    auto pdf = escritura::firmar(base, f, opciones(escritura::CampoExistente{"A.B"}));
    EXPECT_NE(pdfsig(pdf).find("Signature is Valid"), std::string::npos);
    auto d = cargar_para_modificar(pdf);
    // The form started with SigFlags 1, so signing must add the AppendOnly bit to an existing form
    // as well.
    EXPECT_EQ(d.qpdf().getRoot().getKey("/AcroForm").getKey("/SigFlags").getIntValue(), 3);
    auto campos = escritura::campos(d.qpdf());
    // Still one field: the existing one was filled in, not duplicated. It gets an appearance
    // although the options give no rectangle, since its widget already has one of 200 by 60.
    ASSERT_EQ(campos.size(), 1u);
    EXPECT_TRUE(d.qpdf().getObject(campos[0].num, campos[0].gen).hasKey("/AP"));
    EXPECT_EQ(
        error_de([&] { escritura::firmar(pdf, f, opciones(escritura::CampoExistente{"A.B"})); }),
        "el campo «A.B» ya está firmado");
}

TEST(FirmaFirmar, Rechazos) {
    Tsa tsa;
    auto f = firmante("rsa");
    // The base form has a text field and a signature field without a widget, neither of which can
    // be signed.
    auto base = prueba::con_objetos(prueba::pdf_de_prueba({.paginas = 2}), [](QPDF &q) {
        auto texto = q.makeIndirectObject(prueba::objeto_pdf(q, "<< /T (Nombre) /FT /Tx >>"));
        auto sin_widget = q.makeIndirectObject(prueba::objeto_pdf(q, "<< /T (Hueca) /FT /Sig >>"));
        q.getRoot().replaceKey("/AcroForm",
                               QPDFObjectHandle::newDictionary(
                                   {{"/Fields", QPDFObjectHandle::newArray({texto, sin_widget})}}));
    });
    auto firmado = escritura::firmar(base, f, opciones());
    auto certificar = [&](int p) {
        auto o = opciones();
        o.certificar = static_cast<uint8_t>(p);
        return escritura::firmar(base, f, o);
    };
    auto p1 = certificar(1);
    struct Caso {
        std::string que;
        std::function<void()> f;
        std::string error;
    };
    // The document and the options are captured by copy, because the functions stored in the table
    // run after the temporaries they were built from are gone. The signer lives for the whole test
    // and is taken by reference.
    auto con = [&](const Bytes &pdf, escritura::OpcionesFirma o) {
        return [&f, pdf, o] { escritura::firmar(pdf, f, o); };
    };
    auto o_cert = opciones();
    o_cert.certificar = 2;
    auto o_reserva = opciones();
    o_reserva.reserva = 100;
    // An empty error marks the row whose message contains the actual signature size. That size
    // varies, so the loop below compares the text before and after it. In the page row, index 2
    // means page 3 in the message.
    const Caso casos[] = {
        {"certificar firmado", con(firmado, o_cert),
         "no se puede certificar un documento que ya tiene firmas"},
        {"aprobar con P 1", con(p1, opciones()),
         "el documento está certificado sin permitir cambios (P 1): no admite más firmas"},
        {"campo de texto", con(base, opciones(escritura::CampoExistente{"Nombre"})),
         "el campo «Nombre» no es de firma"},
        {"sin widget", con(base, opciones(escritura::CampoExistente{"Hueca"})),
         "el campo no tiene widget"},
        {"página", con(base, opciones(escritura::CampoNuevo{std::nullopt, 2, std::nullopt})),
         "el documento tiene 2 páginas; no existe la 3"},
        {"nombre usado", con(firmado, opciones(escritura::CampoNuevo{"Firma1", 0, std::nullopt})),
         "ya existe un campo «Firma1»"},
        {"reserva", con(base, o_reserva), ""},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.que);
        auto e = error_de(c.f);
        if (c.error.empty())
            EXPECT_TRUE(e.starts_with("la firma ocupa ") &&
                        e.ends_with(" bytes y solo se reservaron 100: aumenta la reserva"))
                << e;
        else
            EXPECT_EQ(e, c.error);
    }
    // A certification with P 1 still takes a document time-stamp.
    auto sellado = escritura::sellar_documento(p1, tsa.cliente, {});
    EXPECT_EQ(prueba::qpdf_check(sellado), 0);
    // pdfsig counts the certification alone; the time-stamp added after it is not reported as a
    // valid signature.
    EXPECT_EQ(contar(pdfsig(sellado), "Signature is Valid"), 1u);
    EXPECT_EQ(escritura::campos(cargar_para_modificar(sellado).qpdf()).back().nombre,
              "SelloTiempo1");
}

} // namespace prueba_firma_firmar

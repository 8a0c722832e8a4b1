/*
 * Checks the long-term validation data that escritura::anadir_ltv adds to a signed PDF:
 * certificates, OCSP answers and CRLs in the /DSS dictionary, plus a /VRI key per signature. The
 * path is to sign a sample PDF, add the store with or without a network, and read it back through
 * almacen, with qpdf and openssl decoding the contents. Both tests share one online PKI, so a test
 * that changes its OCSP signer has to put it back.
 */
#include "motor/firma/escritura.h"

#include "firma_prueba.h"
#include "motor/error.h"
#include "motor/firma/validacion.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <set>

namespace prueba_firma_ltv {

using namespace plumara_core;
using namespace plumara_core::firma;
using prueba::error_de;

namespace {

// One instance for the whole process, built on first use. It is returned as mutable because a test
// switches the certificate that signs the OCSP answers.
prueba::PkiEnLinea &en_linea() {
    static prueba::PkiEnLinea p;
    return p;
}

// The PKCS #12 file carries the chain as well as the leaf, so the certificates are at hand even
// when no network is given.
Bytes firmado(const std::string &hoja = "rsa") {
    const auto &p = en_linea().pki();
    auto f = FirmanteArchivo::abrir(p.p12(hoja, {"-certfile", p.cadena().string()}), p.contrasena);
    return escritura::firmar(prueba::pdf_de_prueba(), f, {});
}

// The DSS arrays as (object number, decoded data), read back by qpdf's own command line.
struct Almacen {
    // Keyed by the /DSS entry name, slash included. The object numbers let two runs be compared
    // for reuse of the same streams.
    std::map<std::string, std::vector<std::pair<int, Bytes>>> listas;
    std::vector<std::string> claves_vri;
};
Almacen almacen(const Bytes &pdf) {
    Almacen a;
    auto d = cargar_para_modificar(pdf);
    auto dss = d.qpdf().getRoot().getKey("/DSS");
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", pdf);
    for (const char *k : {"/Certs", "/OCSPs", "/CRLs"}) {
        auto arr = dss.getKey(k);
        // A missing entry is not an array, so the loop does not run and the list stays empty.
        for (int i = 0; arr.isArray() && i < arr.getArrayNItems(); ++i) {
            int n = arr.getArrayItem(i).getObjectID();
            auto s = prueba::ejecutar({"qpdf", "--show-object=" + std::to_string(n),
                                       "--filtered-stream-data", (t / "a.pdf").string()});
            a.listas[k].push_back({n, Bytes(s.salida.begin(), s.salida.end())});
        }
    }
    // The names come with their slash, which is cut so that the key can be compared with a plain
    // hex digest.
    for (auto &[k, v] : dss.getKey("/VRI").getDictAsMap())
        a.claves_vri.push_back(k.substr(1));
    return a;
}

// Runs openssl over a DER value saved in a temporary file. An argument that is exactly "@" is
// replaced by the file's path, in a copy of the command.
std::string openssl_sobre(const Bytes &der, const std::vector<std::string> &orden) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "x.der", der);
    std::vector<std::string> a = orden;
    for (auto &x : a)
        if (x == "@")
            x = (t / "x.der").string();
    return prueba::openssl(a);
}

} // namespace

TEST(FirmaLtv, AlmacenDesdeElRespondedorLocal) {
    revocacion::RedHttp red;
    auto pdf = firmado();
    auto [con, inf] = escritura::anadir_ltv(pdf, {}, &red);
    // The leaf has its OCSP answer and the self-signed root needs no evidence, which leaves the
    // intermediate as the one without any.
    EXPECT_EQ(inf.texto(), "InformeLtv { firmas: 1, certificados: 3, ocsps: 1, crls: 0, "
                           "sin_revocacion: [\"Intermedia de prueba\"] }");
    // The original bytes must remain as the start of the new file. Rewriting them would break the
    // signature that covers them.
    EXPECT_TRUE(std::equal(pdf.begin(), pdf.end(), con.begin()));
    EXPECT_EQ(prueba::qpdf_check(con), 0);

    auto a = almacen(con);
    ASSERT_EQ(a.listas["/Certs"].size(), 3u);
    // The subjects are joined into one text, so the test does not depend on the order of /Certs.
    std::string sujetos;
    for (auto &[n, der] : a.listas["/Certs"])
        sujetos += openssl_sobre(der, {"x509", "-inform", "DER", "-in", "@", "-noout", "-subject"});
    for (const char *cn : {"Firmante RSA", "Intermedia de prueba", "Raiz de prueba"})
        EXPECT_NE(sujetos.find(cn), std::string::npos) << sujetos;
    ASSERT_EQ(a.listas["/OCSPs"].size(), 1u);
    EXPECT_NE(openssl_sobre(a.listas["/OCSPs"][0].second,
                            {"ocsp", "-respin", "@", "-resp_text", "-noverify"})
                  .find("Cert Status: good"),
              std::string::npos);
    // The /VRI key is the SHA-1 of the whole /Contents, padding included.
    auto d = cargar_para_modificar(con);
    auto firma = validacion::firmas_pdf(d.qpdf()).at(0);
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "c.bin", firma.contenido);
    // sha1sum prints 40 hex digits and then the file name. They are in lower case, and the /VRI
    // key is expected in upper case.
    auto sha = prueba::ejecutar({"sha1sum", (t / "c.bin").string()}).salida.substr(0, 40);
    for (auto &c : sha)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(a.claves_vri, std::vector<std::string>{sha});

    // Offline, the validator finds the leaf's answer in the store.
    validacion::OpcionesValidacion o;
    o.raices.push_back(leer_certificado(prueba::leer(en_linea().pki().crt("raiz"))));
    auto v = validacion::validar(con, o);
    // Entry 0 is the leaf. std::get throws if the state is not Vigente, which also fails the test.
    EXPECT_EQ(std::get<revocacion::Vigente>(v[0].revocacion[0].second).fuente, "OCSP");
    // The added store must be recognised as validation data, with no other change to report after
    // the signature.
    EXPECT_TRUE(v[0].cambios.validacion);
    EXPECT_TRUE(v[0].cambios.detalles.empty());

    // A second run adds no stream it already has and lists each reference once.
    auto [otra, inf2] = escritura::anadir_ltv(con, {}, &red);
    auto b = almacen(otra);
    for (const char *k : {"/Certs", "/OCSPs"}) {
        SCOPED_TRACE(k);
        // A set drops repeats, so equal sizes mean that no reference is listed twice. The old
        // numbers must all survive, but the total is pinned only for /Certs.
        std::set<int> antes, despues;
        for (auto &[n, _] : a.listas[k])
            antes.insert(n);
        for (auto &[n, _] : b.listas[k])
            despues.insert(n);
        EXPECT_EQ(despues.size(), b.listas[k].size());
        for (int n : antes)
            EXPECT_TRUE(despues.count(n));
    }
    EXPECT_EQ(b.listas["/Certs"].size(), 3u);
}

// Covers the poorer cases: no network, an OCSP answer that is not accepted, a store already
// present, no signature at all and an unknown issuer.
TEST(FirmaLtv, SinRedCrlEmisoresQueFaltanYReferencias) {
    auto pdf = firmado("p256");
    // Offline: every certificate with an issuer lacks evidence, the store still gets /Certs.
    auto [sin, inf] = escritura::anadir_ltv(pdf, {}, nullptr);
    EXPECT_EQ(inf.texto(), "InformeLtv { firmas: 1, certificados: 3, ocsps: 0, crls: 0, "
                           "sin_revocacion: [\"Firmante P-256\", \"Intermedia de prueba\"] }");
    EXPECT_EQ(almacen(sin).listas["/Certs"].size(), 3u);
    EXPECT_EQ(almacen(sin).claves_vri.size(), 1u);

    // An OCSP answer from an unauthorised responder is no evidence: the CRL is fetched.
    en_linea().firmante_ocsp("rsa");
    revocacion::RedHttp red;
    auto [con_crl, inf2] = escritura::anadir_ltv(pdf, {}, &red);
    // Restores the usual responder, since the PKI is shared with the other test.
    en_linea().firmante_ocsp("ocsp");
    // The refused answer is not stored either: the count is 0 OCSP answers and 1 CRL, not one of
    // each.
    EXPECT_EQ(inf2.ocsps, 0u);
    EXPECT_EQ(inf2.crls, 1u);
    auto crl = almacen(con_crl).listas["/CRLs"].at(0).second;
    EXPECT_NE(openssl_sobre(crl, {"crl", "-inform", "DER", "-in", "@", "-noout", "-issuer"})
                  .find("Intermedia de prueba"),
              std::string::npos);

    // A /Certs given by reference keeps what it held.
    auto tsa = prueba::leer(en_linea().pki().crt("tsa"));
    auto der_tsa = leer_certificado(tsa);
    auto previo = prueba::con_objetos(pdf, [&](QPDF &q) {
        auto s = q.newStream(prueba::como_texto(cms::der_certificado(der_tsa.get())));
        // The array is made an object of its own, so /DSS holds a reference to it where the other
        // cases have no previous /Certs.
        auto arr = q.makeIndirectObject(QPDFObjectHandle::newArray({s}));
        auto dss = QPDFObjectHandle::newDictionary({{"/Certs", arr}});
        q.getRoot().replaceKey("/DSS", dss);
    });
    auto [con_ref, inf3] = escritura::anadir_ltv(previo, {}, nullptr);
    auto c = almacen(con_ref).listas["/Certs"];
    // One certificate held before, the time-stamping authority's, plus the three of the
    // signature's chain.
    EXPECT_EQ(c.size(), 4u);

    // No signature; a signer whose issuer is nowhere.
    EXPECT_EQ(error_de([] { escritura::anadir_ltv(prueba::pdf_de_prueba(), {}, nullptr); }),
              "el documento no tiene firmas");
    const auto &pki = en_linea().pki();
    // This PKCS #12 holds the leaf alone, so neither the file nor the signature offers the issuer,
    // and without a network it cannot be fetched.
    auto solo = prueba::p12_a_mano({pki.key("p384")}, {pki.crt("p384")}, "x");
    auto huerfano =
        escritura::firmar(prueba::pdf_de_prueba(), FirmanteArchivo::abrir(solo, "x"), {});
    auto [h, inf4] = escritura::anadir_ltv(huerfano, {}, nullptr);
    // The suffix tells a missing issuer apart from a certificate whose issuer is known but lacks
    // revocation evidence.
    EXPECT_EQ(inf4.sin_revocacion,
              std::vector<std::string>{"Firmante P-384 (sin certificado del emisor)"});
}

} // namespace prueba_firma_ltv

/*
 * Tests revocation checking in its two steps: pedir_ocsp and descargar_crl fetch an answer over a
 * Red, then estado_ocsp and estado_crl judge it against the certificate and its issuer. The first
 * test uses a live local responder and compares with openssl. The second uses RedFalsa, which
 * records requests, to see which addresses are tried, and a small HTTP server for the errors of
 * RedHttp. The last covers merging of validation material and the time span an answer is good for.
 */
#include "motor/firma/revocacion.h"

#include "firma_prueba.h"
#include "motor/error.h"
#include "motor/firma/validacion.h"

#include <gtest/gtest.h>

namespace prueba_firma_revocacion {

using namespace plumara_core;
using namespace plumara_core::firma;
using namespace plumara_core::firma::revocacion;
using prueba::error_de;

namespace {

Certificado cert(const std::filesystem::path &p) {
    return leer_certificado(prueba::leer(p));
}

// A network that answers from a table and records what was asked.
struct RedFalsa : Red {
    std::map<std::string, Bytes> respuestas;
    std::vector<std::string> pedidas;
    // Both kinds of request use the same table, and the body sent is ignored. The record therefore
    // holds addresses and their order, not the method.
    Bytes obtener(const std::string &url) override { return responder(url); }
    Bytes enviar(const std::string &url, const std::string &, const Bytes &) override {
        return responder(url);
    }
    Bytes responder(const std::string &url) {
        // Recorded before the lookup, so that requests which fail also show up in the list.
        pedidas.push_back(url);
        auto it = respuestas.find(url);
        if (it == respuestas.end())
            throw Error("sin conexión").contexto("GET " + url);
        return it->second;
    }
};

// A leaf of the intermediate with the AIA and CRL points given (openssl extension syntax).
Certificado hoja_con(const prueba::Pki &pki, const std::string &aia, const std::string &crl) {
    // The folder holds the key and the request too. Only the certificate is returned, already
    // loaded, so it does not depend on these files.
    prueba::CarpetaTemporal t;
    // An empty argument leaves its extension out altogether, which is how a certificate with no
    // OCSP or CRL address is made.
    std::string ext = "[e]\nbasicConstraints=CA:FALSE\n";
    if (!aia.empty())
        ext += "authorityInfoAccess=" + aia + "\n";
    if (!crl.empty())
        ext += "crlDistributionPoints=" + crl + "\n";
    prueba::escribir(t / "ext.cnf",
                     std::span(reinterpret_cast<const uint8_t *>(ext.data()), ext.size()));
    prueba::openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                     "-nodes", "-keyout", t / "h.key", "-out", t / "h.csr", "-subj",
                     "/CN=Hoja rara"});
    // A fixed serial number spares openssl from keeping a serial file for the issuer. The leaf is
    // signed by the intermediate, which the tests pass as issuer.
    prueba::openssl({"x509", "-req", "-in", t / "h.csr", "-CA", pki.crt("intermedia"), "-CAkey",
                     pki.key("intermedia"), "-set_serial", "777", "-days", "30", "-extfile",
                     t / "ext.cnf", "-extensions", "e", "-out", t / "h.crt"});
    return cert(t / "h.crt");
}

} // namespace

TEST(FirmaRevocacion, OcspYCrlDelRespondedorLocal) {
    // A PKI of its own, because the revocations made below last as long as the object does.
    prueba::PkiEnLinea en_linea;
    const auto &pki = en_linea.pki();
    RedHttp red;
    auto inter = cert(pki.crt("intermedia"));
    // Revoked before anything is asked, once with a reason and once without, so that both forms of
    // answer are seen.
    en_linea.revocar("p256", "keyCompromise");
    en_linea.revocar("p384");
    struct Caso {
        std::string hoja;
        int ocsp_tipo; // index in EstadoRevocacion
        std::optional<std::string> motivo;
    };
    // Index 0 is Vigente and 1 is Revocado. The reason given to openssl as keyCompromise is
    // reported as KeyCompromise, and a revocation without one leaves motivo empty.
    const Caso casos[] = {{"rsa", 0, {}}, {"p256", 1, "KeyCompromise"}, {"p384", 1, {}}};
    for (const auto &c : casos) {
        SCOPED_TRACE(c.hoja);
        auto h = cert(pki.crt(c.hoja));
        auto r = pedir_ocsp(red, h.get(), inter.get());
        auto e = estado_ocsp(r, h.get(), inter.get());
        ASSERT_EQ(e.index(), static_cast<size_t>(c.ocsp_tipo));
        if (auto *rv = std::get_if<Revocado>(&e)) {
            EXPECT_EQ(rv->fuente, "OCSP");
            EXPECT_EQ(rv->motivo, c.motivo);
        } else {
            EXPECT_EQ(std::get<Vigente>(e).fuente, "OCSP");
        }
        // openssl reads the same status from the same responder.
        auto s =
            prueba::ejecutar({"openssl", "ocsp", "-issuer", pki.crt("intermedia").string(), "-cert",
                              pki.crt(c.hoja).string(), "-url", en_linea.url() + "/ocsp",
                              "-resp_text", "-CAfile", pki.cadena().string()});
        EXPECT_NE(s.salida.find(c.ocsp_tipo == 0 ? "Cert Status: good" : "Cert Status: revoked"),
                  std::string::npos)
            << s.salida << s.errores;

        // The CRL must lead to the same state as OCSP for the same leaf.
        auto crl = descargar_crl(red, h.get());
        auto ec = estado_crl(crl, h.get(), inter.get());
        ASSERT_EQ(ec.index(), static_cast<size_t>(c.ocsp_tipo));
        if (auto *rv = std::get_if<Revocado>(&ec)) {
            EXPECT_EQ(rv->fuente, "CRL");
            // No reason is reported from a CRL, not even for p256, which was revoked with one.
            EXPECT_FALSE(rv->motivo);
        }
    }
    // The issuer signs, or a delegate with OCSPSigning; a delegate without it does not count.
    auto h = cert(pki.crt("rsa"));
    for (auto [firmante, bien] : {std::pair{"intermedia", true}, {"ocsp", true}, {"rsa", false}}) {
        SCOPED_TRACE(firmante);
        en_linea.firmante_ocsp(firmante);
        // Asked again on each pass, because the answer carries the signature of the responder
        // chosen just above.
        auto r = pedir_ocsp(red, h.get(), inter.get());
        // error_de gives an empty text when nothing is thrown, which is how the accepted signers
        // are recognised.
        auto e = error_de([&] { estado_ocsp(r, h.get(), inter.get()); });
        EXPECT_EQ(e, bien ? ""
                          : "la respuesta OCSP no está firmada por el emisor ni por un "
                            "respondedor autorizado");
    }
    // Another certificate's answer, and a CRL of another issuer.
    en_linea.firmante_ocsp("ocsp");
    // A genuine answer, but for p256. It is then offered as evidence about rsa and must be
    // refused.
    auto otra = pedir_ocsp(red, cert(pki.crt("p256")).get(), inter.get());
    EXPECT_EQ(error_de([&] { estado_ocsp(otra, h.get(), inter.get()); }),
              "la respuesta OCSP no se refiere a este certificado");
    auto raiz = cert(pki.crt("raiz"));
    // The CRL was issued by the intermediate. Naming the root as issuer must fail, even though the
    // list itself is valid.
    EXPECT_EQ(error_de([&] { estado_crl(en_linea.crl_der(), h.get(), raiz.get()); }),
              "la CRL es de otro emisor");
}

TEST(FirmaRevocacion, SoloHttpYErroresDeRed) {
    const prueba::Pki pki;
    auto inter = cert(pki.crt("intermedia"));
    // Converted once to DER, since it will be the body of a download. The inner block removes the
    // temporary folder as soon as the bytes are read.
    Bytes crl;
    {
        prueba::CarpetaTemporal t;
        prueba::openssl({"crl", "-in", pki.crl(), "-outform", "DER", "-out", t / "c.der"});
        crl = prueba::leer(t / "c.der");
    }
    struct Caso {
        std::string aia, crl;
        std::string error_ocsp, error_crl;
        std::vector<std::string> pedidas; // by both requests, in order
    };
    const Caso casos[] = {
        {"", "", "el certificado no indica respondedor OCSP", "el certificado no indica CRL", {}},
        {"OCSP;URI:file:///etc/passwd,OCSP;URI:http://a.test/ocsp",
         "URI:ldap://l.test/c,URI:file:///etc/passwd,URI:http://b.test/c.crl",
         "el certificado no indica respondedor OCSP",
         "",
         {"http://b.test/c.crl"}},
        {"OCSP;URI:ldap://l.test/x",
         "URI:http://b.test/mal,URI:http://b.test/falla",
         "el certificado no indica respondedor OCSP",
         "GET http://b.test/falla: sin conexión",
         {"http://b.test/mal", "http://b.test/falla"}},
        {"OCSP;URI:http://a.test/ocsp",
         "URI:http://b.test/mal",
         "respuesta OCSP ilegible: ",
         "http://b.test/mal: no es una CRL en DER",
         {"http://a.test/ocsp", "http://b.test/mal"}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.aia + " " + c.crl);
        auto h = hoja_con(pki, c.aia, c.crl);
        RedFalsa red;
        red.respuestas["http://b.test/c.crl"] = crl;
        red.respuestas["http://b.test/mal"] = Bytes{1, 2, 3};
        red.respuestas["http://a.test/ocsp"] = Bytes{0x30, 0x03, 0x02, 0x01, 0x00};
        // OCSP goes first and the CRL second. The expected list of requests relies on this order.
        auto eo = error_de([&] { pedir_ocsp(red, h.get(), inter.get()); });
        // Only the start is compared, because the text of a decoding error continues with details
        // that are not fixed here.
        EXPECT_TRUE(eo.starts_with(c.error_ocsp)) << eo;
        auto ec = error_de([&] { descargar_crl(red, h.get()); });
        EXPECT_EQ(ec, c.error_crl);
        EXPECT_EQ(red.pedidas, c.pedidas);
    }
    // Answers that decode but say nothing.
    auto h = hoja_con(pki, "", "");
    // The answers differ only in their last byte: 0 claims success but brings no content, while 3
    // and 6 are refusals reported by name.
    for (auto [b, e] :
         {std::pair{Bytes{0x30, 3, 0x0A, 1, 0}, "respuesta OCSP vacía"},
          {Bytes{0x30, 3, 0x0A, 1, 3}, "respuesta OCSP no satisfactoria (TryLater)"},
          {Bytes{0x30, 3, 0x0A, 1, 6}, "respuesta OCSP no satisfactoria (Unauthorized)"}})
        EXPECT_EQ(error_de([&] { estado_ocsp(b, h.get(), inter.get()); }), e);
    // The HTTP client names the request it failed; a body over the cap keeps the client's text.
    prueba::ServidorHttp servidor([](const prueba::PeticionHttp &p) {
        // One byte above the limit for OCSP answers, the smallest body that must be refused.
        if (p.ruta == "/grande")
            return prueba::RespuestaHttp{.cuerpo = Bytes(MAX_OCSP + 1, 7)};
        return prueba::no_encontrado();
    });
    RedHttp red(std::chrono::seconds(5));
    EXPECT_EQ(error_de([&] { red.obtener(servidor.url() + "/nada"); }),
              "GET " + servidor.url() + "/nada: respuesta HTTP 404");
    EXPECT_EQ(error_de([&] { red.enviar(servidor.url() + "/grande", "x", {}); }),
              "la respuesta supera 1048576 bytes");
    // The same body is accepted by a plain download, so the OCSP limit applies to enviar and not
    // to obtener.
    EXPECT_EQ(red.obtener(servidor.url() + "/grande").size(), MAX_OCSP + 1);
}

TEST(FirmaRevocacion, UnirYVigencia) {
    // Merging keeps the order of a and appends what is new. From {2}, {3}, {1} only {3} is added,
    // giving {1}, {2}, {3}. The same holds for the OCSP answers, and an empty list takes
    // everything.
    MaterialValidacion a{{{1}, {2}}, {{9}}, {}};
    MaterialValidacion b{{{2}, {3}, {1}}, {{9}, {8}}, {{5}}};
    a.unir(b);
    EXPECT_EQ(a.certificados, (std::vector<Bytes>{{1}, {2}, {3}}));
    EXPECT_EQ(a.ocsp, (std::vector<Bytes>{{9}, {8}}));
    EXPECT_EQ(a.crl, (std::vector<Bytes>{{5}}));
    struct Caso {
        int64_t desde;
        std::optional<int64_t> hasta;
        int64_t t;
        bool cubre;
    };
    // Without an end the answer covers up to its start: 100 yes, 101 no. With an end of 200 the
    // limit is exclusive: 199 yes, 200 no. A time before the start, such as 50, is covered too.
    const Caso casos[] = {{100, {}, 100, true},
                          {100, {}, 101, false},
                          {100, 200, 199, true},
                          {100, 200, 200, false},
                          {100, 200, 50, true}};
    for (const auto &c : casos) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(cubre(Vigente{"OCSP", 0, c.desde, c.hasta}, c.t), c.cubre);
    }
}

} // namespace prueba_firma_revocacion

/*
 * Tests the time-stamp client: tsa::sellar sends a digest to an authority over HTTP and returns
 * its token, and tsa::verificar checks a token against the data. The local server passes requests
 * to prueba::respuesta_tsa, so tokens are real ones from the test PKI, and openssl confirms both
 * the request and the result. A second test replaces the server's handler case by case to produce
 * answers that must be refused. The last one looks at the nonce and at tokens read without going
 * through sellar.
 */
#include "motor/firma/tsa.h"

#include "firma_prueba.h"
#include "motor/error.h"
#include "motor/firma/der.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <mutex>

namespace prueba_firma_tsa {

using namespace plumara_core::firma;
using prueba::error_de;

namespace {

using prueba::pki;

const Bytes DATOS{'v', 'a', 'l', 'o', 'r', ' ', 'd', 'e', ' ', 'f', 'i', 'r', 'm', 'a'};

// The digest a request carries (hex), read with the engine's own DER reader.
std::string resumen_pedido(const Bytes &peticion) {
    namespace et = der::etiqueta;
    // Walks the request in its fixed order: the version is skipped, then comes the imprint, whose
    // algorithm is skipped to reach the digest. Each read advances the reader, so the calls cannot
    // be reordered or dropped.
    der::Lector l(der::unico(peticion, et::SECUENCIA, "req").contenido);
    l.leer(et::ENTERO, "req");
    der::Lector imprint(l.leer(et::SECUENCIA, "req").contenido);
    imprint.leer(et::SECUENCIA, "req");
    return util::hex(imprint.leer(et::OCTETOS, "req").contenido);
}

// A reply from the PKI's authority to a request made with `openssl ts -query`.
Bytes respuesta_a_consulta(const std::vector<std::string> &opciones) {
    const auto &p = pki();
    prueba::CarpetaTemporal t;
    // The caller's options decide the digest, the nonce and whether the certificate is wanted, so
    // a well-signed reply can be made for a request that differs from the engine's.
    std::vector<std::string> a{"ts", "-query", "-out", (t / "q.tsq").string()};
    a.insert(a.end(), opciones.begin(), opciones.end());
    prueba::openssl(a);
    return prueba::respuesta_tsa(p, prueba::leer(t / "q.tsq"));
}

} // namespace

TEST(FirmaTsa, SelloDeUnaAutoridadLocalQueOpenSslVerifica) {
    const auto &p = pki();
    // The handler writes pedida and tipo when a request arrives. The test reads them after sellar
    // has returned, when that request has been answered.
    std::mutex m;
    Bytes pedida;
    std::string tipo;
    prueba::ServidorHttp servidor([&](const prueba::PeticionHttp &r) {
        std::lock_guard l(m);
        pedida = r.cuerpo;
        tipo = r.cabeceras.count("content-type") ? r.cabeceras.at("content-type") : "";
        return prueba::RespuestaHttp{.cuerpo = prueba::respuesta_tsa(p, r.cuerpo),
                                     .tipo = "application/timestamp-reply"};
    });
    TsaHttp tsa;
    tsa.url = servidor.url() + "/tsa";
    for (Resumen r : {Resumen::Sha256, Resumen::Sha512}) {
        SCOPED_TRACE(static_cast<int>(r));
        auto token = tsa::sellar(tsa, r, DATOS);
        EXPECT_EQ(tipo, "application/timestamp-query");

        // The request is decoded by openssl, to check what was really sent: version, digest
        // algorithm, no policy, a nonce and the wish for the certificate.
        prueba::escribir(p.carpeta / "q.tsq", pedida);
        auto texto =
            prueba::openssl({"ts", "-query", "-in", (p.carpeta / "q.tsq").string(), "-text"});
        EXPECT_NE(texto.find("Version: 1"), std::string::npos) << texto;
        EXPECT_NE(
            texto.find(r == Resumen::Sha256 ? "Hash Algorithm: sha256" : "Hash Algorithm: sha512"),
            std::string::npos);
        EXPECT_NE(texto.find("Policy OID: unspecified"), std::string::npos);
        EXPECT_NE(texto.find("Nonce: 0x"), std::string::npos);
        EXPECT_NE(texto.find("Certificate required: yes"), std::string::npos);

        prueba::escribir(p.carpeta / "token.der", token);
        prueba::escribir(p.carpeta / "datos.bin", DATOS);
        // The root is the trusted one and the intermediate is offered as a mere link, so openssl
        // has to build the chain from the authority's certificate.
        auto v = prueba::ejecutar(
            {"openssl", "ts", "-verify", "-token_in", "-in", (p.carpeta / "token.der").string(),
             "-data", (p.carpeta / "datos.bin").string(), "-CAfile", p.crt("raiz").string(),
             "-untrusted", p.crt("intermedia").string()});
        EXPECT_EQ(v.estado, 0) << v.salida << v.errores;
        EXPECT_NE(v.salida.find("Verification: OK"), std::string::npos);

        // The 14 bytes are given as pieces of 5 and 9. The token was made over the whole, so the
        // pieces must be hashed as one run.
        const Trozo trozos[] = {Trozo(DATOS).first(5), Trozo(DATOS).subspan(5)};
        auto sv = tsa::verificar(token, trozos);
        EXPECT_EQ(util::nombre_comun(X509_get_subject_name(sv.certificado.get())), "TSA de prueba");
        EXPECT_EQ(sv.certificados.size(), 3u);
        // The time is in seconds since the epoch. An hour of margin rules out a wrong unit or time
        // zone without depending on the clock's precision.
        EXPECT_LT(std::abs(sv.hora - static_cast<int64_t>(time(nullptr))), 3600);
        // With the first piece alone the digest differs, so a good token must still be refused for
        // these data.
        const Trozo otros[] = {Trozo(DATOS).first(5)};
        EXPECT_EQ(error_de([&] { tsa::verificar(token, otros); }),
                  "el sello de tiempo no corresponde a los datos");
    }

    // The time-stamp as the unsigned attribute of a signature, verified by OpenSSL.
    auto f =
        FirmanteArchivo::abrir(p.p12("p256", {"-certfile", p.cadena().string()}), p.contrasena);
    // The callback receives the signature value once it exists and returns the token that covers
    // it. It cannot be made earlier, because it depends on that value.
    auto cms = cms::firmar(f, Resumen::Sha256, util::calcular(Resumen::Sha256, DATOS),
                           [&](Trozo valor) { return tsa::sellar(tsa, Resumen::Sha256, valor); });
    prueba::escribir(p.carpeta / "firma.der", cms);
    // The content file datos.bin is the one written in the loop above, with the same bytes that
    // were signed here.
    auto v = prueba::ejecutar({"openssl", "cms", "-verify", "-inform", "DER", "-in",
                               (p.carpeta / "firma.der").string(), "-content",
                               (p.carpeta / "datos.bin").string(), "-binary", "-purpose", "any",
                               "-cades", "-CAfile", p.crt("raiz").string(), "-out", "/dev/null"});
    EXPECT_EQ(v.estado, 0) << v.errores;
    auto sd = cms::leer_signed_data(cms);
    // The signer belongs to sd, as does the signature value taken from it below, so sd has to stay
    // alive until the last check.
    auto *si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(sd.get()), 0);
    auto token = cms::valor_atributo(si, false, cms::oid::TIME_STAMP_TOKEN);
    ASSERT_TRUE(token);
    ASN1_OCTET_STRING *valor = CMS_SignerInfo_get0_signature(si);
    const Trozo firmado[] = {Trozo(ASN1_STRING_get0_data(valor), ASN1_STRING_length(valor))};
    // The token stamps the signature value and not DATOS, so it is verified against the bytes read
    // from the signer.
    EXPECT_EQ(error_de([&] { tsa::verificar(*token, firmado); }), "");
}

TEST(FirmaTsa, RespuestasQueSeRechazan) {
    const auto &p = pki();
    std::mutex m;
    // The server is started once, and each case swaps this function under the mutex that the
    // server's handler also takes.
    std::function<prueba::RespuestaHttp(const prueba::PeticionHttp &)> manejar;
    prueba::ServidorHttp servidor([&](const prueba::PeticionHttp &r) {
        std::lock_guard l(m);
        return manejar(r);
    });
    auto canned = [](Bytes b) { return prueba::RespuestaHttp{.cuerpo = std::move(b)}; };
    // Keeps the first reply, so that the replay case can return it again to later requests.
    Bytes guardada;
    struct Caso {
        std::string nombre;
        std::function<prueba::RespuestaHttp(const prueba::PeticionHttp &)> manejar;
        std::string error; // the start of it; "{url}" stands for the address
        std::chrono::milliseconds tiempo{20000};
    };
    // The case "otra huella" lacks both the right digest and the nonce, and the digest error is
    // the one expected, so the digest is compared first. "sin nonce" has the right digest and
    // therefore reaches the nonce check.
    const Caso casos[] = {
        {"rechazo",
         [&](auto &) {
             return canned({0x30, 0x05, 0x30, 0x03, 0x02, 0x01, 0x02});
         },
         "la TSA rechaza la petición (estado 2)"},
        {"concedido sin sello",
         [&](auto &) {
             return canned({0x30, 0x05, 0x30, 0x03, 0x02, 0x01, 0x00});
         },
         "la TSA no devuelve sello"},
        {"basura",
         [&](auto &) {
             return canned({'<', 'h', 't', 'm', 'l', '>'});
         },
         "respuesta de la TSA ilegible: "},
        {"sin nonce",
         [&](const prueba::PeticionHttp &r) {
             return canned(respuesta_a_consulta(
                 {"-digest", resumen_pedido(r.cuerpo), "-sha256", "-no_nonce", "-cert"}));
         },
         "el nonce del sello no coincide con el de la petición"},
        {"otra huella",
         [&](auto &) {
             return canned(respuesta_a_consulta(
                 {"-digest", std::string(64, 'A'), "-sha256", "-no_nonce", "-cert"}));
         },
         "el sello de la TSA no corresponde a los datos enviados"},
        {"repetida",
         [&](const prueba::PeticionHttp &r) {
             // The first call stores a valid reply and the later ones get the same bytes, whose
             // nonce belongs to the earlier request.
             if (guardada.empty())
                 guardada = prueba::respuesta_tsa(p, r.cuerpo);
             return canned(guardada);
         },
         "el nonce del sello no coincide con el de la petición"},
        // A fresh token over the right digest, for a nonce one bit away from the one sent (its
        // last byte sits just before the closing certReq BOOLEAN).
        {"otro nonce",
         [&](const prueba::PeticionHttp &r) {
             Bytes otra = r.cuerpo;
             // The closing BOOLEAN takes the last three bytes, size - 3 to size - 1, so size - 4
             // is the last byte of the nonce. Flipping its lowest bit keeps the length and the
             // request well formed.
             otra[otra.size() - 4] ^= 0x01;
             return canned(prueba::respuesta_tsa(p, otra));
         },
         "el nonce del sello no coincide con el de la petición"},
        {"2 MiB", [&](auto &) { return canned(Bytes(2u << 20, 0x30)); },
         "TSA {url}: la respuesta supera 1048576 bytes"},
        {"error HTTP", [&](auto &) { return prueba::RespuestaHttp{.estado = 500, .cuerpo = {}}; },
         "TSA {url}: respuesta HTTP 500"},
        {"lenta",
         [&](auto &) {
             // The reply takes 5000 ms and the client allows 300, so the call must end by its own
             // time limit. The exact text is not fixed beyond the address.
             return prueba::RespuestaHttp{.cuerpo = {}, .espera = std::chrono::milliseconds(5000)};
         },
         "TSA {url}: ", std::chrono::milliseconds(300)},
    };
    TsaHttp tsa;
    tsa.url = servidor.url();
    // The replayed answer is valid for the first request only.
    {
        std::lock_guard l(m);
        // Index 5 is the replay case. A case inserted before it would shift the index and prime
        // the wrong handler.
        manejar = casos[5].manejar;
    }
    // This call has to succeed, as it fills guardada. Without it, the replay case in the loop
    // would be a first request and would be accepted.
    EXPECT_EQ(error_de([&] { tsa::sellar(tsa, Resumen::Sha256, DATOS); }), "");
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        {
            std::lock_guard l(m);
            manejar = c.manejar;
        }
        tsa.tiempo = c.tiempo;
        auto e = error_de([&] { tsa::sellar(tsa, Resumen::Sha256, DATOS); });
        auto esperado = c.error;
        // The server's address is known only at run time, so the five characters of "{url}" are
        // replaced here.
        if (auto k = esperado.find("{url}"); k != std::string::npos)
            esperado.replace(k, 5, tsa.url);
        EXPECT_TRUE(e.starts_with(esperado)) << e;
    }

    TsaHttp otra;
    // An address that is not HTTP gives an error which names it, like the other failures of the
    // connection.
    otra.url = "ftp://127.0.0.1/x";
    EXPECT_TRUE(error_de([&] {
                    tsa::sellar(otra, Resumen::Sha256, DATOS);
                }).starts_with("TSA ftp://127.0.0.1/x: "));
    otra.url = servidor.url();
    // The server speaks plain http, so a user and password must be refused, not sent.
    otra.credenciales = std::pair<std::string, std::string>{"usuario", "secreto"};
    EXPECT_EQ(error_de([&] { tsa::sellar(otra, Resumen::Sha256, DATOS); }),
              "TSA " + servidor.url() + ": las credenciales solo se envían por https");
}

TEST(FirmaTsa, NonceYTokensSinCertificado) {
    // The nonce travels as a DER INTEGER. A first byte from 1 to 0x7F keeps it positive and at
    // exactly 8 bytes: 0 would be a redundant leading byte, and 0x80 or more would need an extra
    // one. It is random, hence the many rounds.
    for (int i = 0; i < 2000; ++i) {
        auto n = tsa::nonce();
        ASSERT_EQ(n.size(), 8u);
        ASSERT_GE(n[0], 1);
        ASSERT_LE(n[0], 0x7F);
    }
    // A token without the authority's certificate never verifies.
    const auto &p = pki();
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "datos.bin", DATOS);
    // The request leaves out -cert, so the authority does not put its certificate in the token.
    prueba::openssl({"ts", "-query", "-data", (t / "datos.bin").string(), "-sha256", "-out",
                     (t / "q.tsq").string()});
    auto r = prueba::respuesta_tsa(p, prueba::leer(t / "q.tsq"));
    prueba::escribir(t / "r.tsr", r);
    // The reply wraps the token together with a status. Only the token is what verificar takes.
    prueba::openssl({"ts", "-reply", "-in", (t / "r.tsr").string(), "-token_out", "-out",
                     (t / "token.der").string()});
    const Trozo trozos[] = {DATOS};
    auto token = prueba::leer(t / "token.der");
    EXPECT_EQ(error_de([&] { tsa::verificar(token, trozos); }),
              "el sello no incluye el certificado de la TSA");
    // Reading the content needs no certificate, so the time can be had from a token that does not
    // verify.
    auto ts = tsa::leer_tstinfo(token);
    EXPECT_NE(TS_TST_INFO_get_time(ts.get()), nullptr);

    // Zero bytes after the token must be tolerated, as happens when it is read from a padded
    // /Contents.
    auto cola = token;
    cola.push_back(0);
    cola.push_back(0);
    EXPECT_EQ(error_de([&] { tsa::leer_tstinfo(cola); }), "");
    // Bytes that are not CMS give a message of their own, checked by its start.
    EXPECT_EQ(error_de([&] {
                  tsa::leer_tstinfo(Bytes{0x30, 0x00});
              }).starts_with("el contenido de la firma no es CMS"),
              true);
}

} // namespace prueba_firma_tsa

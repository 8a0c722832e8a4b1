/*
 * Exercises the signer that takes its identities from a PKCS #11 token, with openssl as the
 * independent judge of fingerprints and signatures. Each test first fills a TokenPrueba with
 * certificates and keys, then calls FirmanteLlavero::listar to see what is offered or
 * FirmanteLlavero::nuevo to pick one identity by SHA-1 fingerprint and PIN. A signer obtained that
 * way feeds cms::firmar, and the result goes to openssl through files in the PKI's folder. The
 * token has to be filled before the call, since the expected lists and errors depend on its
 * contents.
 */
#include "motor/firma/llavero.h"

#include "firma_prueba.h"
#include "motor/firma/apariencia.h"
#include "motor/firma/cms.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <map>

namespace prueba_firma_llavero {

using namespace plumara_core::firma;
using prueba::error_de;

namespace {

using prueba::nombres;
using prueba::pki;

// `openssl x509 -fingerprint -sha1` without the colons.
std::string huella_openssl(const std::filesystem::path &crt) {
    // openssl prints a label, an equals sign and colon-separated pairs. Keeping the hex digits
    // after the sign drops the colons and the line end, and leaves the letters in the upper case
    // that util::hex is compared with.
    auto s = prueba::openssl({"x509", "-in", crt.string(), "-noout", "-fingerprint", "-sha1"});
    std::string r;
    for (char c : s.substr(s.find('=') + 1))
        if (std::isxdigit(static_cast<unsigned char>(c)))
            r += c;
    return r;
}

// Gives the fingerprint as raw bytes, the form nuevo takes. It comes from openssl, so a mistake in
// the engine's own hashing could not cancel itself out.
Bytes huella_de(const std::string &hoja) {
    return prueba::hex_a_bytes(huella_openssl(pki().crt(hoja)));
}

// An Ed25519 certificate, self-signed, in the PKI's folder.
std::filesystem::path certificado_ed25519() {
    const auto &p = pki();
    auto key = p.carpeta / "ed.key", crt = p.carpeta / "ed.crt";
    // The certificate file marks the work as done. Generating it again would make a new key and so
    // another fingerprint.
    if (!std::filesystem::exists(crt)) {
        prueba::openssl({"genpkey", "-algorithm", "ed25519", "-out", key.string()});
        prueba::openssl({"req", "-x509", "-key", key.string(), "-out", crt.string(), "-days", "30",
                         "-subj", "/CN=Firmante Ed25519"});
    }
    return crt;
}

} // namespace

TEST(FirmaLlavero, ListaIdentidadesConLaHuellaDeOpenSsl) {
    const auto &p = pki();
    prueba::TokenPrueba t;
    t.identidad(p, "rsa", "01");
    t.identidad(p, "p256", "02");
    t.certificado(p.crt("intermedia"), "03"); // no key: feeds chains only
    t.certificado(p.crt("raiz"), "04");

    auto lista = FirmanteLlavero::listar(std::nullopt);
    // Four certificates are on the token but two have a key beside them, and those are the
    // identities.
    ASSERT_EQ(lista.size(), 2u);
    // Indexed by name because the order of the listing is not part of what is tested.
    std::map<std::string, IdentidadLlavero> por_nombre;
    for (auto &i : lista)
        por_nombre[i.nombre] = i;
    for (auto [nombre, hoja] : {std::pair{"Firmante RSA", "rsa"}, {"Firmante P-256", "p256"}}) {
        SCOPED_TRACE(hoja);
        ASSERT_TRUE(por_nombre.count(nombre));
        const auto &i = por_nombre[nombre];
        EXPECT_EQ(i.emisor, "Intermedia de prueba");
        EXPECT_EQ(i.dn, "cn=" + std::string(nombre) + ", o=Plumara Pruebas");
        EXPECT_EQ(util::hex(i.huella), huella_openssl(p.crt(hoja)));
    }

    // A token URI narrows the search to the tokens it names.
    struct Caso {
        std::string uri;
        size_t identidades;
    };
    // A URI that names no present token gives an empty list, not an error. Text without the
    // pkcs11: scheme, tried below, is refused with a message.
    for (const auto &c : {Caso{"pkcs11:token=prueba", 2}, Caso{"pkcs11:token=otro", 0}}) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(FirmanteLlavero::listar(c.uri).size(), c.identidades);
    }
    EXPECT_EQ(error_de([] { FirmanteLlavero::listar("token=prueba"); }),
              "dirección PKCS #11 no válida: token=prueba");
}

TEST(FirmaLlavero, FirmaQueOpenSslVerificaConLaCadenaDelToken) {
    const auto &p = pki();
    const Bytes datos{'h', 'o', 'l', 'a'};
    // openssl takes the signed content from a file, because the signature is checked as a detached
    // one.
    prueba::escribir(p.carpeta / "datos_llavero.bin", datos);
    // With the hashing mechanisms, and without them (the token signs a DigestInfo; SoftHSM's
    // ECDSA is always raw, over the digest cut to the curve's size).
    const std::vector<std::vector<std::string>> configuraciones = {
        {}, {"CKM_SHA256_RSA_PKCS", "CKM_SHA384_RSA_PKCS", "CKM_SHA512_RSA_PKCS"}};
    for (const auto &sin : configuraciones) {
        SCOPED_TRACE(sin.size());
        // A new token for each configuration, built without the mechanisms listed in sin. The
        // trace above shows 0 or 3, the number left out.
        prueba::TokenPrueba t(sin);
        t.identidad(p, "rsa", "01");
        t.identidad(p, "p256", "02");
        t.certificado(p.crt("intermedia"), "03");
        t.certificado(p.crt("raiz"), "04");
        t.certificado(p.crt("k1"), "05"); // an unrelated root never travels

        for (auto [hoja, alg] : {std::pair{"rsa", AlgoritmoClave::Rsa},
                                 std::pair{"p256", AlgoritmoClave::EcdsaP256}}) {
            // Two identities share the token, so the fingerprint is what selects the key.
            auto f = FirmanteLlavero::nuevo(std::nullopt, huella_de(hoja), t.pin);
            EXPECT_EQ(f.algoritmo(), alg);
            // The SHA-1 of the certificate's DER is its fingerprint, so this proves that the
            // signer carries the certificate that was asked for.
            EXPECT_EQ(huella_openssl(p.crt(hoja)),
                      util::hex(util::sha1(cms::der_certificado(f.certificado()))));
            // The chain leaves out the leaf and runs from its issuer up to the root. The order
            // matters in this comparison, and the unrelated k1 must be absent.
            EXPECT_EQ(nombres(f.cadena()),
                      (std::vector<std::string>{"Intermedia de prueba", "Raiz de prueba"}));
            for (Resumen r : {Resumen::Sha256, Resumen::Sha384, Resumen::Sha512}) {
                SCOPED_TRACE(testing::Message() << hoja << " " << static_cast<int>(r));
                // The signer is handed a digest, not the data. With P-256 the longer digests are
                // the interesting ones: SHA-512 gives 64 bytes and the curve takes 32.
                auto firma = cms::firmar(f, r, util::calcular(r, datos));
                prueba::escribir(p.carpeta / "llavero.der", firma);
                // Only the root is given: the intermediate must come inside the signature.
                auto v = prueba::ejecutar({"openssl", "cms", "-verify", "-inform", "DER", "-in",
                                           (p.carpeta / "llavero.der").string(), "-content",
                                           (p.carpeta / "datos_llavero.bin").string(), "-binary",
                                           "-purpose", "any", "-CAfile", p.crt("raiz").string(),
                                           "-out", "/dev/null"});
                // Purpose "any" lifts openssl's demand for an e-mail signing certificate, so a
                // failure here points to the signature or the chain.
                EXPECT_EQ(v.estado, 0) << v.errores;
            }
        }
    }
}

// Goes through the ways of choosing an identity that must fail, each with its exact message, and
// then checks that the same token still works.
TEST(FirmaLlavero, RechazosAlElegirLaIdentidad) {
    const auto &p = pki();
    prueba::TokenPrueba t;
    t.identidad(p, "rsa", "01");
    t.identidad(p, "p256", "02");
    t.certificado(p.crt("intermedia"), "03");
    // Ed25519 certificate beside a key of the same id: listed, never a signer.
    t.certificado(certificado_ed25519(), "09");
    // The P-384 key shares id 09 with the Ed25519 certificate. A matching id is enough to be
    // listed, while the certificate's key type decides the refusal.
    t.clave(p.key("p384"), "09");

    const std::string sin_identidad =
        "no hay ninguna identidad con esa huella en el almacén de certificados";
    // The first 10 of the 20 bytes: a prefix of a real fingerprint must not select its identity.
    Bytes corta = huella_de("rsa");
    corta.resize(10);
    struct Caso {
        std::string nombre;
        std::optional<Bytes> huella;
        std::optional<std::string> pin;
        std::string error;
    };
    // An empty fingerprint and an absent one differ. Bytes{} is a value that matches nothing,
    // while nullopt leaves the choice to the signer, which refuses because there are three
    // candidates. The PIN errors need a fingerprint that does exist.
    const Caso casos[] = {
        {"sin PIN", huella_de("rsa"), std::nullopt, "PIN"},
        {"PIN equivocado", huella_de("p256"), "0000", "el PIN no es correcto"},
        {"huella desconocida", Bytes(20, 0), t.pin, sin_identidad},
        {"certificado sin clave", huella_de("intermedia"), t.pin, sin_identidad},
        {"huella corta", corta, t.pin, sin_identidad},
        {"huella vacía", Bytes{}, t.pin, sin_identidad},
        {"sin huella", std::nullopt, t.pin,
         "hay 3 identidades en el almacén de certificados: indica cuál con su huella"},
        // The key type is refused before any PIN is asked for.
        {"Ed25519", util::sha1(prueba::leer(t.carpeta / "c09.der")), std::nullopt,
         "tipo de clave no admitido: 1.3.101.112"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(error_de([&] { FirmanteLlavero::nuevo(std::nullopt, c.huella, c.pin); }),
                  c.error);
    }
    // The three are rsa, p256 and the Ed25519 certificate. The intermediate has no key and is not
    // counted.
    EXPECT_EQ(FirmanteLlavero::listar(std::nullopt).size(), 3u);

    // After the refusals the right PIN still opens the token.
    auto f = FirmanteLlavero::nuevo(std::nullopt, huella_de("p256"), t.pin);
    EXPECT_FALSE(f.firmar(Resumen::Sha256, Bytes{1, 2, 3}).empty());
}

// With nothing on the token, listing succeeds and is empty, while choosing without a fingerprint
// fails with the same message as too many candidates, here with a count of 0.
TEST(FirmaLlavero, TokenVacio) {
    prueba::TokenPrueba t;
    EXPECT_TRUE(FirmanteLlavero::listar(std::nullopt).empty());
    EXPECT_EQ(error_de([&] { FirmanteLlavero::nuevo(std::nullopt, std::nullopt, t.pin); }),
              "hay 0 identidades en el almacén de certificados: indica cuál con su huella");
}

} // namespace prueba_firma_llavero

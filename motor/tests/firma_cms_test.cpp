/*
 * Checks CMS signatures in both directions: openssl verifies the ones made here, and the reading
 * code verifies the ones openssl makes. The usual path is to digest the content, sign the digest
 * with cms::firmar, parse the DER with leer_signed_data, pick the signer's certificate, and pass
 * both to verificar_signer_info. CMS_SignerInfo pointers are borrowed from the parsed message, so
 * its owner has to stay alive while they are used. The last test goes one level down, to raw
 * signature verification and to whether one certificate signed another.
 */
#include "motor/firma/cms.h"

#include "firma_prueba.h"
#include "motor/error.h"
#include "motor/firma/der.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <openssl/pem.h>

namespace prueba_firma_cms {

using namespace plumara_core::firma;
using prueba::error_de;

namespace {

using prueba::pki;

// The archive includes the chain file, so the signer carries the intermediate and the root and its
// CMS ends up with three certificates.
FirmanteArchivo firmante(const std::string &hoja) {
    const auto &p = pki();
    return FirmanteArchivo::abrir(p.p12(hoja, {"-certfile", p.cadena().string()}), p.contrasena);
}

// A signer that ships whatever chain it is given.
class FirmanteConCadena : public Firmante {
public:
    // The chain is taken over, but the wrapped signer is held by reference and must outlive this
    // object.
    FirmanteConCadena(const Firmante &f, std::vector<Certificado> c) : f_(f), c_(std::move(c)) {}
    X509 *certificado() const override { return f_.certificado(); }
    const std::vector<Certificado> &cadena() const override { return c_; }
    AlgoritmoClave algoritmo() const override { return f_.algoritmo(); }
    Bytes firmar(Resumen r, Trozo d) const override { return f_.firmar(r, d); }

private:
    const Firmante &f_;
    std::vector<Certificado> c_;
};

// Takes borrowed pointers and stores what copia returns for each, so one certificate may be listed
// twice to build a chain with a duplicate.
std::vector<Certificado> lista(std::initializer_list<X509 *> xs) {
    std::vector<Certificado> r;
    for (auto *x : xs)
        r.push_back(copia(x));
    return r;
}

// Contains a zero and a 0xFF byte, so it is not text. The openssl commands that sign or verify it
// get -binary to prevent line-end conversion.
const Bytes DATOS{'%', 'P', 'D', 'F', ' ', 'r', 'a', 'n', 'g', 'o', 0, 0xFF};

// The result is owned by c and must not be freed or used after it.
CMS_SignerInfo *primer_firmante(CMS_ContentInfo *c) {
    return sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(c), 0);
}

// The caller owns the returned certificate and has to wrap or free it.
X509 *leer_pem(const std::filesystem::path &ruta) {
    FILE *f = fopen(ruta.c_str(), "rb");
    X509 *x = PEM_read_X509(f, nullptr, nullptr, nullptr);
    fclose(f);
    return x;
}

// Position of each needle in the text, or npos.
std::vector<size_t> posiciones(const std::string &t, const std::vector<std::string> &agujas) {
    std::vector<size_t> r;
    for (auto &a : agujas)
        r.push_back(t.find(a));
    return r;
}

} // namespace

TEST(FirmaCms, OpenSslVerificaLaFirmaYSusAtributos) {
    const auto &p = pki();
    prueba::escribir(p.carpeta / "datos.bin", DATOS);
    struct Caso {
        std::string hoja;
        Resumen r;
        std::string alg_firma, alg_resumen;
    };
    // P-256 is paired with SHA-512 to show that the digest does not follow from the curve. The
    // signature algorithm of RSA names no digest, while that of ECDSA does, so the RSA digest has
    // to be found in its own field.
    const Caso casos[] = {
        {"rsa", Resumen::Sha256, ":rsaEncryption", ":sha256"},
        {"p256", Resumen::Sha512, ":ecdsa-with-SHA512", ":sha512"},
        {"p384", Resumen::Sha384, ":ecdsa-with-SHA384", ":sha384"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.hoja);
        auto f = firmante(c.hoja);
        // Signing receives the digest and not the data, so the signature is detached and openssl
        // needs the data again through -content.
        auto cms = cms::firmar(f, c.r, util::calcular(c.r, DATOS));
        prueba::escribir(p.carpeta / "firma.der", cms);
        // Only the root is supplied, so the path can be built only if the intermediate travels
        // inside the CMS. -cades makes openssl check the signing-certificate attribute too, and
        // -purpose any lifts its default demand for an e-mail certificate.
        auto v =
            prueba::ejecutar({"openssl", "cms", "-verify", "-inform", "DER", "-in",
                              (p.carpeta / "firma.der").string(), "-content",
                              (p.carpeta / "datos.bin").string(), "-binary", "-purpose", "any",
                              "-cades", "-CAfile", p.crt("raiz").string(), "-out", "/dev/null"});
        EXPECT_EQ(v.estado, 0) << v.errores;

        auto arbol = prueba::openssl(
            {"asn1parse", "-inform", "DER", "-in", (p.carpeta / "firma.der").string()});
        auto pos = posiciones(
            arbol, {":contentType", ":messageDigest", ":id-smime-aa-signingCertificateV2"});
        pos.push_back(arbol.rfind(c.alg_firma)); // the signer's, after the certificates
        for (auto x : pos)
            ASSERT_NE(x, std::string::npos) << arbol;
        // DER orders a SET OF by encoded bytes. Each attribute starts with the same tag, so the
        // length that follows decides and the shortest attribute comes first.
        EXPECT_LT(pos[0], pos[1]);
        EXPECT_LT(pos[1], pos[2]);
        EXPECT_LT(pos[2], pos[3]);
        // The signing time is left out of the CMS, and with no time-stamp callback there is no
        // token either.
        EXPECT_EQ(arbol.find(":signingTime"), std::string::npos);
        EXPECT_EQ(arbol.find(":id-smime-aa-timeStampToken"), std::string::npos);
        EXPECT_NE(arbol.find(c.alg_resumen), std::string::npos);

        // Read back: three signed attributes, none unsigned, the signing-certificate-v2 hash is
        // SHA-256 (algorithm absent) whatever the signing digest.
        auto sd = cms::leer_signed_data(cms);
        auto *si = primer_firmante(sd.get());
        EXPECT_EQ(CMS_signed_get_attr_count(si), 3);
        // OpenSSL returns -1 when the unsigned set is missing altogether, so zero and below both
        // mean none.
        EXPECT_LE(CMS_unsigned_get_attr_count(si), 0);
        auto sc = cms::leer_signing_certificate_v2(
            *cms::valor_atributo(si, true, cms::oid::SIGNING_CERTIFICATE_V2));
        ASSERT_EQ(sc.certs.size(), 1u);
        // SHA-256 is the default of this field, and DER requires a default value to be omitted.
        EXPECT_FALSE(sc.certs[0].algoritmo);
        EXPECT_EQ(sc.certs[0].hash,
                  util::calcular(Resumen::Sha256, cms::der_certificado(f.certificado())));
        ASSERT_TRUE(sc.certs[0].emisor_serie);
        EXPECT_EQ(sc.certs[0].emisor_serie->emisor.size(), 1u);
        // Encoding the parsed structure again must give the attribute's original bytes, which
        // shows that reading loses nothing.
        EXPECT_EQ(cms::der_de(sc),
                  *cms::valor_atributo(si, true, cms::oid::SIGNING_CERTIFICATE_V2));

        auto certs = cms::certificados(sd.get());
        EXPECT_EQ(certs.size(), 3u);
        X509 *cert = cms::certificado_firmante(si, certs);
        ASSERT_NE(cert, nullptr);
        // The certificate found was parsed from the CMS and is a different object from the
        // signer's, so contents are compared and not pointers.
        EXPECT_EQ(X509_cmp(cert, f.certificado()), 0);
        // On success the digest algorithm is returned, and ampliar converts the signing enum to
        // the wider one that includes SHA-1.
        EXPECT_EQ(cms::verificar_signer_info(si, cert, util::calcular(c.r, DATOS), cms::oid::DATA),
                  ampliar(c.r));
    }
}

TEST(FirmaCms, LecturaYComprobacionDeAtributos) {
    auto f = firmante("p256");
    auto h = util::calcular(Resumen::Sha256, DATOS);
    auto cms = cms::firmar(f, Resumen::Sha256, h);
    // A /Contents placeholder: the signature followed by thousands of zeros.
    Bytes relleno = cms;
    // The parser has to stop where the outer DER element ends and accept the zeros behind it.
    relleno.resize(cms.size() + 8000, 0);
    auto sd = cms::leer_signed_data(relleno);
    auto certs = cms::certificados(sd.get());
    auto *si = primer_firmante(sd.get());
    X509 *cert = cms::certificado_firmante(si, certs);
    ASSERT_NE(cert, nullptr);
    // Without candidates the lookup gives null instead of throwing, so callers have to test the
    // result.
    EXPECT_EQ(cms::certificado_firmante(si, {}), nullptr);
    EXPECT_FALSE(cms::valor_atributo(si, true, cms::oid::SIGNING_TIME));

    auto otro_h = util::calcular(Resumen::Sha256, Bytes{1});
    auto ajeno = firmante("p384");
    struct Caso {
        std::function<void()> f;
        std::string error;
    };
    // The first three cases each change one argument: the digest, the expected content type, or
    // the certificate. The lambdas capture by reference and run in the loop below, so what they
    // use has to live until then.
    const Caso casos[] = {
        {[&] { cms::verificar_signer_info(si, cert, otro_h, cms::oid::DATA); },
         "el resumen firmado no coincide con el del documento: el contenido ha cambiado"},
        {[&] { cms::verificar_signer_info(si, cert, h, cms::oid::TST_INFO); },
         "content-type 1.2.840.113549.1.7.1 y se esperaba 1.2.840.113549.1.9.16.1.4"},
        {[&] { cms::verificar_signer_info(si, ajeno.certificado(), h, cms::oid::DATA); },
         "el atributo signing-certificate-v2 no corresponde al certificado del firmante"},
        {[&] {
             cms::leer_signed_data(Bytes{'n', 'o'});
         },
         "el contenido de la firma no es CMS: "},
        {[&] {
             // The intermediate appears twice. Certificates form a DER set, where equal elements
             // are refused.
             FirmanteConCadena doble(f, lista({f.cadena()[0].get(), f.cadena()[0].get()}));
             cms::firmar(doble, Resumen::Sha256, h);
         },
         "error de codificación: dos elementos iguales en un conjunto DER"},
        {[&] {
             // Signing adds the signer's certificate by itself, so a chain that also lists it
             // creates a duplicate.
             FirmanteConCadena repetido(f, lista({f.certificado()}));
             cms::firmar(repetido, Resumen::Sha256, h);
         },
         "error de codificación: dos elementos iguales en un conjunto DER"},
        {[&] {
             cms::firmar(f, Resumen::Sha256, h, [](Trozo) {
                 // 04 01 AA is one complete element, and the final 00 is one byte too many. The
                 // token must be exactly one DER element.
                 return Bytes{0x04, 0x01, 0xAA, 0x00};
             });
         },
         "no se pudo obtener el sello de tiempo: sobran bytes en el sello de tiempo"},
        {[&] {
             cms::firmar(f, Resumen::Sha256, h,
                         [](Trozo) -> Bytes { throw plumara_core::Error("sin red"); });
         },
         "no se pudo obtener el sello de tiempo: sin red"},
    };
    for (const auto &c : casos) {
        auto e = error_de(c.f);
        EXPECT_TRUE(e.starts_with(c.error)) << e;
    }

    // Data content instead of signed data.
    const auto &p = pki();
    prueba::escribir(p.carpeta / "datos.bin", DATOS);
    // openssl wraps the bytes as plain CMS data. This parses as CMS, so the refusal has to come
    // from the content type, whose identifier the message shows.
    prueba::openssl({"cms", "-data_create", "-in", (p.carpeta / "datos.bin").string(), "-outform",
                     "DER", "-out", (p.carpeta / "data.der").string()});
    EXPECT_EQ(error_de([&] { cms::leer_signed_data(prueba::leer(p.carpeta / "data.der")); }),
              "el CMS no es SignedData (1.2.840.113549.1.7.1)");

    // With a token the one unsigned attribute holds it, as it came.
    const Bytes token = plumara_core::firma::der::octetos(Bytes{1, 2, 3});
    auto con_sello = cms::firmar(f, Resumen::Sha256, h, [&](Trozo) { return token; });
    auto sd2 = cms::leer_signed_data(con_sello);
    auto *si2 = primer_firmante(sd2.get());
    EXPECT_EQ(CMS_unsigned_get_attr_count(si2), 1);
    EXPECT_EQ(cms::valor_atributo(si2, false, cms::oid::TIME_STAMP_TOKEN), token);
}

TEST(FirmaCms, FirmasAjenas) {
    const auto &p = pki();
    prueba::escribir(p.carpeta / "datos.bin", DATOS);
    struct Caso {
        std::string nombre, hoja;
        std::vector<std::string> opciones;
        std::string error;
        // Has to agree with the -md option of the case. It selects the digest computed for the
        // check and is also the value expected back.
        ResumenOSha1 resumen = ResumenOSha1::Sha256;
    };
    // The two CAdES cases and the SHA-1 one must pass, even with attributes that cms::firmar does
    // not write. Leaving out -cades drops the certificate attribute, and -noattr drops the signed
    // attributes altogether; both must be refused.
    const Caso casos[] = {
        {"CAdES de OpenSSL, con signingTime", "p256", {"-cades", "-md", "sha256"}, ""},
        {"CAdES de OpenSSL con SHA-384 y RSA",
         "rsa",
         {"-cades", "-md", "sha384"},
         "",
         ResumenOSha1::Sha384},
        {"signing-certificate de SHA-1", "rsa", {"-cades", "-md", "sha1"}, "", ResumenOSha1::Sha1},
        {"sin atributo de certificado",
         "p256",
         {"-md", "sha256"},
         "falta el atributo signing-certificate(-v2) que exige PAdES (§12.8.3.4.3 f)"},
        {"RSA-PSS",
         "rsa",
         {"-cades", "-md", "sha256", "-keyopt", "rsa_padding_mode:pss"},
         "RSASSA-PSS aún no admitido al validar"},
        {"sin atributos firmados",
         "p256",
         {"-noattr", "-md", "sha256"},
         "la firma no lleva atributos firmados (CAdES los exige)"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        std::vector<std::string> a{"cms",
                                   "-sign",
                                   "-binary",
                                   "-in",
                                   (p.carpeta / "datos.bin").string(),
                                   "-signer",
                                   p.crt(c.hoja).string(),
                                   "-inkey",
                                   p.key(c.hoja).string(),
                                   "-outform",
                                   "DER",
                                   "-out",
                                   (p.carpeta / "ajena.der").string()};
        a.insert(a.end(), c.opciones.begin(), c.opciones.end());
        prueba::openssl(a);
        auto sd = cms::leer_signed_data(prueba::leer(p.carpeta / "ajena.der"));
        auto certs = cms::certificados(sd.get());
        auto *si = primer_firmante(sd.get());
        X509 *cert = cms::certificado_firmante(si, certs);
        // The certificate is found in the failing cases too, so their error comes from the
        // verification and not from the lookup.
        ASSERT_NE(cert, nullptr);
        auto h = util::calcular(c.resumen, DATOS);
        if (c.error.empty())
            EXPECT_EQ(cms::verificar_signer_info(si, cert, h, cms::oid::DATA), c.resumen);
        else
            EXPECT_EQ(error_de([&] { cms::verificar_signer_info(si, cert, h, cms::oid::DATA); }),
                      c.error);
    }
}

TEST(FirmaCms, VerificarYFirmadoPor) {
    const auto &p = pki();
    std::map<std::string, Certificado> c;
    // Certificado takes ownership of the parsed certificate, and the map keeps it alive for the
    // borrowed public keys used further down.
    for (std::string n : {"raiz", "intermedia", "p256", "rsa", "k1"})
        c[n] = Certificado(leer_pem(p.crt(n)));
    EXPECT_TRUE(cms::firmado_por(c["p256"].get(), c["intermedia"].get()));
    EXPECT_TRUE(cms::firmado_por(c["rsa"].get(), c["intermedia"].get()));
    EXPECT_TRUE(cms::firmado_por(c["intermedia"].get(), c["raiz"].get()));
    EXPECT_TRUE(cms::firmado_por(c["raiz"].get(), c["raiz"].get()));
    EXPECT_FALSE(cms::firmado_por(c["p256"].get(), c["raiz"].get()));
    // The intermediate is signed by the root, so unlike the root it does not verify against
    // itself.
    EXPECT_FALSE(cms::firmado_por(c["intermedia"].get(), c["intermedia"].get()));
    EXPECT_FALSE(cms::firmado_por(c["k1"].get(), c["k1"].get())); // unsupported curve

    auto algoritmo = [](const char *oid) {
        X509_ALGOR *a = X509_ALGOR_new();
        // X509_ALGOR_set0 takes over the object identifier, so only the X509_ALGOR is freed.
        // V_ASN1_UNDEF leaves the parameters absent.
        X509_ALGOR_set0(a, OBJ_txt2obj(oid, 1), V_ASN1_UNDEF, nullptr);
        return std::unique_ptr<X509_ALGOR, decltype(&X509_ALGOR_free)>(a, X509_ALGOR_free);
    };
    auto ecdsa256 = algoritmo("1.2.840.10045.4.3.2");
    // This identifier says RSA but no digest, so verifying with it needs the digest as a separate
    // argument. The ECDSA one above already implies SHA-256 and works with nullopt.
    auto rsa = algoritmo("1.2.840.113549.1.1.1");
    auto raro = algoritmo("1.2.3.4");
    // The key is borrowed from the certificate in the map.
    auto pub = [&](const char *n) { return X509_get_X509_PUBKEY(c[n].get()); };
    const Bytes datos{1, 2, 3};
    auto f = firmante("p256");
    auto buena = f.firmar(Resumen::Sha256, datos);
    // A valid signature plus one zero byte. The DER has to end with the signature, so it is
    // reported as badly encoded and not as a mismatch.
    auto con_cola = buena;
    con_cola.push_back(0);
    struct Caso {
        std::function<void()> f;
        std::string error;
    };
    // The first case is the control and must give no error. The later ones reuse its ECDSA
    // signature, even with the secp256k1 and RSA keys, where the curve, the missing digest, the
    // mismatch or the unknown algorithm is what gets reported.
    const Caso casos[] = {
        {[&] { cms::verificar(pub("p256"), ecdsa256.get(), std::nullopt, datos, buena); }, ""},
        {[&] { cms::verificar(pub("p256"), ecdsa256.get(), std::nullopt, Bytes{9}, buena); },
         "la firma ECDSA no corresponde"},
        {[&] { cms::verificar(pub("p256"), ecdsa256.get(), std::nullopt, datos, con_cola); },
         "firma ECDSA mal codificada: DER no válido"},
        {[&] { cms::verificar(pub("k1"), ecdsa256.get(), std::nullopt, datos, buena); },
         "curva no admitida al validar: 1.3.132.0.10"},
        {[&] { cms::verificar(pub("rsa"), rsa.get(), std::nullopt, datos, buena); },
         "falta el algoritmo de resumen"},
        {[&] { cms::verificar(pub("rsa"), rsa.get(), ResumenOSha1::Sha256, datos, buena); },
         "la firma RSA no corresponde"},
        {[&] { cms::verificar(pub("rsa"), raro.get(), std::nullopt, datos, buena); },
         "algoritmo de firma no admitido: 1.2.3.4"},
    };
    for (const auto &k : casos)
        EXPECT_EQ(error_de(k.f), k.error);
}

} // namespace prueba_firma_cms

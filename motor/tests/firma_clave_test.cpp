/*
 * Checks opening a PKCS #12 archive into a signer, the key derivation behind it, and the
 * signatures it makes, with OpenSSL or fixed expected values as the reference. Keys and
 * certificates come from pki(). Archives are built from them with openssl options or assembled by
 * hand, then passed to FirmanteArchivo, whose signer gives the algorithm, the certificate, the
 * chain and the signatures. Failures are compared as text through error_de, which yields an empty
 * string when nothing is thrown. The tests write their files into the shared folder p.carpeta, so
 * a reused file name is overwritten.
 */
#include "motor/firma/clave.h"

#include "firma_prueba.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <fstream>

#include <openssl/ec.h>
#include <openssl/pkcs12.h>

namespace prueba_firma_clave {

using namespace plumara_core::firma;
using prueba::error_de;

namespace {

using prueba::hex_a_bytes;
using prueba::nombres;
using prueba::pki;

} // namespace

TEST(FirmaClave, VariantesDePkcs12) {
    const auto &p = pki();
    const std::string cadena = p.cadena().string();
    using Nombres = std::vector<std::string>;
    // When error is set it is matched as a prefix, and algoritmo and cadena are ignored because
    // the signer never exists.
    struct Caso {
        std::string nombre;
        Bytes archivo;
        std::string contrasena;
        std::string error; // empty: it opens
        AlgoritmoClave algoritmo = AlgoritmoClave::Rsa;
        // Expected names of the certificates besides the signer's own, nearest issuer first. The
        // default is an empty chain, which is what an archive built without -certfile gives.
        Nombres cadena = {};
    };
    const Nombres ir = {"Intermedia de prueba", "Raiz de prueba"};
    const std::string malo = "contraseña incorrecta (el MAC del archivo no coincide)";
    // With a MAC a wrong password is told apart from damage. Without one the error can only say
    // that it is one or the other. The disordered case stores root, secp256k1, P-256 and
    // intermediate, and must come out as intermediate, root and then the unrelated secp256k1
    // certificate, with the signer's own left out.
    const Caso casos[] = {
        {"PBES2 AES-256 y MAC SHA-256",
         p.p12("rsa", {"-certfile", cadena, "-keypbe", "AES-256-CBC", "-certpbe", "AES-256-CBC",
                       "-macalg", "sha256"}),
         p.contrasena, "", AlgoritmoClave::Rsa, ir},
        {"3DES y MAC SHA-1",
         p.p12("p256", {"-certfile", cadena, "-keypbe", "PBE-SHA1-3DES", "-certpbe",
                        "PBE-SHA1-3DES", "-macalg", "sha1"}),
         p.contrasena, "", AlgoritmoClave::EcdsaP256, ir},
        {"P-384 con MAC SHA-512", p.p12("p384", {"-macalg", "sha512"}), p.contrasena, "",
         AlgoritmoClave::EcdsaP384},
        {"contraseña equivocada", p.p12("p384", {}), "otra", malo},
        {"contraseña vacía equivocada", p.p12("p384", {}), "", malo},
        {"sin MAC", p.p12("p256", {"-nomac"}), p.contrasena, "", AlgoritmoClave::EcdsaP256},
        {"sin MAC, contraseña equivocada", p.p12("p256", {"-nomac"}), "otra",
         "contraseña incorrecta o archivo dañado"},
        {"RC2-40 heredado", p.p12("rsa", {"-legacy"}), p.contrasena,
         "cifrado del PKCS #12 no admitido: 1.2.840.113549.1.12.1.6 (se admiten PBES2 y "
         "PBE-SHA1-3DES; RC2 y RC4 son inseguros)"},
        {"dos claves", prueba::p12_a_mano({p.key("rsa"), p.key("p256")}, {p.crt("rsa")}, "x"), "x",
         "el archivo debe contener exactamente una clave privada y tiene 2"},
        {"ninguna clave", prueba::p12_a_mano({}, {p.crt("rsa")}, "x"), "x",
         "el archivo debe contener exactamente una clave privada y tiene 0"},
        {"sin certificados", prueba::p12_a_mano({p.key("rsa")}, {}, "x"), "x",
         "el archivo no contiene certificados"},
        {"certificado ajeno", prueba::p12_a_mano({p.key("rsa")}, {p.crt("p256")}, "x"), "x",
         "el archivo no contiene el certificado de su clave privada"},
        {"secp256k1", prueba::p12_a_mano({p.key("k1")}, {p.crt("k1")}, "x"), "x",
         "curva elíptica no admitida: 1.3.132.0.10 (se admiten P-256 y P-384)"},
        {"cadena desordenada y un ajeno",
         prueba::p12_a_mano({p.key("p256")},
                            {p.crt("raiz"), p.crt("k1"), p.crt("p256"), p.crt("intermedia")}, "x"),
         "x",
         "",
         AlgoritmoClave::EcdsaP256,
         {"Intermedia de prueba", "Raiz de prueba", "Firmante secp256k1"}},
        {"contraseña fuera del plano básico", p.p12("rsa", {}), "\xF0\x9F\x98\x80",
         "la contraseña tiene caracteres que no caben en un BMPString"},
        {"no es PKCS #12", Bytes{'h', 'o', 'l', 'a'}, "",
         "no es un archivo PKCS #12 (.p12/.pfx) válido: "},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        if (!c.error.empty()) {
            auto e = error_de([&] { FirmanteArchivo::abrir(c.archivo, c.contrasena); });
            // A prefix is enough because some messages, such as the one for a file that is not
            // PKCS #12, end in a colon followed by further detail.
            EXPECT_TRUE(e.starts_with(c.error)) << e;
            continue;
        }
        auto f = FirmanteArchivo::abrir(c.archivo, c.contrasena);
        EXPECT_EQ(f.algoritmo(), c.algoritmo);
        // The certificate must name the same algorithm as the private key, so a signer cannot
        // announce one and sign with another.
        EXPECT_EQ(clave::algoritmo_de_certificado(f.certificado()), c.algoritmo);
        EXPECT_EQ(nombres(f.cadena()), c.cadena);
    }

    auto ruta = p.carpeta / "no-existe.p12";
    EXPECT_TRUE(error_de([&] {
                    FirmanteArchivo::desde_archivo(ruta, "x");
                }).starts_with("leyendo " + ruta.string() + ": "));
    {
        // The inner block closes the stream, so the file has its full size on disk before it is
        // opened below.
        std::ofstream grande(p.carpeta / "grande.p12", std::ios::binary);
        // Seeking to the limit and writing one byte makes a file of exactly one byte too many:
        // 16777216 + 1 = 16777217, the figure in the expected message.
        grande.seekp(p12::MAX_ARCHIVO);
        grande.put(0);
    }
    EXPECT_EQ(error_de([&] { FirmanteArchivo::desde_archivo(p.carpeta / "grande.p12", "x"); }),
              "leyendo " + (p.carpeta / "grande.p12").string() +
                  ": el archivo PKCS #12 es demasiado grande (16777217 bytes)");
    prueba::escribir(p.carpeta / "bien.p12", p.p12("p256", {}));
    EXPECT_EQ(FirmanteArchivo::desde_archivo(p.carpeta / "bien.p12", p.contrasena).algoritmo(),
              AlgoritmoClave::EcdsaP256);
    // The temporary signer lives until the end of the full expression, so the X509 pointer it
    // lends is still valid during the call.
    EXPECT_EQ(error_de([&] {
                  clave::algoritmo_de_certificado(
                      FirmanteArchivo::abrir(p.p12("p256", {}), p.contrasena).certificado());
              }),
              "");
}

TEST(FirmaClave, DerivacionComoOpenSsl) {
    struct Caso {
        const EVP_MD *md;
        // Purpose byte of the PKCS #12 derivation: 1 for a key, 2 for an IV, 3 for a MAC key.
        uint8_t id;
        std::string contrasena;
        Bytes sal;
        int iteraciones;
        size_t n;
    };
    // The sizes force the derivation across block boundaries. 24 bytes need two SHA-1 outputs of
    // 20, and 100 need three SHA-384 outputs of 48. The 129-byte salt exceeds the 128-byte block,
    // and 130 letters become 262 bytes in UTF-16 with its terminator. The accented password checks
    // the conversion from UTF-8.
    const Caso casos[] = {
        {EVP_sha1(), 1, "prueba", {1, 2, 3, 4, 5, 6, 7, 8}, 2048, 24},
        {EVP_sha1(), 2, "prueba", {1, 2, 3, 4, 5, 6, 7, 8}, 2048, 8},
        {EVP_sha256(), 3, "ñandú", Bytes(70, 9), 3, 32},
        {EVP_sha512(), 3, "", Bytes(5, 1), 1, 64},
        {EVP_sha384(), 1, std::string(130, 'x'), Bytes(129, 2), 2, 100},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.contrasena + "/" + std::to_string(c.id));
        Bytes esperado(c.n);
        ASSERT_EQ(PKCS12_key_gen_utf8(c.contrasena.c_str(), static_cast<int>(c.contrasena.size()),
                                      const_cast<uint8_t *>(c.sal.data()),
                                      static_cast<int>(c.sal.size()), c.id, c.iteraciones,
                                      static_cast<int>(c.n), esperado.data(), c.md),
                  1);
        EXPECT_EQ(p12::derivar(c.md, c.id, c.contrasena, c.sal, c.iteraciones, c.n), esperado);
    }
    // The count is refused with an exception that repeats it, so a file cannot demand this much
    // work.
    EXPECT_EQ(error_de([] { p12::derivar(EVP_sha1(), 3, "x", {}, 10'000'001, 20); }),
              "el PKCS #12 pide demasiadas iteraciones (10000001)");
}

// Signs a known message with known keys. The nonce is derived from key and digest, so r and s can
// be compared with fixed values.
TEST(FirmaClave, Rfc6979) {
    struct Caso {
        std::string curva_der; // ECPrivateKey parameters [0]
        std::string x;
        Resumen r;
        std::string esperado_r, esperado_s;
    };
    const std::string p256 = "A00A06082A8648CE3D030107", p384 = "A00706052B81040022";
    const std::string x256 = "C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721";
    const std::string x384 = "6B9D3DAD2E1B8C1C05B19875B6659F4DE23C3B667BF297BA9AA47740787137D8"
                             "96D5724E4C70A825F872C9EA60D2EDF5";
    const Caso casos[] = {
        {p256, x256, Resumen::Sha256,
         "EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716",
         "F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8"},
        {p256, x256, Resumen::Sha384,
         "0EAFEA039B20E9B42309FB1D89E213057CBF973DC0CFC8F129EDDDC800EF7719",
         "4861F0491E6998B9455193E34E7B0D284DDD7149A74B95B9261F13ABDE940954"},
        {p256, x256, Resumen::Sha512,
         "8496A60B5E9B47C825488827E0495B0E3FA109EC4568FD3F8D1097678EB97F00",
         "2362AB1ADBE2B8ADF9CB9EDAB740EA6049C028114F2460F96554F61FAE3302FE"},
        {p384, x384, Resumen::Sha384,
         "94EDBB92A5ECB8AAD4736E56C691916B3F88140666CE9FA73D64C4EA95AD133C"
         "81A648152E44ACF96E36DD1E80FABE46",
         "99EF4AEB15F178CEA1FE40DB2603138F130E740A19624526203B6351D0A3A94F"
         "A329C145786E679E7B82C71A38628AC8"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.esperado_r);
        auto x = hex_a_bytes(c.x), params = hex_a_bytes(c.curva_der);
        // Builds the ECPrivateKey by hand: INTEGER 1 as version, an OCTET STRING with the scalar,
        // then the curve parameters. For P-256 that is 3 + 2 + 32 + 12 = 49 bytes, and for P-384
        // it is 62. Both stay under 128, so one length byte suffices here and in the outer
        // SEQUENCE.
        Bytes interior{0x02, 0x01, 0x01, 0x04, static_cast<uint8_t>(x.size())};
        interior.insert(interior.end(), x.begin(), x.end());
        interior.insert(interior.end(), params.begin(), params.end());
        Bytes der{0x30, static_cast<uint8_t>(interior.size())};
        der.insert(der.end(), interior.begin(), interior.end());
        // d2i functions advance the pointer they are given, so a separate one is passed and der
        // keeps its start.
        const unsigned char *p = der.data();
        ClaveEvp k(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size())));
        ASSERT_TRUE(k);
        const Bytes muestra{'s', 'a', 'm', 'p', 'l', 'e'};
        auto firma = clave::firmar_con(k.get(), c.r, muestra);
        // Signing twice must give identical bytes, which a random nonce would not.
        EXPECT_EQ(clave::firmar_con(k.get(), c.r, muestra), firma);
        const unsigned char *q = firma.data();
        ECDSA_SIG *sig = d2i_ECDSA_SIG(nullptr, &q, static_cast<long>(firma.size()));
        ASSERT_NE(sig, nullptr);
        // The get0 values belong to sig and go with it, while the two hex strings are separate
        // allocations. BN_bn2hex writes uppercase and two digits per byte, so the leading zero of
        // an r starting with 0E is kept.
        char *r = BN_bn2hex(ECDSA_SIG_get0_r(sig)), *s = BN_bn2hex(ECDSA_SIG_get0_s(sig));
        EXPECT_EQ(std::string(r), c.esperado_r);
        EXPECT_EQ(std::string(s), c.esperado_s);
        OPENSSL_free(r);
        OPENSSL_free(s);
        ECDSA_SIG_free(sig);
    }
}

TEST(FirmaClave, OpenSslVerificaNuestrasFirmas) {
    const auto &p = pki();
    // The newline and the zero byte would reveal any step that treated the data as text.
    const Bytes datos{'d', 'a', 't', 'o', 's', '\n', 0, 1, 2};
    prueba::escribir(p.carpeta / "datos.bin", datos);
    for (std::string hoja : {"rsa", "p256", "p384"}) {
        auto f = FirmanteArchivo::abrir(p.p12(hoja, {}), p.contrasena);
        for (auto [r, nombre] :
             {std::pair{Resumen::Sha256, "-sha256"}, std::pair{Resumen::Sha384, "-sha384"},
              std::pair{Resumen::Sha512, "-sha512"}}) {
            SCOPED_TRACE(hoja + nombre);
            auto firma = f.firmar(r, datos);
            // A 2048-bit RSA signature has a fixed 256 bytes. The DER of an ECDSA signature varies
            // in length, so there the check is that signing again repeats it.
            if (hoja == "rsa")
                EXPECT_EQ(firma.size(), 256u);
            else
                EXPECT_EQ(f.firmar(r, datos), firma);
            prueba::escribir(p.carpeta / "firma.bin", firma);
            // The public key is taken from the certificate, so a pass also shows that the
            // archive's key belongs to it.
            prueba::openssl(
                {"x509", "-in", p.crt(hoja), "-pubkey", "-noout", "-out", p.carpeta / "pub.pem"});
            auto s = prueba::ejecutar({"openssl", "dgst", nombre, "-verify",
                                       (p.carpeta / "pub.pem").string(), "-signature",
                                       (p.carpeta / "firma.bin").string(),
                                       (p.carpeta / "datos.bin").string()});
            EXPECT_EQ(s.estado, 0) << s.errores;
            EXPECT_NE(s.salida.find("Verified OK"), std::string::npos);
        }
    }
}

} // namespace prueba_firma_clave

/*
 * Compares the signing helpers with fixed answers: digests, hexadecimal and date text, the step
 * from an OID to a digest, and the name shown for an X.509 subject. Each test is a table walked by
 * one loop, so a new case is a new row. The tests share no state, and the OpenSSL objects live for
 * one turn of the loop that builds them.
 */
#include "motor/firma/util.h"

#include "soporte.h"

#include <gtest/gtest.h>

#include <openssl/x509.h>

namespace prueba_firma_util {

using namespace plumara_core::firma;
using prueba::error_de;

namespace {

Bytes de(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

} // namespace

TEST(FirmaUtil, TextosYResumenes) {
    using namespace std::chrono;
    struct Caso {
        std::string obtenido, esperado;
    };
    // Two pieces that join to "abc", so hashing them in turn must give the same digest as hashing
    // the whole text.
    const Bytes ab = de("ab"), c = de("c");
    const Trozo trozos[] = {ab, c};
    // Rows with a literal digest pin the algorithm, while rows that call two helpers only prove
    // that pieces and whole agree. The dates cover the edges: -1 must step back into 1969,
    // 951782400 is the leap day of a century year, and the 999 milliseconds after 1700000000 are
    // dropped, not rounded up to second 21.
    const Caso casos[] = {
        {util::hex({}), ""},
        {util::hex(Bytes{0, 171}), "00AB"},
        {util::fecha_legible(0), "1970-01-01 00:00:00 UTC"},
        {util::fecha_legible(-1), "1969-12-31 23:59:59 UTC"},
        {util::fecha_legible(951782400), "2000-02-29 00:00:00 UTC"},
        {util::fecha_legible(-62135596800), "0001-01-01 00:00:00 UTC"},
        {util::fecha_pdf(system_clock::time_point{}), "D:19700101000000Z"},
        {util::fecha_pdf(system_clock::time_point{seconds(1700000000) + milliseconds(999)}),
         "D:20231114221320Z"},
        {util::hex(util::calcular_trozos(ResumenOSha1::Sha1, trozos)),
         util::hex(util::sha1(de("abc")))},
        {util::hex(util::sha1(de("abc"))), "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {util::hex(util::calcular_trozos(Resumen::Sha256, {})),
         "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
        {util::hex(util::calcular_trozos(Resumen::Sha384, trozos)),
         util::hex(util::calcular(Resumen::Sha384, de("abc")))},
        {std::to_string(util::calcular(Resumen::Sha512, de("x")).size()), "64"},
        {std::to_string(util::aleatorio(0).size()) + "/" +
             std::to_string(util::aleatorio(1000).size()),
         "0/1000"},
    };
    for (const auto &k : casos)
        EXPECT_EQ(k.obtenido, k.esperado);
}

TEST(FirmaUtil, ResumenDeOid) {
    struct Caso {
        const char *oid;
        // No value means that the call must throw.
        std::optional<ResumenOSha1> esperado;
    };
    // The row ending in 2.10 begins with the same text as the SHA-256 OID ending in 2.1, so a
    // comparison by prefix would wrongly accept it.
    const Caso casos[] = {
        {"1.3.14.3.2.26", ResumenOSha1::Sha1},
        {"2.16.840.1.101.3.4.2.1", ResumenOSha1::Sha256},
        {"2.16.840.1.101.3.4.2.2", ResumenOSha1::Sha384},
        {"2.16.840.1.101.3.4.2.3", ResumenOSha1::Sha512},
        {"2.16.840.1.101.3.4.2.4", std::nullopt},  // SHA-224
        {"1.2.840.113549.2.5", std::nullopt},      // MD5
        {"2.16.840.1.101.3.4.2.10", std::nullopt}, // SHA3-512
        {"2.16.840.1.101.3.4.2", std::nullopt},    // a prefix
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.oid);
        // The 1 makes OpenSSL read the text as a dotted number only, never as an algorithm name.
        ASN1_OBJECT *o = OBJ_txt2obj(c.oid, 1);
        ASSERT_NE(o, nullptr);
        if (c.esperado) {
            EXPECT_EQ(util::resumen_de_oid(o), *c.esperado);
        } else {
            EXPECT_EQ(error_de([&] { util::resumen_de_oid(o); }),
                      std::string("algoritmo de resumen no admitido: ") + c.oid);
        }
        ASN1_OBJECT_free(o);
    }
}

TEST(FirmaUtil, NombreComun) {
    struct Atributo {
        const char *tipo;
        int cadena; // MBSTRING_* or V_ASN1_*
        std::string valor;
    };
    struct Caso {
        std::vector<Atributo> atributos;
        std::string esperado;
    };
    // The length is given because the text starts with a zero byte, where a plain C string would
    // end. BMPString uses two bytes per character, so six bytes spell "Ana".
    const std::string bmp_ana("\0A\0n\0a", 6);
    // With two common names the first one wins, so the expected value is "Núñez" and not "Otro".
    const Caso casos[] = {
        {{{"O", MBSTRING_UTF8, "Org"},
          {"CN", MBSTRING_UTF8, "Núñez"},
          {"CN", MBSTRING_UTF8, "Otro"}},
         "Núñez"},
        {{{"CN", V_ASN1_PRINTABLESTRING, "Imprimible"}}, "Imprimible"},
        {{{"CN", V_ASN1_IA5STRING, "ia5@x"}}, "ia5@x"},
        // Only a BMPString common name: the whole name, last component first.
        {{{"C", MBSTRING_ASC, "ES"}, {"O", MBSTRING_ASC, "Org"}, {"CN", V_ASN1_BMPSTRING, bmp_ana}},
         "CN=Ana,O=Org,C=ES"},
        {{{"O", MBSTRING_ASC, "Solo"}}, "O=Solo"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.esperado);
        X509_NAME *n = X509_NAME_new();
        for (const auto &a : c.atributos) {
            // With an MBSTRING type OpenSSL picks the ASN.1 string type itself. A V_ASN1 type is
            // kept as given, which is what the BMPString row needs.
            if (a.cadena & MBSTRING_FLAG) {
                ASSERT_EQ(X509_NAME_add_entry_by_txt(
                              n, a.tipo, a.cadena,
                              reinterpret_cast<const unsigned char *>(a.valor.data()),
                              static_cast<int>(a.valor.size()), -1, 0),
                          1);
            } else {
                ASN1_STRING *s = ASN1_STRING_type_new(a.cadena);
                ASN1_STRING_set(s, a.valor.data(), static_cast<int>(a.valor.size()));
                X509_NAME_ENTRY *e = X509_NAME_ENTRY_create_by_txt(
                    nullptr, a.tipo, a.cadena, ASN1_STRING_get0_data(s), ASN1_STRING_length(s));
                ASSERT_NE(e, nullptr);
                // The name stores a copy of the entry, so the entry and its string are still ours
                // to free.
                ASSERT_EQ(X509_NAME_add_entry(n, e, -1, 0), 1);
                X509_NAME_ENTRY_free(e);
                ASN1_STRING_free(s);
            }
        }
        EXPECT_EQ(util::nombre_comun(n), c.esperado);
        X509_NAME_free(n);
    }
}

} // namespace prueba_firma_util

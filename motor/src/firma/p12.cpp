/*
 * Turns a password-protected PKCS #12 bundle into a FirmanteArchivo that holds one private key,
 * its certificate and the remaining certificates ordered as a chain. abrir drives the work: it
 * splits the outer PFX, checks the MAC if there is one, decrypts the sections, gathers their keys
 * and certificates in one Contenido, and finally pairs key and certificate by public key. The DER
 * is walked here, the 3DES scheme and its key derivation are built here on EVP primitives, and
 * PBES2 decryption goes to OpenSSL. Iteration counts come from the file, so they are checked
 * before a derivation spends time on them. Failed decryption is reported as a wrong password or a
 * damaged file, because the two look alike.
 */
#include "motor/firma/clave.h"

#include "motor/error.h"
#include "motor/firma/der.h"
#include "motor/unicode.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/hmac.h>
#include <openssl/pkcs12.h>

namespace plumara_core::firma {

namespace {

namespace et = der::etiqueta;

// Dotted text, because these are compared as strings with what der::oid_de returns.
constexpr const char *ID_DATA = "1.2.840.113549.1.7.1";
constexpr const char *ID_ENCRYPTED_DATA = "1.2.840.113549.1.7.6";
constexpr const char *PBE_3DES = "1.2.840.113549.1.12.1.3";
constexpr const char *PBES2 = "1.2.840.113549.1.5.13";
constexpr const char *PBKDF2 = "1.2.840.113549.1.5.12";
constexpr const char *KEY_BAG = "1.2.840.113549.1.12.10.1.1";
constexpr const char *SHROUDED_BAG = "1.2.840.113549.1.12.10.1.2";
constexpr const char *CERT_BAG = "1.2.840.113549.1.12.10.1.3";
constexpr const char *X509_CERT = "1.2.840.113549.1.9.22.1";
constexpr const char *EC_PUBLIC_KEY = "1.2.840.10045.2.1";
constexpr const char *RSA = "1.2.840.113549.1.1.1";
constexpr const char *P256 = "1.2.840.10045.3.1.7";
constexpr const char *P384 = "1.3.132.0.34";

// Wipes a buffer that held a password or key material when it goes.
template <class T> struct Borrar {
    // A reference, so the guard wipes whatever the buffer holds at the end of the scope, including
    // contents assigned after the guard was made. Declare it after its buffer, so that it runs
    // before the buffer is freed, and never guard a buffer that the function returns: with the
    // copy elided, the caller would receive the wiped bytes.
    T &b;
    ~Borrar() {
        if (!b.empty())
            OPENSSL_cleanse(b.data(), b.size());
    }
};

// The password as the PKCS #12 derivation wants it: two bytes per character, high byte first, then
// a two-byte zero terminator. "ab" becomes 00 61 00 62 00 00, and an empty password still gives 00
// 00. PBES2 does not use this form; it takes the UTF-8 bytes directly.
Bytes bmp(const std::string &contrasena) {
    if (!unicode::es_utf8_valido(contrasena))
        throw Error("la contraseña no es texto UTF-8 válido");
    Bytes r;
    for (char32_t c : unicode::utf8_a_u32(contrasena)) {
        // Two bytes per character leave no room for code points above U+FFFF, such as emoji; they
        // are refused rather than cut to a different password.
        if (c > 0xFFFF)
            throw Error("la contraseña tiene caracteres que no caben en un BMPString");
        r.push_back(static_cast<uint8_t>(c >> 8));
        r.push_back(static_cast<uint8_t>(c & 0xFF));
    }
    r.push_back(0);
    r.push_back(0);
    return r;
}

void comprobar_iteraciones(int64_t n) {
    if (n < 1)
        throw Error(formatear("número de iteraciones no válido ({})", n));
    // revisar_pbes2 recognises this error by the opening words of its message, so the two texts
    // must change together.
    if (n > p12::MAX_ITERACIONES)
        throw Error(formatear("el PKCS #12 pide demasiadas iteraciones ({})", n));
}

struct Algoritmo {
    std::string oid;
    std::optional<der::Elemento> parametros;
};

Algoritmo leer_algoritmo(Trozo datos) {
    auto seq = der::unico(datos, et::SECUENCIA, "AlgorithmIdentifier");
    der::Lector l(seq.contenido);
    Algoritmo a;
    a.oid = der::oid_de(l.leer(et::OID, "AlgorithmIdentifier").contenido);
    // Absent parameters stay nullopt, and each caller decides whether it can do without them.
    if (!l.fin())
        a.parametros = l.leer();
    l.terminar("AlgorithmIdentifier");
    return a;
}

// Decrypts PBE-SHA1-3DES. Key and IV come from the same password, salt and count, and differ by
// the purpose id given to p12::derivar: 1 for the 24-byte key, 2 for the 8-byte IV.
Bytes descifrar_3des(const Algoritmo &a, const std::string &contrasena, Trozo cifrado) {
    if (!a.parametros)
        throw Error("faltan parámetros PBE");
    if (a.parametros->etiqueta != et::SECUENCIA)
        throw Error("parámetros PBE mal codificados");
    der::Lector l(a.parametros->contenido);
    auto sal = l.leer(et::OCTETOS, "parámetros PBE").contenido;
    auto iter = der::entero_de(l.leer(et::ENTERO, "parámetros PBE"), "parámetros PBE");
    l.terminar("parámetros PBE");
    comprobar_iteraciones(iter);
    Bytes k = p12::derivar(EVP_sha1(), 1, contrasena, sal, iter, 24);
    Borrar<Bytes> bk{k};
    Bytes iv = p12::derivar(EVP_sha1(), 2, contrasena, sal, iter, 8);
    if (k.size() != 24)
        throw Error("clave 3DES inválida");
    // CBC with 8-byte blocks and padding never yields an empty or uneven ciphertext, so such input
    // is rejected before OpenSSL sees it.
    if (cifrado.empty() || cifrado.size() % 8)
        throw Error("contraseña incorrecta o archivo dañado");
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    Bytes claro(cifrado.size() + 8);
    int n1 = 0, n2 = 0;
    // OpenSSL's own padding handling is switched off, so the last block arrives whole and the
    // padding is checked and removed below.
    if (!ctx ||
        EVP_DecryptInit_ex(ctx.get(), EVP_des_ede3_cbc(), nullptr, k.data(), iv.data()) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_DecryptUpdate(ctx.get(), claro.data(), &n1, cifrado.data(),
                          static_cast<int>(cifrado.size())) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), claro.data() + n1, &n2) != 1) {
        // Empties OpenSSL's per-thread error queue, so that this expected failure is not picked up
        // later as the cause of another one.
        ERR_clear_error();
        OPENSSL_cleanse(claro.data(), claro.size());
        throw Error("contraseña incorrecta o archivo dañado");
    }
    claro.resize(n1 + n2);
    // The last byte tells how many padding bytes there are, from 1 to 8, and each of them must
    // hold that same value. A 16-byte plaintext ending in 03 03 03 keeps 13 bytes; one ending in
    // 02 03 03 is rejected. An empty plaintext gives 0 here and fails the range test.
    uint8_t p = claro.empty() ? 0 : claro.back();
    bool bien = p >= 1 && p <= 8 && p <= claro.size();
    for (size_t i = 0; bien && i < p; ++i)
        bien = claro[claro.size() - 1 - i] == p;
    if (!bien) {
        OPENSSL_cleanse(claro.data(), claro.size());
        throw Error("contraseña incorrecta o archivo dañado");
    }
    claro.resize(claro.size() - p);
    return claro;
}

// Only the PBKDF2 iteration count is read here (to refuse absurd ones before any work);
// OpenSSL reads the rest.
void revisar_pbes2(const Algoritmo &a) {
    try {
        if (!a.parametros || a.parametros->etiqueta != et::SECUENCIA)
            throw Error("faltan los parámetros");
        der::Lector l(a.parametros->contenido);
        // Passes the whole element, header included, because leer_algoritmo expects to open the
        // SEQUENCE itself.
        auto kdf = leer_algoritmo(l.leer(et::SECUENCIA, "PBES2").entero);
        l.leer(et::SECUENCIA, "PBES2");
        l.terminar("PBES2");
        if (kdf.oid == PBKDF2) {
            if (!kdf.parametros || kdf.parametros->etiqueta != et::SECUENCIA)
                throw Error("faltan los parámetros de PBKDF2");
            der::Lector p(kdf.parametros->contenido);
            // Steps over the salt, which comes before the iteration count in the PBKDF2
            // parameters.
            p.leer();
            comprobar_iteraciones(der::entero_de(p.leer(et::ENTERO, "PBKDF2"), "PBKDF2"));
        }
    } catch (Error &e) {
        // The refusal of an excessive count goes out unchanged, because the parameters were
        // readable; the other failures are reported as unreadable parameters.
        if (e.mensaje().starts_with("el PKCS #12 pide demasiadas iteraciones"))
            throw;
        throw e.contexto("parámetros PBES2 ilegibles");
    }
}

// Hands the scheme to OpenSSL, which derives the key, decrypts and strips the padding. `algoritmo`
// must be the complete DER AlgorithmIdentifier. descifrar calls revisar_pbes2 first, because the
// derivation inside this call runs for as many rounds as the file asks.
Bytes descifrar_pbes2(Trozo algoritmo, const std::string &contrasena, Trozo cifrado) {
    const unsigned char *p = algoritmo.data();
    X509_ALGOR *alg = d2i_X509_ALGOR(nullptr, &p, static_cast<long>(algoritmo.size()));
    if (!alg)
        throw Error(util::error_openssl()).contexto("parámetros PBES2 ilegibles");
    unsigned char *salida = nullptr;
    int n = 0;
    // The 0 after the output arguments selects decryption.
    auto *r = PKCS12_pbe_crypt_ex(alg, contrasena.data(), static_cast<int>(contrasena.size()),
                                  cifrado.data(), static_cast<int>(cifrado.size()), &salida, &n, 0,
                                  nullptr, nullptr);
    // Released before the result is looked at, so the failure path does not leak it.
    X509_ALGOR_free(alg);
    if (!r) {
        ERR_clear_error();
        throw Error("contraseña incorrecta o archivo dañado");
    }
    Bytes claro(salida, salida + n);
    // The plaintext may be a private key, so OpenSSL's buffer is wiped as it is freed, once the
    // copy is made.
    OPENSSL_clear_free(salida, n);
    return claro;
}

Bytes leer_todo(const std::filesystem::path &ruta) {
    std::ifstream f(ruta, std::ios::binary);
    if (!f)
        throw Error(std::strerror(errno)).contexto("leyendo " + ruta.string());
    std::error_code ec;
    auto tamano = std::filesystem::file_size(ruta, ec);
    // Refuses an oversized file by its reported size, before its bytes are loaded into memory.
    if (!ec && tamano > p12::MAX_ARCHIVO)
        throw Error(formatear("el archivo PKCS #12 es demasiado grande ({} bytes)", tamano))
            .contexto("leyendo " + ruta.string());
    Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (f.bad())
        throw Error("error de lectura").contexto("leyendo " + ruta.string());
    return b;
}

// The content of an [0] EXPLICIT OCTET STRING, or of an [0] IMPLICIT one (primitive).
Trozo octetos_explicitos(const der::Elemento &ctx0, const char *que) {
    return der::unico(ctx0.contenido, et::OCTETOS, que).contenido;
}

// What leer_bolsas gathers across the sections of one file. claves and descifradas run in
// parallel: a push to one needs a push to the other, since abrir reads the same index in both. The
// keys are wiped when this goes out of scope.
struct Contenido {
    std::vector<Bytes> claves;
    std::vector<bool> descifradas; // per key: it came out of a decryption
    std::vector<Certificado> certificados;
    ~Contenido() {
        for (auto &c : claves)
            OPENSSL_cleanse(c.data(), c.size());
    }
};

// `descifrado`: the bytes come out of a decryption, so unreadable ones most likely mean a wrong
// password that happened to leave valid padding (files without a MAC).
void leer_bolsas(Trozo safe_contents, const std::string &contrasena, bool descifrado,
                 Contenido &c) {
    // The bags are listed first and interpreted afterwards, so the catch below covers just the
    // outer framing. Errors inside a bag, such as an unsupported cipher, keep their own message
    // instead of turning into a wrong password.
    std::vector<der::Elemento> lista;
    try {
        der::Lector bolsas(der::unico(safe_contents, et::SECUENCIA, "SafeContents").contenido);
        while (!bolsas.fin())
            lista.push_back(bolsas.leer(et::SECUENCIA, "SafeBag"));
    } catch (Error &e) {
        if (descifrado)
            throw Error("contraseña incorrecta o archivo dañado");
        throw e.contexto("SafeContents ilegible");
    }
    for (const auto &elemento : lista) {
        der::Lector bolsa(elemento.contenido);
        // Attributes that follow the value in a bag are left unread; key and certificate are
        // matched later by public key, so no identifier stored there is needed. Bag types not
        // handled below are passed over.
        auto tipo = der::oid_de(bolsa.leer(et::OID, "SafeBag").contenido);
        der::Lector envoltorio(bolsa.leer(et::ctx(0), "SafeBag").contenido);
        auto valor = envoltorio.leer();
        envoltorio.terminar("SafeBag");
        if (tipo == KEY_BAG) {
            // Keeps the whole element with its header, because leer_clave parses a complete
            // PrivateKeyInfo, the same form that decrypting a shrouded bag gives.
            c.claves.emplace_back(valor.entero.begin(), valor.entero.end());
            c.descifradas.push_back(false);
        } else if (tipo == SHROUDED_BAG) {
            if (valor.etiqueta != et::SECUENCIA)
                throw Error("EncryptedPrivateKeyInfo mal codificado");
            der::Lector epki(valor.contenido);
            auto alg = epki.leer(et::SECUENCIA, "EncryptedPrivateKeyInfo").entero;
            auto datos = epki.leer(et::OCTETOS, "EncryptedPrivateKeyInfo").contenido;
            epki.terminar("EncryptedPrivateKeyInfo");
            c.claves.push_back(p12::descifrar(alg, contrasena, datos));
            c.descifradas.push_back(true);
        } else if (tipo == CERT_BAG) {
            if (valor.etiqueta != et::SECUENCIA)
                throw Error("CertBag mal codificado");
            der::Lector cb(valor.contenido);
            auto id = der::oid_de(cb.leer(et::OID, "CertBag").contenido);
            auto dentro = cb.leer(et::ctx(0), "CertBag");
            // A certificate of another kind is skipped, not treated as an error.
            if (id != X509_CERT)
                continue;
            auto der_cert = octetos_explicitos(dentro, "CertBag");
            const unsigned char *p = der_cert.data();
            X509 *x = d2i_X509(nullptr, &p, static_cast<long>(der_cert.size()));
            if (!x)
                throw Error(util::error_openssl()).contexto("certificado ilegible");
            // The vector takes ownership before the check for trailing bytes, so the certificate
            // is freed if that check throws.
            c.certificados.emplace_back(x);
            if (p != der_cert.data() + der_cert.size())
                throw Error("sobran bytes tras el certificado");
        }
    }
}

// Returns the content of the OCTET STRING that wraps the AuthenticatedSafe, without its header:
// exactly the bytes the MAC is computed over. `mac` receives the whole MacData element and is left
// untouched when the file has none.
Trozo leer_pfx(Trozo pfx, std::optional<Trozo> &mac) {
    auto seq = der::unico(pfx, et::SECUENCIA, "PFX");
    der::Lector l(seq.contenido);
    der::entero_de(l.leer(et::ENTERO, "PFX"), "PFX");
    der::Lector ci(l.leer(et::SECUENCIA, "PFX").contenido);
    auto tipo = der::oid_de(ci.leer(et::OID, "PFX").contenido);
    // abrir compares this message in full to let it through without the "not a valid file"
    // context, so both texts must stay equal.
    if (tipo != ID_DATA)
        throw Error("PKCS #12 con integridad de clave pública: no admitido");
    auto contenido = octetos_explicitos(ci.leer(et::ctx(0), "PFX"), "PFX");
    ci.terminar("PFX");
    if (auto m = l.opcional(et::SECUENCIA))
        mac = m->entero;
    l.terminar("PFX");
    return contenido;
}

// Yields the curve's OID, or a phrase that can equal no OID when the parameters are missing or are
// not a named curve. leer_clave then rejects that phrase like an unknown curve and shows it in the
// error.
std::string curva_de(const der::Elemento *p) {
    if (!p || p->etiqueta != et::OID)
        return "sin curva con nombre";
    return der::oid_de(p->contenido);
}

// `descifrada`: unreadable bytes after a decryption are a wrong password that left valid padding.
ClaveEvp leer_clave(Trozo pkcs8, bool descifrada, AlgoritmoClave &algoritmo) {
    // The outer structure is read here before OpenSSL parses the key, so that an unsupported type
    // or curve can be named in the error. A secp521r1 key, for example, is refused with its OID
    // 1.3.132.0.35.
    Algoritmo alg;
    try {
        auto seq = der::unico(pkcs8, et::SECUENCIA, "PrivateKeyInfo");
        der::Lector l(seq.contenido);
        der::entero_de(l.leer(et::ENTERO, "PrivateKeyInfo"), "PrivateKeyInfo");
        alg = leer_algoritmo(l.leer(et::SECUENCIA, "PrivateKeyInfo").entero);
        l.leer(et::OCTETOS, "PrivateKeyInfo");
    } catch (Error &e) {
        if (descifrada)
            throw Error("contraseña incorrecta o archivo dañado");
        throw e.contexto("clave privada PKCS #8 ilegible");
    }
    // Context for a failure in OpenSSL further down; the elliptic branches replace it with their
    // own curve.
    const char *ilegible = "clave RSA ilegible";
    if (alg.oid == EC_PUBLIC_KEY) {
        auto curva = curva_de(alg.parametros ? &*alg.parametros : nullptr);
        if (curva == P256) {
            algoritmo = AlgoritmoClave::EcdsaP256;
            ilegible = "clave P-256 ilegible";
        } else if (curva == P384) {
            algoritmo = AlgoritmoClave::EcdsaP384;
            ilegible = "clave P-384 ilegible";
        } else {
            throw Error(
                formatear("curva elíptica no admitida: {} (se admiten P-256 y P-384)", curva));
        }
    } else if (alg.oid == RSA) {
        algoritmo = AlgoritmoClave::Rsa;
    } else {
        throw Error(formatear("tipo de clave no admitido: {}", alg.oid));
    }
    const unsigned char *p = pkcs8.data();
    PKCS8_PRIV_KEY_INFO *info =
        d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(pkcs8.size()));
    // A failed parse leaves `info` null. The free accepts that, so one test of `k` covers both
    // steps.
    EVP_PKEY *k = info ? EVP_PKCS82PKEY(info) : nullptr;
    PKCS8_PRIV_KEY_INFO_free(info);
    if (!k)
        throw Error(util::error_openssl()).contexto(ilegible);
    // Makes the public point encode in its uncompressed form. abrir compares encoded public keys
    // byte by byte, and a key stored with a compressed point would otherwise differ from a
    // certificate that carries the same point uncompressed.
    if (algoritmo != AlgoritmoClave::Rsa)
        EVP_PKEY_set_utf8_string_param(k, "point-format", "uncompressed");
    return ClaveEvp(k);
}

// The public half of the key as DER SubjectPublicKeyInfo, to be compared with that of each
// certificate. With `p` null, OpenSSL allocates the buffer, which is copied and freed here.
Bytes spki(EVP_PKEY *k) {
    unsigned char *p = nullptr;
    int n = i2d_PUBKEY(k, &p);
    if (n <= 0)
        throw Error("no se pudo codificar la clave pública");
    Bytes r(p, p + n);
    OPENSSL_free(p);
    return r;
}

Bytes spki(X509 *c) {
    unsigned char *p = nullptr;
    int n = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(c), &p);
    // Unlike the overload for keys, this one does not throw: an empty result can't equal the key's
    // encoding, so a certificate that can't be encoded simply fails to match.
    if (n <= 0)
        return {};
    Bytes r(p, p + n);
    OPENSSL_free(p);
    return r;
}

} // namespace

namespace p12 {

// The key derivation of PKCS #12 (RFC 7292, appendix B). `id` is mixed into the hash, so one
// password and salt give unrelated bytes per purpose: 1 key, 2 IV, 3 MAC key. Each round yields
// one digest, and rounds repeat until there are `n` bytes. With SHA-1 and n = 24, two rounds give
// 40 bytes and the last 16 are dropped.
Bytes derivar(const EVP_MD *md, uint8_t id, const std::string &contrasena, Trozo sal,
              int64_t iteraciones, size_t n) {
    comprobar_iteraciones(iteraciones);
    const size_t u = EVP_MD_get_size(md), v = EVP_MD_get_block_size(md);
    Bytes P = bmp(contrasena);
    Borrar<Bytes> bp{P};
    auto repetir = [v](Trozo x) {
        Bytes r;
        if (x.empty())
            return r;
        // Rounds up to whole hash blocks and fills them by repeating the input. With v = 64, an
        // 8-byte salt is written 8 times, and a 70-byte password fills 128 bytes. Empty input has
        // to return earlier, because the index is taken modulo its size.
        size_t total = v * ((x.size() + v - 1) / v);
        for (size_t i = 0; i < total; ++i)
            r.push_back(x[i % x.size()]);
        return r;
    };
    Bytes I = repetir(sal);
    Bytes Pr = repetir(P);
    Borrar<Bytes> bpr{Pr};
    I.insert(I.end(), Pr.begin(), Pr.end());
    Borrar<Bytes> bi{I};
    // Parentheses matter for D: it holds `v` copies of `id`, not the two values.
    Bytes D(v, id), salida, A(u), B(v);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    while (salida.size() < n) {
        unsigned int k = 0;
        if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 ||
            EVP_DigestUpdate(ctx.get(), D.data(), D.size()) != 1 ||
            EVP_DigestUpdate(ctx.get(), I.data(), I.size()) != 1 ||
            EVP_DigestFinal_ex(ctx.get(), A.data(), &k) != 1)
            throw Error("no se pudo derivar la clave del PKCS #12");
        for (int64_t r = 1; r < iteraciones; ++r)
            if (EVP_Digest(A.data(), u, A.data(), &k, md, nullptr) != 1)
                throw Error("no se pudo derivar la clave del PKCS #12");
        salida.insert(salida.end(), A.begin(), A.end());
        if (salida.size() >= n)
            break;
        for (size_t i = 0; i < v; ++i)
            B[i] = A[i % u];
        // I_j = (I_j + B + 1) mod 2^(8v) for every v-byte block.
        for (size_t j = 0; j < I.size(); j += v) {
            // Starting the carry at 1 supplies the "+ 1". The block is one big-endian number, so
            // the sum runs from its last byte to its first: FF + 01 + 1 gives 0x101, which stores
            // 01 and carries 1. The carry out of the first byte is dropped, which is the modulo.
            unsigned acarreo = 1;
            for (size_t i = v; i-- > 0;) {
                acarreo += I[j + i] + B[i];
                I[j + i] = static_cast<uint8_t>(acarreo & 0xFF);
                acarreo >>= 8;
            }
        }
    }
    OPENSSL_cleanse(A.data(), A.size());
    salida.resize(n);
    return salida;
}

// Recomputes the file's HMAC with a key derived from the password and throws if it differs. abrir
// calls it before decrypting, so a wrong password is normally caught here with a definite message
// and not by its effects on the plaintext.
void comprobar_mac(Trozo mac_data, const std::string &contrasena, Trozo contenido) {
    auto seq = der::unico(mac_data, et::SECUENCIA, "MacData");
    der::Lector l(seq.contenido);
    der::Lector digest_info(l.leer(et::SECUENCIA, "MacData").contenido);
    auto alg = leer_algoritmo(digest_info.leer(et::SECUENCIA, "MacData").entero);
    auto esperado = digest_info.leer(et::OCTETOS, "MacData").contenido;
    digest_info.terminar("MacData");
    auto sal = l.leer(et::OCTETOS, "MacData").contenido;
    // The count is optional in MacData and defaults to 1 when left out.
    int64_t iter = 1;
    if (auto e = l.opcional(et::ENTERO))
        iter = der::entero_de(*e, "MacData");
    l.terminar("MacData");

    const EVP_MD *md = nullptr;
    if (alg.oid == "1.3.14.3.2.26")
        md = EVP_sha1();
    else if (alg.oid == "2.16.840.1.101.3.4.2.1")
        md = EVP_sha256();
    else if (alg.oid == "2.16.840.1.101.3.4.2.2")
        md = EVP_sha384();
    else if (alg.oid == "2.16.840.1.101.3.4.2.3")
        md = EVP_sha512();
    else
        throw Error(formatear("algoritmo de MAC del PKCS #12 no admitido: {}", alg.oid));

    // The MAC key is as long as the digest, for example 32 bytes for SHA-256.
    Bytes k = derivar(md, 3, contrasena, sal, iter, EVP_MD_get_size(md));
    Borrar<Bytes> bk{k};
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (!HMAC(md, k.data(), static_cast<int>(k.size()), contenido.data(), contenido.size(), mac,
              &n))
        throw Error("no se pudo calcular el MAC del PKCS #12");
    // The lengths must be compared first: CRYPTO_memcmp reads `n` bytes from both sides and would
    // run past a shorter stored digest. Its running time does not depend on where the bytes
    // differ.
    if (n != esperado.size() || CRYPTO_memcmp(mac, esperado.data(), n) != 0)
        throw Error("contraseña incorrecta (el MAC del archivo no coincide)");
}

// Chooses the scheme by OID, for encrypted sections and for shrouded keys alike. `algoritmo` is
// the complete AlgorithmIdentifier, because the PBES2 path gives the same bytes to OpenSSL.
Bytes descifrar(Trozo algoritmo, const std::string &contrasena, Trozo cifrado) {
    auto a = leer_algoritmo(algoritmo);
    if (a.oid == PBE_3DES)
        return descifrar_3des(a, contrasena, cifrado);
    if (a.oid == PBES2) {
        revisar_pbes2(a);
        return descifrar_pbes2(algoritmo, contrasena, cifrado);
    }
    throw Error(formatear("cifrado del PKCS #12 no admitido: {} (se admiten PBES2 y "
                          "PBE-SHA1-3DES; RC2 y RC4 son inseguros)",
                          a.oid));
}

} // namespace p12

// Adds just the reading of the file; parsing and checks are those of abrir, so a bundle from disk
// and one in memory are treated alike.
FirmanteArchivo FirmanteArchivo::desde_archivo(const std::filesystem::path &ruta,
                                               std::string contrasena) {
    Borrar<std::string> borrar{contrasena};
    Bytes b = leer_todo(ruta);
    return abrir(b, std::move(contrasena));
}

FirmanteArchivo FirmanteArchivo::abrir(Trozo pfx, std::string contrasena) {
    Borrar<std::string> borrar{contrasena};
    std::optional<Trozo> mac;
    Trozo seguro;
    try {
        seguro = leer_pfx(pfx, mac);
    } catch (Error &e) {
        if (e.mensaje() == "PKCS #12 con integridad de clave pública: no admitido")
            throw;
        throw e.contexto("no es un archivo PKCS #12 (.p12/.pfx) válido");
    }
    // A file without a MAC goes on to decryption, where a wrong password shows up as bad padding
    // or unreadable DER.
    if (mac)
        p12::comprobar_mac(*mac, contrasena, seguro);

    // The sections are listed before any is decrypted, so a malformed list is reported as such and
    // no password work is spent on it.
    std::vector<std::pair<std::string, der::Elemento>> infos;
    try {
        der::Lector l(der::unico(seguro, et::SECUENCIA, "AuthenticatedSafe").contenido);
        while (!l.fin()) {
            der::Lector ci(l.leer(et::SECUENCIA, "ContentInfo").contenido);
            auto tipo = der::oid_de(ci.leer(et::OID, "ContentInfo").contenido);
            auto contenido = ci.leer(et::ctx(0), "ContentInfo");
            infos.push_back({tipo, contenido});
        }
    } catch (Error &e) {
        throw e.contexto("AuthenticatedSafe ilegible");
    }

    Contenido c;
    for (auto &[tipo, contenido] : infos) {
        // Lives for one section and is wiped at the end of it, so leer_bolsas must copy out what
        // it keeps. It stays empty for a plain section, and that is how the call below tells
        // whether the bytes were decrypted.
        Bytes claro;
        Borrar<Bytes> borrar_claro{claro};
        Trozo safe;
        if (tipo == ID_DATA) {
            safe = octetos_explicitos(contenido, "ContentInfo");
        } else if (tipo == ID_ENCRYPTED_DATA) {
            auto ed = der::unico(contenido.contenido, et::SECUENCIA, "EncryptedData");
            der::Lector l(ed.contenido);
            der::entero_de(l.leer(et::ENTERO, "EncryptedData"), "EncryptedData");
            der::Lector eci(l.leer(et::SECUENCIA, "EncryptedData").contenido);
            eci.leer(et::OID, "EncryptedContentInfo");
            auto alg = eci.leer(et::SECUENCIA, "EncryptedContentInfo").entero;
            // The ciphertext is an [0] IMPLICIT OCTET STRING: the tag replaces the usual one, and
            // the content is the ciphertext itself, with no inner element to open.
            auto cifrado = eci.opcional(et::ctx_primitivo(0));
            if (!cifrado)
                throw Error("contenido cifrado vacío");
            claro = p12::descifrar(alg, contrasena, cifrado->contenido);
            safe = claro;
        } else {
            // Sections of other content types are ignored; if the key was in one of them, the
            // count below reports it as missing.
            continue;
        }
        leer_bolsas(safe, contrasena, !claro.empty(), c);
    }
    // The count spans all the sections read. With two keys there would be no telling which one
    // should sign, so that is refused just like none.
    if (c.claves.size() != 1)
        throw Error(formatear("el archivo debe contener exactamente una clave privada y tiene {}",
                              c.claves.size()));
    if (c.certificados.empty())
        throw Error("el archivo no contiene certificados");

    FirmanteArchivo f;
    f.clave_ = leer_clave(c.claves[0], c.descifradas[0], f.algoritmo_);
    const Bytes publica = spki(f.clave_.get());
    // Pairs by public key, so the order of the certificates in the file doesn't matter. If several
    // carry this key, the first one found is used.
    auto it = std::find_if(c.certificados.begin(), c.certificados.end(),
                           [&](const Certificado &x) { return spki(x.get()) == publica; });
    if (it == c.certificados.end())
        throw Error("el archivo no contiene el certificado de su clave privada");
    f.certificado_ = std::move(*it);
    // The moved-from entry is now a null pointer and has to go before the rest are handed over as
    // chain candidates.
    c.certificados.erase(it);
    f.cadena_ = clave::ordenar_cadena(f.certificado_.get(), std::move(c.certificados));
    return f;
}

} // namespace plumara_core::firma

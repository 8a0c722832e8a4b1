// ECDSA with a caller-chosen nonce is only reachable through the EC_KEY interface.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "motor/firma/clave.h"

#include "motor/error.h"
#include "motor/firma/der.h"

#include <algorithm>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>

namespace plumara_core::firma {

namespace {

// Clears the number's memory before freeing it, since these values include the ECDSA nonce and its
// inverse, and either would give away the private key.
struct LiberarBn {
    void operator()(BIGNUM *b) const noexcept { BN_clear_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, LiberarBn>;

// Reads the bytes as an unsigned big-endian integer, so leading zero bytes don't change the value.
Bn bn_de(Trozo b) {
    return Bn(BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr));
}

// One HMAC over the parts as if they were joined, which spares callers from building a buffer for
// V || 0x00 || x || h. Empty parts are skipped.
Bytes hmac(const EVP_MD *md, Trozo clave, std::initializer_list<Trozo> partes) {
    EVP_MAC *mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!mac)
        throw Error("HMAC no disponible");
    EVP_MAC_CTX *ctx = EVP_MAC_CTX_new(mac);
    // The context holds its own reference to the algorithm, so this one can be dropped at once.
    EVP_MAC_free(mac);
    std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> guarda(ctx, EVP_MAC_CTX_free);
    // The parameter list points into this string, so it has to live until EVP_MAC_init has run.
    // The length 0 makes OpenSSL measure the text itself.
    std::string nombre = EVP_MD_get0_name(md);
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, nombre.data(), 0),
        OSSL_PARAM_construct_end()};
    if (!ctx || EVP_MAC_init(ctx, clave.data(), clave.size(), params) != 1)
        throw Error("no se pudo preparar HMAC");
    for (auto p : partes)
        if (!p.empty() && EVP_MAC_update(ctx, p.data(), p.size()) != 1)
            throw Error("no se pudo calcular HMAC");
    Bytes r(EVP_MAX_MD_SIZE);
    size_t n = 0;
    if (EVP_MAC_final(ctx, r.data(), &n, r.size()) != 1)
        throw Error("no se pudo calcular HMAC");
    r.resize(n);
    return r;
}

// The leftmost qlen bits of b as an integer.
Bn bits2int(Trozo b, int qlen) {
    Bn v = bn_de(b);
    // A SHA-512 digest with P-256 gives 512 - 256 = 256 surplus bits, shifted out on the right. A
    // SHA-256 digest with P-384 gives a negative number and is kept whole.
    int sobra = static_cast<int>(b.size()) * 8 - qlen;
    if (sobra > 0)
        BN_rshift(v.get(), v.get(), sobra);
    return v;
}

// Hashes the data, derives the nonce k from the key and that digest, and passes k's inverse and r
// to OpenSSL so that it draws no random nonce. The same key, digest and data therefore give the
// same signature, returned as DER.
Bytes firmar_ecdsa(EVP_PKEY *clave, Resumen r, Trozo datos) {
    const EC_KEY *ec = EVP_PKEY_get0_EC_KEY(clave);
    if (!ec)
        throw Error("clave EC ilegible");
    const EC_GROUP *grupo = EC_KEY_get0_group(ec);
    const BIGNUM *q = EC_GROUP_get0_order(grupo);
    const BIGNUM *x = EC_KEY_get0_private_key(ec);
    if (!grupo || !q || !x)
        throw Error("clave EC ilegible");
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> bctx(BN_CTX_new(), BN_CTX_free);
    const int qlen = BN_num_bits(q);
    const size_t rolen = (qlen + 7) / 8;
    const EVP_MD *md = util::md(r);
    const Bytes h1 = util::calcular(r, datos);

    // Deterministic nonce (RFC 6979, 3.2), HMAC over the signing's own digest.
    Bytes xo(rolen), ho(rolen);
    // Pads on the left to the byte length of q (32 for P-256, 48 for P-384). A key with leading
    // zeros would otherwise shorten the HMAC input and change the nonce.
    BN_bn2binpad(x, xo.data(), static_cast<int>(rolen));
    {
        Bn z = bits2int(h1, qlen);
        // One subtraction is enough to reduce z: it has at most qlen bits and q has exactly qlen,
        // so z is below 2q.
        if (BN_cmp(z.get(), q) >= 0)
            BN_sub(z.get(), z.get(), q);
        BN_bn2binpad(z.get(), ho.data(), static_cast<int>(rolen));
    }
    const size_t hlen = EVP_MD_get_size(md);
    Bytes V(hlen, 0x01), K(hlen, 0x00);
    const uint8_t cero = 0, uno = 1;
    // Two rounds, told apart by the bytes 0 and 1, mix the key and the digest into K and V. Each V
    // is computed with the K just made, so the order matters.
    K = hmac(md, K, {V, Trozo(&cero, 1), xo, ho});
    V = hmac(md, K, {V});
    K = hmac(md, K, {V, Trozo(&uno, 1), xo, ho});
    V = hmac(md, K, {V});
    OPENSSL_cleanse(xo.data(), xo.size());

    // Each pass tries one candidate nonce. The limit keeps a persistent failure from looping
    // without end.
    for (int intento = 0; intento < 64; ++intento) {
        Bytes T;
        // Adds HMAC blocks until there are qlen bits. P-384 with SHA-256 needs two: 256 bits are
        // too few, 512 are enough, and bits2int drops the last 128.
        while (static_cast<int>(T.size()) * 8 < qlen) {
            V = hmac(md, K, {V});
            T.insert(T.end(), V.begin(), V.end());
        }
        Bn k = bits2int(T, qlen);
        OPENSSL_cleanse(T.data(), T.size());
        // A candidate outside 1..q-1 is discarded, not reduced modulo q, because reducing would
        // make some nonces likelier than others.
        if (!BN_is_zero(k.get()) && BN_cmp(k.get(), q) < 0) {
            std::unique_ptr<EC_POINT, decltype(&EC_POINT_free)> R(EC_POINT_new(grupo),
                                                                  EC_POINT_free);
            Bn rx(BN_new()), rr(BN_new());
            Bn kinv(BN_mod_inverse(nullptr, k.get(), q, bctx.get()));
            // The null checks come first, so the curve operations run only with their results
            // allocated. r is the x coordinate of k·G modulo q, and a zero r means another nonce
            // is needed.
            if (R && rx && rr && kinv &&
                EC_POINT_mul(grupo, R.get(), k.get(), nullptr, nullptr, bctx.get()) == 1 &&
                EC_POINT_get_affine_coordinates(grupo, R.get(), rx.get(), nullptr, bctx.get()) ==
                    1 &&
                BN_nnmod(rr.get(), rx.get(), q, bctx.get()) == 1 && !BN_is_zero(rr.get())) {
                // OpenSSL gets the whole digest and cuts it to the order's length itself. It
                // returns null if s comes out zero, and the loop then goes on to the next
                // candidate.
                ECDSA_SIG *sig = ECDSA_do_sign_ex(h1.data(), static_cast<int>(h1.size()),
                                                  kinv.get(), rr.get(), const_cast<EC_KEY *>(ec));
                if (sig) {
                    unsigned char *p = nullptr;
                    int n = i2d_ECDSA_SIG(sig, &p);
                    ECDSA_SIG_free(sig);
                    if (n <= 0)
                        throw Error("no se pudo codificar la firma ECDSA");
                    Bytes salida(p, p + n);
                    OPENSSL_free(p);
                    return salida;
                }
                // Drops the errors of the abandoned attempt so they don't show up in a later
                // message.
                ERR_clear_error();
            }
        }
        // Changes K and V before the next pass, which would otherwise produce the same rejected
        // candidate.
        K = hmac(md, K, {V, Trozo(&cero, 1)});
        V = hmac(md, K, {V});
    }
    throw Error("no se pudo firmar con ECDSA");
}

// EVP_PKEY_sign expects the finished digest, not the data. Setting the digest type makes the
// padding name the algorithm, which verifiers check.
Bytes firmar_rsa(EVP_PKEY *clave, Resumen r, Trozo datos) {
    const Bytes h = util::calcular(r, datos);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new(clave, nullptr), EVP_PKEY_CTX_free);
    // Blinding is on by default for RSA private-key operations.
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(ctx.get(), util::md(r)) != 1)
        throw Error(util::error_openssl()).contexto("no se pudo firmar con RSA");
    size_t n = 0;
    // With no output buffer this call just reports the largest signature size. The second call
    // signs and sets n to the length written.
    if (EVP_PKEY_sign(ctx.get(), nullptr, &n, h.data(), h.size()) != 1)
        throw Error(util::error_openssl()).contexto("no se pudo firmar con RSA");
    Bytes s(n);
    if (EVP_PKEY_sign(ctx.get(), s.data(), &n, h.data(), h.size()) != 1)
        throw Error(util::error_openssl()).contexto("no se pudo firmar con RSA");
    s.resize(n);
    return s;
}

} // namespace

namespace clave {

// The key's own type picks the scheme. An RSA key restricted to PSS has a different type and is
// refused.
Bytes firmar_con(EVP_PKEY *k, Resumen r, Trozo datos) {
    switch (EVP_PKEY_get_base_id(k)) {
    case EVP_PKEY_EC:
        return firmar_ecdsa(k, r, datos);
    case EVP_PKEY_RSA:
        return firmar_rsa(k, r, datos);
    default:
        throw Error("tipo de clave no admitido");
    }
}

// Compares the DER encodings byte by byte, so the same text stored as PrintableString in one name
// and UTF8String in the other counts as different. A null name equals nothing.
bool nombres_iguales(const X509_NAME *a, const X509_NAME *b) {
    if (!a || !b)
        return false;
    unsigned char *pa = nullptr, *pb = nullptr;
    int na = i2d_X509_NAME(a, &pa), nb = i2d_X509_NAME(b, &pb);
    bool iguales = na > 0 && na == nb && std::equal(pa, pa + na, pb);
    OPENSSL_free(pa);
    OPENSSL_free(pb);
    return iguales;
}

// Follows issuer names from c, moving each match out of `otros`. If A issued c and R issued A, {R,
// X, A} becomes {A, R, X}. A self-issued certificate ends the climb, and so does a missing issuer.
// Since `otros` shrinks on each pass, names that form a loop can't keep it running.
std::vector<Certificado> ordenar_cadena(X509 *c, std::vector<Certificado> otros) {
    std::vector<Certificado> r;
    X509 *actual = c;
    while (!otros.empty() &&
           !nombres_iguales(X509_get_issuer_name(actual), X509_get_subject_name(actual))) {
        auto it = std::find_if(otros.begin(), otros.end(), [&](const Certificado &x) {
            return nombres_iguales(X509_get_subject_name(x.get()), X509_get_issuer_name(actual));
        });
        if (it == otros.end())
            break;
        r.push_back(std::move(*it));
        otros.erase(it);
        // Points at the X509 object itself, not at the vector's element, so it stays valid when r
        // grows and moves its elements.
        actual = r.back().get();
    }
    for (auto &x : otros)
        r.push_back(std::move(x));
    return r;
}

// Tells RSA from EC by the key's algorithm identifier and, for EC, the curve by its parameters. An
// EC key has to name its curve; one that spells out the curve's parameters is refused.
AlgoritmoClave algoritmo_de_certificado(X509 *c) {
    ASN1_OBJECT *alg = nullptr;
    X509_ALGOR *pa = nullptr;
    if (!X509_PUBKEY_get0_param(&alg, nullptr, nullptr, &pa, X509_get_X509_PUBKEY(c)))
        throw Error("certificado sin clave pública legible");
    auto oid = util::punteado(alg);
    if (oid == "1.2.840.113549.1.1.1")
        return AlgoritmoClave::Rsa;
    if (oid != "1.2.840.10045.2.1")
        throw Error(formatear("tipo de clave no admitido: {}", oid));
    int tipo = 0;
    const void *valor = nullptr;
    X509_ALGOR_get0(nullptr, &tipo, &valor, pa);
    // The value's type depends on `tipo`, so the cast is valid just when the parameters are an
    // object identifier. Otherwise the text ends up in the error below.
    std::string curva = tipo == V_ASN1_OBJECT
                            ? util::punteado(static_cast<const ASN1_OBJECT *>(valor))
                            : "sin curva con nombre";
    if (curva == "1.2.840.10045.3.1.7")
        return AlgoritmoClave::EcdsaP256;
    if (curva == "1.3.132.0.34")
        return AlgoritmoClave::EcdsaP384;
    throw Error(formatear("curva no admitida: {}", curva));
}

} // namespace clave

// The scheme follows the key itself, not the stored algoritmo_.
Bytes FirmanteArchivo::firmar(Resumen r, Trozo datos) const {
    return clave::firmar_con(clave_.get(), r, datos);
}

} // namespace plumara_core::firma

/*
 * Writes and checks CMS signatures whose signed content stays outside the message. For writing,
 * firmar binds the document's digest and the signer's certificate into signed attributes, has the
 * signer sign them, and wraps the result with the certificates and an optional time stamp. For
 * checking, leer_signed_data parses the bytes, certificados and certificado_firmante find the
 * signer's certificate, and verificar_signer_info checks the attributes before verificar checks
 * the signature over them. firmado_por uses the same verificar for the signature on a certificate.
 * Nothing is kept between calls.
 */
#include "motor/firma/cms.h"

#include "motor/error.h"
#include "motor/firma/der.h"

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

namespace plumara_core::firma::cms {

namespace {

namespace et = der::etiqueta;

// The parts of a certificate's encoding that are compared or signed as they stand.
struct PartesCertificado {
    // Owns the bytes that the views below point into, so it has to outlive them and must not be
    // changed while they are in use.
    Bytes todo;
    Trozo tbs, serie, emisor, bits;
};

// Walks the certificate's fields in their encoded order, so the reads whose result is dropped are
// needed to reach the next field.
PartesCertificado partes(X509 *c) {
    PartesCertificado p;
    p.todo = der_certificado(c);
    der::Lector cert(der::unico(p.todo, et::SECUENCIA, "certificado").contenido);
    auto tbs = cert.leer(et::SECUENCIA, "certificado");
    cert.leer(et::SECUENCIA, "certificado");
    p.bits = cert.leer(et::BITS, "certificado").contenido;
    // The issuer signs the whole element, tag and length included, so the view keeps the header.
    p.tbs = tbs.entero;
    der::Lector t(tbs.contenido);
    // The version is absent from version 1 certificates, so it is skipped if present.
    t.opcional(et::ctx(0));
    // Just the content bytes, while the issuer below keeps its header: der_issuer_serial and
    // firmar wrap the serial again but insert the name as it stands.
    p.serie = t.leer(et::ENTERO, "certificado").contenido;
    t.leer(et::SECUENCIA, "certificado");
    p.emisor = t.leer(et::SECUENCIA, "certificado").entero;
    return p;
}

// Returns nothing when the next element isn't a SEQUENCE, since the field is optional. The names
// are kept as complete encoded elements, so der_issuer_serial can write them back unread.
std::optional<IssuerSerial> leer_issuer_serial(der::Lector &l) {
    auto e = l.opcional(et::SECUENCIA);
    if (!e)
        return std::nullopt;
    der::Lector is(e->contenido);
    IssuerSerial r;
    der::Lector nombres(is.leer(et::SECUENCIA, "IssuerSerial").contenido);
    while (!nombres.fin()) {
        auto n = nombres.leer();
        r.emisor.emplace_back(n.entero.begin(), n.entero.end());
    }
    auto s = is.leer(et::ENTERO, "IssuerSerial").contenido;
    r.serie.assign(s.begin(), s.end());
    is.terminar("IssuerSerial");
    return r;
}

// Reverses leer_issuer_serial: joins the stored names under one SEQUENCE and adds the serial after
// it.
Bytes der_issuer_serial(const IssuerSerial &is) {
    Bytes nombres;
    for (auto &n : is.emisor)
        nombres.insert(nombres.end(), n.begin(), n.end());
    auto gn = der::tlv(et::SECUENCIA, nombres);
    auto serie = der::entero_crudo(is.serie);
    return der::secuencia({gn, serie});
}

// Keeps an absent list (nullopt) apart from an empty one, so that der_de leaves out the first and
// writes the second as an empty SEQUENCE.
std::optional<std::vector<Bytes>> leer_politicas(der::Lector &l) {
    auto e = l.opcional(et::SECUENCIA);
    if (!e)
        return std::nullopt;
    std::vector<Bytes> r;
    der::Lector p(e->contenido);
    while (!p.fin()) {
        auto x = p.leer();
        r.emplace_back(x.entero.begin(), x.entero.end());
    }
    return r;
}

// The copy supplies the terminating zero that a string_view may lack. The flag 1 accepts dotted
// numbers and no names. The caller frees the result, which is null on failure.
ASN1_OBJECT *objeto(std::string_view punteado) {
    std::string t(punteado);
    return OBJ_txt2obj(t.c_str(), 1);
}

} // namespace

// For a certificate that was parsed and not changed, OpenSSL returns the encoding it kept. Hashes
// and signatures over these bytes therefore match the certificate as received.
Bytes der_certificado(X509 *c) {
    return util::a_der([&](unsigned char **p) { return i2d_X509(c, p); });
}

// ---- ESS ---------------------------------------------------------------------------------------

SigningCertificate leer_signing_certificate(Trozo datos) {
    der::Lector l(der::unico(datos, et::SECUENCIA, "SigningCertificate").contenido);
    SigningCertificate r;
    der::Lector certs(l.leer(et::SECUENCIA, "SigningCertificate").contenido);
    while (!certs.fin()) {
        der::Lector c(certs.leer(et::SECUENCIA, "ESSCertID").contenido);
        EssCertId id;
        // This older form has no algorithm field; verificar_signer_info compares the hash as
        // SHA-1.
        auto h = c.leer(et::OCTETOS, "ESSCertID").contenido;
        id.hash.assign(h.begin(), h.end());
        id.emisor_serie = leer_issuer_serial(c);
        c.terminar("ESSCertID");
        r.certs.push_back(std::move(id));
    }
    r.politicas = leer_politicas(l);
    l.terminar("SigningCertificate");
    return r;
}

SigningCertificateV2 leer_signing_certificate_v2(Trozo datos) {
    der::Lector l(der::unico(datos, et::SECUENCIA, "SigningCertificateV2").contenido);
    SigningCertificateV2 r;
    der::Lector certs(l.leer(et::SECUENCIA, "SigningCertificateV2").contenido);
    while (!certs.fin()) {
        der::Lector c(certs.leer(et::SECUENCIA, "ESSCertIDv2").contenido);
        EssCertIdV2 id;
        // The algorithm and the issuer-serial are both optional SEQUENCEs, so only their place
        // before or after the hash tells them apart. Reading this one after the hash would take
        // one for the other.
        if (auto a = c.opcional(et::SECUENCIA))
            id.algoritmo = Bytes(a->entero.begin(), a->entero.end());
        auto h = c.leer(et::OCTETOS, "ESSCertIDv2").contenido;
        id.hash.assign(h.begin(), h.end());
        id.emisor_serie = leer_issuer_serial(c);
        c.terminar("ESSCertIDv2");
        r.certs.push_back(std::move(id));
    }
    r.politicas = leer_politicas(l);
    l.terminar("SigningCertificateV2");
    return r;
}

// An absent algorithm is left out rather than written, and readers then take SHA-256. A present
// one is already a complete element and goes in as it is.
Bytes der_de(const EssCertIdV2 &c) {
    Bytes contenido;
    if (c.algoritmo)
        contenido = *c.algoritmo;
    auto h = der::octetos(c.hash);
    contenido.insert(contenido.end(), h.begin(), h.end());
    if (c.emisor_serie) {
        auto is = der_issuer_serial(*c.emisor_serie);
        contenido.insert(contenido.end(), is.begin(), is.end());
    }
    return der::tlv(et::SECUENCIA, contenido);
}

// Keeps the order of the certificates, which carries meaning: the first entry identifies the
// signer's certificate.
Bytes der_de(const SigningCertificateV2 &s) {
    Bytes certs;
    for (auto &c : s.certs) {
        auto d = der_de(c);
        certs.insert(certs.end(), d.begin(), d.end());
    }
    Bytes contenido = der::tlv(et::SECUENCIA, certs);
    if (s.politicas) {
        Bytes p;
        for (auto &x : *s.politicas)
            p.insert(p.end(), x.begin(), x.end());
        auto sp = der::tlv(et::SECUENCIA, p);
        contenido.insert(contenido.end(), sp.begin(), sp.end());
    }
    return der::tlv(et::SECUENCIA, contenido);
}

// ---- Writing -----------------------------------------------------------------------------------

Bytes atributo(std::string_view tipo, Trozo valor) {
    // `valor` has to be a complete encoded element, since it becomes the single member of the
    // attribute's SET without further wrapping.
    auto o = der::oid(tipo);
    auto v = der::tlv(et::CONJUNTO, valor);
    return der::secuencia({o, v});
}

// `resumen` is the digest of the document, computed beforehand with the algorithm `r`. The
// signature covers the encoded attributes, one of which carries that digest, so the document is
// bound indirectly.
Bytes firmar(const Firmante &f, Resumen r, Trozo resumen, const PedirSello &sello) {
    X509 *cert = f.certificado();
    auto p = partes(cert);

    EssCertIdV2 id;
    // SHA-256 whatever `r` is, which allows the algorithm field to stay absent.
    id.hash = util::calcular(Resumen::Sha256, p.todo);
    // Context tag 4 marks the issuer as a directory name among the kinds of general name.
    id.emisor_serie =
        IssuerSerial{{der::tlv(et::ctx(4), p.emisor)}, Bytes(p.serie.begin(), p.serie.end())};
    SigningCertificateV2 sc;
    sc.certs.push_back(std::move(id));

    std::vector<Bytes> atributos;
    atributos.push_back(atributo(oid::CONTENT_TYPE, der::oid(oid::DATA)));
    atributos.push_back(atributo(oid::MESSAGE_DIGEST, der::octetos(resumen)));
    atributos.push_back(atributo(oid::SIGNING_CERTIFICATE_V2, der_de(sc)));
    // The signature is computed over the attributes under the plain SET tag, though the message
    // stores them under context tag 0 further down. Both encodings must come from the same list,
    // or verification fails.
    Bytes firmados = der::conjunto(atributos);

    Bytes valor = f.firmar(r, firmados);

    // The RSA identifier names no digest, so a reader takes it from alg_resumen. The ECDSA ones do
    // name it: SHA-256 and SHA-384 have their own case, and the remaining one is SHA-512.
    Bytes alg_firma = f.algoritmo() == AlgoritmoClave::Rsa
                          ? der::algoritmo(oid::RSA, true)
                          : der::algoritmo(r == Resumen::Sha256   ? "1.2.840.10045.4.3.2"
                                           : r == Resumen::Sha384 ? "1.2.840.10045.4.3.3"
                                                                  : "1.2.840.10045.4.3.4");
    // Stays empty without a time stamp, and then adds nothing to the signer's SEQUENCE.
    Bytes no_firmados;
    if (sello) {
        Bytes token;
        try {
            // The stamp is requested over the signature value, so it can't come before signing. It
            // goes into the unsigned attributes, where adding it leaves the signature valid.
            token = sello(valor);
            // Reads the token as one element and ends there, so a malformed reply fails here and
            // not inside the finished message.
            der::Lector l(token);
            l.leer();
            l.terminar("el sello de tiempo");
        } catch (Error &e) {
            throw e.contexto("no se pudo obtener el sello de tiempo");
        }
        no_firmados = der::conjunto({atributo(oid::TIME_STAMP_TOKEN, token)}, et::ctx(1));
    }

    Bytes alg_resumen = der::algoritmo(util::oid_resumen(r));
    Bytes version = der::entero(1);
    Bytes emisor_serie = [&] {
        auto s = der::entero_crudo(p.serie);
        return der::secuencia({p.emisor, s});
    }();
    Bytes atributos_firmados = der::conjunto(atributos, et::ctx(0));
    Bytes octetos_firma = der::octetos(valor);
    Bytes signer_info = der::secuencia({version, emisor_serie, alg_resumen, atributos_firmados,
                                        alg_firma, octetos_firma, no_firmados});

    // The signer's own certificate isn't part of cadena(), so it is added here.
    std::vector<Bytes> certs{p.todo};
    for (auto &c : f.cadena())
        certs.push_back(der_certificado(c.get()));
    Bytes conjunto_certs = der::conjunto(std::move(certs), et::ctx(0));
    Bytes resumenes = der::conjunto({alg_resumen});
    Bytes oid_data = der::oid(oid::DATA);
    // Holds the content type and no content, which makes the signature detached: the verifier has
    // to obtain the signed bytes elsewhere.
    Bytes encap = der::secuencia({oid_data});
    Bytes firmantes = der::conjunto({signer_info});
    Bytes signed_data = der::secuencia({version, resumenes, encap, conjunto_certs, firmantes});
    Bytes oid_sd = der::oid(oid::SIGNED_DATA);
    Bytes explicito = der::tlv(et::ctx(0), signed_data);
    return der::secuencia({oid_sd, explicito});
}

// ---- Reading -----------------------------------------------------------------------------------

SignedData leer_signed_data(Trozo datos) {
    // Definite or BER indefinite lengths (several signing programs write the latter).
    if (auto n = der::largo_elemento(datos))
        datos = datos.first(*n);
    const unsigned char *p = datos.data();
    CMS_ContentInfo *c = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(datos.size()));
    if (!c)
        throw Error(util::error_openssl()).contexto("el contenido de la firma no es CMS");
    SignedData r(c);
    // The parser moves p past what it read, so any other position than the end means extra bytes
    // after the message.
    if (p != datos.data() + datos.size())
        throw Error("sobran bytes tras el CMS").contexto("el contenido de la firma no es CMS");
    // OpenSSL parses other CMS types too, such as encrypted data, which have no signers to check.
    auto tipo = util::punteado(CMS_get0_type(c));
    if (tipo != oid::SIGNED_DATA)
        throw Error(formatear("el CMS no es SignedData ({})", tipo));
    return r;
}

// Gives an empty list when the message carries no certificates.
std::vector<Certificado> certificados(CMS_ContentInfo *cms) {
    std::vector<Certificado> r;
    STACK_OF(X509) *pila = CMS_get1_certs(cms);
    if (!pila)
        return r;
    // CMS_get1_certs adds a reference to each certificate, and the list takes those over. That is
    // why just the stack is freed below; freeing its elements too would release them twice.
    for (int i = 0; i < sk_X509_num(pila); ++i)
        r.emplace_back(sk_X509_value(pila, i));
    sk_X509_free(pila);
    return r;
}

// A signer is identified either by subject key identifier or by issuer and serial number, and the
// loop compares whichever is present. The returned pointer belongs to `lista` and is valid while
// that list lives. Null means no certificate matched.
X509 *certificado_firmante(CMS_SignerInfo *si, const std::vector<Certificado> &lista) {
    ASN1_OCTET_STRING *keyid = nullptr;
    X509_NAME *emisor = nullptr;
    ASN1_INTEGER *serie = nullptr;
    if (CMS_SignerInfo_get0_signer_id(si, &keyid, &emisor, &serie) != 1)
        return nullptr;
    for (auto &c : lista) {
        if (keyid) {
            const ASN1_OCTET_STRING *skid = X509_get0_subject_key_id(c.get());
            if (skid && ASN1_STRING_cmp(skid, keyid) == 0)
                return c.get();
        } else if (emisor && serie &&
                   clave::nombres_iguales(X509_get_issuer_name(c.get()), emisor) &&
                   ASN1_STRING_cmp(X509_get0_serialNumber(c.get()), serie) == 0) {
            return c.get();
        }
    }
    ERR_clear_error();
    return nullptr;
}

// Gives the first value of the attribute as a complete DER element, ready for the der readers. A
// missing attribute and one without values both give nullopt. The -1 starts the search at the
// first attribute.
std::optional<Bytes> valor_atributo(CMS_SignerInfo *si, bool firmados, std::string_view tipo) {
    ASN1_OBJECT *o = objeto(tipo);
    if (!o)
        return std::nullopt;
    int i =
        firmados ? CMS_signed_get_attr_by_OBJ(si, o, -1) : CMS_unsigned_get_attr_by_OBJ(si, o, -1);
    ASN1_OBJECT_free(o);
    if (i < 0)
        return std::nullopt;
    X509_ATTRIBUTE *a = firmados ? CMS_signed_get_attr(si, i) : CMS_unsigned_get_attr(si, i);
    if (!a || X509_ATTRIBUTE_count(a) < 1)
        return std::nullopt;
    ASN1_TYPE *v = X509_ATTRIBUTE_get0_type(a, 0);
    if (!v)
        return std::nullopt;
    return util::a_der([&](unsigned char **p) { return i2d_ASN1_TYPE(v, p); });
}

// Checks one signer in steps: signed attributes exist, the content type and digest are the
// expected ones, the certificate is the one the signer named, and finally the signature covers
// those attributes. `esperado` is the digest of the content, computed by the caller. Any failure
// throws; success returns the digest algorithm named in the signer's data.
ResumenOSha1 verificar_signer_info(CMS_SignerInfo *si, X509 *certificado, Trozo esperado,
                                   std::string_view tipo_esperado) {
    X509_ALGOR *alg_resumen = nullptr, *alg_firma = nullptr;
    CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &alg_resumen, &alg_firma);
    const ASN1_OBJECT *o = nullptr;
    X509_ALGOR_get0(&o, nullptr, nullptr, alg_resumen);
    ResumenOSha1 r = util::resumen_de_oid(o);

    if (CMS_signed_get_attr_count(si) <= 0)
        throw Error("la firma no lleva atributos firmados (CAdES los exige)");

    auto ct = valor_atributo(si, true, oid::CONTENT_TYPE);
    if (!ct)
        throw Error("falta el atributo content-type");
    auto tipo = der::oid_de(der::unico(*ct, et::OID, "content-type").contenido);
    if (tipo != tipo_esperado)
        throw Error(formatear("content-type {} y se esperaba {}", tipo, tipo_esperado));

    auto md = valor_atributo(si, true, oid::MESSAGE_DIGEST);
    if (!md)
        throw Error("falta el atributo message-digest");
    auto firmado = der::unico(*md, et::OCTETOS, "message-digest").contenido;
    // Given both ends of each range, std::equal compares the lengths as well, so a truncated
    // digest doesn't match.
    if (!std::equal(firmado.begin(), firmado.end(), esperado.begin(), esperado.end()))
        throw Error(
            "el resumen firmado no coincide con el del documento: el contenido ha cambiado");

    const Bytes der_cert = der_certificado(certificado);
    // The newer attribute wins when both are present, and the SHA-1 one is then not read. Its
    // first entry stands for the signer's certificate.
    if (auto v2 = valor_atributo(si, true, oid::SIGNING_CERTIFICATE_V2)) {
        auto sc = leer_signing_certificate_v2(*v2);
        if (sc.certs.empty())
            throw Error("signing-certificate-v2 vacío");
        auto &id = sc.certs.front();
        // The value that applies when the algorithm field is absent, as in the signatures firmar
        // writes.
        ResumenOSha1 h = ResumenOSha1::Sha256;
        if (id.algoritmo) {
            der::Lector a(der::unico(*id.algoritmo, et::SECUENCIA, "ESSCertIDv2").contenido);
            h = util::resumen_de_oid(der::oid_de(a.leer(et::OID, "ESSCertIDv2").contenido));
        }
        if (util::calcular(h, der_cert) != id.hash)
            throw Error("el atributo signing-certificate-v2 no corresponde al certificado del "
                        "firmante");
    } else if (auto v1 = valor_atributo(si, true, oid::SIGNING_CERTIFICATE)) {
        auto sc = leer_signing_certificate(*v1);
        if (sc.certs.empty())
            throw Error("signing-certificate vacío");
        if (util::sha1(der_cert) != sc.certs.front().hash)
            throw Error("el atributo signing-certificate no corresponde al certificado del "
                        "firmante");
    } else {
        throw Error("falta el atributo signing-certificate(-v2) que exige PAdES (§12.8.3.4.3 f)");
    }

    // Rebuilds the bytes that were signed: each attribute is encoded again and the set gets the
    // plain SET tag in place of the context tag it has in the message, as firmar does before
    // signing.
    std::vector<Bytes> atributos;
    for (int i = 0; i < CMS_signed_get_attr_count(si); ++i) {
        X509_ATTRIBUTE *a = CMS_signed_get_attr(si, i);
        atributos.push_back(
            util::a_der([&](unsigned char **p) { return i2d_X509_ATTRIBUTE(a, p); }));
    }
    Bytes entrada = der::conjunto(std::move(atributos));
    ASN1_OCTET_STRING *firma = CMS_SignerInfo_get0_signature(si);
    verificar(X509_get_X509_PUBKEY(certificado), alg_firma, r, entrada, util::contenido(firma));
    return r;
}

// Returns normally if the signature matches and throws otherwise. `resumen` is used just when the
// algorithm identifier names a key type without a digest. With sha256WithRSAEncryption, for
// example, the digest is SHA-256 whatever was passed, and nullopt is accepted.
void verificar(X509_PUBKEY *clave, const X509_ALGOR *algoritmo_firma,
               std::optional<ResumenOSha1> resumen, Trozo datos, Trozo firma) {
    const ASN1_OBJECT *o = nullptr;
    X509_ALGOR_get0(&o, nullptr, nullptr, algoritmo_firma);
    const std::string alg = util::punteado(o);
    ResumenOSha1 r;
    if (alg == oid::RSA || alg == oid::EC_PUBLIC_KEY) {
        if (!resumen)
            throw Error("falta el algoritmo de resumen");
        r = *resumen;
    } else if (alg == "1.2.840.113549.1.1.5") {
        r = ResumenOSha1::Sha1;
    } else if (alg == "1.2.840.113549.1.1.11" || alg == "1.2.840.10045.4.3.2") {
        r = ResumenOSha1::Sha256;
    } else if (alg == "1.2.840.113549.1.1.12" || alg == "1.2.840.10045.4.3.3") {
        r = ResumenOSha1::Sha384;
    } else if (alg == "1.2.840.113549.1.1.13" || alg == "1.2.840.10045.4.3.4") {
        r = ResumenOSha1::Sha512;
    } else if (alg == "1.2.840.113549.1.1.10") {
        throw Error("RSASSA-PSS aún no admitido al validar");
    } else {
        throw Error(formatear("algoritmo de firma no admitido: {}", alg));
    }
    const Bytes h = util::calcular(r, datos);

    ASN1_OBJECT *tipo_clave = nullptr;
    X509_ALGOR *params = nullptr;
    if (!clave || !X509_PUBKEY_get0_param(&tipo_clave, nullptr, nullptr, &params, clave))
        throw Error("clave pública ilegible");
    // The key's own type, not the signature's identifier, selects the branch below.
    const std::string tipo = util::punteado(tipo_clave);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(nullptr, EVP_PKEY_CTX_free);
    if (tipo == oid::EC_PUBLIC_KEY) {
        int ptipo = V_ASN1_UNDEF;
        const void *valor = nullptr;
        if (params)
            X509_ALGOR_get0(nullptr, &ptipo, &valor, params);
        // Absent parameters pass this check and fail at the curve comparison, where the
        // placeholder text becomes the error. Parameters that spell out a curve are refused here,
        // before OpenSSL is asked for the key.
        if (ptipo != V_ASN1_UNDEF && ptipo != V_ASN1_OBJECT)
            throw Error("los parámetros de la clave EC no son un identificador de curva");
        std::string curva = ptipo == V_ASN1_OBJECT
                                ? util::punteado(static_cast<const ASN1_OBJECT *>(valor))
                                : "la clave no nombra ninguna curva";
        if (curva != oid::P256 && curva != oid::P384)
            throw Error(formatear("curva no admitida al validar: {}", curva));
        // The key still belongs to `clave`, so it isn't freed here.
        EVP_PKEY *k = X509_PUBKEY_get0(clave);
        if (!k)
            throw Error(util::error_openssl()).contexto("clave pública EC ilegible");
        // Parsing the signature first tells a malformed one from one that doesn't match, and
        // refuses bytes after its end. The parsed copy is dropped, as the check itself works on
        // the encoded form.
        const unsigned char *p = firma.data();
        ECDSA_SIG *sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(firma.size()));
        bool entera = sig && p == firma.data() + firma.size();
        ECDSA_SIG_free(sig);
        if (!entera) {
            ERR_clear_error();
            throw Error("DER no válido").contexto("firma ECDSA mal codificada");
        }
        ctx.reset(EVP_PKEY_CTX_new(k, nullptr));
        // EVP_PKEY_verify gives 0 for a mismatch and a negative number for other errors, so
        // anything but 1 is a failure.
        if (!ctx || EVP_PKEY_verify_init(ctx.get()) != 1 ||
            EVP_PKEY_verify(ctx.get(), firma.data(), firma.size(), h.data(), h.size()) != 1) {
            ERR_clear_error();
            throw Error("la firma ECDSA no corresponde");
        }
        return;
    }
    if (tipo == oid::RSA) {
        EVP_PKEY *k = X509_PUBKEY_get0(clave);
        if (!k)
            throw Error(util::error_openssl()).contexto("clave pública RSA ilegible");
        ctx.reset(EVP_PKEY_CTX_new(k, nullptr));
        // Padding and digest have to be set after the init call and before verifying. The digest
        // type makes OpenSSL also compare the algorithm named inside the padding.
        if (!ctx || EVP_PKEY_verify_init(ctx.get()) != 1 ||
            EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
            EVP_PKEY_CTX_set_signature_md(ctx.get(), util::md(r)) != 1 ||
            EVP_PKEY_verify(ctx.get(), firma.data(), firma.size(), h.data(), h.size()) != 1) {
            ERR_clear_error();
            throw Error("la firma RSA no corresponde");
        }
        return;
    }
    throw Error(formatear("tipo de clave pública no admitido: {}", tipo));
}

// Answers whether `emisor`'s key made the signature on `certificado`; names and validity dates
// aren't looked at. An unsupported algorithm or an unreadable key also gives false, because each
// Error is caught. Passing no digest means the certificate's algorithm identifier has to name one.
bool firmado_por(X509 *certificado, X509 *emisor) {
    try {
        auto p = partes(certificado);
        // The first byte of a BIT STRING counts the unused bits at its end. A signature fills
        // whole bytes, so it has to be 0, and it is cut off before verifying.
        if (p.bits.empty() || p.bits[0] != 0)
            return false;
        const X509_ALGOR *alg = nullptr;
        X509_get0_signature(nullptr, &alg, certificado);
        verificar(X509_get_X509_PUBKEY(emisor), alg, std::nullopt, p.tbs, p.bits.subspan(1));
        return true;
    } catch (const Error &) {
        // A false answer is an ordinary result here, so no OpenSSL errors are left for a later
        // message to pick up.
        ERR_clear_error();
        return false;
    }
}

} // namespace plumara_core::firma::cms

/*
 * Judges whether a certificate is revoked from an OCSP response or a CRL, and fetches either one
 * through a Red the caller supplies. Fetching and judging are separate steps: pedir_ocsp and
 * descargar_crl return raw DER after checking that it decodes, and estado_ocsp or estado_crl then
 * verifies the signature against the issuer and looks up the serial. OpenSSL supplies the decoded
 * fields, while der::Lector cuts out the exact bytes that were signed. Unreadable or unsigned
 * evidence ends in an Error rather than a state. cubre finally tells whether a Vigente result
 * speaks for a given instant.
 */
#include "motor/firma/revocacion.h"

#include "motor/error.h"
#include "motor/firma/clave.h"
#include "motor/firma/cms.h"
#include "motor/firma/der.h"
#include "motor/firma/http.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include <openssl/err.h>
#include <openssl/ocsp.h>
#include <openssl/x509v3.h>

namespace plumara_core::firma::revocacion {

namespace {

namespace et = der::etiqueta;
constexpr uint8_t ENUMERADO = 0x0A;
constexpr const char *OID_SHA1 = "1.3.14.3.2.26";
constexpr const char *OID_OCSP_BASIC = "1.3.6.1.5.5.7.48.1.1";

// Turns the optional result of util::segundos into an exception, so a missing or unreadable date
// stops the judgement instead of passing as 0.
int64_t segundos(const ASN1_TIME *t) {
    if (auto s = util::segundos(t))
        return *s;
    throw Error("fecha ilegible");
}

using util::contenido;

// The four-iterator form also compares lengths, so a prefix does not count as equal.
bool iguales(Trozo a, Trozo b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// The serial number's content bytes, as encoded in the certificate.
Trozo serie(X509 *c) {
    return contenido(X509_get0_serialNumber(c));
}

// Hashes the complete DER encoding of the issuer's subject. cert_id sends this value and
// estado_ocsp compares it with the one in the response, so both must build it here.
Bytes hash_nombre(X509 *emisor) {
    auto der = util::a_der(
        [&](unsigned char **p) { return i2d_X509_NAME(X509_get_subject_name(emisor), p); });
    return util::sha1(der);
}

// One deleter with an overload per OpenSSL type. Using Puntero with a further type needs an
// overload here, or it will not compile.
struct Oc {
    void operator()(OCSP_RESPONSE *p) const noexcept { OCSP_RESPONSE_free(p); }
    void operator()(OCSP_BASICRESP *p) const noexcept { OCSP_BASICRESP_free(p); }
    void operator()(X509_CRL *p) const noexcept { X509_CRL_free(p); }
    void operator()(X509_ALGOR *p) const noexcept { X509_ALGOR_free(p); }
    void operator()(AUTHORITY_INFO_ACCESS *p) const noexcept { AUTHORITY_INFO_ACCESS_free(p); }
    void operator()(CRL_DIST_POINTS *p) const noexcept { CRL_DIST_POINTS_free(p); }
    void operator()(GENERAL_NAME *p) const noexcept { GENERAL_NAME_free(p); }
    void operator()(EXTENDED_KEY_USAGE *p) const noexcept { EXTENDED_KEY_USAGE_free(p); }
};
template <class T> using Puntero = std::unique_ptr<T, Oc>;

// Expects the whole AlgorithmIdentifier element, header included, which is why callers pass
// `entero` and not `contenido`. The decoded object owns its memory and does not point into `der`.
Puntero<X509_ALGOR> algoritmo(Trozo der) {
    const unsigned char *p = der.data();
    X509_ALGOR *a = d2i_X509_ALGOR(nullptr, &p, static_cast<long>(der.size()));
    if (!a)
        throw Error(util::error_openssl("algoritmo de firma ilegible"));
    return Puntero<X509_ALGOR>(a);
}

const char *nombre_estado(int64_t e) {
    switch (e) {
    case 1:
        return "MalformedRequest";
    case 2:
        return "InternalError";
    case 3:
        return "TryLater";
    case 5:
        return "SigRequired";
    case 6:
        return "Unauthorized";
    default:
        return "?";
    }
}

// Null means there is no name to show: for -1 (no reason given), for the gap at 7 and for anything
// above 10. For example 1 gives "KeyCompromise".
const char *nombre_motivo(int m) {
    static const char *nombres[] = {"Unspecified",        "KeyCompromise", "CaCompromise",
                                    "AffiliationChanged", "Superseded",    "CessationOfOperation",
                                    "CertificateHold",    nullptr,         "RemoveFromCRL",
                                    "PrivilegeWithdrawn", "AaCompromise"};
    return m >= 0 && m <= 10 ? nombres[m] : nullptr;
}

// True if the extended key usage lists OCSP signing. Without the extension `eku` is null, the loop
// does not run and the answer is false.
bool firma_ocsp(X509 *c) {
    Puntero<EXTENDED_KEY_USAGE> eku(static_cast<EXTENDED_KEY_USAGE *>(
        X509_get_ext_d2i(c, NID_ext_key_usage, nullptr, nullptr)));
    // A failed decode can leave entries in OpenSSL's error queue. They are dropped so that a later
    // util::error_openssl does not report them as its own cause.
    ERR_clear_error();
    for (int i = 0; eku && i < sk_ASN1_OBJECT_num(eku.get()); ++i)
        if (OBJ_obj2nid(sk_ASN1_OBJECT_value(eku.get(), i)) == NID_OCSP_sign)
            return true;
    return false;
}

bool es_http(const std::string &url) {
    std::string c = url.substr(0, 8);
    for (auto &x : c)
        x = static_cast<char>(std::tolower(static_cast<unsigned char>(x)));
    return c.starts_with("http://") || c.starts_with("https://");
}

} // namespace

// With desde = 100 and hasta = 200, t = 50 is covered by the first test, t = 150 by the second,
// and t = 200 by neither because the end is exclusive. Without hasta, t = 150 is not covered.
bool cubre(const Vigente &v, int64_t t) {
    return v.desde >= t || (v.hasta && t < *v.hasta);
}

// ---- Network ---------------------------------------------------------------------------------

namespace {

// Adds the method and URL to a failure. The error is caught by reference, so the bare `throw`
// passes on the same object with its new context.
Bytes pedir(http::Peticion p, const char *metodo) {
    try {
        return http::pedir(p);
    } catch (Error &e) {
        // A body over the cap keeps the client's own text.
        if (e.texto().starts_with("la respuesta supera"))
            throw;
        e.contexto(std::string(metodo) + " " + p.url);
        throw;
    }
}

} // namespace

// The method is left at the default of Peticion; the "GET" given to pedir serves as a label in
// error texts.
Bytes RedHttp::obtener(const std::string &url) {
    http::Peticion p;
    p.url = url;
    p.tiempo = tiempo;
    p.max_respuesta = MAX_CRL;
    return pedir(std::move(p), "GET");
}

Bytes RedHttp::enviar(const std::string &url, const std::string &tipo, const Bytes &cuerpo) {
    http::Peticion p;
    p.url = url;
    p.metodo = "POST";
    p.tipo = tipo;
    p.cuerpo = cuerpo;
    p.tiempo = tiempo;
    p.max_respuesta = MAX_OCSP;
    return pedir(std::move(p), "POST");
}

// The search runs against the growing list, so repeats inside `otro` collapse too: {A} joined with
// {B, B} becomes {A, B}. Existing order is kept and new blobs go at the end.
void MaterialValidacion::unir(const MaterialValidacion &otro) {
    auto una = [](std::vector<Bytes> &a, const std::vector<Bytes> &b) {
        for (auto &x : b)
            if (std::find(a.begin(), a.end(), x) == a.end())
                a.push_back(x);
    };
    una(certificados, otro.certificados);
    una(ocsp, otro.ocsp);
    una(crl, otro.crl);
}

// ---- OCSP --------------------------------------------------------------------------------------

Bytes cert_id(X509 *certificado, X509 *emisor) {
    const ASN1_BIT_STRING *clave = X509_get0_pubkey_bitstr(emisor);
    if (!clave)
        throw Error("clave pública del emisor ilegible");
    Bytes nombre = hash_nombre(emisor);
    // OpenSSL keeps a BIT STRING's unused-bits count apart from its data, so this hashes the key
    // bits alone, without tag, length or that count, as a CertID requires.
    Bytes hash_clave = util::sha1(contenido(clave));
    Bytes alg = der::algoritmo(OID_SHA1, true);
    Bytes h1 = der::octetos(nombre), h2 = der::octetos(hash_clave);
    Bytes s = der::entero_crudo(serie(certificado));
    return der::secuencia({alg, h1, h2, s});
}

// An absent or undecodable extension gives an empty list. Locations of any GeneralName kind are
// kept here; urls_de later picks out the URIs.
std::vector<Bytes> urls_ocsp(X509 *certificado) {
    std::vector<Bytes> r;
    Puntero<AUTHORITY_INFO_ACCESS> aia(static_cast<AUTHORITY_INFO_ACCESS *>(
        X509_get_ext_d2i(certificado, NID_info_access, nullptr, nullptr)));
    ERR_clear_error();
    for (int i = 0; aia && i < sk_ACCESS_DESCRIPTION_num(aia.get()); ++i) {
        ACCESS_DESCRIPTION *d = sk_ACCESS_DESCRIPTION_value(aia.get(), i);
        if (OBJ_obj2nid(d->method) != NID_ad_OCSP)
            continue;
        try {
            r.push_back(
                util::a_der([&](unsigned char **p) { return i2d_GENERAL_NAME(d->location, p); }));
        } catch (const Error &) {
        }
    }
    return r;
}

// Names that do not decode, or are not URIs, are passed over, so the result can be shorter than
// the input.
std::vector<std::string> urls_de(const std::vector<Bytes> &nombres) {
    std::vector<std::string> r;
    for (auto &n : nombres) {
        const unsigned char *p = n.data();
        Puntero<GENERAL_NAME> g(d2i_GENERAL_NAME(nullptr, &p, static_cast<long>(n.size())));
        ERR_clear_error();
        if (g && g->type == GEN_URI) {
            auto t = contenido(g->d.uniformResourceIdentifier);
            r.emplace_back(t.begin(), t.end());
        }
    }
    return r;
}

Bytes pedir_ocsp(Red &red, X509 *certificado, X509 *emisor) {
    auto urls = urls_de(urls_ocsp(certificado));
    // Only the first responder is asked, and only over http or https: the address comes from a
    // certificate found in some document.
    if (urls.empty() || !es_http(urls.front()))
        throw Error("el certificado no indica respondedor OCSP");
    // The request is built from the inside out: the CertID is wrapped as a Request, then as the
    // request list, the TBSRequest and the OCSPRequest. Each wrapper is one SEQUENCE, so dropping
    // one changes the message structure.
    Bytes id = cert_id(certificado, emisor);
    Bytes peticion = der::secuencia({id});
    Bytes lista = der::secuencia({peticion});
    Bytes tbs = der::secuencia({lista});
    Bytes cuerpo = der::secuencia({tbs});
    Bytes r = red.enviar(urls.front(), "application/ocsp-request", cuerpo);
    // Decoding here is a format check only; the object is discarded and the received bytes are
    // returned. The response status and signature are left to estado_ocsp.
    const unsigned char *p = r.data();
    Puntero<OCSP_RESPONSE> o(d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(r.size())));
    if (!o)
        throw Error(util::error_openssl("DER no válido")).contexto("respuesta OCSP ilegible");
    return r;
}

// Works through the response in a fixed order: response status, response type, the entry for this
// certificate, signature, and only then the certificate's status. A Revocado or Vigente is
// therefore not returned before the signature has been verified.
EstadoRevocacion estado_ocsp(Trozo respuesta, X509 *certificado, X509 *emisor) {
    // The outer layers by hand: their raw bytes are what the signature covers.
    der::Lector externo(der::unico(respuesta, et::SECUENCIA, "respuesta OCSP").contenido);
    auto estado = externo.leer(ENUMERADO, "respuesta OCSP");
    // Reads the ENUMERATED as a big-endian number. A single byte 06 gives 6, reported as
    // "Unauthorized"; only 0 goes on to the response bytes.
    int64_t codigo = 0;
    for (uint8_t b : estado.contenido)
        codigo = (codigo << 8) | b;
    if (estado.contenido.empty() || estado.contenido.size() > 2 || codigo != 0)
        throw Error(formatear("respuesta OCSP no satisfactoria ({})", nombre_estado(codigo)));
    auto bytes = externo.opcional(et::ctx(0));
    if (!bytes)
        throw Error("respuesta OCSP vacía");
    der::Lector rb(der::unico(bytes->contenido, et::SECUENCIA, "respuesta OCSP").contenido);
    auto tipo = rb.leer(et::OID, "respuesta OCSP");
    if (der::oid_de(tipo.contenido) != OID_OCSP_BASIC)
        throw Error("tipo de respuesta OCSP no admitido");
    Trozo basica = rb.leer(et::OCTETOS, "respuesta OCSP").contenido;

    const unsigned char *p = basica.data();
    // The same bytes are read twice: OpenSSL gives access to the entries and certificates, and the
    // reader below yields the signed part exactly as received, with no re-encoding that could
    // alter it.
    Puntero<OCSP_BASICRESP> bs(d2i_OCSP_BASICRESP(nullptr, &p, static_cast<long>(basica.size())));
    if (!bs)
        throw Error(util::error_openssl("DER no válido"))
            .contexto("respuesta OCSP básica ilegible");
    der::Lector b(der::unico(basica, et::SECUENCIA, "respuesta OCSP básica").contenido);
    Trozo tbs = b.leer(et::SECUENCIA, "respuesta OCSP básica").entero;
    Trozo alg = b.leer(et::SECUENCIA, "respuesta OCSP básica").entero;
    Trozo bits = b.leer(et::BITS, "respuesta OCSP básica").contenido;

    // An entry matches when both the serial and the issuer name hash agree, since a serial is
    // unique only within one issuer. The hash is SHA-1, as in cert_id, so an entry identified with
    // a digest of another length does not match.
    const Bytes nombre = hash_nombre(emisor);
    const Trozo mi_serie = serie(certificado);
    // `unica` points into `bs` and is not freed separately; `bs` must outlive its use below.
    OCSP_SINGLERESP *unica = nullptr;
    for (int i = 0; i < OCSP_resp_count(bs.get()); ++i) {
        OCSP_SINGLERESP *s = OCSP_resp_get0(bs.get(), i);
        ASN1_OCTET_STRING *nh = nullptr;
        ASN1_INTEGER *sr = nullptr;
        if (!s || OCSP_id_get0_info(&nh, nullptr, nullptr, &sr,
                                    const_cast<OCSP_CERTID *>(OCSP_SINGLERESP_get0_id(s))) != 1)
            continue;
        if (iguales(contenido(sr), mi_serie) && iguales(contenido(nh), nombre)) {
            unica = s;
            break;
        }
    }
    if (!unica)
        throw Error("la respuesta OCSP no se refiere a este certificado");
    // The first byte of a BIT STRING counts unused bits, and a signature is made of whole bytes,
    // so it must be 0. From 00 A1 B2 the signature is A1 B2.
    if (bits.empty() || bits[0] != 0)
        throw Error("firma OCSP mal codificada");

    auto algo = algoritmo(alg);
    auto firma = bits.subspan(1);
    bool firmada = false;
    // The issuer's own key is tried first. If that fails, a certificate carried in the response
    // may stand in, provided it has the OCSP signing usage and was signed by this same issuer. A
    // candidate that fails does not end the search.
    try {
        cms::verificar(X509_get_X509_PUBKEY(emisor), algo.get(), std::nullopt, tbs, firma);
        firmada = true;
    } catch (const Error &) {
        const STACK_OF(X509) *certs = OCSP_resp_get0_certs(bs.get());
        for (int i = 0; !firmada && certs && i < sk_X509_num(certs); ++i) {
            X509 *c = sk_X509_value(certs, i);
            if (!firma_ocsp(c) || !cms::firmado_por(c, emisor))
                continue;
            try {
                cms::verificar(X509_get_X509_PUBKEY(c), algo.get(), std::nullopt, tbs, firma);
                firmada = true;
            } catch (const Error &) {
            }
        }
    }
    ERR_clear_error();
    if (!firmada)
        throw Error("la respuesta OCSP no está firmada por el emisor ni por un respondedor "
                    "autorizado");

    // -1 survives when the response gives no reason, and nombre_motivo turns it into an unset
    // `motivo`.
    int motivo = -1;
    ASN1_GENERALIZEDTIME *revocacion = nullptr, *desde = nullptr, *hasta = nullptr;
    int st = OCSP_single_get0_status(unica, &motivo, &revocacion, &desde, &hasta);
    switch (st) {
    case V_OCSP_CERTSTATUS_GOOD: {
        // `fecha` takes producedAt, the time of the response, while `desde` takes the entry's own
        // thisUpdate; cubre relies on the latter.
        Vigente v{"OCSP", segundos(OCSP_resp_get0_produced_at(bs.get())), segundos(desde), {}};
        if (hasta)
            v.hasta = segundos(hasta);
        return v;
    }
    case V_OCSP_CERTSTATUS_REVOKED: {
        Revocado r{"OCSP", std::nullopt, segundos(revocacion)};
        if (auto *n = nombre_motivo(motivo))
            r.motivo = n;
        return r;
    }
    default:
        return Desconocido{"el respondedor OCSP no conoce el certificado"};
    }
}

// ---- CRL ---------------------------------------------------------------------------------------

Bytes descargar_crl(Red &red, X509 *certificado) {
    std::vector<std::string> urls;
    Puntero<CRL_DIST_POINTS> puntos(static_cast<CRL_DIST_POINTS *>(
        X509_get_ext_d2i(certificado, NID_crl_distribution_points, nullptr, nullptr)));
    ERR_clear_error();
    for (int i = 0; puntos && i < sk_DIST_POINT_num(puntos.get()); ++i) {
        DIST_POINT *dp = sk_DIST_POINT_value(puntos.get(), i);
        // Type 0 is a full name, the form that holds GeneralNames. The other form is a name
        // relative to the CRL issuer and contains no URL.
        if (!dp->distpoint || dp->distpoint->type != 0)
            continue;
        std::vector<Bytes> nombres;
        GENERAL_NAMES *gn = dp->distpoint->name.fullname;
        for (int k = 0; gn && k < sk_GENERAL_NAME_num(gn); ++k) {
            try {
                nombres.push_back(util::a_der([&](unsigned char **p) {
                    return i2d_GENERAL_NAME(sk_GENERAL_NAME_value(gn, k), p);
                }));
            } catch (const Error &) {
            }
        }
        for (auto &u : urls_de(nombres))
            urls.push_back(u);
    }
    // Keeps the latest failure and throws it if no address works. Skipped schemes do not set it,
    // so a certificate with only ldap addresses ends in "no indica CRL".
    std::optional<Error> ultimo;
    for (auto &url : urls) {
        // Addresses from a certificate: nothing but http and https is contacted.
        if (!es_http(url))
            continue;
        try {
            Bytes b = red.obtener(url);
            const unsigned char *p = b.data();
            Puntero<X509_CRL> crl(d2i_X509_CRL(nullptr, &p, static_cast<long>(b.size())));
            ERR_clear_error();
            if (crl)
                return b;
            ultimo = Error(formatear("{}: no es una CRL en DER", url));
        } catch (const Error &e) {
            ultimo = e;
        }
    }
    if (ultimo)
        throw *ultimo;
    throw Error("el certificado no indica CRL");
}

// The issuer name and the signature are checked before the list is searched, because the absence
// of a serial means something only in a list the issuer signed.
EstadoRevocacion estado_crl(Trozo bytes, X509 *certificado, X509 *emisor) {
    const unsigned char *p = bytes.data();
    Puntero<X509_CRL> crl(d2i_X509_CRL(nullptr, &p, static_cast<long>(bytes.size())));
    if (!crl)
        throw Error(util::error_openssl("DER no válido")).contexto("CRL ilegible");
    if (!clave::nombres_iguales(X509_CRL_get_issuer(crl.get()), X509_get_subject_name(emisor)))
        throw Error("la CRL es de otro emisor");
    // d2i_X509_CRL has moved `p` to the end of the CRL, so the slice holds that one element and
    // bytes after it are left out.
    der::Lector l(
        der::unico(Trozo(bytes.data(), static_cast<size_t>(p - bytes.data())), et::SECUENCIA, "CRL")
            .contenido);
    Trozo tbs = l.leer(et::SECUENCIA, "CRL").entero;
    Trozo alg = l.leer(et::SECUENCIA, "CRL").entero;
    Trozo bits = l.leer(et::BITS, "CRL").contenido;
    if (bits.empty() || bits[0] != 0)
        throw Error("firma de CRL mal codificada");
    try {
        auto algo = algoritmo(alg);
        cms::verificar(X509_get_X509_PUBKEY(emisor), algo.get(), std::nullopt, tbs,
                       bits.subspan(1));
    } catch (Error &e) {
        e.contexto("la CRL no está firmada por el emisor");
        throw;
    }
    const Trozo mi_serie = serie(certificado);
    // OpenSSL may return null for a CRL with no entries; the loop then does not run and the
    // certificate counts as Vigente.
    STACK_OF(X509_REVOKED) *revocados = X509_CRL_get_REVOKED(crl.get());
    for (int i = 0; revocados && i < sk_X509_REVOKED_num(revocados); ++i) {
        X509_REVOKED *r = sk_X509_REVOKED_value(revocados, i);
        if (iguales(contenido(X509_REVOKED_get0_serialNumber(r)), mi_serie))
            return Revocado{"CRL", std::nullopt, segundos(X509_REVOKED_get0_revocationDate(r))};
    }
    // A CRL carries one date for both purposes, so thisUpdate fills `fecha` and `desde`. `hasta`
    // stays unset when the list has no nextUpdate.
    Vigente v{"CRL", segundos(X509_CRL_get0_lastUpdate(crl.get())), 0, {}};
    v.desde = v.fecha;
    if (auto *n = X509_CRL_get0_nextUpdate(crl.get()))
        v.hasta = segundos(n);
    return v;
}

} // namespace plumara_core::firma::revocacion

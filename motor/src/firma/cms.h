#pragma once

// CMS signed data: the detached CAdES signature the program writes (built with its own DER
// writer, so that exactly the attributes it wants go in) and the reading and checking of
// signatures and time-stamp tokens made by others (parsed by OpenSSL).

#include "motor/firma/clave.h"

#include <functional>
#include <optional>
#include <string_view>

namespace plumara_core::firma::cms {

namespace oid {
inline constexpr const char *DATA = "1.2.840.113549.1.7.1";
inline constexpr const char *SIGNED_DATA = "1.2.840.113549.1.7.2";
inline constexpr const char *CONTENT_TYPE = "1.2.840.113549.1.9.3";
inline constexpr const char *MESSAGE_DIGEST = "1.2.840.113549.1.9.4";
inline constexpr const char *SIGNING_TIME = "1.2.840.113549.1.9.5";
inline constexpr const char *SIGNING_CERTIFICATE = "1.2.840.113549.1.9.16.2.12";
inline constexpr const char *SIGNING_CERTIFICATE_V2 = "1.2.840.113549.1.9.16.2.47";
inline constexpr const char *TIME_STAMP_TOKEN = "1.2.840.113549.1.9.16.2.14";
inline constexpr const char *TST_INFO = "1.2.840.113549.1.9.16.1.4";
inline constexpr const char *RSA = "1.2.840.113549.1.1.1";
inline constexpr const char *EC_PUBLIC_KEY = "1.2.840.10045.2.1";
inline constexpr const char *P256 = "1.2.840.10045.3.1.7";
inline constexpr const char *P384 = "1.3.132.0.34";
} // namespace oid

// ---- ESS records -------------------------------------------------------------------------------

struct IssuerSerial {
    std::vector<Bytes> emisor; // GeneralNames, each name's DER
    Bytes serie;               // the INTEGER's content bytes
};
struct EssCertId {
    Bytes hash; // SHA-1 of the DER certificate
    std::optional<IssuerSerial> emisor_serie;
};
struct EssCertIdV2 {
    std::optional<Bytes> algoritmo; // DER AlgorithmIdentifier; absent means SHA-256
    Bytes hash;
    std::optional<IssuerSerial> emisor_serie;
};
struct SigningCertificate {
    std::vector<EssCertId> certs;
    std::optional<std::vector<Bytes>> politicas; // kept undecoded
};
struct SigningCertificateV2 {
    std::vector<EssCertIdV2> certs;
    std::optional<std::vector<Bytes>> politicas;
};

SigningCertificate leer_signing_certificate(Trozo der);
SigningCertificateV2 leer_signing_certificate_v2(Trozo der);
Bytes der_de(const EssCertIdV2 &c);
Bytes der_de(const SigningCertificateV2 &s);

// ---- Writing -----------------------------------------------------------------------------------

// Gets the DER time-stamp token over the signature value.
using PedirSello = std::function<Bytes(Trozo valor_firma)>;

// A DER ContentInfo holding the detached SignedData over `resumen` (the digest of the signed
// content, made with `r`). With `sello`, its token becomes the one unsigned attribute.
Bytes firmar(const Firmante &f, Resumen r, Trozo resumen, const PedirSello &sello = {});
// An Attribute with a single value (`valor` is DER).
Bytes atributo(std::string_view tipo, Trozo valor);

// ---- Reading -----------------------------------------------------------------------------------

// Cut to the element the bytes start with, definite or BER indefinite lengths (the zeros that
// pad /Contents are ignored).
SignedData leer_signed_data(Trozo datos);
std::vector<Certificado> certificados(CMS_ContentInfo *cms);
// Borrowed from `lista`; nothing when no certificate matches the signer identifier.
X509 *certificado_firmante(CMS_SignerInfo *si, const std::vector<Certificado> &lista);
// The DER of the first value of the first attribute of that type.
std::optional<Bytes> valor_atributo(CMS_SignerInfo *si, bool firmados, std::string_view tipo);
// Checks the CAdES signed attributes and the signature; returns the signer's digest.
ResumenOSha1 verificar_signer_info(CMS_SignerInfo *si, X509 *certificado, Trozo resumen_esperado,
                                   std::string_view tipo_esperado);
// Any RSA (PKCS #1 v1.5) or ECDSA (P-256, P-384) signature against a public key.
void verificar(X509_PUBKEY *clave, const X509_ALGOR *algoritmo_firma,
               std::optional<ResumenOSha1> resumen, Trozo datos, Trozo firma);
// Whether the issuer's key verifies the certificate's signature.
bool firmado_por(X509 *certificado, X509 *emisor);

// The certificate's DER encoding as read.
Bytes der_certificado(X509 *c);

} // namespace plumara_core::firma::cms

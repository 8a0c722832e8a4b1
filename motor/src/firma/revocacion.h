#pragma once

// Whether a certificate is revoked, and on what evidence: OCSP requests and responses, CRL
// downloads and lists, each checked against the certificate's issuer. All revocation traffic goes
// through `Red`, so callers and tests can bring their own.

#include "motor/firma/ossl.h"
#include "motor/firma/util.h"

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace plumara_core::firma::revocacion {

class Red {
public:
    virtual ~Red() = default;
    // The body of a GET of the URL.
    virtual Bytes obtener(const std::string &url) = 0;
    // The body of a POST of `cuerpo` with that content type.
    virtual Bytes enviar(const std::string &url, const std::string &tipo, const Bytes &cuerpo) = 0;
};

// Over the engine's HTTP client: http and https only (also after redirects), no cookies, no
// credentials; a GET answer of at most 32 MiB, a POST answer of at most 1 MiB.
class RedHttp : public Red {
public:
    explicit RedHttp(std::chrono::milliseconds tiempo = std::chrono::seconds(15))
        : tiempo(tiempo) {}
    Bytes obtener(const std::string &url) override;
    Bytes enviar(const std::string &url, const std::string &tipo, const Bytes &cuerpo) override;

    std::chrono::milliseconds tiempo;
};

inline constexpr size_t MAX_CRL = 32u << 20;
inline constexpr size_t MAX_OCSP = 1u << 20;

struct Vigente {
    std::string fuente; // "OCSP" or "CRL"
    int64_t fecha = 0;  // producedAt, or the CRL's thisUpdate
    // Not part of the status proper: the time the evidence covers, for judging staleness.
    int64_t desde = 0;            // thisUpdate
    std::optional<int64_t> hasta; // nextUpdate
};
struct Revocado {
    std::string fuente;
    std::optional<std::string> motivo; // OCSP reason name; never for a CRL
    int64_t fecha = 0;                 // revocation time
};
struct Desconocido {
    std::string mensaje;
};
struct NoAplica {};
using EstadoRevocacion = std::variant<Vigente, Revocado, Desconocido, NoAplica>;

// Whether a "good" status speaks for the instant `t` (seconds): thisUpdate at or after t, or t
// before nextUpdate.
bool cubre(const Vigente &v, int64_t t);

struct MaterialValidacion {
    std::vector<Bytes> certificados; // /Certs
    std::vector<Bytes> ocsp;         // /OCSPs
    std::vector<Bytes> crl;          // /CRLs

    // Appends each blob of `otro` not already present, list by list.
    void unir(const MaterialValidacion &otro);
};

// DER CertID: SHA-1 over the issuer's name and key, the certificate's serial number.
Bytes cert_id(X509 *certificado, X509 *emisor);
// The access locations (DER GeneralNames) of the OCSP entries of the AIA extension, in order.
std::vector<Bytes> urls_ocsp(X509 *certificado);
// The URIs among the general names, in order.
std::vector<std::string> urls_de(const std::vector<Bytes> &nombres);

// Asks the first OCSP responder the certificate names (http or https only); the answer's DER.
Bytes pedir_ocsp(Red &red, X509 *certificado, X509 *emisor);
EstadoRevocacion estado_ocsp(Trozo respuesta, X509 *certificado, X509 *emisor);
// The first CRL that the http(s) distribution points give.
Bytes descargar_crl(Red &red, X509 *certificado);
EstadoRevocacion estado_crl(Trozo crl, X509 *certificado, X509 *emisor);

} // namespace plumara_core::firma::revocacion

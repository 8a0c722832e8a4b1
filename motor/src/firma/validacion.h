#pragma once

// The signatures a document carries, and their validation: integrity, coverage, chain and trust,
// revocation, time-stamps, later changes and certification permissions.

#include "motor/firma/escritura.h"
#include "motor/firma/revocacion.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace plumara_core::firma::validacion {

struct FirmaPdf {
    std::string campo;                  // full name of the signature field
    escritura::Diccionario diccionario; // copy of the field's /V
    Bytes cms;                          // /Contents cut to the element it starts with
    Bytes contenido;                    // the whole /Contents, padding included
    std::vector<int64_t> rango;         // the integers of /ByteRange, in order
};

// The signatures of the loaded document, oldest revision first (by the end of their signed
// range). Never fails: what cannot be read is left out.
std::vector<FirmaPdf> firmas_pdf(QPDF &q);

struct Aprobacion {};
struct Certificacion {
    int p = 2; // DocMDP permission level, 1 to 3
};
struct SelloDocumento {};
using TipoFirma = std::variant<Aprobacion, Certificacion, SelloDocumento>;

TipoFirma tipo(const escritura::Diccionario &firma);

// /Certs, /OCSPs and /CRLs of the catalog's /DSS, decoded; never fails.
revocacion::MaterialValidacion material_dss(QPDF &q);
// Calls `ver` with each indirect stream of the /DSS lists /Certs, /OCSPs and /CRLs (0, 1, 2), in
// order; qpdf's errors pass through.
void recorrer_dss(QPDF &q, const std::function<void(int lista, QPDFObjectHandle flujo)> &ver);
// A stream's data through its filters, or as stored when they do not undo; nothing past
// MAX_FLUJO bytes (a CRL's cap), so a small stream cannot inflate without bound.
inline constexpr size_t MAX_FLUJO = revocacion::MAX_CRL;
std::optional<Bytes> datos_flujo(QPDFObjectHandle flujo);

struct Cadena {
    std::vector<Certificado> certificados; // signer first
    bool confiable = false;
    std::optional<std::string> problema;
};
// The chain from `firmante` up through the roots, then the pool, by name and signature.
// The first certificate of `lista`, other than `c`, named as c's issuer and whose key verifies
// c's signature.
X509 *emisor_en(X509 *c, const std::vector<Certificado> &lista);
Cadena cadena(X509 *firmante, const std::vector<Certificado> &pool,
              const std::vector<Certificado> &raices);

struct OpcionesValidacion {
    std::vector<Certificado> raices;
    std::optional<std::chrono::system_clock::time_point> ahora; // now when absent
    revocacion::Red *red = nullptr;                             // borrowed; no network when null
};

struct Cambios {
    uint64_t revisiones = 0;
    std::vector<std::string> detalles; // sorted, without repeats
    bool validacion = false, firmas = false, formularios = false, anotaciones = false;
};

struct InformeSello {
    std::string fecha;
    std::optional<std::string> tsa;
    int64_t instante = 0;
    bool integro = false;
    bool confiable = false;
};

enum class Estado : uint8_t { Valida, ValidaConAvisos, Desconocida, NoValida };
const char *texto(Estado e);

struct InformeFirma {
    std::string campo;
    TipoFirma tipo;
    std::string subfiltro;
    uint64_t revision = 0;
    std::optional<std::string> fecha, motivo, ubicacion;
    std::optional<std::string> firmante, emisor, serie, algoritmo;
    std::optional<InformeSello> sello;
    bool integridad = false, firma_valida = false, cubre_documento = false,
         cadena_confiable = false, ltv = false;
    std::vector<std::string> cadena;
    std::vector<std::pair<std::string, revocacion::EstadoRevocacion>> revocacion;
    Estado estado = Estado::NoValida;
    std::vector<std::string> errores, avisos;
    Cambios cambios;
};

// One report per signature, in `firmas_pdf` order. Fails only on bytes that do not load
// ("PDF ilegible") and on a CMS without SignerInfo.
std::vector<InformeFirma> validar(std::span<const uint8_t> pdf, const OpcionesValidacion &o);

} // namespace plumara_core::firma::validacion

namespace plumara_core::firma {

// Debian's CA bundle (/etc/ssl/certs/ca-certificates.crt), blocks that do not decode skipped.
std::vector<Certificado> raices_sistema();
// The same from any PEM bundle.
std::vector<Certificado> leer_paquete_pem(std::span<const uint8_t> pem);
// PEM when the bytes begin with "-----", DER otherwise.
Certificado leer_certificado(std::span<const uint8_t> bytes);

} // namespace plumara_core::firma

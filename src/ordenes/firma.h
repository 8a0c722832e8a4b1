#pragma once

// Digital signature commands: signing with a PKCS #12 file or a key on a PKCS #11 token, document
// time-stamps, the certificates offered for signing, validation and the appearance preview.

#include "despachador.h"
#include "estado.h"
#include "info_documento.h"
#include "motor/firma/apariencia.h"
#include "motor/firma/clave.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plumara_app_lib::firma_ordenes {

using Bytes = std::vector<uint8_t>;

struct AparienciaPeticion {
    std::string grafico; // "imagen", "ninguno"; anything else: the name set large
    std::optional<Bytes> imagen;
    bool mostrar_nombre = true;
    bool mostrar_fecha = true;
    bool mostrar_motivo = true;
    bool mostrar_ubicacion = true;
    bool mostrar_dn = false;
    bool mostrar_version = false;
    bool etiquetas = true;
    std::optional<Bytes> logotipo;
    std::string direccion; // "ltr", "rtl"; anything else: automatic
    int32_t zona_minutos = 0;

    plumara_core::firma::apariencia::Apariencia a_motor() const;
};
PLUMARA_REGISTRO(AparienciaPeticion, grafico, imagen, mostrar_nombre, mostrar_fecha, mostrar_motivo,
                 mostrar_ubicacion, mostrar_dn, mostrar_version, etiquetas, logotipo, direccion,
                 zona_minutos)

struct PeticionFirma {
    std::string origen; // "archivo" or "llavero"
    std::string id;     // the file's path, or the certificate's SHA-1 in hexadecimal
    std::optional<std::string> contrasena; // the file's password, or the token's PIN
    uint32_t pagina = 0;
    std::optional<std::array<float, 4>> caja; // view coordinates of `pagina`
    std::optional<std::string> motivo;
    std::optional<std::string> ubicacion;
    std::optional<std::string> tsa;
    bool ltv = false;
    std::optional<uint8_t> certificar;
    std::string aspecto; // "invisible", "estandar", or a look without graphic
    std::optional<Bytes> imagen;
    std::optional<std::string> nombre;
    std::optional<std::string> campo;
    std::optional<AparienciaPeticion> apariencia;
};
PLUMARA_REGISTRO(PeticionFirma, origen, id, contrasena, pagina, caja, motivo, ubicacion, tsa, ltv,
                 certificar, aspecto, imagen, nombre, campo, apariencia)

struct ResultadoFirma {
    comandos::InfoDocumento documento;
    std::optional<std::string> ltv;
};
PLUMARA_REGISTRO(ResultadoFirma, documento, ltv)

struct Certificado {
    std::string origen;
    std::string nombre;
    std::string emisor;
    std::string id;
    std::optional<int64_t> caduca; // notAfter, seconds since 1970; null on a token
    std::string dn;
};
PLUMARA_REGISTRO(Certificado, origen, nombre, emisor, id, caduca, dn)

struct FirmaValidada {
    std::string campo;
    std::string tipo;
    std::optional<std::string> firmante, emisor, fecha, motivo, ubicacion, sello;
    bool integridad = false;
    bool firma_valida = false;
    bool cubre_documento = false;
    std::vector<std::string> cadena;
    bool cadena_confiable = false;
    bool ltv = false;
    std::string estado;
    std::vector<std::string> errores, avisos, cambios;
};
PLUMARA_REGISTRO(FirmaValidada, campo, tipo, firmante, emisor, fecha, motivo, ubicacion, sello,
                 integridad, firma_valida, cubre_documento, cadena, cadena_confiable, ltv, estado,
                 errores, avisos, cambios)

struct DatosVista {
    std::string nombre;
    std::optional<std::string> dn; // empty when absent
    std::optional<std::string> motivo;
    std::optional<std::string> ubicacion;
};
PLUMARA_REGISTRO(DatosVista, nombre, dn, motivo, ubicacion)

// The signer a request names. The password or PIN is wiped from the request.
// A signature as PDFium lists it, before any validation.
struct Firma {
    std::optional<std::string> motivo;
    std::optional<std::string> fecha;
    uint64_t bytes = 0;
};
PLUMARA_REGISTRO(Firma, motivo, fecha, bytes)

std::vector<Firma> firmas(motor_hilo::Motor &m, uint32_t id);

std::unique_ptr<plumara_core::firma::Firmante> firmante(PeticionFirma &p);
// A token certificate's SHA-1 from its hexadecimal text, read in pairs; pairs that are not
// hexadecimal are skipped. An odd length or a non-ASCII character fails.
Bytes huella_de_id(const std::string &id);

// `caduca`, `nombre`, `emisor` and `dn` of a certificate (`origen` and `id` left empty).
Certificado describir(X509 *c);
// The common name in an RFC 4514 name, or the whole text when there is none.
std::string cn(const std::string &nombre);
// The name in RFC 4514 form, the last relative distinguished name first.
std::string rfc4514(const X509_NAME *nombre);

void registrar(Despachador &d, Estado &e);

} // namespace plumara_app_lib::firma_ordenes

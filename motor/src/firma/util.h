#pragma once

// Small stateless helpers every part of the signature engine shares: digests, random bytes,
// hexadecimal, dates and certificate names.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/x509.h>

#include "motor/firma/ossl.h"

namespace plumara_core::firma {

using Bytes = std::vector<uint8_t>;
using Trozo = std::span<const uint8_t>;

// The digest of what the program signs or time-stamps.
enum class Resumen : uint8_t { Sha256 = 0, Sha384 = 1, Sha512 = 2 };
// A digest met in what others produced: SHA-2 or SHA-1.
enum class ResumenOSha1 : uint8_t { Sha256 = 0, Sha384 = 1, Sha512 = 2, Sha1 = 3 };

inline ResumenOSha1 ampliar(Resumen r) {
    return static_cast<ResumenOSha1>(r);
}

} // namespace plumara_core::firma

namespace plumara_core::firma::util {

// Dotted form of each digest's identifier.
const char *oid_resumen(ResumenOSha1 r);
inline const char *oid_resumen(Resumen r) {
    return oid_resumen(ampliar(r));
}
const EVP_MD *md(ResumenOSha1 r);
inline const EVP_MD *md(Resumen r) {
    return md(ampliar(r));
}
size_t longitud(ResumenOSha1 r);

Bytes calcular(Resumen r, Trozo datos);
Bytes calcular(ResumenOSha1 r, Trozo datos);
// The digest of the slices joined in order, fed one after another (never copied together).
Bytes calcular_trozos(Resumen r, std::span<const Trozo> trozos);
Bytes calcular_trozos(ResumenOSha1 r, std::span<const Trozo> trozos);

// SHA-1, SHA-256, SHA-384 or SHA-512 by their exact identifier; anything else fails with
// "algoritmo de resumen no admitido: {}".
ResumenOSha1 resumen_de_oid(const ASN1_OBJECT *oid);
ResumenOSha1 resumen_de_oid(std::string_view punteado);

// The dotted form of an identifier ("1.2.840.113549.1.7.1").
std::string punteado(const ASN1_OBJECT *oid);

Bytes sha1(Trozo datos);
// Upper-case, two digits a byte, no separator.
std::string hex(Trozo datos);
// n bytes from getentropy; a failing source throws "no se pudo obtener azar del sistema".
Bytes aleatorio(size_t n);

// The first commonName readable as UTF8String, PrintableString or IA5String; otherwise the whole
// name in its RFC 4514 form.
std::string nombre_comun(const X509_NAME *nombre);

// "AAAA-MM-DD hh:mm:ss UTC" for seconds since 1970-01-01T00:00:00Z (negative before it).
std::string fecha_legible(int64_t segundos);
// "D:AAAAMMDDhhmmssZ", always UTC; the fraction of a second is dropped.
std::string fecha_pdf(std::chrono::system_clock::time_point t);

// The proleptic Gregorian date and time of seconds since 1970-01-01T00:00:00Z (a negative count
// lands on the previous day with a positive time of day).
struct FechaCivil {
    int64_t anio = 1970;
    unsigned mes = 1, dia = 1, hora = 0, minuto = 0, segundo = 0;
};
FechaCivil fecha_civil(int64_t segundos);
// `v` with at least `ancho` digits, zero-padded after the sign.
std::string cifras(int64_t v, int ancho);

// ---- OpenSSL at the edges of the engine ------------------------------------------------------

// The text of OpenSSL's first queued error, or `si_no_hay`; the queue is emptied.
std::string error_openssl(const char *si_no_hay = "error de OpenSSL");
// What an i2d_… call writes (`escribir` gets the output pointer); "error de codificación DER"
// when it writes nothing.
Bytes a_der(const std::function<int(unsigned char **)> &escribir);
// The content bytes of an ASN.1 string, in place.
Trozo contenido(const ASN1_STRING *s);
// Seconds since 1970-01-01T00:00:00Z; nothing for a missing or unreadable time.
std::optional<int64_t> segundos(const ASN1_TIME *t);
// The blobs that decode as certificates, in order; the others are skipped.
std::vector<Certificado> decodificar_certificados(const std::vector<Bytes> &ders);

} // namespace plumara_core::firma::util

#pragma once

// PDF password protection (the standard security handler): permission choices and their bits,
// the security facts of a file, which password a text is, decrypting, and protecting with
// AES-256. Every function is a pure function of its arguments.

#include "motor/error.h"
#include "motor/json.h"
#include "motor/plumara_core.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>

namespace plumara_core::seguridad {

enum class Impresion { No, BajaResolucion, AltaResolucion };
PLUMARA_VARIANTES(Impresion, (No, "No"), (BajaResolucion, "BajaResolucion"),
                  (AltaResolucion, "AltaResolucion"))
enum class Cambios { Ninguno, Paginas, Formularios, Comentarios, Todos };
PLUMARA_VARIANTES(Cambios, (Ninguno, "Ninguno"), (Paginas, "Paginas"), (Formularios, "Formularios"),
                  (Comentarios, "Comentarios"), (Todos, "Todos"))

// The four permission choices the user sees. Default: everything allowed.
struct Permisos {
    Impresion impresion = Impresion::AltaResolucion;
    Cambios cambios = Cambios::Todos;
    bool copiar = true;        // copying text and images
    bool accesibilidad = true; // extracting content for accessibility
    bool operator==(const Permisos &) const = default;
};
PLUMARA_REGISTRO(Permisos, impresion, cambios, copiar, accesibilidad)

// The security facts of a PDF.
struct Estado {
    bool protegido = false; // the trailer names an encryption dictionary
    std::optional<std::string> metodo;
    bool requiere_apertura = false; // the empty user password does not open it
    std::optional<Permisos> permisos;
};

enum class TipoContrasena { Apertura, Permisos, Ninguna };

// Decodes a /P value (bit 1 is 0x1; only bits 3 to 12 count).
Permisos permisos_de_bits(int64_t p);
// The permission value written for `p` (bits 3 to 12; `copiar` also sets the accessibility bit).
uint32_t bits_de_permisos(const Permisos &p);

// A PDF read as stored, without decryption: the strings and streams of a protected file stay
// enciphered. For inspection only, never written anywhere.
DocumentoObjetos doc_crudo(std::span<const uint8_t> bytes);

Estado estado(std::span<const uint8_t> bytes);

// The owner password is tried first: a text that is both passwords is `Permisos`.
TipoContrasena tipo_contrasena(std::span<const uint8_t> bytes, const std::string &contrasena);

// Whether the text opens the file as its user password, also when it is the owner password too.
bool es_contrasena_de_apertura(std::span<const uint8_t> bytes, const std::string &contrasena);

// Complete unencrypted bytes with the same version header and trailer /ID; an unprotected file
// comes back as an exact copy.
std::vector<uint8_t> abrir(std::span<const uint8_t> bytes, const std::string &contrasena);

// A random password nobody keeps (24 bytes from the system as 48 hexadecimal digits), for a
// permissions password that must exist but must not be usable.
std::string contrasena_desechable();

// Protects an unprotected PDF with AES-256 (V 5, R 6). Either password may be empty, not both;
// without a permissions password every permission is granted.
std::vector<uint8_t> proteger(std::span<const uint8_t> bytes, const std::string &apertura,
                              const std::string &permisos_contrasena, const Permisos &permisos);

} // namespace plumara_core::seguridad

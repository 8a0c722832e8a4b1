#pragma once

// Printing: the system's printers and their capabilities read from the CUPS tools, the print
// document composed from an open one (selection, fit, several per sheet, booklet, poster), and
// its hand-over to `lp`.

#include "despachador.h"
#include "estado.h"
#include "motor/json.h"
#include "motor/pdfium.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plumara_app_lib::imprimir_ordenes {

struct Impresora {
    std::string nombre;
    bool predeterminada = false;
    std::string estado; // "lista", "ocupada", "detenida" or "en la red"
};
PLUMARA_REGISTRO(Impresora, nombre, predeterminada, estado)

struct Bandeja {
    std::string id; // the driver's keyword, passed back to `lp`
    std::string nombre;
};
PLUMARA_REGISTRO(Bandeja, id, nombre)

struct Capacidades {
    bool doble_cara = false;
    bool color = false;
    std::vector<Bandeja> bandejas;
    bool propiedades = false; // no printer settings dialog on this platform
};
PLUMARA_REGISTRO(Capacidades, doble_cara, color, bandejas, propiedades)

struct OpcionesImpresion {
    std::optional<std::vector<uint32_t>> paginas; // 0-based, in print order; none: every page
    std::string subconjunto;                      // "pares", "impares", else no filter
    bool orden_inverso = false;
    std::string modo; // "real", "ajustar", "reducir", "varias", "folleto", "poster"
    std::array<uint8_t, 2> por_hoja{1, 1};        // columns, rows; 0 counts as 1
    uint8_t poster = 2;                           // pieces per side, kept within 2…6
    std::array<float, 2> papel{595.28f, 841.89f}; // points, in either order
    std::string orientacion; // "vertical", "horizontal", else the mode's default
    std::string contenido;   // "documento": without comments; else comments and fields drawn
};
PLUMARA_REGISTRO(OpcionesImpresion, paginas, subconjunto, orden_inverso, modo, por_hoja, poster,
                 papel, orientacion, contenido)

struct Envio {
    std::string impresora;
    uint32_t copias = 1; // 0 is sent as 1, more than 999 as 999
    bool intercalar = true;
    std::string caras; // "larga", "corta", else one side
    bool sin_escala = false;
    std::string titulo;
    std::optional<bool> color; // false: monochrome; else the printer's setting
    std::optional<std::string> bandeja;
};
PLUMARA_REGISTRO(Envio, impresora, copias, intercalar, caras, sin_escala, titulo, color, bandeja)

// `lpstat` with one argument under LANG=C and LC_ALL=C: its standard output (invalid UTF-8
// replaced); its exit status is not looked at. Fails only when it cannot be started.
std::string lpstat(const std::string &argumento);

// The printers of `lpstat -e`, marked with the default of `-d` and the states of `-p`.
std::vector<Impresora> impresoras_sistema();

// The values of `clave` in the output of `lpoptions -l` ("*" marks dropped), or nothing when
// no line names it.
std::optional<std::vector<std::string>> opcion_cups(std::string_view salida,
                                                    std::string_view clave);

// What the printer can do, from `lpoptions -p nombre -l`; an unknown printer can do nothing.
Capacidades capacidades(const std::string &nombre);

// The arguments of `lp` for a job (without the program's own name).
std::vector<std::string> argumentos_lp(const Envio &e, const std::string &archivo);

// Hands the bytes to `lp` through a private spool file, removed in every case; the job id, or
// the empty text when `lp` named none.
std::string enviar_cups(std::vector<uint8_t> bytes, const Envio &e, uint32_t id);

// The document to print: exactly the sheets, in print order, laid out on the paper.
std::vector<uint8_t> componer(const plumara_core::Pdfium &api, std::span<const uint8_t> bytes,
                              const OpcionesImpresion &o);

void registrar(Despachador &d, Estado &e);

} // namespace plumara_app_lib::imprimir_ordenes

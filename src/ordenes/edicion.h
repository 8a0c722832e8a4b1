#pragma once

// The Edit tool's commands on a page's objects: listing its images and links, adding, changing
// and deleting them. Boxes and points are in the page's PDF user space.

#include "despachador.h"
#include "estado.h"
#include "info_documento.h"
#include "motor/edicion.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace plumara_app_lib::edicion_ordenes {

void registrar(Despachador &d, Estado &e);

// ---- Paragraph text ----

// The style of one run of a rich paragraph; `color` is red, green, blue, alpha.
struct EstiloTramo {
    bool negrita = false;
    bool cursiva = false;
    bool subrayado = false;
    std::array<uint8_t, 4> color{0, 0, 0, 255};
    double tam = 0; // a 32-bit float, written in its shortest form
    std::optional<uint32_t> modelo;
    std::optional<std::string> familia;
    std::string fuente; // display name of the model run's font; may be left out when sent
};
PLUMARA_REGISTRO(EstiloTramo, negrita, cursiva, subrayado, color, tam, modelo, familia, fuente)

struct TramoVista {
    std::string texto;
    EstiloTramo estilo;
};
PLUMARA_REGISTRO(TramoVista, texto, estilo)

struct FuenteDocumento {
    std::string nombre;
    uint32_t modelo = 0;
    bool negrita = false;
    bool cursiva = false;
};
PLUMARA_REGISTRO(FuenteDocumento, nombre, modelo, negrita, cursiva)

struct FuentesEdicion {
    std::vector<FuenteDocumento> documento;
    std::vector<std::string> libres;
};
PLUMARA_REGISTRO(FuentesEdicion, documento, libres)

struct InformeEdicion {
    comandos::InfoDocumento documento;
    std::string fuente_original;
    std::string fuente_usada;
    bool sustituida = false;
    std::optional<std::string> motivo;
    std::string glifos_ausentes;
    uint32_t lineas_antes = 0;
    uint32_t lineas_despues = 0;
    std::vector<std::string> avisos;
};
PLUMARA_REGISTRO(InformeEdicion, documento, fuente_original, fuente_usada, sustituida, motivo,
                 glifos_ausentes, lineas_antes, lineas_despues, avisos)

struct InformeTextoNuevo {
    comandos::InfoDocumento documento;
    std::string fuente;
    bool sustituida = false;
    uint32_t lineas = 0;
};
PLUMARA_REGISTRO(InformeTextoNuevo, documento, fuente, sustituida, lineas)

// "izquierda" 0, "justificada" 1, "centrada" 2, "derecha" 3; exact names only.
std::optional<uint8_t> alineacion(const std::optional<std::string> &nombre);
// The font name without its subset tag, commas and hyphens as spaces.
std::string nombre_visible(const std::string &fuente);
std::vector<plumara_core::edicion::TramoRico> tramos_motor(const std::vector<TramoVista> &tramos);
// The settings of both paragraph edits: `caja` is [left, right, first baseline] in PDF user space.
plumara_core::edicion::AjustesEdicion ajustes(const std::optional<std::array<float, 3>> &caja,
                                              std::optional<uint8_t> alineacion,
                                              std::optional<float> interlineado);
// The optional `caja` of both paragraph edits, each number finite and within the 32-bit integer
// range, with the dispatcher's wording for one that is not.
std::optional<std::array<float, 3>> caja_parrafo(const Argumentos &a);
// Installs an edit as one undo step and answers its report.
InformeEdicion aplicar_edicion(motor_hilo::Motor &m, uint32_t id,
                               std::pair<std::vector<uint8_t>, plumara_core::edicion::Informe> r,
                               const char *descripcion);

} // namespace plumara_app_lib::edicion_ordenes

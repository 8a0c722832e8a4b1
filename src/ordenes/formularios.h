#pragma once

// The form commands: the form as the view draws it, filling, clearing, data files, creating,
// deleting and flattening fields.

#include "despachador.h"
#include "estado.h"
#include "motor/formularios.h"
#include "motor/json.h"
#include "motor_hilo.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plumara_app_lib::formularios_ordenes {

namespace formularios = plumara_core::formularios;

// Boxes are [x0, y0, x1, y1] in view coordinates at scale 1 (points of the page as displayed, y
// downwards), x0 ≤ x1 and y0 ≤ y1.
struct WidgetVista {
    uint64_t pagina = 0;
    std::array<float, 4> caja{};
    std::optional<std::string> estado_on;
};
PLUMARA_REGISTRO(WidgetVista, pagina, caja, estado_on)

struct CampoVista {
    std::string nombre;
    formularios::TipoCampo tipo = formularios::TipoCampo::Texto;
    std::optional<std::string> valor;
    std::vector<std::string> opciones;
    bool solo_lectura = false;
    bool obligatorio = false;
    bool multilinea = false;
    std::optional<uint64_t> max_len;
    std::optional<std::string> info;
    std::vector<formularios::Widget> widgets;
    bool firmado = false;
    std::vector<WidgetVista> cajas; // widgets whose page cannot be opened are left out
};
PLUMARA_REGISTRO(CampoVista, nombre, tipo, valor, opciones, solo_lectura, obligatorio, multilinea,
                 max_len, info, widgets, firmado, cajas)

struct FormularioVista {
    std::vector<CampoVista> campos;
    bool tiene_xfa = false;
    bool xfa_dinamico = false;
};
PLUMARA_REGISTRO(FormularioVista, campos, tiene_xfa, xfa_dinamico)

struct CampoFirmaVista {
    std::string nombre;
    bool firmado = false;
    bool obligatorio = false;
    std::vector<WidgetVista> cajas; // visible widgets only
};
PLUMARA_REGISTRO(CampoFirmaVista, nombre, firmado, obligatorio, cajas)

// A new field with its box in view coordinates (corners in any order).
struct CampoNuevoVista {
    std::string nombre;
    formularios::TipoCampo tipo = formularios::TipoCampo::Texto;
    uint64_t pagina = 0;
    std::array<float, 4> caja{};
    std::vector<std::string> opciones;
    float tamano = 0;
    bool multilinea = false;
    bool obligatorio = false;
};
PLUMARA_REGISTRO(CampoNuevoVista, nombre, tipo, pagina, caja, opciones, tamano, multilinea,
                 obligatorio)

// The most bytes a form-data file may have.
inline constexpr uint64_t MAX_DATOS_FORMULARIO = uint64_t{64} << 20;

FormularioVista formulario(motor_hilo::Motor &m, uint32_t id);
std::vector<CampoFirmaVista> campos_firma(motor_hilo::Motor &m, uint32_t id);
// The request for the engine: the box mapped into PDF user space of its page.
formularios::NuevoCampo nuevo_campo(motor_hilo::Motor &m, uint32_t id, const CampoNuevoVista &c);
// The whole file as UTF-8 text, at most MAX_DATOS_FORMULARIO bytes.
std::string leer_datos(const std::string &ruta);

void registrar(Despachador &d, Estado &e);

} // namespace plumara_app_lib::formularios_ordenes

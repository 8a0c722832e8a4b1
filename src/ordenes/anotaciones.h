#pragma once

// Comment commands: listing, adding, editing, replying, review states, deleting, properties;
// and the records they exchange with the page, in view coordinates.

#include "despachador.h"
#include "estado.h"
#include "motor/anotaciones.h"
#include "motor_documentos.h"

#include <array>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace plumara_app_lib::anotaciones_ordenes {

namespace anotaciones = plumara_core::anotaciones;

// The shape the user drew, in view coordinates.
namespace geovista {
struct Rectangulo {};
struct Lineas {
    std::vector<std::array<float, 4>> cajas;
};
struct Trazos {
    std::vector<std::vector<anotaciones::Punto>> trazos;
};
struct Segmento {
    anotaciones::Punto inicio{}, fin{};
};
struct Texto {
    std::string texto;
    float tamano = 0;
    std::optional<std::vector<anotaciones::Punto>> llamada;
};
struct Sello {
    std::string texto;
};
PLUMARA_REGISTRO(Segmento, inicio, fin)
PLUMARA_REGISTRO(Texto, texto, tamano, llamada)
PLUMARA_REGISTRO(Sello, texto)
} // namespace geovista

using GeoVista = std::variant<geovista::Rectangulo, geovista::Lineas, geovista::Trazos,
                              geovista::Segmento, geovista::Texto, geovista::Sello>;

struct NuevaAnotacion {
    uint32_t pagina = 0;
    anotaciones::Tipo tipo = anotaciones::Tipo::Nota;
    std::array<float, 4> caja{};
    GeoVista geometria;
    std::optional<anotaciones::Color> color;
    std::string contenido;
    std::string autor;
    std::optional<float> opacidad;
    std::optional<float> grosor;
    std::optional<anotaciones::Estilo> estilo;
    std::optional<anotaciones::Color> relleno;
    std::optional<std::array<anotaciones::Extremo, 2>> extremos;
    std::optional<std::string> asunto;
};

// Reader's messages as the record layer words them; failures throw Error.
GeoVista leer_geovista(const plumara_core::Json &j);
// An object, or an array of 7 to 13 values in field order.
NuevaAnotacion leer_nueva(const plumara_core::Json &j);

// The listing as the page shows it: each top-level annotation with its view box `caja`.
plumara_core::Json anotaciones_vista(motor_hilo::Motor &m, uint32_t id);

// The default author: the account's full name, else its login name, else USER, else USERNAME,
// else the empty text.
std::string autor_sistema();

void registrar(Despachador &d, Estado &e);

} // namespace plumara_app_lib::anotaciones_ordenes

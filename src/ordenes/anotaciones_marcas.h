#pragma once

// The stamp, fill-in mark, handwritten signature (strokes or an image), comment move, eraser,
// replace-text, flattening and XFDF commands, beside the other comment commands (registered by
// `anotaciones_ordenes::registrar`).

#include "despachador.h"
#include "motor/anotaciones.h"
#include "motor/json.h"
#include "motor_documentos.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plumara_app_lib::anotaciones_ordenes {

// A stamp read from a file chosen by the user.
struct ArchivoSello {
    std::string tipo; // "imagen" or "pdf"
    std::vector<uint8_t> datos;
    std::vector<uint8_t> vista; // PNG preview
    float proporcion = 1;
};
PLUMARA_REGISTRO(ArchivoSello, tipo, datos, vista, proporcion)

// The largest file a stamp is read from.
inline constexpr uint64_t TAMANO_MAXIMO_SELLO = uint64_t{4} << 20;
// The largest XFDF file read.
inline constexpr uint64_t TAMANO_MAXIMO_XFDF = uint64_t{64} << 20;

// The whole of a regular file of at most `maximo` bytes: never more than `maximo` + 1 bytes are
// read, so a FIFO or a device is refused before it is read whole. Errors: "no se pudo leer {ruta}"
// over the system's text or "no es un archivo normal"; nothing with `demasiado` set when the file
// is larger than `maximo`.
std::vector<uint8_t> leer_limitado(const std::string &ruta, uint64_t maximo, bool &demasiado);

ArchivoSello sello_desde_archivo(const plumara_core::Pdfium &api, const std::string &ruta);

// A number argument read as the dispatcher reads it, refusing values that are not finite 32-bit
// floats with the dispatcher's argument error.
template <class T> T leer_finito(const Argumentos &a, const std::string &clave) {
    auto j = a.leer<Json>(clave);
    try {
        plumara_core::anotaciones::comprobar_finitos(j);
        return plumara_core::leer_json<T>(j);
    } catch (const Error &e) {
        throw Error(
            formatear("invalid args `{}` for command `{}`: {}", clave, a.orden(), e.texto()));
    }
}

void registrar_marcas(Despachador &d);

} // namespace plumara_app_lib::anotaciones_ordenes

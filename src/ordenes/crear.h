#pragma once

// New documents made from nothing: one blank page, or one page per image file.

#include "info_documento.h"
#include "despachador.h"
#include "motor/optimizar.h"
#include "estado.h"
#include "motor/pdfium.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plumara_app_lib::crear {

// Images are placed at 150 pixels per inch, and no page side passes this many points.
inline constexpr float LADO_MAXIMO = 1190;
// The largest image file read whole.
inline constexpr uint64_t TAMANO_MAXIMO_IMAGEN = uint64_t{256} << 20;

struct Tamano {
    float ancho = 0, alto = 0;
};

// The page, in points, of an image of `ancho` × `alto` pixels: 72 / 150 points a pixel, scaled
// down, keeping the aspect ratio, so that the longer side is at most LADO_MAXIMO.
Tamano tamano_de_imagen(uint32_t ancho, uint32_t alto);

// "Sin título.pdf"'s counterpart for images: the stem of the one path plus ".pdf", or
// "Imágenes.pdf" for two or more.
std::string nombre_de_imagenes(const std::vector<std::string> &rutas);

// A PDF of one blank page of `ancho` × `alto` points (snapped to a standard paper size).
std::vector<uint8_t> en_blanco(const plumara_core::Pdfium &api, float ancho, float alto);

// A PDF with one page per image file, in order, each image covering its page. The format follows
// the extension; the first file that cannot be read or decoded fails with "no se pudo leer la
// imagen {ruta}: {causa}".
std::vector<uint8_t> desde_imagenes(const plumara_core::Pdfium &api,
                                    const std::vector<std::string> &rutas);

struct ResultadoCompresion {
    comandos::InfoDocumento documento;
    plumara_core::optimizar::Informe informe;
};
PLUMARA_REGISTRO(ResultadoCompresion, documento, informe)

struct ArchivoComprimido {
    std::string origen; // as passed
    std::string destino;
    plumara_core::optimizar::Informe informe;
};
PLUMARA_REGISTRO(ArchivoComprimido, origen, destino, informe)

// The options of a compression level: 0 high quality (220 ppp), 2 smallest (100 ppp, metadata
// dropped), anything else (or none) medium (150 ppp).
plumara_core::optimizar::Opciones preajuste(std::optional<uint8_t> nivel);

// The open document compressed as one undo step "Comprimir", also when nothing was gained.
ResultadoCompresion comprimir(motor_hilo::Motor &m, uint32_t id, std::optional<uint8_t> nivel,
                              const std::optional<plumara_core::optimizar::Opciones> &opciones);

// "{stem}_comprimido.pdf" beside the source; the stem's invalid UTF-8 becomes U+FFFD.
std::string destino_comprimido(const std::string &origen);

// Compressed copies of PDF files beside them, in order; the first failure ends the work (the
// copies written before it stay).
std::vector<ArchivoComprimido> comprimir_archivos(const std::vector<std::string> &rutas,
                                                  std::optional<uint8_t> nivel);

void registrar_crear(Despachador &d, Estado &e);

} // namespace plumara_app_lib::crear

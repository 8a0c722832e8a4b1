#pragma once

// The core document commands and the pieces every command shares: the document summary, the page
// lookup and the mapping between PDF and view coordinates.

#include "despachador.h"
#include "estado.h"
#include "motor_hilo.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plumara_app_lib::comandos {

using motor_hilo::Motor;

struct InfoPagina {
    float ancho = 0; // points, of the page as displayed
    float alto = 0;
    std::optional<std::string> etiqueta;
};
PLUMARA_REGISTRO(InfoPagina, ancho, alto, etiqueta)

struct InfoDocumento {
    uint32_t id = 0;
    std::string nombre;
    std::optional<std::string> ruta;
    std::vector<InfoPagina> paginas;
    uint32_t revision = 0;
    bool modificado = false;
    std::optional<std::string> deshacer;
    std::optional<std::string> rehacer;
    bool protegido = false;
    bool restringido = false;
};
PLUMARA_REGISTRO(InfoDocumento, id, nombre, ruta, paginas, revision, modificado, deshacer, rehacer,
                 protegido, restringido)

// The summary of an open document; labels are read once per revision.
InfoDocumento info(Motor &m, uint32_t id);

// An open page of a document, or "la página {} no existe (el documento tiene {})".
plumara_core::PaginaPdfium pagina(Motor &m, uint32_t id, uint32_t indice);

struct Punto {
    float x = 0, y = 0;
};

// View coordinates: points from the top-left corner of the page as displayed (its rotation and
// visible box applied), y downwards, at 16 device pixels per point.
struct Vista {
    static constexpr float ESCALA = 16;
    Punto punto(const plumara_core::Pdfium &api, FPDF_PAGE p, double x, double y) const;
    Punto inversa(const plumara_core::Pdfium &api, FPDF_PAGE p, double x, double y) const;
};

// Page-to-view affine map: origin first, then the x axis and the y axis per point.
struct Afin {
    std::array<float, 6> m{};
    static Afin de(const plumara_core::Pdfium &api, FPDF_PAGE p);
    Punto aplicar(double px, double py) const;
    // As records carry it under "afin": [a, b, c, d, e, f], the origin last.
    std::array<float, 6> como_afin() const;
};

struct TextoPagina {
    std::vector<std::string> chars;
    std::vector<std::array<float, 4>> cajas; // view coordinates; zeros for generated chars
};
PLUMARA_REGISTRO(TextoPagina, chars, cajas)

struct Coincidencia {
    uint32_t pagina = 0;
    uint32_t inicio = 0;
    uint32_t largo = 0;
    std::vector<std::array<float, 4>> cajas;
    std::string extracto;
};
PLUMARA_REGISTRO(Coincidencia, pagina, inicio, largo, cajas, extracto)

struct Firma {
    std::optional<std::string> motivo;
    std::optional<std::string> fecha;
    uint64_t bytes = 0;
};
PLUMARA_REGISTRO(Firma, motivo, fecha, bytes)

struct InfoArchivo {
    std::string ruta;
    bool existe = false;
    uint64_t bytes = 0;
    std::optional<uint64_t> modificado_ms;
};
PLUMARA_REGISTRO(InfoArchivo, ruta, existe, bytes, modificado_ms)

struct Marcador {
    std::string titulo;
    std::optional<uint32_t> pagina;
    std::vector<Marcador> hijos;
};

// The core document commands, as engine jobs.
InfoDocumento abrir_pdf(Motor &m, const std::string &ruta,
                        const std::optional<std::string> &contrasena);
InfoDocumento guardar(Motor &m, uint32_t id, const std::optional<std::string> &destino);
InfoDocumento viajar(Motor &m, uint32_t id, bool deshacer);

TextoPagina texto_de(const plumara_core::Pdfium &api, FPDF_PAGE p);
// Accents of the Spanish vowels dropped (ñ and ç kept), line breaks as spaces, and lower case
// unless `mayusculas`.
std::u32string plegar(std::u32string_view texto, bool mayusculas);
std::vector<Coincidencia> buscar(Motor &m, uint32_t id, const std::string &consulta,
                                 bool mayusculas);
std::vector<Firma> firmas(Motor &m, uint32_t id);
std::vector<InfoArchivo> info_archivos(const std::vector<std::string> &rutas);

// The outline as PDFium reads it; cycles and runaway depth are cut.
std::vector<Marcador> marcadores_pdfium(const plumara_core::DocumentoPdfium &doc);

// A path as text; bytes that are not UTF-8 become U+FFFD.
std::string texto_de_ruta(const std::filesystem::path &p);

// The temporary file a save writes before renaming it over `destino`.
std::filesystem::path ruta_temporal(const std::filesystem::path &destino);

// --- Page images -------------------------------------------------------------------------
// The zlib level of page images: fast, since the page is drawn again whenever it changes.
inline constexpr int NIVEL_PNG_PAGINA = 1;
// The image holds about this many pixels at most, whatever the scale.
inline constexpr double PIXELES_IMAGEN_PAGINA = 40'000'000;

// The bitmap size of a page of `ancho` × `alto` points at `escala` (image pixels per point): the
// scale is taken as 1 when it is not finite, clamped to 0.05…12, lowered to the pixel budget;
// each side is rounded half away from zero and at least 1 pixel.
struct TamanoImagen {
    int ancho = 1, alto = 1;
};
TamanoImagen tamano_imagen_pagina(double ancho, double alto, float escala);

// The page drawn as an RGBA PNG; without `suave` text is not anti-aliased.
std::vector<uint8_t> render_pagina_png_con(const plumara_core::PaginaPdfium &pagina, float escala,
                                           bool suave);

void registrar_comandos(Despachador &d, Estado &e);
void registrar_documento(Despachador &d, Estado &e);
void registrar_texto(Despachador &d, Estado &e);

} // namespace plumara_app_lib::comandos

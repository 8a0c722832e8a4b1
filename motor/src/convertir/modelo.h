#pragma once

// The page-layout model of a document as the office writers need it: pages of blocks in reading
// order (paragraphs of styled runs, tables, images, multi-column text), the repeated header and
// footer lines and the body font, size and margins. Points in PDF user space, y upwards, as
// 32-bit floats; a box is left, bottom, right, top.

#include "motor/analisis.h"
#include "motor/pdfium.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace plumara_core::convertir {

struct Opciones {
    std::optional<std::vector<uint32_t>> paginas; // 0-based; none: every page
    bool imagenes = true;
    bool fijos = true; // repeated header and footer lines
};

} // namespace plumara_core::convertir

namespace plumara_core::modelo {

using Caja = std::array<float, 4>;
using Color = std::array<uint8_t, 3>;

// No bitmap that the export draws (an image at its drawn size or at its own pixels, a slide's
// page picture) has more pixels than this; an image that would need more is left out.
inline constexpr uint64_t MAX_PIXELES_DIBUJO = uint64_t{4096} * 4096;

// In header and footer runs: the current page number and the page count.
inline constexpr char32_t PAGINA_ACTUAL = 0xE000;
inline constexpr char32_t TOTAL_PAGINAS = 0xE001;

struct Tramo {
    std::string texto;
    std::string fuente; // family
    float tam = 10;
    bool negrita = false, cursiva = false, mono = false;
    Color color{0, 0, 0};
};

struct MarcaLista {
    std::string texto;
    char32_t tipo = U'\u2022';
    uint32_t numero = 0;
    float x = 0;
    bool ordenada = false;
    bool textual = false;
    uint8_t nivel = 0;
};

struct Parrafo {
    std::vector<Tramo> tramos;
    std::optional<MarcaLista> marca;
    Caja caja{0, 0, 0, 0};
    uint32_t lineas = 1;
    float izquierda = 0, derecha = 0, sangria = 0, tam = 10, interlineado = 12;
    float espacio_antes = 0, base_primera = 0, base_ultima = 0;
    std::optional<uint8_t> titulo;
    uint8_t alineacion = 0; // 0 left, 1 justified, 2 centred, 3 right

    // The run with the most non-white-space characters; the last wins ties.
    const Tramo *tramo_principal() const;
    std::string texto() const;
};

struct LineaFija {
    std::vector<Tramo> izquierda, centro, derecha;
    float y = 0;
};

struct Imagen {
    std::vector<uint8_t> datos; // JPEG from the file, else PNG
    Caja caja{0, 0, 0, 0};
    uint32_t ancho_px = 0, alto_px = 0;
    float espacio_antes = 0;
    bool jpeg = false;
};

struct Celda {
    std::vector<Parrafo> parrafos;
    uint32_t columna = 0, span = 1;
    std::optional<Color> fondo;
};

struct Fila {
    std::vector<Celda> celdas;
    float alto = 0;
};

struct Tabla {
    std::vector<Fila> filas;
    std::vector<float> anchos;
    Caja caja{0, 0, 0, 0};
    float espacio_antes = 0;
    bool bordes = false;
};

struct Columnas {
    std::vector<Parrafo> parrafos;
    uint32_t columnas = 2;
    Caja caja{0, 0, 0, 0};
    float separacion = 0, espacio_antes = 0;
};

using Bloque = std::variant<Parrafo, Tabla, Imagen, Columnas>;
Caja caja_de(const Bloque &b);
float &espacio_antes_de(Bloque &b);

struct Pagina {
    std::vector<Bloque> bloques;
    std::vector<LineaFija> cabecera, pie;
    float ancho = 0, alto = 0;
};

struct Documento {
    std::vector<Pagina> paginas;
    std::vector<LineaFija> cabecera, pie;
    std::string familia = "Times New Roman";
    std::optional<std::string> titulo;
    std::array<float, 4> margenes{72, 72, 72, 72}; // left, top, right, bottom
    float tam = 10;

    // The body as plain text (no header or footer lines).
    std::string texto() const;
};

// Records of one page's analysis.
struct Regla {
    float inicio = 0, fin = 0, pos = 0;
};
struct Trazados {
    std::vector<Regla> horizontales, verticales;
    std::vector<std::pair<Caja, Color>> rellenos;
    std::vector<Caja> casillas;
};
struct Rejilla {
    std::vector<float> xs, ys; // ys top first
    std::vector<Regla> verticales;
};
struct Trozo {
    std::vector<uint32_t> indices;
    float x0 = 0, x1 = 0;
};
struct Fila0 {
    std::vector<Trozo> trozos;
    float y = 0, tam = 10;
};
struct Region {
    bool columnas = false;
    std::vector<std::pair<float, float>> huecos;
    std::vector<uint32_t> filas;
};

// Floats in the IEEE total order.
bool antes(float a, float b);
// Half away from zero.
int64_t redondear(double v);

// Stages of a page's analysis, exposed for their tests.
std::vector<Regla> unir_reglas(std::vector<Regla> reglas);
std::vector<float> agrupar_valores(std::vector<float> valores, float tolerancia);
std::vector<Rejilla> rejillas(const std::vector<Regla> &horizontales,
                              const std::vector<Regla> &verticales);
float moda_tam(std::span<const analisis::Tramo *const> tramos);
std::vector<Fila0> filas(const std::vector<uint32_t> &libres,
                         const std::vector<analisis::Tramo> &visibles);
std::vector<Region> regiones(const std::vector<Fila0> &filas);
// The block order of a page: keys (top, left) in, the permutation out.
std::vector<size_t> orden_bloques(const std::vector<std::pair<float, float>> &claves);

struct Marca {
    std::string texto;
    char32_t tipo = U'\u2022';
    uint32_t numero = 0;
    bool ordenada = false;
    uint32_t largo = 0; // characters, the separating space included
};
std::optional<Marca> marca_texto(std::u32string_view texto);
std::optional<uint32_t> romano(std::string_view texto);
// A run's family for office programs and its monospace flag.
std::pair<std::string, bool> familia(const analisis::Tramo &t);

std::vector<Parrafo> parrafos_de_lineas(std::vector<analisis::Linea> lineas,
                                        const std::vector<Caja> &casillas, float izquierda,
                                        float derecha);

// Per Type 3 font resource without /ToUnicode (its name without the slash): the text of each
// code that its /Differences names by a known glyph name.
using GlifosTipo3 = std::map<std::string, std::map<uint8_t, std::u32string>>;
std::optional<std::u32string> texto_de_glifo(std::string_view nombre);
// Pages count from 1.
GlifosTipo3 glifos_tipo3(QPDF &pdf, uint32_t pagina);

// Corrections of a page's runs before layout (the page's own objects are looked up by
// `objeto`): a Type 3 run's text from its glyph names; runs drawn twice over themselves left
// out once; glyph-by-glyph runs turned a quarter, or set at a slant, joined; spaces where glyphs
// of one run stand a word's gap apart.
void texto_tipo3(const GlifosTipo3 &tipo3, const analisis::ContextoFuentes &contexto,
                 analisis::Tramo &t);
void quitar_duplicados(std::vector<analisis::Tramo> &visibles);
void unir_verticales(const Pdfium &api, FPDF_PAGE pagina, std::vector<analisis::Tramo> &visibles);
void unir_inclinados(const Pdfium &api, FPDF_PAGE pagina, std::vector<analisis::Tramo> &visibles);
void espacios_de_huecos(const Pdfium &api, FPDF_PAGE pagina, std::vector<analisis::Tramo> &ts);

// `tipo3` gives the text of the runs, read through `contexto`, in whose font PDFium finds no
// letter or digit.
Pagina analizar_pagina(const Pdfium &api, FPDF_DOCUMENT doc, FPDF_PAGE pagina,
                       const analisis::ContextoFuentes *contexto, bool imagenes,
                       const GlifosTipo3 *tipo3 = nullptr);

std::vector<Parrafo *> parrafos_mut(std::vector<Pagina> &paginas);

Documento analizar(const Pdfium &api, std::span<const uint8_t> bytes,
                   const std::optional<std::string> &contrasena, const convertir::Opciones &o);

} // namespace plumara_core::modelo

#pragma once

// Page layers: content the program adds in front of or behind a page as content streams of their
// own, tagged with /PlumaraCapa so that they can be listed and removed again. Also the small
// functions every writer of content streams shares: numbers, literal strings, WinAnsi text, text
// widths, the program's fonts and graphics states.

#include "motor/json.h"
#include "motor/paginas.h"
#include "motor/pdfium.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace plumara_core::capas {

// The user-visible kinds; the name is also the PDF name stored under /PlumaraCapa.
enum class TipoCapa { Encabezado, Pie, MarcaAgua, Fondo };
PLUMARA_VARIANTES(TipoCapa, (Encabezado, "Encabezado"), (Pie, "Pie"), (MarcaAgua, "MarcaAgua"),
                  (Fondo, "Fondo"))

// "Encabezado", "Pie", "MarcaAgua", "Fondo".
const char *nombre(TipoCapa t);
std::optional<TipoCapa> tipo_de(std::string_view nombre);

// Kind name of the two streams that wrap a layered page's own content in q … Q.
inline constexpr const char *ENVOLTURA = "Envoltura";

// The page's visible frame, upright. `matriz` [a b c d e f] maps frame coordinates (origin at the
// visible bottom-left corner, y up, points) to the page's PDF coordinates; `ancho` and `alto` are
// as seen (swapped for pages turned by 90 or 270 degrees).
struct MarcoVisual {
    std::array<float, 6> matriz{1, 0, 0, 1, 0, 0};
    float ancho = 0, alto = 0;
};

// ---------------------------------------------------------------------------------------------
// Content-stream text

// Three decimals at most, trailing zeros and point dropped: 12.3456 → "12.346", 100 → "100",
// -0.0004 → "-0".
std::string f(float x);

// A PDF literal string with its parentheses; bytes outside 32..126 as three-digit octal escapes.
std::string literal(std::string_view bytes);

// UTF-8 text to Windows-1252, one byte per character; anything it cannot hold becomes "?".
std::string win_ansi(std::string_view texto);

// Widths of texts set in the standard Helvetica or Helvetica-Bold, measured by PDFium in a
// scratch document of its own. One measurer serves one operation, on the engine thread; widths
// are cached by (text, bold, size in hundredths of a point truncated).
class Medidor {
public:
    // Fails with PDFium's error when the scratch document cannot be created.
    static Medidor nuevo(const Pdfium &api);

    // Width in points of `texto` (UTF-8, white space included) at `tamano` points; a text that is
    // only white space measures 0.
    float ancho(const std::string &texto, bool negrita, float tamano);

private:
    explicit Medidor(DocumentoPdfium doc) : doc_(std::move(doc)) {}
    FPDF_FONT fuente(bool negrita);
    // The document first, so that it outlives the fonts loaded into it.
    DocumentoPdfium doc_;
    std::array<FuentePdfium, 2> fuentes_; // regular, bold: each loaded once, on first use
    std::map<std::tuple<std::string, bool, int32_t>, float> cache_;
};

// ---------------------------------------------------------------------------------------------
// Object-model functions on a loaded document; `pagina` is the page object's id.

// The page's value of an inheritable attribute, as stored (not dereferenced).
using paginas::heredado;

// The entries of the page's /Contents; empty when it has none or the page cannot be found.
std::vector<QPDFObjectHandle> contenidos(QPDF &pdf, QPDFObjGen pagina);

// The kind name of a /Contents entry that is a reference to a layer stream ("Envoltura"
// included); nothing for anything else.
std::optional<std::string> es_capa(QPDF &pdf, QPDFObjectHandle entrada);

// A new indirect layer stream of kind `tipo` holding `contenido`, compressed when that pays.
QPDFObjGen nuevo_flujo(QPDF &pdf, const std::string &tipo, std::string_view contenido);

// Adds a layer stream drawing `operadores`, marked as an /Artifact. The first layer of a page wraps
// its own content between two Envoltura streams. In front: last in /Contents; behind: first.
void insertar_capa(QPDF &pdf, QPDFObjGen pagina, TipoCapa tipo, const std::string &operadores,
                   bool delante);

// An indirect font dictionary for a standard Type 1 font (WinAnsiEncoding, except for the symbol
// fonts Symbol and ZapfDingbats), shared by every use within one loaded document. Fonts go in as
// indirect objects: poppler and other readers fail on direct ones.
QPDFObjectHandle fuente_estandar(QPDF &pdf, const std::string &base);
// Puts every direct font of the resource dictionary's /Font into the document as an indirect
// object (a standard font through `fuente_estandar`).
void fuentes_indirectas(QPDF &pdf, QPDFObjectHandle recursos);

// Gives the page its own copy of its resources with /PluHelv and /PluHelvB, and the graphics
// state (name, opacity) when given. Shared or inherited dictionaries are never changed.
void asegurar_recursos(QPDF &pdf, QPDFObjGen pagina,
                       const std::optional<std::pair<std::string, float>> &estado);

MarcoVisual marco_visual(QPDF &pdf, QPDFObjGen pagina);

// (0-based index, page id) of every page, or of each listed index in the order given (repeats
// kept); "la página {} no existe" (1-based) for an index past the end.
std::vector<std::pair<uint32_t, QPDFObjGen>>
paginas_objetivo(QPDF &pdf, const std::optional<std::vector<uint32_t>> &indices);

// ---------------------------------------------------------------------------------------------
// Whole documents

// The kinds present, each once, in the order first met page by page. Protected documents that
// open without a password are read too.
std::vector<TipoCapa> capas(std::span<const uint8_t> bytes);

// Removes the layers of the given kinds; a page keeps its wrapping while a layer of any other
// kind remains on it. Unreachable objects are dropped.
std::vector<uint8_t> quitar(std::span<const uint8_t> bytes, std::span<const TipoCapa> tipos);

// ---------------------------------------------------------------------------------------------
// Watermark and background (capas_marca.cpp)

struct MarcaAgua {
    std::string texto;
    float tamano = 0; // points; 0 or less fits the text to the page
    std::array<float, 3> color{0, 0, 0};
    float opacidad = 1;   // clamped to 0..1
    float rotacion = 0;   // degrees counter-clockwise about the visible page's centre
    bool delante = false; // over the page's content rather than under it
    bool negrita = false;
    std::optional<std::vector<uint32_t>> paginas; // 0-based; nothing: every page
};
PLUMARA_REGISTRO(MarcaAgua, texto, tamano, color, opacidad, rotacion, delante, negrita, paginas)

// Replaces every earlier watermark of the document, then marks the chosen pages.
std::vector<uint8_t> marca_agua(const Pdfium &api, std::span<const uint8_t> bytes,
                                const MarcaAgua &cfg);

// Replaces every earlier background, then fills the visible box of the chosen pages behind their
// content.
std::vector<uint8_t> fondo(std::span<const uint8_t> bytes, const std::array<float, 3> &color,
                           const std::optional<std::vector<uint32_t>> &paginas, float opacidad);

// ---------------------------------------------------------------------------------------------
// Header, footer and Bates numbers (capas_encabezado.cpp)

struct Bates {
    std::string prefijo;
    std::string sufijo;
    uint64_t inicio = 1;  // number of the first marked page
    uint32_t digitos = 0; // zero-padded width, never cut; at most DIGITOS_BATES
};
PLUMARA_REGISTRO(Bates, prefijo, sufijo, inicio, digitos)

inline constexpr uint32_t DIGITOS_BATES = 64;

struct EncabezadoPie {
    std::array<std::string, 3> arriba; // left, centre, right
    std::array<std::string, 3> abajo;
    float tamano = 9; // 0 or less: 9
    std::array<float, 3> color{0, 0, 0};
    bool negrita = false;
    std::array<float, 4> margenes{0, 0, 0, 0}; // top, bottom, left, right, in points
    std::optional<std::vector<uint32_t>> paginas;
    std::optional<Bates> bates;
};
PLUMARA_REGISTRO(EncabezadoPie, arriba, abajo, tamano, color, negrita, margenes, paginas, bates)

// Replaces every earlier header and footer of the document, then writes the rows that have text
// on the chosen pages. Texts may hold "<<n>>", "<<N>>", "<<fecha>>" and "<<bates>>".
std::vector<uint8_t> encabezado_pie(const Pdfium &api, std::span<const uint8_t> bytes,
                                    const EncabezadoPie &cfg);

} // namespace plumara_core::capas

#pragma once

// The paragraph editor: a paragraph as styled runs, its neighbours on the page, the fonts of new
// text, composition of new lines through PDFium and the replacement of a paragraph's text. PDF user
// space (y upwards), points. Page indices count from 0 unless a comment says otherwise.

#include "motor/analisis.h"
#include "motor/contenido_objetos.h"
#include "motor/incrustacion.h"
#include "motor/json.h"
#include "motor/pdfium.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace plumara_core::edicion {

using analisis::ContextoFuentes;
using analisis::Linea;
using analisis::Parrafo;
using analisis::Tramo;

// ---------------------------------------------------------------------------------------------
// Styled runs and neighbours (edicion_tramos.cpp).

struct Estilo {
    std::optional<uint32_t> modelo; // `objeto` of the run whose font and look the text takes
    std::optional<std::string> familia;
    std::array<uint8_t, 4> color{0, 0, 0, 255}; // red, green, blue, alpha
    float tam = 0;
    bool negrita = false;
    bool cursiva = false;
    bool subrayado = false;

    // Every field equal, `tam` exactly.
    bool operator==(const Estilo &) const = default;
};

struct TramoRico {
    std::string texto; // UTF-8
    Estilo estilo;

    bool operator==(const TramoRico &) const = default;
};

// The box of another paragraph of the page.
struct Vecino {
    float izq = 0;
    float abajo = 0; // last baseline − 0.25 × its size
    float der = 0;
    float arriba = 0; // first baseline + 0.8 × its size
    float base = 0;   // first baseline

    // Overlaps [x0, y0, x1, y1] with a margin of half a point on every side.
    bool solapa(const std::array<float, 4> &r) const;
};

// A paragraph's frame: left and right edges and, optionally, the first baseline.
struct Marco {
    float izq = 0;
    float der = 0;
    std::optional<float> base;
};

struct AjustesEdicion {
    std::optional<float> interlineado; // between baselines; none keeps the paragraph's
    std::optional<Marco> caja;         // none keeps the paragraph's frame
    bool recolocar = false;            // move what lies below when the height changes
    std::optional<uint8_t> alineacion; // analisis::Alineacion; none keeps the paragraph's
};

// The paragraph `indice` of page `pagina` with its runs' underline flags set, and a box for every
// other paragraph of the page, in order.
std::pair<Parrafo, std::vector<Vecino>> parrafo_y_vecinos(const DocumentoPdfium &doc,
                                                          uint32_t pagina, uint32_t indice,
                                                          const ContextoFuentes &contexto);
// The paragraph and its styled runs, from the bytes of a document.
std::pair<Parrafo, std::vector<TramoRico>>
leer_parrafo(const Pdfium &api, std::span<const uint8_t> bytes, uint32_t pagina, uint32_t indice);
std::vector<TramoRico> tramos_ricos(const Parrafo &p);
// The style of a word made of (text, style) pieces, at least one.
Estilo estilo_palabra(std::span<const std::pair<std::string, Estilo>> piezas);

// ---------------------------------------------------------------------------------------------
// Underlines (edicion_subrayados.cpp).

// A path object of the page that underlines text: its index among all page objects and its bounds
// [left, bottom, right, top].
struct Regla {
    uint32_t objeto = 0;
    std::array<float, 4> caja{};
};

// One stretch of underline under composed text; `tramo` indexes the rich runs.
struct Raya {
    float x0 = 0, x1 = 0, base = 0;
    uint32_t tramo = 0;
};

// A filled underline rectangle [x0, y0, x1, y1] and its colour (red, green, blue, alpha).
struct RectanguloSubrayado {
    std::array<float, 4> caja{};
    std::array<uint8_t, 4> color{0, 0, 0, 255};
};

// The rules under the lines of one paragraph; sets `subrayado` on the runs they underline.
std::vector<Regla> subrayados_de(const Pdfium &api, FPDF_PAGE pagina, std::vector<Linea> &lineas);
std::vector<RectanguloSubrayado> rayas_a_rectangulos(std::span<const Raya> rayas,
                                                     std::span<const TramoRico> tramos);

// The paragraph's underline rules taken off the page (edicion_reglas.cpp).
struct SinSubrayados {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> quitados; // page-object indices removed, ascending
    std::vector<TramoRico> tramos;  // the paragraph's runs, underline flags included
    std::vector<size_t> saltos;     // `saltos_propios` of the paragraph
};
// None when the paragraph does not exist, has no rule under it, the page's content does not
// align with PDFium's objects, or no drawing holds rules only.
std::optional<SinSubrayados> sin_subrayados(const Pdfium &api, std::span<const uint8_t> bytes,
                                            uint32_t pagina, uint32_t indice);
// Paints the rectangles over everything page `pagina` (counted from 1) draws.
std::vector<uint8_t> dibujar_subrayados(std::span<const uint8_t> bytes, uint32_t pagina,
                                        std::span<const RectanguloSubrayado> rectangulos);

// ---------------------------------------------------------------------------------------------
// Fonts of new text (edicion_fuentes.cpp).

// The font of one style before and after an edit.
struct FuenteUsada {
    std::string estilo;             // "normal", "cursiva", "negrita" or "negrita cursiva"
    std::string anterior;           // display name of the model run's font
    std::string usada;              // display name of the font written
    std::vector<char32_t> ausentes; // characters the page did not show in the model's font
    std::optional<std::string> motivo;
    bool sustituida = false;
    std::optional<uint8_t> etapa; // fuentes::Eleccion::etapa of a substitute

    bool operator==(const FuenteUsada &) const = default;
};

// Character spacing (Tc) in em that the paragraph's text with the look of `modelo` was set with.
float espaciado(const std::vector<Linea> &lineas, const Tramo &modelo);

// ---------------------------------------------------------------------------------------------
// Composition (edicion_componer.cpp).

// The report of one paragraph edit.
struct Informe {
    std::string fuente_original;
    std::string fuente_usada;
    bool sustituida = false;
    std::optional<std::string> motivo;
    std::vector<char32_t> glifos_ausentes; // sorted, no repeats
    uint32_t lineas_antes = 0;
    uint32_t lineas_despues = 0;
    std::vector<std::string> avisos;
    std::vector<FuenteUsada> fuentes; // one per style
    std::vector<TramoRico> tramos;    // as composed
    std::vector<incrustacion::FuenteNueva> nuevas;
    std::vector<incrustacion::Completada> retoques; // filled by the paragraph editor
    std::vector<float> espaciados; // per new text object: character spacing in points
    std::vector<RectanguloSubrayado> rectangulos;
    std::set<uint32_t> ordinales; // text ordinals of the old paragraph's runs
    uint32_t piezas = 0;          // new text objects
    uint32_t textos_previos = 0;  // text objects of the page before the new ones
    float base_anterior = 0;      // old last baseline
    float izquierda = 0, derecha = 0;
    float interlineado = 0;
    float interlineado_anterior = 0;
    float tam = 0;
    bool invade_debajo = false;
    bool movido = false;
    uint8_t alineacion = analisis::IZQUIERDA;
    std::optional<float> desplazamiento; // filled by the paragraph editor; positive up
    uint32_t movidos = 0;                // filled by the paragraph editor
};

// Measurements of one composition: (font, ⌊size × 100⌋, text) → advance in points.
using CacheMedidas = std::map<std::tuple<FPDF_FONT, uint32_t, std::string>, float>;

namespace detalle {
class CaraFreeType;
}

// How a reused font is written when PDFium cannot find its codes from the text: each character as
// the code the page itself draws it with, measured by the font's own widths.
struct CodigosFuente {
    std::map<char32_t, uint32_t> codigos;
    fuentes::Anchos anchos;
};

// Advance of `texto` as PDFium sets it at `tam` points, side bearings left out: measured between
// two copies of `guarda`, a character the font certainly has. `cara`: the substitute face the
// font was loaded from, whose glyph ids are its codes. With `codigos`, the sum of the widths of
// the text's codes (a character without one fails).
float avance(const DocumentoPdfium &doc, FPDF_FONT fuente, char32_t guarda, std::string_view texto,
             float tam, CacheMedidas &cache, const detalle::CaraFreeType *cara = nullptr,
             const CodigosFuente *codigos = nullptr);

// Lays `tramos` out in the paragraph's frame as new text objects on the page (the old ones stay)
// and regenerates the page's content. `tramos` comes back as composed.
Informe componer(const DocumentoPdfium &doc, uint32_t pagina, const Parrafo &parrafo,
                 const std::vector<Vecino> &vecinos, std::vector<TramoRico> &tramos,
                 const ContextoFuentes &contexto, const AjustesEdicion &ajustes);

// ---------------------------------------------------------------------------------------------
// New text in the old paragraph's styles (edicion_texto.cpp).

// `saltos`: after which old words (counted over the white-space separated words of `viejos`)
// a line break of the paragraph is kept; it stays where the new text still has words on both
// sides of it that come from or replace the old words around it.
std::vector<TramoRico> aplicar_texto(const std::vector<TramoRico> &viejos, const std::string &nuevo,
                                     std::span<const size_t> saltos = {});
// The line breaks of `p` that were chosen, not forced by the width: a line that ends although
// the next line's first word would have fitted after it (a list, a heading, a short last line
// of a block). Old word indices as `aplicar_texto` counts them, ascending.
std::vector<size_t> saltos_propios(const Parrafo &p);
Informe reemplazar_parrafo_con(const DocumentoPdfium &doc, uint32_t pagina, uint32_t indice,
                               const std::string &texto, const ContextoFuentes &contexto,
                               const AjustesEdicion &ajustes);
Informe reemplazar_parrafo_rico_con(const DocumentoPdfium &doc, uint32_t pagina, uint32_t indice,
                                    const std::vector<TramoRico> &tramos,
                                    const ContextoFuentes &contexto, const AjustesEdicion &ajustes);

// ---------------------------------------------------------------------------------------------
// Editing a paragraph in place (edicion_editar.cpp).

// The paragraph `indice` of page `pagina` with new text in its old styles, or with new runs.
// Answers the whole new document; any failure leaves nothing behind.
std::pair<std::vector<uint8_t>, Informe>
editar_parrafo_con(const Pdfium &api, std::span<const uint8_t> bytes, uint32_t pagina,
                   uint32_t indice, const std::string &texto, const AjustesEdicion &ajustes);
std::pair<std::vector<uint8_t>, Informe>
editar_parrafo_rico_con(const Pdfium &api, std::span<const uint8_t> bytes, uint32_t pagina,
                        uint32_t indice, const std::vector<TramoRico> &tramos,
                        const AjustesEdicion &ajustes);

// A page object's kind and bounds [left, bottom, right, top], [0, 0, 0, 0] when PDFium has none.
using ObjetoPagina = std::pair<contenido_objetos::TipoObjeto, std::array<float, 4>>;
std::vector<ObjetoPagina> objetos_de(const Pdfium &api, FPDF_PAGE pagina);

struct Recolocacion {
    std::vector<uint8_t> bytes;
    uint32_t movidos = 0;
    std::vector<std::string> avisos; // sorted, no repeats
};
// Moves by `dy` what the edited paragraph had below it. `antes` is the content before the edit
// and `objetos` its PDFium objects; `pagina` counts from 1.
Recolocacion recolocar(float alto, float dy, QPDF &antes, uint32_t pagina,
                       std::span<const ObjetoPagina> objetos, const Informe &informe,
                       std::span<const uint8_t> bytes);

// ---------------------------------------------------------------------------------------------
// New text boxes (edicion_cuadro.cpp).

// The style of a new text box; `color` is red, green, blue, alpha.
struct EstiloNuevo {
    std::string familia;
    float tam = 0;
    bool negrita = false;
    bool cursiva = false;
    bool subrayado = false;
    std::array<uint8_t, 4> color{0, 0, 0, 255};
};
PLUMARA_REGISTRO(EstiloNuevo, familia, tam, negrita, cursiva, subrayado, color)

// Where a new box goes: left edge, first baseline, optional width and line spacing, alignment
// code (0 izquierda, 1 justificada, 2 centrada, 3 derecha).
struct Cuadro {
    std::optional<float> ancho;
    std::optional<float> interlineado;
    float x = 0;
    float base = 0;
    uint8_t alineacion = 0;
};

struct InformeCuadro {
    std::string fuente; // family and style of the face used
    uint32_t lineas = 1;
    bool sustituida = false;
};

// Sets `texto` on page `pagina` as new text objects in a freshly embedded installed face.
std::pair<std::vector<uint8_t>, InformeCuadro>
anadir_cuadro(const Pdfium &api, std::span<const uint8_t> bytes, uint32_t pagina,
              const Cuadro &cuadro, const std::string &texto, const EstiloNuevo &estilo);

} // namespace plumara_core::edicion

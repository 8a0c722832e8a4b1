#pragma once

// Helpers shared by the parts of the paragraph editor.

#include "motor/edicion.h"
#include "motor/fuentes.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace plumara_core::edicion::detalle {

// ASCII letter or digit, Unicode Alphabetic, or a number (Nd, Nl, No).
bool es_alfanumerico(char32_t c);

// A 32-bit float with one decimal, as the editor's messages write numbers ("12.0").
std::string un_decimal(float v);

// ---------------------------------------------------------------------------------------------
// Fonts of new text (edicion_fuentes.cpp).

// An installed face parsed by FreeType (face 0), for glyph ids and advances; it keeps its bytes.
class CaraFreeType {
public:
    // FreeType's error, under `contexto`, when the bytes are not a face it reads.
    CaraFreeType(std::shared_ptr<const std::vector<uint8_t>> datos, const std::string &contexto);
    CaraFreeType(const CaraFreeType &) = delete;
    CaraFreeType &operator=(const CaraFreeType &) = delete;
    ~CaraFreeType();

    uint32_t glifo(char32_t c) const; // 0 when the face has no glyph for it
    // Width in points of `texto` at `tam`, from the face's advances.
    float ancho(std::u32string_view texto, float tam) const;

private:
    void cerrar();
    std::shared_ptr<const std::vector<uint8_t>> datos_;
    FT_LibraryRec_ *lib_ = nullptr;
    FT_FaceRec_ *cara_ = nullptr;
};

// Sets the text of a text object. With `cara`, the face PDFium loaded with two-byte codes that
// are its glyph ids, the codes are written as glyph ids: PDFium finds no code for a character
// beyond the Basic Multilingual Plane (𝜋, U+1D70B) and would write glyph 0 for it. With
// `codigos`, each character as the page's own code for it (false when one has none).
bool poner_texto(const Pdfium &api, FPDF_PAGEOBJECT objeto, std::u32string_view texto,
                 const CaraFreeType *cara, const CodigosFuente *codigos = nullptr);

// One distinct style the new text asks for.
struct EstiloPedido {
    std::string clave; // font key of its model run; empty when it asks for a family
    uint32_t modelo = 0;
    bool negrita = false;
    bool cursiva = false;
    std::optional<std::string> familia;
    std::u32string caracteres; // not white space, in order of first appearance
};

// The font that draws one style. `fuente` belongs to the document (or to `FuentesCargadas`) and
// lives no longer than the composition.
struct FuenteEstilo {
    std::optional<uint32_t> sustituta; // position in `nuevas`
    FPDF_FONT fuente = nullptr;
    const CaraFreeType *cara = nullptr; // a substitute's face, as `FuentesCargadas` holds it
    char32_t guarda = U'x';
    float espaciado = 0; // em
    bool espacio = true; // a space may be written inside a text object
    // The page's own codes, when PDFium cannot write the text with this font by itself.
    std::shared_ptr<const CodigosFuente> codigos;
};

// Substitute faces loaded into the document during one composition, each at most once.
struct FuentesCargadas {
    std::vector<incrustacion::FuenteNueva> nuevas;
    std::vector<FuentePdfium> manejadores;            // same order as `nuevas`
    std::vector<std::unique_ptr<CaraFreeType>> caras; // same order as `nuevas`
    std::map<std::pair<std::filesystem::path, uint32_t>, uint32_t> posiciones;
};

struct DecisionFuentes {
    std::vector<EstiloPedido> estilos;
    std::vector<uint32_t> estilo_de_tramo; // per rich run
    std::vector<FuenteEstilo> fuentes;     // per style
    std::vector<FuenteUsada> usadas;       // per style
};

// `texto` written with `f` at `tam` on the page, read back through a text page and taken off
// again: what a reader gets from it (empty when PDFium cannot write it).
std::u16string leido_de_vuelta(const DocumentoPdfium &doc, FPDF_PAGE pagina, FPDF_FONT f, float tam,
                               const std::u16string &texto);

// `texto` as the bytes of its codes (one or two per character, as the font's widths read them);
// nothing when a character has no code.
std::optional<std::string> bytes_de_codigos(const CodigosFuente &c, std::u32string_view texto);

// A run's font key: its resource name, else its font's name.
std::string clave_fuente(const Tramo &t);

// Decides, style by style, which font writes the new text. `tramos` have their `modelo` filled;
// `pagina_tramos` are the page's runs; `modelo` is the paragraph's first non-blank run.
DecisionFuentes decidir_fuentes(const DocumentoPdfium &doc, FPDF_PAGE pagina,
                                const std::vector<TramoRico> &tramos, const Parrafo &parrafo,
                                const std::vector<Tramo> &pagina_tramos, const Tramo &modelo,
                                const ContextoFuentes &contexto, FuentesCargadas &cargadas);

} // namespace plumara_core::edicion::detalle

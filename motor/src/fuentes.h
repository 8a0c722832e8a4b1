#pragma once

// Fonts: what a PDF's font dictionaries say and how wide their glyphs are (fuentes_info.cpp), the
// catalogue of installed faces (fuentes_catalogo.cpp) and the choice of a face that stands in for
// a PDF font (fuentes_eleccion.cpp).

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace plumara_core::fuentes {

// A shallow copy of the resource dictionary that applies to the page `pagina`: its own
// /Resources or the nearest ancestor's, looking at most 64 dictionaries up. Nothing when the page
// is not a dictionary, when the /Resources found is not a dictionary, or when the chain of
// /Parent references breaks or runs too long.
std::optional<QPDFObjectHandle> recursos_efectivos(QPDF &pdf, QPDFObjGen pagina);

// ---------------------------------------------------------------------------------------------
// What a font dictionary says (fuentes_info.cpp). Nothing here fails on a malformed font: what
// cannot be read counts as absent.

struct InfoFuente {
    std::string subtipo;    // /Subtype; empty when absent
    std::string nombre_pdf; // /BaseFont (else the descriptor's /FontName), subset tag included
    std::string nombre;     // nombre_pdf without its subset tag
    std::optional<std::string> familia;
    uint16_t peso = 400; // 100–900
    bool subconjunto = false;
    bool monoespaciada = false;
    bool cursiva = false;
    bool incrustada = false;
    bool simbolica = false;
    std::optional<bool> serifa;
    // Type 3: /FontMatrix a, b, c, d (glyph space to text space).
    std::optional<std::array<float, 4>> matriz;
};

// Glyph widths in text-space units per unit of font size.
struct Anchos {
    // One-byte codes: widths of FirstChar, FirstChar + 1, … in the font's width units.
    struct Simple {
        uint32_t primer_codigo = 0;
        float escala = 0.001f;
        std::vector<float> anchos;
    };
    // Two-byte codes of a Type0 font with an Identity encoding. Codes above 65,535 are never
    // looked up, so none is kept.
    struct Cid {
        float por_defecto = 1.0f;
        std::map<uint32_t, float> anchos;
    };
    std::variant<Simple, Cid> v;

    static std::optional<Anchos> de(QPDF &pdf, QPDFObjectHandle fuente);
    // (advance per unit of font size, number of codes); nothing when a code has no width.
    std::optional<std::pair<float, uint32_t>> avance(std::string_view codigos) const;
};

InfoFuente info_fuente(QPDF &pdf, QPDFObjectHandle fuente);

// By resource name (the key in the page's /Font, raw bytes without the slash). `pagina` counts
// from 1. fuentes_de_pagina fails with "página inexistente"; anchos_de_pagina answers an empty map.
std::map<std::string, InfoFuente> fuentes_de_pagina(QPDF &pdf, uint32_t pagina);
std::map<std::string, Anchos> anchos_de_pagina(QPDF &pdf, uint32_t pagina);
// The page's fonts whose /Encoding /Differences name some code .notdef. PDFium takes such a code
// (0 or 10, say) for a space and writes spaces with it, where other readers find no glyph.
std::set<std::string> con_notdef(QPDF &pdf, uint32_t pagina);

// ABCDEF+Arial-BoldMT → (Arial-BoldMT, true); anything else whole, false.
std::pair<std::string, bool> sin_prefijo(const std::string &nombre);
std::optional<uint16_t> peso_por_nombre(std::string_view nombre);
bool cursiva_por_nombre(std::string_view nombre);

// One record of an sfnt `name` table; `bytes` is the entry's raw string.
struct EntradaNombre {
    uint16_t plataforma = 0;
    uint16_t codificacion = 0;
    uint16_t idioma = 0;
    uint16_t id = 0;
    std::string bytes;
};
// Nothing when the table is malformed.
std::optional<std::vector<EntradaNombre>> leer_tabla_name(std::string_view tabla);
// The English (US) entry with that id when one has text, else the first with text.
std::optional<std::string> texto_nombre(const std::vector<EntradaNombre> &tabla, uint16_t id);

// A name's bytes or a text string as UTF-8; nothing for any other object, a reference included.
std::optional<std::string> nombre(QPDFObjectHandle obj);
// The dictionary at `clave`, one reference followed.
std::optional<QPDFObjectHandle> dic(QPDF &pdf, QPDFObjectHandle dic, const std::string &clave);
// One reference followed; the value itself when it is no reference or cannot be fetched.
QPDFObjectHandle resolver(QPDF &pdf, QPDFObjectHandle obj);

// ---------------------------------------------------------------------------------------------
// Installed faces (fuentes_catalogo.cpp) and the choice among them (fuentes_eleccion.cpp).

struct CaraFuente {
    std::filesystem::path ruta;
    std::string familia; // typographic family, else family; never empty
    std::string estilo;
    std::string postscript;
    uint32_t indice = 0; // face index within a collection
    uint16_t peso = 400; // 100–1000
    bool cursiva = false;
    bool monoespaciada = false;
    bool truetype = false; // has glyf and loca
    bool variable = false; // has fvar
    bool incrustable = true;
    bool propia = false; // lies in the program's own fonts folder
    std::optional<bool> serifa;
};

struct Pedido {
    std::vector<std::string> familias; // normalised, in order, no repeats
    std::optional<std::string> muestra;
    float ancho_muestra = 0; // em, in the font being replaced
    uint16_t peso = 400;
    bool monoespaciada = false;
    bool cursiva = false;
    std::optional<bool> serifa;

    static Pedido de(const InfoFuente &info);
};

struct Eleccion {
    CaraFuente cara;
    // 0 requested family, installed; 1 requested family, own; 2 metric-compatible alias;
    // 3 generic fallback.
    uint8_t etapa = 0;
};

// Own faces first, then the system's; built once per process, read-only afterwards.
const std::vector<CaraFuente> &catalogo();

// fontconfig's configured font folders, in its order.
std::vector<std::filesystem::path> carpetas_sistema();
// Appends the .ttf, .otf and .ttc files under `carpeta`, entries sorted by name, at most six
// folders down.
void recorrer(const std::filesystem::path &carpeta, std::vector<std::filesystem::path> &archivos,
              int profundidad);
// The faces of one file; none when it cannot be read.
std::vector<CaraFuente> describir(const std::filesystem::path &archivo, bool propia);
// The own fonts folder: PLUMARA_FUENTES, else the one fixed at build time.
std::filesystem::path carpeta_propia();

std::string normalizar(std::string_view texto);
std::vector<std::string> familias(const InfoFuente &info);
std::optional<Eleccion> elegir_en(const std::vector<CaraFuente> &caras, const Pedido &pedido,
                                  std::u32string_view caracteres);
bool cubre(const CaraFuente &cara, std::u32string_view caracteres);
// Width of a UTF-8 text in em; nothing when the face cannot be read.
std::optional<float> ancho_em(const CaraFuente &cara, std::string_view texto);
// A standalone font file holding the face.
std::vector<uint8_t> bytes_cara(const CaraFuente &cara);

} // namespace plumara_core::fuentes

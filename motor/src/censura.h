#pragma once

// Redaction: finding text and personal data, marking zones as /Redact annotations, and applying
// them by cutting the glyphs, paths and image pixels under each zone, checked with PDFium before
// the bytes are handed back.

#include "motor/json.h"
#include "motor/pdfium.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace plumara_core::censura {

using Caja = std::array<float, 4>;
// [a b c d e f] in PDF order.
using Matriz = std::array<float, 6>;

struct Zona {
    size_t pagina = 0; // 0-based
    // [x0, y0, x1, y1] in the page's PDF user space (points, y up).
    std::vector<Caja> cajas;
    // The text found there by a search; none for a zone drawn by hand.
    std::optional<std::string> texto;
};

enum class Patron { Correo, Telefono, DniNie, Iban, Tarjeta };
PLUMARA_VARIANTES(Patron, (Correo, "Correo"), (Telefono, "Telefono"), (DniNie, "DniNie"),
                  (Iban, "Iban"), (Tarjeta, "Tarjeta"))

// The look of the marks: `relleno` r, g, b from 0 to 1; `tamano` only goes into /DA.
struct Apariencia {
    std::array<float, 3> relleno{};
    std::optional<std::string> texto;
    float tamano = 0;
};
PLUMARA_REGISTRO(Apariencia, relleno, texto, tamano)

struct Informe {
    uint64_t glifos_eliminados = 0;
    uint64_t operadores_eliminados_enteros = 0;
    uint64_t imagenes_modificadas = 0;
    uint64_t imagenes_eliminadas = 0;
    uint64_t trazados_eliminados = 0;
    uint64_t anotaciones_eliminadas = 0;
    std::vector<std::string> avisos;
};
PLUMARA_REGISTRO(Informe, glifos_eliminados, operadores_eliminados_enteros, imagenes_modificadas,
                 imagenes_eliminadas, trazados_eliminados, anotaciones_eliminadas, avisos)

// ---------------------------------------------------------------------------------------------
// Search (censura_buscar.cpp)

// Zones page by page. The text search runs when `texto` is present and not empty, the pattern
// search when `patrones` is not empty.
std::vector<Zona> buscar(const Pdfium &api, std::span<const uint8_t> bytes,
                         const std::optional<std::string> &texto,
                         const std::vector<Patron> &patrones, bool mayusculas,
                         bool palabras_completas);

// Whether `candidato` (already trimmed of surrounding punctuation) is that kind of data.
bool coincide_patron(Patron p, std::string_view candidato);

// ---------------------------------------------------------------------------------------------
// Marks (censura_marcas.cpp)

// One /Redact annotation per zone with boxes; a zone past the last page fails with "la página {}
// no existe".
std::vector<uint8_t> marcar(std::span<const uint8_t> bytes, const std::vector<Zona> &zonas,
                            const Apariencia &apariencia, const std::string &autor);

// The zones of the document's /Redact annotations (indirect ones only), pages in order.
std::vector<Zona> marcadas(std::span<const uint8_t> bytes);

// An integer or real (following a reference) as a float.
std::optional<float> num(QPDFObjectHandle o);
// The numbers of an array, others skipped; empty when `o` is no array.
std::vector<float> nums(QPDFObjectHandle o);

// ---------------------------------------------------------------------------------------------
// Applying (censura_aplicar.cpp, censura_contenido.cpp, censura_texto.cpp, censura_imagen.cpp)

struct Aplicada {
    std::vector<uint8_t> bytes;
    Informe informe;
};

// Removes what lies under every mark, checks the result and paints the boxes. Fails with "no hay
// zonas marcadas para censurar" when the document holds no mark.
Aplicada aplicar(const Pdfium &api, std::span<const uint8_t> bytes);

// Fails at the first character (not white space) that PDFium still finds under a zone.
void verificar(const Pdfium &api, std::span<const uint8_t> bytes, const std::vector<Zona> &zonas);

// m applied first, then n.
Matriz mult(const Matriz &m, const Matriz &n);

// What the content walk knows of one font resource.
struct Fuente {
    bool conocida = false;
    int bytes_por_codigo = 1;
    // An embedded CMap: its code space ranges (the lowest and highest code, of as many bytes as
    // the codes they hold) and its code-to-CID ranges (first code, last code, first CID). The
    // widths are then by CID.
    std::vector<std::pair<std::string, std::string>> espacios;
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> cids;
    std::map<uint32_t, float> anchos; // thousandths of text space
    float ancho_defecto = 0;
    bool vertical = false;
    // Codes that show a space (32 and 160 unless the encoding says otherwise, and those it names
    // so).
    std::set<uint32_t> blancos;
    // Codes of two bytes or more that show a space, as the ToUnicode map says.
    std::set<uint32_t> blancos_largos;
};
Fuente leer_fuente(QPDFObjectHandle fuente);

// The part of the graphics state the walk follows, saved by "q" and restored by "Q".
struct Estado {
    std::optional<std::string> fuente; // resource name, as bytes
    // The font a graphics state dictionary set (its /Font entry), in place of a resource name.
    std::optional<QPDFObjectHandle> fuente_estado;
    float espaciado_caracteres = 0;
    float espaciado_palabras = 0;
    float escala_horizontal = 1; // Tz ÷ 100
    float tamano = 0;
    Matriz matriz{1, 0, 0, 1, 0, 0};
    int modo_texto = 0;       // Tr
    float ancho_linea = 1;    // w
    bool discontinua = false; // d with a non-empty dash array
    // Some "Tf" ran: PDFium then has a font (its stand-in when the resource is missing) and makes
    // text objects.
    bool con_fuente = false;
    // The fill or stroke colour is a tiling pattern: where in the rewritten content the colour
    // was set.
    std::optional<size_t> patron_relleno, patron_trazo;
};

// One code of a string: its value and its length in bytes.
struct Codigo {
    uint32_t valor = 0;
    size_t largo = 1;
};
// The codes of a string shown in `fuente`, or nothing when its bytes do not split into codes.
std::optional<std::vector<Codigo>> partir(const Fuente &fuente, const std::string &bytes);

// The elements of a text-showing operation with the glyphs flagged `true` replaced by position
// adjustments. Nothing when the codes do not line up with the flags or an element is not a string
// or number: the caller then removes the operation whole.
std::optional<std::vector<QPDFObjectHandle>>
reescribir_texto(const std::vector<QPDFObjectHandle> &elementos, const std::vector<bool> &marcas,
                 const Fuente &fuente, const Estado &estado);

// The image to draw instead of `imagen` with every pixel whose centre falls in a box painted
// black (the same object when nothing changed), or nothing when its pixels cannot be read.
std::optional<QPDFObjGen> censurar_imagen(QPDF &pdf, QPDFObjGen imagen, const Matriz &m,
                                          const std::vector<Caja> &cajas);

} // namespace plumara_core::censura

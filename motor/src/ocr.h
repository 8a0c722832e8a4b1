#pragma once

// Text recognition of scanned pages through the outside program Tesseract, written back onto each
// page as an invisible text layer (a content stream of layer kind "OCR", text render mode 3), and
// the removal of that layer.

#include "motor/pdfium.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>

namespace plumara_core::ocr {

// Layer kind of the invisible text stream.
inline constexpr const char *CAPA_OCR = "OCR";
// Pages with this many non-blank characters or more already carry text.
inline constexpr uint32_t MIN_CARACTERES_CON_TEXTO = 21;
// Words below this confidence are doubtful.
inline constexpr float CONFIANZA_DUDOSA = 60;
// Tesseract's run on one page is stopped after this long.
inline constexpr std::chrono::seconds LIMITE_TESSERACT{600};
// Its TSV output of one page may not exceed this.
inline constexpr size_t MAX_SALIDA_TESSERACT = 32u << 20;

struct Opciones {
    std::string idiomas;                          // Tesseract codes joined by "+", e.g. "spa+eng"
    std::optional<std::vector<uint32_t>> paginas; // 0-based, in processing order; none: all
    float ppp = 300;                              // dots per inch of the picture given to Tesseract
    bool forzar = false;                          // also pages that already carry text
};

struct Palabra {
    std::string texto; // trimmed, never empty
    // Points in the frame of the page as displayed: origin at its bottom-left corner, y up.
    std::array<float, 4> caja{};
    std::array<uint32_t, 3> linea{}; // Tesseract's block, paragraph and line numbers
    float confianza = 0;             // 0 to 100
};

struct Dudosa {
    uint32_t pagina = 0; // 0-based
    Palabra palabra;
};

// [a b c d e f] mapping the displayed-page frame of a recognised page into its user space.
struct Marco {
    uint32_t pagina = 0;
    std::array<float, 6> matriz{1, 0, 0, 1, 0, 0};
};

struct Informe {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> procesadas; // processing order
    std::vector<uint32_t> omitidas;   // already carrying text
    std::vector<Dudosa> dudosas;
    uint32_t palabras = 0;
    float confianza_media = 0;
    // The frame of every recognised page, as the layer used it.
    std::vector<Marco> marcos;
};

// One page's step, reported as it happens.
enum class EstadoPagina : uint8_t { Reconociendo, Reconocida, Omitida };
struct Avance {
    uint32_t pagina = 0; // 0-based
    EstadoPagina estado = EstadoPagina::Reconociendo;
    uint32_t hechas = 0; // pages recognised or omitted so far
    uint32_t total = 0;  // pages asked for
};

// How a caller follows a recognition and calls it off. Every hook is called on the calling thread.
struct Control {
    std::function<void(const Avance &)> avance;
    // Asked often; once true, the running Tesseracts are killed and the recognition fails with
    // RECONOCIMIENTO_CANCELADO.
    std::function<bool()> cancelado;
    // Called while the recognition waits for Tesseract (several times a second).
    std::function<void()> en_espera;
    // Tesseracts run at once; 0: one per processor.
    unsigned paralelos = 0;
};

inline constexpr const char *RECONOCIMIENTO_CANCELADO = "reconocimiento de texto cancelado";

// Pages are drawn one at a time and recognised by one single-threaded Tesseract per processor;
// each one's time limit counts from its start.
Informe reconocer_documento(const Pdfium &api, std::span<const uint8_t> bytes,
                            const Opciones &opciones, const Control &control = {});

// The words of Tesseract's TSV output (level-5 rows), boxes still in image pixels with y down.
std::vector<Palabra> leer_tsv(std::string_view tsv);

// The layer stream of one page: words in frame points placed through `matriz`. Widths come from
// `medir(texto, tamano)`.
std::string flujo_capa(const std::array<float, 6> &matriz, std::span<const Palabra> palabras,
                       const std::function<float(const std::string &, float)> &medir);

// Removes every OCR layer of every page; unreachable objects are dropped.
std::vector<uint8_t> quitar(std::span<const uint8_t> bytes);

// Removes the OCR layers of one page; its /Contents is left a direct array in every case.
void quitar_capa(QPDF &pdf, QPDFObjGen pagina);

// PLUMARA_TESSDATA, else the folder fixed at build time.
std::filesystem::path tessdata();

// The codes of the *.traineddata entries of tessdata() in the folder's order, without "osd";
// empty when the folder cannot be read.
std::vector<std::string> idiomas_disponibles();

// The program run for recognition: PLUMARA_TESSERACT, else the installed layout's
// lib/plumara/tesseract, else /usr/local/bin/tesseract, else the executable search path.
std::optional<std::filesystem::path> programa_tesseract();

} // namespace plumara_core::ocr

#pragma once

// Fixtures and outside oracles shared by the engine and application tests.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

class QPDF;

namespace prueba {

using Bytes = std::vector<uint8_t>;

struct OpcionesPdf {
    int paginas = 1;
    double ancho = 612, alto = 792;
    int giro = 0;               // /Rotate of every page
    bool texto = true;          // each page shows "P<n>" (1-based) in Helvetica
    bool xref_en_flujo = false; // cross-reference stream with object streams
    std::string version = "1.7";
};

// A small PDF made with qpdf.
Bytes pdf_de_prueba(const OpcionesPdf &o = {});

// A PDF whose pages show the given texts, one page each, one line per "\n".
Bytes pdf_con_textos(const std::vector<std::string> &paginas);

struct Salida {
    int estado = -1;    // exit status, or -1 when the program could not run
    std::string salida; // standard output
    std::string errores;
};

// Runs a program with an argument vector (no shell), optionally feeding standard input.
Salida ejecutar(const std::vector<std::string> &argumentos, const std::string &entrada = {});

// A child process spoken to line by line through its standard input and output.
class Proceso {
public:
    explicit Proceso(const std::vector<std::string> &argumentos);
    ~Proceso(); // closes its input and waits for it
    Proceso(const Proceso &) = delete;
    Proceso &operator=(const Proceso &) = delete;
    // Writes one line and reads one line back; nothing when the process has ended.
    std::optional<std::string> pedir(const std::string &linea);
    // Closes the input and returns the exit status.
    int terminar();

private:
    int pid_ = -1, entrada_ = -1;
    FILE *salida_ = nullptr;
};

// The text of the error that `f` throws: an Error's whole chain, or "excepción ajena: …" for
// any other exception (so a foreign exception leaking out shows); "" when nothing is thrown.
std::string error_de(const std::function<void()> &f);

// The white-space separated words of a text.
std::vector<std::string> palabras(const std::string &texto);

// The best wall time of `f` over `rondas` runs, in seconds (for benchmarks).
double mejor_tiempo(int rondas, const std::function<void()> &f);

// `qpdf --check` exit status: 0 clean, 2 errors, 3 warnings only.
int qpdf_check(std::span<const uint8_t> pdf);

// `pdftotext` of page `pagina` (1-based), trimmed of surrounding white space.
std::string texto_de_pagina(std::span<const uint8_t> pdf, int pagina);

// `qpdf --show-npages`, or -1 when qpdf fails.
int paginas_qpdf(std::span<const uint8_t> pdf);

// A folder removed with its contents when the object goes out of scope.
class CarpetaTemporal {
public:
    CarpetaTemporal();
    ~CarpetaTemporal();
    CarpetaTemporal(const CarpetaTemporal &) = delete;
    CarpetaTemporal &operator=(const CarpetaTemporal &) = delete;
    const std::filesystem::path &ruta() const { return ruta_; }
    std::filesystem::path operator/(const std::string &nombre) const { return ruta_ / nombre; }

private:
    std::filesystem::path ruta_;
};

Bytes leer(const std::filesystem::path &ruta);
void escribir(const std::filesystem::path &ruta, std::span<const uint8_t> datos);
std::string como_texto(std::span<const uint8_t> datos);

// Runs `qpdf` with `argumentos` on `pdf` and returns the output file's bytes; throws on failure.
// Example: con_qpdf(pdf, {"--encrypt", "u", "o", "256", "--"}).
Bytes con_qpdf(std::span<const uint8_t> pdf, const std::vector<std::string> &argumentos);

// Loads `pdf` with qpdf, lets `cambio` edit the objects and writes the result (for fixtures that
// need objects the program itself would never write).
Bytes con_objetos(std::span<const uint8_t> pdf, const std::function<void(QPDF &)> &cambio);

// `texto` parsed as an object of `q`; "{P3}" in it stands for a reference to the third page.
QPDFObjectHandle objeto_pdf(QPDF &q, std::string texto);

// The "Campo: valor" lines of `pdfinfo -enc UTF-8` for a file (fails the test if it fails).
std::map<std::string, std::string> pdfinfo(const std::filesystem::path &ruta);

// A netpbm image (P5 grey, P6 RGB, P7 PAM with 1 to 4 channels), 8 bits per sample.
struct Pnm {
    uint32_t ancho = 0, alto = 0;
    int canales = 0;
    Bytes pixeles; // rows top to bottom, channels together
};
// Reads what pdftoppm, djpeg and dwebp write; throws on anything else.
Pnm leer_pnm(std::span<const uint8_t> datos);
// P5 for 1 channel, P6 for 3, P7 (PAM) for 2 and 4.
Bytes escribir_pnm(const Pnm &imagen);

// Corpus of real-world PDFs for robustness sweeps; empty when it is not present. A test gets
// the fixed sample below (a few dozen files); with PLUMARA_CORPUS_COMPLETO=1 in the environment
// it gets every file, as the sweeps in bench/ do.
std::vector<std::filesystem::path> corpus();
// Every file of the corpus, whatever the environment says (for bench/).
std::vector<std::filesystem::path> corpus_completo();

// Caps this test process at 3 GB of address space, so hostile files cannot take the machine's
// memory (corpus sweeps run each in a process of their own).
void limitar_memoria();

} // namespace prueba

namespace prueba {

// A TrueType collection (ttcf) holding the given single fonts as its faces, in order.
Bytes coleccion(const std::vector<Bytes> &fuentes);

} // namespace prueba

#pragma once

// A stand-in for Tesseract for the OCR tests, and a scoped environment variable.

#include "soporte.h"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace prueba {

// Sets (or, with nothing, removes) an environment variable for the scope.
class Variable {
public:
    Variable(const char *nombre, const std::optional<std::string> &valor);
    ~Variable();
    Variable(const Variable &) = delete;
    Variable &operator=(const Variable &) = delete;

private:
    const char *nombre_;
    std::optional<std::string> antes_;
};

// The header line of Tesseract's TSV output.
extern const std::string CABECERA_TSV;

// A TSV word row: block, paragraph, line, box in pixels (left, top, width, height), confidence.
std::string fila_tsv(int bloque, int parrafo, int linea, int x, int y, int w, int h, double conf,
                     const std::string &texto);

// A script in place of Tesseract (PLUMARA_TESSERACT): records its arguments and its image's
// mode, then prints the TSV given (or fails as told). PLUMARA_TESSDATA points to a folder with
// spa, eng and osd models, TMPDIR to an empty folder of its own. Processes started while it
// lives inherit all three.
class TesseractSimulado {
public:
    TesseractSimulado();
    void respuesta(const std::vector<std::string> &filas, int estado = 0,
                   const std::string &errores = "");
    // The arguments of the last run, one per line as they came.
    std::vector<std::string> argumentos() const;
    std::string modo() const;
    // With a time, every run sleeps that long (as itself, no child) and prints nothing.
    void esperar(std::optional<double> segundos);
    // The process ids of every run so far, in order of start.
    std::vector<pid_t> procesos() const;
    // OMP_THREAD_LIMIT as the last run saw it, with a line feed.
    std::string hilos() const;
    std::filesystem::path modelos() const { return t_ / "modelos"; }
    std::filesystem::path temporal() const { return t_ / "tmp"; }
    // Page images left in the temporary folder (none after any run).
    size_t temporales() const;

private:
    CarpetaTemporal t_;
    Variable programa_, datos_, tmp_;
};

} // namespace prueba

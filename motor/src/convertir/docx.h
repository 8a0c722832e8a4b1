#pragma once

// The word-processing package (WordprocessingML) of a layout model, and the paragraph writer it
// uses for the body, table cells, columns and the header and footer lines.

#include "motor/convertir/modelo.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plumara_core::docx {

struct DefinicionLista {
    std::string clave;
    char32_t tipo = U'\u2022';
    bool ordenada = false;
    std::string texto; // bullet: the marker; numbered: the delimiter
};

struct InstanciaLista {
    uint32_t id = 1;
    size_t definicion = 0;
    uint32_t inicio = 1;
};

class Escritor {
public:
    explicit Escritor(const modelo::Documento &d) : doc_(d) {}

    std::string parrafo(const modelo::Parrafo &p, float cero, bool en_celda, bool salto,
                        const modelo::Parrafo *previo);
    std::string runs(const std::vector<modelo::Tramo> &tramos, const modelo::Tramo *principal);

    std::vector<std::pair<std::string, std::vector<uint8_t>>> medios;
    std::vector<DefinicionLista> definiciones;
    std::vector<InstanciaLista> instancias;
    uint32_t dibujos = 0;

private:
    uint32_t instancia(const modelo::Parrafo &p, const modelo::Parrafo *previo);
    const modelo::Documento &doc_;
};

// Twentieths of a point, half away from zero.
int64_t twips(double puntos);

std::vector<uint8_t> escribir(const modelo::Documento &d);
// Core and extended properties parts.
std::pair<std::string, std::string> propiedades(const std::optional<std::string> &titulo,
                                                const std::string &aplicacion);

} // namespace plumara_core::docx

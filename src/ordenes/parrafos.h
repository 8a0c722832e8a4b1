#pragma once

// The paragraph listing of a page.

#include "ordenes/documento.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace plumara_app_lib::parrafos_ordenes {

// A paragraph's frame in PDF user space (points).
struct MarcoParrafo {
    double izq = 0, der = 0;
    double base = 0;  // first line's baseline
    double fondo = 0; // last line's baseline
    std::string alineacion;
    double sangria = 0;
    std::vector<std::pair<std::string, double>> renglones; // [text, width] of each line
};
PLUMARA_REGISTRO(MarcoParrafo, izq, der, base, fondo, alineacion, sangria, renglones)

struct ParrafoVista {
    uint32_t indice = 0;
    std::string texto;
    std::array<double, 4> caja{}; // view coordinates, ordered corners
    double tam = 0;
    std::string fuente;
    bool negrita = false;
    uint32_t lineas = 0;
    double interlineado = 0;
    MarcoParrafo marco;
    std::array<double, 6> afin{}; // view origin, then view step per point along page x and page y
};
PLUMARA_REGISTRO(ParrafoVista, indice, texto, caja, tam, fuente, negrita, lineas, interlineado,
                 marco, afin)

// A 32-bit float as the double of its shortest decimal form, so that JSON shows 0.1 and not
// 0.10000000149011612. NaN and infinities stay as they are: the JSON writer puts null.
double corto(float v);

std::vector<ParrafoVista> parrafos_de(const plumara_core::Pdfium &api, FPDF_PAGE p);

void registrar(Despachador &d, Estado &e);

} // namespace plumara_app_lib::parrafos_ordenes

#pragma once

// The paragraph listing of a page.

#include "comandos.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace plumara_app_lib::comandos {

// A paragraph's frame in PDF user space (points).
struct MarcoParrafo {
    float izq = 0, der = 0;
    float base = 0;  // first line's baseline
    float fondo = 0; // last line's baseline
    std::string alineacion;
    float sangria = 0;
    std::vector<std::pair<std::string, float>> renglones; // each line's text and width
};

struct ParrafoVista {
    uint32_t indice = 0;
    std::string texto;
    std::array<float, 4> caja{}; // view coordinates, ordered corners
    float tam = 0;
    std::string fuente;
    bool negrita = false;
    uint32_t lineas = 0;
    float interlineado = 0;
    MarcoParrafo marco;
    std::array<float, 6> afin{}; // view origin, then view step per point along page x and page y
};

void to_json(Json &j, const MarcoParrafo &m);
void to_json(Json &j, const ParrafoVista &p);

// A 32-bit float in its shortest decimal form; NaN and infinities as null.
Json numero_corto(float v);

std::vector<ParrafoVista> parrafos_de(const plumara_core::Pdfium &api, FPDF_PAGE p);

void registrar_parrafos(Despachador &d, Estado &e);

} // namespace plumara_app_lib::comandos

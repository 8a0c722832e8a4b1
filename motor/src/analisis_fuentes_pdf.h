#pragma once

// What a page's font dictionaries say and their glyph widths, keyed by resource name: the part of
// the font reading that the page font context of the text analysis needs.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace plumara_core::fuentes {

struct InfoFuente {
    std::string subtipo;
    std::string nombre_pdf; // BaseFont as written, subset tag included
    std::string nombre;     // without the subset tag
    std::optional<std::string> familia;
    uint16_t peso = 400;
    bool subconjunto = false;
    bool monoespaciada = false;
    bool cursiva = false;
    bool incrustada = false;
    bool simbolica = false;
    std::optional<bool> serifa;
};

// Widths in text-space units per unit of font size.
struct Anchos {
    struct Simple {
        uint32_t primer_codigo = 0;
        float escala = 0.001f;
        std::vector<float> anchos;
    };
    struct Cid {
        float por_defecto = 1.0f;
        std::map<uint32_t, float> anchos;
    };
    std::variant<Simple, Cid> v;

    static std::optional<Anchos> de(QPDF &pdf, QPDFObjectHandle fuente);
    // Advance per unit of font size and number of codes of `codigos`; none when a code has no
    // width.
    std::optional<std::pair<float, uint32_t>> avance(const std::string &codigos) const;
};

InfoFuente info_fuente(QPDF &pdf, QPDFObjectHandle fuente);
std::pair<std::string, bool> sin_prefijo(const std::string &nombre);
std::optional<uint16_t> peso_por_nombre(const std::string &nombre);
bool cursiva_por_nombre(const std::string &nombre);

// Keyed by the raw resource name (no slash). Page numbers count from 1; `fuentes_de_pagina` fails
// with "página inexistente", `anchos_de_pagina` answers an empty map instead.
std::map<std::string, InfoFuente> fuentes_de_pagina(QPDF &pdf, uint32_t pagina);
std::map<std::string, Anchos> anchos_de_pagina(QPDF &pdf, uint32_t pagina);

} // namespace plumara_core::fuentes

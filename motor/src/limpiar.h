#pragma once

// What a reader does not see on the pages: metadata, attachments, bookmarks, annotations, form
// fields, scripts and actions, switched-off layers, thumbnails and private application data.
// Listing it and removing the chosen kinds from a document's bytes.

#include "motor/json.h"

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace plumara_core::limpiar {

struct Opciones {
    bool metadatos = false;
    bool adjuntos = false;
    bool marcadores = false;
    bool comentarios = false;
    bool formularios = false;
    bool javascript_y_acciones = false;
    bool enlaces = false;
    bool capas_ocultas = false;
    bool datos_privados = false;
    bool miniaturas = false;
};
PLUMARA_REGISTRO(Opciones, metadatos, adjuntos, marcadores, comentarios, formularios,
                 javascript_y_acciones, enlaces, capas_ocultas, datos_privados, miniaturas)

// Short Spanish texts of what the document holds, in a fixed order; empty when it holds nothing.
std::vector<std::string> examinar(std::span<const uint8_t> bytes);

// The document saved whole without what `o` chooses, and the texts of what was removed; the last
// text is always "Revisiones anteriores (el archivo se reescribe entero)".
std::pair<std::vector<uint8_t>, std::vector<std::string>> limpiar(std::span<const uint8_t> bytes,
                                                                  const Opciones &o);

// The indirect entries of the page's /Annots (itself possibly a reference), in order.
std::vector<QPDFObjGen> annots(QPDF &pdf, QPDFObjGen pagina);

// The optional-content groups switched off in the default configuration.
std::set<QPDFObjGen> ocg_ocultos(QPDF &pdf);

// Whether an /OC value (a group or a membership dictionary) is hidden.
bool oculto(QPDF &pdf, QPDFObjectHandle oc, const std::set<QPDFObjGen> &ocultos);

} // namespace plumara_core::limpiar

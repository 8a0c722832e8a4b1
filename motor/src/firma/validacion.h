#pragma once

// The signatures a document already carries.

#include "firma/escritura.h"

namespace plumara_core::firma::validacion {

struct FirmaPdf {
    std::string campo;                   // full name of the signature field
    escritura::Diccionario diccionario; // copy of the field's /V
    Bytes cms;                          // /Contents cut to the DER element it starts with
    Bytes contenido;                    // the whole /Contents, padding included
    std::vector<int64_t> rango;         // the integers of /ByteRange, in order
};

// The signatures of the loaded document, oldest revision first (by the end of their signed
// range). Never fails: what cannot be read is left out.
std::vector<FirmaPdf> firmas_pdf(QPDF &q);

} // namespace plumara_core::firma::validacion

#pragma once

// AcroForm fixtures built with qpdf.

#include "soporte.h"

namespace prueba {

struct OpcionesFormulario {
    bool acroform_en_linea = false; // the AcroForm written inside the catalog
    bool xfa = false;               // an /XFA entry in the AcroForm
    bool necesita_render = false;   // the catalog's /NeedsRendering true
};

// Two pages. Page 1: text fields "nombre" (one line), "notas" (multi-line), "codigo" (comb,
// /MaxLen 5), "centro" (/Q 1), "derecha" (/Q 2), "corto" (/MaxLen 5), "fijo" (read-only, /DV
// (N/A)) and "a.b" (a parent "a" with the child "b", /DV (N/A)); check box "acepto" (state Yes);
// radio group "color" (widgets A, B, A); combo "pais" ([(es) (España)] and (fr)); list "frutas"
// (a, b, c); push button "enviar"; signature "firma". Page 2, turned by 90 degrees: text field
// "girado" with /MK /R 90.
Bytes formulario_de_prueba(const OpcionesFormulario &o = {});

// `paginas` pages of `por_pagina` filled text fields each, named "c{page}_{n}".
Bytes formulario_grande(int paginas, int por_pagina);

} // namespace prueba

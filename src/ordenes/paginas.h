#pragma once

// Page commands: the page operations, splitting, merging, crop margins, page labels and the box
// around a page's content, and the notice of services the engine does not have yet.

#include "despachador.h"
#include "estado.h"
#include "motor_hilo.h"

#include <cstdint>
#include <span>
#include <string>

namespace plumara_app_lib::paginas_ordenes {

// Checks a 0-based page selection against the open document's page count: "no hay páginas
// seleccionadas" when empty, "la página {} no existe" (1-based) for the first entry past the end.
// Order and repetitions are not checked.
void comprobar_paginas(motor_hilo::Documento &d, std::span<const uint32_t> paginas);

// The text of the notice for a service not available yet (always an error for the page).
std::string servicio_pendiente(const std::string &clave);

// The file name, with ".pdf", of the `k`-th (1-based) part of a split by bookmarks. The title's
// path separators, reserved characters and control characters become "_", and it is shortened at
// a character boundary so that the name, and the temporary name it is first written under, fit in
// 255 bytes.
std::string nombre_parte_marcador(const std::string &base, size_t k, const std::string &titulo);

void registrar(Despachador &d, Estado &e);

} // namespace plumara_app_lib::paginas_ordenes

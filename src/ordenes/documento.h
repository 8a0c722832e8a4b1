#pragma once

// The core document commands. Includes the headers of every command area, so that a command file
// needs only this one.

#include "despachador.h"
#include "estado.h"
#include "imagen_pagina.h"
#include "info_documento.h"
#include "motor_hilo.h"
#include "ordenes/texto.h"
#include "vista.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace plumara_app_lib::documento_ordenes {

using comandos::InfoDocumento;

using motor_hilo::Motor;

// The core document commands, as engine jobs.
InfoDocumento abrir_pdf(Motor &m, const std::string &ruta,
                        const std::optional<std::string> &contrasena);
InfoDocumento guardar(Motor &m, uint32_t id, const std::optional<std::string> &destino);
InfoDocumento viajar(Motor &m, uint32_t id, bool deshacer);

// A path as text; bytes that are not UTF-8 become U+FFFD.
std::string texto_de_ruta(const std::filesystem::path &p);

// The temporary file a save writes before renaming it over `destino`.
std::filesystem::path ruta_temporal(const std::filesystem::path &destino);

void registrar(Despachador &d, Estado &e);

} // namespace plumara_app_lib::documento_ordenes

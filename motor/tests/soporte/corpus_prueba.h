#pragma once

// The frame of the corpus sweeps that are split among parameterised tests.

#include "soporte.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace prueba {

// One share of a corpus sweep: with memory limited, `archivo` runs on every `partes`-th corpus
// file from `parte`, under a trace with its name. False when there is no corpus (the test then
// skips).
bool barrer_corpus(size_t parte, size_t partes,
                   const std::function<void(const std::filesystem::path &ruta, const Bytes &bytes)>
                       &archivo);

// A failure text must be one of our own: not empty, no foreign exception.
void es_propio(const std::string &error);

} // namespace prueba

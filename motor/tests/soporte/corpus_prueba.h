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
bool barrer_corpus(
    size_t parte, size_t partes,
    const std::function<void(const std::filesystem::path &ruta, const Bytes &bytes)> &archivo);

// Every corpus file through `reescribir`, with memory limited, each under a trace with its name.
// A failure must be one of our own errors; a result other than the input must be no worse in
// `qpdf --check`'s eyes (on every eighth file: the check takes far longer than the work) and
// keep the input's pages.
void barrer_reescrituras(const std::function<Bytes(const Bytes &)> &reescribir);

// A failure text must be one of our own: not empty, no foreign exception.
void es_propio(const std::string &error);

} // namespace prueba

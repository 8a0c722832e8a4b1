// The signature font, compiled into the program: Noto Sans Regular as Debian's fonts-noto-core
// ships it (the path comes from the build).

#include "motor/firma/apariencia.h"

#ifndef PLUMARA_FUENTE_FIRMA
#error "falta PLUMARA_FUENTE_FIRMA"
#endif

asm(".section .rodata\n"
    ".balign 16\n"
    ".global plumara_fuente_firma\n"
    "plumara_fuente_firma:\n"
    ".incbin \"" PLUMARA_FUENTE_FIRMA "\"\n"
    ".global plumara_fuente_firma_fin\n"
    "plumara_fuente_firma_fin:\n"
    ".previous\n");

extern "C" const uint8_t plumara_fuente_firma[];
extern "C" const uint8_t plumara_fuente_firma_fin[];

namespace plumara_core::firma::apariencia {

std::span<const uint8_t> Fuente::datos() {
    return {plumara_fuente_firma,
            static_cast<size_t>(plumara_fuente_firma_fin - plumara_fuente_firma)};
}

} // namespace plumara_core::firma::apariencia

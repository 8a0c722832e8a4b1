/*
 * Turns paths into valid UTF-8 text by decoding their bytes and encoding them again, and derives a
 * save's temporary path from its destination.
 */
#include "ordenes/documento.h"

#include "motor/archivos.h"
#include "motor/unicode.h"

namespace plumara_app_lib::documento_ordenes {

namespace fs = std::filesystem;

std::string texto_de_ruta(const fs::path &p) {
    return plumara_core::unicode::u32_a_utf8(plumara_core::unicode::utf8_a_u32(p.native()));
}

fs::path ruta_temporal(const fs::path &destino) {
    return plumara_core::archivos::temporal_de(destino, "pdf.plumara-tmp");
}

} // namespace plumara_app_lib::documento_ordenes

#pragma once

// minisign signatures with OpenSSL: the public key is the Base64 text of the two-line key file,
// the signature the Base64 text of the four-line signature file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plumara_actualizar {

// Strict Base64 (with padding, no spaces); none for anything else.
std::optional<std::vector<uint8_t>> base64(std::string_view texto);

// Throws unless the file behind `fd` (read from its start) is signed with the key: the signature
// line's algorithm "Ed" (the file signed) or "ED" (its BLAKE2b-512 signed), the same key id, the
// Ed25519 signature, then the global signature over it and the trusted comment. With `version`,
// the trusted comment must also hold "version:" followed by that text.
void verificar_firma(int fd, const std::string &firma_b64, const std::string &clave_b64,
                     const std::optional<std::string> &version);

} // namespace plumara_actualizar

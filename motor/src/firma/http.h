#pragma once

// The HTTP client of the signature engine (time-stamp authorities; revocation data): http and
// https only, also on redirects; TLS peer and host verified; the whole request bounded in time
// and the answer in size.

#include "motor/firma/util.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace plumara_core::firma::http {

inline constexpr size_t MAX_RESPUESTA = 1u << 20;

struct Peticion {
    std::string url;
    std::string metodo = "GET"; // "GET" or "POST"
    std::string tipo;           // Content-Type of the body (POST)
    Bytes cuerpo;
    // User and password, sent as Basic credentials only over https.
    std::optional<std::pair<std::string, std::string>> credenciales;
    std::chrono::milliseconds tiempo{20000};
    size_t max_respuesta = MAX_RESPUESTA;
    // The CA certificates (PEM file) trusted in place of the system's; empty: the system's.
    std::filesystem::path autoridades;
};

// At most this many redirects are followed (a relative Location included; POST stays POST).
inline constexpr long MAX_REDIRECCIONES = 3;

// The body of the answer. A failure to send, a final status outside 2xx, a body over the cap or a
// slow server is an error in Spanish (without context: the caller names the server).
Bytes pedir(const Peticion &p);

} // namespace plumara_core::firma::http

#pragma once

// The HTTP client of the signature engine (time-stamp authorities; revocation data): http and
// https only, also on redirects; TLS peer and host verified; the whole request bounded in time
// and the answer in size.

#include "firma/util.h"

#include <chrono>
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
};

// The body of the answer. A failure to send, a status of 400 or more, a body over the cap or a
// slow server is an error (without context: the caller names the server).
Bytes pedir(const Peticion &p);

} // namespace plumara_core::firma::http

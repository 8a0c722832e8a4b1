#pragma once

// The update plug-in of the Linux build: reads the release manifest over HTTPS, downloads the
// package into a private temporary file, verifies its minisign signature and replaces the
// installed tree (`<prefix>/bin/plumara`, `<prefix>/lib/plumara/`). No GTK.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace plumara_actualizar {

// A semantic version: numbers, pre-release label and build metadata.
struct Version {
    uint64_t mayor = 0, menor = 0, parche = 0;
    std::string previa;
    std::string build;
};
std::optional<Version> leer_version(std::string_view texto);

// The update feed as the build fixes it; the variables PLUMARA_ACTUALIZACIONES_URL, _CLAVE and
// _CA replace the endpoint and the key, and add a CA certificate file to the system's.
struct Configuracion {
    std::string endpoint;
    std::string clave; // Base64 of the two-line minisign public-key file
    bool version_firmada = true;
    std::string ca; // PEM file trusted besides the system's bundle; empty: none
};
Configuracion configuracion();

// An offered release, as the manifest describes it for this platform.
struct Actualizacion {
    std::string version; // the manifest's text, e.g. "1.27.0+2400"
    std::string actual;  // the running version
    std::optional<std::string> notas;
    std::optional<std::string> fecha;
    std::string url;
    std::string firma; // Base64 of the signature file
};

// The caps on what comes from the network.
inline constexpr uint64_t MAX_MANIFIESTO = 1u << 20;
inline constexpr uint64_t MAX_PAQUETE = 512ull << 20;
inline constexpr uint64_t MAX_DESEMPAQUETADO = 2ull << 30;
inline constexpr uint64_t MAX_ENTRADAS = 20000;

// "linux" and the processor as `uname` names it ("x86_64", "aarch64").
std::string sistema();
std::string arquitectura();
// The endpoint with each placeholder replaced, plain and percent-encoded.
std::string sustituir(std::string endpoint, const std::string &version);

// A downloaded package: an unlinked private file, closed with the object.
class Paquete {
public:
    explicit Paquete(int fd) : fd_(fd) {}
    Paquete(Paquete &&o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Paquete(const Paquete &) = delete;
    Paquete &operator=(const Paquete &) = delete;
    ~Paquete();
    int fd() const { return fd_; }

private:
    int fd_;
};

// Called once per chunk received: its length and the declared total (none when not declared).
using AlRecibir = std::function<void(uint64_t trozo, std::optional<uint64_t> total)>;
// Whether `ofrecida` is newer than `actual`.
using Comparacion = std::function<bool(const Version &actual, const Version &ofrecida)>;

class Actualizador {
public:
    Actualizador(Configuracion c, std::string version_actual, Comparacion es_nueva,
                 std::chrono::seconds espera)
        : c_(std::move(c)), actual_(std::move(version_actual)), es_nueva_(std::move(es_nueva)),
          espera_(espera) {}

    // The newer release the feed offers, or none (also for an answer 204).
    std::optional<Actualizacion> buscar() const;
    Paquete descargar(const Actualizacion &a, const AlRecibir &al_recibir) const;
    // Throws unless the package's signature holds for the configured key.
    void verificar(const Actualizacion &a, const Paquete &p) const;

private:
    Configuracion c_;
    std::string actual_;
    Comparacion es_nueva_;
    std::chrono::seconds espera_;
};

// Builds an updater; fails with the plug-in's text when the configuration cannot work.
class Constructor {
public:
    explicit Constructor(Configuracion c) : c_(std::move(c)) {}
    Constructor &version(std::string v) {
        version_ = std::move(v);
        return *this;
    }
    Constructor &comparacion(Comparacion f) {
        comparar_ = std::move(f);
        return *this;
    }
    Constructor &espera(std::chrono::seconds s) {
        espera_ = s;
        return *this;
    }
    Actualizador construir() const;

private:
    Configuracion c_;
    std::string version_;
    Comparacion comparar_;
    std::chrono::seconds espera_{30};
};

} // namespace plumara_actualizar

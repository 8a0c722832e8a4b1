#pragma once

// Older versions of a document kept outside memory: one private file in the user's cache folder,
// unlinked from the moment it is made, so nothing is left behind however the program ends.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace plumara_app_lib::motor_hilo {

class Almacen : public std::enable_shared_from_this<Almacen> {
public:
    // A version written out, read back byte for byte while it lives; its space is given back to
    // the file system when it is dropped.
    class Version {
    public:
        Version(std::shared_ptr<Almacen> almacen, uint64_t inicio, uint64_t largo)
            : almacen_(std::move(almacen)), inicio_(inicio), largo_(largo) {}
        ~Version();
        Version(const Version &) = delete;
        Version &operator=(const Version &) = delete;
        // Throws "no se pudo leer una versión anterior del documento: …".
        std::vector<uint8_t> leer() const;
        uint64_t largo() const { return largo_; }

    private:
        std::shared_ptr<Almacen> almacen_;
        uint64_t inicio_, largo_;
    };

    // A new store in `$XDG_CACHE_HOME/plumara` (or `~/.cache/plumara`), or null when no private
    // file can be made there.
    static std::shared_ptr<Almacen> crear();
    ~Almacen();
    Almacen(const Almacen &) = delete;
    Almacen &operator=(const Almacen &) = delete;

    // Writes `datos` out; throws when the file cannot take them (the caller keeps them in memory).
    std::shared_ptr<const Version> guardar(const std::vector<uint8_t> &datos);

private:
    explicit Almacen(int fd) : fd_(fd) {}
    void soltar(uint64_t inicio, uint64_t largo);

    int fd_;
    std::mutex cerrojo_;
    uint64_t fin_ = 0;
};

} // namespace plumara_app_lib::motor_hilo

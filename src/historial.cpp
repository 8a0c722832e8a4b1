/*
 * Moves byte buffers out of memory into one private file and reads them back on request. guardar
 * reserves a range at the end of the file, fills it and hands out a Version that keeps the store
 * alive; dropping that Version releases its range. Offsets only grow, so a released range is not
 * reused. The mutex covers just the reservation: each writer then has its own range, and pwrite
 * and pread take explicit offsets.
 */
#include "historial.h"

#include "motor/archivos.h"
#include "motor/error.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace plumara_app_lib::motor_hilo {

namespace fs = std::filesystem;
using plumara_core::Error;

namespace {

// Versions start on page boundaries, so the space of a dropped one can be given back whole.
constexpr uint64_t BLOQUE = 4096;

fs::path carpeta_cache() {
    const char *xdg = std::getenv("XDG_CACHE_HOME");
    // A relative or empty value is passed over, so the folder never depends on the working
    // directory.
    if (xdg && xdg[0] == '/')
        return fs::path(xdg) / "plumara";
    const char *casa = std::getenv("HOME");
    if (casa && casa[0] == '/')
        return fs::path(casa) / ".cache" / "plumara";
    return {};
}

// A file no other process can open: unnamed from the start where the file system allows it,
// else named and removed at once.
int archivo_privado(const fs::path &carpeta) {
    int fd = ::open(carpeta.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    std::string plantilla = (carpeta / "versiones-XXXXXX").string();
    // mkostemp writes the chosen name over the Xs in place, so the unlink below gets the real
    // name.
    fd = ::mkostemp(plantilla.data(), O_CLOEXEC);
    if (fd >= 0)
        ::unlink(plantilla.c_str());
    return fd;
}

} // namespace

std::shared_ptr<Almacen> Almacen::crear() {
    fs::path carpeta = carpeta_cache();
    if (carpeta.empty())
        return nullptr;
    std::error_code e;
    fs::create_directories(carpeta, e);
    if (e)
        return nullptr;
    ::chmod(carpeta.c_str(), 0700);
    int fd = archivo_privado(carpeta);
    if (fd < 0)
        return nullptr;
    return std::shared_ptr<Almacen>(new Almacen(fd));
}

Almacen::~Almacen() {
    ::close(fd_);
}

std::shared_ptr<const Almacen::Version> Almacen::guardar(const std::vector<uint8_t> &datos) {
    uint64_t inicio;
    {
        std::lock_guard<std::mutex> l(cerrojo_);
        inicio = fin_;
        // Rounds up to whole blocks: 5000 bytes advance the end by 8192, and empty data by
        // nothing.
        fin_ += (datos.size() + BLOQUE - 1) / BLOQUE * BLOQUE;
    }
    size_t hecho = 0;
    while (hecho < datos.size()) {
        ssize_t n = ::pwrite(fd_, datos.data() + hecho, datos.size() - hecho,
                             static_cast<off_t>(inicio + hecho));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A pwrite that returns 0 sets no errno, so a full disk is reported instead.
            int codigo = n < 0 ? errno : ENOSPC;
            // Frees what was written; fin_ stays put, since another thread may have reserved the
            // space after it.
            soltar(inicio, datos.size());
            throw Error(plumara_core::archivos::error_sistema(codigo))
                .contexto("no se pudo guardar una versión anterior del documento");
        }
        hecho += static_cast<size_t>(n);
    }
    return std::make_shared<const Version>(shared_from_this(), inicio, datos.size());
}

void Almacen::soltar(uint64_t inicio, uint64_t largo) {
    uint64_t redondeado = (largo + BLOQUE - 1) / BLOQUE * BLOQUE;
    // fallocate rejects a length of zero, which an empty version would give.
    if (redondeado == 0)
        return;
    // Where the file system cannot punch holes the space comes back when the file is closed.
    ::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(inicio),
                static_cast<off_t>(redondeado));
}

// The body runs before almacen_ is destroyed, so the descriptor is still open here.
Almacen::Version::~Version() {
    almacen_->soltar(inicio_, largo_);
}

std::vector<uint8_t> Almacen::Version::leer() const {
    std::vector<uint8_t> r(largo_);
    size_t hecho = 0;
    while (hecho < r.size()) {
        ssize_t n = ::pread(almacen_->fd_, r.data() + hecho, r.size() - hecho,
                            static_cast<off_t>(inicio_ + hecho));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the file ended early; throwing avoids returning a buffer with a zero-filled
        // tail.
        if (n <= 0)
            throw Error(plumara_core::archivos::error_sistema(n < 0 ? errno : EIO))
                .contexto("no se pudo leer una versión anterior del documento");
        hecho += static_cast<size_t>(n);
    }
    return r;
}

} // namespace plumara_app_lib::motor_hilo

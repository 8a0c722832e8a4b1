#include "motor/archivos.h"

#include "motor/error.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace plumara_core::archivos {

namespace fs = std::filesystem;

std::string error_sistema(int codigo) {
    return std::system_category().message(codigo) + " (os error " + std::to_string(codigo) + ")";
}

std::vector<uint8_t> leer(const fs::path &ruta) {
    return leer(ruta, TAMANO_MAXIMO_LECTURA);
}

std::vector<uint8_t> leer(const fs::path &ruta, uint64_t maximo) {
    auto fallo = [&](std::string texto) {
        return Error(std::move(texto)).contexto("no se pudo leer " + ruta.string());
    };
    // A device is never opened (opening one can act on it); a FIFO put in its place before the
    // open below does not block it, and fstat then refuses it.
    struct stat previo {};
    if (::stat(ruta.c_str(), &previo) == 0 && !S_ISREG(previo.st_mode) && !S_ISDIR(previo.st_mode))
        throw fallo("no es un archivo normal");
    int fd = ::open(ruta.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw fallo(error_sistema(errno));
    struct Cerrar {
        int fd;
        ~Cerrar() { ::close(fd); }
    } cerrar{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw fallo(error_sistema(errno));
    if (S_ISDIR(st.st_mode))
        throw fallo(error_sistema(EISDIR));
    if (!S_ISREG(st.st_mode))
        throw fallo("no es un archivo normal");
    if (static_cast<uint64_t>(st.st_size) > maximo)
        throw fallo("el archivo es demasiado grande");
    // Read straight into the buffer. A large buffer asks for huge pages first: touching tens of
    // megabytes of fresh memory a small page at a time costs far more than reading the file.
    const size_t previsto = static_cast<size_t>(st.st_size);
    std::vector<uint8_t> datos;
    datos.reserve(previsto);
    if (previsto >= (size_t{8} << 20)) {
        const uintptr_t pagina = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
        uintptr_t inicio = (reinterpret_cast<uintptr_t>(datos.data()) + pagina - 1) & ~(pagina - 1);
        uintptr_t fin = (reinterpret_cast<uintptr_t>(datos.data()) + previsto) & ~(pagina - 1);
        if (fin > inicio)
            ::madvise(reinterpret_cast<void *>(inicio), fin - inicio, MADV_HUGEPAGE);
    }
    datos.resize(previsto);
    size_t leidos = 0;
    uint8_t b[1 << 16];
    for (;;) {
        // Into the buffer while it has room; past the size first seen (the file grew), through
        // a small block, so the buffer only grows when there is more to keep.
        const bool lleno = leidos == datos.size();
        uint8_t *destino = lleno ? b : datos.data() + leidos;
        size_t hueco = lleno ? sizeof b : datos.size() - leidos;
        ssize_t n = ::read(fd, destino, hueco);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw fallo(error_sistema(errno));
        if (n == 0)
            break;
        if (lleno) {
            if (leidos + static_cast<size_t>(n) > maximo)
                throw fallo("el archivo es demasiado grande");
            datos.insert(datos.end(), b, b + n);
        }
        leidos += static_cast<size_t>(n);
    }
    datos.resize(leidos);
    return datos;
}

namespace {

// A target that can never become a file is refused with the error a direct write to it would
// give: an empty path, an existing folder, a path that ends in a separator.
void comprobar_destino(const fs::path &destino) {
    if (destino.empty())
        throw Error(error_sistema(ENOENT));
    struct stat st {};
    if (::stat(destino.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            throw Error(error_sistema(EISDIR));
        return;
    }
    if (destino.has_filename())
        return;
    // "x/": a folder is meant; its parent must exist for the write to get that far.
    std::string sin_barras = destino.native();
    while (sin_barras.size() > 1 && sin_barras.back() == '/')
        sin_barras.pop_back();
    fs::path padre = fs::path(sin_barras).parent_path();
    if (padre.empty())
        padre = ".";
    if (::stat(padre.c_str(), &st) != 0)
        throw Error(error_sistema(errno));
    throw Error(error_sistema(EISDIR));
}

} // namespace

void escribir_por_temporal(const fs::path &destino, const fs::path &temporal,
                           std::span<const uint8_t> datos, bool sincronizar) {
    comprobar_destino(destino);
    auto fallo = [&](int e) {
        return Error(error_sistema(e)).contexto("no se pudo escribir " + temporal.string());
    };
    // A leftover from an earlier failure; unlink removes a link, never what it points at.
    if (::unlink(temporal.c_str()) != 0 && errno != ENOENT)
        throw fallo(errno);

    struct stat st {};
    bool existe = ::stat(destino.c_str(), &st) == 0;
    // Only the permission bits: set-user-ID, set-group-ID and sticky stay with the old file.
    mode_t modo = existe ? (st.st_mode & 0777) : 0666;
    int fd = ::open(temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, modo);
    if (fd < 0)
        throw fallo(errno);
    auto abandonar = [&](int e) {
        ::close(fd);
        ::unlink(temporal.c_str());
        return fallo(e);
    };
    if (existe && ::fchmod(fd, modo) != 0)
        throw abandonar(errno);
    size_t escrito = 0;
    while (escrito < datos.size()) {
        ssize_t n = ::write(fd, datos.data() + escrito, datos.size() - escrito);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw abandonar(errno);
        escrito += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0)
        throw abandonar(errno);
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(temporal.c_str());
        throw fallo(e);
    }
    if (::rename(temporal.c_str(), destino.c_str()) != 0) {
        int e = errno;
        ::unlink(temporal.c_str());
        throw Error(error_sistema(e));
    }
    // The rename itself is durable only once the folder is flushed.
    if (sincronizar)
        sincronizar_carpeta(destino);
}

void sincronizar_carpeta(const fs::path &ruta) {
    fs::path carpeta = ruta.parent_path().empty() ? fs::path(".") : ruta.parent_path();
    int dfd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

fs::path temporal_de(const fs::path &destino, const std::string &extension) {
    fs::path t = destino;
    t.replace_extension(extension);
    return t;
}

} // namespace plumara_core::archivos

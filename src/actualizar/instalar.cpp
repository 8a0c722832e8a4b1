/*
 * Replaces an installed copy in two phases. First the gzip tar is checked entry by entry while it
 * is unpacked into temporary folders created beside the targets, and the result is flushed to
 * disk. Only then are the installed paths touched: the library folder is swapped in, then the
 * program is renamed into place, and a failure of that rename swaps the library back. Errors
 * travel as exceptions, and the Andamios object in instalar() deletes the temporary folders on
 * success and on failure, including the old library tree that ends up in one of them.
 */
#include "actualizar/instalar.h"

#include "actualizar/complemento.h"
#include "motor/error.h"

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace plumara_actualizar {

namespace fs = std::filesystem;
using plumara_core::Error;
using plumara_core::formatear;

namespace {

constexpr const char *NO_INSTALADA =
    "esta copia de Plumara no está instalada; no se puede actualizar";
constexpr size_t MAX_NOMBRE = 4096;

// Uses lstat, so a symbolic link that points to a folder does not count as one, and a path that
// cannot be examined answers false.
bool es_carpeta(const fs::path &p) {
    struct stat st {};
    return lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads errno, so it must be called before anything else that could overwrite it.
std::string sistema_error(const std::string &que, const fs::path &p) {
    return formatear("{} «{}»: {}", que, p.string(), std::strerror(errno));
}

// mkdtemp fills in the X's inside the string's own buffer, which is why the template is a local
// string that is then returned. The folder is created inside the target's parent so that a later
// rename stays within that folder instead of crossing file systems, and its mode is 0700.
fs::path carpeta_temporal(const fs::path &dentro, const char *nombre) {
    std::string plantilla = (dentro / nombre).string() + "-XXXXXX";
    if (!mkdtemp(plantilla.data()))
        throw Error(sistema_error("no se puede preparar la instalación en", dentro));
    return plantilla;
}

// Staging folders, removed with the object whatever they then hold.
struct Andamios {
    std::vector<fs::path> carpetas;
    ~Andamios() {
        for (const auto &c : carpetas) {
            // The error_code overload keeps a failed removal from throwing, which matters because
            // this destructor also runs while an exception unwinds.
            std::error_code e;
            fs::remove_all(c, e);
        }
    }
};

// Works for folders as well as files: fsync on a folder is what makes the names created or renamed
// in it survive a crash.
void sincronizar(const fs::path &p) {
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        throw Error(sistema_error("no se puede abrir", p));
    int r = ::fsync(fd);
    ::close(fd);
    if (r != 0)
        throw Error(sistema_error("no se puede escribir en disco", p));
}

// Only folders are flushed here, since escribir_entrada() has already flushed each file it wrote.
// The iterator does not yield the root itself, hence the last call.
void sincronizar_arbol(const fs::path &raiz) {
    for (const auto &e : fs::recursive_directory_iterator(raiz))
        if (e.symlink_status().type() == fs::file_type::directory)
            sincronizar(e.path());
    sincronizar(raiz);
}

struct LiberarArchivo {
    void operator()(archive *a) const { archive_read_free(a); }
};

// The name split into its parts; a leading "./" is dropped, a trailing "/" allowed.
std::vector<std::string> partes(const std::string &nombre) {
    // Absolute names are refused outright, because the parts are later appended to a staging
    // folder.
    if (nombre.empty() || nombre.size() > MAX_NOMBRE || nombre[0] == '/')
        throw Error(formatear("el paquete contiene un nombre no válido: «{}»", nombre));
    std::string resto = nombre;
    // "./lib/plumara/a/" becomes {"lib", "plumara", "a"}, and "./" alone becomes an empty list,
    // which the caller accepts only for a folder.
    while (resto.rfind("./", 0) == 0)
        resto.erase(0, 2);
    if (!resto.empty() && resto.back() == '/')
        resto.pop_back();
    std::vector<std::string> r;
    size_t inicio = 0;
    while (!resto.empty()) {
        size_t fin = resto.find('/', inicio);
        std::string p = resto.substr(inicio, fin == std::string::npos ? fin : fin - inicio);
        // Refusing ".." keeps the entry below the staging folder. Empty parts are refused too, so
        // "lib//a" fails instead of being a second spelling of "lib/a".
        if (p.empty() || p == "." || p == ".." || p.find('\0') != std::string::npos)
            throw Error(formatear("el paquete contiene un nombre no válido: «{}»", nombre));
        r.push_back(p);
        if (fin == std::string::npos)
            break;
        inicio = fin + 1;
    }
    return r;
}

// Creates the first `n` parts below `raiz`, one level at a time. An existing folder is fine,
// because packages may list a folder after files inside it; an existing file or link with that
// name is an error.
void crear_carpetas(const fs::path &raiz, const std::vector<std::string> &p, size_t n) {
    fs::path c = raiz;
    for (size_t i = 0; i < n; ++i) {
        c /= p[i];
        if (::mkdir(c.c_str(), 0755) != 0 && !(errno == EEXIST && es_carpeta(c)))
            throw Error(sistema_error("no se puede crear la carpeta", c));
    }
}

// `restante` is the byte budget of the whole package, shared by reference between entries, so many
// small files count the same as one large file.
void escribir_entrada(archive *a, const fs::path &destino, mode_t modo, uint64_t &restante) {
    // O_EXCL makes an existing destination an error instead of overwriting it. The file stays
    // private at 0600 until it is complete; fchmod then sets the final mode, which the umask does
    // not alter.
    int fd = ::open(destino.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw Error(sistema_error("no se puede crear", destino));
    struct Cerrar {
        int fd;
        ~Cerrar() { ::close(fd); }
    } cerrar{fd};
    char bloque[1 << 16];
    while (true) {
        la_ssize_t n = archive_read_data(a, bloque, sizeof bloque);
        if (n < 0)
            throw Error(formatear("el paquete está dañado: {}", archive_error_string(a)));
        if (n == 0)
            break;
        // Compared before subtracting, since the unsigned budget would otherwise wrap around to a
        // huge value.
        if (static_cast<uint64_t>(n) > restante)
            throw Error("el paquete desempaquetado ocupa demasiado");
        restante -= static_cast<uint64_t>(n);
        // write may accept only part of the block, so the loop continues from `hecho` until all
        // `n` bytes are out, and repeats a call interrupted by a signal.
        for (la_ssize_t hecho = 0; hecho < n;) {
            ssize_t w = ::write(fd, bloque + hecho, static_cast<size_t>(n - hecho));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                throw Error(sistema_error("no se puede escribir", destino));
            hecho += w;
        }
    }
    if (::fchmod(fd, modo) != 0 || ::fsync(fd) != 0)
        throw Error(sistema_error("no se puede escribir", destino));
}

// Unpacks into the two staging folders under the checks an untrusted archive needs.
void desempaquetar(int fd, const fs::path &lib_nueva, const fs::path &bin_nueva) {
    // The descriptor may have been read before, which leaves its offset elsewhere; reading must
    // begin at the first byte.
    if (::lseek(fd, 0, SEEK_SET) != 0)
        throw Error("no se puede leer el paquete descargado");
    std::unique_ptr<archive, LiberarArchivo> a(archive_read_new());
    if (!a)
        throw Error("no se puede leer el paquete descargado");
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_tar(a.get());
    if (archive_read_open_fd(a.get(), fd, 1 << 16) != ARCHIVE_OK)
        throw Error(formatear("el paquete no es un archivo tar comprimido: {}",
                              archive_error_string(a.get())));
    std::set<std::string> vistos;
    uint64_t restante = MAX_DESEMPAQUETADO, entradas = 0;
    bool programa = false;
    archive_entry *e = nullptr;
    int r;
    while ((r = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK) {
        if (++entradas > MAX_ENTRADAS)
            throw Error("el paquete tiene demasiadas entradas");
        const char *c = archive_entry_pathname(e);
        std::string nombre = c ? c : "";
        auto p = partes(nombre);
        auto tipo = archive_entry_filetype(e);
        if (p.empty() && tipo == AE_IFDIR && !archive_entry_hardlink(e))
            continue; // "./"
        std::string clave;
        // The key is rebuilt from the parts, so "./bin/plumara" and "bin/plumara" both give
        // "/bin/plumara" and the second one is refused as a repeat.
        for (const auto &x : p)
            clave += "/" + x;
        if (p.empty() || !vistos.insert(clave).second)
            throw Error(formatear("el paquete repite la entrada «{}»", nombre));
        if (archive_entry_hardlink(e) || archive_entry_symlink(e) || tipo == AE_IFLNK)
            throw Error(formatear("el paquete contiene un enlace: «{}»", nombre));
        if (tipo != AE_IFREG && tipo != AE_IFDIR)
            throw Error(formatear(
                "el paquete contiene algo que no es un archivo ni una carpeta: «{}»", nombre));
        // These bits are setuid, setgid and sticky.
        if (archive_entry_perm(e) & 07000)
            throw Error(formatear("el paquete pide permisos especiales para «{}»", nombre));
        bool carpeta = tipo == AE_IFDIR;
        // An early refusal based on the size the header declares, before anything is written;
        // escribir_entrada() still counts the bytes that really arrive.
        if (archive_entry_size_is_set(e) && archive_entry_size(e) > 0 &&
            static_cast<uint64_t>(archive_entry_size(e)) > restante)
            throw Error("el paquete desempaquetado ocupa demasiado");

        // The fixed folders may be listed but create nothing, since they correspond to folders
        // that already exist.
        bool raiz = p == std::vector<std::string>{"bin"} || p == std::vector<std::string>{"lib"} ||
                    p == std::vector<std::string>{"lib", "plumara"};
        if (raiz) {
            if (!carpeta)
                throw Error(formatear("«{}» debe ser una carpeta en el paquete", nombre));
            continue;
        }
        // Only the execute bits of the package matter: 0750 is installed as 0755, and 0600 as
        // 0644.
        mode_t modo = (archive_entry_perm(e) & 0111) ? 0755 : 0644;
        if (p == std::vector<std::string>{"bin", "plumara"}) {
            if (carpeta)
                throw Error("«bin/plumara» debe ser un archivo en el paquete");
            escribir_entrada(a.get(), bin_nueva / "plumara", modo, restante);
            programa = true;
            continue;
        }
        // What remains must lie below lib/plumara, so at least three parts are needed: "lib/otra"
        // and "bin/otro" both end here.
        if (p.size() < 3 || p[0] != "lib" || p[1] != "plumara")
            throw Error(
                formatear("el paquete contiene «{}», fuera de bin/plumara y lib/plumara", nombre));
        std::vector<std::string> dentro(p.begin() + 2, p.end());
        if (carpeta) {
            crear_carpetas(lib_nueva, dentro, dentro.size());
            continue;
        }
        // A package need not list the parent folders: for "lib/plumara/a/b", the folder "a" is
        // created first.
        crear_carpetas(lib_nueva, dentro, dentro.size() - 1);
        fs::path destino = lib_nueva;
        for (const auto &x : dentro)
            destino /= x;
        escribir_entrada(a.get(), destino, modo, restante);
    }
    // The loop stops at the first result other than ARCHIVE_OK, so a libarchive warning also
    // rejects the package; only a proper end of archive passes.
    if (r != ARCHIVE_EOF)
        throw Error(formatear("el paquete está dañado: {}", archive_error_string(a.get())));
    if (!programa)
        throw Error("el paquete no contiene «bin/plumara»");
}

// These codes mean that the kernel or file system lacks the exchange operation, so the caller may
// try another way. Other codes are treated as real failures.
bool sin_intercambio(int e) {
    return e == EINVAL || e == ENOSYS || e == EOPNOTSUPP;
}

// Swaps the installed folder with the new one; afterwards `antigua` holds the old tree.
void intercambiar(const fs::path &nueva, const fs::path &instalada, fs::path &antigua,
                  Andamios &andamios) {
    // The exchange is atomic, so the installed path never goes missing. The old tree lands at
    // `nueva`, which is already registered for removal.
    if (renameat2(AT_FDCWD, nueva.c_str(), AT_FDCWD, instalada.c_str(), RENAME_EXCHANGE) == 0) {
        antigua = nueva;
        return;
    }
    if (!sin_intercambio(errno))
        throw Error(sistema_error("no se puede sustituir", instalada));
    // Two renames where the file system cannot exchange: the old folder over an empty one.
    antigua = carpeta_temporal(instalada.parent_path(), ".plumara-antigua");
    andamios.carpetas.push_back(antigua);
    // rename can replace a folder only if it is empty, which the one just created is.
    if (::rename(instalada.c_str(), antigua.c_str()) != 0)
        throw Error(sistema_error("no se puede sustituir", instalada));
    if (::rename(nueva.c_str(), instalada.c_str()) != 0) {
        // The message is built before the old folder is put back, because that rename can change
        // errno.
        std::string texto = sistema_error("no se puede sustituir", instalada);
        ::rename(antigua.c_str(), instalada.c_str());
        throw Error(texto);
    }
}

// Puts the old library back after the program could not be replaced. Without an exchange, the new
// tree is first moved aside to "plumara.deshecha" to free the name, and deleted once the old one
// has been moved back.
void deshacer(const fs::path &instalada, const fs::path &antigua) {
    if (renameat2(AT_FDCWD, antigua.c_str(), AT_FDCWD, instalada.c_str(), RENAME_EXCHANGE) == 0)
        return;
    fs::path apartada = instalada;
    apartada += ".deshecha";
    if (::rename(instalada.c_str(), apartada.c_str()) == 0) {
        ::rename(antigua.c_str(), instalada.c_str());
        std::error_code e;
        fs::remove_all(apartada, e);
    }
}

} // namespace

// For "/opt/x/bin/plumara" the answer is "/opt/x". The program must be a regular file and the
// library a real folder; a symbolic link in place of either one is refused.
fs::path prefijo_instalado(const fs::path &programa) {
    if (programa.filename() != "plumara" || programa.parent_path().filename() != "bin")
        throw Error(NO_INSTALADA);
    fs::path prefijo = programa.parent_path().parent_path();
    struct stat st {};
    if (lstat(programa.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        !es_carpeta(prefijo / "lib" / "plumara"))
        throw Error(NO_INSTALADA);
    return prefijo;
}

void instalar(int fd, const fs::path &prefijo) {
    const fs::path lib = prefijo / "lib", bin = prefijo / "bin";
    const fs::path lib_instalada = lib / "plumara", programa = bin / "plumara";
    if (!es_carpeta(lib_instalada) || !es_carpeta(bin))
        throw Error(NO_INSTALADA);
    Andamios andamios;
    // Each temporary folder is registered as soon as it exists, so a later throw still removes it.
    // This one becomes the installed folder itself and therefore needs 0755 in place of mkdtemp's
    // 0700; from the other, only the program file is moved out.
    fs::path lib_nueva = carpeta_temporal(lib, ".plumara-nuevo");
    andamios.carpetas.push_back(lib_nueva);
    fs::path bin_nueva = carpeta_temporal(bin, ".plumara-nuevo");
    andamios.carpetas.push_back(bin_nueva);
    ::chmod(lib_nueva.c_str(), 0755);

    desempaquetar(fd, lib_nueva, bin_nueva);
    // Flushing comes before the swap, so that a crash afterwards does not leave installed names
    // pointing at contents that never reached the disk.
    sincronizar_arbol(lib_nueva);
    sincronizar(bin_nueva);

    fs::path antigua;
    intercambiar(lib_nueva, lib_instalada, antigua, andamios);
    // Replaces the directory entry in one step; a process already running the old program keeps
    // its own file.
    if (::rename((bin_nueva / "plumara").c_str(), programa.c_str()) != 0) {
        std::string texto = sistema_error("no se puede sustituir", programa);
        deshacer(lib_instalada, antigua);
        throw Error(texto);
    }
    // Makes the renames themselves durable, since they changed entries of these two folders.
    sincronizar(lib);
    sincronizar(bin);
}

} // namespace plumara_actualizar

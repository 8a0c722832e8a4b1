#include "proceso.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace plumara_core::proceso {

NoArranca::NoArranca(const std::string &programa, std::string causa)
    : Error(causa), causa_(std::move(causa)) {
    contexto("no se pudo ejecutar «" + programa + "»");
}

namespace {

std::string error_sistema(int codigo) {
    return std::strerror(codigo);
}

Error sin_terminar(const Orden &o) {
    auto ms = o.limite.count();
    return Error(formatear("el programa «{}» no terminó en {}", o.programa,
                           ms % 1000 ? formatear("{} ms", ms) : formatear("{} s", ms / 1000)));
}

// A descriptor closed on every path.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int f) : fd(f) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor() { cerrar(); }
    void cerrar() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

struct Tuberia {
    Descriptor lectura, escritura;
    explicit Tuberia(const std::string &programa) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw NoArranca(programa, error_sistema(errno));
        lectura.fd = fds[0];
        escritura.fd = fds[1];
    }
};

// The inherited environment with the overrides applied; the strings live in `almacen`.
std::vector<char *> entorno(const Orden &orden, std::vector<std::string> &almacen) {
    for (char **e = environ; e && *e; ++e) {
        std::string_view v(*e);
        bool sustituida = false;
        for (auto &[clave, valor] : orden.entorno)
            if (v.size() > clave.size() && v.substr(0, clave.size()) == clave &&
                v[clave.size()] == '=')
                sustituida = true;
        if (!sustituida)
            almacen.emplace_back(v);
    }
    for (auto &[clave, valor] : orden.entorno)
        almacen.push_back(clave + "=" + valor);
    std::vector<char *> r;
    for (auto &s : almacen)
        r.push_back(s.data());
    r.push_back(nullptr);
    return r;
}

// Kills and reaps the child when the run is left early (an error, a limit).
struct Hijo {
    pid_t pid = -1;
    ~Hijo() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            esperar();
        }
    }
    // Blocks when `hasta` is empty; else gives nothing once the time has passed.
    std::optional<int> esperar(std::optional<std::chrono::steady_clock::time_point> hasta = {}) {
        int estado = 0;
        for (;;) {
            pid_t r = ::waitpid(pid, &estado, hasta ? WNOHANG : 0);
            if (r == pid)
                break;
            if (r < 0 && errno != EINTR)
                break;
            if (r == 0) {
                if (std::chrono::steady_clock::now() >= *hasta)
                    return std::nullopt;
                ::usleep(5000);
            }
        }
        pid = -1;
        if (WIFEXITED(estado))
            return WEXITSTATUS(estado);
        if (WIFSIGNALED(estado))
            return 128 + WTERMSIG(estado);
        return 255;
    }
};

pid_t lanzar(const Orden &orden, int salida, int errores) {
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_addopen(&acciones, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&acciones, salida, 1);
    posix_spawn_file_actions_adddup2(&acciones, errores, 2);
    // Nothing else of this process leaks into the program.
    posix_spawn_file_actions_addclosefrom_np(&acciones, 3);
    posix_spawnattr_t atributos;
    posix_spawnattr_init(&atributos);
    sigset_t ninguna, todas;
    sigemptyset(&ninguna);
    sigfillset(&todas);
    posix_spawnattr_setsigmask(&atributos, &ninguna);
    posix_spawnattr_setsigdefault(&atributos, &todas);
    posix_spawnattr_setflags(&atributos, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argumentos{orden.programa};
    argumentos.insert(argumentos.end(), orden.argumentos.begin(), orden.argumentos.end());
    std::vector<char *> argv;
    for (auto &a : argumentos)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> almacen;
    auto envp = entorno(orden, almacen);

    pid_t pid = -1;
    int r = ::posix_spawn(&pid, orden.programa.c_str(), &acciones, &atributos, argv.data(),
                          envp.data());
    posix_spawn_file_actions_destroy(&acciones);
    posix_spawnattr_destroy(&atributos);
    if (r != 0)
        throw NoArranca(orden.programa, error_sistema(r));
    return pid;
}

} // namespace

Resultado ejecutar(const Orden &orden) {
    Tuberia salida(orden.programa), errores(orden.programa);
    Hijo hijo;
    hijo.pid = lanzar(orden, salida.escritura.fd, errores.escritura.fd);
    salida.escritura.cerrar();
    errores.escritura.cerrar();

    const auto fin = std::chrono::steady_clock::now() + orden.limite;
    Resultado r;
    std::string cola;
    char bloque[65536];
    while (salida.lectura.fd >= 0 || errores.lectura.fd >= 0) {
        int espera = -1;
        if (orden.limite.count() > 0) {
            auto queda = std::chrono::duration_cast<std::chrono::milliseconds>(
                fin - std::chrono::steady_clock::now());
            if (queda.count() <= 0)
                throw sin_terminar(orden);
            espera = static_cast<int>(std::min<long long>(queda.count(), 1000));
        }
        pollfd fds[2] = {{salida.lectura.fd, POLLIN, 0}, {errores.lectura.fd, POLLIN, 0}};
        int n = ::poll(fds, 2, espera);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw Error(error_sistema(errno))
                .contexto("no se pudo leer la salida de «" + orden.programa + "»");
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            Descriptor &d = i == 0 ? salida.lectura : errores.lectura;
            ssize_t leidos = ::read(d.fd, bloque, sizeof bloque);
            if (leidos < 0 && errno == EINTR)
                continue;
            if (leidos <= 0) {
                d.cerrar();
                continue;
            }
            if (i == 0) {
                if (r.salida.size() + static_cast<size_t>(leidos) > orden.max_salida)
                    throw Error(formatear("el programa «{}» escribió más de {} MB", orden.programa,
                                          orden.max_salida >> 20));
                r.salida.append(bloque, static_cast<size_t>(leidos));
            } else {
                cola.append(bloque, static_cast<size_t>(leidos));
                if (cola.size() > 2 * orden.max_errores)
                    cola.erase(0, cola.size() - orden.max_errores);
            }
        }
    }
    // The pipes may close before the program ends: the limit still holds.
    std::optional<int> estado = orden.limite.count() > 0 ? hijo.esperar(fin) : hijo.esperar();
    if (!estado)
        throw sin_terminar(orden);
    r.estado = *estado;
    if (cola.size() > orden.max_errores)
        cola.erase(0, cola.size() - orden.max_errores);
    r.errores = std::move(cola);
    return r;
}

std::optional<std::filesystem::path> buscar_en_path(std::string_view nombre) {
    const char *path = std::getenv("PATH");
    if (!path || nombre.empty() || nombre.find('/') != std::string_view::npos)
        return std::nullopt;
    std::string_view resto(path);
    while (true) {
        auto corte = resto.find(':');
        std::string_view carpeta = resto.substr(0, corte);
        if (!carpeta.empty() && carpeta.front() == '/') {
            std::filesystem::path p = std::filesystem::path(carpeta) / nombre;
            struct stat st {};
            if (::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                ::access(p.c_str(), X_OK) == 0)
                return p;
        }
        if (corte == std::string_view::npos)
            break;
        resto.remove_prefix(corte + 1);
    }
    return std::nullopt;
}

} // namespace plumara_core::proceso

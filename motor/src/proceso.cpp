/*
 * Starts a child with posix_spawn, gathers its stdout and stderr through two non-blocking pipes
 * and turns its end into one status number. Constructing EnCurso launches the child; the caller
 * then alternates `avanzar`, which drains the pipes, reaps and applies the limits, with `esperar`,
 * which sleeps in poll, and finally takes `resultado`. Progress lives in Estado, where `terminado`
 * turns later `avanzar` and `matar` calls into no-ops. Descriptor and Hijo own the system
 * resources, so a throw still closes the pipes and kills the child.
 */
#include "motor/proceso.h"

#include <algorithm>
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

// Bases are initialised first, so Error copies `causa` before the member moves from it. `causa_`
// keeps the bare reason; the program's name goes only into the context.
NoArranca::NoArranca(const std::string &programa, std::string causa)
    : Error(causa), causa_(std::move(causa)) {
    contexto("no se pudo ejecutar «" + programa + "»");
}

namespace {

std::string error_sistema(int codigo) {
    return std::strerror(codigo);
}

// Whole seconds print as seconds, anything else as milliseconds: 30000 gives "30 s", 1500 gives
// "1500 ms".
Error sin_terminar(const std::string &programa, std::chrono::milliseconds limite) {
    auto ms = limite.count();
    return Error(formatear("el programa «{}» no terminó en {}", programa,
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
    // Resetting to -1 makes a second call do nothing, so the destructor cannot close a number the
    // system has since given to another file.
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
        // The flag is set as the pipe is made, so a program started meanwhile by another thread
        // cannot keep an end open and hold off end of file. The dup2 copies the child gets as 1
        // and 2 do not carry it.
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
        // The '=' must follow the key directly: an override of PATH drops "PATH=/bin" but keeps
        // "PATHEXT=x".
        for (auto &[clave, valor] : orden.entorno)
            if (v.size() > clave.size() && v.substr(0, clave.size()) == clave &&
                v[clave.size()] == '=')
                sustituida = true;
        if (!sustituida)
            almacen.emplace_back(v);
    }
    for (auto &[clave, valor] : orden.entorno)
        almacen.push_back(clave + "=" + valor);
    // Pointers are taken only once `almacen` is full, since growing it would move the strings and
    // leave earlier pointers dangling. The caller must keep it alive and unchanged until the spawn
    // returns.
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
            // With WNOHANG, 0 means the child still runs, so the branch that reads `*hasta` is
            // reached only when it is set. A time already reached gives one check and no sleep.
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
        // A reaped pid may be given to another process, so it is forgotten before the destructor
        // could signal it.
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
    // The child runs these actions in the order they are added: both dup2 calls must come before
    // the closing from 3 up, which also drops the original pipe ends.
    posix_spawn_file_actions_addopen(&acciones, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&acciones, salida, 1);
    posix_spawn_file_actions_adddup2(&acciones, errores, 2);
    // Nothing else of this process leaks into the program.
    posix_spawn_file_actions_addclosefrom_np(&acciones, 3);
    posix_spawnattr_t atributos;
    posix_spawnattr_init(&atributos);
    // Blocked and ignored signals survive an exec, so without this the child could start with,
    // say, SIGPIPE ignored. The mask and the defaults take effect only with their flags set below.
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
    // The error comes back as the return value, not in errno. Actions and attributes are destroyed
    // before it is checked, so the throw does not leak them.
    int r = ::posix_spawn(&pid, orden.programa.c_str(), &acciones, &atributos, argv.data(),
                          envp.data());
    posix_spawn_file_actions_destroy(&acciones);
    posix_spawnattr_destroy(&atributos);
    if (r != 0)
        throw NoArranca(orden.programa, error_sistema(r));
    return pid;
}

} // namespace

// Members are destroyed in reverse order, so `hijo` kills and reaps the child before the pipes
// close. `cola` is the working buffer for standard error and reaches `r` only on a normal end.
struct EnCurso::Estado {
    std::string programa;
    std::chrono::milliseconds limite;
    size_t max_salida, max_errores;
    std::chrono::steady_clock::time_point fin;
    Descriptor salida, errores;
    Hijo hijo;
    Resultado r;
    std::string cola;
    bool terminado = false;
};

EnCurso::EnCurso(const Orden &orden) : e_(std::make_unique<Estado>()) {
    Estado &e = *e_;
    e.programa = orden.programa;
    e.limite = orden.limite;
    e.max_salida = orden.max_salida;
    e.max_errores = orden.max_errores;
    // These locals close this side's write ends when the constructor leaves; if one stayed open,
    // reading would never reach end of file.
    Tuberia salida(orden.programa), errores(orden.programa);
    // Only this side reads without blocking; the program's ends stay as they are.
    for (int fd : {salida.lectura.fd, errores.lectura.fd})
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    e.hijo.pid = lanzar(orden, salida.escritura.fd, errores.escritura.fd);
    e.fin = std::chrono::steady_clock::now() + orden.limite;
    // Swapping leaves -1 in the locals, so each read end has a single owner and outlives the
    // constructor.
    std::swap(e.salida.fd, salida.lectura.fd);
    std::swap(e.errores.fd, errores.lectura.fd);
}

EnCurso::~EnCurso() = default;

// Leaves 137 (128 + 9) as the status. Standard error read so far stays in `cola` and does not
// reach the result.
void EnCurso::matar() {
    if (e_->terminado)
        return;
    if (e_->hijo.pid > 0) {
        ::kill(e_->hijo.pid, SIGKILL);
        e_->hijo.esperar();
    }
    e_->salida.cerrar();
    e_->errores.cerrar();
    e_->r.estado = 128 + SIGKILL;
    e_->terminado = true;
}

bool EnCurso::avanzar() {
    Estado &e = *e_;
    if (e.terminado)
        return true;
    char bloque[65536];
    for (int i = 0; i < 2; ++i) {
        Descriptor &d = i == 0 ? e.salida : e.errores;
        while (d.fd >= 0) {
            ssize_t leidos = ::read(d.fd, bloque, sizeof bloque);
            if (leidos < 0 && errno == EINTR)
                continue;
            // The pipe is empty for now and stays open for the next call; a zero or any other
            // error below counts as its end.
            if (leidos < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            if (leidos <= 0) {
                d.cerrar();
                break;
            }
            if (i == 0) {
                // Checked before appending, so the stored text never passes the cap; exactly
                // `max_salida` bytes are still accepted.
                if (e.r.salida.size() + static_cast<size_t>(leidos) > e.max_salida) {
                    matar();
                    throw Error(formatear("el programa «{}» escribió más de {} MB", e.programa,
                                          e.max_salida >> 20));
                }
                e.r.salida.append(bloque, static_cast<size_t>(leidos));
            } else {
                e.cola.append(bloque, static_cast<size_t>(leidos));
                // Trimming waits for twice the cap so that the bytes are not shifted on every
                // read: with 65536, the buffer is cut back to 65536 only once it passes 131072.
                if (e.cola.size() > 2 * e.max_errores)
                    e.cola.erase(0, e.cola.size() - e.max_errores);
            }
        }
    }
    const auto ahora = std::chrono::steady_clock::now();
    // The pipes may close before the program ends: it is reaped once it has.
    if (e.salida.fd < 0 && e.errores.fd < 0) {
        // Passing `ahora` makes this a single check with no wait. It comes before the limit test,
        // so a child found ended here counts as finished even if its time has just run out.
        if (auto estado = e.hijo.esperar(ahora)) {
            e.r.estado = *estado;
            if (e.cola.size() > e.max_errores)
                e.cola.erase(0, e.cola.size() - e.max_errores);
            e.r.errores = std::move(e.cola);
            e.terminado = true;
            return true;
        }
    }
    if (e.limite.count() > 0 && ahora >= e.fin) {
        matar();
        throw sin_terminar(e.programa, e.limite);
    }
    return false;
}

Resultado EnCurso::resultado() && {
    return std::move(e_->r);
}

void EnCurso::esperar(std::span<EnCurso *const> procesos, std::chrono::milliseconds espera) {
    const auto ahora = std::chrono::steady_clock::now();
    std::vector<pollfd> fds;
    for (EnCurso *p : procesos) {
        Estado &e = *p->e_;
        // A finished process gives poll nothing to wait for, so control goes straight back to the
        // caller.
        if (e.terminado)
            return;
        if (e.salida.fd < 0 && e.errores.fd < 0)
            espera = std::min(espera, std::chrono::milliseconds(5)); // only the end is missing
        // The cast truncates: 0.4 ms left would become 0 and make the caller spin, while the added
        // millisecond turns it into 1.
        if (e.limite.count() > 0)
            espera = std::min(espera, std::chrono::duration_cast<std::chrono::milliseconds>(
                                          e.fin - ahora + std::chrono::milliseconds(1)));
        for (int fd : {e.salida.fd, e.errores.fd})
            if (fd >= 0)
                fds.push_back({fd, POLLIN, 0});
    }
    // A negative timeout would make poll block without end, so a deadline already past becomes 0.
    const int ms = static_cast<int>(std::max<long long>(espera.count(), 0));
    if (::poll(fds.data(), fds.size(), ms) < 0 && errno != EINTR)
        throw Error(error_sistema(errno)).contexto("no se pudo leer la salida de un programa");
}

Resultado ejecutar(const Orden &orden) {
    EnCurso p(orden);
    EnCurso *const uno[] = {&p};
    while (!p.avanzar())
        EnCurso::esperar(uno, std::chrono::milliseconds(1000));
    return std::move(p).resultado();
}

std::optional<std::filesystem::path> buscar_en_path(std::string_view nombre) {
    const char *path = std::getenv("PATH");
    if (!path || nombre.empty() || nombre.find('/') != std::string_view::npos)
        return std::nullopt;
    std::string_view resto(path);
    while (true) {
        // The last entry has no colon; `substr` then takes all that is left and the loop ends
        // after it.
        auto corte = resto.find(':');
        std::string_view carpeta = resto.substr(0, corte);
        if (!carpeta.empty() && carpeta.front() == '/') {
            std::filesystem::path p = std::filesystem::path(carpeta) / nombre;
            // Folders that can be entered also pass the X_OK test, hence the check for a regular
            // file. stat follows links, so a link to a program is accepted.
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

/*
 * Runs child programs under a time limit, and the long-lived driver under a resident-memory limit
 * too. A Conductor keeps one child connected through two pipes: pedir writes a line, then waits
 * for one line back while it samples the child's size in /proc, and parar closes the pipes and
 * reaps the child when it ends or breaks a limit. After that pid_ is -1 and requests return an
 * empty answer until reiniciar starts another child. The qpdf runs share the same fork helper but
 * are one-shot, with output discarded and just the exit status kept.
 */
#include "vigilado.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <regex>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace vigilado {

namespace {

using Reloj = std::chrono::steady_clock;

double desde(Reloj::time_point t) {
    return std::chrono::duration<double>(Reloj::now() - t).count();
}

// A field of /proc/<pid>/status in KiB (VmRSS, VmHWM), 0 when it cannot be read.
uint64_t estado_kib(pid_t pid, const char *campo) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string linea;
    size_t largo = std::strlen(campo);
    while (std::getline(f, linea)) {
        // The colon check stops a name from matching a longer field that begins with it; strtoull
        // then skips the blanks after the colon and stops before the unit.
        if (linea.compare(0, largo, campo) == 0 && linea.size() > largo && linea[largo] == ':')
            return std::strtoull(linea.c_str() + largo + 1, nullptr, 10);
    }
    return 0;
}

// fork + exec with the given descriptors as standard input and output (-1: /dev/null) and an
// address-space limit. Only async-signal-safe calls run in the child.
pid_t lanzar(const std::vector<std::string> &argumentos, int entrada, int salida,
             uint64_t direcciones) {
    // Built before the fork because allocating in the child would not be async-signal-safe. The
    // pointers borrow from argumentos, which must stay alive until then.
    std::vector<char *> argv;
    for (const auto &a : argumentos)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    // O_CLOEXEC drops this descriptor at exec, as it does the pipe ends; the copies dup2 makes on
    // 0, 1 and 2 do not carry the flag and stay open.
    int nulo = open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_t pid = fork();
    if (pid == 0) {
        if (direcciones) {
            rlimit r{direcciones, direcciones};
            setrlimit(RLIMIT_AS, &r);
        }
        dup2(entrada >= 0 ? entrada : nulo, 0);
        dup2(salida >= 0 ? salida : nulo, 1);
        dup2(nulo, 2);
        execvp(argv[0], argv.data());
        // _exit skips the exit handlers and stdio buffers copied from the parent; 127 is what
        // shells use for a command that could not be run.
        _exit(127);
    }
    if (nulo >= 0)
        close(nulo);
    return pid;
}

} // namespace

Conductor::Conductor(std::vector<std::string> argumentos, Limites limites)
    : argumentos_(std::move(argumentos)), limites_(limites) {
    // Writing to a driver that has died must come back as an error pedir can handle, not end the
    // test process. The setting is process-wide.
    std::signal(SIGPIPE, SIG_IGN);
    arrancar();
}

Conductor::~Conductor() {
    parar(false);
}

void Conductor::arrancar() {
    int a[2], b[2];
    if (pipe2(a, O_CLOEXEC) || pipe2(b, O_CLOEXEC))
        throw std::runtime_error("pipe");
    pid_ = lanzar(argumentos_, a[0], b[1], limites_.direcciones_bytes);
    // The parent must drop the child's ends: if it kept b[1] open, the read in pedir would never
    // see end of file.
    close(a[0]);
    close(b[1]);
    entrada_ = a[1];
    salida_ = b[0];
    // Bytes left by the previous driver would otherwise pass for this one's first answer.
    pendiente_.clear();
    if (pid_ < 0) {
        close(entrada_);
        close(salida_);
        entrada_ = salida_ = -1;
        throw std::runtime_error("no se pudo iniciar " + argumentos_[0]);
    }
}

void Conductor::parar(bool matar) {
    if (pid_ <= 0)
        return;
    if (matar)
        kill(pid_, SIGKILL);
    // The pipes close before waitpid: without a kill, end of file on its input is the driver's cue
    // to finish.
    if (entrada_ >= 0)
        close(entrada_), entrada_ = -1;
    if (salida_ >= 0)
        close(salida_), salida_ = -1;
    int estado = 0;
    waitpid(pid_, &estado, 0);
    // A driver ended by SIGKILL (9) gives 137.
    estado_ = WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado);
    pid_ = -1;
}

void Conductor::reiniciar() {
    parar(true);
    arrancar();
}

uint64_t Conductor::pico_total_kib() const {
    return pid_ > 0 ? estado_kib(pid_, "VmHWM") : 0;
}

Respuesta Conductor::pedir(const std::string &linea) {
    Respuesta r;
    if (pid_ <= 0)
        return r;
    auto inicio = Reloj::now();
    std::string l = linea + "\n";
    for (size_t escrito = 0; escrito < l.size();) {
        ssize_t n = write(entrada_, l.data() + escrito, l.size() - escrito);
        if (n <= 0) {
            parar(true);
            return r;
        }
        escrito += static_cast<size_t>(n);
    }
    for (;;) {
        // A complete line already buffered is taken before polling; whatever follows the newline
        // stays for the next request.
        if (auto fin = pendiente_.find('\n'); fin != std::string::npos) {
            r.linea = pendiente_.substr(0, fin);
            pendiente_.erase(0, fin + 1);
            break;
        }
        pollfd p{salida_, POLLIN, 0};
        // With nothing to read, the limits below are checked about every 20 ms.
        int listo = poll(&p, 1, 20);
        if (listo > 0) {
            char buf[65536];
            ssize_t n = read(salida_, buf, sizeof buf);
            if (n <= 0) {
                // Read before parar, which reaps the process and with it its /proc entry; max
                // keeps the earlier figure if this gives 0.
                r.pico_kib = std::max(r.pico_kib, estado_kib(pid_, "VmHWM"));
                parar(false);
                break;
            }
            pendiente_.append(buf, static_cast<size_t>(n));
            continue;
        }
        uint64_t rss = estado_kib(pid_, "VmRSS");
        r.pico_kib = std::max(r.pico_kib, rss);
        if (rss > limites_.residente_kib) {
            r.memoria = true;
            parar(true);
            break;
        }
        if (desde(inicio) > limites_.segundos) {
            r.tiempo = true;
            parar(true);
            break;
        }
    }
    r.segundos = desde(inicio);
    return r;
}

bool parece_ingles(const std::string &texto) {
    std::string capa = texto.substr(0, texto.find(": "));
    static const std::regex ingles(
        "\\b(the|of|is|not|unable|cannot|can't|failed|invalid|object|attempted|operation|"
        "expected|missing|found|dictionary|file|type|null|too|high|while|std|bad_alloc|"
        "integer|array|stream|boolean|operator|"
        "allocation|exception|out of)\\b",
        std::regex::icase);
    return std::regex_search(capa, ingles);
}

int qpdf_check(const std::string &ruta, double segundos) {
    return qpdf({"--check", ruta}, segundos);
}

int qpdf(const std::vector<std::string> &argumentos, double segundos) {
    std::vector<std::string> todos{"qpdf"};
    todos.insert(todos.end(), argumentos.begin(), argumentos.end());
    pid_t pid = lanzar(todos, -1, -1, 0);
    if (pid < 0)
        return -1;
    auto inicio = Reloj::now();
    int estado = 0;
    for (;;) {
        pid_t w = waitpid(pid, &estado, WNOHANG);
        if (w == pid)
            break;
        // waitpid returns 0 while qpdf is still running, which falls through to the deadline
        // check.
        if (w < 0 && errno != EINTR)
            return -1;
        if (desde(inicio) > segundos) {
            kill(pid, SIGKILL);
            // Reaps the killed child so that no zombie stays behind.
            waitpid(pid, &estado, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
}

// Makes statuses comparable with <=: qpdf uses 3 for warnings and 2 for errors, so the raw numbers
// would rank warnings as worse.
int gravedad_check(int estado) {
    switch (estado) {
    case 0:
        return 0;
    case 3:
        return 1;
    case 2:
        return 2;
    default:
        return 3;
    }
}

} // namespace vigilado

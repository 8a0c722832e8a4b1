/*
 * Provides the start-up clock, the check and launch of web addresses, and the commands that expose
 * them to the dispatcher. The clock is one atomic set once by marcar_arranque() and read by the
 * `tiempo_arranque` command. An address goes through comprobar_url() before a process is started
 * for it. Failures are thrown as Error from the handlers.
 */
#include "arranque.h"

#include "archivos.h"
#include "unicode.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <curl/curl.h>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char **environ;

namespace plumara_app_lib {

namespace {

std::atomic<int64_t> ARRANQUE{-1}; // steady-clock nanoseconds; -1 until set

int64_t ahora_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Host of an https address through libcurl's parser; empty when it does not parse.
std::string anfitrion_https(const std::string &url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return {};
    // Both pointers start as null because a failed or skipped curl_url_get leaves nothing to free,
    // and curl_free accepts null.
    char *esquema = nullptr;
    char *host = nullptr;
    std::string r;
    if (curl_url_get(u.get(), CURLUPART_SCHEME, &esquema, 0) == CURLUE_OK &&
        std::string(esquema) == "https" &&
        curl_url_get(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK)
        r = host;
    curl_free(esquema);
    curl_free(host);
    return r;
}

void abrir_web(const std::string &url) {
    // Throws before anything is launched if the address is not acceptable.
    comprobar_url(url);
    std::vector<char *> argv = {const_cast<char *>("xdg-open"), const_cast<char *>(url.c_str()),
                                nullptr};
    pid_t pid;
    // The address travels as a single argument with no shell in between. posix_spawnp returns the
    // error code directly instead of setting errno.
    int e = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ);
    if (e != 0)
        throw Error(plumara_core::archivos::error_sistema(e));
    // Reaped elsewhere: some desktops run the browser itself in the foreground, and this
    // command answers on the window's thread.
    std::thread([pid] {
        int estado;
        while (waitpid(pid, &estado, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

} // namespace

void marcar_arranque() {
    int64_t sin = -1;
    // The exchange succeeds only while the value is still -1, so the first call fixes the start
    // time and later calls change nothing.
    ARRANQUE.compare_exchange_strong(sin, ahora_ns());
}

uint64_t ms_desde_arranque() {
    int64_t a = ARRANQUE.load();
    if (a < 0)
        return 0;
    // Whole milliseconds, rounded down: 1,999,999 ns gives 1.
    return static_cast<uint64_t>(ahora_ns() - a) / 1000000;
}

std::string estado_ausente(const std::string &parametro, const std::string &orden) {
    return formatear("state not managed for field `{}` on command `{}`", parametro, orden);
}

// An address passes if it starts with PREFIJO_WEB, has no space, quote, caret or ampersand, and
// libcurl finds in it the same host as in the prefix.
void comprobar_url(const std::string &url) {
    const std::string prefijo = PREFIJO_WEB;
    bool valida = url.rfind(prefijo, 0) == 0;
    for (char32_t c : plumara_core::unicode::utf8_a_u32(url))
        if (plumara_core::unicode::es_espacio(c) || c == U'"' || c == U'^' || c == U'&')
            valida = false;
    // The parser must agree on the host, so that tricks like userinfo or backslashes cannot lead
    // elsewhere.
    if (valida && anfitrion_https(url) != anfitrion_https(prefijo))
        valida = false;
    if (!valida)
        throw Error("dirección no permitida");
}

void registrar_arranque(Despachador &d, Estado &e) {
    d.sincrono("tiempo_arranque", [](const Argumentos &) { return Json(ms_desde_arranque()); });
    // Hands over the pending paths once: a second call gets an empty list unless more were added.
    // Copying and clearing happen under one lock, so a path added meanwhile by another holder of
    // the lock is not lost. `e` is captured by reference and must outlive the handler.
    d.sincrono("archivos_iniciales", [&e](const Argumentos &a) {
        auto archivos = e.archivos;
        if (!archivos)
            throw Error(estado_ausente("archivos", a.orden()));
        std::lock_guard<std::mutex> l(archivos->cerrojo);
        Json r = archivos->rutas;
        archivos->rutas.clear();
        return r;
    });
    d.sincrono("abrir_web", [](const Argumentos &a) {
        abrir_web(a.leer<std::string>("url"));
        return Json(nullptr);
    });
    // The arguments are read before refusing, so an error raised by reading them takes precedence
    // over "no disponible".
    d.sincrono("fin_prueba", [](const Argumentos &a) -> Json {
        a.leer<std::string>("archivo");
        a.leer<std::string>("texto");
        a.leer<bool>("salir");
        throw Error("no disponible");
    });
    d.sincrono("leer_prueba", [](const Argumentos &a) -> Json {
        a.leer<std::string>("archivo");
        throw Error("no disponible");
    });
    d.sincrono("prueba_e2e", [](const Argumentos &) { return Json(nullptr); });
    d.sincrono("prueba_vista", [](const Argumentos &) { return Json(nullptr); });
}

} // namespace plumara_app_lib

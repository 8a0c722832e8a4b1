// The process environment and the probe that decides whether WebKit's sandbox can run here.

#include "interno.h"

#include <glib.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern char **environ;

namespace plumara_escritorio::interno {

std::vector<std::pair<std::string, std::string>> entorno_actual() {
    std::vector<std::pair<std::string, std::string>> r;
    for (char **e = environ; *e; ++e) {
        std::string_view v(*e);
        size_t igual = v.find('=');
        if (igual != std::string_view::npos)
            r.emplace_back(v.substr(0, igual), v.substr(igual + 1));
    }
    return r;
}

// The programs WebKit runs the web process through when its sandbox is on.
constexpr const char *BWRAP = "/usr/bin/bwrap";
constexpr const char *PROXY_DBUS = "/usr/bin/xdg-dbus-proxy";

// WebKit's sandbox needs bubblewrap to create namespaces; where the system forbids that (some
// containers, kernels without unprivileged user namespaces) every page would fail to load, so a
// quick run of bubblewrap with the same kind of namespaces decides first. Empty when it works.
std::string motivo_sin_aislamiento() {
    const char *opcion = std::getenv("PLUMARA_AISLAMIENTO");
    if (opcion && std::string_view(opcion) == "0")
        return "desactivado con PLUMARA_AISLAMIENTO=0";
    for (const char *programa : {BWRAP, PROXY_DBUS})
        if (!g_file_test(programa, G_FILE_TEST_IS_EXECUTABLE))
            return std::string("falta ") + programa;
    const char *argv[] = {
        BWRAP,           "--ro-bind",         "/",  "/",         "--dev", "/dev", "--proc", "/proc",
        "--unshare-all", "--die-with-parent", "--", "/bin/true", nullptr};
    gchar *errores = nullptr;
    gint estado = 0;
    GError *error = nullptr;
    bool ok = g_spawn_sync(nullptr, const_cast<gchar **>(argv), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL,
                           nullptr, nullptr, nullptr, &errores, &estado, &error) &&
              g_spawn_check_wait_status(estado, nullptr);
    std::string motivo;
    if (!ok) {
        motivo = error ? error->message : (errores ? g_strstrip(errores) : "");
        motivo = "bubblewrap no puede crear sus espacios de nombres" +
                 (motivo.empty() ? std::string() : " (" + motivo + ")");
    }
    g_clear_error(&error);
    g_free(errores);
    return motivo;
}

} // namespace plumara_escritorio::interno

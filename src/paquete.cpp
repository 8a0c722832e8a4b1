/*
 * Points the process at the resources installed beside its executable by way of environment
 * variables. variables() pairs each variable with a folder or program and a probe file, and keeps
 * the pairs whose variable is unset and whose probe exists; preparar_entorno() finds the
 * executable through /proc/self/exe and exports what is left. It changes the process environment,
 * so it has to run before other threads read it.
 */
#include "paquete.h"

#include <cstdlib>
#include <system_error>

namespace plumara_app_lib::paquete {

namespace fs = std::filesystem;

std::vector<std::pair<std::string, std::string>>
variables(const fs::path &carpeta_ejecutable, const std::function<bool(const char *)> &definida) {
    const fs::path recursos = carpeta_ejecutable / ".." / "lib" / "plumara";
    const fs::path datos = carpeta_ejecutable / ".." / "share" / "plumara";
    struct Entrada {
        const char *variable;
        fs::path valor;
        fs::path prueba;
    };
    const Entrada entradas[] = {
        {"PLUMARA_PDFIUM", recursos / "pdfium", recursos / "pdfium" / "libpdfium.so"},
        {"PLUMARA_TESSDATA", datos / "tessdata", datos / "tessdata" / "spa.traineddata"},
        {"PLUMARA_TESSERACT", recursos / "tesseract" / "tesseract",
         recursos / "tesseract" / "tesseract"},
        {"PLUMARA_FUENTES", datos / "fuentes", datos / "fuentes" / "SourceSans3-Regular.ttf"},
    };
    std::vector<std::pair<std::string, std::string>> r;
    for (const auto &e : entradas) {
        std::error_code ec;
        if (definida(e.variable) || !fs::exists(e.prueba, ec))
            continue;
        // The `..` is folded as text: /opt/p/bin/../lib/plumara/pdfium becomes
        // /opt/p/lib/plumara/pdfium, without looking at symbolic links.
        r.emplace_back(e.variable, e.valor.lexically_normal().string());
    }
    return r;
}

void preparar_entorno() {
    std::error_code ec;
    // The link gives the real path of the binary, so starting it through a symbolic link elsewhere
    // still finds its resources.
    fs::path ejecutable = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !ejecutable.has_parent_path())
        return;
    auto definida = [](const char *v) { return std::getenv(v) != nullptr; };
    for (const auto &[nombre, valor] : variables(ejecutable.parent_path(), definida))
        setenv(nombre.c_str(), valor.c_str(), 0);
}

} // namespace plumara_app_lib::paquete

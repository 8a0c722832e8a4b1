/*
 * Lists printers, reads their capabilities and sends jobs by running the CUPS command-line tools
 * and parsing the text they print. Every call goes through herramienta; utf8 then makes the output
 * valid text, and small splitters cut it into lines and words. Those pieces are views, so the
 * string they were cut from must stay alive while they are used. A job's bytes pass through Cola,
 * a temporary file that exists only while `lp` runs. registrar runs printer queries and sending on
 * the pool, and takes work on an open document to the Motor.
 */
#include "ordenes/imprimir.h"

#include "info_documento.h"
#include "motor/proceso.h"
#include "motor/unicode.h"
#include "motor_documentos.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace plumara_app_lib::imprimir_ordenes {

using motor_hilo::Motor;
namespace proceso = plumara_core::proceso;
namespace fs = std::filesystem;

namespace {

// A fixed ASCII set: unlike std::isspace it does not depend on the locale and takes negative char
// values, as the bytes of UTF-8 letters can be.
bool espacio(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view recortar(std::string_view s) {
    while (!s.empty() && espacio(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && espacio(s.back()))
        s.remove_suffix(1);
    return s;
}

// Runs of spaces give no empty words: " a  b " yields "a" and "b".
std::vector<std::string_view> palabras(std::string_view s) {
    std::vector<std::string_view> r;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && espacio(s[i]))
            ++i;
        size_t j = i;
        while (j < s.size() && !espacio(s[j]))
            ++j;
        if (j > i)
            r.push_back(s.substr(i, j - i));
        i = j;
    }
    return r;
}

// Empty lines are kept but a final newline adds none: "a\n\nb\n" yields "a", "" and "b". A '\r'
// before the newline stays in the line.
std::vector<std::string_view> lineas(std::string_view s) {
    std::vector<std::string_view> r;
    while (!s.empty()) {
        auto fin = s.find('\n');
        r.push_back(s.substr(0, fin));
        if (fin == std::string_view::npos)
            break;
        s.remove_prefix(fin + 1);
    }
    return r;
}

std::string utf8(const std::string &bytes) {
    if (plumara_core::unicode::es_utf8_valido(bytes))
        return bytes;
    return plumara_core::unicode::u32_a_utf8(plumara_core::unicode::utf8_a_u32(bytes));
}

// Changes A to Z only, so the bytes of multi-byte UTF-8 letters stay intact.
std::string minusculas_ascii(std::string_view s) {
    std::string r(s);
    for (char &c : r)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// A CUPS tool found on PATH, run to its end; its failure to start is "no se pudo ejecutar
// {programa} (CUPS)" over the system's text.
proceso::Resultado herramienta(const std::string &programa, std::vector<std::string> argumentos,
                               std::vector<std::pair<std::string, std::string>> entorno) {
    const std::string contexto = "no se pudo ejecutar " + programa + " (CUPS)";
    auto ruta = proceso::buscar_en_path(programa);
    // A tool that is not installed is reported in the same form as one that fails to start.
    if (!ruta)
        throw Error(std::strerror(ENOENT)).contexto(contexto);
    proceso::Orden o;
    o.programa = ruta->string();
    o.argumentos = std::move(argumentos);
    o.entorno = std::move(entorno);
    // Only a failure to start becomes an error here. A non-zero exit comes back in the result, for
    // the caller to judge.
    try {
        return proceso::ejecutar(o);
    } catch (const proceso::NoArranca &e) {
        throw Error(e.causa()).contexto(contexto);
    }
}

// The first line holding the name as a whole word decides, so "Laser" does not match a line about
// "Laser-2". "printer Laser is idle." gives "lista", and a line with none of the known words gives
// "ocupada". A printer without a line counts as "en la red".
std::string estado_de(std::string_view nombre, const std::vector<std::string_view> &lineas_p) {
    for (auto linea : lineas_p) {
        auto ps = palabras(linea);
        if (std::find(ps.begin(), ps.end(), nombre) == ps.end())
            continue;
        auto l = minusculas_ascii(linea);
        if (l.find("disabled") != std::string::npos || l.find("desactivada") != std::string::npos)
            return "detenida";
        if (l.find("idle") != std::string::npos || l.find("inactiva") != std::string::npos)
            return "lista";
        return "ocupada";
    }
    return "en la red";
}

// The name becomes part of an `lp` option, where a space would start another option; this set
// keeps it a single value.
bool tray_valida(const std::string &b) {
    if (b.empty())
        return false;
    return std::all_of(b.begin(), b.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_' || c == '-';
    });
}

// A private folder (0700) holding the spool file (0600), both removed on every way out.
class Cola {
public:
    Cola(uint32_t id, const std::vector<uint8_t> &bytes) {
        try {
            escribir(id, bytes);
        } catch (Error &e) {
            // The destructor does not run for a constructor that throws.
            limpiar();
            throw e.contexto("no se pudo preparar la impresión en la carpeta temporal");
        } catch (...) {
            limpiar();
            throw;
        }
    }
    ~Cola() { limpiar(); }
    // A copy would remove the folder while the other object still needs it.
    Cola(const Cola &) = delete;
    Cola &operator=(const Cola &) = delete;
    const fs::path &archivo() const { return archivo_; }

private:
    void escribir(uint32_t id, const std::vector<uint8_t> &bytes) {
        std::error_code ec;
        fs::path base = fs::temp_directory_path(ec);
        if (ec)
            base = "/tmp";
        std::string plantilla = (base / "plumara-impresion-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's, so it needs a string it can change.
        if (!::mkdtemp(plantilla.data()))
            throw Error(std::strerror(errno));
        // Set only once the folder exists, so limpiar never removes one that was not made here.
        carpeta_ = plantilla;
        archivo_ = carpeta_ / plumara_core::formatear("plumara-impresion-{}-{}.pdf",
                                                      static_cast<int64_t>(::getpid()), id);
        // O_EXCL makes the call fail if the name already exists, so the file is always a new one.
        // O_CLOEXEC keeps the descriptor out of programs started meanwhile.
        int fd =
            ::open(archivo_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            throw Error(std::strerror(errno));
        size_t hecho = 0;
        while (hecho < bytes.size()) {
            // write may take only part of the data; the loop goes on from hecho, and an
            // interrupted call is repeated.
            ssize_t n = ::write(fd, bytes.data() + hecho, bytes.size() - hecho);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // errno is saved before close can overwrite it. A write of 0 bytes sets no errno
                // and is reported as a full disk.
                int codigo = n < 0 ? errno : ENOSPC;
                ::close(fd);
                throw Error(std::strerror(codigo));
            }
            hecho += static_cast<size_t>(n);
        }
        // Some file systems report a failed write only on closing, so this too is checked before
        // `lp` gets the file.
        if (::close(fd) != 0)
            throw Error(std::strerror(errno));
    }
    // The file goes first, because rmdir removes only an empty folder. Failures are ignored, since
    // this also runs in the destructor.
    void limpiar() noexcept {
        if (!archivo_.empty())
            ::unlink(archivo_.c_str());
        if (!carpeta_.empty())
            ::rmdir(carpeta_.c_str());
    }
    fs::path carpeta_, archivo_;
};

// The print permission of an open document: "PERMISOS" while printing is forbidden and the
// permissions password has not been given.
void comprobar_impresion(Motor &m, uint32_t id) {
    const auto &d = m.doc(id);
    if (d.proteccion && !d.proteccion->permisos_contrasena &&
        d.proteccion->permisos.impresion == plumara_core::seguridad::Impresion::No)
        throw Error::codigo("PERMISOS");
}

} // namespace

std::string lpstat(const std::string &argumento) {
    // The C locale keeps the output in English, which the parsing of the printer states relies on.
    auto r = herramienta("lpstat", {argumento}, {{"LANG", "C"}, {"LC_ALL", "C"}});
    return utf8(r.salida);
}

std::vector<Impresora> impresoras_sistema() {
    std::string d = lpstat("-d");
    std::string predeterminada;
    // Takes the text after the first colon, up to a second one if there is one: "system default
    // destination: Laser" gives "Laser". Without a colon no printer is marked as default.
    if (auto a = d.find(':'); a != std::string::npos) {
        auto b = d.find(':', a + 1);
        predeterminada = recortar(std::string_view(d).substr(
            a + 1, b == std::string::npos ? std::string::npos : b - a - 1));
    }
    std::string p = lpstat("-p");
    std::string e = lpstat("-e");
    // These views point into p, which must not change until the loop ends.
    auto lineas_p = lineas(p);
    std::vector<Impresora> r;
    for (auto linea : lineas(e)) {
        auto nombre = recortar(linea);
        if (nombre.empty())
            continue;
        r.push_back({std::string(nombre), !predeterminada.empty() && nombre == predeterminada,
                     estado_de(nombre, lineas_p)});
    }
    return r;
}

// "Duplex/2-Sided Printing: *None DuplexNoTumble" with the key "Duplex" gives "None" and
// "DuplexNoTumble". The first line with the key decides, even if it has no colon and so gives
// nothing.
std::optional<std::vector<std::string>> opcion_cups(std::string_view salida,
                                                    std::string_view clave) {
    for (auto linea : lineas(salida)) {
        if (!linea.empty() && linea.back() == '\r')
            linea.remove_suffix(1);
        if (linea.substr(0, linea.find('/')) != clave)
            continue;
        auto dos = linea.find(':');
        if (dos == std::string_view::npos)
            return std::nullopt;
        std::vector<std::string> valores;
        for (auto v : palabras(linea.substr(dos + 1))) {
            while (!v.empty() && v.front() == '*')
                v.remove_prefix(1);
            valores.emplace_back(v);
        }
        return valores;
    }
    return std::nullopt;
}

Capacidades capacidades(const std::string &nombre) {
    auto r = herramienta("lpoptions", {"-p", nombre, "-l"}, {{"LANG", "C"}});
    std::string salida = utf8(r.salida);
    Capacidades c;
    // "None" alone does not count: some choice must begin with "Duplex".
    if (auto v = opcion_cups(salida, "Duplex"))
        c.doble_cara = std::any_of(v->begin(), v->end(),
                                   [](const std::string &x) { return x.rfind("Duplex", 0) == 0; });
    auto colores = opcion_cups(salida, "ColorModel");
    // The second name is tried only when no ColorModel line gave values.
    if (!colores)
        colores = opcion_cups(salida, "print-color-mode");
    if (colores)
        c.color = std::any_of(colores->begin(), colores->end(), [](const std::string &x) {
            // Any choice other than these two counts as colour: "Gray RGB" gives true, "Gray"
            // alone false.
            auto l = minusculas_ascii(x);
            return l != "monochrome" && l != "gray";
        });
    if (auto v = opcion_cups(salida, "InputSlot"))
        for (auto &b : *v)
            if (minusculas_ascii(b) != "auto")
                c.bandejas.push_back({b, b});
    return c;
}

std::vector<std::string> argumentos_lp(const Envio &e, const std::string &archivo) {
    // 0 becomes 1 and 5000 becomes 999.
    uint32_t copias = std::clamp<uint32_t>(e.copias, 1, 999);
    std::vector<std::string> a{"-d", e.impresora, "-n", std::to_string(copias), "-t", e.titulo};
    a.insert(a.end(), {"-o", e.intercalar ? "collate=true" : "collate=false"});
    // One-sided is sent explicitly for any other text, so the printer's own default does not
    // decide.
    a.insert(a.end(), {"-o", e.caras == "larga"   ? "sides=two-sided-long-edge"
                             : e.caras == "corta" ? "sides=two-sided-short-edge"
                                                  : "sides=one-sided"});
    if (e.sin_escala)
        a.insert(a.end(), {"-o", "print-scaling=none"});
    // An empty optional is not equal to false, so the option is added only for an explicit false.
    // Testing !e.color instead would mean "no value given".
    if (e.color == false)
        a.insert(a.end(), {"-o", "print-color-mode=monochrome"});
    // A tray name that does not pass is left out, and the job goes on without a tray option.
    if (e.bandeja && tray_valida(*e.bandeja))
        a.insert(a.end(), {"-o", "InputSlot=" + *e.bandeja});
    a.push_back(archivo);
    return a;
}

std::string enviar_cups(std::vector<uint8_t> bytes, const Envio &e, uint32_t id) {
    proceso::Resultado r;
    {
        // The block sets the life of the spool file: it is removed as soon as `lp` has ended, also
        // when herramienta throws. By then `lp` has passed the contents to the print scheduler.
        Cola cola(id, bytes);
        // clear alone keeps the memory; shrink_to_fit asks for its release, so the document is not
        // held twice while `lp` runs.
        bytes.clear();
        bytes.shrink_to_fit();
        r = herramienta("lp", argumentos_lp(e, cola.archivo().string()), {{"LANG", "C"}});
    }
    if (r.estado != 0)
        throw Error("la impresora rechazó el trabajo: " + std::string(recortar(utf8(r.errores))));
    // The job id is the printer's name, a hyphen and digits. For "Laser-2", "request id is
    // Laser-2-57 (1 file(s))" gives "Laser-2-57"; for the printer "Laser" the rest would be
    // "2-57", which is not all digits, so that word is passed over.
    const std::string prefijo = e.impresora + "-";
    const std::string salida = utf8(r.salida);
    for (auto p : palabras(salida)) {
        if (p.substr(0, prefijo.size()) != prefijo)
            continue;
        auto resto = p.substr(prefijo.size());
        if (std::all_of(resto.begin(), resto.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::string(p);
    }
    return {};
}

void registrar(Despachador &d, Estado &) {
    d.pool("impresoras", [](const Argumentos &) -> Json { return Json(impresoras_sistema()); });
    d.pool("capacidades_impresora", [](const Argumentos &a) -> Json {
        return Json(capacidades(a.leer<std::string>("nombre")));
    });
    // Gives this error for whatever printer is named, in line with Capacidades::propiedades, which
    // stays false.
    d.sincrono("propiedades_impresora", [](const Argumentos &a) -> Json {
        a.leer<std::string>("nombre");
        throw Error("Las propiedades de la impresora se ajustan en la configuración de impresoras "
                    "del sistema.");
    });
    d.motor("componer_impresion", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto o = a.leer<OpcionesImpresion>("opciones");
        return [=](Motor &m) -> Json {
            // Checked before composing, so a forbidden document produces no sheets.
            comprobar_impresion(m, id);
            auto &fuente = m.doc(id);
            auto bytes = fuente.bytes;
            // A copy of the source's protection: saving the sheets keeps the restrictions.
            auto proteccion = fuente.proteccion;
            auto hojas = componer(m.api(), *bytes, o);
            // The sheets become a document of their own with a new id; the source is not changed.
            uint32_t nuevo =
                m.registrar(std::move(hojas), std::nullopt, "Impresión", std::move(proteccion));
            return Json(comandos::info(m, nuevo));
        };
    });
    // `lp` runs on a worker, so that the engine goes on meanwhile; only the copy of the bytes is
    // taken on the engine thread.
    d.pool("enviar_impresion", [&d](const Argumentos &a) -> Json {
        auto id = a.leer<uint32_t>("id");
        auto envio = a.leer<Envio>("envio");
        // The handler keeps d by reference, so the Despachador must outlive it.
        auto hilo = d.hilo_motor();
        if (!hilo)
            throw Error("el hilo del motor se ha detenido");
        // The permission is checked here as well, since sending is a separate command. Composed
        // sheets carry a copy of the source's protection, so the same rule reaches them.
        auto bytes = hilo->ejecutar([id](Motor &m) {
            comprobar_impresion(m, id);
            return m.doc(id).bytes;
        });
        // enviar_cups takes its vector by value, so emptying it there leaves the open document's
        // bytes alone.
        return Json(enviar_cups(*bytes, envio, id));
    });
}

} // namespace plumara_app_lib::imprimir_ordenes

/*
 * Asks an update server for a release manifest, decides whether the offered release is newer and
 * brings its package down to disk. A Constructor checks the configuration and yields an
 * Actualizador; its caller runs buscar, descargar and verificar in that order, handing the
 * Actualizacion from the first to the other two. Both transfers go through a Peticion, which sets
 * the common libcurl options, while C callbacks take the body and leave their reason for stopping
 * in a small struct. The package's bytes are not judged until verificar passes its descriptor to
 * verificar_firma.
 */
#include "actualizar/complemento.h"

#include "actualizar/firma.h"
#include "motor/error.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#ifndef PLUMARA_ACTUALIZACIONES_URL
#define PLUMARA_ACTUALIZACIONES_URL ""
#endif
#ifndef PLUMARA_ACTUALIZACIONES_CLAVE
#define PLUMARA_ACTUALIZACIONES_CLAVE ""
#endif
#ifndef PLUMARA_ACTUALIZACIONES_FIRMADAS
#define PLUMARA_ACTUALIZACIONES_FIRMADAS 1
#endif

namespace plumara_actualizar {

using plumara_core::Error;
using plumara_core::formatear;

namespace {

// One text serves for a manifest that is absent, malformed or without a required field, so the
// message does not tell these cases apart.
constexpr const char *SIN_MANIFIESTO = "Could not fetch a valid release JSON from the remote";
constexpr const char *CA_SISTEMA = "/etc/ssl/certs/ca-certificates.crt";
// A download that stalls this long, or runs longer than the cap, ends.
constexpr long MAX_DURACION_DESCARGA = 3600;
// Limit in characters on the signature's Base64 text, tested before anything decodes it: 4096
// characters give at most 3072 bytes.
constexpr size_t MAX_FIRMA = 4096;

// Takes plain decimal digits without a leading zero: "0" passes, "07" does not. The cap of 19
// digits rules out overflow, as 9999999999999999999 is still below 2^64. After a bad character v
// holds a partial value, so read it only when the result is true.
bool numero(std::string_view s, uint64_t &v) {
    if (s.empty() || (s.size() > 1 && s[0] == '0') || s.size() > 19)
        return false;
    v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty; numeric ones of a pre-release label
// without leading zeros.
bool identificadores(std::string_view s, bool previa) {
    if (s.empty())
        return false;
    size_t inicio = 0;
    while (true) {
        size_t fin = s.find('.', inicio);
        std::string_view id =
            s.substr(inicio, fin == std::string_view::npos ? s.npos : fin - inicio);
        if (id.empty())
            return false;
        bool digitos = true;
        for (char c : id) {
            bool letra = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
            if (!letra && !(c >= '0' && c <= '9'))
                return false;
            digitos = digitos && !letra;
        }
        // Build metadata skips this test, so "007" is valid after a plus sign and invalid as a
        // pre-release label. "0a" passes in both places because it is not all digits.
        if (previa && digitos && id.size() > 1 && id[0] == '0')
            return false;
        if (fin == std::string_view::npos)
            return true;
        // After a trailing dot this equals the size of the text, and the next round finds an empty
        // identifier: "rc." fails where "rc.1" passes.
        inicio = fin + 1;
    }
}

std::once_flag CURL_INICIADO;

struct LiberarCurl {
    void operator()(CURL *c) const { curl_easy_cleanup(c); }
};
using Curl = std::unique_ptr<CURL, LiberarCurl>;

std::string leer_archivo(const std::string &ruta) {
    std::ifstream f(ruta, std::ios::binary);
    if (!f)
        throw Error(formatear("no se puede leer «{}»", ruta));
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// HTTPS only, for the address and every redirect; the peer is always verified, against the
// system's bundle plus the configured CA when there is one.
struct Peticion {
    Curl curl;
    // libcurl keeps the addresses of this buffer and of the error buffer instead of copying them,
    // so the object has to stay where it is, neither moved nor copied, while its handle is in use.
    std::string cas;
    char error[CURL_ERROR_SIZE] = {};

    Peticion(const std::string &url, const Configuracion &c) : curl(curl_easy_init()) {
        std::call_once(CURL_INICIADO, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        if (!curl)
            throw Error("no se ha podido preparar la conexión");
        CURL *h = curl.get();
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        // Keeps libcurl from using signals for its timeouts, which does not suit a program with
        // several threads.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
        curl_easy_setopt(h, CURLOPT_USERAGENT, "Plumara");
        // The blob takes the place of libcurl's default CA file, so the system's bundle has to be
        // copied in ahead of the configured one. A system bundle that cannot be opened is skipped,
        // whereas a configured file that cannot be opened throws.
        if (!c.ca.empty()) {
            std::ifstream sistema(CA_SISTEMA, std::ios::binary);
            if (sistema) {
                std::ostringstream s;
                s << sistema.rdbuf();
                // Without the newline, a bundle that lacks a final one would run its last PEM line
                // into the first line of the next certificate.
                cas = s.str() + "\n";
            }
            cas += leer_archivo(c.ca);
            curl_blob blob{cas.data(), cas.size(), CURL_BLOB_NOCOPY};
            curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
        }
    }

    // The buffer can stay empty after a failure; the generic text for the code then stands in.
    std::string fallo(CURLcode r) const {
        return error[0] ? std::string(error) : std::string(curl_easy_strerror(r));
    }
    long estado() const {
        // Stays 0 when the transfer failed before a response arrived.
        long codigo = 0;
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &codigo);
        return codigo;
    }
};

struct Manifiesto {
    std::string cuerpo;
    bool excedido = false;
};

// Returning fewer bytes than were offered makes libcurl stop with a write error; the flag lets
// buscar tell that apart from a network failure. The size is tested before appending, so the body
// stays within MAX_MANIFIESTO, 1048576 bytes.
size_t recibir_manifiesto(char *datos, size_t, size_t n, void *p) {
    auto *m = static_cast<Manifiesto *>(p);
    if (m->cuerpo.size() + n > MAX_MANIFIESTO) {
        m->excedido = true;
        return 0;
    }
    m->cuerpo.append(datos, n);
    return n;
}

struct Descarga {
    CURL *curl = nullptr;
    int fd = -1;
    uint64_t recibido = 0;
    // Borrowed from the caller of descargar; it must hold a callable function until the transfer
    // ends.
    const AlRecibir *al_recibir = nullptr;
    bool excedido = false;
    bool estado_malo = false;
    std::string error_escritura;
};

// libcurl calls this for successive chunks and passes 1 as the unnamed size, so n is the byte
// count. The status is looked at before writing, which keeps the body of an error page out of the
// file. Each return of 0 here aborts the transfer, with the cause left in the Descarga.
size_t recibir_paquete(char *datos, size_t, size_t n, void *p) {
    auto *d = static_cast<Descarga *>(p);
    long codigo = 0;
    curl_easy_getinfo(d->curl, CURLINFO_RESPONSE_CODE, &codigo);
    if (codigo != 200) {
        d->estado_malo = true;
        return 0;
    }
    // The sum includes the earlier chunks: a package of exactly 536870912 bytes passes, and the
    // chunk that would go beyond is not written.
    if (d->recibido + n > MAX_PAQUETE) {
        d->excedido = true;
        return 0;
    }
    // One write may store only part of the chunk, so the loop goes on from what is done and
    // repeats an interrupted call. A result of 0 ends it as well, since it would otherwise spin
    // without progress.
    for (size_t hecho = 0; hecho < n;) {
        ssize_t w = ::write(d->fd, datos + hecho, n - hecho);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            d->error_escritura = std::strerror(errno);
            return 0;
        }
        hecho += static_cast<size_t>(w);
    }
    d->recibido += n;
    // libcurl reports -1 when the server declared no length; the callback then gets an empty total
    // instead of a huge unsigned number.
    curl_off_t largo = -1;
    curl_easy_getinfo(d->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &largo);
    std::optional<uint64_t> total;
    if (largo >= 0)
        total = static_cast<uint64_t>(largo);
    (*d->al_recibir)(n, total);
    return n;
}

std::string reemplazar(std::string s, const std::string &de, const std::string &por) {
    // The search resumes after the inserted value, so a value that contains the placeholder cannot
    // make the loop endless. The text searched for must not be empty.
    for (size_t i = s.find(de); i != std::string::npos; i = s.find(de, i + por.size()))
        s.replace(i, de.size(), por);
    return s;
}

// A JSON null counts as absent. The result points into j, which has to outlive it.
const nlohmann::json *campo(const nlohmann::json &j, const char *nombre) {
    auto it = j.find(nombre);
    return it == j.end() || it->is_null() ? nullptr : &*it;
}

std::optional<std::string> texto_opcional(const nlohmann::json &j, const char *nombre) {
    const auto *v = campo(j, nombre);
    if (!v)
        return std::nullopt;
    // A value of the wrong type rejects the manifest; it is not taken as absent.
    if (!v->is_string())
        throw Error(SIN_MANIFIESTO);
    return v->get<std::string>();
}

} // namespace

// Cuts the text from its end inwards. With "1.27.0-rc.1+2400" the build becomes "2400", then the
// label "rc.1", and "1.27.0" is left for the numbers. The plus sign has to go first because build
// metadata may itself contain a hyphen, as in "1.0.0+a-b".
std::optional<Version> leer_version(std::string_view texto) {
    Version v;
    size_t mas = texto.find('+');
    if (mas != std::string_view::npos) {
        v.build = std::string(texto.substr(mas + 1));
        if (!identificadores(v.build, false))
            return std::nullopt;
        texto = texto.substr(0, mas);
    }
    size_t guion = texto.find('-');
    if (guion != std::string_view::npos) {
        v.previa = std::string(texto.substr(guion + 1));
        if (!identificadores(v.previa, true))
            return std::nullopt;
        texto = texto.substr(0, guion);
    }
    size_t p1 = texto.find('.');
    size_t p2 = p1 == std::string_view::npos ? p1 : texto.find('.', p1 + 1);
    if (p2 == std::string_view::npos || texto.find('.', p2 + 1) != std::string_view::npos)
        return std::nullopt;
    if (!numero(texto.substr(0, p1), v.mayor) ||
        !numero(texto.substr(p1 + 1, p2 - p1 - 1), v.menor) ||
        !numero(texto.substr(p2 + 1), v.parche))
        return std::nullopt;
    return v;
}

Configuracion configuracion() {
    Configuracion c;
    c.endpoint = PLUMARA_ACTUALIZACIONES_URL;
    c.clave = PLUMARA_ACTUALIZACIONES_CLAVE;
    c.version_firmada = PLUMARA_ACTUALIZACIONES_FIRMADAS != 0;
    // A variable that is set wins even when it is empty. version_firmada has no variable, so the
    // build alone decides it.
    if (const char *v = std::getenv("PLUMARA_ACTUALIZACIONES_URL"))
        c.endpoint = v;
    if (const char *v = std::getenv("PLUMARA_ACTUALIZACIONES_CLAVE"))
        c.clave = v;
    if (const char *v = std::getenv("PLUMARA_ACTUALIZACIONES_CA"))
        c.ca = v;
    return c;
}

std::string sistema() {
    return "linux";
}

std::string arquitectura() {
    utsname u{};
    // With this fallback buscar looks up "linux-desconocida" in the manifest.
    if (uname(&u) != 0)
        return "desconocida";
    return u.machine;
}

std::string sustituir(std::string endpoint, const std::string &version) {
    const std::pair<std::string, std::string> valores[] = {
        {"current_version", version},
        {"target", sistema()},
        {"arch", arquitectura()},
        {"bundle_type", "tgz"},
    };
    // On an x86_64 machine "{{target}}-{{arch}}" becomes "linux-x86_64". The encoded form is
    // matched with capital hex digits only.
    for (const auto &[nombre, valor] : valores) {
        endpoint = reemplazar(endpoint, "{{" + nombre + "}}", valor);
        endpoint = reemplazar(endpoint, "%7B%7B" + nombre + "%7D%7D", valor);
    }
    return endpoint;
}

Paquete::~Paquete() {
    if (fd_ >= 0)
        ::close(fd_);
}

Actualizador Constructor::construir() const {
    if (c_.endpoint.empty())
        throw Error("Updater does not have any endpoints set.");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test,
    // and it is case-sensitive. The key is not examined here; verificar_firma rejects a malformed
    // one.
    if (c_.endpoint.rfind("https://", 0) != 0)
        throw Error(formatear("el servidor de actualizaciones debe usar HTTPS: «{}»", c_.endpoint));
    if (!comparar_)
        throw Error("falta la comparación de versiones");
    return Actualizador(c_, version_, comparar_, espera_);
}

std::optional<Actualizacion> Actualizador::buscar() const {
    auto actual = leer_version(actual_);
    if (!actual)
        throw Error(formatear("la versión instalada no es válida: «{}»", actual_));
    Peticion p(sustituir(c_.endpoint, actual_), c_);
    Manifiesto m;
    CURL *h = p.curl.get();
    curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(espera_.count()));
    // This refuses a length declared above the cap, while the callback counts the bytes that
    // really arrive, also when none was declared.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MAX_MANIFIESTO));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, recibir_manifiesto);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &m);
    CURLcode r = curl_easy_perform(h);
    // The flag goes first: a stop from the callback also shows up as a failed transfer and would
    // be reported as a network error.
    if (m.excedido || r == CURLE_FILESIZE_EXCEEDED)
        throw Error("el manifiesto de actualizaciones es demasiado grande");
    if (r != CURLE_OK)
        throw Error(
            formatear("no se ha podido consultar el servidor de actualizaciones: {}", p.fallo(r)));
    long estado = p.estado();
    if (estado == 204)
        return std::nullopt;
    if (estado != 200)
        throw Error(SIN_MANIFIESTO);
    // With exceptions turned off, invalid JSON comes back as a discarded value, which the next
    // test catches.
    auto j = nlohmann::json::parse(m.cuerpo, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        throw Error(SIN_MANIFIESTO);
    const auto *version = campo(j, "version");
    if (!version || !version->is_string())
        throw Error(SIN_MANIFIESTO);
    Actualizacion a;
    a.version = version->get<std::string>();
    auto ofrecida = leer_version(a.version);
    if (!ofrecida)
        throw Error(SIN_MANIFIESTO);
    a.actual = actual_;
    a.notas = texto_opcional(j, "notas");
    a.fecha = texto_opcional(j, "fecha");
    const auto *plataformas = campo(j, "plataformas");
    if (!plataformas || !plataformas->is_object())
        throw Error(SIN_MANIFIESTO);
    std::string nombre = sistema() + "-" + arquitectura();
    const auto *esta = campo(*plataformas, nombre.c_str());
    if (!esta)
        throw Error(formatear("el manifiesto no ofrece un paquete para «{}»", nombre));
    if (!esta->is_object())
        throw Error(SIN_MANIFIESTO);
    auto url = texto_opcional(*esta, "url");
    auto firma = texto_opcional(*esta, "firma");
    if (!url || !firma || firma->size() > MAX_FIRMA)
        throw Error(SIN_MANIFIESTO);
    a.url = *url;
    a.firma = *firma;
    // The comparison comes after the whole entry has been checked, so a manifest without a package
    // for this platform throws even when its release is not newer.
    if (!es_nueva_(*actual, *ofrecida))
        return std::nullopt;
    return a;
}

Paquete Actualizador::descargar(const Actualizacion &a, const AlRecibir &al_recibir) const {
    std::string carpeta = "/tmp";
    if (const char *t = std::getenv("TMPDIR"); t && *t)
        carpeta = t;
    std::string plantilla = carpeta + "/plumara-paquete-XXXXXX";
    // Fills in the X characters of the template in place, so plantilla then holds the real name
    // that unlink needs.
    int fd = mkostemp(plantilla.data(), O_CLOEXEC);
    if (fd < 0)
        throw Error(formatear("no se puede crear el archivo temporal del paquete: {}",
                              std::strerror(errno)));
    ::unlink(plantilla.c_str());
    // Takes ownership of the descriptor before anything else can throw, so each later error closes
    // it and the unlinked file's space is released. The Descarga below merely borrows the number.
    Paquete paquete(fd);

    Peticion p(a.url, c_);
    CURL *h = p.curl.get();
    Descarga d;
    d.curl = h;
    d.fd = fd;
    d.al_recibir = &al_recibir;
    // The waiting time limits the connection and any stretch below one byte per second, not the
    // whole download: with 30 seconds, a slow but steady transfer goes on until the overall cap.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(espera_.count()));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(espera_.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT, MAX_DURACION_DESCARGA);
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MAX_PAQUETE));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, recibir_paquete);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &d);
    CURLcode r = curl_easy_perform(h);
    // The callback's own reasons are tested before the general result, because libcurl reports
    // them all as the same write error.
    if (d.excedido || r == CURLE_FILESIZE_EXCEEDED)
        throw Error("el paquete de la actualización es demasiado grande");
    if (!d.error_escritura.empty())
        throw Error(formatear("no se puede guardar el paquete: {}", d.error_escritura));
    long estado = p.estado();
    // An answer without a body does not reach the callback, so the status is tested here too.
    if (d.estado_malo || (r == CURLE_OK && estado != 200))
        throw Error(formatear("Download request failed with status: {}", estado));
    if (r != CURLE_OK)
        throw Error(formatear("no se ha podido descargar la actualización: {}", p.fallo(r)));
    return paquete;
}

void Actualizador::verificar(const Actualizacion &a, const Paquete &p) const {
    std::optional<std::string> version;
    // Given a version, verificar_firma also demands it in the signed comment, which ties the
    // manifest's version to the package; otherwise the signature alone counts.
    if (c_.version_firmada)
        version = a.version;
    verificar_firma(p.fd(), a.firma, c_.clave, version);
}

} // namespace plumara_actualizar

/*
 * Sends one request through libcurl and returns the body of a 2xx answer; anything else becomes an
 * Error in Spanish. Each call of pedir builds its own handle and blocks until the transfer ends,
 * while libcurl passes header lines to cabecera and pieces of body to recoger, both writing to one
 * Recogida on pedir's stack. Afterwards the size flag is looked at first, then libcurl's code,
 * then the HTTP status, since an earlier failure makes the later values meaningless. The wording
 * for libcurl's code draws on the live handle for the TLS verdict and on the last Location for
 * redirects.
 */
#include "motor/firma/http.h"

#include "motor/error.h"

#include <cctype>
#include <memory>
#include <mutex>
#include <string_view>

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/x509_vfy.h>

namespace plumara_core::firma::http {

namespace {

// libcurl's global set-up must be done before a handle is used. call_once makes threads that
// arrive together wait until it has finished.
void iniciar_curl() {
    static std::once_flag una;
    std::call_once(una, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What the two callbacks gather. excedida tells a transfer stopped by recoger from other write
// failures.
struct Recogida {
    Bytes datos;
    size_t max = 0;
    bool excedida = false;
    std::string destino; // Location of the last answer
};

// Keeps the Location header of the answer being read (a new status line forgets the last).
size_t cabecera(char *p, size_t tam, size_t n, void *usuario) {
    auto *r = static_cast<Recogida *>(usuario);
    std::string_view linea(p, tam * n);
    // Only the line is lowered, so x has to be given in lower case.
    auto empieza = [&](std::string_view x) {
        if (linea.size() < x.size())
            return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(linea[i])) != x[i])
                return false;
        return true;
    };
    if (empieza("http/")) {
        r->destino.clear();
    } else if (empieza("location:")) {
        // Skips the nine characters of the name: "Location: /nuevo\r\n" leaves "/nuevo".
        auto v = linea.substr(9);
        while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
            v.remove_prefix(1);
        while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' '))
            v.remove_suffix(1);
        // The value is quoted in error messages, so its length is bounded.
        r->destino.assign(v.substr(0, 2048));
    }
    // libcurl takes any other count as a failure and would end the transfer.
    return tam * n;
}

size_t recoger(char *p, size_t tam, size_t n, void *usuario) {
    auto *r = static_cast<Recogida *>(usuario);
    size_t total = tam * n;
    // Tested before copying, so datos never grows past max. With a max of 1000 and 900 bytes held,
    // a piece of 200 is refused whole, and the 0 returned makes libcurl stop. This also covers
    // answers that declare no length.
    if (r->datos.size() + total > r->max) {
        r->excedida = true;
        return 0;
    }
    r->datos.insert(r->datos.end(), p, p + total);
    return total;
}

bool es_https(const std::string &url) {
    std::string esquema = url.substr(0, 8);
    for (auto &c : esquema)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return esquema == "https://";
}

std::string certificado_rechazado(long v) {
    switch (v) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        return "el certificado del servidor no es de confianza (emisor desconocido)";
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return "el certificado del servidor ha caducado";
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return "el certificado del servidor aún no es válido";
    case X509_V_ERR_CERT_REVOKED:
        return "el certificado del servidor está revocado";
    // If verification failed although the chain was found good, what is left is the host name, so
    // X509_V_OK belongs with the mismatches.
    case X509_V_OK:
    case X509_V_ERR_UNSPECIFIED: // libcurl's own name check
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return "el certificado del servidor no es de esta dirección";
    default:
        return formatear("el certificado del servidor no es de confianza (error {} al verificarlo)",
                         v);
    }
}

// libcurl's outcome in the user's language.
std::string explicar(CURLcode rc, CURL *h, const Peticion &p, const std::string &destino) {
    switch (rc) {
    case CURLE_UNSUPPORTED_PROTOCOL: {
        // No Location was seen, so it was the first address that libcurl refused, not a redirect.
        if (destino.empty())
            return "solo se admiten direcciones http y https";
        if (p.credenciales)
            return "con credenciales solo se sigue una redirección a https (" + destino + ")";
        return "la redirección a " + destino + " no es http ni https";
    }
    case CURLE_URL_MALFORMAT:
        return "la dirección no es válida";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "no se encuentra el servidor";
    case CURLE_COULDNT_CONNECT:
        return "no se pudo conectar con el servidor";
    case CURLE_OPERATION_TIMEDOUT:
        return formatear("el servidor no respondió en {} ms", p.tiempo.count());
    case CURLE_TOO_MANY_REDIRECTS:
        return formatear("demasiadas redirecciones (más de {})", MAX_REDIRECCIONES);
    case CURLE_PEER_FAILED_VERIFICATION: {
        long v = X509_V_OK;
        curl_easy_getinfo(h, CURLINFO_SSL_VERIFYRESULT, &v);
        return certificado_rechazado(v);
    }
    case CURLE_SSL_CONNECT_ERROR:
        return "no se pudo establecer la conexión segura";
    case CURLE_SSL_CACERT_BADFILE:
        return "no se pudieron leer los certificados de confianza";
    // Raised for a declared length; the text is the one pedir gives when recoger hits the cap.
    case CURLE_FILESIZE_EXCEEDED:
        return formatear("la respuesta supera {} bytes", p.max_respuesta);
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return "la conexión se cortó antes de terminar la respuesta";
    case CURLE_WEIRD_SERVER_REPLY:
        return "el servidor no respondió en HTTP";
    default:
        return formatear("fallo de la conexión (código {} de libcurl)", static_cast<int>(rc));
    }
}

} // namespace

Bytes pedir(const Peticion &p) {
    iniciar_curl();
    // Checked before a handle exists, so nothing has been sent when this fails.
    if (p.credenciales && !es_https(p.url))
        throw Error("las credenciales solo se envían por https");
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> c(curl_easy_init(), curl_easy_cleanup);
    if (!c)
        throw Error("no se pudo preparar la conexión");
    Recogida r;
    r.max = p.max_respuesta;
    CURL *h = c.get();
    curl_easy_setopt(h, CURLOPT_URL, p.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // With credentials a redirect may lead only to https.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, p.credenciales ? "https" : "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, MAX_REDIRECCIONES);
    // Without this libcurl turns a POST into a GET after a 301, 302 or 303, and the body would be
    // lost.
    curl_easy_setopt(h, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 asks that the certificate match the host name.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!p.autoridades.empty())
        curl_easy_setopt(h, CURLOPT_CAINFO, p.autoridades.c_str());
    // A declared length over the cap ends the transfer before the body.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(p.max_respuesta));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(p.tiempo.count()));
    // Keeps libcurl from using signals for timeouts, which matters in a program with several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, recoger);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &r);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, cabecera);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &r);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Plumara");
    curl_slist *cabeceras = nullptr;
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> guarda(nullptr,
                                                                       curl_slist_free_all);
    if (p.metodo == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(p.cuerpo.size()));
        // libcurl does not copy the body, so p.cuerpo must stay put until the transfer ends. An
        // empty body is passed as "" because a null pointer would make libcurl ask a read callback
        // for the data.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS,
                         p.cuerpo.empty() ? "" : reinterpret_cast<const char *>(p.cuerpo.data()));
        std::string tipo = "Content-Type: " + p.tipo;
        cabeceras = curl_slist_append(cabeceras, tipo.c_str());
        // No "Expect: 100-continue" round trip.
        cabeceras = curl_slist_append(cabeceras, "Expect:");
        // libcurl uses the list without copying it; guarda frees it on every way out, after the
        // transfer.
        guarda.reset(cabeceras);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, cabeceras);
    }
    std::string usuario, clave;
    if (p.credenciales) {
        usuario = p.credenciales->first;
        clave = p.credenciales->second;
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(h, CURLOPT_USERNAME, usuario.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, clave.c_str());
    }
    CURLcode rc = curl_easy_perform(h);
    // Done before the checks below, which may throw.
    if (!clave.empty())
        OPENSSL_cleanse(clave.data(), clave.size());
    // Comes before rc, because a stop by recoger also shows up there as a write error and would
    // get the general message.
    if (r.excedida)
        throw Error(formatear("la respuesta supera {} bytes", p.max_respuesta));
    if (rc != CURLE_OK)
        throw Error(explicar(rc, h, p, r.destino));
    long estado = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &estado);
    // A redirect that names no place to go ends here too: its body is not the answer.
    if (estado < 200 || estado > 299)
        throw Error(formatear("respuesta HTTP {}", estado));
    return std::move(r.datos);
}

} // namespace plumara_core::firma::http

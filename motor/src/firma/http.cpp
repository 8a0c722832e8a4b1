#include "firma/http.h"

#include "error.h"

#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <openssl/crypto.h>

namespace plumara_core::firma::http {

namespace {

void iniciar_curl() {
    static std::once_flag una;
    std::call_once(una, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Recogida {
    Bytes datos;
    size_t max = 0;
    bool excedida = false;
};

size_t recoger(char *p, size_t tam, size_t n, void *usuario) {
    auto *r = static_cast<Recogida *>(usuario);
    size_t total = tam * n;
    if (r->datos.size() + total > r->max) {
        r->excedida = true;
        return 0;
    }
    r->datos.insert(r->datos.end(), p, p + total);
    return total;
}

bool es_https(const std::string &url) {
    return url.size() >= 8 && (url.compare(0, 8, "https://") == 0 ||
                               url.compare(0, 8, "HTTPS://") == 0);
}

} // namespace

Bytes pedir(const Peticion &p) {
    iniciar_curl();
    if (p.credenciales && !es_https(p.url))
        throw Error("las credenciales solo se envían por https");
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> c(curl_easy_init(), curl_easy_cleanup);
    if (!c)
        throw Error("no se pudo preparar la conexión");
    Recogida r;
    r.max = p.max_respuesta;
    char errores[CURL_ERROR_SIZE] = {};
    CURL *h = c.get();
    curl_easy_setopt(h, CURLOPT_URL, p.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // With credentials a redirect may lead only to https.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, p.credenciales ? "https" : "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 3L);
    curl_easy_setopt(h, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(p.tiempo.count()));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, recoger);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &r);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errores);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Plumara");
    curl_slist *cabeceras = nullptr;
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> guarda(nullptr,
                                                                        curl_slist_free_all);
    if (p.metodo == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(p.cuerpo.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS,
                         p.cuerpo.empty() ? "" : reinterpret_cast<const char *>(p.cuerpo.data()));
        std::string tipo = "Content-Type: " + p.tipo;
        cabeceras = curl_slist_append(cabeceras, tipo.c_str());
        // No "Expect: 100-continue" round trip.
        cabeceras = curl_slist_append(cabeceras, "Expect:");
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
    if (!clave.empty())
        OPENSSL_cleanse(clave.data(), clave.size());
    if (r.excedida)
        throw Error(formatear("la respuesta supera {} bytes", p.max_respuesta));
    if (rc != CURLE_OK)
        throw Error(errores[0] ? errores : curl_easy_strerror(rc));
    long estado = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &estado);
    if (estado >= 400)
        throw Error(formatear("respuesta HTTP {}", estado));
    return std::move(r.datos);
}

} // namespace plumara_core::firma::http

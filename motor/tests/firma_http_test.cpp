/*
 * Runs the HTTP client and the revocation client built on it against local servers, to pin down
 * which peers they trust, which redirects they follow, and how much data and time they allow. Most
 * handlers echo the request back as text, so one string comparison shows the method, path,
 * credentials and body that arrived. Tables of cases pair a request with either its expected
 * answer or its exact error. Request counts and elapsed times cover what the answer cannot show.
 */
#include "motor/firma/http.h"

#include "firma_prueba.h"
#include "motor/error.h"
#include "motor/firma/revocacion.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <mutex>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace prueba_firma_http {

using namespace plumara_core::firma;
using prueba::error_de;

namespace {

using prueba::pki;

std::string texto(const Bytes &b) {
    return std::string(b.begin(), b.end());
}

Bytes bytes(const std::string &s) {
    return Bytes(s.begin(), s.end());
}

// What a request looked like to the server: "METHOD path|Authorization|body".
prueba::RespuestaHttp eco(const prueba::PeticionHttp &p) {
    // A dash stands for a missing header, so an expected text with "|-|" proves that no
    // credentials were sent.
    auto a = p.cabeceras.count("authorization") ? p.cabeceras.at("authorization") : "-";
    return prueba::RespuestaHttp{
        .cuerpo = bytes(p.metodo + " " + p.ruta + "|" + a + "|" + texto(p.cuerpo))};
}

// An empty destination leaves out the Location header altogether, which gives a redirect that
// leads nowhere.
prueba::RespuestaHttp redirigir(int estado, const std::string &destino) {
    prueba::RespuestaHttp r{.estado = estado};
    if (!destino.empty())
        r.cabeceras.push_back({"Location", destino});
    return r;
}

// A request with a 10 second limit. The body is set for POST alone; the content type is set in
// both cases, and GET requests carry it without a body.
http::Peticion peticion(const std::string &url, const std::string &metodo = "GET") {
    http::Peticion p;
    p.url = url;
    p.metodo = metodo;
    p.tipo = "application/ocsp-request";
    if (metodo == "POST")
        p.cuerpo = bytes("pregunta");
    p.tiempo = std::chrono::seconds(10);
    return p;
}

} // namespace

// Both servers listen with certificates from the test authority, but one of them names another
// host. A request has to fail unless the issuer is trusted and the name matches the address, and
// it must fail before anything is sent.
TEST(FirmaHttp, HttpsSoloConUnCertificadoDeConfianzaParaEsaDireccion) {
    const auto &p = pki();
    prueba::ServidorHttp bueno(eco, p.servidor_tls("servidor", "IP:127.0.0.1"));
    prueba::ServidorHttp otro_nombre(eco, p.servidor_tls("ajeno", "DNS:otro.example"));

    // Trusted: the request arrives whole; credentials go as Basic over https.
    auto g = peticion(bueno.url() + "/crl");
    g.autoridades = p.crt("raiz");
    EXPECT_EQ(texto(http::pedir(g)), "GET /crl|-|");
    auto c = peticion(bueno.url() + "/tsa", "POST");
    c.autoridades = p.crt("raiz");
    c.credenciales = std::pair<std::string, std::string>{"usuario", "clave ñ:1"};
    // The expected value is computed by openssl, not by the code under test. The password has a
    // colon, a space and a non-ASCII letter: Basic splits at the first colon, so the later one
    // belongs to the password. -A keeps the output on one line.
    auto base64 = prueba::openssl({"base64", "-A"}, "usuario:clave ñ:1");
    EXPECT_EQ(texto(http::pedir(c)), "POST /tsa|Basic " + base64 + "|pregunta");

    struct Caso {
        std::string nombre;
        const prueba::ServidorHttp &servidor;
        std::filesystem::path autoridades;
        std::string error;
    };
    // With an empty authority path the system store decides, and it does not know the test root.
    // The k1 certificate is a real one from the same test PKI, but not the issuer of this server's
    // chain.
    const Caso casos[] = {
        {"emisor fuera del almacén del sistema", bueno, "",
         "el certificado del servidor no es de confianza (emisor desconocido)"},
        {"otra autoridad", bueno, p.crt("k1"),
         "el certificado del servidor no es de confianza (emisor desconocido)"},
        {"certificado de otro nombre", otro_nombre, p.crt("raiz"),
         "el certificado del servidor no es de esta dirección"},
    };
    // Taken after the accepted requests above, so the comparison after the loop sees just what the
    // refused ones added.
    const int antes = bueno.peticiones() + otro_nombre.peticiones();
    for (const auto &k : casos) {
        SCOPED_TRACE(k.nombre);
        for (auto metodo : {"GET", "POST"}) {
            auto q = peticion(k.servidor.url() + "/x", metodo);
            q.autoridades = k.autoridades;
            q.credenciales = std::pair<std::string, std::string>{"usuario", "secreto"};
            EXPECT_EQ(error_de([&] { http::pedir(q); }), k.error);
        }
    }
    // The refused servers never saw a request (nor the credentials).
    EXPECT_EQ(bueno.peticiones() + otro_nombre.peticiones(), antes);

    // Plain http to the TLS port, and the revocation client's context over a TLS refusal.
    EXPECT_FALSE(
        error_de([&] { http::pedir(peticion("http" + bueno.url().substr(5) + "/x")); }).empty());
    // This client is given no authority, so it falls back to the system store and refuses the test
    // server. Its errors start with the method and the URL, which tells a caller which download
    // failed.
    revocacion::RedHttp red(std::chrono::seconds(120));
    EXPECT_EQ(error_de([&] { red.obtener(bueno.url() + "/c.crl"); }),
              "GET " + bueno.url() +
                  "/c.crl: el certificado del servidor no es de confianza (emisor desconocido)");
}

// Follows redirects between a plain server and two TLS servers. It fixes the limit on hops, the
// schemes allowed, the method and body kept on the way, and where credentials may travel.
TEST(FirmaHttp, Redirecciones) {
    const auto &p = pki();
    auto manejar = [](const prueba::PeticionHttp &r) {
        const std::string &ruta = r.ruta;
        // A countdown: /r/3 leads to /r/2, /r/1 and /r/0, which answers, so three redirects pass.
        // /r/4 would need a fourth and is refused.
        if (ruta.starts_with("/r/")) {
            int n = std::stoi(ruta.substr(3));
            return n == 0 ? eco(r) : redirigir(302, "/r/" + std::to_string(n - 1));
        }
        if (ruta == "/carpeta/relativa")
            return redirigir(302, "destino?x=1");
        if (ruta.starts_with("/post/"))
            return redirigir(std::stoi(ruta.substr(6)), "/eco");
        if (ruta == "/archivo")
            return redirigir(302, "file:///etc/passwd");
        if (ruta == "/ftp")
            return redirigir(301, "ftp://127.0.0.1/x");
        if (ruta == "/sin_destino")
            return redirigir(302, "");
        return eco(r);
    };
    prueba::ServidorHttp plano(manejar);
    // The handler runs while the test thread waits for its answer, so siguiente is shared between
    // threads and needs the lock on both sides.
    std::mutex m;
    std::string siguiente; // where the https server sends /fuera
    prueba::ServidorHttp seguro(
        [&](const prueba::PeticionHttp &r) {
            std::lock_guard l(m);
            return r.ruta == "/fuera" ? redirigir(307, siguiente) : manejar(r);
        },
        p.servidor_tls("redirige", "IP:127.0.0.1"));
    // The same address on another port. It counts as a different server when deciding whether to
    // pass on credentials.
    prueba::ServidorHttp seguro2(eco, p.servidor_tls("segundo", "IP:127.0.0.1"));

    struct Caso {
        std::string nombre, url, metodo;
        std::string respuesta, error; // one of them
        std::string fuera = {};       // where /fuera of the https server leads
        bool credenciales = false;
    };
    // A row has either an answer or an error. POST keeps its method and body after 301, 302, 303
    // and 307 alike, because an OCSP or time-stamp query would mean nothing as a GET. Going from
    // https to http is allowed without credentials and refused with them. A redirect without a
    // destination is reported as a plain 302.
    const Caso casos[] = {
        {"tres saltos", plano.url() + "/r/3", "GET", "GET /r/0|-|", ""},
        {"cuatro saltos", plano.url() + "/r/4", "GET", "", "demasiadas redirecciones (más de 3)"},
        {"destino relativo", plano.url() + "/carpeta/relativa", "GET",
         "GET /carpeta/destino?x=1|-|", ""},
        {"POST tras 301", plano.url() + "/post/301", "POST", "POST /eco|-|pregunta", ""},
        {"POST tras 302", plano.url() + "/post/302", "POST", "POST /eco|-|pregunta", ""},
        {"POST tras 303", plano.url() + "/post/303", "POST", "POST /eco|-|pregunta", ""},
        {"POST tras 307", plano.url() + "/post/307", "POST", "POST /eco|-|pregunta", ""},
        {"a file", plano.url() + "/archivo", "GET", "",
         "la redirección a file:///etc/passwd no es http ni https"},
        {"a ftp", plano.url() + "/ftp", "POST", "",
         "la redirección a ftp://127.0.0.1/x no es http ni https"},
        {"sin destino", plano.url() + "/sin_destino", "GET", "", "respuesta HTTP 302"},
        {"https a http", seguro.url() + "/fuera", "POST", "POST /eco|-|pregunta", "",
         plano.url() + "/eco"},
        {"https a http con credenciales", seguro.url() + "/fuera", "POST", "",
         "con credenciales solo se sigue una redirección a https (" + plano.url() + "/eco)",
         plano.url() + "/eco", true},
        // Another server (another port) does not get the credentials.
        {"credenciales a otro servidor", seguro.url() + "/fuera", "POST", "POST /otro|-|pregunta",
         "", seguro2.url() + "/otro", true},
        {"credenciales en el mismo servidor", seguro.url() + "/fuera", "POST",
         "POST /mismo|Basic dXN1YXJpbzpzZWNyZXRv|pregunta", "", seguro.url() + "/mismo", true},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        {
            // The lock is released before the request starts. Held any longer, it would block the
            // handler that has to answer, and the request would run into its time limit.
            std::lock_guard l(m);
            siguiente = c.fuera;
        }
        auto q = peticion(c.url, c.metodo);
        q.autoridades = p.crt("raiz");
        if (c.credenciales)
            q.credenciales = std::pair<std::string, std::string>{"usuario", "secreto"};
        if (c.error.empty())
            EXPECT_EQ(texto(http::pedir(q)), c.respuesta);
        else
            EXPECT_EQ(error_de([&] { http::pedir(q); }), c.error);
    }
}

// Checks both limits of the revocation client: the size of an answer, exactly at the cap and one
// byte over, and the time a request may take.
TEST(FirmaHttp, TamanoYTiempoAcotados) {
    using revocacion::MAX_CRL;
    using revocacion::MAX_OCSP;
    prueba::ServidorHttp servidor([](const prueba::PeticionHttp &r) {
        prueba::RespuestaHttp a;
        // The suffix is cut off to find the body, so "/crl-justa-sin" serves the same bytes as
        // "/crl-justa" and differs only in sin_largo. The cap must hold the same way in both
        // forms.
        const bool sin_largo = r.ruta.ends_with("-sin");
        const auto ruta = sin_largo ? r.ruta.substr(0, r.ruta.size() - 4) : r.ruta;
        if (ruta == "/crl-justa")
            a.cuerpo.assign(MAX_CRL, 0x30);
        else if (ruta == "/crl-grande")
            a.cuerpo.assign(MAX_CRL + 1, 0x30);
        else if (ruta == "/ocsp-justa")
            a.cuerpo.assign(MAX_OCSP, 0x30);
        else if (ruta == "/ocsp-grande")
            a.cuerpo.assign(MAX_OCSP + 1, 0x30);
        else if (ruta == "/lenta")
            a.espera = std::chrono::seconds(30);
        a.sin_largo = sin_largo;
        return a;
    });
    const auto u = servidor.url();
    // Generous: 32 MB through TLS on a loaded machine.
    revocacion::RedHttp red(std::chrono::seconds(120));
    struct Caso {
        std::string ruta;
        bool post;
        size_t tamano;     // of a good answer
        std::string error; // or this
    };
    // The cap depends on the method: 33,554,432 bytes for a GET, which fetches a CRL, and
    // 1,048,576 for a POST, which sends an OCSP query. So 1,048,577 bytes are refused by POST and
    // accepted by GET.
    const Caso casos[] = {
        {"/crl-justa", false, MAX_CRL, ""},
        {"/crl-grande", false, 0, "la respuesta supera 33554432 bytes"},
        {"/ocsp-justa", true, MAX_OCSP, ""},
        {"/ocsp-grande", true, 0, "la respuesta supera 1048576 bytes"},
        // An OCSP-sized cap does not apply to a CRL.
        {"/ocsp-grande", false, MAX_OCSP + 1, ""},
    };
    for (const auto &c : casos)
        for (std::string fin : {"", "-sin"}) {
            SCOPED_TRACE(c.ruta + fin + (c.post ? " POST" : " GET"));
            // Stays empty when the call throws, which is why the refused rows expect size 0. A
            // partial body must not reach the caller.
            Bytes b;
            auto e = error_de([&] {
                b = c.post ? red.enviar(u + c.ruta + fin, "application/ocsp-request", {1})
                           : red.obtener(u + c.ruta + fin);
            });
            EXPECT_EQ(e, c.error);
            EXPECT_EQ(b.size(), c.tamano);
        }

    // The time-out bounds the whole request: a server that answers 30 s late, and one that
    // accepts the connection but never speaks TLS. Unbounded, each would take 30 s or more; the
    // bound leaves room for a loaded machine.
    int mudo = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ASSERT_EQ(bind(mudo, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(mudo, 4), 0);
    // The port was left at 0 for the system to choose, so it has to be read back before the URL
    // can be built.
    getsockname(mudo, reinterpret_cast<sockaddr *>(&a), &n);
    const std::string sin_tls = "https://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/x";
    revocacion::RedHttp impaciente(std::chrono::milliseconds(400));
    for (auto [url, post] :
         {std::pair{u + "/lenta", false}, {u + "/lenta", true}, {sin_tls, false}}) {
        SCOPED_TRACE(url);
        // A steady clock, so that an adjustment of the system time cannot distort the measurement.
        auto t0 = std::chrono::steady_clock::now();
        auto e = error_de([&] {
            post ? impaciente.enviar(url, "application/ocsp-request", {1})
                 : impaciente.obtener(url);
        });
        auto s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_EQ(e, std::string(post ? "POST " : "GET ") + url +
                         ": el servidor no respondió en 400 ms");
        // Far above the 400 ms limit to tolerate a slow machine, yet below the 30 seconds of
        // /lenta, so waiting for the late answer would still fail the test.
        EXPECT_LT(s, 20.0);
    }
    close(mudo);
}

} // namespace prueba_firma_http

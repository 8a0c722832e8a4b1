#pragma once

// Signature fixtures made at test time: a small PKI (openssl req/x509/ca/pkcs12 into a temporary
// folder, no key kept anywhere else), PKCS #12 files the tools refuse to make, and a loopback
// HTTP server on 127.0.0.1 that can act as a time-stamp authority.

#include "soporte.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace prueba {

// Runs openssl with these arguments and fails the test (by throwing) when it fails.
std::string openssl(const std::vector<std::string> &argumentos, const std::string &entrada = {});

struct Pki {
    // `url` is the loopback address put into the AIA and CRL points of the leaves.
    explicit Pki(const std::string &url = "http://127.0.0.1:9");

    CarpetaTemporal carpeta;
    std::string contrasena = "prueba ñ 1";
    // Certificates (PEM) and keys (PEM, unencrypted), by name: raiz, intermedia, rsa, p256, p384,
    // ocsp, tsa, k1 (secp256k1, self-signed).
    std::filesystem::path crt(const std::string &n) const { return carpeta / (n + ".crt"); }
    std::filesystem::path key(const std::string &n) const { return carpeta / (n + ".key"); }
    std::filesystem::path crl() const { return carpeta / "intermedia.crl"; }
    // intermedia.crt followed by raiz.crt.
    std::filesystem::path cadena() const { return carpeta / "cadena.pem"; }
    std::filesystem::path config_tsa() const { return carpeta / "tsa.cnf"; }

    // `openssl pkcs12 -export` of a leaf with the chain and the extra options given.
    Bytes p12(const std::string &hoja, const std::vector<std::string> &opciones) const;
};

// A PKCS #12 (keyBags in clear, SHA-256 MAC) with the keys and certificates given, in that order;
// no check that they belong together.
Bytes p12_a_mano(const std::vector<std::filesystem::path> &claves,
                 const std::vector<std::filesystem::path> &certificados,
                 const std::string &contrasena);

struct PeticionHttp {
    std::string metodo, ruta;
    std::map<std::string, std::string> cabeceras; // names in lower case
    Bytes cuerpo;
};
struct RespuestaHttp {
    int estado = 200;
    Bytes cuerpo;
    std::string tipo = "application/octet-stream";
    std::chrono::milliseconds espera{0}; // before answering
};

inline RespuestaHttp no_encontrado() {
    RespuestaHttp r;
    r.estado = 404;
    return r;
}

class ServidorHttp {
public:
    using Manejador = std::function<RespuestaHttp(const PeticionHttp &)>;
    explicit ServidorHttp(Manejador m);
    ~ServidorHttp();
    ServidorHttp(const ServidorHttp &) = delete;
    ServidorHttp &operator=(const ServidorHttp &) = delete;
    std::string url() const; // "http://127.0.0.1:PORT"
    int peticiones() const { return peticiones_; }

private:
    void atender();
    Manejador manejador_;
    int socket_ = -1, puerto_ = 0;
    std::atomic<bool> parar_{false};
    std::atomic<int> peticiones_{0};
    std::thread hilo_;
};

// `openssl ts -reply` for one DER request with the PKI's time-stamp authority.
Bytes respuesta_tsa(const Pki &pki, const Bytes &peticion);

// A PKI whose leaves point their AIA and CRL distribution point at a loopback server that answers
// OCSP at /ocsp (`openssl ocsp -index`, every leaf of the intermediate registered as valid), serves
// the intermediate's CRL in DER at /intermedia.crl and time-stamps at /tsa.
class PkiEnLinea {
public:
    PkiEnLinea();
    const Pki &pki() const { return *pki_; }
    std::string url() const { return servidor_.url(); }
    int peticiones() const { return servidor_.peticiones(); }
    // Who signs the OCSP answers: "ocsp" (delegated, with the OCSPSigning use), "intermedia"
    // (the issuer itself) or any other leaf (no such use).
    void firmante_ocsp(const std::string &hoja);
    // nextUpdate of the OCSP answers, in days from now; 0 leaves it out.
    void dias_ocsp(int dias);
    // `openssl ca -revoke`, then a fresh CRL; `motivo` as -crl_reason (empty: none).
    void revocar(const std::string &hoja, const std::string &motivo = "");
    Bytes crl_der() const;
    Bytes respuesta_ocsp(const Bytes &peticion) const;

private:
    ServidorHttp servidor_;
    std::unique_ptr<Pki> pki_;
    mutable std::mutex m_;
    std::string firmante_ = "ocsp";
    int dias_ = 1;
};

} // namespace prueba

#pragma once

// Signature fixtures made at test time: a small PKI (openssl req/x509/ca/pkcs12 into a temporary
// folder, no key kept anywhere else), PKCS #12 files the tools refuse to make, and a loopback
// HTTP server on 127.0.0.1 that can act as a time-stamp authority.

#include "motor/firma/ossl.h"
#include "soporte.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace prueba {

// "00ab" → {0x00, 0xab}; a last odd digit is dropped.
Bytes hex_a_bytes(const std::string &hex);

// The signed PDF with its last signature's CMS written again as several signing programs write it:
// the outer SEQUENCE and its [0] with BER indefinite lengths (30 80 … a0 80 … 00 00 00 00), the
// rest untouched, in the same /Contents (the signed bytes do not change).
Bytes cms_indefinido(const Bytes &pdf);

// The common name of each certificate's subject, in order.
std::vector<std::string> nombres(const std::vector<plumara_core::firma::Certificado> &lista);

// Runs openssl with these arguments and fails the test (by throwing) when it fails.
std::string openssl(const std::vector<std::string> &argumentos, const std::string &entrada = {});

// What a server that speaks TLS presents: its chain (PEM, the leaf first) and key.
struct Tls {
    std::filesystem::path cadena, clave;
};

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

    // A TLS server certificate issued by the intermediate with this subjectAltName ("IP:…",
    // "DNS:…"); its chain (leaf, intermediate) goes to nombre.pem.
    Tls servidor_tls(const std::string &nombre, const std::string &san) const;
};

// The PKI of the test process, made on first use and shared by its tests.
const Pki &pki();

// `pdf` signed by poppler's pdfsig, through an NSS database of its own that holds the `hoja` leaf
// of `pki` with its chain, into a new field `campo` (named by pdfsig when empty). Throws when a
// tool fails.
Bytes firmado_por_pdfsig(const Pki &pki, const std::string &hoja, const Bytes &pdf,
                         const std::string &campo = {});

// A SoftHSM2 token in a temporary folder, labelled "prueba" with `pin`. While it lives,
// SOFTHSM2_CONF points at it (child processes inherit it), so the softhsm2 module that p11-kit
// loads sees this token alone. Objects are written with pkcs11-tool.
class TokenPrueba {
public:
    // `sin_mecanismos`: mechanism names the token must not offer (CKM_SHA256_RSA_PKCS, …).
    explicit TokenPrueba(const std::vector<std::string> &sin_mecanismos = {});
    ~TokenPrueba();
    TokenPrueba(const TokenPrueba &) = delete;
    TokenPrueba &operator=(const TokenPrueba &) = delete;

    // A certificate (PEM file) under the CKA_ID given in hexadecimal.
    void certificado(const std::filesystem::path &crt, const std::string &id);
    // A private key (PEM file), and its public half when `publica`, under the CKA_ID.
    void clave(const std::filesystem::path &key, const std::string &id, bool publica = true);
    // Certificate, private and public key of a Pki leaf.
    void identidad(const Pki &pki, const std::string &hoja, const std::string &id);

    std::string pin = "clave ñ 4321";
    CarpetaTemporal carpeta;

private:
    void escribir_objeto(const std::filesystem::path &der, const std::string &tipo,
                         const std::string &id);
    std::optional<std::string> anterior_;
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
    Bytes cuerpo = {};
    std::string tipo = "application/octet-stream";
    std::chrono::milliseconds espera{0};                             // before answering
    std::vector<std::pair<std::string, std::string>> cabeceras = {}; // more ("Location")
    bool sin_largo = false; // no Content-Length: the body ends when the connection closes
};

inline RespuestaHttp no_encontrado() {
    RespuestaHttp r;
    r.estado = 404;
    return r;
}

class ServidorHttp {
public:
    using Manejador = std::function<RespuestaHttp(const PeticionHttp &)>;
    explicit ServidorHttp(Manejador m, std::optional<Tls> tls = std::nullopt);
    ~ServidorHttp();
    ServidorHttp(const ServidorHttp &) = delete;
    ServidorHttp &operator=(const ServidorHttp &) = delete;
    std::string url() const; // "http://127.0.0.1:PORT", or https
    int peticiones() const { return peticiones_; }

private:
    void atender();
    Manejador manejador_;
    std::shared_ptr<void> tls_; // the SSL_CTX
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

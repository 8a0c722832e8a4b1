#pragma once

// Signers: where the private key lives is hidden behind `Firmante`. `FirmanteArchivo` holds a key
// read from a PKCS #12 file by the program's own reader.

#include "motor/firma/ossl.h"
#include "motor/firma/util.h"

#include <filesystem>
#include <string>

namespace plumara_core::firma {

enum class AlgoritmoClave : uint8_t { Rsa = 0, EcdsaP256 = 1, EcdsaP384 = 2 };

class Firmante {
public:
    virtual ~Firmante() = default;
    virtual X509 *certificado() const = 0;
    // The other certificates to ship, in the signer's order (without its own).
    virtual const std::vector<Certificado> &cadena() const = 0;
    virtual AlgoritmoClave algoritmo() const = 0;
    // The raw signature over the digest of `datos`: PKCS #1 v1.5 for RSA, a DER ECDSA-Sig-Value
    // for EC keys.
    virtual Bytes firmar(Resumen r, Trozo datos) const = 0;
};

class FirmanteArchivo : public Firmante {
public:
    // Reads the whole file ("leyendo {}" over a reading failure) and opens it.
    static FirmanteArchivo desde_archivo(const std::filesystem::path &ruta, std::string contrasena);
    // The password is wiped before this returns.
    static FirmanteArchivo abrir(Trozo pfx, std::string contrasena);

    X509 *certificado() const override { return certificado_.get(); }
    const std::vector<Certificado> &cadena() const override { return cadena_; }
    AlgoritmoClave algoritmo() const override { return algoritmo_; }
    Bytes firmar(Resumen r, Trozo datos) const override;

private:
    FirmanteArchivo() = default;
    Certificado certificado_;
    ClaveEvp clave_;
    std::vector<Certificado> cadena_;
    AlgoritmoClave algoritmo_ = AlgoritmoClave::Rsa;
};

namespace clave {

// The chain from c's issuer upwards (by names, first match), then what is left in its order.
std::vector<Certificado> ordenar_cadena(X509 *c, std::vector<Certificado> otros);
AlgoritmoClave algoritmo_de_certificado(X509 *c);
// Signs the digest of `datos` with a private key: RSA PKCS #1 v1.5 (blinded), or ECDSA with the
// deterministic nonce of RFC 6979.
Bytes firmar_con(EVP_PKEY *clave, Resumen r, Trozo datos);
// Name equality: same relative distinguished names, same attributes, same order.
bool nombres_iguales(const X509_NAME *a, const X509_NAME *b);

} // namespace clave

namespace p12 {

// Iteration counts beyond this are refused before any work.
inline constexpr int64_t MAX_ITERACIONES = 10'000'000;
// A larger file is refused before it is read (real ones are a few KiB).
inline constexpr uintmax_t MAX_ARCHIVO = 16u << 20;

// `mac_data` is the DER MacData; `contenido` the authenticated safe's bytes.
void comprobar_mac(Trozo mac_data, const std::string &contrasena, Trozo contenido);
// `algoritmo` is the DER AlgorithmIdentifier of the encryption.
Bytes descifrar(Trozo algoritmo, const std::string &contrasena, Trozo cifrado);
// RFC 7292 B.2: `id` 1 key, 2 IV, 3 MAC; the password as BMPString with two zero bytes.
Bytes derivar(const EVP_MD *md, uint8_t id, const std::string &contrasena, Trozo sal,
              int64_t iteraciones, size_t n);

} // namespace p12

} // namespace plumara_core::firma

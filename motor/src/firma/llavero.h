#pragma once

// Signing with a key that never leaves its token: smart cards, soft tokens and the system trust
// store, reached through PKCS #11 as p11-kit configures it. Modules are loaded for one listing or
// one signer and released afterwards; nothing is cached, so tokens plugged in or out meanwhile are
// seen at once.

#include "motor/firma/clave.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plumara_core::firma {

struct IdentidadLlavero {
    std::string nombre; // common name of the subject
    std::string emisor; // common name of the issuer
    std::string dn;     // as apariencia::nombre_distintivo writes it
    Bytes huella;       // SHA-1 of the certificate's DER
};

class FirmanteLlavero : public Firmante {
public:
    // `token`: a PKCS #11 URI ("pkcs:token=…") that limits the search to the tokens it matches;
    // absent: every token of every configured module.
    static std::vector<IdentidadLlavero> listar(const std::optional<std::string> &token);
    // The identity whose certificate has this SHA-1, logged in and ready to sign. A token that
    // needs a PIN takes `pin` (wiped before this returns) unless it has its own PIN pad; without
    // one it fails with the bare code "PIN".
    static FirmanteLlavero nuevo(const std::optional<std::string> &token,
                                 const std::optional<Bytes> &huella,
                                 std::optional<std::string> pin);

    FirmanteLlavero(FirmanteLlavero &&) noexcept;
    FirmanteLlavero &operator=(FirmanteLlavero &&) noexcept;
    ~FirmanteLlavero() override;

    X509 *certificado() const override { return certificado_.get(); }
    const std::vector<Certificado> &cadena() const override { return cadena_; }
    AlgoritmoClave algoritmo() const override { return algoritmo_; }
    Bytes firmar(Resumen r, Trozo datos) const override;

    struct Sesion; // the loaded modules, the open session and the key's handle

private:
    FirmanteLlavero() = default;
    Certificado certificado_;
    std::vector<Certificado> cadena_;
    AlgoritmoClave algoritmo_ = AlgoritmoClave::Rsa;
    std::unique_ptr<Sesion> sesion_;
};

namespace llavero {

// Certificates beyond this many on one token are not read.
inline constexpr size_t MAX_OBJETOS = 4096;
// A certificate's value beyond this size is skipped.
inline constexpr unsigned long MAX_VALOR = 1u << 20;

// "CKR_PIN_INCORRECT" for its code; unknown codes in hexadecimal.
std::string nombre_ckr(unsigned long rv);
// The raw r‖s of a PKCS #11 ECDSA signature as a DER ECDSA-Sig-Value.
Bytes ecdsa_der(Trozo rs);
// The DER DigestInfo of a SHA-2 digest, what CKM_RSA_PKCS signs.
Bytes digest_info(Resumen r, Trozo resumen);

} // namespace llavero

} // namespace plumara_core::firma

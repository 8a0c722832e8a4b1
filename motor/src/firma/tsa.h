#pragma once

// RFC 3161 time-stamp client: asking an authority for a token, reading a token's TSTInfo and
// verifying a token against the data it covers.

#include "motor/firma/cms.h"

#include <chrono>
#include <optional>

#include <openssl/ts.h>

namespace plumara_core::firma {

// A time-stamp authority: DER TimeStampReq in, DER TimeStampResp out.
class ServidorSello {
public:
    virtual ~ServidorSello() = default;
    virtual Bytes pedir(const Bytes &peticion) = 0;
};

// Posts the request over http or https.
class TsaHttp : public ServidorSello {
public:
    std::string url;
    std::optional<std::pair<std::string, std::string>> credenciales;
    std::chrono::milliseconds tiempo{20000};

    Bytes pedir(const Bytes &peticion) override;
};

namespace tsa {

struct LiberarTstInfo {
    void operator()(TS_TST_INFO *p) const noexcept { TS_TST_INFO_free(p); }
};
using TstInfo = std::unique_ptr<TS_TST_INFO, LiberarTstInfo>;

struct SelloVerificado {
    Certificado certificado;               // the TSA's, the one that signed the token
    std::vector<Certificado> certificados; // every certificate in the token
    int64_t hora = 0;                      // genTime, seconds since 1970-01-01T00:00:00Z
};

// The DER token over `datos`, after checking the answer's status, imprint and nonce.
Bytes sellar(ServidorSello &servidor, Resumen r, Trozo datos);
// The DER request `sellar` sends (its nonce is drawn inside); exposed for `sellar` alone and tests.
Bytes peticion(Resumen r, Trozo resumen, const Bytes &nonce);
// 8 random bytes, top bit clear, never a leading zero byte (the INTEGER stays minimal DER).
Bytes nonce();
TstInfo leer_tstinfo(Trozo token);
SelloVerificado verificar(Trozo token, std::span<const Trozo> datos);

} // namespace tsa

} // namespace plumara_core::firma

#pragma once

// Owners of the OpenSSL objects the signature engine keeps beyond one call.

#include <memory>
#include <vector>

#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace plumara_core::firma {

struct LiberarX509 {
    void operator()(X509 *p) const noexcept { X509_free(p); }
};
struct LiberarClave {
    void operator()(EVP_PKEY *p) const noexcept { EVP_PKEY_free(p); }
};
struct LiberarCms {
    void operator()(CMS_ContentInfo *p) const noexcept { CMS_ContentInfo_free(p); }
};

using Certificado = std::unique_ptr<X509, LiberarX509>;
using ClaveEvp = std::unique_ptr<EVP_PKEY, LiberarClave>;
using SignedData = std::unique_ptr<CMS_ContentInfo, LiberarCms>;

// A second owner of the same certificate (reference count up).
inline Certificado copia(X509 *c) {
    X509_up_ref(c);
    return Certificado(c);
}

} // namespace plumara_core::firma

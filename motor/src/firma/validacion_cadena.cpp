// Kinds of signature, the document's security store, chains of certificates and trust roots.

#include "motor/firma/validacion.h"

#include "motor/firma/cms.h"
#include "motor/flujo_acotado.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace plumara_core::firma::validacion {

namespace {

// Classifies signatures, reads the document's security store, and builds certificate chains up to
// a set of trust roots. recorrer_dss walks the store's lists and datos_flujo reads each stream
// under a size cap; material_dss joins both into plain byte lists. cadena climbs from the signer
// by asking emisor_en for the next issuer, and trust comes only from reaching one of the roots.
// The loaders at the end produce those roots, or a single certificate, from PEM or DER bytes.
constexpr size_t MAX_ISSUERS = 12;

const escritura::Nombre *nombre_de(const escritura::Diccionario &d, const char *clave) {
    auto *v = d.buscar(clave);
    return v ? std::get_if<escritura::Nombre>(&v->v) : nullptr;
}

bool es(const escritura::Diccionario &d, const char *clave, const char *valor) {
    auto *n = nombre_de(d, clave);
    return n && n->bytes == valor;
}

} // namespace

// A time-stamp mark is looked at first and wins over any /Reference. Otherwise the first DocMDP
// entry makes it a certification, and with none it is an approval.
TipoFirma tipo(const escritura::Diccionario &d) {
    if (es(d, "Type", "DocTimeStamp") || es(d, "SubFilter", "ETSI.RFC3161"))
        return SelloDocumento{};
    if (auto *ref = d.buscar("Reference"))
        if (auto *a = std::get_if<escritura::Arreglo>(&ref->v))
            for (auto &e : *a) {
                auto *sr = std::get_if<escritura::Diccionario>(&e.v);
                if (!sr || !es(*sr, "TransformMethod", "DocMDP"))
                    continue;
                // The level stays 2 when /P is missing or not an integer. Other values are clamped
                // before being narrowed to int: 0 becomes 1 and 7 becomes 3.
                int p = 2;
                if (auto *tp = sr->buscar("TransformParams"))
                    if (auto *tpd = std::get_if<escritura::Diccionario>(&tp->v))
                        if (auto *pv = tpd->buscar("P"))
                            if (auto *i = std::get_if<int64_t>(&pv->v))
                                p = static_cast<int>(std::clamp<int64_t>(*i, 1, 3));
                return Certificacion{p};
            }
    return Aprobacion{};
}

// Decodes into a bounded sink first and falls back to the stored bytes. Gives nothing when either
// form is larger than MAX_FLUJO.
std::optional<Bytes> datos_flujo(QPDFObjectHandle h) {
    FlujoAcotado<Bytes> destino("dss", MAX_FLUJO);
    bool filtrado = false, bien = false;
    try {
        bien = h.pipeStreamData(&destino, &filtrado, 0, qpdf_dl_generalized, true, false);
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &) {
        bien = false;
    }
    // Tested before the result is used, so a cut-off stream is never handed on as if it were
    // whole.
    if (destino.excedido)
        return std::nullopt;
    // Success without filtering means the bytes came out as stored. That is the real content only
    // if the stream declares no /Filter; otherwise the raw data is taken below.
    if (bien && (filtrado || !h.getDict().hasKey("/Filter")))
        return std::move(destino.bytes);
    auto b = h.getRawStreamData();
    if (b->getSize() > MAX_FLUJO)
        return std::nullopt;
    return Bytes(b->getBuffer(), b->getBuffer() + b->getSize());
}

void recorrer_dss(QPDF &q, const std::function<void(int, QPDFObjectHandle)> &ver) {
    auto dss = q.getTrailer().getKey("/Root").getKey("/DSS");
    if (!dss.isDictionary())
        return;
    // The position in this array is the number passed to `ver`, and material_dss indexes its own
    // lists with it, so both orders must change together.
    const char *claves[] = {"/Certs", "/OCSPs", "/CRLs"};
    for (int i = 0; i < 3; ++i) {
        auto arr = dss.getKey(claves[i]);
        if (!arr.isArray())
            continue;
        for (auto &e : arr.getArrayAsVector())
            if (e.isIndirect() && e.isStream())
                ver(i, e);
    }
}

// If the walk throws, what was gathered until then is kept, so a damaged store yields less
// evidence instead of a failure. Running out of memory still goes up.
revocacion::MaterialValidacion material_dss(QPDF &q) {
    revocacion::MaterialValidacion m;
    std::vector<Bytes> *listas[] = {&m.certificados, &m.ocsp, &m.crl};
    try {
        recorrer_dss(q, [&](int i, QPDFObjectHandle f) {
            if (auto d = datos_flujo(f))
                listas[i]->push_back(std::move(*d));
        });
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &) {
    }
    return m;
}

// The name alone is not enough, since two authorities' certificates can share it with different
// keys; the signature decides. Skipping `c` itself keeps a self-signed certificate from becoming
// its own issuer. The pointer returned belongs to `lista`.
X509 *emisor_en(X509 *c, const std::vector<Certificado> &lista) {
    for (auto &x : lista)
        if (clave::nombres_iguales(X509_get_subject_name(x.get()), X509_get_issuer_name(c)) &&
            X509_cmp(x.get(), c) != 0 && cms::firmado_por(c, x.get()))
            return x.get();
    return nullptr;
}

Cadena cadena(X509 *firmante, const std::vector<Certificado> &pool,
              const std::vector<Certificado> &raices) {
    Cadena r;
    r.certificados.push_back(copia(firmante));
    auto igual = [](X509 *a, X509 *b) { return X509_cmp(a, b) == 0; };
    X509 *actual = firmante;
    for (size_t emisores = 0;;) {
        for (auto &raiz : raices)
            if (igual(actual, raiz.get())) {
                r.confiable = true;
                return r;
            }
        // Roots go before the pool, so the climb ends at a trusted issuer as soon as one fits.
        X509 *emisor = emisor_en(actual, raices);
        if (!emisor)
            emisor = emisor_en(actual, pool);
        if (!emisor) {
            auto cn = util::nombre_comun(X509_get_subject_name(actual));
            // Equal issuer and subject names separate a self-issued certificate that is not
            // trusted from one whose issuer was not found.
            r.problema =
                clave::nombres_iguales(X509_get_issuer_name(actual), X509_get_subject_name(actual))
                    ? "«" + cn + "» es autofirmado y no está entre las raíces de confianza"
                    : "falta el certificado del emisor de «" + cn + "»";
            return r;
        }
        r.certificados.push_back(copia(emisor));
        actual = emisor;
        // Bounds the climb, which certificates that issued each other could otherwise keep going
        // forever. The chain holds at most 13 certificates: the signer and 12 issuers.
        if (++emisores == MAX_ISSUERS) {
            r.problema = "cadena de certificados demasiado larga";
            return r;
        }
    }
}

const char *texto(Estado e) {
    switch (e) {
    case Estado::Valida:
        return "Valida";
    case Estado::ValidaConAvisos:
        return "ValidaConAvisos";
    case Estado::Desconocida:
        return "Desconocida";
    default:
        return "NoValida";
    }
}

} // namespace plumara_core::firma::validacion

namespace plumara_core::firma {

// A start marker without its end marker stops the search, and the certificates read before it are
// still returned.
std::vector<Certificado> leer_paquete_pem(std::span<const uint8_t> pem) {
    // Block by block, so one that does not decode costs only itself.
    std::vector<Certificado> r;
    std::string_view t(reinterpret_cast<const char *>(pem.data()), pem.size());
    const std::string_view inicio = "-----BEGIN CERTIFICATE-----",
                           fin = "-----END CERTIFICATE-----";
    size_t pos = 0;
    while ((pos = t.find(inicio, pos)) != std::string_view::npos) {
        size_t f = t.find(fin, pos);
        if (f == std::string_view::npos)
            break;
        auto bloque = t.substr(pos, f + fin.size() - pos);
        // Moves past the block before decoding it, so the search advances even if the block turns
        // out to be unreadable.
        pos = f + fin.size();
        BIO *b = BIO_new_mem_buf(bloque.data(), static_cast<int>(bloque.size()));
        X509 *x = b ? PEM_read_bio_X509(b, nullptr, nullptr, nullptr) : nullptr;
        BIO_free(b);
        if (x)
            r.emplace_back(x);
    }
    // Blocks that failed to decode leave entries in OpenSSL's error queue; they are expected here
    // and must not surface in a later message.
    ERR_clear_error();
    return r;
}

// Gives an empty list when the file cannot be opened; with no roots, cadena cannot mark any chain
// as trusted.
std::vector<Certificado> raices_sistema() {
    std::ifstream f("/etc/ssl/certs/ca-certificates.crt", std::ios::binary);
    if (!f)
        return {};
    std::string t((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return leer_paquete_pem(std::span(reinterpret_cast<const uint8_t *>(t.data()), t.size()));
}

Certificado leer_certificado(std::span<const uint8_t> bytes) {
    X509 *x = nullptr;
    // More than four bytes means at least the five that memcmp reads.
    if (bytes.size() > 4 && std::memcmp(bytes.data(), "-----", 5) == 0) {
        BIO *b = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
        x = b ? PEM_read_bio_X509(b, nullptr, nullptr, nullptr) : nullptr;
        BIO_free(b);
    } else {
        // d2i_X509 advances the pointer it is given, so it gets a copy.
        const unsigned char *p = bytes.data();
        x = d2i_X509(nullptr, &p, static_cast<long>(bytes.size()));
    }
    if (!x) {
        // The first queued error is taken before the queue is emptied. The fixed text in `b`
        // remains when OpenSSL queued nothing.
        unsigned long e = ERR_get_error();
        ERR_clear_error();
        char b[256] = "certificado ilegible";
        if (e)
            ERR_error_string_n(e, b, sizeof b);
        throw Error(b).contexto("el certificado no se puede leer");
    }
    return Certificado(x);
}

} // namespace plumara_core::firma

/*
 * Signs with private keys that stay in PKCS #11 tokens, reached through the modules p11-kit is
 * configured with. Listing and creating a signer share the first half: the tokens that pass the
 * filter are each read in a short session, and certificates with a matching key become identities.
 * To create a signer, one identity is picked, its issuers are gathered, and a lasting session is
 * opened, logged in and used to find the private key. Signing then works on that session and key
 * handle, which hold only while the modules stay initialised, so one Sesion owns them all. The
 * llavero functions at the end name return codes and convert signature formats.
 */
#include "motor/firma/llavero.h"

#include "motor/error.h"
#include "motor/firma/apariencia.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>

#include <p11-kit/p11-kit.h>
#include <p11-kit/pkcs11.h>
#include <p11-kit/uri.h>

namespace plumara_core::firma {

namespace {

// Serves both for a fingerprint that matches nothing and for a private key that cannot be found
// after login.
constexpr const char *SIN_IDENTIDAD =
    "no hay ninguna identidad con esa huella en el almacén de certificados";

// Every module p11-kit is configured with, initialised for one listing or one signer.
class Modulos {
public:
    // When this throws, the destructor does not run, so a null list is never released.
    Modulos() : lista_(p11_kit_modules_load_and_initialize(0)) {
        if (!lista_) {
            const char *m = p11_kit_message();
            throw Error(m ? m : "error desconocido")
                .contexto("no se pudieron cargar los módulos PKCS #11");
        }
    }
    ~Modulos() { p11_kit_modules_finalize_and_release(lista_); }
    Modulos(const Modulos &) = delete;
    Modulos &operator=(const Modulos &) = delete;

    std::vector<CK_FUNCTION_LIST *> todos() const {
        std::vector<CK_FUNCTION_LIST *> r;
        // p11-kit ends the list with a null pointer.
        for (auto **p = lista_; *p; ++p)
            r.push_back(*p);
        return r;
    }

private:
    CK_FUNCTION_LIST **lista_;
};

// The tokens a PKCS #11 URI names; without one, every token.
class Filtro {
public:
    // Without a text uri_ stays null, which admite takes as "every token".
    explicit Filtro(const std::optional<std::string> &texto) {
        if (!texto)
            return;
        uri_ = p11_kit_uri_new();
        if (!uri_)
            throw Error("sin memoria");
        if (p11_kit_uri_parse(texto->c_str(), P11_KIT_URI_FOR_TOKEN, uri_) != P11_KIT_URI_OK) {
            // The destructor does not run for a constructor that throws, so the URI has to be
            // freed here.
            p11_kit_uri_free(uri_);
            throw Error(formatear("dirección PKCS #11 no válida: {}", *texto));
        }
    }
    ~Filtro() {
        if (uri_)
            p11_kit_uri_free(uri_);
    }
    Filtro(const Filtro &) = delete;
    Filtro &operator=(const Filtro &) = delete;

    bool admite(CK_FUNCTION_LIST *f, CK_SLOT_ID ranura) const {
        if (!uri_)
            return true;
        CK_TOKEN_INFO info{};
        // Under a filter, a token that cannot describe itself counts as not matching.
        return f->C_GetTokenInfo(ranura, &info) == CKR_OK &&
               p11_kit_uri_match_token_info(uri_, &info) == 1;
    }

private:
    P11KitUri *uri_ = nullptr;
};

// The function list is borrowed from Modulos and is good only while that object lives.
struct Token {
    CK_FUNCTION_LIST *f = nullptr;
    CK_SLOT_ID ranura = 0;
};

// A read-only session, closed with its owner.
class Lectura {
public:
    explicit Lectura(const Token &t) : f_(t.f) {
        // PKCS #11 requires CKF_SERIAL_SESSION on every open; leaving out the read-write flag is
        // what makes the session read-only. If this fails the constructor throws, and no close is
        // attempted.
        CK_RV rv = f_->C_OpenSession(t.ranura, CKF_SERIAL_SESSION, nullptr, nullptr, &h_);
        if (rv != CKR_OK)
            throw Error(llavero::nombre_ckr(rv))
                .contexto("no se pudo abrir una sesión en el almacén de certificados");
    }
    ~Lectura() { f_->C_CloseSession(h_); }
    Lectura(const Lectura &) = delete;
    Lectura &operator=(const Lectura &) = delete;
    CK_FUNCTION_LIST *f() const { return f_; }
    CK_SESSION_HANDLE h() const { return h_; }

private:
    CK_FUNCTION_LIST *f_;
    CK_SESSION_HANDLE h_ = 0;
};

// Tokens present in the modules' slots, in module and slot order. A module whose slots cannot
// be listed is passed over, like an unreadable keychain item.
std::vector<Token> tokens(const Modulos &m, const Filtro &filtro) {
    std::vector<Token> r;
    for (CK_FUNCTION_LIST *f : m.todos()) {
        CK_ULONG n = 0;
        // CK_TRUE limits the answer to slots with a token in them, and the null buffer asks for
        // the count alone.
        if (f->C_GetSlotList(CK_TRUE, nullptr, &n) != CKR_OK || n == 0)
            continue;
        // The count comes from the module, so the space set aside for it is bounded.
        std::vector<CK_SLOT_ID> ranuras(std::min<CK_ULONG>(n, 256));
        n = ranuras.size();
        CK_RV rv = f->C_GetSlotList(CK_TRUE, ranuras.data(), &n);
        if (rv != CKR_OK && rv != CKR_BUFFER_TOO_SMALL)
            continue;
        // The count may have dropped since the first call, when a token was taken out; the unused
        // tail goes. The min keeps the resize from ever growing the list.
        ranuras.resize(std::min<size_t>(n, ranuras.size()));
        for (CK_SLOT_ID s : ranuras)
            if (filtro.admite(f, s))
                r.push_back({f, s});
    }
    return r;
}

// Handles of the objects that match the template, at most max of them. Errors are not reported: a
// search that fails midway gives what it had found, and one that cannot start gives nothing.
std::vector<CK_OBJECT_HANDLE> objetos(const Lectura &s, std::vector<CK_ATTRIBUTE> plantilla,
                                      size_t max) {
    std::vector<CK_OBJECT_HANDLE> r;
    if (s.f()->C_FindObjectsInit(s.h(), plantilla.data(), plantilla.size()) != CKR_OK)
        return r;
    CK_OBJECT_HANDLE lote[64];
    while (r.size() < max) {
        CK_ULONG n = 0;
        // Asks for no more than is still wanted: with a max of 100, first 64 and then 36. Zero
        // found marks the end of the search.
        if (s.f()->C_FindObjects(s.h(), lote, std::min<size_t>(64, max - r.size()), &n) != CKR_OK ||
            n == 0)
            break;
        r.insert(r.end(), lote, lote + n);
    }
    // A session holds one search at a time, so the next C_FindObjectsInit would be refused without
    // this.
    s.f()->C_FindObjectsFinal(s.h());
    return r;
}

struct CertificadoToken {
    Bytes valor; // CKA_VALUE: the DER certificate
    Bytes id;    // CKA_ID
};

// Value and id in two calls: the lengths, then the bytes.
std::optional<CertificadoToken> leer_certificado_token(const Lectura &s, CK_OBJECT_HANDLE o) {
    CK_ATTRIBUTE a[2] = {{CKA_VALUE, nullptr, 0}, {CKA_ID, nullptr, 0}};
    // With null buffers the token fills in only the lengths.
    if (s.f()->C_GetAttributeValue(s.h(), o, a, 2) != CKR_OK)
        return std::nullopt;
    // Lengths are checked before they are used to allocate. A certificate without a value is
    // useless, but an empty id is let through.
    if (a[0].ulValueLen == CK_UNAVAILABLE_INFORMATION || a[0].ulValueLen == 0 ||
        a[0].ulValueLen > llavero::MAX_VALOR || a[1].ulValueLen == CK_UNAVAILABLE_INFORMATION ||
        a[1].ulValueLen > llavero::MAX_VALOR)
        return std::nullopt;
    CertificadoToken c{Bytes(a[0].ulValueLen), Bytes(a[1].ulValueLen)};
    a[0].pValue = c.valor.data();
    a[1].pValue = c.id.data();
    // The second call reports lengths again; they must fit the buffers made from the first, and
    // the resizes below trim to what was really written.
    if (s.f()->C_GetAttributeValue(s.h(), o, a, 2) != CKR_OK || a[0].ulValueLen > c.valor.size() ||
        a[1].ulValueLen > c.id.size())
        return std::nullopt;
    c.valor.resize(a[0].ulValueLen);
    c.id.resize(a[1].ulValueLen);
    return c;
}

// The X.509 certificates of one token.
std::vector<CertificadoToken> buscar(const Lectura &s) {
    // The template holds pointers to these two locals, which therefore have to last through the
    // search.
    CK_OBJECT_CLASS clase = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE tipo = CKC_X_509;
    auto hs =
        objetos(s, {{CKA_CLASS, &clase, sizeof clase}, {CKA_CERTIFICATE_TYPE, &tipo, sizeof tipo}},
                llavero::MAX_OBJETOS);
    std::vector<CertificadoToken> r;
    for (auto h : hs)
        if (auto c = leer_certificado_token(s, h))
            r.push_back(std::move(*c));
    return r;
}

// The first object of that class with that id. The id is taken by value because CK_ATTRIBUTE wants
// a pointer to non-const data. identidades uses the result only to learn whether a key exists.
std::optional<CK_OBJECT_HANDLE> clave(const Lectura &s, CK_OBJECT_CLASS clase, Bytes id) {
    auto hs = objetos(s, {{CKA_CLASS, &clase, sizeof clase}, {CKA_ID, id.data(), id.size()}}, 1);
    if (hs.empty())
        return std::nullopt;
    return hs.front();
}

// The result is empty when the bytes are not a certificate, and callers have to test for that.
// d2i_X509 advances the pointer it is given, hence the local p.
Certificado analizar(const Bytes &der) {
    const unsigned char *p = der.data();
    return Certificado(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

// der is kept for the fingerprint, and id for finding the private key once logged in.
struct Identidad {
    Token token;
    Bytes der;
    Bytes id;
    Certificado certificado;
};

// Certificates with a key of the same CKA_ID on their token: a private key, or (while the token
// hides its private keys until login) a public key. Unreadable ones are left out.
std::vector<Identidad> identidades(const Modulos &m, const Filtro &filtro) {
    std::vector<Identidad> r;
    for (const Token &t : tokens(m, filtro)) {
        try {
            Lectura s(t);
            for (auto &c : buscar(s)) {
                // No login has happened yet, so the lack of a visible private key proves nothing;
                // the public key then stands in for it.
                if (!clave(s, CKO_PRIVATE_KEY, c.id) && !clave(s, CKO_PUBLIC_KEY, c.id))
                    continue;
                Certificado x = analizar(c.valor);
                if (!x)
                    continue;
                r.push_back({t, std::move(c.valor), std::move(c.id), std::move(x)});
            }
        } catch (const Error &) {
            // A token that refuses a session lists nothing.
        }
    }
    return r;
}

// Issuers of `elegido` among every certificate of the tokens, up to a self-issued root or the
// first missing link.
std::vector<Certificado> cadena_de(const Modulos &m, const Filtro &filtro, X509 *elegido) {
    // Collected without asking for a key, since issuers normally have none on the token.
    std::vector<Certificado> otros;
    for (const Token &t : tokens(m, filtro)) {
        try {
            Lectura s(t);
            // The chosen certificate itself is left out, wherever a copy of it turns up.
            for (auto &c : buscar(s))
                if (Certificado x = analizar(c.valor); x && X509_cmp(x.get(), elegido) != 0)
                    otros.push_back(std::move(x));
        } catch (const Error &) {
        }
    }
    std::vector<Certificado> r;
    X509 *ultimo = elegido;
    for (auto &c : clave::ordenar_cadena(elegido, std::move(otros))) {
        // Takes a certificate only if its subject is the issuer of the last one taken, and nothing
        // more once that one is self-issued. For a leaf, its intermediate and a root, ultimo moves
        // along all three, and any unrelated certificates after them are passed over.
        if (clave::nombres_iguales(X509_get_issuer_name(ultimo), X509_get_subject_name(ultimo)) ||
            !clave::nombres_iguales(X509_get_subject_name(c.get()), X509_get_issuer_name(ultimo)))
            continue;
        r.push_back(std::move(c));
        // Points at the X509 itself, not at the vector's element, so it stays good when the vector
        // grows.
        ultimo = r.back().get();
    }
    return r;
}

// Wipes the PIN however the caller leaves.
struct Borrar {
    std::optional<std::string> &pin;
    ~Borrar() {
        if (pin) {
            OPENSSL_cleanse(pin->data(), pin->size());
            pin.reset();
        }
    }
};

void iniciar_sesion(const Token &t, CK_SESSION_HANDLE h, std::optional<std::string> &pin) {
    CK_TOKEN_INFO info{};
    CK_RV rv = t.f->C_GetTokenInfo(t.ranura, &info);
    if (rv != CKR_OK)
        throw Error(llavero::nombre_ckr(rv))
            .contexto("no se pudo leer el estado del almacén de certificados");
    // A token that asks for no login is ready as it is, and a PIN given for it goes unused.
    if (!(info.flags & CKF_LOGIN_REQUIRED))
        return;
    // Here the PIN is entered on the device itself, so a null one is passed even if the caller
    // supplied one.
    if (info.flags & CKF_PROTECTED_AUTHENTICATION_PATH)
        rv = t.f->C_Login(h, CKU_USER, nullptr, 0);
    else if (pin)
        rv = t.f->C_Login(h, CKU_USER, reinterpret_cast<CK_UTF8CHAR *>(pin->data()), pin->size());
    else
        throw Error::codigo("PIN");
    switch (rv) {
    case CKR_OK:
    // Login belongs to the application's use of the token, not to one session, so another session
    // may already have done it.
    case CKR_USER_ALREADY_LOGGED_IN:
        return;
    case CKR_PIN_INCORRECT:
    case CKR_PIN_INVALID:
    case CKR_PIN_LEN_RANGE:
        throw Error("el PIN no es correcto");
    case CKR_PIN_LOCKED:
        throw Error("el PIN está bloqueado");
    default:
        throw Error(llavero::nombre_ckr(rv))
            .contexto("no se pudo iniciar sesión en el almacén de certificados");
    }
}

} // namespace

// Everything a signer needs to keep alive. The destructor's body closes the session before the
// members go, so the modules are still loaded at that moment.
struct FirmanteLlavero::Sesion {
    Modulos modulos;
    Token token;
    CK_SESSION_HANDLE h = 0;
    // Set only after a successful open, so that the destructor does not close a session that never
    // existed.
    bool abierta = false;
    CK_OBJECT_HANDLE clave = 0;

    ~Sesion() {
        if (abierta)
            token.f->C_CloseSession(h);
    }
};

// These are defined here because destroying a Sesion needs its complete type.
FirmanteLlavero::FirmanteLlavero(FirmanteLlavero &&) noexcept = default;
FirmanteLlavero &FirmanteLlavero::operator=(FirmanteLlavero &&) noexcept = default;
FirmanteLlavero::~FirmanteLlavero() = default;

std::vector<IdentidadLlavero> FirmanteLlavero::listar(const std::optional<std::string> &token) {
    // Built before the modules are loaded, so a malformed address fails early.
    Filtro filtro(token);
    Modulos m;
    std::vector<IdentidadLlavero> r;
    for (auto &i : identidades(m, filtro)) {
        X509 *c = i.certificado.get();
        // The SHA-1 of the DER is the fingerprint that nuevo compares with to pick an identity. No
        // login is made for a listing.
        r.push_back({util::nombre_comun(X509_get_subject_name(c)),
                     util::nombre_comun(X509_get_issuer_name(c)),
                     apariencia::nombre_distintivo(X509_get_subject_name(c)), util::sha1(i.der)});
    }
    return r;
}

FirmanteLlavero FirmanteLlavero::nuevo(const std::optional<std::string> &token,
                                       const std::optional<Bytes> &huella,
                                       std::optional<std::string> pin) {
    // Declared first so that the PIN is wiped on every way out, errors included.
    Borrar borrar{pin};
    Filtro filtro(token);
    // On the heap, so the session keeps its address when the signer is moved.
    auto sesion = std::make_unique<Sesion>();
    auto todas = identidades(sesion->modulos, filtro);

    std::optional<Identidad> elegida;
    if (huella) {
        for (auto &i : todas)
            if (util::sha1(i.der) == *huella) {
                // If the same certificate is on two tokens, the first in module and slot order is
                // used.
                elegida = std::move(i);
                break;
            }
        if (!elegida)
            throw Error(SIN_IDENTIDAD);
    } else {
        // Without a fingerprint there must be exactly one identity; none or several is an error
        // that gives the count.
        if (todas.size() != 1)
            throw Error(formatear(
                "hay {} identidades en el almacén de certificados: indica cuál con su huella",
                todas.size()));
        elegida = std::move(todas.front());
    }

    FirmanteLlavero f;
    f.algoritmo_ = clave::algoritmo_de_certificado(elegida->certificado.get());
    // Has to be done while elegida still holds the certificate, which is moved into the signer at
    // the end.
    f.cadena_ = cadena_de(sesion->modulos, filtro, elegida->certificado.get());

    sesion->token = elegida->token;
    // A session of its own, because those used for listing are closed by now. Signing needs no
    // write access.
    CK_RV rv = sesion->token.f->C_OpenSession(sesion->token.ranura, CKF_SERIAL_SESSION, nullptr,
                                              nullptr, &sesion->h);
    if (rv != CKR_OK)
        throw Error(llavero::nombre_ckr(rv))
            .contexto("no se pudo abrir una sesión en el almacén de certificados");
    sesion->abierta = true;
    // Must come before the key search, as the token may hide private keys until login. If it
    // throws, the session is closed with sesion.
    iniciar_sesion(sesion->token, sesion->h, pin);

    CK_OBJECT_CLASS privada = CKO_PRIVATE_KEY;
    Bytes id = elegida->id;
    CK_ATTRIBUTE plantilla[2] = {{CKA_CLASS, &privada, sizeof privada},
                                 {CKA_ID, id.data(), id.size()}};
    CK_ULONG n = 0;
    auto *fl = sesion->token.f;
    if (fl->C_FindObjectsInit(sesion->h, plantilla, 2) != CKR_OK)
        throw Error(SIN_IDENTIDAD);
    rv = fl->C_FindObjects(sesion->h, &sesion->clave, 1, &n);
    // Ends the search before the result is judged, so it is not left active on either outcome.
    fl->C_FindObjectsFinal(sesion->h);
    if (rv != CKR_OK || n == 0)
        throw Error(SIN_IDENTIDAD);

    f.certificado_ = std::move(elegida->certificado);
    f.sesion_ = std::move(sesion);
    return f;
}

namespace {

// Listed by the token and able to sign. Some tokens answer C_GetMechanismInfo for mechanisms
// they were configured not to offer, and then refuse them in C_SignInit.
bool ofrece(const Token &t, CK_MECHANISM_TYPE m) {
    CK_ULONG n = 0;
    // The count is the token's word, so an implausible one is refused before allocating.
    if (t.f->C_GetMechanismList(t.ranura, nullptr, &n) != CKR_OK || n == 0 || n > 4096)
        return false;
    std::vector<CK_MECHANISM_TYPE> lista(n);
    if (t.f->C_GetMechanismList(t.ranura, lista.data(), &n) != CKR_OK)
        return false;
    lista.resize(std::min<size_t>(n, lista.size()));
    if (std::find(lista.begin(), lista.end(), m) == lista.end())
        return false;
    CK_MECHANISM_INFO info{};
    return t.f->C_GetMechanismInfo(t.ranura, m, &info) == CKR_OK && (info.flags & CKF_SIGN);
}

} // namespace

// Prefers to let the token hash; otherwise it hashes here and asks for the bare signature. All
// calls on one signer share its session, which carries one signing operation at a time, so they
// must not overlap.
Bytes FirmanteLlavero::firmar(Resumen r, Trozo datos) const {
    const Sesion &s = *sesion_;
    // Used as the column of the table below, so the values of Resumen have to follow the order
    // SHA-256, SHA-384, SHA-512 from zero.
    const size_t i = static_cast<size_t>(r);
    const bool rsa = algoritmo_ == AlgoritmoClave::Rsa;
    const CK_MECHANISM_TYPE combinados[2][3] = {
        {CKM_SHA256_RSA_PKCS, CKM_SHA384_RSA_PKCS, CKM_SHA512_RSA_PKCS},
        {CKM_ECDSA_SHA256, CKM_ECDSA_SHA384, CKM_ECDSA_SHA512}};
    CK_MECHANISM mecanismo{combinados[rsa ? 0 : 1][i], nullptr, 0};
    Bytes entrada;
    if (ofrece(s.token, mecanismo.mechanism)) {
        // These mechanisms hash on the token, so the data goes in whole.
        entrada.assign(datos.begin(), datos.end());
    } else if (rsa) {
        // CKM_RSA_PKCS only pads and signs; the structure that names the hash has to be built
        // here.
        mecanismo.mechanism = CKM_RSA_PKCS;
        entrada = llavero::digest_info(r, util::calcular(r, datos));
    } else {
        // Raw ECDSA signs the digest cut to the length of the curve's order.
        mecanismo.mechanism = CKM_ECDSA;
        entrada = util::calcular(r, datos);
        // 32 bytes for P-256 and 48 otherwise. A SHA-512 digest of 64 bytes is cut to 32 on P-256,
        // while a SHA-256 digest stays at 32 on either.
        entrada.resize(
            std::min<size_t>(entrada.size(), algoritmo_ == AlgoritmoClave::EcdsaP256 ? 32 : 48));
    }

    auto fallo = [](CK_RV rv) {
        return Error(
            formatear("el almacén de certificados no ha firmado: {}", llavero::nombre_ckr(rv)));
    };
    CK_FUNCTION_LIST *f = s.token.f;
    CK_RV rv = f->C_SignInit(s.h, &mecanismo, s.clave);
    if (rv != CKR_OK)
        throw fallo(rv);
    CK_ULONG n = 0;
    // Asking for the length with a null buffer leaves the operation active, so the second C_Sign
    // needs no new C_SignInit.
    rv = f->C_Sign(s.h, entrada.data(), entrada.size(), nullptr, &n);
    if (rv != CKR_OK)
        throw fallo(rv);
    Bytes firma(n);
    rv = f->C_Sign(s.h, entrada.data(), entrada.size(), firma.data(), &n);
    if (rv != CKR_OK)
        throw fallo(rv);
    // The first length may be an upper bound; the second is what was written.
    firma.resize(std::min<size_t>(n, firma.size()));
    // PKCS #11 returns ECDSA signatures as r and s side by side, which ecdsa_der turns into DER.
    // RSA signatures need no change.
    return rsa ? firma : llavero::ecdsa_der(firma);
}

namespace llavero {

std::string nombre_ckr(unsigned long rv) {
// Pairs a constant with its own spelling; #x keeps the name because its argument is not expanded.
#define CKR(x)                                                                                     \
    { x, #x }
    static const std::pair<unsigned long, const char *> nombres[] = {
        CKR(CKR_OK),
        CKR(CKR_CANCEL),
        CKR(CKR_HOST_MEMORY),
        CKR(CKR_SLOT_ID_INVALID),
        CKR(CKR_GENERAL_ERROR),
        CKR(CKR_FUNCTION_FAILED),
        CKR(CKR_ARGUMENTS_BAD),
        CKR(CKR_ATTRIBUTE_SENSITIVE),
        CKR(CKR_ATTRIBUTE_TYPE_INVALID),
        CKR(CKR_ATTRIBUTE_VALUE_INVALID),
        CKR(CKR_ACTION_PROHIBITED),
        CKR(CKR_DATA_INVALID),
        CKR(CKR_DATA_LEN_RANGE),
        CKR(CKR_DEVICE_ERROR),
        CKR(CKR_DEVICE_MEMORY),
        CKR(CKR_DEVICE_REMOVED),
        CKR(CKR_FUNCTION_CANCELED),
        CKR(CKR_FUNCTION_NOT_SUPPORTED),
        CKR(CKR_KEY_HANDLE_INVALID),
        CKR(CKR_KEY_SIZE_RANGE),
        CKR(CKR_KEY_TYPE_INCONSISTENT),
        CKR(CKR_KEY_FUNCTION_NOT_PERMITTED),
        CKR(CKR_MECHANISM_INVALID),
        CKR(CKR_MECHANISM_PARAM_INVALID),
        CKR(CKR_OBJECT_HANDLE_INVALID),
        CKR(CKR_OPERATION_ACTIVE),
        CKR(CKR_OPERATION_NOT_INITIALIZED),
        CKR(CKR_PIN_INCORRECT),
        CKR(CKR_PIN_INVALID),
        CKR(CKR_PIN_LEN_RANGE),
        CKR(CKR_PIN_EXPIRED),
        CKR(CKR_PIN_LOCKED),
        CKR(CKR_SESSION_CLOSED),
        CKR(CKR_SESSION_COUNT),
        CKR(CKR_SESSION_HANDLE_INVALID),
        CKR(CKR_SESSION_READ_ONLY),
        CKR(CKR_TEMPLATE_INCOMPLETE),
        CKR(CKR_TEMPLATE_INCONSISTENT),
        CKR(CKR_TOKEN_NOT_PRESENT),
        CKR(CKR_TOKEN_NOT_RECOGNIZED),
        CKR(CKR_USER_ALREADY_LOGGED_IN),
        CKR(CKR_USER_NOT_LOGGED_IN),
        CKR(CKR_USER_PIN_NOT_INITIALIZED),
        CKR(CKR_USER_TYPE_INVALID),
        CKR(CKR_USER_ANOTHER_ALREADY_LOGGED_IN),
        CKR(CKR_BUFFER_TOO_SMALL),
        CKR(CKR_CRYPTOKI_NOT_INITIALIZED),
        CKR(CKR_CRYPTOKI_ALREADY_INITIALIZED),
        CKR(CKR_FUNCTION_REJECTED),
    };
#undef CKR
    for (const auto &[v, n] : nombres)
        if (v == rv)
            return n;
    char b[32];
    // A code outside the table is still shown, in hex with eight digits: 0x80000001 gives
    // CKR_0x80000001.
    std::snprintf(b, sizeof b, "CKR_0x%08lX", rv);
    return b;
}

Bytes ecdsa_der(Trozo rs) {
    // The two numbers take equal halves, so an odd length cannot be split. 64 bytes, for example,
    // give an r and an s of 32 each.
    if (rs.empty() || rs.size() % 2 != 0 || rs.size() > 264)
        throw Error("el almacén de certificados devolvió una firma ECDSA ilegible");
    const int mitad = static_cast<int>(rs.size() / 2);
    BIGNUM *r = BN_bin2bn(rs.data(), mitad, nullptr);
    BIGNUM *s = BN_bin2bn(rs.data() + mitad, mitad, nullptr);
    ECDSA_SIG *sig = ECDSA_SIG_new();
    // Once ECDSA_SIG_set0 succeeds, sig owns r and s, and freeing sig frees them. If anything here
    // fails they are still separate, so all three are freed; these functions accept null.
    if (!r || !s || !sig || ECDSA_SIG_set0(sig, r, s) != 1) {
        BN_free(r);
        BN_free(s);
        ECDSA_SIG_free(sig);
        throw Error("sin memoria");
    }
    // Starting from null makes i2d_ECDSA_SIG allocate the buffer, which is copied and then given
    // back with OPENSSL_free.
    unsigned char *p = nullptr;
    int n = i2d_ECDSA_SIG(sig, &p);
    ECDSA_SIG_free(sig);
    if (n <= 0)
        throw Error("no se pudo codificar la firma ECDSA");
    Bytes der(p, p + n);
    OPENSSL_free(p);
    return der;
}

// The digest must have been made with the same r, because the chosen header also states its
// length; nothing here checks that. For SHA-256 the result is 19 bytes of header and 32 of digest,
// 51 in all.
Bytes digest_info(Resumen r, Trozo resumen) {
    // SEQUENCE { AlgorithmIdentifier { OID, NULL }, OCTET STRING } before the digest.
    static const uint8_t sha256[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                     0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
    static const uint8_t sha384[] = {0x30, 0x41, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                     0x65, 0x03, 0x04, 0x02, 0x02, 0x05, 0x00, 0x04, 0x30};
    static const uint8_t sha512[] = {0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                     0x65, 0x03, 0x04, 0x02, 0x03, 0x05, 0x00, 0x04, 0x40};
    Trozo cabeza = r == Resumen::Sha256   ? Trozo(sha256)
                   : r == Resumen::Sha384 ? Trozo(sha384)
                                          : Trozo(sha512);
    Bytes b(cabeza.size() + resumen.size());
    std::copy(cabeza.begin(), cabeza.end(), b.begin());
    std::copy(resumen.begin(), resumen.end(), b.begin() + cabeza.size());
    return b;
}

} // namespace llavero

} // namespace plumara_core::firma

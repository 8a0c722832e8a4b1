/*
 * Checks a file against a minisign signature and public key, both given as the Base64 of their
 * whole text files. verificar_firma decodes and splits these texts, matches the key ids and
 * verifies first the package, then the trusted comment, and finally the version named in that
 * comment. The order matters: the comment may be relied on only once its own signature holds.
 * Failure is reported by throwing, so a normal return means that the checks passed.
 */
#include "actualizar/firma.h"

#include "motor/error.h"

#include <openssl/evp.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace plumara_actualizar {

using plumara_core::Error;

namespace {

constexpr const char *FIRMA_MALA = "la firma de la actualización no es válida";

// Gives the 6-bit value of a character in the standard alphabet, or -1 for others, among them '='
// and line breaks.
int valor64(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Splits at newlines and drops one carriage return per line, so "a\r\nb\n" gives "a" and "b". A
// final newline adds no empty line, but empty lines in between are kept and count as positions.
std::vector<std::string> lineas(std::string_view texto) {
    std::vector<std::string> r;
    size_t inicio = 0;
    while (inicio < texto.size()) {
        size_t fin = texto.find('\n', inicio);
        std::string l(
            texto.substr(inicio, fin == std::string_view::npos ? texto.npos : fin - inicio));
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        r.push_back(std::move(l));
        if (fin == std::string_view::npos)
            break;
        inicio = fin + 1;
    }
    return r;
}

struct LiberarClave {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct LiberarMd {
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};

bool ed25519(const uint8_t clave[32], const uint8_t firma[64], const uint8_t *datos, size_t n) {
    std::unique_ptr<EVP_PKEY, LiberarClave> k(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, clave, 32));
    std::unique_ptr<EVP_MD_CTX, LiberarMd> ctx(EVP_MD_CTX_new());
    // The digest argument is null because Ed25519 does its own hashing and takes the message in
    // one piece.
    if (!k || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, k.get()) != 1)
        throw Error("no se puede preparar la verificación de la firma");
    static const uint8_t vacio = 0;
    // For an empty message datos may be null, so a valid address is passed with length 0. Only the
    // result 1 counts as valid; a mismatch and an internal error both give false.
    return EVP_DigestVerify(ctx.get(), firma, 64, n ? datos : &vacio, n) == 1;
}

// The file read from its start, mapped; released with the object.
class Mapa {
public:
    explicit Mapa(int fd) {
        struct stat st {};
        if (fstat(fd, &st) != 0)
            throw Error("no se puede leer el paquete descargado");
        n_ = static_cast<size_t>(st.st_size);
        // mmap refuses a length of 0, so an empty file stays unmapped, with null data and size 0.
        if (n_ == 0)
            return;
        // Mapping from offset 0 ignores the file position, which the download left at the end. The
        // descriptor still belongs to the caller, and the file must not shrink while mapped, or
        // reading the lost pages raises SIGBUS.
        p_ = mmap(nullptr, n_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (p_ == MAP_FAILED) {
            p_ = nullptr;
            throw Error("no se puede leer el paquete descargado");
        }
    }
    ~Mapa() {
        if (p_)
            munmap(p_, n_);
    }
    // A copy would unmap the same pages a second time.
    Mapa(const Mapa &) = delete;
    Mapa &operator=(const Mapa &) = delete;
    const uint8_t *datos() const { return static_cast<const uint8_t *>(p_); }
    size_t tamano() const { return n_; }

private:
    void *p_ = nullptr;
    size_t n_ = 0;
};

std::vector<uint8_t> blake2b(const Mapa &m) {
    std::unique_ptr<EVP_MD_CTX, LiberarMd> ctx(EVP_MD_CTX_new());
    std::vector<uint8_t> r(64);
    unsigned n = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), m.datos(), m.tamano()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), r.data(), &n) != 1 || n != 64)
        throw Error("no se puede calcular el resumen del paquete");
    return r;
}

// Compares whole words separated by spaces or tabs. For version "1.27.0", the comment "file:x
// version:1.27.0" matches, while "version:1.27.0+2400" does not, since the word goes on.
bool tiene_version(const std::string &comentario, const std::string &version) {
    const std::string buscado = "version:" + version;
    size_t inicio = 0;
    // After the last word inicio becomes size + 1, which ends the loop before compare could get a
    // position outside the text.
    while (inicio <= comentario.size()) {
        size_t fin = comentario.find_first_of(" \t", inicio);
        if (fin == std::string::npos)
            fin = comentario.size();
        if (comentario.compare(inicio, fin - inicio, buscado) == 0)
            return true;
        inicio = fin + 1;
    }
    return false;
}

} // namespace

// Strict decoding: the length must be a multiple of 4, and spaces or line breaks are refused.
// Empty text gives an empty vector, not a failure, so callers have to check the size.
std::optional<std::vector<uint8_t>> base64(std::string_view texto) {
    if (texto.size() % 4 != 0)
        return std::nullopt;
    std::vector<uint8_t> r;
    r.reserve(texto.size() / 4 * 3);
    for (size_t i = 0; i < texto.size(); i += 4) {
        int v[4];
        int relleno = 0;
        for (int k = 0; k < 4; ++k) {
            char c = texto[i + k];
            // Padding is accepted only in the last two places of the final group. Elsewhere '='
            // goes to valor64 and fails, and a character after padding is refused as well.
            if (c == '=' && i + 4 == texto.size() && k >= 2) {
                v[k] = 0;
                ++relleno;
                continue;
            }
            if (relleno)
                return std::nullopt;
            v[k] = valor64(c);
            if (v[k] < 0)
                return std::nullopt;
        }
        // Four 6-bit values make 24 bits, of which padding drops the last bytes. "QUI=" gives 16,
        // 20, 8 and 0, so b is 0x414200 and the output is 0x41, 0x42.
        uint32_t b = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) |
                     uint32_t(v[3]);
        r.push_back(static_cast<uint8_t>(b >> 16));
        if (relleno < 2)
            r.push_back(static_cast<uint8_t>(b >> 8));
        if (relleno < 1)
            r.push_back(static_cast<uint8_t>(b));
    }
    return r;
}

void verificar_firma(int fd, const std::string &firma_b64, const std::string &clave_b64,
                     const std::optional<std::string> &version) {
    // The key: a comment line, then "Ed", the key id and the Ed25519 key.
    auto archivo_clave = base64(clave_b64);
    if (!archivo_clave)
        throw Error("la clave pública de las actualizaciones no es válida");
    auto lc = lineas(std::string_view(reinterpret_cast<const char *>(archivo_clave->data()),
                                      archivo_clave->size()));
    auto clave = lc.size() >= 2 ? base64(lc[1]) : std::nullopt;
    // 42 bytes are 2 of algorithm mark, 8 of key id and 32 of key.
    if (!clave || clave->size() != 42 || (*clave)[0] != 'E' || (*clave)[1] != 'd')
        throw Error("la clave pública de las actualizaciones no es válida");

    auto archivo_firma = base64(firma_b64);
    if (!archivo_firma)
        throw Error(FIRMA_MALA);
    auto lf = lineas(std::string_view(reinterpret_cast<const char *>(archivo_firma->data()),
                                      archivo_firma->size()));
    const std::string prefijo = "trusted comment: ";
    // The lines are an untrusted comment, the signature, the trusted comment and the global
    // signature; further lines are ignored. The text after the first prefix is not used, as
    // nothing signs it.
    if (lf.size() < 4 || lf[0].rfind("untrusted comment:", 0) != 0 || lf[2].rfind(prefijo, 0) != 0)
        throw Error(FIRMA_MALA);
    auto firma = base64(lf[1]);
    auto global = base64(lf[3]);
    // 74 bytes are the mark, the key id and a 64-byte signature; the global one is the bare 64
    // bytes.
    if (!firma || firma->size() != 74 || !global || global->size() != 64)
        throw Error(FIRMA_MALA);
    bool resumida;
    // "Ed" signs the file's bytes directly, and "ED" signs their 64-byte BLAKE2b digest.
    if ((*firma)[0] == 'E' && (*firma)[1] == 'd')
        resumida = false;
    else if ((*firma)[0] == 'E' && (*firma)[1] == 'D')
        resumida = true;
    else
        throw Error("la firma de la actualización usa un algoritmo desconocido");
    // Comparing the ids gives a clearer error for a wrong key; the proof is the signature check
    // below.
    if (std::memcmp(firma->data() + 2, clave->data() + 2, 8) != 0)
        throw Error("la actualización está firmada con otra clave");

    // Skips the 2-byte mark and the 8-byte id. Both pointers refer into vectors that must stay
    // unchanged until the last check.
    const uint8_t *pk = clave->data() + 10;
    const uint8_t *sig = firma->data() + 10;
    Mapa m(fd);
    bool valida;
    if (resumida) {
        auto resumen = blake2b(m);
        valida = ed25519(pk, sig, resumen.data(), resumen.size());
    } else {
        valida = ed25519(pk, sig, m.datos(), m.tamano());
    }
    if (!valida)
        throw Error(FIRMA_MALA);

    std::string comentario = lf[2].substr(prefijo.size());
    // The global signature covers the 64 signature bytes followed by the comment without its
    // prefix, so a comment cannot be moved to another package's signature.
    std::vector<uint8_t> firmado(sig, sig + 64);
    firmado.insert(firmado.end(), comentario.begin(), comentario.end());
    if (!ed25519(pk, global->data(), firmado.data(), firmado.size()))
        throw Error("el comentario de confianza de la firma no es válido");
    if (version && !tiene_version(comentario, *version))
        throw Error(plumara_core::formatear(
            "la firma no corresponde a la versión {} de la actualización", *version));
}

} // namespace plumara_actualizar

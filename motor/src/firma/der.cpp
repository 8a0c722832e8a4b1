/*
 * Builds DER values from the inside out and takes them apart again. Composite values go through
 * `tlv`, which puts the tag and length before finished content, so callers encode the inner values
 * first and pass the results outwards. Reading goes through `Lector`, which moves its slice past
 * each element it returns; the elements are views into the caller's buffer, which must outlive
 * them. Malformed input ends in an `Error`, except in `largo_elemento`, which measures BER on its
 * own and answers with nothing.
 */
#include "motor/firma/der.h"

#include "motor/error.h"

#include <algorithm>

#include <openssl/asn1.h>
#include <openssl/objects.h>

namespace plumara_core::firma::der {

// Lengths below 0x80 take one byte. Longer ones take a count byte with the top bit set, then the
// length in big-endian order without leading zeros: 300 bytes of content give 82 01 2C. `largo`
// collects the bytes lowest first, so they are written out backwards.
Bytes tlv(uint8_t e, Trozo contenido) {
    Bytes r;
    r.reserve(contenido.size() + 6);
    r.push_back(e);
    size_t n = contenido.size();
    if (n < 0x80) {
        r.push_back(static_cast<uint8_t>(n));
    } else {
        uint8_t largo[8];
        int k = 0;
        for (size_t v = n; v; v >>= 8)
            largo[k++] = static_cast<uint8_t>(v & 0xFF);
        r.push_back(static_cast<uint8_t>(0x80 | k));
        while (k)
            r.push_back(largo[--k]);
    }
    r.insert(r.end(), contenido.begin(), contenido.end());
    return r;
}

Bytes secuencia(std::initializer_list<Trozo> partes) {
    Bytes c;
    for (auto p : partes)
        c.insert(c.end(), p.begin(), p.end());
    return tlv(etiqueta::SECUENCIA, c);
}

// `elementos` is taken by value, so sorting leaves the caller's order alone. The sort also puts
// equal encodings side by side, which `adjacent_find` needs to see duplicates. `e` changes only
// the outer tag.
Bytes conjunto(std::vector<Bytes> elementos, uint8_t e) {
    std::sort(elementos.begin(), elementos.end());
    if (std::adjacent_find(elementos.begin(), elementos.end()) != elementos.end())
        throw Error("error de codificación: dos elementos iguales en un conjunto DER");
    Bytes c;
    for (const auto &x : elementos)
        c.insert(c.end(), x.begin(), x.end());
    return tlv(e, c);
}

Bytes oid(std::string_view punteado) {
    std::string texto(punteado);
    // The 1 makes OpenSSL accept only the dotted form, not registered names.
    ASN1_OBJECT *o = OBJ_txt2obj(texto.c_str(), 1);
    if (!o)
        throw Error(formatear("identificador mal formado: {}", punteado));
    unsigned char *p = nullptr;
    // With a null `p` OpenSSL allocates the buffer, which has to go back through OPENSSL_free once
    // copied.
    int n = i2d_ASN1_OBJECT(o, &p);
    ASN1_OBJECT_free(o);
    if (n <= 0)
        throw Error(formatear("identificador mal formado: {}", punteado));
    Bytes r(p, p + n);
    OPENSSL_free(p);
    return r;
}

Bytes octetos(Trozo contenido) {
    return tlv(etiqueta::OCTETOS, contenido);
}
Bytes entero_crudo(Trozo contenido) {
    return tlv(etiqueta::ENTERO, contenido);
}

Bytes entero(int64_t v) {
    Bytes c;
    // Big-endian two's complement, minimal.
    for (int i = 7; i >= 0; --i)
        c.push_back(static_cast<uint8_t>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF));
    size_t quitar = 0;
    // Drops a leading byte while it only repeats the sign bit of the next one, keeping at least
    // one byte: 127 gives 7F, 128 gives 00 80, -128 gives 80 and 0 gives 00.
    while (quitar + 1 < c.size() && ((c[quitar] == 0 && !(c[quitar + 1] & 0x80)) ||
                                     (c[quitar] == 0xFF && (c[quitar + 1] & 0x80))))
        ++quitar;
    c.erase(c.begin(), c.begin() + quitar);
    return entero_crudo(c);
}

Bytes nulo() {
    return {etiqueta::NULO, 0};
}
Bytes booleano(bool v) {
    return {etiqueta::BOOLEANO, 1, static_cast<uint8_t>(v ? 0xFF : 0)};
}

Bytes algoritmo(std::string_view punteado, bool con_nulo) {
    auto o = oid(punteado);
    if (con_nulo) {
        auto n = nulo();
        return secuencia({o, n});
    }
    return secuencia({o});
}

std::optional<uint8_t> Lector::siguiente_etiqueta() const {
    if (resto_.empty())
        return std::nullopt;
    return resto_[0];
}

Elemento Lector::leer() {
    if (resto_.size() < 2)
        throw Error("DER truncado");
    Elemento e;
    e.etiqueta = resto_[0];
    if ((e.etiqueta & 0x1F) == 0x1F)
        throw Error("DER con etiqueta de varios bytes");
    size_t cabecera = 2, n = resto_[1];
    if (n == 0x80)
        throw Error("DER con longitud indefinida");
    if (n > 0x80) {
        size_t k = n & 0x7F;
        // Besides limiting the length to four bytes, this keeps `cabecera` within `resto_.size()`,
        // so the subtraction in the next size test cannot wrap.
        if (k > 4 || resto_.size() < 2 + k)
            throw Error("DER con longitud no válida");
        n = 0;
        for (size_t i = 0; i < k; ++i)
            n = (n << 8) | resto_[2 + i];
        cabecera += k;
    }
    if (n > resto_.size() - cabecera)
        throw Error("DER truncado");
    e.contenido = resto_.subspan(cabecera, n);
    e.entero = resto_.first(cabecera + n);
    // Reached only once the element is known to be whole, so a failed read leaves the reader where
    // it was.
    resto_ = resto_.subspan(cabecera + n);
    return e;
}

Elemento Lector::leer(uint8_t etiqueta, const char *que) {
    auto t = siguiente_etiqueta();
    if (!t || *t != etiqueta)
        throw Error(formatear("DER inesperado en {}", que));
    try {
        return leer();
    } catch (Error &e) {
        throw e.contexto(que);
    }
}

std::optional<Elemento> Lector::opcional(uint8_t etiqueta) {
    auto t = siguiente_etiqueta();
    if (!t || *t != etiqueta)
        return std::nullopt;
    return leer();
}

void Lector::terminar(const char *que) const {
    if (!resto_.empty())
        throw Error(formatear("sobran bytes en {}", que));
}

std::string oid_de(Trozo contenido) {
    // OpenSSL decodes a whole element, so the header that was stripped from the content is put
    // back.
    auto todo = tlv(etiqueta::OID, contenido);
    const unsigned char *p = todo.data();
    ASN1_OBJECT *o = d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(todo.size()));
    if (!o)
        throw Error("identificador de objeto mal codificado");
    auto r = util::punteado(o);
    ASN1_OBJECT_free(o);
    return r;
}

namespace {

// Signing programs nest indefinite lengths a few levels deep; the bound only stops a hostile file.
constexpr int PROFUNDIDAD_BER = 64;

// A definite length is skipped without looking inside; an indefinite one is walked child by child
// until 00 00. So 30 80 04 01 41 00 00 measures 7: two header bytes, a child of three and the two
// closing zeros.
std::optional<size_t> largo_ber(Trozo d, int profundidad) {
    if (profundidad > PROFUNDIDAD_BER || d.size() < 2)
        return std::nullopt;
    size_t i = 1;
    if ((d[0] & 0x1F) == 0x1F) {
        // In a multi-byte tag each byte but the last has its top bit set; the extra step passes
        // that last one.
        while (i < d.size() && (d[i] & 0x80))
            ++i;
        ++i;
        if (i >= d.size())
            return std::nullopt;
    }
    const uint8_t b = d[i++];
    if (b < 0x80)
        return b <= d.size() - i ? std::optional<size_t>(i + b) : std::nullopt;
    if (b == 0x80) {
        if (!(d[0] & 0x20)) // only a constructed element may have an indefinite length
            return std::nullopt;
        for (size_t pos = i;;) {
            if (d.size() - pos < 2)
                return std::nullopt;
            if (d[pos] == 0 && d[pos + 1] == 0)
                return pos + 2;
            auto n = largo_ber(d.subspan(pos), profundidad + 1);
            if (!n)
                return std::nullopt;
            pos += *n;
        }
    }
    const size_t k = b & 0x7F;
    if (k > 8 || d.size() - i < k)
        return std::nullopt;
    uint64_t n = 0;
    for (size_t j = 0; j < k; ++j)
        n = (n << 8) | d[i + j];
    i += k;
    // Compared with what is left, not added to `i` first, because an eight-byte length could
    // overflow the sum.
    if (n > d.size() - i)
        return std::nullopt;
    return i + static_cast<size_t>(n);
}

} // namespace

std::optional<size_t> largo_elemento(Trozo datos) {
    return largo_ber(datos, 0);
}

Elemento unico(Trozo datos, uint8_t etiqueta, const char *que) {
    Lector l(datos);
    auto e = l.leer(etiqueta, que);
    l.terminar(que);
    return e;
}

int64_t entero_de(const Elemento &e, const char *que) {
    if (e.etiqueta != etiqueta::ENTERO || e.contenido.empty() || (e.contenido[0] & 0x80))
        throw Error(formatear("entero no válido en {}", que));
    auto c = e.contenido;
    // Zeros go before the size test, so 00 and eight more bytes count as eight; those pass only
    // with the top bit clear, which keeps the result within int64_t.
    while (c.size() > 1 && c[0] == 0)
        c = c.subspan(1);
    if (c.size() > 8 || (c.size() == 8 && (c[0] & 0x80)))
        throw Error(formatear("entero demasiado grande en {}", que));
    int64_t v = 0;
    for (uint8_t b : c)
        v = (v << 8) | b;
    return v;
}

} // namespace plumara_core::firma::der

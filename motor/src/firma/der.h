#pragma once

// A small DER writer and reader for the structures the signature engine builds and inspects
// itself. Only definite lengths and one-byte tags (`largo_elemento` alone follows BER indefinite
// ones); lengths never run past the input.

#include "motor/firma/util.h"

#include <optional>
#include <string_view>

namespace plumara_core::firma::der {

namespace etiqueta {
inline constexpr uint8_t BOOLEANO = 0x01, ENTERO = 0x02, BITS = 0x03, OCTETOS = 0x04, NULO = 0x05,
                         OID = 0x06, SECUENCIA = 0x30, CONJUNTO = 0x31;
// [n] in context: constructed (EXPLICIT or IMPLICIT of a constructed type) and primitive.
inline constexpr uint8_t ctx(int n) {
    return static_cast<uint8_t>(0xA0 | n);
}
inline constexpr uint8_t ctx_primitivo(int n) {
    return static_cast<uint8_t>(0x80 | n);
}
} // namespace etiqueta

// ---- Writing ---------------------------------------------------------------------------------

Bytes tlv(uint8_t etiqueta, Trozo contenido);
Bytes secuencia(std::initializer_list<Trozo> partes);
// The elements in DER order (by their encodings); two equal encodings fail.
Bytes conjunto(std::vector<Bytes> elementos, uint8_t etiqueta = etiqueta::CONJUNTO);
// An identifier from its dotted form.
Bytes oid(std::string_view punteado);
Bytes octetos(Trozo contenido);
// An INTEGER whose content bytes are given as they are.
Bytes entero_crudo(Trozo contenido);
Bytes entero(int64_t v);
Bytes nulo();
Bytes booleano(bool v);
// AlgorithmIdentifier with no parameters, or with NULL ones.
Bytes algoritmo(std::string_view punteado, bool con_nulo = false);

// ---- Reading ---------------------------------------------------------------------------------

struct Elemento {
    uint8_t etiqueta = 0;
    Trozo contenido; // the value's bytes
    Trozo entero;    // header and value
};

// Reads elements one after another from a slice; errors name what was being read.
class Lector {
public:
    explicit Lector(Trozo datos) : resto_(datos) {}
    bool fin() const { return resto_.empty(); }
    std::optional<uint8_t> siguiente_etiqueta() const;
    Elemento leer();
    // Reads an element that must carry this tag.
    Elemento leer(uint8_t etiqueta, const char *que);
    // The next element when it carries this tag; nothing (and nothing read) otherwise.
    std::optional<Elemento> opcional(uint8_t etiqueta);
    // Nothing may follow.
    void terminar(const char *que) const;

private:
    Trozo resto_;
};

// The dotted form of an OBJECT IDENTIFIER element's content.
std::string oid_de(Trozo contenido);
// The length, header included, of the element the bytes start with, BER indefinite lengths
// followed to their end-of-contents marks; nothing when the bytes hold no whole element.
std::optional<size_t> largo_elemento(Trozo datos);
// Reads exactly one element filling the slice.
Elemento unico(Trozo datos, uint8_t etiqueta, const char *que);
// An INTEGER's value; fails when it is negative or larger than 63 bits.
int64_t entero_de(const Elemento &e, const char *que);

} // namespace plumara_core::firma::der

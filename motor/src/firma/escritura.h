#pragma once

// Incremental updates: the objects of one update over a loaded document, appended with the
// program's own serialiser so that every byte already in the file (and every earlier signature)
// stays as it was. qpdf only reads the document here; it never writes it.

#include "firma/util.h"
#include "plumara_core.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace plumara_core::firma::escritura {

struct Objeto;
struct Entrada;

struct Nulo {
    bool operator==(const Nulo &) const = default;
};
// Bytes of a name, without the leading "/".
struct Nombre {
    std::string bytes;
    bool operator==(const Nombre &) const = default;
};
struct Cadena {
    std::string bytes;
    bool hex = false;
    bool operator==(const Cadena &) const = default;
};
struct Ref {
    uint32_t num = 0;
    uint16_t gen = 0;
    auto operator<=>(const Ref &) const = default;
};
using Arreglo = std::vector<Objeto>;

// Keys keep their insertion order (qpdf's dictionaries are sorted).
struct Diccionario {
    std::vector<Entrada> entradas;

    // Replaces the value of a present key in place, otherwise appends it.
    void poner(const std::string &clave, Objeto valor);
    const Objeto *buscar(const std::string &clave) const;
    Objeto *buscar(const std::string &clave);
    void quitar(const std::string &clave);
};

struct Flujo {
    Diccionario dic; // /Filter and the rest as they were: the data is not decoded
    Bytes datos;
};

struct Objeto {
    std::variant<Nulo, bool, int64_t, float, Nombre, Cadena, Arreglo, Diccionario, Flujo, Ref> v;

    Objeto() = default;
    template <class T>
        requires std::is_constructible_v<decltype(v), T>
    Objeto(T x) : v(std::move(x)) {}
    Objeto(int x) : v(int64_t{x}) {}
    Objeto(const char *) = delete; // a name or a string: say which
};

struct Entrada {
    std::string clave; // without "/"
    Objeto valor;
};

inline Objeto nombre(std::string n) { return Nombre{std::move(n)}; }

// The PDF syntax of a value appended to `destino`.
void ser(const Objeto &o, Bytes &destino);
void ser_dic(const Diccionario &d, Bytes &destino);
void ser_nombre(const std::string &nombre, Bytes &destino);
// A PDF text string: printable ASCII as a literal, anything else FE FF + UTF-16BE in hex.
Cadena texto(const std::string &utf8);
// Runs of consecutive numbers, ascending: (first, count).
std::vector<std::pair<uint32_t, uint32_t>> contiguos(std::vector<uint32_t> numeros);

// A loaded object as the update's own value; indirect objects inside become references. A stream
// keeps its raw data and its own /Filter. Nesting beyond a sane depth fails.
Objeto desde_qpdf(QPDFObjectHandle h);

class Actualizacion {
public:
    // Loads with cargar_para_modificar (its errors pass unchanged).
    static Actualizacion nueva(std::span<const uint8_t> pdf);

    // A copy of the object as a dictionary: the update's own version first (by number alone).
    Diccionario dic(uint32_t num, uint16_t gen);
    // The trailer's /Root.
    Ref raiz();
    // Stores a changed or new object, replacing an earlier version under that number.
    void poner(uint32_t num, uint16_t gen, Objeto o);
    // Takes the next free number (generation 0).
    uint32_t reservar();

    struct Escrito {
        Bytes bytes;
        // Number → offset of its "n g obj" line in `bytes` (the cross-reference stream included).
        std::map<uint32_t, uint64_t> posiciones;
    };
    // The original bytes followed by the update.
    Escrito escribir() &&;

    DocumentoObjetos doc;
    std::span<const uint8_t> base; // borrowed from the caller for the life of the update
    std::map<uint32_t, std::pair<uint16_t, Objeto>> objetos;
    // Finished raw text (the signature dictionary); it wins over `objetos` for the same number.
    std::map<uint32_t, Bytes> crudos;
    uint32_t siguiente = 0;

private:
    explicit Actualizacion(DocumentoObjetos d) : doc(std::move(d)) {}
};

// Copies every object of `otro` into the update under new numbers; old → new reference.
std::map<Ref, Ref> copiar_documento(Actualizacion &a, QPDF &otro);
// A deep copy with the references found in `mapa` replaced.
Objeto renumerar(const Objeto &o, const std::map<Ref, Ref> &mapa);

// ---- Form fields of the loaded document ----------------------------------------------------

struct CampoTerminal {
    std::string nombre; // full dotted name
    uint32_t num = 0;
    uint16_t gen = 0;
};
// The terminal fields of /AcroForm /Fields in walk order; never fails.
std::vector<CampoTerminal> campos(QPDF &q);
// /FT of the field or of the first parent that has it (at most 32 dictionaries).
std::optional<std::string> tipo_campo(QPDF &q, uint32_t num, uint16_t gen);

} // namespace plumara_core::firma::escritura

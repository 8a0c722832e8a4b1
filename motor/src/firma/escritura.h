#pragma once

// Incremental updates: the objects of one update over a loaded document, appended with the
// program's own serialiser so that every byte already in the file (and every earlier signature)
// stays as it was. qpdf only reads the document here; it never writes it.

#include "motor/firma/apariencia.h"
#include "motor/firma/clave.h"
#include "motor/firma/revocacion.h"
#include "motor/firma/tsa.h"
#include "motor/firma/util.h"
#include "motor/plumara_core.h"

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
    requires std::is_constructible_v<decltype(v), T> Objeto(T x) : v(std::move(x)) {}
    Objeto(int x) : v(int64_t{x}) {}
    Objeto(const char *) = delete; // a name or a string: say which
};

struct Entrada {
    std::string clave; // without "/"
    Objeto valor;
};

inline Objeto nombre(std::string n) {
    return Nombre{std::move(n)};
}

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

// ---- Signing -----------------------------------------------------------------------------------

struct CampoNuevo {
    std::optional<std::string> nombre;        // a free "Firma{n}" when absent
    uint32_t pagina = 0;                      // 0-based page of the widget
    std::optional<std::array<float, 4>> caja; // page points; absent: invisible, /Rect [0 0 0 0]
};
struct CampoExistente {
    std::string nombre; // full dotted name
};
using Campo = std::variant<CampoNuevo, CampoExistente>;

struct OpcionesFirma {
    std::optional<size_t> reserva; // bytes for the DER signature; computed when absent
    apariencia::Apariencia apariencia;
    std::optional<std::string> motivo, ubicacion, contacto;
    Campo campo = CampoNuevo{};
    std::optional<std::chrono::system_clock::time_point> fecha; // now when absent
    ServidorSello *tsa = nullptr; // borrowed; a time-stamp inside the signature when set
    uint8_t certificar = 0;       // DocMDP /P: 0 approval, 1 to 3 certification
    std::optional<Resumen> resumen;
};

struct OpcionesSello {
    std::optional<size_t> reserva; // 12,000 when absent
    std::optional<std::string> nombre;
    Resumen resumen = Resumen::Sha256;
};

struct CampoPreparado {
    Ref campo;
    Ref widget; // equal to `campo` when field and widget are one object
    float ancho = 0, alto = 0;
};

// The signed bytes: the original followed by one incremental update.
Bytes firmar(std::span<const uint8_t> pdf, const Firmante &firmante, const OpcionesFirma &o);
Bytes sellar_documento(std::span<const uint8_t> pdf, ServidorSello &tsa, const OpcionesSello &o);

// The field that will hold the signature dictionary `firma` (its /V set to it).
CampoPreparado preparar_campo(Actualizacion &a, const Campo &campo, uint32_t firma,
                              const std::string &prefijo);
// The prefix followed by the first number from 1 that no terminal field uses.
std::string nombre_libre(QPDF &q, const std::string &prefijo);
void anadir_a_array(Actualizacion &a, uint32_t num, uint16_t gen, const std::string &clave,
                    Objeto o);
// The raw signature dictionary with the /ByteRange and /Contents placeholders.
Bytes diccionario_firma(const std::string &cabeza, size_t reserva, const Diccionario &extra);
struct Huecos {
    Bytes bytes;
    size_t inicio = 0; // position of the "<" of /Contents
    size_t fin = 0;    // just after its ">"
};
// Writes the update and fills /ByteRange.
Huecos cerrar_huecos(Actualizacion &&a, uint32_t firma);
void rellenar_contents(Bytes &bytes, size_t inicio, size_t fin, Trozo der);

// Copies the object `raiz` of `otro` and every object it reaches into the update under new
// numbers; old → new reference.
std::map<Ref, Ref> copiar_alcanzables(Actualizacion &a, QPDF &otro, QPDFObjGen raiz);

// ---- Long-term validation data ------------------------------------------------------------------

struct InformeLtv {
    uint64_t firmas = 0;
    uint64_t certificados = 0, ocsps = 0, crls = 0;
    std::vector<std::string> sin_revocacion;

    // "InformeLtv { firmas: 1, certificados: 3, ocsps: 2, crls: 0, sin_revocacion: [] }"
    std::string texto() const;
};

// Appends a Document Security Store with the certificates and revocation evidence of every
// signature. `material` is searched before the document's own store; without `red` nothing is
// fetched.
std::pair<Bytes, InformeLtv> anadir_ltv(std::span<const uint8_t> pdf,
                                        const revocacion::MaterialValidacion &material,
                                        revocacion::Red *red);

} // namespace plumara_core::firma::escritura

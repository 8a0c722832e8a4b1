#pragma once

// Links of a page (Link annotations): reading them, and creating, changing and deleting them.
// Boxes are [x0, y0, x1, y1] in the page's default user space; pages and links count from 0.

#include "motor/json.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace plumara_core::enlaces {

// Where a link leads. JSON: {"Url": "…"}, {"Pagina": {"pagina": 2, "arriba": 700}} or
// {"Otro": "…"}; `Otro` is only ever read from a file, never written to one.
struct Destino {
    struct Url {
        std::string direccion;
        bool operator==(const Url &) const = default;
    };
    struct Pagina {
        uint32_t pagina = 0;
        std::optional<float> arriba; // top of the view in the target page's user space
        bool operator==(const Pagina &) const = default;
    };
    struct Otro {
        std::string descripcion;
        bool operator==(const Otro &) const = default;
    };
    std::variant<Url, Pagina, Otro> valor;
    bool operator==(const Destino &) const = default;
};

// Reads the JSON form; failures throw Error with the reader's message.
Destino leer_destino(const Json &j);
Json destino_a_json(const Destino &d);

template <json_detalle::EsJson J> void to_json(J &j, const Destino &d) {
    j = J(destino_a_json(d));
}
template <json_detalle::EsJson J> void from_json(const J &j, Destino &d) {
    d = leer_destino(Json(j));
}

struct Enlace {
    uint32_t indice = 0; // among the page's links, not among all its annotations
    std::array<float, 4> caja{};
    Destino destino;
};
PLUMARA_REGISTRO(Enlace, indice, caja, destino)

// The links of page `pagina`, in /Annots order. Reads protected files too (empty password).
std::vector<Enlace> listar(std::span<const uint8_t> bytes, uint32_t pagina);

// New bytes with one more link on the page; `caja` may come with its corners in any order.
std::vector<uint8_t> crear(std::span<const uint8_t> bytes, uint32_t pagina,
                           const std::array<float, 4> &caja, const Destino &destino);
// Changes the rectangle, the target or both; what is not given stays.
std::vector<uint8_t> modificar(std::span<const uint8_t> bytes, uint32_t pagina, uint32_t enlace,
                               const std::optional<std::array<float, 4>> &caja,
                               const std::optional<Destino> &destino);
std::vector<uint8_t> borrar(std::span<const uint8_t> bytes, uint32_t pagina, uint32_t enlace);

// ---- Pieces shared by reading and writing ----

// The object id of page `pagina`, in page-tree order.
QPDFObjGen pagina_id(QPDF &q, uint32_t pagina);
// Copies of the entries of the page's /Annots; empty when there is none.
std::vector<QPDFObjectHandle> anotaciones(QPDF &q, QPDFObjGen pagina);
bool es_enlace(QPDFObjectHandle entrada);
// The position in /Annots and the entry of the link numbered `enlace`.
std::pair<size_t, QPDFObjectHandle> localizar(QPDF &q, QPDFObjGen pagina, uint32_t enlace);
// A normalised /Rect; [0, 0, 0, 0] when it is unusable.
std::array<float, 4> rect(QPDFObjectHandle anotacion);
Destino destino_de(QPDF &q, QPDFObjectHandle anotacion);
// A page destination of an explicit destination array, when it names a page.
std::optional<Destino> destino_explicito(QPDF &q, QPDFObjectHandle destino);
// A name's or string's text; "" for anything else.
std::string texto(QPDFObjectHandle objeto);

// A web or mail address made well-formed: a scheme added when there is none, bytes outside
// '!'..'~' percent-encoded.
std::string normalizar_url(const std::string &texto);
// The /A action for a target; `Otro` is refused.
std::pair<std::string, QPDFObjectHandle> accion_o_destino(QPDF &q, const Destino &destino);
// Whether `objeto` holds a reference to `id` anywhere inside it (references are not followed).
bool referencia_a(QPDFObjectHandle objeto, QPDFObjGen id);

} // namespace plumara_core::enlaces

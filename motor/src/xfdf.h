#pragma once

// XFDF: the document frame every XFDF file we write shares, and a pull reader for untrusted
// XFDF text that never loads a DTD, never reaches the network and never expands an entity.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plumara_core::xfdf {

inline constexpr const char *ESPACIO = "http://ns.adobe.com/xfdf/";

// The declaration, the root start tag and the list start tag ("annots", "fields"), each on its
// own line.
std::string inicio(const char *lista);
// The list end tag and the root end tag, each ended by a line feed.
std::string fin(const char *lista);

// Text for attribute values and element content alike: & < > " escaped, characters that XML 1.0
// forbids dropped.
std::string xml(const std::string &texto);

struct Nodo {
    enum Tipo { Inicio, Vacio, Fin, Texto, Entidad } tipo = Inicio;
    // Start, empty and end tags: the local name (after any prefix), as written. Entities: the
    // entity's name.
    std::string nombre;
    // Start and empty tags: (local name, value); a name written twice keeps its last value.
    std::vector<std::pair<std::string, std::string>> atributos;
    std::string texto; // text nodes
};

// Reads `texto` node by node, calling `f` for each start, empty and end tag, text and entity
// reference (CDATA, comments, declarations and document types are skipped). Entities declared in
// a DTD stay unexpanded, in attribute values too. Malformed input fails with "XFDF mal formado"
// over the reader's message.
void leer(std::string_view texto, const std::function<void(const Nodo &)> &f);

} // namespace plumara_core::xfdf

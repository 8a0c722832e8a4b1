// Form data in and out: XFDF form data and flat JSON objects of names and values.

#include "motor/formularios.h"

#include "motor/unicode.h"
#include "motor/xfdf.h"

#include <set>

namespace plumara_core::formularios {

namespace {

constexpr std::u32string_view BOM = U"\uFEFF";

// Removes at most one mark, and only at the very start. The result is a view into the caller's
// text, which must outlive it.
std::u32string_view sin_bom(std::u32string_view t) {
    if (t.substr(0, 1) == BOM)
        t.remove_prefix(1);
    return t;
}

// Tells importar_datos which format it has: a first visible character of "{" means JSON. Empty or
// blank text answers false and goes to the XFDF reader.
bool empieza_por_llave(std::u32string_view t) {
    t = sin_bom(t);
    for (char32_t c : t)
        if (!unicode::es_espacio(c))
            return c == U'{';
    return false;
}

std::vector<Par> pares_xfdf(std::string_view texto) {
    std::vector<Par> r;
    // The names of the open fields, outermost first. A value inside field "b" inside field "a" is
    // stored as "a.b", the full name by which rellenar finds fields.
    std::vector<std::string> pila;
    std::string memoria;
    bool en_valor = false;
    xfdf::leer(texto, [&](const xfdf::Nodo &n) {
        switch (n.tipo) {
        case xfdf::Nodo::Inicio:
            if (n.nombre == "field") {
                std::string nombre;
                for (const auto &[k, v] : n.atributos)
                    if (k == "name")
                        nombre = v;
                // A field without a name is pushed as an empty string, so that its end tag pops
                // its own entry and not its parent's.
                pila.push_back(std::move(nombre));
            } else if (n.nombre == "value") {
                memoria.clear();
                en_valor = true;
            }
            break;
        case xfdf::Nodo::Texto:
            // Adds to what is there, because text and entities arrive as separate nodes: "a&amp;b"
            // comes as three. Text outside a value, such as the line breaks between tags, is
            // dropped.
            if (en_valor)
                memoria += n.texto;
            break;
        case xfdf::Nodo::Entidad:
            if (en_valor) {
                static const std::pair<const char *, const char *> PREDEFINIDAS[] = {
                    {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"amp", "&"}};
                // An entity that is not in the table adds nothing to the value.
                for (auto [e, c] : PREDEFINIDAS)
                    if (n.nombre == e)
                        memoria += c;
            }
            break;
        case xfdf::Nodo::Fin:
            if (n.nombre == "value") {
                // A value outside any field has no name and is dropped. Two values in one field
                // give two pairs with the same name.
                if (!pila.empty()) {
                    std::string nombre;
                    for (size_t i = 0; i < pila.size(); ++i)
                        nombre += (i ? "." : "") + pila[i];
                    r.emplace_back(std::move(nombre), memoria);
                }
                en_valor = false;
            } else if (n.nombre == "field" && !pila.empty()) {
                pila.pop_back();
            }
            break;
        case xfdf::Nodo::Vacio:
            break;
        }
    });
    return r;
}

// The JSON text as characters, read front to back.
class Lector {
public:
    // Keeps a view and no copy, so the text must live as long as the reader.
    explicit Lector(std::u32string_view t) : t_(t) {}

    bool fin() const { return i_ >= t_.size(); }
    // Valid only while fin() is false, since the index is not checked here.
    char32_t actual() const { return t_[i_]; }
    void avanzar() { ++i_; }

    // Skips any run of white space and `tambien`, so separators are optional and may repeat: `"a"
    // "1",,"b":"2"` reads like the regular form.
    void saltar(char32_t tambien) {
        while (!fin() && (unicode::es_espacio(actual()) || actual() == tambien))
            ++i_;
    }

    // Names and values both go through here, so a number, true, null or a nested object as a value
    // ends in the error below.
    std::string cadena() {
        saltar(U',');
        if (fin() || actual() != U'"')
            throw Error("JSON no válido: se esperaba una cadena");
        ++i_;
        std::u32string r;
        while (true) {
            if (fin())
                throw Error("JSON no válido: cadena sin cerrar");
            char32_t c = t_[i_++];
            if (c == U'"')
                break;
            if (c != U'\\') {
                r += c;
                continue;
            }
            if (fin())
                throw Error("JSON no válido: cadena sin cerrar");
            c = t_[i_++];
            switch (c) {
            case U'n':
                r += U'\n';
                break;
            case U't':
                r += U'\t';
                break;
            case U'r':
                r += U'\r';
                break;
            case U'b':
                r += U'\b';
                break;
            case U'f':
                r += U'\f';
                break;
            case U'u':
                r += unidad_u();
                break;
            // Covers the escaped quote, backslash and slash, which stand for themselves; an
            // unknown escape also gives its bare character.
            default:
                r += c;
            }
        }
        return unicode::u32_a_utf8(r);
    }

private:
    // Up to four characters after "\u" as a hexadecimal number.
    char32_t hex4() {
        // There are fewer than four characters only at the end of the text. "00e9" gives 14 * 16 +
        // 9 = 233, é, and one leading plus sign is accepted, so "+041" gives 65.
        std::u32string_view d = t_.substr(i_, 4);
        i_ += d.size();
        if (d.empty())
            throw Error("cannot parse integer from empty string");
        if (d.front() == U'+')
            d.remove_prefix(1);
        if (d.empty())
            throw Error("invalid digit found in string");
        char32_t v = 0;
        for (char32_t c : d) {
            int x;
            if (c >= U'0' && c <= U'9')
                x = static_cast<int>(c - U'0');
            else if (c >= U'a' && c <= U'f')
                x = static_cast<int>(c - U'a') + 10;
            else if (c >= U'A' && c <= U'F')
                x = static_cast<int>(c - U'A') + 10;
            else
                throw Error("invalid digit found in string");
            v = v * 16 + static_cast<char32_t>(x);
        }
        return v;
    }

    // A surrogate pair written as two escapes is one character; a lone half is U+FFFD.
    char32_t unidad_u() {
        char32_t v = hex4();
        if (v >= 0xDC00 && v <= 0xDFFF)
            return 0xFFFD;
        if (v < 0xD800 || v > 0xDBFF)
            return v;
        if (t_.substr(i_, 2) != U"\\u")
            return 0xFFFD;
        // Remembers the place so that a second escape that is no low half is read again as a
        // character of its own. For D83D followed by DE00 the sum is 0x10000 + 0xF400 + 0x200 =
        // 0x1F600.
        const size_t antes = i_;
        i_ += 2;
        char32_t baja = hex4();
        if (baja >= 0xDC00 && baja <= 0xDFFF)
            return 0x10000 + ((v - 0xD800) << 10) + (baja - 0xDC00);
        i_ = antes;
        return 0xFFFD;
    }

    std::u32string_view t_;
    size_t i_ = 0;
};

} // namespace

namespace json_ligero {

std::map<std::string, Valor> leer(std::string_view texto) {
    const std::u32string todo = unicode::utf8_a_u32(texto);
    std::u32string_view t = sin_bom(todo);
    while (!t.empty() && unicode::es_espacio(t.front()))
        t.remove_prefix(1);
    while (!t.empty() && unicode::es_espacio(t.back()))
        t.remove_suffix(1);
    if (t.empty() || t.front() != U'{')
        throw Error("JSON no válido");
    Lector l(t.substr(1));
    std::map<std::string, Valor> r;
    while (true) {
        l.saltar(U',');
        // Reading stops at the first closing brace outside a string, or at the end of the text;
        // what follows the brace is not looked at.
        if (l.fin() || l.actual() == U'}')
            return r;
        std::string nombre = l.cadena();
        l.saltar(U':');
        // A name given twice keeps its last value: {"a":"1","a":"2"} gives "2".
        r[std::move(nombre)] = l.cadena();
    }
}

} // namespace json_ligero

std::string exportar_datos_xfdf(std::span<const uint8_t> bytes) {
    auto resumen = leer(bytes);
    std::string r = xfdf::inicio("fields");
    for (const auto &c : resumen.campos) {
        // These two kinds are left out because rellenar refuses a value for them, which would make
        // the exported data fail on import.
        if (c.tipo == TipoCampo::Boton || c.tipo == TipoCampo::Firma)
            continue;
        // The full name goes into a single element, dots included, and pares_xfdf reads it back
        // unchanged. A field without a value is written with an empty one, so importing the data
        // clears it.
        r += "<field name=\"" + xfdf::xml(c.nombre) + "\"><value>" +
             xfdf::xml(c.valor.value_or("")) + "</value></field>\n";
    }
    return r + xfdf::fin("fields");
}

std::vector<uint8_t> importar_datos(std::span<const uint8_t> bytes, std::string_view texto) {
    std::vector<Par> pares;
    if (empieza_por_llave(unicode::utf8_a_u32(texto))) {
        for (auto &[n, v] : json_ligero::leer(texto))
            pares.emplace_back(n, std::move(v));
    } else {
        pares = pares_xfdf(texto);
    }
    std::set<std::string> nombres;
    for (auto &c : leer(bytes).campos)
        nombres.insert(std::move(c.nombre));
    // Data may come from another version of a form, and rellenar fails as a whole on a name it
    // does not know, so unknown names are dropped first. Names that exist can still fail there,
    // for instance on a read-only field.
    std::erase_if(pares, [&](const Par &p) { return !nombres.count(p.first); });
    return rellenar(bytes, pares);
}

} // namespace plumara_core::formularios

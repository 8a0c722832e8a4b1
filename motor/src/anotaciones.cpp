/*
 * Turns annotations and their geometry into JSON, and the geometry into a debug text, builds new
 * annotations with defaults for their kind, and reads a set of changes back from JSON. Kinds and
 * line ends are tied to constant tables by position, so tables and enums must keep one order.
 * Output starts at anotacion_a_json(), which goes through the geometry and the nested replies and
 * writes floats through numero_json(). Input goes through leer_cambios(), which rejects numbers
 * beyond the range of a float and normalises enum values before the typed reading.
 */
#include "motor/anotaciones.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace plumara_core::anotaciones {

const std::array<const char *, 18> SUBTIPOS = {
    "Text",     "Highlight", "Underline", "StrikeOut", "Squiggly", "Caret",
    "FreeText", "FreeText",  "FreeText",  "Ink",       "Line",     "Line",
    "Square",   "Circle",    "Polygon",   "Polygon",   "PolyLine", "Stamp"};

// The position is the numeric value of Extremo, as extremo_de_pdf() casts the index; an entry may
// only be moved together with the enum.
const std::array<const char *, 10> NOMBRES_EXTREMO = {
    "None",        "Square", "Circle",     "Diamond",      "OpenArrow",
    "ClosedArrow", "Butt",   "ROpenArrow", "RClosedArrow", "Slash"};

namespace {

// Default colours by kind.
constexpr std::array<float, 18> ROJO = {1.0f,  1.0f,  0.15f, 0.85f, 0.15f, 0.85f,
                                        0.85f, 0.85f, 0.85f, 0.85f, 0.85f, 0.85f,
                                        0.85f, 0.85f, 0.85f, 0.85f, 0.85f, 0.75f};
// Read with ROJO and AZUL at the same index, the value of Tipo: index 2 gives (0.15, 0.4, 0.9).
constexpr std::array<float, 18> VERDE = {0.82f, 0.85f, 0.4f, 0.1f, 0.4f, 0.1f, 0.1f, 0.1f, 0.1f,
                                         0.1f,  0.1f,  0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f};
constexpr std::array<float, 18> AZUL = {0.25f, 0.2f, 0.9f, 0.1f, 0.9f, 0.1f, 0.1f, 0.1f, 0.1f,
                                        0.1f,  0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f};

// Shortest decimal text that reads back as the same float, as Rust's Debug prints it: always
// with a decimal point ("10.0").
std::string depurar(float v) {
    if (std::isnan(v))
        return "NaN";
    if (std::isinf(v))
        return v > 0 ? "inf" : "-inf";
    char b[64];
    auto r = std::to_chars(b, b + sizeof b, v);
    std::string s(b, r.ptr);
    // "10" gets ".0", while "0.25" or a text with an exponent is left as it is.
    if (s.find_first_of(".eE") == std::string::npos)
        s += ".0";
    return s;
}

std::string depurar(const Punto &p) {
    return "[" + depurar(p[0]) + ", " + depurar(p[1]) + "]";
}

template <class T, class F> std::string lista(const std::vector<T> &v, F f) {
    std::string s = "[";
    for (size_t i = 0; i < v.size(); ++i)
        s += (i ? ", " : "") + f(v[i]);
    return s + "]";
}

std::string cadena_depurada(const std::string &t) {
    std::string s = "\"";
    for (char c : t) {
        if (c == '"' || c == '\\')
            s += '\\';
        if (c == '\n') {
            s += "\\n";
            continue;
        }
        s += c;
    }
    return s + "\"";
}

Json puntos_json(const std::vector<Punto> &v) {
    Json a = Json::array();
    for (const auto &p : v)
        a.push_back(Json::array({numero_json(p[0]), numero_json(p[1])}));
    return a;
}

template <size_t N> Json numeros_json(const std::array<float, N> &v) {
    Json a = Json::array();
    for (float x : v)
        a.push_back(numero_json(x));
    return a;
}

} // namespace

// The typed null pointer selects the overload for Tipo by its type. A value not in the list gives
// an empty string, not a null pointer.
const char *nombre(Tipo t) {
    for (const auto &[valor, texto] : plumara_variantes(static_cast<const Tipo *>(nullptr)))
        if (valor == t)
            return texto;
    return "";
}

// The match is exact, case included, and an unknown name falls back to Ninguno.
Extremo extremo_de_pdf(std::string_view nombre) {
    for (size_t i = 0; i < NOMBRES_EXTREMO.size(); ++i)
        if (nombre == NOMBRES_EXTREMO[i])
            return static_cast<Extremo>(i);
    return Extremo::Ninguno;
}

Json numero_json(float v) {
    // JSON has no NaN or infinity, so these become null.
    if (!std::isfinite(v))
        return nullptr;
    char b[64];
    // to_chars writes no terminator and strtod needs one, hence the zero put after it. Widening
    // 0.1f directly would print 0.10000000149011612; going through its text gives 0.1.
    auto r = std::to_chars(b, b + sizeof b, v);
    *r.ptr = 0;
    // The double nearest the float's shortest text prints back as that text.
    return Json(std::strtod(b, nullptr));
}

// A form without data is a bare string and the others an object with one key, the form's name, so
// a reader can tell them apart by that name alone.
Json geometria_a_json(const Geometria &g) {
    using namespace geometria;
    return std::visit(
        [](const auto &v) -> Json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Rectangulo>) {
                return "Rectangulo";
            } else if constexpr (std::is_same_v<T, Cuadrilateros>) {
                Json a = Json::array();
                for (const auto &q : v.cuadros)
                    a.push_back(numeros_json(q));
                return {{"Cuadrilateros", a}};
            } else if constexpr (std::is_same_v<T, Trazos>) {
                Json a = Json::array();
                for (const auto &t : v.trazos)
                    a.push_back(puntos_json(t));
                return {{"Trazos", a}};
            } else if constexpr (std::is_same_v<T, Segmento>) {
                Json s = Json::object();
                s["inicio"] = numeros_json(v.inicio);
                s["fin"] = numeros_json(v.fin);
                return {{"Segmento", s}};
            } else if constexpr (std::is_same_v<T, Vertices>) {
                return {{"Vertices", puntos_json(v.puntos)}};
            } else if constexpr (std::is_same_v<T, Texto>) {
                Json t = Json::object();
                t["texto"] = v.texto;
                t["tamano"] = numero_json(v.tamano);
                // An absent `llamada` is written as null, which keeps it distinct from an empty
                // one, written as [].
                t["llamada"] = v.llamada ? puntos_json(*v.llamada) : Json(nullptr);
                return {{"Texto", t}};
            } else {
                // This last branch takes whatever the tests above leave, here the stamp; a new
                // geometry needs its own branch before it.
                Json t = Json::object();
                t["texto"] = v.texto;
                return {{"Sello", t}};
            }
        },
        g);
}

std::string depuracion(const Geometria &g) {
    using namespace geometria;
    return std::visit(
        [](const auto &v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Rectangulo>) {
                return "Rectangulo";
            } else if constexpr (std::is_same_v<T, Cuadrilateros>) {
                return "Cuadrilateros(" +
                       lista(v.cuadros,
                             [](const std::array<float, 8> &q) {
                                 std::string s = "[";
                                 for (size_t i = 0; i < 8; ++i)
                                     s += (i ? ", " : "") + depurar(q[i]);
                                 return s + "]";
                             }) +
                       ")";
            } else if constexpr (std::is_same_v<T, Trazos>) {
                return "Trazos(" +
                       lista(v.trazos,
                             [](const std::vector<Punto> &t) {
                                 return lista(t, [](const Punto &p) { return depurar(p); });
                             }) +
                       ")";
            } else if constexpr (std::is_same_v<T, Segmento>) {
                return "Segmento { inicio: " + depurar(v.inicio) + ", fin: " + depurar(v.fin) +
                       " }";
            } else if constexpr (std::is_same_v<T, Vertices>) {
                return "Vertices(" + lista(v.puntos, [](const Punto &p) { return depurar(p); }) +
                       ")";
            } else if constexpr (std::is_same_v<T, Texto>) {
                std::string ll = "None";
                if (v.llamada)
                    ll = "Some(" + lista(*v.llamada, [](const Punto &p) { return depurar(p); }) +
                         ")";
                return "Texto { texto: " + cadena_depurada(v.texto) +
                       ", tamano: " + depurar(v.tamano) + ", llamada: " + ll + " }";
            } else {
                return "Sello { texto: " + cadena_depurada(v.texto) + " }";
            }
        },
        g);
}

Anotacion Anotacion::nueva(uint32_t pagina, Tipo tipo, Geometria geometria, Rect rect,
                           std::string autor) {
    Anotacion a;
    // The kind is the index into the colour tables, so its value must be below 18.
    auto i = static_cast<size_t>(tipo);
    a.pagina = pagina;
    a.tipo = tipo;
    a.geometria = std::move(geometria);
    a.rect = rect;
    a.autor = std::move(autor);
    a.color = {ROJO[i], VERDE[i], AZUL[i]};
    a.opacidad = tipo == Tipo::Resaltado ? 0.6f : 1.0f;
    a.grosor = 1.5f;
    a.estilo = Estilo::Continuo;
    // A callout has its open arrow on the first end, an arrow on the second; other kinds keep the
    // default ends.
    if (tipo == Tipo::Llamada)
        a.extremos = {Extremo::FlechaAbierta, Extremo::Ninguno};
    else if (tipo == Tipo::Flecha)
        a.extremos = {Extremo::Ninguno, Extremo::FlechaAbierta};
    return a;
}

// Absent optional values are written as null rather than left out, so the set of keys written is
// the same for any annotation.
void a_json_en(const Anotacion &a, Json &j) {
    j["id"] = a.id;
    j["pagina"] = a.pagina;
    j["tipo"] = nombre(a.tipo);
    j["rect"] = numeros_json(a.rect);
    j["color"] = numeros_json(a.color);
    j["relleno"] = a.relleno ? numeros_json(*a.relleno) : Json(nullptr);
    j["opacidad"] = numero_json(a.opacidad);
    j["grosor"] = numero_json(a.grosor);
    j["autor"] = a.autor;
    j["contenido"] = a.contenido;
    j["asunto"] = a.asunto ? Json(*a.asunto) : Json(nullptr);
    j["fecha"] = a.fecha ? Json(*a.fecha) : Json(nullptr);
    j["bloqueada"] = a.bloqueada;
    j["geometria"] = geometria_a_json(a.geometria);
    j["responde_a"] = a.responde_a ? Json(*a.responde_a) : Json(nullptr);
    j["estado"] = a.estado ? Json(*a.estado) : Json(nullptr);
    // Replies are annotations too and may have replies of their own; the recursion ends at one
    // without any.
    Json r = Json::array();
    for (const auto &x : a.respuestas)
        r.push_back(anotacion_a_json(x));
    j["respuestas"] = std::move(r);
    j["estilo"] = plumara_core::a_json(a.estilo);
    j["extremos"] = plumara_core::a_json(a.extremos);
    j["intencion"] = a.intencion ? Json(*a.intencion) : Json(nullptr);
}

Json anotacion_a_json(const Anotacion &a) {
    Json j = Json::object();
    a_json_en(a, j);
    return j;
}

// Reduces an enum value written as {"A": null} to the plain string "A"; an object with more keys
// or with a value that is not null comes back unchanged.
Json sin_unidad_nula(const Json &j) {
    if (j.is_object() && j.size() == 1 && j.begin().value().is_null())
        return Json(j.begin().key());
    return j;
}

void comprobar_finitos(const Json &j) {
    if (j.is_number_float()) {
        // The value is tested after narrowing: 1e39 is a finite double but too large for a float,
        // so it is rejected. Integers are not checked.
        double v = j.get<double>();
        if (!std::isfinite(static_cast<float>(v)))
            throw Error(formatear("invalid value: floating point `{}`, expected a finite number",
                                  j.dump()));
    } else if (j.is_structured()) {
        for (const auto &e : j)
            comprobar_finitos(e);
    }
}

Cambios leer_cambios(const Json &entrada) {
    comprobar_finitos(entrada);
    Json j = entrada;
    // Handles the value itself and, if it is an array, its elements, as a pair of ends can arrive
    // as a list of enum values.
    auto arreglar = [](Json &v) {
        v = sin_unidad_nula(v);
        if (v.is_array())
            for (auto &e : v)
                e = sin_unidad_nula(e);
    };
    if (j.is_object()) {
        // The key may be left out of the input; it then counts as false, while a value that is
        // present is kept.
        if (!j.contains("sin_relleno"))
            j["sin_relleno"] = false;
        if (j.contains("estilo"))
            j["estilo"] = sin_unidad_nula(j["estilo"]);
        if (j.contains("extremos"))
            arreglar(j["extremos"]);
    } else if (j.is_array() && j.size() == 11) {
        // In the array form fields go by position: 5 holds the style and 6 the ends. Arrays of
        // another length go on unchanged to leer_json().
        j[5] = sin_unidad_nula(j[5]);
        arreglar(j[6]);
    }
    return leer_json<Cambios>(j);
}

} // namespace plumara_core::anotaciones

// Annotations as XFDF: export of every markup annotation with its replies, and import.

#include "motor/anotaciones.h"

#include "motor/anotaciones_interno.h"
#include "motor/objetos.h"
#include "motor/xfdf.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>

namespace plumara_core::anotaciones {

namespace {

using xfdf::xml;

// Carries markup annotations to and from XFDF. Export writes the listed annotations with entrada,
// replies right after the annotation they answer. Import first turns the reader's events into
// records: abrir takes the attributes, texto_del_hijo the text of child elements, and cerrar
// builds the geometry. importar_xfdf then goes over the records twice, first updating or adding
// annotations, then attaching replies, and both passes share a map from names in the XFDF to names
// in the document. elemento and tipo_de_elemento have to agree, because the end tag of an
// annotation is recognised through elemento.
const char *elemento(Tipo t) {
    switch (t) {
    case Tipo::Nota:
        return "text";
    case Tipo::Resaltado:
        return "highlight";
    case Tipo::Subrayado:
        return "underline";
    case Tipo::Tachado:
        return "strikeout";
    case Tipo::Ondulado:
        return "squiggly";
    case Tipo::Insercion:
        return "caret";
    case Tipo::CuadroTexto:
    case Tipo::Llamada:
    case Tipo::Maquina:
        return "freetext";
    case Tipo::Dibujo:
        return "ink";
    case Tipo::Linea:
    case Tipo::Flecha:
        return "line";
    case Tipo::Rectangulo:
        return "square";
    case Tipo::Elipse:
        return "circle";
    case Tipo::Poligono:
    case Tipo::Nube:
        return "polygon";
    case Tipo::Polilinea:
        return "polyline";
    case Tipo::Sello:
        return "stamp";
    }
    return "text";
}

std::string color_xfdf(const Color &c) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string r = "#";
    for (float v : c) {
        float x = v * 255.0f;
        // std::lround has no defined result for a value that does not fit in a long, so the value
        // is clamped first, and NaN or infinity become 0. For 0.5 the product 127.5 rounds to 128,
        // written as 80.
        long n = std::isfinite(x) ? std::lround(std::clamp(x, -1.0f, 256.0f)) : 0;
        n = std::clamp(n, 0L, 255L);
        r += HEX[n >> 4];
        r += HEX[n & 15];
    }
    return r;
}

std::string punto(const Punto &p) {
    return num(p[0]) + "," + num(p[1]);
}

std::string puntos(const std::vector<Punto> &v) {
    std::string r;
    for (size_t i = 0; i < v.size(); ++i)
        r += (i ? ";" : "") + punto(v[i]);
    return r;
}

template <class It> std::string lista(It a, It b) {
    std::string r;
    for (It i = a; i != b; ++i)
        r += (i == a ? "" : ",") + num(*i);
    return r;
}

void entrada(std::string &s, const Anotacion &a, const std::string *padre) {
    const char *e = elemento(a.tipo);
    // Attributes gather in `at` and child elements in `hijos`, because the start tag has to be
    // complete before the children follow, while the visit below may add to either.
    std::string at = "page=\"" + std::to_string(a.pagina) + "\" rect=\"" +
                     lista(a.rect.begin(), a.rect.end()) + "\" color=\"" + color_xfdf(a.color) +
                     "\" opacity=\"" + num(a.opacidad) + "\" title=\"" + xml(a.autor) +
                     "\" name=\"" + xml(a.id) + "\" width=\"" + num(a.grosor) + "\"";
    if (a.fecha)
        at += " date=\"" + xml(*a.fecha) + "\"";
    if (a.asunto)
        at += " subject=\"" + xml(*a.asunto) + "\"";
    if (padre)
        at += " inreplyto=\"" + xml(*padre) + "\" replyType=\"reply\"";
    if (a.relleno)
        at += " interior-color=\"" + color_xfdf(*a.relleno) + "\"";
    if (a.bloqueada)
        at += " flags=\"print,locked\"";
    std::string hijos;
    std::visit(
        [&](const auto &g) {
            using T = std::decay_t<decltype(g)>;
            if constexpr (std::is_same_v<T, geometria::Cuadrilateros>) {
                std::string c;
                for (const auto &q : g.cuadros)
                    c += (c.empty() ? "" : ",") + lista(q.begin(), q.end());
                at += " coords=\"" + c + "\"";
            } else if constexpr (std::is_same_v<T, geometria::Trazos>) {
                hijos = "<inklist>";
                for (const auto &t : g.trazos)
                    hijos += "<gesture>" + puntos(t) + "</gesture>";
                hijos += "</inklist>";
            } else if constexpr (std::is_same_v<T, geometria::Segmento>) {
                // tipo_de_elemento looks at the tail first to tell an arrow from a plain line, so
                // the value written here has to agree with that test.
                at += " start=\"" + punto(g.inicio) + "\" end=\"" + punto(g.fin) +
                      "\" head=\"None\" tail=\"" + (a.tipo == Tipo::Flecha ? "OpenArrow" : "None") +
                      "\"";
            } else if constexpr (std::is_same_v<T, geometria::Vertices>) {
                if (a.tipo == Tipo::Nube)
                    at += " style=\"cloudy\" intensity=\"1\"";
                hijos = "<vertices>" + puntos(g.puntos) + "</vertices>";
            } else if constexpr (std::is_same_v<T, geometria::Texto>) {
                // Three kinds share the freetext element, and the intent is what lets
                // tipo_de_elemento tell them apart again.
                at += std::string(" intent=\"") +
                      (a.tipo == Tipo::Llamada   ? "FreeTextCallout"
                       : a.tipo == Tipo::Maquina ? "FreeTextTypeWriter"
                                                 : "FreeText") +
                      "\"";
                if (g.llamada) {
                    std::vector<float> v;
                    for (const auto &p : *g.llamada)
                        v.insert(v.end(), p.begin(), p.end());
                    at += " callout=\"" + lista(v.begin(), v.end()) + "\"";
                }
                // On import, texto_del_hijo reads the size back as the word before Tf.
                hijos = "<defaultappearance>/Helv " + num(g.tamano) + " Tf</defaultappearance>";
            } else if constexpr (std::is_same_v<T, geometria::Sello>) {
                at += " icon=\"" + xml(g.texto) + "\"";
            }
        },
        a.geometria);
    s += std::string("<") + e + " " + at + "><contents>" + xml(a.contenido) + "</contents>" +
         hijos + "</" + e + ">\n";
}

// ---------------------------------------------------------------------------------------------
// Import

constexpr size_t MAX_REGISTROS = 10'000;
// Also bounds the text gathered for a child element, at 64 bytes per point or 6,400,000 in all.
constexpr size_t MAX_PUNTOS = 100'000;

Error demasiado_grande() {
    return Error("el archivo XFDF es demasiado grande");
}

std::vector<float> numeros(std::string_view v) {
    auto r = parse_nums(v);
    if (r.size() > 2 * MAX_PUNTOS)
        throw demasiado_grande();
    return r;
}

// Gives a value if exactly one number was read and the text has no comma or semicolon; the callers
// choose what takes the place of a missing one.
std::optional<float> decimal(const std::string &v) {
    auto n = parse_nums(v);
    if (n.size() != 1 || v.find_first_of(",;") != std::string::npos)
        return std::nullopt;
    return n[0];
}

// The test for six hex digits comes before std::stoi, which would throw on other text or stop
// early at a bad digit. #FF8000 gives 1, 0.502 and 0.
std::optional<Color> color_de(std::string v) {
    size_t i = v.find_first_not_of('#');
    if (i == std::string::npos)
        return std::nullopt;
    v.erase(0, i);
    if (v.size() != 6 ||
        !std::all_of(v.begin(), v.end(), [](unsigned char c) { return std::isxdigit(c) != 0; }))
        return std::nullopt;
    Color c{};
    for (int k = 0; k < 3; ++k)
        c[k] = static_cast<float>(std::stoi(v.substr(2 * k, 2), nullptr, 16)) / 255.0f;
    return c;
}

// An annotation whose end tag has not come yet. `puntos` serves both the callout attribute and the
// vertices child, and `hijo` is the lower-case name of the child element open now. cerrar puts the
// gathered parts into the annotation.
struct Pendiente {
    Anotacion a;
    std::string contenido;
    std::vector<std::vector<Punto>> trazos;
    std::vector<Punto> puntos;
    std::optional<std::string> inreplyto;
    std::optional<std::string> hijo;
    std::string texto_hijo; // the current child's text, gathered until its end tag
    float tamano = 11;
};

// A finished annotation. With `inreplyto` set it is a reply, of which the import uses just the
// author, the contents and that name.
struct Registro {
    Anotacion a;
    std::optional<std::string> inreplyto;
};

// `nombre` must be in lower case already, while attribute names and values are compared as they
// come. An unknown element gives no type, and abrir then returns nothing for it.
std::optional<Tipo> tipo_de_elemento(const std::string &nombre, const xfdf::Nodo &n) {
    auto atributo = [&](const char *k) -> std::optional<std::string> {
        for (const auto &[c, v] : n.atributos)
            if (c == k)
                return v;
        return std::nullopt;
    };
    static const std::pair<const char *, Tipo> directos[] = {
        {"text", Tipo::Nota},           {"highlight", Tipo::Resaltado},
        {"underline", Tipo::Subrayado}, {"strikeout", Tipo::Tachado},
        {"squiggly", Tipo::Ondulado},   {"caret", Tipo::Insercion},
        {"ink", Tipo::Dibujo},          {"square", Tipo::Rectangulo},
        {"circle", Tipo::Elipse},       {"polyline", Tipo::Polilinea},
        {"stamp", Tipo::Sello}};
    for (const auto &[e, t] : directos)
        if (nombre == e)
            return t;
    if (nombre == "freetext") {
        auto i = atributo("intent");
        if (i == "FreeTextTypeWriter")
            return Tipo::Maquina;
        if (i == "FreeTextCallout")
            return Tipo::Llamada;
        return Tipo::CuadroTexto;
    }
    if (nombre == "line") {
        // The tail decides if present, and the head only if there is no tail; without either, or
        // with None, this is a plain line.
        auto cola = atributo("tail");
        if (!cola)
            cola = atributo("head");
        return !cola || *cola == "None" ? Tipo::Linea : Tipo::Flecha;
    }
    if (nombre == "polygon")
        return atributo("style") == "cloudy" ? Tipo::Nube : Tipo::Poligono;
    return std::nullopt;
}

using objetos::minusculas;

std::optional<Pendiente> abrir(const xfdf::Nodo &n) {
    auto tipo = tipo_de_elemento(minusculas(n.nombre), n);
    if (!tipo)
        return std::nullopt;
    // A starting geometry that fits the kind is needed now, because the loop below fills coords
    // and icon in place through get_if. Text, vertex and ink kinds get theirs in cerrar, once
    // their children have been read.
    Geometria g = geometria::Rectangulo{};
    if (*tipo == Tipo::Resaltado || *tipo == Tipo::Subrayado || *tipo == Tipo::Tachado ||
        *tipo == Tipo::Ondulado)
        g = geometria::Cuadrilateros{};
    else if (*tipo == Tipo::Sello)
        g = geometria::Sello{"Aprobado"};
    Pendiente p;
    p.a = Anotacion::nueva(0, *tipo, std::move(g), Rect{0, 0, 0, 0}, "");
    auto &a = p.a;
    const bool texto =
        *tipo == Tipo::CuadroTexto || *tipo == Tipo::Llamada || *tipo == Tipo::Maquina;
    for (const auto &[k, v] : n.atributos) {
        if (k == "page") {
            uint32_t pagina = 0;
            auto r = std::from_chars(v.data(), v.data() + v.size(), pagina);
            // The whole value has to be a number that fits, so "3x" counts as page 0 and not as 3.
            // Pages count from 0 here, as in the export.
            a.pagina = r.ec == std::errc() && r.ptr == v.data() + v.size() ? pagina : 0;
        } else if (k == "rect") {
            auto r = numeros(v);
            a.rect = r.size() == 4 ? Rect{r[0], r[1], r[2], r[3]} : Rect{0, 0, 0, 0};
        } else if (k == "title") {
            a.autor = v;
        } else if (k == "name") {
            a.id = v;
        } else if (k == "color") {
            if (auto c = color_de(v))
                a.color = *c;
        } else if (k == "interior-color") {
            a.relleno = color_de(v);
        } else if (k == "opacity") {
            if (auto o = decimal(v))
                a.opacidad = *o;
        } else if (k == "width") {
            // A width that cannot be read becomes 1.5, whereas a bad opacity or color leaves the
            // value as it was.
            a.grosor = decimal(v).value_or(1.5f);
        } else if (k == "date") {
            a.fecha = v;
        } else if (k == "subject") {
            a.asunto = v;
        } else if (k == "flags") {
            a.bloqueada = v.find("locked") != std::string::npos;
        } else if (k == "coords") {
            if (auto *q = std::get_if<geometria::Cuadrilateros>(&a.geometria)) {
                auto r = numeros(v);
                q->cuadros.clear();
                // Eight numbers make one quadrilateral and an incomplete group at the end is
                // dropped: 20 numbers give two.
                for (size_t i = 0; i + 8 <= r.size(); i += 8) {
                    std::array<float, 8> c{};
                    std::copy(r.begin() + static_cast<long>(i),
                              r.begin() + static_cast<long>(i) + 8, c.begin());
                    q->cuadros.push_back(c);
                }
            }
        } else if (k == "icon") {
            if (auto *s = std::get_if<geometria::Sello>(&a.geometria))
                s->texto = v;
        } else if (k == "callout") {
            // Read for the text kinds alone, since the vertices of a polygon go into the same
            // `puntos`.
            if (texto) {
                auto r = numeros(v);
                p.puntos = pares(r);
            }
        } else if (k == "inreplyto") {
            p.inreplyto = v;
        }
    }
    // The segment needs both ends, whatever order the attributes came in.
    if (*tipo == Tipo::Linea || *tipo == Tipo::Flecha) {
        std::vector<float> inicio, fin;
        for (const auto &[k, v] : n.atributos) {
            if (k == "start")
                inicio = numeros(v);
            else if (k == "end")
                fin = numeros(v);
        }
        if (inicio.size() == 2 && fin.size() == 2)
            a.geometria = geometria::Segmento{{inicio[0], inicio[1]}, {fin[0], fin[1]}};
    }
    return p;
}

// Called when another child starts and when an end tag comes, so the gathered text is used once
// and then cleared. Inside an inklist, the end of a gesture adds one stroke; the end of the
// inklist itself then finds no open child and does nothing. The contents are not handled here, as
// leer_registros appends them directly.
void texto_del_hijo(Pendiente &p) {
    if (!p.hijo)
        return;
    const auto &h = *p.hijo;
    if (h == "gesture") {
        p.trazos.push_back(pares(numeros(p.texto_hijo)));
    } else if (h == "vertices") {
        p.puntos = pares(numeros(p.texto_hijo));
    } else if (h == "defaultappearance") {
        std::vector<std::string> palabras;
        size_t i = 0;
        const std::string &t = p.texto_hijo;
        while (i < t.size()) {
            size_t a = t.find_first_not_of(" \t\r\n\f\v", i);
            if (a == std::string::npos)
                break;
            size_t b = t.find_first_of(" \t\r\n\f\v", a);
            if (b == std::string::npos)
                b = t.size();
            palabras.push_back(t.substr(a, b - a));
            i = b;
        }
        p.tamano = 11;
        // Starts at 1 so that a word before Tf exists. "/Helv 12 Tf" splits into /Helv, 12 and Tf,
        // which gives 12; without Tf, or with an unreadable size, it stays 11.
        for (size_t k = 1; k < palabras.size(); ++k)
            if (palabras[k] == "Tf") {
                p.tamano = decimal(palabras[k - 1]).value_or(11);
                break;
            }
    }
    p.texto_hijo.clear();
}

// Builds the geometry that depends on child elements, which are complete only now. For the text
// kinds the contents serve both as the annotation's contents and as the text to draw.
Registro cerrar(Pendiente p) {
    auto &a = p.a;
    a.contenido = p.contenido;
    switch (a.tipo) {
    case Tipo::CuadroTexto:
    case Tipo::Llamada:
    case Tipo::Maquina:
        a.geometria = geometria::Texto{
            p.contenido, p.tamano,
            p.puntos.empty() ? std::nullopt : std::optional<std::vector<Punto>>(p.puntos)};
        break;
    case Tipo::Poligono:
    case Tipo::Nube:
    case Tipo::Polilinea:
        a.geometria = geometria::Vertices{std::move(p.puntos)};
        break;
    case Tipo::Dibujo:
        a.geometria = geometria::Trazos{std::move(p.trazos)};
        break;
    default:
        break;
    }
    return {std::move(p.a), std::move(p.inreplyto)};
}

std::vector<Registro> leer_registros(std::string_view texto) {
    std::vector<Registro> r;
    std::optional<Pendiente> p;
    auto anotar = [&](Registro reg) {
        if (r.size() >= MAX_REGISTROS)
            throw demasiado_grande();
        r.push_back(std::move(reg));
    };
    xfdf::leer(texto, [&](const xfdf::Nodo &n) {
        switch (n.tipo) {
        case xfdf::Nodo::Inicio:
            if (!p) {
                // Outside an annotation a start tag may open one. For a wrapper such as annots
                // abrir returns nothing, and the reader stays outside.
                p = abrir(n);
            } else {
                texto_del_hijo(*p);
                p->hijo = minusculas(n.nombre);
            }
            break;
        case xfdf::Nodo::Vacio:
            // An empty element has no end tag, so a square written that way is opened and closed
            // at once. Empty children inside an open annotation are skipped.
            if (!p)
                if (auto q = abrir(n))
                    anotar(cerrar(std::move(*q)));
            break;
        case xfdf::Nodo::Fin:
            if (!p)
                break;
            texto_del_hijo(*p);
            // Compared with the name elemento gives for the type, not with the tag that was
            // opened. If a new kind made the two differ, the annotation would stay open and the
            // ones after it would be taken for its children.
            if (minusculas(n.nombre) == elemento(p->a.tipo)) {
                anotar(cerrar(std::move(*p)));
                p.reset();
            } else {
                // No child is open now, so white space up to the next tag is ignored.
                p->hijo.reset();
            }
            break;
        case xfdf::Nodo::Texto:
            if (!p || !p->hijo)
                break;
            if (*p->hijo == "contents") {
                // Contents can arrive in pieces with entities between them, so they are appended:
                // "a ", then the entity lt, then " b" give "a < b".
                p->contenido += n.texto;
            } else if (*p->hijo == "gesture" || *p->hijo == "vertices" ||
                       *p->hijo == "defaultappearance") {
                // Pieces of one text, joined before its end tag reads them.
                if (p->texto_hijo.size() + n.texto.size() > 64 * MAX_PUNTOS)
                    throw demasiado_grande();
                p->texto_hijo += n.texto;
            }
            break;
        case xfdf::Nodo::Entidad:
            if (p && p->hijo == "contents") {
                static const std::pair<const char *, const char *> ENTIDADES[] = {
                    {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"amp", "&"}};
                for (const auto &[e, c] : ENTIDADES)
                    if (n.nombre == e)
                        p->contenido += c;
            }
            break;
        }
    });
    return r;
}

} // namespace

std::string exportar_xfdf(std::span<const uint8_t> bytes) {
    auto lista = listar(bytes);
    std::string s = xfdf::inicio("annots");
    for (const auto &a : lista) {
        entrada(s, a, nullptr);
        for (const auto &r : a.respuestas)
            entrada(s, r, &a.id);
    }
    return s + xfdf::fin("annots");
}

namespace {

// The annotation of the document, without a name of its own, that is the one described: same
// page, kind, rectangle, contents, author and date; with its id. A name made from the object
// number (no /NM, or one given that way) does not survive a save that renumbers objects, so an
// XFDF exported from a saved copy names such an annotation differently.
std::optional<std::pair<Hallada, std::string>>
igual_sin_nombre(QPDF &q, const Anotacion &a, const std::set<QPDFObjGen> &emparejadas) {
    auto todas = paginas(q);
    if (a.pagina >= todas.size())
        return std::nullopt;
    const auto pagina = todas[a.pagina];
    for (auto ref : anotaciones_de(q, pagina)) {
        auto dic = q.getObject(ref);
        // Skipping annotations already matched lets two identical notes in the XFDF pair with two
        // different ones here instead of the same one twice.
        if (emparejadas.count(ref) || !dic.isDictionary() || es_subordinada(q, ref))
            continue;
        auto l = leer(q, a.pagina, ref);
        if (!l || !l->anotacion.id.starts_with("obj-"))
            continue;
        const auto &b = l->anotacion;
        // A date only one side has says nothing (writing one without it stamps the time).
        bool igual = b.tipo == a.tipo && b.contenido == a.contenido && b.autor == a.autor &&
                     (!a.fecha || !b.fecha || a.fecha == b.fecha);
        for (int k = 0; igual && k < 4; ++k)
            igual = std::fabs(b.rect[k] - a.rect[k]) < 0.01f;
        if (igual)
            return std::pair{Hallada{a.pagina, pagina, ref}, b.id};
    }
    return std::nullopt;
}

} // namespace

// Returns the input bytes as they came if the XFDF holds no records or none of them led to a
// change, so the document is rewritten only when needed.
std::vector<uint8_t> importar_xfdf(const Pdfium &api, std::span<const uint8_t> bytes,
                                   std::string_view texto) {
    auto registros = leer_registros(texto);
    if (registros.empty())
        return {bytes.begin(), bytes.end()};
    return con_error_propio([&] {
        auto pdf = cargar_para_modificar(bytes);
        auto &q = pdf.qpdf();
        // Built at the first use and kept for the whole import, so an import that changes nothing
        // does not pay for it.
        std::optional<capas::Medidor> medidor;
        auto medir = [&]() -> capas::Medidor & {
            if (!medidor)
                medidor.emplace(capas::Medidor::nuevo(api));
            return *medidor;
        };
        bool cambiado = false;
        // XFDF names of annotations matched by what they are, and the names they have here.
        std::map<std::string, std::string> renombradas;
        std::set<QPDFObjGen> emparejadas;
        for (auto &r : registros) {
            // Replies wait for the second loop, because the annotation they answer may come later
            // in the XFDF or get another name below.
            if (r.inreplyto)
                continue;
            // A name made from an object number says little across saves: there, what the
            // annotation is counts before its name.
            const bool numerada = r.a.id.starts_with("obj-");
            std::optional<Hallada> h;
            if (!numerada && !r.a.id.empty())
                h = buscar(q, r.a.id);
            if (!h)
                if (auto igual = igual_sin_nombre(q, r.a, emparejadas)) {
                    h = igual->first;
                    if (!r.a.id.empty())
                        renombradas[r.a.id] = igual->second;
                    // From here on the record goes by the name used in this document, since
                    // modificar_en is told which annotation to change through the record alone.
                    // The old name stays in the map for the replies.
                    r.a.id = igual->second;
                }
            if (!h && numerada) {
                // By that name only an annotation of the same kind on the same page: the number
                // may be any object's here.
                h = buscar(q, r.a.id);
                if (h && (h->pagina != r.a.pagina || tipo_de(q.getObject(h->ref)) != r.a.tipo))
                    h.reset();
            }
            if (h) {
                emparejadas.insert(h->ref);
                auto d = q.getObject(h->ref);
                if (!d.isDictionary())
                    throw Error(formatear("el objeto {} {} R no es un diccionario", h->ref.getObj(),
                                          h->ref.getGen()))
                        .contexto(DANADO);
                auto f = d.getKey("/F");
                // Bit 128 of /F is Locked: such an annotation stays as it is, and so does one for
                // which tipo_de gives no kind.
                if ((f.isInteger() && (f.getIntValue() & 128) != 0) || !tipo_de(d))
                    continue;
                modificar_en(q, r.a, medir());
                cambiado = true;
                continue;
            }
            // A name made from a number that some object here already answers to is given up
            // for a new one.
            const std::string en_xfdf = r.a.id;
            if (numerada && buscar(q, r.a.id))
                r.a.id.clear();
            // If obj-12 was given up and the new annotation got another name, the map leads
            // replies to obj-12 to it. An empty name is not entered, as it does not tell one
            // annotation from another.
            if (auto id = agregar_en(q, r.a, medir()); !en_xfdf.empty() && id != en_xfdf)
                renombradas[en_xfdf] = id;
            cambiado = true;
        }
        for (auto &r : registros) {
            if (r.inreplyto)
                if (auto it = renombradas.find(*r.inreplyto); it != renombradas.end())
                    r.inreplyto = it->second;
            // Tested after the names were translated; a reply to an annotation that the document
            // does not have by now is dropped.
            if (!r.inreplyto || !buscar(q, *r.inreplyto))
                continue;
            responder_en(q, *r.inreplyto, r.a.autor, r.a.contenido, medir());
            cambiado = true;
        }
        if (!cambiado)
            return std::vector<uint8_t>(bytes.begin(), bytes.end());
        // Has to come before saving, as the updates may have left behind objects that nothing
        // refers to.
        pdf.descartar_inalcanzables();
        return guardar_objetos(std::move(pdf));
    });
}

} // namespace plumara_core::anotaciones

// Reading annotation dictionaries into the model, listing and searching.

#include "motor/anotaciones.h"

#include "motor/documento.h"
#include "motor/objetos.h"
#include "motor/paginas.h"
#include "motor/unicode.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <new>

namespace plumara_core::anotaciones {

namespace {

// Runs a read; whatever qpdf throws on a damaged object counts as the value missing.
template <class F, class D> auto seguro(F &&f, D defecto) -> decltype(f()) {
    try {
        return f();
    } catch (const std::bad_alloc &) {
        // Must come before the std::exception handler, which would catch it too: running out of
        // memory is not damage in the document and must not pass for a missing value.
        throw;
    } catch (const std::exception &) {
        return defecto;
    }
}

// The value under `k`, still indirect if it was, so callers can tell a reference from a value
// written in place. Gives nothing when `dic` is not a dictionary, and also when the key holds
// null, because qpdf's hasKey treats null as absent.
std::optional<QPDFObjectHandle> clave(QPDFObjectHandle dic, const char *k) {
    return seguro(
        [&]() -> std::optional<QPDFObjectHandle> {
            if (!dic.isDictionary() || !dic.hasKey(k))
                return std::nullopt;
            return dic.getKey(k);
        },
        std::optional<QPDFObjectHandle>{});
}

// A string value (references followed) as text.
std::optional<std::string> texto(QPDFObjectHandle dic, const char *k) {
    auto v = clave(dic, k);
    if (!v)
        return std::nullopt;
    return seguro([&] { return documento::leer_cadena(*v); }, std::optional<std::string>{});
}

// A name written directly (not through a reference), without its slash.
std::optional<std::string> nombre_directo(QPDFObjectHandle dic, const char *k) {
    auto v = clave(dic, k);
    if (!v)
        return std::nullopt;
    return seguro(
        [&]() -> std::optional<std::string> {
            if (v->isIndirect() || !v->isName())
                return std::nullopt;
            return v->getName().substr(1);
        },
        std::optional<std::string>{});
}

// Accepts integers and reals only. The narrowing to float comes before the finite check, so a
// number too large for a float, such as 1e39, counts as missing and callers never see infinity.
std::optional<float> numero(QPDFObjectHandle o) {
    return seguro(
        [&]() -> std::optional<float> {
            double d;
            if (o.isInteger())
                d = static_cast<double>(o.getIntValue());
            else if (o.isReal())
                d = o.getNumericValue();
            else
                return std::nullopt;
            auto f = static_cast<float>(d);
            if (!std::isfinite(f))
                return std::nullopt;
            return f;
        },
        std::optional<float>{});
}

bool es_nombre(std::optional<QPDFObjectHandle> o, const char *n) {
    return o && seguro([&] { return objetos::es_nombre(*o, n); }, false);
}

// True when /BE is a dictionary whose /S is /C, the cloudy border effect. tipo_de uses it to tell
// a cloud from a polygon, leer to give other shapes the cloud style.
bool borde_nube(QPDFObjectHandle dic) {
    auto be = clave(dic, "/BE");
    return be &&
           seguro([&] { return be->isDictionary() && es_nombre(clave(*be, "/S"), "/C"); }, false);
}

// Only a true reference counts. An annotation whose /IRT is written in place is therefore read as
// having no parent.
std::optional<QPDFObjGen> referencia(QPDFObjectHandle dic, const char *k) {
    auto v = clave(dic, k);
    if (v && v->isIndirect())
        return v->getObjGen();
    return std::nullopt;
}

// leer and buscar both take the id from here, which is what lets an id from a listing find its
// annotation again. Without /NM, object 12 generation 0 becomes "obj-12-0", an id that lasts only
// while the object keeps its number.
std::string id_de(QPDFObjectHandle dic, QPDFObjGen ref) {
    if (auto nm = texto(dic, "/NM"))
        return *nm;
    return formatear("obj-{}-{}", ref.getObj(), ref.getGen());
}

std::string utf8_tolerante(const std::string &bytes) {
    return unicode::u32_a_utf8(unicode::utf8_a_u32(bytes));
}

std::optional<float> decimal(const std::string &s) {
    if (s.empty())
        return std::nullopt;
    char *fin = nullptr;
    double d = std::strtod(s.c_str(), &fin);
    // strtod must consume the whole string: "12" passes, "12pt" leaves a rest and is refused.
    if (fin != s.c_str() + s.size())
        return std::nullopt;
    auto f = static_cast<float>(d);
    if (!std::isfinite(f))
        return std::nullopt;
    return f;
}

// The size before the first "Tf" that has a token before it; 11 when there is none.
float tamano_da(QPDFObjectHandle dic) {
    auto v = clave(dic, "/DA");
    if (!v || v->isIndirect() || !v->isString())
        return 11;
    std::string da = utf8_tolerante(v->getStringValue());
    std::vector<std::string> tokens;
    std::string actual;
    for (char c : da) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!actual.empty())
                tokens.push_back(std::move(actual));
            // A moved-from string has unspecified content; clearing it makes the next token start
            // empty.
            actual.clear();
        } else {
            actual += c;
        }
    }
    if (!actual.empty())
        tokens.push_back(std::move(actual));
    // Starts at 1 so that a previous token exists. "/Helv 12 Tf 0 g" has "Tf" at index 2, and
    // token 1 gives 12. If that token is not a number the result is 11, without looking for a
    // later "Tf".
    for (size_t i = 1; i < tokens.size(); ++i)
        if (tokens[i] == "Tf")
            return decimal(tokens[i - 1]).value_or(11);
    return 11;
}

// Builds the geometry that goes with the type. Missing or damaged entries give an empty shape, not
// an error, so callers cannot count on points being there.
Geometria geometria_de(QPDFObjectHandle dic, Tipo tipo) {
    switch (tipo) {
    case Tipo::Resaltado:
    case Tipo::Subrayado:
    case Tipo::Tachado:
    case Tipo::Ondulado: {
        auto v = nums(clave(dic, "/QuadPoints"));
        geometria::Cuadrilateros g;
        // Takes whole groups of eight, one per quadrilateral: 20 numbers give two and the last
        // four are dropped.
        for (size_t i = 0; i + 8 <= v.size(); i += 8) {
            std::array<float, 8> q;
            std::copy_n(v.begin() + static_cast<long>(i), 8, q.begin());
            g.cuadros.push_back(q);
        }
        return g;
    }
    case Tipo::Dibujo: {
        geometria::Trazos g;
        auto ink = clave(dic, "/InkList");
        // `g` is filled by reference, so strokes read before a failure stay. The 0 is returned
        // only because seguro needs a value.
        seguro(
            [&] {
                if (ink && ink->isArray())
                    for (int i = 0; i < ink->getArrayNItems(); ++i)
                        g.trazos.push_back(pares(nums(ink->getArrayItem(i))));
                return 0;
            },
            0);
        return g;
    }
    case Tipo::Linea:
    case Tipo::Flecha: {
        auto l = nums(clave(dic, "/L"));
        // Without exactly four numbers the shape is a Rectangulo while the type stays Linea or
        // Flecha, so the type alone does not prove that a Segmento is held.
        if (l.size() != 4)
            return geometria::Rectangulo{};
        return geometria::Segmento{{l[0], l[1]}, {l[2], l[3]}};
    }
    case Tipo::Poligono:
    case Tipo::Nube:
    case Tipo::Polilinea:
        return geometria::Vertices{pares(nums(clave(dic, "/Vertices")))};
    case Tipo::CuadroTexto:
    case Tipo::Llamada:
    case Tipo::Maquina: {
        geometria::Texto g{texto(dic, "/Contents").value_or(""), tamano_da(dic), std::nullopt};
        auto cl = nums(clave(dic, "/CL"));
        // Four numbers, two points, are the least that make a line; six give three points, a line
        // with a bend.
        if (cl.size() >= 4)
            g.llamada = pares(cl);
        return g;
    }
    case Tipo::Sello: {
        // The label is the first of /PlumaraSello, /Contents and /Name that can be read. For /Name
        // a reference is accepted too, unlike in nombre_directo.
        auto t = texto(dic, "/PlumaraSello");
        if (!t)
            t = texto(dic, "/Contents");
        if (!t) {
            if (auto n = clave(dic, "/Name"); n && seguro([&] { return n->isName(); }, false))
                t = utf8_tolerante(n->getName().substr(1));
        }
        return geometria::Sello{t.value_or("")};
    }
    default:
        return geometria::Rectangulo{};
    }
}

} // namespace

// Skips whatever is not a number, so later ones move up: [1 /X 3] gives {1, 3}. Callers that need
// fixed positions must check the size, as leer does with /Rect. An absent value or one that is not
// an array gives an empty list.
std::vector<float> nums(std::optional<QPDFObjectHandle> obj) {
    std::vector<float> r;
    if (!obj)
        return r;
    seguro(
        [&] {
            if (!obj->isArray())
                return 0;
            int n = obj->getArrayNItems();
            for (int i = 0; i < n; ++i)
                if (auto f = numero(obj->getArrayItem(i)))
                    r.push_back(*f);
            return 0;
        },
        0);
    return r;
}

// A lone name counts as a list of one: /OpenArrow gives one entry, [/None /OpenArrow] two. Array
// entries that are references or not names are skipped, which shifts the later ones.
std::vector<std::string> nums_nombres(std::optional<QPDFObjectHandle> obj) {
    std::vector<std::string> r;
    if (!obj)
        return r;
    seguro(
        [&] {
            if (obj->isName()) {
                r.push_back(utf8_tolerante(obj->getName().substr(1)));
            } else if (obj->isArray()) {
                int n = obj->getArrayNItems();
                for (int i = 0; i < n; ++i) {
                    auto e = obj->getArrayItem(i);
                    if (!e.isIndirect() && e.isName())
                        r.push_back(utf8_tolerante(e.getName().substr(1)));
                }
            }
            return 0;
        },
        0);
    return r;
}

std::vector<Punto> pares(std::span<const float> v) {
    std::vector<Punto> r;
    r.reserve(v.size() / 2);
    // An odd last number has no partner and is dropped: five numbers give two points.
    for (size_t i = 0; i + 2 <= v.size(); i += 2)
        r.push_back({v[i], v[i + 1]});
    return r;
}

std::vector<float> parse_nums(std::string_view texto) {
    std::vector<float> r;
    size_t i = 0;
    // With `<=`, a text that is empty or ends in a separator yields one last empty piece, which is
    // skipped. "1,2; x 3" splits into "1", "2", "", "x" and "3" and gives {1, 2, 3}.
    while (i <= texto.size()) {
        size_t j = texto.find_first_of(",; ", i);
        if (j == std::string_view::npos)
            j = texto.size();
        std::string pieza(texto.substr(i, j - i));
        auto a = pieza.find_first_not_of(" \t\r\n\f\v");
        auto b = pieza.find_last_not_of(" \t\r\n\f\v");
        if (a != std::string::npos)
            if (auto f = decimal(pieza.substr(a, b - a + 1)))
                r.push_back(*f);
        i = j + 1;
    }
    return r;
}

QPDFObjectHandle nombre_pdf(const std::string &texto) {
    return QPDFObjectHandle::newName("/" + texto);
}

// A subtype not handled here, such as /Popup or /Link, gives nothing, and leer then skips the
// annotation. Line, Polygon and FreeText need a second key to settle the type.
std::optional<Tipo> tipo_de(QPDFObjectHandle dic) {
    auto st = nombre_directo(dic, "/Subtype");
    if (!st)
        return std::nullopt;
    static const std::map<std::string, Tipo> directos = {
        {"Text", Tipo::Nota},           {"Highlight", Tipo::Resaltado},
        {"Underline", Tipo::Subrayado}, {"StrikeOut", Tipo::Tachado},
        {"Squiggly", Tipo::Ondulado},   {"Caret", Tipo::Insercion},
        {"Ink", Tipo::Dibujo},          {"Square", Tipo::Rectangulo},
        {"Circle", Tipo::Elipse},       {"PolyLine", Tipo::Polilinea},
        {"Stamp", Tipo::Sello}};
    if (auto it = directos.find(*st); it != directos.end())
        return it->second;
    if (*st == "Line") {
        auto le = nums_nombres(clave(dic, "/LE"));
        // One end other than None is enough: [/None /OpenArrow] is an arrow, while a missing /LE
        // leaves a plain line.
        bool flecha = std::any_of(le.begin(), le.end(), [](const auto &n) { return n != "None"; });
        return flecha ? Tipo::Flecha : Tipo::Linea;
    }
    if (*st == "Polygon")
        return borde_nube(dic) ? Tipo::Nube : Tipo::Poligono;
    if (*st == "FreeText") {
        auto it = nombre_directo(dic, "/IT");
        if (it == "FreeTextTypeWriter")
            return Tipo::Maquina;
        if (it == "FreeTextCallout")
            return Tipo::Llamada;
        return Tipo::CuadroTexto;
    }
    return std::nullopt;
}

// Gives nothing when the object is not a dictionary or its subtype is not handled; other missing
// entries leave defaults. The type is settled first because geometry, box and line ends depend on
// it.
std::optional<Leida> leer(QPDF &pdf, uint32_t pagina, QPDFObjGen ref) {
    auto dic = seguro([&] { return pdf.getObject(ref); }, QPDFObjectHandle::newNull());
    if (!seguro([&] { return dic.isDictionary(); }, false))
        return std::nullopt;
    auto tipo = tipo_de(dic);
    if (!tipo)
        return std::nullopt;
    Anotacion a;
    a.tipo = *tipo;
    a.pagina = pagina;

    // The file may name any two opposite corners; sorting them gives left, bottom, right, top:
    // [200 80 100 50] becomes {100, 50, 200, 80}.
    auto r = nums(clave(dic, "/Rect"));
    if (r.size() == 4)
        a.rect = {std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]),
                  std::max(r[1], r[3])};
    // One number is a grey, repeated in the three channels; three are RGB. Any other count, such
    // as the four of CMYK, leaves the model's default colour.
    auto c = nums(clave(dic, "/C"));
    if (c.size() == 1)
        a.color = {c[0], c[0], c[0]};
    else if (c.size() == 3)
        a.color = {c[0], c[1], c[2]};
    auto ic = nums(clave(dic, "/IC"));
    if (ic.size() == 3)
        a.relleno = Color{ic[0], ic[1], ic[2]};

    // /BS /W, else the width of the older /Border [h v w], else 1.
    a.grosor = 1.0f;
    // /BS without /W falls through to /Border, but a /W that is present and not a number gives 1
    // without looking there.
    if (auto bs = clave(dic, "/BS"); bs && clave(*bs, "/W")) {
        a.grosor = numero(*clave(*bs, "/W")).value_or(1.0f);
    } else if (auto borde = clave(dic, "/Border");
               borde &&
               seguro([&] { return borde->isArray() && borde->getArrayNItems() >= 3; }, false)) {
        // A fourth item, the dash array, is not a number: read the width alone.
        if (auto w = seguro([&] { return numero(borde->getArrayItem(2)); }, std::optional<float>{});
            w && *w >= 0)
            a.grosor = *w;
    }

    a.geometria = geometria_de(dic, a.tipo);
    // The /Rect of a callout takes in its leader line; /RD holds the distances from its sides to
    // the text box. {100, 100, 300, 200} with [50 10 0 0] gives {150, 110, 300, 200}. This relies
    // on the corners having been sorted above.
    if (a.tipo == Tipo::Llamada) {
        auto rd = nums(clave(dic, "/RD"));
        if (rd.size() == 4)
            a.rect = {a.rect[0] + rd[0], a.rect[1] + rd[1], a.rect[2] - rd[2], a.rect[3] - rd[3]};
    }

    // 128 is the Locked bit of the PDF annotation flags: 132 (Print and Locked) is locked, 4
    // (Print alone) is not.
    if (auto f = clave(dic, "/F"); f && !f->isIndirect() && f->isInteger())
        a.bloqueada = (f->getIntValue() & 128) != 0;

    Leida l;
    // Kept beside the annotation, not in it: listar_en needs both to attach replies and states to
    // their parent once all pages are read.
    l.padre = referencia(dic, "/IRT");
    l.estado = texto(dic, "/State");

    // A cloud wins over dashes when both are given. For the Nube type the cloud is already in the
    // type, so only the dashes are looked at.
    if (borde_nube(dic) && a.tipo != Tipo::Nube) {
        a.estilo = Estilo::Nube;
    } else if (auto bs = clave(dic, "/BS"); bs &&
                                            seguro([&] { return bs->isDictionary(); }, false) &&
                                            es_nombre(clave(*bs, "/S"), "/D")) {
        a.estilo = Estilo::Discontinuo;
    }

    // A line needs both ends named, or it keeps the defaults; a callout uses the first name only.
    auto le = nums_nombres(clave(dic, "/LE"));
    if ((a.tipo == Tipo::Linea || a.tipo == Tipo::Flecha) && le.size() >= 2)
        a.extremos = {extremo_de_pdf(le[0]), extremo_de_pdf(le[1])};
    else if (a.tipo == Tipo::Llamada && !le.empty())
        a.extremos = {extremo_de_pdf(le[0]), Extremo::Ninguno};

    if (auto it = nombre_directo(dic, "/IT"))
        a.intencion = utf8_tolerante(*it);
    a.id = id_de(dic, ref);
    a.opacidad = 1.0f;
    if (auto ca = clave(dic, "/CA"))
        a.opacidad = numero(*ca).value_or(1.0f);
    a.autor = texto(dic, "/T").value_or("");
    a.contenido = texto(dic, "/Contents").value_or("");
    a.asunto = texto(dic, "/Subj");
    a.fecha = texto(dic, "/M");
    l.anotacion = std::move(a);
    return l;
}

std::vector<QPDFObjGen> paginas(QPDF &pdf) {
    return con_error_propio([&] {
        std::vector<QPDFObjGen> r;
        for (const auto &p : pdf.getAllPages())
            r.push_back(p.getObjGen());
        return r;
    });
}

// Tries the page counts first and builds the full list only when that gives no result or throws.
QPDFObjGen pagina(QPDF &pdf, uint32_t indice) {
    try {
        if (auto p = plumara_core::paginas::pagina_por_cuentas(pdf, indice))
            return p->getObjGen();
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &) {
        // The whole list says what is wrong.
    }
    auto todas = paginas(pdf);
    // Widened to 64 bits before adding 1, so the largest index does not wrap to page 0. Index 4 is
    // reported as page 5.
    if (indice >= todas.size())
        throw Error(formatear("la página {} no existe", static_cast<uint64_t>(indice) + 1));
    return todas[indice];
}

// Keeps the order of /Annots and takes only entries that are references, since callers name an
// annotation by its object reference.
std::vector<QPDFObjGen> anotaciones_de(QPDF &pdf, QPDFObjGen pagina) {
    std::vector<QPDFObjGen> r;
    seguro(
        [&] {
            auto annots = clave(pdf.getObject(pagina), "/Annots");
            if (!annots || !annots->isArray())
                return 0;
            int n = annots->getArrayNItems();
            for (int i = 0; i < n; ++i)
                if (auto e = annots->getArrayItem(i); e.isIndirect())
                    r.push_back(e.getObjGen());
            return 0;
        },
        0);
    return r;
}

// /RT /Group marks an annotation as part of another one, as reemplazar_texto does with its
// strike-out.
bool es_subordinada(QPDF &pdf, QPDFObjGen ref) {
    return seguro([&] { return es_nombre(clave(pdf.getObject(ref), "/RT"), "/Group"); }, false);
}

std::vector<QPDFObjGen> subordinadas(QPDF &pdf, std::span<const QPDFObjGen> refs,
                                     QPDFObjGen objetivo) {
    std::vector<QPDFObjGen> r;
    for (auto ref : refs) {
        if (!es_subordinada(pdf, ref))
            continue;
        auto irt = seguro([&] { return referencia(pdf.getObject(ref), "/IRT"); },
                          std::optional<QPDFObjGen>{});
        if (irt == objetivo)
            r.push_back(ref);
    }
    return r;
}

// Reads every page into one flat list, sorts the entries into top-level ones, replies and states,
// and then attaches these to their parents. Linking waits for the whole list because a reply may
// come before its parent.
std::vector<Anotacion> listar_en(QPDF &pdf) {
    struct Entrada {
        QPDFObjGen ref;
        Leida l;
    };
    std::vector<Entrada> entradas;
    auto todas = paginas(pdf);
    for (uint32_t i = 0; i < todas.size(); ++i)
        for (auto ref : anotaciones_de(pdf, todas[i])) {
            if (es_subordinada(pdf, ref))
                continue;
            if (auto l = leer(pdf, i, ref))
                entradas.push_back({ref, std::move(*l)});
        }

    // The first entry with each reference and with each id.
    std::map<QPDFObjGen, size_t> por_ref;
    std::map<std::string, size_t> por_id;
    for (size_t i = 0; i < entradas.size(); ++i) {
        // emplace does not overwrite, so the first entry keeps a repeated reference or id.
        por_ref.emplace(entradas[i].ref, i);
        por_id.emplace(entradas[i].l.anotacion.id, i);
    }
    std::vector<size_t> arriba;
    std::map<QPDFObjGen, std::vector<size_t>> respuestas;
    std::map<QPDFObjGen, std::string> estados; // the last one wins
    for (size_t i = 0; i < entradas.size(); ++i) {
        auto &e = entradas[i];
        if (!e.l.padre) {
            arriba.push_back(i);
        } else if (!e.l.estado) {
            // Set in this pass, before the loop below copies replies into their parents; the
            // copies would lack it otherwise.
            if (auto it = por_ref.find(*e.l.padre); it != por_ref.end())
                e.l.anotacion.responde_a = entradas[it->second].l.anotacion.id;
            respuestas[*e.l.padre].push_back(i);
        } else {
            estados[*e.l.padre] = *e.l.estado;
        }
    }
    std::vector<Anotacion> r;
    r.reserve(arriba.size());
    for (size_t i : arriba) {
        Anotacion a = entradas[i].l.anotacion;
        // at() cannot throw, since the id of every entry went into por_id. When ids repeat, the
        // entries sharing one take the replies and state of the first.
        auto propia = entradas[por_id.at(a.id)].ref;
        if (auto it = respuestas.find(propia); it != respuestas.end())
            for (size_t k : it->second)
                a.respuestas.push_back(entradas[k].l.anotacion);
        if (auto it = estados.find(propia); it != estados.end())
            a.estado = it->second;
        r.push_back(std::move(a));
    }
    return r;
}

std::vector<Anotacion> listar(std::span<const uint8_t> bytes) {
    auto pdf = con_error_propio(
        [&] { return DocumentoObjetos::leer(std::vector<uint8_t>(bytes.begin(), bytes.end())); });
    return listar_en(pdf.qpdf());
}

// Returns the first match in page order. Unlike listar_en it neither requires a handled type nor
// skips grouped parts, so it can find more than a listing shows. An unreadable page list counts as
// not found.
std::optional<Hallada> buscar(QPDF &pdf, const std::string &id) {
    auto todas = seguro([&] { return paginas(pdf); }, std::vector<QPDFObjGen>{});
    for (uint32_t i = 0; i < todas.size(); ++i)
        for (auto ref : anotaciones_de(pdf, todas[i])) {
            auto dic = seguro([&] { return pdf.getObject(ref); }, QPDFObjectHandle::newNull());
            if (!seguro([&] { return dic.isDictionary(); }, false))
                continue;
            if (id_de(dic, ref) == id)
                return Hallada{i, todas[i], ref};
        }
    return std::nullopt;
}

} // namespace plumara_core::anotaciones

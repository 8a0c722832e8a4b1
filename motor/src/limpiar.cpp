/*
 * Lists the removable extras of a PDF and rewrites the PDF without the chosen ones. `examinar`
 * only looks; `limpiar` loads the bytes, flattens and reloads them when form fields must go, and
 * hands the loaded document to `quitar`, which edits its objects in place and collects the report.
 * Order matters there: layers are cut while /OCProperties still says which groups are off, and
 * unreachable objects are discarded last, once the references to them are gone. `Corte` carries
 * the state of the layer cut across pages, forms and annotation appearances.
 */
#include "motor/limpiar.h"

#include "motor/anotaciones.h"
#include "motor/contenido.h"
#include "motor/documento.h"
#include "motor/formularios.h"
#include "motor/nombres_util.h"
#include "motor/objetos.h"
#include "motor/plumara_core.h"
#include "motor/unicode.h"

#include <algorithm>
#include <map>
#include <optional>

namespace plumara_core::limpiar {

namespace {

const char *const REESCRITO = "Revisiones anteriores (el archivo se reescribe entero)";
// Form XObjects inside form XObjects, and the terms of a visibility expression.
constexpr int PROFUNDIDAD_FORMAS = 12;
constexpr int PROFUNDIDAD_EXPRESION = 16;
// Counted over one whole expression, not per level: the 1001st term and those after it are taken
// as shown without being looked at.
constexpr int TERMINOS_EXPRESION = 1000;
// Bounds the visits made from one dictionary entry; the 257th action and later ones are dropped
// from the chain.
constexpr int LARGO_CADENA_ACCIONES = 256;

using objetos::es_nombre;

// The name without its slash, so /Widget gives "Widget", the form `examinar` compares with. A
// value that is not a name gives an empty string.
std::string nombre_de(QPDFObjectHandle o) {
    if (!o.isName())
        return {};
    auto n = o.getName();
    return unicode::u32_a_utf8(unicode::utf8_a_u32(n.empty() ? n : n.substr(1)));
}

QPDFObjectHandle catalogo(QPDF &q) {
    auto c = q.getRoot();
    if (!c.isDictionary())
        throw Error("el catálogo no se puede leer").contexto(DANADO);
    return c;
}

// Throws where `annots` would answer with an empty list: a page about to be edited must be a
// dictionary, so a damaged one stops the whole operation.
QPDFObjectHandle pagina_legible(QPDF &q, QPDFObjGen ref) {
    auto p = q.getObject(ref);
    if (!p.isDictionary())
        throw Error(formatear("la página {} {} R no se puede leer", ref.getObj(), ref.getGen()))
            .contexto(DANADO);
    return p;
}

// The catalog's /Names dictionary: the referenced object, or the catalog's own entry.
// Every dictionary of the file, stream dictionaries included.
template <class F> void cada_diccionario(QPDF &q, F &&f) {
    // The list of objects is taken once, before the loop, so `f` may change the dictionaries it
    // receives without disturbing the walk.
    for (auto &o : q.getAllObjects()) {
        if (o.isStream())
            f(o.getDict());
        else if (o.isDictionary())
            f(o);
    }
}

// The indirect references of an array (followed through a reference).
std::vector<QPDFObjGen> referencias(QPDFObjectHandle a) {
    // Order and duplicates are kept. Direct elements are skipped, since they have no object id to
    // return.
    std::vector<QPDFObjGen> r;
    if (!a.isArray())
        return r;
    for (auto &e : a.getArrayAsVector())
        if (e.isIndirect())
            r.push_back(e.getObjGen());
    return r;
}

// ----------------------------------------------------------------------------------------------
// Visibility

// Whether a visibility expression shows its content; anything malformed shows it, and so does
// an expression past its depth or its budget of terms (shared sub-expressions could otherwise
// make it exponential).
bool visible_expresion(QPDFObjectHandle e, const std::set<QPDFObjGen> &h, int prof, int &terminos) {
    // `terminos` is passed by reference, so sibling branches draw on the same budget, while `prof`
    // grows only along one branch.
    if (prof > PROFUNDIDAD_EXPRESION || ++terminos > TERMINOS_EXPRESION)
        return true;
    // A group is a leaf, and it is recognised by its object id; a direct dictionary has none and
    // falls through to the malformed case below.
    if (e.isIndirect() && e.isDictionary() && !e.isArray())
        return h.count(e.getObjGen()) == 0;
    if (!e.isArray() || e.getArrayNItems() < 2)
        return true;
    // Operands are evaluated first and then combined. With only 6 0 R hidden, [/And 5 0 R [/Not 6
    // 0 R]] gives true for 5, false for 6, true for the /Not, and so true: the content shows.
    auto op = e.getArrayItem(0);
    std::vector<bool> v;
    for (int i = 1; i < e.getArrayNItems(); ++i)
        v.push_back(visible_expresion(e.getArrayItem(i), h, prof + 1, terminos));
    // `v[0]` exists because the array has at least two items. Operands after the first do not
    // affect the result.
    if (es_nombre(op, "/Not"))
        return !v[0];
    if (es_nombre(op, "/And"))
        return std::all_of(v.begin(), v.end(), [](bool b) { return b; });
    if (es_nombre(op, "/Or"))
        return std::any_of(v.begin(), v.end(), [](bool b) { return b; });
    return true;
}

// A /VE array decides alone; /OCGs and /P are read only when there is none. /OCGs may be an array
// of groups or a reference to a single one.
bool miembros_ocultos(QPDFObjectHandle md, const std::set<QPDFObjGen> &h) {
    auto ve = md.getKey("/VE");
    if (ve.isArray()) {
        int terminos = 0;
        return !visible_expresion(ve, h, 0, terminos);
    }
    std::vector<QPDFObjGen> miembros;
    auto grupos = md.getKey("/OCGs");
    if (grupos.isArray())
        miembros = referencias(grupos);
    else if (grupos.isIndirect() && grupos.isDictionary())
        miembros.push_back(grupos.getObjGen());
    // A membership dictionary without members has no effect.
    if (miembros.empty())
        return false;
    size_t ocultos = 0;
    for (auto m : miembros)
        ocultos += h.count(m);
    auto p = md.getKey("/P");
    // Without a /P name the policy is /AnyOn, and an unknown name ends in that same last test.
    // With two members and one of them hidden, /AllOn hides the content (1 > 0) and so does
    // /AllOff (1 < 2), while /AnyOff (1 is not 0) and /AnyOn (1 is not 2) show it.
    const std::string politica = p.isName() ? p.getName() : "/AnyOn";
    if (politica == "/AllOn")
        return ocultos > 0;
    if (politica == "/AnyOff")
        return ocultos == 0;
    if (politica == "/AllOff")
        return ocultos < miembros.size();
    return ocultos == miembros.size();
}

// ----------------------------------------------------------------------------------------------
// Hidden-layer cut

QPDFObjectHandle subdiccionario(QPDFObjectHandle recursos, const char *clave) {
    // An empty dictionary stands in for a missing or malformed one, so callers look names up
    // without testing first. The null resources that `apariencias` passes down also end here.
    if (!recursos.isDictionary())
        return QPDFObjectHandle::newDictionary();
    auto d = recursos.getKey(clave);
    return d.isDictionary() ? d : QPDFObjectHandle::newDictionary();
}

// Takes the nearest /Resources dictionary on the way up the /Parent chain; levels are not merged.
// The fixed number of steps also ends a chain that loops. A node that is not a dictionary throws,
// whereas a tree with no resources gives an empty dictionary.
QPDFObjectHandle recursos_de_pagina(QPDFObjectHandle pagina) {
    auto d = pagina;
    for (int i = 0; i < PROFUNDIDAD_MAXIMA; ++i) {
        if (!d.isDictionary())
            throw Error("un nodo del árbol de páginas no se puede leer").contexto(DANADO);
        auto r = d.getKey("/Resources");
        if (r.isDictionary())
            return r;
        auto padre = d.getKey("/Parent");
        if (!padre.isIndirect())
            break;
        d = padre;
    }
    return QPDFObjectHandle::newDictionary();
}

// One instance serves the whole document, because `vistas_` and `contadas_` run across pages: a
// form drawn on several pages is rewritten once and its contents are counted once. The set of
// hidden groups is kept by reference, so it must outlive the instance.
class Corte {
public:
    Corte(QPDF &q, const std::set<QPDFObjGen> &h) : q_(q), h_(h) {}

    // The streams are one content: a section opened in one may close in the next.
    void contenido(std::vector<QPDFObjectHandle> flujos, QPDFObjectHandle recursos, int prof) {
        // One entry for each marked section still open, true when that section itself is hidden.
        // `abiertas_ocultas` is the number of true entries, and both pass from one stream to the
        // next.
        std::vector<bool> pila;
        size_t abiertas_ocultas = 0;
        // Every stream is checked before the first one is read or written, so a bad entry leaves
        // this content untouched.
        for (auto &f : flujos)
            if (!f.isStream())
                throw Error("el contenido de la página no es un flujo").contexto(DANADO);
        auto leidos = contenido::leer_juntos(flujos);
        std::vector<bool> cambiados;
        std::vector<QPDFObjectHandle> formas;
        for (auto &ops : leidos.ops)
            cambiados.push_back(cortar_flujo(ops, recursos, pila, abiertas_ocultas, formas));
        // Streams read joined are written together: one written alone would leave its
        // neighbour with the cut part of an object.
        bool todos =
            leidos.unidos && std::find(cambiados.begin(), cambiados.end(), true) != cambiados.end();
        for (size_t i = 0; i < flujos.size(); ++i)
            if (cambiados[i] || todos)
                contenido::guardar_datos(flujos[i], contenido::escribir(leidos.ops[i]), true);
        // Forms wait until the streams that draw them are saved. Each starts with an empty stack
        // of its own, so a section left open by the caller does not reach into it.
        for (auto &f : formas)
            forma(f, recursos, prof + 1);
    }

    // The appearance streams of an annotation that stays.
    void apariencias(QPDFObjectHandle anotacion) {
        // Each of the three entries is either a stream or a dictionary of streams, one for each
        // state. No page resources are handed on: in a form without its own /Resources no property
        // name resolves, and nothing is cut.
        auto ap = anotacion.getKey("/AP");
        if (!ap.isDictionary())
            return;
        for (const char *k : {"/N", "/R", "/D"}) {
            auto v = ap.getKey(k);
            if (v.isStream())
                forma(v, QPDFObjectHandle::newNull(), 0);
            else if (v.isDictionary())
                for (auto &[nombre, s] : v.getDictAsMap())
                    if (s.isStream())
                        forma(s, QPDFObjectHandle::newNull(), 0);
        }
    }

    uint64_t contadas() const { return contadas_; }

private:
    // Each form is cut once, in place: what is hidden is hidden wherever it is drawn.
    void forma(QPDFObjectHandle s, QPDFObjectHandle recursos_llamada, int prof) {
        // The form is marked as seen before its content is read, which stops a form that draws
        // itself. The depth test comes first, so a form refused for its depth is not marked and
        // can still be cut when a shorter path reaches it.
        if (prof > PROFUNDIDAD_FORMAS || !s.isIndirect() || !vistas_.insert(s.getObjGen()).second)
            return;
        // A form without its own /Resources looks its names up in those of the content that draws
        // it.
        auto propios = s.getDict().getKey("/Resources");
        contenido({s}, propios.isDictionary() ? propios : recursos_llamada, prof);
    }

    // Leaves in `ops` what is not hidden; answers whether anything went.
    bool cortar_flujo(std::vector<contenido::Operacion> &ops, QPDFObjectHandle recursos,
                      std::vector<bool> &pila, size_t &ocultas,
                      std::vector<QPDFObjectHandle> &formas) {
        auto propiedades = subdiccionario(recursos, "/Properties");
        auto xobjetos = subdiccionario(recursos, "/XObject");
        std::vector<contenido::Operacion> quedan;
        quedan.reserve(ops.size());
        bool cambiado = false;
        for (auto &op : ops) {
            // This is the state before the operation. An opening marker inside a hidden section
            // and the EMC that closes one therefore go with that section, which keeps the
            // remaining BDC/BMC and EMC paired.
            const bool dentro = ocultas > 0;
            bool quitar = dentro, contar = dentro;
            if (op.operador == "BDC") {
                bool h = false;
                if (op.operandos.size() >= 2 && es_nombre(op.operandos[0], "/OC") &&
                    op.operandos[1].isName()) {
                    // The operand is only a key into /Properties. If the key is missing there, the
                    // section counts as visible but is still pushed, so that its EMC finds an
                    // entry.
                    auto n = op.operandos[1].getName();
                    if (propiedades.hasKey(n))
                        h = oculto(q_, propiedades.getKey(n), h_);
                }
                pila.push_back(h);
                // Counting, rather than keeping a flag, handles nesting: a hidden section inside
                // another takes `ocultas` to 2, its EMC brings it back to 1, and cutting goes on
                // until the outer EMC brings it to 0.
                ocultas += h;
                quitar = dentro || h, contar = false;
            } else if (op.operador == "BMC") {
                // A BMC has no property to test, but it needs an entry all the same: without one,
                // its EMC would close the section around it.
                pila.push_back(false);
                contar = false;
            } else if (op.operador == "EMC") {
                contar = false;
                // An EMC that closes nothing is kept as it was. With an empty stack `ocultas` is
                // 0, so no section is being cut here.
                if (pila.empty()) {
                    quitar = false;
                } else {
                    ocultas -= pila.back();
                    pila.pop_back();
                }
            } else if (op.operador == "Do" && !dentro && !op.operandos.empty() &&
                       op.operandos[0].isName()) {
                auto x = xobjetos.getKey(op.operandos[0].getName());
                if (x.isIndirect() && x.isStream()) {
                    auto d = x.getDict();
                    // A hidden XObject, image or form, goes as one counted operation and the
                    // stream itself is left as it is. A visible form is queued so that its own
                    // content gets cut.
                    if (d.hasKey("/OC") && oculto(q_, d.getKey("/OC"), h_))
                        quitar = contar = true;
                    else if (es_nombre(d.getKey("/Subtype"), "/Form"))
                        formas.push_back(x);
                }
            }
            if (quitar) {
                cambiado = true;
                // Adds 0 or 1. Section markers are removed without being counted, so the reported
                // figure covers only what was inside them and the hidden XObjects drawn.
                contadas_ += contar;
            } else {
                quedan.push_back(std::move(op));
            }
        }
        ops = std::move(quedan);
        return cambiado;
    }

    QPDF &q_;
    const std::set<QPDFObjGen> &h_;
    std::set<QPDFObjGen> vistas_;
    uint64_t contadas_ = 0;
};

bool anotacion_oculta(QPDF &q, QPDFObjectHandle a, const std::set<QPDFObjGen> &h) {
    return a.isDictionary() && a.hasKey("/OC") && oculto(q, a.getKey("/OC"), h);
}

// Returns the number of operations removed from pages, forms and appearances; annotations that are
// left out do not add to it.
uint64_t cortar_capas(QPDF &q, const std::vector<QPDFObjGen> &paginas) {
    const auto h = ocg_ocultos(q);
    Corte corte(q, h);
    for (auto ref : paginas) {
        auto pagina = pagina_legible(q, ref);
        corte.contenido(contenido::flujos_de(pagina), recursos_de_pagina(pagina), 0);
        auto quedan = QPDFObjectHandle::newArray();
        for (auto a : annots(q, ref)) {
            auto obj = q.getObject(a);
            if (anotacion_oculta(q, obj, h))
                continue;
            if (obj.isDictionary())
                corte.apariencias(obj);
            quedan.appendItem(obj);
        }
        // The array may be empty at this point; `barrer_pagina`, which runs later, removes the key
        // in that case.
        pagina.replaceKey("/Annots", quedan);
    }
    return corte.contadas();
}

// ----------------------------------------------------------------------------------------------
// Scripts and actions

bool accion_de_guion(QPDFObjectHandle a) {
    // Judges this action alone by its /S name; what follows in /Next is the work of `sin_guiones`.
    if (!a.isDictionary())
        return false;
    auto s = a.getKey("/S");
    for (const char *n :
         {"/JavaScript", "/Launch", "/SubmitForm", "/ResetForm", "/ImportData", "/Rendition"})
        if (es_nombre(s, n))
            return true;
    return false;
}

// The actions that take the place of `a` once the script-like ones are cut out of its /Next
// chain: nothing, `a` itself (its chain cleaned), or what followed a removed `a`.
std::vector<QPDFObjectHandle> sin_guiones(QPDFObjectHandle a, std::set<QPDFObjGen> &vistas,
                                          int &pasos) {
    if (!a.isDictionary() || ++pasos > LARGO_CADENA_ACCIONES)
        return {};
    // An action met before has been cleaned or is being cleaned further up, so it is not entered
    // again; this ends loops in /Next. It stays if it is harmless in type and contributes nothing
    // if it is script-like.
    if (a.isIndirect() && !vistas.insert(a.getObjGen()).second)
        return accion_de_guion(a) ? std::vector<QPDFObjectHandle>{}
                                  : std::vector<QPDFObjectHandle>{a};
    std::vector<QPDFObjectHandle> siguientes;
    const bool habia = a.hasKey("/Next");
    auto next = a.getKey("/Next");
    std::vector<QPDFObjectHandle> antes;
    if (next.isArray())
        antes = next.getArrayAsVector();
    else if (next.isDictionary())
        antes.push_back(next);
    for (auto &s : antes)
        for (auto &r : sin_guiones(s, vistas, pasos))
            siguientes.push_back(r);
    // By now `siguientes` holds the cleaned followers. For /GoTo followed by /JavaScript followed
    // by /URI, the script hands back its follower, so /GoTo ends up with /URI as its /Next.
    if (accion_de_guion(a))
        return siguientes;
    if (siguientes.empty()) {
        if (habia)
            a.removeKey("/Next");
    } else {
        a.replaceKey("/Next", siguientes.size() == 1 ? siguientes[0]
                                                     : QPDFObjectHandle::newArray(siguientes));
    }
    return {a};
}

void depurar_accion(QPDFObjectHandle dic, const char *clave, std::set<QPDFObjGen> &vistas) {
    if (!dic.hasKey(clave))
        return;
    auto a = dic.getKey(clave);
    // Only action dictionaries: /A of a structure element holds attributes.
    if (!a.isDictionary() || !a.getKey("/S").isName())
        return;
    // The step budget starts anew for each entry, while `vistas` is shared by all of them.
    int pasos = 0;
    auto r = sin_guiones(a, vistas, pasos);
    if (r.empty()) {
        dic.removeKey(clave);
        return;
    }
    // The entry holds a single action, so the first survivor takes it and the others move into its
    // /Next. With survivors X, Y and Z, where X already led to W, the entry becomes X with /Next
    // [Y Z W].
    if (r.size() > 1) {
        auto resto =
            QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>(r.begin() + 1, r.end()));
        auto propio = r[0].getKey("/Next");
        if (propio.isArray())
            for (auto &e : propio.getArrayAsVector())
                resto.appendItem(e);
        else if (propio.isDictionary())
            resto.appendItem(propio);
        r[0].replaceKey("/Next", resto);
    }
    dic.replaceKey(clave, r[0]);
}

// Scripts wherever they stay: additional actions of every object (pages, annotations, field
// nodes) go, and every /A and /OpenAction loses its script-like actions, /Next chains included.
void quitar_guiones(QPDF &q) {
    // Shared over the whole file, so an action that several entries refer to is cleaned once.
    std::set<QPDFObjGen> vistas;
    cada_diccionario(q, [&](QPDFObjectHandle d) {
        if (d.hasKey("/AA"))
            d.removeKey("/AA");
        depurar_accion(d, "/A", vistas);
    });
}

// ----------------------------------------------------------------------------------------------
// Annotation sweep

struct Barrido {
    uint64_t comentarios = 0;
    uint64_t enlaces = 0;
};

// The order of the tests decides. Links and widgets answer only to their own options;
// `comentarios` then takes every other subtype, file attachments included, and `adjuntos` matters
// only when comments stay. Widgets go without a count because `limpiar` reports the form.
void barrer_pagina(QPDF &q, QPDFObjGen ref, const Opciones &o, Barrido &b) {
    auto pagina = pagina_legible(q, ref);
    auto quedan = QPDFObjectHandle::newArray();
    for (auto id : annots(q, ref)) {
        auto a = q.getObject(id);
        if (!a.isDictionary())
            continue;
        auto subtipo = a.getKey("/Subtype");
        if (es_nombre(subtipo, "/Link")) {
            if (o.enlaces) {
                ++b.enlaces;
                continue;
            }
        } else if (es_nombre(subtipo, "/Widget")) {
            if (o.formularios)
                continue;
        } else if (o.comentarios) {
            ++b.comentarios;
            continue;
        } else if (o.adjuntos && es_nombre(subtipo, "/FileAttachment")) {
            continue;
        }
        quedan.appendItem(a);
    }
    // An array left empty is removed along with its key.
    if (quedan.getArrayNItems() == 0)
        pagina.removeKey("/Annots");
    else
        pagina.replaceKey("/Annots", quedan);
    if (o.miniaturas)
        pagina.removeKey("/Thumb");
    if (o.datos_privados)
        pagina.removeKey("/PieceInfo");
}

// Edits the loaded document in place and returns the report in the order of the steps. The page
// list is read once at the start and used by every later step.
std::vector<std::string> quitar(DocumentoObjetos &pdf, const Opciones &o) {
    std::vector<std::string> informe;
    auto &q = pdf.qpdf();
    auto paginas = anotaciones::paginas(q);
    if (o.capas_ocultas && catalogo(q).hasKey("/OCProperties")) {
        auto n = cortar_capas(q, paginas);
        // This must follow the cut: without /OCProperties, `ocg_ocultos` finds no hidden groups.
        catalogo(q).removeKey("/OCProperties");
        informe.push_back(
            formatear("Capas: contenido oculto eliminado ({} operaciones) y capas fusionadas", n));
    }
    if (o.metadatos) {
        q.getTrailer().removeKey("/Info");
        catalogo(q).removeKey("/Metadata");
        cada_diccionario(q, [](QPDFObjectHandle d) { d.removeKey("/Metadata"); });
        informe.push_back("Metadatos");
    }
    if (o.adjuntos) {
        quitar_de_nombres(catalogo(q), "/EmbeddedFiles");
        // Associated files hang from any dictionary (pages, annotations, streams).
        catalogo(q).removeKey("/AF");
        cada_diccionario(q, [](QPDFObjectHandle d) { d.removeKey("/AF"); });
        informe.push_back("Archivos adjuntos");
    }
    if (o.marcadores) {
        catalogo(q).removeKey("/Outlines");
        informe.push_back("Marcadores");
    }
    if (o.javascript_y_acciones) {
        auto cat = catalogo(q);
        quitar_de_nombres(cat, "/JavaScript");
        // Removed whatever it holds, so an opening destination goes as well as a script.
        cat.removeKey("/OpenAction");
        cat.removeKey("/AA");
        for (auto ref : paginas)
            pagina_legible(q, ref).removeKey("/AA");
        informe.push_back("JavaScript y acciones");
    }
    Barrido b;
    for (auto ref : paginas)
        barrer_pagina(q, ref, o, b);
    if (o.javascript_y_acciones)
        quitar_guiones(q);
    // These two texts depend on what the sweep really removed, so a zero count adds no line.
    if (b.comentarios > 0)
        informe.push_back(formatear("Comentarios y marcas ({})", b.comentarios));
    if (b.enlaces > 0)
        informe.push_back(formatear("Enlaces ({})", b.enlaces));
    if (o.miniaturas)
        informe.push_back("Miniaturas");
    if (o.datos_privados) {
        catalogo(q).removeKey("/PieceInfo");
        informe.push_back("Datos privados de aplicaciones");
    }
    if (o.formularios)
        catalogo(q).removeKey("/AcroForm");
    // The steps above mostly remove references, and the objects behind them are still held by the
    // document. This has to come after the last removal to catch them all.
    pdf.descartar_inalcanzables();
    informe.push_back(REESCRITO);
    return informe;
}

} // namespace

// Never throws for an unreadable page: the failure reads as a page without annotations.
std::vector<QPDFObjGen> annots(QPDF &pdf, QPDFObjGen pagina) {
    try {
        auto p = pdf.getObject(pagina);
        if (!p.isDictionary())
            return {};
        return referencias(p.getKey("/Annots"));
    } catch (const std::exception &) {
        return {};
    }
}

std::set<QPDFObjGen> ocg_ocultos(QPDF &pdf) {
    std::set<QPDFObjGen> r;
    auto props = pdf.getRoot().getKey("/OCProperties");
    if (!props.isDictionary())
        return r;
    auto d = props.getKey("/D");
    if (!d.isDictionary())
        d = QPDFObjectHandle::newDictionary();
    auto base = d.getKey("/BaseState");
    // With everything off by default, the hidden groups are those of /OCGs that /ON does not list:
    // for groups 5, 6 and 7 with 6 in /ON, the result is 5 and 7. In the other case only /OFF is
    // consulted.
    if (!base.isIndirect() && es_nombre(base, "/OFF")) {
        auto on = referencias(d.getKey("/ON"));
        std::set<QPDFObjGen> encendidos(on.begin(), on.end());
        for (auto g : referencias(props.getKey("/OCGs")))
            if (!encendidos.count(g))
                r.insert(g);
    } else {
        for (auto g : referencias(d.getKey("/OFF")))
            r.insert(g);
    }
    return r;
}

// A direct value cannot be matched against the set of object ids, so it counts as visible. So does
// an unknown /Type or a read that throws: in doubt the content stays.
bool oculto(QPDF &, QPDFObjectHandle oc, const std::set<QPDFObjGen> &ocultos) {
    try {
        if (!oc.isIndirect() || !oc.isDictionary())
            return false;
        auto tipo = oc.getKey("/Type");
        if (es_nombre(tipo, "/OCG"))
            return ocultos.count(oc.getObjGen()) > 0;
        if (es_nombre(tipo, "/OCMD"))
            return miembros_ocultos(oc, ocultos);
    } catch (const std::exception &) {
    }
    return false;
}

// Changes nothing in the bytes. The order of the checks is the order of the texts, and errors from
// the object reads inside `con_error_propio` pass through that wrapper.
std::vector<std::string> examinar(std::span<const uint8_t> bytes) {
    auto pdf = cargar_para_modificar(bytes);
    auto &q = pdf.qpdf();
    std::vector<std::string> r;
    auto cat = con_error_propio([&] { return catalogo(q); });
    if (q.getTrailer().hasKey("/Info") || cat.hasKey("/Metadata"))
        r.push_back("Metadatos");
    if (auto n = documento::adjuntos(bytes).size(); n > 0)
        r.push_back(formatear("Archivos adjuntos ({})", n));
    if (!documento::marcadores(bytes).empty())
        r.push_back("Marcadores");
    con_error_propio([&] {
        std::map<std::string, uint64_t> tipos;
        bool miniaturas = false;
        for (auto ref : anotaciones::paginas(q)) {
            auto pagina = pagina_legible(q, ref);
            for (auto a : annots(q, ref)) {
                auto d = q.getObject(a);
                if (d.isDictionary())
                    ++tipos[nombre_de(d.getKey("/Subtype"))];
            }
            miniaturas |= pagina.hasKey("/Thumb");
        }
        uint64_t comentarios = 0;
        // Any subtype but these three counts as a comment, including an annotation whose subtype
        // is not a name, which is tallied under the empty string. A popup is only the window of
        // another annotation.
        for (auto &[t, n] : tipos)
            if (t != "Widget" && t != "Link" && t != "Popup")
                comentarios += n;
        if (comentarios > 0)
            r.push_back(formatear("Comentarios y marcas ({})", comentarios));
        // Indexing the map adds a zero entry when the subtype is absent; the loop over `tipos` has
        // already finished, so this affects no count.
        if (tipos["Widget"] > 0)
            r.push_back(formatear("Campos de formulario ({})", tipos["Widget"]));
        if (tipos["Link"] > 0)
            r.push_back(formatear("Enlaces ({})", tipos["Link"]));
        if (miniaturas)
            r.push_back("Miniaturas de página");
        auto nombres = cat.getKey("/Names");
        if ((nombres.isDictionary() && nombres.hasKey("/JavaScript")) ||
            cat.hasKey("/OpenAction") || cat.hasKey("/AA"))
            r.push_back("JavaScript o acciones");
        if (cat.hasKey("/OCProperties"))
            r.push_back("Capas (contenido opcional)");
        bool privados = cat.hasKey("/PieceInfo");
        for (auto ref : anotaciones::paginas(q)) {
            auto p = q.getObject(ref);
            privados |= p.isDictionary() && p.hasKey("/PieceInfo");
        }
        if (privados)
            r.push_back("Datos privados de aplicaciones");
    });
    return r;
}

std::pair<std::vector<uint8_t>, std::vector<std::string>> limpiar(std::span<const uint8_t> bytes,
                                                                  const Opciones &o) {
    std::vector<std::string> informe;
    // Loaded first: a protected document is refused before the form is read.
    auto pdf = cargar_para_modificar(bytes);
    // Flattening works on bytes and returns new ones, so the document is loaded again and the
    // object loaded above is replaced. Everything after this must use the new `pdf`.
    if (o.formularios && !formularios::leer(bytes).campos.empty()) {
        pdf = cargar_para_modificar(formularios::aplanar(bytes));
        informe.push_back("Campos de formulario (aplanados)");
    }
    auto resto = con_error_propio([&] { return quitar(pdf, o); });
    // The texts of `quitar` go after the form text, which keeps the rewrite notice last.
    informe.insert(informe.end(), resto.begin(), resto.end());
    return {guardar_objetos(std::move(pdf)), std::move(informe)};
}

} // namespace plumara_core::limpiar

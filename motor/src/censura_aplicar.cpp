/*
 * Applies the redactions marked in a PDF and returns the new bytes with a report. aplicar gathers
 * the marked zones and their texts, strips the page content under them, and then deals with the
 * annotations over them. The later passes share the set of removed annotations: replies, form
 * fields and structure references that depend on them are cleaned in that order, because finding
 * dependents makes the set grow. Replaced resources are pruned last, and a walk from the trailer
 * confirms that no removed annotation is still reachable. A saved copy is then read back through
 * PDFium to look for text under the zones, and the covering boxes are painted after that check
 * passes.
 */
#include "motor/censura.h"

#include "motor/anotaciones.h"
#include "motor/capas.h"
#include "motor/censura_interno.h"
#include "motor/contenido.h"
#include "motor/documento.h"
#include "motor/plumara_core.h"
#include "motor/unicode.h"

#include <functional>

namespace plumara_core::censura {

namespace {

using QOH = QPDFObjectHandle;
using namespace interno;

// Thrown by aplicar after its passes, when some reference they did not clean still leads to a
// removed annotation. The whole operation stops and no bytes are returned.
constexpr const char *ANOTACION_VIVA =
    "una anotación eliminada sigue en el archivo; no se puede censurar con garantías";

// The two corners may come in any order, so they are sorted into left, bottom, right, top: [300
// 700 100 650] gives {100, 650, 300, 700}. Without exactly four numbers the result is an empty box
// at the origin, which destino takes as a link without area and apariencia_dibujada refuses to
// draw.
Caja rect_de(QOH a) {
    auto r = nums(a.getKey("/Rect"));
    if (r.size() != 4)
        return {0, 0, 0, 0};
    return {std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]), std::max(r[1], r[3])};
}

// Matches a name written directly in the annotation; a missing /Subtype, one of another type or
// one held through a reference gives false.
bool subtipo(QOH a, const char *nombre) {
    auto s = a.getKey("/Subtype");
    return s.isName() && !s.isIndirect() && s.getName() == nombre;
}

// The boxes and overlay text a mark paints.
std::string pintura_de_marca(QOH a) {
    // Three components are taken as RGB; with any other count, none included, the boxes are black.
    auto ic = nums(a.getKey("/IC"));
    std::array<float, 3> color =
        ic.size() == 3 ? std::array<float, 3>{ic[0], ic[1], ic[2]} : std::array<float, 3>{0, 0, 0};
    std::vector<Caja> rects;
    // Each group of eight numbers is four x, y corners, and its box is their minimum and maximum,
    // so the corner order does not matter. With 19 numbers the loop runs at i = 0 and i = 8,
    // giving two boxes, and the last three are ignored. With fewer than eight the annotation's
    // rectangle is used, so there is at least one box and the returned paint is not empty.
    auto q = nums(a.getKey("/QuadPoints"));
    if (q.size() >= 8) {
        for (size_t i = 0; i + 8 <= q.size(); i += 8) {
            float xs[4] = {q[i], q[i + 2], q[i + 4], q[i + 6]};
            float ys[4] = {q[i + 1], q[i + 3], q[i + 5], q[i + 7]};
            rects.push_back({*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4),
                             *std::max_element(xs, xs + 4), *std::max_element(ys, ys + 4)});
        }
    } else {
        rects.push_back(rect_de(a));
    }
    std::string s;
    for (const auto &r : rects)
        s += capas::f(color[0]) + " " + capas::f(color[1]) + " " + capas::f(color[2]) + " rg " +
             capas::f(r[0]) + " " + capas::f(r[1]) + " " + capas::f(r[2] - r[0]) + " " +
             capas::f(r[3] - r[1]) + " re f\n";
    // The overlay text goes on the first box alone, however many the mark has.
    auto texto = documento::leer_cadena(a.getKey("/OverlayText"));
    if (texto && !rects.empty()) {
        const auto &r = rects.front();
        float h = r[3] - r[1];
        // The size follows the box height but stays between 4 and 9, and the baseline centres a
        // height of 0.72 times the size. A box 20 high gives size 9 and a baseline (20 - 6.48) / 2
        // = 6.76 above its bottom; one 3 high gives size 4 and 0.06.
        float tam = std::max(std::min(h, 9.0f), 4.0f);
        float x = r[0] + 1.5f, y = r[1] + (h - 0.72f * tam) * 0.5f;
        s += "BT /PluCensHelv " + capas::f(tam) + " Tf 1 1 1 rg 1 0 0 1 " + capas::f(x) + " " +
             capas::f(y) + " Tm " + capas::literal(capas::win_ansi(*texto)) + " Tj ET\n";
    }
    return s;
}

// Paint waiting for its page. pasada_anotaciones fills these in and pintar uses them after the
// verification, so the handle needs its QPDF document to be alive until then.
struct PaginaAPintar {
    QOH pagina;
    std::string contenido;
};

// Whether `texto` holds one of `textos` (lower case, without white space), case and white space
// not counted.
bool contiene_alguno(const std::string &texto, const std::vector<std::u32string> &textos) {
    // Dropping white space lets a text match when it is split by line breaks or spacing: "Juan
    // Pérez" becomes "juanpérez". The entries of `textos` must have been reduced the same way, and
    // none may be empty, since an empty string is found in everything; aplicar sees to both.
    auto u = unicode::minusculas(unicode::utf8_a_u32(texto));
    std::erase_if(u, [](char32_t c) { return unicode::es_espacio(c); });
    return std::any_of(textos.begin(), textos.end(),
                       [&](const std::u32string &b) { return u.find(b) != std::u32string::npos; });
}

// What becomes of an annotation over a zone.
enum class Destino { Quitar, ConAparienciaCensurada, ConAparienciaNueva, TalCual, SinAccion };

// An annotation stays, with a redacted copy of its appearance, when it shows only its normal
// appearance drawn at its rectangle and nothing of its own (texts, action, destination) holds a
// redacted text. A link stays only when the zones cover less than half of it (one that is
// mostly the redacted text goes with it), without an appearance as it is, and without its target
// when that holds a redacted text. Text markup without
// an appearance stays as it is too: what the viewer draws for it is a mark over the text, not
// text. A drawing without an appearance (ink, a line, a shape), which viewers draw from its keys,
// is given the one the engine draws for it and stays as those with one do. Widgets, and anything
// else without an appearance, go.
Destino destino(QOH a, const std::vector<Caja> &cajas, const std::vector<std::u32string> &textos) {
    // The order of the tests matters: the ones that force removal come first, so the later
    // branches that keep an annotation are reached after its flags and texts have passed.
    if (subtipo(a, "/Widget") || !a.getKey("/Subtype").isName())
        return Destino::Quitar;
    auto f = a.getKey("/F");
    if (f.isInteger() && (f.getIntValue() & (8 | 16)))
        return Destino::Quitar; // NoZoom, NoRotate: not drawn at its rectangle
    // /RC may be a stream as well as a string, so a stream is searched through its data and other
    // values as text strings.
    for (const char *k : {"/Contents", "/RC", "/Subj", "/T"}) {
        auto v = a.getKey(k);
        if (v.isStream()) {
            if (contiene_alguno(contenido::datos_de(v).bytes, textos))
                return Destino::Quitar;
        } else if (auto t = documento::leer_cadena(v); t && contiene_alguno(*t, textos)) {
            return Destino::Quitar;
        }
    }
    // The action keys are searched in their written PDF form, so a text inside a nested direct
    // dictionary, such as the address of a /URI action, counts. The result is kept rather than
    // acted on here because a link can survive by losing these keys.
    bool accion = false;
    for (const char *k : {"/A", "/Dest", "/PA"})
        accion = accion ||
                 (!a.getKey(k).isNull() && contiene_alguno(a.getKey(k).unparseResolved(), textos));
    const bool enlace = subtipo(a, "/Link");
    if (enlace) {
        auto r = rect_de(a);
        // The overlap with each zone is added up, so where two zones overlap the shared part
        // counts twice, which leans towards removal. A link of 100 by 10 has area 1000: zones
        // covering 60 of its width add 600, reach the limit of 500, and the link goes. A link
        // without area goes too.
        float area = std::max(r[2] - r[0], 0.0f) * std::max(r[3] - r[1], 0.0f), cubierta = 0;
        for (const auto &b : cajas)
            cubierta += std::max(std::min(r[2], b[2]) - std::max(r[0], b[0]), 0.0f) *
                        std::max(std::min(r[3], b[3]) - std::max(r[1], b[1]), 0.0f);
        if (!(area > 0) || cubierta >= 0.5f * area)
            return Destino::Quitar;
        // A link whose target holds the text keeps its box and border, without the target.
        if (accion && a.getKey("/AP").isNull())
            return Destino::SinAccion;
    }
    // Reached by annotations other than links, and by links that have an appearance; with a
    // redacted text in their target they go whole.
    if (accion)
        return Destino::Quitar;
    auto ap = a.getKey("/AP");
    if (ap.isNull()) {
        bool marca = subtipo(a, "/Highlight") || subtipo(a, "/Underline") ||
                     subtipo(a, "/StrikeOut") || subtipo(a, "/Squiggly");
        if (enlace || marca)
            return Destino::TalCual;
        for (const char *d : {"/Ink", "/Line", "/Square", "/Circle", "/Polygon", "/PolyLine"})
            if (subtipo(a, d))
                return Destino::ConAparienciaNueva;
        return Destino::Quitar;
    }
    // /N may also be a dictionary with one appearance per state. That gives no single drawing to
    // redact, so the annotation goes.
    if (!ap.isDictionary() || !ap.getKey("/N").isStream())
        return Destino::Quitar;
    return Destino::ConAparienciaCensurada;
}

// A drawing annotation without appearance as the engine reads it; nothing when its keys do not
// make one.
std::optional<anotaciones::Anotacion> dibujo(QPDF &pdf, QOH a, size_t pagina) {
    try {
        auto leida = anotaciones::leer(pdf, static_cast<uint32_t>(pagina), a.getObjGen());
        if (!leida)
            return std::nullopt;
        return std::move(leida->anotacion);
    } catch (const std::exception &) {
        // A reading error counts the same as no drawing: pasada_anotaciones is left without an
        // appearance to redact and removes the annotation.
        return std::nullopt;
    }
}

// The appearance the engine draws for such an annotation, and the rectangle it covers: the
// annotation's own grown to hold the whole drawing (readers draw it from its points, wherever
// its rectangle lies). Nothing when it cannot be drawn.
std::optional<std::pair<QOH, Caja>> apariencia_dibujada(QPDF &pdf, QOH a,
                                                        const anotaciones::Anotacion &anotacion,
                                                        const Pdfium &api,
                                                        std::optional<capas::Medidor> &medidor) {
    try {
        auto r = rect_de(a);
        // An empty or inverted rectangle ends here. The comparison is written with a negation so
        // that a value that is not a number fails it too.
        if (!(r[2] > r[0]) || !(r[3] > r[1]))
            return std::nullopt;
        // The union of both rectangles, taken only when the drawing has an area. With a /Rect of
        // {10, 10, 20, 20} and a drawing over {5, 12, 30, 18} the result is {5, 10, 30, 20}.
        auto d = anotaciones::rectangulo(anotacion);
        if (d[2] > d[0] && d[3] > d[1])
            r = {std::min(r[0], d[0]), std::min(r[1], d[1]), std::max(r[2], d[2]),
                 std::max(r[3], d[3])};
        // The measurer is made the first time a drawing needs it and stays in the caller's
        // variable, so later annotations and pages reuse it.
        if (!medidor)
            medidor.emplace(capas::Medidor::nuevo(api));
        auto ap = anotaciones::apariencia(anotacion, *medidor);
        auto s = QOH::newStream(&pdf, ap.contenido);
        auto dic = s.getDict();
        dic.replaceKey("/Type", QOH::newName("/XObject"));
        dic.replaceKey("/Subtype", QOH::newName("/Form"));
        // /BBox is the same rectangle that is returned for /Rect. As no /Matrix is set, the form
        // then falls on the page at its own coordinates, without scaling or shift.
        auto caja = QOH::newArray();
        for (float v : r)
            caja.appendItem(QOH::newReal(static_cast<double>(v), 4, true));
        dic.replaceKey("/BBox", caja);
        dic.replaceKey("/Resources", ap.recursos);
        return std::pair{s, r};
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Marks become paint; other annotations over a zone leave (pop-ups stay), unless they can keep
// all but what lies under the zone.
std::vector<PaginaAPintar> pasada_anotaciones(const Pdfium &api, QPDF &pdf,
                                              std::vector<QOH> &paginas,
                                              const std::map<size_t, std::vector<Caja>> &cajas,
                                              const std::vector<std::u32string> &textos,
                                              Informe &informe, std::set<QPDFObjGen> &quitadas) {
    std::vector<PaginaAPintar> r;
    // An empty list with static lifetime, so that `propias` can be a reference on pages without
    // zones too, without copying the boxes of the others.
    static const std::vector<Caja> ninguna;
    std::optional<capas::Medidor> medidor;
    for (size_t i = 0; i < paginas.size(); ++i) {
        auto &pagina = paginas[i];
        if (!pagina.isDictionary())
            throw Error("el objeto de una página no es un diccionario");
        auto it = cajas.find(i);
        const auto &propias = it == cajas.end() ? ninguna : it->second;
        auto annots = pagina.getKey("/Annots");
        // Annotations are followed by object number from here on, so only entries that are
        // references are collected. A direct one is not carried into the new /Annots when the page
        // gets one.
        std::vector<QOH> refs;
        if (annots.isArray())
            for (auto &e : annots.getArrayAsVector())
                if (e.isIndirect())
                    refs.push_back(e);
        std::string pintura;
        auto quedan = QOH::newArray();
        for (auto &a : refs) {
            // A reference to something else (a missing object) is no annotation: nothing
            // draws it, and it is not carried over.
            if (!a.isDictionary())
                continue;
            // Marks are taken out on all pages, whether or not the page has zones in `cajas`. They
            // go into `quitadas` so that their pop-ups and replies follow, but they do not count
            // in the report as removed annotations.
            if (subtipo(a, "/Redact")) {
                pintura += pintura_de_marca(a);
                quitadas.insert(a.getObjGen());
                continue;
            }
            // An annotation that does not touch a zone, and a pop-up even when it does, is kept as
            // it stands. Pop-ups may still leave in quitar_dependientes if their parent goes.
            if (!propias.empty() && solapa_alguna(rect_de(a), propias) && !subtipo(a, "/Popup")) {
                auto d = destino(a, propias, textos);
                if (d == Destino::SinAccion) {
                    for (const char *k : {"/A", "/Dest", "/PA"})
                        a.removeKey(k);
                    informe.avisos.push_back(
                        formatear("página {}: un enlace que llevaba a un texto censurado se queda "
                                  "sin destino",
                                  static_cast<uint64_t>(i) + 1));
                }
                if (d == Destino::TalCual || d == Destino::SinAccion) {
                    quedan.appendItem(a);
                    continue;
                }
                // The appearance to be redacted. While it is empty the code falls through to the
                // removal below, which makes removal the outcome of each failed step.
                std::optional<QOH> normal;
                // Starts as the annotation's own rectangle and is replaced together with `normal`
                // when the engine draws the appearance, because the two must match for the zones
                // to fall in the right place.
                auto rect = rect_de(a);
                if (d == Destino::ConAparienciaCensurada) {
                    normal = a.getKey("/AP").getKey("/N");
                } else if (d == Destino::ConAparienciaNueva) {
                    auto leida = dibujo(pdf, a, i);
                    // Only its rectangle reaches a zone: nothing it draws lies there.
                    if (leida && !solapa_alguna(anotaciones::rectangulo(*leida), propias)) {
                        quedan.appendItem(a);
                        continue;
                    }
                    if (leida)
                        if (auto dibujada = apariencia_dibujada(pdf, a, *leida, api, medidor))
                            std::tie(normal, rect) = *dibujada;
                }
                if (normal)
                    if (auto ap = apariencia_censurada(pdf, *normal, rect, i, propias, informe)) {
                        // The new /AP holds just /N, so rollover and pressed appearances, which
                        // could show the same content unredacted, go with the old dictionary.
                        auto n = QOH::newDictionary();
                        n.replaceKey("/N", *ap);
                        a.replaceKey("/AP", n);
                        // Differs when apariencia_dibujada had to grow the rectangle; without
                        // writing it back the drawing would be squeezed into the old one.
                        if (rect != rect_de(a)) {
                            auto caja = QOH::newArray();
                            for (float v : rect)
                                caja.appendItem(QOH::newReal(static_cast<double>(v), 4, true));
                            a.replaceKey("/Rect", caja);
                        }
                        quedan.appendItem(a);
                        continue;
                    }
                ++informe.anotaciones_eliminadas;
                quitadas.insert(a.getObjGen());
                continue;
            }
            quedan.appendItem(a);
        }
        // A page that lost an annotation above has zones or paint, so it gets its new list here.
        // The other pages keep their /Annots untouched.
        if (it != cajas.end() || !pintura.empty())
            pagina.replaceKey("/Annots", quedan);
        if (!pintura.empty())
            r.push_back({pagina, pintura});
    }
    return r;
}

// Direct objects have no object number of their own, so they are not looked up and give false.
bool en(const std::set<QPDFObjGen> &s, QOH o) {
    return o.isIndirect() && s.count(o.getObjGen());
}

// Pop-ups of removed annotations and replies to them leave too, until nothing more goes.
void quitar_dependientes(std::vector<QOH> &paginas, Informe &informe,
                         std::set<QPDFObjGen> &quitadas) {
    // One round is not enough, since a reply can stand before the annotation it answers or on
    // another page. If note A was removed, its reply B goes through /IRT, and the pop-up of B goes
    // through /Parent, perhaps in the next round. The loop ends after a round that finds nothing
    // new.
    for (bool cambio = true; cambio;) {
        cambio = false;
        for (auto &pagina : paginas) {
            auto annots = pagina.getKey("/Annots");
            if (!annots.isArray())
                continue;
            auto quedan = QOH::newArray();
            bool aqui = false;
            for (auto &a : annots.getArrayAsVector()) {
                bool va = en(quitadas, a);
                if (!va && a.isDictionary() &&
                    (en(quitadas, a.getKey("/Parent")) || en(quitadas, a.getKey("/IRT")))) {
                    quitadas.insert(a.getObjGen());
                    // A pop-up is just the window of another annotation, so it leaves without
                    // adding to the count.
                    if (!subtipo(a, "/Popup"))
                        ++informe.anotaciones_eliminadas;
                    va = true;
                    cambio = true;
                }
                // Also true for annotations that were already in the set, so a page that still
                // lists one is rewritten.
                if (va)
                    aqui = true;
                else
                    quedan.appendItem(a);
            }
            if (aqui)
                pagina.replaceKey("/Annots", quedan);
        }
    }
}

// A removed widget leaves its field's /Kids; a field left without widgets leaves its parent's
// /Kids or the form's /Fields in turn. A widget that is its own field leaves /Fields. The XFA copy
// of the values goes.
void quitar_campos(QPDF &pdf, const std::set<QPDFObjGen> &quitadas) {
    auto acro = pdf.getRoot().getKey("/AcroForm");
    if (!acro.isDictionary())
        return;
    // Starts with the removed widgets; podar adds the fields that are left empty, so the same set
    // serves for both when a list is filtered.
    std::set<QPDFObjGen> campos;
    for (auto og : quitadas) {
        auto a = pdf.getObjectByObjGen(og);
        if (a.isDictionary() && subtipo(a, "/Widget"))
            campos.insert(og);
    }
    if (campos.empty())
        return;
    acro.removeKey("/XFA");
    // Without the removed ones; true when nothing is left.
    auto sin = [&](QOH lista) {
        auto nueva = QOH::newArray();
        for (auto &e : lista.getArrayAsVector())
            if (!en(campos, e))
                nueva.appendItem(e);
        if (nueva.getArrayNItems() != lista.getArrayNItems())
            lista.setArrayFromVector(nueva.getArrayAsVector());
        return nueva.getArrayNItems() == 0;
    };
    std::set<QPDFObjGen> vistos;
    // Works from the leaves up. If field F has widget W as its only child and W was removed, `sin`
    // empties the /Kids of F, F joins `campos`, and the closing `sin(lista)` takes F out of the
    // list that held it. Filtering the list before its children would leave F in the form.
    std::function<void(QOH, int)> podar = [&](QOH lista, int nivel) {
        if (!lista.isArray() || nivel > PROFUNDIDAD_MAXIMA)
            return;
        for (auto &e : lista.getArrayAsVector()) {
            // `vistos` stops a field tree that loops back on itself or lists a field twice.
            if (!e.isIndirect() || !vistos.insert(e.getObjGen()).second || !e.isDictionary())
                continue;
            auto kids = e.getKey("/Kids");
            if (!kids.isArray())
                continue;
            podar(kids, nivel + 1);
            if (sin(kids))
                campos.insert(e.getObjGen());
        }
        sin(lista);
    };
    podar(acro.getKey("/Fields"), 0);
}

// The structure tree loses the object references of removed annotations, and the elements of
// marked content that lost content their replacement and alternate texts.
void podar_estructura(QPDF &pdf, const std::set<QPDFObjGen> &quitadas,
                      const std::map<QPDFObjGen, std::set<long long>> &mcid) {
    auto raiz = pdf.getRoot().getKey("/StructTreeRoot");
    if (!raiz.isDictionary())
        return;
    // Shared by both walks, the one from the root and the one through the parent tree, so an
    // indirect element is treated once and cycles end.
    std::set<QPDFObjGen> vistos;
    // Matches an object reference, a dictionary of type /OBJR whose /Obj is a removed annotation.
    // Left in place, it would keep that annotation reachable and make aplicar fail.
    auto es_quitada = [&](QOH k) {
        return k.isDictionary() && k.getKey("/Type").isName() &&
               k.getKey("/Type").getName() == "/OBJR" && en(quitadas, k.getKey("/Obj"));
    };
    std::function<void(QOH, QOH, int)> visitar = [&](QOH nodo, QOH pg, int nivel) {
        if (!nodo.isDictionary() || nivel > PROFUNDIDAD_MAXIMA)
            return;
        if (nodo.isIndirect() && !vistos.insert(nodo.getObjGen()).second)
            return;
        // /Pg passes down to the children: an element without one uses the page of its nearest
        // ancestor that has it. `pg` is a copy, so the change does not reach the siblings.
        if (nodo.getKey("/Pg").isDictionary())
            pg = nodo.getKey("/Pg");
        auto k = nodo.getKey("/K");
        bool limpiar = false;
        // A marked content number means something only together with its page, so both are needed:
        // number 3 can be touched on one page and intact on another.
        auto toca = [&](QOH id, QOH p) {
            if (!id.isInteger() || !p.isIndirect())
                return false;
            auto it = mcid.find(p.getObjGen());
            return it != mcid.end() && it->second.count(id.getIntValue());
        };
        // /K can be one child or an array of them. Both forms end up in this list, without the
        // references to removed annotations.
        std::vector<QOH> hijos;
        if (k.isArray()) {
            auto nueva = QOH::newArray();
            bool cambia = false;
            for (auto &e : k.getArrayAsVector()) {
                if (es_quitada(e)) {
                    cambia = true;
                    continue;
                }
                nueva.appendItem(e);
                hijos.push_back(e);
            }
            if (cambia)
                nodo.replaceKey("/K", nueva);
        } else if (es_quitada(k)) {
            nodo.removeKey("/K");
        } else if (!k.isNull()) {
            hijos.push_back(k);
        }
        // A child takes three forms: a bare number on the inherited page, a dictionary with /MCID
        // that may name its own page, or another element, which is visited in turn. The first two
        // mark this element for cleaning.
        for (auto &h : hijos) {
            if (toca(h, pg))
                limpiar = true;
            else if (h.isDictionary() && h.hasKey("/MCID") &&
                     toca(h.getKey("/MCID"), h.getKey("/Pg").isDictionary() ? h.getKey("/Pg") : pg))
                limpiar = true;
            else if (h.isDictionary())
                visitar(h, pg, nivel + 1);
        }
        // These keys can spell out the text that was taken from the page, so they go from the
        // element that holds the touched content directly.
        if (limpiar)
            for (auto c : {"/ActualText", "/Alt", "/E"})
                nodo.removeKey(c);
    };
    visitar(raiz, QOH::newNull(), 0);
    // Elements the parent tree holds may be out of the tree's own /K (a copy an editor left
    // behind): they are pruned the same way.
    std::set<QPDFObjGen> nodos;
    std::function<void(QOH, int)> arbol = [&](QOH n, int nivel) {
        if (!n.isDictionary() || nivel > PROFUNDIDAD_MAXIMA ||
            (n.isIndirect() && !nodos.insert(n.getObjGen()).second))
            return;
        auto nums = n.getKey("/Nums");
        if (nums.isArray())
            for (int j = 1; j < nums.getArrayNItems(); j += 2) {
                auto v = nums.getArrayItem(j);
                if (v.isArray())
                    for (auto &e : v.getArrayAsVector())
                        visitar(e, QOH::newNull(), 1);
                else
                    visitar(v, QOH::newNull(), 1);
            }
        auto kids = n.getKey("/Kids");
        if (kids.isArray())
            for (auto &k : kids.getArrayAsVector())
                arbol(k, nivel + 1);
    };
    arbol(raiz.getKey("/ParentTree"), 0);
}

// Objects reachable from the trailer, stepping through every array, dictionary and stream
// dictionary once.
std::set<QPDFObjGen> alcanzables(QPDF &pdf) {
    std::set<QPDFObjGen> vistos;
    // A list of pending objects instead of recursion, so a long chain of references does not use
    // up the call stack. Cycles pass through indirect objects, which `vistos` lets in once.
    std::vector<QOH> pendientes{pdf.getTrailer()};
    while (!pendientes.empty()) {
        auto o = pendientes.back();
        pendientes.pop_back();
        if (o.isIndirect() && !vistos.insert(o.getObjGen()).second)
            continue;
        if (o.isArray()) {
            for (auto &e : o.getArrayAsVector())
                pendientes.push_back(e);
        } else if (o.isDictionary() || o.isStream()) {
            auto d = o.isStream() ? o.getDict() : o;
            for (auto &[k, v] : d.getDictAsMap())
                pendientes.push_back(v);
        }
    }
    return vistos;
}

// Replaced or removed resources of one kind (XObjects, patterns) that no page uses any more leave
// every page's and ancestor's resources, so the original does not stay in the file under its old
// name.
void podar_recursos(std::vector<QOH> &paginas, std::set<QPDFObjGen> quitados, const char *clave) {
    if (quitados.empty())
        return;
    const bool patron = std::string(clave) == "/Pattern";
    // Collects the dictionaries of this kind from the page up through its /Parent chain, nearest
    // first. The set and the depth limit end a chain that loops.
    auto diccionarios = [&](QOH pagina) {
        std::vector<QOH> r;
        QOH nodo = pagina;
        std::set<QPDFObjGen> vistos;
        for (int n = 0; n < PROFUNDIDAD_MAXIMA && nodo.isDictionary(); ++n) {
            if (nodo.isIndirect() && !vistos.insert(nodo.getObjGen()).second)
                break;
            auto x = nodo.getKey("/Resources").getKey(clave);
            if (x.isDictionary())
                r.push_back(x);
            nodo = nodo.getKey("/Parent");
        }
        return r;
    };
    // The resource name an operation uses, if any.
    auto usado = [&](contenido::Operacion &op) -> std::optional<std::string> {
        if (op.operandos.empty())
            return std::nullopt;
        auto &n = patron ? op.operandos.back() : op.operandos[0];
        bool uso = patron ? op.operador == "scn" || op.operador == "SCN" : op.operador == "Do";
        if (uso && n.isName())
            return n.getName();
        return std::nullopt;
    };
    // What every page still uses.
    for (size_t i = 0; i < paginas.size(); ++i) {
        auto dics = diccionarios(paginas[i]);
        if (dics.empty())
            continue;
        std::vector<contenido::Operacion> ops;
        try {
            // The streams are read as one, since an operation may begin in one and end in the
            // next. The line break keeps the last token of one from joining the first of the
            // following.
            std::string todo;
            for (auto &f : contenido::flujos_de(paginas[i]))
                todo += contenido::datos_de(f).bytes + "\n";
            ops = contenido::leer(todo);
        } catch (const std::exception &) {
            // Unreadable content: keep whatever its resources name.
            for (auto &d : dics)
                for (auto &k : d.getKeys())
                    if (d.getKey(k).isIndirect())
                        quitados.erase(d.getKey(k).getObjGen());
            continue;
        }
        for (auto &op : ops)
            if (auto n = usado(op)) {
                // The first dictionary that names it is the one in force.
                auto v = dics.front().getKey(*n);
                if (v.isIndirect())
                    quitados.erase(v.getObjGen());
            }
    }
    std::set<QPDFObjGen> hechos;
    for (auto &pagina : paginas)
        for (auto &d : diccionarios(pagina)) {
            // A dictionary shared by several pages is cleaned once.
            if (d.isIndirect() && !hechos.insert(d.getObjGen()).second)
                continue;
            // getKeys returns a copy of the names, so keys can be removed during the loop.
            for (auto &k : d.getKeys())
                if (en(quitados, d.getKey(k)))
                    d.removeKey(k);
        }
}

void pintar(QPDF &pdf, const std::vector<PaginaAPintar> &lista) {
    for (auto p : lista) {
        auto c = p.pagina.getKey("/Contents");
        // /Contents may be an array of streams or a single one; both become a list that goes
        // between the two new streams.
        std::vector<QOH> viejos;
        if (c.isArray())
            viejos = c.getArrayAsVector();
        else if (c.isIndirect() && c.isStream())
            viejos.push_back(c);
        // States the content saves and leaves open are restored too, so that the marks are
        // drawn in the page's own space.
        size_t abiertos = 0;
        try {
            for (const auto &ops : contenido::leer_juntos(viejos).ops)
                for (const auto &op : ops)
                    if (op.operador == "q")
                        ++abiertos;
                    else if (op.operador == "Q" && abiertos > 0)
                        --abiertos;
        } catch (const std::exception &) {
            abiertos = 0; // content that does not parse: restored as a reader can
        }
        std::string cierre = "\n";
        // One more Q than the states left open, for the q placed before the content. Content "q q
        // Q" leaves one open, so two Q are written: one for it and one for the opening q. The
        // marks then go in a q and Q pair of their own.
        for (size_t i = 0; i <= abiertos; ++i)
            cierre += "Q\n";
        auto antes = flujo_nuevo(pdf, "q\n");
        auto despues = flujo_nuevo(pdf, cierre + "q\n" + p.contenido + "Q\n");
        auto nueva = QOH::newArray();
        nueva.appendItem(antes);
        for (auto &v : viejos)
            nueva.appendItem(v);
        nueva.appendItem(despues);
        p.pagina.replaceKey("/Contents", nueva);
    }
}

// Texts that were redacted and also stand in the metadata, the bookmarks or the attachments'
// names: the user is told, nothing there changes.
void avisos_de_metadatos(QPDF &pdf, std::span<const uint8_t> bytes,
                         const std::vector<std::string> &textos, Informe &informe) {
    // Unlike the list aplicar makes for annotations, these texts keep their inner white space and
    // lose it at the ends. Those under three characters are dropped because they would turn up in
    // almost any text: " Ana " is searched as "ana", while "de" is not searched.
    std::vector<std::u32string> buscados;
    for (const auto &t : textos) {
        auto u = unicode::minusculas(unicode::utf8_a_u32(t));
        while (!u.empty() && unicode::es_espacio(u.back()))
            u.pop_back();
        while (!u.empty() && unicode::es_espacio(u.front()))
            u.erase(u.begin());
        if (u.size() >= 3)
            buscados.push_back(u);
    }
    if (buscados.empty())
        return;
    auto aparece = [&](const std::string &texto) {
        auto u = unicode::minusculas(unicode::utf8_a_u32(texto));
        return std::any_of(buscados.begin(), buscados.end(), [&](const std::u32string &b) {
            return u.find(b) != std::u32string::npos;
        });
    };
    auto avisar = [&](const char *donde) {
        informe.avisos.push_back(std::string("un texto censurado aparece también en ") + donde +
                                 ": quítalo con «Corregir documento»");
    };
    // The document information and the XMP metadata share one warning, so the second is not read
    // when the first already has a match. Each place is searched in its own try block: one that
    // cannot be read does not stop the rest or the redaction.
    bool metadatos = false;
    try {
        auto info = pdf.getTrailer().getKey("/Info");
        if (info.isDictionary())
            for (auto &[k, v] : info.getDictAsMap())
                if (auto s = documento::leer_cadena(v); s && aparece(*s))
                    metadatos = true;
        auto xmp = pdf.getRoot().getKey("/Metadata");
        if (!metadatos && xmp.isStream() && aparece(contenido::datos_de(xmp).bytes))
            metadatos = true;
    } catch (const std::exception &) {
    }
    if (metadatos)
        avisar("los metadatos");
    try {
        // A std::function because the search calls itself for the children of each bookmark.
        std::function<bool(const std::vector<documento::Marcador> &)> en_marcadores =
            [&](const std::vector<documento::Marcador> &l) {
                return std::any_of(l.begin(), l.end(), [&](const documento::Marcador &m) {
                    return aparece(m.titulo) || en_marcadores(m.hijos);
                });
            };
        if (en_marcadores(documento::marcadores(bytes)))
            avisar("los marcadores");
    } catch (const std::exception &) {
    }
    // The annotations and form fields that stay, page by page.
    try {
        auto paginas = pdf.getAllPages();
        // Holds the messages already given, so ten matching annotations on a page give one line in
        // the report.
        std::set<std::string> dichos;
        auto avisar_pagina = [&](size_t i, const std::string &donde) {
            auto a = formatear("página {}: un texto censurado aparece también en {}", i + 1, donde);
            if (dichos.insert(a).second)
                informe.avisos.push_back(a);
        };
        for (size_t i = 0; i < paginas.size(); ++i) {
            auto annots = paginas[i].getKey("/Annots");
            if (!annots.isArray())
                continue;
            for (auto &a : annots.getArrayAsVector()) {
                if (!a.isDictionary())
                    continue;
                if (auto s = documento::leer_cadena(a.getKey("/Contents")); s && aparece(*s))
                    avisar_pagina(i, "el contenido de una anotación");
                if (!subtipo(a, "/Widget"))
                    continue;
                // A widget may leave its value to an ancestor field, so this climbs until it finds
                // /V or runs out of parents. The name in the warning is the /T of the field where
                // it stops, not the widget's own.
                QOH campo = a;
                for (int n = 0; n < PROFUNDIDAD_MAXIMA && campo.isDictionary() &&
                                !campo.hasKey("/V") && campo.getKey("/Parent").isDictionary();
                     ++n)
                    campo = campo.getKey("/Parent");
                auto v = documento::leer_cadena(campo.getKey("/V"));
                if (v && aparece(*v)) {
                    auto nombre = documento::leer_cadena(campo.getKey("/T"));
                    avisar_pagina(i, nombre ? "el valor del campo «" + *nombre + "»"
                                            : std::string("el valor de un campo"));
                }
            }
        }
    } catch (const std::exception &) {
    }
    try {
        auto adj = documento::adjuntos(bytes);
        if (std::any_of(adj.begin(), adj.end(),
                        [&](const documento::Adjunto &a) { return aparece(a.nombre); }))
            avisar("los adjuntos");
    } catch (const std::exception &) {
    }
}

// Takes the document by reference and leaves it open, so the same objects can be painted and saved
// after the copy has been checked.
std::vector<uint8_t> guardar_copia(DocumentoObjetos &pdf) {
    return guardar_qpdf(pdf.qpdf(), pdf.xref_en_flujo(),
                        [](QPDFWriter &w) { w.setPreserveUnreferencedObjects(false); });
}

} // namespace

// Opens the saved bytes afresh with PDFium, so the check looks at what the file really holds and
// not at the objects in memory. The first character found under a zone throws, and the caller gets
// no document.
void verificar(const Pdfium &api, std::span<const uint8_t> bytes, const std::vector<Zona> &zonas) {
    auto doc = DocumentoPdfium::abrir(
        api, std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end()));
    for (const auto &z : zonas) {
        // The page number is narrowed to 32 bits below; without this test a larger one would wrap
        // round and another page would be checked.
        if (z.pagina > UINT32_MAX)
            throw Error(formatear("la página {} no existe", static_cast<uint64_t>(z.pagina) + 1));
        auto pagina = cargar_pagina(doc, static_cast<uint32_t>(z.pagina));
        for (const auto &c : caracteres(api, pagina.get())) {
            // Characters without a code or a box, and white space, are passed over: they show no
            // text whose position could be compared with a zone.
            if (!c.codigo || unicode::es_espacio(c.codigo) || !c.caja)
                continue;
            if (bajo_zona(c, z.cajas)) {
                std::string s;
                unicode::anadir_utf8(s, c.codigo);
                throw Error(formatear("la verificación ha encontrado texto («{}») bajo una zona "
                                      "censurada en la página {}: no se entrega el documento",
                                      s, z.pagina + 1));
            }
        }
    }
}

Aplicada aplicar(const Pdfium &api, std::span<const uint8_t> bytes) {
    auto zonas = marcadas(bytes);
    if (zonas.empty())
        throw Error("no hay zonas marcadas para censurar");
    auto cajas = cajas_por_pagina(zonas);
    // Works on the input bytes, before anything is modified, and gives for each page the objects
    // and forms to treat and the texts to be removed.
    auto marcas = reconocer_glifos(api, bytes, cajas);

    // Both sources count: the text noted with a zone and the text recognised under it. They go
    // unreduced to avisos_de_metadatos, which prepares them in its own way.
    std::vector<std::string> textos;
    for (const auto &z : zonas)
        if (z.texto)
            textos.push_back(*z.texto);
    for (const auto &[i, m] : marcas)
        textos.insert(textos.end(), m.quitados.begin(), m.quitados.end());
    std::vector<std::u32string> buscados;
    for (const auto &t : textos) {
        auto u = unicode::minusculas(unicode::utf8_a_u32(t));
        std::erase_if(u, [](char32_t c) { return unicode::es_espacio(c); });
        // A text made of white space alone ends up empty here and would match every annotation in
        // contiene_alguno.
        if (!u.empty())
            buscados.push_back(u);
    }

    Aplicada r;
    auto pdf = cargar_para_modificar(bytes);
    auto pintura = con_error_propio([&] {
        auto &q = pdf.qpdf();
        auto paginas = q.getAllPages();
        std::set<QPDFObjGen> xobjetos, patrones;
        std::map<QPDFObjGen, std::set<long long>> mcid;
        for (auto &[i, m] : marcas) {
            // Checked before the index is used on the page list below.
            if (i >= paginas.size())
                throw Error(formatear("la página {} no existe", static_cast<uint64_t>(i) + 1));
            auto res = pasada_contenido(q, paginas[i], i, m.objetos, m.formas, cajas[i], r.informe);
            xobjetos.insert(res.xobjetos_quitados.begin(), res.xobjetos_quitados.end());
            patrones.insert(res.patrones_quitados.begin(), res.patrones_quitados.end());
            // Kept under the page's object number because the structure tree names pages by
            // reference, and podar_estructura looks them up that way.
            if (paginas[i].isIndirect())
                mcid[paginas[i].getObjGen()] = std::move(res.mcid_tocados);
        }
        std::set<QPDFObjGen> quitadas;
        // The paint is returned and not applied yet; the pages stay without boxes until the copy
        // has been verified.
        auto lista = pasada_anotaciones(api, q, paginas, cajas, buscados, r.informe, quitadas);
        quitar_dependientes(paginas, r.informe, quitadas);
        quitar_campos(q, quitadas);
        podar_estructura(q, quitadas, mcid);
        podar_recursos(paginas, xobjetos, "/XObject");
        podar_recursos(paginas, patrones, "/Pattern");
        // Runs after all the pruning, as the fields, the structure tree and the replies could each
        // still lead to a removed annotation before it.
        auto vivas = alcanzables(q);
        for (auto og : quitadas)
            if (vivas.count(og))
                throw Error(ANOTACION_VIVA);
        return lista;
    });

    // Called after the passes, so the annotations and fields it reads from the document are those
    // that stay.
    avisos_de_metadatos(pdf.qpdf(), bytes, textos, r.informe);

    pdf.descartar_inalcanzables();
    auto copia = guardar_copia(pdf);
    // Must come before pintar: the overlay text is drawn inside the boxes, so the check would find
    // it under the zones and reject the document.
    verificar(api, copia, zonas);
    con_error_propio([&] { pintar(pdf.qpdf(), pintura); });
    // The document is moved into the save, so neither it nor the page handles in `pintura` may be
    // used afterwards.
    r.bytes = guardar_objetos(std::move(pdf));
    return r;
}

} // namespace plumara_core::censura

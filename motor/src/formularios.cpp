// The form model: the walk over the field tree, inherited attributes and reading a summary.

#include "motor/formularios.h"

#include "motor/documento.h"
#include "motor/formularios_interno.h"
#include "motor/plumara_core.h"
#include "motor/unicode.h"

#include <unordered_map>

#include <qpdf/QPDFExc.hh>

namespace plumara_core::formularios {

namespace {

// Bounds the recursion of terminales_rec on deeply nested trees; climbing through /Parent has its
// own limit in heredado.
constexpr int PROFUNDIDAD_CAMPOS = 32;

// Packs both numbers into one integer, with the generation in the low 16 bits: 5 0 becomes 327680
// and 5 1 becomes 327681.
struct HashObjGen {
    size_t operator()(QPDFObjGen o) const noexcept {
        return std::hash<uint64_t>()((static_cast<uint64_t>(o.getObj()) << 16) ^
                                     static_cast<uint64_t>(o.getGen()));
    }
};
using IndiceObjetos = std::unordered_map<QPDFObjGen, uint64_t, HashObjGen>;

std::string utf8_saneado(const std::string &s) {
    if (unicode::es_utf8_valido(s))
        return s;
    return unicode::u32_a_utf8(unicode::utf8_a_u32(s));
}

// The page of each page object, and the first page whose /Annots lists each annotation: built
// once, so a widget's page is a lookup and not a search over every page.
struct IndicePaginas {
    IndiceObjetos pagina;
    IndiceObjetos anotacion;

    explicit IndicePaginas(QPDF &q) {
        auto todas = q.getAllPages();
        for (size_t i = 0; i < todas.size(); ++i) {
            // emplace keeps the first entry for a key, so a page object or annotation met again
            // later does not move to the later index.
            pagina.emplace(todas[i].getObjGen(), i);
            auto annots = todas[i].getKey("/Annots");
            if (!annots.isArray())
                continue;
            for (auto a : annots.getArrayAsVector())
                if (a.isIndirect())
                    anotacion.emplace(a.getObjGen(), i);
        }
    }

    // The widget's own /P wins when it names a page of this document; otherwise the page that
    // lists the widget is used. A widget found by neither way reports page 0, which cannot be told
    // apart from the real first page.
    uint64_t de(QPDFObjectHandle widget, QPDFObjGen id) const {
        auto p = widget.getKey("/P");
        if (p.isIndirect())
            if (auto it = pagina.find(p.getObjGen()); it != pagina.end())
                return it->second;
        if (auto it = anotacion.find(id); it != anotacion.end())
            return it->second;
        return 0;
    }
};

// The result separates "no value" from an empty one: a missing /V gives nothing, while an empty
// array gives an empty string. Array entries that are not text are skipped, so [(a) 5 (b)] becomes
// "a" and "b" on two lines.
std::optional<std::string> valor_de(QPDF &q, QPDFObjGen campo, TipoCampo tipo) {
    auto v = heredado(q, campo, "/V");
    if (!v)
        return std::nullopt;
    std::optional<std::string> r;
    if (v->isArray()) {
        std::string unido;
        bool primero = true;
        for (auto e : v->getArrayAsVector()) {
            auto t = texto_obj(q, e);
            if (!t)
                continue;
            // A flag rather than a test for empty text, so that an empty first entry still gets
            // its line: [() (b)] becomes an empty line followed by "b".
            if (!primero)
                unido += '\n';
            unido += *t;
            primero = false;
        }
        r = std::move(unido);
    } else {
        r = texto_obj(q, *v);
    }
    // A button that is off is reported as having no value; in other field types "Off" is ordinary
    // text and stays.
    if ((tipo == TipoCampo::Casilla || tipo == TipoCampo::Opcion) && r == "Off")
        return std::nullopt;
    return r;
}

std::vector<std::string> opciones_de(QPDF &q, const Terminal &t, TipoCampo tipo) {
    std::vector<std::string> r;
    if (tipo == TipoCampo::Casilla || tipo == TipoCampo::Opcion) {
        // Only neighbouring repeats are dropped. Two widgets that both offer "Yes" give one
        // option, but the sequence A, B, A stays as three.
        for (auto w : t.widgets)
            for (auto &e : estados_ap(q, w))
                if (r.empty() || r.back() != e)
                    r.push_back(std::move(e));
    } else if (tipo == TipoCampo::Combo || tipo == TipoCampo::Lista) {
        r = opciones_opt(q, t.campo);
    }
    return r;
}

// Builds the summary of one terminal field. Attributes are looked up from the field's dictionary
// upwards, while page, rectangle and on state come from each widget. A widget id that does not
// lead to a dictionary is skipped, so `widgets` can be shorter than in the Terminal.
Campo campo_de(QPDF &q, const Terminal &t, TipoCampo tipo, const IndicePaginas &indice) {
    Campo c;
    c.nombre = t.nombre;
    c.tipo = tipo;
    const int64_t ff = banderas(q, t.campo);
    c.valor = valor_de(q, t.campo, tipo);
    c.opciones = opciones_de(q, t, tipo);
    for (auto id : t.widgets) {
        auto w = q.getObject(id);
        if (!w.isDictionary())
            continue;
        Widget x;
        x.pagina = indice.de(w, id);
        x.rect = rect(q, w);
        auto estados = estados_ap(q, id);
        // With several states besides "Off", the first in key order is taken as the on state.
        if (!estados.empty())
            x.estado_on = estados.front();
        c.widgets.push_back(std::move(x));
    }
    // 0 is no limit, as in filling and in the appearance.
    if (auto m = heredado(q, t.campo, "/MaxLen"); m && m->isInteger() && m->getIntValue() > 0)
        c.max_len = static_cast<uint64_t>(m->getIntValue());
    if (auto tu = heredado(q, t.campo, "/TU"))
        c.info = documento::leer_cadena(*tu);
    if (tipo == TipoCampo::Firma) {
        auto v = heredado(q, t.campo, "/V");
        c.firmado = v && !v->isNull();
    }
    c.solo_lectura = (ff & ff::SOLO_LECTURA) != 0;
    c.obligatorio = (ff & ff::OBLIGATORIO) != 0;
    // The multiline bit is only given meaning for text fields; for other types it is ignored.
    c.multilinea = tipo == TipoCampo::Texto && (ff & ff::MULTILINEA) != 0;
    return c;
}

} // namespace

// An entry of /Opt is either a text or a pair of export value and shown text; for a pair the
// export value is taken, so [(es) (Spain)] gives "es". Entries without usable text, including
// empty arrays, are left out, so positions here may not match those in /Opt.
std::vector<std::string> opciones_opt(QPDF &q, QPDFObjGen campo) {
    std::vector<std::string> r;
    auto opt = heredado(q, campo, "/Opt");
    if (!opt || !opt->isArray())
        return r;
    for (auto e : opt->getArrayAsVector()) {
        auto x = deref(q, e);
        std::optional<std::string> texto;
        if (x.isArray()) {
            if (x.getArrayNItems() > 0)
                texto = texto_obj(q, x.getArrayItem(0));
        } else {
            texto = texto_obj(q, x);
        }
        if (texto)
            r.push_back(std::move(*texto));
    }
    return r;
}

QPDFObjectHandle deref(QPDF &pdf, QPDFObjectHandle obj) {
    // qpdf resolves an indirect handle on use; a dangling one reads as null.
    if (obj.isIndirect()) {
        auto r = pdf.getObject(obj.getObjGen());
        if (!r.isNull())
            return r;
    }
    return obj;
}

QPDFObjectHandle nombre(const std::string &texto) {
    return QPDFObjectHandle::newName("/" + texto);
}

std::optional<std::string> texto_obj(QPDF &pdf, QPDFObjectHandle obj) {
    auto o = deref(pdf, obj);
    // qpdf returns names with their leading slash, which is not part of the text: /Yes becomes
    // "Yes".
    if (o.isName())
        return utf8_saneado(o.getName().substr(1));
    if (o.isString())
        return documento::leer_cadena(o);
    return std::nullopt;
}

// Answers all zeros unless exactly four numbers are found. The corners may come in either order,
// so [100 50 20 80] becomes 20, 50, 100, 80.
Rect rect(QPDF &pdf, QPDFObjectHandle dic) {
    auto r = deref(pdf, dic.getKey("/Rect"));
    if (!r.isArray())
        return {};
    std::vector<float> v;
    for (auto e : r.getArrayAsVector()) {
        auto x = deref(pdf, e);
        if (x.isNumber())
            v.push_back(static_cast<float>(x.getNumericValue()));
    }
    if (v.size() != 4)
        return {};
    return {std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
}

// The nearest dictionary that has the key wins, starting with the field itself. qpdf's hasKey is
// false for a null entry, so a null does not hide an ancestor's value. The fixed number of steps
// ends the climb when the /Parent links form a loop.
std::optional<QPDFObjectHandle> heredado(QPDF &pdf, QPDFObjGen campo, const std::string &clave) {
    auto nodo = pdf.getObject(campo);
    for (int i = 0; i < PROFUNDIDAD_MAXIMA; ++i) {
        if (!nodo.isDictionary())
            return std::nullopt;
        if (nodo.hasKey(clave))
            return deref(pdf, nodo.getKey(clave));
        auto padre = nodo.getKey("/Parent");
        if (!padre.isIndirect())
            return std::nullopt;
        nodo = pdf.getObject(padre.getObjGen());
    }
    return std::nullopt;
}

int64_t banderas(QPDF &pdf, QPDFObjGen campo) {
    auto f = heredado(pdf, campo, "/Ff");
    return f && f->isInteger() ? f->getIntValue() : 0;
}

// The field type alone does not tell the kinds of button and choice apart, so the flags decide.
// The push button bit is tested before the radio bit and wins if both are set; a /Btn with flags
// 32768 is an Opcion, and with 0 a Casilla.
std::optional<TipoCampo> tipo_de(QPDF &pdf, QPDFObjGen campo) {
    auto ft = heredado(pdf, campo, "/FT");
    if (!ft || !ft->isName())
        return std::nullopt;
    const int64_t f = banderas(pdf, campo);
    const auto n = ft->getName();
    if (n == "/Tx")
        return TipoCampo::Texto;
    if (n == "/Btn") {
        if (f & ff::PULSADOR)
            return TipoCampo::Boton;
        return (f & ff::RADIO) ? TipoCampo::Opcion : TipoCampo::Casilla;
    }
    if (n == "/Ch")
        return (f & ff::COMBO) ? TipoCampo::Combo : TipoCampo::Lista;
    if (n == "/Sig")
        return TipoCampo::Firma;
    return std::nullopt;
}

std::vector<std::string> estados_ap(QPDF &pdf, QPDFObjGen widget) {
    std::vector<std::string> r;
    auto w = pdf.getObject(widget);
    if (!w.isDictionary())
        return r;
    auto ap = deref(pdf, w.getKey("/AP"));
    if (!ap.isDictionary())
        return r;
    auto n = deref(pdf, ap.getKey("/N"));
    // /N may also be a single stream, as in text fields; qpdf does not count a stream as a
    // dictionary, so such a widget has no states.
    if (!n.isDictionary())
        return r;
    for (const auto &k : n.getKeys())
        if (k != "/Off")
            r.push_back(utf8_saneado(k.substr(1)));
    return r;
}

// Can modify the document: an inline form is copied into a new object and the catalog is pointed
// at it. A second call then finds the reference and returns the same id.
std::optional<QPDFObjGen> acroform_id(QPDF &pdf) {
    return con_error_propio([&]() -> std::optional<QPDFObjGen> {
        auto raiz = pdf.getRoot();
        auto af = raiz.getKey("/AcroForm");
        if (af.isIndirect())
            return af.getObjGen();
        if (!af.isDictionary())
            return std::nullopt;
        auto nuevo = pdf.makeIndirectObject(af.shallowCopy());
        raiz.replaceKey("/AcroForm", nuevo);
        return nuevo.getObjGen();
    });
}

// Adds the terminal fields at and below one node. `vistos` is shared by the whole walk and marked
// before descending, so a node reached through a loop or from two parents yields its fields once,
// under the name of the first path.
void terminales_rec(QPDF &pdf, QPDFObjGen id, const std::string &prefijo,
                    std::vector<Terminal> &entradas, int profundidad,
                    std::set<QPDFObjGen> &vistos) {
    if (profundidad > PROFUNDIDAD_CAMPOS || !vistos.insert(id).second)
        return;
    auto nodo = pdf.getObject(id);
    if (!nodo.isDictionary())
        return;
    std::string nombre = prefijo;
    // A node without /T adds nothing to the name. With the prefix "a" and /T (b) the result is
    // "a.b"; at the top, where the prefix is empty, no dot is added.
    if (auto t = documento::leer_cadena(deref(pdf, nodo.getKey("/T"))))
        nombre = prefijo.empty() ? *t : prefijo + "." + *t;

    std::vector<QPDFObjGen> hijos, widgets;
    bool con_kids = false;
    if (auto kids = deref(pdf, nodo.getKey("/Kids")); kids.isArray()) {
        con_kids = true;
        // A kid with its own /T is a child field, any other is a widget of this node. Inline kids
        // are passed over because a Terminal refers to its parts by object id.
        for (auto k : kids.getArrayAsVector()) {
            if (!k.isIndirect())
                continue;
            auto d = pdf.getObject(k.getObjGen());
            (d.isDictionary() && d.hasKey("/T") ? hijos : widgets).push_back(k.getObjGen());
        }
    }
    if (!hijos.empty()) {
        for (auto h : hijos)
            terminales_rec(pdf, h, nombre, entradas, profundidad + 1, vistos);
        // A node can have both child fields and widgets of its own; it is then listed as well,
        // after its children.
        if (!widgets.empty())
            entradas.push_back({nombre, id, std::move(widgets)});
        return;
    }
    // Without /Kids the field and its widget are one dictionary, so the field's id serves for
    // both. An empty /Kids array does not count as merged and leaves the field without widgets.
    if (!con_kids && widgets.empty())
        widgets.push_back(id);
    entradas.push_back({std::move(nombre), id, std::move(widgets)});
}

std::vector<Terminal> terminales(QPDF &pdf) {
    std::vector<Terminal> r;
    auto af = deref(pdf, pdf.getRoot().getKey("/AcroForm"));
    if (!af.isDictionary())
        return r;
    auto campos = deref(pdf, af.getKey("/Fields"));
    if (!campos.isArray())
        return r;
    // One set serves every root, so a field listed twice in /Fields is walked once.
    std::set<QPDFObjGen> vistos;
    for (auto c : campos.getArrayAsVector())
        if (c.isIndirect())
            terminales_rec(pdf, c.getObjGen(), "", r, 0, vistos);
    return r;
}

Resumen leer(std::span<const uint8_t> bytes) {
    auto q = QPDF::create();
    q->setSuppressWarnings(true);
    try {
        // qpdf reads from the caller's memory without copying it, so `bytes` must stay valid while
        // `q` lives, which is until this function returns.
        q->processMemoryFile("formulario", reinterpret_cast<const char *>(bytes.data()),
                             bytes.size());
    } catch (const QPDFExc &e) {
        // The detail holds the message without file name and position; the full text is used when
        // there is none.
        throw Error(e.getMessageDetail().empty() ? e.what() : e.getMessageDetail())
            .contexto("no se pudo leer el PDF");
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &e) {
        throw Error(e.what()).contexto("no se pudo leer el PDF");
    }
    return con_error_propio([&] {
        Resumen r;
        auto raiz = q->getRoot();
        auto af = deref(*q, raiz.getKey("/AcroForm"));
        if (af.isDictionary() && af.hasKey("/XFA")) {
            r.tiene_xfa = true;
            auto nr = raiz.getKey("/NeedsRendering");
            // Only an inline boolean true counts as dynamic; a reference or another type reads as
            // false.
            r.xfa_dinamico = !nr.isIndirect() && nr.isBool() && nr.getBoolValue();
        }
        auto entradas = terminales(*q);
        if (entradas.empty())
            return r;
        // Built after the early return because it goes over every page and annotation, work that a
        // document without fields does not need.
        IndicePaginas indice(*q);
        // Fields whose type is missing or unknown are dropped here, so `campos` can be shorter
        // than the list from terminales.
        for (const auto &t : entradas)
            if (auto tipo = tipo_de(*q, t.campo))
                r.campos.push_back(campo_de(*q, t, *tipo, indice));
        return r;
    });
}

} // namespace plumara_core::formularios

// Flattening a form: each visible widget's current appearance painted into its page, every
// widget taken out, the form removed from the catalog. A filled text, combo or list field, or a
// check box or radio button that is on, whose widget has no appearance (the form asks the viewer
// to build it) gets one of ours first, so its value is not lost.

#include "motor/formularios.h"
#include "motor/formularios_interno.h"

#include "motor/anotaciones.h"
#include "motor/plumara_core.h"

#include <map>

namespace plumara_core::formularios {

namespace {

// The normal appearance: /N itself, or its state named by /AS ("Off" without one); it must be an
// indirect stream.
std::optional<QPDFObjectHandle> apariencia(QPDF &q, QPDFObjectHandle widget) {
    auto ap = deref(q, widget.getKey("/AP"));
    if (!ap.isDictionary() || !ap.hasKey("/N"))
        return std::nullopt;
    auto n = ap.getKey("/N");
    if (!n.isStream() && n.isDictionary()) {
        auto as = widget.getKey("/AS");
        const std::string estado = as.isName() ? as.getName() : "/Off";
        if (!n.hasKey(estado))
            return std::nullopt;
        n = n.getKey(estado);
    }
    if (!n.isIndirect() || !n.isStream())
        return std::nullopt;
    return n;
}

// The kept references in order; an annotation written inside /Annots stays where it stood
// unless it is a widget, which goes like every other.
void fijar_anotaciones(QPDF &q, QPDFObjGen ref_pagina, const std::vector<QPDFObjGen> &quedan) {
    auto pagina = q.getObject(ref_pagina);
    auto vieja = deref(q, pagina.getKey("/Annots"));
    auto nueva = QPDFObjectHandle::newArray();
    size_t siguiente = 0;
    if (vieja.isArray()) {
        for (auto e : vieja.getArrayAsVector()) {
            if (!e.isIndirect()) {
                auto s = e.isDictionary() ? e.getKey("/Subtype") : QPDFObjectHandle::newNull();
                if (!(s.isName() && s.getName() == "/Widget"))
                    nueva.appendItem(e);
            } else if (siguiente < quedan.size()) {
                nueva.appendItem(q.getObject(quedan[siguiente++]));
            }
        }
    }
    for (; siguiente < quedan.size(); ++siguiente)
        nueva.appendItem(q.getObject(quedan[siguiente]));
    if (nueva.getArrayNItems() == 0)
        pagina.removeKey("/Annots");
    else
        pagina.replaceKey("/Annots", nueva);
}

// Widget → its terminal field and its place among the field's widgets, for the widgets that may
// need an appearance built.
struct DeCampo {
    QPDFObjGen campo;
    size_t indice = 0, widgets = 1;
};
using CampoDe = std::map<QPDFObjGen, DeCampo>;

CampoDe campos_de_widgets(QPDF &q) {
    CampoDe r;
    for (const auto &t : terminales(q))
        for (size_t i = 0; i < t.widgets.size(); ++i)
            r.emplace(t.widgets[i], DeCampo{t.campo, i, t.widgets.size()});
    return r;
}

// Whether a check box or radio button widget shows as on: its /AS when it has one; otherwise
// the field's value, when the widget is the field's only one or when the value names the
// widget's place among the field's widgets through /Opt (its entry or its index). Without /Opt
// the widgets of a check box show its one state together, while nothing tells which radio
// button the value names.
bool encendida(QPDF &q, QPDFObjectHandle widget, const DeCampo &c, bool radio) {
    auto as = widget.getKey("/AS");
    if (as.isName())
        return as.getName() != "/Off";
    auto v = heredado(q, c.campo, "/V");
    auto valor = v ? texto_obj(q, deref(q, *v)) : std::nullopt;
    if (!valor || valor->empty() || *valor == "Off")
        return false;
    if (c.widgets == 1)
        return true;
    auto opt = heredado(q, c.campo, "/Opt");
    auto lista = opt ? deref(q, *opt) : QPDFObjectHandle::newNull();
    if (!lista.isArray())
        return !radio;
    if (*valor == std::to_string(c.indice))
        return true;
    return c.indice < static_cast<size_t>(lista.getArrayNItems()) &&
           texto_obj(q, deref(q, lista.getArrayItem(static_cast<int>(c.indice)))) == *valor;
}

// The value to show: a text or combo value, a list box's entries one per line; nothing when the
// field has no value to draw.
std::optional<std::pair<std::string, bool>> valor_a_dibujar(QPDF &q, QPDFObjGen campo,
                                                            TipoCampo tipo) {
    auto v = heredado(q, campo, "/V");
    if (!v)
        return std::nullopt;
    auto valor = deref(q, *v);
    switch (tipo) {
    case TipoCampo::Texto:
    case TipoCampo::Combo: {
        auto t = texto_obj(q, valor);
        if (!t || t->empty())
            return std::nullopt;
        return std::pair{*t,
                         tipo == TipoCampo::Texto && (banderas(q, campo) & ff::MULTILINEA) != 0};
    }
    case TipoCampo::Lista: {
        std::string lineas;
        auto una = [&](QPDFObjectHandle o) {
            if (auto t = texto_obj(q, deref(q, o)); t && !t->empty())
                lineas += (lineas.empty() ? "" : "\n") + *t;
        };
        if (valor.isArray()) {
            for (auto e : valor.getArrayAsVector())
                una(e);
        } else {
            una(valor);
        }
        if (lineas.empty())
            return std::nullopt;
        return std::pair{lineas, true};
    }
    default:
        return std::nullopt;
    }
}

// An appearance of ours for a widget that has none; nothing when there is nothing to show.
std::optional<QPDFObjectHandle> apariencia_propia(QPDF &q, QPDFObjGen ref, QPDFObjectHandle widget,
                                                  const DeCampo &c) {
    auto tipo = tipo_de(q, c.campo);
    if (!tipo)
        return std::nullopt;
    if (*tipo == TipoCampo::Casilla || *tipo == TipoCampo::Opcion) {
        if (!encendida(q, widget, c, *tipo == TipoCampo::Opcion))
            return std::nullopt;
        return q.getObject(ap_marca(q, c.campo, ref, *tipo == TipoCampo::Opcion));
    }
    if (auto v = valor_a_dibujar(q, c.campo, *tipo))
        return q.getObject(ap_texto(q, c.campo, ref, v->first, v->second));
    return std::nullopt;
}

void aplanar_pagina(QPDF &q, QPDFObjGen ref_pagina, const CampoDe &campos) {
    std::vector<QPDFObjGen> quedan;
    std::vector<anotaciones::AparienciaColocada> colocadas;
    for (auto ref : anotaciones::anotaciones_de(q, ref_pagina)) {
        auto a = q.getObject(ref);
        // A dangling reference reads as null and names nothing to keep.
        if (a.isNull())
            continue;
        if (!a.isDictionary())
            throw Error(
                formatear("la anotación {} {} R no es un diccionario", ref.getObj(), ref.getGen()))
                .contexto(DANADO);
        auto subtipo = a.getKey("/Subtype");
        if (!subtipo.isName() || subtipo.getName() != "/Widget") {
            quedan.push_back(ref);
            continue;
        }
        auto f = a.getKey("/F");
        if (f.isInteger() && (f.getIntValue() & 2) != 0)
            continue;
        auto n = apariencia(q, a);
        if (!n && !a.hasKey("/AP"))
            if (auto c = campos.find(ref); c != campos.end())
                n = apariencia_propia(q, ref, a, c->second);
        if (!n)
            continue;
        const Rect r = rect(q, a);
        if (auto c = anotaciones::colocacion(*n, r))
            colocadas.push_back({n->getObjGen(), *c});
    }
    if (!colocadas.empty())
        anotaciones::pintar_apariencias(q, ref_pagina, colocadas, "PluCampo");
    fijar_anotaciones(q, ref_pagina, quedan);
}

} // namespace

std::vector<uint8_t> aplanar(std::span<const uint8_t> bytes) {
    auto pdf = cargar_para_modificar(bytes);
    auto &q = pdf.qpdf();
    con_error_propio([&] {
        const auto campos = campos_de_widgets(q);
        for (auto p : anotaciones::paginas(q))
            aplanar_pagina(q, p, campos);
        auto raiz = q.getRoot();
        raiz.removeKey("/AcroForm");
        raiz.removeKey("/NeedsRendering");
    });
    pdf.descartar_inalcanzables();
    return guardar_objetos(std::move(pdf));
}

} // namespace plumara_core::formularios

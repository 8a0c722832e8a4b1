// Flattening a form: each visible widget's current appearance painted into its page, every
// widget taken out, the form removed from the catalog. A filled text, combo or list field whose
// widget has no appearance (the form asks the viewer to build it) gets one of ours first, so its
// value is not lost.

#include "formularios.h"

#include "anotaciones.h"
#include "plumara_core.h"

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

// Widget → its terminal field, for the widgets that may need an appearance built.
using CampoDe = std::map<QPDFObjGen, QPDFObjGen>;

CampoDe campos_de_widgets(QPDF &q) {
    CampoDe r;
    for (const auto &t : terminales(q))
        for (auto w : t.widgets)
            r.emplace(w, t.campo);
    return r;
}

// The value to show: a text or combo value, a list box's entries one per line; nothing when the
// field has no value to draw.
std::optional<std::pair<std::string, bool>> valor_a_dibujar(QPDF &q, QPDFObjGen campo) {
    auto tipo = tipo_de(q, campo);
    if (!tipo)
        return std::nullopt;
    auto v = heredado(q, campo, "/V");
    if (!v)
        return std::nullopt;
    auto valor = deref(q, *v);
    switch (*tipo) {
    case TipoCampo::Texto:
    case TipoCampo::Combo: {
        auto t = texto_obj(q, valor);
        if (!t || t->empty())
            return std::nullopt;
        return std::pair{*t, *tipo == TipoCampo::Texto &&
                                 (banderas(q, campo) & ff::MULTILINEA) != 0};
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

void aplanar_pagina(QPDF &q, QPDFObjGen ref_pagina, const CampoDe &campos) {
    std::vector<QPDFObjGen> quedan;
    std::vector<anotaciones::AparienciaColocada> colocadas;
    for (auto ref : anotaciones::anotaciones_de(q, ref_pagina)) {
        auto a = q.getObject(ref);
        // A dangling reference reads as null and names nothing to keep.
        if (a.isNull())
            continue;
        if (!a.isDictionary())
            throw Error(formatear("la anotación {} {} R no es un diccionario", ref.getObj(),
                                  ref.getGen()))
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
        if (!n && !a.hasKey("/AP")) {
            auto c = campos.find(ref);
            if (c != campos.end())
                if (auto v = valor_a_dibujar(q, c->second))
                    n = q.getObject(ap_texto(q, c->second, ref, v->first, v->second));
        }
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

// Flattening: appearance streams painted into the page content, their annotations taken out.

#include "motor/anotaciones.h"

#include "motor/anotaciones_interno.h"
#include "motor/objetos.h"

#include <algorithm>
#include <limits>

namespace plumara_core::anotaciones {

namespace {

using objetos::es_nombre;

// The normal appearance to draw: /N as a stream, or the state /AS names in a dictionary of
// states; it must be an indirect stream.
std::optional<QPDFObjectHandle> apariencia_normal(QPDFObjectHandle anotacion) {
    auto ap = anotacion.getKey("/AP");
    if (!ap.isDictionary())
        return std::nullopt;
    auto n = ap.getKey("/N");
    // A dictionary here maps state names to streams: with /N << /On 5 0 R /Off 6 0 R >> and /AS
    // /On, n becomes 5 0 R. A state missing from it gives null, which the stream test below turns
    // away.
    if (n.isDictionary() && !n.isStream()) {
        auto as = anotacion.getKey("/AS");
        if (!as.isName())
            return std::nullopt;
        n = n.getKey(as.getName());
    }
    // The caller keeps the object number of the stream and pintar_apariencias fetches it again by
    // that number, so a direct object could not be used.
    if (!n.isIndirect() || !n.isStream())
        return std::nullopt;
    return n;
}

// The page's own /Resources, or the nearest ancestor's, as a direct copy.
QPDFObjectHandle recursos_heredados(QPDFObjectHandle pagina) {
    auto d = pagina;
    // The bound on the climb ends a /Parent chain that loops back on itself; the result is then
    // the empty dictionary at the end.
    for (int i = 0; i < PROFUNDIDAD_MAXIMA; ++i) {
        if (!d.isDictionary())
            throw Error("un nodo del árbol de páginas no es un diccionario").contexto(DANADO);
        if (d.hasKey("/Resources")) {
            auto r = d.getKey("/Resources");
            if (!r.isDictionary())
                throw Error("los recursos de la página no son un diccionario").contexto(DANADO);
            // The caller writes /XObject into the result. Without the copy, that write would land
            // in a dictionary other pages may inherit or share.
            return r.shallowCopy();
        }
        auto padre = d.getKey("/Parent");
        if (!padre.isIndirect())
            break;
        d = padre;
    }
    return QPDFObjectHandle::newDictionary();
}

// Stored without filter or decode parameters, since it holds a few short operators.
QPDFObjectHandle flujo_simple(QPDF &pdf, const std::string &datos) {
    auto s = flujo_nuevo(pdf);
    s.replaceStreamData(datos, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    return s;
}

// Sorts the annotations of one page into those that stay, those painted into the content and those
// dropped. An annotation in neither list disappears once fijar_anotaciones writes quedan.
void aplanar_pagina(QPDF &q, QPDFObjGen ref_pagina) {
    std::vector<QPDFObjGen> quedan;
    std::vector<AparienciaColocada> colocadas;
    for (auto ref : anotaciones_de(q, ref_pagina)) {
        auto a = q.getObject(ref);
        // A dangling reference reads as null: dropped, as the listing does.
        if (a.isNull())
            continue;
        if (!a.isDictionary())
            throw Error(
                formatear("la anotación {} {} R no es un diccionario", ref.getObj(), ref.getGen()))
                .contexto(DANADO);
        auto subtipo = a.getKey("/Subtype");
        // Form fields and links act on the reader's clicks, which painted content cannot do, so
        // they remain annotations.
        if (es_nombre(subtipo, "/Widget") || es_nombre(subtipo, "/Link")) {
            quedan.push_back(ref);
            continue;
        }
        if (es_nombre(subtipo, "/Popup"))
            continue;
        auto f = a.getKey("/F");
        // 34 is 2 + 32, the PDF flags for hidden and not viewed. A normal /F of 4 gives 0 and goes
        // on; a reply's 38 gives 34 and is not painted.
        if (f.isInteger() && (f.getIntValue() & 34) != 0)
            continue;
        auto n = apariencia_normal(a);
        if (!n)
            continue;
        auto rect = nums(a.getKey("/Rect"));
        if (auto c = colocacion(*n, rect))
            colocadas.push_back({n->getObjGen(), *c});
    }
    // With nothing to paint the page stays as it was, /Annots included, even if the loop passed
    // over some entries.
    if (colocadas.empty())
        return;
    pintar_apariencias(q, ref_pagina, colocadas, "PluAn");
    fijar_anotaciones(q, ref_pagina, std::move(quedan));
}

} // namespace

// Scale and offset that fit the form's box, after its own /Matrix, onto the annotation's /Rect.
// With /BBox [0 0 100 50], no /Matrix and /Rect [200 300 400 400], both scales are 2 and the
// offset is (200, 300). Anything but four numbers in either box gives no placement.
std::optional<Colocacion> colocacion(QPDFObjectHandle flujo, std::span<const float> rect) {
    if (!flujo.isStream())
        return std::nullopt;
    auto dic = flujo.getDict();
    auto bbox = nums(dic.getKey("/BBox"));
    if (bbox.size() != 4 || rect.size() != 4)
        return std::nullopt;
    // Identity, kept when /Matrix is absent or does not hold six numbers.
    std::array<float, 6> m{1, 0, 0, 1, 0, 0};
    if (auto v = nums(dic.getKey("/Matrix")); v.size() == 6)
        std::copy(v.begin(), v.end(), m.begin());
    float tx0 = std::numeric_limits<float>::infinity(), ty0 = tx0;
    float tx1 = -tx0, ty1 = -tx0;
    // A matrix that rotates can make any corner the extreme one, so all four are transformed. With
    // [0 1 -1 0 0 0] the box [0 0 100 50] becomes [-50 0 0 100].
    for (auto [x, y] : {std::pair{bbox[0], bbox[1]}, std::pair{bbox[2], bbox[1]},
                        std::pair{bbox[0], bbox[3]}, std::pair{bbox[2], bbox[3]}}) {
        const float px = m[0] * x + m[2] * y + m[4], py = m[1] * x + m[3] * y + m[5];
        tx0 = std::min(tx0, px);
        ty0 = std::min(ty0, py);
        tx1 = std::max(tx1, px);
        ty1 = std::max(ty1, py);
    }
    Colocacion c;
    // The floor of 0.001 keeps a box without width or height from dividing by zero.
    c.sx = (rect[2] - rect[0]) / std::max(tx1 - tx0, 0.001f);
    c.sy = (rect[3] - rect[1]) / std::max(ty1 - ty0, 0.001f);
    // Chosen so that tx0 * sx + ex lands on rect[0], and likewise for y. The matrix itself is not
    // part of the result, because the Do operator applies it when the form is drawn.
    c.ex = rect[0] - tx0 * c.sx;
    c.ey = rect[1] - ty0 * c.sy;
    return c;
}

// Registers each appearance as a form in the page's resources and appends the operators that draw
// it after the existing content. The span's order is the painting order, so later entries cover
// earlier ones.
void pintar_apariencias(QPDF &q, QPDFObjGen ref_pagina,
                        std::span<const AparienciaColocada> colocadas, const std::string &prefijo) {
    con_error_propio([&] {
        auto pagina = q.getObject(ref_pagina);
        auto recursos = recursos_heredados(pagina);
        auto xo = recursos.getKey("/XObject");
        // The copy of the resources is shallow, so the /XObject dictionary inside it is still the
        // shared one and needs a copy of its own.
        xo = xo.isDictionary() ? xo.shallowCopy() : QPDFObjectHandle::newDictionary();

        // Numbered from 0, skipping the names a previous flattening left on the page.
        std::string dibujo;
        size_t n = 0;
        for (const auto &c : colocadas) {
            std::string nombre;
            do
                nombre = prefijo + std::to_string(n++);
            while (xo.hasKey("/" + nombre));
            auto s = q.getObject(c.flujo);
            auto sd = s.getDict();
            // Do needs /Subtype /Form to treat the stream as a form, and an appearance stream may
            // lack these keys. They are set on the appearance object itself, not on a copy.
            sd.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
            sd.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
            xo.replaceKey("/" + nombre, s);
            // Each drawing has its own q and Q, so one cm does not carry over into the next.
            dibujo += "q " + capas::f(c.colocacion.sx) + " 0 0 " + capas::f(c.colocacion.sy) + " " +
                      capas::f(c.colocacion.ex) + " " + capas::f(c.colocacion.ey) + " cm /" +
                      nombre + " Do Q\n";
        }
        recursos.replaceKey("/XObject", xo);
        pagina.replaceKey("/Resources", recursos);

        auto contenido = QPDFObjectHandle::newArray();
        // The old content is enclosed between this q and the Q added below, so a transform or clip
        // it leaves set does not affect the appearances.
        contenido.appendItem(flujo_simple(q, "q\n"));
        if (pagina.hasKey("/Contents")) {
            auto c = pagina.getKey("/Contents");
            if (c.isArray()) {
                for (const auto &e : c.getArrayAsVector())
                    contenido.appendItem(e);
            } else if (c.isIndirect()) {
                contenido.appendItem(c);
            }
        }
        // The leading newline keeps Q apart from the last token of the previous stream, as a
        // reader joins the streams of the array into one.
        contenido.appendItem(flujo_simple(q, "\nQ\n" + dibujo));
        pagina.replaceKey("/Contents", contenido);
    });
}

// Flattens every page, or just the one with the given zero-based index. An index past the last
// page matches nothing, and the document is saved with no page painted.
std::vector<uint8_t> aplanar(std::span<const uint8_t> bytes, std::optional<uint32_t> pagina) {
    auto pdf = cargar_para_modificar(bytes);
    auto &q = pdf.qpdf();
    auto todas = paginas(q);
    con_error_propio([&] {
        for (uint32_t i = 0; i < todas.size(); ++i)
            if (!pagina || *pagina == i)
                aplanar_pagina(q, todas[i]);
    });
    pdf.descartar_inalcanzables();
    return guardar_objetos(std::move(pdf));
}

} // namespace plumara_core::anotaciones

/*
 * Keeps redaction zones in a PDF as /Redact annotations and reads them back; the page content
 * itself is not touched here. `marcar` turns each zone that has boxes into one annotation, appends
 * it to its page's /Annots and saves the document. `marcadas` goes the other way, walking the
 * pages' annotations and rebuilding zones from them. The boxes travel in /QuadPoints and the
 * zone's text in /Contents, while page indexes count from zero in both directions.
 */
#include "motor/censura.h"

#include "motor/capas.h"
#include "motor/documento.h"
#include "motor/objetos.h"
#include "motor/plumara_core.h"

#include <limits>

namespace plumara_core::censura {

namespace {

using QOH = QPDFObjectHandle;

QOH reales(std::initializer_list<float> v) {
    auto a = QOH::newArray();
    for (float x : v)
        a.appendItem(objetos::real(x));
    return a;
}

// Needs at least one box: the bounds start inverted and only a box brings them into order, so
// `marcar` skips zones without any.
QOH anotacion(QPDF &q, const Zona &z, QOH pagina, const Apariencia &ap, const std::string &autor) {
    float x0 = std::numeric_limits<float>::max(), y0 = x0;
    // The lower limit is -max() because min() is the smallest positive normal float, which would
    // beat negative coordinates.
    float x1 = -std::numeric_limits<float>::max(), y1 = x1;
    auto quads = QOH::newArray();
    for (const auto &c : z.cajas) {
        x0 = std::min(x0, c[0]), y0 = std::min(y0, c[1]);
        x1 = std::max(x1, c[2]), y1 = std::max(y1, c[3]);
        // Corners go upper left, upper right, lower left, lower right: the box {10, 20, 110, 40}
        // gives 10 40 110 40 10 20 110 20.
        for (float v : {c[0], c[3], c[2], c[3], c[0], c[1], c[2], c[1]})
            quads.appendItem(objetos::real(v));
    }
    auto d = QOH::newDictionary();
    d.replaceKey("/Type", QOH::newName("/Annot"));
    d.replaceKey("/Subtype", QOH::newName("/Redact"));
    d.replaceKey("/Rect", reales({x0, y0, x1, y1}));
    d.replaceKey("/QuadPoints", quads);
    d.replaceKey("/IC", reales({ap.relleno[0], ap.relleno[1], ap.relleno[2]}));
    d.replaceKey("/C", reales({0.85f, 0.1f, 0.1f}));
    d.replaceKey("/T", documento::cadena(autor));
    d.replaceKey("/M", QOH::newString(documento::fecha_pdf_ahora()));
    // 4 is the Print flag.
    d.replaceKey("/F", QOH::newInteger(4));
    d.replaceKey("/P", pagina);
    if (ap.texto) {
        d.replaceKey("/OverlayText", documento::cadena(*ap.texto));
        d.replaceKey("/DA", QOH::newString("/Helv " + capas::f(ap.tamano) + " Tf 1 1 1 rg"));
    }
    if (z.texto)
        d.replaceKey("/Contents", documento::cadena(*z.texto));
    // Must be indirect, since `marcadas` passes over direct annotations.
    return q.makeIndirectObject(d);
}

// One box for each full group of eight numbers, so 18 numbers give two boxes and the last two are
// ignored. Taking minima and maxima makes the corner order irrelevant. /Rect serves only when
// there are fewer than eight; without four numbers there either, the result is empty.
std::vector<Caja> cajas_de(QOH a) {
    std::vector<Caja> r;
    auto q = nums(a.getKey("/QuadPoints"));
    if (q.size() >= 8) {
        for (size_t i = 0; i + 8 <= q.size(); i += 8) {
            float xs[4] = {q[i], q[i + 2], q[i + 4], q[i + 6]};
            float ys[4] = {q[i + 1], q[i + 3], q[i + 5], q[i + 7]};
            r.push_back({*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4),
                         *std::max_element(xs, xs + 4), *std::max_element(ys, ys + 4)});
        }
        return r;
    }
    auto re = nums(a.getKey("/Rect"));
    if (re.size() == 4)
        r.push_back({std::min(re[0], re[2]), std::min(re[1], re[3]), std::max(re[0], re[2]),
                     std::max(re[1], re[3])});
    return r;
}

} // namespace

std::optional<float> num(QPDFObjectHandle o) {
    if (o.isInteger())
        return static_cast<float>(o.getIntValue());
    if (o.isReal())
        return static_cast<float>(o.getNumericValue());
    return std::nullopt;
}

// Elements that are not numbers are dropped and the rest close up, so callers check the size
// before indexing.
std::vector<float> nums(QPDFObjectHandle o) {
    std::vector<float> r;
    if (!o.isArray())
        return r;
    for (auto e : o.getArrayAsVector())
        if (auto n = num(e))
            r.push_back(*n);
    return r;
}

// A page index out of range throws even for a zone without boxes, and nothing is saved then.
std::vector<uint8_t> marcar(std::span<const uint8_t> bytes, const std::vector<Zona> &zonas,
                            const Apariencia &apariencia, const std::string &autor) {
    auto pdf = cargar_para_modificar(bytes);
    con_error_propio([&] {
        auto &q = pdf.qpdf();
        auto paginas = q.getAllPages();
        for (const auto &z : zonas) {
            if (z.pagina >= paginas.size())
                throw Error(
                    formatear("la página {} no existe", static_cast<uint64_t>(z.pagina) + 1));
            if (z.cajas.empty())
                continue;
            auto pagina = paginas[z.pagina];
            auto nueva = anotacion(q, z, pagina, apariencia, autor);
            if (!pagina.isDictionary())
                throw Error("el objeto de una página no es un diccionario");
            // A fresh array leaves the old one unchanged, in case it is an indirect object that
            // another page also uses.
            auto lista = QOH::newArray();
            auto viejas = pagina.getKey("/Annots");
            if (viejas.isArray())
                for (auto e : viejas.getArrayAsVector())
                    lista.appendItem(e);
            lista.appendItem(nueva);
            pagina.replaceKey("/Annots", lista);
        }
    });
    return guardar_objetos(std::move(pdf));
}

std::vector<Zona> marcadas(std::span<const uint8_t> bytes) {
    std::vector<Zona> r;
    DocumentoObjetos pdf = [&] {
        try {
            return DocumentoObjetos::leer(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        } catch (const std::exception &e) {
            throw Error(e.what()).contexto("no se pudo leer el PDF");
        }
    }();
    con_error_propio([&] {
        auto paginas = pdf.qpdf().getAllPages();
        for (size_t i = 0; i < paginas.size(); ++i) {
            if (!paginas[i].isDictionary())
                throw Error("el objeto de una página no es un diccionario");
            auto annots = paginas[i].getKey("/Annots");
            if (!annots.isArray())
                continue;
            for (auto ref : annots.getArrayAsVector()) {
                if (!ref.isIndirect() || !ref.isDictionary())
                    continue;
                auto sub = ref.getKey("/Subtype");
                if (sub.isIndirect() || !sub.isName() || sub.getName() != "/Redact")
                    continue;
                // A mark with no usable geometry still yields a zone, with empty boxes.
                r.push_back({i, cajas_de(ref), documento::leer_cadena(ref.getKey("/Contents"))});
            }
        }
    });
    return r;
}

} // namespace plumara_core::censura

// What changed after a signature: every object of the whole file compared with the signed
// revision loaded on its own, each change sorted into what a certification may allow.

#include "motor/firma/validacion_interno.h"

#include <algorithm>
#include <map>
#include <set>

namespace plumara_core::firma::validacion {

namespace {

// Bound on how deep iguales descends. Anything nested past it counts as different, so the error
// falls on the side of reporting a change.
constexpr int PROFUNDIDAD = 64;

// A key whose value is null means the same as a missing key in PDF, so << /A null >> has to
// compare equal to << >>. Dropping the nulls first also makes the size check in iguales
// meaningful.
std::map<std::string, QPDFObjectHandle> sin_nulos(QPDFObjectHandle d) {
    std::map<std::string, QPDFObjectHandle> r;
    for (auto [k, v] : d.getDictAsMap())
        if (!v.isNull())
            r.emplace(k, v);
    return r;
}

// Compares by structure but does not follow references: two references match when object and
// generation numbers match. The target gets its own turn in the loop of cambios, and cycles such
// as a page and its /Parent cannot recurse. `raiz` is true when the handles themselves are to be
// opened, although they may be indirect.
bool iguales(QPDFObjectHandle a, QPDFObjectHandle b, int prof, bool raiz) {
    if (prof > PROFUNDIDAD)
        return false;
    // A value moved from inline into an object of its own counts as a change, even with the same
    // content.
    if (!raiz && (a.isIndirect() || b.isIndirect()))
        return a.isIndirect() && b.isIndirect() && a.getObjGen() == b.getObjGen();
    if (a.getTypeCode() != b.getTypeCode())
        return false;
    switch (a.getTypeCode()) {
    case ::ot_null:
        return true;
    case ::ot_boolean:
        return a.getBoolValue() == b.getBoolValue();
    case ::ot_integer:
        return a.getIntValue() == b.getIntValue();
    // qpdf gives a real as its text, so 1.0 and 1.00 differ here.
    case ::ot_real:
        return a.getRealValue() == b.getRealValue();
    case ::ot_name:
        return a.getName() == b.getName();
    case ::ot_string:
        return a.getStringValue() == b.getStringValue();
    case ::ot_array: {
        int n = a.getArrayNItems();
        if (n != b.getArrayNItems())
            return false;
        for (int i = 0; i < n; ++i)
            if (!iguales(a.getArrayItem(i), b.getArrayItem(i), prof + 1, false))
                return false;
        return true;
    }
    case ::ot_dictionary: {
        auto da = sin_nulos(a), db = sin_nulos(b);
        if (da.size() != db.size())
            return false;
        // The sizes already match, so finding each key of `da` in `db` is enough; `db` cannot hold
        // an extra one.
        for (auto &[k, v] : da) {
            auto it = db.find(k);
            if (it == db.end() || !iguales(v, it->second, prof + 1, false))
                return false;
        }
        return true;
    }
    case ::ot_stream: {
        if (!iguales(a.getDict(), b.getDict(), prof + 1, true))
            return false;
        // The stored bytes are compared without decoding, so the same content compressed in
        // another way counts as changed.
        auto ra = a.getRawStreamData(), rb = b.getRawStreamData();
        return ra->getSize() == rb->getSize() &&
               std::equal(ra->getBuffer(), ra->getBuffer() + ra->getSize(), rb->getBuffer());
    }
    default:
        return false;
    }
}

bool tipo_es(QPDFObjectHandle d, const char *clave, const char *nombre) {
    auto v = d.getKey(clave);
    return v.isName() && v.getName() == nombre;
}

std::string og(QPDFObjGen g) {
    return formatear("{} {}", g.getObj(), g.getGen());
}

// Arrays of the whole document that a later revision may rewrite as a matter of course.
struct Conocidos {
    std::set<QPDFObjGen> anotaciones_y_campos, dss;
};

// Collects only arrays stored as objects of their own, because only those come up separately in
// the loop of cambios. An inline array is compared as part of the dictionary that holds it.
Conocidos conocidos(QPDF &q) {
    Conocidos c;
    auto indirecto = [](QPDFObjectHandle h, std::set<QPDFObjGen> &s) {
        if (h.isIndirect())
            s.insert(h.getObjGen());
    };
    for (auto p : q.getAllPages())
        indirecto(p.getKey("/Annots"), c.anotaciones_y_campos);
    auto raiz = q.getRoot();
    indirecto(raiz.getKey("/AcroForm").getKey("/Fields"), c.anotaciones_y_campos);
    auto dss = raiz.getKey("/DSS");
    for (const char *k : {"/Certs", "/OCSPs", "/CRLs", "/VRI"})
        indirecto(dss.getKey(k), c.dss);
    return c;
}

// Sorts a changed field or widget. A timestamp value is tested first because its field is also of
// type /Sig and would otherwise count as a signature. The type is looked for in the dictionary and
// in its direct parent, since a separate widget usually leaves /FT to its field.
void campo(QPDFObjectHandle d, Cambios &c) {
    auto v = d.getKey("/V");
    if (v.isIndirect() && v.isDictionary() && tipo_es(v, "/Type", "/DocTimeStamp")) {
        c.validacion = true;
        return;
    }
    auto padre = d.getKey("/Parent");
    if (tipo_es(d, "/FT", "/Sig") ||
        (padre.isIndirect() && padre.isDictionary() && tipo_es(padre, "/FT", "/Sig")))
        c.firmas = true;
    else
        c.formularios = true;
}

// Keys of `d` that are new or differ from the signed revision's `viejo`.
template <class F> void entradas(QPDFObjectHandle d, QPDFObjectHandle viejo, bool nuevo, F &&cada) {
    for (auto &[k, v] : d.getDictAsMap()) {
        if (v.isNull())
            continue;
        // References are compared by number here (`raiz` is false), so a key counts as changed
        // when it points elsewhere, not when its target was edited.
        if (nuevo || !viejo.isDictionary() || !viejo.hasKey(k) ||
            !iguales(v, viejo.getKey(k), 0, false))
            cada(k);
    }
}

// The first matching branch wins, so the order matters. A document timestamp also carries
// /ByteRange and must be caught before the signature test; a widget usually has /Type /Annot too
// and must be caught before plain annotations.
void diccionario(QPDFObjectHandle d, QPDFObjectHandle viejo, bool nuevo, QPDFObjGen g, Cambios &c) {
    if (tipo_es(d, "/Type", "/VRI") || tipo_es(d, "/Type", "/DSS") ||
        tipo_es(d, "/Type", "/DocTimeStamp")) {
        c.validacion = true;
    } else if (tipo_es(d, "/Type", "/Sig") || d.hasKey("/ByteRange")) {
        c.firmas = true;
    } else if (tipo_es(d, "/Type", "/Catalog")) {
        entradas(d, viejo, nuevo, [&](const std::string &k) {
            if (k == "/DSS")
                c.validacion = true;
            else if (k != "/AcroForm")
                c.detalles.push_back("catálogo: " + k);
        });
    } else if (tipo_es(d, "/Type", "/Page")) {
        // The number in the message is the page's object number, not its position in the document.
        // /Annots is left out because annotations stored as objects are sorted on their own.
        entradas(d, viejo, nuevo, [&](const std::string &k) {
            if (k != "/Annots")
                c.detalles.push_back(formatear("página {}: {}", g.getObj(), k));
        });
    } else if (tipo_es(d, "/Subtype", "/Widget")) {
        campo(d, c);
    } else if (tipo_es(d, "/Type", "/Annot") || (d.hasKey("/Subtype") && d.hasKey("/Rect"))) {
        c.anotaciones = true;
    } else if (d.hasKey("/FT") || (d.hasKey("/T") && d.hasKey("/Kids"))) {
        campo(d, c);
    } else if (d.hasKey("/Fields")) {
    } else if (tipo_es(d, "/Type", "/Font")) {
        // A rewritten font changes what the signed text looks like.
        if (!nuevo)
            c.detalles.push_back("objeto " + og(g) + " modificado");
    } else if (tipo_es(d, "/Type", "/XObject") || tipo_es(d, "/Type", "/TransformParams")) {
    } else if (!nuevo) {
        c.detalles.push_back("objeto " + og(g) + " modificado");
    }
}

} // namespace

Cambios cambios(std::span<const uint8_t> pdf, QPDF &todo, uint64_t fin) {
    Cambios c;
    if (fin >= pdf.size())
        return c;
    std::string_view resto(reinterpret_cast<const char *>(pdf.data()) + fin, pdf.size() - fin);
    for (size_t p = resto.find("%%EOF"); p != std::string_view::npos;
         p = resto.find("%%EOF", p + 1))
        ++c.revisiones;
    // Bytes after the signed revision count as one revision even without an end marker: two
    // markers give 2, none gives 1.
    c.revisiones = std::max<uint64_t>(c.revisiones, 1);

    std::optional<DocumentoObjetos> firmada;
    try {
        firmada.emplace(DocumentoObjetos::leer(Bytes(pdf.begin(), pdf.begin() + fin)));
        // Asking for the catalog makes a prefix without a usable one fail here, where it gets its
        // own message, rather than midway through the comparison.
        firmada->qpdf().getRoot();
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &) {
        c.detalles = {"la revisión firmada no se puede leer por separado"};
        return c;
    }
    QPDF &antes = firmada->qpdf();
    try {
        std::set<QPDFObjGen> viejos, nuevos;
        // The key holds the generation as well, so if 5 0 is replaced by 5 1, the first is
        // reported as removed and the second is treated as new.
        for (auto &[g, _] : antes.getXRefTable())
            viejos.insert(g);
        for (auto &[g, _] : todo.getXRefTable())
            nuevos.insert(g);
        auto conocidos_ = conocidos(todo);
        for (auto g : nuevos) {
            auto o = todo.getObject(g);
            bool existia = viejos.count(g) > 0;
            QPDFObjectHandle viejo = existia ? antes.getObject(g) : QPDFObjectHandle::newNull();
            // `raiz` must be true: both handles are references with the same number and would
            // otherwise match without their contents being read.
            if (existia && iguales(o, viejo, 0, true))
                continue;
            if (o.isArray()) {
                if (!existia || conocidos_.anotaciones_y_campos.count(g))
                    continue;
                if (conocidos_.dss.count(g))
                    c.validacion = true;
                else
                    c.detalles.push_back("objeto " + og(g) + " modificado");
            } else if (o.isStream()) {
                auto t = o.getDict().getKey("/Type");
                // Object and cross-reference streams are containers of the file format, so a
                // rewritten one says nothing about the content; the objects inside are compared
                // separately.
                bool interno = t.isName() && (t.getName() == "/ObjStm" || t.getName() == "/XRef");
                if (!interno && existia)
                    c.detalles.push_back("flujo " + og(g) + " modificado");
            } else if (o.isDictionary()) {
                diccionario(o, viejo, !existia, g, c);
            } else if (existia) {
                c.detalles.push_back("objeto " + og(g) + " modificado");
            }
        }
        for (auto g : viejos)
            if (!nuevos.count(g))
                c.detalles.push_back("objeto " + og(g) + " eliminado");
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &e) {
        // Findings made so far are kept, and the added entry keeps an aborted comparison from
        // looking like one that found nothing.
        c.detalles.push_back(std::string("comparación incompleta: ") + e.what());
    }
    // unique only drops neighbours, so the sort must come first. The order is that of text:
    // "objeto 10 0" precedes "objeto 2 0".
    std::sort(c.detalles.begin(), c.detalles.end());
    c.detalles.erase(std::unique(c.detalles.begin(), c.detalles.end()), c.detalles.end());
    return c;
}

} // namespace plumara_core::firma::validacion

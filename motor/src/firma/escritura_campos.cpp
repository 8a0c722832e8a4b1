/*
 * Walks the form tree of the loaded document downwards from /Fields to list its terminal fields,
 * and upwards through /Parent to find an inherited /FT. The number and generation that campos
 * returns are what tipo_campo takes. Both walks share one depth limit and swallow exceptions, so a
 * damaged form gives fewer fields or no type instead of an error.
 */
#include "motor/firma/escritura.h"

#include "motor/documento.h"

namespace plumara_core::firma::escritura {

namespace {

constexpr int PROFUNDIDAD_CAMPOS = 32;

QPDFObjectHandle resuelto_dic(QPDFObjectHandle h) {
    return h.isDictionary() ? h : QPDFObjectHandle::newNull();
}

void rec(QPDFObjectHandle nodo, const std::string &prefijo, int profundidad,
         std::vector<CampoTerminal> &r) {
    if (profundidad > PROFUNDIDAD_CAMPOS || !nodo.isDictionary())
        return;
    std::string nombre = prefijo;
    // A node without /T keeps its parent's name: under "datos", a /T of "Firma" gives
    // "datos.Firma".
    if (auto t = documento::leer_cadena(nodo.getKey("/T")))
        nombre = prefijo.empty() ? *t : prefijo + "." + *t;
    std::vector<QPDFObjectHandle> hijos;
    auto kids = nodo.getKey("/Kids");
    // Only a direct array: a reference here is followed by no reader we need to agree with.
    if (kids.isArray() && !kids.isIndirect())
        for (auto &k : kids.getArrayAsVector())
            if (k.isIndirect() && k.isDictionary() && k.hasKey("/T"))
                hijos.push_back(k);
    // Kids without /T are not counted as fields, so a field whose kids are bare widgets is itself
    // the terminal one.
    if (hijos.empty()) {
        r.push_back({nombre, static_cast<uint32_t>(nodo.getObjectID()),
                     static_cast<uint16_t>(nodo.getGeneration())});
        return;
    }
    for (auto &h : hijos)
        rec(h, nombre, profundidad + 1, r);
}

} // namespace

std::vector<CampoTerminal> campos(QPDF &q) {
    std::vector<CampoTerminal> r;
    // The list lives outside the try, so fields collected before a failure are still returned.
    try {
        auto raiz = resuelto_dic(q.getTrailer().getKey("/Root"));
        auto acro = resuelto_dic(raiz.getKey("/AcroForm"));
        auto fields = acro.getKey("/Fields");
        if (!fields.isArray())
            return r;
        for (auto &f : fields.getArrayAsVector())
            if (f.isIndirect())
                rec(f, "", 0, r);
    } catch (const std::exception &) {
        // Whatever cannot be read counts as absent.
    }
    return r;
}

std::optional<std::string> tipo_campo(QPDF &q, uint32_t num, uint16_t gen) {
    try {
        if (num > 0x7FFFFFFF)
            return std::nullopt;
        auto h = q.getObject(static_cast<int>(num), gen);
        // The bound also ends a /Parent chain that loops back on itself.
        for (int i = 0; i < PROFUNDIDAD_CAMPOS && h.isDictionary(); ++i) {
            auto ft = h.getKey("/FT");
            if (ft.isName())
                return ft.getName().substr(1);
            auto padre = h.getKey("/Parent");
            if (!padre.isIndirect())
                return std::nullopt;
            h = padre;
        }
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

} // namespace plumara_core::firma::escritura

/*
 * Climbs from a page through its /Parent references to the first dictionary with a /Resources
 * entry and hands out a copy; an exception on the way counts as nothing found.
 */
#include "motor/fuentes.h"

#include "motor/plumara_core.h"

namespace plumara_core::fuentes {

std::optional<QPDFObjectHandle> recursos_efectivos(QPDF &pdf, QPDFObjGen pagina) {
    try {
        auto dic = pdf.getObject(pagina);
        if (!dic.isDictionary())
            return std::nullopt;
        // The limit also ends a /Parent chain that loops.
        for (int i = 0; i < PROFUNDIDAD_MAXIMA; ++i) {
            // getDictAsMap keeps null values: /Resources null stops the search here.
            auto claves = dic.getDictAsMap();
            if (auto r = claves.find("/Resources"); r != claves.end()) {
                if (!r->second.isDictionary())
                    return std::nullopt;
                // The caller can replace top-level keys without changing the page, but nested
                // dictionaries are still shared.
                return r->second.shallowCopy();
            }
            auto padre = claves.find("/Parent");
            if (padre == claves.end() || !padre->second.isIndirect() ||
                !padre->second.isDictionary())
                return std::nullopt;
            dic = padre->second;
        }
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace plumara_core::fuentes

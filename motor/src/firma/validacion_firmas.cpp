/*
 * Collects the signed signature fields of a document, each with its dictionary, raw contents, the
 * CMS part cut from them and its byte range. Fields without a dictionary value or string contents
 * are left out, and one that throws is skipped without stopping the rest. The result is ordered by
 * where each range ends.
 */
#include "motor/firma/validacion.h"

#include "motor/firma/der.h"

#include <algorithm>

namespace plumara_core::firma::validacion {

std::vector<FirmaPdf> firmas_pdf(QPDF &q) {
    std::vector<FirmaPdf> r;
    for (const auto &c : escritura::campos(q)) {
        try {
            if (escritura::tipo_campo(q, c.num, c.gen) != "Sig")
                continue;
            auto v = q.getObject(static_cast<int>(c.num), c.gen).getKey("/V");
            if (!v.isDictionary())
                continue;
            auto contents = v.getKey("/Contents");
            if (!contents.isString())
                continue;
            FirmaPdf f;
            f.campo = c.nombre;
            auto obj = escritura::desde_qpdf(v);
            f.diccionario = std::get<escritura::Diccionario>(obj.v);
            auto s = contents.getStringValue();
            f.contenido.assign(s.begin(), s.end());
            f.cms.assign(f.contenido.begin(),
                         f.contenido.begin() +
                             der::largo_elemento(f.contenido).value_or(f.contenido.size()));
            auto rango = v.getKey("/ByteRange");
            if (rango.isArray())
                for (auto &e : rango.getArrayAsVector())
                    if (e.isInteger())
                        f.rango.push_back(e.getIntValue());
            r.push_back(std::move(f));
        } catch (const std::exception &) {
        }
    }
    // The range 0 100 300 50 ends at 350. The sum is taken in 128 bits because two file-supplied
    // 64-bit numbers could overflow; a short range counts its absent numbers as 0 and sorts early.
    auto fin = [](const FirmaPdf &f) {
        int64_t a = f.rango.size() > 2 ? f.rango[2] : 0, b = f.rango.size() > 3 ? f.rango[3] : 0;
        return static_cast<__int128>(a) + b;
    };
    std::stable_sort(r.begin(), r.end(),
                     [&](const FirmaPdf &x, const FirmaPdf &y) { return fin(x) < fin(y); });
    return r;
}

} // namespace plumara_core::firma::validacion

#include "firma/validacion.h"

#include <algorithm>

namespace plumara_core::firma::validacion {

namespace {

size_t largo_der(const Bytes &v) {
    if (v.size() < 2)
        return v.size();
    uint8_t b = v[1];
    uint64_t n;
    if (b < 0x80) {
        n = b + 2ull;
    } else if (b >= 0x81 && b <= 0x84) {
        size_t k = b - 0x80;
        uint64_t largo = 0;
        for (size_t i = 0; i < k; ++i)
            largo = (largo << 8) | (2 + i < v.size() ? v[2 + i] : 0);
        n = 2 + k + largo;
    } else {
        n = v.size();
    }
    return static_cast<size_t>(std::min<uint64_t>(n, v.size()));
}

} // namespace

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
            f.cms.assign(f.contenido.begin(), f.contenido.begin() + largo_der(f.contenido));
            auto rango = v.getKey("/ByteRange");
            if (rango.isArray())
                for (auto &e : rango.getArrayAsVector())
                    if (e.isInteger())
                        f.rango.push_back(e.getIntValue());
            r.push_back(std::move(f));
        } catch (const std::exception &) {
        }
    }
    auto fin = [](const FirmaPdf &f) {
        int64_t a = f.rango.size() > 2 ? f.rango[2] : 0, b = f.rango.size() > 3 ? f.rango[3] : 0;
        return static_cast<__int128>(a) + b;
    };
    std::stable_sort(r.begin(), r.end(),
                     [&](const FirmaPdf &x, const FirmaPdf &y) { return fin(x) < fin(y); });
    return r;
}

} // namespace plumara_core::firma::validacion

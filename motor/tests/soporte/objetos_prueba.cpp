#include "objetos_prueba.h"

#include "soporte.h"

#include <zlib.h>

namespace prueba {

QPDFObjectHandle flujo_pdf(QPDF &q, const std::string &datos, const std::string &dic) {
    auto s = q.newStream(datos);
    for (auto &[k, v] : objeto_pdf(q, dic).getDictAsMap())
        s.getDict().replaceKey(k, v);
    return s;
}

std::string desinflado(const std::string &datos) {
    uLongf n = compressBound(datos.size());
    std::string r(n, '\0');
    compress2(reinterpret_cast<Bytef *>(r.data()), &n,
              reinterpret_cast<const Bytef *>(datos.data()), datos.size(), 6);
    r.resize(n);
    return r;
}

} // namespace prueba

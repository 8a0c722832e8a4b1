/*
 * Makes streams and a photo-like PDF for tests, with the dictionary text going through objeto_pdf
 * and the document through con_objetos.
 */
#include "objetos_prueba.h"

#include "soporte.h"

#include <cmath>

#include <zlib.h>

namespace prueba {

QPDFObjectHandle flujo_pdf(QPDF &q, const std::string &datos, const std::string &dic) {
    auto s = q.newStream(datos);
    for (auto &[k, v] : objeto_pdf(q, dic).getDictAsMap())
        s.getDict().replaceKey(k, v);
    return s;
}

std::string desinflado(const std::string &datos) {
    // compressBound gives the largest size the result can take; compress2 then puts the real size
    // into `n`, and the string is cut to it.
    uLongf n = compressBound(datos.size());
    std::string r(n, '\0');
    compress2(reinterpret_cast<Bytef *>(r.data()), &n,
              reinterpret_cast<const Bytef *>(datos.data()), datos.size(), 6);
    r.resize(n);
    return r;
}

Bytes con_foto() {
    return con_objetos(pdf_de_prueba(), [](QPDF &q) {
        std::string pix(1000 * 1000 * 3, '\0');
        // A slow wave plus a jitter of 0 to 16: values run from 28 to 244, so no byte wraps
        // around.
        for (size_t i = 0; i < pix.size(); ++i)
            pix[i] = static_cast<char>(128 + 100 * std::sin(i / 3000.0) + (i * 7919 % 17));
        auto im = q.newStream(desinflado(pix));
        // The data is already compressed, so the dictionary must name the filter, and the
        // dimensions must match the 1000 × 1000 × 3 bytes.
        im.replaceDict(QPDFObjectHandle::parse(
            "<< /Type /XObject /Subtype /Image /Width 1000 /Height 1000 /ColorSpace /DeviceRGB "
            "/BitsPerComponent 8 /Filter /FlateDecode >>"));
        QPDFObjectHandle p = q.getAllPages().at(0);
        p.getKey("/Resources")
            .replaceKey("/XObject", QPDFObjectHandle::newDictionary({{"/Im", im}}));
        p.replaceKey("/Contents", q.newStream("q 72 0 0 72 100 100 cm /Im Do Q"));
        q.getTrailer().replaceKey(
            "/Info", q.makeIndirectObject(QPDFObjectHandle::parse("<< /Title (Informe) >>")));
    });
}

} // namespace prueba

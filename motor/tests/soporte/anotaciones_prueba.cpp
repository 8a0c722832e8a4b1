/*
 * Parses a PDF held in memory and looks up pages and annotations for a test to inspect.
 */
#include "anotaciones_prueba.h"

namespace prueba {

// `bytes` is declared before `q`, so the copy exists before qpdf is given a pointer into it.
Leido::Leido(const Bytes &pdf) : bytes(std::make_shared<Bytes>(pdf)), q(QPDF::create()) {
    q->setSuppressWarnings(true);
    q->processMemoryFile("prueba", reinterpret_cast<const char *>(bytes->data()), bytes->size());
}

QPDFObjectHandle Leido::pagina(int i) {
    return q->getAllPages().at(static_cast<size_t>(i));
}

std::vector<QPDFObjectHandle> Leido::anotaciones(int i) {
    auto a = pagina(i).getKey("/Annots");
    // A page without /Annots yields an empty list, so callers can loop without a check.
    return a.isArray() ? a.getArrayAsVector() : std::vector<QPDFObjectHandle>{};
}

QPDFObjectHandle Leido::por_nm(const std::string &nm) {
    for (auto p : q->getAllPages())
        for (auto a : p.getKey("/Annots").getArrayAsVector())
            if (a.getKey("/NM").isString() && a.getKey("/NM").getUTF8Value() == nm)
                return a;
    return QPDFObjectHandle::newNull();
}

std::vector<float> reales(QPDFObjectHandle a) {
    std::vector<float> r;
    for (auto &e : a.getArrayAsVector())
        r.push_back(static_cast<float>(e.getNumericValue()));
    return r;
}

} // namespace prueba

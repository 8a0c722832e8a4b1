#include "motor/optimizar.h"

#include "motor/numeros.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>

namespace plumara_core::optimizar {

namespace {

// Thrown by Recolector to stop the decoder as soon as it has what it needs. Not an
// std::exception, so qpdf's own handlers let it through.
struct Completo {};

// Keeps the first `necesarios` bytes of a stream and stops it there: a small Flate stream
// cannot inflate to gigabytes.
class Recolector : public Pipeline {
public:
    explicit Recolector(size_t necesarios)
        : Pipeline("pixeles", nullptr), necesarios_(necesarios) {}
    void write(unsigned char const *datos, size_t n) override {
        size_t k = std::min(n, necesarios_ - datos_.size());
        datos_.insert(datos_.end(), datos, datos + k);
        if (completo())
            throw Completo{};
    }
    void finish() override {}
    bool completo() const { return datos_.size() == necesarios_; }
    std::vector<uint8_t> tomar() { return std::move(datos_); }

private:
    size_t necesarios_;
    std::vector<uint8_t> datos_;
};

std::optional<double> numero(QPDFObjectHandle o) {
    if (o.isInteger())
        return static_cast<double>(o.getIntValue());
    if (o.isReal())
        return o.getNumericValue();
    return std::nullopt;
}

// A key present with any value, null included (qpdf's hasKey hides null values).
bool presente(QPDFObjectHandle dic, const std::string &clave) {
    return dic.getDictAsMap().count(clave) > 0;
}

std::optional<uint64_t> pixeles_de(QPDFObjectHandle o) {
    auto v = numero(o);
    if (!v)
        return std::nullopt;
    return static_cast<uint64_t>(std::max<int64_t>(0, truncar<int64_t>(*v)));
}

// Width and height as the dictionary gives them, within the decoder's pixel cap.
bool tamano(QPDFObjectHandle dic, uint64_t &ancho, uint64_t &alto) {
    auto w = pixeles_de(dic.getKey("/Width")), h = pixeles_de(dic.getKey("/Height"));
    if (!w || !h || *w > UINT32_MAX || *h > UINT32_MAX)
        return false;
    if (*w != 0 && *h > codec::MAX_PIXELES / *w)
        return false;
    ancho = *w, alto = *h;
    return true;
}

std::optional<int> componentes_imagen(QPDFObjectHandle dic) {
    if (presente(dic, "/ColorSpace"))
        return componentes(dic.getKey("/ColorSpace"));
    auto subtipo = dic.getKey("/Subtype");
    if (!subtipo.isIndirect() && subtipo.isName() && subtipo.getName() == "/Image")
        return 1;
    return std::nullopt;
}

std::optional<codec::Imagen> desde_jpeg(QPDFObjectHandle flujo, int n) {
    auto bruto = flujo.getRawStreamData();
    std::span<const uint8_t> datos(bruto->getBuffer(), bruto->getSize());
    if (codec::reconocer(datos) != codec::Formato::Jpeg)
        return std::nullopt;
    if (codec::leer_cabecera_jpeg(datos).componentes != n)
        return std::nullopt;
    auto im = codec::decodificar(datos);
    if (static_cast<int>(im.n()) != n)
        return std::nullopt;
    return im;
}

std::optional<codec::Imagen> desde_muestras(QPDFObjectHandle flujo, bool flate, uint64_t ancho,
                                            uint64_t alto, int n) {
    Recolector r(ancho * alto * n);
    bool intentado = false;
    try {
        bool bien = flujo.pipeStreamData(&r, &intentado, 0,
                                         flate ? qpdf_dl_generalized : qpdf_dl_none, true, false);
        if (!bien && !r.completo())
            return std::nullopt;
    } catch (const Completo &) {
    }
    // Without filtering, qpdf would have handed over the compressed bytes.
    if (flate && !intentado)
        return std::nullopt;
    if (!r.completo())
        return std::nullopt;
    codec::Imagen im;
    im.ancho = static_cast<uint32_t>(ancho);
    im.alto = static_cast<uint32_t>(alto);
    im.canales = n == 3 ? codec::Canales::Rgb : codec::Canales::Gris;
    im.pixeles = r.tomar();
    return im;
}

std::optional<codec::Imagen> decodificar_flujo(QPDF &pdf, QPDFObjGen id) {
    auto flujo = pdf.getObject(id);
    if (!flujo.isStream())
        return std::nullopt;
    auto dic = flujo.getDict();
    auto mascara = dic.getKey("/ImageMask");
    if (!mascara.isIndirect() && mascara.isBool() && mascara.getBoolValue())
        return std::nullopt;
    if (presente(dic, "/Decode"))
        return std::nullopt;
    uint64_t ancho = 0, alto = 0;
    if (!tamano(dic, ancho, alto))
        return std::nullopt;
    if (auto bits = numero(dic.getKey("/BitsPerComponent")); bits && truncar<int64_t>(*bits) != 8)
        return std::nullopt;
    auto n = componentes_imagen(dic);
    if (!n)
        return std::nullopt;
    auto lista = filtros(dic.getKey("/Filter"));
    if (lista.empty())
        return desde_muestras(flujo, false, ancho, alto, *n);
    if (lista.size() != 1)
        return std::nullopt;
    if (lista[0] == "FlateDecode")
        return desde_muestras(flujo, true, ancho, alto, *n);
    if (lista[0] == "DCTDecode")
        return desde_jpeg(flujo, *n);
    return std::nullopt;
}

} // namespace

std::optional<codec::Imagen> decodificar(QPDF &pdf, QPDFObjGen id) {
    try {
        return decodificar_flujo(pdf, id);
    } catch (...) {
        // Damaged objects, undecodable data, no memory: the image is simply not decodable.
        return std::nullopt;
    }
}

std::optional<int> componentes(QPDFObjectHandle espacio) {
    try {
        if (espacio.isName()) {
            const std::string nombre = espacio.getName();
            if (nombre == "/DeviceGray")
                return 1;
            if (nombre == "/DeviceRGB")
                return 3;
            return std::nullopt;
        }
        if (!espacio.isArray() || espacio.getArrayNItems() < 2)
            return std::nullopt;
        auto tipo = espacio.getArrayItem(0);
        if (!tipo.isName() || tipo.getName() != "/ICCBased")
            return std::nullopt;
        auto perfil = espacio.getArrayItem(1);
        if (!perfil.isStream())
            return std::nullopt;
        auto cuenta = perfil.getDict().getKey("/N");
        if (cuenta.isIndirect() || !cuenta.isInteger())
            return std::nullopt;
        auto v = cuenta.getIntValue();
        if (v == 1 || v == 3)
            return static_cast<int>(v);
    } catch (...) {
    }
    return std::nullopt;
}

std::vector<std::string> filtros(QPDFObjectHandle filtro) {
    std::vector<std::string> r;
    try {
        auto sin_barra = [](const std::string &n) { return n.empty() ? n : n.substr(1); };
        if (filtro.isName()) {
            r.push_back(sin_barra(filtro.getName()));
        } else if (filtro.isArray()) {
            for (auto &e : filtro.getArrayAsVector())
                if (!e.isIndirect() && e.isName())
                    r.push_back(sin_barra(e.getName()));
        }
    } catch (...) {
        r.clear();
    }
    return r;
}

} // namespace plumara_core::optimizar

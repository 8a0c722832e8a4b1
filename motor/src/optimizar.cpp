/*
 * Turns image streams of a PDF into plain 8-bit grey or RGB pixels, with separate paths for
 * ordinary images, one-bit images and stencil masks, and palette images. The public decoders wrap
 * an internal worker and turn its exceptions into an empty result, so callers see one kind of
 * refusal. A worker first checks the dictionary for size, depth, colour space, /Decode and
 * filters, then asks primeros_bytes for exactly the bytes those imply. What it cannot reproduce
 * faithfully it refuses rather than approximates.
 */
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
    // There is no next pipeline: the data ends here.
    explicit Recolector(size_t necesarios)
        : Pipeline("pixeles", nullptr), necesarios_(necesarios) {}
    void write(unsigned char const *datos, size_t n) override {
        // datos_ does not grow past necesarios_, so the subtraction cannot wrap. With 100 bytes
        // wanted and 90 held, a block of 64 adds 10 and then stops the decoder.
        size_t k = std::min(n, necesarios_ - datos_.size());
        datos_.insert(datos_.end(), datos, datos + k);
        if (completo())
            throw Completo{};
    }
    void finish() override {}
    bool completo() const { return datos_.size() == necesarios_; }
    // Moves the bytes out, so it is good for one call, after completo() has been checked.
    std::vector<uint8_t> tomar() { return std::move(datos_); }

private:
    size_t necesarios_;
    std::vector<uint8_t> datos_;
};

std::optional<double> numero(QPDFObjectHandle o) {
    // PDF files may write a number either way, 8 or 8.0, and both are accepted.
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
    // A negative size becomes 0 rather than wrapping to a huge unsigned number.
    return static_cast<uint64_t>(std::max<int64_t>(0, truncar<int64_t>(*v)));
}

// Width and height as the dictionary gives them, within the decoder's pixel cap.
bool tamano(QPDFObjectHandle dic, uint64_t &ancho, uint64_t &alto) {
    auto w = pixeles_de(dic.getKey("/Width")), h = pixeles_de(dic.getKey("/Height"));
    // Later code stores both sizes in 32-bit fields, so larger ones stop here.
    if (!w || !h || *w > UINT32_MAX || *h > UINT32_MAX)
        return false;
    // Dividing the cap avoids a product that could overflow, and the zero test guards the
    // division. A size of zero passes; the one-bit and palette workers refuse it themselves.
    if (*w != 0 && *h > codec::MAX_PIXELES / *w)
        return false;
    ancho = *w, alto = *h;
    return true;
}

std::optional<int> componentes_imagen(QPDFObjectHandle dic) {
    // A colour space that is present but unsupported ends in a refusal. The one-component
    // assumption below is for images that do not name one.
    if (presente(dic, "/ColorSpace"))
        return componentes(dic.getKey("/ColorSpace"));
    auto subtipo = dic.getKey("/Subtype");
    if (!subtipo.isIndirect() && subtipo.isName() && subtipo.getName() == "/Image")
        return 1;
    return std::nullopt;
}

std::optional<codec::Imagen> desde_jpeg(QPDFObjectHandle flujo, int n) {
    // The raw bytes are used because a DCTDecode stream is itself a JPEG file.
    auto bruto = flujo.getRawStreamData();
    std::span<const uint8_t> datos(bruto->getBuffer(), bruto->getSize());
    if (codec::reconocer(datos) != codec::Formato::Jpeg)
        return std::nullopt;
    // The header is compared first, which spares a full decode when the JPEG and the dictionary
    // disagree on the number of components.
    if (codec::leer_cabecera_jpeg(datos).componentes != n)
        return std::nullopt;
    auto im = codec::decodificar(datos);
    if (static_cast<int>(im.n()) != n)
        return std::nullopt;
    return im;
}

// The first `n` bytes of the stream's data, decoded through its filters when `filtrar` (those
// qpdf decodes: Flate, LZW, the ASCII ones, run length); nothing when there are fewer.
std::optional<std::vector<uint8_t>> primeros_bytes(QPDFObjectHandle flujo, bool filtrar,
                                                   uint64_t n) {
    // n is the exact size the caller computed from the dictionary. Surplus data is ignored, and a
    // shorter stream gives nothing.
    Recolector r(n);
    bool intentado = false;
    try {
        bool bien = flujo.pipeStreamData(&r, &intentado, 0,
                                         filtrar ? qpdf_dl_specialized : qpdf_dl_none, true, false);
        // An error after the last needed byte does not matter, so a failure counts only while
        // bytes are still missing.
        if (!bien && !r.completo())
            return std::nullopt;
    } catch (const Completo &) {
    }
    // Without filtering, qpdf would have handed over the compressed bytes.
    if (filtrar && !intentado)
        return std::nullopt;
    if (!r.completo())
        return std::nullopt;
    return r.tomar();
}

std::optional<codec::Imagen> desde_muestras(QPDFObjectHandle flujo, bool flate, uint64_t ancho,
                                            uint64_t alto, int n) {
    // Rows of 8-bit samples have no padding in a PDF, so the data is already laid out as Imagen
    // wants it. tamano has capped ancho * alto beforehand.
    auto datos = primeros_bytes(flujo, flate, ancho * alto * n);
    if (!datos)
        return std::nullopt;
    codec::Imagen im;
    im.ancho = static_cast<uint32_t>(ancho);
    im.alto = static_cast<uint32_t>(alto);
    im.canales = n == 3 ? codec::Canales::Rgb : codec::Canales::Gris;
    im.pixeles = std::move(*datos);
    return im;
}

// A stream that is not a stencil mask (which paints the fill colour through its bits).
bool imagen_con_color(QPDFObjectHandle flujo) {
    if (!flujo.isStream())
        return false;
    // A value that is indirect or not a boolean does not make the stream a mask.
    auto mascara = flujo.getDict().getKey("/ImageMask");
    return mascara.isIndirect() || !mascara.isBool() || !mascara.getBoolValue();
}

// A colour image stream without /Decode, and its size.
std::optional<QPDFObjectHandle> imagen_sin_decode(QPDF &pdf, QPDFObjGen id, uint64_t &ancho,
                                                  uint64_t &alto) {
    auto flujo = pdf.getObject(id);
    // /Decode remaps the sample values, and the callers copy samples as they are, so such images
    // are left out.
    if (!imagen_con_color(flujo) || presente(flujo.getDict(), "/Decode") ||
        !tamano(flujo.getDict(), ancho, alto))
        return std::nullopt;
    return flujo;
}

std::optional<codec::Imagen> decodificar_flujo(QPDF &pdf, QPDFObjGen id) {
    uint64_t ancho = 0, alto = 0;
    auto imagen = imagen_sin_decode(pdf, id, ancho, alto);
    if (!imagen)
        return std::nullopt;
    auto flujo = *imagen;
    auto dic = flujo.getDict();
    // A missing depth is let through; a stated one must be 8.
    if (auto bits = numero(dic.getKey("/BitsPerComponent")); bits && truncar<int64_t>(*bits) != 8)
        return std::nullopt;
    auto n = componentes_imagen(dic);
    if (!n)
        return std::nullopt;
    auto lista = filtros(dic.getKey("/Filter"));
    if (lista.empty())
        return desde_muestras(flujo, false, ancho, alto, *n);
    // Chains of filters are refused; a single one must be Flate or JPEG.
    if (lista.size() != 1)
        return std::nullopt;
    if (lista[0] == "FlateDecode")
        return desde_muestras(flujo, true, ancho, alto, *n);
    if (lista[0] == "DCTDecode")
        return desde_jpeg(flujo, *n);
    return std::nullopt;
}

std::optional<bool> booleano(QPDFObjectHandle o) {
    // A missing entry means false. An empty result is different: the value cannot be relied on,
    // and the caller gives up.
    if (o.isNull())
        return false;
    if (!o.isIndirect() && o.isBool())
        return o.getBoolValue();
    return std::nullopt;
}

// `mascara`: a stencil mask (/ImageMask true), 0 where it paints.
std::optional<codec::Imagen> bitonal_flujo(QPDF &pdf, QPDFObjGen id, bool mascara) {
    auto flujo = pdf.getObject(id);
    // The stream must be of the kind asked for: a stencil when mascara is true, an ordinary image
    // when it is false.
    if (!flujo.isStream() || imagen_con_color(flujo) == mascara)
        return std::nullopt;
    auto dic = flujo.getDict();
    uint64_t ancho = 0, alto = 0;
    if (!tamano(dic, ancho, alto) || ancho == 0 || alto == 0)
        return std::nullopt;
    // An ordinary image must state a depth of 1. A mask may leave it out, since masks have one bit
    // per sample by definition.
    if (numero(dic.getKey("/BitsPerComponent")) != 1.0 &&
        !(mascara && !presente(dic, "/BitsPerComponent")))
        return std::nullopt;
    // Grey: one component, or calibrated grey (its two levels are black and white too).
    auto espacio = dic.getKey("/ColorSpace");
    bool cal = espacio.isArray() && espacio.getArrayNItems() == 2 &&
               espacio.getArrayItem(0).isNameAndEquals("/CalGray");
    // A mask takes its colour from the page, so one with a colour space is refused. An ordinary
    // image needs calibrated grey or a single component.
    if (mascara ? presente(dic, "/ColorSpace")
                : !cal && (!presente(dic, "/ColorSpace") || componentes(espacio) != 1))
        return std::nullopt;
    bool invertir = false;
    if (presente(dic, "/Decode")) {
        auto d = dic.getKey("/Decode");
        if (!d.isArray() || d.getArrayNItems() != 2)
            return std::nullopt;
        // [0 1] is the default and changes nothing, [1 0] swaps black and white at the end, and
        // other pairs are refused.
        auto a = numero(d.getArrayItem(0)), b = numero(d.getArrayItem(1));
        if (a == 1.0 && b == 0.0)
            invertir = true;
        else if (a != 0.0 || b != 1.0)
            return std::nullopt;
    }
    codec::Imagen im;
    auto lista = filtros(dic.getKey("/Filter"));
    if (!lista.empty() && lista.back() == "CCITTFaxDecode") {
        if (lista.size() != 1)
            return std::nullopt;
        auto p = dic.getKey("/DecodeParms");
        // An array carries one entry per filter. Just one filter is allowed here, so an array of
        // another length is treated as no parameters.
        if (p.isArray())
            p = p.getArrayNItems() == 1 ? p.getArrayItem(0) : QPDFObjectHandle::newNull();
        if (!p.isNull() && !p.isDictionary())
            return std::nullopt;
        auto clave = [&](const char *k) {
            return p.isDictionary() ? p.getKey(k) : QPDFObjectHandle::newNull();
        };
        codec::Fax f;
        f.ancho = static_cast<uint32_t>(ancho);
        f.alto = static_cast<uint32_t>(alto);
        auto k = clave("/K"), columnas = clave("/Columns");
        auto negro = booleano(clave("/BlackIs1")), alineado = booleano(clave("/EncodedByteAlign")),
             fin_linea = booleano(clave("/EndOfLine"));
        if ((!k.isNull() && !k.isInteger()) || !negro || !alineado || !fin_linea)
            return std::nullopt;
        // Only the sign of /K selects the coding: negative is group 4, zero is one-dimensional
        // group 3, positive is mixed. Clamping before the cast keeps huge values from changing
        // sign.
        f.k = k.isInteger() ? static_cast<int>(std::clamp<long long>(k.getIntValue(), -1, 1)) : 0;
        f.negro_es_1 = *negro;
        f.alineado = *alineado;
        f.fin_de_linea = *fin_linea;
        // The width the codes are written for must be the image's.
        if (numero(columnas).value_or(1728.0) != static_cast<double>(ancho))
            return std::nullopt;
        // libtiff reads group 4 without byte alignment only.
        if (f.k < 0 && f.alineado)
            return std::nullopt;
        auto bruto = flujo.getRawStreamData();
        im = codec::decodificar_fax({bruto->getBuffer(), bruto->getSize()}, f);
        // The decoded picture must have the size the dictionary promised, because callers rely on
        // it.
        if (im.ancho != ancho || im.alto != alto || im.canales != codec::Canales::Gris)
            return std::nullopt;
    } else {
        // Rows are padded to whole bytes: 10 pixels take 2 bytes.
        const uint64_t fila = (ancho + 7) / 8;
        auto datos = primeros_bytes(flujo, !lista.empty(), fila * alto);
        if (!datos)
            return std::nullopt;
        im.ancho = static_cast<uint32_t>(ancho);
        im.alto = static_cast<uint32_t>(alto);
        im.canales = codec::Canales::Gris;
        im.pixeles.resize(ancho * alto);
        // The leftmost pixel is the highest bit. For x = 10 that is byte 1 of the row, shifted
        // right by 5.
        for (uint64_t y = 0; y < alto; ++y)
            for (uint64_t x = 0; x < ancho; ++x)
                im.pixeles[y * ancho + x] =
                    ((*datos)[y * fila + x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
    }
    if (invertir)
        for (auto &v : im.pixeles)
            v = static_cast<uint8_t>(255 - v);
    return im;
}

std::optional<codec::Imagen> indexada_flujo(QPDF &pdf, QPDFObjGen id) {
    uint64_t ancho = 0, alto = 0;
    auto imagen = imagen_sin_decode(pdf, id, ancho, alto);
    if (!imagen || ancho == 0 || alto == 0)
        return std::nullopt;
    auto flujo = *imagen;
    auto dic = flujo.getDict();
    auto bits = numero(dic.getKey("/BitsPerComponent"));
    // An absent depth fails these comparisons as well, so bits can be dereferenced below.
    if (bits != 1.0 && bits != 2.0 && bits != 4.0 && bits != 8.0)
        return std::nullopt;
    const int b = static_cast<int>(*bits);
    // [/Indexed base hival lookup]
    auto espacio = dic.getKey("/ColorSpace");
    if (!espacio.isArray() || espacio.getArrayNItems() != 4 ||
        !espacio.getArrayItem(0).isNameAndEquals("/Indexed"))
        return std::nullopt;
    auto n = componentes(espacio.getArrayItem(1));
    auto hival = espacio.getArrayItem(2);
    if (!n || !hival.isInteger() || hival.getIntValue() < 0 || hival.getIntValue() > 255)
        return std::nullopt;
    // hival is the highest index, not the count: 255 means 256 colours.
    const size_t colores = static_cast<size_t>(hival.getIntValue()) + 1;
    auto tabla = espacio.getArrayItem(3);
    std::string paleta;
    // The table may be a string or a stream. Any other type leaves paleta empty and fails the
    // length test below.
    if (tabla.isString()) {
        paleta = tabla.getStringValue();
    } else if (tabla.isStream()) {
        auto p = primeros_bytes(tabla, !filtros(tabla.getDict().getKey("/Filter")).empty(),
                                colores * static_cast<size_t>(*n));
        if (!p)
            return std::nullopt;
        paleta.assign(p->begin(), p->end());
    }
    if (paleta.size() < colores * static_cast<size_t>(*n))
        return std::nullopt;
    auto lista = filtros(dic.getKey("/Filter"));
    if (lista.size() > 1 || (lista.size() == 1 && lista[0] != "FlateDecode"))
        return std::nullopt;
    // Samples are packed and each row starts on a new byte: 5 pixels of 4 bits are 20 bits, so 3
    // bytes.
    const uint64_t fila = (ancho * static_cast<uint64_t>(b) + 7) / 8;
    auto datos = primeros_bytes(flujo, !lista.empty(), fila * alto);
    if (!datos)
        return std::nullopt;
    codec::Imagen im;
    im.ancho = static_cast<uint32_t>(ancho);
    im.alto = static_cast<uint32_t>(alto);
    im.canales = *n == 3 ? codec::Canales::Rgb : codec::Canales::Gris;
    im.pixeles.resize(ancho * alto * static_cast<uint64_t>(*n));
    const unsigned mascara = (1u << b) - 1;
    for (uint64_t y = 0; y < alto; ++y)
        for (uint64_t x = 0; x < ancho; ++x) {
            // Works for the four depths because a sample does not cross a byte. At 2 bits, x = 5
            // starts at bit 10: byte 1, shifted right by 8 - 2 - 2 = 4, then masked to two bits.
            const uint64_t bit = x * static_cast<uint64_t>(b);
            const unsigned i = ((*datos)[y * fila + bit / 8] >> (8 - b - bit % 8)) & mascara;
            // Readers draw an index past the table differently (its last colour, or black).
            if (i >= colores)
                return std::nullopt;
            // The palette stores the components of a colour side by side, so colour i begins at i
            // * n.
            for (int c = 0; c < *n; ++c)
                im.pixeles[(y * ancho + x) * static_cast<uint64_t>(*n) + c] =
                    static_cast<uint8_t>(paleta[i * static_cast<size_t>(*n) + c]);
        }
    return im;
}

} // namespace

std::optional<codec::Imagen> decodificar_indexada(QPDF &pdf, QPDFObjGen id) {
    try {
        return indexada_flujo(pdf, id);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<codec::Imagen> decodificar_mascara(QPDF &pdf, QPDFObjGen id) {
    try {
        return bitonal_flujo(pdf, id, true);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<codec::Imagen> decodificar_bitonal(QPDF &pdf, QPDFObjGen id) {
    try {
        return bitonal_flujo(pdf, id, false);
    } catch (...) {
        return std::nullopt;
    }
}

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
        // Device names are matched exactly; CMYK, Lab, /Indexed and the rest give no count.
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
        // An indirect /N is not followed, and a profile with 4 components is refused below, as the
        // pixel buffers filled here are grey or RGB.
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
        // qpdf returns names with their leading slash, while the callers compare against bare ones
        // such as "FlateDecode".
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

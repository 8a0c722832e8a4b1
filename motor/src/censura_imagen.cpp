#include "motor/censura.h"

#include "motor/codec.h"
#include "motor/contenido.h"
#include "motor/optimizar.h"
#include "motor/plumara_core.h"

namespace plumara_core::censura {

namespace {

using QOH = QPDFObjectHandle;

// Pixels whose centre (mapped through `m` from the unit square) falls in a box, edges included.
std::vector<bool> bajo_cajas(uint32_t w, uint32_t h, const Matriz &m,
                             const std::vector<Caja> &cajas) {
    std::vector<bool> r(static_cast<size_t>(w) * h, false);
    for (uint32_t f = 0; f < h; ++f)
        for (uint32_t k = 0; k < w; ++k) {
            float u = (static_cast<float>(k) + 0.5f) / static_cast<float>(w);
            float v = 1.0f - (static_cast<float>(f) + 0.5f) / static_cast<float>(h);
            float x = m[0] * u + m[2] * v + m[4], y = m[1] * u + m[3] * v + m[5];
            for (const auto &b : cajas)
                if (b[0] <= x && x <= b[2] && b[1] <= y && y <= b[3]) {
                    r[static_cast<size_t>(f) * w + k] = true;
                    break;
                }
        }
    return r;
}

// The samples with every flagged pixel set to `valor`, in the image's own components (1 or 3).
std::string muestras(const codec::Imagen &img, const std::vector<bool> &bajo, uint8_t valor,
                     bool &cambio) {
    const size_t n = img.n();
    std::string r;
    const bool gris = img.canales == codec::Canales::Gris;
    r.reserve(static_cast<size_t>(img.ancho) * img.alto * (gris ? 1 : 3));
    for (size_t i = 0; i < static_cast<size_t>(img.ancho) * img.alto; ++i) {
        const uint8_t *p = &img.pixeles[i * n];
        uint8_t rgb[3] = {p[0], n >= 3 ? p[1] : p[0], n >= 3 ? p[2] : p[0]};
        if (bajo[i]) {
            if (rgb[0] != valor || rgb[1] != valor || rgb[2] != valor)
                cambio = true;
            rgb[0] = rgb[1] = rgb[2] = valor;
        }
        if (gris) {
            r += static_cast<char>(
                rgb[0] == rgb[1] && rgb[1] == rgb[2]
                    ? rgb[0]
                    : static_cast<uint8_t>((rgb[0] * 299 + rgb[1] * 587 + rgb[2] * 114 + 500) /
                                           1000));
        } else {
            r.append(reinterpret_cast<const char *>(rgb), 3);
        }
    }
    return r;
}

// Grey samples of 0 or 255 packed one bit each, rows padded to whole bytes.
std::string en_bits(const std::string &gris, uint32_t ancho, uint32_t alto) {
    const size_t fila = (static_cast<size_t>(ancho) + 7) / 8;
    std::string r(fila * alto, '\0');
    for (size_t y = 0; y < alto; ++y)
        for (size_t x = 0; x < ancho; ++x)
            if (static_cast<uint8_t>(gris[y * ancho + x]) >= 128)
                r[y * fila + x / 8] = static_cast<char>(r[y * fila + x / 8] | (0x80 >> (x % 8)));
    return r;
}

// A new image stream with the redrawn samples (`bits` 8, or 1 for black and white); entries that
// could carry the old picture (alternates, OPI proxies, metadata) are left out.
QOH nueva(QPDF &pdf, QOH vieja, const codec::Imagen &img, const std::string &datos, int bits = 8) {
    auto d = QOH::newDictionary();
    for (const auto &[k, v] : vieja.getDict().getDictAsMap()) {
        if (k == "/Length" || k == "/Filter" || k == "/ColorSpace" || k == "/DecodeParms" ||
            k == "/BitsPerComponent" || k == "/Alternates" || k == "/OPI" || k == "/Metadata" ||
            k == "/SMask" || k == "/Mask" || k == "/Decode" || k == "/SMaskInData")
            continue;
        d.replaceKey(k, v);
    }
    d.replaceKey("/ColorSpace",
                 QOH::newName(img.canales == codec::Canales::Gris ? "/DeviceGray" : "/DeviceRGB"));
    d.replaceKey("/BitsPerComponent", QOH::newInteger(bits));
    auto s = flujo_nuevo(pdf);
    s.replaceDict(d);
    contenido::guardar_datos(s, datos, true);
    return s;
}

// A new stencil mask with the redrawn bits, 0 where it paints.
QOH mascara_nueva(QPDF &pdf, QOH vieja, const codec::Imagen &img, const std::string &bits) {
    auto d = QOH::newDictionary();
    d.replaceKey("/Type", QOH::newName("/XObject"));
    d.replaceKey("/Subtype", QOH::newName("/Image"));
    d.replaceKey("/ImageMask", QOH::newBool(true));
    d.replaceKey("/Width", QOH::newInteger(img.ancho));
    d.replaceKey("/Height", QOH::newInteger(img.alto));
    d.replaceKey("/BitsPerComponent", QOH::newInteger(1));
    if (auto i = vieja.getDict().getKey("/Interpolate"); i.isBool())
        d.replaceKey("/Interpolate", i);
    auto s = flujo_nuevo(pdf);
    s.replaceDict(d);
    contenido::guardar_datos(s, bits, true);
    return s;
}

} // namespace

std::optional<QPDFObjGen> censurar_imagen(QPDF &pdf, QPDFObjGen id, const Matriz &m,
                                          const std::vector<Caja> &cajas) {
    auto img = optimizar::decodificar(pdf, id);
    // Colour-key masking names the samples as stored: they stay only in 8-bit grey or RGB.
    const bool muestras_propias = img.has_value();
    // Black and white stays so, one bit a pixel; a palette's colours are written out.
    bool bitonal = false;
    if (!img && (img = optimizar::decodificar_bitonal(pdf, id)))
        bitonal = true;
    if (!img)
        img = optimizar::decodificar_indexada(pdf, id);
    if (!img)
        return std::nullopt;
    if (img->ancho == 0 || img->alto == 0)
        return id;
    auto vieja = pdf.getObjectByObjGen(id);
    if (!vieja.isStream())
        return std::nullopt;
    auto clave_de_color = vieja.getDict().getKey("/Mask");
    if (clave_de_color.isArray() && !muestras_propias)
        return std::nullopt;

    // A soft mask is redrawn by the same rule (opaque under a zone).
    std::optional<QOH> mascara;
    bool mascara_cambia = false;
    auto sm = vieja.getDict().getKey("/SMask");
    if (sm.isStream()) {
        auto ms = optimizar::decodificar(pdf, sm.getObjGen());
        if (!ms)
            ms = optimizar::decodificar_bitonal(pdf, sm.getObjGen());
        if (!ms || ms->canales != codec::Canales::Gris)
            return std::nullopt;
        auto datos = muestras(*ms, bajo_cajas(ms->ancho, ms->alto, m, cajas), 255, mascara_cambia);
        mascara = nueva(pdf, sm, *ms, datos);
    }
    // A stencil /Mask paints the picture under a zone, black there.
    std::optional<QOH> estarcido;
    if (auto mk = vieja.getDict().getKey("/Mask"); mk.isStream()) {
        auto ms = optimizar::decodificar_mascara(pdf, mk.getObjGen());
        if (!ms)
            return std::nullopt;
        auto datos = muestras(*ms, bajo_cajas(ms->ancho, ms->alto, m, cajas), 0, mascara_cambia);
        estarcido = mascara_nueva(pdf, mk, *ms, en_bits(datos, ms->ancho, ms->alto));
    }

    bool cambio = false;
    auto datos = muestras(*img, bajo_cajas(img->ancho, img->alto, m, cajas), 0, cambio);
    if (!cambio && !mascara_cambia)
        return id;
    auto s = bitonal ? nueva(pdf, vieja, *img, en_bits(datos, img->ancho, img->alto), 1)
                     : nueva(pdf, vieja, *img, datos);
    if (mascara)
        s.getDict().replaceKey("/SMask", *mascara);
    if (estarcido)
        s.getDict().replaceKey("/Mask", *estarcido);
    else if (clave_de_color.isArray())
        s.getDict().replaceKey("/Mask", clave_de_color);
    return s.getObjGen();
}

} // namespace plumara_core::censura

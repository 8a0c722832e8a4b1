// Cropping: the kept pixels become a new image XObject drawn exactly where they were; the old
// image stays in the file for any other use of it.

#include "motor/imagenes.h"

#include "motor/codec.h"
#include "motor/error.h"
#include "motor/optimizar.h"

#include <algorithm>
#include <cmath>

namespace plumara_core::imagenes {

namespace {

const char *const NO_SE_PUEDE = "este tipo de imagen no se puede recortar (solo 8 bits por "
                                "componente, Flate o JPEG, sin /Decode); puedes reemplazarla";
const char *const MASCARA = "la máscara de transparencia de la imagen no se puede recortar";

// Columns [x0, x1) and rows [y0, y1), rows counted from the top.
struct Rect {
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The size the dictionary announces, as the decoder reads it (a real truncated); at least 1.
double lado(QPDFObjectHandle v) {
    double n = v.isInteger() ? static_cast<double>(v.getIntValue())
                             : (v.isReal() ? v.getNumericValue() : 0.0);
    // The finite test comes first because NaN would pass through clamp unchanged. The upper limit
    // lets `entero` convert the result without overflow. 99.7 gives 99; a missing or zero entry
    // gives 1.
    return std::isfinite(n) ? std::clamp(std::trunc(n), 1.0, double(UINT32_MAX)) : 1.0;
}

// Converting a negative double to an unsigned type is undefined, hence the floor at 0, which also
// turns NaN into 0. Callers keep the value within 32 bits.
uint32_t entero(double v) {
    return static_cast<uint32_t>(std::max(0.0, v));
}

// The image space box of the crop box, clamped to the unit square.
Caja en_imagen(const Matriz &inv, const Caja &c) {
    Caja r{1, 1, 0, 0};
    bool primero = true;
    const float xs[2] = {c[0], c[2]}, ys[2] = {c[1], c[3]};
    for (float x : xs)
        for (float y : ys) {
            // All four corners go through the inverse matrix because under rotation u depends on y
            // too; the result is the upright box around them. For an image 200 × 100 placed at
            // (50, 50), the crop {100, 50, 200, 150} gives {0.25, 0, 0.75, 1}.
            float u = inv[0] * x + inv[2] * y + inv[4];
            float v = inv[1] * x + inv[3] * y + inv[5];
            if (primero) {
                r = {u, v, u, v};
                primero = false;
            }
            r = {std::min(r[0], u), std::min(r[1], v), std::max(r[2], u), std::max(r[3], v)};
        }
    for (auto &v : r)
        v = std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f);
    return r;
}

// `dic` becomes the stream's dictionary without being copied, so callers must pass one that
// nothing else uses. With `jpeg` the data must already be encoded; otherwise it is compressed
// here.
QPDFObjectHandle flujo(QPDF &pdf, QPDFObjectHandle dic, const std::string &datos, bool jpeg) {
    auto s = flujo_nuevo(pdf);
    s.replaceDict(dic);
    if (jpeg)
        s.replaceStreamData(datos, QPDFObjectHandle::newName("/DCTDecode"),
                            QPDFObjectHandle::newNull());
    else
        contenido::guardar_datos(s, datos, true);
    return s;
}

std::string muestras(const codec::Imagen &im) {
    return std::string(im.pixeles.begin(), im.pixeles.end());
}

// The soft mask cut at the place matching the kept pixels, at its own resolution.
QPDFObjectHandle mascara_recortada(QPDF &pdf, QPDFObjectHandle smask, const Rect &p, double w,
                                   double h) {
    if (!smask.isStream())
        throw Error("la máscara de transparencia de la imagen no es un flujo");
    auto m = optimizar::decodificar(pdf, smask.getObjGen());
    if (!m || m->canales != codec::Canales::Gris || m->ancho == 0 || m->alto == 0)
        throw Error(MASCARA);
    double sx = m->ancho / w, sy = m->alto / h;
    // The start is held to the last column or row first, so that start + 1 still lies inside the
    // mask and the cut is never empty. Edges round outwards: in a mask half as wide as the image,
    // columns 3 to 5 become 1 to 3.
    uint32_t mx0 = std::min(entero(std::floor(p.x0 * sx)), m->ancho - 1);
    uint32_t my0 = std::min(entero(std::floor(p.y0 * sy)), m->alto - 1);
    uint32_t mx1 = std::max(std::min(entero(std::ceil(p.x1 * sx)), m->ancho), mx0 + 1);
    uint32_t my1 = std::max(std::min(entero(std::ceil(p.y1 * sy)), m->alto), my0 + 1);
    auto corte = codec::recortar(*m, mx0, my0, mx1 - mx0, my1 - my0);
    auto dic = QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /ColorSpace /DeviceGray "
                                       "/BitsPerComponent 8 >>");
    dic.replaceKey("/Width", QPDFObjectHandle::newInteger(corte.ancho));
    dic.replaceKey("/Height", QPDFObjectHandle::newInteger(corte.alto));
    return flujo(pdf, dic, muestras(corte), false);
}

} // namespace

namespace {

Bytes recortar_doc(std::span<const uint8_t> bytes, uint32_t pagina, uint32_t imagen,
                   const Caja &caja) {
    auto doc = cargar_para_modificar(bytes);
    QPDF &pdf = doc.qpdf();
    auto [pid, op] = buscar(pdf, pagina, imagen);
    if (op.en_linea)
        throw Error("las imágenes en línea (BI…EI) no se pueden recortar; muévela o reemplázala");
    auto inv = inversa(op.matriz);
    if (!inv)
        throw Error("la imagen tiene una matriz degenerada");
    if (!op.nombre)
        throw Error("imagen sin nombre");
    auto vieja = con_error_propio([&] { return xobjetos(pdf, pid).getKey("/" + *op.nombre); });
    if (!vieja.isStream())
        throw Error("no se encuentra el XObject de la imagen");
    auto dic_viejo = vieja.getDict();

    // Pixel sizes as the decoder will see them, so that the cut and the pixels agree.
    const double w = lado(dic_viejo.getKey("/Width")), h = lado(dic_viejo.getKey("/Height"));
    auto u = en_imagen(*inv, caja);
    // Image space grows upwards but rows count from the top, so the top row comes from u[3] and
    // the bottom one from u[1]. Rounding outwards keeps partly covered pixels. With {0.25, 0,
    // 0.75, 1} and 800 × 400 pixels, columns 200 to 600 and rows 0 to 400 remain.
    Rect p{entero(std::floor(u[0] * w)), entero(std::floor((1 - u[3]) * h)),
           std::min(entero(std::ceil(u[2] * w)), entero(w)),
           std::min(entero(std::ceil((1 - u[1]) * h)), entero(h))};
    // A crop box beside the image is clamped to an edge and ends up here with no columns or no
    // rows.
    if (p.x1 <= p.x0 || p.y1 <= p.y0)
        throw Error("el recorte no deja nada de la imagen");
    // When the whole image is kept, the input goes back byte for byte, without a new save or
    // encoding.
    if (p.x0 == 0 && p.y0 == 0 && std::ceil(u[2] * w) >= w && std::ceil((1 - u[1]) * h) >= h)
        return Bytes(bytes.begin(), bytes.end());

    // A stencil mask would no longer fit the cut pixels; a colour-key array still does.
    auto mask = dic_viejo.getKey("/Mask");
    if (mask.isStream())
        throw Error(MASCARA);
    auto filtro = dic_viejo.getKey("/Filter");
    bool jpeg = filtro.isName() && filtro.getName() == "/DCTDecode";
    auto pixeles = optimizar::decodificar(pdf, vieja.getObjGen());
    // The rectangle was computed in the announced size, so decoded pixels of any other size would
    // be cut in the wrong place.
    if (!pixeles || pixeles->ancho != w || pixeles->alto != h)
        throw Error(NO_SE_PUEDE);
    auto corte = codec::recortar(*pixeles, p.x0, p.y0, p.x1 - p.x0, p.y1 - p.y0);
    pixeles.reset();

    auto dic = con_error_propio([&] {
        // The copy keeps entries that still hold for the cut, such as /ColorSpace and a colour-key
        // /Mask. Those tied to the old data are dropped, and the old dictionary stays intact.
        auto d = dic_viejo.shallowCopy();
        for (const char *k :
             {"/Length", "/Filter", "/DecodeParms", "/SMask", "/Width", "/Height", "/Metadata"})
            d.removeKey(k);
        d.replaceKey("/Width", QPDFObjectHandle::newInteger(corte.ancho));
        d.replaceKey("/Height", QPDFObjectHandle::newInteger(corte.alto));
        return d;
    });
    std::string datos;
    if (jpeg) {
        auto j = codec::codificar_jpeg(corte, 92);
        datos.assign(j.begin(), j.end());
    } else {
        datos = muestras(corte);
    }
    auto nueva = con_error_propio([&] { return flujo(pdf, dic, datos, jpeg); });
    auto smask = dic_viejo.getKey("/SMask");
    // The old mask covers the full image and would be squeezed onto the cut one, so a matching
    // piece of it is attached instead.
    if (smask.isIndirect())
        nueva.getDict().replaceKey("/SMask", mascara_recortada(pdf, smask, p, w, h));
    auto nombre = anadir_xobjeto(pdf, pid, nueva.getObjGen());

    // Places the new unit square over its part of the old one, with the old matrix still in force.
    // It uses the rounded pixel edges, not the requested box, so kept pixels do not shift. For
    // columns 200 to 600 of 800 and all 400 rows it is {0.5, 0, 0, 1, 0.25, 0}.
    Matriz m{float((p.x1 - p.x0) / w), 0, 0, float((p.y1 - p.y0) / h), float(p.x0 / w),
             float(1 - p.y1 / h)};
    std::vector<Operacion> ops;
    ops.push_back(Operacion{"q", {}, {}});
    ops.push_back(op_cm(m));
    ops.push_back(Operacion{"Do", {QPDFObjectHandle::newName("/" + nombre)}, {}});
    ops.push_back(Operacion{"Q", {}, {}});
    // The document is saved first because the substitution works on bytes that must already
    // contain the new XObject and its name.
    return sustituir(guardar(std::move(doc)), pagina, op, std::move(ops));
}

} // namespace

Bytes recortar(std::span<const uint8_t> bytes, uint32_t pagina, uint32_t imagen, const Caja &caja) {
    return con_error_propio([&] { return recortar_doc(bytes, pagina, imagen, caja); });
}

} // namespace plumara_core::imagenes

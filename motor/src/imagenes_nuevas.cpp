// New image XObjects: from an image file, named on a page, drawn after the page's own content;
// adding and replacing images.

#include "motor/imagenes.h"

#include "motor/codec.h"
#include "motor/error.h"
#include "motor/fuentes.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace plumara_core::imagenes {

namespace {

// Returns the bytes as stored, with no filter undone. envuelta depends on this: only a stream
// written without compression can compare equal to "q\n".
std::string crudo(QPDFObjectHandle flujo) {
    auto b = flujo.getRawStreamData();
    return std::string(reinterpret_cast<const char *>(b->getBuffer()), b->getSize());
}

// The page's content already sits between a "q" stream and a later stream beginning with "Q".
bool envuelta(std::vector<QPDFObjectHandle> lista) {
    // A wrapped page has at least three entries: the "q" stream, its own content and the stream
    // that starts with "Q". A page without content ends up with two, so the next addition wraps it
    // again; the q and Q operators still balance.
    if (lista.size() < 3 || !lista[0].isStream() || crudo(lista[0]) != "q\n")
        return false;
    for (size_t i = 1; i < lista.size(); ++i)
        if (lista[i].isStream() && contenido::datos_de(lista[i]).bytes.rfind("Q\n", 0) == 0)
            return true;
    return false;
}

QPDFObjectHandle flujo_nuevo(QPDF &pdf, const std::string &datos, bool comprimir) {
    // The qualified call reaches the one-argument function of the outer namespace, which this
    // function's own name hides here.
    auto f = plumara_core::flujo_nuevo(pdf);
    contenido::guardar_datos(f, datos, comprimir);
    return f;
}

// The sample precision of a JPEG's frame header; 0 when no frame header is found.
int precision_jpeg(std::span<const uint8_t> d) {
    // Skips the two-byte start-of-image marker, then goes from segment to segment. With FF E0 00
    // 10 at i = 2 the length is 16, which counts its own two bytes, so the next marker is sought
    // at 2 + 2 + 16 = 20.
    size_t i = 2;
    while (i + 4 <= d.size()) {
        if (d[i] != 0xFF) {
            ++i;
            continue;
        }
        uint8_t m = d[i + 1];
        // None of these has a length field: FF is a fill byte, and 01 and D0 to D8 stand alone.
        // Moving on by one byte lets a fill FF be tried again as the start of a marker.
        if (m == 0xFF || m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
            ++i;
            continue;
        }
        // Start of frame: C0 to CF except DHT (C4), JPG (C8) and DAC (CC).
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC)
            return i + 4 < d.size() ? d[i + 4] : 0;
        if (m == 0xD9 || m == 0xDA)
            return 0;
        i += 2 + ((size_t(d[i + 2]) << 8) | d[i + 3]);
    }
    return 0;
}

// `espacio` carries its leading slash. The depth is fixed at 8 bits, so callers must supply 8-bit
// samples or data that decodes to them.
QPDFObjectHandle dic_imagen(uint32_t ancho, uint32_t alto, const char *espacio) {
    auto d = QPDFObjectHandle::newDictionary();
    d.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    d.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    d.replaceKey("/Width", QPDFObjectHandle::newInteger(ancho));
    d.replaceKey("/Height", QPDFObjectHandle::newInteger(alto));
    d.replaceKey("/ColorSpace", QPDFObjectHandle::newName(espacio));
    d.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    return d;
}

codec::Imagen decodificar(std::span<const uint8_t> archivo) {
    try {
        return codec::decodificar(archivo);
    } catch (Error &e) {
        e.contexto("imagen ilegible");
        throw;
    }
}

QPDFObjectHandle anadir_flujo(QPDF &pdf, const FlujoNuevo &f) {
    auto s = plumara_core::flujo_nuevo(pdf);
    QPDFObjectHandle dic = f.diccionario;
    // Handles share their object, so without the copy later changes to the stream's dictionary,
    // such as adding /SMask, would also show in the caller's `f`.
    s.replaceDict(dic.shallowCopy());
    // Data not marked for compression is already encoded, like a JPEG passed through, and is
    // stored as it is under the /Filter its dictionary names.
    if (f.comprimir)
        contenido::guardar_datos(s, f.datos, true);
    else
        s.replaceStreamData(f.datos, dic.getKey("/Filter"), dic.getKey("/DecodeParms"));
    return s;
}

Operacion op(const char *operador, std::vector<QPDFObjectHandle> operandos = {}) {
    return Operacion{operador, std::move(operandos), {}};
}

// q, cm, Do, Q: the image named `nombre` drawn through the matrix `m`.
std::vector<Operacion> dibujo(const std::string &nombre, const std::optional<Matriz> &m) {
    std::vector<Operacion> r;
    // The q and Q pair keeps the matrix from reaching whatever is drawn afterwards.
    r.push_back(op("q"));
    if (m)
        r.push_back(op_cm(*m));
    r.push_back(op("Do", {QPDFObjectHandle::newName("/" + nombre)}));
    r.push_back(op("Q"));
    return r;
}

// The box of a `pw` × `ph` image fitted into `caja` with its proportions, centred.
Caja ajustada(const Caja &caja, float pw, float ph) {
    float w = caja[2] - caja[0], h = caja[3] - caja[1];
    // The smaller ratio makes both sides fit. A 400 × 400 image in the box {0, 0, 200, 100} gets s
    // = min(0.5, 0.25) = 0.25 and lands on {50, 0, 150, 100}.
    float s = std::min(w / pw, h / ph);
    float x0 = caja[0] + (w - pw * s) / 2, y0 = caja[1] + (h - ph * s) / 2;
    return {x0, y0, x0 + pw * s, y0 + ph * s};
}

uint32_t le(std::span<const uint8_t> d, size_t i, int n) {
    // Reads n bytes, at most 4, least significant first: 20 03 gives 0x0320 = 800, where `be`
    // would give 0x2003. Neither function checks bounds, so the caller must.
    uint32_t v = 0;
    for (int k = n - 1; k >= 0; --k)
        v = (v << 8) | d[i + k];
    return v;
}
uint32_t be(std::span<const uint8_t> d, size_t i, int n) {
    uint32_t v = 0;
    for (int k = 0; k < n; ++k)
        v = (v << 8) | d[i + k];
    return v;
}

// Width and height from the first directory of a classic TIFF.
std::optional<std::pair<uint32_t, uint32_t>> tamano_tiff(std::span<const uint8_t> d) {
    if (d.size() < 8 || d[2] + d[3] != 42)
        return std::nullopt;
    auto num = [&](size_t i, int n) { return d[0] == 'I' ? le(d, i, n) : be(d, i, n); };
    size_t ifd = num(4, 4);
    if (ifd + 2 > d.size())
        return std::nullopt;
    uint32_t entradas = num(ifd, 2), w = 0, h = 0;
    // Entries are 12 bytes each and start after the two-byte count. The size test stops the walk
    // at the last complete entry when the count promises more than the data holds.
    for (uint32_t k = 0; k < entradas && ifd + 2 + 12 * (k + 1) <= d.size(); ++k) {
        size_t e = ifd + 2 + 12 * k;
        uint32_t etiqueta = num(e, 2), tipo = num(e + 2, 2);
        // Type 3 is a 16-bit value stored at the front of the four-byte field. Reading all four
        // bytes of a big-endian 03 20 00 00 would give 52428800 instead of 800.
        uint32_t v = tipo == 3 ? num(e + 8, 2) : num(e + 8, 4);
        if (etiqueta == 256)
            w = v;
        else if (etiqueta == 257)
            h = v;
    }
    if (w == 0 || h == 0)
        return std::nullopt;
    return std::pair{w, h};
}

std::pair<uint32_t, uint32_t> tamano_sin_contexto(std::span<const uint8_t> d) {
    auto formato = codec::reconocer(d);
    if (!formato)
        throw Error("formato de imagen no reconocido");
    std::optional<std::pair<uint32_t, uint32_t>> r;
    switch (*formato) {
    case codec::Formato::Jpeg: {
        auto c = codec::leer_cabecera_jpeg(d);
        r = {c.ancho, c.alto};
        break;
    }
    case codec::Formato::Png:
        if (d.size() >= 24 && std::memcmp(d.data() + 12, "IHDR", 4) == 0)
            r = {be(d, 16, 4), be(d, 20, 4)};
        break;
    case codec::Formato::Gif:
        if (d.size() >= 10)
            r = {le(d, 6, 2), le(d, 8, 2)};
        break;
    case codec::Formato::Bmp: {
        // The header's own size tells the layouts apart: the 12-byte one has 16-bit sides, the
        // others 32-bit ones. There the height is signed, negative for rows stored from the top,
        // so -600 counts as 600.
        uint32_t cabecera = le(d, 14, 4);
        if (cabecera == 12)
            r = {le(d, 18, 2), le(d, 20, 2)};
        else
            r = {le(d, 18, 4), static_cast<uint32_t>(std::abs(static_cast<int32_t>(le(d, 22, 4))))};
        break;
    }
    case codec::Formato::Webp:
        if (d.size() >= 30 && std::memcmp(d.data() + 12, "VP8 ", 4) == 0)
            r = {le(d, 26, 2) & 0x3fff, le(d, 28, 2) & 0x3fff};
        else if (d.size() >= 25 && std::memcmp(d.data() + 12, "VP8L", 4) == 0) {
            // Both sides are packed as 14-bit values, each one less than the real size: 799 in the
            // low bits and 599 above them mean 800 × 600.
            uint32_t b = le(d, 21, 4);
            r = {1 + (b & 0x3fff), 1 + ((b >> 14) & 0x3fff)};
        } else if (d.size() >= 30 && std::memcmp(d.data() + 12, "VP8X", 4) == 0)
            r = {1 + le(d, 24, 3), 1 + le(d, 27, 3)};
        break;
    case codec::Formato::Tiff:
        r = tamano_tiff(d);
        break;
    }
    if (!r || r->first == 0 || r->second == 0)
        throw Error(formatear("la cabecera {} no da el tamaño", codec::nombre(*formato)));
    return *r;
}

} // namespace

std::pair<uint32_t, uint32_t> tamano_archivo(std::span<const uint8_t> archivo) {
    try {
        return tamano_sin_contexto(archivo);
    } catch (Error &e) {
        e.contexto("imagen ilegible");
        throw;
    }
}

ImagenNueva xobjeto_imagen(std::span<const uint8_t> archivo) {
    auto formato = codec::reconocer(archivo);
    if (!formato)
        throw Error("el contenido no es PNG, JPEG, TIFF, GIF, BMP ni WebP")
            .contexto("formato de imagen no reconocido");
    if (*formato == codec::Formato::Jpeg) {
        // Only 8-bit samples pass through: /BitsPerComponent 8 would misdescribe any other.
        int bits = precision_jpeg(archivo);
        if (bits == 0 || bits == 8) {
            auto c = codec::leer_cabecera_jpeg(archivo);
            // Grey and RGB data enters the document byte for byte, with no loss from a second
            // encoding. Other component counts, such as four, go on to the decoder below.
            if (bits == 8 && (c.componentes == 1 || c.componentes == 3)) {
                ImagenNueva r;
                r.imagen.diccionario =
                    dic_imagen(c.ancho, c.alto, c.componentes == 1 ? "/DeviceGray" : "/DeviceRGB");
                r.imagen.diccionario.replaceKey("/Filter", QPDFObjectHandle::newName("/DCTDecode"));
                r.imagen.datos.assign(archivo.begin(), archivo.end());
                r.ancho = c.ancho;
                r.alto = c.alto;
                return r;
            }
        }
    }
    auto im = decodificar(archivo);
    // Once grey is widened, only three-channel pixels and the four-byte ones split below remain to
    // be handled.
    if (im.canales == codec::Canales::Gris)
        im = codec::convertir(std::move(im), codec::Canales::Rgb);
    ImagenNueva r;
    r.ancho = im.ancho;
    r.alto = im.alto;
    r.imagen.diccionario = dic_imagen(im.ancho, im.alto, "/DeviceRGB");
    r.imagen.comprimir = true;
    if (im.canales == codec::Canales::Rgb) {
        r.imagen.datos.assign(im.pixeles.begin(), im.pixeles.end());
        return r;
    }
    // Multiplied as size_t because the product can exceed 32 bits: 70000 × 70000 is 4.9 thousand
    // million pixels.
    const size_t n = static_cast<size_t>(im.ancho) * im.alto;
    std::string color(n * 3, '\0'), alfa(n, '\0');
    bool opaca = true;
    const uint8_t *p = im.pixeles.data();
    for (size_t i = 0; i < n; ++i, p += 4) {
        color[3 * i] = static_cast<char>(p[0]);
        color[3 * i + 1] = static_cast<char>(p[1]);
        color[3 * i + 2] = static_cast<char>(p[2]);
        alfa[i] = static_cast<char>(p[3]);
        opaca = opaca && p[3] == 255;
    }
    im.pixeles = {};
    r.imagen.datos = std::move(color);
    // PDF keeps transparency in a separate grey image, so the alpha bytes become one. If each of
    // them is 255 the mask would change nothing and is left out.
    if (!opaca)
        r.mascara = FlujoNuevo{dic_imagen(r.ancho, r.alto, "/DeviceGray"), std::move(alfa), true};
    return r;
}

QPDFObjGen anadir_imagen(QPDF &pdf, const ImagenNueva &imagen) {
    return con_error_propio([&] {
        auto im = anadir_flujo(pdf, imagen.imagen);
        if (imagen.mascara)
            im.getDict().replaceKey("/SMask", anadir_flujo(pdf, *imagen.mascara));
        return im.getObjGen();
    });
}

std::string anadir_xobjeto(QPDF &pdf, QPDFObjGen pagina, QPDFObjGen imagen) {
    return con_error_propio([&] {
        auto pag = pdf.getObject(pagina);
        if (!pag.isDictionary())
            throw Error("la página no es un diccionario");
        auto claves = pag.getDictAsMap();
        auto it = claves.find("/Resources");
        QPDFObjectHandle recursos;
        bool heredados = false;
        if (it != claves.end() && !it->second.isNull()) {
            recursos = it->second;
        } else {
            // A page's own /Resources replaces the inherited one as a whole. The new dictionary
            // must therefore start from what the page already used, or its existing fonts and
            // images would no longer be found.
            auto efectivos = fuentes::recursos_efectivos(pdf, pagina);
            recursos = efectivos ? *efectivos : QPDFObjectHandle::newDictionary();
            pag.replaceKey("/Resources", recursos);
            recursos = pag.getKey("/Resources");
            heredados = true;
        }
        if (!recursos.isDictionary())
            throw Error("los recursos de la página no son un diccionario");

        auto existentes = xobjetos(pdf, pagina);
        std::string nombre;
        // Takes the first free number: with PluImg1 and PluImg3 present the result is PluImg2. The
        // name is returned without the slash, as `dibujo` expects it.
        for (uint64_t n = 1;; ++n) {
            nombre = formatear("PluImg{}", n);
            if (!existentes.hasKey("/" + nombre))
                break;
        }

        // An indirect /XObject is edited in place, so other pages that refer to the same object
        // gain the entry too.
        auto x = recursos.getKey("/XObject");
        if (x.isNull()) {
            recursos.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
        } else if (!x.isIndirect() && heredados) {
            // The inherited dictionary is still the ancestor's own object.
            recursos.replaceKey("/XObject", x.isDictionary() ? x.shallowCopy() : x);
        }
        // Read again because the key may now hold a new dictionary or a copy; the entry has to go
        // into the one the page really uses.
        x = recursos.getKey("/XObject");
        if (!x.isDictionary())
            throw Error("el diccionario /XObject de la página no es un diccionario");
        x.replaceKey("/" + nombre, pdf.getObject(imagen));
        return nombre;
    });
}

Bytes anadir(std::span<const uint8_t> bytes, uint32_t pagina, std::span<const uint8_t> archivo,
             const Caja &caja, bool ajustar) {
    return con_error_propio([&] {
        auto doc = cargar_para_modificar(bytes);
        QPDF &pdf = doc.qpdf();
        auto pid = pagina_id(pdf, pagina);
        auto imagen = xobjeto_imagen(archivo);
        Caja c = caja;
        if (ajustar && imagen.ancho > 0 && imagen.alto > 0)
            c = ajustada(caja, static_cast<float>(imagen.ancho), static_cast<float>(imagen.alto));
        auto nombre = anadir_xobjeto(pdf, pid, anadir_imagen(pdf, imagen));
        // An image is drawn in the unit square, so this matrix scales it to the box's width and
        // height and moves it to the lower left corner. Without `ajustar` the image is stretched
        // to fill the box.
        anadir_contenido(pdf, pid,
                         dibujo(nombre, Matriz{c[2] - c[0], 0, 0, c[3] - c[1], c[0], c[1]}));
        return guardar(std::move(doc));
    });
}

Bytes reemplazar(std::span<const uint8_t> bytes, uint32_t pagina, uint32_t imagen,
                 std::span<const uint8_t> archivo, bool ajustar) {
    return con_error_propio([&] {
        auto doc = cargar_para_modificar(bytes);
        QPDF &pdf = doc.qpdf();
        auto [pid, viejo] = buscar(pdf, pagina, imagen);
        auto nueva = xobjeto_imagen(archivo);
        auto nombre = anadir_xobjeto(pdf, pid, anadir_imagen(pdf, nueva));
        std::optional<Matriz> x;
        // Without `ajustar` no matrix is written, and the new image takes over the old one's exact
        // area, whatever its own proportions.
        if (ajustar) {
            const auto &c = viejo.caja;
            float w = c[2] - c[0], h = c[3] - c[1];
            // Written as a negated comparison so that NaN is rejected as well; both values are
            // divisors below.
            if (!(std::fabs(w) >= 1e-6f) || !(std::fabs(h) >= 1e-6f))
                throw Error("la imagen tiene tamaño cero");
            auto inv = inversa(viejo.matriz);
            if (!inv)
                throw Error("matriz degenerada");
            float pw = std::max<float>(1, nueva.ancho), ph = std::max<float>(1, nueva.alto);
            auto a = ajustada(c, pw, ph);
            float sx = (a[2] - a[0]) / w, sy = (a[3] - a[1]) / h;
            // Maps the old box onto the fitted one in page space. From {0, 0, 200, 100} to {50, 0,
            // 150, 100} it is {0.5, 0, 0, 1, 50, 0}.
            Matriz m{sx, 0, 0, sy, a[0] - c[0] * sx, a[1] - c[1] * sy};
            // The old matrix is still in force where the new operators go, so the page-space
            // change is placed between that matrix and its inverse. Rotated images thus keep their
            // rotation.
            x = producto(producto(viejo.matriz, m), *inv);
        }
        // The new objects are saved first; the page's content is then rewritten through the common
        // frame, whose operation indices the new objects do not change.
        return sustituir(guardar(std::move(doc)), pagina, viejo, dibujo(nombre, x));
    });
}

void anadir_contenido(QPDF &pdf, QPDFObjGen pagina, std::vector<Operacion> ops) {
    con_error_propio([&] {
        auto pag = pdf.getObject(pagina);
        auto c = pag.getKey("/Contents");
        std::vector<QPDFObjectHandle> lista;
        if (c.isArray())
            lista = c.getArrayAsVector();
        else if (c.isIndirect() || c.isStream())
            lista.push_back(c);
        auto texto = contenido::escribir(ops);
        if (envuelta(lista)) {
            lista.push_back(flujo_nuevo(pdf, texto, true));
        } else {
            // Left uncompressed on purpose: envuelta looks at raw bytes, and a compressed "q"
            // would make each addition wrap the page again. The "Q" that follows the page's
            // content undoes any matrix, clip or colour it left set, so the new operators start
            // from the page's initial state.
            lista.insert(lista.begin(), flujo_nuevo(pdf, "q\n", false));
            lista.push_back(flujo_nuevo(pdf, "Q\n" + texto, true));
        }
        // A new direct array: a /Contents array shared with other pages stays as it was.
        pag.replaceKey("/Contents", QPDFObjectHandle::newArray(lista));
    });
}

} // namespace plumara_core::imagenes

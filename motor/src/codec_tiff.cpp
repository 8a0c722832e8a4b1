#include "motor/codec.h"

#include "motor/codec_interno.h"

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include <tiffio.h>

namespace plumara_core::codec {

namespace {

// A file in memory for libtiff: read from `datos`, or written to `salida` when it is set.
struct ArchivoTiff {
    std::span<const uint8_t> datos;
    std::vector<uint8_t> *salida = nullptr;
    uint64_t posicion = 0;
    char mensaje[300] = {};

    uint64_t tamano() const { return salida ? salida->size() : datos.size(); }
    const uint8_t *base() const { return salida ? salida->data() : datos.data(); }
};

tmsize_t leer(thandle_t h, void *destino, tmsize_t n) {
    auto *a = static_cast<ArchivoTiff *>(h);
    if (n < 0 || a->posicion >= a->tamano())
        return 0;
    uint64_t k = std::min<uint64_t>(static_cast<uint64_t>(n), a->tamano() - a->posicion);
    std::memcpy(destino, a->base() + a->posicion, k);
    a->posicion += k;
    return static_cast<tmsize_t>(k);
}

tmsize_t escribir(thandle_t h, void *origen, tmsize_t n) {
    auto *a = static_cast<ArchivoTiff *>(h);
    if (!a->salida || n < 0)
        return -1;
    try {
        uint64_t fin = a->posicion + static_cast<uint64_t>(n);
        if (fin > a->salida->size())
            a->salida->resize(fin);
        std::memcpy(a->salida->data() + a->posicion, origen, static_cast<size_t>(n));
        a->posicion = fin;
        return n;
    } catch (...) {
        return -1;
    }
}

toff_t buscar(thandle_t h, toff_t desplazamiento, int desde) {
    auto *a = static_cast<ArchivoTiff *>(h);
    uint64_t base = desde == SEEK_CUR ? a->posicion : desde == SEEK_END ? a->tamano() : 0;
    a->posicion = base + desplazamiento;
    return a->posicion;
}

int cerrar(thandle_t) {
    return 0;
}

toff_t tamano(thandle_t h) {
    return static_cast<ArchivoTiff *>(h)->tamano();
}

int proyectar(thandle_t, void **, toff_t *) {
    return 0;
}

void desproyectar(thandle_t, void *, toff_t) {}

// libtiff's errors are kept for the exception; its warnings are dropped.
int error_tiff(TIFF *, void *dato, const char *, const char *formato, va_list args) {
    auto *a = static_cast<ArchivoTiff *>(dato);
    if (a->mensaje[0] == 0)
        std::vsnprintf(a->mensaje, sizeof a->mensaje, formato, args);
    return 1;
}

int aviso_tiff(TIFF *, void *, const char *, const char *, va_list) {
    return 1;
}

struct CerrarTiff {
    void operator()(TIFF *t) const noexcept { TIFFClose(t); }
};
using Tiff = std::unique_ptr<TIFF, CerrarTiff>;

Tiff abrir(ArchivoTiff &a, const char *modo) {
    TIFFOpenOptions *o = TIFFOpenOptionsAlloc();
    if (!o)
        throw Error("no hay memoria para abrir el TIFF");
    TIFFOpenOptionsSetErrorHandlerExtR(o, error_tiff, &a);
    TIFFOpenOptionsSetWarningHandlerExtR(o, aviso_tiff, &a);
    // No single allocation of libtiff's own may exceed what the largest image needs.
    TIFFOpenOptionsSetMaxSingleMemAlloc(o, static_cast<tmsize_t>(MAX_PIXELES * 4));
    TIFF *t = TIFFClientOpenExt("imagen", modo, &a, leer, escribir, buscar, cerrar, tamano,
                                proyectar, desproyectar, o);
    TIFFOpenOptionsFree(o);
    if (!t)
        throw detalle::error_de("TIFF", a.mensaje);
    return Tiff(t);
}

struct ImagenRgbaTiff {
    TIFFRGBAImage img;
    bool empezada = false;
    ~ImagenRgbaTiff() {
        if (empezada)
            TIFFRGBAImageEnd(&img);
    }
};

// libtiff gives associated (premultiplied) alpha; undo it.
void desmultiplicar(Imagen &im) {
    for (size_t i = 0; i + 3 < im.pixeles.size(); i += 4) {
        unsigned a = im.pixeles[i + 3];
        if (a == 0 || a == 255)
            continue;
        for (int c = 0; c < 3; ++c)
            im.pixeles[i + c] =
                static_cast<uint8_t>(std::min(255u, (im.pixeles[i + c] * 255u + a / 2) / a));
    }
}

} // namespace

namespace detalle {

Imagen decodificar_tiff(std::span<const uint8_t> datos, uint64_t max_pixeles) {
    ArchivoTiff a;
    a.datos = datos;
    Tiff t = abrir(a, "rm");
    uint32_t ancho = 0, alto = 0;
    TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &ancho);
    TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &alto);
    comprobar_tamano(ancho, alto, max_pixeles);
    char emsg[1024] = {};
    if (!TIFFRGBAImageOK(t.get(), emsg))
        throw error_de("TIFF", a.mensaje[0] ? a.mensaje : emsg);
    ImagenRgbaTiff r;
    if (!TIFFRGBAImageBegin(&r.img, t.get(), 1, emsg))
        throw error_de("TIFF", a.mensaje[0] ? a.mensaje : emsg);
    r.empezada = true;
    r.img.req_orientation = ORIENTATION_TOPLEFT;
    Imagen im = nueva(r.img.width, r.img.height, Canales::Rgba, max_pixeles);
    // libtiff fills one packed ABGR value per pixel. On a little-endian machine those are the
    // bytes R G B A in memory, so it can write straight into the image.
    static_assert(sizeof(uint32_t) == 4);
    uint32_t *raster = reinterpret_cast<uint32_t *>(im.pixeles.data());
    if (!TIFFRGBAImageGet(&r.img, raster, im.ancho, im.alto))
        throw error_de("TIFF", a.mensaje);
    if constexpr (std::endian::native != std::endian::little) {
        for (size_t i = 0; i < static_cast<size_t>(im.ancho) * im.alto; ++i) {
            uint32_t p = raster[i];
            uint8_t *d = &im.pixeles[i * 4];
            d[0] = TIFFGetR(p), d[1] = TIFFGetG(p), d[2] = TIFFGetB(p), d[3] = TIFFGetA(p);
        }
    }
    const bool gris =
        r.img.photometric == PHOTOMETRIC_MINISBLACK || r.img.photometric == PHOTOMETRIC_MINISWHITE;
    if (r.img.alpha)
        desmultiplicar(im);
    else
        im = convertir(std::move(im), gris ? Canales::Gris : Canales::Rgb);
    quitar_alfa_opaco(im);
    return im;
}

} // namespace detalle

std::vector<uint8_t> codificar_tiff(const Imagen &im) {
    detalle::comprobar_para_codificar(im);
    std::vector<uint8_t> salida;
    ArchivoTiff a;
    a.salida = &salida;
    {
        Tiff t = abrir(a, "w");
        TIFF *f = t.get();
        const uint16_t n = static_cast<uint16_t>(im.n());
        TIFFSetField(f, TIFFTAG_IMAGEWIDTH, im.ancho);
        TIFFSetField(f, TIFFTAG_IMAGELENGTH, im.alto);
        TIFFSetField(f, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(f, TIFFTAG_SAMPLESPERPIXEL, n);
        TIFFSetField(f, TIFFTAG_PHOTOMETRIC, n == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
        TIFFSetField(f, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(f, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        TIFFSetField(f, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(f, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        if (n == 4) {
            uint16_t extra = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(f, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        TIFFSetField(f, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(f, 0));
        // TIFFWriteScanline may change the row it is given (the predictor works in place).
        std::vector<uint8_t> fila(im.paso());
        for (uint32_t y = 0; y < im.alto; ++y) {
            std::memcpy(fila.data(), im.pixeles.data() + y * im.paso(), fila.size());
            if (TIFFWriteScanline(f, fila.data(), y, 0) < 0)
                throw Error(a.mensaje).contexto("no se pudo codificar el TIFF");
        }
        if (!TIFFWriteDirectory(f))
            throw Error(a.mensaje).contexto("no se pudo codificar el TIFF");
    }
    if (a.mensaje[0])
        throw Error(a.mensaje).contexto("no se pudo codificar el TIFF");
    return salida;
}

} // namespace plumara_core::codec

/*
 * Reads and writes TIFF through libtiff, with a byte span or a vector standing in for the file.
 * Ordinary images are decoded by libtiff's RGBA reader and then brought down to the fewest
 * channels that fit. Bare fax data takes another path: a small TIFF header is built around it so
 * that the same library can decode the codes, and the resulting bits become grey pixels. The
 * callbacks share one state object, which also collects error messages and warnings for the
 * functions that throw.
 */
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
    // Only a view: the bytes must stay alive while the TIFF is open.
    std::span<const uint8_t> datos;
    std::vector<uint8_t> *salida = nullptr;
    // May lie past the end after a seek; leer and escribir each allow for that.
    uint64_t posicion = 0;
    char mensaje[300] = {};
    bool aviso = false;

    uint64_t tamano() const { return salida ? salida->size() : datos.size(); }
    const uint8_t *base() const { return salida ? salida->data() : datos.data(); }
};

tmsize_t leer(thandle_t h, void *destino, tmsize_t n) {
    auto *a = static_cast<ArchivoTiff *>(h);
    // A position at or beyond the end reads nothing. Testing it first also keeps the subtraction
    // below from wrapping.
    if (n < 0 || a->posicion >= a->tamano())
        return 0;
    uint64_t k = std::min<uint64_t>(static_cast<uint64_t>(n), a->tamano() - a->posicion);
    std::memcpy(destino, a->base() + a->posicion, k);
    a->posicion += k;
    return static_cast<tmsize_t>(k);
}

// libtiff may seek back to patch earlier bytes or forward past the end, so this overwrites in
// place and grows the vector only when needed. With 100 bytes stored, writing 10 at position 120
// resizes it to 130 and leaves zeros in the gap.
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
        // An exception must not pass through libtiff's C code, so a failed allocation becomes a
        // write error.
        return -1;
    }
}

toff_t buscar(thandle_t h, toff_t desplazamiento, int desde) {
    auto *a = static_cast<ArchivoTiff *>(h);
    // A negative offset arrives as a huge unsigned value, and the addition wraps round to the
    // intended position.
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

// Returning 0 says that the file cannot be mapped, so libtiff falls back on leer and buscar.
int proyectar(thandle_t, void **, toff_t *) {
    return 0;
}

void desproyectar(thandle_t, void *, toff_t) {}

// libtiff's errors are kept for the exception; its warnings are only noted.
int error_tiff(TIFF *, void *dato, const char *, const char *formato, va_list args) {
    auto *a = static_cast<ArchivoTiff *>(dato);
    // Only the earliest message is kept; later ones do not overwrite it.
    if (a->mensaje[0] == 0)
        std::vsnprintf(a->mensaje, sizeof a->mensaje, formato, args);
    // A nonzero result stops libtiff from also calling its global handler, which by default prints
    // to stderr.
    return 1;
}

int aviso_tiff(TIFF *, void *dato, const char *, const char *, va_list) {
    static_cast<ArchivoTiff *>(dato)->aviso = true;
    return 1;
}

struct CerrarTiff {
    void operator()(TIFF *t) const noexcept { TIFFClose(t); }
};
using Tiff = std::unique_ptr<TIFF, CerrarTiff>;

// The returned handle keeps pointers to a, so a must outlive it and must not move. libtiff copies
// what it needs from the options, which can therefore be freed as soon as the open call returns.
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
    // Rounds to nearest: a stored 64 with alpha 128 gives (16320 + 64) / 128 = 128. The cap at 255
    // covers a colour larger than its alpha. Alpha 0 is skipped because it would be a divisor, and
    // 255 because nothing would change.
    for (size_t i = 0; i + 3 < im.pixeles.size(); i += 4) {
        unsigned a = im.pixeles[i + 3];
        if (a == 0 || a == 255)
            continue;
        for (int c = 0; c < 3; ++c)
            im.pixeles[i + c] =
                static_cast<uint8_t>(std::min(255u, (im.pixeles[i + c] * 255u + a / 2) / a));
    }
}

Imagen leer_tiff(ArchivoTiff &a, uint64_t max_pixeles) {
    Tiff t = abrir(a, "rm");
    uint32_t ancho = 0, alto = 0;
    TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &ancho);
    TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &alto);
    comprobar_tamano(ancho, alto, max_pixeles);
    char emsg[1024] = {};
    if (!TIFFRGBAImageOK(t.get(), emsg))
        throw detalle::error_de("TIFF", a.mensaje[0] ? a.mensaje : emsg);
    // Declared after t so that it is destroyed first: TIFFRGBAImageEnd has to run before the file
    // is closed.
    ImagenRgbaTiff r;
    // The 1 asks libtiff to stop at the first read error instead of carrying on with a partial
    // picture.
    if (!TIFFRGBAImageBegin(&r.img, t.get(), 1, emsg))
        throw detalle::error_de("TIFF", a.mensaje[0] ? a.mensaje : emsg);
    r.empezada = true;
    // TIFFRGBAImageBegin fills in the struct with a bottom-left origin, so this has to come after
    // it and before TIFFRGBAImageGet.
    r.img.req_orientation = ORIENTATION_TOPLEFT;
    Imagen im = detalle::nueva(r.img.width, r.img.height, Canales::Rgba, max_pixeles);
    // libtiff fills one packed ABGR value per pixel. On a little-endian machine those are the
    // bytes R G B A in memory, so it can write straight into the image.
    static_assert(sizeof(uint32_t) == 4);
    uint32_t *raster = reinterpret_cast<uint32_t *>(im.pixeles.data());
    if (!TIFFRGBAImageGet(&r.img, raster, im.ancho, im.alto))
        throw detalle::error_de("TIFF", a.mensaje);
    if constexpr (std::endian::native != std::endian::little) {
        for (size_t i = 0; i < static_cast<size_t>(im.ancho) * im.alto; ++i) {
            // The value is copied out first because d points at the same four bytes.
            uint32_t p = raster[i];
            uint8_t *d = &im.pixeles[i * 4];
            d[0] = TIFFGetR(p), d[1] = TIFFGetG(p), d[2] = TIFFGetB(p), d[3] = TIFFGetA(p);
        }
    }
    const bool gris =
        r.img.photometric == PHOTOMETRIC_MINISBLACK || r.img.photometric == PHOTOMETRIC_MINISWHITE;
    // Without alpha the fourth byte carries no information, so the image shrinks to one or three
    // channels according to how the file stores its colour.
    if (r.img.alpha)
        desmultiplicar(im);
    else
        im = convertir(std::move(im), gris ? Canales::Gris : Canales::Rgb);
    detalle::quitar_alfa_opaco(im);
    return im;
}

void anadir16(std::vector<uint8_t> &b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

void anadir32(std::vector<uint8_t> &b, uint32_t v) {
    anadir16(b, v & 0xFFFF);
    anadir16(b, v >> 16);
}

// Group 4, group 3 between end-of-line codes, or (`mh`) one-dimensional codes without them
// (libtiff's "RLE" kind, byte-aligned only when the rows are).
Imagen fax_como(std::span<const uint8_t> datos, const Fax &f, bool mh) {
    // A negative k means group 4, zero means one-dimensional group 3, and a positive k means group
    // 3 with two-dimensional rows.
    const bool g4 = f.k < 0;
    struct Entrada {
        uint16_t etiqueta, tipo;
        uint32_t valor;
    };
    constexpr uint16_t CORTO = 3, LARGO = 4;
    // TIFF wants directory entries in ascending tag order, which this list keeps; the option tags
    // added below have higher numbers than these. The strip offset stays 0 until the size of the
    // directory is known.
    std::vector<Entrada> entradas = {
        {TIFFTAG_IMAGEWIDTH, LARGO, f.ancho},
        {TIFFTAG_IMAGELENGTH, LARGO, f.alto},
        {TIFFTAG_BITSPERSAMPLE, CORTO, 1},
        {TIFFTAG_COMPRESSION, CORTO,
         g4   ? COMPRESSION_CCITTFAX4
         : mh ? COMPRESSION_CCITTRLE
              : COMPRESSION_CCITTFAX3},
        {TIFFTAG_PHOTOMETRIC, CORTO, PHOTOMETRIC_MINISWHITE},
        {TIFFTAG_STRIPOFFSETS, LARGO, 0},
        {TIFFTAG_SAMPLESPERPIXEL, CORTO, 1},
        {TIFFTAG_ROWSPERSTRIP, LARGO, f.alto},
        {TIFFTAG_STRIPBYTECOUNTS, LARGO, static_cast<uint32_t>(datos.size())},
    };
    if (g4)
        entradas.push_back({TIFFTAG_GROUP4OPTIONS, LARGO, 0});
    else if (!mh)
        entradas.push_back(
            {TIFFTAG_GROUP3OPTIONS, LARGO,
             (f.k > 0 ? GROUP3OPT_2DENCODING : 0u) | (f.alineado ? GROUP3OPT_FILLBITS : 0u)});
    // One strip of fax data behind a little-endian TIFF header: libtiff reads the codes.
    const auto n = static_cast<uint32_t>(entradas.size());
    // Eight bytes of header, two for the entry count, twelve per entry and four for the next
    // directory's offset. Group 4 has ten entries, so its data starts at 134.
    const uint32_t desplazamiento = 8 + 2 + 12 * n + 4;
    std::vector<uint8_t> b = {'I', 'I'};
    anadir16(b, 42);
    anadir32(b, 8);
    anadir16(b, n);
    for (const auto &e : entradas) {
        anadir16(b, e.etiqueta);
        anadir16(b, e.tipo);
        anadir32(b, 1);
        uint32_t v = e.etiqueta == TIFFTAG_STRIPOFFSETS ? desplazamiento : e.valor;
        // A 16-bit value sits in the first half of the four-byte field, and the rest is padding.
        if (e.tipo == CORTO) {
            anadir16(b, v);
            anadir16(b, 0);
        } else {
            anadir32(b, v);
        }
    }
    anadir32(b, 0);
    b.insert(b.end(), datos.begin(), datos.end());
    ArchivoTiff a;
    // a views b, so b must not be changed from here on.
    a.datos = b;
    Tiff t = abrir(a, "rm");
    // The fax mode is a setting of libtiff's codec, not a tag stored in the file, so it can only
    // be given once the file is open, and before the strip is read.
    if (mh)
        TIFFSetField(t.get(), TIFFTAG_FAXMODE,
                     FAXMODE_NORTC | FAXMODE_NOEOL | (f.alineado ? FAXMODE_BYTEALIGN : 0));
    // The decoded rows, whole bytes each, black runs as 1 bits.
    const size_t fila = (static_cast<size_t>(f.ancho) + 7) / 8;
    std::vector<uint8_t> bits(fila * f.alto);
    auto leidos = TIFFReadEncodedStrip(t.get(), 0, bits.data(), static_cast<tmsize_t>(bits.size()));
    // Fewer bytes than the full picture means that the codes ran out or could not be read.
    if (leidos != static_cast<tmsize_t>(bits.size()))
        throw detalle::error_de("TIFF", a.mensaje);
    // A damaged row is read with a warning, filled as libtiff guesses: not a picture to keep.
    if (a.aviso)
        throw Error("datos de fax dañados");
    // The filter gives black as 0 unless /BlackIs1; grey 0 is black.
    Imagen im = detalle::nueva(f.ancho, f.alto, Canales::Gris, MAX_PIXELES);
    for (size_t y = 0; y < f.alto; ++y)
        for (size_t x = 0; x < f.ancho; ++x) {
            // The leftmost pixel is the highest bit: x = 10 is bit 5 of the row's second byte.
            bool negro = (bits[y * fila + x / 8] >> (7 - x % 8)) & 1;
            // A black pixel becomes 0 normally and 255 when negro_es_1 is set; white is the
            // reverse.
            im.pixeles[y * f.ancho + x] = negro == f.negro_es_1 ? 255 : 0;
        }
    return im;
}

} // namespace

namespace detalle {

Imagen decodificar_tiff(std::span<const uint8_t> datos, uint64_t max_pixeles) {
    ArchivoTiff a;
    a.datos = datos;
    return leer_tiff(a, max_pixeles);
}

} // namespace detalle

Imagen decodificar_fax(std::span<const uint8_t> datos, const Fax &f) {
    comprobar_tamano(f.ancho, f.alto);
    // The strip's length is stored in 32 bits, and the margin of 256 leaves room for the header
    // placed before it.
    if (f.ancho == 0 || f.alto == 0 || datos.size() > UINT32_MAX - 256)
        throw Error("datos de fax no válidos");
    // Here the parameters settle the kind of coding, so there is a single attempt.
    if (f.k != 0 || f.fin_de_linea) {
        if (f.k > 0 && !f.fin_de_linea)
            throw Error("datos de fax de un tipo no admitido");
        return fax_como(datos, f, false);
    }
    // One-dimensional codes may come with end-of-line codes or without them.
    try {
        return fax_como(datos, f, false);
    } catch (const Error &) {
        // The retry also happens when the first attempt only raised a warning, since fax_como
        // turns that into an Error. If this attempt fails too, its own exception reaches the
        // caller.
        return fax_como(datos, f, true);
    }
}

std::vector<uint8_t> codificar_tiff(const Imagen &im) {
    detalle::comprobar_para_codificar(im);
    std::vector<uint8_t> salida;
    ArchivoTiff a;
    a.salida = &salida;
    {
        // The inner block closes the file before salida is returned: closing may still write to
        // the vector and report errors through a.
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
        // The predictor tag belongs to the LZW codec, so libtiff accepts it only after the
        // compression has been set.
        TIFFSetField(f, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        if (n == 4) {
            // Declares the alpha as not premultiplied, so the colours are stored as they are.
            uint16_t extra = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(f, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        // The default strip height is worked out from the row size, so the tags for width, depth
        // and channels must already be set.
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
    // Catches an error reported while closing, which has no return value to test.
    if (a.mensaje[0])
        throw Error(a.mensaje).contexto("no se pudo codificar el TIFF");
    return salida;
}

} // namespace plumara_core::codec

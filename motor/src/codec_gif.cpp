/*
 * Decodes a GIF held in memory by letting giflib pull bytes through a read callback. A loop walks
 * the records in file order, remembering the transparent index that extensions announce, until an
 * image descriptor arrives; that record ends the function with an image or an exception. The
 * frame's rows are then decoded one by one, moved to their real position and clipped to the
 * screen.
 */
#include "motor/codec.h"

#include "motor/codec_interno.h"

#include <cstring>
#include <memory>

#include <gif_lib.h>

namespace plumara_core::codec::detalle {

namespace {

struct FuenteGif {
    std::span<const uint8_t> datos;
    size_t posicion = 0;
};

// Copies what is left when giflib asks for more than remains, and returns that shorter count,
// which giflib takes as a read error. posicion never passes the end, so the subtraction cannot
// wrap.
int leer_gif(GifFileType *gif, GifByteType *destino, int n) {
    auto *f = static_cast<FuenteGif *>(gif->UserData);
    size_t k = std::min(static_cast<size_t>(n < 0 ? 0 : n), f->datos.size() - f->posicion);
    std::memcpy(destino, f->datos.data() + f->posicion, k);
    f->posicion += k;
    return static_cast<int>(k);
}

struct CerrarGif {
    void operator()(GifFileType *g) const noexcept { DGifCloseFile(g, nullptr); }
};

Error error_gif(int codigo) {
    // GifErrorString returns null for a code it does not know.
    const char *m = GifErrorString(codigo);
    return error_de("GIF", m ? m : "error desconocido");
}

// Row order of an interlaced image: every 8th from 0, every 8th from 4, every 4th from 2, every
// 2nd from 1.
std::vector<uint32_t> orden_filas(uint32_t alto, bool entrelazado) {
    std::vector<uint32_t> orden;
    orden.reserve(alto);
    if (!entrelazado) {
        for (uint32_t y = 0; y < alto; ++y)
            orden.push_back(y);
        return orden;
    }
    // With 10 rows the passes give 0 8, then 4, then 2 6, then 1 3 5 7 9.
    const uint32_t inicio[] = {0, 4, 2, 1}, salto[] = {8, 8, 4, 2};
    for (int p = 0; p < 4; ++p)
        for (uint32_t y = inicio[p]; y < alto; y += salto[p])
            orden.push_back(y);
    return orden;
}

} // namespace

// Only the first frame is read, painted on the logical screen; what it leaves uncovered, and its
// transparent colour, come out transparent.
Imagen decodificar_gif(std::span<const uint8_t> datos, uint64_t max_pixeles) {
    FuenteGif fuente{datos};
    int codigo = 0;
    std::unique_ptr<GifFileType, CerrarGif> gif(DGifOpen(&fuente, leer_gif, &codigo));
    if (!gif)
        throw error_gif(codigo);
    // Pixel indices run from 0 to 255, so -1 matches none of them.
    int transparente = -1;
    for (;;) {
        GifRecordType tipo;
        if (DGifGetRecordType(gif.get(), &tipo) == GIF_ERROR)
            throw error_gif(gif->Error);
        if (tipo == TERMINATE_RECORD_TYPE)
            throw error_de("GIF", "no contiene ninguna imagen");
        if (tipo == EXTENSION_RECORD_TYPE) {
            int funcion = 0;
            GifByteType *ext = nullptr;
            if (DGifGetExtension(gif.get(), &funcion, &ext) == GIF_ERROR)
                throw error_gif(gif->Error);
            // ext[0] is the block's length. Bit 0 of ext[1] says that the index in ext[4] is
            // transparent.
            if (funcion == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1))
                transparente = ext[4];
            // The remaining sub-blocks must be consumed before the next record type can be read.
            while (ext) {
                if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR)
                    throw error_gif(gif->Error);
            }
            continue;
        }
        if (tipo != IMAGE_DESC_RECORD_TYPE)
            continue;
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
            throw error_gif(gif->Error);
        const GifImageDesc &d = gif->Image;
        if (d.Width <= 0 || d.Height <= 0)
            throw error_de("GIF", "la imagen no tiene tamaño");
        // A frame's own palette takes precedence over the shared one.
        const ColorMapObject *paleta = d.ColorMap ? d.ColorMap : gif->SColorMap;
        if (!paleta || paleta->ColorCount <= 0)
            throw error_de("GIF", "falta la paleta de colores");
        // A screen of size 0, which some writers leave, takes the frame's size.
        uint32_t ancho = gif->SWidth > 0 ? gif->SWidth : d.Left + d.Width;
        uint32_t alto = gif->SHeight > 0 ? gif->SHeight : d.Top + d.Height;
        // The frame may be larger than the screen, and it sizes the row buffer and the row order,
        // so it is checked apart from the screen.
        comprobar_tamano(d.Width, d.Height, max_pixeles);
        Imagen im = nueva(ancho, alto, Canales::Rgba, max_pixeles);
        std::vector<GifPixelType> fila(d.Width);
        for (uint32_t y : orden_filas(d.Height, d.Interlace)) {
            // Rows are compressed as one stream: even a row that lands off the screen has to be
            // decoded to reach the next.
            if (DGifGetLine(gif.get(), fila.data(), d.Width) == GIF_ERROR)
                throw error_gif(gif->Error);
            const uint64_t yy = static_cast<uint64_t>(d.Top) + y;
            if (d.Top < 0 || yy >= alto)
                continue;
            for (int x = 0; x < d.Width; ++x) {
                const int64_t xx = static_cast<int64_t>(d.Left) + x;
                if (xx < 0 || xx >= ancho || fila[x] == transparente)
                    continue;
                uint8_t *p = &im.pixeles[(yy * ancho + xx) * 4];
                // An index beyond the palette leaves the colour bytes as they were, but the pixel
                // still becomes opaque.
                if (fila[x] < paleta->ColorCount) {
                    const GifColorType &c = paleta->Colors[fila[x]];
                    p[0] = c.Red, p[1] = c.Green, p[2] = c.Blue;
                }
                p[3] = 255;
            }
        }
        quitar_alfa_opaco(im);
        return im;
    }
}

} // namespace plumara_core::codec::detalle

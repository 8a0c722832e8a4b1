/*
 * Opens a PDF with PDFium and turns its pages into encoded images or plain text. For an image, the
 * page is loaded, its size in pixels is worked out from the resolution, the page and its form
 * fields are drawn into an RGBA buffer, and the result is encoded. For text, the characters of
 * each page are gathered one by one and joined with uniform line ends. The image functions start
 * the form environment before they load a page, since the drawing step takes it from the page's
 * deleter; the text function does without it.
 */
#include "motor/exportar.h"

#include "motor/numeros.h"
#include "motor/unicode.h"

#include <algorithm>

namespace plumara_core::exportar {

namespace {

DocumentoPdfium abrir(const Pdfium &api, std::shared_ptr<const std::vector<uint8_t>> bytes,
                      const std::optional<std::string> &contrasena) {
    try {
        return DocumentoPdfium::abrir(api, std::move(bytes), contrasena);
    } catch (Error &e) {
        // The layer is added in place and the bare throw keeps the exception's own type, so a
        // caller can still catch a derived error. An Error that is a code passes through
        // unchanged.
        e.contexto("no se pudo abrir el PDF");
        throw;
    }
}

// The page, or "la página {n} no existe" over PDFium's reason (its page error past the end).
PaginaPdfium pagina(const DocumentoPdfium &doc, uint32_t indice) {
    try {
        return cargar_pagina(doc, indice);
    } catch (const Error &e) {
        const auto *pdfium = dynamic_cast<const ErrorPdfium *>(&e);
        // A page that exists but that the guard refuses keeps the guard's own text.
        if (!pdfium && static_cast<int64_t>(indice) < doc.paginas())
            throw;
        // A new error is built so that PDFium's code survives while earlier layers are dropped. If
        // the index is past the end and the error did not come from PDFium, ERR_PAGE stands in.
        ErrorPdfium r(pdfium ? pdfium->codigo_pdfium() : pdfium_cte::ERR_PAGE);
        // Index 4 is reported as page 5; widening first keeps the largest uint32_t from wrapping
        // to 0.
        r.contexto(formatear("la página {} no existe", static_cast<uint64_t>(indice) + 1));
        throw r;
    }
}

// Fast deflate: unfiltered page rows at this level are no larger than RGBA at level 6 was.
constexpr int NIVEL_PNG = 2;

// A point is 1/72 inch, so 612 points at 144 ppp give 1224 pixels. A very thin page still gets one
// pixel, because renderizar() refuses a side of 0.
int lado_en_pixeles(double ppp, float puntos) {
    double v = ppp * static_cast<double>(puntos) / 72.0;
    return std::max(1, redondear<int>(v));
}

std::vector<uint8_t> codificar(codec::Imagen im, FormatoImagen formato, uint8_t calidad) {
    switch (formato) {
    case FormatoImagen::Png:
        // The same pixels; an opaque page takes three channels, or one when it is grey.
        return codec::codificar_png_pagina(im, NIVEL_PNG);
    case FormatoImagen::Jpeg:
        // Only JPEG uses the quality: 0 becomes 10 and 255 becomes 100.
        return codec::codificar_jpeg(codec::convertir(std::move(im), codec::Canales::Rgb),
                                     std::clamp<int>(calidad, 10, 100));
    case FormatoImagen::Tiff:
        return codec::codificar_tiff(codec::convertir(std::move(im), codec::Canales::Rgb));
    }
    throw Error("formato de imagen desconocido");
}

} // namespace

void comprobar_pixeles(uint64_t ancho, uint64_t alto) {
    // Dividing avoids the overflow that ancho * alto could cause, with the same result: if the
    // limit were 10, a width of 3 would allow a height of 3 (10 / 3) and refuse 4. The test for 0
    // guards the division.
    if (ancho != 0 && alto > MAX_PIXELES_PAGINA / ancho)
        throw Error(formatear("la imagen de la página sería demasiado grande ({} × {} píxeles; "
                              "el máximo es {} millones de píxeles): elige una resolución menor",
                              ancho, alto, MAX_PIXELES_PAGINA / 1'000'000));
}

// The returned bitmap borrows the pixels of `im`, so `im` must outlive it and its buffer must not
// be resized meanwhile. The size is checked before memory is reserved.
MapaPdfium lienzo(const Pdfium &api, codec::Imagen &im, int ancho, int alto) {
    comprobar_pixeles(static_cast<uint64_t>(ancho), static_cast<uint64_t>(alto));
    im.ancho = static_cast<uint32_t>(ancho);
    im.alto = static_cast<uint32_t>(alto);
    im.canales = codec::Canales::Rgba;
    im.pixeles.resize(im.paso() * im.alto);
    // PDFium draws straight into our buffer; with the reversed byte order it is RGBA.
    MapaPdfium mapa(api.FPDFBitmap_CreateEx(ancho, alto, pdfium_cte::FPDFBitmap_BGRA,
                                            im.pixeles.data(), static_cast<int>(im.paso())),
                    DestruirMapaPdfium{&api});
    if (!mapa)
        throw Error(
            formatear("PDFium no pudo preparar una imagen de {} × {} píxeles", ancho, alto));
    // Opaque white is the paper: a page paints only its own content, and the rest would keep what
    // the buffer held. All four bytes are equal, so their order does not matter here.
    api.FPDFBitmap_FillRect(mapa.get(), 0, 0, ancho, alto, 0xFFFFFFFF);
    return mapa;
}

codec::Imagen renderizar(const PaginaPdfium &pagina, int ancho, int alto, int opciones,
                         const Pasos *pasos) {
    if (ancho <= 0 || alto <= 0)
        throw Error("la imagen de la página no tiene píxeles");
    const Pdfium &api = *pagina.get_deleter().api;
    comprobar_dibujo(pagina);
    // Declared before the bitmap, so it is destroyed after it if something throws.
    codec::Imagen im;
    MapaPdfium mapa = lienzo(api, im, ancho, alto);
    // Set once for both the page and the form fields, so the two match the RGBA layout of the
    // buffer.
    opciones |= pdfium_cte::FPDF_REVERSE_BYTE_ORDER;
    // The page render leaves out widgets: the form-fill environment draws them.
    auto campos = [&] {
        // Without a form environment the fields are skipped. This has to run after the page is
        // drawn, so that the fields lie on top of it.
        if (FPDF_FORMHANDLE f = pagina.get_deleter().formulario)
            api.FPDF_FFLDraw(f, mapa.get(), pagina.get(), 0, 0, ancho, alto, 0, opciones);
    };
    if (!pasos) {
        api.FPDF_RenderPageBitmap(mapa.get(), pagina.get(), 0, 0, ancho, alto, 0, opciones);
        campos();
        return im;
    }
    // PDFium hands the callback only the IFSDK_PAUSE pointer; deriving from it lets the callback
    // cast back and reach `pasos`, as a lambda with captures could not become a C function
    // pointer.
    struct Pausa : IFSDK_PAUSE {
        const Pasos *pasos;
    } pausa;
    pausa.version = 1;
    pausa.user = nullptr;
    pausa.pasos = pasos;
    pausa.NeedToPauseNow = [](IFSDK_PAUSE *self) -> FPDF_BOOL {
        return static_cast<Pausa *>(self)->pasos->pausar() ? 1 : 0;
    };
    // The page's drawing state goes whether the drawing ends or is abandoned.
    struct Cerrar {
        // Being declared after `mapa`, this closes the drawing before the bitmap and its pixels
        // go, also when entre_pasos() throws.
        const Pdfium &api;
        FPDF_PAGE p;
        ~Cerrar() { api.FPDF_RenderPage_Close(p); }
    } cerrar{api, pagina.get()};
    int estado = api.FPDF_RenderPageBitmap_Start(mapa.get(), pagina.get(), 0, 0, ancho, alto, 0,
                                                 opciones, &pausa);
    while (estado == pdfium_cte::FPDF_RENDER_TOBECONTINUED) {
        // Runs while PDFium is paused, between two stretches of drawing. Continue receives the
        // same `pausa`, so the drawing can stop again as often as pausar() asks.
        pasos->entre_pasos();
        estado = api.FPDF_RenderPage_Continue(pagina.get(), &pausa);
    }
    campos();
    return im;
}

namespace {

void comprobar_ppp(float ppp) {
    // The negated form also refuses NaN, for which both comparisons are false.
    if (!(ppp >= 36.0f && ppp <= 600.0f))
        throw Error("la resolución debe estar entre 36 y 600 ppp");
}

std::vector<uint8_t> imagen_de(const DocumentoPdfium &doc, uint32_t indice, float ppp,
                               FormatoImagen formato, uint8_t calidad) {
    const Pdfium &api = doc.api();
    PaginaPdfium p = pagina(doc, indice);
    const int ancho = lado_en_pixeles(ppp, api.FPDF_GetPageWidthF(p.get()));
    const int alto = lado_en_pixeles(ppp, api.FPDF_GetPageHeightF(p.get()));
    codec::Imagen im = renderizar(p, ancho, alto);
    p.reset(); // the page's parsed content goes before the encoder needs its memory
    return codificar(std::move(im), formato, calidad);
}

} // namespace

std::vector<uint8_t> pagina_a_imagen(const Pdfium &api,
                                     std::shared_ptr<const std::vector<uint8_t>> bytes,
                                     const std::optional<std::string> &contrasena, uint32_t indice,
                                     float ppp, FormatoImagen formato, uint8_t calidad) {
    comprobar_ppp(ppp);
    DocumentoPdfium doc = abrir(api, std::move(bytes), contrasena);
    doc.iniciar_formularios();
    return imagen_de(doc, indice, ppp, formato, calidad);
}

// Delivers each image as soon as it is encoded, so only one is held here at a time. No list means
// all the pages, an empty list means none, and a repeated index is drawn again.
void paginas_a_imagenes_con(const Pdfium &api, std::shared_ptr<const std::vector<uint8_t>> bytes,
                            const std::optional<std::string> &contrasena,
                            const std::optional<std::vector<uint32_t>> &paginas, float ppp,
                            FormatoImagen formato, uint8_t calidad,
                            const std::function<void(size_t posicion, uint32_t indice,
                                                     std::vector<uint8_t> imagen)> &entregar) {
    DocumentoPdfium doc = DocumentoPdfium::abrir(api, std::move(bytes), contrasena);
    doc.iniciar_formularios();
    const int total = doc.paginas();
    std::vector<uint32_t> lista;
    if (paginas) {
        lista = *paginas;
    } else {
        for (int i = 0; i < total; ++i)
            lista.push_back(static_cast<uint32_t>(i));
    }
    // With nothing to draw, the resolution is not looked at.
    if (!lista.empty())
        comprobar_ppp(ppp);
    // Indices are checked before the first delivery, so one past the end does not leave the caller
    // with half of the images.
    for (uint32_t i : lista)
        if (static_cast<int64_t>(i) >= total)
            pagina(doc, i); // throws the page's own "no existe"
    for (size_t k = 0; k < lista.size(); ++k)
        entregar(k, lista[k], imagen_de(doc, lista[k], ppp, formato, calidad));
}

std::vector<std::vector<uint8_t>>
paginas_a_imagenes(const Pdfium &api, std::shared_ptr<const std::vector<uint8_t>> bytes,
                   const std::optional<std::string> &contrasena,
                   const std::optional<std::vector<uint32_t>> &paginas, float ppp,
                   FormatoImagen formato, uint8_t calidad) {
    std::vector<std::vector<uint8_t>> r;
    paginas_a_imagenes_con(
        api, std::move(bytes), contrasena, paginas, ppp, formato, calidad,
        [&](size_t, uint32_t, std::vector<uint8_t> imagen) { r.push_back(std::move(imagen)); });
    return r;
}

std::vector<Caracter> caracteres(const Pdfium &api, FPDF_PAGE pagina) {
    TextoPdfium capa;
    {
        // Held across the load and the error query, so that no other call made under this lock can
        // replace the last error in between.
        auto l = api.bloquear();
        FPDF_TEXTPAGE t = api.FPDFText_LoadPage(pagina);
        if (!t) {
            unsigned long codigo = api.FPDF_GetLastError();
            if (codigo == pdfium_cte::ERR_SUCCESS)
                throw Error("PDFium no pudo leer el texto de la página");
            throw ErrorPdfium(codigo);
        }
        capa = TextoPdfium(t, CerrarTextoPdfium{&api});
    }
    std::vector<Caracter> r;
    const int n = api.FPDFText_CountChars(capa.get());
    for (int i = 0; i < n; ++i) {
        Caracter c;
        char32_t codigo = api.FPDFText_GetUnicode(capa.get(), i);
        // A character outside the basic plane comes as two surrogates: the first gives it whole,
        // the second nothing.
        if (i + 1 < n)
            if (char32_t par =
                    unicode::de_sustitutos(codigo, api.FPDFText_GetUnicode(capa.get(), i + 1)))
                codigo = par;
        // The second half of a pair, or a surrogate on its own, is no scalar value and adds no
        // text. Its entry is still stored, so r[i] stays PDFium's character i.
        if (unicode::es_escalar(codigo))
            unicode::anadir_utf8(c.texto, codigo);
        c.generado = api.FPDFText_IsGenerated(capa.get(), i) == 1;
        FS_RECTF caja{};
        // Generated characters, such as spaces PDFium infers, have no place on the page and keep
        // the default box, as do those whose box cannot be read.
        if (!c.generado && api.FPDFText_GetLooseCharBox(capa.get(), i, &caja))
            c.caja = caja;
        r.push_back(std::move(c));
    }
    return r;
}

// Turns "\r\n" and a lone "\r" into "\n": "a\r\nb\rc" becomes "a\nb\nc". The result is never
// longer than the input, so one reserve is enough.
std::string texto_pagina(const PaginaPdfium &pagina) {
    std::string bruto;
    for (const auto &c : caracteres(*pagina.get_deleter().api, pagina.get()))
        bruto += c.texto;
    std::string r;
    r.reserve(bruto.size());
    for (size_t i = 0; i < bruto.size(); ++i) {
        if (bruto[i] != '\r') {
            r += bruto[i];
            continue;
        }
        r += '\n';
        if (i + 1 < bruto.size() && bruto[i + 1] == '\n')
            ++i;
    }
    return r;
}

std::string texto(const Pdfium &api, std::shared_ptr<const std::vector<uint8_t>> bytes,
                  const std::optional<std::string> &contrasena) {
    DocumentoPdfium doc = abrir(api, std::move(bytes), contrasena);
    std::string r;
    const int n = doc.paginas();
    for (int i = 0; i < n; ++i) {
        // The separator goes between pages, not after the last: "A" and "B" give "A\n\fB". A page
        // without text still gets its separator, so page positions can be counted.
        if (i > 0)
            r += "\n\f";
        r += texto_pagina(pagina(doc, static_cast<uint32_t>(i)));
    }
    return r;
}

} // namespace plumara_core::exportar

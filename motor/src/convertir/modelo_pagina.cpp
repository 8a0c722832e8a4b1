// One page of the layout model: text runs, ruling lines, fills and images read through PDFium,
// ruled and aligned-text tables, multi-column regions, free paragraphs and the block order.

#include "motor/codec.h"
#include "motor/convertir/modelo.h"
#include "motor/error.h"
#include "motor/unicode.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <compare>
#include <map>
#include <numeric>

#include <unicode/uchar.h>

namespace plumara_core::modelo {

// std::strong_order gives floats a total order, placing NaN and telling -0 from +0, so the sorts
// built on this keep a valid comparison even when a coordinate is not a number. A plain < would
// break their precondition there.
bool antes(float a, float b) {
    return std::strong_order(a, b) < 0;
}

int64_t redondear(double v) {
    if (!std::isfinite(v))
        return 0;
    v = std::clamp(v, -9.0e15, 9.0e15);
    return static_cast<int64_t>(std::llround(v));
}

// Works for every kind of block because each alternative of the variant has a `caja`. The box
// order used throughout is left, bottom, right, top, with y growing upwards.
Caja caja_de(const Bloque &b) {
    return std::visit([](const auto &x) { return x.caja; }, b);
}

// The explicit `-> float &` matters: without it the lambda would return a copy, and callers could
// not write the spacing back into the block.
float &espacio_antes_de(Bloque &b) {
    return std::visit([](auto &x) -> float & { return x.espacio_antes; }, b);
}

namespace {

using TramoA = analisis::Tramo;

// Working state of one page, handed from step to step. `usados` runs parallel to `visibles`: a
// table or column region that takes a run sets its flag, and later steps look only at the unset
// ones. Rows refer to runs by index, so `visibles` must not be reordered or resized once `usados`
// has been sized. `ext0` and `ext1` start inverted so that the first visible run sets both.
struct Trabajo {
    std::vector<TramoA> visibles, blancos;
    std::vector<bool> usados;
    float ext0 = FLT_MAX, ext1 = -FLT_MAX;
    Trazados trazos;
    float ancho = 0, alto = 0;
};

// --- Paths -----------------------------------------------------------------------------------

// The box of `a` in the page's space.
bool caja_en_pagina(const Pdfium &api, const analisis::ObjetoAnidado &a, float &l, float &b,
                    float &d, float &t) {
    if (!api.FPDFPageObj_GetBounds(a.objeto, &l, &b, &d, &t))
        return false;
    // An object nested in a form reports its bounds in the form's space, so they go through the
    // accumulated matrix. Objects at level 0 are already in page space.
    if (a.nivel > 0) {
        auto c = analisis::transformar_caja(a.matriz, l, b, d, t);
        l = c[0], b = c[1], d = c[2], t = c[3];
    }
    // Rejecting non-finite edges here lets the callers compare and subtract the four values
    // without checking again.
    return std::isfinite(l) && std::isfinite(b) && std::isfinite(d) && std::isfinite(t);
}

// Sorts each path by its bounding box and paint, and the first matching branch wins: thin and tall
// is a vertical rule, thin and wide a horizontal one, a plain stroked outline gives four rules, a
// small filled near-square goes to `casillas`, a larger non-white fill to `rellenos`. Other shapes
// are dropped. A filled bar 0.5 wide and 40 high thus counts as a vertical rule at its centre
// line, just as a stroked line does.
Trazados trazados(const Pdfium &api, const std::vector<analisis::ObjetoAnidado> &objetos) {
    Trazados r;
    for (const auto &a : objetos) {
        FPDF_PAGEOBJECT o = a.objeto;
        if (a.tipo != pdfium_cte::FPDF_PAGEOBJ_PATH)
            continue;
        float l, b, d, t;
        if (!caja_en_pagina(api, a, l, b, d, t))
            continue;
        float w = d - l, h = t - b;
        int modo = 0;
        FPDF_BOOL trazo = 0;
        bool relleno = false, trazado = false;
        // If the draw mode can't be read, both flags stay false. The path can then still count as
        // a rule by its thinness, but not as an outline, `casillas` entry or fill.
        if (api.FPDFPath_GetDrawMode(o, &modo, &trazo)) {
            relleno = modo != 0;
            trazado = trazo != 0;
        }
        unsigned int cr = 0, cg = 0, cb = 0, ca = 255;
        // A path that is both filled and stroked is judged by its fill colour. When the colour
        // can't be read the path stays, as black.
        bool leido = relleno ? api.FPDFPageObj_GetFillColor(o, &cr, &cg, &cb, &ca)
                             : api.FPDFPageObj_GetStrokeColor(o, &cr, &cg, &cb, &ca);
        Color color{0, 0, 0};
        if (leido) {
            // A fully transparent path leaves no mark on the page, so it must not produce rules or
            // backgrounds.
            if (ca == 0)
                continue;
            if (cr <= 255 && cg <= 255 && cb <= 255)
                color = {uint8_t(cr), uint8_t(cg), uint8_t(cb)};
        }
        if (w <= 2.5f && h >= 6)
            r.verticales.push_back({b, t, (l + d) / 2});
        else if (w >= 6 && h <= 2.5f)
            r.horizontales.push_back({l, d, (b + t) / 2});
        else if (trazado && !relleno && w > 6 && h > 6 && api.FPDFPath_CountSegments(o) < 7) {
            // An outlined rectangle becomes its four edges, so a table drawn as one box per cell
            // reaches `rejillas` in the same form as one drawn with separate lines. Edges shared
            // by neighbouring boxes are merged later by `unir_reglas`.
            r.horizontales.push_back({l, d, b});
            r.horizontales.push_back({l, d, t});
            r.verticales.push_back({b, t, l});
            r.verticales.push_back({b, t, d});
        } else if (relleno && w >= 1 && w <= 8 && h >= 1 && h <= 8 && w / h >= 0.5f && w / h <= 2)
            r.casillas.push_back({l, b, d, t});
        else if (relleno && w > 8 && h > 6 && color != Color{255, 255, 255})
            r.rellenos.push_back({{l, b, d, t}, color});
    }
    return r;
}

// --- Images ----------------------------------------------------------------------------------

std::optional<codec::Imagen> de_mapa(const Pdfium &api, FPDF_BITMAP mapa) {
    // Takes ownership of the bitmap: `dueno` releases it on every return path, including the early
    // ones. The pixels are copied out before that, so the result doesn't depend on PDFium's
    // buffer.
    MapaPdfium dueno(mapa, DestruirMapaPdfium{&api});
    int w = api.FPDFBitmap_GetWidth(mapa), h = api.FPDFBitmap_GetHeight(mapa);
    int paso = api.FPDFBitmap_GetStride(mapa), formato = api.FPDFBitmap_GetFormat(mapa);
    auto *p = static_cast<const uint8_t *>(api.FPDFBitmap_GetBuffer(mapa));
    // The product is taken in 64 bits so that large dimensions can't wrap around and slip under
    // the limit.
    if (w <= 0 || h <= 0 || !p || uint64_t(w) * uint64_t(h) > MAX_PIXELES_DIBUJO)
        return std::nullopt;
    // Bytes per pixel for the formats handled here. Any other format gives 0 and is turned down
    // below.
    int n = formato == pdfium_cte::FPDFBitmap_Gray                                             ? 1
            : formato == pdfium_cte::FPDFBitmap_BGR                                            ? 3
            : formato == pdfium_cte::FPDFBitmap_BGRx || formato == pdfium_cte::FPDFBitmap_BGRA ? 4
                                                                                               : 0;
    // A stride shorter than a full row would make the loop read outside the row. The test also
    // turns down negative strides.
    if (n == 0 || paso < w * n)
        return std::nullopt;
    codec::Imagen im;
    im.ancho = uint32_t(w);
    im.alto = uint32_t(h);
    // Only BGRA carries real transparency. BGRx also takes four bytes per pixel, but its fourth
    // byte is padding, so it is skipped and the image becomes RGB.
    bool alfa = formato == pdfium_cte::FPDFBitmap_BGRA;
    im.canales = n == 1 ? codec::Canales::Gris : alfa ? codec::Canales::Rgba : codec::Canales::Rgb;
    im.pixeles.reserve(size_t(w) * size_t(h) * im.n());
    for (int y = 0; y < h; ++y) {
        // Rows are located by stride, not by width, because each may end in padding bytes.
        const uint8_t *fila = p + size_t(y) * size_t(paso);
        for (int x = 0; x < w; ++x) {
            const uint8_t *q = fila + size_t(x) * size_t(n);
            if (n == 1) {
                im.pixeles.push_back(q[0]);
                continue;
            }
            // PDFium stores blue first; the output is red first.
            im.pixeles.insert(im.pixeles.end(), {q[2], q[1], q[0]});
            if (alfa)
                im.pixeles.push_back(q[3]);
        }
    }
    // An alpha channel that is 255 throughout carries no information, so it is dropped. Alpha is
    // every fourth byte starting at index 3, and one lower value is enough to keep the channel.
    if (alfa) {
        bool opaca = true;
        for (size_t i = 3; i < im.pixeles.size(); i += 4)
            if (im.pixeles[i] != 255) {
                opaca = false;
                break;
            }
        if (opaca)
            im = codec::convertir(std::move(im), codec::Canales::Rgb);
    }
    return im;
}

// Each image takes one of two routes. A plain grey or RGB JPEG keeps its original bytes, with no
// decoding or quality loss; everything else is drawn or read by PDFium and encoded as PNG. An
// image that fails on both routes is left out without failing the page.
std::vector<Imagen> imagenes(const Pdfium &api, FPDF_DOCUMENT doc, FPDF_PAGE pagina,
                             const std::vector<analisis::ObjetoAnidado> &objetos) {
    std::vector<Imagen> r;
    for (const auto &a : objetos) {
        FPDF_PAGEOBJECT o = a.objeto;
        if (a.tipo != pdfium_cte::FPDF_PAGEOBJ_IMAGE)
            continue;
        float l, b, d, t;
        if (!caja_en_pagina(api, a, l, b, d, t) || d - l < 4 || t - b < 4)
            continue;
        Imagen im;
        im.caja = {l, b, d, t};
        unsigned int pw = 0, ph = 0;
        bool tam = api.FPDFImageObj_GetImagePixelSize(o, &pw, &ph);
        if (tam) {
            im.ancho_px = pw;
            im.alto_px = ph;
        }
        // With exactly one filter, and that one DCTDecode, the raw stream is itself a JPEG file.
        // With a second filter on top, the raw bytes would still be wrapped in another encoding.
        if (api.FPDFImageObj_GetImageFilterCount(o) == 1) {
            std::string filtro(64, '\0');
            // The buffer starts zeroed and the name is read through c_str(), so the comparison
            // stops at the terminator rather than covering all 64 bytes.
            unsigned long k = api.FPDFImageObj_GetImageFilter(o, 0, filtro.data(), 64);
            if (k > 0 && k <= 64 && std::string_view(filtro.c_str()) == "DCTDecode") {
                unsigned long largo = api.FPDFImageObj_GetImageDataRaw(o, nullptr, 0);
                // At least 2 bytes are needed for the check of the JPEG start marker FF D8 below.
                // The upper limit, 256 MiB, is tested before the buffer is allocated.
                if (largo >= 2 && largo <= (uint64_t{256} << 20)) {
                    std::vector<uint8_t> datos(largo);
                    if (api.FPDFImageObj_GetImageDataRaw(o, datos.data(), largo) == largo &&
                        datos[0] == 0xFF && datos[1] == 0xD8) {
                        try {
                            auto c = codec::leer_cabecera_jpeg(datos);
                            // Other combinations, such as four components, fall through to the PNG
                            // route, where PDFium does the colour conversion.
                            if ((c.componentes == 1 && c.color == codec::ColorJpeg::Gris) ||
                                (c.componentes == 3 && c.color == codec::ColorJpeg::Rgb)) {
                                // `datos` moves into the image only once the header has been
                                // accepted. If reading the header throws, `im` still has no data
                                // and the PNG route goes on with it.
                                im.datos = std::move(datos);
                                im.jpeg = true;
                                r.push_back(std::move(im));
                                continue;
                            }
                        } catch (const Error &) {
                        }
                    }
                }
            }
        }
        // PDFium draws the rendered image at one pixel per unit of its own matrix (its size in
        // the space it is drawn in, a form's inside a form): one drawn too large is read as its
        // own pixels instead, and one whose own pixels are too many as well is left out.
        bool propia_cabe = !tam || uint64_t(pw) * uint64_t(ph) <= MAX_PIXELES_DIBUJO;
        FS_MATRIX m{};
        // Both the scale in the object's own matrix and the box on the page must fit the pixel
        // limit, since a form can make the two differ. The products are taken in double so that
        // huge factors don't overflow. A matrix that can't be read counts as not fitting.
        bool dibujo_cabe =
            api.FPDFPageObj_GetMatrix(o, &m) &&
            std::fabs(double(m.a)) * std::fabs(double(m.d)) <= double(MAX_PIXELES_DIBUJO) &&
            double(d - l) * double(t - b) <= double(MAX_PIXELES_DIBUJO);
        std::optional<codec::Imagen> pixeles;
        FPDF_BITMAP mapa =
            tam && dibujo_cabe ? api.FPDFImageObj_GetRenderedBitmap(doc, pagina, o) : nullptr;
        // Second choice, for when drawing was ruled out or returned nothing: the image's own
        // pixels, if their known count is within the limit.
        if (!mapa && propia_cabe)
            mapa = api.FPDFImageObj_GetBitmap(o);
        if (mapa)
            pixeles = de_mapa(api, mapa);
        if (!pixeles)
            continue;
        try {
            im.datos = codec::codificar_png(*pixeles);
        } catch (const Error &) {
            // An encoding failure costs only this image; the others on the page are still
            // returned.
            continue;
        }
        r.push_back(std::move(im));
    }
    return r;
}

// A run turned a quarter or mirrored has no height (or a negative one) along y: its size is
// the font's along its own upward direction. A run inside a form keeps its own.
float tam_girado(const Pdfium &api, FPDF_PAGE pagina, const TramoA &t) {
    // The index is looked up among the page's top-level objects. When it doesn't lead to a text
    // object with a readable matrix and font size, the run keeps the size it came with.
    FPDF_PAGEOBJECT o = api.FPDFPage_GetObject(pagina, int(t.objeto));
    FS_MATRIX m{};
    float tam = 0;
    if (!o || api.FPDFPageObj_GetType(o) != pdfium_cte::FPDF_PAGEOBJ_TEXT ||
        !api.FPDFPageObj_GetMatrix(o, &m) || !api.FPDFTextObj_GetFontSize(o, &tam))
        return t.tam;
    // (c, d) is where the text matrix sends the unit upward vector, so its length is the scale
    // along the glyphs' height whatever the rotation. A 12 pt font under a quarter turn (0, 1, -1,
    // 0) gives 12 × hypot(-1, 0) = 12.
    float r = tam * std::hypot(m.c, m.d);
    return r > 0 && std::isfinite(r) ? r : t.tam;
}

// True only if there is visible-list text and every run of it has render mode 3, which in PDF
// neither fills nor strokes the glyphs. One painted run, or one that can't be looked up, makes it
// false. `analizar_pagina` uses the answer to decide about page-sized images.
bool texto_invisible(const Pdfium &api, FPDF_PAGE pagina, const std::vector<TramoA> &visibles) {
    if (visibles.empty())
        return false;
    for (const auto &t : visibles) {
        FPDF_PAGEOBJECT o = api.FPDFPage_GetObject(pagina, int(t.objeto));
        if (!o || api.FPDFPageObj_GetType(o) != pdfium_cte::FPDF_PAGEOBJ_TEXT ||
            api.FPDFTextObj_GetTextRenderMode(o) != 3)
            return false;
    }
    return true;
}

// --- Tables ----------------------------------------------------------------------------------

// Single-line alignment in a cell from L to R.
void alinear_una(Parrafo &p, float L, float R) {
    // Paragraphs of several lines keep the alignment they already have, since their lines tell
    // more than one box can.
    if (p.lineas != 1)
        return;
    float izq = p.caja[0], der = p.caja[2];
    // A line that fills at least 80% of the cell has gaps too small to tell the alignments apart,
    // so it counts as left aligned.
    if (der - izq >= 0.8f * (R - L)) {
        p.alineacion = 0;
        return;
    }
    // Compares the free space on the left (a) with that on the right (b). In a cell from 0 to 100,
    // text from 40 to 60 has a = b = 40 and gets 2, centred; text from 70 to 98 has a = 70 and b =
    // 2 and gets 3, right aligned. Equal gaps of 4 or less stay left aligned.
    float a = izq - L, b = R - der;
    if (a > 4 && std::fabs(a - b) < 3)
        p.alineacion = 2;
    else if (b + 2 < a)
        p.alineacion = 3;
    else
        p.alineacion = 0;
}

std::vector<Parrafo> parrafos_celda(std::vector<TramoA> ts, const std::vector<Caja> &casillas,
                                    float L, float R) {
    // Paragraphs are built within limits 2 units inside the cell edges, while the alignment below
    // is measured against the edges themselves.
    auto ps = parrafos_de_lineas(analisis::lineas(std::move(ts), true), casillas, L + 2, R - 2);
    for (auto &p : ps)
        alinear_una(p, L, R);
    return ps;
}

// Turns each grid of rules into a bordered table. Grids come from the top of the page down, and a
// visible run belongs to the first grid that takes it, because `usados` is set at once. `celdas`
// is stored row by row: row f, column c is at f * nc + c.
std::vector<Bloque> tablas_regladas(Trabajo &w) {
    std::vector<Bloque> r;
    for (const auto &g : rejillas(w.trazos.horizontales, w.trazos.verticales)) {
        size_t nc = g.xs.size() - 1, nf = g.ys.size() - 1;
        std::vector<std::vector<TramoA>> celdas(nc * nf);
        // Whether a run belongs to the grid is decided by its horizontal middle and by a point 0.3
        // of its size above the baseline, roughly the middle of the small letters, since a
        // baseline can sit right on a rule. `g.ys` descends, so row k lies between ys[k + 1] below
        // and ys[k] above; where the tolerances of two rows overlap, the upper one wins.
        auto dentro = [&](const TramoA &t, size_t &fila, size_t &col) {
            float x = (t.x + t.derecha) / 2, y = t.base + 0.3f * t.tam;
            if (!(g.ys.back() - 1 <= y && y <= g.ys.front() + 1 && g.xs.front() - 1 <= x &&
                  x <= g.xs.back() + 1))
                return false;
            fila = nf - 1;
            for (size_t k = 0; k < nf; ++k)
                if (g.ys[k + 1] - 1 <= y && y <= g.ys[k] + 1) {
                    fila = k;
                    break;
                }
            col = nc - 1;
            // The column comes from where the run starts, not from its middle, so text that runs
            // over a border stays in the cell where it begins.
            for (size_t k = 0; k < nc; ++k)
                if (g.xs[k] - 1 <= t.x + 0.1f && t.x + 0.1f < g.xs[k + 1]) {
                    col = k;
                    break;
                }
            return true;
        };
        bool alguno = false;
        for (size_t i = 0; i < w.visibles.size(); ++i) {
            size_t f, c;
            if (w.usados[i] || !dentro(w.visibles[i], f, c))
                continue;
            w.usados[i] = true;
            alguno = true;
            celdas[f * nc + c].push_back(w.visibles[i]);
        }
        // A grid without visible text of its own gives no table. Blank runs are added only after
        // this test, so spaces alone can't create one.
        if (!alguno)
            continue;
        for (const auto &t : w.blancos) {
            size_t f, c;
            if (dentro(t, f, c))
                celdas[f * nc + c].push_back(t);
        }
        Tabla tabla;
        tabla.bordes = true;
        for (size_t f = 0; f < nf; ++f) {
            Fila fila;
            float arriba = g.ys[f], abajo = g.ys[f + 1];
            size_t c = 0;
            while (c < nc) {
                // Finds where the cell ends: at the next column border that has a vertical rule
                // over at least 60% of the row's height, or at the table's right edge. Columns up
                // to there merge into one cell. In a row 20 high, a rule covering 8 at a border
                // falls short of 12, so the cells on both sides of it join.
                size_t k = nc;
                for (size_t b = c + 1; b < nc && k == nc; ++b)
                    for (const auto &v : g.verticales) {
                        float cubierto = std::fmin(v.fin, arriba) - std::fmax(v.inicio, abajo);
                        // The tolerance of 3 is needed because `g.xs` holds averages of nearby
                        // rules, so a rule may lie slightly off the border it belongs to.
                        if (std::fabs(v.pos - g.xs[b]) < 3 && cubierto >= 0.6f * (arriba - abajo)) {
                            k = b;
                            break;
                        }
                    }
                std::vector<TramoA> ts;
                for (size_t j = c; j < k; ++j)
                    for (auto &t : celdas[f * nc + j])
                        ts.push_back(t);
                Celda celda;
                celda.columna = uint32_t(c);
                celda.span = uint32_t(k - c);
                celda.parrafos = parrafos_celda(std::move(ts), w.trazos.casillas, g.xs[c], g.xs[k]);
                float area = (g.xs[k] - g.xs[c]) * (arriba - abajo);
                // The first fill in the list that covers at least 70% of the merged cell gives the
                // background. One fill behind a whole row or table therefore colours each cell it
                // covers, while a small mark inside a cell does not.
                for (const auto &[cj, color] : w.trazos.rellenos) {
                    float ox = std::fmin(cj[2], g.xs[k]) - std::fmax(cj[0], g.xs[c]);
                    float oy = std::fmin(cj[3], arriba) - std::fmax(cj[1], abajo);
                    if (ox > 0 && oy > 0 && ox * oy >= 0.7f * area) {
                        celda.fondo = color;
                        break;
                    }
                }
                fila.celdas.push_back(std::move(celda));
                c = k;
            }
            fila.alto = arriba - abajo;
            tabla.filas.push_back(std::move(fila));
        }
        for (size_t c = 0; c < nc; ++c)
            tabla.anchos.push_back(g.xs[c + 1] - g.xs[c]);
        // `ys` descends, so its last value is the bottom and its first the top.
        tabla.caja = {g.xs.front(), g.ys.back(), g.xs.back(), g.ys.front()};
        r.push_back(std::move(tabla));
    }
    return r;
}

// Returns the first column whose right border lies beyond x, so an x exactly on a border goes to
// the column on its right. Values outside the table go to the first or last column. `bordes` must
// be ascending with at least two entries.
size_t columna_de(const std::vector<float> &bordes, float x) {
    size_t n = bordes.size() - 1;
    for (size_t c = 0; c < n; ++c)
        if (bordes[c + 1] > x)
            return c;
    return n - 1;
}

// Builds a borderless table from a region of aligned rows. Borders run down the middle of the gaps
// common to all rows, with 4 units of margin outside the text: a gap from 100 to 120 puts a border
// at 110. Every visible run in the region is marked as used.
Tabla tabla_de_texto(Trabajo &w, const std::vector<Fila0> &fs, const Region &reg) {
    float X0 = FLT_MAX, X1 = -FLT_MAX;
    for (uint32_t i : reg.filas) {
        X0 = std::fmin(X0, fs[i].trozos.front().x0);
        X1 = std::fmax(X1, fs[i].trozos.back().x1);
    }
    std::vector<float> bordes{X0 - 4};
    for (auto &[a, b] : reg.huecos)
        bordes.push_back((a + b) / 2);
    bordes.push_back(X1 + 4);
    size_t nc = bordes.size() - 1;
    Tabla tabla;
    float abajo = FLT_MAX, arriba = -FLT_MAX;
    for (size_t k = 0; k < reg.filas.size(); ++k) {
        const Fila0 &f0 = fs[reg.filas[k]];
        // Without rules to give the extent, it is estimated from the font size: 0.3 below the
        // baseline and 0.9 above it.
        abajo = std::fmin(abajo, f0.y - 0.3f * f0.tam);
        arriba = std::fmax(arriba, f0.y + 0.9f * f0.tam);
        struct Provisional {
            size_t col, span;
            std::vector<TramoA> ts;
        };
        std::vector<Provisional> cs;
        for (const auto &tr : f0.trozos) {
            // The 0.1 taken off the right end keeps a piece that stops exactly on a border from
            // counting as reaching into the next column.
            size_t c0 = columna_de(bordes, tr.x0), c1 = columna_de(bordes, tr.x1 - 0.1f);
            size_t span = c1 >= c0 ? c1 - c0 + 1 : 1;
            // Pieces that start in the same column share one cell, which keeps the span of the
            // first.
            auto it = std::find_if(cs.begin(), cs.end(), [&](auto &c) { return c.col == c0; });
            if (it == cs.end()) {
                cs.push_back({c0, span, {}});
                it = cs.end() - 1;
            }
            for (uint32_t i : tr.indices) {
                it->ts.push_back(w.visibles[i]);
                w.usados[i] = true;
            }
        }
        // Blank runs near the row's baseline join a cell that already has text; they never open a
        // new one.
        for (const auto &b : w.blancos)
            if (std::fabs(b.base - f0.y) < 0.3f * f0.tam) {
                size_t c = columna_de(bordes, b.x);
                auto it = std::find_if(cs.begin(), cs.end(), [&](auto &p) { return p.col == c; });
                if (it != cs.end())
                    it->ts.push_back(b);
            }
        // The loop below fills the skipped columns as it moves right, so the cells must be in
        // column order.
        std::stable_sort(cs.begin(), cs.end(), [](auto &a, auto &b) { return a.col < b.col; });
        Fila fila;
        // `esperada` is the next column not yet covered. Gaps before a cell, and after the last
        // one, are filled with empty cells of span 1: with four columns and text in 0 and 2, empty
        // cells go in at 1 and 3.
        size_t esperada = 0;
        for (auto &c : cs) {
            for (; esperada < c.col; ++esperada)
                fila.celdas.push_back(Celda{{}, uint32_t(esperada), 1, std::nullopt});
            size_t fin = std::min(c.col + c.span, nc);
            Celda celda{{}, uint32_t(c.col), uint32_t(c.span), std::nullopt};
            auto ps = parrafos_de_lineas(analisis::lineas(std::move(c.ts), true), {}, bordes[c.col],
                                         bordes[fin]);
            for (auto &p : ps)
                alinear_una(p, bordes[c.col], bordes[fin]);
            celda.parrafos = std::move(ps);
            fila.celdas.push_back(std::move(celda));
            esperada = std::max(esperada, c.col + c.span);
        }
        for (; esperada < nc; ++esperada)
            fila.celdas.push_back(Celda{{}, uint32_t(esperada), 1, std::nullopt});
        // A row is as high as the distance to the next baseline. The last row has none below it,
        // so it takes 1.4 times its font size.
        fila.alto = k + 1 < reg.filas.size() ? f0.y - fs[reg.filas[k + 1]].y : 1.4f * f0.tam;
        tabla.filas.push_back(std::move(fila));
    }
    for (size_t c = 0; c < nc; ++c)
        tabla.anchos.push_back(bordes[c + 1] - bordes[c]);
    tabla.caja = {X0, abajo, X1, arriba};
    return tabla;
}

// --- Regions and columns ---------------------------------------------------------------------

using Huecos = std::vector<std::pair<float, float>>;

// Returns the stretches of e0..e1 that no piece covers, outer margins included. With limits 0 and
// 300 and pieces 10-100 and 150-300, the result is (0, 10) and (100, 150). Taking the maximum for
// the cursor keeps overlapping pieces from producing a false gap.
Huecos huecos_crudos(const Fila0 &f, float e0, float e1) {
    Huecos r;
    float cursor = e0;
    for (const auto &t : f.trozos) {
        if (t.x0 > cursor)
            r.push_back({cursor, t.x0});
        cursor = std::fmax(cursor, t.x1);
    }
    if (cursor < e1)
        r.push_back({cursor, e1});
    return r;
}

// Keeps only gaps that can separate columns: clear of both outer limits and at least 0.8 of the
// font size `s` wide. Of (0, 10) and (100, 150) within 0..300 at size 10, only the second stays.
Huecos filtrar(const Huecos &h, float e0, float e1, float s) {
    Huecos r;
    for (auto [a, b] : h)
        if (a > e0 + 0.5f && b < e1 - 0.5f && b - a >= 0.8f * s)
            r.push_back({a, b});
    return r;
}

std::u32string texto_u32(const Parrafo &p) {
    std::string s;
    for (const auto &t : p.tramos)
        s += t.texto;
    return unicode::utf8_a_u32(s);
}

bool minuscula_inicial(const std::u32string &t) {
    if (t.empty())
        return false;
    char32_t c = t.front();
    return (c >= U'a' && c <= U'z') || (c >= 0xAA && u_islower(static_cast<UChar32>(c)));
}

// Trailing spaces are ignored. Empty or blank text counts as closed, so `columnas_de` won't join
// the next column's first paragraph to it.
bool cierra_frase(const std::u32string &t) {
    size_t n = t.size();
    while (n > 0 && unicode::es_espacio(t[n - 1]))
        --n;
    if (n == 0)
        return true;
    char32_t c = t[n - 1];
    return c == U'.' || c == U':' || c == U'!' || c == U'?' || c == U'\u2026';
}

// Reads a region column by column, so that the text of the first column comes complete before that
// of the second. It marks the region's visible runs as used and joins a paragraph that continues
// from one column into the next.
Columnas columnas_de(Trabajo &w, const std::vector<Fila0> &fs, const Region &reg) {
    float X0 = FLT_MAX, X1 = -FLT_MAX, arriba = -FLT_MAX, abajo = FLT_MAX;
    for (uint32_t i : reg.filas) {
        X0 = std::fmin(X0, fs[i].trozos.front().x0);
        X1 = std::fmax(X1, fs[i].trozos.back().x1);
        arriba = std::fmax(arriba, fs[i].y + 0.9f * fs[i].tam);
        abajo = std::fmin(abajo, fs[i].y - 0.3f * fs[i].tam);
    }
    std::vector<std::pair<float, float>> cols;
    float izq = X0;
    // Columns are the stretches between the gaps; the gaps themselves belong to none.
    for (auto [a, b] : reg.huecos) {
        cols.push_back({izq, a});
        izq = b;
    }
    cols.push_back({izq, X1});
    // Only right edges are tested, so an x inside a gap goes to the column after it. With columns
    // 50-290 and 310-550, x = 300 lies beyond 290.5 and falls in the second.
    auto columna = [&](float x) {
        for (size_t i = 0; i < cols.size(); ++i)
            if (cols[i].second + 0.5f > x)
                return i;
        return cols.size() - 1;
    };
    std::vector<std::vector<TramoA>> ts(cols.size());
    for (uint32_t i : reg.filas) {
        for (const auto &tr : fs[i].trozos) {
            size_t c = columna(tr.x0);
            for (uint32_t k : tr.indices) {
                ts[c].push_back(w.visibles[k]);
                w.usados[k] = true;
            }
        }
        for (const auto &b : w.blancos)
            if (std::fabs(b.base - fs[i].y) < 0.3f * fs[i].tam)
                ts[columna(b.x)].push_back(b);
    }
    Columnas r;
    for (size_t c = 0; c < cols.size(); ++c) {
        auto ps = parrafos_de_lineas(analisis::lineas(std::move(ts[c]), true), w.trazos.casillas,
                                     cols[c].first, cols[c].second);
        float p = arriba;
        for (auto &q : ps) {
            // Shifts the paragraph's limits by the column's offset, so that all columns share the
            // first one's origin. For a column starting at 310 in a region starting at 50, 260 is
            // taken off.
            q.izquierda -= cols[c].first - X0;
            q.derecha -= cols[c].first - X0;
            // Space before is measured between estimated line boxes reaching 0.8e above a baseline
            // and 0.2e below it, where e is at least 1.15 times the size. With e = 12 and a first
            // baseline at 700 the top is 709.6; if the previous bottom `p` is 720, the space is
            // 10.4. In each column `p` starts at the region's top, so a column that begins lower
            // gets the difference as space.
            float e = std::fmax(q.interlineado, 1.15f * q.tam);
            q.espacio_antes = std::clamp(p - (q.base_primera + 0.8f * e), 0.0f, 200.0f);
            // std::clamp lets NaN through because its comparisons are all false, so that case
            // needs its own test.
            if (std::isnan(q.espacio_antes))
                q.espacio_antes = 0;
            p = q.base_ultima - 0.2f * e;
        }
        // A column's first paragraph continues the last one so far when that one doesn't end in
        // closing punctuation, the new one starts with a lowercase letter and it has no `marca`. A
        // space goes in at the join unless the text already ends in a space or a hyphen.
        if (c > 0 && !r.parrafos.empty() && !ps.empty()) {
            Parrafo &P = r.parrafos.back();
            Parrafo &Q = ps.front();
            auto tp = texto_u32(P), tq = texto_u32(Q);
            if (!cierra_frase(tp) && minuscula_inicial(tq) && !Q.marca) {
                if (!P.tramos.empty() && !tp.empty() && tp.back() != U' ' && tp.back() != U'-')
                    P.tramos.back().texto += ' ';
                for (auto &t : Q.tramos)
                    P.tramos.push_back(std::move(t));
                P.lineas += Q.lineas;
                if (Q.alineacion == 1)
                    P.alineacion = 1;
                // `Q` refers to this element, so it must not be used after the erase. What remains
                // in `ps` is appended as usual.
                ps.erase(ps.begin());
            }
        }
        for (auto &q : ps)
            r.parrafos.push_back(std::move(q));
    }
    r.columnas = uint32_t(cols.size());
    r.caja = {X0, abajo, X1, arriba};
    // A single separation is stored for the whole region: the mean width of its gaps.
    float s = 0;
    for (auto [a, b] : reg.huecos)
        s += b - a;
    r.separacion = reg.huecos.empty() ? 0 : s / float(reg.huecos.size());
    return r;
}

bool en_caja(float x, float y, const Caja &c) {
    return c[0] <= x && x <= c[2] && c[1] <= y && y <= c[3];
}

} // namespace

// Joins collinear rules that overlap or nearly touch, such as shared cell edges or a line drawn in
// parts. At position 100, rules 0-50 and 51-90 become one from 0 to 90. The merged rule keeps the
// position of its first member, so a series of slightly shifted rules can't drag it along.
std::vector<Regla> unir_reglas(std::vector<Regla> reglas) {
    std::stable_sort(reglas.begin(), reglas.end(), [](const Regla &a, const Regla &b) {
        auto o = std::strong_order(a.pos, b.pos);
        if (o != 0)
            return o < 0;
        return antes(a.inicio, b.inicio);
    });
    std::vector<Regla> r;
    for (const auto &g : reglas) {
        bool absorbida = false;
        // Sorting has put near positions together, so looking back over the last 8 merged rules is
        // enough to find a match in ordinary drawings and keeps the cost per rule bounded.
        for (size_t k = r.size(), vistos = 0; k-- > 0 && vistos < 8; ++vistos) {
            Regla &o = r[k];
            if (std::fabs(o.pos - g.pos) < 1.5f && g.inicio <= o.fin + 2 && g.fin >= o.inicio - 2) {
                o.inicio = std::fmin(o.inicio, g.inicio);
                o.fin = std::fmax(o.fin, g.fin);
                absorbida = true;
                break;
            }
        }
        if (!absorbida)
            r.push_back(g);
    }
    return r;
}

// Groups sorted values and returns the mean of each group, ascending. Each value is compared with
// its neighbour, not with the group's start, so a group can be wider than `tol`: with tolerance 3,
// the values 10, 12, 14, 30 give 12 and 30.
std::vector<float> agrupar_valores(std::vector<float> v, float tol) {
    std::stable_sort(v.begin(), v.end(), antes);
    std::vector<float> r;
    size_t i = 0;
    while (i < v.size()) {
        double suma = v[i];
        size_t j = i + 1;
        while (j < v.size() && v[j] - v[j - 1] <= tol)
            suma += v[j++];
        r.push_back(float(suma / double(j - i)));
        i = j;
    }
    return r;
}

// Finds tables as connected sets of rules. Every horizontal is linked to each vertical it meets,
// with 2.5 units of slack for lines that stop short, and each connected set is then checked as a
// grid. Two tables whose rules don't touch therefore stay apart.
std::vector<Rejilla> rejillas(const std::vector<Regla> &hs, const std::vector<Regla> &vs) {
    std::vector<Rejilla> r;
    if (hs.size() < 2 || vs.size() < 2)
        return r;
    // Horizontals take nodes 0 to H - 1 and verticals the nodes from H on; the offset is undone
    // when the groups are read back.
    size_t H = hs.size(), n = H + vs.size();
    std::vector<size_t> padre(n);
    std::iota(padre.begin(), padre.end(), 0);
    // Finds the representative of a set, shortening the path as it climbs so that later lookups
    // are quicker.
    auto raiz = [&](size_t x) {
        while (padre[x] != x)
            x = padre[x] = padre[padre[x]];
        return x;
    };
    for (size_t i = 0; i < H; ++i)
        for (size_t j = 0; j < vs.size(); ++j) {
            const Regla &h = hs[i], &v = vs[j];
            if (h.inicio - 2.5f <= v.pos && v.pos <= h.fin + 2.5f && v.inicio - 2.5f <= h.pos &&
                h.pos <= v.fin + 2.5f)
                padre[raiz(i)] = raiz(H + j);
        }
    std::vector<std::vector<size_t>> grupos(n);
    for (size_t i = 0; i < n; ++i)
        grupos[raiz(i)].push_back(i);
    for (const auto &g : grupos) {
        std::vector<float> ys, xs;
        Rejilla rj;
        for (size_t i : g) {
            if (i < H)
                ys.push_back(hs[i].pos);
            else {
                xs.push_back(vs[i - H].pos);
                // The original verticals are kept beside the averaged `xs` because
                // `tablas_regladas` needs their real extents to tell which borders are missing in
                // a row.
                rj.verticales.push_back(vs[i - H]);
            }
        }
        if (ys.size() < 2 || xs.size() < 2)
            continue;
        rj.xs = agrupar_valores(xs, 3);
        rj.ys = agrupar_valores(ys, 3);
        // From here on `ys` runs from top to bottom, so that row 0 is the top row.
        // `tablas_regladas` relies on this.
        std::reverse(rj.ys.begin(), rj.ys.end());
        // A grid needs at least two cells, a width of 20 and a height of 8. A single frame around
        // some text has one cell, so it isn't taken for a table.
        if (rj.xs.size() < 2 || rj.ys.size() < 2 || (rj.xs.size() - 1) * (rj.ys.size() - 1) < 2 ||
            rj.xs.back() - rj.xs.front() < 20 || rj.ys.front() - rj.ys.back() < 8)
            continue;
        r.push_back(std::move(rj));
    }
    std::stable_sort(r.begin(), r.end(), [](const Rejilla &a, const Rejilla &b) {
        return antes(b.ys.front(), a.ys.front());
    });
    return r;
}

// The commonest font size, weighted by characters and grouped in half points, so that a short
// superscript doesn't outweigh the main text. A size of 10.2 gives 20.4, rounds to 20 and counts
// as 10. An empty list gives 10.
float moda_tam(std::span<const TramoA *const> ts) {
    if (ts.empty())
        return 10;
    std::map<int64_t, uint64_t> pesos;
    for (const TramoA *t : ts)
        pesos[redondear(2.0 * t->tam)] +=
            std::max<uint64_t>(1, unicode::utf8_a_u32(t->texto).size());
    // The map goes up in size and the test is >=, so the larger of two sizes with equal weight
    // wins.
    int64_t mejor = 0;
    uint64_t peso = 0;
    for (auto [k, p] : pesos)
        if (p >= peso) {
            mejor = k;
            peso = p;
        }
    return float(mejor) / 2;
}

// Groups the runs in `libres` into rows from top to bottom, and cuts each row into pieces wherever
// the horizontal gap is wide. The pieces hold indices into `vis`, not copies.
std::vector<Fila0> filas(const std::vector<uint32_t> &libres, const std::vector<TramoA> &vis) {
    std::vector<uint32_t> orden = libres;
    std::stable_sort(orden.begin(), orden.end(), [&](uint32_t a, uint32_t b) {
        auto o = std::strong_order(vis[b].base, vis[a].base);
        if (o != 0)
            return o < 0;
        return antes(vis[a].x, vis[b].x);
    });
    std::vector<std::vector<uint32_t>> grupos;
    std::vector<float> mayor;
    for (uint32_t i : orden) {
        if (!grupos.empty()) {
            float m = std::fmax(mayor.back(), vis[i].tam);
            // The baseline is compared with that of the group's first run, not its latest, so a
            // series of small steps can't pull separate lines into one row.
            if (std::fabs(vis[grupos.back().front()].base - vis[i].base) < 0.3f * m) {
                grupos.back().push_back(i);
                mayor.back() = m;
                continue;
            }
        }
        grupos.push_back({i});
        mayor.push_back(vis[i].tam);
    }
    std::vector<Fila0> r;
    for (auto &g : grupos) {
        // The first sort put baselines before x, so runs of one row with slightly different
        // baselines may be out of order. The gap test below needs them from left to right.
        std::stable_sort(g.begin(), g.end(),
                         [&](uint32_t a, uint32_t b) { return antes(vis[a].x, vis[b].x); });
        std::vector<const TramoA *> ps;
        for (uint32_t i : g)
            ps.push_back(&vis[i]);
        Fila0 f;
        f.tam = moda_tam(ps);
        for (uint32_t i : g) {
            const TramoA &t = vis[i];
            // A gap wider than 1.15 times the font size starts a new piece. At size 10, a gap of
            // 11 still belongs to the same piece and one of 12 splits it.
            if (!f.trozos.empty() && t.x - f.trozos.back().x1 <= 1.15f * std::fmax(t.tam, f.tam)) {
                f.trozos.back().indices.push_back(i);
                f.trozos.back().x1 = std::fmax(f.trozos.back().x1, t.derecha);
            } else {
                f.trozos.push_back({{i}, t.x, t.derecha});
            }
        }
        f.y = vis[g.front()].base;
        r.push_back(std::move(f));
    }
    return r;
}

// Looks for stretches of consecutive rows that share vertical gaps. From row `u` it keeps adding
// rows as long as the intersection of their gaps holds at least one usable gap. Each region is
// then marked as text columns or as a table, and rows that fit neither are left for free
// paragraphs.
std::vector<Region> regiones(const std::vector<Fila0> &fs) {
    std::vector<Region> r;
    size_t u = 0;
    while (u < fs.size()) {
        float s = fs[u].tam;
        float E0 = fs[u].trozos.front().x0, E1 = fs[u].trozos.back().x1;
        Huecos actuales = filtrar(huecos_crudos(fs[u], E0, E1), E0, E1, s);
        size_t e = u + 1;
        for (; e < fs.size(); ++e) {
            const Fila0 &k = fs[e];
            // A jump in baseline of more than 2.6 times the size, or a size differing by over 15%,
            // ends the stretch.
            if (fs[e - 1].y - k.y > 2.6f * std::fmax(s, k.tam) || std::fabs(k.tam - s) > 0.15f * s)
                break;
            float n0 = std::fmin(E0, k.trozos.front().x0), n1 = std::fmax(E1, k.trozos.back().x1);
            // A first row with a single piece has no inner gap of its own. Measured against the
            // widened limits, the space beside it may be one: a first row 50-100 above a row with
            // pieces 50-100 and 200-300 gives (100, 300), which crossed with (100, 200) leaves
            // (100, 200).
            if (actuales.empty())
                actuales = huecos_crudos(fs[u], n0, n1);
            Huecos hk = huecos_crudos(k, n0, n1), cruce;
            for (auto [a, b] : actuales)
                for (auto [c, d] : hk) {
                    float f0 = std::fmax(a, c), f1 = std::fmin(b, d);
                    if (f0 < f1)
                        cruce.push_back({f0, f1});
                }
            cruce = filtrar(cruce, n0, n1, s);
            if (cruce.empty())
                break;
            // Gaps and limits change only once the row has been accepted, so a rejected row leaves
            // the region as it was.
            actuales = std::move(cruce);
            E0 = n0;
            E1 = n1;
        }
        size_t partidas = 0;
        for (size_t i = u; i < e; ++i)
            partidas += fs[i].trozos.size() > 1;
        // A region needs at least two rows that are really split. Otherwise the search moves on by
        // one row only, so that the next row can start a region of its own.
        if (e - u < 2 || actuales.empty() || partidas < 2) {
            ++u;
            continue;
        }
        Region reg;
        reg.huecos = actuales;
        for (size_t i = u; i < e; ++i)
            reg.filas.push_back(uint32_t(i));
        std::vector<std::pair<float, float>> cols;
        float izq = E0;
        for (auto [a, b] : actuales) {
            cols.push_back({izq, a});
            izq = b;
        }
        cols.push_back({izq, E1});
        // Counts the pieces that lie inside one column and, among them, those filling at least 70%
        // of its width. Running text fills its column, table entries seldom do.
        size_t dentro = 0, llenos = 0;
        bool anchas = true;
        for (auto [c0, c1] : cols) {
            anchas = anchas && c1 - c0 >= 100;
            for (size_t i = u; i < e; ++i)
                for (const auto &t : fs[i].trozos)
                    if (t.x0 >= c0 - 1 && t.x1 <= c1 + 1) {
                        ++dentro;
                        llenos += t.x1 - t.x0 >= 0.7f * (c1 - c0);
                    }
        }
        // Text columns need more than 3 rows, at most 3 columns, each at least 100 wide, and at
        // least 60% of the pieces filling their column. Anything else is built as a table.
        reg.columnas =
            e - u > 3 && actuales.size() < 3 && anchas && float(llenos) >= 0.6f * float(dentro);
        r.push_back(std::move(reg));
        u = e;
    }
    return r;
}

// Returns the reading order as a permutation of the indices. Each key is a block's top and left
// edge: higher blocks come first, and tops less than 2 apart count as level and go from left to
// right.
std::vector<size_t> orden_bloques(const std::vector<std::pair<float, float>> &claves) {
    auto va_antes = [&](size_t a, size_t b) {
        float ya = claves[a].first, yb = claves[b].first;
        if (std::fabs(ya - yb) < 2)
            return antes(claves[a].second, claves[b].second);
        return antes(yb, ya);
    };
    std::vector<size_t> v(claves.size());
    std::iota(v.begin(), v.end(), 0);
    // The comparison is not a strict weak order (chains of tops within 2 pt), so the standard
    // sorts may misbehave: an insertion sort for short lists, a merge sort above.
    if (v.size() <= 20) {
        // Each element moves back only past neighbours it precedes, and j > 0 bounds the loop, so
        // it ends whatever the comparison answers.
        for (size_t i = 1; i < v.size(); ++i)
            for (size_t j = i; j > 0 && va_antes(v[j], v[j - 1]); --j)
                std::swap(v[j], v[j - 1]);
        return v;
    }
    std::vector<size_t> tmp(v.size());
    for (size_t ancho = 1; ancho < v.size(); ancho *= 2) {
        for (size_t i = 0; i < v.size(); i += 2 * ancho) {
            size_t m = std::min(i + ancho, v.size()), f = std::min(i + 2 * ancho, v.size());
            size_t a = i, b = m, k = i;
            // The right half gives an element only when it comes strictly before the left one, so
            // ties keep their original order.
            while (a < m && b < f)
                tmp[k++] = va_antes(v[b], v[a]) ? v[b++] : v[a++];
            while (a < m)
                tmp[k++] = v[a++];
            while (b < f)
                tmp[k++] = v[b++];
        }
        v.swap(tmp);
    }
    return v;
}

// Runs the steps in order of priority: ruled tables take their text first, then aligned rows
// become tables or columns, and what is left forms free paragraphs. Each step sees only runs the
// earlier ones left unmarked, so changing the order changes which step gets the text.
Pagina analizar_pagina(const Pdfium &api, FPDF_DOCUMENT doc, FPDF_PAGE pagina,
                       const analisis::ContextoFuentes *contexto, bool con_imagenes,
                       const GlifosTipo3 *tipo3) {
    Trabajo w;
    w.ancho = api.FPDF_GetPageWidthF(pagina);
    w.alto = api.FPDF_GetPageHeightF(pagina);
    auto objetos = analisis::objetos_anidados(api, pagina);
    auto ts = analisis::tramos(api, pagina, contexto, true);
    analisis::tamanos_dibujados(api, pagina, ts);
    for (auto &t : ts) {
        if (tipo3 && contexto)
            texto_tipo3(*tipo3, *contexto, t);
        // Written as a negation so that a NaN size also takes this branch.
        if (!(t.tam > 0))
            t.tam = tam_girado(api, pagina, t);
        if (t.blanco) {
            w.blancos.push_back(std::move(t));
        } else {
            // Only visible runs widen the text limits, so stray spaces at the margins don't affect
            // the free paragraphs, which are built between these two values.
            w.ext0 = std::fmin(w.ext0, t.x);
            w.ext1 = std::fmax(w.ext1, t.derecha);
            w.visibles.push_back(std::move(t));
        }
    }
    // These four calls work on the list of visible runs itself, so they come before `usados` is
    // sized and before any index into the list is stored.
    espacios_de_huecos(api, pagina, w.visibles);
    quitar_duplicados(w.visibles);
    unir_verticales(api, pagina, w.visibles);
    unir_inclinados(api, pagina, w.visibles);
    w.usados.assign(w.visibles.size(), false);
    w.trazos = trazados(api, objetos);
    w.trazos.horizontales = unir_reglas(std::move(w.trazos.horizontales));
    w.trazos.verticales = unir_reglas(std::move(w.trazos.verticales));

    std::vector<Bloque> bloques = tablas_regladas(w);
    std::vector<uint32_t> libres;
    for (uint32_t i = 0; i < w.visibles.size(); ++i)
        if (!w.usados[i])
            libres.push_back(i);
    auto fs = filas(libres, w.visibles);
    // Column regions are kept apart and appended last; their final place on the page comes from
    // the sort at the end.
    std::vector<Bloque> multi;
    for (const auto &reg : regiones(fs)) {
        if (reg.columnas)
            multi.push_back(columnas_de(w, fs, reg));
        else
            bloques.push_back(tabla_de_texto(w, fs, reg));
    }
    // Taken after the regions have been built, because `columnas_de` and `tabla_de_texto` have
    // marked more runs since `libres` was made.
    std::vector<TramoA> sueltos;
    for (size_t i = 0; i < w.visibles.size(); ++i)
        if (!w.usados[i])
            sueltos.push_back(w.visibles[i]);
    // Blank runs have no used flag, so their position decides: one whose middle falls inside a
    // table or column region is left out here, and the others go with the free text to keep its
    // spaces.
    for (const auto &b : w.blancos) {
        float x = (b.x + b.derecha) / 2, y = b.base + 0.3f * b.tam;
        bool fuera = true;
        for (const auto *lista : {&bloques, &multi})
            for (const auto &bl : *lista)
                if (!std::holds_alternative<Parrafo>(bl) && en_caja(x, y, caja_de(bl)))
                    fuera = false;
        if (fuera)
            sueltos.push_back(b);
    }
    for (auto &p : parrafos_de_lineas(analisis::lineas(std::move(sueltos), true), w.trazos.casillas,
                                      w.ext0, w.ext1))
        bloques.push_back(std::move(p));
    if (con_imagenes) {
        auto ims = imagenes(api, doc, pagina, objetos);
        bool invisible = texto_invisible(api, pagina, w.visibles);
        for (auto &im : ims) {
            float area = (im.caja[2] - im.caja[0]) * (im.caja[3] - im.caja[1]);
            // When all the text is invisible, an image covering at least 70% of the page is
            // usually the scan that the text was recognised from. It is dropped and the text kept,
            // so the content doesn't appear twice.
            if (invisible && area >= 0.7f * w.ancho * w.alto)
                continue;
            bloques.push_back(std::move(im));
        }
    }
    for (auto &m : multi)
        bloques.push_back(std::move(m));
    std::vector<std::pair<float, float>> claves;
    for (const auto &b : bloques) {
        Caja c = caja_de(b);
        // Top edge first, then left edge, as `orden_bloques` expects.
        claves.push_back({c[3], c[0]});
    }
    Pagina p;
    // The order holds each index exactly once, so every block is moved out a single time.
    for (size_t i : orden_bloques(claves))
        p.bloques.push_back(std::move(bloques[i]));
    p.ancho = w.ancho;
    p.alto = w.alto;
    return p;
}

} // namespace plumara_core::modelo

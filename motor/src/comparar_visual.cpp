// The visual half of a comparison: page sizes, then the areas whose rendered pixels differ and no
// changed word explains.

#include "motor/comparar.h"

#include "motor/exportar.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace plumara_core::comparar {

namespace {

constexpr int CELDA = 8;
constexpr int UMBRAL = 40;
constexpr float HOLGURA = 4;

// Luma (BT.601) of an RGBA image; the colour pixels are released as soon as they are read.
Gris a_gris(codec::Imagen im) {
    Gris g{im.ancho, im.alto, std::vector<uint8_t>(size_t{im.ancho} * im.alto)};
    const size_t n = im.n();
    for (uint32_t y = 0; y < im.alto; ++y) {
        const uint8_t *o = im.pixeles.data() + y * im.paso();
        uint8_t *d = g.pixeles.data() + size_t{y} * im.ancho;
        for (uint32_t x = 0; x < im.ancho; ++x, o += n)
            d[x] = static_cast<uint8_t>((299u * o[0] + 587u * o[1] + 114u * o[2] + 500u) / 1000u);
    }
    return g;
}

// The page at one pixel per point, its lower left corner (the origin of its coordinates) on the
// image's, cut to `ancho` × `alto`:
// two pages of nearly the same size are drawn at the same scale, so what they share lines up
// pixel for pixel (drawn to a common pixel size, a page half a point wider would be squeezed and
// its text edges would move). Form fields are drawn by the form environment, which takes whole
// pixels only.
Gris a_escala_natural(const PaginaPdfium &pagina, float w, float h, int ancho, int alto) {
    const Pdfium &api = *pagina.get_deleter().api;
    comprobar_dibujo(pagina);
    codec::Imagen im;
    MapaPdfium mapa = exportar::lienzo(api, im, ancho, alto);
    const int opciones = pdfium_cte::FPDF_ANNOT | pdfium_cte::FPDF_REVERSE_BYTE_ORDER;
    const FS_MATRIX m{1, 0, 0, 1, 0, static_cast<float>(alto) - h};
    const FS_RECTF recorte{0, 0, static_cast<float>(ancho), static_cast<float>(alto)};
    api.FPDF_RenderPageBitmapWithMatrix(mapa.get(), pagina.get(), &m, &recorte, opciones);
    if (FPDF_FORMHANDLE f = pagina.get_deleter().formulario)
        api.FPDF_FFLDraw(f, mapa.get(), pagina.get(), 0,
                         static_cast<int>(std::lround(static_cast<float>(alto) - h)),
                         static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h)), 0,
                         opciones);
    mapa.reset();
    return a_gris(std::move(im));
}

// Whether a change of the word half, on page `pagina` of either side, lies within the margin of
// the box.
bool explicada(const Resultado &r, uint32_t pagina, const Caja &c) {
    auto cerca = [&](const std::optional<Lado> &l) {
        if (!l || l->pagina != pagina)
            return false;
        for (const Caja &o : l->cajas)
            if (o[0] < c[2] + HOLGURA && c[0] < o[2] + HOLGURA && o[1] < c[3] + HOLGURA &&
                c[1] < o[3] + HOLGURA)
                return true;
        return false;
    };
    for (const Cambio &cambio : r.cambios)
        if (cambio.tipo != TipoCambio::Visual && (cerca(cambio.antes) || cerca(cambio.despues)))
            return true;
    return false;
}

} // namespace

std::vector<Caja> zonas_distintas(const Gris &a, const Gris &b, float alto) {
    const size_t columnas = (a.ancho + CELDA - 1) / CELDA;
    const size_t filas = (a.alto + CELDA - 1) / CELDA;
    std::vector<uint8_t> marcada(columnas * filas, 0), visitada(columnas * filas, 0);
    for (uint32_t y = 0; y < a.alto; ++y) {
        const uint8_t *pa = a.pixeles.data() + size_t{y} * a.ancho;
        const uint8_t *pb = b.pixeles.data() + size_t{y} * b.ancho;
        uint8_t *fila = marcada.data() + (y / CELDA) * columnas;
        for (uint32_t x = 0; x < a.ancho; ++x)
            if (std::abs(int{pa[x]} - int{pb[x]}) > UMBRAL)
                fila[x / CELDA] = 1;
    }
    std::vector<Caja> r;
    std::vector<size_t> pila;
    for (size_t inicio = 0; inicio < marcada.size(); ++inicio) {
        if (!marcada[inicio] || visitada[inicio])
            continue;
        visitada[inicio] = 1;
        pila.push_back(inicio);
        size_t f0 = filas, f1 = 0, c0 = columnas, c1 = 0;
        while (!pila.empty()) {
            const size_t celda = pila.back();
            pila.pop_back();
            const size_t f = celda / columnas, c = celda % columnas;
            f0 = std::min(f0, f), f1 = std::max(f1, f), c0 = std::min(c0, c), c1 = std::max(c1, c);
            for (int df = -1; df <= 1; ++df) {
                for (int dc = -1; dc <= 1; ++dc) {
                    const auto nf = static_cast<ptrdiff_t>(f) + df;
                    const auto nc = static_cast<ptrdiff_t>(c) + dc;
                    if ((df == 0 && dc == 0) || nf < 0 || nc < 0 ||
                        nf >= static_cast<ptrdiff_t>(filas) ||
                        nc >= static_cast<ptrdiff_t>(columnas))
                        continue;
                    const size_t vecina =
                        static_cast<size_t>(nf) * columnas + static_cast<size_t>(nc);
                    if (marcada[vecina] && !visitada[vecina]) {
                        visitada[vecina] = 1;
                        pila.push_back(vecina);
                    }
                }
            }
        }
        r.push_back({static_cast<float>(CELDA * c0), alto - static_cast<float>(CELDA * (f1 + 1)),
                     static_cast<float>(CELDA * (c1 + 1)), alto - static_cast<float>(CELDA * f0)});
    }
    return r;
}

void comparar_paginas(const Pdfium &api, std::span<const uint8_t> antes,
                      std::span<const uint8_t> despues, Resultado &r) {
    auto abrir = [&](std::span<const uint8_t> b) {
        return DocumentoPdfium::abrir(
            api, std::make_shared<const std::vector<uint8_t>>(b.begin(), b.end()));
    };
    const auto da = abrir(antes);
    const auto dd = abrir(despues);
    const int n = std::min(da.paginas(), dd.paginas());
    for (int i = 0; i < n; ++i) {
        const auto indice = static_cast<uint32_t>(i);
        auto pa = cargar_pagina(da, indice);
        auto pd = cargar_pagina(dd, indice);
        const float wa = api.FPDF_GetPageWidthF(pa.get()), ha = api.FPDF_GetPageHeightF(pa.get());
        const float wd = api.FPDF_GetPageWidthF(pd.get()), hd = api.FPDF_GetPageHeightF(pd.get());
        // A NaN size counts as different too.
        if (!(std::fabs(wa - wd) <= 1.0f) || !(std::fabs(ha - hd) <= 1.0f)) {
            r.cambios.push_back({TipoCambio::Visual, "Tamaño de página distinto", "",
                                 Lado{indice, {}}, Lado{indice, {}}});
            ++r.visuales;
            continue;
        }
        // Both pages at one pixel per point, compared over the area they share from their
        // origin; the boxes' rows count down from its top.
        auto lado = [](float a, float b) {
            const float m = std::min(a, b);
            const float t = std::isfinite(m) ? std::trunc(m) : 1.0f;
            return static_cast<int>(std::clamp(t, 1.0f, 1e6f));
        };
        const int ancho = lado(wa, wd), alto = lado(ha, hd);
        const Gris ga = a_escala_natural(pa, wa, ha, ancho, alto);
        const Gris gd = a_escala_natural(pd, wd, hd, ancho, alto);
        for (const Caja &c : zonas_distintas(ga, gd, static_cast<float>(alto))) {
            if (explicada(r, indice, c))
                continue;
            r.cambios.push_back({TipoCambio::Visual, "", "", Lado{indice, {c}}, Lado{indice, {c}}});
            ++r.visuales;
        }
    }
}

} // namespace plumara_core::comparar

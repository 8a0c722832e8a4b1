// Separable resampling: one pass along the rows, one along the columns.

#include "motor/codec.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plumara_core::codec {

namespace {

double sinc(double x) {
    if (x == 0)
        return 1;
    x *= std::numbers::pi;
    return std::sin(x) / x;
}

double radio(Filtro f) {
    return f == Filtro::Lanczos3 ? 3.0 : 1.0;
}

// Both filters are even, so only the distance matters. At x = 0.25 the triangle gives 0.75.
double peso(Filtro f, double x) {
    x = std::fabs(x);
    if (f == Filtro::Triangulo)
        return x < 1 ? 1 - x : 0;
    // The wider sinc(x / 3) tapers the lobes to 0 at distance 3. Some of those lobes are negative.
    return x < 3 ? sinc(x) * sinc(x / 3) : 0;
}

// The source pixels and normalised weights of each destination pixel along one axis.
struct Tramo {
    uint32_t inicio = 0;
    std::vector<float> pesos;
};

// origen must not be 0, since it is a divisor here; redimensionar refuses empty images first.
// Shrinking 4 pixels to 2 with the triangle gives escala 0.5 and r = 2. Destination pixel 0 then
// has centro 1 and covers source pixels 0 to 3 with raw weights 0.75, 0.75, 0.25 and 0.
std::vector<Tramo> tramos(uint32_t origen, uint32_t destino, Filtro f) {
    const double escala = static_cast<double>(destino) / origen;
    // When shrinking, the filter is stretched by 1 / escala so that the source pixels between two
    // destination centres still contribute. When enlarging it keeps its own width.
    const double ancho = escala < 1 ? 1 / escala : 1;
    const double r = radio(f) * ancho;
    std::vector<Tramo> t(destino);
    for (uint32_t i = 0; i < destino; ++i) {
        // Pixel i spans i to i + 1, so positions are compared at the centres, half a pixel in.
        // Without the 0.5 the result would shift.
        const double centro = (i + 0.5) / escala;
        const auto lo = static_cast<int64_t>(std::max(0.0, std::floor(centro - r)));
        const auto hi = std::min<int64_t>(origen - 1, static_cast<int64_t>(std::ceil(centro + r)));
        double suma = 0;
        std::vector<double> w;
        for (int64_t j = lo; j <= hi; ++j) {
            w.push_back(peso(f, (j + 0.5 - centro) / ancho));
            suma += w.back();
        }
        t[i].inicio = static_cast<uint32_t>(lo);
        // Near an edge the window may hold only zero weights: take the nearest pixel.
        if (suma == 0) {
            t[i].inicio = static_cast<uint32_t>(
                std::clamp<int64_t>(std::llround(centro - 0.5), 0, origen - 1));
            t[i].pesos = {1.0f};
            continue;
        }
        // Dividing by the sum makes the weights total 1, so a flat colour keeps its value even
        // where the image edge cuts the window.
        for (double v : w)
            t[i].pesos.push_back(static_cast<float>(v / suma));
    }
    return t;
}

// Negative Lanczos weights can push a sum below 0 or above 255, and a bare cast would wrap it.
uint8_t saturar(float v) {
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

} // namespace

Imagen redimensionar(const Imagen &im, uint32_t ancho, uint32_t alto, Filtro filtro) {
    if (!im.coherente() || im.ancho == 0 || im.alto == 0)
        throw Error("la imagen no es coherente con su tamaño");
    ancho = std::max<uint32_t>(ancho, 1);
    alto = std::max<uint32_t>(alto, 1);
    comprobar_tamano(ancho, alto);
    const size_t n = im.n();

    // Rows first: the intermediate image has the new width and the old height.
    const auto th = tramos(im.ancho, ancho, filtro);
    // The first pass is rounded and clamped to bytes here, before the second reads it.
    std::vector<uint8_t> medio(static_cast<size_t>(ancho) * im.alto * n);
    std::vector<float> acc(n);
    for (uint32_t y = 0; y < im.alto; ++y) {
        const uint8_t *fila = &im.pixeles[y * im.paso()];
        uint8_t *salida = &medio[static_cast<size_t>(y) * ancho * n];
        for (uint32_t x = 0; x < ancho; ++x) {
            std::fill(acc.begin(), acc.end(), 0.0f);
            const auto &t = th[x];
            for (size_t k = 0; k < t.pesos.size(); ++k) {
                const uint8_t *p = fila + (t.inicio + k) * n;
                for (size_t c = 0; c < n; ++c)
                    acc[c] += t.pesos[k] * p[c];
            }
            for (size_t c = 0; c < n; ++c)
                salida[x * n + c] = saturar(acc[c]);
        }
    }

    // The column pass adds whole weighted rows into fila, so it walks medio in memory order
    // instead of jumping down each column.
    const auto tv = tramos(im.alto, alto, filtro);
    Imagen r{ancho, alto, im.canales, {}};
    r.pixeles.resize(r.paso() * alto);
    const size_t paso = static_cast<size_t>(ancho) * n;
    std::vector<float> fila(paso);
    for (uint32_t y = 0; y < alto; ++y) {
        std::fill(fila.begin(), fila.end(), 0.0f);
        const auto &t = tv[y];
        for (size_t k = 0; k < t.pesos.size(); ++k) {
            const uint8_t *p = &medio[(t.inicio + k) * paso];
            const float w = t.pesos[k];
            for (size_t i = 0; i < paso; ++i)
                fila[i] += w * p[i];
        }
        uint8_t *salida = &r.pixeles[y * paso];
        for (size_t i = 0; i < paso; ++i)
            salida[i] = saturar(fila[i]);
    }
    return r;
}

} // namespace plumara_core::codec

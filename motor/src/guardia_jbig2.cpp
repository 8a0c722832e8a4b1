// JBIG2 symbol dictionaries decoded here first, counting what they cost, so that one whose symbols
// grow without end is refused before PDFium starts on it (it cannot be paused inside one
// dictionary). The decoding stops where PDFium's fails (a side past its limit, a negative size,
// more symbols than declared); past the end of its data it goes on with the 0xFF bytes the
// standard makes up, as a reader that does not stop there would, so what it counts is the most
// a damaged dictionary can cost.

#include "motor/guardia.h"

#include "motor/error.h"
#include "motor/guardia_interno.h"

#include <algorithm>
#include <array>
#include <map>
#include <vector>

namespace plumara_core::guardia {

namespace {

// The adaptive binary arithmetic decoder of JBIG2 (the MQ decoder).
class Aritmetico {
public:
    explicit Aritmetico(std::span<const uint8_t> datos) : d_(datos) {
        c_ = static_cast<uint32_t>(byte(0)) << 16;
        entrar();
        c_ <<= 7;
        ct_ -= 7;
        a_ = 0x8000;
    }

    // One decision in the context `cx` (its state index times two, plus its more probable
    // symbol).
    int decidir(uint8_t &cx) {
        struct Estado {
            uint16_t qe;
            uint8_t mps, lps, cambia;
        };
        static constexpr Estado TABLA[47] = {
            {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
            {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
            {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
            {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
            {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
            {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
            {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
            {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
            {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
            {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
            {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
            {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
        };
        int i = cx >> 1, mps = cx & 1;
        if (i > 46)
            i = 46;
        const Estado &e = TABLA[i];
        int d;
        a_ -= e.qe;
        if ((c_ >> 16) < e.qe) {
            if (a_ < e.qe) {
                d = mps;
                i = e.mps;
            } else {
                d = 1 - mps;
                if (e.cambia)
                    mps = d;
                i = e.lps;
            }
            a_ = e.qe;
        } else {
            c_ -= static_cast<uint32_t>(e.qe) << 16;
            if (a_ & 0x8000)
                return mps;
            if (a_ < e.qe) {
                d = 1 - mps;
                if (e.cambia)
                    mps = d;
                i = e.lps;
            } else {
                d = mps;
                i = e.mps;
            }
        }
        do {
            if (ct_ == 0)
                entrar();
            a_ <<= 1;
            c_ <<= 1;
            --ct_;
        } while ((a_ & 0x8000) == 0);
        cx = static_cast<uint8_t>(i << 1 | mps);
        return d;
    }

private:
    uint8_t byte(size_t p) const { return p < d_.size() ? d_[p] : 0xFF; }
    void entrar() {
        if (byte(bp_) == 0xFF) {
            if (byte(bp_ + 1) > 0x8F) {
                // A marker, or the end of the data: 0xFF bytes from here on.
                c_ += 0xFF00;
                ct_ = 8;
            } else {
                ++bp_;
                c_ += static_cast<uint32_t>(byte(bp_)) << 9;
                ct_ = 7;
            }
        } else {
            ++bp_;
            c_ += static_cast<uint32_t>(byte(bp_)) << 8;
            ct_ = 8;
        }
    }

    std::span<const uint8_t> d_;
    size_t bp_ = 0;
    uint32_t c_ = 0, a_ = 0;
    int ct_ = 0;
};

// The arithmetic integer decoding procedure: a value, or nothing for out-of-band.
class Entero {
public:
    std::optional<int64_t> leer(Aritmetico &a) {
        prev_ = 1;
        const int s = bit(a);
        int n, base;
        if (!bit(a))
            n = 2, base = 0;
        else if (!bit(a))
            n = 4, base = 4;
        else if (!bit(a))
            n = 6, base = 20;
        else if (!bit(a))
            n = 8, base = 84;
        else if (!bit(a))
            n = 12, base = 340;
        else
            n = 32, base = 4436;
        // The bits make a 32-bit signed integer; a sum past its range reads as out-of-band.
        const int64_t v = base + static_cast<int64_t>(static_cast<int32_t>(bits(a, n)));
        if (v > INT32_MAX || v < INT32_MIN || (s && v == 0))
            return std::nullopt;
        return s && v > 0 ? -v : v;
    }

private:
    int bit(Aritmetico &a) {
        const int d = a.decidir(cx_[prev_]);
        prev_ = prev_ < 256 ? (prev_ << 1 | d) : (((prev_ << 1 | d) & 511) | 256);
        return d;
    }
    uint32_t bits(Aritmetico &a, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = v << 1 | bit(a);
        return v;
    }
    std::array<uint8_t, 512> cx_{};
    int prev_ = 1;
};

// The largest side of a symbol PDFium decodes; a larger one ends the dictionary.
constexpr int64_t MAX_LADO = 65535;

struct Pixel {
    int dx, dy;
};

// Generic region decoding of one symbol's bitmap (no typical prediction, as in a symbol
// dictionary). The context takes the template's pixels in a fixed order, most significant first,
// the adaptive ones (A1 to A4) at fixed places whatever their offsets.
class Generico {
public:
    Generico(int plantilla, std::span<const Pixel> adaptativos) {
        constexpr int A1 = 100, A2 = 101, A3 = 102, A4 = 103;
        // clang-format off
        static constexpr Pixel ORDEN[4][16] = {
            {{A4, 0}, {-1, -2}, {0, -2}, {1, -2}, {A3, 0}, {A2, 0}, {-2, -1}, {-1, -1}, {0, -1},
             {1, -1}, {2, -1}, {A1, 0}, {-4, 0}, {-3, 0}, {-2, 0}, {-1, 0}},
            {{-1, -2}, {0, -2}, {1, -2}, {2, -2}, {-2, -1}, {-1, -1}, {0, -1}, {1, -1}, {2, -1},
             {A1, 0}, {-3, 0}, {-2, 0}, {-1, 0}},
            {{-1, -2}, {0, -2}, {1, -2}, {-2, -1}, {-1, -1}, {0, -1}, {1, -1}, {A1, 0}, {-2, 0},
             {-1, 0}},
            {{-3, -1}, {-2, -1}, {-1, -1}, {0, -1}, {1, -1}, {A1, 0}, {-4, 0}, {-3, 0}, {-2, 0},
             {-1, 0}},
        };
        // clang-format on
        static constexpr int CUANTOS[4] = {16, 13, 10, 10};
        for (int i = 0; i < CUANTOS[plantilla]; ++i) {
            Pixel p = ORDEN[plantilla][i];
            if (p.dx >= A1) {
                const size_t k = static_cast<size_t>(p.dx - A1);
                p = k < adaptativos.size() ? adaptativos[k] : Pixel{0, 0};
            }
            pixeles_.push_back(p);
        }
        cx_.assign(size_t{1} << pixeles_.size(), 0);
    }

    void leer(Aritmetico &a, int64_t ancho, int64_t alto) {
        mapa_.assign(static_cast<size_t>(ancho * alto), 0);
        auto en = [&](int64_t x, int64_t y) -> uint32_t {
            if (x < 0 || x >= ancho || y < 0 || y >= alto)
                return 0;
            return mapa_[static_cast<size_t>(y * ancho + x)];
        };
        for (int64_t y = 0; y < alto; ++y)
            for (int64_t x = 0; x < ancho; ++x) {
                uint32_t c = 0;
                for (const Pixel &p : pixeles_)
                    c = c << 1 | en(x + p.dx, y + p.dy);
                mapa_[static_cast<size_t>(y * ancho + x)] = static_cast<uint8_t>(a.decidir(cx_[c]));
            }
    }

private:
    std::vector<Pixel> pixeles_;
    std::vector<uint8_t> cx_;
    std::vector<uint8_t> mapa_;
};

uint32_t u32(std::span<const uint8_t> d, size_t p) {
    return static_cast<uint32_t>(d[p]) << 24 | static_cast<uint32_t>(d[p + 1]) << 16 |
           static_cast<uint32_t>(d[p + 2]) << 8 | d[p + 3];
}

struct Segmento {
    uint32_t numero = 0;
    int tipo = 0;
    std::vector<uint32_t> referidos;
    std::span<const uint8_t> datos;
    // From its data to the end of the stream: what an arithmetic decoder may read.
    std::span<const uint8_t> hasta_el_fin;
};

// The segments of an embedded JBIG2 stream, in order; they end where the bytes do not hold a
// whole one, or at one of unknown length.
std::vector<Segmento> segmentos(std::span<const uint8_t> d) {
    std::vector<Segmento> r;
    size_t p = 0;
    while (p + 11 <= d.size()) {
        Segmento s;
        s.numero = u32(d, p);
        const uint8_t banderas = d[p + 4];
        s.tipo = banderas & 63;
        p += 5;
        uint64_t referidos = d[p] >> 5;
        if (referidos == 7) {
            if (p + 4 > d.size())
                break;
            referidos = u32(d, p) & 0x1FFFFFFF;
            p += 4 + (referidos + 8) / 8;
        } else {
            p += 1;
        }
        const size_t ancho = s.numero <= 256 ? 1 : s.numero <= 65536 ? 2 : 4;
        if (referidos > d.size() || p + referidos * ancho > d.size())
            break;
        for (uint64_t i = 0; i < referidos; ++i, p += ancho) {
            uint32_t n = 0;
            for (size_t k = 0; k < ancho; ++k)
                n = n << 8 | d[p + k];
            s.referidos.push_back(n);
        }
        p += (banderas & 64) ? 4 : 1;
        if (p + 4 > d.size())
            break;
        const uint32_t largo = u32(d, p);
        p += 4;
        if (largo == 0xFFFFFFFF || largo > d.size() - p)
            break;
        s.datos = d.subspan(p, largo);
        s.hasta_el_fin = d.subspan(p);
        p += largo;
        r.push_back(std::move(s));
    }
    return r;
}

// A symbol dictionary decoded as far as its header and data allow.
void leer_diccionario(const Segmento &s, uint64_t simbolos_de_entrada, LecturaJbig2 &r,
                      uint64_t &exportados) {
    auto d = s.datos;
    if (d.size() < 2)
        return;
    const int banderas = d[0] << 8 | d[1];
    const bool huffman = banderas & 1, refinado = banderas & 2, contexto_heredado = banderas & 256;
    const int plantilla = (banderas >> 10) & 3;
    // Huffman-coded or refined symbols, or contexts carried over from an earlier dictionary, are
    // not followed here.
    if (huffman || refinado || contexto_heredado) {
        ++r.sin_seguir;
        return;
    }
    size_t p = 2;
    std::vector<Pixel> adaptativos;
    const int n_adaptativos = plantilla == 0 ? 4 : 1;
    if (d.size() < p + 2 * n_adaptativos + 8)
        return;
    for (int i = 0; i < n_adaptativos; ++i, p += 2)
        adaptativos.push_back({static_cast<int8_t>(d[p]), static_cast<int8_t>(d[p + 1])});
    const uint32_t a_exportar = u32(d, p), nuevos = u32(d, p + 4);
    p += 8;
    exportados = a_exportar;

    Aritmetico a(s.hasta_el_fin.subspan(p));
    Entero altura, anchura, exportacion;
    Generico generico(plantilla, adaptativos);
    uint64_t leidos = 0, clases = 0;
    int64_t alto = 0;
    while (leidos < nuevos) {
        // A height class may hold no symbol: classes count as symbols do.
        if (++clases > MAX_SIMBOLOS_JBIG2) {
            r.motivo = formatear("una imagen JBIG2 tiene más de {} grupos de símbolos",
                                 MAX_SIMBOLOS_JBIG2);
            return;
        }
        // PDFium reads an out-of-band height step as 0.
        alto += altura.leer(a).value_or(0);
        if (alto < 0 || alto > MAX_LADO)
            return;
        int64_t ancho = 0;
        while (true) {
            auto dw = anchura.leer(a);
            if (!dw)
                break;
            if (leidos >= nuevos)
                return;
            ancho += *dw;
            if (ancho < 0 || ancho > MAX_LADO)
                return;
            r.pixeles = sumar(
                r.pixeles, multiplicar(static_cast<uint64_t>(ancho), static_cast<uint64_t>(alto)));
            if (r.pixeles > MAX_PIXELES_JBIG2) {
                r.motivo = formatear("los símbolos de una imagen JBIG2 suman más de {} píxeles",
                                     MAX_PIXELES_JBIG2);
                return;
            }
            generico.leer(a, ancho, alto);
            ++leidos;
            if (++r.simbolos > MAX_SIMBOLOS_JBIG2) {
                r.motivo =
                    formatear("una imagen JBIG2 tiene más de {} símbolos", MAX_SIMBOLOS_JBIG2);
                return;
            }
        }
    }
    // The export flags: runs that alternate between symbols left out and symbols exported.
    const uint64_t total = simbolos_de_entrada + nuevos;
    uint64_t vistos = 0, marcados = 0, tramos = 0;
    bool exporta = false;
    while (vistos < total) {
        if (++tramos > 2 * total + 2)
            return;
        auto n = exportacion.leer(a);
        if (!n || *n < 0 || static_cast<uint64_t>(*n) > total - vistos)
            return;
        vistos += static_cast<uint64_t>(*n);
        if (exporta)
            marcados += static_cast<uint64_t>(*n);
        exporta = !exporta;
    }
    if (marcados == a_exportar)
        ++r.diccionarios_completos;
}

void leer_segmentos(std::span<const uint8_t> datos, LecturaJbig2 &r) {
    for (const Segmento &s : segmentos(datos)) {
        if (s.tipo != 0)
            continue;
        ++r.diccionarios;
        uint64_t entrada = 0;
        for (uint32_t n : s.referidos)
            if (auto it = r.exportados.find(n); it != r.exportados.end())
                entrada += it->second;
        uint64_t exporta = 0;
        leer_diccionario(s, entrada, r, exporta);
        r.exportados[s.numero] = exporta;
        if (r.motivo)
            return;
    }
}

} // namespace

LecturaJbig2 leer_jbig2(std::span<const uint8_t> datos, const LecturaJbig2 &globales) {
    LecturaJbig2 r = globales;
    if (!r.motivo)
        leer_segmentos(datos, r);
    return r;
}

} // namespace plumara_core::guardia

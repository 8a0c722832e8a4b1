/*
 * Cuts a TrueType font down to chosen glyphs without renumbering them, and turns one face of a
 * collection into a font file of its own. Both jobs read the table directory into a map with
 * `tablas` and end in `escribir`, which lays the tables out again and computes the checksums. In
 * between, subsetting adds the parts of composite glyphs, rebuilds glyf and loca together and
 * clears the metrics of what was dropped. A glyph left out keeps its number and becomes empty.
 */
#include "motor/subconjunto.h"

#include "motor/error.h"

#include <cstring>

namespace plumara_core::subconjunto {

namespace {

// Big-endian, like the other helpers here. None of them checks bounds, so the caller must have
// made sure that the bytes exist.
uint16_t u16(std::span<const uint8_t> b, uint64_t i) {
    return static_cast<uint16_t>(b[i] << 8 | b[i + 1]);
}

uint32_t u32(std::span<const uint8_t> b, uint64_t i) {
    return static_cast<uint32_t>(b[i]) << 24 | static_cast<uint32_t>(b[i + 1]) << 16 |
           static_cast<uint32_t>(b[i + 2]) << 8 | b[i + 3];
}

void poner16(std::vector<uint8_t> &b, uint64_t i, uint16_t v) {
    b[i] = static_cast<uint8_t>(v >> 8);
    b[i + 1] = static_cast<uint8_t>(v);
}

void poner32(std::vector<uint8_t> &b, uint64_t i, uint32_t v) {
    for (int k = 0; k < 4; ++k)
        b[i + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
}

void anadir32(std::vector<uint8_t> &b, uint32_t v) {
    b.resize(b.size() + 4);
    poner32(b, b.size() - 4, v);
}

void rellenar(std::vector<uint8_t> &b) {
    b.resize((b.size() + 3) / 4 * 4, 0);
}

// Table checksum: big-endian 32-bit words added modulo 2^32, with the last one padded with zeros.
// The bytes 01 02 03 04 05 give 0x01020304 + 0x05000000 = 0x06020304.
uint32_t suma(std::span<const uint8_t> b) {
    uint32_t s = 0;
    size_t i = 0;
    for (; i + 4 <= b.size(); i += 4)
        s += u32(b, i);
    if (i < b.size()) {
        uint8_t resto[4] = {0, 0, 0, 0};
        std::memcpy(resto, b.data() + i, b.size() - i);
        s += u32(resto, 0);
    }
    return s;
}

// Four letters plus the terminating zero, so shorter tags need their space, as in "cvt ".
constexpr Etiqueta etiqueta(const char (&t)[5]) {
    return {t[0], t[1], t[2], t[3]};
}

const std::vector<uint8_t> *buscar(const Tablas &t, const char (&nombre)[5]) {
    auto e = t.find(etiqueta(nombre));
    return e == t.end() ? nullptr : &e->second;
}

[[noreturn]] void truncada() {
    throw Error("fuente truncada");
}

// Adds to `guardados` every glyph that the composites among them are built from.
void cerrar_compuestos(std::span<const uint8_t> glyf, const std::vector<uint32_t> &offsets,
                       uint32_t numero_glifos, std::set<uint16_t> &guardados) {
    std::vector<uint16_t> pendientes(guardados.begin(), guardados.end());
    while (!pendientes.empty()) {
        uint16_t g = pendientes.back();
        pendientes.pop_back();
        if (g >= numero_glifos)
            continue;
        uint64_t desde = offsets[g], hasta = offsets[g + 1];
        if (desde >= hasta || hasta > glyf.size() || hasta - desde < 10)
            continue;
        auto datos = glyf.subspan(desde, hasta - desde);
        // A negative contour count marks a composite; simple glyphs refer to no others.
        if (static_cast<int16_t>(u16(datos, 0)) >= 0)
            continue;
        // Component records start after the 10-byte glyph header and vary in length, so the flags
        // give the step to the next. With flags 0x29 (more follow, scale, word arguments) the step
        // is 4 + 4 + 2 = 10, and p goes from 10 to 20.
        for (uint64_t p = 10;;) {
            if (p + 4 > datos.size())
                truncada();
            uint16_t flags = u16(datos, p), parte = u16(datos, p + 2);
            // Only a glyph not yet in the set is queued, so composites that refer to each other in
            // a circle still end the loop.
            if (parte < numero_glifos && guardados.insert(parte).second)
                pendientes.push_back(parte);
            if (!(flags & 0x20))
                break;
            p += 4 + ((flags & 0x01) ? 4 : 2) +
                 ((flags & 0x08)   ? 2
                  : (flags & 0x40) ? 4
                  : (flags & 0x80) ? 8
                                   : 0);
        }
    }
}

// Zero advance and side bearing for the glyphs left out; glyph numberOfHMetrics − 1 keeps its
// advance, which serves every glyph after it.
void vaciar_metricas(const std::vector<uint8_t> &hhea, std::vector<uint8_t> &hmtx,
                     uint32_t numero_glifos, const std::set<uint16_t> &guardados) {
    if (hhea.size() < 36)
        truncada();
    uint64_t m = u16(hhea, 34);
    for (uint64_t i = 0; i < numero_glifos; ++i) {
        if (guardados.count(static_cast<uint16_t>(i)) || i + 1 == m)
            continue;
        // The first m entries hold advance and bearing (4 bytes), the rest only a bearing (2
        // bytes). From 4m + 2(i − m) comes 2m + 2i: with m = 3, glyph 5 is at 16.
        uint64_t desde = i < m ? 4 * i : 2 * m + 2 * i;
        uint64_t largo = i < m ? 4 : 2;
        if (desde + largo <= hmtx.size())
            std::memset(hmtx.data() + desde, 0, largo);
    }
}

} // namespace

// Copies each table of one face into a map. `indice` counts only for a collection ("ttcf"); a
// plain font starts at base 0 and ignores it.
Cara tablas(std::span<const uint8_t> f, uint32_t indice) {
    uint64_t base = 0;
    if (f.size() >= 4 && std::memcmp(f.data(), "ttcf", 4) == 0) {
        if (f.size() < 12)
            truncada();
        uint32_t caras = u32(f, 8);
        if (indice >= caras)
            throw Error(formatear("la colección tiene {} caras; no existe la {}", caras, indice));
        uint64_t entrada = 12 + 4 * uint64_t{indice};
        if (entrada + 4 > f.size())
            truncada();
        base = u32(f, entrada);
        if (base + 4 > f.size())
            truncada();
    }
    if (base + 6 > f.size())
        truncada();
    Cara r;
    r.version = u32(f, base);
    uint32_t n = u16(f, base + 4);
    for (uint64_t i = 0; i < n; ++i) {
        if (i >= (f.size() - base) / 16)
            throw Error("directorio truncado");
        uint64_t registro = base + 12 + 16 * i;
        if (registro + 16 > f.size())
            truncada();
        // Held in 64 bits so that the sum of two 32-bit values cannot wrap and pass the check.
        uint64_t desde = u32(f, registro + 8), largo = u32(f, registro + 12);
        if (desde + largo > f.size())
            throw Error("tabla fuera del archivo");
        Etiqueta e{static_cast<char>(f[registro]), static_cast<char>(f[registro + 1]),
                   static_cast<char>(f[registro + 2]), static_cast<char>(f[registro + 3])};
        // Table offsets count from the start of the file, not from `base`, also inside a
        // collection. If a tag is repeated, the last record wins.
        r.tablas[e].assign(f.begin() + desde, f.begin() + desde + largo);
    }
    return r;
}

// Returns n + 1 offsets, so glyph g spans r[g] to r[g + 1], the last one included. The short
// format stores half the offset: 0x0123 means 0x0246. The order of the offsets is not checked
// here.
std::vector<uint32_t> leer_loca(std::span<const uint8_t> loca, bool largo, uint32_t n) {
    std::vector<uint32_t> r;
    r.reserve(uint64_t{n} + 1);
    for (uint64_t i = 0; i <= n; ++i) {
        if (largo) {
            if (4 * i + 4 > loca.size())
                truncada();
            r.push_back(u32(loca, 4 * i));
        } else {
            if (2 * i + 2 > loca.size())
                truncada();
            r.push_back(uint32_t{u16(loca, 2 * i)} * 2);
        }
    }
    return r;
}

// Takes the tables by value because it edits head: the adjustment field at byte 8 must be zero
// while the checksums are computed. It is filled in last, once the whole file is laid out, so that
// the file's words add up to 0xB1B0AFBA.
std::vector<uint8_t> escribir(uint32_t version, Tablas tablas) {
    auto head = tablas.find(etiqueta("head"));
    bool con_head = head != tablas.end() && head->second.size() >= 12;
    if (con_head)
        poner32(head->second, 8, 0);

    uint16_t n = static_cast<uint16_t>(tablas.size());
    // Search fields of the directory, from the largest power of two not above n. For 9 tables:
    // power 8, exponent 3, range 128 and remainder 16 · 9 − 128 = 16.
    uint16_t potencia = 1, exponente = 0;
    while (n > 0 && potencia * 2 <= n) {
        potencia *= 2;
        ++exponente;
    }
    uint16_t rango = n == 0 ? 0 : static_cast<uint16_t>(16 * potencia);
    std::vector<uint8_t> r;
    anadir32(r, version);
    r.resize(12);
    poner16(r, 4, n);
    poner16(r, 6, rango);
    poner16(r, 8, n == 0 ? 0 : exponente);
    poner16(r, 10, static_cast<uint16_t>(16 * n - rango));

    uint64_t posicion = 12 + 16 * uint64_t{n}, posicion_head = 0;
    for (const auto &[e, datos] : tablas) {
        r.insert(r.end(), e.begin(), e.end());
        anadir32(r, suma(datos));
        anadir32(r, static_cast<uint32_t>(posicion));
        anadir32(r, static_cast<uint32_t>(datos.size()));
        if (e == etiqueta("head"))
            posicion_head = posicion;
        // Must advance exactly as the padding in the next loop does; the directory itself records
        // the unpadded length.
        posicion += (datos.size() + 3) / 4 * 4;
    }
    for (const auto &[e, datos] : tablas) {
        r.insert(r.end(), datos.begin(), datos.end());
        rellenar(r);
    }
    // A head shorter than 12 bytes has no room for the adjustment: writing it would overwrite
    // the table after it.
    if (con_head)
        poner32(r, posicion_head + 8, 0xB1B0AFBAu - suma(r));
    return r;
}

std::vector<uint8_t> subconjunto_truetype(std::span<const uint8_t> fuente, uint32_t indice,
                                          const std::set<uint16_t> &glifos) {
    auto cara = tablas(fuente, indice);
    auto &t = cara.tablas;
    auto *head = buscar(t, "head");
    auto *maxp = buscar(t, "maxp");
    auto *loca = buscar(t, "loca");
    auto *glyf = buscar(t, "glyf");
    if (!head)
        throw Error("falta la tabla head");
    if (!maxp)
        throw Error("falta la tabla maxp");
    if (!loca)
        throw Error("la fuente no es TrueType (sin loca): no se puede subconjuntar");
    if (!glyf)
        throw Error("la fuente no es TrueType (sin glyf)");
    // Covers the fields read below: the glyph count at maxp bytes 4 and 5, and the loca format at
    // head bytes 50 and 51.
    if (maxp->size() < 6 || head->size() < 52)
        truncada();
    uint32_t numero_glifos = u16(*maxp, 4);
    bool largo = (*head)[50] != 0 || (*head)[51] != 0;
    auto offsets = leer_loca(*loca, largo, numero_glifos);

    // Glyph 0, the one shown for missing characters, is kept even when not requested.
    std::set<uint16_t> guardados{0};
    for (uint16_t g : glifos)
        if (g < numero_glifos)
            guardados.insert(g);
    cerrar_compuestos(*glyf, offsets, numero_glifos, guardados);

    std::vector<uint8_t> nuevo_glyf, nueva_loca;
    for (uint32_t g = 0; g < numero_glifos; ++g) {
        // Written for every glyph, kept or not, so a dropped one gets two equal offsets, which
        // means empty. If glyphs 0 and 2 are kept with 10 and 20 bytes and glyph 1 is dropped,
        // loca is 0, 12, 12, 32.
        anadir32(nueva_loca, static_cast<uint32_t>(nuevo_glyf.size()));
        uint64_t desde = offsets[g], hasta = offsets[g + 1];
        if (guardados.count(static_cast<uint16_t>(g)) && desde < hasta && hasta <= glyf->size()) {
            nuevo_glyf.insert(nuevo_glyf.end(), glyf->begin() + desde, glyf->begin() + hasta);
            rellenar(nuevo_glyf);
        }
    }
    anadir32(nueva_loca, static_cast<uint32_t>(nuevo_glyf.size()));

    Tablas nuevas;
    // No other table is carried over, cmap included, so users of the result must address glyphs by
    // number.
    for (const char(*nombre)[5] : {&"head", &"hhea", &"maxp", &"cvt ", &"prep", &"hmtx", &"fpgm"})
        if (auto *tabla = buscar(t, *nombre))
            nuevas[etiqueta(*nombre)] = *tabla;
    nuevas[etiqueta("loca")] = std::move(nueva_loca);
    nuevas[etiqueta("glyf")] = std::move(nuevo_glyf);

    auto hhea = nuevas.find(etiqueta("hhea")), hmtx = nuevas.find(etiqueta("hmtx"));
    if (hhea != nuevas.end() && hmtx != nuevas.end())
        vaciar_metricas(hhea->second, hmtx->second, numero_glifos, guardados);
    // The new loca has 4-byte offsets whatever the source used, so head must declare the long
    // format or readers would misread it.
    poner16(nuevas[etiqueta("head")], 50, 1);
    return escribir(cara.version, std::move(nuevas));
}

// A font that is not a collection comes back byte for byte, whatever `indice` says; a face from a
// collection is rebuilt with all its tables.
std::vector<uint8_t> extraer_cara(std::span<const uint8_t> fuente, uint32_t indice) {
    if (fuente.size() < 4 || std::memcmp(fuente.data(), "ttcf", 4) != 0)
        return {fuente.begin(), fuente.end()};
    auto cara = tablas(fuente, indice);
    return escribir(cara.version, std::move(cara.tablas));
}

} // namespace plumara_core::subconjunto

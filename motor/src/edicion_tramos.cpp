// A paragraph as styled runs, and the boxes of the page's other paragraphs.

#include "motor/edicion.h"

#include "motor/edicion_interno.h"
#include "motor/unicode.h"

#include <cmath>
#include <cstdio>

#include <unicode/uchar.h>

namespace plumara_core::edicion {

namespace detalle {

bool es_alfanumerico(char32_t c) {
    if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9'))
        return true;
    // Must come before the cast to ICU's signed type, as larger values are not code points.
    if (c > 0x10FFFF)
        return false;
    if (unicode::es_letra(c))
        return true;
    auto tipo = u_charType(static_cast<UChar32>(c));
    return tipo == U_DECIMAL_DIGIT_NUMBER || tipo == U_LETTER_NUMBER || tipo == U_OTHER_NUMBER;
}

std::string un_decimal(float v) {
    // Enough for any finite float: the largest has 39 digits, plus sign, point, decimal and
    // terminator.
    char b[64];
    std::snprintf(b, sizeof b, "%.1f", static_cast<double>(v));
    return b;
}

} // namespace detalle

// `r` is left, bottom, right, top. Half a point of overlap is tolerated on each side: a box
// starting at 100 does not collide with one ending at 100.4, since 100 < 99.9 is false.
bool Vecino::solapa(const std::array<float, 4> &r) const {
    return izq < r[2] - 0.5f && der > r[0] + 0.5f && abajo < r[3] - 0.5f && arriba > r[1] + 0.5f;
}

// One analysis of the page serves both results, so the chosen paragraph and its neighbours share
// the same numbering. `indice` counts from 0, and an index past the end throws.
std::pair<Parrafo, std::vector<Vecino>> parrafo_y_vecinos(const DocumentoPdfium &doc,
                                                          uint32_t pagina, uint32_t indice,
                                                          const ContextoFuentes &contexto) {
    const Pdfium &api = doc.api();
    auto p = cargar_pagina(doc, pagina);
    auto ps = analisis::analizar_con(api, p.get(), &contexto);
    if (indice >= ps.size())
        throw Error(formatear("la página tiene {} párrafos; no existe el {}", ps.size(), indice));
    Parrafo elegido = ps[indice];
    // Called for its effect on the copy's `subrayado` marks; the list of rules is not needed here.
    subrayados_de(api, p.get(), elegido.lineas);
    std::vector<Vecino> vecinos;
    for (uint32_t i = 0; i < ps.size(); ++i) {
        if (i == indice)
            continue;
        const auto &primera = ps[i].lineas.front();
        const auto &ultima = ps[i].lineas.back();
        Vecino v;
        v.izq = ps[i].izquierda();
        // The vertical extent is estimated from the baselines: a single line at 100 with size 10
        // reaches from 97.5 to 108.
        v.abajo = ultima.base - 0.25f * ultima.tam;
        v.der = ps[i].derecha();
        v.arriba = primera.base + 0.8f * primera.tam;
        v.base = primera.base;
        vecinos.push_back(v);
    }
    return {std::move(elegido), std::move(vecinos)};
}

// The document gets its own shared copy of the bytes, so it does not depend on the caller's span.
std::pair<Parrafo, std::vector<TramoRico>>
leer_parrafo(const Pdfium &api, std::span<const uint8_t> bytes, uint32_t pagina, uint32_t indice) {
    auto contexto = ContextoFuentes::de_bytes(bytes, pagina + 1);
    auto doc = DocumentoPdfium::abrir(
        api, std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end()));
    auto [p, vecinos] = parrafo_y_vecinos(doc, pagina, indice, contexto);
    auto ricos = tramos_ricos(p);
    return {std::move(p), std::move(ricos)};
}

// Walks the paragraph character by character and opens a new run only where the look changes, so
// runs split by the PDF without a visible reason come out joined.
std::vector<TramoRico> tramos_ricos(const Parrafo &p) {
    // The appearance key of the paragraph's first run drawn as object `objeto`.
    auto apariencia_de = [&](std::optional<uint32_t> objeto) -> std::optional<std::string> {
        if (!objeto)
            return std::nullopt;
        for (const auto &l : p.lineas)
            for (const auto &t : l.tramos)
                if (t.objeto == *objeto)
                    return t.apariencia();
        return std::nullopt;
    };
    std::vector<TramoRico> r;
    std::optional<std::string> apariencia_ultimo;
    for (const auto &[c, li, ti] : p.caracteres()) {
        const Tramo &t = p.lineas[li].tramos[ti];
        std::string texto;
        unicode::anadir_utf8(texto, c);
        if (!r.empty()) {
            auto &ultimo = r.back();
            const auto &e = ultimo.estilo;
            // A space joins the run before it whatever its own style, so spaces between words
            // never open a run; only a space that starts the paragraph does. Sizes may differ by
            // 0.05, so 11.98 and 12 stay together.
            if (c == U' ' ||
                (e.negrita == t.negrita && e.cursiva == t.cursiva && e.color == t.color &&
                 std::fabs(e.tam - t.tam) <= 0.05f && e.subrayado == t.subrayado && !e.familia &&
                 apariencia_ultimo == std::optional<std::string>(t.apariencia()))) {
                ultimo.texto += texto;
                continue;
            }
        }
        TramoRico n;
        n.texto = std::move(texto);
        n.estilo.modelo = t.objeto;
        n.estilo.color = t.color;
        n.estilo.tam = t.tam;
        n.estilo.negrita = t.negrita;
        n.estilo.cursiva = t.cursiva;
        n.estilo.subrayado = t.subrayado;
        // `modelo` names an object, and one object may be drawn as several runs. The key is
        // therefore that of the object's first run, which can differ from that of `t`.
        apariencia_ultimo = apariencia_de(n.estilo.modelo);
        r.push_back(std::move(n));
    }
    return r;
}

// Chooses the style of the piece with the most letters and digits, so punctuation does not decide:
// a plain "(" scores (0, 1) and a bold "casa" (4, 4), and bold wins. Total length settles equal
// counts.
Estilo estilo_palabra(std::span<const std::pair<std::string, Estilo>> piezas) {
    const Estilo *mejor = nullptr;
    std::pair<size_t, size_t> clave_mejor{0, 0};
    for (const auto &[texto, estilo] : piezas) {
        auto u = unicode::utf8_a_u32(texto);
        size_t alfanumericos = 0;
        for (char32_t c : u)
            alfanumericos += detalle::es_alfanumerico(c);
        std::pair<size_t, size_t> clave{alfanumericos, u.size()};
        // With `>=`, the later of two equal pieces wins. Without pieces the result is a default
        // `Estilo`.
        if (!mejor || clave >= clave_mejor) {
            mejor = &estilo;
            clave_mejor = clave;
        }
    }
    return mejor ? *mejor : Estilo{};
}

} // namespace plumara_core::edicion

/*
 * Reads a PDF font into a table of widths and white-space codes, and uses it to take marked glyphs
 * out of shown text without moving the rest. leer_fuente fills the Fuente from the font's width
 * arrays, its embedded CMap, /Differences and /ToUnicode; conocida reports whether codes and
 * widths could be worked out. partir cuts a string into codes by that table. reescribir_texto
 * relies on the same cut to pair codes with marks, so the marks must be counted in that order.
 */
#include "motor/censura.h"

#include "motor/censura_interno.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace plumara_core::censura {

namespace {

using QOH = QPDFObjectHandle;

// Avoids casting an out-of-range float, which is undefined. The negated test also sends NaN to 0,
// and 4294967295.0f is really 2^32, so whatever passes both tests fits.
uint32_t codigo(float v) {
    if (!(v > 0))
        return 0;
    if (v >= 4294967295.0f)
        return UINT32_MAX;
    return static_cast<uint32_t>(v);
}

// A /W array mixes two forms: `10 [500 600]` gives CID 10 width 500 and CID 11 width 600, while
// `20 29 700` gives CIDs 20 to 29 width 700. The first entry that fits neither ends the reading;
// widths already stored stay.
void leer_w(QOH w, Fuente &f) {
    if (!w.isArray())
        return;
    auto v = w.getArrayAsVector();
    size_t i = 0;
    while (i < v.size()) {
        auto c = num(v[i]);
        if (!c)
            return;
        if (i + 1 < v.size() && v[i + 1].isArray()) {
            uint32_t k = codigo(*c);
            for (const auto &e : v[i + 1].getArrayAsVector()) {
                if (auto a = num(e))
                    f.anchos[k] = *a;
                ++k;
            }
            i += 2;
            continue;
        }
        if (i + 2 < v.size()) {
            auto c2 = num(v[i + 1]), a = num(v[i + 2]);
            if (c2 && a) {
                // Spans are cut to 65536 CIDs. A 32-bit counter would wrap and never pass an end
                // of UINT32_MAX.
                uint64_t desde = codigo(*c), hasta = std::min<uint64_t>(codigo(*c2), desde + 65535);
                for (uint64_t k = desde; k <= hasta; ++k)
                    f.anchos[static_cast<uint32_t>(k)] = *a;
                i += 3;
                continue;
            }
        }
        return;
    }
}

// The tokens of a CMap that matter here: hexadecimal strings (as bytes), numbers and words.
std::vector<std::string> fichas(const std::string &s) {
    std::vector<std::string> r;
    size_t i = 0;
    while (i < s.size() && r.size() < 2000000) {
        char c = s[i];
        if (c == '%') {
            while (i < s.size() && s[i] != '\n' && s[i] != '\r')
                ++i;
        } else if (c == '<' && i + 1 < s.size() && s[i + 1] != '<') {
            std::string h;
            for (++i; i < s.size() && s[i] != '>'; ++i)
                if (std::isxdigit(static_cast<unsigned char>(s[i])))
                    h += s[i];
            // A missing last digit counts as 0, as in PDF strings: `<2>` becomes the byte 0x20.
            if (h.size() % 2)
                h += '0';
            // The leading "<" tells hexadecimal tokens, even empty ones, from words; readers drop
            // it with substr(1).
            std::string b = "<";
            for (size_t k = 0; k < h.size(); k += 2)
                b += static_cast<char>(std::stoi(h.substr(k, 2), nullptr, 16));
            r.push_back(b);
            ++i;
        } else if (c == '[' || c == ']') {
            r.push_back(std::string(1, c));
            ++i;
        } else if (std::isspace(static_cast<unsigned char>(c)) || c == '(' || c == ')' ||
                   c == '{' || c == '}' || c == '<' || c == '>') {
            ++i;
        } else {
            size_t j = i;
            while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j])) &&
                   std::string("[]<>(){}%").find(s[j]) == std::string::npos)
                ++j;
            r.push_back(s.substr(i, j - i));
            i = j;
        }
    }
    return r;
}

// Big-endian: the bytes 01 02 give 258. Past four bytes only the last four count.
uint32_t valor(const std::string &b) {
    uint32_t v = 0;
    for (unsigned char c : b)
        v = (v << 8) | c;
    return v;
}

// An embedded CMap: known when it uses no other CMap, writes horizontally and gives at least
// one code space range of codes up to 4 bytes.
void leer_cmap(QOH cmap, Fuente &f) {
    // Cleared first, so that the early returns below leave the font unknown.
    f.conocida = false;
    std::string datos;
    try {
        auto b = cmap.getStreamData(qpdf_dl_generalized);
        datos = b->getSize() > 4000000
                    ? std::string()
                    : std::string(reinterpret_cast<char *>(b->getBuffer()), b->getSize());
    } catch (const std::exception &) {
        return;
    }
    auto wm = num(cmap.getDict().getKey("/WMode"));
    if (datos.find("usecmap") != std::string::npos || (wm && *wm != 0) ||
        datos.find("/WMode 1") != std::string::npos)
        return;
    auto t = fichas(datos);
    auto hex = [](const std::string &x) { return !x.empty() && x[0] == '<'; };
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == "begincodespacerange") {
            // The inner loop ends on the first token that does not fit, normally the end word, and
            // the outer ++i steps over it. The other blocks work alike.
            for (i = i + 1; i + 1 < t.size() && hex(t[i]) && hex(t[i + 1]); i += 2) {
                auto a = t[i].substr(1), b = t[i + 1].substr(1);
                // partir compares both limits byte by byte over one length, so they must be
                // equally long.
                if (a.size() != b.size() || a.empty() || a.size() > 4)
                    return;
                f.espacios.push_back({a, b});
            }
        } else if (t[i] == "begincidrange") {
            // With `<0020> <007E> 1`, cid_de later gives the code 0x22 the CID 3.
            for (i = i + 1; i + 2 < t.size() && hex(t[i]) && hex(t[i + 1]) && !hex(t[i + 2]);
                 i += 3)
                f.cids.emplace_back(
                    valor(t[i].substr(1)), valor(t[i + 1].substr(1)),
                    static_cast<uint32_t>(std::strtoul(t[i + 2].c_str(), nullptr, 10)));
        } else if (t[i] == "begincidchar") {
            for (i = i + 1; i + 1 < t.size() && hex(t[i]) && !hex(t[i + 1]); i += 2) {
                auto c = valor(t[i].substr(1));
                f.cids.emplace_back(
                    c, c, static_cast<uint32_t>(std::strtoul(t[i + 1].c_str(), nullptr, 10)));
            }
        }
    }
    f.conocida = !f.espacios.empty();
}

// PDFium reads a font's codes through its ToUnicode map first: the codes mapped there are white
// space exactly when they map to a space or a no-break space. A map too large to read changes
// nothing.
void blancos_de_a_unicode(QOH mapa, Fuente &f) {
    if (!mapa.isStream())
        return;
    std::string datos;
    try {
        auto b = mapa.getStreamData(qpdf_dl_generalized);
        if (b->getSize() > 1000000)
            return;
        datos.assign(reinterpret_cast<char *>(b->getBuffer()), b->getSize());
    } catch (const std::exception &) {
        return;
    }
    auto t = fichas(datos);
    auto hex = [](const std::string &x) { return !x.empty() && x[0] == '<'; };
    // `largo` is the destination's size in bytes. Only a single UTF-16 unit can be white, so a
    // code mapped to several characters is not.
    auto es_blanco = [](uint32_t destino, size_t largo) {
        return largo == 2 && (destino == 0x20 || destino == 0xA0);
    };
    // `desde` and `hasta` as read (a "<" and the code's bytes), the first code mapped to
    // `destino` and the next ones to the values after it.
    auto poner = [&](const std::string &desde, const std::string &hasta, uint32_t destino,
                     size_t largo) {
        if (desde.size() != hasta.size() || desde.size() < 2 || desde.size() > 5)
            return;
        uint32_t a = valor(desde.substr(1)), b = valor(hasta.substr(1));
        if (b < a)
            return;
        // One-byte codes have their own set, since 0x20 and 0x0020 are different codes with the
        // same value.
        auto &blancos = desde.size() == 2 ? f.blancos : f.blancos_largos;
        // The new mapping overrides what was known of its codes. Only codes already in the set are
        // visited, as the range itself can span 2^32.
        for (auto it = blancos.lower_bound(a); it != blancos.end() && *it <= b;)
            it = es_blanco(destino + (*it - a), largo) ? std::next(it) : blancos.erase(it);
        // Finds the white codes by subtraction: with `<0001> <0100> <0010>`, 0x20 lies 0x10 past
        // the destination, so code 0x11 is white, and 0xA0 gives code 0x91.
        for (uint32_t espacio : {0x20u, 0xA0u})
            if (largo == 2 && espacio >= destino && espacio - destino <= b - a)
                blancos.insert(a + (espacio - destino));
    };
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == "beginbfchar") {
            for (i = i + 1; i + 1 < t.size() && hex(t[i]) && hex(t[i + 1]); i += 2)
                poner(t[i], t[i], valor(t[i + 1].substr(1)), t[i + 1].size() - 1);
        } else if (t[i] == "beginbfrange") {
            for (i = i + 1; i + 2 < t.size() && hex(t[i]) && hex(t[i + 1]);) {
                if (hex(t[i + 2])) {
                    poner(t[i], t[i + 1], valor(t[i + 2].substr(1)), t[i + 2].size() - 1);
                    i += 3;
                } else if (t[i + 2] == "[") {
                    // One destination per code, from the first.
                    auto codigo = t[i];
                    size_t j = i + 3;
                    for (; j < t.size() && hex(t[j]) && codigo.size() >= 2; ++j) {
                        poner(codigo, codigo, valor(t[j].substr(1)), t[j].size() - 1);
                        // Adds one to the big-endian code, with carry: 00 FF becomes 01 00. Index
                        // 0 holds the "<" and must not change.
                        for (size_t k = codigo.size() - 1; k >= 1; --k)
                            if (++codigo[k] != 0)
                                break;
                    }
                    i = j < t.size() && t[j] == "]" ? j + 1 : j;
                } else {
                    break;
                }
            }
        }
    }
}

// A code that no entry covers gets CID 0, the CID of the undefined glyph.
uint32_t cid_de(const Fuente &f, uint32_t c) {
    // Later entries take precedence, as a CMap reads them in order.
    for (auto it = f.cids.rbegin(); it != f.cids.rend(); ++it) {
        auto [desde, hasta, cid] = *it;
        if (desde <= c && c <= hasta)
            return cid + (c - desde);
    }
    return 0;
}

} // namespace

// Without code spaces the string is cut into pieces of bytes_por_codigo; with them, lengths 1 to 4
// are tried at each position, shortest first. Leftover or unmatched bytes give nothing for the
// whole string, since a wrong cut would shift every code after it.
std::optional<std::vector<Codigo>> partir(const Fuente &f, const std::string &s) {
    std::vector<Codigo> r;
    if (f.espacios.empty()) {
        const size_t bpc = static_cast<size_t>(f.bytes_por_codigo);
        if (s.size() % bpc != 0)
            return std::nullopt;
        for (size_t i = 0; i < s.size(); i += bpc)
            r.push_back(
                {bpc == 2 ? (uint32_t(uint8_t(s[i])) << 8 | uint8_t(s[i + 1])) : uint8_t(s[i]),
                 bpc});
        return r;
    }
    size_t i = 0;
    while (i < s.size()) {
        bool hecho = false;
        for (size_t n = 1; n <= 4 && !hecho && i + n <= s.size(); ++n)
            for (const auto &[a, b] : f.espacios) {
                if (a.size() != n)
                    continue;
                // A code space bounds each byte separately: 0x8230 lies between 0x8140 and 0x9FFC
                // as a number, yet it is outside because its second byte 0x30 is under 0x40.
                bool dentro = true;
                for (size_t k = 0; k < n && dentro; ++k) {
                    auto x = uint8_t(s[i + k]);
                    dentro = uint8_t(a[k]) <= x && x <= uint8_t(b[k]);
                }
                if (dentro) {
                    r.push_back({valor(s.substr(i, n)), n});
                    i += n;
                    hecho = true;
                    break;
                }
            }
        if (!hecho)
            return std::nullopt;
    }
    return r;
}

// Row-vector matrices [a b c d e f]: m applies first, then n. Moving by 10 and then doubling gives
// an offset of 20; the other order gives 10.
Matriz mult(const Matriz &m, const Matriz &n) {
    return {m[0] * n[0] + m[1] * n[2],        m[0] * n[1] + m[1] * n[3],
            m[2] * n[0] + m[3] * n[2],        m[2] * n[1] + m[3] * n[3],
            m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
}

// /Type0 fonts are finished in the first branch, with widths by CID; the others store widths by
// character code. For those, white space starts from defaults that /Differences and then
// /ToUnicode override, so that order must stay. Unusable dictionaries return early with what is
// set so far.
Fuente leer_fuente(QPDFObjectHandle d) {
    Fuente f;
    if (!d.isDictionary())
        return f;
    auto sub = d.getKey("/Subtype");
    std::string tipo = sub.isName() ? sub.getName() : "";
    if (tipo == "/Type0") {
        f.bytes_por_codigo = 2;
        auto enc = d.getKey("/Encoding");
        bool h = enc.isName() && !enc.isIndirect() && enc.getName() == "/Identity-H";
        bool v = enc.isName() && !enc.isIndirect() && enc.getName() == "/Identity-V";
        auto desc = d.getKey("/DescendantFonts");
        if (!desc.isArray() || desc.getArrayNItems() < 1 || !desc.getArrayItem(0).isDictionary())
            return f;
        auto hija = desc.getArrayItem(0);
        f.ancho_defecto = num(hija.getKey("/DW")).value_or(1000.0f);
        leer_w(hija.getKey("/W"), f);
        f.vertical = v;
        f.conocida = h || v;
        // A predefined CMap of fixed two-byte codes (UCS-2) gives CIDs this code cannot look up,
        // but without /W every CID has the default width.
        if (enc.isName() && !enc.isIndirect() && enc.getName().ends_with("-UCS2-H") &&
            !hija.getKey("/W").isArray())
            f.conocida = true;
        if (enc.isStream())
            leer_cmap(enc, f);
        blancos_de_a_unicode(d.getKey("/ToUnicode"), f);
        return f;
    }
    float escala = 1;
    if (tipo == "/Type3") {
        auto m = nums(d.getKey("/FontMatrix"));
        // Type 3 widths are in glyph space, and /FontMatrix brings them to thousandths: with 0.01
        // the scale is 10, and a width of 50 becomes 500.
        if (!m.empty())
            escala = m[0] * 1000;
    }
    uint32_t primero = codigo(num(d.getKey("/FirstChar")).value_or(0));
    auto w = nums(d.getKey("/Widths"));
    for (size_t i = 0; i < w.size(); ++i)
        f.anchos[primero + static_cast<uint32_t>(i)] = w[i] * escala;
    f.conocida = !w.empty();
    f.blancos = {32, 160};
    auto enc = d.getKey("/Encoding");
    if (enc.isDictionary() && enc.getKey("/Differences").isArray()) {
        // Names before the first number have no code and are skipped. `[32 /space /exclam]` makes
        // 32 white and takes 33 out.
        long long c = -1;
        for (auto &e : enc.getKey("/Differences").getArrayAsVector()) {
            if (e.isInteger()) {
                c = e.getIntValue();
            } else if (e.isName() && c >= 0 && c < 256) {
                auto n = e.getName();
                // PDFium reads a code named .notdef as a space too.
                if (n == "/space" || n == "/uni0020" || n == "/nbspace" || n == "/uni00A0" ||
                    n == "/.notdef")
                    f.blancos.insert(uint32_t(c));
                else
                    f.blancos.erase(uint32_t(c));
                ++c;
            }
        }
    }
    blancos_de_a_unicode(d.getKey("/ToUnicode"), f);
    if (w.empty()) {
        if (auto estandar = interno::anchos_estandar(d)) {
            // NaN marks a code without a glyph. Left out of anchos, it falls to the NaN default
            // below, which makes reescribir_texto keep it.
            for (uint32_t c = 0; c < 256; ++c)
                if (!std::isnan((*estandar)[c]))
                    f.anchos[c] = (*estandar)[c];
            // A code that names no glyph of the font draws nothing, and readers do not agree on
            // its advance: it stays where it is.
            f.ancho_defecto = std::numeric_limits<float>::quiet_NaN();
            f.conocida = true;
            return f;
        }
    }
    auto fd = d.getKey("/FontDescriptor");
    if (fd.isDictionary())
        if (auto mw = num(fd.getKey("/MissingWidth")))
            f.ancho_defecto = *mw * escala;
    return f;
}

// Rewrites an array of strings and numbers, with one mark per glyph counted across all the
// strings. Kept bytes gather in `guardado`, which is flushed before a number goes out so that the
// order holds; strings with no number between them merge. Another element type, a string that
// cannot be split, or a count of marks that differs from the glyphs gives nothing instead of a
// partial result.
std::optional<std::vector<QPDFObjectHandle>>
reescribir_texto(const std::vector<QPDFObjectHandle> &elementos, const std::vector<bool> &marcas,
                 const Fuente &fuente, const Estado &e) {
    std::vector<QOH> r;
    std::string guardado;
    size_t p = 0;
    auto volcar = [&] {
        if (!guardado.empty()) {
            r.push_back(QOH::newString(guardado));
            guardado.clear();
        }
    };
    for (auto el : elementos) {
        if (el.isInteger() || el.isReal()) {
            volcar();
            r.push_back(el.shallowCopy());
            continue;
        }
        if (!el.isString())
            return std::nullopt;
        auto s = el.getStringValue();
        auto codigos = partir(fuente, s);
        if (!codigos)
            return std::nullopt;
        size_t i = 0;
        for (const auto &cod : *codigos) {
            const uint32_t c = cod.valor;
            const size_t bpc = cod.largo;
            if (p == marcas.size())
                return std::nullopt;
            bool quitar = marcas[p++];
            // With an embedded CMap the widths are keyed by CID; otherwise the code itself is the
            // key.
            auto it = fuente.anchos.find(fuente.espacios.empty() ? c : cid_de(fuente, c));
            float w = it == fuente.anchos.end() ? fuente.ancho_defecto : it->second;
            // Without a known width no number could hold the place, so the glyph stays even when
            // marked.
            if (std::isnan(w))
                quitar = false;
            if (!quitar) {
                guardado.append(s, i, bpc);
                i += bpc;
                continue;
            }
            i += bpc;
            volcar();
            // One number for each glyph, its width as the font gives it: readers then add up
            // the same advances as for the glyph, and what follows lands where it was drawn.
            float esp = (bpc == 1 && c == 32) ? e.espaciado_palabras : 0.0f;
            // Width 500, character spacing 0.2 and size 10 give 500 + 0.2 × 1000 / 10 = 520.
            // Numbers in a text array are subtracted from the position, so writing -520 moves
            // forward.
            float avance = w + (e.espaciado_caracteres + esp) * 1000.0f / e.tamano;
            if (std::fabs(avance) > 0.0001f)
                r.push_back(QOH::newReal(-static_cast<double>(avance), 4, true));
        }
    }
    if (p != marcas.size())
        return std::nullopt;
    volcar();
    return r;
}

} // namespace plumara_core::censura

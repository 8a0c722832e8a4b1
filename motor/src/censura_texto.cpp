#include "censura.h"

#include "censura_interno.h"

#include <cmath>
#include <limits>

namespace plumara_core::censura {

namespace {

using QOH = QPDFObjectHandle;

uint32_t codigo(float v) {
    if (!(v > 0))
        return 0;
    if (v >= 4294967295.0f)
        return UINT32_MAX;
    return static_cast<uint32_t>(v);
}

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

} // namespace

Matriz mult(const Matriz &m, const Matriz &n) {
    return {m[0] * n[0] + m[1] * n[2],        m[0] * n[1] + m[1] * n[3],
            m[2] * n[0] + m[3] * n[2],        m[2] * n[1] + m[3] * n[3],
            m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
}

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
        return f;
    }
    float escala = 1;
    if (tipo == "/Type3") {
        auto m = nums(d.getKey("/FontMatrix"));
        if (!m.empty())
            escala = m[0] * 1000;
    }
    uint32_t primero = codigo(num(d.getKey("/FirstChar")).value_or(0));
    auto w = nums(d.getKey("/Widths"));
    for (size_t i = 0; i < w.size(); ++i)
        f.anchos[primero + static_cast<uint32_t>(i)] = w[i] * escala;
    f.conocida = !w.empty();
    f.blancos = {32};
    auto enc = d.getKey("/Encoding");
    if (enc.isDictionary() && enc.getKey("/Differences").isArray()) {
        long long c = -1;
        for (auto &e : enc.getKey("/Differences").getArrayAsVector()) {
            if (e.isInteger()) {
                c = e.getIntValue();
            } else if (e.isName() && c >= 0 && c < 256) {
                auto n = e.getName();
                if (n == "/space" || n == "/uni0020" || n == "/nbspace" || n == "/uni00A0")
                    f.blancos.insert(uint32_t(c));
                else
                    f.blancos.erase(uint32_t(c));
                ++c;
            }
        }
    }
    if (w.empty()) {
        if (auto estandar = interno::anchos_estandar(d)) {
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

std::optional<std::vector<QPDFObjectHandle>>
reescribir_texto(const std::vector<QPDFObjectHandle> &elementos, const std::vector<bool> &marcas,
                 const Fuente &fuente, const Estado &e) {
    std::vector<QOH> r;
    std::string guardado;
    float pendiente = 0;
    size_t p = 0;
    auto volcar = [&] {
        if (!guardado.empty()) {
            r.push_back(QOH::newString(guardado));
            guardado.clear();
        }
        if (std::fabs(pendiente) > 0.0001f) {
            r.push_back(QOH::newReal(static_cast<double>(pendiente), 4, true));
            pendiente = 0;
        }
    };
    const size_t bpc = static_cast<size_t>(fuente.bytes_por_codigo);
    for (auto el : elementos) {
        if (el.isInteger() || el.isReal()) {
            volcar();
            r.push_back(el.shallowCopy());
            continue;
        }
        if (!el.isString())
            return std::nullopt;
        auto s = el.getStringValue();
        if (s.size() % bpc != 0)
            return std::nullopt;
        for (size_t i = 0; i < s.size(); i += bpc) {
            uint32_t c = static_cast<uint8_t>(s[i]);
            if (bpc == 2)
                c = (c << 8) | static_cast<uint8_t>(s[i + 1]);
            if (p == marcas.size())
                return std::nullopt;
            bool quitar = marcas[p++];
            auto it = fuente.anchos.find(c);
            float w = it == fuente.anchos.end() ? fuente.ancho_defecto : it->second;
            if (std::isnan(w))
                quitar = false;
            if (!quitar) {
                if (std::fabs(pendiente) > 0.0001f) {
                    if (!guardado.empty()) {
                        r.push_back(QOH::newString(guardado));
                        guardado.clear();
                    }
                    r.push_back(QOH::newReal(static_cast<double>(pendiente), 4, true));
                    pendiente = 0;
                }
                guardado.append(s, i, bpc);
            } else {
                if (!guardado.empty()) {
                    r.push_back(QOH::newString(guardado));
                    guardado.clear();
                }
                float esp = (bpc == 1 && c == 32) ? e.espaciado_palabras : 0.0f;
                pendiente -= w + (e.espaciado_caracteres + esp) * 1000.0f / e.tamano;
            }
        }
    }
    if (p != marcas.size())
        return std::nullopt;
    volcar();
    return r;
}

} // namespace plumara_core::censura

#include "analisis.h"

#include "cirugia.h"
#include "plumara_core.h"
#include "unicode.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace plumara_core::analisis {

namespace {

std::string minusculas(std::string s) {
    for (auto &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return s;
}

bool solo_espacios(const std::string &texto) {
    // Most runs start with a letter: no need to decode them whole.
    if (!texto.empty() && static_cast<unsigned char>(texto[0]) < 0x80 &&
        !unicode::es_espacio(static_cast<unsigned char>(texto[0])))
        return false;
    for (char32_t c : unicode::utf8_a_u32(texto))
        if (!unicode::es_espacio(c))
            return false;
    return true;
}

std::string nombre_base(const Pdfium &api, FPDF_FONT f) {
    if (!f)
        return {};
    size_t n = api.FPDFFont_GetBaseFontName(f, nullptr, 0);
    if (n <= 1)
        return {};
    std::string s(n, '\0');
    api.FPDFFont_GetBaseFontName(f, s.data(), n);
    s.resize(std::min(n - 1, s.find('\0')));
    return unicode::u32_a_utf8(unicode::utf8_a_u32(s));
}

std::array<uint8_t, 4> color_de(const Pdfium &api, FPDF_PAGEOBJECT o) {
    unsigned int r = 0, g = 0, b = 0, a = 0;
    if (!api.FPDFPageObj_GetFillColor(o, &r, &g, &b, &a) || r > 255 || g > 255 || b > 255 ||
        a > 255)
        return {0, 0, 0, 255};
    return {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b),
            static_cast<uint8_t>(a)};
}

// Bold and italic from the font facts when there are any, else from what PDFium says.
void estilo(const Pdfium &api, FPDF_FONT f, Tramo &t) {
    int banderas = f ? api.FPDFFont_GetFlags(f) : 0;
    bool cursiva_pdfium = banderas > 0 && (banderas & 64);
    if (t.info) {
        t.negrita = t.info->peso > 599;
        t.cursiva = t.info->cursiva || cursiva_pdfium;
        return;
    }
    int peso = f ? api.FPDFFont_GetWeight(f) : -1;
    t.negrita = minusculas(t.fuente).find("bold") != std::string::npos || peso == 600 ||
                peso == 700 || peso == 800 || peso == 900;
    t.cursiva = cursiva_pdfium;
}

// UTF-16LE with a terminator, as PDFium encodes its wide strings: a code point beyond the basic
// plane as a surrogate pair, anything else as its low 16 bits.
void anadir_utf16le(std::vector<unsigned char> &b, uint32_t c) {
    auto unidad = [&](uint32_t u) {
        b.push_back(static_cast<unsigned char>(u & 0xff));
        b.push_back(static_cast<unsigned char>((u >> 8) & 0xff));
    };
    if (c >= 0x10000 && c <= 0x10ffff) {
        c -= 0x10000;
        unidad(0xd800 + (c >> 10));
        unidad(0xdc00 + (c & 0x3ff));
    } else {
        unidad(c);
    }
}

// What FPDFTextObj_GetText answers for every text object of the page, in one pass over the text
// page: asked object by object, PDFium walks all the page's characters for each. The same rules:
// the object's characters in the text page's order; a space right after one of them is kept; and
// between two stretches of them split by other text, a line break when the second starts at
// another height than the last break.
std::unordered_map<FPDF_PAGEOBJECT, std::string>
textos_de_objetos(const Pdfium &api, const std::unique_lock<std::recursive_mutex> &cerrojo,
                  FPDF_TEXTPAGE tp) {
    const int n = std::max(0, api.FPDFText_CountChars(tp));
    std::vector<FPDF_PAGEOBJECT> objetos(n);
    std::vector<uint32_t> codigos(n);
    // How many characters before each index are not a space.
    std::vector<int> no_espacios(n + 1, 0);
    for (int k = 0; k < n; ++k) {
        objetos[k] = api.FPDFText_GetTextObject.con(cerrojo, tp, k);
        codigos[k] = api.FPDFText_GetUnicode.con(cerrojo, tp, k);
        no_espacios[k + 1] = no_espacios[k] + (codigos[k] != U' ');
    }
    struct Estado {
        std::vector<unsigned char> utf16;
        float altura = 0;
        int ultimo = -1;
    };
    std::unordered_map<FPDF_PAGEOBJECT, Estado> estados;
    // The object of the previous character: most characters follow one of their own object.
    FPDF_PAGEOBJECT previo = nullptr;
    Estado *e = nullptr;
    for (int k = 0; k < n; ++k) {
        if (!objetos[k])
            continue;
        if (objetos[k] != previo) {
            previo = objetos[k];
            e = &estados[previo];
        }
        const int desde = e->ultimo + 1;
        // Characters of other objects since this one's last (or since the start): the first, a
        // space, is kept; any that is not a space asks for a break.
        const bool contiguo = e->ultimo >= 0 && desde == k;
        if (!contiguo) {
            if (e->ultimo >= 0 && codigos[desde] == U' ')
                anadir_utf16le(e->utf16, U' ');
            if (no_espacios[k] - no_espacios[desde] > 0) {
                double x = 0, y = 0;
                api.FPDFText_GetCharOrigin.con(cerrojo, tp, k, &x, &y);
                const float altura = static_cast<float>(y);
                if (std::fabs(e->altura - altura) > 0) {
                    e->altura = altura;
                    if (!e->utf16.empty()) {
                        anadir_utf16le(e->utf16, U'\r');
                        anadir_utf16le(e->utf16, U'\n');
                    }
                }
            }
        }
        if (codigos[k])
            anadir_utf16le(e->utf16, codigos[k]);
        e->ultimo = k;
    }
    std::unordered_map<FPDF_PAGEOBJECT, std::string> r;
    r.reserve(estados.size());
    for (auto &[o, e] : estados) {
        if (e.ultimo + 1 < n && codigos[e.ultimo + 1] == U' ')
            anadir_utf16le(e.utf16, U' ');
        const auto usados = static_cast<unsigned long>(e.utf16.size() + 2);
        e.utf16.push_back(0);
        e.utf16.push_back(0);
        r.emplace(o, utf16le_con_terminador_a_utf8(e.utf16, usados));
    }
    return r;
}

} // namespace

ContextoFuentes ContextoFuentes::de(QPDF &pdf, uint32_t pagina) {
    ContextoFuentes c;
    for (auto &op : cirugia::operaciones_texto(pdf, pagina)) {
        c.fuentes.push_back(std::move(op.fuente));
        c.cadenas.push_back(std::move(op.cadenas));
        c.espaciados.push_back(op.espaciado);
    }
    c.info = fuentes::fuentes_de_pagina(pdf, pagina);
    c.anchos = fuentes::anchos_de_pagina(pdf, pagina);
    c.con_notdef = fuentes::con_notdef(pdf, pagina);
    return c;
}

ContextoFuentes ContextoFuentes::de_bytes(std::span<const uint8_t> bytes, uint32_t pagina) {
    QPDF pdf;
    con_error_propio([&] {
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("PDF", reinterpret_cast<const char *>(bytes.data()), bytes.size());
    });
    return de(pdf, pagina);
}

std::string Tramo::apariencia() const {
    if (info)
        return formatear("{}|{}|{}", info->familia.value_or(info->nombre), info->peso,
                         info->cursiva ? "true" : "false");
    if (fuente.size() > 7 && fuente[6] == '+' &&
        std::all_of(fuente.begin(), fuente.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
        return fuente.substr(7);
    return fuente;
}

std::vector<Tramo> tramos(const Pdfium &api, FPDF_PAGE pagina, const ContextoFuentes *contexto) {
    // Held once for the thousands of calls below, each of which would take it again.
    auto cerrojo = api.bloquear();
    FPDF_TEXTPAGE tp = api.FPDFText_LoadPage(pagina);
    if (!tp)
        throw ErrorPdfium(pdfium_cte::ERR_PAGE);
    TextoPdfium texto_pagina(tp, CerrarTextoPdfium{&api});

    int n = std::max(0, api.FPDFPage_CountObjects(pagina));
    std::vector<FPDF_PAGEOBJECT> objetos;
    size_t de_texto = 0;
    for (int i = 0; i < n; ++i) {
        objetos.push_back(api.FPDFPage_GetObject(pagina, i));
        de_texto += objetos.back() &&
                    api.FPDFPageObj_GetType(objetos.back()) == pdfium_cte::FPDF_PAGEOBJ_TEXT;
    }
    // The context holds only operators that show something, as PDFium's objects do; when the
    // counts still differ (text before any font), the k-th operator is not the k-th object and
    // its font facts would belong to another run.
    if (contexto && contexto->fuentes.size() != de_texto)
        contexto = nullptr;

    auto textos = textos_de_objetos(api, cerrojo, tp);
    std::vector<Tramo> r;
    uint32_t ordinal = 0;
    for (uint32_t i = 0; i < objetos.size(); ++i) {
        FPDF_PAGEOBJECT o = objetos[i];
        if (!o || api.FPDFPageObj_GetType(o) != pdfium_cte::FPDF_PAGEOBJ_TEXT)
            continue;
        uint32_t k = ordinal++;
        Tramo t;
        if (auto it = textos.find(o); it != textos.end())
            t.texto = std::move(it->second);
        if (t.texto.empty())
            continue;
        t.objeto = i;
        t.ordinal = k;
        t.blanco = solo_espacios(t.texto);
        FS_MATRIX m{};
        if (!api.FPDFPageObj_GetMatrix(o, &m))
            throw Error(formatear("PDFium no puede dar la matriz del objeto {}", i));
        t.x = m.e;
        t.base = m.f;
        FS_QUADPOINTSF q{};
        if (!api.FPDFPageObj_GetRotatedBounds(o, &q))
            throw Error(formatear("PDFium no puede dar los límites del objeto {}", i));
        t.derecha = std::fmax(std::fmax(q.x1, q.x2), std::fmax(q.x3, q.x4));
        FPDF_FONT f = api.FPDFTextObj_GetFont(o);
        t.fuente = nombre_base(api, f);
        if (contexto && k < contexto->fuentes.size() && contexto->fuentes[k]) {
            t.recurso = contexto->fuentes[k];
            if (auto it = contexto->info.find(*t.recurso); it != contexto->info.end())
                t.info = it->second;
        }
        if (contexto && k < contexto->espaciados.size())
            t.espaciado = contexto->espaciados[k];
        estilo(api, f, t);
        t.color = color_de(api, o);
        if (t.recurso && k < contexto->cadenas.size()) {
            std::string codigos;
            for (const auto &c : contexto->cadenas[k])
                codigos += c;
            if (auto it = contexto->anchos.find(*t.recurso); it != contexto->anchos.end())
                t.avance = it->second.avance(codigos);
        }
        float tam = 0;
        api.FPDFTextObj_GetFontSize(o, &tam);
        t.tam = tam * m.d;
        r.push_back(std::move(t));
    }
    return r;
}

std::vector<Parrafo> analizar_con(const Pdfium &api, FPDF_PAGE pagina,
                                  const ContextoFuentes *contexto) {
    auto ls = lineas(tramos(api, pagina, contexto));
    float izquierda = INFINITY, derecha = -INFINITY;
    for (const auto &l : ls) {
        izquierda = std::fmin(izquierda, l.izquierda);
        derecha = std::fmax(derecha, l.derecha);
    }
    auto ps = parrafos(std::move(ls));
    for (auto &p : ps)
        detectar_alineacion(p, izquierda, derecha);
    return ps;
}

std::vector<Parrafo> analizar(const Pdfium &api, FPDF_PAGE pagina) {
    return analizar_con(api, pagina, nullptr);
}

} // namespace plumara_core::analisis

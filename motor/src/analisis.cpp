#include "motor/analisis.h"

#include "motor/contenido_objetos.h"
#include "motor/objetos.h"
#include "motor/plumara_core.h"
#include "motor/unicode.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string_view>

namespace plumara_core::analisis {

namespace {

using objetos::minusculas;

bool solo_espacios(const std::string &texto) {
    // Most runs start with a letter: no need to decode them whole.
    if (!texto.empty() && static_cast<unsigned char>(texto[0]) < 0x80 &&
        !unicode::es_espacio(static_cast<unsigned char>(texto[0])))
        return false;
    for (size_t i = 0; i < texto.size();)
        if (!unicode::es_espacio(unicode::leer_utf8(texto, i)))
            return false;
    return true;
}

using Cerrojo = std::unique_lock<std::recursive_mutex>;

// What PDFium says of a font, asked once per page and font.
struct Fuente {
    FPDF_FONT f = nullptr;
    std::string nombre; // base font name, subset tag included
    int banderas = 0;
    std::optional<bool> negrita; // from the name and weight, asked only without font facts
};

std::string nombre_base(const Pdfium &api, const Cerrojo &cerrojo, FPDF_FONT f) {
    if (!f)
        return {};
    size_t n = api.FPDFFont_GetBaseFontName.con(cerrojo, f, nullptr, 0);
    if (n <= 1)
        return {};
    std::string s(n, '\0');
    api.FPDFFont_GetBaseFontName.con(cerrojo, f, s.data(), n);
    s.resize(std::min(n - 1, s.find('\0')));
    std::string r;
    unicode::anadir_saneado(r, s);
    return r;
}

// The fonts of a page's runs: most runs share one or two.
class Fuentes {
public:
    Fuentes(const Pdfium &api, const Cerrojo &cerrojo) : api_(api), cerrojo_(cerrojo) {}

    Fuente &de(FPDF_FONT f) {
        if (ultima_ < fuentes_.size() && fuentes_[ultima_].f == f)
            return fuentes_[ultima_];
        for (ultima_ = 0; ultima_ < fuentes_.size(); ++ultima_)
            if (fuentes_[ultima_].f == f)
                return fuentes_[ultima_];
        Fuente &r = fuentes_.emplace_back();
        r.f = f;
        r.nombre = nombre_base(api_, cerrojo_, f);
        r.banderas = f ? api_.FPDFFont_GetFlags.con(cerrojo_, f) : 0;
        return r;
    }

    bool negrita(Fuente &f) {
        if (!f.negrita) {
            int peso = f.f ? api_.FPDFFont_GetWeight.con(cerrojo_, f.f) : -1;
            f.negrita = minusculas(f.nombre).find("bold") != std::string::npos || peso == 600 ||
                        peso == 700 || peso == 800 || peso == 900;
        }
        return *f.negrita;
    }

private:
    const Pdfium &api_;
    const Cerrojo &cerrojo_;
    std::vector<Fuente> fuentes_;
    size_t ultima_ = 0;
};

std::array<uint8_t, 4> color_de(const Pdfium &api, const Cerrojo &cerrojo, FPDF_PAGEOBJECT o) {
    unsigned int r = 0, g = 0, b = 0, a = 0;
    if (!api.FPDFPageObj_GetFillColor.con(cerrojo, o, &r, &g, &b, &a) || r > 255 || g > 255 ||
        b > 255 || a > 255)
        return {0, 0, 0, 255};
    return {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b),
            static_cast<uint8_t>(a)};
}

// Bold and italic from the font facts when there are any, else from what PDFium says.
void estilo(Fuentes &fuentes, Fuente &f, Tramo &t) {
    bool cursiva_pdfium = f.banderas > 0 && (f.banderas & 64);
    if (t.info) {
        t.negrita = t.info->peso > 599;
        t.cursiva = t.info->cursiva || cursiva_pdfium;
        return;
    }
    t.negrita = fuentes.negrita(f);
    t.cursiva = cursiva_pdfium;
}

// A text object of the page and its place among all the page's objects.
using ObjetoTexto = std::pair<FPDF_PAGEOBJECT, uint32_t>;

// What FPDFTextObj_GetText answers for each of `objetos`, in one pass over the text page: asked
// object by object, PDFium walks all the page's characters for each. The same rules: the
// object's characters in the text page's order; a space right after one of them is kept; and
// between two stretches of them split by other text, a line break when the second starts at
// another height than the last break. PDFium writes each code into UTF-16 (unicode::Utf16AUtf8);
// code 2, its mark for a hyphen that breaks a word at the end of a line, is written as the hyphen
// drawn.
std::vector<std::string> textos_de_objetos(const Pdfium &api, const Cerrojo &cerrojo,
                                           FPDF_TEXTPAGE tp,
                                           const std::vector<ObjetoTexto> &objetos) {
    const int n = std::max(0, api.FPDFText_CountChars.con(cerrojo, tp));
    struct Caracter {
        uint32_t codigo;
        int no_espacios; // characters before this one that are not a space
    };
    // Every entry is written before it is read.
    auto cs = std::make_unique_for_overwrite<Caracter[]>(static_cast<size_t>(n));
    struct Estado {
        unicode::Utf16AUtf8 texto;
        float altura = 0;
        int ultimo = -1;
        bool escrito = false; // some code unit written
    };
    std::vector<Estado> estados(objetos.size());
    auto anadir = [](Estado &e, char32_t c) {
        e.texto.punto(c);
        e.escrito = true;
    };
    // Characters come mostly object after object: the next object is tried before a search.
    size_t siguiente = 0;
    std::vector<std::pair<FPDF_PAGEOBJECT, size_t>> ordenados;
    auto buscar = [&](FPDF_PAGEOBJECT o) -> Estado * {
        if (siguiente < objetos.size() && objetos[siguiente].first == o)
            return &estados[siguiente++];
        if (ordenados.empty()) {
            ordenados.reserve(objetos.size());
            for (size_t i = 0; i < objetos.size(); ++i)
                ordenados.emplace_back(objetos[i].first, i);
            std::sort(ordenados.begin(), ordenados.end());
        }
        auto it = std::lower_bound(ordenados.begin(), ordenados.end(),
                                   std::pair<FPDF_PAGEOBJECT, size_t>(o, 0));
        // Objects inside forms are not the page's own.
        if (it == ordenados.end() || it->first != o)
            return nullptr;
        siguiente = it->second + 1;
        return &estados[it->second];
    };
    // The object of the previous character: most characters follow one of their own object.
    FPDF_PAGEOBJECT previo = nullptr;
    Estado *e = nullptr;
    int no_espacios = 0;
    for (int k = 0; k < n; ++k) {
        FPDF_PAGEOBJECT o = api.FPDFText_GetTextObject.con(cerrojo, tp, k);
        const uint32_t codigo = api.FPDFText_GetUnicode.con(cerrojo, tp, k);
        cs[k] = {codigo, no_espacios};
        no_espacios += codigo != U' ';
        if (!o)
            continue;
        if (o != previo) {
            previo = o;
            e = buscar(o);
        }
        if (!e)
            continue;
        const int desde = e->ultimo + 1;
        // Characters of other objects since this one's last (or since the start): the first, a
        // space, is kept; any that is not a space asks for a break.
        const bool contiguo = e->ultimo >= 0 && desde == k;
        if (!contiguo) {
            if (e->ultimo >= 0 && cs[desde].codigo == U' ')
                anadir(*e, U' ');
            if (cs[k].no_espacios - cs[desde].no_espacios > 0) {
                double x = 0, y = 0;
                api.FPDFText_GetCharOrigin.con(cerrojo, tp, k, &x, &y);
                const float altura = static_cast<float>(y);
                if (std::fabs(e->altura - altura) > 0) {
                    e->altura = altura;
                    if (e->escrito) {
                        anadir(*e, U'\r');
                        anadir(*e, U'\n');
                    }
                }
            }
        }
        if (codigo)
            anadir(*e, codigo == 2 ? U'-' : codigo);
        e->ultimo = k;
    }
    std::vector<std::string> r(objetos.size());
    for (size_t i = 0; i < estados.size(); ++i) {
        Estado &e = estados[i];
        if (e.ultimo < 0)
            continue;
        if (e.ultimo + 1 < n && cs[e.ultimo + 1].codigo == U' ')
            anadir(e, U' ');
        r[i] = e.texto.terminar();
    }
    return r;
}

} // namespace

ContextoFuentes ContextoFuentes::de(QPDF &pdf, uint32_t pagina) {
    ContextoFuentes c;
    for (auto &op : contenido_objetos::operaciones_texto(pdf, pagina)) {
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
        std::all_of(fuente.begin(), fuente.begin() + 6,
                    [](char c) { return c >= 'A' && c <= 'Z'; }))
        return fuente.substr(7);
    return fuente;
}

FS_MATRIX componer(const FS_MATRIX &a, const FS_MATRIX &b) {
    return {a.a * b.a + a.b * b.c, a.a * b.b + a.b * b.d,       a.c * b.a + a.d * b.c,
            a.c * b.b + a.d * b.d, a.e * b.a + a.f * b.c + b.e, a.e * b.b + a.f * b.d + b.f};
}

std::array<float, 4> transformar_caja(const FS_MATRIX &m, float l, float b, float r, float t) {
    std::array<float, 4> c{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (auto [x, y] : {std::pair{l, b}, {r, b}, {l, t}, {r, t}}) {
        float px = m.a * x + m.c * y + m.e, py = m.b * x + m.d * y + m.f;
        c[0] = std::fmin(c[0], px);
        c[1] = std::fmin(c[1], py);
        c[2] = std::fmax(c[2], px);
        c[3] = std::fmax(c[3], py);
    }
    return c;
}

bool aplanar_anotaciones(const Pdfium &api, FPDF_PAGE pagina) {
    auto cerrojo = api.bloquear();
    // Without /AS, PDFium flattens a dictionary of appearance states through its first entry and
    // falls when that entry names an object it cannot read. A state no entry has (as a string,
    // which a stream appearance ignores) leaves such an annotation out instead.
    static constexpr unsigned short SIN_ESTADO[] = {'?', 0};
    const int n = api.FPDFPage_GetAnnotCount.con(cerrojo, pagina);
    for (int i = 0; i < n; ++i) {
        FPDF_ANNOTATION a = api.FPDFPage_GetAnnot.con(cerrojo, pagina, i);
        if (!a)
            continue;
        // The length counts the UTF-16 terminator: 2 is an empty value.
        if (api.FPDFAnnot_HasKey.con(cerrojo, a, "AP") &&
            api.FPDFAnnot_GetStringValue.con(cerrojo, a, "AS", nullptr, 0) <= 2)
            api.FPDFAnnot_SetStringValue.con(cerrojo, a, "AS", SIN_ESTADO);
        api.FPDFPage_CloseAnnot.con(cerrojo, a);
    }
    // 0: display flattening (annotations hidden or not for display stay out); 1: flattened.
    return api.FPDFPage_Flatten.con(cerrojo, pagina, 0) == 1;
}

std::vector<ObjetoAnidado> objetos_anidados(const Pdfium &api, FPDF_PAGE pagina) {
    auto cerrojo = api.bloquear();
    std::vector<ObjetoAnidado> r;
    std::set<FPDF_PAGEOBJECT> vistas;
    auto entrar = [&](auto &yo, FPDF_PAGEOBJECT f, const FS_MATRIX &fuera, uint32_t raiz,
                      int nivel) -> void {
        FS_MATRIX m{};
        if (nivel > PROFUNDIDAD_MAXIMA || !vistas.insert(f).second ||
            !api.FPDFPageObj_GetMatrix.con(cerrojo, f, &m))
            return;
        // The form's objects are given in its own space: its matrix, then the outer ones.
        FS_MATRIX dentro = componer(m, fuera);
        int n = std::max(0, api.FPDFFormObj_CountObjects.con(cerrojo, f));
        for (int j = 0; j < n && r.size() < MAX_OBJETOS_ANIDADOS; ++j) {
            FPDF_PAGEOBJECT o =
                api.FPDFFormObj_GetObject.con(cerrojo, f, static_cast<unsigned long>(j));
            if (!o)
                continue;
            int tipo = api.FPDFPageObj_GetType.con(cerrojo, o);
            r.push_back({o, dentro, raiz, tipo, nivel, f});
            if (tipo == pdfium_cte::FPDF_PAGEOBJ_FORM)
                yo(yo, o, dentro, raiz, nivel + 1);
        }
    };
    int n = std::max(0, api.FPDFPage_CountObjects.con(cerrojo, pagina));
    for (int i = 0; i < n && r.size() < MAX_OBJETOS_ANIDADOS; ++i) {
        FPDF_PAGEOBJECT o = api.FPDFPage_GetObject.con(cerrojo, pagina, i);
        if (!o)
            continue;
        int tipo = api.FPDFPageObj_GetType.con(cerrojo, o);
        r.push_back({o, FS_MATRIX{1, 0, 0, 1, 0, 0}, static_cast<uint32_t>(i), tipo, 0});
        if (tipo == pdfium_cte::FPDF_PAGEOBJ_FORM)
            entrar(entrar, o, FS_MATRIX{1, 0, 0, 1, 0, 0}, static_cast<uint32_t>(i), 1);
    }
    return r;
}

std::vector<Tramo> tramos(const Pdfium &api, FPDF_PAGE pagina, const ContextoFuentes *contexto,
                          bool con_formas) {
    // Held once for the thousands of calls below, each of which would take it again.
    auto cerrojo = api.bloquear();
    FPDF_TEXTPAGE tp = api.FPDFText_LoadPage.con(cerrojo, pagina);
    if (!tp)
        throw ErrorPdfium(pdfium_cte::ERR_PAGE);
    TextoPdfium texto_pagina(tp, CerrarTextoPdfium{&api});

    int n = std::max(0, api.FPDFPage_CountObjects.con(cerrojo, pagina));
    std::vector<ObjetoTexto> objetos;
    for (int i = 0; i < n; ++i) {
        FPDF_PAGEOBJECT o = api.FPDFPage_GetObject.con(cerrojo, pagina, i);
        if (o && api.FPDFPageObj_GetType.con(cerrojo, o) == pdfium_cte::FPDF_PAGEOBJ_TEXT)
            objetos.emplace_back(o, static_cast<uint32_t>(i));
    }
    // The context holds only operators that show something, as PDFium's objects do; when the
    // counts still differ (text before any font), the k-th operator is not the k-th object and
    // its font facts would belong to another run.
    if (contexto && contexto->fuentes.size() != objetos.size())
        contexto = nullptr;
    // Text inside forms comes after the page's own, so the context still matches those; the
    // matrix of each takes its form's space to the page's.
    const size_t propios = objetos.size();
    std::vector<FS_MATRIX> exteriores;
    if (con_formas)
        for (const auto &a : objetos_anidados(api, pagina))
            if (a.nivel > 0 && a.tipo == pdfium_cte::FPDF_PAGEOBJ_TEXT) {
                objetos.emplace_back(a.objeto, a.raiz);
                exteriores.push_back(a.matriz);
            }

    auto textos = textos_de_objetos(api, cerrojo, tp, objetos);
    Fuentes fuentes(api, cerrojo);
    std::vector<Tramo> r;
    r.reserve(objetos.size());
    for (uint32_t k = 0; k < objetos.size(); ++k) {
        if (textos[k].empty())
            continue;
        const auto [o, i] = objetos[k];
        Tramo &t = r.emplace_back();
        t.texto = std::move(textos[k]);
        t.objeto = i;
        t.ordinal = k;
        t.blanco = solo_espacios(t.texto);
        FS_MATRIX m{};
        if (!api.FPDFPageObj_GetMatrix.con(cerrojo, o, &m))
            throw Error(formatear("PDFium no puede dar la matriz del objeto {}", i));
        FS_QUADPOINTSF q{};
        if (!api.FPDFPageObj_GetRotatedBounds.con(cerrojo, o, &q))
            throw Error(formatear("PDFium no puede dar los límites del objeto {}", i));
        if (k >= propios) {
            const FS_MATRIX &fuera = exteriores[k - propios];
            m = componer(m, fuera);
            for (auto [x, y] :
                 {std::pair{&q.x1, &q.y1}, {&q.x2, &q.y2}, {&q.x3, &q.y3}, {&q.x4, &q.y4}}) {
                float px = fuera.a * *x + fuera.c * *y + fuera.e;
                *y = fuera.b * *x + fuera.d * *y + fuera.f;
                *x = px;
            }
        }
        t.x = m.e;
        t.base = m.f;
        t.derecha = std::fmax(std::fmax(q.x1, q.x2), std::fmax(q.x3, q.x4));
        Fuente &f = fuentes.de(api.FPDFTextObj_GetFont.con(cerrojo, o));
        t.fuente = f.nombre;
        if (contexto && k < contexto->fuentes.size() && contexto->fuentes[k]) {
            t.recurso = contexto->fuentes[k];
            if (auto it = contexto->info.find(*t.recurso); it != contexto->info.end())
                t.info = it->second;
        }
        if (contexto && k < contexto->espaciados.size())
            t.espaciado = contexto->espaciados[k];
        estilo(fuentes, f, t);
        t.color = color_de(api, cerrojo, o);
        if (t.recurso && k < contexto->cadenas.size()) {
            std::string codigos;
            for (const auto &c : contexto->cadenas[k])
                codigos += c;
            if (auto it = contexto->anchos.find(*t.recurso); it != contexto->anchos.end())
                t.avance = it->second.avance(codigos);
        }
        float tam = 0;
        api.FPDFTextObj_GetFontSize.con(cerrojo, o, &tam);
        t.tam = tam * m.d;
    }
    return r;
}

namespace {

// Ascender to descender of the common text faces, in em.
constexpr float ALTO_EM = 0.9f;

// A run whose stated size (font size × matrix) cannot be what it draws: not positive, or far
// shorter than its glyphs. A Type 3 font draws through its own matrix, in units of the font's
// choosing, so its stated size says nothing of its glyphs when that matrix is not the usual
// thousandth, and a font matrix that turns y over (for text that the text matrix or the CTM turns
// over too) makes it negative. Such runs, when they lie level, take the size their glyphs draw
// at: the tallest run of the font among `ts`, as a share of its stated size, scales them all.
// With font facts, a run is level when the font matrix and the run's together draw upright, and
// only Type 3 runs qualify; without them, when the run's matrix has no turn or slant. Their
// widths no longer measure in the new size and are dropped; their spacing follows it. With
// `solo_por_alto`, a Type 3 run's other matrix is no reason: only glyphs far taller than the size.
bool escalar_tamanos(const Pdfium &api, const Cerrojo &cerrojo, FPDF_PAGE pagina,
                     const std::vector<Tramo *> &ts, bool con_contexto, bool solo_por_alto) {
    struct Medida {
        Tramo *tramo;
        float alto;
    };
    std::map<std::string, std::vector<Medida>> por_fuente;
    for (Tramo *p : ts) {
        Tramo &t = *p;
        if (t.blanco || t.tam == 0 || (con_contexto && !(t.info && t.info->matriz)))
            continue;
        FPDF_PAGEOBJECT o = api.FPDFPage_GetObject.con(cerrojo, pagina, int(t.objeto));
        FS_MATRIX m{};
        float izq = 0, abajo = 0, der = 0, arriba = 0;
        if (!o || api.FPDFPageObj_GetType.con(cerrojo, o) != pdfium_cte::FPDF_PAGEOBJ_TEXT ||
            !api.FPDFPageObj_GetMatrix.con(cerrojo, o, &m) ||
            !api.FPDFPageObj_GetBounds.con(cerrojo, o, &izq, &abajo, &der, &arriba) ||
            !(arriba > abajo))
            continue;
        float alto = arriba - abajo;
        bool creible = t.tam > 0 && alto <= 3 * t.tam + 2;
        bool nivelado = false;
        if (con_contexto) {
            // The glyphs' x and y axes on the page: the font matrix, then the run's.
            const auto &f = *t.info->matriz;
            float a = f[0] * m.a + f[1] * m.c, b = f[0] * m.b + f[1] * m.d;
            float c = f[2] * m.a + f[3] * m.c, d = f[2] * m.b + f[3] * m.d;
            nivelado = a > 0 && d > 0 && std::fabs(b) < 0.01f * a && std::fabs(c) < 0.01f * d;
            creible = creible && (solo_por_alto || std::fabs(std::fabs(f[3]) - 0.001f) < 0.0001f);
        } else {
            nivelado =
                m.a > 0 && std::fabs(m.b) < 0.01f * m.a && std::fabs(m.c) < 0.01f * std::fabs(m.d);
        }
        if (!creible && nivelado)
            por_fuente[con_contexto ? *t.recurso : t.fuente].push_back({&t, alto});
    }
    bool cambiado = false;
    for (auto &[_, medidas] : por_fuente) {
        float escala = 0;
        for (const auto &m : medidas)
            escala = std::fmax(escala, m.alto / std::fabs(m.tramo->tam));
        for (const auto &m : medidas) {
            Tramo &t = *m.tramo;
            float dicho = std::fabs(t.tam);
            t.tam = dicho * escala / ALTO_EM;
            t.espaciado *= dicho / t.tam;
            t.avance.reset();
            cambiado = true;
        }
    }
    return cambiado;
}

// Per paragraph. Grouping has already been done with the stated sizes, as the listing without
// font facts does it.
void tamanos_de_parrafos(const Pdfium &api, FPDF_PAGE pagina, std::vector<Parrafo> &ps,
                         bool con_contexto) {
    auto cerrojo = api.bloquear();
    for (auto &p : ps) {
        std::vector<Tramo *> ts;
        for (auto &l : p.lineas)
            for (auto &t : l.tramos)
                ts.push_back(&t);
        if (!escalar_tamanos(api, cerrojo, pagina, ts, con_contexto, false))
            continue;
        for (auto &l : p.lineas) {
            l.tam = 0;
            for (const auto &t : l.tramos)
                l.tam = std::fmax(l.tam, t.tam);
        }
    }
}

} // namespace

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
    tamanos_de_parrafos(api, pagina, ps, contexto != nullptr);
    return ps;
}

void tamanos_dibujados(const Pdfium &api, FPDF_PAGE pagina, std::vector<Tramo> &tramos) {
    std::vector<Tramo *> ts;
    for (auto &t : tramos)
        ts.push_back(&t);
    escalar_tamanos(api, api.bloquear(), pagina, ts, true, true);
}

std::vector<Parrafo> analizar(const Pdfium &api, FPDF_PAGE pagina) {
    return analizar_con(api, pagina, nullptr);
}

} // namespace plumara_core::analisis

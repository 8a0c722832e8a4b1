// Which font writes each style of new text: the paragraph's own when it can show the characters,
// else an installed face loaded into the document with two-byte codes.

#include "motor/edicion_interno.h"

#include "motor/unicode.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <set>
#include <variant>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

namespace plumara_core::edicion {

namespace {

int32_t orden(float v) {
    int32_t b = std::bit_cast<int32_t>(v);
    return b < 0 ? b ^ 0x7fffffff : b;
}

bool tiene_espacio_ascii(const std::string &s) {
    return s.find(' ') != std::string::npos;
}

std::string nombre_estilo(bool negrita, bool cursiva) {
    if (negrita && cursiva)
        return "negrita cursiva";
    if (negrita)
        return "negrita";
    return cursiva ? "cursiva" : "normal";
}

std::string nombre_visible(const fuentes::InfoFuente &i) {
    if (!i.nombre_pdf.empty())
        return i.nombre_pdf;
    if (!i.familia)
        return formatear("(sin nombre, {})", i.subtipo);
    return formatear("{} ({})", *i.familia, i.subtipo);
}

std::string lista_caracteres(std::u32string_view cs) {
    std::string r = "[";
    for (size_t k = 0; k < cs.size(); ++k) {
        r += k ? ", '" : "'";
        unicode::anadir_utf8(r, cs[k]);
        r += "'";
    }
    return r + "]";
}

// A free text object: created, measured and destroyed.
std::optional<float> ancho_libre(const DocumentoPdfium &doc, FPDF_FONT f, float tam,
                                 const std::u16string &texto) {
    const Pdfium &api = doc.api();
    auto l = api.bloquear();
    FPDF_PAGEOBJECT o = api.FPDFPageObj_CreateTextObj(doc.get(), f, tam);
    if (!o)
        return std::nullopt;
    ObjetoPdfium objeto(o, DestruirObjetoPdfium{&api});
    if (!api.FPDFText_SetText(o, reinterpret_cast<FPDF_WIDESTRING>(texto.c_str())))
        return std::nullopt;
    float izq = 0, abajo = 0, der = 0, arriba = 0;
    if (!api.FPDFPageObj_GetBounds(o, &izq, &abajo, &der, &arriba))
        return std::nullopt;
    return der - izq;
}

// The characters of `caracteres` that do not read back as written with `f`, sorted. A font
// whose codes PDFium cannot map from Unicode (a two-byte font without /ToUnicode and without a
// known character collection, embedded or not) writes every character as code 0, which no
// reader turns into text. The probe is put on the page, read through a text page and taken off
// again, before any content is generated.
std::u32string ilegibles(const DocumentoPdfium &doc, FPDF_PAGE pagina, FPDF_FONT f, float tam,
                         std::u32string_view caracteres) {
    // Control characters have no glyph to show and no reader gives them back: not asked for.
    std::u32string pedidos;
    for (char32_t c : caracteres)
        if (c >= 0x20 && !(c >= 0x7F && c <= 0x9F))
            pedidos += c;
    auto texto = unicode::utf8_a_utf16(unicode::u32_a_utf8(pedidos));
    std::u32string todos = std::move(pedidos);
    std::sort(todos.begin(), todos.end());
    if (texto.empty())
        return {};
    std::u16string leido = detalle::leido_de_vuelta(doc, pagina, f, tam > 0 ? tam : 12, texto);
    std::erase_if(leido, [](char16_t c) { return c == u' ' || c == u'\r' || c == u'\n'; });
    if (leido == texto)
        return {};
    auto vistos = unicode::utf8_a_u32(unicode::utf16_a_utf8(leido));
    std::u32string r;
    for (char32_t c : todos)
        if (vistos.find(c) == std::u32string::npos)
            r += c;
    return r;
}

// The codes the page draws with font resource `clave`, each once, in order of first appearance:
// one byte each for a simple font, two for a two-byte font with an Identity encoding; none for
// other encodings, whose code lengths the context does not know.
std::vector<uint32_t> codigos_de_pagina(const ContextoFuentes &c, const std::string &clave) {
    constexpr size_t tope = 4096;
    std::vector<uint32_t> r;
    auto a = c.anchos.find(clave);
    if (a == c.anchos.end())
        return r;
    const size_t largo = std::holds_alternative<fuentes::Anchos::Simple>(a->second.v) ? 1 : 2;
    std::set<uint32_t> vistos;
    for (size_t k = 0; k < c.fuentes.size() && k < c.cadenas.size(); ++k) {
        if (c.fuentes[k] != clave)
            continue;
        for (const auto &cadena : c.cadenas[k])
            for (size_t i = 0; i + largo <= cadena.size(); i += largo) {
                uint32_t codigo = static_cast<uint8_t>(cadena[i]);
                if (largo == 2)
                    codigo = codigo << 8 | static_cast<uint8_t>(cadena[i + 1]);
                if (vistos.insert(codigo).second) {
                    r.push_back(codigo);
                    if (r.size() == tope)
                        return r;
                }
            }
    }
    return r;
}

// What PDFium reads for each sequence of codes written with `f`. Every sequence is written as an
// object of its own, spread over the page (objects drawn at one place may be taken for a repeated
// glyph), read through one text page and taken off again.
std::vector<std::u32string> sondear(const DocumentoPdfium &doc, FPDF_PAGE pagina, FPDF_FONT f,
                                    const std::vector<std::vector<uint32_t>> &secuencias) {
    const Pdfium &api = doc.api();
    auto l = api.bloquear();
    constexpr float tam = 4;
    const float ancho = std::fmax(api.FPDF_GetPageWidthF(pagina), 100.0f);
    const float alto = std::fmax(api.FPDF_GetPageHeightF(pagina), 100.0f);
    const size_t columnas = std::max(1, static_cast<int>(ancho / (8 * tam)) - 1);
    const size_t filas = std::max(1, static_cast<int>(alto / (2 * tam)) - 1);
    std::vector<FPDF_PAGEOBJECT> puestos(secuencias.size(), nullptr);
    for (size_t k = 0; k < secuencias.size(); ++k) {
        FPDF_PAGEOBJECT o = api.FPDFPageObj_CreateTextObj(doc.get(), f, tam);
        if (!o)
            break;
        ObjetoPdfium objeto(o, DestruirObjetoPdfium{&api});
        if (!api.FPDFText_SetCharcodes(o, secuencias[k].data(), secuencias[k].size()))
            continue;
        const size_t celda = k % (columnas * filas);
        const auto capa = static_cast<float>(k / (columnas * filas));
        api.FPDFPageObj_Transform(
            o, 1, 0, 0, 1, static_cast<float>(celda % columnas) * 8 * tam + tam + capa * 0.7f,
            static_cast<float>(celda / columnas) * 2 * tam + tam + capa * 0.3f);
        api.FPDFPage_InsertObject(pagina, objeto.release());
        puestos[k] = o;
    }
    std::vector<std::u32string> leidos(secuencias.size());
    {
        TextoPdfium tp(api.FPDFText_LoadPage(pagina), CerrarTextoPdfium{&api});
        for (size_t k = 0; tp && k < puestos.size(); ++k) {
            if (!puestos[k])
                continue;
            unsigned long n = api.FPDFTextObj_GetText(puestos[k], tp.get(), nullptr, 0);
            if (n <= 2)
                continue;
            std::vector<unsigned short> b(n / 2);
            api.FPDFTextObj_GetText(puestos[k], tp.get(), b.data(), n);
            std::u16string u(b.begin(), b.end() - 1);
            auto &r = leidos[k];
            r = unicode::utf8_a_u32(unicode::utf16_a_utf8(u));
            // A space or a line break the text page adds after the object is not its own.
            while (r.size() > 1 && (r.back() == U' ' || r.back() == U'\r' || r.back() == U'\n'))
                r.pop_back();
        }
    }
    for (FPDF_PAGEOBJECT o : puestos)
        if (o && api.FPDFPage_RemoveObject(pagina, o))
            api.FPDFPageObj_Destroy(o);
    return leidos;
}

// What PDFium reads for each of `codigos` written with `f`: character → its first code, for the
// codes read as one character. A code read as nothing on its own (a blank glyph) is read again
// between two copies of a code read as a visible character.
std::map<char32_t, uint32_t> codigos_leidos(const DocumentoPdfium &doc, FPDF_PAGE pagina,
                                            FPDF_FONT f, const std::vector<uint32_t> &codigos) {
    std::vector<std::vector<uint32_t>> solos;
    for (uint32_t c : codigos)
        solos.push_back({c});
    auto leidos = sondear(doc, pagina, f, solos);
    std::map<char32_t, uint32_t> r;
    std::vector<uint32_t> otra_vez;
    std::optional<std::pair<char32_t, uint32_t>> guarda;
    for (size_t k = 0; k < codigos.size(); ++k) {
        const auto &u = leidos[k];
        if (u.size() != 1) {
            otra_vez.push_back(codigos[k]);
            continue;
        }
        r.emplace(u[0], codigos[k]);
        if (!guarda && u[0] > 0x20 && !unicode::es_espacio(u[0]))
            guarda = {u[0], codigos[k]};
    }
    if (!guarda || otra_vez.empty())
        return r;
    std::vector<std::vector<uint32_t>> entre;
    for (uint32_t c : otra_vez)
        entre.push_back({guarda->second, c, guarda->second});
    leidos = sondear(doc, pagina, f, entre);
    for (size_t k = 0; k < otra_vez.size(); ++k) {
        const auto &u = leidos[k];
        if (u.size() == 3 && u[0] == guarda->first && u[2] == guarda->first)
            r.emplace(u[1], otra_vez[k]);
    }
    return r;
}

// The page's own codes for every character of `caracteres`, when PDFium reads each of them back.
std::shared_ptr<const CodigosFuente> codigos_propios(const DocumentoPdfium &doc, FPDF_PAGE pagina,
                                                     FPDF_FONT f, const ContextoFuentes &c,
                                                     const std::string &clave,
                                                     std::u32string_view caracteres) {
    auto codigos = codigos_de_pagina(c, clave);
    if (codigos.empty())
        return nullptr;
    CodigosFuente r{codigos_leidos(doc, pagina, f, codigos), c.anchos.at(clave)};
    // Only codes the widths measure.
    std::erase_if(r.codigos, [&](const auto &p) {
        auto b = detalle::bytes_de_codigos(r, std::u32string(1, p.first));
        return !b || !r.anchos.avance(*b);
    });
    for (char32_t ch : caracteres)
        if (!r.codigos.count(ch))
            return nullptr;
    return std::make_shared<const CodigosFuente>(std::move(r));
}

// The model of a run or a style: the paragraph's run drawn as `objeto`, else the page's, else
// the paragraph's first non-blank run.
const Tramo &modelo_de(uint32_t objeto, const Parrafo &p, const std::vector<Tramo> &pagina,
                       const Tramo &modelo) {
    for (const auto &l : p.lineas)
        for (const auto &t : l.tramos)
            if (t.objeto == objeto)
                return t;
    for (const auto &t : pagina)
        if (t.objeto == objeto)
            return t;
    return modelo;
}

// What PDFium says of a font whose dictionary the page context did not read.
fuentes::InfoFuente info_de_pdfium(const Pdfium &api, FPDF_FONT f, const Tramo &m) {
    fuentes::InfoFuente i;
    i.nombre_pdf = m.fuente;
    auto [nombre, sub] = fuentes::sin_prefijo(m.fuente);
    i.nombre = nombre;
    i.subconjunto = sub;
    i.peso = m.negrita ? 700 : 400;
    i.cursiva = m.cursiva;
    int banderas = api.FPDFFont_GetFlags(f);
    if (banderas < 0)
        banderas = 0;
    i.monoespaciada = banderas & 1;
    i.simbolica = banderas & 4;
    i.incrustada = api.FPDFFont_GetIsEmbedded(f) == 1;
    if (!i.nombre.empty())
        i.serifa = (banderas & 2) != 0;
    return i;
}

// The width in em and the text of the paragraph's runs that look like `m`: the sample by which
// the catalogue ranks faces of similar width.
void muestra(const Parrafo &p, const Tramo &m, fuentes::Pedido &pedido) {
    auto clave = m.apariencia();
    float ancho = 0;
    std::string texto;
    for (const auto &l : p.lineas)
        for (size_t k = 0; k < l.tramos.size(); ++k) {
            const Tramo &t = l.tramos[k];
            if (t.blanco || t.apariencia() != clave || !(t.tam > 0))
                continue;
            if (t.avance) {
                ancho += t.avance->first;
            } else {
                float fin = t.derecha;
                if (k + 1 < l.tramos.size()) {
                    const Tramo &s = l.tramos[k + 1];
                    if (s.blanco || s.x < t.derecha + 0.15f * t.tam)
                        fin = s.x;
                }
                if (!(fin - t.x > 0))
                    continue;
                ancho += (fin - t.x) / t.tam;
            }
            texto += t.texto;
        }
    size_t visibles = 0;
    for (char32_t c : unicode::utf8_a_u32(texto))
        visibles += !unicode::es_espacio(c);
    if (visibles >= 5) {
        pedido.muestra = texto;
        pedido.ancho_muestra = ancho;
    }
}

struct Sustitucion {
    detalle::FuenteEstilo fuente;
    FuenteUsada usada;
};

// Nothing when no installed face has every character.
std::optional<Sustitucion> sustituir(const DocumentoPdfium &doc, const detalle::EstiloPedido &e,
                                     const fuentes::InfoFuente &i, const Parrafo &p, const Tramo &m,
                                     detalle::FuentesCargadas &cargadas) {
    auto pedido = fuentes::Pedido::de(i);
    muestra(p, m, pedido);
    if (e.familia) {
        pedido.familias = {fuentes::normalizar(*e.familia)};
        pedido.muestra.reset();
        pedido.ancho_muestra = 0;
    }
    if ((i.peso >= 600) != e.negrita)
        pedido.peso = e.negrita ? 700 : 400;
    pedido.cursiva = e.cursiva;
    std::u32string cubrir = e.caracteres + U" ";
    auto eleccion = fuentes::elegir_en(fuentes::catalogo(), pedido, cubrir);
    if (!eleccion)
        return std::nullopt;
    const auto &cara = eleccion->cara;
    uint32_t posicion;
    auto clave = std::make_pair(cara.ruta, cara.indice);
    if (auto it = cargadas.posiciones.find(clave); it != cargadas.posiciones.end()) {
        posicion = it->second;
    } else {
        auto datos = std::make_shared<const std::vector<uint8_t>>(fuentes::bytes_cara(cara));
        const Pdfium &api = doc.api();
        FPDF_FONT f =
            api.FPDFText_LoadFont(doc.get(), datos->data(), static_cast<uint32_t>(datos->size()),
                                  pdfium_cte::FPDF_FONT_TRUETYPE, 1);
        if (!f)
            throw Error("PDFium no admite la fuente").contexto("cargando " + cara.ruta.string());
        cargadas.manejadores.emplace_back(f, CerrarFuentePdfium{&api});
        cargadas.caras.push_back(
            std::make_unique<detalle::CaraFreeType>(datos, "fuente sustituta ilegible"));
        incrustacion::FuenteNueva n;
        n.nombre = cara.postscript;
        n.descripcion = formatear("{} {} ({})", cara.familia, cara.estilo, cara.ruta.string());
        n.datos = std::move(datos);
        cargadas.nuevas.push_back(std::move(n));
        posicion = static_cast<uint32_t>(cargadas.nuevas.size() - 1);
        cargadas.posiciones[clave] = posicion;
    }
    Sustitucion r;
    r.fuente.sustituta = posicion;
    r.fuente.fuente = cargadas.manejadores[posicion].get();
    r.fuente.cara = cargadas.caras[posicion].get();
    r.fuente.guarda = e.caracteres.empty() ? U'x' : e.caracteres.front();
    r.fuente.espaciado = espaciado(p.lineas, m);
    r.fuente.espacio = true;
    auto archivo = cara.ruta.filename().string();
    r.usada.usada = formatear("{} {} [{}]", cara.familia, cara.estilo,
                              unicode::u32_a_utf8(unicode::utf8_a_u32(archivo)));
    r.usada.sustituida = !e.familia || eleccion->etapa == 2 || eleccion->etapa == 3;
    r.usada.etapa = eleccion->etapa;
    return r;
}

} // namespace

namespace {

float mediana_superior(std::vector<float> muestras) {
    std::stable_sort(muestras.begin(), muestras.end(),
                     [](float a, float b) { return orden(a) < orden(b); });
    return muestras[muestras.size() / 2];
}

// Lines drawn as one run each (one object per line, its glyphs nudged by small adjustments) leave
// no run followed by another: each long run measures itself, from its origin to its right edge.
// Only a tightening is believed: a wider run may be a justified line or carry word gaps.
float espaciado_de_lineas(const std::vector<Linea> &lineas, const std::string &clave) {
    constexpr uint32_t minimo_codigos = 16; // the last glyph's side bearing stays below 0.01 em
    std::vector<float> muestras;
    for (const auto &l : lineas)
        for (const auto &t : l.tramos) {
            if (!t.avance || t.avance->second < minimo_codigos || t.blanco ||
                t.apariencia() != clave || !(t.tam > 0) || !(t.derecha > t.x))
                continue;
            muestras.push_back(((t.derecha - t.x) / t.tam - t.avance->first) /
                               static_cast<float>(t.avance->second));
        }
    if (muestras.empty())
        return 0;
    float r = mediana_superior(std::move(muestras));
    return r > -0.01f ? 0 : r;
}

// The character spacing the content sets for every run of the face, when it is one and not 0:
// a paragraph set as one run per line gives no gap between runs to measure it by. Some writers
// set a spacing and take it back glyph by glyph with TJ adjustments (small capitals set as
// letters of another font): a run whose glyphs lie where the bare widths put them, not where
// that spacing would, says the spacing is not what the text was set with.
std::optional<float> espaciado_en_vigor(const std::vector<Linea> &lineas,
                                        const std::string &clave) {
    constexpr uint32_t minimo_codigos = 6; // the last glyph's side bearing stays small per glyph
    std::optional<float> r;
    std::vector<float> medidos;
    for (const auto &l : lineas)
        for (const auto &t : l.tramos) {
            if (t.blanco || t.apariencia() != clave || !(t.tam > 0))
                continue;
            if (r && std::fabs(*r - t.espaciado) > 1e-4f)
                return std::nullopt;
            r = t.espaciado;
            if (t.avance && t.avance->second >= minimo_codigos && t.derecha > t.x) {
                // The spacing after each glyph but the last, as drawn.
                auto n = static_cast<float>(t.avance->second);
                medidos.push_back(((t.derecha - t.x) / t.tam - t.avance->first) / (n - 1));
            }
        }
    if (r && std::fabs(*r) < 0.01f)
        return std::nullopt;
    if (r && !medidos.empty() &&
        std::fabs(mediana_superior(std::move(medidos)) - *r) >
            std::fmax(0.5f * std::fabs(*r), 0.05f))
        return std::nullopt;
    return r;
}

} // namespace

float espaciado(const std::vector<Linea> &lineas, const Tramo &modelo) {
    auto clave = modelo.apariencia();
    std::vector<float> muestras;
    for (const auto &l : lineas)
        for (size_t k = 0; k + 1 < l.tramos.size(); ++k) {
            const Tramo &t = l.tramos[k];
            if (!t.avance || t.avance->second == 0 || t.blanco || tiene_espacio_ascii(t.texto) ||
                t.apariencia() != clave || !(t.tam > 0))
                continue;
            const Tramo &s = l.tramos[k + 1];
            if (!s.blanco && s.x - t.derecha > 0.15f * t.tam)
                continue;
            muestras.push_back(((s.x - t.x) / t.tam - t.avance->first) /
                               static_cast<float>(t.avance->second));
        }
    if (muestras.size() < 4) {
        if (auto tc = espaciado_en_vigor(lineas, clave))
            return *tc;
        return espaciado_de_lineas(lineas, clave);
    }
    float r = mediana_superior(std::move(muestras));
    return std::fabs(r) < 0.01f ? 0 : r;
}

namespace detalle {

CaraFreeType::CaraFreeType(std::shared_ptr<const std::vector<uint8_t>> datos,
                           const std::string &contexto)
    : datos_(std::move(datos)) {
    FT_Error e = FT_Init_FreeType(&lib_);
    if (e == 0)
        e = FT_New_Memory_Face(lib_, datos_->data(), static_cast<FT_Long>(datos_->size()), 0,
                               &cara_);
    if (e != 0) {
        cerrar();
        const char *t = FT_Error_String(e);
        throw Error(t ? t : formatear("error {} de FreeType", e)).contexto(contexto);
    }
}

CaraFreeType::~CaraFreeType() {
    cerrar();
}

void CaraFreeType::cerrar() {
    if (cara_)
        FT_Done_Face(cara_);
    if (lib_)
        FT_Done_FreeType(lib_);
    cara_ = nullptr;
    lib_ = nullptr;
}

uint32_t CaraFreeType::glifo(char32_t c) const {
    return FT_Get_Char_Index(cara_, c);
}

float CaraFreeType::ancho(std::u32string_view texto, float tam) const {
    if (cara_->units_per_EM == 0)
        return 0;
    double unidades = 0;
    for (char32_t c : texto) {
        FT_Fixed a = 0;
        FT_UInt g = glifo(c);
        if (g != 0 && FT_Get_Advance(cara_, g, FT_LOAD_NO_SCALE, &a) == 0)
            unidades += static_cast<double>(a);
    }
    return static_cast<float>(unidades * tam / cara_->units_per_EM);
}

bool poner_texto(const Pdfium &api, FPDF_PAGEOBJECT objeto, std::u32string_view texto,
                 const CaraFreeType *cara, const CodigosFuente *codigos) {
    if (cara || codigos) {
        std::vector<uint32_t> cs;
        cs.reserve(texto.size());
        for (char32_t c : texto) {
            if (cara) {
                uint32_t g = cara->glifo(c);
                cs.push_back(g <= 0xFFFF ? g : 0);
                continue;
            }
            auto it = codigos->codigos.find(c);
            if (it == codigos->codigos.end())
                return false;
            cs.push_back(it->second);
        }
        return api.FPDFText_SetCharcodes(objeto, cs.data(), cs.size());
    }
    auto u16 = unicode::utf8_a_utf16(unicode::u32_a_utf8(texto));
    return api.FPDFText_SetText(objeto, reinterpret_cast<FPDF_WIDESTRING>(u16.c_str()));
}

std::optional<std::string> bytes_de_codigos(const CodigosFuente &c, std::u32string_view texto) {
    const bool dos = std::holds_alternative<fuentes::Anchos::Cid>(c.anchos.v);
    std::string r;
    for (char32_t ch : texto) {
        auto it = c.codigos.find(ch);
        if (it == c.codigos.end())
            return std::nullopt;
        if (dos)
            r += static_cast<char>(it->second >> 8 & 0xff);
        r += static_cast<char>(it->second & 0xff);
    }
    return r;
}

std::u16string leido_de_vuelta(const DocumentoPdfium &doc, FPDF_PAGE pagina, FPDF_FONT f, float tam,
                               const std::u16string &texto) {
    const Pdfium &api = doc.api();
    auto l = api.bloquear();
    FPDF_PAGEOBJECT o = api.FPDFPageObj_CreateTextObj(doc.get(), f, tam);
    if (!o)
        return {};
    ObjetoPdfium objeto(o, DestruirObjetoPdfium{&api});
    if (!api.FPDFText_SetText(o, reinterpret_cast<FPDF_WIDESTRING>(texto.c_str())))
        return {};
    api.FPDFPage_InsertObject(pagina, objeto.release());
    std::u16string leido;
    {
        TextoPdfium tp(api.FPDFText_LoadPage(pagina), CerrarTextoPdfium{&api});
        if (tp) {
            unsigned long n = api.FPDFTextObj_GetText(o, tp.get(), nullptr, 0);
            if (n > 1) {
                std::vector<unsigned short> b(n);
                api.FPDFTextObj_GetText(o, tp.get(), b.data(), n);
                leido.assign(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n / 2 - 1));
            }
        }
    }
    // Taken off the page again: the object is ours once more.
    if (api.FPDFPage_RemoveObject(pagina, o))
        objeto.reset(o);
    return leido;
}

std::string clave_fuente(const Tramo &t) {
    return t.recurso ? *t.recurso : t.fuente;
}

DecisionFuentes decidir_fuentes(const DocumentoPdfium &doc, FPDF_PAGE pagina,
                                const std::vector<TramoRico> &tramos, const Parrafo &parrafo,
                                const std::vector<Tramo> &pagina_tramos, const Tramo &modelo,
                                const ContextoFuentes &contexto, FuentesCargadas &cargadas) {
    const Pdfium &api = doc.api();
    DecisionFuentes d;
    for (const auto &t : tramos) {
        const Tramo &m =
            modelo_de(t.estilo.modelo.value_or(modelo.objeto), parrafo, pagina_tramos, modelo);
        std::string clave = t.estilo.familia ? std::string() : clave_fuente(m);
        const auto &e = t.estilo;
        auto it = std::find_if(d.estilos.begin(), d.estilos.end(), [&](const EstiloPedido &p) {
            return p.clave == clave && p.negrita == e.negrita && p.cursiva == e.cursiva &&
                   p.familia == e.familia;
        });
        if (it == d.estilos.end()) {
            d.estilos.push_back({clave, m.objeto, e.negrita, e.cursiva, e.familia, {}});
            it = d.estilos.end() - 1;
        }
        for (char32_t c : unicode::utf8_a_u32(t.texto))
            if (!unicode::es_espacio(c) && it->caracteres.find(c) == std::u32string::npos)
                it->caracteres += c;
        d.estilo_de_tramo.push_back(static_cast<uint32_t>(it - d.estilos.begin()));
    }

    std::map<std::string, std::set<char32_t>> vistos;
    for (const auto &t : pagina_tramos) {
        auto &s = vistos[clave_fuente(t)];
        for (char32_t c : unicode::utf8_a_u32(t.texto))
            s.insert(c);
    }

    for (const auto &e : d.estilos) {
        const Tramo &m = modelo_de(e.modelo, parrafo, pagina_tramos, modelo);
        static const std::set<char32_t> ninguno;
        auto vs = vistos.find(e.clave);
        const std::set<char32_t> &S = vs == vistos.end() ? ninguno : vs->second;

        FPDF_FONT f = nullptr;
        {
            auto l = api.bloquear();
            FPDF_PAGEOBJECT o = api.FPDFPage_GetObject(pagina, static_cast<int>(m.objeto));
            if (!o || api.FPDFPageObj_GetType(o) != pdfium_cte::FPDF_PAGEOBJ_TEXT)
                throw Error("el modelo no es texto");
            f = api.FPDFTextObj_GetFont(o);
        }
        auto i = m.info ? *m.info : info_de_pdfium(api, f, m);

        bool puede = false;
        if (i.subtipo != "Type3" && f) {
            auto ancho = ancho_libre(doc, f, m.tam, u"Prueba");
            puede = ancho && *ancho > 1.0f;
        }
        std::u32string faltan;
        for (char32_t c : e.caracteres)
            if (!S.count(c))
                faltan += c;
        std::sort(faltan.begin(), faltan.end());
        bool mismo_estilo = m.negrita == e.negrita && m.cursiva == e.cursiva;
        bool ascii = std::all_of(e.caracteres.begin(), e.caracteres.end(),
                                 [](char32_t c) { return c >= 0x20 && c <= 0x7E; });
        bool incrustada = i.incrustada || i.subconjunto || !m.info;

        std::optional<std::string> motivo;
        if (e.familia)
            motivo = formatear("fuente elegida: {}", *e.familia);
        else if (!puede && !mismo_estilo)
            motivo = "el texto nuevo pide un estilo que no tiene la fuente original";
        else if (!puede)
            motivo = "la fuente original no admite texto nuevo (Type 3 o sin métricas)";
        else if (!mismo_estilo)
            motivo = "el texto nuevo pide un estilo que no tiene la fuente original";
        else if (m.recurso && !m.info)
            // The page names a font its resources lack: PDFium draws it with a stand-in of its
            // own, which would join the page unembedded.
            motivo = "la fuente del párrafo no está en los recursos de la página";
        else if (incrustada && !faltan.empty())
            motivo =
                "la fuente incrustada (subconjunto) no contiene: " + unicode::u32_a_utf8(faltan);
        else if (incrustada) {
            // Shown on the page, but what PDFium writes with it may not read back.
            auto no = ilegibles(doc, pagina, f, m.tam, e.caracteres);
            if (!no.empty())
                motivo =
                    "la fuente incrustada (subconjunto) no contiene: " + unicode::u32_a_utf8(no);
        } else if (i.simbolica)
            motivo = "la fuente original es simbólica y no está incrustada";
        else if (!ascii || !ilegibles(doc, pagina, f, m.tam, e.caracteres).empty())
            motivo = "la fuente original no está incrustada y su codificación no tiene todos los "
                     "caracteres";

        // No installed face has every character, but the page already draws each of them with
        // this font: its own codes for them are written (what PDFium would write from the text
        // does not read back, or is not known for a symbolic font), and the new text reads and
        // looks as the old does.
        std::optional<Sustitucion> sustituta;
        std::shared_ptr<const CodigosFuente> codigos;
        if (motivo) {
            sustituta = sustituir(doc, e, i, parrafo, m, cargadas);
            if (!sustituta && !e.familia && puede && mismo_estilo && faltan.empty())
                codigos = codigos_propios(doc, pagina, f, contexto, e.clave, e.caracteres);
            if (!sustituta && !codigos)
                throw Error(formatear("no hay ninguna fuente de sustitución con los caracteres {}",
                                      lista_caracteres(e.caracteres + U" ")));
            if (codigos)
                motivo.reset();
        }

        FuenteUsada usada;
        usada.estilo = nombre_estilo(e.negrita, e.cursiva);
        usada.anterior = nombre_visible(i);
        if (!motivo) {
            FuenteEstilo fe;
            fe.fuente = f;
            auto g = std::find_if(S.begin(), S.end(),
                                  [](char32_t c) { return !unicode::es_espacio(c); });
            fe.guarda = g != S.end() ? *g : !e.caracteres.empty() ? e.caracteres.front() : U'x';
            if (codigos) {
                // The guard too is written as a code.
                auto c = std::find_if(codigos->codigos.begin(), codigos->codigos.end(),
                                      [](const auto &p) { return !unicode::es_espacio(p.first); });
                // A control character is likely a blank glyph, which bounds do not measure.
                auto v = std::find_if(e.caracteres.begin(), e.caracteres.end(),
                                      [](char32_t ch) { return ch > 0x20; });
                if (v != e.caracteres.end())
                    fe.guarda = *v;
                else if (c != codigos->codigos.end())
                    fe.guarda = c->first;
            }
            fe.codigos = codigos;
            fe.espaciado = espaciado(parrafo.lineas, m);
            fe.espacio = codigos ? codigos->codigos.count(U' ') > 0 : S.count(U' ') || !incrustada;
            usada.usada = usada.anterior;
            d.fuentes.push_back(fe);
        } else {
            const auto &s = *sustituta;
            usada.usada = s.usada.usada;
            usada.ausentes.assign(faltan.begin(), faltan.end());
            usada.motivo = motivo;
            usada.sustituida = s.usada.sustituida;
            usada.etapa = s.usada.etapa;
            d.fuentes.push_back(s.fuente);
        }
        d.usadas.push_back(std::move(usada));
    }
    return d;
}

} // namespace detalle

} // namespace plumara_core::edicion

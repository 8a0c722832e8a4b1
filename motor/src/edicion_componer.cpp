// Composition: a paragraph's new rich runs laid out in its frame as new PDFium text objects.

#include "motor/edicion_interno.h"

#include "motor/unicode.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

namespace plumara_core::edicion {

namespace {

// A piece of one word drawn with one rich run's style.
struct Seg {
    std::string texto;
    uint32_t tramo = 0;
    float ancho = 0;
};

// One word; with no segments and `salto` set, a forced line break.
struct Pal {
    std::vector<Seg> segs;
    float ancho = 0;
    float espacio = 0; // the space that follows it
    bool salto = false;
    bool pegada = false; // a word cut after its hyphen: the rest follows with no gap
};

struct Renglon {
    std::vector<uint32_t> palabras;
    bool forzado = false; // ended at a forced break, or the last line
};

// The text of one new text object and where it starts.
struct Pieza {
    float x = 0, base = 0;
    std::string texto;
    uint32_t tramo = 0;
};

bool solo_espacios(std::string_view texto) {
    for (char32_t c : unicode::utf8_a_u32(texto))
        if (!unicode::es_espacio(c))
            return false;
    return true;
}

uint32_t centesimas(float tam) {
    double v = std::floor(static_cast<double>(tam) * 100.0);
    if (!(v > 0))
        return 0;
    return v >= static_cast<double>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(v);
}

std::u16string utf16(std::u32string_view s) {
    return unicode::utf8_a_utf16(unicode::u32_a_utf8(s));
}

// The errors that may end a composition before any object is created.
void comprobar_ajustes(const Parrafo &p, const std::vector<TramoRico> &tramos,
                       const AjustesEdicion &a) {
    if (a.caja) {
        const auto &c = *a.caja;
        if (!std::isfinite(c.izq) || !std::isfinite(c.der) || (c.base && !std::isfinite(*c.base)))
            throw Error("la caja de texto nueva no es válida");
        float mayor = 0;
        for (const auto &l : p.lineas)
            mayor = std::fmax(mayor, l.tam);
        float minimo = std::fmax(12.0f, 2 * mayor);
        float ancho = c.der - c.izq;
        if (ancho < minimo - 0.01f)
            throw Error(formatear("la caja de texto es demasiado estrecha: {} pt (mínimo {} pt)",
                                  detalle::un_decimal(ancho), detalle::un_decimal(minimo)));
    }
    if (a.interlineado) {
        float cuerpo = 1;
        for (const auto &t : tramos)
            cuerpo = std::fmax(cuerpo, t.estilo.tam);
        float v = *a.interlineado;
        if (!std::isfinite(v) || v < 0.8f * cuerpo || v > 3 * cuerpo)
            throw Error(formatear("el interlineado {} pt no es válido para un cuerpo de {} pt",
                                  detalle::un_decimal(v), detalle::un_decimal(cuerpo)));
    }
}

// The word gap of the paragraph's own text, in em: from where one word ends as composition
// measures it (the font's widths and `espaciado`, the spacing that fits them to the page) to
// where the next starts. Taken from the room its runs leave for the spaces they do not draw as
// glyphs, and from runs that stand a word apart (by their ink when a run's widths are unknown).
// Nothing when no run tells.
std::optional<float> hueco_propio(const Parrafo &p, const std::string &clave, float espaciado) {
    std::vector<float> muestras;
    for (const auto &l : p.lineas) {
        const Tramo *previo = nullptr;
        bool tras_blanco = false;
        for (const auto &t : l.tramos) {
            if (t.blanco) {
                tras_blanco = true;
                continue;
            }
            if (previo && previo->tam > 0) {
                float h = t.x - previo->derecha;
                if (tras_blanco || h > 0.15f * previo->tam) {
                    if (previo->avance && previo->apariencia() == clave)
                        muestras.push_back((t.x - previo->x) / previo->tam - previo->avance->first -
                                           espaciado * static_cast<float>(previo->avance->second));
                    else
                        muestras.push_back(h / previo->tam);
                }
            }
            tras_blanco = false;
            previo = &t;
            if (!t.avance || t.apariencia() != clave || !(t.tam > 0))
                continue;
            auto u = unicode::utf8_a_u32(t.texto);
            while (!u.empty() && unicode::es_espacio(u.back()))
                u.pop_back();
            auto espacios = static_cast<uint32_t>(std::count(u.begin(), u.end(), U' '));
            if (espacios == 0 || t.avance->second + espacios != u.size())
                continue;
            float codigos = static_cast<float>(t.avance->second);
            muestras.push_back(
                ((t.derecha - t.x) / t.tam - t.avance->first - t.espaciado * codigos) /
                    static_cast<float>(espacios) +
                t.espaciado);
        }
    }
    std::erase_if(muestras, [](float m) { return !(m > 0.05f && m < 1.0f); });
    if (muestras.empty())
        return std::nullopt;
    std::sort(muestras.begin(), muestras.end());
    return muestras[muestras.size() / 2];
}

// Whether a space written with `f` between two guards reads back as a space: a font whose
// encoding has no code for it gets the space dropped or written as another glyph ("ÿ"). The
// probe goes on the page, is read through a text page and comes off again.
bool escribe_espacio(const DocumentoPdfium &doc, FPDF_PAGE pagina, FPDF_FONT f, char32_t guarda,
                     float tam) {
    const std::u32string prueba{guarda, U' ', guarda};
    auto texto = utf16(prueba);
    return detalle::leido_de_vuelta(doc, pagina, f, tam, texto) == texto;
}

// Whether the paragraph's runs drawn with `clave` show code 32 between their words, with a
// one-byte font: their spaces are that code's glyph, however the font's encoding names it.
bool muestra_codigo_32(const Parrafo &p, const std::string &clave, const ContextoFuentes &c) {
    for (const auto &l : p.lineas)
        for (const auto &t : l.tramos) {
            if (t.blanco || t.apariencia() != clave || !t.recurso || !t.info ||
                t.info->subtipo == "Type0" || t.ordinal >= c.cadenas.size())
                continue;
            for (const auto &cadena : c.cadenas[t.ordinal]) {
                auto a = cadena.find_first_not_of(' '), b = cadena.find_last_not_of(' ');
                if (a != std::string::npos && cadena.find(' ', a) < b)
                    return true;
            }
        }
    return false;
}

// The space of the standard face PDFium draws an unembedded font with, in em: readers lay out
// code 32 of a font whose encoding names it otherwise (".notdef") with that face's space, where
// PDFium sets nothing. Nothing for an embedded font or a name PDFium has no standard face for.
std::optional<float> espacio_estandar(const DocumentoPdfium &doc, FPDF_FONT f, float tam) {
    const Pdfium &api = doc.api();
    std::string nombre;
    {
        auto l = api.bloquear();
        if (api.FPDFFont_GetIsEmbedded(f) != 0)
            return std::nullopt;
        size_t n = api.FPDFFont_GetBaseFontName(f, nullptr, 0);
        if (n <= 1)
            return std::nullopt;
        nombre.assign(n, '\0');
        api.FPDFFont_GetBaseFontName(f, nombre.data(), n);
        nombre.resize(std::min(n - 1, nombre.find('\0')));
    }
    nombre = fuentes::sin_prefijo(nombre).first;
    // Measured in a document of its own: loading a face adds it to the document.
    auto aparte = DocumentoPdfium::nuevo(api);
    FuentePdfium estandar(api.FPDFText_LoadStandardFont(aparte.get(), nombre.c_str()),
                          CerrarFuentePdfium{&api});
    if (!estandar)
        return std::nullopt;
    CacheMedidas cache;
    try {
        float em = avance(aparte, estandar.get(), U'x', " ", tam, cache) / tam;
        if (em > 0.05f && em < 0.9f)
            return em;
    } catch (const Error &) {
        // No measure: the caller's guess stands.
    }
    return std::nullopt;
}

// A reused font that cannot write a space (see above), or measures it as nothing or a whole em
// (a missing glyph), or would write it as a code its encoding names .notdef, has its words
// written one object each, the paragraph's own word gap apart.
std::vector<std::optional<float>> espacios_propios(const DocumentoPdfium &doc, FPDF_PAGE pagina,
                                                   detalle::DecisionFuentes &d, const Parrafo &p,
                                                   const Tramo &modelo, const ContextoFuentes &c,
                                                   CacheMedidas &cache) {
    std::vector<std::optional<float>> r(d.fuentes.size());
    float tam = modelo.tam > 0 ? modelo.tam : 10.0f;
    for (size_t k = 0; k < d.fuentes.size(); ++k) {
        auto &f = d.fuentes[k];
        if (f.sustituta)
            continue;
        float em = 0;
        try {
            em = avance(doc, f.fuente, f.guarda, " ", tam, cache, f.cara, f.codigos.get()) / tam;
        } catch (const Error &) {
            // PDFium cannot lay a space out with it: the same as a missing one.
        }
        // PDFium's space with a font that names a code .notdef is that code: no glyph for
        // others. Written as the page's own codes, a space reads back as one by construction.
        if (em > 0.05f && em < 0.9f && !c.con_notdef.count(d.estilos[k].clave) &&
            (f.codigos || escribe_espacio(doc, pagina, f.fuente, f.guarda, tam)))
            continue;
        f.espacio = false;
        r[k] = hueco_propio(p, modelo.apariencia(), f.espaciado);
        if (!r[k] && muestra_codigo_32(p, modelo.apariencia(), c))
            r[k] = espacio_estandar(doc, f.fuente, tam);
        r[k] = r[k].value_or(0.25f);
    }
    return r;
}

// A run's size is its font size times its matrix's vertical scale. Turned or upright-written
// text, and a Type 3 font whose own matrix scales its glyphs, draw far taller than that size
// says (or the size is not positive): new text, written level at that size, would vanish or
// lie where the old text did not.
void comprobar_tamanos(const Pdfium &api, FPDF_PAGE pagina, const Parrafo &p) {
    auto l = api.bloquear();
    for (const auto &ln : p.lineas)
        for (const auto &t : ln.tramos) {
            if (t.blanco)
                continue;
            float izq = 0, abajo = 0, der = 0, arriba = 0;
            FPDF_PAGEOBJECT o = api.FPDFPage_GetObject(pagina, static_cast<int>(t.objeto));
            if (!o || !api.FPDFPageObj_GetBounds(o, &izq, &abajo, &der, &arriba))
                continue;
            if (!(t.tam > 0) || arriba - abajo > 3 * t.tam + 2)
                throw Error(formatear("el texto del párrafo está girado o su tamaño ({} pt) no "
                                      "corresponde a lo que dibuja ({} pt de alto): no se puede "
                                      "editar como párrafo",
                                      detalle::un_decimal(t.tam),
                                      detalle::un_decimal(arriba - abajo)));
        }
}

// The words of the rich runs, measured with the fonts that will draw them.
class Palabras {
public:
    Palabras(const DocumentoPdfium &doc, const std::vector<TramoRico> &tramos,
             const detalle::DecisionFuentes &d, std::vector<std::optional<float>> espacios,
             CacheMedidas &cache)
        : doc_(doc), tramos_(tramos), d_(d), espacios_(std::move(espacios)), cache_(cache) {}

    // A line may end after a hyphen inside a word ("well-" | "known"), as typesetters break and
    // as the old lines may have been broken: the word is cut there into pieces that join with no
    // gap. Not after a hyphen that begins the word or is doubled.
    std::vector<Pal> partir() {
        std::vector<std::u32string> textos;
        textos.reserve(tramos_.size());
        for (const auto &t : tramos_)
            textos.push_back(unicode::utf8_a_u32(t.texto));
        // The character after position i of run k, across runs.
        auto siguiente = [&](uint32_t k, size_t i) -> std::optional<char32_t> {
            if (i + 1 < textos[k].size())
                return textos[k][i + 1];
            for (uint32_t j = k + 1; j < textos.size(); ++j)
                if (!textos[j].empty())
                    return textos[j].front();
            return std::nullopt;
        };
        std::optional<char32_t> anterior;
        for (uint32_t k = 0; k < tramos_.size(); ++k) {
            for (size_t i = 0; i < textos[k].size(); ++i) {
                char32_t c = textos[k][i];
                if (!unicode::es_espacio(c)) {
                    buffer_ += c;
                    bool dentro = anterior && !unicode::es_espacio(*anterior) && *anterior != U'-';
                    anterior = c;
                    auto despues = siguiente(k, i);
                    if (c == U'-' && dentro && despues && !unicode::es_espacio(*despues) &&
                        *despues != U'-') {
                        cerrar_segmento(k);
                        cerrar_palabra(true);
                    }
                    continue;
                }
                anterior = c;
                cerrar_segmento(k);
                cerrar_palabra();
                if (c == U'\n') {
                    Pal salto;
                    salto.salto = true;
                    r_.push_back(salto);
                }
            }
            cerrar_segmento(k);
        }
        cerrar_palabra();
        return std::move(r_);
    }

private:
    const detalle::FuenteEstilo &fuente(uint32_t tramo) const {
        return d_.fuentes[d_.estilo_de_tramo[tramo]];
    }

    float medir(uint32_t tramo, std::u32string_view texto) {
        const auto &f = fuente(tramo);
        float tam = tramos_[tramo].estilo.tam;
        return avance(doc_, f.fuente, f.guarda, unicode::u32_a_utf8(texto), tam, cache_, f.cara,
                      f.codigos.get()) +
               f.espaciado * tam * static_cast<float>(texto.size());
    }

    void cerrar_segmento(uint32_t tramo) {
        if (buffer_.empty())
            return;
        actual_.segs.push_back({unicode::u32_a_utf8(buffer_), tramo, medir(tramo, buffer_)});
        buffer_.clear();
    }

    void cerrar_palabra(bool pegada = false) {
        if (actual_.segs.empty())
            return;
        for (const auto &s : actual_.segs)
            actual_.ancho += s.ancho;
        uint32_t ultimo = actual_.segs.back().tramo;
        actual_.pegada = pegada;
        if (pegada) {
            actual_.espacio = 0;
        } else if (const auto &e = espacios_[d_.estilo_de_tramo[ultimo]]) {
            // A gap measured on the page: the spacing that fits the font's widths to the page's
            // text is in it already.
            actual_.espacio = *e * tramos_[ultimo].estilo.tam;
        } else {
            actual_.espacio = medir(ultimo, U" ");
        }
        r_.push_back(std::move(actual_));
        actual_ = Pal{};
    }

    const DocumentoPdfium &doc_;
    const std::vector<TramoRico> &tramos_;
    const detalle::DecisionFuentes &d_;
    std::vector<std::optional<float>> espacios_; // per style: a word gap of its own, em
    CacheMedidas &cache_;
    std::u32string buffer_;
    Pal actual_;
    std::vector<Pal> r_;
};

// Where the old lines broke, in terms of the new words matched to the old ones: a new word that
// begins an old line, or takes the place of the old words from one that did, may begin a line
// again, and a run of new words that repeats a whole old line may stand as that line did.
struct CortesViejos {
    std::vector<bool> inicio;  // the new word began an old line
    std::vector<uint32_t> fin; // when a line begins here: the end of the old line it repeats, or 0
};

// The old paragraph's words, cut as `Palabras::partir` cuts the new text (at white space and
// after a hyphen inside a word), each with the line it begins on.
std::vector<std::pair<std::string, uint32_t>> palabras_viejas(const Parrafo &p) {
    const auto cs = p.caracteres();
    std::vector<std::pair<std::string, uint32_t>> r;
    std::u32string buffer;
    uint32_t linea = 0;
    std::optional<char32_t> anterior;
    auto cerrar = [&] {
        if (!buffer.empty())
            r.emplace_back(unicode::u32_a_utf8(buffer), linea);
        buffer.clear();
    };
    for (size_t i = 0; i < cs.size(); ++i) {
        char32_t c = std::get<0>(cs[i]);
        bool dentro = anterior && !unicode::es_espacio(*anterior) && *anterior != U'-';
        anterior = c;
        if (unicode::es_espacio(c)) {
            cerrar();
            continue;
        }
        if (buffer.empty())
            linea = std::get<1>(cs[i]);
        buffer += c;
        if (c == U'-' && dentro && i + 1 < cs.size() &&
            !unicode::es_espacio(std::get<0>(cs[i + 1])) && std::get<0>(cs[i + 1]) != U'-')
            cerrar();
    }
    cerrar();
    return r;
}

// The new words matched to the old ones: the longest common sequence of equal texts, or, for
// texts too long for that, their common beginning and end.
std::vector<std::optional<size_t>> emparejar(const std::vector<std::string> &nuevas,
                                             const std::vector<std::string> &viejas) {
    const size_t n = nuevas.size(), v = viejas.size();
    std::vector<std::optional<size_t>> mapa(n);
    if (n * v > 4'000'000) {
        size_t a = 0, z = 0;
        while (a < std::min(n, v) && nuevas[a] == viejas[a])
            mapa[a] = a, ++a;
        while (z < std::min(n, v) - a && nuevas[n - 1 - z] == viejas[v - 1 - z])
            mapa[n - 1 - z] = v - 1 - z, ++z;
        return mapa;
    }
    // l[i][o]: the longest common sequence of nuevas[i..] and viejas[o..].
    std::vector<uint32_t> l((n + 1) * (v + 1), 0);
    auto en = [&](size_t i, size_t o) -> uint32_t & { return l[i * (v + 1) + o]; };
    for (size_t i = n; i-- > 0;)
        for (size_t o = v; o-- > 0;)
            en(i, o) = nuevas[i] == viejas[o] ? en(i + 1, o + 1) + 1
                                              : std::max(en(i + 1, o), en(i, o + 1));
    for (size_t i = 0, o = 0; i < n && o < v;) {
        if (nuevas[i] == viejas[o])
            mapa[i++] = o++;
        else if (en(i + 1, o) >= en(i, o + 1))
            ++i;
        else
            ++o;
    }
    return mapa;
}

CortesViejos cortes_viejos(const std::vector<Pal> &pals, const Parrafo &p) {
    const auto viejas = palabras_viejas(p);
    const size_t n = pals.size(), v = viejas.size();
    std::vector<std::string> textos(n), textos_viejos(v);
    for (size_t i = 0; i < n; ++i)
        for (const auto &s : pals[i].segs)
            textos[i] += s.texto;
    for (size_t i = 0; i < n; ++i)
        if (pals[i].salto)
            textos[i] = std::string(1, '\n'); // never an old word
    for (size_t o = 0; o < v; ++o)
        textos_viejos[o] = viejas[o].first;
    const auto mapa = emparejar(textos, textos_viejos);
    auto inicio_viejo = [&](size_t o) {
        return o > 0 && o < v && viejas[o].second != viejas[o - 1].second;
    };
    CortesViejos c{std::vector<bool>(n), std::vector<uint32_t>(n)};
    // A new word begins an old line when it is the old word that did, or when it takes the
    // place of one: the first of new words put where old ones were (not merely inserted).
    size_t siguiente_vieja = 0;
    for (size_t i = 0; i < n; ++i) {
        if (mapa[i]) {
            c.inicio[i] = i > 0 && inicio_viejo(*mapa[i]);
            siguiente_vieja = *mapa[i] + 1;
            continue;
        }
        if (i > 0 && !mapa[i - 1] && !(pals[i - 1].salto))
            continue;
        size_t j = i;
        while (j < n && !mapa[j])
            ++j;
        size_t hasta = j < n ? *mapa[j] : v;
        if (i > 0 && hasta > siguiente_vieja && inicio_viejo(siguiente_vieja))
            c.inicio[i] = true;
    }
    // A line that repeats a whole old line, and is followed by what followed it, may stand.
    for (size_t i = 0; i < n; ++i) {
        if (!mapa[i] || (i > 0 && !c.inicio[i]))
            continue;
        size_t j = i + 1;
        while (j < n && mapa[j] && *mapa[j] == *mapa[j - 1] + 1 &&
               viejas[*mapa[j]].second == viejas[*mapa[i]].second)
            ++j;
        bool entera = *mapa[j - 1] + 1 == v || inicio_viejo(*mapa[j - 1] + 1);
        bool seguida = j == n ? *mapa[j - 1] + 1 == v : mapa[j] && *mapa[j] == *mapa[j - 1] + 1;
        if (entera && seguida)
            c.fin[i] = static_cast<uint32_t>(j);
    }
    return c;
}

// Greedy line breaking, but a line that begins where an old line began ends where the old line
// ended when its words fit: a line repeating an old one stands as it stood (with a little room
// for the difference between how it measures here and how it was set), and a changed line still
// ends at the next old line start. So an edit moves only the lines it changes, and the text
// beyond stays on its lines.
std::vector<Renglon> partir_renglones(const std::vector<Pal> &pals, float limite, float f, float m,
                                      const CortesViejos &viejos) {
    std::vector<Renglon> r;
    Renglon actual;
    float w = 0;
    bool alineado = false; // the current line began where an old line began
    uint32_t fin = 0;      // the current line repeats an old line that ended here
    auto inicio = [&] { return r.empty() ? f : m; };
    auto inicio_viejo = [&](uint32_t i) { return i < viejos.inicio.size() && viejos.inicio[i]; };
    auto empezar = [&](uint32_t i) {
        actual.palabras.push_back(i);
        w = pals[i].ancho;
        alineado = i == 0 || inicio_viejo(i);
        fin = alineado && i < viejos.fin.size() ? viejos.fin[i] : 0;
    };
    for (uint32_t i = 0; i < pals.size(); ++i) {
        const Pal &p = pals[i];
        if (p.salto) {
            actual.forzado = true;
            r.push_back(std::move(actual));
            actual = Renglon{};
            w = 0;
            continue;
        }
        if (actual.palabras.empty()) {
            empezar(i);
            continue;
        }
        float nuevo = w + pals[actual.palabras.back()].espacio + p.ancho;
        float sitio = limite - inicio();
        // A line that held on the page may measure a little beyond its room here; one restyled
        // larger does not fit.
        bool cabe = nuevo <= sitio + (fin ? std::fmax(0.5f, 0.03f * sitio) : 0.5f);
        if (!cabe || i == fin || (alineado && inicio_viejo(i))) {
            r.push_back(std::move(actual));
            actual = Renglon{};
            empezar(i);
        } else {
            w = nuevo;
            actual.palabras.push_back(i);
        }
    }
    if (!actual.palabras.empty()) {
        actual.forzado = true;
        r.push_back(std::move(actual));
    }
    return r;
}

// How far the old lines, measured as composition measures (word by word, without the page's
// kerning, with the word gap composition puts between them and the last glyph's side bearing),
// reach beyond their drawn right edge. The breaking limit grows by this much so that a text that
// held on its lines still does: a line set tighter than its fonts' widths, or whose spaces the
// font does not write, would otherwise break after an edit that changes nothing of its width.
float holgura(const DocumentoPdfium &doc, FPDF_PAGE pagina, const Parrafo &p,
              const detalle::DecisionFuentes &d, const std::vector<std::optional<float>> &espacios,
              CacheMedidas &cache) {
    const Pdfium &api = doc.api();
    float ancho = p.der - p.izq, r = 0;
    for (const auto &l : p.lineas) {
        float exceso = 0;
        for (const auto &t : l.tramos) {
            if (t.blanco || !(t.tam > 0) || !(t.derecha > t.x))
                continue;
            auto u = unicode::utf8_a_u32(t.texto);
            while (!u.empty() && unicode::es_espacio(u.back()))
                u.pop_back();
            auto guarda = std::find_if(u.begin(), u.end(),
                                       [](char32_t c) { return !unicode::es_espacio(c); });
            if (guarda == u.end())
                continue;
            FPDF_FONT f = nullptr;
            {
                auto bloqueo = api.bloquear();
                FPDF_PAGEOBJECT o = api.FPDFPage_GetObject(pagina, static_cast<int>(t.objeto));
                if (o && api.FPDFPageObj_GetType(o) == pdfium_cte::FPDF_PAGEOBJ_TEXT)
                    f = api.FPDFTextObj_GetFont(o);
            }
            if (!f)
                continue;
            // The style of the new text drawn with this run's own font, when there is one.
            std::optional<size_t> estilo;
            for (size_t k = 0; k < d.estilos.size() && !estilo; ++k)
                if (d.estilos[k].clave == detalle::clave_fuente(t) && !d.fuentes[k].sustituta)
                    estilo = k;
            float espaciado = estilo ? d.fuentes[*estilo].espaciado : 0;
            const CodigosFuente *codigos = estilo ? d.fuentes[*estilo].codigos.get() : nullptr;
            const char32_t g = codigos ? d.fuentes[*estilo].guarda : *guarda;
            try {
                auto medir = [&](std::u32string_view v) {
                    return avance(doc, f, g, unicode::u32_a_utf8(v), t.tam, cache, nullptr,
                                  codigos) +
                           espaciado * t.tam * static_cast<float>(v.size());
                };
                float medido = 0;
                if (!estilo) {
                    medido = medir(u);
                } else {
                    const auto &hueco = espacios[*estilo];
                    // A gap measured on the page holds the spacing already.
                    float espacio = hueco ? *hueco * t.tam : medir(U" ");
                    for (size_t i = 0; i < u.size();) {
                        size_t j = i;
                        while (j < u.size() && unicode::es_espacio(u[j]))
                            ++j;
                        if (j > i)
                            medido += espacio;
                        i = j;
                        while (j < u.size() && !unicode::es_espacio(u[j]))
                            ++j;
                        medido += medir(std::u32string_view(u).substr(i, j - i));
                        i = j;
                    }
                }
                exceso += medido - (t.derecha - t.x);
            } catch (const Error &) {
                // A font PDFium cannot lay out gives no measure.
            }
        }
        r = std::fmax(r, exceso);
    }
    return std::fmin(r, 0.2f * std::fmax(ancho, 0.0f));
}

// Where the new lines go: left and right edges, first-line and other-lines starts, right limit.
struct Limites {
    float l = 0, r = 0, f = 0, m = 0, limite = 0;
};

Limites limites(const Parrafo &p, const AjustesEdicion &a, uint8_t b, float tam_modelo) {
    Limites k;
    uint8_t al = p.alineacion;
    bool centrada_o_derecha = al == analisis::CENTRADA || al == analisis::DERECHA;
    if (!a.caja) {
        k.l = p.izq;
        k.r = p.der;
        k.m = centrada_o_derecha ? k.l : p.margen;
    } else {
        k.l = a.caja->izq;
        k.r = a.caja->der;
        k.m = centrada_o_derecha ? k.l : k.l + std::fmax(0.0f, p.margen - p.izq);
    }
    k.f = p.sangria + k.m;
    if (b == analisis::CENTRADA || b == analisis::DERECHA)
        k.f = k.m = k.l;
    k.limite = std::fmax(k.r, k.f + (a.caja ? 1.0f : 4.0f) * tam_modelo);
    return k;
}

struct Colocacion {
    std::vector<Pieza> piezas;
    std::vector<Raya> rayas;
};

Colocacion colocar(const std::vector<Pal> &pals, const std::vector<Renglon> &renglones,
                   const Limites &k, uint8_t b, float primera_base, float interlineado,
                   const std::vector<TramoRico> &tramos, const detalle::DecisionFuentes &d) {
    Colocacion c;
    for (size_t li = 0; li < renglones.size(); ++li) {
        const auto &ren = renglones[li];
        float base = primera_base - interlineado * static_cast<float>(li);
        size_t n = ren.palabras.size();
        float natural = 0;
        for (size_t w = 0; w < n; ++w)
            natural +=
                pals[ren.palabras[w]].ancho + (w + 1 < n ? pals[ren.palabras[w]].espacio : 0);
        float inicio = li == 0 ? k.f : k.m;
        float extra = 0;
        size_t huecos = 0; // word gaps: the pieces of a cut word join without one
        for (size_t w = 0; w + 1 < n; ++w)
            huecos += !pals[ren.palabras[w]].pegada;
        if (b == analisis::JUSTIFICADA) {
            if (huecos > 0 && li + 1 < renglones.size() && !ren.forzado)
                extra =
                    std::fmax(0.0f, ((k.limite - inicio) - natural) / static_cast<float>(huecos));
        } else if (b == analisis::CENTRADA) {
            inicio = k.l + ((k.r - k.l) - natural) * 0.5f;
        } else if (b == analisis::DERECHA) {
            inicio = k.r - natural;
        }
        std::optional<Pieza> pendiente;
        auto terminar = [&](bool recortar) {
            if (!pendiente)
                return;
            if (recortar) {
                auto u = unicode::utf8_a_u32(pendiente->texto);
                while (!u.empty() && unicode::es_espacio(u.back()))
                    u.pop_back();
                pendiente->texto = unicode::u32_a_utf8(u);
            }
            c.piezas.push_back(std::move(*pendiente));
            pendiente.reset();
        };
        float x = inicio;
        for (size_t w = 0; w < n; ++w) {
            const Pal &p = pals[ren.palabras[w]];
            for (const auto &s : p.segs) {
                if (!pendiente || s.tramo != pendiente->tramo || extra > 0) {
                    terminar(false);
                    pendiente = Pieza{x, base, s.texto, s.tramo};
                } else {
                    pendiente->texto += s.texto;
                }
                if (tramos[s.tramo].estilo.subrayado)
                    c.rayas.push_back({x, x + s.ancho, base, s.tramo});
                x += s.ancho;
            }
            if (w + 1 == n || p.pegada)
                continue;
            uint32_t ultimo = p.segs.back().tramo;
            uint32_t siguiente = pals[ren.palabras[w + 1]].segs.front().tramo;
            if (tramos[ultimo].estilo.subrayado && tramos[siguiente].estilo.subrayado)
                c.rayas.push_back({x, x + extra + p.espacio, base, ultimo});
            if (d.fuentes[d.estilo_de_tramo[ultimo]].espacio) {
                if (pendiente)
                    pendiente->texto += " ";
            } else {
                terminar(false);
            }
            x += extra + p.espacio;
        }
        terminar(true);
    }
    return c;
}

// Glyph ids of the characters a substitute face maps, for its ToUnicode map.
void anotar_glifos(incrustacion::FuenteNueva &n, const detalle::CaraFreeType &cara,
                   std::string_view texto) {
    for (char32_t c : unicode::utf8_a_u32(texto)) {
        uint32_t g = cara.glifo(c);
        if (g == 0 || g > 0xFFFF)
            continue;
        std::string s;
        unicode::anadir_utf8(s, c);
        n.textos.emplace(static_cast<uint16_t>(g), s);
    }
}

uint32_t contar_textos(const Pdfium &api, FPDF_PAGE pagina) {
    uint32_t r = 0;
    int n = std::max(0, api.FPDFPage_CountObjects(pagina));
    for (int i = 0; i < n; ++i) {
        FPDF_PAGEOBJECT o = api.FPDFPage_GetObject(pagina, i);
        r += o && api.FPDFPageObj_GetType(o) == pdfium_cte::FPDF_PAGEOBJ_TEXT;
    }
    return r;
}

void escribir_pieza(const DocumentoPdfium &doc, FPDF_PAGE pagina, const Pieza &p,
                    const TramoRico &t, const detalle::FuenteEstilo &f) {
    const Pdfium &api = doc.api();
    auto l = api.bloquear();
    FPDF_PAGEOBJECT o = api.FPDFPageObj_CreateTextObj(doc.get(), f.fuente, t.estilo.tam);
    if (!o)
        throw Error("PDFium no pudo crear un objeto de texto");
    ObjetoPdfium objeto(o, DestruirObjetoPdfium{&api});
    if (!detalle::poner_texto(api, o, unicode::utf8_a_u32(p.texto), f.cara, f.codigos.get()))
        throw Error("PDFium no pudo poner el texto de un objeto");
    api.FPDFPageObj_Transform(o, 1, 0, 0, 1, p.x, p.base);
    const auto &c = t.estilo.color;
    if (!api.FPDFPageObj_SetFillColor(o, c[0], c[1], c[2], c[3]))
        throw Error("PDFium no pudo poner el color de un objeto de texto");
    api.FPDFPage_InsertObject(pagina, objeto.release());
}

} // namespace

float avance(const DocumentoPdfium &doc, FPDF_FONT fuente, char32_t guarda, std::string_view texto,
             float tam, CacheMedidas &cache, const detalle::CaraFreeType *cara,
             const CodigosFuente *codigos) {
    auto clave = std::make_tuple(fuente, centesimas(tam), std::string(texto));
    if (auto it = cache.find(clave); it != cache.end())
        return it->second;
    std::u32string g(1, guarda);
    auto u = unicode::utf8_a_u32(texto);
    if (codigos) {
        // A blank glyph's box may reach beyond its neighbours: the widths tell exactly.
        auto bytes = detalle::bytes_de_codigos(*codigos, u);
        auto a = bytes ? codigos->anchos.avance(*bytes) : std::nullopt;
        if (!a)
            throw Error("PDFium no pudo medir un texto");
        float r = a->first * tam;
        cache.emplace(std::move(clave), r);
        return r;
    }
    const Pdfium &api = doc.api();
    auto medir = [&](const std::u32string &s) {
        auto l = api.bloquear();
        FPDF_PAGEOBJECT o = api.FPDFPageObj_CreateTextObj(doc.get(), fuente, tam);
        if (!o)
            throw Error("PDFium no pudo crear un objeto de texto para medir");
        ObjetoPdfium objeto(o, DestruirObjetoPdfium{&api});
        float izq = 0, abajo = 0, der = 0, arriba = 0;
        if (!detalle::poner_texto(api, o, s, cara, codigos) ||
            !api.FPDFPageObj_GetBounds(o, &izq, &abajo, &der, &arriba))
            throw Error("PDFium no pudo medir un texto");
        return der - izq;
    };
    float r = medir(g + u + g) - medir(g + g);
    cache.emplace(std::move(clave), r);
    return r;
}

Informe componer(const DocumentoPdfium &doc, uint32_t pagina, const Parrafo &parrafo,
                 const std::vector<Vecino> &vecinos, std::vector<TramoRico> &tramos,
                 const ContextoFuentes &contexto, const AjustesEdicion &ajustes) {
    const Pdfium &api = doc.api();
    std::erase_if(tramos, [](const TramoRico &t) { return t.texto.empty(); });
    if (std::all_of(tramos.begin(), tramos.end(),
                    [](const TramoRico &t) { return solo_espacios(t.texto); }))
        throw Error("el texto nuevo está vacío");
    comprobar_ajustes(parrafo, tramos, ajustes);
    if (parrafo.lineas.empty())
        throw Error("el párrafo no tiene líneas");

    // The zone the paragraph occupies, and the top of what lies below it.
    float zi = parrafo.izq, zd = parrafo.der;
    if (ajustes.caja) {
        zi = std::fmin(std::fmin(zi, parrafo.izquierda()), ajustes.caja->izq);
        zd = std::fmax(std::fmax(zd, parrafo.derecha()), ajustes.caja->der);
    }
    const float base_anterior = parrafo.lineas.back().base;
    auto debajo = [&](const Vecino &v) {
        return v.base < base_anterior && v.izq < zd && v.der > zi;
    };
    std::optional<float> suelo;
    for (const auto &v : vecinos)
        if (debajo(v))
            suelo = suelo ? std::fmax(*suelo, v.arriba) : v.arriba;

    const Tramo *modelo = nullptr;
    for (const auto &l : parrafo.lineas)
        for (const auto &t : l.tramos)
            if (!modelo && !t.blanco)
                modelo = &t;
    if (!modelo)
        throw Error("el párrafo no tiene texto");

    auto p = cargar_pagina(doc, pagina);
    comprobar_tamanos(api, p.get(), parrafo);
    auto pagina_tramos = analisis::tramos(api, p.get(), &contexto);

    for (auto &t : tramos) {
        if (t.estilo.modelo)
            continue;
        t.estilo.modelo = modelo->objeto;
        bool hallado = false;
        for (const auto &l : parrafo.lineas)
            for (const auto &r : l.tramos)
                if (!hallado && !r.blanco && r.negrita == t.estilo.negrita &&
                    r.cursiva == t.estilo.cursiva) {
                    t.estilo.modelo = r.objeto;
                    hallado = true;
                }
    }

    detalle::FuentesCargadas cargadas;
    auto d = detalle::decidir_fuentes(doc, p.get(), tramos, parrafo, pagina_tramos, *modelo,
                                      contexto, cargadas);
    CacheMedidas cache;
    auto espacios = espacios_propios(doc, p.get(), d, parrafo, *modelo, contexto, cache);
    float holgado = holgura(doc, p.get(), parrafo, d, espacios, cache);
    auto pals = Palabras(doc, tramos, d, std::move(espacios), cache).partir();

    uint8_t b = ajustes.alineacion.value_or(parrafo.alineacion);
    auto k = limites(parrafo, ajustes, b, modelo->tam);
    // The old lines' breaks count only in the paragraph's own frame.
    bool mismo_marco = !ajustes.caja || (std::fabs(ajustes.caja->izq - parrafo.izq) < 0.5f &&
                                         std::fabs(ajustes.caja->der - parrafo.der) < 0.5f);
    auto renglones = partir_renglones(pals, k.limite + holgado, k.f, k.m,
                                      mismo_marco ? cortes_viejos(pals, parrafo) : CortesViejos{});

    float interlineado = ajustes.interlineado.value_or(parrafo.interlineado());
    const auto &primera = parrafo.lineas.front();
    float primera_base = ajustes.caja && ajustes.caja->base ? *ajustes.caja->base : primera.base;
    bool movido = std::fabs(primera_base - primera.base) > 0.05f;

    auto col = colocar(pals, renglones, k, b, primera_base, interlineado, tramos, d);

    Informe inf;
    inf.textos_previos = contar_textos(api, p.get());
    for (uint32_t o : parrafo.ordinales())
        inf.ordinales.insert(o);
    for (const auto &pz : col.piezas) {
        const auto &t = tramos[pz.tramo];
        const auto &f = d.fuentes[d.estilo_de_tramo[pz.tramo]];
        escribir_pieza(doc, p.get(), pz, t, f);
        if (f.sustituta && f.cara)
            anotar_glifos(cargadas.nuevas[*f.sustituta], *f.cara, pz.texto);
        inf.espaciados.push_back(f.espaciado * t.estilo.tam);
    }
    if (!api.FPDFPage_GenerateContent(p.get()))
        throw Error("PDFium no pudo regenerar el contenido de la página");

    // Warnings.
    float ultima_base =
        primera_base - interlineado * static_cast<float>(std::max<size_t>(renglones.size(), 1) - 1);
    if (!movido && suelo && ultima_base < base_anterior - 0.5f &&
        ultima_base - 0.25f * modelo->tam < *suelo)
        inf.invade_debajo = true;
    if (ajustes.caja) {
        float x0 = ajustes.caja->izq;
        for (const auto &pz : col.piezas)
            x0 = std::fmin(x0, pz.x);
        std::array<float, 4> caja{x0, ultima_base - 0.25f * modelo->tam, ajustes.caja->der,
                                  primera_base + 0.8f * primera.tam};
        for (const auto &v : vecinos) {
            if (ajustes.recolocar && !movido && debajo(v))
                continue;
            if (v.solapa(caja)) {
                inf.avisos.push_back(
                    "la caja de texto nueva se solapa con otro texto de la página");
                break;
            }
        }
    }
    float ancho_pagina = api.FPDF_GetPageWidthF(p.get());
    float alto_pagina = api.FPDF_GetPageHeightF(p.get());
    for (const auto &pz : col.piezas) {
        float tam = tramos[pz.tramo].estilo.tam;
        if (pz.base < 0.25f * tam || pz.base > alto_pagina || pz.x < 0 || pz.x > ancho_pagina) {
            inf.avisos.push_back("parte del texto queda fuera de la página");
            break;
        }
    }

    inf.fuente_original = d.usadas.empty() ? std::string() : d.usadas.front().anterior;
    std::set<char32_t> ausentes;
    for (const auto &u : d.usadas) {
        inf.fuente_usada += (inf.fuente_usada.empty() ? "" : " + ") + u.usada;
        inf.sustituida = inf.sustituida || u.sustituida;
        if (!inf.motivo && u.motivo)
            inf.motivo = u.motivo;
        ausentes.insert(u.ausentes.begin(), u.ausentes.end());
    }
    inf.glifos_ausentes.assign(ausentes.begin(), ausentes.end());
    inf.lineas_antes = static_cast<uint32_t>(parrafo.lineas.size());
    inf.lineas_despues = static_cast<uint32_t>(renglones.size());
    inf.fuentes = d.usadas;
    inf.tramos = tramos;
    inf.nuevas = cargadas.nuevas;
    inf.rectangulos = rayas_a_rectangulos(col.rayas, tramos);
    inf.piezas = static_cast<uint32_t>(col.piezas.size());
    inf.base_anterior = base_anterior;
    inf.izquierda = std::fmin(zi, parrafo.izquierda());
    inf.derecha = std::fmax(zd, parrafo.derecha());
    inf.interlineado = interlineado;
    inf.interlineado_anterior = parrafo.interlineado();
    inf.tam = modelo->tam;
    inf.movido = movido;
    inf.alineacion = b;
    return inf;
}

} // namespace plumara_core::edicion

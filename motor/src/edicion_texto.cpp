// A paragraph's new plain text in the styles of its old words, and the two ways to replace it.

#include "motor/edicion_interno.h"

#include "motor/unicode.h"

#include <algorithm>

namespace plumara_core::edicion {

namespace {

using Pieza = std::pair<std::string, Estilo>;
using Palabra = std::vector<Pieza>;

// The longest-common-subsequence table grows with the product of the two word counts.
constexpr uint64_t CELDAS_MAXIMAS = 50'000'000;

// The alignment compares words by this text alone, so a word matches whatever styles its pieces
// have.
std::string texto_palabra(const Palabra &p) {
    std::string r;
    for (const auto &[t, e] : p)
        r += t;
    return r;
}

// Both splitters make a line break a word of its own; no other word can contain one, since they
// split at white space.
bool es_salto(const Palabra &p) {
    return p.size() == 1 && p.front().first == "\n";
}

bool tiene_alfanumerico(const std::string &s) {
    for (char32_t c : unicode::utf8_a_u32(s))
        if (detalle::es_alfanumerico(c))
            return true;
    return false;
}

// Keeps two rules for a word: no empty pieces, and no two neighbouring pieces of equal style.
void anadir(Palabra &p, std::string texto, const Estilo &e) {
    if (texto.empty())
        return;
    if (!p.empty() && p.back().second == e)
        p.back().first += texto;
    else
        p.emplace_back(std::move(texto), e);
}

// Words end at white space, not at run borders: a bold "ab" followed by a plain "c" is one word
// with two pieces. Spaces are dropped, and `aplicar_texto` puts single ones back.
std::vector<Palabra> palabras_viejas(const std::vector<TramoRico> &viejos) {
    std::vector<Palabra> r;
    Palabra actual;
    auto cerrar = [&] {
        if (!actual.empty())
            r.push_back(std::move(actual));
        actual.clear();
    };
    for (const auto &t : viejos)
        for (char32_t c : unicode::utf8_a_u32(t.texto)) {
            if (unicode::es_espacio(c)) {
                cerrar();
                if (c == U'\n')
                    r.push_back({{"\n", t.estilo}});
                continue;
            }
            std::string s;
            unicode::anadir_utf8(s, c);
            anadir(actual, std::move(s), t.estilo);
        }
    cerrar();
    return r;
}

// Must split exactly as `palabras_viejas` does, or unchanged words would no longer match. "uno
// dos\ntres" gives "uno", "dos", "\n", "tres".
std::vector<std::string> palabras_nuevas(const std::string &texto) {
    std::vector<std::string> r;
    std::u32string actual;
    for (char32_t c : unicode::utf8_a_u32(texto)) {
        if (!unicode::es_espacio(c)) {
            actual += c;
            continue;
        }
        if (!actual.empty())
            r.push_back(unicode::u32_a_utf8(actual));
        actual.clear();
        if (c == U'\n')
            r.push_back("\n");
    }
    if (!actual.empty())
        r.push_back(unicode::u32_a_utf8(actual));
    return r;
}

// Gathers the output while `aplicar_texto` walks both word lists. Unmatched words wait in the two
// pending lists until `asentar` pairs them, which has to happen before a matched word is appended,
// or the order of the text would change.
class Alineador {
public:
    Alineador(const std::vector<TramoRico> &viejos, const std::vector<Palabra> &antiguas)
        : viejos_(viejos), antiguas_(antiguas) {}

    std::vector<Palabra> salida;
    std::vector<std::optional<size_t>> origen; // per output word: the old word it keeps or replaces
    std::vector<size_t> viejas_pendientes;     // indices into `antiguas_`
    std::vector<std::string> nuevas_pendientes;

    // Writes the pending new words in the styles of the pending old ones (or of their
    // surroundings); `sigue` is the old word matched next, if any.
    void asentar(std::optional<size_t> sigue) {
        // Pairs by position, and surplus new words share the last old one: with two old and three
        // new, the third takes the second old word's style. Surplus old words disappear.
        for (size_t k = 0; k < nuevas_pendientes.size(); ++k) {
            const Palabra *par = nullptr;
            if (!viejas_pendientes.empty())
                par = &antiguas_[viejas_pendientes[std::min(k, viejas_pendientes.size() - 1)]];
            // With no old word to replace, this is an insertion: it continues the style that ends
            // the previous output word, else takes the next matched word's, else the first run's.
            Estilo s;
            if (par)
                s = estilo_palabra(*par);
            else if (!salida.empty())
                s = salida.back().back().second;
            else if (sigue)
                s = estilo_palabra(antiguas_[*sigue]);
            else if (!viejos_.empty())
                s = viejos_.front().estilo;
            else
                throw Error("párrafo sin tramos");
            salida.push_back(estilizar(nuevas_pendientes[k], s, par));
            origen.push_back(par ? std::optional<size_t>(
                                       viejas_pendientes[std::min(k, viejas_pendientes.size() - 1)])
                                 : std::nullopt);
        }
        viejas_pendientes.clear();
        nuevas_pendientes.clear();
    }

private:
    // Splits the new word into leading signs, core and trailing signs, so punctuation keeps its
    // own style. If the old word was a plain "(", a bold "casa" and a plain ")", then "(perro)"
    // gets plain brackets and a bold "perro".
    static Palabra estilizar(const std::string &texto, const Estilo &s, const Palabra *par) {
        auto u = unicode::utf8_a_u32(texto);
        size_t a = 0;
        // A word without letters or digits ends this loop with `a` at its end, so all of it is
        // written as the leading part, in `ante`.
        while (a < u.size() && !detalle::es_alfanumerico(u[a]))
            ++a;
        size_t b = u.size();
        if (a < u.size())
            while (b > a && !detalle::es_alfanumerico(u[b - 1]))
                --b;
        Estilo ante = s, tras = s;
        if (par && par->size() > 1) {
            // An outer piece lends its style only when it is pure punctuation; one holding a
            // letter or digit belongs to the core.
            if (!tiene_alfanumerico(par->front().first))
                ante = par->front().second;
            if (!tiene_alfanumerico(par->back().first))
                tras = par->back().second;
        }
        Palabra r;
        anadir(r, unicode::u32_a_utf8(u.substr(0, a)), ante);
        anadir(r, unicode::u32_a_utf8(u.substr(a, b - a)), s);
        anadir(r, unicode::u32_a_utf8(u.substr(b)), tras);
        return r;
    }

    // Only references: both vectors must outlive the aligner.
    const std::vector<TramoRico> &viejos_;
    const std::vector<Palabra> &antiguas_;
};

} // namespace

// Matches old and new words by a longest common subsequence: matched words keep their pieces and
// styles, the others go through `Alineador`. `saltos` holds, in ascending order, indices of old
// words followed by a break to keep.
std::vector<TramoRico> aplicar_texto(const std::vector<TramoRico> &viejos, const std::string &nuevo,
                                     std::span<const size_t> saltos) {
    auto antiguas = palabras_viejas(viejos);
    auto nuevas = palabras_nuevas(nuevo);
    std::vector<std::string> textos;
    for (const auto &p : antiguas)
        textos.push_back(texto_palabra(p));

    // The walk matches common leading words one by one, so the table covers only the rest.
    size_t comun = 0;
    while (comun < textos.size() && comun < nuevas.size() && textos[comun] == nuevas[comun])
        ++comun;
    const size_t m = textos.size() - comun, n = nuevas.size() - comun;
    // Checked in 64 bits before the table is allocated. Two texts of 7000 differing words still
    // pass with 49,014,001 cells.
    if (static_cast<uint64_t>(m + 1) * static_cast<uint64_t>(n + 1) > CELDAS_MAXIMAS)
        throw Error("el texto nuevo es demasiado largo para editarlo como un párrafo");
    const size_t ancho = n + 1;
    // Cell (i, j) holds the common length of what follows word i and word j. The extra row and
    // column stay 0 for an empty rest, and filling runs backwards because each cell needs the ones
    // after it.
    std::vector<uint32_t> L((m + 1) * ancho, 0);
    for (size_t i = m; i-- > 0;)
        for (size_t j = n; j-- > 0;)
            L[i * ancho + j] = textos[comun + i] == nuevas[comun + j]
                                   ? L[(i + 1) * ancho + j + 1] + 1
                                   : std::max(L[(i + 1) * ancho + j], L[i * ancho + j + 1]);
    // Takes indices into the full lists, but is valid only from `comun` on. The walk keeps to
    // that: it asks only at a mismatch, and the first `comun` words all match.
    auto lcs = [&](size_t i, size_t j) { return L[(i - comun) * ancho + (j - comun)]; };

    Alineador a(viejos, antiguas);
    size_t i = 0, j = 0;
    while (i < textos.size() || j < nuevas.size()) {
        if (i < textos.size() && j < nuevas.size() && textos[i] == nuevas[j]) {
            // Pending words belong before this match, and may borrow its style when they open the
            // text.
            a.asentar(i);
            a.salida.push_back(antiguas[i]);
            a.origen.push_back(i);
            ++i;
            // Takes the new word first when skipping either side loses nothing. Both kinds stay
            // pending until the next match, so the choice does not split a replacement.
            ++j;
        } else if (j < nuevas.size() && (i == textos.size() || lcs(i, j + 1) >= lcs(i + 1, j))) {
            a.nuevas_pendientes.push_back(nuevas[j++]);
        } else {
            a.viejas_pendientes.push_back(i++);
        }
    }
    a.asentar(std::nullopt);

    // A kept break lies between two output words whose old words lie on either side of it.
    auto salto_entre = [&](size_t k) {
        const auto &o0 = a.origen[k], &o1 = a.origen[k + 1];
        // An inserted word has no origin, and surplus words share one; neither case can hold an
        // old break.
        if (!o0 || !o1 || *o0 >= *o1)
            return false;
        // A break after old word 3 is stored as 3, so it is kept between output words that come
        // from 3 and 4, since 3 <= 3 < 4.
        auto s = std::lower_bound(saltos.begin(), saltos.end(), *o0);
        return s != saltos.end() && *s < *o1;
    };
    std::vector<TramoRico> r;
    for (size_t k = 0; k < a.salida.size(); ++k) {
        for (const auto &[t, e] : a.salida[k]) {
            if (!r.empty() && r.back().estilo == e)
                r.back().texto += t;
            else
                r.push_back({t, e});
        }
        // The separator joins the style of the word before it. Explicit breaks get no spaces
        // around them.
        if (k + 1 < a.salida.size() && !es_salto(a.salida[k]) && !es_salto(a.salida[k + 1]))
            r.back().texto += salto_entre(k) ? "\n" : " ";
    }
    return r;
}

// Finds the line ends that were chosen, not forced by the width: the next word would still have
// fitted on the line. Each result is the index of the word before the break.
std::vector<size_t> saltos_propios(const Parrafo &p) {
    // The old words as `aplicar_texto` splits them, their widths estimated from the runs that
    // draw them (each character an equal share of its run).
    struct Medida {
        uint32_t primera = 0, ultima = 0; // lines of its first and last character
        float ancho = 0;                  // on its first line
    };
    std::vector<Medida> palabras;
    bool dentro = false;
    for (const auto &[c, li, ti] : p.caracteres()) {
        if (unicode::es_espacio(c)) {
            dentro = false;
            continue;
        }
        if (!dentro)
            palabras.push_back({li, li, 0});
        dentro = true;
        auto &w = palabras.back();
        w.ultima = li;
        const Tramo &t = p.lineas[li].tramos[ti];
        auto n = unicode::utf8_a_u32(t.texto).size();
        // In a run 30 wide with 5 characters, each adds 6. What the word continues on a later line
        // is left out.
        if (n > 0 && li == w.primera)
            w.ancho += (t.derecha - t.x) / static_cast<float>(n);
    }
    std::vector<size_t> r;
    for (size_t k = 0; k + 1 < palabras.size(); ++k) {
        uint32_t l = palabras[k].ultima;
        if (palabras[k + 1].primera != l + 1)
            continue;
        const Linea &esta = p.lineas[l];
        // A space is about a quarter of the size in the common faces.
        float cabe = esta.derecha + 0.25f * esta.tam + palabras[k + 1].ancho;
        // With a line ending at 300, size 12 and a next word 40 wide, the word would end at 343. A
        // right edge of 400 makes the break a chosen one; an edge of 343 does not, as the word
        // barely fits.
        if (cabe < p.der - 0.5f)
            r.push_back(k);
    }
    return r;
}

// Styles and breaks are taken from the same analysed paragraph, then `componer` lays out the
// result among the neighbours.
Informe reemplazar_parrafo_con(const DocumentoPdfium &doc, uint32_t pagina, uint32_t indice,
                               const std::string &texto, const ContextoFuentes &contexto,
                               const AjustesEdicion &ajustes) {
    auto [parrafo, vecinos] = parrafo_y_vecinos(doc, pagina, indice, contexto);
    auto nuevos = aplicar_texto(tramos_ricos(parrafo), texto, saltos_propios(parrafo));
    return componer(doc, pagina, parrafo, vecinos, nuevos, contexto, ajustes);
}

Informe reemplazar_parrafo_rico_con(const DocumentoPdfium &doc, uint32_t pagina, uint32_t indice,
                                    const std::vector<TramoRico> &tramos,
                                    const ContextoFuentes &contexto,
                                    const AjustesEdicion &ajustes) {
    auto [parrafo, vecinos] = parrafo_y_vecinos(doc, pagina, indice, contexto);
    // `componer` gets a copy, so the caller's runs stay as they were.
    auto copia = tramos;
    return componer(doc, pagina, parrafo, vecinos, copia, contexto, ajustes);
}

} // namespace plumara_core::edicion

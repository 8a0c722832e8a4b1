// The layout model of a whole document: page analysis, then repeated header and footer lines,
// body style, headings, line pitch, list markers, margins and the space above every block.

#include "motor/convertir/modelo.h"
#include "motor/error.h"
#include "motor/formularios.h"
#include "motor/plumara_core.h"
#include "motor/unicode.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <qpdf/QPDF.hh>

#include <unicode/uchar.h>

namespace plumara_core::modelo {

// Null when the paragraph has no runs, so callers must test for it. If all runs are blank, the
// last one is returned.
const Tramo *Parrafo::tramo_principal() const {
    const Tramo *r = nullptr;
    size_t mejor = 0;
    for (const auto &t : tramos) {
        size_t n = 0;
        for (char32_t c : unicode::utf8_a_u32(t.texto))
            n += !unicode::es_espacio(c);
        if (!r || n >= mejor) {
            r = &t;
            mejor = n;
        }
    }
    return r;
}

std::string Parrafo::texto() const {
    std::string s;
    for (const auto &t : tramos)
        s += t.texto;
    return s;
}

// Cells are separated by tabs and rows by newlines; several paragraphs in one cell are also
// separated by newlines. Images add nothing.
std::string Documento::texto() const {
    std::string r;
    auto celdas = [&](const Tabla &t) {
        for (const auto &f : t.filas) {
            for (size_t i = 0; i < f.celdas.size(); ++i) {
                if (i)
                    r += '\t';
                const auto &ps = f.celdas[i].parrafos;
                for (size_t k = 0; k < ps.size(); ++k)
                    r += (k ? "\n" : "") + ps[k].texto();
            }
            r += '\n';
        }
    };
    for (const auto &p : paginas)
        for (const auto &b : p.bloques) {
            if (auto *q = std::get_if<Parrafo>(&b))
                r += q->texto() + "\n";
            else if (auto *t = std::get_if<Tabla>(&b))
                celdas(*t);
            else if (auto *c = std::get_if<Columnas>(&b))
                for (const auto &q : c->parrafos)
                    r += q.texto() + "\n";
        }
    return r;
}

// Paragraphs in block order, those inside column blocks included. Table cells are left out, so the
// passes that use this list set no headings and no line pitch in tables. The pointers lead into
// the block vectors and hold only while no block is inserted, removed or moved.
std::vector<Parrafo *> parrafos_mut(std::vector<Pagina> &paginas) {
    std::vector<Parrafo *> r;
    for (auto &p : paginas)
        for (auto &b : p.bloques) {
            if (auto *q = std::get_if<Parrafo>(&b))
                r.push_back(q);
            else if (auto *c = std::get_if<Columnas>(&b))
                for (auto &q : c->parrafos)
                    r.push_back(&q);
        }
    return r;
}

namespace {

// Counts characters, not bytes, so accented letters weigh the same as plain ones.
size_t no_blancos(const std::string &s) {
    size_t n = 0;
    for (char32_t c : unicode::utf8_a_u32(s))
        n += !unicode::es_espacio(c);
    return n;
}

// A maximal sequence of ASCII digits: its byte offset and length, and its value (none above
// 18 significant digits).
struct Cifras {
    size_t desde = 0, largo = 0;
    std::optional<uint64_t> valor;
};

std::vector<Cifras> cifras(const std::string &s) {
    std::vector<Cifras> r;
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] < '0' || s[i] > '9') {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9')
            ++j;
        std::string_view d(s.data() + i, j - i);
        // In a sequence of zeros alone nothing else is found, and the minimum turns that result
        // into an empty view with value 0. "007" has the value 7.
        std::string_view sin_ceros = d.substr(std::min(d.find_first_not_of('0'), d.size()));
        Cifras c{i, j - i, std::nullopt};
        // Eighteen digits fit in 64 bits without overflow. A longer sequence has no value and so
        // matches no page number, but it keeps its entry, so that indexes still line up.
        if (sin_ceros.size() <= 18) {
            uint64_t v = 0;
            for (char x : sin_ceros)
                v = v * 10 + uint64_t(x - '0');
            c.valor = v;
        }
        r.push_back(c);
        i = j;
    }
    return r;
}

// What each digit sequence of a header or footer text stands for.
enum Campo : uint8_t { LITERAL = 0, NUMERO = 1, CUENTA = 2 };

// One reading of a candidate: its key text (white space collapsed, the chosen sequences as
// field characters) and the choice per sequence.
struct Lectura {
    // The text by which pages are compared.
    std::string clave;
    // One Campo per digit sequence, in the order in which cifras finds them.
    std::vector<uint8_t> campos;
    // How many entries are not LITERAL; it settles ties between equally frequent readings.
    size_t n_campos = 0;
};

// `campos` needs one entry for each element of `cs`, and `cs` must be in text order. With both
// empty, only the white space is collapsed. "Page  3 of 12", read as number and count, becomes
// "Page", the page field, "of" and the count field, with single spaces between them.
std::string clave_de(const std::string &s, const std::vector<Cifras> &cs,
                     const std::vector<uint8_t> &campos) {
    std::string con;
    size_t k = 0;
    for (size_t i = 0; i < s.size();) {
        if (k < cs.size() && i == cs[k].desde) {
            if (campos[k] == LITERAL)
                con.append(s, i, cs[k].largo);
            else
                unicode::anadir_utf8(con, campos[k] == NUMERO ? PAGINA_ACTUAL : TOTAL_PAGINAS);
            i += cs[k++].largo;
            continue;
        }
        con += s[i++];
    }
    std::u32string r;
    // A gap is only remembered here and written ahead of the next visible character, so leading
    // and trailing white space disappears.
    bool hueco = false;
    for (char32_t c : unicode::utf8_a_u32(con)) {
        if (unicode::es_espacio(c)) {
            hueco = true;
            continue;
        }
        if (hueco && !r.empty())
            r += U' ';
        hueco = false;
        r += c;
    }
    return unicode::u32_a_utf8(r);
}

// The readings of a text on page `numero` of `total`: every number equal to the page's number
// or to the page count may be that field or itself. A text with many such numbers is read only
// as it stands and with all of them as fields.
std::vector<Lectura> lecturas(const std::string &s, uint64_t numero, uint64_t total) {
    // On page 3 of 3, the text "3/3" has three options for each number and therefore nine
    // readings. A text without digits has exactly one.
    auto cs = cifras(s);
    std::vector<std::vector<uint8_t>> opciones(cs.size());
    size_t combinaciones = 1;
    for (size_t k = 0; k < cs.size(); ++k) {
        opciones[k].push_back(LITERAL);
        if (cs[k].valor == numero)
            opciones[k].push_back(NUMERO);
        if (cs[k].valor == total)
            opciones[k].push_back(CUENTA);
        // The cap keeps the product from overflowing when a text holds many numbers; just whether
        // it exceeds 64 matters below.
        combinaciones = std::min<size_t>(combinaciones * opciones[k].size(), 1000);
    }
    std::vector<std::vector<uint8_t>> elegidas;
    // Six numbers with two options each make 64 readings and are still listed in full; seven make
    // 128 and are reduced to two. In the second of those, a number equal to both page number and
    // count is taken as the page number, which was added first.
    if (combinaciones > 64) {
        elegidas.push_back(std::vector<uint8_t>(cs.size(), LITERAL));
        std::vector<uint8_t> todos;
        for (auto &o : opciones)
            todos.push_back(o.size() > 1 ? o[1] : uint8_t(LITERAL));
        elegidas.push_back(todos);
    } else {
        std::vector<uint8_t> actual(cs.size(), LITERAL);
        // Walks the product of the options one sequence at a time. The lambda receives itself as
        // an argument in order to recurse, and `actual` holds the choices made so far.
        auto recorrer = [&](auto &yo, size_t k) -> void {
            if (k == cs.size()) {
                elegidas.push_back(actual);
                return;
            }
            for (uint8_t o : opciones[k]) {
                actual[k] = o;
                yo(yo, k + 1);
            }
        };
        recorrer(recorrer, 0);
    }
    std::vector<Lectura> r;
    for (auto &e : elegidas) {
        Lectura l;
        l.clave = clave_de(s, cs, e);
        l.n_campos =
            size_t(std::count_if(e.begin(), e.end(), [](uint8_t c) { return c != LITERAL; }));
        l.campos = std::move(e);
        r.push_back(std::move(l));
    }
    return r;
}

// The chosen sequences of the paragraph's text become field characters in its runs.
void poner_campos(Parrafo &p, const std::vector<uint8_t> &campos) {
    // The sequences are found in the joined text of all runs, as in lecturas, so the indexes of
    // `campos` fit even where a number is split between runs. This must be read before any run
    // changes.
    auto cs = cifras(p.texto());
    size_t base = 0, k = 0;
    for (auto &tr : p.tramos) {
        std::string r;
        for (size_t i = 0; i < tr.texto.size(); ++i) {
            size_t g = base + i;
            while (k < cs.size() && cs[k].desde + cs[k].largo <= g)
                ++k;
            // The field character goes into the run that holds the first digit and the other
            // digits are dropped. If "12" is split into runs "1" and "2", the first becomes the
            // field and the second ends up empty.
            if (k < cs.size() && g >= cs[k].desde && campos[k] != LITERAL) {
                if (g == cs[k].desde)
                    unicode::anadir_utf8(r, campos[k] == NUMERO ? PAGINA_ACTUAL : TOTAL_PAGINAS);
                continue;
            }
            r += tr.texto[i];
        }
        // The offset advances by the run's old length, because the positions in `cs` refer to the
        // unchanged text; it has to precede the assignment.
        base += tr.texto.size();
        tr.texto = std::move(r);
    }
}

// The text of header or footer lines, parts in order, to compare pages.
std::string texto_lineas(const std::vector<LineaFija> &ls) {
    std::string r;
    for (const auto &l : ls) {
        for (const auto *parte : {&l.izquierda, &l.centro, &l.derecha})
            for (const auto &t : *parte)
                r += t.texto;
        r += '\n';
    }
    // The newline after each line is collapsed like other white space, so pages are compared by
    // their text and not by line positions or styles.
    return clave_de(r, {}, {});
}

// Header and footer lines: a candidate text is repeated when it reads the same on enough pages,
// its numbers either as they stand or as the page's number or count; only the numbers read as
// fields become fields. A page whose lines then differ from the document's keeps them in its
// body, so a page's text is never changed.
void fijos(Documento &d, const std::vector<uint32_t> &indices, uint64_t total) {
    size_t n = d.paginas.size();
    using Clave = std::pair<int, std::string>;
    // For each band (0 header, 1 footer) and key text, the number of pages on which some reading
    // gives that key.
    std::map<Clave, size_t> cuenta;
    // A header paragraph lies wholly in the top 12% of the page and a footer paragraph wholly in
    // the bottom 12%: on an 842 pt page, above 740.96 or below 101.04. The limit of two lines
    // applies only while counting.
    auto banda = [](const Parrafo &p, const Pagina &pg, bool limitar) -> int {
        if (limitar && p.lineas > 2)
            return -1;
        if (p.caja[1] > 0.88f * pg.alto)
            return 0;
        if (p.caja[3] < 0.12f * pg.alto)
            return 1;
        return -1;
    };
    for (size_t ip = 0; ip < n; ++ip) {
        // The set makes a page count once per key, however many of its paragraphs or readings
        // produce it.
        std::set<Clave> vistas;
        for (auto &b : d.paginas[ip].bloques)
            if (auto *p = std::get_if<Parrafo>(&b)) {
                int k = banda(*p, d.paginas[ip], true);
                if (k >= 0)
                    for (auto &l : lecturas(p->texto(), uint64_t(indices[ip]) + 1, total))
                        vistas.insert({k, std::move(l.clave)});
            }
        for (auto &v : vistas)
            ++cuenta[v];
    }
    // Half the pages, rounded up, but at least two: 2 of 3 pages, 3 of 5, 5 of 10.
    size_t t = std::max<size_t>(2, n - n / 2);
    // Per page and band, the removed paragraphs as they were and their places among the blocks.
    struct Quitado {
        // Index in the page's block list as it was before anything was removed.
        size_t lugar;
        Parrafo original;
    };
    std::vector<std::array<std::vector<Quitado>, 2>> quitados_de(n);
    // The same original index for each block that stays, parallel to the page's block list. Both
    // are needed to put paragraphs back in order.
    std::vector<std::vector<size_t>> lugares(n);
    for (size_t ip = 0; ip < n; ++ip) {
        Pagina &pg = d.paginas[ip];
        std::vector<Parrafo> quitados[2];
        std::vector<Bloque> quedan;
        for (size_t ib = 0; ib < pg.bloques.size(); ++ib) {
            auto &b = pg.bloques[ib];
            if (auto *p = std::get_if<Parrafo>(&b)) {
                int k = banda(*p, pg, false);
                const Lectura *mejor = nullptr;
                size_t veces = 0;
                std::vector<Lectura> ls;
                if (k >= 0)
                    ls = lecturas(p->texto(), uint64_t(indices[ip]) + 1, total);
                // On page 3 of 10, "Page 3 of 10" taken literally occurs on one page, while the
                // readings with the page field recur on the others. `mejor` points into `ls`, so
                // `ls` must stay unchanged until the paragraph is dealt with.
                for (const auto &l : ls) {
                    auto it = cuenta.find({k, l.clave});
                    if (it == cuenta.end() || it->second < t)
                        continue;
                    // Among readings as frequent, the page count as a field rather than
                    // as itself: both read the same on every page.
                    if (!mejor || it->second > veces ||
                        (it->second == veces && l.n_campos > mejor->n_campos)) {
                        mejor = &l;
                        veces = it->second;
                    }
                }
                if (mejor) {
                    // The copy is taken before the fields are set and the paragraph is moved away,
                    // because it must restore the page's own text.
                    quitados_de[ip][size_t(k)].push_back({ib, *p});
                    poner_campos(*p, mejor->campos);
                    quitados[k].push_back(std::move(*p));
                    continue;
                }
            }
            lugares[ip].push_back(ib);
            quedan.push_back(std::move(b));
        }
        pg.bloques = std::move(quedan);
        for (int k = 0; k < 2; ++k) {
            auto &qs = quitados[k];
            // Top to bottom by first baseline, then left to right. The total order keeps the
            // comparison consistent even for NaN.
            std::stable_sort(qs.begin(), qs.end(), [](const Parrafo &a, const Parrafo &b) {
                auto o = std::strong_order(b.base_primera, a.base_primera);
                if (o != 0)
                    return o < 0;
                return antes(a.caja[0], b.caja[0]);
            });
            std::vector<LineaFija> lineas;
            for (auto &p : qs) {
                // Paragraphs whose baselines differ by less than half the font size share a line:
                // less than 5 pt for 10 pt text. The line keeps the baseline of its first
                // paragraph.
                if (lineas.empty() || std::fabs(p.base_primera - lineas.back().y) >= 0.5f * p.tam) {
                    lineas.push_back({});
                    lineas.back().y = p.base_primera;
                }
                // A paragraph is centred if its middle lies within 8% of the page width from the
                // page's middle: 47.6 pt to either side on a 595 pt page. Otherwise the half it
                // lies in decides.
                float c = (p.caja[0] + p.caja[2]) / 2, w = pg.ancho;
                auto &parte = std::fabs(c - w / 2) < 0.08f * w ? lineas.back().centro
                              : c <= w / 2                     ? lineas.back().izquierda
                                                               : lineas.back().derecha;
                // Paragraphs that fall into the same part are kept apart by a space in the style
                // of the newcomer's first run.
                if (!parte.empty() && !p.tramos.empty()) {
                    Tramo sep = p.tramos.front();
                    sep.texto = " ";
                    parte.push_back(sep);
                }
                for (auto &tr : p.tramos)
                    parte.push_back(tr);
            }
            (k == 0 ? pg.cabecera : pg.pie) = std::move(lineas);
        }
    }
    // The document's lines are the first page's that has some; a page whose lines read
    // otherwise gets its paragraphs back in place.
    for (int k = 0; k < 2; ++k) {
        auto lineas_de = [k](Pagina &pg) -> std::vector<LineaFija> & {
            return k == 0 ? pg.cabecera : pg.pie;
        };
        std::optional<std::string> referencia;
        for (size_t ip = 0; ip < n; ++ip) {
            Pagina &pg = d.paginas[ip];
            if (lineas_de(pg).empty())
                continue;
            std::string texto = texto_lineas(lineas_de(pg));
            if (!referencia) {
                referencia = texto;
                (k == 0 ? d.cabecera : d.pie) = lineas_de(pg);
                continue;
            }
            if (texto == *referencia)
                continue;
            lineas_de(pg).clear();
            auto &vuelven = quitados_de[ip][size_t(k)];
            std::vector<Bloque> bloques;
            std::vector<size_t> nuevos_lugares;
            size_t a = 0, b = 0;
            // Merges two lists that both ascend by original index: kept blocks 1, 2, 4 and
            // returning paragraphs 0, 3 give 0 to 4 again. An index is in one list or the other,
            // so there are no ties.
            while (a < pg.bloques.size() || b < vuelven.size()) {
                if (b < vuelven.size() &&
                    (a == pg.bloques.size() || vuelven[b].lugar < lugares[ip][a])) {
                    nuevos_lugares.push_back(vuelven[b].lugar);
                    bloques.push_back(std::move(vuelven[b++].original));
                } else {
                    nuevos_lugares.push_back(lugares[ip][a]);
                    bloques.push_back(std::move(pg.bloques[a++]));
                }
            }
            vuelven.clear();
            pg.bloques = std::move(bloques);
            // The header pass may put blocks back before the footer pass looks at the same page,
            // so the places must match the new block list.
            lugares[ip] = std::move(nuevos_lugares);
        }
    }
}

// Body size and family are those that cover the most non-blank characters, table cells and columns
// included. Running after fijos keeps removed header and footer text out of the count.
void estilo(Documento &d) {
    std::map<int64_t, uint64_t> tams;
    std::map<std::string, uint64_t> familias;
    bool alguno = false;
    auto contar = [&](const Parrafo &p) {
        for (const auto &t : p.tramos) {
            alguno = true;
            size_t n = no_blancos(t.texto);
            // Sizes are grouped by half points: 10.3 doubled is 20.6, rounds to 21 and counts as
            // 10.5.
            tams[redondear(2.0 * t.tam)] += n;
            familias[t.fuente] += n;
        }
    };
    for (auto &pg : d.paginas)
        for (auto &b : pg.bloques) {
            if (auto *p = std::get_if<Parrafo>(&b))
                contar(*p);
            else if (auto *c = std::get_if<Columnas>(&b))
                for (auto &q : c->parrafos)
                    contar(q);
            else if (auto *t = std::get_if<Tabla>(&b))
                for (auto &f : t->filas)
                    for (auto &ce : f.celdas)
                        for (auto &q : ce.parrafos)
                            contar(q);
        }
    // Without any run the defaults of Documento stand.
    if (!alguno)
        return;
    int64_t mt = 0;
    uint64_t mp = 0;
    bool primero = true;
    // The map ascends and the comparison is strict, so the smaller size wins a tie. For families
    // below, the comparison lets the last name in byte order win. `primero` makes sure that a size
    // is chosen even when all counts are zero.
    for (auto [k, n] : tams)
        if (primero || n > mp) {
            mt = k;
            mp = n;
            primero = false;
        }
    d.tam = float(mt) / 2;
    uint64_t mf = 0;
    primero = true;
    for (auto &[f, n] : familias)
        if (primero || n >= mf) {
            d.familia = f;
            mf = n;
            primero = false;
        }
}

// ASCII is tested directly and anything beyond it through ICU. It keeps numbers and ornaments set
// in a large size from becoming headings.
bool tiene_letra(const std::string &s) {
    for (char32_t c : unicode::utf8_a_u32(s))
        if ((c < 0x80 && ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'))) ||
            (c >= 0x80 && u_isalpha(static_cast<UChar32>(c))))
            return true;
    return false;
}

// Needs the body size from estilo. Headings are short paragraphs with a letter in them, set at
// least 6% larger than the body: 10.6 pt or more for a 10 pt body.
void titulos(Documento &d) {
    auto ps = parrafos_mut(d.paginas);
    std::vector<Parrafo *> cand;
    std::vector<int64_t> tams;
    for (Parrafo *p : ps) {
        auto t = p->texto();
        if (p->lineas <= 3 && unicode::utf8_a_u32(t).size() <= 200 && p->tam >= 1.06f * d.tam &&
            tiene_letra(t)) {
            cand.push_back(p);
            int64_t k = redondear(2.0 * p->tam);
            if (std::find(tams.begin(), tams.end(), k) == tams.end())
                tams.push_back(k);
        }
    }
    std::sort(tams.begin(), tams.end(), std::greater<>());
    for (Parrafo *p : cand) {
        // The level is the rank of the size among all candidates of the document, counted in half
        // points: 24, 18, 14 and 12 pt give levels 1, 2, 3 and 3.
        size_t pos =
            size_t(std::find(tams.begin(), tams.end(), redondear(2.0 * p->tam)) - tams.begin());
        p->titulo = uint8_t(1 + std::min<size_t>(pos, 2));
    }
}

// A single line has no second baseline to measure a pitch from, so it takes the median ratio of
// pitch to size found in longer paragraphs. Headings neither contribute nor receive it, which is
// why titulos must run earlier.
void paso_tipico(Documento &d) {
    auto ps = parrafos_mut(d.paginas);
    std::vector<float> r;
    for (Parrafo *p : ps)
        if (p->lineas >= 2 && !p->titulo) {
            float q = p->interlineado / p->tam;
            // The range leaves out extreme ratios, and also the NaN or infinity that a size of
            // zero would give.
            if (q >= 0.9f && q <= 2.5f)
                r.push_back(q);
        }
    if (r.empty())
        return;
    std::stable_sort(r.begin(), r.end(), antes);
    float t = r[r.size() / 2];
    for (Parrafo *p : ps)
        if (p->lineas == 1 && !p->titulo)
            p->interlineado = t * p->tam;
}

// Turns a list item back into an ordinary paragraph. A marker flagged `textual` goes back in front
// of the first run; another kind leaves no text.
void soltar(Parrafo &p) {
    if (!p.marca)
        return;
    // Copied first, because the reset destroys the marker whose text and position are still
    // needed.
    MarcaLista m = *p.marca;
    p.marca.reset();
    if (m.textual && !p.tramos.empty())
        p.tramos.front().texto = m.texto + " " + p.tramos.front().texto;
    p.sangria = 0;
    // The paragraph now begins where its marker stood, so its left edge moves out to it.
    p.izquierda = std::fmin(p.izquierda, m.x);
}

void marcas(Documento &d) {
    for (auto &pg : d.paginas) {
        std::vector<Parrafo *> lista;
        for (auto &b : pg.bloques) {
            if (auto *t = std::get_if<Tabla>(&b)) {
                // Numbered items in table cells become plain text again; other markers there stay.
                for (auto &f : t->filas)
                    for (auto &c : f.celdas)
                        for (auto &q : c.parrafos)
                            if (q.marca && q.marca->ordenada)
                                soltar(q);
            } else if (auto *p = std::get_if<Parrafo>(&b)) {
                lista.push_back(p);
            } else if (auto *c = std::get_if<Columnas>(&b)) {
                for (auto &q : c->parrafos)
                    lista.push_back(&q);
            }
        }
        // Headings lose their markers before neighbours are compared, so a heading's number cannot
        // vouch for the list item next to it.
        for (Parrafo *p : lista)
            if (p->titulo)
                soltar(*p);
        // The verdicts are collected first and applied afterwards, so that dropping one marker
        // does not change the result for the next paragraph.
        std::vector<bool> fuera(lista.size(), false);
        for (size_t i = 0; i < lista.size(); ++i) {
            const auto &m = lista[i]->marca;
            if (!m || !m->ordenada)
                continue;
            // A numbered item stays only if the paragraph before or after it continues its count
            // in the same style. Of 1, 2, 5 the first two support each other and 5 becomes plain
            // text. The sums use 64 bits so that the largest number does not wrap to 0.
            bool bien = false;
            if (i > 0 && lista[i - 1]->marca) {
                const auto &a = *lista[i - 1]->marca;
                bien = a.tipo == m->tipo && uint64_t(a.numero) + 1 == m->numero;
            }
            if (!bien && i + 1 < lista.size() && lista[i + 1]->marca) {
                const auto &s = *lista[i + 1]->marca;
                bien = s.ordenada && s.tipo == m->tipo && uint64_t(m->numero) + 1 == s.numero;
            }
            fuera[i] = !bien;
        }
        for (size_t i = 0; i < lista.size(); ++i)
            if (fuera[i])
                soltar(*lista[i]);
        std::vector<float> xs;
        for (Parrafo *p : lista)
            if (p->marca)
                xs.push_back(p->marca->x);
        // Nesting is taken from the markers' x positions on this page: the level is the index of
        // the first group within 4 pt. The cap of 8 gives nine levels, as many as a
        // WordprocessingML list has.
        auto grupos = agrupar_valores(xs, 4.0f);
        for (Parrafo *p : lista)
            if (p->marca) {
                p->marca->nivel = 0;
                for (size_t g = 0; g < grupos.size(); ++g)
                    if (std::fabs(grupos[g] - p->marca->x) <= 4.0f) {
                        p->marca->nivel = uint8_t(std::min<size_t>(g, 8));
                        break;
                    }
            }
    }
}

// Each margin is the smallest distance between any block and that page edge over all pages, so
// headers and footers must have been taken out by then. The order is left, top, right, bottom,
// while a box is left, bottom, right, top.
void margenes(Documento &d) {
    float m[4] = {0, 0, 0, 0};
    bool hay[4] = {false, false, false, false};
    auto menor = [&](int i, float v) {
        if (std::isnan(v))
            return;
        m[i] = hay[i] ? std::fmin(m[i], v) : v;
        hay[i] = true;
    };
    for (auto &pg : d.paginas)
        for (auto &b : pg.bloques) {
            Caja c = caja_de(b);
            menor(0, c[0]);
            menor(1, pg.alto - c[3]);
            menor(2, pg.ancho - c[2]);
            menor(3, c[1]);
        }
    // Held between 18 and 144 pt; a document without blocks gets 72 on each side.
    for (int i = 0; i < 4; ++i)
        d.margenes[i] = hay[i] ? std::clamp(m[i], 18.0f, 144.0f) : 72.0f;
    // Pages that end early would give a large bottom margin, so it may not exceed the top margin
    // or 36 pt, whichever is greater: with 50 above, 120 below becomes 50.
    float tope = std::fmax(d.margenes[1], 36.0f);
    if (d.margenes[3] > tope)
        d.margenes[3] = tope;
}

// Follows each page downwards from the top margin; `p` is the bottom of the previous block. It
// depends on the margins and on the final line pitch, so it runs last.
void espacios(Documento &d) {
    for (auto &pg : d.paginas) {
        float p = pg.alto - d.margenes[1];
        for (auto &b : pg.bloques) {
            float arriba, abajo;
            if (auto *q = std::get_if<Parrafo>(&b)) {
                // A text line is taken to reach 0.8 of its height above the baseline and 0.2
                // below. At 10 pt with pitch 12, a line at 700 ends at 697.6, the next at 680
                // starts at 689.6, and the space between is 8 pt.
                float e = std::fmax(q->interlineado, 1.15f * q->tam);
                arriba = q->base_primera + 0.8f * e;
                abajo = q->base_ultima - 0.2f * e;
            } else {
                Caja c = caja_de(b);
                arriba = c[3];
                abajo = c[1];
            }
            float v = p - arriba;
            // Blocks that overlap or stand side by side would give a negative gap, which becomes
            // 0.
            espacio_antes_de(b) = std::isnan(v) ? 0 : std::clamp(v, 0.0f, 400.0f);
            p = abajo;
        }
    }
}

// The font size a default-appearance string (/DA) sets, 10 where it sets none or an odd one.
float tam_de(QPDFObjectHandle da) {
    if (!da.isString())
        return 10;
    auto s = da.getUTF8Value();
    auto k = s.find(" Tf");
    if (k == std::string::npos || k == 0)
        return 10;
    // Reads the number just before the operator: "/Helv 12 Tf 0 g" gives 12. A size of 0, which in
    // PDF means automatic, falls outside the range and gives 10.
    auto a = s.find_last_of(' ', k - 1);
    float t = std::strtof(s.c_str() + (a == std::string::npos ? 0 : a + 1), nullptr);
    return t >= 2 && t <= 72 ? t : 10;
}

// The value a text or choice field shows in widget `w` (its keys inherited along /Parent), with
// its /DA; nothing for other fields, password fields and blank values.
std::optional<std::pair<std::string, QPDFObjectHandle>> valor_de_campo(QPDF &pdf,
                                                                       QPDFObjectHandle w) {
    auto tipo = QPDFObjectHandle::newNull(), valor = tipo, da = tipo, banderas = tipo;
    auto nodo = w;
    // Climbs from the widget to its ancestors and fills only what is still null, so the nearest
    // definition wins. The limit of 32 levels ends a /Parent chain that loops.
    for (int nivel = 0; nivel < 32 && nodo.isDictionary(); ++nivel) {
        auto pon = [&](QPDFObjectHandle &h, const char *clave) {
            if (h.isNull() && nodo.hasKey(clave))
                h = formularios::deref(pdf, nodo.getKey(clave));
        };
        pon(tipo, "/FT");
        pon(valor, "/V");
        pon(da, "/DA");
        pon(banderas, "/Ff");
        nodo = formularios::deref(pdf, nodo.getKey("/Parent"));
    }
    bool texto = tipo.isNameAndEquals("/Tx"), opcion = tipo.isNameAndEquals("/Ch");
    // 8192 is the password bit of a text field's /Ff flags.
    if ((!texto && !opcion) || (texto && banderas.isInteger() && (banderas.getIntValue() & 8192)))
        return std::nullopt;
    std::string v;
    // A choice field with several selections stores an array; its texts are joined with commas.
    if (valor.isArray()) {
        for (auto e : valor.getArrayAsVector())
            if (auto t = formularios::texto_obj(pdf, e))
                v += (v.empty() ? "" : ", ") + *t;
    } else if (auto t = formularios::texto_obj(pdf, valor)) {
        v = *t;
    }
    if (no_blancos(v) == 0)
        return std::nullopt;
    return std::make_pair(v, da);
}

// Where the form asks viewers to build its fields' appearances anew (/NeedAppearances), they draw
// each text and choice field from its value, whatever its appearance shows: those appearances are
// dropped, so that the value goes in as for a field without one. Nothing where none is.
std::optional<std::vector<uint8_t>> sin_apariencias_por_rehacer(std::span<const uint8_t> bytes) {
    static constexpr std::string_view CLAVE = "/NeedAppearances";
    std::string_view texto(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    // A plain search of the bytes spares files without the key a full parse.
    if (texto.find(CLAVE) == std::string_view::npos)
        return std::nullopt;
    try {
        auto doc = cargar_para_modificar(bytes);
        QPDF &pdf = doc.qpdf();
        auto necesita = formularios::deref(
            pdf,
            formularios::deref(pdf, pdf.getRoot().getKey("/AcroForm")).getKey("/NeedAppearances"));
        if (!necesita.isBool() || !necesita.getBoolValue())
            return std::nullopt;
        bool alguna = false;
        for (auto hoja : pdf.getAllPages()) {
            auto anotaciones = formularios::deref(pdf, hoja.getKey("/Annots"));
            if (!anotaciones.isArray())
                continue;
            int n = std::min(anotaciones.getArrayNItems(), 10000);
            for (int i = 0; i < n; ++i) {
                auto w = formularios::deref(pdf, anotaciones.getArrayItem(i));
                // Only widgets with a value to show lose their appearance. Buttons, password
                // fields and blank fields keep theirs, since nothing would replace it.
                if (w.isDictionary() &&
                    formularios::deref(pdf, w.getKey("/Subtype")).isNameAndEquals("/Widget") &&
                    w.hasKey("/AP") && valor_de_campo(pdf, w)) {
                    w.removeKey("/AP");
                    alguna = true;
                }
            }
        }
        if (!alguna)
            return std::nullopt;
        return guardar_objetos(std::move(doc));
    } catch (const std::exception &) {
        // The appearances stay: the file is exported as it reads.
        return std::nullopt;
    }
}

} // namespace

// The values of the page's text and choice fields whose widgets have no appearance (the file
// asks viewers to build it), and the text of free-text comments without an appearance: readers
// show them, flattening draws nothing. Hidden widgets and comments and password fields stay out.
std::vector<std::pair<Caja, std::pair<std::string, float>>>
valores_sin_apariencia(QPDF &pdf, uint32_t pagina) {
    std::vector<std::pair<Caja, std::pair<std::string, float>>> r;
    try {
        const auto &todas = pdf.getAllPages();
        // `pagina` counts from 1, so 0 is rejected before the subtraction below.
        if (pagina == 0 || pagina > todas.size())
            return r;
        QPDFObjectHandle hoja = todas[pagina - 1];
        auto anotaciones = formularios::deref(pdf, hoja.getKey("/Annots"));
        if (!anotaciones.isArray())
            return r;
        int n = std::min(anotaciones.getArrayNItems(), 10000);
        for (int i = 0; i < n; ++i) {
            auto w = formularios::deref(pdf, anotaciones.getArrayItem(i));
            if (!w.isDictionary())
                continue;
            auto subtipo = formularios::deref(pdf, w.getKey("/Subtype"));
            const bool libre = subtipo.isNameAndEquals("/FreeText");
            if (!libre && !subtipo.isNameAndEquals("/Widget"))
                continue;
            auto f = formularios::deref(pdf, w.getKey("/F"));
            // The flag bits are 2, hidden, and 32, not shown on screen. An annotation with an
            // appearance is left to flattening, which would otherwise put its text on the page
            // twice.
            if ((f.isInteger() && (f.getIntValue() & (2 | 32))) ||
                formularios::deref(pdf, w.getKey("/AP")).isDictionary())
                continue;
            auto c = formularios::rect(pdf, w);
            // Written as negations so that NaN coordinates are rejected along with empty
            // rectangles.
            if (!(c[2] > c[0]) || !(c[3] > c[1]))
                continue;
            if (libre) {
                auto t = formularios::texto_obj(pdf, w.getKey("/Contents"));
                if (t && no_blancos(*t) > 0)
                    r.push_back({{c[0], c[1], c[2], c[3]},
                                 {*t, tam_de(formularios::deref(pdf, w.getKey("/DA")))}});
                continue;
            }
            if (auto v = valor_de_campo(pdf, w))
                r.push_back({{c[0], c[1], c[2], c[3]}, {v->first, tam_de(v->second)}});
        }
    } catch (const std::exception &) {
    }
    // After an exception this still returns the values collected up to that point.
    return r;
}

// Each value as a one-line paragraph at its widget's place in the page's reading order.
void anadir_valores(Pagina &pg, std::vector<std::pair<Caja, std::pair<std::string, float>>> vs) {
    for (auto &[c, vt] : vs) {
        auto &[v, tam] = vt;
        Parrafo p;
        Tramo t;
        t.texto = v;
        t.fuente = "Arial";
        t.tam = tam;
        p.tramos.push_back(t);
        // Centres the text roughly in the widget: for a box from 100 to 120 and size 10 the
        // baseline is 107 and the paragraph's box runs from 104.5 to 115.
        float base = (c[1] + c[3]) / 2 - 0.3f * tam;
        p.caja = {c[0], base - 0.25f * tam, c[2], base + 0.8f * tam};
        p.tam = tam;
        p.interlineado = 1.2f * tam;
        p.base_primera = p.base_ultima = base;
        p.izquierda = c[0];
        p.derecha = c[2];
        // Goes in before the first block whose top is lower; blocks with the same top stay ahead
        // of it.
        size_t k = 0;
        while (k < pg.bloques.size() && caja_de(pg.bloques[k])[3] >= p.caja[3])
            ++k;
        pg.bloques.insert(pg.bloques.begin() + ptrdiff_t(k), std::move(p));
    }
}

Documento analizar(const Pdfium &api, std::span<const uint8_t> bytes,
                   const std::optional<std::string> &contrasena, const convertir::Opciones &o) {
    auto rehechos = sin_apariencias_por_rehacer(bytes);
    // The buffer is shared because the document may be opened again further down, and because
    // PDFium and QPDF read from it for as long as they are open.
    auto compartidos =
        rehechos ? std::make_shared<const std::vector<uint8_t>>(std::move(*rehechos))
                 : std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end());
    std::optional<DocumentoPdfium> doc;
    try {
        doc.emplace(DocumentoPdfium::abrir(api, compartidos, contrasena));
    } catch (Error &e) {
        throw e.contexto("no se pudo abrir el PDF");
    }
    // A second reading of the same bytes, for fonts, Type 3 glyph names and form values. If it
    // fails or the file is encrypted, the export goes on without those extras.
    std::unique_ptr<QPDF> objetos;
    try {
        objetos = std::make_unique<QPDF>();
        objetos->setSuppressWarnings(true);
        objetos->setAttemptRecovery(true);
        objetos->processMemoryFile("documento", reinterpret_cast<const char *>(compartidos->data()),
                                   compartidos->size());
        if (objetos->isEncrypted())
            objetos.reset();
    } catch (const std::exception &) {
        objetos.reset();
    }
    int total = doc->paginas();
    std::vector<uint32_t> indices;
    if (o.paginas) {
        // Indexes past the end are skipped; the caller's order and any repetitions are kept.
        for (uint32_t i : *o.paginas)
            if (i < uint32_t(std::max(total, 0)))
                indices.push_back(i);
    } else {
        for (int i = 0; i < total; ++i)
            indices.push_back(uint32_t(i));
    }
    Documento d;
    for (uint32_t i : indices) {
        PaginaPdfium pagina = cargar_pagina(*doc, i);
        // What visible annotations show (filled fields, free text, stamps) is page text too:
        // they are drawn into the page, which is then loaded again. Flattening may merge their
        // resources into the page's under the same names; when the page's own text then reads
        // otherwise, the document is opened again and the page is taken as it was.
        if (api.FPDFPage_GetAnnotCount(pagina.get()) > 0) {
            auto propio = [&](FPDF_PAGE p) -> std::optional<std::string> {
                try {
                    std::string s;
                    for (const auto &t : analisis::tramos(api, p, nullptr))
                        s += t.texto;
                    return s;
                } catch (const std::exception &) {
                    return std::nullopt;
                }
            };
            auto antes = propio(pagina.get());
            // If the page's text could not be read beforehand there is nothing to compare with, so
            // the page is not flattened.
            if (antes && analisis::aplanar_anotaciones(api, pagina.get())) {
                pagina.reset();
                pagina = cargar_pagina(*doc, i);
                if (propio(pagina.get()) != antes) {
                    // The page belongs to the open document and must be released before that
                    // document is replaced. Pages already analysed are unaffected, since their
                    // model is complete.
                    pagina.reset();
                    doc.emplace(DocumentoPdfium::abrir(api, compartidos, contrasena));
                    pagina = cargar_pagina(*doc, i);
                }
            }
        }
        std::optional<analisis::ContextoFuentes> ctx;
        GlifosTipo3 tipo3;
        if (objetos) {
            try {
                ctx = analisis::ContextoFuentes::de(*objetos, i + 1);
                int textos = 0, n = api.FPDFPage_CountObjects(pagina.get());
                for (int k = 0; k < n; ++k) {
                    FPDF_PAGEOBJECT ob = api.FPDFPage_GetObject(pagina.get(), k);
                    textos += ob && api.FPDFPageObj_GetType(ob) == pdfium_cte::FPDF_PAGEOBJ_TEXT;
                }
                // The context is matched to the page's text objects by count. If the numbers
                // differ, it is dropped and the Type 3 texts are not loaded either.
                if (ctx->fuentes.size() != size_t(textos))
                    ctx.reset();
                else
                    tipo3 = glifos_tipo3(*objetos, i + 1);
            } catch (const std::exception &) {
                ctx.reset();
            }
        }
        // Images are decoded only from a page that can be drawn; from any other its text goes
        // alone.
        bool con_imagenes = o.imagenes;
        if (con_imagenes) {
            try {
                comprobar_dibujo(pagina);
            } catch (const Error &) {
                con_imagenes = false;
            }
        }
        d.paginas.push_back(analizar_pagina(api, doc->get(), pagina.get(), ctx ? &*ctx : nullptr,
                                            con_imagenes, &tipo3));
        if (objetos)
            anadir_valores(d.paginas.back(), valores_sin_apariencia(*objetos, i + 1));
    }
    std::string titulo = texto_utf16(
        [&](void *m, unsigned long n) { return api.FPDF_GetMetaText(doc->get(), "Title", m, n); });
    // A title made up only of white space leaves `titulo` unset.
    for (char32_t c : unicode::utf8_a_u32(titulo))
        if (!unicode::es_espacio(c)) {
            d.titulo = titulo;
            break;
        }
    // With one page nothing can repeat.
    if (o.fijos && d.paginas.size() >= 2)
        fijos(d, indices, uint64_t(std::max(total, 0)));
    // The order matters: the body size decides the headings, headings are exempt from the typical
    // pitch and lose their list markers, and the spacing needs the final pitch and margins.
    estilo(d);
    titulos(d);
    paso_tipico(d);
    marcas(d);
    margenes(d);
    if (!d.paginas.empty())
        espacios(d);
    return d;
}

} // namespace plumara_core::modelo

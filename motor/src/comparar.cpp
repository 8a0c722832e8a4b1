/*
 * Turns two PDFs into a list of word changes with their places, and can write that list back onto
 * copies of both as annotations. Each document's text becomes words in reading order, and the
 * words become integer ids, so that the difference compares numbers instead of strings. Each edit
 * that comes back is a pair of index ranges into the two word lists, from which text, boxes and
 * kind of change are taken. The annotating half works from such a result and the same two byte
 * buffers, and parses a document for editing only once it has something to mark.
 */
#include "motor/comparar.h"

#include "motor/anotaciones.h"
#include "motor/plumara_core.h"
#include "motor/unicode.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <unordered_map>

namespace plumara_core::comparar {

namespace {

DocumentoPdfium abrir(const Pdfium &api, std::span<const uint8_t> bytes) {
    try {
        // The bytes are copied into shared storage, so the document does not depend on how long
        // the caller's span lives.
        return DocumentoPdfium::abrir(
            api, std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end()));
    } catch (Error &e) {
        // The context is added to the caught object itself, and the bare throw sends on that same
        // object with its real type.
        e.contexto("no se pudo abrir el PDF");
        throw;
    }
}

TextoPdfium capa_de_texto(const Pdfium &api, FPDF_PAGE pagina) {
    // The lock is held until after FPDF_GetLastError, so that no other locked call can come
    // between the failure and its code. A code of success is replaced by the page error, so the
    // exception never reports success.
    auto l = api.bloquear();
    FPDF_TEXTPAGE t = api.FPDFText_LoadPage(pagina);
    if (!t) {
        unsigned long codigo = api.FPDF_GetLastError();
        throw ErrorPdfium(codigo == pdfium_cte::ERR_SUCCESS ? pdfium_cte::ERR_PAGE : codigo);
    }
    return TextoPdfium(t, CerrarTextoPdfium{&api});
}

// The key that orders floats as the IEEE total order does, as a signed integer.
int32_t clave_total(float f) {
    const auto i = std::bit_cast<int32_t>(f);
    // Non-negative floats keep their bits. For negative ones the shift yields 0x7FFFFFFF and the
    // XOR flips all bits but the sign, so larger magnitudes sort lower: −0.0 becomes −1, just
    // below +0.0 at 0.
    return i ^ static_cast<int32_t>(static_cast<uint32_t>(i >> 31) >> 1);
}

void palabras_de_pagina(const Pdfium &api, FPDF_PAGE pagina, uint32_t indice,
                        std::vector<Palabra> &salida) {
    auto capa = capa_de_texto(api, pagina);
    std::vector<Palabra> r;
    Palabra actual;
    actual.pagina = indice;
    // Ends the current word, if it has text, so runs of spaces give no empty words. The reset also
    // restores the inverted empty box, which the min and max below need as their start.
    auto cerrar = [&] {
        if (!actual.texto.empty())
            r.push_back(std::move(actual));
        actual = Palabra{};
        actual.pagina = indice;
    };
    const int n = api.FPDFText_CountChars(capa.get());
    for (int i = 0; i < n; ++i) {
        auto c = static_cast<char32_t>(api.FPDFText_GetUnicode(capa.get(), i));
        // A surrogate pair takes two indices. The whole character is built at the first, whose box
        // is used; the second half alone is no scalar value, so the check below drops it on the
        // next turn.
        if (i + 1 < n)
            if (char32_t par = unicode::de_sustitutos(
                    c, static_cast<char32_t>(api.FPDFText_GetUnicode(capa.get(), i + 1))))
                c = par;
        if (!unicode::es_escalar(c))
            continue;
        if (unicode::es_espacio(c)) {
            cerrar();
            continue;
        }
        unicode::anadir_utf8(actual.texto, c);
        FS_RECTF caja{};
        if (api.FPDFText_GetLooseCharBox(capa.get(), i, &caja)) {
            // PDFium's rectangle has its top first.
            actual.x0 = std::min(actual.x0, std::min(caja.left, caja.right));
            actual.y0 = std::min(actual.y0, std::min(caja.top, caja.bottom));
            actual.x1 = std::max(actual.x1, std::max(caja.left, caja.right));
            actual.y1 = std::max(actual.y1, std::max(caja.top, caja.bottom));
        }
    }
    // The last word has no space after it to close it.
    cerrar();
    // Only this page's words are sorted; those of earlier pages are already in `salida` and keep
    // their place.
    ordenar_lectura(r);
    for (auto &p : r)
        salida.push_back(std::move(p));
}

// The texts as small ids, equal ids for byte-equal texts.
std::pair<std::vector<uint32_t>, std::vector<uint32_t>>
identificadores(const std::vector<Palabra> &a, const std::vector<Palabra> &b) {
    // The keys are views into the texts of `a` and `b`, which outlive this map.
    std::unordered_map<std::string_view, uint32_t> ids;
    ids.reserve(a.size() + b.size());
    auto lista = [&](const std::vector<Palabra> &ps) {
        std::vector<uint32_t> r;
        r.reserve(ps.size());
        // A new text gets the number of texts known before it, a known one its old id. With "el
        // gato" and "el perro" the lists are {0, 1} and {0, 2}.
        for (const auto &p : ps)
            r.push_back(ids.try_emplace(p.texto, static_cast<uint32_t>(ids.size())).first->second);
        return r;
    };
    auto ia = lista(a);
    auto ib = lista(b);
    return {std::move(ia), std::move(ib)};
}

} // namespace

Json lado_a_json(const Lado &l) {
    Json cajas = Json::array();
    for (const auto &c : l.cajas) {
        Json caja = Json::array();
        for (float v : c)
            caja.push_back(anotaciones::numero_json(v));
        cajas.push_back(std::move(caja));
    }
    return Json::array({l.pagina, std::move(cajas)});
}

// Sorts by lower edge, highest first, then cuts the list into lines and sorts each by left edge.
// Words without a box have y0 = VACIA, so they come first, as one line, and the stable sorts keep
// their order.
void ordenar_lectura(std::vector<Palabra> &ps) {
    std::stable_sort(ps.begin(), ps.end(), [](const Palabra &a, const Palabra &b) {
        return clave_total(b.y0) < clave_total(a.y0);
    });
    std::vector<Palabra> r;
    r.reserve(ps.size());
    size_t inicio = 0; // first word of the current line
    auto cerrar_linea = [&](size_t fin) {
        std::stable_sort(ps.begin() + static_cast<ptrdiff_t>(inicio),
                         ps.begin() + static_cast<ptrdiff_t>(fin),
                         [](const Palabra &a, const Palabra &b) {
                             return clave_total(a.x0) < clave_total(b.x0);
                         });
    };
    for (size_t i = 1; i < ps.size(); ++i) {
        // Each word is measured against the line's first word, not its neighbour, so a slow drift
        // cannot chain several lines into one. With heights 10 and 12 the tolerance is 5: y0 of
        // 700 and 696 share a line, 700 and 694 do not.
        const Palabra &primera = ps[inicio];
        const Palabra &p = ps[i];
        const float h = std::min(primera.y1 - primera.y0, p.y1 - p.y0);
        const float tolerancia = 0.5f * std::max(h, 1.0f);
        // A NaN anywhere fails the test and starts a new line.
        if (!(std::fabs(primera.y0 - p.y0) < tolerancia)) {
            cerrar_linea(i);
            inicio = i;
        }
    }
    // The loop closes a line only when the next one begins, so the last is still open here. An
    // empty list gives an empty range.
    cerrar_linea(ps.size());
}

std::vector<Palabra> palabras(const Pdfium &api, std::span<const uint8_t> bytes) {
    auto doc = abrir(api, bytes);
    std::vector<Palabra> r;
    const int n = doc.paginas();
    for (int i = 0; i < n; ++i) {
        auto pagina = cargar_pagina(doc, static_cast<uint32_t>(i));
        palabras_de_pagina(api, pagina.get(), static_cast<uint32_t>(i), r);
    }
    return r;
}

std::string unir(std::span<const Palabra> ps) {
    std::string r;
    for (size_t i = 0; i < ps.size(); ++i) {
        if (i > 0)
            r += ' ';
        r += ps[i].texto;
    }
    return r;
}

std::optional<Lado> rectangulos(std::span<const Palabra> ps) {
    if (ps.empty())
        return std::nullopt;
    Lado l{ps.front().pagina, {}};
    for (const auto &p : ps) {
        // The negated test drops empty, zero-width and NaN boxes alike. If no word passes, the
        // result is a page with no boxes, which callers must expect.
        if (p.pagina != l.pagina || !(p.x0 < p.x1))
            continue;
        if (!l.cajas.empty()) {
            Caja &u = l.cajas.back();
            // Only the latest box can grow, which relies on the words coming in reading order.
            // With a box from y 700 to 712 a word at 704 joins it (4 < 6), while one at 706 starts
            // a new box.
            if (std::fabs(p.y0 - u[1]) < 0.5f * std::max(u[3] - u[1], 1.0f)) {
                u = {std::min(u[0], p.x0), std::min(u[1], p.y0), std::max(u[2], p.x1),
                     std::max(u[3], p.y1)};
                continue;
            }
        }
        l.cajas.push_back({p.x0, p.y0, p.x1, p.y1});
    }
    return l;
}

Resultado comparar(const Pdfium &api, std::span<const uint8_t> antes,
                   std::span<const uint8_t> despues, bool solo_texto) {
    const auto pa = palabras(api, antes);
    const auto pd = palabras(api, despues);
    Resultado r;
    // The counts come from the documents because a page without words leaves no trace in the word
    // lists.
    r.paginas_antes = static_cast<uint32_t>(abrir(api, antes).paginas());
    r.paginas_despues = static_cast<uint32_t>(abrir(api, despues).paginas());
    const auto [ia, ib] = identificadores(pa, pd);
    for (const Tramo &t : diferencia(ia, ib)) {
        // These spans point into `pa` and `pd` and are empty when the edit has nothing on that
        // side. An edit has at least one side filled, so the two emptiness tests below settle its
        // kind.
        std::span<const Palabra> va(pa.data() + t.a0, t.a1 - t.a0);
        std::span<const Palabra> vd(pd.data() + t.b0, t.b1 - t.b0);
        Cambio c;
        c.texto_antes = unir(va);
        c.texto_despues = unir(vd);
        c.antes = rectangulos(va);
        c.despues = rectangulos(vd);
        if (va.empty()) {
            c.tipo = TipoCambio::Insertado;
            ++r.insertados;
        } else if (vd.empty()) {
            c.tipo = TipoCambio::Eliminado;
            ++r.eliminados;
        } else {
            c.tipo = TipoCambio::Sustituido;
            ++r.sustituidos;
        }
        r.cambios.push_back(std::move(c));
    }
    // Runs last, so that visual changes follow the word changes in the list.
    if (!solo_texto)
        comparar_paginas(api, antes, despues, r);
    return r;
}

// ---- Annotated copies ----

namespace {

// Green, blue and orange mark insertions, replacements and visual changes in the newer copy; red
// marks removed words in the older one.
const anotaciones::Color VERDE{0.1f, 0.65f, 0.3f};
const anotaciones::Color AZUL{0.15f, 0.4f, 0.9f};
const anotaciones::Color NARANJA{0.95f, 0.55f, 0.1f};
const anotaciones::Color ROJO{0.85f, 0.1f, 0.1f};

std::string contenido(const Cambio &c) {
    switch (c.tipo) {
    case TipoCambio::Insertado:
        return "Insertado: " + c.texto_despues;
    case TipoCambio::Eliminado:
        return "Eliminado: " + c.texto_antes;
    case TipoCambio::Sustituido:
        return "«" + c.texto_antes + "» → «" + c.texto_despues + "»";
    case TipoCambio::Visual:
        break;
    }
    return "Cambio en imagen o gráfico";
}

anotaciones::geometria::Cuadrilateros cuadrilateros(const std::vector<Caja> &cajas) {
    anotaciones::geometria::Cuadrilateros g;
    // Corners go top left, top right, bottom left, bottom right: {10, 700, 50, 712} gives 10 712,
    // 50 712, 10 700, 50 700.
    for (const auto &c : cajas)
        g.cuadros.push_back({c[0], c[3], c[2], c[3], c[0], c[1], c[2], c[1]});
    return g;
}

// One copy, loaded the first time an annotation goes to it and saved once at the end; an
// encrypted document thus fails only when it is given an annotation.
class Copia {
public:
    Copia(const Pdfium &api, std::span<const uint8_t> bytes) : api_(api), bytes_(bytes) {}

    void agregar(anotaciones::Anotacion a) {
        con_error_propio([&] {
            if (!pdf_) {
                pdf_ = std::make_unique<DocumentoObjetos>(cargar_para_modificar(bytes_));
                medidor_ = std::make_unique<capas::Medidor>(capas::Medidor::nuevo(api_));
            }
            anotaciones::agregar_en(pdf_->qpdf(), std::move(a), *medidor_);
        });
    }

    std::vector<uint8_t> bytes() {
        // A copy that was given no annotation returns the input bytes unchanged. Otherwise the
        // document is moved out while `pdf_` stays non-null, so neither method may be called after
        // this.
        if (!pdf_)
            return std::vector<uint8_t>(bytes_.begin(), bytes_.end());
        return con_error_propio([&] { return guardar_objetos(std::move(*pdf_)); });
    }

private:
    const Pdfium &api_;
    // Only a view: the caller's bytes must outlive this object, since loading is put off until the
    // first annotation.
    std::span<const uint8_t> bytes_;
    std::unique_ptr<DocumentoObjetos> pdf_;
    std::unique_ptr<capas::Medidor> medidor_;
};

} // namespace

std::pair<std::vector<uint8_t>, std::vector<uint8_t>>
informe_anotado(const Pdfium &api, std::span<const uint8_t> antes, std::span<const uint8_t> despues,
                const Resultado &r) {
    using anotaciones::Anotacion;
    using anotaciones::Tipo;
    Copia vieja(api, antes), nueva(api, despues);
    for (const Cambio &c : r.cambios) {
        const std::string texto = contenido(c);
        // A side may be present yet hold no boxes, so both are checked before `front()` is used.
        if (c.despues && !c.despues->cajas.empty() && c.tipo != TipoCambio::Eliminado) {
            const auto &l = *c.despues;
            // A visual change is drawn as a rectangle from its first box; word changes carry their
            // shape in the quadrilaterals and pass a zero rectangle.
            Anotacion a = c.tipo == TipoCambio::Visual
                              ? Anotacion::nueva(l.pagina, Tipo::Rectangulo,
                                                 anotaciones::geometria::Rectangulo{},
                                                 l.cajas.front(), "Comparar")
                              : Anotacion::nueva(l.pagina, Tipo::Resaltado, cuadrilateros(l.cajas),
                                                 {0, 0, 0, 0}, "Comparar");
            a.color = c.tipo == TipoCambio::Visual      ? NARANJA
                      : c.tipo == TipoCambio::Insertado ? VERDE
                                                        : AZUL;
            a.contenido = texto;
            nueva.agregar(std::move(a));
        }
        // A replacement marks both copies with the same text: the new words highlighted in the
        // newer, the old ones struck out in the older. Visual changes leave the older copy alone.
        if (c.antes && !c.antes->cajas.empty() &&
            (c.tipo == TipoCambio::Eliminado || c.tipo == TipoCambio::Sustituido)) {
            Anotacion a = Anotacion::nueva(c.antes->pagina, Tipo::Tachado,
                                           cuadrilateros(c.antes->cajas), {0, 0, 0, 0}, "Comparar");
            a.color = ROJO;
            a.contenido = texto;
            vieja.agregar(std::move(a));
        }
    }
    return {vieja.bytes(), nueva.bytes()};
}

} // namespace plumara_core::comparar

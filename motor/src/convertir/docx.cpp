/*
 * Serialises the analysed document model into a WordprocessingML package. The body is written
 * first, block by block, while a shared writer object collects the list definitions, list
 * instances and images it meets. The numbering part, the relationships and the media entries are
 * then built from those collections, so they must come after the body. Identifiers are positions
 * in the collections, which means entries may be appended but not reordered or removed. Sections
 * are closed after their content, because Word stores section properties at the end of a section.
 */
#include "motor/convertir/docx.h"

#include "motor/convertir/ooxml.h"
#include "motor/convertir/zip.h"
#include "motor/documento.h"
#include "motor/unicode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace plumara_core::docx {

using namespace modelo;
using std::to_string;

namespace {

std::string n(int64_t v) {
    return to_string(v);
}

std::string espacios_nombres() {
    return std::string("xmlns:w=\"") + ooxml::NS_W + "\" xmlns:r=\"" + ooxml::NS_R +
           "\" xmlns:wp=\"" + ooxml::NS_WP + "\" xmlns:a=\"" + ooxml::NS_A + "\" xmlns:pic=\"" +
           ooxml::NS_PIC + "\"";
}

// Six hexadecimal digits without a leading hash, as Word expects: {255, 0, 16} becomes FF0010.
// Eight bytes hold the digits and the terminator.
std::string hex(const Color &c) {
    char b[8];
    std::snprintf(b, sizeof b, "%02X%02X%02X", c[0], c[1], c[2]);
    return b;
}

std::string utf8(char32_t c) {
    std::string s;
    unicode::anadir_utf8(s, c);
    return s;
}

// Builds the key under which list marks share one definition, and hands back through texto the
// part to print. For an ordered mark just the last character survives, so "3)" and "12)" both give
// ")" and fall into the same list, while "3." does not. An empty ordered mark counts as "."; a
// bullet keeps its whole text.
std::string clave(const MarcaLista &m, std::string &texto) {
    if (m.ordenada) {
        auto u = unicode::utf8_a_u32(m.texto);
        texto = u.empty() ? "." : utf8(u.back());
    } else {
        texto = m.texto;
    }
    return std::string(m.ordenada ? "true" : "false") + "|" + utf8(m.tipo) + "|" + texto;
}

// Indexed by the paragraph's alignment value: 0 left, 1 justified, 2 centred, 3 right.
const char *JC[] = {"left", "both", "center", "right"};

} // namespace

// A twip is a twentieth of a point, so 36 points become 720.
int64_t twips(double puntos) {
    return redondear(puntos * 20);
}

// Returns the numId for a list paragraph, creating the definition and the instance when needed.
// The paragraph must have a mark, since it is dereferenced unchecked. A call may append to the
// collections, so call it once per paragraph and in document order.
uint32_t Escritor::instancia(const Parrafo &p, const Parrafo *previo) {
    const MarcaLista &m = *p.marca;
    std::string texto;
    std::string k = clave(m, texto);
    // A linear search for the key. The index found, or the index of the entry just appended, later
    // becomes the abstractNumId in the numbering part.
    size_t a = 0;
    while (a < definiciones.size() && definiciones[a].clave != k)
        ++a;
    if (a == definiciones.size())
        definiciones.push_back({k, m.tipo, m.ordenada, texto});
    // Searches backwards so that the most recent list with this definition is continued, not an
    // earlier one that has already ended.
    auto ultima = [&]() -> std::optional<uint32_t> {
        for (size_t i = instancias.size(); i-- > 0;)
            if (instancias[i].definicion == a)
                return instancias[i].id;
        return std::nullopt;
    };
    std::optional<uint32_t> candidato;
    if (previo && previo->marca) {
        std::string t2;
        std::string k2 = clave(*previo->marca, t2);
        // An item continues a list if the paragraph before it has the same kind of mark, or sits
        // at another level, as when returning from a nested list to its parent. A different mark
        // at the same level starts a new list.
        if (k2 == k || previo->marca->nivel != m.nivel)
            candidato = ultima();
        // At the top level the numbers must also follow on: 4 after 3 stays in the list, but 1
        // after 3 opens a new one. Widening before the addition keeps the +1 from wrapping in a
        // narrower type.
        if (candidato && m.ordenada && m.nivel == 0 && previo->marca->nivel == 0 &&
            uint64_t(previo->marca->numero) + 1 != m.numero)
            candidato.reset();
    }
    if (candidato)
        return *candidato;
    // Ids start at 1 because Word reads numId 0 as "no numbering". An ordered list that begins at
    // 4 records 4 as its start, while bullets and lists beginning at 0 or 1 record 1.
    uint32_t id = uint32_t(instancias.size() + 1);
    instancias.push_back({id, a, m.ordenada && m.numero >= 2 ? m.numero : 1});
    return id;
}

// Writes one paragraph. The children of w:pPr have a fixed order in the schema (style, keepNext,
// page break, numbering, spacing, indent, alignment), so new properties must go in at their proper
// place. cero is the x position that counts as zero indent, and previo lets a list item join the
// list of the paragraph before it.
std::string Escritor::parrafo(const Parrafo &p, float cero, bool en_celda, bool salto,
                              const Parrafo *previo) {
    std::string pr;
    if (p.titulo && *p.titulo >= 1 && *p.titulo <= 3)
        pr += "<w:pStyle w:val=\"Heading" + n(*p.titulo) + "\"/><w:keepNext/>";
    else if (p.marca)
        pr += "<w:pStyle w:val=\"ListParagraph\"/>";
    if (salto)
        pr += "<w:pageBreakBefore/>";
    if (p.marca)
        pr += "<w:numPr><w:ilvl w:val=\"" + n(p.marca->nivel) + "\"/><w:numId w:val=\"" +
              n(instancia(p, previo)) + "\"/></w:numPr>";
    // Line spacing is in 240ths of a single line, taken here as 1.15 times the font size. Size 10
    // with a pitch of 13.8 gives 13.8 * 240 / 11.5 = 288, or 1.2 lines. The clamp keeps odd
    // measurements between 200 and 720, and headings of fewer than two lines stay at 240 as they
    // have no pitch to measure.
    int64_t linea = 240;
    if (!(p.titulo && p.lineas < 2))
        linea = std::clamp<int64_t>(
            redondear(double(p.interlineado) * 240.0 / (double(p.tam) * 1.15)), 200, 720);
    pr += "<w:spacing w:before=\"" + n(en_celda ? 0 : twips(p.espacio_antes)) +
          "\" w:after=\"0\" w:line=\"" + n(linea) + "\" w:lineRule=\"auto\"/>";
    // Inside a cell the indent is left out, so list items there fall back on the indents of the
    // numbering definition.
    if (!en_celda) {
        // Centred and right-aligned paragraphs without a mark get no left indent, because their
        // measured x already results from the alignment and would shift them twice.
        int64_t izq = !p.marca && (p.alineacion == 2 || p.alineacion == 3)
                          ? 0
                          : twips(double(p.izquierda) - double(cero));
        // Word has separate attributes for the two directions and takes a positive amount in both:
        // -18 points becomes a hanging indent of 360.
        std::string segundo = p.sangria >= 0 ? "w:firstLine=\"" + n(twips(p.sangria)) + "\""
                                             : "w:hanging=\"" + n(twips(-double(p.sangria))) + "\"";
        pr += "<w:ind w:left=\"" + n(izq) + "\" " + segundo + "/>";
    }
    // The cap keeps the index inside the table; a value above 3 is treated as right-aligned.
    pr += std::string("<w:jc w:val=\"") + JC[std::min<uint8_t>(p.alineacion, 3)] + "\"/>";
    return "<w:p><w:pPr>" + pr + "</w:pPr>" + runs(p.tramos, p.tramo_principal()) + "</w:p>";
}

// Turns styled fragments into Word runs, writing just the properties that differ from the document
// defaults. A null principal, as used for headers and footers, makes the font explicit in each
// run.
std::string Escritor::runs(const std::vector<Tramo> &tramos, const Tramo *principal) {
    std::string r;
    for (const auto &t : tramos) {
        std::string pr;
        // The font is omitted only if it is both the paragraph's main font and the document's
        // default, so a default-font fragment in a paragraph dominated by another font still names
        // its own.
        if (!(principal && t.fuente == principal->fuente && t.fuente == doc_.familia)) {
            auto f = zip::esc(t.fuente);
            pr += "<w:rFonts w:ascii=\"" + f + "\" w:hAnsi=\"" + f + "\" w:cs=\"" + f + "\"/>";
        }
        if (t.negrita)
            pr += "<w:b/><w:bCs/>";
        if (t.cursiva)
            pr += "<w:i/><w:iCs/>";
        if (t.color != Color{0, 0, 0})
            pr += "<w:color w:val=\"" + hex(t.color) + "\"/>";
        // Differences of up to 0.2 points count as measuring noise and inherit the default size.
        // Word stores sizes in half points, so 10.5 is written as 21.
        if (std::fabs(t.tam - doc_.tam) > 0.2f) {
            auto s = n(redondear(double(t.tam) * 2));
            pr += "<w:sz w:val=\"" + s + "\"/><w:szCs w:val=\"" + s + "\"/>";
        }
        if (!pr.empty())
            pr = "<w:rPr>" + pr + "</w:rPr>";
        std::u32string pieza;
        // Emits the text gathered so far as one run. It must run before a tab or field is written,
        // and once more at the end, or the text would come out of order or be lost. With nothing
        // gathered it writes nothing, which avoids empty runs.
        auto vaciar = [&] {
            if (pieza.empty())
                return;
            r += "<w:r>" + pr + "<w:t xml:space=\"preserve\">" +
                 zip::esc(unicode::u32_a_utf8(pieza)) + "</w:t></w:r>";
            pieza.clear();
        };
        // Splits the text at characters that need their own element: "a", tab, "b" becomes three
        // runs with the same properties.
        for (char32_t c : unicode::utf8_a_u32(t.texto)) {
            if (c == U'\t') {
                vaciar();
                r += "<w:r>" + pr + "<w:tab/></w:r>";
            } else if (c == PAGINA_ACTUAL || c == TOTAL_PAGINAS) {
                vaciar();
                // The two page markers become live fields. The "1" is merely the stored result
                // shown until Word recalculates the field.
                r += std::string("<w:fldSimple w:instr=\" ") +
                     (c == PAGINA_ACTUAL ? "PAGE" : "NUMPAGES") + " \"><w:r>" + pr +
                     "<w:t>1</w:t></w:r></w:fldSimple>";
            } else {
                pieza += c;
            }
        }
        vaciar();
    }
    return r;
}

// Returns the core and extended property parts, in that order. Without a title the dc:title
// element is left out altogether.
std::pair<std::string, std::string> propiedades(const std::optional<std::string> &titulo,
                                                const std::string &aplicacion) {
    std::string f = documento::fecha_pdf_ahora();
    // Cuts fixed positions out of a PDF date, skipping its "D:" prefix: D:20240307091500 becomes
    // 2024-03-07T09:15:00Z. A string shorter than 14 characters would make substr throw.
    std::string fecha = f.substr(2, 4) + "-" + f.substr(6, 2) + "-" + f.substr(8, 2) + "T" +
                        f.substr(10, 2) + ":" + f.substr(12, 2) + ":" + f.substr(14, 2) + "Z";
    std::string t = titulo ? "<dc:title>" + zip::esc(*titulo) + "</dc:title>" : "";
    std::string core = std::string(ooxml::DECLARACION) + "<cp:coreProperties xmlns:cp=\"" +
                       ooxml::NS_CP + "\" xmlns:dc=\"" + ooxml::NS_DC + "\" xmlns:dcterms=\"" +
                       ooxml::NS_DCTERMS + "\" xmlns:xsi=\"" + ooxml::NS_XSI + "\">" + t +
                       "<dcterms:created xsi:type=\"dcterms:W3CDTF\">" + fecha +
                       "</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + fecha +
                       "</dcterms:modified></cp:coreProperties>";
    std::string app = std::string(ooxml::DECLARACION) + "<Properties xmlns=\"" + ooxml::NS_EP +
                      "\"><Application>" + aplicacion + "</Application></Properties>";
    return {core, app};
}

namespace {

// A paragraph one point high. Word joins two tables that directly follow each other into one, so
// something has to stand between them.
const char *SEPARADOR = "<w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"20\" "
                        "w:lineRule=\"exact\"/></w:pPr></w:p>";

// Accumulates the body XML. tipo, ancho and alto describe the section still open; they are written
// out when it closes, so a change of page must close the old section before overwriting them.
struct Cuerpo {
    const Documento &d;
    Escritor &e;
    std::string xml;
    std::string tipo = "nextPage";
    // A4 in points, the size used when the document has no pages.
    float ancho = 595, alto = 842;

    float izq() const { return d.margenes[0]; }

    // Describes one section. Header and footer references are repeated in each section and use the
    // fixed ids that escribir declares under the same conditions.
    std::string propiedades_seccion(const std::string &t, float w, float h,
                                    std::optional<std::pair<uint32_t, float>> cols) const {
        std::string r = "<w:sectPr>";
        if (!d.cabecera.empty())
            r += "<w:headerReference w:type=\"default\" r:id=\"rIdEnc\"/>";
        if (!d.pie.empty())
            r += "<w:footerReference w:type=\"default\" r:id=\"rIdPie\"/>";
        // The margins are stored as left, top, right, bottom.
        auto [top, right, bottom, left] =
            std::tuple{d.margenes[1], d.margenes[2], d.margenes[3], d.margenes[0]};
        // Header distance from the top edge, with y counted from the bottom: height 842 and y 800
        // give 842 - 800 - 9 = 33. It has to end 4 points short of the top margin so the header
        // does not push the body down.
        float enc = d.cabecera.empty() ? 36 : h - d.cabecera.front().y - 9;
        // The floor of 10 keeps the upper bound from dropping below the lower one, for which
        // std::clamp is undefined.
        float tope = std::fmax(top - 4, 10);
        // A NaN would pass through the clamp unchanged, so it is replaced by the default first.
        enc = std::clamp(std::isnan(enc) ? 36.0f : enc, 10.0f, tope);
        float pie = d.pie.empty() ? 36 : d.pie.back().y - 3;
        float tope_pie = std::fmax(bottom - 4, 10);
        pie = std::clamp(std::isnan(pie) ? 36.0f : pie, 10.0f, tope_pie);
        r += "<w:type w:val=\"" + t + "\"/><w:pgSz w:w=\"" + n(twips(w)) + "\" w:h=\"" +
             n(twips(h)) + "\"" + (w > h ? " w:orient=\"landscape\"" : "") + "/><w:pgMar w:top=\"" +
             n(twips(top)) + "\" w:right=\"" + n(twips(right)) + "\" w:bottom=\"" +
             n(twips(bottom)) + "\" w:left=\"" + n(twips(left)) + "\" w:header=\"" + n(twips(enc)) +
             "\" w:footer=\"" + n(twips(pie)) + "\" w:gutter=\"0\"/>";
        if (cols)
            r += "<w:cols w:num=\"" + n(cols->first) + "\" w:space=\"" + n(twips(cols->second)) +
                 "\"/>";
        return r + "</w:sectPr>";
    }

    // Ends a section. Word reads the section properties from the section's last paragraph, and
    // this one is a point high so that it barely takes up space.
    std::string cierre(bool salto, const std::string &props) const {
        return std::string("<w:p><w:pPr>") + (salto ? "<w:pageBreakBefore/>" : "") +
               "<w:spacing w:before=\"0\" w:after=\"0\" w:line=\"20\" w:lineRule=\"exact\"/>" +
               props + "</w:pPr></w:p>";
    }

    void tabla(const Tabla &t, bool salto) {
        // A table has no page-break property of its own, so a tiny paragraph carries the break.
        // Otherwise a gap above 2 points is reproduced by an empty paragraph of exactly that
        // height.
        if (salto)
            xml += "<w:p><w:pPr><w:pageBreakBefore/><w:spacing w:before=\"0\" w:after=\"0\" "
                   "w:line=\"20\" w:lineRule=\"exact\"/></w:pPr></w:p>";
        else if (t.espacio_antes > 2)
            xml += "<w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"" +
                   n(twips(t.espacio_antes)) + "\" w:lineRule=\"exact\"/></w:pPr></w:p>";
        double total = 0;
        for (float a : t.anchos)
            total += a;
        // The indent is relative to the left margin and turns negative for a table that starts
        // outside it.
        xml += "<w:tbl><w:tblPr><w:tblW w:w=\"" + n(twips(total)) +
               "\" w:type=\"dxa\"/><w:tblInd w:w=\"" + n(twips(double(t.caja[0]) - izq())) +
               "\" w:type=\"dxa\"/>";
        if (t.bordes) {
            xml += "<w:tblBorders>";
            for (const char *b : {"top", "left", "bottom", "right", "insideH", "insideV"})
                xml += std::string("<w:") + b +
                       " w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>";
            xml += "</w:tblBorders>";
        }
        // Fixed layout stops Word from resizing the measured columns to fit their content. The
        // side padding of 57 twips is about one millimetre.
        xml += "<w:tblLayout w:type=\"fixed\"/><w:tblCellMar><w:left w:w=\"57\" w:type=\"dxa\"/>"
               "<w:right w:w=\"57\" w:type=\"dxa\"/></w:tblCellMar><w:tblLook w:val=\"0000\"/>"
               "</w:tblPr><w:tblGrid>";
        for (float a : t.anchos)
            xml += "<w:gridCol w:w=\"" + n(twips(a)) + "\"/>";
        xml += "</w:tblGrid>";
        for (const auto &f : t.filas) {
            // The minimum is 90% of the measured height, so a 20 point row asks for 360 twips and
            // can still grow with its text.
            xml += "<w:tr><w:trPr><w:trHeight w:val=\"" + n(twips(double(f.alto) * 0.9)) +
                   "\" w:hRule=\"atLeast\"/></w:trPr>";
            for (const auto &c : f.celdas) {
                // Adds up the columns the cell covers, stopping at the last one. With widths 100,
                // 80 and 60, a cell at column 1 with span 2 is 140 wide.
                double w = 0;
                for (size_t k = c.columna;
                     k < std::min<size_t>(size_t(c.columna) + c.span, t.anchos.size()); ++k)
                    w += t.anchos[k];
                xml += "<w:tc><w:tcPr><w:tcW w:w=\"" + n(twips(w)) + "\" w:type=\"dxa\"/>";
                if (c.span > 1)
                    xml += "<w:gridSpan w:val=\"" + n(c.span) + "\"/>";
                if (c.fondo)
                    xml += "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"" + hex(*c.fondo) +
                           "\"/>";
                xml += "<w:vAlign w:val=\"center\"/></w:tcPr>";
                // Word requires a paragraph in each cell and treats a file without one as damaged.
                if (c.parrafos.empty())
                    xml += "<w:p/>";
                // The previous paragraph is looked up within the cell, so a list never continues
                // from one cell into the next.
                for (size_t k = 0; k < c.parrafos.size(); ++k)
                    xml +=
                        e.parrafo(c.parrafos[k], 0, true, false, k ? &c.parrafos[k - 1] : nullptr);
                xml += "</w:tc>";
            }
            xml += "</w:tr>";
        }
        xml += "</w:tbl>";
    }

    void imagen(const Imagen &im, bool salto) {
        // The number counts from 1 and also forms the relationship id; escribir rebuilds the same
        // ids from the position in medios. The extension must be one of those declared in the
        // content types.
        uint32_t num = uint32_t(e.medios.size() + 1);
        std::string nombre = "imagen" + n(num) + (im.jpeg ? ".jpeg" : ".png");
        e.medios.push_back({nombre, im.datos});
        uint32_t id = ++e.dibujos;
        double texto = double(ancho) - d.margenes[0] - d.margenes[2];
        double w = double(im.caja[2]) - im.caja[0], h = double(im.caja[3]) - im.caja[1];
        // An image wider than the text area shrinks in proportion: 600 by 300 in a width of 450
        // becomes 450 by 225.
        if (w > texto && w > 0) {
            h *= texto / w;
            w = texto;
        }
        // Keeps the image inside the text area: at offset 100, a width of 400 in 450 moves back to
        // 50.
        double x = std::max(0.0, double(im.caja[0]) - d.margenes[0]);
        x = std::min(x, std::max(0.0, texto - w));
        // Drawings are measured in EMU, 12700 to the point.
        std::string cx = n(redondear(w * 12700)), cy = n(redondear(h * 12700));
        xml += std::string("<w:p><w:pPr>") + (salto ? "<w:pageBreakBefore/>" : "") +
               "<w:spacing w:before=\"" + n(twips(im.espacio_antes)) +
               "\" w:after=\"0\"/><w:ind w:left=\"" + n(twips(x)) +
               "\"/></w:pPr><w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" "
               "distR=\"0\"><wp:extent cx=\"" +
               cx + "\" cy=\"" + cy + "\"/><wp:docPr id=\"" + n(id) + "\" name=\"Imagen " + n(id) +
               "\"/><wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect=\"1\"/>"
               "</wp:cNvGraphicFramePr><a:graphic><a:graphicData uri=\"" +
               ooxml::NS_PIC + "\"><pic:pic><pic:nvPicPr><pic:cNvPr id=\"" + n(id) + "\" name=\"" +
               nombre + "\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"rIdM" +
               n(num) +
               "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm>"
               "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"" +
               cx + "\" cy=\"" + cy +
               "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr>"
               "</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>";
    }

    // Puts the block in a section of its own. The first closing paragraph ends whatever came
    // before, with a single column, and carries the page break if one is due. The second ends the
    // columns, and what follows continues on the same page.
    void columnas(const Columnas &c, bool salto) {
        xml += cierre(salto, propiedades_seccion(tipo, ancho, alto, std::nullopt));
        for (size_t k = 0; k < c.parrafos.size(); ++k) {
            Parrafo p = c.parrafos[k];
            // The gap above the block belongs to the block, so it replaces that of the first
            // paragraph, on a copy.
            if (k == 0)
                p.espacio_antes = c.espacio_antes;
            xml += e.parrafo(p, c.caja[0], false, false, k ? &c.parrafos[k - 1] : nullptr);
        }
        xml += cierre(false, propiedades_seccion("continuous", ancho, alto,
                                                 std::pair{c.columnas, c.separacion}));
        tipo = "continuous";
    }

    // Walks the pages in order. salto is a pending page break that the first block of a page
    // consumes.
    std::string escribir() {
        bool primera = true;
        for (const auto &pg : d.paginas) {
            bool salto = !primera;
            if (primera) {
                // The first page sets the size of the open section. Later pages are compared with
                // it, and differences of up to one point are ignored so that rounding does not
                // create new sections.
                ancho = pg.ancho;
                alto = pg.alto;
            } else if (std::fabs(pg.ancho - ancho) > 1 || std::fabs(pg.alto - alto) > 1) {
                xml += cierre(false, propiedades_seccion(tipo, ancho, alto, std::nullopt));
                tipo = "nextPage";
                ancho = pg.ancho;
                alto = pg.alto;
                // The new section already starts on a fresh page; a page break on top of it would
                // add a blank one.
                salto = false;
            } else if (pg.bloques.empty()) {
                // A page without blocks has nothing to carry its break, so an empty paragraph
                // keeps the page count.
                xml += "<w:p><w:pPr><w:pageBreakBefore/></w:pPr></w:p>";
            }
            primera = false;
            // Lists are not followed across pages. An ordered list that resumes with item 4 gets a
            // new instance starting at 4, so the visible number is kept.
            const Parrafo *previo = nullptr;
            for (size_t i = 0; i < pg.bloques.size(); ++i) {
                const auto &b = pg.bloques[i];
                if (auto *p = std::get_if<Parrafo>(&b)) {
                    xml += e.parrafo(*p, izq(), false, salto, previo);
                    previo = p;
                } else {
                    if (auto *t = std::get_if<Tabla>(&b)) {
                        tabla(*t, salto);
                        if (i + 1 < pg.bloques.size() &&
                            std::holds_alternative<Tabla>(pg.bloques[i + 1]))
                            xml += SEPARADOR;
                    } else if (auto *im = std::get_if<Imagen>(&b)) {
                        imagen(*im, salto);
                    } else if (auto *c = std::get_if<Columnas>(&b)) {
                        columnas(*c, salto);
                    }
                    previo = nullptr;
                }
                salto = false;
            }
        }
        // The last section's properties stand directly in the body, after the content, and an
        // empty document still gets one paragraph.
        return (xml.empty() ? std::string("<w:p/>") : xml) +
               propiedades_seccion(tipo, ancho, alto, std::nullopt);
    }
};

// Builds a header or footer part, with etiqueta as its root element. Tab stops at the middle and
// right edge of the text area, measured on the first page, place the three pieces: a width of 450
// gives stops at 4500 and 9000 twips.
std::string parte_fija(const Documento &d, Escritor &e, const std::vector<LineaFija> &lineas,
                       const char *etiqueta) {
    float ancho = d.paginas.empty() ? 595 : d.paginas.front().ancho;
    double texto = double(ancho) - d.margenes[0] - d.margenes[2];
    std::string r =
        std::string(ooxml::DECLARACION) + "<w:" + etiqueta + " " + espacios_nombres() + ">";
    for (const auto &l : lineas) {
        r += "<w:p><w:pPr><w:tabs><w:tab w:val=\"center\" w:pos=\"" + n(twips(texto * 0.5)) +
             "\"/><w:tab w:val=\"right\" w:pos=\"" + n(twips(texto)) +
             "\"/></w:tabs><w:spacing w:before=\"0\" w:after=\"0\"/></w:pPr>";
        // The tabs borrow the format of the first fragment present, so they do not bring a foreign
        // font or size into the line.
        const Tramo *primero = !l.izquierda.empty() ? &l.izquierda.front()
                               : !l.centro.empty()  ? &l.centro.front()
                               : !l.derecha.empty() ? &l.derecha.front()
                                                    : nullptr;
        Tramo tab = primero ? *primero : Tramo{};
        tab.texto = "\t";
        std::vector<Tramo> ts = l.izquierda;
        // Right-hand text needs both tabs even when the centre is empty, otherwise it would land
        // on the centre stop.
        if (!l.centro.empty() || !l.derecha.empty()) {
            ts.push_back(tab);
            ts.insert(ts.end(), l.centro.begin(), l.centro.end());
        }
        if (!l.derecha.empty()) {
            ts.push_back(tab);
            ts.insert(ts.end(), l.derecha.begin(), l.derecha.end());
        }
        r += e.runs(ts, nullptr) + "</w:p>";
    }
    return r + "</w:" + etiqueta + ">";
}

std::string relacion(const std::string &id, const std::string &tipo, const std::string &destino) {
    return "<Relationship Id=\"" + id + "\" Type=\"" + tipo + "\" Target=\"" + destino + "\"/>";
}

} // namespace

std::vector<uint8_t> escribir(const Documento &d) {
    // Shared by the body, header and footer; its collections are complete once the body is
    // written.
    Escritor e(d);
    Cuerpo cuerpo{d, e, {}, "nextPage", 595, 842};
    std::string body = cuerpo.escribir();
    std::string ns = espacios_nombres();
    std::string documento = std::string(ooxml::DECLARACION) + "<w:document " + ns + "><w:body>" +
                            body + "</w:body></w:document>";
    // An empty string means the part does not exist. parte_fija always returns at least the root
    // element, so this agrees with the references written in the sections.
    std::string cabecera = d.cabecera.empty() ? "" : parte_fija(d, e, d.cabecera, "hdr");
    std::string pie = d.pie.empty() ? "" : parte_fija(d, e, d.pie, "ftr");

    const std::string W = "application/vnd.openxmlformats-officedocument.wordprocessingml.";
    auto override_ = [](const std::string &parte, const std::string &tipo) {
        return "<Override PartName=\"" + parte + "\" ContentType=\"" + tipo + "\"/>";
    };
    // Images get their type from the extension and the main parts by name. Header and footer are
    // declared here, related in drels and added to the ZIP under the same condition; the three
    // must stay in step.
    std::string tipos =
        std::string(ooxml::DECLARACION) + "<Types xmlns=\"" + ooxml::NS_CT + "\">" +
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Default Extension=\"png\" ContentType=\"image/png\"/>"
        "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>" +
        override_("/word/document.xml", W + "document.main+xml") +
        override_("/word/styles.xml", W + "styles+xml") +
        override_("/word/settings.xml", W + "settings+xml") +
        override_("/word/numbering.xml", W + "numbering+xml") +
        override_("/docProps/core.xml",
                  "application/vnd.openxmlformats-package.core-properties+xml") +
        override_("/docProps/app.xml",
                  "application/vnd.openxmlformats-officedocument.extended-properties+xml") +
        (cabecera.empty() ? "" : override_("/word/header1.xml", W + "header+xml")) +
        (pie.empty() ? "" : override_("/word/footer1.xml", W + "footer+xml")) + "</Types>";
    std::string rels = std::string(ooxml::DECLARACION) + "<Relationships xmlns=\"" + ooxml::NS_PR +
                       "\">" + relacion("rId1", ooxml::rel("officeDocument"), "word/document.xml") +
                       relacion("rId2", ooxml::REL_CORE, "docProps/core.xml") +
                       relacion("rId3", ooxml::rel("extended-properties"), "docProps/app.xml") +
                       "</Relationships>";
    // Targets are relative to the word folder, and the ids match those used in the section and
    // image XML.
    std::string drels = std::string(ooxml::DECLARACION) + "<Relationships xmlns=\"" + ooxml::NS_PR +
                        "\">" + relacion("rIdEst", ooxml::rel("styles"), "styles.xml") +
                        relacion("rIdAju", ooxml::rel("settings"), "settings.xml") +
                        relacion("rIdNum", ooxml::rel("numbering"), "numbering.xml");
    if (!cabecera.empty())
        drels += relacion("rIdEnc", ooxml::rel("header"), "header1.xml");
    if (!pie.empty())
        drels += relacion("rIdPie", ooxml::rel("footer"), "footer1.xml");
    for (size_t i = 0; i < e.medios.size(); ++i)
        drels +=
            relacion("rIdM" + n(int64_t(i + 1)), ooxml::rel("image"), "media/" + e.medios[i].first);
    drels += "</Relationships>";

    // These defaults are what runs compares against when it leaves out a font or size, so both
    // must come from the same document fields.
    std::string fam = zip::esc(d.familia), tam = n(redondear(double(d.tam) * 2));
    std::string estilos =
        std::string(ooxml::DECLARACION) + "<w:styles " + ns +
        "><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"" + fam + "\" w:hAnsi=\"" + fam +
        "\" w:cs=\"" + fam + "\" w:eastAsia=\"" + fam + "\"/><w:sz w:val=\"" + tam +
        "\"/><w:szCs w:val=\"" + tam +
        "\"/><w:lang w:val=\"es-ES\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing "
        "w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults>"
        "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name "
        "w:val=\"Normal\"/>"
        "<w:qFormat/></w:style>";
    // Covers the three levels that parrafo can reference. Outline levels count from 0, so Heading1
    // has level 0.
    for (int k = 1; k <= 3; ++k)
        estilos +=
            "<w:style w:type=\"paragraph\" w:styleId=\"Heading" + n(k) +
            "\"><w:name w:val=\"heading " + n(k) +
            "\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:uiPriority "
            "w:val=\"9\"/><w:qFormat/><w:pPr><w:keepNext/><w:keepLines/><w:outlineLvl w:val=\"" +
            n(k - 1) + "\"/></w:pPr></w:style>";
    estilos +=
        "<w:style w:type=\"paragraph\" w:styleId=\"ListParagraph\"><w:name w:val=\"List "
        "Paragraph\"/>"
        "<w:basedOn w:val=\"Normal\"/><w:uiPriority w:val=\"34\"/><w:qFormat/></w:style><w:style "
        "w:type=\"paragraph\" w:styleId=\"Header\"><w:name w:val=\"header\"/><w:basedOn "
        "w:val=\"Normal\"/></w:style><w:style w:type=\"paragraph\" w:styleId=\"Footer\"><w:name "
        "w:val=\"footer\"/><w:basedOn w:val=\"Normal\"/></w:style><w:style w:type=\"table\" "
        "w:default=\"1\" w:styleId=\"TableNormal\"><w:name w:val=\"Normal "
        "Table\"/><w:tblPr><w:tblInd "
        "w:w=\"0\" w:type=\"dxa\"/><w:tblCellMar><w:top w:w=\"0\" w:type=\"dxa\"/><w:left "
        "w:w=\"108\" "
        "w:type=\"dxa\"/><w:bottom w:w=\"0\" w:type=\"dxa\"/><w:right w:w=\"108\" w:type=\"dxa\"/>"
        "</w:tblCellMar></w:tblPr></w:style></w:styles>";
    // Mode 15 keeps current versions of Word from opening the file in compatibility mode.
    std::string ajustes = std::string(ooxml::DECLARACION) + "<w:settings " + ns +
                          "><w:defaultTabStop w:val=\"708\"/><w:compat><w:compatSetting "
                          "w:name=\"compatibilityMode\" w:uri=\"" +
                          ooxml::URI_WORD_COMPAT + "\" w:val=\"15\"/></w:compat></w:settings>";
    // The schema wants the abstract definitions before the instances that refer to them, hence two
    // separate loops.
    std::string numeracion = std::string(ooxml::DECLARACION) + "<w:numbering " + ns + ">";
    for (size_t i = 0; i < e.definiciones.size(); ++i) {
        const auto &def = e.definiciones[i];
        numeracion += "<w:abstractNum w:abstractNumId=\"" + n(int64_t(i)) +
                      "\"><w:multiLevelType w:val=\"hybridMultilevel\"/>";
        for (int k = 0; k < 9; ++k) {
            std::string sangria = "<w:pPr><w:ind w:left=\"" + n(720 * (k + 1)) +
                                  "\" w:hanging=\"360\"/></w:pPr></w:lvl>";
            if (!def.ordenada) {
                // The first level shows the document's own bullet; deeper ones alternate between a
                // white circle on odd levels and a small square on even ones.
                std::string texto = k == 0 ? def.texto : k % 2 ? "\u25E6" : "\u25AA";
                numeracion +=
                    "<w:lvl w:ilvl=\"" + n(k) +
                    "\"><w:start w:val=\"1\"/><w:numFmt w:val=\"bullet\"/><w:lvlText w:val=\"" +
                    zip::esc(texto) + "\"/><w:lvlJc w:val=\"left\"/>" + sangria;
            } else {
                const char *fmt = def.tipo == U'a'   ? "lowerLetter"
                                  : def.tipo == U'A' ? "upperLetter"
                                  : def.tipo == U'i' ? "lowerRoman"
                                  : def.tipo == U'I' ? "upperRoman"
                                                     : "decimal";
                // The placeholder is the level plus one, followed by the closing character kept by
                // clave: "%1)" at level 0, "%3)" at level 2.
                numeracion += "<w:lvl w:ilvl=\"" + n(k) +
                              "\"><w:start w:val=\"1\"/><w:numFmt w:val=\"" + fmt +
                              "\"/><w:lvlText w:val=\"%" + n(k + 1) + zip::esc(def.texto) +
                              "\"/><w:lvlJc w:val=\"left\"/>" + sangria;
            }
        }
        numeracion += "</w:abstractNum>";
    }
    // The start override makes each instance count from its own number; without it, lists sharing
    // a definition would carry on from one another.
    for (const auto &in : e.instancias)
        numeracion += "<w:num w:numId=\"" + n(in.id) + "\"><w:abstractNumId w:val=\"" +
                      n(int64_t(in.definicion)) +
                      "\"/><w:lvlOverride w:ilvl=\"0\"><w:startOverride w:val=\"" + n(in.inicio) +
                      "\"/></w:lvlOverride></w:num>";
    numeracion += "</w:numbering>";
    auto [core, app] = propiedades(d.titulo, "Plumara");

    zip::Zip z;
    z.anadir("[Content_Types].xml", tipos);
    z.anadir("_rels/.rels", rels);
    z.anadir("word/_rels/document.xml.rels", drels);
    z.anadir("word/document.xml", documento);
    z.anadir("word/styles.xml", estilos);
    z.anadir("word/settings.xml", ajustes);
    z.anadir("word/numbering.xml", numeracion);
    if (!cabecera.empty())
        z.anadir("word/header1.xml", cabecera);
    if (!pie.empty())
        z.anadir("word/footer1.xml", pie);
    for (const auto &[nombre, datos] : e.medios)
        z.anadir("word/media/" + nombre, std::span<const uint8_t>(datos), false);
    z.anadir("docProps/core.xml", core);
    z.anadir("docProps/app.xml", app);
    // Finishing consumes the archive, so entries have to be added before this point.
    return std::move(z).terminar();
}

} // namespace plumara_core::docx

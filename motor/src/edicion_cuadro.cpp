// New text boxes: lines laid out here, set by PDFium in a freshly loaded installed face.

#include "motor/edicion_interno.h"

#include "motor/contenido.h"
#include "motor/paginas.h"
#include "motor/plumara_core.h"
#include "motor/unicode.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace plumara_core::edicion {

namespace {

using Medidor = detalle::CaraFreeType;

// One laid-out line, held as words without their spaces, so the gap between them can be chosen
// when it is written. `fin_parrafo` marks the last line of a paragraph, which justified text
// leaves unstretched.
struct Renglon {
    std::vector<std::u32string> palabras;
    bool fin_parrafo = false;
};

// Breaks greedily: each word goes on the current line if it still fits, otherwise it starts the
// next one. Without `ancho` only line feeds break. `espacio` must be the width of a space measured
// by the same `m` at the same `tam`, or the sums would not match the drawn text.
std::vector<Renglon> partir(const std::u32string &texto, std::optional<float> ancho, float espacio,
                            const Medidor &m, float tam) {
    std::vector<Renglon> r;
    size_t inicio = 0;
    while (true) {
        size_t fin = texto.find(U'\n', inicio);
        std::u32string_view parrafo(texto.data() + inicio,
                                    (fin == std::u32string::npos ? texto.size() : fin) - inicio);
        Renglon actual;
        float usado = 0;
        std::u32string palabra;
        auto poner = [&] {
            // Empty after a run of spaces or at a paragraph's end, so several spaces count as one.
            if (palabra.empty())
                return;
            float w = m.ancho(palabra, tam);
            // With a width of 100, 60 used and a space of 3, a word of 37 still fits (100 against
            // 100.5) and one of 38 goes to the next line. A word wider than the box stays whole on
            // a line of its own and sticks out.
            if (!actual.palabras.empty() && ancho && usado + espacio + w > *ancho + 0.5f) {
                r.push_back(std::move(actual));
                actual = {};
                usado = 0;
            }
            usado += actual.palabras.empty() ? w : espacio + w;
            actual.palabras.push_back(std::move(palabra));
            palabra.clear();
        };
        for (char32_t c : parrafo) {
            if (unicode::es_espacio(c))
                poner();
            else
                palabra += c;
        }
        // The last word has no space after it to push it out. A paragraph without words still
        // yields an empty line, which keeps its height in the box.
        poner();
        actual.fin_parrafo = true;
        r.push_back(std::move(actual));
        if (fin == std::u32string::npos)
            break;
        inicio = fin + 1;
    }
    // Only blank lines at the end go: "a\n\nb\n" gives four lines here and keeps three, the empty
    // one between a and b included.
    while (!r.empty() && r.back().palabras.empty())
        r.pop_back();
    return r;
}

// Counts the page's own text objects; one inside a form XObject is not seen, as the form counts as
// a single object of another type.
uint32_t objetos_texto(const Pdfium &api, FPDF_PAGE pagina) {
    uint32_t r = 0;
    int n = std::max(0, api.FPDFPage_CountObjects(pagina));
    for (int i = 0; i < n; ++i) {
        FPDF_PAGEOBJECT o = api.FPDFPage_GetObject(pagina, i);
        r += o && api.FPDFPageObj_GetType(o) == pdfium_cte::FPDF_PAGEOBJ_TEXT;
    }
    return r;
}

// The page's text-showing operations, and its content streams whose filters cannot be undone.
struct Cuenta {
    uint32_t textos = 0, sin_descomprimir = 0;
};
// Parses the bytes afresh each time, so the same count can be taken before PDFium touches the page
// and on what it saved. `numero` starts at 1.
Cuenta contar(std::span<const uint8_t> bytes, uint32_t numero) {
    auto objetos = cargar_para_modificar(bytes);
    Cuenta c;
    c.textos = contenido_objetos::contar_texto(objetos.qpdf(), numero);
    for (auto &f : contenido::flujos_de(contenido::pagina(objetos.qpdf(), numero)))
        c.sin_descomprimir += !contenido::datos_de(f).decodificado;
    return c;
}

} // namespace

std::pair<std::vector<uint8_t>, InformeCuadro>
anadir_cuadro(const Pdfium &api, std::span<const uint8_t> bytes, uint32_t pagina,
              const Cuadro &cuadro, const std::string &texto, const EstiloNuevo &estilo) {
    // PDFium's calls take the page index from 0, the content helpers the number from 1.
    const uint32_t numero = pagina + 1;
    // A leaf of the page tree that is not named a page would stop PDFium in step 8.
    const auto nombradas = paginas::con_hojas_de_pagina(bytes);
    // `bytes` now points into `nombradas`, which must therefore live as long as it is read.
    if (nombradas)
        bytes = *nombradas;
    // 1.
    const auto [antes, rotos] = contar(bytes, numero);

    // 2. Line ends.
    std::u32string t;
    {
        auto u = unicode::utf8_a_u32(texto);
        // Both CR LF and a lone CR become one line feed: "a\r\nb\rc" turns into "a\nb\nc". Without
        // the skip, each CR LF would leave a blank line.
        for (size_t i = 0; i < u.size(); ++i) {
            if (u[i] == U'\r') {
                t += U'\n';
                if (i + 1 < u.size() && u[i + 1] == U'\n')
                    ++i;
            } else {
                t += u[i];
            }
        }
    }

    // 3. Checks.
    if (std::all_of(t.begin(), t.end(), [](char32_t c) { return unicode::es_espacio(c); }))
        throw Error("el texto está vacío");
    const float tam = estilo.tam;
    // The finiteness test is needed because a NaN fails both comparisons and would pass as a valid
    // size.
    if (!std::isfinite(tam) || tam < 1 || tam > 400)
        throw Error(formatear("el tamaño de letra {} pt no es válido", detalle::un_decimal(tam)));
    // Two ems, but never under 12 pt: 20 pt for a 10 pt letter, 12 pt for a 5 pt one. The
    // hundredth allowed below it absorbs rounding in the caller's width.
    const float minimo = std::max(2 * tam, 12.0f);
    if (!std::isfinite(cuadro.x) || !std::isfinite(cuadro.base) ||
        (cuadro.ancho && (!std::isfinite(*cuadro.ancho) || *cuadro.ancho < minimo - 0.01f)))
        throw Error(formatear("el cuadro de texto no es válido o es demasiado estrecho (mínimo {} "
                              "pt)",
                              detalle::un_decimal(minimo)));
    const float interlineado = cuadro.interlineado.value_or(1.2f * tam);

    // 4. The face.
    fuentes::InfoFuente info;
    info.nombre_pdf = info.nombre = estilo.familia;
    info.familia = estilo.familia;
    info.peso = estilo.negrita ? 700 : 400;
    info.cursiva = estilo.cursiva;
    auto pedido = fuentes::Pedido::de(info);
    std::u32string cubrir;
    for (char32_t c : t)
        if (!unicode::es_espacio(c))
            cubrir += c;
    // Sorted first because `unique` drops only neighbouring repeats. The space is added back since
    // words are joined with it and its width is measured.
    std::sort(cubrir.begin(), cubrir.end());
    cubrir.erase(std::unique(cubrir.begin(), cubrir.end()), cubrir.end());
    cubrir += U' ';
    auto eleccion = fuentes::elegir_en(fuentes::catalogo(), pedido, cubrir);
    if (!eleccion)
        throw Error(formatear("no hay fuente para «{}» con esos caracteres", estilo.familia));
    const auto &cara = eleccion->cara;

    // 5.
    incrustacion::FuenteNueva nueva;
    nueva.nombre = cara.postscript;
    nueva.descripcion = formatear("{} {}", cara.familia, cara.estilo);
    // Measuring, PDFium's loading and the later retouching all share these bytes, so widths and
    // glyph numbers refer to the same face.
    nueva.datos = std::make_shared<const std::vector<uint8_t>>(fuentes::bytes_cara(cara));
    Medidor medidor(nueva.datos, "fuente ilegible");

    // 6–7.
    const float espacio = medidor.ancho(U" ", tam);
    auto renglones = partir(t, cuadro.ancho, espacio, medidor, tam);
    auto ancho_de = [&](const Renglon &r) {
        float w = 0;
        for (const auto &p : r.palabras)
            w += medidor.ancho(p, tam);
        if (r.palabras.size() > 1)
            w += espacio * static_cast<float>(r.palabras.size() - 1);
        return w;
    };
    // Without a given width the box is as wide as its longest line, and centring or right
    // alignment work against that.
    float ancho = 0;
    if (cuadro.ancho)
        ancho = *cuadro.ancho;
    else
        for (const auto &r : renglones)
            ancho = std::max(ancho, ancho_de(r));

    // 8.
    auto doc = DocumentoPdfium::abrir(
        api, std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end()));
    // The final 1 asks for a CID font, whose text is written with two-byte codes.
    FPDF_FONT f = api.FPDFText_LoadFont(doc.get(), nueva.datos->data(),
                                        static_cast<uint32_t>(nueva.datos->size()),
                                        pdfium_cte::FPDF_FONT_TRUETYPE, 1);
    if (!f)
        throw Error("PDFium no admite la fuente").contexto("cargando " + cara.ruta.string());
    FuentePdfium fuente(f, CerrarFuentePdfium{&api});
    auto p = cargar_pagina(doc, pagina);
    // The check after saving adds the new pieces to `antes`, which means something only if both
    // libraries agree on the starting count.
    if (uint32_t vistos = objetos_texto(api, p.get()); vistos != antes)
        throw Error(formatear("PDFium ve {} objetos de texto y el contenido tiene {} operaciones: "
                              "estructura aún no soportada",
                              vistos, antes));

    // 9. Lines.
    uint32_t piezas = 0;
    std::vector<RectanguloSubrayado> rectangulos;
    auto escribir = [&](const std::u32string &pieza, float x, float base) {
        {
            auto l = api.bloquear();
            FPDF_PAGEOBJECT o = api.FPDFPageObj_CreateTextObj(doc.get(), fuente.get(), tam);
            if (!o)
                throw Error("PDFium no pudo crear un objeto de texto");
            // Owns the object until the page takes it at `release`, so a throw in between destroys
            // it.
            ObjetoPdfium objeto(o, DestruirObjetoPdfium{&api});
            if (!detalle::poner_texto(api, o, pieza, &medidor))
                throw Error("PDFium no pudo poner el texto de un objeto");
            api.FPDFPageObj_Transform(o, 1, 0, 0, 1, x, base);
            const auto &c = estilo.color;
            if (!api.FPDFPageObj_SetFillColor(o, c[0], c[1], c[2], c[3]))
                throw Error("PDFium no pudo poner el color de un objeto de texto");
            api.FPDFPage_InsertObject(p.get(), objeto.release());
        }
        // Records which character each glyph stands for. Glyph 0 is the missing-character glyph,
        // and one above 0xFFFF would be cut to another glyph's number by the cast.
        for (char32_t c : pieza) {
            uint32_t g = medidor.glifo(c);
            if (g == 0 || g > 0xFFFF)
                continue;
            std::string s;
            unicode::anadir_utf8(s, c);
            nueva.textos.emplace(static_cast<uint16_t>(g), std::move(s));
        }
        ++piezas;
    };
    for (size_t i = 0; i < renglones.size(); ++i) {
        const auto &r = renglones[i];
        if (r.palabras.empty())
            continue;
        // `i` counts blank lines too, so they leave their gap. The y axis points up: from a base
        // of 700 with a spacing of 12, the third line sits at 676.
        const float base = cuadro.base - interlineado * static_cast<float>(i);
        const float w = ancho_de(r);
        float inicio = cuadro.x, fin;
        // Needs two words at least, since the gap divides by their count minus one.
        bool estirar = cuadro.alineacion == 1 && cuadro.ancho && r.palabras.size() > 1 &&
                       i + 1 < renglones.size() && !r.fin_parrafo;
        if (estirar) {
            float palabras = 0;
            for (const auto &pal : r.palabras)
                palabras += medidor.ancho(pal, tam);
            // Three words adding up to 170 in a box of 200 get gaps of 15. Each word becomes its
            // own object and counts as one piece.
            float hueco = (ancho - palabras) / static_cast<float>(r.palabras.size() - 1);
            float x = cuadro.x;
            for (const auto &pal : r.palabras) {
                escribir(pal, x, base);
                x += medidor.ancho(pal, tam) + hueco;
            }
            fin = cuadro.x + ancho;
        } else {
            // For a box at 50, 200 wide, a line of 120 starts at 90 when centred and at 130 when
            // set right; other values keep the left edge.
            if (cuadro.alineacion == 2)
                inicio = cuadro.x + (ancho - w) * 0.5f;
            else if (cuadro.alineacion == 3)
                inicio = cuadro.x + ancho - w;
            std::u32string linea;
            for (const auto &pal : r.palabras) {
                if (!linea.empty())
                    linea += U' ';
                linea += pal;
            }
            escribir(linea, inicio, base);
            fin = inicio + w;
        }
        if (estilo.subrayado) {
            // At 12 pt the line is 0.6 thick and centred 1.44 below the baseline; at 8 pt the
            // minimum of 0.5 applies. Rectangles are only collected here and drawn after the save.
            float y = base - 0.12f * tam, grosor = std::max(0.05f * tam, 0.5f);
            rectangulos.push_back({{inicio, y - grosor / 2, fin, y + grosor / 2}, estilo.color});
        }
    }

    // 10.
    if (!api.FPDFPage_GenerateContent(p.get()))
        throw Error("PDFium no pudo regenerar el contenido de la página");
    auto nuevos = doc.guardar();
    const auto despues = contar(nuevos, numero);
    // Each piece must add exactly one text operation: 40 before and 3 pieces must give 43.
    if (despues.textos != antes + piezas)
        throw Error(formatear("PDFium ha reescrito el contenido ({} + {} ≠ {}): se descarta para "
                              "no perder texto",
                              antes, piezas, despues.textos));
    // A stream PDFium could not read either, which it now lists where it did not before.
    if (despues.sin_descomprimir > rotos)
        throw Error(formatear("el contenido de la página {} está dañado (un flujo no se puede "
                              "descomprimir): no se añade texto para no dejar el archivo peor",
                              numero));

    // 11–12.
    auto [retocados, retoque] = incrustacion::retocar(nuevos, numero, {nueva});
    // Only one font was handed over, so any other count means its copy in the saved file was not
    // completed.
    if (retoque.completadas.size() != 1)
        throw Error("no se ha localizado la fuente añadida");
    nuevos = dibujar_subrayados(retocados, numero, rectangulos);

    // 13.
    InformeCuadro inf;
    inf.fuente = nueva.descripcion;
    inf.lineas = static_cast<uint32_t>(std::max<size_t>(renglones.size(), 1));
    inf.sustituida = eleccion->etapa > 1;
    return {std::move(nuevos), std::move(inf)};
}

} // namespace plumara_core::edicion

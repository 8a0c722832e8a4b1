/*
 * Edits one word of a paragraph through the `pedir` callback and judges the saved file from
 * outside, by its drawing, its text and its fonts. `editar_palabra` drives the whole and sorts the
 * outcome into a class; the other functions are its measures, from word counters of differing
 * strictness to the parsed results of pdftoppm and pdffonts. Counts are taken before and after the
 * edit and subtracted, so what the page already held cancels out. The requests depend on their
 * order: list paragraphs, edit, save, list again, undo.
 */
#include "edicion_prueba.h"

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>

namespace prueba {

namespace {

// A subset font's name starts with six characters and a plus sign: "ABCDEF+Arial" becomes "Arial".
// A plus anywhere else is part of the name and stays.
std::string sin_etiqueta(const std::string &fuente) {
    auto p = fuente.find('+');
    return p == 6 ? fuente.substr(7) : fuente;
}

} // namespace

// The first run of four or more ASCII letters that reads differently backwards. "noon" is passed
// over, since reversing it would change nothing. An accented letter ends a run: "canción" offers
// "canci".
std::optional<std::string> palabra_invertible(const std::string &texto) {
    static const std::regex r("[A-Za-z]{4,}");
    for (auto it = std::sregex_iterator(texto.begin(), texto.end(), r);
         it != std::sregex_iterator(); ++it) {
        auto p = it->str();
        if (!std::equal(p.begin(), p.end(), p.rbegin()))
            return p;
    }
    return std::nullopt;
}

// Counts the words that contain `palabra`, not its occurrences: a word holding it twice adds 1.
int veces(const std::string &texto, const std::string &palabra) {
    int n = 0;
    for (const auto &p : palabras(texto))
        n += p.find(palabra) != std::string::npos;
    return n;
}

// Counts words that hold `palabra` with no neighbours but those it has in `entera`. With `palabra`
// "casa" and `entera` "(casa),", the words "casa", "(casa" and "(casa)," count, but "casas" does
// not, as "s" doesn't begin "),".
int veces_entre(const std::string &texto, const std::string &palabra, const std::string &entera) {
    auto en = entera.find(palabra);
    if (palabra.empty() || en == std::string::npos)
        return 0;
    auto antes = entera.substr(0, en), despues = entera.substr(en + palabra.size());
    int n = 0;
    // Every position within the word is tried, since the first may have the wrong neighbours, but
    // a word counts once at most.
    for (const auto &w : palabras(texto))
        for (auto i = w.find(palabra); i != std::string::npos; i = w.find(palabra, i + 1)) {
            auto a = w.substr(0, i), d = w.substr(i + palabra.size());
            if (antes.ends_with(a) && despues.starts_with(d)) {
                ++n;
                break;
            }
        }
    return n;
}

// Joins all the words before searching, so a word read as "ca sa" is still found. Matches don't
// overlap. The test for an empty `palabra` also keeps the loop from standing still, as its step
// would be 0.
int veces_sin_espacios(const std::string &texto, const std::string &palabra) {
    std::string junto;
    for (const auto &p : palabras(texto))
        junto += p;
    int n = 0;
    for (auto i = junto.find(palabra); !palabra.empty() && i != std::string::npos;
         i = junto.find(palabra, i + palabra.size()))
        ++n;
    return n;
}

// Counts differing pixels outside the paragraph's box, each once however many channels differ; -1
// means the two images can't be compared because their dimensions or channels differ.
long distintos_fuera(const Pnm &a, const Pnm &b, const Json &caja) {
    if (a.ancho != b.ancho || a.alto != b.alto || a.canales != b.canales)
        return -1;
    // Turns points into pixels and must match the 100 dpi that `imagen_pagina` asks of pdftoppm.
    double k = 100.0 / 72;
    double x0 = caja[0].get<double>() * k, y0 = caja[1].get<double>() * k;
    double x1 = caja[2].get<double>() * k, y1 = caja[3].get<double>() * k;
    // The ignored area reaches past each side by a quarter of the box's size plus 2 pixels. A box
    // from 72 to 144 points across is 100 to 200 pixels, so dx is 27 and columns 73 to 227 are
    // skipped.
    double dx = (x1 - x0) / 4 + 2, dy = (y1 - y0) / 4 + 2;
    long n = 0;
    for (uint32_t y = 0; y < a.alto; ++y)
        for (uint32_t x = 0; x < a.ancho; ++x) {
            if (x >= x0 - dx && x <= x1 + dx && y >= y0 - dy && y <= y1 + dy)
                continue;
            size_t i = (size_t(y) * a.ancho + x) * a.canales;
            n += !std::equal(&a.pixeles[i], &a.pixeles[i] + a.canales, &b.pixeles[i]);
        }
    return n;
}

std::optional<Pnm> imagen_pagina(const std::filesystem::path &pdf, int pagina) {
    CarpetaTemporal t;
    // Pages count from 0 here and from 1 in the poppler tools.
    auto s = std::to_string(pagina + 1);
    // A page that pdftoppm cannot draw in half a minute (an image bomb) is not compared.
    auto r = ejecutar({"timeout", "30", "pdftoppm", "-r", "100", "-cropbox", "-f", s, "-l", s,
                       "-singlefile", pdf.string(), (t / "p").string()});
    if (r.estado != 0)
        return std::nullopt;
    try {
        return leer_pnm(leer(t / "p.ppm"));
    } catch (const std::exception &) {
        // A missing or unreadable raster is treated like a page that can't be drawn.
        return std::nullopt;
    }
}

// Maps each font name to its three pdffonts flags, embedded, subset and with a Unicode map, as in
// "yes yes no". Rows that share a name collapse into one, and the last one read stays.
std::map<std::string, std::string> fuentes_pagina(const std::filesystem::path &pdf, int pagina) {
    auto s = std::to_string(pagina + 1);
    auto salida = ejecutar({"pdffonts", "-f", s, "-l", s, pdf.string()}).salida;
    std::map<std::string, std::string> r;
    std::istringstream in(salida);
    std::string linea;
    // A font written directly in the resources has no object number: "[none]".
    static const std::regex fila(
        R"((\S+)\s.*\s(yes|no)\s+(yes|no)\s+(yes|no)\s+(\d+\s+\d+|\[none\])\s*$)");
    for (int i = 0; std::getline(in, linea); ++i) {
        std::smatch m;
        // The first two lines of output are the column titles and the dashes under them.
        if (i >= 2 && std::regex_search(linea, m, fila))
            r[m[1]] = m[2].str() + " " + m[3].str() + " " + m[4].str();
    }
    return r;
}

// An empty `palabra` lets the function choose a word and reverse it; otherwise `palabra` is
// replaced by `nueva`. Returns nothing when the paragraph offers no word to change. Every other
// ending, failures included, is an `EdicionPalabra` whose `clase` names it and whose `detalle`
// explains it. `antes` must be the file as it was before the edit.
std::optional<EdicionPalabra> editar_palabra(const Pedir &pedir, uint32_t id, int pagina,
                                             const Json &parrafo,
                                             const std::filesystem::path &antes,
                                             const std::filesystem::path &carpeta,
                                             const std::string &palabra, const std::string &nueva) {
    std::string texto = parrafo["texto"];
    EdicionPalabra e;
    if (palabra.empty()) {
        auto p = palabra_invertible(texto);
        if (!p)
            return std::nullopt;
        e.palabra = *p;
        e.nueva.assign(p->rbegin(), p->rend());
    } else if (texto.find(palabra) == std::string::npos) {
        return std::nullopt;
    } else {
        e.palabra = palabra;
        e.nueva = nueva;
    }
    auto cambiado = texto;
    // Only the first occurrence is replaced, so the counts below expect a change of exactly one.
    auto donde = cambiado.find(e.palabra);
    cambiado.replace(donde, e.palabra.size(), e.nueva);
    // The word of the new text that holds the new word.
    auto blanco = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
    // Widens from the new word to the nearest white space on both sides. Changing "casa" to "asac"
    // in "ver (casa), hoy" gives "(asac),", which `veces_entre` uses as the permitted
    // surroundings.
    size_t w0 = donde, w1 = donde + e.nueva.size();
    while (w0 > 0 && !blanco(cambiado[w0 - 1]))
        --w0;
    while (w1 < cambiado.size() && !blanco(cambiado[w1]))
        ++w1;
    const auto entera = cambiado.substr(w0, w1 - w0);
    // Has to be asked before the edit, as it is the baseline when pdftotext can't find the old
    // word.
    auto parrafos_antes = pedir("parrafos", {{"id", id}, {"pagina", pagina}});
    e.respuesta =
        pedir("editar_parrafo",
              {{"id", id}, {"pagina", pagina}, {"indice", parrafo["indice"]}, {"texto", cambiado}});
    if (!e.respuesta.contains("ok") || e.respuesta["ok"].is_null()) {
        e.detalle = e.respuesta.value("error", "respuesta sin cambio: " + e.respuesta.dump());
        e.clase = e.detalle.find("estructura aún no soportada") != std::string::npos ? "estructura"
                                                                                     : "otro";
        return e;
    }
    const Json &inf = e.respuesta["ok"];
    e.despues = carpeta / "despues.pdf";
    auto g = pedir("guardar", {{"id", id}, {"ruta", e.despues.string()}});
    // Has to come before the undo, or it would list the restored paragraphs. The undo itself is
    // requested before the save is checked, so a failed save doesn't skip it.
    auto parrafos_despues = pedir("parrafos", {{"id", id}, {"pagina", pagina}});
    e.deshecho = pedir("deshacer", {{"id", id}});
    if (!g.contains("ok")) {
        // A file whose permissions forbid changes is refused on saving, as it must be.
        auto error = g.value("error", std::string());
        e.clase = error == "PERMISOS" ? "protegido" : "otro";
        e.detalle = "guardar: " + error;
        return e;
    }

    auto a = imagen_pagina(antes, pagina);
    if (!a) {
        // Nothing to compare with (and pdftotext would stall on such a page too): the outside
        // tools cannot judge the edit.
        e.clase = "sin_referencia";
        e.detalle = "pdftoppm no dibuja la página original";
        return e;
    }
    auto b = imagen_pagina(e.despues, pagina);
    // Also -1 when the edited page can't be drawn, which ends in the class "pixeles" as a
    // difference would.
    e.pixeles = b ? distintos_fuera(*a, *b, parrafo["caja"]) : -1;
    auto t0 = texto_de_pagina(leer(antes), pagina + 1);
    auto t1 = texto_de_pagina(leer(e.despues), pagina + 1);
    // The new word counts where pdftotext reads it alone or with the neighbours it read the old
    // word with (a footnote mark "Fonts∗", the next line run in after a line-end hyphen).
    std::set<std::string> como_la_vieja;
    // Keeps each longer word that held the old one, with the new one put in its place: for "Fonts"
    // reversed, "Fonts∗" is stored as "stnoF∗".
    for (auto w : palabras(t0))
        if (auto i = w.find(e.palabra); i != std::string::npos && w != e.palabra)
            como_la_vieja.insert(w.replace(i, e.palabra.size(), e.nueva));
    auto nuevas = [&](const std::string &t) {
        int n = veces_entre(t, e.nueva, entera);
        // Adds only the words that `veces_entre` doesn't accept, so none is counted twice.
        for (const auto &w : palabras(t))
            n += como_la_vieja.count(w) && veces_entre(w, e.nueva, entera) == 0;
        return n;
    };
    // A new word that was already on the page appears in both counts and drops out.
    e.veces_nueva = nuevas(t1) - nuevas(t0);
    // The old word was chosen from the driver's paragraphs; pdftotext may not read it as a word.
    if (veces(t0, e.palabra) > 0) {
        e.lectura_vieja = "pdftotext";
        e.veces_vieja = veces(t1, e.palabra) - veces(t0, e.palabra);
    } else if (veces_sin_espacios(t0, e.palabra) > 0) {
        // Where pdftotext reads the old word with gaps inside or run into its neighbours, the
        // new one, set in the same place with the same gaps, is read the same way.
        e.lectura_vieja = "pdftotext sin espacios";
        e.veces_vieja = veces_sin_espacios(t1, e.palabra) - veces_sin_espacios(t0, e.palabra);
        e.veces_nueva = veces_sin_espacios(t1, e.nueva) - veces_sin_espacios(t0, e.nueva);
    } else {
        e.lectura_vieja = "parrafos";
        auto cuenta = [&](const Json &ps) {
            int n = 0;
            if (ps.contains("ok") && ps["ok"].is_array())
                for (const auto &p : ps["ok"])
                    n += veces(p.value("texto", std::string()), e.palabra);
            return n;
        };
        // The last resort compares the paragraph lists taken before and after the edit, while
        // `veces_nueva` still comes from pdftotext.
        e.veces_vieja = cuenta(parrafos_despues) - cuenta(parrafos_antes);
    }
    auto f0 = fuentes_pagina(antes, pagina), f1 = fuentes_pagina(e.despues, pagina);
    // Only fonts the edit brought to the page are held to all three flags; one whose name was
    // there before is excused.
    for (const auto &[nombre, banderas] : f1)
        if (!f0.count(nombre) && banderas != "yes yes yes")
            e.fuentes_mal += nombre + " [" + banderas + "] ";
    // The paragraph kept a font of its own that the page already had unembedded.
    std::string usada = inf.value("fuente_usada", std::string());
    // The flags begin with the embedded one, so a leading "no" means not embedded. Names are
    // compared without subset tags, because the same font may carry a tag in one place and none in
    // the other.
    for (const auto &[nombre, banderas] : f1)
        if (banderas.rfind("no", 0) == 0 && sin_etiqueta(nombre) == sin_etiqueta(usada))
            e.propia = true;

    // The first failing measure decides the class: pixels, then text, then fonts. A page with both
    // stray pixels and a wrong word is reported as "pixeles", though the counts remain in `e`.
    if (e.pixeles != 0) {
        e.clase = "pixeles";
        auto lineas = "(líneas " + std::to_string(inf.value("lineas_antes", 0)) + " → " +
                      std::to_string(inf.value("lineas_despues", 0)) + ")";
        e.detalle = e.pixeles < 0
                        ? "pdftoppm no dibuja la página antes y después al mismo "
                          "tamaño " +
                              lineas
                        : std::to_string(e.pixeles) + " píxeles fuera de la caja " + lineas;
    } else if (e.veces_nueva != 1 || e.veces_vieja != -1) {
        e.clase = "texto";
        e.detalle = e.palabra + " → " + e.nueva + " (" + e.lectura_vieja + "), pdftotext: " + t1;
    } else if (!e.fuentes_mal.empty()) {
        e.clase = "fuente";
        e.detalle = e.fuentes_mal;
    } else {
        // Both classes are successes; "propia" sets apart the edits that kept an unembedded font.
        e.clase = e.propia ? "propia" : "bien";
        e.detalle = usada;
    }
    return e;
}

} // namespace prueba

#pragma once

// The paragraph edit as the end-to-end tests and the corpus sweep run it through the headless
// driver: one word of a paragraph replaced by its letters reversed, then the page checked with
// the outside tools (pdftoppm, pdftotext, pdffonts).

#include "soporte.h"

#include "motor/json.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace prueba {

using plumara_core::Json;

// One command to the driver: its name and arguments in, its answer ({"ok": …} or {"error": …}).
using Pedir = std::function<Json(const std::string &orden, const Json &args)>;

// The first word of four ASCII letters or more whose reversal differs (ASCII, so that reversing
// keeps valid UTF-8).
std::optional<std::string> palabra_invertible(const std::string &texto);

// How many white-space separated words of `texto` hold `palabra`.
int veces(const std::string &texto, const std::string &palabra);
// How many white-space separated words of `texto` hold `palabra` with nothing around it but
// what surrounds it in `entera`, the word of the new text that holds it ("(palabra)," holds
// "palabra" between "(" and ","): a word run into its neighbours does not count.
int veces_entre(const std::string &texto, const std::string &palabra, const std::string &entera);
// How many times `palabra` occurs in `texto` with its white space taken out: pdftotext may read
// a word of the original page with gaps inside ("Purpos e s").
int veces_sin_espacios(const std::string &texto, const std::string &palabra);

// Pixels that differ outside `caja` (view points, as `parrafos` gives it) grown by a quarter of
// its size and 2 pixels, at 100 dpi; -1 when the images differ in size.
long distintos_fuera(const Pnm &a, const Pnm &b, const Json &caja);

// Page `pagina` (0-based) rendered by `pdftoppm -r 100`, its crop box as `parrafos` measures
// the page; nothing when it fails.
std::optional<Pnm> imagen_pagina(const std::filesystem::path &pdf, int pagina);

// The `pdffonts` rows of page `pagina` (0-based): name → "emb sub uni".
std::map<std::string, std::string> fuentes_pagina(const std::filesystem::path &pdf, int pagina);

struct EdicionPalabra {
    std::string palabra, nueva;
    Json respuesta;                       // editar_parrafo's answer
    Json deshecho;                        // deshacer's answer
    std::filesystem::path despues;        // the edited document, saved
    long pixeles = -1;                    // differing outside the box; -1 when not rendered
    int veces_nueva = 0, veces_vieja = 0; // change in pdftotext's count of each word
    // The old word as the checks read it: "pdftotext", "pdftotext sin espacios" (read with gaps
    // inside), or "parrafos" (pdftotext cannot read it at all, so the page's paragraphs as the
    // driver reads them after the edit count it).
    std::string lectura_vieja;
    std::string fuentes_mal; // fonts added that are not embedded subsets with ToUnicode
    bool propia = false;     // the text kept the page's own unembedded font

    // The first check that fails: "estructura" or "otro" (refused), "pixeles", "texto",
    // "fuente"; "propia" or "bien" when all hold; "protegido" (the file's permissions refuse
    // the saving) and "sin_referencia" (pdftoppm cannot draw the original page) when the
    // outside tools cannot judge. `detalle` says why.
    std::string clase, detalle;
};

// Replaces in `parrafo` (an entry of `parrafos`) on page `pagina` of document `id` the word
// `palabra` by `nueva` (by default, the first word `palabra_invertible` finds by its letters
// reversed), saves the result in `carpeta`, undoes the edit, and checks the saved page against
// `antes` (the document as saved before the edit). Nothing when there is no such word.
std::optional<EdicionPalabra>
editar_palabra(const Pedir &pedir, uint32_t id, int pagina, const Json &parrafo,
               const std::filesystem::path &antes, const std::filesystem::path &carpeta,
               const std::string &palabra = {}, const std::string &nueva = {});

} // namespace prueba

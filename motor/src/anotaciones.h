#pragma once

// Markup annotations: one model for every kind, reading and listing them, writing them with
// appearance streams of our own, and the edits (properties, replies, review states, moving,
// deleting). Coordinates are PDF user space of the annotation's page, in points, y upwards;
// colours are [r, g, b] from 0 to 1; pages count from 0.

#include "motor/capas.h"
#include "motor/json.h"
#include "motor/pdfium.h"
#include "motor/plumara_core.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace plumara_core::anotaciones {

using Punto = std::array<float, 2>;
using Color = std::array<float, 3>;
using Rect = std::array<float, 4>;

// The kinds, in wire order (the index is the variant's number).
enum class Tipo : uint8_t {
    Nota,
    Resaltado,
    Subrayado,
    Tachado,
    Ondulado,
    Insercion,
    CuadroTexto,
    Llamada,
    Maquina,
    Dibujo,
    Linea,
    Flecha,
    Rectangulo,
    Elipse,
    Poligono,
    Nube,
    Polilinea,
    Sello
};
PLUMARA_VARIANTES(Tipo, (Nota, "Nota"), (Resaltado, "Resaltado"), (Subrayado, "Subrayado"),
                  (Tachado, "Tachado"), (Ondulado, "Ondulado"), (Insercion, "Insercion"),
                  (CuadroTexto, "CuadroTexto"), (Llamada, "Llamada"), (Maquina, "Maquina"),
                  (Dibujo, "Dibujo"), (Linea, "Linea"), (Flecha, "Flecha"),
                  (Rectangulo, "Rectangulo"), (Elipse, "Elipse"), (Poligono, "Poligono"),
                  (Nube, "Nube"), (Polilinea, "Polilinea"), (Sello, "Sello"))

enum class Extremo : uint8_t {
    Ninguno,
    Cuadrado,
    Circulo,
    Rombo,
    FlechaAbierta,
    FlechaCerrada,
    Tope,
    FlechaAbiertaInv,
    FlechaCerradaInv,
    Barra
};
PLUMARA_VARIANTES(Extremo, (Ninguno, "Ninguno"), (Cuadrado, "Cuadrado"), (Circulo, "Circulo"),
                  (Rombo, "Rombo"), (FlechaAbierta, "FlechaAbierta"),
                  (FlechaCerrada, "FlechaCerrada"), (Tope, "Tope"),
                  (FlechaAbiertaInv, "FlechaAbiertaInv"), (FlechaCerradaInv, "FlechaCerradaInv"),
                  (Barra, "Barra"))

enum class Estilo : uint8_t { Continuo, Discontinuo, Nube };
PLUMARA_VARIANTES(Estilo, (Continuo, "Continuo"), (Discontinuo, "Discontinuo"), (Nube, "Nube"))

enum class Marca : uint8_t { Cruz, Verificacion, Punto, Circulo, Linea };
PLUMARA_VARIANTES(Marca, (Cruz, "Cruz"), (Verificacion, "Verificacion"), (Punto, "Punto"),
                  (Circulo, "Circulo"), (Linea, "Linea"))

// The /Subtype each kind is written with, by index.
extern const std::array<const char *, 18> SUBTIPOS;
// The PDF name of each ending (without the slash), by index.
extern const std::array<const char *, 10> NOMBRES_EXTREMO;

const char *nombre(Tipo t);
// Byte-exact match against the ending names; anything else is `Ninguno`.
Extremo extremo_de_pdf(std::string_view nombre);

// The shape of an annotation, one struct per variant.
namespace geometria {
struct Rectangulo {};
struct Cuadrilateros {
    std::vector<std::array<float, 8>> cuadros; // corners in /QuadPoints order
};
struct Trazos {
    std::vector<std::vector<Punto>> trazos;
};
struct Segmento {
    Punto inicio{}, fin{};
};
struct Vertices {
    std::vector<Punto> puntos;
};
struct Texto {
    std::string texto;
    float tamano = 0;
    std::optional<std::vector<Punto>> llamada; // from the pointed-at spot to the box
};
struct Sello {
    std::string texto;
};
} // namespace geometria

using Geometria =
    std::variant<geometria::Rectangulo, geometria::Cuadrilateros, geometria::Trazos,
                 geometria::Segmento, geometria::Vertices, geometria::Texto, geometria::Sello>;

// Tagged by variant: "Rectangulo", {"Cuadrilateros": [...]}, {"Texto": {...}} …
Json geometria_a_json(const Geometria &g);
// The debugging form of the messages: Rectangulo, Vertices([[10.0, 20.0]]),
// Segmento { inicio: [10.0, 20.0], fin: [30.0, 40.0] }.
std::string depuracion(const Geometria &g);

struct Anotacion {
    std::string id; // /NM, or "obj-{n}-{g}"; empty until `agregar` names it
    uint32_t pagina = 0;
    Tipo tipo = Tipo::Nota;
    Rect rect{};
    Color color{};
    std::optional<Color> relleno;
    float opacidad = 1;
    float grosor = 1;
    std::string autor;
    std::string contenido;
    std::optional<std::string> asunto;
    std::optional<std::string> fecha; // PDF date text as found in /M
    bool bloqueada = false;
    Geometria geometria;
    std::optional<std::string> responde_a; // listing only
    std::optional<std::string> estado;     // listing only
    std::vector<Anotacion> respuestas;     // listing only; replies carry none
    Estilo estilo = Estilo::Continuo;
    std::array<Extremo, 2> extremos{Extremo::Ninguno, Extremo::Ninguno};
    std::optional<std::string> intencion; // /IT as read

    // A new annotation with the defaults of its kind.
    static Anotacion nueva(uint32_t pagina, Tipo tipo, Geometria geometria, Rect rect,
                           std::string autor);
};

// The 20 keys in order; numbers as the shortest text that reads back as the same 32-bit float,
// non-finite ones as null.
Json anotacion_a_json(const Anotacion &a);
// The same keys added to `destino` (an object), for records that extend an annotation.
void a_json_en(const Anotacion &a, Json &destino);
// A 32-bit float as JSON in its shortest form; null when not finite.
Json numero_json(float v);

template <json_detalle::EsJson J> void to_json(J &j, const Anotacion &a) {
    j = J(anotacion_a_json(a));
}

// Property changes for `propiedades`; every field optional.
struct Cambios {
    std::optional<Color> color;
    std::optional<Color> relleno;
    bool sin_relleno = false;
    std::optional<float> opacidad;
    std::optional<float> grosor;
    std::optional<Estilo> estilo;
    std::optional<std::array<Extremo, 2>> extremos;
    std::optional<std::string> autor;
    std::optional<std::string> asunto;
    std::optional<bool> bloqueada;
    std::optional<float> tamano;
};
PLUMARA_REGISTRO(Cambios, color, relleno, sin_relleno, opacidad, grosor, estilo, extremos, autor,
                 asunto, bloqueada, tamano)

// Reads `Cambios` as commands receive it: an object (`sin_relleno` false when missing, never
// null) or an array of exactly 11 values; unit variants also as {"Nube": null}; numbers that do
// not fit a 32-bit float are refused.
Cambios leer_cambios(const Json &j);

// Reads an enumeration written as its name or as {"Nombre": null}.
Json sin_unidad_nula(const Json &j);
// Throws the reader's message when any number in `j` does not fit a finite 32-bit float.
void comprobar_finitos(const Json &j);

// ---------------------------------------------------------------------------------------------
// Reading (anotaciones_leer.cpp). None of these fails unless said.

struct Leida {
    Anotacion anotacion;
    std::optional<QPDFObjGen> padre; // /IRT when a reference
    std::optional<std::string> estado;
};

// Nothing when the reference is not a dictionary or names no kind of the model.
std::optional<Leida> leer(QPDF &pdf, uint32_t pagina, QPDFObjGen ref);
// Top-level annotations, replies nested, review states folded in; fails only on loading.
std::vector<Anotacion> listar(std::span<const uint8_t> bytes);
std::vector<Anotacion> listar_en(QPDF &pdf);

struct Hallada {
    uint32_t pagina;
    QPDFObjGen pagina_ref;
    QPDFObjGen ref;
};
// The first annotation of any subtype, in document order, whose /NM (or obj-n-g) is `id`.
std::optional<Hallada> buscar(QPDF &pdf, const std::string &id);

std::vector<QPDFObjGen> anotaciones_de(QPDF &pdf, QPDFObjGen pagina);
bool es_subordinada(QPDF &pdf, QPDFObjGen ref);
std::vector<QPDFObjGen> subordinadas(QPDF &pdf, std::span<const QPDFObjGen> refs,
                                     QPDFObjGen objetivo);
std::optional<Tipo> tipo_de(QPDFObjectHandle dic);
// Finite numbers of an array (references followed); anything else gives an empty list.
std::vector<float> nums(std::optional<QPDFObjectHandle> obj);
std::vector<std::string> nums_nombres(std::optional<QPDFObjectHandle> obj);
std::vector<Punto> pares(std::span<const float> v);
// Finite decimal numbers separated by commas, semicolons or spaces.
std::vector<float> parse_nums(std::string_view texto);
QPDFObjectHandle nombre_pdf(const std::string &texto);

// The page references in page order (bounded walk of the page tree through qpdf).
std::vector<QPDFObjGen> paginas(QPDF &pdf);
// Page `indice` (0-based), reached by the counts of the tree where it is regular (only its way
// through the tree is read), else from the whole list; "la página {} no existe" past the end.
QPDFObjGen pagina(QPDF &pdf, uint32_t indice);

// The rectangle the drawing of `a` covers (its geometry, grown by what its stroke and ends
// take); `a.rect` where the geometry does not tell.
Rect rectangulo(const Anotacion &a);

// ---------------------------------------------------------------------------------------------
// Appearance streams (anotaciones_apariencia.cpp, anotaciones_trazado.cpp, anotaciones_texto.cpp)

struct Apariencia {
    std::string contenido;
    QPDFObjectHandle recursos;
};

// "geometría {} no válida para {}" when kind and geometry do not go together.
Apariencia apariencia(const Anotacion &a, capas::Medidor &medidor);
// "r g b RG" (stroking) or "r g b rg".
std::string color_op(const Color &c, bool relleno);

std::string extremo_ap(float w, Extremo e, Punto p, Punto q, const std::optional<Color> &interior);
std::vector<Punto> vertices_nube(const Rect &r, float inset, bool elipse);
std::string nube(std::span<const Punto> puntos, float radio);
std::string elipse(const Rect &r);

// Free-text and text-stamp drawings, appended to `s`.
void texto_libre(std::string &s, const Anotacion &a, const geometria::Texto &t,
                 capas::Medidor &medidor);
void sello_texto(std::string &s, const Anotacion &a, const geometria::Sello &t,
                 capas::Medidor &medidor);

// ---------------------------------------------------------------------------------------------
// Writing (anotaciones_escribir.cpp)

// Shared by everything that names a new annotation.
extern std::atomic<uint64_t> CONTADOR;
// "plu-{ns hex}-{counter hex}".
std::string nombre_nuevo();

// Writes `a` as the dictionary under `ref` (replacing what is there), with a new appearance
// stream and, when one is made, a new popup whose reference is returned. /Annots is untouched.
std::optional<QPDFObjGen> escribir(QPDF &pdf, QPDFObjGen ref, QPDFObjGen pagina, const Anotacion &a,
                                   std::optional<QPDFObjGen> responde, capas::Medidor &medidor);

// Adds `a` to a loaded document (naming it when its id is empty); answers the id.
std::string agregar_en(QPDF &pdf, Anotacion a, capas::Medidor &medidor);
std::pair<std::vector<uint8_t>, std::string> agregar(const Pdfium &api,
                                                     std::span<const uint8_t> bytes, Anotacion a);
std::vector<uint8_t> modificar(const Pdfium &api, std::span<const uint8_t> bytes,
                               const Anotacion &a);
// Rewrites the markup annotation named by `a.id` in place; others answer "no existe …".
void modificar_en(QPDF &pdf, const Anotacion &a, capas::Medidor &medidor);
// The page's /Annots: the references given, in order, after the entries of the old array that
// are not references (kept where they stood); removed when nothing is left.
void fijar_anotaciones(QPDF &pdf, QPDFObjGen pagina, std::vector<QPDFObjGen> refs);

// ---------------------------------------------------------------------------------------------
// Edits (anotaciones_edicion.cpp)

std::vector<uint8_t> propiedades(const Pdfium &api, std::span<const uint8_t> bytes,
                                 std::span<const std::string> ids, const Cambios &cambios);
// Answers the reply's id.
std::string responder_en(QPDF &pdf, const std::string &id, const std::string &autor,
                         const std::string &texto, capas::Medidor &medidor);
std::pair<std::vector<uint8_t>, std::string>
responder(const Pdfium &api, std::span<const uint8_t> bytes, const std::string &id,
          const std::string &autor, const std::string &texto);
std::vector<uint8_t> fijar_estado(const Pdfium &api, std::span<const uint8_t> bytes,
                                  const std::string &id, const std::string &autor,
                                  const std::string &estado);
// Removes the markup annotation with its popups and replies from its page's /Annots.
void eliminar_en(QPDF &pdf, const std::string &id);
std::vector<uint8_t> eliminar(std::span<const uint8_t> bytes, const std::string &id);
std::vector<uint8_t> mover(const Pdfium &api, std::span<const uint8_t> bytes, const std::string &id,
                           float dx, float dy);

// ---------------------------------------------------------------------------------------------
// Marks, drawn signatures, the ink eraser and replace-text marks (anotaciones_marcas.cpp)

// The strokes of a fill-and-sign mark centred at (x, y) of size `tam`.
std::vector<std::vector<Punto>> trazos_de_marca(Marca marca, float x, float y, float tam);
// An unlocked Ink annotation of the mark; answers the bytes and its id.
std::pair<std::vector<uint8_t>, std::string> marca(const Pdfium &api,
                                                   std::span<const uint8_t> bytes, uint32_t pagina,
                                                   Marca marca, const std::string &autor, float x,
                                                   float y, float tam);
// A locked Ink annotation; "la firma está vacía" when no stroke has a point.
std::pair<std::vector<uint8_t>, std::string>
firma_trazos(const Pdfium &api, std::span<const uint8_t> bytes, uint32_t pagina,
             const std::vector<std::vector<Punto>> &trazos, const Color &color,
             const std::string &autor);
// A locked image stamp of a raster picture.
std::pair<std::vector<uint8_t>, std::string>
firma_imagen(std::span<const uint8_t> bytes, uint32_t pagina, std::span<const uint8_t> imagen,
             const Rect &caja, const std::string &autor);

// The most points `densificar` makes in one call.
inline constexpr size_t MAX_PUNTOS_GOMA = 2'000'000;
// Points added along each segment so that none is longer than `paso` (at least 0.25). Fails
// with "coordenadas no válidas" on a point that is not finite and "el dibujo es demasiado grande
// para la goma" past MAX_PUNTOS_GOMA.
std::vector<Punto> densificar(std::span<const Punto> puntos, float paso);
// One pass dropping interior points within `tolerancia` of the line through their neighbours.
std::vector<Punto> simplificar(std::span<const Punto> puntos, float tolerancia);
// Erases, along `camino` with a round eraser of radius `radio`, the unlocked Ink strokes of the
// page that are no replies; answers the bytes and the number of drawings changed or removed.
std::pair<std::vector<uint8_t>, uint32_t> borrar_tinta(const Pdfium &api,
                                                       std::span<const uint8_t> bytes,
                                                       uint32_t pagina,
                                                       std::span<const Punto> camino, float radio);

// A caret holding `texto` at the end of the last quadrilateral with a strike-out of all of them
// grouped under it; answers the caret's id.
std::pair<std::vector<uint8_t>, std::string>
reemplazar_texto(const Pdfium &api, std::span<const uint8_t> bytes, uint32_t pagina,
                 std::span<const std::array<float, 8>> cuadros, const std::string &texto,
                 const std::optional<Color> &color, const std::string &autor);

// ---------------------------------------------------------------------------------------------
// Image stamps and pages as XObjects (anotaciones_sello.cpp)

struct OpcionesSello {
    std::string autor;
    std::string contenido;
    std::optional<std::string> asunto;
    std::optional<std::string> leyenda; // caption under the picture
    Color color{};                      // caption colour and /C
    bool bloqueada = false;
};

// The picture of a stamp: a raster image or a PDF whose first page is drawn.
struct FuenteSello {
    bool es_pdf = false;
    std::vector<uint8_t> datos;
};

// A Stamp annotation whose appearance stretches the picture over `caja` (page space, used in
// the order given); answers the bytes and the new id.
std::pair<std::vector<uint8_t>, std::string> sello_imagen(std::span<const uint8_t> bytes,
                                                          uint32_t pagina, const Rect &caja,
                                                          const FuenteSello &fuente,
                                                          const OpcionesSello &opciones);

// A new image XObject of 8-bit samples, Flate-compressed when that works.
QPDFObjGen imagen_xobjeto(uint32_t ancho, uint32_t alto, QPDF &pdf, const std::string &pixeles,
                          const char *espacio, std::optional<QPDFObjGen> mascara);

// Object ids of the source document to the ids of their copies in the target.
using Renumeracion = std::map<QPDFObjGen, QPDFObjGen>;

// A deep copy of `obj` from `origen` into `destino`: every object it reaches is copied once
// (through `mapa`), dictionaries leave out /P and /Parent, streams keep their encoded data. A
// dangling reference becomes a new object holding null. Never fails on damage.
QPDFObjectHandle copiar_objeto(QPDF &origen, QPDF &destino, QPDFObjectHandle obj,
                               Renumeracion &mapa);

// The first page of the PDF `otro` as a Form XObject of `destino`; answers its id and the box it
// covers once its Matrix is applied. Fails with "el PDF del sello no se puede leer" or "el PDF
// del sello no tiene páginas".
std::pair<QPDFObjGen, Rect> pagina_como_xobjeto(QPDF &destino, std::span<const uint8_t> otro);

// ---------------------------------------------------------------------------------------------
// Flattening (anotaciones_aplanar.cpp); the placement is shared with the flattening of forms.

// The scale and translation that fit an appearance stream's BBox, transformed by its Matrix,
// onto a rectangle [x0 y0 x1 y1] (taken in the order stored).
struct Colocacion {
    float sx = 1, sy = 1, ex = 0, ey = 0;
};
// Nothing when the stream's /BBox or the rectangle are not four numbers.
std::optional<Colocacion> colocacion(QPDFObjectHandle flujo, std::span<const float> rect);

struct AparienciaColocada {
    QPDFObjGen flujo;
    Colocacion colocacion;
};
// Paints the streams over the page: each becomes a Form XObject of the page's own (copied)
// resources under "{prefijo}{n}", n counted from 0 past the names already taken there, and the
// old content is wrapped in q … Q before the placements.
void pintar_apariencias(QPDF &pdf, QPDFObjGen pagina, std::span<const AparienciaColocada> colocadas,
                        const std::string &prefijo);

// Burns the markup annotations of every page (or of page `pagina` only; an index past the end
// changes nothing) into the content; links and widgets stay.
std::vector<uint8_t> aplanar(std::span<const uint8_t> bytes, std::optional<uint32_t> pagina);

// ---------------------------------------------------------------------------------------------
// XFDF (anotaciones_xfdf.cpp)

// Every markup annotation, each followed by its replies, as an XFDF document.
std::string exportar_xfdf(std::span<const uint8_t> bytes);
// Applies the annotations of an XFDF text: a name already in the document replaces that
// annotation (unless it is locked or no markup), any other is added, replies are added last. All
// or nothing; the input bytes come back when nothing applies. At most 10,000 annotations and
// 100,000 points a list ("el archivo XFDF es demasiado grande").
std::vector<uint8_t> importar_xfdf(const Pdfium &api, std::span<const uint8_t> bytes,
                                   std::string_view texto);

} // namespace plumara_core::anotaciones

#pragma once

// Interactive forms (AcroForm): the terminal fields with their widgets, filling and clearing them
// with appearances of our own, form data in and out (XFDF, flat JSON), creating and deleting
// fields, and flattening the form into the pages. Fields are named by their fully qualified name
// (the /T of each ancestor joined with "."); coordinates are PDF user space of the widget's page,
// in points; pages count from 0. Every change takes complete bytes and answers complete new bytes.

#include "motor/json.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace plumara_core::formularios {

using Rect = std::array<float, 4>;

enum class TipoCampo : uint8_t { Texto, Casilla, Opcion, Combo, Lista, Boton, Firma };
PLUMARA_VARIANTES(TipoCampo, (Texto, "Texto"), (Casilla, "Casilla"), (Opcion, "Opcion"),
                  (Combo, "Combo"), (Lista, "Lista"), (Boton, "Boton"), (Firma, "Firma"))

// /Ff bits the engine reads and writes.
namespace ff {
constexpr int64_t SOLO_LECTURA = 1, OBLIGATORIO = 2, MULTILINEA = 4096, SIN_APAGAR = 16384,
                  RADIO = 32768, PULSADOR = 65536, COMBO = 131072, EDITABLE = 262144,
                  PEINE = 1 << 24;
}

struct Widget {
    uint64_t pagina = 0;
    Rect rect{}; // /Rect normalised: x0 ≤ x1, y0 ≤ y1
    std::optional<std::string> estado_on;
};
PLUMARA_REGISTRO(Widget, pagina, rect, estado_on)

struct Campo {
    std::string nombre;
    TipoCampo tipo = TipoCampo::Texto;
    std::optional<std::string> valor; // a list box's entries one per line
    std::vector<std::string> opciones;
    bool solo_lectura = false;
    bool obligatorio = false;
    bool multilinea = false;
    std::optional<uint64_t> max_len;
    std::optional<std::string> info;
    std::vector<Widget> widgets;
    bool firmado = false;
};
PLUMARA_REGISTRO(Campo, nombre, tipo, valor, opciones, solo_lectura, obligatorio, multilinea,
                 max_len, info, widgets, firmado)

struct Resumen {
    std::vector<Campo> campos;
    bool tiene_xfa = false;
    bool xfa_dinamico = false;
};
PLUMARA_REGISTRO(Resumen, campos, tiene_xfa, xfa_dinamico)

// Fails only when qpdf cannot load the bytes (its error, as it comes).
Resumen leer(std::span<const uint8_t> bytes);

// ---------------------------------------------------------------------------------------------
// Shared object-level operations (formularios.cpp)

// A terminal field: its name, its dictionary and its widgets (the field itself when merged).
struct Terminal {
    std::string nombre;
    QPDFObjGen campo;
    std::vector<QPDFObjGen> widgets;
};

// Depth-first over /Fields and /Kids; a node is walked once, levels past 32 are not.
std::vector<Terminal> terminales(QPDF &pdf);
void terminales_rec(QPDF &pdf, QPDFObjGen nodo, const std::string &prefijo,
                    std::vector<Terminal> &entradas, int profundidad, std::set<QPDFObjGen> &vistos);

std::optional<TipoCampo> tipo_de(QPDF &pdf, QPDFObjGen campo);
// The value of an inheritable attribute up the /Parent chain (at most 64 dictionaries).
std::optional<QPDFObjectHandle> heredado(QPDF &pdf, QPDFObjGen campo, const std::string &clave);
// The inherited /Ff when it is an integer, else 0.
int64_t banderas(QPDF &pdf, QPDFObjGen campo);
// The /AP /N state names other than "Off", in qpdf's key order.
std::vector<std::string> estados_ap(QPDF &pdf, QPDFObjGen widget);
// The AcroForm's object; an inline AcroForm is first moved into an object of its own.
std::optional<QPDFObjGen> acroform_id(QPDF &pdf);
Rect rect(QPDF &pdf, QPDFObjectHandle dic);
QPDFObjectHandle deref(QPDF &pdf, QPDFObjectHandle obj);
// A name whose bytes are the text's UTF-8 bytes.
QPDFObjectHandle nombre(const std::string &texto);
// A name's bytes (invalid UTF-8 replaced) or a PDF text string; nothing for anything else.
std::optional<std::string> texto_obj(QPDF &pdf, QPDFObjectHandle obj);

// ---------------------------------------------------------------------------------------------
// Filling and clearing (formularios_rellenar.cpp)

using Par = std::pair<std::string, std::string>;

// Applies (full name, value) pairs in order; the first refused pair fails the whole call. Also
// drops /XFA and /NeedsRendering. A check box or radio button takes the name of a state; the
// empty value or "Off" turns it off. A list box takes its entries one per line.
std::vector<uint8_t> rellenar(std::span<const uint8_t> bytes, std::span<const Par> pares);
// Every fillable field back to its /DV (or empty).
std::vector<uint8_t> borrar(std::span<const uint8_t> bytes);

// ---------------------------------------------------------------------------------------------
// Form data (formularios_datos.cpp)

std::string exportar_datos_xfdf(std::span<const uint8_t> bytes);
// XFDF form data, or a flat JSON object when the text begins with "{"; names no field has are
// ignored.
std::vector<uint8_t> importar_datos(std::span<const uint8_t> bytes, std::string_view texto);

namespace json_ligero {
using Valor = std::string;
// An object whose members are all strings; escapes as RFC 8259 gives them.
std::map<std::string, Valor> leer(std::string_view texto);
} // namespace json_ligero

// ---------------------------------------------------------------------------------------------
// Appearance streams (formularios_apariencia.cpp)

// A new normal appearance showing `texto` in the widget (attributes inherited from `campo`).
QPDFObjGen ap_texto(QPDF &pdf, QPDFObjGen campo, QPDFObjGen widget, const std::string &texto,
                    bool multilinea);
// The on or off appearance of a check box or radio button of w × h points.
QPDFObjGen ap_casilla(QPDF &pdf, bool radio, bool on, float w, float h);
// Width in points of the text set in Helvetica at `tamano`, from a fixed table.
float ancho_aprox(std::string_view texto, float tamano);
// Helvetica with WinAnsiEncoding, one indirect object per document.
QPDFObjectHandle fuente_helv(QPDF &pdf);

// ---------------------------------------------------------------------------------------------
// Creating and deleting fields (formularios_campos.cpp)

struct NuevoCampo {
    std::string nombre;
    std::vector<std::string> opciones;
    std::optional<std::string> info;
    uint64_t pagina = 0;
    Rect rect{};
    float tamano = 0; // 0 or less: automatic
    bool multilinea = false;
    bool obligatorio = false;
    TipoCampo tipo = TipoCampo::Texto;
};

std::vector<uint8_t> crear_campo(std::span<const uint8_t> bytes, const NuevoCampo &n);
std::vector<uint8_t> eliminar_campo(std::span<const uint8_t> bytes, const std::string &nombre);

// ---------------------------------------------------------------------------------------------
// Flattening (formularios_aplanar.cpp)

// Paints each visible widget's current appearance into its page, takes every widget out of the
// pages and removes the form from the catalog.
std::vector<uint8_t> aplanar(std::span<const uint8_t> bytes);

} // namespace plumara_core::formularios

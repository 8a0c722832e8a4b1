#pragma once

// What a visible signature looks like: a Form XObject drawn in a fresh document (the signing flow
// copies it into the signed file), a one-page preview of it, and certificate names as text. The
// text is set in Noto Sans Regular, compiled into the program and embedded as a subset.

#include "motor/firma/util.h"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <qpdf/QPDF.hh>

namespace plumara_core::firma::apariencia {

struct GraficoNinguno {};
struct GraficoNombre {};
struct GraficoImagen {
    Bytes bytes; // an image file or a PDF
};
using Grafico = std::variant<GraficoNinguno, GraficoNombre, GraficoImagen>;

enum class Direccion : uint8_t { Automatica, IzquierdaDerecha, DerechaIzquierda };

struct Apariencia {
    std::optional<std::string> nombre;  // read by the signing flow, not here
    std::optional<Bytes> logotipo;      // drawn faint behind everything
    std::optional<std::string> texto;   // its lines replace the generated ones
    std::optional<std::string> version; // "0.1.0" when absent
    Grafico grafico = GraficoNinguno{};
    int32_t zona_minutos = 0; // offset of the shown time from UTC
    bool mostrar_nombre = true;
    bool mostrar_fecha = true;
    bool mostrar_motivo = true;
    bool mostrar_ubicacion = true;
    bool mostrar_dn = false;
    bool mostrar_version = false;
    bool etiquetas = true;
    bool borde = false;
    Direccion direccion = Direccion::Automatica;
};

struct DatosApariencia {
    std::string nombre;
    std::string dn;
    std::optional<std::string> motivo;
    std::optional<std::string> ubicacion;
    int64_t fecha = 0; // seconds since 1970-01-01T00:00:00Z
};

using Caja = std::array<float, 4>; // [x0, y0, x1, y1]
// Glyph id → the character (UTF-8) that produced it.
using MapaGlifos = std::map<uint16_t, std::string>;

// The compiled-in font, parsed afresh by each instance.
class Fuente {
public:
    Fuente();
    ~Fuente();
    Fuente(const Fuente &) = delete;
    Fuente &operator=(const Fuente &) = delete;

    // Width of the text in em; a character without a glyph adds 0.
    float ancho_em(const std::string &utf8) const;
    uint16_t glifo(char32_t c) const; // 0 when the font lacks it
    uint16_t unidades_em() const;
    int32_t avance(uint16_t glifo) const; // font units

    static std::span<const uint8_t> datos();

private:
    struct Cara;
    std::unique_ptr<Cara> cara_;
};

struct Construida {
    std::unique_ptr<QPDF> doc;
    QPDFObjGen forma;
};

// The appearance of a signature box of w × h points as a Form XObject of a new document.
Construida construir(const Apariencia &a, const DatosApariencia &d, float ancho, float alto);
// A one-page PDF that draws the appearance (sides raised to at least 10 points).
Bytes vista_previa(const Apariencia &a, const DatosApariencia &d, float ancho, float alto);

// "cn=…, o=…, c=…": the last relative distinguished name first.
std::string nombre_distintivo(const X509_NAME *nombre);
std::vector<std::string> lineas(const Apariencia &a, const DatosApariencia &d);
// The lines wrapped to `ancho_max` points at `tamano`, and whether a word had to be broken.
std::pair<std::vector<std::string>, bool> envolver(const std::vector<std::string> &lineas,
                                                   float ancho_max, float tamano);
// alineacion: 0 left, 1 centre, 2 right.
std::string bloque(float tamano, MapaGlifos &glifos, const std::vector<std::string> &lineas,
                   const Caja &caja, int alineacion);
std::string colocar(const std::string &nombre, const Caja &objeto, bool imagen,
                    const Caja &destino);

struct Grafica {
    Caja caja;
    QPDFObjGen id;
    bool imagen = false;
};
// An image file or the first page of a PDF as an XObject of `doc`.
Grafica xobjeto_grafico(QPDF &doc, std::span<const uint8_t> bytes);

} // namespace plumara_core::firma::apariencia

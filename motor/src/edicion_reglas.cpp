// Underline rules on the page's content: taken off before an edit, drawn again after it.

#include "motor/edicion.h"

#include "motor/contenido.h"
#include "motor/contenido_objetos.h"
#include "motor/imagenes.h"
#include "motor/plumara_core.h"

#include <algorithm>
#include <cmath>

namespace plumara_core::edicion {

namespace {

// Three decimals keep the page content short: 128 / 255.0 = 0.50196… is written as 0.502.
QPDFObjectHandle redondo(double v) {
    return contenido::real(std::round(v * 1000) / 1000);
}

contenido::Operacion op(std::string operador, std::vector<QPDFObjectHandle> operandos = {}) {
    return {std::move(operador), std::move(operandos), {}};
}

} // namespace

// Parses the bytes twice: QPDF gives the content as units that can be removed, PDFium gives the
// paragraph and its rules. They meet through object indices, so removal depends on both sides
// counting objects alike. Gives nothing when the paragraph does not exist, has no rules, or none
// of its rules can be removed; the caller then has no changed bytes to use.
std::optional<SinSubrayados> sin_subrayados(const Pdfium &api, std::span<const uint8_t> bytes,
                                            uint32_t pagina, uint32_t indice) {
    auto objetos = cargar_para_modificar(bytes);
    auto contexto = ContextoFuentes::de(objetos.qpdf(), pagina + 1);
    auto doc = DocumentoPdfium::abrir(
        api, std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end()));
    auto p = cargar_pagina(doc, pagina);
    auto ps = analisis::analizar_con(api, p.get(), &contexto);
    if (indice >= ps.size())
        return std::nullopt;
    // `subrayados_de` marks the underlined runs in this copy, and `tramos_ricos` reads those marks
    // at the end.
    Parrafo copia = ps[indice];
    auto reglas = subrayados_de(api, p.get(), copia.lineas);
    if (reglas.empty())
        return std::nullopt;

    std::vector<contenido_objetos::Unidad> us;
    try {
        us = contenido_objetos::unidades(objetos.qpdf(), pagina + 1,
                                         contenido_objetos::tipos_de(api, p.get()));
    } catch (const Error &) {
        return std::nullopt; // not aligned: the rules stay
    }
    auto es_regla = [&](uint32_t o) {
        return std::any_of(reglas.begin(), reglas.end(),
                           [&](const Regla &r) { return r.objeto == o; });
    };
    std::vector<contenido_objetos::Unidad> quitar;
    std::vector<uint32_t> quitados;
    for (auto &u : us) {
        // A unit goes only when every object it draws is a rule. One that also clips or draws
        // something else stays whole, since removing it would change more than the underline.
        if (u.recorte || u.objetos.empty() ||
            !std::all_of(u.objetos.begin(), u.objetos.end(), es_regla))
            continue;
        // The indices are copied before the unit is moved away on the next line.
        quitados.insert(quitados.end(), u.objetos.begin(), u.objetos.end());
        quitar.push_back(std::move(u));
    }
    if (quitar.empty())
        return std::nullopt;
    std::sort(quitados.begin(), quitados.end());
    // The runs and breaks come from the page as it was: once the rules are gone, nothing on it
    // tells which words were underlined.
    return SinSubrayados{contenido_objetos::quitar_unidades(bytes, pagina + 1, quitar),
                         std::move(quitados), tramos_ricos(copia), saltos_propios(copia)};
}

std::vector<uint8_t> dibujar_subrayados(std::span<const uint8_t> bytes, uint32_t pagina,
                                        std::span<const RectanguloSubrayado> rectangulos) {
    if (rectangulos.empty())
        return {bytes.begin(), bytes.end()};
    auto doc = cargar_para_modificar(bytes);
    auto pag = contenido::pagina(doc.qpdf(), pagina);
    std::vector<contenido::Operacion> ops;
    for (const auto &r : rectangulos) {
        const auto &[x0, y0, x1, y1] = r.caja;
        ops.push_back(op("q"));
        // `rg` takes three components from 0 to 1, so the bytes are divided by 255; the colour's
        // fourth byte is not written. The surrounding `q` and `Q` keep this fill colour from
        // reaching later content.
        ops.push_back(op("rg", {redondo(r.color[0] / 255.0), redondo(r.color[1] / 255.0),
                                redondo(r.color[2] / 255.0)}));
        // `re` wants a corner, a width and a height, not two corners: {72, 98.26, 132, 98.86} is
        // written as 72 98.26 60 0.6.
        ops.push_back(op(
            "re", {redondo(x0), redondo(y0), redondo(double(x1) - x0), redondo(double(y1) - y0)}));
        ops.push_back(op("f"));
        ops.push_back(op("Q"));
    }
    imagenes::anadir_contenido(doc.qpdf(), pag.getObjGen(), std::move(ops));
    return guardar_objetos(std::move(doc));
}

} // namespace plumara_core::edicion

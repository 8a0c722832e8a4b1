/*
 * Answers the form commands by joining the PDF form functions, which work on whole document bytes,
 * to the open documents held by the Motor. registrar binds each command name to a handler that
 * reads its arguments and returns a closure to be run with the Motor. Reading commands parse the
 * current bytes and use PaginasVista to turn widget rectangles into view boxes; nuevo_campo maps
 * the other way. Editing commands build a complete new set of bytes from the current ones and end
 * in cambiar, which applies them and answers with the document's fresh information.
 */
#include "ordenes/formularios.h"

#include "info_documento.h"
#include "motor/archivos.h"
#include "motor/unicode.h"
#include "ordenes/exportar.h"
#include "vista.h"

#include <algorithm>
#include <limits>
#include <map>

namespace plumara_app_lib::formularios_ordenes {

using motor_hilo::Cambio;
using motor_hilo::Motor;
namespace archivos = plumara_core::archivos;

namespace {

// The pages of one job, each opened once; a page PDFium cannot open is remembered as missing.
class PaginasVista {
public:
    // Holds references to the Motor and to the document's entry, so an instance must not outlive
    // the job or the document it was made for.
    PaginasVista(Motor &m, uint32_t id) : m_(m), d_(m.doc(id)) {}

    // Gives nothing when the page cannot be loaded; both callers then leave that widget out
    // instead of failing the whole command.
    std::optional<WidgetVista> caja(uint64_t pagina, const formularios::Rect &r,
                                    std::optional<std::string> estado_on) {
        // try_emplace first puts in an empty entry and tells whether it is new, so a second widget
        // on the same page reuses the open page, or the recorded failure, without loading again.
        auto [it, nueva] = abiertas_.try_emplace(pagina);
        // Page numbers here have 64 bits but the loader takes 32. Without this test the cast would
        // wrap, and 4294967296 would open page 0.
        if (nueva && pagina <= std::numeric_limits<uint32_t>::max()) {
            try {
                it->second = plumara_core::cargar_pagina(d_.pdf, static_cast<uint32_t>(pagina));
            } catch (const Error &) {
                it->second.reset();
            }
        }
        if (!it->second)
            return std::nullopt;
        comandos::Vista v;
        FPDF_PAGE p = it->second->get();
        // The corners are sorted before the mapping and again after it, because the view's y runs
        // downwards. On an unrotated page 842 points high with its origin at 0, y 700 and 720
        // become 142 and 122, so the order turns round.
        auto a = v.punto(m_.api(), p, std::min(r[0], r[2]), std::min(r[1], r[3]));
        auto b = v.punto(m_.api(), p, std::max(r[0], r[2]), std::max(r[1], r[3]));
        return WidgetVista{
            pagina,
            {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)},
            std::move(estado_on)};
    }

private:
    Motor &m_;
    motor_hilo::Documento &d_;
    std::map<uint64_t, std::optional<plumara_core::PaginaPdfium>> abiertas_;
};

// The information is read after the bytes are applied, so the answer describes the changed
// document.
Json cambiar(Motor &m, uint32_t id, std::vector<uint8_t> nuevos, const std::string &descripcion,
             Cambio clase) {
    m.aplicar_como(id, std::move(nuevos), descripcion, clase);
    return Json(comandos::info(m, id));
}

} // namespace

FormularioVista formulario(Motor &m, uint32_t id) {
    auto &d = m.doc(id);
    auto resumen = formularios::leer(*d.bytes);
    PaginasVista paginas(m, id);
    FormularioVista r;
    r.tiene_xfa = resumen.tiene_xfa;
    r.xfa_dinamico = resumen.xfa_dinamico;
    r.campos.reserve(resumen.campos.size());
    for (auto &c : resumen.campos) {
        // The values go in by position and must follow the declaration order of CampoVista. The
        // two empty slots are widgets and cajas, filled in below.
        CampoVista v{std::move(c.nombre), c.tipo,
                     std::move(c.valor),  std::move(c.opciones),
                     c.solo_lectura,      c.obligatorio,
                     c.multilinea,        c.max_len,
                     std::move(c.info),   {},
                     c.firmado,           {}};
        // cajas can end up shorter than widgets, so an index in one does not point to the same
        // widget in the other.
        for (const auto &w : c.widgets)
            if (auto caja = paginas.caja(w.pagina, w.rect, w.estado_on))
                v.cajas.push_back(std::move(*caja));
        // Moved only now, since the loop above still reads the widgets.
        v.widgets = std::move(c.widgets);
        r.campos.push_back(std::move(v));
    }
    return r;
}

std::vector<CampoFirmaVista> campos_firma(Motor &m, uint32_t id) {
    auto &d = m.doc(id);
    std::vector<CampoFirmaVista> r;
    // Without a form there is nothing to parse, so the bytes are not read at all.
    if (d.tipo_formulario == pdfium_cte::FORMTYPE_NONE)
        return r;
    PaginasVista paginas(m, id);
    for (const auto &c : formularios::leer(*d.bytes).campos) {
        if (c.tipo != formularios::TipoCampo::Firma)
            continue;
        CampoFirmaVista f{c.nombre, c.firmado, c.obligatorio, {}};
        // A widget needs more than 1 point in both directions: 100 × 1 is skipped, 100 × 20 is
        // kept. The absolute values accept corners in any order, and the negated test also skips
        // sizes that are not numbers.
        for (const auto &w : c.widgets) {
            // Invisible signature fields have no box to show.
            if (!(std::abs(w.rect[2] - w.rect[0]) > 1 && std::abs(w.rect[3] - w.rect[1]) > 1))
                continue;
            if (auto caja = paginas.caja(w.pagina, w.rect, std::nullopt))
                f.cajas.push_back(std::move(*caja));
        }
        // A signature field without a visible box is still listed, with empty cajas.
        r.push_back(std::move(f));
    }
    return r;
}

formularios::NuevoCampo nuevo_campo(Motor &m, uint32_t id, const CampoNuevoVista &c) {
    auto &d = m.doc(id);
    const int total = std::max(d.pdf.paginas(), 0);
    // Compared in 64 bits before the number is narrowed for the page load. The message counts from
    // 1: index 5 in a document of 5 pages gives "la página 6 no existe (el documento tiene 5)".
    if (c.pagina >= static_cast<uint64_t>(total))
        throw Error(
            formatear("la página {} no existe (el documento tiene {})", c.pagina + 1, total));
    auto pagina = comandos::pagina(m, id, static_cast<uint32_t>(c.pagina));
    comandos::Vista v;
    auto a = v.inversa(m.api(), pagina.get(), c.caja[0], c.caja[1]);
    auto b = v.inversa(m.api(), pagina.get(), c.caja[2], c.caja[3]);
    formularios::NuevoCampo n;
    n.nombre = c.nombre;
    n.opciones = c.opciones;
    n.pagina = c.pagina;
    // Sorted only after the mapping, because the flipped y axis and the page's rotation can swap
    // which corner is the lower or the left one.
    n.rect = {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    n.tamano = c.tamano;
    n.multilinea = c.multilinea;
    n.obligatorio = c.obligatorio;
    n.tipo = c.tipo;
    return n;
}

std::string leer_datos(const std::string &ruta) {
    std::vector<uint8_t> datos;
    try {
        datos = archivos::leer(ruta, MAX_DATOS_FORMULARIO);
    } catch (const Error &e) {
        // The case is recognised by its exact text, so this string must stay equal to the one
        // archivos::leer throws. The 64 MB in the new message must likewise follow
        // MAX_DATOS_FORMULARIO. Other errors pass through unchanged.
        if (e.mensaje() == "el archivo es demasiado grande")
            throw Error("el archivo es demasiado grande (máximo 64 MB)")
                .contexto("no se pudo leer " + ruta);
        throw;
    }
    std::string texto(datos.begin(), datos.end());
    // Text in another encoding is refused, not converted.
    if (!plumara_core::unicode::es_utf8_valido(texto))
        throw Error("el archivo no es texto UTF-8 válido").contexto("no se pudo leer " + ruta);
    return texto;
}

void registrar(Despachador &d, Estado &) {
    d.motor("formulario", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        return [=](Motor &m) { return Json(formulario(m, id)); };
    });
    d.motor("campos_firma", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        return [=](Motor &m) { return Json(campos_firma(m, id)); };
    });
    d.motor("rellenar_campos", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto valores = a.leer<std::vector<std::array<std::string, 2>>>("valores");
        return [=](Motor &m) {
            // Asked before the filling, so a refused change costs no work and leaves the document
            // as it was.
            m.comprobar(id, Cambio::Formularios);
            std::vector<formularios::Par> pares;
            pares.reserve(valores.size());
            for (const auto &[n, v] : valores)
                pares.emplace_back(n, v);
            auto nuevos = formularios::rellenar(*m.doc(id).bytes, pares);
            return cambiar(m, id, std::move(nuevos), "Rellenar formulario", Cambio::Formularios);
        };
    });
    d.motor("borrar_formulario", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        return [=](Motor &m) {
            m.comprobar(id, Cambio::Formularios);
            auto nuevos = formularios::borrar(*m.doc(id).bytes);
            return cambiar(m, id, std::move(nuevos), "Borrar formulario", Cambio::Formularios);
        };
    });
    d.motor("importar_datos_formulario", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto ruta = a.leer<std::string>("ruta");
        return [=](Motor &m) {
            // The file is read before the change is checked, so an unreadable file is the error
            // reported when both would fail.
            auto texto = leer_datos(ruta);
            m.comprobar(id, Cambio::Formularios);
            auto nuevos = formularios::importar_datos(*m.doc(id).bytes, texto);
            return cambiar(m, id, std::move(nuevos), "Importar datos de formulario",
                           Cambio::Formularios);
        };
    });
    d.motor("exportar_datos_formulario", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto ruta = a.leer<std::string>("ruta");
        return [=](Motor &m) {
            // The document is only read, so there is no cambiar and the answer is null. texto must
            // live until escribir returns, because the span points into it.
            auto texto = formularios::exportar_datos_xfdf(*m.doc(id).bytes);
            exportar_ordenes::escribir(
                ruta, std::span(reinterpret_cast<const uint8_t *>(texto.data()), texto.size()));
            return Json(nullptr);
        };
    });
    d.motor("crear_campo", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto campo = a.leer<CampoNuevoVista>("campo");
        return [=](Motor &m) {
            // Throws for a page that does not exist, before any new bytes are made.
            auto n = nuevo_campo(m, id, campo);
            auto nuevos = formularios::crear_campo(*m.doc(id).bytes, n);
            return cambiar(m, id, std::move(nuevos), "Crear campo", Cambio::Otros);
        };
    });
    d.motor("eliminar_campo", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto nombre = a.leer<std::string>("nombre");
        return [=](Motor &m) {
            auto nuevos = formularios::eliminar_campo(*m.doc(id).bytes, nombre);
            return cambiar(m, id, std::move(nuevos), "Eliminar campo", Cambio::Otros);
        };
    });
    d.motor("aplanar_formulario", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        return [=](Motor &m) {
            auto nuevos = formularios::aplanar(*m.doc(id).bytes);
            return cambiar(m, id, std::move(nuevos), "Aplanar formulario", Cambio::Otros);
        };
    });
}

} // namespace plumara_app_lib::formularios_ordenes

// The paragraphs of a page, as the interface outlines them and the paragraph editor addresses them.

#include "ordenes/parrafos.h"

#include "motor/analisis.h"
#include "motor/edicion.h"
#include "motor/json_texto.h"
#include "ordenes/edicion.h"

#include <charconv>
#include <cmath>

namespace plumara_app_lib::parrafos_ordenes {

using comandos::Afin;
using comandos::pagina;
using comandos::Vista;
using motor_hilo::Motor;

namespace analisis = plumara_core::analisis;

double corto(float v) {
    // JSON writes null for these, so they skip the text round trip.
    if (!std::isfinite(v))
        return v;
    char b[32];
    // Without a precision, to_chars writes the fewest digits that still read back as the same
    // float. Parsing them as a double gives 12.3 for 12.3f, where a plain widening would give
    // about 12.30000019.
    auto r = std::to_chars(b, b + sizeof b, v);
    double d = 0;
    std::from_chars(b, r.ptr, d);
    return d;
}

std::vector<ParrafoVista> parrafos_de(const plumara_core::Pdfium &api, FPDF_PAGE p) {
    Vista vista;
    auto afin = Afin::de(api, p).m;
    auto ps = analisis::analizar(api, p);
    std::vector<ParrafoVista> r;
    r.reserve(ps.size());
    for (uint32_t i = 0; i < ps.size(); ++i) {
        const auto &par = ps[i];
        // front() and back() require at least one line in each paragraph, and `tramos.front()`
        // below requires at least one run in its first line.
        const auto &primera = par.lineas.front();
        const auto &ultima = par.lineas.back();
        // The box reaches a quarter of the size below the last baseline and 0.8 of the size above
        // the first. A single 12-point line with its baseline at 700 spans 697 to 709.6 before the
        // change to view coordinates.
        auto a = vista.punto(api, p, par.izquierda(), ultima.base - 0.25f * ultima.tam);
        auto b = vista.punto(api, p, par.derecha(), primera.base + 0.8f * primera.tam);
        ParrafoVista v;
        v.indice = i;
        auto [texto, renglones] = par.textos();
        v.texto = std::move(texto);
        // The view can flip or rotate the page, so either mapped corner may hold the smaller
        // coordinate; they are ordered again here.
        v.caja = {corto(std::fmin(a.x, b.x)), corto(std::fmin(a.y, b.y)),
                  corto(std::fmax(a.x, b.x)), corto(std::fmax(a.y, b.y))};
        const auto &t = primera.tramos.front();
        v.tam = corto(t.tam);
        v.fuente = t.fuente;
        v.negrita = t.negrita;
        v.lineas = static_cast<uint32_t>(par.lineas.size());
        v.interlineado = corto(par.interlineado());
        v.marco.izq = corto(par.izq);
        v.marco.der = corto(par.der);
        v.marco.base = corto(primera.base);
        v.marco.fondo = corto(ultima.base);
        v.marco.alineacion = analisis::nombre_alineacion(par.alineacion);
        v.marco.sangria = corto(par.sangria);
        v.marco.renglones.reserve(par.lineas.size());
        for (size_t k = 0; k < par.lineas.size(); ++k) {
            const auto &l = par.lineas[k];
            // `textos()` must return one string per line, since `k` indexes both lists.
            v.marco.renglones.emplace_back(std::move(renglones[k]), corto(l.derecha - l.izquierda));
        }
        // The transform belongs to the page, so every paragraph carries the same six numbers.
        for (size_t k = 0; k < 6; ++k)
            v.afin[k] = corto(afin[k]);
        r.push_back(std::move(v));
    }
    return r;
}

void registrar(Despachador &d, Estado &) {
    d.motor_texto("parrafos", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto indice = a.leer<uint32_t>("pagina");
        return [=](Motor &m) {
            auto p = pagina(m, id, indice);
            return plumara_core::texto_json(parrafos_de(m.api(), p.get()));
        };
    });
    d.motor("editar_parrafo", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        // This local hides the imported function `pagina` within the handler.
        auto pagina = a.leer<uint32_t>("pagina");
        auto indice = a.leer<uint32_t>("indice");
        auto texto = a.leer<std::string>("texto");
        auto caja = edicion_ordenes::caja_parrafo(a);
        auto nombre = a.opcional<std::string>("alineacion");
        return [=](Motor &m) {
            // Copying the shared pointer keeps these bytes alive while the edit reads them.
            auto bytes = m.doc(id).bytes;
            auto codigo = edicion_ordenes::alineacion(nombre);
            // This runs before the edit is computed, so a refusal here costs no work and changes
            // nothing.
            m.comprobar(id, motor_hilo::Cambio::Otros);
            auto r = plumara_core::edicion::editar_parrafo_con(
                m.api(), *bytes, pagina, indice, texto,
                edicion_ordenes::ajustes(caja, codigo, std::nullopt));
            return a_json(edicion_ordenes::aplicar_edicion(m, id, std::move(r), "Editar texto"));
        };
    });
}

} // namespace plumara_app_lib::parrafos_ordenes

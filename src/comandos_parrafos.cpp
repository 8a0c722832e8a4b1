// The paragraphs of a page, as the interface outlines them and the paragraph editor addresses them.

#include "comandos_parrafos.h"

#include "analisis.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace plumara_app_lib::comandos {

namespace analisis = plumara_core::analisis;

// Going through the shortest text keeps float noise out of the JSON: 0.1f widened directly to
// double would print as 0.10000000149011612, but here it becomes the double 0.1.
Json numero_corto(float v) {
    if (!std::isfinite(v))
        return nullptr;
    char b[32];
    // One byte stays free because to_chars writes no terminator and strtod needs one.
    auto r = std::to_chars(b, b + sizeof b - 1, v);
    *r.ptr = '\0';
    return std::strtod(b, nullptr);
}

namespace {

Json numeros(std::initializer_list<float> vs) {
    Json j = Json::array();
    for (float v : vs)
        j.push_back(numero_corto(v));
    return j;
}

} // namespace

void to_json(Json &j, const MarcoParrafo &m) {
    j = Json::object();
    j["izq"] = numero_corto(m.izq);
    j["der"] = numero_corto(m.der);
    j["base"] = numero_corto(m.base);
    j["fondo"] = numero_corto(m.fondo);
    j["alineacion"] = m.alineacion;
    j["sangria"] = numero_corto(m.sangria);
    j["renglones"] = Json::array();
    for (const auto &[texto, ancho] : m.renglones)
        j["renglones"].push_back(Json::array({texto, numero_corto(ancho)}));
}

void to_json(Json &j, const ParrafoVista &p) {
    j = Json::object();
    j["indice"] = p.indice;
    j["texto"] = p.texto;
    j["caja"] = numeros({p.caja[0], p.caja[1], p.caja[2], p.caja[3]});
    j["tam"] = numero_corto(p.tam);
    j["fuente"] = p.fuente;
    j["negrita"] = p.negrita;
    j["lineas"] = p.lineas;
    j["interlineado"] = numero_corto(p.interlineado);
    j["marco"] = p.marco;
    j["afin"] = numeros({p.afin[0], p.afin[1], p.afin[2], p.afin[3], p.afin[4], p.afin[5]});
}

// Each paragraph goes out in two spaces: the box in view coordinates for drawing, the frame in PDF
// points for editing. The index is the position in the result of analizar, and the page's
// transform is repeated in each entry.
std::vector<ParrafoVista> parrafos_de(const plumara_core::Pdfium &api, FPDF_PAGE p) {
    Vista vista;
    auto afin = Afin::de(api, p).m;
    auto ps = analisis::analizar(api, p);
    std::vector<ParrafoVista> r;
    for (uint32_t i = 0; i < ps.size(); ++i) {
        const auto &par = ps[i];
        // The calls to front() and back() need at least one line per paragraph, and at least one
        // run in its first line.
        const auto &primera = par.lineas.front();
        const auto &ultima = par.lineas.back();
        // The height is estimated from font sizes: a 12 point paragraph reaches 3 points below its
        // last baseline and 9.6 above its first.
        auto a = vista.punto(api, p, par.izquierda(), ultima.base - 0.25f * ultima.tam);
        auto b = vista.punto(api, p, par.derecha(), primera.base + 0.8f * primera.tam);
        ParrafoVista v;
        v.indice = i;
        v.texto = par.texto();
        // The view can flip or rotate the page, so either point may hold the smaller x or y; fmin
        // and fmax put the corners in order.
        v.caja = {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmax(a.x, b.x),
                  std::fmax(a.y, b.y)};
        // Font, size and weight are those of the first run, even when later runs differ.
        const auto &t = primera.tramos.front();
        v.tam = t.tam;
        v.fuente = t.fuente;
        v.negrita = t.negrita;
        v.lineas = static_cast<uint32_t>(par.lineas.size());
        v.interlineado = par.interlineado();
        v.marco.izq = par.izq;
        v.marco.der = par.der;
        v.marco.base = primera.base;
        v.marco.fondo = ultima.base;
        v.marco.alineacion = analisis::nombre_alineacion(par.alineacion);
        v.marco.sangria = par.sangria;
        for (const auto &l : par.lineas)
            v.marco.renglones.emplace_back(l.texto(), l.derecha - l.izquierda);
        v.afin = afin;
        r.push_back(std::move(v));
    }
    return r;
}

void registrar_parrafos(Despachador &d, Estado &e) {
    auto motor = e.motor;
    d.asincrono("parrafos", [motor](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto indice = a.leer<uint32_t>("pagina");
        // The page is loaded, read and released inside the job, so its handle stays on the engine
        // thread and only finished JSON leaves it.
        return Json(motor->ejecutar([=](Motor &m) {
            auto p = pagina(m, id, indice);
            return Json(parrafos_de(m.api(), p.get()));
        }));
    });
}

} // namespace plumara_app_lib::comandos

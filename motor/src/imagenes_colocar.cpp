// Moving, turning, mirroring and deleting an image a page draws: its one drawing operation is
// wrapped in q / cm / Q, or removed. The image data is never touched.

#include "motor/imagenes.h"

#include "motor/contenido_objetos.h"
#include "motor/error.h"

#include <cmath>
#include <functional>

namespace plumara_core::imagenes {

namespace {

// One saved graphics state open at the image: the matrix the "q" saved and what was set since,
// clipping paths included (their construction, "W" or "W*", and "n").
struct Nivel {
    Matriz guardada{1, 0, 0, 1, 0, 0};
    std::vector<Operacion> estado;
    bool recorte = false;
};

bool construye(const std::string &op) {
    return op == "m" || op == "l" || op == "c" || op == "v" || op == "y" || op == "h" || op == "re";
}

bool pinta(const std::string &op) {
    return op == "S" || op == "s" || op == "f" || op == "F" || op == "B" || op == "b" ||
           op == "f*" || op == "B*" || op == "b*" || op == "n";
}

// The graphics-state levels open before operation `hasta`, the page's base level first.
std::vector<Nivel> niveles_en(const std::vector<contenido::OpPagina> &ops, size_t hasta) {
    std::vector<Nivel> niveles(1);
    Matriz ctm{1, 0, 0, 1, 0, 0};
    std::vector<Operacion> camino;
    std::optional<Operacion> recorte;
    for (size_t i = 0; i < hasta && i < ops.size(); ++i) {
        const auto &o = ops[i].op;
        const auto &operandos =
            contenido_objetos::operandos_de(o, i > 0 ? &ops[i - 1].op : nullptr);
        if (o.operador == "q") {
            niveles.push_back(Nivel{ctm, {}, false});
        } else if (o.operador == "Q") {
            if (niveles.size() > 1) {
                ctm = niveles.back().guardada;
                niveles.pop_back();
            }
        } else if (o.operador == "cm") {
            if (operandos.size() != 6)
                continue;
            Matriz m;
            for (size_t k = 0; k < 6; ++k)
                m[k] = contenido_objetos::num(operandos[k]);
            ctm = producto(m, ctm);
            niveles.back().estado.push_back(Operacion{"cm", operandos, {}});
        } else if (contenido_objetos::es_de_estado(o.operador)) {
            niveles.back().estado.push_back(Operacion{o.operador, operandos, {}});
        } else if (construye(o.operador)) {
            camino.push_back(Operacion{o.operador, operandos, {}});
        } else if (o.operador == "W" || o.operador == "W*") {
            recorte = Operacion{o.operador, {}, {}};
        } else if (pinta(o.operador)) {
            if (recorte) {
                auto &n = niveles.back();
                n.estado.insert(n.estado.end(), camino.begin(), camino.end());
                n.estado.push_back(*recorte);
                n.estado.push_back(Operacion{"n", {}, {}});
                n.recorte = true;
            }
            camino.clear();
            recorte.reset();
        }
    }
    return niveles;
}

// The drawing of an image moved by the page-space matrix `m` out of the clipping paths it is
// drawn under, which cannot be widened in place: the saved states back to the one below the
// first clip are closed, the image is drawn again under those states with their clips carried
// along by `m`, and the states are opened again as they were for whatever the page draws after
// it. Nothing when no clip set inside a saved state is in force (one at the page's base level
// cannot be left and stays).
std::optional<std::vector<Operacion>> fuera_del_recorte(const std::vector<contenido::OpPagina> &ops,
                                                        size_t global, const Matriz &m,
                                                        Operacion dibujo) {
    auto niveles = niveles_en(ops, global);
    size_t primero = 1;
    while (primero < niveles.size() && !niveles[primero].recorte)
        ++primero;
    if (primero >= niveles.size())
        return std::nullopt;
    const Matriz &base = niveles[primero].guardada;
    auto inv = inversa(base);
    if (!inv)
        return std::nullopt;
    std::vector<Operacion> r;
    for (size_t k = primero; k < niveles.size(); ++k)
        r.push_back(Operacion{"Q", {}, {}});
    r.push_back(Operacion{"q", {}, {}});
    r.push_back(op_cm(producto(producto(base, m), *inv)));
    for (size_t k = primero; k < niveles.size(); ++k)
        r.insert(r.end(), niveles[k].estado.begin(), niveles[k].estado.end());
    r.push_back(std::move(dibujo));
    r.push_back(Operacion{"Q", {}, {}});
    for (size_t k = primero; k < niveles.size(); ++k) {
        r.push_back(Operacion{"q", {}, {}});
        r.insert(r.end(), niveles[k].estado.begin(), niveles[k].estado.end());
    }
    return r;
}

// Rewrites the page with the image's drawing operation replaced by what `cambio` makes of it,
// through the common frame (which copies a stream shared with another page before writing it).
// The operation is found by its place among all the page's operations, which a save of the same
// content keeps while it may renumber the streams.
// With `movida`, the page-space matrix the change applies to the image, an image drawn under a
// clip is drawn again outside it (`fuera_del_recorte`) instead of through `cambio`.
Bytes rehacer(std::span<const uint8_t> bytes, uint32_t pagina, const OpImagen &imagen,
              const std::function<std::vector<Operacion>(Operacion)> &cambio,
              std::optional<Matriz> movida = std::nullopt) {
    return contenido::reescribir(bytes, pagina + 1, [&](std::vector<contenido::OpPagina> ops) {
        if (imagen.global >= ops.size() ||
            (ops[imagen.global].op.operador != "Do" && ops[imagen.global].op.operador != "BI"))
            throw Error("la imagen ya no está donde se encontró");
        auto flujo = ops[imagen.global].flujo;
        auto posicion = ops[imagen.global].posicion;
        std::optional<std::vector<Operacion>> fuera;
        if (movida)
            fuera = fuera_del_recorte(ops, imagen.global, *movida, ops[imagen.global].op);
        auto nuevas = fuera ? std::move(*fuera) : cambio(std::move(ops[imagen.global].op));
        std::vector<contenido::OpPagina> r;
        r.reserve(ops.size() + nuevas.size());
        for (size_t i = 0; i < ops.size(); ++i) {
            if (i != imagen.global) {
                r.push_back(std::move(ops[i]));
                continue;
            }
            for (auto &n : nuevas)
                r.push_back(contenido::OpPagina{flujo, posicion, std::move(n)});
        }
        return r;
    });
}

// Loads the bytes (a protected document is refused), finds the image, and wraps its drawing in
// the page-space matrix that `matriz` computes from it.
Bytes transformar_con(std::span<const uint8_t> bytes, uint32_t pagina, uint32_t imagen,
                      const std::function<Matriz(const OpImagen &)> &matriz) {
    OpImagen op;
    Matriz m;
    con_error_propio([&] {
        auto doc = cargar_para_modificar(bytes);
        op = buscar(doc.qpdf(), pagina, imagen).second;
        m = matriz(op);
    });
    auto inv = inversa(op.matriz);
    if (!inv)
        throw Error("la imagen tiene una matriz degenerada");
    // Under the old matrix, X × CTM = CTM × M.
    Matriz x = producto(producto(op.matriz, m), *inv);
    return rehacer(
        bytes, pagina, op,
        [&](Operacion dibujo) {
            std::vector<Operacion> r;
            r.push_back(Operacion{"q", {}, {}});
            r.push_back(op_cm(x));
            r.push_back(std::move(dibujo));
            r.push_back(Operacion{"Q", {}, {}});
            return r;
        },
        m);
}

} // namespace

Bytes sustituir(std::span<const uint8_t> bytes, uint32_t pagina, const OpImagen &imagen,
                std::vector<Operacion> nuevas) {
    return rehacer(bytes, pagina, imagen, [&](Operacion) { return std::move(nuevas); });
}

Bytes transformar(std::span<const uint8_t> bytes, uint32_t pagina, uint32_t imagen,
                  const Matriz &m) {
    return transformar_con(bytes, pagina, imagen, [&](const OpImagen &) { return m; });
}

Bytes colocar(std::span<const uint8_t> bytes, uint32_t pagina, uint32_t imagen, const Caja &caja) {
    return transformar_con(bytes, pagina, imagen, [&](const OpImagen &op) {
        const auto &c = op.caja;
        float w = c[2] - c[0], h = c[3] - c[1];
        if (!(std::fabs(w) >= 1e-6f) || !(std::fabs(h) >= 1e-6f))
            throw Error("la imagen tiene tamaño cero");
        float sx = (caja[2] - caja[0]) / w, sy = (caja[3] - caja[1]) / h;
        return Matriz{sx, 0, 0, sy, caja[0] - c[0] * sx, caja[1] - c[1] * sy};
    });
}

Bytes girar(std::span<const uint8_t> bytes, uint32_t pagina, uint32_t imagen, int32_t grados) {
    int g = grados % 360;
    if (g < 0)
        g += 360;
    if (g % 90 != 0)
        throw Error("solo se puede girar en múltiplos de 90°");
    if (g == 0)
        return Bytes(bytes.begin(), bytes.end());
    return transformar_con(bytes, pagina, imagen, [&](const OpImagen &op) {
        float cx = (op.caja[0] + op.caja[2]) / 2, cy = (op.caja[1] + op.caja[3]) / 2;
        if (g == 90)
            return Matriz{0, 1, -1, 0, cx + cy, cy - cx};
        if (g == 180)
            return Matriz{-1, 0, 0, -1, 2 * cx, 2 * cy};
        return Matriz{0, -1, 1, 0, cx - cy, cy + cx};
    });
}

Bytes voltear(std::span<const uint8_t> bytes, uint32_t pagina, uint32_t imagen, bool horizontal) {
    return transformar_con(bytes, pagina, imagen, [&](const OpImagen &op) {
        const auto &c = op.caja;
        return horizontal ? Matriz{-1, 0, 0, 1, c[0] + c[2], 0}
                          : Matriz{1, 0, 0, -1, 0, c[1] + c[3]};
    });
}

Bytes borrar(std::span<const uint8_t> bytes, uint32_t pagina, uint32_t imagen) {
    OpImagen op;
    con_error_propio([&] {
        auto doc = cargar_para_modificar(bytes);
        op = buscar(doc.qpdf(), pagina, imagen).second;
    });
    return sustituir(bytes, pagina, op, {});
}

} // namespace plumara_core::imagenes

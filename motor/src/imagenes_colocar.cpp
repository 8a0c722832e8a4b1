// Moving, turning, mirroring and deleting an image a page draws: its one drawing operation is
// wrapped in q / cm / Q, or removed. The image data is never touched.

#include "imagenes.h"

#include "error.h"

#include <cmath>
#include <functional>

namespace plumara_core::imagenes {

namespace {

// Rewrites the page with the image's drawing operation replaced by what `cambio` makes of it,
// through the common frame (which copies a stream shared with another page before writing it).
// The operation is found by its place among all the page's operations, which a save of the same
// content keeps while it may renumber the streams.
Bytes rehacer(std::span<const uint8_t> bytes, uint32_t pagina, const OpImagen &imagen,
              const std::function<std::vector<Operacion>(Operacion)> &cambio) {
    return contenido::reescribir(bytes, pagina + 1, [&](std::vector<contenido::OpPagina> ops) {
        if (imagen.global >= ops.size() ||
            (ops[imagen.global].op.operador != "Do" && ops[imagen.global].op.operador != "BI"))
            throw Error("la imagen ya no está donde se encontró");
        auto flujo = ops[imagen.global].flujo;
        auto posicion = ops[imagen.global].posicion;
        auto nuevas = cambio(std::move(ops[imagen.global].op));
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
    return rehacer(bytes, pagina, op, [&](Operacion dibujo) {
        std::vector<Operacion> r;
        r.push_back(Operacion{"q", {}, {}});
        r.push_back(op_cm(x));
        r.push_back(std::move(dibujo));
        r.push_back(Operacion{"Q", {}, {}});
        return r;
    });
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

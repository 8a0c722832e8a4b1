// Fill-and-sign marks, drawn and image signatures, the ink eraser and replace-text marks.

#include "motor/anotaciones.h"

#include "motor/anotaciones_interno.h"
#include "motor/documento.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

namespace plumara_core::anotaciones {

namespace {

Error pagina_inexistente(uint32_t pagina) {
    return Error(formatear("la página {} no existe", static_cast<uint64_t>(pagina) + 1));
}

bool finito(const Punto &p) {
    return std::isfinite(p[0]) && std::isfinite(p[1]);
}

// The eraser's points by cells at least as wide as the radius, so that every point within the
// radius of a stroke point sits in one of the nine cells around it.
class Rejilla {
public:
    // Only borrows the points, so they must outlive the grid. Radius 10 gives cells of 10.1: the
    // extra 1 % leaves room for rounding in the distance test, and the 0.25 floor keeps celda from
    // dividing by zero.
    Rejilla(std::span<const Punto> puntos, float radio)
        : puntos_(puntos), radio_(radio),
          celda_(std::max(std::abs(static_cast<double>(radio)), 0.25) * 1.01) {
        for (uint32_t i = 0; i < puntos.size(); ++i)
            celdas_[clave(celda(puntos[i][0]), celda(puntos[i][1]))].push_back(i);
    }

    // A point at exactly the radius counts as touched. With radius 10, x = 21 lies in column 2 and
    // an eraser point at x = 30.5 in column 3, a neighbour, so the two are compared; at equal y
    // the distance is 9.5, a hit.
    bool toca(const Punto &q) const {
        const int64_t cx = celda(q[0]), cy = celda(q[1]);
        for (int64_t dx = -1; dx <= 1; ++dx)
            for (int64_t dy = -1; dy <= 1; ++dy) {
                auto it = celdas_.find(clave(cx + dx, cy + dy));
                if (it == celdas_.end())
                    continue;
                for (uint32_t i : it->second) {
                    const auto &e = puntos_[i];
                    const float ax = e[0] - q[0], ay = e[1] - q[1];
                    if (ax * ax + ay * ay <= radio_ * radio_)
                        return true;
                }
            }
        return false;
    }

private:
    // Far-out coordinates share the border cells; the exact test still decides.
    int64_t celda(float v) const {
        // The clamp keeps cell numbers, neighbours included, within the 32 bits that clave packs.
        // It does not stop NaN, so points must be finite; densificar ensures that for both the
        // eraser path and the strokes.
        return static_cast<int64_t>(std::floor(std::clamp(v / celda_, -1e9, 1e9)));
    }
    // Packs x into the upper half and y into the lower. The mask cuts the sign extension of a
    // negative y, which would flip the x half: cell (1, -1) becomes 0x00000001ffffffff.
    static uint64_t clave(int64_t x, int64_t y) {
        return (static_cast<uint64_t>(x) << 32) ^ (static_cast<uint64_t>(y) & 0xffffffffu);
    }
    std::span<const Punto> puntos_;
    float radio_;
    double celda_;
    std::unordered_map<uint64_t, std::vector<uint32_t>> celdas_;
};

} // namespace

// The mark is centred on (x, y) and `h` is half its size. A cross of size 10 at (50, 50) runs from
// (45, 45) to (55, 55) and from (45, 55) to (55, 45).
std::vector<std::vector<Punto>> trazos_de_marca(Marca m, float x, float y, float tam) {
    const float h = tam / 2;
    switch (m) {
    case Marca::Cruz:
        return {{{x - h, y - h}, {x + h, y + h}}, {{x - h, y + h}, {x + h, y - h}}};
    case Marca::Verificacion:
        // With the same numbers: from (45, 50) down to (48.5, 46.5), then up to (55, 54).
        return {{{x - h, y}, {x - 0.3f * h, y - 0.7f * h}, {x + h, y + 0.8f * h}}};
    case Marca::Punto:
        // Almost no length: the thickness that marca sets for this mark gives the dot its size.
        return {{{x, y}, {x + 0.01f, y}}};
    case Marca::Circulo: {
        std::vector<Punto> c;
        // 25 points for 24 steps of 15 degrees: the last falls on the first and closes the
        // outline.
        for (int i = 0; i <= 24; ++i) {
            const float a = static_cast<float>(i) / 24.0f * 2.0f * std::numbers::pi_v<float>;
            c.push_back({x + h * std::cos(a), y + h * std::sin(a)});
        }
        return {c};
    }
    case Marca::Linea:
        // Uses the full size on each side, so it is twice as wide as a cross of the same size: 40
        // to 60 here.
        return {{{x - tam, y}, {x + tam, y}}};
    }
    return {};
}

std::pair<std::vector<uint8_t>, std::string> marca(const Pdfium &api,
                                                   std::span<const uint8_t> bytes, uint32_t pagina,
                                                   Marca m, const std::string &autor, float x,
                                                   float y, float tam) {
    Anotacion a =
        Anotacion::nueva(pagina, Tipo::Dibujo, geometria::Trazos{trazos_de_marca(m, x, y, tam)},
                         Rect{0, 0, 0, 0}, autor);
    a.color = {0, 0, 0};
    a.opacidad = 1;
    // A dot of size 10 is 6 thick. Other marks get a ninth of their size, but at least 1: size 18
    // gives 2, size 6 gives 1.
    a.grosor = m == Marca::Punto ? 0.6f * tam : std::max(tam / 9, 1.0f);
    a.asunto = "Rellenar y firmar";
    return agregar(api, bytes, std::move(a));
}

std::pair<std::vector<uint8_t>, std::string>
firma_trazos(const Pdfium &api, std::span<const uint8_t> bytes, uint32_t pagina,
             const std::vector<std::vector<Punto>> &trazos, const Color &color,
             const std::string &autor) {
    // all_of is also true for an empty list, so having no strokes and having only empty ones are
    // both refused.
    if (std::all_of(trazos.begin(), trazos.end(), [](const auto &t) { return t.empty(); }))
        throw Error("la firma está vacía");
    Anotacion a =
        Anotacion::nueva(pagina, Tipo::Dibujo, geometria::Trazos{trazos}, Rect{0, 0, 0, 0}, autor);
    a.color = color;
    a.opacidad = 1;
    a.grosor = 1.6f;
    // borrar_tinta skips locked drawings, so the eraser does not cut a signature.
    a.bloqueada = true;
    a.asunto = "Firma";
    return agregar(api, bytes, std::move(a));
}

std::pair<std::vector<uint8_t>, std::string>
firma_imagen(std::span<const uint8_t> bytes, uint32_t pagina, std::span<const uint8_t> imagen,
             const Rect &caja, const std::string &autor) {
    OpcionesSello o;
    o.autor = autor;
    o.asunto = "Firma";
    o.color = {0, 0, 0};
    o.bloqueada = true;
    return sello_imagen(bytes, pagina, caja,
                        FuenteSello{false, std::vector<uint8_t>(imagen.begin(), imagen.end())}, o);
}

// Adds points along long segments because the eraser tests points, not lines: it could cross a
// stroke of two distant points without a hit. The original points all stay.
std::vector<Punto> densificar(std::span<const Punto> puntos, float paso) {
    std::vector<Punto> r;
    if (puntos.empty())
        return r;
    if (!std::all_of(puntos.begin(), puntos.end(), finito))
        throw Error("coordenadas no válidas");
    const float s = std::isnan(paso) ? 0.25f : std::max(paso, 0.25f);
    auto demasiado = [] { return Error("el dibujo es demasiado grande para la goma"); };
    r.push_back(puntos[0]);
    for (size_t i = 1; i < puntos.size(); ++i) {
        const Punto &a = puntos[i - 1], &b = puntos[i];
        const float dx = b[0] - a[0], dy = b[1] - a[1];
        const float d = std::sqrt(dx * dx + dy * dy);
        const float cociente = d / s;
        // Two far-apart finite points may still be an infinite distance apart in floats.
        if (std::isinf(cociente))
            throw demasiado();
        // Counted in double: the quotient of two far-apart points passes any integer type.
        const double n = std::isnan(cociente) ? 0 : std::floor(static_cast<double>(cociente));
        // Checked before points are added and before the cast below, so a huge quotient neither
        // fills memory nor overflows the integer.
        if (static_cast<double>(r.size()) + n > static_cast<double>(MAX_PUNTOS_GOMA))
            throw demasiado();
        // Cuts the segment into n equal parts: length 10 with step 3 gives n = 3 and new points at
        // 1/3 and 2/3. A segment shorter than two steps stays whole.
        if (n >= 2) {
            const auto k_max = static_cast<uint64_t>(n);
            for (uint64_t k = 1; k < k_max; ++k) {
                const float t = static_cast<float>(k) / static_cast<float>(k_max);
                r.push_back({a[0] + dx * t, a[1] + dy * t});
            }
        }
        r.push_back(b);
    }
    return r;
}

// Drops an inner point that lies within the tolerance of the line from the last kept point to the
// next one. Both ends stay, and fewer than three points come back unchanged.
std::vector<Punto> simplificar(std::span<const Punto> puntos, float tolerancia) {
    if (puntos.size() < 3)
        return {puntos.begin(), puntos.end()};
    std::vector<Punto> r{puntos.front()};
    for (size_t i = 1; i + 1 < puntos.size(); ++i) {
        const Punto &a = r.back(), &b = puntos[i + 1], &p = puntos[i];
        const float bx = b[0] - a[0], by = b[1] - a[1];
        // The floor avoids dividing by zero when `a` and `b` coincide.
        const float largo = std::max(std::sqrt(bx * bx + by * by), 0.001f);
        // Cross product over length is the distance to the line: a (0, 0), b (4, 0) and p (2, 1)
        // give |2*0 - 1*4| / 4 = 1.
        const float d = std::abs((p[0] - a[0]) * by - (p[1] - a[1]) * bx) / largo;
        if (d > tolerancia)
            r.push_back(p);
    }
    r.push_back(puntos.back());
    return r;
}

// Returns the new bytes and how many drawings were cut or removed. A drawing with nothing left is
// taken off the page.
std::pair<std::vector<uint8_t>, uint32_t> borrar_tinta(const Pdfium &api,
                                                       std::span<const uint8_t> bytes,
                                                       uint32_t pagina,
                                                       std::span<const Punto> camino, float radio) {
    return con_error_propio([&] {
        if (!std::isfinite(radio))
            throw Error("coordenadas no válidas");
        auto pdf = cargar_para_modificar(bytes);
        auto &q = pdf.qpdf();
        auto todas = paginas(q);
        if (pagina >= todas.size())
            throw pagina_inexistente(pagina);
        auto medidor = capas::Medidor::nuevo(api);
        const auto goma = densificar(camino, radio / 2);
        const Rejilla rejilla(goma, radio);
        const auto pag = todas[pagina];
        std::vector<QPDFObjGen> borradas;
        uint32_t tocadas = 0;
        for (auto ref : anotaciones_de(q, pag)) {
            auto l = leer(q, pagina, ref);
            if (!l)
                continue;
            auto &a = l->anotacion;
            auto *g = std::get_if<geometria::Trazos>(&a.geometria);
            // Replies and locked drawings are left alone, as is anything that is not ink.
            if (a.tipo != Tipo::Dibujo || a.bloqueada || l->padre || !g)
                continue;
            std::vector<std::vector<Punto>> trozos;
            bool tocada = false;
            for (const auto &trazo : g->trazos) {
                std::vector<Punto> actual;
                for (const auto &p : densificar(trazo, radio / 2)) {
                    // A touched point ends the current piece: with points 4 and 5 of ten touched,
                    // pieces of three and five points remain. A lone point between two hits is
                    // dropped, as it makes no line.
                    if (rejilla.toca(p)) {
                        tocada = true;
                        if (actual.size() >= 2)
                            trozos.push_back(std::move(actual));
                        actual.clear();
                    } else {
                        actual.push_back(p);
                    }
                }
                if (actual.size() >= 2)
                    trozos.push_back(std::move(actual));
            }
            // An untouched drawing is not rewritten, so the points densificar added never reach
            // it.
            if (!tocada)
                continue;
            ++tocadas;
            if (trozos.empty()) {
                // Only noted here; the page's list is rewritten once, after the loop.
                borradas.push_back(ref);
                continue;
            }
            // Thins out the points densificar added; with radius 10, those up to 2.5 off the line
            // go.
            for (auto &t : trozos)
                t = simplificar(t, radio / 4);
            g->trazos = std::move(trozos);
            // `g` points into `a`, so the new strokes are already part of what is passed here.
            modificar_en(q, a, medidor);
        }
        if (!borradas.empty()) {
            auto lista = anotaciones_de(q, pag);
            std::erase_if(lista, [&](QPDFObjGen r) {
                if (std::find(borradas.begin(), borradas.end(), r) != borradas.end())
                    return true;
                auto d = q.getObject(r);
                if (!d.isDictionary())
                    return false;
                // An entry whose /Parent was removed goes too. A popup names its annotation this
                // way and would otherwise stay on the page without it.
                auto padre = d.getKey("/Parent");
                return padre.isIndirect() && std::find(borradas.begin(), borradas.end(),
                                                       padre.getObjGen()) != borradas.end();
            });
            fijar_anotaciones(q, pag, std::move(lista));
        }
        pdf.descartar_inalcanzables();
        return std::make_pair(guardar_objetos(std::move(pdf)), tocadas);
    });
}

std::pair<std::vector<uint8_t>, std::string>
reemplazar_texto(const Pdfium &api, std::span<const uint8_t> bytes, uint32_t pagina,
                 std::span<const std::array<float, 8>> cuadros, const std::string &texto,
                 const std::optional<Color> &color, const std::string &autor) {
    // Must come before cuadros.back(), which is undefined on an empty span.
    if (cuadros.empty())
        throw Error("no hay texto seleccionado");
    return con_error_propio([&] {
        auto pdf = cargar_para_modificar(bytes);
        auto &q = pdf.qpdf();
        auto todas = paginas(q);
        if (pagina >= todas.size())
            throw pagina_inexistente(pagina);
        auto medidor = capas::Medidor::nuevo(api);
        const auto pag = todas[pagina];

        const auto &u = cuadros.back();
        // The caret goes at the lower right corner of the last quadrilateral. {100, 712, 180, 712,
        // 100, 700, 180, 700} gives xr = 180, yb = 700 and h = 12, hence the box {176.4, 697,
        // 183.6, 704.2}. The minimum height of 6 keeps the caret from vanishing on very flat text.
        const float xr = std::max(u[2], u[6]), yb = std::min(u[5], u[7]);
        const float h = std::max(std::abs(u[1] - u[5]), 6.0f);
        Anotacion caret = Anotacion::nueva(
            pagina, Tipo::Insercion, geometria::Rectangulo{},
            Rect{xr - 0.3f * h, yb - 0.25f * h, xr + 0.3f * h, yb + 0.35f * h}, autor);
        caret.color = color.value_or(Color{0.85f, 0.1f, 0.1f});
        caret.opacidad = 1;
        caret.grosor = 1.5f;
        caret.contenido = texto;
        caret.asunto = "Reemplazar texto";
        caret.intencion = "Replace";
        caret.id = nombre_nuevo();

        Anotacion tachado =
            Anotacion::nueva(pagina, Tipo::Tachado,
                             geometria::Cuadrilateros{
                                 std::vector<std::array<float, 8>>(cuadros.begin(), cuadros.end())},
                             Rect{0, 0, 0, 0}, autor);
        tachado.color = caret.color;
        tachado.opacidad = 1;
        tachado.grosor = 1.5f;
        tachado.contenido = texto;
        tachado.asunto.reset();
        tachado.intencion = "StrikeOutTextEdit";
        tachado.id = nombre_nuevo();

        // An empty dictionary is registered first so that its reference exists before escribir
        // runs; the strike-out is written with the caret's.
        auto nueva = [&] { return objeto_nuevo(q, QPDFObjectHandle::newDictionary()).getObjGen(); };
        const auto a = nueva();
        auto popup = escribir(q, a, pag, caret, std::nullopt, medidor);
        const auto b = nueva();
        escribir(q, b, pag, tachado, a, medidor);
        auto db = q.getObject(b);
        if (!db.isDictionary())
            throw Error("la marca de tachado no es un diccionario").contexto(DANADO);
        // qpdf handles share the object, so this changes the document itself. With it
        // es_subordinada holds for the strike-out, and listar_en shows the replacement as one
        // annotation, the caret.
        db.replaceKey("/RT", nombre_pdf("Group"));

        // The new entries go after the existing ones, and the list is written back once, when both
        // marks are complete.
        auto lista = anotaciones_de(q, pag);
        lista.push_back(a);
        if (popup)
            lista.push_back(*popup);
        lista.push_back(b);
        fijar_anotaciones(q, pag, std::move(lista));
        return std::make_pair(guardar_objetos(std::move(pdf)), caret.id);
    });
}

} // namespace plumara_core::anotaciones

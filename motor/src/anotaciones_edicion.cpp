// Edits of annotations already in a document: properties, replies, review states, deleting and
// moving.

#include "motor/anotaciones.h"

#include "motor/anotaciones_interno.h"
#include "motor/documento.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace plumara_core::anotaciones {

namespace {

constexpr int F_RESPUESTA = 38; // hidden, printed, not viewed

Error no_existe(const std::string &id) {
    return Error(formatear("no existe el comentario {}", id));
}

// An empty text counts as blank too. Taking unsigned char matters because isspace is undefined for
// negative values, which bytes of accented UTF-8 letters can be in a plain char.
bool en_blanco(const std::string &t) {
    return std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// Copies into the annotation the changes that are present and leaves the other fields alone. Style
// and line ends can also change the annotation's type, because some types differ just by them.
void aplicar(Anotacion &a, const Cambios &c) {
    if (c.color)
        a.color = *c.color;
    // Removing the fill wins when a new fill comes in the same change.
    if (c.sin_relleno)
        a.relleno.reset();
    else if (c.relleno)
        a.relleno = *c.relleno;
    if (c.opacidad)
        a.opacidad = limitar(*c.opacidad, 0, 1);
    if (c.grosor)
        a.grosor = limitar(*c.grosor, 0, 72);
    if (c.estilo) {
        // The text box, callout, rectangle and ellipse keep their type and carry the cloud as a
        // style, while a cloudy polygon is a type of its own. The polygon therefore turns into
        // Tipo::Nube with a solid style. Types that cannot be cloudy fall back to solid.
        if (*c.estilo == Estilo::Nube) {
            switch (a.tipo) {
            case Tipo::CuadroTexto:
            case Tipo::Llamada:
            case Tipo::Rectangulo:
            case Tipo::Elipse:
            case Tipo::Nube:
                a.estilo = Estilo::Nube;
                break;
            case Tipo::Poligono:
                a.tipo = Tipo::Nube;
                a.estilo = Estilo::Continuo;
                break;
            default:
                a.estilo = Estilo::Continuo;
            }
        } else {
            a.estilo = *c.estilo;
            // The reverse of the step above: another style turns a cloud back into a plain
            // polygon.
            if (a.tipo == Tipo::Nube)
                a.tipo = Tipo::Poligono;
        }
    }
    if (c.extremos) {
        const auto &e = *c.extremos;
        // Line and arrow differ by their ends: {Ninguno, FlechaAbierta} makes an arrow, and two
        // Ninguno make a line again.
        if (a.tipo == Tipo::Linea || a.tipo == Tipo::Flecha) {
            a.extremos = e;
            a.tipo =
                (e[0] != Extremo::Ninguno || e[1] != Extremo::Ninguno) ? Tipo::Flecha : Tipo::Linea;
        } else if (a.tipo == Tipo::Llamada) {
            // A callout has one free end, and claves_geometria writes a single name in its /LE, so
            // the second end is cleared.
            a.extremos = {e[0], Extremo::Ninguno};
        }
    }
    if (c.autor)
        a.autor = *c.autor;
    if (c.asunto) {
        // A blank subject removes the field, so escribir writes no /Subj.
        if (en_blanco(*c.asunto))
            a.asunto.reset();
        else
            a.asunto = *c.asunto;
    }
    if (c.bloqueada)
        a.bloqueada = *c.bloqueada;
    if (c.tamano)
        if (auto *t = std::get_if<geometria::Texto>(&a.geometria))
            t->tamano = limitar(*c.tamano, 4, 144);
}

// Fetches the object and insists on a dictionary; a dangling reference reads as null and ends in
// the error.
QPDFObjectHandle diccionario(QPDF &pdf, QPDFObjGen ref) {
    return con_error_propio([&] {
        auto o = pdf.getObject(ref);
        if (!o.isDictionary())
            throw Error(
                formatear("el objeto {} {} R no es un diccionario", ref.getObj(), ref.getGen()));
        return o;
    });
}

// Shifts the rectangle and every point held by the geometry. Both must move together, because
// rectangulo rebuilds the written /Rect from the points for most geometries that have them.
// Geometries without points, such as a rectangle or a stamp, need just the first line.
void trasladar(Anotacion &a, float dx, float dy) {
    a.rect = {a.rect[0] + dx, a.rect[1] + dy, a.rect[2] + dx, a.rect[3] + dy};
    auto mover_punto = [&](Punto &p) {
        p[0] += dx;
        p[1] += dy;
    };
    std::visit(
        [&](auto &g) {
            using T = std::decay_t<decltype(g)>;
            if constexpr (std::is_same_v<T, geometria::Cuadrilateros>) {
                for (auto &q : g.cuadros)
                    for (size_t i = 0; i < 8; i += 2) {
                        // The eight numbers of a quadrilateral are four x, y pairs.
                        q[i] += dx;
                        q[i + 1] += dy;
                    }
            } else if constexpr (std::is_same_v<T, geometria::Trazos>) {
                for (auto &t : g.trazos)
                    for (auto &p : t)
                        mover_punto(p);
            } else if constexpr (std::is_same_v<T, geometria::Segmento>) {
                mover_punto(g.inicio);
                mover_punto(g.fin);
            } else if constexpr (std::is_same_v<T, geometria::Vertices>) {
                for (auto &p : g.puntos)
                    mover_punto(p);
            } else if constexpr (std::is_same_v<T, geometria::Texto>) {
                if (g.llamada)
                    for (auto &p : *g.llamada)
                        mover_punto(p);
            }
        },
        a.geometria);
}

} // namespace

// Applies the same changes to each annotation in ids. Bytes are produced after the loop, so one
// unknown, unsupported or locked annotation abandons the whole batch.
std::vector<uint8_t> propiedades(const Pdfium &api, std::span<const uint8_t> bytes,
                                 std::span<const std::string> ids, const Cambios &cambios) {
    return con_error_propio([&] {
        auto pdf = cargar_para_modificar(bytes);
        auto medidor = capas::Medidor::nuevo(api);
        auto &q = pdf.qpdf();
        for (const auto &id : ids) {
            auto h = buscar(q, id);
            if (!h)
                throw no_existe(id);
            auto l = leer(q, h->pagina, h->ref);
            if (!l)
                throw Error("tipo de comentario no admitido");
            Anotacion a = std::move(l->anotacion);
            // An absent value also differs from false, so a locked annotation is refused unless
            // this very change unlocks it. With bloqueada = false, the other changes in the same
            // call go through as well.
            if (a.bloqueada && cambios.bloqueada != false)
                throw Error(formatear(
                    "el comentario de {} está bloqueado: desmarca «Bloqueado» para cambiarlo",
                    a.autor.empty() ? std::string("otro autor") : a.autor));
            // modificar_en finds the annotation by this identifier.
            a.id = id;
            aplicar(a, cambios);
            // Without a date, escribir stamps the current time.
            a.fecha.reset();
            // escribir builds a new dictionary and puts the modification date in /CreationDate
            // too, so the old value is taken out first and put back afterwards. An annotation that
            // had none keeps the one escribir gives it.
            auto creacion = con_error_propio([&]() -> std::optional<QPDFObjectHandle> {
                auto d = q.getObject(h->ref);
                if (!d.hasKey("/CreationDate"))
                    return std::nullopt;
                return d.getKey("/CreationDate").shallowCopy();
            });
            modificar_en(q, a, medidor);
            // The object is fetched anew by number, since modificar_en has replaced what it holds.
            if (creacion)
                con_error_propio(
                    [&] { q.getObject(h->ref).replaceKey("/CreationDate", *creacion); });
        }
        pdf.descartar_inalcanzables();
        return guardar_objetos(std::move(pdf));
    });
}

// Adds a reply as a note tied to the annotation id through /IRT, and returns the reply's own
// identifier. It edits the document in place; loading and saving are left to the callers.
std::string responder_en(QPDF &pdf, const std::string &id, const std::string &autor,
                         const std::string &texto, capas::Medidor &medidor) {
    auto h = buscar(pdf, id);
    if (!h)
        throw no_existe(id);
    auto padre = diccionario(pdf, h->ref);
    auto r = nums(con_error_propio([&] { return padre.getKey("/Rect"); }));
    // The reply takes the place of its parent, or the origin when the parent's /Rect does not hold
    // four numbers.
    Rect rect{0, 0, 0, 0};
    if (r.size() == 4)
        rect = {r[0], r[1], r[2], r[3]};
    Anotacion a = Anotacion::nueva(h->pagina, Tipo::Nota, geometria::Rectangulo{}, rect, autor);
    a.color = {1, 0.82f, 0.25f};
    a.contenido = texto;
    a.id = nombre_nuevo();
    // An empty dictionary reserves the object number; escribir then replaces its content.
    auto ref = con_error_propio(
        [&] { return objeto_nuevo(pdf, QPDFObjectHandle::newDictionary()).getObjGen(); });
    escribir(pdf, ref, h->pagina_ref, a, h->ref, medidor);
    // Has to follow escribir, which writes its own /F. The hidden flag keeps the reply from
    // showing as a second icon on top of its parent.
    con_error_propio(
        [&] { pdf.getObject(ref).replaceKey("/F", QPDFObjectHandle::newInteger(F_RESPUESTA)); });
    // No popup needs adding here, because escribir makes none when it is given an annotation to
    // answer.
    auto lista = anotaciones_de(pdf, h->pagina_ref);
    lista.push_back(ref);
    fijar_anotaciones(pdf, h->pagina_ref, std::move(lista));
    return a.id;
}

std::pair<std::vector<uint8_t>, std::string>
responder(const Pdfium &api, std::span<const uint8_t> bytes, const std::string &id,
          const std::string &autor, const std::string &texto) {
    return con_error_propio([&] {
        auto pdf = cargar_para_modificar(bytes);
        // Checked first so that an unknown identifier fails before the measurer is made.
        if (!buscar(pdf.qpdf(), id))
            throw no_existe(id);
        auto medidor = capas::Medidor::nuevo(api);
        auto nuevo = responder_en(pdf.qpdf(), id, autor, texto, medidor);
        return std::make_pair(guardar_objetos(std::move(pdf)), nuevo);
    });
}

// A review state is stored as a further reply that carries /State and /StateModel; the annotation
// under review is not altered, and repeated calls add one reply each.
std::vector<uint8_t> fijar_estado(const Pdfium &api, std::span<const uint8_t> bytes,
                                  const std::string &id, const std::string &autor,
                                  const std::string &estado) {
    return con_error_propio([&] {
        static constexpr std::array<const char *, 5> ESTADOS = {"Accepted", "Rejected", "Cancelled",
                                                                "Completed", "None"};
        // The comparison is exact, so "accepted" in lower case is refused. It comes before the
        // document is loaded.
        if (std::find_if(ESTADOS.begin(), ESTADOS.end(),
                         [&](const char *e) { return estado == e; }) == ESTADOS.end())
            throw Error(formatear("estado de revisión no válido: {}", estado));
        auto pdf = cargar_para_modificar(bytes);
        auto &q = pdf.qpdf();
        if (!buscar(q, id))
            throw no_existe(id);
        auto medidor = capas::Medidor::nuevo(api);
        auto nuevo = responder_en(
            q, id, autor, formatear("{} ha cambiado el estado a {}", autor, estado), medidor);
        // responder_en returns just the identifier, so the new reply is looked up again to reach
        // its object.
        auto h = buscar(q, nuevo);
        if (!h)
            throw Error("respuesta de estado perdida");
        con_error_propio([&] {
            auto d = q.getObject(h->ref);
            d.replaceKey("/State", documento::cadena(estado));
            d.replaceKey("/StateModel", documento::cadena("Review"));
        });
        return guardar_objetos(std::move(pdf));
    });
}

// Removes an annotation with everything on its page that hangs from it, directly or through other
// annotations. An annotation of a type tipo_de does not recognise is reported as missing, as
// modificar_en does.
void eliminar_en(QPDF &pdf, const std::string &id) {
    auto h = buscar(pdf, id);
    if (!h || !tipo_de(diccionario(pdf, h->ref)))
        throw no_existe(id);
    // What an annotation hangs from: irt is the one it answers, padre the one its /Parent names,
    // as a popup does. Each stays empty unless the key is an indirect reference.
    struct Vinculos {
        QPDFObjGen ref;
        std::optional<QPDFObjGen> irt, padre;
    };
    auto refs = anotaciones_de(pdf, h->pagina_ref);
    std::vector<Vinculos> vinculos;
    vinculos.reserve(refs.size());
    for (auto ref : refs) {
        auto d = diccionario(pdf, ref);
        Vinculos v{ref, {}, {}};
        con_error_propio([&] {
            if (auto irt = d.getKey("/IRT"); irt.isIndirect())
                v.irt = irt.getObjGen();
            if (auto p = d.getKey("/Parent"); p.isIndirect())
                v.padre = p.getObjGen();
        });
        vinculos.push_back(v);
    }
    // The list grows while it is walked, so links of any depth are followed. For A with a reply B
    // and a popup P, and C answering B, the first pass adds B and P to [A], and the pass for B
    // adds C.
    std::vector<QPDFObjGen> quitar{h->ref};
    for (size_t i = 0; i < quitar.size(); ++i) {
        // A copy, because push_back below may move the elements.
        auto m = quitar[i];
        for (const auto &v : vinculos) {
            bool cuelga = v.irt == m || v.padre == m;
            // Skipping those already listed avoids duplicates and also ends the walk when replies
            // refer to each other in a circle.
            if (cuelga && std::find(quitar.begin(), quitar.end(), v.ref) == quitar.end())
                quitar.push_back(v.ref);
        }
    }
    std::erase_if(refs, [&](QPDFObjGen r) {
        return std::find(quitar.begin(), quitar.end(), r) != quitar.end();
    });
    // Takes the annotations off the page; their objects stay in the document until the caller
    // discards what is unreachable.
    fijar_anotaciones(pdf, h->pagina_ref, std::move(refs));
}

std::vector<uint8_t> eliminar(std::span<const uint8_t> bytes, const std::string &id) {
    return con_error_propio([&] {
        auto pdf = cargar_para_modificar(bytes);
        eliminar_en(pdf.qpdf(), id);
        pdf.descartar_inalcanzables();
        return guardar_objetos(std::move(pdf));
    });
}

// Shifts an annotation and those subordinate to it by dx, dy in page units. Each is read, shifted
// and rewritten through modificar_en, which renews the appearance, except for stamps without
// /PlumaraSello, whose /Rect alone moves.
std::vector<uint8_t> mover(const Pdfium &api, std::span<const uint8_t> bytes, const std::string &id,
                           float dx, float dy) {
    return con_error_propio([&] {
        auto pdf = cargar_para_modificar(bytes);
        auto &q = pdf.qpdf();
        auto h = buscar(q, id);
        if (!h)
            throw no_existe(id);
        auto medidor = capas::Medidor::nuevo(api);
        auto refs = anotaciones_de(q, h->pagina_ref);
        std::vector<QPDFObjGen> grupo{h->ref};
        for (auto r : subordinadas(q, refs, h->ref))
            grupo.push_back(r);
        for (auto ref : grupo) {
            auto l = leer(q, h->pagina, ref);
            // A member that leer cannot turn into an Anotacion is passed over without failing the
            // move.
            if (!l)
                continue;
            // Any locked member stops the whole move. Those already shifted are lost with the
            // document in memory, as saving comes after the loop.
            if (l->anotacion.bloqueada)
                throw Error("este comentario está bloqueado y no se puede mover");
            Anotacion a = std::move(l->anotacion);
            trasladar(a, dx, dy);
            // Called for its check alone: it throws when the object is not a dictionary.
            diccionario(q, ref);
            modificar_en(q, a, medidor);
        }
        pdf.descartar_inalcanzables();
        return guardar_objetos(std::move(pdf));
    });
}

} // namespace plumara_core::anotaciones

/*
 * Registers the engine commands that list, add and change the images, links and text of one page.
 * Each command is an outer lambda that reads its arguments and returns a job, which captures them
 * by copy and runs later with the engine. A job that changes the document calls comprobar first,
 * builds complete new bytes from the current ones, and hands them to aplicar_como with a short
 * description. Only then does it read the document's summary, so the answer describes the changed
 * document. The paragraph helpers outside the unnamed namespaces translate between the editor's
 * runs and the engine's.
 */
#include "ordenes/edicion.h"

#include "info_documento.h"
#include "motor/analisis.h"
#include "motor/archivos.h"
#include "motor/enlaces.h"
#include "motor/imagenes.h"
#include "ordenes/parrafos.h"
#include "vista.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <set>

namespace plumara_app_lib::edicion_ordenes {

namespace enlaces = plumara_core::enlaces;
namespace imagenes = plumara_core::imagenes;
namespace jd = plumara_core::json_detalle;
using motor_hilo::Bytes;
using motor_hilo::Cambio;
using motor_hilo::Motor;
using Caja = std::array<float, 4>;

namespace {

// One image placement as the editor lists it.
struct ImagenVista {
    // objetos_edicion fills these fields by position, so their order must match its braced list:
    // swapping ancho_px and alto_px here would still compile and silently exchange the two sizes.
    uint32_t indice = 0;
    Caja caja{};
    int64_t ancho_px = 0;
    int64_t alto_px = 0;
    bool en_linea = false;
    std::optional<std::string> filtro;
    bool mascara = false;
};
PLUMARA_REGISTRO(ImagenVista, indice, caja, ancho_px, alto_px, en_linea, filtro, mascara)

// The operation of `imagen_editar`, tagged by `tipo` with its one operand beside it.
struct OpImagen {
    // leer_op sets only the operand that the type needs and leaves the others at these defaults:
    // caja goes with Colocar and Recortar, grados with Girar, horizontal with Voltear, ruta with
    // Reemplazar, and Borrar has none.
    enum class Tipo { Colocar, Girar, Voltear, Recortar, Reemplazar, Borrar } tipo = Tipo::Borrar;
    Caja caja{};
    int32_t grados = 0;
    bool horizontal = false;
    std::string ruta;
};

// Used only for the error text, so a new operation has to be added both here and as a branch of
// leer_op.
constexpr const char *TIPOS = "`colocar`, `girar`, `voltear`, `recortar`, `reemplazar`, `borrar`";

// The largest coordinate or length taken, in points: the 32-bit integer range, past which
// readers need not go and the object writer cannot write the number at all.
constexpr double MAXIMO_PUNTOS = 2147483647.0;

// A number that must be finite as a 32-bit float (a larger JSON number would be written into the
// content as a meaningless value) and within MAXIMO_PUNTOS; `j` is the JSON it came from.
float en_rango(float v, const Json &j) {
    // Tested before the range because NaN compares false with everything: the range test alone
    // would let it through.
    if (!std::isfinite(v))
        throw Error("invalid value: " + jd::descripcion(j) + ", expected a finite number");
    // The comparison is made in double, since a float cannot hold 2147483647: of its two
    // neighbours, 2147483520 passes and 2147483648 is refused.
    if (std::fabs(v) > MAXIMO_PUNTOS)
        throw Error("invalid value: " + jd::descripcion(j) +
                    ", expected a number between -2147483647 and 2147483647");
    return v;
}

// Converts the whole array first, then checks each number against its own JSON element, so that
// the error describes the number at fault and not the array.
template <size_t N> std::array<float, N> finitos(const Json &j) {
    auto r = plumara_core::leer_json<std::array<float, N>>(j);
    for (size_t i = 0; i < N; ++i)
        en_rango(r[i], j[i]);
    return r;
}

// The value of `clave` in an operation. A box goes through finitos for the range check, while the
// other types are taken as leer_json gives them.
template <class T> T operando(const Json &j, const char *clave) {
    auto it = j.find(clave);
    if (it == j.end())
        throw Error(std::string("missing field `") + clave + "`");
    if constexpr (std::is_same_v<T, Caja>)
        return finitos<4>(*it);
    else
        return plumara_core::leer_json<T>(*it);
}

// Reads `tipo` first and then only the operand that belongs to it, so further keys are ignored:
// {"tipo":"girar","grados":90,"ruta":"x"} gives Girar with 90 and an empty ruta. The errors name
// neither the command nor the argument; con_forma adds both.
OpImagen leer_op(const Json &j) {
    if (!j.is_object())
        jd::tipo_invalido(jd::descripcion(j), "internally tagged enum OpImagen");
    auto it = j.find("tipo");
    if (it == j.end())
        throw Error("missing field `tipo`");
    auto tipo = plumara_core::leer_json<std::string>(*it);
    OpImagen op;
    if (tipo == "colocar" || tipo == "recortar") {
        op.tipo = tipo == "colocar" ? OpImagen::Tipo::Colocar : OpImagen::Tipo::Recortar;
        op.caja = operando<Caja>(j, "caja");
    } else if (tipo == "girar") {
        op.tipo = OpImagen::Tipo::Girar;
        op.grados = operando<int32_t>(j, "grados");
    } else if (tipo == "voltear") {
        op.tipo = OpImagen::Tipo::Voltear;
        op.horizontal = operando<bool>(j, "horizontal");
    } else if (tipo == "reemplazar") {
        op.tipo = OpImagen::Tipo::Reemplazar;
        op.ruta = operando<std::string>(j, "ruta");
    } else if (tipo == "borrar") {
        op.tipo = OpImagen::Tipo::Borrar;
    } else {
        // This call has to throw. If it returned, op would leave with its default type, Borrar,
        // and an unknown name would delete the image.
        jd::variante_desconocida(tipo, TIPOS);
    }
    return op;
}

// Reads argument `clave` with `f`, failing with the dispatcher's wording for a malformed one.
template <class F>
auto con_forma(const Argumentos &a, const char *clave, const Json &j, F f) -> decltype(f(j)) {
    try {
        return f(j);
    } catch (const Error &e) {
        // A `girar` without its angle reads: invalid args `op` for command `imagen_editar`:
        // missing field `grados`. Only Error is reworded; other exceptions pass through unchanged.
        throw Error(
            formatear("invalid args `{}` for command `{}`: {}", clave, a.orden(), e.texto()));
    }
}

// A number argument read as `en_rango` does; nothing when it is absent.
std::optional<float> opcional_en_rango(const Argumentos &a, const char *clave) {
    // Taken as raw JSON and not as a float, so that the value as it was sent is still there for
    // en_rango to describe in its error.
    auto j = a.opcional<Json>(clave);
    if (!j)
        return std::nullopt;
    return con_forma(a, clave, *j,
                     [](const Json &v) { return en_rango(plumara_core::leer_json<float>(v), v); });
}
// The form for a required argument. The call inside the lambda passes a float and its JSON, which
// selects the overload above, so this does not call itself.
float en_rango(const Argumentos &a, const char *clave) {
    auto j = a.leer<Json>(clave);
    return con_forma(a, clave, j,
                     [](const Json &v) { return en_rango(plumara_core::leer_json<float>(v), v); });
}

// An absent argument gives nothing, but one that is present must pass as a whole: a single number
// out of range refuses the array.
template <size_t N>
std::optional<std::array<float, N>> opcional_finito(const Argumentos &a, const char *clave) {
    auto j = a.opcional<Json>(clave);
    if (!j)
        return std::nullopt;
    return con_forma(a, clave, *j, [](const Json &v) { return finitos<N>(v); });
}

// A target argument, with the dispatcher's wording for a malformed one.
std::optional<enlaces::Destino> destino(const Argumentos &a, bool requerido) {
    // When `requerido` is set, the optional is built from the value leer returns, so the result is
    // never empty. enlace_crear depends on this, as it dereferences the result without a check.
    auto j = requerido ? std::optional<Json>(a.leer<Json>("destino")) : a.opcional<Json>("destino");
    if (!j)
        return std::nullopt;
    return con_forma(a, "destino", *j, [](const Json &v) {
        auto d = enlaces::leer_destino(v);
        // A top beyond the float range would be written into the action as "inf".
        auto *p = std::get_if<enlaces::Destino::Pagina>(&d.valor);
        // Only a page target with a top set has a number to test. It is tested for being finite,
        // not against MAXIMO_PUNTOS.
        if (p && p->arriba && !std::isfinite(*p->arriba)) {
            throw Error("invalid value: " + jd::descripcion(v.begin().value().at("arriba")) +
                        ", expected a finite number");
        }
        return d;
    });
}

// The whole file at `ruta`, or "no se puede leer {ruta}: <the system's reason>".
Bytes leer_archivo(const std::string &ruta) {
    try {
        return plumara_core::archivos::leer(ruta, uint64_t{1} << 30);
    } catch (const Error &e) {
        throw Error(e.mensaje()).contexto(formatear("no se puede leer {}", ruta));
    }
}

// The common end of the image and link commands. It consumes `nuevos`, and builds the summary
// after applying them so that the caller sees the new state; if applying throws, there is no
// answer.
Json cambiar(Motor &m, uint32_t id, Bytes nuevos, const char *descripcion) {
    m.aplicar_como(id, std::move(nuevos), descripcion, Cambio::Otros);
    return Json(comandos::info(m, id));
}

// The box of an image hung from its top-left corner `punto`: 0.75 point per pixel, never
// enlarged, at most 80 % of the page's width and height.
Caja caja_desde_punto(Motor &m, uint32_t id, uint32_t pagina, std::span<const uint8_t> archivo,
                      std::array<float, 2> punto) {
    auto p = comandos::pagina(m, id, pagina);
    float ancho = m.api().FPDF_GetPageWidthF(p.get()), alto = m.api().FPDF_GetPageHeightF(p.get());
    auto [px, py] = imagenes::tamano_archivo(archivo);
    float w = px * 0.75f, h = py * 0.75f;
    // The smallest factor wins, and 1 keeps small images at their size. On a 600 x 800 page, an
    // image of 1000 x 500 pixels measures 750 x 375 points; the factors are 0.64, about 1.71 and
    // 1, so it is placed at 480 x 240.
    float s = std::min({0.8f * ancho / w, 0.8f * alto / h, 1.0f});
    // Left, bottom, right, top. The y axis points up, so the bottom is the height below the point:
    // with the 480 x 240 image above and the point (100, 700), the box is {100, 460, 580, 700}.
    return {punto[0], punto[1] - h * s, punto[0] + w * s, punto[1]};
}

void registrar_objetos(Despachador &d) {
    d.motor("objetos_edicion", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto pagina = a.leer<uint32_t>("pagina");
        return [=](Motor &m) {
            auto bytes = m.doc(id).bytes;
            auto p = comandos::pagina(m, id, pagina);
            Json r = Json::object();
            // Taken from the page as PDFium has it loaded, whereas the images and links below are
            // read from the document's bytes.
            r["afin"] = comandos::Afin::de(m.api(), p.get()).m;
            // Set before the loop, as `enlaces` is below, so that a page with nothing to list
            // answers with an empty array and not with a missing key.
            r["imagenes"] = Json::array();
            for (const auto &im : imagenes::listar(*bytes, pagina))
                r["imagenes"].push_back(
                    a_json(ImagenVista{im.indice, im.caja, im.ancho_px, im.alto_px, im.en_linea,
                                       im.filtro, im.mascara}));
            r["enlaces"] = Json::array();
            for (const auto &e : enlaces::listar(*bytes, pagina))
                r["enlaces"].push_back(a_json(e));
            return r;
        };
    });
}

void registrar_imagenes(Despachador &d) {
    d.motor("imagen_anadir", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto pagina = a.leer<uint32_t>("pagina");
        auto ruta = a.leer<std::string>("ruta");
        auto caja = opcional_finito<4>(a, "caja");
        auto punto = opcional_finito<2>(a, "punto");
        return [=](Motor &m) {
            // Read inside the job and before the document is looked up, so an unreadable image
            // file is the first error reported.
            auto archivo = leer_archivo(ruta);
            auto bytes = m.doc(id).bytes;
            // Comes before the new bytes are built: if it refuses the change by throwing, none of
            // that work is done.
            m.comprobar(id, Cambio::Otros);
            Caja c;
            // The box wins when both are given, and the point is then ignored. With neither, the
            // command fails here, in the job, and not while its arguments are read.
            if (caja)
                c = *caja;
            else if (punto)
                c = caja_desde_punto(m, id, pagina, archivo, *punto);
            else
                throw Error("falta la posición de la imagen");
            return cambiar(m, id, imagenes::anadir(*bytes, pagina, archivo, c, true),
                           "Agregar imagen");
        };
    });
    d.motor("imagen_editar", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto pagina = a.leer<uint32_t>("pagina");
        auto indice = a.leer<uint32_t>("indice");
        // Decoded in the outer lambda, so a malformed operation is refused before a job exists,
        // and the job works with a ready OpImagen.
        auto op = con_forma(a, "op", a.leer<Json>("op"), leer_op);
        return [=](Motor &m) {
            auto bytes = m.doc(id).bytes;
            m.comprobar(id, Cambio::Otros);
            using T = OpImagen::Tipo;
            switch (op.tipo) {
            case T::Colocar:
                return cambiar(m, id, imagenes::colocar(*bytes, pagina, indice, op.caja),
                               "Mover imagen");
            case T::Girar:
                return cambiar(m, id, imagenes::girar(*bytes, pagina, indice, op.grados),
                               "Girar imagen");
            case T::Voltear:
                return cambiar(m, id, imagenes::voltear(*bytes, pagina, indice, op.horizontal),
                               "Voltear imagen");
            case T::Recortar:
                return cambiar(m, id, imagenes::recortar(*bytes, pagina, indice, op.caja),
                               "Recortar imagen");
            case T::Reemplazar: {
                // Only this operation needs a file. It is read after comprobar, unlike in
                // imagen_anadir, where the file comes first.
                auto archivo = leer_archivo(op.ruta);
                return cambiar(m, id, imagenes::reemplazar(*bytes, pagina, indice, archivo, true),
                               "Reemplazar imagen");
            }
            // Deletion is done after the switch, which leaves the lambda with a return on its last
            // line. A new Tipo without a case of its own would also end up there and delete the
            // image, so add its case together with the type.
            case T::Borrar:
                break;
            }
            return cambiar(m, id, imagenes::borrar(*bytes, pagina, indice), "Eliminar imagen");
        };
    });
}

void registrar_enlaces(Despachador &d) {
    d.motor("enlace_crear", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto pagina = a.leer<uint32_t>("pagina");
        auto caja = a.leer<Caja>("caja");
        auto dest = *destino(a, true);
        return [=](Motor &m) {
            m.comprobar(id, Cambio::Otros);
            // Arguments are evaluated before the call, so the new bytes are complete, and the
            // current ones no longer being read, by the time cambiar applies the change.
            return cambiar(m, id, enlaces::crear(*m.doc(id).bytes, pagina, caja, dest),
                           "Agregar enlace");
        };
    });
    d.motor("enlace_modificar", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto pagina = a.leer<uint32_t>("pagina");
        auto indice = a.leer<uint32_t>("indice");
        // The box and the target are each optional, and whichever is absent is handed to
        // enlaces::modificar as absent. Nothing here demands that at least one be given.
        auto caja = a.opcional<Caja>("caja");
        auto dest = destino(a, false);
        return [=](Motor &m) {
            m.comprobar(id, Cambio::Otros);
            return cambiar(m, id, enlaces::modificar(*m.doc(id).bytes, pagina, indice, caja, dest),
                           "Modificar enlace");
        };
    });
    d.motor("enlace_borrar", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto pagina = a.leer<uint32_t>("pagina");
        auto indice = a.leer<uint32_t>("indice");
        return [=](Motor &m) {
            m.comprobar(id, Cambio::Otros);
            return cambiar(m, id, enlaces::borrar(*m.doc(id).bytes, pagina, indice),
                           "Eliminar enlace");
        };
    });
}

} // namespace

// ---- Paragraph text ----

namespace edicion = plumara_core::edicion;
namespace analisis = plumara_core::analisis;

// No name gives no code, and the caller decides what that means: texto_anadir takes 0, the left,
// while editar_parrafo_rico passes the absence on. Names must match exactly, so "Centrada" or an
// empty text throws.
std::optional<uint8_t> alineacion(const std::optional<std::string> &nombre) {
    if (!nombre)
        return std::nullopt;
    // The codes go unchanged into the engine's Cuadro and AjustesEdicion, so they must keep
    // agreeing with what it expects; "centrada" gives 2.
    static const std::pair<const char *, uint8_t> NOMBRES[] = {
        {"izquierda", 0}, {"justificada", 1}, {"centrada", 2}, {"derecha", 3}};
    for (const auto &[n, codigo] : NOMBRES)
        if (*nombre == n)
            return codigo;
    throw Error(formatear("alineación desconocida: {}", *nombre));
}

// Commas and hyphens become spaces, so "Times-Roman" reads "Times Roman". A name made only of such
// marks comes out blank, which fuentes_de filters out.
std::string nombre_visible(const std::string &fuente) {
    auto r = plumara_core::fuentes::sin_prefijo(fuente).first;
    std::replace(r.begin(), r.end(), ',', ' ');
    std::replace(r.begin(), r.end(), '-', ' ');
    return r;
}

// Translates the editor's runs for the engine, one for one and in order. The view's `fuente` is
// not carried over: it is there for display, and the engine gets `familia` and `modelo` instead.
std::vector<edicion::TramoRico> tramos_motor(const std::vector<TramoVista> &tramos) {
    std::vector<edicion::TramoRico> r;
    r.reserve(tramos.size());
    for (const auto &t : tramos) {
        edicion::TramoRico m;
        m.texto = t.texto;
        const auto &e = t.estilo;
        m.estilo.negrita = e.negrita;
        m.estilo.cursiva = e.cursiva;
        m.estilo.subrayado = e.subrayado;
        m.estilo.color = e.color;
        m.estilo.tam = static_cast<float>(e.tam);
        m.estilo.modelo = e.modelo;
        // A family that is empty or only spaces counts as not given, since all_of is true for an
        // empty text. The cast-free unsigned char parameter matters: isspace is undefined for
        // negative values, which bytes above 127 can be as plain char.
        if (e.familia && !std::all_of(e.familia->begin(), e.familia->end(),
                                      [](unsigned char c) { return std::isspace(c); }))
            m.estilo.familia = e.familia;
        r.push_back(std::move(m));
    }
    return r;
}

// Alignment and line spacing are passed on as they come, present or absent, and the frame is
// filled only when a box is given. recolocar is set whatever the arguments are.
edicion::AjustesEdicion ajustes(const std::optional<std::array<float, 3>> &caja,
                                std::optional<uint8_t> alineacion,
                                std::optional<float> interlineado) {
    edicion::AjustesEdicion a;
    a.interlineado = interlineado;
    if (caja)
        a.caja = edicion::Marco{(*caja)[0], (*caja)[1], (*caja)[2]};
    a.recolocar = true;
    a.alineacion = alineacion;
    return a;
}

// Three numbers and not the four of an image box; ajustes hands them to edicion::Marco in this
// same order.
std::optional<std::array<float, 3>> caja_parrafo(const Argumentos &a) {
    return opcional_finito<3>(a, "caja");
}

// Applies the edited bytes and turns the engine's report into the one the editor receives. Only
// the first half of the pair is moved away, so the report in the second is still whole when it is
// copied.
InformeEdicion aplicar_edicion(Motor &m, uint32_t id,
                               std::pair<std::vector<uint8_t>, edicion::Informe> r,
                               const char *descripcion) {
    m.aplicar_como(id, std::move(r.first), descripcion, Cambio::Otros);
    const auto &inf = r.second;
    InformeEdicion e;
    e.documento = comandos::info(m, id);
    e.fuente_original = inf.fuente_original;
    e.fuente_usada = inf.fuente_usada;
    e.sustituida = inf.sustituida;
    e.motivo = inf.motivo;
    // The missing characters are joined into one UTF-8 text with no separator: U+00E9 and U+20AC
    // give the five bytes of "é€".
    for (char32_t c : inf.glifos_ausentes)
        e.glifos_ausentes += jd::a_utf8(c);
    e.lineas_antes = inf.lineas_antes;
    e.lineas_despues = inf.lineas_despues;
    e.avisos = inf.avisos;
    return e;
}

namespace {

// `tramos` with `fuente` filled in where a run's style leaves it out (it may be absent, not null).
std::vector<TramoVista> leer_tramos(const Argumentos &a) {
    // Worked on as raw JSON because the missing key has to be filled in before the typed read. A
    // `fuente` that is present but null is left as it is.
    Json crudo = a.leer<Json>("tramos");
    // Touches only runs that are objects with an object as their style. Any other shape goes on
    // unchanged, for the typed read below to judge.
    if (crudo.is_array())
        for (auto &t : crudo)
            if (t.is_object())
                if (auto e = t.find("estilo");
                    e != t.end() && e->is_object() && !e->contains("fuente"))
                    (*e)["fuente"] = "";
    // Packed again under the same command and argument name, so that an error in a run is reported
    // as if the original arguments had been read directly.
    return Argumentos(a.orden(), Json{{"tramos", crudo}}).leer<std::vector<TramoVista>>("tramos");
}

// The way back from tramos_motor: the engine's runs as the editor shows them. `p` is needed only
// to find the name of each run's font.
std::vector<TramoVista> vista_de(const analisis::Parrafo &p,
                                 const std::vector<edicion::TramoRico> &tramos) {
    std::vector<TramoVista> r;
    for (const auto &t : tramos) {
        TramoVista v;
        v.texto = t.texto;
        const auto &e = t.estilo;
        // Filled by position, so the order must follow the fields of the style. The family is left
        // unset and the font name empty; the search below fills in the name.
        v.estilo = {e.negrita, e.cursiva,    e.subrayado, e.color, parrafos_ordenes::corto(e.tam),
                    e.modelo,  std::nullopt, ""};
        if (e.modelo) {
            // Looks for the first run of the paragraph whose object is the style's model. The flag
            // is needed because a break leaves only the inner loop. If no run matches, the font
            // name stays empty.
            bool hallado = false;
            for (const auto &l : p.lineas) {
                for (const auto &tr : l.tramos)
                    if (tr.objeto == *e.modelo) {
                        v.estilo.fuente = nombre_visible(tr.fuente);
                        hallado = true;
                        break;
                    }
                if (hallado)
                    break;
            }
        }
        r.push_back(std::move(v));
    }
    return r;
}

FuentesEdicion fuentes_de(Motor &m, uint32_t id, uint32_t pagina) {
    auto bytes = m.doc(id).bytes;
    // This call takes the page number plus one, while comandos::pagina below takes it as it is:
    // page 0 of the command is 1 here.
    auto contexto = analisis::ContextoFuentes::de_bytes(*bytes, pagina + 1);
    auto p = comandos::pagina(m, id, pagina);
    FuentesEdicion r;
    std::set<std::string> vistas;
    for (const auto &t : analisis::tramos(m.api(), p.get(), &contexto)) {
        // The first run of each appearance stands for all the later ones. Blank runs are tested
        // first, so they are never recorded and cannot hide a visible run of the same appearance.
        if (t.blanco || !vistas.insert(t.apariencia()).second)
            continue;
        auto nombre = nombre_visible(t.fuente);
        if (std::all_of(nombre.begin(), nombre.end(),
                        [](unsigned char c) { return std::isspace(c); }))
            continue;
        // The object number goes with the name because it is what a style's `modelo` refers to, as
        // the search in vista_de shows.
        r.documento.push_back({nombre, t.objeto, t.negrita, t.cursiva});
    }
    for (const auto &c : plumara_core::fuentes::catalogo())
        if (c.propia)
            r.libres.push_back(c.familia);
    // Sorting has to come first, since unique drops only neighbouring repeats: B, A, B becomes A,
    // B, B and then A, B.
    std::sort(r.libres.begin(), r.libres.end());
    r.libres.erase(std::unique(r.libres.begin(), r.libres.end()), r.libres.end());
    return r;
}

void registrar_texto(Despachador &d) {
    // Only reads, so it needs neither comprobar nor aplicar_como. The paragraph comes back along
    // with its runs because vista_de looks up the font names in it.
    d.motor("parrafo_rico", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto pagina = a.leer<uint32_t>("pagina");
        auto indice = a.leer<uint32_t>("indice");
        return [=](Motor &m) {
            auto bytes = m.doc(id).bytes;
            auto [parrafo, tramos] = edicion::leer_parrafo(m.api(), *bytes, pagina, indice);
            return a_json(vista_de(parrafo, tramos));
        };
    });
    d.motor("editar_parrafo_rico", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto pagina = a.leer<uint32_t>("pagina");
        auto indice = a.leer<uint32_t>("indice");
        auto tramos = leer_tramos(a);
        auto caja = caja_parrafo(a);
        auto nombre = a.opcional<std::string>("alineacion");
        auto interlineado = opcional_en_rango(a, "interlineado");
        return [=](Motor &m) {
            auto bytes = m.doc(id).bytes;
            // The name is translated in the job, before comprobar, so an unknown alignment fails
            // there with its own message and leaves the document untouched.
            auto codigo = alineacion(nombre);
            m.comprobar(id, Cambio::Otros);
            auto r = edicion::editar_parrafo_rico_con(m.api(), *bytes, pagina, indice,
                                                      tramos_motor(tramos),
                                                      ajustes(caja, codigo, interlineado));
            return a_json(aplicar_edicion(m, id, std::move(r), "Formato de texto"));
        };
    });
    d.motor("texto_anadir", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto pagina = a.leer<uint32_t>("pagina");
        edicion::Cuadro cuadro;
        cuadro.x = en_rango(a, "x");
        cuadro.base = en_rango(a, "base");
        cuadro.ancho = opcional_en_rango(a, "ancho");
        auto texto = a.leer<std::string>("texto");
        auto estilo = a.leer<edicion::EstiloNuevo>("estilo");
        auto nombre = a.opcional<std::string>("alineacion");
        cuadro.interlineado = opcional_en_rango(a, "interlineado");
        // Mutable because the job writes the alignment into its own captured copy of the box. The
        // value depends only on the captured name, so running the job again would write the same
        // one.
        return [=](Motor &m) mutable {
            auto bytes = m.doc(id).bytes;
            cuadro.alineacion = alineacion(nombre).value_or(0);
            m.comprobar(id, Cambio::Otros);
            auto [nuevos, inf] =
                edicion::anadir_cuadro(m.api(), *bytes, pagina, cuadro, texto, estilo);
            // The new bytes are moved out, while the other half of the result stays valid for the
            // report. This command answers with InformeTextoNuevo, so it does not go through
            // aplicar_edicion.
            m.aplicar_como(id, std::move(nuevos), "Agregar texto", Cambio::Otros);
            InformeTextoNuevo r;
            r.documento = comandos::info(m, id);
            r.fuente = inf.fuente;
            r.sustituida = inf.sustituida;
            r.lineas = inf.lineas;
            return a_json(r);
        };
    });
    d.motor("fuentes_edicion", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto pagina = a.leer<uint32_t>("pagina");
        return [=](Motor &m) { return a_json(fuentes_de(m, id, pagina)); };
    });
}

} // namespace

// The jobs reach the document through the Motor they are given, so the Estado parameter goes
// unused and unnamed. The four groups register different command names and do not depend on each
// other's order.
void registrar(Despachador &d, Estado &) {
    registrar_objetos(d);
    registrar_imagenes(d);
    registrar_enlaces(d);
    registrar_texto(d);
}

} // namespace plumara_app_lib::edicion_ordenes

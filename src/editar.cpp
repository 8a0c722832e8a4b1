/*
 * Registers the editing commands for one page's images and links. Each command works in two
 * stages: an outer function reads and validates the arguments, then returns a job that receives
 * the Motor and does the work. Edits share one path: check that the document takes the change,
 * build the complete new bytes with the imagenes or enlaces functions, and hand them to cambiar,
 * which applies them under an undo-style label and answers with fresh document information. The
 * listing command changes nothing.
 */
#include "editar.h"

#include "archivos.h"
#include "comandos_info.h"
#include "enlaces.h"
#include "imagenes.h"
#include "vista.h"

#include <array>
#include <cmath>
#include <optional>

namespace plumara_app_lib::editar {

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
    // The tag decides which operand counts: caja for Colocar and Recortar, grados for Girar,
    // horizontal for Voltear, ruta for Reemplazar, none for Borrar. The other fields keep their
    // defaults, so read an operand only under its own tag.
    enum class Tipo { Colocar, Girar, Voltear, Recortar, Reemplazar, Borrar } tipo = Tipo::Borrar;
    Caja caja{};
    int32_t grados = 0;
    bool horizontal = false;
    std::string ruta;
};

// Goes into the error for an unknown tipo. It is kept by hand, so a new operation has to be added
// here, in the enum, in leer_op and in the switch of imagen_editar.
constexpr const char *TIPOS = "`colocar`, `girar`, `voltear`, `recortar`, `reemplazar`, `borrar`";

// N numbers that must also be finite as 32-bit floats: a larger JSON number would be written
// into the content as a meaningless value.
template <size_t N> std::array<float, N> finitos(const Json &j) {
    // The conversion comes first, so a wrong shape is reported by leer_json and the loop only has
    // to judge magnitude.
    auto r = plumara_core::leer_json<std::array<float, N>>(j);
    // The message describes the JSON element and not the float, because the float no longer holds
    // what the caller sent. For example 1e39 is an ordinary JSON number but lies above the 32-bit
    // limit of about 3.4e38.
    for (size_t i = 0; i < N; ++i)
        if (!std::isfinite(r[i]))
            throw Error("invalid value: " + jd::descripcion(j[i]) + ", expected a finite number");
    return r;
}

// Fetches the field that goes with an operation's tag. A box is routed through finitos so that its
// four numbers get the range check; other types are converted directly. An absent field is an
// error here, since an operation cannot run without its operand.
template <class T> T operando(const Json &j, const char *clave) {
    auto it = j.find(clave);
    if (it == j.end())
        throw Error(std::string("missing field `") + clave + "`");
    if constexpr (std::is_same_v<T, Caja>)
        return finitos<4>(*it);
    else
        return plumara_core::leer_json<T>(*it);
}

// Turns the JSON of `op` into an OpImagen: first the object check, then the tag, then the one
// operand that the tag calls for. Fields belonging to other operations are not looked at, so their
// presence or content makes no difference.
OpImagen leer_op(const Json &j) {
    if (!j.is_object())
        jd::tipo_invalido(jd::descripcion(j), "internally tagged enum OpImagen");
    auto it = j.find("tipo");
    if (it == j.end())
        throw Error("missing field `tipo`");
    auto tipo = plumara_core::leer_json<std::string>(*it);
    OpImagen op;
    // These two share a branch because both carry a box; only the tag differs.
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
        jd::variante_desconocida(tipo, TIPOS);
    }
    return op;
}

// Reads argument `clave` with `f`, failing with the dispatcher's wording for a malformed one.
template <class F>
auto con_forma(const Argumentos &a, const char *clave, const Json &j, F f) -> decltype(f(j)) {
    // Wraps a reader so that its complaint names the argument and the command. Only Error is
    // translated; any other exception passes through unchanged.
    try {
        return f(j);
    } catch (const Error &e) {
        throw Error(
            formatear("invalid args `{}` for command `{}`: {}", clave, a.orden(), e.texto()));
    }
}

template <size_t N>
std::optional<std::array<float, N>> opcional_finito(const Argumentos &a, const char *clave) {
    // The argument is fetched as raw JSON and converted afterwards, so that a failure inside
    // finitos gets its wording from con_forma. An absent argument gives an empty optional and is
    // not an error.
    auto j = a.opcional<Json>(clave);
    if (!j)
        return std::nullopt;
    return con_forma(a, clave, *j, [](const Json &v) { return finitos<N>(v); });
}

// A target argument, with the dispatcher's wording for a malformed one.
std::optional<enlaces::Destino> destino(const Argumentos &a, bool requerido) {
    // With requerido set, the result always holds a value, because the empty return below is
    // reached only through the optional read. That is what lets enlace_crear dereference it
    // without a test.
    auto j = requerido ? std::optional<Json>(a.leer<Json>("destino")) : a.opcional<Json>("destino");
    if (!j)
        return std::nullopt;
    return con_forma(a, "destino", *j, [](const Json &v) {
        auto d = enlaces::leer_destino(v);
        // A top beyond the float range would be written into the action as "inf".
        auto *p = std::get_if<enlaces::Destino::Pagina>(&d.valor);
        // Only a page target that gives a top needs the check; other kinds of target, and a page
        // without a top, go through as read.
        if (p && p->arriba && !std::isfinite(*p->arriba)) {
            // Goes back to the caller's JSON for the text, taking the value under the object's
            // first key, since the parsed top is already infinite.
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

// Last step of each edit. The bytes are the whole new document and are moved in, and the
// information is read after applying them, so the answer describes the changed document. The kind
// given here has to match the one the jobs pass to comprobar beforehand.
Json cambiar(Motor &m, uint32_t id, Bytes nuevos, const char *descripcion) {
    m.aplicar_como(id, std::move(nuevos), descripcion, Cambio::Otros);
    return Json(comandos::info(m, id));
}

// The box of an image hung from its top-left corner `punto`: 0.75 point per pixel, never
// enlarged, at most 80 % of the page's width and height.
Caja caja_desde_punto(Motor &m, uint32_t id, uint32_t pagina, std::span<const uint8_t> archivo,
                      std::array<float, 2> punto) {
    // Example: 1600 x 1200 pixels on a 612 x 792 page is 1200 x 900 points at full size. The
    // factors are 489.6/1200 = 0.408, 633.6/900 = 0.704 and 1, so 0.408 wins and the image takes
    // 489.6 x 367.2. From the point (50, 700) the box is {50, 332.8, 539.6, 700}.
    auto p = comandos::pagina(m, id, pagina);
    float ancho = m.api().FPDF_GetPageWidthF(p.get()), alto = m.api().FPDF_GetPageHeightF(p.get());
    auto [px, py] = imagenes::tamano_archivo(archivo);
    float w = px * 0.75f, h = py * 0.75f;
    // One factor serves both sides, which keeps the proportions. The 1 in the list is what stops
    // small images from growing.
    float s = std::min({0.8f * ancho / w, 0.8f * alto / h, 1.0f});
    // User space grows upwards, so the point's y is the top of the box and the height is
    // subtracted to get the bottom.
    return {punto[0], punto[1] - h * s, punto[0] + w * s, punto[1]};
}

void registrar_objetos(Despachador &d) {
    d.motor("objetos_edicion", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto pagina = a.leer<uint32_t>("pagina");
        // Captures by value, as the other jobs do: the job runs after this function has returned,
        // when its locals are gone.
        return [=](Motor &m) {
            auto bytes = m.doc(id).bytes;
            auto p = comandos::pagina(m, id, pagina);
            Json r = Json::object();
            r["afin"] = comandos::Afin::de(m.api(), p.get()).m;
            // Created as an empty array before the loop, so a page without images answers [] and
            // not a missing key. The links below follow the same rule.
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
        // Both placements are optional while reading; the job decides between them and refuses a
        // request that has neither.
        auto caja = opcional_finito<4>(a, "caja");
        auto punto = opcional_finito<2>(a, "punto");
        return [=](Motor &m) {
            // The file is opened when the job runs, not when the arguments are read, so its
            // contents are those of that moment.
            auto archivo = leer_archivo(ruta);
            auto bytes = m.doc(id).bytes;
            m.comprobar(id, Cambio::Otros);
            Caja c;
            // An explicit box wins over a point when both are given. Only the point needs the page
            // size and the pixel size.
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
        // The operation is parsed completely here, so a malformed one is refused before any job
        // exists, with wording that names `op`.
        auto op = con_forma(a, "op", a.leer<Json>("op"), leer_op);
        return [=](Motor &m) {
            auto bytes = m.doc(id).bytes;
            // Asked before the new bytes are built, so the work of editing begins only after this
            // check.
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
                // The only operation that reads a second file, and it does so after the check
                // above.
                auto archivo = leer_archivo(op.ruta);
                return cambiar(m, id, imagenes::reemplazar(*bytes, pagina, indice, archivo, true),
                               "Reemplazar imagen");
            }
            // Leaves the switch for the deletion below, which gives the function a return on every
            // path.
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
        // The box and the target are read before the job is made, so bad arguments never reach the
        // document.
        auto caja = a.leer<Caja>("caja");
        auto dest = *destino(a, true);
        return [=](Motor &m) {
            m.comprobar(id, Cambio::Otros);
            return cambiar(m, id, enlaces::crear(*m.doc(id).bytes, pagina, caja, dest),
                           "Agregar enlace");
        };
    });
    d.motor("enlace_modificar", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto pagina = a.leer<uint32_t>("pagina");
        auto indice = a.leer<uint32_t>("indice");
        // Box and target are independently optional. Each goes to modificar as an empty optional
        // when absent, which keeps "not given" distinct from any real value.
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

// Fills the dispatcher with all the commands above. The jobs get what they need from their
// arguments and the Motor, so the state is not kept.
void registrar_editar(Despachador &d, Estado &) {
    registrar_objetos(d);
    registrar_imagenes(d);
    registrar_enlaces(d);
}

} // namespace plumara_app_lib::editar

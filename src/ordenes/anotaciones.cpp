#include "ordenes/anotaciones.h"

#include "info_documento.h"
#include "motor/unicode.h"
#include "ordenes/anotaciones_marcas.h"
#include "vista.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <pwd.h>
#include <unistd.h>

namespace plumara_app_lib::anotaciones_ordenes {

namespace json_detalle = plumara_core::json_detalle;
using anotaciones::Anotacion;
using anotaciones::Geometria;
using anotaciones::Punto;
using anotaciones::Rect;
using anotaciones::Tipo;
using motor_hilo::Cambio;
using motor_hilo::Motor;
using plumara_core::leer_json;

namespace {

constexpr const char *CAMPOS_NUEVA[] = {"pagina",    "tipo",     "caja",     "geometria", "color",
                                        "contenido", "autor",    "opacidad", "grosor",    "estilo",
                                        "relleno",   "extremos", "asunto"};
constexpr size_t OBLIGATORIOS_NUEVA = 7;

// A record argument read by hand, with the dispatcher's wording for a malformed one.
template <class F> auto argumento(const Argumentos &a, const std::string &clave, F leer_valor) {
    auto j = a.leer<Json>(clave);
    try {
        return leer_valor(j);
    } catch (const Error &e) {
        throw Error(
            formatear("invalid args `{}` for command `{}`: {}", clave, a.orden(), e.texto()));
    }
}

Json cambiar(Motor &m, uint32_t id, std::vector<uint8_t> nuevos, const std::string &descripcion) {
    m.aplicar_como(id, std::move(nuevos), descripcion, Cambio::Comentarios);
    return Json(comandos::info(m, id));
}

bool texto_valido(const char *v) {
    if (!v)
        return false;
    std::string s(v);
    return plumara_core::unicode::u32_a_utf8(plumara_core::unicode::utf8_a_u32(s)) == s;
}

// The page of a document seen through the view mapping.
struct PaginaVista {
    const plumara_core::Pdfium &api;
    FPDF_PAGE pagina;
    comandos::Vista vista;

    Punto inversa(float x, float y) const {
        auto p = vista.inversa(api, pagina, x, y);
        return {p.x, p.y};
    }
    Rect rect(const std::array<float, 4> &c) const {
        auto a = inversa(c[0], c[1]);
        auto b = inversa(c[2], c[3]);
        return {std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[0], b[0]),
                std::max(a[1], b[1])};
    }
    std::array<float, 4> caja(const Rect &r) const {
        auto a = vista.punto(api, pagina, std::min(r[0], r[2]), std::min(r[1], r[3]));
        auto b = vista.punto(api, pagina, std::max(r[0], r[2]), std::max(r[1], r[3]));
        return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    }
    std::vector<Punto> puntos(const std::vector<Punto> &v) const {
        std::vector<Punto> r;
        r.reserve(v.size());
        for (const auto &p : v)
            r.push_back(inversa(p[0], p[1]));
        return r;
    }
    Geometria geometria(const GeoVista &g) const {
        return std::visit(
            [&](const auto &v) -> Geometria {
                using T = std::decay_t<decltype(v)>;
                namespace geo = anotaciones::geometria;
                if constexpr (std::is_same_v<T, geovista::Rectangulo>) {
                    return geo::Rectangulo{};
                } else if constexpr (std::is_same_v<T, geovista::Lineas>) {
                    geo::Cuadrilateros q;
                    for (const auto &c : v.cajas) {
                        auto a = inversa(c[0], c[1]), b = inversa(c[2], c[1]);
                        auto d = inversa(c[0], c[3]), e = inversa(c[2], c[3]);
                        q.cuadros.push_back({a[0], a[1], b[0], b[1], d[0], d[1], e[0], e[1]});
                    }
                    return q;
                } else if constexpr (std::is_same_v<T, geovista::Trazos>) {
                    geo::Trazos t;
                    for (const auto &s : v.trazos)
                        t.trazos.push_back(puntos(s));
                    return t;
                } else if constexpr (std::is_same_v<T, geovista::Segmento>) {
                    return geo::Segmento{inversa(v.inicio[0], v.inicio[1]),
                                         inversa(v.fin[0], v.fin[1])};
                } else if constexpr (std::is_same_v<T, geovista::Texto>) {
                    geo::Texto t{v.texto, v.tamano, std::nullopt};
                    if (v.llamada)
                        t.llamada = puntos(*v.llamada);
                    return t;
                } else {
                    return geo::Sello{v.texto};
                }
            },
            g);
    }
};

} // namespace

Json anotaciones_vista(Motor &m, uint32_t id) {
    auto &d = m.doc(id);
    auto lista = anotaciones::listar(*d.bytes);
    std::map<uint32_t, std::optional<plumara_core::PaginaPdfium>> paginas;
    Json r = Json::array();
    for (const auto &a : lista) {
        auto [it, nueva] = paginas.try_emplace(a.pagina);
        if (nueva) {
            try {
                it->second = plumara_core::cargar_pagina(d.pdf, a.pagina);
            } catch (const Error &) {
                it->second.reset();
            }
        }
        if (!it->second)
            continue;
        PaginaVista pv{m.api(), it->second->get(), {}};
        Json j = Json::object();
        anotaciones::a_json_en(a, j);
        Json caja = Json::array();
        for (float v : pv.caja(a.rect))
            caja.push_back(anotaciones::numero_json(v));
        j["caja"] = std::move(caja);
        r.push_back(std::move(j));
    }
    return r;
}

namespace {

Json agregar_vista(Motor &m, uint32_t id, const NuevaAnotacion &n) {
    auto &d = m.doc(id);
    // The page is closed before the document's bytes are replaced. Only its geometry is needed:
    // its annotations stay unloaded.
    auto a = [&] {
        auto pagina = plumara_core::cargar_pagina(d.pdf, n.pagina, false);
        PaginaVista pv{m.api(), pagina.get(), {}};
        return Anotacion::nueva(n.pagina, n.tipo, pv.geometria(n.geometria), pv.rect(n.caja),
                                n.autor);
    }();
    if (n.color)
        a.color = *n.color;
    a.contenido = n.contenido;
    if (n.opacidad)
        a.opacidad = std::clamp(*n.opacidad, 0.0f, 1.0f);
    if (n.grosor)
        a.grosor = std::clamp(*n.grosor, 0.0f, 72.0f);
    if (n.estilo)
        a.estilo = *n.estilo;
    if (n.relleno)
        a.relleno = *n.relleno;
    if (n.extremos && (n.tipo == Tipo::Llamada || n.tipo == Tipo::Linea || n.tipo == Tipo::Flecha))
        a.extremos = *n.extremos;
    if (n.asunto)
        a.asunto = *n.asunto;
    m.comprobar(id, Cambio::Comentarios);
    auto [bytes, nombre] = anotaciones::agregar(m.api(), *d.bytes, std::move(a));
    return cambiar(m, id, std::move(bytes), "Agregar comentario");
}

Json texto_vista(Motor &m, uint32_t id, const std::string &anotacion,
                 const std::string &contenido) {
    m.comprobar(id, Cambio::Comentarios);
    auto &d = m.doc(id);
    auto lista = anotaciones::listar(*d.bytes);
    auto it = std::find_if(lista.begin(), lista.end(),
                           [&](const Anotacion &a) { return a.id == anotacion; });
    if (it == lista.end())
        throw Error("el comentario ya no existe");
    it->contenido = contenido;
    it->respuestas.clear();
    return cambiar(m, id, anotaciones::modificar(m.api(), *d.bytes, *it), "Editar comentario");
}

} // namespace

GeoVista leer_geovista(const Json &entrada) {
    Json j = anotaciones::sin_unidad_nula(entrada);
    static constexpr const char *NOMBRES = "`Rectangulo`, `Lineas`, `Trazos`, `Segmento`, "
                                           "`Texto`, `Sello`";
    if (j.is_string()) {
        const auto &s = j.get_ref<const std::string &>();
        if (s == "Rectangulo")
            return geovista::Rectangulo{};
        for (const char *n : {"Lineas", "Trazos", "Segmento", "Texto", "Sello"})
            if (s == n)
                json_detalle::tipo_invalido("unit variant", "newtype variant");
        json_detalle::variante_desconocida(s, NOMBRES);
    }
    if (!j.is_object() || j.size() != 1)
        json_detalle::tipo_invalido(json_detalle::descripcion(j), "enum GeoVista");
    const auto &clave = j.begin().key();
    const Json &v = j.begin().value();
    auto objeto = [&](const char *nombre) {
        if (!v.is_object())
            json_detalle::tipo_invalido(json_detalle::descripcion(v),
                                        std::string("struct ") + nombre);
    };
    if (clave == "Lineas")
        return geovista::Lineas{leer_json<std::vector<std::array<float, 4>>>(v)};
    if (clave == "Trazos")
        return geovista::Trazos{leer_json<std::vector<std::vector<Punto>>>(v)};
    if (clave == "Segmento") {
        objeto("Segmento");
        return leer_json<geovista::Segmento>(v);
    }
    if (clave == "Texto") {
        objeto("Texto");
        return leer_json<geovista::Texto>(v);
    }
    if (clave == "Sello") {
        objeto("Sello");
        return leer_json<geovista::Sello>(v);
    }
    json_detalle::variante_desconocida(clave, NOMBRES);
}

NuevaAnotacion leer_nueva(const Json &entrada) {
    anotaciones::comprobar_finitos(entrada);
    constexpr size_t total = std::size(CAMPOS_NUEVA);
    Json j;
    if (entrada.is_array()) {
        if (entrada.size() < OBLIGATORIOS_NUEVA)
            throw Error(formatear("invalid length {}, expected struct NuevaAnotacion with {} to "
                                  "{} elements",
                                  entrada.size(), OBLIGATORIOS_NUEVA, total));
        if (entrada.size() > total)
            throw Error(
                formatear("invalid length {}, expected fewer elements in array", entrada.size()));
        j = Json::object();
        for (size_t i = 0; i < entrada.size(); ++i)
            j[CAMPOS_NUEVA[i]] = entrada[i];
    } else if (entrada.is_object()) {
        j = entrada;
    } else {
        json_detalle::tipo_invalido(json_detalle::descripcion(entrada), "struct NuevaAnotacion");
    }
    auto campo = [&](const char *k) -> const Json & {
        auto it = j.find(k);
        if (it == j.end())
            throw Error(std::string("missing field `") + k + "`");
        return *it;
    };
    auto opcional = [&](const char *k) -> std::optional<Json> {
        auto it = j.find(k);
        if (it == j.end() || it->is_null())
            return std::nullopt;
        return anotaciones::sin_unidad_nula(*it);
    };
    NuevaAnotacion n;
    n.pagina = leer_json<uint32_t>(campo("pagina"));
    n.tipo = leer_json<Tipo>(anotaciones::sin_unidad_nula(campo("tipo")));
    n.caja = leer_json<std::array<float, 4>>(campo("caja"));
    n.geometria = leer_geovista(campo("geometria"));
    if (auto v = opcional("color"))
        n.color = leer_json<anotaciones::Color>(*v);
    n.contenido = leer_json<std::string>(campo("contenido"));
    n.autor = leer_json<std::string>(campo("autor"));
    if (auto v = opcional("opacidad"))
        n.opacidad = leer_json<float>(*v);
    if (auto v = opcional("grosor"))
        n.grosor = leer_json<float>(*v);
    if (auto v = opcional("estilo"))
        n.estilo = leer_json<anotaciones::Estilo>(*v);
    if (auto v = opcional("relleno"))
        n.relleno = leer_json<anotaciones::Color>(*v);
    if (auto v = opcional("extremos")) {
        Json e = *v;
        if (e.is_array())
            for (auto &x : e)
                x = anotaciones::sin_unidad_nula(x);
        n.extremos = leer_json<std::array<anotaciones::Extremo, 2>>(e);
    }
    if (auto v = opcional("asunto"))
        n.asunto = leer_json<std::string>(*v);
    return n;
}

std::string autor_sistema() {
    std::vector<char> memoria(16384);
    passwd registro{}, *encontrado = nullptr;
    if (getpwuid_r(getuid(), &registro, memoria.data(), memoria.size(), &encontrado) == 0 &&
        encontrado) {
        // The full name is the first comma-separated field of GECOS.
        std::string gecos = encontrado->pw_gecos ? encontrado->pw_gecos : "";
        gecos = gecos.substr(0, gecos.find(','));
        if (!gecos.empty() && texto_valido(gecos.c_str()))
            return gecos;
        if (texto_valido(encontrado->pw_name) && *encontrado->pw_name)
            return encontrado->pw_name;
    }
    for (const char *variable : {"USER", "USERNAME"})
        if (const char *v = std::getenv(variable); texto_valido(v))
            return v;
    return "";
}

void registrar(Despachador &d, Estado &) {
    registrar_marcas(d);
    d.sincrono("autor_sistema", [](const Argumentos &) { return Json(autor_sistema()); });
    d.motor("anotaciones", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        return [=](Motor &m) { return anotaciones_vista(m, id); };
    });
    d.motor("agregar_anotacion", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto nueva = argumento(a, "nueva", leer_nueva);
        return [=](Motor &m) { return agregar_vista(m, id, nueva); };
    });
    d.motor("texto_anotacion", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto anotacion = a.leer<std::string>("anotacion");
        auto contenido = a.leer<std::string>("contenido");
        return [=](Motor &m) { return texto_vista(m, id, anotacion, contenido); };
    });
    d.motor("estado_anotacion", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto anotacion = a.leer<std::string>("anotacion");
        auto autor = a.leer<std::string>("autor");
        auto estado = a.leer<std::string>("estado");
        return [=](Motor &m) {
            m.comprobar(id, Cambio::Comentarios);
            auto &doc = m.doc(id);
            return cambiar(m, id,
                           anotaciones::fijar_estado(m.api(), *doc.bytes, anotacion, autor, estado),
                           "Estado del comentario");
        };
    });
    d.motor("responder_anotacion", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto anotacion = a.leer<std::string>("anotacion");
        auto autor = a.leer<std::string>("autor");
        auto texto = a.leer<std::string>("texto");
        return [=](Motor &m) {
            m.comprobar(id, Cambio::Comentarios);
            auto &doc = m.doc(id);
            auto [bytes, nuevo] =
                anotaciones::responder(m.api(), *doc.bytes, anotacion, autor, texto);
            return cambiar(m, id, std::move(bytes), "Responder comentario");
        };
    });
    d.motor("eliminar_anotacion", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto anotacion = a.leer<std::string>("anotacion");
        return [=](Motor &m) {
            m.comprobar(id, Cambio::Comentarios);
            auto &doc = m.doc(id);
            return cambiar(m, id, anotaciones::eliminar(*doc.bytes, anotacion),
                           "Eliminar comentario");
        };
    });
    d.motor("propiedades_anotaciones", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto lista = a.leer<std::vector<std::string>>("anotaciones");
        auto cambios = argumento(a, "cambios", anotaciones::leer_cambios);
        return [=](Motor &m) {
            if (lista.empty())
                throw Error("no hay comentarios seleccionados");
            m.comprobar(id, Cambio::Comentarios);
            auto &doc = m.doc(id);
            return cambiar(m, id, anotaciones::propiedades(m.api(), *doc.bytes, lista, cambios),
                           lista.size() == 1 ? "Propiedades del comentario"
                                             : "Propiedades de los comentarios");
        };
    });
}

} // namespace plumara_app_lib::anotaciones_ordenes

/*
 * Checks that commands registered by name are run with JSON arguments and answered through a
 * callback with a success flag and a body of text. Handlers are registered as synchronous, pool or
 * engine commands. The first two kinds return their result directly, while an engine handler reads
 * its arguments and returns a job that runs later on the engine's thread. Errors thrown on the way
 * become the body of a failed reply. An engine has to be connected before engine commands can
 * work, and the event emitter is one shared setting outside the dispatcher.
 */
#include "despachador.h"

#include <gtest/gtest.h>

#include <future>
#include <pthread.h>

namespace prueba_despachador {

using namespace plumara_app_lib;

namespace {

// Turns the callback into a plain return value by blocking until the reply arrives, from whichever
// thread. When `invocar` returns false the callback is never called, so the unknown-command text
// is returned at once; waiting on the future would hang. The callback must run only once, since a
// promise accepts a single value.
Respuesta invocar(const Despachador &d, const std::string &orden, Json args) {
    std::promise<Respuesta> p;
    auto f = p.get_future();
    if (!d.invocar(orden, std::move(args), [&](Respuesta r) { p.set_value(std::move(r)); }))
        return {false, orden_desconocida(orden)};
    return f.get();
}

// A record as commands receive it: `caja` is required and must have exactly four numbers, while
// `nombre` may be left out.
struct Caja {
    std::array<double, 4> caja{};
    std::optional<std::string> nombre;
};
PLUMARA_REGISTRO(Caja, caja, nombre)

} // namespace

TEST(Despachador, LeeArgumentosConLosTextosDelDespachador) {
    Despachador d;
    d.pool("info_documento", [](const Argumentos &a) { return Json(a.leer<uint32_t>("id")); });
    d.sincrono("guardar",
               [](const Argumentos &a) { return a_json(a.opcional<std::string>("ruta")); });
    d.pool("caja", [](const Argumentos &a) { return Json(a.leer<Caja>("c").caja); });

    struct Caso {
        const char *orden;
        Json args;
        bool ok;
        std::string cuerpo;
    };
    // 4294967296 is 2^32, the first integer too big for uint32_t, and like -1 it is an
    // out-of-range value, whereas 1.5 and "3" are wrong types. An optional argument reads the same
    // whether absent or null. Whole numbers read into the record come back as doubles, hence 1.0.
    const Caso casos[] = {
        {"info_documento", {{"id", 3}}, true, "3"},
        {"info_documento", Json::object(), false,
         "invalid args `id` for command `info_documento`: command info_documento missing "
         "required key id"},
        {"info_documento",
         {{"id", "3"}},
         false,
         "invalid args `id` for command `info_documento`: invalid type: string \"3\", expected an "
         "integer"},
        {"info_documento",
         {{"id", -1}},
         false,
         "invalid args `id` for command `info_documento`: invalid value: integer `-1`, out of "
         "range"},
        {"info_documento",
         {{"id", 1.5}},
         false,
         "invalid args `id` for command `info_documento`: invalid type: floating point `1.5`, "
         "expected an integer"},
        {"info_documento",
         {{"id", 4294967296LL}},
         false,
         "invalid args `id` for command `info_documento`: invalid value: integer `4294967296`, out "
         "of range"},
        {"guardar", Json::object(), true, "null"},
        {"guardar", {{"ruta", nullptr}}, true, "null"},
        {"guardar", {{"ruta", "/tmp/a.pdf"}}, true, "\"/tmp/a.pdf\""},
        {"caja", {{"c", {{"caja", {1, 2, 3, 4}}}}}, true, "[1.0,2.0,3.0,4.0]"},
        {"caja",
         {{"c", {{"caja", {1, 2, 3}}}}},
         false,
         "invalid args `c` for command `caja`: invalid length 3, expected an array of length 4"},
        {"caja",
         {{"c", Json::object()}},
         false,
         "invalid args `c` for command `caja`: missing field `caja`"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(std::string(c.orden) + " " + c.args.dump());
        auto r = invocar(d, c.orden, c.args);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.cuerpo, c.cuerpo);
    }
}

// Arguments as text: a key given twice inside a record is refused by the record's reader; among
// the arguments themselves the last one counts.
TEST(Despachador, ClaveRepetidaEnUnRegistro) {
    Despachador d;
    d.pool("info_documento", [](const Argumentos &a) { return Json(a.leer<uint32_t>("id")); });
    d.pool("caja", [](const Argumentos &a) {
        auto c = a.opcional<Caja>("c").value_or(Caja{});
        return Json::array({c.caja, a_json(c.nombre)});
    });
    struct Caso {
        const char *orden, *args;
        bool ok;
        std::string cuerpo;
    };
    // The arguments are raw text because a parsed JSON object would already have dropped the
    // repeated key. Repetition matters only among the record's own fields: the `caja` keys nested
    // under the unknown field `otro` do not count, nor do repeated keys inside arguments that the
    // handler does not read. With no `c` at all the default record answers, four zeros and null.
    const Caso casos[] = {
        {"caja", R"({"c": {"caja": [1, 2, 3, 4], "caja": [5, 6, 7, 8]}})", false,
         "invalid args `c` for command `caja`: duplicate field `caja`"},
        {"caja", R"({"c": {"nombre": "a", "caja": [1, 2, 3, 4], "nombre": "b"}, "d": 1})", false,
         "invalid args `c` for command `caja`: duplicate field `nombre`"},
        {"caja", R"({"c": {"caja": [1, 2, 3, 4], "otro": {"caja": 1, "x": {"caja": 2}}}})", true,
         "[[1.0,2.0,3.0,4.0],null]"},
        {"caja", R"({"d": {"x": 1, "x": 2}})", true, "[[0.0,0.0,0.0,0.0],null]"},
        {"info_documento", R"({"id": 3, "id": 4})", true, "4"},
        {"info_documento", R"({"id": 3, "c": [{"a": 1, "a": 2}]})", true, "3"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.args);
        std::promise<Respuesta> p;
        auto f = p.get_future();
        // Must be fatal: if the command were not accepted, nobody would fill the promise and the
        // wait below would not end.
        ASSERT_TRUE(d.invocar(c.orden, std::string(c.args),
                              [&](Respuesta r) { p.set_value(std::move(r)); }));
        auto r = f.get();
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.cuerpo, c.cuerpo);
    }
}

TEST(Despachador, OrdenDesconocidaYErroresDelManejador) {
    Despachador d;
    bool llamado = false;
    // Context goes in front of the message it wraps, giving "fuera: dentro"; an error code, as in
    // the next handler, travels alone.
    d.sincrono("falla", [](const Argumentos &) -> Json {
        throw plumara_core::Error("dentro").contexto("fuera");
    });
    d.sincrono("codigo",
               [](const Argumentos &) -> Json { throw plumara_core::Error::codigo("PERMISOS"); });
    // Throws something that is not a std::exception. It must still become a failed reply; the text
    // is not fixed here.
    d.pool("extrana", [](const Argumentos &) -> Json { throw 5; });
    EXPECT_FALSE(d.invocar("no_existe", Json::object(), [&](Respuesta) { llamado = true; }));
    EXPECT_FALSE(llamado);
    EXPECT_EQ(orden_desconocida("no_existe"), "Command no_existe not found");
    EXPECT_EQ(invocar(d, "falla", {}).cuerpo, "fuera: dentro");
    EXPECT_EQ(invocar(d, "codigo", {}).cuerpo, "PERMISOS");
    auto r = invocar(d, "extrana", {});
    EXPECT_FALSE(r.ok);
    // A name can be registered only once; the second attempt throws at registration, not when the
    // command is called.
    EXPECT_THROW(d.sincrono("falla", [](const Argumentos &) { return Json(); }), std::logic_error);
}

TEST(Despachador, DosOrdenesAsincronasContestanLasDos) {
    Despachador d;
    std::promise<void> soltar;
    // Shared because the handler keeps its own copy, and a plain future cannot be copied.
    auto suelta = soltar.get_future().share();
    d.pool("lenta", [suelta](const Argumentos &) {
        suelta.wait();
        return Json("lenta");
    });
    d.pool("rapida", [](const Argumentos &) { return Json("rapida"); });
    std::promise<Respuesta> p1, p2;
    d.invocar("lenta", Json::object(), [&](Respuesta r) { p1.set_value(r); });
    d.invocar("rapida", Json::object(), [&](Respuesta r) { p2.set_value(r); });
    // The slow command is still blocked here, as it is released only on the next line. If the pool
    // ran one command at a time, this wait would not end.
    EXPECT_EQ(p2.get_future().get().cuerpo, "\"rapida\"");
    soltar.set_value();
    EXPECT_EQ(p1.get_future().get().cuerpo, "\"lenta\"");
}

TEST(Despachador, TrabajoDelMotorContestadoDesdeElHiloDelMotor) {
    Despachador d;
    // The outer function reads the arguments and the inner one is the job for the engine's thread.
    // `n` is copied into the job, which therefore does not depend on the arguments staying alive.
    d.motor("nombre_hilo", [](const Argumentos &a) {
        auto n = a.leer<uint32_t>("n");
        return [n](motor_hilo::Motor &) {
            char nombre[32] = {};
            pthread_getname_np(pthread_self(), nombre, sizeof nombre);
            return Json{{"n", n}, {"hilo", nombre}};
        };
    });
    d.motor("fallo",
            [](const Argumentos &) { return [](motor_hilo::Motor &) -> Json { throw 5; }; });
    // A job that writes its own reply text answers it as it is, and fails the same way.
    d.motor_texto("texto", [](const Argumentos &a) {
        auto falla = a.leer<bool>("falla");
        return [falla](motor_hilo::Motor &) -> std::string {
            if (falla)
                throw Error("sin texto");
            return R"({"b":1,"a":[2]})";
        };
    });
    // Without an engine, and with arguments that do not read, nothing is queued.
    EXPECT_EQ(invocar(d, "nombre_hilo", {{"n", 1}}).cuerpo, "el hilo del motor se ha detenido");
    d.conectar_motor(motor_hilo::HiloMotor::iniciar());
    // With the engine connected, a bad argument still gets the reader's message, since reading
    // fails before there is a job to queue.
    EXPECT_EQ(invocar(d, "nombre_hilo", {{"n", "1"}}).cuerpo,
              "invalid args `n` for command `nombre_hilo`: invalid type: string \"1\", expected "
              "an integer");

    std::string hilo_respuesta;
    std::promise<Respuesta> p;
    d.invocar("nombre_hilo", {{"n", 4}}, [&](Respuesta r) {
        char nombre[32] = {};
        pthread_getname_np(pthread_self(), nombre, sizeof nombre);
        // Stored before the promise is fulfilled: the test reads this string only after `get`
        // returns, so the two threads do not touch it at the same time.
        hilo_respuesta = nombre;
        p.set_value(std::move(r));
    });
    auto r = p.get_future().get();
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.cuerpo, R"({"n":4,"hilo":"plumara-motor"})");
    EXPECT_EQ(hilo_respuesta, "plumara-motor");
    EXPECT_EQ(invocar(d, "fallo", {}).cuerpo,
              "el motor no respondió (fallo interno al procesar la orden)");
    auto t = invocar(d, "texto", {{"falla", false}});
    EXPECT_TRUE(t.ok);
    EXPECT_EQ(t.cuerpo, R"({"b":1,"a":[2]})");
    t = invocar(d, "texto", {{"falla", true}});
    EXPECT_FALSE(t.ok);
    EXPECT_EQ(t.cuerpo, "sin texto");
    // Null arguments count as having no keys, so the error is the one for a missing key.
    EXPECT_EQ(invocar(d, "texto", {}).cuerpo,
              "invalid args `falla` for command `texto`: command texto missing required key falla");
}

TEST(Despachador, EmisorDeEventos) {
    emitir("sin-emisor", nullptr); // nothing happens
    std::vector<std::pair<std::string, Json>> vistos;
    fijar_emisor([&](const std::string &n, const Json &j) { vistos.push_back({n, j}); });
    emitir("actualizacion-progreso", {{"descargado", 10}, {"total", nullptr}});
    // The emitter is removed before `vistos` goes out of scope, because the lambda holds a
    // reference to it. The next event must then be dropped, leaving a single one recorded.
    fijar_emisor(nullptr);
    emitir("perdido", 1);
    ASSERT_EQ(vistos.size(), 1u);
    EXPECT_EQ(vistos[0].first, "actualizacion-progreso");
    EXPECT_EQ(vistos[0].second.dump(), R"({"descargado":10,"total":null})");
}

} // namespace prueba_despachador

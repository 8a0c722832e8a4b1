/*
 * Runs small system programs, mostly /bin/sh scripts, to check how child processes are started,
 * read, limited and killed, and how a program is looked up in PATH. ejecutar() runs one order to
 * its end and returns its status and both outputs, while EnCurso lets several run together:
 * esperar() waits on a group, avanzar() tells whether one has ended, and resultado() then consumes
 * the object. Environment variables and the working folder belong to the whole process, so the
 * tests that change them do so for a short stretch.
 */
#include "motor/proceso.h"

#include "motor/error.h"
#include "ocr_prueba.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace prueba_proceso {

using namespace plumara_core;
using prueba::error_de;

namespace {

// Lets a test choose status, output and timing with one line of script. The order is returned by
// value, so callers can still set entorno, limite or max_salida before running it.
proceso::Orden sh(const std::string &guion) {
    return {"/bin/sh", {"-c", guion}, {}, {}};
}

using prueba::Variable;

} // namespace

TEST(Proceso, ArgumentosLiteralesEstadoYEntorno) {
    // No shell between us and the program: quotes, "$(…)" and ";" arrive as they are.
    auto r = proceso::ejecutar({"/usr/bin/printf", {"%s|", "a b", "$(id)", "x;y"}, {}, {}});
    EXPECT_EQ(r.salida, "a b|$(id)|x;y|");
    EXPECT_EQ(r.estado, 0);

    struct Caso {
        std::string guion;
        int estado;
        std::string salida, errores;
    };
    // Death by a signal is reported as 128 plus its number, as shells do: SIGKILL is 9, so the
    // status is 137.
    const Caso casos[] = {
        {"exit 3", 3, "", ""},
        {"kill -9 $$", 128 + 9, "", ""},
        {"echo uno; echo dos >&2", 0, "uno\n", "dos\n"},
        // Nothing to read from: standard input is empty.
        {"cat; echo fin", 0, "fin\n", ""},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.guion);
        auto s = proceso::ejecutar(sh(c.guion));
        EXPECT_EQ(s.estado, c.estado);
        EXPECT_EQ(s.salida, c.salida);
        EXPECT_EQ(s.errores, c.errores);
    }

    Variable v("PLUMARA_PRUEBA_ENTORNO", "heredada");
    auto o = sh("echo \"$PLUMARA_PRUEBA_ENTORNO $PLUMARA_PRUEBA_OTRA\"");
    EXPECT_EQ(proceso::ejecutar(o).salida, "heredada \n");
    // These entries are laid over the inherited environment: the first replaces a variable the
    // child already had and the second adds one that was unset, which is why the earlier output
    // ended in a space.
    o.entorno = {{"PLUMARA_PRUEBA_ENTORNO", "cambiada"}, {"PLUMARA_PRUEBA_OTRA", "nueva"}};
    EXPECT_EQ(proceso::ejecutar(o).salida, "cambiada nueva\n");
}

// Programs started side by side are read as they go; one killed leaves its neighbours running.
TEST(Proceso, VariosALaVezYUnoMatado) {
    proceso::EnCurso a(sh("sleep 0.2; echo uno")), b(sh("echo dos >&2; echo dos; exit 3"));
    // With exec the process started is sleep itself, so the kill hits it directly and no child of
    // a shell stays behind holding the pipes open.
    proceso::EnCurso c(sh("exec sleep 30"));
    proceso::EnCurso *const todos[] = {&a, &b, &c};
    bool fa = false, fb = false;
    // c takes part in the wait but not in the condition, since it would last 30 seconds. b ends
    // while a is still sleeping, so avanzar() has to keep returning true when called again on a
    // finished program.
    while (!fa || !fb) {
        proceso::EnCurso::esperar(todos, std::chrono::milliseconds(1000));
        fa = a.avanzar();
        fb = b.avanzar();
    }
    EXPECT_FALSE(c.avanzar());
    c.matar();
    EXPECT_TRUE(c.avanzar());
    auto ra = std::move(a).resultado(), rb = std::move(b).resultado();
    auto rc = std::move(c).resultado();
    EXPECT_EQ(ra.salida, "uno\n");
    EXPECT_EQ(ra.estado, 0);
    EXPECT_EQ(rb.salida, "dos\n");
    EXPECT_EQ(rb.errores, "dos\n");
    EXPECT_EQ(rb.estado, 3);
    EXPECT_EQ(rc.estado, 128 + 9);
}

TEST(Proceso, SalidasGrandesLimitesYFallos) {
    // Megabytes on both pipes at once never stall; only the tail of standard error is kept.
    auto r = proceso::ejecutar(
        sh("head -c 3000000 /dev/zero | tr '\\0' e >&2; head -c 2000000 /dev/zero; echo; "
           "echo última >&2"));
    EXPECT_EQ(r.estado, 0);
    // The 2000000 zero bytes plus the newline from echo.
    EXPECT_EQ(r.salida.size(), 2000001u);
    EXPECT_EQ(r.errores.size(), 64u << 10);
    EXPECT_TRUE(r.errores.ends_with("eeeeúltima\n"));

    auto grande = sh("head -c 3000000 /dev/zero");
    // The script writes 3000000 bytes, well over this limit of 1048576, which the message rounds
    // to 1 MB.
    grande.max_salida = 1u << 20;
    EXPECT_EQ(error_de([&] { proceso::ejecutar(grande); }),
              "el programa «/bin/sh» escribió más de 1 MB");

    // The limit holds while the pipes stay open and after the program closed them.
    for (auto guion : {"sleep 20", "exec >&- 2>&-; sleep 20"}) {
        SCOPED_TRACE(guion);
        auto lento = sh(guion);
        // The second script closes both its outputs before sleeping, so the pipes reach their end
        // long before the program does. The limit must also cover that wait for the exit.
        lento.limite = std::chrono::milliseconds(300);
        auto antes = std::chrono::steady_clock::now();
        EXPECT_EQ(error_de([&] { proceso::ejecutar(lento); }),
                  "el programa «/bin/sh» no terminó en 300 ms");
        // Ten seconds leaves room for a slow machine yet is half of what the script sleeps, so
        // passing proves that the call did not wait for it.
        EXPECT_LT(std::chrono::steady_clock::now() - antes, std::chrono::seconds(10));
    }

    EXPECT_EQ(error_de([] {
                  proceso::ejecutar({"/no/existe/programa", {}, {}, {}});
              }),
              "no se pudo ejecutar «/no/existe/programa»: No such file or directory");
}

TEST(Proceso, BuscarEnPathSoloCarpetasAbsolutasYEjecutables) {
    prueba::CarpetaTemporal t;
    auto crear = [&](const std::string &ruta, mode_t modo) {
        std::filesystem::create_directories((t / ruta).parent_path());
        std::ofstream(t / ruta) << "#!/bin/sh\n";
        ::chmod((t / ruta).c_str(), modo);
    };
    crear("noejec/herramienta", 0644);
    // A folder usually has execute permission too, so a check of the mode bits alone would take
    // this one for a program.
    std::filesystem::create_directories(t / "carpeta/herramienta");
    crear("buena/herramienta", 0755);
    crear("otra/herramienta", 0755);

    // A relative or empty entry would run a program from the working folder.
    std::filesystem::create_directories(t / "rel");
    crear("rel/herramienta", 0755);
    auto actual = std::filesystem::current_path();
    // From here both "." and an empty entry lead to an executable file, so finding nothing in the
    // cases below shows that they were skipped.
    std::filesystem::current_path(t / "rel");
    struct Caso {
        std::string path;
        std::optional<std::string> esperado;
    };
    const std::string r = t.ruta().string();
    const Caso casos[] = {
        {":.:" + r + "/noejec:" + r + "/carpeta:" + r + "/buena:" + r + "/otra",
         r + "/buena/herramienta"},
        {"", std::nullopt},
        {".:rel::", std::nullopt},
        {r + "/noejec", std::nullopt},
        {r + "/otra/", r + "/otra/herramienta"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.path);
        Variable v("PATH", c.path.c_str());
        auto p = proceso::buscar_en_path("herramienta");
        EXPECT_EQ(p ? std::optional<std::string>(p->lexically_normal().string()) : std::nullopt,
                  c.esperado);
    }
    {
        // A name with a slash is refused even though this one, joined to the folder in PATH, leads
        // back to an existing executable.
        Variable v("PATH", (r + "/buena").c_str());
        EXPECT_FALSE(proceso::buscar_en_path("../buena/herramienta"));
    }
    // The working folder is shared by the process and lies inside t, so it is put back while t is
    // still alive.
    std::filesystem::current_path(actual);
}

} // namespace prueba_proceso

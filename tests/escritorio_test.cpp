/*
 * Checks the desktop shell's helper functions mostly as tables of input and expected result. One
 * group turns command-line arguments and `file:` addresses into PDF paths and splits application
 * addresses into path and query. Another fixes the content policy, the response headers, the
 * origin test and the conditions for opening the web inspector. The last looks up the embedded
 * assets and runs the program that generates their table on a temporary folder.
 */
#include "escritorio/activos.h"
#include "escritorio/politica.h"
#include "escritorio/rutas.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace prueba_escritorio {

using namespace plumara_escritorio;
namespace fs = std::filesystem;

TEST(Argumentos, SoloLosPdfDespuesDelPrograma) {
    // The first element is the program itself and is dropped even when it ends in `.pdf`. The
    // extension is matched in any case, and only at the very end of the argument.
    EXPECT_EQ(archivos_de_argumentos({"/usr/bin/plumara.pdf", "a.PDF", "b.pdf", "c.txt",
                                      "Informe.Pdf", "x.pdf.bak", "--opcion"}),
              (std::vector<std::string>{"a.PDF", "b.pdf", "Informe.Pdf"}));
    // An empty list has no program name to skip and must still be accepted.
    EXPECT_TRUE(archivos_de_argumentos({}).empty());
    // Bytes that are not UTF-8 become U+FFFD; the argument is kept.
    EXPECT_EQ(archivos_de_argumentos({"p", "/tmp/\xff\xfe.pdf"}),
              (std::vector<std::string>{"/tmp/\xEF\xBF\xBD\xEF\xBF\xBD.pdf"}));
}

TEST(Argumentos, TextoUtf8ReemplazaCadaSecuenciaRota) {
    const std::string R = "\xEF\xBF\xBD";
    struct Caso {
        std::string entrada, esperado;
    };
    // The number of replacement characters depends on where the sequence breaks. `E2 82` is a
    // valid beginning, so it becomes one; in `ED A0 80` the second byte can't follow the first, so
    // each of the three bytes is replaced by itself.
    const Caso casos[] = {
        {"año €𝄞", "año €𝄞"},
        {"\xC0\xAF", R + R},                 // overlong
        {"\xED\xA0\x80", R + R + R},         // surrogate
        {"a\xE2\x82", "a" + R},              // truncated at the end
        {"\xE2\x82z", R + "z"},              // truncated before a letter
        {"\xF4\x90\x80\x80", R + R + R + R}, // beyond U+10FFFF
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.entrada);
        EXPECT_EQ(texto_utf8(c.entrada), c.esperado);
    }
}

TEST(Argumentos, DireccionesDeArchivo) {
    struct Caso {
        const char *uri;
        std::optional<std::string> ruta;
    };
    // The host must be absent or `localhost`, in any case. Escapes are decoded, a `%` without two
    // hex digits stays as written, and the query and fragment are cut off. A relative path, an
    // encoded zero byte, another host or another scheme gives no path.
    const Caso casos[] = {
        {"file:///tmp/Mi%20archivo.pdf", "/tmp/Mi archivo.pdf"},
        {"file://localhost/tmp/Mi%20archivo.pdf", "/tmp/Mi archivo.pdf"},
        {"FILE://LocalHost/tmp/a.pdf", "/tmp/a.pdf"},
        {"file:/tmp/a.pdf", "/tmp/a.pdf"},
        {"file:///tmp/%C3%B1%c3%b1.pdf?x=1#f", "/tmp/ññ.pdf"},
        {"file:///tmp/100%.pdf", "/tmp/100%.pdf"},
        {"file://otro/tmp/a.pdf", std::nullopt},
        {"file://localhost.otro/tmp/a.pdf", std::nullopt},
        {"file://localhost", std::nullopt},
        {"file:a.pdf", std::nullopt},
        {"file:///tmp/a%00.pdf", std::nullopt},
        {"https://ejemplo.es/a.pdf", std::nullopt},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(ruta_de_uri_archivo(c.uri), c.ruta);
    }
}

TEST(Argumentos, OtraInstanciaDaRutasAbsolutas) {
    // Relative names are joined to the other instance's working directory, here `/home/ana`. The
    // address on host `otro` is dropped although it ends in `.pdf`.
    EXPECT_EQ(archivos_de_otra_instancia({"plumara", "sub/x.pdf", "/abs/y.PDF",
                                          "file:///tmp/z%20z.pdf", "file://otro/w.pdf", "n.txt"},
                                         "/home/ana"),
              (std::vector<std::string>{"/home/ana/sub/x.pdf", "/abs/y.PDF", "/tmp/z z.pdf"}));
    // Joining to the root must not produce `//x.pdf`.
    EXPECT_EQ(archivos_de_otra_instancia({"plumara", "x.pdf"}, "/"),
              (std::vector<std::string>{"/x.pdf"}));
}

TEST(Direcciones, PartesSinDecodificar) {
    struct Caso {
        const char *uri;
        const char *ruta;
        const char *consulta;
    };
    // Escapes are left as they came in both parts, so decoding is up to the caller. The fragment
    // is dropped, a missing path becomes `/`, and the host may be absent.
    const Caso casos[] = {
        {"plumara://localhost/pagina?doc=1&p=0", "/pagina", "doc=1&p=0"},
        {"plumara://localhost/pagina?doc=%31#frag", "/pagina", "doc=%31"},
        {"plumara://localhost", "/", ""},
        {"plumara://localhost?doc=1", "/", "doc=1"},
        {"plumara:/pagina?x", "/pagina", "x"},
        {"plumara://localhost/a%20b", "/a%20b", ""},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.uri);
        auto p = partes_de_direccion(c.uri);
        EXPECT_EQ(p.ruta, c.ruta);
        EXPECT_EQ(p.consulta, c.consulta);
    }
}

TEST(Politica, TextoDeLaPoliticaDeContenido) {
    // Compared as one string, so the order of the directives counts too. There is no `script-src`,
    // which leaves scripts under `default-src 'self'` and so excludes inline ones.
    EXPECT_EQ(politica_contenido(),
              "default-src 'self'; img-src 'self' data: blob: plumara:; "
              "style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
              "connect-src 'self' plumara:; frame-src 'self'; object-src 'none'; "
              "base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
}

TEST(Politica, CabecerasDeSeguridadDeLasRespuestas) {
    using Cabeceras = std::vector<std::pair<std::string, std::string>>;
    const Cabeceras con_politica = {{"Content-Security-Policy", politica_contenido()},
                                    {"X-Content-Type-Options", "nosniff"}};
    const Cabeceras solo_nosniff = {{"X-Content-Type-Options", "nosniff"}};
    struct Caso {
        bool esquema_app;
        int estado;
        // A reference to one of the two lists above, which therefore have to outlive the table.
        const Cabeceras &esperadas;
    };
    // Responses of the application scheme carry the policy whatever their status. Those of the
    // other scheme carry it for the error statuses but not for 200.
    const Caso casos[] = {
        {true, 200, con_politica},  {true, 404, con_politica},  {true, 500, con_politica},
        {false, 200, solo_nosniff}, {false, 400, con_politica}, {false, 404, con_politica},
        {false, 500, con_politica},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(testing::Message()
                     << (c.esquema_app ? "plumara-app " : "plumara ") << c.estado);
        EXPECT_EQ(cabeceras_de_seguridad(c.esquema_app, c.estado), c.esperadas);
    }
}

TEST(Politica, OrigenDeLaAplicacion) {
    EXPECT_TRUE(es_del_origen("plumara-app://localhost/index.html"));
    EXPECT_TRUE(es_del_origen("plumara-app://localhost"));
    EXPECT_EQ(direccion_app("/index.html"), "plumara-app://localhost/index.html");
    // The first three begin with the whole origin text, so comparing prefixes alone would accept
    // them. In `localhost@otro` the host is really `otro`, and a port makes a different origin.
    for (const char *ajena :
         {"plumara-app://localhost.otro/index.html", "plumara-app://localhost@otro/",
          "plumara-app://localhost:8080/", "plumara://localhost/pagina", "https://localhost/",
          "about:blank", ""}) {
        SCOPED_TRACE(ajena);
        EXPECT_FALSE(es_del_origen(ajena));
    }
}

TEST(Politica, AutomatizacionSoloConLasDosVariables) {
    // The first variable only has to exist, even if empty, while the second must be exactly `1`. A
    // null pointer in either place gives false.
    EXPECT_TRUE(permite_automatizacion("127.0.0.1:4000", "1"));
    EXPECT_TRUE(permite_automatizacion("", "1"));
    EXPECT_FALSE(permite_automatizacion(nullptr, "1"));
    EXPECT_FALSE(permite_automatizacion("127.0.0.1:4000", nullptr));
    EXPECT_FALSE(permite_automatizacion("127.0.0.1:4000", "0"));
    EXPECT_FALSE(permite_automatizacion("127.0.0.1:4000", "sí"));
}

TEST(Politica, DireccionesLocalesDelInspector) {
    for (const char *local :
         {"127.0.0.1:4000", "127.5.6.7:1", "[::1]:65535", "[0:0:0:0:0:0:0:1]:4000"}) {
        SCOPED_TRACE(local);
        EXPECT_TRUE(es_direccion_local(local));
    }
    // The port is required and must lie between 1 and 65535 with nothing after it. Names such as
    // `localhost`, shortened or zero-led IPv4 forms, IPv4 mapped into IPv6 and IPv6 without
    // brackets are refused, even where they would lead to this machine.
    for (const char *ajena :
         {"0.0.0.0:4000", "192.168.1.2:4000", "localhost:4000", "127.0.0.1", "127.0.0.1:",
          "127.0.0.1:0", "127.0.0.1:65536", "127.0.0.1:4000x", "127.1:4000", "0177.0.0.1:4000",
          "[::]:4000", "[::ffff:127.0.0.1]:4000", "::1:4000", "", ":4000", "127.0.0.1 :4000"}) {
        SCOPED_TRACE(ajena);
        EXPECT_FALSE(es_direccion_local(ajena));
    }
}

TEST(Politica, VariablesDelInspectorAlArrancar) {
    using Entorno = std::vector<std::pair<std::string, std::string>>;
    struct Caso {
        const char *que;
        Entorno entorno;
        bool automatizada;
        // Names of the variables to be removed from the environment.
        std::vector<std::string> quitar;
        bool rechaza;
    };
    // Without automation the inspector variables present are listed for removal. With it,
    // `WEBKIT_INSPECTOR_SERVER` stays and the other inspector variables still go. A server address
    // open to the network gives an error and an empty removal list, although automation was asked
    // for. `HOME` is never listed.
    const Caso casos[] = {
        {"sin nada", {{"HOME", "/root"}}, false, {}, false},
        {"solo el servidor HTTP",
         {{"WEBKIT_INSPECTOR_HTTP_SERVER", "127.0.0.1:9000"}},
         false,
         {"WEBKIT_INSPECTOR_HTTP_SERVER"},
         false},
        {"servidor sin la bandera",
         {{"WEBKIT_INSPECTOR_SERVER", "127.0.0.1:9000"}, {"PLUMARA_AUTOMATIZACION", "0"}},
         false,
         {"WEBKIT_INSPECTOR_SERVER"},
         false},
        {"automatización local",
         {{"WEBKIT_INSPECTOR_SERVER", "127.0.0.1:9000"},
          {"WEBKIT_INSPECTOR_HTTP_SERVER", "127.0.0.1:9001"},
          {"PLUMARA_AUTOMATIZACION", "1"},
          {"WEBKIT_INSPECTOR_PATH", "/tmp"}},
         true,
         {"WEBKIT_INSPECTOR_HTTP_SERVER", "WEBKIT_INSPECTOR_PATH"},
         false},
        {"automatización abierta a la red",
         {{"WEBKIT_INSPECTOR_SERVER", "0.0.0.0:9000"}, {"PLUMARA_AUTOMATIZACION", "1"}},
         true,
         {},
         true},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.que);
        auto r = revisar_inspector(c.entorno);
        EXPECT_EQ(r.automatizada, c.automatizada);
        EXPECT_EQ(r.quitar, c.quitar);
        // An empty error text means the environment was accepted.
        EXPECT_EQ(!r.error.empty(), c.rechaza) << r.error;
    }
    EXPECT_EQ(revisar_inspector(
                  {{"WEBKIT_INSPECTOR_SERVER", "0.0.0.0:9000"}, {"PLUMARA_AUTOMATIZACION", "1"}})
                  .error,
              "la dirección del inspector «0.0.0.0:9000» (WEBKIT_INSPECTOR_SERVER) no es local: "
              "la automatización solo se abre en 127.0.0.1 o [::1]");
}

TEST(Activos, TablaOrdenadaYLegible) {
    auto t = activos::tabla();
    // An empty table would let the loop pass without checking anything.
    ASSERT_FALSE(t.empty());
    for (size_t i = 0; i < t.size(); ++i) {
        SCOPED_TRACE(std::string(t[i].ruta));
        EXPECT_EQ(t[i].ruta.substr(0, 1), "/");
        if (i > 0) {
            // The strict comparison also rules out two entries with the same path.
            EXPECT_LT(t[i - 1].ruta, t[i].ruta);
        }
        // `tamano` is the size after decompression, not that of the stored bytes.
        EXPECT_EQ(activos::descomprimir(t[i]).size(), t[i].tamano);
        // Compares addresses: the search must return the table's own entry, so `t` has to be a
        // view of the same storage rather than a copy.
        EXPECT_EQ(activos::buscar(t[i].ruta), &t[i]);
    }
}

TEST(Activos, BusquedaPorRuta) {
    const activos::Activo *inicio = activos::buscar("/index.html");
    ASSERT_NE(inicio, nullptr);
    // The root and the empty path both lead to the start page.
    EXPECT_EQ(activos::buscar("/"), inicio);
    EXPECT_EQ(activos::buscar(""), inicio);
    EXPECT_EQ(activos::buscar("/index.html?v=2#arriba"), inicio);
    // `%69` is the letter `i`: the path is decoded before the search, and the query and fragment
    // are ignored.
    EXPECT_EQ(activos::buscar("/%69ndex.html"), inicio);
    EXPECT_EQ(activos::buscar("/no-existe.js"), nullptr);
    // `..` is not resolved, and a path without its leading slash finds nothing.
    EXPECT_EQ(activos::buscar("/../index.html"), nullptr);
    EXPECT_EQ(activos::buscar("index.html"), nullptr);
    std::string html = activos::descomprimir(*inicio);
    // Confirms that real HTML came out, because the script search below would also pass on an
    // empty string.
    EXPECT_NE(html.find("<html"), std::string::npos);
    // No inline scripts: the policy would refuse them.
    EXPECT_FALSE(
        std::regex_search(html, std::regex("<script(?![^>]*\\bsrc=)[^>]*>", std::regex::icase)));
}

TEST(Activos, TiposPorExtension) {
    // The extension is matched in any case and taken from the last path component, so the dot in
    // `/a.b/sin` doesn't count. Without a known extension the type is the generic binary one.
    const std::pair<const char *, const char *> casos[] = {
        {"/index.html", "text/html"},
        {"/assets/app.js", "text/javascript"},
        {"/assets/a.CSS", "text/css"},
        {"/assets/f.woff2", "font/woff2"},
        {"/assets/logo.svg", "image/svg+xml"},
        {"/web/img/a.png", "image/png"},
        {"/LICENCIA", "application/octet-stream"},
        {"/a.b/sin", "application/octet-stream"},
    };
    for (const auto &[ruta, tipo] : casos) {
        SCOPED_TRACE(ruta);
        EXPECT_EQ(activos::tipo_mime(ruta), tipo);
    }
}

TEST(Activos, GeneradorCompartiendoContenidosYSinReescribir) {
    prueba::CarpetaTemporal t;
    fs::create_directories(t / "origen/assets/sub");
    prueba::escribir(t / "origen/index.html", prueba::Bytes{'<', 'p', '>'});
    // This file and the next have the same three bytes, so that the generator has a content to
    // share.
    prueba::escribir(t / "origen/assets/a.js", prueba::Bytes{'x', '=', '1'});
    prueba::escribir(t / "origen/assets/sub/b.js", prueba::Bytes{'x', '=', '1'});
    const fs::path salida = t / "tabla.cpp";
    // Runs the generator on the source folder and the output file; it is called again after each
    // change to see what it does with an output that already exists.
    auto generar = [&] {
        return prueba::ejecutar(
            {PLUMARA_GENERAR_ACTIVOS, (t / "origen").string(), salida.string()});
    };
    ASSERT_EQ(generar().estado, 0);
    std::string texto = prueba::como_texto(prueba::leer(salida));
    for (const char *clave : {"\"/index.html\"", "\"/assets/a.js\"", "\"/assets/sub/b.js\""})
        EXPECT_NE(texto.find(clave), std::string::npos) << clave;
    // Counts the content constants defined in the generated source, which has one per distinct
    // content rather than one per file.
    auto valores = [](const std::string &s) {
        size_t n = 0;
        for (size_t i = s.find("constexpr std::string_view V"); i != std::string::npos;
             i = s.find("constexpr std::string_view V", i + 1))
            ++n;
        return n;
    };
    // Three files but two contents: `<p>` once, and `x=1` shared by both scripts.
    EXPECT_EQ(valores(texto), 2u);

    auto antes = fs::last_write_time(salida);
    ASSERT_EQ(generar().estado, 0);
    // With unchanged sources the second run must leave the output alone, and an equal modification
    // time shows that it did.
    EXPECT_EQ(fs::last_write_time(salida), antes);

    // The new content has the same length as the old one, so a comparison by size alone would miss
    // it. The two scripts no longer match, which makes three contents.
    prueba::escribir(t / "origen/assets/a.js", prueba::Bytes{'x', '=', '2'});
    ASSERT_EQ(generar().estado, 0);
    EXPECT_EQ(valores(prueba::como_texto(prueba::leer(salida))), 3u);

    // A missing source folder must end in a nonzero exit state.
    EXPECT_NE(
        prueba::ejecutar({PLUMARA_GENERAR_ACTIVOS, (t / "no-existe").string(), salida.string()})
            .estado,
        0);
}

} // namespace prueba_escritorio

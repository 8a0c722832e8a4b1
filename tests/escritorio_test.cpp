#include "escritorio/activos.h"
#include "escritorio/politica.h"
#include "escritorio/rutas.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

using namespace plumara_escritorio;
namespace fs = std::filesystem;

TEST(Argumentos, SoloLosPdfDespuesDelPrograma) {
    EXPECT_EQ(archivos_de_argumentos({"/usr/bin/plumara.pdf", "a.PDF", "b.pdf", "c.txt",
                                      "Informe.Pdf", "x.pdf.bak", "--opcion"}),
              (std::vector<std::string>{"a.PDF", "b.pdf", "Informe.Pdf"}));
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
    EXPECT_EQ(archivos_de_otra_instancia({"plumara", "sub/x.pdf", "/abs/y.PDF",
                                          "file:///tmp/z%20z.pdf", "file://otro/w.pdf", "n.txt"},
                                         "/home/ana"),
              (std::vector<std::string>{"/home/ana/sub/x.pdf", "/abs/y.PDF", "/tmp/z z.pdf"}));
    EXPECT_EQ(archivos_de_otra_instancia({"plumara", "x.pdf"}, "/"),
              (std::vector<std::string>{"/x.pdf"}));
}

TEST(Direcciones, PartesSinDecodificar) {
    struct Caso {
        const char *uri;
        const char *ruta;
        const char *consulta;
    };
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
    EXPECT_EQ(politica_contenido(), "default-src 'self'; img-src 'self' data: blob: plumara:; "
                                    "style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
                                    "connect-src 'self' plumara:");
}

TEST(Politica, OrigenDeLaAplicacion) {
    EXPECT_TRUE(es_del_origen("plumara-app://localhost/index.html"));
    EXPECT_TRUE(es_del_origen("plumara-app://localhost"));
    EXPECT_EQ(direccion_app("/index.html"), "plumara-app://localhost/index.html");
    for (const char *ajena :
         {"plumara-app://localhost.otro/index.html", "plumara-app://localhost@otro/",
          "plumara-app://localhost:8080/", "plumara://localhost/pagina", "https://localhost/",
          "about:blank", ""}) {
        SCOPED_TRACE(ajena);
        EXPECT_FALSE(es_del_origen(ajena));
    }
}

TEST(Politica, AutomatizacionSoloConLasDosVariables) {
    EXPECT_TRUE(permite_automatizacion("127.0.0.1:4000", "1"));
    EXPECT_TRUE(permite_automatizacion("", "1"));
    EXPECT_FALSE(permite_automatizacion(nullptr, "1"));
    EXPECT_FALSE(permite_automatizacion("127.0.0.1:4000", nullptr));
    EXPECT_FALSE(permite_automatizacion("127.0.0.1:4000", "0"));
    EXPECT_FALSE(permite_automatizacion("127.0.0.1:4000", "sí"));
}

TEST(Activos, TablaOrdenadaYLegible) {
    auto t = activos::tabla();
    ASSERT_FALSE(t.empty());
    for (size_t i = 0; i < t.size(); ++i) {
        SCOPED_TRACE(std::string(t[i].ruta));
        EXPECT_EQ(t[i].ruta.substr(0, 1), "/");
        if (i > 0) {
            EXPECT_LT(t[i - 1].ruta, t[i].ruta);
        }
        EXPECT_EQ(activos::descomprimir(t[i]).size(), t[i].tamano);
        EXPECT_EQ(activos::buscar(t[i].ruta), &t[i]);
    }
}

TEST(Activos, BusquedaPorRuta) {
    const activos::Activo *inicio = activos::buscar("/index.html");
    ASSERT_NE(inicio, nullptr);
    EXPECT_EQ(activos::buscar("/"), inicio);
    EXPECT_EQ(activos::buscar(""), inicio);
    EXPECT_EQ(activos::buscar("/index.html?v=2#arriba"), inicio);
    EXPECT_EQ(activos::buscar("/%69ndex.html"), inicio);
    EXPECT_EQ(activos::buscar("/no-existe.js"), nullptr);
    EXPECT_EQ(activos::buscar("/../index.html"), nullptr);
    EXPECT_EQ(activos::buscar("index.html"), nullptr);
    std::string html = activos::descomprimir(*inicio);
    EXPECT_NE(html.find("<html"), std::string::npos);
    // No inline scripts: the policy would refuse them.
    EXPECT_FALSE(
        std::regex_search(html, std::regex("<script(?![^>]*\\bsrc=)[^>]*>", std::regex::icase)));
}

TEST(Activos, TiposPorExtension) {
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
    prueba::escribir(t / "origen/assets/a.js", prueba::Bytes{'x', '=', '1'});
    prueba::escribir(t / "origen/assets/sub/b.js", prueba::Bytes{'x', '=', '1'});
    const fs::path salida = t / "tabla.cpp";
    auto generar = [&] {
        return prueba::ejecutar(
            {PLUMARA_GENERAR_ACTIVOS, (t / "origen").string(), salida.string()});
    };
    ASSERT_EQ(generar().estado, 0);
    std::string texto = prueba::como_texto(prueba::leer(salida));
    for (const char *clave : {"\"/index.html\"", "\"/assets/a.js\"", "\"/assets/sub/b.js\""})
        EXPECT_NE(texto.find(clave), std::string::npos) << clave;
    auto valores = [](const std::string &s) {
        size_t n = 0;
        for (size_t i = s.find("constexpr std::string_view V"); i != std::string::npos;
             i = s.find("constexpr std::string_view V", i + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(valores(texto), 2u);

    auto antes = fs::last_write_time(salida);
    ASSERT_EQ(generar().estado, 0);
    EXPECT_EQ(fs::last_write_time(salida), antes);

    prueba::escribir(t / "origen/assets/a.js", prueba::Bytes{'x', '=', '2'});
    ASSERT_EQ(generar().estado, 0);
    EXPECT_EQ(valores(prueba::como_texto(prueba::leer(salida))), 3u);

    EXPECT_NE(
        prueba::ejecutar({PLUMARA_GENERAR_ACTIVOS, (t / "no-existe").string(), salida.string()})
            .estado,
        0);
}

/*
 * Runs the orders that export a document's text and page images through the dispatcher and engine
 * in this process, and compares both the reply and the files left on disk. Tests work in a
 * temporary folder: Aplicacion writes a PDF there, opens it by path and hands back the id that the
 * export orders take. Where a test needs a state that opening a file cannot give, such as unsaved
 * changes or an odd display name, it goes to the engine directly through motor(). Folder listings
 * reveal leftover temporary files.
 */
#include "despachador.h"
#include "motor/codec.h"
#include "motor/exportar.h"
#include "ordenes/exportar.h"
#include "soporte.h"
#include "soporte/en_proceso.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace prueba_exportar {

using namespace plumara_app_lib;
using prueba::Bytes;
namespace fs = std::filesystem;
namespace codec = plumara_core::codec;

namespace {

// The real dispatcher and engine, in process.
class Aplicacion {
public:
    // The returned bool is checked apart from r.ok: an order that fails still counts as handled,
    // and its error text is in r.cuerpo for the caller to examine.
    Respuesta invocar(const std::string &orden, Json args) {
        Respuesta r;
        EXPECT_TRUE(app_.invocar(orden, std::move(args), r)) << orden;
        return r;
    }

    // Opens the PDF written at `ruta` and answers its id.
    uint32_t abrir(const fs::path &ruta, const Bytes &pdf) {
        prueba::escribir(ruta, pdf);
        auto r = invocar("abrir_pdf", {{"ruta", ruta.string()}, {"contrasena", nullptr}});
        EXPECT_TRUE(r.ok) << r.cuerpo;
        return Json::parse(r.cuerpo).at("id").get<uint32_t>();
    }

    motor_hilo::HiloMotor &motor() { return app_.motor(); }

private:
    prueba::EnProceso app_;
};

// Builds the arguments of exportar_imagenes. Null for paginas exports the whole document; an array
// holds page indices counted from zero.
Json exportar_imagenes(uint32_t id, const fs::path &carpeta, const char *formato, double dpi,
                       Json paginas) {
    return {{"id", id},
            {"carpeta", carpeta.string()},
            {"formato", formato},
            {"dpi", dpi},
            {"paginas", std::move(paginas)}};
}

std::vector<std::string> nombres_en(const fs::path &carpeta) {
    std::vector<std::string> r;
    for (const auto &e : fs::directory_iterator(carpeta))
        r.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted to be comparable with a
    // literal list.
    std::sort(r.begin(), r.end());
    return r;
}

} // namespace

// The old file of 5000 bytes is longer than the new text, so any part not replaced would remain
// visible. Three pages give two form feeds, because they separate pages and do not end the last
// one. Words are compared with pdftotext, not bytes, so spacing may differ.
TEST(ExportarTextoOrdenes, EscribeElTextoComoPdftotextYReemplazaElArchivo) {
    prueba::CarpetaTemporal t;
    Aplicacion app;
    const std::vector<std::string> paginas = {"Primera hoja", "Segunda\nen dos lineas", "Tercera"};
    auto id = app.abrir(t / "informe.pdf", prueba::pdf_con_textos(paginas));
    prueba::escribir(t / "salida.txt", Bytes(5000, 'x'));

    auto r = app.invocar("exportar_texto", {{"id", id}, {"ruta", (t / "salida.txt").string()}});
    ASSERT_TRUE(r.ok) << r.cuerpo;
    EXPECT_EQ(r.cuerpo, "null");
    std::string texto = prueba::como_texto(prueba::leer(t / "salida.txt"));
    EXPECT_EQ(std::count(texto.begin(), texto.end(), '\f'), 2);
    EXPECT_EQ(texto.find('\r'), std::string::npos);
    EXPECT_NE(texto.back(), '\f');

    auto pdftotext = prueba::ejecutar({"pdftotext", (t / "informe.pdf").string(), "-"});
    ASSERT_EQ(pdftotext.estado, 0);
    EXPECT_EQ(prueba::palabras(texto), prueba::palabras(pdftotext.salida));
    EXPECT_EQ(nombres_en(t.ruta()), (std::vector<std::string>{"informe.pdf", "salida.txt"}));
}

TEST(ExportarTextoOrdenes, UsaLosCambiosSinGuardarYFallaSinTocarNada) {
    prueba::CarpetaTemporal t;
    Aplicacion app;
    auto id = app.abrir(t / "a.pdf", prueba::pdf_con_textos({"Antes"}));
    // Changes the document in the engine without saving, so a.pdf still says "Antes" and the
    // export must take its text from memory.
    app.motor().ejecutar([id](motor_hilo::Motor &m) {
        m.aplicar_como(id, prueba::pdf_con_textos({"Despues", "Nueva"}), "Cambio",
                       motor_hilo::Cambio::Otros);
    });
    ASSERT_TRUE(app.invocar("exportar_texto", {{"id", id}, {"ruta", (t / "b.txt").string()}}).ok);
    EXPECT_EQ(prueba::palabras(prueba::como_texto(prueba::leer(t / "b.txt"))),
              (std::vector<std::string>{"Despues", "Nueva"}));

    // A target that cannot be written: the system's description alone, and nothing touched or
    // left behind (a stale file under the temporary name stays as it was).
    fs::create_directory(t / "carpeta.txt");
    // testigo is a file planted at the target path plus ".plumara-tmp", to show that a failed
    // export neither overwrites nor deletes it. The case with a missing parent folder has none, as
    // there is nowhere to plant it.
    struct Fallo {
        std::string ruta;
        std::string error;
        std::optional<fs::path> testigo;
    };
    const Fallo fallos[] = {
        {(t / "carpeta.txt").string(), "Is a directory (os error 21)",
         t / "carpeta.txt.plumara-tmp"},
        {(t / "carpeta.txt").string() + "/", "Is a directory (os error 21)",
         t / "carpeta.txt" / ".plumara-tmp"},
        {(t / "no" / "hay.txt").string(), "No such file or directory (os error 2)", std::nullopt},
        {"", "No such file or directory (os error 2)", t / ".plumara-tmp"},
    };
    auto antes = fs::current_path();
    // The working directory belongs to the whole process, so it is restored after the loop.
    fs::current_path(t.ruta()); // where an empty path would lead
    for (const auto &f : fallos) {
        SCOPED_TRACE(f.ruta);
        if (f.testigo)
            prueba::escribir(*f.testigo, Bytes{'v'});
        auto r = app.invocar("exportar_texto", {{"id", id}, {"ruta", f.ruta}});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.cuerpo, f.error);
        if (f.testigo) {
            EXPECT_TRUE(fs::exists(*f.testigo) && prueba::leer(*f.testigo) == Bytes{'v'});
            // Removed so that the checks after the loop see just what the exports themselves left.
            fs::remove(*f.testigo);
        }
    }
    fs::current_path(antes);
    EXPECT_EQ(nombres_en(t.ruta()), (std::vector<std::string>{"a.pdf", "b.txt", "carpeta.txt"}));
    EXPECT_TRUE(fs::is_empty(t / "carpeta.txt"));

    auto r = app.invocar("exportar_texto", {{"id", 77}, {"ruta", (t / "c.txt").string()}});
    EXPECT_EQ(r.cuerpo, "no hay ningún documento abierto con id 77");
}

// A page without text contributes a lone newline before its separator, and the last page adds
// nothing: five pages give "\n\f" four times.
TEST(ExportarTextoOrdenes, DocumentoSinTextoDaNMenosUnSeparadores) {
    prueba::CarpetaTemporal t;
    Aplicacion app;
    auto id = app.abrir(t / "a.pdf", prueba::pdf_de_prueba({.paginas = 5, .texto = false}));
    ASSERT_TRUE(app.invocar("exportar_texto", {{"id", id}, {"ruta", (t / "a.txt").string()}}).ok);
    EXPECT_EQ(prueba::como_texto(prueba::leer(t / "a.txt")), "\n\f\n\f\n\f\n\f");
}

// Three formats of three pages share one folder without clashing because the extensions differ,
// hence nine files. The type is recognised from the bytes, so a wrong encoder behind a right
// extension would fail.
TEST(ExportarImagenesOrdenes, UnArchivoPorPaginaConSuNombre) {
    prueba::CarpetaTemporal t;
    Aplicacion app;
    auto id = app.abrir(t / "informe.pdf", prueba::pdf_de_prueba({.paginas = 3}));
    fs::create_directory(t / "fuera");
    struct Caso {
        const char *formato;
        codec::Formato contenido;
        const char *ext;
    };
    for (const auto &c :
         {Caso{"Png", codec::Formato::Png, "png"}, Caso{"Jpeg", codec::Formato::Jpeg, "jpg"},
          Caso{"Tiff", codec::Formato::Tiff, "tif"}}) {
        SCOPED_TRACE(c.formato);
        auto r = app.invocar("exportar_imagenes",
                             exportar_imagenes(id, t / "fuera", c.formato, 50, nullptr));
        ASSERT_TRUE(r.ok) << r.cuerpo;
        std::vector<std::string> esperadas;
        for (int n = 1; n <= 3; ++n)
            esperadas.push_back(
                (t / "fuera" / ("informe_pagina" + std::to_string(n) + "." + c.ext)).string());
        EXPECT_EQ(Json::parse(r.cuerpo).get<std::vector<std::string>>(), esperadas);
        for (const auto &ruta : esperadas) {
            auto datos = prueba::leer(ruta);
            EXPECT_EQ(codec::reconocer(datos), c.contenido);
            auto im = codec::decodificar(datos);
            // ⌊50 · 612 / 72⌉ = 425 (424.9…), ⌊50 · 792 / 72⌉ = 550.
            EXPECT_EQ(im.ancho, 425u);
            EXPECT_EQ(im.alto, 550u);
        }
    }
    EXPECT_EQ(nombres_en(t / "fuera").size(), 9u);
}

// The reply has one path per requested entry, in the requested order, with page numbers counted
// from one: 4, 0, 4 gives pagina5, pagina1, pagina5. The repeated page maps to the same file, so
// two images are on disk.
TEST(ExportarImagenesOrdenes, ListaDePaginasEnSuOrdenConRepetidas) {
    prueba::CarpetaTemporal t;
    Aplicacion app;
    auto id = app.abrir(t / "doc.pdf.pdf", prueba::pdf_de_prueba({.paginas = 5}));
    auto r = app.invocar("exportar_imagenes",
                         exportar_imagenes(id, t.ruta(), "Png", 36, Json::array({4, 0, 4})));
    ASSERT_TRUE(r.ok) << r.cuerpo;
    auto rutas = Json::parse(r.cuerpo).get<std::vector<std::string>>();
    ASSERT_EQ(rutas.size(), 3u);
    EXPECT_EQ(fs::path(rutas[0]).filename(), "doc_pagina5.png");
    EXPECT_EQ(fs::path(rutas[1]).filename(), "doc_pagina1.png");
    EXPECT_EQ(rutas[2], rutas[0]);
    EXPECT_EQ(nombres_en(t.ruta()),
              (std::vector<std::string>{"doc.pdf.pdf", "doc_pagina1.png", "doc_pagina5.png"}));

    // An empty list writes nothing, whatever the resolution says.
    r = app.invocar("exportar_imagenes",
                    exportar_imagenes(id, t / "no", "Png", 1000, Json::array()));
    // The folder does not exist either, and that raises no error when there is no page to write.
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.cuerpo, "[]");
}

// The limits 36 and 600 are tested from just outside. In the third case pages 0 and 1 are valid,
// yet the folder stays empty: rendering has to succeed for the whole list before the first file is
// written.
TEST(ExportarImagenesOrdenes, NadaSeEscribeSiFallaElRenderizado) {
    prueba::CarpetaTemporal t;
    Aplicacion app;
    auto id = app.abrir(t / "a.pdf", prueba::pdf_de_prueba({.paginas = 3}));
    fs::create_directory(t / "sal");
    struct Caso {
        double dpi;
        Json paginas;
        std::string error;
    };
    const Caso casos[] = {
        {35.9, nullptr, "la resolución debe estar entre 36 y 600 ppp"},
        {600.1, Json::array({0}), "la resolución debe estar entre 36 y 600 ppp"},
        {72, Json::array({0, 1, 5}),
         "la página 6 no existe: no se encontró la página o su contenido está dañado"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.dpi);
        auto r = app.invocar("exportar_imagenes",
                             exportar_imagenes(id, t / "sal", "Png", c.dpi, c.paginas));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.cuerpo, c.error);
        EXPECT_TRUE(fs::is_empty(t / "sal"));
    }
    auto r = app.invocar("exportar_imagenes", exportar_imagenes(id, t / "sal", "Gif", 72, nullptr));
    EXPECT_EQ(r.cuerpo, "invalid args `formato` for command `exportar_imagenes`: unknown variant "
                        "`Gif`, expected one of `Png`, `Jpeg`, `Tiff`");
    // The folder is not created.
    r = app.invocar("exportar_imagenes", exportar_imagenes(id, t / "otra", "Png", 72, nullptr));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.cuerpo, "No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(t / "otra"));
}

// A folder with the name of the second image makes that write fail. Page 1 is already on disk and
// is kept, page 3 is not attempted, and the listing would show a forgotten temporary file.
TEST(ExportarImagenesOrdenes, UnFalloDeEscrituraDejaLasAnterioresYNingunTemporal) {
    prueba::CarpetaTemporal t;
    Aplicacion app;
    auto id = app.abrir(t / "a.pdf", prueba::pdf_de_prueba({.paginas = 3}));
    fs::create_directory(t / "sal");
    fs::create_directory(t / "sal" / "a_pagina2.png");
    auto r = app.invocar("exportar_imagenes", exportar_imagenes(id, t / "sal", "Png", 36, nullptr));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.cuerpo, "Is a directory (os error 21)");
    EXPECT_EQ(nombres_en(t / "sal"), (std::vector<std::string>{"a_pagina1.png", "a_pagina2.png"}));
}

// The base name is the last path component with repeated ".pdf" endings removed, matching lower
// case only. An empty base or ".." is harmless as a path, because "_pagina1.png" and the like are
// appended to it.
TEST(ExportarImagenesOrdenes, ElNombreBaseQuedaDentroDeLaCarpeta) {
    struct Caso {
        std::string nombre, base;
    };
    const Caso casos[] = {
        {"informe.pdf", "informe"},     {"informe.pdf.pdf", "informe"},
        {"informe.PDF", "informe.PDF"}, {"sin extension", "sin extension"},
        {"../../fuera/x.pdf", "x"},     {"/etc/cron.d/tarea.pdf", "tarea"},
        {"carpeta/.pdf", ""},           {"..", ".."},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(exportar_ordenes::nombre_base(c.nombre), c.base);
    }

    // A document whose display name carries folders still writes inside the chosen one.
    prueba::CarpetaTemporal t;
    Aplicacion app;
    // Two levels deep, so that following "../../x.pdf" would put the image directly in t, where
    // the last listing would show it.
    fs::create_directories(t / "a" / "b");
    auto id = app.motor().ejecutar([](motor_hilo::Motor &m) {
        return m.registrar(prueba::pdf_de_prueba({}), std::nullopt, "../../x.pdf");
    });
    auto r =
        app.invocar("exportar_imagenes", exportar_imagenes(id, t / "a" / "b", "Png", 36, nullptr));
    ASSERT_TRUE(r.ok) << r.cuerpo;
    EXPECT_EQ(nombres_en(t / "a" / "b"), (std::vector<std::string>{"x_pagina1.png"}));
    EXPECT_EQ(nombres_en(t.ruta()), (std::vector<std::string>{"a"}));
}

} // namespace prueba_exportar

/*
 * Drives the document commands directly on an engine, without the dispatcher: opening,
 * summarising, undoing and saving PDFs that are built in memory and written to a temporary folder.
 * A typical test opens a file, applies new bytes under a declared kind of change, saves, and opens
 * the result again to see what reached the disk. The engine keeps each document's bytes, path,
 * revision, undo history and known passwords under its id. Those passwords decide whether a change
 * may be applied and whether a protected file can be written again, so the order of opening,
 * changing and saving matters.
 */
#include "motor/paginas.h"
#include "ordenes/documento.h"
#include "soporte.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <cmath>
#include <functional>
#include <sys/stat.h>

namespace prueba_documento {

using prueba::error_de;

using namespace plumara_app_lib;
using namespace plumara_app_lib::comandos;
using namespace plumara_app_lib::documento_ordenes;
using motor_hilo::Cambio;
using motor_hilo::Motor;
namespace fs = std::filesystem;

namespace {

// A file on disk made from `pdf`, kept in `t`.
std::string archivo(const prueba::CarpetaTemporal &t, const std::string &nombre,
                    const prueba::Bytes &pdf) {
    prueba::escribir(t / nombre, pdf);
    return (t / nombre).string();
}

// Returns the document's bytes with a quarter turn, leaving the document itself alone until
// `aplicar_como` receives them. The list holds only index 0, so just the first page turns: a 612 ×
// 792 page then shows as 792 wide, the width many tests look for.
prueba::Bytes girado(const Motor &m, uint32_t id) {
    auto &d = const_cast<Motor &>(m).doc(id);
    std::vector<uint32_t> todas = {0};
    return plumara_core::paginas::girar(*d.bytes, todas, 90);
}

} // namespace

TEST(DocumentoOrdenes, ResumenConEtiquetasYDeshacer) {
    prueba::CarpetaTemporal t;
    // One range from page 0, in lower-case Roman numerals starting at 1, labels the three pages i,
    // ii and iii.
    auto pdf = plumara_core::paginas::etiquetar(
        prueba::pdf_de_prueba({.paginas = 3, .ancho = 400, .alto = 300}),
        std::vector<plumara_core::paginas::RangoEtiqueta>{{0, U'r', "", 1}});
    Motor m(plumara_core::pdfium());
    auto info0 = abrir_pdf(m, archivo(t, "a.pdf", pdf), std::nullopt);
    Json j = info0;
    EXPECT_EQ(j.dump(), "{\"id\":1,\"nombre\":\"a.pdf\",\"ruta\":\"" + (t / "a.pdf").string() +
                            "\",\"paginas\":[{\"ancho\":400.0,\"alto\":300.0,\"etiqueta\":\"i\"},"
                            "{\"ancho\":400.0,\"alto\":300.0,\"etiqueta\":\"ii\"},{\"ancho\":400.0,"
                            "\"alto\":300.0,\"etiqueta\":\"iii\"}],\"revision\":1,\"modificado\":"
                            "false,\"deshacer\":null,\"rehacer\":null,\"protegido\":false,"
                            "\"restringido\":false}");

    // Applying new bytes adds a revision and an undo step, which carries the text given here.
    m.aplicar_como(1, girado(m, 1), "Girar páginas", Cambio::Paginas);
    auto i1 = info(m, 1);
    EXPECT_EQ(i1.revision, 2u);
    EXPECT_TRUE(i1.modificado);
    EXPECT_EQ(i1.deshacer, "Girar páginas");
    EXPECT_EQ(i1.paginas[0].ancho, 300.0f); // rotated: displayed size
    // Undoing moves the revision forward, from 2 to 3, although the content goes back to the first
    // state. The number therefore identifies a change of state, not a position in the history.
    auto i2 = viajar(m, 1, true);
    EXPECT_EQ(i2.deshacer, std::nullopt);
    EXPECT_EQ(i2.rehacer, "Girar páginas");
    EXPECT_EQ(i2.paginas[0].etiqueta, "i");
    EXPECT_EQ(viajar(m, 1, true).revision, 3u); // empty stack: nothing moves

    // A label list shorter than the page count leaves the rest null.
    auto corto = plumara_core::paginas::etiquetar(
        prueba::pdf_de_prueba({.paginas = 3}),
        std::vector<plumara_core::paginas::RangoEtiqueta>{{0, std::nullopt, "Tapa", 1}});
    auto id = m.registrar(corto, std::nullopt, "c.pdf");
    auto ic = info(m, id);
    EXPECT_EQ(ic.paginas[0].etiqueta, "Tapa");
    EXPECT_EQ(error_de([&] { info(m, 42); }), "no hay ningún documento abierto con id 42");
    // Index 3 is one past the last page; the message counts from 1 and so names page 4.
    EXPECT_EQ(error_de([&] { pagina(m, id, 3); }), "la página 4 no existe (el documento tiene 3)");
}

TEST(DocumentoOrdenes, AfinYVistaSegunCajaYGiro) {
    Motor m(plumara_core::pdfium());
    auto recortado = prueba::con_objetos(prueba::pdf_de_prueba(), [](QPDF &q) {
        auto p = q.getAllPages()[0];
        p.replaceKey("/CropBox", QPDFObjectHandle::parse("[50 60 550 700]"));
    });
    struct Caso {
        const char *nombre;
        prueba::Bytes pdf;
        std::array<float, 6> afin;
    };
    // The last two numbers are the shift that brings the displayed page's top-left corner to (0,
    // 0), with y growing downwards. For the cropped page the corner (50, 700) becomes 50 - 50 = 0
    // and -700 + 700 = 0. Turned by 90 degrees, x and y simply change places; turned by 180, x
    // becomes 612 - x and y is kept.
    const Caso casos[] = {
        {"caja recortada", recortado, {1, 0, 0, -1, -50, 700}},
        {"sin giro", prueba::pdf_de_prueba(), {1, 0, 0, -1, 0, 792}},
        {"giro 90", prueba::pdf_de_prueba({.giro = 90}), {0, 1, 1, 0, 0, 0}},
        {"giro 180", prueba::pdf_de_prueba({.giro = 180}), {-1, 0, 0, 1, 612, 0}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto id = m.registrar(c.pdf, std::nullopt, "x.pdf");
        auto p = pagina(m, id, 0);
        auto a = Afin::de(m.api(), p.get()).como_afin();
        for (int k = 0; k < 6; ++k)
            EXPECT_NEAR(a[k], c.afin[k], 1.0 / 16) << k;
        Vista v;
        // Going to view coordinates and back must return the same point within a sixteenth of a
        // point. On the cropped page (0, 0) lies outside the visible box, so the conversion has to
        // hold there as well.
        for (auto [x, y] : {std::pair{100.3, 200.7}, {0.0, 0.0}, {511.1, 333.3}}) {
            auto q = v.punto(m.api(), p.get(), x, y);
            auto r = v.inversa(m.api(), p.get(), q.x, q.y);
            EXPECT_NEAR(r.x, x, 1.0 / 16);
            EXPECT_NEAR(r.y, y, 1.0 / 16);
        }
    }
}

TEST(DocumentoOrdenes, AbrirProtegidos) {
    prueba::CarpetaTemporal t;
    auto plano = prueba::pdf_de_prueba({.paginas = 2});
    // Three levels of protection are built from the same pages: one file that needs a password to
    // open, one that opens freely but is restricted, and one that is encrypted without withholding
    // anything.
    auto con_apertura = archivo(
        t, "apertura.pdf",
        prueba::con_qpdf(plano, {"--encrypt", "usuario", "dueno", "256", "--print=none", "--"}));
    auto sin_apertura =
        archivo(t, "libre.pdf",
                prueba::con_qpdf(plano, {"--encrypt", "", "dueno", "256", "--modify=none", "--"}));
    auto permisivo = archivo(t, "permisivo.pdf",
                             prueba::con_qpdf(plano, {"--encrypt", "", "dueno", "256", "--"}));
    struct Caso {
        std::string ruta;
        std::optional<std::string> contrasena;
        std::string error;
        bool restringido;
        std::optional<std::string> apertura, permisos;
    };
    // The password given decides what is known afterwards. "usuario" opens with restrictions and
    // is kept as the opening password. "dueno" lifts them and is kept as the permissions password,
    // but leaves the opening one unknown, unless that one is empty, as in the second file.
    // Encryption alone is not a restriction: the last file is protected yet unrestricted.
    const Caso casos[] = {
        {con_apertura, std::nullopt, "CONTRASENA", false, {}, {}},
        {con_apertura, "mala", "CONTRASENA", false, {}, {}},
        {con_apertura, "", "CONTRASENA", false, {}, {}},
        {con_apertura, "usuario", "", true, "usuario", std::nullopt},
        {con_apertura, "dueno", "", false, std::nullopt, "dueno"},
        {sin_apertura, std::nullopt, "", true, "", std::nullopt},
        {sin_apertura, "dueno", "", false, "", "dueno"},
        {sin_apertura, "mala", "CONTRASENA", false, {}, {}},
        {permisivo, std::nullopt, "", false, "", std::nullopt},
    };
    Motor m(plumara_core::pdfium());
    for (const auto &c : casos) {
        SCOPED_TRACE(c.ruta + " / " + c.contrasena.value_or("(sin contraseña)"));
        InfoDocumento i;
        // An empty text means that nothing was thrown, so the same line checks both the failures
        // and the successful openings.
        EXPECT_EQ(error_de([&] { i = abrir_pdf(m, c.ruta, c.contrasena); }), c.error);
        if (!c.error.empty())
            continue;
        EXPECT_TRUE(i.protegido);
        EXPECT_EQ(i.restringido, c.restringido);
        EXPECT_EQ(i.paginas.size(), 2u);
        auto &d = m.doc(i.id);
        EXPECT_EQ(d.proteccion->apertura, c.apertura);
        EXPECT_EQ(d.proteccion->permisos_contrasena, c.permisos);
        EXPECT_EQ(d.proteccion->metodo, "AES de 256 bits");
        // The bytes are kept exactly as read, still encrypted, which is what lets an unchanged
        // document be saved back identically.
        EXPECT_EQ(*d.originales, prueba::leer(c.ruta));
    }

    // A failed open takes no id: the next document gets the one after the last that opened.
    struct Fallo {
        std::string ruta;
        std::string error; // the text, or how it starts
    };
    const Fallo fallos[] = {
        {(t / "no-existe.pdf").string(), "no se pudo leer " + (t / "no-existe.pdf").string() +
                                             ": No such file or directory (os error 2)"},
        {archivo(t, "roto.pdf", {'n', 'o'}), "no se pudo abrir «roto.pdf»: "},
        {con_apertura, "CONTRASENA"},
    };
    uint32_t ultimo = abrir_pdf(m, permisivo, std::nullopt).id;
    for (const auto &f : fallos) {
        SCOPED_TRACE(f.ruta);
        auto e = error_de([&] { abrir_pdf(m, f.ruta, std::nullopt); });
        EXPECT_EQ(e.rfind(f.error, 0), 0u) << e;
        // Opening a good file after each failure shows whether an id was lost: it must be exactly
        // one more than the previous.
        EXPECT_EQ(abrir_pdf(m, permisivo, std::nullopt).id, ++ultimo);
    }
}

TEST(DocumentoOrdenes, UnaPaginaQuePdfiumNoCargaNoEscondeLasDemas) {
    prueba::CarpetaTemporal t;
    const auto plano = prueba::pdf_de_prueba({.paginas = 2, .ancho = 300, .alto = 400});
    struct Caso {
        const char *nombre;
        std::function<void(QPDF &)> dano;
    };
    const Caso casos[] = {
        // PDFium trusts the count and cannot find the pages it promises, even once rewritten.
        {"cuenta-de-mas.pdf",
         [](QPDF &q) {
             // The tree promises 4 pages and holds 2.
             q.getRoot().getKey("/Pages").replaceKey("/Count", QPDFObjectHandle::newInteger(4));
         }},
        // A kid that points back at the tree itself, between the two real pages.
        {"hijo-ciclico.pdf",
         [](QPDF &q) {
             auto arbol = q.getRoot().getKey("/Pages");
             auto hijos = arbol.getKey("/Kids");
             // The list becomes page, tree, page, with the count raised to 3 to match its entries.
             hijos.insertItem(1, arbol);
             arbol.replaceKey("/Count", QPDFObjectHandle::newInteger(3));
         }},
    };
    Motor m(plumara_core::pdfium());
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto ruta = archivo(t, c.nombre, prueba::con_objetos(plano, c.dano));
        InfoDocumento i;
        ASSERT_EQ(error_de([&] { i = abrir_pdf(m, ruta, std::nullopt); }), "");
        // The summary must have one entry for every page PDFium counts, including those that fail
        // to load, so that indexes mean the same in both. The loop relies on it.
        ASSERT_EQ(i.paginas.size(), static_cast<size_t>(m.doc(i.id).pdf.paginas()));
        int buenas = 0, malas = 0;
        for (size_t k = 0; k < i.paginas.size(); ++k) {
            SCOPED_TRACE(k);
            // The page is created inside the lambda that captures its error, so it needs a place
            // outside to outlive it; it stays empty when loading fails.
            std::optional<plumara_core::PaginaPdfium> p;
            std::string e = error_de([&] { p.emplace(pagina(m, i.id, k)); });
            if (e.empty()) {
                ++buenas;
                EXPECT_EQ(i.paginas[k].ancho, 300);
                EXPECT_EQ(i.paginas[k].alto, 400);
                EXPECT_FALSE(render_pagina_png_con(*p, 1, true).empty());
            } else {
                // The page's own error, and the size of a page without a box qpdf can read.
                ++malas;
                EXPECT_EQ(i.paginas[k].ancho, 612);
                EXPECT_EQ(i.paginas[k].alto, 792);
            }
        }
        // Both real pages must survive, wherever they end up among the indexes. The number of bad
        // ones is left open, but there must be at least one, or the damage would have tested
        // nothing.
        EXPECT_EQ(buenas, 2);
        EXPECT_GE(malas, 1);
    }
}

TEST(DocumentoOrdenes, UnaRutaRelativaQuedaAbsoluta) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "rel.pdf", prueba::pdf_de_prueba());
    auto antes = fs::current_path();
    fs::current_path(t.ruta());
    Motor m(plumara_core::pdfium());
    auto i = abrir_pdf(m, "rel.pdf", std::nullopt);
    // The old directory is restored before the comparison. The path must already have been made
    // absolute while opening, when "rel.pdf" still meant the file in the temporary folder.
    fs::current_path(antes);
    EXPECT_EQ(i.ruta, (t / "rel.pdf").string());
    EXPECT_EQ(i.nombre, "rel.pdf");
}

TEST(DocumentoOrdenes, AbrirPorUnaRutaSinNombre) {
    prueba::CarpetaTemporal t;
    Motor m(plumara_core::pdfium());
    // A path that ends in a parent step has no last component.
    auto e = error_de([&] { abrir_pdf(m, (t / "..").string(), std::nullopt); });
    EXPECT_NE(e.find("no se pudo leer"), std::string::npos);
}

TEST(DocumentoOrdenes, GuardarProtegidos) {
    prueba::CarpetaTemporal t;
    auto plano = prueba::pdf_de_prueba({.paginas = 2});
    auto con_apertura = archivo(
        t, "apertura.pdf",
        prueba::con_qpdf(plano, {"--encrypt", "usuario", "dueno", "256", "--modify=none", "--"}));
    auto permisivo = archivo(t, "permisivo.pdf",
                             prueba::con_qpdf(plano, {"--encrypt", "", "dueno", "256", "--"}));
    Motor m(plumara_core::pdfium());

    // Unchanged: the protected bytes go back exactly as read.
    auto a = abrir_pdf(m, con_apertura, "usuario");
    // Saving needs no permissions password here, even though the document is restricted, because
    // no change has been made.
    guardar(m, a.id, (t / "copia.pdf").string());
    EXPECT_EQ(prueba::leer(t / "copia.pdf"), prueba::leer(con_apertura));

    // Changed without the permissions password: refused; with it: protected again.
    EXPECT_EQ(error_de([&] { m.aplicar_como(a.id, girado(m, a.id), "Girar", Cambio::Paginas); }),
              "PERMISOS");
    // Sets the password directly on the open document; from here on the same change that was
    // refused is accepted.
    m.doc(a.id).proteccion->permisos_contrasena = "dueno";
    m.aplicar_como(a.id, girado(m, a.id), "Girar", Cambio::Paginas);
    // Saving clears the modified mark and takes the new file's name, but it adds no revision and
    // keeps the undo step.
    auto guardado = guardar(m, a.id, (t / "cambiado.pdf").string());
    EXPECT_FALSE(guardado.modificado);
    EXPECT_EQ(guardado.nombre, "cambiado.pdf");
    EXPECT_EQ(guardado.revision, 2u);
    EXPECT_EQ(guardado.deshacer, "Girar");
    auto b = abrir_pdf(m, (t / "cambiado.pdf").string(), "usuario");
    // The new file has both original passwords and its restrictions: "usuario" opens it
    // restricted, "dueno" opens it in full, and without a password it does not open.
    EXPECT_TRUE(b.restringido);
    EXPECT_EQ(b.paginas[0].ancho, 792.0f);
    EXPECT_FALSE(abrir_pdf(m, (t / "cambiado.pdf").string(), "dueno").restringido);
    EXPECT_EQ(error_de([&] { abrir_pdf(m, (t / "cambiado.pdf").string(), std::nullopt); }),
              "CONTRASENA");
    EXPECT_TRUE(viajar(m, a.id, true).modificado); // undo after a save

    // Opened with the permissions password only: the opening password is unknown.
    auto c = abrir_pdf(m, con_apertura, "dueno");
    guardar(m, c.id, (t / "sin-cambios.pdf").string());
    EXPECT_EQ(prueba::leer(t / "sin-cambios.pdf"), prueba::leer(con_apertura));
    m.aplicar_como(c.id, girado(m, c.id), "Girar", Cambio::Paginas);
    // The change itself was allowed, but the file cannot be encrypted again without the opening
    // password, so saving is where it fails.
    EXPECT_EQ(error_de([&] { guardar(m, c.id, std::nullopt); }),
              "para guardar este documento protegido hace falta su contraseña de apertura: "
              "vuelve a abrirlo con ella");

    // Restricted, changed through a permitted kind, no permissions password: "PERMISOS".
    auto libre = archivo(
        t, "libre.pdf",
        prueba::con_qpdf(plano, {"--encrypt", "", "dueno", "256", "--modify=annotate", "--"}));
    auto d = abrir_pdf(m, libre, std::nullopt);
    // Permission is checked against the kind the caller declares, not against the bytes: these
    // turn a page, yet they pass as a comment, which --modify=annotate permits. Saving then still
    // asks for the permissions password.
    m.aplicar_como(d.id, girado(m, d.id), "Comentario", Cambio::Comentarios);
    EXPECT_EQ(error_de([&] { guardar(m, d.id, std::nullopt); }), "PERMISOS");

    // No passwords at all and nothing restricted: saved protected again, still open to all.
    auto e = abrir_pdf(m, permisivo, std::nullopt);
    m.aplicar_como(e.id, girado(m, e.id), "Girar", Cambio::Paginas);
    guardar(m, e.id, (t / "permisivo2.pdf").string());
    auto f = abrir_pdf(m, (t / "permisivo2.pdf").string(), std::nullopt);
    EXPECT_TRUE(f.protegido);
    EXPECT_FALSE(f.restringido);
    EXPECT_EQ(f.paginas[0].ancho, 792.0f);
}

// Files whose permissions password is the opening one (as some libraries write by default), or
// where both are empty: whoever opens them holds every right, and a change must still be savable.
TEST(DocumentoOrdenes, GuardarProtegidosConLaMismaContrasenaParaAbrirYPermisos) {
    prueba::CarpetaTemporal t;
    auto plano = prueba::pdf_de_prueba({.paginas = 2});
    struct Caso {
        const char *nombre;
        std::vector<std::string> qpdf;
        std::optional<std::string> contrasena;
    };
    // qpdf is told to forbid changes in every case, yet none may open as restricted, since the
    // password used, or its absence, also matches the permissions one. The RC4 case repeats this
    // with an older cipher, which qpdf accepts only with the weak-crypto option.
    const Caso casos[] = {
        {"iguales-256.pdf",
         {"--encrypt", "x", "x", "256", "--print=none", "--modify=none", "--"},
         "x"},
        {"iguales-rc4.pdf",
         {"--allow-weak-crypto", "--encrypt", "x", "x", "128", "--use-aes=n", "--modify=none",
          "--"},
         "x"},
        {"vacias.pdf", {"--encrypt", "", "", "256", "--modify=none", "--"}, std::nullopt},
    };
    Motor m(plumara_core::pdfium());
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto ruta = archivo(t, c.nombre, prueba::con_qpdf(plano, c.qpdf));
        auto a = abrir_pdf(m, ruta, c.contrasena);
        EXPECT_FALSE(a.restringido);
        m.aplicar_como(a.id, girado(m, a.id), "Girar", Cambio::Paginas);
        auto guardado = (t / (std::string("nuevo-") + c.nombre)).string();
        EXPECT_EQ(error_de([&] { guardar(m, a.id, guardado); }), "");
        // If saving failed, it has already been reported above; opening a file that is not there
        // would only throw and end the remaining cases.
        if (!fs::exists(guardado))
            continue;
        auto b = abrir_pdf(m, guardado, c.contrasena);
        EXPECT_TRUE(b.protegido);
        EXPECT_FALSE(b.restringido);
        EXPECT_EQ(b.paginas[0].ancho, 792.0f);
        // With two empty passwords the file is meant to open without one, so there is no refusal
        // to check.
        if (c.contrasena) {
            EXPECT_EQ(error_de([&] { abrir_pdf(m, guardado, std::nullopt); }), "CONTRASENA");
        }
    }
}

TEST(DocumentoOrdenes, GuardarEscribeUnTemporalYLoRenombra) {
    struct Caso {
        const char *destino;
        const char *temporal;
    };
    // The temporary name sits beside the target, with its extension set to a lower-case .pdf and
    // the suffix added: "informe" gains an extension, "informe.PDF" has its own replaced, and
    // "a.b.pdf" loses nothing, as only the last extension counts.
    const Caso casos[] = {{"informe", "informe.pdf.plumara-tmp"},
                          {"informe.pdf", "informe.pdf.plumara-tmp"},
                          {"informe.PDF", "informe.pdf.plumara-tmp"},
                          {"a.b.pdf", "a.b.pdf.plumara-tmp"}};
    for (const auto &c : casos)
        EXPECT_EQ(ruta_temporal(fs::path("/x") / c.destino), fs::path("/x") / c.temporal);

    prueba::CarpetaTemporal t;
    Motor m(plumara_core::pdfium());
    auto id = m.registrar(prueba::pdf_de_prueba(), std::nullopt, "Sin título.pdf");
    // A document that has never had a path cannot be saved without being given one.
    EXPECT_EQ(error_de([&] { guardar(m, id, std::nullopt); }), "SIN_RUTA");
    EXPECT_EQ(error_de([&] { guardar(m, 99, std::nullopt); }), "documento cerrado");

    // A stale temporary file that is a link elsewhere is replaced, never followed.
    prueba::escribir(t / "victima", std::vector<uint8_t>{'v'});
    fs::create_symlink(t / "victima", t / "informe.pdf.plumara-tmp");
    // The target already exists with mode 0640, so the check further down can tell whether the new
    // file takes over its permissions.
    prueba::escribir(t / "informe", std::vector<uint8_t>{'a'});
    ::chmod((t / "informe").c_str(), 0640);
    // The target is used exactly as given: "informe" does not gain an extension, which is added
    // only to the temporary name.
    auto i = guardar(m, id, (t / "informe").string());
    EXPECT_EQ(i.ruta, (t / "informe").string());
    EXPECT_EQ(i.nombre, "informe");
    EXPECT_EQ(prueba::leer(t / "victima"), std::vector<uint8_t>{'v'});
    // The renamed file holds the document's current bytes, and the temporary name is gone
    // afterwards.
    EXPECT_EQ(prueba::leer(t / "informe"), *m.doc(id).bytes);
    EXPECT_FALSE(fs::exists(t / "informe.pdf.plumara-tmp"));
    EXPECT_EQ(fs::status(t / "informe").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // A target that can never become a file is refused before anything is touched: a stale
    // file under the temporary name stays, nothing is created, the document keeps its path.
    fs::create_directory(t / "carpeta");
    struct Rechazo {
        std::string destino;
        std::string error;
    };
    // A trailing slash means a folder whether it exists or not, so "nueva/" gets the same error as
    // the real folder. An empty path has its own.
    const Rechazo rechazos[] = {
        {(t / "carpeta").string(), "Is a directory (os error 21)"},
        {(t / "carpeta").string() + "/", "Is a directory (os error 21)"},
        {(t / "nueva").string() + "/", "Is a directory (os error 21)"},
        {"", "No such file or directory (os error 2)"},
    };
    auto cwd = fs::current_path();
    fs::current_path(t.ruta()); // where an empty path would lead
    for (const auto &r : rechazos) {
        SCOPED_TRACE(r.destino);
        // The witness file takes the very name that saving would use for its temporary file, so
        // any attempt to write would replace or remove it.
        fs::path testigo = ruta_temporal(r.destino);
        // An empty parent means the current directory. For "nueva/" the parent does not exist, so
        // no witness can be placed, and the check after the loop covers that case.
        bool con_testigo =
            fs::is_directory(testigo.parent_path().empty() ? fs::path(".") : testigo.parent_path());
        if (con_testigo)
            prueba::escribir(testigo, std::vector<uint8_t>{'v'});
        EXPECT_EQ(error_de([&] { guardar(m, id, r.destino); }), r.error);
        if (con_testigo) {
            EXPECT_TRUE(fs::exists(testigo) && prueba::leer(testigo) == std::vector<uint8_t>{'v'});
            // Removed so that the folder is empty again for the check after the loop.
            fs::remove(testigo);
        }
        // A refused save must not change where the document believes it is stored.
        EXPECT_EQ(m.doc(id).ruta, t / "informe");
    }
    fs::current_path(cwd);
    EXPECT_TRUE(fs::is_empty(t / "carpeta"));
    EXPECT_FALSE(fs::exists(t / "nueva"));

    // When the temporary file cannot be written the target stays as it was.
    prueba::escribir(t / "fijo.pdf", std::vector<uint8_t>{'f'});
    // A folder under the temporary name makes writing fail even for a user who can write
    // everywhere.
    fs::create_directory(t / "fijo.pdf.plumara-tmp");
    auto e = error_de([&] { guardar(m, id, (t / "fijo.pdf").string()); });
    EXPECT_EQ(e.rfind("no se pudo escribir " + (t / "fijo.pdf.plumara-tmp").string() + ": ", 0), 0u)
        << e;
    EXPECT_EQ(prueba::leer(t / "fijo.pdf"), std::vector<uint8_t>{'f'});
    EXPECT_EQ(m.doc(id).ruta, t / "informe");
    // Root ignores permission bits, so the read-only folder would not stop it and the case is
    // skipped.
    if (::geteuid() != 0) {
        fs::create_directory(t / "solo-lectura");
        prueba::escribir(t / "solo-lectura" / "x.pdf", std::vector<uint8_t>{'x'});
        // Without write permission on the folder the temporary file cannot be created. The file
        // inside is still writable by itself, so its unchanged content shows that saving does not
        // fall back to writing over the target.
        fs::permissions(t / "solo-lectura", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_NE(error_de([&] { guardar(m, id, (t / "solo-lectura" / "x.pdf").string()); }), "");
        EXPECT_EQ(prueba::leer(t / "solo-lectura" / "x.pdf"), std::vector<uint8_t>{'x'});
    }
}

} // namespace prueba_documento

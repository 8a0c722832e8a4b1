// Protecting, unlocking and unprotecting an open document through the headless driver; the saved
// files checked with qpdf --show-encryption and qpdf --check.

#include "soporte/ordenes.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace prueba_seguridad {

using plumara_app_lib::Json;
using prueba::error;
using prueba::ok;
using prueba::Ordenes;
namespace fs = std::filesystem;

namespace {

// The same shape serves as the `permisos` argument and as what `estado_seguridad` reports, so one
// constant is both request and expected answer. Every field must be present: a request with an
// unknown value in one of them is refused as invalid arguments.
const Json TODOS = Json::parse(
    R"({"impresion": "AltaResolucion", "cambios": "Todos", "copiar": true, "accesibilidad": true})");
// Accessibility stays granted while printing, changes and copying are closed, so a file protected
// with this set counts as restricted.
const Json SIN_CAMBIOS = Json::parse(
    R"({"impresion": "No", "cambios": "Ninguno", "copiar": false, "accesibilidad": true})");

// Adds the two status queries to the shared fixture, whose inherited constructor writes the bytes,
// opens them without a password and fills `id`. Both go through `ok`, so an error answer records a
// test failure and gives back null, and the comparisons that follow fail too instead of crashing.
struct Abierto : prueba::Abierto {
    using prueba::Abierto::Abierto;
    Json estado() { return ok(o("estado_seguridad", {{"id", id}})); }
    Json info() { return ok(o("info_documento", {{"id", id}})); }
};

// qpdf's view of a file's encryption, read with `contrasena`.
std::string cifrado_qpdf(const fs::path &ruta, const std::string &contrasena) {
    // qpdf exits with 0 only when it finds neither errors nor warnings (warnings alone give 3), so
    // this demands a clean read with the given password. The expectations don't stop the function,
    // which still returns whatever qpdf printed.
    auto c = prueba::ejecutar({"qpdf", "--password=" + contrasena, "--check", ruta.string()});
    EXPECT_EQ(c.estado, 0) << c.salida << c.errores;
    auto s =
        prueba::ejecutar({"qpdf", "--password=" + contrasena, "--show-encryption", ruta.string()});
    EXPECT_EQ(s.estado, 0) << s.errores;
    return s.salida;
}

bool contiene(const std::string &texto, const std::string &parte) {
    return texto.find(parte) != std::string::npos;
}

// Makes a two-page file with an empty opening password, "dueno" as permissions password and a
// 256-bit key. Because the opening password is empty, `Abierto` can open the result without giving
// one.
prueba::Bytes cifrado(const std::vector<std::string> &opciones) {
    std::vector<std::string> args = {"--encrypt", "", "dueno", "256"};
    // qpdf reads these restrictions by position: they have to stand after the key length and
    // before the "--" that closes the encryption options.
    args.insert(args.end(), opciones.begin(), opciones.end());
    args.push_back("--");
    return prueba::con_qpdf(prueba::pdf_de_prueba({.paginas = 2}), args);
}

} // namespace

TEST(SeguridadOrdenes, EstadoDeUnDocumentoSinProteccion) {
    Abierto a(prueba::pdf_de_prueba({.paginas = 1}));
    // With no protection everything is granted and the permissions count as unlocked, while
    // `metodo` is null rather than an empty string.
    EXPECT_EQ(a.estado(), Json({{"protegido", false},
                                {"metodo", nullptr},
                                {"requiere_apertura", false},
                                {"permisos", TODOS},
                                {"restringe", false},
                                {"permisos_desbloqueados", true}}));
    EXPECT_EQ(error(a.o("desbloquear_permisos", {{"id", a.id}, {"contrasena", "x"}})),
              "el documento no está protegido");
    EXPECT_EQ(error(a.o("quitar_seguridad", {{"id", a.id}})), "el documento no está protegido");
}

// What each combination of passwords stores, what the status reports and what a save writes.
TEST(SeguridadOrdenes, ProtegerGuardaLosAjustes) {
    struct Caso {
        std::string apertura, permisos_c;
        Json permisos;
        bool requiere_apertura, restringe, desbloqueados;
        Json guardados;
        std::string en_qpdf; // a line of qpdf --show-encryption
    };
    // `restringe` follows the stored permissions and `desbloqueados` the permissions password. Row
    // two stores SIN_CAMBIOS under a password just set, so it is restricted and unlocked at once;
    // row three has a password but grants everything, so nothing is restricted; row one has no
    // such password and reports false for both.
    const Caso casos[] = {
        // Without a permissions password everything is granted, whatever was asked.
        {"abrir", "", SIN_CAMBIOS, true, false, false, TODOS, "modify anything: allowed"},
        {"", "dueno", SIN_CAMBIOS, false, true, true, SIN_CAMBIOS, "modify anything: not allowed"},
        {"abrir", "dueno", TODOS, true, false, true, TODOS, "modify anything: allowed"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.apertura + " / " + c.permisos_c);
        Abierto a(prueba::pdf_de_prueba({.paginas = 2}));
        // Opening gives revision 1 and this rotation makes it 2, with an undo step of its own.
        // That gives the checks after protecting something to compare with.
        ok(a.o("girar_paginas", {{"id", a.id}, {"paginas", {0}}, {"grados", 90}}));
        auto info = ok(a.o("proteger_documento", {{"id", a.id},
                                                  {"apertura", c.apertura},
                                                  {"permisosContrasena", c.permisos_c},
                                                  {"permisos", c.permisos}}));
        EXPECT_EQ(info["protegido"], true);
        EXPECT_EQ(info["restringido"], false);
        EXPECT_EQ(info["modificado"], true);
        // Still 2, and the undo name is still the rotation's: protecting marks the document as
        // modified but adds neither a revision nor an undo step, so undo would not take the
        // protection off.
        EXPECT_EQ(info["revision"], 2);
        EXPECT_EQ(info["deshacer"], "Girar páginas");
        EXPECT_EQ(a.estado(), Json({{"protegido", true},
                                    {"metodo", "AES de 256 bits"},
                                    {"requiere_apertura", c.requiere_apertura},
                                    {"permisos", c.guardados},
                                    {"restringe", c.restringe},
                                    {"permisos_desbloqueados", c.desbloqueados}}));
        // Not saved since: no file bytes to test a password against.
        EXPECT_EQ(error(a.o("desbloquear_permisos", {{"id", a.id}, {"contrasena", "dueno"}})),
                  "el documento no está protegido");

        auto ruta = a.guardado();
        // Row two has an empty opening password, which is also the one qpdf is given here.
        auto enc = cifrado_qpdf(ruta, c.apertura);
        // Revision 6 of the standard security handler is the AES-256 one of PDF 2.0, so the saved
        // file is checked against the method name the status gave.
        EXPECT_TRUE(contiene(enc, "R = 6")) << enc;
        EXPECT_TRUE(contiene(enc, c.en_qpdf)) << enc;
        // Only rows with an opening password can be refused here; the file of row two opens for
        // anyone, since its opening password is empty.
        if (!c.apertura.empty()) {
            auto sin = prueba::ejecutar({"qpdf", "--check", ruta.string()});
            EXPECT_NE(sin.estado, 0) << "se abre sin la contraseña de apertura";
        }
        // Saved: the permissions password is tested against the new file; the opening one is
        // not a permissions password.
        if (!c.permisos_c.empty())
            ok(a.o("desbloquear_permisos", {{"id", a.id}, {"contrasena", c.permisos_c}}));
        else
            EXPECT_EQ(error(a.o("desbloquear_permisos", {{"id", a.id}, {"contrasena", "abrir"}})),
                      "la contraseña de permisos no es correcta");
    }
}

// A file restricted by its permissions password: nothing about its protection changes until the
// password is given.
TEST(SeguridadOrdenes, DocumentoRestringidoHastaDesbloquear) {
    Abierto a(cifrado({"--modify=none"}));
    EXPECT_EQ(a.info()["restringido"], true);
    auto e = a.estado();
    // The file is encrypted, yet its opening password is empty, so nobody is asked for one.
    EXPECT_EQ(e["requiere_apertura"], false);
    EXPECT_EQ(e["restringe"], true);
    EXPECT_EQ(e["permisos_desbloqueados"], false);
    EXPECT_EQ(e["metodo"], "AES de 256 bits");

    // These arguments are valid in themselves, with two different passwords and a complete
    // permission set, so the refusal can only come from the restriction on the open file.
    const Json proteger = {
        {"id", a.id}, {"apertura", "nueva"}, {"permisosContrasena", "otra"}, {"permisos", TODOS}};
    EXPECT_EQ(error(a.o("proteger_documento", proteger)), "PERMISOS");
    EXPECT_EQ(error(a.o("quitar_seguridad", {{"id", a.id}})), "PERMISOS");
    // The password checks come first.
    EXPECT_EQ(error(a.o("proteger_documento", {{"id", a.id},
                                               {"apertura", "igual"},
                                               {"permisosContrasena", "igual"},
                                               {"permisos", TODOS}})),
              "la contraseña de permisos debe ser distinta de la de apertura");
    // The empty password does open this file, but as the opening password; it must not pass for
    // the permissions one.
    EXPECT_EQ(error(a.o("desbloquear_permisos", {{"id", a.id}, {"contrasena", ""}})),
              "la contraseña de permisos no es correcta");
    // None of the refused commands above may leave a trace on the document.
    EXPECT_EQ(a.info()["modificado"], false);

    // Unlocking lifts the restriction for this open document only and changes nothing to be saved,
    // so `modificado` stays false.
    auto info = ok(a.o("desbloquear_permisos", {{"id", a.id}, {"contrasena", "dueno"}}));
    EXPECT_EQ(info["restringido"], false);
    EXPECT_EQ(info["modificado"], false);
    EXPECT_EQ(a.estado()["permisos_desbloqueados"], true);

    info = ok(a.o("quitar_seguridad", {{"id", a.id}}));
    EXPECT_EQ(info["protegido"], false);
    EXPECT_EQ(info["modificado"], true);
    // As with protecting, removal marks the document as modified while the revision stays at 1 and
    // there is nothing to undo.
    EXPECT_EQ(info["revision"], 1);
    EXPECT_EQ(info["deshacer"], nullptr);
    EXPECT_EQ(error(a.o("quitar_seguridad", {{"id", a.id}})), "el documento no está protegido");
    // The saved file itself has to have lost its encryption, not just the status of the open
    // document.
    auto enc = cifrado_qpdf(a.guardado(), "");
    EXPECT_TRUE(contiene(enc, "File is not encrypted")) << enc;
}

// Changes allowed but copying or printing forbidden: neither removing the protection nor protecting
// anew (which would write the new permissions) goes without the permissions password.
TEST(SeguridadOrdenes, QuitarOProtegerNecesitanLaContrasenaSiAlgoSeRestringe) {
    // Each pass forbids one thing and leaves changes open, so a refusal based on `cambios` alone
    // would let both commands through.
    for (const char *restriccion : {"--print=none", "--extract=n"}) {
        SCOPED_TRACE(restriccion);
        prueba::CarpetaTemporal t;
        prueba::escribir(t / "a.pdf",
                         prueba::con_qpdf(prueba::pdf_de_prueba({.paginas = 1}),
                                          {"--encrypt", "u", "o", "256", restriccion, "--"}));
        Ordenes o;
        // "u" is the opening password, so the document opens with its permissions still locked.
        // `Abierto` passes no password, which is why the file is written and opened by hand here.
        uint32_t id =
            ok(o("abrir_pdf", {{"ruta", (t / "a.pdf").string()}, {"contrasena", "u"}}))["id"];
        EXPECT_EQ(ok(o("estado_seguridad", {{"id", id}}))["permisos"]["cambios"], "Todos");
        EXPECT_EQ(error(o("quitar_seguridad", {{"id", id}})), "PERMISOS");
        EXPECT_EQ(error(o("proteger_documento", {{"id", id},
                                                 {"apertura", "nueva"},
                                                 {"permisosContrasena", "otra"},
                                                 {"permisos", TODOS}})),
                  "PERMISOS");
        // The refused attempts must leave the original restriction and opening password in place.
        auto e = ok(o("estado_seguridad", {{"id", id}}));
        EXPECT_EQ(e["restringe"], true);
        EXPECT_EQ(e["requiere_apertura"], true);
        EXPECT_EQ(ok(o("info_documento", {{"id", id}}))["modificado"], false);

        // With the permissions password, protecting anew is a change of kind "anything else".
        ok(o("desbloquear_permisos", {{"id", id}, {"contrasena", "o"}}));
        // An empty permissions password grants everything, so the old restriction disappears along
        // with the old passwords.
        ok(o("proteger_documento",
             {{"id", id}, {"apertura", "v"}, {"permisosContrasena", ""}, {"permisos", TODOS}}));
        EXPECT_EQ(ok(o("estado_seguridad", {{"id", id}}))["restringe"], false);
        const auto guardado = t / "b.pdf";
        ok(o("guardar", {{"id", id}, {"ruta", guardado.string()}}));
        // "v" has to open the saved copy. In the "--extract=n" pass this line also shows the
        // restriction really lifted in the file; in the "--print=none" pass copying was already
        // allowed.
        EXPECT_TRUE(contiene(cifrado_qpdf(guardado, "v"), "extract for any purpose: allowed"));
    }
}

// Opened with its permissions password only: the opening password is still unknown.
TEST(SeguridadOrdenes, AbiertoConLaContrasenaDePermisos) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", prueba::con_qpdf(prueba::pdf_de_prueba({.paginas = 1}),
                                                   {"--encrypt", "usuario", "dueno", "256",
                                                    "--print=none", "--"}));
    Ordenes o;
    uint32_t id =
        ok(o("abrir_pdf", {{"ruta", (t / "a.pdf").string()}, {"contrasena", "dueno"}}))["id"];
    auto e = ok(o("estado_seguridad", {{"id", id}}));
    // True although the file was opened without giving the opening password: the status describes
    // the file, not how it was opened.
    EXPECT_EQ(e["requiere_apertura"], true);
    EXPECT_EQ(e["restringe"], true);
    // Opening with the permissions password unlocks at once, with no call to
    // `desbloquear_permisos`, yet the file's own restrictions are still the ones reported.
    EXPECT_EQ(e["permisos_desbloqueados"], true);
    EXPECT_EQ(e["permisos"]["impresion"], "No");
}

TEST(SeguridadOrdenes, Errores) {
    Abierto a(prueba::pdf_de_prueba({.paginas = 1}));
    struct Caso {
        const char *orden;
        Json args;
        std::string error;
    };
    // The driver's first document has id 1 and 9 is never opened. The rows with id 9 fix the order
    // of checks in `proteger_documento`: with both passwords empty the password message wins, and
    // with valid ones the missing document is reported.
    const Caso casos[] = {
        {"estado_seguridad", {{"id", 9}}, "no hay ningún documento abierto con id 9"},
        {"quitar_seguridad", {{"id", 9}}, "documento cerrado"},
        {"desbloquear_permisos", {{"id", 9}, {"contrasena", "x"}}, "documento cerrado"},
        {"proteger_documento",
         {{"id", 9}, {"apertura", "a"}, {"permisosContrasena", "b"}, {"permisos", TODOS}},
         "no hay ningún documento abierto con id 9"},
        {"proteger_documento",
         {{"id", 1}, {"apertura", ""}, {"permisosContrasena", ""}, {"permisos", TODOS}},
         "indica una contraseña de apertura, de permisos o ambas"},
        {"proteger_documento",
         {{"id", 9}, {"apertura", ""}, {"permisosContrasena", ""}, {"permisos", TODOS}},
         "indica una contraseña de apertura, de permisos o ambas"},
        {"proteger_documento",
         {{"id", 1}, {"apertura", "a"}, {"permisosContrasena", "b"}},
         "invalid args `permisos` for command `proteger_documento`"},
        {"proteger_documento",
         {{"id", 1},
          {"apertura", "a"},
          {"permisosContrasena", "b"},
          {"permisos",
           {{"impresion", "Toda"},
            {"cambios", "Todos"},
            {"copiar", true},
            {"accesibilidad", true}}}},
         "invalid args `permisos` for command `proteger_documento`: unknown variant `Toda`"},
        {"desbloquear_permisos",
         {{"id", 1}},
         "invalid args `contrasena` for command `desbloquear_permisos`"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.orden + (" " + c.args.dump()));
        auto e = error(a.o(c.orden, c.args));
        // Compares only the start of the message, since argument errors may go on with details of
        // the parser. A message shorter than the expected text still fails.
        EXPECT_EQ(e.substr(0, c.error.size()), c.error);
    }
    // After all the refused commands the one open document must be as it was.
    EXPECT_EQ(a.estado()["protegido"], false);
    EXPECT_EQ(a.info()["modificado"], false);
}

} // namespace prueba_seguridad

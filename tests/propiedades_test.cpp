// Properties, bookmarks and attachments through the headless driver, checked with qpdf and
// pdfinfo.

#include "ordenes/propiedades.h"
#include "soporte/ordenes.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <filesystem>
#include <map>
#include <sstream>

namespace prueba_propiedades {

using plumara_app_lib::Json;
using prueba::error;
using prueba::ok;
using prueba::Ordenes;
namespace fs = std::filesystem;

namespace {

// The saved document, which qpdf must find sound.
struct Abierto : prueba::Abierto {
    using prueba::Abierto::Abierto;
    // Hides the base method of the same name, so every save made through this type is also checked
    // by qpdf. The check is an EXPECT: a failure is recorded, but the path is still returned and
    // the test continues.
    fs::path guardado(const std::string &nombre = "guardado.pdf") {
        auto ruta = prueba::Abierto::guardado(nombre);
        EXPECT_EQ(prueba::qpdf_check(prueba::leer(ruta)), 0);
        return ruta;
    }
};

// qpdf's outline: [[title, 0-based page or -1], …] in depth-first order with the depth.
Json contorno_qpdf(const fs::path &ruta) {
    auto s = prueba::ejecutar({"qpdf", "--json", "--json-key=outlines", ruta.string()});
    EXPECT_EQ(s.estado, 0) << s.errores;
    Json r = Json::array();
    // A lambda cannot name itself, so it receives itself as self. The explicit void is needed
    // because the recursive call appears before a return type could be deduced.
    auto recorrer = [&](auto &&self, const Json &lista, int nivel) -> void {
        for (const auto &o : lista) {
            // The parent is added before its children, which gives the depth-first order. qpdf
            // counts pages from 1, so 1 becomes 0, and a bookmark without a destination has no
            // number there and becomes -1.
            r.push_back(
                {o["title"],
                 o["destpageposfrom1"].is_number() ? o["destpageposfrom1"].get<int>() - 1 : -1,
                 nivel});
            self(self, o["kids"], nivel + 1);
        }
    };
    recorrer(recorrer, Json::parse(s.salida)["outlines"], 0);
    return r;
}

// Returns qpdf's listing unparsed; callers only search it for the names of the files.
std::string adjuntos_qpdf(const fs::path &ruta) {
    auto s = prueba::ejecutar({"qpdf", "--list-attachments", ruta.string()});
    EXPECT_EQ(s.estado, 0) << s.errores;
    return s.salida;
}

} // namespace

TEST(PropiedadesOrdenes, LeerYFijar) {
    Abierto a(prueba::pdf_de_prueba({.paginas = 3, .version = "1.6"}));
    auto p = ok(a.o("propiedades_documento", {{"id", a.id}}));
    for (const char *k : {"titulo", "autor", "asunto", "palabras_clave", "creador", "creacion"})
        EXPECT_EQ(p[k], nullptr) << k;
    EXPECT_EQ(p["version_pdf"], "1.6");
    EXPECT_EQ(p["paginas"], 3);
    EXPECT_EQ(p["cifrado"], false);

    // The author is a single space on purpose: it is not empty, so it must be stored as it is and
    // not treated as a removal. The keywords go in as "palabras" and are read back as
    // "palabras_clave".
    auto info = ok(a.o("fijar_propiedades", {{"id", a.id},
                                             {"titulo", "Informe año"},
                                             {"autor", " "},
                                             {"asunto", "Asunto"},
                                             {"palabras", "uno, dos"}}));
    EXPECT_EQ(info["deshacer"], "Propiedades del documento");
    EXPECT_EQ(info["modificado"], true);
    // null keeps, empty removes, absent keeps.
    info = ok(a.o("fijar_propiedades", {{"id", a.id}, {"titulo", nullptr}, {"asunto", ""}}));
    // Each successful change adds one to the revision. Two changes lead to 3, so a newly opened
    // document is at 1.
    EXPECT_EQ(info["revision"], 3);

    p = ok(a.o("propiedades_documento", {{"id", a.id}}));
    EXPECT_EQ(p["titulo"], "Informe año");
    EXPECT_EQ(p["autor"], " ");
    EXPECT_EQ(p["asunto"], nullptr);
    EXPECT_EQ(p["palabras_clave"], "uno, dos");
    // The producer was not among the arguments; changing the properties writes it, along with the
    // modification date.
    EXPECT_EQ(p["productor"], "Plumara");
    EXPECT_TRUE(p["modificacion"].is_string());

    auto campos = prueba::pdfinfo(a.guardado());
    EXPECT_EQ(campos["Title"], "Informe año");
    EXPECT_EQ(campos["Keywords"], "uno, dos");
    EXPECT_EQ(campos["Producer"], "Plumara");
    // Uses count because operator[] on a map would insert the missing key and could not tell an
    // absent Subject from an empty one.
    EXPECT_EQ(campos.count("Subject"), 0u);
    EXPECT_EQ(campos["Metadata Stream"], "yes");
}

TEST(PropiedadesOrdenes, MarcadoresEscritosYLeidos) {
    Abierto a(prueba::pdf_de_prueba({.paginas = 3}));
    // The reply is a pair: the tree of bookmarks, and whether it can be edited. A document without
    // bookmarks is still editable.
    EXPECT_EQ(ok(a.o("marcadores_documento", {{"id", a.id}})), Json::parse("[[], true]"));

    // Covers a nested child, a destination with and without a height, and a bookmark with no page
    // at all. The tree read back must be equal to this one, nulls and open states included.
    const Json arbol = Json::parse(R"([
        {"titulo": "Capítulo 1", "pagina": 0, "y": 700, "abierto": true, "hijos": [
            {"titulo": "Sección", "pagina": 1, "y": null, "abierto": false, "hijos": []}]},
        {"titulo": "Sin destino", "pagina": null, "y": null, "abierto": false, "hijos": []},
        {"titulo": "Final", "pagina": 2, "y": null, "abierto": false, "hijos": []}])");
    auto info = ok(a.o("fijar_marcadores", {{"id", a.id}, {"marcadores", arbol}}));
    EXPECT_EQ(info["deshacer"], "Marcadores");
    auto leido = ok(a.o("marcadores_documento", {{"id", a.id}}));
    EXPECT_EQ(leido[1], true);
    EXPECT_EQ(leido[0], arbol);
    // qpdf reads the saved file independently of the code under test. "Sección" is at depth 1 on
    // page 1, and "Sin destino" shows -1 for its null page.
    EXPECT_EQ(contorno_qpdf(a.guardado()),
              Json::parse(R"([["Capítulo 1", 0, 0], ["Sección", 1, 1], ["Sin destino", -1, 0],
                              ["Final", 2, 0]])"));

    // A page past the end names the bookmark and changes nothing.
    Json malo = Json::parse(R"([{"titulo": "Fuera", "pagina": 3, "abierto": true, "hijos": []}])");
    // Pages count from 0, so 3 is the first index outside a document of three pages. The missing
    // "y" is not what is refused.
    EXPECT_EQ(error(a.o("fijar_marcadores", {{"id", a.id}, {"marcadores", malo}})),
              "el marcador «Fuera» apunta a una página que no existe");
    // Only the first order changed the document: the revision went from 1 to 2 and the refused one
    // left it there.
    EXPECT_EQ(ok(a.o("info_documento", {{"id", a.id}}))["revision"], 2);

    // Removing them all.
    ok(a.o("fijar_marcadores", {{"id", a.id}, {"marcadores", Json::array()}}));
    EXPECT_EQ(ok(a.o("marcadores_documento", {{"id", a.id}})), Json::parse("[[], true]"));
    // Saved under another name, so this file does not replace the one written earlier.
    EXPECT_EQ(contorno_qpdf(a.guardado("vacio.pdf")), Json::array());
}

// Bytes the object model refuses (an /Outlines that leads to no dictionary) are answered from
// PDFium, as not editable.
TEST(PropiedadesOrdenes, MarcadoresDePdfiumCuandoNoSeLeen) {
    // Makes /Outlines point to the integer 5 instead of a dictionary. The document still opens,
    // but its bookmarks cannot be read as a tree.
    auto pdf = prueba::con_objetos(prueba::pdf_de_prueba({.paginas = 2}), [](QPDF &q) {
        q.getRoot().replaceKey("/Outlines", q.makeIndirectObject(QPDFObjectHandle::newInteger(5)));
    });
    Abierto a(pdf);
    auto r = ok(a.o("marcadores_documento", {{"id", a.id}}));
    // PDFium finds no bookmarks here either, so the list is empty; the false is what separates
    // this from a document that simply has none.
    EXPECT_EQ(r, Json::parse("[[], false]"));
}

TEST(PropiedadesOrdenes, Adjuntos) {
    Abierto a(prueba::pdf_de_prueba({.paginas = 1}));
    // The first content is 5000 bytes long and its replacement 5, so the size listed later tells
    // which of the two is stored.
    const std::string datos(5000, 'x');
    prueba::escribir(a.t / "notas.txt", std::vector<uint8_t>(datos.begin(), datos.end()));
    prueba::escribir(a.t / "Año.csv", std::vector<uint8_t>{'1', ';', '2'});
    EXPECT_EQ(ok(a.o("adjuntos_documento", {{"id", a.id}})), Json::array());

    auto info =
        ok(a.o("agregar_adjunto",
               {{"id", a.id}, {"ruta", (a.t / "notas.txt").string()}, {"descripcion", "Primera"}}));
    EXPECT_EQ(info["deshacer"], "Adjuntar archivo");
    // No description is given, which the listing below shows as null. The accent in the name
    // checks that it survives both the listing and the saved file.
    ok(a.o("agregar_adjunto", {{"id", a.id}, {"ruta", (a.t / "Año.csv").string()}}));
    // The same name again replaces the first one, with the new content.
    prueba::escribir(a.t / "notas.txt", std::vector<uint8_t>{'n', 'u', 'e', 'v', 'o'});
    ok(a.o("agregar_adjunto", {{"id", a.id}, {"ruta", (a.t / "notas.txt").string()}}));
    // There is one entry for notas.txt, not two, with the size of "nuevo". Its description is null
    // because the replacing call gave none: "Primera" does not carry over from the first
    // attachment.
    EXPECT_EQ(ok(a.o("adjuntos_documento", {{"id", a.id}})), Json::parse(R"([
        {"nombre": "Año.csv", "descripcion": null, "tamano": 3},
        {"nombre": "notas.txt", "descripcion": null, "tamano": 5}])"));
    auto lista = adjuntos_qpdf(a.guardado());
    EXPECT_NE(lista.find("Año.csv"), std::string::npos) << lista;
    EXPECT_NE(lista.find("notas.txt"), std::string::npos) << lista;

    // Exporting replaces an existing file and leaves the history alone.
    prueba::escribir(a.t / "salida.txt", std::vector<uint8_t>(100, 'z'));
    // The whole reply is kept and compared after the export, so the revision, the undo label and
    // the modified mark must all stay the same.
    const auto antes = ok(a.o("info_documento", {{"id", a.id}}));
    EXPECT_EQ(
        ok(a.o("exportar_adjunto",
               {{"id", a.id}, {"nombre", "notas.txt"}, {"ruta", (a.t / "salida.txt").string()}})),
        nullptr);
    // The old file held 100 bytes and the new content has 5, so any remainder of the old one would
    // show up here.
    EXPECT_EQ(prueba::como_texto(prueba::leer(a.t / "salida.txt")), "nuevo");
    EXPECT_EQ(ok(a.o("info_documento", {{"id", a.id}})), antes);

    info = ok(a.o("quitar_adjunto", {{"id", a.id}, {"nombre", "notas.txt"}}));
    EXPECT_EQ(info["deshacer"], "Quitar adjunto");
    EXPECT_EQ(ok(a.o("adjuntos_documento", {{"id", a.id}})).size(), 1u);
    // Checks a fresh save too, since the removal has to reach the file and not just the listing.
    lista = adjuntos_qpdf(a.guardado("sin.pdf"));
    EXPECT_EQ(lista.find("notas.txt"), std::string::npos) << lista;
}

// Refusals in the order the checks run; none of them changes the document.
TEST(PropiedadesOrdenes, Errores) {
    // The cases below write the id as 1, which relies on this being the first document its driver
    // opens. No document has id 9.
    Abierto a(prueba::pdf_de_prueba({.paginas = 1}));
    prueba::escribir(a.t / "x.txt", std::vector<uint8_t>{'x'});
    // Gives the document one attachment to look for, and takes the revision from 1 to 2.
    ok(a.o("agregar_adjunto", {{"id", a.id}, {"ruta", (a.t / "x.txt").string()}}));
    const std::string falta = (a.t / "no-existe.txt").string();
    const std::string x = (a.t / "x.txt").string();
    struct Caso {
        const char *orden;
        Json args;
        std::string error;
    };
    // Arguments are checked before anything else. When attaching, the file is read before the
    // document is looked up: with the unknown id 9, a missing path gives the reading error and
    // only a readable one gets as far as the error about the id. Attachment names must match
    // exactly, so "X.txt" and "x.txt " with a trailing space do not find "x.txt". Exporting does
    // not create missing folders.
    const Caso casos[] = {
        {"propiedades_documento", Json::object(),
         "invalid args `id` for command `propiedades_documento`"},
        {"propiedades_documento", {{"id", 9}}, "no hay ningún documento abierto con id 9"},
        {"marcadores_documento", {{"id", 9}}, "no hay ningún documento abierto con id 9"},
        {"fijar_propiedades",
         {{"id", 1}, {"titulo", 3}},
         "invalid args `titulo` for command `fijar_propiedades`: invalid type: integer `3`, "
         "expected a string"},
        {"fijar_marcadores",
         {{"id", 1}, {"marcadores", {{{"titulo", "a"}, {"hijos", Json::array()}}}}},
         "invalid args `marcadores` for command `fijar_marcadores`: missing field `abierto`"},
        {"fijar_marcadores",
         {{"id", 1},
          {"marcadores",
           {{{"titulo", "a"}, {"pagina", -1}, {"abierto", true}, {"hijos", Json::array()}}}}},
         "invalid args `marcadores` for command `fijar_marcadores`: invalid value: integer `-1`"},
        {"agregar_adjunto", {{"id", 9}, {"ruta", falta}}, "no se pudo leer " + falta},
        {"agregar_adjunto", {{"id", 9}, {"ruta", x}}, "no hay ningún documento abierto con id 9"},
        {"quitar_adjunto",
         {{"id", 1}, {"nombre", "X.txt"}},
         "no hay ningún adjunto llamado «X.txt»"},
        {"exportar_adjunto",
         {{"id", 1}, {"nombre", "x.txt "}, {"ruta", (a.t / "s").string()}},
         "no hay ningún adjunto llamado «x.txt »"},
        {"exportar_adjunto",
         {{"id", 1}, {"nombre", "x.txt"}, {"ruta", (a.t / "no/hay/carpeta").string()}},
         "No such file or directory"},
        {"exportar_adjunto", {{"id", 1}, {"nombre", "x.txt"}}, "invalid args `ruta`"},
    };
    for (const auto &c : casos) {
        // The parentheses matter: they build a std::string first, as two plain C strings cannot be
        // added.
        SCOPED_TRACE(c.orden + (" " + c.args.dump()));
        auto e = error(a.o(c.orden, c.args));
        // Compares only as many characters as the case gives, so an entry may hold just the start
        // of a message, as the last one does with "invalid args `ruta`".
        EXPECT_EQ(e.substr(0, c.error.size()), c.error);
    }
    // Still 2, the revision left by the attachment added at the start.
    EXPECT_EQ(ok(a.o("info_documento", {{"id", 1}}))["revision"], 2);
}

TEST(PropiedadesOrdenes, NombreDelAdjunto) {
    using plumara_app_lib::propiedades_ordenes::nombre_adjunto;
    // The name is the last component of the path. A path ending in ".." or in a slash has no
    // usable one and falls back to "adjunto". The byte ff is not valid UTF-8 and is replaced by
    // U+FFFD, whose three bytes are ef bf bd.
    const std::pair<std::string, std::string> casos[] = {
        {"/tmp/a/notas.txt", "notas.txt"},
        {"/tmp/a/..", "adjunto"},
        {"/tmp/a/", "adjunto"},
        {"/tmp/a/b\xff.txt", "b\xef\xbf\xbd.txt"},
    };
    for (const auto &[ruta, nombre] : casos)
        EXPECT_EQ(nombre_adjunto(ruta), nombre) << ruta;
}

} // namespace prueba_propiedades

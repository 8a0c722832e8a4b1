// The page commands through the headless driver, checked with qpdf, pdftotext and pdfinfo.

#include "motor/documento.h"
#include "soporte/ordenes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include <qpdf/QPDF.hh>

namespace prueba_paginas {

using plumara_app_lib::Json;
using prueba::Bytes;
using prueba::error;
using prueba::ok;
using prueba::Ordenes;
namespace fs = std::filesystem;

namespace {

// The texts of every page ("P1", "P2" … for pdf_de_prueba pages), by pdftotext.
std::vector<std::string> textos(const fs::path &ruta) {
    // Each file whose texts are read also passes qpdf's check, so the tests that compare texts
    // verify the structure of the result as well.
    auto pdf = prueba::leer(ruta);
    EXPECT_EQ(prueba::qpdf_check(pdf), 0) << ruta;
    std::vector<std::string> r;
    for (int i = 1; i <= prueba::paginas_qpdf(pdf); ++i)
        r.push_back(prueba::texto_de_pagina(pdf, i));
    return r;
}

// One value per page from `pdfinfo` lines "Page    n <campo>: …".
std::vector<std::string> pdfinfo(const fs::path &ruta, const std::string &campo,
                                 std::vector<std::string> extra = {}) {
    // Giving a page range makes `pdfinfo` print its values page by page. 9999 lies beyond the test
    // files, and the range ends at their last page.
    std::vector<std::string> args = {"pdfinfo", "-f", "1", "-l", "9999"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(ruta.string());
    auto s = prueba::ejecutar(args);
    EXPECT_EQ(s.estado, 0) << s.errores;
    std::vector<std::string> r;
    std::istringstream lineas(s.salida);
    for (std::string l; std::getline(lineas, l);) {
        auto p = l.find(" " + campo + ":");
        // The trailing space in "Page " keeps out the "Pages:" line, which gives the total.
        if (l.rfind("Page ", 0) == 0 && p != std::string::npos) {
            // Skips the field name plus two characters, the space before it and the colon after
            // it: for " rot:" that is 3 + 2 = 5.
            std::string v = l.substr(p + campo.size() + 2);
            std::istringstream palabras(v);
            std::string w, junto;
            // Joins the words with single spaces, because `pdfinfo` pads its columns: "0.00
            // 0.00   612.00" becomes "0.00 0.00 612.00".
            while (palabras >> w)
                junto += (junto.empty() ? "" : " ") + w;
            r.push_back(junto);
        }
    }
    return r;
}

// Expected texts by original page number, counted from 1: `pes({2, 4})` is P2 and P4, the pages
// with indices 1 and 3 in the orders.
std::vector<std::string> pes(std::initializer_list<int> n) {
    std::vector<std::string> r;
    for (int i : n)
        r.push_back("P" + std::to_string(i));
    return r;
}

// Hides the `prueba::Abierto` it derives from. This one makes its own document of numbered pages;
// the tests that bring their own bytes name the base class in full.
struct Abierto : prueba::Abierto {
    explicit Abierto(int paginas, const std::string &nombre = "a.pdf")
        : prueba::Abierto(prueba::pdf_de_prueba({.paginas = paginas}), nombre) {}
};

// A page whose only content is `contenido`, with an image XObject /Im0 of 1 × 1 pixel.
Bytes con_contenido(const std::string &contenido) {
    return prueba::con_objetos(prueba::pdf_de_prueba({.texto = false}), [&](QPDF &q) {
        auto p = QPDFObjectHandle(q.getAllPages().at(0));
        // Three bytes are one pixel of three 8-bit components, which is what the dictionary below
        // declares. The data and those entries must change together.
        auto im = QPDFObjectHandle::newStream(&q, std::string(3, '\x40'));
        im.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        im.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        im.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(1));
        im.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(1));
        im.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
        im.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
        auto r = QPDFObjectHandle::newDictionary();
        auto xo = QPDFObjectHandle::newDictionary();
        xo.replaceKey("/Im0", im);
        r.replaceKey("/XObject", xo);
        // Replaces the resources whole, so the content may use /Im0 but no font.
        p.replaceKey("/Resources", r);
        p.replaceKey("/Contents", QPDFObjectHandle::newStream(&q, contenido));
    });
}

} // namespace

// Refusals in the order the checks run: the first failing check names the error and nothing
// changes.
TEST(PaginasOrdenes, OrdenDeLasComprobaciones) {
    Abierto a(5);
    // Six pages, so the source file itself has the pages that the cases ask for and the refusal
    // has to come from the check under test.
    prueba::escribir(a.t / "seis.pdf", prueba::pdf_de_prueba({.paginas = 6}));
    const std::string seis = (a.t / "seis.pdf").string();
    const std::string falta = (a.t / "no-existe.pdf").string();
    struct Caso {
        const char *orden;
        Json args;
        std::string error;
    };
    // Several cases break two rules to fix which is checked first. An empty selection wins over a
    // turn of 45, and {9, 7} names page 10 because the list is read in the order given. Inserting
    // reads the file before looking for the document, so id 9 is not mentioned; replacing checks
    // the pages before reading the file. Repeated pages count once: {4, 3, 2, 1, 0, 0} is still
    // the whole document.
    const Caso casos[] = {
        {"girar_paginas",
         {{"id", 1}, {"paginas", Json::array()}, {"grados", 45}},
         "no hay páginas seleccionadas"},
        {"girar_paginas",
         {{"id", 1}, {"paginas", {1, 7}}, {"grados", 90}},
         "la página 8 no existe"},
        {"girar_paginas",
         {{"id", 1}, {"paginas", {9, 7}}, {"grados", 90}},
         "la página 10 no existe"},
        {"girar_paginas",
         {{"id", 1}, {"paginas", {0}}, {"grados", 45}},
         "el giro debe ser múltiplo de 90°"},
        {"girar_paginas",
         {{"id", 7}, {"paginas", {0}}, {"grados", 90}},
         "no hay ningún documento abierto con id 7"},
        {"girar_paginas",
         {{"id", 1}, {"paginas", {0}}, {"grados", 90.5}},
         "invalid args `grados` for command `girar_paginas`: invalid type: floating point "
         "`90.5`"},
        {"eliminar_paginas",
         {{"id", 1}, {"paginas", {4, 3, 2, 1, 0, 0}}},
         "no se pueden eliminar todas las páginas de un documento"},
        {"mover_paginas", {{"id", 1}, {"paginas", {5}}, {"destino", 0}}, "la página 6 no existe"},
        {"reordenar_paginas",
         {{"id", 1}, {"orden", {0, 0, 1, 2, 3}}},
         "orden de páginas no válido"},
        {"reordenar_paginas",
         {{"id", 1}, {"orden", {0, 1}}},
         "el nuevo orden tiene 2 páginas y el documento 5"},
        {"insertar_desde_archivo",
         {{"id", 9}, {"ruta", falta}, {"posicion", 0}},
         "no se pudo leer " + falta + ": No such file or directory"},
        {"insertar_desde_archivo",
         {{"id", 1}, {"ruta", seis}, {"posicion", 6}},
         "posición de inserción fuera del documento"},
        {"insertar_en_blanco",
         {{"id", 1}, {"posicion", 6}, {"referencia", 0}},
         "posición de inserción fuera del documento"},
        {"reemplazar_paginas",
         {{"id", 1}, {"paginas", {4, 2}}, {"ruta", seis}, {"paginasOrigen", {0, 1}}},
         "las páginas a reemplazar deben ser consecutivas"},
        {"reemplazar_paginas",
         {{"id", 1}, {"paginas", {2, 3}}, {"ruta", seis}, {"paginasOrigen", {0}}},
         "hay que reemplazar el mismo número de páginas que se toman del otro archivo"},
        {"reemplazar_paginas",
         {{"id", 1}, {"paginas", {7}}, {"ruta", falta}, {"paginasOrigen", {0}}},
         "la página 8 no existe"},
        {"extraer_paginas",
         {{"id", 1},
          {"paginas", {0}},
          {"ruta", (a.t / "no/hay/carpeta.pdf").string()},
          {"eliminar", true}},
         "no se pudo escribir"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.orden + (" " + c.args.dump()));
        auto e = error(a.o(c.orden, c.args));
        // Compared as a prefix, since the system's own description may follow the fixed part of
        // the text.
        EXPECT_EQ(e.substr(0, c.error.size()), c.error);
    }
    // The cases share one document, so revision 1 here shows that no refusal left a change behind,
    // not even the extraction that asked for deletion and could not write its file.
    auto info = ok(a.o("info_documento", {{"id", 1}}));
    EXPECT_EQ(info["revision"], 1);
    EXPECT_EQ(info["deshacer"], nullptr);
    EXPECT_EQ(textos(a.guardado()), pes({1, 2, 3, 4, 5}));
}

TEST(PaginasOrdenes, CadaOrdenCambiaLasPaginasEnUnPaso) {
    struct Caso {
        const char *orden;
        Json args; // besides `id`
        std::vector<std::string> paginas;
        const char *deshacer;
    };
    // Pages being moved or replaced are taken in document order, whatever the order of the list:
    // moving {3, 1} to the start gives P2, P4. Pages taken out of a file keep the order of the
    // list: {1, 0} inserts P2, P1. A destination past the end, such as 99, means the end; a
    // repeated page is deleted once; null origin pages mean the whole file.
    const Caso casos[] = {
        {"mover_paginas",
         {{"paginas", {3, 1}}, {"destino", 0}},
         pes({2, 4, 1, 3, 5}),
         "Mover páginas"},
        {"mover_paginas",
         {{"paginas", {3, 1}}, {"destino", 99}},
         pes({1, 3, 5, 2, 4}),
         "Mover páginas"},
        {"eliminar_paginas", {{"paginas", {0, 0}}}, pes({2, 3, 4, 5}), "Eliminar páginas"},
        {"reordenar_paginas",
         {{"orden", {4, 3, 2, 1, 0}}},
         pes({5, 4, 3, 2, 1}),
         "Reordenar páginas"},
        {"insertar_desde_archivo",
         {{"ruta", "OTRO"}, {"paginasOrigen", {1, 0}}, {"posicion", 5}},
         pes({1, 2, 3, 4, 5, 2, 1}),
         "Insertar páginas"},
        {"insertar_desde_archivo",
         {{"ruta", "OTRO"}, {"paginasOrigen", nullptr}, {"posicion", 0}},
         pes({1, 2, 1, 2, 3, 4, 5}),
         "Insertar páginas"},
        {"reemplazar_paginas",
         {{"paginas", {3, 2}}, {"ruta", "OTRO"}, {"paginasOrigen", {1, 0}}},
         pes({1, 2, 2, 1, 5}),
         "Reemplazar páginas"},
        {"extraer_paginas",
         {{"paginas", {4, 0}}, {"ruta", "EXTRAIDO"}, {"eliminar", true}},
         pes({2, 3, 4}),
         "Extraer y eliminar páginas"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.orden + (" " + c.args.dump()));
        // A new document for each case, so the expected pages start from P1 to P5 and the first
        // change is revision 2.
        Abierto a(5);
        prueba::escribir(a.t / "otro.pdf", prueba::pdf_de_prueba({.paginas = 2}));
        Json args = c.args;
        args["id"] = a.id;
        // The table is built before the temporary folder exists, so it holds the marks OTRO and
        // EXTRAIDO, replaced here by real paths. `v` refers into `args`, the copy; the case itself
        // stays unchanged.
        for (auto &[k, v] : args.items()) {
            if (v == "OTRO")
                v = (a.t / "otro.pdf").string();
            if (v == "EXTRAIDO")
                v = (a.t / "extraido.pdf").string();
        }
        auto info = ok(a.o(c.orden, args));
        EXPECT_EQ(info["revision"], 2);
        EXPECT_EQ(info["modificado"], true);
        EXPECT_EQ(info["deshacer"], c.deshacer);
        EXPECT_EQ(info["paginas"].size(), c.paginas.size());
        EXPECT_EQ(textos(a.guardado()), c.paginas);
        // Only the extraction case writes this file. It follows the order of the list, {4, 0}
        // giving P5, P1, while the document keeps the other three pages.
        if (fs::exists(a.t / "extraido.pdf")) {
            EXPECT_EQ(textos(a.t / "extraido.pdf"), pes({5, 1}));
        }
        // One undo step brings back the original.
        ok(a.o("deshacer", {{"id", a.id}}));
        EXPECT_EQ(textos(a.guardado()), pes({1, 2, 3, 4, 5}));
    }
}

TEST(PaginasOrdenes, GirarEInsertarEnBlanco) {
    Abierto a(3);
    auto tamanos = [](const Json &i) {
        std::vector<std::pair<double, double>> r;
        for (const auto &p : i["paginas"])
            r.emplace_back(p["ancho"].get<double>(), p["alto"].get<double>());
        return r;
    };
    auto resumen = [&] { return ok(a.o("info_documento", {{"id", a.id}})); };
    // The same version opened afresh: every page measured by PDFium.
    auto medidos = [&] {
        // Opens the saved bytes in another driver, so its sizes come from reading the file and not
        // from the summary that the first driver has been updating.
        prueba::Abierto b(prueba::leer(a.guardado()));
        return tamanos(ok(b.o("info_documento", {{"id", b.id}})));
    };
    // The answer carries the turned pages alone (once each, in page order) and the summary's
    // changing fields; the kept summary shows each page as turned, as a fresh reading does.
    auto cambio = ok(a.o("girar_paginas", {{"id", a.id}, {"paginas", {2, 0, 0}}, {"grados", -90}}));
    EXPECT_FALSE(cambio.contains("paginas"));
    // `base` is the revision the change applies to and `revision` the one it produces. A page
    // holding another revision cannot apply `cambiadas` to its own list.
    EXPECT_EQ(cambio["base"], 1);
    EXPECT_EQ(cambio["revision"], 2);
    EXPECT_EQ(cambio["total"], 3);
    EXPECT_EQ(cambio["modificado"], true);
    EXPECT_EQ(cambio["deshacer"], "Girar páginas");
    EXPECT_EQ(cambio["rehacer"], nullptr);
    EXPECT_EQ(cambio["cambiadas"], Json::parse(R"([{"pagina": 0, "ancho": 612, "alto": 792},
                                                   {"pagina": 2, "ancho": 792, "alto": 612}])"));
    // Page 0 is listed twice and turns twice: -90 - 90 leaves it at 180, so its size does not
    // change, yet it appears once among the changed pages. Page 2 turns once, and -90 is stored as
    // 270.
    EXPECT_EQ(pdfinfo(a.guardado(), "rot"), (std::vector<std::string>{"180", "0", "270"}));
    const std::vector<std::pair<double, double>> girados = {{612, 792}, {612, 792}, {792, 612}},
                                                 rectos(3, {612, 792});
    EXPECT_EQ(tamanos(resumen()), girados);
    EXPECT_EQ(medidos(), girados);
    EXPECT_EQ(tamanos(ok(a.o("deshacer", {{"id", a.id}}))), rectos);
    EXPECT_EQ(tamanos(ok(a.o("rehacer", {{"id", a.id}}))), girados);
    cambio = ok(a.o("girar_paginas", {{"id", a.id}, {"paginas", {1}}, {"grados", 90}}));
    // Undo and redo make new revisions instead of returning to old numbers: opening is 1, the turn
    // 2, the undo 3 and the redo 4.
    EXPECT_EQ(cambio["base"], 4);
    EXPECT_EQ(cambio["cambiadas"], Json::parse(R"([{"pagina": 1, "ancho": 792, "alto": 612}])"));
    const std::vector<std::pair<double, double>> tres = {{612, 792}, {792, 612}, {792, 612}};
    EXPECT_EQ(tamanos(resumen()), tres);
    EXPECT_EQ(medidos(), tres);

    // The blank page takes the displayed shape of the last page when the reference is past it.
    auto info =
        ok(a.o("insertar_en_blanco", {{"id", a.id}, {"posicion", 3}, {"referencia", 1000}}));
    EXPECT_EQ(info["deshacer"], "Insertar página en blanco");
    ASSERT_EQ(info["paginas"].size(), 4u);
    // The last page is stored as 612 × 792 and turned by 270, so it is seen as 792 × 612. Copying
    // only its stored box would give an upright blank page.
    EXPECT_EQ(info["paginas"][3]["ancho"], 792);
    EXPECT_EQ(info["paginas"][3]["alto"], 612);
}

// A /Rotate that is no multiple of 90 reads as its whole quarters: 45 shows the page upright and
// 135 on its side. Such pages are measured again after a turn.
TEST(PaginasOrdenes, GirarUnGiroQueNoEsDeCuartos) {
    prueba::Abierto a(prueba::pdf_de_prueba({.paginas = 2, .giro = 45}));
    // Page 1 goes from 45 to 135, which holds one whole quarter, so its sides swap. Swapping them
    // on every turn of 90 would not do in general: the result depends on the quarters before and
    // after.
    auto cambio = ok(a.o("girar_paginas", {{"id", a.id}, {"paginas", {1}}, {"grados", 90}}));
    EXPECT_EQ(cambio["cambiadas"], Json::parse(R"([{"pagina": 1, "ancho": 792, "alto": 612}])"));
    auto info = ok(a.o("info_documento", {{"id", a.id}}));
    EXPECT_EQ(info["paginas"][0]["ancho"], 612);
    EXPECT_EQ(info["paginas"][1]["ancho"], 792);
    // The sizes kept after the turn must equal those of a fresh reading of the saved file.
    prueba::Abierto b(prueba::leer(a.guardado()));
    EXPECT_EQ(ok(b.o("info_documento", {{"id", b.id}}))["paginas"], info["paginas"]);
}

TEST(PaginasOrdenes, ExtraerSinEliminarNoCambiaElDocumento) {
    Abierto a(3);
    auto destino = a.t / "sacadas.pdf";
    // The destination already exists with one page, so the three texts read below also show that
    // extraction replaces the file.
    prueba::escribir(destino, prueba::pdf_de_prueba({.paginas = 1}));
    auto info = ok(a.o(
        "extraer_paginas",
        {{"id", a.id}, {"paginas", {2, 2, 0}}, {"ruta", destino.string()}, {"eliminar", false}}));
    EXPECT_EQ(info["revision"], 1);
    EXPECT_EQ(info["modificado"], false);
    EXPECT_EQ(info["deshacer"], nullptr);
    // Extraction follows the list to the letter, order and repetitions included: {2, 2, 0} gives
    // P3, P3, P1.
    EXPECT_EQ(textos(destino), pes({3, 3, 1}));

    // Every page with deletion: the file is written, the deletion refused.
    fs::remove(destino);
    // The two halves of the order are not undone together: the file is written first, and it
    // remains when the deletion is then refused.
    EXPECT_EQ(error(a.o("extraer_paginas", {{"id", a.id},
                                            {"paginas", {0, 1, 2}},
                                            {"ruta", destino.string()},
                                            {"eliminar", true}})),
              "un PDF debe tener al menos una página");
    EXPECT_EQ(textos(destino), pes({1, 2, 3}));
    EXPECT_EQ(ok(a.o("info_documento", {{"id", a.id}}))["revision"], 1);
}

TEST(PaginasOrdenes, DividirNombraYEscribeLasPartes) {
    Abierto a(5, "Libro.pdf");
    auto carpeta = a.t / "partes";
    fs::create_directory(carpeta);
    // `args` is taken by value, so each call adds the document and folder to its own copy.
    auto dividir = [&](Json args) {
        args["id"] = a.id;
        args["carpeta"] = carpeta.string();
        return a.o("dividir", args);
    };
    // Five pages by twos give 1-2, 3-4 and a shorter last part with page 5. Parts are numbered
    // from 1 after the document's name without its extension.
    auto partes = ok(dividir({{"modo", "cada"}, {"n", 2}}));
    ASSERT_EQ(partes.size(), 3u);
    const std::vector<std::vector<std::string>> esperado = {pes({1, 2}), pes({3, 4}), pes({5})};
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(partes[k], (carpeta / ("Libro_parte" + std::to_string(k + 1) + ".pdf")).string());
        EXPECT_EQ(textos(partes[k].get<std::string>()), esperado[k]);
    }
    // A null or zero count is treated as 1, one page per part, instead of being refused or
    // dividing by zero.
    for (Json n : {Json(nullptr), Json(0), Json(1)})
        EXPECT_EQ(ok(dividir({{"modo", "cada"}, {"n", n}})).size(), 5u);
    // Cuts may come unsorted, repeated or out of range. Of {3, 0, 3, 9} only 3 divides a document
    // of five pages: 0 would leave an empty first part and 9 is past the end.
    EXPECT_EQ(ok(dividir({{"modo", "cortes"}, {"cortes", {3, 0, 3, 9}}})).size(), 2u);
    // Without a size a default limit applies, and this small document fits in a single part.
    EXPECT_EQ(ok(dividir({{"modo", "tamano"}, {"n", nullptr}})).size(), 1u);
    EXPECT_EQ(error(dividir({{"modo", "tamano"}, {"n", 1000}})),
              "el tamaño máximo por parte debe ser de al menos 1 KB");
    // Mode names are compared exactly, capitals included.
    EXPECT_EQ(error(dividir({{"modo", "Cada"}, {"n", 2}})), "modo de división desconocido: Cada");
    EXPECT_EQ(error(dividir({{"modo", "marcadores"}})),
              "el documento no tiene marcadores de primer nivel que apunten a páginas");

    // A folder that does not exist: an error and nothing written.
    auto r =
        a.o("dividir",
            {{"id", a.id}, {"modo", "cada"}, {"n", 2}, {"carpeta", (a.t / "no-existe").string()}});
    EXPECT_TRUE(r.contains("error")) << r.dump();
    // The missing folder is not created on the way to the error.
    EXPECT_FALSE(fs::exists(a.t / "no-existe"));

    auto info = ok(a.o("info_documento", {{"id", a.id}}));
    EXPECT_EQ(info["revision"], 1);
    EXPECT_EQ(info["modificado"], false);
}

// Bookmark titles become file names that stay inside the chosen folder.
TEST(PaginasOrdenes, DividirPorMarcadoresLimpiaLosTitulos) {
    using plumara_core::documento::Marcador;
    prueba::CarpetaTemporal t;
    // Longer than a file name may be, to force the cut checked below.
    const std::string largo(300, 'x');
    // The pages of the bookmarks count from 0, so 3, 5 and 7 start parts at P4, P6 and P8. Nothing
    // points at the first three pages, which become a part of their own called Inicio: three
    // bookmarks, four files.
    auto pdf = plumara_core::documento::fijar_marcadores(
        prueba::pdf_de_prueba({.paginas = 9}),
        std::vector<Marcador>{{"Parte: A/B", 3, {}, false, {}},
                              {"../Anexo\x01\x7f\xc2\x85*?", 5, {}, false, {}},
                              {"ñ" + largo, 7, {}, false, {}}});
    prueba::escribir(t / "Libro.pdf", pdf);
    Ordenes o;
    ok(o("abrir_pdf", {{"ruta", (t / "Libro.pdf").string()}}));
    auto partes =
        ok(o("dividir", {{"id", 1}, {"modo", "marcadores"}, {"carpeta", t.ruta().string()}}));
    ASSERT_EQ(partes.size(), 4u);
    EXPECT_EQ(partes[0], (t / "Libro_01_Inicio.pdf").string());
    EXPECT_EQ(partes[1], (t / "Libro_02_Parte_ A_B.pdf").string());
    // The slash becomes an underscore, so the two dots are only part of a name and do not climb
    // out of the folder. The five underscores at the end stand for \x01, \x7f, the two-byte
    // control character \xc2\x85, the asterisk and the question mark: one per character, not per
    // byte.
    EXPECT_EQ(partes[2], (t / "Libro_03_.._Anexo_____.pdf").string());
    std::string ultimo = fs::path(partes[3].get<std::string>()).filename().string();
    // Room is left for the temporary name the part is written under first.
    EXPECT_EQ(ultimo.size(), 243u);
    // The size is in bytes: "Libro_04_" takes 9 and "ñ" 2 in UTF-8, which makes these 11. With
    // ".pdf" that leaves 243 - 15 = 228 of the 300 letters x.
    EXPECT_EQ(ultimo.substr(0, 11), "Libro_04_ñ");
    const std::vector<std::vector<std::string>> esperado = {pes({1, 2, 3}), pes({4, 5}),
                                                            pes({6, 7}), pes({8, 9})};
    for (size_t k = 0; k < partes.size(); ++k) {
        fs::path p = partes[k].get<std::string>();
        // The parent folder is compared as well as the name, so a title that led elsewhere would
        // fail here.
        EXPECT_EQ(p.parent_path(), t.ruta());
        EXPECT_EQ(textos(p), esperado[k]);
    }
}

TEST(PaginasOrdenes, CombinarAbreUnDocumentoNuevo) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", prueba::pdf_de_prueba({.paginas = 2}));
    Ordenes o;
    const std::string a = (t / "a.pdf").string(), falta = (t / "falta.pdf").string();
    EXPECT_EQ(error(o("combinar_archivos", {{"rutas", {a}}})),
              "añade al menos dos archivos para combinar");
    EXPECT_EQ(error(o("combinar_archivos", {{"rutas", {a, falta, a}}})),
              "no se pudo leer " + falta + ": No such file or directory (os error 2)");
    // The first success gets id 1: the two refusals above used up no number.
    for (uint32_t id : {1u, 2u}) {
        auto info = ok(o("combinar_archivos", {{"rutas", {a, a}}}));
        EXPECT_EQ(info["id"], id);
        EXPECT_EQ(info["nombre"], "Combinado.pdf");
        // A combined document has no file behind it, so its path is null and it counts as modified
        // from the start. That is why the save below gives a path.
        EXPECT_EQ(info["ruta"], nullptr);
        EXPECT_EQ(info["modificado"], true);
        EXPECT_EQ(info["paginas"].size(), 4u);
    }
    ok(o("guardar", {{"id", 1}, {"ruta", (t / "c.pdf").string()}}));
    // The same file may be given twice, and its pages then appear twice, in the order of the list.
    EXPECT_EQ(textos(t / "c.pdf"), pes({1, 2, 1, 2}));
}

TEST(PaginasOrdenes, RecortarContraElMediaBox) {
    Abierto a(2);
    struct Caso {
        std::vector<float> margenes;
        std::string caja; // CropBox of page 1 per pdfinfo
    };
    // The margins are left, bottom, right and top, while the box is given by its corners: {10, 20,
    // 30, 40} leaves 10, 20, 612 - 30 = 582 and 792 - 40 = 752. Negative margins would go beyond
    // the sheet, so the box stops at the media box.
    const Caso casos[] = {
        {{0, 0, 0, 0}, "0.00 0.00 612.00 792.00"},
        {{36, 36, 36, 36}, "36.00 36.00 576.00 756.00"},
        {{10, 20, 30, 40}, "10.00 20.00 582.00 752.00"},
        {{-50, -50, -50, -50}, "0.00 0.00 612.00 792.00"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caja);
        // Twice: the margins always apply to the media box, never to an earlier crop.
        for (int vez = 0; vez < 2; ++vez) {
            auto info = ok(a.o("recortar_margenes",
                               {{"id", a.id}, {"paginas", {0}}, {"margenes", c.margenes}}));
            EXPECT_EQ(info["deshacer"], "Recortar páginas");
        }
        auto cajas = pdfinfo(a.guardado(), "CropBox", {"-box"});
        ASSERT_EQ(cajas.size(), 2u);
        EXPECT_EQ(cajas[0], c.caja);
        // The second page was not in the list and keeps its full size.
        EXPECT_EQ(cajas[1], "0.00 0.00 612.00 792.00");
    }
    auto antes = ok(a.o("info_documento", {{"id", a.id}}))["revision"];
    // 300 + 320 = 620 is more than the 612 points of width, so nothing would be left. Both pages
    // fail and the error names the first.
    EXPECT_EQ(error(a.o("recortar_margenes",
                        {{"id", a.id}, {"paginas", {0, 1}}, {"margenes", {300, 0, 320, 0}}})),
              "el recorte deja la página 1 vacía");
    // `rfind` with position 0 looks only at the start, so 0 means that the text begins with this
    // prefix. Two margins instead of four fail while the arguments are read, before the document
    // is touched.
    EXPECT_EQ(
        error(a.o("recortar_margenes", {{"id", a.id}, {"paginas", {0}}, {"margenes", {1, 2}}}))
            .rfind("invalid args `margenes` for command `recortar_margenes`: ", 0),
        0u);
    EXPECT_EQ(ok(a.o("info_documento", {{"id", a.id}}))["revision"], antes);
}

TEST(PaginasOrdenes, EtiquetasDePagina) {
    Abierto a(4);
    struct Caso {
        Json rangos;
        std::vector<Json> etiquetas;
    };
    // Each range runs until the next one starts, and the ranges may come in any order: the second
    // case lists page 2 first and still gives 1, 2, 1, 2, with the numbering restarting at index
    // 2. Without a style there is no number and the label is the prefix alone.
    const Caso casos[] = {
        {Json::array({{{"desde", 0}, {"estilo", "r"}, {"prefijo", ""}, {"inicio", 1}}}),
         {"i", "ii", "iii", "iv"}},
        {Json::array({{{"desde", 2}, {"estilo", "D"}, {"prefijo", ""}, {"inicio", 1}},
                      {{"desde", 0}, {"estilo", "D"}, {"prefijo", ""}, {"inicio", 1}}}),
         {"1", "2", "1", "2"}},
        {Json::array({{{"desde", 0}, {"estilo", nullptr}, {"prefijo", "Anexo-"}, {"inicio", 1}}}),
         {"Anexo-", "Anexo-", "Anexo-", "Anexo-"}},
    };
    // The cases follow one another on the same document, so each also checks that new ranges
    // replace the earlier ones.
    for (const auto &c : casos) {
        SCOPED_TRACE(c.rangos.dump());
        auto info = ok(a.o("etiquetar_paginas", {{"id", a.id}, {"rangos", c.rangos}}));
        EXPECT_EQ(info["deshacer"], "Etiquetas de página");
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(info["paginas"][i]["etiqueta"], c.etiquetas[i]);
    }
    // Some range must begin at index 0, or the first pages would have no label. The second case
    // also leaves out `estilo` and still gets as far as this check, so that key is optional.
    for (Json rangos :
         {Json::array(), Json::array({{{"desde", 1}, {"prefijo", ""}, {"inicio", 1}}})})
        EXPECT_EQ(error(a.o("etiquetar_paginas", {{"id", a.id}, {"rangos", rangos}})),
                  "las etiquetas deben empezar en la página 1");
}

TEST(PaginasOrdenes, ServicioPendiente) {
    Ordenes o;
    // The key is matched exactly: capitals or a leading space lead to the general answer, which
    // repeats the key as it was received.
    const std::pair<std::string, std::string> casos[] = {
        {"exportar.pdfa", "Aún no disponible: el motor todavía no incluye la conversión a PDF/A."},
        {"EXPORTAR.PDFA", "Aún no disponible en esta versión (EXPORTAR.PDFA)."},
        {" exportar.pdfa", "Aún no disponible en esta versión ( exportar.pdfa)."},
        {"", "Aún no disponible en esta versión ()."},
    };
    for (const auto &[clave, texto] : casos)
        EXPECT_EQ(error(o("servicio_pendiente", {{"clave", clave}})), texto);
    EXPECT_EQ(error(o("servicio_pendiente"))
                  .rfind("invalid args `clave` for command `servicio_pendiente`: ", 0),
              0u);
}

// A file that allows page assembly only: the page commands pass, crop and labels do not.
TEST(PaginasOrdenes, PermisosDeMontaje) {
    prueba::CarpetaTemporal t;
    // The limits apply to whoever opens with the user password "u"; "o" is the owner's.
    prueba::escribir(t / "p.pdf",
                     prueba::con_qpdf(prueba::pdf_de_prueba({.paginas = 3}),
                                      {"--encrypt", "u", "o", "256", "--modify=assembly", "--"}));
    Ordenes o;
    auto info = ok(o("abrir_pdf", {{"ruta", (t / "p.pdf").string()}, {"contrasena", "u"}}));
    EXPECT_EQ(info["restringido"], true);
    EXPECT_EQ(ok(o("girar_paginas", {{"id", 1}, {"paginas", {0}}, {"grados", 90}}))["deshacer"],
              "Girar páginas");
    // Deleting counts as assembly, as turning does, so it passes and leaves two of the three
    // pages.
    EXPECT_EQ(ok(o("eliminar_paginas", {{"id", 1}, {"paginas", {2}}}))["paginas"].size(), 2u);
    EXPECT_EQ(
        error(o("recortar_margenes", {{"id", 1}, {"paginas", {0}}, {"margenes", {1, 1, 1, 1}}})),
        "PERMISOS");
    EXPECT_EQ(
        error(o("etiquetar_paginas",
                {{"id", 1},
                 {"rangos", {{{"desde", 0}, {"estilo", "D"}, {"prefijo", ""}, {"inicio", 1}}}}})),
        "PERMISOS");
    // Opening is 1 and the two permitted changes make 3; the refused orders add nothing.
    EXPECT_EQ(ok(o("info_documento", {{"id", 1}}))["revision"], 3);
}

TEST(PaginasOrdenes, CajaContenido) {
    struct Caso {
        std::string contenido;
        Json esperado;
    };
    // The box is left, top, right and bottom, measured down from the top of the page, while the
    // content counts up from the bottom. The image covers 72 to 122 in height, so its top is 792 -
    // 122 = 670 and its bottom 792 - 72 = 720. The second image reaches up to 710, and the union
    // of both starts at 792 - 710 = 82.
    const Caso casos[] = {
        {"", nullptr},
        {"q 100 0 0 50 72 72 cm /Im0 Do Q\n", {72, 670, 172, 720}},
        // A filled line has no area (a stroked one gets PDFium's stroke width around it).
        {"0 g 100 100 m 100 300 l f\n", nullptr},
        {"q 100 0 0 50 72 72 cm /Im0 Do Q\nq 10 0 0 10 500 700 cm /Im0 Do Q\n", {72, 82, 510, 720}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.contenido);
        prueba::Abierto a(con_contenido(c.contenido));
        EXPECT_EQ(ok(a.o("caja_contenido", {{"id", a.id}, {"pagina", 0}})), c.esperado);
        // Index 1 is the second page, which a document of one page lacks.
        EXPECT_EQ(error(a.o("caja_contenido", {{"id", a.id}, {"pagina", 1}})),
                  "la página 2 no existe (el documento tiene 1)");
    }
    // Nothing may change, yet the box is answered.
    prueba::Abierto r(prueba::con_qpdf(con_contenido("q 100 0 0 50 72 72 cm /Im0 Do Q\n"),
                                       {"--encrypt", "", "dueno", "256", "--modify=none", "--"}));
    // The user password is empty, so the file opens without asking for one, but with the limits of
    // `--modify=none`.
    EXPECT_EQ(ok(r.o("caja_contenido", {{"id", r.id}, {"pagina", 0}})), Json({72, 670, 172, 720}));
    // Shows that the limits are really in force on this document; otherwise the answer above would
    // prove nothing.
    EXPECT_EQ(error(r.o("agregar_marca", {{"id", r.id},
                                          {"pagina", 0},
                                          {"x", 1},
                                          {"y", 1},
                                          {"tam", 1},
                                          {"marca", "Cruz"},
                                          {"autor", "A"}})),
              "PERMISOS");
}

} // namespace prueba_paginas

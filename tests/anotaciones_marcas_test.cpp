// The stamp, eraser, replace-text, flattening and XFDF commands through the headless driver.

#include "motor/anotaciones.h"
#include "motor/codec.h"
#include "soporte/ordenes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include <qpdf/QPDF.hh>

namespace prueba_anotaciones_marcas {

using plumara_app_lib::Json;
using prueba::Abierto;
using prueba::Bytes;
using prueba::error;
using prueba::ok;
namespace anotaciones = plumara_core::anotaciones;
namespace codec = plumara_core::codec;
namespace geo = anotaciones::geometria;

namespace {

// Builds a PNG whose red channel is the pixel index cut to eight bits, so it climbs from 0 to 255
// and starts again at pixel 256, while green and blue stay at 10 and 200.
Bytes png(uint32_t w, uint32_t h) {
    codec::Imagen im{w, h, codec::Canales::Rgb, {}};
    for (uint32_t i = 0; i < w * h; ++i)
        im.pixeles.insert(im.pixeles.end(), {static_cast<uint8_t>(i), 10, 200});
    return codec::codificar_png(im);
}

// Asks the open document through the driver and gets JSON, so unsaved changes show here.
// guardadas() answers the same question from the saved bytes instead.
Json lista(Abierto &a) {
    return ok(a.o("anotaciones", {{"id", a.id}}));
}

// The current document, read back by the engine's own listing after a save checked by qpdf.
std::vector<anotaciones::Anotacion> guardadas(Abierto &a) {
    // guardado() is called afresh each time, so every call sees the edits made up to that moment.
    // The qpdf check is an EXPECT, so a bad file is reported and the listing still runs.
    auto pdf = prueba::leer(a.guardado());
    EXPECT_EQ(prueba::qpdf_check(pdf), 0);
    return anotaciones::listar(pdf);
}

// The annotation dictionaries of the first page of the saved document.
struct Diccionarios {
    // QPDF does not copy the buffer given to processMemoryFile and reads objects from it on
    // demand, so these bytes must live as long as q. Holding them by shared_ptr also keeps their
    // address fixed when the struct is moved.
    std::shared_ptr<Bytes> bytes;
    std::shared_ptr<QPDF> q;
    // The handles resolve through q, so they are usable only while the struct that owns it is
    // alive.
    std::vector<QPDFObjectHandle> lista;
};
Diccionarios diccionarios(Abierto &a) {
    Diccionarios d{std::make_shared<Bytes>(prueba::leer(a.guardado())), QPDF::create(), {}};
    d.q->processMemoryFile("g", reinterpret_cast<const char *>(d.bytes->data()), d.bytes->size());
    // getKey answers a null object when the page has no /Annots, so a page without annotations
    // leaves the list empty instead of failing.
    auto an = QPDFObjectHandle(d.q->getAllPages().at(0)).getKey("/Annots");
    if (an.isArray())
        d.lista = an.getArrayAsVector();
    return d;
}

// Integers and reals in the PDF array both pass through getNumericValue. Narrowing to float lets
// the result be compared with a float vector directly.
std::vector<float> reales(QPDFObjectHandle a) {
    std::vector<float> r;
    for (auto &e : a.getArrayAsVector())
        r.push_back(static_cast<float>(e.getNumericValue()));
    return r;
}

} // namespace

// Follows one command through each kind of input it tells apart: PNG, JPEG, PDF, unreadable
// content, oversized files and paths that are not regular files.
TEST(AnotacionesMarcasOrdenes, SelloDesdeArchivo) {
    prueba::CarpetaTemporal t;
    prueba::Ordenes o;
    // Writes the bytes under the given name and asks for that path, so each case picks content and
    // extension independently.
    auto pedir = [&](const std::string &nombre, const Bytes &datos) {
        prueba::escribir(t / nombre, datos);
        return o("sello_desde_archivo", {{"ruta", (t / nombre).string()}});
    };
    // A PNG answers itself; the preview fits 480 × 160.
    auto p = png(1000, 250);
    auto r = ok(pedir("a.png", p));
    EXPECT_EQ(r["tipo"], "imagen");
    // The PNG must come back byte for byte, not decoded and encoded again.
    EXPECT_EQ(r["datos"].get<Bytes>(), p);
    EXPECT_EQ(r["proporcion"], 4.0);
    auto vista = codec::decodificar(r["vista"].get<Bytes>());
    // The width is the tighter limit: 480 / 1000 = 0.48 against 160 / 250 = 0.64, so both sides
    // scale by 0.48 and the height becomes 120.
    EXPECT_EQ(vista.ancho, 480u);
    EXPECT_EQ(vista.alto, 120u);

    // A JPEG answers PNG bytes of the same picture.
    codec::Imagen gris{20, 40, codec::Canales::Gris, Bytes(800, 90)};
    r = ok(pedir("b.jpg", codec::codificar_jpeg(gris, 90)));
    EXPECT_EQ(codec::reconocer(r["datos"].get<Bytes>()), codec::Formato::Png);
    EXPECT_EQ(r["proporcion"], 0.5);
    vista = codec::decodificar(r["vista"].get<Bytes>());
    // Small pictures are enlarged to fill the preview box. The height limits here: 160 / 40 = 4
    // against 480 / 20 = 24, which gives 80 × 160.
    EXPECT_EQ(vista.ancho, 80u);
    EXPECT_EQ(vista.alto, 160u);

    // A three-page PDF under any name answers its first page alone.
    auto tres = prueba::pdf_de_prueba({.paginas = 3, .ancho = 400, .alto = 200});
    // The .png extension must not matter, because the content is recognisably a PDF.
    r = ok(pedir("c.png", tres));
    EXPECT_EQ(r["tipo"], "pdf");
    EXPECT_EQ(prueba::paginas_qpdf(r["datos"].get<Bytes>()), 1);
    EXPECT_EQ(prueba::texto_de_pagina(r["datos"].get<Bytes>(), 1), "P1");
    EXPECT_EQ(r["proporcion"], 2.0);
    vista = codec::decodificar(r["vista"].get<Bytes>());
    // A 400 × 200 page scales by the smaller of 480 / 400 = 1.2 and 160 / 200 = 0.8, so the
    // preview is 320 × 160.
    EXPECT_EQ(vista.alto, 160u);
    EXPECT_EQ(vista.ancho, 320u);

    // The name decides when the content does not.
    auto e = error(pedir("d.PDF", p));
    // PNG bytes named .PDF take the PDF path, and the extension counts in capitals too. Calling
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // detail after it open.
    EXPECT_EQ(e.rfind("no se pudo leer el PDF: ", 0), 0u) << e;
    EXPECT_EQ(error(pedir("e.txt", Bytes{'h', 'o', 'l', 'a'}))
                  .rfind("el archivo no es una imagen PNG, JPEG o TIFF válida: ", 0),
              0u);

    // The 4 MiB boundary: a PNG padded after its end still decodes.
    auto grande = p;
    // 4 × 1024 × 1024 = 4194304 bytes is the largest size accepted. The single byte added
    // afterwards tips the same picture over the limit.
    grande.resize(4194304, 0);
    EXPECT_TRUE(ok(pedir("f.png", grande)).is_object());
    grande.push_back(0);
    EXPECT_EQ(error(pedir("g.png", grande)),
              "el archivo es demasiado grande para un sello (máximo 4 MB)");

    // Missing files and FIFOs answer without reading.
    EXPECT_EQ(error(o("sello_desde_archivo", {{"ruta", (t / "no").string()}})),
              "no se pudo leer " + (t / "no").string() +
                  ": No such file or directory (os error 2)");
    // Opening a FIFO for reading blocks until a writer appears, so a command that did not check
    // the file type first would hang the test. The ASSERT stops here if the FIFO could not be
    // made, since the next message depends on it.
    ASSERT_EQ(mkfifo((t / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(error(o("sello_desde_archivo", {{"ruta", (t / "fifo").string()}})),
              "no se pudo leer " + (t / "fifo").string() + ": no es un archivo normal");
}

TEST(AnotacionesMarcasOrdenes, AgregarSelloImagen) {
    Abierto a(prueba::pdf_de_prueba({.paginas = 2}));
    // The box starts at its bottom right corner, and the caption holds only spaces. Colour,
    // subject and contents are left out so that their defaults can be checked.
    Json args = {{"id", a.id},       {"pagina", 1},        {"caja", {300, 200, 100, 50}},
                 {"tipo", "imagen"}, {"datos", png(4, 2)}, {"autor", "Ana"},
                 {"leyenda", "   "}};
    auto info = ok(a.o("agregar_sello_imagen", args));
    EXPECT_EQ(info["deshacer"], "Agregar sello");
    // The same args object is changed and sent again, so every later call inherits whatever it
    // does not overwrite. This is the first box with its corners swapped, and both stamps must end
    // up with one rectangle.
    args["caja"] = {100, 50, 300, 200};
    args["leyenda"] = " Recibido ";
    args["color"] = {0, 1, 0};
    args["asunto"] = "Mío";
    args["contenido"] = "texto";
    ok(a.o("agregar_sello_imagen", args));
    auto l = guardadas(a);
    ASSERT_EQ(l.size(), 2u);
    for (const auto &s : l) {
        EXPECT_EQ(s.pagina, 1u);
        EXPECT_EQ(s.tipo, anotaciones::Tipo::Sello);
        // View y grows downwards from the top of a 792-point page.
        EXPECT_EQ(s.rect, (anotaciones::Rect{100, 592, 300, 742}));
    }
    // The listing keeps creation order, so entry 0 is the stamp sent without optional values and
    // entry 1 the one that sets them.
    EXPECT_EQ(l[0].asunto, "Sello");
    EXPECT_EQ(l[0].contenido, "");
    EXPECT_EQ(l[0].color, (anotaciones::Color{0.12f, 0.16f, 0.42f}));
    EXPECT_EQ(l[1].asunto, "Mío");
    EXPECT_EQ(l[1].contenido, "texto");
    EXPECT_EQ(l[1].color, (anotaciones::Color{0, 1, 0}));

    // Capitals make it an image: PDF bytes then fail to decode.
    args["tipo"] = "PDF";
    args["datos"] = prueba::pdf_de_prueba();
    EXPECT_EQ(error(a.o("agregar_sello_imagen", args))
                  .rfind("la imagen no es válida (PNG, JPEG o TIFF): ", 0),
              0u);
    // Only the lower-case spelling selects the PDF path, and the same bytes are now accepted.
    args["tipo"] = "pdf";
    EXPECT_TRUE(ok(a.o("agregar_sello_imagen", args)).is_object());
    // Pages are zero-based in the arguments but one-based in messages, so 2 is reported as page 3.
    args["pagina"] = 2;
    EXPECT_EQ(error(a.o("agregar_sello_imagen", args)),
              "la página 3 no existe (el documento tiene 2)");
    args["pagina"] = 0;
    // 1e39 is beyond the largest float, about 3.4e38, so the argument is refused during
    // conversion. The page is set back to a valid one first, leaving the box as the only thing
    // wrong.
    args["caja"] = {0, 0, 1e39, 1};
    EXPECT_EQ(
        error(a.o("agregar_sello_imagen", args))
            .rfind("invalid args `caja` for command `agregar_sello_imagen`: invalid value", 0),
        0u);
}

TEST(AnotacionesMarcasOrdenes, BorrarTinta) {
    Abierto a(prueba::pdf_de_prueba());
    // One stroke of two points along y = 100 in the view, from x = 100 to x = 200. The box is all
    // zeros, as the points carry the shape.
    Json n = {{"pagina", 0},          {"tipo", "Dibujo"},
              {"caja", {0, 0, 0, 0}}, {"geometria", {{"Trazos", {{{100, 100}, {200, 100}}}}}},
              {"contenido", ""},      {"autor", "Ana"}};
    // The revision is kept to show later that an eraser pass that hits nothing adds no undo step.
    auto antes = ok(a.o("agregar_anotacion", {{"id", a.id}, {"nueva", n}}));
    struct Caso {
        Json puntos;
        float radio;
        // The number of annotations the command should report as changed.
        int tocadas;
    };
    // Radius 0.2 acts as 1 (so a point 0.8 away erases); 500 as 60 (70 away does not).
    const Caso casos[] = {{Json::array(), 5, 0},
                          {{{150, 300}}, 5, 0},
                          {{{150, 170}}, 500, 0},
                          {{{150, 100.8}}, 0.2f, 1}};
    // The cases share one document and run in order, so the first three must leave the stroke
    // whole for the last one to cut.
    for (const auto &c : casos) {
        SCOPED_TRACE(c.puntos.dump());
        auto r = ok(a.o("borrar_tinta",
                        {{"id", a.id}, {"pagina", 0}, {"puntos", c.puntos}, {"radio", c.radio}}));
        ASSERT_TRUE(r.is_array());
        // The answer is a pair: the document info, then the count of changed annotations.
        EXPECT_EQ(r[1], c.tocadas);
        if (c.tocadas == 0) {
            // With nothing hit, the revision and the undo label are still those of the earlier
            // insertion.
            EXPECT_EQ(r[0]["revision"], antes["revision"]);
            EXPECT_EQ(r[0]["deshacer"], "Agregar comentario");
        } else {
            EXPECT_EQ(r[0]["deshacer"], "Borrar dibujo");
        }
    }
    auto l = lista(a);
    ASSERT_EQ(l.size(), 1u);
    // The hit at x = 150 falls inside the stroke, so what remains on either side becomes two
    // strokes of the same annotation.
    EXPECT_EQ(l[0]["geometria"]["Trazos"].size(), 2u);
    // The page is checked even when there are no points to erase with.
    EXPECT_EQ(error(a.o("borrar_tinta",
                        {{"id", a.id}, {"pagina", 3}, {"puntos", Json::array()}, {"radio", 1}})),
              "la página 4 no existe (el documento tiene 1)");
}

TEST(AnotacionesMarcasOrdenes, ReemplazarTexto) {
    Abierto a(prueba::pdf_de_prueba());
    // The baseline is read before the refused call, so that the later comparison covers both
    // calls.
    const int antes = ok(a.o("info_documento", {{"id", a.id}}))["revision"];
    auto r = a.o(
        "reemplazar_texto",
        {{"id", a.id}, {"pagina", 0}, {"lineas", Json::array()}, {"texto", "x"}, {"autor", "Ana"}});
    EXPECT_EQ(error(r), "no hay texto seleccionado");
    // One selected line is given as a view box, with y from 50 to 62. A null colour is accepted.
    auto info = ok(a.o("reemplazar_texto", {{"id", a.id},
                                            {"pagina", 0},
                                            {"lineas", {{100, 50, 300, 62}}},
                                            {"texto", "nuevo"},
                                            {"color", nullptr},
                                            {"autor", "Ana"}}));
    EXPECT_EQ(info["deshacer"], "Reemplazar texto");
    EXPECT_EQ(info["revision"], antes + 1); // the refused call made no step
    // The engine's listing does not expose raw PDF keys, so the saved dictionaries are examined
    // with qpdf.
    auto d = diccionarios(a);
    bool visto = false;
    for (auto &x : d.lista)
        if (x.getKey("/Subtype").getName() == "/StrikeOut") {
            // Without this flag the loop would pass silently on a page that has no strike-out at
            // all.
            visto = true;
            // The corners go top left, top right, bottom left, bottom right. The line's y values
            // turn into 792 - 50 = 742 and 792 - 62 = 730.
            EXPECT_EQ(reales(x.getKey("/QuadPoints")),
                      (std::vector<float>{100, 742, 300, 742, 100, 730, 300, 730}));
        }
    EXPECT_TRUE(visto);
    // However many dictionaries the replacement writes, the listing shows it as one comment.
    EXPECT_EQ(lista(a).size(), 1u);
}

TEST(AnotacionesMarcasOrdenes, PermisosDeComentarios) {
    auto plano = prueba::pdf_de_prueba();
    // The document opens with an empty user password, and its permissions allow filling in forms
    // but not commenting.
    Abierto a(prueba::con_qpdf(plano, {"--encrypt", "", "dueno", "256", "--modify=form", "--"}));
    // The arguments are wrong on purpose: page 9 does not exist, and the lines and image data are
    // empty. Answering PERMISOS therefore shows that the permission check comes before the others.
    const std::pair<const char *, Json> ordenes[] = {
        {"borrar_tinta", {{"id", a.id}, {"pagina", 9}, {"puntos", Json::array()}, {"radio", 1}}},
        {"reemplazar_texto",
         {{"id", a.id}, {"pagina", 9}, {"lineas", Json::array()}, {"texto", ""}, {"autor", ""}}},
        {"agregar_sello_imagen",
         {{"id", a.id},
          {"pagina", 9},
          {"caja", {0, 0, 1, 1}},
          {"tipo", "imagen"},
          {"datos", Json::array()},
          {"autor", ""}}},
    };
    for (const auto &[orden, args] : ordenes)
        EXPECT_EQ(error(a.o(orden, args)), "PERMISOS") << orden;
}

TEST(AnotacionesMarcasOrdenes, ExportarEImportarXfdf) {
    Abierto a(prueba::pdf_de_prueba());
    // The ampersand has to be escaped in XML, so it tests both the writing and the reading of the
    // contents.
    Json n = {{"pagina", 0},
              {"tipo", "Rectangulo"},
              {"caja", {100, 100, 200, 150}},
              {"geometria", "Rectangulo"},
              {"contenido", "a & b"},
              {"autor", "Ana"}};
    ok(a.o("agregar_anotacion", {{"id", a.id}, {"nueva", n}}));
    auto ruta = a.t / "c.xfdf";
    // The target already exists, so the export has to replace it. Old bytes left ahead of the XML
    // would make xmllint fail.
    prueba::escribir(ruta, Bytes{'v', 'i', 'e', 'j', 'o'});
    EXPECT_TRUE(ok(a.o("exportar_xfdf", {{"id", a.id}, {"ruta", ruta.string()}})).is_null());
    auto s = prueba::ejecutar({"xmllint", "--noout", "--nonet", ruta.string()});
    EXPECT_EQ(s.estado, 0) << s.errores;
    // Read after the successful export, so the comparison below concerns only the failed one.
    auto revision = ok(a.o("info_documento", {{"id", a.id}}))["revision"];
    // The parent folder does not exist. Unlike the import errors, this message does not name the
    // path.
    EXPECT_EQ(
        error(a.o("exportar_xfdf", {{"id", a.id}, {"ruta", (a.t / "no" / "x.xfdf").string()}})),
        "No such file or directory (os error 2)");
    EXPECT_EQ(ok(a.o("info_documento", {{"id", a.id}}))["revision"], revision);

    // Into another document: the same comment.
    Abierto b(prueba::pdf_de_prueba());
    auto info = ok(b.o("importar_xfdf", {{"id", b.id}, {"ruta", ruta.string()}}));
    EXPECT_EQ(info["deshacer"], "Importar comentarios");
    auto la = lista(a), lb = lista(b);
    ASSERT_EQ(lb.size(), 1u);
    // The identifier travels in the file too, so the imported comment keeps the one it had in the
    // first document.
    EXPECT_EQ(lb[0]["id"], la[0]["id"]);
    EXPECT_EQ(lb[0]["contenido"], "a & b");
    EXPECT_EQ(lb[0]["caja"], la[0]["caja"]);

    // The file is read first: its errors come before the document's.
    auto malo = a.t / "malo.xfdf";
    // The byte 0xff cannot occur in UTF-8, so the file fails as text before any XML is parsed.
    prueba::escribir(malo, Bytes{'<', 0xff, '>'});
    EXPECT_EQ(error(b.o("importar_xfdf", {{"id", 99}, {"ruta", malo.string()}})),
              "no se pudo leer " + malo.string() + ": el archivo no es texto UTF-8 válido");
    EXPECT_EQ(error(b.o("importar_xfdf", {{"id", 99}, {"ruta", (a.t / "falta").string()}})),
              "no se pudo leer " + (a.t / "falta").string() +
                  ": No such file or directory (os error 2)");
    auto enorme = a.t / "enorme.xfdf";
    {
        std::ofstream f(enorme, std::ios::binary);
        // Seeking past the end and writing one byte gives a file just over 70 MiB, above the 64 MB
        // limit, without writing all of it. The enclosing block closes the stream so the full size
        // is on disk before the import.
        f.seekp(70 << 20);
        f.put(' ');
    }
    EXPECT_EQ(error(b.o("importar_xfdf", {{"id", b.id}, {"ruta", enorme.string()}})),
              "no se pudo leer " + enorme.string() +
                  ": el archivo es demasiado grande (máximo 64 MB)");
    // Now the text is valid UTF-8 but the element is never closed, so the error comes from the XML
    // parser.
    prueba::escribir(malo, Bytes{'<', 'x', '>'});
    EXPECT_EQ(error(b.o("importar_xfdf", {{"id", b.id}, {"ruta", malo.string()}}))
                  .rfind("XFDF mal formado: ", 0),
              0u);
}

TEST(AnotacionesMarcasOrdenes, AplanarAnotaciones) {
    Abierto a(prueba::pdf_de_prueba({.paginas = 2}));
    // One rectangle on each page, so the number left tells which pages were flattened.
    for (uint32_t p : {0u, 1u}) {
        Json n = {{"pagina", p},
                  {"tipo", "Rectangulo"},
                  {"caja", {100, 100, 200, 150}},
                  {"geometria", "Rectangulo"},
                  {"contenido", ""},
                  {"autor", "Ana"}};
        ok(a.o("agregar_anotacion", {{"id", a.id}, {"nueva", n}}));
    }
    // A page past the end is not an error here: the command answers normally and both comments
    // stay.
    auto info = ok(a.o("aplanar_anotaciones", {{"id", a.id}, {"pagina", 5}}));
    EXPECT_EQ(info["deshacer"], "Aplanar comentarios");
    EXPECT_EQ(lista(a).size(), 2u);
    ok(a.o("aplanar_anotaciones", {{"id", a.id}, {"pagina", 1}}));
    EXPECT_EQ(lista(a).size(), 1u);
    // A null page means the whole document, which takes the rectangle left on page 0.
    ok(a.o("aplanar_anotaciones", {{"id", a.id}, {"pagina", nullptr}}));
    EXPECT_EQ(lista(a).size(), 0u);
    // The saved file must agree with the open document.
    EXPECT_EQ(guardadas(a).size(), 0u);
}

// These permissions allow comments but no other changes. Flattening is refused, while erasing ink
// and replacing text go through.
TEST(AnotacionesMarcasOrdenes, ComentarSinPoderCambiarTodo) {
    auto plano = prueba::pdf_de_prueba();
    Abierto a(
        prueba::con_qpdf(plano, {"--encrypt", "", "dueno", "256", "--modify=annotate", "--"}));
    EXPECT_EQ(error(a.o("aplanar_anotaciones", {{"id", a.id}})), "PERMISOS");
    auto r =
        ok(a.o("borrar_tinta", {{"id", a.id}, {"pagina", 0}, {"puntos", {{1, 1}}}, {"radio", 3}}));
    // The page has no drawing to touch, so success with a count of zero shows that the command
    // passed the permission check.
    EXPECT_EQ(r[1], 0);
    EXPECT_TRUE(ok(a.o("reemplazar_texto", {{"id", a.id},
                                            {"pagina", 0},
                                            {"lineas", {{100, 50, 300, 62}}},
                                            {"texto", "x"},
                                            {"autor", "Ana"}}))
                    .is_object());
}

TEST(AnotacionesMarcasOrdenes, FirmasYMarcasEnPaginasGiradas) {
    // Each turn starts from a fresh document, so the positions in the listing below are the same
    // in every round.
    for (int giro : {0, 90, 270}) {
        SCOPED_TRACE(giro);
        Abierto a(prueba::pdf_de_prueba({.giro = giro}));
        // The two corner orders give one rectangle.
        for (auto caja : {Json{300, 500, 100, 400}, Json{100, 400, 300, 500}}) {
            auto info = ok(a.o("agregar_firma_imagen", {{"id", a.id},
                                                        {"pagina", 0},
                                                        {"caja", caja},
                                                        {"imagen", png(2, 2)},
                                                        {"autor", "Ana"}}));
            EXPECT_EQ(info["deshacer"], "Firmar");
        }
        // Strokes without a single point count as an empty signature, even when there are several
        // of them.
        EXPECT_EQ(error(a.o("agregar_firma_trazos", {{"id", a.id},
                                                     {"pagina", 0},
                                                     {"trazos", {Json::array(), Json::array()}},
                                                     {"color", {0, 0, 1}},
                                                     {"autor", "Ana"}})),
                  "la firma está vacía");
        // One point in one stroke is enough. The empty stroke beside it is kept, as the check on
        // the saved geometry shows.
        ok(a.o("agregar_firma_trazos", {{"id", a.id},
                                        {"pagina", 0},
                                        {"trazos", {Json::array(), {{10, 10}}}},
                                        {"color", {0, 0, 1}},
                                        {"autor", "Ana"}}));
        auto info = ok(a.o("agregar_marca", {{"id", a.id},
                                             {"pagina", 0},
                                             {"x", 100},
                                             {"y", 50},
                                             {"tam", 12},
                                             {"marca", "Punto"},
                                             {"autor", "Ana"}}));
        EXPECT_EQ(info["deshacer"], "Rellenar y firmar");
        auto l = guardadas(a);
        // Two image signatures, one drawn signature and one mark, in that order. The refused
        // signature leaves nothing behind.
        ASSERT_EQ(l.size(), 4u);
        EXPECT_EQ(l[0].rect, l[1].rect);
        EXPECT_TRUE(l[0].bloqueada);
        EXPECT_EQ(l[0].asunto, "Firma");
        // The box is 200 wide and 100 high in the view. A quarter turn swaps the sides, so on the
        // page it is 100 wide.
        EXPECT_FLOAT_EQ(l[0].rect[2] - l[0].rect[0], giro ? 100 : 200);
        // std::get throws if the geometry is not made of strokes, which fails the test.
        const auto &firma = std::get<geo::Trazos>(l[2].geometria).trazos;
        ASSERT_EQ(firma.size(), 2u);
        EXPECT_TRUE(firma[0].empty());
        // The view point (10, 10) of a 612 × 792 page, on the page as turned.
        const anotaciones::Punto esperado = giro == 0    ? anotaciones::Punto{10, 782}
                                            : giro == 90 ? anotaciones::Punto{10, 10}
                                                         : anotaciones::Punto{602, 782};
        // At 90 the view's x and y swap, giving (10, 10). At 270 they swap and count from the far
        // edges: 612 - 10 = 602 and 792 - 10 = 782. The size is asserted before the point is
        // indexed.
        ASSERT_EQ(firma[1].size(), 1u);
        EXPECT_NEAR(firma[1][0][0], esperado[0], 0.07);
        EXPECT_NEAR(firma[1][0][1], esperado[1], 0.07);
        const auto &punto = std::get<geo::Trazos>(l[3].geometria).trazos;
        EXPECT_NEAR(l[3].grosor, 7.2, 0.001); // 0.6 × tam, unconverted
        // Signatures are locked against moving, but a fill-in mark is not.
        EXPECT_FALSE(l[3].bloqueada);
        ASSERT_EQ(punto.size(), 1u);
        EXPECT_EQ(l[3].asunto, "Rellenar y firmar");
    }
}

TEST(AnotacionesMarcasOrdenes, MoverAnotacion) {
    Abierto a(prueba::pdf_de_prueba());
    ok(a.o("agregar_marca", {{"id", a.id},
                             {"pagina", 0},
                             {"x", 100},
                             {"y", 100},
                             {"tam", 10},
                             {"marca", "Cruz"},
                             {"autor", "Ana"}}));
    // The id is taken from one save and used after later ones, so it has to stay the same across
    // saves.
    auto id = guardadas(a)[0].id;
    auto antes = guardadas(a)[0].rect;
    // A move by zero is still accepted and answers with its own undo label.
    auto info = ok(a.o("mover_anotacion", {{"id", a.id}, {"anotacion", id}, {"dx", 0}, {"dy", 0}}));
    EXPECT_EQ(info["deshacer"], "Mover comentario");
    ok(a.o("mover_anotacion", {{"id", a.id}, {"anotacion", id}, {"dx", 10}, {"dy", 20}}));
    auto despues = guardadas(a)[0].rect;
    EXPECT_NEAR(despues[0] - antes[0], 10, 0.01);
    // A positive dy moves down in the view, so the page's y falls by 20.
    EXPECT_NEAR(despues[1] - antes[1], -20, 0.01);

    ok(a.o("responder_anotacion",
           {{"id", a.id}, {"anotacion", id}, {"autor", "B"}, {"texto", "r"}}));
    // Replies are nested under their comment. Their ids are not accepted for moving, and the
    // answer is the same as for a missing comment.
    auto respuesta = guardadas(a)[0].respuestas.at(0).id;
    EXPECT_EQ(error(a.o("mover_anotacion",
                        {{"id", a.id}, {"anotacion", respuesta}, {"dx", 1}, {"dy", 1}})),
              "el comentario ya no existe");
    ok(a.o("agregar_firma_trazos", {{"id", a.id},
                                    {"pagina", 0},
                                    {"trazos", {{{10, 10}, {20, 20}}}},
                                    {"color", {0, 0, 0}},
                                    {"autor", "Ana"}}));
    // The signature was added last, so it is the final entry of the listing.
    auto firma = guardadas(a).back().id;
    EXPECT_EQ(
        error(a.o("mover_anotacion", {{"id", a.id}, {"anotacion", firma}, {"dx", 1}, {"dy", 1}})),
        "este comentario está bloqueado y no se puede mover");
    // The id belongs to a movable mark, so the dx that does not fit in a float is the only reason
    // to refuse.
    EXPECT_EQ(
        error(a.o("mover_anotacion", {{"id", a.id}, {"anotacion", id}, {"dx", 1e39}, {"dy", 1}}))
            .rfind("invalid args `dx` for command `mover_anotacion`: invalid value", 0),
        0u);
}

} // namespace prueba_anotaciones_marcas

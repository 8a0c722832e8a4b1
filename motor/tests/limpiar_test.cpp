/*
 * Builds small PDF documents in memory, passes them to limpiar::examinar and limpiar::limpiar, and
 * checks what is reported and what is left in the file. limpiar::limpiar gives back the new bytes
 * together with a report, a list of Spanish lines compared word for word. The result is then
 * judged from outside: by the exit code of a qpdf check, by the text extracted from page 1 and by
 * searching for names in a copy expanded by qpdf. Fixtures are written as PDF source text with
 * references pasted in, so an object must be made indirect before another can mention it.
 */
#include "corpus_prueba.h"
#include "motor/limpiar.h"
#include "motor/plumara_core.h"
#include "objetos_prueba.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <regex>

namespace prueba_limpiar {

using namespace plumara_core;
using prueba::Bytes;
using prueba::objeto_pdf;

namespace {

// Closes each report that is written out in full here, even with no option set, since the
// rewriting does not depend on what is removed.
const std::string REESCRITO = "Revisiones anteriores (el archivo se reescribe entero)";

// Ten flags filled by position, so the list must grow with limpiar::Opciones: a flag added at its
// end but not here would keep its default, and the full cleaning would leave it untried.
limpiar::Opciones todas() {
    return {true, true, true, true, true, true, true, true, true, true};
}

// `texto` with each "{clave}" replaced by the value given for it.
std::string con(std::string texto, const std::map<std::string, std::string> &valores) {
    // One pass per key, in the map's order, so a value that held a later placeholder would be
    // expanded as well. The key enters a regular expression and the value a replacement format,
    // where a dollar sign is special; plain letters and references avoid both. With a = "7 0 R",
    // "/OFF [{a}]" becomes "/OFF [7 0 R]".
    for (const auto &[k, v] : valores)
        texto = std::regex_replace(texto, std::regex("\\{" + k + "\\}"), v);
    return texto;
}

// The handle is indirect, so its unparse() gives a reference such as "7 0 R" and not the
// dictionary. The fixtures use this to link objects inside source text.
QPDFObjectHandle indirecto(QPDF &q, const std::string &texto) {
    return q.makeIndirectObject(objeto_pdf(q, texto));
}

// The whole file with its streams decoded, for searching names.
std::string qdf(const Bytes &pdf) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", pdf);
    // Object streams are turned off so that dictionaries packed inside them come out as plain text
    // too. qpdf writes the objects it can reach from the trailer, so a name found in the output
    // belongs to something still referenced.
    auto s = prueba::ejecutar(
        {"qpdf", "--qdf", "--object-streams=disable", (t / "a.pdf").string(), "-"});
    // qpdf ends with 3 when it had warnings but no errors, and the output is written in that case
    // as well.
    EXPECT_TRUE(s.estado == 0 || s.estado == 3) << s.errores;
    return s.salida;
}

std::string texto(const Bytes &pdf) {
    return prueba::texto_de_pagina(pdf, 1);
}

// One page with metadata, an attachment (name tree, annotation, page /AF), scripts (opening
// action, name tree, a bookmark, a link's /Next, a field's /AA), a comment with its popup, a
// form field, a thumbnail, private data and a switched-off layer.
Bytes pdf_con_todo() {
    return prueba::con_objetos(prueba::pdf_de_prueba(), [](QPDF &q) {
        auto cat = q.getRoot();
        auto pag = q.getAllPages().at(0);
        auto f1 = pag.getKey("/Resources").getKey("/Font").getKey("/F1").unparse();
        q.getTrailer().replaceKey("/Info", indirecto(q, "<< /Title (Secreto) /Author (Ana) >>"));
        cat.replaceKey("/Metadata", prueba::flujo_pdf(q, "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>",
                                                      "<< /Type /Metadata /Subtype /XML >>"));
        auto ef = prueba::flujo_pdf(q, "datos del adjunto", "<< /Type /EmbeddedFile >>");
        // One file specification hangs from three places: the /EmbeddedFiles name tree, the /FS of
        // an annotation and the page's /AF. The embedded stream stays reachable until all three
        // are cut, which is why removing comments alone must leave /EmbeddedFile in the file.
        auto fs = indirecto(q, "<< /Type /Filespec /F (nota.txt) /UF (nota.txt) /EF << /F " +
                                   ef.unparse() + " >> >>");
        auto js = indirecto(q, "<< /S /JavaScript /JS (app.alert\\(1\\)) >>");
        cat.replaceKey("/Names",
                       objeto_pdf(q, "<< /EmbeddedFiles << /Names [(nota.txt) " + fs.unparse() +
                                         "] >> /JavaScript << /Names [(a) " + js.unparse() +
                                         "] >> >>"));
        cat.replaceKey("/OpenAction", js);
        auto marca = indirecto(q, "<< /Title (Uno) /A << /S /JavaScript /JS (x) >> >>");
        auto outl = indirecto(q, "<< /Type /Outlines /Count 1 >>");
        outl.replaceKey("/First", marca);
        outl.replaceKey("/Last", marca);
        marca.replaceKey("/Parent", outl);
        cat.replaceKey("/Outlines", outl);

        auto popup = indirecto(q, "<< /Type /Annot /Subtype /Popup /Rect [0 0 10 10] >>");
        // With its popup and the file annotation below, this makes three annotations that the
        // comment option removes. examinar is expected to count two where the cleaning report
        // counts three, so the numbers are not interchangeable.
        auto nota = indirecto(q, "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] "
                                 "/Contents (nota) >>");
        nota.replaceKey("/Popup", popup);
        auto adjunta = indirecto(q, "<< /Type /Annot /Subtype /FileAttachment /Rect [40 10 60 30] "
                                    "/FS " +
                                        fs.unparse() + " >>");
        // The harmless /URI action comes first and the script hangs from its /Next, so a look at
        // the first action alone would miss it.
        auto enlace =
            indirecto(q, "<< /Type /Annot /Subtype /Link /Rect [70 10 90 30] /A << /S /URI /URI "
                         "(https://ejemplo.org/) /Next << /S /JavaScript /JS (y) >> >> >>");
        // This appearance is what a flattened field leaves on the page: after cleaning, the text
        // check looks for Relleno although /AcroForm is gone.
        auto ap = prueba::flujo_pdf(
            q, "BT /F1 12 Tf 2 4 Td (Relleno) Tj ET",
            "<< /Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << /Font "
            "<< /F1 " +
                f1 + " >> >> >>");
        auto widget = indirecto(q, "<< /Type /Annot /Subtype /Widget /Rect [72 400 172 420] "
                                   "/AP << /N " +
                                       ap.unparse() + " >> >>");
        // Field and widget are two objects joined by /Kids and /Parent. The script sits in the
        // field's /AA, so it is not found in the annotation's own dictionary.
        auto campo = indirecto(q, "<< /T (nombre) /FT /Tx /V (Relleno) /AA << /K << /S "
                                  "/JavaScript /JS (z) >> >> >>");
        campo.replaceKey("/Kids", QPDFObjectHandle::newArray({widget}));
        widget.replaceKey("/Parent", campo);
        widget.replaceKey("/P", pag);
        cat.replaceKey("/AcroForm", objeto_pdf(q, "<< /Fields [" + campo.unparse() + "] >>"));
        pag.replaceKey("/Annots",
                       QPDFObjectHandle::newArray({nota, popup, adjunta, enlace, widget}));
        // Two by two pixels with three components of 8 bits make 12 bytes, the length this image's
        // data must have.
        pag.replaceKey("/Thumb", prueba::flujo_pdf(q, std::string(12, '\x80'),
                                                   "<< /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                                                   "/BitsPerComponent 8 >>"));
        pag.replaceKey("/PieceInfo", objeto_pdf(q, "<< /Otra << /Private (x) >> >>"));
        pag.replaceKey("/AF", QPDFObjectHandle::newArray({fs}));

        auto g = indirecto(q, "<< /Type /OCG /Name (Notas) >>");
        cat.replaceKey(
            "/OCProperties",
            objeto_pdf(q, "<< /OCGs [" + g.unparse() + "] /D << /OFF [" + g.unparse() + "] >> >>"));
        pag.getKey("/Resources")
            .replaceKey("/Properties", objeto_pdf(q, "<< /oc1 " + g.unparse() + " >>"));
        // The hidden section holds five operators, BT, Tf, Td, Tj and ET, and the report must say
        // 5: the BDC and EMC around them are not counted.
        pag.replaceKey("/Contents",
                       q.newStream("BT /F1 20 Tf 72 700 Td (Visible) Tj ET\n/OC /oc1 BDC BT /F1 20 "
                                   "Tf 72 600 Td (Escondido) Tj ET EMC\n"));
    });
}

TEST(Limpiar, ExaminarYQuitarTodo) {
    const auto pdf = pdf_con_todo();
    EXPECT_EQ(
        limpiar::examinar(pdf),
        (std::vector<std::string>{"Metadatos", "Archivos adjuntos (1)", "Marcadores",
                                  "Comentarios y marcas (2)", "Campos de formulario (1)",
                                  "Enlaces (1)", "Miniaturas de página", "JavaScript o acciones",
                                  "Capas (contenido opcional)", "Datos privados de aplicaciones"}));

    auto [nuevo, informe] = limpiar::limpiar(pdf, todas());
    // The report has its own order, with the form and layer lines first, and its own counts:
    // attachments carry no number here although examinar gives one.
    EXPECT_EQ(informe, (std::vector<std::string>{
                           "Campos de formulario (aplanados)",
                           "Capas: contenido oculto eliminado (5 operaciones) y capas fusionadas",
                           "Metadatos", "Archivos adjuntos", "Marcadores", "JavaScript y acciones",
                           "Comentarios y marcas (3)", "Enlaces (1)", "Miniaturas",
                           "Datos privados de aplicaciones", REESCRITO}));
    EXPECT_EQ(prueba::qpdf_check(nuevo), 0);
    EXPECT_EQ(prueba::paginas_qpdf(nuevo), 1);
    EXPECT_TRUE(limpiar::examinar(nuevo).empty());

    const auto t = texto(nuevo);
    EXPECT_NE(t.find("Visible"), std::string::npos) << t;
    EXPECT_NE(t.find("Relleno"), std::string::npos) << t;
    EXPECT_EQ(t.find("Escondido"), std::string::npos) << t;
    const auto todo = qdf(nuevo);
    // Names are matched as plain substrings. The space in "/OC " keeps it to that exact name;
    // without it /OCG would match too. The attachment's own text is also in the list, so its bytes
    // must go along with its dictionaries.
    for (const char *nombre :
         {"/JavaScript", "/EmbeddedFile", "/Metadata", "/Thumb", "/PieceInfo", "/OCProperties",
          "/AcroForm", "/Annots", "/AF", "/Outlines", "datos del adjunto", "/OC "})
        EXPECT_EQ(todo.find(nombre), std::string::npos) << nombre;

    prueba::CarpetaTemporal c;
    prueba::escribir(c / "b.pdf", nuevo);
    auto info = prueba::pdfinfo(c / "b.pdf");
    EXPECT_EQ(info.count("Title"), 0u);
    EXPECT_EQ(info.count("Author"), 0u);
    auto adjuntos = prueba::ejecutar({"pdfdetach", "-list", (c / "b.pdf").string()});
    EXPECT_EQ(adjuntos.salida, "0 embedded files\n");

    // The same removal again: nothing of layers is left to report.
    auto [otra, segundo] = limpiar::limpiar(nuevo, todas());
    // Eleven lines the first time, seven now. Metadatos moves to the front because the form and
    // layer lines are no longer there, and it is reported although examinar found nothing in these
    // bytes: such a line tells that the option was applied, not that something was found.
    EXPECT_EQ(segundo.size(), informe.size() - 4);
    EXPECT_EQ(segundo.at(0), "Metadatos");
}

TEST(Limpiar, SinOpcionesSoloReescribe) {
    const auto pdf = prueba::con_objetos(pdf_con_todo(), [](QPDF &q) {
        // A direct annotation dictionary in the array does not survive the sweep.
        auto pagina = q.getAllPages().at(0);
        auto annots = pagina.getKey("/Annots");
        annots.appendItem(objeto_pdf(q, "<< /Type /Annot /Subtype /Square /Rect [0 0 5 5] >>"));
    });
    auto [nuevo, informe] = limpiar::limpiar(pdf, {});
    EXPECT_EQ(informe, std::vector<std::string>{REESCRITO});
    EXPECT_EQ(prueba::qpdf_check(nuevo), 0);
    auto hallado = limpiar::examinar(nuevo);
    // /Square has gone by now, yet both examinations must agree, so a direct annotation is not
    // counted in the original either.
    EXPECT_EQ(hallado, limpiar::examinar(pdf));
    const auto todo = qdf(nuevo);
    EXPECT_EQ(todo.find("/Square"), std::string::npos);
    EXPECT_NE(todo.find("Escondido"), std::string::npos);
}

TEST(Limpiar, OpcionesSueltas) {
    const auto pdf = pdf_con_todo();
    struct Caso {
        const char *nombre;
        limpiar::Opciones o;
        std::vector<std::string> informe;
        std::vector<std::string> quedan, se_van;
    };
    limpiar::Opciones solo_adjuntos{}, solo_comentarios{}, solo_formularios{};
    solo_adjuntos.adjuntos = true;
    solo_comentarios.comentarios = true;
    solo_formularios.formularios = true;
    // A file annotation is both attachment and comment, so either option removes it. They differ
    // in the file itself: the attachment option takes /EmbeddedFile and /AF too, while the comment
    // option leaves the embedded stream, which the name tree still holds. Flattening removes the
    // widget and /AcroForm but keeps the text the field showed.
    const Caso casos[] = {
        {"adjuntos sin comentarios",
         solo_adjuntos,
         {"Archivos adjuntos", REESCRITO},
         {"/Subtype /Text", "/Subtype /Popup", "/Subtype /Link"},
         {"/Subtype /FileAttachment", "/EmbeddedFile", "/AF"}},
        {"comentarios",
         solo_comentarios,
         {"Comentarios y marcas (3)", REESCRITO},
         {"/Subtype /Link", "/Subtype /Widget", "/EmbeddedFile"},
         {"/Subtype /Text", "/Subtype /Popup", "/Subtype /FileAttachment"}},
        {"formularios",
         solo_formularios,
         {"Campos de formulario (aplanados)", REESCRITO},
         {"/Subtype /Link", "/Subtype /Text", "Relleno"},
         {"/Subtype /Widget", "/AcroForm"}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto [nuevo, informe] = limpiar::limpiar(pdf, c.o);
        EXPECT_EQ(informe, c.informe);
        EXPECT_EQ(prueba::qpdf_check(nuevo), 0);
        const auto todo = qdf(nuevo);
        for (const auto &n : c.quedan)
            EXPECT_NE(todo.find(n), std::string::npos) << n;
        for (const auto &n : c.se_van)
            EXPECT_EQ(todo.find(n), std::string::npos) << n;
    }
}

// Scripts reachable only through a reference, a /Next chain, a field node or a bookmark: all
// go, the harmless actions around them stay.
TEST(Limpiar, GuionesAlcanzablesPorCualquierCamino) {
    struct Caso {
        const char *nombre;
        std::function<void(QPDF &)> poner;
        std::vector<std::string> quedan;
    };
    // `a` is pasted as the value of /A, so it may be a whole dictionary or a reference. The new
    // array replaces the page's annotations, leaving this link alone.
    auto anotacion = [](QPDF &q, const std::string &a) {
        auto pag = q.getAllPages().at(0);
        auto l = indirecto(q, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A " + a + " >>");
        pag.replaceKey("/Annots", QPDFObjectHandle::newArray({l}));
    };
    const Caso casos[] = {
        {"acción por referencia",
         [&](QPDF &q) { anotacion(q, indirecto(q, "<< /S /JavaScript /JS (a) >>").unparse()); },
         {}},
        {"en la cadena /Next",
         [&](QPDF &q) {
             // The first action stays and its /Next holds two branches. In one, /Launch must go
             // while the /URI chained after it survives, so b.org has to be joined to what remains
             // of the chain. The other is a bare script and disappears.
             anotacion(q, "<< /S /URI /URI (https://a.org/) /Next [<< /S /Launch /F (x) /Next "
                          "<< /S /URI /URI (https://b.org/) >> >> << /S /JavaScript /JS (b) >>] "
                          ">>");
         },
         {"https://a.org/", "https://b.org/"}},
        {"primera de la cadena",
         [&](QPDF &q) {
             anotacion(q, "<< /S /JavaScript /JS (c) /Next << /S /URI /URI (https://c.org/) >> >>");
         },
         {"https://c.org/"}},
        {"nodo de campo",
         [&](QPDF &q) {
             // This field has neither widget nor kids and is reachable through /AcroForm alone, so
             // walking the page's annotations cannot find its /AA.
             auto padre = indirecto(q, "<< /T (p) /AA << /F << /S /JavaScript /JS (d) >> >> >>");
             q.getRoot().replaceKey("/AcroForm",
                                    objeto_pdf(q, "<< /Fields [" + padre.unparse() + "] >>"));
         },
         {"/AcroForm"}},
        {"marcador",
         [&](QPDF &q) {
             auto m = indirecto(q, "<< /Title (m) /A << /S /JavaScript /JS (e) /Next << /S /GoTo "
                                   "/D [{P1} /Fit] >> >> >>");
             auto o = indirecto(q, "<< /Type /Outlines /Count 1 >>");
             o.replaceKey("/First", m), o.replaceKey("/Last", m), m.replaceKey("/Parent", o);
             q.getRoot().replaceKey("/Outlines", o);
         },
         {"/GoTo", "/Outlines"}},
    };
    limpiar::Opciones o{};
    o.javascript_y_acciones = true;
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto pdf = prueba::con_objetos(prueba::pdf_de_prueba(), c.poner);
        // Proves that the script was there to begin with, as its absence later would otherwise
        // mean nothing. A failure here ends the whole test, not just this case.
        ASSERT_NE(qdf(pdf).find("/JavaScript"), std::string::npos);
        auto [nuevo, informe] = limpiar::limpiar(pdf, o);
        EXPECT_EQ(prueba::qpdf_check(nuevo), 0);
        const auto todo = qdf(nuevo);
        for (const char *n : {"/JavaScript", "/Launch", "/AA"})
            EXPECT_EQ(todo.find(n), std::string::npos) << n;
        for (const auto &n : c.quedan)
            EXPECT_NE(todo.find(n), std::string::npos) << n;
    }
}

// Layers: which marked sections the cut removes, judged by the text left on the page.
TEST(Limpiar, CapasOcultasSegunVisibilidad) {
    struct Caso {
        const char *nombre;
        // /BaseState /OFF turns off the groups that /ON does not name, so without /ON both
        // sections go, 5 + 5 = 10 operators.
        std::string d;           // the default configuration; {a} off group, {b} on group
        std::string propiedades; // /Properties; {a} {b} and the membership dictionary {md}
        std::string md;          // its text, when used
        // Each string becomes a content stream, and the page's content is all of them in sequence.
        // A section may therefore open in one stream and close in the next, and a dictionary may
        // be split between two, as in the /Span case: there Zeta is expected, the /ActualText that
        // stands in for the drawn Eco.
        std::vector<std::string> flujos;
        std::string forma; // content of the form /Fx, when used (its /OC is the form's key OC)
        // Value of the form's /OC, or empty for a form without that key. When its group is off the
        // whole form is hidden, and the one operation counted is the Do that paints it.
        std::string oc_forma;
        std::vector<std::string> quedan, se_van;
        uint64_t contadas;
    };
    // One word and five operators per piece. A is tied to the group that cases turn off, B to the
    // other group and M to the membership dictionary; V is unmarked, so Delta has to stay wherever
    // it is used.
    const std::string A = "/OC /pa BDC BT /F1 20 Tf 72 700 Td (Alfa) Tj ET EMC\n";
    const std::string B = "/OC /pb BDC BT /F1 20 Tf 72 600 Td (Beta) Tj ET EMC\n";
    const std::string M = "/OC /pm BDC BT /F1 20 Tf 72 500 Td (Gamma) Tj ET EMC\n";
    const std::string V = "BT /F1 20 Tf 72 400 Td (Delta) Tj ET\n";
    const std::string P = "<< /pa {a} /pb {b} /pm {md} >>";
    // With group a off and b on, /AllOn over both is false, so Gamma goes, and /AnyOff is true, so
    // it stays. A membership dictionary without groups hides nothing; without /P, one member that
    // is on is enough to show. /VE outranks /OCGs and /P: [/Not b] is false and hides, while [/Or
    // a [/And b]] is true and shows, even though /AllOn over a alone would hide. In the section
    // that spans two streams the last EMC closes nothing, and the text after it must survive.
    const Caso casos[] = {
        {"grupo apagado",
         "<< /OFF [{a}] >>",
         P,
         "null",
         {A + B + V},
         "",
         "",
         {"Beta", "Delta"},
         {"Alfa"},
         5},
        {"BaseState OFF sin ON",
         "<< /BaseState /OFF >>",
         P,
         "null",
         {A + B + V},
         "",
         "",
         {"Delta"},
         {"Alfa", "Beta"},
         10},
        {"BaseState OFF con ON",
         "<< /BaseState /OFF /ON [{b}] >>",
         P,
         "null",
         {A + B},
         "",
         "",
         {"Beta"},
         {"Alfa"},
         5},
        {"OCMD sin miembros",
         "<< /OFF [{a}] >>",
         P,
         "<< /Type /OCMD /OCGs [] >>",
         {M + V},
         "",
         "",
         {"Gamma", "Delta"},
         {},
         0},
        {"OCMD AllOn",
         "<< /OFF [{a}] >>",
         P,
         "<< /Type /OCMD /OCGs [{a} {b}] /P /AllOn >>",
         {M + V},
         "",
         "",
         {"Delta"},
         {"Gamma"},
         5},
        {"OCMD AnyOff",
         "<< /OFF [{a}] >>",
         P,
         "<< /Type /OCMD /OCGs [{a} {b}] /P /AnyOff >>",
         {M},
         "",
         "",
         {"Gamma"},
         {},
         0},
        {"OCMD AnyOn de uno apagado",
         "<< /OFF [{a}] >>",
         P,
         "<< /Type /OCMD /OCGs {a} >>",
         {M + V},
         "",
         "",
         {"Delta"},
         {"Gamma"},
         5},
        {"VE Not",
         "<< /OFF [{a}] >>",
         P,
         "<< /Type /OCMD /OCGs [{a}] /VE [/Not {b}] >>",
         {M + V},
         "",
         "",
         {"Delta"},
         {"Gamma"},
         5},
        {"VE Or pesa más que OCGs",
         "<< /OFF [{a}] >>",
         P,
         "<< /Type /OCMD /OCGs [{a}] /P /AllOn /VE [/Or {a} [/And {b}]] >>",
         {M},
         "",
         "",
         {"Gamma"},
         {},
         0},
        {"sección entre dos flujos",
         "<< /OFF [{a}] >>",
         P,
         "null",
         {"/OC /pa BDC BT /F1 20 Tf 72 700 Td (Alfa) Tj ET\n",
          "BT /F1 20 Tf 72 650 Td (Eco) Tj ET EMC EMC\n" + V},
         "",
         "",
         {"Delta"},
         {"Alfa", "Eco"},
         10},
        {"diccionario entre dos flujos",
         "<< /OFF [{a}] >>",
         P,
         "null",
         {V + "/Span <<", "/ActualText (Zeta) >> BDC BT /F1 20 Tf 72 650 Td (Eco) Tj ET EMC\n" + A},
         "",
         "",
         {"Delta", "Zeta"},
         {"Alfa"},
         5},
        {"dentro de una forma",
         "<< /OFF [{a}] >>",
         P,
         "null",
         {"q /Fx Do Q\n" + V},
         "/OC /pa BDC BT /F1 20 Tf 72 700 Td (Alfa) Tj ET EMC BT /F1 20 Tf 72 300 Td (Forma) Tj "
         "ET\n",
         "",
         {"Forma", "Delta"},
         {"Alfa"},
         5},
        {"forma entera oculta",
         "<< /OFF [{a}] >>",
         P,
         "null",
         {"q /Fx Do Q\n" + V},
         "BT /F1 20 Tf 72 300 Td (Forma) Tj ET\n",
         "{a}",
         {"Delta"},
         {"Forma"},
         1},
    };
    limpiar::Opciones o{};
    o.capas_ocultas = true;
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto pdf = prueba::con_objetos(prueba::pdf_de_prueba(), [&](QPDF &q) {
            auto pag = q.getAllPages().at(0);
            auto recursos = pag.getKey("/Resources");
            auto a = indirecto(q, "<< /Type /OCG /Name (A) >>");
            auto b = indirecto(q, "<< /Type /OCG /Name (B) >>");
            // a and b must be in the map before the next line, since the membership text may
            // itself mention them. A case without one puts null under /pm, a name its content does
            // not use.
            std::map<std::string, std::string> v{{"a", a.unparse()}, {"b", b.unparse()}};
            v["md"] = c.md == "null" ? "null" : indirecto(q, con(c.md, v)).unparse();
            q.getRoot().replaceKey("/OCProperties",
                                   objeto_pdf(q, con("<< /OCGs [{a} {b}] /D " + c.d + " >>", v)));
            recursos.replaceKey("/Properties", objeto_pdf(q, con(c.propiedades, v)));
            if (!c.forma.empty()) {
                // A form looks names up in its own resources, so it needs its own /F1 and /pa. The
                // dictionary is left open here so that /OC can still be added; the closing
                // brackets come with the call to con below.
                std::string dic = "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] "
                                  "/Resources << /Font << /F1 " +
                                  recursos.getKey("/Font").getKey("/F1").unparse() +
                                  " >> /Properties << /pa {a} >> >>";
                if (!c.oc_forma.empty())
                    dic += " /OC " + c.oc_forma;
                recursos.replaceKey(
                    "/XObject",
                    objeto_pdf(q, "<< /Fx " +
                                      prueba::flujo_pdf(q, c.forma, con(dic + " >>", v)).unparse() +
                                      " >>"));
            }
            auto contenidos = QPDFObjectHandle::newArray();
            for (const auto &f : c.flujos)
                contenidos.appendItem(q.newStream(f));
            pag.replaceKey("/Contents", contenidos);
        });
        auto [nuevo, informe] = limpiar::limpiar(pdf, o);
        // The line is expected even when nothing was cut, with 0 operations, because the layers
        // are merged all the same.
        EXPECT_EQ(informe.at(0), "Capas: contenido oculto eliminado (" +
                                     std::to_string(c.contadas) +
                                     " operaciones) y capas fusionadas");
        EXPECT_EQ(prueba::qpdf_check(nuevo), 0);
        const auto t = texto(nuevo);
        for (const auto &w : c.quedan)
            EXPECT_NE(t.find(w), std::string::npos) << w << " en «" << t << "»";
        for (const auto &w : c.se_van)
            EXPECT_EQ(t.find(w), std::string::npos) << w << " en «" << t << "»";
    }
}

TEST(Limpiar, ErroresEnCastellano) {
    auto protegido =
        prueba::con_qpdf(prueba::pdf_de_prueba(), {"--encrypt", "u", "o", "256", "--"});
    for (auto f : {std::function<void()>([&] { limpiar::examinar(protegido); }),
                   std::function<void()>([&] { limpiar::limpiar(protegido, todas()); })})
        EXPECT_EQ(prueba::error_de(f),
                  "el documento está protegido: ábrelo con su contraseña antes de modificarlo");
    // A header cut short and nothing else. rfind with position 0 is a prefix test, so what follows
    // the prefix is left open.
    const Bytes basura{'%', 'P', 'D', 'F', '-', '1'};
    EXPECT_EQ(prueba::error_de([&] {
                  limpiar::limpiar(basura, todas());
              }).rfind("no se pudo leer el PDF", 0),
              0u);
}

// Gives the sweep a function that examines a document, then cleans it with all options on and
// returns the new bytes. examinar may fail with an error text, as long as that text does not
// contain "excepción ajena".
TEST(Limpiar, CorpusSinFallos) {
    prueba::barrer_reescrituras([](const Bytes &pdf) {
        auto e = prueba::error_de([&] { limpiar::examinar(pdf); });
        EXPECT_EQ(e.find("excepción ajena"), std::string::npos) << e;
        return limpiar::limpiar(pdf, todas()).first;
    });
}

} // namespace

} // namespace prueba_limpiar

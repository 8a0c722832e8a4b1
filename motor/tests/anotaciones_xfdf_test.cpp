// Annotations as XFDF: the written text (checked with xmllint), reading it back, and hostile
// files.

#include "motor/anotaciones.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>

#include <qpdf/QPDF.hh>

namespace prueba_anotaciones_xfdf {

using namespace plumara_core;
using namespace plumara_core::anotaciones;
using prueba::Bytes;
using prueba::error_de;

namespace {

namespace geo = anotaciones::geometria;

// `xmllint --noout --nonet` on the text.
void valido(const std::string &xfdf) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.xfdf", std::vector<uint8_t>(xfdf.begin(), xfdf.end()));
    auto s = prueba::ejecutar({"xmllint", "--noout", "--nonet", (t / "a.xfdf").string()});
    // A failure prints what xmllint wrote to its error output plus the whole XFDF. Being an
    // EXPECT, it lets the calling test go on to its own checks.
    EXPECT_EQ(s.estado, 0) << s.errores << xfdf;
}

// Each export in these tests goes through this helper, so a text that is not well-formed XML fails
// even where the test looks only for a few pieces of it.
std::string exportado(const Bytes &pdf) {
    auto x = exportar_xfdf(pdf);
    valido(x);
    return x;
}

// Each call to agregar returns a new PDF, which becomes the input of the next one, so the
// annotations are added in list order. The list is taken by value because its elements are moved
// out; a caller's own vector stays usable. The default PDF has two pages because some tests place
// annotations on page index 1.
Bytes con(std::vector<Anotacion> lista, Bytes pdf = prueba::pdf_de_prueba({.paginas = 2})) {
    for (auto &a : lista)
        pdf = agregar(pdfium(), pdf, std::move(a)).first;
    return pdf;
}

// Shorthand with a fixed author, so that replies, written under another name, can be told apart.
// Pages count from 0.
Anotacion nueva(Tipo t, Geometria g, Rect r = {100, 600, 300, 700}, uint32_t pagina = 0) {
    return Anotacion::nueva(pagina, t, std::move(g), r, "Ana");
}

// An XFDF text around the given entries.
std::string marco(const std::string &entradas) {
    // The entries are pasted in as they are, without escaping, so a caller can pass broken or
    // unusual XML on purpose and must escape ordinary text itself.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" "
           "xml:space=\"preserve\"><annots>" +
           entradas + "</annots></xfdf>\n";
}

// Imports one entry into a fresh PDF and reads it back through listar, so a check on the result
// covers both the XFDF reader and what was stored in the PDF. If nothing was imported, the size
// check fails and a default Anotacion is returned, which avoids indexing an empty list.
Anotacion unica(const std::string &entrada) {
    auto pdf = importar_xfdf(pdfium(), prueba::pdf_de_prueba(), marco(entrada));
    auto l = listar(pdf);
    EXPECT_EQ(l.size(), 1u) << entrada;
    return l.empty() ? Anotacion{} : l[0];
}

} // namespace

TEST(Xfdf, MarcoVacio) {
    // Compared whole, line breaks included: a PDF without annotations still gives a complete
    // document with an empty annots element.
    EXPECT_EQ(
        exportado(prueba::pdf_de_prueba()),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" "
        "xml:space=\"preserve\">\n<annots>\n</annots>\n</xfdf>\n");
}

TEST(Xfdf, EntradasEscritas) {
    auto resaltado = nueva(Tipo::Resaltado, geo::Cuadrilateros{{{1, 2, 3, 4, 5, 6, 7, 8}}});
    // Half intensity fixes the rounding: 0.5 * 255 = 127.5 must come out as 128, which is 80 in
    // hexadecimal.
    resaltado.color = {1, 0.5f, 0};
    resaltado.autor = "A & \"B\" 'C'";
    resaltado.bloqueada = true;
    auto tinta = nueva(Tipo::Dibujo, geo::Trazos{{{{1, 2}, {3, 4}}, {{5, 6}}}});
    // Components outside 0 to 1 are held to that range: 2 becomes FF and -1 becomes 00, while 0.2
    // * 255 = 51 gives 33.
    tinta.color = {2, -1, 0.2f};
    auto flecha = nueva(Tipo::Flecha, geo::Segmento{{10, 20}, {30, 40}}, {}, 1);
    // These ends are not expected in the output: the check below wants None at the head and
    // OpenArrow at the tail, as the type Flecha implies.
    flecha.extremos = {Extremo::Circulo, Extremo::Ninguno};
    auto linea = nueva(Tipo::Linea, geo::Segmento{{10, 20}, {30, 40}});
    auto maquina = nueva(Tipo::Maquina, geo::Texto{"hola", 12, {}});
    auto llamada = nueva(Tipo::Llamada, geo::Texto{"x", 10, {}});
    auto pdf = con({resaltado, tinta, flecha, linea, maquina, llamada});
    // The highlight was added first, so it is the first one listed, and the reply hangs from it.
    auto id = listar(pdf)[0].id;
    pdf = responder(pdfium(), pdf, id, "Berta", "de acuerdo").first;
    auto x = exportado(pdf);
    auto contiene = [&](const std::string &t) {
        EXPECT_NE(x.find(t), std::string::npos) << t << "\n" << x;
    };
    contiene("color=\"#FF8000\"");
    // Ampersands and double quotes have to be escaped inside a double-quoted attribute; the
    // apostrophe may stay as it is.
    contiene("title=\"A &amp; &quot;B&quot; 'C'\"");
    contiene("flags=\"print,locked\" coords=\"1,2,3,4,5,6,7,8\">");
    contiene("color=\"#FF0033\"");
    // Points are joined by semicolons and each stroke gets its own gesture. The second stroke has
    // a single point and must still be written.
    contiene("<inklist><gesture>1,2;3,4</gesture><gesture>5,6</gesture></inklist></ink>\n");
    // The page attribute counts from 0, so 1 is the second page, as in Anotacion.
    contiene("<line page=\"1\"");
    contiene("head=\"None\" tail=\"OpenArrow\">");
    contiene("head=\"None\" tail=\"None\">");
    // The font size has no attribute of its own: the 12 travels inside the defaultappearance
    // string, which is also where the reader takes it from.
    contiene("intent=\"FreeTextTypeWriter\"><contents>hola</contents><defaultappearance>/Helv 12 "
             "Tf</defaultappearance></freetext>");
    contiene("intent=\"FreeTextCallout\"><contents>");
    // The reply comes right after its parent.
    auto padre = x.find("<highlight ");
    auto fin_padre = x.find("</highlight>\n", padre);
    auto respuesta = x.find("<text ", padre);
    // The closing tag has 12 characters and the line break one more, so the reply must start
    // exactly 13 characters after the position where the closing tag begins.
    EXPECT_EQ(respuesta, fin_padre + 13);
    EXPECT_NE(x.find("inreplyto=\"" + id + "\" replyType=\"reply\"", respuesta), std::string::npos);
    // Unlocked entries have no flags.
    EXPECT_EQ(x.find("flags=", respuesta), std::string::npos);
}

TEST(Xfdf, IdaYVueltaEnUnaCopiaYEnElMismoPdf) {
    auto nube = nueva(Tipo::Nube, geo::Vertices{{{100, 600}, {300, 600}, {200, 700}}});
    // The four decimals and the second page are deliberate: the rectangle may come back slightly
    // rounded, and the page index has to survive.
    auto rect = nueva(Tipo::Rectangulo, geo::Rectangulo{}, {50.1234f, 60, 70, 80.5f}, 1);
    rect.relleno = Color{0.2f, 0.4f, 0.6f};
    rect.asunto = "Asunto";
    auto bloqueada = nueva(Tipo::Nota, geo::Rectangulo{});
    bloqueada.bloqueada = true;
    // A line break, an accent, angle brackets, an ampersand and quotes must all survive being
    // escaped and parsed again.
    bloqueada.contenido = "línea 1\nlínea <2> & \"3\"";
    std::vector<Anotacion> todas = {
        nueva(Tipo::Subrayado, geo::Cuadrilateros{{{100, 620, 300, 620, 100, 600, 300, 600}}}),
        nueva(Tipo::Dibujo, geo::Trazos{{{{100, 600}, {200, 680.25f}}, {{1, 1}, {2, 2}}}}),
        nueva(Tipo::Flecha, geo::Segmento{{100, 600}, {300, 680}}),
        nueva(Tipo::CuadroTexto, geo::Texto{"Texto", 14, {}}),
        nueva(Tipo::Llamada, geo::Texto{"Llamada", 12, std::vector<Punto>{{350, 500}, {300, 600}}}),
        nueva(Tipo::Polilinea, geo::Vertices{{{100, 600}, {300, 600}}}),
        nueva(Tipo::Sello, geo::Sello{"APROBADO"}),
        nueva(Tipo::Insercion, geo::Rectangulo{}, {100, 600, 120, 620}),
        nube,
        rect,
        bloqueada};
    auto original = con(todas);
    auto id = listar(original)[0].id;
    original = responder(pdfium(), original, id, "Berta", "respuesta").first;
    auto x = exportado(original);
    auto antes = listar(original);

    // The target needs two pages as well, since an entry that names a page the PDF lacks makes the
    // import fail.
    auto copia = importar_xfdf(pdfium(), prueba::pdf_de_prueba({.paginas = 2}), x);
    EXPECT_EQ(prueba::qpdf_check(copia), 0);
    auto despues = listar(copia);
    // This has to stop the test when it fails, because the loop indexes both lists with the same
    // counter.
    ASSERT_EQ(despues.size(), antes.size());
    for (size_t i = 0; i < antes.size(); ++i) {
        const auto &a = antes[i], &b = despues[i];
        SCOPED_TRACE(nombre(a.tipo));
        EXPECT_EQ(b.tipo, a.tipo);
        EXPECT_EQ(b.id, a.id);
        EXPECT_EQ(b.pagina, a.pagina);
        EXPECT_EQ(b.autor, a.autor);
        EXPECT_EQ(b.contenido, a.contenido);
        EXPECT_EQ(b.asunto, a.asunto);
        EXPECT_EQ(b.bloqueada, a.bloqueada);
        EXPECT_EQ(b.fecha, a.fecha);
        EXPECT_NEAR(b.opacidad, a.opacidad, 0.001);
        EXPECT_NEAR(b.grosor, a.grosor, 0.001);
        // Colours travel as two hexadecimal digits per component, so a value can move by a
        // fraction of a 1/255 step.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(b.color[k], a.color[k], 1.0 / 255);
        // Stops the test on a mismatch, because the next loop dereferences both fills as soon as
        // the original has one.
        ASSERT_EQ(b.relleno.has_value(), a.relleno.has_value());
        for (int k = 0; a.relleno && k < 3; ++k)
            EXPECT_NEAR((*b.relleno)[k], (*a.relleno)[k], 1.0 / 255);
        // Compared as printed text, so the points must come back the same, including the 680.25 of
        // the ink stroke.
        EXPECT_EQ(depuracion(b.geometria), depuracion(a.geometria));
        // Rectangles may lose their last decimals. Callouts are given more room: the comparison
        // adds 0.01 * 1, which makes the tolerance 0.0115 instead of 0.0015.
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(b.rect[k], a.rect[k], 0.0015 + 0.01 * (a.tipo == Tipo::Llamada));
        EXPECT_EQ(b.respuestas.size(), a.respuestas.size());
    }

    // Into the same PDF: replaced by name, not added; the locked note untouched; replies again.
    auto mismo = importar_xfdf(pdfium(), original, x);
    EXPECT_EQ(prueba::qpdf_check(mismo), 0);
    auto otra = listar(mismo);
    ASSERT_EQ(otra.size(), antes.size());
    // Replies are not matched by name as annotations are: the one already in the PDF stays and the
    // one in the XFDF is added, 1 + 1 = 2.
    EXPECT_EQ(otra[0].respuestas.size(), 2u);
    EXPECT_EQ(otra.back().fecha, antes.back().fecha);
    EXPECT_EQ(otra.back().contenido, antes.back().contenido);
}

// Annotations other programs wrote: no /NM (named from their object numbers, which a save
// changes) and the older /Border [h v w] in place of /BS. The XFDF of a saved copy finds each one
// by what it is and replaces it, adding nothing; the border widths travel and stay.
TEST(Xfdf, AjenasSinNombreNiBsTrasGuardarUnaCopia) {
    auto original = prueba::con_objetos(prueba::pdf_de_prueba({.paginas = 2}), [](QPDF &q) {
        // The first and last entries share subtype, author, contents and date and differ only in
        // rectangle and border, so a match that ignored the position would mix them up. The second
        // has no date. The last has both border forms, and its /BS width of 3 must win over the 9.
        const char *dics[] = {
            "<< /Type /Annot /Subtype /Square /Rect [100 600 200 700] /T (Ana) /Contents (uno) "
            "/M (D:20240101000000Z) /C [1 0 0] /Border [0 0 4] >>",
            "<< /Type /Annot /Subtype /Circle /Rect [100 400 200 450] /T (Ana) /Contents (dos) "
            "/Border [0 0 2.5 [3 2]] >>",
            "<< /Type /Annot /Subtype /Text /Rect [300 600 320 620] /T (Berta) /Contents (tres) "
            "/M (D:20240102000000Z) >>",
            "<< /Type /Annot /Subtype /Square /Rect [300 300 400 350] /T (Ana) /Contents (uno) "
            "/M (D:20240101000000Z) /BS << /W 3 >> /Border [0 0 9] >>",
        };
        // Both pages get the same four annotations, so the page has to count in the match too.
        // Each one is made a separate indirect object, because its object number is what gives it
        // a name.
        for (auto pagina : q.getAllPages()) {
            auto annots = QPDFObjectHandle::newArray();
            for (const char *d : dics)
                annots.appendItem(q.makeIndirectObject(QPDFObjectHandle::parse(d)));
            pagina.replaceKey("/Annots", annots);
        }
    });
    auto antes = listar(original);
    ASSERT_EQ(antes.size(), 8u);
    // Expected widths in the order of the dictionaries, repeated for the second page through i %
    // 4. The third entry declares no border and gets the default width of 1.
    const float anchos[] = {4, 2.5f, 1, 3};
    for (size_t i = 0; i < antes.size(); ++i)
        EXPECT_EQ(antes[i].grosor, anchos[i % 4]) << i;

    // A copy saved anew: other object numbers, so other names.
    auto copia = prueba::con_qpdf(original, {"--linearize"});
    auto en_copia = listar(copia);
    ASSERT_EQ(en_copia.size(), antes.size());
    // Checks the premise of the test: if the names had stayed the same, the import could match by
    // name and the rest would prove nothing.
    ASSERT_NE(en_copia[0].id, antes[0].id);
    auto x = exportado(copia);
    EXPECT_NE(x.find("width=\"4\""), std::string::npos) << x;
    EXPECT_NE(x.find("width=\"2.5\""), std::string::npos) << x;

    auto unido = importar_xfdf(pdfium(), original, x);
    EXPECT_EQ(prueba::qpdf_check(unido), 0);
    auto despues = listar(unido);
    ASSERT_EQ(despues.size(), antes.size());
    for (size_t i = 0; i < antes.size(); ++i) {
        SCOPED_TRACE(i);
        // The replaced annotation keeps the name it had in this PDF, not the one the XFDF brought
        // from the copy.
        EXPECT_EQ(despues[i].id, antes[i].id);
        EXPECT_EQ(despues[i].contenido, antes[i].contenido);
        EXPECT_EQ(despues[i].grosor, anchos[i % 4]);
    }
    // A second import of the same file finds them by the names they now carry.
    EXPECT_EQ(listar(importar_xfdf(pdfium(), unido, x)).size(), antes.size());
    // Into a blank copy everything is added.
    EXPECT_EQ(listar(importar_xfdf(pdfium(), prueba::pdf_de_prueba({.paginas = 2}), x)).size(),
              antes.size());
}

TEST(Xfdf, LecturaDeAtributosYElementos) {
    struct Caso {
        std::string entrada;
        Tipo tipo;
        // Left empty when only the type matters for the case.
        std::optional<Geometria> geometria;
    };
    // What the reader tolerates: element names in any case or with a namespace prefix, a ninth
    // coordinate beyond the group of eight, and a last vertex with only one number, both of which
    // are dropped. The style value does depend on case, so "Cloudy" gives a plain polygon. An
    // explicit tail of None gives a line despite the arrow at the head, while the same head
    // without a tail attribute gives an arrow. A stamp without a name becomes "Aprobado".
    const Caso casos[] = {
        {"<Highlight page=\"0\" coords=\"1,2,3,4,5,6,7,8,9\"/>", Tipo::Resaltado,
         geo::Cuadrilateros{{{1, 2, 3, 4, 5, 6, 7, 8}}}},
        {"<x:highlight xmlns:x=\"urn:x\"/>", Tipo::Resaltado, geo::Cuadrilateros{}},
        {"<freetext rect=\"0,0,50,20\"><contents>a</contents></freetext>", Tipo::CuadroTexto, {}},
        {"<polygon style=\"Cloudy\"><vertices>1,2;3,4;5,6;7</vertices></polygon>", Tipo::Poligono,
         geo::Vertices{{{1, 2}, {3, 4}, {5, 6}}}},
        {"<polygon style=\"cloudy\"><vertices>1,2;3,4;5,6</vertices></polygon>", Tipo::Nube, {}},
        {"<line tail=\"None\" head=\"OpenArrow\" start=\"1,2\" end=\"3,4\"/>", Tipo::Linea,
         geo::Segmento{{1, 2}, {3, 4}}},
        {"<line head=\"OpenArrow\" end=\"3,4\" start=\"1,2\"/>", Tipo::Flecha,
         geo::Segmento{{1, 2}, {3, 4}}},
        {"<stamp rect=\"0,0,50,20\"/>", Tipo::Sello, geo::Sello{"Aprobado"}},
        {"<ink><inklist><gesture>1,2;3,4</gesture><gesture>5,6;7,8</gesture></inklist></ink>",
         Tipo::Dibujo, geo::Trazos{{{{1, 2}, {3, 4}}, {{5, 6}, {7, 8}}}}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.entrada);
        auto a = unica(c.entrada);
        EXPECT_EQ(a.tipo, c.tipo);
        if (c.geometria) {
            EXPECT_EQ(depuracion(a.geometria), depuracion(*c.geometria));
        }
    }
    struct Color_ {
        std::string valor;
        Color esperado;
    };
    // Lowercase digits and a doubled # are accepted. A colour name or five digits are not, and
    // leave the default colour of a new annotation, which is asked of Anotacion::nueva so that it
    // is not repeated here.
    const Color_ colores[] = {{"#ff8000", {1, 128.0f / 255, 0}},
                              {"##00FF00", {0, 1, 0}},
                              {"red", Anotacion::nueva(0, Tipo::Rectangulo, {}, {}, "").color},
                              {"#12345", Anotacion::nueva(0, Tipo::Rectangulo, {}, {}, "").color}};
    for (const auto &c : colores) {
        SCOPED_TRACE(c.valor);
        auto a = unica("<square rect=\"0,0,9,9\" color=\"" + c.valor + "\"/>");
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(a.color[k], c.esperado[k], 0.001);
    }
    // Either flag is enough to lock, alone or within a comma-separated list.
    for (auto flags : {"lockedcontents", "print,locked"})
        EXPECT_TRUE(unica(std::string("<square flags=\"") + flags + "\"/>").bloqueada);
    EXPECT_EQ(unica("<text><contents>a &amp; b&lt;</contents></text>").contenido, "a & b<");
    // The size is the number before Tf, here 9.5, even with another operator ahead of it in the
    // string.
    auto maquina = unica("<freetext intent=\"FreeTextTypeWriter\"><contents>t</contents>"
                         "<defaultappearance>0 g /Helv 9.5 Tf</defaultappearance></freetext>");
    EXPECT_EQ(maquina.tipo, Tipo::Maquina);
    EXPECT_EQ(depuracion(maquina.geometria), depuracion(geo::Texto{"t", 9.5f, {}}));

    // No annotation element: the same bytes back.
    auto pdf = prueba::pdf_de_prueba();
    // Neither element is an annotation, so the PDF must not be rewritten at all.
    EXPECT_EQ(importar_xfdf(pdfium(), pdf, marco("<popup/><fields/>")), pdf);
    // A reply whose parent is missing is skipped; one before its parent is applied.
    auto r = importar_xfdf(pdfium(), pdf,
                           marco("<text name=\"r\" inreplyto=\"nadie\"/><text name=\"h\" "
                                 "inreplyto=\"p\" title=\"B\"><contents>sí</contents></text>"
                                 "<text name=\"p\" rect=\"0,0,9,9\"/>"));
    auto l = listar(r);
    ASSERT_EQ(l.size(), 1u);
    ASSERT_EQ(l[0].respuestas.size(), 1u);
    EXPECT_EQ(l[0].respuestas[0].contenido, "sí");
    // The attribute counts from 0 and the message from 1, so page 4 is reported as page 5.
    EXPECT_EQ(error_de([&] { importar_xfdf(pdfium(), pdf, marco("<text page=\"4\"/>")); }),
              "la página 5 no existe");
    // rfind with position 0 only matches at the start, so this tests the prefix and leaves the
    // parser's own wording free.
    EXPECT_EQ(error_de([&] {
                  importar_xfdf(pdfium(), pdf, "<xfdf><annots></xfdf>");
              }).rfind("XFDF mal formado: ", 0),
              0u);
}

namespace {

// A listening socket on 127.0.0.1 that reports whether anyone connected.
struct Oyente {
    int fd = -1;
    int puerto = 0;
    // The port is left at 0 so that the system picks a free one. getsockname can read it back only
    // after bind, and puerto then goes into the URLs of the test.
    Oyente() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        listen(fd, 4);
        socklen_t n = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n);
        puerto = ntohs(a.sin_port);
    }
    ~Oyente() { close(fd); }
    // A listening socket becomes readable when a connection is waiting, so there is no need to
    // accept it. The 200 ms leave time for a late connection to show up.
    bool llamado() {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, 200) > 0;
    }
};

} // namespace

TEST(Xfdf, ArchivosHostiles) {
    const auto pdf = prueba::pdf_de_prueba();
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "secreto.txt", Bytes{'S', 'E', 'C', 'R', 'E', 'T', 'O'});
    // Must be listening before the texts are built, because they contain its port.
    Oyente red;

    auto dtd = [](const std::string &entidades) {
        return "<?xml version=\"1.0\"?>\n<!DOCTYPE xfdf [" + entidades + "]>\n";
    };
    // Each level names the previous one ten times, so &a10; stands for 10 to the power of 10
    // copies of a0 if it is expanded in full.
    std::string risas = "<!ENTITY a0 \"jajajajajajajajajaja\">";
    for (int i = 1; i <= 10; ++i)
        risas += "<!ENTITY a" + std::to_string(i) + " \"" + [&] {
            std::string s;
            for (int k = 0; k < 10; ++k)
                s += "&a" + std::to_string(i - 1) + ";";
            return s;
        }() + "\">";
    // Nested entities in an element and in an attribute, a local file and a network address as
    // external entities, and an external DTD that is named but has no entity using it.
    const std::string hostiles[] = {
        dtd(risas) + "<xfdf><annots><text rect=\"0,0,9,9\"><contents>&a10;</contents></text>"
                     "</annots></xfdf>",
        dtd(risas) + "<xfdf><annots><text rect=\"0,0,9,9\" title=\"&a10;\"/></annots></xfdf>",
        dtd("<!ENTITY s SYSTEM \"file://" + (t / "secreto.txt").string() + "\">") +
            "<xfdf><annots><text rect=\"0,0,9,9\" title=\"x&s;\"><contents>&s;</contents></text>"
            "</annots></xfdf>",
        dtd("<!ENTITY r SYSTEM \"http://127.0.0.1:" + std::to_string(red.puerto) + "/x\">") +
            "<xfdf><annots><text rect=\"0,0,9,9\"><contents>&r;</contents></text></annots></xfdf>",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE xfdf SYSTEM \"http://127.0.0.1:" +
            std::to_string(red.puerto) + "/d.dtd\">\n<xfdf><annots><text/></annots></xfdf>",
    };
    for (const auto &x : hostiles) {
        SCOPED_TRACE(x.substr(0, 120));
        Bytes r;
        // Two outcomes are accepted: the import fails as malformed XML, or it succeeds with short
        // texts that hold nothing from the file.
        auto e = error_de([&] { r = importar_xfdf(pdfium(), pdf, x); });
        if (!e.empty()) {
            EXPECT_EQ(e.rfind("XFDF mal formado: ", 0), 0u) << e;
            continue;
        }
        for (const auto &a : listar(r)) {
            EXPECT_LT(a.contenido.size() + a.autor.size(), 100u);
            EXPECT_EQ(a.contenido.find("SECRETO"), std::string::npos);
            EXPECT_EQ(a.autor.find("SECRETO"), std::string::npos);
        }
    }
    // Checked once after all the texts, since a connection made by any of them would still be
    // waiting in the queue.
    EXPECT_FALSE(red.llamado());

    // Two different shapes must hit the limit: 20000 entries of 7 characters, about 140 kB, and
    // then a single entry with a million points, about 4 MB.
    std::string muchas;
    for (int i = 0; i < 20000; ++i)
        muchas += "<text/>";
    EXPECT_EQ(error_de([&] { importar_xfdf(pdfium(), pdf, marco(muchas)); }),
              "el archivo XFDF es demasiado grande");
    std::string gesto;
    for (int i = 0; i < 1000000; ++i)
        gesto += "1,2;";
    EXPECT_EQ(error_de([&] {
                  importar_xfdf(
                      pdfium(), pdf,
                      marco("<ink><inklist><gesture>" + gesto + "</gesture></inklist></ink>"));
              }),
              "el archivo XFDF es demasiado grande");
}

} // namespace prueba_anotaciones_xfdf

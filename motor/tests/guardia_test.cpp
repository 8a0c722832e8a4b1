#include "motor/guardia.h"

#include "motor/exportar.h"

#include "firma_prueba.h"
#include "motor/plumara_core.h"
#include "pdf_a_mano.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

namespace prueba_guardia {

using namespace plumara_core;

namespace {

std::vector<uint8_t> bytes_de(const std::string &s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Three objects and a cross-reference stream with the given dictionary entries.
std::string con_xref(const std::string &dic) {
    return "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type "
           "/Pages /Kids [] /Count 0 >>\nendobj\n3 0 obj\n<< /Type /XRef " +
           dic + " /Root 1 0 R /Length 0 >>\nstream\n\nendstream\nendobj\nstartxref\n96\n%%EOF\n";
}

} // namespace

TEST(Guardia, ReferenciasCruzadasInverosimiles) {
    struct Caso {
        std::string dic;
        bool inverosimil;
    };
    const Caso casos[] = {
        {"/W [0 0 0] /Index [0 2147483647] /Size 2147483647", true},
        {"/W [1 2 1] /Index [0 2147483647]", true},
        {"/W [1 2 1] /Size 2147483647", true},
        {"/W [1 2 1] /Index [0 3 5 -1]", true},
        {"/W [1 9 1] /Size 4", true},
        {"/W [1 2 1] /Size 4 /DecodeParms << /Columns 2147483647 /Predictor 12 >>", true},
        {"/W [1 2 1] /Size 4 /DecodeParms << /Columns 4 /Predictor 12 >>", false},
        {"/W [1 2 1] /Index [0 4]", false},
        {"/W[1 2 1]/Index[0 2 7 2]/Size 9", false},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.dic);
        EXPECT_EQ(guardia::xref_inverosimil(bytes_de(con_xref(c.dic))).has_value(), c.inverosimil);
    }
    // What qpdf writes passes; a file of the corpus is refused only when qpdf finds it damaged.
    EXPECT_FALSE(guardia::xref_inverosimil(prueba::pdf_de_prueba({.xref_en_flujo = true})));
    for (const auto &ruta : prueba::corpus()) {
        SCOPED_TRACE(ruta.filename().string());
        auto datos = prueba::leer(ruta);
        if (guardia::xref_inverosimil(datos)) {
            EXPECT_NE(prueba::qpdf_check(datos), 0);
        }
    }
}

// The stream is found past bytes that nearly name it (as image data does), and asked again about
// the same bytes or about others, the answer is each one's own.
TEST(Guardia, LaXrefSeEncuentraTrasBytesQueCasiLaNombran) {
    std::string ruido;
    for (int i = 0; i < 2000; ++i)
        ruido += std::string("X/XRe XRef /xRef /X#R") + static_cast<char>(i % 256) + "/XRe";
    auto con_ruido = [&](const std::string &dic) {
        auto t = con_xref(dic);
        t.insert(t.find("1 0 obj"), "%" + ruido + "\n");
        return std::make_shared<const std::vector<uint8_t>>(bytes_de(t));
    };
    auto mala = con_ruido("/W [0 0 0] /Index [0 2147483647]");
    auto buena = con_ruido("/W [1 2 1] /Index [0 4]");
    for (int vez = 0; vez < 2; ++vez) {
        SCOPED_TRACE(vez);
        EXPECT_TRUE(guardia::xref_inverosimil(std::span<const uint8_t>(*mala)));
        EXPECT_TRUE(guardia::xref_inverosimil(mala));
        EXPECT_FALSE(guardia::xref_inverosimil(buena));
    }
}

TEST(Guardia, PdfiumNoRecibeUnaXrefInverosimil) {
    auto b = std::make_shared<const std::vector<uint8_t>>(
        bytes_de(con_xref("/W [0 0 0] /Index [0 2147483647]")));
    try {
        DocumentoPdfium::abrir(pdfium(), b);
        ADD_FAILURE() << "se abrió";
    } catch (const ErrorPdfium &e) {
        EXPECT_EQ(e.codigo_pdfium(), pdfium_cte::ERR_FORMAT);
    }
}

// A table whose trailer has no /Size and whose startxref points at an object header: qpdf
// repairs it on reading and, left alone, writes a trailer without /Size that no reader accepts.
TEST(Guardia, UnArchivoReparadoSeGuardaLegibleYComoTabla) {
    auto original = prueba::como_texto(prueba::pdf_con_textos({"Hola"}));
    size_t p = original.rfind("/Size ");
    original.erase(p, original.find_first_of("/>", p + 6) - p);
    p = original.rfind("startxref\n") + 10;
    original.replace(p, original.find('\n', p) - p, std::to_string(original.find("1 0 obj")));
    auto danado = bytes_de(original);
    ASSERT_EQ(prueba::qpdf_check(danado), 3);

    auto pdf = cargar_para_modificar(danado);
    EXPECT_FALSE(pdf.xref_en_flujo());
    auto nuevo = guardar_objetos(std::move(pdf));
    EXPECT_EQ(prueba::qpdf_check(nuevo), 0);
    EXPECT_EQ(prueba::texto_de_pagina(nuevo, 1), "Hola");
    EXPECT_NE(prueba::como_texto(nuevo).find("/Size"), std::string::npos);
}

TEST(Guardia, LosTextosDeQpdfLlevanUnaCapaEnEspanol) {
    // A catalog that qpdf cannot find only shows when it writes.
    auto pdf = cargar_para_modificar(prueba::pdf_de_prueba());
    pdf.qpdf().getTrailer().replaceKey("/Root", QPDFObjectHandle::newNull());
    auto e = prueba::error_de([&] { guardar_objetos(std::move(pdf)); });
    EXPECT_EQ(e.rfind("el PDF está dañado: ", 0), 0u) << e;
    EXPECT_EQ(prueba::error_de([] { con_error_propio([]() -> int { throw std::bad_alloc(); }); }),
              "excepción ajena: std::bad_alloc");
    EXPECT_EQ(texto_de(std::bad_alloc()), "no hay memoria suficiente para completar la operación");
}

// Most files are cleared by reading their names; content that draws itself is still found when
// the names that say so are spelt with escapes or sit compressed in an object stream.
TEST(Guardia, ContenidoQueSeDibujaAunqueSusNombresNoSeLean) {
    // Form /Fa draws itself.
    auto forma = prueba::con_objetos(prueba::pdf_de_prueba(), [](QPDF &q) {
        auto pagina = q.getAllPages().at(0);
        auto fa = q.newStream("/Fa Do");
        auto recursos = prueba::objeto_pdf(q, "<< /XObject << >> >>");
        recursos.getKey("/XObject").replaceKey("/Fa", fa);
        fa.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        fa.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
        fa.getDict().replaceKey("/BBox", prueba::objeto_pdf(q, "[0 0 10 10]"));
        fa.getDict().replaceKey("/Resources", recursos);
        pagina.replaceKey("/Resources", recursos);
        pagina.replaceKey("/Contents", q.newStream("/Fa Do"));
    });
    auto escapes =
        prueba::como_texto(prueba::con_qpdf(forma, {"--qdf", "--object-streams=disable"}));
    for (size_t p = escapes.find("/Form"); p != std::string::npos; p = escapes.find("/Form", p))
        escapes.replace(p, 5, "/F#6frm");
    auto arreglado = prueba::ejecutar({"fix-qdf"}, escapes);
    ASSERT_EQ(arreglado.estado, 0) << arreglado.errores;

    // The soft mask of graphics state /GS draws with /GS; the state and the resources are
    // dictionaries, so they go into an object stream.
    auto mascara = prueba::con_objetos(prueba::pdf_de_prueba(), [](QPDF &q) {
        auto pagina = q.getAllPages().at(0);
        auto g = q.newStream("/GS gs 0 0 10 10 re f");
        auto estado = q.makeIndirectObject(
            prueba::objeto_pdf(q, "<< /Type /ExtGState /SMask << /S /Luminosity >> >>"));
        estado.getKey("/SMask").replaceKey("/G", g);
        auto recursos = q.makeIndirectObject(prueba::objeto_pdf(q, "<< /ExtGState << >> >>"));
        recursos.getKey("/ExtGState").replaceKey("/GS", estado);
        g.getDict().replaceKey("/BBox", prueba::objeto_pdf(q, "[0 0 10 10]"));
        g.getDict().replaceKey("/Resources", recursos);
        pagina.replaceKey("/Resources", recursos);
        pagina.replaceKey("/Contents", q.newStream("/GS gs"));
    });
    auto comprimida = prueba::con_qpdf(mascara, {"--object-streams=generate"});
    ASSERT_EQ(prueba::como_texto(comprimida).find("/SMask"), std::string::npos);

    const std::pair<const char *, prueba::Bytes> casos[] = {
        {"forma", forma},
        {"forma con escapes", bytes_de(arreglado.salida)},
        {"máscara", mascara},
        {"máscara en un flujo de objetos", comprimida},
    };
    for (const auto &[nombre, pdf] : casos) {
        SCOPED_TRACE(nombre);
        auto doc = DocumentoPdfium::abrir(pdfium(), std::make_shared<const prueba::Bytes>(pdf));
        EXPECT_EQ(prueba::error_de([&] { cargar_pagina(doc, 0); }),
                  "la página 1 no se puede dibujar: su contenido se dibuja a sí mismo");
    }
}

// A tiling pattern is drawn cell by cell over what it fills, however small its cells come out:
// a fill smaller than a pixel still gets a whole pixel, and on a page box of billions of units
// that pixel holds billions of cells (PDFium spent minutes on this thumbnail). Such a page is
// refused before drawing, while its text is still read and ordinary patterns draw.
TEST(Guardia, UnPatronDeCeldasInnumerablesNoSeDibuja) {
    auto pagina = [](const std::string &caja, const std::string &recursos,
                     const std::string &contenido) {
        return prueba::pdf_objetos({
            {"<< /Type /Catalog /Pages 2 0 R >>"},
            {"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
            {"<< /Type /Page /Parent 2 0 R /MediaBox " + caja +
             " /Resources << /Font << /F1 7 0 R /F2 8 0 R >> " + recursos +
             " >> /Contents 4 0 R >>"},
            {"<< >>", "BT /F1 12 Tf 20 20 Td (Texto de la pagina) Tj ET " + contenido},
            {"<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 200 "
             "/YStep 200 /Resources << >> >>",
             "1 0 0 rg 0 0 5 5 re f"},
            {"<< /Type /XObject /Subtype /Form /BBox [0 0 1000 1000] /Resources << /Pattern << "
             "/P1 5 0 R >> >> >>",
             "/Pattern cs /P1 scn 0 0 1000 1000 re f"},
            {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
            {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 "
             "0.001 0 0] /CharProcs << /a 9 0 R >> /Encoding << /Differences [97 /a] >> "
             "/FirstChar 97 /LastChar 97 /Widths [1000] /Resources << /Pattern << /P1 5 0 R >> "
             ">> >>"},
            {"<< >>", "1000 0 d0 /Pattern cs /P1 scn 0 0 1000 1000 re f"},
        });
    };
    const std::string a4 = "[0 0 595 842]", en_pagina = "/Pattern << /P1 5 0 R >>",
                      con_forma = "/XObject << /X1 6 0 R >>";
    struct Caso {
        const char *nombre;
        prueba::Bytes pdf;
        bool se_dibuja;
        int caracteres = 18;
    };
    const Caso casos[] = {
        {"patrón corriente", pagina(a4, en_pagina, "/Pattern cs /P1 scn 0 0 595 842 re f"), true},
        {"patrón corriente en una forma", pagina(a4, con_forma, "/X1 Do"), true},
        {"página inmensa",
         pagina("[-2147483648 -2147483648 2147483647 2147483647]", con_forma, "/X1 Do"), false},
        {"patrón en los glifos de una fuente tipo 3",
         pagina(a4, "", "BT /F2 12 Tf 300 300 Td (a) Tj ET"), true, 21},
        {"página inmensa con el patrón en los glifos de una fuente tipo 3",
         pagina("[0 0 14400000 14400000]", "", "BT /F2 12 Tf 300 300 Td (a) Tj ET"), false, 21},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto doc = DocumentoPdfium::abrir(pdfium(), std::make_shared<const prueba::Bytes>(c.pdf));
        auto p = cargar_pagina(doc, 0);
        TextoPdfium texto(pdfium().FPDFText_LoadPage(p.get()), CerrarTextoPdfium{&pdfium()});
        EXPECT_EQ(pdfium().FPDFText_CountChars(texto.get()), c.caracteres);
        auto error = prueba::error_de([&] { exportar::renderizar(p, 120, 160); });
        if (c.se_dibuja)
            EXPECT_EQ(error, "");
        else
            EXPECT_EQ(error, "la página 1 no se puede dibujar: su contenido repite la celda de "
                             "un patrón más de 1000000000 veces");
    }
}

namespace {

// `base` with one update of our own that makes the pages `indices` draw themselves, each through
// a form of its own.
std::vector<uint8_t> con_paginas_que_se_dibujan(const std::vector<uint8_t> &base,
                                                std::initializer_list<int> indices) {
    auto pdf = cargar_para_modificar(base);
    con_error_propio([&] {
        QPDF &q = pdf.qpdf();
        for (int i : indices) {
            auto fa = flujo_nuevo(q, "/Fa Do");
            auto recursos = objeto_nuevo(q, prueba::objeto_pdf(q, "<< /XObject << >> >>"));
            recursos.getKey("/XObject").replaceKey("/Fa", fa);
            fa.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
            fa.getDict().replaceKey("/BBox", prueba::objeto_pdf(q, "[0 0 10 10]"));
            fa.getDict().replaceKey("/Resources", recursos);
            auto pagina = q.getAllPages().at(i);
            pagina.replaceKey("/Resources", recursos);
            pagina.replaceKey("/Contents", flujo_nuevo(q, "/Fa Do"));
        }
    });
    return guardar_objetos(std::move(pdf));
}

} // namespace

TEST(Guardia, UnaActualizacionPropiaSeJuzgaConLaLecturaQueLaReleyo) {
    // An update of our own that makes page 1 draw itself: the parse that read it back is
    // the one the checks of that version use, and it is handed only to a buffer with
    // exactly those bytes.
    auto base = prueba::pdf_de_prueba({.paginas = 2});
    auto nuevos = con_paginas_que_se_dibujan(base, {0});
    ASSERT_GT(nuevos.size(), base.size());
    ASSERT_TRUE(std::equal(base.begin(), base.end(), nuevos.begin()));

    auto otros = nuevos;
    otros[otros.size() / 2] ^= 1;
    EXPECT_EQ(releidos(otros), nullptr);
    EXPECT_EQ(releidos(base), nullptr);
    auto compartidos = releidos(nuevos);
    ASSERT_NE(compartidos, nullptr);
    EXPECT_EQ(*compartidos, nuevos);

    // The shared buffer (which takes the parse) and a copy of it (which reads its own) are
    // judged alike.
    for (auto bytes : {compartidos, std::make_shared<const prueba::Bytes>(nuevos)}) {
        auto doc = DocumentoPdfium::abrir(pdfium(), bytes);
        EXPECT_EQ(prueba::error_de([&] { cargar_pagina(doc, 0); }),
                  "la página 1 no se puede dibujar: su contenido se dibuja a sí mismo");
        EXPECT_NO_THROW(cargar_pagina(doc, 1));
    }
}

TEST(Guardia, UnCambioTomaLaLecturaDeLaVersionYLaGuardiaLeeDeNuevo) {
    // Pages 1 and 3 draw themselves. The checks of pages 1 and 2 read the version through the
    // parse that read it back; a change of that version then takes the parse over.
    auto compartidos =
        releidos(con_paginas_que_se_dibujan(prueba::pdf_de_prueba({.paginas = 3}), {0, 2}));
    ASSERT_NE(compartidos, nullptr);
    auto doc = DocumentoPdfium::abrir(pdfium(), compartidos);
    EXPECT_EQ(prueba::error_de([&] { cargar_pagina(doc, 0); }),
              "la página 1 no se puede dibujar: su contenido se dibuja a sí mismo");
    EXPECT_NO_THROW(cargar_pagina(doc, 1));

    // What the checks read and the change alters goes into its update: the dictionary of page 2
    // and the form of page 1. The form of page 3, which no check has read yet, is made harmless
    // too.
    auto cambio = cargar_para_modificar(*compartidos);
    auto forma = [](QPDFObjectHandle pagina) {
        return pagina.getKey("/Resources").getKey("/XObject").getKey("/Fa");
    };
    con_error_propio([&] {
        auto paginas = cambio.qpdf().getAllPages();
        paginas.at(1).replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
        for (int i : {0, 2})
            forma(paginas.at(i))
                .replaceStreamData("", QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    });
    auto cambiado = guardar_objetos(std::move(cambio));
    ASSERT_TRUE(std::equal(compartidos->begin(), compartidos->end(), cambiado.begin()));
    EXPECT_EQ(prueba::qpdf_check(cambiado), 0);
    auto leido = cargar_para_modificar(cambiado);
    con_error_propio([&] {
        auto paginas = leido.qpdf().getAllPages();
        EXPECT_EQ(paginas.at(1).getKey("/Rotate").getIntValue(), 90);
        EXPECT_EQ(forma(paginas.at(0)).getRawStreamData()->getSize(), 0u);
    });
    auto otro = DocumentoPdfium::abrir(pdfium(), std::make_shared<const prueba::Bytes>(cambiado));
    EXPECT_NO_THROW(cargar_pagina(otro, 0));
    EXPECT_NO_THROW(cargar_pagina(otro, 2));

    // The version changed from stays as it was: its checks read it again for page 3.
    EXPECT_EQ(prueba::error_de([&] { cargar_pagina(doc, 2); }),
              "la página 3 no se puede dibujar: su contenido se dibuja a sí mismo");
}

namespace {

// A JBIG2 segment of page 1 that refers to no other.
std::string segmento_jbig2(uint32_t numero, uint8_t tipo, const std::string &datos) {
    std::string s;
    for (int k = 3; k >= 0; --k)
        s += static_cast<char>(numero >> (8 * k));
    s += static_cast<char>(tipo);
    s += '\0';
    s += '\1';
    for (int k = 3; k >= 0; --k)
        s += static_cast<char>(datos.size() >> (8 * k));
    return s + datos;
}

std::string hex(const char *h) {
    return prueba::como_texto(prueba::hex_a_bytes(h));
}

} // namespace

TEST(Guardia, UnaImagenJbig2DeSimbolosSinFinNoSeDibuja) {
    // Page information for a 64 × 64 page, then a symbol dictionary that declares 9,220 symbols
    // over a few bytes of damaged data. In the first, read with an adaptive pixel moved below the
    // pixel it predicts, the symbols grow with each one once the data runs out; in the second
    // the decoding fails after a few dozen and stops there.
    const std::string pagina_jbig2 =
        segmento_jbig2(0, 48, hex("00000040000000400000000000000000000000"));
    auto diccionario = [](const char *adaptativos, const char *datos) {
        return segmento_jbig2(
            1, 0, hex("0000") + hex(adaptativos) + hex("0000000100002404") + hex(datos));
    };
    const std::string crece = diccionario("0352fdff02fefefe", "6a98f983b8c80015fd93ca"),
                      falla = diccionario("03fffdff02fefefe", "6a98f983b8c80015fd93ca");
    const std::string imagen = "<< /Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace "
                               "/DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode";
    auto documento = [&](const std::string &recursos, std::vector<prueba::Objeto> mas) {
        std::vector<prueba::Objeto> objetos = {
            {"<< /Type /Catalog /Pages 2 0 R >>"},
            {"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
            {"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 64 64] /Resources << " + recursos +
             " >> /Contents 4 0 R >>"},
            {"<< >>", "64 0 0 64 0 0 cm /Im Do"},
        };
        objetos.insert(objetos.end(), mas.begin(), mas.end());
        return prueba::pdf_objetos(objetos);
    };
    const std::string en_pagina = "/XObject << /Im 5 0 R >>";
    struct Caso {
        const char *nombre;
        prueba::Bytes pdf;
        bool se_dibuja;
    };
    const Caso casos[] = {
        {"símbolos que crecen", documento(en_pagina, {{imagen + " >>", pagina_jbig2 + crece}}),
         false},
        {"datos que fallan pronto", documento(en_pagina, {{imagen + " >>", pagina_jbig2 + falla}}),
         true},
        {"el diccionario en los segmentos globales",
         documento(en_pagina,
                   {{imagen + " /DecodeParms << /JBIG2Globals 6 0 R >> >>", pagina_jbig2},
                    {"<< >>", crece}}),
         false},
        {"la imagen dentro de una forma",
         documento("/XObject << /Im 5 0 R >>",
                   {{"<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << "
                     "/Im 6 0 R >> >> >>",
                     "/Im Do"},
                    {imagen + " >>", pagina_jbig2 + crece}}),
         false},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto doc = DocumentoPdfium::abrir(pdfium(), std::make_shared<const prueba::Bytes>(c.pdf));
        auto p = cargar_pagina(doc, 0);
        auto error = prueba::error_de([&] { exportar::renderizar(p, 64, 64); });
        if (c.se_dibuja)
            EXPECT_EQ(error, "");
        else
            EXPECT_EQ(error, "la página 1 no se puede dibujar: los símbolos de una imagen JBIG2 "
                             "suman más de 67108864 píxeles");
    }
}

// The symbol dictionaries of the corpus' JBIG2 images are decoded to their end: their export
// flags, read after the last symbol, add up to the symbols they declare. A decoder that strayed
// from PDFium's by one decision would not get there.
TEST(Guardia, LosDiccionariosJbig2DelCorpusSeLeenHastaSuFin) {
    uint64_t seguidos = 0;
    for (const auto &ruta : prueba::corpus_completo()) {
        auto bytes = prueba::leer(ruta);
        if (prueba::como_texto(bytes).find("/JBIG2Decode") == std::string::npos)
            continue;
        SCOPED_TRACE(ruta.filename().string());
        auto q = QPDF::create();
        q->setSuppressWarnings(true);
        try {
            q->processMemoryFile("corpus", reinterpret_cast<const char *>(bytes.data()),
                                 bytes.size());
        } catch (const std::exception &) {
            continue;
        }
        for (auto &o : q->getAllObjects()) {
            if (!o.isStream() || !o.getDict().getKey("/Filter").isNameAndEquals("/JBIG2Decode"))
                continue;
            auto datos = o.getRawStreamData();
            auto g = o.getDict().getKey("/DecodeParms");
            g = g.isDictionary() ? g.getKey("/JBIG2Globals") : QPDFObjectHandle::newNull();
            auto globales = g.isStream() ? g.getStreamData(qpdf_dl_generalized) : nullptr;
            auto r = guardia::leer_jbig2(
                {datos->getBuffer(), datos->getSize()},
                globales ? guardia::leer_jbig2({globales->getBuffer(), globales->getSize()})
                         : guardia::LecturaJbig2{});
            EXPECT_FALSE(r.motivo) << *r.motivo;
            EXPECT_EQ(r.diccionarios_completos, r.diccionarios - r.sin_seguir);
            seguidos += r.diccionarios - r.sin_seguir;
        }
    }
    if (prueba::corpus_completo().empty())
        GTEST_SKIP() << "no hay corpus";
    EXPECT_GT(seguidos, 0u);
}

} // namespace prueba_guardia

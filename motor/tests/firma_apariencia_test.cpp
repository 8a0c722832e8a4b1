/*
 * Checks the visible appearance of a signature: its text lines, wrapping, layout, graphic, fonts
 * and the printed form of the certificate name. The tests fill in an Apariencia with options and a
 * DatosApariencia with the signer's data, and vista_previa turns both into a small PDF. That PDF
 * is then examined from outside with qpdf and the poppler tools, or rendered to grey pixels whose
 * dark share tells where things were drawn. The line building and wrapping functions are also
 * called directly, where exact strings can be compared.
 */
#include "motor/firma/apariencia.h"

#include "motor/codec.h"
#include "motor/error.h"
#include "soporte.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <qpdf/QPDF.hh>

namespace prueba_firma_apariencia {

using namespace plumara_core;
using namespace plumara_core::firma;
using namespace plumara_core::firma::apariencia;
using prueba::error_de;

namespace {

// 13:45:09 UTC on 17 May 2024.
constexpr int64_t FECHA = 1715953509;

// Common signer data. Tests that need another reason change the motivo of their own copy, so cases
// do not affect one another.
DatosApariencia datos(std::string nombre = "Ana Pérez") {
    return DatosApariencia{std::move(nombre), "cn=Ana Pérez, o=Ejemplo, c=ES", "Conforme", "Madrid",
                           FECHA};
}

Bytes png_negro(uint32_t lado) {
    // Three zero bytes for every pixel, which is black in RGB, so the image is easy to find by
    // counting dark pixels.
    codec::Imagen im{lado, lado, codec::Canales::Rgb, Bytes(lado * lado * 3, 0)};
    return codec::codificar_png(im);
}

struct Render {
    prueba::Pnm imagen;
    // Share of dark pixels in the left and right halves.
    double izquierda = 0, derecha = 0;
};

Render renderizar(const Bytes &pdf) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", pdf);
    // At 144 ppp one point is two pixels, and -gray writes one byte per pixel in a .pgm file.
    auto s = prueba::ejecutar(
        {"pdftoppm", "-r", "144", "-gray", (t / "a.pdf").string(), (t / "r").string()});
    EXPECT_EQ(s.estado, 0) << s.errores;
    Render r;
    // The file is found by its extension because pdftoppm adds a page number to the name. This
    // expects a single page; with more, whichever file came last would win.
    for (auto &e : std::filesystem::directory_iterator(t.ruta()))
        if (e.path().extension() == ".pgm")
            r.imagen = prueba::leer_pnm(prueba::leer(e.path()));
    size_t oscuros[2] = {0, 0};
    // Values under 100 count as dark. The comparison picks the half: with a width of 480, x = 239
    // gives 478 and falls on the left, while x = 240 gives 480 and falls on the right.
    for (uint32_t y = 0; y < r.imagen.alto; ++y)
        for (uint32_t x = 0; x < r.imagen.ancho; ++x)
            if (r.imagen.pixeles[y * r.imagen.ancho + x] < 100)
                ++oscuros[x * 2 >= r.imagen.ancho];
    // Dividing by the area of one half, not of the whole image, makes each share run from 0 to 1.
    double mitad = r.imagen.ancho * r.imagen.alto / 2.0;
    r.izquierda = oscuros[0] / mitad;
    r.derecha = oscuros[1] / mitad;
    return r;
}

std::string pdffonts(const Bytes &pdf) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", pdf);
    auto s = prueba::ejecutar({"pdffonts", (t / "a.pdf").string()});
    EXPECT_EQ(s.estado, 0) << s.errores;
    return s.salida;
}

} // namespace

TEST(FirmaApariencia, VistaPreviaConFuenteIncrustadaYTextoLegible) {
    Apariencia a;
    // The name as graphic, the certificate name and the version are all turned on, so that the
    // preview holds every word looked up below.
    a.grafico = GraficoNombre{};
    a.mostrar_dn = true;
    a.mostrar_version = true;
    auto pdf = vista_previa(a, datos(), 300, 100);
    EXPECT_EQ(prueba::qpdf_check(pdf), 0);
    auto fuentes = pdffonts(pdf);
    // The plus sign follows the tag that PDF puts before the name of a subset font, so this finds
    // the font embedded in part, not whole.
    EXPECT_NE(fuentes.find("+NotoSans-Regular"), std::string::npos) << fuentes;
    EXPECT_NE(fuentes.find("CID TrueType"), std::string::npos) << fuentes;
    EXPECT_NE(fuentes.find("Identity-H"), std::string::npos) << fuentes;
    // These are the pdffonts columns for embedded, subset and with a ToUnicode map.
    EXPECT_NE(fuentes.find("yes yes yes"), std::string::npos) << fuentes;
    // The ToUnicode map gives the words back, accents included.
    auto texto = prueba::palabras(prueba::texto_de_pagina(pdf, 1));
    for (const char *w : {"Firmado", "digitalmente", "Pérez", "2024.05.17", "Conforme", "Madrid",
                          "o=Ejemplo,", "Plumara:", "0.1.0"}) {
        SCOPED_TRACE(w);
        EXPECT_NE(std::find(texto.begin(), texto.end(), w), texto.end());
    }
}

TEST(FirmaApariencia, TamanosYCajasVacias) {
    struct Caso {
        float ancho, alto;
        bool lineas;
        const char *pagina; // pdfinfo's page size
    };
    // A side smaller than 10 points is raised to 10, so an empty box still gives a valid page. The
    // last row turns off every line to see what remains.
    const Caso casos[] = {
        {200, 50, true, "200 x 50 pts"},
        {10, 10, true, "10 x 10 pts"},
        {0, 0, true, "10 x 10 pts"},
        {200, 50, false, "200 x 50 pts"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(testing::Message() << c.ancho << "x" << c.alto << " " << c.lineas);
        Apariencia a;
        if (!c.lineas) {
            a.mostrar_nombre = a.mostrar_fecha = a.mostrar_motivo = a.mostrar_ubicacion = false;
        }
        auto pdf = vista_previa(a, datos(), c.ancho, c.alto);
        EXPECT_EQ(prueba::qpdf_check(pdf), 0);
        prueba::CarpetaTemporal t;
        prueba::escribir(t / "a.pdf", pdf);
        EXPECT_EQ(prueba::pdfinfo(t / "a.pdf")["Page size"], c.pagina);
        // The test applies the minimum of 10 itself before calling construir, so the form is built
        // for the same size as the preview above.
        auto hecha = construir(a, datos(), std::max(c.ancho, 10.f), std::max(c.alto, 10.f));
        // The form is given as an object identifier that has meaning inside hecha.doc, so hecha
        // must stay alive while forma is in use.
        auto forma = hecha.doc->getObject(hecha.forma);
        auto recursos = forma.getDict().getKey("/Resources");
        EXPECT_EQ(recursos.hasKey("/Font"), c.lineas);
        // With nothing to write there must be no trace of a font: the resources are empty and the
        // content stream has no bytes.
        if (!c.lineas) {
            EXPECT_TRUE(recursos.getDictAsMap().empty());
            EXPECT_TRUE(forma.getStreamData()->getSize() == 0);
        }
    }
}

TEST(FirmaApariencia, DireccionImagenYNombre) {
    // A black image as the graphic: the dark half tells on which side it stands.
    struct Caso {
        Direccion direccion;
        std::string motivo;
        bool grafico_a_la_derecha;
    };
    // In automatic mode the script of the reason decides: Hebrew or Arabic text moves the graphic
    // to the right. An explicit direction wins over the text, as the last two rows show with
    // reason and direction at odds.
    const Caso casos[] = {
        {Direccion::Automatica, "Conforme", false},
        {Direccion::Automatica, "מאושר", true},
        {Direccion::Automatica, "موافق", true},
        {Direccion::DerechaIzquierda, "Conforme", true},
        {Direccion::IzquierdaDerecha, "מאושר", false},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.motivo + " " + std::to_string(static_cast<int>(c.direccion)));
        Apariencia a;
        a.grafico = GraficoImagen{png_negro(40)};
        a.direccion = c.direccion;
        auto d = datos();
        d.motivo = c.motivo;
        auto r = renderizar(vista_previa(a, d, 240, 80));
        // The text leaves some dark pixels on the other side, so the sides are compared by a
        // factor of three instead of expecting one of them to be empty.
        if (c.grafico_a_la_derecha)
            EXPECT_GT(r.derecha, 3 * r.izquierda);
        else
            EXPECT_GT(r.izquierda, 3 * r.derecha);
    }
    // An image without lines fills the inner box, centred and square.
    Apariencia solo;
    solo.grafico = GraficoImagen{png_negro(40)};
    solo.mostrar_nombre = solo.mostrar_fecha = solo.mostrar_motivo = solo.mostrar_ubicacion = false;
    auto r = renderizar(vista_previa(solo, datos(), 200, 100));
    // A centred square gives equal halves. In a box of 200 by 100 it could cover at most half of
    // each side, so a share above 0.3 means it fills most of the height left by the margins.
    EXPECT_NEAR(r.izquierda, r.derecha, 0.02);
    EXPECT_GT(r.izquierda, 0.3);
    // A name as the graphic is drawn in ink too.
    Apariencia nombre;
    nombre.grafico = GraficoNombre{};
    auto n = renderizar(vista_previa(nombre, datos(), 240, 80));
    EXPECT_GT(n.izquierda, 0.01);
    // A PDF page as the graphic, and unreadable bytes.
    Apariencia pdf;
    pdf.grafico = GraficoImagen{prueba::pdf_de_prueba()};
    // The graphic may itself be a PDF, and the result must still be a well-formed document.
    EXPECT_EQ(prueba::qpdf_check(vista_previa(pdf, datos(), 200, 80)), 0);
    pdf.grafico = GraficoImagen{Bytes{'n', 'o', ' ', 'e', 's'}};
    EXPECT_TRUE(error_de([&] { vista_previa(pdf, datos(), 200, 80); })
                    .starts_with("la imagen de la firma no se puede leer (PNG, JPEG o PDF): "
                                 "formato de imagen no reconocido"));
    // The unreadable graphic is removed first, so the next error can come from the logo alone.
    pdf.grafico = GraficoNinguno{};
    // These bytes start like a PDF but stop there, so the message speaks of an unreadable PDF and
    // not of an unknown image format.
    pdf.logotipo = Bytes{'%', 'P', 'D', 'F', '-', '1'};
    EXPECT_TRUE(error_de([&] {
                    vista_previa(pdf, datos(), 200, 80);
                }).starts_with("el PDF del sello no se puede leer"));
}

TEST(FirmaApariencia, LineasFechasYEnvoltura) {
    struct Caso {
        bool etiquetas;
        int32_t zona;
        std::optional<std::string> motivo, texto;
        std::vector<std::string> esperadas;
    };
    // The zone is an offset in minutes applied to 13:45:09 UTC: 120 gives 15:45:09, and -330 goes
    // back five and a half hours to 08:15:09. A reason made of spaces yields no line. A custom
    // text replaces all the other lines; it is split at \r\n and \n, keeps its empty line and gets
    // no extra one from the final break.
    const Caso casos[] = {
        {false,
         120,
         "Conforme",
         std::nullopt,
         {"Ana Pérez", "2024.05.17 15:45:09 +02'00'", "Conforme", "Madrid"}},
        {true,
         -330,
         "   ",
         std::nullopt,
         {"Firmado digitalmente por Ana Pérez", "Fecha: 2024.05.17 08:15:09 -05'30'",
          "Ubicación: Madrid"}},
        {true, 0, "x", "uno\r\ndos\n\ntres\n", {"uno", "dos", "", "tres"}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.zona);
        Apariencia a;
        a.etiquetas = c.etiquetas;
        a.zona_minutos = c.zona;
        a.texto = c.texto;
        auto d = datos();
        d.motivo = c.motivo;
        EXPECT_EQ(lineas(a, d), c.esperadas);
    }
    // Greedy wrapping; an empty line stays; a long word breaks character by character.
    Fuente f;
    // ancho_em measures for a font size of 1, so it is multiplied by the size. The limit is the
    // exact width of «uno dos» plus a hair, which keeps float rounding from pushing the second
    // word to the next line.
    auto [l, roto] = envolver({"uno dos tres", ""}, 12 * f.ancho_em("uno dos") + 0.001f, 12);
    EXPECT_EQ(l, (std::vector<std::string>{"uno dos", "tres", ""}));
    // The flag tells whether a word had to be split, not whether the text was wrapped.
    EXPECT_FALSE(roto);
    auto [largas, rota] = envolver({"Supercalifragilístico"}, 30, 10);
    EXPECT_TRUE(rota);
    EXPECT_GT(largas.size(), 2u);
    std::string junto;
    for (auto &x : largas) {
        // Every piece must fit the width of 30; the extra 0.01 absorbs rounding.
        EXPECT_LE(10 * f.ancho_em(x), 30.01f);
        junto += x;
    }
    // Joining the pieces gives the word back, so breaking it neither drops characters nor adds
    // hyphens.
    EXPECT_EQ(junto, "Supercalifragilístico");
    // A long unbroken word in a narrow box still renders (size search at its lower end).
    Apariencia a;
    a.texto = std::string(200, 'W');
    EXPECT_EQ(prueba::qpdf_check(vista_previa(a, datos(), 40, 20)), 0);
}

TEST(FirmaApariencia, NombreDistintivo) {
    X509_NAME *n = X509_NAME_new();
    // Adds one entry at the end of the name. The first -1 tells OpenSSL to measure the
    // null-terminated value, the second appends, and 0 puts the entry in a component of its own.
    auto poner = [&](const char *campo, const char *valor, int tipo) {
        X509_NAME_add_entry_by_txt(n, campo, tipo, reinterpret_cast<const unsigned char *>(valor),
                                   -1, -1, 0);
    };
    poner("C", "ES", MBSTRING_ASC);
    poner("O", "Ejemplo", MBSTRING_ASC);
    poner("CN", "Prueba", MBSTRING_UTF8);
    // Entries are printed in reverse order of insertion: C, O, CN comes out as cn, o, c.
    EXPECT_EQ(nombre_distintivo(n), "cn=Prueba, o=Ejemplo, c=ES");
    poner("emailAddress", "a@b.es", MBSTRING_ASC);
    poner("1.2.3.4", "x", MBSTRING_ASC);
    // A type without a known short name is written with its dotted number, and emailAddress is
    // shortened to email.
    EXPECT_EQ(nombre_distintivo(n), "1.2.3.4=x, email=a@b.es, cn=Prueba, o=Ejemplo, c=ES");
    X509_NAME_free(n);
}

} // namespace prueba_firma_apariencia

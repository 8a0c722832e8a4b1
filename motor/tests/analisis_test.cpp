#include "contenido_prueba.h"
#include "corpus_prueba.h"
#include "motor/analisis.h"
#include "motor/plumara_core.h"
#include "motor/unicode.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>

namespace prueba_analisis {

using namespace plumara_core;
using analisis::Linea;
using analisis::Parrafo;
using analisis::Tramo;
using prueba::Bytes;

namespace {

Tramo tramo(std::string texto, float x, float base, float derecha, float tam = 10) {
    Tramo t;
    t.blanco = texto.find_first_not_of(' ') == std::string::npos;
    t.texto = std::move(texto);
    t.x = x;
    t.base = base;
    t.derecha = derecha;
    t.tam = tam;
    return t;
}

// A line from runs given left to right.
Linea linea(std::vector<Tramo> ts) {
    auto ls = analisis::lineas(std::move(ts));
    EXPECT_EQ(ls.size(), 1u);
    return ls.empty() ? Linea{} : ls.front();
}

std::vector<std::string> textos(const std::vector<Linea> &ls) {
    std::vector<std::string> r;
    for (const auto &l : ls)
        r.push_back(l.texto());
    return r;
}

// Paragraph texts, "|" between paragraphs.
std::string textos(const std::vector<Parrafo> &ps) {
    std::string r;
    for (const auto &p : ps)
        r += (r.empty() ? "" : "|") + p.texto();
    return r;
}

struct Pagina {
    DocumentoPdfium doc;
    PaginaPdfium pagina;
    explicit Pagina(const Bytes &pdf, int i = 0)
        : doc(DocumentoPdfium::abrir(pdfium(), std::make_shared<const Bytes>(pdf))),
          pagina(cargar_pagina(doc, i)) {}
    FPDF_PAGE get() const { return pagina.get(); }
};

} // namespace

TEST(Analisis, LineasPorBaseYHueco) {
    struct Caso {
        std::string nombre;
        std::vector<Tramo> tramos;
        std::vector<std::string> lineas;
    };
    const std::vector<Caso> casos = {
        {"nada", {}, {}},
        {"bases a 1.5 pt", {tramo("a", 0, 700, 50), tramo("b", 60, 698.5f, 90)}, {"a b"}},
        {"bases a 4 pt", {tramo("a", 0, 700, 50), tramo("b", 60, 696, 90)}, {"a", "b"}},
        {"hueco de 31", {tramo("a", 0, 700, 100), tramo("b", 131, 700, 150)}, {"a", "b"}},
        {"hueco de 30", {tramo("a", 0, 700, 100), tramo("b", 130, 700, 150)}, {"a b"}},
        {"blanco 0.4 pt fuera", {tramo("a", 0, 700, 100), tramo(" ", 100.4f, 700, 103)}, {"a "}},
        {"blanco 0.6 pt fuera", {tramo("a", 0, 700, 100), tramo(" ", 100.6f, 700, 103)}, {"a"}},
        {"de arriba abajo y de izquierda a derecha",
         {tramo("c", 0, 600, 10), tramo("b", 20, 700, 30), tramo("a", 0, 700, 10)},
         {"a b", "c"}},
        // A NaN must neither crash the sort nor swallow the other runs: in the total order a
        // positive NaN is the highest baseline.
        {"NaN",
         {tramo("a", 0, NAN, 10), tramo("b", 0, 700, 10), tramo("c", NAN, 690, 10)},
         {"a", "b", "c"}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(textos(analisis::lineas(c.tramos)), c.lineas);
    }
}

TEST(Analisis, ParrafosPorGeometria) {
    auto l = [](std::string t, float x, float base, float derecha, float tam = 10) {
        return tramo(std::move(t), x, base, derecha, tam);
    };
    struct Caso {
        std::string nombre;
        std::vector<Tramo> tramos;
        std::string parrafos;
    };
    const std::vector<Caso> casos = {
        {"título sobre el cuerpo",
         {l("Título", 0, 720, 80, 18), l("uno", 0, 700, 300), l("dos", 0, 688, 300)},
         "Título|uno dos"},
        {"tercera línea demasiado lejos",
         {l("uno", 0, 700, 300), l("dos", 0, 688, 300), l("tres", 0, 672, 300)},
         "uno dos|tres"},
        {"dos columnas: una línea vuelve a un párrafo anterior",
         {l("a1", 0, 700, 200), l("b1", 300, 700, 500), l("a2", 0, 688, 200),
          l("b2", 300, 688, 500)},
         "a1 a2|b1 b2"},
        {"guion al final de línea",
         {l("infor-", 0, 700, 100), l("mación", 0, 688, 100)},
         "infor-mación"},
        {"espacios en los bordes", {l("uno ", 0, 700, 100), l(" dos", 0, 688, 100)}, "uno dos"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(textos(analisis::parrafos(analisis::lineas(c.tramos))), c.parrafos);
    }
    EXPECT_TRUE(analisis::parrafos({}).empty());

    auto una = analisis::parrafos(analisis::lineas({l("x", 0, 700, 10)}));
    ASSERT_EQ(una.size(), 1u);
    EXPECT_FLOAT_EQ(una[0].interlineado(), 12);
}

TEST(Analisis, EspaciosEntreTramosSegunLaLinea) {
    // Words as separate runs: a gap of 2.5 at size 10 separates them (2.5 > 2).
    auto sueltas = linea({tramo("uno", 0, 700, 20), tramo("dos", 22.5f, 700, 40)});
    EXPECT_EQ(sueltas.texto(), "uno dos");
    EXPECT_EQ(sueltas.huecos(), std::vector<float>{2.5f});
    // When a run holds a space, the same gap is inside a word (2.5 <= 6).
    auto frase = linea({tramo("uno dos", 0, 700, 40), tramo("tres", 42.5f, 700, 60)});
    EXPECT_EQ(frase.texto(), "uno dostres");
    EXPECT_TRUE(frase.huecos().empty());
    // After a blank run the gap counts whatever its size.
    auto con_blanco =
        linea({tramo("a", 0, 700, 10), tramo(" ", 10, 700, 11), tramo("b", 11, 700, 20)});
    EXPECT_EQ(con_blanco.texto(), "a b");
    EXPECT_EQ(con_blanco.huecos(), std::vector<float>{1.0f});
    auto cs = con_blanco.caracteres();
    ASSERT_EQ(cs.size(), 3u);
    EXPECT_EQ(cs[1], (std::pair<char32_t, uint32_t>{U' ', 1}));

    // Only a space between two characters that are not white space makes a run a phrase: white
    // space of any kind at its edges does not, nor does a no-break space inside.
    struct Caso {
        std::string texto;
        bool frase;
    };
    const Caso casos[] = {
        {"uno dos", true},
        {" uno", false},
        {"\u00a0 uno", false},
        {"uno \u2003", false},
        {"uno\u00a0dos", false},
        {"uno \xff", true},
        {"\t uno", false},
        {"uno \t\u3000 dos", true},
        {"\u2003 \u00e9 \u20ac", true},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.texto);
        Parrafo p;
        p.lineas.push_back(linea({tramo(c.texto, 0, 700, 20), tramo("z", 22.5f, 700, 40)}));
        const auto esperado =
            unicode::u32_a_utf8(unicode::utf8_a_u32(c.texto)) + (c.frase ? "z" : " z");
        EXPECT_EQ(p.lineas[0].texto(), esperado);
        EXPECT_EQ(p.textos().second, std::vector<std::string>{esperado});
        EXPECT_EQ(p.lineas[0].huecos().empty(), c.frase);
    }
}

TEST(Analisis, Alineacion) {
    // Page text edges 0 and 300 unless a case says otherwise; size 10.
    auto l = [](float izq, float der, float base) { return tramo("w", izq, base, der); };
    struct Caso {
        std::string nombre;
        std::vector<Tramo> lineas;
        uint8_t alineacion;
        float izq, der, sangria;
    };
    const std::vector<Caso> casos = {
        {"una línea al margen crece hasta el borde", {l(1, 120, 700)}, 0, 1, 300, 0},
        {"una línea al borde derecho", {l(150, 299, 700)}, 3, 0, 299, 0},
        {"título centrado", {l(110, 190, 700)}, 2, 0, 300, 0},
        {"tres iguales", {l(0, 300, 700), l(0, 300, 688), l(0, 300, 676)}, 0, 0, 300, 0},
        {"tres con la última corta",
         {l(0, 300, 700), l(0, 300, 688), l(0, 280, 676)},
         1,
         0,
         300,
         0},
        {"centros iguales", {l(50, 250, 700), l(80, 220, 688), l(20, 280, 676)}, 2, 20, 280, 0},
        {"sangría justificada", {l(18, 300, 700), l(0, 300, 688), l(0, 250, 676)}, 1, 0, 300, 18},
        {"sangría francesa", {l(-12, 200, 700), l(0, 250, 688), l(0, 150, 676)}, 0, 0, 250, -12},
        {"sangría mínima", {l(0.5f, 200, 700), l(0, 250, 688), l(0, 150, 676)}, 0, 0, 250, 0},
        {"sangría con las derechas iguales", {l(18, 300, 700), l(0, 300, 688)}, 3, 0, 300, 0},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto ps = analisis::parrafos(analisis::lineas(c.lineas));
        ASSERT_EQ(ps.size(), 1u);
        analisis::detectar_alineacion(ps[0], 0, 300);
        EXPECT_EQ(ps[0].alineacion, c.alineacion);
        EXPECT_FLOAT_EQ(ps[0].izq, c.izq);
        EXPECT_FLOAT_EQ(ps[0].der, c.der);
        EXPECT_FLOAT_EQ(ps[0].sangria, c.sangria);
    }

    // Two lines: justified when the first reaches the edge with wider gaps than the second.
    for (auto [hueco, esperada] : {std::pair{6.0f, 1}, {2.8f, 0}}) {
        SCOPED_TRACE(hueco);
        std::vector<Tramo> ts;
        float x = 0;
        for (int i = 0; i < 5; ++i, x += 40 + hueco)
            ts.push_back(tramo("w", x, 700, x + 40));
        ts.back().derecha = 300;
        ts.push_back(tramo("a", 0, 688, 20));
        ts.push_back(tramo("b", 22.5f, 688, 40));
        auto ps = analisis::parrafos(analisis::lineas(ts));
        ASSERT_EQ(ps.size(), 1u);
        analisis::detectar_alineacion(ps[0], 0, 300);
        EXPECT_EQ(ps[0].alineacion, esperada);
    }
}

TEST(Analisis, AparienciaSinYConInformacion) {
    Tramo t;
    for (auto [fuente, esperada] : {std::pair{"ABCDEF+Arial", "Arial"},
                                    {"ABCDEF+", "ABCDEF+"},
                                    {"AbCDEF+Arial", "AbCDEF+Arial"}}) {
        t.fuente = fuente;
        EXPECT_EQ(t.apariencia(), esperada);
    }
    t.info = fuentes::InfoFuente{};
    t.info->nombre = "Arial-BoldMT";
    t.info->peso = 700;
    EXPECT_EQ(t.apariencia(), "Arial-BoldMT|700|false");
    t.info->familia = "Arial";
    EXPECT_EQ(t.apariencia(), "Arial|700|false");
}

TEST(Analisis, TramosDeLosObjetosDeTexto) {
    auto pdf = prueba::pdf_con_contenido({{{
        "/Im1 Do BT /F1 12 Tf 1 0 0 rg 20 200 Td (Uno) Tj ET 0 0 m 10 10 l S "
        "BT /F3 12 Tf 20 100 Td (Dos) Tj ET BT /F1 12 Tf 20 50 Td (a) Tj ( ) Tj (b) Tj ET /Tx1 Do "
        "BT /F1 10 Tf 2 0 0 2 20 20 Tm () Tj (Tres) Tj ET",
    }}});
    Pagina p(pdf);
    auto ts = analisis::tramos(pdfium(), p.get(), nullptr);
    std::vector<std::string> textos;
    for (const auto &t : ts)
        textos.push_back(t.texto);
    // PDFium gives a lone space object no text of its own (it joins the run before): no run,
    // but its ordinal is used; the empty Tj makes no object at all.
    ASSERT_EQ(textos, (std::vector<std::string>{"Uno", "Dos", "a ", "b", "Tres"}));
    EXPECT_EQ(ts[0].objeto, 1u);
    EXPECT_EQ(ts[0].ordinal, 0u);
    EXPECT_EQ(ts[0].color, (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_FALSE(ts[0].negrita);
    EXPECT_EQ(ts[0].fuente, "Helvetica");
    EXPECT_FLOAT_EQ(ts[0].x, 20);
    EXPECT_FLOAT_EQ(ts[0].base, 200);
    EXPECT_GT(ts[0].derecha, 30);
    EXPECT_EQ(ts[1].objeto, 3u);
    EXPECT_EQ(ts[1].ordinal, 1u);
    EXPECT_TRUE(ts[1].negrita);
    EXPECT_EQ(ts[3].objeto, 6u);
    EXPECT_EQ(ts[3].ordinal, 4u);
    // The form's text is not read, but the form counts as an object.
    EXPECT_EQ(ts[4].objeto, 8u);
    EXPECT_EQ(ts[4].ordinal, 5u);
    EXPECT_FLOAT_EQ(ts[4].tam, 20);
    for (const auto &t : ts)
        EXPECT_FALSE(t.recurso);
}

TEST(Analisis, ContextoSoloCuandoLosRecuentosCoinciden) {
    // Text before any font: PDFium draws no object for it, so four operators meet three
    // objects and no run can be paired.
    const std::string sin_fuente = "BT 20 200 Td (Uno) Tj ET BT /F3 12 Tf 20 150 Td (Dos) Tj "
                                   "ET BT /F2 12 Tf 20 100 Td (Tres) Tj ET BT 20 50 Td (x) Tj ET";
    const std::string sin_vacio = "BT /F1 12 Tf 20 200 Td (Uno) Tj ET BT /F3 12 Tf 20 150 Td "
                                  "(Dos) Tj ET";
    // Operators that show nothing make no object and take no place in the pairing.
    const std::string con_vacio = "BT /F1 12 Tf 20 200 Td () Tj ET BT /F3 12 Tf 20 150 Td [-50] "
                                  "TJ (Dos) Tj ET BT /F2 12 Tf 20 100 Td (Tres) Tj ET";
    auto pdf = prueba::pdf_con_contenido({{{sin_fuente}}, {{sin_vacio}}, {{con_vacio}}});
    const std::vector<std::vector<std::string>> recursos = {{}, {"F1", "F3"}, {"F3", "F2"}};
    for (uint32_t i : {0u, 1u, 2u}) {
        SCOPED_TRACE(i);
        auto ctx = analisis::ContextoFuentes::de_bytes(pdf, i + 1);
        Pagina p(pdf, static_cast<int>(i));
        auto ts = analisis::tramos(pdfium(), p.get(), &ctx);
        if (i == 0) {
            EXPECT_EQ(ctx.fuentes.size(), 4u);
            ASSERT_EQ(ts.size(), 3u);
            for (const auto &t : ts) {
                EXPECT_FALSE(t.recurso);
                EXPECT_FALSE(t.info);
            }
            continue;
        }
        ASSERT_EQ(ts.size(), recursos[i].size());
        for (size_t k = 0; k < ts.size(); ++k)
            EXPECT_EQ(ts[k].recurso, recursos[i][k]);
        auto negrita =
            std::find(recursos[i].begin(), recursos[i].end(), "F3") - recursos[i].begin();
        ASSERT_TRUE(ts[negrita].info);
        EXPECT_EQ(ts[negrita].info->nombre, "Helvetica-Bold");
        EXPECT_TRUE(ts[negrita].negrita);
        EXPECT_FALSE(ts[0].avance); // the standard fonts here carry no /Widths
    }
    EXPECT_EQ(prueba::error_de([&] { analisis::ContextoFuentes::de_bytes(pdf, 4); }),
              "página inexistente");
}

TEST(Analisis, ParrafosDeTextoCompuestoPorPango) {
    const std::string largo =
        "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
        "incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud "
        "exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat.";
    const std::string versos = "Corto\nUna línea bastante más larga\nMedia línea aquí";
    struct Caso {
        std::string nombre;
        std::string texto;
        std::vector<std::string> opciones;
        std::vector<std::string> alineaciones;
    };
    const std::vector<Caso> casos = {
        {"justificado", largo, {"--width=300", "--justify"}, {"justificada"}},
        {"centrado", versos, {"--width=300", "--align=center"}, {"centrada"}},
        {"a la derecha", versos, {"--width=300", "--align=right"}, {"derecha"}},
        {"sangrado", largo, {"--width=300", "--justify", "--indent=24"}, {"justificada"}},
        {"título y cuerpo",
         "<span size='xx-large'>Título</span>\n\n" + largo,
         {"--width=300", "--markup"},
         {"izquierda", "izquierda"}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto pdf = prueba::pdf_pango(c.texto, c.opciones);
        Pagina p(pdf);
        auto ps = analisis::analizar(pdfium(), p.get());
        ASSERT_EQ(ps.size(), c.alineaciones.size());
        std::vector<std::string> alineaciones;
        std::string texto;
        for (const auto &par : ps) {
            alineaciones.push_back(analisis::nombre_alineacion(par.alineacion));
            texto += (texto.empty() ? "" : "\n") + par.texto();
        }
        EXPECT_EQ(alineaciones, c.alineaciones);
        EXPECT_EQ(prueba::palabras(texto),
                  prueba::palabras(c.nombre == "título y cuerpo" ? "Título " + largo : c.texto));
        if (c.nombre == "sangrado")
            EXPECT_NEAR(ps[0].sangria, 24, 9); // pango's indent is in device units
        else
            EXPECT_FLOAT_EQ(ps[0].sangria, 0);
    }
}

TEST(Analisis, SinTextoNoHayParrafos) {
    auto pdf = prueba::pdf_con_contenido({{{"0 0 m 10 10 l S"}}, {{"BT /F1 12 Tf () Tj ET"}}});
    for (int i : {0, 1}) {
        Pagina p(pdf, i);
        EXPECT_TRUE(analisis::tramos(pdfium(), p.get(), nullptr).empty());
        EXPECT_TRUE(analisis::analizar(pdfium(), p.get()).empty());
    }
}

// The runs' texts are read for the whole page at once; they must be what PDFium gives each text
// object on its own, on text it reorders (right to left), splits (wide gaps inside one object),
// writes beyond the basic plane, and on the first pages of the corpus.
TEST(Analisis, TextoDeCadaTramoComoElDePdfium) {
    const auto &api = pdfium();
    auto comparar = [&](const DocumentoPdfium &doc, int i) {
        SCOPED_TRACE(i);
        PaginaPdfium p;
        try {
            p = cargar_pagina(doc, static_cast<uint32_t>(i));
        } catch (const Error &) {
            return;
        }
        TextoPdfium tp(api.FPDFText_LoadPage(p.get()), CerrarTextoPdfium{&api});
        const int n = api.FPDFPage_CountObjects(p.get());
        // PDFium's own call walks the whole page per object: pages too big for that are skipped.
        if (!tp || int64_t{n} * std::max(0, api.FPDFText_CountChars(tp.get())) > 20'000'000)
            return;
        std::map<uint32_t, std::string> suyos;
        for (int k = 0; k < n; ++k) {
            FPDF_PAGEOBJECT o = api.FPDFPage_GetObject(p.get(), k);
            if (!o || api.FPDFPageObj_GetType(o) != pdfium_cte::FPDF_PAGEOBJ_TEXT)
                continue;
            auto t = texto_utf16([&](void *m, unsigned long l) {
                return api.FPDFTextObj_GetText(o, tp.get(), static_cast<unsigned short *>(m), l);
            });
            // Its mark for a hyphen that ends a line inside a word is read as the hyphen.
            std::replace(t.begin(), t.end(), '\x02', '-');
            if (!t.empty())
                suyos[static_cast<uint32_t>(k)] = t;
        }
        std::map<uint32_t, std::string> nuestros;
        for (auto &t : analisis::tramos(api, p.get(), nullptr))
            nuestros[t.objeto] = t.texto;
        EXPECT_EQ(nuestros, suyos);
    };
    for (const auto &pdf : {prueba::pdf_pango("Hola שלום עולם y mundo\nمرحبا بالعالم 123 fin\n"
                                              "Letras 𝐀𝐁𝐂 fuera del plano básico",
                                              {"--width=300", "--font=DejaVu Sans 12"}),
                            prueba::pdf_con_contenido(
                                {{{"BT /F1 12 Tf 20 200 Td [(Uno) -3000 (dos) -200 (tres)] TJ "
                                   "0 -20 Td (cuatro) Tj -10 0 Td (x) Tj ET BT /F3 12 Tf 40 200 "
                                   "Td (medio) Tj 30 -20 Td ( ) Tj ET"}}})}) {
        Pagina p(pdf);
        comparar(p.doc, 0);
    }
    prueba::barrer_corpus(0, 1, [&](const auto &, const Bytes &bytes) {
        std::optional<DocumentoPdfium> doc;
        try {
            doc.emplace(DocumentoPdfium::abrir(api, std::make_shared<const Bytes>(bytes)));
        } catch (const Error &) {
            return;
        }
        for (int i = 0; i < std::min(doc->paginas(), 3); ++i)
            comparar(*doc, i);
    });
}

// A paragraph's text and its lines' texts in one pass give what each gives alone: the line
// joins (space, none after a hyphen or an emptied line), edge spaces, characters of every
// length and invalid bytes, on fixed paragraphs and on a generated page of many.
TEST(Analisis, TextosDelParrafoYSusLineasEnUnaPasada) {
    auto parrafo = [](std::vector<std::vector<std::string>> lineas) {
        Parrafo p;
        float base = 700;
        for (const auto &piezas : lineas) {
            std::vector<Tramo> ts;
            float x = 0;
            for (const auto &t : piezas) {
                // Large enough that blank runs between two never split the line.
                ts.push_back(tramo(t, x, base, x + 10, 30));
                x += 13;
            }
            p.lineas.push_back(linea(std::move(ts)));
            base -= 12;
        }
        return p;
    };
    auto comparar = [](const Parrafo &p) {
        auto [texto, lineas] = p.textos();
        EXPECT_EQ(texto, p.texto());
        EXPECT_EQ(lineas.size(), p.lineas.size());
        for (size_t k = 0; k < std::min(lineas.size(), p.lineas.size()); ++k)
            EXPECT_EQ(lineas[k], p.lineas[k].texto()) << "línea " << k;
        return texto;
    };
    struct Caso {
        std::vector<std::vector<std::string>> lineas;
        std::string esperado;
    };
    const Caso casos[] = {
        {{{"uno"}, {"dos"}}, "uno dos"},
        {{{"pala-"}, {"bra"}}, "pala-bra"},
        {{{"fin  "}, {"  sigue"}}, "fin sigue"},
        {{{"a", " ", "b "}, {"c"}}, "a b c"},
        {{{"é€"}, {"\U0001D400"}}, "é€ \U0001D400"},
        {{{"x\xff"}, {"y"}}, "x\xef\xbf\xbd y"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.esperado);
        EXPECT_EQ(comparar(parrafo(c.lineas)), c.esperado);
    }
    const std::string piezas[] = {"a",   "bc", " ", "  ",         "-",    "d-",
                                  " e ", "é",  "€", "\U0001D400", "\xff", "f g"};
    uint32_t semilla = 7;
    auto azar = [&](uint32_t n) {
        semilla = semilla * 1103515245u + 12345u;
        return (semilla >> 16) % n;
    };
    for (int i = 0; i < 300; ++i) {
        std::vector<std::vector<std::string>> lineas(1 + azar(5));
        for (auto &l : lineas) {
            // A line starts with a run that is not blank, as lines() makes them.
            l.push_back(piezas[azar(2)]);
            for (uint32_t k = azar(6); k > 0; --k)
                l.push_back(piezas[azar(std::size(piezas))]);
        }
        SCOPED_TRACE(i);
        comparar(parrafo(lineas));
    }
}

} // namespace prueba_analisis

// Small files built to make the engine spend without end, through plumara-ordenes under a time
// and memory watch: each command answers with a Spanish error (or a sound result) well within
// the limits, and the next command on another document answers normally.

#include "herramientas/vigilado.h"
#include "pdf_a_mano.h"
#include "soporte.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace prueba_hostiles {

using Json = nlohmann::json;

namespace {

// A PDF written by hand, as text: objects 1..n and `trailer` added to the trailer.
std::string pdf_a_mano(const std::vector<std::string> &objetos, const std::string &trailer = {}) {
    auto b = prueba::pdf_objetos({objetos.begin(), objetos.end()}, trailer);
    return std::string(b.begin(), b.end());
}

std::string flujo(const std::string &dic, const std::string &datos) {
    return "<< " + dic + " /Length " + std::to_string(datos.size()) + " >>\nstream\n" + datos +
           "\nendstream";
}

const std::string CATALOGO = "<< /Type /Catalog /Pages 2 0 R >>";
const std::string PAGINAS = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";

std::string pagina(const std::string &resto) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] " + resto + " >>";
}

// The page draws /Fa; Fa is "q /Fa Do Q /Fb Do"; Fb is "/Fa Do".
std::string formas_que_se_dibujan() {
    const std::string r = "/Resources << /XObject << /Fa 5 0 R /Fb 6 0 R >> >>";
    const std::string f = "/Type /XObject /Subtype /Form /BBox [0 0 100 100] " + r;
    return pdf_a_mano({CATALOGO, PAGINAS, pagina(r + " /Contents 4 0 R"), flujo("", "/Fa Do"),
                       flujo(f, "q /Fa Do Q /Fb Do"), flujo(f, "/Fa Do")});
}

// An annotation whose appearance draws itself twice.
std::string apariencia_que_se_dibuja() {
    return pdf_a_mano({CATALOGO, PAGINAS, pagina("/Annots [4 0 R]"),
                       "<< /Type /Annot /Subtype /Square /Rect [10 10 100 100] /AP << /N 5 0 R "
                       ">> >>",
                       flujo("/Type /XObject /Subtype /Form /BBox [0 0 90 90] /Resources << "
                             "/XObject << /Yo 5 0 R >> >>",
                             "0 0 10 10 re f /Yo Do /Yo Do")});
}

// A tiling pattern whose cell paints with the pattern itself.
std::string patron_que_se_pinta() {
    return pdf_a_mano(
        {CATALOGO, PAGINAS, pagina("/Resources << /Pattern << /P 5 0 R >> >> /Contents 4 0 R"),
         flujo("", "/Pattern cs /P scn 0 0 200 200 re f"),
         flujo("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
               "/Resources << /Pattern << /P 5 0 R >> >>",
               "/Pattern cs /P scn 0 0 10 10 re f")});
}

// A cross-reference stream with entries of width 0 over two thousand million objects.
std::string xref_imposible(const std::string &dic) {
    std::string s = "%PDF-1.7\n";
    for (auto [n, o] : {std::pair{1, CATALOGO}, std::pair{2, PAGINAS}, std::pair{3, pagina("")}})
        s += std::to_string(n) + " 0 obj\n" + o + "\nendobj\n";
    size_t xref = s.size();
    s += "4 0 obj\n<< /Type /XRef " + dic +
         " /Root 1 0 R /Length 0 >>\nstream\n\nendstream\nendobj\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
    return s;
}

// A table whose trailer lost /Size and whose startxref points at the digit of an object header.
std::string trailer_danado(std::string s) {
    size_t p = s.rfind("/Size ");
    size_t fin = s.find_first_of("/>", p + 6);
    s.erase(p, fin - p);
    p = s.rfind("startxref\n") + 10;
    s.replace(p, s.find('\n', p) - p, std::to_string(s.find("1 0 obj")));
    return s;
}

// A page tree that reuses one subtree at each of six levels: a million pages in a few hundred
// bytes.
std::string arbol_repetido() {
    std::vector<std::string> o = {"<< /Type /Catalog /Pages 2 0 R >>",
                                  "<< /Type /Pages /Kids [3 0 R 3 0 R 3 0 R 3 0 R 3 0 R 3 0 R 3 0 "
                                  "R 3 0 R 3 0 R 3 0 R] /Count 1000000 >>"};
    for (int nivel = 3; nivel <= 7; ++nivel) {
        std::string hijo = std::to_string(nivel + 1) + " 0 R ";
        std::string kids;
        for (int i = 0; i < 10; ++i)
            kids += hijo;
        o.push_back("<< /Type /Pages /Kids [" + kids + "] /Count 100000 >>");
    }
    o.push_back("<< /Type /Page /MediaBox [0 0 100 100] >>");
    return pdf_a_mano(o);
}

class Hostiles : public ::testing::Test {
protected:
    Hostiles() : conductor_({PLUMARA_ORDENES}, limites()) {}

    static vigilado::Limites limites() {
        vigilado::Limites l;
        l.segundos = 60;
        l.residente_kib = 1u << 20;       // 1 GiB
        l.direcciones_bytes = 8ull << 30; // a runaway allocation fails instead of eating the host
        return l;
    }

    std::string archivo(const std::string &nombre, const std::string &datos) {
        EXPECT_LT(datos.size(), 2048u) << nombre;
        auto ruta = carpeta_ / nombre;
        prueba::escribir(ruta,
                         std::span(reinterpret_cast<const uint8_t *>(datos.data()), datos.size()));
        return ruta.string();
    }

    // One command; fails the test when the driver ends, is killed or answers without JSON.
    Json orden(const std::string &nombre, Json args) {
        auto r = conductor_.pedir(Json{{"orden", nombre}, {"args", std::move(args)}}.dump());
        pico_kib_ = std::max(pico_kib_, r.pico_kib);
        EXPECT_FALSE(r.tiempo) << nombre << " tardó más de " << limites().segundos << " s";
        EXPECT_FALSE(r.memoria) << nombre << " pasó de 1 GiB";
        if (!r.linea) {
            ADD_FAILURE() << nombre << " terminó el proceso (estado " << conductor_.ultimo_estado()
                          << ")";
            conductor_.reiniciar();
            return Json::object();
        }
        return Json::parse(*r.linea);
    }

    std::string error(const std::string &nombre, Json args) {
        auto r = orden(nombre, std::move(args));
        EXPECT_TRUE(r.contains("error")) << r.dump().substr(0, 300);
        auto t = r.value("error", std::string());
        EXPECT_FALSE(vigilado::parece_ingles(t)) << t;
        return t;
    }

    Json ok(const std::string &nombre, Json args) {
        auto r = orden(nombre, std::move(args));
        EXPECT_TRUE(r.contains("ok")) << r.dump().substr(0, 300);
        return r.value("ok", Json());
    }

    // After the hostile file: another document opens and reads normally, and the driver's peak
    // stayed far below what the hostile file used to take.
    void despues() {
        auto sano = archivo("sano.pdf", prueba::como_texto(prueba::pdf_con_textos({"Hola"})));
        auto info = ok("abrir_pdf", {{"ruta", sano}});
        auto texto = ok("texto_pagina", {{"id", info.value("id", 0)}, {"pagina", 0}});
        EXPECT_EQ(texto.value("chars", Json::array()).size(), 4u);
        uint64_t hwm = conductor_.pico_total_kib();
        EXPECT_LT(hwm, 512u << 10) << "pico del proceso: " << hwm / 1024 << " MiB";
        EXPECT_LT(pico_kib_, 512u << 10);
    }

    prueba::CarpetaTemporal carpeta_;
    vigilado::Conductor conductor_;
    uint64_t pico_kib_ = 0;
};

} // namespace

TEST_F(Hostiles, ContenidoQueSeDibujaASiMismo) {
    struct Caso {
        const char *nombre;
        std::string pdf;
        const char *orden;
    };
    const Caso casos[] = {
        {"formas.pdf", formas_que_se_dibujan(), "texto_pagina"},
        {"formas.pdf", formas_que_se_dibujan(), "exportar_imagenes"},
        {"apariencia.pdf", apariencia_que_se_dibuja(), "exportar_imagenes"},
        {"patron.pdf", patron_que_se_pinta(), "exportar_imagenes"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(std::string(c.nombre) + " " + c.orden);
        auto info = ok("abrir_pdf", {{"ruta", archivo(c.nombre, c.pdf)}});
        uint32_t id = info.value("id", 0u);
        Json args = {{"id", id}, {"pagina", 0}};
        if (std::string(c.orden) == "exportar_imagenes")
            args = {{"id", id},
                    {"carpeta", carpeta_.ruta().string()},
                    {"formato", "Png"},
                    {"dpi", 72},
                    {"paginas", {0}}};
        EXPECT_EQ(error(c.orden, args),
                  "la página 1 no se puede dibujar: su contenido se dibuja a sí mismo");
        // Text export and search go through the same pages.
        EXPECT_EQ(error("exportar_texto", {{"id", id}, {"ruta", (carpeta_ / "t.txt").string()}}),
                  "la página 1 no se puede dibujar: su contenido se dibuja a sí mismo");
        ok("cerrar_documento", {{"id", id}});
    }
    despues();
}

TEST_F(Hostiles, FormasQueSeMultiplicanSinCiclo) {
    // Each form draws the next one four times, nine levels deep: 4^9 drawings, no cycle.
    std::vector<std::string> o = {CATALOGO, PAGINAS,
                                  pagina("/Resources<</XObject<</F 5 0 R>>>>/Contents 4 0 R"),
                                  flujo("", "/F Do")};
    for (int i = 0; i < 9; ++i)
        o.push_back(flujo("/Subtype/Form/BBox[0 0 9 9]/Resources<</XObject<</F " +
                              std::to_string(i + 6) + " 0 R>>>>",
                          "/F Do /F Do /F Do /F Do"));
    o.push_back(flujo("/Subtype/Form/BBox[0 0 9 9]", "0 0 1 1 re f"));
    auto info = ok("abrir_pdf", {{"ruta", archivo("multiplica.pdf", pdf_a_mano(o))}});
    EXPECT_EQ(error("texto_pagina", {{"id", info.value("id", 0)}, {"pagina", 0}}),
              "la página 1 no se puede dibujar: su contenido repite dibujos anidados más de "
              "100000 veces");
    despues();
}

TEST_F(Hostiles, ReferenciasCruzadasImposibles) {
    // Entries of width 0 over 2^31 objects; a predictor row of 2^31 bytes.
    for (const char *dic : {"/W [0 0 0] /Index [0 2147483647] /Size 2147483647",
                            "/W [1 2 1] /Size 5 /DecodeParms << /Columns 2147483647 /Predictor "
                            "12 >> /Filter /FlateDecode"}) {
        SCOPED_TRACE(dic);
        auto r = orden("abrir_pdf", {{"ruta", archivo("xref.pdf", xref_imposible(dic))}});
        if (r.contains("error")) {
            EXPECT_FALSE(vigilado::parece_ingles(r["error"].get<std::string>())) << r.dump();
        } else {
            ok("cerrar_documento", {{"id", r["ok"].value("id", 0)}});
        }
    }
    despues();
}

TEST_F(Hostiles, ArbolQueRepiteUnaRama) {
    auto r = orden("abrir_pdf", {{"ruta", archivo("arbol.pdf", arbol_repetido())}});
    if (r.contains("error")) {
        EXPECT_FALSE(vigilado::parece_ingles(r["error"].get<std::string>())) << r.dump();
    }
    despues();
}

TEST_F(Hostiles, ElGuardadoDeUnArchivoReparadoSeLeeDeNuevo) {
    auto base = pdf_a_mano({CATALOGO, PAGINAS,
                            pagina("/Contents 4 0 R /Resources << /Font << /F 5 0 R >> >>"),
                            flujo("", "BT /F 12 Tf 20 100 Td (Hola) Tj ET"),
                            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
    auto danado = trailer_danado(base);
    auto b = std::span(reinterpret_cast<const uint8_t *>(danado.data()), danado.size());
    ASSERT_EQ(prueba::qpdf_check(b), 3) << "qpdf lo lee con avisos";
    // The same damage to a file protected with an empty opening password.
    auto cifrado = prueba::como_texto(
        prueba::con_qpdf(std::span(reinterpret_cast<const uint8_t *>(base.data()), base.size()),
                         {"--encrypt", "", "dueno", "256", "--"}));
    auto cifrado_danado = trailer_danado(cifrado);

    for (auto [nombre, datos] :
         {std::pair{"danado.pdf", danado}, std::pair{"cifrado_danado.pdf", cifrado_danado}}) {
        SCOPED_TRACE(nombre);
        auto ruta = archivo(nombre, datos);
        int antes = vigilado::qpdf_check(ruta);
        auto info = ok("abrir_pdf", {{"ruta", ruta}});
        ASSERT_TRUE(info.is_object());
        auto destino = (carpeta_ / (std::string("guardado_") + nombre)).string();
        auto r = orden("guardar", {{"id", info.value("id", 0)}, {"ruta", destino}});
        if (r.contains("ok")) {
            int despues = vigilado::qpdf_check(destino);
            EXPECT_LE(vigilado::gravedad_check(despues), vigilado::gravedad_check(antes))
                << "qpdf --check " << antes << " → " << despues;
            auto guardado = prueba::leer(destino);
            EXPECT_EQ(prueba::texto_de_pagina(guardado, 1), "Hola");
        } else {
            EXPECT_FALSE(vigilado::parece_ingles(r.value("error", ""))) << r.dump();
        }
    }
    despues();
}

TEST_F(Hostiles, LosTextosDeQpdfLleganEnEspanol) {
    // A protected file whose trailer names a catalog that does not exist: qpdf only finds out
    // while writing the decrypted copy.
    auto base = pdf_a_mano({CATALOGO, PAGINAS, pagina("")});
    auto cifrado = prueba::como_texto(
        prueba::con_qpdf(std::span(reinterpret_cast<const uint8_t *>(base.data()), base.size()),
                         {"--encrypt", "", "dueno", "256", "--"}));
    size_t p = cifrado.rfind("/Root 1 0 R");
    ASSERT_NE(p, std::string::npos);
    cifrado.replace(p, 11, "/Root 9 0 R");
    auto e = error("abrir_pdf", {{"ruta", archivo("sin_catalogo.pdf", cifrado)}});
    EXPECT_EQ(e.rfind("el PDF está dañado: ", 0), 0u) << e;
    despues();
}

} // namespace prueba_hostiles

/*
 * Checks how fonts are found on disk, described, matched to a requested name and finally chosen
 * for a text. The first two tests work on their own inputs: temporary folders and patched copies
 * of real fonts for the search and the description, plain names for normalising and building
 * requests. The last two read the catalogue, which is shared by the whole process, so they call
 * carpetas() first: it lays out the font folders and sets the environment variables that the
 * catalogue is built from. Tests that need the Liberation, Noto and DejaVu fonts skip themselves
 * when these are absent.
 */
#include "motor/fuentes.h"
#include "motor/subconjunto.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

namespace prueba_fuentes_catalogo {

using namespace plumara_core;
namespace fs = std::filesystem;

namespace {

const fs::path LIBERATION = "/usr/share/fonts/truetype/liberation2";
const fs::path NOTO = "/usr/share/fonts/truetype/noto";
const fs::path DEJAVU = "/usr/share/fonts/truetype/dejavu";

// One file stands for each of the three families, so a machine that passes is taken to hold the
// other styles the tests open as well.
bool hay_fuentes() {
    return fs::exists(LIBERATION / "LiberationSans-Regular.ttf") &&
           fs::exists(NOTO / "NotoSans-Regular.ttf") && fs::exists(DEJAVU / "DejaVuSans.ttf");
}

// Big-endian, as font files store their numbers. The bytes are widened before shifting because a
// plain uint8_t becomes a signed int, which a shift by 24 can overflow. The caller must ensure
// that i + 3 lies inside the span.
uint32_t u32(std::span<const uint8_t> b, size_t i) {
    return uint32_t{b[i]} << 24 | uint32_t{b[i + 1]} << 16 | uint32_t{b[i + 2]} << 8 | b[i + 3];
}

// The offset of a table's record in a single font's directory.
size_t registro(std::span<const uint8_t> f, const std::string &tag) {
    // Bytes 4 and 5 hold the number of tables. The records start at byte 12 and take 16 bytes
    // each, beginning with the four-letter tag, so the third record is at 12 + 16 * 2 = 44.
    size_t n = f[4] << 8 | f[5];
    for (size_t i = 0; i < n; ++i)
        if (std::string(f.begin() + 12 + 16 * i, f.begin() + 16 + 16 * i) == tag)
            return 12 + 16 * i;
    // Throwing stops a test whose base font lacks the table, where a made-up offset would patch
    // unrelated bytes.
    throw std::runtime_error("sin tabla " + tag);
}

// A copy of a font whose OS/2 fsType forbids embedding.
prueba::Bytes sin_permiso(prueba::Bytes f) {
    // A record holds tag, checksum, offset and length, four bytes each, so the table's position in
    // the file is read 8 bytes into the record.
    size_t os2 = u32(f, registro(f, "OS/2") + 8);
    // fsType sits 8 bytes into OS/2; writing 0x0002 marks the licence as restricted. Checksums are
    // left as they were.
    f[os2 + 8] = 0;
    f[os2 + 9] = 2;
    return f;
}

// A copy of a font that claims to be variable.
prueba::Bytes variable(prueba::Bytes f) {
    // Only the tag in the directory changes: the data behind it is still that of gasp, so the copy
    // carries the mark of a variable font without any axes. The base font must have a gasp table,
    // or registro throws.
    size_t r = registro(f, "gasp");
    std::copy_n("fvar", 4, f.begin() + r);
    return f;
}

// Unlike prueba::escribir, which it calls, this creates the parent folders first, so tests can
// name nested paths directly.
void escribir(const fs::path &ruta, const prueba::Bytes &datos) {
    fs::create_directories(ruta.parent_path());
    prueba::escribir(ruta, datos);
}

// copy_file throws if the target already exists, so each destination can be used only once per
// temporary folder.
void copiar(const fs::path &de, const fs::path &a) {
    fs::create_directories(a.parent_path());
    fs::copy_file(de, a);
}

// The own folder and a second one that fontconfig is told holds the system's fonts.
struct Carpetas {
    // Must stay the first member: the two paths below are built from it, and members are
    // initialised in the order of declaration.
    prueba::CarpetaTemporal t;
    fs::path propia = t / "propia", sistema = t / "sistema";

    Carpetas() {
        for (const char *f : {"LiberationSans-Regular", "LiberationSans-Italic",
                              "LiberationSans-Bold", "LiberationSerif-Regular"})
            copiar(LIBERATION / (std::string(f) + ".ttf"), propia / (std::string(f) + ".ttf"));
        copiar(NOTO / "NotoSans-Regular.ttf", propia / "noto/NotoSans-Regular.ttf");
        auto mono = prueba::leer(LIBERATION / "LiberationMono-Regular.ttf");
        auto mono_negrita = prueba::leer(LIBERATION / "LiberationMono-Bold.ttf");
        // Both monospaced faces of the own folder are made unfit, one by its permission and the
        // other by its variable mark, so a request for Courier has to reach the installed
        // LiberationMono.
        escribir(propia / "a/MonoSinPermiso.ttf", sin_permiso(mono));
        escribir(propia / "a/MonoVariable.ttf", variable(mono_negrita));
        copiar(LIBERATION / "LiberationMono-Regular.ttf", sistema / "LiberationMono-Regular.ttf");
        copiar(DEJAVU / "DejaVuSans.ttf", sistema / "dejavu/DejaVuSans.ttf");
        copiar(DEJAVU / "DejaVuSans-Bold.ttf", sistema / "dejavu/DejaVuSans-Bold.ttf");
        // The configuration lists a single folder, so fontconfig finds just the three fonts copied
        // there and not those of the machine, and its cache also stays inside the temporary
        // folder.
        std::string conf = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM "
                           "\"urn:fontconfig:fonts.dtd\">\n<fontconfig><dir>" +
                           sistema.string() + "</dir><cachedir>" + (t / "cache").string() +
                           "</cachedir></fontconfig>\n";
        prueba::escribir(t / "fonts.conf", std::vector<uint8_t>(conf.begin(), conf.end()));
        // These must be set before the first call to fuentes::catalogo(), since a catalogue
        // already built would not notice them. setenv copies its arguments, so the temporary
        // strings may die at once.
        setenv("PLUMARA_FUENTES", propia.c_str(), 1);
        setenv("FONTCONFIG_FILE", (t / "fonts.conf").c_str(), 1);
        setenv("HOME", (t / "casa").c_str(), 1);
    }
};

// The catalogue is built once per process, from the folders set when it is first read: the tests
// that read it share one set of folders, alive until the process ends.
const Carpetas &carpetas() {
    static const Carpetas C;
    return C;
}

// Both name fields get the same text; the remaining fields keep their defaults unless a test
// changes them.
fuentes::InfoFuente info(const std::string &nombre, uint16_t peso = 400, bool cursiva = false) {
    fuentes::InfoFuente i;
    i.nombre = i.nombre_pdf = nombre;
    i.peso = peso;
    i.cursiva = cursiva;
    return i;
}

} // namespace

TEST(FuentesCatalogo, RecorrerYDescribir) {
    if (!hay_fuentes())
        GTEST_SKIP() << "faltan las fuentes de Debian";
    prueba::CarpetaTemporal t;
    fs::path hondo = t.ruta();
    // Seven nested folders, each with one file, probe the depth limit: with the root at depth 0,
    // the file in n6 is found and the one in n7 is not.
    for (int i = 1; i <= 7; ++i) {
        hondo /= "n" + std::to_string(i);
        escribir(hondo / ("nivel" + std::to_string(i) + ".ttf"), prueba::Bytes{1});
    }
    // One byte is no font, yet the first three are listed: the search goes by extension, ignoring
    // case, and leaves the contents to describir. The last three have an extension that only
    // resembles a font's, or none.
    for (const char *f : {"b.TTF", "a.otf", "c.ttc", "d.ttf.bak", "e.ttfx", "sin"})
        prueba::escribir(t / f, prueba::Bytes{1});
    std::vector<fs::path> hallados;
    fuentes::recorrer(t.ruta(), hallados, 0);
    std::vector<std::string> nombres;
    for (const auto &h : hallados)
        nombres.push_back(fs::relative(h, t.ruta()).filename().string());
    // Entries are visited in name order, folders among files. Inside n1, "n2" sorts before
    // "nivel1.ttf", so the deeper file comes out first and the levels appear from 6 down to 1.
    EXPECT_EQ(nombres,
              (std::vector<std::string>{"a.otf", "b.TTF", "c.ttc", "nivel6.ttf", "nivel5.ttf",
                                        "nivel4.ttf", "nivel3.ttf", "nivel2.ttf", "nivel1.ttf"}));
    // An unreadable font and a missing file both give an empty list instead of an exception.
    EXPECT_TRUE(fuentes::describir(t / "a.otf", false).empty());
    EXPECT_TRUE(fuentes::describir(t / "no-existe.ttf", false).empty());

    struct Caso {
        fs::path archivo;
        std::string familia, estilo, postscript;
        int peso;
        bool cursiva, mono;
        std::optional<bool> serifa;
    };
    const std::vector<Caso> casos = {
        {LIBERATION / "LiberationSans-Regular.ttf", "Liberation Sans", "Regular", "LiberationSans",
         400, false, false, false},
        {LIBERATION / "LiberationSerif-BoldItalic.ttf", "Liberation Serif", "Bold Italic",
         "LiberationSerif-BoldItalic", 700, true, false, true},
        {LIBERATION / "LiberationMono-Regular.ttf", "Liberation Mono", "Regular", "LiberationMono",
         400, false, true, true},
        {NOTO / "NotoSans-Italic.ttf", "Noto Sans", "Italic", "NotoSans-Italic", 400, true, false,
         false},
        {DEJAVU / "DejaVuSans-Bold.ttf", "DejaVu Sans", "Bold", "DejaVuSans-Bold", 700, false,
         false, false},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.archivo.string());
        auto caras = fuentes::describir(c.archivo, true);
        ASSERT_EQ(caras.size(), 1u);
        const auto &f = caras[0];
        EXPECT_EQ(f.ruta, c.archivo);
        EXPECT_EQ(f.familia, c.familia);
        EXPECT_EQ(f.estilo, c.estilo);
        EXPECT_EQ(f.postscript, c.postscript);
        EXPECT_EQ(f.peso, c.peso);
        EXPECT_EQ(f.cursiva, c.cursiva);
        EXPECT_EQ(f.monoespaciada, c.mono);
        EXPECT_EQ(f.serifa, c.serifa);
        EXPECT_TRUE(f.truetype);
        EXPECT_FALSE(f.variable);
        EXPECT_TRUE(f.incrustable);
        EXPECT_TRUE(f.propia);
        EXPECT_EQ(f.indice, 0u);
    }

    auto sans = prueba::leer(LIBERATION / "LiberationSans-Regular.ttf");
    prueba::escribir(t / "permiso.ttf", sin_permiso(sans));
    prueba::escribir(t / "variable.ttf", variable(sans));
    // at(0) throws on an empty list, so a patched font that could not be described fails the test
    // instead of reading out of bounds.
    EXPECT_FALSE(fuentes::describir(t / "permiso.ttf", false).at(0).incrustable);
    EXPECT_TRUE(fuentes::describir(t / "variable.ttf", false).at(0).variable);

    // A collection of 300 faces contributes its first 256, each with its index; the faces keep
    // only what describing them reads.
    auto ligera = [](const prueba::Bytes &f) {
        auto t = subconjunto::tablas(f, 0).tablas;
        std::erase_if(t, [](const auto &e) {
            std::string n(e.first.begin(), e.first.end());
            return n != "name" && n != "OS/2" && n != "post";
        });
        return subconjunto::escribir(0x00010000, t);
    };
    auto serif = ligera(prueba::leer(LIBERATION / "LiberationSerif-Regular.ttf"));
    std::vector<prueba::Bytes> trescientas(300, ligera(sans));
    // Only face 1 is different, so reading its family and its bytes shows that an index leads to
    // the right face and not to a neighbour.
    trescientas[1] = serif;
    prueba::escribir(t / "muchas.ttc", prueba::coleccion(trescientas));
    auto caras = fuentes::describir(t / "muchas.ttc", false);
    ASSERT_EQ(caras.size(), 256u);
    EXPECT_EQ(caras[1].familia, "Liberation Serif");
    EXPECT_EQ(caras[255].indice, 255u);
    EXPECT_EQ(fuentes::bytes_cara(caras[1]),
              subconjunto::extraer_cara(prueba::coleccion(trescientas), 1));
    // rfind with position 0 tests for a prefix: the message must start with the path, while the
    // system's reason after the colon is left open.
    EXPECT_EQ(prueba::error_de([&] {
                  auto c = caras[0];
                  c.ruta = t / "no-existe.ttc";
                  fuentes::bytes_cara(c);
              }).rfind("leyendo " + (t / "no-existe.ttc").string() + ": ", 0),
              0u);
}

TEST(FuentesCatalogo, NormalizarYPedidos) {
    // Case, spaces, hyphens and underscores disappear, while digits and accented letters stay; Ñ
    // is lowered to ñ.
    for (const auto &[texto, esperado] :
         std::vector<std::pair<std::string, std::string>>{{"Times New Roman", "timesnewroman"},
                                                          {"Source Sans 3", "sourcesans3"},
                                                          {"Ñandú-Bold_2", "ñandúbold2"},
                                                          {"", ""}}) {
        SCOPED_TRACE(texto);
        EXPECT_EQ(fuentes::normalizar(texto), esperado);
    }
    struct Caso {
        fuentes::InfoFuente info;
        std::vector<std::string> familias;
        std::optional<bool> serifa;
    };
    auto con_familia = info("ABC");
    con_familia.familia = "Georgia Pro";
    auto con_serifa = info("Helvetica");
    con_serifa.serifa = true;
    // Families are listed in the order they are tried: the full name, then the name without its
    // suffix, as in "arialmt" and "arial". "Fooit" loses its "it" because three letters remain,
    // but "Abit" would keep only two and stays whole. Symbol fonts yield no family, and an
    // explicit family goes ahead of the name.
    const std::vector<Caso> casos = {
        {info("ArialMT"), {"arialmt", "arial"}, false},
        {info("TimesNewRomanPSMT"), {"timesnewromanpsmt", "timesnewroman"}, true},
        {info("Arial,BoldItalic"), {"arial"}, false},
        {info("Foo-Bold"), {"foo"}, std::nullopt},
        {info("BookAntiqua"), {"bookantiqua"}, true},
        {info("SansSerif"), {"sansserif"}, true},
        {info("Abit"), {"abit"}, std::nullopt},
        {info("Fooit"), {"fooit", "foo"}, std::nullopt},
        {info("Symbol"), {}, std::nullopt},
        {info("ZapfDingbats"), {}, std::nullopt},
        {con_familia, {"georgiapro", "abc"}, true},
        {con_serifa, {"helvetica"}, true},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.info.nombre);
        auto p = fuentes::Pedido::de(c.info);
        EXPECT_EQ(p.familias, c.familias);
        EXPECT_EQ(p.serifa, c.serifa);
        // A request made from the font's information carries no sample; MuestraYTraza adds one by
        // hand.
        EXPECT_FALSE(p.muestra);
    }
}

// The stages of the choice over the catalogue of an own folder and a system folder named by
// fontconfig; the catalogue is built once.
TEST(FuentesCatalogo, EtapasDeEleccion) {
    if (!hay_fuentes())
        GTEST_SKIP() << "faltan las fuentes de Debian";
    const auto &c = carpetas();
    const auto &cat = fuentes::catalogo();
    EXPECT_EQ(&cat, &fuentes::catalogo());
    // Seven own faces, counting the two unfit ones, and three from the system folder. Unfit faces
    // are listed too and are passed over only when choosing. The own ones come first, so index 7
    // is the first system face.
    ASSERT_EQ(cat.size(), 10u);
    for (size_t i = 0; i < cat.size(); ++i)
        EXPECT_EQ(cat[i].propia, i < 7) << i;
    // Names compare by bytes, where the capital L precedes the folders "a" and "noto".
    EXPECT_EQ(cat[0].ruta, c.propia / "LiberationSans-Bold.ttf");

    struct Caso {
        std::string nombre;
        fuentes::Pedido pedido;
        std::u32string caracteres;
        std::optional<fs::path> archivo;
        int etapa;
    };
    auto pedido = [](const fuentes::InfoFuente &i) { return fuentes::Pedido::de(i); };
    auto monoespaciada = info("Courier");
    monoespaciada.monoespaciada = true;
    auto sin_nombre = info("");
    sin_nombre.monoespaciada = true;
    // The stage tells how the face was reached: 0 by an installed family, 1 by a family of the own
    // folder, 2 by an alias such as Helvetica to Liberation Sans, 3 by the generic choice. One
    // character that no face has, U+10FFFD, leaves no result even though "x" is covered, and the
    // stage in that row is not compared.
    const std::vector<Caso> casos = {
        {"familia instalada, negrita", pedido(info("DejaVuSans-Bold", 700)), U"Hola",
         c.sistema / "dejavu/DejaVuSans-Bold.ttf", 0},
        {"familia instalada, la más cercana", pedido(info("DejaVuSans", 400, true)), U"Hola",
         c.sistema / "dejavu/DejaVuSans.ttf", 0},
        {"familia solo propia", pedido(info("LiberationSerif")), U"Hola",
         c.propia / "LiberationSerif-Regular.ttf", 1},
        {"Helvetica por su alias propio", pedido(info("Helvetica")), U"Café",
         c.propia / "LiberationSans-Regular.ttf", 2},
        {"Arial cursiva", pedido(info("Arial-ItalicMT", 400, true)), U"x",
         c.propia / "LiberationSans-Italic.ttf", 2},
        {"Courier: sin permiso ni variable, la instalada", pedido(monoespaciada), U"x",
         c.sistema / "LiberationMono-Regular.ttf", 2},
        {"símbolo: genérica con serifa", pedido(info("Symbol")), U"x",
         c.propia / "LiberationSerif-Regular.ttf", 3},
        {"sans genérica", pedido(info("Verdana")), U"x", c.propia / "noto/NotoSans-Regular.ttf", 3},
        {"monoespaciada sin familia propia: la mejor propia", pedido(sin_nombre), U"x",
         c.propia / "LiberationSans-Regular.ttf", 3},
        {"nadie cubre", pedido(info("Helvetica")), U"x\U0010FFFD", std::nullopt, 0},
        {"solo espacios", pedido(info("Helvetica")), U" \u00A0\u3000",
         c.propia / "LiberationSans-Regular.ttf", 2},
    };
    for (const auto &k : casos) {
        SCOPED_TRACE(k.nombre);
        auto e = fuentes::elegir_en(cat, k.pedido, k.caracteres);
        ASSERT_EQ(e.has_value(), k.archivo.has_value());
        if (!e)
            continue;
        EXPECT_EQ(e->cara.ruta, *k.archivo);
        EXPECT_EQ(e->etapa, k.etapa);
    }
}

// With a sample, the generic candidate whose width comes nearest the original's wins, even when
// listed later; with the trace on, each candidate is told on standard error.
TEST(FuentesCatalogo, MuestraYTraza) {
    if (!hay_fuentes())
        GTEST_SKIP() << "faltan las fuentes de Debian";
    const auto &c = carpetas();
    const auto &cat = fuentes::catalogo();
    // A copy, so its path can be changed further down without touching the shared catalogue.
    fuentes::CaraFuente liberation;
    for (const auto &f : cat)
        if (f.postscript == "LiberationSans")
            liberation = f;
    const std::string muestra = "Hola mundo, ¿qué tal?";
    auto ancho = fuentes::ancho_em(liberation, muestra);
    ASSERT_TRUE(ancho);
    // A loose floor for 21 characters, enough to catch a width that was not scaled to ems.
    EXPECT_GT(*ancho, 5.0f);

    auto p = fuentes::Pedido::de(info("Verdana"));
    // The reference without a sample: Noto Sans wins, so the later change to Liberation Sans can
    // only come from the sample.
    ASSERT_EQ(fuentes::elegir_en(cat, p, U"x")->cara.familia, "Noto Sans");
    p.muestra = muestra;
    // The sample's width is the one just measured with Liberation Sans, so that face differs by
    // nothing and scores 0.000, the best possible.
    p.ancho_muestra = *ancho;
    setenv("PLUMARA_TRAZA_FUENTES", "", 1);
    testing::internal::CaptureStderr();
    auto e = fuentes::elegir_en(cat, p, U"x");
    // Taken before the assertion on the result, since a failed ASSERT returns from the test and
    // would leave the capture open.
    auto traza = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->cara.ruta, c.propia / "LiberationSans-Regular.ttf");
    EXPECT_EQ(e->etapa, 3);
    std::regex linea("  candidata (Noto Sans|Liberation Sans) Regular: anchura Some\\(([0-9.]+)\\) "
                     "\\(original ([0-9]+\\.[0-9]{2}) em\\), puntuación ([0-9]+\\.[0-9]{3})\n");
    std::vector<std::string> familias;
    for (std::sregex_iterator i(traza.begin(), traza.end(), linea), fin; i != fin; ++i) {
        familias.push_back((*i)[1]);
        // The comparison is exact, so the trace must print the width with enough digits to read
        // back the same float, and only the Liberation Sans line may match.
        EXPECT_EQ(std::stof((*i)[2]) == *ancho, (*i)[1] == "Liberation Sans");
    }
    EXPECT_EQ(familias, (std::vector<std::string>{"Noto Sans", "Liberation Sans"})) << traza;
    EXPECT_NE(traza.find("puntuación 0.000\n"), std::string::npos) << traza;

    // The variable has to take effect on the next call: a value remembered from the traced choice
    // would still write to standard error here.
    unsetenv("PLUMARA_TRAZA_FUENTES");
    testing::internal::CaptureStderr();
    fuentes::elegir_en(cat, p, U"x");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // No file exists at this path, so nothing can be measured, and the face does not cover even an
    // empty text, which a readable face does.
    auto perdida = liberation;
    perdida.ruta = c.t / "desaparecida.ttf";
    EXPECT_FALSE(fuentes::ancho_em(perdida, muestra));
    EXPECT_FALSE(fuentes::cubre(perdida, U""));
    EXPECT_TRUE(fuentes::cubre(liberation, U""));
}

} // namespace prueba_fuentes_catalogo

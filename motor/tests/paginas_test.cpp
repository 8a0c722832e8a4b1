/*
 * Exercises the page operations of `paginas` (delete, extract, insert, replace, combine, split,
 * rotate, move, reorder, crop) by running them on small generated PDFs and inspecting the bytes
 * they return. The test documents carry a short text such as P1 or Q2 on each page, so a result is
 * judged by reading those texts back in order, while pdfinfo supplies rotation and boxes.
 * `pdf_arbol_anidado` builds a tree whose pages inherit attributes, and `comprobar_arbol_plano`
 * checks that a rebuilt file has moved those attributes onto the pages. Page lists passed to the
 * operations count from 0, whereas the page texts and the numbers in error messages count from 1.
 * Operations that copy or create pages take the PDFium table `api`; those that only rearrange or
 * edit existing pages work without it.
 */
#include "motor/paginas.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <sstream>

#include <qpdf/QPDFWriter.hh>

namespace prueba_paginas {

using prueba::error_de;

using namespace plumara_core;
using prueba::Bytes;

namespace {

// Compared in full, so rewording the library's message breaks the tests on combining and on
// protected documents.
const std::string PROTEGIDO =
    "el documento está protegido: ábrelo con su contraseña antes de modificarlo";

// Every page's own text, in order: P1, P2 … identify the source pages.
std::vector<std::string> textos(const Bytes &pdf) {
    std::vector<std::string> r;
    int n = prueba::paginas_qpdf(pdf);
    // `texto_de_pagina` is called with page numbers from 1, unlike the operations under test,
    // which take indices from 0.
    for (int k = 1; k <= n; ++k)
        r.push_back(prueba::texto_de_pagina(pdf, k));
    return r;
}

// A valid file whose pages show exactly `esperados`.
void comprobar(const Bytes &pdf, const std::vector<std::string> &esperados) {
    // These are EXPECT rather than ASSERT checks, so one bad result reports its validity, page
    // count and texts together, and the remaining cases of a table still run.
    EXPECT_EQ(prueba::qpdf_check(pdf), 0);
    EXPECT_EQ(prueba::paginas_qpdf(pdf), static_cast<int>(esperados.size()));
    EXPECT_EQ(textos(pdf), esperados);
}

// Builds expected texts from page numbers counted from 1: `nombres({1, 3})` gives P1 and P3, which
// are indices 0 and 2 in the lists passed to the operations.
std::vector<std::string> nombres(std::initializer_list<int> paginas, const char *prefijo = "P") {
    std::vector<std::string> r;
    for (int p : paginas)
        r.push_back(prefijo + std::to_string(p));
    return r;
}

// A page with no matching pdfinfo line keeps zeros, so a missing box shows up as a mismatch
// against any real size. Boxes are left, bottom, right, top in points.
struct Geometria {
    int giro = 0;
    std::array<double, 4> media{}, recorte{};
};

// What pdfinfo -box reports for every page.
std::vector<Geometria> geometria(const Bytes &pdf) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", pdf);
    // pdfinfo needs a file on disk, hence the temporary folder. It lowers a last page beyond the
    // end to the real page count, so 9999 asks for the whole of these small documents.
    auto s = prueba::ejecutar({"pdfinfo", "-box", "-f", "1", "-l", "9999", (t / "a.pdf").string()});
    std::vector<Geometria> r;
    std::istringstream lineas(s.salida);
    std::string linea;
    while (std::getline(lineas, linea)) {
        std::istringstream l(linea);
        std::string palabra, clave;
        size_t n;
        // Keeps lines like "Page    3 rot:   180", which gives n = 3 and clave = "rot:". The
        // summary line "Pages: 5" is dropped because its first word differs, and other per-page
        // lines pass here but match no branch below.
        if (!(l >> palabra >> n >> clave) || palabra != "Page")
            continue;
        // The vector grows to the highest page number seen, so its size doubles as the page count
        // the tests assert. pdfinfo numbers from 1, which keeps `n - 1` in range.
        if (r.size() < n)
            r.resize(n);
        auto &g = r[n - 1];
        if (clave == "rot:")
            l >> g.giro;
        else if (clave == "MediaBox:")
            l >> g.media[0] >> g.media[1] >> g.media[2] >> g.media[3];
        else if (clave == "CropBox:")
            l >> g.recorte[0] >> g.recorte[1] >> g.recorte[2] >> g.recorte[3];
    }
    return r;
}

Bytes escribir_qpdf(QPDF &q) {
    QPDFWriter w(q);
    w.setOutputMemory();
    // A fixed /ID instead of one derived from the time makes the same input produce the same bytes
    // on each run.
    w.setStaticID(true);
    w.write();
    // The buffer exists only after `write()`. Its bytes are copied into the returned value because
    // the writer's buffer is released with the shared pointer.
    auto b = w.getBufferSharedPointer();
    return Bytes(b->getBuffer(), b->getBuffer() + b->getSize());
}

// Five pages in a nested tree; pages 1-4 take /Rotate, /MediaBox and /Resources from their
// ancestors:
//   raiz (MediaBox 300x400, Resources) -> n1 (Rotate 90) -> P1, P2
//                                      -> n2 (MediaBox 500x300) -> n3 (Rotate 180, Resources) ->
//                                      P3, P4
//                                      -> P5 (its own MediaBox 200x200)
Bytes pdf_arbol_anidado() {
    auto q = QPDF::create();
    q->emptyPDF();
    auto fuente = q->makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
    // Each call makes a separate dictionary, while the font inside is one shared indirect object.
    auto recursos = [&] {
        auto r = QPDFObjectHandle::parse("<< /Font << >> >>");
        r.getKey("/Font").replaceKey("/F1", fuente);
        return r;
    };
    // Links the node upwards only. The caller must also add it to its parent's /Kids, or the pages
    // below it would not be reachable from the root.
    auto nodo = [&](QPDFObjectHandle padre, const std::string &extra) {
        auto n = q->makeIndirectObject(
            QPDFObjectHandle::parse("<< /Type /Pages /Kids [] /Count 0 " + extra + " >>"));
        n.replaceKey("/Parent", padre);
        return n;
    };
    auto raiz = q->getRoot().getKey("/Pages");
    raiz.replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 300 400]"));
    raiz.replaceKey("/Resources", recursos());
    auto n1 = nodo(raiz, "/Rotate 90");
    auto n2 = nodo(raiz, "/MediaBox [0 0 500 300]");
    auto n3 = nodo(n2, "/Rotate 180");
    // Stored as a reference, unlike the root's direct /Resources, so a test can tell which of the
    // two was found and whether the reference was kept.
    n3.replaceKey("/Resources", q->makeIndirectObject(recursos()));
    auto pagina = [&](QPDFObjectHandle padre, int k, const std::string &extra) {
        auto p = q->makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page " + extra + " >>"));
        p.replaceKey("/Parent", padre);
        p.replaceKey("/Contents",
                     q->newStream("BT /F1 24 Tf 20 50 Td (P" + std::to_string(k) + ") Tj ET"));
        padre.getKey("/Kids").appendItem(p);
        // Adds one to /Count in each ancestor, stopping at the root, whose missing /Parent reads
        // as null. Adding P3 raises n3, n2 and the root; after all five pages the counts are n1 =
        // 2, n2 = 2, n3 = 2 and root = 5.
        for (auto n = padre; n.isDictionary(); n = n.getKey("/Parent"))
            n.replaceKey("/Count",
                         QPDFObjectHandle::newInteger(n.getKey("/Count").getIntValue() + 1));
    };
    raiz.replaceKey("/Kids", QPDFObjectHandle::newArray());
    raiz.replaceKey("/Count", QPDFObjectHandle::newInteger(0));
    // The order of /Kids is the order of the pages: n1 gives P1 and P2, n2 gives P3 and P4 through
    // n3, and P5 comes last because it is appended to the root afterwards.
    for (auto n : {n1, n2})
        raiz.getKey("/Kids").appendItem(n);
    n2.getKey("/Kids").appendItem(n3);
    pagina(n1, 1, "");
    pagina(n1, 2, "");
    pagina(n3, 3, "");
    pagina(n3, 4, "");
    pagina(raiz, 5, "/MediaBox [0 0 200 200]");
    return escribir_qpdf(*q);
}

// Rotation and media box per source page of pdf_arbol_anidado, indexed by page number.
const std::map<std::string, Geometria> GEOMETRIA_ANIDADA = {
    {"P1", {90, {0, 0, 300, 400}, {0, 0, 300, 400}}},
    {"P2", {90, {0, 0, 300, 400}, {0, 0, 300, 400}}},
    {"P3", {180, {0, 0, 500, 300}, {0, 0, 500, 300}}},
    {"P4", {180, {0, 0, 500, 300}, {0, 0, 500, 300}}},
    {"P5", {0, {0, 0, 200, 200}, {0, 0, 200, 200}}}};

// The result keeps each source page's geometry and text, and its tree is flat.
void comprobar_arbol_plano(const Bytes &pdf, const std::vector<std::string> &esperados) {
    comprobar(pdf, esperados);
    auto g = geometria(pdf);
    // Fatal on purpose: the loop below indexes `g` by expected page and would read past its end if
    // the sizes differed.
    ASSERT_EQ(g.size(), esperados.size());
    for (size_t i = 0; i < esperados.size(); ++i) {
        SCOPED_TRACE(esperados[i]);
        // The page text is the lookup key, so after a reorder each result page is compared with
        // the geometry of the page it came from, not with that of its new position.
        const auto &e = GEOMETRIA_ANIDADA.at(esperados[i]);
        EXPECT_EQ(g[i].giro, e.giro);
        EXPECT_EQ(g[i].media, e.media);
    }
    // pdfinfo reports inherited and own values alike, so the file is loaded again to see where the
    // attributes are actually stored.
    auto objetos = cargar_para_modificar(pdf);
    QPDF &q = objetos.qpdf();
    auto raiz = q.getRoot().getKey("/Pages");
    EXPECT_EQ(raiz.getKey("/Kids").getArrayNItems(), static_cast<int>(esperados.size()));
    // Nothing inheritable may remain on the root. One left there would also reach pages that never
    // had it, such as a rotation reaching P5.
    for (const char *clave : {"/Resources", "/MediaBox", "/Rotate", "/CropBox"})
        EXPECT_FALSE(raiz.hasKey(clave)) << clave;
    auto todas = q.getAllPages();
    // Bounded by both sizes because the checks before it do not stop the test when they fail.
    for (size_t i = 0; i < todas.size() && i < esperados.size(); ++i) {
        SCOPED_TRACE(esperados[i]);
        EXPECT_EQ(todas[i].getKey("/Parent").getObjGen(), raiz.getObjGen());
        EXPECT_TRUE(todas[i].hasKey("/Resources"));
        EXPECT_TRUE(todas[i].hasKey("/MediaBox"));
        // A rotation is expected on the page only where it is not zero: P1 to P4 must carry one of
        // their own, and P5 must not gain an explicit /Rotate.
        EXPECT_EQ(todas[i].hasKey("/Rotate"), GEOMETRIA_ANIDADA.at(esperados[i]).giro != 0);
    }
    int nodos = 0, paginas = 0;
    // Walks all indirect objects, not only those reachable from the catalog, so an orphaned page
    // or node left in the output is counted too.
    for (auto &o : q.getAllObjects()) {
        if (o.isDictionary() && o.getKey("/Type").isName()) {
            nodos += o.getKey("/Type").getName() == "/Pages";
            paginas += o.getKey("/Type").getName() == "/Page";
        }
    }
    // Former intermediate nodes and deleted pages have left the file.
    EXPECT_EQ(nodos, 1);
    EXPECT_EQ(paginas, static_cast<int>(esperados.size()));
}

} // namespace

TEST(Paginas, FuncionesDelArbol) {
    // Converts indices from 0 into the comma-separated numbers from 1 that PDFium takes. Order and
    // repeats are kept, so {4, 1, 1} becomes "5,2,2" rather than a sorted set.
    EXPECT_EQ(paginas::rango_pdfium(std::vector<uint32_t>{0, 2, 3}), "1,3,4");
    EXPECT_EQ(paginas::rango_pdfium(std::vector<uint32_t>{4, 1, 1}), "5,2,2");
    EXPECT_EQ(paginas::rango_pdfium(std::vector<uint32_t>{}), "");

    auto pdf = cargar_para_modificar(pdf_arbol_anidado());
    QPDF &q = pdf.qpdf();
    auto todas = q.getAllPages();
    ASSERT_EQ(todas.size(), 5u);
    // Index 2 is P3. Its rotation of 180 sits on n3, and its nearest /Resources is n3's reference,
    // which must win over the root's direct dictionary.
    auto giro = paginas::heredado(q, todas[2].getObjGen(), "/Rotate");
    ASSERT_TRUE(giro);
    EXPECT_EQ(giro->getIntValue(), 180);
    auto recursos = paginas::heredado(q, todas[2].getObjGen(), "/Resources");
    ASSERT_TRUE(recursos);
    EXPECT_TRUE(recursos->isIndirect()) << "a reference stays a reference";
    // P5 hangs straight from the root, which has no /Rotate, so the result is empty rather than 0.
    EXPECT_FALSE(paginas::heredado(q, todas[4].getObjGen(), "/Rotate"));

    struct Caso {
        const char *texto;
        std::optional<paginas::Caja> esperada;
    };
    // Each axis is put in order on its own: in [10 -5.5 3 20] only the x values swap, giving {3,
    // -5.5, 10, 20}. A wrong number of entries, an entry that is not a number, or an object that
    // is not an array gives no box.
    const Caso casos[] = {{"[0 0 612 792]", paginas::Caja{0, 0, 612, 792}},
                          {"[612 792 0 0]", paginas::Caja{0, 0, 612, 792}},
                          {"[10 -5.5 3 20]", paginas::Caja{3, -5.5, 10, 20}},
                          {"[0 0 612]", std::nullopt},
                          {"[0 0 612 792 1]", std::nullopt},
                          {"[0 /a 612 792]", std::nullopt},
                          {"<< >>", std::nullopt}};
    for (const auto &c : casos) {
        SCOPED_TRACE(c.texto);
        EXPECT_EQ(paginas::rect(q, QPDFObjectHandle::parse(c.texto)), c.esperada);
    }
    auto indirecta = q.makeIndirectObject(QPDFObjectHandle::parse("[0 0 100 50]"));
    EXPECT_EQ(paginas::rect(q, indirecta), (paginas::Caja{0, 0, 100, 50}));
}

TEST(Paginas, HeredadoTerminaEnUnCicloDePadres) {
    auto pdf = cargar_para_modificar(prueba::pdf_de_prueba());
    QPDF &q = pdf.qpdf();
    auto a = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Pages >>"));
    auto b = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Pages >>"));
    // The two nodes are each other's parent and neither has /Rotate, so a search that only stops
    // at a missing parent would never return.
    a.replaceKey("/Parent", b);
    b.replaceKey("/Parent", a);
    EXPECT_FALSE(paginas::heredado(q, a.getObjGen(), "/Rotate"));
}

TEST(Paginas, EliminarConservaElRestoEnOrden) {
    auto pdf = prueba::pdf_de_prueba({.paginas = 5});
    struct Caso {
        std::vector<uint32_t> quitar;
        std::vector<std::string> quedan;
    };
    // A repeated index deletes its page once: {0, 0, 4} removes P1 and P5. An empty list is
    // accepted and leaves the pages as they were.
    const Caso casos[] = {{{1, 3}, nombres({1, 3, 5})},
                          {{0, 0, 4}, nombres({2, 3, 4})},
                          {{}, nombres({1, 2, 3, 4, 5})}};
    for (const auto &c : casos) {
        SCOPED_TRACE(testing::PrintToString(c.quitar));
        comprobar(paginas::eliminar(pdf, c.quitar), c.quedan);
    }
    // The list is shuffled and repeats 3, so the refusal has to come from the distinct pages
    // covering the whole document, not from comparing the list's length with the page count.
    EXPECT_EQ(error_de([&] {
                  paginas::eliminar(pdf, std::vector<uint32_t>{4, 0, 2, 1, 3, 3});
              }),
              "un PDF debe tener al menos una página");
    // Both 7 and 5 are out of range for five pages. The message names the first one in list order,
    // 7, as page 8.
    EXPECT_EQ(error_de([&] {
                  paginas::eliminar(pdf, std::vector<uint32_t>{1, 7, 5});
              }),
              "la página 8 no existe (el documento tiene 5)");
}

TEST(Paginas, EliminarYReordenarAplananUnArbolAnidado) {
    auto pdf = pdf_arbol_anidado();
    comprobar_arbol_plano(paginas::eliminar(pdf, std::vector<uint32_t>{1}), nombres({1, 3, 4, 5}));
    // Deleting nothing still rebuilds the tree, so the nested input must come out flat here too.
    comprobar_arbol_plano(paginas::eliminar(pdf, std::vector<uint32_t>{}),
                          nombres({1, 2, 3, 4, 5}));
    // Separates the siblings P1 and P2 and mixes pages of different branches, which works only if
    // each page takes its inherited values with it before leaving its parent.
    comprobar_arbol_plano(paginas::reordenar(pdf, std::vector<uint32_t>{4, 2, 0, 3, 1}),
                          nombres({5, 3, 1, 4, 2}));
    // Both kinds of cross-reference section survive the rebuild.
    auto flujo = prueba::pdf_de_prueba({.paginas = 3, .xref_en_flujo = true});
    comprobar(paginas::eliminar(flujo, std::vector<uint32_t>{0}), nombres({2, 3}));
}

TEST(Paginas, ExtraerCopiaLasPaginasEnElOrdenPedido) {
    const Pdfium &api = pdfium();
    auto pdf = prueba::pdf_de_prueba({.paginas = 3});
    struct Caso {
        std::vector<uint32_t> paginas;
        std::vector<std::string> esperadas;
    };
    // Here a repeated index yields the page twice, and the order of the list is the order of the
    // result, unlike deletion, where the list acts as a set.
    const Caso casos[] = {
        {{2, 0}, nombres({3, 1})}, {{1, 1}, nombres({2, 2})}, {{0, 1, 2}, nombres({1, 2, 3})}};
    for (const auto &c : casos) {
        SCOPED_TRACE(testing::PrintToString(c.paginas));
        comprobar(paginas::extraer(api, pdf, c.paginas), c.esperadas);
    }
    EXPECT_EQ(error_de([&] { paginas::extraer(api, pdf, std::vector<uint32_t>{}); }),
              "no hay páginas seleccionadas");
    EXPECT_EQ(error_de([&] {
                  paginas::extraer(api, pdf, std::vector<uint32_t>{0, 3});
              }),
              "la página 4 no existe (el documento tiene 3)");
    // Extracting from a nested tree keeps what the pages inherited.
    auto anidado = paginas::extraer(api, pdf_arbol_anidado(), std::vector<uint32_t>{3, 0});
    comprobar(anidado, nombres({4, 1}));
    auto g = geometria(anidado);
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0].giro, 180);
    EXPECT_EQ(g[0].media, (std::array<double, 4>{0, 0, 500, 300}));
    EXPECT_EQ(g[1].giro, 90);
}

TEST(Paginas, InsertarEnCadaPosicion) {
    const Pdfium &api = pdfium();
    auto pdf = prueba::pdf_de_prueba({.paginas = 3});
    auto otro = prueba::pdf_con_textos({"Q1", "Q2"});
    using Lista = std::optional<std::vector<uint32_t>>;
    struct Caso {
        Lista lista;
        uint32_t posicion;
        std::vector<std::string> esperadas;
    };
    // The position is the number of existing pages that stay in front, so 0 prepends and 3 appends
    // to a three-page document. No list means the whole other file; a list may repeat pages, so
    // {1, 0, 1} inserts Q2, Q1, Q2.
    const Caso casos[] = {
        {std::nullopt, 0, {"Q1", "Q2", "P1", "P2", "P3"}},
        {std::nullopt, 2, {"P1", "P2", "Q1", "Q2", "P3"}},
        {std::nullopt, 3, {"P1", "P2", "P3", "Q1", "Q2"}},
        {std::vector<uint32_t>{1, 0, 1}, 1, {"P1", "Q2", "Q1", "Q2", "P2", "P3"}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.posicion);
        // The span only views the vector inside `c`, which outlives the call.
        std::optional<std::span<const uint32_t>> lista;
        if (c.lista)
            lista = *c.lista;
        comprobar(paginas::insertar(api, pdf, otro, lista, c.posicion), c.esperadas);
    }
    EXPECT_EQ(error_de([&] { paginas::insertar(api, pdf, otro, std::nullopt, 4); }),
              "posición de inserción fuera del documento");
    // An empty list is an error and does not mean "all pages"; only the absent list does. In the
    // second check the page number and count in the message refer to the file being inserted, not
    // to the target.
    std::vector<uint32_t> vacia, fuera{0, 2};
    EXPECT_EQ(error_de([&] { paginas::insertar(api, pdf, otro, vacia, 0); }),
              "no hay páginas seleccionadas");
    EXPECT_EQ(error_de([&] { paginas::insertar(api, pdf, otro, fuera, 0); }),
              "la página 3 no existe (el documento tiene 2)");
}

TEST(Paginas, ReemplazarPaginasConsecutivas) {
    const Pdfium &api = pdfium();
    auto pdf = prueba::pdf_de_prueba({.paginas = 6});
    auto otro = prueba::pdf_con_textos({"Q1", "Q2", "Q3"});
    // The pages to replace may come in any order as long as they form one run: {3, 1, 2} covers P2
    // to P4. The new pages take the place of that run in the order of their own list.
    std::vector<uint32_t> tres{3, 1, 2}, suyas{0, 1, 2};
    comprobar(paginas::reemplazar(api, pdf, tres, otro, suyas),
              {"P1", "Q1", "Q2", "Q3", "P5", "P6"});
    std::vector<uint32_t> ultima{5}, una{2};
    comprobar(paginas::reemplazar(api, pdf, ultima, otro, una),
              {"P1", "P2", "P3", "P4", "P5", "Q3"});

    struct Caso {
        std::vector<uint32_t> paginas, suyas;
        std::string error;
    };
    const std::string MISMO =
        "hay que reemplazar el mismo número de páginas que se toman del otro archivo";
    // A gap and a repeat are both refused as not consecutive, and two empty lists get the same
    // message as unequal lengths. In {5, 6} the pages are consecutive, so what is reported is that
    // page 7 does not exist. The last case names the other file's count, 3, not the target's 6.
    const Caso casos[] = {
        {{1, 3}, {0, 1}, "las páginas a reemplazar deben ser consecutivas"},
        {{2, 2}, {0, 1}, "las páginas a reemplazar deben ser consecutivas"},
        {{1, 2}, {0}, MISMO},
        {{}, {}, MISMO},
        {{5, 6}, {0, 1}, "la página 7 no existe (el documento tiene 6)"},
        {{0}, {3}, "la página 4 no existe (el documento tiene 3)"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(error_de([&] { paginas::reemplazar(api, pdf, c.paginas, otro, c.suyas); }),
                  c.error);
    }
}

TEST(Paginas, CombinarUneLosArchivosEnOrden) {
    const Pdfium &api = pdfium();
    std::vector<Bytes> archivos = {prueba::pdf_con_textos({"A1", "A2"}),
                                   prueba::pdf_de_prueba({.paginas = 1, .xref_en_flujo = true}),
                                   prueba::pdf_con_textos({"C1"})};
    comprobar(paginas::combinar(api, archivos), {"A1", "A2", "P1", "C1"});
    comprobar(paginas::combinar(api, std::span(archivos).first(1)), {"A1", "A2"});

    EXPECT_EQ(error_de([&] { paginas::combinar(api, {}); }), "no hay archivos que combinar");
    // A header followed by junk. Only the start of the message is compared, since the rest depends
    // on what the parser says.
    archivos[1] = Bytes{'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n', 'x'};
    auto e = error_de([&] { paginas::combinar(api, archivos); });
    EXPECT_TRUE(e.rfind("no se pudo leer el PDF: ", 0) == 0) << e;
    // The arguments are an empty user password, an owner password and a 256-bit key, so the file
    // can be read without asking for a password and must be refused all the same.
    archivos[1] = prueba::con_qpdf(archivos[0], {"--encrypt", "", "dueno", "256", "--"});
    EXPECT_EQ(error_de([&] { paginas::combinar(api, archivos); }), PROTEGIDO);
}

TEST(Paginas, CombinarNombraElArchivoQuePdfiumNoAbre) {
    const Pdfium &api = pdfium();
    // qpdf reads this file without its header while PDFium refuses it: only the renderer's
    // failure names the file.
    auto texto = prueba::como_texto(prueba::pdf_con_textos({"B1"}));
    // The replacement has the same five characters, so the byte offsets in the cross-reference
    // table still match the file.
    texto.replace(0, 5, "%PDX-");
    std::vector<Bytes> archivos = {prueba::pdf_con_textos({"A1"}),
                                   Bytes(texto.begin(), texto.end())};
    auto e = error_de([&] { paginas::combinar(api, archivos); });
    EXPECT_TRUE(e.rfind("el archivo 2 no se pudo abrir: ", 0) == 0) << e;
}

TEST(Paginas, InsertarEnBlancoAjustaAlPapelNormalizado) {
    const Pdfium &api = pdfium();
    auto pdf = prueba::pdf_de_prueba({.paginas = 2});
    struct Caso {
        float ancho, alto, esperado_ancho, esperado_alto;
    };
    // Sizes close to a paper format are replaced by its exact size: 210 mm is 210 / 25.4 * 72 =
    // 595.27557 points. The rows without a paper must come back unchanged; 595 points is 209.9 mm
    // and 612 is 215.9 mm, which the notes beside them cut to whole millimetres.
    const Caso casos[] = {
        {595.28f, 841.89f, 595.27557f, 841.88983f}, // A4
        {841.89f, 595.28f, 841.88983f, 595.27557f}, // A4 apaisado
        {595.0f, 842.0f, 595.0f, 842.0f},           // 209 x 297 mm: ningún papel
        {612.0f, 792.0f, 612.0f, 792.0f},           // 215 x 279 mm: ningún papel
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(testing::Message() << c.ancho << " x " << c.alto);
        auto nuevo = paginas::insertar_en_blanco(api, pdf, 1, c.ancho, c.alto);
        auto doc = DocumentoPdfium::abrir(api, std::make_shared<const Bytes>(nuevo));
        ASSERT_EQ(doc.paginas(), 3);
        FS_SIZEF t{};
        ASSERT_TRUE(api.FPDF_GetPageSizeByIndexF(doc.get(), 1, &t));
        // The tolerance has to stay below 0.0044, the gap between 595.28 and 595.27557, or a size
        // left unadjusted would pass.
        EXPECT_NEAR(t.width, c.esperado_ancho, 1e-3);
        EXPECT_NEAR(t.height, c.esperado_alto, 1e-3);
        comprobar(nuevo, {"P1", "", "P2"});
    }
    comprobar(paginas::insertar_en_blanco(api, pdf, 2, 300, 300), {"P1", "P2", ""});
    comprobar(paginas::insertar_en_blanco(api, pdf, 0, 300, 300), {"", "P1", "P2"});
    EXPECT_EQ(error_de([&] { paginas::insertar_en_blanco(api, pdf, 3, 300, 300); }),
              "posición de inserción fuera del documento");
}

TEST(Paginas, InsertarEnUnArbolConHijosQueNoSonPaginas) {
    const Pdfium &api = pdfium();
    // A damaged tree: /Kids also lists an object that is no dictionary, and a nested node does
    // the same. PDFium skips them when counting but, inserting, reads them as pages and crashes.
    auto pdf = prueba::con_objetos(prueba::pdf_de_prueba({.paginas = 3}), [](QPDF &q) {
        auto raiz = q.getRoot().getKey("/Pages");
        // The children are read before /Kids is replaced. The new list is [7, P1, P2, nodo] and
        // nodo holds [null, P3], so there are still three real pages and the root's /Count needs
        // no change.
        auto hijos = raiz.getKey("/Kids").getArrayAsVector();
        auto nodo = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Pages /Count 1 >>"));
        auto suyos = QPDFObjectHandle::newArray();
        suyos.appendItem(QPDFObjectHandle::newNull());
        suyos.appendItem(hijos[2]);
        nodo.replaceKey("/Kids", suyos);
        nodo.replaceKey("/Parent", raiz);
        hijos[2].replaceKey("/Parent", nodo);
        auto nuevos = QPDFObjectHandle::newArray();
        nuevos.appendItem(q.makeIndirectObject(QPDFObjectHandle::newInteger(7)));
        nuevos.appendItem(hijos[0]);
        nuevos.appendItem(hijos[1]);
        nuevos.appendItem(nodo);
        raiz.replaceKey("/Kids", nuevos);
    });
    // Confirms the premise: PDFium itself must see three pages, or the positions used below would
    // mean something else.
    ASSERT_EQ(DocumentoPdfium::abrir(api, std::make_shared<const Bytes>(pdf)).paginas(), 3);
    auto otro = prueba::pdf_con_textos({"Q1"});
    std::vector<uint32_t> primera{0};
    // Positions count real pages and not entries in /Kids: 0 has to land before P1 although the
    // number comes first in the list, and 3 after P3 although P3 sits inside the nested node.
    comprobar(paginas::insertar(api, pdf, otro, std::nullopt, 0), {"Q1", "P1", "P2", "P3"});
    comprobar(paginas::insertar(api, pdf, otro, std::nullopt, 3), {"P1", "P2", "P3", "Q1"});
    comprobar(paginas::insertar_en_blanco(api, pdf, 0, 300, 300), {"", "P1", "P2", "P3"});
    comprobar(paginas::insertar_en_blanco(api, pdf, 3, 300, 300), {"P1", "P2", "P3", ""});
    // Index 2 is P3, the page inside the nested node, so replacement has to cope with the stray
    // children at both levels.
    comprobar(paginas::reemplazar(api, pdf, std::vector<uint32_t>{2}, otro, primera),
              {"P1", "P2", "Q1"});
}

TEST(Paginas, CopiarPaginasConUnPadreEnBucleTermina) {
    const Pdfium &api = pdfium();
    // PDFium looks up the /Parent chain for an inherited box when it copies a page and would never
    // come back from a loop.
    struct Caso {
        const char *nombre;
        std::function<void(QPDF &)> danar;
        // A negative value skips the check of the damaged input; the results are still checked in
        // both cases.
        int qpdf_check; // what qpdf itself makes of the damage
    };
    const Caso casos[] = {
        {"la página es su propio padre",
         [](QPDF &q) {
             auto p = q.getAllPages()[1];
             // Without a box of its own the page has to look to its parent, which is the page
             // itself.
             p.removeKey("/MediaBox");
             p.replaceKey("/Parent", p);
         },
         0},
        {"la raíz tiene un padre que vuelve a ella",
         [](QPDF &q) {
             auto raiz = q.getRoot().getKey("/Pages");
             auto otro = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Pages >>"));
             otro.replaceKey("/Kids", QPDFObjectHandle::newArray({raiz}));
             otro.replaceKey("/Count", QPDFObjectHandle::newInteger(2));
             otro.replaceKey("/Parent", raiz);
             raiz.replaceKey("/Parent", otro);
             // With the pages' own boxes gone, a lookup has to climb to the root, which is part of
             // the loop through `otro`.
             for (auto p : q.getAllPages())
                 p.removeKey("/MediaBox");
             raiz.replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 612 792]"));
         },
         -1},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto pdf = prueba::con_objetos(prueba::pdf_de_prueba({.paginas = 2}), c.danar);
        if (c.qpdf_check >= 0) {
            EXPECT_EQ(prueba::qpdf_check(pdf), c.qpdf_check);
        }
        auto otro = prueba::pdf_con_textos({"Q1"});
        std::vector<uint32_t> segunda{1}, primera{0};
        // The damaged file is first the source of the copy for each operation that takes pages
        // from one, and in the last call it is the target. Each result must also pass qpdf's
        // check, so the loop must not be carried into the output.
        comprobar(paginas::extraer(api, pdf, segunda), {"P2"});
        comprobar(paginas::insertar(api, otro, pdf, std::nullopt, 1), {"Q1", "P1", "P2"});
        // Replacing the only page of a document is allowed, since as many pages go in as come out.
        comprobar(paginas::reemplazar(api, otro, primera, pdf, segunda), {"P2"});
        std::vector<Bytes> dos{pdf, otro};
        comprobar(paginas::combinar(api, dos), {"P1", "P2", "Q1"});
        auto partes = paginas::dividir_cada(api, pdf, 1);
        // Fatal because the next line reads the second part.
        ASSERT_EQ(partes.size(), 2u);
        comprobar(partes[1], {"P2"});
        comprobar(paginas::insertar(api, pdf, otro, std::nullopt, 2), {"P1", "P2", "Q1"});
    }
}

TEST(Paginas, CopiarDeUnaRaizQueEsUnaPaginaSuPropioPadreTermina) {
    const Pdfium &api = pdfium();
    // The catalog's /Pages is the page itself, its own /Parent: PDFium reads it as the one page
    // and would climb the chain for ever when copying it.
    auto pdf = prueba::con_objetos(prueba::pdf_de_prueba({.paginas = 1}), [](QPDF &q) {
        auto p = q.getAllPages()[0];
        p.replaceKey("/Parent", p);
        // The page is now root and leaf at once: it has no /Kids, and neither the catalog nor the
        // page refers to the old node any more.
        q.getRoot().replaceKey("/Pages", p);
    });
    auto otro = prueba::pdf_con_textos({"Q1"});
    std::vector<uint32_t> primera{0};
    comprobar(paginas::extraer(api, pdf, primera), {"P1"});
    auto partes = paginas::dividir_cada(api, pdf, 1);
    ASSERT_EQ(partes.size(), 1u);
    comprobar(partes[0], {"P1"});
    comprobar(paginas::insertar(api, otro, pdf, std::nullopt, 1), {"Q1", "P1"});
    std::vector<Bytes> dos{pdf, otro};
    comprobar(paginas::combinar(api, dos), {"P1", "Q1"});
}

TEST(Paginas, GirarSumaAlGiroHeredado) {
    struct Caso {
        int previo;
        int64_t grados;
        int esperado;
    };
    // The result is the sum brought into 0 to 270: 270 + 180 = 450 gives 90, 0 - 90 gives 270, and
    // 90 - 450 = -360 gives 0. Negative sums are the reason a plain remainder is not enough, as in
    // C++ it keeps the sign.
    const Caso casos[] = {{0, 90, 90},     {270, 180, 90}, {90, 270, 0},
                          {180, 360, 180}, {0, -90, 270},  {90, -450, 0}};
    for (const auto &c : casos) {
        SCOPED_TRACE(testing::Message() << c.previo << " + " << c.grados);
        std::vector<std::optional<bool>> traspuestas;
        auto nuevo = paginas::girar(prueba::pdf_de_prueba({.paginas = 2, .giro = c.previo}),
                                    std::vector<uint32_t>{1}, c.grados, &traspuestas);
        comprobar(nuevo, nombres({1, 2}));
        auto g = geometria(nuevo);
        ASSERT_EQ(g.size(), 2u);
        // The first page is not in the list and must keep its rotation.
        EXPECT_EQ(g[0].giro, c.previo);
        EXPECT_EQ(g[1].giro, c.esperado);
        // One entry per listed page, true when the turn swaps width and height. From 90 to 0 the
        // difference is -90, whose remainder by 180 is not zero, so it counts; from 270 to 90 it
        // is -180 and does not.
        EXPECT_EQ(traspuestas,
                  (std::vector<std::optional<bool>>{(c.esperado - c.previo) % 180 != 0}));
    }
    // The first page inherits 90 from its parent node; the fifth has no rotation at all.
    std::vector<std::optional<bool>> traspuestas;
    // 450 acts as 90. P1 goes from its inherited 90 to 180, P5 from 0 through 90 to 180, and P3
    // from 180 to 270. There are four entries because P5 is listed twice, and each single step is
    // a quarter turn, even though P5 ends up with its shape unswapped.
    auto nuevo = paginas::girar(pdf_arbol_anidado(), std::vector<uint32_t>{0, 4, 4, 2},
                                int64_t{450}, &traspuestas);
    EXPECT_EQ(traspuestas, (std::vector<std::optional<bool>>(4, true)));
    // A previous value of no whole quarters leaves the shape open.
    paginas::girar(prueba::pdf_de_prueba({.paginas = 1, .giro = 45}), std::vector<uint32_t>{0},
                   int64_t{90}, &traspuestas);
    // The vector held four entries from the call before, so a single one shows that the output is
    // replaced and not appended to.
    EXPECT_EQ(traspuestas, (std::vector<std::optional<bool>>{std::nullopt}));
    auto g = geometria(nuevo);
    ASSERT_EQ(g.size(), 5u);
    EXPECT_EQ(g[0].giro, 180);
    // P1 and P2 inherit from the same node, so the new value must be written on the page; changing
    // the node would turn both.
    EXPECT_EQ(g[1].giro, 90) << "the sibling keeps the inherited value";
    EXPECT_EQ(g[2].giro, 270);
    EXPECT_EQ(g[4].giro, 180) << "listed twice, turned twice";
    EXPECT_EQ(prueba::qpdf_check(nuevo), 0);

    // The angle is checked before the bytes are read.
    EXPECT_EQ(error_de([] { paginas::girar(Bytes{'x'}, std::vector<uint32_t>{0}, 45); }),
              "el giro debe ser múltiplo de 90°");
    EXPECT_EQ(error_de([] {
                  paginas::girar(prueba::pdf_de_prueba({.paginas = 2}), std::vector<uint32_t>{2},
                                 90);
              }),
              "la página 3 no existe (el documento tiene 2)");
    // The division truncates towards zero, so this is the lowest multiple of 90 that fits, 8 above
    // the minimum. It passes the angle check and probes the arithmetic at the edge of the 64-bit
    // range.
    auto extremo = paginas::girar(prueba::pdf_de_prueba(), std::vector<uint32_t>{0},
                                  std::numeric_limits<int64_t>::min() / 90 * 90);
    EXPECT_EQ(prueba::qpdf_check(extremo), 0);
}

// One page found by the counts of a nested tree, past an empty node and whole branches: that
// page turns, and no other.
TEST(Paginas, GirarUnaPaginaDeUnArbolAnidadoGiraSoloEsa) {
    auto base = [] {
        auto pdf = cargar_para_modificar(pdf_arbol_anidado());
        QPDF &q = pdf.qpdf();
        auto raiz = q.getRoot().getKey("/Pages");
        auto vacio =
            q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Pages /Kids [] /Count 0 >>"));
        vacio.replaceKey("/Parent", raiz);
        auto hijos = raiz.getKey("/Kids").getArrayAsVector();
        // The root's children become [vacio, n1, n2, P5] with counts 0, 2, 2 and one leaf. To
        // reach index 3, the search skips the empty node and the two pages of n1, then goes down
        // n2 and n3 to its second page, P4.
        hijos.insert(hijos.begin(), vacio);
        raiz.replaceKey("/Kids", QPDFObjectHandle::newArray(hijos));
        return escribir_qpdf(q);
    }();
    // The underscore keeps the array from hiding the function `nombres`, which is called inside
    // the loop.
    const char *nombres_[] = {"P1", "P2", "P3", "P4", "P5"};
    for (uint32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        auto nuevo = paginas::girar(base, std::vector<uint32_t>{i}, int64_t{90});
        comprobar(nuevo, nombres({1, 2, 3, 4, 5}));
        auto g = geometria(nuevo);
        ASSERT_EQ(g.size(), 5u);
        for (uint32_t k = 0; k < 5; ++k)
            EXPECT_EQ(g[k].giro, (GEOMETRIA_ANIDADA.at(nombres_[k]).giro + (k == i ? 90 : 0)) % 360)
                << "página " << k + 1;
    }
    // A flat tree, where the page is taken straight from its place among the kids.
    auto plano = prueba::pdf_de_prueba({.paginas = 6});
    // First, middle and last page, the places where an index that is off by one would show.
    for (uint32_t i : {0u, 3u, 5u}) {
        SCOPED_TRACE(testing::Message() << "plano " << i);
        auto nuevo = paginas::girar(plano, std::vector<uint32_t>{i}, int64_t{270});
        comprobar(nuevo, nombres({1, 2, 3, 4, 5, 6}));
        auto g = geometria(nuevo);
        ASSERT_EQ(g.size(), 6u);
        for (uint32_t k = 0; k < 6; ++k)
            EXPECT_EQ(g[k].giro, k == i ? 270 : 0) << "página " << k + 1;
    }
}

TEST(Paginas, MoverDejaLasPaginasAntesDelDestino) {
    auto pdf = prueba::pdf_de_prueba({.paginas = 6});
    struct Caso {
        std::vector<uint32_t> paginas;
        uint32_t destino;
        std::vector<std::string> orden;
    };
    // The destination counts places in the original order, and one past the end means the end. In
    // {5, 0, 5} with destination 3, P1 and P6 go before P4 once each and in document order, not
    // list order. {2, 3} with destination 3 points inside the moved block and changes nothing.
    const Caso casos[] = {
        {{4}, 1, nombres({1, 5, 2, 3, 4, 6})},       {{4}, 99, nombres({1, 2, 3, 4, 6, 5})},
        {{5, 0, 5}, 3, nombres({2, 3, 1, 6, 4, 5})}, {{2, 3}, 3, nombres({1, 2, 3, 4, 5, 6})},
        {{1}, 0, nombres({2, 1, 3, 4, 5, 6})},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(testing::Message()
                     << testing::PrintToString(c.paginas) << " -> " << c.destino);
        comprobar(paginas::mover(pdf, c.paginas, c.destino), c.orden);
    }
    EXPECT_EQ(error_de([&] { paginas::mover(pdf, std::vector<uint32_t>{6}, 0); }),
              "la página 7 no existe (el documento tiene 6)");
}

TEST(Paginas, ReordenarRechazaOrdenesInvalidos) {
    auto pdf = prueba::pdf_de_prueba({.paginas = 3});
    comprobar(paginas::reordenar(pdf, std::vector<uint32_t>{2, 0, 1}), nombres({3, 1, 2}));
    struct Caso {
        std::vector<uint32_t> orden;
        std::string error;
    };
    // The order must be a permutation of all the pages. A repeat and an index out of range share
    // one message, and a wrong length is reported with both counts, even when the list also holds
    // a repeat.
    const Caso casos[] = {
        {{0, 0, 1}, "orden de páginas no válido"},
        {{0, 3, 1}, "orden de páginas no válido"},
        {{0, 1}, "el nuevo orden tiene 2 páginas y el documento 3"},
        {{0, 1, 2, 0}, "el nuevo orden tiene 4 páginas y el documento 3"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(error_de([&] { paginas::reordenar(pdf, c.orden); }), c.error);
    }
}

TEST(Paginas, RecortarAjustaLaCajaALaDeMedios) {
    // The second page has no /MediaBox anywhere in its tree.
    auto objetos = cargar_para_modificar(prueba::pdf_de_prueba({.paginas = 2, .ancho = 400}));
    auto segunda = objetos.qpdf().getAllPages()[1];
    segunda.removeKey("/MediaBox");
    // The document is given up here, so `segunda` must not be used after this line.
    auto pdf = guardar_objetos(std::move(objetos));

    struct Caso {
        uint32_t pagina;
        paginas::Caja caja;
        std::array<double, 4> esperado;
    };
    // The crop is cut to the media box: the first page is 400x792, so -50 becomes 0 and 1000
    // becomes 400 or 792. A side of exactly one point is still accepted, as in 399 to 400. The
    // second page has no box to cut to and is treated as 612x792.
    const Caso casos[] = {
        {0, {10, 20, 300, 400}, {10, 20, 300, 400}},
        {0, {-50, -50, 1000, 1000}, {0, 0, 400, 792}},
        {0, {0, 0, 1, 1}, {0, 0, 1, 1}},
        {0, {399, 0, 500, 100}, {399, 0, 400, 100}},
        {1, {100, 100, 1000, 1000}, {100, 100, 612, 792}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(testing::Message() << c.pagina << ": " << c.caja[0] << " " << c.caja[1] << " "
                                        << c.caja[2] << " " << c.caja[3]);
        auto nuevo = paginas::recortar(pdf, std::vector<uint32_t>{c.pagina}, c.caja);
        EXPECT_EQ(prueba::qpdf_check(nuevo), 0);
        auto g = geometria(nuevo);
        ASSERT_EQ(g.size(), 2u);
        EXPECT_EQ(g[c.pagina].recorte, c.esperado);
    }
    // The pages are cropped in list order: the first page that would be left empty is named.
    const std::pair<paginas::Caja, int> vacias[] = {{{399.5f, 0, 500, 100}, 1},
                                                    {{300, 0, 100, 100}, 2},
                                                    {{0, 0, 100, 0.5f}, 2},
                                                    {{std::nanf(""), 0, 100, 100}, 2}};
    for (const auto &[caja, pagina] : vacias)
        EXPECT_EQ(error_de([&] {
                      paginas::recortar(pdf, std::vector<uint32_t>{1, 0}, caja);
                  }),
                  formatear("el recorte deja la página {} vacía", pagina));
    EXPECT_EQ(error_de([&] {
                  paginas::recortar(pdf, std::vector<uint32_t>{2}, paginas::Caja{0, 0, 9, 9});
              }),
              "la página 3 no existe (el documento tiene 2)");
}

TEST(Paginas, TodasLasOperacionesRechazanDocumentosProtegidos) {
    const Pdfium &api = pdfium();
    auto plano = prueba::pdf_de_prueba({.paginas = 2});
    // Opens with the empty password, and is still refused.
    auto protegido = prueba::con_qpdf(plano, {"--encrypt", "", "dueno", "256", "--"});
    std::vector<uint32_t> una{0};
    // The arguments would be valid for a plain two-page document, so the protection is the only
    // reason left to refuse. Operations on two files are tried with the protected one as target,
    // as source, or as a later entry of the list.
    const std::pair<const char *, std::function<void()>> operaciones[] = {
        {"eliminar", [&] { paginas::eliminar(protegido, una); }},
        {"extraer", [&] { paginas::extraer(api, protegido, una); }},
        {"insertar", [&] { paginas::insertar(api, protegido, plano, std::nullopt, 0); }},
        {"insertar otro", [&] { paginas::insertar(api, plano, protegido, std::nullopt, 0); }},
        {"reemplazar", [&] { paginas::reemplazar(api, plano, una, protegido, una); }},
        {"combinar",
         [&] {
             paginas::combinar(api, std::vector<Bytes>{plano, protegido});
         }},
        {"en blanco", [&] { paginas::insertar_en_blanco(api, protegido, 0, 100, 100); }},
        {"girar", [&] { paginas::girar(protegido, una, 90); }},
        {"mover", [&] { paginas::mover(protegido, una, 2); }},
        {"reordenar",
         [&] {
             paginas::reordenar(protegido, std::vector<uint32_t>{1, 0});
         }},
        {"recortar",
         [&] {
             paginas::recortar(protegido, una, paginas::Caja{0, 0, 9, 9});
         }},
    };
    for (const auto &[nombre, op] : operaciones) {
        SCOPED_TRACE(nombre);
        EXPECT_EQ(error_de(op), PROTEGIDO);
    }
}

TEST(Paginas, ElCorpusNoRompeNadaYLosErroresSonTexto) {
    const Pdfium &api = pdfium();
    auto archivos = prueba::corpus();
    if (archivos.empty())
        GTEST_SKIP() << "sin corpus";
    int hechos = 0;
    for (const auto &ruta : archivos) {
        SCOPED_TRACE(ruta.filename().string());
        auto pdf = prueba::leer(ruta);
        // Either outcome is accepted for a file: a result PDFium can open with at least one page,
        // or an `Error` with a text. An exception of another type is not caught here and fails the
        // test.
        try {
            auto nuevo = paginas::girar(pdf, std::vector<uint32_t>{0}, 90);
            // Deleting nothing sends the rotated file through the rebuild of the page tree as
            // well.
            nuevo = paginas::eliminar(nuevo, std::vector<uint32_t>{});
            auto doc = DocumentoPdfium::abrir(api, std::make_shared<const Bytes>(nuevo));
            EXPECT_GT(doc.paginas(), 0);
            ++hechos;
        } catch (const Error &e) {
            EXPECT_FALSE(e.texto().empty());
        }
        // A separate block working on the original bytes, so extraction is tried even when the
        // steps above have failed.
        try {
            paginas::extraer(api, pdf, std::vector<uint32_t>{0});
        } catch (const Error &e) {
            EXPECT_FALSE(e.texto().empty());
        }
    }
    // Keeps the test from passing when nearly all files end in an error. The division rounds down:
    // with 7 files the limit is 3, so at least 4 must succeed, and with a single file that one
    // must.
    EXPECT_GT(hechos, static_cast<int>(archivos.size()) / 2);
}

} // namespace prueba_paginas

// The content layer on real-world files: the first pages of each corpus file that opens.

#include "motor/analisis.h"
#include "motor/contenido.h"
#include "motor/contenido_objetos.h"
#include "motor/plumara_core.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/resource.h>

namespace prueba_contenido_corpus {

using namespace plumara_core;
using prueba::Bytes;

namespace {

// Upper bound on the pages read per document. It is combined with the real page count by std::min,
// so a one-page file is read once and a file of hundreds of pages costs no more than three.
constexpr uint32_t PAGINAS = 3;

// Flattens an operation to "operator operands|data", so (a) Tj becomes "Tj (a)|" and two lists
// compare with one EXPECT_EQ. The position is left out on purpose: lists read back from text have
// no stream to refer to.
std::vector<std::string> firma(const std::vector<contenido::OpPagina> &ops) {
    std::vector<std::string> r;
    for (const auto &o : ops) {
        std::string s = o.op.operador;
        for (auto x : o.op.operandos)
            s += " " + x.unparse();
        r.push_back(s + "|" + o.op.datos);
    }
    return r;
}

// Corpus files may be refused, but with a message of the library's own. An empty message or one
// holding "excepción ajena" fails the test.
void es_propio(const std::string &e) {
    EXPECT_FALSE(e.empty());
    EXPECT_EQ(e.find("excepción ajena"), std::string::npos) << e;
}

// Every decodable content stream of the first pages written again unchanged.
Bytes reescrito(const Bytes &pdf, uint32_t paginas) {
    // Pages are chained: the output for page 1 is the input for page 2, so the result carries the
    // rewriting of pages 1 to paginas.
    Bytes r = pdf;
    for (uint32_t p = 1; p <= paginas; ++p)
        r = contenido::reescribir(
            r, p, [](auto ops) { return ops; }, true);
    return r;
}

std::vector<Bytes> imagenes(const Bytes &pdf, uint32_t paginas) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", pdf);
    prueba::ejecutar({"timeout", "60", "pdftoppm", "-r", "72", "-l", std::to_string(paginas),
                      (t / "a.pdf").string(), (t / "p").string()});
    std::vector<std::filesystem::path> archivos;
    for (auto &e : std::filesystem::directory_iterator(t.ruta()))
        if (e.path().extension() == ".ppm")
            archivos.push_back(e.path());
    // Directory iteration has no defined order. pdftoppm pads its page numbers to equal width, so
    // sorting by name gives page order and index k means the same page in both renderings.
    std::sort(archivos.begin(), archivos.end());
    std::vector<Bytes> r;
    for (auto &a : archivos)
        r.push_back(prueba::leer(a));
    return r;
}

} // namespace

TEST(ContenidoCorpus, LecturaIdaYVueltaYAlineacion) {
    auto archivos = prueba::corpus();
    if (archivos.empty())
        GTEST_SKIP() << "sin corpus";
    prueba::limitar_memoria();
    for (const auto &ruta : archivos) {
        SCOPED_TRACE(ruta.filename().string());
        auto bytes = prueba::leer(ruta);
        std::optional<DocumentoObjetos> doc;
        try {
            doc.emplace(cargar_para_modificar(bytes));
        } catch (const Error &) {
            // A file that cannot be opened is skipped, but an exception of a type other than Error
            // escapes and fails the test.
            continue;
        }
        uint32_t n = 0;
        try {
            n = std::min<uint32_t>(PAGINAS, doc->qpdf().getAllPages().size());
        } catch (const std::exception &) {
            continue;
        }
        for (uint32_t p = 1; p <= n; ++p) {
            SCOPED_TRACE(p);
            std::vector<contenido::OpPagina> ops;
            auto e = prueba::error_de([&] { ops = contenido::operaciones(doc->qpdf(), p); });
            if (!e.empty()) {
                es_propio(e);
                continue;
            }
            // Stream by stream: operands at the end of one stream belong to the next operator.
            std::vector<contenido::OpPagina> envueltas;
            for (size_t k = 0; k < ops.size();) {
                std::vector<contenido::Operacion> solas;
                // The run of equal positions starts at k itself, so each outer pass consumes at
                // least one operation and the loop ends.
                size_t desde = k;
                for (; k < ops.size() && ops[k].posicion == ops[desde].posicion; ++k)
                    solas.push_back(ops[k].op);
                // Position 0 and the empty first member are placeholders, which firma does not
                // read.
                for (auto &o : contenido::leer(contenido::escribir(solas)))
                    envueltas.push_back({{}, 0, std::move(o)});
            }
            EXPECT_EQ(firma(envueltas), firma(ops));
            // Font context and text count must agree on how many text operators the page has, or
            // fonts would be paired with the wrong operators.
            e = prueba::error_de([&] {
                auto ctx = analisis::ContextoFuentes::de(doc->qpdf(), p);
                EXPECT_EQ(ctx.fuentes.size(), contenido_objetos::contar_texto(doc->qpdf(), p));
            });
            if (!e.empty())
                es_propio(e);
        }
    }
}

TEST(ContenidoCorpus, ReescrituraSinCambiosSeVeIgual) {
    auto archivos = prueba::corpus();
    if (archivos.empty())
        GTEST_SKIP() << "sin corpus";
    prueba::limitar_memoria();
    // Rendering is slow: a sample of the files. The reference is the same document saved by the
    // same frame with no stream rewritten, so that only the content encoding is compared.
    for (size_t i = 0; i < archivos.size(); i += 16) {
        SCOPED_TRACE(archivos[i].filename().string());
        auto bytes = prueba::leer(archivos[i]);
        uint32_t n = 0;
        try {
            auto doc = cargar_para_modificar(bytes);
            n = std::min<uint32_t>(PAGINAS, doc.qpdf().getAllPages().size());
        } catch (const std::exception &) {
            continue;
        }
        // The reference below asks for page 1, which an empty document lacks.
        if (n == 0)
            continue;
        Bytes base, nuevo;
        auto e = prueba::error_de([&] {
            base = contenido::reescribir(
                bytes, 1, [](auto ops) { return ops; }, false);
            nuevo = reescrito(bytes, n);
        });
        if (!e.empty()) {
            es_propio(e);
            continue;
        }
        // In qpdf's exit codes 3 means warnings and 2 errors. A clean reference must stay clean,
        // one with warnings must not gain errors, and a reference with errors demands nothing.
        int antes = prueba::qpdf_check(base), despues = prueba::qpdf_check(nuevo);
        if (antes == 0) {
            EXPECT_EQ(despues, 0);
        } else if (antes == 3) {
            EXPECT_NE(despues, 2);
        }
        auto a = imagenes(base, n), b = imagenes(nuevo, n);
        EXPECT_EQ(a.size(), b.size());
        // Stops at the shorter list, so a count mismatch reported above does not index past the
        // end.
        for (size_t k = 0; k < std::min(a.size(), b.size()); ++k)
            EXPECT_TRUE(a[k] == b[k]) << "página " << k + 1;
    }
}

} // namespace prueba_contenido_corpus

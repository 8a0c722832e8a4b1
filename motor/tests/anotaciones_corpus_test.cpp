// Flattening and XFDF export of real-world files: no crash, no hang, every failure a text of our
// own, every flattened file clean for qpdf when a plain rewrite of its input is.

#include "corpus_prueba.h"
#include "motor/anotaciones.h"
#include "soporte.h"

#include <gtest/gtest.h>

namespace prueba_anotaciones_corpus {

using namespace plumara_core;
using prueba::Bytes;

namespace {

// The files are shared out among this many tests, so that each stays within its time limit.
constexpr size_t PARTES = 10;

} // namespace

class AnotacionesCorpus : public testing::TestWithParam<size_t> {};

TEST_P(AnotacionesCorpus, AplanarYExportar) {
    using prueba::es_propio;
    bool hay = prueba::barrer_corpus(GetParam(), PARTES, [](const auto &, const Bytes &bytes) {
        Bytes plano;
        auto e = prueba::error_de([&] { plano = anotaciones::aplanar(bytes, std::nullopt); });
        if (!e.empty()) {
            es_propio(e);
            return;
        }
        // Measured against a plain rewrite: qpdf's writer alone may already add warnings (a name
        // holding "#" read from an object stream comes out unescaped).
        const int antes = prueba::qpdf_check(guardar_objetos(cargar_para_modificar(bytes)));
        const int despues = prueba::qpdf_check(plano);
        if (antes == 0) {
            EXPECT_EQ(despues, 0);
        }
        e = prueba::error_de([&] { anotaciones::exportar_xfdf(bytes); });
        if (!e.empty())
            es_propio(e);
    });
    if (!hay)
        GTEST_SKIP() << "sin corpus";
}

INSTANTIATE_TEST_SUITE_P(Partes, AnotacionesCorpus, testing::Range<size_t>(0, PARTES));

} // namespace prueba_anotaciones_corpus

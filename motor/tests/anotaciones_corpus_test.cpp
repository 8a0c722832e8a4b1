// Flattening and XFDF export of real-world files: no crash, no hang, every failure a text of our
// own, every flattened file clean for qpdf when a plain rewrite of its input is.

#include "anotaciones.h"
#include "soporte.h"

#include <gtest/gtest.h>

using namespace plumara_core;
using prueba::Bytes;

namespace {

// The files are shared out among this many tests, so that each stays within its time limit.
constexpr size_t PARTES = 10;

void es_propio(const std::string &e) {
    EXPECT_FALSE(e.empty());
    EXPECT_EQ(e.find("excepción ajena"), std::string::npos) << e;
}

} // namespace

class AnotacionesCorpus : public testing::TestWithParam<size_t> {};

TEST_P(AnotacionesCorpus, AplanarYExportar) {
    auto archivos = prueba::corpus();
    if (archivos.empty())
        GTEST_SKIP() << "sin corpus";
    prueba::limitar_memoria();
    for (size_t i = GetParam(); i < archivos.size(); i += PARTES) {
        const auto &ruta = archivos[i];
        SCOPED_TRACE(ruta.filename().string());
        auto bytes = prueba::leer(ruta);
        Bytes plano;
        auto e = prueba::error_de([&] { plano = anotaciones::aplanar(bytes, std::nullopt); });
        if (!e.empty()) {
            es_propio(e);
            continue;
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
    }
}

INSTANTIATE_TEST_SUITE_P(Partes, AnotacionesCorpus, testing::Range<size_t>(0, PARTES));

// The forms of real-world files: listed, every fillable text field filled, flattened. No crash,
// no hang, every failure a text of our own, the flattened file as clean for qpdf as a plain
// rewrite of its input, and no widget left.

#include "motor/formularios.h"
#include "motor/plumara_core.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

namespace prueba_formularios_corpus {

using namespace plumara_core;
using prueba::Bytes;

namespace {

// The files are shared out among this many tests, so that each stays within its time limit.
constexpr size_t PARTES = 6;

void es_propio(const std::string &e) {
    EXPECT_FALSE(e.empty());
    EXPECT_EQ(e.find("excepción ajena"), std::string::npos) << e;
}

int widgets(const Bytes &pdf) {
    auto q = QPDF::create();
    q->setSuppressWarnings(true);
    q->processMemoryFile("w", reinterpret_cast<const char *>(pdf.data()), pdf.size());
    int n = 0;
    for (auto p : q->getAllPages()) {
        auto a = p.getKey("/Annots");
        if (!a.isArray())
            continue;
        for (auto x : a.getArrayAsVector())
            if (x.isDictionary() && x.getKey("/Subtype").isName() &&
                x.getKey("/Subtype").getName() == "/Widget")
                ++n;
    }
    return n;
}

} // namespace

class FormulariosCorpus : public testing::TestWithParam<size_t> {};

TEST_P(FormulariosCorpus, RellenarYAplanar) {
    auto archivos = prueba::corpus();
    if (archivos.empty())
        GTEST_SKIP() << "sin corpus";
    prueba::limitar_memoria();
    for (size_t i = GetParam(); i < archivos.size(); i += PARTES) {
        const auto &ruta = archivos[i];
        SCOPED_TRACE(ruta.filename().string());
        auto bytes = prueba::leer(ruta);
        formularios::Resumen r;
        auto e = prueba::error_de([&] { r = formularios::leer(bytes); });
        if (!e.empty()) {
            es_propio(e);
            continue;
        }
        if (r.campos.empty())
            continue;
        std::vector<formularios::Par> pares;
        for (const auto &c : r.campos)
            if (c.tipo == formularios::TipoCampo::Texto && !c.solo_lectura &&
                (!c.max_len || *c.max_len >= 6))
                pares.emplace_back(c.nombre, "Prueba");
        Bytes lleno, plano;
        e = prueba::error_de([&] { lleno = formularios::rellenar(bytes, pares); });
        if (!e.empty()) {
            es_propio(e);
            continue;
        }
        e = prueba::error_de([&] { plano = formularios::aplanar(lleno); });
        if (!e.empty()) {
            es_propio(e);
            continue;
        }
        const int antes = prueba::qpdf_check(guardar_objetos(cargar_para_modificar(bytes)));
        if (antes == 0) {
            EXPECT_EQ(prueba::qpdf_check(lleno), 0);
            EXPECT_EQ(prueba::qpdf_check(plano), 0);
        }
        EXPECT_EQ(widgets(plano), 0);
        EXPECT_TRUE(formularios::leer(plano).campos.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Partes, FormulariosCorpus, testing::Range<size_t>(0, PARTES));

} // namespace prueba_formularios_corpus

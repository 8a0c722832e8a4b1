// Images and links of real-world files: the first pages of each corpus file are listed, and each
// page's first image put back into its own box must look the same and stay a valid file.

#include "corpus_prueba.h"
#include "motor/contenido.h"
#include "motor/enlaces.h"
#include "motor/imagenes.h"
#include "motor/plumara_core.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace prueba_imagenes_corpus {

using namespace plumara_core;
using prueba::Bytes;

namespace {

constexpr uint32_t PAGINAS = 2;
// The files are shared out among this many tests, so that each stays within its time limit.
constexpr size_t PARTES = 8;

// Page `pagina` (from 0) rendered at 36 dpi; empty when pdftoppm cannot.
Bytes render(const Bytes &pdf, uint32_t pagina) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", pdf);
    auto n = std::to_string(pagina + 1);
    auto s = prueba::ejecutar({"timeout", "60", "pdftoppm", "-r", "36", "-f", n, "-l", n,
                               "-singlefile", (t / "a.pdf").string(), (t / "p").string()});
    if (s.estado != 0 || !std::filesystem::exists(t / "p.ppm"))
        return {};
    return prueba::leer(t / "p.ppm");
}

// Share of samples that differ by more than anti-aliasing would.
double diferencia(const Bytes &a, const Bytes &b) {
    if (a.size() != b.size())
        return 1;
    size_t distintos = 0;
    for (size_t i = 0; i < a.size(); ++i)
        distintos += std::abs(int(a[i]) - int(b[i])) > 48;
    return double(distintos) / std::max<size_t>(1, a.size());
}

} // namespace

class ImagenesCorpus : public testing::TestWithParam<size_t> {};

TEST_P(ImagenesCorpus, ListarYColocarEnSuCaja) {
    using prueba::es_propio;
    bool hay = prueba::barrer_corpus(GetParam(), PARTES, [](const auto &, const Bytes &bytes) {
        uint32_t n = 0;
        try {
            auto doc = cargar_para_modificar(bytes);
            n = std::min<uint32_t>(PAGINAS, doc.qpdf().getAllPages().size());
        } catch (const std::exception &) {
            return;
        }
        for (uint32_t p = 0; p < n; ++p) {
            SCOPED_TRACE(p);
            std::vector<imagenes::ImagenPagina> l;
            auto e = prueba::error_de([&] { l = imagenes::listar(bytes, p); });
            if (!e.empty())
                es_propio(e);
            e = prueba::error_de([&] { enlaces::listar(bytes, p); });
            if (!e.empty())
                es_propio(e);
            if (l.empty())
                continue;
            Bytes base, movido;
            e = prueba::error_de([&] {
                base = contenido::reescribir(
                    bytes, p + 1, [](auto ops) { return ops; }, false);
                movido = imagenes::colocar(bytes, p, 0, l[0].caja);
            });
            if (!e.empty()) {
                es_propio(e);
                continue;
            }
            int antes = prueba::qpdf_check(base), despues = prueba::qpdf_check(movido);
            if (antes == 0) {
                EXPECT_EQ(despues, 0);
            } else if (antes == 3) {
                EXPECT_NE(despues, 2);
            }
            auto a = render(base, p), b = render(movido, p);
            if (!a.empty()) {
                EXPECT_LT(diferencia(a, b), 0.002) << "página " << p + 1;
            }
        }
    });
    if (!hay)
        GTEST_SKIP() << "sin corpus";
}

INSTANTIATE_TEST_SUITE_P(Partes, ImagenesCorpus, testing::Range<size_t>(0, PARTES));

} // namespace prueba_imagenes_corpus

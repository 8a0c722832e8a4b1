/*
 * Runs a test's work over the corpus files and reports failures through GoogleTest. One sweep
 * hands a share of the files to a callback; the other rewrites each file and compares the result
 * with its input. Both limit memory before the first file is read and name the current file in
 * every failure.
 */
#include "corpus_prueba.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

namespace prueba {

bool barrer_corpus(
    size_t parte, size_t partes,
    const std::function<void(const std::filesystem::path &, const Bytes &)> &archivo) {
    auto archivos = corpus();
    if (archivos.empty())
        return false;
    limitar_memoria();
    // Shares with the same `partes` don't overlap: with 4 of them, share 1 takes files 1, 5, 9 and
    // so on. `partes` must not be 0, or the loop would stay on one file.
    for (size_t i = parte; i < archivos.size(); i += partes) {
        SCOPED_TRACE(archivos[i].filename().string());
        archivo(archivos[i], leer(archivos[i]));
    }
    return true;
}

namespace {

// Pages by qpdf's reading in this process; -1 when it cannot read them.
int paginas(const Bytes &pdf) {
    try {
        auto q = QPDF::create();
        q->setSuppressWarnings(true);
        q->processMemoryFile("p", reinterpret_cast<const char *>(pdf.data()), pdf.size());
        return static_cast<int>(q->getAllPages().size());
    } catch (...) {
        return -1;
    }
}

} // namespace

void barrer_reescrituras(const std::function<Bytes(const Bytes &)> &reescribir) {
    limitar_memoria();
    size_t n = 0;
    for (const auto &ruta : corpus()) {
        SCOPED_TRACE(ruta.filename().string());
        // The counter advances before the file is read, so an unreadable file uses up its turn
        // too.
        const bool comprobar = n++ % 8 == 0;
        Bytes pdf;
        try {
            pdf = leer(ruta);
        } catch (...) {
            continue;
        }
        Bytes nuevo;
        auto e = error_de([&] { nuevo = reescribir(pdf); });
        EXPECT_EQ(e.find("excepción ajena"), std::string::npos) << e;
        // A refusal or an unchanged result has nothing further to compare.
        if (!e.empty() || nuevo == pdf)
            continue;
        // A result of 2 is accepted only if the input gets it as well.
        if (comprobar && qpdf_check(nuevo) == 2) {
            EXPECT_EQ(qpdf_check(pdf), 2);
        }
        // Inputs that qpdf can't read, or reads as having no pages, set no page count to keep.
        if (const int antes = paginas(pdf); antes > 0) {
            EXPECT_EQ(paginas(nuevo), antes);
        }
    }
}

void es_propio(const std::string &error) {
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find("excepción ajena"), std::string::npos) << error;
}

} // namespace prueba

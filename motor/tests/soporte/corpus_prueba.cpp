#include "corpus_prueba.h"

#include <gtest/gtest.h>

namespace prueba {

bool barrer_corpus(size_t parte, size_t partes,
                   const std::function<void(const std::filesystem::path &, const Bytes &)> &archivo) {
    auto archivos = corpus();
    if (archivos.empty())
        return false;
    limitar_memoria();
    for (size_t i = parte; i < archivos.size(); i += partes) {
        SCOPED_TRACE(archivos[i].filename().string());
        archivo(archivos[i], leer(archivos[i]));
    }
    return true;
}

void es_propio(const std::string &error) {
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find("excepción ajena"), std::string::npos) << error;
}

} // namespace prueba

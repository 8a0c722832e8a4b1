#pragma once

// Reading annotations back for the annotation tests: a document opened with qpdf from memory.

#include "soporte.h"

#include <memory>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace prueba {

// A document read back with qpdf; the bytes live as long as the QPDF reads from them.
struct Leido {
    explicit Leido(const Bytes &pdf);
    // Page `i`, from 0.
    QPDFObjectHandle pagina(int i);
    // The annotation dictionaries of page `i` in /Annots order.
    std::vector<QPDFObjectHandle> anotaciones(int i);
    // The annotation whose /NM is `nm`, on any page; null when there is none.
    QPDFObjectHandle por_nm(const std::string &nm);

    std::shared_ptr<Bytes> bytes;
    std::shared_ptr<QPDF> q;
};

// The numbers of an array, as floats.
std::vector<float> reales(QPDFObjectHandle a);

} // namespace prueba

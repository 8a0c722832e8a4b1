#pragma once

// A qpdf pipeline that collects a decoded stream up to a cap.

#include <qpdf/Pipeline.hh>

#include <cstddef>

namespace plumara_core {

// Collects decoded bytes into `bytes` (a std::string or a byte vector) up to `tope`; past it, it
// keeps what it had and only remembers that it overflowed.
template <class Bytes> class FlujoAcotado : public Pipeline {
public:
    FlujoAcotado(const char *nombre, size_t tope) : Pipeline(nombre, nullptr), tope_(tope) {}
    void write(unsigned char const *datos, size_t largo) override {
        if (excedido || largo > tope_ - bytes.size()) {
            excedido = true;
            return;
        }
        bytes.insert(bytes.end(), datos, datos + largo);
    }
    void finish() override {}
    Bytes bytes;
    bool excedido = false;

private:
    size_t tope_;
};

} // namespace plumara_core

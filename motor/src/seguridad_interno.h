#pragma once

// Helpers shared by seguridad.cpp and seguridad_proteger.cpp.

#include "motor/seguridad.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

namespace plumara_core::seguridad::interno {

// The text of a qpdf exception without the file name and offset qpdf puts in front.
std::string descripcion(const std::exception &e);

// SASLprep (RFC 4013) of a UTF-8 password. `guardar`: the password is being set, so unassigned
// code points are refused; when checking one they are allowed. Throws Error with the reason,
// never with the password.
std::string saslprep(const std::string &contrasena, bool guardar);

// Fills `datos` from the operating system's random source (getentropy). Throws Error with the
// system's error text.
void aleatorio(unsigned char *datos, size_t n);

// Makes qpdf draw its keys, salts and initialisation vectors from `aleatorio`.
void usar_aleatorio_del_sistema();

// Keeps the trailer /ID of a file being rewritten exactly as it was read. qpdf keeps only the
// first string, makes up a new second one and adds an /ID where there was none; `restaurar`
// writes the original strings over qpdf's in the output, in place, so no offset moves.
class IdTrailer {
public:
    // `anadir`: a file without /ID keeps the one qpdf adds; otherwise it stays without.
    IdTrailer(QPDF &q, bool anadir);
    void restaurar(std::vector<uint8_t> &salida) const;

private:
    enum class Modo { Qpdf, Restaurar, Quitar } modo_ = Modo::Qpdf;
    std::string id1_, id2_;
};

} // namespace plumara_core::seguridad::interno

#pragma once

// The catalog's /Names dictionary, for the modules that take name trees out of a document.

#include "motor/plumara_core.h"

#include <qpdf/QPDFObjectHandle.hh>

namespace plumara_core {

// Removes the name tree `clave` ("/JavaScript", "/EmbeddedFiles") from the catalog's /Names,
// whether that is a direct dictionary or a reference; a reference that does not lead to a
// dictionary is an error (the file is damaged). Without /Names nothing changes.
inline void quitar_de_nombres(QPDFObjectHandle catalogo, const char *clave) {
    auto n = catalogo.getKey("/Names");
    if (n.isIndirect() && !n.isDictionary())
        throw Error("el diccionario de nombres no se puede leer").contexto(DANADO);
    if (n.isDictionary())
        n.removeKey(clave);
}

} // namespace plumara_core

/*
 * Builds the summary of one open document and loads single pages by index for other commands. Page
 * sizes come from PDFium, while labels come from a separate reading of the document's bytes, kept
 * in the document under its revision number and guarded by a mutex. The two sources are joined by
 * page position.
 */
#include "comandos_info.h"

#include "comandos.h"
#include "paginas.h"
#include "seguridad.h"

namespace plumara_app_lib::comandos {

using motor_hilo::Documento;
using plumara_core::Pdfium;

namespace {

std::vector<std::optional<std::string>> etiquetas(Documento &d) {
    std::lock_guard<std::mutex> l(d.etiquetas_cerrojo);
    // The cache holds only for the revision it was read from; once d.revision changes, the next
    // call reads the labels again.
    if (!d.etiquetas || d.etiquetas->first != d.revision) {
        std::vector<std::optional<std::string>> lista;
        try {
            for (auto &p : plumara_core::paginas::info(*d.bytes))
                lista.push_back(p.etiqueta);
        } catch (const std::exception &) {
            lista.clear(); // unreadable labels: none for this revision
        }
        // A failed reading is stored too, as an empty list, so it is not retried until the
        // revision changes.
        d.etiquetas.emplace(d.revision, std::move(lista));
    }
    return d.etiquetas->second;
}

} // namespace

InfoDocumento info(Motor &m, uint32_t id) {
    Documento &d = m.doc(id);
    const Pdfium &api = m.api();
    InfoDocumento r;
    r.id = id;
    int n = d.pdf.paginas();
    auto lista = etiquetas(d);
    for (int i = 0; i < n; ++i) {
        FS_SIZEF t{};
        if (!api.FPDF_GetPageSizeByIndexF(d.pdf.get(), i, &t))
            throw plumara_core::ErrorPdfium(pdfium_cte::ERR_PAGE)
                .contexto(formatear("no se puede leer la página {}", i + 1));
        InfoPagina p{t.width, t.height, std::nullopt};
        // The list can be shorter than PDFium's page count, and is empty after a failed reading;
        // those pages go out without a label.
        if (static_cast<size_t>(i) < lista.size())
            p.etiqueta = lista[i];
        r.paginas.push_back(std::move(p));
    }
    r.nombre = d.nombre;
    if (d.ruta)
        r.ruta = texto_de_ruta(*d.ruta);
    if (!d.pila_deshacer.empty())
        r.deshacer = d.pila_deshacer.back().descripcion;
    if (!d.pila_rehacer.empty())
        r.rehacer = d.pila_rehacer.back().descripcion;
    r.protegido = d.proteccion.has_value();
    r.restringido = d.proteccion && d.proteccion->permisos != plumara_core::seguridad::Permisos{} &&
                    !d.proteccion->permisos_contrasena;
    r.revision = d.revision;
    r.modificado = d.modificado;
    return r;
}

plumara_core::PaginaPdfium pagina(Motor &m, uint32_t id, uint32_t indice) {
    return plumara_core::cargar_pagina(m.doc(id).pdf, indice);
}

} // namespace plumara_app_lib::comandos

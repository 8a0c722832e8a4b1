#include "info_documento.h"

#include "motor/paginas.h"
#include "motor/seguridad.h"
#include "ordenes/documento.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

namespace plumara_app_lib::comandos {

using motor_hilo::Documento;
using plumara_core::Pdfium;

namespace {

// Whether `parte`, an update this program appended, leaves the catalog `n g` without labels: its
// trailer still names that catalog, and where the update writes it again (as qpdf writes a
// dictionary, names spelt out) it has no /PageLabels. A false alarm only costs a fresh read.
bool sigue_sin_etiquetas(std::string_view parte, int n, int g) {
    const auto numero = std::to_string(n) + " " + std::to_string(g);
    if (size_t p = parte.find("\n" + numero + " obj\n"); p != std::string_view::npos) {
        auto catalogo = parte.substr(p, parte.find("\nendobj", p) - p);
        if (catalogo.find("PageLabels") != std::string_view::npos ||
            catalogo.find('#') != std::string_view::npos ||
            catalogo.find("stream") != std::string_view::npos ||
            parte.find("\n" + numero + " obj\n", p + 1) != std::string_view::npos)
            return false;
    }
    const auto raiz = "/Root " + numero + " R";
    bool nombrado = false;
    for (size_t p = parte.find("/Root"); p != std::string_view::npos;
         p = parte.find("/Root", p + 1)) {
        const size_t fin = p + raiz.size();
        if (parte.compare(p, raiz.size(), raiz) != 0 ||
            (fin < parte.size() && std::isalnum(static_cast<unsigned char>(parte[fin]))))
            return false;
        nombrado = true;
    }
    return nombrado;
}

std::vector<std::optional<std::string>> etiquetas(Documento &d) {
    std::lock_guard<std::mutex> l(d.etiquetas_cerrojo);
    if (!d.etiquetas || d.etiquetas->first != d.revision) {
        // A catalog without labels that an update of our own does not give any still has none:
        // the whole file is not read again for them.
        if (d.etiquetas && d.etiquetas->second.empty() && d.catalogo_sin_etiquetas && d.prolonga &&
            d.prolonga->first == d.etiquetas->first && d.prolonga->second < d.bytes->size()) {
            std::string_view parte(reinterpret_cast<const char *>(d.bytes->data()) +
                                       d.prolonga->second,
                                   d.bytes->size() - d.prolonga->second);
            auto [n, g] = *d.catalogo_sin_etiquetas;
            if (sigue_sin_etiquetas(parte, n, g)) {
                d.etiquetas->first = d.revision;
                return d.etiquetas->second;
            }
        }
        std::vector<std::optional<std::string>> lista;
        d.catalogo_sin_etiquetas.reset();
        try {
            auto pdf = plumara_core::DocumentoObjetos::leer_compartidos(d.bytes);
            lista = etiquetas_de(pdf);
            auto raiz = pdf.qpdf().getTrailer().getKey("/Root");
            if (lista.empty() && raiz.isIndirect() && !raiz.hasKey("/PageLabels"))
                d.catalogo_sin_etiquetas.emplace(raiz.getObjGen().getObj(),
                                                 raiz.getObjGen().getGen());
        } catch (const std::exception &) {
            // unreadable labels: none for this revision
        }
        d.etiquetas.emplace(d.revision, std::move(lista));
    }
    return d.etiquetas->second;
}

bool restringido(const Documento &d) {
    return d.proteccion && d.proteccion->permisos != plumara_core::seguridad::Permisos{} &&
           !d.proteccion->permisos_contrasena;
}

// What a summary and a change's reply say alike: what undo and redo would do, and the protection.
template <class T> void poner_estado(T &r, const Documento &d) {
    if (!d.pila_deshacer.empty())
        r.deshacer = d.pila_deshacer.back().descripcion;
    if (!d.pila_rehacer.empty())
        r.rehacer = d.pila_rehacer.back().descripcion;
    r.protegido = d.proteccion.has_value();
    r.restringido = restringido(d);
}

// The width and height of every page's /MediaBox (inherited, normalised) in qpdf's page order;
// 612 × 792 for a page without a usable one. Empty when qpdf cannot read the pages.
std::vector<FS_SIZEF> cajas_de_paginas(Documento &d) {
    std::vector<FS_SIZEF> r;
    try {
        auto pdf = plumara_core::DocumentoObjetos::leer_compartidos(d.bytes);
        QPDF &q = pdf.qpdf();
        for (auto &pagina : q.getAllPages()) {
            FS_SIZEF t{612, 792};
            auto caja = plumara_core::paginas::heredado(q, pagina.getObjGen(), "/MediaBox");
            if (auto c = caja ? plumara_core::paginas::rect(q, *caja) : std::nullopt) {
                float w = (*c)[2] - (*c)[0], h = (*c)[3] - (*c)[1];
                if (std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0)
                    t = {w, h};
            }
            r.push_back(t);
        }
    } catch (const std::exception &) {
        r.clear();
    }
    return r;
}

} // namespace

std::vector<std::optional<std::string>> etiquetas_de(plumara_core::DocumentoObjetos &pdf) {
    try {
        QPDF &q = pdf.qpdf();
        if (q.isEncrypted() || q.getTrailer().hasKey("/Encrypt"))
            return {};
        return plumara_core::paginas::etiquetas(q);
    } catch (const std::exception &) {
        return {};
    }
}

InfoDocumento info(Motor &m, uint32_t id) {
    return info_de(m.api(), m.doc(id), id);
}

const std::vector<FS_SIZEF> &tamanos_pagina(const Pdfium &api, Documento &d) {
    if (d.tamanos && d.tamanos->first == d.revision)
        return d.tamanos->second;
    int n = d.pdf.paginas();
    std::vector<FS_SIZEF> r;
    std::optional<std::vector<FS_SIZEF>> cajas; // read on the first page PDFium cannot load
    for (int i = 0; i < n; ++i) {
        FS_SIZEF t{};
        // A page PDFium cannot load does not hide the others: it takes its /MediaBox as qpdf
        // reads it, or US Letter; its image and the commands on it answer its own error.
        if (!api.FPDF_GetPageSizeByIndexF(d.pdf.get(), i, &t)) {
            if (!cajas)
                cajas = cajas_de_paginas(d);
            t = static_cast<size_t>(i) < cajas->size() ? (*cajas)[i] : FS_SIZEF{612, 792};
        }
        r.push_back(t);
    }
    d.tamanos.emplace(d.revision, std::move(r));
    return d.tamanos->second;
}

void heredar_tamanos(const Pdfium &api, Documento &d, std::vector<FS_SIZEF> previos,
                     const std::vector<uint32_t> &paginas,
                     const std::vector<std::optional<bool>> &traspuestas) {
    if (previos.size() != static_cast<size_t>(std::max(0, d.pdf.paginas())) ||
        traspuestas.size() != paginas.size())
        return;
    std::vector<uint32_t> medir;
    for (size_t k = 0; k < paginas.size(); ++k) {
        uint32_t i = paginas[k];
        if (i >= previos.size())
            return;
        if (!traspuestas[k])
            medir.push_back(i);
        else if (*traspuestas[k])
            std::swap(previos[i].width, previos[i].height);
    }
    for (uint32_t i : medir) {
        // Measured as a whole when one of them does not load.
        if (!api.FPDF_GetPageSizeByIndexF(d.pdf.get(), static_cast<int>(i), &previos[i]))
            return;
    }
    d.tamanos.emplace(d.revision, std::move(previos));
}

InfoCambio info_cambio(Motor &m, uint32_t id, uint32_t base, std::vector<uint32_t> paginas) {
    Documento &d = m.doc(id);
    const auto &tamanos = tamanos_pagina(m.api(), d);
    InfoCambio r;
    r.id = id;
    r.base = base;
    r.revision = d.revision;
    r.total = static_cast<uint32_t>(tamanos.size());
    std::sort(paginas.begin(), paginas.end());
    paginas.erase(std::unique(paginas.begin(), paginas.end()), paginas.end());
    for (uint32_t i : paginas)
        if (i < tamanos.size())
            r.cambiadas.push_back({i, tamanos[i].width, tamanos[i].height});
    r.modificado = d.modificado;
    poner_estado(r, d);
    return r;
}

InfoDocumento info_de(const Pdfium &api, Documento &d, uint32_t id) {
    InfoDocumento r;
    r.id = id;
    auto lista = etiquetas(d);
    const auto &tamanos = tamanos_pagina(api, d);
    for (size_t i = 0; i < tamanos.size(); ++i) {
        InfoPagina p{tamanos[i].width, tamanos[i].height, std::nullopt};
        if (i < lista.size())
            p.etiqueta = lista[i];
        r.paginas.push_back(std::move(p));
    }
    r.nombre = d.nombre;
    if (d.ruta)
        r.ruta = documento_ordenes::texto_de_ruta(*d.ruta);
    poner_estado(r, d);
    r.revision = d.revision;
    r.modificado = d.modificado;
    return r;
}

plumara_core::PaginaPdfium pagina(Motor &m, uint32_t id, uint32_t indice) {
    return plumara_core::cargar_pagina(m.doc(id).pdf, indice);
}

} // namespace plumara_app_lib::comandos

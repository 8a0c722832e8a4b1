/*
 * Splits one PDF into several: every so many pages, at given page numbers, by a maximum byte size,
 * or at its top-level bookmarks. Each way opens the source once and asks it for half-open page
 * ranges that together cover the document in order, each extracted as a document of its own. Most
 * work out the bounds first; splitting by size finds them by extracting trial parts and measuring
 * them. The page count comes from the first opening, while the check that may replace the opened
 * document waits for the first extraction.
 */
#include "motor/paginas.h"

#include "motor/documento.h"
#include "motor/paginas_interno.h"

#include <algorithm>
#include <numeric>

namespace plumara_core::paginas {

namespace {

// The document to split, opened once; every part is a fresh import from it.
class Fuente {
public:
    Fuente(const Pdfium &api, std::span<const uint8_t> bytes)
        : api_(&api), bytes_(bytes), doc_(interno::abrir(api, bytes)),
          paginas_(static_cast<uint32_t>(std::max(0, doc_.paginas()))) {}

    uint32_t paginas() const { return paginas_; }

    // A new document with pages [desde, hasta).
    std::vector<uint8_t> parte(uint32_t desde, uint32_t hasta) {
        if (!comprobado_) {
            // Refuses protected documents; a tree PDFium would loop on is copied from its
            // rebuilt form.
            if (auto reconstruido = interno::para_pdfium(*api_, bytes_))
                doc_ = interno::abrir(*api_, *reconstruido);
            // Set only once the check and any reopening have succeeded, so after an exception the
            // next call checks again.
            comprobado_ = true;
        }
        // Callers must pass desde <= hasta, because the subtraction is unsigned. Equal bounds give
        // an empty list, rejected below since extraer_de needs at least one page.
        std::vector<uint32_t> indices(hasta - desde);
        std::iota(indices.begin(), indices.end(), desde);
        if (indices.empty())
            throw Error("no hay páginas seleccionadas");
        return interno::extraer_de(doc_, indices);
    }

private:
    const Pdfium *api_;
    std::span<const uint8_t> bytes_;
    DocumentoPdfium doc_;
    // Must stay declared after doc_, whose page count initialises it.
    uint32_t paginas_;
    bool comprobado_ = false;
};

// One part per pair of neighbouring bounds.
std::vector<std::vector<uint8_t>> partes_entre(Fuente &f, const std::vector<uint32_t> &limites) {
    std::vector<std::vector<uint8_t>> partes;
    for (size_t i = 0; i + 1 < limites.size(); ++i)
        partes.push_back(f.parte(limites[i], limites[i + 1]));
    return partes;
}

} // namespace

std::vector<std::vector<uint8_t>> dividir_cada(const Pdfium &api, std::span<const uint8_t> bytes,
                                               uint64_t n) {
    if (n == 0)
        throw Error("el número de páginas por parte debe ser mayor que cero");
    Fuente f(api, bytes);
    const uint32_t t = f.paginas();
    std::vector<uint32_t> limites;
    // Comparing n with the pages left, not adding first, keeps a huge 64-bit n from overflowing.
    // With t = 10 and n = 4 the starts are 0, 4 and 8; then 4 >= 2 ends the loop.
    for (uint32_t inicio = 0; inicio < t;
         inicio = n >= t - inicio ? t : inicio + static_cast<uint32_t>(n))
        limites.push_back(inicio);
    limites.push_back(t);
    return t == 0 ? std::vector<std::vector<uint8_t>>{} : partes_entre(f, limites);
}

std::vector<std::vector<uint8_t>> dividir_en(const Pdfium &api, std::span<const uint8_t> bytes,
                                             std::span<const uint32_t> cortes) {
    Fuente f(api, bytes);
    const uint32_t t = f.paginas();
    std::vector<uint32_t> limites{0};
    // Cuts at 0 or from t upwards are dropped without an error. For 10 pages, cuts 7, 3, 3 and 20
    // become the bounds 0, 3, 7, 10.
    for (uint32_t c : cortes)
        if (c > 0 && c < t)
            limites.push_back(c);
    std::sort(limites.begin(), limites.end());
    limites.erase(std::unique(limites.begin(), limites.end()), limites.end());
    limites.push_back(t);
    return partes_entre(f, limites);
}

std::vector<std::vector<uint8_t>>
dividir_por_tamano(const Pdfium &api, std::span<const uint8_t> bytes, uint64_t maximo) {
    if (maximo < 1024)
        throw Error("el tamaño máximo por parte debe ser de al menos 1 KB");
    Fuente f(api, bytes);
    const uint32_t t = f.paginas();
    std::vector<std::vector<uint8_t>> partes;
    // Sizes are those of the real files, so the part grows one page at a time and is extracted
    // again each time; a single page is a part even when it alone exceeds the maximum.
    for (uint32_t inicio = 0; inicio < t;) {
        auto mejor = f.parte(inicio, inicio + 1);
        uint32_t fin = inicio + 1;
        // With a maximum of 5000 and trial sizes of 2000, 3500 and 5200 bytes, the third trial is
        // discarded, the part keeps two pages and the next one starts at the third page.
        while (fin < t) {
            auto candidata = f.parte(inicio, fin + 1);
            if (candidata.size() > maximo)
                break;
            mejor = std::move(candidata);
            ++fin;
        }
        partes.push_back(std::move(mejor));
        inicio = fin;
    }
    return partes;
}

std::vector<ParteMarcador> dividir_por_marcadores(const Pdfium &api,
                                                  std::span<const uint8_t> bytes) {
    Fuente f(api, bytes);
    const uint32_t t = f.paginas();
    struct Corte {
        uint32_t pagina;
        std::string titulo;
    };
    std::vector<Corte> cortes;
    for (auto &m : documento::marcadores(bytes))
        if (m.pagina && *m.pagina < t)
            cortes.push_back({*m.pagina, std::move(m.titulo)});
    if (cortes.empty())
        throw Error("el documento no tiene marcadores de primer nivel que apunten a páginas");
    // The stable sort keeps bookmark order within a page, so the removal of duplicates below keeps
    // the title of the first bookmark there.
    std::stable_sort(cortes.begin(), cortes.end(),
                     [](const Corte &a, const Corte &b) { return a.pagina < b.pagina; });
    cortes.erase(std::unique(cortes.begin(), cortes.end(),
                             [](const Corte &a, const Corte &b) { return a.pagina == b.pagina; }),
                 cortes.end());
    // Without this entry the pages before the first bookmark would be in no part. Bookmarks on
    // indices 3 and 7 of 10 pages give the ranges 0-3, 3-7 and 7-10.
    if (cortes.front().pagina != 0)
        cortes.insert(cortes.begin(), {0, "Inicio"});
    std::vector<ParteMarcador> partes;
    for (size_t i = 0; i < cortes.size(); ++i) {
        uint32_t hasta = i + 1 < cortes.size() ? cortes[i + 1].pagina : t;
        partes.push_back({cortes[i].titulo, f.parte(cortes[i].pagina, hasta)});
    }
    return partes;
}

} // namespace plumara_core::paginas

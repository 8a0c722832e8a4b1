/*
 * Loads the PDFium library once per process, binds its functions and wraps its documents and pages
 * in owners that release them in the right order. The first successful call to pdfium() publishes
 * the binding; later calls reuse it without taking the loading lock. Documents opened from bytes
 * keep that buffer alive and may carry an analysis, which is consulted before a page is loaded or
 * drawn. Where an error code matters, the failing call and the query for its code share one hold
 * of the binding's lock.
 */
#include "motor/pdfium.h"

#include "motor/guardia.h"
#include "motor/unicode.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>

#ifndef PLUMARA_PDFIUM_DIR
#define PLUMARA_PDFIUM_DIR ""
#endif

namespace plumara_core {

namespace {

// Null until a load succeeds. INICIO serialises the attempts to load and is separate from the lock
// that guards calls into PDFium.
std::atomic<const Pdfium *> PDFIUM{nullptr};
std::mutex INICIO;
std::atomic<int> INICIALIZACIONES{0};

// The environment variable wins over the folder fixed at build time, unless it is not valid UTF-8.
std::string carpeta_pdfium() {
    const char *v = std::getenv("PLUMARA_PDFIUM");
    if (v && unicode::es_utf8_valido(v))
        return v;
    return PLUMARA_PDFIUM_DIR;
}

std::string texto_error_pdfium(unsigned long codigo) {
    switch (codigo) {
    case pdfium_cte::ERR_FILE:
        return "no se encontró el archivo o no se pudo abrir";
    case pdfium_cte::ERR_FORMAT:
        return "el archivo no es un PDF o está dañado";
    case pdfium_cte::ERR_PASSWORD:
        return "hace falta una contraseña o no es correcta";
    case pdfium_cte::ERR_SECURITY:
        return "el método de protección no es compatible";
    case pdfium_cte::ERR_PAGE:
        return "no se encontró la página o su contenido está dañado";
    default:
        return formatear("error desconocido de PDFium ({})", codigo);
    }
}

} // namespace

Pdfium::Pdfium(const std::string &ruta) {
    // Clears any older error, so that the message read after dlopen belongs to this attempt.
    dlerror();
    biblioteca_ = dlopen(ruta.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!biblioteca_) {
        const char *e = dlerror();
        throw Error(e ? e : "dlopen falló");
    }
    auto resolver = [&](const char *nombre) {
        dlerror();
        void *f = dlsym(biblioteca_, nombre);
        if (!f) {
            // A constructor that throws never runs its destructor, so the library has to be closed
            // here.
            dlclose(biblioteca_);
            biblioteca_ = nullptr;
            throw Error(formatear("falta la función {} en la biblioteca", nombre));
        }
        return f;
    };
// Each member's name doubles as the symbol to look up. Every entry shares the binding's one lock,
// and both fields must be set before FPDF_InitLibrary is called, because that call already goes
// through them.
#define PLUMARA_RESOLVER(nombre, ret, params)                                                      \
    nombre.funcion_ = reinterpret_cast<ret(*) params>(resolver(#nombre));                          \
    nombre.cerrojo_ = &cerrojo_;
    PLUMARA_PDFIUM_FUNCIONES(PLUMARA_RESOLVER)
#undef PLUMARA_RESOLVER
    FPDF_InitLibrary();
    ++INICIALIZACIONES;
}

// The binding lives until the process ends; it is never destroyed while PDFium may be in use.
Pdfium::~Pdfium() = default;

const Pdfium &pdfium() {
    // The acquire load pairs with the release store below: a thread that sees the pointer also
    // sees the fully built binding.
    if (auto *p = PDFIUM.load(std::memory_order_acquire))
        return *p;
    std::lock_guard<std::mutex> l(INICIO);
    // Another thread may have finished loading while this one waited for the lock; without this
    // second look the library would be initialised twice.
    if (auto *p = PDFIUM.load(std::memory_order_acquire))
        return *p;
    auto ruta = (std::filesystem::path(carpeta_pdfium()) / "libpdfium.so").string();
    try {
        // Deliberately leaked: PDFium must outlive every static destructor that may still use it.
        auto *p = new Pdfium(ruta);
        PDFIUM.store(p, std::memory_order_release);
        return *p;
    } catch (Error &e) {
        throw e.contexto(formatear("no se pudo cargar PDFium desde {}", ruta));
    }
}

namespace detalle {
int inicializaciones_pdfium() {
    return INICIALIZACIONES.load();
}
} // namespace detalle

ErrorPdfium::ErrorPdfium(unsigned long codigo)
    : Error(texto_error_pdfium(codigo)), codigo_(codigo) {}

DocumentoPdfium::DocumentoPdfium(
    std::shared_ptr<const std::vector<uint8_t>> bytes,
    std::unique_ptr<std::remove_pointer_t<FPDF_DOCUMENT>, CerrarDocumentoPdfium> d)
    : bytes_(std::move(bytes)), doc_(std::move(d)) {}

DocumentoPdfium DocumentoPdfium::abrir(const Pdfium &api,
                                       std::shared_ptr<const std::vector<uint8_t>> bytes,
                                       const std::optional<std::string> &contrasena) {
    if (!bytes)
        throw Error("no hay datos del PDF");
    // PDFium would spend gigabytes on a cross-reference stream that promises billions of
    // entries; such a file goes to the caller's repair instead.
    if (guardia::activa() && guardia::xref_inverosimil(bytes))
        throw ErrorPdfium(pdfium_cte::ERR_FORMAT);
    // Done before the lock is taken, so other threads can use PDFium meanwhile. It stays null when
    // the guard is off, which also disables the page count check below and the later page checks.
    auto analisis = guardia::activa() ? guardia::analisis_de(bytes) : nullptr;
    // The error code is only meaningful under the same lock as the call that failed.
    auto l = api.bloquear();
    FPDF_DOCUMENT d = api.FPDF_LoadMemDocument64(bytes->data(), bytes->size(),
                                                 contrasena ? contrasena->c_str() : nullptr);
    if (!d)
        throw ErrorPdfium(api.FPDF_GetLastError());
    // From here r owns the handle, so the exception below closes the document too.
    DocumentoPdfium r(bytes, {d, CerrarDocumentoPdfium{&api}});
    // Every page needs an object of its own, at least a byte of the file even when compressed:
    // more pages than that is a tree that reuses its branches, and every caller that walks the
    // pages would go round them millions of times.
    if (analisis) {
        const uint64_t paginas = static_cast<uint64_t>(std::max(0, r.paginas()));
        // A file of 2,000 bytes may announce up to 12,000 pages; one more is refused.
        if (paginas > bytes->size() + 10'000)
            throw Error(formatear("su árbol de páginas repite sus ramas: anuncia {} páginas en {} "
                                  "bytes",
                                  paginas, bytes->size()))
                .contexto("el PDF está dañado");
    }
    r.guardia_ = std::move(analisis);
    return r;
}

// Does nothing for documents without an analysis, such as those made by nuevo or adoptar.
void DocumentoPdfium::comprobar_pagina(int indice) const {
    if (guardia_)
        guardia::comprobar_pagina(*guardia_, indice, paginas());
}

// The order matters: the old form environment goes while its document and callbacks still exist,
// and the old document closes before the bytes it reads from are released. Memberwise assignment
// in declaration order would replace the bytes first.
DocumentoPdfium &DocumentoPdfium::operator=(DocumentoPdfium &&o) noexcept {
    if (this != &o) {
        formulario_.reset();
        doc_ = std::move(o.doc_);
        bytes_ = std::move(o.bytes_);
        guardia_ = std::move(o.guardia_);
        info_ = std::move(o.info_);
        formulario_ = std::move(o.formulario_);
    }
    return *this;
}

DocumentoPdfium::~DocumentoPdfium() {
    formulario_.reset();
}

void DocumentoPdfium::iniciar_formularios() {
    if (formulario_ || !doc_)
        return;
    // Allocated on the heap so that its address, which PDFium keeps, stays the same when the
    // document object is moved. It is kept only if the environment was created.
    auto info = std::make_unique<FPDF_FORMFILLINFO>();
    if (FPDF_FORMHANDLE f = api().FPDFDOC_InitFormFillEnvironment(get(), info.get())) {
        info_ = std::move(info);
        formulario_ =
            std::unique_ptr<void, SalirFormularioPdfium>(f, SalirFormularioPdfium{&api()});
    }
}

// A document that has been moved from has no handle and reports no form.
int DocumentoPdfium::tipo_formulario() const {
    return doc_ ? api().FPDF_GetFormType(get()) : pdfium_cte::FORMTYPE_NONE;
}

DocumentoPdfium DocumentoPdfium::nuevo(const Pdfium &api) {
    FPDF_DOCUMENT d = api.FPDF_CreateNewDocument();
    if (!d)
        throw Error("PDFium no pudo crear un documento nuevo");
    return DocumentoPdfium(nullptr, {d, CerrarDocumentoPdfium{&api}});
}

// The returned object closes d, so the caller must not close it as well.
DocumentoPdfium DocumentoPdfium::adoptar(const Pdfium &api, FPDF_DOCUMENT d) {
    return DocumentoPdfium(nullptr, {d, CerrarDocumentoPdfium{&api}});
}

int DocumentoPdfium::paginas() const {
    return api().FPDF_GetPageCount(get());
}

namespace {
// Extends PDFium's callback structure with the output buffer; PDFium hands the same pointer back,
// which lets escribir_bloque cast it to this type.
struct Escritor : FPDF_FILEWRITE {
    std::vector<uint8_t> *destino;
};
int escribir_bloque(FPDF_FILEWRITE *self, const void *datos, unsigned long tamano) {
    auto *e = static_cast<Escritor *>(self);
    // An exception, for instance from lack of memory, must not travel through PDFium's own frames;
    // returning 0 reports the failed write instead.
    try {
        auto *p = static_cast<const uint8_t *>(datos);
        e->destino->insert(e->destino->end(), p, p + tamano);
        return 1;
    } catch (...) {
        return 0;
    }
}
} // namespace

std::vector<uint8_t> DocumentoPdfium::guardar() const {
    std::vector<uint8_t> salida;
    Escritor e;
    e.version = 1;
    e.WriteBlock = escribir_bloque;
    e.destino = &salida;
    // The blocks arrive during this call and are appended in order, so the local writer and buffer
    // live long enough.
    if (!api().FPDF_SaveAsCopy(get(), &e, pdfium_cte::FPDF_NO_INCREMENTAL))
        throw Error("PDFium no pudo guardar el documento");
    return salida;
}

// The data for the check travels in the page's deleter, where cargar_pagina put it, so the
// document itself is not needed. Pages from a document without an analysis pass unchecked.
void comprobar_dibujo(const PaginaPdfium &pagina) {
    const auto &d = pagina.get_deleter();
    if (d.guardia)
        guardia::comprobar_dibujo(*d.guardia, d.indice, d.paginas);
}

PaginaPdfium cargar_pagina(const DocumentoPdfium &doc, uint32_t indice, bool con_formularios) {
    const Pdfium &api = doc.api();
    auto l = api.bloquear();
    const int n = doc.paginas();
    // Compared in 64 bits so that an index above the range of int is rejected and does not turn
    // negative; the casts to int below rely on this.
    if (static_cast<int64_t>(indice) >= n)
        throw Error(formatear("la página {} no existe (el documento tiene {})",
                              static_cast<uint64_t>(indice) + 1, std::max(n, 0)));
    doc.comprobar_pagina(static_cast<int>(indice));
    if (FPDF_PAGE p = api.FPDF_LoadPage(doc.get(), static_cast<int>(indice))) {
        // Null unless iniciar_formularios succeeded earlier. The deleter keeps this handle to
        // announce the page's closing, so the page must be released before the document leaves its
        // form environment.
        FPDF_FORMHANDLE f = con_formularios ? doc.formulario() : nullptr;
        if (f)
            api.FORM_OnAfterLoadPage(p, f);
        return PaginaPdfium(p,
                            CerrarPaginaPdfium{&api, f, doc.guardia_, static_cast<int>(indice), n});
    }
    unsigned long codigo = api.FPDF_GetLastError();
    // PDFium can fail to load a page and still report success; that code would read as an unknown
    // error, so it is replaced by the page error.
    throw ErrorPdfium(codigo == pdfium_cte::ERR_SUCCESS ? pdfium_cte::ERR_PAGE : codigo);
}

std::string utf16le_con_terminador_a_utf8(const std::vector<unsigned char> &memoria,
                                          unsigned long usados) {
    // Never reads past the buffer, and clears the lowest bit to keep whole two-byte units: 7
    // reported bytes become 6.
    size_t n = std::min<size_t>(usados, memoria.size()) & ~size_t{1};
    std::string_view b(reinterpret_cast<const char *>(memoria.data()), n);
    // Drop the terminator and anything after the first NUL unit.
    for (size_t i = 0; i + 1 < b.size(); i += 2) {
        if (b[i] == 0 && b[i + 1] == 0) {
            b = b.substr(0, i);
            break;
        }
    }
    return unicode::utf16le_a_utf8(b);
}

} // namespace plumara_core

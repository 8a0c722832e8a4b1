#include "motor_documentos.h"

#include "motor/guardia.h"
#include "motor/plumara_core.h"

#include <algorithm>
#include <cstring>
#include <malloc.h>
#include <set>
#include <string_view>

namespace plumara_app_lib::motor_hilo {

using plumara_core::DocumentoPdfium;
using plumara_core::formatear;

namespace {

// Every run that neither the current version nor the newest step of a stack uses leaves memory.
// A run that cannot be written out stays.
void asentar(Documento &d) {
    std::set<const Tramo *> quedan = {d.tramo.get()};
    for (auto *pila : {&d.pila_deshacer, &d.pila_rehacer})
        if (!pila->empty())
            quedan.insert(pila->back().tramo.get());
    bool soltados = false;
    for (auto *pila : {&d.pila_deshacer, &d.pila_rehacer}) {
        for (Paso &p : *pila) {
            Tramo &t = *p.tramo;
            if (!t.bytes || quedan.count(&t) || d.sin_almacen)
                continue;
            if (!d.almacen) {
                d.almacen = Almacen::crear();
                if (!d.almacen) {
                    d.sin_almacen = true;
                    return;
                }
            }
            try {
                t.fuera = d.almacen->guardar(*t.bytes);
                t.bytes.reset();
                soltados = true;
            } catch (const std::exception &) {
                // The disk is full or gone: the run keeps its bytes in memory.
            }
        }
    }
    // A freed buffer inside the heap stays resident until the allocator hands it back.
    if (soltados)
        ::malloc_trim(0);
}

// The run in memory again (it is about to hold the current version).
void traer(Tramo &t) {
    if (!t.bytes) {
        t.bytes = std::make_shared<const Bytes>(t.fuera->leer());
        t.fuera.reset();
    }
}

// The version of a step whose run is in memory: the run's own buffer when it is its end.
BytesCompartidos version_de(const Paso &p) {
    if (p.largo == p.tramo->bytes->size())
        return p.tramo->bytes;
    return std::make_shared<const Bytes>(p.tramo->bytes->begin(),
                                         p.tramo->bytes->begin() + static_cast<ptrdiff_t>(p.largo));
}

// Whether `nuevos` are `viejos` with an update appended, and whether that update is our own.
std::pair<bool, bool> extiende(const Bytes &viejos, const Bytes &nuevos) {
    if (nuevos.size() <= viejos.size() ||
        std::memcmp(nuevos.data(), viejos.data(), viejos.size()) != 0)
        return {false, false};
    std::string_view resto(reinterpret_cast<const char *>(nuevos.data()) + viejos.size(),
                           nuevos.size() - viejos.size());
    if (!resto.empty() && (resto[0] == '\n' || resto[0] == '\r'))
        resto.remove_prefix(1);
    return {true, resto.substr(0, plumara_core::MARCA_INCREMENTO.size()) ==
                      plumara_core::MARCA_INCREMENTO};
}

// The current version's page sizes, when measured, handed to the step that keeps the version.
std::optional<std::vector<FS_SIZEF>> tamanos_actuales(Documento &d) {
    std::optional<std::vector<FS_SIZEF>> r;
    if (d.tamanos && d.tamanos->first == d.revision &&
        d.tamanos->second.size() <= MAX_PAGINAS_MEDIDAS)
        r = std::move(d.tamanos->second);
    d.tamanos.reset();
    return r;
}

// Every open document has its form-fill environment, so its page images show form fields.
DocumentoPdfium abrir_pdfium(const plumara_core::Pdfium &api, BytesCompartidos bytes) {
    auto pdf = DocumentoPdfium::abrir(api, std::move(bytes));
    pdf.iniciar_formularios();
    return pdf;
}

} // namespace

Documento *Motor::buscar(uint32_t id) {
    auto it = documentos_.find(id);
    return it == documentos_.end() ? nullptr : it->second.get();
}

Documento &Motor::doc(uint32_t id) {
    if (auto *d = buscar(id))
        return *d;
    throw Error(formatear("no hay ningún documento abierto con id {}", id));
}

uint32_t Motor::registrar(Bytes bytes, std::optional<std::filesystem::path> ruta,
                          std::string nombre, std::optional<Proteccion> proteccion,
                          std::optional<Bytes> originales) {
    return registrar(preparar(std::make_shared<const Bytes>(std::move(bytes)), std::move(ruta),
                              std::move(nombre), std::move(proteccion), std::move(originales)));
}

std::unique_ptr<Documento> Motor::preparar(BytesCompartidos compartidos,
                                           std::optional<std::filesystem::path> ruta,
                                           std::string nombre, std::optional<Proteccion> proteccion,
                                           std::optional<Bytes> originales) const {
    auto pdf = abrir_pdfium(*api_, compartidos);
    auto d = std::make_unique<Documento>(std::move(compartidos), std::move(pdf));
    d->tipo_formulario = d->pdf.tipo_formulario();
    d->nombre = std::move(nombre);
    d->modificado = !ruta.has_value();
    d->ruta = std::move(ruta);
    d->proteccion = std::move(proteccion);
    d->originales = std::move(originales);
    return d;
}

uint32_t Motor::registrar(std::unique_ptr<Documento> d) {
    uint32_t id = siguiente_++;
    documentos_.emplace(id, std::move(d));
    return id;
}

void Motor::cerrar(uint32_t id) {
    auto it = documentos_.find(id);
    if (it == documentos_.end())
        return;
    retirar(std::move(it->second->pdf));
    documentos_.erase(it);
}

void Motor::fijar_cola(std::function<bool()> en_espera, std::function<void()> atender) {
    en_espera_ = std::move(en_espera);
    atender_ = std::move(atender);
}

void Motor::atender_ordenes() {
    if (atender_)
        atender_();
}

void Motor::retirar(DocumentoPdfium &&pdf) {
    if (dibujando_ > 0)
        retirados_.push_back(std::move(pdf));
    else
        DocumentoPdfium cerrado = std::move(pdf);
}

Motor::Dibujo::~Dibujo() {
    if (--m_.dibujando_ == 0)
        m_.retirados_.clear();
}

void Motor::comprobar(uint32_t id, Cambio clase) {
    Documento &d = doc(id);
    if (!d.proteccion || d.proteccion->permisos_contrasena)
        return;
    using plumara_core::seguridad::Cambios;
    auto c = static_cast<uint8_t>(clase);
    bool permitido = false;
    switch (d.proteccion->permisos.cambios) {
    case Cambios::Ninguno:
        permitido = false;
        break;
    case Cambios::Paginas:
        permitido = c == 0;
        break;
    case Cambios::Formularios:
        permitido = c == 1;
        break;
    case Cambios::Comentarios:
        permitido = c == 1 || c == 2;
        break;
    case Cambios::Todos:
        permitido = true;
        break;
    }
    if (!permitido)
        throw Error::codigo("PERMISOS");
}

void Motor::aplicar_como(uint32_t id, Bytes nuevos, const std::string &descripcion, Cambio clase) {
    comprobar(id, clase);
    Documento *d = buscar(id);
    if (!d)
        throw Error("documento cerrado");
    auto [sigue, propia] = extiende(*d->bytes, nuevos);
    uint32_t propias = sigue && propia ? d->propias + 1 : 0;
    // Every so many updates one more lists every object, so that reading a version never
    // follows more than that many sections back; where it cannot, the file is written whole. A
    // signed document keeps its updates as they are.
    if (propias > 0 && propias % MAX_INCREMENTOS == 0 && !plumara_core::lleva_firmas(nuevos)) {
        try {
            if (auto consolidados = plumara_core::consolidar(nuevos)) {
                nuevos = std::move(*consolidados);
            } else {
                nuevos = plumara_core::compactar(nuevos);
                sigue = false;
                propias = 0;
            }
        } catch (const std::exception &) {
            // Left as they are: the updates still make a sound file.
        }
    }
    // The update just read back comes with its parse, which the page checks take over.
    auto compartidos = plumara_core::releidos(nuevos);
    if (!compartidos)
        compartidos = std::make_shared<const Bytes>(std::move(nuevos));
    std::optional<DocumentoPdfium> pdf;
    try {
        pdf.emplace(abrir_pdfium(*api_, compartidos));
    } catch (Error &e) {
        throw e.contexto("el motor devolvió un PDF que PDFium no puede abrir");
    }
    // Comments and form fields resize no page: the sizes measured for the version before stand.
    std::optional<std::vector<FS_SIZEF>> tamanos;
    if ((clase == Cambio::Comentarios || clase == Cambio::Formularios) && d->tamanos &&
        d->tamanos->first == d->revision)
        tamanos = d->tamanos->second;
    d->pila_rehacer.clear();
    // The run ends at the current version now that nothing can be redone: where it went further
    // (after an undo), the current bytes start a run of their own for the steps that share them.
    if (d->tramo->bytes != d->bytes) {
        auto propio = std::make_shared<Tramo>(Tramo{d->bytes, {}});
        for (Paso &p : d->pila_deshacer)
            if (p.tramo == d->tramo)
                p.tramo = propio;
        d->tramo = propio;
    }
    d->pila_deshacer.push_back(
        {d->tramo, d->bytes->size(), d->propias, descripcion, tamanos_actuales(*d)});
    if (d->pila_deshacer.size() > MAX_DESHACER)
        d->pila_deshacer.erase(d->pila_deshacer.begin());
    if (sigue) {
        // Every version of the run is a prefix of the new one: the run is the new bytes now.
        auto viejo = d->tramo;
        d->tramo = std::make_shared<Tramo>(Tramo{compartidos, {}});
        for (Paso &p : d->pila_deshacer)
            if (p.tramo == viejo)
                p.tramo = d->tramo;
    } else {
        d->tramo = std::make_shared<Tramo>(Tramo{compartidos, {}});
    }
    asentar(*d);
    d->prolonga.reset();
    if (sigue && propias > 0) {
        d->prolonga.emplace(d->revision, d->bytes->size());
        // The page checks of the new version start from the tree the old one found.
        plumara_core::guardia::heredar(compartidos, d->bytes);
    }
    retirar(std::move(d->pdf));
    d->pdf = std::move(*pdf);
    d->tipo_formulario = d->pdf.tipo_formulario();
    d->bytes = std::move(compartidos);
    d->propias = propias;
    ++d->revision;
    if (tamanos && tamanos->size() == static_cast<size_t>(std::max(0, d->pdf.paginas())))
        d->tamanos.emplace(d->revision, std::move(*tamanos));
    d->modificado = true;
}

std::optional<std::string> Motor::viajar(uint32_t id, bool deshacer) {
    Documento *d = buscar(id);
    if (!d)
        throw Error("documento cerrado");
    auto &origen = deshacer ? d->pila_deshacer : d->pila_rehacer;
    auto &destino = deshacer ? d->pila_rehacer : d->pila_deshacer;
    if (origen.empty())
        return std::nullopt;
    // Read and opened before anything moves: if either fails, both stacks stay as they were.
    traer(*origen.back().tramo);
    auto bytes = version_de(origen.back());
    auto pdf = abrir_pdfium(*api_, bytes);
    Paso paso = std::move(origen.back());
    origen.pop_back();
    destino.push_back(
        {d->tramo, d->bytes->size(), d->propias, paso.descripcion, tamanos_actuales(*d)});
    d->tramo = paso.tramo;
    asentar(*d);
    retirar(std::move(d->pdf));
    d->pdf = std::move(pdf);
    d->tipo_formulario = d->pdf.tipo_formulario();
    d->bytes = std::move(bytes);
    d->prolonga.reset();
    d->propias = paso.propias;
    ++d->revision;
    if (paso.tamanos && paso.tamanos->size() == static_cast<size_t>(std::max(0, d->pdf.paginas())))
        d->tamanos.emplace(d->revision, std::move(*paso.tamanos));
    d->modificado = true;
    return paso.descripcion;
}

} // namespace plumara_app_lib::motor_hilo

#include "motor_documentos.h"

#include <malloc.h>

namespace plumara_app_lib::motor_hilo {

using plumara_core::DocumentoPdfium;
using plumara_core::formatear;

namespace {

// Every step of `pila` but the newest leaves memory. A step that cannot be written out stays.
void asentar(Documento &d, std::vector<Paso> &pila) {
    bool soltados = false;
    for (size_t i = 0; i + 1 < pila.size(); ++i) {
        Paso &p = pila[i];
        if (!p.bytes || d.sin_almacen)
            continue;
        if (!d.almacen) {
            d.almacen = Almacen::crear();
            if (!d.almacen) {
                d.sin_almacen = true;
                return;
            }
        }
        try {
            p.fuera = d.almacen->guardar(*p.bytes);
            p.bytes.reset();
            soltados = true;
        } catch (const std::exception &) {
            // The disk is full or gone: the step keeps its bytes in memory.
        }
    }
    // A freed buffer inside the heap stays resident until the allocator hands it back.
    if (soltados)
        ::malloc_trim(0);
}

BytesCompartidos bytes_de(const Paso &p) {
    if (p.bytes)
        return p.bytes;
    return std::make_shared<const Bytes>(p.fuera->leer());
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
    return registrar(preparar(std::make_shared<const Bytes>(std::move(bytes)), std::move(ruta), std::move(nombre),
                              std::move(proteccion), std::move(originales)));
}

std::unique_ptr<Documento> Motor::preparar(BytesCompartidos compartidos,
                                           std::optional<std::filesystem::path> ruta,
                                           std::string nombre,
                                           std::optional<Proteccion> proteccion,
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
    auto compartidos = std::make_shared<const Bytes>(std::move(nuevos));
    std::optional<DocumentoPdfium> pdf;
    try {
        pdf.emplace(abrir_pdfium(*api_, compartidos));
    } catch (Error &e) {
        throw e.contexto("el motor devolvió un PDF que PDFium no puede abrir");
    }
    d->pila_deshacer.push_back({std::move(d->bytes), descripcion, nullptr});
    if (d->pila_deshacer.size() > MAX_DESHACER)
        d->pila_deshacer.erase(d->pila_deshacer.begin());
    d->pila_rehacer.clear();
    asentar(*d, d->pila_deshacer);
    retirar(std::move(d->pdf));
    d->pdf = std::move(*pdf);
    d->tipo_formulario = d->pdf.tipo_formulario();
    d->bytes = std::move(compartidos);
    ++d->revision;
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
    auto bytes = bytes_de(origen.back());
    auto pdf = abrir_pdfium(*api_, bytes);
    Paso paso = std::move(origen.back());
    origen.pop_back();
    destino.push_back({std::move(d->bytes), paso.descripcion, nullptr});
    asentar(*d, destino);
    retirar(std::move(d->pdf));
    d->pdf = std::move(pdf);
    d->tipo_formulario = d->pdf.tipo_formulario();
    d->bytes = std::move(bytes);
    ++d->revision;
    d->modificado = true;
    return paso.descripcion;
}

} // namespace plumara_app_lib::motor_hilo

#include "motor_documentos.h"

namespace plumara_app_lib::motor_hilo {

using plumara_core::DocumentoPdfium;
using plumara_core::formatear;

namespace {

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
    return registrar(preparar(std::move(bytes), std::move(ruta), std::move(nombre),
                              std::move(proteccion), std::move(originales)));
}

std::unique_ptr<Documento> Motor::preparar(Bytes bytes, std::optional<std::filesystem::path> ruta,
                                           std::string nombre,
                                           std::optional<Proteccion> proteccion,
                                           std::optional<Bytes> originales) const {
    auto compartidos = std::make_shared<const Bytes>(std::move(bytes));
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
    documentos_.erase(id);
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
    d->pila_deshacer.push_back({std::move(d->bytes), descripcion});
    if (d->pila_deshacer.size() > MAX_DESHACER)
        d->pila_deshacer.erase(d->pila_deshacer.begin());
    d->pila_rehacer.clear();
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
    // Opened before anything moves: if PDFium refuses, both stacks stay as they were.
    auto pdf = abrir_pdfium(*api_, origen.back().bytes);
    Paso paso = std::move(origen.back());
    origen.pop_back();
    destino.push_back({std::move(d->bytes), paso.descripcion});
    d->pdf = std::move(pdf);
    d->tipo_formulario = d->pdf.tipo_formulario();
    d->bytes = std::move(paso.bytes);
    ++d->revision;
    d->modificado = true;
    return paso.descripcion;
}

} // namespace plumara_app_lib::motor_hilo

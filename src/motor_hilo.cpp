#include "motor_hilo.h"

#include <pthread.h>
#include <thread>

namespace plumara_app_lib::motor_hilo {

using plumara_core::DocumentoPdfium;
using plumara_core::formatear;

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
    auto compartidos = std::make_shared<const Bytes>(std::move(bytes));
    auto pdf = DocumentoPdfium::abrir(*api_, compartidos);
    uint32_t id = siguiente_++;
    auto d = std::make_unique<Documento>(std::move(compartidos), std::move(pdf));
    d->nombre = std::move(nombre);
    d->modificado = !ruta.has_value();
    d->ruta = std::move(ruta);
    d->proteccion = std::move(proteccion);
    d->originales = std::move(originales);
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
        pdf.emplace(DocumentoPdfium::abrir(*api_, compartidos));
    } catch (Error &e) {
        throw e.contexto("el motor devolvió un PDF que PDFium no puede abrir");
    }
    d->pila_deshacer.push_back({std::move(d->bytes), descripcion});
    if (d->pila_deshacer.size() > MAX_DESHACER)
        d->pila_deshacer.erase(d->pila_deshacer.begin());
    d->pila_rehacer.clear();
    d->pdf = std::move(*pdf);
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
    auto pdf = DocumentoPdfium::abrir(*api_, origen.back().bytes);
    Paso paso = std::move(origen.back());
    origen.pop_back();
    destino.push_back({std::move(d->bytes), paso.descripcion});
    d->pdf = std::move(pdf);
    d->bytes = std::move(paso.bytes);
    ++d->revision;
    d->modificado = true;
    return paso.descripcion;
}

std::shared_ptr<HiloMotor> HiloMotor::iniciar() {
    auto h = std::make_shared<HiloMotor>();
    h->cola_ = std::make_shared<Cola>();
    h->ranura_ = std::make_shared<RanuraFallo>();
    try {
        std::thread(bucle, h->cola_, h->ranura_).detach();
    } catch (const std::system_error &e) {
        throw Error(e.code().message());
    }
    return h;
}

void HiloMotor::bucle(std::shared_ptr<Cola> cola, std::shared_ptr<RanuraFallo> ranura) {
    pthread_setname_np(pthread_self(), "plumara-motor");
    const plumara_core::Pdfium *api = nullptr;
    try {
        api = &plumara_core::pdfium();
    } catch (const std::exception &e) {
        {
            std::lock_guard<std::mutex> l(ranura->cerrojo);
            ranura->texto = "Plumara no puede cargar el motor PDF: " + plumara_core::texto_de(e);
        }
        // Jobs still queued are dropped: their callers see a lost reply and read the slot.
        std::deque<Trabajo> restantes;
        {
            std::lock_guard<std::mutex> l(cola->cerrojo);
            cola->cerrada = true;
            restantes.swap(cola->trabajos);
        }
        return;
    }
    Motor motor(*api);
    for (;;) {
        Trabajo t;
        {
            std::unique_lock<std::mutex> l(cola->cerrojo);
            cola->hay.wait(l, [&] { return !cola->trabajos.empty(); });
            t = std::move(cola->trabajos.front());
            cola->trabajos.pop_front();
        }
        try {
            t(motor);
        } catch (...) {
            // A job that fails outside its own reply is a lost reply; the thread goes on.
        }
    }
}

bool HiloMotor::poner(Trabajo t) {
    {
        std::lock_guard<std::mutex> l(cola_->cerrojo);
        if (cola_->cerrada)
            return false;
        cola_->trabajos.push_back(std::move(t));
    }
    cola_->hay.notify_one();
    return true;
}

bool HiloMotor::encolar(Trabajo trabajo) {
    return poner(std::move(trabajo));
}

std::string HiloMotor::texto_sin_respuesta() {
    std::lock_guard<std::mutex> l(ranura_->cerrojo);
    return ranura_->texto.value_or("el motor no respondió (fallo interno al procesar la orden)");
}

} // namespace plumara_app_lib::motor_hilo

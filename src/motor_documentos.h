#pragma once

// The open-document model of the engine thread: the registry of open documents, each with its
// bytes, protection and undo history, and the permission check for changes.

#include "historial.h"
#include "motor/error.h"
#include "motor/pdfium.h"
#include "motor/seguridad.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace plumara_app_lib::motor_hilo {

using plumara_core::Error;
using Bytes = std::vector<uint8_t>;
using BytesCompartidos = std::shared_ptr<const Bytes>;

// What a change touches, for the permission check.
enum class Cambio : uint8_t { Paginas = 0, Formularios = 1, Comentarios = 2, Otros = 3 };

// The protection kept with an open document while it is decrypted in memory; saving applies it.
struct Proteccion {
    std::optional<std::string> apertura;            // opening password, when known
    std::optional<std::string> permisos_contrasena; // permissions password, once given
    std::optional<std::string> metodo;
    plumara_core::seguridad::Permisos permisos;
};

// A run of versions each of which extends the one before with an update appended to it: every
// version of the run is a prefix of the longest, and only that one is kept, in memory or written
// out (`fuera`).
struct Tramo {
    BytesCompartidos bytes; // null once written out
    std::shared_ptr<const Almacen::Version> fuera;
};

// One step of the history: a version as the first `largo` bytes of its run. Only the runs of the
// current version and of the newest step of each stack stay in memory.
struct Paso {
    std::shared_ptr<Tramo> tramo;
    uint64_t largo = 0;
    // How many updates of our own end the version (see `Documento::propias`).
    uint32_t propias = 0;
    std::string descripcion;
    // The page sizes measured while the version was current (see `Documento::tamanos`), for a
    // document of at most `MAX_PAGINAS_MEDIDAS` pages: undo and redo do not measure them again.
    std::optional<std::vector<FS_SIZEF>> tamanos;
};

struct Documento {
    // Declared before `pdf`, which reads from it: the buffer must outlive the PDFium document.
    BytesCompartidos bytes; // always unencrypted
    plumara_core::DocumentoPdfium pdf;
    // The run `bytes` belong to (they are a prefix of it, the same buffer when they are its end).
    std::shared_ptr<Tramo> tramo;
    // How many updates written by `guardar_objetos` end `bytes` (none after an update of anyone
    // else, such as a signature): every `MAX_INCREMENTOS` of them one more section lists every
    // object, and any make a save write the file whole.
    uint32_t propias = 0;
    // When `bytes` are those of the previous revision with one update of our own appended: that
    // revision and where the update starts.
    std::optional<std::pair<uint32_t, uint64_t>> prolonga;
    std::string nombre;
    std::optional<std::filesystem::path> ruta;
    std::optional<Bytes> originales; // the protected bytes on disk, for a protected document
    std::optional<Proteccion> proteccion;
    std::vector<Paso> pila_deshacer; // newest last
    std::vector<Paso> pila_rehacer;
    // Where older steps go; made on first need, null (steps stay in memory) when it cannot be.
    std::shared_ptr<Almacen> almacen;
    bool sin_almacen = false;
    uint32_t revision = 1;
    bool modificado = false;
    // PDFium's form type (pdfium_cte::FORMTYPE_*), read whenever `pdf` is opened.
    int tipo_formulario = 0;
    // Page sizes (as PDFium shows the pages) valid for the revision stored with them; engine
    // thread only.
    std::optional<std::pair<uint32_t, std::vector<FS_SIZEF>>> tamanos;
    // Page labels valid for the revision stored with them.
    std::mutex etiquetas_cerrojo;
    std::optional<std::pair<uint32_t, std::vector<std::optional<std::string>>>> etiquetas;
    // The catalog (number, generation) of a document whose labels were read as none.
    std::optional<std::pair<int, int>> catalogo_sin_etiquetas;

    Documento(BytesCompartidos b, plumara_core::DocumentoPdfium d)
        : bytes(std::move(b)), pdf(std::move(d)), tramo(std::make_shared<Tramo>(Tramo{bytes, {}})) {
    }
};

inline constexpr size_t MAX_DESHACER = 50;
// Page sizes a step keeps, 8 bytes each: at most 160 KiB for each of its up to 100 steps.
inline constexpr size_t MAX_PAGINAS_MEDIDAS = 20000;
// Updates of our own a reader follows back at most: each one makes reading the file a little
// slower, one section that lists every object costs about as much as this many updates.
inline constexpr uint32_t MAX_INCREMENTOS = 100;

class Motor {
public:
    explicit Motor(const plumara_core::Pdfium &api) : api_(&api) {}
    const plumara_core::Pdfium &api() const { return *api_; }

    // "no hay ningún documento abierto con id {}" when it is not open.
    Documento &doc(uint32_t id);
    Documento *buscar(uint32_t id);

    // Opens the bytes in PDFium (no password) and registers them; throws PDFium's refusal.
    uint32_t registrar(Bytes bytes, std::optional<std::filesystem::path> ruta, std::string nombre,
                       std::optional<Proteccion> proteccion = std::nullopt,
                       std::optional<Bytes> originales = std::nullopt);
    // The same in two steps, so that a document is checked before it takes an id: `preparar`
    // opens it without registering it, `registrar` gives it the next id (`proximo_id`).
    std::unique_ptr<Documento> preparar(BytesCompartidos bytes,
                                        std::optional<std::filesystem::path> ruta,
                                        std::string nombre,
                                        std::optional<Proteccion> proteccion = std::nullopt,
                                        std::optional<Bytes> originales = std::nullopt) const;
    uint32_t registrar(std::unique_ptr<Documento> d);
    uint32_t proximo_id() const { return siguiente_; }
    // Closing an id that is not open does nothing.
    void cerrar(uint32_t id);

    // Replaces the document's bytes as one undo step. A change of comments or form fields keeps
    // the page sizes measured for the version before.
    void aplicar_como(uint32_t id, Bytes nuevos, const std::string &descripcion, Cambio clase);
    // Undo (true) or redo (false); the description of the step taken, or nothing.
    std::optional<std::string> viajar(uint32_t id, bool deshacer);
    // "PERMISOS" when the document's permissions forbid this kind of change.
    void comprobar(uint32_t id, Cambio clase);

    // A page drawn in steps lets waiting commands run between its steps. `en_espera` says whether
    // a command waits (cheap, asked often while PDFium draws); `atender` runs the waiting ones.
    void fijar_cola(std::function<bool()> en_espera, std::function<void()> atender);
    bool ordenes_en_espera() const { return en_espera_ && en_espera_(); }
    void atender_ordenes();

    // Held while a page of an open document is drawn in steps: a document that a command
    // replaces or closes between the steps stays alive (PDFium still draws from it) until the
    // last such guard ends.
    class Dibujo {
    public:
        explicit Dibujo(Motor &m) : m_(m) { ++m_.dibujando_; }
        ~Dibujo();
        Dibujo(const Dibujo &) = delete;
        Dibujo &operator=(const Dibujo &) = delete;

    private:
        Motor &m_;
    };

private:
    // The document's PDFium handle, closed now or, while a page is drawn, once it ends.
    void retirar(plumara_core::DocumentoPdfium &&pdf);

    const plumara_core::Pdfium *api_;
    std::function<bool()> en_espera_;
    std::function<void()> atender_;
    int dibujando_ = 0;
    std::vector<plumara_core::DocumentoPdfium> retirados_;
    std::unordered_map<uint32_t, std::unique_ptr<Documento>> documentos_;
    uint32_t siguiente_ = 1;
};

} // namespace plumara_app_lib::motor_hilo

#include "motor/plumara_core.h"

#include "motor/guardia.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <utility>

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFWriter.hh>

namespace plumara_core {

namespace {

constexpr const char *PROTEGIDO =
    "el documento está protegido: ábrelo con su contraseña antes de modificarlo";

// Whether an object ("N G obj") starts at `p`, past white space and comments, as qpdf reads one
// where a cross-reference section places it.
bool empieza_objeto(std::span<const uint8_t> b, size_t p) {
    auto separar = [&] {
        size_t desde = p;
        while (p < b.size()) {
            if (b[p] == '%')
                while (p < b.size() && b[p] != '\r' && b[p] != '\n')
                    ++p;
            else if (std::memchr(" \t\r\n\f\0", b[p], 6))
                ++p;
            else
                break;
        }
        return p > desde;
    };
    auto cifras = [&] {
        size_t desde = p;
        while (p < b.size() && b[p] >= '0' && b[p] <= '9')
            ++p;
        return p > desde;
    };
    separar();
    if (!cifras() || !separar() || !cifras())
        return false;
    separar();
    return b.size() - p >= 3 && std::memcmp(b.data() + p, "obj", 3) == 0;
}

// The bytes as qpdf reads them, noting every offset it moves to where an object starts.
class EntradaVigilada : public BufferInputSource {
public:
    EntradaVigilada(const std::vector<uint8_t> &bytes, std::shared_ptr<std::vector<long long>> r)
        : BufferInputSource(
              "PDF", new Buffer(const_cast<unsigned char *>(bytes.data()), bytes.size()), true),
          bytes_(bytes), lecturas_(std::move(r)) {}
    void seek(qpdf_offset_t posicion, int desde) override {
        if (desde == SEEK_SET && posicion >= 0 &&
            empieza_objeto(bytes_, static_cast<size_t>(posicion))) {
            lecturas_->push_back(posicion);
            // The tokenizer moves back after most tokens: repeated offsets are folded now and
            // then so that the list stays small.
            if (lecturas_->size() >= tope_) {
                std::sort(lecturas_->begin(), lecturas_->end());
                lecturas_->erase(std::unique(lecturas_->begin(), lecturas_->end()),
                                 lecturas_->end());
                tope_ = std::max<size_t>(tope_, 2 * lecturas_->size());
            }
        }
        BufferInputSource::seek(posicion, desde);
    }

private:
    std::span<const uint8_t> bytes_;
    std::shared_ptr<std::vector<long long>> lecturas_;
    size_t tope_ = 1 << 16;
};

// Whether the name `nombre` is written anywhere in `bytes` (a longer name that starts the same
// does not count).
bool lleva_nombre(std::span<const uint8_t> bytes, std::string_view nombre) {
    constexpr std::string_view FIN_DE_NOMBRE{" \t\r\n\f\0()<>[]{}/%", 16};
    std::string_view t(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    for (size_t i = t.find(nombre); i != std::string_view::npos; i = t.find(nombre, i + 1)) {
        size_t fin = i + nombre.size();
        if (fin == t.size() || FIN_DE_NOMBRE.find(t[fin]) != std::string_view::npos)
            return true;
    }
    return false;
}

bool tiene_flujos_de_objetos(QPDF &q) {
    for (const auto &[og, entrada] : q.getXRefTable())
        if (entrada.getType() == 2)
            return true;
    return false;
}

} // namespace

std::string texto_nombre(std::string_view nombre) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string t = "/";
    for (size_t i = nombre.starts_with('/') ? 1 : 0; i < nombre.size(); ++i) {
        auto c = static_cast<unsigned char>(nombre[i]);
        // qpdf's tokenizer marks with a zero byte a '#' that began no escape.
        if (c == 0)
            c = '#';
        if (c < 33 || c > 126 || std::strchr("#()<>[]{}/%", c)) {
            t += '#';
            t += HEX[c >> 4];
            t += HEX[c & 0xF];
        } else {
            t += static_cast<char>(c);
        }
    }
    return t;
}

namespace {

// Deeper than any object qpdf parses.
constexpr int HONDURA_TEXTO = 1024;

void escribir_texto(QPDFObjectHandle o, std::string &t, bool sin_resolver, int hondo) {
    if (hondo > HONDURA_TEXTO)
        throw std::runtime_error("objetos anidados en exceso");
    if (hondo > 0 && o.isIndirect()) {
        t += o.getObjGen().unparse(' ') + " R";
    } else if (o.isName()) {
        t += texto_nombre(o.getName());
    } else if (o.isArray()) {
        t += "[ ";
        for (const auto &e : o.getArrayAsVector()) {
            escribir_texto(e, t, sin_resolver, hondo + 1);
            t += ' ';
        }
        t += ']';
    } else if (o.isDictionary()) {
        t += "<< ";
        for (auto [k, v] : o.getDictAsMap()) {
            if ((!sin_resolver || !v.isIndirect()) && v.isNull())
                continue;
            t += texto_nombre(k);
            t += ' ';
            escribir_texto(v, t, sin_resolver, hondo + 1);
            t += ' ';
        }
        t += ">>";
    } else {
        t += o.unparseResolved();
    }
}

} // namespace

std::string texto_objeto(QPDFObjectHandle o, bool sin_resolver) {
    std::string t;
    escribir_texto(o, t, sin_resolver, 0);
    return t;
}

std::string nombre_de_tipo(QPDFObjectHandle o) {
    switch (o.getTypeCode()) {
    case ::ot_null:
        return "nulo";
    case ::ot_boolean:
        return "booleano";
    case ::ot_integer:
        return "entero";
    case ::ot_real:
        return "número real";
    case ::ot_string:
        return "cadena";
    case ::ot_name:
        return "nombre";
    case ::ot_array:
        return "arreglo";
    case ::ot_dictionary:
        return "diccionario";
    case ::ot_stream:
        return "flujo";
    case ::ot_operator:
        return "operador";
    case ::ot_inlineimage:
        return "imagen en línea";
    default:
        return "objeto no válido";
    }
}

bool ultima_seccion_en_flujo(QPDF &q) {
    return q.getTrailer().getKey("/Type").isNameAndEquals("/XRef");
}

bool xref_en_flujo(QPDF &q) {
    return ultima_seccion_en_flujo(q) && !q.getTrailer().hasKey(std::string(TABLA_ORIGINAL));
}

bool con_secciones_propias_en_flujo(std::span<const uint8_t> bytes) {
    return lleva_nombre(bytes, TABLA_ORIGINAL);
}

DocumentoObjetos DocumentoObjetos::leer(std::vector<uint8_t> bytes, const std::string &contrasena) {
    return leer_compartidos(std::make_shared<const std::vector<uint8_t>>(std::move(bytes)),
                            contrasena);
}

DocumentoObjetos
DocumentoObjetos::leer_compartidos(std::shared_ptr<const std::vector<uint8_t>> bytes,
                                   const std::string &contrasena) {
    DocumentoObjetos pdf;
    pdf.bytes_ = std::move(bytes);
    pdf.qpdf_ = QPDF::create();
    pdf.qpdf_->setSuppressWarnings(true);
    // Such a stream would make qpdf allocate for entries that cannot exist; the file is read by
    // scanning its objects instead.
    if (guardia::xref_inverosimil(pdf.bytes_))
        pdf.qpdf_->setIgnoreXRefStreams(true);
    pdf.qpdf_->processMemoryFile("PDF", reinterpret_cast<const char *>(pdf.bytes_->data()),
                                 pdf.bytes_->size(), contrasena.c_str());
    return pdf;
}

DocumentoObjetos cargar_para_modificar(std::span<const uint8_t> bytes) {
    DocumentoObjetos pdf;
    try {
        // The bytes of a version the engine holds are not copied, and the parse that read
        // them back after the change that made them is taken over.
        auto lectura = guardia::ceder_lectura(bytes);
        pdf.bytes_ = lectura.bytes
                         ? std::move(lectura.bytes)
                         : std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end());
        if (lectura.qpdf && !guardia::xref_inverosimil(pdf.bytes_)) {
            pdf.qpdf_ = std::move(lectura.qpdf);
            pdf.lecturas_ = std::move(lectura.posiciones);
        } else {
            pdf.lecturas_ = std::make_shared<std::vector<long long>>();
            pdf.qpdf_ = QPDF::create();
            pdf.qpdf_->setSuppressWarnings(true);
            if (guardia::xref_inverosimil(pdf.bytes_))
                pdf.qpdf_->setIgnoreXRefStreams(true);
            pdf.qpdf_->processInputSource(
                std::make_shared<EntradaVigilada>(*pdf.bytes_, pdf.lecturas_));
        }
    } catch (const QPDFExc &e) {
        if (e.getErrorCode() == qpdf_e_password)
            throw Error(PROTEGIDO);
        throw Error(e.getMessageDetail().empty() ? e.what() : e.getMessageDetail())
            .contexto("no se pudo leer el PDF");
    } catch (const std::exception &e) {
        throw Error(e.what()).contexto("no se pudo leer el PDF");
    }
    if (pdf.qpdf_->isEncrypted() || pdf.qpdf_->getTrailer().hasKey("/Encrypt"))
        throw Error(PROTEGIDO);
    pdf.xref_en_flujo_ = con_error_propio([&] { return xref_en_flujo(*pdf.qpdf_); });
    return pdf;
}

namespace {

bool con_almohadilla(const std::string &nombre) {
    return nombre.find_first_of(std::string_view("#\0", 2)) != std::string::npos;
}

// While alive, every name of `q` (and of its trailer) that holds a '#' or qpdf's zero byte holds
// the text it should be written as, each of them written "#23": qpdf 11.3 writes a '#' as it is,
// so the name comes out right. Versions that escape it themselves are left alone.
class AlmohadillasEscritas {
public:
    explicit AlmohadillasEscritas(QPDF &q) {
        static const bool hace_falta = QPDFObjectHandle::newName("/#").unparse() == "/#";
        if (!hace_falta)
            return;
        try {
            recorrer(q.getTrailer(), 0);
            for (auto &o : q.getAllObjects())
                recorrer(o.isStream() ? o.getDict() : o, 0);
        } catch (...) {
            deshacer();
            throw;
        }
    }
    ~AlmohadillasEscritas() { deshacer(); }
    AlmohadillasEscritas(const AlmohadillasEscritas &) = delete;
    AlmohadillasEscritas &operator=(const AlmohadillasEscritas &) = delete;

private:
    // A value replaced (`clave` in a dictionary, else item `indice` of an array), or the keys of a
    // dictionary renamed (`claves`, as they were).
    struct Cambio {
        QPDFObjectHandle contenedor;
        std::string clave;
        int indice = -1;
        QPDFObjectHandle antes;
        std::vector<std::string> claves;
    };

    static std::string escrito(const std::string &nombre) {
        std::string t;
        for (char c : nombre)
            t += c == '#' || c == '\0' ? std::string("#23") : std::string(1, c);
        return t;
    }

    static std::optional<QPDFObjectHandle> sustituto(QPDFObjectHandle v) {
        if (!v.isIndirect() && v.isName() && con_almohadilla(v.getName()))
            return QPDFObjectHandle::newName(escrito(v.getName()));
        return std::nullopt;
    }

    void recorrer(QPDFObjectHandle o, int hondo) {
        if (hondo > HONDURA_TEXTO)
            throw std::runtime_error("objetos anidados en exceso");
        if (o.isArray()) {
            int n = o.getArrayNItems();
            for (int i = 0; i < n; ++i) {
                auto e = o.getArrayItem(i);
                if (auto s = sustituto(e)) {
                    cambios_.push_back({o, {}, i, e, {}});
                    o.setArrayItem(i, *s);
                } else if (!e.isIndirect()) {
                    recorrer(e, hondo + 1);
                }
            }
        } else if (o.isDictionary()) {
            std::vector<std::string> renombrar;
            for (const auto &k : o.getKeys()) {
                auto v = o.getKey(k);
                if (auto s = sustituto(v)) {
                    cambios_.push_back({o, k, -1, v, {}});
                    o.replaceKey(k, *s);
                } else if (!v.isIndirect()) {
                    recorrer(v, hondo + 1);
                }
                if (con_almohadilla(k))
                    renombrar.push_back(k);
            }
            if (renombrar.empty())
                return;
            // All removed before any is added: a key written out may be another's name.
            std::vector<QPDFObjectHandle> valores;
            for (const auto &k : renombrar) {
                valores.push_back(o.getKey(k));
                o.removeKey(k);
            }
            for (size_t i = 0; i < renombrar.size(); ++i)
                o.replaceKey(escrito(renombrar[i]), valores[i]);
            cambios_.push_back({o, {}, -1, {}, std::move(renombrar)});
        }
    }

    void deshacer() {
        for (auto c = cambios_.rbegin(); c != cambios_.rend(); ++c) {
            if (!c->claves.empty()) {
                std::vector<QPDFObjectHandle> valores;
                for (const auto &k : c->claves) {
                    valores.push_back(c->contenedor.getKey(escrito(k)));
                    c->contenedor.removeKey(escrito(k));
                }
                for (size_t i = 0; i < c->claves.size(); ++i)
                    c->contenedor.replaceKey(c->claves[i], valores[i]);
            } else if (c->indice >= 0) {
                c->contenedor.setArrayItem(c->indice, c->antes);
            } else {
                c->contenedor.replaceKey(c->clave, c->antes);
            }
        }
        cambios_.clear();
    }

    std::vector<Cambio> cambios_;
};

std::vector<uint8_t> escribir(QPDF &q, bool xref_en_flujo,
                              const std::function<void(QPDFWriter &)> &ajustar) {
    // qpdf writes the trailer's /Size (with the right value) only when the trailer has one.
    auto trailer = q.getTrailer();
    if (!trailer.getKey("/Size").isInteger())
        trailer.replaceKey("/Size", QPDFObjectHandle::newInteger(0));
    trailer.removeKey(std::string(TABLA_ORIGINAL));
    // The cross-reference streams read are no objects of the document: a writer that keeps
    // unreferenced objects would copy every one of them.
    for (const auto &[og, entrada] : q.getXRefTable()) {
        if (entrada.getType() != 1)
            continue;
        try {
            if (auto o = q.getObject(og);
                o.isStream() && o.getDict().getKey("/Type").isNameAndEquals("/XRef"))
                q.replaceObject(og, QPDFObjectHandle::newNull());
        } catch (const std::bad_alloc &) {
            throw;
        } catch (const std::exception &) {
            // An object that does not parse is left to the writer, as before.
        }
    }
    QPDFWriter w(q);
    w.setOutputMemory();
    w.setCompressStreams(false);
    w.setDecodeLevel(qpdf_dl_none);
    w.setPreserveUnreferencedObjects(true);
    // qpdf writes a cross-reference stream exactly when it writes object streams.
    if (!xref_en_flujo)
        w.setObjectStreamMode(qpdf_o_disable);
    else
        w.setObjectStreamMode(tiene_flujos_de_objetos(q) ? qpdf_o_preserve : qpdf_o_generate);
    if (ajustar)
        ajustar(w);
    AlmohadillasEscritas almohadillas(q);
    w.write();
    auto buffer = w.getBufferSharedPointer();
    auto *p = buffer->getBuffer();
    return std::vector<uint8_t>(p, p + buffer->getSize());
}

// Why bytes just written do not read back cleanly, or "" when they do: the cross-reference
// section and trailer parse without repair and lead to a catalog and a page tree. (The tree is
// not walked: a hostile one that reuses its branches would make qpdf copy pages without end.)
// `lectura` receives the parse when they do, noting the offsets it moves to. `paginas_vistas`
// names a root of the page tree that the bytes keep from a prefix already read as a dictionary,
// which is not parsed again.
std::string releer(const std::vector<uint8_t> &bytes, const std::string &contrasena,
                   Lectura *lectura = nullptr,
                   std::optional<QPDFObjGen> paginas_vistas = std::nullopt) {
    try {
        auto q = QPDF::create();
        q->setSuppressWarnings(true);
        q->setAttemptRecovery(false);
        auto posiciones = std::make_shared<std::vector<long long>>();
        if (lectura)
            q->processInputSource(std::make_shared<EntradaVigilada>(bytes, posiciones));
        else
            q->processMemoryFile("copia", reinterpret_cast<const char *>(bytes.data()),
                                 bytes.size(), contrasena.c_str());
        if (q->anyWarnings())
            return "su tabla de referencias cruzadas no se lee sin reparar";
        if (!q->getRoot().isDictionary())
            return "no tiene catálogo o árbol de páginas";
        auto paginas = q->getRoot().getKey("/Pages");
        bool vistas =
            paginas_vistas && paginas.isIndirect() && paginas.getObjGen() == *paginas_vistas;
        if (!vistas && !paginas.isDictionary())
            return "no tiene catálogo o árbol de páginas";
        if (lectura) {
            lectura->qpdf = std::move(q);
            lectura->posiciones = std::move(posiciones);
        }
        return {};
    } catch (const QPDFExc &e) {
        return e.getMessageDetail().empty() ? e.what() : e.getMessageDetail();
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &e) {
        return e.what();
    }
}

// The last update written and read back, with the parse that read it: the next version of the
// document that made it, whose page checks and next change would otherwise read it all again.
struct Releida {
    std::mutex cerrojo;
    Lectura lectura;
};
// Never destroyed: at exit a parse left here would outlive the library state qpdf frees.
Releida &RELEIDA() {
    static Releida *r = new Releida;
    return *r;
}

} // namespace

std::shared_ptr<const std::vector<uint8_t>> releidos(const std::vector<uint8_t> &bytes) {
    auto &r = RELEIDA();
    std::lock_guard<std::mutex> l(r.cerrojo);
    const auto &b = r.lectura.bytes;
    if (!b || b->size() != bytes.size() || std::memcmp(b->data(), bytes.data(), bytes.size()) != 0)
        return nullptr;
    return b;
}

Lectura tomar_lectura(const std::shared_ptr<const std::vector<uint8_t>> &bytes) {
    auto &r = RELEIDA();
    std::lock_guard<std::mutex> l(r.cerrojo);
    if (!bytes || r.lectura.bytes != bytes || !r.lectura.qpdf)
        return {};
    return std::exchange(r.lectura, {});
}

std::vector<uint8_t> guardar_qpdf(QPDF &q, bool xref_en_flujo,
                                  const std::function<void(QPDFWriter &)> &ajustar,
                                  const std::string &contrasena) {
    return con_error_propio([&] {
        auto salida = escribir(q, xref_en_flujo, ajustar);
        std::string motivo = releer(salida, contrasena);
        if (!motivo.empty() && xref_en_flujo) {
            salida = escribir(q, false, ajustar);
            motivo = releer(salida, contrasena);
        }
        if (!motivo.empty())
            throw Error(motivo)
                .contexto("la copia escrita no se puede volver a leer")
                .contexto(DANADO);
        return salida;
    });
}

std::vector<uint8_t> guardar_objetos(DocumentoObjetos &&pdf) {
    // An update that does not read back as it should is never returned: the whole file is
    // written instead.
    if (auto incremento = guardar_incremental(pdf)) {
        // qpdf reads on from the buffer it parsed: the copy kept with the parse.
        std::vector<uint8_t> bytes;
        bytes.reserve(capacidad_holgada(incremento->size()));
        bytes.assign(incremento->begin(), incremento->end());
        auto copia = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
        Lectura lectura;
        if (con_error_propio([&] {
                return releer(*copia, {}, &lectura, pdf.paginas_sin_cambio_);
            }).empty()) {
            // Read back without repair; whoever takes the parse reads on as qpdf usually does.
            lectura.qpdf->setAttemptRecovery(true);
            lectura.bytes = std::move(copia);
            lectura.escritos =
                std::make_shared<const std::vector<QPDFObjGen>>(std::move(pdf.escritos_));
            lectura.base = pdf.bytes_->size();
            auto &r = RELEIDA();
            std::lock_guard<std::mutex> l(r.cerrojo);
            r.lectura.qpdf.reset();
            r.lectura = std::move(lectura);
            return std::move(*incremento);
        }
    }
    bool descartar = pdf.descarta_inalcanzables();
    return guardar_qpdf(pdf.qpdf(), pdf.xref_en_flujo(), [descartar](QPDFWriter &w) {
        if (descartar)
            w.setPreserveUnreferencedObjects(false);
    });
}

std::vector<uint8_t> compactar(std::span<const uint8_t> bytes) {
    auto pdf = cargar_para_modificar(bytes);
    pdf.reescribir_entero();
    return guardar_objetos(std::move(pdf));
}

bool lleva_firmas(std::span<const uint8_t> bytes) {
    // A signature dictionary is never inside an object stream: its /Contents sits at the offsets
    // its /ByteRange leaves out.
    return lleva_nombre(bytes, "/ByteRange");
}

} // namespace plumara_core

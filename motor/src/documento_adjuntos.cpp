/*
 * Lists, extracts, adds and removes the files embedded in a PDF. Each operation loads the document
 * and flattens the /EmbeddedFiles name tree into a list of keys and file descriptors. Reading
 * follows a descriptor to its stream and decodes it through small pipelines that count or collect
 * the bytes. Editing changes the list, writes it back as one sorted node and only then saves the
 * document, so the old shape of the tree is not kept.
 */
#include "motor/documento.h"

#include "motor/error.h"
#include "motor/plumara_core.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include <qpdf/Pipeline.hh>
#include <zlib.h>

namespace plumara_core::documento {

namespace {

using Entrada = EntradaNombre;

// A document without a names dictionary has no attachments; that is not an error.
std::vector<Entrada> arbol_adjuntos(QPDF &q) {
    auto nombres = q.getRoot().getKey("/Names");
    if (!nombres.isDictionary())
        return {};
    return arbol_nombres(nombres.getKey("/EmbeddedFiles"));
}

// Keys are kept as raw bytes, so they are wrapped in a string object to reuse the text decoding of
// leer_cadena.
std::string texto_de_clave(const std::string &clave) {
    return leer_cadena(QPDFObjectHandle::newString(clave)).value_or("");
}

// /UF, else /F, when it reads as text.
std::optional<std::string> nombre_de_descriptor(QPDFObjectHandle descriptor) {
    if (!descriptor.isDictionary())
        return std::nullopt;
    // A /UF that is present but is not a string gives nothing, without trying /F; adjuntos then
    // shows the key instead.
    if (descriptor.hasKey("/UF"))
        return leer_cadena(descriptor.getKey("/UF"));
    if (descriptor.hasKey("/F"))
        return leer_cadena(descriptor.getKey("/F"));
    return std::nullopt;
}

// Either name is enough, so an attachment can also be found by its tree key when its descriptor
// shows another name. A descriptor without a name never equals `nombre`, not even the empty one.
bool coincide(const Entrada &e, const std::string &nombre) {
    return nombre_de_descriptor(e.valor) == nombre || texto_de_clave(e.clave) == nombre;
}

// Each level is checked because a damaged file can hold any type here; the callers treat nothing
// as an attachment without data.
std::optional<QPDFObjectHandle> flujo_de_descriptor(QPDFObjectHandle descriptor) {
    if (!descriptor.isDictionary())
        return std::nullopt;
    auto ef = descriptor.getKey("/EF");
    if (!ef.isDictionary())
        return std::nullopt;
    auto flujo = ef.getKey(ef.hasKey("/UF") ? "/UF" : "/F");
    if (!flujo.isStream())
        return std::nullopt;
    return flujo;
}

// Counts the bytes that pass and stops the decoding once there are more than `limite`.
class Contador : public Pipeline {
public:
    explicit Contador(uint64_t limite) : Pipeline("contador", nullptr), limite_(limite) {}
    void write(unsigned char const *, size_t n) override {
        cuenta_ += n;
        // Exactly `limite_` bytes still pass. The flag is set before throwing because callers only
        // see descodificar return false, and need it to tell an oversized stream from a damaged
        // one.
        if (cuenta_ > limite_) {
            excedido_ = true;
            throw std::length_error("límite de tamaño");
        }
    }
    void finish() override {}
    uint64_t cuenta() const { return cuenta_; }
    bool excedido() const { return excedido_; }

private:
    uint64_t limite_, cuenta_ = 0;
    bool excedido_ = false;
};

// Appends to a vector that it does not own and that must outlive it. It has no limit of its own,
// so leer_adjunto measures the stream first.
class Recolector : public Pipeline {
public:
    explicit Recolector(std::vector<uint8_t> &destino)
        : Pipeline("recolector", nullptr), destino_(destino) {}
    void write(unsigned char const *d, size_t n) override {
        destino_.insert(destino_.end(), d, d + n);
    }
    void finish() override {}

private:
    std::vector<uint8_t> &destino_;
};

// Decodes through every filter qpdf knows for data (not images); false when it cannot.
bool descodificar(QPDFObjectHandle flujo, Pipeline &p) {
    bool intentado = false;
    bool bien = flujo.pipeStreamData(&p, &intentado, 0, qpdf_dl_specialized, true, false);
    // Both are needed: with a filter it cannot decode, qpdf leaves `intentado` false and passes on
    // the stored bytes, which must not be taken for the content.
    return bien && intentado;
}

// Decodes the whole stream just to count it, so listing costs time in proportion to the content.
uint64_t tamano_de(QPDFObjectHandle flujo) {
    Contador decodificado(TAMANO_ADJUNTO_MEDIDO);
    if (descodificar(flujo, decodificado))
        return decodificado.cuenta();
    if (decodificado.excedido())
        return TAMANO_ADJUNTO_MEDIDO;
    // A fresh counter, since the failed attempt may already have counted part of the data. This
    // limit cannot be exceeded, and qpdf_dl_none passes the bytes as stored.
    Contador guardado(UINT64_MAX);
    flujo.pipeStreamData(&guardado, 0, qpdf_dl_none, true, false);
    return guardado.cuenta();
}

// The names dictionary as an indirect object, made so when it was direct or missing.
QPDFObjectHandle nombres_indirecto(QPDF &q) {
    auto catalogo = q.getRoot();
    auto nombres = catalogo.getKey("/Names");
    if (nombres.isIndirect()) {
        if (!nombres.isDictionary())
            throw Error("el diccionario de nombres del documento está dañado");
        return nombres;
    }
    // The copy keeps the other entries of a direct dictionary, such as other name trees. A direct
    // value of another type gives way to an empty dictionary.
    auto nuevo = q.makeIndirectObject(nombres.isDictionary() ? nombres.shallowCopy()
                                                             : QPDFObjectHandle::newDictionary());
    catalogo.replaceKey("/Names", nuevo);
    return nuevo;
}

// Writes the list, sorted, as a single-node /EmbeddedFiles tree.
void escribir_arbol(QPDF &q, std::vector<Entrada> lista) {
    std::vector<std::pair<std::string, Entrada>> ordenada;
    for (auto &e : lista)
        ordenada.emplace_back(texto_de_clave(e.clave), std::move(e));
    // Orders by decoded text, then by raw bytes: "a" stored as 61 and as FE FF 00 61 has the same
    // text, and the plain form comes first. Entries with identical keys keep their order.
    std::stable_sort(ordenada.begin(), ordenada.end(), [](const auto &a, const auto &b) {
        if (a.first != b.first)
            return a.first < b.first;
        return a.second.clave < b.second.clave;
    });
    auto nombres = nombres_indirecto(q);
    // Removing the last attachment removes the tree itself instead of leaving an empty one.
    if (ordenada.empty()) {
        nombres.removeKey("/EmbeddedFiles");
        return;
    }
    auto pares = QPDFObjectHandle::newArray();
    for (auto &[texto, e] : ordenada) {
        pares.appendItem(QPDFObjectHandle::newString(e.clave));
        pares.appendItem(e.valor);
    }
    auto arbol = QPDFObjectHandle::newDictionary();
    arbol.replaceKey("/Names", pares);
    nombres.replaceKey("/EmbeddedFiles", arbol);
}

std::string comprimir(std::span<const uint8_t> datos) {
    // `largo` goes in as the capacity and comes back as the length used, so the string is cut to
    // it afterwards.
    uLongf largo = compressBound(static_cast<uLong>(datos.size()));
    std::string r(largo, '\0');
    if (compress2(reinterpret_cast<Bytef *>(r.data()), &largo, datos.data(),
                  static_cast<uLong>(datos.size()), 9) != Z_OK)
        throw Error("no se pudieron comprimir los datos del adjunto");
    r.resize(largo);
    return r;
}

QPDFObjectHandle flujo_incrustado(QPDF &q, std::span<const uint8_t> datos) {
    auto flujo = q.newStream();
    auto comprimido = comprimir(datos);
    // Compression is kept only when it saves at least 20 bytes: for 100 bytes of data, a result of
    // 80 is used (99 < 100) but one of 81 is not. Empty data is therefore stored as is.
    if (comprimido.size() + 19 < datos.size())
        flujo.replaceStreamData(comprimido, QPDFObjectHandle::newName("/FlateDecode"),
                                QPDFObjectHandle::newNull());
    else
        flujo.replaceStreamData(std::string(datos.begin(), datos.end()),
                                QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    auto d = flujo.getDict();
    d.replaceKey("/Type", QPDFObjectHandle::newName("/EmbeddedFile"));
    auto params = QPDFObjectHandle::newDictionary();
    // The size before compression, whichever form was stored above.
    params.replaceKey("/Size", QPDFObjectHandle::newInteger(static_cast<long long>(datos.size())));
    params.replaceKey("/ModDate", cadena(fecha_pdf_ahora()));
    d.replaceKey("/Params", params);
    return flujo;
}

} // namespace

namespace {

constexpr int NIVELES_ARBOL = 32;

// Depth-first, taking a node's own pairs before those of its children, which gives the list its
// tree order. The root is depth 0, so nodes at depth 32 are still read.
void recorrer_arbol(QPDFObjectHandle nodo, std::vector<Entrada> &lista, int profundidad,
                    std::set<QPDFObjGen> &visitados) {
    if (profundidad > NIVELES_ARBOL || !nodo.isDictionary())
        return;
    // Only indirect nodes have an object number to remember, and a loop has to pass through one of
    // them.
    if (nodo.isIndirect() && !visitados.insert(nodo.getObjGen()).second)
        return;
    auto nombres = nodo.getKey("/Names");
    if (nombres.isArray()) {
        const int n = nombres.getArrayNItems();
        // Stops before a last key that has no value: with 5 items, only the pairs at 0 and 2 are
        // read. Stepping by two even past a bad key keeps the later pairs aligned.
        for (int i = 0; i + 1 < n; i += 2) {
            auto k = nombres.getArrayItem(i);
            if (k.isString())
                lista.push_back({k.getStringValue(), nombres.getArrayItem(i + 1)});
        }
    }
    auto hijos = nodo.getKey("/Kids");
    if (hijos.isArray())
        for (auto &hijo : hijos.getArrayAsVector())
            recorrer_arbol(hijo, lista, profundidad + 1, visitados);
}

} // namespace

std::vector<Entrada> arbol_nombres(QPDFObjectHandle raiz) {
    std::vector<Entrada> lista;
    std::set<QPDFObjGen> visitados;
    recorrer_arbol(raiz, lista, 0, visitados);
    return lista;
}

std::vector<Adjunto> adjuntos(std::span<const uint8_t> bytes) {
    auto pdf = cargar_para_modificar(bytes);
    return con_error_propio([&] {
        std::vector<Adjunto> r;
        for (auto &e : arbol_adjuntos(pdf.qpdf())) {
            Adjunto a;
            // An entry with a damaged descriptor is still listed, under its key and with size 0
            // when no stream is found.
            a.nombre = nombre_de_descriptor(e.valor).value_or(texto_de_clave(e.clave));
            if (e.valor.isDictionary())
                a.descripcion = leer_cadena(e.valor.getKey("/Desc"));
            if (auto flujo = flujo_de_descriptor(e.valor))
                a.tamano = tamano_de(*flujo);
            r.push_back(std::move(a));
        }
        return r;
    });
}

std::vector<uint8_t> leer_adjunto(std::span<const uint8_t> bytes, const std::string &nombre) {
    auto pdf = cargar_para_modificar(bytes);
    return con_error_propio([&] {
        auto lista = arbol_adjuntos(pdf.qpdf());
        // With duplicate names the first in tree order wins, so the others cannot be read by that
        // name.
        auto it = std::find_if(lista.begin(), lista.end(),
                               [&](const Entrada &e) { return coincide(e, nombre); });
        if (it == lista.end())
            throw Error(formatear("no hay ningún adjunto llamado «{}»", nombre));
        auto flujo = flujo_de_descriptor(it->valor);
        if (!flujo)
            throw Error("el adjunto no tiene datos");
        auto danados = [&] {
            return Error(formatear(
                "los datos del adjunto «{}» están dañados o usan una compresión desconocida",
                nombre));
        };
        // Measured first without keeping anything: a few stored kilobytes can inflate to more
        // memory than the machine has.
        Contador medida(TAMANO_ADJUNTO_MEDIDO);
        if (!descodificar(*flujo, medida)) {
            // Tested first because an oversized stream also makes descodificar fail, and would
            // otherwise be reported as damaged.
            if (medida.excedido())
                throw Error(formatear(
                    "el adjunto «{}» ocupa más de 1 GiB descomprimido: no se puede extraer",
                    nombre));
            throw danados();
        }
        std::vector<uint8_t> datos;
        // The measured count is the exact final size, so the vector does not regrow while
        // collecting.
        datos.reserve(medida.cuenta());
        Recolector recolector(datos);
        if (!descodificar(*flujo, recolector))
            throw danados();
        return datos;
    });
}

std::vector<uint8_t> agregar_adjunto(std::span<const uint8_t> bytes, const std::string &nombre,
                                     std::span<const uint8_t> datos,
                                     const std::optional<std::string> &descripcion) {
    auto pdf = cargar_para_modificar(bytes);
    con_error_propio([&] {
        QPDF &q = pdf.qpdf();
        auto lista = arbol_adjuntos(q);
        auto nombre_pdf = cadena(nombre);
        auto clave = nombre_pdf.getStringValue();
        // Replacement compares the raw key bytes, unlike coincide. An entry that only shows the
        // same name, or has the same text in another encoding, stays beside the new one.
        std::erase_if(lista, [&](const Entrada &e) { return e.clave == clave; });

        auto flujo = flujo_incrustado(q, datos);
        auto ef = QPDFObjectHandle::newDictionary();
        // Both keys refer to the same stream object, so the data is stored once.
        ef.replaceKey("/F", flujo);
        ef.replaceKey("/UF", flujo);
        auto descriptor = QPDFObjectHandle::newDictionary();
        descriptor.replaceKey("/Type", QPDFObjectHandle::newName("/Filespec"));
        descriptor.replaceKey("/F", nombre_pdf);
        descriptor.replaceKey("/UF", cadena(nombre));
        descriptor.replaceKey("/EF", ef);
        if (descripcion)
            descriptor.replaceKey("/Desc", cadena(*descripcion));
        lista.push_back({clave, q.makeIndirectObject(descriptor)});
        escribir_arbol(q, std::move(lista));
    });
    // Comes after the tree is rewritten, when the replaced entry is no longer part of it. Saving
    // then takes over the document.
    pdf.descartar_inalcanzables();
    return guardar_objetos(std::move(pdf));
}

std::vector<uint8_t> quitar_adjunto(std::span<const uint8_t> bytes, const std::string &nombre) {
    auto pdf = cargar_para_modificar(bytes);
    con_error_propio([&] {
        QPDF &q = pdf.qpdf();
        auto lista = arbol_adjuntos(q);
        // Fails before the tree is touched when nothing matches, so a misspelt name does not
        // produce a new file.
        if (std::erase_if(lista, [&](const Entrada &e) { return coincide(e, nombre); }) == 0)
            throw Error(formatear("no hay ningún adjunto llamado «{}»", nombre));
        escribir_arbol(q, std::move(lista));
    });
    pdf.descartar_inalcanzables();
    return guardar_objetos(std::move(pdf));
}

} // namespace plumara_core::documento

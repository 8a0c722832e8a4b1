// Saving a change as an update appended to the bytes read: the objects that differ from the file,
// the new ones, a cross-reference section for them and a trailer that points back.

#include "motor/plumara_core.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>
#include <qpdf/QPDFXRefEntry.hh>

namespace plumara_core {

namespace {

// The offset after the last "startxref", when it names a place inside the file.
std::optional<long long> ultimo_startxref(const std::vector<uint8_t> &b) {
    static constexpr std::string_view CLAVE = "startxref";
    size_t desde = b.size() > 2048 ? b.size() - 2048 : 0;
    std::string_view cola(reinterpret_cast<const char *>(b.data()) + desde, b.size() - desde);
    size_t p = cola.rfind(CLAVE);
    if (p == std::string_view::npos)
        return std::nullopt;
    p += CLAVE.size();
    while (p < cola.size() && (cola[p] == ' ' || cola[p] == '\r' || cola[p] == '\n'))
        ++p;
    long long n = 0;
    size_t cifras = 0;
    while (p < cola.size() && cola[p] >= '0' && cola[p] <= '9' && cifras < 18) {
        n = n * 10 + (cola[p++] - '0');
        ++cifras;
    }
    if (cifras == 0 || n <= 0 || static_cast<size_t>(n) >= b.size())
        return std::nullopt;
    return n;
}

// An object as the file stores it: its value (a stream's dictionary) and a stream's data as
// stored.
struct Guardado {
    QPDFObjectHandle valor;
    std::optional<std::string> datos;
};

// The object that the file stores at `posicion` ("N G obj", value, "endobj"; or a dictionary
// whose /Length is a number, "stream", that many bytes, "endstream"), read on its own; nothing
// for anything else than that shape.
std::optional<Guardado> leer_en(const std::shared_ptr<InputSource> &entrada, QPDF &contexto,
                                const std::vector<uint8_t> &base, long long posicion,
                                QPDFObjGen og) {
    entrada->seek(posicion, SEEK_SET);
    QPDFTokenizer t;
    auto es = [&](QPDFTokenizer::token_type_e tipo, const std::string &valor) {
        auto k = t.readToken(entrada, "original", true);
        return k.getType() == tipo && k.getValue() == valor;
    };
    if (!es(QPDFTokenizer::tt_integer, std::to_string(og.getObj())) ||
        !es(QPDFTokenizer::tt_integer, std::to_string(og.getGen())) ||
        !es(QPDFTokenizer::tt_word, "obj"))
        return std::nullopt;
    bool vacio = false;
    auto valor = QPDFObjectHandle::parse(entrada, "original", t, vacio, nullptr, &contexto);
    if (vacio)
        return std::nullopt;
    auto k = t.readToken(entrada, "original", true);
    if (k.getType() != QPDFTokenizer::tt_word)
        return std::nullopt;
    if (k.getValue() == "endobj")
        return Guardado{valor, std::nullopt};
    auto largo = valor.isDictionary() ? valor.getKey("/Length") : QPDFObjectHandle();
    if (k.getValue() != "stream" || !largo.isInteger() || largo.getIntValue() < 0)
        return std::nullopt;
    // The data start after the end of line that follows the keyword.
    auto p = static_cast<size_t>(entrada->tell());
    if (p < base.size() && base[p] == '\r')
        ++p;
    if (p >= base.size() || base[p] != '\n')
        return std::nullopt;
    ++p;
    auto n = static_cast<unsigned long long>(largo.getIntValue());
    if (n > base.size() - p)
        return std::nullopt;
    size_t fin = p + n;
    while (fin < base.size() && std::strchr(" \t\r\n\f", base[fin]) && base[fin] != 0)
        ++fin;
    static constexpr std::string_view CIERRE = "endstream";
    if (base.size() - fin < CIERRE.size() ||
        std::memcmp(base.data() + fin, CIERRE.data(), CIERRE.size()) != 0)
        return std::nullopt;
    return Guardado{valor, std::string(reinterpret_cast<const char *>(base.data()) + p, n)};
}

std::string sin_resolver(QPDFObjectHandle o) {
    return texto_objeto(o, true);
}

bool mismo_objeto(QPDFObjectHandle a, const Guardado &b) {
    if (a.isStream() != b.datos.has_value())
        return false;
    if (!a.isStream())
        return sin_resolver(a) == sin_resolver(b.valor);
    if (sin_resolver(a.getDict()) != sin_resolver(b.valor))
        return false;
    auto x = a.getRawStreamData();
    return x->getSize() == b.datos->size() &&
           (x->getSize() == 0 || std::memcmp(x->getBuffer(), b.datos->data(), x->getSize()) == 0);
}

bool es_estructura(QPDFObjectHandle o) {
    if (!o.isStream())
        return false;
    auto tipo = o.getDict().getKey("/Type");
    return tipo.isNameAndEquals("/ObjStm") || tipo.isNameAndEquals("/XRef");
}

void anadir(std::vector<uint8_t> &s, std::string_view t) {
    s.insert(s.end(), t.begin(), t.end());
}

void escribir_objeto(std::vector<uint8_t> &s, QPDFObjGen og, QPDFObjectHandle o) {
    anadir(s, std::to_string(og.getObj()) + " " + std::to_string(og.getGen()) + " obj\n");
    if (o.isStream()) {
        auto datos = o.getRawStreamData();
        auto dic = o.getDict().shallowCopy();
        dic.replaceKey("/Length",
                       QPDFObjectHandle::newInteger(static_cast<long long>(datos->getSize())));
        anadir(s, texto_objeto(dic));
        anadir(s, "\nstream\n");
        s.insert(s.end(), datos->getBuffer(), datos->getBuffer() + datos->getSize());
        anadir(s, "\nendstream");
    } else {
        anadir(s, texto_objeto(o));
    }
    anadir(s, "\nendobj\n");
}

// One entry of a cross-reference section: type 0 (free: next free number, generation), 1 (offset,
// generation) or 2 (object stream, index).
struct Entrada {
    int tipo = 1;
    unsigned long long uno = 0, dos = 0;
};

// Appends a cross-reference section that lists `entradas` (by number) and the trailer with the
// entries of `trailer`, /Size `tamano` (above every number listed): a table, or a stream numbered
// `tamano` that lists itself too (fields of 1, 8 and 2 or 4 bytes, stored uncompressed).
void escribir_seccion(std::vector<uint8_t> &salida, std::map<int, Entrada> entradas,
                      QPDFObjectHandle trailer, int tamano, bool en_flujo) {
    const long long inicio = static_cast<long long>(salida.size());
    if (en_flujo)
        entradas[tamano] = {1, static_cast<unsigned long long>(inicio), 0};
    std::vector<std::pair<int, int>> grupos; // runs of consecutive numbers: (first, count)
    unsigned long long mayor_dos = 0;
    for (const auto &[n, e] : entradas) {
        mayor_dos = std::max(mayor_dos, e.dos);
        if (!grupos.empty() && grupos.back().first + grupos.back().second == n)
            ++grupos.back().second;
        else
            grupos.push_back({n, 1});
    }
    if (!en_flujo) {
        char linea[64];
        anadir(salida, "xref\n");
        for (auto [primero, cuantos] : grupos) {
            anadir(salida, std::to_string(primero) + " " + std::to_string(cuantos) + "\n");
            for (int n = primero; n < primero + cuantos; ++n) {
                const auto &e = entradas.at(n);
                std::snprintf(linea, sizeof linea, "%010llu %05llu %c\r\n", e.uno, e.dos,
                              e.tipo == 0 ? 'f' : 'n');
                anadir(salida, linea);
            }
        }
        trailer.replaceKey("/Size", QPDFObjectHandle::newInteger(tamano));
        anadir(salida, "trailer\n" + texto_objeto(trailer) + "\nstartxref\n" +
                           std::to_string(inicio) + "\n%%EOF\n");
        return;
    }
    const int ancho = mayor_dos > 0xFFFF ? 4 : 2;
    std::string datos;
    auto indice = QPDFObjectHandle::newArray();
    for (auto [primero, cuantos] : grupos) {
        indice.appendItem(QPDFObjectHandle::newInteger(primero));
        indice.appendItem(QPDFObjectHandle::newInteger(cuantos));
        for (int n = primero; n < primero + cuantos; ++n) {
            const auto &e = entradas.at(n);
            datos += static_cast<char>(e.tipo);
            for (int k = 7; k >= 0; --k)
                datos += static_cast<char>((e.uno >> (8 * k)) & 0xFF);
            for (int k = ancho - 1; k >= 0; --k)
                datos += static_cast<char>((e.dos >> (8 * k)) & 0xFF);
        }
    }
    trailer.replaceKey("/Type", QPDFObjectHandle::newName("/XRef"));
    trailer.replaceKey("/Size", QPDFObjectHandle::newInteger(tamano + 1));
    trailer.replaceKey("/Index", indice);
    trailer.replaceKey("/W", QPDFObjectHandle::parse("[1 8 " + std::to_string(ancho) + "]"));
    trailer.replaceKey("/Length",
                       QPDFObjectHandle::newInteger(static_cast<long long>(datos.size())));
    anadir(salida, std::to_string(tamano) + " 0 obj\n" + texto_objeto(trailer) + "\nstream\n");
    anadir(salida, datos);
    anadir(salida, "\nendstream\nendobj\nstartxref\n" + std::to_string(inicio) + "\n%%EOF\n");
}

// The trailer's own entries, without those that describe a cross-reference section.
QPDFObjectHandle trailer_nuevo(QPDF &q) {
    static constexpr std::string_view QUITAR[] = {
        "/Size",   "/Prev",   "/XRefStm", "/Type",        "/W",          "/Index",
        "/Length", "/Filter", "/Encrypt", "/DecodeParms", TABLA_ORIGINAL};
    auto t = q.getTrailer().shallowCopy();
    if (t.isStream())
        t = t.getDict().shallowCopy();
    for (auto k : QUITAR)
        t.removeKey(std::string(k));
    return t;
}

// The objects the change made (numbers the file's cross-reference sections do not list) that
// `raices` reach, found without reading any object of the file.
std::map<int, QPDFObjectHandle> objetos_hechos(const std::map<QPDFObjGen, QPDFXRefEntry> &tabla,
                                               const std::vector<QPDFObjectHandle> &raices) {
    std::map<int, QPDFObjectHandle> hechos;
    std::set<QPDFObjGen> vistos;
    std::vector<std::pair<QPDFObjectHandle, int>> pendientes; // (object, depth)
    for (const auto &r : raices)
        pendientes.emplace_back(r, 0);
    while (!pendientes.empty()) {
        auto [o, hondo] = pendientes.back();
        pendientes.pop_back();
        if (hondo > PROFUNDIDAD_MAXIMA)
            throw std::runtime_error("objetos anidados en exceso");
        if (o.isIndirect()) {
            auto og = o.getObjGen();
            if (tabla.count(og)) {
                if (hondo > 0)
                    continue; // the file's: written only when it changed
            } else {
                if (!vistos.insert(og).second || o.isNull())
                    continue;
                if (og.getGen() != 0)
                    throw std::runtime_error("objeto nuevo con generación");
                hechos.emplace(og.getObj(), o);
            }
        }
        if (o.isStream())
            pendientes.emplace_back(o.getDict(), hondo + 1);
        else if (o.isArray())
            for (const auto &e : o.getArrayAsVector())
                pendientes.emplace_back(e, hondo + 1);
        else if (o.isDictionary())
            for (const auto &[_, v] : o.getDictAsMap())
                pendientes.emplace_back(v, hondo + 1);
    }
    return hechos;
}

// The update for `q`, read from `base` with the offsets in `lecturas`; nothing where the whole
// file must be written.
std::optional<std::vector<uint8_t>>
escribir_actualizacion(QPDF &q, const std::vector<uint8_t> &base, std::vector<long long> &lecturas,
                       bool xref_en_flujo, const std::optional<std::vector<QPDFObjGen>> &cambian,
                       std::optional<QPDFObjGen> &paginas_sin_cambio,
                       std::vector<QPDFObjGen> &escritos) {
    if (q.anyWarnings() || q.getTrailer().hasKey("/XRefStm") || q.isLinearized())
        return std::nullopt;
    auto previo = ultimo_startxref(base);
    if (!previo)
        return std::nullopt;

    // What qpdf read: the objects whose place it went to, and every object of an object
    // stream it went to. Nothing else can differ from the file.
    std::sort(lecturas.begin(), lecturas.end());
    lecturas.erase(std::unique(lecturas.begin(), lecturas.end()), lecturas.end());
    auto leido = [&](long long posicion) {
        return std::binary_search(lecturas.begin(), lecturas.end(), posicion);
    };
    auto tabla = q.getXRefTable();
    int mayor = 0;
    std::vector<QPDFObjGen> leidos;
    std::map<int, bool> flujos_leidos;
    for (const auto &[og, e] : tabla) {
        mayor = std::max(mayor, og.getObj());
        if (cambian)
            continue;
        if (e.getType() == 1) {
            if (leido(e.getOffset()))
                leidos.push_back(og);
        } else if (e.getType() == 2) {
            int flujo = e.getObjStreamNumber();
            auto [it, nuevo] = flujos_leidos.try_emplace(flujo, false);
            if (nuevo) {
                auto f = tabla.find(QPDFObjGen(flujo, 0));
                it->second =
                    f != tabla.end() && f->second.getType() == 1 && leido(f->second.getOffset());
            }
            if (it->second)
                leidos.push_back(og);
        }
    }
    // Named by the change: the others it read are as the file has them.
    if (cambian)
        for (QPDFObjGen og : *cambian)
            if (tabla.count(og) && std::find(leidos.begin(), leidos.end(), og) == leidos.end())
                leidos.push_back(og);
    if (auto s = q.getTrailer().getKey("/Size");
        s.isInteger() && s.getIntValue() > 0 && s.getIntValue() <= (1LL << 23))
        mayor = std::max(mayor, static_cast<int>(s.getIntValue() - 1));

    // The same objects as the file has them, read apart: a plain object straight from its
    // place, a stream or an object inside an object stream through a parse of its own.
    auto entrada = std::make_shared<BufferInputSource>(
        "original", new Buffer(const_cast<unsigned char *>(base.data()), base.size()), true);
    auto contexto = QPDF::create();
    std::shared_ptr<QPDF> original;
    auto como_estaba = [&](QPDFObjGen og) {
        auto e = tabla.find(og);
        if (e != tabla.end() && e->second.getType() == 1) {
            try {
                if (auto o = leer_en(entrada, *contexto, base, e->second.getOffset(), og))
                    return *o;
            } catch (const std::exception &) {
                // Read through the parse below.
            }
        }
        if (!original) {
            original = QPDF::create();
            original->setSuppressWarnings(true);
            original->processMemoryFile("original", reinterpret_cast<const char *>(base.data()),
                                        base.size());
        }
        auto o = original->getObject(og);
        if (!o.isStream())
            return Guardado{o, std::nullopt};
        auto datos = o.getRawStreamData();
        return Guardado{o.getDict(), std::string(reinterpret_cast<const char *>(datos->getBuffer()),
                                                 datos->getSize())};
    };
    std::vector<std::pair<QPDFObjGen, QPDFObjectHandle>> cambiados;
    for (QPDFObjGen og : leidos) {
        auto ahora = q.getObject(og);
        if (es_estructura(ahora))
            continue;
        if (!mismo_objeto(ahora, como_estaba(og)))
            cambiados.emplace_back(og, ahora);
    }
    // Asking qpdf for its object count would read the whole file. The new objects are those the
    // change reaches, and the run of numbers after the file's, where they are made (unreferenced
    // ones are kept, as a whole rewrite keeps them).
    std::vector<QPDFObjectHandle> raices{q.getTrailer()};
    for (const auto &[_, o] : cambiados)
        raices.push_back(o);
    for (int n = mayor + 1; n < INT_MAX && !tabla.count(QPDFObjGen(n, 0)); ++n) {
        auto o = q.getObject(n, 0);
        if (o.isNull())
            break;
        raices.push_back(o);
    }
    for (auto &[n, o] : objetos_hechos(tabla, raices))
        cambiados.emplace_back(QPDFObjGen(n, 0), o);
    if (cambiados.empty() || q.anyWarnings() || (original && original->anyWarnings()))
        return std::nullopt;
    // The page tree's root as the file has it, and a dictionary, when the update leaves it be.
    if (auto nodo = q.getRoot().getKey("/Pages");
        nodo.isIndirect() && tabla.count(nodo.getObjGen()))
        if (std::none_of(cambiados.begin(), cambiados.end(),
                         [&](const auto &c) { return c.first == nodo.getObjGen(); }) &&
            nodo.isDictionary())
            paginas_sin_cambio = nodo.getObjGen();

    std::vector<uint8_t> salida;
    salida.reserve(capacidad_holgada(base.size() + 4096));
    salida.assign(base.begin(), base.end());
    if (salida.back() != '\n' && salida.back() != '\r')
        salida.push_back('\n');
    anadir(salida, MARCA_INCREMENTO);
    std::map<int, Entrada> posiciones;
    int tamano = mayor + 1;
    escritos.clear();
    for (auto &[og, o] : cambiados) {
        escritos.push_back(og);
        posiciones[og.getObj()] = {1, salida.size(), static_cast<unsigned long long>(og.getGen())};
        tamano = std::max(tamano, og.getObj() + 1);
        escribir_objeto(salida, og, o);
    }
    std::sort(escritos.begin(), escritos.end());
    auto trailer = trailer_nuevo(q);
    trailer.replaceKey("/Prev", QPDFObjectHandle::newInteger(*previo));
    escribir_seccion(salida, std::move(posiciones), trailer, tamano, xref_en_flujo);
    return salida;
}

} // namespace

namespace {

// A number that holds no object, from the trailer's /Size up. Above /Size are the objects made
// since, one run: gallop past it and halve back, so a change that makes many objects reads only a
// few of them each time.
QPDFObjGen numero_libre(QPDF &q) {
    long long bajo = 1;
    if (auto s = q.getTrailer().getKey("/Size"); s.isInteger() && s.getIntValue() > 1)
        bajo = std::min<long long>(s.getIntValue(), INT_MAX - 1);
    auto libre = [&](long long n) { return q.getObject(static_cast<int>(n), 0).isNull(); };
    if (libre(bajo))
        return QPDFObjGen(static_cast<int>(bajo), 0);
    long long alto = bajo;
    for (long long paso = 1;; paso *= 2) {
        alto = std::min<long long>(bajo + paso, INT_MAX - 1);
        if (libre(alto))
            break;
        if (alto == INT_MAX - 1)
            throw Error("no quedan números de objeto libres").contexto(DANADO);
        bajo = alto;
    }
    while (alto - bajo > 1) {
        long long medio = bajo + (alto - bajo) / 2;
        (libre(medio) ? alto : bajo) = medio;
    }
    return QPDFObjGen(static_cast<int>(alto), 0);
}

} // namespace

QPDFObjectHandle objeto_nuevo(QPDF &q, QPDFObjectHandle valor) {
    if (valor.isIndirect())
        throw std::logic_error("objeto_nuevo recibe un objeto indirecto");
    auto og = numero_libre(q);
    q.replaceObject(og, valor);
    return q.getObject(og);
}

QPDFObjectHandle flujo_nuevo(QPDF &q) {
    // qpdf makes a stream at a number of our choosing only when it reads one from JSON.
    auto og = numero_libre(q);
    auto json = R"({"qpdf":[{"jsonversion":2},{"obj:)" + std::to_string(og.getObj()) +
                R"( 0 R":{"stream":{"dict":{},"data":""}}}]})";
    q.updateFromJSON(std::make_shared<BufferInputSource>("flujo nuevo", json));
    auto s = q.getObject(og);
    if (!s.isStream())
        throw std::logic_error("qpdf no hizo el flujo nuevo");
    return s;
}

QPDFObjectHandle flujo_nuevo(QPDF &q, const std::string &datos) {
    auto s = flujo_nuevo(q);
    s.replaceStreamData(datos, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    return s;
}

std::optional<std::vector<uint8_t>> guardar_incremental(DocumentoObjetos &pdf) {
    if (!pdf.lecturas_ || pdf.reescribir_entero_ || pdf.descartar_inalcanzables_)
        return std::nullopt;
    // Whatever stops the update leaves the decision to the whole rewrite, which reports its own
    // errors.
    try {
        return escribir_actualizacion(*pdf.qpdf_, *pdf.bytes_, *pdf.lecturas_, pdf.xref_en_flujo(),
                                      pdf.cambian_, pdf.paginas_sin_cambio_, pdf.escritos_);
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

namespace {

// `bytes` read as they are, or nothing when qpdf has anything to say about them.
std::shared_ptr<QPDF> leer_limpio(const std::vector<uint8_t> &bytes, const char *nombre) {
    auto q = QPDF::create();
    q->setSuppressWarnings(true);
    q->setAttemptRecovery(false);
    q->processMemoryFile(nombre, reinterpret_cast<const char *>(bytes.data()), bytes.size());
    return q->anyWarnings() ? nullptr : q;
}

} // namespace

std::optional<std::vector<uint8_t>> consolidar(const std::vector<uint8_t> &bytes) {
    try {
        auto q = leer_limpio(bytes, "consolidar");
        if (!q || q->getTrailer().hasKey("/Encrypt") || q->getTrailer().hasKey("/XRefStm") ||
            q->isLinearized())
            return std::nullopt;
        // Always a stream, which reads several times faster than a table of as many entries; on
        // a file of tables it is marked as such.
        const bool marcada = !xref_en_flujo(*q);
        const auto tabla = q->getXRefTable();
        // One generation per number, as one section lists them; object 0 heads the free list.
        std::map<int, Entrada> entradas{{0, {0, 0, 0xFFFF}}};
        for (const auto &[og, e] : tabla) {
            Entrada r;
            // An object listed where none can start is left to the whole rewrite.
            if (e.getType() == 1 && e.getOffset() > 0 &&
                static_cast<size_t>(e.getOffset()) < bytes.size())
                r = {1, static_cast<unsigned long long>(e.getOffset()),
                     static_cast<unsigned long long>(og.getGen())};
            else if (e.getType() == 2)
                r = {2, static_cast<unsigned long long>(e.getObjStreamNumber()),
                     static_cast<unsigned long long>(e.getObjStreamIndex())};
            else
                return std::nullopt;
            if (og.getObj() <= 0 || !entradas.emplace(og.getObj(), r).second)
                return std::nullopt;
        }
        int tamano = entradas.rbegin()->first + 1;
        if (auto s = q->getTrailer().getKey("/Size");
            s.isInteger() && s.getIntValue() > tamano && s.getIntValue() <= (1LL << 23))
            tamano = static_cast<int>(s.getIntValue());

        std::vector<uint8_t> salida;
        salida.reserve(bytes.size() + entradas.size() * 20 + 4096);
        salida.assign(bytes.begin(), bytes.end());
        if (salida.back() != '\n' && salida.back() != '\r')
            salida.push_back('\n');
        anadir(salida, MARCA_INCREMENTO);
        auto trailer = trailer_nuevo(*q);
        if (marcada)
            trailer.replaceKey(std::string(TABLA_ORIGINAL), QPDFObjectHandle::newBool(true));
        escribir_seccion(salida, std::move(entradas), trailer, tamano, true);
        // Read back, the section must give every object the place it had.
        auto r = leer_limpio(salida, "consolidado");
        if (!r || !ultima_seccion_en_flujo(*r) ||
            r->getTrailer().hasKey(std::string(TABLA_ORIGINAL)) != marcada ||
            r->getTrailer().hasKey("/Prev"))
            return std::nullopt;
        auto releida = r->getXRefTable();
        for (const auto &[og, e] : tabla) {
            auto it = releida.find(og);
            if (it == releida.end() || it->second.getType() != e.getType() ||
                (e.getType() == 1 ? it->second.getOffset() != e.getOffset()
                                  : it->second.getObjStreamNumber() != e.getObjStreamNumber() ||
                                        it->second.getObjStreamIndex() != e.getObjStreamIndex()))
                return std::nullopt;
        }
        if (releida.size() != tabla.size() + 1)
            return std::nullopt;
        return salida;
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace plumara_core

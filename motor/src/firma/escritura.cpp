/*
 * Appends an incremental update to a PDF: the original bytes stay as they are, and new or replaced
 * objects, a cross-reference section and a trailer go after them. `nueva` loads the document and
 * finds the first free object number; callers then take numbers from `reservar`, read dictionaries
 * with `dic`, hand changed objects to `poner`, and finish with `escribir`. Objects travel as
 * `Objeto` values: `desde_qpdf` makes them from qpdf handles and `ser` turns them into PDF syntax.
 * `copiar_documento` brings the objects of a second document in under new numbers.
 */
#include "motor/firma/escritura.h"

#include "motor/objetos.h"
#include "motor/unicode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <qpdf/QPDFExc.hh>

namespace plumara_core::firma::escritura {

// A replaced value keeps its place in `entradas` and a new key goes last, so the written order
// follows the order of insertion.
void Diccionario::poner(const std::string &clave, Objeto valor) {
    if (auto *v = buscar(clave))
        *v = std::move(valor);
    else
        entradas.push_back({clave, std::move(valor)});
}

const Objeto *Diccionario::buscar(const std::string &clave) const {
    for (const auto &e : entradas)
        if (e.clave == clave)
            return &e.valor;
    return nullptr;
}

Objeto *Diccionario::buscar(const std::string &clave) {
    for (auto &e : entradas)
        if (e.clave == clave)
            return &e.valor;
    return nullptr;
}

void Diccionario::quitar(const std::string &clave) {
    std::erase_if(entradas, [&](const Entrada &e) { return e.clave == clave; });
}

namespace {

void anadir(Bytes &d, std::string_view s) {
    d.insert(d.end(), s.begin(), s.end());
}

bool delimitador(unsigned char c) {
    // `strchr` also matches the string's closing zero, hence the separate test that keeps byte 0
    // from counting as a delimiter.
    return std::strchr("()<>[]{}/%#", c) != nullptr && c != 0;
}

} // namespace

void ser_nombre(const std::string &nombre, Bytes &d) {
    static const char cifras[] = "0123456789ABCDEF";
    d.push_back('/');
    for (unsigned char c : nombre) {
        // Bytes outside the printable range, spaces and delimiters become # and two hex digits, so
        // the name `A B` is written /A#20B. The # is itself in the delimiter list; left bare, it
        // would be read back as the start of an escape.
        if (c < 0x21 || c > 0x7E || delimitador(c)) {
            d.push_back('#');
            d.push_back(cifras[c >> 4]);
            d.push_back(cifras[c & 15]);
        } else {
            d.push_back(c);
        }
    }
}

void ser_dic(const Diccionario &dic, Bytes &d) {
    anadir(d, "<<");
    for (const auto &e : dic.entradas) {
        ser_nombre(e.clave, d);
        d.push_back(' ');
        ser(e.valor, d);
    }
    anadir(d, ">>");
}

void ser(const Objeto &o, Bytes &d) {
    struct Visitante {
        Bytes &d;
        void operator()(const Nulo &) { anadir(d, "null"); }
        void operator()(bool b) { anadir(d, b ? "true" : "false"); }
        void operator()(int64_t i) { anadir(d, detalle::a_texto(i)); }
        void operator()(float f) { anadir(d, objetos::numero(f)); }
        void operator()(const Nombre &n) { ser_nombre(n.bytes, d); }
        void operator()(const Cadena &c) {
            if (c.hex) {
                anadir(d, "<");
                anadir(d, util::hex(std::span(reinterpret_cast<const uint8_t *>(c.bytes.data()),
                                              c.bytes.size())));
                anadir(d, ">");
                return;
            }
            d.push_back('(');
            for (unsigned char b : c.bytes) {
                // Line ends are escaped because a PDF reader turns a bare CR, or CR LF, inside a
                // literal string into a single LF, which would change the bytes. Escaping each
                // parenthesis means they need not be balanced.
                if (b == '\n')
                    anadir(d, "\\n");
                else if (b == '\r')
                    anadir(d, "\\r");
                else if (b == '(' || b == ')' || b == '\\') {
                    d.push_back('\\');
                    d.push_back(b);
                } else
                    d.push_back(b);
            }
            d.push_back(')');
        }
        void operator()(const Arreglo &a) {
            d.push_back('[');
            for (size_t i = 0; i < a.size(); ++i) {
                if (i)
                    d.push_back(' ');
                ser(a[i], d);
            }
            d.push_back(']');
        }
        void operator()(const Diccionario &dic) { ser_dic(dic, d); }
        void operator()(const Flujo &f) {
            // Works on a copy, so /Length comes from the real data size whatever the dictionary
            // held, and the object passed in is not changed. The line feed before `endstream` is
            // not part of that count.
            Diccionario dic = f.dic;
            dic.poner("Length", static_cast<int64_t>(f.datos.size()));
            ser_dic(dic, d);
            anadir(d, "\nstream\n");
            d.insert(d.end(), f.datos.begin(), f.datos.end());
            anadir(d, "\nendstream");
        }
        void operator()(const Ref &r) {
            anadir(d, detalle::a_texto(r.num) + " " + detalle::a_texto(r.gen) + " R");
        }
    };
    std::visit(Visitante{d}, o.v);
}

// Printable ASCII stays a literal string. Anything else, control characters included, becomes
// big-endian UTF-16 after the FE FF mark, written in hex: U+00F1 gives the bytes FE FF 00 F1.
Cadena texto(const std::string &utf8) {
    bool ascii = std::all_of(utf8.begin(), utf8.end(),
                             [](unsigned char c) { return c >= 0x20 && c <= 0x7E; });
    if (ascii)
        return Cadena{utf8, false};
    std::string b = "\xFE\xFF";
    for (char16_t u : unicode::utf8_a_utf16(utf8)) {
        b += static_cast<char>(u >> 8);
        b += static_cast<char>(u & 0xFF);
    }
    return Cadena{b, true};
}

// Groups numbers into (first, count) runs, as cross-reference sections list them: 9, 3, 5, 4 gives
// (3, 3) and (9, 1). The numbers must be distinct, since a repeated one would open a second run.
std::vector<std::pair<uint32_t, uint32_t>> contiguos(std::vector<uint32_t> numeros) {
    std::sort(numeros.begin(), numeros.end());
    std::vector<std::pair<uint32_t, uint32_t>> r;
    for (uint32_t n : numeros) {
        // Added in 64 bits so that a run ending at the highest 32-bit number does not wrap round
        // to 0.
        if (!r.empty() && static_cast<uint64_t>(r.back().first) + r.back().second == n)
            ++r.back().second;
        else
            r.push_back({n, 1});
    }
    return r;
}

namespace {

constexpr int PROFUNDIDAD_OBJETO = 256;

// Copies one object by value. Indirect objects below the root become a `Ref` and are not followed,
// so cycles between objects cannot cause endless recursion and `profundidad` counts only direct
// nesting. `raiz` is true when the caller wants the contents of an indirect object and not a
// reference to it.
Objeto convertir(QPDFObjectHandle h, int profundidad, bool raiz) {
    if (profundidad > PROFUNDIDAD_OBJETO)
        throw Error("objeto anidado demasiado hondo").contexto(DANADO);
    if (!raiz && h.isIndirect())
        return Ref{static_cast<uint32_t>(h.getObjectID()),
                   static_cast<uint16_t>(h.getGeneration())};
    switch (h.getTypeCode()) {
    case ::ot_boolean:
        return h.getBoolValue();
    case ::ot_integer:
        return static_cast<int64_t>(h.getIntValue());
    case ::ot_real:
        return static_cast<float>(h.getNumericValue());
    case ::ot_name:
        // The leading slash is dropped here and in dictionary keys because `ser_nombre` writes it
        // again.
        return Nombre{h.getName().substr(1)};
    case ::ot_string: {
        auto s = h.getStringValue();
        bool imprimible =
            std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= 0x20 && c <= 0x7E; });
        return Cadena{s, !imprimible};
    }
    case ::ot_array: {
        Arreglo a;
        for (auto &e : h.getArrayAsVector())
            a.push_back(convertir(e, profundidad + 1, false));
        return a;
    }
    case ::ot_dictionary: {
        Diccionario d;
        for (auto &[k, v] : h.getDictAsMap())
            if (!v.isNull())
                d.entradas.push_back({k.substr(1), convertir(v, profundidad + 1, false)});
        return d;
    }
    case ::ot_stream: {
        Flujo f;
        for (auto &[k, v] : h.getDict().getDictAsMap())
            if (!v.isNull())
                f.dic.entradas.push_back({k.substr(1), convertir(v, profundidad + 1, false)});
        // The data is taken still encoded, which keeps it in step with the /Filter entries copied
        // with the dictionary.
        auto datos = h.getRawStreamData();
        f.datos.assign(datos->getBuffer(), datos->getBuffer() + datos->getSize());
        return f;
    }
    default:
        return Nulo{};
    }
}

} // namespace

Objeto desde_qpdf(QPDFObjectHandle h) {
    return con_error_propio([&] { return convertir(h, 0, true); });
}

Actualizacion Actualizacion::nueva(std::span<const uint8_t> pdf) {
    Actualizacion a(cargar_para_modificar(pdf));
    a.base = pdf;
    uint32_t desde_size = 0;
    con_error_propio([&] {
        auto size = a.doc.qpdf().getTrailer().getKey("/Size");
        if (size.isInteger()) {
            long long v = size.getIntValue();
            // Clamped to the 32-bit range before the cast: a negative /Size counts as 0 and an
            // oversized one as 0xFFFFFFFF, at which `reservar` refuses to go on.
            desde_size = v <= 0 ? 0 : v >= 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
        }
        uint32_t mayor = 0;
        for (const auto &[og, entrada] : a.doc.qpdf().getXRefTable())
            mayor = std::max<uint32_t>(mayor, static_cast<uint32_t>(og.getObj()) + 1);
        // /Size may be lower than the numbers really in use. With /Size 10 and an object 14 in the
        // table, the next number is 15, so new objects do not replace existing ones.
        a.siguiente = std::max(desde_size, mayor);
    });
    return a;
}

uint32_t Actualizacion::reservar() {
    // The highest number handed out is 0xFFFFFFFE, so `siguiente`, later written as /Size, still
    // fits in 32 bits.
    if (siguiente == 0xFFFFFFFFu)
        throw Error("el PDF no admite más objetos");
    return siguiente++;
}

// Looks first among the objects already put in this update, so successive edits build on each
// other, and then in the loaded file. The result is a copy: a change counts only after it is
// handed back to `poner`.
Diccionario Actualizacion::dic(uint32_t num, uint16_t gen) {
    if (auto it = objetos.find(num); it != objetos.end()) {
        if (auto *d = std::get_if<Diccionario>(&it->second.second.v))
            return *d;
        throw Error(formatear("el objeto {} {} no es un diccionario", num, it->second.first))
            .contexto("se esperaba un diccionario");
    }
    auto h = con_error_propio([&] { return doc.qpdf().getObject(static_cast<int>(num), gen); });
    if (num > 0x7FFFFFFF || h.isNull())
        throw Error(formatear("no existe el objeto {} {}", num, gen));
    if (!h.isDictionary())
        throw Error(formatear("el objeto {} {} es {}", num, gen, nombre_de_tipo(h)))
            .contexto("se esperaba un diccionario");
    return std::get<Diccionario>(desde_qpdf(h).v);
}

Ref Actualizacion::raiz() {
    auto r = con_error_propio([&] { return doc.qpdf().getTrailer().getKey("/Root"); });
    if (!r.isIndirect())
        throw Error(r.isNull() ? "el tráiler no tiene /Root" : "/Root no es una referencia");
    return Ref{static_cast<uint32_t>(r.getObjectID()), static_cast<uint16_t>(r.getGeneration())};
}

// Keyed by number alone, so a second call for the same number replaces both the earlier object and
// its generation.
void Actualizacion::poner(uint32_t num, uint16_t gen, Objeto o) {
    objetos[num] = {gen, std::move(o)};
}

namespace {

bool espacio_ascii(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Reads the offset after the last `startxref`, the one belonging to the newest section. The number
// must end within the 31 bytes looked at and its whole token must be digits: "\n1234\n%%EOF" gives
// 1234, while "12x" fails.
uint64_t previo(std::span<const uint8_t> b) {
    const char *clave = "startxref";
    const std::string_view k(clave);
    if (b.size() < k.size())
        throw Error("no se encuentra «startxref» en el PDF original");
    std::string_view todo(reinterpret_cast<const char *>(b.data()), b.size());
    auto pos = todo.rfind(k);
    if (pos == std::string_view::npos)
        throw Error("no se encuentra «startxref» en el PDF original");
    auto tras = todo.substr(pos + k.size(), 31);
    if (!unicode::es_utf8_valido(tras))
        throw Error("no se encuentra «startxref» en el PDF original");
    size_t i = 0;
    while (i < tras.size() && espacio_ascii(tras[i]))
        ++i;
    size_t j = i;
    while (j < tras.size() && !espacio_ascii(tras[j]))
        ++j;
    auto pieza = tras.substr(i, j - i);
    // `from_chars` does not take a plus sign, so a single leading one is removed first.
    if (!pieza.empty() && pieza[0] == '+')
        pieza.remove_prefix(1);
    uint64_t v = 0;
    auto r = std::from_chars(pieza.data(), pieza.data() + pieza.size(), v);
    if (pieza.empty() || r.ec != std::errc() || r.ptr != pieza.data() + pieza.size())
        throw Error("no se encuentra «startxref» en el PDF original");
    return v;
}

size_t saltar_espacios(std::span<const uint8_t> b, size_t i) {
    while (i < b.size() && espacio_ascii(b[i]))
        ++i;
    return i;
}

bool empieza_xref(std::span<const uint8_t> b, uint64_t off) {
    if (off >= b.size())
        return false;
    size_t i = saltar_espacios(b, off);
    return b.size() - i >= 4 && std::memcmp(b.data() + i, "xref", 4) == 0;
}

// Accepts the `xref` keyword or the header of an object, which is how a cross-reference stream
// begins. It checks only the shape of that header, not that the object really is such a stream.
bool parece_xref(std::span<const uint8_t> b, uint64_t off) {
    if (off >= b.size())
        return false;
    if (empieza_xref(b, off))
        return true;
    size_t i = saltar_espacios(b, off);
    std::string_view v(reinterpret_cast<const char *>(b.data()) + i,
                       std::min<size_t>(32, b.size() - i));
    std::vector<std::string_view> piezas;
    size_t k = 0;
    while (k < v.size() && piezas.size() < 3) {
        while (k < v.size() && espacio_ascii(v[k]))
            ++k;
        size_t ini = k;
        while (k < v.size() && !espacio_ascii(v[k]))
            ++k;
        if (k > ini)
            piezas.push_back(v.substr(ini, k - ini));
    }
    auto cifras = [](std::string_view s) {
        return !s.empty() &&
               std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // Only the first three letters count because the dictionary may follow without a space: "12 0
    // obj<</Type" splits into `12`, `0` and `obj<</Type`.
    return piezas.size() == 3 && cifras(piezas[0]) && cifras(piezas[1]) &&
           piezas[2].substr(0, 3) == "obj";
}

// Finds how many bytes precede %PDF- when the file counts its offsets from that header. With 10
// bytes in front and `startxref` 500, a section found at 510 but not at 500 gives 10. The offset
// as written is tried first, and 0 is the answer when neither place looks right.
uint64_t desplazamiento(std::span<const uint8_t> b, uint64_t prev) {
    size_t limite = std::min<size_t>(b.size(), 1024);
    size_t k = 0;
    bool hallado = false;
    for (size_t i = 0; i + 5 <= limite; ++i)
        if (std::memcmp(b.data() + i, "%PDF-", 5) == 0) {
            k = i;
            hallado = true;
            break;
        }
    if (!hallado || k == 0 || parece_xref(b, prev))
        return 0;
    if (prev + k < b.size() && parece_xref(b, prev + k))
        return k;
    return 0;
}

Cadena azar16() {
    auto r = util::aleatorio(16);
    return Cadena{std::string(r.begin(), r.end()), true};
}

} // namespace

Actualizacion::Escrito Actualizacion::escribir() && {
    Escrito e;
    Bytes &d = e.bytes;
    d.assign(base.begin(), base.end());
    // Keeps the first new object from running into the last line of the original.
    if (d.empty() || (d.back() != '\n' && d.back() != '\r'))
        d.push_back('\n');

    uint64_t prev = previo(base);
    uint64_t shift = desplazamiento(base, prev);
    // The new section takes the form of the one it follows: a classic table after a table,
    // otherwise a cross-reference stream.
    bool tabla = prev + shift < base.size() && empieza_xref(base, prev + shift);

    std::vector<uint32_t> numeros;
    for (const auto &[n, _] : objetos)
        numeros.push_back(n);
    // A number present in both maps is listed once; a repeat would write the object twice and
    // break the runs made by `contiguos`.
    for (const auto &[n, _] : crudos)
        if (!objetos.count(n))
            numeros.push_back(n);
    std::sort(numeros.begin(), numeros.end());
    auto generacion = [&](uint32_t n) -> uint16_t {
        auto it = objetos.find(n);
        return it == objetos.end() ? 0 : it->second.first;
    };

    for (uint32_t n : numeros) {
        // Positions are real places in the output buffer. `shift` is taken off only where an
        // offset is written into the file.
        e.posiciones[n] = d.size();
        anadir(d, detalle::a_texto(n) + " " + detalle::a_texto(generacion(n)) + " obj\n");
        // Raw bytes win over an object with the same number, which then supplies only the
        // generation.
        if (auto c = crudos.find(n); c != crudos.end())
            d.insert(d.end(), c->second.begin(), c->second.end());
        else
            ser(objetos.at(n).second, d);
        anadir(d, "\nendobj\n");
    }

    Diccionario trailer;
    con_error_propio([&] {
        auto t = doc.qpdf().getTrailer();
        // Passing false for `raiz` keeps an indirect /Root or /Info as a reference instead of
        // copying its contents into the trailer.
        for (const char *k : {"/Root", "/Info"})
            if (t.hasKey(k) && !t.getKey(k).isNull())
                trailer.poner(k + 1, convertir(t.getKey(k), 0, false));
        Arreglo id;
        auto viejo = t.getKey("/ID");
        // The first half of /ID identifies the document across its updates and is kept if there is
        // one; the second is new for each update.
        if (viejo.isArray() && viejo.getArrayNItems() > 0)
            id.push_back(convertir(viejo.getArrayItem(0), 0, false));
        else
            id.push_back(azar16());
        id.push_back(azar16());
        trailer.poner("ID", std::move(id));
    });
    // Written as it was read, without adding `shift`, so it counts from the same point as the
    // offsets written below.
    trailer.poner("Prev", static_cast<int64_t>(std::min<uint64_t>(prev, INT64_MAX)));

    if (tabla) {
        uint64_t xref = d.size() - shift;
        anadir(d, "xref\n");
        for (auto [primero, cuenta] : contiguos(numeros)) {
            anadir(d, detalle::a_texto(primero) + " " + detalle::a_texto(cuenta) + "\n");
            for (uint32_t n = primero; n < primero + cuenta; ++n) {
                char linea[32];
                // Each row must be exactly 20 bytes, because readers find entries by multiplying:
                // ten digits, a space, five digits, a space, `n` and a two-byte line end. Offset
                // 1234 with generation 0 gives "0000001234 00000 n".
                std::snprintf(linea, sizeof linea, "%010llu %05u n\r\n",
                              static_cast<unsigned long long>(e.posiciones[n] - shift),
                              static_cast<unsigned>(generacion(n)));
                anadir(d, linea);
            }
        }
        trailer.poner("Size", static_cast<int64_t>(siguiente));
        anadir(d, "trailer\n");
        ser_dic(trailer, d);
        anadir(d, "\nstartxref\n" + detalle::a_texto(xref) + "\n%%EOF\n");
        return e;
    }

    // The stream is an object too and lists itself. Its number is reserved before /Size is set, so
    // /Size covers it.
    uint32_t n = reservar();
    uint64_t pos = d.size();
    e.posiciones[n] = pos;
    numeros.push_back(n);
    Bytes filas;
    // Rows follow the order of `numeros`, while /Index below comes from a sorted copy. They agree
    // because `numeros` was sorted and `n` goes last, which requires every other number to be
    // below `siguiente`, as those from the file or from `reservar` are.
    for (uint32_t num : numeros) {
        uint64_t off = e.posiciones[num] - shift;
        // The offset column is four bytes wide, so a larger value would be cut short without this
        // test.
        if (off > 0xFFFFFFFFu)
            throw Error("el archivo es demasiado grande para una actualización incremental");
        uint16_t g = num == n ? 0 : generacion(num);
        filas.push_back(1);
        for (int i = 3; i >= 0; --i)
            filas.push_back(static_cast<uint8_t>(off >> (8 * i)));
        filas.push_back(static_cast<uint8_t>(g >> 8));
        filas.push_back(static_cast<uint8_t>(g & 0xFF));
    }
    Flujo f;
    // A cross-reference stream has no separate trailer; its own dictionary carries /Root, /ID and
    // /Prev.
    f.dic = std::move(trailer);
    f.dic.poner("Type", nombre("XRef"));
    f.dic.poner("Size", static_cast<int64_t>(siguiente));
    Arreglo indice;
    for (auto [primero, cuenta] : contiguos(numeros)) {
        indice.push_back(static_cast<int64_t>(primero));
        indice.push_back(static_cast<int64_t>(cuenta));
    }
    f.dic.poner("Index", std::move(indice));
    // Column widths in bytes: type, offset and generation, seven per row. Offset 0x1234 with
    // generation 0 is stored as 01 00 00 12 34 00 00.
    f.dic.poner("W", Arreglo{1, 4, 2});
    f.datos = std::move(filas);
    anadir(d, detalle::a_texto(n) + " 0 obj\n");
    ser(f, d);
    anadir(d, "\nendobj\nstartxref\n" + detalle::a_texto(pos - shift) + "\n%%EOF\n");
    return e;
}

std::map<Ref, Ref> copiar_documento(Actualizacion &a, QPDF &otro) {
    // The objects the file holds (its cross-reference table, already sorted): getAllObjects would
    // also list the nulls qpdf makes for references to missing objects.
    std::vector<QPDFObjectHandle> todos = con_error_propio([&] {
        std::vector<QPDFObjectHandle> r;
        for (const auto &[og, entrada] : otro.getXRefTable())
            r.push_back(otro.getObject(og));
        return r;
    });
    std::map<Ref, Ref> mapa;
    // Every object gets its new number before any is copied, because an object may refer to one
    // that comes later, or back to itself. The copies all take generation 0.
    for (auto &o : todos)
        mapa[Ref{static_cast<uint32_t>(o.getObjectID()),
                 static_cast<uint16_t>(o.getGeneration())}] = Ref{a.reservar(), 0};
    for (auto &o : todos) {
        Ref viejo{static_cast<uint32_t>(o.getObjectID()), static_cast<uint16_t>(o.getGeneration())};
        a.poner(mapa[viejo].num, 0, renumerar(desde_qpdf(o), mapa));
    }
    return mapa;
}

// Rebuilds the value with its references translated through `mapa`, going down into arrays,
// dictionaries and stream dictionaries; `o` itself is left untouched.
Objeto renumerar(const Objeto &o, const std::map<Ref, Ref> &mapa) {
    if (auto *r = std::get_if<Ref>(&o.v)) {
        auto it = mapa.find(*r);
        return it == mapa.end() ? *r : it->second;
    }
    if (auto *a = std::get_if<Arreglo>(&o.v)) {
        Arreglo c;
        for (auto &x : *a)
            c.push_back(renumerar(x, mapa));
        return c;
    }
    auto dic = [&](const Diccionario &d) {
        Diccionario c;
        for (auto &e : d.entradas)
            c.entradas.push_back({e.clave, renumerar(e.valor, mapa)});
        return c;
    };
    if (auto *d = std::get_if<Diccionario>(&o.v))
        return dic(*d);
    if (auto *f = std::get_if<Flujo>(&o.v)) {
        Flujo c{dic(f->dic), f->datos};
        // The source may hold /Length as a reference to another object, so the actual byte count
        // replaces it.
        c.dic.poner("Length", static_cast<int64_t>(c.datos.size()));
        return c;
    }
    return o;
}

} // namespace plumara_core::firma::escritura

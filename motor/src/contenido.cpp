/*
 * Turns a page's content streams into a flat list of operations and writes changed lists back into
 * the PDF. Reading goes from the /Contents entries through bounded decoding to a qpdf callback
 * parser that gathers operands until an operator arrives; streams that cut an object between them
 * are parsed joined, and their operations are dealt back by position. `reescribir` hands the list
 * to a callback, regroups the result by stream, compares the serialized text before and after, and
 * stores what changed. The stream position ties these steps together, so streams, groups and texts
 * must stay in /Contents order.
 */
#include "motor/contenido.h"

#include "motor/error.h"
#include "motor/flujo_acotado.h"
#include "motor/objetos.h"
#include "motor/plumara_core.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <set>

#include <qpdf/QPDFExc.hh>
#include <zlib.h>

namespace plumara_core::contenido {

namespace {

// Caps for untrusted content: decoded bytes of one stream and operations of one page.
constexpr size_t MAXIMO_BYTES = 256u << 20;
constexpr size_t MAXIMO_OPERACIONES = 8'000'000;

const char *const DEMASIADAS = "el contenido de la página tiene demasiadas operaciones";
// qpdf gives up nesting past 500 levels and then warns once for every token left.
constexpr size_t MAXIMO_ANIDAMIENTO = 500;
const char *const ANIDA = "el contenido de la página anida demasiadas listas o diccionarios";

// NUL counts as white space in PDF syntax, which `std::isspace` does not cover.
bool blanco(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

// Content bytes as a tokenizer sees their structure: the deepest nesting of arrays and
// dictionaries, and whether the bytes end inside an array, a dictionary or a string, or close one
// they never opened (an object cut at the end or start of a stream, whose other part is in the
// neighbouring stream of the page's /Contents). Strings, comments and inline image data do not
// nest.
struct Estructura {
    size_t mayor = 0;
    bool cortada = false;
};

// One pass over the raw bytes that builds no objects, so the depth is known before qpdf parses;
// `d` is the current depth. In `[(a]b) 1` the string hides the inner bracket and the array stays
// open, which gives `mayor` 1 and `cortada` true.
Estructura estructura(const std::string &b) {
    Estructura r;
    long d = 0;
    const size_t n = b.size();
    for (size_t i = 0; i < n; ++i) {
        char c = b[i];
        if (c == '%') {
            while (i < n && b[i] != '\n' && b[i] != '\r')
                ++i;
        } else if (c == '(') {
            // Parentheses nest inside a string and a backslash skips the byte after it, so
            // `(a\)(b))` ends at its last parenthesis.
            int abiertos = 1;
            while (++i < n && abiertos > 0) {
                if (b[i] == '\\')
                    ++i;
                else if (b[i] == '(')
                    ++abiertos;
                else if (b[i] == ')')
                    --abiertos;
            }
            r.cortada = r.cortada || abiertos > 0;
            // The loop condition has already moved past the closing parenthesis; stepping back
            // lets the outer `++i` land on the byte after the string instead of skipping it.
            --i;
        } else if (c == '[' || (c == '<' && i + 1 < n && b[i + 1] == '<')) {
            r.mayor = std::max(r.mayor, static_cast<size_t>(++d));
            // Steps over the second byte of `<<`, which would otherwise be taken for the start of
            // a hexadecimal string.
            i += c == '<';
        } else if (c == ']' || (c == '>' && i + 1 < n && b[i + 1] == '>')) {
            if (--d < 0) {
                r.cortada = true;
                // Depth must not stay negative: after `]]` it would be -2, and the next `[` would
                // cast -1 to `size_t`, a huge depth that breaks the nesting limit.
                d = 0;
            }
            i += c == '>';
        } else if (c == '<') {
            while (i < n && b[i] != '>')
                ++i;
            r.cortada = r.cortada || i == n;
        } else if (c == 'I' && i + 2 < n && b[i + 1] == 'D' && blanco(b[i + 2]) &&
                   (i == 0 || blanco(b[i - 1]))) {
            // Inline image data runs to an "EI" between white space.
            for (i += 3; i + 2 < n && !(blanco(b[i]) && b[i + 1] == 'E' && b[i + 2] == 'I' &&
                                        (i + 3 == n || blanco(b[i + 3])));
                 ++i)
                ;
        }
    }
    r.cortada = r.cortada || d != 0;
    return r;
}

const char *const SIN_DESCOMPRIMIR =
    "el contenido de la página no se puede descomprimir: estructura aún no soportada";

// Parser state machine: operands pile up in `operandos_` until an operator turns them into an
// operation. Between "BI" and "EI" they go to `imagen_` instead, so an inline image becomes a
// single "BI" operation with its dictionary entries as operands and its bytes in `datos`.
class Lector : public QPDFObjectHandle::ParserCallbacks {
public:
    // Both references must outlive the parse, and `bytes` must be the very bytes being parsed,
    // because token offsets are used as indexes into it. `lugares` may be null.
    Lector(std::vector<Operacion> &ops, const std::string &bytes, std::vector<size_t> *lugares)
        : ops_(ops), bytes_(bytes), lugares_(lugares) {}

    void handleObject(QPDFObjectHandle o, size_t desde, size_t largo) override {
        // Once `medir_imagen` has taken an image whole, the tokens qpdf still reports from inside
        // its data, and the "EI" itself, are dropped here.
        if (desde < saltar_hasta_)
            return;
        lugar_ = desde;
        if (en_imagen_) {
            if (o.isInlineImage()) {
                imagen_.datos = o.getInlineImageValue();
                con_datos_ = true;
                return;
            }
            if (!o.isOperator()) {
                imagen_.operandos.push_back(o);
                return;
            }
            std::string op = o.getOperatorValue();
            if (op == "ID") {
                // Image data starts after "ID" and one white-space byte. If "ID" ends the content
                // this lies past the end, which later uses check for.
                tras_id_ = desde + largo + 1;
                medir_imagen();
                return;
            }
            // Any operator other than "ID" ends the image. "EI" is consumed, since `escribir` adds
            // it again; another operator means "EI" was absent, and it is kept as an operation of
            // its own.
            cerrar_imagen();
            if (op == "EI")
                return;
            operar(std::move(op));
            return;
        }
        if (!o.isOperator()) {
            operandos_.push_back(o);
            return;
        }
        std::string op = o.getOperatorValue();
        if (op == "BI") {
            operandos_.clear();
            lugar_imagen_ = desde;
            imagen_ = Operacion{"BI", {}, {}};
            en_imagen_ = true;
            con_datos_ = false;
            // `npos` means that no "ID" has been seen, so `handleEOF` finds no data to recover.
            tras_id_ = std::string::npos;
            return;
        }
        operar(std::move(op));
    }

    // An image cut off by the end of the stream keeps the bytes after "ID".
    void handleEOF() override {
        // The last byte stands in as the place of leftover operands, so in joined content they
        // fall to the last stream.
        lugar_ = bytes_.empty() ? 0 : bytes_.size() - 1;
        if (!en_imagen_) {
            // Operands whose operator is in the next stream stay here, with no operator.
            if (!operandos_.empty())
                operar("");
            return;
        }
        // The added space separates the data from the "EI" that `escribir` puts directly after it.
        if (!con_datos_ && tras_id_ < bytes_.size())
            imagen_.datos = bytes_.substr(tras_id_) + " ";
        cerrar_imagen();
    }

private:
    // An unfiltered image's data has a known length: it is taken whole, even when it holds "EI",
    // as long as "EI" follows it. Otherwise the parser's own search for "EI" stands.
    void medir_imagen() {
        // Called at "ID", when the dictionary is complete. A plain return leaves the image open,
        // and the data token that qpdf delivers next fills it.
        auto d = diccionario_en_linea(imagen_);
        auto entero = [&](const char *corto, const char *largo) -> int64_t {
            auto v = d.getKey(corto);
            if (v.isNull())
                v = d.getKey(largo);
            // -1 stands for a missing or non-integer entry and fails the range check below.
            return v.isInteger() ? v.getIntValue() : -1;
        };
        if (!d.getKey("/F").isNull() || !d.getKey("/Filter").isNull())
            return;
        int64_t w = entero("/W", "/Width"), h = entero("/H", "/Height");
        int64_t bpc = entero("/BPC", "/BitsPerComponent"), componentes = -1;
        auto mascara = d.getKey("/IM").isNull() ? d.getKey("/ImageMask") : d.getKey("/IM");
        // A mask has one bit per pixel whatever the dictionary says about depth or colour.
        if (mascara.isBool() && mascara.getBoolValue()) {
            componentes = 1;
            bpc = 1;
        } else {
            auto cs = d.getKey("/CS").isNull() ? d.getKey("/ColorSpace") : d.getKey("/CS");
            // Other colour spaces, such as an array or a resource name, leave `componentes` at -1,
            // and the image is not measured.
            std::string n = cs.isName() ? cs.getName() : "";
            if (n == "/G" || n == "/DeviceGray")
                componentes = 1;
            else if (n == "/RGB" || n == "/DeviceRGB")
                componentes = 3;
            else if (n == "/CMYK" || n == "/DeviceCMYK")
                componentes = 4;
        }
        // With these limits a row takes at most 8,000,000 bytes and the image 8·10^12, so the
        // 64-bit products cannot overflow.
        if (w <= 0 || h <= 0 || componentes <= 0 || bpc <= 0 || bpc > 16 || w > 1'000'000 ||
            h > 1'000'000)
            return;
        // Rows are padded to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes, so 3
        // rows take 6.
        uint64_t fila = (static_cast<uint64_t>(w) * componentes * bpc + 7) / 8;
        uint64_t total = fila * static_cast<uint64_t>(h);
        // The first test keeps the subtraction from wrapping when "ID" was the last thing in the
        // content.
        if (tras_id_ > bytes_.size() || total > bytes_.size() - tras_id_)
            return;
        size_t p = tras_id_ + total;
        while (p < bytes_.size() && std::isspace(static_cast<unsigned char>(bytes_[p])))
            ++p;
        if (p + 2 > bytes_.size() || bytes_.compare(p, 2, "EI") != 0)
            return;
        // "EI" must be a whole token, followed by the end, white space or a byte that opens
        // another token; "EIx" does not count.
        if (p + 2 < bytes_.size() && !std::isspace(static_cast<unsigned char>(bytes_[p + 2])) &&
            std::string_view("/[(<%").find(bytes_[p + 2]) == std::string_view::npos)
            return;
        // The white space before "EI" stays in the data, so writing the operation back reproduces
        // it.
        imagen_.datos = bytes_.substr(tras_id_, p - tras_id_);
        con_datos_ = true;
        saltar_hasta_ = p + 2;
        // Closed here because the "EI" token lies before `saltar_hasta_` and will be skipped.
        cerrar_imagen();
    }

    // Both kinds of operation enter the list here, which keeps `lugares_` index for index with
    // `ops_` and applies the cap: the 8,000,000th operation is accepted and the next one throws.
    void anadir(Operacion op, size_t lugar) {
        if (ops_.size() >= MAXIMO_OPERACIONES)
            throw Error(DEMASIADAS);
        ops_.push_back(std::move(op));
        if (lugares_)
            lugares_->push_back(lugar);
    }
    void operar(std::string op) {
        anadir(Operacion{std::move(op), std::move(operandos_), {}}, lugar_);
        // A moved-from vector has an unspecified state, so it is cleared before the next operands
        // arrive.
        operandos_.clear();
    }
    void cerrar_imagen() {
        en_imagen_ = false;
        anadir(std::move(imagen_), lugar_imagen_);
        imagen_ = {};
    }

    std::vector<Operacion> &ops_;
    const std::string &bytes_;
    std::vector<QPDFObjectHandle> operandos_;
    Operacion imagen_;
    bool en_imagen_ = false, con_datos_ = false;
    size_t tras_id_ = std::string::npos;
    size_t saltar_hasta_ = 0;
    // Where each operation's operator starts, when asked for.
    std::vector<size_t> *lugares_;
    size_t lugar_ = 0, lugar_imagen_ = 0;
};

// Recursive, so that the rules for strings, reals and names also reach the values inside arrays
// and dictionaries.
void escribir_objeto(std::string &s, QPDFObjectHandle o) {
    if (o.isString()) {
        s += o.unparseBinary();
    } else if (o.isReal()) {
        double v = o.getNumericValue();
        // PDF has no notation for infinity or NaN, so such a value is written as 0.
        s += std::isfinite(v) ? o.unparse() : "0";
    } else if (o.isArray()) {
        s += '[';
        bool primero = true;
        for (auto &e : o.aitems()) {
            if (!primero)
                s += ' ';
            primero = false;
            escribir_objeto(s, e);
        }
        s += ']';
    } else if (o.isDictionary()) {
        s += "<<";
        for (auto &[clave, valor] : o.ditems()) {
            s += plumara_core::texto_nombre(clave);
            s += ' ';
            escribir_objeto(s, valor);
            s += ' ';
        }
        s += ">>";
    } else if (o.isName()) {
        s += plumara_core::texto_nombre(o.getName());
    } else {
        s += o.unparse();
    }
}

// One entry per stream of /Contents, in page order. When `decodificado` is false, `ops` was parsed
// from the raw, still encoded bytes and must not be written back.
struct FlujoLeido {
    QPDFObjectHandle objeto;
    bool decodificado = true;
    std::vector<Operacion> ops;
    // Read as part of the page's joined streams (see `leer_juntos`).
    bool unido = false;
};

std::vector<FlujoLeido> leer_flujos(QPDFObjectHandle pag) {
    std::vector<FlujoLeido> r;
    for (auto &f : flujos_de(pag))
        r.push_back(FlujoLeido{f, true, {}});
    std::vector<QPDFObjectHandle> flujos;
    for (auto &l : r)
        flujos.push_back(l.objeto);
    // The results are parallel to `flujos`, so index `i` means the same stream in `r` and in
    // `leidos`.
    auto leidos = leer_juntos(flujos);
    for (size_t i = 0; i < r.size(); ++i) {
        r[i].decodificado = leidos.decodificados[i];
        r[i].ops = std::move(leidos.ops[i]);
        r[i].unido = leidos.unidos;
    }
    return r;
}

// Stream ids that another page's /Contents lists, and those listed twice in this page's.
std::set<QPDFObjGen> compartidos(QPDF &pdf, QPDFObjectHandle pag,
                                 const std::vector<FlujoLeido> &propios) {
    // `vistos` holds this page's own ids; a failed insertion reveals a stream the page lists
    // twice. `reescribir` copies the streams returned here instead of changing them in place.
    std::set<QPDFObjGen> vistos, r;
    for (auto &f : propios)
        if (!vistos.insert(f.objeto.getObjGen()).second)
            r.insert(f.objeto.getObjGen());
    for (auto otra : pdf.getAllPages()) {
        if (otra.getObjGen() == pag.getObjGen())
            continue;
        auto c = otra.getKey("/Contents");
        std::vector<QPDFObjectHandle> lista =
            c.isArray() ? c.getArrayAsVector() : std::vector<QPDFObjectHandle>{c};
        // A page without /Contents gives a single null here, which is not indirect and so matches
        // nothing.
        for (auto &e : lista)
            if (e.isIndirect() && vistos.count(e.getObjGen()))
                r.insert(e.getObjGen());
    }
    return r;
}

// A new stream with the same dictionary, put in place of the one at `posicion` of this page.
QPDFObjectHandle copiar_para_pagina(QPDF &pdf, QPDFObjectHandle pag, size_t posicion,
                                    QPDFObjectHandle original) {
    // With its own dictionary, the copy can change filter and length without touching the
    // original. The stream data is not carried over: the caller must store it afterwards, as
    // `reescribir` does with `guardar_datos`.
    auto dic = original.getDict().shallowCopy();
    auto nuevo = flujo_nuevo(pdf);
    nuevo.replaceDict(dic);
    auto c = pag.getKey("/Contents");
    if (c.isArray()) {
        auto lista = c.getArrayAsVector();
        lista.at(posicion) = nuevo;
        // A new array is set rather than the old one edited, so another page that refers to the
        // same array object keeps its entries.
        pag.replaceKey("/Contents", QPDFObjectHandle::newArray(lista));
    } else {
        pag.replaceKey("/Contents", nuevo);
    }
    return nuevo;
}

} // namespace

namespace {

// Like `leer`; with `lugares`, also where each operation's operator starts in `bytes`.
std::vector<Operacion> leer_con_lugares(const std::string &bytes, std::vector<size_t> *lugares) {
    std::vector<Operacion> ops;
    if (bytes.empty())
        return ops;
    // Checked before parsing, because past this depth qpdf would give up and flood the warnings.
    if (estructura(bytes).mayor > MAXIMO_ANIDAMIENTO)
        throw Error(ANIDA);
    Lector lector(ops, bytes, lugares);
    // Parsed operands keep a pointer to the QPDF that parsed them, so the scratch document lives
    // as long as the thread; each scratch stream is dropped again after parsing.
    thread_local std::unique_ptr<QPDF> aparte;
    con_error_propio([&] {
        if (!aparte) {
            aparte = std::make_unique<QPDF>();
            aparte->setSuppressWarnings(true);
            aparte->emptyPDF();
        }
        auto flujo = QPDFObjectHandle::newStream(aparte.get(), bytes);
        auto id = flujo.getObjGen();
        try {
            flujo.parseAsContents(&lector);
        } catch (...) {
            // The scratch stream is dropped on failure too; otherwise each bad content would stay
            // in the thread's document.
            aparte->replaceObject(id, QPDFObjectHandle::newNull());
            aparte->getWarnings();
            throw;
        }
        aparte->replaceObject(id, QPDFObjectHandle::newNull());
        // The scratch document would keep every warning of every page for the thread's life.
        aparte->getWarnings();
    });
    return ops;
}

} // namespace

std::vector<Operacion> leer(const std::string &bytes) {
    return leer_con_lugares(bytes, nullptr);
}

// Streams are parsed one by one unless an object is cut at a boundary. Joining needs at least two
// streams, all of them decoded, since raw bytes in the middle would spoil the parse of their
// neighbours.
Juntos leer_juntos(std::span<const QPDFObjectHandle> flujos) {
    Juntos r;
    std::vector<Datos> datos;
    for (auto &f : flujos) {
        datos.push_back(datos_de(f));
        r.decodificados.push_back(datos.back().decodificado);
    }
    r.ops.resize(flujos.size());
    r.unidos = flujos.size() > 1 &&
               std::all_of(datos.begin(), datos.end(), [](auto &d) { return d.decodificado; }) &&
               std::any_of(datos.begin(), datos.end(),
                           [](auto &d) { return estructura(d.bytes).cortada; });
    if (r.unidos) {
        std::string todo;
        std::vector<size_t> inicios;
        for (auto &d : datos) {
            inicios.push_back(todo.size());
            todo += d.bytes;
            // The line break keeps the last token of one stream from merging with the first of the
            // next, and makes the starts strictly increasing even when a stream is empty.
            todo += '\n';
        }
        std::vector<size_t> lugares;
        auto ops = leer_con_lugares(todo, &lugares);
        for (size_t i = 0; i < ops.size(); ++i) {
            // Finds the last start not after the operator. With `[(a)` and `] TJ` the starts are 0
            // and 5 and TJ is at 7, so `upper_bound` gives 2 and `k` is 1: the whole operation
            // goes to the second stream, although its array began in the first.
            auto k =
                std::upper_bound(inicios.begin(), inicios.end(), lugares[i]) - inicios.begin() - 1;
            r.ops[static_cast<size_t>(std::max<ptrdiff_t>(k, 0))].push_back(std::move(ops[i]));
        }
        return r;
    }
    // The parser's cap covers a single call, so the sum is checked here to hold the page to the
    // same limit.
    size_t total = 0;
    for (size_t i = 0; i < datos.size(); ++i) {
        r.ops[i] = leer(datos[i].bytes);
        total += r.ops[i].size();
        if (total > MAXIMO_OPERACIONES)
            throw Error(DEMASIADAS);
    }
    return r;
}

// Inverse of `leer`, with one operation per line, such as `1 0 0 rg`. An operation with an empty
// operator writes just its operands, which leaves them for the operator in the next stream.
std::string escribir(std::span<const Operacion> ops) {
    std::string s;
    for (const auto &op : ops) {
        if (op.operador == "BI") {
            s += "BI";
            for (const auto &o : op.operandos) {
                s += ' ';
                escribir_objeto(s, o);
            }
            // The single space after "ID" is the byte the reader skips; `datos` brings its own
            // white space before "EI".
            s += " ID ";
            s += op.datos;
            s += "EI\n";
            continue;
        }
        for (const auto &o : op.operandos) {
            escribir_objeto(s, o);
            s += ' ';
        }
        s += op.operador;
        s += '\n';
    }
    return s;
}

QPDFObjectHandle real(double v) {
    return objetos::real(v);
}

QPDFObjectHandle diccionario_en_linea(const Operacion &bi) {
    auto d = QPDFObjectHandle::newDictionary();
    // Operands are taken in key and value pairs: a pair whose key is not a name is skipped, an odd
    // last operand is ignored, and a repeated key keeps its last value.
    for (size_t i = 0; i + 1 < bi.operandos.size(); i += 2)
        if (QPDFObjectHandle clave = bi.operandos[i]; clave.isName())
            d.replaceKey(clave.getName(), bi.operandos[i + 1]);
    return d;
}

// Tries to decode and falls back to the raw bytes with the flag false, so the caller can still
// read the page but knows not to rewrite that stream.
Datos datos_de(QPDFObjectHandle flujo) {
    return con_error_propio([&] {
        FlujoAcotado<std::string> destino("contenido", MAXIMO_BYTES);
        bool intento = false, ok = false;
        try {
            ok = flujo.pipeStreamData(&destino, &intento, 0, qpdf_dl_specialized, true, false);
        } catch (const std::exception &) {
            ok = false;
        }
        // Tested before the fallback, so an oversized stream ends in this error and is not
        // returned raw.
        if (destino.excedido)
            throw Error("el contenido de la página es demasiado grande");
        bool filtrado = flujo.getDict().hasKey("/Filter");
        // `intento` tells whether qpdf applied the filters. Without /Filter the bytes are already
        // plain; with a filter that was not applied they are still encoded, and success alone
        // proves nothing.
        if (ok && (intento || !filtrado))
            return Datos{std::move(destino.bytes), true};
        auto crudo = flujo.getRawStreamData();
        return Datos{
            std::string(reinterpret_cast<const char *>(crudo->getBuffer()), crudo->getSize()),
            false};
    });
}

void guardar_datos(QPDFObjectHandle flujo, const std::string &datos, bool comprimir) {
    if (comprimir) {
        // `largo` enters as the buffer's capacity and leaves as the compressed size. For 100 bytes
        // of data a result of 80 is kept, while 81 is not, because 81 + 19 is not below 100.
        uLongf largo = compressBound(datos.size());
        std::string z(largo, '\0');
        if (compress2(reinterpret_cast<Bytef *>(z.data()), &largo,
                      reinterpret_cast<const Bytef *>(datos.data()), datos.size(), 9) == Z_OK &&
            largo + 19 < datos.size()) {
            z.resize(largo);
            flujo.replaceStreamData(z, QPDFObjectHandle::newName("/FlateDecode"),
                                    QPDFObjectHandle::newNull());
            return;
        }
    }
    // The null filter and parameters matter when the stream was compressed before: the old /Filter
    // must not describe plain bytes.
    flujo.replaceStreamData(datos, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
}

QPDFObjectHandle pagina(QPDF &pdf, uint32_t numero) {
    const auto &todas = con_error_propio(
        [&]() -> const std::vector<QPDFObjectHandle> & { return pdf.getAllPages(); });
    // Page numbers start at 1, so 0 is rejected before the subtraction below could wrap.
    if (numero == 0 || numero > todas.size())
        throw Error("página inexistente");
    return todas[numero - 1];
}

// Returns the entries in their order and without dropping any, so an index here is also the index
// in the /Contents array. A page without contents gives an empty list; an entry that is not a
// stream throws.
std::vector<QPDFObjectHandle> flujos_de(QPDFObjectHandle pag) {
    return con_error_propio([&] {
        auto c = pag.getKey("/Contents");
        std::vector<QPDFObjectHandle> lista;
        if (c.isNull())
            return lista;
        lista = c.isArray() ? c.getArrayAsVector() : std::vector<QPDFObjectHandle>{c};
        for (auto &f : lista)
            if (!f.isStream())
                throw Error(
                    formatear("el contenido de la página no es un flujo ({})",
                              f.isIndirect() ? f.getObjGen().unparse(' ') : nombre_de_tipo(f)));
        return lista;
    });
}

std::vector<OpPagina> operaciones(QPDF &pdf, uint32_t numero) {
    auto leidos = leer_flujos(pagina(pdf, numero));
    std::vector<OpPagina> r;
    for (size_t i = 0; i < leidos.size(); ++i) {
        auto id = leidos[i].objeto.getObjGen();
        for (auto &op : leidos[i].ops)
            r.push_back(OpPagina{id, i, std::move(op)});
    }
    return r;
}

// `cambio` receives the page's operations in order and may drop, edit, add or reorder them;
// `posicion` decides which stream each returned one is written to.
std::vector<uint8_t>
reescribir(std::span<const uint8_t> bytes, uint32_t numero,
           const std::function<std::vector<OpPagina>(std::vector<OpPagina>)> &cambio, bool forzar) {
    auto doc = cargar_para_modificar(bytes);
    QPDF &pdf = doc.qpdf();
    auto pag = pagina(pdf, numero);
    auto leidos = leer_flujos(pag);

    std::vector<OpPagina> actuales;
    // The operations are copied, not moved, because the originals are serialized again below to
    // detect changes.
    for (size_t i = 0; i < leidos.size(); ++i)
        for (auto &op : leidos[i].ops)
            actuales.push_back(OpPagina{leidos[i].objeto.getObjGen(), i, op});
    auto nuevas = cambio(std::move(actuales));

    std::vector<std::vector<Operacion>> grupos(leidos.size());
    for (auto &o : nuevas) {
        if (o.posicion >= grupos.size())
            throw Error("una operación nueva no pertenece a ningún flujo de la página");
        grupos[o.posicion].push_back(std::move(o.op));
    }

    // Worked out before the loop below starts replacing entries in this page's /Contents.
    auto comunes = con_error_propio([&] { return compartidos(pdf, pag, leidos); });
    std::vector<std::string> textos;
    std::vector<bool> cambiados;
    for (size_t i = 0; i < leidos.size(); ++i) {
        textos.push_back(escribir(grupos[i]));
        // Both sides go through the same writer, so spacing or number style in the original bytes
        // does not count as a change.
        cambiados.push_back(textos.back() != escribir(leidos[i].ops));
    }
    // Streams read joined are written whole, each with its own operations: one written alone
    // would leave its neighbour with the cut part of an object.
    bool todos = !leidos.empty() && leidos.front().unido &&
                 std::find(cambiados.begin(), cambiados.end(), true) != cambiados.end();
    for (size_t i = 0; i < leidos.size(); ++i) {
        auto &l = leidos[i];
        const std::string &texto = textos[i];
        bool cambiado = cambiados[i] || todos;
        // `forzar` also rewrites unchanged streams, except those that could not be decoded;
        // without it they keep their original bytes.
        if (!cambiado && (!forzar || !l.decodificado))
            continue;
        if (!l.decodificado)
            throw Error(SIN_DESCOMPRIMIR);
        con_error_propio([&] {
            // Read before the data is replaced, so a stream that had a filter is compressed again
            // and a plain one stays plain.
            bool filtrado = l.objeto.getDict().hasKey("/Filter");
            auto destino = l.objeto;
            if (comunes.count(l.objeto.getObjGen()))
                destino = copiar_para_pagina(pdf, pag, i, l.objeto);
            // For a stream the page lists twice, `destino` is a separate copy at each position, so
            // the two texts do not overwrite each other.
            guardar_datos(destino, texto, filtrado);
        });
    }
    return guardar_objetos(std::move(doc));
}

} // namespace plumara_core::contenido

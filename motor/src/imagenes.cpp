/*
 * Finds the images a page draws by replaying its content operations in order and keeping the
 * current matrix as a viewer would. The walk starts from a page id and its XObject resources, then
 * records an entry for each inline image or `Do` of an image, with its box computed from the
 * matrix in force at that point. Lookup by number and listing both run this walk afresh, so an
 * image number is simply a position in its result. The small matrix functions here also serve the
 * code that moves images, and they share one row-vector convention.
 */
#include "motor/imagenes.h"

#include "motor/contenido_objetos.h"
#include "motor/error.h"
#include "motor/fuentes.h"
#include "motor/unicode.h"

#include <cmath>
#include <limits>

namespace plumara_core::imagenes {

namespace {

// Drops a single leading slash, so "/Im0" becomes "Im0". Dictionary keys keep theirs, so the
// result does not work as a lookup key.
std::string texto_nombre(const std::string &nombre) {
    std::string_view sin_barra(nombre);
    if (!sin_barra.empty() && sin_barra[0] == '/')
        sin_barra.remove_prefix(1);
    return unicode::u32_a_utf8(unicode::utf8_a_u32(sin_barra));
}

// An array gives nothing, even one holding a single name, and so does a name stored as an indirect
// object.
std::optional<std::string> filtro_de(QPDFObjectHandle v) {
    if (v.isIndirect() || !v.isName())
        return std::nullopt;
    return texto_nombre(v.getName());
}

// Zero stands for absent, indirect and non-integer values alike, so callers cannot tell these
// apart from a real 0.
int64_t entero_directo(QPDFObjectHandle v) {
    return !v.isIndirect() && v.isInteger() ? v.getIntValue() : 0;
}

// The first of two keys that is present decides (inline images abbreviate).
QPDFObjectHandle clave(QPDFObjectHandle dic, const char *corta, const char *larga) {
    // Presence alone decides: a short key whose value has the wrong type still hides a usable long
    // one.
    auto claves = dic.getDictAsMap();
    if (auto it = claves.find(corta); it != claves.end())
        return it->second;
    if (auto it = claves.find(larga); it != claves.end())
        return it->second;
    return QPDFObjectHandle::newNull();
}

// An image XObject named by a `Do` operand, or nothing for anything else.
std::optional<QPDFObjectHandle> imagen_de(QPDFObjectHandle xobjs, const Operacion &op) {
    if (op.operandos.empty())
        return std::nullopt;
    QPDFObjectHandle nombre = op.operandos[0];
    if (!nombre.isName())
        return std::nullopt;
    auto entradas = xobjs.getDictAsMap();
    auto it = entradas.find(nombre.getName());
    if (it == entradas.end() || !it->second.isIndirect() || !it->second.isStream())
        return std::nullopt;
    auto subtipo = it->second.getDict().getKey("/Subtype");
    if (!subtipo.isName() || subtipo.getName() != "/Image")
        return std::nullopt;
    return it->second;
}

} // namespace

QPDFObjGen pagina_id(QPDF &pdf, uint32_t pagina) {
    const auto &todas = con_error_propio(
        [&]() -> const std::vector<QPDFObjectHandle> & { return pdf.getAllPages(); });
    // `pagina` counts from 0 but the message counts from 1: asking for 3 in a three-page document
    // reports page 4. Widening before the addition keeps the largest uint32_t from wrapping to 0.
    if (pagina >= todas.size())
        throw Error(formatear("el documento tiene {} páginas; no existe la {}", todas.size(),
                              static_cast<uint64_t>(pagina) + 1));
    return todas[pagina].getObjGen();
}

QPDFObjectHandle xobjetos(QPDF &pdf, QPDFObjGen pagina) {
    try {
        auto recursos = fuentes::recursos_efectivos(pdf, pagina);
        if (recursos) {
            auto x = recursos->getKey("/XObject");
            if (x.isDictionary())
                return x.shallowCopy();
        }
    } catch (...) {
        // Whatever cannot be read names no image.
    }
    return QPDFObjectHandle::newDictionary();
}

Caja caja_de(const Matriz &m) {
    const float grande = std::numeric_limits<float>::max();
    // Starts inside out, so the first usable corner sets both ends of each axis. The matrix {200,
    // 0, 0, 100, 50, 60} gives [50, 60, 250, 160]; an axis whose coordinates are all NaN stays
    // inside out.
    Caja c{grande, grande, -grande, -grande};
    const float esquinas[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const auto &p : esquinas) {
        float x = m[0] * p[0] + m[2] * p[1] + m[4];
        float y = m[1] * p[0] + m[3] * p[1] + m[5];
        if (!std::isnan(x))
            c[0] = std::min(c[0], x), c[2] = std::max(c[2], x);
        if (!std::isnan(y))
            c[1] = std::min(c[1], y), c[3] = std::max(c[3], y);
    }
    return c;
}

Operacion op_cm(const Matriz &m) {
    Operacion op{"cm", {}, {}};
    for (float v : m)
        op.operandos.push_back(contenido::real(v));
    return op;
}

// Order matters: scaling by 2 and then moving by 10 in x gives {2, 0, 0, 2, 10, 0}, while the
// reverse order gives a translation of 20.
Matriz producto(const Matriz &p, const Matriz &q) {
    return {p[0] * q[0] + p[1] * q[2],        p[0] * q[1] + p[1] * q[3],
            p[2] * q[0] + p[3] * q[2],        p[2] * q[1] + p[3] * q[3],
            p[4] * q[0] + p[5] * q[2] + q[4], p[4] * q[1] + p[5] * q[3] + q[5]};
}

std::optional<Matriz> inversa(const Matriz &m) {
    float det = m[0] * m[3] - m[1] * m[2];
    // Written as a negated comparison so that a NaN determinant is refused too. The limit is
    // absolute: a scale of 0.00001 on both axes is refused although it could be inverted.
    if (!(std::fabs(det) >= 1e-9f))
        return std::nullopt;
    return Matriz{m[3] / det,
                  -m[1] / det,
                  -m[2] / det,
                  m[0] / det,
                  (m[2] * m[5] - m[3] * m[4]) / det,
                  (m[1] * m[4] - m[0] * m[5]) / det};
}

std::vector<OpImagen> operaciones_imagen(QPDF &pdf, QPDFObjGen pagina) {
    auto xobjs = xobjetos(pdf, pagina);
    auto flujos = contenido::flujos_de(con_error_propio([&] { return pdf.getObject(pagina); }));
    Matriz ctm{1, 0, 0, 1, 0, 0};
    // Declared outside the stream loop, like the matrix, because a "q" in one stream may be closed
    // by a "Q" in a later one.
    std::vector<Matriz> pila;
    std::vector<OpImagen> r;
    size_t global = 0;
    for (auto &flujo : flujos) {
        // The same parser as every rewrite of the page, so the indices agree.
        auto ops = contenido::leer(contenido::datos_de(flujo).bytes);
        // `i` restarts with each stream while `global` runs on, and both advance for operations
        // that draw no image. Rewriting code finds the operation again by `global`.
        for (size_t i = 0; i < ops.size(); ++i, ++global) {
            const auto &op = ops[i];
            std::optional<QPDFObjectHandle> dic;
            bool en_linea = false;
            if (op.operador == "q") {
                pila.push_back(ctm);
            } else if (op.operador == "Q") {
                // An unmatched "Q" leaves the matrix as it is.
                if (!pila.empty()) {
                    ctm = pila.back();
                    pila.pop_back();
                }
            } else if (op.operador == "cm") {
                if (op.operandos.size() == 6) {
                    Matriz m;
                    for (size_t k = 0; k < 6; ++k)
                        m[k] = contenido_objetos::num(op.operandos[k]);
                    // The new matrix applies before the old one: after a move by (10, 20), a "cm"
                    // of 100 0 0 50 0 0 gives {100, 0, 0, 50, 10, 20}.
                    ctm = producto(m, ctm);
                }
            } else if (op.operador == "Do") {
                if (auto x = con_error_propio([&] { return imagen_de(xobjs, op); }))
                    dic = x->getDict();
            } else if (op.operador == "BI") {
                dic = contenido::diccionario_en_linea(op);
                en_linea = true;
            }
            if (!dic)
                continue;
            OpImagen e;
            con_error_propio([&] {
                if (!en_linea)
                    e.nombre = texto_nombre(QPDFObjectHandle(op.operandos[0]).getName());
                e.filtro =
                    filtro_de(en_linea ? clave(*dic, "/F", "/Filter") : dic->getKey("/Filter"));
                e.ancho_px =
                    entero_directo(en_linea ? clave(*dic, "/W", "/Width") : dic->getKey("/Width"));
                e.alto_px = entero_directo(en_linea ? clave(*dic, "/H", "/Height")
                                                    : dic->getKey("/Height"));
                auto claves = dic->getDictAsMap();
                e.mascara = !en_linea && (claves.count("/SMask") || claves.count("/Mask"));
            });
            // Taken before the push, so it equals the entry's position in `r`, which `buscar`
            // relies on when it indexes by image number.
            e.indice = static_cast<uint32_t>(r.size());
            e.matriz = ctm;
            e.caja = caja_de(ctm);
            e.en_linea = en_linea;
            e.flujo = flujo.getObjGen();
            e.operacion = static_cast<uint32_t>(i);
            e.global = global;
            r.push_back(std::move(e));
        }
    }
    return r;
}

std::pair<QPDFObjGen, OpImagen> buscar(QPDF &pdf, uint32_t pagina, uint32_t imagen) {
    auto id = pagina_id(pdf, pagina);
    auto todas = operaciones_imagen(pdf, id);
    // Unlike the page error, this message repeats the number as given, counted from 0.
    if (imagen >= todas.size())
        throw Error(
            formatear("la página tiene {} imágenes; no existe la {}", todas.size(), imagen));
    return {id, std::move(todas[imagen])};
}

std::vector<ImagenPagina> listar(std::span<const uint8_t> bytes, uint32_t pagina) {
    auto doc = con_error_propio(
        [&] { return DocumentoObjetos::leer(std::vector<uint8_t>(bytes.begin(), bytes.end())); });
    auto ops = operaciones_imagen(doc.qpdf(), pagina_id(doc.qpdf(), pagina));
    // Copies just the base part of each entry: the stream id and operation positions are dropped,
    // since they refer to a document that ends with this call.
    return std::vector<ImagenPagina>(ops.begin(), ops.end());
}

Bytes guardar(DocumentoObjetos &&pdf) {
    return guardar_objetos(std::move(pdf));
}

} // namespace plumara_core::imagenes

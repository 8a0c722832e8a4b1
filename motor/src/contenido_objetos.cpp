/*
 * Pairs the drawing operators of a page's content with PDFium's page objects by walking both in
 * order. The object kinds come from PDFium through `tipos_de`, the operations from
 * `contenido::operaciones`, and one pass of `Alineador` joins them into units, throwing as soon as
 * count or kind disagree. `dibuja_texto` decides for the whole code which operators take a text
 * ordinal, so units, counts and extracted texts number them alike. Unit ranges are indices into
 * the page's operation list, and `quitar_unidades` needs them to come from the same content it is
 * given.
 */
#include "motor/contenido_objetos.h"

#include "motor/contenido_objetos_interno.h"
#include "motor/error.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace plumara_core::contenido_objetos {

namespace {

// Operators that only set state. `quitar_unidades` keeps them in place and the moving code repeats
// them elsewhere, so a change here affects both. q, Q and cm are not among them: inside a removed
// range they go with the drawing.
constexpr std::string_view ESTADO[] = {"Tf",  "Tc", "Tw", "Tz", "TL", "Ts", "Tr", "g",   "rg",
                                       "k",   "G",  "RG", "K",  "cs", "CS", "sc", "scn", "SC",
                                       "SCN", "gs", "w",  "J",  "j",  "M",  "d",  "ri",  "i"};
constexpr std::string_view CONSTRUCCION[] = {"m", "l", "c", "v", "y", "h", "re"};
constexpr std::string_view PINTURA[] = {"S", "s", "f", "F", "B", "b", "f*", "B*", "b*", "n"};

template <size_t N> bool en(const std::string &op, const std::string_view (&lista)[N]) {
    return std::find(std::begin(lista), std::end(lista), op) != std::end(lista);
}

// Walks the operations, matching each drawing operator with the next PDFium object.
class Alineador {
public:
    explicit Alineador(std::span<const TipoObjeto> tipos) : tipos_(tipos) {}

    std::vector<Unidad> recorrer(std::span<const Operacion> ops) {
        for (uint32_t idx = 0; idx < ops.size(); ++idx)
            paso(ops[idx], idx > 0 ? &ops[idx - 1] : nullptr, idx);
        // Leftover objects mean that some pairing may have slipped, so no units are returned at
        // all. The result is moved out and the counters are not reset, so an instance serves one
        // walk.
        if (pos_ != tipos_.size())
            throw Error(
                formatear("PDFium ve {} objetos y el contenido dibuja {}", tipos_.size(), pos_));
        return std::move(r_);
    }

private:
    void paso(const Operacion &o, const Operacion *previa, uint32_t idx) {
        const std::string &op = o.operador;
        // Inside a text block only BT, ET and text-showing operators count. q, Q and cm there do
        // not touch `ctm_`, and the unit keeps the matrix in force at its BT.
        if (en_texto_) {
            if (op == "BT")
                abrir(idx);
            else if (op == "ET")
                cerrar_texto(idx);
            else if (dibuja_texto(o, previa))
                texto();
            return;
        }
        if (op == "BT") {
            abrir(idx);
            en_texto_ = true;
        } else if (op == "ET") {
            cerrar_texto(idx);
        } else if (dibuja_texto(o, previa)) {
            texto();
        } else if (op == "q") {
            pila_.push_back(ctm_);
        } else if (op == "Q") {
            // A Q without its q is ignored and the current matrix stays.
            if (!pila_.empty()) {
                ctm_ = pila_.back();
                pila_.pop_back();
            }
        } else if (op == "cm") {
            // The new matrix goes on the left, as "cm" applies before what was in force. One
            // without exactly six operands changes nothing.
            if (o.operandos.size() == 6)
                ctm_ = por(matriz_de(o.operandos), ctm_);
        } else if (en(op, CONSTRUCCION)) {
            if (!abierta_)
                abrir(idx);
        } else if (op == "W" || op == "W*") {
            // The clipping mark precedes the painting operator that ends the path, so it is set on
            // the unit still open.
            if (abierta_)
                abierta_->recorte = true;
        } else if (en(op, PINTURA)) {
            if (!abierta_)
                return;
            // "n" ends a path without drawing, so it must not take a PDFium object. "re W n" gives
            // a unit with `recorte` set and no objects, while "re f" gives one with a single
            // Trazado.
            if (op != "n")
                abierta_->objetos.push_back(consumir({TipoObjeto::Trazado}));
            abierta_->fin = idx;
            r_.push_back(std::move(*abierta_));
            abierta_.reset();
        } else if (op == "Do") {
            // The operator does not tell an image from a form, so both kinds are accepted. A form
            // counts as one object and its own content is not walked.
            suelta(idx, {TipoObjeto::Imagen, TipoObjeto::Forma});
        } else if (op == "BI") {
            suelta(idx, {TipoObjeto::Imagen});
        } else if (op == "sh") {
            suelta(idx, {TipoObjeto::Sombreado});
        }
    }

    // Replaces any unit still open: a path begun but not painted before a BT leaves no unit. The
    // matrix is taken here, at the first operator of the range.
    void abrir(uint32_t idx) {
        abierta_ = Unidad{};
        abierta_->inicio = idx;
        abierta_->ctm = ctm_;
    }

    void cerrar_texto(uint32_t idx) {
        if (abierta_) {
            abierta_->fin = idx;
            r_.push_back(std::move(*abierta_));
            abierta_.reset();
        }
        en_texto_ = false;
    }

    // Text shown with no unit open still takes its object and its ordinal, otherwise every later
    // pairing would be off by one.
    void texto() {
        uint32_t objeto = consumir({TipoObjeto::Texto});
        if (abierta_) {
            abierta_->objetos.push_back(objeto);
            abierta_->textos.push_back(ordinal_);
        }
        ++ordinal_;
    }

    // A unit of one operation, stored without touching a path that may be open around it.
    void suelta(uint32_t idx, std::initializer_list<TipoObjeto> aceptados) {
        Unidad u;
        u.inicio = u.fin = idx;
        u.ctm = ctm_;
        u.objetos.push_back(consumir(aceptados));
        r_.push_back(std::move(u));
    }

    // Takes the next PDFium object and returns its index, or throws when none is left or its kind
    // is not accepted. No caller accepts `Otro`, so an object of that kind stops the alignment.
    uint32_t consumir(std::initializer_list<TipoObjeto> aceptados) {
        if (pos_ >= tipos_.size())
            throw Error("hay más dibujos en el contenido que objetos en PDFium");
        TipoObjeto t = tipos_[pos_];
        if (std::find(aceptados.begin(), aceptados.end(), t) == aceptados.end()) {
            std::string lista = "[";
            for (auto a : aceptados)
                lista += std::string(lista.size() > 1 ? ", " : "") + nombre(a);
            throw Error(formatear("el objeto {} de PDFium es {} y el contenido dibuja {}", pos_,
                                  nombre(t), lista + "]"));
        }
        return pos_++;
    }

    std::span<const TipoObjeto> tipos_;
    std::vector<Unidad> r_;
    std::optional<Unidad> abierta_;
    Matriz ctm_ = IDENTIDAD;
    std::vector<Matriz> pila_;
    // `pos_` counts objects of all kinds and `ordinal_` only texts: after a text, an image and a
    // text they are 3 and 2.
    uint32_t pos_ = 0, ordinal_ = 0;
    bool en_texto_ = false;
};

// Drops the stream of each operation but keeps one entry per operation, so an index here is also
// an index into the list `contenido::reescribir` hands out.
std::vector<Operacion> solo_operaciones(QPDF &pdf, uint32_t pagina) {
    std::vector<Operacion> r;
    for (auto &o : contenido::operaciones(pdf, pagina))
        r.push_back(std::move(o.op));
    return r;
}

} // namespace

// The order matters: a move by 10 in x (m) under a scale of 2 (c) gives [2 0 0 2 20 0], while the
// reverse product would move by 10.
Matriz por(const Matriz &m, const Matriz &c) {
    auto [a, b, cc, d, e, f] = c;
    return {m[0] * a + m[1] * cc, m[0] * b + m[1] * d,      m[2] * a + m[3] * cc,
            m[2] * b + m[3] * d,  m[4] * a + m[5] * cc + e, m[4] * b + m[5] * d + f};
}

// Missing operands stay 0 and those past the sixth are ignored.
Matriz matriz_de(const std::vector<QPDFObjectHandle> &operandos) {
    Matriz m{};
    for (size_t i = 0; i < 6 && i < operandos.size(); ++i)
        m[i] = num(operandos[i]);
    return m;
}

float determinante(const Matriz &c) {
    return c[0] * c[3] - c[1] * c[2];
}

// Inverts C in double to lose less precision, and divides by its determinant, so callers test that
// first. With C a scale of 2 and B the same moved up by 10, the result is [1 0 0 1 0 5]: 10 page
// units are 5 where C is in force.
Matriz relativa(const Matriz &b, const Matriz &c) {
    double det = double(c[0]) * c[3] - double(c[1]) * c[2];
    double i[6] = {c[3] / det,
                   -c[1] / det,
                   -c[2] / det,
                   c[0] / det,
                   (double(c[2]) * c[5] - double(c[3]) * c[4]) / det,
                   (double(c[1]) * c[4] - double(c[0]) * c[5]) / det};
    return {float(b[0] * i[0] + b[1] * i[2]),        float(b[0] * i[1] + b[1] * i[3]),
            float(b[2] * i[0] + b[3] * i[2]),        float(b[2] * i[1] + b[3] * i[3]),
            float(b[4] * i[0] + b[5] * i[2] + i[4]), float(b[4] * i[1] + b[5] * i[3] + i[5])};
}

const char *nombre(TipoObjeto t) {
    switch (t) {
    case TipoObjeto::Texto:
        return "Texto";
    case TipoObjeto::Trazado:
        return "Trazado";
    case TipoObjeto::Imagen:
        return "Imagen";
    case TipoObjeto::Forma:
        return "Forma";
    case TipoObjeto::Sombreado:
        return "Sombreado";
    case TipoObjeto::Otro:
        break;
    }
    return "Otro";
}

std::vector<TipoObjeto> tipos_de(const Pdfium &api, FPDF_PAGE pagina) {
    std::vector<TipoObjeto> r;
    int n = api.FPDFPage_CountObjects(pagina);
    for (int i = 0; i < n; ++i) {
        FPDF_PAGEOBJECT o = api.FPDFPage_GetObject(pagina, i);
        // An object that cannot be fetched becomes `Otro` instead of being skipped, so positions
        // in the list stay equal to PDFium's indices.
        switch (o ? api.FPDFPageObj_GetType(o) : 0) {
        case pdfium_cte::FPDF_PAGEOBJ_TEXT:
            r.push_back(TipoObjeto::Texto);
            break;
        case pdfium_cte::FPDF_PAGEOBJ_PATH:
            r.push_back(TipoObjeto::Trazado);
            break;
        case pdfium_cte::FPDF_PAGEOBJ_IMAGE:
            r.push_back(TipoObjeto::Imagen);
            break;
        case pdfium_cte::FPDF_PAGEOBJ_FORM:
            r.push_back(TipoObjeto::Forma);
            break;
        case pdfium_cte::FPDF_PAGEOBJ_SHADING:
            r.push_back(TipoObjeto::Sombreado);
            break;
        default:
            r.push_back(TipoObjeto::Otro);
        }
    }
    return r;
}

bool es_de_estado(const std::string &op) {
    return en(op, ESTADO);
}

bool muestra_texto(const std::string &op) {
    return op == "Tj" || op == "TJ" || op == "'" || op == "\"";
}

// Returns a reference into `o` or `previa`, so both must outlive its use.
const std::vector<QPDFObjectHandle> &operandos_de(const Operacion &o, const Operacion *previa) {
    if (o.operandos.empty() && previa && previa->operador.empty())
        return previa->operandos;
    return o.operandos;
}

bool dibuja_texto(const Operacion &o, const Operacion *previa) {
    const auto &operandos = operandos_de(o, previa);
    if (!muestra_texto(o.operador) || operandos.empty())
        return false;
    // The string is the last operand in all four operators; the " operator has two numbers before
    // it.
    QPDFObjectHandle x = operandos.back();
    if (o.operador != "TJ")
        return (x.isString() && !x.getStringValue().empty()) || (x.isName() && x.getName() != "/");
    if (!x.isArray())
        return false;
    bool algo = false;
    // A nested array rejects the whole operand, even after a string was found. [(A) -120 (B)]
    // draws, [-120] does not.
    for (auto &e : x.aitems()) {
        if (e.isArray())
            return false;
        algo = algo || (e.isString() && !e.getStringValue().empty());
    }
    return algo;
}

float num(QPDFObjectHandle o) {
    if (o.isInteger())
        return static_cast<float>(o.getIntValue());
    if (o.isReal())
        return static_cast<float>(o.getNumericValue());
    return 0;
}

std::vector<std::pair<QPDFObjGen, Operacion>> operaciones_pagina(QPDF &pdf, uint32_t pagina) {
    std::vector<std::pair<QPDFObjGen, Operacion>> r;
    for (auto &o : contenido::operaciones(pdf, pagina))
        r.emplace_back(o.flujo, std::move(o.op));
    return r;
}

std::vector<std::string> operadores(QPDF &pdf, uint32_t pagina) {
    std::vector<std::string> r;
    for (auto &o : contenido::operaciones(pdf, pagina))
        r.push_back(std::move(o.op.operador));
    return r;
}

uint32_t contar_texto(QPDF &pdf, uint32_t pagina) {
    uint32_t n = 0;
    auto ops = contenido::operaciones(pdf, pagina);
    for (size_t i = 0; i < ops.size(); ++i)
        n += dibuja_texto(ops[i].op, i > 0 ? &ops[i - 1].op : nullptr);
    return n;
}

std::vector<OpTexto> textos_de(std::span<const Operacion> ops) {
    // The text state that q and Q save and restore with the graphics state.
    struct Estado {
        std::optional<std::string> fuente;
        float tam = 0, tc = 0, tz = 100;
    };
    std::vector<OpTexto> r;
    Estado e;
    std::vector<Estado> pila;
    for (size_t i = 0; i < ops.size(); ++i) {
        const auto &o = ops[i];
        const Operacion *previa = i > 0 ? &ops[i - 1] : nullptr;
        if (o.operador == "Tf") {
            // The old font is dropped first, so a "Tf" whose first operand is not a name leaves no
            // font instead of the previous one.
            e.fuente.reset();
            if (QPDFObjectHandle n =
                    o.operandos.empty() ? QPDFObjectHandle::newNull() : o.operandos[0];
                n.isName())
                e.fuente = n.getName().substr(1);
            e.tam = o.operandos.size() == 2 ? num(o.operandos[1]) : 0;
        } else if (o.operador == "Tc" && o.operandos.size() == 1) {
            e.tc = num(o.operandos[0]);
        } else if (o.operador == "Tz" && o.operandos.size() == 1) {
            e.tz = num(o.operandos[0]);
        } else if (o.operador == "q") {
            pila.push_back(e);
        } else if (o.operador == "Q") {
            if (!pila.empty()) {
                e = pila.back();
                pila.pop_back();
            }
        } else if (muestra_texto(o.operador)) {
            const auto &operandos = operandos_de(o, previa);
            // Done before the drawing test, because the operator sets the character spacing for
            // later text even when its own string is empty.
            if (o.operador == "\"" && operandos.size() == 3)
                e.tc = num(operandos[1]);
            if (!dibuja_texto(o, previa))
                continue;
            OpTexto t;
            t.fuente = e.fuente;
            // With Tc 0.5, Tz 50 and size 10 this is 0.5 × 50 / 100 / 10 = 0.025 em. A size of 0
            // gives infinity or NaN, which the next line turns into 0.
            float em = e.tc * e.tz / 100 / e.tam;
            t.espaciado = e.tam != 0 && std::isfinite(em) ? em : 0;
            // Numbers are skipped, both the spacings of " and the kerning of "TJ", and each string
            // of an array stays a separate entry.
            for (QPDFObjectHandle a : operandos) {
                if (a.isString())
                    t.cadenas.push_back(a.getStringValue());
                else if (a.isArray())
                    for (auto &x : a.aitems())
                        if (x.isString())
                            t.cadenas.push_back(x.getStringValue());
            }
            r.push_back(std::move(t));
        }
    }
    return r;
}

std::vector<OpTexto> operaciones_texto(QPDF &pdf, uint32_t pagina) {
    return textos_de(solo_operaciones(pdf, pagina));
}

std::vector<Unidad> unidades_de(std::span<const Operacion> ops, std::span<const TipoObjeto> tipos) {
    return Alineador(tipos).recorrer(ops);
}

std::vector<Unidad> unidades(QPDF &pdf, uint32_t pagina, std::span<const TipoObjeto> tipos) {
    return unidades_de(solo_operaciones(pdf, pagina), tipos);
}

std::vector<uint8_t> quitar_unidades(std::span<const uint8_t> bytes, uint32_t pagina,
                                     std::span<const Unidad> quitar) {
    return contenido::reescribir(bytes, pagina, [&](std::vector<contenido::OpPagina> ops) {
        std::vector<bool> fuera(ops.size(), false);
        for (const auto &u : quitar) {
            // Removing a clipping path would change what later drawing shows, so such units are
            // skipped, as are ranges that do not fit this operation list.
            if (u.recorte || u.fin >= ops.size() || u.inicio > u.fin ||
                ops[u.inicio].posicion != ops[u.fin].posicion)
                continue;
            // Marks first and filters afterwards, so overlapping units do no harm and indices stay
            // valid. A unit "BT Tf Td Tj ET" leaves just its "Tf", which later text may still rely
            // on.
            for (uint32_t i = u.inicio; i <= u.fin; ++i)
                if (!es_de_estado(ops[i].op.operador))
                    fuera[i] = true;
        }
        std::vector<contenido::OpPagina> r;
        for (size_t i = 0; i < ops.size(); ++i)
            if (!fuera[i])
                r.push_back(std::move(ops[i]));
        return r;
    });
}

} // namespace plumara_core::contenido_objetos

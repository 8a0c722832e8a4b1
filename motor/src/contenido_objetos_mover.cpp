// Moving, spacing and shifting text at operator level, after PDFium has written new text.

#include "motor/contenido_objetos.h"

#include "motor/contenido.h"
#include "motor/contenido_objetos_interno.h"
#include "motor/error.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>
#include <variant>

namespace plumara_core::contenido_objetos {

using contenido::OpPagina;

namespace {

// The current matrix before each operation (tracked inside text objects too) and the ordinal
// of each text-showing operator that draws.
struct Recorrido {
    std::vector<Matriz> matrices;
    std::unordered_map<uint32_t, uint32_t> ordinal_de; // operation index → text ordinal
    uint32_t textos = 0;
};

Recorrido recorrer(const std::vector<OpPagina> &ops) {
    Recorrido r;
    r.matrices.reserve(ops.size());
    Matriz ctm = IDENTIDAD;
    std::vector<Matriz> pila;
    for (uint32_t i = 0; i < ops.size(); ++i) {
        r.matrices.push_back(ctm);
        const auto &o = ops[i].op;
        if (o.operador == "q") {
            pila.push_back(ctm);
        } else if (o.operador == "Q") {
            if (!pila.empty()) {
                ctm = pila.back();
                pila.pop_back();
            }
        } else if (o.operador == "cm") {
            if (o.operandos.size() == 6)
                ctm = por(matriz_de(o.operandos), ctm);
        } else if (dibuja_texto(o, i > 0 ? &ops[i - 1].op : nullptr)) {
            r.ordinal_de[i] = r.textos++;
        }
    }
    return r;
}

OpPagina nueva(const OpPagina &vecina, std::string operador,
               std::vector<QPDFObjectHandle> operandos = {}) {
    OpPagina o;
    o.flujo = vecina.flujo;
    o.posicion = vecina.posicion;
    o.op.operador = std::move(operador);
    o.op.operandos = std::move(operandos);
    return o;
}

std::vector<QPDFObjectHandle> reales(const Matriz &m) {
    std::vector<QPDFObjectHandle> r;
    for (float v : m)
        r.push_back(contenido::real(v));
    return r;
}

// A block of new text: operations [inicio, fin] and the state operators met before it.
struct Bloque {
    uint32_t inicio = 0, fin = 0;
    std::vector<OpPagina> estado;
};

// What a state operator sets: a later operator with the same key undoes it. Colour spaces and
// colours share a key per side, so "cs" and the "scn" after it are kept together.
std::string clave_de_estado(const Operacion &o) {
    const std::string &op = o.operador;
    if (op == "g" || op == "rg" || op == "k" || op == "cs")
        return "relleno";
    if (op == "G" || op == "RG" || op == "K" || op == "CS")
        return "trazo";
    if (op == "sc" || op == "scn")
        return "relleno+";
    if (op == "SC" || op == "SCN")
        return "trazo+";
    // Each graphics-state dictionary may set other parameters: one entry per resource name.
    if (op == "gs" && !o.operandos.empty()) {
        QPDFObjectHandle nombre = o.operandos[0];
        if (nombre.isName())
            return "gs" + nombre.getName();
    }
    return op;
}

// The state operators met so far, each one only while no later one replaces it, so the state
// copied into each block stays as small as the number of things it sets.
class EstadoVigente {
public:
    void anadir(const OpPagina &o) {
        auto clave = clave_de_estado(o.op);
        auto quitar = [&](const std::string &k) {
            std::erase_if(ops_, [&](const auto &e) { return e.first == k; });
        };
        quitar(clave);
        // A new colour space (or a colour that sets one) resets the colour chosen in the old one.
        if (clave == "relleno" || clave == "trazo")
            quitar(clave + "+");
        ops_.emplace_back(std::move(clave), o);
    }
    std::vector<OpPagina> ops() const {
        std::vector<OpPagina> r;
        r.reserve(ops_.size());
        for (const auto &e : ops_)
            r.push_back(e.second);
        return r;
    }

private:
    std::vector<std::pair<std::string, OpPagina>> ops_;
};

std::vector<Bloque> bloques_nuevos(const std::vector<OpPagina> &ops, const Recorrido &r,
                                   uint32_t primer_nuevo, uint32_t previas) {
    std::vector<Bloque> bloques;
    EstadoVigente estado;
    for (uint32_t j = previas; j < ops.size(); ++j) {
        const std::string &op = ops[j].op.operador;
        if (es_de_estado(op)) {
            estado.anadir(ops[j]);
            continue;
        }
        if (op != "BT")
            continue;
        uint32_t et = j + 1;
        while (et < ops.size() && ops[et].op.operador != "ET")
            ++et;
        if (et >= ops.size())
            break;
        bool con_nuevo = false;
        for (uint32_t k = j + 1; k < et && !con_nuevo; ++k)
            if (auto it = r.ordinal_de.find(k); it != r.ordinal_de.end())
                con_nuevo = it->second >= primer_nuevo;
        if (!con_nuevo) {
            j = et;
            continue;
        }
        Bloque b{j, et, estado.ops()};
        uint32_t k = j;
        while (k > previas && es_de_estado(ops[k - 1].op.operador))
            --k;
        if (k > previas && ops[k - 1].op.operador == "q" && et + 1 < ops.size() &&
            ops[et + 1].op.operador == "Q") {
            b.inicio = k - 1;
            b.fin = et + 1;
        }
        j = b.fin;
        bloques.push_back(std::move(b));
    }
    return bloques;
}

// Where the new text goes: before the text object of the first removed operator when it
// holds removed text only up to it, else just after that text object.
std::optional<uint32_t> sitio(const std::vector<OpPagina> &ops, const Recorrido &r,
                              const std::set<uint32_t> &quitar) {
    std::optional<uint32_t> primero;
    for (uint32_t i = 0; i < ops.size() && !primero; ++i)
        if (auto it = r.ordinal_de.find(i); it != r.ordinal_de.end() && quitar.count(it->second))
            primero = i;
    if (!primero)
        return std::nullopt;
    std::optional<uint32_t> bt;
    for (uint32_t i = *primero; i-- > 0;)
        if (ops[i].op.operador == "BT") {
            bt = i;
            break;
        }
    if (!bt)
        return std::nullopt;
    bool todo_quitado = true;
    for (uint32_t i = *bt + 1; i < *primero && todo_quitado; ++i)
        if (auto it = r.ordinal_de.find(i); it != r.ordinal_de.end())
            todo_quitado = quitar.count(it->second) > 0;
    if (todo_quitado)
        return *bt;
    for (uint32_t i = *primero + 1; i < ops.size(); ++i)
        if (ops[i].op.operador == "ET")
            return i + 1;
    return std::nullopt;
}

// The text state the advance of a text-showing operator depends on, and its rise.
struct EstadoTexto {
    std::string fuente;
    float tam = 0, tc = 0, tw = 0, tz = 100, ts = 0;
};

void seguir_estado(const Operacion &o, EstadoTexto &e, std::vector<EstadoTexto> &pila) {
    const auto &a = o.operandos;
    if (o.operador == "q") {
        pila.push_back(e);
    } else if (o.operador == "Q") {
        if (!pila.empty()) {
            e = pila.back();
            pila.pop_back();
        }
    } else if (o.operador == "Tf" && a.size() == 2) {
        QPDFObjectHandle nombre = a[0];
        e.fuente = nombre.isName() ? nombre.getName().substr(1) : std::string();
        e.tam = num(a[1]);
    } else if (o.operador == "Tc" && a.size() == 1) {
        e.tc = num(a[0]);
    } else if (o.operador == "Tw" && a.size() == 1) {
        e.tw = num(a[0]);
    } else if (o.operador == "Tz" && a.size() == 1) {
        e.tz = num(a[0]);
    } else if (o.operador == "Ts" && a.size() == 1) {
        e.ts = num(a[0]);
    } else if (o.operador == "\"" && a.size() == 3) {
        e.tw = num(a[0]);
        e.tc = num(a[1]);
    }
}

// The text state in force before operation `hasta` that differs from a fresh page's, as the
// operators that set it back: moved text was measured without any of it.
std::vector<std::pair<std::string, int>> reinicio_de_texto(const std::vector<OpPagina> &ops,
                                                           uint32_t hasta) {
    EstadoTexto e;
    std::vector<EstadoTexto> pila;
    for (uint32_t i = 0; i < hasta && i < ops.size(); ++i)
        seguir_estado(ops[i].op, e, pila);
    std::vector<std::pair<std::string, int>> r;
    if (e.tc != 0)
        r.emplace_back("Tc", 0);
    if (e.tw != 0)
        r.emplace_back("Tw", 0);
    if (e.tz != 100)
        r.emplace_back("Tz", 100);
    if (e.ts != 0)
        r.emplace_back("Ts", 0);
    return r;
}

// What a removed text-showing operator leaves behind: the line move and spacings of ' and ".
void efectos_de(const OpPagina &o, std::vector<OpPagina> &salida) {
    if (o.op.operador == "\"") {
        // Its two numbers, in order; a damaged operator may lack them.
        std::vector<QPDFObjectHandle> numeros;
        for (auto x : o.op.operandos)
            if (x.isNumber())
                numeros.push_back(x);
        while (numeros.size() < 2)
            numeros.push_back(QPDFObjectHandle::newInteger(0));
        salida.push_back(nueva(o, "Tw", {numeros[0]}));
        salida.push_back(nueva(o, "Tc", {numeros[1]}));
        salida.push_back(nueva(o, "T*"));
    } else if (o.op.operador == "'") {
        salida.push_back(nueva(o, "T*"));
    }
}

// Whether text shown after operation `i` continues from where it ended: a later text-showing
// operator of the same text object comes with no operator that sets the position between.
bool continua_tras(const std::vector<OpPagina> &ops, uint32_t i) {
    for (uint32_t k = i + 1; k < ops.size(); ++k) {
        const std::string &op = ops[k].op.operador;
        if (op == "ET" || op == "BT" || op == "Td" || op == "TD" || op == "Tm" || op == "T*" ||
            op == "'" || op == "\"")
            return false;
        if (op == "Tj" || op == "TJ")
            return true;
    }
    return false;
}

// The advance of a text-showing operator in thousandths of the font size, as a "TJ" number
// moves (negated); nothing when a width is unknown or the size or scaling is 0.
std::optional<float> avance_en_milesimas(const Operacion &o, const EstadoTexto &e,
                                         const std::map<std::string, fuentes::Anchos> &anchos) {
    auto it = anchos.find(e.fuente);
    if (it == anchos.end() || o.operandos.empty() || std::fabs(e.tam) < 1e-6f ||
        std::fabs(e.tz) < 1e-6f)
        return std::nullopt;
    bool simple = std::holds_alternative<fuentes::Anchos::Simple>(it->second.v);
    std::vector<QPDFObjectHandle> partes;
    auto x = o.operandos.back();
    if (o.operador == "TJ" && x.isArray())
        partes = x.getArrayAsVector();
    else if (o.operador != "TJ" && x.isString())
        partes.push_back(x);
    else
        return std::nullopt;
    // In text space units, before horizontal scaling.
    float avance = 0;
    for (auto &p : partes) {
        if (p.isNumber()) {
            avance -= num(p) / 1000 * e.tam;
        } else if (p.isString()) {
            auto codigos = p.getStringValue();
            if (codigos.empty())
                continue;
            auto a = it->second.avance(codigos);
            if (!a)
                return std::nullopt;
            avance += a->first * e.tam + e.tc * static_cast<float>(a->second);
            if (simple)
                avance +=
                    e.tw * static_cast<float>(std::count(codigos.begin(), codigos.end(), ' '));
        }
    }
    return -avance / e.tam * 1000;
}

} // namespace

std::vector<uint8_t> aplicar_espaciado(std::span<const uint8_t> bytes, uint32_t pagina,
                                       uint32_t primero, std::span<const float> espaciados) {
    bool alguno = false;
    for (float e : espaciados)
        alguno = alguno || std::fabs(e) >= 0.0001f;
    if (!alguno)
        return {bytes.begin(), bytes.end()};
    return contenido::reescribir(bytes, pagina, [&](std::vector<OpPagina> ops) {
        auto r = recorrer(ops);
        std::vector<OpPagina> salida;
        salida.reserve(ops.size() + 2 * espaciados.size());
        float ta = 1, tb = 0;
        for (uint32_t i = 0; i < ops.size(); ++i) {
            const auto &o = ops[i].op;
            if (o.operador == "BT") {
                ta = 1;
                tb = 0;
            } else if (o.operador == "Tm" && o.operandos.size() == 6) {
                ta = num(o.operandos[0]);
                tb = num(o.operandos[1]);
            }
            float e = 0;
            if (auto it = r.ordinal_de.find(i); it != r.ordinal_de.end())
                if (it->second >= primero && it->second - primero < espaciados.size())
                    e = espaciados[it->second - primero];
            if (std::fabs(e) < 0.0001f) {
                salida.push_back(std::move(ops[i]));
                continue;
            }
            const auto &m = r.matrices[i];
            float l = std::hypot(ta * m[0] + tb * m[2], ta * m[1] + tb * m[3]);
            l = std::max(l, 1e-6f);
            salida.push_back(nueva(ops[i], "Tc", {contenido::real(e / l)}));
            salida.push_back(ops[i]);
            salida.push_back(nueva(ops[i], "Tc", {QPDFObjectHandle::newInteger(0)}));
        }
        return salida;
    });
}

std::vector<uint8_t> quitar_y_mover(std::span<const uint8_t> bytes, uint32_t pagina,
                                    const std::set<uint32_t> &quitar, uint32_t esperadas,
                                    uint32_t primer_nuevo, uint32_t previas,
                                    const std::map<std::string, fuentes::Anchos> *anchos) {
    return contenido::reescribir(bytes, pagina, [&](std::vector<OpPagina> ops) {
        auto r = recorrer(ops);
        if (r.textos != esperadas)
            throw Error(formatear("el contenido tiene {} operaciones de texto y se esperaban {}: "
                                  "estructura aún no soportada",
                                  r.textos, esperadas));
        auto bloques = bloques_nuevos(ops, r, primer_nuevo, previas);
        auto s = sitio(ops, r, quitar);
        bool mover = s && *s < previas && !bloques.empty();

        std::vector<bool> movida(ops.size(), false);
        if (mover)
            for (const auto &b : bloques)
                for (uint32_t i = b.inicio; i <= b.fin; ++i)
                    movida[i] = true;

        // Read before the loop below moves the operations out.
        auto reinicio =
            mover ? reinicio_de_texto(ops, *s) : std::vector<std::pair<std::string, int>>{};
        std::vector<OpPagina> salida;
        salida.reserve(ops.size() + 8 * bloques.size());
        EstadoTexto estado;
        std::vector<EstadoTexto> pila;
        for (uint32_t i = 0; i < ops.size(); ++i) {
            seguir_estado(ops[i].op, estado, pila);
            if (mover && i == *s) {
                const Matriz &c = r.matrices[i];
                if (std::fabs(determinante(c)) < 1e-9f)
                    throw Error("CTM degenerada en el sitio del párrafo");
                for (const auto &b : bloques) {
                    const OpPagina &aqui = ops[i];
                    salida.push_back(nueva(aqui, "q"));
                    salida.push_back(nueva(aqui, "cm", reales(relativa(r.matrices[b.inicio], c))));
                    for (const auto &[op, v] : reinicio)
                        salida.push_back(nueva(aqui, op, {QPDFObjectHandle::newInteger(v)}));
                    for (const auto &e : b.estado)
                        salida.push_back(nueva(aqui, e.op.operador, e.op.operandos));
                    for (uint32_t k = b.inicio; k <= b.fin; ++k)
                        salida.push_back(nueva(aqui, ops[k].op.operador, ops[k].op.operandos));
                    salida.push_back(nueva(aqui, "Q"));
                }
            }
            if (movida[i])
                continue;
            if (auto it = r.ordinal_de.find(i);
                it != r.ordinal_de.end() && quitar.count(it->second)) {
                // Operands left at the end of the stream before go with their operator.
                if (ops[i].op.operandos.empty() && !salida.empty() &&
                    salida.back().op.operador.empty()) {
                    ops[i].op.operandos = std::move(salida.back().op.operandos);
                    salida.pop_back();
                }
                efectos_de(ops[i], salida);
                if (anchos && continua_tras(ops, i))
                    if (auto m = avance_en_milesimas(ops[i].op, estado, *anchos)) {
                        auto kern = QPDFObjectHandle::newArray();
                        kern.appendItem(contenido::real(*m));
                        salida.push_back(nueva(ops[i], "TJ", {kern}));
                    }
                continue;
            }
            salida.push_back(std::move(ops[i]));
        }
        return salida;
    });
}

std::vector<uint8_t> desplazar(std::span<const uint8_t> bytes, float dy, uint32_t pagina,
                               std::span<const Unidad> mover,
                               std::span<const std::string> esperados) {
    return contenido::reescribir(bytes, pagina, [&](std::vector<OpPagina> ops) {
        bool igual = ops.size() >= esperados.size();
        for (size_t i = 0; igual && i < esperados.size(); ++i)
            igual = ops[i].op.operador == esperados[i];
        if (!igual)
            throw Error(
                "el contenido de la página ha cambiado de forma inesperada: no se recoloca");

        std::unordered_map<uint32_t, Matriz> antes;     // before `inicio`: q, cm
        std::unordered_map<uint32_t, uint32_t> despues; // after `fin`: Q and the unit's state
        std::map<uint32_t, Matriz> colas; // `inicio` of text-block tails: their line matrix
        for (const auto &u : mover) {
            if (u.fin >= ops.size() || u.inicio > u.fin ||
                ops[u.inicio].posicion != ops[u.fin].posicion)
                continue;
            const Matriz &c = u.ctm;
            if (std::fabs(determinante(c)) < 1e-9f)
                continue;
            Matriz b = c;
            b[5] += dy;
            if (u.cola_de_texto && ops[u.fin].op.operador != "ET")
                continue;
            antes[u.inicio] = relativa(b, c);
            despues[u.fin] = u.inicio;
            if (u.cola_de_texto)
                colas[u.inicio] = *u.cola_de_texto;
        }
        std::vector<OpPagina> salida;
        salida.reserve(ops.size() + 4 * mover.size());
        for (uint32_t i = 0; i < ops.size(); ++i) {
            if (auto it = antes.find(i); it != antes.end()) {
                auto cola = colas.find(i);
                if (cola != colas.end())
                    salida.push_back(nueva(ops[i], "ET"));
                salida.push_back(nueva(ops[i], "q"));
                salida.push_back(nueva(ops[i], "cm", reales(it->second)));
                if (cola != colas.end()) {
                    salida.push_back(nueva(ops[i], "BT"));
                    salida.push_back(nueva(ops[i], "Tm", reales(cola->second)));
                }
            }
            salida.push_back(ops[i]);
            if (auto it = despues.find(i); it != despues.end()) {
                salida.push_back(nueva(ops[i], "Q"));
                for (uint32_t k = it->second; k <= i; ++k)
                    if (es_de_estado(ops[k].op.operador))
                        salida.push_back(nueva(ops[i], ops[k].op.operador, ops[k].op.operandos));
            }
        }
        return salida;
    });
}

} // namespace plumara_core::contenido_objetos

// Filling fields with values and clearing them back to their defaults.

#include "motor/formularios.h"

#include "motor/documento.h"
#include "motor/formularios_interno.h"
#include "motor/plumara_core.h"
#include "motor/unicode.h"

#include <algorithm>
#include <unordered_map>

namespace plumara_core::formularios {

namespace {

// The choices a combo accepts: both halves of an [export, display] pair.
std::vector<std::string> opciones_combo(QPDF &q, QPDFObjGen campo) {
    // An /Opt of [[(es) (Español)] (fr)] gives es, Español and fr. With no /Opt the list is empty,
    // and texto_o_combo then refuses every value but the empty one unless the combo is editable.
    std::vector<std::string> r;
    auto opt = heredado(q, campo, "/Opt");
    if (!opt || !opt->isArray())
        return r;
    for (auto e : opt->getArrayAsVector()) {
        auto x = deref(q, e);
        if (x.isArray()) {
            for (auto y : x.getArrayAsVector()) {
                if (y.isName())
                    r.push_back(*texto_obj(q, y));
                else if (auto t = documento::leer_cadena(y))
                    r.push_back(std::move(*t));
            }
        } else if (auto t = texto_obj(q, x)) {
            r.push_back(std::move(*t));
        }
    }
    return r;
}

void texto_o_combo(QPDF &q, const Terminal &t, TipoCampo tipo, int64_t ff,
                   const std::string &valor) {
    // A /MaxLen of 0 or less counts as none, as in the appearance: it would refuse every value.
    if (auto m = heredado(q, t.campo, "/MaxLen"); m && m->isInteger() && m->getIntValue() > 0) {
        // Counts characters and not bytes: "año" is 3 long, though it takes 4 bytes in UTF-8.
        if (unicode::utf8_a_u32(valor).size() > static_cast<uint64_t>(m->getIntValue()))
            throw Error(formatear("el campo «{}» admite como mucho {} caracteres", t.nombre,
                                  m->getIntValue()));
    }
    // An empty value skips the check, since it clears the combo, and an editable combo takes free
    // text.
    if (tipo == TipoCampo::Combo && !valor.empty() && !(ff & ff::EDITABLE)) {
        auto op = opciones_combo(q, t.campo);
        if (std::find(op.begin(), op.end(), valor) == op.end())
            throw Error(formatear("«{}» no es una opción del campo «{}»", valor, t.nombre));
    }
    q.getObject(t.campo).replaceKey("/V", documento::cadena(valor));
    // The value is stored once, in the field, but each widget gets an appearance of its own
    // because widgets may differ in size. The whole /AP is replaced, so no other appearance with
    // the old text remains.
    for (auto w : t.widgets) {
        auto ap = ap_texto(q, t.campo, w, valor, (ff & ff::MULTILINEA) != 0);
        auto d = QPDFObjectHandle::newDictionary();
        d.replaceKey("/N", q.getObject(ap));
        q.getObject(w).replaceKey("/AP", d);
    }
}

void lista(QPDF &q, const Terminal &t, const std::string &valor) {
    std::vector<std::string> piezas;
    // The value holds one choice per line, and empty lines are skipped: "a\n\nb\n" gives a and b.
    // `i` ends one past the size, which also stops the loop when the last line has no line break.
    for (size_t i = 0; i <= valor.size();) {
        size_t j = valor.find('\n', i);
        if (j == std::string::npos)
            j = valor.size();
        if (j > i)
            piezas.push_back(valor.substr(i, j - i));
        i = j + 1;
    }
    // A list accepts export values only, unlike a combo, which also takes the displayed text.
    auto op = opciones_opt(q, t.campo);
    auto indices = QPDFObjectHandle::newArray();
    for (const auto &p : piezas) {
        auto it = std::find(op.begin(), op.end(), p);
        if (it == op.end())
            throw Error(formatear("«{}» no es una opción del campo «{}»", p, t.nombre));
        indices.appendItem(QPDFObjectHandle::newInteger(it - op.begin()));
    }
    auto campo = q.getObject(t.campo);
    // The form of /V depends on the number of choices: no entry for none, a string for one and an
    // array for several. /I is written each time, so no old indices stay behind.
    if (piezas.empty()) {
        campo.removeKey("/V");
    } else if (piezas.size() == 1) {
        campo.replaceKey("/V", documento::cadena(piezas[0]));
    } else {
        auto v = QPDFObjectHandle::newArray();
        for (const auto &p : piezas)
            v.appendItem(documento::cadena(p));
        campo.replaceKey("/V", v);
    }
    campo.replaceKey("/I", indices);
    // Asks the viewer to build appearances, which is needed because those of the list are removed
    // just below and no new ones are made here.
    if (auto af = acroform_id(q))
        if (auto d = q.getObject(*af); d.isDictionary())
            d.replaceKey("/NeedAppearances", QPDFObjectHandle::newBool(true));
    // The old appearance shows the previous selection: the viewer builds a new one.
    for (auto w : t.widgets)
        if (auto d = q.getObject(w); d.isDictionary())
            d.removeKey("/AP");
}

void casilla_u_opcion(QPDF &q, const Terminal &t, TipoCampo tipo, const std::string &valor) {
    const bool apagar = valor.empty() || valor == "Off";
    // A check box with a single widget has nothing to choose between, so it is treated as on or
    // off: with the one state "Sí", a value of "true" also turns it on. Radio buttons and check
    // boxes with several widgets need the exact state name.
    const bool sola = tipo == TipoCampo::Casilla && t.widgets.size() == 1;
    bool coincide = false;
    std::optional<std::string> primero_sola;
    // Each widget is set, not only the one that matches. In a group with the states A and B, the
    // value "B" sets the first widget to Off and the second to B, so the previous choice goes out.
    for (auto w : t.widgets) {
        auto estados = estados_ap(q, w);
        if (sola && !estados.empty())
            primero_sola = estados.front();
        std::string estado = "Off";
        if (apagar) {
        } else if (std::find(estados.begin(), estados.end(), valor) != estados.end()) {
            estado = valor;
            coincide = true;
        } else if (sola && estados.size() == 1) {
            estado = estados.front();
        }
        if (auto d = q.getObject(w); d.isDictionary())
            d.replaceKey("/AS", nombre(estado));
    }
    std::string v;
    if (apagar)
        v = "Off";
    else if (sola)
        v = primero_sola.value_or("Yes");
    else if (coincide)
        v = valor;
    else
        throw Error(formatear("«{}» no es un valor válido del campo «{}»", valor, t.nombre));
    q.getObject(t.campo).replaceKey("/V", nombre(v));
}

void rellenar_uno(QPDF &q, const Terminal &t, const std::string &valor) {
    auto tipo = tipo_de(q, t.campo);
    if (!tipo)
        throw Error(formatear("el campo «{}» no tiene tipo", t.nombre));
    const int64_t ff = banderas(q, t.campo);
    // The flag is tested before the kinds are told apart, so a read-only field is refused whatever
    // its type.
    if (ff & ff::SOLO_LECTURA)
        throw Error(formatear("el campo «{}» es de solo lectura", t.nombre));
    switch (*tipo) {
    case TipoCampo::Boton:
        throw Error(formatear("el campo «{}» es un botón: no tiene valor", t.nombre));
    case TipoCampo::Firma:
        throw Error(formatear("el campo «{}» es de firma: se rellena firmando", t.nombre));
    case TipoCampo::Texto:
    case TipoCampo::Combo:
        texto_o_combo(q, t, *tipo, ff, valor);
        break;
    case TipoCampo::Lista:
        lista(q, t, valor);
        break;
    case TipoCampo::Casilla:
    case TipoCampo::Opcion:
        casilla_u_opcion(q, t, *tipo, valor);
        break;
    }
}

} // namespace

// All pairs are applied or none: the first one that fails throws before anything is saved, and the
// caller's bytes are not touched.
std::vector<uint8_t> rellenar(std::span<const uint8_t> bytes, std::span<const Par> pares) {
    auto pdf = cargar_para_modificar(bytes);
    auto &q = pdf.qpdf();
    con_error_propio([&] {
        auto entradas = terminales(q);
        std::unordered_map<std::string, size_t> por_nombre;
        // emplace keeps the first entry, so when two fields share a name the earlier one in
        // `entradas` is filled.
        for (size_t i = 0; i < entradas.size(); ++i)
            por_nombre.emplace(entradas[i].nombre, i);
        // Pairs are applied in order, so for a repeated name the last value stands.
        for (const auto &[n, v] : pares) {
            auto it = por_nombre.find(n);
            if (it == por_nombre.end())
                throw Error(formatear("no existe el campo «{}»", n));
            rellenar_uno(q, entradas[it->second], v);
        }
        // An /XFA form carries its own copy of the data, and a viewer that prefers it would go on
        // showing the old values. /NeedsRendering belongs to such forms and goes with it.
        if (auto af = acroform_id(q))
            if (auto d = q.getObject(*af); d.isDictionary())
                d.removeKey("/XFA");
        q.getRoot().removeKey("/NeedsRendering");
    });
    return guardar_objetos(std::move(pdf));
}

// Works in two passes: it first collects a default for each field that can be filled, then lets
// rellenar write them, so values and appearances are set by the same code as any other filling.
std::vector<uint8_t> borrar(std::span<const uint8_t> bytes) {
    auto pdf = cargar_para_modificar(bytes);
    auto &q = pdf.qpdf();
    auto pares = con_error_propio([&] {
        std::vector<Par> r;
        for (const auto &t : terminales(q)) {
            auto tipo = tipo_de(q, t.campo);
            // Leaves out the fields that rellenar_uno would refuse, since a single refusal would
            // stop the whole clearing.
            if (!tipo || *tipo == TipoCampo::Boton || *tipo == TipoCampo::Firma ||
                (banderas(q, t.campo) & ff::SOLO_LECTURA))
                continue;
            std::optional<std::string> dv;
            if (auto h = heredado(q, t.campo, "/DV"))
                dv = texto_obj(q, *h);
            // A field without a readable default gets an empty value, which clears text, combos
            // and lists and turns buttons off.
            r.emplace_back(t.nombre, dv.value_or(""));
        }
        return r;
    });
    // The pairs own their strings, so they stay valid once the document has been moved away.
    auto guardados = guardar_objetos(std::move(pdf));
    return rellenar(guardados, pares);
}

} // namespace plumara_core::formularios

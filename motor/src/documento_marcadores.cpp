/*
 * Reads a PDF's outline into a tree of Marcador values and writes such a tree back as a new
 * outline. Reading walks the items through /First and /Next and turns destinations into page
 * positions and heights, using a page index built once per call. Writing does not merge: it builds
 * a whole new item tree from the list and only then points the catalogue at it. Page positions
 * count from 0 in both directions.
 */
#include "motor/documento.h"

#include "motor/error.h"
#include "motor/plumara_core.h"

#include <map>
#include <set>

namespace plumara_core::documento {

namespace {

// The loop in pagina_de_destino runs 33 times, salto 0 to 32: 32 names can be looked up and the
// last pass can still read the explicit destination.
constexpr int SALTOS_NOMBRE = 32; // a named destination may name another, this many times

using IndicePaginas = std::map<QPDFObjGen, uint32_t>;

// Each page object with its first position in page order.
IndicePaginas indice_paginas(QPDF &q) {
    IndicePaginas r;
    const auto &todas = q.getAllPages();
    for (size_t i = 0; i < todas.size(); ++i)
        r.emplace(todas[i].getObjGen(), static_cast<uint32_t>(i));
    return r;
}

struct Destino {
    std::optional<uint32_t> pagina;
    std::optional<float> y;
};

// The value of a named destination: the catalog's /Dests first, then the /Names /Dests tree.
std::optional<QPDFObjectHandle> destino_con_nombre(QPDF &q, const std::string &clave) {
    auto catalogo = q.getRoot();
    auto dests = catalogo.getKey("/Dests");
    // These keys are names with their slash, which pagina_de_destino has cut off; the name tree is
    // searched without it.
    if (dests.isDictionary() && dests.hasKey("/" + clave))
        return dests.getKey("/" + clave);
    auto nombres = catalogo.getKey("/Names");
    if (!nombres.isDictionary())
        return std::nullopt;
    for (auto &e : arbol_nombres(nombres.getKey("/Dests")))
        if (e.clave == clave)
            return e.valor;
    return std::nullopt;
}

// Follows names until an explicit destination turns up, then takes page and height from its array.
// Either may be empty without the other: a reference to something that is not a page loses the
// page but can keep the height.
Destino pagina_de_destino(QPDF &q, QPDFObjectHandle destino, const IndicePaginas &paginas) {
    for (int salto = 0; salto <= SALTOS_NOMBRE; ++salto) {
        if (destino.isName() || destino.isString()) {
            auto clave = destino.isName() ? destino.getName().substr(1) : destino.getStringValue();
            auto valor = destino_con_nombre(q, clave);
            if (!valor)
                return {};
            destino = *valor;
            continue;
        }
        // A /D that is itself a name or string is not followed: it fails the array test and gives
        // an empty result.
        auto arr = destino.isDictionary() ? destino.getKey("/D") : destino;
        if (!arr.isArray())
            return {};
        const int n = arr.getArrayNItems();
        Destino r;
        if (n > 0) {
            auto p = arr.getArrayItem(0);
            if (p.isIndirect())
                if (auto it = paginas.find(p.getObjGen()); it != paginas.end())
                    r.pagina = it->second;
        }
        if (n >= 2 && arr.getArrayItem(1).isName()) {
            auto tipo = arr.getArrayItem(1).getName();
            // Index of the top coordinate: [page /XYZ left top zoom] has it at 3, [page /FitH top]
            // at 2. Other kinds, or a null top, give no height.
            int donde = -1;
            if (tipo == "/XYZ" && n >= 4)
                donde = 3;
            else if ((tipo == "/FitH" || tipo == "/FitBH") && n >= 3)
                donde = 2;
            if (donde >= 0 && arr.getArrayItem(donde).isNumber())
                r.y = static_cast<float>(arr.getArrayItem(donde).getNumericValue());
        }
        return r;
    }
    return {}; // a chain of names too long to be anything but a loop
}

std::vector<Marcador> leer_nivel(QPDF &q, QPDFObjectHandle actual, const IndicePaginas &paginas,
                                 std::set<QPDFObjGen> &visitados, int profundidad) {
    std::vector<Marcador> nivel;
    while (actual.isIndirect()) {
        // The set is shared by the whole walk, so links that form a loop end it: A, then B, then A
        // again gives A and B. Siblings are followed by this loop and only children recurse, so
        // the depth limit bounds nesting, not the length of a level.
        if (!visitados.insert(actual.getObjGen()).second || profundidad > PROFUNDIDAD_MAXIMA)
            break;
        if (!actual.isDictionary())
            break;
        Marcador m;
        m.titulo = leer_cadena(actual.getKey("/Title")).value_or("");
        Destino d;
        if (actual.hasKey("/Dest")) {
            d = pagina_de_destino(q, actual.getKey("/Dest"), paginas);
        } else if (actual.hasKey("/A")) {
            auto a = actual.getKey("/A");
            // Other kinds of action keep the bookmark, with its title and children but no page.
            if (a.isDictionary() && a.getKey("/S").isName() && a.getKey("/S").getName() == "/GoTo")
                d = pagina_de_destino(q, a.getKey("/D"), paginas);
        }
        m.pagina = d.pagina;
        m.y = d.y;
        // Only a /Count stored directly counts.
        auto cuenta = actual.getKey("/Count");
        m.abierto = !cuenta.isIndirect() && cuenta.isInteger() && cuenta.getIntValue() > 0;
        auto primero = actual.getKey("/First");
        if (primero.isIndirect())
            m.hijos = leer_nivel(q, primero, paginas, visitados, profundidad + 1);
        nivel.push_back(std::move(m));
        actual = actual.getKey("/Next");
    }
    return nivel;
}

// The two handles are set only for a non-empty list, so a caller tests the list before using them.
struct Nivel {
    std::optional<QPDFObjectHandle> primero, ultimo;
    int64_t visibles = 0;
};

// Take an open A with children B and C, then a closed D with child E: A gets /Count 2, D gets -1,
// and the level reports 4 visible items, A, B, C and D.
Nivel escribir_nivel(QPDF &q, std::span<const Marcador> lista, QPDFObjectHandle padre,
                     const std::vector<QPDFObjectHandle> &paginas) {
    Nivel r;
    if (lista.empty())
        return r;
    // Every item of the level is numbered before any of its children.
    std::vector<QPDFObjectHandle> items;
    for (size_t i = 0; i < lista.size(); ++i)
        items.push_back(objeto_nuevo(q, QPDFObjectHandle::newDictionary()));
    for (size_t i = 0; i < lista.size(); ++i) {
        const Marcador &m = lista[i];
        auto &d = items[i];
        d.replaceKey("/Title", cadena(m.titulo));
        d.replaceKey("/Parent", padre);
        if (i > 0)
            d.replaceKey("/Prev", items[i - 1]);
        if (i + 1 < lista.size())
            d.replaceKey("/Next", items[i + 1]);
        if (m.pagina) {
            if (*m.pagina >= paginas.size())
                throw Error(
                    formatear("el marcador «{}» apunta a una página que no existe", m.titulo));
            // Null for left and zoom tells the viewer to keep its current values; a missing height
            // is written the same way.
            auto dest = QPDFObjectHandle::newArray();
            dest.appendItem(paginas[*m.pagina]);
            dest.appendItem(QPDFObjectHandle::newName("/XYZ"));
            dest.appendItem(QPDFObjectHandle::newNull());
            dest.appendItem(m.y ? QPDFObjectHandle::newReal(static_cast<double>(*m.y))
                                : QPDFObjectHandle::newNull());
            dest.appendItem(QPDFObjectHandle::newNull());
            d.replaceKey("/Dest", dest);
        }
        r.visibles += 1;
        if (!m.hijos.empty()) {
            auto hijos = escribir_nivel(q, m.hijos, d, paginas);
            d.replaceKey("/First", *hijos.primero);
            d.replaceKey("/Last", *hijos.ultimo);
            // Closed: minus the descendants that opening it would show.
            d.replaceKey("/Count", QPDFObjectHandle::newInteger(m.abierto ? hijos.visibles
                                                                          : -hijos.visibles));
            if (m.abierto)
                r.visibles += hijos.visibles;
        }
    }
    r.primero = items.front();
    r.ultimo = items.back();
    return r;
}

} // namespace

std::vector<Marcador> marcadores(std::span<const uint8_t> bytes) {
    auto pdf = cargar_para_modificar(bytes);
    return con_error_propio([&] {
        QPDF &q = pdf.qpdf();
        auto paginas = indice_paginas(q);
        auto esquema = q.getRoot().getKey("/Outlines");
        // No outline, or one stored directly, gives an empty list; a reference to anything but a
        // dictionary is an error.
        if (!esquema.isIndirect())
            return std::vector<Marcador>{};
        if (!esquema.isDictionary())
            throw Error("el índice de marcadores no es un diccionario");
        std::set<QPDFObjGen> visitados;
        return leer_nivel(q, esquema.getKey("/First"), paginas, visitados, 0);
    });
}

std::vector<uint8_t> fijar_marcadores(std::span<const uint8_t> bytes,
                                      std::span<const Marcador> lista) {
    auto pdf = cargar_para_modificar(bytes);
    con_error_propio([&] {
        QPDF &q = pdf.qpdf();
        auto paginas = q.getAllPages();
        auto catalogo = q.getRoot();
        // The return leaves only the lambda, so the document is still cleaned up and saved.
        // /PageMode stays as it was.
        if (lista.empty()) {
            catalogo.removeKey("/Outlines");
            return;
        }
        // The root is made first because the top items need it as their /Parent.
        auto esquema = objeto_nuevo(q, QPDFObjectHandle::newDictionary());
        auto nivel = escribir_nivel(q, lista, esquema, paginas);
        esquema.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
        esquema.replaceKey("/First", *nivel.primero);
        esquema.replaceKey("/Last", *nivel.ultimo);
        esquema.replaceKey("/Count", QPDFObjectHandle::newInteger(nivel.visibles));
        catalogo.replaceKey("/Outlines", esquema);
        if (!catalogo.hasKey("/PageMode"))
            catalogo.replaceKey("/PageMode", QPDFObjectHandle::newName("/UseOutlines"));
    });
    // Must follow the change to the catalogue, which until then still refers to the old outline.
    pdf.descartar_inalcanzables();
    return guardar_objetos(std::move(pdf));
}

} // namespace plumara_core::documento

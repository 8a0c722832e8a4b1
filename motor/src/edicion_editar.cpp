// The paragraph editor: PDFium writes the new lines, the content is then repaired operator by
// operator so that the rest of the page stays as it was drawn.

#include "motor/edicion.h"

#include "motor/contenido_objetos.h"
#include "motor/fuentes.h"
#include "motor/incrustacion.h"
#include "motor/paginas.h"
#include "motor/plumara_core.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <qpdf/QPDFPageDocumentHelper.hh>

namespace plumara_core::edicion {

namespace {

uint32_t cuantos_operadores(std::span<const uint8_t> bytes, uint32_t pagina) {
    auto doc = DocumentoObjetos::leer({bytes.begin(), bytes.end()});
    return static_cast<uint32_t>(contenido_objetos::operadores(doc.qpdf(), pagina).size());
}

bool numeros_parecidos(double a, double b) {
    return std::fabs(a - b) <= 1e-3 + 1e-6 * std::fabs(a);
}

// Puts back in `d` the numbers of `a` that differ only by a 32-bit float's rounding, through the
// dictionaries, arrays and stream dictionaries both reach by the same keys and positions.
class Restaurador {
public:
    bool cambiado = false;

    void recorrer(QPDFObjectHandle a, QPDFObjectHandle d, int hondura) {
        if (hondura > 12 || vistos_.size() > 20000)
            return;
        if (d.isIndirect() && !vistos_.insert(d.getObjGen()).second)
            return;
        if (a.isStream() && d.isStream()) {
            recorrer(a.getDict(), d.getDict(), hondura + 1);
        } else if (a.isDictionary() && d.isDictionary()) {
            for (const auto &clave : a.getKeys()) {
                if (clave == "/Parent" || !d.hasKey(clave))
                    continue;
                auto va = a.getKey(clave), vd = d.getKey(clave);
                if (numero_restaurable(va, vd))
                    d.replaceKey(clave, QPDFObjectHandle::parse(va.unparseResolved()));
                else
                    recorrer(va, vd, hondura + 1);
            }
        } else if (a.isArray() && d.isArray() && a.getArrayNItems() == d.getArrayNItems()) {
            for (int i = 0; i < a.getArrayNItems(); ++i) {
                auto va = a.getArrayItem(i), vd = d.getArrayItem(i);
                if (numero_restaurable(va, vd))
                    d.setArrayItem(i, QPDFObjectHandle::parse(va.unparseResolved()));
                else
                    recorrer(va, vd, hondura + 1);
            }
        }
    }

private:
    bool numero_restaurable(QPDFObjectHandle va, QPDFObjectHandle vd) {
        if (!va.isNumber() || !vd.isNumber() || vd.isIndirect() ||
            !numeros_parecidos(va.getNumericValue(), vd.getNumericValue()) ||
            va.unparseResolved() == vd.unparseResolved())
            return false;
        cambiado = true;
        return true;
    }

    std::set<QPDFObjGen> vistos_;
};

// PDFium writes back every number it parsed as a 32-bit float: a page box of 841.92 becomes
// 841.91998, an annotation's rectangle or its appearance's bounding box moves by a
// hundred-thousandth, and the renderer's anti-aliasing at their edges changes. The numbers of the
// page and of everything it reaches (annotations, appearances, resources) go back to the values
// they had. Answers whether anything was restored.
bool restaurar_numeros(QPDF &antes, QPDF &despues, uint32_t pagina) {
    auto pa = QPDFPageDocumentHelper(antes).getAllPages();
    auto pd = QPDFPageDocumentHelper(despues).getAllPages();
    if (pagina == 0 || pagina > pa.size() || pagina > pd.size())
        return false;
    Restaurador r;
    r.recorrer(pa[pagina - 1].getObjectHandle(), pd[pagina - 1].getObjectHandle(), 0);
    return r.cambiado;
}

// Whether a page or a node of the page tree can be reached from `o`. qpdf's copy of a foreign
// object stops at them and leaves the references to them uninitialized, which no writer can write
// and whose document then fails as it is freed.
bool alcanza_paginas(QPDFObjectHandle o) {
    std::vector<QPDFObjectHandle> pendientes{o};
    std::set<QPDFObjGen> vistos;
    for (size_t pasos = 0; !pendientes.empty(); ++pasos) {
        // Resources that large are not worth the doubt.
        if (pasos > 20'000)
            return true;
        auto x = pendientes.back();
        pendientes.pop_back();
        if (x.isIndirect() && !vistos.insert(x.getObjGen()).second)
            continue;
        if (x.isStream())
            x = x.getDict();
        if (x.isDictionary()) {
            if (x.isPageObject() || x.isPagesObject())
                return true;
            for (auto &[clave, v] : x.ditems())
                pendientes.push_back(v);
        } else if (x.isArray()) {
            for (auto &v : x.aitems())
                pendientes.push_back(v);
        }
    }
    return false;
}

// PDFium writes the page's resources anew with only the names its own objects use. A form
// XObject without resources of its own draws with the page's, so the names only it uses (a
// blend mode, an image) would be gone. Every name the page had comes back, copied from before.
bool restaurar_recursos(QPDF &antes, QPDF &despues, uint32_t pagina) {
    auto pa = QPDFPageDocumentHelper(antes).getAllPages();
    auto pd = QPDFPageDocumentHelper(despues).getAllPages();
    if (pagina == 0 || pagina > pa.size() || pagina > pd.size())
        return false;
    auto ra = fuentes::recursos_efectivos(antes, pa[pagina - 1].getObjectHandle().getObjGen());
    auto rd = pd[pagina - 1].getObjectHandle().getKey("/Resources");
    if (!ra || !rd.isDictionary())
        return false;
    bool cambiado = false;
    for (auto [categoria, va] : ra->getDictAsMap()) {
        if (!va.isDictionary() || va.getDictAsMap().empty())
            continue;
        auto vd = rd.getKey(categoria);
        if (!vd.isDictionary()) {
            if (!vd.isNull())
                continue;
            rd.replaceKey(categoria, QPDFObjectHandle::newDictionary());
            vd = rd.getKey(categoria);
        }
        for (auto [nombre, valor] : va.getDictAsMap()) {
            if (vd.hasKey(nombre) || valor.isNull() || alcanza_paginas(valor))
                continue;
            auto indirecto = valor.isIndirect() ? valor : antes.makeIndirectObject(valor);
            vd.replaceKey(nombre, despues.copyForeignObject(indirecto));
            cambiado = true;
        }
    }
    return cambiado;
}

// What the pipeline composes: either runs already restyled, or the new plain text.
struct Pedido {
    std::optional<std::vector<TramoRico>> tramos;
    std::string texto;
};

std::pair<std::vector<uint8_t>, Informe> editar(const Pdfium &api, std::span<const uint8_t> bytes,
                                                uint32_t pagina, uint32_t indice, Pedido pedido,
                                                const AjustesEdicion &ajustes) {
    const uint32_t numero = pagina + 1;

    // A leaf of the page tree that is not named a page would stop PDFium in step 8.
    const auto nombradas = paginas::con_hojas_de_pagina(bytes);
    if (nombradas)
        bytes = *nombradas;

    // 1. Underlines come off first; their objects no longer count in PDFium's positions.
    std::vector<uint8_t> actuales(bytes.begin(), bytes.end());
    if (auto sin = sin_subrayados(api, bytes, pagina, indice)) {
        if (!pedido.tramos)
            pedido.tramos = aplicar_texto(sin->tramos, pedido.texto, sin->saltos);
        for (auto &t : *pedido.tramos)
            if (t.estilo.modelo) {
                auto menores =
                    std::lower_bound(sin->quitados.begin(), sin->quitados.end(), *t.estilo.modelo) -
                    sin->quitados.begin();
                *t.estilo.modelo -= static_cast<uint32_t>(menores);
            }
        actuales = std::move(sin->bytes);
    }

    // 2–6. The content as it is, and PDFium's view of the same page.
    auto objetos = cargar_para_modificar(actuales);
    uint32_t textos = contenido_objetos::contar_texto(objetos.qpdf(), numero);
    auto contexto = ContextoFuentes::de(objetos.qpdf(), numero);
    auto doc = DocumentoPdfium::abrir(
        api, std::make_shared<const std::vector<uint8_t>>(actuales.begin(), actuales.end()));
    std::vector<ObjetoPagina> lista;
    float alto = 0;
    {
        auto p = cargar_pagina(doc, pagina);
        lista = objetos_de(api, p.get());
        alto = api.FPDF_GetPageHeightF(p.get());
    }

    // 7–8. Compose.
    Informe inf =
        pedido.tramos
            ? reemplazar_parrafo_rico_con(doc, pagina, indice, *pedido.tramos, contexto, ajustes)
            : reemplazar_parrafo_con(doc, pagina, indice, pedido.texto, contexto, ajustes);
    if (inf.textos_previos != textos)
        throw Error(formatear("PDFium ve {} objetos de texto y el contenido tiene {} operaciones: "
                              "estructura aún no soportada",
                              inf.textos_previos, textos));

    // 9. PDFium's save must keep the page's content as it was, with the new text after it.
    auto nuevos = doc.guardar();
    auto previos = contenido_objetos::operadores(objetos.qpdf(), numero);
    {
        auto guardado = DocumentoObjetos::leer(nuevos);
        auto ahora = contenido_objetos::operadores(guardado.qpdf(), numero);
        if (ahora.size() < previos.size() ||
            !std::equal(previos.begin(), previos.end(), ahora.begin()))
            throw Error("PDFium ha reescrito el contenido de la página: estructura aún no "
                        "soportada");
        bool numeros = restaurar_numeros(objetos.qpdf(), guardado.qpdf(), numero);
        bool recursos = restaurar_recursos(objetos.qpdf(), guardado.qpdf(), numero);
        if (numeros || recursos)
            nuevos = guardar_objetos(std::move(guardado));
    }

    // 10–11.
    nuevos =
        contenido_objetos::aplicar_espaciado(nuevos, numero, inf.textos_previos, inf.espaciados);
    auto previas = static_cast<uint32_t>(previos.size());

    // 12–13. The content below follows the paragraph's new height.
    float dy = inf.interlineado_anterior * (float(inf.lineas_antes) - 1) -
               inf.interlineado * (float(inf.lineas_despues) - 1);
    if (ajustes.recolocar && !inf.movido && std::fabs(dy) > 0.01f) {
        std::optional<Recolocacion> r;
        try {
            r = recolocar(alto, dy, objetos.qpdf(), numero, lista, inf, nuevos);
        } catch (const std::bad_alloc &) {
            throw;
        } catch (const std::exception &e) {
            inf.avisos.push_back("no se ha podido recolocar el contenido de debajo: " +
                                 texto_de(e));
        }
        if (r) {
            previas += cuantos_operadores(r->bytes, numero) - cuantos_operadores(nuevos, numero);
            inf.desplazamiento = dy;
            inf.movidos = r->movidos;
            inf.avisos.insert(inf.avisos.end(), r->avisos.begin(), r->avisos.end());
            nuevos = std::move(r->bytes);
        }
    }
    if (inf.invade_debajo && !inf.desplazamiento)
        inf.avisos.push_back(formatear("el párrafo pasa de {} a {} líneas y se solapa con el "
                                       "siguiente",
                                       inf.lineas_antes, inf.lineas_despues));

    // 14–16. Old text out, new text into its place, fonts completed, underlines drawn.
    nuevos = contenido_objetos::quitar_y_mover(nuevos, numero, inf.ordinales,
                                               inf.piezas + inf.textos_previos, inf.textos_previos,
                                               previas, &contexto.anchos);
    auto [retocados, retoque] = incrustacion::retocar(nuevos, numero, inf.nuevas);
    inf.retoques = std::move(retoque.completadas);
    nuevos = dibujar_subrayados(retocados, numero, inf.rectangulos);

    // 17.
    if (inf.retoques.size() != inf.nuevas.size())
        throw Error(formatear("no se han localizado en el PDF todas las fuentes de sustitución "
                              "({} de {})",
                              inf.retoques.size(), inf.nuevas.size()));
    return {std::move(nuevos), std::move(inf)};
}

} // namespace

std::vector<ObjetoPagina> objetos_de(const Pdfium &api, FPDF_PAGE pagina) {
    auto tipos = contenido_objetos::tipos_de(api, pagina);
    std::vector<ObjetoPagina> r;
    r.reserve(tipos.size());
    for (size_t i = 0; i < tipos.size(); ++i) {
        std::array<float, 4> caja{0, 0, 0, 0};
        FPDF_PAGEOBJECT o = api.FPDFPage_GetObject(pagina, static_cast<int>(i));
        float l, b, d, a;
        if (o && api.FPDFPageObj_GetBounds(o, &l, &b, &d, &a))
            caja = {l, b, d, a};
        r.emplace_back(tipos[i], caja);
    }
    return r;
}

Recolocacion recolocar(float alto, float dy, QPDF &antes, uint32_t pagina,
                       std::span<const ObjetoPagina> objetos, const Informe &inf,
                       std::span<const uint8_t> bytes) {
    std::vector<contenido_objetos::TipoObjeto> tipos;
    for (const auto &o : objetos)
        tipos.push_back(o.first);
    auto us = contenido_objetos::unidades(antes, pagina, tipos);
    auto ops = contenido_objetos::operaciones_pagina(antes, pagina);
    // The operation of each text ordinal.
    std::vector<uint32_t> op_de_texto;
    for (uint32_t i = 0; i < ops.size(); ++i)
        if (contenido_objetos::dibuja_texto(ops[i].second, i > 0 ? &ops[i - 1].second : nullptr))
            op_de_texto.push_back(i);

    auto caja_de = [&](std::span<const uint32_t> os) {
        std::array<float, 4> b = objetos[os[0]].second;
        for (uint32_t o : os) {
            const auto &c = objetos[o].second;
            b = {std::min(b[0], c[0]), std::min(b[1], c[1]), std::max(b[2], c[2]),
                 std::max(b[3], c[3])};
        }
        return b;
    };
    auto esta_debajo = [&](const std::array<float, 4> &b) {
        return b[3] <= inf.base_anterior - 0.25f * inf.tam + 0.5f && b[2] > inf.izquierda - 1 &&
               b[0] < inf.derecha + 1 && b[3] > 0.06f * alto;
    };
    // A text block that holds the paragraph and, after its last run, text below it (one block for
    // the whole page, as some writers make): its tail, from the first operation after the
    // paragraph that places text, moves on its own when it lies wholly below, reopened with the
    // line matrix in force there. Marked content must not run across the cut.
    auto cola =
        [&](const contenido_objetos::Unidad &u) -> std::optional<contenido_objetos::Unidad> {
        size_t ultimo = u.textos.size();
        for (size_t k = 0; k < u.textos.size(); ++k)
            if (inf.ordinales.count(u.textos[k]))
                ultimo = k;
        if (ultimo + 1 >= u.textos.size() || u.textos.size() != u.objetos.size() ||
            u.textos.back() >= op_de_texto.size() || u.fin >= ops.size() ||
            ops[u.fin].second.operador != "ET" || ops[u.inicio].second.operador != "BT")
            return std::nullopt;
        uint32_t desde = op_de_texto[u.textos[ultimo]], hasta = op_de_texto[u.textos[ultimo + 1]];
        uint32_t corte = hasta;
        for (uint32_t i = desde + 1; i < hasta; ++i) {
            const auto &o = ops[i].second.operador;
            if (o == "Tm" || o == "Td" || o == "TD" || o == "T*") {
                corte = i;
                break;
            }
        }
        // Text shown where the paragraph's left off (Tj, TJ) would start elsewhere after the cut.
        const auto &primera = ops[corte].second.operador;
        if ((primera == "Tj" || primera == "TJ") || ops[corte].first != ops[u.fin].first)
            return std::nullopt;
        // The line matrix and leading from BT up to the cut.
        std::array<float, 6> linea{1, 0, 0, 1, 0, 0};
        float interlinea = 0;
        int marcas = 0;
        auto mover_linea = [&](float tx, float ty) {
            linea[4] += tx * linea[0] + ty * linea[2];
            linea[5] += tx * linea[1] + ty * linea[3];
        };
        for (uint32_t i = u.inicio + 1; i < corte; ++i) {
            const auto &o = ops[i].second;
            const auto &a = contenido_objetos::operandos_de(o, &ops[i - 1].second);
            if (o.operador == "BDC" || o.operador == "BMC") {
                ++marcas;
            } else if (o.operador == "EMC") {
                --marcas;
            } else if (o.operador == "Tm" && a.size() == 6) {
                for (size_t k = 0; k < 6; ++k)
                    linea[k] = contenido_objetos::num(a[k]);
            } else if ((o.operador == "Td" || o.operador == "TD") && a.size() == 2) {
                if (o.operador == "TD")
                    interlinea = -contenido_objetos::num(a[1]);
                mover_linea(contenido_objetos::num(a[0]), contenido_objetos::num(a[1]));
            } else if (o.operador == "TL" && a.size() == 1) {
                interlinea = contenido_objetos::num(a[0]);
            } else if (o.operador == "T*" || o.operador == "'" || o.operador == "\"") {
                mover_linea(0, -interlinea);
            }
        }
        if (marcas != 0)
            return std::nullopt;
        contenido_objetos::Unidad c = u;
        c.objetos.assign(u.objetos.begin() + static_cast<std::ptrdiff_t>(ultimo + 1),
                         u.objetos.end());
        c.textos.assign(u.textos.begin() + static_cast<std::ptrdiff_t>(ultimo + 1), u.textos.end());
        c.inicio = corte;
        c.cola_de_texto = linea;
        if (!esta_debajo(caja_de(c.objetos)))
            return std::nullopt;
        return c;
    };

    Recolocacion r;
    std::vector<contenido_objetos::Unidad> mover;
    for (const auto &u : us) {
        if (u.objetos.empty())
            continue;
        bool comparte = std::any_of(u.textos.begin(), u.textos.end(),
                                    [&](uint32_t t) { return inf.ordinales.count(t) > 0; });
        if (comparte) {
            if (auto c = cola(u)) {
                if (dy + caja_de(c->objetos)[1] < 0)
                    r.avisos.push_back("el contenido recolocado sale por la parte inferior de la "
                                       "página");
                mover.push_back(std::move(*c));
                continue;
            }
        }
        auto b = caja_de(u.objetos);
        if (!esta_debajo(b))
            continue;
        if (comparte) {
            r.avisos.push_back("parte del contenido de debajo comparte bloque de texto con el "
                               "párrafo y no se ha movido");
        } else if (u.recorte) {
            r.avisos.push_back("hay un recorte debajo del párrafo que no se ha movido");
        } else {
            if (dy + b[1] < 0)
                r.avisos.push_back("el contenido recolocado sale por la parte inferior de la "
                                   "página");
            mover.push_back(u);
        }
    }
    std::sort(r.avisos.begin(), r.avisos.end());
    r.avisos.erase(std::unique(r.avisos.begin(), r.avisos.end()), r.avisos.end());

    auto esperados = contenido_objetos::operadores(antes, pagina);
    r.bytes = contenido_objetos::desplazar(bytes, dy, pagina, mover, esperados);
    r.movidos = static_cast<uint32_t>(mover.size());
    return r;
}

std::pair<std::vector<uint8_t>, Informe>
editar_parrafo_con(const Pdfium &api, std::span<const uint8_t> bytes, uint32_t pagina,
                   uint32_t indice, const std::string &texto, const AjustesEdicion &ajustes) {
    return editar(api, bytes, pagina, indice, Pedido{std::nullopt, texto}, ajustes);
}

std::pair<std::vector<uint8_t>, Informe>
editar_parrafo_rico_con(const Pdfium &api, std::span<const uint8_t> bytes, uint32_t pagina,
                        uint32_t indice, const std::vector<TramoRico> &tramos,
                        const AjustesEdicion &ajustes) {
    return editar(api, bytes, pagina, indice, Pedido{tramos, {}}, ajustes);
}

} // namespace plumara_core::edicion

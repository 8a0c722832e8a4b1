#include "motor/censura.h"

#include "motor/capas.h"
#include "motor/censura_interno.h"
#include "motor/contenido.h"
#include "motor/plumara_core.h"
#include "motor/unicode.h"

#include <cmath>

namespace plumara_core::censura::interno {

namespace {

using QOH = QPDFObjectHandle;
using contenido::Operacion;

// ---------------------------------------------------------------------------------------------
// Glyph survey

// How deep the survey and the content pass follow forms drawn inside forms.
constexpr int PROFUNDIDAD_FORMAS = 8;
// Streams without resources of their own read to find the page resources they use.
constexpr size_t MAX_SIN_RECURSOS = 4096;

// Lists one level of objects into `g`, forms followed down; `indice` maps each text object to its
// entry. The vectors are sized before any entry is taken, so the pointers stay valid.
void listar(const Pdfium &api, const std::vector<FPDF_PAGEOBJECT> &lista, GrupoTexto &g,
            std::map<FPDF_PAGEOBJECT, ObjetoTexto *> &indice, int nivel) {
    size_t textos = 0, formas = 0;
    for (auto o : lista) {
        int t = o ? api.FPDFPageObj_GetType(o) : 0;
        textos += t == pdfium_cte::FPDF_PAGEOBJ_TEXT;
        formas += t == pdfium_cte::FPDF_PAGEOBJ_FORM;
    }
    g.objetos.resize(textos);
    g.formas.resize(formas);
    g.completo = true;
    size_t it = 0, jf = 0;
    for (auto o : lista) {
        int t = o ? api.FPDFPageObj_GetType(o) : 0;
        if (t == pdfium_cte::FPDF_PAGEOBJ_TEXT) {
            auto &x = g.objetos[it++];
            float l, b, rr, tt;
            if (api.FPDFPageObj_GetBounds(o, &l, &b, &rr, &tt))
                x.limites = Caja{l, b, rr, tt};
            indice[o] = &x;
        } else if (t == pdfium_cte::FPDF_PAGEOBJ_FORM) {
            auto &f = g.formas[jf++];
            FS_MATRIX m{};
            if (api.FPDFPageObj_GetMatrix(o, &m))
                f.matriz = Matriz{m.a, m.b, m.c, m.d, m.e, m.f};
            if (nivel + 1 >= PROFUNDIDAD_FORMAS)
                continue;
            std::vector<FPDF_PAGEOBJECT> hijos;
            const int n = std::max(0, api.FPDFFormObj_CountObjects(o));
            for (int i = 0; i < n; ++i)
                hijos.push_back(api.FPDFFormObj_GetObject(o, static_cast<unsigned long>(i)));
            listar(api, hijos, f, indice, nivel + 1);
        }
    }
}

// Each character with whether it lies under a zone.
using Marcado = std::pair<const Caracter *, bool>;

// PDFium lists a line holding right-to-left letters in reading order, so an object's glyphs come
// last to first there: they are put back in the order the content draws them, along the
// direction the glyphs advance in.
void en_orden_del_contenido(std::vector<Marcado> &lista) {
    bool rtl = std::any_of(lista.begin(), lista.end(), [](const Marcado &m) {
        return unicode::de_derecha_a_izquierda(m.first->codigo);
    });
    if (!rtl || lista.empty() || !lista.front().first->angulo)
        return;
    if (std::any_of(lista.begin(), lista.end(), [](const Marcado &m) { return !m.first->origen; }))
        return;
    const double a = *lista.front().first->angulo, dx = std::cos(a), dy = std::sin(a);
    auto avance = [&](const Marcado &m) {
        return (*m.first->origen)[0] * dx + (*m.first->origen)[1] * dy;
    };
    std::stable_sort(lista.begin(), lista.end(),
                     [&](const Marcado &x, const Marcado &y) { return avance(x) < avance(y); });
}

PaginaMarcada marcar_pagina(const Pdfium &api, FPDF_PAGE pagina, const std::vector<Caja> &cajas) {
    auto cars = caracteres(api, pagina);
    const int n = std::max(0, api.FPDFPage_CountObjects(pagina));
    std::vector<FPDF_PAGEOBJECT> lista;
    for (int i = 0; i < n; ++i)
        lista.push_back(api.FPDFPage_GetObject(pagina, i));
    GrupoTexto raiz;
    std::map<FPDF_PAGEOBJECT, ObjetoTexto *> indice;
    listar(api, lista, raiz, indice, 0);
    PaginaMarcada r;
    std::string corrida;
    auto cerrar = [&] {
        if (!corrida.empty())
            r.quitados.push_back(std::move(corrida));
        corrida.clear();
    };
    // Each object's characters, in PDFium's order.
    std::map<ObjetoTexto *, std::vector<Marcado>> por_objeto;
    for (const auto &c : cars) {
        // Generated spaces and line breaks stand for no code of the content.
        if (c.generado || !c.objeto) {
            cerrar();
            continue;
        }
        auto it = indice.find(c.objeto);
        if (it == indice.end()) {
            cerrar();
            continue;
        }
        bool bajo = bajo_zona(c, cajas);
        por_objeto[it->second].push_back({&c, bajo});
        it->second->texto += c.codigo ? c.codigo : U' ';
        if (bajo && c.codigo && !unicode::es_espacio(c.codigo))
            unicode::anadir_utf8(corrida, c.codigo);
        else
            cerrar();
    }
    cerrar();
    for (auto &[obj, lista] : por_objeto) {
        en_orden_del_contenido(lista);
        const Caracter *anterior = nullptr;
        for (const auto &[c, bajo] : lista) {
            obj->marcas.push_back(bajo);
            bool mismo_glifo = anterior && c->origen && anterior->origen == c->origen &&
                               !obj->marcas_glifos.empty();
            if (mismo_glifo) {
                obj->marcas_glifos.back() = obj->marcas_glifos.back() || bajo;
            } else {
                obj->marcas_glifos.push_back(bajo);
                obj->blancos_glifos.push_back(c->codigo && unicode::es_espacio(c->codigo));
            }
            anterior = c;
        }
        if (obj->marcas.size() != obj->marcas_glifos.size() ||
            std::find(obj->marcas.begin(), obj->marcas.end(), true) == obj->marcas.end())
            continue;
        FPDF_FONT fuente = api.FPDFTextObj_GetFont(lista.front().first->objeto);
        for (const auto &[c, bajo] : lista) {
            float w = 0;
            if (!fuente || !c->codigo || !api.FPDFFont_GetGlyphWidth(fuente, c->codigo, 1000, &w) ||
                !std::isfinite(w) || w < 0) {
                obj->anchos_pdfium.clear();
                break;
            }
            obj->anchos_pdfium.push_back(w);
        }
    }
    r.objetos = std::move(raiz.objetos);
    r.formas = std::move(raiz.formas);
    return r;
}

} // namespace

std::map<size_t, PaginaMarcada> reconocer_glifos(const Pdfium &api, std::span<const uint8_t> bytes,
                                                 const std::map<size_t, std::vector<Caja>> &cajas) {
    auto doc = DocumentoPdfium::abrir(
        api, std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end()));
    std::map<size_t, PaginaMarcada> r;
    for (const auto &[i, lista] : cajas) {
        if (i > UINT32_MAX)
            throw Error(formatear("la página {} no existe", static_cast<uint64_t>(i) + 1));
        auto pagina = cargar_pagina(doc, static_cast<uint32_t>(i));
        r[i] = marcar_pagina(api, pagina.get(), lista);
    }
    return r;
}

namespace {

// ---------------------------------------------------------------------------------------------
// Content pass

std::vector<float> numeros(const Operacion &op) {
    std::vector<float> r;
    for (auto &o : op.operandos)
        if (auto n = num(o))
            r.push_back(*n);
    return r;
}

// The page's resources: its own, else the first ancestor's; copied, empty when none.
QOH recursos_de(QOH pagina) {
    QOH nodo = pagina;
    std::set<QPDFObjGen> vistos;
    for (int nivel = 0; nivel < PROFUNDIDAD_MAXIMA && nodo.isDictionary(); ++nivel) {
        if (nodo.isIndirect() && !vistos.insert(nodo.getObjGen()).second)
            break;
        auto r = nodo.getKey("/Resources");
        if (!r.isNull())
            return r.isDictionary() ? r.shallowCopy() : QOH::newDictionary();
        nodo = nodo.getKey("/Parent");
    }
    return QOH::newDictionary();
}

QOH subdiccionario(QOH recursos, const char *clave) {
    auto d = recursos.getKey(clave);
    return d.isDictionary() ? d.shallowCopy() : QOH::newDictionary();
}

// Every name of one kind of resource in the page's own resources and its ancestors'.
std::set<std::string> nombres_recurso(QOH pagina, const char *clave) {
    std::set<std::string> r;
    QOH nodo = pagina;
    std::set<QPDFObjGen> vistos;
    for (int nivel = 0; nivel < PROFUNDIDAD_MAXIMA && nodo.isDictionary(); ++nivel) {
        if (nodo.isIndirect() && !vistos.insert(nodo.getObjGen()).second)
            break;
        auto x = nodo.getKey("/Resources").getKey(clave);
        if (x.isDictionary())
            for (const auto &k : x.getKeys())
                r.insert(k);
        nodo = nodo.getKey("/Parent");
    }
    return r;
}

std::string nombre_legible(const std::string &n) {
    std::string s = n.size() > 1 ? n.substr(1) : n;
    return unicode::es_utf8_valido(s) ? s : unicode::u32_a_utf8(unicode::utf8_a_u32(s));
}

bool es_texto(const std::string &o) {
    return o == "Tj" || o == "TJ" || o == "'" || o == "\"";
}
bool es_pintura(const std::string &o) {
    return o == "S" || o == "s" || o == "f" || o == "F" || o == "f*" || o == "B" || o == "B*" ||
           o == "b" || o == "b*" || o == "n";
}
bool es_construccion(const std::string &o) {
    return o == "m" || o == "l" || o == "c" || o == "v" || o == "y" || o == "re" || o == "h" ||
           o == "W" || o == "W*";
}

Operacion op_de(const std::string &operador, std::vector<QOH> operandos = {}) {
    return Operacion{operador, std::move(operandos), {}};
}

bool con_codigos(Operacion &op) {
    for (auto &o : op.operandos) {
        if (o.isString() && !o.getStringValue().empty())
            return true;
        if (o.isArray())
            for (auto &e : o.getArrayAsVector())
                if (e.isString() && !e.getStringValue().empty())
                    return true;
    }
    return false;
}

// What a text-showing operation leaves behind when it goes: the line moves of ' and ".
void sin_mostrar(Operacion &op, std::vector<Operacion> &salida) {
    if (op.operador == "\"" && op.operandos.size() >= 2) {
        salida.push_back(op_de("Tw", {op.operandos[0].shallowCopy()}));
        salida.push_back(op_de("Tc", {op.operandos[1].shallowCopy()}));
    }
    if (op.operador == "'" || op.operador == "\"")
        salida.push_back(op_de("T*"));
}

const char *const TEXTOS_ALTERNATIVOS[] = {"/ActualText", "/Alt", "/E"};

// A property list without replacement or alternate texts (a copy only when it had one; optional
// content groups keep their identity).
QOH sin_alternativos(QOH d) {
    if (!d.isDictionary())
        return d;
    auto tipo = d.getKey("/Type");
    if (tipo.isName() && (tipo.getName() == "/OCG" || tipo.getName() == "/OCMD"))
        return d;
    if (std::none_of(std::begin(TEXTOS_ALTERNATIVOS), std::end(TEXTOS_ALTERNATIVOS),
                     [&](const char *k) { return d.hasKey(k); }))
        return d;
    auto c = d.shallowCopy();
    for (auto k : TEXTOS_ALTERNATIVOS)
        c.removeKey(k);
    return c;
}

struct Despojo {
    uint64_t textos = 0, dibujos = 0;
    bool ilegible = false;
};

// A new tiling pattern like `patron` whose cell shows no text and draws no image or form (the
// cell repeats over everything the pattern paints, so what shows under a zone shows in every
// tile), nested tiling patterns copied the same way. A cell that cannot be read is left empty.
// Anything else is answered as it is.
QOH patron_sin_texto(QPDF &pdf, QOH patron, int nivel, std::map<QPDFObjGen, QOH> &hechos,
                     Despojo &d) {
    if (!patron.isStream())
        return patron;
    auto dic = patron.getDict();
    if (num(dic.getKey("/PatternType")).value_or(0) != 1)
        return patron;
    if (patron.isIndirect()) {
        auto it = hechos.find(patron.getObjGen());
        if (it != hechos.end())
            return it->second;
    }
    auto nuevo = flujo_nuevo(pdf);
    // Recorded before the cell is walked, so a pattern that names itself ends here.
    if (patron.isIndirect())
        hechos[patron.getObjGen()] = nuevo;
    auto nd = nuevo.getDict();
    static const std::set<std::string> del_flujo = {"/Length", "/Filter",   "/DecodeParms",
                                                    "/F",      "/FFilter",  "/FDecodeParms",
                                                    "/DL",     "/Resources"};
    for (const auto &k : dic.getKeys())
        if (!del_flujo.count(k))
            nd.replaceKey(k, dic.getKey(k));

    std::string cuerpo;
    try {
        auto datos = contenido::datos_de(patron);
        if (!datos.decodificado || nivel >= PROFUNDIDAD_MAXIMA)
            throw Error("celda ilegible");
        std::vector<Operacion> salida;
        for (auto &op : contenido::leer(datos.bytes)) {
            const auto &o = op.operador;
            if (es_texto(o)) {
                d.textos += con_codigos(op);
                sin_mostrar(op, salida);
                continue;
            }
            if (o == "BI" || o == "Do") {
                ++d.dibujos;
                continue;
            }
            if (o == "Tf") // the copy has no fonts
                continue;
            if (o == "BDC" && op.operandos.size() >= 2)
                op.operandos[1] = sin_alternativos(op.operandos[1]);
            salida.push_back(std::move(op));
        }
        cuerpo = contenido::escribir(salida);
    } catch (const std::exception &) {
        d.ilegible = true;
        cuerpo.clear();
    }
    contenido::guardar_datos(nuevo, cuerpo, true);

    auto recursos = dic.getKey("/Resources");
    auto nr = QOH::newDictionary();
    if (recursos.isDictionary())
        for (const auto &k : recursos.getKeys()) {
            if (k == "/Font" || k == "/XObject")
                continue;
            auto v = recursos.getKey(k);
            if ((k == "/Pattern" || k == "/Properties") && v.isDictionary()) {
                auto copia = QOH::newDictionary();
                for (const auto &n : v.getKeys())
                    copia.replaceKey(n, k == "/Pattern" ? patron_sin_texto(pdf, v.getKey(n),
                                                                           nivel + 1, hechos, d)
                                                        : sin_alternativos(v.getKey(n)));
                v = copia;
            }
            nr.replaceKey(k, v);
        }
    nd.replaceKey("/Resources", nr);
    return nuevo;
}

std::optional<std::vector<bool>> marcas_con_blancos(const std::vector<QOH> &elementos,
                                                    const ObjetoTexto &obj, const Fuente &f);

class Pasada {
public:
    Pasada(QPDF &pdf, QOH pagina, size_t indice, const std::vector<ObjetoTexto> &objetos,
           const std::vector<GrupoTexto> &formas, const std::vector<Caja> &cajas, Informe &informe)
        : pdf_(pdf), pagina_(pagina), indice_(indice), objetos_(objetos), formas_(formas),
          cajas_(cajas), informe_(informe) {}

    ResultadoPagina ejecutar();
    // The content of one placement of a form, walked into `copia` (a new stream whose dictionary
    // is already the form's): `estado` is the graphics state at its "Do" with the form's /Matrix
    // applied, `cadena` the forms being walked around it. False, with `copia` left unused, when
    // PDFium's objects do not match the form's operations.
    bool ejecutar_forma(QOH original, QOH copia, const Estado &estado, int nivel,
                        std::set<QPDFObjGen> cadena);
    // For content PDFium lists no objects of (an annotation's appearance): any text in it makes
    // the walk fail, and `recorte` ops are put before it.
    void sin_pdfium(std::vector<Operacion> recorte) {
        sin_pdfium_ = true;
        recorte_inicial_ = std::move(recorte);
    }
    bool cambio() const { return cambios_ > 0; }

private:
    void paso(Operacion op);
    void estado_grafico(const std::string &nombre);
    void texto(Operacion op);
    void quitar_texto(Operacion op);
    const ObjetoTexto *gemelo(const ObjetoTexto &obj) const;
    void mostrar(Operacion op);
    void cerrar_recorte();
    bool en_recorte() const { return e_.modo_texto >= 4 && e_.modo_texto <= 7; }
    void avisar_entero(const ObjetoTexto &obj);
    void pintura(Operacion op);
    std::optional<std::vector<Operacion>> partir_trazado(const Operacion &op) const;
    void dibujar(Operacion op);
    void colores(Operacion op);
    void tocado();
    void despojar(const std::optional<size_t> &indice);
    void con_patron(const std::optional<Caja> &limites);
    void escribir_recursos();
    void limpiar_marcado();
    void recorrer(const std::string &datos);
    void verificar_cuentas() const;
    std::optional<QOH> forma_censurada(QOH ref, const Matriz &fm);
    const GrupoTexto *emparejar_forma();

    QPDF &pdf_;
    QOH pagina_; // the page's dictionary, or the dictionary of a form's copy
    size_t indice_;
    const std::vector<ObjetoTexto> &objetos_;
    const std::vector<GrupoTexto> &formas_;
    const std::vector<Caja> &cajas_;
    Informe &informe_;

    QOH recursos_, fuentes_, xobjetos_;
    std::map<std::string, Fuente> cache_;
    Estado e_;
    std::vector<Estado> pila_;
    size_t k_ = 0;
    std::vector<Operacion> camino_;
    std::vector<std::array<float, 2>> puntos_;
    std::vector<std::pair<std::string, QPDFObjGen>> nuevas_;
    // Property lists rewritten under a new name (a content stream cannot hold references).
    std::vector<std::pair<std::string, QOH>> propiedades_nuevas_;
    std::set<std::string> ocupados_;
    std::vector<Operacion> salida_;
    bool aviso_trazado_ = false;
    // In the current BT … ET: some clip-mode glyph stays, some went.
    bool recorte_queda_ = false, recorte_quitado_ = false;
    // Tiling patterns painted across a zone: the copies without text, by original, and their
    // names in the page's resources.
    std::map<QPDFObjGen, QOH> despojados_;
    std::map<QPDFObjGen, std::string> nombre_despojado_;
    std::vector<std::pair<std::string, QOH>> patrones_nuevos_;
    std::set<std::string> patrones_ocupados_;
    bool aviso_patron_ = false;
    // Open marked-content sequences: the index of their BDC/BMC in `salida_`.
    std::vector<size_t> marcado_;
    std::set<size_t> marcado_tocado_;
    ResultadoPagina resultado_;
    // Forms: the next of `formas_` to match, how deep this walk is, the forms around it, the new
    // copies and their names.
    size_t j_ = 0;
    int nivel_ = 0;
    bool en_forma_ = false;
    std::set<QPDFObjGen> cadena_;
    std::vector<std::pair<std::string, QOH>> formas_nuevas_;
    size_t cambios_ = 0;
    bool sin_pdfium_ = false;
    std::vector<Operacion> recorte_inicial_;
};

void Pasada::tocado() {
    ++cambios_;
    marcado_tocado_.insert(marcado_.begin(), marcado_.end());
}

ResultadoPagina Pasada::ejecutar() {
    // The streams form one content: an operation may begin in one and end in the next.
    auto contents = pagina_.getKey("/Contents");
    std::vector<QOH> flujos;
    if (contents.isArray())
        flujos = contents.getArrayAsVector();
    else if (!contents.isNull())
        flujos.push_back(contents);
    std::string todo;
    for (auto &f : flujos) {
        if (!f.isStream())
            throw Error("el contenido de la página no es un flujo");
        todo += contenido::datos_de(f).bytes;
        todo += '\n';
    }
    recorrer(todo);
    verificar_cuentas();
    limpiar_marcado();

    auto nuevo = flujo_nuevo(pdf_);
    contenido::guardar_datos(nuevo, contenido::escribir(salida_), true);
    auto lista = QOH::newArray();
    lista.appendItem(nuevo);
    pagina_.replaceKey("/Contents", lista);
    escribir_recursos();
    pagina_.removeKey("/Thumb");
    return std::move(resultado_);
}

void Pasada::recorrer(const std::string &datos) {
    recursos_ = recursos_de(pagina_);
    fuentes_ = subdiccionario(recursos_, "/Font");
    xobjetos_ = subdiccionario(recursos_, "/XObject");
    ocupados_ = nombres_recurso(pagina_, "/XObject");
    patrones_ocupados_ = nombres_recurso(pagina_, "/Pattern");
    for (auto &op : contenido::leer(datos))
        paso(std::move(op));
    for (auto &o : camino_)
        salida_.push_back(std::move(o));
    camino_.clear();
}

void Pasada::verificar_cuentas() const {
    if (k_ != objetos_.size())
        throw Error(formatear("página {}: el contenido tiene {} operaciones de texto y PDFium {} "
                              "objetos; no se puede censurar con garantías",
                              indice_ + 1, k_, objetos_.size()));
}

bool Pasada::ejecutar_forma(QOH original, QOH copia, const Estado &estado, int nivel,
                            std::set<QPDFObjGen> cadena) {
    e_ = estado;
    nivel_ = nivel;
    en_forma_ = true;
    cadena_ = std::move(cadena);
    salida_ = recorte_inicial_;
    try {
        recorrer(contenido::datos_de(original).bytes);
        verificar_cuentas();
    } catch (const std::exception &) {
        return false;
    }
    if (j_ != formas_.size())
        return false;
    limpiar_marcado();
    contenido::guardar_datos(copia, contenido::escribir(salida_), true);
    escribir_recursos();
    return true;
}

void Pasada::paso(Operacion op) {
    const auto &o = op.operador;
    auto n = numeros(op);
    if (o == "cm") {
        if (n.size() == 6)
            e_.matriz = mult({n[0], n[1], n[2], n[3], n[4], n[5]}, e_.matriz);
    } else if (o == "Tc") {
        if (!n.empty())
            e_.espaciado_caracteres = n[0];
    } else if (o == "Tw") {
        if (!n.empty())
            e_.espaciado_palabras = n[0];
    } else if (o == "Tz") {
        if (!n.empty())
            e_.escala_horizontal = n[0] / 100;
    } else if (o == "Tr") {
        if (n.size() == 1)
            e_.modo_texto = static_cast<int>(n[0]);
    } else if (o == "w") {
        if (n.size() == 1)
            e_.ancho_linea = n[0];
    } else if (o == "d") {
        e_.discontinua = op.operandos.empty() || !op.operandos[0].isArray() ||
                         op.operandos[0].getArrayNItems() > 0;
    } else if (o == "BT") {
        recorte_queda_ = recorte_quitado_ = false;
    } else if (o == "ET") {
        salida_.push_back(op);
        cerrar_recorte();
        return;
    } else if (o == "Tf") {
        if (n.size() == 1) {
            e_.fuente = !op.operandos.empty() && op.operandos[0].isName()
                            ? std::optional<std::string>(op.operandos[0].getName())
                            : std::nullopt;
            e_.fuente_estado.reset();
            e_.tamano = n[0];
            e_.con_fuente = true;
        }
    } else if (o == "gs") {
        if (op.operandos.size() == 1 && op.operandos[0].isName())
            estado_grafico(op.operandos[0].getName());
    } else if (o == "q") {
        pila_.push_back(e_);
    } else if (o == "Q") {
        if (!pila_.empty()) {
            e_ = pila_.back();
            pila_.pop_back();
        }
    } else if (es_texto(o)) {
        if (sin_pdfium_ && con_codigos(op))
            throw Error("texto sin objetos de PDFium");
        texto(op);
        return;
    } else if (es_construccion(o)) {
        static const std::map<std::string, size_t> cuantos = {{"m", 2}, {"l", 2}, {"c", 6},
                                                              {"v", 4}, {"y", 4}, {"re", 4}};
        auto it = cuantos.find(o);
        if (it != cuantos.end() && n.size() != it->second) {
            salida_.push_back(op);
            return;
        }
        auto pon = [&](float x, float y) {
            const auto &m = e_.matriz;
            puntos_.push_back({m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]});
        };
        if (o == "m" || o == "l")
            pon(n[0], n[1]);
        else if (o == "c")
            pon(n[0], n[1]), pon(n[2], n[3]), pon(n[4], n[5]);
        else if (o == "v" || o == "y")
            pon(n[0], n[1]), pon(n[2], n[3]);
        else if (o == "re")
            pon(n[0], n[1]), pon(n[0] + n[2], n[1] + n[3]), pon(n[0], n[1] + n[3]),
                pon(n[0] + n[2], n[1]);
        camino_.push_back(op);
        return;
    } else if (es_pintura(o)) {
        pintura(op);
        return;
    } else if (o == "BI" || o == "EI") {
        if (!cajas_.empty() &&
            solapa_alguna(rectangulo(e_.matriz, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}), cajas_)) {
            ++informe_.imagenes_eliminadas;
            // Data read after an "ID" that no "BI" opened goes with that "ID": alone, it would
            // make readers take the rest of the stream as image data.
            if (o == "EI" && !salida_.empty() && salida_.back().operador == "ID")
                salida_.pop_back();
            tocado();
            return;
        }
    } else if (o == "Do") {
        dibujar(op);
        return;
    } else if (o == "BDC" || o == "BMC") {
        marcado_.push_back(salida_.size());
    } else if (o == "EMC") {
        if (!marcado_.empty())
            marcado_.pop_back();
    } else {
        colores(op);
    }
    salida_.push_back(op);
}

// The font and size a graphics state dictionary sets, as "Tf" would.
void Pasada::estado_grafico(const std::string &nombre) {
    auto gs = subdiccionario(recursos_, "/ExtGState").getKey(nombre);
    if (!gs.isDictionary())
        return;
    if (auto f = gs.getKey("/Font"); f.isArray() && f.getArrayNItems() == 2) {
        auto dic = f.getArrayItem(0), tamano = f.getArrayItem(1);
        if (dic.isDictionary() && tamano.isNumber()) {
            e_.fuente.reset();
            e_.fuente_estado = dic;
            e_.tamano = static_cast<float>(tamano.getNumericValue());
            e_.con_fuente = true;
        }
    }
}

// The colour operation at `indice` names a tiling pattern that paints across a zone: it names a
// copy without text or images instead.
void Pasada::despojar(const std::optional<size_t> &indice) {
    if (!indice || *indice >= salida_.size())
        return;
    auto &op = salida_[*indice];
    if (op.operandos.empty() || !op.operandos.back().isName())
        return;
    const auto nombre = op.operandos.back().getName();
    if (std::any_of(patrones_nuevos_.begin(), patrones_nuevos_.end(),
                    [&](const auto &p) { return p.first == nombre; }))
        return;
    auto original = recursos_.getKey("/Pattern").getKey(nombre);
    if (!original.isStream())
        return;
    std::string nuevo_nombre;
    if (original.isIndirect() && nombre_despojado_.count(original.getObjGen())) {
        nuevo_nombre = nombre_despojado_[original.getObjGen()];
    } else {
        Despojo d;
        auto copia = patron_sin_texto(pdf_, original, 0, despojados_, d);
        for (size_t i = patrones_nuevos_.size();; ++i) {
            nuevo_nombre = formatear("/PluCensPat{}", i);
            if (!patrones_ocupados_.count(nuevo_nombre))
                break;
        }
        patrones_ocupados_.insert(nuevo_nombre);
        patrones_nuevos_.push_back({nuevo_nombre, copia});
        if (original.isIndirect()) {
            nombre_despojado_[original.getObjGen()] = nuevo_nombre;
            resultado_.patrones_quitados.insert(original.getObjGen());
        }
        informe_.operadores_eliminados_enteros += d.textos;
        informe_.imagenes_eliminadas += d.dibujos;
        if ((d.textos || d.dibujos || d.ilegible) && !aviso_patron_) {
            aviso_patron_ = true;
            informe_.avisos.push_back(
                formatear("página {}: el texto y las imágenes de un patrón que cruza una zona se "
                          "han quitado en toda la superficie que pinta",
                          indice_ + 1));
        }
    }
    op.operandos.back() = QOH::newName(nuevo_nombre);
    tocado();
}

void Pasada::colores(Operacion op) {
    const auto &o = op.operador;
    bool relleno = o == "rg" || o == "g" || o == "k" || o == "sc" || o == "scn" || o == "cs";
    bool trazo = o == "RG" || o == "G" || o == "K" || o == "SC" || o == "SCN" || o == "CS";
    if (!relleno && !trazo)
        return;
    std::optional<size_t> mosaico;
    if ((o == "scn" || o == "SCN") && !op.operandos.empty() && op.operandos.back().isName()) {
        auto p = recursos_.getKey("/Pattern").getKey(op.operandos.back().getName());
        auto d = p.isStream() ? p.getDict() : p;
        if (d.isDictionary() && num(d.getKey("/PatternType")).value_or(0) == 1)
            mosaico = salida_.size(); // the operation goes there next
    }
    (relleno ? e_.patron_relleno : e_.patron_trazo) = mosaico;
}

namespace {

// A one-byte font whose file gives no widths, with the advances PDFium measured for the object's
// glyphs, code by code; nothing when its codes and the glyphs do not line up or a code would get
// two widths.
std::optional<Fuente> con_anchos_de_pdfium(const Fuente &f, const std::vector<QOH> &elementos,
                                           const ObjetoTexto &obj) {
    if (f.bytes_por_codigo != 1 || !f.espacios.empty() || f.vertical || obj.anchos_pdfium.empty())
        return std::nullopt;
    Fuente r = f;
    r.anchos.clear();
    size_t i = 0;
    for (auto el : elementos) {
        if (!el.isString())
            continue;
        for (unsigned char c : el.getStringValue()) {
            if (i >= obj.anchos_pdfium.size())
                return std::nullopt;
            const float w = obj.anchos_pdfium[i++];
            auto [it, nuevo] = r.anchos.emplace(c, w);
            if (!nuevo && std::fabs(it->second - w) > 0.5f)
                return std::nullopt;
        }
    }
    if (i != obj.anchos_pdfium.size())
        return std::nullopt;
    r.conocida = true;
    return r;
}

} // namespace

// PDFium makes a text object only for an operation that shows at least one non-empty string
// with a font set (any font: a missing resource gets a stand-in).
void Pasada::texto(Operacion op) {
    const auto &o = op.operador;
    std::vector<QOH> elementos;
    bool hay_cadena = false;
    if (o == "TJ") {
        if (!op.operandos.empty() && op.operandos[0].isArray())
            for (auto &el : op.operandos[0].getArrayAsVector()) {
                // Anything but strings and numbers (an operator written inside the array) is
                // skipped, as viewers skip it.
                if (!el.isString() && !el.isNumber())
                    continue;
                hay_cadena |= el.isString() && !el.getStringValue().empty();
                elementos.push_back(el);
            }
    } else {
        size_t i = o == "\"" ? 2 : 0;
        if (op.operandos.size() > i && op.operandos[i].isString()) {
            elementos.push_back(op.operandos[i]);
            hay_cadena = !op.operandos[i].getStringValue().empty();
        }
    }
    const bool codigos = con_codigos(op);
    if (!e_.con_fuente || !hay_cadena) {
        // Nothing PDFium would show or check: never kept unseen under a zone.
        if (codigos && !cajas_.empty())
            quitar_texto(op);
        else
            mostrar(op);
        if (o == "\"") {
            auto n = numeros(op);
            if (n.size() >= 2)
                e_.espaciado_palabras = n[0], e_.espaciado_caracteres = n[1];
        }
        return;
    }
    if (o == "\"") {
        auto n = numeros(op);
        if (n.size() >= 2)
            e_.espaciado_palabras = n[0], e_.espaciado_caracteres = n[1];
    }
    size_t k = k_++;
    if (k >= objetos_.size()) {
        con_patron(std::nullopt);
        mostrar(op);
        return;
    }
    const ObjetoTexto *propio = &objetos_[k];
    auto marcado = [](const ObjetoTexto &x) {
        return std::find(x.marcas.begin(), x.marcas.end(), true) != x.marcas.end();
    };
    if (!marcado(*propio)) {
        // Codes PDFium lists no character for cannot be told apart: under a zone they go, but
        // for a copy drawn over a listed object (outlined text filled and stroked, PDFium lists
        // one of them), whose glyphs are that object's.
        bool ciego = propio->marcas.empty() && codigos && propio->limites &&
                     solapa_alguna(*propio->limites, cajas_);
        const ObjetoTexto *copia = ciego ? gemelo(*propio) : nullptr;
        if (ciego && !copia) {
            quitar_texto(op);
            return;
        }
        if (!copia || !marcado(*copia)) {
            con_patron(propio->limites);
            mostrar(op);
            return;
        }
        propio = copia;
    }
    const ObjetoTexto &obj = *propio;
    std::optional<std::vector<QOH>> nuevos;
    if ((e_.fuente || e_.fuente_estado) && std::fabs(e_.tamano) >= 0.000001f &&
        std::fabs(e_.escala_horizontal) >= 0.000001f) {
        // A font set through a graphics state is known by its reference, never a name.
        auto clave = e_.fuente_estado ? "\x01" + e_.fuente_estado->unparse() : *e_.fuente;
        auto it = cache_.find(clave);
        if (it == cache_.end()) {
            auto d = e_.fuente_estado ? *e_.fuente_estado : fuentes_.getKey(*e_.fuente);
            it = cache_.emplace(clave, leer_fuente(d)).first;
        }
        const auto *f = &it->second;
        // A font whose file gives no widths is measured as PDFium lays it out.
        std::optional<Fuente> medida;
        if (!f->conocida)
            if ((medida = con_anchos_de_pdfium(*f, elementos, obj)))
                f = &*medida;
        if (f->conocida && !f->vertical) {
            nuevos = reescribir_texto(elementos, obj.marcas_glifos, *f, e_);
            if (!nuevos && obj.marcas_glifos.size() != obj.marcas.size())
                nuevos = reescribir_texto(elementos, obj.marcas, *f, e_);
            if (!nuevos)
                if (auto marcas = marcas_con_blancos(elementos, obj, *f))
                    nuevos = reescribir_texto(elementos, *marcas, *f, e_);
        }
    }
    if (!nuevos) {
        quitar_texto(op);
        avisar_entero(obj);
        return;
    }
    tocado();
    con_patron(std::nullopt);
    informe_.glifos_eliminados +=
        static_cast<uint64_t>(std::count(obj.marcas.begin(), obj.marcas.end(), true));
    if (en_recorte()) {
        recorte_quitado_ = true;
        recorte_queda_ = recorte_queda_ || std::any_of(nuevos->begin(), nuevos->end(), [](QOH &e) {
                             return e.isString() && !e.getStringValue().empty();
                         });
    }
    auto arreglo = QOH::newArray(*nuevos);
    if (o == "'") {
        salida_.push_back(op_de("T*"));
    } else if (o == "\"") {
        if (op.operandos.size() >= 2) {
            salida_.push_back(op_de("Tw", {op.operandos[0].shallowCopy()}));
            salida_.push_back(op_de("Tc", {op.operandos[1].shallowCopy()}));
        }
        salida_.push_back(op_de("T*"));
    }
    salida_.push_back(op_de("TJ", {arreglo}));
}

// PDFium lists one space for a run of them: the glyphs matched to the codes with the space codes
// it left out put back, each under a zone when the glyphs on both sides of it are.
std::optional<std::vector<bool>> marcas_con_blancos(const std::vector<QOH> &elementos,
                                                    const ObjetoTexto &obj, const Fuente &f) {
    std::vector<bool> blancos;
    for (auto el : elementos) {
        if (!el.isString())
            continue;
        auto partidos = partir(f, el.getStringValue());
        if (!partidos)
            return std::nullopt;
        for (const auto &c : *partidos)
            blancos.push_back((c.largo == 1 ? f.blancos : f.blancos_largos).count(c.valor) > 0);
    }
    const auto &g = obj.marcas_glifos;
    if (blancos.size() <= g.size() || g.size() != obj.blancos_glifos.size())
        return std::nullopt;
    std::vector<bool> r;
    std::vector<size_t> huecos;
    size_t sobran = blancos.size() - g.size(), j = 0;
    for (size_t i = 0; i < blancos.size(); ++i) {
        const bool blanco = blancos[i];
        if (sobran && blanco && (j == g.size() || !obj.blancos_glifos[j])) {
            --sobran;
            huecos.push_back(r.size());
            r.push_back(false);
            continue;
        }
        // Spaces match spaces and nothing else, or the codes are not lined up.
        if (j == g.size() || blanco != obj.blancos_glifos[j])
            return std::nullopt;
        r.push_back(g[j++]);
    }
    if (sobran || j != g.size())
        return std::nullopt;
    for (size_t h : huecos) {
        size_t a = h, b = h;
        while (a > 0 && std::find(huecos.begin(), huecos.end(), a - 1) != huecos.end())
            --a;
        while (b + 1 < r.size() && std::find(huecos.begin(), huecos.end(), b + 1) != huecos.end())
            ++b;
        r[h] = a > 0 && b + 1 < r.size() && r[a - 1] && r[b + 1];
    }
    return r;
}

// Text that went with a whole operation though it lay outside the zones.
void Pasada::avisar_entero(const ObjetoTexto &obj) {
    std::u32string fuera;
    for (size_t i = 0; i < obj.marcas.size() && i < obj.texto.size(); ++i) {
        char32_t c = obj.marcas[i] ? U' ' : obj.texto[i];
        if (unicode::es_espacio(c) && (fuera.empty() || fuera.back() == U' '))
            continue;
        fuera += unicode::es_espacio(c) ? U' ' : c;
    }
    while (!fuera.empty() && fuera.back() == U' ')
        fuera.pop_back();
    if (fuera.empty())
        return;
    if (fuera.size() > 60)
        fuera = fuera.substr(0, 60) + U"…";
    informe_.avisos.push_back(formatear("página {}: un texto que cruzaba una zona se ha quitado "
                                        "entero, y con él «{}», que estaba fuera",
                                        indice_ + 1, unicode::u32_a_utf8(fuera)));
}

// Text shown unchanged: in a clip mode its glyphs still make the clip.
void Pasada::mostrar(Operacion op) {
    if (en_recorte() && con_codigos(op))
        recorte_queda_ = true;
    salida_.push_back(std::move(op));
}

// A text object in a clip mode whose glyphs all went would leave no clip at all (what it limited
// would then paint the whole page): its clip becomes the zones, where the boxes cover whatever
// shows through.
void Pasada::cerrar_recorte() {
    if (recorte_quitado_ && !recorte_queda_) {
        const auto &m = e_.matriz;
        float det = m[0] * m[3] - m[1] * m[2];
        auto num = [](float v) { return QOH::newReal(static_cast<double>(v), 4, true); };
        if (std::fabs(det) > 1e-12f) {
            // Page space to the current user space.
            auto a_usuario = [&](float x, float y) {
                float dx = x - m[4], dy = y - m[5];
                return std::array<float, 2>{(m[3] * dx - m[2] * dy) / det,
                                            (m[0] * dy - m[1] * dx) / det};
            };
            for (const auto &b : cajas_) {
                const std::array<std::array<float, 2>, 4> esquinas = {
                    a_usuario(b[0], b[1]), a_usuario(b[2], b[1]), a_usuario(b[2], b[3]),
                    a_usuario(b[0], b[3])};
                salida_.push_back(op_de("m", {num(esquinas[0][0]), num(esquinas[0][1])}));
                for (size_t i = 1; i < 4; ++i)
                    salida_.push_back(op_de("l", {num(esquinas[i][0]), num(esquinas[i][1])}));
                salida_.push_back(op_de("h"));
            }
        } else {
            salida_.push_back(op_de("re", {num(0), num(0), num(0), num(0)}));
        }
        salida_.push_back(op_de("W"));
        salida_.push_back(op_de("n"));
    }
    recorte_queda_ = recorte_quitado_ = false;
}

// The listed object of this stream drawn at the same place as `obj` (within a twentieth of its
// size), when there is one.
const ObjetoTexto *Pasada::gemelo(const ObjetoTexto &obj) const {
    if (!obj.limites)
        return nullptr;
    const auto &a = *obj.limites;
    // A stroked copy's bounds take in the outline's width.
    const auto &m = e_.matriz;
    const bool trazo =
        e_.modo_texto == 1 || e_.modo_texto == 2 || e_.modo_texto == 5 || e_.modo_texto == 6;
    const float tolerancia =
        std::max(0.5f, 0.05f * std::min(a[2] - a[0], a[3] - a[1])) +
        (trazo ? e_.ancho_linea * std::sqrt(std::fabs(m[0] * m[3] - m[1] * m[2])) : 0.0f);
    for (const auto &o : objetos_) {
        if (&o == &obj || o.marcas_glifos.empty() || !o.limites)
            continue;
        const auto &b = *o.limites;
        bool igual = true;
        for (size_t i = 0; i < 4; ++i)
            igual = igual && std::fabs(a[i] - b[i]) <= tolerancia;
        if (igual)
            return &o;
    }
    return nullptr;
}

void Pasada::quitar_texto(Operacion op) {
    if (en_recorte())
        recorte_quitado_ = true;
    ++informe_.operadores_eliminados_enteros;
    tocado();
    sin_mostrar(op, salida_);
}

// Text kept with a tiling-pattern colour paints the pattern's cell over `limites` (anywhere when
// not known).
void Pasada::con_patron(const std::optional<Caja> &limites) {
    if (cajas_.empty() || (limites && !solapa_alguna(*limites, cajas_)))
        return;
    despojar(e_.patron_relleno);
    despojar(e_.patron_trazo);
}

namespace {

// The rectangles a path is made of, as two opposite corners: `re` operations and closed
// subpaths of four straight sides along the axes (m, three or four l, h or not). Nothing when
// any part is something else.
std::optional<std::vector<Caja>> rectangulos(const std::vector<Operacion> &camino) {
    std::vector<Caja> r;
    std::vector<std::array<float, 2>> esquinas;
    auto cerrar = [&] {
        if (esquinas.empty())
            return true;
        if (esquinas.size() == 5 && esquinas[4] == esquinas[0])
            esquinas.pop_back();
        if (esquinas.size() != 4)
            return false;
        const auto &a = esquinas[0], &b = esquinas[1], &c = esquinas[2], &d = esquinas[3];
        const bool primero_vertical = a[0] == b[0] && b[1] == c[1] && c[0] == d[0] && d[1] == a[1];
        const bool primero_horizontal =
            a[1] == b[1] && b[0] == c[0] && c[1] == d[1] && d[0] == a[0];
        if (!primero_vertical && !primero_horizontal)
            return false;
        r.push_back({a[0], a[1], c[0], c[1]});
        esquinas.clear();
        return true;
    };
    for (const auto &c : camino) {
        auto n = numeros(c);
        if (c.operador == "re" && n.size() == 4) {
            if (!cerrar())
                return std::nullopt;
            r.push_back({n[0], n[1], n[0] + n[2], n[1] + n[3]});
        } else if (c.operador == "m" && n.size() == 2) {
            if (!cerrar())
                return std::nullopt;
            esquinas.push_back({n[0], n[1]});
        } else if (c.operador == "l" && n.size() == 2 && !esquinas.empty()) {
            esquinas.push_back({n[0], n[1]});
        } else if (c.operador == "h" && !esquinas.empty()) {
            if (!cerrar())
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    if (!cerrar())
        return std::nullopt;
    return r;
}

} // namespace

void Pasada::pintura(Operacion op) {
    Caja r{0, 0, 0, 0};
    if (!puntos_.empty()) {
        r = {puntos_[0][0], puntos_[0][1], puntos_[0][0], puntos_[0][1]};
        for (auto &p : puntos_)
            r = {std::min(r[0], p[0]), std::min(r[1], p[1]), std::max(r[2], p[0]),
                 std::max(r[3], p[1])};
    }
    float area = std::max(r[2] - r[0], 0.0f) * std::max(r[3] - r[1], 0.0f);
    bool toca = solapa_alguna(r, cajas_);
    bool cubierto = false;
    float mayor = 0;
    // Small beside the zones it touches, not beside one elsewhere on the page.
    for (const auto &b : cajas_) {
        if (!solapa(r, b))
            continue;
        float ab = std::max(b[2] - b[0], 0.0f) * std::max(b[3] - b[1], 0.0f);
        mayor = std::max(mayor, ab);
        float i = std::max(std::min(r[2], b[2]) - std::max(r[0], b[0]), 0.0f) *
                  std::max(std::min(r[3], b[3]) - std::max(r[1], b[1]), 0.0f);
        if (area > 0 && i / area >= 0.95f)
            cubierto = true;
    }
    bool pequeno = area <= 2 * mayor;
    bool recorte = std::any_of(camino_.begin(), camino_.end(), [](const Operacion &c) {
        return c.operador == "W" || c.operador == "W*";
    });
    if (toca && (cubierto || pequeno) && op.operador != "n") {
        ++informe_.trazados_eliminados;
        tocado();
        if (auto partes = cubierto || recorte ? std::nullopt : partir_trazado(op)) {
            for (auto &c : *partes)
                salida_.push_back(std::move(c));
        } else if (recorte) {
            for (auto &c : camino_)
                salida_.push_back(std::move(c));
            salida_.push_back(op_de("n"));
        }
    } else {
        const auto &o = op.operador;
        bool rellena = o != "S" && o != "s" && o != "n";
        bool traza = o == "S" || o == "s" || o == "B" || o == "B*" || o == "b" || o == "b*";
        if (toca && rellena)
            despojar(e_.patron_relleno);
        if (toca && traza)
            despojar(e_.patron_trazo);
        if (toca && op.operador != "n" && !aviso_trazado_) {
            bool solo_rect = std::all_of(camino_.begin(), camino_.end(),
                                         [](const Operacion &c) {
                                             return c.operador == "re" || c.operador == "W" ||
                                                    c.operador == "W*" || c.operador == "h";
                                         }) ||
                             rectangulos(camino_).has_value();
            if (!solo_rect || (rellena && e_.patron_relleno) || (traza && e_.patron_trazo)) {
                aviso_trazado_ = true;
                informe_.avisos.push_back(formatear(
                    "página {}: un trazado que cruza una zona se ha conservado bajo el recuadro",
                    indice_ + 1));
            }
        }
        for (auto &c : camino_)
            salida_.push_back(std::move(c));
        salida_.push_back(op);
    }
    camino_.clear();
    puntos_.clear();
}

namespace {

// [t0, t1] of the segment a + t·(b − a) that lies in `r`, if any (Liang–Barsky).
std::optional<std::array<float, 2>> tramo_dentro(std::array<float, 2> a, std::array<float, 2> b,
                                                 const Caja &r) {
    float t0 = 0, t1 = 1;
    const float d[2] = {b[0] - a[0], b[1] - a[1]};
    for (int eje = 0; eje < 2; ++eje) {
        const float lo = r[eje] - a[eje], hi = r[eje + 2] - a[eje];
        if (std::fabs(d[eje]) < 1e-9f) {
            if (lo > 0 || hi < 0)
                return std::nullopt;
            continue;
        }
        float u = lo / d[eje], v = hi / d[eje];
        if (u > v)
            std::swap(u, v);
        t0 = std::max(t0, u);
        t1 = std::min(t1, v);
    }
    if (t0 >= t1)
        return std::nullopt;
    return std::array<float, 2>{t0, t1};
}

// `r` without the parts inside `b`: up to four rectangles.
std::vector<Caja> restar(const Caja &r, const Caja &b) {
    if (!solapa(r, b))
        return {r};
    std::vector<Caja> v;
    if (r[1] < b[1])
        v.push_back({r[0], r[1], r[2], b[1]});
    if (b[3] < r[3])
        v.push_back({r[0], b[3], r[2], r[3]});
    const float y0 = std::max(r[1], b[1]), y1 = std::min(r[3], b[3]);
    if (r[0] < b[0])
        v.push_back({r[0], y0, b[0], y1});
    if (b[2] < r[2])
        v.push_back({b[2], y0, r[2], y1});
    return v;
}

} // namespace

// A filled path made only of rectangles, or a stroked path made only of straight segments (a rule,
// an underline, a table's border), loses just what lies under the zones: the rest is drawn again
// from pieces, so nothing changes outside them. Nothing for any other path, a rotated or skewed
// matrix, or a dashed stroke (the dashes would move).
std::optional<std::vector<Operacion>> Pasada::partir_trazado(const Operacion &op) const {
    const auto &m = e_.matriz;
    const float det = m[0] * m[3] - m[1] * m[2];
    const bool recta = (std::fabs(m[1]) < 1e-6f && std::fabs(m[2]) < 1e-6f) ||
                       (std::fabs(m[0]) < 1e-6f && std::fabs(m[3]) < 1e-6f);
    if (!recta || std::fabs(det) < 1e-9f || camino_.empty())
        return std::nullopt;
    auto num = [](float v) { return QOH::newReal(static_cast<double>(v), 4, true); };
    auto a_pagina = [&](float x, float y) {
        return std::array<float, 2>{m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
    };
    auto a_usuario = [&](float x, float y) {
        const float dx = x - m[4], dy = y - m[5];
        return std::array<float, 2>{(m[3] * dx - m[2] * dy) / det, (m[0] * dy - m[1] * dx) / det};
    };
    const auto &o = op.operador;
    std::vector<Operacion> r;
    auto rects = rectangulos(camino_);
    if (rects && (o == "f" || o == "F" || (o == "f*" && rects->size() == 1))) {
        std::vector<Caja> piezas;
        for (const auto &n : *rects) {
            auto p = a_pagina(n[0], n[1]), q = a_pagina(n[2], n[3]);
            std::vector<Caja> resto{{std::min(p[0], q[0]), std::min(p[1], q[1]),
                                     std::max(p[0], q[0]), std::max(p[1], q[1])}};
            for (const auto &b : cajas_) {
                std::vector<Caja> siguiente;
                for (const auto &x : resto)
                    for (const auto &y : restar(x, b))
                        siguiente.push_back(y);
                resto = std::move(siguiente);
            }
            piezas.insert(piezas.end(), resto.begin(), resto.end());
        }
        for (const auto &x : piezas) {
            auto p = a_usuario(x[0], x[1]), q = a_usuario(x[2], x[3]);
            r.push_back(op_de("re", {num(std::min(p[0], q[0])), num(std::min(p[1], q[1])),
                                     num(std::fabs(q[0] - p[0])), num(std::fabs(q[1] - p[1]))}));
        }
    } else if (o == "S" && !e_.discontinua) {
        // Half the stroke's width in page space (a hairline is taken as a point wide).
        const float medio = std::max(std::fabs(e_.ancho_linea) *
                                         std::max(std::hypot(m[0], m[1]), std::hypot(m[2], m[3])),
                                     1.0f) /
                            2;
        std::optional<std::array<float, 2>> desde;
        for (const auto &c : camino_) {
            auto n = numeros(c);
            if (c.operador == "m" && n.size() == 2) {
                desde = std::array<float, 2>{n[0], n[1]};
                continue;
            }
            if (c.operador != "l" || n.size() != 2 || !desde)
                return std::nullopt;
            const std::array<float, 2> hasta{n[0], n[1]};
            auto a = a_pagina((*desde)[0], (*desde)[1]), b = a_pagina(hasta[0], hasta[1]);
            // The parts of [0, 1] outside every zone grown by the half width.
            std::vector<std::array<float, 2>> libres{{0, 1}};
            for (const auto &z : cajas_) {
                auto t =
                    tramo_dentro(a, b, {z[0] - medio, z[1] - medio, z[2] + medio, z[3] + medio});
                if (!t)
                    continue;
                std::vector<std::array<float, 2>> siguiente;
                for (const auto &l : libres) {
                    if (l[0] < (*t)[0])
                        siguiente.push_back({l[0], std::min(l[1], (*t)[0])});
                    if ((*t)[1] < l[1])
                        siguiente.push_back({std::max(l[0], (*t)[1]), l[1]});
                }
                libres = std::move(siguiente);
            }
            for (const auto &l : libres) {
                if (l[1] - l[0] < 1e-6f)
                    continue;
                auto punto = [&](float t) {
                    return std::array<float, 2>{(*desde)[0] + t * (hasta[0] - (*desde)[0]),
                                                (*desde)[1] + t * (hasta[1] - (*desde)[1])};
                };
                auto p = punto(l[0]), q = punto(l[1]);
                r.push_back(op_de("m", {num(p[0]), num(p[1])}));
                r.push_back(op_de("l", {num(q[0]), num(q[1])}));
            }
            desde = hasta;
        }
    } else {
        return std::nullopt;
    }
    if (r.empty())
        return r; // all of it lay under the zones
    r.push_back(op);
    return r;
}

void Pasada::dibujar(Operacion op) {
    if (op.operandos.empty() || !op.operandos[0].isName()) {
        salida_.push_back(op);
        return;
    }
    const auto nombre = op.operandos[0].getName();
    auto ref = xobjetos_.getKey(nombre);
    if (!ref.isIndirect() || !ref.isStream() || !ref.getDict().getKey("/Subtype").isName()) {
        salida_.push_back(op);
        return;
    }
    auto sub = ref.getDict().getKey("/Subtype").getName();
    if (sub == "/Image") {
        auto r = rectangulo(e_.matriz, {{0, 0}, {1, 0}, {0, 1}, {1, 1}});
        if (cajas_.empty() || !solapa_alguna(r, cajas_)) {
            salida_.push_back(op);
            return;
        }
        tocado();
        resultado_.xobjetos_quitados.insert(ref.getObjGen());
        // A stencil mask paints the fill colour.
        auto mascara = ref.getDict().getKey("/ImageMask");
        if (mascara.isBool() && mascara.getBoolValue())
            despojar(e_.patron_relleno);
        auto nueva = censurar_imagen(pdf_, ref.getObjGen(), e_.matriz, cajas_);
        if (!nueva) {
            ++informe_.imagenes_eliminadas;
            informe_.avisos.push_back(
                formatear("página {}: imagen «{}» eliminada entera (formato no editable)",
                          indice_ + 1, nombre_legible(nombre)));
            return;
        }
        std::string nuevo_nombre;
        for (size_t i = nuevas_.size();; ++i) {
            nuevo_nombre = formatear("/PluCens{}", i);
            if (!ocupados_.count(nuevo_nombre))
                break;
        }
        ocupados_.insert(nuevo_nombre);
        nuevas_.push_back({nuevo_nombre, *nueva});
        ++informe_.imagenes_modificadas;
        salida_.push_back(op_de("Do", {QOH::newName(nuevo_nombre)}));
        return;
    }
    if (sub == "/Form") {
        auto caja = nums(ref.getDict().getKey("/BBox"));
        if (caja.size() != 4) {
            salida_.push_back(op);
            return;
        }
        auto mm = nums(ref.getDict().getKey("/Matrix"));
        Matriz fm = mm.size() == 6 ? Matriz{mm[0], mm[1], mm[2], mm[3], mm[4], mm[5]}
                                   : Matriz{1, 0, 0, 1, 0, 0};
        auto m = mult(fm, e_.matriz);
        auto r = rectangulo(
            m, {{caja[0], caja[1]}, {caja[2], caja[3]}, {caja[2], caja[1]}, {caja[0], caja[3]}});
        if (!cajas_.empty() && solapa_alguna(r, cajas_)) {
            if (auto copia = forma_censurada(ref, fm)) {
                if (copia->isNull()) {
                    salida_.push_back(op);
                    return;
                }
                tocado();
                resultado_.xobjetos_quitados.insert(ref.getObjGen());
                std::string nuevo_nombre;
                for (size_t i = formas_nuevas_.size();; ++i) {
                    nuevo_nombre = formatear("/PluCensForm{}", i);
                    if (!ocupados_.count(nuevo_nombre))
                        break;
                }
                ocupados_.insert(nuevo_nombre);
                formas_nuevas_.push_back({nuevo_nombre, *copia});
                salida_.push_back(op_de("Do", {QOH::newName(nuevo_nombre)}));
                return;
            }
            ++informe_.imagenes_eliminadas;
            tocado();
            resultado_.xobjetos_quitados.insert(ref.getObjGen());
            informe_.avisos.push_back(
                formatear("página {}: bloque de contenido «{}» eliminado entero (estaba agrupado)",
                          indice_ + 1, nombre_legible(nombre)));
            return;
        }
        emparejar_forma();
    }
    salida_.push_back(op);
}

// The next form PDFium lists that was drawn with the current matrix, if any; the forms before
// it are passed over (PDFium lists no object for a form it could not read).
const GrupoTexto *Pasada::emparejar_forma() {
    auto igual = [](const Matriz &a, const Matriz &b) {
        for (size_t i = 0; i < 6; ++i)
            if (std::fabs(a[i] - b[i]) > 0.01f + 0.001f * std::fabs(a[i]))
                return false;
        return true;
    };
    for (size_t j = j_; j < formas_.size(); ++j)
        if (formas_[j].matriz && igual(*formas_[j].matriz, e_.matriz)) {
            j_ = j + 1;
            return &formas_[j];
        }
    return nullptr;
}

// A copy of the form `ref` for this placement, with what lies under the zones taken out as on
// the page; the null object when nothing under the zones had to change; nothing when it cannot
// be done soundly (the form then goes whole). The original, which other placements and pages
// may draw, is never changed.
std::optional<QOH> Pasada::forma_censurada(QOH ref, const Matriz &fm) {
    static const GrupoTexto VACIO{{}, {}, std::nullopt, true};
    const GrupoTexto *grupo = sin_pdfium_ ? &VACIO : emparejar_forma();
    if (!grupo || !grupo->completo || nivel_ + 1 >= PROFUNDIDAD_FORMAS ||
        cadena_.count(ref.getObjGen()) || e_.patron_relleno || e_.patron_trazo)
        return std::nullopt;
    auto copia = QOH::newStream(&pdf_, "");
    auto dic = copia.getDict();
    auto viejo = ref.getDict();
    for (const auto &k : viejo.getKeys())
        if (k != "/Length" && k != "/Filter" && k != "/DecodeParms" && k != "/Resources")
            dic.replaceKey(k, viejo.getKey(k));
    // A form without resources of its own uses those of what draws it.
    dic.replaceKey("/Resources", viejo.getKey("/Resources").isDictionary()
                                     ? viejo.getKey("/Resources")
                                     : recursos_);
    Informe propio;
    Pasada sub(pdf_, dic, indice_, grupo->objetos, grupo->formas, cajas_, propio);
    if (sin_pdfium_)
        sub.sin_pdfium({});
    auto estado = e_;
    estado.matriz = mult(fm, e_.matriz);
    auto cadena = cadena_;
    cadena.insert(ref.getObjGen());
    if (!sub.ejecutar_forma(ref, copia, estado, nivel_ + 1, std::move(cadena)))
        return std::nullopt;
    if (!sub.cambio())
        return QOH::newNull();
    informe_.glifos_eliminados += propio.glifos_eliminados;
    informe_.operadores_eliminados_enteros += propio.operadores_eliminados_enteros;
    informe_.imagenes_modificadas += propio.imagenes_modificadas;
    informe_.imagenes_eliminadas += propio.imagenes_eliminadas;
    informe_.trazados_eliminados += propio.trazados_eliminados;
    for (auto &a : propio.avisos)
        if (std::find(informe_.avisos.begin(), informe_.avisos.end(), a) == informe_.avisos.end())
            informe_.avisos.push_back(std::move(a));
    resultado_.xobjetos_quitados.insert(sub.resultado_.xobjetos_quitados.begin(),
                                        sub.resultado_.xobjetos_quitados.end());
    resultado_.patrones_quitados.insert(sub.resultado_.patrones_quitados.begin(),
                                        sub.resultado_.patrones_quitados.end());
    return copia;
}

// Marked-content sequences that lost content keep no replacement or alternate text of it.
void Pasada::limpiar_marcado() {
    auto propiedades = recursos_.getKey("/Properties");
    for (size_t i : marcado_tocado_) {
        auto &op = salida_[i];
        if (op.operador != "BDC" || op.operandos.size() < 2)
            continue;
        auto lista = op.operandos[1];
        QOH d;
        if (lista.isName()) {
            auto p = propiedades.getKey(lista.getName());
            if (!p.isDictionary())
                continue;
            d = p.shallowCopy();
        } else if (lista.isDictionary()) {
            d = lista.shallowCopy();
        } else {
            continue;
        }
        if (d.getKey("/MCID").isInteger())
            resultado_.mcid_tocados.insert(d.getKey("/MCID").getIntValue());
        bool cambia = false;
        for (auto c : TEXTOS_ALTERNATIVOS)
            if (d.hasKey(c)) {
                d.removeKey(c);
                cambia = true;
            }
        if (!cambia)
            continue;
        if (lista.isDictionary()) {
            op.operandos[1] = d;
            continue;
        }
        std::string nombre;
        for (size_t n = propiedades_nuevas_.size();; ++n) {
            nombre = formatear("/PluCensMC{}", n);
            if (!propiedades.hasKey(nombre))
                break;
        }
        propiedades_nuevas_.push_back({nombre, d});
        op.operandos[1] = QOH::newName(nombre);
    }
}

// Names only what the new content uses, plus the new images and the overlay font.
void Pasada::escribir_recursos() {
    std::set<std::string> usados;
    std::function<void(QOH)> mirar = [&](QOH o) {
        if (o.isName())
            usados.insert(o.getName());
        else if (o.isArray())
            for (auto &e : o.getArrayAsVector())
                mirar(e);
    };
    for (auto &op : salida_)
        for (auto &o : op.operandos)
            mirar(o);
    // A form or a Type 3 font without resources of its own draws with the page's: the names its
    // content uses stay too (a highlight's blend mode, a footer's font).
    std::set<QPDFObjGen> leidos;
    std::vector<std::string> pendientes(usados.begin(), usados.end());
    while (!pendientes.empty() && leidos.size() < MAX_SIN_RECURSOS) {
        auto nombre = std::move(pendientes.back());
        pendientes.pop_back();
        std::vector<QOH> flujos;
        auto x = xobjetos_.getKey(nombre);
        if (x.isStream() && x.getDict().getKey("/Subtype").isNameAndEquals("/Form") &&
            !x.getDict().getKey("/Resources").isDictionary())
            flujos.push_back(x);
        auto f = fuentes_.getKey(nombre);
        if (f.isDictionary() && f.getKey("/Subtype").isNameAndEquals("/Type3") &&
            !f.getKey("/Resources").isDictionary() && f.getKey("/CharProcs").isDictionary())
            for (auto &[_, g] : f.getKey("/CharProcs").getDictAsMap())
                if (g.isStream())
                    flujos.push_back(g);
        for (auto &flujo : flujos) {
            if (flujo.isIndirect() && !leidos.insert(flujo.getObjGen()).second)
                continue;
            try {
                for (auto &op : contenido::leer(contenido::datos_de(flujo).bytes))
                    for (auto &o : op.operandos) {
                        auto antes = usados.size();
                        mirar(o);
                        if (usados.size() > antes && o.isName())
                            pendientes.push_back(o.getName());
                    }
            } catch (const std::exception &) {
                // A content that does not parse draws nothing a reader could miss.
            }
        }
    }
    auto r = QOH::newDictionary();
    for (const auto &clave : recursos_.getKeys()) {
        auto v = recursos_.getKey(clave);
        if (clave == "/Font" || clave == "/XObject" || clave == "/ExtGState" ||
            clave == "/ColorSpace" || clave == "/Pattern" || clave == "/Shading" ||
            clave == "/Properties") {
            auto base = clave == "/Font" ? fuentes_ : clave == "/XObject" ? xobjetos_ : v;
            auto d = QOH::newDictionary();
            if (base.isDictionary())
                for (const auto &k : base.getKeys())
                    if (usados.count(k))
                        d.replaceKey(k, base.getKey(k));
            r.replaceKey(clave, d);
        } else {
            r.replaceKey(clave, v);
        }
    }
    if (!propiedades_nuevas_.empty()) {
        auto p = r.getKey("/Properties");
        if (!p.isDictionary()) {
            p = QOH::newDictionary();
            r.replaceKey("/Properties", p);
        }
        for (const auto &[n, d] : propiedades_nuevas_)
            p.replaceKey(n, d);
    }
    auto x = r.getKey("/XObject");
    if (!x.isDictionary()) {
        x = QOH::newDictionary();
        r.replaceKey("/XObject", x);
    }
    for (const auto &[n, id] : nuevas_)
        x.replaceKey(n, pdf_.getObjectByObjGen(id));
    for (const auto &[n, copia] : formas_nuevas_)
        x.replaceKey(n, copia);
    if (!patrones_nuevos_.empty()) {
        auto p = r.getKey("/Pattern");
        if (!p.isDictionary()) {
            p = QOH::newDictionary();
            r.replaceKey("/Pattern", p);
        }
        for (const auto &[n, patron] : patrones_nuevos_)
            p.replaceKey(n, patron);
    }
    auto f = r.getKey("/Font");
    if (!f.isDictionary()) {
        f = QOH::newDictionary();
        r.replaceKey("/Font", f);
    }
    f.replaceKey("/PluCensHelv", capas::fuente_estandar(pdf_, "Helvetica"));
    pagina_.replaceKey("/Resources", r);
}

} // namespace

std::optional<QPDFObjectHandle> apariencia_censurada(QPDF &pdf, QPDFObjectHandle ap,
                                                     const Caja &rect, size_t indice,
                                                     const std::vector<Caja> &cajas,
                                                     Informe &informe) {
    if (!ap.isStream() || !ap.isIndirect())
        return std::nullopt;
    auto viejo = ap.getDict();
    auto caja = nums(viejo.getKey("/BBox"));
    if (caja.size() != 4)
        return std::nullopt;
    auto mm = nums(viejo.getKey("/Matrix"));
    Matriz fm = mm.size() == 6 ? Matriz{mm[0], mm[1], mm[2], mm[3], mm[4], mm[5]}
                               : Matriz{1, 0, 0, 1, 0, 0};
    // The box of the appearance, moved by its /Matrix, is fitted to the annotation's rectangle.
    auto t = rectangulo(
        fm, {{caja[0], caja[1]}, {caja[2], caja[3]}, {caja[2], caja[1]}, {caja[0], caja[3]}});
    float w = t[2] - t[0], h = t[3] - t[1];
    if (w < 1e-4f || h < 1e-4f)
        return std::nullopt;
    float sx = (rect[2] - rect[0]) / w, sy = (rect[3] - rect[1]) / h;
    auto m = mult(fm, Matriz{sx, 0, 0, sy, rect[0] - sx * t[0], rect[1] - sy * t[1]});
    float det = m[0] * m[3] - m[1] * m[2];
    if (std::fabs(det) < 1e-9f)
        return std::nullopt;
    // Nothing of the appearance is drawn inside a zone: one even-odd clip per zone, a rectangle
    // around the box of the appearance with the zone cut out of it. The rectangle reaches past
    // the box (which clips the form anyway), so no edge of the clip lies on what the form draws
    // along its box: a renderer would smooth that edge twice.
    auto a_forma = [&](float x, float y) {
        float dx = x - m[4], dy = y - m[5];
        return std::array<float, 2>{(m[3] * dx - m[2] * dy) / det, (m[0] * dy - m[1] * dx) / det};
    };
    auto num = [](float v) { return QOH::newReal(static_cast<double>(v), 4, true); };
    std::vector<Operacion> recorte;
    for (const auto &b : cajas) {
        if (!solapa(rectangulo(m, {{caja[0], caja[1]},
                                   {caja[2], caja[3]},
                                   {caja[2], caja[1]},
                                   {caja[0], caja[3]}}),
                    b))
            continue;
        float bw = caja[2] - caja[0], bh = caja[3] - caja[1];
        recorte.push_back(
            op_de("re", {num(caja[0] - bw), num(caja[1] - bh), num(3 * bw), num(3 * bh)}));
        const std::array<std::array<float, 2>, 4> esquinas = {
            a_forma(b[0], b[1]), a_forma(b[2], b[1]), a_forma(b[2], b[3]), a_forma(b[0], b[3])};
        recorte.push_back(op_de("m", {num(esquinas[0][0]), num(esquinas[0][1])}));
        for (size_t i = 1; i < 4; ++i)
            recorte.push_back(op_de("l", {num(esquinas[i][0]), num(esquinas[i][1])}));
        recorte.push_back(op_de("h"));
        recorte.push_back(op_de("W*"));
        recorte.push_back(op_de("n"));
    }
    auto copia = QOH::newStream(&pdf, "");
    auto dic = copia.getDict();
    for (const auto &k : viejo.getKeys())
        if (k != "/Length" && k != "/Filter" && k != "/DecodeParms")
            dic.replaceKey(k, viejo.getKey(k));
    if (!dic.getKey("/Resources").isDictionary())
        dic.replaceKey("/Resources", QOH::newDictionary());
    static const std::vector<ObjetoTexto> ninguno;
    static const std::vector<GrupoTexto> ninguna;
    Informe propio;
    Pasada sub(pdf, dic, indice, ninguno, ninguna, cajas, propio);
    sub.sin_pdfium(std::move(recorte));
    Estado e;
    e.matriz = m;
    if (!sub.ejecutar_forma(ap, copia, e, 1, {ap.getObjGen()}))
        return std::nullopt;
    informe.imagenes_modificadas += propio.imagenes_modificadas;
    informe.imagenes_eliminadas += propio.imagenes_eliminadas;
    informe.trazados_eliminados += propio.trazados_eliminados;
    for (auto &a : propio.avisos)
        if (std::find(informe.avisos.begin(), informe.avisos.end(), a) == informe.avisos.end())
            informe.avisos.push_back(std::move(a));
    return copia;
}

ResultadoPagina pasada_contenido(QPDF &pdf, QPDFObjectHandle pagina, size_t indice,
                                 const std::vector<ObjetoTexto> &objetos,
                                 const std::vector<GrupoTexto> &formas,
                                 const std::vector<Caja> &cajas, Informe &informe) {
    if (!pagina.isDictionary())
        throw Error("el objeto de una página no es un diccionario");
    return Pasada(pdf, pagina, indice, objetos, formas, cajas, informe).ejecutar();
}

} // namespace plumara_core::censura::interno

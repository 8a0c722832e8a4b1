// The page checks; the cross-reference checks are in guardia_xref.cpp.

#include "motor/guardia.h"

#include "motor/error.h"
#include "motor/guardia_interno.h"
#include "motor/objetos.h"
#include "motor/plumara_core.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFXRefEntry.hh>

namespace plumara_core::guardia {

namespace {

// ---------------------------------------------------------------------------------------------
// What a content stream draws: the names it hands to Do, scn/SCN, Tf and gs

struct Uso {
    char tipo; // 'X' form, 'P' pattern, 'F' font, 'G' graphics state
    std::string nombre;
    uint64_t veces;
};

std::string nombre_pdf(std::string_view s, size_t &p) {
    std::string r = "/";
    while (p < s.size() && es_regular(s[p])) {
        char c = s[p++];
        if (c == '#' && p + 1 < s.size() && valor_hex(s[p]) >= 0 && valor_hex(s[p + 1]) >= 0) {
            c = static_cast<char>(valor_hex(s[p]) * 16 + valor_hex(s[p + 1]));
            p += 2;
        }
        r += c;
    }
    return r;
}

std::vector<Uso> usos_de(std::string_view s) {
    std::map<std::pair<char, std::string>, uint64_t> cuenta;
    std::string ultimo;
    size_t p = 0;
    while (p < s.size()) {
        char c = s[p];
        if (es_blanco(c)) {
            ++p;
        } else if (c == '%') {
            while (p < s.size() && s[p] != '\n' && s[p] != '\r')
                ++p;
        } else if (c == '(') {
            int nivel = 0;
            for (; p < s.size(); ++p) {
                if (s[p] == '\\')
                    ++p;
                else if (s[p] == '(')
                    ++nivel;
                else if (s[p] == ')' && --nivel == 0)
                    break;
            }
            ++p;
        } else if (c == '<' && p + 1 < s.size() && s[p + 1] != '<') {
            size_t fin = s.find('>', p);
            p = fin == std::string_view::npos ? s.size() : fin + 1;
        } else if (c == '/') {
            ++p;
            ultimo = nombre_pdf(s, p);
        } else if (es_delimitador(c)) {
            ++p;
        } else {
            size_t inicio = p;
            while (p < s.size() && es_regular(s[p]))
                ++p;
            std::string_view palabra = s.substr(inicio, p - inicio);
            char tipo = 0;
            if (palabra == "Do")
                tipo = 'X';
            else if (palabra == "scn" || palabra == "SCN")
                tipo = 'P';
            else if (palabra == "Tf")
                tipo = 'F';
            else if (palabra == "gs")
                tipo = 'G';
            else if (palabra == "ID") {
                // Inline image data runs to an EI that stands alone.
                size_t q = s.find("EI", p);
                while (q != std::string_view::npos &&
                       !(es_blanco(s[q - 1]) && (q + 2 >= s.size() || !es_regular(s[q + 2]))))
                    q = s.find("EI", q + 1);
                p = q == std::string_view::npos ? s.size() : q + 2;
            }
            bool numerica =
                !palabra.empty() && (std::isdigit(static_cast<unsigned char>(palabra[0])) ||
                                     palabra[0] == '-' || palabra[0] == '+' || palabra[0] == '.');
            if (tipo && !ultimo.empty())
                ++cuenta[{tipo, ultimo}];
            if (!numerica)
                ultimo.clear();
        }
    }
    std::vector<Uso> r;
    for (auto &[clave, veces] : cuenta)
        r.push_back({clave.first, clave.second, veces});
    return r;
}

// Keeps at most `max` bytes of a decoded stream; the rest is dropped (qpdf still decodes it).
class Recorte : public Pipeline {
public:
    Recorte(std::string &destino, size_t max)
        : Pipeline("guardia", nullptr), destino_(destino), max_(max) {}
    void write(unsigned char const *datos, size_t largo) override {
        size_t n = std::min(largo, max_ - std::min(max_, destino_.size()));
        destino_.append(reinterpret_cast<const char *>(datos), n);
    }
    void finish() override {}

private:
    std::string &destino_;
    size_t max_;
};

// ---------------------------------------------------------------------------------------------
// Names read as text: whether anything in the file could draw in turn

// What the names of some PDF text say: whether any could make content draw in turn (a form, a
// pattern, a Type 3 font, a soft mask) and how many say object stream.
struct Nombres {
    bool anidan = false;
    // JBIG2 images, whose symbol dictionaries are decoded here before PDFium decodes them.
    bool jbig2 = false;
    size_t flujos_de_objetos = 0;
};

// A name (without its '/') as PDFium reads it, where '#' takes the next two characters even when
// they are not hex digits (as 0), or as qpdf reads it, where such an escape stays as written.
std::string descodificar(std::string_view crudo, bool como_pdfium) {
    std::string r;
    for (size_t i = 0; i < crudo.size(); ++i) {
        if (crudo[i] == '#' && i + 2 < crudo.size()) {
            int alto = valor_hex(crudo[i + 1]), bajo = valor_hex(crudo[i + 2]);
            if (como_pdfium || (alto >= 0 && bajo >= 0)) {
                r += static_cast<char>(std::max(alto, 0) * 16 + std::max(bajo, 0));
                i += 2;
                continue;
            }
        }
        r += crudo[i];
    }
    return r;
}

// Every name in `s`, wherever it sits (binary data only adds false alarms). A name counts by what
// it starts with, so a reader that ends names elsewhere still reads the same start. Plain names
// are found with memmem; names with escapes through their '#'.
Nombres nombres_de(std::string_view s) {
    static constexpr std::string_view QUE_ANIDAN[] = {"Form", "Pattern", "Type3", "SMask"};
    Nombres r;
    auto anida = [](std::string_view n) {
        for (auto q : QUE_ANIDAN)
            if (n.substr(0, q.size()) == q)
                return true;
        return false;
    };
    for (auto q : QUE_ANIDAN)
        if (buscar(s, "/" + std::string(q), 0) != std::string_view::npos) {
            r.anidan = true;
            return r;
        }
    r.jbig2 = buscar(s, "/JBIG2Decode", 0) != std::string_view::npos;
    for (size_t p = buscar(s, "/ObjStm", 0); p != std::string_view::npos;
         p = buscar(s, "/ObjStm", p + 1))
        ++r.flujos_de_objetos;
    // Each run of regular characters is read once, whatever number of '#' it holds.
    for (size_t p = s.find('#'); p != std::string_view::npos; p = s.find('#', p)) {
        size_t inicio = p, fin = p;
        while (inicio > 0 && es_regular(s[inicio - 1]))
            --inicio;
        while (fin < s.size() && es_regular(s[fin]))
            ++fin;
        if (inicio > 0 && s[inicio - 1] == '/') {
            bool flujo = false;
            for (bool como_pdfium : {true, false}) {
                auto nombre = descodificar(s.substr(inicio, fin - inicio), como_pdfium);
                if (anida(nombre)) {
                    r.anidan = true;
                    return r;
                }
                r.jbig2 = r.jbig2 || nombre.substr(0, 11) == "JBIG2Decode";
                flujo = flujo || nombre.substr(0, 6) == "ObjStm";
            }
            r.flujos_de_objetos += flujo;
        }
        p = fin;
    }
    return r;
}

constexpr size_t MAX_CONTENIDO = 64 << 20;
constexpr size_t MAX_PROFUNDIDAD = 64;

struct Ciclo {};
struct Excesivo {};

} // namespace

// ---------------------------------------------------------------------------------------------
// Page analysis

class Analisis {
public:
    explicit Analisis(std::shared_ptr<const std::vector<uint8_t>> bytes)
        : bytes_(std::move(bytes)) {}
    void comprobar(int indice, int paginas_pdfium);
    void comprobar_dibujo(int indice, int paginas_pdfium);

private:
    struct Pagina {
        QPDFObjectHandle dic, recursos;
        // For a page taken from an earlier version's tree: the node whose /Resources it inherits
        // when it has none of its own (-1: none), read when the page is checked.
        std::optional<QPDFObjGen> fuente;
    };
    // The resources of a page taken from an earlier tree; false when they are not where that tree
    // said (the tree is then walked).
    bool completar(Pagina &p);
    void preparar();
    // Whether the object streams qpdf reads, `en_el_texto` of them by the file's names, could
    // hold something that draws in turn.
    bool flujos_de_objetos_anidan(size_t en_el_texto);
    void recorrer_arbol();
    uint64_t coste_pagina(const Pagina &p);
    uint64_t coste_recursos(QPDFObjectHandle recursos, QPDFObjGen contexto,
                            std::set<QPDFObjGen> &pila);
    uint64_t coste(QPDFObjectHandle flujo, QPDFObjectHandle heredados, QPDFObjGen contexto,
                   std::set<QPDFObjGen> &pila);
    uint64_t coste_uso(const Uso &u, QPDFObjectHandle recursos, QPDFObjGen contexto,
                       std::set<QPDFObjGen> &pila);
    const std::vector<Uso> &usos(QPDFObjectHandle flujo);
    // Whether the resources offer anything that draws in turn (a form, a tiling pattern, a Type 3
    // font, a soft mask); remembered by the object that owns them.
    bool anida(QPDFObjectHandle recursos, QPDFObjGen contexto);
    // Whether any stream of the file has resources that nest.
    bool hay_flujos_que_anidan();
    std::string veredicto(const Pagina &p);
    // How many cells of its finest tiling pattern the page's box holds; `jbig2` receives the
    // JBIG2 images met on the way.
    double celdas(const Pagina &p, std::vector<QPDFObjectHandle> &jbig2);
    void paso_minimo(QPDFObjectHandle recursos, double escala, int profundidad,
                     std::map<QPDFObjGen, double> &vistos, double &minimo,
                     std::vector<QPDFObjectHandle> &jbig2);
    // Why decoding the JBIG2 image `imagen` would not end, or "".
    std::string veredicto_jbig2(QPDFObjectHandle imagen);
    std::string veredicto_dibujo(const Pagina &p);
    // Pages taken from an earlier version's tree read what they inherit; when that fails, the
    // tree is walked again.
    void completar_para(int indice, int paginas_pdfium);
    // Whether the page can be told from PDFium's page number; else `veredicto_global` answers.
    template <class F>
    std::string veredicto_de(int indice, int paginas_pdfium, std::map<int, std::string> &memoria,
                             std::optional<std::string> &global, F &&veredicto);
    // Prepares, completes the page and throws "la página {n} no se puede dibujar: …" with the
    // verdict `veredicto` gives, remembered in `memoria` (or `global`).
    template <class F>
    void comprobar_con(int indice, int paginas_pdfium, std::map<int, std::string> &memoria,
                       std::optional<std::string> &global, F &&veredicto);

    // The regular page tree a walk found, and what its shape rests on.
    struct Forma {
        QPDFObjGen raiz;
        // Each page with the nearest node above it whose /Resources it would inherit (-1: none).
        std::vector<std::pair<QPDFObjGen, QPDFObjGen>> hojas;
        // The nodes and the indirect /Kids and /Resources values of the walk, the pages' /Kids.
        std::set<QPDFObjGen> apoyos;
    };
    // The pages of `forma` as these bytes have them, when the update after `largo` leaves every
    // object it rests on alone (the catalog may be written again with the same /Pages).
    bool heredar_forma(const Forma &forma, uint64_t largo);

public:
    void tomar_forma_de(Analisis &previa, uint64_t largo);
    Lectura ceder();
    const std::shared_ptr<const std::vector<uint8_t>> &bytes() const { return bytes_; }

private:
    std::mutex cerrojo_;
    std::shared_ptr<const std::vector<uint8_t>> bytes_;
    std::shared_ptr<const Forma> forma_, heredada_;
    uint64_t largo_heredado_ = 0;
    std::shared_ptr<QPDF> q_;
    // The parse of bytes this program wrote, taken when preparing: the next change takes it over.
    Lectura lectura_;
    bool preparado_ = false, legible_ = false, irregular_ = false, nada_anida_ = false;
    std::vector<Pagina> paginas_;
    std::map<int, std::string> veredictos_, veredictos_dibujo_;
    std::optional<std::string> veredicto_global_, veredicto_dibujo_global_;
    std::map<QPDFObjGen, std::vector<Uso>> usos_;
    std::map<QPDFObjGen, bool> anidan_;
    std::optional<bool> flujos_que_anidan_;
    std::map<std::pair<QPDFObjGen, QPDFObjGen>, uint64_t> costes_;
    std::map<QPDFObjGen, std::string> jbig2_;
    std::map<QPDFObjGen, LecturaJbig2> jbig2_globales_;
};

// Most files offer nothing that draws in turn, and their names say so: they are read in a pass
// over the bytes (and over the decoded object streams), and qpdf never parses their objects.
void Analisis::preparar() {
    preparado_ = true;
    try {
        // Bytes this program just wrote and read back come with that parse, kept for the next
        // change of them also where these checks need none.
        lectura_ = tomar_lectura(bytes_);
        if (xref_inverosimil(bytes_))
            lectura_ = {};
        std::string_view texto(reinterpret_cast<const char *>(bytes_->data()), bytes_->size());
        auto nombres = nombres_de(texto);
        if (!nombres.anidan && !nombres.jbig2 && nombres.flujos_de_objetos == 0) {
            nada_anida_ = legible_ = true;
            return;
        }
        q_ = lectura_.qpdf;
        if (!q_) {
            q_ = QPDF::create();
            q_->setSuppressWarnings(true);
            if (xref_inverosimil(bytes_))
                q_->setIgnoreXRefStreams(true);
            q_->processMemoryFile("guardia", reinterpret_cast<const char *>(bytes_->data()),
                                  bytes_->size());
        }
        if (!nombres.anidan && !nombres.jbig2 &&
            !flujos_de_objetos_anidan(nombres.flujos_de_objetos)) {
            nada_anida_ = legible_ = true;
            return;
        }
        auto heredada = std::exchange(heredada_, nullptr);
        if (!heredada || !heredar_forma(*heredada, largo_heredado_))
            recorrer_arbol();
        legible_ = true;
    } catch (const std::exception &) {
        // qpdf cannot follow the file: PDFium decides on its own.
        legible_ = false;
    }
}

void Analisis::tomar_forma_de(Analisis &previa, uint64_t largo) {
    std::shared_ptr<const Forma> forma;
    {
        std::lock_guard<std::mutex> l(previa.cerrojo_);
        forma = previa.forma_;
    }
    std::lock_guard<std::mutex> l(cerrojo_);
    if (!preparado_ && forma) {
        heredada_ = std::move(forma);
        largo_heredado_ = largo;
    }
}

Lectura Analisis::ceder() {
    std::lock_guard<std::mutex> l(cerrojo_);
    if (!preparado_)
        return tomar_lectura(bytes_);
    if (!lectura_.qpdf)
        return {};
    if (q_ == lectura_.qpdf) {
        // The change will write into that parse: what the checks read from it goes, and they
        // prepare again from the bytes if asked. Their answers stand (the bytes do not change).
        q_.reset();
        paginas_.clear();
        preparado_ = legible_ = irregular_ = nada_anida_ = false;
    }
    return std::exchange(lectura_, {});
}

bool Analisis::heredar_forma(const Forma &forma, uint64_t largo) {
    auto catalogo = q_->getTrailer().getKey("/Root");
    auto raiz = catalogo.isDictionary() ? catalogo.getKey("/Pages") : QPDFObjectHandle();
    if (!raiz.isIndirect() || raiz.getObjGen() != forma.raiz)
        return false;
    if (q_->anyWarnings())
        return false;
    // What the update wrote: the list the writer kept when it is this update's, otherwise every
    // entry past the bytes the tree was found in.
    std::function<bool(QPDFObjGen)> escrito;
    std::map<QPDFObjGen, QPDFXRefEntry> tabla;
    if (const auto &lista = lectura_.escritos; lista && lectura_.base == largo) {
        escrito = [&lista](QPDFObjGen og) {
            return std::binary_search(lista->begin(), lista->end(), og);
        };
        for (QPDFObjGen og : *lista)
            if (forma.apoyos.count(og))
                return false;
    } else {
        tabla = q_->getXRefTable();
        auto pasada = [&](const QPDFXRefEntry &e) {
            return e.getType() != 1 || e.getOffset() >= static_cast<qpdf_offset_t>(largo);
        };
        for (const auto &[og, entrada] : tabla) {
            bool nuevo = pasada(entrada);
            if (entrada.getType() == 2) {
                auto flujo = tabla.find(QPDFObjGen(entrada.getObjStreamNumber(), 0));
                nuevo = flujo == tabla.end() || pasada(flujo->second);
            }
            if (nuevo && forma.apoyos.count(og))
                return false;
        }
        escrito = [&tabla, pasada](QPDFObjGen og) {
            auto e = tabla.find(og);
            return e == tabla.end() || pasada(e->second);
        };
    }
    // Pages are not read here (that is what a walk costs): those the update writes again must
    // still be pages, the others are the same bytes.
    std::vector<Pagina> paginas;
    paginas.reserve(forma.hojas.size());
    for (const auto &[hoja, fuente] : forma.hojas) {
        auto dic = q_->getObject(hoja.getObj(), hoja.getGen());
        if (escrito(hoja) && (!dic.isDictionary() || dic.getKey("/Kids").isArray()))
            return false;
        paginas.push_back({dic, QPDFObjectHandle::newNull(), fuente});
    }
    paginas_ = std::move(paginas);
    forma_ = std::make_shared<const Forma>(forma);
    return true;
}

bool Analisis::completar(Pagina &p) {
    if (!p.fuente)
        return true;
    auto recursos = p.dic.getKey("/Resources");
    if (!recursos.isDictionary() && p.fuente->getObj() >= 0) {
        recursos = q_->getObject(p.fuente->getObj(), p.fuente->getGen()).getKey("/Resources");
        if (!recursos.isDictionary())
            return false;
    }
    p.recursos = recursos.isDictionary() ? recursos : QPDFObjectHandle::newNull();
    p.fuente.reset();
    return true;
}

// Decoded and read for their names only: qpdf parses the objects of a stream all at once, and a
// stream of many thousands of objects takes it seconds.
bool Analisis::flujos_de_objetos_anidan(size_t en_el_texto) try {
    std::set<int> flujos;
    for (const auto &[og, entrada] : q_->getXRefTable())
        if (entrada.getType() == 2)
            flujos.insert(entrada.getObjStreamNumber());
    // A stream the cross-references do not list could still be found by a reader's repair.
    if (flujos.size() < en_el_texto)
        return true;
    for (int n : flujos) {
        auto flujo = q_->getObject(n, 0);
        if (!flujo.isStream())
            return true;
        std::string datos;
        Recorte r(datos, MAX_CONTENIDO);
        if (!flujo.pipeStreamData(&r, 0, qpdf_dl_generalized, true) ||
            datos.size() >= MAX_CONTENIDO)
            return true;
        if (auto nombres = nombres_de(datos); nombres.anidan || nombres.jbig2)
            return true;
    }
    return false;
} catch (const std::exception &) {
    // What cannot be read this way is read object by object.
    return true;
}

// The leaves of the page tree in order, each with the resources it inherits. A node met twice
// makes the tree irregular: PDFium's page numbers can no longer be matched.
void Analisis::recorrer_arbol() {
    auto raiz = q_->getRoot();
    if (!raiz.isDictionary())
        return;
    struct Paso {
        QPDFObjectHandle nodo, recursos;
        int profundidad;
        QPDFObjGen fuente; // the node `recursos` come from
    };
    const QPDFObjGen ninguna(-1, 0);
    auto forma = std::make_shared<Forma>();
    bool seguible = raiz.getKey("/Pages").isIndirect();
    forma->raiz = raiz.getKey("/Pages").getObjGen();
    std::vector<Paso> pendientes{{raiz.getKey("/Pages"), QPDFObjectHandle::newNull(), 0, ninguna}};
    std::set<QPDFObjGen> vistos;
    while (!pendientes.empty()) {
        Paso paso = std::move(pendientes.back());
        pendientes.pop_back();
        auto &n = paso.nodo;
        if (!n.isDictionary()) {
            seguible = false;
            continue;
        }
        if (n.isIndirect() && !vistos.insert(n.getObjGen()).second) {
            irregular_ = true;
            continue;
        }
        seguible = seguible && n.isIndirect();
        auto propios = n.getKey("/Resources");
        auto recursos = propios.isDictionary() ? propios : paso.recursos;
        auto fuente = propios.isDictionary() ? n.getObjGen() : paso.fuente;
        auto hijos = n.getKey("/Kids");
        if (hijos.isIndirect())
            forma->apoyos.insert(hijos.getObjGen());
        if (hijos.isArray() && paso.profundidad < 256) {
            forma->apoyos.insert(n.getObjGen());
            if (propios.isIndirect())
                forma->apoyos.insert(propios.getObjGen());
            int total = hijos.getArrayNItems();
            for (int i = total - 1; i >= 0; --i)
                pendientes.push_back(
                    {hijos.getArrayItem(i), recursos, paso.profundidad + 1, fuente});
        } else if (!hijos.isArray()) {
            paginas_.push_back({n, recursos, std::nullopt});
            forma->hojas.emplace_back(n.getObjGen(), paso.fuente);
        } else {
            seguible = false;
        }
    }
    if (seguible && !irregular_)
        forma_ = std::move(forma);
}

const std::vector<Uso> &Analisis::usos(QPDFObjectHandle flujo) {
    auto og = flujo.getObjGen();
    auto it = usos_.find(og);
    if (it != usos_.end())
        return it->second;
    std::string datos;
    try {
        Recorte r(datos, MAX_CONTENIDO);
        flujo.pipeStreamData(&r, 0, qpdf_dl_generalized, true);
    } catch (const std::exception &) {
        // What could be decoded is still read.
    }
    return usos_[og] = usos_de(datos);
}

uint64_t Analisis::coste_uso(const Uso &u, QPDFObjectHandle recursos, QPDFObjGen contexto,
                             std::set<QPDFObjGen> &pila) {
    if (!recursos.isDictionary())
        return 0;
    const char *grupo = u.tipo == 'X'   ? "/XObject"
                        : u.tipo == 'P' ? "/Pattern"
                        : u.tipo == 'F' ? "/Font"
                                        : "/ExtGState";
    auto tabla = recursos.getKey(grupo);
    if (!tabla.isDictionary())
        return 0;
    auto o = tabla.getKey(u.nombre);
    switch (u.tipo) {
    case 'X':
        if (o.isStream() && o.getDict().getKey("/Subtype").isNameAndEquals("/Form"))
            return coste(o, recursos, contexto, pila);
        return 0;
    case 'P':
        return o.isStream() ? coste(o, recursos, contexto, pila) : 0;
    case 'G': {
        if (!o.isDictionary())
            return 0;
        auto mascara = o.getKey("/SMask");
        auto g = mascara.isDictionary() ? mascara.getKey("/G") : QPDFObjectHandle::newNull();
        return g.isStream() ? coste(g, recursos, contexto, pila) : 0;
    }
    case 'F': {
        if (!o.isDictionary() || !o.getKey("/Subtype").isNameAndEquals("/Type3"))
            return 0;
        auto propios = o.getKey("/Resources");
        auto glifos = o.getKey("/CharProcs");
        if (!glifos.isDictionary())
            return 0;
        // Text draws some of the glyphs: the dearest one stands for them all. PDFium loads each
        // glyph once and stops a few fonts deep, so a glyph that shows text in its own font
        // (directly or not) ends there.
        uint64_t mayor = 0;
        int vistos = 0;
        for (auto &[nombre, glifo] : glifos.ditems()) {
            if (++vistos > 4096)
                break;
            if (glifo.isStream() && !pila.count(glifo.getObjGen()))
                mayor = std::max(mayor, coste(glifo, propios.isDictionary() ? propios : recursos,
                                              contexto, pila));
        }
        return mayor;
    }
    }
    return 0;
}

// How many drawings `flujo` makes PDFium parse, itself included. Its own /Resources, or those it
// inherits from where it is drawn.
uint64_t Analisis::coste(QPDFObjectHandle flujo, QPDFObjectHandle heredados, QPDFObjGen contexto,
                         std::set<QPDFObjGen> &pila) {
    auto og = flujo.getObjGen();
    if (pila.count(og))
        throw Ciclo{};
    // PDFium itself stops nesting well before this depth.
    if (pila.size() >= MAX_PROFUNDIDAD)
        return 1;
    auto recursos = flujo.getDict().getKey("/Resources");
    if (recursos.isDictionary())
        contexto = og;
    else
        recursos = heredados;
    auto clave = std::make_pair(og, contexto);
    if (auto it = costes_.find(clave); it != costes_.end())
        return it->second;
    // Content whose resources offer nothing that draws in turn is not read at all.
    if (!anida(recursos, contexto))
        return costes_[clave] = 1;
    pila.insert(og);
    uint64_t total = 1;
    for (const Uso &u : usos(flujo)) {
        total = sumar(total, multiplicar(u.veces, coste_uso(u, recursos, contexto, pila)));
        if (total > MAX_DIBUJOS)
            throw Excesivo{};
    }
    pila.erase(og);
    costes_[clave] = total;
    return total;
}

bool Analisis::anida(QPDFObjectHandle recursos, QPDFObjGen contexto) {
    // Resources shared as one object (as many annotations do) are looked at once.
    if (recursos.isIndirect())
        contexto = recursos.getObjGen();
    if (auto it = anidan_.find(contexto); it != anidan_.end())
        return it->second;
    bool r = false;
    auto tabla = [&](const char *grupo, auto &&dibuja) {
        auto t = recursos.isDictionary() ? recursos.getKey(grupo) : QPDFObjectHandle::newNull();
        if (!r && t.isDictionary())
            for (auto &[nombre, o] : t.ditems())
                if ((r = dibuja(o)))
                    break;
    };
    tabla("/XObject", [](QPDFObjectHandle o) {
        return o.isStream() && o.getDict().getKey("/Subtype").isNameAndEquals("/Form");
    });
    tabla("/Pattern", [](QPDFObjectHandle o) { return o.isStream(); });
    tabla("/Font", [](QPDFObjectHandle o) {
        return o.isDictionary() && o.getKey("/Subtype").isNameAndEquals("/Type3");
    });
    tabla("/ExtGState",
          [](QPDFObjectHandle o) { return o.isDictionary() && o.getKey("/SMask").isDictionary(); });
    return anidan_[contexto] = r;
}

bool Analisis::hay_flujos_que_anidan() {
    if (flujos_que_anidan_)
        return *flujos_que_anidan_;
    bool r = false;
    // Streams are never inside object streams: the uncompressed objects are all there is to see.
    for (const auto &[og, entrada] : q_->getXRefTable()) {
        if (entrada.getType() != 1)
            continue;
        auto o = q_->getObjectByObjGen(og);
        if (!o.isStream())
            continue;
        auto recursos = o.getDict().getKey("/Resources");
        if (recursos.isDictionary() && anida(recursos, og)) {
            r = true;
            break;
        }
    }
    flujos_que_anidan_ = r;
    return r;
}

// Every form, pattern, soft mask and Type 3 font the resources offer: the page's content may use
// any of them, so each is followed from here.
uint64_t Analisis::coste_recursos(QPDFObjectHandle recursos, QPDFObjGen contexto,
                                  std::set<QPDFObjGen> &pila) {
    if (!recursos.isDictionary())
        return 0;
    uint64_t total = 0;
    for (auto [tipo, grupo] : {std::pair{'X', "/XObject"}, std::pair{'P', "/Pattern"},
                               std::pair{'F', "/Font"}, std::pair{'G', "/ExtGState"}}) {
        auto tabla = recursos.getKey(grupo);
        if (!tabla.isDictionary())
            continue;
        for (auto &[nombre, valor] : tabla.ditems()) {
            total = sumar(total, coste_uso({tipo, nombre, 1}, recursos, contexto, pila));
            if (total > MAX_DIBUJOS)
                throw Excesivo{};
        }
    }
    return total;
}

uint64_t Analisis::coste_pagina(const Pagina &p) {
    std::set<QPDFObjGen> pila;
    QPDFObjectHandle dic = p.dic;
    uint64_t total = coste_recursos(p.recursos, dic.getObjGen(), pila);
    auto anotaciones = dic.getKey("/Annots");
    if (!anotaciones.isArray())
        return total;
    int n = std::min(anotaciones.getArrayNItems(), 10'000);
    // Many annotations are slow to reach through qpdf when they sit in object streams; none of
    // their appearances can nest unless some stream of the file has resources that do.
    if (n > 64 && !hay_flujos_que_anidan())
        return total;
    for (int i = 0; i < n; ++i) {
        auto a = anotaciones.getArrayItem(i);
        auto ap = a.isDictionary() ? a.getKey("/AP") : QPDFObjectHandle::newNull();
        if (!ap.isDictionary())
            continue;
        for (const char *k : {"/N", "/R", "/D"}) {
            auto v = ap.getKey(k);
            std::vector<QPDFObjectHandle> flujos;
            if (v.isStream()) {
                flujos.push_back(v);
            } else if (v.isDictionary()) {
                for (auto &[estado, f] : v.ditems())
                    if (f.isStream())
                        flujos.push_back(f);
            }
            for (auto &f : flujos) {
                total = sumar(total, coste(f, QPDFObjectHandle::newNull(), f.getObjGen(), pila));
                if (total > MAX_DIBUJOS)
                    throw Excesivo{};
            }
        }
    }
    return total;
}

// Why the page cannot be drawn, or "" when it can.
std::string Analisis::veredicto(const Pagina &p) {
    try {
        coste_pagina(p);
        return {};
    } catch (const Ciclo &) {
        return "su contenido se dibuja a sí mismo";
    } catch (const Excesivo &) {
        return formatear("su contenido repite dibujos anidados más de {} veces", MAX_DIBUJOS);
    } catch (const std::exception &) {
        return {};
    }
}

void Analisis::completar_para(int indice, int paginas_pdfium) {
    try {
        bool completas = true;
        if (!irregular_ && paginas_.size() == static_cast<size_t>(paginas_pdfium))
            completas = completar(paginas_[indice]);
        else
            for (auto &p : paginas_)
                completas = completas && completar(p);
        if (!completas) {
            paginas_.clear();
            forma_.reset();
            recorrer_arbol();
        }
    } catch (const std::exception &) {
        // What qpdf cannot read passes, as in a walk.
    }
}

template <class F>
std::string Analisis::veredicto_de(int indice, int paginas_pdfium,
                                   std::map<int, std::string> &memoria,
                                   std::optional<std::string> &global, F &&veredicto) {
    if (!irregular_ && paginas_.size() == static_cast<size_t>(paginas_pdfium)) {
        auto it = memoria.find(indice);
        if (it == memoria.end())
            it = memoria.emplace(indice, veredicto(paginas_[indice])).first;
        return it->second;
    }
    // Pages cannot be matched one to one: a page that cannot be drawn stops them all.
    if (!global) {
        global = std::string();
        for (const auto &p : paginas_) {
            if (auto v = veredicto(p); !v.empty()) {
                global = v;
                break;
            }
        }
    }
    return *global;
}

template <class F>
void Analisis::comprobar_con(int indice, int paginas_pdfium, std::map<int, std::string> &memoria,
                             std::optional<std::string> &global, F &&veredicto) {
    std::lock_guard<std::mutex> l(cerrojo_);
    if (!preparado_)
        preparar();
    if (!legible_ || nada_anida_ || indice < 0)
        return;
    completar_para(indice, paginas_pdfium);
    auto motivo = veredicto_de(indice, paginas_pdfium, memoria, global, veredicto);
    if (!motivo.empty())
        throw Error(motivo).contexto(formatear("la página {} no se puede dibujar", indice + 1));
}

void Analisis::comprobar(int indice, int paginas_pdfium) {
    comprobar_con(indice, paginas_pdfium, veredictos_, veredicto_global_,
                  [this](const Pagina &p) { return veredicto(p); });
}

namespace {

// |ad − bc| of a /Matrix: how it scales areas. 1 when there is none (PDFium then uses the
// identity), nothing when it cannot be read or flattens everything.
std::optional<double> escala_de_area(QPDFObjectHandle m) {
    if (!m.isArray())
        return 1.0;
    if (m.getArrayNItems() != 6)
        return 1.0;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        auto x = m.getArrayItem(i);
        if (!x.isNumber())
            return 1.0;
        v[i] = x.getNumericValue();
    }
    const double d = std::abs(v[0] * v[3] - v[1] * v[2]);
    if (!std::isfinite(d) || d <= 0)
        return std::nullopt;
    return d;
}

double numero_o(QPDFObjectHandle o, double si_no) {
    return o.isNumber() ? o.getNumericValue() : si_no;
}

// An image whose only filter is JBIG2's: its stream holds the segments as they are.
bool es_jbig2(QPDFObjectHandle dic) {
    auto f = dic.getKey("/Filter");
    if (f.isArray() && f.getArrayNItems() == 1)
        f = f.getArrayItem(0);
    return f.isNameAndEquals("/JBIG2Decode");
}

} // namespace

// The smallest area, in square units of the page, of one step of a tiling pattern the resources
// offer: forms and patterns are followed with their matrices, Type 3 fonts to their glyphs'
// resources, a resource met again only when it is met smaller than before.
void Analisis::paso_minimo(QPDFObjectHandle recursos, double escala, int profundidad,
                           std::map<QPDFObjGen, double> &vistos, double &minimo,
                           std::vector<QPDFObjectHandle> &jbig2) {
    if (!recursos.isDictionary() || profundidad > 16 || vistos.size() > 10'000)
        return;
    // `o` is a stream, or a Type 3 font: a dictionary with the resources of its glyphs.
    auto seguir = [&](QPDFObjectHandle o, double nueva) {
        if (o.isIndirect()) {
            auto [it, nuevo] = vistos.emplace(o.getObjGen(), nueva);
            if (!nuevo && it->second <= nueva)
                return;
            it->second = nueva;
        }
        auto propios = (o.isStream() ? o.getDict() : o).getKey("/Resources");
        paso_minimo(propios.isDictionary() ? propios : recursos, nueva, profundidad + 1, vistos,
                    minimo, jbig2);
    };
    auto formas = recursos.getKey("/XObject");
    if (formas.isDictionary()) {
        for (auto &[nombre, o] : formas.ditems()) {
            if (o.isStream() && o.getDict().getKey("/Subtype").isNameAndEquals("/Image") &&
                es_jbig2(o.getDict()))
                jbig2.push_back(o);
            if (!o.isStream() || !o.getDict().getKey("/Subtype").isNameAndEquals("/Form"))
                continue;
            if (auto e = escala_de_area(o.getDict().getKey("/Matrix")))
                seguir(o, escala * *e);
        }
    }
    // A glyph is as large as the text that shows it makes it: its space is taken as the page's.
    auto fuentes = recursos.getKey("/Font");
    if (fuentes.isDictionary()) {
        for (auto &[nombre, o] : fuentes.ditems())
            if (o.isDictionary() && o.getKey("/Subtype").isNameAndEquals("/Type3"))
                seguir(o, escala);
    }
    auto patrones = recursos.getKey("/Pattern");
    if (!patrones.isDictionary())
        return;
    for (auto &[nombre, o] : patrones.ditems()) {
        if (!o.isStream())
            continue;
        auto dic = o.getDict();
        if (numero_o(dic.getKey("/PatternType"), 0) != 1)
            continue;
        auto e = escala_de_area(dic.getKey("/Matrix"));
        if (!e)
            continue;
        const double paso =
            std::abs(numero_o(dic.getKey("/XStep"), 0) * numero_o(dic.getKey("/YStep"), 0)) *
            escala * *e;
        if (std::isfinite(paso) && paso > 0)
            minimo = std::min(minimo, paso);
        seguir(o, escala * *e);
    }
}

double Analisis::celdas(const Pagina &p, std::vector<QPDFObjectHandle> &jbig2) {
    auto caja = objetos::heredado(p.dic, "/CropBox");
    if (!caja || !caja->isArray())
        caja = objetos::heredado(p.dic, "/MediaBox");
    if (!caja || !caja->isArray() || caja->getArrayNItems() != 4)
        return 0;
    double v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = numero_o(caja->getArrayItem(i), 0);
    const double area = std::abs((v[2] - v[0]) * (v[3] - v[1]));
    std::map<QPDFObjGen, double> vistos;
    double minimo = std::numeric_limits<double>::infinity();
    paso_minimo(p.recursos, 1.0, 0, vistos, minimo, jbig2);
    auto anotaciones = QPDFObjectHandle(p.dic).getKey("/Annots");
    if (anotaciones.isArray()) {
        const int n = std::min(anotaciones.getArrayNItems(), 10'000);
        for (int i = 0; i < n; ++i) {
            auto a = anotaciones.getArrayItem(i);
            auto ap = a.isDictionary() ? a.getKey("/AP") : QPDFObjectHandle::newNull();
            auto normal = ap.isDictionary() ? ap.getKey("/N") : QPDFObjectHandle::newNull();
            if (normal.isStream())
                paso_minimo(normal.getDict().getKey("/Resources"), 1.0, 0, vistos, minimo, jbig2);
        }
    }
    return std::isfinite(area) && std::isfinite(minimo) ? area / minimo : 0;
}

std::string Analisis::veredicto_jbig2(QPDFObjectHandle imagen) {
    auto og = imagen.getObjGen();
    if (auto it = jbig2_.find(og); it != jbig2_.end())
        return it->second;
    std::string motivo;
    try {
        auto datos = imagen.getRawStreamData();
        LecturaJbig2 globales;
        auto parametros = imagen.getDict().getKey("/DecodeParms");
        if (parametros.isArray() && parametros.getArrayNItems() == 1)
            parametros = parametros.getArrayItem(0);
        auto g = parametros.isDictionary() ? parametros.getKey("/JBIG2Globals")
                                           : QPDFObjectHandle::newNull();
        if (g.isStream()) {
            auto [it, nueva] = jbig2_globales_.try_emplace(g.getObjGen());
            if (nueva) {
                auto bytes = g.getStreamData(qpdf_dl_generalized);
                it->second = leer_jbig2({bytes->getBuffer(), bytes->getSize()});
            }
            globales = it->second;
        }
        auto lectura =
            leer_jbig2(std::span<const uint8_t>(datos->getBuffer(), datos->getSize()), globales);
        if (lectura.motivo)
            motivo = *lectura.motivo;
    } catch (const std::exception &) {
        // Data qpdf cannot read is left to PDFium.
    }
    return jbig2_[og] = motivo;
}

std::string Analisis::veredicto_dibujo(const Pagina &p) {
    try {
        std::vector<QPDFObjectHandle> jbig2;
        if (celdas(p, jbig2) > MAX_CELDAS)
            return formatear("su contenido repite la celda de un patrón más de {} veces",
                             static_cast<uint64_t>(MAX_CELDAS));
        for (auto &imagen : jbig2)
            if (auto motivo = veredicto_jbig2(imagen); !motivo.empty())
                return motivo;
    } catch (const std::exception &) {
        // qpdf could not follow it: PDFium decides.
    }
    return {};
}

void Analisis::comprobar_dibujo(int indice, int paginas_pdfium) {
    comprobar_con(indice, paginas_pdfium, veredictos_dibujo_, veredicto_dibujo_global_,
                  [this](const Pagina &p) { return veredicto_dibujo(p); });
}

std::optional<std::string>
xref_inverosimil(const std::shared_ptr<const std::vector<uint8_t>> &bytes) {
    struct Visto {
        std::weak_ptr<const std::vector<uint8_t>> bytes;
        std::optional<std::string> motivo;
    };
    static std::mutex cerrojo;
    static std::map<const std::vector<uint8_t> *, Visto> vistos;
    {
        std::lock_guard<std::mutex> l(cerrojo);
        if (auto it = vistos.find(bytes.get());
            it != vistos.end() && it->second.bytes.lock() == bytes)
            return it->second.motivo;
    }
    auto motivo = xref_inverosimil(std::span<const uint8_t>(*bytes));
    std::lock_guard<std::mutex> l(cerrojo);
    std::erase_if(vistos, [](const auto &e) { return e.second.bytes.expired(); });
    vistos[bytes.get()] = {bytes, motivo};
    return motivo;
}

namespace {

// The analysis of each set of bytes alive.
struct Cache {
    std::mutex cerrojo;
    std::map<const std::vector<uint8_t> *,
             std::pair<std::weak_ptr<const std::vector<uint8_t>>, std::weak_ptr<Analisis>>>
        entradas;
};
Cache &CACHE() {
    static Cache c;
    return c;
}

} // namespace

std::shared_ptr<Analisis> analisis_de(const std::shared_ptr<const std::vector<uint8_t>> &bytes) {
    std::lock_guard<std::mutex> l(CACHE().cerrojo);
    auto &cache = CACHE().entradas;
    for (auto it = cache.begin(); it != cache.end();) {
        if (it->second.first.expired() || it->second.second.expired())
            it = cache.erase(it);
        else
            ++it;
    }
    auto &entrada = cache[bytes.get()];
    if (auto a = entrada.second.lock(); a && entrada.first.lock() == bytes)
        return a;
    auto a = std::make_shared<Analisis>(bytes);
    entrada = {bytes, a};
    return a;
}

Lectura ceder_lectura(std::span<const uint8_t> bytes) {
    std::shared_ptr<Analisis> a;
    {
        std::lock_guard<std::mutex> l(CACHE().cerrojo);
        for (const auto &[_, e] : CACHE().entradas) {
            auto b = e.first.lock();
            if (b && b->data() == bytes.data() && b->size() == bytes.size()) {
                a = e.second.lock();
                if (!a)
                    return {b, nullptr, nullptr};
                break;
            }
        }
    }
    if (!a)
        return {};
    auto r = a->ceder();
    r.bytes = a->bytes();
    return r;
}

void heredar(const std::shared_ptr<const std::vector<uint8_t>> &nuevos,
             const std::shared_ptr<const std::vector<uint8_t>> &previos) {
    if (!nuevos || !previos || nuevos->size() <= previos->size())
        return;
    analisis_de(nuevos)->tomar_forma_de(*analisis_de(previos), previos->size());
}

void comprobar_pagina(Analisis &a, int indice, int paginas_pdfium) {
    a.comprobar(indice, paginas_pdfium);
}

void comprobar_dibujo(Analisis &a, int indice, int paginas_pdfium) {
    a.comprobar_dibujo(indice, paginas_pdfium);
}

} // namespace plumara_core::guardia

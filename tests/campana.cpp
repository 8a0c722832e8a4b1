// plumara-campana: a mutation sweep over real PDFs. Every file is a seed of the corpus changed by
// one class of damage (byte flips, truncation, duplicated chunks, corrupt numbers, broken zlib
// data, or a structural change made through qpdf: page-tree cycles, huge /Count, deep nesting,
// forms, patterns and appearances that draw themselves, huge boxes, impossible cross-reference
// streams). Each file goes through plumara-ordenes (open, summary, page text, search,
// signatures listed and validated, a damaged PKCS #12 read, page image, text export, content box,
// comment export, flattening, the form commands, redaction, hidden information found and removed,
// compression, save) under a time and memory watch. The run is fixed by its seed: file i is the
// same file on every machine.
//
//   plumara-campana --ordenes PATH [--corpus DIR] [--archivos N] [--semilla S] [--hilos H]
//                   [--segundos S] [--memoria-mib M] [--conservar DIR]
//
// Prints the totals per class, files per second, the highest peak memory and the slowest
// command; exits with 1 when any file crashed, hung, went over the memory limit, answered
// without JSON or in English, or was saved "ok" into a file qpdf reads worse than its input.

#include "vigilado.h"

#include "firma/clave.h"

#include <nlohmann/json.hpp>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pkcs12.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Bytes = std::vector<uint8_t>;

namespace {

// File i gets class `i % NCLASES`, so the order here decides which damage each file receives, and
// inserting a value changes every run. With 3000 files and 13 classes the first ten get 231 files
// and the last three 230. The first five work on bytes in `mutar`; the others go to `estructural`,
// where a class without its own case would only have its seed rewritten by qpdf.
enum Clase {
    Bits,
    Recorte,
    Duplicado,
    Numero,
    Zlib,
    CicloArbol,
    CuentaEnorme,
    Anidado,
    Formas,
    Patron,
    Apariencia,
    CajaEnorme,
    XrefFlujo,
    NCLASES
};
// Indexed by `Clase`, so both lists must keep the same order. The names appear in the totals table
// and in the label of each damaged file.
const char *NOMBRES[NCLASES] = {"bits",        "recorte", "duplicado", "numero", "zlib",
                                "ciclo_arbol", "cuenta",  "anidado",   "formas", "patron",
                                "apariencia",  "caja",    "xref_flujo"};

using Azar = std::mt19937_64;

// An index in [0, n), or 0 for an empty range, in which case no number is drawn. The plain
// remainder matters: the engine's sequence is fixed by the C++ standard, while the results of
// `std::uniform_int_distribution` may differ between libraries, and then the same seed would give
// other files.
size_t al_azar(Azar &g, size_t n) {
    return n == 0 ? 0 : static_cast<size_t>(g() % n);
}

std::string como_texto(const Bytes &b) {
    return std::string(b.begin(), b.end());
}
Bytes como_bytes(const std::string &s) {
    return Bytes(s.begin(), s.end());
}

// `numero` picks from the whole list, `estructural` only from the first six for /Count. New values
// belong at the end, or that first group changes.
const char *EXTREMOS[] = {
    "0", "-1", "2147483647", "4294967296", "99999999999999999999", "-2147483648", "65535", "1e308"};

// ---------------------------------------------------------------------------------------------
// Byte-level damage

Bytes voltear(Bytes b, Azar &g) {
    int n = 1 + static_cast<int>(al_azar(g, 20));
    for (int i = 0; i < n && !b.empty(); ++i)
        b[al_azar(g, b.size())] ^= static_cast<uint8_t>(1 + al_azar(g, 255));
    return b;
}

// The new length is drawn below the current one, so at least one byte is always lost and the
// result may be empty.
Bytes recortar(Bytes b, Azar &g) {
    b.resize(al_azar(g, b.size()));
    return b;
}

Bytes duplicar(Bytes b, Azar &g) {
    if (b.size() < 2)
        return b;
    // `desde` lies inside the data, so `largo` is at least 1. With 100 bytes and `desde` = 90, a
    // draw of 4096 is cut down to 10.
    size_t desde = al_azar(g, b.size());
    size_t largo = std::min<size_t>(1 + al_azar(g, 4096), b.size() - desde);
    // A copy, because the insertions below move the contents of `b` and would invalidate iterators
    // into it.
    Bytes trozo(b.begin() + desde, b.begin() + desde + largo);
    int veces = 1 + static_cast<int>(al_azar(g, 3));
    for (int i = 0; i < veces; ++i) {
        // Drawn again on each turn against the size already grown, so a later copy can land inside
        // an earlier one.
        size_t donde = al_azar(g, b.size());
        b.insert(b.begin() + donde, trozo.begin(), trozo.end());
    }
    return b;
}

// The number after a keyword (or the object number before " obj", or an xref offset) replaced
// by an extreme value.
Bytes numero(Bytes b, Azar &g) {
    static const char *claves[] = {"/Length", "/Count", "/W",        "/Size",
                                   "/Prev",   " obj",   "startxref", " n"};
    std::string s = como_texto(b);
    const std::string clave = claves[al_azar(g, std::size(claves))];
    // Collects all the places where the keyword occurs, up to 100000, and then draws one, so that
    // each has the same chance. When the keyword is missing, the file gets byte flips instead of
    // staying whole.
    std::vector<size_t> sitios;
    for (size_t p = s.find(clave); p != std::string::npos && sitios.size() < 100000;
         p = s.find(clave, p + 1))
        sitios.push_back(p);
    if (sitios.empty())
        return voltear(std::move(b), g);
    size_t p = sitios[al_azar(g, sitios.size())];
    size_t inicio, fin;
    // Here the number stands before the keyword. In "12 0 obj" the match is the space before
    // "obj"; going back over "0" and the space leaves `fin` just after "12", and `inicio` ends at
    // the "1". For an entry "0000000015 00000 n" the same walk finds the offset 0000000015.
    if (clave == " obj" || clave == " n") {
        // Back over "<gen> " to the object number or offset.
        fin = p;
        while (fin > 0 && std::isdigit(static_cast<unsigned char>(s[fin - 1])))
            --fin;
        while (fin > 0 && s[fin - 1] == ' ')
            --fin;
        inicio = fin;
        while (inicio > 0 && std::isdigit(static_cast<unsigned char>(s[inicio - 1])))
            --inicio;
    } else {
        // Here the number follows the keyword. Skipping "[" as well means that in "/W [1 2 1]"
        // only the first width is replaced.
        inicio = p + clave.size();
        while (inicio < s.size() &&
               (s[inicio] == ' ' || s[inicio] == '\n' || s[inicio] == '\r' || s[inicio] == '['))
            ++inicio;
        fin = inicio;
        while (fin < s.size() &&
               (std::isdigit(static_cast<unsigned char>(s[fin])) || s[fin] == '-'))
            ++fin;
    }
    // One time in four a random value below 100000000, which may look plausible; otherwise one of
    // the extremes.
    std::string valor = al_azar(g, 4) == 0 ? std::to_string(g() % 100000000)
                                           : EXTREMOS[al_azar(g, std::size(EXTREMOS))];
    // When no digits were found the range is empty and the value is inserted. A value of another
    // length also shifts everything behind it, so the offsets written in the file stop matching.
    s.replace(inicio, fin - inicio, valor);
    return como_bytes(s);
}

// Bytes changed inside the data of a stream (usually Flate).
Bytes danar_zlib(Bytes b, Azar &g) {
    std::string s = como_texto(b);
    std::vector<size_t> sitios;
    // "endstream" contains "stream" too; the check on the preceding "d" leaves it out. Each stored
    // position is the one right after the keyword, where the line end begins.
    for (size_t p = s.find("stream"); p != std::string::npos; p = s.find("stream", p + 6))
        if (p == 0 || s[p - 1] != 'd')
            sitios.push_back(p + 6);
    if (sitios.empty())
        return voltear(std::move(b), g);
    size_t p = sitios[al_azar(g, sitios.size())];
    for (int i = 0; i < 1 + static_cast<int>(al_azar(g, 8)); ++i) {
        // Skips two bytes, room for a CR LF, and hits one of the next 64. That covers the
        // compression header and the first codes of the data. Short streams may be hit past their
        // end, and positions beyond the file are left alone.
        size_t q = p + 2 + al_azar(g, 64);
        if (q < b.size())
            b[q] = static_cast<uint8_t>(g());
    }
    // One time in three, six bytes are also removed, so /Length no longer fits the data and the
    // later offsets are off by six.
    if (al_azar(g, 3) == 0 && p + 10 < b.size())
        b.erase(b.begin() + static_cast<long>(p + 4), b.begin() + static_cast<long>(p + 10));
    return b;
}

// ---------------------------------------------------------------------------------------------
// Structural damage through qpdf

QPDFObjectHandle flujo(QPDF &q, const std::string &dic, const std::string &datos) {
    auto f = QPDFObjectHandle::newStream(&q, datos);
    auto d = QPDFObjectHandle::parse(dic.empty() ? "<< >>" : dic);
    for (auto &[k, v] : d.ditems())
        f.getDict().replaceKey(k, v);
    return f;
}

QPDFObjectHandle forma(QPDF &q, const std::string &datos) {
    return flujo(q, "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] >>", datos);
}

// Adds drawing code after what the page already has. /Contents may be an array, a single stream or
// absent, and in each case the page ends up with an array whose last item is the new stream.
void anadir_contenido(QPDF &q, QPDFObjectHandle pagina, const std::string &datos) {
    auto nuevo = flujo(q, "", datos);
    auto c = pagina.getKey("/Contents");
    auto lista = QPDFObjectHandle::newArray();
    if (c.isArray())
        lista = c;
    else if (c.isStream())
        lista.appendItem(c);
    lista.appendItem(nuevo);
    pagina.replaceKey("/Contents", lista);
}

// Returns the page's resource table for one group, such as /XObject, creating what is missing.
// Only the page's own key is read: a page that inherits its resources gets a new dictionary, which
// then hides the inherited one.
QPDFObjectHandle recursos_propios(QPDFObjectHandle pagina, const char *grupo) {
    auto r = pagina.getKey("/Resources");
    if (!r.isDictionary()) {
        r = QPDFObjectHandle::newDictionary();
        pagina.replaceKey("/Resources", r);
    }
    auto t = r.getKey(grupo);
    if (!t.isDictionary()) {
        t = QPDFObjectHandle::newDictionary();
        r.replaceKey(grupo, t);
    }
    return t;
}

// Opens the seed with qpdf, changes its object graph according to the class and writes it again.
// The result is well formed as a file but makes no sense as a document, so it gets past the parser
// and reaches the code that walks pages and draws. Throws when there is no page to work on or qpdf
// gives up; `mutar` catches that.
Bytes estructural(const Bytes &semilla, Clase clase, Azar &g) {
    QPDF q;
    q.setSuppressWarnings(true);
    // qpdf reads objects from this memory when they are needed and makes no copy, so `semilla` has
    // to outlive `q`.
    q.processMemoryFile("semilla", reinterpret_cast<const char *>(semilla.data()), semilla.size());
    auto raiz = q.getRoot().getKey("/Pages");
    auto paginas = QPDFPageDocumentHelper(q).getAllPages();
    if (!raiz.isDictionary() || paginas.empty())
        throw std::runtime_error("sin páginas");
    // One of the first three pages, so the damage sits near the start. The commands of `trabajar`
    // that take a page number ask for page 0.
    auto pagina = paginas[al_azar(g, std::min<size_t>(paginas.size(), 3))].getObjectHandle();
    bool en_flujo = false;

    switch (clase) {
    case CicloArbol: {
        auto hijos = raiz.getKey("/Kids");
        // Three kinds of loop: the root listed among its own children, a page turned into a tree
        // node whose child is the root, and /Parent links that never reach the top. The first two
        // catch a walk downwards, the third a search for inherited values upwards.
        switch (al_azar(g, 3)) {
        case 0:
            if (hijos.isArray())
                hijos.appendItem(raiz);
            break;
        case 1:
            pagina.replaceKey("/Kids", QPDFObjectHandle::newArray({raiz}));
            pagina.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
            break;
        default:
            raiz.replaceKey("/Parent", pagina);
            pagina.replaceKey("/Parent", pagina);
            break;
        }
        break;
    }
    case CuentaEnorme:
        raiz.replaceKey("/Count", QPDFObjectHandle::parse(EXTREMOS[al_azar(g, 6)]));
        if (al_azar(g, 2)) {
            // A tree that reuses one subtree at every level.
            auto nodo = pagina;
            // Four to six levels of eight references to the level below. Four levels already lead
            // to the same page by 8 × 8 × 8 × 8 = 4096 paths with only four new objects, while
            // each node claims a /Count of 1. Code that visits the tree without remembering nodes
            // or limiting its work pays for every path.
            for (int nivel = 0; nivel < 4 + static_cast<int>(al_azar(g, 3)); ++nivel) {
                auto kids = QPDFObjectHandle::newArray();
                for (int i = 0; i < 8; ++i)
                    kids.appendItem(nodo);
                nodo = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Pages >>"));
                nodo.replaceKey("/Kids", kids);
                nodo.replaceKey("/Count", QPDFObjectHandle::newInteger(1));
            }
            raiz.getKey("/Kids").appendItem(nodo);
        }
        break;
    case Anidado: {
        // Between 1000 and 200999. The three forms test different stacks: arrays opened and
        // closed, graphics states saved and never restored, and dictionaries left open. With n =
        // 1000 they nest 1000, 500 and 250 deep.
        size_t n = 1000 + al_azar(g, 200000);
        std::string datos;
        switch (al_azar(g, 3)) {
        case 0:
            datos = std::string(n, '[') + std::string(n, ']') + " pop";
            break;
        case 1:
            for (size_t i = 0; i < n / 2; ++i)
                datos += "q ";
            break;
        default:
            for (size_t i = 0; i < n / 4; ++i)
                datos += "<</A ";
            break;
        }
        anadir_contenido(q, pagina, datos);
        break;
    }
    case Formas: {
        // A few forms, each drawing some of the others (itself included) once or more.
        int n = 1 + static_cast<int>(al_azar(g, 4));
        std::vector<QPDFObjectHandle> formas;
        auto tabla = QPDFObjectHandle::newDictionary();
        // First all the forms are made empty and entered in the table, and only then is the
        // content written, since any form may name any other, itself included.
        for (int i = 0; i < n; ++i) {
            formas.push_back(q.makeIndirectObject(forma(q, "")));
            tabla.replaceKey("/F" + std::to_string(i), formas.back());
        }
        for (int i = 0; i < n; ++i) {
            std::string datos = "0 0 1 1 re f ";
            for (int j = 0; j < n; ++j)
                for (size_t k = al_azar(g, 4); k > 0; --k)
                    datos += "q /F" + std::to_string(j) + " Do Q ";
            // The last form always draws /F0 twice more. With a single form that is /F0 drawing
            // itself, so that case is always recursive.
            if (i == n - 1)
                datos += "/F0 Do /F0 Do";
            // The new data is plain text, so the filter and its parameters are set to null.
            formas[i].replaceStreamData(datos, QPDFObjectHandle::newNull(),
                                        QPDFObjectHandle::newNull());
            // All the forms share one table, so each name means the same form wherever it is used.
            formas[i].getDict().replaceKey("/Resources", QPDFObjectHandle::parse("<< >>"));
            formas[i].getDict().getKey("/Resources").replaceKey("/XObject", tabla);
        }
        recursos_propios(pagina, "/XObject").replaceKey("/F0", formas[0]);
        anadir_contenido(q, pagina, "/F0 Do");
        break;
    }
    // A tiling pattern whose cell is painted with the pattern itself. The page fills 500 by 500
    // units with cells of 10 by 10, that is 2500 cells, and each one would start the painting
    // again.
    case Patron: {
        auto p = q.makeIndirectObject(
            flujo(q,
                  "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 "
                  "/YStep 10 >>",
                  "/Pattern cs /P0 scn 0 0 10 10 re f"));
        auto r = QPDFObjectHandle::parse("<< /Pattern << >> >>");
        r.getKey("/Pattern").replaceKey("/P0", p);
        p.getDict().replaceKey("/Resources", r);
        recursos_propios(pagina, "/Pattern").replaceKey("/P0", p);
        anadir_contenido(q, pagina, "/Pattern cs /P0 scn 0 0 500 500 re f");
        break;
    }
    // The appearance of a square annotation draws itself twice. Without a check for recursion the
    // work doubles at each level: 20 levels are already more than a million drawings. A mere depth
    // limit would therefore not be enough unless it were small.
    case Apariencia: {
        auto ap = q.makeIndirectObject(forma(q, "0 0 10 10 re f /Yo Do /Yo Do"));
        auto r = QPDFObjectHandle::parse("<< /XObject << >> >>");
        r.getKey("/XObject").replaceKey("/Yo", ap);
        ap.getDict().replaceKey("/Resources", r);
        auto anot = q.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Annot /Subtype /Square /Rect [10 10 200 200] /AP << >> >>"));
        anot.getKey("/AP").replaceKey("/N", ap);
        auto lista = pagina.getKey("/Annots");
        if (!lista.isArray()) {
            lista = QPDFObjectHandle::newArray();
            pagina.replaceKey("/Annots", lista);
        }
        lista.appendItem(anot);
        break;
    }
    // Boxes beyond the range of 32-bit integers, or with no area, or with a negative width. Half
    // the time /UserUnit multiplies the size again: 14400000 × 75000 is about 1.08e12 points a
    // side, so a bitmap size computed from it must be checked before memory is asked for.
    case CajaEnorme: {
        static const char *cajas[] = {"[0 0 1e30 1e30]", "[0 0 14400000 14400000]",
                                      "[-2147483648 -2147483648 2147483647 2147483647]",
                                      "[0 0 0 0]", "[0 0 -5 99999999]"};
        pagina.replaceKey("/MediaBox", QPDFObjectHandle::parse(cajas[al_azar(g, 5)]));
        if (al_azar(g, 2))
            pagina.replaceKey("/UserUnit", QPDFObjectHandle::newReal(75000.0, 1));
        break;
    }
    case XrefFlujo:
        en_flujo = true;
        break;
    default:
        break;
    }

    QPDFWriter w(q);
    w.setOutputMemory();
    // Objects packed into object streams can only be located through a cross-reference stream, so
    // `qpdf_o_generate` makes qpdf write one. For the other classes the mode is off and the
    // objects stay outside such streams.
    w.setObjectStreamMode(en_flujo ? qpdf_o_generate : qpdf_o_disable);
    w.write();
    auto buffer = w.getBufferSharedPointer();
    std::string s(reinterpret_cast<const char *>(buffer->getBuffer()), buffer->getSize());
    if (clase == XrefFlujo) {
        // Break the dictionary of the cross-reference stream.
        size_t p = s.rfind("/Type /XRef");
        size_t inicio = s.rfind("obj", p);
        if (p != std::string::npos && inicio != std::string::npos) {
            std::string dic = s.substr(inicio, p - inicio);
            std::string nuevo = dic;
            auto cambiar = [&](const std::string &clave, const std::string &valor) {
                size_t k = nuevo.find(clave);
                if (k == std::string::npos)
                    return;
                size_t fin = nuevo.find_first_of("/>", k + clave.size());
                nuevo.replace(k, fin - k, clave + " " + valor + " ");
            };
            switch (al_azar(g, 4)) {
            case 0:
                cambiar("/W", "[0 0 0]");
                cambiar("/Size", "2147483647 /Index [0 2147483647]");
                break;
            case 1:
                cambiar("/Size", "2147483647");
                break;
            case 2:
                cambiar("/Columns", "100000000");
                break;
            default:
                cambiar("/W", "[9 9 9]");
                break;
            }
            s.replace(inicio, p - inicio, nuevo);
        }
    }
    return como_bytes(s);
}

Bytes mutar(const Bytes &semilla, Clase clase, Azar &g) {
    switch (clase) {
    case Bits:
        return voltear(semilla, g);
    case Recorte:
        return recortar(semilla, g);
    case Duplicado:
        return duplicar(semilla, g);
    case Numero:
        return numero(semilla, g);
    case Zlib:
        return danar_zlib(semilla, g);
    default:
        // qpdf may refuse the seed or one of the changes. The flips then go on with the same
        // generator, so the result still depends on nothing but the file's own seed.
        try {
            return estructural(semilla, clase, g);
        } catch (const std::exception &) {
            // A seed qpdf cannot rework still gets damaged.
            return voltear(semilla, g);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The run

struct Totales {
    uint64_t archivos = 0, abiertos = 0, errores_apertura = 0, guardados = 0;
    std::map<std::string, uint64_t> fallos; // kind → count
};

struct Peor {
    double segundos = 0;
    std::string orden, archivo;
};

// What all the workers share. `cerrojo` guards every field while they run; `main` reads without
// it, but only after joining them. `pico_kib` is the highest peak within a single command and
// `pico_de` its file, while `pico_hwm_kib` is the peak over a process's life.
struct Estado {
    std::mutex cerrojo;
    Totales por_clase[NCLASES];
    Peor mas_lenta;
    uint64_t pico_kib = 0, pico_hwm_kib = 0;
    std::string pico_de;
    std::vector<std::string> ejemplos;
};

// The form commands: the form read and its data written out; where there is a form, its text
// fields filled, the data read back in, a field made and the form flattened. Refusals are answers
// like any other; a lost answer ends the file.
template <class Orden>
void formularios(Orden &orden, uint32_t id, size_t paginas, const fs::path &carpeta, bool &vivo) {
    // After one lost answer each further step is skipped. `vivo` belongs to the caller, so
    // `trabajar` stops using this document too.
    auto paso = [&](const std::string &n, Json a) -> std::optional<Json> {
        if (!vivo)
            return std::nullopt;
        auto r = orden(n, std::move(a));
        if (!r)
            vivo = false;
        return r;
    };
    auto f = paso("formulario", {{"id", id}});
    paso("campos_firma", {{"id", id}});
    // Exported before any field is filled, so the import further down puts the earlier values back
    // over "Prueba".
    const auto datos = (carpeta / "datos.xfdf").string();
    paso("exportar_datos_formulario", {{"id", id}, {"ruta", datos}});
    // The changes only where there is a form: each one rewrites the whole file.
    if (!f || !f->contains("ok") || (*f)["ok"].value("campos", Json::array()).empty())
        return;
    Json valores = Json::array();
    // At most 20 text fields, as pairs of name and value. A field that does not say whether it is
    // read-only counts as read-only and is left alone.
    for (const auto &c : (*f)["ok"]["campos"])
        if (c.value("tipo", "") == "Texto" && !c.value("solo_lectura", true) &&
            valores.size() < 20)
            valores.push_back({c.value("nombre", ""), "Prueba"});
    paso("rellenar_campos", {{"id", id}, {"valores", valores}});
    paso("importar_datos_formulario", {{"id", id}, {"ruta", datos}});
    if (paginas > 0)
        paso("crear_campo", {{"id", id},
                             {"campo",
                              {{"nombre", "campana"},
                               {"tipo", "Texto"},
                               {"pagina", 0},
                               {"caja", {10, 10, 110, 30}},
                               {"opciones", Json::array()},
                               {"tamano", 0},
                               {"multilinea", false},
                               {"obligatorio", false}}}});
    // Comes last because flattening turns the fields into page content, and the steps above need
    // them as fields.
    paso("aplanar_formulario", {{"id", id}});
}

// A small form, so that every run fills, exports and flattens one: a text field, a check box and
// a radio group of two buttons, each with its appearances.
Bytes semilla_formulario() {
    QPDF q;
    q.emptyPDF();
    auto pagina = q.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Page /MediaBox [0 0 300 300] /Resources << >> >>"));
    QPDFPageDocumentHelper(q).addPage(QPDFPageObjectHelper(pagina), false);
    // The appearances of a button: a filled square under the name of its on state and an empty
    // stream under /Off. The name has to be the one that /V and /AS use, or the button would have
    // no picture for its value.
    auto estados = [&](const char *on) {
        auto ap = QPDFObjectHandle::parse("<< /N << >> >>");
        for (const char *e : {on, "/Off"}) {
            auto s = QPDFObjectHandle::newStream(&q, std::string(e) == "/Off" ? "" : "0 g 1 1 8 8 re f");
            s.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 10 10]"));
            ap.getKey("/N").replaceKey(e, s);
        }
        return ap;
    };
    auto widget = [&](const std::string &d) {
        auto w = q.makeIndirectObject(
            QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Widget /F 4 " + d + " >>"));
        w.replaceKey("/P", pagina);
        return w;
    };
    auto texto = widget("/FT /Tx /T (texto) /V (hola) /Rect [20 250 200 270] /DA (/Helv 0 Tf 0 g)");
    auto casilla = widget("/FT /Btn /T (casilla) /V /Off /AS /Off /Rect [20 220 30 230]");
    casilla.replaceKey("/AP", estados("/Si"));
    // 49152 = 32768 + 16384: the Radio bit and the one that forbids switching off the chosen
    // button. Name, type and value sit on the group; the two widgets carry only their state, and
    // their /Parent and /Kids links tie them to it.
    auto grupo = q.makeIndirectObject(
        QPDFObjectHandle::parse("<< /FT /Btn /T (grupo) /Ff 49152 /V /A /Kids [] >>"));
    auto annots = QPDFObjectHandle::newArray({texto, casilla});
    for (const char *e : {"/A", "/B"}) {
        // The group's value is /A, so only the first button starts out as on.
        auto r = widget(std::string("/AS ") + (e[1] == 'A' ? "/A" : "/Off") +
                        " /Rect [20 190 30 200]");
        r.replaceKey("/AP", estados(e));
        r.replaceKey("/Parent", grupo);
        grupo.getKey("/Kids").appendItem(r);
        annots.appendItem(r);
    }
    pagina.replaceKey("/Annots", annots);
    auto af = QPDFObjectHandle::parse("<< /DA (/Helv 0 Tf 0 g) >>");
    af.replaceKey("/Fields", QPDFObjectHandle::newArray({texto, casilla, grupo}));
    q.getRoot().replaceKey("/AcroForm", q.makeIndirectObject(af));
    QPDFWriter w(q);
    w.setOutputMemory();
    // A file identifier normally depends on the moment of writing. A static one keeps the bytes
    // equal between runs, and the byte-level damage counts on that.
    w.setStaticID(true);
    w.write();
    auto b = w.getBufferSharedPointer();
    return Bytes(b->getBuffer(), b->getBuffer() + b->getSize());
}

// ---------------------------------------------------------------------------------------------
// Certificate material: a PKCS #12 made the same on every run (fixed keys, salts and dates; an
// Ed25519 root signs deterministically), damaged byte by byte for `certificado_archivo`.

constexpr const char *CONTRASENA_P12 = "campana";

// One deleter for all the OpenSSL types used here; the overload picks the matching release
// function. `Propio` of a type without an overload does not compile when it has to delete.
struct Liberar {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
    void operator()(X509 *p) const { X509_free(p); }
    void operator()(BIGNUM *p) const { BN_free(p); }
    void operator()(EC_GROUP *p) const { EC_GROUP_free(p); }
    void operator()(EC_POINT *p) const { EC_POINT_free(p); }
    void operator()(OSSL_PARAM_BLD *p) const { OSSL_PARAM_BLD_free(p); }
    void operator()(OSSL_PARAM *p) const { OSSL_PARAM_free(p); }
    void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); }
    void operator()(PKCS12 *p) const { PKCS12_free(p); }
};
template <class T> using Propio = std::unique_ptr<T, Liberar>;

// Turns a failed OpenSSL call into an exception that names the step. In the functions below, what
// is held in `Propio` is released on the way out.
void exigir(bool bien, const char *que) {
    if (!bien)
        throw std::runtime_error(std::string("semilla PKCS #12: ") + que);
}

// SHA-256 of a text: 32 bytes that look random but are the same on each run, used as private key
// material for this test certificate.
std::array<unsigned char, 32> bytes_fijos(const std::string &texto) {
    std::array<unsigned char, 32> r{};
    SHA256(reinterpret_cast<const unsigned char *>(texto.data()), texto.size(), r.data());
    return r;
}

// Builds a key pair from a given private number: the public point is that number times the curve's
// generator. OpenSSL is handed both halves, so nothing is generated at random.
Propio<EVP_PKEY> clave_p256(const std::array<unsigned char, 32> &escalar) {
    Propio<EC_GROUP> g(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    Propio<BIGNUM> d(BN_bin2bn(escalar.data(), 32, nullptr));
    Propio<EC_POINT> q(g ? EC_POINT_new(g.get()) : nullptr);
    exigir(g && d && q && EC_POINT_mul(g.get(), q.get(), d.get(), nullptr, nullptr, nullptr),
           "punto");
    // An uncompressed point takes 65 bytes: one format byte and two coordinates of 32.
    unsigned char pub[65];
    size_t n = EC_POINT_point2oct(g.get(), q.get(), POINT_CONVERSION_UNCOMPRESSED, pub,
                                  sizeof pub, nullptr);
    // The builder keeps references to `d` and `pub` rather than copies, so both must stay alive
    // until `OSSL_PARAM_BLD_to_param` has run.
    Propio<OSSL_PARAM_BLD> b(OSSL_PARAM_BLD_new());
    exigir(b && OSSL_PARAM_BLD_push_utf8_string(b.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1",
                                                0) &&
               OSSL_PARAM_BLD_push_BN(b.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get()) &&
               OSSL_PARAM_BLD_push_octet_string(b.get(), OSSL_PKEY_PARAM_PUB_KEY, pub, n),
           "parámetros");
    Propio<OSSL_PARAM> p(OSSL_PARAM_BLD_to_param(b.get()));
    Propio<EVP_PKEY_CTX> c(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY *k = nullptr;
    exigir(p && c && EVP_PKEY_fromdata_init(c.get()) == 1 &&
               EVP_PKEY_fromdata(c.get(), &k, EVP_PKEY_KEYPAIR, p.get()) == 1,
           "clave P-256");
    return Propio<EVP_PKEY>(k);
}

// A version 3 certificate (the field holds 2, since it counts from 0) for `clave`, signed with
// `firma`. Without `emisor` it names itself as issuer, which makes it a root. The digest is null
// because Ed25519 takes none, so `firma` has to be a key of that kind. Signing comes last, as it
// covers all the other fields.
Propio<X509> certificado(const char *cn, long serie, EVP_PKEY *clave, X509 *emisor,
                         EVP_PKEY *firma) {
    Propio<X509> x(X509_new());
    exigir(x && X509_set_version(x.get(), 2) &&
               ASN1_INTEGER_set(X509_get_serialNumber(x.get()), serie) &&
               ASN1_TIME_set_string(X509_getm_notBefore(x.get()), "20250101000000Z") &&
               ASN1_TIME_set_string(X509_getm_notAfter(x.get()), "20450101000000Z") &&
               X509_NAME_add_entry_by_txt(X509_get_subject_name(x.get()), "CN", MBSTRING_UTF8,
                                          reinterpret_cast<const unsigned char *>(cn), -1, -1,
                                          0) &&
               X509_set_issuer_name(x.get(), emisor ? X509_get_subject_name(emisor)
                                                    : X509_get_subject_name(x.get())) &&
               X509_set_pubkey(x.get(), clave) && X509_sign(x.get(), firma, nullptr) > 0,
           "certificado");
    return x;
}

Bytes semilla_p12() {
    auto semilla_raiz = bytes_fijos("plumara campana raiz");
    Propio<EVP_PKEY> raiz(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, semilla_raiz.data(), 32));
    exigir(raiz != nullptr, "clave raíz");
    auto hoja = clave_p256(bytes_fijos("plumara campana hoja"));
    auto c_raiz = certificado("Raiz de la campana", 1, raiz.get(), nullptr, raiz.get());
    auto c_hoja = certificado("Firmante de la campana", 2, hoja.get(), c_raiz.get(), raiz.get());

    // The salt is given explicitly for the key, the certificates and the MAC; left to OpenSSL, it
    // would be random and the file would change on each run.
    unsigned char sal[8] = {'c', 'a', 'm', 'p', 'a', 'n', 'a', '1'};
    const int nid = NID_pbe_WithSHA1And3_Key_TripleDES_CBC;
    STACK_OF(PKCS12_SAFEBAG) *certs = sk_PKCS12_SAFEBAG_new_null();
    STACK_OF(PKCS12_SAFEBAG) *claves = sk_PKCS12_SAFEBAG_new_null();
    STACK_OF(PKCS7) *seguros = sk_PKCS7_new_null();
    PKCS8_PRIV_KEY_INFO *p8 = EVP_PKEY2PKCS8(hoja.get());
    X509_SIG *cifrada =
        p8 ? PKCS8_encrypt(nid, nullptr, CONTRASENA_P12, -1, sal, sizeof sal, 2048, p8) : nullptr;
    PKCS8_PRIV_KEY_INFO_free(p8);
    // From here on `bien` carries the first failure forward: each step runs only when the previous
    // ones worked, and nothing throws until the stacks are freed. These are plain pointers, so an
    // early exception would leak them.
    bool bien = certs && claves && seguros && cifrada;
    for (X509 *x : {c_hoja.get(), c_raiz.get()}) {
        PKCS12_SAFEBAG *b = bien ? PKCS12_SAFEBAG_create_cert(x) : nullptr;
        bien = b && sk_PKCS12_SAFEBAG_push(certs, b);
    }
    // The "0" in the name means that the bag takes ownership of `cifrada`, which is therefore not
    // freed separately.
    PKCS12_SAFEBAG *bc = bien ? PKCS12_SAFEBAG_create0_pkcs8(cifrada) : nullptr;
    bien = bc && sk_PKCS12_SAFEBAG_push(claves, bc);
    PKCS7 *uno = bien ? PKCS12_pack_p7encdata(nid, CONTRASENA_P12, -1, sal, sizeof sal, 2048, certs)
                      : nullptr;
    bien = uno && sk_PKCS7_push(seguros, uno);
    // The key goes into an unencrypted section because its bag is already encrypted; the
    // certificates are encrypted as a whole section.
    PKCS7 *dos = bien ? PKCS12_pack_p7data(claves) : nullptr;
    bien = dos && sk_PKCS7_push(seguros, dos);
    Propio<PKCS12> p12(bien ? PKCS12_init(NID_pkcs7_data) : nullptr);
    // The MAC is computed over the packed contents, so it has to come after them.
    bien = p12 && PKCS12_pack_authsafes(p12.get(), seguros) &&
           PKCS12_set_mac(p12.get(), CONTRASENA_P12, -1, sal, sizeof sal, 2048, EVP_sha256());
    sk_PKCS12_SAFEBAG_pop_free(certs, PKCS12_SAFEBAG_free);
    sk_PKCS12_SAFEBAG_pop_free(claves, PKCS12_SAFEBAG_free);
    sk_PKCS7_pop_free(seguros, PKCS7_free);
    exigir(bien, "contenedor");
    unsigned char *der = nullptr;
    // With a null pointer `i2d_PKCS12` allocates the buffer itself, and it must be released with
    // `OPENSSL_free` once copied.
    int n = i2d_PKCS12(p12.get(), &der);
    exigir(n > 0, "DER");
    Bytes r(der, der + n);
    OPENSSL_free(der);
    return r;
}

// The seed whole (one file in eight, so the accepted path runs too), or damaged at byte level.
Bytes mutar_p12(const Bytes &semilla, Azar &g) {
    // Of eight draws, one leaves the file whole, one cuts it, one repeats a chunk and five flip
    // bytes.
    switch (al_azar(g, 8)) {
    case 0:
        return semilla;
    case 1:
        return recortar(semilla, g);
    case 2:
        return duplicar(semilla, g);
    default:
        return voltear(semilla, g);
    }
}

struct Opciones {
    std::string ordenes, corpus, conservar;
    uint64_t archivos = 3000, semilla = 41;
    int hilos = 4;
    double segundos = 30;
    uint64_t memoria_mib = 2048;
};

std::vector<Bytes> semillas(const std::string &carpeta) {
    std::vector<fs::path> rutas;
    std::error_code e;
    // Only the folder itself, not its subfolders, and files up to 512 KiB (524288 bytes). A folder
    // that cannot be opened gives an empty list, and `main` then goes on with its built-in seeds.
    for (auto &f : fs::directory_iterator(carpeta, e))
        if (f.is_regular_file() && f.path().extension() == ".pdf" && f.file_size() <= (512 << 10))
            rutas.push_back(f.path());
    // The order in which a folder is read depends on the file system, and seeds are chosen by
    // index; sorted, the same index means the same seed everywhere.
    std::sort(rutas.begin(), rutas.end());
    std::vector<Bytes> r;
    for (auto &p : rutas) {
        std::ifstream f(p, std::ios::binary);
        r.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    return r;
}

// One worker thread: it drives its own command process and takes file numbers until none are left.
// `carpeta` must belong to it alone, because the names of the exported files and of the
// certificate are fixed and everything in the folder is deleted after each file.
void trabajar(const Opciones &o, const std::vector<Bytes> &fuentes, const Bytes &p12_semilla,
              std::atomic<uint64_t> &siguiente, Estado &estado, const fs::path &carpeta) {
    vigilado::Limites limites;
    limites.segundos = o.segundos;
    // MiB to KiB: the default 2048 becomes 2097152. The limit on address space, 16 GiB, is
    // separate and much wider, since a process may reserve far more than it uses.
    limites.residente_kib = o.memoria_mib * 1024;
    limites.direcciones_bytes = 16ull << 30;
    vigilado::Conductor conductor({o.ordenes}, limites);
    fs::create_directories(carpeta);

    // The shared counter hands out each number once, whichever thread is free, so one slow file
    // does not hold up the others.
    for (uint64_t i = siguiente++; i < o.archivos; i = siguiente++) {
        // Each file has its own generator, so its contents do not depend on the thread or on the
        // files before it. With seed 41, file 7 starts from 41000123 + 7 = 41000130. Neighbouring
        // seeds share no start value while a run has no more than 1000003 files.
        Azar g(o.semilla * 1'000'003 + i);
        auto clase = static_cast<Clase>(i % NCLASES);
        // The choice depends on the number of seeds: adding a file to the corpus changes nearly
        // every file of the run, even with the same `--semilla`.
        size_t s = al_azar(g, fuentes.size());
        Bytes datos = mutar(fuentes[s], clase, g);
        fs::path archivo = carpeta / ("m" + std::to_string(i) + ".pdf");
        fs::path guardado = carpeta / ("g" + std::to_string(i) + ".pdf");
        {
            std::ofstream f(archivo, std::ios::binary);
            f.write(reinterpret_cast<const char *>(datos.data()),
                    static_cast<std::streamsize>(datos.size()));
        }
        std::string nombre = "m" + std::to_string(i) + " (" + NOMBRES[clase] + ")";

        // Counted here first and merged at the end of the file, so the lock is held only briefly.
        Totales local;
        local.archivos = 1;
        Peor lenta;
        uint64_t pico = 0;
        // With --conservar, the input and the saved file of a fault stay for a second look.
        auto conservar = [&](const fs::path &a, const fs::path &b) {
            if (o.conservar.empty())
                return;
            std::error_code e;
            fs::create_directories(o.conservar, e);
            for (const auto &r : {a, b})
                if (fs::exists(r, e))
                    fs::copy_file(r, fs::path(o.conservar) / r.filename(),
                                  fs::copy_options::overwrite_existing, e);
        };
        // Takes the lock itself, so it must not be called with `cerrojo` held. Only the first 40
        // faults are kept as examples; the counts go on.
        auto fallo = [&](const std::string &tipo, const std::string &detalle) {
            ++local.fallos[tipo];
            std::lock_guard<std::mutex> l(estado.cerrojo);
            if (estado.ejemplos.size() < 40)
                estado.ejemplos.push_back(tipo + " en " + nombre + ": " + detalle);
        };
        // One command; answers "ok" or "error" JSON, or nothing after a failure (already counted).
        auto orden = [&](const std::string &nombre_orden, Json args) -> std::optional<Json> {
            auto r = conductor.pedir(Json{{"orden", nombre_orden}, {"args", args}}.dump());
            pico = std::max(pico, r.pico_kib);
            if (r.segundos > lenta.segundos)
                lenta = {r.segundos, nombre_orden, nombre};
            // No line means that the process was stopped or died. Time is looked at first, then
            // memory, and whatever remains counts as a crash. The restarted process knows nothing
            // of the open document, so the caller gets nothing back and drops the remaining steps.
            if (!r.linea) {
                std::string tipo = r.tiempo ? "colgada" : r.memoria ? "memoria" : "caida";
                fallo(tipo,
                      nombre_orden + " (estado " + std::to_string(conductor.ultimo_estado()) + ")");
                conductor.reiniciar();
                return std::nullopt;
            }
            Json j;
            try {
                j = Json::parse(*r.linea);
            } catch (const std::exception &) {
                fallo("sin_json", nombre_orden + ": " + r.linea->substr(0, 200));
                return std::nullopt;
            }
            // An answer must have exactly one of `ok` and `error`; the comparison is true when
            // both or neither are there.
            if (!j.is_object() || (j.contains("ok") == j.contains("error"))) {
                fallo("sin_json", nombre_orden + ": " + r.linea->substr(0, 200));
                return std::nullopt;
            }
            // A refusal is a normal result for a damaged file. Only its language is checked: a
            // text that looks English is counted as a fault, but the answer is still returned and
            // the run goes on.
            if (j.contains("error")) {
                auto t = j["error"].is_string() ? j["error"].get<std::string>() : j["error"].dump();
                if (vigilado::parece_ingles(t))
                    fallo("ingles", nombre_orden + ": " + t.substr(0, 200));
            }
            return j;
        };

        auto abierto = orden("abrir_pdf", {{"ruta", archivo.string()}});
        if (abierto && abierto->contains("ok")) {
            ++local.abiertos;
            uint32_t id = (*abierto)["ok"].value("id", 0u);
            size_t paginas = (*abierto)["ok"].value("paginas", Json::array()).size();
            bool vivo = true;
            // Runs a command for its effect only; after the first lost answer the rest are
            // skipped.
            auto paso = [&](const std::string &n, Json a) {
                if (vivo && !orden(n, std::move(a)))
                    vivo = false;
            };
            paso("info_documento", {{"id", id}});
            if (paginas > 0)
                paso("texto_pagina", {{"id", id}, {"pagina", 0}});
            paso("buscar", {{"id", id}, {"consulta", "e"}, {"mayusculas", false}});
            paso("firmas", {{"id", id}});
            // Our own signature readers: the document's signatures validated offline (CMS,
            // time-stamp tokens, chains, the security store), and a damaged certificate file.
            paso("validar_firmas",
                 {{"id", id}, {"raices", Json::array()}, {"enLinea", false}, {"sistema", false}});
            if (vivo) {
                // A second generator, so the damage to the certificate does not depend on how many
                // numbers `mutar` used up.
                Azar gp(o.semilla * 1'000'003 + i + 0x9E3779B97F4A7C15ull);
                Bytes p12 = mutar_p12(p12_semilla, gp);
                const fs::path ruta = carpeta / "certificado.p12";
                // The temporary stream is closed at the end of this statement, so the whole
                // certificate is on disk before the command reads it.
                std::ofstream(ruta, std::ios::binary)
                    .write(reinterpret_cast<const char *>(p12.data()),
                           static_cast<std::streamsize>(p12.size()));
                paso("certificado_archivo", {{"ruta", ruta.string()}, {"contrasena", CONTRASENA_P12}});
            }
            if (paginas > 0)
                paso("exportar_imagenes", {{"id", id},
                                           {"carpeta", carpeta.string()},
                                           {"formato", "Png"},
                                           {"dpi", 36},
                                           {"paginas", {0}}});
            paso("exportar_texto", {{"id", id}, {"ruta", (carpeta / "texto.txt").string()}});
            if (paginas > 0)
                paso("caja_contenido", {{"id", id}, {"pagina", 0}});
            paso("exportar_xfdf", {{"id", id}, {"ruta", (carpeta / "notas.xfdf").string()}});
            paso("aplanar_anotaciones", {{"id", id}, {"pagina", nullptr}});
            if (vivo)
                formularios(orden, id, paginas, carpeta, vivo);
            // Redaction: search, a mark mid-page 1, the marks read back and applied.
            paso("censura_buscar", {{"id", id},
                                    {"texto", "e"},
                                    {"patrones", {"Correo", "Telefono", "DniNie", "Iban", "Tarjeta"}},
                                    {"mayusculas", false},
                                    {"palabrasCompletas", false}});
            if (paginas > 0) {
                // The middle of the page: on 612 by 792 points the box is [153, 316.8, 459,
                // 475.2]. The fallback values apply when the answer gives no size.
                const auto &p0 = (*abierto)["ok"]["paginas"][0];
                double w = p0.value("ancho", 612.0), h = p0.value("alto", 792.0);
                paso("censura_marcar",
                     {{"id", id},
                      {"zonas", {{{"pagina", 0},
                                  {"cajas", {{w * 0.25, h * 0.4, w * 0.75, h * 0.6}}},
                                  {"texto", nullptr}}}},
                      {"apariencia", {{"relleno", {0, 0, 0}}, {"texto", "X"}, {"tamano", 9}}},
                      {"autor", "campaña"}});
                paso("censura_marcadas", {{"id", id}});
                paso("censura_aplicar", {{"id", id}});
            }
            paso("examinar_oculto", {{"id", id}});
            paso("quitar_oculto",
                 {{"id", id}, {"opciones", Json::array({true, true, true, true, true, true, true,
                                                        true, true, true})}});
            paso("comprimir", {{"id", id}, {"nivel", 2}});
            // Saving comes after all the changes, so the written file carries the result of
            // flattening, redaction, removal and compression together.
            if (vivo) {
                auto r = orden("guardar", {{"id", id}, {"ruta", guardado.string()}});
                if (!r)
                    vivo = false;
                else if (r->contains("ok")) {
                    ++local.guardados;
                    // A copy of the input as it was needs no second look.
                    std::ifstream f(guardado, std::ios::binary);
                    // The extra parentheses are needed: without them the line would declare a
                    // function.
                    Bytes escritos((std::istreambuf_iterator<char>(f)),
                                   std::istreambuf_iterator<char>());
                    // Byte-for-byte equal output cannot read worse than the input, and skipping it
                    // saves two runs of qpdf. Otherwise the two results are compared with each
                    // other, because the input is usually damaged already: only output worse than
                    // its input counts as a fault.
                    if (escritos != datos) {
                        int antes = vigilado::qpdf_check(archivo.string());
                        int despues = vigilado::qpdf_check(guardado.string());
                        if (vigilado::gravedad_check(despues) > vigilado::gravedad_check(antes)) {
                            fallo("guardado_ilegible", "qpdf --check " + std::to_string(antes) +
                                                           " → " + std::to_string(despues));
                            conservar(archivo, guardado);
                        }
                    }
                }
            }
            if (vivo)
                orden("cerrar_documento", {{"id", id}});
        } else if (abierto) {
            // Refused with an error answer. A lost answer to `abrir_pdf` is not counted here, as
            // `orden` has already noted it as a fault.
            ++local.errores_apertura;
        }
        uint64_t hwm = conductor.pico_total_kib();
        std::error_code e;
        fs::remove(archivo, e);
        fs::remove(guardado, e);
        for (auto &f : fs::directory_iterator(carpeta, e))
            fs::remove(f.path(), e);

        // The lock is taken only now, after the last possible call to `fallo`, which locks the
        // same mutex.
        std::lock_guard<std::mutex> l(estado.cerrojo);
        auto &t = estado.por_clase[clase];
        t.archivos += local.archivos;
        t.abiertos += local.abiertos;
        t.errores_apertura += local.errores_apertura;
        t.guardados += local.guardados;
        for (auto &[k, v] : local.fallos)
            t.fallos[k] += v;
        if (lenta.segundos > estado.mas_lenta.segundos)
            estado.mas_lenta = lenta;
        estado.pico_hwm_kib = std::max(estado.pico_hwm_kib, hwm);
        if (pico > estado.pico_kib) {
            estado.pico_kib = pico;
            estado.pico_de = nombre;
        }
    }
}

} // namespace

int main(int argc, char **argv) {
    Opciones o;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i], v = argv[i + 1];
        if (a == "--ordenes")
            o.ordenes = v;
        else if (a == "--corpus")
            o.corpus = v;
        else if (a == "--archivos")
            o.archivos = std::stoull(v);
        else if (a == "--semilla")
            o.semilla = std::stoull(v);
        else if (a == "--hilos")
            o.hilos = std::max(1, std::stoi(v));
        else if (a == "--segundos")
            o.segundos = std::stod(v);
        else if (a == "--conservar")
            o.conservar = v;
        else if (a == "--memoria-mib")
            o.memoria_mib = std::stoull(v);
        else {
            std::cerr << "argumento desconocido: " << a << "\n";
            return 2;
        }
    }
    if (o.ordenes.empty()) {
        std::cerr << "uso: plumara-campana --ordenes RUTA [--corpus CARPETA] [--archivos N] "
                     "[--semilla S] [--hilos H] [--segundos S] [--memoria-mib M] "
                     "[--conservar CARPETA]\n";
        return 2;
    }
    auto fuentes = o.corpus.empty() ? std::vector<Bytes>{} : semillas(o.corpus);
    // Always present, so each run has at least one form to fill, whatever the corpus holds.
    fuentes.push_back(semilla_formulario());
    // This seed has neither a cross-reference table nor `startxref`, so reading it depends on the
    // reader rebuilding the table from the objects.
    if (fuentes.size() == 1) {
        // Without the corpus: one small hand-written file is the only seed.
        fuentes.push_back(como_bytes(
            "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type "
            "/Pages /Kids [3 0 R] /Count 1 >>\nendobj\n3 0 obj\n<< /Type /Page /Parent 2 0 R "
            "/MediaBox [0 0 200 200] >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n"));
    }

    const Bytes p12 = semilla_p12();
    try {
        // The undamaged seed must be one our reader accepts, or the accepted path never runs.
        plumara_core::firma::FirmanteArchivo::abrir(p12, CONTRASENA_P12);
    } catch (const std::exception &e) {
        std::cerr << "la semilla PKCS #12 no se lee: " << e.what() << "\n";
        return 2;
    }

    // `mkdtemp` writes the final name over the X's, so this has to be an array that can be changed
    // and not a pointer to a literal.
    char plantilla[] = "/tmp/plumara-campana-XXXXXX";
    if (!mkdtemp(plantilla)) {
        std::cerr << "no se pudo crear una carpeta temporal\n";
        return 2;
    }
    fs::path raiz = plantilla;

    Estado estado;
    std::atomic<uint64_t> siguiente{0};
    auto inicio = std::chrono::steady_clock::now();
    std::vector<std::thread> hilos;
    for (int h = 0; h < o.hilos; ++h)
        hilos.emplace_back(
            [&, h] {
                trabajar(o, fuentes, p12, siguiente, estado, raiz / ("h" + std::to_string(h)));
            });
    // The counts below are read without the lock, which is only right once all the workers have
    // ended.
    for (auto &h : hilos)
        h.join();
    double segundos =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    std::error_code e;
    fs::remove_all(raiz, e);

    std::printf("%-12s %8s %8s %8s %8s  %s\n", "clase", "archivos", "abiertos", "no_abre",
                "guardado", "fallos");
    uint64_t total = 0, fallos = 0;
    for (int c = 0; c < NCLASES; ++c) {
        auto &t = estado.por_clase[c];
        std::string f;
        for (auto &[k, v] : t.fallos) {
            f += k + "=" + std::to_string(v) + " ";
            fallos += v;
        }
        std::printf("%-12s %8llu %8llu %8llu %8llu  %s\n", NOMBRES[c],
                    static_cast<unsigned long long>(t.archivos),
                    static_cast<unsigned long long>(t.abiertos),
                    static_cast<unsigned long long>(t.errores_apertura),
                    static_cast<unsigned long long>(t.guardados), f.empty() ? "-" : f.c_str());
        total += t.archivos;
    }
    std::printf("semilla %llu, %llu semillas del corpus, %llu archivos en %.1f s: %.1f "
                "archivos/s\n",
                static_cast<unsigned long long>(o.semilla),
                static_cast<unsigned long long>(fuentes.size()),
                static_cast<unsigned long long>(total), segundos, total / segundos);
    std::printf("memoria residente más alta: %.1f MiB (pico del proceso, VmHWM); en una orden "
                "%.1f MiB (%s)\n",
                estado.pico_hwm_kib / 1024.0, estado.pico_kib / 1024.0, estado.pico_de.c_str());
    std::printf("orden más lenta: %s en %s, %.2f s\n", estado.mas_lenta.orden.c_str(),
                estado.mas_lenta.archivo.c_str(), estado.mas_lenta.segundos);
    for (auto &ej : estado.ejemplos)
        std::printf("  %s\n", ej.c_str());
    std::printf("fallos: %llu\n", static_cast<unsigned long long>(fallos));
    // 0 without faults and 1 with any; 2 is used above for bad arguments or a failed preparation,
    // so a script can tell them apart.
    return fallos == 0 ? 0 : 1;
}

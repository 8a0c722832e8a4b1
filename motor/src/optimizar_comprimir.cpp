// Size reduction: the displayed size of every image, images resampled to what it needs and
// re-encoded as JPEG, the document saved with object streams.

#include "motor/optimizar.h"

#include "motor/anotaciones.h"
#include "motor/contenido.h"
#include "motor/flujo_acotado.h"
#include "motor/nombres_util.h"
#include "motor/objetos.h"
#include "motor/plumara_core.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

#include <libdeflate.h>
#include <qpdf/Pl_Flate.hh>
#include <zlib.h>

namespace plumara_core::optimizar {

namespace {

constexpr int PROFUNDIDAD_FORMAS = 12;

using objetos::es_nombre;

std::optional<Matriz> matriz_de(QPDFObjectHandle a) {
    if (!a.isArray() || a.getArrayNItems() != 6)
        return std::nullopt;
    Matriz m{};
    for (int i = 0; i < 6; ++i) {
        double v = 0;
        if (!a.getArrayItem(i).getValueAsNumber(v))
            return std::nullopt;
        m[i] = static_cast<float>(v);
    }
    return m;
}

// qpdf's Flate level is process-wide: set for one write, then back to zlib's default.
struct NivelFlate {
    explicit NivelFlate(int nivel) { Pl_Flate::setCompressionLevel(nivel); }
    ~NivelFlate() { Pl_Flate::setCompressionLevel(Z_DEFAULT_COMPRESSION); }
    NivelFlate(const NivelFlate &) = delete;
    NivelFlate &operator=(const NivelFlate &) = delete;
};

// The inherited attribute, or null when no ancestor has it.
QPDFObjectHandle heredado(QPDFObjectHandle pagina, const char *clave) {
    return objetos::heredado(pagina, clave).value_or(QPDFObjectHandle::newNull());
}

// The longer side of the largest page, in inches; 11.7 when no page has a usable box.
double lado_de_pagina(QPDF &q, const std::vector<QPDFObjGen> &paginas) {
    double mayor = 0;
    for (auto ref : paginas) {
        try {
            auto p = q.getObject(ref);
            if (!p.isDictionary())
                continue;
            auto caja = heredado(p, "/MediaBox");
            if (!caja.isArray() || caja.getArrayNItems() != 4)
                continue;
            double v[4];
            bool bien = true;
            for (int i = 0; i < 4; ++i)
                bien = bien && caja.getArrayItem(i).getValueAsNumber(v[i]);
            if (bien)
                mayor = std::max({mayor, std::fabs(v[2] - v[0]), std::fabs(v[3] - v[1])});
        } catch (const std::exception &) {
        }
    }
    return mayor > 0 ? mayor / 72 : 11.7;
}

std::string contenido_de_pagina(QPDFObjectHandle pagina) {
    std::string todo;
    try {
        for (auto &f : contenido::flujos_de(pagina)) {
            if (!f.isStream())
                continue;
            try {
                todo += contenido::datos_de(f).bytes;
                todo += '\n';
            } catch (const Error &) {
            }
        }
    } catch (const std::exception &) {
    }
    return todo;
}

uint64_t redondear(double v) {
    return v <= 0 ? 0 : static_cast<uint64_t>(std::round(v));
}

std::vector<uint8_t> comprimido(const std::vector<uint8_t> &datos) {
    uLongf largo = compressBound(datos.size());
    std::vector<uint8_t> z(largo);
    if (compress2(z.data(), &largo, datos.data(), datos.size(), 9) != Z_OK)
        throw Error("no se pudo comprimir la máscara");
    z.resize(largo);
    return z;
}

std::string como_texto(const std::vector<uint8_t> &v) {
    return std::string(reinterpret_cast<const char *>(v.data()), v.size());
}

// A soft mask brought to its image's new size, as Flate-compressed 8-bit grey.
void ajustar_mascara(QPDF &q, QPDFObjectHandle mascara, uint32_t ancho, uint32_t alto) {
    if (!mascara.isIndirect() || !mascara.isStream())
        return;
    auto im = decodificar(q, mascara.getObjGen());
    if (!im)
        return;
    auto gris = codec::convertir(codec::redimensionar(*im, ancho, alto, codec::Filtro::Triangulo),
                                 codec::Canales::Gris);
    auto d = mascara.getDict();
    d.replaceKey("/Width", QPDFObjectHandle::newInteger(ancho));
    d.replaceKey("/Height", QPDFObjectHandle::newInteger(alto));
    try {
        mascara.replaceStreamData(como_texto(comprimido(gris.pixeles)),
                                  QPDFObjectHandle::newName("/FlateDecode"),
                                  QPDFObjectHandle::newNull());
    } catch (const Error &) {
        mascara.replaceStreamData(como_texto(gris.pixeles), QPDFObjectHandle::newNull(),
                                  QPDFObjectHandle::newNull());
    }
}

// One image: resampled and re-encoded when that is worth it, each axis to the number of samples
// it needs (`objetivo_x` across, `objetivo_y` down), never fewer. Answers whether it was replaced.
bool reducir(QPDF &q, QPDFObjectHandle flujo, const codec::Imagen &im, uint64_t objetivo_x,
             uint64_t objetivo_y, const Opciones &o) {
    const double escala_x = std::min(1.0, static_cast<double>(objetivo_x) / im.ancho);
    const double escala_y = std::min(1.0, static_cast<double>(objetivo_y) / im.alto);
    const bool menor = std::min(escala_x, escala_y) < 0.95;
    std::vector<uint8_t> jpeg;
    uint32_t ancho = im.ancho, alto = im.alto;
    try {
        if (menor) {
            ancho = static_cast<uint32_t>(std::max<uint64_t>(1, redondear(im.ancho * escala_x)));
            alto = static_cast<uint32_t>(std::max<uint64_t>(1, redondear(im.alto * escala_y)));
            jpeg = codec::codificar_jpeg(
                codec::redimensionar(im, ancho, alto, codec::Filtro::Lanczos3), o.calidad_jpeg);
        } else {
            jpeg = codec::codificar_jpeg(im, o.calidad_jpeg);
        }
    } catch (const Error &) {
        return false;
    }
    if (!menor && jpeg.size() >= flujo.getRawStreamData()->getSize())
        return false;
    flujo.replaceStreamData(como_texto(jpeg), QPDFObjectHandle::newName("/DCTDecode"),
                            QPDFObjectHandle::newNull());
    auto d = flujo.getDict();
    d.replaceKey("/Width", QPDFObjectHandle::newInteger(ancho));
    d.replaceKey("/Height", QPDFObjectHandle::newInteger(alto));
    d.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    if (d.hasKey("/SMask"))
        ajustar_mascara(q, d.getKey("/SMask"), ancho, alto);
    return true;
}

QPDFObjectHandle pagina_legible(QPDF &q, QPDFObjGen ref) {
    auto p = q.getObject(ref);
    if (!p.isDictionary())
        throw Error(formatear("la página {} {} R no se puede leer", ref.getObj(), ref.getGen()))
            .contexto(DANADO);
    return p;
}

bool es_metadato(QPDFObjectHandle flujo) {
    return flujo.isStream() && es_nombre(flujo.getDict().getKey("/Type"), "/Metadata");
}

// A document that claims PDF/A keeps its metadata streams unfiltered, as PDF/A requires of them:
// the answer is those streams, to be written as they are. In any other the catalog's XMP is
// compressed like every other stream (qpdf's writer would store it plain, whatever it is told).
std::set<QPDFObjGen> fijar_metadatos(QPDF &q) {
    std::set<QPDFObjGen> intactos;
    auto xmp = q.getRoot().getKey("/Metadata");
    if (!es_metadato(xmp))
        return intactos;
    contenido::Datos datos;
    try {
        datos = contenido::datos_de(xmp);
    } catch (const Error &) {
        return intactos; // past the cap: the writer stores it as it is
    }
    if (!datos.decodificado)
        return intactos;
    if (datos.bytes.find("http://www.aiim.org/pdfa/ns/id/") == std::string::npos) {
        contenido::guardar_datos(xmp, datos.bytes, true);
        xmp.setFilterOnWrite(false);
        return intactos;
    }
    for (auto &obj : q.getAllObjects())
        if (es_metadato(obj) && !obj.getDict().hasKey("/Filter")) {
            obj.setFilterOnWrite(false);
            intactos.insert(obj.getObjGen());
        }
    return intactos;
}

// The dictionary without /Length (which may be a reference of its own) and the stored bytes.
std::string firma_de_flujo(QPDFObjectHandle flujo) {
    auto d = flujo.getDict().shallowCopy();
    d.removeKey("/Length");
    auto datos = flujo.getRawStreamData();
    return d.unparse() + '\n' +
           std::string(reinterpret_cast<const char *>(datos->getBuffer()), datos->getSize());
}

// Replaces, inside `o` and the direct objects it holds, every reference found in `alias`.
void redirigir(QPDFObjectHandle o, const std::map<QPDFObjGen, QPDFObjectHandle> &alias, int prof) {
    if (prof > PROFUNDIDAD_MAXIMA)
        return;
    auto destino = [&](QPDFObjectHandle v) -> std::optional<QPDFObjectHandle> {
        if (v.isIndirect()) {
            auto a = alias.find(v.getObjGen());
            return a == alias.end() ? std::nullopt : std::optional(a->second);
        }
        if (v.isArray() || v.isDictionary())
            redirigir(v, alias, prof + 1);
        return std::nullopt;
    };
    if (o.isStream())
        o = o.getDict();
    if (o.isArray()) {
        for (int i = 0; i < o.getArrayNItems(); ++i)
            if (auto d = destino(o.getArrayItem(i)))
                o.setArrayItem(i, *d);
    } else if (o.isDictionary()) {
        for (auto &[k, v] : o.getDictAsMap())
            if (auto d = destino(v))
                o.replaceKey(k, *d);
    }
}

// Streams equal in dictionary and stored bytes are written once: references to a later copy
// lead to the first, and the copies, no longer reachable, are dropped with the rest.
void fusionar_iguales(QPDF &q) {
    std::map<std::pair<size_t, size_t>, std::vector<QPDFObjectHandle>> por_resumen;
    std::map<QPDFObjGen, QPDFObjectHandle> alias;
    for (auto &obj : q.getAllObjects()) {
        if (!obj.isStream())
            continue;
        std::string firma;
        try {
            firma = firma_de_flujo(obj);
        } catch (const std::exception &) {
            continue; // unreadable data: left for the writer as it is
        }
        auto &iguales = por_resumen[{firma.size(), std::hash<std::string>{}(firma)}];
        auto primero = std::find_if(iguales.begin(), iguales.end(),
                                    [&](auto &otro) { return firma_de_flujo(otro) == firma; });
        if (primero == iguales.end())
            iguales.push_back(obj);
        else
            alias.emplace(obj.getObjGen(), *primero);
    }
    if (alias.empty())
        return;
    for (auto &obj : q.getAllObjects())
        redirigir(obj, alias, 0);
    redirigir(q.getTrailer(), alias, 0);
}

constexpr size_t MAXIMO_DESINFLADO = 64u << 20;

bool sin_parametros(QPDFObjectHandle p) {
    return p.isNull() || (p.isDictionary() && p.getKeys().empty());
}

// Streams stored plain or with Flate alone are deflated here by libdeflate at its strongest
// level, a few percent shorter than zlib's level 9 on the same data, and written as they stand;
// a Flate stream that would not get shorter keeps its bytes. Streams with other filters or with
// decode parameters (predictors), and those larger than the cap once decoded, are left to the
// writer.
void desinflar_flujos(QPDF &q, const std::set<QPDFObjGen> &intactos) {
    std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> comp(
        libdeflate_alloc_compressor(12), libdeflate_free_compressor);
    if (!comp)
        return;
    for (auto &obj : q.getAllObjects()) {
        if (!obj.isStream() || intactos.count(obj.getObjGen()))
            continue;
        auto d = obj.getDict();
        const auto f = filtros(d.getKey("/Filter"));
        const bool flate = f.size() == 1 && f[0] == "FlateDecode";
        if (!(f.empty() || flate) || !sin_parametros(d.getKey("/DecodeParms")))
            continue;
        FlujoAcotado<std::string> datos("desinflar", MAXIMO_DESINFLADO);
        try {
            bool intento = false;
            if (!obj.pipeStreamData(&datos, &intento, 0, qpdf_dl_generalized, true, false) ||
                datos.excedido || (flate && !intento))
                continue;
        } catch (const std::exception &) {
            continue;
        }
        const auto &b = datos.bytes;
        std::string z(libdeflate_zlib_compress_bound(comp.get(), b.size()), '\0');
        const size_t n =
            libdeflate_zlib_compress(comp.get(), b.data(), b.size(), z.data(), z.size());
        if (n == 0)
            continue;
        z.resize(n);
        if (!flate || n < obj.getRawStreamData()->getSize())
            obj.replaceStreamData(z, QPDFObjectHandle::newName("/FlateDecode"),
                                  QPDFObjectHandle::newNull());
        obj.setFilterOnWrite(false);
    }
}

Informe reducir_documento(QPDF &q, const Opciones &o) {
    Informe inf;
    auto paginas = anotaciones::paginas(q);
    const double pulgadas = lado_de_pagina(q, paginas);

    std::map<QPDFObjGen, Lados> tamanos;
    for (auto ref : paginas) {
        auto p = q.getObject(ref);
        if (!p.isDictionary())
            continue;
        auto recursos = heredado(p, "/Resources");
        recorrer(q, contenido_de_pagina(p), recursos, IDENTIDAD, tamanos, 0);
    }

    std::vector<QPDFObjectHandle> candidatas;
    std::set<QPDFObjGen> mascaras;
    for (auto &obj : q.getAllObjects()) {
        if (!obj.isStream() || !es_nombre(obj.getDict().getKey("/Subtype"), "/Image"))
            continue;
        candidatas.push_back(obj);
        auto sm = obj.getDict().getKey("/SMask");
        if (sm.isIndirect())
            mascaras.insert(sm.getObjGen());
    }
    std::sort(candidatas.begin(), candidatas.end(),
              [](auto &a, auto &b) { return a.getObjGen() < b.getObjGen(); });

    const uint64_t cota = std::max<uint64_t>(64, redondear(pulgadas * o.dpi));
    for (auto &flujo : candidatas) {
        const auto id = flujo.getObjGen();
        if (mascaras.count(id))
            continue;
        // A colour-key mask needs the exact samples, which JPEG would not keep.
        if (flujo.getDict().getKey("/Mask").isArray())
            continue;
        auto im = decodificar(q, id);
        if (!im) {
            ++inf.imagenes_omitidas;
            continue;
        }
        // An image drawn nowhere keeps its proportions, its longer side at the page's measure.
        uint64_t objetivo_x = cota, objetivo_y = cota;
        if (auto t = tamanos.find(id); t != tamanos.end()) {
            objetivo_x = std::max<uint64_t>(16, redondear(o.dpi * t->second.ancho / 72));
            objetivo_y = std::max<uint64_t>(16, redondear(o.dpi * t->second.alto / 72));
        } else {
            const double lado = std::max(im->ancho, im->alto);
            objetivo_x = std::max<uint64_t>(1, redondear(im->ancho * cota / lado));
            objetivo_y = std::max<uint64_t>(1, redondear(im->alto * cota / lado));
        }
        if (reducir(q, flujo, *im, objetivo_x, objetivo_y, o))
            ++inf.imagenes_reducidas;
    }

    if (o.quitar_miniaturas)
        for (auto ref : paginas)
            pagina_legible(q, ref).removeKey("/Thumb");
    auto cat = q.getRoot();
    if (!cat.isDictionary())
        throw Error("el catálogo no se puede leer").contexto(DANADO);
    if (o.quitar_javascript) {
        quitar_de_nombres(cat, "/JavaScript");
        cat.removeKey("/OpenAction");
    }
    if (o.quitar_metadatos) {
        cat.removeKey("/Metadata");
        cat.removeKey("/PieceInfo");
        for (auto ref : paginas)
            pagina_legible(q, ref).removeKey("/PieceInfo");
    }
    const auto intactos = fijar_metadatos(q);
    fusionar_iguales(q);
    desinflar_flujos(q, intactos);
    return inf;
}

} // namespace

Matriz mult(const Matriz &a, const Matriz &b) {
    return {a[0] * b[0] + a[1] * b[2],        a[0] * b[1] + a[1] * b[3],
            a[2] * b[0] + a[3] * b[2],        a[2] * b[1] + a[3] * b[3],
            a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
}

namespace {

// Forms entered in one walk of a page: a form that draws itself twice at every level would
// otherwise be walked 2^12 times.
constexpr int FORMAS_POR_PAGINA = 10000;

void recorrer_acotado(QPDF &q, const std::string &datos, QPDFObjectHandle recursos, const Matriz &m,
                      std::map<QPDFObjGen, Lados> &tamanos, int prof, int &formas) {
    if (prof > PROFUNDIDAD_FORMAS)
        return;
    std::vector<contenido::Operacion> ops;
    try {
        ops = contenido::leer(datos);
    } catch (const std::exception &) {
        return;
    }
    std::vector<std::pair<std::string, QPDFObjGen>> xobjetos;
    try {
        auto xo =
            recursos.isDictionary() ? recursos.getKey("/XObject") : QPDFObjectHandle::newNull();
        if (xo.isDictionary())
            for (auto &[nombre, v] : xo.getDictAsMap())
                if (v.isIndirect())
                    xobjetos.emplace_back(nombre, v.getObjGen());
    } catch (const std::exception &) {
    }
    std::vector<Matriz> pila{m};
    for (auto &op : ops) {
        if (op.operador == "q") {
            pila.push_back(pila.back());
        } else if (op.operador == "Q") {
            if (pila.size() > 1)
                pila.pop_back();
        } else if (op.operador == "cm") {
            if (auto c = op.operandos.size() == 6
                             ? matriz_de(QPDFObjectHandle::newArray(op.operandos))
                             : std::nullopt)
                pila.back() = mult(*c, pila.back());
        } else if (op.operador == "Do" && !op.operandos.empty() && op.operandos[0].isName()) {
            const auto nombre = op.operandos[0].getName();
            auto par = std::find_if(xobjetos.begin(), xobjetos.end(),
                                    [&](const auto &p) { return p.first == nombre; });
            if (par == xobjetos.end())
                continue;
            try {
                auto x = q.getObject(par->second);
                if (!x.isStream())
                    continue;
                auto d = x.getDict();
                auto sub = d.getKey("/Subtype");
                const auto &t = pila.back();
                if (es_nombre(sub, "/Image")) {
                    // The image's unit square: (t0, t1) is its width as drawn, (t2, t3) its height.
                    auto &v = tamanos[par->second];
                    v.ancho = std::max(v.ancho, std::hypot(t[0], t[1]));
                    v.alto = std::max(v.alto, std::hypot(t[2], t[3]));
                } else if (es_nombre(sub, "/Form")) {
                    if (++formas > FORMAS_POR_PAGINA)
                        continue;
                    auto fm = matriz_de(d.getKey("/Matrix")).value_or(IDENTIDAD);
                    auto propios = d.getKey("/Resources");
                    recorrer_acotado(q, contenido::datos_de(x).bytes,
                                     propios.isDictionary() ? propios : recursos, mult(fm, t),
                                     tamanos, prof + 1, formas);
                }
            } catch (const std::exception &) {
            }
        }
    }
}

} // namespace

void recorrer(QPDF &q, const std::string &datos, QPDFObjectHandle recursos, const Matriz &m,
              std::map<QPDFObjGen, Lados> &tamanos, int prof) {
    int formas = 0;
    recorrer_acotado(q, datos, recursos, m, tamanos, prof, formas);
}

std::pair<std::vector<uint8_t>, Informe> comprimir(std::span<const uint8_t> bytes,
                                                   const Opciones &o) {
    auto pdf = cargar_para_modificar(bytes);
    auto &q = pdf.qpdf();
    auto inf = con_error_propio([&] { return reducir_documento(q, o); });
    // Object streams pay on most files; on a small one their own dictionaries and the
    // cross-reference stream can outweigh what they save, so the plain form is tried as well.
    auto escribir = [&](bool flujos_de_objetos) {
        NivelFlate nivel(9);
        return guardar_qpdf(q, flujos_de_objetos, [&](QPDFWriter &w) {
            w.setPreserveUnreferencedObjects(false);
            w.setCompressStreams(true);
            // Streams a producer deflated at a lower level are deflated again at level 9.
            w.setRecompressFlate(true);
            w.setObjectStreamMode(flujos_de_objetos ? qpdf_o_generate : qpdf_o_disable);
            w.setLinearization(false);
            if (flujos_de_objetos)
                w.setMinimumPDFVersion("1.5");
        });
    };
    std::vector<uint8_t> salida = escribir(true);
    if (salida.size() >= bytes.size()) {
        auto simple = escribir(false);
        if (simple.size() < salida.size())
            salida = std::move(simple);
    }
    inf.tamano_antes = bytes.size();
    if (salida.size() < bytes.size()) {
        inf.tamano_despues = salida.size();
        return {std::move(salida), inf};
    }
    inf.tamano_despues = bytes.size();
    return {std::vector<uint8_t>(bytes.begin(), bytes.end()), inf};
}

} // namespace plumara_core::optimizar

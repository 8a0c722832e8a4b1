// Writing annotation dictionaries with their appearance streams and popups.

#include "motor/anotaciones.h"

#include "motor/anotaciones_interno.h"
#include "motor/documento.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>

namespace plumara_core::anotaciones {

// Shared by the whole process, so that two names made at the same clock reading still differ.
std::atomic<uint64_t> CONTADOR{0};

namespace {

// Sums of PDF annotation flags: 4 prints, 128 locks, 512 locks the contents, so 644 is 4 + 128 +
// 512. The popup's 28 is 4 + 8 + 16, where 8 and 16 keep it from zooming and rotating with the
// page.
constexpr int F_NORMAL = 4, F_BLOQUEADA = 644, F_POPUP = 28;

} // namespace

namespace {

QPDFObjectHandle nombre(const char *n) {
    return QPDFObjectHandle::newName(std::string("/") + n);
}

// Bounding box of the points, when there is any.
struct Caja {
    // The corners start inverted, at plus and minus infinity, so the first point sets all four.
    // Until then crecida would return infinite values, which is why callers with possibly empty
    // geometry test vacia first.
    float x0 = std::numeric_limits<float>::infinity(), y0 = x0;
    float x1 = -std::numeric_limits<float>::infinity(), y1 = x1;
    bool vacia = true;
    void anadir(float x, float y) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
        vacia = false;
    }
    Rect crecida(float m) const { return {x0 - m, y0 - m, x1 + m, y1 + m}; }
};

} // namespace

// The /Rect to write. For geometries made of points it is worked out from them plus a margin for
// what is drawn beyond them, and a.rect is ignored; a callout joins both, and the others keep
// a.rect.
Rect rectangulo(const Anotacion &a) {
    // NaN is tested apart because std::max(NaN, 1) returns NaN, which would spread to every
    // margin.
    float w = std::isnan(a.grosor) ? 1.0f : std::max(a.grosor, 1.0f);
    Rect r = a.rect;
    Caja c;
    std::visit(
        [&](const auto &g) {
            using T = std::decay_t<decltype(g)>;
            if constexpr (std::is_same_v<T, geometria::Cuadrilateros>) {
                for (const auto &q : g.cuadros)
                    for (size_t i = 0; i < 8; i += 2)
                        c.anadir(q[i], q[i + 1]);
                // Without quadrilaterals a.rect stays, unlike strokes and vertices, which fall to
                // an empty rectangle.
                if (!c.vacia)
                    r = c.crecida(1);
            } else if constexpr (std::is_same_v<T, geometria::Trazos>) {
                for (const auto &t : g.trazos)
                    for (const auto &p : t)
                        c.anadir(p[0], p[1]);
                r = c.vacia ? Rect{0, 0, 0, 0} : c.crecida(w + 1);
            } else if constexpr (std::is_same_v<T, geometria::Segmento>) {
                c.anadir(g.inicio[0], g.inicio[1]);
                c.anadir(g.fin[0], g.fin[1]);
                // The wide margin leaves room for the line ends. With width 1 it is 8, so a
                // segment from (10, 10) to (50, 10) gives {2, 2, 58, 18}.
                r = c.crecida(6 * w + 2);
            } else if constexpr (std::is_same_v<T, geometria::Vertices>) {
                for (const auto &p : g.puntos)
                    c.anadir(p[0], p[1]);
                // The arcs of a cloud bulge outside the polygon: with width 1 the margin is 9,
                // against 2 for straight sides.
                r = c.vacia ? Rect{0, 0, 0, 0}
                            : c.crecida(a.tipo == Tipo::Nube ? 5 * w + 4 : w + 1);
            } else if constexpr (std::is_same_v<T, geometria::Texto>) {
                // Covers the text box and the leader line. A box {100, 100, 200, 150} with a
                // leader starting at (50, 80) and otherwise inside those limits gives {42, 72,
                // 208, 158}.
                if (a.tipo == Tipo::Llamada && g.llamada) {
                    for (const auto &p : *g.llamada)
                        c.anadir(p[0], p[1]);
                    c.anadir(a.rect[0], a.rect[1]);
                    c.anadir(a.rect[2], a.rect[3]);
                    r = c.crecida(8);
                }
            }
        },
        a.geometria);
    // A note is a 20 by 20 icon held by its top left corner: {100, 500, 300, 700} becomes {100,
    // 680, 120, 700}. Applying it again changes nothing, so rewriting a note does not make it
    // drift.
    if (a.tipo == Tipo::Nota)
        r = {r[0], r[3] - 20, r[0] + 20, r[3]};
    return r;
}

namespace {

// Adds the keys that depend on the geometry. It must run after escribir has set the common ones,
// because some branches replace /Contents, /IT or /BS on purpose. escrito is the /Rect already
// written, needed for the insets of a callout.
void claves_geometria(QPDFObjectHandle &d, const Anotacion &a, const Rect &escrito) {
    std::visit(
        [&](const auto &g) {
            using T = std::decay_t<decltype(g)>;
            if constexpr (std::is_same_v<T, geometria::Cuadrilateros>) {
                auto q = QPDFObjectHandle::newArray();
                for (const auto &c : g.cuadros)
                    for (float v : c)
                        q.appendItem(real(v));
                d.replaceKey("/QuadPoints", q);
            } else if constexpr (std::is_same_v<T, geometria::Trazos>) {
                auto ink = QPDFObjectHandle::newArray();
                for (const auto &t : g.trazos) {
                    auto s = QPDFObjectHandle::newArray();
                    for (const auto &p : t) {
                        s.appendItem(real(p[0]));
                        s.appendItem(real(p[1]));
                    }
                    ink.appendItem(s);
                }
                d.replaceKey("/InkList", ink);
            } else if constexpr (std::is_same_v<T, geometria::Segmento>) {
                d.replaceKey("/L", reales(std::array<float, 4>{g.inicio[0], g.inicio[1], g.fin[0],
                                                               g.fin[1]}));
                auto e = a.extremos;
                // An arrow with both ends empty would be drawn as a plain line, so it gets an open
                // arrow at its second point. The change is made on a copy and a keeps its ends.
                if (a.tipo == Tipo::Flecha && e[0] == Extremo::Ninguno && e[1] == Extremo::Ninguno)
                    e = {Extremo::Ninguno, Extremo::FlechaAbierta};
                auto le = QPDFObjectHandle::newArray();
                le.appendItem(nombre(NOMBRES_EXTREMO[static_cast<size_t>(e[0])]));
                le.appendItem(nombre(NOMBRES_EXTREMO[static_cast<size_t>(e[1])]));
                d.replaceKey("/LE", le);
            } else if constexpr (std::is_same_v<T, geometria::Vertices>) {
                auto v = QPDFObjectHandle::newArray();
                for (const auto &p : g.puntos) {
                    v.appendItem(real(p[0]));
                    v.appendItem(real(p[1]));
                }
                d.replaceKey("/Vertices", v);
                if (a.tipo == Tipo::Nube)
                    d.replaceKey("/BE", QPDFObjectHandle::parse("<< /S /C /I 1 >>"));
            } else if constexpr (std::is_same_v<T, geometria::Texto>) {
                // A size of zero, a negative one or NaN falls back to 11.
                float tam = g.tamano > 0 ? g.tamano : 11;
                // The typewriter type has its text in the annotation's colour; the other text
                // types write black here.
                Color c = a.tipo == Tipo::Maquina ? a.color : Color{0, 0, 0};
                d.replaceKey("/DA", QPDFObjectHandle::newString("/Helv " + num(tam) + " Tf " +
                                                                color_op(c, true)));
                // For text annotations the visible text is the content, so it replaces the
                // a.contenido written before.
                d.replaceKey("/Contents", documento::cadena(g.texto));
                d.replaceKey("/IT", nombre(a.tipo == Tipo::Maquina   ? "FreeTextTypeWriter"
                                           : a.tipo == Tipo::Llamada ? "FreeTextCallout"
                                                                     : "FreeText"));
                if (a.tipo == Tipo::Llamada && g.llamada) {
                    auto cl = QPDFObjectHandle::newArray();
                    for (const auto &p : *g.llamada) {
                        cl.appendItem(real(p[0]));
                        cl.appendItem(real(p[1]));
                    }
                    d.replaceKey("/CL", cl);
                    d.replaceKey("/LE",
                                 nombre(NOMBRES_EXTREMO[static_cast<size_t>(a.extremos[0])]));
                    // /RD tells how far the text box lies inside /Rect, in the order left, bottom,
                    // right, top. With the box {100, 100, 200, 150} inside {42, 72, 208, 158} it
                    // is [58 28 8 8].
                    const auto &t = a.rect;
                    d.replaceKey(
                        "/RD", reales(std::array<float, 4>{t[0] - escrito[0], t[1] - escrito[1],
                                                           escrito[2] - t[2], escrito[3] - t[3]}));
                }
                // Replaces the border escribir wrote, so that a reader draws no frame around
                // typewriter text.
                if (a.tipo == Tipo::Maquina)
                    d.replaceKey("/BS", QPDFObjectHandle::parse("<< /W 0 >>"));
            } else if constexpr (std::is_same_v<T, geometria::Sello>) {
                d.replaceKey("/Name", nombre("Plumara"));
                // Drops any intent escribir copied from a.intencion.
                d.removeKey("/IT");
                // The stamp's text serves as the comment when there is no other.
                if (a.contenido.empty())
                    d.replaceKey("/Contents", documento::cadena(g.texto));
                // Keeps the stamp's text and marks it as one that can be drawn again: modificar_en
                // rewrites a stamp in full when this key is present and otherwise just patches it.
                d.replaceKey("/PlumaraSello", documento::cadena(g.texto));
            }
        },
        a.geometria);
}

QPDFObjectHandle dic_pagina(QPDF &pdf, QPDFObjGen pagina) {
    auto p = pdf.getObject(pagina);
    if (!p.isDictionary())
        throw Error(
            formatear("el objeto {} {} R no es una página", pagina.getObj(), pagina.getGen()))
            .contexto(DANADO);
    return p;
}

} // namespace

// Makes a new stream from datos, deflated when possible. If compression fails the data is stored
// plain, which gives a larger but equally valid stream; running out of memory is passed on
// instead.
QPDFObjectHandle flujo(QPDF &pdf, const std::string &datos) {
    std::optional<std::string> comprimido;
    try {
        Pl_Buffer destino("apariencia");
        Pl_Flate flate("apariencia", &destino, Pl_Flate::a_deflate);
        flate.write(reinterpret_cast<const unsigned char *>(datos.data()), datos.size());
        // The buffer can be read once finish has flushed the last compressed bytes into it.
        flate.finish();
        auto b = destino.getBufferSharedPointer();
        comprimido.emplace(reinterpret_cast<const char *>(b->getBuffer()), b->getSize());
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &) {
        comprimido.reset();
    }
    auto s = flujo_nuevo(pdf);
    // replaceStreamData takes the bytes as already encoded, so the filter named must match them.
    if (comprimido)
        s.replaceStreamData(*comprimido, QPDFObjectHandle::newName("/FlateDecode"),
                            QPDFObjectHandle::newNull());
    else
        s.replaceStreamData(datos, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    return s;
}

// Builds an identifier from the clock in nanoseconds and the counter, both in hexadecimal: 255 and
// 16 would give "plu-ff-10".
std::string nombre_nuevo() {
    auto t = std::chrono::system_clock::now().time_since_epoch();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t).count();
    // A clock set before 1970 would give a negative count; it becomes 0, and the counter still
    // tells the names of this run apart.
    uint64_t n = ns > 0 ? static_cast<uint64_t>(ns) : 0;
    // Relaxed order is enough: each call needs a different number, and no other data depends on
    // it.
    uint64_t c = CONTADOR.fetch_add(1, std::memory_order_relaxed);
    // A 64-bit number takes at most 16 hexadecimal digits, so to_chars cannot run out of room.
    char a[32], b[32];
    auto ra = std::to_chars(a, a + sizeof a, n, 16);
    auto rb = std::to_chars(b, b + sizeof b, c, 16);
    return "plu-" + std::string(a, ra.ptr) + "-" + std::string(b, rb.ptr);
}

// Writes the annotation a, with its appearance and, for some types, a popup, into the object ref,
// which must already be reserved. The previous dictionary is replaced whole, so a key that is not
// written here is lost. It does not touch the page's /Annots: the caller lists ref and the
// returned popup.
std::optional<QPDFObjGen> escribir(QPDF &pdf, QPDFObjGen ref, QPDFObjGen pagina, const Anotacion &a,
                                   std::optional<QPDFObjGen> responde, capas::Medidor &medidor) {
    Rect r = rectangulo(a);
    Anotacion copia = a;
    // The appearance is drawn for the rectangle being written. A callout keeps its own, because
    // there a.rect is the text box and r also covers the leader line.
    if (a.tipo != Tipo::Llamada)
        copia.rect = r;
    auto ap = apariencia(copia, medidor);

    return con_error_propio([&]() -> std::optional<QPDFObjGen> {
        auto d = QPDFObjectHandle::newDictionary();
        d.replaceKey("/Type", nombre("Annot"));
        d.replaceKey("/Subtype", nombre(SUBTIPOS[static_cast<size_t>(a.tipo)]));
        d.replaceKey("/Rect", reales(r));
        d.replaceKey("/P", pdf.getObject(pagina));
        d.replaceKey("/NM", documento::cadena(a.id));
        d.replaceKey("/T", documento::cadena(a.autor));
        d.replaceKey("/Contents", documento::cadena(a.contenido));
        std::string fecha = a.fecha ? *a.fecha : documento::fecha_pdf_ahora();
        d.replaceKey("/M", documento::cadena(fecha));
        d.replaceKey("/CreationDate", documento::cadena(fecha));
        d.replaceKey("/F", QPDFObjectHandle::newInteger(a.bloqueada ? F_BLOQUEADA : F_NORMAL));
        d.replaceKey("/C", reales(a.color));
        d.replaceKey("/CA", real(limitar(a.opacidad, 0, 1)));
        if (a.asunto)
            d.replaceKey("/Subj", documento::cadena(*a.asunto));
        auto bs = QPDFObjectHandle::newDictionary();
        bs.replaceKey("/W", real(a.grosor));
        if (a.estilo == Estilo::Discontinuo) {
            float g = std::isfinite(a.grosor) ? a.grosor : 0;
            // The dash grows with the width and has a floor: width 3 gives a step of 2 and the
            // pattern [8 6], width 1 gives [4 3]. An infinite or NaN width counts as 0 and also
            // ends in [4 3].
            float paso = std::max(g / 1.5f, 1.0f);
            bs.replaceKey("/S", nombre("D"));
            bs.replaceKey("/D", reales(std::array<float, 2>{4 * paso, 3 * paso}));
        }
        d.replaceKey("/BS", bs);
        // The cloud kept as a style; claves_geometria writes the same key for the polygon that is
        // a cloud by type.
        if (a.estilo == Estilo::Nube && (a.tipo == Tipo::CuadroTexto || a.tipo == Tipo::Llamada ||
                                         a.tipo == Tipo::Rectangulo || a.tipo == Tipo::Elipse))
            d.replaceKey("/BE", QPDFObjectHandle::parse("<< /S /C /I 1 >>"));
        if (a.intencion)
            d.replaceKey("/IT", QPDFObjectHandle::newName("/" + *a.intencion));
        if (a.relleno)
            d.replaceKey("/IC", reales(*a.relleno));
        claves_geometria(d, a, r);
        if (a.tipo == Tipo::Nota) {
            d.replaceKey("/Name", nombre("Comment"));
            d.replaceKey("/Open", QPDFObjectHandle::newBool(false));
        }
        // /RT /R marks a plain reply. When an existing annotation is rewritten, modificar_en puts
        // its former /RT back afterwards.
        if (responde) {
            d.replaceKey("/IRT", pdf.getObject(*responde));
            d.replaceKey("/RT", nombre("R"));
        }

        auto s = flujo(pdf, ap.contenido);
        auto sd = s.getDict();
        sd.replaceKey("/Type", nombre("XObject"));
        sd.replaceKey("/Subtype", nombre("Form"));
        // The box equals /Rect and no /Matrix is set, so the appearance is drawn in page
        // coordinates: a reader fits one onto the other with scale 1 and offset 0, as colocacion
        // also works out.
        sd.replaceKey("/BBox", reales(r));
        capas::fuentes_indirectas(pdf, ap.recursos);
        sd.replaceKey("/Resources", ap.recursos);
        auto apd = QPDFObjectHandle::newDictionary();
        apd.replaceKey("/N", s);
        d.replaceKey("/AP", apd);

        std::optional<QPDFObjGen> popup;
        // Replies get no popup, and neither do the three text types, whose text already shows on
        // the page.
        if (!responde && a.tipo != Tipo::CuadroTexto && a.tipo != Tipo::Llamada &&
            a.tipo != Tipo::Maquina) {
            auto p = objeto_nuevo(pdf, QPDFObjectHandle::newDictionary());
            popup = p.getObjGen();
            auto pd = QPDFObjectHandle::newDictionary();
            pd.replaceKey("/Type", nombre("Annot"));
            pd.replaceKey("/Subtype", nombre("Popup"));
            // An indirect reference to ref, so it goes on naming the annotation after its new
            // dictionary is put in place below.
            pd.replaceKey("/Parent", pdf.getObject(ref));
            pd.replaceKey("/Open", QPDFObjectHandle::newBool(false));
            pd.replaceKey("/F", QPDFObjectHandle::newInteger(F_POPUP));
            // A window 200 wide and 120 high, 4 to the right of the annotation with the tops
            // level: for {100, 680, 120, 700} it is {124, 580, 324, 700}.
            pd.replaceKey("/Rect",
                          reales(std::array<float, 4>{r[2] + 4, r[3] - 120, r[2] + 204, r[3]}));
            pdf.replaceObject(*popup, pd);
            d.replaceKey("/Popup", pdf.getObject(*popup));
        }
        pdf.replaceObject(ref, d);
        return popup;
    });
}

// Makes refs the page's full list of indirect annotations. Direct entries of the old array cannot
// be named by number, so they are kept in place while the indirect slots are refilled in order.
// With [5 0 R, a direct one, 6 0 R, 7 0 R] and refs 5, 7 the result is 5 0 R, the direct one, 7 0
// R. A caller must pass every annotation it wants to keep.
void fijar_anotaciones(QPDF &pdf, QPDFObjGen pagina, std::vector<QPDFObjGen> refs) {
    con_error_propio([&] {
        auto p = dic_pagina(pdf, pagina);
        auto nueva = QPDFObjectHandle::newArray();
        size_t siguiente = 0;
        auto vieja = p.getKey("/Annots");
        if (vieja.isArray()) {
            for (const auto &e : vieja.getArrayAsVector()) {
                if (!e.isIndirect())
                    nueva.appendItem(e);
                else if (siguiente < refs.size())
                    nueva.appendItem(pdf.getObject(refs[siguiente++]));
            }
        }
        // What did not fit in the old slots goes at the end, which is where new annotations land.
        for (; siguiente < refs.size(); ++siguiente)
            nueva.appendItem(pdf.getObject(refs[siguiente]));
        // An empty list removes the key instead of leaving an empty array.
        if (nueva.getArrayNItems() == 0)
            p.removeKey("/Annots");
        else
            p.replaceKey("/Annots", nueva);
    });
}

// Adds the annotation to its page and returns its identifier, made here when a.id is empty. The
// dictionary is written first and then listed in /Annots together with its popup.
std::string agregar_en(QPDF &pdf, Anotacion a, capas::Medidor &medidor) {
    // The qualified name is needed: inside its own initialiser, pagina already means the variable.
    auto pagina = anotaciones::pagina(pdf, a.pagina);
    // A name made here is new by construction; only one the caller gives can be taken already
    // (looking costs a read of every annotation of the document).
    if (a.id.empty())
        a.id = nombre_nuevo();
    else if (buscar(pdf, a.id))
        throw Error(formatear("ya existe un comentario con id {}", a.id));
    // Reserves the object number, which the popup's /Parent needs before the annotation is
    // written.
    auto ref = con_error_propio(
        [&] { return objeto_nuevo(pdf, QPDFObjectHandle::newDictionary()).getObjGen(); });
    auto popup = escribir(pdf, ref, pagina, a, std::nullopt, medidor);
    auto lista = anotaciones_de(pdf, pagina);
    lista.push_back(ref);
    if (popup)
        lista.push_back(*popup);
    fijar_anotaciones(pdf, pagina, std::move(lista));
    return a.id;
}

std::pair<std::vector<uint8_t>, std::string> agregar(const Pdfium &api,
                                                     std::span<const uint8_t> bytes, Anotacion a) {
    return con_error_propio([&] {
        auto pdf = cargar_para_modificar(bytes);
        // The page is checked before the measurer is made, as the caller expects its message first.
        (void)pagina(pdf.qpdf(), a.pagina);
        auto medidor = capas::Medidor::nuevo(api);
        auto id = agregar_en(pdf.qpdf(), std::move(a), medidor);
        return std::make_pair(guardar_objetos(std::move(pdf)), id);
    });
}

// Rewrites an annotation under the same object number, so replies that point to it through /IRT
// stay attached. The stored lock, reply link and popup are read before the old dictionary is
// replaced.
void modificar_en(QPDF &pdf, const Anotacion &a, capas::Medidor &medidor) {
    auto h = buscar(pdf, a.id);
    auto no_existe = [&] { return Error(formatear("no existe el comentario {}", a.id)); };
    if (!h)
        throw no_existe();
    auto vieja = con_error_propio([&] {
        auto o = pdf.getObject(h->ref);
        if (!o.isDictionary())
            throw Error("la anotación no es un diccionario");
        // The copy outlives the replacement of the object, so /RT can still be read from it after
        // escribir.
        return o.shallowCopy();
    });
    if (!tipo_de(vieja))
        throw no_existe();
    auto f = vieja.getKey("/F");
    bool era_bloqueada = f.isInteger() && (f.getIntValue() & 128) != 0;
    // Refuses when it was locked and stays locked. Passing a.bloqueada as false unlocks it and
    // applies the other changes in the same call.
    if (era_bloqueada && a.bloqueada)
        throw Error("el comentario está bloqueado: desbloquéalo antes de modificarlo");
    auto irt = vieja.getKey("/IRT");
    std::optional<QPDFObjGen> responde, popup_viejo;
    if (irt.isIndirect())
        responde = irt.getObjGen();
    if (auto p = vieja.getKey("/Popup"); p.isIndirect())
        popup_viejo = p.getObjGen();

    auto subtipo = vieja.getKey("/Subtype");
    // A stamp without /PlumaraSello has artwork that cannot be redrawn from an Anotacion. Its own
    // dictionary is patched and /AP kept, where escribir would replace the picture.
    if (subtipo.isName() && subtipo.getName() == "/Stamp" && !vieja.hasKey("/PlumaraSello")) {
        con_error_propio([&] {
            vieja.replaceKey("/Rect", reales(a.rect));
            vieja.replaceKey("/T", documento::cadena(a.autor));
            vieja.replaceKey("/Contents", documento::cadena(a.contenido));
            vieja.replaceKey("/M", documento::cadena(documento::fecha_pdf_ahora()));
            vieja.replaceKey("/CA", real(limitar(a.opacidad, 0, 1)));
            // Clears the two lock bits and keeps the rest: 644 becomes 4, and locking again gives
            // back 644. Without an integer /F it starts from 4, the printing flag.
            long long bandera = f.isInteger() ? (f.getIntValue() & ~(128LL | 512LL)) : 4;
            if (a.bloqueada)
                bandera |= 128 | 512;
            vieja.replaceKey("/F", QPDFObjectHandle::newInteger(bandera));
            if (a.asunto)
                vieja.replaceKey("/Subj", documento::cadena(*a.asunto));
            else
                vieja.removeKey("/Subj");
            pdf.replaceObject(h->ref, vieja);
        });
        // The popup and the page's list stay as they are, since this branch replaces neither.
        return;
    }

    auto popup = escribir(pdf, h->ref, h->pagina_ref, a, responde, medidor);
    con_error_propio([&] {
        // escribir sets /RT to /R for a reply; this restores another value, such as /Group, that
        // the annotation had.
        if (vieja.hasKey("/RT"))
            pdf.getObject(h->ref).replaceKey("/RT", vieja.getKey("/RT"));
    });
    auto lista = anotaciones_de(pdf, h->pagina_ref);
    // escribir makes a new popup and does not reuse the old one, which would otherwise remain
    // listed beside it.
    if (popup_viejo)
        std::erase(lista, *popup_viejo);
    if (popup)
        lista.push_back(*popup);
    fijar_anotaciones(pdf, h->pagina_ref, std::move(lista));
}

// Loads the document, rewrites the annotation whose identifier is a.id and returns the new bytes;
// an error leaves the caller's input as it was.
std::vector<uint8_t> modificar(const Pdfium &api, std::span<const uint8_t> bytes,
                               const Anotacion &a) {
    return con_error_propio([&] {
        auto pdf = cargar_para_modificar(bytes);
        auto medidor = capas::Medidor::nuevo(api);
        modificar_en(pdf.qpdf(), a, medidor);
        // Runs after the rewrite, which can leave the former appearance and popup with nothing
        // pointing to them.
        pdf.descartar_inalcanzables();
        return guardar_objetos(std::move(pdf));
    });
}

} // namespace plumara_core::anotaciones

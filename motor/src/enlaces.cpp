/*
 * Lists, creates, changes and deletes the link annotations of a PDF page. Each operation parses
 * the bytes it is given, and the writing ones return a whole new file, so nothing is kept between
 * calls. Pages count from 0, and a link is named by its position among the page's links only;
 * deleting one therefore shifts the numbers after it, and callers have to list again. `localizar`
 * turns that number into a place in /Annots. Targets are read by `destino_de` and written by
 * `accion_o_destino`, which accepts addresses and pages but not `Otro`.
 */
#include "motor/enlaces.h"

#include "motor/documento.h"
#include "motor/plumara_core.h"
#include "motor/unicode.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unistd.h>

namespace plumara_core::enlaces {

PLUMARA_REGISTRO(Destino::Pagina, pagina, arriba)

namespace {

// Names the accepted keys in error messages, so it has to follow the ones `leer_destino` tests.
constexpr const char *VARIANTES = "`Url`, `Pagina`, `Otro`";

// Decoding and encoding again means the text leaves as our encoder writes it, not as the raw bytes
// found in the PDF.
std::string utf8_tolerante(const std::string &bytes) {
    return unicode::u32_a_utf8(unicode::utf8_a_u32(bytes));
}

// Integers and reals as numbers; anything else 0.
float numero(QPDFObjectHandle o) {
    if (o.isInteger())
        return static_cast<float>(o.getIntValue());
    if (o.isReal())
        return static_cast<float>(o.getNumericValue());
    // A malformed coordinate counts as 0 instead of making the whole list fail.
    return 0;
}

// A PDF rectangle may give any two opposite corners: {200, 50, 100, 80} becomes {100, 50, 200,
// 80}.
std::array<float, 4> normalizada(const std::array<float, 4> &r) {
    return {std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]), std::max(r[1], r[3])};
}

// The finite test has to come first: comparisons with NaN are false, so NaN would pass the size
// test. Corners may come in any order, and a side of exactly 2 is accepted.
std::array<float, 4> comprobar_rectangulo(const std::array<float, 4> &caja) {
    for (float v : caja)
        if (!std::isfinite(v))
            throw Error("el rectángulo del enlace no es válido");
    auto r = normalizada(caja);
    if (r[2] - r[0] < 2 || r[3] - r[1] < 2)
        throw Error("el rectángulo del enlace es demasiado pequeño");
    return r;
}

// Two decimals, computed in 32-bit floats, halves away from zero.
QPDFObjectHandle rect_pdf(const std::array<float, 4> &r) {
    auto a = QPDFObjectHandle::newArray();
    // 10.126 is written as 10.13, and trailing zeros are trimmed, so 72.50 becomes 72.5.
    for (float v : r)
        a.appendItem(QPDFObjectHandle::newReal(std::round(v * 100.0f) / 100.0f, 2, true));
    return a;
}

// Annotation names should be unique within a page; process id and clock in nanoseconds make a
// repeat unlikely. A clock before 1970 counts as 0.
std::string nombre_del_enlace() {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    return formatear("plumara-enlace-{}-{}", static_cast<long long>(getpid()),
                     static_cast<long long>(std::max<decltype(ns)>(ns, 0)));
}

// The parsed document and the page, ready for a change.
struct Edicion {
    DocumentoObjetos pdf;
    QPDFObjectHandle pagina;
};

Edicion abrir(std::span<const uint8_t> bytes, uint32_t pagina) {
    Edicion e{cargar_para_modificar(bytes), {}};
    auto id = pagina_id(e.pdf.qpdf(), pagina);
    e.pagina = e.pdf.qpdf().getObject(id);
    return e;
}

// The array /Annots leads to; "/Annots no es un array" when it leads nowhere usable.
QPDFObjectHandle lista_anotaciones(QPDFObjectHandle pagina) {
    auto annots = pagina.getKey("/Annots");
    if (!annots.isArray())
        throw Error("/Annots no es un array");
    return annots;
}

// Searches the direct values below `o`. A reference is compared with `id` but not followed, so
// cycles between objects cannot trap it. At depth 0 the comparison is skipped, because the
// starting object is usually indirect itself and its contents would never be looked at.
bool referencia_a_en(QPDFObjectHandle o, QPDFObjGen id, int profundidad) {
    // Past the limit the answer is "yes": keeping an object is safe, dropping a used one is not.
    if (profundidad > PROFUNDIDAD_MAXIMA)
        return true;
    if (profundidad > 0 && o.isIndirect())
        return o.getObjGen() == id;
    if (o.isArray()) {
        for (auto &e : o.getArrayAsVector())
            if (referencia_a_en(e, id, profundidad + 1))
                return true;
        return false;
    }
    // A stream can hold references only in its dictionary, not in its data.
    if (o.isStream())
        return referencia_a_en(o.getDict(), id, profundidad + 1);
    if (o.isDictionary()) {
        for (auto &[clave, valor] : o.getDictAsMap())
            if (referencia_a_en(valor, id, profundidad + 1))
                return true;
    }
    return false;
}

} // namespace

// ---- JSON form of a target ----

Destino leer_destino(const Json &j) {
    // The accepted form is an object with one key naming the variant, such as {"Url": "..."}. A
    // bare string is refused even when it names a variant, because each variant carries a value.
    if (!j.is_object() && !j.is_string())
        json_detalle::tipo_invalido(json_detalle::descripcion(j), "enum Destino");
    if (j.is_string()) {
        const auto &s = j.get_ref<const std::string &>();
        if (s != "Url" && s != "Pagina" && s != "Otro")
            json_detalle::variante_desconocida(s, VARIANTES);
        throw Error(formatear("invalid type: unit variant, expected {} variant",
                              s == "Pagina" ? "struct" : "newtype"));
    }
    if (j.size() != 1)
        throw Error(formatear("invalid length {}, expected enum Destino with one key", j.size()));
    const auto &[clave, valor] = *j.items().begin();
    if (clave == "Url")
        return {Destino::Url{json_detalle::leer<std::string>(valor)}};
    if (clave == "Otro")
        return {Destino::Otro{json_detalle::leer<std::string>(valor)}};
    if (clave == "Pagina") {
        if (!valor.is_object())
            json_detalle::tipo_invalido(json_detalle::descripcion(valor), "struct Pagina");
        return {json_detalle::leer<Destino::Pagina>(valor)};
    }
    // This call has to throw, as the function has no value to return here.
    json_detalle::variante_desconocida(clave, VARIANTES);
}

// Writes the form `leer_destino` reads, with exactly one key.
Json destino_a_json(const Destino &d) {
    Json j = Json::object();
    if (auto *u = std::get_if<Destino::Url>(&d.valor))
        j["Url"] = u->direccion;
    else if (auto *p = std::get_if<Destino::Pagina>(&d.valor))
        j["Pagina"] = a_json(*p);
    else
        j["Otro"] = std::get<Destino::Otro>(d.valor).descripcion;
    return j;
}

// ---- Reading ----

QPDFObjGen pagina_id(QPDF &q, uint32_t pagina) {
    // The explicit return type makes the lambda return a reference; without it the page list would
    // be copied.
    const auto &todas = con_error_propio(
        [&]() -> const std::vector<QPDFObjectHandle> & { return q.getAllPages(); });
    if (pagina >= todas.size())
        throw Error(formatear("el documento tiene {} páginas; no existe la {}", todas.size(),
                              static_cast<uint64_t>(pagina) + 1));
    return todas[pagina].getObjGen();
}

// Returns every annotation, links or not, so a position here is also an index into /Annots. A page
// without a usable array has none.
std::vector<QPDFObjectHandle> anotaciones(QPDF &q, QPDFObjGen pagina) {
    auto p = q.getObject(pagina);
    if (!p.isDictionary())
        return {};
    auto annots = p.getKey("/Annots");
    if (!annots.isArray())
        return {};
    return annots.getArrayAsVector();
}

bool es_enlace(QPDFObjectHandle entrada) {
    return entrada.isDictionary() && entrada.getKey("/Subtype").isNameAndEquals("/Link");
}

// `enlace` counts only links, while the returned position counts all annotations. With a widget, a
// link, a note and a link, `enlace` 1 gives position 3, the one needed to replace or erase the
// entry.
std::pair<size_t, QPDFObjectHandle> localizar(QPDF &q, QPDFObjGen pagina, uint32_t enlace) {
    auto todas = anotaciones(q, pagina);
    uint32_t vistos = 0;
    for (size_t i = 0; i < todas.size(); ++i) {
        if (!es_enlace(todas[i]))
            continue;
        if (vistos == enlace)
            return {i, todas[i]};
        ++vistos;
    }
    throw Error(formatear("la página tiene {} enlaces; no existe el {}", vistos, enlace));
}

// A missing or malformed /Rect gives an empty box at the origin, so the link is still listed and
// keeps its number.
std::array<float, 4> rect(QPDFObjectHandle anotacion) {
    auto r = anotacion.isDictionary() ? anotacion.getKey("/Rect") : QPDFObjectHandle::newNull();
    if (!r.isArray() || r.getArrayNItems() != 4)
        return {0, 0, 0, 0};
    return normalizada({numero(r.getArrayItem(0)), numero(r.getArrayItem(1)),
                        numero(r.getArrayItem(2)), numero(r.getArrayItem(3))});
}

// Names lose their leading slash; anything that is neither name nor string gives empty text.
std::string texto(QPDFObjectHandle objeto) {
    if (objeto.isName())
        return utf8_tolerante(objeto.getName().substr(1));
    if (objeto.isString())
        return documento::leer_cadena(objeto).value_or("");
    return "";
}

// Reads the array form of a destination. Nothing is returned for a named one or for a page that
// cannot be resolved, and `destino_de` then describes the target as `Otro`.
std::optional<Destino> destino_explicito(QPDF &q, QPDFObjectHandle destino) {
    if (!destino.isArray() || destino.getArrayNItems() == 0)
        return std::nullopt;
    auto elementos = destino.getArrayAsVector();
    Destino::Pagina p;
    auto primero = elementos[0];
    // A reference becomes the page's position in the document; one that is not in the page list
    // gives nothing.
    if (primero.isIndirect()) {
        const auto &todas = con_error_propio(
            [&]() -> const std::vector<QPDFObjectHandle> & { return q.getAllPages(); });
        auto it = std::find_if(todas.begin(), todas.end(), [&](const QPDFObjectHandle &h) {
            return h.getObjGen() == primero.getObjGen();
        });
        if (it == todas.end())
            return std::nullopt;
        p.pagina = static_cast<uint32_t>(it - todas.begin());
    } else if (primero.isInteger()) {
        auto v = primero.getIntValue();
        // Rejects negative and oversized page numbers before the narrowing cast.
        if (!std::in_range<uint32_t>(v))
            return std::nullopt;
        p.pagina = static_cast<uint32_t>(v);
    } else {
        return std::nullopt;
    }
    if (elementos.size() >= 2 && elementos[1].isName()) {
        auto tipo = elementos[1].getName();
        // The index of the top coordinate depends on the kind: [page /XYZ 72 700 0] has it at 3,
        // [page /FitH 700] at 2. Kinds such as /Fit have none, and `arriba` stays empty, as it
        // does when the value is null.
        std::optional<size_t> cual;
        if (tipo == "/XYZ" && elementos.size() >= 4)
            cual = 3;
        else if ((tipo == "/FitH" || tipo == "/FitBH") && elementos.size() >= 3)
            cual = 2;
        if (cual && !elementos[*cual].isIndirect() && elementos[*cual].isNumber())
            p.arriba = numero(elementos[*cual]);
    }
    return Destino{p};
}

// /A is read first, and /Dest only when there is no action dictionary. Anything not understood
// becomes an `Otro` with a description, so a link is never dropped for its target.
Destino destino_de(QPDF &q, QPDFObjectHandle anotacion) {
    auto accion = anotacion.getKey("/A");
    if (accion.isDictionary()) {
        auto s = accion.getKey("/S");
        std::string tipo = s.isName() ? s.getName().substr(1) : "";
        if (tipo == "GoTo") {
            auto d = accion.getKey("/D");
            if (auto p = destino_explicito(q, d))
                return *p;
            // An array whose page could not be resolved also ends here, with nothing between the
            // quotes.
            return {Destino::Otro{"ir a destino con nombre «" + texto(d) + "»"}};
        }
        if (tipo == "URI") {
            auto uri = accion.getKey("/URI");
            return {Destino::Url{uri.isString() ? utf8_tolerante(uri.getStringValue()) : ""}};
        }
        return {Destino::Otro{"acción " + utf8_tolerante(tipo)}};
    }
    if (anotacion.hasKey("/Dest")) {
        auto d = anotacion.getKey("/Dest");
        if (auto p = destino_explicito(q, d))
            return *p;
        return {Destino::Otro{"ir a destino con nombre «" + texto(d) + "»"}};
    }
    return {Destino::Otro{"sin acción"}};
}

std::vector<Enlace> listar(std::span<const uint8_t> bytes, uint32_t pagina) {
    auto pdf = con_error_propio(
        [&] { return DocumentoObjetos::leer(std::vector<uint8_t>(bytes.begin(), bytes.end())); });
    auto &q = pdf.qpdf();
    auto id = pagina_id(q, pagina);
    std::vector<Enlace> enlaces;
    con_error_propio([&] {
        for (auto &entrada : anotaciones(q, id)) {
            if (!es_enlace(entrada))
                continue;
            // The size before the insertion is the link's number, the same count `localizar`
            // makes, so it can be passed to `modificar` or `borrar`.
            enlaces.push_back(Enlace{static_cast<uint32_t>(enlaces.size()), rect(entrada),
                                     destino_de(q, entrada)});
        }
    });
    return enlaces;
}

// ---- Writing ----

std::string normalizar_url(const std::string &entrada) {
    // Trims white space, adds a scheme when there is none, and escapes what a URI cannot carry.
    // Works on code points here so that white space beyond ASCII is trimmed too.
    auto u = unicode::utf8_a_u32(entrada);
    size_t ini = 0, fin = u.size();
    while (ini < fin && unicode::es_espacio(u[ini]))
        ++ini;
    while (fin > ini && unicode::es_espacio(u[fin - 1]))
        --fin;
    if (ini == fin)
        throw Error("la dirección del enlace está vacía");
    auto texto = unicode::u32_a_utf8(u.substr(ini, fin - ini));

    auto dos_puntos = texto.find(':');
    bool con_esquema = false;
    // A scheme is a letter followed by letters, digits, "+", "-" or ".", up to the first colon.
    // The casts matter because the character functions are undefined for negative values, and the
    // 0x80 limit keeps out letters that a locale may add.
    if (dos_puntos != std::string::npos && dos_puntos > 0 &&
        std::isalpha(static_cast<unsigned char>(texto[0])) &&
        static_cast<unsigned char>(texto[0]) < 0x80) {
        con_esquema = std::all_of(texto.begin(), texto.begin() + dos_puntos, [](char c) {
            auto b = static_cast<unsigned char>(c);
            return b < 0x80 && (std::isalnum(b) || c == '+' || c == '-' || c == '.');
        });
    }
    if (!con_esquema) {
        // Without a scheme, an "@" and no "/" means a mail address; everything else gets https.
        bool correo = texto.find('@') != std::string::npos && texto.find('/') == std::string::npos;
        texto = (correo ? "mailto:" : "https://") + texto;
    }

    static const char HEX[] = "0123456789ABCDEF";
    std::string r;
    for (char c : texto) {
        auto b = static_cast<unsigned char>(c);
        // Visible ASCII passes unchanged, including "%", so text that is already escaped is not
        // escaped twice. The rest goes byte by byte: a space becomes %20 and "é" becomes %C3%A9.
        if (b >= '!' && b <= '~') {
            r += c;
        } else {
            r += '%';
            r += HEX[b >> 4];
            r += HEX[b & 15];
        }
    }
    return r;
}

// Builds the action and returns it with its key. The key has no slash; `crear` and `modificar` add
// it. A page that does not exist, an empty address or an `Otro` throws.
std::pair<std::string, QPDFObjectHandle> accion_o_destino(QPDF &q, const Destino &destino) {
    auto a = QPDFObjectHandle::newDictionary();
    if (auto *u = std::get_if<Destino::Url>(&destino.valor)) {
        auto direccion = normalizar_url(u->direccion);
        a.replaceKey("/S", QPDFObjectHandle::newName("/URI"));
        a.replaceKey("/URI", QPDFObjectHandle::newString(direccion));
    } else if (auto *p = std::get_if<Destino::Pagina>(&destino.valor)) {
        // The handle is an indirect reference, so the array points to the page instead of holding
        // a copy of it.
        auto pagina = q.getObject(pagina_id(q, p->pagina));
        auto d = QPDFObjectHandle::newArray();
        d.appendItem(pagina);
        if (p->arriba) {
            d.appendItem(QPDFObjectHandle::newName("/XYZ"));
            // Null for the left edge and for the zoom tells the viewer to keep its current values.
            d.appendItem(QPDFObjectHandle::newNull());
            // Zero places selects QPDF's default precision; it does not round to an integer.
            d.appendItem(QPDFObjectHandle::newReal(static_cast<double>(*p->arriba), 0, true));
            d.appendItem(QPDFObjectHandle::newNull());
        } else {
            d.appendItem(QPDFObjectHandle::newName("/Fit"));
        }
        a.replaceKey("/S", QPDFObjectHandle::newName("/GoTo"));
        a.replaceKey("/D", d);
    } else {
        throw Error("ese tipo de destino no se puede asignar desde Plumara");
    }
    return {"A", a};
}

bool referencia_a(QPDFObjectHandle objeto, QPDFObjGen id) {
    return referencia_a_en(objeto, id, 0);
}

// Builds the annotation as an object of its own and adds it at the end of /Annots, so existing
// links keep their numbers and the new one gets the last.
std::vector<uint8_t> crear(std::span<const uint8_t> bytes, uint32_t pagina,
                           const std::array<float, 4> &caja, const Destino &destino) {
    auto e = abrir(bytes, pagina);
    auto &q = e.pdf.qpdf();
    auto r = comprobar_rectangulo(caja);
    return con_error_propio([&] {
        auto [clave, accion] = accion_o_destino(q, destino);
        // A border of three zeros has no width, so viewers draw no frame around the link.
        auto borde = QPDFObjectHandle::newArray();
        for (int i = 0; i < 3; ++i)
            borde.appendItem(QPDFObjectHandle::newInteger(0));
        auto d = QPDFObjectHandle::newDictionary();
        d.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
        d.replaceKey("/Subtype", QPDFObjectHandle::newName("/Link"));
        d.replaceKey("/Rect", rect_pdf(r));
        d.replaceKey("/Border", borde);
        // Flag 4 is the print bit. /H /I inverts the area while it is being clicked.
        d.replaceKey("/F", QPDFObjectHandle::newInteger(4));
        d.replaceKey("/H", QPDFObjectHandle::newName("/I"));
        d.replaceKey("/P", e.pagina);
        d.replaceKey("/NM", QPDFObjectHandle::newString(nombre_del_enlace()));
        d.replaceKey("/" + clave, accion);
        auto nueva = objeto_nuevo(q, d);

        auto annots = e.pagina.getKey("/Annots");
        // A referenced array is extended in place and the page keeps its reference. A direct one
        // is extended and stored back, and a page without an array gets a new one. A reference
        // that leads to something else is an error, so it is not overwritten.
        if (annots.isIndirect()) {
            if (!annots.isArray())
                throw Error(formatear("objeto {} {}: se esperaba un array", annots.getObjectID(),
                                      annots.getGeneration()))
                    .contexto("/Annots no es un array");
            annots.appendItem(nueva);
        } else if (annots.isArray()) {
            annots.appendItem(nueva);
            e.pagina.replaceKey("/Annots", annots);
        } else {
            e.pagina.replaceKey("/Annots", QPDFObjectHandle::newArray({nueva}));
        }
        return guardar_objetos(std::move(e.pdf));
    });
}

// An empty `caja` or `destino` leaves that part of the link as it was.
std::vector<uint8_t> modificar(std::span<const uint8_t> bytes, uint32_t pagina, uint32_t enlace,
                               const std::optional<std::array<float, 4>> &caja,
                               const std::optional<Destino> &destino) {
    auto e = abrir(bytes, pagina);
    auto &q = e.pdf.qpdf();
    return con_error_propio([&] {
        auto [posicion, entrada] = localizar(q, e.pagina.getObjGen(), enlace);
        std::optional<std::pair<std::string, QPDFObjectHandle>> accion;
        // Target and rectangle are both checked before the annotation is touched.
        if (destino)
            accion = accion_o_destino(q, *destino);
        std::optional<std::array<float, 4>> r;
        if (caja)
            r = comprobar_rectangulo(*caja);

        auto cambiar = [&](QPDFObjectHandle d) {
            if (r) {
                d.replaceKey("/Rect", rect_pdf(*r));
                // /QuadPoints describes the old clickable area, and viewers may prefer it to
                // /Rect, so the link would seem not to have moved.
                d.removeKey("/QuadPoints");
            }
            if (accion) {
                // Both old forms go, since a link must not have /A and /Dest together.
                d.removeKey("/Dest");
                d.removeKey("/A");
                d.replaceKey("/" + accion->first, accion->second);
            }
        };
        // An annotation with its own object is changed in place, and /Annots still points to it. A
        // direct one is copied, changed and written back at its position.
        if (entrada.isIndirect()) {
            cambiar(entrada);
        } else if (entrada.isDictionary()) {
            auto copia = entrada.shallowCopy();
            cambiar(copia);
            auto annots = lista_anotaciones(e.pagina);
            annots.setArrayItem(static_cast<int>(posicion), copia);
            // An indirect array has already been changed through its handle; storing it in the
            // page is only for the direct case.
            if (!e.pagina.getKey("/Annots").isIndirect())
                e.pagina.replaceKey("/Annots", annots);
        } else {
            throw Error("anotación no válida");
        }
        return guardar_objetos(std::move(e.pdf));
    });
}

// Takes the entry out of the page's list, then clears the annotation's object if nothing else uses
// it.
std::vector<uint8_t> borrar(std::span<const uint8_t> bytes, uint32_t pagina, uint32_t enlace) {
    auto e = abrir(bytes, pagina);
    auto &q = e.pdf.qpdf();
    return con_error_propio([&] {
        auto [posicion, entrada] = localizar(q, e.pagina.getObjGen(), enlace);
        auto annots = lista_anotaciones(e.pagina);
        // Has to precede the search below, which would otherwise find this very entry and always
        // keep the object.
        annots.eraseItem(static_cast<int>(posicion));
        if (!e.pagina.getKey("/Annots").isIndirect())
            e.pagina.replaceKey("/Annots", annots);

        if (entrada.isIndirect()) {
            auto id = entrada.getObjGen();
            bool usada = false;
            for (auto &o : q.getAllObjects()) {
                // The annotation's references to itself do not count as use.
                if (o.getObjGen() == id)
                    continue;
                // Another page's list or the structure tree may still point to the annotation; its
                // object is then kept, so that reference stays valid.
                if (referencia_a(o, id)) {
                    usada = true;
                    break;
                }
            }
            if (!usada)
                q.replaceObject(id, QPDFObjectHandle::newNull());
        }
        return guardar_objetos(std::move(e.pdf));
    });
}

} // namespace plumara_core::enlaces

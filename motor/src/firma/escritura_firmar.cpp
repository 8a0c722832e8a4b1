// The signing flow: a signature dictionary written with fixed-width placeholders, the update
// serialised once, /ByteRange filled, the two ranges digested in place and the CMS written into
// the reserved hexadecimal space. The file's length never changes after the first write.

#include "motor/firma/escritura.h"

#include "motor/firma/cms.h"
#include "motor/firma/validacion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include <qpdf/QPDFPageDocumentHelper.hh>

namespace plumara_core::firma::escritura {

namespace {

// These 47 characters are both the text that cerrar_huecos searches for and the room it has to
// write in: ten columns for each of three numbers.
constexpr std::string_view HUECO_RANGO = "/ByteRange [0 ********** ********** **********]";
// Levels below the starting object; a reference followed and a direct container entered each count
// as one.
constexpr int PROFUNDIDAD_COPIA = 64;
// Distinct indirect objects in one copy, the starting one included.
constexpr size_t MAX_COPIADOS = 100000;

Objeto nombre_(std::string n) {
    return Nombre{std::move(n)};
}

const char *nombre_resumen(Resumen r) {
    switch (r) {
    case Resumen::Sha256:
        return "SHA256";
    case Resumen::Sha384:
        return "SHA384";
    default:
        return "SHA512";
    }
}

std::optional<double> numero(const Objeto &o) {
    if (auto *i = std::get_if<int64_t>(&o.v))
        return static_cast<double>(*i);
    if (auto *f = std::get_if<float>(&o.v))
        return *f;
    return std::nullopt;
}

// Width and height of a /Rect whose corners may come in either order: [100 700 300 640] gives 200
// by 60. Elements that are not direct numbers are dropped before the count, so a rectangle with a
// reference inside, or one that is itself a reference, measures 0 by 0. The signing flow then
// draws no appearance.
std::pair<float, float> medidas_rect(const Diccionario &d) {
    auto *r = d.buscar("Rect");
    if (!r)
        return {0, 0};
    auto *a = std::get_if<Arreglo>(&r->v);
    if (!a)
        return {0, 0};
    std::vector<double> v;
    for (auto &x : *a)
        if (auto n = numero(x))
            v.push_back(*n);
    if (v.size() != 4)
        return {0, 0};
    return {static_cast<float>(std::fabs(v[2] - v[0])), static_cast<float>(std::fabs(v[3] - v[1]))};
}

// The terminal field names of the loaded document.
std::set<std::string> nombres(QPDF &q) {
    std::set<std::string> r;
    for (auto &c : campos(q))
        r.insert(c.nombre);
    return r;
}

// `r` is written only on success, so a caller's default survives a false result.
bool es_referencia_a(const Objeto &o, Ref &r) {
    if (auto *x = std::get_if<Ref>(&o.v)) {
        r = *x;
        return true;
    }
    return false;
}

// The certification of the document's first certifying signature, if any.
std::optional<int> certificacion(QPDF &q) {
    for (auto &f : validacion::firmas_pdf(q)) {
        auto t = validacion::tipo(f.diccionario);
        if (auto *c = std::get_if<validacion::Certificacion>(&t))
            return c->p;
    }
    return std::nullopt;
}

size_t buscar(const Bytes &b, size_t desde, std::string_view que) {
    // Moving the iterator beyond the end would be undefined behaviour, so a start past the data
    // counts as not found.
    if (desde > b.size())
        return std::string::npos;
    auto it = std::search(b.begin() + static_cast<std::ptrdiff_t>(desde), b.end(), que.begin(),
                          que.end());
    return it == b.end() ? std::string::npos : static_cast<size_t>(it - b.begin());
}

} // namespace

// Gaps are filled: with Firma1 and Firma3 in use the result is Firma2. Comparison is by full
// dotted name, so "grupo.Firma1" does not take "Firma1". Only fields of the loaded document count,
// not those added to the update.
std::string nombre_libre(QPDF &q, const std::string &prefijo) {
    auto usados = nombres(q);
    for (uint64_t n = 1;; ++n) {
        auto candidato = prefijo + detalle::a_texto(n);
        if (!usados.count(candidato))
            return candidato;
    }
}

// Appends to the array under `clave` wherever it lives. An array held directly means rewriting the
// whole dictionary, while a referenced one means rewriting the array object alone and leaving the
// dictionary out of the update. A missing key, or a value that is neither array nor reference,
// becomes a new array with this one element.
void anadir_a_array(Actualizacion &a, uint32_t num, uint16_t gen, const std::string &clave,
                    Objeto o) {
    Diccionario d = a.dic(num, gen);
    Objeto *v = d.buscar(clave);
    if (v) {
        if (auto *arr = std::get_if<Arreglo>(&v->v)) {
            arr->push_back(std::move(o));
            a.poner(num, gen, std::move(d));
            return;
        }
        Ref r;
        if (es_referencia_a(*v, r)) {
            // The update's own version must be looked up first: loading the array from the
            // document again would drop what an earlier call appended. It is edited in place, so
            // nothing has to be stored afterwards.
            if (auto it = a.objetos.find(r.num); it != a.objetos.end()) {
                auto *arr = std::get_if<Arreglo>(&it->second.second.v);
                if (!arr)
                    throw Error(formatear("el objeto {} {} no es un arreglo", r.num, r.gen));
                arr->push_back(std::move(o));
                return;
            }
            auto h = con_error_propio(
                [&] { return a.doc.qpdf().getObject(static_cast<int>(r.num), r.gen); });
            if (r.num > 0x7FFFFFFF || h.isNull())
                throw Error(formatear("no existe el objeto {} {}", r.num, r.gen));
            auto objeto = desde_qpdf(h);
            auto *arr = std::get_if<Arreglo>(&objeto.v);
            if (!arr)
                throw Error(formatear("el objeto {} {} es {}", r.num, r.gen, nombre_de_tipo(h)))
                    .contexto("se esperaba un arreglo");
            arr->push_back(std::move(o));
            a.poner(r.num, r.gen, std::move(objeto));
            return;
        }
    }
    d.poner(clave, Arreglo{std::move(o)});
    a.poner(num, gen, std::move(d));
}

// Changes are stored in the update step by step, before the later checks run. After an exception
// the update is half prepared and should be dropped, as the callers here do by letting it go out
// of scope.
CampoPreparado preparar_campo(Actualizacion &a, const Campo &campo, uint32_t firma,
                              const std::string &prefijo) {
    const Ref raiz = a.raiz();
    Diccionario catalogo = a.dic(raiz.num, raiz.gen);
    Ref acroform;
    const Objeto *af = catalogo.buscar("AcroForm");
    // A direct or missing form dictionary is moved into an object of its own and the catalog is
    // pointed at it, so that from here on the form always has a number for a.dic and
    // anadir_a_array to work with. Entries of a direct dictionary are carried over; otherwise the
    // form starts with an empty /Fields.
    if (!af || !es_referencia_a(*af, acroform)) {
        Diccionario nuevo;
        if (af && std::holds_alternative<Diccionario>(af->v))
            nuevo = std::get<Diccionario>(af->v);
        else
            nuevo.poner("Fields", Arreglo{});
        acroform = Ref{a.reservar(), 0};
        a.poner(acroform.num, 0, std::move(nuevo));
        catalogo.poner("AcroForm", acroform);
        a.poner(raiz.num, raiz.gen, std::move(catalogo));
    }
    Diccionario formulario = a.dic(acroform.num, acroform.gen);
    int64_t flags = 0;
    if (auto *sf = formulario.buscar("SigFlags"))
        if (auto *i = std::get_if<int64_t>(&sf->v))
            flags = *i;
    // Bits that were already set are kept: 4 becomes 7, and a missing or non-integer value becomes
    // 3.
    formulario.poner("SigFlags", flags | 3);
    a.poner(acroform.num, acroform.gen, std::move(formulario));

    QPDF &q = a.doc.qpdf();
    if (auto *e = std::get_if<CampoExistente>(&campo)) {
        // The list and the type come from the loaded document, whereas the dictionary changed
        // below comes from the update.
        auto lista = con_error_propio([&] { return campos(q); });
        auto it = std::find_if(lista.begin(), lista.end(),
                               [&](const CampoTerminal &c) { return c.nombre == e->nombre; });
        if (it == lista.end())
            throw Error("no existe el campo «" + e->nombre + "»");
        if (tipo_campo(q, it->num, it->gen) != "Sig")
            throw Error("el campo «" + e->nombre + "» no es de firma");
        Diccionario d = a.dic(it->num, it->gen);
        // Presence alone decides: a /V of any type refuses the field, so that an existing value is
        // not overwritten.
        if (d.buscar("V"))
            throw Error("el campo «" + e->nombre + "» ya está firmado");
        d.poner("V", Ref{firma, 0});
        // Starts as the field itself, for a field merged with its widget. Otherwise
        // es_referencia_a overwrites it with the first kid, which must be a reference because the
        // appearance is later stored under that number. Further kids are not looked at.
        Ref widget{it->num, it->gen};
        bool propio = false;
        if (auto *st = d.buscar("Subtype"))
            if (auto *n = std::get_if<Nombre>(&st->v))
                propio = n->bytes == "Widget";
        if (!propio) {
            const Objeto *kids = d.buscar("Kids");
            const Arreglo *arr = kids ? std::get_if<Arreglo>(&kids->v) : nullptr;
            if (!arr || arr->empty() || !es_referencia_a(arr->front(), widget))
                throw Error("el campo no tiene widget");
        }
        a.poner(it->num, it->gen, std::move(d));
        auto [w, h] = medidas_rect(a.dic(widget.num, widget.gen));
        return {Ref{it->num, it->gen}, widget, w, h};
    }

    const auto &n = std::get<CampoNuevo>(campo);
    auto paginas = con_error_propio([&] { return QPDFPageDocumentHelper(q).getAllPages(); });
    // The index counts from 0 but the message from 1: page 3 of a three-page document is reported
    // as 4. Widening before the addition keeps the largest index from wrapping to 0.
    if (n.pagina >= paginas.size())
        throw Error(formatear("el documento tiene {} páginas; no existe la {}", paginas.size(),
                              static_cast<uint64_t>(n.pagina) + 1));
    auto pag = paginas[n.pagina].getObjectHandle();
    Ref pagina{static_cast<uint32_t>(pag.getObjectID()),
               static_cast<uint16_t>(pag.getGeneration())};
    std::string nombre = n.nombre ? *n.nombre : nombre_libre(q, prefijo);
    // Matters for a name given by the caller; one from nombre_libre is free already.
    if (con_error_propio([&] { return nombres(q); }).count(nombre))
        throw Error("ya existe un campo «" + nombre + "»");
    std::array<float, 4> caja = n.caja.value_or(std::array<float, 4>{0, 0, 0, 0});
    Diccionario d;
    d.poner("Type", nombre_("Annot"));
    d.poner("Subtype", nombre_("Widget"));
    d.poner("FT", nombre_("Sig"));
    d.poner("T", texto(nombre));
    d.poner("Rect", Arreglo{caja[0], caja[1], caja[2], caja[3]});
    d.poner("F", 132);
    d.poner("P", pagina);
    // The signature dictionary has only a reserved number at this point; its text is stored under
    // that number later.
    d.poner("V", Ref{firma, 0});
    Ref nuevo{a.reservar(), 0};
    a.poner(nuevo.num, 0, std::move(d));
    // The new object is field and widget in one, so it has to be listed twice: in /Annots for the
    // page and in /Fields for the form. Both calls reread their dictionary through the update and
    // so keep the changes made above.
    anadir_a_array(a, pagina.num, pagina.gen, "Annots", nuevo);
    anadir_a_array(a, acroform.num, acroform.gen, "Fields", nuevo);
    float w = n.caja ? std::fabs(caja[2] - caja[0]) : 0,
          h = n.caja ? std::fabs(caja[3] - caja[1]) : 0;
    return {nuevo, nuevo, w, h};
}

// `cabeza` must open the dictionary with "<<" and leave it open, since the closing ">>" is added
// here. The two placeholders come before `extra`: cerrar_huecos takes the first match, so a reason
// or location that happens to contain "/Contents <" cannot be mistaken for the real one. Each
// reserved byte takes two hexadecimal digits, so 12,000 bytes give 24,000 zeros.
Bytes diccionario_firma(const std::string &cabeza, size_t reserva, const Diccionario &extra) {
    Bytes r(cabeza.begin(), cabeza.end());
    r.push_back(' ');
    r.insert(r.end(), HUECO_RANGO.begin(), HUECO_RANGO.end());
    const std::string_view contents = " /Contents <";
    r.insert(r.end(), contents.begin(), contents.end());
    r.insert(r.end(), 2 * reserva, '0');
    r.push_back('>');
    for (const auto &e : extra.entradas) {
        r.push_back(' ');
        ser_nombre(e.clave, r);
        r.push_back(' ');
        ser(e.valor, r);
    }
    const std::string_view fin = " >>";
    r.insert(r.end(), fin.begin(), fin.end());
    return r;
}

// Consumes the update, so every object must have been stored before this call. `firma` must be one
// of the written numbers, or the offset lookup throws.
Huecos cerrar_huecos(Actualizacion &&a, uint32_t firma) {
    auto escrito = std::move(a).escribir();
    Huecos h;
    h.bytes = std::move(escrito.bytes);
    // Searching from this object's own offset skips the /Contents of earlier signatures in the
    // original bytes.
    size_t desde = escrito.posiciones.at(firma);
    size_t rango = buscar(h.bytes, desde, HUECO_RANGO);
    if (rango == std::string::npos)
        throw Error("hueco de ByteRange no encontrado");
    size_t c = buscar(h.bytes, desde, "/Contents <");
    if (c == std::string::npos)
        throw Error("hueco de Contents no encontrado");
    // "/Contents <" has eleven characters, so adding 10 lands on the "<". The placeholder holds
    // only zeros, which makes the next ">" its end.
    h.inicio = c + 10;
    size_t fin = buscar(h.bytes, h.inicio, ">");
    if (fin == std::string::npos)
        throw Error("fin de Contents no encontrado");
    h.fin = fin + 1;
    // The gap between the ranges includes both angle brackets. With "<" at 1000 and 12,000 bytes
    // reserved, the end is 1000 + 24,002 = 25,002; if 300 bytes follow, the text is [0 1000 25002
    // 300].
    std::string texto =
        formatear("/ByteRange [0 {} {} {}]", h.inicio, h.fin, h.bytes.size() - h.fin);
    if (texto.size() > HUECO_RANGO.size())
        throw Error("el archivo es demasiado grande para el hueco de ByteRange");
    // Padding goes after the "]", where PDF allows white space. The example above is 29 characters
    // long and gets 18 spaces, so no offset in the file moves.
    texto.resize(HUECO_RANGO.size(), ' ');
    std::copy(texto.begin(), texto.end(), h.bytes.begin() + static_cast<std::ptrdiff_t>(rango));
    return h;
}

void rellenar_contents(Bytes &bytes, size_t inicio, size_t fin, Trozo der) {
    // The 2 stands for the angle brackets, which stay in place. A shorter value leaves the
    // remaining zeros behind it as padding; a longer one must fail, because growing the gap would
    // shift bytes that /ByteRange and the cross-reference data already describe.
    size_t espacio = fin - inicio - 2;
    if (der.size() * 2 > espacio)
        throw Error(formatear("la firma ocupa {} bytes y solo se reservaron {}: aumenta la reserva",
                              der.size(), espacio / 2));
    auto hex = util::hex(der);
    std::copy(hex.begin(), hex.end(), bytes.begin() + static_cast<std::ptrdiff_t>(inicio) + 1);
}

std::map<Ref, Ref> copiar_alcanzables(Actualizacion &a, QPDF &otro, QPDFObjGen raiz) {
    // Only what the appearance reaches: the helper document's own catalog stays behind.
    std::vector<QPDFObjGen> orden;
    std::set<QPDFObjGen> vistos;
    // An explicit stack of objects and depths replaces recursion. Direct containers are pushed
    // too, because references can hide inside them, but only indirect objects get an entry in
    // `orden`.
    std::vector<std::pair<QPDFObjectHandle, int>> pila{{otro.getObject(raiz), 0}};
    vistos.insert(raiz);
    orden.push_back(raiz);
    con_error_propio([&] {
        while (!pila.empty()) {
            auto [h, prof] = pila.back();
            pila.pop_back();
            if (prof > PROFUNDIDAD_COPIA)
                throw Error("objeto anidado demasiado hondo");
            std::vector<QPDFObjectHandle> hijos;
            if (h.isArray())
                hijos = h.getArrayAsVector();
            else if (h.isDictionary() || h.isStream()) {
                auto d = h.isStream() ? h.getDict() : h;
                for (auto &[k, v] : d.getDictAsMap())
                    hijos.push_back(v);
            }
            for (auto &x : hijos) {
                if (x.isIndirect()) {
                    // Marking an object when it is first met, not when it is popped, keeps shared
                    // objects from being copied twice and ends reference cycles.
                    if (vistos.insert(x.getObjGen()).second) {
                        if (vistos.size() > MAX_COPIADOS)
                            throw Error("demasiados objetos en la apariencia");
                        orden.push_back(x.getObjGen());
                        pila.push_back({x, prof + 1});
                    }
                } else if (x.isArray() || x.isDictionary()) {
                    pila.push_back({x, prof + 1});
                }
            }
        }
    });
    // New numbers follow the source numbering and do not depend on the order of the walk.
    std::sort(orden.begin(), orden.end());
    std::map<Ref, Ref> mapa;
    // Every number is reserved before anything is copied. Objects may refer to later ones or to
    // each other in a cycle, and renumerar can only replace references that are already in the
    // map.
    for (auto og : orden)
        mapa[Ref{static_cast<uint32_t>(og.getObj()), static_cast<uint16_t>(og.getGen())}] =
            Ref{a.reservar(), 0};
    for (auto og : orden) {
        Ref viejo{static_cast<uint32_t>(og.getObj()), static_cast<uint16_t>(og.getGen())};
        a.poner(mapa[viejo].num, 0, renumerar(desde_qpdf(otro.getObject(og)), mapa));
    }
    return mapa;
}

Bytes firmar(std::span<const uint8_t> pdf, const Firmante &firmante, const OpcionesFirma &o) {
    Actualizacion a = Actualizacion::nueva(pdf);
    // An explicit choice wins; otherwise a P-384 key gets SHA-384 and any other key SHA-256. The
    // same digest then serves the signed ranges, the CMS, the time-stamp and the DocMDP reference.
    const Resumen r = o.resumen                                           ? *o.resumen
                      : firmante.algoritmo() == AlgoritmoClave::EcdsaP384 ? Resumen::Sha384
                                                                          : Resumen::Sha256;
    // Read once, so that the date in the appearance and the one in /M are the same instant.
    const auto cuando = o.fecha.value_or(std::chrono::system_clock::now());

    // Only whether it holds a value matters; the 0 inside is not used.
    auto previa = con_error_propio([&] {
        return validacion::firmas_pdf(a.doc.qpdf()).empty() ? std::optional<int>{}
                                                            : std::optional<int>{0};
    });
    if (o.certificar != 0 && previa)
        throw Error("no se puede certificar un documento que ya tiene firmas");
    // A certification with P 1 allows no change at all: a further approval signature would break
    // it without a word.
    if (o.certificar == 0 && previa && certificacion(a.doc.qpdf()) == 1)
        throw Error(
            "el documento está certificado sin permitir cambios (P 1): no admite más firmas");

    // Reserved first because the field's /V has to name the signature dictionary before that
    // exists.
    const uint32_t s = a.reservar();
    CampoPreparado campo = preparar_campo(a, o.campo, s, "Firma");

    X509 *cert = firmante.certificado();
    // Invisible fields measure 0 by 0 and skip the drawing altogether.
    if (campo.ancho > 0.5f && campo.alto > 0.5f) {
        std::string nombre = o.apariencia.nombre ? *o.apariencia.nombre : "";
        auto blanco = [](const std::string &t) {
            return std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isspace(c); });
        };
        // An empty string counts as blank too, so an absent name and one made of spaces both fall
        // back to the certificate's common name.
        if (blanco(nombre))
            nombre = util::nombre_comun(X509_get_subject_name(cert));
        apariencia::DatosApariencia datos;
        datos.nombre = nombre;
        datos.dn = apariencia::nombre_distintivo(X509_get_subject_name(cert));
        datos.motivo = o.motivo;
        datos.ubicacion = o.ubicacion;
        datos.fecha = std::chrono::floor<std::chrono::seconds>(cuando.time_since_epoch()).count();
        auto hecha = apariencia::construir(o.apariencia, datos, campo.ancho, campo.alto);
        // The form comes from a helper document with its own numbering, so its reference has to be
        // translated through the map. The lookup succeeds because the starting object is always
        // among those copied.
        auto mapa = copiar_alcanzables(a, *hecha.doc, hecha.forma);
        Ref forma = mapa.at(Ref{static_cast<uint32_t>(hecha.forma.getObj()),
                                static_cast<uint16_t>(hecha.forma.getGen())});
        // Read back through the update, which already holds the /V set by preparar_campo when
        // field and widget are one object.
        Diccionario widget = a.dic(campo.widget.num, campo.widget.gen);
        Diccionario ap;
        ap.poner("N", forma);
        widget.poner("AP", std::move(ap));
        a.poner(campo.widget.num, campo.widget.gen, std::move(widget));
    }

    Diccionario extra;
    extra.poner("M", Cadena{util::fecha_pdf(cuando), false});
    if (o.motivo)
        extra.poner("Reason", texto(*o.motivo));
    if (o.ubicacion)
        extra.poner("Location", texto(*o.ubicacion));
    if (o.contacto)
        extra.poner("ContactInfo", texto(*o.contacto));
    Diccionario app;
    app.poner("Name", nombre_("Plumara"));
    Diccionario build;
    build.poner("App", std::move(app));
    extra.poner("Prop_Build", std::move(build));
    if (o.certificar != 0) {
        Diccionario params;
        params.poner("Type", nombre_("TransformParams"));
        params.poner("P", static_cast<int64_t>(o.certificar));
        params.poner("V", nombre_("1.2"));
        Diccionario ref;
        ref.poner("Type", nombre_("SigRef"));
        ref.poner("TransformMethod", nombre_("DocMDP"));
        ref.poner("DigestMethod", nombre_(nombre_resumen(r)));
        ref.poner("TransformParams", std::move(params));
        extra.poner("Reference", Arreglo{std::move(ref)});

        const Ref raiz = a.raiz();
        // The catalog must be read again here: preparar_campo may have stored a version with a new
        // /AcroForm, and an older copy would undo it.
        Diccionario catalogo = a.dic(raiz.num, raiz.gen);
        Diccionario perms;
        perms.poner("DocMDP", Ref{s, 0});
        catalogo.poner("Perms", std::move(perms));
        a.poner(raiz.num, raiz.gen, std::move(catalogo));
    }

    size_t reserva = 0;
    if (o.reserva) {
        reserva = *o.reserva;
    } else {
        // A certificate that cannot be encoded is counted as 2000 bytes, so that an estimate never
        // stops the signing.
        auto largo = [](X509 *c) -> size_t {
            try {
                return cms::der_certificado(c).size();
            } catch (const Error &) {
                return 2000;
            }
        };
        // An upper estimate, since the space cannot grow later. A certificate of 1500 bytes, a
        // time-stamp server and two chain certificates of 1200 give 1500 + 3000 + 9000 + 2400 =
        // 15,900 bytes, or 31,800 digits.
        reserva = largo(cert) + 3000 + (o.tsa ? 9000 : 0);
        for (auto &c : firmante.cadena())
            reserva += largo(c.get());
    }

    a.crudos[s] = diccionario_firma(
        "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached", reserva, extra);
    Huecos h = cerrar_huecos(std::move(a), s);
    // Must come after cerrar_huecos: the filled /ByteRange lies inside the first range and is
    // itself signed. Only the bracketed gap stays out of the digest, which is why the CMS can be
    // written there afterwards without changing what was signed.
    const Trozo trozos[] = {Trozo(h.bytes).first(h.inicio), Trozo(h.bytes).subspan(h.fin)};
    Bytes resumen = util::calcular_trozos(r, trozos);
    cms::PedirSello sello;
    if (o.tsa)
        sello = [&](Trozo valor) { return tsa::sellar(*o.tsa, r, valor); };
    Bytes der = cms::firmar(firmante, r, resumen, sello);
    rellenar_contents(h.bytes, h.inicio, h.fin, der);
    // A member of a local variable is not moved implicitly; without std::move the whole file would
    // be copied.
    return std::move(h.bytes);
}

// Follows the same path as firmar, with the server's token in place of a CMS made with a local
// key. The field goes on the first page without a box, so a document with no pages is refused by
// preparar_campo.
Bytes sellar_documento(std::span<const uint8_t> pdf, ServidorSello &servidor,
                       const OpcionesSello &o) {
    Actualizacion a = Actualizacion::nueva(pdf);
    const uint32_t s = a.reservar();
    preparar_campo(a, CampoNuevo{o.nombre, 0, std::nullopt}, s, "SelloTiempo");
    a.crudos[s] =
        diccionario_firma("<< /Type /DocTimeStamp /Filter /Adobe.PPKLite /SubFilter /ETSI.RFC3161",
                          o.reserva.value_or(12000), Diccionario{});
    Huecos h = cerrar_huecos(std::move(a), s);
    // tsa::sellar takes one contiguous span, so the two ranges are joined in a copy. That needs
    // memory for nearly the whole file a second time, unlike the digest in place in firmar.
    Bytes datos(h.bytes.begin(), h.bytes.begin() + static_cast<std::ptrdiff_t>(h.inicio));
    datos.insert(datos.end(), h.bytes.begin() + static_cast<std::ptrdiff_t>(h.fin), h.bytes.end());
    Bytes token = tsa::sellar(servidor, o.resumen, datos);
    rellenar_contents(h.bytes, h.inicio, h.fin, token);
    return std::move(h.bytes);
}

} // namespace plumara_core::firma::escritura

// Creating a field with its widget and first appearance; deleting a field with its widgets.

#include "motor/formularios.h"

#include "motor/anotaciones.h"
#include "motor/capas.h"
#include "motor/documento.h"
#include "motor/formularios_interno.h"
#include "motor/plumara_core.h"
#include "motor/unicode.h"

#include <algorithm>

namespace plumara_core::formularios {

namespace {

// The caller passes the leading slash as part of the name, as in "/Tx": newName takes a name in
// that form.
QPDFObjectHandle n(const char *nombre) {
    return QPDFObjectHandle::newName(nombre);
}

QPDFObjectHandle reales(std::initializer_list<float> v) {
    auto r = QPDFObjectHandle::newArray();
    for (float x : v)
        r.appendItem(real(x));
    return r;
}

// Trims by code point and not by byte, so white space that takes several bytes in UTF-8 is tested
// as one character. In a text of spaces only, `a` reaches `b` and the result is empty, which is
// how crear_en spots a blank name.
std::string recortado(const std::string &s) {
    auto u = unicode::utf8_a_u32(s);
    size_t a = 0, b = u.size();
    while (a < b && unicode::es_espacio(u[a]))
        ++a;
    while (b > a && unicode::es_espacio(u[b - 1]))
        --b;
    return unicode::u32_a_utf8(u.substr(a, b - a));
}

// The array under `clave`, changed where it lives (an indirect array in its own object), or a new
// direct one when there is none.
QPDFObjectHandle lista_de(QPDFObjectHandle dic, const char *clave) {
    auto a = dic.getKey(clave);
    if (a.isArray())
        return a;
    a = QPDFObjectHandle::newArray();
    // The handle returned and the entry just stored share one array, so what the caller appends
    // afterwards lands in the document.
    dic.replaceKey(clave, a);
    return a;
}

// Works as lista_de does: getKey follows a reference, so an indirect dictionary is changed in its
// own object, and whoever else refers to it sees the change. A value of another type is replaced
// by an empty dictionary.
QPDFObjectHandle diccionario_de(QPDFObjectHandle dic, const char *clave) {
    auto d = dic.getKey(clave);
    if (d.isDictionary())
        return d;
    d = QPDFObjectHandle::newDictionary();
    dic.replaceKey(clave, d);
    return d;
}

void quitar_refs(QPDFObjectHandle lista, const std::set<QPDFObjGen> &ids) {
    // Goes backwards because eraseItem shifts the later entries down: in [A B B C] with B in
    // `ids`, index 2 goes first and index 1 is still right. A reference listed twice is thus
    // removed twice, and direct entries stay.
    for (int i = lista.getArrayNItems() - 1; i >= 0; --i) {
        auto e = lista.getArrayItem(i);
        if (e.isIndirect() && ids.count(e.getObjGen()))
            lista.eraseItem(i);
    }
}

// Returns the form dictionary ready to take a field. A missing form is made as an indirect object
// under the catalogue, and an existing one gets only the entries it lacks, so its own /DA and
// fonts are kept.
QPDFObjectHandle preparar_acroform(QPDF &q) {
    auto id = acroform_id(q);
    QPDFObjectHandle af;
    if (id) {
        af = q.getObject(*id);
    } else {
        auto d = QPDFObjectHandle::newDictionary();
        d.replaceKey("/Fields", QPDFObjectHandle::newArray());
        af = q.makeIndirectObject(d);
        q.getRoot().replaceKey("/AcroForm", af);
    }
    if (!af.isDictionary())
        throw Error("el formulario del documento no es un diccionario").contexto(DANADO);
    if (!af.hasKey("/DA"))
        af.replaceKey("/DA", QPDFObjectHandle::newString("/Helv 0 Tf 0 g"));
    // The /DA strings written by por_tipo name /Helv, and a viewer looks that name up in the
    // form's /DR. Without this entry the fields would name a font that cannot be found.
    auto fuentes = diccionario_de(diccionario_de(af, "/DR"), "/Font");
    if (!fuentes.hasKey("/Helv"))
        fuentes.replaceKey("/Helv", fuente_helv(q));
    return af;
}

QPDFObjectHandle ap_boton(QPDF &q, const std::string &titulo, float w, float h) {
    // Half the height, kept between 6 and 14, gives the font size. With h = 20 it is 10; a title
    // 40 wide in a button 100 wide starts at x = 30, and the baseline lies at (20 - 7.2) / 2 =
    // 6.4. A title too wide for the button starts at 2 instead of left of the edge.
    const float fs = std::clamp(h / 2, 6.0f, 14.0f);
    const float x = std::max((w - ancho_aprox(titulo, fs)) / 2, 2.0f);
    const float y = (h - 0.72f * fs) / 2;
    using capas::f;
    std::string c = "q 0.9 0.9 0.88 rg 0 0 " + f(w) + " " + f(h) + " re f 0.6 G 1 w 0.5 0.5 " +
                    f(w - 1) + " " + f(h - 1) + " re S Q\nBT /Helv " + f(fs) + " Tf 0 g 1 0 0 1 " +
                    f(x) + " " + f(y) + " Tm " + capas::literal(capas::win_ansi(titulo)) +
                    " Tj ET\n";
    auto s = flujo_nuevo(q);
    s.replaceStreamData(c, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    auto d = s.getDict();
    d.replaceKey("/Type", n("/XObject"));
    d.replaceKey("/Subtype", n("/Form"));
    d.replaceKey("/BBox",
                 QPDFObjectHandle::newArray({QPDFObjectHandle::newInteger(0),
                                             QPDFObjectHandle::newInteger(0), real(w), real(h)}));
    // The appearance is a form XObject, which looks up /Helv in its own /Resources, so the font is
    // named here as well as in the form's /DR.
    auto fuentes = QPDFObjectHandle::newDictionary();
    fuentes.replaceKey("/Helv", fuente_helv(q));
    auto recursos = QPDFObjectHandle::newDictionary();
    recursos.replaceKey("/Font", fuentes);
    d.replaceKey("/Resources", recursos);
    return s;
}

// Reads the second option; the first is the title. "uri: abc" gives a /URI action for "abc", since
// the rest is trimmed again. The match is case-sensitive, and an unknown or missing action gives
// nothing, so the button is made without /A.
std::optional<QPDFObjectHandle> accion_boton(const std::vector<std::string> &opciones) {
    if (opciones.size() < 2)
        return std::nullopt;
    const std::string a = recortado(opciones[1]);
    auto d = QPDFObjectHandle::newDictionary();
    if (a == "restablecer") {
        d.replaceKey("/S", n("/ResetForm"));
        return d;
    }
    if (a.rfind("uri:", 0) == 0) {
        d.replaceKey("/S", n("/URI"));
        d.replaceKey("/URI", QPDFObjectHandle::newString(recortado(a.substr(4))));
        return d;
    }
    return std::nullopt;
}

// The kind's own entries of the field and of the widget.
void por_tipo(QPDF &q, const NuevoCampo &c, bool se_une, QPDFObjectHandle campo,
              QPDFObjectHandle widget, float w, float h) {
    // A negative size becomes 0, which in a PDF /DA asks the viewer to choose the size itself.
    auto da =
        QPDFObjectHandle::newString("/Helv " + capas::f(std::max(c.tamano, 0.0f)) + " Tf 0 g");
    switch (c.tipo) {
    case TipoCampo::Texto:
        campo.replaceKey("/FT", n("/Tx"));
        campo.replaceKey("/DA", da);
        break;
    case TipoCampo::Casilla:
    case TipoCampo::Opcion: {
        campo.replaceKey("/FT", n("/Btn"));
        // A button that joins a group must not reset the group's choice: the value belongs to the
        // existing parent field, and crear_en does not use `campo` in that case.
        if (!se_une)
            campo.replaceKey("/V", n("/Off"));
        const std::string on = c.opciones.empty() ? "Sí" : c.opciones[0];
        const bool radio = c.tipo == TipoCampo::Opcion;
        auto ap_on = ap_casilla(q, radio, true, w, h);
        auto ap_off = ap_casilla(q, radio, false, w, h);
        auto estados = QPDFObjectHandle::newDictionary();
        // The key of the "on" appearance is the state's name: /AS must repeat it to show the
        // button as on, and casilla_u_opcion accepts it as a value. With no options it is "Sí".
        // The escaped form from getName is used because dictionary keys need it.
        estados.replaceKey(nombre(on).getName(), q.getObject(ap_on));
        estados.replaceKey("/Off", q.getObject(ap_off));
        auto ap = QPDFObjectHandle::newDictionary();
        ap.replaceKey("/N", estados);
        widget.replaceKey("/AP", ap);
        widget.replaceKey("/AS", n("/Off"));
        break;
    }
    case TipoCampo::Combo:
    case TipoCampo::Lista: {
        campo.replaceKey("/FT", n("/Ch"));
        auto opt = QPDFObjectHandle::newArray();
        for (const auto &o : c.opciones)
            opt.appendItem(documento::cadena(o));
        campo.replaceKey("/Opt", opt);
        campo.replaceKey("/DA", da);
        break;
    }
    case TipoCampo::Boton: {
        campo.replaceKey("/FT", n("/Btn"));
        // The first option is tested trimmed but used as given: "  " falls back to "Botón", while
        // " Enviar " keeps its spaces.
        const std::string titulo =
            !c.opciones.empty() && !recortado(c.opciones[0]).empty() ? c.opciones[0] : "Botón";
        // This handle shares the /MK that crear_en has already put into the widget, so the caption
        // and background join its border colour. The call therefore has to come after /MK is set.
        auto mk = widget.getKey("/MK");
        mk.replaceKey("/CA", documento::cadena(titulo));
        mk.replaceKey("/BG", reales({0.9f, 0.9f, 0.88f}));
        auto ap = QPDFObjectHandle::newDictionary();
        ap.replaceKey("/N", ap_boton(q, titulo, w, h));
        widget.replaceKey("/AP", ap);
        if (auto a = accion_boton(c.opciones))
            widget.replaceKey("/A", *a);
        break;
    }
    case TipoCampo::Firma:
        campo.replaceKey("/FT", n("/Sig"));
        break;
    }
}

// Check boxes, radio buttons and push buttons all have /FT /Btn, and combos and lists both have
// /Ch; these bits are what tells them apart. A plain check box or list gets none of them, so its
// flags are 0 unless it is required.
int64_t banderas_de(const NuevoCampo &c) {
    int64_t f = c.obligatorio ? ff::OBLIGATORIO : 0;
    if (c.tipo == TipoCampo::Texto && c.multilinea)
        f |= ff::MULTILINEA;
    if (c.tipo == TipoCampo::Opcion)
        f |= ff::SIN_APAGAR | ff::RADIO;
    if (c.tipo == TipoCampo::Boton)
        f |= ff::PULSADOR;
    if (c.tipo == TipoCampo::Combo)
        f |= ff::COMBO;
    return f;
}

void crear_en(QPDF &q, const NuevoCampo &c) {
    auto recorte = recortado(c.nombre);
    // A dot separates the levels of a full field name, so "a.b" would read as a field b inside a.
    // The name is trimmed only for this test: below it is compared and stored with its spaces.
    if (recorte.empty() || c.nombre.find('.') != std::string::npos)
        throw Error("el nombre del campo no puede estar vacío ni contener puntos");
    auto paginas = anotaciones::paginas(q);
    // `pagina` counts from 0 and the message from 1: with three pages, 3 is refused as page 4.
    if (c.pagina >= paginas.size())
        throw Error(formatear("la página {} no existe", c.pagina + 1));

    // A radio button joins a radio group of the same name; any other name in use is refused, so
    // that no text field or merged field-widget gets /Kids.
    std::optional<QPDFObjGen> grupo;
    for (const auto &t : terminales(q)) {
        if (t.nombre != c.nombre)
            continue;
        if (c.tipo == TipoCampo::Opcion && tipo_de(q, t.campo) == TipoCampo::Opcion &&
            q.getObject(t.campo).hasKey("/Kids"))
            grupo = t.campo;
        else
            throw Error(formatear("ya existe un campo llamado «{}»", c.nombre));
        break;
    }
    auto af = preparar_acroform(q);

    const auto &r = c.rect;
    const float w = r[2] - r[0], h = r[3] - r[1];
    // Written as a negation so that a NaN coordinate, which makes each comparison false, is
    // refused too. Swapped corners give a negative size and fail here as well.
    if (!(w >= 2 && h >= 2))
        throw Error("el campo es demasiado pequeño");

    // Takes an object number before the widget is complete. /Annots and /Kids can refer to it at
    // once, and replaceObject later puts the finished dictionary under the same number.
    auto reservado = q.makeIndirectObject(QPDFObjectHandle::newNull());
    auto widget = QPDFObjectHandle::newDictionary();
    widget.replaceKey("/Type", n("/Annot"));
    widget.replaceKey("/Subtype", n("/Widget"));
    widget.replaceKey("/Rect", reales({r[0], r[1], r[2], r[3]}));
    widget.replaceKey("/P", q.getObject(paginas[c.pagina]));
    // Bit value 4 is the Print flag of a PDF annotation; without it the widget would show on
    // screen but not on paper.
    widget.replaceKey("/F", QPDFObjectHandle::newInteger(4));
    auto mk = QPDFObjectHandle::newDictionary();
    mk.replaceKey("/BC", reales({0.6f, 0.6f, 0.6f}));
    widget.replaceKey("/MK", mk);

    auto campo = QPDFObjectHandle::newDictionary();
    por_tipo(q, c, grupo.has_value(), campo, widget, w, h);
    if (c.info)
        campo.replaceKey("/TU", documento::cadena(*c.info));

    // The annotations are copied into a new array, which replaces the page's entry at the end. An
    // indirect /Annots array is therefore left as it was, and entries keep their order with the
    // new widget last.
    auto pagina = q.getObject(paginas[c.pagina]);
    auto viejas = deref(q, pagina.getKey("/Annots"));
    auto annots = QPDFObjectHandle::newArray();
    if (viejas.isArray())
        for (auto e : viejas.getArrayAsVector())
            annots.appendItem(e);
    annots.appendItem(reservado);

    const auto ref = reservado.getObjGen();
    // Three layouts follow. Here the widget becomes one more kid of a group that already has its
    // type, name, flags and value, so it needs only /Parent.
    if (grupo) {
        auto g = q.getObject(*grupo);
        widget.replaceKey("/Parent", g);
        q.replaceObject(ref, widget);
        lista_de(g, "/Kids").appendItem(q.getObject(ref));
    } else if (c.tipo == TipoCampo::Opcion) {
        campo.replaceKey("/T", documento::cadena(c.nombre));
        campo.replaceKey("/Ff", QPDFObjectHandle::newInteger(banderas_de(c)));
        auto kids = QPDFObjectHandle::newArray();
        kids.appendItem(reservado);
        campo.replaceKey("/Kids", kids);
        auto g = q.makeIndirectObject(campo);
        widget.replaceKey("/Parent", g);
        q.replaceObject(ref, widget);
        lista_de(af, "/Fields").appendItem(g);
    } else {
        // A field with a single widget is stored as one dictionary, so the entries that por_tipo
        // put into `campo` move into the widget, and the same reference serves both /Annots and
        // /Fields.
        for (const auto &k : campo.getKeys())
            widget.replaceKey(k, campo.getKey(k));
        widget.replaceKey("/T", documento::cadena(c.nombre));
        widget.replaceKey("/Ff", QPDFObjectHandle::newInteger(banderas_de(c)));
        q.replaceObject(ref, widget);
        lista_de(af, "/Fields").appendItem(q.getObject(ref));
        // The appearance is built only after replaceObject, because ap_texto gets the object's
        // number, as field and as widget, and would find a null there before. Combos and texts
        // start with an empty value.
        if (c.tipo == TipoCampo::Texto || c.tipo == TipoCampo::Combo) {
            auto ap = QPDFObjectHandle::newDictionary();
            ap.replaceKey("/N", q.getObject(ap_texto(q, ref, ref, "", c.multilinea)));
            q.getObject(ref).replaceKey("/AP", ap);
        }
    }
    pagina.replaceKey("/Annots", annots);
}

} // namespace

// Works on a document loaded from `bytes` and returns a new file. A check that fails part of the
// way leaves nothing half done for the caller, since saving comes last.
std::vector<uint8_t> crear_campo(std::span<const uint8_t> bytes, const NuevoCampo &c) {
    auto pdf = cargar_para_modificar(bytes);
    con_error_propio([&] { crear_en(pdf.qpdf(), c); });
    return guardar_objetos(std::move(pdf));
}

std::vector<uint8_t> eliminar_campo(std::span<const uint8_t> bytes, const std::string &nombre) {
    auto pdf = cargar_para_modificar(bytes);
    auto &q = pdf.qpdf();
    con_error_propio([&] {
        auto todas = terminales(q);
        auto it = std::find_if(todas.begin(), todas.end(),
                               [&](const Terminal &t) { return t.nombre == nombre; });
        if (it == todas.end())
            throw Error(formatear("no existe el campo «{}»", nombre));
        // For a field merged with its widget both ids are the same, and the set holds it once.
        std::set<QPDFObjGen> ids(it->widgets.begin(), it->widgets.end());
        ids.insert(it->campo);
        // Each page is searched, since the widgets of one field may lie on several. Direct
        // annotations and those of other fields are kept in order; a page without /Annots gets an
        // empty array.
        for (auto p : anotaciones::paginas(q)) {
            auto pagina = q.getObject(p);
            auto viejas = deref(q, pagina.getKey("/Annots"));
            auto annots = QPDFObjectHandle::newArray();
            if (viejas.isArray())
                for (auto e : viejas.getArrayAsVector())
                    if (!e.isIndirect() || !ids.count(e.getObjGen()))
                        annots.appendItem(e);
            pagina.replaceKey("/Annots", annots);
        }
        // Only the field itself leaves the tree. It is listed in its parent's /Kids or, when it
        // has no parent, in the form's /Fields, so just one of the two is edited.
        const std::set<QPDFObjGen> solo{it->campo};
        auto campo = q.getObject(it->campo);
        if (auto padre = campo.getKey("/Parent"); padre.isIndirect()) {
            if (!padre.isDictionary())
                throw Error("el padre del campo no es un diccionario").contexto(DANADO);
            quitar_refs(lista_de(padre, "/Kids"), solo);
        } else if (auto af = acroform_id(q)) {
            auto d = q.getObject(*af);
            if (!d.isDictionary())
                throw Error("el formulario del documento no es un diccionario").contexto(DANADO);
            quitar_refs(lista_de(d, "/Fields"), solo);
        }
    });
    // Has to follow the removals above: until then the pages and the form still lead to the field
    // and its widgets.
    pdf.descartar_inalcanzables();
    return guardar_objetos(std::move(pdf));
}

} // namespace plumara_core::formularios

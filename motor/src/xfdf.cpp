/*
 * Writes the frame around an XFDF list and reads XFDF text with libxml2's streaming reader. inicio
 * and fin must get the same lista, with the items written between them. leer walks the nodes in
 * document order and hands them to the callback, which may throw, since a unique_ptr owns the
 * reader. A fault shows only when the walk reaches it, so the callback may already have run when
 * leer fails.
 */
#include "motor/xfdf.h"

#include "motor/documento.h"
#include "motor/error.h"

#include <limits>
#include <memory>

#include <libxml/xmlreader.h>

namespace plumara_core::xfdf {

namespace {

struct LiberarLector {
    void operator()(xmlTextReaderPtr r) const noexcept { xmlFreeTextReader(r); }
};

// The first error the reader reports; nothing goes to standard error.
void guardar_error(void *destino, xmlErrorPtr e) {
    auto *mensaje = static_cast<std::string *>(destino);
    // The empty check keeps the first error, as later ones often just follow from it. The newline
    // that ends libxml2's messages is removed so that the line number can follow.
    if (e && e->level >= XML_ERR_ERROR && mensaje->empty() && e->message) {
        *mensaje = e->message;
        while (!mensaje->empty() && (mensaje->back() == '\n' || mensaje->back() == ' '))
            mensaje->pop_back();
        *mensaje += " (línea " + std::to_string(e->line) + ")";
    }
}

std::string texto_de(const xmlChar *c) {
    return c ? std::string(reinterpret_cast<const char *>(c)) : std::string();
}

std::string local(std::string nombre) {
    if (auto p = nombre.rfind(':'); p != std::string::npos)
        nombre.erase(0, p + 1);
    return nombre;
}

// An attribute's value from its text children alone: entity references are not followed.
std::string valor_atributo(xmlTextReaderPtr r) {
    // A namespace declaration is no attribute node and has no children to join, so its value comes
    // straight from the reader.
    if (xmlTextReaderIsNamespaceDecl(r) == 1)
        return texto_de(xmlTextReaderConstValue(r));
    auto *nodo = xmlTextReaderCurrentNode(r);
    if (!nodo || nodo->type != XML_ATTRIBUTE_NODE)
        return {};
    std::string v;
    // Entity references split the value into several children: with an entity x declared, a&x;b
    // gives ab.
    for (auto *h = nodo->children; h; h = h->next)
        if (h->type == XML_TEXT_NODE && h->content)
            v += reinterpret_cast<const char *>(h->content);
    return v;
}

} // namespace

std::string inicio(const char *lista) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xfdf xmlns=\"") + ESPACIO +
           "\" xml:space=\"preserve\">\n<" + lista + ">\n";
}

std::string fin(const char *lista) {
    return std::string("</") + lista + ">\n</xfdf>\n";
}

std::string xml(const std::string &texto) {
    return documento::xml_escape(texto);
}

void leer(std::string_view texto, const std::function<void(const Nodo &)> &f) {
    // xmlReaderForMemory takes the length as an int, which a larger size would not fit.
    if (texto.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        throw Error("el texto es demasiado grande").contexto("XFDF mal formado");
    // No NOENT (entities stay references), no DTDLOAD or DTDVALID, no HUGE; NONET for anything that
    // would still try the network.
    const int opciones = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    std::unique_ptr<xmlTextReader, LiberarLector> r(xmlReaderForMemory(
        texto.data(), static_cast<int>(texto.size()), nullptr, "UTF-8", opciones));
    if (!r)
        throw Error("no se pudo preparar el lector").contexto("XFDF mal formado");
    std::string mensaje;
    xmlTextReaderSetStructuredErrorHandler(r.get(), guardar_error, &mensaje);
    xmlTextReaderSetParserProp(r.get(), XML_PARSER_SUBST_ENTITIES, 0);
    xmlTextReaderSetParserProp(r.get(), XML_PARSER_LOADDTD, 0);
    xmlTextReaderSetParserProp(r.get(), XML_PARSER_VALIDATE, 0);

    // One Nodo serves every call and is cleared for each node, so f must copy what it wants to
    // keep.
    Nodo n;
    int estado;
    while ((estado = xmlTextReaderRead(r.get())) == 1) {
        n.atributos.clear();
        n.texto.clear();
        n.nombre.clear();
        switch (xmlTextReaderNodeType(r.get())) {
        case XML_READER_TYPE_ELEMENT: {
            // Asked before moving to the attributes, where the reader no longer answers for the
            // element. An empty tag gives one Vacio and no Fin; a start tag directly followed by
            // its end tag gives Inicio and then Fin.
            n.tipo = xmlTextReaderIsEmptyElement(r.get()) == 1 ? Nodo::Vacio : Nodo::Inicio;
            n.nombre = local(texto_de(xmlTextReaderConstName(r.get())));
            while (xmlTextReaderMoveToNextAttribute(r.get()) == 1) {
                auto nombre = local(texto_de(xmlTextReaderConstName(r.get())));
                auto valor = valor_atributo(r.get());
                bool visto = false;
                for (auto &[k, v] : n.atributos)
                    if (k == nombre) {
                        // Prefixes are gone by now, so x:name and name collide too; the later
                        // value takes the earlier one's place in the order.
                        v = valor;
                        visto = true;
                    }
                if (!visto)
                    n.atributos.emplace_back(std::move(nombre), std::move(valor));
            }
            xmlTextReaderMoveToElement(r.get());
            f(n);
            break;
        }
        case XML_READER_TYPE_END_ELEMENT:
            n.tipo = Nodo::Fin;
            n.nombre = local(texto_de(xmlTextReaderConstName(r.get())));
            f(n);
            break;
        // An entity reference cuts text into pieces: a&x;b arrives as Texto a, Entidad x, Texto b.
        case XML_READER_TYPE_TEXT:
        case XML_READER_TYPE_WHITESPACE:
        case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
            n.tipo = Nodo::Texto;
            n.texto = texto_de(xmlTextReaderConstValue(r.get()));
            f(n);
            break;
        case XML_READER_TYPE_ENTITY_REFERENCE:
            n.tipo = Nodo::Entidad;
            n.nombre = texto_de(xmlTextReaderConstName(r.get()));
            f(n);
            break;
        default:
            break;
        }
    }
    // 0 is the end of the document and anything else a failure; mensaje is still empty when no
    // error was reported.
    if (estado != 0)
        throw Error(mensaje.empty() ? std::string("error de lectura") : mensaje)
            .contexto("XFDF mal formado");
}

} // namespace plumara_core::xfdf

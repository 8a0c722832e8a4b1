/*
 * Reads a document's descriptive properties and changes four of them. Both start from the
 * trailer's information dictionary, but a change also writes a new XMP packet as the catalogue's
 * /Metadata. The dictionary leads: it is updated first and the packet is made from what it then
 * holds, so the order of those steps matters.
 */
#include "motor/documento.h"

#include "motor/error.h"
#include "motor/plumara_core.h"

#include <utility>

namespace plumara_core::documento {

namespace {

// The catch works per entry, so one damaged value leaves the others readable.
std::optional<std::string> entrada(QPDFObjectHandle dic, const char *clave) {
    try {
        return leer_cadena(dic.getKey(clave));
    } catch (const std::exception &) {
        return std::nullopt; // a damaged object reads as a missing entry
    }
}

// "D:20250307090500Z" -> "2025-03-07T09:05:00Z".
std::string fecha_xmp(const std::string &pdf) {
    // The positions are fixed and nothing is parsed: the year starts at 2, after "D:", and the
    // month at 6. The Z is added, not read, so the input must be a full date in UTC.
    return pdf.substr(2, 4) + "-" + pdf.substr(6, 2) + "-" + pdf.substr(8, 2) + "T" +
           pdf.substr(10, 2) + ":" + pdf.substr(12, 2) + ":" + pdf.substr(14, 2) + "Z";
}

// The texts go in as given, so the caller must have escaped them for XML. An empty one still gets
// its element.
std::string paquete_xmp(const std::string &titulo, const std::string &autor,
                        const std::string &asunto, const std::string &palabras,
                        const std::string &fecha) {
    std::string x;
    x += "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
    x += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
    x += "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
         "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n";
    x += "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + titulo +
         "</rdf:li></rdf:Alt></dc:title>\n";
    x += "<dc:creator><rdf:Seq><rdf:li>" + autor + "</rdf:li></rdf:Seq></dc:creator>\n";
    x += "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" + asunto +
         "</rdf:li></rdf:Alt></dc:description>\n";
    // The producer name repeats the literal that fijar_propiedades writes to /Producer; the two
    // must change together.
    x += "<pdf:Keywords>" + palabras + "</pdf:Keywords><pdf:Producer>Plumara</pdf:Producer>" +
         "<xmp:ModifyDate>" + fecha + "</xmp:ModifyDate><xmp:MetadataDate>" + fecha +
         "</xmp:MetadataDate>\n";
    x += "</rdf:Description></rdf:RDF></x:xmpmeta>\n";
    x += "<?xpacket end=\"w\"?>";
    return x;
}

// The indirect information dictionary, made when missing. A direct one is moved into a new
// object with its entries, so /Creator, /CreationDate and the rest survive.
QPDFObjectHandle diccionario_info(QPDF &q) {
    auto trailer = q.getTrailer();
    auto info = trailer.getKey("/Info");
    if (info.isIndirect()) {
        if (!info.isDictionary())
            throw Error("el diccionario de información del documento no es válido");
        return info;
    }
    auto nuevo = q.makeIndirectObject(info.isDictionary() ? info.shallowCopy()
                                                          : QPDFObjectHandle::newDictionary());
    // Without this the trailer would keep its old value and nothing would refer to the new object.
    trailer.replaceKey("/Info", nuevo);
    return nuevo;
}

} // namespace

Propiedades propiedades(std::span<const uint8_t> bytes) {
    auto pdf = cargar_para_modificar(bytes);
    QPDF &q = pdf.qpdf();
    Propiedades p;
    auto info = q.getTrailer().getKey("/Info");
    if (info.isDictionary()) {
        p.titulo = entrada(info, "/Title");
        p.autor = entrada(info, "/Author");
        p.asunto = entrada(info, "/Subject");
        p.palabras_clave = entrada(info, "/Keywords");
        p.creador = entrada(info, "/Creator");
        p.productor = entrada(info, "/Producer");
        p.creacion = entrada(info, "/CreationDate");
        p.modificacion = entrada(info, "/ModDate");
    }
    p.version_pdf = q.getPDFVersion();
    // An unreadable page tree fails the whole call, unlike a damaged information entry.
    try {
        p.paginas = q.getAllPages().size();
    } catch (const std::exception &e) {
        throw Error(e.what()).contexto("no se pudo leer el árbol de páginas");
    }
    p.cifrado = q.isEncrypted();
    return p;
}

// Each text has three cases: none keeps the entry, an empty one removes it, any other replaces it.
std::vector<uint8_t> fijar_propiedades(std::span<const uint8_t> bytes,
                                       const std::optional<std::string> &titulo,
                                       const std::optional<std::string> &autor,
                                       const std::optional<std::string> &asunto,
                                       const std::optional<std::string> &palabras) {
    auto pdf = cargar_para_modificar(bytes);
    QPDF &q = pdf.qpdf();
    try {
        auto info = diccionario_info(q);
        const std::pair<const char *, const std::optional<std::string> *> valores[] = {
            {"/Title", &titulo},
            {"/Author", &autor},
            {"/Subject", &asunto},
            {"/Keywords", &palabras}};
        for (const auto &[clave, valor] : valores) {
            if (!*valor)
                continue;
            if ((*valor)->empty())
                info.removeKey(clave);
            else
                info.replaceKey(clave, cadena(**valor));
        }
        // One reading of the clock serves both /ModDate and the packet, so their dates agree.
        std::string fecha = fecha_pdf_ahora();
        info.replaceKey("/ModDate", cadena(fecha));
        info.replaceKey("/Producer", cadena("Plumara"));

        // The packet repeats what the dictionary now holds, kept values included.
        auto texto = [&](const char *clave) {
            // A missing or removed entry gives an empty text. The escaping here is what
            // paquete_xmp relies on.
            return xml_escape(entrada(info, clave).value_or(""));
        };
        auto flujo = QPDFObjectHandle::newStream(
            &q, paquete_xmp(texto("/Title"), texto("/Author"), texto("/Subject"),
                            texto("/Keywords"), fecha_xmp(fecha)));
        flujo.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
        flujo.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
        // The new stream takes the place of an earlier packet whole; nothing is carried over from
        // it.
        q.getRoot().replaceKey("/Metadata", flujo);
    } catch (const Error &) {
        // An Error, such as the one from diccionario_info, has its own message and goes on without
        // the added context.
        throw;
    } catch (const std::exception &e) {
        throw Error(e.what()).contexto("no se pudieron cambiar las propiedades");
    }
    // Saving takes over the document, so q must not be used after this.
    return guardar_objetos(std::move(pdf));
}

} // namespace plumara_core::documento

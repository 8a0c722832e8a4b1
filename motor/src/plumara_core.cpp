#include "plumara_core.h"

#include "guardia.h"

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFWriter.hh>

namespace plumara_core {

namespace {

constexpr const char *PROTEGIDO =
    "el documento está protegido: ábrelo con su contraseña antes de modificarlo";

bool tiene_flujos_de_objetos(QPDF &q) {
    for (const auto &[og, entrada] : q.getXRefTable())
        if (entrada.getType() == 2)
            return true;
    return false;
}

} // namespace

std::string nombre_de_tipo(QPDFObjectHandle o) {
    switch (o.getTypeCode()) {
    case ::ot_null:
        return "nulo";
    case ::ot_boolean:
        return "booleano";
    case ::ot_integer:
        return "entero";
    case ::ot_real:
        return "número real";
    case ::ot_string:
        return "cadena";
    case ::ot_name:
        return "nombre";
    case ::ot_array:
        return "arreglo";
    case ::ot_dictionary:
        return "diccionario";
    case ::ot_stream:
        return "flujo";
    case ::ot_operator:
        return "operador";
    case ::ot_inlineimage:
        return "imagen en línea";
    default:
        return "objeto no válido";
    }
}

bool xref_en_flujo(QPDF &q) {
    return q.getTrailer().getKey("/Type").isNameAndEquals("/XRef");
}

DocumentoObjetos DocumentoObjetos::leer(std::vector<uint8_t> bytes, const std::string &contrasena) {
    return leer_compartidos(std::make_shared<const std::vector<uint8_t>>(std::move(bytes)),
                            contrasena);
}

DocumentoObjetos
DocumentoObjetos::leer_compartidos(std::shared_ptr<const std::vector<uint8_t>> bytes,
                                   const std::string &contrasena) {
    DocumentoObjetos pdf;
    pdf.bytes_ = std::move(bytes);
    pdf.qpdf_ = QPDF::create();
    pdf.qpdf_->setSuppressWarnings(true);
    // Such a stream would make qpdf allocate for entries that cannot exist; the file is read by
    // scanning its objects instead.
    if (guardia::xref_inverosimil(*pdf.bytes_))
        pdf.qpdf_->setIgnoreXRefStreams(true);
    pdf.qpdf_->processMemoryFile("PDF", reinterpret_cast<const char *>(pdf.bytes_->data()),
                                 pdf.bytes_->size(), contrasena.c_str());
    return pdf;
}

DocumentoObjetos cargar_para_modificar(std::span<const uint8_t> bytes) {
    DocumentoObjetos pdf;
    try {
        pdf = DocumentoObjetos::leer(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    } catch (const QPDFExc &e) {
        if (e.getErrorCode() == qpdf_e_password)
            throw Error(PROTEGIDO);
        throw Error(e.getMessageDetail().empty() ? e.what() : e.getMessageDetail())
            .contexto("no se pudo leer el PDF");
    } catch (const std::exception &e) {
        throw Error(e.what()).contexto("no se pudo leer el PDF");
    }
    if (pdf.qpdf_->isEncrypted() || pdf.qpdf_->getTrailer().hasKey("/Encrypt"))
        throw Error(PROTEGIDO);
    pdf.xref_en_flujo_ = con_error_propio([&] { return xref_en_flujo(*pdf.qpdf_); });
    return pdf;
}

std::vector<uint8_t> guardar_objetos(DocumentoObjetos &&pdf) {
    bool descartar = pdf.descarta_inalcanzables();
    return guardar_qpdf(pdf.qpdf(), pdf.xref_en_flujo(), [descartar](QPDFWriter &w) {
        if (descartar)
            w.setPreserveUnreferencedObjects(false);
    });
}

namespace {

std::vector<uint8_t> escribir(QPDF &q, bool xref_en_flujo,
                              const std::function<void(QPDFWriter &)> &ajustar) {
    // qpdf writes the trailer's /Size (with the right value) only when the trailer has one.
    auto trailer = q.getTrailer();
    if (!trailer.getKey("/Size").isInteger())
        trailer.replaceKey("/Size", QPDFObjectHandle::newInteger(0));
    QPDFWriter w(q);
    w.setOutputMemory();
    w.setCompressStreams(false);
    w.setDecodeLevel(qpdf_dl_none);
    w.setPreserveUnreferencedObjects(true);
    // qpdf writes a cross-reference stream exactly when it writes object streams.
    if (!xref_en_flujo)
        w.setObjectStreamMode(qpdf_o_disable);
    else
        w.setObjectStreamMode(tiene_flujos_de_objetos(q) ? qpdf_o_preserve : qpdf_o_generate);
    if (ajustar)
        ajustar(w);
    w.write();
    auto buffer = w.getBufferSharedPointer();
    auto *p = buffer->getBuffer();
    return std::vector<uint8_t>(p, p + buffer->getSize());
}

// Why bytes just written do not read back cleanly, or "" when they do: the cross-reference
// section and trailer parse without repair and lead to a catalog and a page tree. (The tree is
// not walked: a hostile one that reuses its branches would make qpdf copy pages without end.)
std::string releer(const std::vector<uint8_t> &bytes, const std::string &contrasena) {
    try {
        auto q = QPDF::create();
        q->setSuppressWarnings(true);
        q->setAttemptRecovery(false);
        q->processMemoryFile("copia", reinterpret_cast<const char *>(bytes.data()), bytes.size(),
                             contrasena.c_str());
        if (q->anyWarnings())
            return "su tabla de referencias cruzadas no se lee sin reparar";
        if (!q->getRoot().isDictionary() || !q->getRoot().getKey("/Pages").isDictionary())
            return "no tiene catálogo o árbol de páginas";
        return {};
    } catch (const QPDFExc &e) {
        return e.getMessageDetail().empty() ? e.what() : e.getMessageDetail();
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &e) {
        return e.what();
    }
}

} // namespace

std::vector<uint8_t> guardar_qpdf(QPDF &q, bool xref_en_flujo,
                                  const std::function<void(QPDFWriter &)> &ajustar,
                                  const std::string &contrasena) {
    return con_error_propio([&] {
        auto salida = escribir(q, xref_en_flujo, ajustar);
        std::string motivo = releer(salida, contrasena);
        if (!motivo.empty() && xref_en_flujo) {
            salida = escribir(q, false, ajustar);
            motivo = releer(salida, contrasena);
        }
        if (!motivo.empty())
            throw Error(motivo)
                .contexto("la copia escrita no se puede volver a leer")
                .contexto(DANADO);
        return salida;
    });
}

} // namespace plumara_core

#include "plumara_core.h"

#include <cctype>
#include <string_view>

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

bool usa_xref_en_flujo(std::span<const uint8_t> bytes) {
    std::string_view s(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    size_t desde = s.size() > 2048 ? s.size() - 2048 : 0;
    size_t p = s.rfind("startxref");
    if (p == std::string_view::npos || p < desde)
        return false;
    p += 9;
    while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p])))
        ++p;
    uint64_t desplazamiento = 0;
    size_t digitos = 0;
    while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p])) && digitos < 19) {
        desplazamiento = desplazamiento * 10 + (s[p++] - '0');
        ++digitos;
    }
    if (digitos == 0 || desplazamiento >= s.size())
        return false;
    auto resto = s.substr(desplazamiento);
    while (!resto.empty() && std::isspace(static_cast<unsigned char>(resto.front())))
        resto.remove_prefix(1);
    return !resto.empty() && std::isdigit(static_cast<unsigned char>(resto.front()));
}

DocumentoObjetos DocumentoObjetos::leer(std::vector<uint8_t> bytes, const std::string &contrasena) {
    DocumentoObjetos pdf;
    pdf.bytes_ = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    pdf.qpdf_ = QPDF::create();
    pdf.qpdf_->setSuppressWarnings(true);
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
    pdf.xref_en_flujo_ = usa_xref_en_flujo(bytes);
    return pdf;
}

std::vector<uint8_t> guardar_objetos(DocumentoObjetos &&pdf) {
    bool descartar = pdf.descarta_inalcanzables();
    return guardar_qpdf(pdf.qpdf(), pdf.xref_en_flujo(), [descartar](QPDFWriter &w) {
        if (descartar)
            w.setPreserveUnreferencedObjects(false);
    });
}

std::vector<uint8_t> guardar_qpdf(QPDF &q, bool xref_en_flujo,
                                  const std::function<void(QPDFWriter &)> &ajustar) {
    try {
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
    } catch (const Error &) {
        throw;
    } catch (const std::exception &e) {
        throw Error(e.what());
    }
}

} // namespace plumara_core

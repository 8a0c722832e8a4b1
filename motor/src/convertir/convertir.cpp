/*
 * Turns a PDF into the bytes of an office or web format. Four of the five converters run the
 * layout analysis and pass its model straight to one format writer, so a failure in the analysis
 * surfaces before any output exists.
 */
#include "motor/convertir/convertir.h"

#include "motor/convertir/docx.h"
#include "motor/convertir/html.h"
#include "motor/convertir/pptx.h"
#include "motor/convertir/rtf.h"
#include "motor/convertir/xlsx.h"

namespace plumara_core::convertir {

namespace {
Bytes de_texto(const std::string &s) {
    return Bytes(s.begin(), s.end());
}
} // namespace

Bytes a_docx(const Pdfium &api, std::span<const uint8_t> pdf,
             const std::optional<std::string> &contrasena, const Opciones &o) {
    return docx::escribir(modelo::analizar(api, pdf, contrasena, o));
}

Bytes a_xlsx(const Pdfium &api, std::span<const uint8_t> pdf,
             const std::optional<std::string> &contrasena, const Opciones &o) {
    return xlsx::escribir(modelo::analizar(api, pdf, contrasena, o));
}

Bytes a_pptx(const Pdfium &api, std::span<const uint8_t> pdf,
             const std::optional<std::string> &contrasena, const Opciones &o) {
    // This writer takes the PDF itself instead of an analysed model, so changes to the analysis
    // call in the sibling functions do not carry over here.
    return pptx::escribir(api, pdf, contrasena, o);
}

Bytes a_rtf(const Pdfium &api, std::span<const uint8_t> pdf,
            const std::optional<std::string> &contrasena, const Opciones &o) {
    return de_texto(rtf::escribir(modelo::analizar(api, pdf, contrasena, o)));
}

Bytes a_html(const Pdfium &api, std::span<const uint8_t> pdf,
             const std::optional<std::string> &contrasena, const Opciones &o) {
    return de_texto(html::escribir(modelo::analizar(api, pdf, contrasena, o)));
}

} // namespace plumara_core::convertir

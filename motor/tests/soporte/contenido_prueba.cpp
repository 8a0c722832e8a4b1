/*
 * Builds small PDFs in memory for tests and returns their bytes. One route assembles pages with
 * qpdf around content streams supplied by the caller, all sharing one resource dictionary. Another
 * has pango-view set a text, going through files in a temporary folder. The two-byte font fixture
 * starts from the first route and then replaces /F1 in the finished document, so its content
 * stream is written for a font that is only put in place afterwards.
 */
#include "contenido_prueba.h"

#include "motor/contenido.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <stdexcept>

namespace prueba {

namespace {

const char *const RECURSOS = R"(<<
  /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>
           /F2 << /Type /Font /Subtype /Type1 /BaseFont /Times-Bold >>
           /F3 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >> >>
  /Shading << /Sh1 << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0]
                      /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>
                   >> >>
>>)";

// An uninitialised `recursos` leaves the form without a /Resources entry at all, which is how /Fm1
// is made; /Tx1 needs one of its own to find /F1.
QPDFObjectHandle forma(QPDF &q, const std::string &datos, QPDFObjectHandle recursos) {
    auto f = QPDFObjectHandle::newStream(&q, datos);
    f.replaceDict(
        QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] >>"));
    if (recursos.isInitialized())
        f.getDict().replaceKey("/Resources", recursos);
    return f;
}

} // namespace

Bytes pdf_con_contenido(const std::vector<Hoja> &hojas, double ancho, double alto) {
    auto q = QPDF::create();
    q->emptyPDF();
    // Being indirect, the dictionary is shared by reference: every page points to the same object,
    // and the /XObject entry added further down reaches them all.
    auto recursos = q->makeIndirectObject(QPDFObjectHandle::parse(RECURSOS));
    // The explicit length matters: the first sample is a zero byte, and without the 4 the string
    // would end there, empty. Four bytes are 2×2 pixels of one 8-bit grey component.
    auto imagen = QPDFObjectHandle::newStream(q.get(), std::string("\x00\x80\xff\x40", 4));
    imagen.replaceDict(QPDFObjectHandle::parse(
        "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 >>"));
    auto xobjetos = QPDFObjectHandle::newDictionary();
    xobjetos.replaceKey("/Im1", imagen);
    xobjetos.replaceKey("/Fm1", forma(*q, "0 0 5 5 re f", {}));
    auto solo_fuentes = QPDFObjectHandle::newDictionary();
    solo_fuentes.replaceKey("/Font", recursos.getKey("/Font"));
    xobjetos.replaceKey("/Tx1", forma(*q, "BT /F1 10 Tf 5 5 Td (Forma) Tj ET", solo_fuentes));
    recursos.replaceKey("/XObject", xobjetos);
    QPDFPageDocumentHelper paginas(*q);
    for (const auto &h : hojas) {
        auto contenidos = QPDFObjectHandle::newArray();
        for (const auto &f : h.flujos) {
            // Each string becomes a stream of its own, so a page with several flows has a
            // /Contents array of that many parts, in the given order.
            auto s = QPDFObjectHandle::newStream(q.get(), f);
            if (h.comprimir)
                plumara_core::contenido::guardar_datos(s, f, true);
            contenidos.appendItem(s);
        }
        auto p = q->makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page >>"));
        p.replaceKey("/MediaBox",
                     QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                         QPDFObjectHandle::newInteger(0), QPDFObjectHandle::newInteger(0),
                         QPDFObjectHandle::newReal(ancho, 2), QPDFObjectHandle::newReal(alto, 2)}));
        p.replaceKey("/Resources", recursos);
        p.replaceKey("/Contents", contenidos);
        // `false` appends the page at the end, which keeps the order of `hojas`.
        paginas.addPage(QPDFPageObjectHelper(p), false);
    }
    QPDFWriter w(*q);
    w.setOutputMemory();
    // Together with the decode level below, this makes the writer keep each stream as it was
    // built: plain flows stay readable in the bytes and those stored with `comprimir` stay
    // compressed.
    w.setCompressStreams(false);
    w.setDecodeLevel(qpdf_dl_none);
    w.write();
    auto b = w.getBufferSharedPointer();
    return Bytes(b->getBuffer(), b->getBuffer() + b->getSize());
}

// Throws with pango-view's error output when the program fails, so a test never goes on with a
// missing PDF.
Bytes pdf_pango(const std::string &texto, const std::vector<std::string> &opciones) {
    CarpetaTemporal t;
    escribir(t / "texto.txt", std::span<const uint8_t>(
                                  reinterpret_cast<const uint8_t *>(texto.data()), texto.size()));
    std::vector<std::string> args = {"pango-view", "-q", "--font=Liberation Serif 12",
                                     "--output=" + (t / "a.pdf").string()};
    // The caller's options follow the defaults, so a `--font` among them takes the place of the
    // one above.
    args.insert(args.end(), opciones.begin(), opciones.end());
    args.push_back((t / "texto.txt").string());
    auto r = ejecutar(args);
    if (r.estado != 0)
        throw std::runtime_error("pango-view: " + r.errores);
    return leer(t / "a.pdf");
}

// Writes all lines into one text object. For the lines "A" and "B" the stream is `BT /F1 10 Tf 50
// 200 Td <0041> Tj 0 -14 Td <0042> Tj ET`.
Bytes pdf_dos_bytes(const std::vector<std::string> &lineas, bool incrustada) {
    std::string c = "BT /F1 10 Tf 50 200 Td";
    for (size_t k = 0; k < lineas.size(); ++k) {
        // The opening Td already places the first line; each later one moves 14 points down from
        // the start of the line before it.
        c += k ? " 0 -14 Td <" : " <";
        // Each byte becomes one four-digit code, so `lineas` is taken one byte per character, not
        // as UTF-8. Reading it as `unsigned char` keeps E9 as 00E9 instead of a sign-extended
        // value, and `h` has just the room for four digits and the terminator.
        for (unsigned char b : lineas[k]) {
            char h[5];
            std::snprintf(h, sizeof h, "%04X", b);
            c += h;
        }
        c += "> Tj";
    }
    c += " ET";
    return con_objetos(pdf_con_contenido({{{c}}}, 400, 300), [&](QPDF &q) {
        auto descriptor = q.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /FontDescriptor /FontName /Arial /Flags 32 /FontBBox [-200 -200 1000 900] "
            "/ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 >>"));
        if (incrustada) {
            // The embedded variant needs this font installed at this path.
            auto datos = leer("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
            descriptor.replaceKey("/FontFile2", QPDFObjectHandle::newStream(
                                                    &q, std::string(datos.begin(), datos.end())));
        }
        // Without a /W array every code advances by /DW, 500 thousandths of the font size: 5
        // points at size 10.
        auto cid = QPDFObjectHandle::parse(
            "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Arial /DW 500 "
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>");
        cid.replaceKey("/FontDescriptor", descriptor);
        auto fuente = QPDFObjectHandle::parse(
            "<< /Type /Font /Subtype /Type0 /BaseFont /Arial /Encoding /Identity-H >>");
        fuente.replaceKey("/DescendantFonts",
                          QPDFObjectHandle::newArray({q.makeIndirectObject(cid)}));
        auto pagina = QPDFPageDocumentHelper(q).getAllPages().front().getObjectHandle();
        // Replaces the Helvetica entry under the same name, so the stream written above needs no
        // change.
        pagina.getKey("/Resources").getKey("/Font").replaceKey("/F1", q.makeIndirectObject(fuente));
    });
}

} // namespace prueba

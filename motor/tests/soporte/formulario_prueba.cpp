/*
 * Builds form PDFs in memory with qpdf. Each builder loads plain pages from pdf_de_prueba, makes
 * every field as an indirect dictionary, and hangs it on the page's /Annots and, for root fields,
 * on a shared /Fields array. The AcroForm that holds this array goes into the catalog last, and
 * the document is written with a fixed ID. Handles are references to qpdf objects, so a field
 * changed after it was added changes in the page and in the form alike.
 */
#include "formulario_prueba.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <string>

namespace prueba {

namespace {

// The entries of `dic` are merged into the dictionary the new stream already has, which leaves in
// place whatever qpdf keeps there itself.
QPDFObjectHandle flujo(QPDF &q, const std::string &dic, const std::string &datos) {
    auto s = QPDFObjectHandle::newStream(&q, datos);
    auto d = QPDFObjectHandle::parse(dic);
    for (const auto &k : d.getKeys())
        s.getDict().replaceKey(k, d.getKey(k));
    return s;
}

// A field merged with its widget on `pagina`.
QPDFObjectHandle campo(QPDF &q, QPDFObjectHandle pagina, const std::string &entradas) {
    // `entradas` is pasted in as PDF syntax, so its brackets must balance. /F 4 is the Print flag.
    // /P is set afterwards because text parsed without a document cannot hold an indirect
    // reference.
    auto d = QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Widget /F 4 " + entradas + " >>");
    d.replaceKey("/P", pagina);
    // Indirect, because /Annots and /Fields or /Kids must point at one and the same object; a
    // direct dictionary would be written out once in each place.
    return q.makeIndirectObject(d);
}

// The normal appearances of a check box or radio widget, keyed by state. `on` becomes the name
// that /AS and /V must take to show the black square; /Off draws nothing.
QPDFObjectHandle estados(QPDF &q, const std::string &on) {
    auto ap = QPDFObjectHandle::newDictionary();
    auto n = QPDFObjectHandle::newDictionary();
    n.replaceKey("/" + on, flujo(q, "<< /Type /XObject /Subtype /Form /BBox [0 0 12 12] >>",
                                 "0 g 2 2 8 8 re f\n"));
    n.replaceKey("/Off", flujo(q, "<< /Type /XObject /Subtype /Form /BBox [0 0 12 12] >>", ""));
    ap.replaceKey("/N", n);
    return ap;
}

// `en_fields` is false for a widget reached through its parent's /Kids: listing it in /Fields too
// would make it a root field as well.
void anadir(QPDFObjectHandle pagina, QPDFObjectHandle fields, QPDFObjectHandle f,
            bool en_fields = true) {
    // The array is created on the first widget of a page and reused by the later ones.
    if (!pagina.hasKey("/Annots"))
        pagina.replaceKey("/Annots", QPDFObjectHandle::newArray());
    pagina.getKey("/Annots").appendItem(f);
    if (en_fields)
        fields.appendItem(f);
}

Bytes escribir_qpdf(QPDF &q) {
    QPDFWriter w(q);
    w.setOutputMemory();
    w.setStaticID(true);
    w.write();
    auto b = w.getBufferSharedPointer();
    return Bytes(b->getBuffer(), b->getBuffer() + b->getSize());
}

} // namespace

Bytes formulario_de_prueba(const OpcionesFormulario &o) {
    auto base = pdf_de_prueba({.paginas = 2});
    auto q = QPDF::create();
    q->setSuppressWarnings(true);
    // qpdf reads from this buffer on demand instead of copying it, so `base` must stay alive until
    // the document is written.
    q->processMemoryFile("f", reinterpret_cast<const char *>(base.data()), base.size());
    auto paginas = q->getAllPages();
    auto p1 = paginas[0], p2 = paginas[1];
    p2.replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
    auto fields = QPDFObjectHandle::newArray();
    auto tx = [&](const std::string &t, const std::string &resto) {
        anadir(p1, fields, campo(*q, p1, "/FT /Tx /T (" + t + ") " + resto));
    };
    tx("nombre", "/Rect [50 700 250 720]");
    // 4096 is 2^12, the multi-line flag. In the next field 16777216 is 2^24, the comb flag, which
    // needs /MaxLen to know its number of cells.
    tx("notas", "/Rect [50 600 250 680] /Ff 4096");
    tx("codigo", "/Rect [50 560 150 580] /Ff 16777216 /MaxLen 5");
    tx("centro", "/Rect [300 560 400 580] /Q 1");
    tx("derecha", "/Rect [420 560 520 580] /Q 2");
    tx("corto", "/Rect [300 520 400 540] /MaxLen 5");
    // Flag 1 is read-only. The value and the default differ, so a reset would turn "previo" into
    // "N/A".
    tx("fijo", "/Rect [420 520 520 540] /Ff 1 /V (previo) /DV (N/A)");

    auto acepto = campo(*q, p1, "/FT /Btn /T (acepto) /V /Off /AS /Off /Rect [300 700 312 712]");
    acepto.replaceKey("/AP", estados(*q, "Yes"));
    anadir(p1, fields, acepto);

    // 49152 = 32768 + 16384: radio buttons, one of which stays on once chosen. The parent holds
    // type, name and value but has no widget, so it goes into /Fields and not into /Annots.
    auto color = q->makeIndirectObject(
        QPDFObjectHandle::parse("<< /FT /Btn /T (color) /Ff 49152 /V /Off /Kids [] >>"));
    fields.appendItem(color);
    // The first and third widgets share the state A, so a value of /A matches two of them.
    const char *radios[] = {"A", "B", "A"};
    // The boxes are 12 points wide and 20 apart: i = 2 gives [340 660 352 672].
    for (int i = 0; i < 3; ++i) {
        auto w = campo(*q, p1,
                       "/AS /Off /Rect [" + std::to_string(300 + 20 * i) + " 660 " +
                           std::to_string(312 + 20 * i) + " 672]");
        w.replaceKey("/AP", estados(*q, radios[i]));
        w.replaceKey("/Parent", color);
        color.getKey("/Kids").appendItem(w);
        anadir(p1, fields, w, false);
    }

    // 131072 is 2^17, the combo flag.
    auto pais = campo(*q, p1, "/FT /Ch /T (pais) /Ff 131072 /Rect [50 480 200 500]");
    pais.replaceKey("/Opt",
                    QPDFObjectHandle::parse("[[(es) <FEFF0045007300700061006100F1>] (fr)]"));
    // An option is either an [export label] pair or one string serving as both. Here the label of
    // the first pair is set through qpdf, which picks the encoding for the ñ.
    pais.getKey("/Opt").getArrayItem(0).setArrayItem(1,
                                                     QPDFObjectHandle::newUnicodeString("España"));
    anadir(p1, fields, pais);
    tx("frutas", "");
    // `tx` has just appended this field, so it is the last of the array. The handle refers to that
    // same object, and the changes below turn the text field into a list on the page too. Without
    // the combo flag a /Ch field is a list box.
    auto frutas = fields.getArrayItem(fields.getArrayNItems() - 1);
    frutas.replaceKey("/FT", QPDFObjectHandle::newName("/Ch"));
    frutas.replaceKey("/Rect", QPDFObjectHandle::parse("[220 440 320 500]"));
    frutas.replaceKey("/Opt", QPDFObjectHandle::parse("[(a) (b) (c)]"));

    // 65536 is 2^16, the push button flag. Such a button keeps no state, so its /N is a single
    // stream and not a dictionary of states.
    auto enviar = campo(*q, p1, "/FT /Btn /T (enviar) /Ff 65536 /Rect [400 440 480 460]");
    enviar.replaceKey("/AP", QPDFObjectHandle::parse("<< >>"));
    enviar.getKey("/AP").replaceKey(
        "/N", flujo(*q, "<< /Type /XObject /Subtype /Form /BBox [0 0 80 20] >>",
                    "0.8 g 0 0 80 20 re f\n"));
    anadir(p1, fields, enviar);
    anadir(p1, fields, campo(*q, p1, "/FT /Sig /T (firma) /Rect [50 380 250 420]"));

    // The parent gives /FT to its child by inheritance, and the two partial names join as "a.b".
    auto a = q->makeIndirectObject(QPDFObjectHandle::parse("<< /T (a) /FT /Tx /Kids [] >>"));
    fields.appendItem(a);
    auto b = campo(*q, p1, "/T (b) /DV (N/A) /Rect [50 340 250 360]");
    b.replaceKey("/Parent", a);
    a.getKey("/Kids").appendItem(b);
    anadir(p1, fields, b, false);

    anadir(p2, fields,
           campo(*q, p2, "/FT /Tx /T (girado) /Rect [100 100 120 300] /MK << /R 90 >>"));

    auto af = QPDFObjectHandle::newDictionary();
    af.replaceKey("/Fields", fields);
    // Font size 0 asks the viewer to choose the size that fits the field.
    af.replaceKey("/DA", QPDFObjectHandle::newString("/Helv 0 Tf 0 g"));
    if (o.xfa)
        af.replaceKey("/XFA", QPDFObjectHandle::parse("[(template) (x)]"));
    // A direct dictionary is written inside the catalog; an indirect one becomes an object of its
    // own that the catalog refers to.
    q->getRoot().replaceKey("/AcroForm", o.acroform_en_linea ? af : q->makeIndirectObject(af));
    if (o.necesita_render)
        q->getRoot().replaceKey("/NeedsRendering", QPDFObjectHandle::newBool(true));
    return escribir_qpdf(*q);
}

Bytes formulario_grande(int n_paginas, int por_pagina) {
    auto base = pdf_de_prueba({.paginas = n_paginas});
    auto q = QPDF::create();
    q->setSuppressWarnings(true);
    q->processMemoryFile("f", reinterpret_cast<const char *>(base.data()), base.size());
    auto fields = QPDFObjectHandle::newArray();
    auto paginas = q->getAllPages();
    for (int p = 0; p < n_paginas; ++p) {
        for (int i = 0; i < por_pagina; ++i) {
            // Rows are 20 points high and 36 apart: i = 0 spans 760 to 780, i = 1 spans 724 to
            // 744. The row i = 21 starts at 4, and from i = 22 on they fall below the page's
            // origin.
            const int y = 760 - 36 * i;
            auto f = campo(*q, paginas[p],
                           "/FT /Tx /T (c" + std::to_string(p) + "_" + std::to_string(i) +
                               ") /V (valor " + std::to_string(i) + ") /Rect [50 " +
                               std::to_string(y) + " 250 " + std::to_string(y + 20) + "]");
            // The appearance repeats the text of /V, and its /BBox has the size of /Rect, 200 by
            // 20, so it is drawn unscaled.
            auto ap = QPDFObjectHandle::newDictionary();
            ap.replaceKey("/N",
                          flujo(*q, "<< /Type /XObject /Subtype /Form /BBox [0 0 200 20] >>",
                                "BT /Helv 12 Tf 2 5 Td (valor " + std::to_string(i) + ") Tj ET\n"));
            f.replaceKey("/AP", ap);
            anadir(paginas[p], fields, f);
        }
    }
    auto af = QPDFObjectHandle::newDictionary();
    af.replaceKey("/Fields", fields);
    af.replaceKey("/DA", QPDFObjectHandle::newString("/Helv 0 Tf 0 g"));
    q->getRoot().replaceKey("/AcroForm", q->makeIndirectObject(af));
    return escribir_qpdf(*q);
}

} // namespace prueba

/*
 * Turns a PDF into a presentation where a slide's background is a picture of the page without its
 * text, and the text lies over it in editable boxes. escribir analyses the PDF, settles the list
 * of pages, then for each slide calls fondo for the picture and fills a fresh Pizarra with the
 * boxes. That loop also gathers the slide ids, content types and relationships, so the
 * package-wide parts that list them are written after it. Part names and relationship ids are
 * repeated as plain text across several parts and must agree.
 */
#include "motor/convertir/pptx.h"

#include "motor/analisis.h"
#include "motor/codec.h"
#include "motor/convertir/docx.h"
#include "motor/convertir/ooxml.h"
#include "motor/convertir/zip.h"
#include "motor/exportar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace plumara_core::pptx {

using namespace modelo;

namespace {

std::string n(int64_t v) {
    return std::to_string(v);
}
int64_t emu(double puntos) {
    // A point is 12700 EMU, since an inch is 72 points or 914400 EMU: a page 595 points wide gives
    // 7556500. The result is whole because the XML offsets and extents take integers.
    return redondear(puntos * 12700);
}

std::string ns() {
    return std::string("xmlns:a=\"") + ooxml::NS_A + "\" xmlns:r=\"" + ooxml::NS_R +
           "\" xmlns:p=\"" + ooxml::NS_P + "\"";
}

// The root group takes shape id 1, which is why Pizarra numbers its boxes from 2. The text must
// end exactly in the closing spTree tag, because arbol cuts that tag off by its length.
const char *ARBOL_VACIO =
    "<p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
    "<p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/><a:chOff x=\"0\" "
    "y=\"0\"/>"
    "<a:chExt cx=\"0\" cy=\"0\"/></a:xfrm></p:grpSpPr></p:spTree>";

std::string arbol(const std::string &cajas) {
    std::string a = ARBOL_VACIO;
    // Drops the closing tag, adds the boxes after the group properties and closes the tree again.
    // With no boxes the result equals ARBOL_VACIO.
    return a.substr(0, a.size() - std::string("</p:spTree>").size()) + cajas + "</p:spTree>";
}

std::string rel(const std::string &id, const std::string &tipo, const std::string &destino) {
    // Builds the whole element, while ooxml::rel builds just the type URI passed as tipo. The
    // values are not escaped here, so they must already be valid attribute text.
    return "<Relationship Id=\"" + id + "\" Type=\"" + tipo + "\" Target=\"" + destino + "\"/>";
}

std::vector<uint8_t> fondo(const Pdfium &api, std::shared_ptr<const std::vector<uint8_t>> bytes,
                           const std::optional<std::string> &contrasena, uint32_t indice) {
    // Opens a document of its own on each call, because the page is altered below before it is
    // drawn. The removals stay in this in-memory copy and affect neither the analysis nor another
    // slide.
    DocumentoPdfium doc = DocumentoPdfium::abrir(api, std::move(bytes), contrasena);
    PaginaPdfium pagina = cargar_pagina(doc, indice);
    // The text is the slide's text boxes: the picture shows none, nor the text inside forms.
    for (int i = api.FPDFPage_CountObjects(pagina.get()); i-- > 0;) {
        // The index runs from last to first because removing an object moves the later ones down;
        // going forwards would skip the neighbour of each removed text.
        FPDF_PAGEOBJECT o = api.FPDFPage_GetObject(pagina.get(), i);
        if (o && api.FPDFPageObj_GetType(o) == pdfium_cte::FPDF_PAGEOBJ_TEXT &&
            api.FPDFPage_RemoveObject(pagina.get(), o))
            api.FPDFPageObj_Destroy(o);
    }
    // The pairs are gathered before anything is removed, so the walk through nested objects does
    // not run over forms that are changing. The form is kept with its object because the removal
    // call needs both.
    std::vector<std::pair<FPDF_PAGEOBJECT, FPDF_PAGEOBJECT>> en_formas;
    for (const auto &a : analisis::objetos_anidados(api, pagina.get()))
        if (a.nivel > 0 && a.tipo == pdfium_cte::FPDF_PAGEOBJ_TEXT)
            en_formas.push_back({a.forma, a.objeto});
    // A removed object no longer belongs to its form, so it has to be destroyed here. If the
    // removal fails the form still owns it, and destroying it would leave the form with a dangling
    // object.
    for (auto [forma, o] : en_formas)
        if (api.FPDFFormObj_RemoveObject(forma, o))
            api.FPDFPageObj_Destroy(o);
    double w = api.FPDF_GetPageWidthF(pagina.get()), h = api.FPDF_GetPageHeightF(pagina.get());
    // Written as a negated comparison so that NaN also lands here. Setting both sides to 1 gives a
    // square and keeps the divisions by w below valid.
    if (!(w > 0) || !(h > 0))
        w = h = 1;
    // Draws at 150 pixels per inch, with the height taken from the rounded width to keep the
    // proportions. A page of 595 by 842 points gives 1240 by 1755 pixels.
    double ancho = std::max<double>(1, double(redondear(w / 72 * 150)));
    double alto = std::max(1.0, std::round(ancho * h / w));
    // A huge page is drawn at the largest width the pixel cap allows.
    if (ancho * alto > double(MAX_PIXELES_DIBUJO)) {
        // The factor applies to both sides, so the area falls by its square: a drawing four times
        // over the cap gets 0.5.
        double f = std::sqrt(double(MAX_PIXELES_DIBUJO) / (ancho * alto));
        ancho = std::max(1.0, std::floor(ancho * f));
        alto = std::max(1.0, std::floor(ancho * h / w));
        // The earlier rounding, or a height held at 1 on a very flat page, can still leave the
        // product above the cap. The width then shrinks pixel by pixel, and the test for more than
        // 1 makes sure the loop ends.
        while (ancho * alto > double(MAX_PIXELES_DIBUJO) && ancho > 1) {
            ancho -= 1;
            alto = std::max(1.0, std::floor(ancho * h / w));
        }
    }
    auto im = exportar::renderizar(pagina, int(ancho), int(alto));
    // JPEG has no alpha channel, so the image is reduced to RGB before encoding.
    return codec::codificar_jpeg(codec::convertir(std::move(im), codec::Canales::Rgb), 85);
}

// Collects the text boxes of one slide as XML. The scale factors and H must be set before the
// first call to caja, and a new slide needs a new object so that ids and text start afresh.
struct Pizarra {
    // sx and sy map page points to slide points on each axis, s is the smaller of the two and
    // serves for type sizes, and H is the page height before scaling.
    float sx = 1, sy = 1, s = 1, H = 0;
    uint32_t id = 2;
    std::string xml;

    void caja(Parrafo p) {
        // Differences of up to 1% are left alone, so pages that match the slide but for rounding
        // keep their measured sizes. p is a copy, so scaling it leaves the analysed document as it
        // was.
        if (std::fabs(sx - 1) > 0.01f || std::fabs(sy - 1) > 0.01f) {
            p.caja[0] *= sx;
            p.caja[2] *= sx;
            p.caja[1] *= sy;
            p.caja[3] *= sy;
            p.base_primera *= sy;
            p.interlineado *= s;
            // Type has one size for both axes, so it follows the smaller factor and does not
            // outgrow the tighter direction. The runs carry their own sizes and need the same
            // change as the paragraph.
            p.tam *= s;
            for (auto &t : p.tramos)
                t.tam *= s;
        }
        // The list marker becomes ordinary text in front, copying font, size and colour from the
        // first run; "1." turns into "1. ". A marker that is not textual, or is blank, gives an
        // empty run that the loop below skips.
        if (p.marca && !p.tramos.empty()) {
            Tramo m = p.tramos.front();
            std::string texto = p.marca->textual ? p.marca->texto + " " : "";
            size_t i = texto.find_first_not_of(" \t\n\r\f\v");
            m.texto = i == std::string::npos ? "" : texto.substr(i);
            p.tramos.insert(p.tramos.begin(), m);
        }
        // Several lines use the measured spacing. A single line has none to measure, so it takes
        // 1.2 times the type size: 12 points give 14.4.
        float q = p.lineas > 1 ? p.interlineado : 1.2f * p.tam;
        float w = p.caja[2] - p.caja[0];
        // A single line gets spare width in case the font shown runs wider: 100 points gain 10.
        // Centred text (2) then starts 5 points further left and right-aligned text (3) starts 10,
        // so the centre or right edge stays in place.
        float e = p.lineas == 1 ? 0.06f * w + 4 : 0;
        float x = p.alineacion == 2   ? p.caja[0] - e / 2
                  : p.alineacion == 3 ? p.caja[0] - e
                                      : p.caja[0];
        float ancho = std::fmax(w + e, 1);
        // PDF heights grow upwards from the bottom and slide offsets grow downwards from the top,
        // hence the subtraction. Taking off 0.8 of the line height moves from the baseline to the
        // top of the line: with H 842, sy 1, baseline 770 and q 14.4, y is 60.48. Results above
        // the slide's top edge become 0.
        float y = std::fmax(H * sy - p.base_primera - 0.8f * q, 0);
        float alto = std::fmax(q * float(p.lineas), 1);
        // The order must match the alignment codes tested for x above: 2 is centred and 3 is
        // right. The index is capped at 3, so larger codes also read as right-aligned.
        static const char *AL[] = {"l", "just", "ctr", "r"};
        // Insets are zero so that the box edges are the text edges. A single line does not wrap,
        // while longer paragraphs flow again within the box width. Line spacing is in hundredths
        // of a point, so 14.4 becomes 1440, and buNone avoids a second bullet beside the marker
        // already written as text.
        xml += "<p:sp><p:nvSpPr><p:cNvPr id=\"" + n(id) + "\" name=\"Texto " + n(id) +
               "\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"" +
               n(emu(x)) + "\" y=\"" + n(emu(y)) + "\"/><a:ext cx=\"" + n(emu(ancho)) + "\" cy=\"" +
               n(emu(alto)) +
               "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:noFill/>"
               "</p:spPr><p:txBody><a:bodyPr wrap=\"" +
               (p.lineas > 1 ? "square" : "none") +
               "\" lIns=\"0\" tIns=\"0\" rIns=\"0\" bIns=\"0\" rtlCol=\"0\" "
               "anchor=\"t\"><a:noAutofit/>"
               "</a:bodyPr><a:lstStyle/><a:p><a:pPr algn=\"" +
               AL[std::min<uint8_t>(p.alineacion, 3)] + "\"><a:lnSpc><a:spcPts val=\"" +
               n(redondear(double(q) * 100)) +
               "\"/></a:lnSpc><a:spcBef><a:spcPts val=\"0\"/></a:spcBef><a:buNone/></a:pPr>";
        for (const auto &t : p.tramos) {
            if (t.texto.empty())
                continue;
            // Six hex digits and the terminator need 7 bytes. srgbClr takes the digits without a
            // leading hash.
            char color[8];
            std::snprintf(color, sizeof color, "%02X%02X%02X", t.color[0], t.color[1], t.color[2]);
            // Font names come from the document and may hold characters such as an ampersand,
            // which would break the attribute.
            std::string f = zip::esc(t.fuente);
            // Sizes are in hundredths of a point, so 12 points become 1200. The clamp keeps them
            // between 1 and 4000 points, the range the format accepts.
            xml += "<a:r><a:rPr lang=\"es-ES\" sz=\"" +
                   n(std::clamp<int64_t>(redondear(double(t.tam) * 100), 100, 400000)) + "\" b=\"" +
                   (t.negrita ? "1" : "0") + "\" i=\"" + (t.cursiva ? "1" : "0") +
                   "\" dirty=\"0\"><a:solidFill><a:srgbClr val=\"" + color +
                   "\"/></a:solidFill><a:latin typeface=\"" + f + "\"/><a:cs typeface=\"" + f +
                   "\"/></a:rPr><a:t>" + zip::esc(t.texto) + "</a:t></a:r>";
        }
        xml += "</a:p></p:txBody></p:sp>";
        // Advances after the box is built, because the same number is used above for both its id
        // and its name.
        ++id;
    }
};

} // namespace

std::vector<uint8_t> escribir(const Pdfium &api, std::span<const uint8_t> pdf,
                              const std::optional<std::string> &contrasena,
                              const convertir::Opciones &o) {
    convertir::Opciones oa{o.paginas, false, false};
    Documento d = analizar(api, pdf, contrasena, oa);
    // The span only borrows the caller's memory, so one shared copy is made here and used for the
    // page count and for every picture.
    auto bytes = std::make_shared<const std::vector<uint8_t>>(pdf.begin(), pdf.end());
    std::vector<uint32_t> lista;
    {
        // This document serves just to count pages and is closed at the end of the block, before
        // the slides are made.
        std::optional<DocumentoPdfium> doc;
        try {
            doc.emplace(DocumentoPdfium::abrir(api, bytes, contrasena));
        } catch (Error &e) {
            throw e.contexto("no se pudo abrir el PDF");
        }
        // A negative count would turn into a huge unsigned number, so it is raised to 0 first.
        uint32_t total = uint32_t(std::max(doc->paginas(), 0));
        // Requested indices count from 0 and keep their order and any repeats; those past the end
        // are dropped. For a PDF of 3 pages, 0, 7, 2 becomes 0, 2.
        if (o.paginas) {
            for (uint32_t i : *o.paginas)
                if (i < total)
                    lista.push_back(i);
        } else {
            for (uint32_t i = 0; i < total; ++i)
                lista.push_back(i);
        }
    }
    // A4 in EMU, 595 by 842 points, used when the analysis yields no pages.
    int64_t cx = 7556500, cy = 10693400;
    if (!d.paginas.empty()) {
        // A presentation has one slide size, so the first page decides it for all. The limits are
        // 1 and 56 inches, the range allowed for a slide side.
        cx = std::clamp<int64_t>(emu(d.paginas.front().ancho), 914400, 51206400);
        cy = std::clamp<int64_t>(emu(d.paginas.front().alto), 914400, 51206400);
    }
    zip::Zip z;
    std::string overrides, ids, prels;
    // Analysed page i is paired with PDF page lista[i], so both lists must follow the same order.
    // Part numbers count slides from 1, not PDF pages.
    for (size_t i = 0; i < d.paginas.size() && i < lista.size(); ++i) {
        std::string k = n(int64_t(i + 1));
        // The span looks into a temporary vector, which lives until this statement ends.
        z.anadir("ppt/media/fondo" + k + ".jpeg",
                 std::span<const uint8_t>(fondo(api, bytes, contrasena, lista[i])), false);
        const Pagina &pg = d.paginas[i];
        Pizarra pz;
        double pw = double(emu(pg.ancho)), ph = double(emu(pg.alto));
        // The background is stretched to fill the slide, so the text needs the same separate
        // factors to stay over its picture. If the first page is 595 by 842 and this one 842 by
        // 595, sx is about 0.707 and sy about 1.415; a zero side gives 1.
        pz.sx = pw > 0 ? float(double(cx) / pw) : 1;
        pz.sy = ph > 0 ? float(double(cy) / ph) : 1;
        pz.s = std::fmin(pz.sx, pz.sy);
        pz.H = pg.alto;
        // Tables and columns are flattened into separate text boxes, one per paragraph. Table
        // rules that the page draws as graphics still show, since the background loses just its
        // text.
        for (const auto &b : pg.bloques) {
            if (auto *p = std::get_if<Parrafo>(&b))
                pz.caja(*p);
            else if (auto *t = std::get_if<Tabla>(&b)) {
                for (const auto &f : t->filas)
                    for (const auto &c : f.celdas)
                        for (const auto &q : c.parrafos)
                            pz.caja(q);
            } else if (auto *c = std::get_if<Columnas>(&b)) {
                for (const auto &q : c->parrafos)
                    pz.caja(q);
            }
        }
        // The rId2 used for the background is resolved by the slide's own relationships part,
        // added next, and must keep the same id there.
        z.anadir(
            "ppt/slides/slide" + k + ".xml",
            std::string(ooxml::DECLARACION) + "<p:sld " + ns() +
                "><p:cSld><p:bg><p:bgPr><a:blipFill dpi=\"0\" rotWithShape=\"1\"><a:blip "
                "r:embed=\"rId2\"/><a:srcRect/><a:stretch><a:fillRect/></a:stretch></a:blipFill>"
                "<a:effectLst/></p:bgPr></p:bg>" +
                arbol(pz.xml) +
                "</p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>");
        z.anadir("ppt/slides/_rels/slide" + k + ".xml.rels",
                 std::string(ooxml::DECLARACION) + "<Relationships xmlns=\"" + ooxml::NS_PR +
                     "\">" +
                     rel("rId1", ooxml::rel("slideLayout"), "../slideLayouts/slideLayout1.xml") +
                     rel("rId2", ooxml::rel("image"), "../media/fondo" + k + ".jpeg") +
                     "</Relationships>");
        overrides += "<Override PartName=\"/ppt/slides/slide" + k +
                     ".xml\" "
                     "ContentType=\"application/"
                     "vnd.openxmlformats-officedocument.presentationml.slide+xml\"/>";
        // Slide ids must be at least 256, so the first slide gets 255 + 0 + 1. The rIdS prefix
        // keeps these relationships apart from rId1 to rId5 in the same part.
        ids += "<p:sldId id=\"" + n(int64_t(255 + i + 1)) + "\" r:id=\"rIdS" + k + "\"/>";
        prels += rel("rIdS" + k, ooxml::rel("slide"), "slides/slide" + k + ".xml");
    }
    const std::string P = "application/vnd.openxmlformats-officedocument.presentationml.";
    auto ov = [](const std::string &parte, const std::string &tipo) {
        return "<Override PartName=\"" + parte + "\" ContentType=\"" + tipo + "\"/>";
    };
    const std::string D = ooxml::DECLARACION;
    // The defaults cover rels, xml and jpeg by extension. Parts with a specific type need an
    // override by absolute name, including the slide overrides gathered in the loop.
    z.anadir(
        "[Content_Types].xml",
        D + "<Types xmlns=\"" + ooxml::NS_CT +
            "\"><Default Extension=\"rels\" "
            "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Default "
            "Extension=\"jpeg\" "
            "ContentType=\"image/jpeg\"/>" +
            ov("/ppt/presentation.xml", P + "presentation.main+xml") +
            ov("/ppt/slideMasters/slideMaster1.xml", P + "slideMaster+xml") +
            ov("/ppt/slideLayouts/slideLayout1.xml", P + "slideLayout+xml") +
            ov("/ppt/theme/theme1.xml", "application/vnd.openxmlformats-officedocument.theme+xml") +
            ov("/ppt/presProps.xml", P + "presProps+xml") +
            ov("/ppt/viewProps.xml", P + "viewProps+xml") +
            ov("/ppt/tableStyles.xml", P + "tableStyles+xml") +
            ov("/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml") +
            ov("/docProps/app.xml",
               "application/vnd.openxmlformats-officedocument.extended-properties+xml") +
            overrides + "</Types>");
    z.anadir("_rels/.rels", D + "<Relationships xmlns=\"" + ooxml::NS_PR + "\">" +
                                rel("rId1", ooxml::rel("officeDocument"), "ppt/presentation.xml") +
                                rel("rId2", ooxml::REL_CORE, "docProps/core.xml") +
                                rel("rId3", ooxml::rel("extended-properties"), "docProps/app.xml") +
                                "</Relationships>");
    // The master id here and the layout id in the master share one number range that starts at
    // 2147483648, so they must differ. The notes page takes the slide's sides swapped.
    z.anadir("ppt/presentation.xml",
             D + "<p:presentation " + ns() +
                 " saveSubsetFonts=\"1\"><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" "
                 "r:id=\"rId1\"/>"
                 "</p:sldMasterIdLst><p:sldIdLst>" +
                 ids + "</p:sldIdLst><p:sldSz cx=\"" + n(cx) + "\" cy=\"" + n(cy) +
                 "\"/><p:notesSz cx=\"" + n(cy) + "\" cy=\"" + n(cx) +
                 "\"/><p:defaultTextStyle><a:lvl1pPr><a:defRPr lang=\"es-ES\"/></a:lvl1pPr>"
                 "</p:defaultTextStyle></p:presentation>");
    z.anadir("ppt/_rels/presentation.xml.rels",
             D + "<Relationships xmlns=\"" + ooxml::NS_PR + "\">" +
                 rel("rId1", ooxml::rel("slideMaster"), "slideMasters/slideMaster1.xml") +
                 rel("rId2", ooxml::rel("theme"), "theme/theme1.xml") +
                 rel("rId3", ooxml::rel("presProps"), "presProps.xml") +
                 rel("rId4", ooxml::rel("viewProps"), "viewProps.xml") +
                 rel("rId5", ooxml::rel("tableStyles"), "tableStyles.xml") + prels +
                 "</Relationships>");
    // The master and the layout refer to each other through their relationship parts, and slides
    // reach the master by way of the layout. clrMap ties names such as bg1 and tx1 to the theme
    // colours defined below.
    z.anadir(
        "ppt/slideMasters/slideMaster1.xml",
        D + "<p:sldMaster " + ns() +
            "><p:cSld><p:bg><p:bgRef idx=\"1001\"><a:schemeClr val=\"bg1\"/></p:bgRef></p:bg>" +
            ARBOL_VACIO +
            "</p:cSld><p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" "
            "accent1=\"accent1\" "
            "accent2=\"accent2\" accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" "
            "accent6=\"accent6\" hlink=\"hlink\" "
            "folHlink=\"folHlink\"/><p:sldLayoutIdLst><p:sldLayoutId "
            "id=\"2147483649\" "
            "r:id=\"rId1\"/></p:sldLayoutIdLst><p:txStyles><p:titleStyle><a:lvl1pPr>"
            "<a:defRPr sz=\"3200\"/></a:lvl1pPr></p:titleStyle><p:bodyStyle><a:lvl1pPr><a:defRPr "
            "sz=\"1800\"/></a:lvl1pPr></p:bodyStyle><p:otherStyle><a:lvl1pPr><a:defRPr "
            "sz=\"1800\"/>"
            "</a:lvl1pPr></p:otherStyle></p:txStyles></p:sldMaster>");
    z.anadir("ppt/slideMasters/_rels/slideMaster1.xml.rels",
             D + "<Relationships xmlns=\"" + ooxml::NS_PR + "\">" +
                 rel("rId1", ooxml::rel("slideLayout"), "../slideLayouts/slideLayout1.xml") +
                 rel("rId2", ooxml::rel("theme"), "../theme/theme1.xml") + "</Relationships>");
    z.anadir("ppt/slideLayouts/slideLayout1.xml",
             D + "<p:sldLayout " + ns() +
                 " type=\"blank\" preserve=\"1\"><p:cSld name=\"En blanco\">" + ARBOL_VACIO +
                 "</p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>");
    z.anadir("ppt/slideLayouts/_rels/slideLayout1.xml.rels",
             D + "<Relationships xmlns=\"" + ooxml::NS_PR + "\">" +
                 rel("rId1", ooxml::rel("slideMaster"), "../slideMasters/slideMaster1.xml") +
                 "</Relationships>");
    // phClr stands for the colour of whatever uses the style. The theme format requires at least
    // three entries in each style list, so this fill is repeated.
    std::string relleno = "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>";
    std::string tema =
        D + "<a:theme xmlns:a=\"" + ooxml::NS_A +
        "\" name=\"Plumara\"><a:themeElements><a:clrScheme name=\"Plumara\"><a:dk1><a:srgbClr "
        "val=\"000000\"/>"
        "</a:dk1><a:lt1><a:srgbClr val=\"FFFFFF\"/></a:lt1><a:dk2><a:srgbClr "
        "val=\"1F2937\"/></a:dk2><a:lt2>"
        "<a:srgbClr val=\"F3F4F6\"/></a:lt2><a:accent1><a:srgbClr "
        "val=\"2563EB\"/></a:accent1><a:accent2>"
        "<a:srgbClr val=\"0EA5E9\"/></a:accent2><a:accent3><a:srgbClr "
        "val=\"10B981\"/></a:accent3><a:accent4>"
        "<a:srgbClr val=\"F59E0B\"/></a:accent4><a:accent5><a:srgbClr "
        "val=\"8B5CF6\"/></a:accent5><a:accent6>"
        "<a:srgbClr val=\"64748B\"/></a:accent6><a:hlink><a:srgbClr "
        "val=\"2563EB\"/></a:hlink><a:folHlink>"
        "<a:srgbClr val=\"7C3AED\"/></a:folHlink></a:clrScheme><a:fontScheme "
        "name=\"Plumara\"><a:majorFont>"
        "<a:latin typeface=\"Arial\"/><a:ea typeface=\"\"/><a:cs "
        "typeface=\"\"/></a:majorFont><a:minorFont>"
        "<a:latin typeface=\"Arial\"/><a:ea typeface=\"\"/><a:cs "
        "typeface=\"\"/></a:minorFont></a:fontScheme>"
        "<a:fmtScheme name=\"Plumara\"><a:fillStyleLst>" +
        relleno + relleno + relleno + "</a:fillStyleLst><a:lnStyleLst><a:ln w=\"6350\">" + relleno +
        "</a:ln><a:ln w=\"12700\">" + relleno + "</a:ln><a:ln w=\"19050\">" + relleno +
        "</a:ln></a:lnStyleLst><a:effectStyleLst><a:effectStyle><a:effectLst/></"
        "a:effectStyle><a:effectStyle>"
        "<a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle></"
        "a:effectStyleLst>"
        "<a:bgFillStyleLst>" +
        relleno + relleno + relleno +
        "</a:bgFillStyleLst></a:fmtScheme></a:themeElements><a:objectDefaults/"
        "><a:extraClrSchemeLst/></a:theme>";
    z.anadir("ppt/theme/theme1.xml", tema);
    z.anadir("ppt/presProps.xml", D + "<p:presentationPr " + ns() + "/>");
    z.anadir("ppt/viewProps.xml",
             D + "<p:viewPr " + ns() +
                 "><p:normalViewPr><p:restoredLeft sz=\"15620\"/><p:restoredTop "
                 "sz=\"94660\"/></p:normalViewPr><p:gridSpacing cx=\"76200\" "
                 "cy=\"76200\"/></p:viewPr>");
    z.anadir("ppt/tableStyles.xml", D + "<a:tblStyleLst xmlns:a=\"" + ooxml::NS_A +
                                        "\" def=\"{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}\"/>");
    auto [core, app] = docx::propiedades(d.titulo, "Plumara");
    z.anadir("docProps/core.xml", core);
    z.anadir("docProps/app.xml", app);
    // Finishing takes the archive by move, so every part has to be added before this point.
    return std::move(z).terminar();
}

} // namespace plumara_core::pptx

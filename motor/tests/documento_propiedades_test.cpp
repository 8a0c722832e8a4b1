/*
 * Checks how document properties are read and changed, mostly by looking at the result from
 * outside. After fijar_propiedades the same facts must appear in two places, the /Info dictionary
 * and the XMP packet of the catalog, so the tests open the written file again with qpdf, compare
 * the whole packet byte for byte and ask pdfinfo as well. The modification date is not known
 * beforehand: it is taken from the result, checked against the clock and then used to build the
 * expected packet.
 */
#include "motor/documento.h"

#include "motor/error.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <qpdf/QPDF.hh>

namespace prueba_documento_propiedades {

using prueba::error_de;

using namespace plumara_core;
using documento::fijar_propiedades;
using documento::propiedades;
using prueba::Bytes;
using std::nullopt;

namespace {

std::map<std::string, std::string> pdfinfo(const Bytes &pdf) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "p.pdf", pdf);
    return prueba::pdfinfo(t / "p.pdf");
}

// The metadata as pdfinfo extracts it, checked for well-formed XML by xmllint.
void xmp_bien_formado(const Bytes &pdf) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "p.pdf", pdf);
    auto meta = prueba::ejecutar({"pdfinfo", "-meta", (t / "p.pdf").string()});
    ASSERT_EQ(meta.estado, 0) << meta.errores;
    ASSERT_NE(meta.salida.find("<x:xmpmeta"), std::string::npos) << meta.salida;
    auto xml = prueba::ejecutar({"xmllint", "--noout", "-"}, meta.salida);
    EXPECT_EQ(xml.estado, 0) << xml.errores << meta.salida;
}

// Shares ownership of the QPDF, because the handles returned here are only usable while it lives.
struct Objetos {
    std::shared_ptr<QPDF> q;
    QPDFObjectHandle info() { return q->getTrailer().getKey("/Info"); }
    QPDFObjectHandle metadatos() { return q->getRoot().getKey("/Metadata"); }
};

Objetos abrir(const Bytes &pdf) {
    // processMemoryFile does not copy the bytes, so pdf must outlive the returned Objetos; passing
    // a temporary would leave it reading freed memory.
    auto q = QPDF::create();
    q->processMemoryFile("p", reinterpret_cast<const char *>(pdf.data()), pdf.size());
    return {q};
}

// The stored bytes of the catalog's metadata stream, which must be unfiltered.
std::string paquete(const Bytes &pdf) {
    auto o = abrir(pdf);
    auto m = o.metadatos();
    EXPECT_TRUE(m.isStream());
    EXPECT_TRUE(m.getDict().getKey("/Type").isNameAndEquals("/Metadata"));
    EXPECT_TRUE(m.getDict().getKey("/Subtype").isNameAndEquals("/XML"));
    // The packet has to be stored in plain form so that tools can find it by scanning the file,
    // and the raw bytes below can then be compared as text.
    EXPECT_FALSE(m.getDict().hasKey("/Filter"));
    auto datos = m.getRawStreamData();
    return std::string(reinterpret_cast<const char *>(datos->getBuffer()), datos->getSize());
}

// The values must already be escaped for XML, since they are pasted in as they are. A property
// without a value still gets its empty element, and one date fills both ModifyDate and
// MetadataDate.
std::string paquete_esperado(const std::string &titulo, const std::string &autor,
                             const std::string &asunto, const std::string &palabras,
                             const std::string &fecha) {
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" "
           "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
           "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
           titulo + "</rdf:li></rdf:Alt></dc:title>\n<dc:creator><rdf:Seq><rdf:li>" + autor +
           "</rdf:li></rdf:Seq></dc:creator>\n<dc:description><rdf:Alt><rdf:li "
           "xml:lang=\"x-default\">" +
           asunto + "</rdf:li></rdf:Alt></dc:description>\n<pdf:Keywords>" + palabras +
           "</pdf:Keywords><pdf:Producer>Plumara</pdf:Producer><xmp:ModifyDate>" + fecha +
           "</xmp:ModifyDate><xmp:MetadataDate>" + fecha +
           "</xmp:MetadataDate>\n</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

// "D:20250307090500Z" -> "2025-03-07T09:05:00Z", after checking the date is now.
std::string fecha_xmp_de(const std::string &moddate) {
    std::smatch m;
    static const std::regex forma(R"(D:(\d{4})(\d\d)(\d\d)(\d\d)(\d\d)(\d\d)Z)");
    EXPECT_TRUE(std::regex_match(moddate, m, forma)) << moddate;
    // EXPECT does not stop the function, so a malformed date returns here before its missing
    // groups are used.
    if (m.empty())
        return {};
    // Dates are compared as text, which matches time order because the digits have a fixed width,
    // run from year to second and share the final Z. For example, D:20250307085959Z sorts before
    // D:20250307090000Z. The window reaches from five minutes ago to now, so a date carried over
    // from an old file fails.
    auto antes = documento::fecha_pdf(std::chrono::system_clock::now() - std::chrono::minutes(5));
    auto despues = documento::fecha_pdf(std::chrono::system_clock::now());
    EXPECT_LE(antes, moddate);
    EXPECT_LE(moddate, despues);
    return m[1].str() + "-" + m[2].str() + "-" + m[3].str() + "T" + m[4].str() + ":" + m[5].str() +
           ":" + m[6].str() + "Z";
}

// A test document whose trailer has /Info written from `info` (PDF syntax), direct or not.
Bytes con_info(const std::string &info, bool indirecto) {
    return prueba::con_objetos(prueba::pdf_de_prueba({.paginas = 2}), [&](QPDF &q) {
        // The owner q is passed so that any reference written in info can be resolved against this
        // document.
        auto d = QPDFObjectHandle::parse(&q, info);
        q.getTrailer().replaceKey("/Info", indirecto ? q.makeIndirectObject(d) : d);
    });
}

} // namespace

TEST(Propiedades, SinInfoSoloTitulo) {
    auto pdf = prueba::pdf_de_prueba({.paginas = 3, .version = "1.6"});
    auto p = propiedades(pdf);
    // A document without /Info gives eight empty optionals, which is different from eight empty
    // texts.
    for (const auto *v : {&p.titulo, &p.autor, &p.asunto, &p.palabras_clave, &p.creador,
                          &p.productor, &p.creacion, &p.modificacion})
        EXPECT_EQ(*v, nullopt);
    EXPECT_EQ(p.version_pdf, "1.6");
    EXPECT_EQ(p.paginas, 3u);
    EXPECT_FALSE(p.cifrado);

    auto nuevo = fijar_propiedades(pdf, "Informe", nullopt, nullopt, nullopt);
    auto o = abrir(nuevo);
    ASSERT_TRUE(o.info().isIndirect());
    // The arguments left as nullopt create no keys; /ModDate and /Producer are added by the change
    // itself.
    EXPECT_EQ(o.info().getKeys(), (std::set<std::string>{"/Title", "/ModDate", "/Producer"}));
    auto fecha = fecha_xmp_de(o.info().getKey("/ModDate").getUTF8Value());
    EXPECT_EQ(paquete(nuevo), paquete_esperado("Informe", "", "", "", fecha));
    auto q = propiedades(nuevo);
    EXPECT_EQ(q.titulo, "Informe");
    EXPECT_EQ(q.productor, "Plumara");
    EXPECT_EQ(q.autor, nullopt);
    EXPECT_EQ(q.paginas, 3u);
    EXPECT_EQ(prueba::qpdf_check(nuevo), 0);
}

// The four values seen by pdfinfo, in the information dictionary and in the XMP packet.
TEST(Propiedades, CuatroValoresVistosDesdeFuera) {
    for (bool flujo : {false, true}) {
        SCOPED_TRACE(flujo ? "referencias en flujo" : "tabla de referencias");
        auto pdf = prueba::pdf_de_prueba({.paginas = 1, .xref_en_flujo = flujo});
        // The title mixes a non-ASCII letter with an ampersand and angle brackets, and the author
        // adds quotes, so the encoding in /Info and the escaping in XML are tested on the same
        // values.
        auto nuevo =
            fijar_propiedades(pdf, "Año & <fin>", "Núñez \"el Pardo\"", "Resumen", "pdf, prueba");
        auto i = pdfinfo(nuevo);
        EXPECT_EQ(i["Title"], "Año & <fin>");
        EXPECT_EQ(i["Author"], "Núñez \"el Pardo\"");
        EXPECT_EQ(i["Subject"], "Resumen");
        EXPECT_EQ(i["Keywords"], "pdf, prueba");
        EXPECT_EQ(i["Producer"], "Plumara");
        EXPECT_EQ(i["Metadata Stream"], "yes");
        xmp_bien_formado(nuevo);

        auto o = abrir(nuevo);
        // A title with ñ is stored as UTF-16 with its mark, while the ASCII subject keeps its
        // plain bytes.
        EXPECT_EQ(o.info().getKey("/Title").getStringValue().substr(0, 2), "\xFE\xFF");
        EXPECT_EQ(o.info().getKey("/Subject").getStringValue(), "Resumen");
        auto fecha = fecha_xmp_de(o.info().getKey("/ModDate").getUTF8Value());
        EXPECT_EQ(paquete(nuevo),
                  paquete_esperado("Año &amp; &lt;fin&gt;", "Núñez &quot;el Pardo&quot;", "Resumen",
                                   "pdf, prueba", fecha));
        EXPECT_EQ(prueba::qpdf_check(nuevo), 0);
    }
}

// Nothing keeps an entry, the empty text removes it; entries of a direct /Info survive.
TEST(Propiedades, ConservarYQuitar) {
    const std::string info = "<< /Title (Viejo) /Author (Ana) /Subject (Tema) /Keywords (a, b) "
                             "/Creator (Editor) /Producer (Otro) "
                             "/CreationDate (D:20240102030405+01'00') /ModDate (D:2024) >>";
    for (bool indirecto : {true, false}) {
        SCOPED_TRACE(indirecto ? "/Info indirecto" : "/Info directo");
        auto pdf = con_info(info, indirecto);
        auto antes = propiedades(pdf);
        EXPECT_EQ(antes.creacion, "D:20240102030405+01'00'");
        EXPECT_EQ(antes.modificacion, "D:2024");
        EXPECT_EQ(antes.productor, "Otro");

        // One call covers the three cases: nullopt keeps the title and the subject, the empty text
        // drops the author, and nuevas replaces the old keywords.
        auto nuevo = fijar_propiedades(pdf, nullopt, "", nullopt, "nuevas");
        auto p = propiedades(nuevo);
        EXPECT_EQ(p.titulo, "Viejo");
        EXPECT_EQ(p.autor, nullopt);
        EXPECT_EQ(p.asunto, "Tema");
        EXPECT_EQ(p.palabras_clave, "nuevas");
        EXPECT_EQ(p.creador, "Editor");
        EXPECT_EQ(p.creacion, "D:20240102030405+01'00'");
        // Otro is replaced although no argument names the producer, while /Creator and
        // /CreationDate pass through unchanged.
        EXPECT_EQ(p.productor, "Plumara");
        EXPECT_NE(p.modificacion, "D:2024");
        auto o = abrir(nuevo);
        EXPECT_TRUE(o.info().isIndirect());
        // Viejo and Tema come from the old dictionary, so the packet must reflect the merged
        // entries and not just the arguments of the call.
        EXPECT_EQ(paquete(nuevo),
                  paquete_esperado("Viejo", "", "Tema", "nuevas", fecha_xmp_de(*p.modificacion)));
        EXPECT_EQ(pdfinfo(nuevo)["Creator"], "Editor");
        xmp_bien_formado(nuevo);
    }
}

// Values other programs store as indirect objects reach the XMP packet too.
TEST(Propiedades, ValoresIndirectosEnElPaquete) {
    auto pdf = prueba::con_objetos(prueba::pdf_de_prueba(), [](QPDF &q) {
        // The dictionary holds references where the text would be, so code that looked at an entry
        // without following it would lose both values.
        auto info = QPDFObjectHandle::newDictionary();
        info.replaceKey("/Subject", q.makeIndirectObject(QPDFObjectHandle::newString("Tema")));
        info.replaceKey("/Author", q.makeIndirectObject(QPDFObjectHandle::newString("Ana")));
        q.getTrailer().replaceKey("/Info", q.makeIndirectObject(info));
    });
    EXPECT_EQ(propiedades(pdf).asunto, "Tema");
    auto nuevo = fijar_propiedades(pdf, "T", nullopt, nullopt, nullopt);
    auto p = propiedades(nuevo);
    EXPECT_EQ(p.asunto, "Tema");
    EXPECT_EQ(paquete(nuevo),
              paquete_esperado("T", "Ana", "Tema", "", fecha_xmp_de(*p.modificacion)));
}

TEST(Propiedades, DosCambiosDejanDosPaquetes) {
    auto uno = fijar_propiedades(prueba::pdf_de_prueba(), "Primero", nullopt, nullopt, nullopt);
    auto dos = fijar_propiedades(uno, "Segundo", nullopt, nullopt, nullopt);
    auto o = abrir(dos);
    int paquetes = 0;
    // Goes through the objects of the file and not just those reachable from the catalog: the
    // catalog points to the second packet, but the first one stays behind and is counted too.
    for (auto &obj : o.q->getAllObjects())
        if (obj.isStream() && obj.getDict().getKey("/Type").isNameAndEquals("/Metadata"))
            ++paquetes;
    EXPECT_EQ(paquetes, 2);
    EXPECT_NE(paquete(dos).find(">Segundo<"), std::string::npos);
    EXPECT_EQ(pdfinfo(dos)["Title"], "Segundo");
    EXPECT_EQ(prueba::qpdf_check(dos), 0);
}

TEST(Propiedades, Errores) {
    auto pdf = prueba::pdf_de_prueba();
    auto protegido = prueba::con_qpdf(pdf, {"--encrypt", "", "o", "256", "--"});
    const std::string mensaje =
        "el documento está protegido: ábrelo con su contraseña antes de modificarlo";
    // Even reading refuses a protected document, with the same text as the change; the result is
    // an error and not a Propiedades with cifrado set.
    EXPECT_EQ(error_de([&] { propiedades(protegido); }), mensaje);
    EXPECT_EQ(error_de([&] { fijar_propiedades(protegido, "T", nullopt, nullopt, nullopt); }),
              mensaje);

    auto info_rota = prueba::con_objetos(pdf, [](QPDF &q) {
        q.getTrailer().replaceKey("/Info", q.makeIndirectObject(QPDFObjectHandle::newInteger(3)));
    });
    // Reading tolerates an /Info that is a number and reports no title, but writing refuses, since
    // there is no dictionary to merge the new entries into.
    EXPECT_EQ(propiedades(info_rota).titulo, nullopt);
    EXPECT_EQ(error_de([&] { fijar_propiedades(info_rota, "T", nullopt, nullopt, nullopt); }),
              "el diccionario de información del documento no es válido");
}

TEST(Propiedades, JsonEnOrdenConNulos) {
    // Optionals left unset are written as null and not left out, and cifrado, which is not
    // assigned here, shows its default of false. ordered_json keeps the insertion order that the
    // expected text relies on.
    documento::Propiedades p;
    p.titulo = "T";
    p.creacion = "D:2024";
    p.version_pdf = "1.7";
    p.paginas = 2;
    EXPECT_EQ(nlohmann::ordered_json(p).dump(),
              R"({"titulo":"T","autor":null,"asunto":null,"palabras_clave":null,"creador":null,)"
              R"("productor":null,"creacion":"D:2024","modificacion":null,"version_pdf":"1.7",)"
              R"("paginas":2,"cifrado":false})");
}

// Real-world files, many damaged: reading never crashes and every failure is a text.
TEST(Propiedades, CorpusSinFallos) {
    // A file counts once its reading ends without an Error; with a corpus present the total must
    // not be zero, or the loop would have passed on failures alone.
    int leidos = 0;
    for (const auto &ruta : prueba::corpus()) {
        SCOPED_TRACE(ruta.filename().string());
        try {
            propiedades(prueba::leer(ruta));
            ++leidos;
        } catch (const Error &e) {
            EXPECT_FALSE(e.texto().empty());
        }
    }
    // Without a corpus the loop does nothing and the test passes, whereas the bookmark test over
    // the corpus reports itself as skipped.
    if (!prueba::corpus().empty()) {
        EXPECT_GT(leidos, 0);
    }
}

} // namespace prueba_documento_propiedades

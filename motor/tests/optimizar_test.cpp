/*
 * Checks how the images in a PDF are turned into pixels, mostly by building small PDFs in memory
 * and decoding their images again. A case is a dictionary in text form plus stored bytes; it
 * becomes an image on a single page, the written file is reloaded with cargar_para_modificar, and
 * the image is found by its place in the case list and handed to optimizar::decodificar. Expected
 * answers come from the pdfimages program where it can tell, otherwise from tables. The last test
 * runs over the corpus files and checks only general rules.
 */
#include "motor/optimizar.h"
#include "motor/plumara_core.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <zlib.h>

namespace prueba_optimizar {

using namespace plumara_core;
using prueba::Bytes;

namespace {

// nombre only labels failure output; the position in the list ties an image to its case.
struct ImagenPrueba {
    std::string nombre;
    std::string diccionario; // the stream's dictionary as PDF text; "{icc3}" and "{icc4}" are
                             // replaced by references to ICC profile streams with /N 3 and 4
    Bytes datos;             // stored as given
};

// Gives a zlib stream, the format /FlateDecode expects. The buffer starts at the worst-case size,
// and compress2 overwrites n with the length really used, so the resize has to come last.
Bytes comprimir(const Bytes &datos) {
    uLongf n = compressBound(datos.size());
    Bytes r(n);
    compress2(r.data(), &n, datos.data(), datos.size(), 6);
    r.resize(n);
    return r;
}

// Byte i is 7i + semilla modulo 256, so a shifted or dropped byte shows up in a comparison. With
// semilla 3 the data starts 3, 10, 17; with 0, byte 37 is 259 wrapped to 3.
Bytes muestras(size_t n, uint8_t semilla = 0) {
    Bytes r(n);
    for (size_t i = 0; i < n; ++i)
        r[i] = static_cast<uint8_t>(i * 7 + semilla);
    return r;
}

// One page that draws every image, each under /Im<i>; written without touching stream data.
Bytes pdf_con_imagenes(const std::vector<ImagenPrueba> &imagenes) {
    auto q = QPDF::create();
    q->emptyPDF();
    // Returns the profile's reference as text, in the form "5 0 R", ready to be pasted into a
    // dictionary.
    auto perfil = [&](int n) {
        auto s = q->newStream(std::string(128, '\0'));
        s.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(n));
        return s.unparse();
    };
    std::string icc3 = perfil(3), icc4 = perfil(4);
    auto xobjetos = QPDFObjectHandle::newDictionary();
    std::string contenido;
    for (size_t i = 0; i < imagenes.size(); ++i) {
        std::string dic = imagenes[i].diccionario;
        // Both markers are six characters long, hence the fixed length in replace. The reference
        // contains no marker, so the search ends after the last one.
        for (auto [marca, ref] : {std::pair{"{icc3}", icc3}, {"{icc4}", icc4}})
            for (size_t p; (p = dic.find(marca)) != std::string::npos;)
                dic.replace(p, 6, ref);
        const auto &d = imagenes[i].datos;
        // The bytes are stored raw and the dictionary is swapped in afterwards, so datos must
        // already be encoded the way its /Filter says. Parsing with q as owner lets the pasted ICC
        // references resolve.
        auto s = q->newStream(std::string(d.begin(), d.end()));
        s.replaceDict(QPDFObjectHandle::parse(&*q, dic));
        xobjetos.replaceKey("/Im" + std::to_string(i), s);
        // The grid has 20 images per row and a step of 25 points: image 0 lands at (20, 700) and
        // image 21 at (45, 675).
        contenido += "q 20 0 0 20 " + std::to_string(20 + 25 * (i % 20)) + " " +
                     std::to_string(700 - 25 * (i / 20)) + " cm /Im" + std::to_string(i) +
                     " Do Q\n";
    }
    auto pagina = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>");
    auto recursos = QPDFObjectHandle::newDictionary();
    recursos.replaceKey("/XObject", xobjetos);
    pagina.replaceKey("/Resources", recursos);
    pagina.replaceKey("/Contents", q->newStream(contenido));
    QPDFPageDocumentHelper(*q).addPage(QPDFPageObjectHelper(q->makeIndirectObject(pagina)), false);
    QPDFWriter w(*q);
    w.setOutputMemory();
    w.setStaticID(true);
    // By default qpdf compresses unfiltered streams. These two settings make it copy stream data
    // unchanged, so the filters and bytes under test survive the writing.
    w.setCompressStreams(false);
    w.setDecodeLevel(qpdf_dl_none);
    w.write();
    auto b = w.getBufferSharedPointer();
    return Bytes(b->getBuffer(), b->getBuffer() + b->getSize());
}

// The object of /Im<i> on the first page.
QPDFObjGen imagen(QPDF &q, size_t i) {
    auto pagina = QPDFPageDocumentHelper(q).getAllPages().at(0);
    return pagina.getObjectHandle()
        .getKey("/Resources")
        .getKey("/XObject")
        .getKey("/Im" + std::to_string(i))
        .getObjGen();
}

struct Listado {
    std::string tipo, color, codificacion;
    int ancho = 0, alto = 0, componentes = 0, bits = 0;
};

// `pdfimages -list`, by object number.
std::map<int, Listado> pdfimages(const Bytes &pdf) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", pdf);
    auto r = prueba::ejecutar({"pdfimages", "-list", (t / "a.pdf").string()});
    EXPECT_EQ(r.estado, 0) << r.errores;
    std::map<int, Listado> m;
    std::istringstream lineas(r.salida);
    std::string linea;
    // The first two lines are the column titles and a rule of dashes.
    std::getline(lineas, linea);
    std::getline(lineas, linea);
    while (std::getline(lineas, linea)) {
        std::istringstream c(linea);
        int pagina, num, objeto, gen;
        Listado l;
        std::string interp;
        // A row starts like "1 0 image 10 10 rgb 3 8 image no 7 0"; the resolution and size
        // columns that follow are left unread.
        c >> pagina >> num >> l.tipo >> l.ancho >> l.alto >> l.color >> l.componentes >> l.bits >>
            l.codificacion >> interp >> objeto >> gen;
        m[objeto] = l;
    }
    return m;
}

} // namespace

TEST(Optimizar, DecodificarAceptaLoMismoQueListaPdfimagesComoSencillo) {
    const Bytes rgb = muestras(300), gris = muestras(100, 3);
    codec::Imagen patron;
    patron.ancho = 10, patron.alto = 10, patron.pixeles = rgb;
    const Bytes jpeg = codec::codificar_jpeg(patron, 95);
    const std::string base = "<< /Type /XObject /Subtype /Image /Width 10 /Height 10 ";
    // Data lengths follow from 10 by 10 pixels: 300 bytes for RGB, 100 for gray, 400 for four
    // components, 600 for 16-bit RGB, and 20 for one bit, since a row of 10 bits is padded to 2
    // bytes.
    const std::vector<ImagenPrueba> casos = {
        {"RGB con Flate",
         base + "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode >>",
         comprimir(rgb)},
        {"gris sin filtro", base + "/ColorSpace /DeviceGray /BitsPerComponent 8 >>", gris},
        {"ICC de 3", base + "/ColorSpace [/ICCBased {icc3}] /BitsPerComponent 8 >>", rgb},
        {"ICC de 4", base + "/ColorSpace [/ICCBased {icc4}] /BitsPerComponent 8 >>", muestras(400)},
        {"JPEG en color", base + "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode >>",
         jpeg},
        {"1 bit", base + "/ColorSpace /DeviceGray /BitsPerComponent 1 >>", muestras(20)},
        {"16 bits", base + "/ColorSpace /DeviceRGB /BitsPerComponent 16 >>", muestras(600)},
        {"máscara de recorte", base + "/ImageMask true /BitsPerComponent 1 >>", muestras(20)},
        {"indexado",
         base + "/ColorSpace [/Indexed /DeviceRGB 1 <ff000000ff00>] /BitsPerComponent 8 >>", gris},
        {"CMYK", base + "/ColorSpace /DeviceCMYK /BitsPerComponent 8 >>", muestras(400)},
    };
    Bytes pdf = pdf_con_imagenes(casos);
    ASSERT_EQ(prueba::qpdf_check(pdf), 0);
    auto listado = pdfimages(pdf);
    auto doc = cargar_para_modificar(pdf);
    for (size_t i = 0; i < casos.size(); ++i) {
        SCOPED_TRACE(casos[i].nombre);
        QPDFObjGen og = imagen(doc.qpdf(), i);
        // Asserted first because operator[] below would silently insert an empty row for a missing
        // object.
        ASSERT_TRUE(listado.count(og.getObj()));
        const Listado &l = listado[og.getObj()];
        // decodificar must accept exactly the images that meet this condition, so accepting too
        // much fails as well as refusing too much. pdfimages gives the encoding "image" for Flate
        // data as well as for unfiltered data. "ICC de 4" reads as icc but falls out by its
        // component count.
        bool sencilla = l.tipo == "image" && l.bits == 8 &&
                        (l.componentes == 1 || l.componentes == 3) &&
                        (l.color == "gray" || l.color == "rgb" || l.color == "icc") &&
                        (l.codificacion == "image" || l.codificacion == "jpeg");
        auto im = optimizar::decodificar(doc.qpdf(), og);
        EXPECT_EQ(im.has_value(), sencilla) << l.tipo << " " << l.color << " " << l.bits;
        if (im) {
            EXPECT_EQ(static_cast<int>(im->ancho), l.ancho);
            EXPECT_EQ(static_cast<int>(im->alto), l.alto);
            EXPECT_EQ(static_cast<int>(im->n()), l.componentes);
            EXPECT_TRUE(im->coherente());
        }
    }
    // The samples come back as stored; the JPEG as the decoder gives it.
    EXPECT_EQ(optimizar::decodificar(doc.qpdf(), imagen(doc.qpdf(), 0))->pixeles, rgb);
    EXPECT_EQ(optimizar::decodificar(doc.qpdf(), imagen(doc.qpdf(), 1))->pixeles, gris);
    // JPEG is lossy, so the expected pixels come from decoding the same bytes and not from rgb.
    EXPECT_EQ(optimizar::decodificar(doc.qpdf(), imagen(doc.qpdf(), 4))->pixeles,
              codec::decodificar(jpeg).pixeles);
}

TEST(Optimizar, CasosQuePdfimagesNoDistingue) {
    // Ten bytes more than 10 by 10 RGB pixels take, so its prefixes give the exact and the
    // one-short case.
    const Bytes rgb = muestras(310);
    codec::Imagen color;
    color.ancho = 10, color.alto = 10, color.pixeles = muestras(300);
    const std::string base = "<< /Type /XObject /Subtype /Image /Width 10 /Height 10 ";
    const std::string flate = "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode";
    // Rows of 10 RGB pixels, each behind a PNG "Sub" predictor byte.
    Bytes predicho;
    // Sub stores each byte minus the one three back, modulo 256, and a row's first pixel as it is.
    // Row 1 becomes 1, 210, 217, 224 and then 21 twenty-seven times, because samples three apart
    // differ by 3 * 7.
    for (int y = 0; y < 10; ++y) {
        predicho.push_back(1);
        for (int x = 0; x < 30; ++x)
            predicho.push_back(static_cast<uint8_t>(x < 3 ? rgb[y * 30 + x]
                                                          : rgb[y * 30 + x] - rgb[y * 30 + x - 3]));
    }
    struct Caso {
        ImagenPrueba imagen;
        int canales; // 0: not decodable
    };
    // Surplus data is accepted, but one missing byte is not. An inverting /Decode, a chain of two
    // filters, a color JPEG declared gray and a missing /Subtype are refused. Real numbers pass:
    // 100 bytes are enough for 10 rows of width 10.9, and 8.7 bits count as 8. Cases 2, 7 and 9
    // are picked by index below, so new ones belong at the end.
    const std::vector<Caso> casos = {
        {{"300 bytes", base + flate + " >>", comprimir(Bytes(rgb.begin(), rgb.begin() + 300))}, 3},
        {{"299 bytes", base + flate + " >>", comprimir(Bytes(rgb.begin(), rgb.begin() + 299))}, 0},
        {{"310 bytes", base + flate + " >>", comprimir(rgb)}, 3},
        {{"Decode", base + flate + " /Decode [1 0 1 0 1 0] >>", comprimir(rgb)}, 0},
        {{"dos filtros", base + "/ColorSpace /DeviceRGB /Filter [/ASCIIHexDecode /FlateDecode] >>",
          Bytes{'>'}},
         0},
        {{"sin espacio de color", base + "/BitsPerComponent 8 >>", muestras(100)}, 1},
        {{"JPEG en color declarado gris",
          base + "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode >>",
          codec::codificar_jpeg(color, 90)},
         0},
        {{"predictor PNG",
          base + flate + " /DecodeParms << /Predictor 15 /Colors 3 /Columns 10 >> >>",
          comprimir(predicho)},
         3},
        {{"anchura real y profundidad ausente",
          "<< /Subtype /Image /Width 10.9 /Height 10 /ColorSpace /DeviceGray >>", muestras(100)},
         1},
        {{"anchura negativa", "<< /Subtype /Image /Width -3 /Height 10 /ColorSpace /DeviceGray >>",
          Bytes{}},
         1},
        {{"ImageMask false", base + "/ImageMask false /ColorSpace /DeviceGray >>", muestras(100)},
         1},
        {{"Subtype que no es Image", "<< /Width 10 /Height 10 /BitsPerComponent 8 >>",
          muestras(100)},
         0},
        {{"profundidad 8.7", base + "/ColorSpace /DeviceGray /BitsPerComponent 8.7 >>",
          muestras(100)},
         1},
        {{"más píxeles que el límite", "<< /Subtype /Image /Width 20000 /Height 20000 >>",
          comprimir(Bytes(1000))},
         0},
    };
    std::vector<ImagenPrueba> imagenes;
    for (const auto &c : casos)
        imagenes.push_back(c.imagen);
    auto doc = cargar_para_modificar(pdf_con_imagenes(imagenes));
    for (size_t i = 0; i < casos.size(); ++i) {
        SCOPED_TRACE(casos[i].imagen.nombre);
        auto im = optimizar::decodificar(doc.qpdf(), imagen(doc.qpdf(), i));
        // An empty result counts as 0 channels. A mismatch has to stop the test, since the checks
        // after the loop dereference results without testing them.
        ASSERT_EQ(im ? static_cast<int>(im->n()) : 0, casos[i].canales);
        if (im) {
            EXPECT_TRUE(im->coherente());
        }
    }
    EXPECT_EQ(optimizar::decodificar(doc.qpdf(), imagen(doc.qpdf(), 2))->pixeles,
              Bytes(rgb.begin(), rgb.begin() + 300));
    // The predictor must be undone and the ten row bytes dropped, which gives back the original
    // samples.
    EXPECT_EQ(optimizar::decodificar(doc.qpdf(), imagen(doc.qpdf(), 7))->pixeles,
              Bytes(rgb.begin(), rgb.begin() + 300));
    // A width of -3 gives an image with no columns, not a refusal.
    EXPECT_EQ(optimizar::decodificar(doc.qpdf(), imagen(doc.qpdf(), 9))->ancho, 0u);
    // Not a stream at all.
    auto pagina = QPDFPageDocumentHelper(doc.qpdf()).getAllPages().at(0);
    EXPECT_FALSE(optimizar::decodificar(doc.qpdf(), pagina.getObjectHandle().getObjGen()));
    EXPECT_FALSE(optimizar::decodificar(doc.qpdf(), QPDFObjGen(9999, 0)));
}

// The inflater stops once it has the pixels: what follows them is never read, so a stream whose
// tail is damaged still decodes, and one that would inflate far beyond the image costs only the
// image.
TEST(Optimizar, FlateSeDetieneAlTenerLosPixeles) {
    // 3.2 MB of zeros, deflated and flushed, followed by bytes that are no deflate block.
    Bytes ceros(3'200'000, 0), flujo(compressBound(ceros.size()));
    // The zeroed fields tell deflateInit to use zlib's own allocator.
    z_stream z{};
    deflateInit(&z, 6);
    z.next_in = ceros.data();
    z.avail_in = static_cast<uInt>(ceros.size());
    z.next_out = flujo.data();
    z.avail_out = static_cast<uInt>(flujo.size());
    // Z_SYNC_FLUSH puts out all the data and stops on a byte boundary without a final block, so an
    // inflater goes on to expect another block in the bytes appended below. Z_FINISH would end the
    // stream here, and the tail would not matter.
    ASSERT_EQ(deflate(&z, Z_SYNC_FLUSH), Z_OK);
    flujo.resize(flujo.size() - z.avail_out);
    deflateEnd(&z);
    // The low three bits of 0xff announce a final block of type 3, which deflate reserves as an
    // error.
    flujo.insert(flujo.end(), 64, 0xff);

    const std::string resto = " /ColorSpace /DeviceRGB /Filter /FlateDecode >>";
    // The first image needs 1000 * 1000 * 3 = 3,000,000 bytes, fewer than the 3,200,000 before the
    // damage; the second needs 3,300,000 and must run into it.
    auto doc = cargar_para_modificar(pdf_con_imagenes({
        {"cabe", "<< /Subtype /Image /Width 1000 /Height 1000" + resto, flujo},
        {"no cabe", "<< /Subtype /Image /Width 1100 /Height 1000" + resto, flujo},
    }));
    auto cabe = optimizar::decodificar(doc.qpdf(), imagen(doc.qpdf(), 0));
    ASSERT_TRUE(cabe);
    EXPECT_EQ(cabe->pixeles, Bytes(3'000'000, 0));
    EXPECT_FALSE(optimizar::decodificar(doc.qpdf(), imagen(doc.qpdf(), 1)));
}

TEST(Optimizar, ComponentesYFiltros) {
    auto q = QPDF::create();
    q->emptyPDF();
    // As stored in an array, so that a reference stays a reference.
    auto objeto = [&](const std::string &texto) {
        return QPDFObjectHandle::parse(&*q, "[" + texto + "]").getArrayItem(0);
    };
    // n is PDF text and not a number, so that /N can also be a reference.
    auto icc = [&](const std::string &n) {
        auto s = q->newStream(std::string(16, '\0'));
        s.getDict().replaceKey("/N", objeto(n));
        return s.unparse();
    };
    auto indirecto_3 = q->makeIndirectObject(QPDFObjectHandle::newInteger(3)).unparse();
    struct Caso {
        std::string objeto;
        std::optional<int> esperado;
    };
    // An ICC profile counts only if it is a stream whose /N is a direct 1 or 3; a reference to the
    // integer 3 gives no value.
    const Caso casos[] = {
        {"/DeviceGray", 1},
        {"/DeviceRGB", 3},
        {"/DeviceCMYK", std::nullopt},
        {"/CS0", std::nullopt},
        {"[/ICCBased " + icc("1") + "]", 1},
        {"[/ICCBased " + icc("3") + "]", 3},
        {"[/ICCBased " + icc("4") + "]", std::nullopt},
        {"[/ICCBased " + icc(indirecto_3) + "]", std::nullopt},
        {"[/ICCBased]", std::nullopt},
        {"[/ICCBased << /N 3 >>]", std::nullopt},
        {"[/CalRGB << >>]", std::nullopt},
        {"[/Indexed /DeviceRGB 1 <000000ffffff>]", std::nullopt},
        {"99 0 R", std::nullopt},
        {"null", std::nullopt},
        {"3", std::nullopt},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.objeto);
        EXPECT_EQ(optimizar::componentes(objeto(c.objeto)), c.esperado);
    }
    EXPECT_EQ(optimizar::componentes(QPDFObjectHandle()), std::nullopt);

    auto nombre = q->makeIndirectObject(QPDFObjectHandle::newName("/LZWDecode")).unparse();
    using Lista = std::vector<std::string>;
    // Names lose their slash. Entries that are not direct names are skipped without ending the
    // list: 3, (x) and the referenced /LZWDecode vanish, while /RunLengthDecode stays.
    const std::pair<std::string, Lista> filtros[] = {
        {"/FlateDecode", {"FlateDecode"}},
        {"[/ASCII85Decode /FlateDecode]", {"ASCII85Decode", "FlateDecode"}},
        {"[/DCTDecode 3 (x) " + nombre + " /RunLengthDecode]", {"DCTDecode", "RunLengthDecode"}},
        {"[]", {}},
        {"(FlateDecode)", {}},
        {"null", {}},
    };
    for (const auto &[texto, esperado] : filtros) {
        SCOPED_TRACE(texto);
        EXPECT_EQ(optimizar::filtros(objeto(texto)), esperado);
    }
}

TEST(Optimizar, CorpusSinFallos) {
    int decodificadas = 0, rechazadas = 0;
    for (const auto &ruta : prueba::corpus()) {
        SCOPED_TRACE(ruta.filename().string());
        std::optional<DocumentoObjetos> doc;
        try {
            // Error is the one accepted way for loading to fail; another exception fails the test.
            doc.emplace(cargar_para_modificar(prueba::leer(ruta)));
        } catch (const Error &) {
            continue;
        }
        std::vector<QPDFObjectHandle> objetos;
        try {
            objetos = doc->qpdf().getAllObjects();
        } catch (const std::exception &) {
            continue;
        }
        for (auto &o : objetos) {
            if (!o.isStream() || !o.getDict().getKey("/Subtype").isNameAndEquals("/Image"))
                continue;
            // This call is outside the try blocks, so a damaged image has to come back as an empty
            // result and not as an exception.
            auto im = optimizar::decodificar(doc->qpdf(), o.getObjGen());
            (im ? decodificadas : rechazadas)++;
            if (im) {
                EXPECT_TRUE(im->coherente());
            }
        }
    }
    // Without a corpus the test passes. With one, both outcomes must occur, so a decoder that
    // refuses or accepts everything fails.
    if (!prueba::corpus().empty()) {
        EXPECT_GT(decodificadas, 0);
        EXPECT_GT(rechazadas, 0);
    }
}

} // namespace prueba_optimizar

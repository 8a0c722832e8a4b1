/*
 * Checks how attachments are listed, read, added and removed in PDFs held in memory as byte
 * vectors. Adding and removing return new bytes, so a test feeds each result into the next call
 * and then inspects it through the library, through qpdf objects, or with the external programs
 * pdfdetach and cmp, which must be runnable. Inputs the library would not write itself are built
 * by hand: descriptor_de_archivo makes one file entry, an array pairs it with a key, and
 * poner_arbol hangs the finished tree on the document root. The tests share only these helpers, no
 * state.
 */
#include "motor/documento.h"
#include "motor/plumara_core.h"
#include "objetos_prueba.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <sstream>
#include <sys/resource.h>
#include <zlib.h>

namespace prueba_documento_adjuntos {

using prueba::error_de;

using namespace plumara_core;
using documento::Adjunto;
using prueba::Bytes;

namespace {

Bytes bytes_de(const std::string &s) {
    return Bytes(s.begin(), s.end());
}

// A text that compresses well: more than 19 bytes are saved.
Bytes texto_largo() {
    std::string s;
    for (int i = 0; i < 2000; ++i)
        s += "línea " + std::to_string(i) + " de un archivo de texto adjunto\n";
    return bytes_de(s);
}

// The names pdfdetach lists, in its order.
std::vector<std::string> lista_pdfdetach(const Bytes &pdf) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", pdf);
    // UTF-8 output is requested so that the names compare directly with the UTF-8 literals in this
    // source.
    auto s = prueba::ejecutar({"pdfdetach", "-list", "-enc", "UTF-8", (t / "a.pdf").string()});
    EXPECT_EQ(s.estado, 0) << s.errores;
    std::vector<std::string> r;
    std::istringstream lineas(s.salida);
    std::string linea;
    while (std::getline(lineas, linea)) {
        // Entries look like "1: a.txt". The count line also starts with a digit but has no ": ",
        // so both conditions are needed. The first ": " ends the number, so a name containing ": "
        // stays whole. The npos test also keeps linea[0] from being looked at on an empty line.
        auto p = linea.find(": ");
        if (p != std::string::npos && std::isdigit(static_cast<unsigned char>(linea[0])))
            r.push_back(linea.substr(p + 2));
    }
    return r;
}

// The k-th attachment (1-based) as pdfdetach saves it.
Bytes guardado_por_pdfdetach(const Bytes &pdf, int k) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", pdf);
    auto s = prueba::ejecutar({"pdfdetach", "-save", std::to_string(k), "-o",
                               (t / "salida").string(), (t / "a.pdf").string()});
    EXPECT_EQ(s.estado, 0) << s.errores;
    return prueba::leer(t / "salida");
}

// `cmp` of two byte lists through files, as the outside check.
bool iguales_cmp(const Bytes &a, const Bytes &b) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a", a);
    prueba::escribir(t / "b", b);
    // cmp -s prints nothing and exits with 0 only for identical files, so a difference and a
    // failure to run the comparison both come back as false.
    return prueba::ejecutar({"cmp", "-s", (t / "a").string(), (t / "b").string()}).estado == 0;
}

// Keeps order and duplicates, because callers compare both.
std::vector<std::string> nombres(const std::vector<Adjunto> &l) {
    std::vector<std::string> r;
    for (const auto &a : l)
        r.push_back(a.nombre);
    return r;
}

// The returned handle points into the document loaded into objetos. The caller owns that object
// and must keep it alive, and not assign to it again, while the handle is in use.
QPDFObjectHandle arbol_de(const Bytes &pdf, DocumentoObjetos &objetos) {
    objetos = cargar_para_modificar(pdf);
    return objetos.qpdf().getRoot().getKey("/Names").getKey("/EmbeddedFiles");
}

// An embedded-file stream with the given data and filter, and a file descriptor dictionary for it.
QPDFObjectHandle descriptor_de_archivo(QPDF &q, const std::string &cuerpo, const std::string &datos,
                                       const std::string &filtro = "null") {
    auto flujo = q.newStream();
    // The data is stored exactly as given and the filter is only declared, so datos must already
    // be encoded to match filtro. The default "null" parses to a null object, which leaves the
    // stream without a /Filter. A mismatch on purpose gives a damaged attachment.
    flujo.replaceStreamData(datos, QPDFObjectHandle::parse(filtro), QPDFObjectHandle::newNull());
    // cuerpo is raw PDF syntax placed inside the dictionary, for example "/F (dup) /Desc
    // (primero)"; it may be empty. No /Params is written, so the stream carries no declared /Size.
    auto descriptor = QPDFObjectHandle::parse("<< /Type /Filespec " + cuerpo + " >>");
    auto ef = QPDFObjectHandle::newDictionary();
    ef.replaceKey("/F", flujo);
    descriptor.replaceKey("/EF", ef);
    return q.makeIndirectObject(descriptor);
}

// Replaces the root's whole /Names entry, so other name trees already there would be dropped.
void poner_arbol(QPDF &q, QPDFObjectHandle arbol) {
    auto nombres = QPDFObjectHandle::newDictionary();
    nombres.replaceKey("/EmbeddedFiles", arbol);
    q.getRoot().replaceKey("/Names", q.makeIndirectObject(nombres));
}

} // namespace

TEST(Adjuntos, AgregarLeerYQuitar) {
    auto pdf = prueba::pdf_de_prueba({.paginas = 1});
    EXPECT_TRUE(documento::adjuntos(pdf).empty());
    const auto largo = texto_largo();
    const auto corto = bytes_de("hola");
    Bytes binario;
    // Spreads varied byte values, including ones that are not text: i = 1 gives 7919 >> 3 = 989,
    // stored as 221. The largest product, 2999 * 7919, still fits in an int.
    for (int i = 0; i < 3000; ++i)
        binario.push_back(static_cast<uint8_t>((i * 7919) >> 3));

    // The names go in as b, nota, a, so the sorted order expected below cannot come from insertion
    // order. The three descriptions cover absent, non-empty and empty, which must stay distinct
    // when read back.
    pdf = documento::agregar_adjunto(pdf, "b.pdf", binario, std::nullopt);
    pdf = documento::agregar_adjunto(pdf, "nota ñandú.txt", corto, "una nota");
    pdf = documento::agregar_adjunto(pdf, "a.txt", largo, "");
    EXPECT_EQ(prueba::qpdf_check(pdf), 0);

    // Sorted by decoded name, the UTF-16 key among the ASCII ones.
    const std::vector<std::string> orden = {"a.txt", "b.pdf", "nota ñandú.txt"};
    auto lista = documento::adjuntos(pdf);
    EXPECT_EQ(nombres(lista), orden);
    EXPECT_EQ(lista_pdfdetach(pdf), orden);
    ASSERT_EQ(lista.size(), 3u);
    EXPECT_EQ(lista[0].tamano, largo.size());
    EXPECT_EQ(lista[0].descripcion, "");
    EXPECT_EQ(lista[1].tamano, binario.size());
    EXPECT_EQ(lista[1].descripcion, std::nullopt);
    EXPECT_EQ(lista[2].tamano, corto.size());
    EXPECT_EQ(lista[2].descripcion, "una nota");

    // Same order as orden, not the order of insertion, so that index k means the same attachment
    // in both arrays.
    const Bytes *datos[] = {&largo, &binario, &corto};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(orden[k]);
        EXPECT_TRUE(iguales_cmp(guardado_por_pdfdetach(pdf, k + 1), *datos[k]));
        EXPECT_EQ(documento::leer_adjunto(pdf, orden[k]), *datos[k]);
    }

    // One node, keys as text strings; the text is compressed, the short note is not.
    DocumentoObjetos objetos = cargar_para_modificar(pdf);
    auto arbol = arbol_de(pdf, objetos);
    EXPECT_FALSE(arbol.hasKey("/Kids"));
    EXPECT_FALSE(arbol.hasKey("/Limits"));
    auto pares = arbol.getKey("/Names");
    // Keys and values alternate, so three attachments take six items: the key of attachment k is
    // at 2 * k and its descriptor at 2 * k + 1. Item 4 is therefore the third key.
    ASSERT_EQ(pares.getArrayNItems(), 6);
    EXPECT_EQ(pares.getArrayItem(4).getStringValue(),
              documento::cadena("nota ñandú.txt").getStringValue());
    // FE FF is the byte order mark that opens a UTF-16 text string in PDF; ñ and ú come back
    // intact through this form.
    EXPECT_EQ(pares.getArrayItem(4).getStringValue().substr(0, 2), "\xFE\xFF");
    auto flujo = [&](int k) { return pares.getArrayItem(2 * k + 1).getKey("/EF").getKey("/F"); };
    EXPECT_EQ(flujo(0).getDict().getKey("/Filter").getName(), "/FlateDecode");
    EXPECT_FALSE(flujo(2).getDict().hasKey("/Filter"));
    // /Size must hold the length before compression, also for the first stream, whose stored data
    // is shorter.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(flujo(k).getDict().getKey("/Params").getKey("/Size").getIntValue(),
                  static_cast<long long>(datos[k]->size()));

    // Removing, down to no tree at all (the names dictionary stays).
    pdf = documento::quitar_adjunto(pdf, "b.pdf");
    EXPECT_EQ(nombres(documento::adjuntos(pdf)),
              (std::vector<std::string>{"a.txt", "nota ñandú.txt"}));
    EXPECT_EQ(lista_pdfdetach(pdf), (std::vector<std::string>{"a.txt", "nota ñandú.txt"}));
    pdf = documento::quitar_adjunto(pdf, "a.txt");
    pdf = documento::quitar_adjunto(pdf, "nota ñandú.txt");
    EXPECT_EQ(prueba::qpdf_check(pdf), 0);
    EXPECT_TRUE(documento::adjuntos(pdf).empty());
    // Assigning here replaces the document that arbol, pares and flujo came from, so none of them
    // may be used after this line.
    objetos = cargar_para_modificar(pdf);
    auto nombres_pdf = objetos.qpdf().getRoot().getKey("/Names");
    EXPECT_TRUE(nombres_pdf.isIndirect() && nombres_pdf.isDictionary());
    // The text searched for next, "/EmbeddedFile", is also a prefix of this key, so one search
    // covers both the tree and the type of the file streams.
    EXPECT_FALSE(nombres_pdf.hasKey("/EmbeddedFiles"));
    // Nothing of the removed files is left behind.
    EXPECT_EQ(prueba::como_texto(pdf).find("/EmbeddedFile"), std::string::npos);
}

TEST(Adjuntos, MismaClaveReemplazaYLoViejoDesaparece) {
    auto pdf = documento::agregar_adjunto(prueba::pdf_de_prueba(), "x.txt",
                                          bytes_de("CONTENIDO-VIEJO"), std::nullopt);
    pdf = documento::agregar_adjunto(pdf, "x.txt", bytes_de("CONTENIDO-NUEVO"), "nuevo");
    auto lista = documento::adjuntos(pdf);
    ASSERT_EQ(lista.size(), 1u);
    EXPECT_EQ(lista[0].descripcion, "nuevo");
    EXPECT_EQ(documento::leer_adjunto(pdf, "x.txt"), bytes_de("CONTENIDO-NUEVO"));
    // Searching the raw bytes shows that the old stream is gone from the file, not merely
    // unlinked. This works because 15 bytes cannot shrink by more than 19, so such a short text is
    // stored uncompressed and would be found.
    EXPECT_EQ(prueba::como_texto(pdf).find("CONTENIDO-VIEJO"), std::string::npos);
}

TEST(Adjuntos, ArbolesAjenos) {
    // A tree split over /Kids, with a key given twice, a descriptor without /UF and /F under a
    // UTF-16 key, an unfiltered and a compressed stream, and a kid listed twice.
    const std::string clave_utf16("\xFE\xFF\x00\xE9\x00t\x00\xE9", 8);
    auto pdf = prueba::con_objetos(prueba::pdf_de_prueba(), [&](QPDF &q) {
        auto hoja1 = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
        auto pares1 = QPDFObjectHandle::newArray();
        pares1.appendItem(QPDFObjectHandle::newString("z.txt"));
        pares1.appendItem(descriptor_de_archivo(q, "/F (z.txt)", "zeta"));
        pares1.appendItem(QPDFObjectHandle::newString("dup"));
        pares1.appendItem(descriptor_de_archivo(q, "/F (dup) /Desc (primero)", "uno"));
        hoja1.replaceKey("/Names", pares1);
        auto hoja2 = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
        auto pares2 = QPDFObjectHandle::newArray();
        pares2.appendItem(QPDFObjectHandle::newString(clave_utf16));
        // desinflado returns zlib-compressed data here, matching the declared /FlateDecode: 5000
        // letters once decoded, far fewer bytes stored.
        pares2.appendItem(descriptor_de_archivo(q, "", prueba::desinflado(std::string(5000, 'e')),
                                                "/FlateDecode"));
        pares2.appendItem(QPDFObjectHandle::newString("dup"));
        pares2.appendItem(descriptor_de_archivo(q, "/UF (dup)", "dos!"));
        // A name object where a string key belongs. Its value must be skipped along with it, or
        // the pairs after it would be read out of step.
        pares2.appendItem(QPDFObjectHandle::newName("/nombre"));
        pares2.appendItem(descriptor_de_archivo(q, "/F (nombre)", "clave de otro tipo"));
        // A last key without a value leaves the array with seven items, so a reader stepping by
        // two must check that the value exists.
        pares2.appendItem(QPDFObjectHandle::newString("solo"));
        hoja2.replaceKey("/Names", pares2);
        // These limits are wrong on purpose: no key in the leaves lies between "a" and "b". Every
        // string key with a value is still expected in the list, so a reader must not use /Limits
        // to skip branches.
        auto arbol = QPDFObjectHandle::parse("<< /Limits [(a) (b)] >>");
        auto kids = QPDFObjectHandle::newArray();
        kids.appendItem(hoja1);
        kids.appendItem(hoja2);
        // The repeated leaf must be visited once: a second visit would add "z.txt" and "dup" again
        // and give six entries instead of four.
        kids.appendItem(hoja1);
        arbol.replaceKey("/Kids", kids);
        poner_arbol(q, arbol);
    });
    auto lista = documento::adjuntos(pdf);
    EXPECT_EQ(nombres(lista),
              (std::vector<std::string>{"z.txt", "dup", "\xC3\xA9t\xC3\xA9", "dup"}))
        << "tree order, duplicates kept, a non-string key skipped, a lone key ignored";
    ASSERT_EQ(lista.size(), 4u);
    EXPECT_EQ(lista[2].tamano, 5000u) << "decoded length";
    EXPECT_EQ(lista[3].tamano, 4u) << "stored length";
    EXPECT_EQ(documento::leer_adjunto(pdf, "dup"), bytes_de("uno")) << "the first match";
    EXPECT_EQ(documento::leer_adjunto(pdf, "\xC3\xA9t\xC3\xA9"), bytes_de(std::string(5000, 'e')));

    // Removing "dup" removes both; the rest is rewritten as one sorted node.
    auto sin = documento::quitar_adjunto(pdf, "dup");
    EXPECT_EQ(prueba::qpdf_check(sin), 0);
    // "z.txt" comes first because the order follows character codes, not the alphabet: z is 7A and
    // é is E9.
    EXPECT_EQ(nombres(documento::adjuntos(sin)),
              (std::vector<std::string>{"z.txt", "\xC3\xA9t\xC3\xA9"}));
    DocumentoObjetos objetos = cargar_para_modificar(sin);
    auto arbol = arbol_de(sin, objetos);
    EXPECT_FALSE(arbol.hasKey("/Kids"));
    EXPECT_FALSE(arbol.hasKey("/Limits"));
}

TEST(Adjuntos, DiccionarioDeNombresDirectoOAusente) {
    // A direct /Names dictionary becomes indirect and keeps its other trees.
    auto pdf = prueba::con_objetos(prueba::pdf_de_prueba(), [](QPDF &q) {
        q.getRoot().replaceKey("/Names",
                               QPDFObjectHandle::parse("<< /Dests << /Names [(a) [0 /Fit]] >> >>"));
    });
    auto nuevo = documento::agregar_adjunto(pdf, "a", bytes_de("1"), std::nullopt);
    auto objetos = cargar_para_modificar(nuevo);
    // This local hides the helper function nombres for the rest of the test.
    auto nombres = objetos.qpdf().getRoot().getKey("/Names");
    EXPECT_TRUE(nombres.isIndirect());
    EXPECT_TRUE(nombres.hasKey("/Dests"));
    EXPECT_EQ(nombres.getKey("/EmbeddedFiles").getKey("/Names").getArrayNItems(), 2);

    // A reference that leads to no dictionary is an error and nothing is written.
    auto roto = prueba::con_objetos(prueba::pdf_de_prueba(), [](QPDF &q) {
        q.getRoot().replaceKey("/Names", q.makeIndirectObject(QPDFObjectHandle::newInteger(1)));
    });
    // Listing tolerates the damaged entry and reports no attachments, while adding refuses it with
    // an error.
    EXPECT_TRUE(documento::adjuntos(roto).empty());
    EXPECT_EQ(error_de([&] { documento::agregar_adjunto(roto, "a", bytes_de("1"), {}); }),
              "el diccionario de nombres del documento está dañado");
}

TEST(Adjuntos, ErroresDeLectura) {
    // Three ways to have no readable data: a descriptor without /EF, bytes that are not what their
    // filter declares, and a filter that is not decoded here.
    auto pdf = prueba::con_objetos(prueba::pdf_de_prueba(), [](QPDF &q) {
        auto pares = QPDFObjectHandle::newArray();
        pares.appendItem(QPDFObjectHandle::newString("sin datos"));
        pares.appendItem(q.makeIndirectObject(QPDFObjectHandle::parse("<< /F (sin datos) >>")));
        pares.appendItem(QPDFObjectHandle::newString("roto"));
        pares.appendItem(descriptor_de_archivo(q, "/F (roto)", "esto no es zlib", "/FlateDecode"));
        pares.appendItem(QPDFObjectHandle::newString("jbig2"));
        pares.appendItem(descriptor_de_archivo(q, "/F (jbig2)", "xyz", "/JBIG2Decode"));
        auto arbol = QPDFObjectHandle::newDictionary();
        arbol.replaceKey("/Names", pares);
        poner_arbol(q, arbol);
    });
    auto lista = documento::adjuntos(pdf);
    // Unreadable attachments stay in the list. Only the size falls back, to 0 without a stream and
    // otherwise to the stored length, such as the 15 characters of "esto no es zlib".
    ASSERT_EQ(lista.size(), 3u);
    EXPECT_EQ(lista[0].tamano, 0u);
    EXPECT_EQ(lista[1].tamano, 15u) << "stored length of what cannot be decoded";
    EXPECT_EQ(lista[2].tamano, 3u);

    struct Caso {
        const char *nombre, *error;
    };
    const Caso casos[] = {
        {"ninguno", "no hay ningún adjunto llamado «ninguno»"},
        {"sin datos", "el adjunto no tiene datos"},
        {"roto", "los datos del adjunto «roto» están dañados o usan una compresión desconocida"},
        {"jbig2", "los datos del adjunto «jbig2» están dañados o usan una compresión desconocida"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(error_de([&] { documento::leer_adjunto(pdf, c.nombre); }), c.error);
    }
    // Names match by exact case, so "Roto" does not find "roto", and removing a name that is not
    // there is an error rather than a silent no-op.
    EXPECT_EQ(error_de([&] { documento::quitar_adjunto(pdf, "Roto"); }),
              "no hay ningún adjunto llamado «Roto»");
}

TEST(Adjuntos, UnaBombaDeCompresionSeMideConTope) {
    // More than the measuring cap once decoded, a few kilobytes stored: zeros compressed twice.
    const uint64_t total = documento::TAMANO_ADJUNTO_MEDIDO + (uint64_t{1} << 26);
    std::string una_vez;
    {
        z_stream z{};
        ASSERT_EQ(deflateInit(&z, 1), Z_OK);
        // One 4 MiB block of zeros is fed again and again, so the full decoded size is never held
        // in memory. That matters for the measurement below: a high peak reached while building
        // the file would hide later growth.
        std::vector<unsigned char> ceros(1 << 22, 0), salida(1 << 16);
        for (uint64_t hecho = 0; hecho < total; hecho += ceros.size()) {
            z.next_in = ceros.data();
            z.avail_in = static_cast<uInt>(ceros.size());
            // Only the last block asks zlib to finish the stream. If total is not a multiple of
            // the block size, the last block simply goes past it.
            const int modo = hecho + ceros.size() >= total ? Z_FINISH : Z_NO_FLUSH;
            // A full output buffer may mean that more output is waiting, so deflate is called
            // again until it leaves room to spare. By then the block has been consumed and next_in
            // can be reset.
            do {
                z.next_out = salida.data();
                z.avail_out = static_cast<uInt>(salida.size());
                deflate(&z, modo);
                una_vez.append(reinterpret_cast<char *>(salida.data()),
                               salida.size() - z.avail_out);
            } while (z.avail_out == 0);
        }
        deflateEnd(&z);
    }
    auto pdf = prueba::con_objetos(prueba::pdf_de_prueba(), [&](QPDF &q) {
        auto pares = QPDFObjectHandle::newArray();
        pares.appendItem(QPDFObjectHandle::newString("bomba"));
        // desinflado adds the second, outer layer. Filters are undone in array order, so the first
        // /FlateDecode yields una_vez and the second yields the zeros.
        pares.appendItem(descriptor_de_archivo(q, "/F (bomba)", prueba::desinflado(una_vez),
                                               "[/FlateDecode /FlateDecode]"));
        auto arbol = QPDFObjectHandle::newDictionary();
        arbol.replaceKey("/Names", pares);
        poner_arbol(q, arbol);
    });
    ASSERT_LT(pdf.size(), 1u << 20);
    rusage antes{}, despues{};
    // ru_maxrss is the peak of the process and does not go down, so the baseline is taken after
    // the PDF is built and just before the call being measured.
    getrusage(RUSAGE_SELF, &antes);
    auto lista = documento::adjuntos(pdf);
    getrusage(RUSAGE_SELF, &despues);
    ASSERT_EQ(lista.size(), 1u);
    EXPECT_EQ(lista[0].tamano, documento::TAMANO_ADJUNTO_MEDIDO);
    // Linux reports this value in KiB, so the limit is 256 MiB of growth, well below the decoded
    // size.
    EXPECT_LT(despues.ru_maxrss - antes.ru_maxrss, 256 * 1024) << "KiB";

    // Reading it is refused before its data is collected.
    EXPECT_EQ(error_de([&] { documento::leer_adjunto(pdf, "bomba"); }),
              "el adjunto «bomba» ocupa más de 1 GiB descomprimido: no se puede extraer");
    // antes is still the first baseline, so this limit covers listing and reading together.
    getrusage(RUSAGE_SELF, &despues);
    EXPECT_LT(despues.ru_maxrss - antes.ru_maxrss, 256 * 1024) << "KiB";
}

TEST(Adjuntos, Json) {
    // ordered_json keeps keys in the order they are inserted, so the exact text can be compared.
    // An absent description must become null, not an empty string or a missing key.
    nlohmann::ordered_json j = std::vector<Adjunto>{{"a.txt", std::nullopt, 3}, {"b", "d", 0}};
    EXPECT_EQ(j.dump(), R"([{"nombre":"a.txt","descripcion":null,"tamano":3},)"
                        R"({"nombre":"b","descripcion":"d","tamano":0}])");
}

TEST(Adjuntos, ElCorpusNoRompeNada) {
    auto archivos = prueba::corpus();
    if (archivos.empty())
        GTEST_SKIP() << "sin corpus";
    for (const auto &ruta : archivos) {
        SCOPED_TRACE(ruta.filename().string());
        auto pdf = prueba::leer(ruta);
        try {
            for (const auto &a : documento::adjuntos(pdf)) {
                // The inner try lets the remaining attachments be read after one fails; the outer
                // one covers files whose list cannot be obtained. Only Error with a non-empty text
                // is accepted, so any other exception fails the test.
                try {
                    // Reading goes by name, so for duplicated names this reads the first match
                    // each time.
                    documento::leer_adjunto(pdf, a.nombre);
                } catch (const Error &e) {
                    EXPECT_FALSE(e.texto().empty());
                }
            }
        } catch (const Error &e) {
            EXPECT_FALSE(e.texto().empty());
        }
    }
}

} // namespace prueba_documento_adjuntos

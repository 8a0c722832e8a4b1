// Recognition of a 10-page scanned document at 300 ppp in Spanish, against Tesseract alone with
// the same arguments on the same pages pre-rendered by `pdftoppm -r 300 -gray -png`, one
// `tesseract` per processor at a time with OMP_THREAD_LIMIT=1 each, side by side. Prints pages
// per minute of both and the ratio of the times (target: at most 1.2).

#include "motor/ocr.h"
#include "motor/codec.h"
#include "motor/proceso.h"
#include "soporte.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

using namespace plumara_core;

namespace {

// Renders generated text to PNG pictures once and gives the same pictures to both sides: wrapped
// as a scanned PDF for the engine, and as separate files for a pool of threads that start
// tesseract. The PDF, the pictures and the scanned document depend on one another in that order,
// and all are made before any clock starts. The exit status carries the verdict: 0 when the ratio
// is at most 1.2, 1 otherwise.
constexpr int PAGINAS = 10;

std::vector<std::string> textos() {
    const std::string frase = "El informe anual recoge los resultados de cada trimestre y las "
                              "cifras de la plantilla. ";
    std::vector<std::string> paginas;
    for (int p = 0; p < PAGINAS; ++p) {
        std::string t;
        // The page and line number in front make each line different. The cut at 40 bytes counts
        // them too: the first line is "1.1 El informe anual recoge los resultad". The phrase is
        // plain ASCII, so the cut cannot split a character.
        for (int linea = 0; linea < 24; ++linea)
            t += (std::to_string(p + 1) + "." + std::to_string(linea + 1) + " " + frase)
                     .substr(0, 40) +
                 "\n";
        paginas.push_back(t);
    }
    return paginas;
}

void falla(const std::string &que, const prueba::Salida &s) {
    std::fprintf(stderr, "%s falló: %s\n", que.c_str(), s.errores.c_str());
    std::exit(1);
}

// Each picture as the whole of a letter page.
std::vector<uint8_t> documento_de_imagenes(const std::vector<std::filesystem::path> &pngs) {
    auto q = QPDF::create();
    q->emptyPDF();
    for (auto &ruta : pngs) {
        // Gray gives one byte per pixel, which is what /DeviceGray with 8 bits declares below. The
        // stream has no /Filter, so its bytes are the raw samples, row after row.
        auto im = codec::convertir(codec::decodificar(prueba::leer(ruta)), codec::Canales::Gris);
        auto imagen =
            QPDFObjectHandle::newStream(q.get(), std::string(im.pixeles.begin(), im.pixeles.end()));
        imagen.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        imagen.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        imagen.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(im.ancho));
        imagen.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(im.alto));
        imagen.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
        imagen.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
        auto pagina = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] "
                                              "/Resources << /XObject << >> >> >>");
        // getKey returns a handle to the same dictionary, not a copy, so the picture is added to
        // the page itself.
        pagina.getKey("/Resources").getKey("/XObject").replaceKey("/Im0", imagen);
        // A PDF image is drawn in a unit square; the matrix stretches it to 612 × 792 points, the
        // whole /MediaBox, whatever its size in pixels.
        pagina.replaceKey("/Contents",
                          QPDFObjectHandle::newStream(q.get(), "q 612 0 0 792 0 0 cm /Im0 Do Q"));
        // With false the page is added at the end, so the pages keep the order of `pngs`.
        QPDFPageDocumentHelper(*q).addPage(QPDFPageObjectHelper(q->makeIndirectObject(pagina)),
                                           false);
    }
    QPDFWriter w(*q);
    w.setOutputMemory();
    w.write();
    auto b = w.getBufferSharedPointer();
    // The bytes are copied out, so the result does not depend on the writer's buffer.
    return std::vector<uint8_t>(b->getBuffer(), b->getBuffer() + b->getSize());
}

} // namespace

int main() {
    // Looked up first so that nothing is generated without it; the threads below dereference
    // `programa` without another check.
    auto programa = ocr::programa_tesseract();
    if (!programa) {
        std::fprintf(stderr, "no se encuentra Tesseract\n");
        return 1;
    }
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "texto.pdf", prueba::pdf_con_textos(textos()));
    auto s = prueba::ejecutar(
        {"pdftoppm", "-r", "300", "-gray", "-png", (t / "texto.pdf").string(), (t / "p").string()});
    if (s.estado != 0)
        falla("pdftoppm", s);
    std::vector<std::filesystem::path> pngs;
    // pdftoppm pads the page number to as many digits as the last page has: with 10 pages,
    // p-01.png to p-10.png. With fewer than 10 or more than 99 pages the names built here would
    // not match.
    for (int i = 1; i <= PAGINAS; ++i)
        pngs.push_back(t / ((i < 10 ? "p-0" : "p-") + std::to_string(i) + ".png"));
    auto escaneado = documento_de_imagenes(pngs);

    ocr::Opciones o;
    o.idiomas = "spa";
    o.ppp = 300;
    uint32_t palabras = 0;
    // One round only. The word count comes out of the same timed call, so recognition is not
    // repeated to get it.
    double nuestro = prueba::mejor_tiempo(
        1, [&] { palabras = ocr::reconocer_documento(pdfium(), escaneado, o).palabras; });
    // hardware_concurrency may return 0 when the number is not known; without the floor of 1 no
    // thread would start and no page would be read.
    const unsigned nucleos = std::max(1u, std::thread::hardware_concurrency());
    double suyo = prueba::mejor_tiempo(1, [&] {
        std::atomic<size_t> siguiente{0};
        std::vector<std::thread> hilos;
        for (unsigned h = 0; h < nucleos; ++h)
            hilos.emplace_back([&] {
                // The atomic increment gives each index to a single thread. Each thread ends on
                // its first index past the last page: with 10 pages and 16 threads the counter
                // stops at 26.
                for (size_t i; (i = siguiente++) < pngs.size();) {
                    proceso::Orden o;
                    o.programa = programa->string();
                    // "stdout" as output name sends the result to the pipe instead of a file, and
                    // the two -c settings ask for the TSV with word positions and not the plain
                    // text. The 300 must match the resolution given to pdftoppm.
                    o.argumentos = {pngs[i].string(),
                                    "stdout",
                                    "-l",
                                    "spa",
                                    "--psm",
                                    "3",
                                    "--dpi",
                                    "300",
                                    "--tessdata-dir",
                                    ocr::tessdata().string(),
                                    "-c",
                                    "tessedit_create_txt=0",
                                    "-c",
                                    "tessedit_create_tsv=1"};
                    // Without the limit each process could start OpenMP threads of its own, and
                    // they would compete for processors already taken by the other pages.
                    o.entorno = {{"OMP_THREAD_LIMIT", "1"}};
                    auto r = proceso::ejecutar(o);
                    if (r.estado != 0)
                        falla("tesseract", {r.estado, r.salida, r.errores});
                }
            });
        // Joining inside the timed round makes it last until the slowest page is done; destroying
        // a thread not yet joined would also end the program.
        for (auto &h : hilos)
            h.join();
    });
    const double razon = nuestro / suyo;
    std::printf("%d páginas digitalizadas a 300 ppp, castellano (%u palabras)\n", PAGINAS,
                palabras);
    // Pages per minute from seconds: 10 pages in 30 s give 10 × 60 / 30 = 20.
    std::printf("plumara   %6.1f páginas/min\ntesseract %6.1f páginas/min (%u a la vez)\n"
                "razón %10.2f (objetivo ≤ 1,2)\n",
                PAGINAS * 60 / nuestro, PAGINAS * 60 / suyo, nucleos, razon);
    return razon <= 1.2 ? 0 : 1;
}

// Compression at level 1 (150 ppp) against Ghostscript's `pdfwrite -dPDFSETTINGS=/ebook` and
// qpdf's lossless rewrite (`--recompress-flate --object-streams=generate
// --compression-level=9`), in one run, on generated image-heavy files (large photographs drawn
// small beside text in embedded fonts) and on the corpus files that hold images.
// Target: total size and total time at most Ghostscript's, the text kept as text (pdffonts and
// pdftotext give the same before and after). Ghostscript is optional: without `gs` its column
// is skipped with a message.

#include "contenido_prueba.h"
#include "motor/optimizar.h"
#include "objetos_prueba.h"
#include "ordenes/optimizar.h"
#include "soporte.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <qpdf/QPDF.hh>

using namespace plumara_core;
namespace fs = std::filesystem;

namespace {

// Counts only the corpus files kept for holding images, not the files looked at.
constexpr size_t MAX_CORPUS = 40;

// Returns raw RGB, three bytes a sample, row by row: 18,000,000 bytes for 3000 × 2000. A smooth
// wave gives each channel its own phase through `c`, and low noise on top keeps the data from
// deflating to almost nothing.
std::string foto(uint32_t ancho, uint32_t alto, uint32_t semilla) {
    std::string r(static_cast<size_t>(ancho) * alto * 3, '\0');
    size_t i = 0;
    for (uint32_t y = 0; y < alto; ++y)
        for (uint32_t x = 0; x < ancho; ++x)
            for (int c = 0; c < 3; ++c) {
                // Steps once per sample with unsigned wraparound, so the same seed gives the same
                // picture on every run and sizes stay comparable between runs.
                semilla = semilla * 1664525u + 1013904223u;
                // The wave spans 28 to 228 and the top four bits add -8 to 7, so values stay
                // between 20 and 235 and the clamp below does not flatten the noise.
                double v =
                    128 +
                    100 * std::sin(x / 90.0 + c + semilla % 3 * 0.01) * std::cos(y / 70.0 - c) +
                    int(semilla >> 28) - 8;
                r[i++] = static_cast<char>(std::clamp(v, 0.0, 255.0));
            }
    return r;
}

// Text set by pango (embedded fonts) with a 3000 × 2000 photograph drawn 240 points wide on
// every page.
prueba::Bytes generado(int paginas, uint32_t semilla) {
    // Forty lines are written per requested page, but pango decides the real page breaks; the
    // photographs follow the pages that result, not `paginas`.
    std::string texto;
    for (int i = 0; i < paginas * 40; ++i)
        texto += "Línea " + std::to_string(i) + " del informe anual con cifras y comentarios.\n";
    auto base = prueba::pdf_pango(texto, {"--width=400"});
    return prueba::con_objetos(base, [&](QPDF &q) {
        int n = 0;
        for (QPDFObjectHandle p : q.getAllPages()) {
            // The data goes in already deflated because the dictionary set next declares
            // /FlateDecode. The advancing seed gives each page a different photograph, so sharing
            // identical images cannot shrink the file.
            auto im = q.newStream(prueba::desinflado(foto(3000, 2000, semilla + n++)));
            im.replaceDict(QPDFObjectHandle::parse(
                "<< /Type /XObject /Subtype /Image /Width 3000 /Height 2000 /ColorSpace "
                "/DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode >>"));
            auto r = p.getKey("/Resources");
            auto xo = r.getKey("/XObject");
            // A page of plain text may have no /XObject dictionary. The new one has to be attached
            // to the resources, or the name /Foto used in the contents would not resolve.
            if (!xo.isDictionary()) {
                xo = QPDFObjectHandle::newDictionary();
                r.replaceKey("/XObject", xo);
            }
            xo.replaceKey("/Foto", im);
            // The `false` appends the drawing after the page's text, and q/Q keep its matrix to
            // itself. 3000 samples over 240 points (3.33 inches) make 900 per inch, and 2000 over
            // 160 the same: six times the 150 of level 1, so there is plenty to downsample.
            p.addPageContents(q.newStream("q 240 0 0 160 300 20 cm /Foto Do Q\n"), false);
        }
    });
}

// Selects corpus files for the comparison. Encrypted files and those qpdf cannot open count as
// having no images, so they drop out instead of stopping the run.
bool tiene_imagenes(const prueba::Bytes &pdf) {
    try {
        auto q = QPDF::create();
        q->setSuppressWarnings(true);
        q->processMemoryFile("c", reinterpret_cast<const char *>(pdf.data()), pdf.size());
        if (q->isEncrypted())
            return false;
        // Looks at every object, whether or not a page uses it; inline images, which live inside
        // content streams, are not seen. The type is tested before getName because the key may be
        // absent or hold something else.
        for (auto &o : q->getAllObjects())
            if (o.isStream() && o.getDict().getKey("/Subtype").isName() &&
                o.getDict().getKey("/Subtype").getName() == "/Image")
                return true;
    } catch (...) {
    }
    return false;
}

// Running totals of one tool over one set of files; a file that fails still adds its original size
// to `bytes`.
struct Medida {
    uint64_t bytes = 0;
    double segundos = 0;
    int fallos = 0;
};

// Times a single run by the monotonic clock. If `f` throws, no time is returned and the caller's
// total stays as it was.
double reloj(const std::function<void()> &f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// An outside program on `entrada`, writing `salida`; its size and time, or a failure.
void externo(Medida &m, std::vector<std::string> args, const fs::path &salida, uint64_t entrada) {
    // The same output path serves every file of a set, so a leftover from the previous one would
    // pass for this one's result.
    fs::remove(salida);
    prueba::Salida s;
    m.segundos += reloj([&] { s = prueba::ejecutar(args); });
    // Status 3 is qpdf's way of saying it wrote the file with warnings.
    if ((s.estado == 0 || s.estado == 3) && fs::exists(salida)) {
        m.bytes += fs::file_size(salida);
    } else {
        ++m.fallos;
        // Counting the original size keeps every total over the same files; otherwise a failure
        // would look like perfect compression.
        m.bytes += entrada;
    }
}

// Joins the words with single spaces, so differences in spacing or line breaks alone do not count
// as changed text.
std::string palabras_de(const fs::path &pdf) {
    auto s = prueba::ejecutar({"pdftotext", pdf.string(), "-"});
    std::string r;
    for (auto &w : prueba::palabras(s.salida))
        r += w + " ";
    return r;
}

// Counts the lines pdffonts prints, headings included; the result only serves to compare two
// files, where the headings cancel out.
size_t fuentes_de(const fs::path &pdf) {
    auto s = prueba::ejecutar({"pdffonts", pdf.string()});
    size_t n = 0;
    for (char c : s.salida)
        n += c == '\n';
    return n;
}

} // namespace

int main() {
    prueba::CarpetaTemporal t;
    const bool hay_gs = prueba::ejecutar({"gs", "--version"}).estado == 0;
    if (!hay_gs)
        std::printf("gs no está instalado: la columna de Ghostscript se omite (apt-get install "
                    "ghostscript)\n");

    struct Conjunto {
        std::string nombre;
        std::vector<std::pair<std::string, prueba::Bytes>> archivos;
    };
    std::vector<Conjunto> conjuntos(2);
    conjuntos[0].nombre = "generados";
    // Asks for 3 to 6 pages. The seeds 1, 8, 15 and 22 leave each file seven photographs before it
    // would repeat one of the next file's.
    for (int i = 0; i < 4; ++i)
        conjuntos[0].archivos.emplace_back("generado" + std::to_string(i) + ".pdf",
                                           generado(3 + i, 7 * i + 1));
    conjuntos[1].nombre = "corpus";
    for (const auto &r : prueba::corpus_completo()) {
        if (conjuntos[1].archivos.size() >= MAX_CORPUS)
            break;
        prueba::Bytes b;
        try {
            b = prueba::leer(r);
        } catch (...) {
            continue;
        }
        if (tiene_imagenes(b))
            conjuntos[1].archivos.emplace_back(r.filename().string(), std::move(b));
    }

    // PLUMARA_BENCH_DETALLE=1 prints every file's sizes as well.
    const bool detalle = std::getenv("PLUMARA_BENCH_DETALLE") != nullptr;
    const auto opciones = plumara_app_lib::optimizar_ordenes::preajuste(1);
    bool cumple = true;
    for (const auto &c : conjuntos) {
        Medida entrada, nuestra, gs, qpdf;
        int texto_cambiado = 0, fuentes_cambiadas = 0;
        for (const auto &[nombre, bytes] : c.archivos) {
            const auto origen = t / ("in_" + nombre);
            prueba::escribir(origen, bytes);
            entrada.bytes += bytes.size();
            prueba::Bytes salida;
            try {
                // Only the call in memory is timed here, while the times of gs and qpdf include
                // starting the process and reading and writing files.
                nuestra.segundos +=
                    reloj([&] { salida = optimizar::comprimir(bytes, opciones).first; });
            } catch (const std::exception &) {
                ++nuestra.fallos;
                salida = bytes;
            }
            nuestra.bytes += salida.size();
            const auto propia = t / ("plumara_" + nombre);
            prueba::escribir(propia, salida);
            // Text and fonts are compared only for the generated set; the corpus is judged by size
            // and time.
            if (c.nombre == "generados") {
                texto_cambiado += palabras_de(origen) != palabras_de(propia);
                fuentes_cambiadas += fuentes_de(origen) != fuentes_de(propia);
            }
            // `gs.bytes` accumulates, so the detail line gets this file's size by subtraction, or
            // 0 without gs.
            const auto gs_antes = gs.bytes;
            if (hay_gs)
                externo(gs,
                        {"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                         "-dPDFSETTINGS=/ebook", "-sOutputFile=" + (t / "gs.pdf").string(),
                         origen.string()},
                        t / "gs.pdf", bytes.size());
            externo(qpdf,
                    {"qpdf", "--recompress-flate", "--object-streams=generate",
                     "--compression-level=9", origen.string(), (t / "qpdf.pdf").string()},
                    t / "qpdf.pdf", bytes.size());
            if (detalle)
                std::printf("    %-40s %10zu  plumara %10zu  gs %10llu\n", nombre.c_str(),
                            bytes.size(), salida.size(),
                            static_cast<unsigned long long>(gs.bytes - gs_antes));
        }
        auto fila = [&](const char *quien, const Medida &m) {
            std::printf("  %-12s %12llu bytes  %6.1f %%  %8.2f s  fallos %d\n", quien,
                        static_cast<unsigned long long>(m.bytes),
                        entrada.bytes ? 100.0 * m.bytes / entrada.bytes : 0.0, m.segundos,
                        m.fallos);
        };
        std::printf("%s: %zu archivos, %llu bytes\n", c.nombre.c_str(), c.archivos.size(),
                    static_cast<unsigned long long>(entrada.bytes));
        fila("plumara", nuestra);
        if (hay_gs) {
            fila("ghostscript", gs);
            std::printf("  plumara/gs: tamaño %.2f, tiempo %.2f\n",
                        gs.bytes ? double(nuestra.bytes) / gs.bytes : 0.0,
                        gs.segundos > 0 ? nuestra.segundos / gs.segundos : 0.0);
            // Both sets must pass, each on its totals, so one file may lose to Ghostscript if the
            // others make up for it. An empty corpus passes, with 0 on both sides.
            cumple = cumple && nuestra.bytes <= gs.bytes && nuestra.segundos <= gs.segundos;
        }
        fila("qpdf", qpdf);
        if (c.nombre == "generados") {
            std::printf("  texto cambiado en %d archivos, fuentes cambiadas en %d\n",
                        texto_cambiado, fuentes_cambiadas);
            cumple = cumple && texto_cambiado == 0 && fuentes_cambiadas == 0;
        }
    }
    std::printf(hay_gs ? (cumple ? "objetivo cumplido\n" : "objetivo NO cumplido\n")
                       : "objetivo sin comparar (falta gs)\n");
    // The verdict is only printed; a missed target does not change the exit status.
    return 0;
}

/*
 * Draws PDF pages as grey PNG pictures, has one outside process recognise each, and writes the
 * words back as an invisible text stream. Work runs in two passes over the same bytes: PDFium
 * draws and the processes read, then, once the last page is in, qpdf opens the document and edits
 * it, so a failed recognition leaves no half-written result. The page index ties the passes
 * together. Word boxes change frame on the way: image pixels with y down from leer_tsv, points
 * with y up after terminar_pagina, and user space through the matrix that marco_de computes and
 * flujo_capa writes.
 */
#include "motor/ocr.h"

#include "motor/capas.h"
#include "motor/codec.h"
#include "motor/error.h"
#include "motor/exportar.h"
#include "motor/numeros.h"
#include "motor/plumara_core.h"
#include "motor/proceso.h"
#include "motor/unicode.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#ifndef PLUMARA_TESSDATA_DEFECTO
#define PLUMARA_TESSDATA_DEFECTO "/usr/share/tesseract-ocr/5/tessdata"
#endif

namespace plumara_core::ocr {

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------------------------
// Languages

void comprobar_idiomas(const std::string &idiomas) {
    // Splits the request at "+" and looks for an exact match of each piece, so "spa+eng" needs
    // both models. An empty piece, as in "spa+", is refused too, because idiomas_disponibles does
    // not list empty codes.
    auto disponibles = idiomas_disponibles();
    size_t inicio = 0;
    for (;;) {
        auto fin = idiomas.find('+', inicio);
        auto pieza = idiomas.substr(inicio, fin == std::string::npos ? fin : fin - inicio);
        if (std::find(disponibles.begin(), disponibles.end(), pieza) == disponibles.end()) {
            std::string lista;
            for (auto &d : disponibles)
                lista += (lista.empty() ? "" : ", ") + d;
            throw Error(
                formatear("faltan modelos de idioma: pedidos {}, disponibles {}", idiomas, lista));
        }
        if (fin == std::string::npos)
            break;
        inicio = fin + 1;
    }
}

// ---------------------------------------------------------------------------------------------
// The page picture, in a file only this user can read, removed on every path.

class ArchivoTemporal {
public:
    explicit ArchivoTemporal(std::span<const uint8_t> datos) {
        const char *tmp = std::getenv("TMPDIR");
        // A relative or empty TMPDIR is ignored: the path is handed to another process and must
        // not depend on the current folder.
        std::string carpeta = tmp && tmp[0] == '/' ? tmp : "/tmp";
        std::string plantilla = carpeta + "/plumara-ocr-XXXXXX.png";
        // mkostemps creates it with O_CREAT | O_EXCL and mode 0600; a planted link is refused.
        int fd = ::mkostemps(plantilla.data(), 4, O_NOFOLLOW | O_CLOEXEC);
        // The 4 passed above is the length of ".png". mkostemps fills in the X characters in
        // place, so plantilla holds the real name from here on.
        if (fd < 0)
            throw Error(std::strerror(errno))
                .contexto("no se pudo crear el archivo temporal de la página");
        ruta_ = plantilla;
        size_t escritos = 0;
        // write may take fewer bytes than offered, so the loop goes on from the count reached, and
        // starts again when a signal interrupts it.
        while (escritos < datos.size()) {
            ssize_t n = ::write(fd, datos.data() + escritos, datos.size() - escritos);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // errno is saved first because close and unlink may overwrite it. The file is
                // removed by hand here: a constructor that throws does not get its destructor run.
                int e = errno;
                ::close(fd);
                ::unlink(ruta_.c_str());
                throw Error(std::strerror(e))
                    .contexto("no se pudo escribir el archivo temporal de la página");
            }
            escritos += static_cast<size_t>(n);
        }
        ::close(fd);
    }
    ~ArchivoTemporal() { ::unlink(ruta_.c_str()); }
    // Copying is ruled out because the first copy destroyed would remove the file under the other.
    ArchivoTemporal(const ArchivoTemporal &) = delete;
    ArchivoTemporal &operator=(const ArchivoTemporal &) = delete;
    const std::string &ruta() const { return ruta_; }

private:
    std::string ruta_;
};

std::string ultima_linea(const std::string &errores) {
    std::string t = unicode::u32_a_utf8(unicode::utf8_a_u32(errores));
    // Trailing line breaks go first, otherwise the last line would come out empty: "a\nb\n" gives
    // "b".
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r'))
        t.pop_back();
    auto corte = t.rfind('\n');
    return corte == std::string::npos ? t : t.substr(corte + 1);
}

proceso::Orden orden_tesseract(const fs::path &programa, const std::string &imagen,
                               const Opciones &o) {
    proceso::Orden orden;
    orden.programa = programa.string();
    // "stdout" takes the place of an output file name, and with text output off and TSV on, the
    // process's output is just what leer_tsv expects. The resolution is passed as a whole number,
    // so 300.7 becomes "300". The model folder comes from tessdata(), the same function
    // comprobar_idiomas relies on through idiomas_disponibles.
    orden.argumentos = {imagen,
                        "stdout",
                        "-l",
                        o.idiomas,
                        "--psm",
                        "3",
                        "--dpi",
                        std::to_string(o.ppp > 0 ? static_cast<uint64_t>(o.ppp) : 0),
                        "--tessdata-dir",
                        tessdata().string(),
                        "-c",
                        "tessedit_create_txt=0",
                        "-c",
                        "tessedit_create_tsv=1"};
    // Several run side by side, one per processor: OpenMP's own threads would only fight them
    // (and a busy machine makes them spin for minutes).
    orden.entorno = {{"OMP_THREAD_LIMIT", "1"}};
    orden.limite = LIMITE_TESSERACT;
    orden.max_salida = MAX_SALIDA_TESSERACT;
    return orden;
}

// ---------------------------------------------------------------------------------------------
// Recognition pass

struct PaginaReconocida {
    // 0-based page number in the document, the key by which the second pass finds the page again.
    uint32_t indice;
    // Matrix from the displayed page, in points, to the page's user space; see marco_de.
    std::array<float, 6> marco;
    std::vector<Palabra> palabras;
};

// One page handed to Tesseract: its picture stays on disk until the run ends.
struct EnTesseract {
    size_t posicion; // in the page list
    PaginaReconocida pagina;
    // sx and sy are points per image pixel, alto is the page height in points. terminar_pagina
    // needs the three to convert boxes once the page itself is closed.
    float sx, sy, alto;
    std::unique_ptr<ArchivoTemporal> archivo;
    // Declared after the picture: the run dies (killed) before its file is removed.
    std::unique_ptr<proceso::EnCurso> proceso;
};

uint32_t caracteres_no_blancos(const Pdfium &api, FPDF_PAGE pagina) {
    TextoPdfium texto(api.FPDFText_LoadPage(pagina), CerrarTextoPdfium{&api});
    if (!texto)
        throw ErrorPdfium(api.FPDF_GetLastError());
    // PDFium answers -1 on failure. The loop then does not run and the page counts as having no
    // text, so it is recognised.
    const int n = api.FPDFText_CountChars(texto.get());
    uint32_t cuenta = 0;
    // Counting stops at the threshold, which is enough for the caller's comparison and saves
    // walking through a long text.
    for (int i = 0; i < n && cuenta < MIN_CARACTERES_CON_TEXTO; ++i) {
        auto c = static_cast<char32_t>(api.FPDFText_GetUnicode(texto.get(), i));
        if ((unicode::es_escalar(c) && !unicode::es_espacio(c)) || (c >= 0xD800 && c <= 0xDBFF))
            ++cuenta; // a high surrogate: the first half of a character
    }
    return cuenta;
}

// PDFium's own mapping of the rendered bitmap: the frame (points of the displayed page from its
// bottom-left corner) lands where PDFium drew the picture, whatever the page's boxes and /Rotate.
std::array<float, 6> marco_de(const Pdfium &api, FPDF_PAGE p, int ancho, int alto, float w,
                              float h) {
    auto a_pagina = [&](int x, int y) {
        double px = 0, py = 0;
        if (!api.FPDF_DeviceToPage(p, 0, 0, ancho, alto, 0, x, y, &px, &py))
            throw Error("PDFium no pudo situar la imagen de la página");
        return std::array<double, 2>{px, py};
    };
    // Device y grows downwards, so (0, alto) is the bottom-left corner, (ancho, alto) the
    // bottom-right and (0, 0) the top-left.
    auto o = a_pagina(0, alto), x = a_pagina(ancho, alto), y = a_pagina(0, 0);
    // Each axis is divided by its length in points, giving the user-space step per displayed
    // point. An upright 612 x 792 page with its origin at zero gives [1 0 0 1 0 0]; the same page
    // with /Rotate 90 is shown as 792 x 612 and gives [0 1 -1 0 612 0].
    return {static_cast<float>((x[0] - o[0]) / w),
            static_cast<float>((x[1] - o[1]) / w),
            static_cast<float>((y[0] - o[0]) / h),
            static_cast<float>((y[1] - o[1]) / h),
            static_cast<float>(o[0]),
            static_cast<float>(o[1])};
}

// Draws the page and starts its Tesseract.
EnTesseract lanzar_pagina(const Pdfium &api, const PaginaPdfium &pagina, uint32_t indice,
                          size_t posicion, const fs::path &programa, const Opciones &o) {
    const float w = api.FPDF_GetPageWidthF(pagina.get());
    const float h = api.FPDF_GetPageHeightF(pagina.get());
    // PDF points are 1/72 inch: a page 612 points wide at 300 dots per inch becomes 2550 pixels.
    const int ancho = redondear<int>(static_cast<double>(o.ppp) * w / 72.0);
    const int alto = redondear<int>(static_cast<double>(o.ppp) * h / 72.0);
    auto imagen = exportar::renderizar(pagina, ancho, alto);
    // The picture is read once, at once: light compression is the faster road.
    auto png =
        codec::codificar_png_pagina(codec::convertir(std::move(imagen), codec::Canales::Gris), 1);
    // The scales come from the rounded pixel sizes, not from 72 / ppp, so that the picture's far
    // edge lands on the page's edge. For 612 points over 2550 pixels, sx is 0.24.
    EnTesseract t{posicion,
                  {indice, marco_de(api, pagina.get(), ancho, alto, w, h), {}},
                  w / static_cast<float>(ancho),
                  h / static_cast<float>(alto),
                  h,
                  std::make_unique<ArchivoTemporal>(png),
                  nullptr};
    // The picture must be complete on disk before this point, since the process is given its path.
    // If the start fails, t is destroyed on the way out and the file goes with it.
    try {
        t.proceso =
            std::make_unique<proceso::EnCurso>(orden_tesseract(programa, t.archivo->ruta(), o));
    } catch (const proceso::NoArranca &e) {
        throw Error(e.causa()).contexto("no se pudo ejecutar Tesseract");
    }
    return t;
}

// The words of a finished run, in the frame of the displayed page.
PaginaReconocida terminar_pagina(EnTesseract &t) {
    // Call this once avanzar() has reported the run finished. The result is moved out before the
    // process object is dropped, and the picture is removed last, when it has no reader.
    auto r = std::move(*t.proceso).resultado();
    t.proceso.reset();
    t.archivo.reset();
    // A non-zero exit status fails the whole recognition, with the last line of the error output
    // as the reason.
    if (r.estado != 0)
        throw Error("Tesseract ha fallado: " + ultima_linea(r.errores));
    PaginaReconocida pr = std::move(t.pagina);
    for (auto &p : leer_tsv(r.salida)) {
        const float izq = p.caja[0], arriba = p.caja[1], der = p.caja[2], abajo = p.caja[3];
        // Turns y around, so the image's lower edge becomes the box's smaller y. On a page 792
        // points high at 0.24 points per pixel, a word from row 100 to row 150 ends up between y =
        // 756 and y = 768. The order is left, bottom, right, top.
        p.caja = {izq * t.sx, t.alto - abajo * t.sy, der * t.sx, t.alto - arriba * t.sy};
        pr.palabras.push_back(std::move(p));
    }
    return pr;
}

// The pages drawn one after another, each handed to a Tesseract of its own as soon as one of
// `paralelos` is free; a failure or a cancellation kills the runs still going.
class Reconocimiento {
public:
    // The options, control and report are kept as references and must outlive this object. The
    // document bytes are copied into a shared buffer that goes to the PDFium document.
    Reconocimiento(const Pdfium &api, std::span<const uint8_t> bytes, const Opciones &o,
                   const Control &c, Informe &informe)
        : api_(api), o_(o), c_(c), informe_(informe),
          doc_(DocumentoPdfium::abrir(
              api, std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end()))) {
        total_ = doc_.paginas();
        if (o.paginas)
            lista_ = *o.paginas;
        else
            for (int i = 0; i < total_; ++i)
                lista_.push_back(static_cast<uint32_t>(i));
        // hardware_concurrency may answer 0 when it cannot tell, and a limit of 0 would keep
        // correr from starting a page.
        paralelos_ = c.paralelos ? c.paralelos : std::max(1u, std::thread::hardware_concurrency());
        // There is one slot per list entry, so results land in the list's order whatever order the
        // runs finish in.
        hechas_.resize(lista_.size());
    }

    // The recognised pages in the list's order.
    std::vector<PaginaReconocida> correr() {
        // Fills the free places first, one page per turn, then waits and collects. The continue
        // after each start sends control back through the cancellation check, so a long row of
        // pages to draw can still be called off.
        size_t siguiente = 0;
        while (siguiente < lista_.size() || !en_curso_.empty()) {
            comprobar_cancelacion();
            if (siguiente < lista_.size() && en_curso_.size() < paralelos_) {
                empezar(siguiente++);
                if (c_.en_espera)
                    c_.en_espera();
                continue;
            }
            // Raw pointers for this one wait. The list is rebuilt every round because finished
            // entries are erased below.
            std::vector<proceso::EnCurso *> procesos;
            for (auto &t : en_curso_)
                procesos.push_back(t.proceso.get());
            // The wait is given 50 ms so that cancelado and en_espera get their turn while the
            // runs are busy.
            proceso::EnCurso::esperar(procesos, std::chrono::milliseconds(50));
            // k moves on only past a run that is still going: after an erase, the next entry has
            // slid into position k.
            for (size_t k = 0; k < en_curso_.size();) {
                if (!en_curso_[k].proceso->avanzar()) {
                    ++k;
                    continue;
                }
                // This throws if the run failed. The exception leaves correr, and the other runs
                // end when en_curso_ is destroyed with its owner.
                auto pr = terminar_pagina(en_curso_[k]);
                // Read before the erase below, which destroys the entry it comes from.
                const size_t posicion = en_curso_[k].posicion;
                en_curso_.erase(en_curso_.begin() + static_cast<std::ptrdiff_t>(k));
                avisar(pr.indice, EstadoPagina::Reconocida);
                hechas_[posicion] = std::move(pr);
            }
            if (c_.en_espera)
                c_.en_espera();
        }
        std::vector<PaginaReconocida> r;
        // Pages skipped for already having text left their slot empty and are dropped here.
        for (auto &h : hechas_)
            if (h)
                r.push_back(std::move(*h));
        return r;
    }

private:
    void comprobar_cancelacion() {
        // Without a cancelado hook the recognition cannot be called off. The runs and their
        // pictures are gone before the error reaches the caller.
        if (c_.cancelado && c_.cancelado()) {
            for (auto &t : en_curso_)
                t.proceso->matar();
            en_curso_.clear();
            throw Error(RECONOCIMIENTO_CANCELADO);
        }
    }

    void avisar(uint32_t indice, EstadoPagina estado) {
        // Starting a page does not count as progress, while recognising or omitting it does. With
        // three pages of which the first is omitted, the first notice says 1 of 3.
        if (estado != EstadoPagina::Reconociendo)
            ++terminadas_;
        if (c_.avance)
            c_.avance({indice, estado, terminadas_, static_cast<uint32_t>(lista_.size())});
    }

    void empezar(size_t posicion) {
        const uint32_t i = lista_[posicion];
        // People count pages from 1. The index is widened first so that adding 1 to the largest
        // 32-bit value cannot wrap to 0.
        const auto sin_pagina = formatear("la página {} no existe", static_cast<uint64_t>(i) + 1);
        if (static_cast<int64_t>(i) >= total_)
            throw Error(sin_pagina);
        PaginaPdfium pagina;
        try {
            pagina = cargar_pagina(doc_, i);
        } catch (Error &e) {
            throw e.contexto(sin_pagina);
        }
        // forzar is tested first, which spares loading the page's text when the answer would not
        // matter.
        if (!o_.forzar && caracteres_no_blancos(api_, pagina.get()) >= MIN_CARACTERES_CON_TEXTO) {
            informe_.omitidas.push_back(i);
            avisar(i, EstadoPagina::Omitida);
            return;
        }
        // Looked up at the first page that needs it and then kept, so a document whose pages are
        // all omitted does not need the program.
        if (!programa_) {
            programa_ = programa_tesseract();
            if (!programa_)
                throw Error("no se encuentra Tesseract: instala el componente de OCR de Plumara");
        }
        // The run is stored before it is announced: if the hook throws, en_curso_ already owns the
        // process and its picture.
        en_curso_.push_back(lanzar_pagina(api_, pagina, i, posicion, *programa_, o_));
        avisar(i, EstadoPagina::Reconociendo);
    }

    const Pdfium &api_;
    const Opciones &o_;
    const Control &c_;
    Informe &informe_;
    DocumentoPdfium doc_;
    int total_ = 0;
    std::vector<uint32_t> lista_;
    unsigned paralelos_ = 1;
    uint32_t terminadas_ = 0;
    std::optional<fs::path> programa_;
    std::vector<EnTesseract> en_curso_;
    // Indexed by list position, not by page number; an empty slot is a page omitted or not
    // finished yet.
    std::vector<std::optional<PaginaReconocida>> hechas_;
};

// ---------------------------------------------------------------------------------------------
// TSV fields

template <class T> T numero(std::string_view campo) {
    // The whole field must be a number. An empty field, "12a", or "-1" for an unsigned type gives
    // 0 instead of an error, so one bad field does not lose the page.
    T v{};
    auto [fin, ec] = std::from_chars(campo.data(), campo.data() + campo.size(), v);
    if (ec != std::errc() || fin != campo.data() + campo.size())
        return T{};
    if constexpr (std::is_floating_point_v<T>) {
        // Tesseract writes pixels and percentages: anything else is no reading.
        if (!std::isfinite(v) || std::fabs(v) > 1e7f)
            return T{};
    }
    return v;
}

std::string recortar(std::string_view texto) {
    // Works on code points rather than bytes, so spaces outside ASCII are trimmed too. A text of
    // nothing but spaces comes back empty, and leer_tsv drops such a word.
    auto u = unicode::utf8_a_u32(texto);
    size_t a = 0, b = u.size();
    while (a < b && unicode::es_espacio(u[a]))
        ++a;
    while (b > a && unicode::es_espacio(u[b - 1]))
        --b;
    return unicode::u32_a_utf8(std::u32string_view(u).substr(a, b - a));
}

} // namespace

std::vector<Palabra> leer_tsv(std::string_view tsv) {
    std::vector<Palabra> r;
    // Starting at the first line break skips the header row. At the top of the loop inicio sits on
    // the break before the next row; text without a break gives no words.
    size_t inicio = tsv.find('\n');
    while (inicio != std::string_view::npos && inicio < tsv.size()) {
        ++inicio;
        size_t fin = tsv.find('\n', inicio);
        std::string_view linea =
            tsv.substr(inicio, fin == std::string_view::npos ? fin : fin - inicio);
        inicio = fin;
        std::vector<std::string_view> campos;
        for (size_t a = 0;;) {
            size_t b = linea.find('\t', a);
            campos.push_back(linea.substr(a, b == std::string_view::npos ? b : b - a));
            if (b == std::string_view::npos)
                break;
            a = b + 1;
        }
        // Word rows have level 5 and twelve columns: level, page, block, paragraph, line, word,
        // left, top, width, height, confidence, text. Shorter rows, such as the empty one after a
        // final line break, are passed over.
        if (campos.size() < 12 || campos[0] != "5")
            continue;
        Palabra p;
        p.texto = recortar(campos[11]);
        if (p.texto.empty())
            continue;
        const float izq = numero<float>(campos[6]), arriba = numero<float>(campos[7]);
        const float ancho = numero<float>(campos[8]), alto = numero<float>(campos[9]);
        // Left, top, width and height become edges: left 100 and width 40 give a right edge of
        // 140. In this frame the top is the smaller y.
        p.caja = {izq, arriba, izq + ancho, arriba + alto};
        p.linea = {numero<uint32_t>(campos[2]), numero<uint32_t>(campos[3]),
                   numero<uint32_t>(campos[4])};
        p.confianza = numero<float>(campos[10]);
        r.push_back(std::move(p));
    }
    return r;
}

std::string flujo_capa(const std::array<float, 6> &m, std::span<const Palabra> palabras,
                       const std::function<float(const std::string &, float)> &medir) {
    // The q here and the Q at the end keep the matrix and the invisible text mode from reaching
    // whatever is drawn after this layer.
    std::string s = "q ";
    for (size_t i = 0; i < 6; ++i)
        s += capas::f(m[i]) + (i < 5 ? " " : "");
    s += " cm\nBT\n3 Tr\n";
    for (size_t i = 0; i < palabras.size(); ++i) {
        const Palabra &p = palabras[i];
        // Boxes of zero height are raised to 1 point, which keeps the font size above zero.
        const float h = std::max(p.caja[3] - p.caja[1], 1.0f);
        const float tamano = h * 0.95f;
        const float medido = medir(p.texto, tamano);
        // Tz stretches the text, in percent, until its width matches the picture's word: a box 50
        // points wide over a measured 40 gives 125. The lower bounds avoid dividing by zero, and
        // the clamp keeps odd boxes within 10 to 400.
        const float tz = std::clamp(
            std::max(p.caja[2] - p.caja[0], 0.5f) / std::max(medido, 0.1f) * 100.0f, 10.0f, 400.0f);
        // A word followed by another of the same line gets a trailing space, so copied text does
        // not run together. The space is left out of the measured width, so it does not narrow the
        // word.
        const bool sigue = i + 1 < palabras.size() && palabras[i + 1].linea == p.linea;
        // The baseline sits a fifth of the height above the box's bottom, leaving room for
        // descenders: a 12-point box gives size 11.4 and a baseline 2.4 points up.
        s += formatear("/PluHelv {} Tf {} Tz 1 0 0 1 {} {} Tm {} Tj\n", capas::f(tamano),
                       capas::f(tz), capas::f(p.caja[0]), capas::f(p.caja[1] + 0.2f * h),
                       capas::literal(capas::win_ansi(sigue ? p.texto + " " : p.texto)));
    }
    return s + "ET\nQ\n";
}

Informe reconocer_documento(const Pdfium &api, std::span<const uint8_t> bytes, const Opciones &o,
                            const Control &control) {
    comprobar_idiomas(o.idiomas);
    // Written as a negated comparison so that NaN is refused along with zero and negatives;
    // infinity needs the second test.
    if (!(o.ppp > 0) || !std::isfinite(o.ppp))
        throw Error("la resolución de análisis no es válida");
    Informe informe;
    auto reconocidas = Reconocimiento(api, bytes, o, control, informe).correr();

    auto pdf = cargar_para_modificar(bytes);
    QPDF &q = pdf.qpdf();
    std::vector<uint32_t> indices;
    for (auto &pr : reconocidas)
        indices.push_back(pr.indice);
    // objetivo is read in step with reconocidas below: entry k of both must be the same page.
    auto objetivo = capas::paginas_objetivo(q, indices);
    auto medidor = capas::Medidor::nuevo(api);
    auto medir = [&](const std::string &t, float tamano) {
        return medidor.ancho(t, false, tamano);
    };
    double suma = 0;
    for (size_t k = 0; k < reconocidas.size(); ++k) {
        auto &pr = reconocidas[k];
        const QPDFObjGen pagina = objetivo[k].second;
        // The earlier OCR layer goes first, even if no words were found this time, so repeating
        // the recognition does not stack layers.
        quitar_capa(q, pagina);
        informe.marcos.push_back({pr.indice, pr.marco});
        informe.procesadas.push_back(pr.indice);
        if (pr.palabras.empty())
            continue;
        auto flujo = flujo_capa(pr.marco, pr.palabras, medir);
        for (auto &p : pr.palabras) {
            ++informe.palabras;
            suma += p.confianza;
            if (p.confianza < CONFIANZA_DUDOSA)
                informe.dudosas.push_back({pr.indice, p});
        }
        capas::asegurar_recursos(q, pagina, std::nullopt);
        // Read after quitar_capa, so the old layer is not carried back in.
        auto lista = capas::contenidos(q, pagina);
        con_error_propio([&] {
            auto antes = q.getObject(capas::nuevo_flujo(q, capas::ENVOLTURA, "q\n"));
            auto despues = q.getObject(capas::nuevo_flujo(q, capas::ENVOLTURA, "\nQ\n"));
            // The page's own content may leave a changed graphics state behind, which would
            // displace the words. The q and Q streams around it restore the initial state before
            // the layer runs; pages wrapped earlier are not wrapped again.
            const bool envuelta = std::any_of(lista.begin(), lista.end(), [&](auto &e) {
                return capas::es_capa(q, e) == std::optional<std::string>(capas::ENVOLTURA);
            });
            if (!envuelta) {
                lista.insert(lista.begin(), antes);
                lista.push_back(despues);
            }
            lista.push_back(q.getObject(capas::nuevo_flujo(q, CAPA_OCR, flujo)));
            auto p = q.getObject(pagina);
            if (!p.isDictionary())
                throw Error("falta el diccionario de la página");
            p.replaceKey("/Contents", QPDFObjectHandle::newArray(lista));
        });
    }
    // A report without words gets an average of 0 instead of a division by zero.
    informe.confianza_media = informe.palabras ? static_cast<float>(suma / informe.palabras) : 0.0f;
    // Comes after the last page edit, since replacing /Contents is what leaves the old layers
    // without a reference.
    pdf.descartar_inalcanzables();
    informe.bytes = guardar_objetos(std::move(pdf));
    return informe;
}

// ---------------------------------------------------------------------------------------------
// Removal

void quitar_capa(QPDF &pdf, QPDFObjGen pagina) {
    auto lista = capas::contenidos(pdf, pagina);
    std::vector<QPDFObjectHandle> quedan;
    // Other streams keep their order, the q and Q wrapper included, so a later recognition finds
    // the page already wrapped.
    for (auto &e : lista)
        if (capas::es_capa(pdf, e) != std::optional<std::string>(CAPA_OCR))
            quedan.push_back(e);
    con_error_propio([&] {
        auto p = pdf.getObject(pagina);
        if (!p.isDictionary())
            throw Error("falta el diccionario de la página");
        p.replaceKey("/Contents", QPDFObjectHandle::newArray(quedan));
    });
}

std::vector<uint8_t> quitar(std::span<const uint8_t> bytes) {
    auto pdf = cargar_para_modificar(bytes);
    for (auto &[indice, pagina] : capas::paginas_objetivo(pdf.qpdf(), std::nullopt))
        quitar_capa(pdf.qpdf(), pagina);
    pdf.descartar_inalcanzables();
    return guardar_objetos(std::move(pdf));
}

// ---------------------------------------------------------------------------------------------
// Models and program

fs::path tessdata() {
    if (const char *v = std::getenv("PLUMARA_TESSDATA"); v && unicode::es_utf8_valido(v))
        return fs::path(v);
    return fs::path(PLUMARA_TESSDATA_DEFECTO);
}

std::vector<std::string> idiomas_disponibles() {
    std::vector<std::string> r;
    std::error_code ec;
    fs::directory_iterator it(tessdata(), ec);
    if (ec)
        return r;
    constexpr std::string_view FIN = ".traineddata";
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        std::string nombre = it->path().filename().string();
        // The name must be longer than the suffix: a file called just ".traineddata" would
        // otherwise yield an empty code.
        if (!unicode::es_utf8_valido(nombre) || nombre.size() <= FIN.size() ||
            !nombre.ends_with(FIN))
            continue;
        nombre.resize(nombre.size() - FIN.size());
        // "osd" holds orientation and script data, not a language to read.
        if (nombre != "osd")
            r.push_back(std::move(nombre));
    }
    return r;
}

std::optional<fs::path> programa_tesseract() {
    // An override is returned without checking that it exists; a wrong path shows up when
    // lanzar_pagina tries to start it.
    if (const char *v = std::getenv("PLUMARA_TESSERACT"); v && unicode::es_utf8_valido(v))
        return fs::path(v);
    std::error_code ec;
    // The link leads to the running executable, so an installation can be moved as a whole:
    // /opt/p/bin/x looks for /opt/p/lib/plumara/tesseract/tesseract.
    fs::path ejecutable = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && ejecutable.has_parent_path()) {
        auto instalado =
            (ejecutable.parent_path() / ".." / "lib" / "plumara" / "tesseract" / "tesseract")
                .lexically_normal();
        if (fs::exists(instalado, ec))
            return instalado;
    }
    if (fs::exists("/usr/local/bin/tesseract", ec))
        return fs::path("/usr/local/bin/tesseract");
    return proceso::buscar_en_path("tesseract");
}

} // namespace plumara_core::ocr

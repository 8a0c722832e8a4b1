/*
 * Gives the tests their PDFs, child processes, scratch files and readings by outside tools.
 * Documents are built or changed in memory with qpdf and written with a fixed ID. When a tool has
 * to judge one, the helper writes it into a CarpetaTemporal, runs the tool through `ejecutar` and
 * takes its exit code or text; the folder disappears on return. Proceso instead keeps one child
 * alive and trades single lines with it. The corpus functions choose files from a sorted folder
 * listing, and `coleccion` joins fonts into one file.
 */
#include "soporte.h"

#include "motor/error.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

// Children get the environment as it stands when they are started, so variables set by a test
// reach them.
extern char **environ;

namespace prueba {

namespace fs = std::filesystem;

namespace {

// Writes a PDF string: brackets and backslashes get a backslash before them, so "a(b" becomes
// "(a\(b)". Without it a lone bracket would swallow the operators that follow.
std::string literal(const std::string &s) {
    std::string r = "(";
    for (char c : s) {
        if (c == '(' || c == ')' || c == '\\')
            r += '\\';
        r += c;
    }
    return r + ")";
}

// One page per text. An empty text gives a page with an empty content stream, while a line feed
// starts a new line on the page.
Bytes construir(const std::vector<std::string> &textos, const OpcionesPdf &o) {
    auto q = QPDF::create();
    q->emptyPDF();
    // A single indirect font, referred to by the resources of every page.
    auto fuente = q->makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
    QPDFPageDocumentHelper paginas(*q);
    for (size_t i = 0; i < textos.size(); ++i) {
        std::string contenido;
        if (!textos[i].empty()) {
            // The first baseline lies 100 points under the top edge: a height of 792 gives 692. TL
            // sets the 28 points that each T* moves down.
            contenido =
                "BT /F1 24 Tf 72 " + std::to_string(static_cast<int>(o.alto) - 100) + " Td 28 TL\n";
            size_t desde = 0;
            // With "<=" an empty last line is written too. For "a\nb" (size 3) `desde` takes the
            // values 0 and 2, then 4 ends the loop.
            while (desde <= textos[i].size()) {
                size_t fin = textos[i].find('\n', desde);
                if (fin == std::string::npos)
                    fin = textos[i].size();
                contenido += literal(textos[i].substr(desde, fin - desde)) + " Tj T*\n";
                desde = fin + 1;
            }
            contenido += "ET\n";
        }
        auto pagina = QPDFObjectHandle::newDictionary();
        pagina.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        pagina.replaceKey("/MediaBox", QPDFObjectHandle::newArray(
                                           QPDFObjectHandle::Rectangle(0, 0, o.ancho, o.alto)));
        auto recursos = QPDFObjectHandle::newDictionary();
        auto fuentes = QPDFObjectHandle::newDictionary();
        fuentes.replaceKey("/F1", fuente);
        recursos.replaceKey("/Font", fuentes);
        pagina.replaceKey("/Resources", recursos);
        pagina.replaceKey("/Contents", q->newStream(contenido));
        if (o.giro)
            pagina.replaceKey("/Rotate", QPDFObjectHandle::newInteger(o.giro));
        // The false appends the page after the ones already there, which keeps the order of
        // `textos`.
        paginas.addPage(QPDFPageObjectHelper(q->makeIndirectObject(pagina)), false);
    }
    QPDFWriter w(*q);
    w.setOutputMemory();
    w.setStaticID(true);
    w.setMinimumPDFVersion(o.version);
    // Objects packed into streams can be located only by a cross-reference stream, so generating
    // them yields one; disabling them yields the classic table.
    w.setObjectStreamMode(o.xref_en_flujo ? qpdf_o_generate : qpdf_o_disable);
    w.write();
    auto b = w.getBufferSharedPointer();
    return Bytes(b->getBuffer(), b->getBuffer() + b->getSize());
}

} // namespace

// Pages are marked "P1", "P2" and so on, which lets a test recognise them after they have been
// moved; without `texto` they stay blank.
Bytes pdf_de_prueba(const OpcionesPdf &o) {
    std::vector<std::string> textos;
    for (int i = 0; i < o.paginas; ++i)
        textos.push_back(o.texto ? "P" + std::to_string(i + 1) : "");
    return construir(textos, o);
}

Bytes pdf_con_textos(const std::vector<std::string> &paginas) {
    return construir(paginas, {});
}

// Runs a program found through PATH to its end, sending `entrada` to it and collecting its two
// outputs apart. When the pipes or the start fail, the Salida comes back as it was constructed.
Salida ejecutar(const std::vector<std::string> &argumentos, const std::string &entrada) {
    Salida r;
    int tubo_entrada[2], tubo_salida[2], tubo_errores[2];
    if (pipe(tubo_entrada) || pipe(tubo_salida) || pipe(tubo_errores))
        return r;
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_adddup2(&acciones, tubo_entrada[0], 0);
    posix_spawn_file_actions_adddup2(&acciones, tubo_salida[1], 1);
    posix_spawn_file_actions_adddup2(&acciones, tubo_errores[1], 2);
    // The child must not keep the parent's ends: holding the write end of its own input, it would
    // never see that input end.
    for (int fd : {tubo_entrada[1], tubo_salida[0], tubo_errores[0]})
        posix_spawn_file_actions_addclose(&acciones, fd);
    std::vector<char *> argv;
    // posix_spawnp takes non-const pointers; they point into `argumentos`, which outlives the
    // call.
    for (const auto &a : argumentos)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    int fallo = posix_spawnp(&pid, argv[0], &acciones, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acciones);
    // The parent drops the child's ends. If it kept the write ends of the outputs, reading them
    // would never reach the end.
    close(tubo_entrada[0]);
    close(tubo_salida[1]);
    close(tubo_errores[1]);
    if (fallo) {
        close(tubo_entrada[1]);
        close(tubo_salida[0]);
        close(tubo_errores[0]);
        return r;
    }
    size_t escrito = 0;
    // With nothing to send, closing at once tells the child its input is over. poll skips a
    // negative descriptor, so -1 also takes the entry out of the loop.
    if (entrada.empty())
        close(tubo_entrada[1]), tubo_entrada[1] = -1;
    pollfd fds[3] = {
        {tubo_salida[0], POLLIN, 0}, {tubo_errores[0], POLLIN, 0}, {tubo_entrada[1], POLLOUT, 0}};
    // Counts the two output pipes still open. The loop goes on until both have ended and the input
    // has been sent or refused.
    int abiertos = 2;
    while (abiertos > 0 || fds[2].fd >= 0) {
        if (poll(fds, 3, -1) < 0)
            break;
        char b[65536];
        for (int k = 0; k < 2; ++k) {
            // A pipe whose writer has gone may report POLLHUP alone; the read then returns 0 and
            // the pipe is closed here.
            if (fds[k].fd >= 0 && (fds[k].revents & (POLLIN | POLLHUP))) {
                ssize_t n = read(fds[k].fd, b, sizeof b);
                if (n <= 0) {
                    close(fds[k].fd);
                    fds[k].fd = -1;
                    --abiertos;
                } else {
                    (k == 0 ? r.salida : r.errores).append(b, n);
                }
            }
        }
        if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            // POLLERR without POLLOUT means that the child no longer reads; -1 makes the block
            // below give up on the rest of the input.
            ssize_t n = (fds[2].revents & POLLOUT)
                            ? write(fds[2].fd, entrada.data() + escrito, entrada.size() - escrito)
                            : -1;
            if (n > 0)
                escrito += n;
            if (n <= 0 || escrito == entrada.size()) {
                close(fds[2].fd);
                fds[2].fd = -1;
            }
        }
    }
    int estado = 0;
    waitpid(pid, &estado, 0);
    // Death by a signal is told as a shell does, 128 plus its number: signal 9 gives 137.
    r.estado = WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado);
    return r;
}

Proceso::Proceso(const std::vector<std::string> &argumentos) {
    // A child that dies must fail the test, not kill it on the next write.
    std::signal(SIGPIPE, SIG_IGN);
    int a[2], b[2];
    if (pipe(a) || pipe(b))
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_adddup2(&acciones, a[0], 0);
    posix_spawn_file_actions_adddup2(&acciones, b[1], 1);
    // The copies on 0 and 1 remain, the four originals go. The error output is not redirected and
    // lands in that of the test.
    for (int fd : {a[0], a[1], b[0], b[1]})
        posix_spawn_file_actions_addclose(&acciones, fd);
    std::vector<char *> argv;
    for (const auto &x : argumentos)
        argv.push_back(const_cast<char *>(x.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    int fallo = posix_spawnp(&pid, argv[0], &acciones, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acciones);
    close(a[0]);
    close(b[1]);
    if (fallo) {
        close(a[1]);
        close(b[0]);
        throw std::runtime_error("no se pudo iniciar " + argumentos[0]);
    }
    pid_ = pid;
    entrada_ = a[1];
    // The stream takes over the descriptor, so fclose closes both.
    salida_ = fdopen(b[0], "r");
}

Proceso::~Proceso() {
    terminar();
}

// One line out, one line back. `linea` must hold no line feed of its own, or the child would see
// two requests and the replies would fall out of step. Nothing is returned after `terminar`, on a
// failed write, or when the output ends before a full line.
std::optional<std::string> Proceso::pedir(const std::string &linea) {
    if (entrada_ < 0)
        return std::nullopt;
    std::string l = linea + "\n";
    size_t escrito = 0;
    while (escrito < l.size()) {
        ssize_t n = write(entrada_, l.data() + escrito, l.size() - escrito);
        if (n <= 0)
            return std::nullopt;
        escrito += static_cast<size_t>(n);
    }
    // One line, read from the stream's buffer in blocks (a reply can be tens of kilobytes).
    char *linea_leida = nullptr;
    // getline allocates the buffer itself, even when it then fails, so it is freed in both cases.
    size_t capacidad = 0;
    ssize_t n = getline(&linea_leida, &capacidad, salida_);
    std::optional<std::string> r;
    if (n > 0 && linea_leida[n - 1] == '\n')
        r.emplace(linea_leida, static_cast<size_t>(n - 1));
    std::free(linea_leida);
    return r;
}

// The end of its input is what tells the child to finish, so that is closed before waiting; a
// child that ignores it keeps this call waiting. A second call returns -1, which lets the
// destructor follow an explicit call.
int Proceso::terminar() {
    if (pid_ < 0)
        return -1;
    if (entrada_ >= 0)
        close(entrada_), entrada_ = -1;
    if (salida_)
        fclose(salida_), salida_ = nullptr;
    int estado = 0;
    waitpid(pid_, &estado, 0);
    pid_ = -1;
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado);
}

// Turns the outcome into text to compare: empty when nothing was thrown, the engine's own message
// as it is, and any other standard exception behind a prefix, so that it cannot pass for an
// expected error.
std::string error_de(const std::function<void()> &f) {
    try {
        f();
    } catch (const plumara_core::Error &e) {
        return e.texto();
    } catch (const std::exception &e) {
        return std::string("excepción ajena: ") + e.what();
    }
    return "";
}

std::vector<std::string> palabras(const std::string &texto) {
    std::istringstream e(texto);
    std::vector<std::string> r;
    for (std::string p; e >> p;)
        r.push_back(p);
    return r;
}

// Takes the shortest round, since other load on the machine can only lengthen a measurement. With
// no rounds the result is 1e300.
double mejor_tiempo(int rondas, const std::function<void()> &f) {
    double mejor = 1e300;
    for (int i = 0; i < rondas; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
        mejor = std::min(mejor, d.count());
    }
    return mejor;
}

// The exit code of qpdf: 0 without complaints, 2 with errors, 3 with warnings alone.
int qpdf_check(std::span<const uint8_t> pdf) {
    CarpetaTemporal t;
    escribir(t / "a.pdf", pdf);
    return ejecutar({"qpdf", "--check", (t / "a.pdf").string()}).estado;
}

std::string texto_de_pagina(std::span<const uint8_t> pdf, int pagina) {
    CarpetaTemporal t;
    escribir(t / "a.pdf", pdf);
    auto k = std::to_string(pagina);
    auto s = ejecutar({"pdftotext", "-f", k, "-l", k, (t / "a.pdf").string(), "-"}).salida;
    // The form feed is in the list because pdftotext ends each page with one.
    const char *blancos = " \t\r\n\f";
    auto desde = s.find_first_not_of(blancos);
    if (desde == std::string::npos)
        return "";
    return s.substr(desde, s.find_last_not_of(blancos) - desde + 1);
}

int paginas_qpdf(std::span<const uint8_t> pdf) {
    CarpetaTemporal t;
    escribir(t / "a.pdf", pdf);
    auto s = ejecutar({"qpdf", "--show-npages", (t / "a.pdf").string()});
    // 3 means warnings, and the count is printed all the same; other codes leave no number to
    // trust.
    if (s.estado != 0 && s.estado != 3)
        return -1;
    return std::atoi(s.salida.c_str());
}

CarpetaTemporal::CarpetaTemporal() {
    std::string plantilla = (fs::temp_directory_path() / "plumara-prueba-XXXXXX").string();
    // mkdtemp replaces the X's in place, so afterwards `plantilla` holds the path of the folder
    // created.
    if (!mkdtemp(plantilla.data()))
        throw std::runtime_error("mkdtemp");
    ruta_ = plantilla;
}

CarpetaTemporal::~CarpetaTemporal() {
    std::error_code e;
    // Gives the owner full rights on the folder again, as one made read-only by a test could not
    // be emptied. Both calls report into `e`, which is ignored: a destructor must not throw.
    fs::permissions(ruta_, fs::perms::owner_all, fs::perm_options::add, e);
    fs::remove_all(ruta_, e);
}

Bytes leer(const fs::path &ruta) {
    std::ifstream f(ruta, std::ios::binary);
    if (!f)
        throw std::runtime_error("no se puede leer " + ruta.string());
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

void escribir(const fs::path &ruta, std::span<const uint8_t> datos) {
    std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(datos.data()), datos.size());
    if (!f)
        throw std::runtime_error("no se puede escribir " + ruta.string());
}

std::string como_texto(std::span<const uint8_t> d) {
    return std::string(reinterpret_cast<const char *>(d.data()), d.size());
}

Bytes con_qpdf(std::span<const uint8_t> pdf, const std::vector<std::string> &argumentos) {
    CarpetaTemporal t;
    escribir(t / "entrada.pdf", pdf);
    // The caller's arguments go between input and output, where qpdf accepts options and page
    // selections.
    std::vector<std::string> args = {"qpdf", (t / "entrada.pdf").string()};
    args.insert(args.end(), argumentos.begin(), argumentos.end());
    args.push_back((t / "salida.pdf").string());
    auto s = ejecutar(args);
    // A result with warnings (3) is still a written file, so it counts as success.
    if (s.estado != 0 && s.estado != 3)
        throw std::runtime_error("qpdf falló (" + std::to_string(s.estado) + "): " + s.errores);
    return leer(t / "salida.pdf");
}

namespace {

// Skips white space and comments, then reads an unsigned decimal number.
uint64_t numero_pnm(std::span<const uint8_t> d, size_t &p) {
    // Repeats because a comment may be followed by more space or another comment. On return `p` is
    // at the first byte after the digits, which the caller has to step over where it matters.
    for (;;) {
        while (p < d.size() && std::isspace(d[p]))
            ++p;
        if (p < d.size() && d[p] == '#') {
            while (p < d.size() && d[p] != '\n')
                ++p;
            continue;
        }
        break;
    }
    if (p >= d.size() || !std::isdigit(d[p]))
        throw std::runtime_error("PNM: se esperaba un número");
    uint64_t v = 0;
    while (p < d.size() && std::isdigit(d[p]))
        v = v * 10 + (d[p++] - '0');
    return v;
}

} // namespace

// Reads binary grey (P5), binary colour (P6) and PAM (P7), all with 8 bits per channel. Text
// variants and other depths throw.
Pnm leer_pnm(std::span<const uint8_t> d) {
    if (d.size() < 3 || d[0] != 'P')
        throw std::runtime_error("PNM: firma");
    Pnm r;
    size_t p = 2;
    if (d[1] == '5' || d[1] == '6') {
        r.canales = d[1] == '5' ? 1 : 3;
        r.ancho = numero_pnm(d, p);
        r.alto = numero_pnm(d, p);
        if (numero_pnm(d, p) != 255)
            throw std::runtime_error("PNM: solo 8 bits");
        // Exactly one byte separates the header from the pixels. Skipping all white space would
        // eat pixels whose value is 10 or 32.
        ++p;
    } else if (d[1] == '7') {
        std::string cab(reinterpret_cast<const char *>(d.data()), std::min<size_t>(d.size(), 512));
        size_t fin = cab.find("ENDHDR\n");
        if (fin == std::string::npos)
            throw std::runtime_error("PAM: cabecera");
        auto valor = [&](const std::string &clave) {
            // The line feed in front ties the match to the start of a line. A key found after
            // ENDHDR would be pixel data, and one not found gives npos, larger than `fin`; both
            // count as 0, so a missing MAXVAL is refused below.
            size_t k = cab.find("\n" + clave + " ");
            return k < fin ? std::stoul(cab.substr(k + clave.size() + 2)) : 0ul;
        };
        r.ancho = valor("WIDTH");
        r.alto = valor("HEIGHT");
        r.canales = static_cast<int>(valor("DEPTH"));
        if (valor("MAXVAL") != 255)
            throw std::runtime_error("PAM: solo 8 bits");
        // 7 is the length of "ENDHDR" with its line feed.
        p = fin + 7;
    } else {
        throw std::runtime_error("PNM: tipo no compatible");
    }
    // Widened before multiplying, so that large dimensions do not overflow 32 bits. Bytes after
    // the last pixel are ignored.
    size_t n = static_cast<size_t>(r.ancho) * r.alto * r.canales;
    if (d.size() - p < n)
        throw std::runtime_error("PNM: faltan datos");
    r.pixeles.assign(d.begin() + p, d.begin() + p + n);
    return r;
}

// The counterpart of `leer_pnm`: one channel gives P5, three give P6, two or four give a PAM, the
// form that can carry alpha. `pixeles` must already hold width × height × channels bytes, as its
// size is not checked.
Bytes escribir_pnm(const Pnm &im) {
    std::string cab;
    if (im.canales == 1 || im.canales == 3) {
        cab = (im.canales == 1 ? "P5\n" : "P6\n") + std::to_string(im.ancho) + " " +
              std::to_string(im.alto) + "\n255\n";
    } else {
        cab = "P7\nWIDTH " + std::to_string(im.ancho) + "\nHEIGHT " + std::to_string(im.alto) +
              "\nDEPTH " + std::to_string(im.canales) + "\nMAXVAL 255\nTUPLTYPE " +
              (im.canales == 2 ? "GRAYSCALE_ALPHA" : "RGB_ALPHA") + "\nENDHDR\n";
    }
    Bytes r(cab.begin(), cab.end());
    r.insert(r.end(), im.pixeles.begin(), im.pixeles.end());
    return r;
}

// A missing folder gives an empty list, since the error goes into `e` instead of being thrown.
// Sorting matters because a directory is listed in no fixed order.
std::vector<fs::path> corpus_completo() {
    std::vector<fs::path> r;
    std::error_code e;
    for (const auto &entrada : fs::directory_iterator(PLUMARA_CORPUS_DIR, e))
        if (entrada.is_regular_file())
            r.push_back(entrada.path());
    std::sort(r.begin(), r.end());
    return r;
}

namespace {

// The sample of the corpus the tests sweep: files that once made a sweep fail, then, rarest
// first, at least two files with each trait a sweep reads (forms and their /Opt and /MaxLen,
// signatures, encryption, layers, attachments, outlines, page labels, XFA, each image filter,
// Type 3, CID and embedded fonts, each annotation kind, tagged content, object and
// cross-reference streams, patterns, shadings, soft masks, rotation, /UserUnit, text render
// modes, vertical writing, each qpdf --check verdict, a missing %%EOF), favouring small files;
// then ten files spread over the sizes and one in about thirty by name. bench/muestra_corpus.py
// chose it.
constexpr const char *MUESTRA[] = {
    "REDHAT-1531897-0.pdf",
    "S2.pdf",
    "SimFang-variant.pdf",
    "annotation-border-styles.pdf",
    "annotation-choice-widget.pdf",
    "annotation-fileattachment.pdf",
    "annotation-highlight-without-appearance.pdf",
    "bitmap-composite-and-xnor-refine.pdf",
    "bitmap-stripe.pdf",
    "bitmap-symbol-symhuff-texthuffB10B13.pdf",
    "bitmap-template1-customat-tpgdon.pdf",
    "bitmap-trailing-7fff-stripped-harder-refine.pdf",
    "bug1252420.pdf",
    "bug1529502.pdf",
    "bug1727053.pdf",
    "bug1782186.pdf",
    "bug1844583.pdf",
    "bug1873345.pdf",
    "bug1883609.pdf",
    "bug1947248_forms.pdf",
    "bug1980958.pdf",
    "bug1997343.pdf",
    "bug2004951.pdf",
    "bug864847.pdf",
    "cidfont_cmap_overflow.pdf",
    "comments.pdf",
    "devicen.pdf",
    "form_two_pages.pdf",
    "franz.pdf",
    "franz_2.pdf",
    "freeculture.pdf",
    "issue1055r.pdf",
    "issue11016_reduced.pdf",
    "issue11697_reduced.pdf",
    "issue12963.pdf",
    "issue13372.pdf",
    "issue13520.pdf",
    "issue15441.pdf",
    "issue17147.pdf",
    "issue19176.pdf",
    "issue20319_2.pdf",
    "issue2128r.pdf",
    "issue2761.pdf",
    "issue3371.pdf",
    "issue3879r.pdf",
    "issue4304.pdf",
    "issue5501.pdf",
    "issue5747.pdf",
    "issue6286.pdf",
    "issue6387.pdf",
    "issue7821.pdf",
    "issue7878.pdf",
    "issue9105_other.pdf",
    "issue_cff_unsigned_bbox.pdf",
    "pattern_text_embedded_font.pdf",
    "poppler-395-0-fuzzed.pdf",
    "poppler-742-0-fuzzed.pdf",
    "rotated_freetexts.pdf",
    "signed_verified.pdf",
    "sizes.pdf",
    "smask_luminosity_oob_transfer.pdf",
    "tagged_stamp.pdf",
    "vertical.pdf",
    "xfa_issue14315.pdf",
};

} // namespace

// The sample is matched by file name and keeps the sorted order; names absent from the folder are
// passed over. PLUMARA_CORPUS_COMPLETO must be exactly "1" to get everything. With a foreign
// corpus of 30 files the indexes 0, 12 and 24 are taken.
std::vector<fs::path> corpus() {
    auto todos = corpus_completo();
    if (const char *v = std::getenv("PLUMARA_CORPUS_COMPLETO"); v && std::string(v) == "1")
        return todos;
    std::vector<fs::path> r;
    for (const auto &ruta : todos)
        if (std::find(std::begin(MUESTRA), std::end(MUESTRA), ruta.filename().string()) !=
            std::end(MUESTRA))
            r.push_back(ruta);
    // Another corpus than the one the sample was chosen from: one file in twelve.
    if (r.empty())
        for (size_t i = 0; i < todos.size(); i += 12)
            r.push_back(todos[i]);
    return r;
}

void limitar_memoria() {
    // Limits address space, not memory in use, to 3 GB for this process and the children it starts
    // later. The hard limit drops as well, so an unprivileged process cannot raise it again.
    rlimit l{3'000'000'000, 3'000'000'000};
    setrlimit(RLIMIT_AS, &l);
}

// Opens the document, lets `cambio` edit it and writes it again. qpdf reads `pdf` on demand, so
// those bytes must stay valid until the end of the call.
Bytes con_objetos(std::span<const uint8_t> pdf, const std::function<void(QPDF &)> &cambio) {
    auto q = QPDF::create();
    q->processMemoryFile("prueba", reinterpret_cast<const char *>(pdf.data()), pdf.size());
    cambio(*q);
    QPDFWriter w(*q);
    w.setOutputMemory();
    w.setStaticID(true);
    // Keeps streams that were added uncompressed readable as plain bytes in the result.
    w.setCompressStreams(false);
    w.write();
    auto b = w.getBufferSharedPointer();
    return Bytes(b->getBuffer(), b->getBuffer() + b->getSize());
}

// "{P2}" stands for a reference to the second page, so a text such as "[{P2} /Fit]" can be written
// without knowing object numbers. The closing brace keeps {P1} from matching inside {P12}; a page
// the document lacks is left as written.
QPDFObjectHandle objeto_pdf(QPDF &q, std::string texto) {
    auto paginas = q.getAllPages();
    for (size_t i = paginas.size(); i >= 1; --i)
        texto = std::regex_replace(texto, std::regex("\\{P" + std::to_string(i) + "\\}"),
                                   paginas[i - 1].unparse());
    // Parsing with the document is what allows references like "5 0 R" to resolve.
    return QPDFObjectHandle::parse(&q, texto);
}

std::map<std::string, std::string> pdfinfo(const std::filesystem::path &ruta) {
    auto s = ejecutar({"pdfinfo", "-enc", "UTF-8", ruta.string()});
    if (s.estado != 0)
        throw std::runtime_error("pdfinfo falló: " + s.errores);
    std::map<std::string, std::string> r;
    std::istringstream lineas(s.salida);
    for (std::string l; std::getline(lineas, l);) {
        // Only the first colon separates: "Title:   a: b" gives the key "Title" and the value "a:
        // b". A key with nothing after it maps to an empty text.
        auto p = l.find(':');
        if (p == std::string::npos)
            continue;
        auto v = l.find_first_not_of(' ', p + 1);
        r[l.substr(0, p)] = v == std::string::npos ? "" : l.substr(v);
    }
    return r;
}

} // namespace prueba

namespace prueba {

// Joins single fonts into a TrueType collection. Table offsets count from the start of the file,
// so each face's directory is copied to the front and its offsets are moved to where the font's
// bytes will land. Each source must be one complete font beginning with its own directory.
Bytes coleccion(const std::vector<Bytes> &fuentes) {
    // Font numbers are stored with the high byte first, whatever the machine.
    auto u16 = [](const Bytes &b, size_t i) { return static_cast<uint32_t>(b[i] << 8 | b[i + 1]); };
    auto u32 = [&](const Bytes &b, size_t i) { return u16(b, i) << 16 | u16(b, i + 2); };
    auto poner32 = [](Bytes &b, size_t i, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            b[i + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
    };
    // Header and offsets, then every face's directory, then every face's tables.
    Bytes r = {'t', 't', 'c', 'f', 0, 1, 0, 0};
    // 12 bytes of header, then one 4-byte offset for each face.
    r.resize(12 + 4 * fuentes.size());
    poner32(r, 8, static_cast<uint32_t>(fuentes.size()));
    size_t directorios = r.size();
    // The number of tables is at byte 4 of a font; its directory takes 12 bytes and 16 more per
    // table. Fonts of 10 and 12 tables need 20 + 172 + 204, so the data starts at 396.
    for (const auto &f : fuentes)
        directorios += 12 + 16 * u16(f, 4);
    size_t datos = directorios;
    std::vector<size_t> inicios;
    for (const auto &f : fuentes) {
        inicios.push_back(datos);
        // Rounds up to a multiple of 4, as tables must be aligned: 1001 bytes take 1004.
        datos += (f.size() + 3) / 4 * 4;
    }
    for (size_t i = 0; i < fuentes.size(); ++i) {
        const auto &f = fuentes[i];
        // The directory is about to be appended, so the current size is its offset.
        poner32(r, 12 + 4 * i, static_cast<uint32_t>(r.size()));
        size_t inicio = r.size(), n = u16(f, 4);
        r.insert(r.end(), f.begin(), f.begin() + 12 + 16 * n);
        for (size_t t = 0; t < n; ++t) {
            size_t registro = inicio + 12 + 16 * t;
            // Bytes 8 to 11 of a record hold the table's offset. The whole font is copied further
            // on, its old directory included, so adding the font's start is enough: offset 300 in
            // a font placed at 396 becomes 696.
            poner32(r, registro + 8, static_cast<uint32_t>(inicios[i] + u32(f, 12 + 16 * t + 8)));
        }
    }
    for (const auto &f : fuentes) {
        r.insert(r.end(), f.begin(), f.end());
        // Must pad just as the first pass counted, or every later face would point to the wrong
        // place.
        r.resize((r.size() + 3) / 4 * 4, 0);
    }
    return r;
}

} // namespace prueba

// Redaction of one frequent word on page 1 of every file: the most frequent word of five letters
// or more that pdftotext prints for the page (words as the whole-word search tells them), searched
// whole and without case, every occurrence on page 1 marked and applied. A file holds when the
// application succeeds, pdftotext and the page's decoded content show no copy of the word, at least
// 98 % of the page's other words outside the zones (as pdftotext -bbox places them) are still
// there, and at most 10 pixels outside the zones (grown by 2 px) differ by more than 40 in a
// channel at 72 dpi (pdftoppm). Target: 95 % of the files that have such a word, those where the
// search finds no occurrence of it ("sin_zonas") counted as failed; protected files are read as
// the window reads them, those whose permissions forbid the change ("permisos") counted apart.
// Each file runs in a process of its own, under a memory and a time limit.
//
// censura_corpus [--cada N] [--hilos N] [CARPETA]   (default: the corpus)

#include "motor/censura.h"
#include "motor/contenido.h"
#include "motor/pdfium.h"
#include "motor/plumara_core.h"
#include "motor/seguridad.h"
#include "soporte.h"

#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace censura = plumara_core::censura;
namespace seguridad = plumara_core::seguridad;
using prueba::Bytes;

namespace {

constexpr int SEGUNDOS = 120;

bool letra(unsigned char c) {
    return std::isalpha(c) || c >= 0x80;
}

std::string minusculas(std::string s) {
    for (auto &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string pdftotext(const std::filesystem::path &ruta) {
    auto s = prueba::ejecutar(
        {"timeout", "60", "pdftotext", "-f", "1", "-l", "1", "-enc", "UTF-8", ruta.string(), "-"});
    return s.estado == 0 ? s.salida : std::string();
}

// The words of a text as the whole-word search tells them: runs of letters and digits (a letter
// next to a digit is inside a word). The marks that only set the writing direction (U+200E,
// U+200F, U+202A to U+202E, U+2066 to U+2069) are no part of a word.
std::vector<std::string> tokens_de_letras(std::string t) {
    for (const char *marca : {"\u200E", "\u200F", "\u202A", "\u202B", "\u202C", "\u202D", "\u202E",
                              "\u2066", "\u2067", "\u2068", "\u2069"})
        for (size_t i = t.find(marca); i != std::string::npos; i = t.find(marca, i))
            t.replace(i, std::strlen(marca), " ");
    std::vector<std::string> r;
    std::string w;
    for (unsigned char c : t) {
        if (letra(c) || std::isdigit(c)) {
            w += static_cast<char>(c);
        } else {
            if (!w.empty())
                r.push_back(w);
            w.clear();
        }
    }
    if (!w.empty())
        r.push_back(w);
    return r;
}

// Whole-word occurrences of `p` (lower case) in `t`.
size_t veces(const std::string &t, const std::string &p) {
    auto l = minusculas(t);
    auto de_palabra = [](char c) {
        return letra(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c));
    };
    size_t n = 0;
    for (size_t i = l.find(p); i != std::string::npos; i = l.find(p, i + 1)) {
        bool antes = i > 0 && de_palabra(l[i - 1]);
        bool despues = i + p.size() < l.size() && de_palabra(l[i + p.size()]);
        n += !antes && !despues;
    }
    return n;
}

std::string contenido_pagina1(const Bytes &pdf) {
    auto d = plumara_core::DocumentoObjetos::leer(pdf);
    auto paginas = d.qpdf().getAllPages();
    if (paginas.empty())
        return {};
    std::string todo;
    for (auto &f : plumara_core::contenido::flujos_de(paginas[0]))
        todo += plumara_core::contenido::datos_de(f).bytes + "\n";
    return todo;
}

// The words pdftotext -bbox gives for page 1, each with its box (points, top-left origin).
std::vector<std::pair<std::string, std::array<double, 4>>>
palabras_con_caja(const std::filesystem::path &pdf) {
    auto s = prueba::ejecutar({"timeout", "60", "pdftotext", "-bbox", "-f", "1", "-l", "1", "-enc",
                               "UTF-8", pdf.string(), "-"});
    std::vector<std::pair<std::string, std::array<double, 4>>> r;
    if (s.estado != 0)
        return r;
    auto atributo = [](const std::string &l, const char *n) {
        auto i = l.find(std::string(n) + "=\"");
        return i == std::string::npos ? 0.0 : std::atof(l.c_str() + i + std::strlen(n) + 2);
    };
    std::istringstream lineas(s.salida);
    for (std::string l; std::getline(lineas, l);) {
        auto a = l.find("<word "), b = l.find("</word>");
        if (a == std::string::npos || b == std::string::npos)
            continue;
        auto c = l.find('>', a);
        std::string w = l.substr(c + 1, b - c - 1);
        for (auto [e, v] : {std::pair<std::string, std::string>{"&lt;", "<"},
                            {"&gt;", ">"},
                            {"&quot;", "\""},
                            {"&apos;", "'"},
                            {"&amp;", "&"}})
            for (size_t k = w.find(e); k != std::string::npos; k = w.find(e, k + v.size()))
                w.replace(k, e.size(), v);
        r.push_back(
            {w,
             {atributo(l, "xMin"), atributo(l, "yMin"), atributo(l, "xMax"), atributo(l, "yMax")}});
    }
    return r;
}

std::optional<prueba::Pnm> imagen(const std::filesystem::path &pdf,
                                  const std::filesystem::path &raiz) {
    auto s = prueba::ejecutar({"timeout", "60", "pdftoppm", "-r", "72", "-f", "1", "-l", "1",
                               "-singlefile", pdf.string(), raiz.string()});
    if (s.estado != 0)
        return std::nullopt;
    try {
        return prueba::leer_pnm(prueba::leer(raiz.string() + ".ppm"));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// One file: "class<TAB>word<TAB>zones<TAB>copies before/after<TAB>content copies<TAB>kept
// ratio<TAB>pixels<TAB>whole operations<TAB>annotations removed<TAB>warnings<TAB>the first
// warning".
std::string un_archivo(const std::filesystem::path &ruta) {
    const auto &api = plumara_core::pdfium();
    auto bytes = prueba::leer(ruta);
    prueba::CarpetaTemporal t;
    auto texto = pdftotext(ruta);
    std::map<std::string, size_t> frecuencia;
    std::vector<std::string> orden;
    for (auto &w : tokens_de_letras(texto)) {
        auto l = minusculas(w);
        // Letters counted as characters, not bytes; digits do not count.
        size_t n = std::count_if(l.begin(), l.end(), [](unsigned char c) {
            return (c & 0xC0) != 0x80 && !std::isdigit(c);
        });
        if (n < 5)
            continue;
        if (!frecuencia[l]++)
            orden.push_back(l);
    }
    if (orden.empty())
        return "sin_palabra";
    std::string palabra = orden.front();
    for (auto &w : orden)
        if (frecuencia[w] > frecuencia[palabra])
            palabra = w;

    // As the window opens a protected file: one the empty password opens is redacted decrypted,
    // under the permissions that password leaves. One whose permissions forbid the change is
    // counted apart (the window refuses it, as it should); one that asks for a password counts
    // against (other readers may show it without one).
    try {
        auto estado = seguridad::estado(bytes);
        if (estado.protegido && estado.metodo) {
            auto tipo = seguridad::tipo_contrasena(bytes, "");
            if (tipo == seguridad::TipoContrasena::Ninguna)
                return "contrasena\t" + palabra;
            if (tipo == seguridad::TipoContrasena::Apertura &&
                estado.permisos.value_or(seguridad::Permisos{}).cambios !=
                    seguridad::Cambios::Todos)
                return "permisos\t" + palabra;
            bytes = seguridad::abrir(bytes, "");
        }
    } catch (const std::exception &) {
        // Facts that cannot be read: the file is taken as it is, as the window takes it.
    }

    std::vector<censura::Zona> zonas;
    censura::Aplicada r;
    try {
        for (auto &z : censura::buscar(api, bytes, palabra, {}, false, true))
            if (z.pagina == 0)
                zonas.push_back(std::move(z));
        if (zonas.empty())
            return "sin_zonas\t" + palabra;
        r = censura::aplicar(api, censura::marcar(bytes, zonas, {{0, 0, 0}, std::nullopt, 9}, ""));
    } catch (const std::exception &e) {
        std::string m = e.what();
        std::replace(m.begin(), m.end(), '\n', ' ');
        return "error\t" + palabra + "\t" + m.substr(0, 160);
    }
    auto despues = t / "d.pdf";
    prueba::escribir(despues, r.bytes);
    // PLUMARA_CONSERVAR=CARPETA keeps each redacted file there, to look at.
    if (const char *c = std::getenv("PLUMARA_CONSERVAR"))
        prueba::escribir(std::filesystem::path(c) / ruta.filename(), r.bytes);
    auto texto2 = pdftotext(despues);
    size_t copias = veces(texto2, palabra);
    size_t en_contenido = 0;
    try {
        en_contenido = veces(contenido_pagina1(r.bytes), palabra);
    } catch (const std::exception &) {
    }

    // The zones where pdftoppm and pdftotext -bbox put them: points from the top-left corner of
    // the MediaBox as drawn (rotation applied).
    std::vector<std::array<double, 4>> rects;
    try {
        auto d = plumara_core::DocumentoObjetos::leer(bytes);
        QPDFPageObjectHelper p(d.qpdf().getAllPages()[0]);
        // pdftoppm draws the MediaBox (its -cropbox option is not given).
        auto cb = p.getMediaBox().getArrayAsRectangle();
        auto giro = p.getAttribute("/Rotate", false);
        int g = giro.isInteger() ? int(((giro.getIntValue() % 360) + 360) % 360) : 0;
        auto punto = [&](double x, double y) -> std::pair<double, double> {
            double u = x - cb.llx, v = cb.ury - y;
            double w = cb.urx - cb.llx, h = cb.ury - cb.lly;
            switch (g) {
            case 90:
                return {h - v, u};
            case 180:
                return {w - u, h - v};
            case 270:
                return {v, w - u};
            default:
                return {u, v};
            }
        };
        for (auto &z : zonas)
            for (auto &c : z.cajas) {
                auto [x0, y0] = punto(c[0], c[1]);
                auto [x1, y1] = punto(c[2], c[3]);
                rects.push_back(
                    {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)});
            }
    } catch (const std::exception &) {
    }

    // The page's other words: those pdftotext places outside the zones (a word whose box has its
    // centre in a zone was under the redaction).
    auto cuenta = [&](const std::filesystem::path &pdf, bool solo_fuera) {
        std::map<std::string, size_t> m;
        for (auto &[w, caja] : palabras_con_caja(pdf)) {
            double cx = (caja[0] + caja[2]) / 2, cy = (caja[1] + caja[3]) / 2;
            bool dentro = std::any_of(rects.begin(), rects.end(), [&](const auto &r) {
                return r[0] <= cx && cx <= r[2] && r[1] <= cy && cy <= r[3];
            });
            if ((!solo_fuera || !dentro) && minusculas(w).find(palabra) == std::string::npos)
                ++m[w];
        }
        return m;
    };
    auto a = cuenta(ruta, true), b = cuenta(despues, false);
    size_t total = 0, quedan = 0;
    for (auto &[w, n] : a) {
        total += n;
        auto it = b.find(w);
        quedan += std::min(n, it == b.end() ? size_t(0) : it->second);
    }
    double proporcion = total ? double(quedan) / double(total) : 1.0;

    // Pixels outside the zones (grown by 2 px).
    long distintos = -1;
    auto i1 = imagen(ruta, t / "a"), i2 = imagen(despues, t / "b");
    if (i1 && i2 && i1->ancho == i2->ancho && i1->alto == i2->alto && i1->canales == i2->canales) {
        std::vector<uint8_t> dentro(size_t(i1->ancho) * i1->alto, 0);
        for (auto &r : rects) {
            long ax = long(r[0]) - 2, bx = long(r[2]) + 3;
            long ay = long(r[1]) - 2, by = long(r[3]) + 3;
            for (long y = std::max(0L, ay); y < std::min<long>(by, i1->alto); ++y)
                for (long x = std::max(0L, ax); x < std::min<long>(bx, i1->ancho); ++x)
                    dentro[size_t(y) * i1->ancho + size_t(x)] = 1;
        }
        distintos = 0;
        for (size_t k = 0; k < dentro.size(); ++k) {
            if (dentro[k])
                continue;
            for (int ch = 0; ch < i1->canales; ++ch) {
                auto q = k * size_t(i1->canales) + size_t(ch);
                if (std::abs(int(i1->pixeles[q]) - int(i2->pixeles[q])) > 40) {
                    ++distintos;
                    break;
                }
            }
        }
    }
    bool bien =
        copias == 0 && en_contenido == 0 && proporcion >= 0.98 && distintos >= 0 && distintos <= 10;
    return std::string(bien ? "bien" : "mal") + "\t" + palabra + "\t" +
           std::to_string(zonas.size()) + "\t" + std::to_string(veces(texto, palabra)) + "/" +
           std::to_string(copias) + "\t" + std::to_string(en_contenido) + "\t" +
           std::to_string(proporcion).substr(0, 5) + "\t" + std::to_string(distintos) + "\t" +
           std::to_string(r.informe.operadores_eliminados_enteros) + "\t" +
           std::to_string(r.informe.anotaciones_eliminadas) + "\t" +
           std::to_string(r.informe.avisos.size()) + "\t" +
           (r.informe.avisos.empty() ? std::string() : r.informe.avisos.front().substr(0, 300));
}

} // namespace

int main(int argc, char **argv) {
    size_t cada = 1;
    int hilos = 4;
    std::vector<std::filesystem::path> archivos;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--cada" && i + 1 < argc)
            cada = std::max(1, std::atoi(argv[++i]));
        else if (a == "--hilos" && i + 1 < argc)
            hilos = std::max(1, std::atoi(argv[++i]));
        else
            for (auto &e : std::filesystem::directory_iterator(a))
                if (e.is_regular_file())
                    archivos.push_back(e.path());
    }
    if (archivos.empty())
        archivos = prueba::corpus_completo();
    std::sort(archivos.begin(), archivos.end());
    std::vector<std::filesystem::path> lista;
    for (size_t i = 0; i < archivos.size(); i += cada)
        lista.push_back(archivos[i]);

    struct Hijo {
        pid_t pid;
        int lectura;
        std::filesystem::path ruta;
    };
    std::vector<Hijo> activos;
    std::map<std::string, size_t> clases;
    size_t enteros = 0;
    auto recoger = [&] {
        int estado = 0;
        pid_t pid = wait(&estado);
        auto it =
            std::find_if(activos.begin(), activos.end(), [&](auto &h) { return h.pid == pid; });
        if (it == activos.end())
            return;
        char buf[4096];
        ssize_t n = read(it->lectura, buf, sizeof buf - 1);
        close(it->lectura);
        std::string linea = n > 0 ? std::string(buf, size_t(n)) : std::string();
        if (linea.empty())
            linea = WIFSIGNALED(estado) && WTERMSIG(estado) == SIGALRM ? "tiempo" : "caido";
        std::printf("%s\t%s\n", it->ruta.filename().c_str(), linea.c_str());
        std::fflush(stdout);
        auto clase = linea.substr(0, linea.find('\t'));
        ++clases[clase];
        if (clase == "bien" || clase == "mal") {
            auto campos = prueba::palabras([&] {
                auto s = linea;
                std::replace(s.begin(), s.end(), '\t', ' ');
                return s;
            }());
            if (campos.size() >= 8 && std::atoi(campos[7].c_str()) > 0)
                ++enteros;
        }
        activos.erase(it);
    };
    for (auto &ruta : lista) {
        while (activos.size() >= size_t(hilos))
            recoger();
        int tubo[2];
        if (pipe(tubo) != 0)
            return 2;
        pid_t pid = fork();
        if (pid == 0) {
            close(tubo[0]);
            prueba::limitar_memoria();
            alarm(SEGUNDOS);
            std::string linea;
            try {
                linea = un_archivo(ruta);
            } catch (const std::exception &e) {
                linea = std::string("excepcion\t") + e.what();
            }
            linea = linea.substr(0, 4000);
            (void)!write(tubo[1], linea.data(), linea.size());
            _exit(0);
        }
        close(tubo[1]);
        activos.push_back({pid, tubo[0], ruta});
    }
    while (!activos.empty())
        recoger();
    size_t con_palabra = 0;
    // A file whose word the search does not find counts against: a user's redaction of that
    // word would leave it readable.
    for (auto &[c, n] : clases)
        if (c != "sin_palabra" && c != "permisos")
            con_palabra += n;
    std::printf("\n");
    for (auto &[c, n] : clases)
        std::printf("%s: %zu\n", c.c_str(), n);
    std::printf("archivos con palabra: %zu; bien: %zu (%.1f %%); con operaciones quitadas "
                "enteras: %zu\n",
                con_palabra, clases["bien"],
                con_palabra ? 100.0 * double(clases["bien"]) / double(con_palabra) : 0.0, enteros);
    return 0;
}

// Office export over the corpus, words checked against pdftotext.
//
// Sweep: DOCX and HTML of pages 1–3 of every corpus file whose pages 1–3 hold text; the word
// recall of each (the share of pdftotext's words, counted with repetition, found in the export's
// text, headers and footers included once per page, the labels of numbered list items as a word
// processor or browser shows them, the HTML's inline spans joined as a browser shows them; both
// texts NFKC-normalised and without invisible format characters; words with control
// characters, pdftotext's reading of glyphs without Unicode, and words with no letter or digit
// are left out), the same recall when spacing alone parts words (a run of words one side writes
// that the other writes with other spaces counts as found, whichever side cuts it), the slowest
// export and the largest memory. The corpus is the test sample unless
// PLUMARA_CORPUS_COMPLETO=1.
// Targets: mean recall ≥ 0.95; no export over 10 s or 1 GB.
//
// Side by side: the DOCX of whole documents, for the first 20 text-heavy files (≥ 300 words on
// pages 1–3, at most 2 MB), beside `soffice --headless --infilter=writer_pdf_import
// --convert-to docx` on the same files: time and recall of each.
//
// exportar_oficina_corpus [--sin-barrido] [--sin-libreoffice] [--cada N] [--lista]
//                         [--solo TEXTO] [--guardar CARPETA] [--carpeta CARPETA]
//   (--lista prints every file's recall; --cada N takes every Nth corpus file; --solo takes the
//   files whose name holds TEXTO; --guardar keeps each file's exports and pdftotext's text;
//   --carpeta takes the PDFs of another folder, such as files never tuned on, for the corpus)

#include "motor/convertir/convertir.h"
#include "motor/pdfium.h"
#include "motor/seguridad.h"
#include "soporte.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unistd.h>

using namespace plumara_core;
namespace fs = std::filesystem;

namespace {

constexpr int SEGUNDOS = 60;

std::string minusculas(std::string s) {
    for (auto &c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return s;
}

// A word holding a control character or U+FFFD: what pdftotext prints for glyph codes without
// a Unicode value; no export can be asked to match it.
bool ilegible(const std::string &p) {
    for (size_t i = 0; i < p.size(); ++i) {
        auto c = static_cast<unsigned char>(p[i]);
        auto d = i + 1 < p.size() ? static_cast<unsigned char>(p[i + 1]) : 0;
        if (c < 0x20 || c == 0x7F || (c == 0xC2 && d >= 0x80 && d <= 0x9F) ||
            p.compare(i, 3, "\xEF\xBF\xBD") == 0)
            return true;
    }
    return false;
}

// The same normalisation on both sides: NFKC (ligatures and presentation forms as the letters
// they stand for) and without the invisible format characters pdftotext keeps (soft hyphens,
// bidirectional marks and embeddings, zero-width spaces and joiners).
std::string normalizado(const std::string &texto) {
    UErrorCode e = U_ZERO_ERROR;
    const icu::Normalizer2 *nfkc = icu::Normalizer2::getNFKCInstance(e);
    if (U_FAILURE(e))
        return texto;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(texto), v;
    nfkc->normalize(u, v, e);
    if (U_FAILURE(e))
        return texto;
    icu::UnicodeString limpio;
    for (int32_t i = 0; i < v.length();) {
        UChar32 c = v.char32At(i);
        i += U16_LENGTH(c);
        if (c == 0xAD || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
            (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF)
            continue;
        limpio.append(c);
    }
    std::string r;
    limpio.toUTF8String(r);
    return r;
}

// With no letter or digit (a lone bullet, arrow or bracket) it is not counted as a word.
bool con_letra(const std::string &p) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(p);
    for (int32_t i = 0; i < u.length();) {
        UChar32 c = u.char32At(i);
        i += U16_LENGTH(c);
        if (u_isalnum(c))
            return true;
    }
    return false;
}

// Words without surrounding punctuation, lower case, in reading order; unreadable words and
// words without a letter or digit left out.
std::vector<std::string> fichas(const std::string &texto) {
    std::vector<std::string> r;
    for (auto p : prueba::palabras(normalizado(texto))) {
        if (ilegible(p) || !con_letra(p))
            continue;
        const char *signos = ".,;:!?()[]{}\"'«»“”‘’*-–—•·/\\|";
        size_t a = p.find_first_not_of(signos), b = p.find_last_not_of(signos);
        if (a == std::string::npos)
            continue;
        r.push_back(minusculas(p.substr(a, b - a + 1)));
    }
    return r;
}

std::map<std::string, size_t> bolsa(const std::vector<std::string> &fs) {
    std::map<std::string, size_t> r;
    for (const auto &p : fs)
        ++r[p];
    return r;
}

std::map<std::string, size_t> bolsa(const std::string &texto) {
    return bolsa(fichas(texto));
}

size_t total(const std::map<std::string, size_t> &b) {
    size_t n = 0;
    for (auto &[_, k] : b)
        n += k;
    return n;
}

double recall(const std::map<std::string, size_t> &ref, const std::map<std::string, size_t> &otro) {
    size_t n = total(ref), hallados = 0;
    for (auto &[p, k] : ref)
        if (auto it = otro.find(p); it != otro.end())
            hallados += std::min(k, it->second);
    return n ? double(hallados) / double(n) : 1.0;
}

// The recall when spacing alone does not part words: after the words matched one to one, a run
// of up to 12 consecutive unmatched words of one side that, joined, reads as a run of
// consecutive unmatched words of the other side counts as matched (pdftotext cuts a slanted
// "Mar 11" into "Ma r1 1", a word whose letters stand apart into "Purpos e s"; an export may
// cut or join otherwise). The rule is the same for both sides.
double recall_sin_cortes(const std::vector<std::string> &ref,
                         const std::vector<std::string> &otro) {
    if (ref.empty())
        return 1.0;
    constexpr size_t VENTANA = 12;
    std::vector<bool> en_ref(ref.size(), false), en_otro(otro.size(), false);
    {
        std::map<std::string, std::vector<size_t>> libres;
        for (size_t j = otro.size(); j-- > 0;)
            libres[otro[j]].push_back(j);
        for (size_t i = 0; i < ref.size(); ++i)
            if (auto it = libres.find(ref[i]); it != libres.end() && !it->second.empty()) {
                en_ref[i] = en_otro[it->second.back()] = true;
                it->second.pop_back();
            }
    }
    // Joined, words are compared without their punctuation: pdftotext may cut "[a]{b}" into
    // "[a]" and "{b}", which lose their brackets at the ends.
    auto letras = [](const std::string &p) {
        std::string r;
        for (char c : p)
            if (!std::strchr(".,;:!?()[]{}\"'*-/\\|", c))
                r += c;
        return r;
    };
    // Every run of unmatched words of the other side, joined: where it starts and ends.
    std::map<std::string, std::vector<std::pair<size_t, size_t>>> tramos;
    for (size_t j = 0; j < otro.size(); ++j) {
        std::string s;
        for (size_t k = j; k < otro.size() && k < j + VENTANA && !en_otro[k]; ++k) {
            s += letras(otro[k]);
            tramos[s].push_back({j, k});
        }
    }
    for (size_t i = 0; i < ref.size(); ++i) {
        std::string s;
        for (size_t k = i; k < ref.size() && k < i + VENTANA && !en_ref[k]; ++k) {
            s += letras(ref[k]);
            auto it = tramos.find(s);
            if (it == tramos.end())
                continue;
            auto libre = std::find_if(it->second.begin(), it->second.end(), [&](auto t) {
                return (k > i || t.second > t.first) &&
                       std::none_of(en_otro.begin() + long(t.first),
                                    en_otro.begin() + long(t.second) + 1, [](bool b) { return b; });
            });
            if (libre == it->second.end())
                continue;
            std::fill(en_otro.begin() + long(libre->first),
                      en_otro.begin() + long(libre->second) + 1, true);
            std::fill(en_ref.begin() + long(i), en_ref.begin() + long(k) + 1, true);
            break;
        }
    }
    return double(std::count(en_ref.begin(), en_ref.end(), true)) / double(ref.size());
}

std::string entidades(std::string s) {
    static const std::pair<const char *, const char *> tabla[] = {{"&lt;", "<"},    {"&gt;", ">"},
                                                                  {"&quot;", "\""}, {"&#39;", "'"},
                                                                  {"&apos;", "'"},  {"&amp;", "&"}};
    for (auto [a, b] : tabla)
        for (size_t i = s.find(a); i != std::string::npos; i = s.find(a, i + std::strlen(b)))
            s.replace(i, std::strlen(a), b);
    return s;
}

std::string en_formato(int64_t v, const std::string &formato);

// The numbers a browser shows before the items of ordered lists (start and type), as text.
std::string con_etiquetas_html(const std::string &html) {
    struct Lista {
        bool ordenada;
        std::string formato;
        int64_t siguiente;
    };
    std::vector<Lista> pila;
    std::string r;
    size_t copiado = 0;
    for (size_t i = html.find('<'); i != std::string::npos; i = html.find('<', i + 1)) {
        size_t fin = html.find('>', i);
        if (fin == std::string::npos)
            break;
        std::string tag = html.substr(i + 1, fin - i - 1);
        auto atributo = [&](const std::string &a) -> std::optional<std::string> {
            size_t k = tag.find(" " + a + "=\"");
            if (k == std::string::npos)
                return std::nullopt;
            k += a.size() + 3;
            return tag.substr(k, tag.find('"', k) - k);
        };
        if (tag.rfind("ol", 0) == 0 && (tag.size() == 2 || tag[2] == ' ')) {
            auto tipo = atributo("type").value_or("1");
            pila.push_back({true,
                            tipo == "a" || tipo == "A"   ? "lowerLetter"
                            : tipo == "i" || tipo == "I" ? "lowerRoman"
                                                         : "decimal",
                            std::atoll(atributo("start").value_or("1").c_str())});
        } else if (tag.rfind("ul", 0) == 0 && (tag.size() == 2 || tag[2] == ' ')) {
            pila.push_back({false, "", 0});
        } else if ((tag == "/ol" || tag == "/ul") && !pila.empty()) {
            pila.pop_back();
        } else if (tag.rfind("li", 0) == 0 && (tag.size() == 2 || tag[2] == ' ') && !pila.empty() &&
                   pila.back().ordenada) {
            r.append(html, copiado, fin + 1 - copiado);
            r += en_formato(pila.back().siguiente++, pila.back().formato) + ". ";
            copiado = fin + 1;
        }
    }
    r.append(html, copiado, std::string::npos);
    return r;
}

// Tags out, a space where a tag was (paragraph and cell ends, tabs, breaks, the parts of a
// header or footer line, which are laid out apart), entities decoded. Spans inside a paragraph
// are inline: a browser shows "x<span>2</span>" as one word.
std::string sin_etiquetas(const std::string &xml) {
    static const std::regex parrafo(
        "</w:p>|<w:tab/>|<w:br/>|</p>|</li>|</h[1-6]>|</td>|</div>|<br>");
    static const std::regex fija("<div class=\"fija\">.*?</div>");
    std::string partes;
    size_t copiado = 0;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), fija); it != std::sregex_iterator();
         ++it) {
        partes.append(xml, copiado, size_t(it->position()) - copiado);
        partes += std::regex_replace(it->str(), std::regex("</span>"), " $&");
        copiado = size_t(it->position() + it->length());
    }
    partes.append(xml, copiado, std::string::npos);
    std::string s = std::regex_replace(partes, parrafo, " $&");
    std::string r, tag;
    bool dentro = false;
    for (char c : s) {
        if (c == '<') {
            dentro = true;
            tag.clear();
        } else if (c == '>') {
            dentro = false;
            if (tag != "span" && tag.rfind("span ", 0) != 0 && tag != "/span")
                r += ' ';
        } else if (dentro) {
            tag += c;
        } else {
            r += c;
        }
    }
    return entidades(r);
}

// Only the text of runs (w:t), paragraph ends as spaces; the value of PAGE and NUMPAGES fields
// as `pagina` and `paginas`.
std::string texto_docx_parte(std::string xml, int pagina, int paginas) {
    static const std::regex pag("<w:fldSimple w:instr=\" PAGE \">.*?</w:fldSimple>");
    static const std::regex num("<w:fldSimple w:instr=\" NUMPAGES \">.*?</w:fldSimple>");
    xml = std::regex_replace(xml, pag, "<w:t>" + std::to_string(pagina) + "</w:t>");
    xml = std::regex_replace(xml, num, "<w:t>" + std::to_string(paginas) + "</w:t>");
    static const std::regex t("<w:t(?: [^>]*)?>([^<]*)</w:t>|</w:p>|<w:tab/>");
    std::string r;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), t); it != std::sregex_iterator();
         ++it)
        r += (*it)[1].matched ? (*it)[1].str() : " ";
    return entidades(r);
}

std::string parte_zip(const std::string &zip, const std::string &nombre) {
    return prueba::ejecutar({"unzip", "-p", zip, nombre}).salida;
}

// The value of attribute `atributo` in the first tag `etiqueta` of xml[desde, hasta).
std::optional<std::string> valor(const std::string &xml, size_t desde, size_t hasta,
                                 const std::string &etiqueta, const std::string &atributo) {
    size_t i = xml.find("<" + etiqueta, desde);
    if (i == std::string::npos || i >= hasta)
        return std::nullopt;
    size_t fin = xml.find('>', i);
    size_t a = xml.find(" " + atributo + "=\"", i);
    if (a == std::string::npos || a > fin)
        return std::nullopt;
    a += atributo.size() + 3;
    return xml.substr(a, xml.find('"', a) - a);
}

std::string romano_bench(int64_t v) {
    static const std::pair<int, const char *> T[] = {
        {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
        {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
    std::string r;
    for (auto [n, s] : T)
        for (; v >= n; v -= n)
            r += s;
    return r;
}

// A list counter written in a numbering format (lower case: words are compared in lower case).
std::string en_formato(int64_t v, const std::string &formato) {
    if (formato == "lowerLetter" || formato == "upperLetter")
        return v >= 1 && v <= 26 ? std::string(1, char('a' + v - 1)) : std::to_string(v);
    if (formato == "lowerRoman" || formato == "upperRoman")
        return romano_bench(v);
    return std::to_string(v);
}

// The list labels a word processor shows before numbered paragraphs, from numbering.xml (each
// level's format, text and start, each instance's start override), written into the document
// as runs so that they count like the text LibreOffice lays out.
std::string con_etiquetas(std::string xml, const std::string &numeracion) {
    struct Nivel {
        std::string formato = "decimal", texto;
        int64_t inicio = 1;
    };
    std::map<std::string, std::map<int, Nivel>> abstractos;
    for (size_t i = numeracion.find("<w:abstractNum "); i != std::string::npos;
         i = numeracion.find("<w:abstractNum ", i + 1)) {
        size_t fin = numeracion.find("</w:abstractNum>", i);
        auto id = valor(numeracion, i, fin, "w:abstractNum", "w:abstractNumId");
        for (size_t l = numeracion.find("<w:lvl ", i); l < fin;
             l = numeracion.find("<w:lvl ", l + 1)) {
            size_t lf = numeracion.find("</w:lvl>", l);
            Nivel n;
            n.formato = valor(numeracion, l, lf, "w:numFmt", "w:val").value_or("decimal");
            n.texto = valor(numeracion, l, lf, "w:lvlText", "w:val").value_or("");
            n.inicio =
                std::atoll(valor(numeracion, l, lf, "w:start", "w:val").value_or("1").c_str());
            if (id)
                abstractos[*id][std::atoi(
                    valor(numeracion, l, lf, "w:lvl", "w:ilvl").value_or("0").c_str())] = n;
        }
    }
    struct Instancia {
        std::string abstracto;
        std::map<int, int64_t> inicios;
        std::vector<int64_t> cuentas = std::vector<int64_t>(9, 0);
    };
    std::map<std::string, Instancia> nums;
    for (size_t i = numeracion.find("<w:num "); i != std::string::npos;
         i = numeracion.find("<w:num ", i + 1)) {
        size_t fin = numeracion.find("</w:num>", i);
        Instancia in;
        in.abstracto = valor(numeracion, i, fin, "w:abstractNumId", "w:val").value_or("");
        for (size_t o = numeracion.find("<w:lvlOverride ", i); o < fin;
             o = numeracion.find("<w:lvlOverride ", o + 1))
            if (auto v = valor(numeracion, o, fin, "w:startOverride", "w:val"))
                in.inicios[std::atoi(
                    valor(numeracion, o, fin, "w:lvlOverride", "w:ilvl").value_or("0").c_str())] =
                    std::atoll(v->c_str());
        if (auto id = valor(numeracion, i, fin, "w:num", "w:numId"))
            nums[*id] = std::move(in);
    }
    std::string r;
    size_t copiado = 0;
    for (size_t i = xml.find("<w:numPr>"); i != std::string::npos;
         i = xml.find("<w:numPr>", i + 1)) {
        size_t fin = xml.find("</w:numPr>", i);
        size_t ppr = xml.find("</w:pPr>", i);
        if (fin == std::string::npos || ppr == std::string::npos)
            break;
        int nivel = std::clamp(
            std::atoi(valor(xml, i, fin, "w:ilvl", "w:val").value_or("0").c_str()), 0, 8);
        auto it = nums.find(valor(xml, i, fin, "w:numId", "w:val").value_or(""));
        if (it == nums.end())
            continue;
        auto &in = it->second;
        auto &niveles = abstractos[in.abstracto];
        auto inicio = [&](int k) {
            auto o = in.inicios.find(k);
            return o != in.inicios.end() ? o->second : niveles[k].inicio;
        };
        in.cuentas[size_t(nivel)] =
            in.cuentas[size_t(nivel)] == 0 ? inicio(nivel) : in.cuentas[size_t(nivel)] + 1;
        for (int k = nivel + 1; k < 9; ++k)
            in.cuentas[size_t(k)] = 0;
        std::string etiqueta = niveles[nivel].texto;
        if (niveles[nivel].formato != "bullet")
            for (int k = 0; k <= nivel; ++k) {
                std::string marca = "%" + std::to_string(k + 1);
                auto v = in.cuentas[size_t(k)] ? in.cuentas[size_t(k)] : inicio(k);
                for (size_t p = etiqueta.find(marca); p != std::string::npos;
                     p = etiqueta.find(marca))
                    etiqueta.replace(p, marca.size(), en_formato(v, niveles[k].formato));
            }
        size_t tras = ppr + std::strlen("</w:pPr>");
        r.append(xml, copiado, tras - copiado);
        r += "<w:t>" + etiqueta + " </w:t>";
        copiado = tras;
    }
    r.append(xml, copiado, std::string::npos);
    return r;
}

// The DOCX's text with its list labels, and its header and footer once per page.
std::string texto_docx(const std::string &zip, int paginas) {
    auto lista = prueba::ejecutar({"unzip", "-Z1", zip}).salida;
    std::string documento = parte_zip(zip, "word/document.xml");
    if (lista.find("word/numbering.xml") != std::string::npos)
        documento = con_etiquetas(std::move(documento), parte_zip(zip, "word/numbering.xml"));
    std::string r = texto_docx_parte(std::move(documento), 1, paginas);
    for (auto &nombre : prueba::palabras(lista))
        if (std::regex_match(nombre, std::regex("word/(header|footer)\\d*\\.xml"))) {
            auto xml = parte_zip(zip, nombre);
            for (int p = 1; p <= paginas; ++p)
                r += " " + texto_docx_parte(xml, p, paginas);
        }
    return r;
}

std::string pdftotext(const fs::path &f, int ultima) {
    // Some corpus files keep pdftotext busy for minutes: they count as without text.
    std::vector<std::string> a{"timeout", "20", "pdftotext", "-q", "-f", "1"};
    if (ultima > 0)
        a.insert(a.end(), {"-l", std::to_string(ultima)});
    a.insert(a.end(), {f.string(), "-"});
    return prueba::ejecutar(a).salida;
}

// A protected file as the application opens it without a password: decrypted by qpdf first
// (PDFium alone refuses some that qpdf opens with the empty password).
std::vector<uint8_t> como_al_abrir(std::vector<uint8_t> b) {
    try {
        auto e = seguridad::estado(b);
        if (e.protegido && e.metodo)
            return seguridad::abrir(b, "");
    } catch (const std::exception &) {
    }
    return b;
}

struct Medida {
    bool ok = false;
    double segundos = 0;
    long kb = 0; // largest resident set
    std::string error;
};

// `trabajo` in a child process under a memory and time limit: its wall time and peak memory.
template <class F> Medida en_hijo(F trabajo) {
    int tubo[2];
    if (pipe(tubo) != 0)
        return {};
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        close(tubo[0]);
        rlimit m{uint64_t{4} << 30, uint64_t{4} << 30};
        setrlimit(RLIMIT_AS, &m);
        alarm(SEGUNDOS);
        std::string e;
        try {
            trabajo();
        } catch (const std::exception &x) {
            e = x.what();
            if (e.empty())
                e = "error";
        }
        if (write(tubo[1], e.data(), e.size()) < 0) {
        }
        _exit(e.empty() ? 0 : 1);
    }
    close(tubo[1]);
    std::string e;
    char b[512];
    for (ssize_t n; (n = read(tubo[0], b, sizeof b)) > 0;)
        e.append(b, size_t(n));
    close(tubo[0]);
    int estado = 0;
    rusage uso{};
    wait4(pid, &estado, 0, &uso);
    Medida r;
    r.segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.kb = uso.ru_maxrss;
    r.ok = WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
    r.error = WIFSIGNALED(estado) ? "señal " + std::to_string(WTERMSIG(estado)) : e;
    return r;
}

double media(const std::vector<double> &v) {
    double s = 0;
    for (double x : v)
        s += x;
    return v.empty() ? 0 : s / double(v.size());
}

} // namespace

int main(int argc, char **argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bool barrido = true, libreoffice = true, lista = false;
    size_t cada = 1;
    std::string solo;
    std::optional<fs::path> guardar, carpeta;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--sin-barrido")
            barrido = false;
        else if (a == "--sin-libreoffice")
            libreoffice = false;
        else if (a == "--lista")
            lista = true;
        else if (a == "--cada" && i + 1 < argc)
            cada = std::max<size_t>(1, std::stoul(argv[++i]));
        else if (a == "--solo" && i + 1 < argc)
            solo = argv[++i];
        else if (a == "--guardar" && i + 1 < argc)
            guardar = argv[++i];
        else if (a == "--carpeta" && i + 1 < argc)
            carpeta = argv[++i];
    }
    if (guardar)
        fs::create_directories(*guardar);
    std::vector<fs::path> archivos;
    if (carpeta) {
        for (const auto &e : fs::directory_iterator(*carpeta))
            if (e.is_regular_file() && e.path().extension() == ".pdf")
                archivos.push_back(e.path());
        std::sort(archivos.begin(), archivos.end());
    } else {
        archivos = prueba::corpus();
    }
    if (archivos.empty()) {
        std::printf("sin corpus\n");
        return 0;
    }
    prueba::CarpetaTemporal t;
    std::vector<fs::path> pesados;
    if (barrido) {
        std::vector<double> docx, html, docx20, html20, docx_c, html_c;
        double peor_s = 0;
        long peor_kb = 0;
        std::string peor_s_de, peor_kb_de;
        size_t fallos = 0;
        for (size_t i = 0; i < archivos.size(); i += cada) {
            const auto &f = archivos[i];
            if (f.filename().string().find(solo) == std::string::npos)
                continue;
            auto referencia = pdftotext(f, 3);
            if (guardar)
                prueba::escribir(*guardar / (f.stem().string() + ".txt"),
                                 std::vector<uint8_t>(referencia.begin(), referencia.end()));
            auto ref_f = fichas(referencia);
            auto ref = bolsa(ref_f);
            size_t n = ref_f.size();
            if (n == 0)
                continue;
            if (n >= 300 && fs::file_size(f) <= (uint64_t{2} << 20) && pesados.size() < 20)
                pesados.push_back(f);
            auto paginas =
                prueba::ejecutar({"timeout", "20", "qpdf", "--show-npages", f.string()}).salida;
            int np = std::min(3, std::max(1, std::atoi(paginas.c_str())));
            double r[2] = {0, 0}, c[2] = {0, 0};
            for (int k = 0; k < 2; ++k) {
                auto salida = (t / (k == 0 ? "a.docx" : "a.html")).string();
                fs::remove(salida);
                auto m = en_hijo([&] {
                    auto bytes = como_al_abrir(prueba::leer(f));
                    convertir::Opciones o{std::vector<uint32_t>{0, 1, 2}, true, true};
                    auto b = k == 0 ? convertir::a_docx(pdfium(), bytes, std::nullopt, o)
                                    : convertir::a_html(pdfium(), bytes, std::nullopt, o);
                    prueba::escribir(salida, b);
                });
                if (m.segundos > peor_s) {
                    peor_s = m.segundos;
                    peor_s_de = f.filename().string();
                }
                if (m.kb > peor_kb) {
                    peor_kb = m.kb;
                    peor_kb_de = f.filename().string();
                }
                if (!m.ok) {
                    ++fallos;
                    if (lista)
                        std::printf("  %s: %s falló: %s\n", f.filename().c_str(),
                                    k == 0 ? "docx" : "html", m.error.c_str());
                    continue;
                }
                std::string texto;
                if (k == 0)
                    texto = texto_docx(salida, np);
                else
                    texto =
                        sin_etiquetas(con_etiquetas_html(prueba::como_texto(prueba::leer(salida))));
                auto fs_texto = fichas(texto);
                r[k] = recall(ref, bolsa(fs_texto));
                c[k] = recall_sin_cortes(ref_f, fs_texto);
                (k == 0 ? docx_c : html_c).push_back(c[k]);
                if (guardar)
                    fs::copy_file(salida,
                                  *guardar / (f.stem().string() + (k == 0 ? ".docx" : ".html")),
                                  fs::copy_options::overwrite_existing);
                (k == 0 ? docx : html).push_back(r[k]);
                if (n >= 20)
                    (k == 0 ? docx20 : html20).push_back(r[k]);
            }
            if (lista)
                std::printf("%6zu palabras  docx %.3f  html %.3f  sin cortes %.3f %.3f  %s\n", n,
                            r[0], r[1], c[0], c[1], f.filename().c_str());
        }
        std::printf("barrido, páginas 1–3: %zu archivos con texto, %zu exportaciones fallidas\n",
                    docx.size() + fallos / 2, fallos);
        std::printf("recall medio DOCX %.3f, HTML %.3f (objetivo ≥ 0,95)\n", media(docx),
                    media(html));
        std::printf("sin cortes (una palabra entera en un lado, en trozos seguidos en el otro): "
                    "DOCX %.3f, HTML %.3f\n",
                    media(docx_c), media(html_c));
        std::printf(
            "con 20 palabras o más (%zu): DOCX %.3f, HTML %.3f; por debajo de 0,8: %zd DOCX\n",
            docx20.size(), media(docx20), media(html20),
            std::count_if(docx20.begin(), docx20.end(), [](double x) { return x < 0.8; }));
        std::printf(
            "exportación más lenta %.2f s (%s), mayor memoria %.0f MB (%s); objetivo ≤ 10 s, "
            "≤ 1 GB\n",
            peor_s, peor_s_de.c_str(), double(peor_kb) / 1024, peor_kb_de.c_str());
    }
    if (!libreoffice)
        return 0;
    if (pesados.empty())
        for (const auto &f : archivos) {
            if (pesados.size() >= 20)
                break;
            if (fs::file_size(f) <= (uint64_t{2} << 20) && total(bolsa(pdftotext(f, 3))) >= 300)
                pesados.push_back(f);
        }
    if (prueba::ejecutar({"soffice", "--version"}).estado != 0) {
        std::printf("LibreOffice (soffice) no está instalado: no hay referencia\n");
        return 0;
    }
    std::string perfil = "-env:UserInstallation=file://" + (t / "perfil").string();
    std::printf("\nDOCX del documento entero, %zu archivos con mucho texto:\n", pesados.size());
    std::printf("%-40s %8s %8s %8s %8s\n", "archivo", "s nues.", "recall", "s LO", "recall");
    std::vector<double> rn, rl, rn_ambos, rl_ambos;
    double tn = 0, tl = 0;
    for (const auto &f : pesados) {
        auto ref = bolsa(pdftotext(f, 0));
        auto paginas =
            prueba::ejecutar({"timeout", "20", "qpdf", "--show-npages", f.string()}).salida;
        int np = std::max(1, std::atoi(paginas.c_str()));
        auto nuestra = (t / "n.docx").string();
        fs::remove(nuestra);
        auto m = en_hijo([&] {
            auto bytes = como_al_abrir(prueba::leer(f));
            prueba::escribir(nuestra, convertir::a_docx(pdfium(), bytes, std::nullopt, {}));
        });
        double r1 = m.ok ? recall(ref, bolsa(texto_docx(nuestra, np))) : 0;
        fs::remove_all(t / "lo");
        fs::create_directories(t / "lo");
        fs::copy_file(f, t / "lo" / "e.pdf");
        auto t0 = std::chrono::steady_clock::now();
        auto s =
            prueba::ejecutar({"timeout", "-k", "10", "120", "soffice", perfil, "--headless",
                              "--infilter=writer_pdf_import", "--convert-to", "docx", "--outdir",
                              (t / "lo" / "out").string(), (t / "lo" / "e.pdf").string()});
        double ts = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        auto suya = t / "lo" / "out" / "e.docx";
        bool lo_ok = s.estado == 0 && fs::exists(suya);
        double r2 = lo_ok ? recall(ref, bolsa(texto_docx(suya.string(), np))) : 0;
        std::printf("%-40.40s %8.2f %8.3f %8.2f %8s\n", f.filename().c_str(), m.segundos, r1, ts,
                    lo_ok ? std::to_string(r2).substr(0, 5).c_str() : "falló");
        rn.push_back(r1);
        tn += m.segundos;
        tl += ts;
        if (lo_ok) {
            rl.push_back(r2);
            rn_ambos.push_back(r1);
            rl_ambos.push_back(r2);
        }
    }
    std::printf("Plumara: %.2f s en total, recall medio %.3f\n", tn, media(rn));
    std::printf("LibreOffice: %.2f s en total, convirtió %zu; en esos, recall medio %.3f (Plumara "
                "%.3f)\n",
                tl, rl.size(), media(rl_ambos), media(rn_ambos));
}

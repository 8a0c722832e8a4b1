// Page text, search, signatures, file facts and the outline as PDFium reads it.

#include "ordenes/texto.h"

#include "info_documento.h"
#include "motor/exportar.h"
#include "motor/plumara_core.h"
#include "motor/unicode.h"
#include "vista.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <numeric>
#include <set>
#include <sys/stat.h>
#include <unordered_map>

namespace plumara_app_lib::texto_ordenes {

using comandos::Afin;
using comandos::pagina;
using motor_hilo::Motor;

namespace unicode = plumara_core::unicode;
using plumara_core::Pdfium;

TextoPagina texto_de(const Pdfium &api, FPDF_PAGE p) {
    Afin afin = Afin::de(api, p);
    TextoPagina r;
    for (auto &c : plumara_core::exportar::caracteres(api, p)) {
        std::array<float, 4> v{0, 0, 0, 0};
        if (c.caja && c.caja->left < c.caja->right) {
            auto a = afin.aplicar(c.caja->left, c.caja->bottom);
            auto b = afin.aplicar(c.caja->right, c.caja->top);
            v = {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
        }
        r.chars.push_back(std::move(c.texto));
        r.cajas.push_back(v);
    }
    return r;
}

namespace {

char32_t sin_acento(char32_t c) {
    switch (c) {
    case U'À':
    case U'Á':
    case U'Â':
    case U'Ä':
        return U'A';
    case U'à':
    case U'á':
    case U'â':
    case U'ä':
        return U'a';
    case U'È':
    case U'É':
    case U'Ê':
    case U'Ë':
        return U'E';
    case U'è':
    case U'é':
    case U'ê':
    case U'ë':
        return U'e';
    case U'Ì':
    case U'Í':
    case U'Î':
    case U'Ï':
        return U'I';
    case U'ì':
    case U'í':
    case U'î':
    case U'ï':
        return U'i';
    case U'Ò':
    case U'Ó':
    case U'Ô':
    case U'Ö':
        return U'O';
    case U'ò':
    case U'ó':
    case U'ô':
    case U'ö':
        return U'o';
    case U'Ù':
    case U'Ú':
    case U'Û':
    case U'Ü':
        return U'U';
    case U'ù':
    case U'ú':
    case U'û':
    case U'ü':
        return U'u';
    case U'\n':
    case U'\r':
    case U'\x02':
        return U' ';
    default:
        return c;
    }
}

// `texto` folded; `origen` receives, for each folded character, the index of the character of
// `texto` it came from (lower-casing may turn one character into several).
std::u32string plegar_con_origen(std::u32string_view texto, bool mayusculas,
                                 std::vector<size_t> &origen) {
    std::u32string r(texto);
    for (char32_t &c : r)
        c = sin_acento(c);
    if (!mayusculas)
        return unicode::minusculas(r, &origen);
    origen.resize(r.size());
    std::iota(origen.begin(), origen.end(), size_t{0});
    return r;
}

} // namespace

std::u32string plegar(std::u32string_view texto, bool mayusculas) {
    std::vector<size_t> origen;
    return plegar_con_origen(texto, mayusculas, origen);
}

namespace {

// A code PDFium gives that is no Unicode scalar value (an empty entry of `TextoPagina::chars`).
constexpr char32_t SIN_CODIGO = 0xFFFFFFFF;
// The second of the two surrogates PDFium lists for a character outside the basic plane; the
// first holds the character whole.
constexpr char32_t MITAD = 0xFFFFFFFE;
// Page texts kept for search, all open documents together.
constexpr size_t MEMORIA_TEXTOS = size_t{96} << 20;
constexpr size_t MAXIMO_COINCIDENCIAS = 2000;

// One page's text as search reads it: a code per PDFium character and the boxes (as `texto_de`
// gives them) of the characters that hits have covered so far.
struct TextoBuscable {
    std::u32string codigos;
    std::unordered_map<uint32_t, std::array<float, 4>> cajas;
    size_t memoria() const {
        return sizeof(*this) + codigos.capacity() * sizeof(char32_t) + cajas.size() * 48;
    }
};

// The page texts of one version of a document: a change gives new bytes, and with them texts of
// its own.
struct TextosVersion {
    std::weak_ptr<const motor_hilo::Bytes> version;
    std::vector<std::optional<TextoBuscable>> paginas;
    size_t memoria = 0;
    uint64_t uso = 0;

    void medir() {
        memoria = 0;
        for (auto &p : paginas)
            memoria += p ? p->memoria() : 0;
    }
};

// Every document's texts, within MEMORIA_TEXTOS: the documents searched least recently give way
// first, and a document that alone passes it keeps only its first pages.
class TextosGuardados {
public:
    TextosVersion tomar(uint32_t id, const motor_hilo::BytesCompartidos &bytes, size_t paginas) {
        std::lock_guard<std::mutex> l(cerrojo_);
        TextosVersion t;
        if (auto it = textos_.find(id); it != textos_.end()) {
            if (it->second.version.lock() == bytes && it->second.paginas.size() == paginas)
                t = std::move(it->second);
            textos_.erase(it);
        }
        t.version = bytes;
        t.paginas.resize(paginas);
        t.uso = ++reloj_;
        return t;
    }

    void devolver(uint32_t id, TextosVersion t) {
        std::lock_guard<std::mutex> l(cerrojo_);
        t.medir();
        for (size_t k = t.paginas.size(); k > 0 && t.memoria > MEMORIA_TEXTOS; --k) {
            t.memoria -= t.paginas[k - 1] ? t.paginas[k - 1]->memoria() : 0;
            t.paginas[k - 1].reset();
        }
        size_t total = t.memoria;
        for (auto it = textos_.begin(); it != textos_.end();) {
            // Closed or changed since: nobody asks for these again.
            if (it->second.version.expired())
                it = textos_.erase(it);
            else
                total += (it++)->second.memoria;
        }
        while (total > MEMORIA_TEXTOS && !textos_.empty()) {
            auto viejo = std::min_element(textos_.begin(), textos_.end(), [](auto &a, auto &b) {
                return a.second.uso < b.second.uso;
            });
            total -= viejo->second.memoria;
            textos_.erase(viejo);
        }
        textos_[id] = std::move(t);
    }

private:
    std::mutex cerrojo_;
    std::unordered_map<uint32_t, TextosVersion> textos_;
    uint64_t reloj_ = 0;
};

// Never destroyed: the engine thread, which is not joined, may still search at exit.
TextosGuardados &textos_guardados() {
    static auto *t = new TextosGuardados;
    return *t;
}

// A page and its text page, loaded only when the kept text does not suffice.
class PaginaConTexto {
public:
    PaginaConTexto(const plumara_core::DocumentoPdfium &doc, int indice)
        : doc_(doc), indice_(indice) {}
    FPDF_PAGE pagina() {
        abrir();
        return pagina_.get();
    }
    FPDF_TEXTPAGE texto() {
        abrir();
        return texto_.get();
    }

private:
    void abrir() {
        if (pagina_)
            return;
        const Pdfium &api = doc_.api();
        pagina_ = plumara_core::cargar_pagina(doc_, static_cast<uint32_t>(indice_));
        auto l = api.bloquear();
        FPDF_TEXTPAGE t = api.FPDFText_LoadPage(pagina_.get());
        if (!t) {
            unsigned long codigo = api.FPDF_GetLastError();
            if (codigo == pdfium_cte::ERR_SUCCESS)
                throw Error("PDFium no pudo leer el texto de la página");
            throw plumara_core::ErrorPdfium(codigo);
        }
        texto_ = plumara_core::TextoPdfium(t, plumara_core::CerrarTextoPdfium{&api});
    }

    const plumara_core::DocumentoPdfium &doc_;
    int indice_;
    // Declared first: the text page closes before its page.
    plumara_core::PaginaPdfium pagina_;
    plumara_core::TextoPdfium texto_;
};

std::u32string codigos_de(const Pdfium &api, FPDF_TEXTPAGE t) {
    const int n = api.FPDFText_CountChars(t);
    std::u32string r;
    r.reserve(static_cast<size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i) {
        auto c = static_cast<char32_t>(api.FPDFText_GetUnicode(t, i));
        if (i + 1 < n)
            if (char32_t par = unicode::de_sustitutos(
                    c, static_cast<char32_t>(api.FPDFText_GetUnicode(t, i + 1)))) {
                r += par;
                r += MITAD;
                ++i;
                continue;
            }
        r += unicode::es_escalar(c) ? c : SIN_CODIGO;
    }
    return r;
}

// Character `k`'s box as `texto_de` gives it.
std::array<float, 4> caja_de(const Pdfium &api, const Afin &afin, FPDF_TEXTPAGE t, int k) {
    FS_RECTF c{};
    if (api.FPDFText_IsGenerated(t, k) == 1 || !api.FPDFText_GetLooseCharBox(t, k, &c) ||
        !(c.left < c.right))
        return {0, 0, 0, 0};
    auto a = afin.aplicar(c.left, c.bottom);
    auto b = afin.aplicar(c.right, c.top);
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// The hits of `q` in one page's codes, as [first, end) character indices, at most `maximo`.
std::vector<std::pair<size_t, size_t>>
escanear(const std::u32string &codigos, const std::u32string &q, bool mayusculas, size_t maximo) {
    // The page folded as one text, so that a sigma sees whether it ends its word. A hyphen that
    // PDFium marks at a line end (U+0002) between two letters is left out, so the word it breaks
    // is found whole; `pagina` keeps each character's index on the page.
    const size_t total_pagina = codigos.size();
    auto letra = [&](size_t k) {
        return codigos[k] != SIN_CODIGO && unicode::es_letra(codigos[k]);
    };
    std::u32string linea;
    std::vector<size_t> pagina;
    linea.reserve(total_pagina);
    pagina.reserve(total_pagina);
    for (size_t k = 0; k < total_pagina; ++k) {
        const char32_t u = codigos[k];
        if ((u == U'\x02' && k > 0 && k + 1 < total_pagina && letra(k - 1) && letra(k + 1)) ||
            u == MITAD)
            continue;
        linea += u == SIN_CODIGO ? U' ' : u;
        pagina.push_back(k);
    }
    std::vector<std::pair<size_t, size_t>> r;
    std::vector<size_t> origen;
    std::u32string plegado = plegar_con_origen(linea, mayusculas, origen);
    for (auto &o : origen)
        o = pagina[o];
    const size_t n = q.size(), total = plegado.size();
    // A hit covers whole page characters: it neither starts nor ends inside the folded form of
    // one of them.
    auto borde = [&](size_t j) { return j == 0 || j == total || origen[j - 1] != origen[j]; };
    for (size_t i = 0; i + n <= total && r.size() < maximo;) {
        const size_t hallado = plegado.find(q, i);
        if (hallado == std::u32string::npos)
            break;
        i = hallado;
        if (!borde(i) || !borde(i + n)) {
            ++i;
            continue;
        }
        size_t fin = origen[i + n - 1] + 1;
        if (fin < total_pagina && codigos[fin] == MITAD)
            ++fin;
        r.emplace_back(origen[i], fin);
        i += n;
    }
    return r;
}

std::string extracto(const std::u32string &codigos, size_t desde, size_t hasta) {
    std::string r;
    for (size_t k = desde; k < hasta; ++k) {
        const char32_t c = codigos[k];
        if (c == U'\n' || c == U'\r')
            r += ' ';
        else if (c != SIN_CODIGO && c != MITAD)
            unicode::anadir_utf8(r, c);
    }
    return r;
}

} // namespace

std::vector<Coincidencia> buscar(Motor &m, uint32_t id, const std::string &consulta,
                                 bool mayusculas) {
    std::u32string q = unicode::utf8_a_u32(consulta);
    size_t a = 0, b = q.size();
    while (a < b && unicode::es_espacio(q[a]))
        ++a;
    while (b > a && unicode::es_espacio(q[b - 1]))
        --b;
    q = plegar(std::u32string_view(q).substr(a, b - a), mayusculas);
    std::vector<Coincidencia> r;
    if (q.empty())
        return r;

    auto &d = m.doc(id);
    const Pdfium &api = m.api();
    const int paginas = std::max(d.pdf.paginas(), 0);
    // Each page is read through PDFium once per version; later searches read the kept codes.
    auto textos = textos_guardados().tomar(id, d.bytes, static_cast<size_t>(paginas));
    struct Devolver {
        uint32_t id;
        TextosVersion &t;
        ~Devolver() { textos_guardados().devolver(id, std::move(t)); }
    } devolver{id, textos};
    for (int pg = 0; pg < paginas && r.size() < MAXIMO_COINCIDENCIAS; ++pg) {
        auto &guardado = textos.paginas[static_cast<size_t>(pg)];
        PaginaConTexto pagina(d.pdf, pg);
        std::optional<TextoBuscable> nuevo;
        if (!guardado)
            nuevo.emplace().codigos = codigos_de(api, pagina.texto());
        TextoBuscable &t = guardado ? *guardado : *nuevo;
        auto hits = escanear(t.codigos, q, mayusculas, MAXIMO_COINCIDENCIAS - r.size());
        std::optional<Afin> afin;
        for (auto [inicio, fin] : hits) {
            Coincidencia c{static_cast<uint32_t>(pg),
                           static_cast<uint32_t>(inicio),
                           static_cast<uint32_t>(fin - inicio),
                           {},
                           {}};
            for (size_t k = inicio; k < fin; ++k) {
                auto [caja, nueva] = t.cajas.try_emplace(static_cast<uint32_t>(k));
                if (nueva) {
                    if (!afin)
                        afin = Afin::de(api, pagina.pagina());
                    caja->second = caja_de(api, *afin, pagina.texto(), static_cast<int>(k));
                }
                if (caja->second[0] < caja->second[2])
                    c.cajas.push_back(caja->second);
            }
            c.extracto = extracto(t.codigos, inicio >= 30 ? inicio - 30 : 0,
                                  std::min(t.codigos.size(), fin + 40));
            r.push_back(std::move(c));
        }
        // Boxes added to a kept page are counted when the texts go back.
        if (nuevo && textos.memoria + nuevo->memoria() <= MEMORIA_TEXTOS) {
            textos.memoria += nuevo->memoria();
            guardado = std::move(nuevo);
        }
    }
    return r;
}

std::vector<InfoArchivo> info_archivos(const std::vector<std::string> &rutas) {
    std::vector<InfoArchivo> r;
    for (const auto &ruta : rutas) {
        InfoArchivo a{ruta, false, 0, std::nullopt};
        struct stat st {};
        if (::stat(ruta.c_str(), &st) == 0) {
            a.existe = S_ISREG(st.st_mode);
            a.bytes = static_cast<uint64_t>(st.st_size);
            if (st.st_mtim.tv_sec >= 0)
                a.modificado_ms = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000 +
                                  static_cast<uint64_t>(st.st_mtim.tv_nsec) / 1000000;
        }
        r.push_back(std::move(a));
    }
    return r;
}

namespace {

using plumara_core::PROFUNDIDAD_MAXIMA;

Marcador marcador_de(const Pdfium &api, FPDF_DOCUMENT doc, FPDF_BOOKMARK b,
                     std::set<FPDF_BOOKMARK> &vistos, int profundidad);

std::vector<Marcador> cadena_de(const Pdfium &api, FPDF_DOCUMENT doc, FPDF_BOOKMARK primero,
                                std::set<FPDF_BOOKMARK> &vistos, int profundidad) {
    std::vector<Marcador> r;
    if (profundidad > PROFUNDIDAD_MAXIMA)
        return r;
    for (FPDF_BOOKMARK b = primero; b && vistos.insert(b).second;
         b = api.FPDFBookmark_GetNextSibling(doc, b))
        r.push_back(marcador_de(api, doc, b, vistos, profundidad));
    return r;
}

Marcador marcador_de(const Pdfium &api, FPDF_DOCUMENT doc, FPDF_BOOKMARK b,
                     std::set<FPDF_BOOKMARK> &vistos, int profundidad) {
    Marcador m;
    m.abierto = true; // PDFium does not say whether the children are shown
    m.titulo = plumara_core::texto_utf16(
        [&](void *p, unsigned long l) { return api.FPDFBookmark_GetTitle(b, p, l); });
    FPDF_DEST dest = api.FPDFBookmark_GetDest(doc, b);
    if (!dest) {
        FPDF_ACTION a = api.FPDFBookmark_GetAction(b);
        if (a && api.FPDFAction_GetType(a) == pdfium_cte::PDFACTION_GOTO)
            dest = api.FPDFAction_GetDest(doc, a);
    }
    if (dest) {
        int i = api.FPDFDest_GetDestPageIndex(doc, dest);
        if (i >= 0)
            m.pagina = static_cast<uint32_t>(i);
    }
    m.hijos = cadena_de(api, doc, api.FPDFBookmark_GetFirstChild(doc, b), vistos, profundidad + 1);
    return m;
}

} // namespace

std::vector<Marcador> marcadores_pdfium(const plumara_core::DocumentoPdfium &doc) {
    std::set<FPDF_BOOKMARK> vistos;
    const Pdfium &api = doc.api();
    return cadena_de(api, doc.get(), api.FPDFBookmark_GetFirstChild(doc.get(), nullptr), vistos, 0);
}

void registrar(Despachador &d, Estado &) {
    d.motor("texto_pagina", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto indice = a.leer<uint32_t>("pagina");
        return [=](Motor &m) {
            auto p = pagina(m, id, indice);
            return Json(texto_de(m.api(), p.get()));
        };
    });
    d.motor("buscar", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto consulta = a.leer<std::string>("consulta");
        auto mayusculas = a.leer<bool>("mayusculas");
        // A blank query answers at once, without looking the document up.
        return [=](Motor &m) { return Json(buscar(m, id, consulta, mayusculas)); };
    });
    d.sincrono("info_archivos", [](const Argumentos &a) {
        return Json(info_archivos(a.leer<std::vector<std::string>>("rutas")));
    });
}

} // namespace plumara_app_lib::texto_ordenes

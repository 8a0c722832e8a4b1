// Page text, search, signatures, file facts and the outline as PDFium reads it.

#include "comandos.h"

#include "unicode.h"

#include <algorithm>
#include <clocale>
#include <cstring>
#include <cwctype>
#include <locale.h>
#include <set>
#include <sys/stat.h>

namespace plumara_app_lib::comandos {

namespace unicode = plumara_core::unicode;
using plumara_core::Pdfium;

// Adds one entry to both chars and cajas for each PDFium character index, even when there is no
// text or box to give. Callers such as buscar use one index for both lists, so neither may skip an
// entry.
TextoPagina texto_de(const Pdfium &api, FPDF_PAGE p) {
    Afin afin = Afin::de(api, p);
    FPDF_TEXTPAGE t = api.FPDFText_LoadPage(p);
    if (!t)
        throw plumara_core::ErrorPdfium(pdfium_cte::ERR_PAGE);
    // Ownership passes to the wrapper right after the null check, so the text page is closed even
    // if something below throws.
    plumara_core::TextoPdfium texto(t, plumara_core::CerrarTextoPdfium{&api});
    TextoPagina r;
    int n = api.FPDFText_CountChars(t);
    for (int i = 0; i < n; ++i) {
        char32_t c = api.FPDFText_GetUnicode(t, i);
        std::string s;
        // A value that is not a Unicode scalar, such as a lone surrogate, leaves an empty string
        // but still takes its place.
        if (unicode::es_escalar(c))
            unicode::anadir_utf8(s, c);
        r.chars.push_back(std::move(s));
        bool generado = api.FPDFText_IsGenerated(t, i) == 1;
        FS_RECTF caja{};
        std::array<float, 4> v{0, 0, 0, 0};
        // Characters that PDFium generated itself, failed box queries and boxes without width keep
        // the all-zero box, which buscar later filters out by its left < right test.
        if (!generado && api.FPDFText_GetLooseCharBox(t, i, &caja) && caja.left < caja.right) {
            auto a = afin.aplicar(caja.left, caja.bottom);
            auto b = afin.aplicar(caja.right, caja.top);
            v = {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
        }
        r.cajas.push_back(v);
    }
    return r;
}

namespace {

// Maps one character to one character, so folding never shifts positions. Letters not listed pass
// unchanged: ñ stays apart from n, so "ano" does not find "año".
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
    // A line break counts as a space, so "hola mundo" also finds "hola\nmundo".
    case U'\n':
    case U'\r':
    case U'\x02':
        return U' ';
    default:
        return c;
    }
}

// Unicode lower case through the C library's UTF-8 tables, independent of the process locale.
char32_t minuscula(char32_t c) {
    // Created once, on the first call, and kept for the life of the process. If the system has no
    // C.UTF-8 locale it is null, and only ASCII letters are lowered.
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    if (!utf8)
        return c;
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8));
}

} // namespace

// Accents are folded in both modes; `mayusculas` set to true only keeps case significant. With it
// false, Á becomes A and then a. The result has the same length as the input, and query and page
// text must be folded with the same flag to match.
std::u32string plegar(std::u32string_view texto, bool mayusculas) {
    std::u32string r;
    r.reserve(texto.size());
    for (char32_t c : texto) {
        c = sin_acento(c);
        r += mayusculas ? c : minuscula(c);
    }
    return r;
}

std::vector<Coincidencia> buscar(Motor &m, uint32_t id, const std::string &consulta,
                                 bool mayusculas) {
    constexpr size_t MAXIMO = 2000;
    std::u32string q = unicode::utf8_a_u32(consulta);
    size_t a = 0, b = q.size();
    // Only the ends are trimmed; spaces inside the query have to match the page text one for one.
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
    int paginas = d.pdf.paginas();
    // The limit of 2000 is for the whole document, not per page, so later pages are not even
    // loaded once it is reached.
    for (int pg = 0; pg < paginas && r.size() < MAXIMO; ++pg) {
        auto pagina_pdfium = plumara_core::cargar_pagina(d.pdf, pg);
        TextoPagina t = texto_de(api, pagina_pdfium.get());
        std::u32string plegado;
        plegado.reserve(t.chars.size());
        for (const auto &c : t.chars) {
            auto p = plegar(unicode::utf8_a_u32(c), mayusculas);
            // Each entry of chars holds at most one code point, so taking one folded character per
            // entry makes a position in `plegado` valid in t.chars and t.cajas too. An empty entry
            // becomes a space to keep that alignment.
            plegado += p.empty() ? U' ' : p[0];
        }
        size_t n = q.size(), total = plegado.size();
        for (size_t i = 0; i + n <= total && r.size() < MAXIMO;) {
            if (plegado.compare(i, n, q) != 0) {
                ++i;
                continue;
            }
            // Page and start count from zero; start and length are in characters of the page, not
            // bytes.
            Coincidencia c{static_cast<uint32_t>(pg),
                           static_cast<uint32_t>(i),
                           static_cast<uint32_t>(n),
                           {},
                           {}};
            // Characters without a box are left out, so a match can carry fewer boxes than its
            // length.
            for (size_t k = i; k < i + n; ++k)
                if (t.cajas[k][0] < t.cajas[k][2])
                    c.cajas.push_back(t.cajas[k]);
            // The excerpt takes up to 30 characters before the match and 40 after, cut at the
            // page's ends. With i = 10, n = 5 and total = 100 it covers positions 0 to 54. The
            // test on i avoids an unsigned underflow.
            size_t desde = i >= 30 ? i - 30 : 0, hasta = std::min(total, i + n + 40);
            for (size_t k = desde; k < hasta; ++k)
                c.extracto += (t.chars[k] == "\n" || t.chars[k] == "\r") ? " " : t.chars[k];
            r.push_back(std::move(c));
            // Matches do not overlap: "aa" in "aaaa" is found at 0 and 2, not at 1.
            i += n;
        }
    }
    return r;
}

std::vector<Firma> firmas(Motor &m, uint32_t id) {
    auto &d = m.doc(id);
    const Pdfium &api = m.api();
    std::vector<Firma> r;
    int n = api.FPDF_GetSignatureCount(d.pdf.get());
    for (int i = 0; i < n; ++i) {
        FPDF_SIGNATURE s = api.FPDF_GetSignatureObject(d.pdf.get(), i);
        // A signature without an object is skipped, so the list can be shorter than the count and
        // its positions need not be PDFium's indices.
        if (!s)
            continue;
        Firma f;
        if (api.FPDFSignatureObj_GetReason(s, nullptr, 0) > 0)
            f.motivo = plumara_core::texto_utf16(
                [&](void *b, unsigned long l) { return api.FPDFSignatureObj_GetReason(s, b, l); });
        // The first call, without a buffer, only asks for the size; the second fills it. The size
        // includes the terminating NUL, which the resize then cuts off.
        unsigned long lt = api.FPDFSignatureObj_GetTime(s, nullptr, 0);
        if (lt > 0) {
            std::string fecha(lt, '\0');
            api.FPDFSignatureObj_GetTime(s, fecha.data(), lt);
            fecha.resize(std::strlen(fecha.c_str()));
            f.fecha = unicode::u32_a_utf8(unicode::utf8_a_u32(fecha));
        }
        // With no buffer this returns just the length of the signature's contents; the signature
        // is not verified here.
        f.bytes = api.FPDFSignatureObj_GetContents(s, nullptr, 0);
        r.push_back(std::move(f));
    }
    return r;
}

std::vector<InfoArchivo> info_archivos(const std::vector<std::string> &rutas) {
    std::vector<InfoArchivo> r;
    for (const auto &ruta : rutas) {
        InfoArchivo a{ruta, false, 0, std::nullopt};
        struct stat st {};
        // A path that cannot be read keeps the defaults, so each path still gets its entry, in the
        // order given.
        if (::stat(ruta.c_str(), &st) == 0) {
            // A directory is reported as not existing, though its size and time are still filled
            // in.
            a.existe = S_ISREG(st.st_mode);
            a.bytes = static_cast<uint64_t>(st.st_size);
            // Times before 1970 are left out, as they would wrap in the unsigned result. 1 second
            // and 500000000 nanoseconds give 1500.
            if (st.st_mtim.tv_sec >= 0)
                a.modificado_ms = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000 +
                                  static_cast<uint64_t>(st.st_mtim.tv_nsec) / 1000000;
        }
        r.push_back(std::move(a));
    }
    return r;
}

namespace {

// The top level counts as 0, so levels 0 to 64 are read and anything deeper is dropped.
constexpr int PROFUNDIDAD_MAXIMA = 64;

Marcador marcador_de(const Pdfium &api, FPDF_DOCUMENT doc, FPDF_BOOKMARK b,
                     std::set<FPDF_BOOKMARK> &vistos, int profundidad);

std::vector<Marcador> cadena_de(const Pdfium &api, FPDF_DOCUMENT doc, FPDF_BOOKMARK primero,
                                std::set<FPDF_BOOKMARK> &vistos, int profundidad) {
    std::vector<Marcador> r;
    if (profundidad > PROFUNDIDAD_MAXIMA)
        return r;
    // `vistos` is shared by the whole tree, so a damaged outline that links back to an earlier
    // bookmark ends the chain instead of looping. Siblings are walked in a loop; only children
    // deepen the recursion.
    for (FPDF_BOOKMARK b = primero; b && vistos.insert(b).second;
         b = api.FPDFBookmark_GetNextSibling(doc, b))
        r.push_back(marcador_de(api, doc, b, vistos, profundidad));
    return r;
}

Marcador marcador_de(const Pdfium &api, FPDF_DOCUMENT doc, FPDF_BOOKMARK b,
                     std::set<FPDF_BOOKMARK> &vistos, int profundidad) {
    Marcador m;
    m.titulo = plumara_core::texto_utf16(
        [&](void *p, unsigned long l) { return api.FPDFBookmark_GetTitle(b, p, l); });
    FPDF_DEST dest = api.FPDFBookmark_GetDest(doc, b);
    // A bookmark may name its target directly or through an action; only a go-to action inside the
    // document is followed.
    if (!dest) {
        FPDF_ACTION a = api.FPDFBookmark_GetAction(b);
        if (a && api.FPDFAction_GetType(a) == pdfium_cte::PDFACTION_GOTO)
            dest = api.FPDFAction_GetDest(doc, a);
    }
    if (dest) {
        int i = api.FPDFDest_GetDestPageIndex(doc, dest);
        // A negative index means the destination has no page here, so the bookmark keeps its title
        // and children without one.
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
    // A null parent asks PDFium for the first top-level bookmark.
    return cadena_de(api, doc.get(), api.FPDFBookmark_GetFirstChild(doc.get(), nullptr), vistos, 0);
}

// The engine commands read their arguments before the job is queued, so a bad argument is answered
// without engine work. The jobs capture by value because they run after the reader has returned.
// The file facts need no engine and are answered at once.
void registrar_texto(Despachador &d, Estado &) {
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
    d.motor("firmas", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        return [=](Motor &m) { return Json(firmas(m, id)); };
    });
    d.sincrono("info_archivos", [](const Argumentos &a) {
        return Json(info_archivos(a.leer<std::vector<std::string>>("rutas")));
    });
}

} // namespace plumara_app_lib::comandos

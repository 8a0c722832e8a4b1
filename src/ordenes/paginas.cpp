/*
 * Carries out the page commands: turning, moving, deleting, inserting, replacing, cropping and
 * labelling pages, splitting a document into files and joining files into a new document.
 * Arguments are read when the command arrives and copied into a closure that runs on the engine.
 * Edits build the complete new bytes first and only then hand them to the engine as one undo step,
 * so a failure while building leaves the document as it was. Page indices start at 0 in the
 * arguments and at 1 in the messages.
 */
#include "ordenes/paginas.h"

#include "motor/archivos.h"
#include "motor/paginas.h"
#include "ordenes/documento.h"
#include "ordenes/exportar.h"
#include "vista.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <set>

namespace plumara_app_lib::paginas_ordenes {

namespace fs = std::filesystem;
namespace paginas = plumara_core::paginas;
namespace archivos = plumara_core::archivos;
using motor_hilo::Bytes;
using motor_hilo::Cambio;
using motor_hilo::Documento;
using motor_hilo::Motor;

// Checks a selection before it is used: it must hold something and stay below the page count.
// Repeats are let through, so a caller that counts pages must count distinct ones.
void comprobar_paginas(Documento &d, std::span<const uint32_t> lista) {
    if (lista.empty())
        throw Error("no hay páginas seleccionadas");
    // Signed 64 bits hold both the `int` count and a `uint32_t` index, so neither changes value in
    // the comparison. In a document of 4 pages, index 4 fails as "la página 5 no existe"; that sum
    // is done in 64 bits so the largest index does not wrap to 0.
    const int64_t n = d.pdf.paginas();
    for (uint32_t p : lista)
        if (static_cast<int64_t>(p) >= n)
            throw Error(formatear("la página {} no existe", static_cast<uint64_t>(p) + 1));
}

std::string servicio_pendiente(const std::string &clave) {
    if (clave == "exportar.pdfa")
        return formatear("Aún no disponible: el motor todavía no incluye {}.",
                         "la conversión a PDF/A");
    return formatear("Aún no disponible en esta versión ({}).", clave);
}

namespace {

// A file name holds 255 bytes; the part is first written as "{name}.plumara-tmp" beside it.
constexpr size_t MAX_NOMBRE = 255 - std::char_traits<char>::length(".plumara-tmp");

// Length of the UTF-8 sequence that starts with `c` (1 for a stray byte).
size_t largo_utf8(unsigned char c) {
    // Judges the first byte alone: 0xC2 to 0xDF lead 2 bytes, 0xE0 to 0xEF 3, 0xF0 to 0xF4 4.
    // Continuation bytes and leads that valid UTF-8 does not use count as 1, so a scan moves
    // forward over damaged text too.
    if (c >= 0xF0 && c <= 0xF4)
        return 4;
    if (c >= 0xE0)
        return c <= 0xEF ? 3 : 1;
    if (c >= 0xC2)
        return 2;
    return 1;
}

// Makes a bookmark title usable in a file name: control characters and the punctuation Windows
// forbids become '_', so "a/b:c" gives "a_b_c". Everything else is copied unchanged.
std::string titulo_limpio(const std::string &titulo) {
    std::string r;
    for (size_t i = 0; i < titulo.size();) {
        unsigned char c = static_cast<unsigned char>(titulo[i]);
        // Limited to the bytes left, so a sequence cut off at the end is not read past it; with `n
        // == 2` below, `titulo[i + 1]` exists.
        size_t n = std::min(largo_utf8(c), titulo.size() - i);
        // The controls U+0080 to U+009F are 0xC2 plus a byte below 0xA0 in UTF-8; the pair becomes
        // a single '_'.
        bool control = c < 0x20 || c == 0x7F ||
                       (n == 2 && c == 0xC2 && static_cast<unsigned char>(titulo[i + 1]) < 0xA0);
        if (control || (n == 1 && std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) !=
                                      std::string_view::npos))
            r += '_';
        else
            r.append(titulo, i, n);
        i += n;
    }
    return r;
}

} // namespace

std::string nombre_parte_marcador(const std::string &base, size_t k, const std::string &titulo) {
    // Part 3 of "libro" starts "libro_03_", part 12 "libro_12_"; the number also keeps parts with
    // equal titles apart.
    std::string cabeza = formatear("{}_{}{}_", base, k < 10 ? "0" : "", k);
    std::string limpio = titulo_limpio(titulo);
    // Bytes left for the title after the head and ".pdf" (4). `MAX_NOMBRE` is 255 - 12 = 243, so
    // the 9 bytes of "libro_03_" leave 230. The comparison comes first because the unsigned
    // subtraction would wrap for a long base; the title is then dropped.
    const size_t cabe = MAX_NOMBRE > cabeza.size() + 4 ? MAX_NOMBRE - cabeza.size() - 4 : 0;
    if (limpio.size() > cabe) {
        size_t corte = 0;
        // Cuts between characters: with 230 bytes free and a 2-byte character starting at 229, the
        // cut stays at 229.
        while (corte < limpio.size()) {
            size_t n = largo_utf8(static_cast<unsigned char>(limpio[corte]));
            if (corte + n > cabe)
                break;
            corte += n;
        }
        limpio.resize(corte);
    }
    return cabeza + limpio + ".pdf";
}

namespace {

// Written beside the destination and renamed over it: a failed write never leaves a truncated
// file where the user's file was. The folder is flushed by the caller when `sincronizar` is false.
void escribir_pdf(const fs::path &ruta, std::span<const uint8_t> datos, bool sincronizar = true) {
    archivos::escribir_por_temporal(ruta, documento_ordenes::ruta_temporal(ruta), datos,
                                    sincronizar);
}

// The box around every object of the page, in view coordinates; null when it has no area.
Json caja_contenido(Motor &m, uint32_t id, uint32_t indice) {
    const plumara_core::Pdfium &api = m.api();
    auto pagina = comandos::pagina(m, id, indice);
    // The edges start inverted, so the first object with bounds sets all four. The lower limit is
    // `-max()` because `min()` is the smallest positive normal float.
    float izq = std::numeric_limits<float>::max(), abajo = izq;
    float der = -std::numeric_limits<float>::max(), arriba = der;
    const int n = api.FPDFPage_CountObjects(pagina.get());
    for (int i = 0; i < n; ++i) {
        FPDF_PAGEOBJECT o = api.FPDFPage_GetObject(pagina.get(), i);
        float l = 0, b = 0, r = 0, t = 0;
        if (!o || !api.FPDFPageObj_GetBounds(o, &l, &b, &r, &t))
            continue;
        izq = std::min(izq, l);
        abajo = std::min(abajo, b);
        der = std::max(der, r);
        arriba = std::max(arriba, t);
    }
    // Also catches a page with no measurable object, where the edges are still inverted.
    if (!(izq < der && abajo < arriba))
        return nullptr;
    const comandos::Vista v;
    // Opposite corners can swap sides on the way to view coordinates, so they are sorted again
    // below.
    auto a = v.punto(api, pagina.get(), izq, abajo);
    auto c = v.punto(api, pagina.get(), der, arriba);
    return Json::array(
        {std::min(a.x, c.x), std::min(a.y, c.y), std::max(a.x, c.x), std::max(a.y, c.y)});
}

// Shared ending of the edits. `nuevos` is built while the caller evaluates its arguments, so an
// error there comes before the document is touched; the answer is taken after the change and
// describes the new state.
Json cambiar(Motor &m, uint32_t id, Bytes nuevos, const char *descripcion, Cambio clase) {
    m.aplicar_como(id, std::move(nuevos), descripcion, clase);
    return comandos::info(m, id);
}

std::vector<std::string> dividir(Motor &m, uint32_t id, const std::string &modo,
                                 std::optional<uint64_t> n,
                                 const std::optional<std::vector<uint32_t>> &cortes,
                                 const fs::path &carpeta) {
    Documento &d = m.doc(id);
    const std::string base = exportar_ordenes::nombre_base(d.nombre);
    const auto bytes = d.bytes;
    // Holds the parts in memory until the division is complete, so a division that fails writes no
    // file. A write that fails later leaves the parts already written.
    std::vector<std::pair<std::string, Bytes>> partes;
    auto numeradas = [&](std::vector<Bytes> pdfs) {
        for (size_t k = 0; k < pdfs.size(); ++k)
            partes.emplace_back(formatear("{}_parte{}.pdf", base, k + 1), std::move(pdfs[k]));
    };
    if (modo == "cada") {
        numeradas(paginas::dividir_cada(m.api(), *bytes, std::max<uint64_t>(n.value_or(1), 1)));
    } else if (modo == "cortes") {
        numeradas(paginas::dividir_en(m.api(), *bytes, cortes.value_or(std::vector<uint32_t>{})));
    } else if (modo == "tamano") {
        // Without `n` the limit is 0xA00000, that is 10 × 1024 × 1024 = 10485760.
        numeradas(paginas::dividir_por_tamano(m.api(), *bytes, n.value_or(0xA00000)));
    } else if (modo == "marcadores") {
        auto lista = paginas::dividir_por_marcadores(m.api(), *bytes);
        for (size_t k = 0; k < lista.size(); ++k)
            partes.emplace_back(nombre_parte_marcador(base, k + 1, lista[k].titulo),
                                std::move(lista[k].pdf));
    } else {
        throw Error(formatear("modo de división desconocido: {}", modo));
    }
    std::vector<std::string> escritas;
    for (const auto &[nombre, pdf] : partes) {
        fs::path ruta = carpeta / nombre;
        escribir_pdf(ruta, pdf, false);
        escritas.push_back(documento_ordenes::texto_de_ruta(ruta));
    }
    // One flush of the folder for every part.
    if (!partes.empty())
        archivos::sincronizar_carpeta(carpeta / partes.front().first);
    return escritas;
}

Json recortar(Motor &m, uint32_t id, const std::vector<uint32_t> &lista,
              const std::array<float, 4> &margenes) {
    Documento &d = m.doc(id);
    comprobar_paginas(d, lista);
    // [left, bottom, right, top] margins against each page's media box as PDFium reports it.
    std::vector<paginas::Caja> cajas;
    for (uint32_t p : lista) {
        auto pagina = comandos::pagina(m, id, p);
        float l = 0, b = 0, r = 0, t = 0;
        if (!m.api().FPDFPage_GetMediaBox(pagina.get(), &l, &b, &r, &t))
            throw Error(formatear("PDFium no da el MediaBox de la página {}",
                                  static_cast<uint64_t>(p) + 1));
        // Minimum and maximum first put a box with swapped corners in order. A media box of [0 0
        // 600 800] with margins {10, 20, 30, 40} gives [10 20 570 760].
        cajas.push_back({std::min(l, r) + margenes[0], std::min(b, t) + margenes[1],
                         std::max(l, r) - margenes[2], std::max(b, t) - margenes[3]});
    }
    // Consecutive entries with the same box are cropped in one pass over the document.
    Bytes trabajo = *d.bytes;
    // Entries `i` up to but not including `j` form a run with one box. Boxes A, A, B, A make three
    // passes, since the last A does not touch the first two. The passes work on a copy, and the
    // document changes once at the end, in one undo step.
    for (size_t i = 0; i < lista.size();) {
        size_t j = i + 1;
        while (j < lista.size() && cajas[j] == cajas[i])
            ++j;
        trabajo = paginas::recortar(trabajo, std::span<const uint32_t>(lista.data() + i, j - i),
                                    cajas[i]);
        i = j;
    }
    return cambiar(m, id, std::move(trabajo), "Recortar páginas", Cambio::Otros);
}

} // namespace

void registrar(Despachador &d, Estado &) {
    d.sincrono("servicio_pendiente", [](const Argumentos &a) -> Json {
        throw Error(servicio_pendiente(a.leer<std::string>("clave")));
    });

    d.motor("girar_paginas", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto lista = a.leer<std::vector<uint32_t>>("paginas");
        auto grados = a.leer<int64_t>("grados");
        return [=](Motor &m) {
            comprobar_paginas(m.doc(id), lista);
            std::vector<std::optional<bool>> traspuestas;
            auto nuevos = paginas::girar(*m.doc(id).bytes, lista, grados, &traspuestas);
            // Only the turned pages change their size, and the answer carries only those.
            auto previos = comandos::tamanos_pagina(m.api(), m.doc(id));
            // The old sizes and the revision must both be read before `aplicar_como`, since they
            // describe the state that the answer is relative to.
            uint32_t base = m.doc(id).revision;
            m.aplicar_como(id, std::move(nuevos), "Girar páginas", Cambio::Paginas);
            comandos::heredar_tamanos(m.api(), m.doc(id), std::move(previos), lista, traspuestas);
            return Json(comandos::info_cambio(m, id, base, lista));
        };
    });
    d.motor("mover_paginas", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto lista = a.leer<std::vector<uint32_t>>("paginas");
        auto destino = a.leer<uint32_t>("destino");
        return [=](Motor &m) {
            comprobar_paginas(m.doc(id), lista);
            return cambiar(m, id, paginas::mover(*m.doc(id).bytes, lista, destino), "Mover páginas",
                           Cambio::Paginas);
        };
    });
    d.motor("reordenar_paginas", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto orden = a.leer<std::vector<uint32_t>>("orden");
        return [=](Motor &m) {
            return cambiar(m, id, paginas::reordenar(*m.doc(id).bytes, orden), "Reordenar páginas",
                           Cambio::Paginas);
        };
    });
    d.motor("eliminar_paginas", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto lista = a.leer<std::vector<uint32_t>>("paginas");
        return [=](Motor &m) {
            Documento &doc = m.doc(id);
            comprobar_paginas(doc, lista);
            // Counts distinct pages: {0, 0, 1} in a document of 3 pages is 2 and may go. As the
            // indices were checked above, an equal count means the whole document is listed.
            if (std::set<uint32_t>(lista.begin(), lista.end()).size() ==
                static_cast<size_t>(doc.pdf.paginas()))
                throw Error("no se pueden eliminar todas las páginas de un documento");
            return cambiar(m, id, paginas::eliminar(*doc.bytes, lista), "Eliminar páginas",
                           Cambio::Paginas);
        };
    });
    d.motor("extraer_paginas", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto lista = a.leer<std::vector<uint32_t>>("paginas");
        auto ruta = fs::path(a.leer<std::string>("ruta"));
        auto eliminar = a.leer<bool>("eliminar");
        return [=](Motor &m) {
            Documento &doc = m.doc(id);
            comprobar_paginas(doc, lista);
            // Written before anything is deleted, so a failed write throws and the pages stay in
            // the document.
            escribir_pdf(ruta, paginas::extraer(m.api(), *doc.bytes, lista));
            // The file stays even when the deletion below is refused.
            if (!eliminar)
                return Json(comandos::info(m, id));
            return cambiar(m, id, paginas::eliminar(*doc.bytes, lista),
                           "Extraer y eliminar páginas", Cambio::Paginas);
        };
    });
    d.motor("insertar_en_blanco", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto posicion = a.leer<uint32_t>("posicion");
        auto referencia = a.leer<uint32_t>("referencia");
        return [=](Motor &m) {
            Documento &doc = m.doc(id);
            const int n = doc.pdf.paginas();
            // A reference past the end falls back to the last page: 9 in a document of 3 pages
            // becomes 2. With no pages, `n - 1` would wrap to a huge value, so the index is left
            // as given.
            uint32_t ref = n > 0 ? std::min<uint32_t>(referencia, n - 1) : referencia;
            float ancho, alto;
            {
                // The inner scope ends the page handle before the document is replaced.
                auto p = comandos::pagina(m, id, ref);
                ancho = m.api().FPDF_GetPageWidthF(p.get());
                alto = m.api().FPDF_GetPageHeightF(p.get());
            }
            return cambiar(m, id,
                           paginas::insertar_en_blanco(m.api(), *doc.bytes, posicion, ancho, alto),
                           "Insertar página en blanco", Cambio::Paginas);
        };
    });
    d.motor("insertar_desde_archivo", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto ruta = a.leer<std::string>("ruta");
        auto origen = a.opcional<std::vector<uint32_t>>("paginasOrigen");
        auto posicion = a.leer<uint32_t>("posicion");
        return [=](Motor &m) {
            // Read before the document is looked up: a bad path is the first error.
            auto otro = archivos::leer(ruta);
            Documento &doc = m.doc(id);
            // Absence is passed on as such, distinct from an empty list. The span borrows from
            // `origen`, which the closure owns for the whole call.
            std::optional<std::span<const uint32_t>> lista;
            if (origen)
                lista = std::span<const uint32_t>(*origen);
            return cambiar(m, id, paginas::insertar(m.api(), *doc.bytes, otro, lista, posicion),
                           "Insertar páginas", Cambio::Paginas);
        };
    });
    d.motor("reemplazar_paginas", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto lista = a.leer<std::vector<uint32_t>>("paginas");
        auto ruta = a.leer<std::string>("ruta");
        auto origen = a.leer<std::vector<uint32_t>>("paginasOrigen");
        return [=](Motor &m) {
            Documento &doc = m.doc(id);
            comprobar_paginas(doc, lista);
            // Read after the selection is checked, so a wrong page is reported before an
            // unreadable file.
            auto otro = archivos::leer(ruta);
            return cambiar(m, id, paginas::reemplazar(m.api(), *doc.bytes, lista, otro, origen),
                           "Reemplazar páginas", Cambio::Paginas);
        };
    });

    d.motor("dividir", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto modo = a.leer<std::string>("modo");
        auto n = a.opcional<uint64_t>("n");
        auto cortes = a.opcional<std::vector<uint32_t>>("cortes");
        auto carpeta = fs::path(a.leer<std::string>("carpeta"));
        return [=](Motor &m) { return Json(dividir(m, id, modo, n, cortes, carpeta)); };
    });
    d.motor("combinar_archivos", [](const Argumentos &a) {
        auto rutas = a.leer<std::vector<std::string>>("rutas");
        if (rutas.size() < 2)
            throw Error("añade al menos dos archivos para combinar");
        return [=](Motor &m) {
            // The files are all read before they are joined; one that cannot be read ends the
            // command with no document registered.
            std::vector<Bytes> leidos;
            for (const auto &r : rutas)
                leidos.push_back(archivos::leer(r));
            uint32_t nuevo =
                m.registrar(paginas::combinar(m.api(), leidos), std::nullopt, "Combinado.pdf");
            return Json(comandos::info(m, nuevo));
        };
    });

    d.motor("recortar_margenes", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto lista = a.leer<std::vector<uint32_t>>("paginas");
        auto margenes = a.leer<std::array<float, 4>>("margenes");
        return [=](Motor &m) { return recortar(m, id, lista, margenes); };
    });
    d.motor("etiquetar_paginas", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto rangos = a.leer<std::vector<paginas::RangoEtiqueta>>("rangos");
        return [=](Motor &m) {
            // Goes in as `Otros`, like cropping; the edits that turn, move, add or remove pages
            // use `Paginas`.
            return cambiar(m, id, paginas::etiquetar(*m.doc(id).bytes, rangos),
                           "Etiquetas de página", Cambio::Otros);
        };
    });
    d.motor("caja_contenido", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto pagina = a.leer<uint32_t>("pagina");
        return [=](Motor &m) { return caja_contenido(m, id, pagina); };
    });
}

} // namespace plumara_app_lib::paginas_ordenes

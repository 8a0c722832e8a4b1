/*
 * Turns page commands into edits of the open PDF: stamps, signatures, fill-in marks, ink erasing,
 * text replacement, moves, flattening and XFDF exchange. Positions arrive in view coordinates and
 * pass through `inversa` on a loaded page; the `anotaciones` functions then build a whole new
 * document as bytes, and `cambiar` hands those to the Motor and answers with the document's fresh
 * info. Stamp files take a separate path: `leer_limitado` reads them under a size cap, and
 * `sello_desde_archivo` turns them into stamp data with a PNG preview, touching no document. The
 * page passes stamp bytes back through `agregar_sello_imagen` as plain arguments, so no state is
 * kept here between the two calls.
 */
#include "ordenes/anotaciones_marcas.h"

#include "imagen_pagina.h"
#include "info_documento.h"
#include "motor/archivos.h"
#include "motor/codec.h"
#include "motor/exportar.h"
#include "motor/paginas.h"
#include "motor/unicode.h"
#include "ordenes/exportar.h"
#include "vista.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace plumara_app_lib::anotaciones_ordenes {

namespace anotaciones = plumara_core::anotaciones;
namespace codec = plumara_core::codec;
using anotaciones::Punto;
using motor_hilo::Cambio;
using motor_hilo::Motor;

namespace {

constexpr uint32_t ALTO_VISTA_PDF = 160;
// The box an image preview is fitted into. `sello_imagen_de` repeats both numbers as the literal
// upper limits of its clamps, so they have to change together.
constexpr uint32_t ANCHO_VISTA = 480, ALTO_VISTA = 160;

// The error code comes in as a value because `errno` may be overwritten by later calls, such as
// the `close` that runs while the exception unwinds.
Error de_sistema(const std::string &ruta, int codigo) {
    return Error(plumara_core::archivos::error_sistema(codigo)).contexto("no se pudo leer " + ruta);
}

// Lets a `unique_ptr` own a descriptor through a heap copy of its number, so that returns and
// exceptions alike close it.
struct CerrarDescriptor {
    void operator()(int *fd) const noexcept {
        ::close(*fd);
        delete fd;
    }
};

// `im` scaled to `ancho` × `alto`: each target pixel is the mean of the source pixels it covers
// (at least one).
codec::Imagen escalar(const codec::Imagen &im, uint32_t ancho, uint32_t alto) {
    // Expects `im` to have at least one pixel per side and at most four channels, the size of the
    // sum array below.
    codec::Imagen r;
    r.ancho = ancho;
    r.alto = alto;
    r.canales = im.canales;
    const size_t n = im.n();
    r.pixeles.resize(static_cast<size_t>(ancho) * alto * n);
    // First source index covered by target index `i`, rounded down. From 1000 columns to 480,
    // target 1 covers source 2 and 3 (1000/480 gives 2, 2000/480 gives 4). The product is taken in
    // 64 bits because two 32-bit factors can overflow.
    auto desde = [](uint32_t i, uint32_t total, uint32_t origen) {
        return static_cast<uint32_t>(static_cast<uint64_t>(i) * origen / total);
    };
    for (uint32_t y = 0; y < alto; ++y) {
        const uint32_t y0 = desde(y, alto, im.alto);
        // When enlarging, neighbouring indices can map to the same source row: from 80 rows to
        // 160, target 0 would span 0 to 0. Forcing one row keeps `cuenta` above zero, and so the
        // division below valid.
        const uint32_t y1 = std::max(desde(y + 1, alto, im.alto), y0 + 1);
        for (uint32_t x = 0; x < ancho; ++x) {
            const uint32_t x0 = desde(x, ancho, im.ancho);
            const uint32_t x1 = std::max(desde(x + 1, ancho, im.ancho), x0 + 1);
            uint64_t suma[4] = {0, 0, 0, 0};
            for (uint32_t sy = y0; sy < y1; ++sy)
                for (uint32_t sx = x0; sx < x1; ++sx)
                    for (size_t c = 0; c < n; ++c)
                        suma[c] += im.pixeles[(static_cast<size_t>(sy) * im.ancho + sx) * n + c];
            // Adding half the count before dividing rounds to nearest: a sum of 10 over 4 pixels
            // gives (10 + 2) / 4 = 3, where plain division would give 2.
            const uint64_t cuenta = static_cast<uint64_t>(y1 - y0) * (x1 - x0);
            for (size_t c = 0; c < n; ++c)
                r.pixeles[(static_cast<size_t>(y) * ancho + x) * n + c] =
                    static_cast<uint8_t>((suma[c] + cuenta / 2) / cuenta);
        }
    }
    return r;
}

// Ignores case, so "A.PDF" matches. The length check comes first because `substr` would throw when
// its computed start wraps round on a shorter path.
bool termina_en_pdf(const std::string &ruta) {
    if (ruta.size() < 4)
        return false;
    std::string fin = ruta.substr(ruta.size() - 4);
    std::transform(fin.begin(), fin.end(), fin.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return fin == ".pdf";
}

// Reduces the file to its first page and builds the preview from that reduced copy, so what the
// user sees is what `datos` carries. The two `catch` blocks add different context, telling an
// unreadable source from an extracted page that will not open.
ArchivoSello sello_pdf(const plumara_core::Pdfium &api, std::span<const uint8_t> datos) {
    ArchivoSello r;
    r.tipo = "pdf";
    const uint32_t primera[] = {0};
    try {
        r.datos = plumara_core::paginas::extraer(api, datos, primera);
    } catch (Error &e) {
        e.contexto("no se pudo leer el PDF");
        throw;
    }
    // The opened document gets its own shared copy of the bytes, which leaves `r.datos` free to be
    // returned.
    auto compartidos = std::make_shared<const std::vector<uint8_t>>(r.datos);
    std::optional<plumara_core::DocumentoPdfium> doc;
    try {
        doc.emplace(plumara_core::DocumentoPdfium::abrir(api, compartidos));
    } catch (Error &e) {
        e.contexto("el PDF no se puede abrir (¿protegido?)");
        throw;
    }
    doc->iniciar_formularios();
    auto pagina = plumara_core::cargar_pagina(*doc, 0);
    const double w = api.FPDF_GetPageWidthF(pagina.get());
    const double h = api.FPDF_GetPageHeightF(pagina.get());
    // Checked before the division below: a zero height or a NaN would otherwise reach the
    // conversion to `int`.
    if (!std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0)
        throw Error("la página no tiene un tamaño válido");
    // 160 pixels high; the width follows the page within the page-image pixel budget.
    const double maximo = comandos::PIXELES_IMAGEN_PAGINA / ALTO_VISTA_PDF;
    // A 595 × 842 page gives 160 × 595 / 842 ≈ 113 pixels of width. The clamp acts on the double,
    // before the cast, so a very long strip cannot exceed the range of `int` and a very narrow one
    // still gets one pixel.
    const int ancho = static_cast<int>(std::clamp(std::round(ALTO_VISTA_PDF * w / h), 1.0, maximo));
    auto imagen = plumara_core::exportar::renderizar(pagina, ancho, ALTO_VISTA_PDF);
    r.vista = codec::codificar_png(imagen);
    r.proporcion = static_cast<float>(w / std::max(h, 1.0));
    return r;
}

// Decodes even a PNG, both to refuse a broken file early and to have pixels for the preview. The
// stamp data always ends up as PNG: a PNG keeps its original bytes, other formats are encoded
// again.
ArchivoSello sello_imagen_de(std::span<const uint8_t> datos) {
    ArchivoSello r;
    r.tipo = "imagen";
    codec::Imagen im;
    try {
        im = codec::decodificar(datos);
    } catch (Error &e) {
        e.contexto("el archivo no es una imagen PNG, JPEG o TIFF válida");
        throw;
    }
    if (codec::reconocer(datos) == codec::Formato::Png)
        r.datos.assign(datos.begin(), datos.end());
    else
        r.datos = codec::codificar_png(im);
    // The smaller of the two ratios keeps the whole image inside the box with its proportions:
    // 1000 × 500 gives min(0.48, 0.32) = 0.32, hence 320 × 160. Small images are enlarged: 40 × 40
    // becomes 160 × 160.
    const double f = std::min(static_cast<double>(ANCHO_VISTA) / im.ancho,
                              static_cast<double>(ALTO_VISTA) / im.alto);
    // The lower limit matters for extreme shapes: 10000 × 10 scales by 0.048, and its height of
    // 0.48 would round to 0.
    const auto ancho = static_cast<uint32_t>(std::clamp(std::round(im.ancho * f), 1.0, 480.0));
    const auto alto = static_cast<uint32_t>(std::clamp(std::round(im.alto * f), 1.0, 160.0));
    r.vista = codec::codificar_png(escalar(im, ancho, alto));
    r.proporcion =
        static_cast<float>(im.ancho) / static_cast<float>(std::max<uint32_t>(im.alto, 1));
    return r;
}

// Common last step of the editing commands. It consumes `nuevos`, and the info is read after the
// change is applied, so the page receives the new state. `descripcion` and `cambio` go along with
// the edit to the Motor.
Json cambiar(Motor &m, uint32_t id, std::vector<uint8_t> nuevos, const std::string &descripcion,
             Cambio cambio) {
    m.aplicar_como(id, std::move(nuevos), descripcion, cambio);
    return Json(comandos::info(m, id));
}

// View point to PDF page coordinates, under a default `Vista`. The page must stay loaded for the
// duration of the call.
Punto inversa(Motor &m, FPDF_PAGE p, float x, float y) {
    auto q = comandos::Vista{}.inversa(m.api(), p, x, y);
    return {q.x, q.y};
}

// True for the empty text as well. The `unsigned char` parameter is required, since `isspace` is
// undefined for negative values.
bool en_blanco(const std::string &t) {
    return std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// Looks the comment up by id in a fresh listing, because the page may still show one that has
// since been deleted. The listing also supplies the page number, which the caller does not send.
Json mover_anotacion(Motor &m, uint32_t id, const std::string &anotacion, float dx, float dy) {
    m.comprobar(id, Cambio::Comentarios);
    auto &d = m.doc(id);
    auto lista = anotaciones::listar(*d.bytes);
    auto it = std::find_if(lista.begin(), lista.end(),
                           [&](const anotaciones::Anotacion &a) { return a.id == anotacion; });
    if (it == lista.end())
        throw Error("el comentario ya no existe");
    if (it->bloqueada)
        throw Error("este comentario está bloqueado y no se puede mover");
    Punto desplazamiento;
    {
        // A displacement cannot be converted as if it were a point, since the conversion also
        // carries the page's origin. Both ends are converted and subtracted: if (0, 0) maps to (0,
        // 842) and (5, 10) to (5, 832), the move is (5, -10). The block releases the page before
        // the document is edited.
        auto p = comandos::pagina(m, id, it->pagina);
        auto a = inversa(m, p.get(), 0, 0);
        auto b = inversa(m, p.get(), dx, dy);
        desplazamiento = {b[0] - a[0], b[1] - a[1]};
    }
    return cambiar(
        m, id,
        anotaciones::mover(m.api(), *d.bytes, anotacion, desplazamiento[0], desplazamiento[1]),
        "Mover comentario", Cambio::Comentarios);
}

} // namespace

std::vector<uint8_t> leer_limitado(const std::string &ruta, uint64_t maximo, bool &demasiado) {
    demasiado = false;
    // `O_NONBLOCK` keeps the open from waiting for a writer when the path is a FIFO; the type
    // check further down then refuses it. `O_CLOEXEC` keeps the descriptor out of programs the
    // process launches.
    int fd = ::open(ruta.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw de_sistema(ruta, errno);
    std::unique_ptr<int, CerrarDescriptor> cierre(new int(fd));
    struct stat st {};
    // Asks the open descriptor, not the path, so the file examined is the very one read below even
    // if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0)
        throw de_sistema(ruta, errno);
    if (!S_ISREG(st.st_mode))
        throw Error("no es un archivo normal").contexto("no se pudo leer " + ruta);
    // An early way out that avoids allocating and reading. A file of exactly `maximo` bytes is
    // accepted.
    if (static_cast<uint64_t>(st.st_size) > maximo) {
        demasiado = true;
        return {};
    }
    // The file may grow between the look and the read: one byte more than allowed tells.
    std::vector<uint8_t> datos(static_cast<size_t>(maximo) + 1);
    size_t leidos = 0;
    // `read` may deliver less than requested, so it is repeated until end of file (0) or a full
    // buffer. An interruption by a signal (`EINTR`) is not a failure and simply retries.
    while (leidos < datos.size()) {
        ssize_t n = ::read(fd, datos.data() + leidos, datos.size() - leidos);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw de_sistema(ruta, errno);
        }
        if (n == 0)
            break;
        leidos += static_cast<size_t>(n);
    }
    // Reached only if the file grew after `fstat`: with a limit of 4194304 the buffer holds
    // 4194305 bytes, and filling that last one proves the excess.
    if (leidos > maximo) {
        demasiado = true;
        return {};
    }
    // The buffer was sized for the limit, not the file, so it is cut to what was read and its
    // spare memory offered back.
    datos.resize(leidos);
    datos.shrink_to_fit();
    return datos;
}

ArchivoSello sello_desde_archivo(const plumara_core::Pdfium &api, const std::string &ruta) {
    bool demasiado = false;
    auto datos = leer_limitado(ruta, TAMANO_MAXIMO_SELLO, demasiado);
    if (demasiado)
        throw Error("el archivo es demasiado grande para un sello (máximo 4 MB)");
    static constexpr uint8_t PDF[] = {'%', 'P', 'D', 'F'};
    // Either sign is enough: the signature recognises a PDF under another name, and the extension
    // one whose signature is not at the very start. The size test protects `equal` from reading
    // past a short or empty file.
    const bool es_pdf =
        (datos.size() >= 4 && std::equal(PDF, PDF + 4, datos.begin())) || termina_en_pdf(ruta);
    return es_pdf ? sello_pdf(api, datos) : sello_imagen_de(datos);
}

// Each command has two stages: the outer lambda reads and checks the arguments, and the lambda it
// returns does the work once given the Motor. The inner one captures by value because the outer
// one's locals no longer exist when it runs.
void registrar_marcas(Despachador &d) {
    d.motor("sello_desde_archivo", [](const Argumentos &a) {
        auto ruta = a.leer<std::string>("ruta");
        return [=](Motor &m) { return Json(sello_desde_archivo(m.api(), ruta)); };
    });
    d.motor("agregar_sello_imagen", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto pagina = a.leer<uint32_t>("pagina");
        auto caja = leer_finito<std::array<float, 4>>(a, "caja");
        auto tipo = a.leer<std::string>("tipo");
        auto datos = a.leer<std::vector<uint8_t>>("datos");
        auto leyenda = a.opcional<std::string>("leyenda");
        // `leer_finito` expects the argument to be there, so its presence is asked first; without
        // it the colour stays unset and the default applies later.
        std::optional<anotaciones::Color> color;
        if (a.opcional<Json>("color"))
            color = leer_finito<anotaciones::Color>(a, "color");
        auto autor = a.leer<std::string>("autor");
        auto asunto = a.opcional<std::string>("asunto");
        auto contenido = a.opcional<std::string>("contenido");
        return [=](Motor &m) {
            m.comprobar(id, Cambio::Comentarios);
            auto &doc = m.doc(id);
            // Converts two opposite corners and sorts each axis, because the conversion may flip
            // or rotate them: corners landing on (10, 700) and (60, 650) give {10, 650, 60, 700}.
            const anotaciones::Rect rect = [&] {
                auto p = comandos::pagina(m, id, pagina);
                auto u = inversa(m, p.get(), caja[0], caja[1]);
                auto v = inversa(m, p.get(), caja[2], caja[3]);
                return anotaciones::Rect{std::min(u[0], v[0]), std::min(u[1], v[1]),
                                         std::max(u[0], v[0]), std::max(u[1], v[1])};
            }();
            anotaciones::OpcionesSello o;
            o.autor = autor;
            o.contenido = contenido.value_or("");
            o.asunto = asunto.value_or("Sello");
            // A blank caption counts as none, so it is left unset rather than passed on as spaces.
            if (leyenda && !en_blanco(*leyenda))
                o.leyenda = leyenda;
            o.color = color.value_or(anotaciones::Color{0.12f, 0.16f, 0.42f});
            // Only the exact text "pdf" selects a PDF source; other values of `tipo` are treated
            // as an image.
            auto [bytes, nombre] = anotaciones::sello_imagen(
                *doc.bytes, pagina, rect, anotaciones::FuenteSello{tipo == "pdf", datos}, o);
            return cambiar(m, id, std::move(bytes), "Agregar sello", Cambio::Comentarios);
        };
    });
    d.motor("borrar_tinta", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto pagina = a.leer<uint32_t>("pagina");
        auto puntos = leer_finito<std::vector<Punto>>(a, "puntos");
        auto radio = leer_finito<float>(a, "radio");
        return [=](Motor &m) {
            m.comprobar(id, Cambio::Comentarios);
            auto &doc = m.doc(id);
            std::vector<Punto> camino;
            {
                auto p = comandos::pagina(m, id, pagina);
                camino.reserve(puntos.size());
                for (const auto &q : puntos)
                    camino.push_back(inversa(m, p.get(), q[0], q[1]));
            }
            // The radius is limited to between 1 and 60 and, unlike the path, is passed on without
            // conversion from view coordinates.
            auto [bytes, tocadas] = anotaciones::borrar_tinta(m.api(), *doc.bytes, pagina, camino,
                                                              std::clamp(radio, 1.0f, 60.0f));
            // When no stroke was touched the returned bytes are dropped and nothing is applied, so
            // an eraser pass over empty paper leaves no edit behind. Both outcomes answer with the
            // same pair: document info and count.
            if (tocadas == 0)
                return Json::array({Json(comandos::info(m, id)), 0});
            return Json::array(
                {cambiar(m, id, std::move(bytes), "Borrar dibujo", Cambio::Comentarios), tocadas});
        };
    });
    d.motor("reemplazar_texto", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto pagina = a.leer<uint32_t>("pagina");
        auto lineas = leer_finito<std::vector<std::array<float, 4>>>(a, "lineas");
        auto texto = a.leer<std::string>("texto");
        std::optional<anotaciones::Color> color;
        if (a.opcional<Json>("color"))
            color = leer_finito<anotaciones::Color>(a, "color");
        auto autor = a.leer<std::string>("autor");
        return [=](Motor &m) {
            m.comprobar(id, Cambio::Comentarios);
            auto &doc = m.doc(id);
            std::vector<std::array<float, 8>> cuadros;
            {
                auto p = comandos::pagina(m, id, pagina);
                for (const auto &c : lineas) {
                    // All four corners are converted, so a line on a rotated page keeps its
                    // orientation. Their order goes row by row, not round the outline: {10, 20,
                    // 110, 32} yields (10, 20), (110, 20), (10, 32), (110, 32) before conversion.
                    auto a0 = inversa(m, p.get(), c[0], c[1]), a1 = inversa(m, p.get(), c[2], c[1]);
                    auto a2 = inversa(m, p.get(), c[0], c[3]), a3 = inversa(m, p.get(), c[2], c[3]);
                    cuadros.push_back({a0[0], a0[1], a1[0], a1[1], a2[0], a2[1], a3[0], a3[1]});
                }
            }
            auto [bytes, caret] = anotaciones::reemplazar_texto(m.api(), *doc.bytes, pagina,
                                                                cuadros, texto, color, autor);
            return cambiar(m, id, std::move(bytes), "Reemplazar texto", Cambio::Comentarios);
        };
    });
    d.motor("importar_xfdf", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto ruta = a.leer<std::string>("ruta");
        return [=](Motor &m) {
            bool demasiado = false;
            // The file is read and its encoding checked before the document is consulted, so a bad
            // file fails without touching it.
            auto datos = leer_limitado(ruta, TAMANO_MAXIMO_XFDF, demasiado);
            if (demasiado)
                throw Error("el archivo es demasiado grande (máximo 64 MB)")
                    .contexto("no se pudo leer " + ruta);
            std::string texto(datos.begin(), datos.end());
            datos = {};
            namespace unicode = plumara_core::unicode;
            // Text passes only if decoding and encoding it again gives back the same bytes; a
            // sequence altered on the way shows the file was not valid UTF-8.
            if (unicode::u32_a_utf8(unicode::utf8_a_u32(texto)) != texto)
                throw Error("el archivo no es texto UTF-8 válido")
                    .contexto("no se pudo leer " + ruta);
            m.comprobar(id, Cambio::Comentarios);
            auto &doc = m.doc(id);
            return cambiar(m, id, anotaciones::importar_xfdf(m.api(), *doc.bytes, texto),
                           "Importar comentarios", Cambio::Comentarios);
        };
    });
    d.motor("exportar_xfdf", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto ruta = a.leer<std::string>("ruta");
        return [=](Motor &m) {
            auto &doc = m.doc(id);
            auto texto = anotaciones::exportar_xfdf(*doc.bytes);
            // The span only views `texto`, which therefore has to outlive the write. The document
            // itself is not changed, hence the null answer instead of new info.
            exportar_ordenes::escribir(
                ruta, std::span(reinterpret_cast<const uint8_t *>(texto.data()), texto.size()));
            return Json(nullptr);
        };
    });
    d.motor("aplanar_anotaciones", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto pagina = a.opcional<uint32_t>("pagina");
        return [=](Motor &m) {
            auto &doc = m.doc(id);
            // `pagina` is handed over still optional, without a default chosen here. The edit is
            // applied as `Cambio::Otros`, unlike the comment and form kinds used by the other
            // commands.
            return cambiar(m, id, anotaciones::aplanar(*doc.bytes, pagina), "Aplanar comentarios",
                           Cambio::Otros);
        };
    });
    d.motor("agregar_marca", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto pagina = a.leer<uint32_t>("pagina");
        auto x = leer_finito<float>(a, "x");
        auto y = leer_finito<float>(a, "y");
        auto tam = leer_finito<float>(a, "tam");
        auto marca = a.leer<anotaciones::Marca>("marca");
        auto autor = a.leer<std::string>("autor");
        return [=](Motor &m) {
            // Marks and signatures are checked and applied as `Cambio::Formularios`, not as
            // comments; the kind given here and the one given to `cambiar` must agree, or the
            // check would cover a different permission from the edit.
            m.comprobar(id, Cambio::Formularios);
            Punto centro;
            {
                auto p = comandos::pagina(m, id, pagina);
                centro = inversa(m, p.get(), x, y);
            }
            auto &d = m.doc(id);
            auto [bytes, nombre] = anotaciones::marca(m.api(), *d.bytes, pagina, marca, autor,
                                                      centro[0], centro[1], tam);
            return cambiar(m, id, std::move(bytes), "Rellenar y firmar", Cambio::Formularios);
        };
    });
    d.motor("agregar_firma_trazos", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto pagina = a.leer<uint32_t>("pagina");
        auto trazos = leer_finito<std::vector<std::vector<Punto>>>(a, "trazos");
        auto color = leer_finito<anotaciones::Color>(a, "color");
        auto autor = a.leer<std::string>("autor");
        return [=](Motor &m) {
            m.comprobar(id, Cambio::Formularios);
            std::vector<std::vector<Punto>> pdf;
            {
                auto p = comandos::pagina(m, id, pagina);
                // Strokes are converted one by one and keep their order and separation; joining
                // their points into one list would draw lines where the pen was lifted.
                for (const auto &t : trazos) {
                    auto &s = pdf.emplace_back();
                    for (const auto &q : t)
                        s.push_back(inversa(m, p.get(), q[0], q[1]));
                }
            }
            auto &d = m.doc(id);
            auto [bytes, nombre] =
                anotaciones::firma_trazos(m.api(), *d.bytes, pagina, pdf, color, autor);
            return cambiar(m, id, std::move(bytes), "Firmar", Cambio::Formularios);
        };
    });
    d.motor("agregar_firma_imagen", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto pagina = a.leer<uint32_t>("pagina");
        auto caja = leer_finito<std::array<float, 4>>(a, "caja");
        auto imagen = a.leer<std::vector<uint8_t>>("imagen");
        auto autor = a.leer<std::string>("autor");
        return [=](Motor &m) {
            m.comprobar(id, Cambio::Formularios);
            anotaciones::Rect rect;
            {
                auto p = comandos::pagina(m, id, pagina);
                auto u = inversa(m, p.get(), caja[0], caja[1]);
                auto v = inversa(m, p.get(), caja[2], caja[3]);
                // Sorted as in the image stamp, so the rectangle is well formed whichever way the
                // page's axes run.
                rect = {std::min(u[0], v[0]), std::min(u[1], v[1]), std::max(u[0], v[0]),
                        std::max(u[1], v[1])};
            }
            auto &d = m.doc(id);
            auto [bytes, nombre] = anotaciones::firma_imagen(*d.bytes, pagina, imagen, rect, autor);
            return cambiar(m, id, std::move(bytes), "Firmar", Cambio::Formularios);
        };
    });
    d.motor("mover_anotacion", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto anotacion = a.leer<std::string>("anotacion");
        auto dx = leer_finito<float>(a, "dx");
        auto dy = leer_finito<float>(a, "dy");
        return [=](Motor &m) { return mover_anotacion(m, id, anotacion, dx, dy); };
    });
}

} // namespace plumara_app_lib::anotaciones_ordenes

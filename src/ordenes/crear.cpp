#include "ordenes/crear.h"

#include "info_documento.h"
#include "motor/archivos.h"
#include "motor/codec.h"
#include "motor/paginas.h"
#include "motor/unicode.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>

namespace plumara_app_lib::crear_ordenes {

namespace fs = std::filesystem;
namespace codec = plumara_core::codec;
using motor_hilo::Motor;
using plumara_core::DocumentoPdfium;
using plumara_core::Pdfium;

Tamano tamano_de_imagen(uint32_t ancho, uint32_t alto) {
    const float w = static_cast<float>(ancho) * 72.0f / 150.0f;
    const float h = static_cast<float>(alto) * 72.0f / 150.0f;
    const float f = std::min(LADO_MAXIMO / std::max(w, h), 1.0f);
    return {w * f, h * f};
}

std::string nombre_de_imagenes(const std::vector<std::string> &rutas) {
    if (rutas.size() != 1)
        return "Imágenes.pdf";
    const std::string tallo = fs::path(rutas.front()).stem().string();
    return plumara_core::unicode::u32_a_utf8(plumara_core::unicode::utf8_a_u32(tallo)) + ".pdf";
}

std::vector<uint8_t> en_blanco(const Pdfium &api, float ancho, float alto) {
    // The largest page a PDF reader has to show without a user unit.
    if (!(ancho > 0 && alto > 0 && ancho <= 14400 && alto <= 14400))
        throw Error("el ancho y el alto de la página deben ser mayores que 0 y no pasar de 14400 "
                    "puntos");
    const auto vacio = DocumentoPdfium::nuevo(api).guardar();
    return plumara_core::paginas::insertar_en_blanco(api, vacio, 0, ancho, alto);
}

namespace {

// The format the file name's extension names, without regard to case.
std::optional<codec::Formato> formato_de_extension(const std::string &ruta) {
    std::string ext = fs::path(ruta).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".png")
        return codec::Formato::Png;
    if (ext == ".jpg" || ext == ".jpeg" || ext == ".jpe" || ext == ".jfif")
        return codec::Formato::Jpeg;
    if (ext == ".tif" || ext == ".tiff")
        return codec::Formato::Tiff;
    if (ext == ".gif")
        return codec::Formato::Gif;
    if (ext == ".bmp" || ext == ".dib")
        return codec::Formato::Bmp;
    if (ext == ".webp")
        return codec::Formato::Webp;
    return std::nullopt;
}

codec::Imagen leer_imagen(const std::string &ruta) {
    auto fallo = [&](const std::string &causa) {
        return Error(causa).contexto("no se pudo leer la imagen " + ruta);
    };
    auto formato = formato_de_extension(ruta);
    if (!formato)
        throw fallo("formato de imagen no reconocido");
    std::vector<uint8_t> datos;
    try {
        datos = plumara_core::archivos::leer(ruta, TAMANO_MAXIMO_IMAGEN);
    } catch (const Error &e) {
        // The system's text alone: the path is already in the outer layer.
        throw fallo(e.mensaje());
    }
    try {
        return codec::decodificar(datos);
    } catch (const Error &e) {
        throw fallo(e.texto());
    }
}

struct DestruirObjeto {
    const Pdfium *api;
    void operator()(FPDF_PAGEOBJECT o) const noexcept { api->FPDFPageObj_Destroy(o); }
};

// The pixels in a PDFium bitmap of its own (grey, BGR or BGRA).
plumara_core::MapaPdfium mapa_de(const Pdfium &api, const codec::Imagen &im) {
    using namespace pdfium_cte;
    const int formato = im.canales == codec::Canales::Gris  ? FPDFBitmap_Gray
                        : im.canales == codec::Canales::Rgb ? FPDFBitmap_BGR
                                                            : FPDFBitmap_BGRA;
    FPDF_BITMAP b = api.FPDFBitmap_CreateEx(static_cast<int>(im.ancho), static_cast<int>(im.alto),
                                            formato, nullptr, 0);
    if (!b)
        throw Error("PDFium no pudo reservar la imagen");
    plumara_core::MapaPdfium mapa(b, plumara_core::DestruirMapaPdfium{&api});
    auto *destino = static_cast<uint8_t *>(api.FPDFBitmap_GetBuffer(b));
    const size_t paso = static_cast<size_t>(api.FPDFBitmap_GetStride(b));
    const size_t n = im.n();
    for (uint32_t y = 0; y < im.alto; ++y) {
        const uint8_t *o = im.pixeles.data() + y * im.paso();
        uint8_t *d = destino + y * paso;
        if (n == 1) {
            std::copy(o, o + im.paso(), d);
            continue;
        }
        for (uint32_t x = 0; x < im.ancho; ++x, o += n, d += n) {
            d[0] = o[2];
            d[1] = o[1];
            d[2] = o[0];
            if (n == 4)
                d[3] = o[3];
        }
    }
    return mapa;
}

// Appends a page of the image's size with the image covering it.
void anadir_pagina(const DocumentoPdfium &doc, const codec::Imagen &im) {
    const Pdfium &api = doc.api();
    const Tamano t = tamano_de_imagen(im.ancho, im.alto);
    FPDF_PAGE p = api.FPDFPage_New(doc.get(), doc.paginas(), t.ancho, t.alto);
    if (!p)
        throw Error("PDFium no pudo añadir la página");
    plumara_core::PaginaPdfium pagina(p, plumara_core::CerrarPaginaPdfium{&api});
    auto mapa = mapa_de(api, im);
    std::unique_ptr<std::remove_pointer_t<FPDF_PAGEOBJECT>, DestruirObjeto> objeto(
        api.FPDFPageObj_NewImageObj(doc.get()), DestruirObjeto{&api});
    if (!objeto)
        throw Error("PDFium no pudo crear el objeto de imagen");
    FPDF_PAGE paginas[] = {p};
    if (!api.FPDFImageObj_SetBitmap(paginas, 1, objeto.get(), mapa.get()))
        throw Error("PDFium no pudo poner la imagen en la página");
    const FS_MATRIX matriz{t.ancho, 0, 0, t.alto, 0, 0};
    if (!api.FPDFPageObj_SetMatrix(objeto.get(), &matriz))
        throw Error("PDFium no pudo colocar la imagen en la página");
    // From here the page owns the object.
    api.FPDFPage_InsertObject(p, objeto.release());
    if (!api.FPDFPage_GenerateContent(p))
        throw Error("PDFium no pudo escribir el contenido de la página");
}

} // namespace

std::vector<uint8_t> desde_imagenes(const Pdfium &api, const std::vector<std::string> &rutas) {
    if (rutas.empty())
        throw Error("no hay imágenes");
    auto doc = DocumentoPdfium::nuevo(api);
    for (const auto &ruta : rutas)
        anadir_pagina(doc, leer_imagen(ruta));
    return doc.guardar();
}

void registrar(Despachador &d, Estado &) {
    d.motor("crear_en_blanco", [](const Argumentos &a) {
        auto ancho = a.leer<float>("ancho");
        auto alto = a.leer<float>("alto");
        return [=](Motor &m) {
            uint32_t id =
                m.registrar(en_blanco(m.api(), ancho, alto), std::nullopt, "Sin título.pdf");
            return Json(comandos::info(m, id));
        };
    });
    d.motor("crear_desde_imagenes", [](const Argumentos &a) {
        auto rutas = a.leer<std::vector<std::string>>("rutas");
        return [=](Motor &m) {
            uint32_t id = m.registrar(desde_imagenes(m.api(), rutas), std::nullopt,
                                      nombre_de_imagenes(rutas));
            return Json(comandos::info(m, id));
        };
    });
}

} // namespace plumara_app_lib::crear_ordenes

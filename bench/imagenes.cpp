// Image and link edits, each against an outside tool in the same run:
// - moving an image and adding a link on a 200-page file, against `qpdf in.pdf out.pdf` (target:
//   at most 3 times as long);
// - adding a 24-megapixel PNG to a page, against ImageMagick's
//   `convert photo.png -compress zip -quality 90 photo.tif`, the same decoding and level-9 Deflate
//   (target: at most 1.5 times as long).

#include "motor/imagenes.h"
#include "contenido_prueba.h"
#include "motor/codec.h"
#include "motor/enlaces.h"
#include "soporte.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

using namespace plumara_core;

namespace {

constexpr int PAGINAS = 200;
constexpr int RONDAS = 3;

// A photograph-like 6000 × 4000 picture: smooth gradients with fine noise, so that Deflate has
// real work to do.
codec::Imagen foto() {
    codec::Imagen im{6000, 4000, codec::Canales::Rgb, {}};
    im.pixeles.resize(size_t(im.ancho) * im.alto * 3);
    uint32_t semilla = 12345;
    size_t i = 0;
    for (uint32_t y = 0; y < im.alto; ++y)
        for (uint32_t x = 0; x < im.ancho; ++x) {
            semilla = semilla * 1664525u + 1013904223u;
            int ruido = int(semilla >> 28) - 8;
            im.pixeles[i++] = uint8_t(std::clamp(int(x * 255 / im.ancho) + ruido, 0, 255));
            im.pixeles[i++] = uint8_t(std::clamp(int(y * 255 / im.alto) + ruido, 0, 255));
            im.pixeles[i++] = uint8_t(std::clamp(128 + ruido * 2, 0, 255));
        }
    return im;
}

std::string convert() {
    for (const char *c : {"/usr/bin/convert-im6.q16", "/usr/bin/convert"})
        if (std::filesystem::exists(c))
            return c;
    return {};
}

int comparar(const char *que, double nuestro, const char *otro, double suyo, double objetivo) {
    const double razon = nuestro / suyo;
    std::printf("%s\n  plumara %8.1f ms\n  %-7s %8.1f ms\n  razón %10.2f (objetivo ≤ %.1f)\n", que,
                nuestro * 1e3, otro, suyo * 1e3, razon, objetivo);
    return razon <= objetivo ? 0 : 1;
}

} // namespace

int main() {
    prueba::CarpetaTemporal t;
    int fallos = 0;

    std::vector<prueba::Hoja> hojas(PAGINAS, prueba::Hoja{{"BT /F1 12 Tf 50 700 Td (Hoja) Tj ET "
                                                           "q 200 0 0 100 50 500 cm /Im1 Do Q"},
                                                          true});
    auto pdf = prueba::pdf_con_contenido(hojas, 612, 792);
    prueba::escribir(t / "in.pdf", pdf);
    double qpdf = prueba::mejor_tiempo(RONDAS, [&] {
        prueba::ejecutar({"qpdf", (t / "in.pdf").string(), (t / "out.pdf").string()});
    });
    double mover = prueba::mejor_tiempo(RONDAS, [&] {
        imagenes::colocar(pdf, PAGINAS / 2, 0, {100, 100, 300, 200});
    });
    double enlace = prueba::mejor_tiempo(RONDAS, [&] {
        enlaces::crear(pdf, PAGINAS / 2, {100, 100, 300, 200},
                       enlaces::Destino{enlaces::Destino::Url{"https://plumara.es"}});
    });
    fallos += comparar("mover una imagen, 200 páginas", mover, "qpdf", qpdf, 3);
    fallos += comparar("crear un enlace, 200 páginas", enlace, "qpdf", qpdf, 3);

    auto programa = convert();
    if (programa.empty()) {
        std::printf("sin ImageMagick (convert): no se mide la imagen nueva\n");
        return 1;
    }
    auto png = codec::codificar_png(foto(), 6);
    prueba::escribir(t / "photo.png", png);
    auto una = prueba::pdf_de_prueba();
    double suyo = prueba::mejor_tiempo(RONDAS, [&] {
        prueba::ejecutar({programa, (t / "photo.png").string(), "-compress", "zip", "-quality",
                          "90", (t / "photo.tif").string()});
    });
    double nuestro = prueba::mejor_tiempo(RONDAS, [&] {
        imagenes::anadir(una, 0, png, {0, 0, 600, 400}, true);
    });
    fallos += comparar("añadir una imagen PNG de 24 megapíxeles", nuestro, "convert", suyo, 1.5);
    return fallos == 0 ? 0 : 1;
}

/*
 * Stamps header and footer rows on the chosen pages, filling in page number, page count, date and
 * Bates number. Old rows come off the bytes before the document is loaded, then each page's texts
 * are substituted, measured and placed in its visible frame. Each row with text becomes one layer
 * in front of the content.
 */
#include "motor/capas.h"

#include "motor/capas_interno.h"
#include "motor/documento.h"

#include <limits>

namespace plumara_core::capas {

namespace {

// "DD/MM/YYYY" of a PDF date "D:YYYYMMDDHHmmSSZ".
std::string fecha_de_hoy() {
    // The offsets count the "D:" prefix: year at 2, month at 6, day at 8.
    const std::string d = documento::fecha_pdf_ahora();
    return formatear("{}/{}/{}", d.substr(8, 2), d.substr(6, 2), d.substr(2, 4));
}

// `k` is the position among the chosen pages, not the page index, so numbering has no gaps when
// pages are skipped. With inicio 98, digitos 4 and k 3 the number is "0101". The check comes
// before the sum because unsigned addition would wrap round silently.
std::string texto_bates(const Bates &b, uint64_t k) {
    if (b.inicio > std::numeric_limits<uint64_t>::max() - k)
        throw Error("el número Bates no cabe en el tamaño de número admitido");
    std::string numero = std::to_string(b.inicio + k);
    if (numero.size() < b.digitos)
        numero.insert(0, b.digitos - numero.size(), '0');
    return b.prefijo + numero + b.sufijo;
}

struct Fila {
    TipoCapa tipo;
    const std::array<std::string, 3> &textos;
    float y; // baseline in the visible frame
};

} // namespace

std::vector<uint8_t> encabezado_pie(const Pdfium &api, std::span<const uint8_t> bytes,
                                    const EncabezadoPie &cfg) {
    if (cfg.bates && cfg.bates->digitos > DIGITOS_BATES)
        throw Error(formatear("la numeración Bates admite como mucho {} dígitos", DIGITOS_BATES));
    auto sin_filas = quitar(bytes, std::vector<TipoCapa>{TipoCapa::Encabezado, TipoCapa::Pie});
    auto pdf = cargar_para_modificar(sin_filas);
    QPDF &q = pdf.qpdf();
    // Counts the whole document, even when only some pages are marked.
    const std::string total =
        std::to_string(con_error_propio([&] { return q.getAllPages().size(); }));
    auto medidor = Medidor::nuevo(api);
    const float tamano = cfg.tamano > 0 ? cfg.tamano : 9.0f;
    const char *letra = cfg.negrita ? "PluHelvB" : "PluHelv";
    const std::string hoy = fecha_de_hoy();
    const auto objetivo = paginas_objetivo(q, cfg.paginas);
    for (uint64_t k = 0; k < objetivo.size(); ++k) {
        auto [indice, pagina] = objetivo[k];
        const MarcoVisual marco = marco_visual(q, pagina);
        const std::string bates = cfg.bates ? texto_bates(*cfg.bates, k) : std::string();
        // The header baseline lies one font size below the top margin: height 842, margin 20, size
        // 9 give 813. The footer baseline sits on the bottom margin itself.
        const Fila filas[] = {
            {TipoCapa::Encabezado, cfg.arriba, marco.alto - cfg.margenes[0] - tamano},
            {TipoCapa::Pie, cfg.abajo, cfg.margenes[1]}};
        for (const Fila &fila : filas) {
            std::string ops =
                formatear("{} {} {} {} {} {} cm\n{} {} {} rg\nBT\n/{} {} Tf\n", f(marco.matriz[0]),
                          f(marco.matriz[1]), f(marco.matriz[2]), f(marco.matriz[3]),
                          f(marco.matriz[4]), f(marco.matriz[5]), f(cfg.color[0]), f(cfg.color[1]),
                          f(cfg.color[2]), letra, f(tamano));
            bool alguno = false;
            for (int j = 0; j < 3; ++j) {
                std::string t = fila.textos[j];
                t = interno::sustituir(std::move(t), "<<n>>", std::to_string(uint64_t{indice} + 1));
                t = interno::sustituir(std::move(t), "<<N>>", total);
                t = interno::sustituir(std::move(t), "<<fecha>>", hoy);
                // Replaced last, so a "<<n>>" inside a Bates prefix stays as typed. Without Bates
                // settings the mark becomes empty text, which the blank test below then skips.
                t = interno::sustituir(std::move(t), "<<bates>>", bates);
                if (interno::en_blanco(t))
                    continue;
                const float w = medidor.ancho(t, cfg.negrita, tamano);
                // Centred text ignores the side margins: width 595 and text 95 give x = 250.
                const float x = j == 0   ? cfg.margenes[2]
                                : j == 1 ? (marco.ancho - w) * 0.5f
                                         : (marco.ancho - cfg.margenes[3]) - w;
                ops +=
                    formatear("1 0 0 1 {} {} Tm\n{} Tj\n", f(x), f(fila.y), literal(win_ansi(t)));
                alguno = true;
            }
            ops += "ET";
            if (!alguno)
                continue;
            asegurar_recursos(q, pagina, std::nullopt);
            insertar_capa(q, pagina, fila.tipo, ops, true);
        }
    }
    return guardar_objetos(std::move(pdf));
}

} // namespace plumara_core::capas

/*
 * Packs files into a ZIP archive held in one growing byte vector, and prepares text for XML and
 * bytes for Base64. Adding an entry appends its local header, name and data at once, and remembers
 * the header fields with the offset where the entry began. Finishing walks those remembered
 * entries to write the central directory and the end record, so it has to come last, and it takes
 * the buffer away. Sizes and offsets are checked before they are narrowed, because the 32-bit
 * fields would otherwise wrap silently.
 */
#include "motor/convertir/zip.h"

#include "motor/error.h"
#include "motor/unicode.h"

#include <limits>

#include <zlib.h>

namespace plumara_core::zip {

namespace {

// Year since 1980, month and day packed as 45 << 9 | 9 << 5 | 1. A constant keeps the output
// independent of the clock.
constexpr uint16_t FECHA = 0x5B21;    // 1 September 2025, time 00:00:00
constexpr uint16_t BANDERAS = 0x0800; // UTF-8 names

// Low byte first, as ZIP stores its integers: 0x5B21 goes out as 21 5B.
void u16(std::vector<uint8_t> &b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void u32(std::vector<uint8_t> &b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

[[noreturn]] void limites() {
    throw Error("el paquete supera los límites del formato ZIP");
}

// Also called for the check alone, with the result dropped.
uint32_t a32(uint64_t v) {
    if (v > std::numeric_limits<uint32_t>::max())
        limites();
    return uint32_t(v);
}

std::vector<uint8_t> desinflar(std::span<const uint8_t> datos) {
    z_stream z{};
    // Negative window bits give raw deflate without the zlib header and checksum, the form that
    // ZIP method 8 holds.
    if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw Error("deflate en memoria");
    // The bound leaves room for the whole result, so a single Z_FINISH call can end the stream.
    std::vector<uint8_t> r(deflateBound(&z, uLong(datos.size())) + 16);
    z.next_in = const_cast<Bytef *>(datos.data());
    z.avail_in = uInt(datos.size());
    z.next_out = r.data();
    z.avail_out = uInt(r.size());
    int e = deflate(&z, Z_FINISH);
    // Read before deflateEnd; the error is thrown after it, so zlib's state is freed on failure
    // too.
    size_t n = r.size() - z.avail_out;
    deflateEnd(&z);
    if (e != Z_STREAM_END)
        throw Error("deflate en memoria");
    r.resize(n);
    return r;
}

} // namespace

const std::array<uint32_t, 256> &tabla_crc() {
    static const std::array<uint32_t, 256> tabla = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            // One step per bit: for i = 128, seven plain shifts leave 1 and the eighth gives
            // 0xEDB88320.
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return tabla;
}

uint32_t crc32(std::span<const uint8_t> datos) {
    const auto &t = tabla_crc();
    // Starting from all ones makes leading zero bytes change the result. With no data the final
    // inversion gives 0.
    uint32_t r = 0xFFFFFFFFu;
    for (uint8_t b : datos)
        r = t[(r ^ b) & 0xFF] ^ (r >> 8);
    return ~r;
}

void Zip::anadir(std::string_view nombre, std::span<const uint8_t> datos, bool comprimir) {
    if (entradas_.size() >= 0xFFFF || nombre.size() > 0xFFFF)
        limites();
    Entrada e;
    e.nombre = std::string(nombre);
    e.crc = crc32(datos);
    e.original = a32(datos.size());
    e.desplazamiento = a32(bytes_.size());
    // Declared outside the branch because guardado is a view of it until the bytes are copied
    // below.
    std::vector<uint8_t> desinflado;
    std::span<const uint8_t> guardado = datos;
    if (comprimir) {
        desinflado = desinflar(datos);
        guardado = desinflado;
        e.metodo = 8;
    }
    e.comprimido = a32(guardado.size());
    // The fixed part of the local header is 30 bytes. Testing the end position before the first
    // write leaves the archive unchanged when the entry does not fit.
    a32(bytes_.size() + 30 + nombre.size() + guardado.size());
    u32(bytes_, 0x04034B50);
    u16(bytes_, 20);
    u16(bytes_, BANDERAS);
    u16(bytes_, e.metodo);
    u16(bytes_, 0);
    u16(bytes_, FECHA);
    u32(bytes_, e.crc);
    u32(bytes_, e.comprimido);
    u32(bytes_, e.original);
    u16(bytes_, uint16_t(nombre.size()));
    u16(bytes_, 0);
    bytes_.insert(bytes_.end(), nombre.begin(), nombre.end());
    bytes_.insert(bytes_.end(), guardado.begin(), guardado.end());
    entradas_.push_back(std::move(e));
}

void Zip::anadir(std::string_view nombre, std::string_view texto, bool comprimir) {
    anadir(nombre, std::span(reinterpret_cast<const uint8_t *>(texto.data()), texto.size()),
           comprimir);
}

std::vector<uint8_t> Zip::terminar() && {
    uint32_t inicio = a32(bytes_.size());
    for (const auto &e : entradas_) {
        u32(bytes_, 0x02014B50);
        u16(bytes_, 20);
        u16(bytes_, 20);
        u16(bytes_, BANDERAS);
        u16(bytes_, e.metodo);
        u16(bytes_, 0);
        u16(bytes_, FECHA);
        u32(bytes_, e.crc);
        u32(bytes_, e.comprimido);
        u32(bytes_, e.original);
        u16(bytes_, uint16_t(e.nombre.size()));
        u16(bytes_, 0);
        u16(bytes_, 0);
        u16(bytes_, 0);
        u16(bytes_, 0);
        u32(bytes_, 0);
        u32(bytes_, e.desplazamiento);
        bytes_.insert(bytes_.end(), e.nombre.begin(), e.nombre.end());
    }
    uint32_t tamano = a32(bytes_.size() - inicio);
    // Counts the 22 bytes of the end record, which is all that an archive without entries
    // contains.
    a32(bytes_.size() + 22);
    u32(bytes_, 0x06054B50);
    u16(bytes_, 0);
    u16(bytes_, 0);
    u16(bytes_, uint16_t(entradas_.size()));
    u16(bytes_, uint16_t(entradas_.size()));
    u32(bytes_, tamano);
    u32(bytes_, inicio);
    u16(bytes_, 0);
    entradas_.clear();
    return std::move(bytes_);
}

std::string esc(std::string_view texto) {
    std::string r;
    r.reserve(texto.size());
    for (char32_t c : unicode::utf8_a_u32(texto)) {
        switch (c) {
        case U'&':
            r += "&amp;";
            break;
        case U'<':
            r += "&lt;";
            break;
        case U'>':
            r += "&gt;";
            break;
        case U'"':
            r += "&quot;";
            break;
        case U'\t':
        case U'\n':
        case U'\r':
            r += char(c);
            break;
        default:
            // This break leaves only the switch, so the character is dropped and the loop goes on.
            if (c < 0x20 || c == 0xFFFE || c == 0xFFFF)
                break;
            unicode::anadir_utf8(r, c);
        }
    }
    return r;
}

std::string base64(std::span<const uint8_t> d) {
    static constexpr char A[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string r;
    r.reserve((d.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= d.size(); i += 3) {
        uint32_t v = uint32_t(d[i]) << 16 | uint32_t(d[i + 1]) << 8 | d[i + 2];
        r += {A[v >> 18], A[(v >> 12) & 63], A[(v >> 6) & 63], A[v & 63]};
    }
    if (d.size() - i == 1) {
        // The missing bytes count as zero bits: 0x4D alone gives the indexes 19 and 16, hence
        // "TQ==".
        uint32_t v = uint32_t(d[i]) << 16;
        r += {A[v >> 18], A[(v >> 12) & 63], '=', '='};
    } else if (d.size() - i == 2) {
        uint32_t v = uint32_t(d[i]) << 16 | uint32_t(d[i + 1]) << 8;
        r += {A[v >> 18], A[(v >> 12) & 63], A[(v >> 6) & 63], '='};
    }
    return r;
}

} // namespace plumara_core::zip

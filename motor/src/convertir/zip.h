#pragma once

// ZIP archives built in memory for the office packages, and the XML and Base64 text helpers of
// the office writers.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plumara_core::zip {

struct Entrada {
    std::string nombre;
    uint32_t crc = 0;
    uint32_t comprimido = 0;
    uint32_t original = 0;
    uint32_t desplazamiento = 0;
    uint16_t metodo = 0; // 0 stored, 8 deflated
};

// Beyond 65,535 entries, a name over 65,535 bytes, or a size or offset at or past 4 GiB,
// anadir and terminar fail with "el paquete supera los límites del formato ZIP".
class Zip {
public:
    void anadir(std::string_view nombre, std::span<const uint8_t> datos, bool comprimir);
    void anadir(std::string_view nombre, std::string_view texto, bool comprimir = true);
    std::vector<uint8_t> terminar() &&;

private:
    std::vector<uint8_t> bytes_;
    std::vector<Entrada> entradas_;
};

const std::array<uint32_t, 256> &tabla_crc();
uint32_t crc32(std::span<const uint8_t> datos);
std::string esc(std::string_view texto);
std::string base64(std::span<const uint8_t> datos);

} // namespace plumara_core::zip

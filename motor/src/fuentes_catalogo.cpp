/*
 * Collects the font faces a PDF font can be replaced with. Folder walks give paths, a small reader
 * takes the table directory and three tables of each face from the file, and those bytes become a
 * description with family, style, weight and abilities. A face without a readable family name is
 * dropped. The result is built on first use and kept for the life of the process, with faces from
 * the program's own folder ahead of the system ones, so later changes on disk or in the
 * environment are not noticed.
 */
#include "motor/fuentes.h"

#include "motor/objetos.h"
#include "motor/unicode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

#include <fontconfig/fontconfig.h>

#ifndef PLUMARA_FUENTES_DIR
#define PLUMARA_FUENTES_DIR ""
#endif

namespace plumara_core::fuentes {

namespace fs = std::filesystem;

namespace {

// The starting folder is level 0, so files up to six folders below it are found.
constexpr int MAX_PROFUNDIDAD = 6;
constexpr uint32_t MAX_CARAS = 256;
// A longer table is left unread and then counts as absent, so a corrupt length cannot ask for
// gigabytes.
constexpr uint32_t MAX_TABLA = 0x400000;

// Big-endian, as font files are. The casts keep bytes from 0x80 up from being sign-extended. The
// caller must make sure that `i + 1` is inside `b`.
uint16_t u16(std::string_view b, size_t i) {
    return static_cast<uint16_t>(static_cast<unsigned char>(b[i]) << 8 |
                                 static_cast<unsigned char>(b[i + 1]));
}

uint32_t u32(std::string_view b, size_t i) {
    return uint32_t{u16(b, i)} << 16 | u16(b, i + 2);
}

// `etiquetas` holds the tags of the whole directory, including tables that are not loaded, so that
// `cara_de` can test for their presence.
struct CaraLeida {
    std::vector<std::string> etiquetas;
    std::optional<std::string> name, os2, post;
};

// Reads exactly `n` bytes at `posicion`; nothing on any failure.
std::optional<std::string> leer_en(std::ifstream &f, uint64_t posicion, uint64_t n) {
    std::string b(n, '\0');
    // Seeking does nothing on a stream that has already failed, so the state is reset before the
    // jump.
    f.clear();
    f.seekg(static_cast<std::streamoff>(posicion));
    if (!f || !f.read(b.data(), static_cast<std::streamsize>(n)))
        return std::nullopt;
    return b;
}

// The table directory and the name, OS/2 and post tables of every face; nothing when the file
// cannot be read.
std::optional<std::vector<CaraLeida>> leer_caras(const fs::path &ruta) {
    std::ifstream f(ruta, std::ios::binary);
    if (!f)
        return std::nullopt;
    auto cabecera = leer_en(f, 0, 12);
    if (!cabecera)
        return std::nullopt;
    // A plain font is handled as a collection with one face at offset 0.
    std::vector<uint64_t> posiciones{0};
    if (cabecera->compare(0, 4, "ttcf") == 0) {
        // A collection header has its face count at byte 8 and the offsets of the faces from byte
        // 12.
        uint32_t n = std::min(u32(*cabecera, 8), MAX_CARAS);
        auto tabla = leer_en(f, 12, 4 * uint64_t{n});
        if (!tabla)
            return std::nullopt;
        posiciones.clear();
        for (uint32_t i = 0; i < n; ++i)
            posiciones.push_back(u32(*tabla, 4 * i));
    }
    std::vector<CaraLeida> caras;
    for (uint64_t base : posiciones) {
        auto desplazamiento = leer_en(f, base, 12);
        // One unreadable face discards the whole file, not just that face.
        if (!desplazamiento)
            return std::nullopt;
        uint16_t n = u16(*desplazamiento, 4);
        auto registros = leer_en(f, base + 12, 16 * uint64_t{n});
        if (!registros)
            return std::nullopt;
        CaraLeida c;
        for (uint16_t i = 0; i < n; ++i) {
            std::string etiqueta = registros->substr(16 * i, 4);
            // Table offsets count from the start of the file, even inside a collection, so `base`
            // is not added here.
            uint64_t desde = u32(*registros, 16 * i + 8), largo = u32(*registros, 16 * i + 12);
            c.etiquetas.push_back(etiqueta);
            std::optional<std::string> *destino = etiqueta == "name"   ? &c.name
                                                  : etiqueta == "OS/2" ? &c.os2
                                                  : etiqueta == "post" ? &c.post
                                                                       : nullptr;
            if (destino && largo <= MAX_TABLA) {
                *destino = leer_en(f, desde, largo);
                if (!*destino)
                    return std::nullopt;
            }
        }
        caras.push_back(std::move(c));
    }
    return caras;
}

// The OS/2 table is usable when it is as long as its version requires.
bool os2_valida(const std::optional<std::string> &t) {
    if (!t || t->size() < 2)
        return false;
    uint16_t version = u16(*t, 0);
    // An unknown version gives 0, which the return below refuses.
    size_t minimo = version == 0   ? 78
                    : version == 1 ? 86
                    : version <= 4 ? 96
                    : version == 5 ? 100
                                   : 0;
    return minimo != 0 && t->size() >= minimo;
}

std::optional<CaraFuente> cara_de(const fs::path &ruta, const CaraLeida &leida, uint32_t indice,
                                  bool propia) {
    if (!leida.name)
        return std::nullopt;
    auto tabla = leer_tabla_name(*leida.name);
    if (!tabla)
        return std::nullopt;
    // Names 16 and 17 group a large family under one name, while 1 and 2 may split it into sets
    // such as "X Light". The older pair is the fallback.
    auto familia = texto_nombre(*tabla, 16);
    if (!familia || familia->empty())
        familia = texto_nombre(*tabla, 1);
    if (!familia || familia->empty())
        return std::nullopt;
    CaraFuente c;
    c.ruta = ruta;
    c.familia = *familia;
    c.estilo = texto_nombre(*tabla, 17).value_or("");
    if (c.estilo.empty())
        c.estilo = texto_nombre(*tabla, 2).value_or("");
    c.postscript = texto_nombre(*tabla, 6).value_or("");
    c.indice = indice;
    c.propia = propia;

    const auto &os2 = leida.os2;
    bool valida = os2_valida(os2);
    uint16_t version = valida ? u16(*os2, 0) : 0;
    uint16_t peso = valida ? u16(*os2, 4) : 0;
    // A weight class outside 100 to 1000 is not believed: a class of 5 with the style "Semibold"
    // gives 600 from the name, and an unhelpful name gives 400.
    c.peso = peso >= 100 && peso <= 1000 ? peso : peso_por_nombre(c.estilo).value_or(400);
    uint16_t seleccion = valida && os2->size() >= 64 ? u16(*os2, 62) : 0;
    // Bit 0 means italic. Bit 9 means oblique, but it has that meaning only from version 4 of the
    // table.
    c.cursiva = (seleccion & 1) || ((seleccion & 0x200) && version >= 4)
                    ? true
                    : cursiva_por_nombre(c.estilo);
    if (valida) {
        int n = os2->size() >= 10 ? u16(*os2, 8) & 0xF : 0;
        // Before version 3 the low values could be combined, so 3 is refused there; from version 3
        // on, 2 alone forbids embedding. With an invalid table the field keeps its default.
        c.incrustable = version >= 3 ? n != 2 : !(n >= 1 && n <= 3);
    }
    // PANOSE starts at byte 32. Its serif digit is read only for family kind 2, Latin text; digits
    // outside both ranges leave `serifa` as it was. Length alone is checked, so a table that
    // failed `os2_valida` can still help here.
    if (os2 && os2->size() > 33 && (*os2)[32] == 2) {
        auto serif = static_cast<unsigned char>((*os2)[33]);
        if (serif >= 2 && serif <= 10)
            c.serifa = true;
        else if (serif >= 11 && serif <= 13)
            c.serifa = false;
    }
    c.monoespaciada = leida.post && leida.post->size() >= 32 && u32(*leida.post, 12) != 0;
    auto tiene = [&](const char *e) {
        return std::find(leida.etiquetas.begin(), leida.etiquetas.end(), e) !=
               leida.etiquetas.end();
    };
    // Both tables are needed for TrueType outlines; `elegir_en` refuses faces without them.
    c.truetype = tiene("glyf") && tiene("loca");
    c.variable = tiene("fvar");
    return c;
}

using objetos::minusculas;

} // namespace

fs::path carpeta_propia() {
    // An installed program finds its folder at start-up and sets the variable.
    if (const char *v = std::getenv("PLUMARA_FUENTES"))
        return v;
    return PLUMARA_FUENTES_DIR;
}

std::vector<fs::path> carpetas_sistema() {
    std::vector<fs::path> r;
    FcConfig *config = FcInitLoadConfig();
    if (!config)
        return r;
    if (FcStrList *lista = FcConfigGetFontDirs(config)) {
        while (FcChar8 *c = FcStrListNext(lista))
            r.emplace_back(reinterpret_cast<const char *>(c));
        // The strings belong to the list, so they are copied into paths before it is released.
        FcStrListDone(lista);
    }
    FcConfigDestroy(config);
    return r;
}

// Adds to `archivos` and does not clear it. A folder that cannot be listed ends quietly, keeping
// what was read before the error.
void recorrer(const fs::path &carpeta, std::vector<fs::path> &archivos, int profundidad) {
    std::vector<fs::directory_entry> entradas;
    std::error_code ec;
    for (fs::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec))
        entradas.push_back(*it);
    // Directory order differs between machines; sorted, the same fonts give the same choices.
    std::sort(entradas.begin(), entradas.end(), [](const auto &a, const auto &b) {
        return a.path().filename() < b.path().filename();
    });
    for (const auto &e : entradas) {
        std::error_code ec2;
        if (e.is_directory(ec2)) {
            if (profundidad < MAX_PROFUNDIDAD)
                recorrer(e.path(), archivos, profundidad + 1);
            continue;
        }
        if (ec2)
            continue;
        auto ext = e.path().extension().string();
        if (ext.empty())
            continue;
        ext = minusculas(ext.substr(1));
        if (ext == "ttf" || ext == "otf" || ext == "ttc")
            archivos.push_back(e.path());
    }
}

std::vector<CaraFuente> describir(const fs::path &archivo, bool propia) {
    std::vector<CaraFuente> r;
    auto caras = leer_caras(archivo);
    if (!caras)
        return r;
    // `i` is the position in the file, not in `r`, so it still selects the right face in FreeType
    // when an earlier one was dropped.
    for (uint32_t i = 0; i < caras->size(); ++i)
        if (auto c = cara_de(archivo, (*caras)[i], i, propia))
            r.push_back(std::move(*c));
    return r;
}

const std::vector<CaraFuente> &catalogo() {
    static std::once_flag UNA_VEZ;
    static std::vector<CaraFuente> CATALOGO;
    // `call_once` makes threads that arrive together wait for a single build. Afterwards the
    // vector is not changed, so the returned reference can be shared.
    std::call_once(UNA_VEZ, [] {
        std::vector<fs::path> propios, sistema;
        recorrer(carpeta_propia(), propios, 0);
        for (const auto &a : propios)
            for (auto &c : describir(a, true))
                CATALOGO.push_back(std::move(c));
        for (const auto &carpeta : carpetas_sistema())
            recorrer(carpeta, sistema, 0);
        for (const auto &a : sistema)
            for (auto &c : describir(a, false))
                CATALOGO.push_back(std::move(c));
    });
    return CATALOGO;
}

} // namespace plumara_core::fuentes

#pragma once

// The headless driver as the tests use it: one command in, one answer out.

#include "despachador.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace prueba {

class Ordenes {
public:
    Ordenes() : p_({PLUMARA_ORDENES}) {}
    plumara_app_lib::Json operator()(const std::string &orden,
                                     plumara_app_lib::Json args = plumara_app_lib::Json::object()) {
        auto r =
            p_.pedir(plumara_app_lib::Json{{"orden", orden}, {"args", std::move(args)}}.dump());
        if (!r)
            throw std::runtime_error("plumara-ordenes terminó antes de tiempo");
        return plumara_app_lib::Json::parse(*r);
    }
    int terminar() { return p_.terminar(); }

private:
    Proceso p_;
};

inline plumara_app_lib::Json ok(const plumara_app_lib::Json &r) {
    EXPECT_TRUE(r.contains("ok")) << r.dump();
    return r.value("ok", plumara_app_lib::Json());
}
inline std::string error(const plumara_app_lib::Json &r) {
    EXPECT_TRUE(r.contains("error")) << r.dump();
    return r.value("error", std::string());
}

// One document opened through the driver from bytes written to a temporary folder.
struct Abierto {
    CarpetaTemporal t;
    Ordenes o;
    uint32_t id = 0;
    explicit Abierto(const Bytes &pdf, const std::string &nombre = "a.pdf") {
        escribir(t / nombre, pdf);
        id = ok(o("abrir_pdf", {{"ruta", (t / nombre).string()}}))["id"];
    }
    // The current document saved as `nombre` in the folder, for the outside tools.
    std::filesystem::path guardado(const std::string &nombre = "guardado.pdf") {
        auto r = o("guardar", {{"id", id}, {"ruta", (t / nombre).string()}});
        EXPECT_TRUE(r.contains("ok")) << r.dump();
        return t / nombre;
    }
};

} // namespace prueba

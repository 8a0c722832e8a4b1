/*
 * Sends a command with its arguments as a line of JSON to a driver process and parses the answer,
 * which `ok` or `error` then unwraps. The process belongs to the `Ordenes` object, so documents
 * opened through one object are known only to it.
 */
#pragma once

// The headless driver as the tests use it: one command in, one answer out.

#include "despachador.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace prueba {

class Ordenes {
public:
    Ordenes() : p_({PLUMARA_ORDENES}) {}
    plumara_app_lib::Json operator()(const std::string &orden,
                                     plumara_app_lib::Json args = plumara_app_lib::Json::object()) {
        // No answer means the process has ended, and the exception fails the test there.
        auto r = p_.pedir(plumara_app_lib::Json{{"orden", orden}, {"args", std::move(args)}}.dump());
        if (!r)
            throw std::runtime_error("plumara-ordenes terminó antes de tiempo");
        return plumara_app_lib::Json::parse(*r);
    }
    int terminar() { return p_.terminar(); }

private:
    Proceso p_;
};

// A wrong kind of answer is recorded as a failure, but the test goes on with a null value.
inline plumara_app_lib::Json ok(const plumara_app_lib::Json &r) {
    EXPECT_TRUE(r.contains("ok")) << r.dump();
    return r.value("ok", plumara_app_lib::Json());
}
inline std::string error(const plumara_app_lib::Json &r) {
    EXPECT_TRUE(r.contains("error")) << r.dump();
    return r.value("error", std::string());
}

} // namespace prueba

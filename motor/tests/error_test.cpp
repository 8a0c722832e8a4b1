/*
 * Pins down three small facilities: error messages that gain layers of context as they travel up,
 * the filling of text templates, and the narrowing of doubles to integers. The error tests throw,
 * add context on the way and read the result through texto_de, which also has to put Spanish words
 * before messages from the standard library and qpdf. The numeric tests feed tables of values at
 * and beyond the limits of the target types.
 */
#include "motor/error.h"
#include "motor/numeros.h"

#include <gtest/gtest.h>
#include <qpdf/QPDFExc.hh>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <limits>
#include <system_error>

namespace prueba_error {

using namespace plumara_core;

TEST(Error, UneLasCapasDeFueraADentro) {
    Error e("archivo truncado");
    // Context goes in front of what is already there, so the last call gives the outermost layer.
    // Calls can be chained because contexto hands the error back.
    e.contexto("no se pudo leer el PDF").contexto("abriendo «a.pdf»");
    EXPECT_EQ(e.texto(), "abriendo «a.pdf»: no se pudo leer el PDF: archivo truncado");
    EXPECT_STREQ(e.what(), "abriendo «a.pdf»: no se pudo leer el PDF: archivo truncado");
}

TEST(Error, UnCodigoViajaSinContexto) {
    try {
        try {
            throw Error::codigo("PERMISOS");
        } catch (Error &e) {
            // An error made with codigo ignores added context, so the bare code comes out at the
            // end and can still be compared as a whole.
            e.contexto("girando páginas");
            throw;
        }
    } catch (const std::exception &e) {
        EXPECT_EQ(texto_de(e), "PERMISOS");
    }
}

TEST(Error, ElContextoSobreviveAlRelanzar) {
    try {
        try {
            throw Error("interno");
        } catch (Error &e) {
            // This throws a new exception object built from what contexto returns, unlike the bare
            // rethrow in the previous test. The layer has to survive that too.
            throw e.contexto("externo");
        }
    } catch (const std::exception &e) {
        EXPECT_EQ(texto_de(e), "externo: interno");
    }
}

// A library's English never reaches the user without a Spanish layer before it.
TEST(Error, LasExcepcionesAjenasLlevanUnaCapaEnEspanol) {
    struct Caso {
        std::function<void()> lanzar;
        std::string texto;
    };
    const Caso casos[] = {
        {[] { throw std::runtime_error("max object id is too high to create new objects"); },
         "no se pudo completar la operación: max object id is too high to create new objects"},
        {[] { throw std::logic_error("attempted to dereference an uninitialized handle"); },
         "no se pudo completar la operación: attempted to dereference an uninitialized handle"},
        {[] { throw QPDFExc(qpdf_e_damaged_pdf, "a.pdf", "", 0, "xref not found"); },
         "el PDF está dañado: a.pdf: xref not found"},
        {[] { throw std::system_error(ENOSPC, std::generic_category()); },
         "error del sistema: No space left on device"},
        {[] { throw std::bad_alloc(); }, "no hay memoria suficiente para completar la operación"},
        {[] { throw Error("ya en español"); }, "ya en español"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.texto);
        try {
            c.lanzar();
            // Reached when lanzar returns without throwing, which would otherwise let the case
            // pass unnoticed.
            ADD_FAILURE();
        } catch (const std::exception &e) {
            EXPECT_EQ(texto_de(e), c.texto);
        }
    }
}

TEST(Formatear, RellenaEnOrdenYDejaLasLlavesSobrantes) {
    EXPECT_EQ(formatear("la página {} no existe (el documento tiene {})", 5, 3u),
              "la página 5 no existe (el documento tiene 3)");
    // With fewer arguments than places, the places left over stay in the text as they are.
    EXPECT_EQ(formatear("{} y {}", "uno"), "uno y {}");
    EXPECT_EQ(formatear("{}", 1.5), "1.5");
    EXPECT_EQ(formatear("{}", 2.0), "2");
    EXPECT_EQ(formatear("{}", std::string("«x»")), "«x»");
}

TEST(Numeros, TruncarSatura) {
    struct Caso {
        double v;
        // The expected values are wider than the types under test, so one row can hold the results
        // for both.
        int64_t i32;
        uint64_t u8;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The fraction is cut toward zero, NaN gives 0 and values out of range stop at the nearest
    // limit. For example, 300.5 becomes 300 as int32_t but 255 as uint8_t, and -2.9 becomes -2 and
    // 0.
    const Caso casos[] = {
        {0.0, 0, 0},           {2.9, 2, 2},          {-2.9, -2, 0},           {nan, 0, 0},
        {inf, INT32_MAX, 255}, {-inf, INT32_MIN, 0}, {1e300, INT32_MAX, 255}, {300.5, 300, 255},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(truncar<int32_t>(c.v), c.i32);
        EXPECT_EQ(truncar<uint8_t>(c.v), c.u8);
    }
    EXPECT_EQ(truncar<int64_t>(1e19), INT64_MAX);
    // Halves go away from zero; rounding halves to even would give 2 and -2.
    EXPECT_EQ(redondear<int>(2.5), 3);
    EXPECT_EQ(redondear<int>(-2.5), -3);
}

} // namespace prueba_error

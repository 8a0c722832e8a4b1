#include "ordenes/arranque.h"
#include "soporte.h"

#include <gtest/gtest.h>

namespace prueba_arranque {

using namespace plumara_app_lib;

// The refused addresses are checked through the real dispatcher (ordenes_test); these must pass.
TEST(ArranqueOrdenes, DireccionesWebAdmitidas) {
    for (const char *url : {
             "https://plumara.corvelcat.com/",
             "https://plumara.corvelcat.com/ayuda/guardar-como/",
             "https://plumara.corvelcat.com/a_b~c.d?x=1;y=(2)*3!,$'@:#f",
             "https://plumara.corvelcat.com/b%C3%BAsqueda?q=%20a+b",
             "https://plumara.corvelcat.com/[x]/=/",
         }) {
        SCOPED_TRACE(url);
        EXPECT_EQ(prueba::error_de([&] { arranque_ordenes::comprobar_url(url); }), "");
    }
}

} // namespace prueba_arranque

/*
 * Tests reading a file into memory and saving over an existing one, against real files in a
 * temporary folder. Reads must either return the exact bytes or fail with a message that carries
 * the path and the reason. Saves go through a temporary file, and the result is judged by the mode
 * and contents of the destination.
 */
#include "motor/archivos.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace prueba_archivos {

using namespace plumara_core;
namespace fs = std::filesystem;

TEST(Archivos, LeerRechazaLoQueNoEsUnArchivoNormalSinEsperar) {
    prueba::CarpetaTemporal t;
    ASSERT_EQ(::mkfifo((t / "tubo.pdf").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", t / "cero.pdf");
    // Leads to the FIFO through a link, so the check has to apply to the target and not to the
    // link itself.
    fs::create_symlink(t / "tubo.pdf", t / "enlace.pdf");
    fs::create_directory(t / "carpeta.pdf");
    struct Caso {
        std::string nombre, error;
    };
    // A FIFO without a writer and an endless device would block or never end: each answers at once.
    const Caso casos[] = {
        {"tubo.pdf", "no es un archivo normal"},
        {"cero.pdf", "no es un archivo normal"},
        {"enlace.pdf", "no es un archivo normal"},
        {"carpeta.pdf", "Is a directory (os error 21)"},
        {"no-existe.pdf", "No such file or directory (os error 2)"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(prueba::error_de([&] { archivos::leer(t / c.nombre); }),
                  "no se pudo leer " + (t / c.nombre).string() + ": " + c.error);
    }
}

TEST(Archivos, LeerHastaElTope) {
    prueba::CarpetaTemporal t;
    const prueba::Bytes diez = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    prueba::escribir(t / "a.pdf", diez);
    EXPECT_EQ(archivos::leer(t / "a.pdf"), diez);
    // The limit is inclusive: 10 bytes pass with a limit of 10 and fail with 9.
    EXPECT_EQ(archivos::leer(t / "a.pdf", 10), diez);
    EXPECT_EQ(prueba::error_de([&] { archivos::leer(t / "a.pdf", 9); }),
              "no se pudo leer " + (t / "a.pdf").string() + ": el archivo es demasiado grande");
    prueba::escribir(t / "vacio.pdf", {});
    EXPECT_TRUE(archivos::leer(t / "vacio.pdf").empty());
}

TEST(Archivos, GuardarEncimaConservaSoloLosPermisos) {
    prueba::CarpetaTemporal t;
    const prueba::Bytes datos = {'%', 'P', 'D', 'F'};
    struct Caso {
        mode_t antes, despues;
    };
    // Ordinary permissions stay, while setuid, setgid and the sticky bit are dropped: 06755
    // becomes 0755.
    const Caso casos[] = {{06755, 0755}, {01777, 0777}, {02640, 0640}, {0600, 0600}};
    for (const auto &c : casos) {
        SCOPED_TRACE(testing::Message() << std::oct << c.antes);
        fs::path destino = t / "a.pdf";
        prueba::escribir(destino, {});
        // Unlike a mode given at creation, chmod is not reduced by the umask.
        ASSERT_EQ(::chmod(destino.c_str(), c.antes), 0);
        archivos::escribir_por_temporal(destino, archivos::temporal_de(destino, ".tmp"), datos);
        struct stat st {};
        ASSERT_EQ(::stat(destino.c_str(), &st), 0);
        // The mask keeps the three special bits as well, so one left behind would show.
        EXPECT_EQ(st.st_mode & 07777, c.despues);
        EXPECT_EQ(prueba::leer(destino), datos);
    }
}

} // namespace prueba_archivos

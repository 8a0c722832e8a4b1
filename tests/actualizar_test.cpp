// Application updates: the version rule, the manifest check against a loopback HTTPS server with a
// CA made here, minisign signatures made here with keys made here, and the replacement of a tree
// installed with `cmake --install`.

#include "actualizar/complemento.h"
#include "actualizar/firma.h"
#include "actualizar/instalar.h"
#include "despachador.h"
#include "estado.h"
#include "ordenes/actualizar.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace prueba_actualizar {

namespace {

namespace fs = std::filesystem;
namespace pa = plumara_actualizar;
namespace act = plumara_app_lib::actualizar_ordenes;
using plumara_app_lib::Despachador;
using plumara_app_lib::Estado;
using plumara_app_lib::Json;
using plumara_app_lib::Respuesta;
using prueba::CarpetaTemporal;

// What `actualizacion_instalar` answers when no update is waiting, whether none was kept or an
// earlier call already took it. The cases compare the whole text.
constexpr const char *SIN_PENDIENTE =
    "No hay ninguna actualización pendiente. Vuelve a buscar actualizaciones.";

// Runs a helper program and returns its output. A non-zero exit becomes an exception, so a broken
// fixture stops the case at once and does not show up later as a puzzling mismatch.
std::string correr(const std::vector<std::string> &argumentos) {
    auto s = prueba::ejecutar(argumentos);
    if (s.estado != 0)
        throw std::runtime_error(argumentos[0] + " falló: " + s.errores + s.salida);
    return s.salida;
}

// The stream is a temporary that closes at the end of the statement, so the file is complete
// before the next program opens it. Existing content is replaced, and binary mode keeps package
// bytes as they are.
void escribir_texto(const fs::path &ruta, const std::string &texto) {
    fs::create_directories(ruta.parent_path());
    std::ofstream(ruta, std::ios::binary) << texto;
}

// A file that does not exist reads as an empty string, not as an error.
std::string leer_texto(const fs::path &ruta) {
    std::ifstream f(ruta, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// A minisign key pair without password.
struct Clave {
    fs::path secreta, publica;
    // The whole public key file in Base64, its comment line included: the form that
    // verificar_firma() and PLUMARA_ACTUALIZACIONES_CLAVE receive in these cases.
    std::string b64;
};

Clave nueva_clave(const fs::path &carpeta, const std::string &nombre) {
    Clave c{carpeta / (nombre + ".key"), carpeta / (nombre + ".pub"), {}};
    // `-W` leaves the secret key without a password, so that neither this call nor a later
    // signature stops to ask for one; `-f` overwrites files of an earlier key with the same name.
    correr({"minisign", "-G", "-W", "-f", "-p", c.publica, "-s", c.secreta});
    c.b64 = correr({"base64", "-w0", c.publica});
    return c;
}

// The Base64 of the signature file of `archivo`; `ed` asks for the signature of the file itself.
std::string firmar(const Clave &c, const fs::path &archivo, const std::string &comentario,
                   bool ed = false) {
    fs::path firma = archivo.string() + ".minisig";
    // The `-t` text is covered by minisign's global signature. The cases put `version:…` there,
    // which is how a signature is tied to one release.
    std::vector<std::string> args = {"minisign", "-S", "-s",  c.secreta, "-m",
                                     archivo,    "-x", firma, "-t",      comentario};
    // `-l` selects minisign's legacy format, which signs the content directly; without it the
    // signature is made over a BLAKE2b digest.
    if (ed)
        args.push_back("-l");
    correr(args);
    return correr({"base64", "-w0", firma});
}

// Opens a file for reading and closes it with the scope, since the functions under test take a
// descriptor and not a path. The cases open a new one for each call, so reading starts at the
// first byte.
struct Descriptor {
    int fd;
    explicit Descriptor(const fs::path &p) : fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~Descriptor() { ::close(fd); }
};

// Every path under the prefix's bin and lib with its kind, mode, inode, size and modification
// time: a file rewritten or swapped for another shows. (The installed program is large: reading
// it for every case would be slow.)
std::map<std::string, std::string> foto(const fs::path &prefijo) {
    std::map<std::string, std::string> r;
    for (const char *raiz : {"bin", "lib"}) {
        // A prefix may lack one of the two folders; it then adds no entries, which also lets the
        // map tell a folder that appears later.
        if (!fs::exists(prefijo / raiz))
            continue;
        for (const auto &e : fs::recursive_directory_iterator(prefijo / raiz)) {
            struct stat st {};
            // lstat describes a symbolic link itself, where stat would describe the file it leads
            // to.
            lstat(e.path().c_str(), &st);
            // The inode shows a file replaced by an identical one, and the nanoseconds show a
            // rewrite within the same second.
            std::string v = std::to_string(st.st_mode) + ":" + std::to_string(st.st_ino) + ":" +
                            std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) +
                            "." + std::to_string(st.st_mtim.tv_nsec);
            // Paths are relative to the prefix. Files left over in bin or lib become additional
            // keys, so comparing two maps also catches remains of an abandoned installation.
            r[fs::relative(e.path(), prefijo).string()] = v;
        }
    }
    return r;
}

// A copy of the program installed the way users get it.
void instalar_copia(const fs::path &prefijo) {
    // Uses the project's own install rules on the build folder, so the copy has the layout that
    // prefijo_instalado() is expected to recognise.
    correr({"cmake", "--install", PLUMARA_COMPILACION, "--prefix", prefijo});
}

// The new release's files: a script as the program and two files under lib/plumara.
fs::path arbol_nuevo(const fs::path &carpeta) {
    // The script prints its arguments after `nueva`, so its output tells the new program from the
    // old one and shows that arguments arrive.
    escribir_texto(carpeta / "bin/plumara", "#!/bin/sh\necho nueva \"$@\"\n");
    // This mode and the 0600 below differ on purpose from the 0755 and 0644 that
    // InstalaElPaqueteEntero expects after installing: the installed modes are not those of the
    // archive.
    fs::permissions(carpeta / "bin/plumara", fs::perms(0700));
    escribir_texto(carpeta / "lib/plumara/pdfium/libpdfium.so", "biblioteca nueva");
    escribir_texto(carpeta / "lib/plumara/nuevo/dato.txt", "dato");
    fs::permissions(carpeta / "lib/plumara/nuevo/dato.txt", fs::perms(0600));
    return carpeta;
}

fs::path empaquetar(const fs::path &arbol, const fs::path &paquete) {
    // `-C` makes the entry names start at `bin` and `lib`, without the path of the temporary
    // folder. tar also writes entries for the folders themselves, so the installer has to accept
    // those.
    correr({"tar", "-C", arbol, "-czf", paquete, "bin", "lib"});
    return paquete;
}

// Archives with any entries, made with Python's tarfile: each entry a name, a kind, a mode and
// its data; "gigante" writes only a header that declares `tamano` bytes.
constexpr const char *HACER_TAR = R"(
import io, json, sys, tarfile
with tarfile.open(sys.argv[2], 'w:gz') as t:
    for e in json.loads(sys.argv[1]):
        i = tarfile.TarInfo(e['nombre'])
        i.mode = e.get('modo', 0o644)
        tipo = e.get('tipo', 'archivo')
        if tipo == 'carpeta':
            i.type = tarfile.DIRTYPE; t.addfile(i)
        elif tipo in ('enlace', 'duro'):
            i.type = tarfile.SYMTYPE if tipo == 'enlace' else tarfile.LNKTYPE
            i.linkname = e['destino']; t.addfile(i)
        elif tipo == 'dispositivo':
            i.type = tarfile.CHRTYPE; i.devmajor = 1; i.devminor = 3; t.addfile(i)
        elif tipo == 'gigante':
            i.size = e['tamano']; t.fileobj.write(i.tobuf(t.format, t.encoding, t.errors)); break
        else:
            d = e.get('datos', 'x').encode(); i.size = len(d); t.addfile(i, io.BytesIO(d))
)";

// Entries are written in the given order and with their names untouched, which is what allows
// repeated names, absolute paths and `..` in a package. The script receives the list as its first
// argument and the output path as its second.
fs::path tar_de(const Json &entradas, const fs::path &paquete) {
    correr({"python3", "-c", HACER_TAR, entradas.dump(), paquete});
    return paquete;
}

// The loopback HTTPS server with a certificate of a CA made for the test.
class Servidor {
public:
    // Builds things in the order they depend on each other: the CA, a server key and request, the
    // certificate signed by the CA, an empty route table, and last the server process that is
    // given those paths.
    Servidor() {
        fs::path d = t_.ruta();
        correr({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                "-nodes", "-keyout", d / "ca.key", "-out", d / "ca.pem", "-days", "2", "-subj",
                "/CN=CA de prueba"});
        correr({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-keyout", d / "srv.key", "-out", d / "srv.csr", "-subj", "/CN=localhost"});
        escribir_texto(d / "ext", "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
        correr({"openssl", "x509", "-req", "-in", d / "srv.csr", "-CA", d / "ca.pem", "-CAkey",
                d / "ca.key", "-CAcreateserial", "-out", d / "srv.pem", "-days", "2", "-extfile",
                d / "ext"});
        rutas({});
        p_ = std::make_unique<prueba::Proceso>(std::vector<std::string>{
            "node", PLUMARA_SERVIDOR_HTTPS, d / "srv.pem", d / "srv.key", d / "rutas.json"});
        // The process reports the port it listens on, so no number is fixed here. value() throws
        // if it gives no answer, which stops the fixture.
        puerto_ = std::stoi(p_->pedir("puerto").value());
    }
    fs::path ca() const { return t_ / "ca.pem"; }
    // With `http` as the scheme the URL still leads to the same port; the cases use it to show
    // that plain HTTP is refused as endpoint, as redirect and as package address.
    std::string url(const std::string &ruta, const char *esquema = "https") const {
        return std::string(esquema) + "://127.0.0.1:" + std::to_string(puerto_) + ruta;
    }
    // Replaces the whole table, so a route left out of `r` is gone. The cases call it while the
    // server is running to change its next answers.
    void rutas(const Json &r) { escribir_texto(t_ / "rutas.json", r.dump()); }
    // The server logs one request per line with its query, the latest at the end. Before the first
    // request there may be no log, and the result is then empty.
    std::vector<std::string> pedidas() const {
        std::vector<std::string> r;
        std::istringstream s(leer_texto(t_ / "rutas.json.log"));
        for (std::string l; std::getline(s, l);)
            r.push_back(l);
        return r;
    }

private:
    // Declared before the process so that it is destroyed after it: the folder with the
    // certificates and routes outlasts the server object.
    CarpetaTemporal t_;
    std::unique_ptr<prueba::Proceso> p_;
    int puerto_ = 0;
};

// Changes environment variables for the length of a test and puts them back on destruction, so
// that one case's endpoint, key or CA does not reach the next.
class Entorno {
public:
    void fijar(const char *nombre, const std::string &valor) {
        // An unset variable is remembered as nullopt, apart from one set to an empty value,
        // because the destructor has to remove the first and restore the second.
        if (const char *v = std::getenv(nombre))
            antes_.emplace_back(nombre, std::string(v));
        else
            antes_.emplace_back(nombre, std::nullopt);
        setenv(nombre, valor.c_str(), 1);
    }
    ~Entorno() {
        // Undone from last to first because a variable may be set several times. After setting it
        // to A and then B, the list holds the original and A; going backwards restores A and then
        // the original.
        for (auto it = antes_.rbegin(); it != antes_.rend(); ++it)
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> antes_;
};

// Makes a command synchronous: the callback fills the promise and get() waits for it. The promise
// may be captured by reference because this function does not return before the answer has come.
Respuesta llamar(const Despachador &d, const std::string &orden) {
    std::promise<Respuesta> p;
    auto f = p.get_future();
    EXPECT_TRUE(d.invocar(orden, Json::object(), [&p](Respuesta r) { p.set_value(std::move(r)); }));
    return f.get();
}

// A text that cannot be read marks the test as failed but returns a default version, so the
// remaining rows of the table still run.
pa::Version v(const std::string &texto) {
    auto r = pa::leer_version(texto);
    EXPECT_TRUE(r) << texto;
    return r.value_or(pa::Version{});
}

TEST(Actualizar, VersionNueva) {
    struct Caso {
        const char *actual, *ofrecida;
        // The build number of the running program; nullopt when it is unknown.
        std::optional<uint32_t> build;
        bool nueva;
    };
    // A higher major.minor.patch is newer whatever the builds are. With equal numbers the offered
    // build has to be greater than the running one: 2340 against 2339 is newer, 2339 is not. A
    // build that is not a plain number or exceeds 32 bits, such as 4294967296, does not count, and
    // neither does any build when the running one is unknown.
    const Caso casos[] = {
        {"1.4.2", "1.4.3", 2339, true},
        {"1.4.2", "1.4.3+1", 2339, true},
        {"1.4.2", "1.5.0-beta", 2339, true},
        {"1.4.2", "2.0.0", 2339, true},
        {"1.4.2", "1.4.10", 2339, true}, // numbers, not text
        {"1.4.2", "1.4.1+99999", 2339, false},
        {"1.4.2", "1.3.9", 2339, false},
        {"1.4.2", "1.4.2+2340", 2339, true},
        {"1.4.2", "1.4.2+2339", 2339, false},
        {"1.4.2", "1.4.2+2338", 2339, false},
        {"1.4.2", "1.4.2", 2339, false},
        {"1.4.2", "1.4.2+abc", 2339, false},
        {"1.4.2", "1.4.2+23a9", 2339, false},
        {"1.4.2", "1.4.2+4294967295", 2339, true},
        {"1.4.2", "1.4.2+4294967296", 2339, false},
        {"1.4.2", "1.4.2+99999999999", 2339, false},
        {"1.4.2", "1.4.2+2340", std::nullopt, false},
        {"1.4.2+9000", "1.4.2+2340", 2339, true}, // the running build metadata is not read
        {"1.4.2-rc.1", "1.4.2+2340", 2339, true},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(std::string(c.actual) + " → " + c.ofrecida);
        EXPECT_EQ(act::es_nueva(v(c.actual), v(c.ofrecida), c.build), c.nueva);
    }
}

TEST(Actualizar, LecturaDeVersiones) {
    // Semantic versioning asks for exactly three numbers, no leading zeros in them or in numeric
    // pre-release parts, and no empty identifiers. `1.4.2+23a9` in the table above is readable, in
    // contrast; it just carries no usable build number.
    for (const char *mala : {"1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3+", "1.2.3+a..b",
                             "1.2.3-01", "a.b.c", "", "1.2.3 "})
        EXPECT_FALSE(pa::leer_version(mala)) << mala;
}

TEST(Actualizar, Resumen) {
    struct Caso {
        const char *version;
        std::optional<std::string> notas;
        const char *esperado;
    };
    // The record shows the three numbers and the build apart: `1.5.0-beta.2+7` gives version
    // `1.5.0` and build `7`, and the pre-release part is dropped. A version that cannot be read
    // passes through whole with an empty build.
    const Caso casos[] = {
        {"1.5.0+2400", "Mejoras",
         R"({"tienda":false,"version":"1.5.0","build":"2400","notas":"Mejoras","actual":"1.26.1128","build_actual":"2339"})"},
        {"1.5.0", std::nullopt,
         R"({"tienda":false,"version":"1.5.0","build":"","notas":null,"actual":"1.26.1128","build_actual":"2339"})"},
        {"1.5.0-beta.2+7", std::nullopt,
         R"({"tienda":false,"version":"1.5.0","build":"7","notas":null,"actual":"1.26.1128","build_actual":"2339"})"},
        {"versión rara", std::nullopt,
         R"({"tienda":false,"version":"versión rara","build":"","notas":null,"actual":"1.26.1128","build_actual":"2339"})"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.version);
        pa::Actualizacion a;
        a.version = c.version;
        a.actual = "1.26.1128";
        a.notas = c.notas;
        // Comparing the serialized text checks the order of the keys as well, and tells null notes
        // from an empty string.
        EXPECT_EQ(Json(act::info(a)).dump(), c.esperado);
    }
}

TEST(Actualizar, MarcadoresDelEndpoint) {
    const std::string arq = pa::arquitectura();
    struct Caso {
        std::string endpoint, esperado;
    };
    // Placeholders are replaced both as written and percent-encoded, as often as they occur. An
    // unknown one stays in the address unchanged.
    const Caso casos[] = {
        {"https://h/actualizaciones/{{target}}/{{arch}}/latest.json",
         "https://h/actualizaciones/linux/" + arq + "/latest.json"},
        {"https://h/a/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/latest.json",
         "https://h/a/linux/" + arq + "/latest.json"},
        {"https://h/?v={{current_version}}&t={{bundle_type}}&w=%7B%7Bcurrent_version%7D%7D",
         "https://h/?v=1.26.1128&t=tgz&w=1.26.1128"},
        {"https://h/{{target}}{{target}}", "https://h/linuxlinux"},
        {"https://h/{{otro}}", "https://h/{{otro}}"},
    };
    for (const auto &c : casos)
        EXPECT_EQ(pa::sustituir(c.endpoint, "1.26.1128"), c.esperado) << c.endpoint;
    // The expected addresses are built from the same function that is being tested, so its value
    // is checked here on its own.
    EXPECT_TRUE(arq == "x86_64" || arq == "aarch64") << arq;
}

TEST(Actualizar, Firmas) {
    CarpetaTemporal t;
    Clave buena = nueva_clave(t.ruta(), "buena");
    Clave otra = nueva_clave(t.ruta(), "otra");
    // 100003 bytes: positions 0 to 99999 are `p` and the last three are `fin`. The flipped-byte
    // loop below relies on this length.
    escribir_texto(t / "paquete", std::string(100000, 'p') + "fin");
    escribir_texto(t / "vacio", "");
    const std::string version = "1.27.0+2400";
    std::string resumida = firmar(buena, t / "paquete", "version:" + version);
    // Here the version follows another field in the signed comment, so the check has to find it
    // among several.
    std::string entera = firmar(buena, t / "paquete", "timestamp:1 version:" + version, true);
    std::string de_otra = firmar(otra, t / "paquete", "version:" + version);
    std::string otra_version = firmar(buena, t / "paquete", "version:1.27.0+2399");
    std::string firma_vacio = firmar(buena, t / "vacio", "version:" + version);
    // The trusted comment changed after signing: the global signature no longer holds.
    auto archivo = pa::base64(resumida).value();
    std::string texto(archivo.begin(), archivo.end());
    // Both texts have eight characters, so the signature file keeps its length and structure and
    // just the signed comment differs.
    texto.replace(texto.find("version:"), 8, "versiOn:");
    // The text goes to the shell as `$0` and not as part of the command, so it needs no quoting,
    // and printf adds no line break of its own.
    std::string comentario_cambiado = correr({"sh", "-c", "printf %s \"$0\" | base64 -w0", texto});

    struct Caso {
        const char *nombre;
        fs::path archivo;
        std::string firma, clave;
        // With nullopt no version is demanded: a signature that names build 2399 is then accepted.
        // The altered comment is also tested this way, so that the version check cannot be what
        // rejects it.
        std::optional<std::string> version;
        std::string error; // empty: it holds
    };
    const Caso casos[] = {
        {"resumen BLAKE2b", t / "paquete", resumida, buena.b64, version, ""},
        {"archivo entero", t / "paquete", entera, buena.b64, version, ""},
        {"archivo vacío", t / "vacio", firma_vacio, buena.b64, version, ""},
        {"sin versión exigida", t / "paquete", otra_version, buena.b64, std::nullopt, ""},
        {"otra clave", t / "paquete", de_otra, buena.b64, version,
         "la actualización está firmada con otra clave"},
        {"otra versión", t / "paquete", otra_version, buena.b64, version,
         "la firma no corresponde a la versión 1.27.0+2400 de la actualización"},
        {"comentario cambiado", t / "paquete", comentario_cambiado, buena.b64, std::nullopt,
         "el comentario de confianza de la firma no es válido"},
        {"otro archivo", t / "vacio", resumida, buena.b64, version,
         "la firma de la actualización no es válida"},
        {"firma que no es Base64", t / "paquete", "no es base64!", buena.b64, version,
         "la firma de la actualización no es válida"},
        {"clave que no es una clave", t / "paquete", resumida, "QUJD", version,
         "la clave pública de las actualizaciones no es válida"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        Descriptor d(c.archivo);
        // error_de() yields an empty text when nothing is thrown, so one comparison serves the
        // valid rows and the failing ones.
        EXPECT_EQ(prueba::error_de([&] { pa::verificar_firma(d.fd, c.firma, c.clave, c.version); }),
                  c.error);
    }

    // One flipped byte anywhere in the package.
    for (size_t posicion : {size_t(0), size_t(50000), size_t(100002)}) {
        SCOPED_TRACE(posicion);
        std::string datos = leer_texto(t / "paquete");
        // Flips the lowest bit: `p` becomes `q` at the first two positions, and the final `n`
        // becomes `o`. The length stays the same.
        datos[posicion] ^= 1;
        escribir_texto(t / "cambiado", datos);
        // Both signature formats are tried, since one covers a digest and the other the content
        // itself.
        for (const auto &firma : {resumida, entera}) {
            Descriptor d(t / "cambiado");
            EXPECT_EQ(
                prueba::error_de([&] { pa::verificar_firma(d.fd, firma, buena.b64, version); }),
                "la firma de la actualización no es válida");
        }
    }
}

// One installed copy shared by the cases that must leave it unchanged.
class ActualizarInstalacion : public ::testing::Test {
protected:
    // Runs once for the suite, because installing the program for each case would be slow. The
    // copy is held by pointer so that it can be removed when the suite ends.
    static void SetUpTestSuite() {
        copia_ = new CarpetaTemporal();
        instalar_copia(copia_->ruta());
    }
    static void TearDownTestSuite() {
        delete copia_;
        copia_ = nullptr;
    }
    static CarpetaTemporal *copia_;
};
CarpetaTemporal *ActualizarInstalacion::copia_ = nullptr;

TEST_F(ActualizarInstalacion, CopiaInstalada) {
    fs::path p = copia_->ruta();
    EXPECT_EQ(pa::prefijo_instalado(p / "bin/plumara"), p);
    EXPECT_TRUE(fs::exists(p / "lib/plumara/pdfium/libpdfium.so"));
    const std::string no = "esta copia de Plumara no está instalada; no se puede actualizar";
    // The accepted layout is exactly <prefix>/bin/plumara. The program in the build folder, a
    // folder of that name under lib and another file name in bin are all turned down with the same
    // message.
    for (const fs::path &programa :
         {fs::path(PLUMARA_COMPILACION) / "src/plumara", p / "lib/plumara", p / "bin/otro"})
        EXPECT_EQ(prueba::error_de([&] { pa::prefijo_instalado(programa); }), no) << programa;
}

TEST_F(ActualizarInstalacion, PaquetesHostilesNoCambianNada) {
    CarpetaTemporal t;
    // A valid program entry that most packages below include, so that the one bad entry is the
    // reason for the rejection and not a missing program.
    const Json programa = {{"nombre", "bin/plumara"}, {"modo", 0755}, {"datos", "#!/bin/sh\n"}};
    const Json dato = {{"nombre", "lib/plumara/a"}, {"datos", "a"}};
    struct Caso {
        const char *nombre;
        Json entradas;
        std::string error;
    };
    const Caso casos[] = {
        {"sube de carpeta",
         {programa, {{"nombre", "lib/plumara/../../x"}}},
         "el paquete contiene un nombre no válido: «lib/plumara/../../x»"},
        {"..", {{{"nombre", "../x"}}, programa}, "el paquete contiene un nombre no válido: «../x»"},
        {"ruta absoluta",
         {programa, {{"nombre", "/tmp/x"}}},
         "el paquete contiene un nombre no válido: «/tmp/x»"},
        {"enlace simbólico",
         {programa, {{"nombre", "lib/plumara/e"}, {"tipo", "enlace"}, {"destino", "/etc/passwd"}}},
         "el paquete contiene un enlace: «lib/plumara/e»"},
        {"enlace duro",
         {programa, {{"nombre", "lib/plumara/d"}, {"tipo", "duro"}, {"destino", "bin/plumara"}}},
         "el paquete contiene un enlace: «lib/plumara/d»"},
        {"dispositivo",
         {programa, {{"nombre", "lib/plumara/n"}, {"tipo", "dispositivo"}}},
         "el paquete contiene algo que no es un archivo ni una carpeta: «lib/plumara/n»"},
        {"setuid",
         {dato, {{"nombre", "bin/plumara"}, {"modo", 04755}}},
         "el paquete pide permisos especiales para «bin/plumara»"},
        {"entrada enorme",
         {programa, {{"nombre", "lib/plumara/g"}, {"tipo", "gigante"}, {"tamano", 3ll << 30}}},
         "el paquete desempaquetado ocupa demasiado"},
        {"sin programa", {dato}, "el paquete no contiene «bin/plumara»"},
        {"fuera de lo suyo",
         {programa, {{"nombre", "share/x"}}},
         "el paquete contiene «share/x», fuera de bin/plumara y lib/plumara"},
        {"repetida", {programa, dato, dato}, "el paquete repite la entrada «lib/plumara/a»"},
        {"programa como carpeta",
         {dato, {{"nombre", "bin/plumara"}, {"tipo", "carpeta"}}},
         "«bin/plumara» debe ser un archivo en el paquete"},
    };
    // Taken once and compared after each package, so a change made by any of them shows in the
    // case that made it.
    const auto antes = foto(copia_->ruta());
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        // The case name becomes the file name, so names in the table must not contain a slash.
        fs::path paquete = tar_de(c.entradas, t / (std::string(c.nombre) + ".tgz"));
        Descriptor d(paquete);
        EXPECT_EQ(prueba::error_de([&] { pa::instalar(d.fd, copia_->ruta()); }), c.error);
        EXPECT_EQ(foto(copia_->ruta()), antes);
    }
    // Not an archive at all.
    escribir_texto(t / "basura", "esto no es un tar");
    Descriptor d(t / "basura");
    // Here some error is required but its wording is left open, unlike in the table above.
    EXPECT_NE(prueba::error_de([&] { pa::instalar(d.fd, copia_->ruta()); }), "");
    EXPECT_EQ(foto(copia_->ruta()), antes);
}

TEST_F(ActualizarInstalacion, PrefijoDeSoloLectura) {
    CarpetaTemporal t;
    fs::path paquete = empaquetar(arbol_nuevo(t / "arbol"), t / "p.tgz");
    const auto antes = foto(copia_->ruta());
    std::string error;
    // Permission bits do not stop root, so in that case a child process without privileges has to
    // do the attempt.
    if (geteuid() == 0) {
        // Root writes anywhere: the installation runs as nobody in a child process.
        for (fs::path p = copia_->ruta(); p != p.parent_path(); p = p.parent_path())
            if (p.string().rfind("/tmp", 0) == 0 && p != "/tmp")
                fs::permissions(p, fs::perms(0755));
        // After the fork the child has its own copy of memory; the pipe is how its error text gets
        // back to the parent.
        int tubo[2];
        ASSERT_EQ(pipe(tubo), 0);
        pid_t hijo = fork();
        if (hijo == 0) {
            close(tubo[0]);
            // Stays as it is if the change of user fails, and becomes empty if the installation
            // succeeds. Neither starts with the expected message, so both make the test fail.
            std::string e = "sin error";
            // The group goes first: once the user has changed, the process no longer has the right
            // to change its group.
            if (setgid(65534) == 0 && setuid(65534) == 0) {
                Descriptor d(paquete);
                e = prueba::error_de([&] { pa::instalar(d.fd, copia_->ruta()); });
            }
            if (write(tubo[1], e.data(), e.size()) < 0)
                _exit(2);
            // _exit leaves the child without running the rest of the test program, whose clean-up
            // would delete the copy shared with the parent.
            _exit(0);
        }
        // While the parent keeps its own writing end open, the read loop below would never see the
        // end of the data.
        close(tubo[1]);
        char b[512];
        ssize_t n;
        // The message may arrive in several pieces; read returns 0 when the child has closed its
        // end.
        while ((n = read(tubo[0], b, sizeof b)) > 0)
            error.append(b, static_cast<size_t>(n));
        close(tubo[0]);
        waitpid(hijo, nullptr, 0);
    } else {
        // Without write permission on bin and lib, nothing can be created or renamed directly
        // inside them.
        fs::permissions(copia_->ruta() / "bin", fs::perms(0555));
        fs::permissions(copia_->ruta() / "lib", fs::perms(0555));
        Descriptor d(paquete);
        error = prueba::error_de([&] { pa::instalar(d.fd, copia_->ruta()); });
        // Given back before the checks, so the shared copy can be used by other cases and removed
        // at the end.
        fs::permissions(copia_->ruta() / "bin", fs::perms(0755));
        fs::permissions(copia_->ruta() / "lib", fs::perms(0755));
    }
    // rfind with position 0 succeeds only at the start, so this is a prefix test; what follows the
    // fixed text varies with the folder.
    EXPECT_EQ(error.rfind("no se puede preparar la instalación en", 0), 0u) << error;
    EXPECT_EQ(foto(copia_->ruta()), antes);
}

TEST(Actualizar, InstalaElPaqueteEntero) {
    CarpetaTemporal t;
    instalar_copia(t / "prefijo");
    fs::path prefijo = t / "prefijo";
    // The recursive diff below also reports files present on one side alone, so this one shows
    // that the library folder is replaced and not merged.
    escribir_texto(prefijo / "lib/plumara/viejo.txt", "solo en la versión instalada");
    fs::path arbol = arbol_nuevo(t / "arbol");
    Descriptor d(empaquetar(arbol, t / "p.tgz"));
    pa::instalar(d.fd, prefijo);
    EXPECT_EQ(
        prueba::ejecutar({"diff", "-r", arbol / "lib/plumara", prefijo / "lib/plumara"}).estado, 0);
    EXPECT_EQ(prueba::ejecutar({"cmp", arbol / "bin/plumara", prefijo / "bin/plumara"}).estado, 0);
    auto modo = [](const fs::path &p) { return fs::status(p).permissions(); };
    // The archive holds 0700 for the program and 0600 for the data file, so the values expected
    // here come from the installer.
    EXPECT_EQ(modo(prefijo / "bin/plumara"), fs::perms(0755));
    EXPECT_EQ(modo(prefijo / "lib/plumara/nuevo/dato.txt"), fs::perms(0644));
    EXPECT_EQ(modo(prefijo / "lib/plumara/nuevo"), fs::perms(0755));
    // Work files beginning with `.plumara` must not remain in either folder once the installation
    // has finished.
    for (const char *raiz : {"bin", "lib"})
        for (const auto &e : fs::directory_iterator(prefijo / raiz))
            EXPECT_NE(e.path().filename().string().rfind(".plumara", 0), 0u) << e.path();
    // The program left in place still runs as a new process would start it.
    EXPECT_EQ(correr({prefijo / "bin/plumara", "x"}), "nueva x\n");
}

TEST(Actualizar, UnFalloAlFinalDeshaceElCambio) {
    CarpetaTemporal t;
    fs::path prefijo = t / "prefijo";
    escribir_texto(prefijo / "lib/plumara/pdfium/libpdfium.so", "vieja");
    // A folder where the program goes: the last rename fails after the library folder swapped.
    escribir_texto(prefijo / "bin/plumara/estorbo", "x");
    // The map holds inodes, so undoing must put the original folder back; a fresh copy with the
    // same content would not match. The bin and lib folders themselves are not in it, so their own
    // times may change.
    const auto antes = foto(prefijo);
    Descriptor d(empaquetar(arbol_nuevo(t / "arbol"), t / "p.tgz"));
    EXPECT_EQ(
        prueba::error_de([&] { pa::instalar(d.fd, prefijo); }).rfind("no se puede sustituir", 0),
        0u);
    EXPECT_EQ(foto(prefijo), antes);
}

// The commands, in process, against the loopback server and an installed copy.
class ActualizarOrdenes : public ::testing::Test {
protected:
    void SetUp() override {
        clave_ = nueva_clave(t_.ruta(), "firma");
        instalar_copia(t_ / "prefijo");
        // Installing replaces the tree this path belongs to, so it leads into the temporary copy
        // and not to the build folder.
        e_.programa = t_ / "prefijo/bin/plumara";
        e_.emitir = [this](const std::string &nombre, const Json &datos) {
            // Progress can be reported from a thread other than the test's, so the list is guarded
            // both here and in progreso().
            std::lock_guard<std::mutex> l(cerrojo_);
            eventos_.push_back({nombre, datos});
        };
        // Stands in for the restart: it notes the path and returns an error text. A finished
        // installation therefore answers with a restart failure in these tests, and the test
        // process goes on.
        e_.reiniciar = [this](const std::string &programa) {
            reiniciado_ = programa;
            return std::string("sin reinicio en la prueba");
        };
        act::registrar(d_, e_);
        // Published with its placeholders, so a request reaching manifiesto_ruta() also proves
        // that they were replaced.
        entorno_.fijar(
            "PLUMARA_ACTUALIZACIONES_URL",
            s_.url("/actualizaciones/{{target}}/{{arch}}/latest.json?v={{current_version}}"));
        entorno_.fijar("PLUMARA_ACTUALIZACIONES_CLAVE", clave_.b64);
        entorno_.fijar("PLUMARA_ACTUALIZACIONES_CA", s_.ca());
        arbol_ = arbol_nuevo(t_ / "arbol");
        // Bytes that do not compress, so the package comes in several pieces.
        std::mt19937 azar(7);
        std::string relleno(200000, '\0');
        // The generator has a fixed seed, so the bytes are the same in each run; 200000 of them
        // keep the compressed package large enough for several progress events.
        for (auto &c : relleno)
            c = static_cast<char>(azar());
        escribir_texto(arbol_ / "lib/plumara/relleno.bin", relleno);
        paquete_ = empaquetar(arbol_, t_ / "paquete.tgz");
    }

    // The address that the endpoint's placeholders come to on this machine, without the query.
    std::string manifiesto_ruta() const {
        return "/actualizaciones/linux/" + pa::arquitectura() + "/latest.json";
    }
    // The signature comes from the caller, so a manifest can carry one that does not fit its
    // version or its package. Packages are keyed by system and architecture, such as
    // `linux-x86_64`.
    Json manifiesto(const std::string &version, const std::string &firma) const {
        return {{"version", version},
                {"notas", "Novedades"},
                {"fecha", "2026-12-01T00:00:00Z"},
                {"plataformas",
                 {{"linux-" + pa::arquitectura(),
                   {{"url", s_.url("/paquete.tgz")}, {"firma", firma}}}}}};
    }
    // Serves the manifest and the package; `cambios` are merged into the package's route.
    void publicar(const std::string &version, const std::string &firma, Json cambios = {}) {
        escribir_texto(t_ / "latest.json", manifiesto(version, firma).dump());
        Json paquete = {{"archivo", paquete_.string()}};
        // Left out, `cambios` is a null value, which update() does not accept. An object is laid
        // over the route, so {"estado": 404} is added to the file entry.
        if (cambios.is_object())
            paquete.update(cambios);
        s_.rutas({{manifiesto_ruta(), {{"archivo", (t_ / "latest.json").string()}}},
                  {"/paquete.tgz", paquete}});
    }
    std::string firma(const std::string &version) {
        return firmar(clave_, paquete_, "timestamp:1 version:" + version);
    }
    // Hands over the events gathered so far and empties the list, so each call sees what happened
    // since the previous one.
    std::vector<Json> progreso() {
        std::lock_guard<std::mutex> l(cerrojo_);
        std::vector<Json> r;
        for (const auto &[n, d] : eventos_) {
            EXPECT_EQ(n, "actualizacion-progreso");
            r.push_back(d);
        }
        eventos_.clear();
        return r;
    }

    CarpetaTemporal t_;
    Servidor s_;
    Entorno entorno_;
    Clave clave_;
    Despachador d_;
    Estado e_;
    fs::path arbol_, paquete_;
    std::mutex cerrojo_;
    std::vector<std::pair<std::string, Json>> eventos_;
    std::string reiniciado_;
};

TEST_F(ActualizarOrdenes, BuscaDescargaVerificaInstalaYReinicia) {
    const std::string version = "1.27.0+2400";
    publicar(version, firma(version));
    auto r = llamar(d_, "actualizacion_buscar");
    ASSERT_TRUE(r.ok) << r.cuerpo;
    EXPECT_EQ(
        r.cuerpo,
        R"({"tienda":false,"version":"1.27.0","build":"2400","notas":"Novedades","actual":"1.26.1128","build_actual":"2339"})");
    auto pedidas = s_.pedidas();
    ASSERT_FALSE(pedidas.empty());
    // The log keeps the query, which shows that the running version was filled into the address.
    EXPECT_EQ(pedidas.back(), manifiesto_ruta() + "?v=1.26.1128");

    // A later check that fails keeps the update found.
    s_.rutas({{manifiesto_ruta(), {{"estado", 500}, {"texto", "roto"}}}});
    r = llamar(d_, "actualizacion_buscar");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.cuerpo, "Could not fetch a valid release JSON from the remote");

    // Makes the package available again for the download. The update to be installed is still the
    // one found by the first search.
    publicar(version, firma(version));
    r = llamar(d_, "actualizacion_instalar");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.cuerpo, "No se ha podido reiniciar Plumara: sin reinicio en la prueba");
    EXPECT_EQ(reiniciado_, (t_ / "prefijo/bin/plumara").string());
    EXPECT_EQ(
        prueba::ejecutar({"diff", "-r", arbol_ / "lib/plumara", t_ / "prefijo/lib/plumara"}).estado,
        0);
    EXPECT_EQ(correr({t_ / "prefijo/bin/plumara"}), "nueva\n");

    auto eventos = progreso();
    // Progress is cumulative: each event must report more than the one before, and the last must
    // equal the size of the package.
    const uint64_t tamano = fs::file_size(paquete_);
    ASSERT_GE(eventos.size(), 2u) << "el servidor manda el paquete en trozos";
    uint64_t antes = 0;
    for (const auto &ev : eventos) {
        EXPECT_EQ(ev["total"], tamano);
        EXPECT_GT(ev["descargado"].get<uint64_t>(), antes);
        antes = ev["descargado"];
    }
    EXPECT_EQ(antes, tamano);

    // The update left the slot.
    r = llamar(d_, "actualizacion_instalar");
    // The update is used up even though the restart failed, so installing again needs a new
    // search.
    EXPECT_EQ(r.cuerpo, SIN_PENDIENTE);
    EXPECT_TRUE(progreso().empty());
}

TEST_F(ActualizarOrdenes, NadaQueInstalar) {
    const std::string version = "1.27.0+2400";
    publicar(version, firma(version));
    ASSERT_TRUE(llamar(d_, "actualizacion_buscar").ok);
    // 204: no update, and the one found before is dropped.
    s_.rutas({{manifiesto_ruta(), {{"estado", 204}}}});
    auto r = llamar(d_, "actualizacion_buscar");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.cuerpo, "null");
    EXPECT_EQ(llamar(d_, "actualizacion_instalar").cuerpo, SIN_PENDIENTE);

    // A release that is not newer is no update either.
    for (const char *vieja : {"1.26.1128+2339", "1.26.1128", "1.25.9+9999"}) {
        publicar(vieja, firma(vieja));
        r = llamar(d_, "actualizacion_buscar");
        EXPECT_EQ(r.cuerpo, "null") << vieja;
    }
    // No package was fetched in this test, so no progress may have been reported.
    EXPECT_TRUE(progreso().empty());
}

TEST_F(ActualizarOrdenes, ComprobacionesQueFallan) {
    const std::string version = "1.27.0+2400";
    publicar(version, firma(version));
    ASSERT_TRUE(llamar(d_, "actualizacion_buscar").ok);
    // The path without the host, from which the rows build addresses with either scheme.
    const std::string pendiente = manifiesto_ruta();
    struct Caso {
        const char *nombre;
        // Runs right before its search. The rows depend on their order: settings and files made by
        // one remain for the next ones.
        std::function<void()> preparar;
        std::string error; // the start of the error text
    };
    const Caso casos[] = {
        {"endpoint http",
         [&] { entorno_.fijar("PLUMARA_ACTUALIZACIONES_URL", s_.url(pendiente, "http")); },
         "el servidor de actualizaciones debe usar HTTPS"},
        {"sin endpoint", [&] { entorno_.fijar("PLUMARA_ACTUALIZACIONES_URL", ""); },
         "Updater does not have any endpoints set."},
        {"redirección a http",
         [&] {
             // Back to HTTPS after the two rows above, so that the redirect is what gets refused.
             entorno_.fijar("PLUMARA_ACTUALIZACIONES_URL", s_.url(pendiente));
             s_.rutas({{pendiente, {{"ubicacion", s_.url("/otro.json", "http")}}}});
         },
         "no se ha podido consultar el servidor de actualizaciones"},
        {"manifiesto enorme",
         [&] {
             // One byte over the limit. The next row serves the same file again, so it has to come
             // after this one.
             escribir_texto(t_ / "enorme.json", std::string(pa::MAX_MANIFIESTO + 1, ' '));
             s_.rutas({{pendiente, {{"archivo", (t_ / "enorme.json").string()}}}});
         },
         "el manifiesto de actualizaciones es demasiado grande"},
        {"manifiesto enorme sin longitud",
         [&] {
             // Without an announced length the limit has to be enforced while the answer is being
             // read.
             s_.rutas(
                 {{pendiente, {{"archivo", (t_ / "enorme.json").string()}, {"sin_largo", true}}}});
         },
         "el manifiesto de actualizaciones es demasiado grande"},
        {"manifiesto que no es JSON",
         [&] {
             s_.rutas({{pendiente, {{"texto", "{"}}}});
         },
         "Could not fetch a valid release JSON from the remote"},
        {"sin esta plataforma",
         [&] {
             // The version is far above the running one, so the missing platform is the sole
             // reason for the error.
             s_.rutas({{pendiente, {{"texto", R"({"version":"9.0.0","plataformas":{}})"}}}});
         },
         "el manifiesto no ofrece un paquete para «linux-"},
        {"CA que no es de confianza",
         [&] {
             // Serves the good manifest again, so the certificate is the only thing left to fail.
             s_.rutas({{pendiente, {{"archivo", (t_ / "latest.json").string()}}}});
             entorno_.fijar("PLUMARA_ACTUALIZACIONES_CA", "");
         },
         "no se ha podido consultar el servidor de actualizaciones"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        c.preparar();
        auto r = llamar(d_, "actualizacion_buscar");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.cuerpo.rfind(c.error, 0), 0u) << r.cuerpo;
    }
    // Every failure left the update found first pending.
    entorno_.fijar("PLUMARA_ACTUALIZACIONES_CA", s_.ca());
    // The slot is shared with the command handlers, so it is read under its lock.
    std::lock_guard<std::mutex> l(e_.pendiente->cerrojo);
    ASSERT_TRUE(e_.pendiente->actualizacion);
    EXPECT_EQ(e_.pendiente->actualizacion->version, version);
}

TEST_F(ActualizarOrdenes, PaquetesQueNoSeInstalan) {
    const std::string version = "1.27.0+2400";
    Clave otra = nueva_clave(t_.ruta(), "otra");
    std::string cambiado = leer_texto(paquete_);
    // Flips one bit in the middle of the package; the signature in that row was made for the
    // unchanged file.
    cambiado[cambiado.size() / 2] ^= 1;
    escribir_texto(t_ / "cambiado.tgz", cambiado);
    struct Caso {
        const char *nombre;
        std::string firma;
        // Changes merged into the package's route by publicar(); {} leaves it serving the good
        // package.
        Json ruta;
        std::string error;
    };
    const Caso casos[] = {
        {"un byte cambiado",
         firma(version),
         {{"archivo", (t_ / "cambiado.tgz").string()}},
         "la firma de la actualización no es válida"},
        {"otra clave",
         firmar(otra, paquete_, "version:" + version),
         {},
         "la actualización está firmada con otra clave"},
        {"otra versión firmada",
         firma("1.27.0+2399"),
         {},
         "la firma no corresponde a la versión 1.27.0+2400 de la actualización"},
        {"el servidor falla",
         firma(version),
         {{"estado", 404}},
         "Download request failed with status: 404"},
        {"paquete por http",
         firma(version),
         {{"ubicacion", s_.url("/paquete.tgz", "http")}},
         "no se ha podido descargar la actualización"},
    };
    const auto antes = foto(t_ / "prefijo");
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        publicar(version, c.firma, c.ruta);
        // The search succeeds in all the rows, because the manifest itself is in order; the
        // signature and the package are not judged until the installation.
        ASSERT_TRUE(llamar(d_, "actualizacion_buscar").ok);
        auto r = llamar(d_, "actualizacion_instalar");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.cuerpo.rfind("No se ha podido instalar la actualización: " + c.error, 0), 0u)
            << r.cuerpo;
        EXPECT_EQ(foto(t_ / "prefijo"), antes);
        // A failed installation also uses up the pending update, which is why each row starts with
        // its own search.
        EXPECT_EQ(llamar(d_, "actualizacion_instalar").cuerpo, SIN_PENDIENTE);
        // Throws away the events of this row so that they do not pile up for the next.
        progreso();
    }
    // None of the failures may get as far as asking for a restart.
    EXPECT_TRUE(reiniciado_.empty());
}

TEST_F(ActualizarOrdenes, SinLongitudYDosInstalacionesALaVez) {
    const std::string version = "1.27.0+2400";
    // Without a length the total is unknown, and pieces of 4096 bytes make the download arrive in
    // many steps.
    publicar(version, firma(version), {{"sin_largo", true}, {"trozo", 4096}});
    ASSERT_TRUE(llamar(d_, "actualizacion_buscar").ok);
    std::promise<Respuesta> p1, p2;
    // Both calls are made before either answer is awaited, so they compete for the single pending
    // update.
    d_.invocar("actualizacion_instalar", Json::object(), [&](Respuesta r) { p1.set_value(r); });
    d_.invocar("actualizacion_instalar", Json::object(), [&](Respuesta r) { p2.set_value(r); });
    // Either call may win, so the answers are compared without regard to order: one installs and
    // the other finds nothing pending.
    std::multiset<std::string> respuestas = {p1.get_future().get().cuerpo,
                                             p2.get_future().get().cuerpo};
    EXPECT_EQ(respuestas,
              (std::multiset<std::string>{
                  SIN_PENDIENTE, "No se ha podido reiniciar Plumara: sin reinicio en la prueba"}));
    auto eventos = progreso();
    ASSERT_FALSE(eventos.empty());
    // An unknown total is reported as null in each event, while the count of bytes still ends at
    // the size of the package.
    for (const auto &ev : eventos)
        EXPECT_TRUE(ev["total"].is_null()) << ev.dump();
    EXPECT_EQ(eventos.back()["descargado"], fs::file_size(paquete_));
}

} // namespace

} // namespace prueba_actualizar

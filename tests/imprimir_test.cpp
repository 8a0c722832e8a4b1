/*
 * Tests the composition of pages for printing and the calls to the CUPS tools, with no printer
 * needed. The Cups fixture puts shell scripts named like the tools first on PATH; a test writes
 * the output they should give, runs the code and reads back the recorded arguments, environment
 * and spooled PDF. The composition tests open small PDFs whose pages carry short marks, save the
 * sheets and read them with outside tools, so the order and place of the marks tell which page
 * went where. Environment changes are process-wide and last as long as the objects that made them.
 */
#include "ordenes/imprimir.h"
#include "pdf_a_mano.h"
#include "soporte.h"
#include "soporte/ordenes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <csignal>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace prueba_imprimir {

using namespace plumara_app_lib;
using prueba::Abierto;
using prueba::Bytes;
using prueba::error;
using prueba::error_de;
using prueba::ok;
namespace fs = std::filesystem;

namespace {

// A variable of the test's environment, put back as it was afterwards.
class Variable {
public:
    Variable(const char *nombre, const std::string &valor) : nombre_(nombre) {
        // The old value is copied before setenv runs, since that call may invalidate the pointer
        // getenv returned.
        if (const char *v = std::getenv(nombre))
            antes_ = v;
        ::setenv(nombre, valor.c_str(), 1);
    }
    ~Variable() {
        if (antes_)
            ::setenv(nombre_, antes_->c_str(), 1);
        else
            ::unsetenv(nombre_);
    }
    // A copy would restore the variable a second time, possibly over a later change.
    Variable(const Variable &) = delete;
    Variable &operator=(const Variable &) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the uses here pass literals.
    const char *nombre_;
    // Empty when the variable did not exist, and the destructor then removes it instead of leaving
    // it set to an empty text.
    std::optional<std::string> antes_;
};

std::string leer_texto(const fs::path &p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void escribir_texto(const fs::path &p, const std::string &texto) {
    // The unnamed stream is closed at the end of the statement, so the file is complete when the
    // caller goes on.
    std::ofstream(p) << texto;
}

// Stand-ins for lpstat, lpoptions and lp first on PATH: canned output from files of the folder,
// arguments and environment recorded beside them, and a private TMPDIR to watch for spool files.
class Cups {
public:
    Cups()
        : path_("PATH", t_.ruta().string() + ":" + std::string(std::getenv("PATH"))),
          tmp_("TMPDIR", (crear(t_ / "tmp")).string()) {
        const std::string d = t_.ruta().string();
        // Appends its environment because a listing is expected to run lpstat three times, and the
        // test counts the lines. ${LC_ALL-sin} prints "sin" only when LC_ALL is unset, which tells
        // that apart from an empty value. The commands inside the scripts have absolute paths, so
        // they do not depend on PATH.
        script("lpstat", "/bin/echo \"$LANG|${LC_ALL-sin}\" >> " + d + "/lpstat.entorno\n" +
                             "case \"$1\" in\n-d) /bin/cat " + d + "/lpstat-d ;;\n-p) /bin/cat " +
                             d + "/lpstat-p ;;\n-e) /bin/cat " + d + "/lpstat-e ;;\nesac\n");
        // In "-p HP -l" the second argument is the printer, so each printer has a canned file of
        // its own, here lpoptions-HP.
        script("lpoptions", "/bin/echo \"$LANG|${LC_ALL-sin}\" > " + d +
                                "/lpoptions.entorno\n/usr/bin/printf '%s\\n' \"$@\" > " + d +
                                "/lpoptions.args\n/bin/cat \"" + d + "/lpoptions-$2\"\n");
        // The for loop leaves the last argument, the file to print, in f. The script notes the
        // mode of that file and of its folder and copies the file while lp runs, because the spool
        // is expected to be gone afterwards. The exit status comes from lp.estado, or is 0 without
        // that file.
        script("lp", "/usr/bin/printf '%s\\n' \"$@\" > " + d + "/lp.args\n" +
                         "/bin/echo \"$LANG|${LC_ALL-sin}\" > " + d + "/lp.entorno\n" +
                         "for a; do f=$a; done\n" + "/usr/bin/stat -c %a \"$f\" \"${f%/*}\" > " +
                         d + "/lp.permisos\n/bin/cp \"$f\" " + d + "/lp.pdf\n" + "[ -f " + d +
                         "/lp.salida ] && /bin/cat " + d + "/lp.salida\n" + "[ -f " + d +
                         "/lp.errores ] && /bin/cat " + d + "/lp.errores >&2\n" +
                         "exit $(/bin/cat " + d + "/lp.estado 2>/dev/null || /bin/echo 0)\n");
    }
    void fijar(const std::string &archivo, const std::string &texto) {
        escribir_texto(t_ / archivo, texto);
    }
    void quitar(const std::string &programa) { fs::remove(t_ / programa); }
    std::string leido(const std::string &archivo) { return leer_texto(t_ / archivo); }
    // The script recorded one argument per line, so an argument with spaces, such as the title,
    // comes back whole.
    std::vector<std::string> argumentos_lp() {
        std::vector<std::string> r;
        std::istringstream s(leido("lp.args"));
        for (std::string l; std::getline(s, l);)
            r.push_back(l);
        return r;
    }
    fs::path ruta(const std::string &archivo) { return t_ / archivo; }
    // The spool folders and files left in the temporary folder the program was given.
    std::vector<std::string> temporales() {
        std::vector<std::string> r;
        // Walks subfolders too, so a leftover folder and the file inside it both count; the prefix
        // leaves out anything else written to TMPDIR.
        for (auto &e : fs::recursive_directory_iterator(t_ / "tmp"))
            if (e.path().filename().string().rfind("plumara-impresion", 0) == 0)
                r.push_back(e.path().filename().string());
        return r;
    }

private:
    static fs::path crear(const fs::path &p) {
        fs::create_directories(p);
        return p;
    }
    void script(const std::string &nombre, const std::string &cuerpo) {
        escribir_texto(t_ / nombre, "#!/bin/sh\n" + cuerpo);
        // Without the execute permission the PATH lookup could not run the script.
        fs::permissions(t_ / nombre, fs::perms::owner_all);
    }
    // Declared before the two variables, whose values need its path: members are built in this
    // order and destroyed in reverse, so PATH and TMPDIR are restored before the folder goes.
    prueba::CarpetaTemporal t_;
    Variable path_, tmp_;
};

// A complete record, since a missing field is an error in the command. A key in cambios replaces
// the whole value; a {} in the case tables is a null Json, not an object, and leaves the defaults
// as they are.
Json opciones(Json cambios = Json::object()) {
    Json o = {
        {"paginas", nullptr},        {"subconjunto", "todas"}, {"orden_inverso", false},
        {"modo", "ajustar"},         {"por_hoja", {2, 1}},     {"poster", 2},
        {"papel", {595.28, 841.89}}, {"orientacion", "auto"},  {"contenido", "documento_marcas"}};
    if (cambios.is_object())
        o.update(cambios);
    return o;
}

// color and bandeja are absent on purpose: a job is valid without them, and the cases that need
// them add them.
Json envio(Json cambios = Json::object()) {
    Json e = {{"impresora", "HP"}, {"copias", 1},         {"intercalar", true},
              {"caras", "una"},    {"sin_escala", false}, {"titulo", "a.pdf"}};
    if (cambios.is_object())
        e.update(cambios);
    return e;
}

// "P1" … in the order pdftotext finds them on a page; `disposicion` reads it as laid out.
std::vector<std::string> marcas(const fs::path &pdf, int hoja, bool disposicion = false) {
    auto k = std::to_string(hoja);
    std::vector<std::string> args = {"pdftotext", "-f", k, "-l", k};
    if (disposicion)
        args.push_back("-layout");
    args.insert(args.end(), {pdf.string(), "-"});
    auto s = prueba::ejecutar(args).salida;
    std::vector<std::string> r;
    // A capital letter with optional digits, as a whole word: P1, A and K7 match, while Hola does
    // not. The pattern and the text need names of their own because the iterator keeps referring
    // to both.
    std::regex palabra("\\b[A-Z][0-9]*\\b");
    for (auto it = std::sregex_iterator(s.begin(), s.end(), palabra); it != std::sregex_iterator();
         ++it)
        r.push_back(it->str());
    return r;
}

// A one-page PDF, 200 × 200 points, showing A, B, C and D in its top-left, top-right,
// bottom-left and bottom-right corners (as stored), optionally turned and with a note.
Bytes esquinas(int giro, bool nota = false) {
    // Each Td moves from the start of the previous line: A at (20, 170), B at (170, 170), C at
    // (20, 20) and D at (170, 20). On a page 200 points wide and high that puts one letter in each
    // quarter.
    std::string contenido = "BT /F1 14 Tf 20 170 Td (A) Tj 150 0 Td (B) Tj -150 -150 Td (C) Tj "
                            "150 0 Td (D) Tj ET";
    // Objects are numbered by their place in the list, from 1, so inserting one in the middle
    // would break the references. The note is object 6: it is in the file either way, but the page
    // refers to it only when nota is set.
    std::vector<std::string> objetos = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Rotate " + std::to_string(giro) +
            " /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R" +
            (nota ? " /Annots [6 0 R]" : "") + " >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Length " + std::to_string(contenido.size()) + " >>\nstream\n" + contenido +
            "\nendstream",
        "<< /Type /Annot /Subtype /Text /Rect [50 50 70 70] /NM (nota-1) /Contents (hola) >>",
    };
    return prueba::pdf_objetos({objetos.begin(), objetos.end()});
}

// The composed document saved for the outside tools.
struct Compuesto {
    Json info;
    fs::path ruta;
};
// Composing opens a second document with an id of its own, and that one is saved, not the source.
// The default name is overwritten by the next call on the same Abierto.
Compuesto componer(Abierto &a, const Json &o, const std::string &nombre = "hojas.pdf") {
    auto info = ok(a.o("componer_impresion", {{"id", a.id}, {"opciones", o}}));
    // Indexing by "id" needs an object; any other answer gives the caller an empty record, with no
    // pages in it.
    if (!info.is_object())
        return {};
    auto ruta = a.t / nombre;
    ok(a.o("guardar", {{"id", info["id"]}, {"ruta", ruta.string()}}));
    return {info, ruta};
}

std::pair<double, double> tamano_hoja(const fs::path &pdf, int hoja) {
    auto k = std::to_string(hoja);
    auto s = prueba::ejecutar({"pdfinfo", "-f", k, "-l", k, pdf.string()}).salida;
    std::smatch m;
    // Matches a line such as "Page    1 size: 595.28 x 841.89 pts (A4)"; the + after the first
    // space takes up the padding before the number.
    std::regex re("Page +" + k + " size: +([0-9.]+) x ([0-9.]+)");
    // No match gives a size of 0 × 0, which fails the comparison with a real sheet.
    if (!std::regex_search(s, m, re))
        return {0, 0};
    return {std::stod(m[1]), std::stod(m[2])};
}

} // namespace

// d, p and e are the answers of lpstat to -d, -p and -e. The cases show the part of each: -e
// decides which printers are listed and in what order, -d names the default one and -p gives the
// state. Red appears only in -e, so its state is "en la red".
TEST(ImprimirImpresoras, ListaDesdeLpstat) {
    struct Caso {
        const char *nombre;
        std::string d, p, e;
        Json esperado;
    };
    // HP is also the beginning of HP_2, so matching only the start of a name would mix up their
    // states. The indented reason belongs to the line above it.
    const std::string p_normal = "printer HP is idle.  enabled since Mon 01 Jan\n"
                                 "printer HP_2 disabled since Mon 01 Jan -\n\treason unknown\n";
    // The default printer is the text between the first colon and the second, without blanks:
    // "destino: HP_2 : otra cosa" names HP_2. An answer with no colon names none, whatever its
    // words are.
    std::vector<Caso> casos = {
        {"predeterminada con dos puntos",
         "system default destination: HP\n",
         p_normal,
         "HP\n  HP_2  \n\nRed\n",
         {{{"nombre", "HP"}, {"predeterminada", true}, {"estado", "lista"}},
          {{"nombre", "HP_2"}, {"predeterminada", false}, {"estado", "detenida"}},
          {{"nombre", "Red"}, {"predeterminada", false}, {"estado", "en la red"}}}},
        {"sin predeterminada",
         "no system default destination\n",
         p_normal,
         "HP_2\n",
         {{{"nombre", "HP_2"}, {"predeterminada", false}, {"estado", "detenida"}}}},
        {"hasta los segundos dos puntos",
         "destino: HP_2 : otra cosa\n",
         p_normal,
         "HP\nHP_2\n",
         {{{"nombre", "HP"}, {"predeterminada", false}, {"estado", "lista"}},
          {{"nombre", "HP_2"}, {"predeterminada", true}, {"estado", "detenida"}}}},
        {"HP no toma la línea de HP_2",
         "",
         "printer HP_2 is idle.  enabled since x\nprinter HP now printing HP-12.  enabled\n",
         "HP\n",
         {{{"nombre", "HP"}, {"predeterminada", false}, {"estado", "ocupada"}}}},
        {"palabras en castellano",
         "",
         "la impresora HP está inactiva\n",
         "HP\n",
         {{{"nombre", "HP"}, {"predeterminada", false}, {"estado", "lista"}}}},
        {"sin impresoras", "", "", "", Json::array()},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        // A new fixture for each case: lpstat.entorno is appended to, so a shared one would also
        // hold the lines of earlier cases.
        Cups cups;
        cups.fijar("lpstat-d", c.d);
        cups.fijar("lpstat-p", c.p);
        cups.fijar("lpstat-e", c.e);
        EXPECT_EQ(Json(imprimir_ordenes::impresoras_sistema()), c.esperado);
        // One line per lpstat call, with LANG and LC_ALL both C, so that the words to be parsed do
        // not follow the user's language.
        EXPECT_EQ(cups.leido("lpstat.entorno"), "C|C\nC|C\nC|C\n");
    }
}

// A line of lpoptions -l is a key, a slash, a label, a colon and the values on offer, with *
// before the current one. Double-sided printing needs a Duplex value besides None, and colour a
// value besides grey: which one is selected does not matter.
TEST(ImprimirImpresoras, CapacidadesDesdeLpoptions) {
    struct Caso {
        const char *nombre;
        std::string salida;
        bool doble, color;
        std::vector<std::string> bandejas;
    };
    // ColorModel, when present, decides alone, so its single Gray wins over a print-color-mode
    // that offers color. Trays lose the automatic entry in whatever case it is written: *Auto
    // Tray1 Manual AUTO leaves Tray1 and Manual. The keys themselves must match in case, and a
    // line without a colon is passed over.
    std::vector<Caso> casos = {
        {"doble cara",
         "Duplex/2-Sided Printing: *None DuplexNoTumble DuplexTumble\n",
         true,
         false,
         {}},
        {"solo una cara", "Duplex/2-Sided Printing: *None\n", false, false, {}},
        {"solo grises", "ColorModel/Color Mode: *Gray\n", false, false, {}},
        {"color", "ColorModel/Color Mode: Gray *RGB\n", false, true, {}},
        {"print-color-mode sin ColorModel",
         "print-color-mode/Mode: *monochrome color\n",
         false,
         true,
         {}},
        {"ColorModel gris manda sobre print-color-mode",
         "ColorModel/Color Mode: *Gray\nprint-color-mode/Mode: *monochrome color\n",
         false,
         false,
         {}},
        {"bandejas sin automática",
         "PageSize/Media Size: *A4 Letter\nInputSlot/Media Source: *Auto Tray1 Manual AUTO\n",
         false,
         false,
         {"Tray1", "Manual"}},
        {"la clave distingue mayúsculas",
         "duplex/x: DuplexTumble\ninputslot/x: Tray1\n",
         false,
         false,
         {}},
        {"línea sin dos puntos", "Duplex/2-Sided Printing DuplexTumble\n", false, false, {}},
        {"impresora desconocida", "", false, false, {}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        Cups cups;
        cups.fijar("lpoptions-HP", c.salida);
        auto r = imprimir_ordenes::capacidades("HP");
        EXPECT_EQ(r.doble_cara, c.doble);
        EXPECT_EQ(r.color, c.color);
        std::vector<std::string> ids, nombres;
        for (auto &b : r.bandejas)
            ids.push_back(b.id), nombres.push_back(b.nombre);
        EXPECT_EQ(ids, c.bandejas);
        // A tray has no separate label here: its name and its identifier are both the value
        // lpoptions printed.
        EXPECT_EQ(nombres, c.bandejas);
        EXPECT_FALSE(r.propiedades);
        EXPECT_EQ(cups.leido("lpoptions.args"), "-p\nHP\n-l\n");
        // Unlike lpstat, this call is expected to see no LC_ALL at all: "sin" is what the script
        // prints for an unset variable.
        EXPECT_EQ(cups.leido("lpoptions.entorno"), "C|sin\n");
    }
}

// Goes through the commands instead of the functions, which also checks the JSON field names, and
// then repeats two of them with no tool to be found.
TEST(ImprimirImpresoras, OrdenesYHerramientasAusentes) {
    Cups cups;
    cups.fijar("lpstat-d", "system default destination: HP\n");
    cups.fijar("lpstat-p", "printer HP is idle.\n");
    cups.fijar("lpstat-e", "HP\n");
    cups.fijar("lpoptions-HP", "Duplex/2-Sided: *None DuplexTumble\n");
    {
        prueba::Ordenes o;
        EXPECT_EQ(ok(o("impresoras")),
                  Json({{{"nombre", "HP"}, {"predeterminada", true}, {"estado", "lista"}}}));
        EXPECT_EQ(ok(o("capacidades_impresora", {{"nombre", "HP"}})),
                  Json({{"doble_cara", true},
                        {"color", false},
                        {"bandejas", Json::array()},
                        {"propiedades", false}}));
        EXPECT_EQ(error(o("propiedades_impresora", {{"nombre", "HP"}})),
                  "Las propiedades de la impresora se ajustan en la configuración de impresoras "
                  "del sistema.");
    }
    prueba::CarpetaTemporal vacia;
    Variable path("PATH", vacia.ruta().string());
    prueba::Ordenes o;
    EXPECT_EQ(error(o("impresoras")),
              "no se pudo ejecutar lpstat (CUPS): No such file or directory");
    EXPECT_EQ(error(o("capacidades_impresora", {{"nombre", "HP"}})),
              "no se pudo ejecutar lpoptions (CUPS): No such file or directory");
}

// Each case changes a basic job and states the exact arguments lp must receive, together with the
// job id or the error that comes back.
TEST(ImprimirImpresoras, EnvioALp) {
    struct Caso {
        const char *nombre;
        Json cambios;
        std::string salida, errores;
        int estado = 0;
        std::vector<std::string> opciones; // between the title and the file
        // The number expected after -n, as text: a request for 0 copies becomes 1, and one for
        // 5000 becomes 999.
        std::string copias = "1";
        // The job id returned and the text of the exception; both stay empty when lp succeeds
        // without printing anything.
        std::string resultado, fallo;
    };
    const std::string aceptado = "request id is HP-42 (1 file(s))\n";
    // Choices that are not recognised are left out or fall back without an error: "Larga" with a
    // capital gives one-sided, and the trays "Tray 1" and "a/b" are not sent. Colour adds an
    // option only when it is false. The job id is looked for among the words of the answer: HP_2-7
    // belongs to another printer and HP-x is passed over, so the bare HP- is returned.
    std::vector<Caso> casos = {
        {"por defecto",
         {},
         aceptado,
         "",
         0,
         {"-o", "collate=true", "-o", "sides=one-sided"},
         "1",
         "HP-42",
         ""},
        {"copias 0 y doble cara larga",
         {{"copias", 0}, {"caras", "larga"}, {"intercalar", false}},
         aceptado,
         "",
         0,
         {"-o", "collate=false", "-o", "sides=two-sided-long-edge"},
         "1",
         "HP-42",
         ""},
        {"copias más allá del campo",
         {{"copias", 5000}, {"caras", "corta"}},
         aceptado,
         "",
         0,
         {"-o", "collate=true", "-o", "sides=two-sided-short-edge"},
         "999",
         "HP-42",
         ""},
        {"Larga en mayúscula es una cara",
         {{"copias", 3}, {"caras", "Larga"}},
         aceptado,
         "",
         0,
         {"-o", "collate=true", "-o", "sides=one-sided"},
         "3",
         "HP-42",
         ""},
        {"sin escala, grises y bandeja",
         {{"sin_escala", true}, {"color", false}, {"bandeja", "Tray1"}},
         aceptado,
         "",
         0,
         {"-o", "collate=true", "-o", "sides=one-sided", "-o", "print-scaling=none", "-o",
          "print-color-mode=monochrome", "-o", "InputSlot=Tray1"},
         "1",
         "HP-42",
         ""},
        {"bandejas que no se envían",
         {{"color", true}, {"bandeja", "Tray 1"}},
         aceptado,
         "",
         0,
         {"-o", "collate=true", "-o", "sides=one-sided"},
         "1",
         "HP-42",
         ""},
        {"bandeja con barra",
         {{"bandeja", "a/b"}},
         aceptado,
         "",
         0,
         {"-o", "collate=true", "-o", "sides=one-sided"},
         "1",
         "HP-42",
         ""},
        {"el trabajo de HP_2 no es de HP",
         {},
         "request id is HP_2-7 HP-x HP- (1 file(s))\n",
         "",
         0,
         {"-o", "collate=true", "-o", "sides=one-sided"},
         "1",
         "HP-",
         ""},
        {"sin salida", {}, "", "", 0, {"-o", "collate=true", "-o", "sides=one-sided"}, "1", "", ""},
        {"rechazado",
         {},
         "",
         "  lp: The printer or class does not exist.\n",
         1,
         {"-o", "collate=true", "-o", "sides=one-sided"},
         "1",
         "",
         "la impresora rechazó el trabajo: lp: The printer or class does not exist."},
    };
    const Bytes pdf = prueba::pdf_de_prueba({.paginas = 2});
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        Cups cups;
        cups.fijar("lp.salida", c.salida);
        cups.fijar("lp.errores", c.errores);
        cups.fijar("lp.estado", std::to_string(c.estado));
        Json j = envio({{"titulo", "Mi informe final.pdf"}});
        if (c.cambios.is_object())
            j.update(c.cambios);
        // Read from JSON as in a real request, so that absent fields such as color and bandeja go
        // through the reader too.
        auto e = plumara_core::leer_json<imprimir_ordenes::Envio>(j);
        std::string r, fallo;
        // Nothing is asserted inside: an unexpected exception then shows up as a difference in
        // fallo, with its text, and a missing one as an empty fallo.
        try {
            r = imprimir_ordenes::enviar_cups(pdf, e, 7);
        } catch (const std::exception &x) {
            fallo = plumara_core::texto_de(x);
        }
        EXPECT_EQ(r, c.resultado);
        EXPECT_EQ(fallo, c.fallo);
        auto args = cups.argumentos_lp();
        // Six fixed arguments and the file make seven; with fewer, the slices below would run
        // outside the list.
        ASSERT_GE(args.size(), 7u);
        std::vector<std::string> inicio(args.begin(), args.begin() + 6);
        EXPECT_EQ(inicio, (std::vector<std::string>{"-d", "HP", "-n", c.copias, "-t",
                                                    "Mi informe final.pdf"}));
        // Everything between the title and the file is compared in order, so an option too many
        // fails as well as a missing one.
        EXPECT_EQ(std::vector<std::string>(args.begin() + 6, args.end() - 1), c.opciones);
        // The file name joins the process id and the number passed to enviar_cups, here 7, which
        // keeps jobs sent at the same time apart.
        EXPECT_EQ(fs::path(args.back()).filename().string(),
                  "plumara-impresion-" + std::to_string(::getpid()) + "-7.pdf");
        // First the file, then its folder: only the owner can reach the document while it is
        // waiting.
        EXPECT_EQ(cups.leido("lp.permisos"), "600\n700\n");
        EXPECT_EQ(cups.leido("lp.entorno"), "C|sin\n");
        EXPECT_EQ(prueba::leer(cups.ruta("lp.pdf")), pdf);
        // Holds for the refused job too: the spool has to go on the error path as well.
        EXPECT_TRUE(cups.temporales().empty());
    }
}

TEST(ImprimirImpresoras, LpAusenteNoDejaArchivo) {
    Cups cups;
    cups.quitar("lp");
    fs::create_directories(cups.ruta("vacia"));
    Variable path("PATH", cups.ruta("vacia").string());
    auto e = plumara_core::leer_json<imprimir_ordenes::Envio>(envio());
    EXPECT_EQ(error_de([&] { imprimir_ordenes::enviar_cups(prueba::pdf_de_prueba(), e, 1); }),
              "no se pudo ejecutar lp (CUPS): No such file or directory");
    // The spool file is written before lp is started, so a failed start must remove it too.
    EXPECT_TRUE(cups.temporales().empty());
}

// A temporary folder that fills while the spool file is written: an error with a Spanish first
// layer, lp not run and nothing left behind. The child process mounts a 64 KiB tmpfs over TMPDIR
// in a mount namespace of its own; where that is not allowed, a file-size limit gives the same
// short write.
TEST(ImprimirImpresoras, CarpetaTemporalLlenaNoDejaNada) {
    Cups cups;
    const fs::path tmp = std::getenv("TMPDIR");
    // Outside TMPDIR, so it can be written when that folder is full, and the parent can read it
    // even though the tmpfs exists only for the child.
    const fs::path informe = cups.ruta("informe");
    auto e = plumara_core::leer_json<imprimir_ordenes::Envio>(envio());
    // 1 MiB is sixteen times the 64 KiB that either limit allows, so the write has to stop
    // partway.
    const Bytes grande(1 << 20, 'x');
    // The mount, the signal setting and the size limit affect only the child; the rest of the
    // tests run on in the parent unchanged.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Making every mount private first keeps the tmpfs from spreading to the parent's
        // namespace. If any of the three steps fails, the size limit below takes over.
        bool tmpfs = ::unshare(CLONE_NEWNS) == 0 &&
                     ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                     ::mount("plumara", tmp.c_str(), "tmpfs", 0, "size=64k") == 0;
        // Going past RLIMIT_FSIZE raises SIGXFSZ, which ends a process by default; ignored, it
        // lets the write fail with an error the code can report.
        if (!tmpfs) {
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit l{1 << 16, 1 << 16};
            ::setrlimit(RLIMIT_FSIZE, &l);
        }
        std::string texto = "sin error";
        try {
            imprimir_ordenes::enviar_cups(grande, e, 7);
        } catch (const std::exception &x) {
            texto = plumara_core::texto_de(x);
        }
        // The leftovers are counted here because the parent cannot see inside a tmpfs mounted in
        // the child's namespace.
        std::ofstream(informe) << texto << "\n" << cups.temporales().size() << "\n";
        ::_exit(0); // no destructors: the folders belong to the parent
    }
    int estado = 0;
    ASSERT_EQ(::waitpid(pid, &estado, 0), pid);
    // A child that crashed or let another kind of exception escape fails here, before its report
    // is read.
    ASSERT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
    std::istringstream s(leer_texto(informe));
    std::string texto, restos;
    std::getline(s, texto);
    std::getline(s, restos);
    // Only the first layer is fixed: the system's reason after it differs between a full disk and
    // a file that is too large.
    EXPECT_TRUE(texto.starts_with("no se pudo preparar la impresión en la carpeta temporal: "))
        << texto;
    EXPECT_EQ(restos, "0");
    EXPECT_FALSE(fs::exists(cups.ruta("lp.args")));
    // Covers the size-limit route, where the child wrote into the same folder the parent sees.
    EXPECT_TRUE(cups.temporales().empty());
}

TEST(ImprimirOrdenes, SeleccionYOrden) {
    struct Caso {
        const char *nombre;
        Json cambios;
        std::vector<std::vector<std::string>> hojas; // the marks of each sheet
        std::string fallo;
    };
    // Indexes start at 0 and keep the order asked for: {4, 0, 99} prints P5 and then P1, and 99 is
    // dropped from a document of 5 pages. Odd and even go by the page's number in the document,
    // not by its place in the selection: of pages 2, 3 and 4, "impares" leaves P3. Repeated pages
    // are printed repeatedly. When both the selection and the mode are wrong, the empty selection
    // is reported.
    std::vector<Caso> casos = {
        {"índices fuera se descartan", {{"paginas", {4, 0, 99}}}, {{"P5"}, {"P1"}}, ""},
        {"solo fuera", {{"paginas", {99}}}, {}, "no hay páginas que imprimir con esa selección"},
        {"pares", {{"subconjunto", "pares"}}, {{"P2"}, {"P4"}}, ""},
        {"pares al revés",
         {{"subconjunto", "pares"}, {"orden_inverso", true}},
         {{"P4"}, {"P2"}},
         ""},
        {"impares de un subconjunto",
         {{"subconjunto", "impares"}, {"paginas", {1, 2, 3}}},
         {{"P3"}},
         ""},
        {"repetidas", {{"paginas", {1, 1}}, {"modo", "real"}}, {{"P2"}, {"P2"}}, ""},
        {"modo desconocido", {{"modo", "Ajustar"}}, {}, "modo de impresión desconocido: Ajustar"},
        {"el subconjunto vacío va antes que el modo",
         {{"paginas", {0}}, {"subconjunto", "pares"}, {"modo", "x"}},
         {},
         "no hay páginas que imprimir con esa selección"},
    };
    Abierto a(prueba::pdf_de_prueba({.paginas = 5}));
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        // A first composition shows whether there is an error; the valid cases are composed again
        // by componer, which also saves the sheets.
        auto r = a.o("componer_impresion", {{"id", a.id}, {"opciones", opciones(c.cambios)}});
        if (!c.fallo.empty()) {
            EXPECT_EQ(error(r), c.fallo);
            continue;
        }
        auto hojas = componer(a, opciones(c.cambios));
        EXPECT_EQ(hojas.info["nombre"], "Impresión");
        ASSERT_EQ(hojas.info["paginas"].size(), c.hojas.size());
        for (size_t k = 0; k < c.hojas.size(); ++k)
            EXPECT_EQ(marcas(hojas.ruta, static_cast<int>(k) + 1), c.hojas[k]) << k;
        // Status 0 means that qpdf found neither errors nor warnings; warnings alone would give 3.
        EXPECT_EQ(prueba::ejecutar({"qpdf", "--check", hojas.ruta.string()}).estado, 0);
    }
    // The source is not touched and gets no undo step.
    auto info = ok(a.o("info_documento", {{"id", a.id}}));
    if (info.is_object()) {
        EXPECT_EQ(info["revision"], 1);
        EXPECT_EQ(info["deshacer"], nullptr);
    }
}

// por_hoja is columns and then rows: five pages at 2×1 need three sheets, the last with P5 alone,
// and the sheet turns landscape, while 1×2 keeps it upright. A 0 counts as 1. The booklet is
// landscape even when "vertical" is asked for. The poster factor is kept between 2 and 6, so 1
// gives 2 × 2 = 4 sheets and 9 gives 6 × 6 = 36.
TEST(ImprimirOrdenes, Disposiciones) {
    struct Caso {
        const char *nombre;
        Json cambios;
        std::vector<std::vector<std::string>> hojas; // read with -layout: rows, then columns
        std::pair<double, double> hoja;              // size of the first sheet, points
    };
    // A4 is 210 × 297 mm; at 72 points to 25.4 mm that is 595.28 × 841.89.
    const std::pair<double, double> a4{595.28, 841.89}, a4h{841.89, 595.28};
    // The pages of the test PDF measure 612 × 792. "reducir" compares them with the paper: they
    // fit within 612.4 × 792.4 and the sheet is expected at their own size, but they are wider
    // than A4 (612 against 595.28), which gives A4 sheets. Paper given as 841.89 × 595.28 still
    // comes out upright.
    std::vector<Caso> casos = {
        {"ajustar", {}, {{"P1"}, {"P2"}, {"P3"}, {"P4"}, {"P5"}}, a4},
        {"real", {{"modo", "real"}}, {{"P1"}, {"P2"}, {"P3"}, {"P4"}, {"P5"}}, {612, 792}},
        {"reducir sin páginas mayores",
         {{"modo", "reducir"}, {"papel", {612.4, 792.4}}},
         {{"P1"}, {"P2"}, {"P3"}, {"P4"}, {"P5"}},
         {612, 792}},
        {"reducir con páginas mayores",
         {{"modo", "reducir"}},
         {{"P1"}, {"P2"}, {"P3"}, {"P4"}, {"P5"}},
         a4},
        {"papel en cualquier orden",
         {{"papel", {841.89, 595.28}}},
         {{"P1"}, {"P2"}, {"P3"}, {"P4"}, {"P5"}},
         a4},
        {"varias 2×1 apaisada",
         {{"modo", "varias"}, {"por_hoja", {2, 1}}},
         {{"P1", "P2"}, {"P3", "P4"}, {"P5"}},
         a4h},
        {"varias 1×2 vertical",
         {{"modo", "varias"}, {"por_hoja", {1, 2}}},
         {{"P1", "P2"}, {"P3", "P4"}, {"P5"}},
         a4},
        {"varias 2×2 orientación forzada",
         {{"modo", "varias"}, {"por_hoja", {2, 2}}, {"orientacion", "horizontal"}},
         {{"P1", "P2", "P3", "P4"}, {"P5"}},
         a4h},
        {"varias 0×0 es una por hoja",
         {{"modo", "varias"}, {"por_hoja", {0, 0}}},
         {{"P1"}, {"P2"}, {"P3"}, {"P4"}, {"P5"}},
         a4},
        {"folleto de 5",
         {{"modo", "folleto"}, {"orientacion", "vertical"}},
         {{"P1"}, {"P2"}, {"P3"}, {"P4"}},
         a4h},
        {"folleto de 1", {{"modo", "folleto"}, {"paginas", {0}}}, {{"P1"}, {}}, a4h},
        {"folleto de 4",
         {{"modo", "folleto"}, {"paginas", {0, 1, 2, 3}}},
         {{"P4", "P1"}, {"P2", "P3"}},
         a4h},
        {"póster 1 cuenta como 2",
         {{"modo", "poster"}, {"poster", 1}, {"paginas", {0}}},
         {{}, {}, {}, {}},
         a4},
        {"póster 9 cuenta como 6",
         {{"modo", "poster"}, {"poster", 9}, {"paginas", {0}}},
         std::vector<std::vector<std::string>>(36),
         a4},
    };
    Abierto a(prueba::pdf_de_prueba({.paginas = 5}));
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        auto hojas = componer(a, opciones(c.cambios));
        // For the posters and the booklet of five, this count and the size of the first sheet are
        // all that is checked here; their lists of marks matter only for their length.
        ASSERT_EQ(hojas.info["paginas"].size(), c.hojas.size());
        auto [w, h] = tamano_hoja(hojas.ruta, 1);
        // Half a point of tolerance, since sizes may be rounded on their way through the PDF and
        // pdfinfo.
        EXPECT_NEAR(w, c.hoja.first, 0.5);
        EXPECT_NEAR(h, c.hoja.second, 0.5);
        // The poster and the booklet are checked for their pieces elsewhere.
        if (std::string(c.nombre).rfind("póster", 0) == 0 ||
            c.nombre == std::string("folleto de 5"))
            continue;
        for (size_t k = 0; k < c.hojas.size(); ++k)
            EXPECT_EQ(marcas(hojas.ruta, static_cast<int>(k) + 1, true), c.hojas[k]) << k;
        EXPECT_EQ(prueba::ejecutar({"qpdf", "--check", hojas.ruta.string()}).estado, 0);
    }
}

// Folded booklet of 5 pages: three blanks make 8, printed 8 1 | 2 7 | 6 3 | 4 5.
TEST(ImprimirOrdenes, FolletoDeCinco) {
    Abierto a(prueba::pdf_de_prueba({.paginas = 5}));
    auto hojas = componer(a, opciones({{"modo", "folleto"}}));
    // Eight places at two per side make four sides, each one a page of the composed document.
    ASSERT_EQ(hojas.info["paginas"].size(), 4u);
    // A blank leaves no mark, so the side holding 8 and 1 shows just P1; only the last side has
    // two.
    const std::vector<std::vector<std::string>> esperado = {{"P1"}, {"P2"}, {"P3"}, {"P4", "P5"}};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(marcas(hojas.ruta, k + 1, true), esperado[static_cast<size_t>(k)]) << k;
    // Left or right half: 8 and 7 and 6 are blank, so P1 is on the right of sheet 1, P2 on the
    // left of sheet 2, P3 on the right of sheet 3.
    auto x_de = [&](int hoja, const std::string &palabra) {
        auto k = std::to_string(hoja);
        auto s =
            prueba::ejecutar({"pdftotext", "-f", k, "-l", k, "-bbox", hojas.ruta.string(), "-"})
                .salida;
        std::smatch m;
        // With -bbox each word comes in a tag that holds its coordinates; [^>]*> skips the other
        // attributes up to the word itself.
        std::regex re("xMin=\"([0-9.]+)\"[^>]*>" + palabra + "<");
        return std::regex_search(s, m, re) ? std::stod(m[1]) : -1.0;
    };
    // The fold of a landscape A4 sheet, 420.945 points from its left edge.
    const double mitad = 841.89 / 2;
    EXPECT_GT(x_de(1, "P1"), mitad);
    EXPECT_LT(x_de(2, "P2"), mitad);
    EXPECT_GT(x_de(3, "P3"), mitad);
    EXPECT_LT(x_de(4, "P4"), mitad);
    EXPECT_GT(x_de(4, "P5"), mitad);
}

// Each poster sheet holds its piece and nothing else; on a turned page piece 0 is the displayed
// top-left corner.
TEST(ImprimirOrdenes, PosterPorPiezas) {
    struct Caso {
        int giro;
        std::vector<std::string> piezas;
    };
    // As stored, the corners read A B over C D. /Rotate turns clockwise: at 90 the left column, A
    // over C, becomes the top row as C A, with D B below, so the pieces taken row by row are C, A,
    // D, B.
    for (const auto &c : std::vector<Caso>{{0, {"A", "B", "C", "D"}},
                                           {90, {"C", "A", "D", "B"}},
                                           {180, {"D", "C", "B", "A"}},
                                           {270, {"B", "D", "A", "C"}}}) {
        SCOPED_TRACE(c.giro);
        Abierto a(esquinas(c.giro));
        auto hojas = componer(a, opciones({{"modo", "poster"}, {"poster", 2}}));
        // A factor of 2 cuts the page into two columns and two rows.
        ASSERT_EQ(hojas.info["paginas"].size(), 4u);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(marcas(hojas.ruta, k + 1), std::vector<std::string>{c.piezas[k]}) << k;
        EXPECT_EQ(prueba::ejecutar({"qpdf", "--check", hojas.ruta.string()}).estado, 0);
    }
}

// The note must be missing from the sheets and still present in the source. The four corners are
// read as well, so that leaving comments out cannot take page content with it.
TEST(ImprimirOrdenes, ComentariosFueraConDocumento) {
    Abierto a(esquinas(0, true));
    auto hojas = componer(a, opciones({{"modo", "real"}, {"contenido", "documento"}}));
    EXPECT_EQ(ok(a.o("anotaciones", {{"id", hojas.info["id"]}})), Json::array());
    EXPECT_EQ(ok(a.o("anotaciones", {{"id", a.id}})).size(), 1u);
    EXPECT_EQ(marcas(hojas.ruta, 1), (std::vector<std::string>{"A", "B", "C", "D"}));
}

// With "documento_marcas" the comments are drawn into the sheets, whatever the layout.
TEST(ImprimirOrdenes, ComentariosDibujadosEnLasHojas) {
    Abierto a(esquinas(0));
    // Z9 appears in no page content, so finding it in the sheets can only come from this comment.
    ok(a.o("agregar_anotacion", {{"id", a.id},
                                 {"nueva",
                                  {{"pagina", 0},
                                   {"tipo", "CuadroTexto"},
                                   {"caja", {60, 80, 160, 120}},
                                   {"geometria", {{"Texto", {{"texto", "Z9"}, {"tamano", 14}}}}},
                                   {"color", nullptr},
                                   {"contenido", "Z9"},
                                   {"autor", "yo"}}}}));
    for (const char *modo : {"ajustar", "real", "varias", "folleto", "poster"}) {
        SCOPED_TRACE(modo);
        auto hojas = componer(a, opciones({{"modo", modo}}), std::string(modo) + ".pdf");
        // Reads all the sheets at once, because the page with the comment lands in a different
        // place in each layout.
        auto texto = prueba::ejecutar({"pdftotext", hojas.ruta.string(), "-"}).salida;
        EXPECT_NE(texto.find("Z9"), std::string::npos) << texto;
        EXPECT_EQ(prueba::ejecutar({"qpdf", "--check", hojas.ruta.string()}).estado, 0);
    }
    // The document itself keeps its comment as an annotation.
    EXPECT_EQ(ok(a.o("anotaciones", {{"id", a.id}})).size(), 1u);
}

// Filled form fields print under both contents, whatever the layout: a text field, and a list
// box whose filling leaves it without an appearance.
TEST(ImprimirOrdenes, CamposRellenosEnLasHojas) {
    Abierto a(esquinas(0));
    // caja gives two opposite corners, and op the choices of a list, empty for a text field.
    auto campo = [](const char *nombre, const char *tipo, std::array<float, 4> caja,
                    std::vector<std::string> op) {
        return Json{{"nombre", nombre},    {"tipo", tipo},        {"pagina", 0},
                    {"caja", caja},        {"opciones", op},      {"tamano", 12},
                    {"multilinea", false}, {"obligatorio", false}};
    };
    ok(a.o("crear_campo",
           {{"id", a.id}, {"campo", campo("nombre", "Texto", {20, 60, 110, 80}, {})}}));
    ok(a.o("crear_campo",
           {{"id", a.id}, {"campo", campo("lista", "Lista", {120, 60, 190, 110}, {"L4", "M5"})}}));
    // The arrays are spelled out because nlohmann turns a braced list of pairs that begin with a
    // text into an object, and the command takes a list of name and value.
    ok(a.o("rellenar_campos", {{"id", a.id},
                               {"valores", Json::array({Json::array({"nombre", "K7"}),
                                                        Json::array({"lista", "M5"})})}}));
    // Form fields are annotations in a PDF too, so "documento", which drops comments, must still
    // keep what was filled in.
    for (const char *contenido : {"documento", "documento_marcas"})
        for (const char *modo : {"real", "ajustar", "varias"}) {
            SCOPED_TRACE(std::string(contenido) + " " + modo);
            auto hojas = componer(a, opciones({{"modo", modo}, {"contenido", contenido}}),
                                  std::string(contenido) + modo + ".pdf");
            auto texto = prueba::ejecutar({"pdftotext", hojas.ruta.string(), "-"}).salida;
            // K7 stands for the text field and M5 for the option chosen in the list box.
            for (const char *valor : {"K7", "M5"})
                EXPECT_NE(texto.find(valor), std::string::npos) << valor << " en:\n" << texto;
            EXPECT_EQ(prueba::ejecutar({"qpdf", "--check", hojas.ruta.string()}).estado, 0);
        }
    // The document itself keeps its form.
    EXPECT_EQ(ok(a.o("formulario", {{"id", a.id}}))["campos"].size(), 2u);
}

// A document that forbids printing is neither composed nor sent until its permissions password
// is given, and its sheets keep its protection.
TEST(ImprimirOrdenes, PermisoDeImprimir) {
    Cups cups;
    cups.fijar("lp.salida", "request id is HP-3 (1 file(s))\n");
    // The opening password is empty, so the document opens without asking; --print=none takes away
    // the right to print until the other password is given.
    auto pdf = prueba::con_qpdf(prueba::pdf_de_prueba({.paginas = 2}),
                                {"--encrypt", "", "dueno", "256", "--print=none", "--"});
    Abierto a(pdf);
    EXPECT_EQ(error(a.o("componer_impresion", {{"id", a.id}, {"opciones", opciones()}})),
              "PERMISOS");
    EXPECT_EQ(error(a.o("enviar_impresion", {{"id", a.id}, {"envio", envio()}})), "PERMISOS");
    // The refusal has to come before lp is started, not from lp.
    EXPECT_FALSE(fs::exists(cups.ruta("lp.args")));

    ok(a.o("desbloquear_permisos", {{"id", a.id}, {"contrasena", "dueno"}}));
    // The same request as before, now accepted: unlocking acts on the open document, with no need
    // to open it again.
    auto info = ok(a.o("componer_impresion", {{"id", a.id}, {"opciones", opciones()}}));
    ASSERT_TRUE(info.is_object());
    EXPECT_EQ(info["protegido"], true);
    // The sheets cannot be saved as an unprotected copy.
    auto copia = a.t / "hojas.pdf";
    // Saving may be refused. If it is accepted, the copy must still be encrypted and still deny
    // printing.
    if (a.o("guardar", {{"id", info["id"]}, {"ruta", copia.string()}}).contains("ok")) {
        EXPECT_EQ(prueba::pdfinfo(copia)["Encrypted"].rfind("yes (print:no", 0), 0u)
            << prueba::pdfinfo(copia)["Encrypted"];
    }
    // The sheets can be sent without giving the password again, although they are a separate
    // document marked as protected.
    EXPECT_EQ(ok(a.o("enviar_impresion", {{"id", info["id"]}, {"envio", envio()}})), "HP-3");
    // Shows that what lp received is a PDF qpdf can read, with both pages.
    EXPECT_EQ(prueba::paginas_qpdf(prueba::leer(cups.ruta("lp.pdf"))), 2);
}

TEST(ImprimirOrdenes, ArgumentosYEnvioDelCompuesto) {
    Cups cups;
    cups.fijar("lp.salida", "request id is HP-9 (1 file(s))\n");
    Abierto a(prueba::pdf_de_prueba({.paginas = 5}));
    auto info = ok(
        a.o("componer_impresion", {{"id", a.id}, {"opciones", opciones({{"paginas", {1, 2}}})}}));
    ASSERT_TRUE(info.is_object());
    // Expected from the start, though nobody has edited the sheets.
    EXPECT_EQ(info["modificado"], true);
    EXPECT_EQ(ok(a.o("enviar_impresion", {{"id", info["id"]}, {"envio", envio()}})), "HP-9");
    auto recibido = cups.ruta("lp.pdf");
    // Indexes 1 and 2 are the second and third pages, so the file given to lp begins with P2 and
    // not with P1.
    EXPECT_EQ(marcas(recibido, 1), std::vector<std::string>{"P2"});
    EXPECT_EQ(marcas(recibido, 2), std::vector<std::string>{"P3"});
    EXPECT_TRUE(cups.temporales().empty());

    struct Caso {
        const char *orden;
        Json args;
        std::string fallo;
    };
    // The messages are compared in full. With only "modo" given, paginas is missing too, but the
    // error names subconjunto; 256 in por_hoja is one more than an unsigned 8-bit number holds.
    for (const auto &c : std::vector<Caso>{
             {"componer_impresion",
              {{"id", 99}, {"opciones", opciones()}},
              "no hay ningún documento abierto con id 99"},
             {"enviar_impresion",
              {{"id", 99}, {"envio", envio()}},
              "no hay ningún documento abierto con id 99"},
             {"componer_impresion",
              {{"id", a.id}, {"opciones", {{"modo", "real"}}}},
              "invalid args `opciones` for command `componer_impresion`: missing field "
              "`subconjunto`"},
             {"enviar_impresion",
              {{"id", a.id}, {"envio", {{"impresora", "HP"}}}},
              "invalid args `envio` for command `enviar_impresion`: missing field `copias`"},
             {"componer_impresion",
              {{"id", a.id}, {"opciones", opciones({{"por_hoja", {2, 256}}})}},
              "invalid args `opciones` for command `componer_impresion`: invalid value: "
              "integer `256`, out of range"},
         }) {
        SCOPED_TRACE(c.fallo);
        EXPECT_EQ(error(a.o(c.orden, c.args)), c.fallo);
    }
    // The array form of both records.
    Json lista = Json::array();
    const Json objeto = opciones({{"paginas", {4}}});
    // The array form carries no names: each value is known by its place, so the object must be
    // walked in the order of the record's fields.
    for (const auto &v : objeto)
        lista.push_back(v);
    auto por_lista = ok(a.o("componer_impresion", {{"id", a.id}, {"opciones", lista}}));
    ASSERT_TRUE(por_lista.is_object());
    // Page 5 alone gives one sheet, so the selection was read from its place in the list; without
    // it there would be five.
    EXPECT_EQ(por_lista["paginas"].size(), 1u);
}

} // namespace prueba_imprimir

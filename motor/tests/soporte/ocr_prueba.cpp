/*
 * Puts a shell script in the place of Tesseract and talks to it through small files in one
 * temporary folder. The test writes what the next runs must print, return or wait for; the script
 * writes down how it was called; the reading methods load those records afterwards. Environment
 * variables lead the code under test to the script and are put back when the object goes.
 */
#include "ocr_prueba.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace prueba {

namespace {

void escribir_texto(const std::filesystem::path &ruta, const std::string &texto) {
    std::ofstream(ruta, std::ios::binary) << texto;
}

std::string leer_texto(const std::filesystem::path &ruta) {
    auto b = leer(ruta);
    return std::string(b.begin(), b.end());
}

} // namespace

// The old value is copied before the change, since setenv may invalidate the pointer from getenv.
// `nombre` itself is kept as a pointer and must outlive the object, as a literal does.
Variable::Variable(const char *nombre, const std::optional<std::string> &valor) : nombre_(nombre) {
    if (const char *v = std::getenv(nombre))
        antes_ = v;
    if (valor)
        setenv(nombre, valor->c_str(), 1);
    else
        unsetenv(nombre);
}

// A variable that was unset is removed again rather than left empty. Nested scopes undo correctly
// because they end in reverse order.
Variable::~Variable() {
    if (antes_)
        setenv(nombre_, antes_->c_str(), 1);
    else
        unsetenv(nombre_);
}

const std::string CABECERA_TSV = "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\t"
                                 "top\twidth\theight\tconf\ttext\n";

std::string fila_tsv(int bloque, int parrafo, int linea, int x, int y, int w, int h, double conf,
                     const std::string &texto) {
    std::ostringstream s;
    s << "5\t1\t" << bloque << '\t' << parrafo << '\t' << linea << "\t1\t" << x << '\t' << y << '\t'
      << w << '\t' << h << '\t' << conf << '\t' << texto;
    return s.str();
}

// `t_` is declared before the variables, so the folder exists when their values are made and is
// removed after they have been restored.
TesseractSimulado::TesseractSimulado()
    : programa_("PLUMARA_TESSERACT", (t_ / "tesseract").string()),
      datos_("PLUMARA_TESSDATA", (t_ / "modelos").string()), tmp_("TMPDIR", (t_ / "tmp").string()) {
    // The script finds its files through its own path. Each run overwrites args, modo and omp but
    // appends to pids. Its first argument must be the image, whose mode it records.
    escribir_texto(t_ / "tesseract", "#!/bin/sh\n"
                                     "d=\"$(dirname \"$0\")\"\n"
                                     "printf '%s\\n' \"$@\" > \"$d/args\"\n"
                                     "stat -c %a \"$1\" > \"$d/modo\"\n"
                                     "printf '%s\\n' \"$OMP_THREAD_LIMIT\" > \"$d/omp\"\n"
                                     "echo $$ >> \"$d/pids\"\n"
                                     "[ -f \"$d/errores\" ] && cat \"$d/errores\" >&2\n"
                                     // exec: the process started is the one that sleeps.
                                     "[ -f \"$d/espera\" ] && exec sleep \"$(cat \"$d/espera\")\"\n"
                                     "cat \"$d/tsv\"\n"
                                     "exit $(cat \"$d/estado\")\n");
    ::chmod((t_ / "tesseract").c_str(), 0755);
    std::filesystem::create_directories(t_ / "modelos");
    std::filesystem::create_directories(t_ / "tmp");
    for (auto n : {"spa.traineddata", "eng.traineddata", "osd.traineddata"})
        escribir_texto(t_ / "modelos" / n, "");
    // Leaves a valid answer from the start: the header alone and exit code 0.
    respuesta({});
}

// Stays in force for every run until the next call.
void TesseractSimulado::respuesta(const std::vector<std::string> &filas, int estado,
                                  const std::string &errores) {
    std::string tsv = CABECERA_TSV;
    for (auto &f : filas)
        tsv += f + "\n";
    escribir_texto(t_ / "tsv", tsv);
    escribir_texto(t_ / "estado", std::to_string(estado));
    // The script prints this file whenever it exists, so one left from an earlier call must go.
    std::filesystem::remove(t_ / "errores");
    if (!errores.empty())
        escribir_texto(t_ / "errores", errores);
}

// Throws when nothing has run yet, as the file is missing then. An argument with a line feed in it
// comes back as several.
std::vector<std::string> TesseractSimulado::argumentos() const {
    std::vector<std::string> r;
    std::istringstream s(leer_texto(t_ / "args"));
    for (std::string l; std::getline(s, l);)
        r.push_back(l);
    return r;
}

// The pause lasts until a call with nothing removes it.
void TesseractSimulado::esperar(std::optional<double> segundos) {
    std::filesystem::remove(t_ / "espera");
    if (segundos)
        escribir_texto(t_ / "espera", std::to_string(*segundos));
}

std::vector<pid_t> TesseractSimulado::procesos() const {
    std::vector<pid_t> r;
    // Before the first run there is no file, which means no processes.
    if (!std::filesystem::exists(t_ / "pids"))
        return r;
    std::istringstream s(leer_texto(t_ / "pids"));
    for (pid_t p; s >> p;)
        r.push_back(p);
    return r;
}

std::string TesseractSimulado::hilos() const {
    return leer_texto(t_ / "omp");
}

std::string TesseractSimulado::modo() const {
    return leer_texto(t_ / "modo");
}

size_t TesseractSimulado::temporales() const {
    size_t n = 0;
    // The comparison adds 1 for a name with the prefix and 0 for others.
    for (auto &e : std::filesystem::directory_iterator(t_ / "tmp"))
        n += e.path().filename().string().starts_with("plumara-ocr-");
    return n;
}

} // namespace prueba

/*
 * Prints a notice to standard error and exits with status 1.
 */
#include "lib.h"

#include <cstdio>
#include <cstdlib>

namespace plumara_app_lib {

void run(int, char **) {
    std::fputs("Plumara: esta compilación aún no incluye la ventana de la aplicación\n", stderr);
    std::exit(1);
}

} // namespace plumara_app_lib

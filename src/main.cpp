/*
 * Hands the command line to ejecutar; returning normally gives status 0.
 */
#include "programa.h"

int main(int argc, char **argv) {
    plumara_app_lib::ejecutar(argc, argv);
}

#include "lib.h"

int main(int argc, char **argv) {
    plumara_app_lib::run(argc, argv);
}

#pragma once

// Replacing the installed tree with a verified package: a gzip tar of `bin/plumara` and
// `lib/plumara/…`, unpacked into staging folders beside the installed ones and swapped in.

#include <filesystem>

namespace plumara_actualizar {

// The prefix of the installed copy whose program is at `programa` (`<prefix>/bin/plumara`
// beside the folder `<prefix>/lib/plumara`); fails for a copy that is not installed so.
std::filesystem::path prefijo_instalado(const std::filesystem::path &programa);

// Unpacks the package read from the start of `fd` and puts it in place of `<prefijo>/bin/plumara`
// and `<prefijo>/lib/plumara`. Any failure leaves the installed tree as it was, with no staging
// folder left.
void instalar(int fd, const std::filesystem::path &prefijo);

} // namespace plumara_actualizar

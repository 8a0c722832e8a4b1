#pragma once

// The program's own files installed beside it: <folder of the executable>/../lib/plumara holds
// pdfium/libpdfium.so and tesseract/tesseract; <…>/../share/plumara holds tessdata/spa.traineddata
// and the program's fonts.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plumara_app_lib::paquete {

// The variables to set: for each of PLUMARA_PDFIUM, PLUMARA_TESSDATA and PLUMARA_TESSERACT that
// `definida` says is unset (an empty value counts as set) and whose file exists under the
// resources folder of `carpeta_ejecutable`, the name and its value.
std::vector<std::pair<std::string, std::string>>
variables(const std::filesystem::path &carpeta_ejecutable,
          const std::function<bool(const char *)> &definida);

// Sets them for this process; does nothing when the executable's folder cannot be found.
void preparar_entorno();

} // namespace plumara_app_lib::paquete

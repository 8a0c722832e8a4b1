#pragma once

namespace plumara_app_lib {

// Starts the application and runs its event loop; the process ends with it.
[[noreturn]] void ejecutar(int argc, char **argv);

} // namespace plumara_app_lib

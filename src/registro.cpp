#include "registro.h"

#include "arranque.h"
#include "comandos.h"

namespace plumara_app_lib {

void registrar_todas(Despachador &d, Estado &e) {
    registrar_arranque(d, e);
    comandos::registrar_comandos(d, e);
}

} // namespace plumara_app_lib

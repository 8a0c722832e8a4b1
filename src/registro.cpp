#include "registro.h"

#include "arranque.h"
#include "comandos.h"
#include "crear.h"
#include "revisar.h"
#include "servicios.h"

namespace plumara_app_lib {

void registrar_todas(Despachador &d, Estado &e) {
    d.conectar_motor(e.motor);
    registrar_arranque(d, e);
    comandos::registrar_comandos(d, e);
    revisar::registrar_revisar(d, e);
    servicios::registrar_servicios(d, e);
    crear::registrar_crear(d, e);
}

} // namespace plumara_app_lib

#include "registro.h"

#include "arranque.h"
#include "comandos.h"
#include "editar_enlaces.h"
#include "revisar.h"
#include "servicios.h"

namespace plumara_app_lib {

void registrar_todas(Despachador &d, Estado &e) {
    d.conectar_motor(e.motor);
    registrar_arranque(d, e);
    comandos::registrar_comandos(d, e);
    revisar::registrar_revisar(d, e);
    servicios::registrar_servicios(d, e);
    editar_enlaces::registrar_editar_enlaces(d, e);
}

} // namespace plumara_app_lib

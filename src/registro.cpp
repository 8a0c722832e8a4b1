#include "registro.h"

#include "arranque.h"
#include "comandos.h"
#include "propiedades.h"
#include "revisar.h"
#include "seguridad_ordenes.h"
#include "servicios.h"

namespace plumara_app_lib {

void registrar_todas(Despachador &d, Estado &e) {
    d.conectar_motor(e.motor);
    registrar_arranque(d, e);
    comandos::registrar_comandos(d, e);
    revisar::registrar_revisar(d, e);
    servicios::registrar_servicios(d, e);
    propiedades::registrar_propiedades(d, e);
    seguridad_ordenes::registrar_seguridad(d, e);
}

} // namespace plumara_app_lib

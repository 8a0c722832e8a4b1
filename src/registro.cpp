#include "registro.h"

#include "actualizar.h"
#include "arranque.h"
#include "comandos.h"
#include "comandos_parrafos.h"
#include "convertir.h"
#include "crear.h"
#include "editar.h"
#include "firmar.h"
#include "imprimir.h"
#include "ocr_censura.h"
#include "propiedades.h"
#include "revisar.h"
#include "revisar_formularios.h"
#include "seguridad_ordenes.h"
#include "servicios.h"
#include "servicios_capas.h"

namespace plumara_app_lib {

void registrar_todas(Despachador &d, Estado &e) {
    d.conectar_motor(e.motor);
    registrar_arranque(d, e);
    comandos::registrar_comandos(d, e);
    comandos::registrar_parrafos(d, e);
    revisar::registrar_revisar(d, e);
    revisar::registrar_formularios(d, e);
    servicios::registrar_servicios(d, e);
    servicios_capas::registrar_servicios_capas(d, e);
    propiedades::registrar_propiedades(d, e);
    seguridad_ordenes::registrar_seguridad(d, e);
    crear::registrar_crear(d, e);
    editar::registrar_editar(d, e);
    convertir::registrar_convertir(d, e);
    ocr_censura::registrar_ocr_censura(d, e);
    actualizar::registrar_actualizar(d, e);
    imprimir::registrar_imprimir(d, e);
    firmar::registrar_firmar(d, e);
}

} // namespace plumara_app_lib

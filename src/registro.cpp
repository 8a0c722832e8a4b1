#include "registro.h"

#include "ordenes/actualizar.h"
#include "ordenes/arranque.h"
#include "ordenes/capas.h"
#include "ordenes/censura.h"
#include "ordenes/comparar.h"
#include "ordenes/convertir.h"
#include "ordenes/crear.h"
#include "ordenes/documento.h"
#include "ordenes/edicion.h"
#include "ordenes/exportar.h"
#include "ordenes/firma.h"
#include "ordenes/formularios.h"
#include "ordenes/imprimir.h"
#include "ordenes/limpiar.h"
#include "ordenes/ocr.h"
#include "ordenes/optimizar.h"
#include "ordenes/paginas.h"
#include "ordenes/parrafos.h"
#include "ordenes/propiedades.h"
#include "ordenes/seguridad.h"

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
    optimizar::registrar_optimizar(d, e);
    editar::registrar_editar(d, e);
    limpiar::registrar_limpiar(d, e);
    comparar::registrar_comparar(d, e);
    convertir::registrar_convertir(d, e);
    censura_ordenes::registrar_censura(d, e);
    ocr_ordenes::registrar_ocr(d, e);
    actualizar::registrar_actualizar(d, e);
    imprimir::registrar_imprimir(d, e);
    firmar::registrar_firmar(d, e);
}

} // namespace plumara_app_lib

/*
 * Fills one dispatcher with the commands of the application. The engine is connected first, and
 * then the area registrars run one after another with the same dispatcher and the same state. The
 * caller must have started the engine and stored it in the state beforehand, as ejecutar() does.
 * An area added to the program needs both its include and its call here, or its commands stay
 * unknown to the dispatcher.
 */
#include "registro.h"

#include "ordenes/actualizar.h"
#include "ordenes/anotaciones.h"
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
#include "ordenes/texto.h"

namespace plumara_app_lib {

void registrar_todas(Despachador &d, Estado &e) {
    // Comes before the area registrars, so the dispatcher already has its engine when the first
    // command is added.
    d.conectar_motor(e.motor);
    actualizar_ordenes::registrar(d, e);
    anotaciones_ordenes::registrar(d, e);
    arranque_ordenes::registrar(d, e);
    capas_ordenes::registrar(d, e);
    censura_ordenes::registrar(d, e);
    comparar_ordenes::registrar(d, e);
    convertir_ordenes::registrar(d, e);
    crear_ordenes::registrar(d, e);
    documento_ordenes::registrar(d, e);
    edicion_ordenes::registrar(d, e);
    exportar_ordenes::registrar(d, e);
    firma_ordenes::registrar(d, e);
    formularios_ordenes::registrar(d, e);
    imprimir_ordenes::registrar(d, e);
    limpiar_ordenes::registrar(d, e);
    ocr_ordenes::registrar(d, e);
    optimizar_ordenes::registrar(d, e);
    paginas_ordenes::registrar(d, e);
    parrafos_ordenes::registrar(d, e);
    propiedades_ordenes::registrar(d, e);
    seguridad_ordenes::registrar(d, e);
    texto_ordenes::registrar(d, e);
}

} // namespace plumara_app_lib

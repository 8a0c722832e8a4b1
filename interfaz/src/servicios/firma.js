// Digital signatures (src/ordenes/firma.cpp).

/** @typedef {import('./documento.js').InfoDocumento} InfoDocumento */

/**
 * A certificate offered for signing.
 * @typedef {object} Certificado
 * @property {'archivo'|'llavero'} origen
 * @property {string} nombre
 * @property {string} emisor
 * @property {string} id the file's path, or the store certificate's SHA-1 fingerprint in hex
 * @property {number|null} caduca seconds since 1970; null for store certificates
 * @property {string} dn
 */

/**
 * @typedef {object} AparienciaPeticion
 * @property {'ninguno'|'nombre'|'imagen'} grafico
 * @property {number[]|null} imagen
 * @property {boolean} mostrar_nombre
 * @property {boolean} mostrar_fecha
 * @property {boolean} mostrar_motivo
 * @property {boolean} mostrar_ubicacion
 * @property {boolean} mostrar_dn
 * @property {boolean} mostrar_version
 * @property {boolean} etiquetas
 * @property {number[]|null} logotipo
 * @property {'auto'|'ltr'|'rtl'} direccion
 * @property {number} zona_minutos
 */

/**
 * @typedef {object} PeticionFirma
 * @property {'archivo'|'llavero'} origen
 * @property {string} id
 * @property {string|null} contrasena the file's password or the store's PIN
 * @property {number} pagina 0-based
 * @property {number[]|null} caja view coordinates
 * @property {string} motivo
 * @property {string} ubicacion
 * @property {string|null} tsa
 * @property {boolean} ltv
 * @property {number|null} certificar 1 to 3, null for approval
 * @property {'invisible'|'estandar'} aspecto
 * @property {null} imagen
 * @property {null} nombre
 * @property {string|null} campo
 * @property {AparienciaPeticion|null} apariencia
 */

/**
 * @typedef {object} FirmaValidada
 * @property {string} campo
 * @property {string} tipo
 * @property {string|null} firmante
 * @property {string|null} emisor
 * @property {string|null} fecha PDF date text
 * @property {string|null} motivo
 * @property {string|null} ubicacion
 * @property {string|null} sello
 * @property {boolean} integridad
 * @property {boolean} firma_valida
 * @property {boolean} cubre_documento
 * @property {string[]} cadena
 * @property {boolean} cadena_confiable
 * @property {boolean} ltv
 * @property {'Valida'|'ValidaConAvisos'|'Desconocida'|'NoValida'} estado
 * @property {string[]} errores
 * @property {string[]} avisos
 * @property {string[]} cambios
 */

/** @param {(orden: string, args?: object) => Promise<any>} o */
export function servicioFirma(o) {
  return {
    /** @returns {Promise<Certificado[]>} */
    certificadosSistema: () => o('certificados_sistema'),
    /** @returns {Promise<Certificado>} */
    certificadoArchivo: (ruta, contrasena) => o('certificado_archivo', { ruta, contrasena }),
    /**
     * @param {PeticionFirma} peticion
     * @returns {Promise<{documento: InfoDocumento, ltv: string|null}>}
     */
    firmarCertificado: (id, peticion) => o('firmar_certificado', { id, peticion }),
    /** @returns {Promise<InfoDocumento>} */
    sellarDocumento: (id, tsa) => o('sellar_documento', { id, tsa }),
    /** The document's signatures as PDFium lists them, without validating them. @returns {Promise<object[]>} */
    firmasDocumento: (id) => o('firmas', { id }),
    /** @returns {Promise<FirmaValidada[]>} */
    validarFirmas: (id, raices, enLinea) => o('validar_firmas', { id, raices, enLinea }),
    /**
     * @param {AparienciaPeticion} apariencia
     * @param {{nombre: string, dn: string, motivo: string|null, ubicacion: string|null}} datos
     * @returns {Promise<number[]>} PNG bytes
     */
    vistaApariencia: (apariencia, datos, ancho, alto, px) =>
      o('vista_apariencia_firma', { apariencia, datos, ancho, alto, px }),
  };
}

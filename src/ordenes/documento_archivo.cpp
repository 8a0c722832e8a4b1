// Opening, saving, closing, undo and redo, and the summary command.

#include "ordenes/documento.h"

#include "motor/archivos.h"
#include "motor/plumara_core.h"
#include "motor/seguridad.h"
#include "motor/unicode.h"

namespace plumara_app_lib::documento_ordenes {

using comandos::etiquetas_de;
using comandos::info;
using comandos::info_de;
using comandos::InfoDocumento;
using motor_hilo::Motor;

namespace fs = std::filesystem;
namespace seguridad = plumara_core::seguridad;
using motor_hilo::Documento;
using motor_hilo::Proteccion;

namespace {

// The last component of the path; "documento.pdf" when it has none.
std::string nombre_de(const std::string &ruta) {
    std::string r = ruta;
    while (r.size() > 1 && r.back() == '/')
        r.pop_back();
    std::string nombre = fs::path(r).filename().string();
    if (nombre.empty() || nombre == "." || nombre == ".." || nombre == "/")
        return "documento.pdf";
    return texto_de_ruta(nombre);
}

using Etiquetas = std::vector<std::optional<std::string>>;

// Builds the summary before registering, so a document whose summary cannot be built takes no id.
// `etiquetas`, when given, are the labels already read from the same bytes.
InfoDocumento registrar_y_resumir(Motor &m, motor_hilo::BytesCompartidos bytes,
                                  const std::string &ruta, const std::string &nombre,
                                  std::optional<Proteccion> proteccion,
                                  std::optional<std::vector<uint8_t>> originales,
                                  std::optional<Etiquetas> etiquetas = std::nullopt) {
    std::unique_ptr<Documento> d;
    try {
        // Kept absolute, so the path still names the same file when the page stores it for a
        // later run started elsewhere.
        std::error_code e;
        fs::path absoluta = fs::absolute(ruta, e);
        d = m.preparar(std::move(bytes), e ? fs::path(ruta) : absoluta, nombre,
                       std::move(proteccion), std::move(originales));
    } catch (const plumara_core::ErrorPdfium &e) {
        if (e.codigo_pdfium() == pdfium_cte::ERR_PASSWORD)
            throw Error::codigo("CONTRASENA");
        throw Error(e.texto()).contexto(formatear("no se pudo abrir «{}»", nombre));
    }
    if (etiquetas)
        d->etiquetas.emplace(d->revision, std::move(*etiquetas));
    InfoDocumento r = info_de(m.api(), *d, m.proximo_id());
    m.registrar(std::move(d));
    return r;
}

// An unprotected file. When PDFium cannot read it, the same file rewritten through the object
// model (which repairs cross-references and damaged objects) gets a second chance.
InfoDocumento abrir_sin_proteccion(Motor &m, motor_hilo::BytesCompartidos bytes,
                                   const std::string &ruta, const std::string &nombre,
                                   std::optional<Etiquetas> etiquetas) {
    try {
        return registrar_y_resumir(m, bytes, ruta, nombre, {}, {}, std::move(etiquetas));
    } catch (const std::exception &) {
        std::exception_ptr original = std::current_exception();
        try {
            auto reparados = std::make_shared<const std::vector<uint8_t>>(
                plumara_core::guardar_objetos(plumara_core::cargar_para_modificar(*bytes)));
            bytes.reset();
            return registrar_y_resumir(m, std::move(reparados), ruta, nombre, {}, {});
        } catch (const std::exception &) {
            std::rethrow_exception(original);
        }
    }
}

} // namespace

InfoDocumento abrir_pdf(Motor &m, const std::string &ruta,
                        const std::optional<std::string> &contrasena) {
    // The one buffer of the file: qpdf, PDFium and the open document all read from it.
    auto bytes = std::make_shared<std::vector<uint8_t>>(plumara_core::archivos::leer(ruta));
    std::string nombre = nombre_de(ruta);

    // One parse answers both questions of an unprotected file: it is not protected, and its
    // page labels. Anything else (protection, a file qpdf cannot read) takes the full check.
    std::optional<seguridad::Estado> estado;
    std::optional<Etiquetas> etiquetas;
    try {
        auto pdf = plumara_core::DocumentoObjetos::leer_compartidos(bytes);
        if (!pdf.qpdf().isEncrypted() && !pdf.qpdf().getTrailer().hasKey("/Encrypt")) {
            estado.emplace();
            etiquetas = etiquetas_de(pdf);
        }
    } catch (const std::exception &) {
    }
    if (!estado) {
        try {
            estado = seguridad::estado(*bytes);
        } catch (const std::exception &) {
            // Facts that cannot be read: treated as an unprotected file.
        }
    }
    // An encryption entry whose dictionary cannot be reached protects nothing anyone could
    // decrypt; PDFium decides whether the file opens.
    if (!estado || !estado->protegido || !estado->metodo)
        return abrir_sin_proteccion(m, std::move(bytes), ruta, nombre, std::move(etiquetas));

    // Without a password the empty text is tried: besides the usual empty opening password, it
    // also opens files whose permissions password is the empty one.
    const std::string q = contrasena.value_or("");
    auto tipo = seguridad::tipo_contrasena(*bytes, q);
    if (tipo == seguridad::TipoContrasena::Ninguna)
        throw Error::codigo("CONTRASENA");
    auto plano = std::make_shared<const std::vector<uint8_t>>(seguridad::abrir(*bytes, q));

    Proteccion p;
    bool es_apertura = tipo == seguridad::TipoContrasena::Apertura;
    if (!estado->requiere_apertura) {
        p.apertura = std::string();
        if (!es_apertura)
            p.permisos_contrasena = q;
    } else if (es_apertura) {
        p.apertura = q;
    } else {
        p.permisos_contrasena = q;
        // A file protected with one password for both (as some libraries do by default).
        if (seguridad::es_contrasena_de_apertura(*bytes, q))
            p.apertura = q;
    }
    p.metodo = estado->metodo;
    p.permisos = estado->permisos.value_or(seguridad::Permisos{});
    return registrar_y_resumir(m, std::move(plano), ruta, nombre, std::move(p), std::move(*bytes));
}

InfoDocumento guardar(Motor &m, uint32_t id, const std::optional<std::string> &destino) {
    Documento *d = m.buscar(id);
    if (!d)
        throw Error("documento cerrado");
    fs::path t;
    if (destino)
        t = *destino;
    else if (d->ruta)
        t = *d->ruta;
    else
        throw Error::codigo("SIN_RUTA");

    std::vector<uint8_t> salida;
    if (!d->proteccion) {
        salida = *d->bytes;
        // The updates that changes appended in memory are not written to the file: it is written
        // whole, as the last version reads, unless it holds a signature, which a whole rewrite
        // would break: then the updates follow the signed bytes as they are.
        if (d->propias > 0 && !plumara_core::lleva_firmas(salida)) {
            try {
                salida = plumara_core::compactar(salida);
            } catch (const std::exception &) {
                // The updates still make a sound file: it is written with them.
            }
        }
    } else if (!d->modificado && d->originales) {
        salida = *d->originales;
    } else {
        const Proteccion &p = *d->proteccion;
        if (!p.apertura)
            throw Error("para guardar este documento protegido hace falta su contraseña de "
                        "apertura: vuelve a abrirlo con ella");
        std::string permisos;
        seguridad::Permisos concedidos = p.permisos;
        if (p.permisos_contrasena)
            permisos = *p.permisos_contrasena;
        else if (p.permisos != seguridad::Permisos{})
            throw Error::codigo("PERMISOS");
        // A permissions password that is empty or the opening one gives whoever opens the file
        // every right, and cannot be written again as it was: the file keeps its opening
        // password, grants everything and gets no usable permissions password (a random one
        // when there is no opening password either).
        if (permisos.empty() || permisos == *p.apertura) {
            concedidos = seguridad::Permisos{};
            permisos = p.apertura->empty() ? seguridad::contrasena_desechable() : std::string();
        }
        salida = seguridad::proteger(*d->bytes, *p.apertura, permisos, concedidos);
    }

    plumara_core::archivos::escribir_por_temporal(t, ruta_temporal(t), salida);

    d->nombre = texto_de_ruta(t.filename());
    d->ruta = t;
    d->modificado = false;
    if (d->proteccion)
        d->originales = std::move(salida);
    else
        d->originales.reset();
    return info(m, id);
}

InfoDocumento viajar(Motor &m, uint32_t id, bool deshacer) {
    m.viajar(id, deshacer);
    return info(m, id);
}

void registrar(Despachador &d, Estado &) {
    d.motor("abrir_pdf", [](const Argumentos &a) {
        auto ruta = a.leer<std::string>("ruta");
        auto contrasena = a.opcional<std::string>("contrasena");
        return [=](Motor &m) { return Json(abrir_pdf(m, ruta, contrasena)); };
    });
    d.motor("guardar", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto ruta = a.opcional<std::string>("ruta");
        return [=](Motor &m) { return Json(guardar(m, id, ruta)); };
    });
    d.motor("cerrar_documento", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        return [=](Motor &m) {
            m.cerrar(id);
            return Json(nullptr);
        };
    });
    d.motor("deshacer", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        return [=](Motor &m) { return Json(viajar(m, id, true)); };
    });
    d.motor("rehacer", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        return [=](Motor &m) { return Json(viajar(m, id, false)); };
    });
    d.motor("info_documento", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        return [=](Motor &m) { return Json(info(m, id)); };
    });
}

} // namespace plumara_app_lib::documento_ordenes

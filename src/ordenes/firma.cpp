/*
 * Signs documents with a certificate, adds document time-stamps, lists and validates existing
 * signatures, and describes the certificates on offer. A signing request is read into a shared
 * holder, checked against the document, turned into a signer and engine options, and signed in
 * memory; long-term validation data may follow before the result is installed as one change.
 * Time-stamping takes the same path without a signer. Validation and listing leave the document as
 * it is. Passwords and PINs are wiped once the signer has been built, or when the request is
 * destroyed.
 */
#include "ordenes/firma.h"

#include "motor/codec.h"
#include "motor/exportar.h"
#include "motor/firma/escritura.h"
#include "motor/firma/llavero.h"
#include "motor/firma/revocacion.h"
#include "motor/firma/tsa.h"
#include "motor/firma/validacion.h"
#include "motor/numeros.h"
#include "motor/plumara_core.h"
#include "motor/unicode.h"
#include "ordenes/actualizar.h"
#include "vista.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <variant>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>

namespace plumara_app_lib::firma_ordenes {

namespace fm = plumara_core::firma;
namespace ap = plumara_core::firma::apariencia;
namespace es = plumara_core::firma::escritura;
namespace va = plumara_core::firma::validacion;
using motor_hilo::Cambio;
using motor_hilo::Motor;

namespace {

// Trusted-root files beyond this size are not certificates.
constexpr uintmax_t MAX_RAIZ = 1u << 20;

// Cleanses the characters before releasing them: a plain overwrite of memory about to be freed may
// be optimized away. An empty optional is left alone, so wiping twice does no harm.
void borrar(std::optional<std::string> &s) {
    if (s) {
        OPENSSL_cleanse(s->data(), s->size());
        s.reset();
    }
}

// True for an empty string too, so an empty name or time-stamp address counts as not given. The
// range covers tab to carriage return, codes 9 to 13.
bool en_blanco(const std::string &s) {
    return std::all_of(s.begin(), s.end(),
                       [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// Moves two bounds inward: for "  ab " they stop at 2 and 4, giving "ab". Text that is all blanks
// makes them meet and gives an empty string.
std::string recortar(const std::string &s) {
    auto blanco = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    size_t a = 0, b = s.size();
    while (a < b && blanco(s[a]))
        ++a;
    while (b > a && blanco(s[b - 1]))
        --b;
    return s.substr(a, b - a);
}

// The request, also as an array that ends before `campo` or `apariencia`.
PeticionFirma leer_peticion(const Argumentos &a) {
    Json j = a.leer<Json>("peticion");
    // The full request has 15 fields. An array of 13 gets two nulls and one of 14 gets one, which
    // read as absent optionals; other lengths reach the reader unchanged.
    if (j.is_array() && (j.size() == 13 || j.size() == 14))
        while (j.size() < 15)
            j.push_back(nullptr);
    return Argumentos(a.orden(), Json{{"peticion", std::move(j)}}).leer<PeticionFirma>("peticion");
}

// The request lives in the queued job; whatever happens to the job, its secret is wiped.
struct PeticionGuardada {
    PeticionFirma p;
    // Declaring the destructor suppresses the implicit move, so building the shared holder copies
    // the request, and the temporary wipes its own copy as it goes.
    ~PeticionGuardada() { borrar(p.contrasena); }
};

// The look used when the request brings no appearance of its own. Only "estandar" carries a
// graphic: the image when there is one, otherwise the name. A blank name leaves the engine's
// default in place.
ap::Apariencia apariencia_estandar(const PeticionFirma &p) {
    ap::Apariencia a;
    if (p.nombre && !en_blanco(*p.nombre))
        a.nombre = p.nombre;
    if (p.aspecto == "estandar") {
        if (p.imagen)
            a.grafico = ap::GraficoImagen{*p.imagen};
        else
            a.grafico = ap::GraficoNombre{};
    } else {
        a.grafico = ap::GraficoNinguno{};
    }
    a.mostrar_nombre = a.mostrar_fecha = a.mostrar_motivo = a.mostrar_ubicacion = true;
    a.etiquetas = true;
    a.mostrar_dn = a.mostrar_version = a.borde = false;
    a.zona_minutos = 0;
    a.direccion = ap::Direccion::Automatica;
    return a;
}

// [x0, y0, x1, y1] in page points from two corners of the view.
std::array<float, 4> caja_en_puntos(Motor &m, uint32_t id, uint32_t pagina,
                                    const std::array<float, 4> &caja) {
    auto p = comandos::pagina(m, id, pagina);
    comandos::Vista v;
    // The two corners may swap order on the way from view to page, since the vertical axis can
    // flip and pages can be rotated. Points (10, 780) and (110, 740) come out as [10, 740, 110,
    // 780].
    auto a = v.inversa(m.api(), p.get(), caja[0], caja[1]);
    auto b = v.inversa(m.api(), p.get(), caja[2], caja[3]);
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// What a signature is appended to: the document as saving writes it when the changes made here
// left cross-reference streams on a file of tables (the signed file keeps the form of its own).
motor_hilo::BytesCompartidos sin_secciones_propias(const motor_hilo::Documento &d) {
    // The count is tested first, so a document without changes of its own skips the scan of its
    // bytes. If compacting throws, control falls through to the current bytes.
    if (d.propias > 0 && plumara_core::con_secciones_propias_en_flujo(*d.bytes)) {
        try {
            return std::make_shared<const motor_hilo::Bytes>(plumara_core::compactar(*d.bytes));
        } catch (const std::exception &) {
            // The updates still make a sound file to sign.
        }
    }
    return d.bytes;
}

ResultadoFirma firmar_documento(Motor &m, uint32_t id, PeticionFirma &p) {
    // The permission check and the protection test come before the signer is built, so a document
    // refused here never causes the key to be opened.
    m.comprobar(id, Cambio::Formularios);
    auto &d = m.doc(id);
    if (d.proteccion)
        throw Error("este documento está protegido: al guardarlo se vuelve a cifrar y la firma "
                    "dejaría de ser válida. Quita la protección, firma y protégelo después si "
                    "hace falta");
    auto bytes = sin_secciones_propias(d);

    std::optional<std::array<float, 4>> rect;
    // The rectangle stays empty for an invisible signature or a request without a box. It matters
    // only for a new field; an existing one is passed by name alone.
    if (p.aspecto != "invisible" && p.caja)
        rect = caja_en_puntos(m, id, p.pagina, *p.caja);

    // From here on the request no longer holds its password or PIN; what follows must not read it.
    auto f = firmante(p);

    // Declared at this level because the options keep a bare pointer to it, which must stay valid
    // until signing has finished.
    std::optional<fm::TsaHttp> tsa;
    if (p.tsa && !en_blanco(*p.tsa)) {
        tsa.emplace();
        tsa->url = recortar(*p.tsa);
        tsa->tiempo = std::chrono::seconds(20);
    }

    es::OpcionesFirma o;
    o.apariencia = p.apariencia ? p.apariencia->a_motor() : apariencia_estandar(p);
    if (p.motivo && !p.motivo->empty())
        o.motivo = p.motivo;
    if (p.ubicacion && !p.ubicacion->empty())
        o.ubicacion = p.ubicacion;
    if (p.campo)
        o.campo = es::CampoExistente{*p.campo};
    else
        o.campo = es::CampoNuevo{std::nullopt, p.pagina, rect};
    o.tsa = tsa ? &*tsa : nullptr;
    // Values 0 to 3 pass through; an absent value or one of 4 and above becomes 0.
    o.certificar = p.certificar && *p.certificar < 4 ? *p.certificar : 0;

    Bytes firmados;
    try {
        firmados = es::firmar(*bytes, *f, o);
    } catch (Error &e) {
        throw e.contexto("no se pudo firmar");
    } catch (const std::exception &e) {
        throw Error(e.what()).contexto("no se pudo firmar");
    }
    // The signer is released before the long-term validation step, which needs no key and may wait
    // on the network.
    f.reset();

    ResultadoFirma r;
    if (p.ltv) {
        // This step is optional for the result: the signed bytes are replaced only after it
        // succeeds. A failure becomes text in the answer and the signature is still installed.
        try {
            fm::revocacion::RedHttp red(std::chrono::seconds(15));
            auto [con_ltv, informe] = es::anadir_ltv(firmados, {}, &red);
            firmados = std::move(con_ltv);
            r.ltv = informe.texto();
        } catch (const Error &e) {
            r.ltv = "No se pudo añadir la información LTV: " + e.texto();
        } catch (const std::exception &e) {
            r.ltv = std::string("No se pudo añadir la información LTV: ") + e.what();
        }
    }
    // Signature and validation data go in together as one change. The document's information is
    // read afterwards so that it describes the signed version.
    m.aplicar_como(id, std::move(firmados), "Firmar con certificado", Cambio::Formularios);
    r.documento = comandos::info(m, id);
    return r;
}

// Needs only a time-stamp service, no certificate or password. Errors travel to the caller as they
// are, and nothing is installed unless the stamp was obtained.
comandos::InfoDocumento sellar(Motor &m, uint32_t id, const std::string &url) {
    auto &d = m.doc(id);
    if (d.proteccion)
        throw Error("este documento está protegido: el sello dejaría de ser válido al volver a "
                    "cifrarlo al guardar");
    auto bytes = sin_secciones_propias(d);
    fm::TsaHttp tsa;
    tsa.url = recortar(url);
    tsa.tiempo = std::chrono::seconds(20);
    es::OpcionesSello o;
    o.resumen = fm::Resumen::Sha256;
    auto nuevos = es::sellar_documento(*bytes, tsa, o);
    m.aplicar_como(id, std::move(nuevos), "Marca de hora", Cambio::Formularios);
    return comandos::info(m, id);
}

// The type is a variant: what is neither an approval nor a certification is reported as a
// time-stamp. A certification with level 2 reads "Certificación (P2)".
std::string texto_tipo(const va::TipoFirma &t) {
    if (std::holds_alternative<va::Aprobacion>(t))
        return "Aprobación";
    if (auto *c = std::get_if<va::Certificacion>(&t))
        return formatear("Certificación (P{})", c->p);
    return "Sello de tiempo de documento";
}

FirmaValidada validada(const va::InformeFirma &i) {
    FirmaValidada f;
    f.campo = i.campo;
    f.tipo = texto_tipo(i.tipo);
    f.firmante = i.firmante;
    f.emisor = i.emisor;
    f.fecha = i.fecha;
    f.motivo = i.motivo;
    f.ubicacion = i.ubicacion;
    // Integrity is tested before trust, so a broken time-stamp reads "no válido" even if its
    // authority is trusted.
    if (i.sello)
        f.sello = formatear("{} ({})", i.sello->fecha,
                            !i.sello->integro    ? "no válido"
                            : i.sello->confiable ? "verificado"
                                                 : "íntegro, TSA sin confianza");
    f.integridad = i.integridad;
    f.firma_valida = i.firma_valida;
    f.cubre_documento = i.cubre_documento;
    f.cadena = i.cadena;
    f.cadena_confiable = i.cadena_confiable;
    f.ltv = i.ltv;
    f.estado = va::texto(i.estado);
    f.errores = i.errores;
    f.avisos = i.avisos;
    // The count of later revisions goes first and the individual details follow; with no later
    // revisions the count is left out.
    if (i.cambios.revisiones > 0)
        f.cambios.push_back(formatear("{} revisión(es) posteriores", i.cambios.revisiones));
    f.cambios.insert(f.cambios.end(), i.cambios.detalles.begin(), i.cambios.detalles.end());
    return f;
}

// The whole file, or nothing when it cannot be read.
std::optional<Bytes> leer_raiz(const std::string &ruta) {
    std::error_code ec;
    // An unreadable file gives nothing, but one that is too large throws. The limit is 1,048,576
    // bytes, and a file of exactly that size is accepted.
    auto n = std::filesystem::file_size(ruta, ec);
    if (ec)
        return std::nullopt;
    if (n > MAX_RAIZ)
        throw Error(formatear("el archivo ocupa más de {} bytes", MAX_RAIZ))
            .contexto(formatear("certificado de confianza ilegible: {}", ruta));
    std::ifstream f(ruta, std::ios::binary);
    if (!f)
        return std::nullopt;
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (f.bad())
        return std::nullopt;
    return b;
}

std::vector<FirmaValidada> validar(Motor &m, uint32_t id, const std::vector<std::string> &raices,
                                   bool en_linea, bool sistema) {
    auto bytes = m.doc(id).bytes;
    va::OpcionesValidacion o;
    for (const auto &ruta : raices) {
        // A root file that cannot be read is skipped, while one that is read but does not parse
        // stops the whole validation with its path in the error.
        auto b = leer_raiz(ruta);
        if (!b)
            continue;
        try {
            o.raices.push_back(fm::leer_certificado(*b));
        } catch (Error &e) {
            throw e.contexto(formatear("certificado de confianza ilegible: {}", ruta));
        }
    }
    if (sistema)
        for (auto &c : fm::raices_sistema())
            o.raices.push_back(std::move(c));
    // Lives outside the condition because the options point to it throughout validation. Offline,
    // that pointer is not set here.
    std::optional<fm::revocacion::RedHttp> red;
    if (en_linea) {
        red.emplace(std::chrono::seconds(15));
        o.red = &*red;
    }
    std::vector<FirmaValidada> r;
    for (const auto &i : va::validar(*bytes, o))
        r.push_back(validada(i));
    return r;
}

// Builds a small PDF holding just the appearance, opens it with PDFium and renders its first page,
// so the preview comes from the same appearance settings that signing uses.
Bytes vista_previa(Motor &m, const AparienciaPeticion &ap, const DatosVista &datos, float ancho,
                   float alto, uint32_t px) {
    using namespace std::chrono;
    ap::DatosApariencia d;
    d.nombre = datos.nombre;
    d.dn = datos.dn.value_or("");
    d.motivo = datos.motivo;
    d.ubicacion = datos.ubicacion;
    d.fecha = std::max<int64_t>(
        0, duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
    auto pdf = std::make_shared<const Bytes>(ap::vista_previa(ap.a_motor(), d, ancho, alto));
    auto doc = plumara_core::DocumentoPdfium::abrir(m.api(), pdf);
    auto pagina = plumara_core::cargar_pagina(doc, 0);
    const double w = m.api().FPDF_GetPageWidthF(pagina.get());
    const double h = m.api().FPDF_GetPageHeightF(pagina.get());
    // The width is held between 40 and 2400 pixels and the height follows the page's proportions:
    // a 200 by 80 page at 400 pixels gives 400 * 80 / 200 = 160. Without a usable ratio the image
    // is square, and the height is at least 1.
    const int iw = static_cast<int>(std::clamp<uint32_t>(px, 40, 2400));
    const int ih =
        w > 0 && std::isfinite(h / w) ? std::max(1, plumara_core::redondear<int>(iw * h / w)) : iw;
    auto imagen = plumara_core::exportar::renderizar(pagina, iw, ih, 0);
    return plumara_core::codec::codificar_png(imagen);
}

// Opening the file needs its password, so this also tells whether the password fits. The path
// becomes the id, which a signing request can send back as it is.
Certificado de_archivo(const std::string &ruta, std::string contrasena) {
    auto f = fm::FirmanteArchivo::desde_archivo(ruta, std::move(contrasena));
    Certificado c = describir(f.certificado());
    c.origen = "archivo";
    c.id = ruta;
    return c;
}

std::vector<Certificado> del_almacen() {
    std::vector<Certificado> r;
    // The fields are filled by position and must follow the order in the struct. The id is the
    // fingerprint in hexadecimal, the form that huella_de_id reads back; expiry stays null.
    for (auto &i : fm::FirmanteLlavero::listar(std::nullopt))
        r.push_back({"llavero", i.nombre, i.emisor, fm::util::hex(i.huella), std::nullopt, i.dn});
    return r;
}

} // namespace

ap::Apariencia AparienciaPeticion::a_motor() const {
    ap::Apariencia a;
    a.nombre.reset();
    if (logotipo && !logotipo->empty())
        a.logotipo = *logotipo;
    a.texto.reset();
    a.version = actualizar_ordenes::VERSION_ACTUAL;
    // Asking for an image without supplying bytes gives no graphic at all, rather than falling
    // back to the name as an unknown value does.
    if (grafico == "imagen")
        a.grafico = imagen && !imagen->empty() ? ap::Grafico(ap::GraficoImagen{*imagen})
                                               : ap::Grafico(ap::GraficoNinguno{});
    else if (grafico == "ninguno")
        a.grafico = ap::GraficoNinguno{};
    else
        a.grafico = ap::GraficoNombre{};
    a.zona_minutos = zona_minutos;
    a.mostrar_nombre = mostrar_nombre;
    a.mostrar_fecha = mostrar_fecha;
    a.mostrar_motivo = mostrar_motivo;
    a.mostrar_ubicacion = mostrar_ubicacion;
    a.mostrar_dn = mostrar_dn;
    a.mostrar_version = mostrar_version;
    a.etiquetas = etiquetas;
    a.borde = false;
    a.direccion = direccion == "ltr"   ? ap::Direccion::IzquierdaDerecha
                  : direccion == "rtl" ? ap::Direccion::DerechaIzquierda
                                       : ap::Direccion::Automatica;
    return a;
}

Bytes huella_de_id(const std::string &id) {
    if (id.size() % 2 != 0 ||
        std::any_of(id.begin(), id.end(), [](unsigned char c) { return c >= 0x80; }))
        throw Error("la huella del certificado no es válida");
    auto valor = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    // "0aFF" gives 0 * 16 + 10 = 10 and 15 * 16 + 15 = 255. A skipped pair shortens the result:
    // "zz41" gives the single byte 65.
    Bytes r;
    for (size_t i = 0; i + 1 < id.size(); i += 2) {
        int a = valor(id[i]), b = valor(id[i + 1]);
        if (a >= 0 && b >= 0)
            r.push_back(static_cast<uint8_t>(a * 16 + b));
    }
    return r;
}

std::unique_ptr<fm::Firmante> firmante(PeticionFirma &p) {
    // The guard wipes the secret on every way out, including a throw or an unknown origin. It runs
    // after the returned signer is built, so the calls below can still read the password.
    struct Borrar {
        std::optional<std::string> &s;
        ~Borrar() { borrar(s); }
    } guarda{p.contrasena};
    if (p.origen == "archivo")
        return std::make_unique<fm::FirmanteArchivo>(
            fm::FirmanteArchivo::desde_archivo(p.id, p.contrasena.value_or("")));
    if (p.origen == "llavero") {
        auto huella = huella_de_id(p.id);
        // The PIN is passed on as an optional, so a missing one stays distinct from an empty one;
        // for a file, a missing password becomes an empty one.
        return std::make_unique<fm::FirmanteLlavero>(
            fm::FirmanteLlavero::nuevo(std::nullopt, huella, p.contrasena));
    }
    throw Error(formatear("origen de certificado no admitido: {}", p.origen));
}

std::string rfc4514(const X509_NAME *nombre) {
    BIO *b = BIO_new(BIO_s_mem());
    if (!b)
        return {};
    // RFC 2253 escaping, but UTF-8 stays as it is.
    X509_NAME_print_ex(b, nombre, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char *datos = nullptr;
    // The pointer leads into the BIO's own buffer, so the text must be copied before the BIO is
    // freed.
    long n = BIO_get_mem_data(b, &datos);
    std::string r(datos, n > 0 ? static_cast<size_t>(n) : 0);
    BIO_free(b);
    return r;
}

std::string cn(const std::string &nombre) {
    size_t inicio = 0;
    // Splits at commas and returns the first piece that starts with "CN=": "O=Ejemplo, CN=Prueba"
    // gives "Prueba". After the last piece the start is one past the length, which ends the loop.
    while (inicio <= nombre.size()) {
        size_t fin = nombre.find(',', inicio);
        if (fin == std::string::npos)
            fin = nombre.size();
        std::string trozo = recortar(nombre.substr(inicio, fin - inicio));
        if (trozo.rfind("CN=", 0) == 0)
            return trozo.substr(3);
        inicio = fin + 1;
    }
    return nombre;
}

Certificado describir(X509 *c) {
    Certificado r;
    r.nombre = cn(rfc4514(X509_get_subject_name(c)));
    r.emisor = cn(rfc4514(X509_get_issuer_name(c)));
    std::tm t{};
    // The certificate's time is in UTC, hence timegm; mktime would shift it by the local time
    // zone. If the conversion fails, the expiry stays empty.
    if (ASN1_TIME_to_tm(X509_get0_notAfter(c), &t) == 1)
        r.caduca = static_cast<int64_t>(timegm(&t));
    r.dn = ap::nombre_distintivo(X509_get_subject_name(c));
    return r;
}

std::vector<Firma> firmas(Motor &m, uint32_t id) {
    auto &d = m.doc(id);
    const plumara_core::Pdfium &api = m.api();
    std::vector<Firma> r;
    // PDFium is asked for each length with a null buffer before the data is fetched. Null
    // signature handles are skipped, so the list can be shorter than the count.
    int n = api.FPDF_GetSignatureCount(d.pdf.get());
    for (int i = 0; i < n; ++i) {
        FPDF_SIGNATURE s = api.FPDF_GetSignatureObject(d.pdf.get(), i);
        if (!s)
            continue;
        Firma f;
        if (api.FPDFSignatureObj_GetReason(s, nullptr, 0) > 0)
            f.motivo = plumara_core::texto_utf16(
                [&](void *b, unsigned long l) { return api.FPDFSignatureObj_GetReason(s, b, l); });
        unsigned long lt = api.FPDFSignatureObj_GetTime(s, nullptr, 0);
        if (lt > 0) {
            // The length includes the terminating null: a date of 23 characters reports 24, and
            // the cut at the first null brings the string back to 23.
            std::string fecha(lt, '\0');
            api.FPDFSignatureObj_GetTime(s, fecha.data(), lt);
            fecha.resize(std::strlen(fecha.c_str()));
            f.fecha = plumara_core::unicode::u32_a_utf8(plumara_core::unicode::utf8_a_u32(fecha));
        }
        // Only the size of the signature's contents is asked for; the contents themselves are not
        // copied.
        f.bytes = api.FPDFSignatureObj_GetContents(s, nullptr, 0);
        r.push_back(std::move(f));
    }
    return r;
}

// Commands that need a document or PDFium are registered as engine jobs; the two that only look up
// certificates run in the pool and answer directly.
void registrar(Despachador &d, Estado &) {
    d.motor("firmas", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        return [=](Motor &m) { return Json(firmas(m, id)); };
    });
    d.motor("firmar_certificado", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        // Copies of the job share this one request, so wiping the password while signing clears it
        // for all of them, and a job that is dropped unrun wipes it on destruction.
        auto p = std::make_shared<PeticionGuardada>(PeticionGuardada{leer_peticion(a)});
        return [id, p](Motor &m) { return Json(firmar_documento(m, id, p->p)); };
    });
    d.motor("sellar_documento", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto tsa = a.leer<std::string>("tsa");
        return [id, tsa](Motor &m) { return Json(sellar(m, id, tsa)); };
    });
    d.pool("certificado_archivo", [](const Argumentos &a) {
        auto ruta = a.leer<std::string>("ruta");
        auto contrasena = a.leer<std::string>("contrasena");
        return Json(de_archivo(ruta, std::move(contrasena)));
    });
    d.pool("certificados_sistema", [](const Argumentos &) { return Json(del_almacen()); });
    d.motor("validar_firmas", [](const Argumentos &a) {
        auto id = a.leer<uint32_t>("id");
        auto raices = a.leer<std::vector<std::string>>("raices");
        auto en_linea = a.leer<bool>("enLinea");
        // The system's trusted roots are included unless the caller turns them off.
        bool sistema = a.opcional<bool>("sistema").value_or(true);
        return [=](Motor &m) { return Json(validar(m, id, raices, en_linea, sistema)); };
    });
    d.motor("vista_apariencia_firma", [](const Argumentos &a) {
        auto ap = a.leer<AparienciaPeticion>("apariencia");
        auto datos = a.leer<DatosVista>("datos");
        auto ancho = a.leer<float>("ancho");
        auto alto = a.leer<float>("alto");
        auto px = a.leer<uint32_t>("px");
        return [=](Motor &m) { return Json(vista_previa(m, ap, datos, ancho, alto, px)); };
    });
}

} // namespace plumara_app_lib::firma_ordenes

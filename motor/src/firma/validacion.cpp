// Validation of every signature of a document, one report each.

#include "motor/firma/validacion.h"

#include "motor/documento.h"
#include "motor/firma/cms.h"
#include "motor/firma/validacion_interno.h"

#include <algorithm>
#include <ctime>

#include <openssl/err.h>
#include <openssl/x509v3.h>

namespace plumara_core::firma::validacion {

namespace {

using escritura::Diccionario;

// Turns the bytes of a PDF into one report per signature. validar loads the document, fills a
// Contexto from the security store and the options, and runs informe on the signatures, oldest
// first. informe checks the byte range, comprobar the CMS and its time-stamps, cadena_y_revocacion
// the certificates; resumir then words the later changes, and estado derives the verdict from the
// errors, warnings and flags gathered, so it has to come last. Contexto is shared and changes on
// the way: certificates found in one CMS join the pool that later signatures search for issuers.
std::string texto_error(const std::exception &e) {
    if (auto *p = dynamic_cast<const Error *>(&e))
        return p->texto();
    return e.what();
}

// Gives nothing when the key is absent or its value is not a string. The raw bytes go back through
// a qpdf string object so that documento::leer_cadena does the text decoding.
std::optional<std::string> cadena_pdf(const Diccionario &d, const char *clave) {
    auto *v = d.buscar(clave);
    auto *c = v ? std::get_if<escritura::Cadena>(&v->v) : nullptr;
    if (!c)
        return std::nullopt;
    return documento::leer_cadena(QPDFObjectHandle::newString(c->bytes));
}

std::string cn(X509 *c) {
    return util::nombre_comun(X509_get_subject_name(c));
}

// An unreadable time counts as the epoch.
int64_t segundos(const ASN1_TIME *t) {
    return util::segundos(t).value_or(0);
}

// The key family named by a signature algorithm, chosen by exact identifier and by the form of its
// parameters: the ECDSA ones need absent parameters, the RSA ones accept absent or NULL. The "?"
// result only ends up in the report's algorithm text and raises no error here.
std::string familia(const X509_ALGOR *alg) {
    const ASN1_OBJECT *o = nullptr;
    int ptipo = V_ASN1_UNDEF;
    X509_ALGOR_get0(&o, &ptipo, nullptr, alg);
    const std::string p = util::punteado(o);
    bool sin = ptipo == V_ASN1_UNDEF;
    if ((p == "1.2.840.10045.4.3.2" || p == "1.2.840.10045.4.3.3" || p == "1.2.840.10045.4.3.4") &&
        sin)
        return "ECDSA";
    if ((p == "1.2.840.113549.1.1.1" || p == "1.2.840.113549.1.1.5" ||
         p == "1.2.840.113549.1.1.11" || p == "1.2.840.113549.1.1.12" ||
         p == "1.2.840.113549.1.1.13") &&
        (sin || ptipo == V_ASN1_NULL))
        return "RSA";
    return "?";
}

const char *nombre_resumen(ResumenOSha1 r) {
    switch (r) {
    case ResumenOSha1::Sha1:
        return "SHA-1";
    case ResumenOSha1::Sha256:
        return "SHA-256";
    case ResumenOSha1::Sha384:
        return "SHA-384";
    default:
        return "SHA-512";
    }
}

// Builds a new list and leaves both inputs untouched. The order matters: emisor_en takes the first
// match, so certificates of `a` win over those of `b`.
std::vector<Certificado> juntos(const std::vector<Certificado> &a,
                                const std::vector<Certificado> &b) {
    std::vector<Certificado> r;
    for (auto &x : a)
        r.push_back(copia(x.get()));
    for (auto &x : b)
        r.push_back(copia(x.get()));
    return r;
}

// Compares the certificates themselves, not the pointers, because the chain holds its own handles
// obtained through copia.
bool es_raiz(X509 *c, const std::vector<Certificado> &raices) {
    return std::any_of(raices.begin(), raices.end(),
                       [&](const Certificado &r) { return X509_cmp(r.get(), c) == 0; });
}

// Evidence for one certificate: the store first, then the network. A "good" answer that does not
// cover `t` counts as none.
struct Evidencia {
    // This default survives when no source gives a usable answer, and it then becomes a warning in
    // cadena_y_revocacion.
    revocacion::EstadoRevocacion estado = revocacion::Desconocido{"sin información de revocación"};
    bool del_almacen = false; // the store holds an OCSP response or CRL accepted for it
};

// Takes the first usable answer in a fixed order: stored OCSP responses, stored CRLs, an OCSP
// request, a downloaded CRL. The network is tried only when the store gave nothing usable and
// `red` is not null.
Evidencia evidencia(X509 *c, X509 *emisor, const revocacion::MaterialValidacion &almacen,
                    revocacion::Red *red, int64_t t) {
    Evidencia e;
    bool hallado = false;
    // Runs one reader and keeps its answer in `e`, returning whether it was usable. A reader that
    // throws, or a Vigente that does not cover `t`, leaves `e.estado` as it was, so the caller
    // moves on to the next source. Running out of memory is not treated as a bad answer and goes
    // up.
    auto probar = [&](auto &&leer) {
        try {
            auto est = leer();
            if (auto *v = std::get_if<revocacion::Vigente>(&est); v && !revocacion::cubre(*v, t))
                return false;
            e.estado = std::move(est);
            return true;
        } catch (const std::bad_alloc &) {
            throw;
        } catch (const std::exception &) {
            return false;
        }
    };
    for (auto &r : almacen.ocsp) {
        try {
            // This call only asks whether the response is accepted for this certificate; its
            // result is dropped. It stays outside `probar` because `del_almacen` concerns what the
            // store holds, even when the state was already settled by an earlier response.
            revocacion::estado_ocsp(r, c, emisor);
            e.del_almacen = true;
        } catch (const std::exception &) {
        }
        if (!hallado && probar([&] { return revocacion::estado_ocsp(r, c, emisor); }))
            hallado = true;
    }
    for (auto &r : almacen.crl) {
        try {
            revocacion::estado_crl(r, c, emisor);
            e.del_almacen = true;
        } catch (const std::exception &) {
        }
        if (!hallado && probar([&] { return revocacion::estado_crl(r, c, emisor); }))
            hallado = true;
    }
    if (!hallado && red) {
        hallado = probar([&] {
            auto r = revocacion::pedir_ocsp(*red, c, emisor);
            return revocacion::estado_ocsp(r, c, emisor);
        });
        if (!hallado)
            hallado = probar([&] {
                auto r = revocacion::descargar_crl(*red, c);
                return revocacion::estado_crl(r, c, emisor);
            });
    }
    // Rejected responses may leave entries in OpenSSL's thread-wide error queue, which a later
    // error_openssl would otherwise report as its own.
    ERR_clear_error();
    return e;
}

// Words the changes made after the signature and files them as a warning or an error. It must run
// before estado, which looks at both lists.
void resumir(InformeFirma &inf, std::optional<int> certificacion_p) {
    const Cambios &c = inf.cambios;
    if (c.revisiones == 0)
        return;
    std::vector<std::string> partes;
    if (c.validacion)
        partes.push_back("información de validación / sellos de documento");
    if (c.firmas)
        partes.push_back("firmas");
    if (c.formularios)
        partes.push_back("formularios");
    if (c.anotaciones)
        partes.push_back("anotaciones");
    // At most five details are quoted, to keep the message short; the decisions below look at the
    // whole list.
    for (size_t i = 0; i < c.detalles.size() && i < 5; ++i)
        partes.push_back(c.detalles[i]);
    if (partes.empty())
        partes.push_back("solo estructura");
    std::string resumen;
    for (auto &p : partes)
        resumen += (resumen.empty() ? "" : ", ") + p;

    if (std::holds_alternative<Certificacion>(inf.tipo) && certificacion_p) {
        int p = *certificacion_p;
        // Any unclassified detail breaks the certification at every level. Level 1 also rejects
        // signatures, forms and annotations; level 2 rejects annotations. So a filled form alone
        // is a warning under P 2 and an error under P 1, while an annotation alone passes only
        // under P 3.
        bool permitido = c.detalles.empty();
        if (p == 1 && (c.firmas || c.formularios || c.anotaciones))
            permitido = false;
        if (p == 2 && c.anotaciones)
            permitido = false;
        if (permitido)
            inf.avisos.push_back(formatear(
                "el documento tiene cambios posteriores permitidos por la certificación (P {}): {}",
                p, resumen));
        else
            inf.errores.push_back(formatear("el documento tiene cambios posteriores NO permitidos "
                                            "por la certificación (P {}): {}",
                                            p, resumen));
        return;
    }
    // Without a certification to enforce, later changes never add an error here. Further
    // signatures, validation data and purely structural revisions get the milder wording.
    if (c.detalles.empty() && !c.anotaciones && !c.formularios)
        inf.avisos.push_back("revisiones posteriores: " + resumen);
    else
        inf.avisos.push_back("el documento se ha modificado después de esta firma: " + resumen);
}

// The first matching case wins, from worst to best. An untrusted chain gives Desconocida even when
// there are warnings too, and an error gives NoValida even when the chain is trusted.
void estado(InformeFirma &inf) {
    if (!inf.errores.empty() || !inf.integridad || !inf.firma_valida)
        inf.estado = Estado::NoValida;
    else if (!inf.cadena_confiable)
        inf.estado = Estado::Desconocida;
    else if (!inf.avisos.empty())
        inf.estado = Estado::ValidaConAvisos;
    else
        inf.estado = Estado::Valida;
}

// What the reports of one validar call share. `pdf`, `q` and `o` are borrowed and must outlive it;
// `conocidos` grows as signatures are processed.
struct Contexto {
    std::span<const uint8_t> pdf;
    QPDF &q;
    const OpcionesValidacion &o;
    revocacion::MaterialValidacion almacen;
    // Pool of possible issuers: first the certificates of the document's store, then those of each
    // CMS already checked. Being here lends no trust, which comes from the roots alone.
    std::vector<Certificado> conocidos;
    // Seconds since the epoch; the time used for checking certificates unless a trusted time-stamp
    // replaces it.
    int64_t ahora = 0;
    std::optional<int> certificacion;
};

// Chain, validity, basicConstraints and revocation of a signer certificate at the time `t` (which
// a trusted document time-stamp may move).
void cadena_y_revocacion(Contexto &cx, InformeFirma &inf, X509 *firmante,
                         const std::vector<Certificado> &del_cms, int64_t t) {
    inf.firmante = cn(firmante);
    inf.emisor = util::nombre_comun(X509_get_issuer_name(firmante));
    const ASN1_INTEGER *serie = X509_get0_serialNumber(firmante);
    inf.serie = util::hex(util::contenido(serie));
    // The certificates of this CMS come before the shared pool, so its own issuers are preferred
    // among equal candidates.
    auto ch = cadena(firmante, juntos(del_cms, cx.conocidos), cx.o.raices);
    for (auto &c : ch.certificados)
        inf.cadena.push_back(cn(c.get()));
    inf.cadena_confiable = ch.confiable;
    if (ch.problema)
        inf.avisos.push_back(*ch.problema);
    // For a document time-stamp the chain just built is that of the time-stamping authority, so
    // the trust left pending by comprobar is settled here.
    if (std::holds_alternative<SelloDocumento>(inf.tipo) && inf.sello) {
        inf.sello->confiable = ch.confiable;
        // Only a trusted authority vouches for its time.
        if (ch.confiable)
            t = inf.sello->instante;
    }

    // Starts true only if the store holds something. Each certificate with an issuer in the chain
    // must then find accepted evidence in the store; one without it turns the flag off for good,
    // and answers from the network do not count.
    bool ltv =
        !cx.almacen.certificados.empty() || !cx.almacen.ocsp.empty() || !cx.almacen.crl.empty();
    const size_t n = ch.certificados.size();
    for (size_t i = 0; i < n; ++i) {
        X509 *c = ch.certificados[i].get();
        const std::string nombre = cn(c);
        // Both ends of the validity period are inclusive. An unreadable notAfter counts as the
        // epoch, so the certificate fails for any later time.
        if (t < segundos(X509_get0_notBefore(c)) || t > segundos(X509_get0_notAfter(c)))
            inf.errores.push_back("«" + nombre + "» no era válido en " + util::fecha_legible(t));
        // Index 0 is the signer, which need not be an authority; those after it each issued the
        // certificate before them.
        if (i > 0) {
            auto *bc = static_cast<BASIC_CONSTRAINTS *>(
                X509_get_ext_d2i(c, NID_basic_constraints, nullptr, nullptr));
            ERR_clear_error();
            // An issuer that is not a trust root must say it is an authority.
            bool mal = bc ? !bc->ca : !es_raiz(c, cx.o.raices);
            BASIC_CONSTRAINTS_free(bc);
            if (mal)
                inf.errores.push_back(
                    "«" + nombre + "» emite certificados sin ser una autoridad (basicConstraints)");
        }
        // The last certificate of the chain has no issuer at hand to check evidence against, so it
        // keeps NoAplica and does not affect `ltv`.
        revocacion::EstadoRevocacion est = revocacion::NoAplica{};
        if (i + 1 < n) {
            auto e = evidencia(c, ch.certificados[i + 1].get(), cx.almacen, cx.o.red, t);
            est = e.estado;
            ltv = ltv && e.del_almacen;
        }
        if (auto *r = std::get_if<revocacion::Revocado>(&est)) {
            // The revocation date is weighed against `t`, not against today. With a trusted
            // time-stamp of 10 May, a revocation on 9 May is an error and one on 11 May only a
            // warning.
            if (r->fecha <= t)
                inf.errores.push_back("«" + nombre + "» estaba revocado en " +
                                      util::fecha_legible(t));
            else
                inf.avisos.push_back("«" + nombre + "» fue revocado después de la firma (" +
                                     util::fecha_legible(r->fecha) + ")");
        } else if (std::holds_alternative<revocacion::Desconocido>(est)) {
            inf.avisos.push_back("no se ha podido comprobar la revocación de «" + nombre + "»");
        }
        inf.revocacion.emplace_back(nombre, std::move(est));
    }
    inf.ltv = ltv;
}

// The CMS, time-stamp and certificate checks of a signature whose byte range is sound.
void comprobar(Contexto &cx, const FirmaPdf &f, InformeFirma &inf) {
    const auto &r = f.rango;
    const Trozo pdf = cx.pdf;
    // The two signed slices around /Contents. informe has already checked the four numbers against
    // the file size, which these subspan calls rely on.
    const Trozo trozos[] = {pdf.subspan(0, static_cast<size_t>(r[1])),
                            pdf.subspan(static_cast<size_t>(r[2]), static_cast<size_t>(r[3]))};
    SignedData sd;
    try {
        sd = cms::leer_signed_data(f.cms);
    } catch (const std::exception &e) {
        inf.errores.push_back(texto_error(e));
        return;
    }
    auto del_cms = cms::certificados(sd.get());
    int64_t t = cx.ahora;
    X509 *firmante = nullptr;
    // Owns the time-stamp certificate beyond the try block, since `firmante` points into it until
    // the chain has been checked.
    Certificado de_sello;

    // A document time-stamp is itself a token over the byte range, so tsa::verificar takes the
    // place of the SignerInfo checks. If it throws, `firmante` stays null and the chain step is
    // skipped.
    if (std::holds_alternative<SelloDocumento>(inf.tipo)) {
        try {
            auto v = tsa::verificar(f.cms, trozos);
            inf.integridad = inf.firma_valida = true;
            // Intact but not yet trusted: cadena_y_revocacion sets the last flag once the
            // authority's chain is known.
            inf.sello = InformeSello{util::fecha_legible(v.hora), cn(v.certificado.get()), v.hora,
                                     true, false};
            de_sello = std::move(v.certificado);
            firmante = de_sello.get();
        } catch (const std::exception &e) {
            inf.errores.push_back("sello de documento: " + texto_error(e));
        }
    } else {
        STACK_OF(CMS_SignerInfo) *sis = CMS_get0_SignerInfos(sd.get());
        // This exception is not caught here, so it ends validar as a whole instead of becoming one
        // report's error.
        if (!sis || sk_CMS_SignerInfo_num(sis) < 1)
            throw Error("CMS sin SignerInfo");
        if (sk_CMS_SignerInfo_num(sis) > 1)
            inf.errores.push_back("PAdES exige exactamente un SignerInfo (§12.8.3.4.3 d)");
        // With several SignerInfos the error above already makes the signature invalid; the checks
        // go on with the first one, so the report still has details.
        CMS_SignerInfo *si = sk_CMS_SignerInfo_value(sis, 0);
        firmante = cms::certificado_firmante(si, del_cms);
        if (!firmante) {
            inf.errores.push_back("el CMS no contiene el certificado del firmante");
            return;
        }
        X509_ALGOR *alg_resumen = nullptr, *alg_firma = nullptr;
        CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &alg_resumen, &alg_firma);
        const ASN1_OBJECT *ro = nullptr;
        X509_ALGOR_get0(&ro, nullptr, nullptr, alg_resumen);
        std::optional<ResumenOSha1> resumen;
        std::string fallo_resumen;
        // A digest that is not supported is remembered rather than reported at once, so that the
        // algorithm text can be filled in first, with "?" in its place.
        try {
            resumen = util::resumen_de_oid(ro);
        } catch (const std::exception &e) {
            fallo_resumen = texto_error(e);
        }
        inf.algoritmo = familia(alg_firma) + " con " + (resumen ? nombre_resumen(*resumen) : "?");
        if (!resumen) {
            inf.errores.push_back(fallo_resumen);
        } else {
            try {
                Bytes h = util::calcular_trozos(*resumen, trozos);
                cms::verificar_signer_info(si, firmante, h, cms::oid::DATA);
                inf.integridad = inf.firma_valida = true;
            } catch (const std::exception &e) {
                auto texto = texto_error(e);
                inf.errores.push_back(texto);
                // Tells the two kinds of failure apart by the message: one containing "resumen
                // firmado" clears the integrity flag; any other leaves it set while `firma_valida`
                // stays false. Changing that wording in the code that throws it changes the
                // report.
                inf.integridad = texto.find("resumen firmado") == std::string::npos;
            }
            if (*resumen == ResumenOSha1::Sha1)
                inf.avisos.push_back("usa SHA-1, obsoleto en PDF 2.0");
        }
        if (cms::valor_atributo(si, true, cms::oid::SIGNING_TIME) && f.diccionario.buscar("M"))
            inf.avisos.push_back("lleva signing-time y /M a la vez (§12.8.3.4.2 permite solo uno)");
        std::optional<Bytes> token;
        std::string fallo_token;
        try {
            token = cms::valor_atributo(si, false, cms::oid::TIME_STAMP_TOKEN);
        } catch (const std::exception &e) {
            fallo_token = texto_error(e);
        }
        // Tells an absent token, which is a warning, from one that could not be read, which is
        // rethrown below so that it gets the same prefix as a failed verification.
        if (!token && fallo_token.empty()) {
            inf.avisos.push_back("sin sello de tiempo: la hora de firma es la declarada por el "
                                 "firmante");
        } else {
            try {
                if (!token)
                    throw Error(fallo_token);
                // The token of a signature covers the signature value, not the document's byte
                // range.
                ASN1_OCTET_STRING *valor = CMS_SignerInfo_get0_signature(si);
                const Trozo firmado[] = {util::contenido(valor)};
                auto v = tsa::verificar(*token, firmado);
                auto ch =
                    cadena(v.certificado.get(), juntos(v.certificados, cx.conocidos), cx.o.raices);
                if (!ch.confiable)
                    inf.avisos.push_back("la TSA del sello de tiempo no es de confianza");
                // An untrusted token could back-date anything: its time counts only when trusted.
                if (ch.confiable)
                    t = v.hora;
                inf.sello = InformeSello{util::fecha_legible(v.hora), cn(v.certificado.get()),
                                         v.hora, true, ch.confiable};
            } catch (const std::exception &e) {
                inf.errores.push_back("sello de tiempo de la firma: " + texto_error(e));
            }
        }
    }
    if (firmante)
        cadena_y_revocacion(cx, inf, firmante, del_cms, t);
    // Done after the checks, so later signatures can find their issuers among these certificates.
    for (auto &c : del_cms)
        cx.conocidos.push_back(copia(c.get()));
}

InformeFirma informe(Contexto &cx, const FirmaPdf &f) {
    InformeFirma inf;
    inf.campo = f.campo;
    inf.tipo = tipo(f.diccionario);
    if (auto *v = f.diccionario.buscar("SubFilter"))
        if (auto *n = std::get_if<escritura::Nombre>(&v->v))
            inf.subfiltro = n->bytes;
    inf.fecha = cadena_pdf(f.diccionario, "M");
    inf.motivo = cadena_pdf(f.diccionario, "Reason");
    inf.ubicacion = cadena_pdf(f.diccionario, "Location");

    const auto &r = f.rango;
    const int64_t largo = static_cast<int64_t>(cx.pdf.size());
    // The two slices must start at byte 0 and leave out exactly the <...> of /Contents, at two
    // hexadecimal digits a byte. With [0 100 300 50] the gap is 200 characters, less the two
    // brackets 198, so `contenido` must hold 99 bytes. The sizes are tested before the two bytes
    // are read, since && stops at the first failure.
    bool valido = r.size() == 4 && r[0] == 0 && r[1] >= 0 && r[2] >= 0 && r[3] >= 0 &&
                  r[2] >= r[1] + 2 && r[2] <= largo && r[3] <= largo - r[2] && r[1] < largo &&
                  cx.pdf[static_cast<size_t>(r[1])] == '<' &&
                  cx.pdf[static_cast<size_t>(r[2] - 1)] == '>' &&
                  static_cast<uint64_t>((r[2] - r[1] - 2) / 2) == f.contenido.size();
    if (!valido) {
        inf.errores.push_back("el /ByteRange no es válido o no excluye exactamente /Contents");
        // The state remains NoValida, its initial value, as estado has not run.
        return inf;
    }
    // The end of the signed bytes; what lies after it was added later. It cannot exceed the file
    // size, because r[3] was compared with what remains after r[2].
    const uint64_t fin = static_cast<uint64_t>(r[2] + r[3]);
    inf.cubre_documento = fin == cx.pdf.size();
    std::string_view antes(reinterpret_cast<const char *>(cx.pdf.data()), fin);
    // The revision number is the count of end-of-file markers in the signed part: two markers give
    // revision 2.
    for (size_t p = antes.find("%%EOF"); p != std::string_view::npos;
         p = antes.find("%%EOF", p + 1))
        ++inf.revision;
    inf.cambios = cambios(cx.pdf, cx.q, fin);

    comprobar(cx, f, inf);
    resumir(inf, std::holds_alternative<Certificacion>(inf.tipo) ? cx.certificacion : std::nullopt);
    estado(inf);
    return inf;
}

} // namespace

std::vector<InformeFirma> validar(std::span<const uint8_t> pdf, const OpcionesValidacion &o) {
    std::optional<DocumentoObjetos> doc;
    try {
        doc.emplace(DocumentoObjetos::leer(Bytes(pdf.begin(), pdf.end())));
        // Asks for the catalog now so that a file without a usable one fails here as "PDF
        // ilegible" and not halfway through the reports.
        doc->qpdf().getRoot();
    } catch (Error &e) {
        e.contexto("PDF ilegible");
        throw;
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &e) {
        throw Error(e.what()).contexto("PDF ilegible");
    }
    QPDF &q = doc->qpdf();
    Contexto cx{pdf, q, o, material_dss(q), {}, 0, std::nullopt};
    // Decoded after `cx` is built because it reads the blobs already held in `cx.almacen`.
    cx.conocidos = util::decodificar_certificados(cx.almacen.certificados);
    // floor rounds towards the past, also before 1970, where a plain cast would round towards
    // zero.
    cx.ahora = std::chrono::floor<std::chrono::seconds>(
                   o.ahora.value_or(std::chrono::system_clock::now()).time_since_epoch())
                   .count();
    auto firmas = con_error_propio([&] { return firmas_pdf(q); });
    // The first certification found sets the level, and it is settled before any report is
    // written.
    for (auto &f : firmas) {
        auto t = tipo(f.diccionario);
        if (auto *c = std::get_if<Certificacion>(&t)) {
            cx.certificacion = c->p;
            break;
        }
    }
    std::vector<InformeFirma> r;
    for (auto &f : firmas)
        r.push_back(informe(cx, f));
    return r;
}

} // namespace plumara_core::firma::validacion

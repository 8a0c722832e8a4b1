/*
 * Obtains RFC 3161 time-stamp tokens and verifies them. sellar hashes the data, sends the hash
 * with a fresh nonce through a ServidorSello, and accepts the token only if its imprint and nonce
 * match what was sent. verificar works later from a token and the data: it recomputes the imprint,
 * checks the signer's signature and requires the time-stamping usage in its certificate. Both read
 * the signed TSTInfo through leer_tstinfo.
 */
#include "motor/firma/tsa.h"

#include "motor/error.h"
#include "motor/firma/der.h"
#include "motor/firma/http.h"

#include <ctime>

#include <openssl/err.h>
#include <openssl/x509v3.h>

namespace plumara_core::firma {

namespace et = der::etiqueta;

Bytes TsaHttp::pedir(const Bytes &p) {
    http::Peticion h;
    h.url = url;
    h.metodo = "POST";
    h.tipo = "application/timestamp-query";
    h.cuerpo = p;
    h.credenciales = credenciales;
    h.tiempo = tiempo;
    try {
        return http::pedir(h);
    } catch (Error &e) {
        throw e.contexto("TSA " + url);
    }
}

namespace tsa {

namespace {

// The top bit is cleared so the value is never negative; a first byte that is then zero would
// make the INTEGER non-minimal, so such a draw is thrown away.
Bytes nonce_de(Bytes b) {
    // 8F becomes 0F and is kept; 80 becomes 00 and is drawn again by nonce().
    b[0] &= 0x7F;
    return b;
}

} // namespace

// Two of the 256 possible first bytes, 00 and 80, are rejected, so a redraw happens about once in
// 128 draws.
Bytes nonce() {
    for (;;) {
        Bytes b = nonce_de(util::aleatorio(8));
        if (b[0] != 0)
            return b;
    }
}

// The fields must stay in this order, which the TimeStampReq format fixes. No policy is named,
// which leaves the choice to the authority.
Bytes peticion(Resumen r, Trozo resumen, const Bytes &n) {
    auto alg = der::algoritmo(util::oid_resumen(r));
    auto h = der::octetos(resumen);
    auto imprint = der::secuencia({alg, h});
    auto version = der::entero(1);
    auto valor_nonce = der::entero_crudo(n);
    // Asks the authority to put its certificate in the token; verificar throws if it cannot find
    // the signer's certificate there.
    auto cert_req = der::booleano(true);
    return der::secuencia({version, imprint, valor_nonce, cert_req});
}

TstInfo leer_tstinfo(Trozo token) {
    SignedData sd = cms::leer_signed_data(token);
    if (util::punteado(CMS_get0_eContentType(sd.get())) != cms::oid::TST_INFO)
        throw Error("el sello no contiene TSTInfo");
    ASN1_OCTET_STRING **contenido = CMS_get0_content(sd.get());
    if (!contenido || !*contenido)
        throw Error("sello sin contenido");
    const unsigned char *p = ASN1_STRING_get0_data(*contenido);
    const long n = ASN1_STRING_length(*contenido);
    const unsigned char *fin = p + n;
    TS_TST_INFO *t = d2i_TS_TST_INFO(nullptr, &p, n);
    if (!t) {
        ERR_clear_error();
        throw Error("TSTInfo mal codificado");
    }
    // Ownership is taken before the trailing-byte check so that the throw below still frees the
    // object. d2i has moved `p` past what it read, so any difference from `fin` means leftover
    // bytes.
    TstInfo r(t);
    if (p != fin)
        throw Error("sobran bytes tras el TSTInfo");
    return r;
}

// Returns the token exactly as received, as a copy of the whole element. The token's signature is
// checked by verificar, not here.
Bytes sellar(ServidorSello &servidor, Resumen r, Trozo datos) {
    const Bytes h = util::calcular(r, datos);
    const Bytes n = nonce();
    const Bytes respuesta = servidor.pedir(peticion(r, h, n));

    Bytes token;
    int64_t estado = 0;
    try {
        der::Lector l(der::unico(respuesta, et::SECUENCIA, "TimeStampResp").contenido);
        der::Lector info(l.leer(et::SECUENCIA, "PKIStatusInfo").contenido);
        estado = der::entero_de(info.leer(et::ENTERO, "PKIStatusInfo"), "PKIStatusInfo");
        // The token is optional in the format, as a refusal carries none. Its absence is judged
        // after the status, so that a refusal is reported with its number.
        if (!l.fin()) {
            auto t = l.leer(et::SECUENCIA, "TimeStampResp");
            token.assign(t.entero.begin(), t.entero.end());
        }
        l.terminar("TimeStampResp");
    } catch (Error &e) {
        throw e.contexto("respuesta de la TSA ilegible");
    }
    // 0 is granted and 1 is granted with modifications; both come with a token.
    if (estado != 0 && estado != 1)
        throw Error(formatear("la TSA rechaza la petición (estado {})", estado));
    if (token.empty())
        throw Error("la TSA no devuelve sello");

    TstInfo info = leer_tstinfo(token);
    const ASN1_OCTET_STRING *imprint =
        TS_MSG_IMPRINT_get_msg(TS_TST_INFO_get_msg_imprint(info.get()));
    Trozo recibido = util::contenido(imprint);
    if (!std::equal(recibido.begin(), recibido.end(), h.begin(), h.end()))
        throw Error("el sello de la TSA no corresponde a los datos enviados");
    const ASN1_INTEGER *nonce_sello = TS_TST_INFO_get_nonce(info.get());
    // An absent nonce is treated like a wrong one, since without it the answer cannot be tied to
    // this request.
    if (!nonce_sello)
        throw Error("el nonce del sello no coincide con el de la petición");
    // The content bytes, as encoded: re-encode and take the INTEGER's value.
    unsigned char *p = nullptr;
    int largo = i2d_ASN1_INTEGER(nonce_sello, &p);
    Bytes codificado(p, p + std::max(largo, 0));
    OPENSSL_free(p);
    // The comparison covers the complete INTEGER element, built the same way as in the request. It
    // relies on nonce() giving a positive value without a leading zero, which OpenSSL re-encodes
    // to the same bytes. A failed encoding leaves `codificado` empty and so unequal.
    Bytes esperado = der::entero_crudo(n);
    if (codificado != esperado)
        throw Error("el nonce del sello no coincide con el de la petición");
    return token;
}

// `datos` is hashed piece by piece as if joined, so the pieces must come in the order in which
// they were stamped.
SelloVerificado verificar(Trozo token, std::span<const Trozo> datos) {
    SignedData sd = cms::leer_signed_data(token);
    TstInfo info = leer_tstinfo(token);

    const TS_MSG_IMPRINT *imprint = TS_TST_INFO_get_msg_imprint(info.get());
    const ASN1_OBJECT *o = nullptr;
    X509_ALGOR_get0(&o, nullptr, nullptr,
                    TS_MSG_IMPRINT_get_algo(const_cast<TS_MSG_IMPRINT *>(imprint)));
    ResumenOSha1 r = util::resumen_de_oid(o);
    const ASN1_OCTET_STRING *msg = TS_MSG_IMPRINT_get_msg(const_cast<TS_MSG_IMPRINT *>(imprint));
    Bytes h = util::calcular_trozos(r, datos);
    Trozo firmado = util::contenido(msg);
    if (!std::equal(firmado.begin(), firmado.end(), h.begin(), h.end()))
        throw Error("el sello de tiempo no corresponde a los datos");

    SelloVerificado v;
    v.certificados = cms::certificados(sd.get());
    STACK_OF(CMS_SignerInfo) *firmantes = CMS_get0_SignerInfos(sd.get());
    if (!firmantes || sk_CMS_SignerInfo_num(firmantes) < 1)
        throw Error("sello sin firmante");
    // Only the first signer is considered; its certificate has to be among those in the token.
    CMS_SignerInfo *si = sk_CMS_SignerInfo_value(firmantes, 0);
    X509 *cert = cms::certificado_firmante(si, v.certificados);
    if (!cert)
        throw Error("el sello no incluye el certificado de la TSA");

    X509_ALGOR *alg_resumen = nullptr;
    CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &alg_resumen, nullptr);
    const ASN1_OBJECT *ro = nullptr;
    X509_ALGOR_get0(&ro, nullptr, nullptr, alg_resumen);
    // The content pointer can be dereferenced because leer_tstinfo has already rejected this same
    // token if it had no content.
    ASN1_OCTET_STRING **contenido = CMS_get0_content(sd.get());
    // This digest covers the TSTInfo and uses the signer's algorithm, which may differ from the
    // imprint algorithm used above for the data.
    Bytes resumen = util::calcular(util::resumen_de_oid(ro), util::contenido(*contenido));
    cms::verificar_signer_info(si, cert, resumen, cms::oid::TST_INFO);

    int critica = 0;
    auto *eku = static_cast<EXTENDED_KEY_USAGE *>(
        X509_get_ext_d2i(cert, NID_ext_key_usage, &critica, nullptr));
    bool sellado = false;
    for (int i = 0; eku && i < sk_ASN1_OBJECT_num(eku); ++i)
        sellado = sellado || OBJ_obj2nid(sk_ASN1_OBJECT_value(eku, i)) == NID_time_stamp;
    // Freed by hand before the possible throw below; null is accepted when the extension is
    // absent.
    EXTENDED_KEY_USAGE_free(eku);
    ERR_clear_error();
    if (!sellado)
        throw Error("el certificado de la TSA no tiene el uso extendido timeStamping");

    auto hora = util::segundos(TS_TST_INFO_get_time(info.get()));
    if (!hora)
        throw Error("hora del sello ilegible");
    v.hora = *hora;
    v.certificado = copia(cert);
    return v;
}

} // namespace tsa

} // namespace plumara_core::firma

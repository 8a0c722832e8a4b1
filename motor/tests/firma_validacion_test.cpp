/*
 * Runs signature validation from end to end: it builds a PDF, signs it with a test PKI, alters it,
 * and compares the report with the expected errors, warnings and state. The PKI also runs the
 * server that answers time-stamp and OCSP requests, and most tests share one instance of it, so a
 * change to its settings reaches the tests that run later. Later revisions go through the
 * incremental writer, which leaves the signed bytes as they were. Some results are also put to
 * pdfsig, so that the validator is not measured only against its own signing code.
 */
#include "motor/firma/validacion.h"

#include "firma_prueba.h"
#include "motor/error.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/ts.h>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <sstream>

namespace prueba_firma_validacion {

using namespace plumara_core;
using namespace plumara_core::firma;
using namespace plumara_core::firma::validacion;
using escritura::Actualizacion;
using prueba::error_de;

namespace {

Certificado cert(const std::filesystem::path &p) {
    return leer_certificado(prueba::leer(p));
}

// Built on the first call and kept until the program ends. Whatever a test changes in it stays
// changed for the following tests.
prueba::PkiEnLinea &en_linea() {
    static prueba::PkiEnLinea p;
    return p;
}

// The PKCS#12 file is made with the chain beside the leaf, so the signer has the intermediate
// certificate at hand as well as its own.
FirmanteArchivo firmante(const std::string &hoja) {
    const auto &p = en_linea().pki();
    return FirmanteArchivo::abrir(p.p12(hoja, {"-certfile", p.cadena().string()}), p.contrasena);
}

// Trusts the test root and nothing else. With the default null pointer validation has no network
// to ask, so revocation can rest only on what the PDF carries. The pointer is stored as given, so
// the network object must outlive the options.
OpcionesValidacion opciones(revocacion::Red *red = nullptr) {
    OpcionesValidacion o;
    o.raices.push_back(cert(en_linea().pki().crt("raiz")));
    o.red = red;
    return o;
}

// Gives an empty text for an empty list, so it can be used in failure messages without a check.
std::string primero(const std::vector<std::string> &l) {
    return l.empty() ? "" : l.front();
}

// Compares only the start, because many messages go on with a date or other detail that changes
// from run to run.
bool contiene(const std::vector<std::string> &l, const std::string &prefijo) {
    return std::any_of(l.begin(), l.end(),
                       [&](const std::string &s) { return s.starts_with(prefijo); });
}

// A second opinion from another program. The option -nocert leaves out the certificate check, so
// the output speaks of the digest and the signature, not of trust in the test root.
std::string pdfsig(const Bytes &pdf) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", pdf);
    auto s = prueba::ejecutar({"pdfsig", "-nocert", (t / "a.pdf").string()});
    return s.salida;
}

// A page whose /Contents is an indirect array, an indirect font and a text field.
Bytes documento() {
    // The arrays are indirect objects so that a later revision can replace one of them by its
    // number without touching the page object.
    return prueba::con_objetos(prueba::pdf_de_prueba(), [](QPDF &q) {
        auto pagina = q.getAllPages()[0];
        auto flujo = pagina.getKey("/Contents");
        pagina.replaceKey("/Contents", q.makeIndirectObject(QPDFObjectHandle::newArray({flujo})));
        // Field and widget are one dictionary, and the same object hangs from both /Annots and
        // /Fields. Filling the field therefore rewrites a single object.
        auto campo = q.makeIndirectObject(prueba::objeto_pdf(
            q, "<< /FT /Tx /T (Nombre) /Type /Annot /Subtype /Widget /Rect [300 700 500 720] "
               "/P {P1} >>"));
        pagina.replaceKey("/Annots", q.makeIndirectObject(QPDFObjectHandle::newArray({campo})));
        q.getRoot().replaceKey(
            "/AcroForm",
            QPDFObjectHandle::newDictionary({{"/Fields", QPDFObjectHandle::newArray({campo})}}));
    });
}

// A value of 0 for certificar gives an approval signature, and 1 to 3 give a certification with
// that P level. The time-stamp client is a local variable whose address goes into the options,
// which works because signing ends before this function returns.
Bytes firmar(const Bytes &pdf, uint8_t certificar, bool sello = false) {
    escritura::OpcionesFirma o;
    o.certificar = certificar;
    TsaHttp tsa;
    tsa.url = en_linea().url() + "/tsa";
    if (sello)
        o.tsa = &tsa;
    return escritura::firmar(pdf, firmante("rsa"), o);
}

// One later revision written with the incremental writer.
Bytes despues(const Bytes &pdf, const std::function<void(Actualizacion &, QPDF &)> &cambio) {
    // The callback looks objects up through the QPDF and writes them through the Actualizacion.
    // Writing uses up the update, so each call adds one revision.
    auto a = Actualizacion::nueva(pdf);
    cambio(a, a.doc.qpdf());
    return std::move(a).escribir().bytes;
}

QPDFObjectHandle pagina1(QPDF &q) {
    auto p = q.getAllPages();
    return p.at(0);
}

escritura::Ref ref(QPDFObjectHandle h) {
    return {static_cast<uint32_t>(h.getObjectID()), static_cast<uint16_t>(h.getGeneration())};
}

} // namespace

// Takes one signature through four situations: all evidence at hand, no roots and no network, a
// revoked signer, and a changed byte.
TEST(FirmaValidacion, NuestrasFirmasConSelloYRevocacionEnLinea) {
    revocacion::RedHttp red;
    auto pdf = firmar(documento(), 0, true);
    auto inf = validar(pdf, opciones(&red));
    ASSERT_EQ(inf.size(), 1u);
    const auto &f = inf[0];
    EXPECT_EQ(f.campo, "Firma1");
    EXPECT_EQ(f.subfiltro, "ETSI.CAdES.detached");
    EXPECT_TRUE(f.integridad && f.firma_valida && f.cubre_documento && f.cadena_confiable);
    EXPECT_EQ(f.algoritmo, "RSA con SHA-256");
    EXPECT_EQ(f.cadena,
              (std::vector<std::string>{"Firmante RSA", "Intermedia de prueba", "Raiz de prueba"}));
    ASSERT_TRUE(f.sello);
    EXPECT_TRUE(f.sello->confiable);
    EXPECT_EQ(f.sello->tsa, "TSA de prueba");
    // One entry per certificate of the chain, leaf first. The leaf gets an OCSP answer, the
    // intermediate stays unknown, and the question does not apply to the root. That single unknown
    // is what turns the result into valid with warnings.
    ASSERT_EQ(f.revocacion.size(), 3u);
    EXPECT_EQ(std::get<revocacion::Vigente>(f.revocacion[0].second).fuente, "OCSP");
    EXPECT_TRUE(std::holds_alternative<revocacion::Desconocido>(f.revocacion[1].second));
    EXPECT_TRUE(std::holds_alternative<revocacion::NoAplica>(f.revocacion[2].second));
    EXPECT_TRUE(f.errores.empty()) << primero(f.errores);
    // The intermediate names no responder: its status stays open.
    EXPECT_EQ(f.avisos, (std::vector<std::string>{
                            "no se ha podido comprobar la revocación de «Intermedia de prueba»"}));
    EXPECT_EQ(f.estado, Estado::ValidaConAvisos);
    // The unsigned document is revision 1 and the signature is appended as revision 2.
    EXPECT_EQ(f.revision, 2u);
    EXPECT_FALSE(f.ltv);

    // Without roots the chain ends in an untrusted self-signed root; offline, nothing is known.
    auto sin = validar(pdf, OpcionesValidacion{});
    EXPECT_EQ(sin[0].estado, Estado::Desconocida);
    EXPECT_TRUE(
        contiene(sin[0].avisos, "«Raiz de prueba» es autofirmado y no está entre las raíces"));
    EXPECT_TRUE(contiene(sin[0].avisos, "la TSA del sello de tiempo no es de confianza"));
    EXPECT_TRUE(
        contiene(sin[0].avisos, "no se ha podido comprobar la revocación de «Firmante RSA»"));

    // A revoked signer (revocation after the time-stamp) and a tampered byte.
    prueba::PkiEnLinea propia;
    // This signer comes from a PKI of its own, because revoking a certificate in the shared one
    // would spoil the tests that follow.
    auto f2 = FirmanteArchivo::abrir(
        propia.pki().p12("p256", {"-certfile", propia.pki().cadena().string()}),
        propia.pki().contrasena);
    auto firmado = escritura::firmar(documento(), f2, {});
    propia.revocar("p256", "keyCompromise");
    OpcionesValidacion o;
    o.raices.push_back(cert(propia.pki().crt("raiz")));
    o.red = &red;
    // The clock is set five seconds ahead so that the revocation made just before lies clearly in
    // the past of the time judged.
    o.ahora = std::chrono::system_clock::now() + std::chrono::seconds(5);
    auto rv = validar(firmado, o);
    EXPECT_EQ(rv[0].estado, Estado::NoValida);
    EXPECT_TRUE(contiene(rv[0].errores, "«Firmante P-256» estaba revocado en "));
    auto roto = firmado;
    auto texto = prueba::como_texto(roto);
    // The search stops at the parenthesis, so 1 is added to reach the letter. Changing P to Q
    // keeps the length, so the offsets and the /ByteRange still fit and only the digest can fail.
    roto[texto.find("(P1)") + 1] = 'Q';
    auto r2 = validar(roto, o);
    EXPECT_FALSE(r2[0].integridad);
    EXPECT_TRUE(contiene(r2[0].errores, "el resumen firmado no coincide"));
    EXPECT_NE(pdfsig(roto).find("Digest Mismatch"), std::string::npos);
}

// A CMS with BER indefinite lengths, as several signing programs write it, is the same signature:
// pdfsig and the validator agree, and the long-term validation data finds its certificates.
TEST(FirmaValidacion, CmsConLongitudesIndefinidas) {
    revocacion::RedHttp red;
    auto pdf = prueba::cms_indefinido(firmar(documento(), 0, true));
    // Asked first, so that a later failure points to the validator and not to the re-encoding of
    // the CMS.
    EXPECT_NE(pdfsig(pdf).find("Signature is Valid"), std::string::npos) << pdfsig(pdf);
    auto inf = validar(pdf, opciones(&red));
    ASSERT_EQ(inf.size(), 1u);
    EXPECT_TRUE(inf[0].integridad && inf[0].firma_valida && inf[0].cubre_documento &&
                inf[0].cadena_confiable)
        << primero(inf[0].errores);
    EXPECT_EQ(inf[0].estado, Estado::ValidaConAvisos) << primero(inf[0].errores);
    ASSERT_TRUE(inf[0].sello);
    EXPECT_TRUE(inf[0].sello->confiable);

    auto [con, ltv] = escritura::anadir_ltv(pdf, {}, &red);
    EXPECT_EQ(ltv.firmas, 1u);
    // The chain of the signer alone has three certificates: leaf, intermediate and root.
    EXPECT_GE(ltv.certificados, 3u);
    EXPECT_EQ(prueba::qpdf_check(con), 0);
    // Checked again without network, because adding validation data must leave the signed bytes
    // and the signature as they were.
    auto otra = validar(con, opciones());
    ASSERT_EQ(otra.size(), 1u);
    EXPECT_TRUE(otra[0].integridad && otra[0].firma_valida) << primero(otra[0].errores);
}

// Applies each kind of later change to a signature of each level and looks for the verdict in the
// right list. Every change starts from the same signed bytes, so the rows do not add up.
TEST(FirmaValidacion, CambiosPosterioresYCertificacion) {
    struct Cambio {
        std::string nombre;
        // Takes the signed PDF and returns it with one or more revisions added.
        std::function<Bytes(const Bytes &)> hacer;
        // Expected under approval, P 1, P 2, P 3: 'a' warning, 'E' error.
        std::string juicio;
        std::string detalle; // a text the summary must hold
    };
    // Fills the field "Nombre" by copying its dictionary, setting /V and writing it back under the
    // same number, so the other keys are kept. It counts on the field that documento() creates.
    auto campo = [](Actualizacion &a, QPDF &q) {
        auto c = escritura::campos(q);
        auto it = std::find_if(c.begin(), c.end(), [](auto &x) { return x.nombre == "Nombre"; });
        auto d = a.dic(it->num, it->gen);
        d.poner("V", escritura::texto("Ana"));
        a.poner(it->num, it->gen, std::move(d));
    };
    // The verdict is read at the index of the level. For "aEaa", filling a field is a warning
    // under approval, an error under P 1, and a warning again under P 2 and P 3.
    const Cambio cambios[] = {
        {"campo relleno", [&](const Bytes &p) { return despues(p, campo); }, "aEaa", "formularios"},
        {"flujo reescrito",
         [](const Bytes &p) {
             return despues(p, [](Actualizacion &a, QPDF &q) {
                 auto s = pagina1(q).getKey("/Contents").getArrayItem(0);
                 // Replaces the page content under its old number, so no reference changes and
                 // only the stream itself gives the change away.
                 a.poner(ref(s).num, ref(s).gen, escritura::Flujo{{}, Bytes{'0', ' ', 'g'}});
             });
         },
         "aEEE", "flujo "},
        {"flujo añadido a /Contents",
         [](const Bytes &p) {
             return despues(p, [](Actualizacion &a, QPDF &q) {
                 auto arr = pagina1(q).getKey("/Contents");
                 uint32_t n = a.reservar();
                 // The added stream "q Q" draws nothing. It is still an error under every
                 // certification level, so the verdict depends on the changed object and not on
                 // how the page looks.
                 a.poner(n, 0, escritura::Flujo{{}, Bytes{'q', ' ', 'Q'}});
                 auto viejo = escritura::desde_qpdf(arr);
                 std::get<escritura::Arreglo>(viejo.v).push_back(escritura::Ref{n, 0});
                 a.poner(ref(arr).num, ref(arr).gen, std::move(viejo));
             });
         },
         "aEEE", "objeto "},
        {"/Differences de la fuente",
         [](const Bytes &p) {
             return despues(p, [](Actualizacion &a, QPDF &q) {
                 auto f = pagina1(q).getKey("/Resources").getKey("/Font").getKey("/F1");
                 auto d = a.dic(ref(f).num, ref(f).gen);
                 escritura::Diccionario enc;
                 // Code 80 is the letter P, so this encoding makes the page text show Q in its
                 // place while the content stream stays the same.
                 enc.poner("Differences", escritura::Arreglo{80, escritura::nombre("Q")});
                 d.poner("Encoding", std::move(enc));
                 a.poner(ref(f).num, ref(f).gen, std::move(d));
             });
         },
         "aEEE", "objeto "},
        {"DSS y sello de documento",
         [](const Bytes &p) {
             // Two revisions, first the validation data and then a document time-stamp over it.
             // This is the one row that is accepted under P 1 too.
             auto ltv = escritura::anadir_ltv(p, {}, nullptr).first;
             TsaHttp tsa;
             tsa.url = en_linea().url() + "/tsa";
             return escritura::sellar_documento(ltv, tsa, {});
         },
         "aaaa", "información de validación / sellos de documento"},
    };
    const Bytes base = documento();
    for (int nivel = 0; nivel <= 3; ++nivel) {
        auto firmado = firmar(base, static_cast<uint8_t>(nivel));
        for (const auto &c : cambios) {
            SCOPED_TRACE(c.nombre + " P " + std::to_string(nivel));
            auto pdf = c.hacer(firmado);
            auto inf = validar(pdf, opciones());
            // The document time-stamp can appear as an entry of its own, so the count is a minimum
            // and only the first signature is judged.
            ASSERT_GE(inf.size(), 1u);
            const auto &f = inf[0];
            EXPECT_FALSE(f.cubre_documento);
            EXPECT_GE(f.cambios.revisiones, 1u);
            // Later revisions are appended after the signed range, so the digest still matches
            // even when the change is forbidden.
            EXPECT_TRUE(f.integridad);
            const auto &lista = c.juicio[nivel] == 'E' ? f.errores : f.avisos;
            // Approval signatures have no permitted or forbidden wording. Their prefix is empty,
            // and the search below asks for one of two other openings instead.
            std::string prefijo = nivel == 0 ? ""
                                  : c.juicio[nivel] == 'E'
                                      ? "el documento tiene cambios posteriores NO permitidos"
                                      : "el documento tiene cambios posteriores permitidos";
            auto it = std::find_if(lista.begin(), lista.end(), [&](const std::string &s) {
                return s.starts_with(prefijo) && s.find(c.detalle) != std::string::npos &&
                       (nivel > 0 || s.starts_with("el documento se ha modificado después") ||
                        s.starts_with("revisiones posteriores"));
            });
            EXPECT_NE(it, lista.end()) << (lista.empty() ? "(vacía)" : lista.back());
            if (c.juicio[nivel] == 'E') {
                EXPECT_EQ(f.estado, Estado::NoValida);
            }
        }
    }
    // Two of our approval signatures: the first sees the second as "firmas" only.
    auto dos = firmar(firmar(base, 0), 0);
    auto inf = validar(dos, opciones());
    ASSERT_EQ(inf.size(), 2u);
    EXPECT_TRUE(inf[0].cambios.firmas);
    EXPECT_TRUE(inf[0].cambios.detalles.empty()) << primero(inf[0].cambios.detalles);
    EXPECT_TRUE(inf[1].cubre_documento);
}

// Validates signatures whose CMS was made by other programs, and has pdfsig confirm both.
TEST(FirmaValidacion, FirmasAjenas) {
    const auto &pki = en_linea().pki();
    prueba::CarpetaTemporal t;
    // pdfsig through NSS.
    auto nss = prueba::firmado_por_pdfsig(pki, "rsa", prueba::pdf_de_prueba());
    auto a = validar(nss, opciones());
    ASSERT_EQ(a.size(), 1u);
    EXPECT_TRUE(a[0].integridad && a[0].firma_valida && a[0].cubre_documento)
        << primero(a[0].errores);
    EXPECT_NE(pdfsig(nss).find("Signature is Valid"), std::string::npos);

    // openssl cms -sign spliced into a reserved /Contents: it carries signingTime beside /M.
    auto act = Actualizacion::nueva(prueba::pdf_de_prueba());
    // The number is reserved first because the field must point to the signature dictionary before
    // that dictionary is written.
    uint32_t s_num = act.reservar();
    escritura::preparar_campo(act, escritura::CampoNuevo{}, s_num, "Firma");
    escritura::Diccionario extra;
    extra.poner("M", escritura::Cadena{"D:20240517134509Z", false});
    act.crudos[s_num] = escritura::diccionario_firma(
        "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached", 8000, extra);
    // Closing the update uses it up and gives the final bytes with the limits of the hole left for
    // /Contents. The signature dictionary must be in place by then.
    auto h = escritura::cerrar_huecos(std::move(act), s_num);
    // The signed data is everything before inicio and everything from fin on, which is the whole
    // file without the hole.
    Bytes datos(h.bytes.begin(), h.bytes.begin() + h.inicio);
    datos.insert(datos.end(), h.bytes.begin() + h.fin, h.bytes.end());
    prueba::escribir(t / "d.bin", datos);
    // The signature comes out detached, which is the default of openssl cms. The option -binary
    // prevents any change of line endings, which would alter the digest.
    prueba::openssl({"cms", "-sign", "-binary", "-cades", "-in", t / "d.bin", "-signer",
                     pki.crt("rsa"), "-inkey", pki.key("rsa"), "-certfile", pki.cadena(),
                     "-outform", "DER", "-out", t / "s.der"});
    // The hole lies outside the signed data, so filling it afterwards does not disturb the digest.
    escritura::rellenar_contents(h.bytes, h.inicio, h.fin, prueba::leer(t / "s.der"));
    auto b = validar(h.bytes, opciones());
    ASSERT_EQ(b.size(), 1u);
    EXPECT_TRUE(b[0].integridad && b[0].firma_valida) << primero(b[0].errores);
    EXPECT_TRUE(contiene(b[0].avisos, "lleva signing-time y /M a la vez"));
    EXPECT_NE(pdfsig(h.bytes).find("Signature is Valid"), std::string::npos);
}

// Two cases of evidence that must not count: an OCSP answer too old for the time judged, and an
// issuer that is no certificate authority.
TEST(FirmaValidacion, AtaquesEvidenciaCaducadaYEmisorSinBasicConstraints) {
    // A "good" OCSP answer without nextUpdate, made before the time judged, is no evidence.
    auto &el = en_linea();
    el.dias_ocsp(0);
    revocacion::RedHttp red;
    auto leaf = cert(el.pki().crt("rsa"));
    auto inter = cert(el.pki().crt("intermedia"));
    // This answer is fetched now and kept, to be placed in the PDF later as old evidence.
    auto vieja = revocacion::pedir_ocsp(red, leaf.get(), inter.get());
    // Changed back as soon as the answer is taken, because the server is shared and later tests
    // ask it too.
    el.dias_ocsp(1);
    auto pdf = firmar(documento(), 0);
    // Stores the old answer as a stream, lists it in a new DSS dictionary and links that from the
    // catalogue. The catalogue is copied before the key is added, since writing it with /DSS alone
    // would lose the pages.
    pdf = despues(pdf, [&](Actualizacion &a, QPDF &) {
        uint32_t n = a.reservar(), d = a.reservar();
        a.poner(n, 0, escritura::Flujo{{}, vieja});
        escritura::Diccionario dss;
        dss.poner("OCSPs", escritura::Arreglo{escritura::Ref{n, 0}});
        a.poner(d, 0, std::move(dss));
        auto r = a.raiz();
        auto cat = a.dic(r.num, r.gen);
        cat.poner("DSS", escritura::Ref{d, 0});
        a.poner(r.num, r.gen, std::move(cat));
    });
    auto o = opciones();
    // One hour later than the stored answer. The options carry no network, so no fresher answer
    // can replace it and the status must stay unknown.
    o.ahora = std::chrono::system_clock::now() + std::chrono::hours(1);
    auto inf = validar(pdf, o);
    ASSERT_EQ(inf.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<revocacion::Desconocido>(inf[0].revocacion[0].second));
    EXPECT_TRUE(
        contiene(inf[0].avisos, "no se ha podido comprobar la revocación de «Firmante RSA»"));
    EXPECT_TRUE(contiene(inf[0].avisos, "revisiones posteriores: información de validación"));

    // An issuer issued by the root without basicConstraints (a TLS leaf, say).
    const auto &pki = el.pki();
    prueba::CarpetaTemporal t;
    // The section "sin" grants keyCertSign but leaves out basicConstraints, so the missing
    // extension is the only reason to refuse the issuer. The section "hoja" is for an ordinary
    // leaf.
    std::string ext =
        "[sin]\nkeyUsage=digitalSignature,keyCertSign\n[hoja]\nbasicConstraints=CA:FALSE\n";
    prueba::escribir(t / "e.cnf",
                     std::span(reinterpret_cast<const uint8_t *>(ext.data()), ext.size()));
    // Makes a key and a request, then has the given authority sign it with one section of the
    // extension file. The files are named after n, so the issuer must be made before the
    // certificate that it signs. Both certificates carry the same serial number, which causes no
    // clash because their issuers differ.
    auto emitir = [&](const std::string &n, const std::string &cn, const std::string &ca,
                      const std::filesystem::path &ca_key, const std::string &sec) {
        prueba::openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                         "-nodes", "-keyout", t / (n + ".key"), "-out", t / (n + ".csr"), "-subj",
                         "/CN=" + cn});
        prueba::openssl({"x509", "-req", "-in", t / (n + ".csr"), "-CA", ca, "-CAkey", ca_key,
                         "-set_serial", "4242", "-days", "30", "-extfile", t / "e.cnf",
                         "-extensions", sec, "-out", t / (n + ".crt")});
    };
    emitir("tls", "Servidor TLS", pki.crt("raiz"), pki.key("raiz"), "sin");
    emitir("falsa", "Firmante falso", (t / "tls.crt").string(), t / "tls.key", "hoja");
    auto p12 = prueba::p12_a_mano({t / "falsa.key"}, {t / "falsa.crt", t / "tls.crt"}, "x");
    auto falso = escritura::firmar(documento(), FirmanteArchivo::abrir(p12, "x"), {});
    auto f = validar(falso, opciones());
    // The chain does reach the trusted root. The signature fails through the separate error about
    // the issuer, so a caller must not read this flag alone as a verdict.
    EXPECT_TRUE(f[0].cadena_confiable);
    EXPECT_TRUE(
        contiene(f[0].errores,
                 "«Servidor TLS» emite certificados sin ser una autoridad (basicConstraints)"));
    EXPECT_EQ(f[0].estado, Estado::NoValida);
}

namespace {

// A time-stamp authority of our own making whose clock says `hora`.
struct TsaAtrasada : ServidorSello {
    // Both pointers are borrowed. The test sets them before signing and frees them itself
    // afterwards.
    X509 *cert;
    EVP_PKEY *clave;
    // Seconds since 1970, handed to the time callback by address.
    long hora;
    // Answers the DER request inside the process, with no server, and returns the DER response.
    Bytes pedir(const Bytes &peticion) override {
        TS_RESP_CTX *ctx = TS_RESP_CTX_new();
        TS_RESP_CTX_set_signer_cert(ctx, cert);
        TS_RESP_CTX_set_signer_key(ctx, clave);
        // The policy that goes into the token when the request names none.
        ASN1_OBJECT *politica = OBJ_txt2obj("1.2.3.4.1", 1);
        TS_RESP_CTX_set_def_policy(ctx, politica);
        // Only requests with a SHA-256 digest are accepted; OpenSSL answers others with a
        // rejection.
        TS_RESP_CTX_add_md(ctx, EVP_sha256());
        TS_RESP_CTX_set_signer_digest(ctx, EVP_sha256());
        // Without this callback OpenSSL would put the current time in the token. The last argument
        // comes back as d, and returning 1 reports success.
        TS_RESP_CTX_set_time_cb(
            ctx,
            [](TS_RESP_CTX *, void *d, long *seg, long *useg) {
                *seg = *static_cast<long *>(d);
                *useg = 0;
                return 1;
            },
            &hora);
        BIO *entrada = BIO_new_mem_buf(peticion.data(), static_cast<int>(peticion.size()));
        TS_RESP *r = TS_RESP_create_response(ctx, entrada);
        unsigned char *p = nullptr;
        // With a null pointer OpenSSL allocates the output buffer, so the bytes are copied out and
        // the buffer is released with OPENSSL_free.
        int n = i2d_TS_RESP(r, &p);
        Bytes b(p, p + n);
        OPENSSL_free(p);
        TS_RESP_free(r);
        BIO_free(entrada);
        ASN1_OBJECT_free(politica);
        TS_RESP_CTX_free(ctx);
        return b;
    }
};

// The caller owns the key and must free it.
EVP_PKEY *clave_pem(const std::filesystem::path &p) {
    FILE *f = fopen(p.c_str(), "rb");
    EVP_PKEY *k = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    fclose(f);
    return k;
}

} // namespace

// Signs with a certificate that expired long ago and a time-stamp from its period of validity. The
// stamp may rescue the signature only if its authority is trusted.
TEST(FirmaValidacion, SelloAtrasadoSoloCuentaSiLaTsaEsDeConfianza) {
    const auto &pki = en_linea().pki();
    prueba::CarpetaTemporal t;
    // A leaf of the intermediate that was valid only in 2020.
    prueba::openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                     "-nodes", "-keyout", t / "h.key", "-out", t / "h.csr", "-subj",
                     "/CN=Firmante caducado"});
    EVP_PKEY *hk = clave_pem(t / "h.key");
    EVP_PKEY *ik = clave_pem(pki.key("intermedia"));
    auto inter = cert(pki.crt("intermedia"));
    // The certificate is built by hand so that both ends of its validity can be set in the past.
    X509 *h = X509_new();
    // Versions count from zero, so 2 means X.509 v3.
    X509_set_version(h, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(h), 9090);
    X509_set_issuer_name(h, X509_get_subject_name(inter.get()));
    X509_NAME *n = X509_NAME_new();
    X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>("Firmante caducado"), -1, -1,
                               0);
    // The certificate takes a copy of the name, so n can be freed at once.
    X509_set_subject_name(h, n);
    X509_NAME_free(n);
    X509_set_pubkey(h, hk);
    ASN1_TIME_set(X509_getm_notBefore(h), 1577836800); // 2020-01-01
    ASN1_TIME_set(X509_getm_notAfter(h), 1609459200);  // 2021-01-01
    // Signing comes last, because a field changed afterwards would no longer match the signature.
    X509_sign(h, ik, EVP_sha256());
    FILE *f = fopen((t / "h.crt").c_str(), "wb");
    PEM_write_X509(f, h);
    fclose(f);
    X509_free(h);
    EVP_PKEY_free(hk);
    EVP_PKEY_free(ik);
    auto p12 = prueba::p12_a_mano({t / "h.key"}, {t / "h.crt", pki.crt("intermedia")}, "x");
    auto firmante = FirmanteArchivo::abrir(p12, "x");

    // A self-made authority whose token says 1 June 2020.
    prueba::openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                     "-nodes", "-keyout", t / "t.key", "-out", t / "t.crt", "-days", "3650",
                     "-subj", "/CN=TSA propia", "-addext",
                     "extendedKeyUsage=critical,timeStamping"});
    auto tsa_cert = cert(t / "t.crt");
    EVP_PKEY *tk = clave_pem(t / "t.key");
    TsaAtrasada tsa;
    // Only the address is lent, so tsa_cert must stay alive until the PDF is signed. It is also
    // used below as a trusted root.
    tsa.cert = tsa_cert.get();
    tsa.clave = tk;
    // This is 2020-06-01 00:00 UTC, inside the validity of the signer, which runs from 1577836800
    // to 1609459200.
    tsa.hora = 1590969600;
    escritura::OpcionesFirma o;
    o.tsa = &tsa;
    auto pdf = escritura::firmar(prueba::pdf_de_prueba(), firmante, o);
    EVP_PKEY_free(tk);

    // The same PDF is judged twice and only the trust in the authority changes. Without trust the
    // stamped hour proves nothing and the signer counts as expired. With trust the signer is
    // judged in June 2020, when it was valid.
    for (bool confiable : {false, true}) {
        SCOPED_TRACE(confiable);
        auto op = opciones();
        if (confiable)
            op.raices.push_back(copia(tsa_cert.get()));
        auto inf = validar(pdf, op);
        ASSERT_EQ(inf.size(), 1u);
        ASSERT_TRUE(inf[0].sello);
        EXPECT_EQ(inf[0].sello->instante, 1590969600);
        EXPECT_EQ(inf[0].sello->confiable, confiable);
        EXPECT_EQ(contiene(inf[0].errores, "«Firmante caducado» no era válido en "), !confiable);
        if (!confiable) {
            EXPECT_EQ(inf[0].estado, Estado::NoValida);
        }
    }
}

TEST(FirmaValidacion, TipoRangoYDocumentoIlegible) {
    using escritura::Diccionario;
    // Wraps the given parameters in the nesting that a certification signature uses: /Reference,
    // then a DocMDP entry, then /TransformParams.
    auto con_p = [](escritura::Objeto params) {
        Diccionario ref;
        ref.poner("TransformMethod", escritura::nombre("DocMDP"));
        ref.poner("TransformParams", std::move(params));
        Diccionario d;
        d.poner("Reference", escritura::Arreglo{std::move(ref)});
        return d;
    };
    Diccionario p7;
    p7.poner("P", 7);
    Diccionario p0;
    p0.poner("P", 0);
    struct Caso {
        Diccionario d;
        // Position in the variant that tipo returns: 1 for a certification, 2 for a document
        // time-stamp, 0 for the rest.
        size_t indice;
        int p;
    };
    Diccionario sello;
    sello.poner("SubFilter", escritura::nombre("ETSI.RFC3161"));
    // Levels outside 1 to 3 are brought to the nearest end, so 7 counts as 3 and 0 as 1.
    // Parameters given as a reference are not followed here, and the level is then 2.
    const Caso casos[] = {{con_p(p7), 1, 3},
                          {con_p(p0), 1, 1},
                          {con_p(escritura::Ref{4, 0}), 1, 2},
                          {sello, 2, 0},
                          {Diccionario{}, 0, 0}};
    for (const auto &c : casos) {
        auto t = tipo(c.d);
        EXPECT_EQ(t.index(), c.indice);
        if (auto *x = std::get_if<Certificacion>(&t)) {
            EXPECT_EQ(x->p, c.p);
        }
    }
    // One more space after ">" breaks the range.
    auto pdf = firmar(prueba::pdf_de_prueba(), 0);
    auto texto = prueba::como_texto(pdf);
    // The search runs from the end of the file, where the signature was appended.
    auto p = texto.rfind("/ByteRange [0 ");
    auto fin = texto.find(']', p);
    // The text "/ByteRange [" has 12 characters, so reading starts at the first number.
    std::istringstream nums(texto.substr(p + 12, fin - p - 12));
    int64_t a, b, c, d;
    nums >> a >> b >> c >> d;
    // The second range starts one byte later and is one byte shorter, so it still ends at the end
    // of the file. With c = 1000 and d = 500 it becomes 1001 and 499, and both pairs end at 1500.
    auto nuevo = "/ByteRange [0 " + std::to_string(b) + " " + std::to_string(c + 1) + " " +
                 std::to_string(d - 1) + "]";
    // Padded with spaces to a fixed width and written over the old text, so no byte after it
    // moves.
    nuevo.resize(47, ' ');
    std::copy(nuevo.begin(), nuevo.end(), pdf.begin() + p);
    auto inf = validar(pdf, opciones());
    // The whole list is compared, so a bad range must be reported alone, without a digest error
    // beside it.
    EXPECT_EQ(inf[0].errores,
              (std::vector<std::string>{
                  "el /ByteRange no es válido o no excluye exactamente /Contents"}));
    // A PDF without signatures gives an empty list, while bytes that are no PDF give an error.
    EXPECT_TRUE(validar(prueba::pdf_de_prueba(), opciones()).empty());
    EXPECT_TRUE(
        error_de([] { validar(Bytes{'x'}, OpcionesValidacion{}); }).starts_with("PDF ilegible"));
}

// A few kilobytes of Flate in the store must not inflate into memory without bound: a stream
// that decodes past the cap counts as absent, the others stay, in order.
TEST(FirmaValidacion, AlmacenConFlujoQueSeInflaSinMedida) {
    Bytes der;
    {
        prueba::CarpetaTemporal t;
        prueba::openssl({"x509", "-in", en_linea().pki().crt("raiz").string(), "-outform", "DER",
                         "-out", (t / "r.der").string()});
        der = prueba::leer(t / "r.der");
    }
    auto pdf = prueba::con_objetos(prueba::pdf_de_prueba(), [&](QPDF &q) {
        // Compresses the data here and hands it over with its filter name, so the stream enters
        // the document already in Flate form. The call to finish must come before the buffer is
        // taken, because it flushes the last compressed bytes.
        auto flujo = [&](const std::string &datos) {
            Pl_Buffer b("b");
            Pl_Flate f("f", &b, Pl_Flate::a_deflate);
            f.write(reinterpret_cast<const unsigned char *>(datos.data()), datos.size());
            f.finish();
            auto s = QPDFObjectHandle::newStream(&q);
            s.replaceStreamData(b.getBufferSharedPointer(),
                                QPDFObjectHandle::newName("/FlateDecode"),
                                QPDFObjectHandle::newNull());
            return q.makeIndirectObject(s);
        };
        // One byte over the limit, the smallest size that must be refused.
        auto bomba = [&] { return flujo(std::string(MAX_FLUJO + 1, '\0')); };
        auto dss = QPDFObjectHandle::newDictionary();
        // The good certificate stands between two oversized streams, so the test fails if reading
        // stops at the first one refused.
        dss.replaceKey("/Certs", QPDFObjectHandle::newArray(
                                     {bomba(), flujo(prueba::como_texto(der)), bomba()}));
        dss.replaceKey("/CRLs", QPDFObjectHandle::newArray({bomba()}));
        // Exactly at the limit, which is still accepted.
        dss.replaceKey("/OCSPs", QPDFObjectHandle::newArray({flujo(std::string(MAX_FLUJO, 'o'))}));
        q.getRoot().replaceKey("/DSS", q.makeIndirectObject(dss));
    });
    // The streams reach the file Flate-compressed: kilobytes, not megabytes.
    ASSERT_LT(pdf.size(), MAX_FLUJO / 16);
    QPDF q;
    // QPDF reads from this memory without copying it, so pdf must outlive q.
    q.processMemoryFile("dss", reinterpret_cast<const char *>(pdf.data()), pdf.size());
    auto m = material_dss(q);
    EXPECT_EQ(m.certificados, std::vector<Bytes>{der});
    EXPECT_TRUE(m.crl.empty());
    ASSERT_EQ(m.ocsp.size(), 1u);
    EXPECT_EQ(m.ocsp[0].size(), MAX_FLUJO);
}

TEST(FirmaValidacion, RaicesDelSistema) {
    auto raices = raices_sistema();
    // This needs a machine with an ordinary store of system roots; a bare system without one fails
    // here.
    EXPECT_GT(raices.size(), 50u);
    // Loose text and a block that is no certificate come before the good one. The reader must pass
    // over both and still return the last.
    std::string pem = "basura\n-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n" +
                      prueba::como_texto(prueba::leer(en_linea().pki().crt("raiz")));
    auto l = leer_paquete_pem(std::span(reinterpret_cast<const uint8_t *>(pem.data()), pem.size()));
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(util::nombre_comun(X509_get_subject_name(l[0].get())), "Raiz de prueba");
}

TEST(FirmaValidacion, CorpusSinFallosNiCuelgues) {
    prueba::limitar_memoria();
    for (const auto &ruta : prueba::corpus()) {
        SCOPED_TRACE(ruta.string());
        auto bytes = prueba::leer(ruta);
        // A file may be refused with an error of the program's own. Only the text that marks a
        // foreign exception counts as a failure.
        auto e = error_de([&] { validar(bytes, OpcionesValidacion{}); });
        EXPECT_EQ(e.find("excepción ajena"), std::string::npos) << e;
    }
}

} // namespace prueba_firma_validacion

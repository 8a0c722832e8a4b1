// The signature commands through the headless driver: PKCS #12 files and a SoftHSM2 token made at
// test time, checked with openssl, pdfsig and qpdf.

#include "soporte/ordenes.h"

#include "firma_prueba.h"
#include "motor/plumara_core.h"
#include "motor_documentos.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <ctime>
#include <filesystem>

namespace prueba_firma {

using plumara_app_lib::Json;
using prueba::error;
using prueba::ok;
namespace fs = std::filesystem;

namespace {

using prueba::pki;

// A .p12 of a Pki leaf with the chain, in the PKI's folder.
fs::path p12(const std::string &hoja) {
    // Each leaf's file is built once and kept in the shared PKI folder, so later tests that ask
    // for the same leaf get the same path without running openssl again. The chain goes in through
    // -certfile, which is how the intermediate can reach the signature.
    auto ruta = pki().carpeta / (hoja + "-cadena.p12");
    if (!fs::exists(ruta))
        prueba::escribir(ruta, pki().p12(hoja, {"-certfile", pki().cadena().string()}));
    return ruta;
}

// Every key of the request, as the window sends it; `extra` replaces some.
Json peticion(const std::string &origen, const std::string &id,
              const Json &extra = Json::object()) {
    // The set is complete because the command refuses a request that lacks a required key such as
    // `pagina`. `id` depends on `origen`: the path of a .p12 for "archivo", the certificate's
    // SHA-1 fingerprint for "llavero".
    Json p = {{"origen", origen},       {"id", id},
              {"contrasena", nullptr},  {"pagina", 0},
              {"caja", nullptr},        {"motivo", nullptr},
              {"ubicacion", ""},        {"tsa", nullptr},
              {"ltv", false},           {"certificar", nullptr},
              {"aspecto", "invisible"}, {"imagen", nullptr},
              {"nombre", nullptr},      {"campo", nullptr},
              {"apariencia", nullptr}};
    // Assignment by key replaces the default and leaves the key where it was, which matters to the
    // test that turns a request into a positional array.
    for (auto &[k, v] : extra.items())
        p[k] = v;
    return p;
}

// A signing request for the leaf's own .p12. The right password is filled in unless `extra` brings
// a `contrasena` of its own, so a case can pass a wrong one and have it kept.
Json por_archivo(const std::string &hoja, const Json &extra = Json::object()) {
    Json p = peticion("archivo", p12(hoja).string(), extra);
    if (!extra.contains("contrasena"))
        p["contrasena"] = pki().contrasena;
    return p;
}

// One appearance shared by the token signature and the preview test. It draws the name as its
// graphic and needs no image file, since both `imagen` and `logotipo` are null.
const Json APARIENCIA = {
    {"grafico", "nombre"},   {"imagen", nullptr},        {"mostrar_nombre", true},
    {"mostrar_fecha", true}, {"mostrar_motivo", true},   {"mostrar_ubicacion", true},
    {"mostrar_dn", false},   {"mostrar_version", false}, {"etiquetas", true},
    {"logotipo", nullptr},   {"direccion", "auto"},      {"zona_minutos", 60}};

// -nocert leaves out certificate validation, so the test root need not be in a trust store of
// pdfsig; the answer is about the signature over the bytes. Both output streams are joined so that
// a failed check can print whatever pdfsig said.
std::string pdfsig(const fs::path &ruta) {
    auto s = prueba::ejecutar({"pdfsig", "-nocert", ruta.string()});
    return s.salida + s.errores;
}

// The search goes on one character after each hit, so overlapping matches count: "aa" is found
// twice in "aaa". An empty text gives 0.
size_t contar(const std::string &t, const std::string &que) {
    size_t n = 0;
    for (size_t p = t.find(que); p != std::string::npos; p = t.find(que, p + 1))
        ++n;
    return n;
}

// `openssl x509 -fingerprint -sha1` in upper-case hexadecimal without colons.
std::string huella_openssl(const fs::path &crt) {
    // The text is cut after '=' before filtering, because the label in front of it has hexadecimal
    // characters of its own, such as the "a1" in "sha1". What remains is 20 bytes, that is 40
    // digits, the form in which the store lists its ids.
    auto s = prueba::openssl({"x509", "-in", crt.string(), "-noout", "-fingerprint", "-sha1"});
    std::string r;
    for (char c : s.substr(s.find('=') + 1))
        if (std::isxdigit(static_cast<unsigned char>(c)))
            r += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

// The /Rect of the widget of each signature field, in field order.
std::vector<std::vector<double>> rectangulos(const fs::path &ruta) {
    // /Rect is read straight from the entries of /Fields, so this works for fields that are merged
    // with their single widget. Values come back in PDF user space, with y running upwards, unlike
    // the `caja` of a request.
    QPDF q;
    q.processFile(ruta.c_str());
    std::vector<std::vector<double>> r;
    for (auto &campo : q.getRoot().getKey("/AcroForm").getKey("/Fields").aitems()) {
        std::vector<double> v;
        for (auto &x : campo.getKey("/Rect").aitems())
            v.push_back(x.getNumericValue());
        r.push_back(v);
    }
    return r;
}

// Reads four bytes, most significant first, so `b` must hold at least i + 4 of them. The casts
// come before the shifts because a plain uint8_t would be promoted to a signed int, and a high
// byte would then be shifted into its sign bit.
uint32_t be32(const std::vector<uint8_t> &b, size_t i) {
    return uint32_t(b[i]) << 24 | uint32_t(b[i + 1]) << 16 | uint32_t(b[i + 2]) << 8 | b[i + 3];
}

// An open document plus the calls these tests repeat. The methods return the driver's raw answer,
// so the caller decides with ok() or error() which outcome it expects.
struct Firmado : prueba::Abierto {
    using prueba::Abierto::Abierto;
    Json firmar(const Json &p) { return o("firmar_certificado", {{"id", id}, {"peticion", p}}); }
    // Network and system roots are both switched off, so trust depends on `raices` alone and the
    // result is the same on each machine. By default the test root is the one trusted certificate.
    Json validar(const std::vector<std::string> &raices = {pki().crt("raiz").string()}) {
        return o("validar_firmas",
                 {{"id", id}, {"raices", raices}, {"enLinea", false}, {"sistema", false}});
    }
    // Every note has the same page and box; `i` just changes the text. That is enough for the
    // callers, which need many separate changes and later count the notes.
    Json nota(uint32_t i) {
        return o("agregar_anotacion", {{"id", id},
                                       {"nueva",
                                        {{"pagina", 0},
                                         {"tipo", "Nota"},
                                         {"caja", {20, 700, 40, 720}},
                                         {"geometria", "Rectangulo"},
                                         {"contenido", "nota " + std::to_string(i)},
                                         {"autor", "Ana"}}}});
    }
};

} // namespace

// Compares what the command reads from a .p12 with what openssl prints for the same certificate,
// then checks the chained leaf and the refusals. The certificates made in the loop are
// self-signed, so subject and issuer must give the same name.
TEST(FirmaOrdenes, CertificadoDeArchivoComoLoLeeOpenSsl) {
    const auto &p = pki();
    prueba::Ordenes o;
    prueba::CarpetaTemporal t;
    // Names cut at the first "CN=" piece, escapes kept; without a common name the whole text.
    struct Caso {
        std::string sujeto, nombre;
    };
    // RFC 2253 text lists the parts in reverse, so the first subject reads
    // CN=Prueba,C=ES,O=Ejemplo and is cut at the first comma. In the second the comma of the name
    // is itself written as "\,": the cut falls on it and leaves "Pérez" with the backslash.
    const Caso casos[] = {
        {"/O=Ejemplo/C=ES/CN=Prueba", "Prueba"},
        {"/O=Ejemplo/CN=Pérez, Ana", "Pérez\\"},
        {"/CN=Uno\\+Dos \"tres\"", "Uno\\+Dos \\\"tres\\\""},
        {"/C=ES/O=Solo organización", ""}, // openssl's RFC 2253 text, whole
    };
    int n = 0;
    for (const auto &c : casos) {
        SCOPED_TRACE(c.sujeto);
        auto base = t / std::to_string(++n);
        // -nodes leaves the key without a password, so the export below can read it unattended,
        // and -utf8 makes openssl take the accented subjects as UTF-8.
        prueba::openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                         "-nodes", "-keyout", base.string() + ".key", "-out",
                         base.string() + ".crt", "-days", "20", "-utf8", "-subj", c.sujeto});
        prueba::openssl({"pkcs12", "-export", "-inkey", base.string() + ".key", "-in",
                         base.string() + ".crt", "-passout", "pass:clave", "-out",
                         base.string() + ".p12"});
        // The path answers as given, not normalised.
        auto ruta = t.ruta().string() + "//" + std::to_string(n) + ".p12";
        auto r = ok(o("certificado_archivo", {{"ruta", ruta}, {"contrasena", "clave"}}));
        EXPECT_EQ(r["origen"], "archivo");
        EXPECT_EQ(r["id"], ruta);
        auto nombre = c.nombre;
        if (nombre.empty()) {
            // -esc_msb is switched off so that "organización" keeps its accent instead of turning
            // into escaped bytes.
            auto sujeto = prueba::openssl({"x509", "-in", base.string() + ".crt", "-noout",
                                           "-subject", "-nameopt", "RFC2253,-esc_msb"});
            // "subject=" takes 8 characters, and the count is last index - 7 to drop the final
            // newline: in "subject=AB\n" the last useful index is 9, which gives 2 characters from
            // position 8.
            nombre = sujeto.substr(8, sujeto.find_last_not_of('\n') - 7);
        }
        EXPECT_EQ(r["nombre"], nombre);
        EXPECT_EQ(r["emisor"], nombre);
        auto fin = prueba::openssl({"x509", "-in", base.string() + ".crt", "-noout", "-enddate"});
        // openssl prints the date in GMT, so the broken-down time goes through timegm; mktime
        // would shift it by the local time zone and the comparison would depend on the machine.
        std::tm tm{};
        ASSERT_NE(strptime(fin.c_str(), "notAfter=%b %d %H:%M:%S %Y GMT", &tm), nullptr) << fin;
        EXPECT_EQ(r["caduca"], static_cast<int64_t>(timegm(&tm)));
    }
    // The chained leaf: issuer's common name and the distinguished name the appearance shows.
    auto r =
        ok(o("certificado_archivo", {{"ruta", p12("rsa").string()}, {"contrasena", p.contrasena}}));
    EXPECT_EQ(r["nombre"], "Firmante RSA");
    EXPECT_EQ(r["emisor"], "Intermedia de prueba");
    EXPECT_EQ(r["dn"], "cn=Firmante RSA, o=Plumara Pruebas");

    EXPECT_EQ(
        error(o("certificado_archivo", {{"ruta", p12("rsa").string()}, {"contrasena", "otra"}})),
        "contraseña incorrecta (el MAC del archivo no coincide)");
    // The system's own reason follows the path in this message and may vary, so just the start is
    // compared: rfind with position 0 returns 0 when the text begins with the prefix.
    auto falta = (t / "no-existe.p12").string();
    EXPECT_EQ(error(o("certificado_archivo", {{"ruta", falta}, {"contrasena", ""}}))
                  .rfind("leyendo " + falta, 0),
              0u);
    // The file does not exist here either, yet the answer is about the missing key: arguments are
    // checked before the path is read.
    EXPECT_EQ(error(o("certificado_archivo", {{"ruta", falta}})),
              "invalid args `contrasena` for command `certificado_archivo`: command "
              "certificado_archivo missing required key contrasena");
}

// Lists and signs with the identities of a token. The empty token is queried first, then filled,
// and the document is opened afterwards with a driver of its own.
TEST(FirmaOrdenes, AlmacenDeCertificados) {
    const auto &p = pki();
    prueba::TokenPrueba token;
    prueba::Ordenes vacio;
    EXPECT_EQ(ok(vacio("certificados_sistema")), Json::array());

    // Four certificates are stored, but the list below must have two entries: those added with
    // `identidad`. The intermediate and the root are no signing identities and stay out of it.
    token.identidad(p, "rsa", "01");
    token.identidad(p, "p256", "02");
    token.certificado(p.crt("intermedia"), "03");
    token.certificado(p.crt("raiz"), "04");

    Firmado a(prueba::pdf_de_prueba({.paginas = 2}));
    auto lista = ok(a.o("certificados_sistema"));
    ASSERT_EQ(lista.size(), 2u);
    std::string id_p256;
    for (auto &c : lista) {
        SCOPED_TRACE(c.dump());
        EXPECT_EQ(c["origen"], "llavero");
        EXPECT_EQ(c["emisor"], "Intermedia de prueba");
        // Entries of the store carry no expiry, whereas `certificado_archivo` gives it in seconds
        // since 1970 for a file.
        EXPECT_TRUE(c["caduca"].is_null());
        // The order of the list is not fixed by this test, so the leaf to compare with is picked
        // by name.
        auto hoja = c["nombre"] == "Firmante RSA" ? "rsa" : "p256";
        EXPECT_EQ(c["id"], huella_openssl(p.crt(hoja)));
        EXPECT_EQ(c["dn"], "cn=" + c["nombre"].get<std::string>() + ", o=Plumara Pruebas");
        if (c["nombre"] == "Firmante P-256")
            id_p256 = c["id"];
    }
    ASSERT_EQ(id_p256.size(), 40u);

    const std::string sin_identidad =
        "no hay ninguna identidad con esa huella en el almacén de certificados";
    struct Caso {
        std::string id;
        Json pin;
        std::string error;
    };
    // "PIN" is the answer to a request without one, apart from the text for a wrong PIN. Of the
    // ids, "0a1B", "zz0a" and the empty one are answered as not found, while an odd length or a
    // non-ASCII letter makes the fingerprint invalid. The last id has 38 digits plus a two-byte
    // letter: 40 bytes in all, so a length check would let it through.
    const Caso casos[] = {
        {id_p256, nullptr, "PIN"},
        {id_p256, "0000", "el PIN no es correcto"},
        {"0a1B", token.pin, sin_identidad},
        {"zz0a", token.pin, sin_identidad},
        {"", token.pin, sin_identidad},
        {"abc", token.pin, "la huella del certificado no es válida"},
        {"ñ", token.pin, "la huella del certificado no es válida"},
        {id_p256.substr(0, 38) + "é", token.pin, "la huella del certificado no es válida"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(error(a.firmar(peticion("llavero", c.id, {{"contrasena", c.pin}}))), c.error);
    }
    // None of the refused requests may leave an undo step behind.
    EXPECT_EQ(ok(a.o("info_documento", {{"id", a.id}}))["deshacer"], nullptr);

    // Visible, with the PIN: pdfsig accepts it and the intermediate travels in the signature.
    auto r = ok(a.firmar(peticion("llavero", id_p256,
                                  {{"contrasena", token.pin},
                                   {"aspecto", "estandar"},
                                   {"pagina", 1},
                                   {"caja", {40, 60, 240, 130}},
                                   {"apariencia", APARIENCIA}})));
    EXPECT_EQ(r["documento"]["deshacer"], "Firmar con certificado");
    EXPECT_TRUE(r["ltv"].is_null());
    auto s = pdfsig(a.guardado());
    EXPECT_NE(s.find("Signature is Valid"), std::string::npos) << s;
    // pdfsig ran without certificate checks, so the chain and its trust are checked here, with the
    // test root as the given anchor.
    auto v = ok(a.validar());
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0]["firmante"], "Firmante P-256");
    EXPECT_EQ(v[0]["cadena"], Json({"Firmante P-256", "Intermedia de prueba", "Raiz de prueba"}));
    EXPECT_TRUE(v[0]["cadena_confiable"]);
    EXPECT_TRUE(v[0]["integridad"]);
    EXPECT_TRUE(v[0]["firma_valida"]);
}

// Each block opens its own document from the same base bytes, so signatures made in one are not
// seen by the next.
TEST(FirmaOrdenes, PeticionesDeFirmaConArchivo) {
    auto base = prueba::pdf_de_prueba({.paginas = 2});

    // Refusals leave the document as it was.
    {
        Firmado a(base);
        struct Caso {
            std::string nombre;
            Json peticion;
            std::string error;
        };
        // The key is erased rather than set to null, to show that a missing page is reported and
        // not taken as page 0.
        Json sin_pagina = por_archivo("rsa");
        sin_pagina.erase("pagina");
        // `certificar` has to fit in 8 bits: 256 is the first value refused, while 200 is accepted
        // further down. Page numbers count from 0 in the request and from 1 in the message, hence
        // 5 becomes "página 6".
        const Caso casos[] = {
            {"origen con mayúscula", por_archivo("rsa", {{"origen", "Archivo"}}),
             "origen de certificado no admitido: Archivo"},
            {"sin página", sin_pagina,
             "invalid args `peticion` for command `firmar_certificado`: missing field `pagina`"},
            {"certificar fuera de rango", por_archivo("rsa", {{"certificar", 256}}),
             "invalid args `peticion` for command `firmar_certificado`: invalid value: integer "
             "`256`, out of range"},
            {"página que no existe",
             por_archivo("rsa", {{"aspecto", "estandar"}, {"pagina", 5}, {"caja", {1, 2, 3, 4}}}),
             "la página 6 no existe (el documento tiene 2)"},
            {"campo que no existe", por_archivo("rsa", {{"campo", "Nada"}}),
             "no se pudo firmar: no existe el campo «Nada»"},
            {"contraseña equivocada", por_archivo("rsa", {{"contrasena", "mala"}}),
             "contraseña incorrecta (el MAC del archivo no coincide)"},
        };
        for (const auto &c : casos) {
            SCOPED_TRACE(c.nombre);
            EXPECT_EQ(error(a.firmar(c.peticion)), c.error);
        }
        // Written out instead of going through firmar(), which fills in the id of the open
        // document.
        EXPECT_EQ(error(a.o("firmar_certificado", {{"id", 99}, {"peticion", por_archivo("rsa")}})),
                  "no hay ningún documento abierto con id 99");
        // A document starts at revision 1 and each change raises it, so 1 means that no refusal
        // touched it.
        EXPECT_EQ(ok(a.o("info_documento", {{"id", a.id}}))["revision"], 1);
    }

    // A box drawn either way gives one rectangle; "invisible" ignores the box.
    {
        std::vector<std::vector<double>> rects;
        // The same two corners in opposite order: first top left to bottom right, then the
        // reverse.
        for (Json caja : {Json{100, 50, 300, 110}, Json{300, 110, 100, 50}}) {
            Firmado a(base);
            ok(a.firmar(por_archivo("p256", {{"aspecto", "estandar"}, {"caja", caja}})));
            rects.push_back(rectangulos(a.guardado()).at(0));
        }
        // Both are compared with each other before the exact value, so a failure tells a wrong
        // order of corners from a wrong conversion of y. For the box used here, y 50 and 110
        // become 742 and 682.
        EXPECT_EQ(rects[0], rects[1]);
        // The view's y runs down from the top of a 792-point page.
        EXPECT_EQ(rects[0], (std::vector<double>{100, 792 - 110, 300, 792 - 50}));
        Firmado a(base);
        ok(a.firmar(por_archivo("p256", {{"caja", {100, 50, 300, 110}}})));
        EXPECT_EQ(rectangulos(a.guardado()).at(0), (std::vector<double>{0, 0, 0, 0}));
    }

    // Kind, reason and time-stamp as the request has them; pdfsig agrees on every signature.
    {
        // All the signatures go into this one document, one after the other, so the later ones
        // also test that the earlier ones survive.
        Firmado a(base);
        struct Caso {
            Json certificar, motivo;
            std::string tipo;
            Json motivo_leido;
        };
        // The certification comes first because PDF allows it only as the first signature, and P2
        // still permits signing afterwards. Of the values tried, 2 certifies, while 0, 4, 200 and
        // null give an ordinary approval. An empty reason reads back as null, but a single space
        // is kept as it is.
        const Caso casos[] = {
            {2, nullptr, "Certificación (P2)", nullptr},
            {0, "", "Aprobación", nullptr},
            {4, " ", "Aprobación", " "},
            {200, "Conforme", "Aprobación", "Conforme"},
            {nullptr, nullptr, "Aprobación", nullptr},
        };
        // A time-stamp address of blanks counts as none: the signing succeeds with no server, and
        // `sello` must be null below.
        for (const auto &c : casos)
            ok(a.firmar(por_archivo(
                "rsa", {{"certificar", c.certificar}, {"motivo", c.motivo}, {"tsa", "   "}})));
        auto v = ok(a.validar());
        ASSERT_EQ(v.size(), std::size(casos));
        for (size_t i = 0; i < std::size(casos); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(v[i]["tipo"], casos[i].tipo);
            EXPECT_EQ(v[i]["motivo"], casos[i].motivo_leido);
            EXPECT_TRUE(v[i]["sello"].is_null());
            EXPECT_TRUE(v[i]["integridad"]);
            // Signatures are listed oldest first, so with five of them the first has 5 - 1 - 0 = 4
            // later revisions. The last has none, and its list of changes is not looked at.
            const size_t despues = std::size(casos) - 1 - i;
            if (despues > 0) {
                EXPECT_EQ(v[i]["cambios"][0],
                          std::to_string(despues) + " revisión(es) posteriores");
            }
        }
        auto s = pdfsig(a.guardado());
        EXPECT_EQ(contar(s, "Signature is Valid"), std::size(casos)) << s;
    }

    // Two signatures are two undo steps; undoing the second gives back the once-signed bytes.
    {
        Firmado a(base);
        ok(a.firmar(por_archivo("rsa")));
        // These bytes are taken before the second signature is made, because they are what undoing
        // it has to reproduce exactly.
        auto una = prueba::leer(a.guardado("una.pdf"));
        auto r = ok(a.firmar(por_archivo("p384")));
        EXPECT_EQ(r["documento"]["deshacer"], "Firmar con certificado");
        auto d = ok(a.o("deshacer", {{"id", a.id}}));
        // After one undo the step on offer has the same label, but it is now the first
        // signature's.
        EXPECT_EQ(d["deshacer"], "Firmar con certificado");
        EXPECT_EQ(prueba::leer(a.guardado("otra.pdf")), una);
        ok(a.o("deshacer", {{"id", a.id}}));
        EXPECT_EQ(ok(a.validar()), Json::array());
    }

    // The request as an array that ends before `campo`.
    {
        // An array has no keys, so each value is known by its position and has to be pushed in the
        // order in which peticion() writes them. Leaving out the last two of the 15 keys gives 13.
        Firmado a(base);
        Json arreglo = Json::array();
        const Json objeto = por_archivo("rsa");
        for (auto &[k, v] : objeto.items())
            if (k != "campo" && k != "apariencia")
                arreglo.push_back(v);
        ASSERT_EQ(arreglo.size(), 13u);
        ok(a.firmar(arreglo));
        EXPECT_EQ(ok(a.validar()).size(), 1u);
    }

    // A protected document is not signed: saving would encrypt the signed bytes again.
    {
        // The user password is empty, so the document opens without asking for one; the refusal is
        // therefore about the encryption and not about opening the file.
        Firmado a(prueba::con_qpdf(base, {"--encrypt", "", "dueno", "256", "--"}));
        EXPECT_EQ(error(a.firmar(por_archivo("rsa")))
                      .rfind("este documento está protegido: al "
                             "guardarlo se vuelve a cifrar",
                             0),
                  0u);
    }
}

// Signs with long-term data and a time-stamp, then stamps the whole document. The time-stamp
// server is local and builds each reply from the request body.
TEST(FirmaOrdenes, LtvSinRedYSelloDeDocumento) {
    const auto &p = pki();
    prueba::ServidorHttp tsa([&](const prueba::PeticionHttp &r) {
        return prueba::RespuestaHttp{.cuerpo = prueba::respuesta_tsa(p, r.cuerpo),
                                     .tipo = "application/timestamp-reply"};
    });
    Firmado a(prueba::pdf_de_prueba({.paginas = 1}));

    // The revocation points of the test PKI lead nowhere: the signature stays, the text says why.
    auto r = ok(a.firmar(por_archivo("rsa", {{"ltv", true}, {"tsa", " " + tsa.url() + "/tsa "}})));
    ASSERT_TRUE(r["ltv"].is_string());
    auto ltv = r["ltv"].get<std::string>();
    EXPECT_EQ(ltv, "InformeLtv { firmas: 1, certificados: 4, ocsps: 0, crls: 0, sin_revocacion: "
                   "[\"Firmante RSA\", \"Intermedia de prueba\", \"TSA de prueba\"] }");

    auto s = ok(a.o("sellar_documento", {{"id", a.id}, {"tsa", tsa.url() + "/tsa"}}));
    EXPECT_EQ(s["deshacer"], "Marca de hora");
    // The document time-stamp takes a signature field of its own, so it is listed as a second
    // entry after the signature it covers.
    auto v = ok(a.validar());
    ASSERT_EQ(v.size(), 2u);
    EXPECT_TRUE(v[0]["sello"].is_string());
    EXPECT_EQ(v[1]["tipo"], "Sello de tiempo de documento");
    // pdfsig checks the signature and lists the time-stamp, which it cannot check.
    auto sig = pdfsig(a.guardado());
    EXPECT_EQ(contar(sig, "Signature is Valid"), 1u) << sig;
    EXPECT_NE(sig.find("Signature Field Name: SelloTiempo1"), std::string::npos) << sig;

    // Blanks are an error here, unlike in a signing request, where they just mean no time-stamp.
    // The revision is taken first to show that the failure changes nothing.
    const auto antes = ok(a.o("info_documento", {{"id", a.id}}))["revision"];
    EXPECT_FALSE(error(a.o("sellar_documento", {{"id", a.id}, {"tsa", "  "}})).empty());
    EXPECT_EQ(ok(a.o("info_documento", {{"id", a.id}}))["revision"], antes);
}

// Comments added to a signed document (signed here or by pdfsig) follow the signed bytes as
// updates, in memory and in the saved file, however many there are (in the first case past the
// count at which a document is written whole again): the signed bytes stay, and so the signature.
TEST(FirmaOrdenes, LosCambiosTrasFirmarNoRompenLaFirma) {
    const auto base = prueba::pdf_de_prueba({.paginas = 1});
    // One note more than the limit takes the document past the point where an unsigned one would
    // be written whole. The second case needs a single note, since it is about a signature that
    // was not made here.
    const std::pair<bool, uint32_t> casos[] = {
        {true, plumara_app_lib::motor_hilo::MAX_INCREMENTOS + 1}, {false, 1}};
    for (auto [propia, notas] : casos) {
        SCOPED_TRACE(std::string(propia ? "firmado aquí, " : "firmado por pdfsig, ") +
                     std::to_string(notas) + " notas");
        Firmado a(propia ? base : prueba::firmado_por_pdfsig(pki(), "rsa", base));
        if (propia)
            ok(a.firmar(por_archivo("rsa")));
        for (uint32_t i = 0; i < notas; ++i)
            ok(a.nota(i));
        // The first check is on the document in memory; the ones after it read the saved file, and
        // the last opens that file anew. The signature has to hold in all three.
        auto v = ok(a.validar());
        ASSERT_EQ(v.size(), 1u);
        EXPECT_TRUE(v[0]["integridad"]);
        auto guardado = a.guardado();
        auto sig = pdfsig(guardado);
        EXPECT_EQ(contar(sig, "Signature is Valid"), 1u) << sig;
        auto bytes = prueba::leer(guardado);
        EXPECT_EQ(prueba::qpdf_check(bytes), 0);
        Firmado leido(bytes);
        EXPECT_EQ(ok(leido.o("anotaciones", {{"id", leido.id}})).size(), notas);
        EXPECT_TRUE(ok(leido.validar())[0]["integridad"]);
    }
}

// A document changed here often enough to have had its objects listed again in one stream is
// signed as saving writes it: the signed file has its tables and nothing of that stream.
TEST(FirmaOrdenes, FirmarTrasMuchosCambiosFirmaElArchivoComoSeGuarda) {
    // The reverse order of the test above: the notes come first and the signature last, so the
    // many updates are already there when the signed bytes are laid out.
    const uint32_t notas = plumara_app_lib::motor_hilo::MAX_INCREMENTOS + 1;
    Firmado a(prueba::pdf_de_prueba({.paginas = 1}));
    for (uint32_t i = 0; i < notas; ++i)
        ok(a.nota(i));
    ok(a.firmar(por_archivo("rsa")));
    EXPECT_TRUE(ok(a.validar())[0]["integridad"]);
    auto guardado = a.guardado();
    EXPECT_EQ(contar(pdfsig(guardado), "Signature is Valid"), 1u);
    auto bytes = prueba::leer(guardado);
    EXPECT_EQ(prueba::qpdf_check(bytes), 0);
    EXPECT_FALSE(plumara_core::con_secciones_propias_en_flujo(bytes));
    // The bytes were searched above; here the file is parsed to look at the last section that qpdf
    // finds. processMemoryFile does not copy its input, so `bytes` has to outlive `q`.
    auto q = QPDF::create();
    q->processMemoryFile("firmado", reinterpret_cast<const char *>(bytes.data()), bytes.size());
    EXPECT_FALSE(plumara_core::ultima_seccion_en_flujo(*q));
    Firmado leido(bytes);
    // The notes added before signing must all still be there after the file is written and read
    // again.
    EXPECT_EQ(ok(leido.o("anotaciones", {{"id", leido.id}})).size(), notas);
}

// Shows how the given roots decide trust, separately from integrity: an untrusted signature is
// "Desconocida", while an altered one is "NoValida" even with its root given.
TEST(FirmaOrdenes, ValidarConRaicesDeConfianza) {
    const auto &p = pki();
    prueba::CarpetaTemporal t;
    // A file that exists and can be read but holds no certificate, as opposed to `falta`, which is
    // never created.
    prueba::escribir(t / "texto.pem", std::vector<uint8_t>{'n', 'o', '\n'});
    const auto raiz = p.crt("raiz").string(), falta = (t / "falta.pem").string(),
               texto = (t / "texto.pem").string();

    Firmado sin_firmas(prueba::pdf_de_prueba({.paginas = 1}));
    EXPECT_EQ(ok(sin_firmas.validar()), Json::array());

    Firmado a(prueba::pdf_de_prueba({.paginas = 1}));
    ok(a.firmar(por_archivo("rsa")));
    // A missing file is skipped; the valid one is trusted.
    EXPECT_TRUE(ok(a.validar({falta, raiz}))[0]["cadena_confiable"]);
    // No roots and no system roots: nothing is trusted.
    auto v = ok(a.validar({}));
    EXPECT_FALSE(v[0]["cadena_confiable"]);
    EXPECT_EQ(v[0]["estado"], "Desconocida");
    // A file that is not a certificate fails the whole command.
    EXPECT_EQ(error(a.validar({raiz, texto}))
                  .rfind("certificado de confianza ilegible: " + texto + ": ", 0),
              0u);
    // `sistema` is missing too, but the message names the first key that is not found.
    EXPECT_EQ(error(a.o("validar_firmas", {{"id", a.id}, {"raices", Json::array()}})),
              "invalid args `enLinea` for command `validar_firmas`: command validar_firmas "
              "missing required key enLinea");

    // One byte changed inside the signed range.
    auto firmado = prueba::leer(a.guardado());
    // Byte 7 is the minor version digit. The assertion makes sure of that before it is
    // overwritten; going from 7 to 6 keeps the header well formed and the length unchanged, so the
    // file still opens and every offset holds.
    ASSERT_EQ(std::string(firmado.begin(), firmado.begin() + 8), "%PDF-1.7");
    firmado[7] = '6';
    Firmado alterado(firmado);
    auto w = ok(alterado.validar({raiz}));
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0]["estado"], "NoValida");
    EXPECT_FALSE(w[0]["integridad"]);
}

TEST(FirmaOrdenes, VistaPreviaDeLaApariencia) {
    prueba::Ordenes o;
    struct Caso {
        double ancho, alto;
        uint32_t px, png_ancho, png_alto;
    };
    // `px` is the width, kept between 40 and 2400, and the height follows the proportions of the
    // box. For 210 by 70, 10 is raised to 40 and 40 / 3 gives 13, while 5000 is lowered to 2400
    // and gives 800. A box without size falls back to a square.
    const Caso casos[] = {{210, 70, 10, 40, 13}, {210, 70, 5000, 2400, 800}, {0, 0, 100, 100, 100}};
    for (const auto &c : casos) {
        SCOPED_TRACE(c.px);
        auto r = ok(o("vista_apariencia_firma", {{"apariencia", APARIENCIA},
                                                 {"datos", {{"nombre", "Ana"}}},
                                                 {"ancho", c.ancho},
                                                 {"alto", c.alto},
                                                 {"px", c.px}}));
        auto png = r.get<std::vector<uint8_t>>();
        // Width and height sit at offsets 16 and 20 of a PNG, big-endian, so the bytes up to 23
        // must exist before they are read. The name check starts at 1 because the first byte is
        // not a letter.
        ASSERT_GT(png.size(), 24u);
        EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
        EXPECT_EQ(be32(png, 16), c.png_ancho);
        EXPECT_EQ(be32(png, 20), c.png_alto);
    }
    // The texts also as an array of four.
    ok(o("vista_apariencia_firma", {{"apariencia", APARIENCIA},
                                    {"datos", {"Ana", "cn=Ana", nullptr, "Madrid"}},
                                    {"ancho", 100},
                                    {"alto", 40},
                                    {"px", 200}}));
    // The object form above gave just the name and was accepted; in array form all four positions
    // have to be there, with null for an absent text.
    EXPECT_EQ(error(o("vista_apariencia_firma", {{"apariencia", APARIENCIA},
                                                 {"datos", {"Ana"}},
                                                 {"ancho", 100},
                                                 {"alto", 40},
                                                 {"px", 200}})),
              "invalid args `datos` for command `vista_apariencia_firma`: invalid length 1, "
              "expected struct DatosVista with 4 elements");
}

// Runs the driver as a separate process, so that everything it writes to either stream can be
// searched for the passwords and PINs sent to it.
TEST(FirmaOrdenes, NingunaClaveEnLaSalida) {
    const auto &p = pki();
    prueba::TokenPrueba token;
    token.identidad(p, "rsa", "01");
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", prueba::pdf_de_prueba({.paginas = 1}));
    // Both values are distinctive, so finding one in the output can only mean that it was echoed.
    const std::string pin_malo = "PinSecreto-9931", clave_mala = "ClaveSecreta-7712";
    const std::string huella = huella_openssl(p.crt("rsa"));
    std::string entrada;
    // One command per line of standard input. dump() without indentation escapes line breaks
    // inside strings, so a command cannot spread over two lines.
    auto linea = [&](const std::string &orden, const Json &args) {
        entrada += Json{{"orden", orden}, {"args", args}}.dump() + "\n";
    };
    // The commands are all written before any answer is read, so those that follow rely on the
    // first opened document having id 1.
    linea("abrir_pdf", {{"ruta", (t / "a.pdf").string()}});
    linea("certificado_archivo", {{"ruta", p12("rsa").string()}, {"contrasena", clave_mala}});
    linea("firmar_certificado",
          {{"id", 1}, {"peticion", por_archivo("rsa", {{"contrasena", clave_mala}})}});
    linea("firmar_certificado",
          {{"id", 1}, {"peticion", peticion("llavero", huella, {{"contrasena", pin_malo}})}});
    linea("firmar_certificado",
          {{"id", 1}, {"peticion", peticion("llavero", huella, {{"contrasena", token.pin}})}});
    linea("firmar_certificado", {{"id", 1}, {"peticion", por_archivo("rsa")}});
    auto s = prueba::ejecutar({PLUMARA_ORDENES}, entrada);
    // Three commands succeed: opening, signing with the right PIN and signing with the right
    // password. The three with wrong secrets are answered as errors, and the process still ends
    // with 0.
    EXPECT_EQ(s.estado, 0) << s.errores;
    EXPECT_EQ(contar(s.salida, "\"ok\""), 3u) << s.salida;
    // The correct secrets are searched for as well as the wrong ones, so both successful and
    // failed commands are covered.
    for (const auto &secreto : {pin_malo, clave_mala, token.pin, p.contrasena}) {
        SCOPED_TRACE(secreto);
        EXPECT_EQ(s.salida.find(secreto), std::string::npos) << s.salida;
        EXPECT_EQ(s.errores.find(secreto), std::string::npos) << s.errores;
    }
}

} // namespace prueba_firma

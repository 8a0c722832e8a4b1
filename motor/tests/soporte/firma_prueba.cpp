/*
 * Builds the signing material that tests need by running outside tools: a root, an intermediate
 * and leaf certificates made with openssl, PKCS #12 files, a SoftHSM token, and PDFs signed by
 * pdfsig. A small loopback HTTP(S) server, answering from its own thread, runs a handler for each
 * request it reads. The online PKI joins the two: the server comes up first, its address goes into
 * the leaf certificates, and its handler then answers OCSP, CRL and timestamp requests by calling
 * openssl again. The PKI folder is the shared state: keys, certificates, the CA's index and the
 * serial files live there, so a revocation changes what later answers say. Failing commands end in
 * std::runtime_error with the tool's own error text.
 */
#include "firma_prueba.h"

#include "motor/firma/util.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/ssl.h>

namespace prueba {

// Reads two digits per byte, so "0aff" gives 0x0A and 0xFF. A last digit without a partner is
// dropped, and a pair that does not start as a number makes std::stoi throw.
Bytes hex_a_bytes(const std::string &hex) {
    Bytes r;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        r.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return r;
}

namespace {

// One DER element's header length and content length; throws on anything else.
std::pair<size_t, size_t> cabecera_der(const Bytes &b, size_t en) {
    // 0x80 is BER's indefinite length, which DER forbids; it carries no size that could be
    // returned here.
    if (en + 2 > b.size() || b[en + 1] == 0x80)
        throw std::runtime_error("no es DER");
    size_t n = b[en + 1];
    if (n < 0x80)
        return {2, n};
    // Long form: the low seven bits say how many big-endian length bytes follow. For 30 82 01 2C,
    // k is 2, the length is 0x012C = 300 and the header takes 4 bytes; the short form 30 0A gives
    // {2, 10}.
    size_t k = n & 0x7F, largo = 0;
    for (size_t i = 0; i < k; ++i)
        largo = (largo << 8) | b.at(en + 2 + i);
    return {2 + k, largo};
}

} // namespace

// Rewrites the last signature of the PDF so that its two outer CMS layers use BER's indefinite
// lengths. The SignedData inside is copied byte for byte, and only the gap that /ByteRange leaves
// out changes, so what was signed stays as it was and the file keeps its size.
Bytes cms_indefinido(const Bytes &pdf) {
    const std::string texto(pdf.begin(), pdf.end());
    // The last /ByteRange in the file is taken, so with several signatures the one written
    // furthest on is the one changed.
    auto br = texto.rfind("/ByteRange");
    if (br == std::string::npos)
        throw std::runtime_error("no hay /ByteRange");
    long long r[4];
    if (std::sscanf(texto.c_str() + br, "/ByteRange [%lld %lld %lld %lld", &r[0], &r[1], &r[2],
                    &r[3]) != 4)
        throw std::runtime_error("/ByteRange ilegible");
    // The gap runs from the end of the first range to the start of the second and includes the
    // angle brackets, which are skipped. With [0 100 300 50] the hex digits go from 101 up to, not
    // including, 299: 198 digits, 99 bytes.
    const size_t desde = static_cast<size_t>(r[1]) + 1, hasta = static_cast<size_t>(r[2]) - 1;
    Bytes der = hex_a_bytes(texto.substr(desde, hasta - desde));
    auto [c1, l1] = cabecera_der(der, 0);  // ContentInfo
    auto [co, lo] = cabecera_der(der, c1); // contentType
    // Offset of the [0] element, counted from the start of the ContentInfo: past its header and
    // the whole contentType.
    const size_t en0 = c1 + co + lo;
    auto [c0, l0] = cabecera_der(der, en0); // [0] content
    // Each of the two outer headers becomes its tag followed by 0x80. The contentType between them
    // is kept whole, and so is the content of [0].
    Bytes ber{der[0], 0x80};
    ber.insert(ber.end(), der.begin() + c1, der.begin() + en0);
    ber.insert(ber.end(), {der[en0], 0x80});
    ber.insert(ber.end(), der.begin() + en0 + c0, der.begin() + en0 + c0 + l0);
    // Two end-of-contents marks of two zero bytes each: the first closes [0], the second the
    // ContentInfo.
    ber.insert(ber.end(), {0, 0, 0, 0});
    // The [0] element must end just where the ContentInfo does, and the new form must fit in the
    // old gap. With two 4-byte headers the size comes out equal: 4 bytes saved in the headers, 4
    // spent on the end marks.
    if (en0 + c0 + l0 != c1 + l1 || ber.size() * 2 > hasta - desde)
        throw std::runtime_error("CMS inesperado");
    static const char *HEX = "0123456789abcdef";
    Bytes r2 = pdf;
    // Writes two hex digits per byte, high half first, and fills what is left of the gap with
    // zeros, so no offset in the PDF moves.
    for (size_t i = 0; i < hasta - desde; ++i) {
        size_t b = i / 2;
        uint8_t v = b < ber.size() ? ber[b] : 0;
        r2[desde + i] = static_cast<uint8_t>(HEX[i % 2 ? v & 0xF : v >> 4]);
    }
    return r2;
}

// Gives the subject common names in the order of the list, so that a chain can be compared as
// plain text.
std::vector<std::string> nombres(const std::vector<plumara_core::firma::Certificado> &lista) {
    std::vector<std::string> r;
    for (const auto &c : lista)
        r.push_back(plumara_core::firma::util::nombre_comun(X509_get_subject_name(c.get())));
    return r;
}

// Runs openssl with `entrada` as its input and returns what it printed. Any exit status but 0
// throws, with the whole command line and the error output in the message, so callers need not
// check.
std::string openssl(const std::vector<std::string> &argumentos, const std::string &entrada) {
    std::vector<std::string> a{"openssl"};
    a.insert(a.end(), argumentos.begin(), argumentos.end());
    auto s = ejecutar(a, entrada);
    if (s.estado != 0) {
        std::string orden;
        for (auto &x : a)
            orden += x + " ";
        throw std::runtime_error("falla " + orden + ": " + s.errores);
    }
    return s.salida;
}

namespace {

// The stream is a temporary that closes at the end of the statement, so the contents are written
// out before the next command opens the file.
void texto_a(const std::filesystem::path &ruta, const std::string &t) {
    std::ofstream(ruta, std::ios::binary) << t;
}

// One section per kind of certificate, chosen later with -extensions. Only [hoja] carries `url`:
// it tells a verifier where to ask for OCSP, the issuer's certificate and the CRL, so the address
// must be known before the leaves are issued.
std::string extensiones(const std::string &url) {
    return "[ca]\n"
           "basicConstraints=critical,CA:TRUE\n"
           "keyUsage=critical,keyCertSign,cRLSign\n"
           "subjectKeyIdentifier=hash\n"
           "authorityKeyIdentifier=keyid\n"
           "[hoja]\n"
           "basicConstraints=CA:FALSE\n"
           "keyUsage=critical,digitalSignature,nonRepudiation\n"
           "subjectKeyIdentifier=hash\n"
           "authorityKeyIdentifier=keyid\n"
           "authorityInfoAccess=OCSP;URI:" +
           url + "/ocsp,caIssuers;URI:" + url +
           "/intermedia.crt\n"
           "crlDistributionPoints=URI:" +
           url +
           "/intermedia.crl\n"
           "[ocsp]\n"
           "basicConstraints=CA:FALSE\n"
           "keyUsage=critical,digitalSignature\n"
           "extendedKeyUsage=OCSPSigning\n"
           "[tsa]\n"
           "basicConstraints=CA:FALSE\n"
           "keyUsage=critical,digitalSignature,nonRepudiation\n"
           "extendedKeyUsage=critical,timeStamping\n"
           "subjectKeyIdentifier=hash\n";
}

// Settings for `openssl ca`: the index it reads for revocations, the counter that numbers the
// CRLs, and a CRL life of 30 days.
std::string config_ca(const std::filesystem::path &d) {
    return "[ca]\ndefault_ca=ca_prueba\n[ca_prueba]\ndatabase=" + (d / "index.txt").string() +
           "\ndefault_md=sha256\ndefault_crl_days=30\ncrlnumber=" + (d / "crlnumber").string() +
           "\n";
}

std::string config_tsa(const std::filesystem::path &d) {
    return "[tsa]\ndefault_tsa=tsa_prueba\n[tsa_prueba]\nserial=" + (d / "tsaserial").string() +
           "\ncrypto_device=builtin\nsigner_digest=sha256\ndefault_policy=1.2.3.4.1\n"
           "digests=sha1,sha256,sha384,sha512\naccuracy=secs:1\nordering=no\ntsa_name=no\n"
           "ess_cert_id_chain=no\ness_cert_id_alg=sha256\n";
}

} // namespace

// Built on the first call and shared from then on, so the keys are generated once per process. It
// is handed out const because its users all see the same folder.
const Pki &pki() {
    static Pki p;
    return p;
}

// Writes the configuration files first, since the openssl commands below read them, then issues
// from the top down: root, intermediate, leaves, and last the CRL.
Pki::Pki(const std::string &url) {
    const auto &d = carpeta.ruta();
    texto_a(d / "ext.cnf", extensiones(url));
    texto_a(d / "ca.cnf", config_ca(d));
    // `openssl ca` needs its database to exist, even empty; with no entries the first CRL lists
    // nothing revoked.
    texto_a(d / "index.txt", "");
    texto_a(d / "crlnumber", "01\n");
    texto_a(d / "tsaserial", "01\n");
    // The member of the same name gives the path and hides the free function that makes the text,
    // hence the qualified call.
    texto_a(config_tsa(), prueba::config_tsa(d));

    openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key("raiz"), "-out",
             crt("raiz"), "-days", "3650", "-subj", "/O=Plumara Pruebas/CN=Raiz de prueba"});
    struct Hoja {
        std::string nombre, clave, cn, seccion, emisor;
    };
    // The order matters: each row is signed by its `emisor`, whose key and certificate must
    // already be on disk, so the intermediate comes before the leaves.
    const Hoja hojas[] = {
        {"intermedia", "ec:P-256", "Intermedia de prueba", "ca", "raiz"},
        {"rsa", "rsa:2048", "Firmante RSA", "hoja", "intermedia"},
        {"p256", "ec:P-256", "Firmante P-256", "hoja", "intermedia"},
        {"p384", "ec:P-384", "Firmante P-384", "hoja", "intermedia"},
        {"ocsp", "ec:P-256", "OCSP de prueba", "ocsp", "intermedia"},
        {"tsa", "ec:P-256", "TSA de prueba", "tsa", "intermedia"},
    };
    // Serials go up by one per row, 100 for the intermediate to 105 for the TSA. They must differ
    // under one issuer, because the CRL and OCSP identify a certificate by its serial.
    int serie = 100;
    for (const auto &h : hojas) {
        std::vector<std::string> nueva{"req",
                                       "-new",
                                       "-nodes",
                                       "-keyout",
                                       key(h.nombre),
                                       "-out",
                                       carpeta / (h.nombre + ".csr"),
                                       "-subj",
                                       "/O=Plumara Pruebas/CN=" + h.cn};
        // "ec:P-384" becomes a curve option with "P-384", the text after the first three
        // characters; "rsa:2048" is already what -newkey expects.
        if (h.clave.starts_with("ec:")) {
            nueva.insert(nueva.end(),
                         {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:" + h.clave.substr(3)});
        } else {
            nueva.insert(nueva.end(), {"-newkey", h.clave});
        }
        openssl(nueva);
        openssl({"x509", "-req", "-in", carpeta / (h.nombre + ".csr"), "-CA", crt(h.emisor),
                 "-CAkey", key(h.emisor), "-set_serial", std::to_string(serie++), "-days", "3650",
                 "-sha256", "-extfile", carpeta / "ext.cnf", "-extensions", h.seccion, "-out",
                 crt(h.nombre)});
    }
    // Self-signed and apart from the chain: neither the root nor the intermediate vouches for this
    // one.
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:secp256k1", "-nodes",
             "-keyout", key("k1"), "-out", crt("k1"), "-days", "3650", "-subj",
             "/CN=Firmante secp256k1"});
    texto_a(cadena(), como_texto(leer(crt("intermedia"))) + como_texto(leer(crt("raiz"))));
    // Signed by the intermediate, the issuer of the leaves, as their CRL address promises.
    openssl({"ca", "-gencrl", "-config", carpeta / "ca.cnf", "-keyfile", key("intermedia"), "-cert",
             crt("intermedia"), "-out", crl()});
}

// Exports the key and certificate of `hoja` under the PKI's password. `opciones` go at the end of
// the command, for instance to add a friendly name or the chain; the file is removed once read.
Bytes Pki::p12(const std::string &hoja, const std::vector<std::string> &opciones) const {
    auto salida = carpeta / ("salida-" + hoja + ".p12");
    std::vector<std::string> a{"pkcs12", "-export", "-inkey",   key(hoja),
                               "-in",    crt(hoja), "-passout", "pass:" + contrasena,
                               "-out",   salida};
    a.insert(a.end(), opciones.begin(), opciones.end());
    openssl(a);
    auto b = leer(salida);
    std::filesystem::remove(salida);
    return b;
}

// Signs with pdfsig through a new NSS database: the identity goes in as a PKCS #12 file and pdfsig
// finds it by nickname. The "firmante" given to -name here must match the one given to -nick
// below.
Bytes firmado_por_pdfsig(const Pki &pki, const std::string &hoja, const Bytes &pdf,
                         const std::string &campo) {
    CarpetaTemporal t;
    const std::string db = "sql:" + (t / "nss").string();
    std::filesystem::create_directories(t / "nss");
    auto correr = [](const std::vector<std::string> &a) {
        auto s = ejecutar(a);
        if (s.estado != 0)
            throw std::runtime_error("falla " + a[0] + ": " + s.errores);
    };
    // With an empty database password, the later commands can open it without asking for one.
    correr({"certutil", "-N", "-d", db, "--empty-password"});
    escribir(t / "f.p12", pki.p12(hoja, {"-name", "firmante", "-certfile", pki.cadena().string()}));
    correr({"pk12util", "-i", (t / "f.p12").string(), "-d", db, "-W", pki.contrasena});
    escribir(t / "0.pdf", pdf);
    std::vector<std::string> a{"pdfsig", "-nssdir", db, "-add-signature", "-nick", "firmante"};
    // With no `campo` the option is left out and pdfsig names the field itself.
    if (!campo.empty())
        a.insert(a.end(), {"-new-signature-field-name", campo});
    a.insert(a.end(), {(t / "0.pdf").string(), (t / "1.pdf").string()});
    correr(a);
    return leer(t / "1.pdf");
}

Tls Pki::servidor_tls(const std::string &nombre, const std::string &san) const {
    texto_a(carpeta / (nombre + ".cnf"), "basicConstraints=CA:FALSE\n"
                                         "keyUsage=critical,digitalSignature\n"
                                         "extendedKeyUsage=serverAuth\n"
                                         "subjectAltName=" +
                                             san + "\n");
    openssl({"req", "-new", "-nodes", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
             "-keyout", key(nombre), "-out", carpeta / (nombre + ".csr"), "-subj",
             "/O=Plumara Pruebas/CN=Servidor de prueba"});
    openssl({"x509", "-req", "-in", carpeta / (nombre + ".csr"), "-CA", crt("intermedia"), "-CAkey",
             key("intermedia"), "-CAcreateserial", "-days", "30", "-sha256", "-extfile",
             carpeta / (nombre + ".cnf"), "-out", crt(nombre)});
    auto cadena = carpeta / (nombre + ".pem");
    // The server's own certificate must come first and its issuer after it: that is the order in
    // which OpenSSL loads a chain file.
    texto_a(cadena, como_texto(leer(crt(nombre))) + como_texto(leer(crt("intermedia"))));
    return Tls{cadena, key(nombre)};
}

// Points SOFTHSM2_CONF at a folder of its own and initialises a token there. The variable belongs
// to the whole process, so the earlier value is kept for the destructor to put back, and two
// tokens alive at once would share the later setting.
TokenPrueba::TokenPrueba(const std::vector<std::string> &sin_mecanismos) {
    if (const char *v = std::getenv("SOFTHSM2_CONF"))
        anterior_ = v;
    std::filesystem::create_directory(carpeta / "tokens");
    std::string conf = "directories.tokendir = " + (carpeta / "tokens").string() +
                       "\nobjectstore.backend = file\nlog.level = ERROR\n";
    if (!sin_mecanismos.empty()) {
        // SoftHSM drops the first name of a "-" list without honouring it: repeat it.
        std::string lista = "-" + sin_mecanismos.front();
        // With names X and Y the list comes out as "-X,X,Y".
        for (auto &m : sin_mecanismos)
            lista += "," + m;
        conf += "slots.mechanisms = " + lista + "\n";
    }
    texto_a(carpeta / "softhsm2.conf", conf);
    // It must be set before softhsm2-util runs, since that is how the tool finds the token folder.
    setenv("SOFTHSM2_CONF", (carpeta / "softhsm2.conf").c_str(), 1);
    auto s = ejecutar({"softhsm2-util", "--init-token", "--free", "--label", "prueba", "--pin", pin,
                       "--so-pin", "87654321"});
    if (s.estado != 0)
        throw std::runtime_error("softhsm2-util: " + s.errores);
}

// Puts the variable back as it was; one that was not set is removed instead of left empty, which
// is not the same to a reader of the environment.
TokenPrueba::~TokenPrueba() {
    if (anterior_)
        setenv("SOFTHSM2_CONF", anterior_->c_str(), 1);
    else
        unsetenv("SOFTHSM2_CONF");
}

// Logs in with the PIN, as storing a private object requires. `id` is in hexadecimal for
// pkcs11-tool, and it is what ties a key to its certificate.
void TokenPrueba::escribir_objeto(const std::filesystem::path &der, const std::string &tipo,
                                  const std::string &id) {
    auto s = ejecutar({"pkcs11-tool", "--module", "/usr/lib/softhsm/libsofthsm2.so", "--login",
                       "--pin", pin, "--write-object", der.string(), "--type", tipo, "--id", id});
    if (s.estado != 0)
        throw std::runtime_error("pkcs11-tool: " + s.errores);
}

void TokenPrueba::certificado(const std::filesystem::path &crt, const std::string &id) {
    auto der = carpeta / ("c" + id + ".der");
    openssl({"x509", "-in", crt.string(), "-outform", "DER", "-out", der.string()});
    escribir_objeto(der, "cert", id);
}

// The private key is passed through a DER file that is deleted once stored. The public half is a
// separate object, written under the same `id` only when `publica` is set.
void TokenPrueba::clave(const std::filesystem::path &key, const std::string &id, bool publica) {
    auto der = carpeta / ("k" + id + ".der");
    openssl({"pkey", "-in", key.string(), "-outform", "DER", "-out", der.string()});
    escribir_objeto(der, "privkey", id);
    std::filesystem::remove(der);
    if (publica) {
        auto pub = carpeta / ("p" + id + ".der");
        openssl({"pkey", "-in", key.string(), "-pubout", "-outform", "DER", "-out", pub.string()});
        escribir_objeto(pub, "pubkey", id);
    }
}

// Both objects get the same `id`, by which a PKCS #11 user pairs them.
void TokenPrueba::identidad(const Pki &pki, const std::string &hoja, const std::string &id) {
    clave(pki.key(hoja), id);
    certificado(pki.crt(hoja), id);
}

// Packs the certificates and then the keys, in the order given, into a single PKCS #12 safe.
// Nothing is encrypted: the password only feeds the MAC. No key identifiers are set, so a reader
// has to match keys and certificates by itself.
Bytes p12_a_mano(const std::vector<std::filesystem::path> &claves,
                 const std::vector<std::filesystem::path> &certificados,
                 const std::string &contrasena) {
    STACK_OF(PKCS12_SAFEBAG) *bolsas = nullptr;
    for (auto &c : certificados) {
        FILE *f = fopen(c.c_str(), "rb");
        X509 *x = PEM_read_X509(f, nullptr, nullptr, nullptr);
        fclose(f);
        if (!x || !PKCS12_add_cert(&bolsas, x))
            throw std::runtime_error("no se pudo añadir el certificado");
        X509_free(x);
    }
    for (auto &k : claves) {
        FILE *f = fopen(k.c_str(), "rb");
        EVP_PKEY *p = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
        fclose(f);
        // The -1 asks for a plain key bag instead of an encrypted one, so no password is passed.
        if (!p || !PKCS12_add_key(&bolsas, p, 0, 1, -1, nullptr))
            throw std::runtime_error("no se pudo añadir la clave");
        EVP_PKEY_free(p);
    }
    STACK_OF(PKCS7) *seguros = nullptr;
    // Here too -1 leaves the safe unencrypted.
    if (!PKCS12_add_safe(&seguros, bolsas, -1, 0, nullptr))
        throw std::runtime_error("no se pudo armar el PKCS #12");
    PKCS12 *p12 = PKCS12_add_safes(seguros, 0);
    if (!p12 || !PKCS12_set_mac(p12, contrasena.c_str(), -1, nullptr, 0, 2048, EVP_sha256()))
        throw std::runtime_error("no se pudo poner el MAC");
    unsigned char *p = nullptr;
    // With a null pointer i2d allocates the buffer itself, so it is copied out and then released
    // with OPENSSL_free.
    int n = i2d_PKCS12(p12, &p);
    Bytes r(p, p + n);
    OPENSSL_free(p);
    PKCS12_free(p12);
    sk_PKCS7_pop_free(seguros, PKCS7_free);
    sk_PKCS12_SAFEBAG_pop_free(bolsas, PKCS12_SAFEBAG_free);
    return r;
}

// Prepares TLS if asked, opens a listening socket on the loopback address and starts the thread.
// The thread comes last because it uses the socket and the TLS context at once.
ServidorHttp::ServidorHttp(Manejador m, std::optional<Tls> tls) : manejador_(std::move(m)) {
    if (tls) {
        SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
        // The deleter carries the real type, so the member can be a pointer to void and still free
        // the context properly.
        tls_ = std::shared_ptr<void>(ctx, [](void *c) { SSL_CTX_free(static_cast<SSL_CTX *>(c)); });
        if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, tls->cadena.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx, tls->clave.c_str(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("no se pudo preparar TLS en el servidor de prueba");
    }
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one; getsockname then tells which, for `url` to use.
    a.sin_port = 0;
    if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        listen(socket_, 16) != 0)
        throw std::runtime_error("no se pudo abrir el servidor de prueba");
    socklen_t n = sizeof a;
    getsockname(socket_, reinterpret_cast<sockaddr *>(&a), &n);
    puerto_ = ntohs(a.sin_port);
    hilo_ = std::thread([this] { atender(); });
}

ServidorHttp::~ServidorHttp() {
    parar_ = true;
    // The thread is joined before the socket is closed, so it never polls a descriptor that is
    // already gone. When idle it sees `parar_` within about 50 ms.
    hilo_.join();
    close(socket_);
}

std::string ServidorHttp::url() const {
    return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(puerto_);
}

namespace {

// One accepted connection, plain or inside TLS.
struct Conexion {
    int fd = -1;
    SSL *ssl = nullptr;

    long recibir(char *b, size_t n) {
        return ssl ? SSL_read(ssl, b, static_cast<int>(n)) : recv(fd, b, n, 0);
    }
    // A write may take only part of the data, so it goes on from where the last one stopped. On an
    // error it gives up quietly: the client has gone and there is nobody to tell.
    void enviar(const void *d, size_t n) {
        auto *p = static_cast<const char *>(d);
        while (n > 0) {
            long k = ssl ? SSL_write(ssl, p, static_cast<int>(n)) : send(fd, p, n, MSG_NOSIGNAL);
            if (k <= 0)
                return;
            p += k;
            n -= static_cast<size_t>(k);
        }
    }
};

// Reads one whole request; false when the client closes, fails or times out before the end, or
// when the headers pass the limit of about 64 KiB.
bool leer_peticion(Conexion &c, PeticionHttp &p) {
    std::string cabecera;
    char b[4096];
    size_t fin = std::string::npos;
    while ((fin = cabecera.find("\r\n\r\n")) == std::string::npos) {
        long n = c.recibir(b, sizeof b);
        if (n <= 0 || cabecera.size() > (1u << 16))
            return false;
        cabecera.append(b, n);
    }
    // The last read may have brought part of the body along with the headers; it is kept as the
    // start of `cuerpo`.
    std::string resto = cabecera.substr(fin + 4);
    cabecera.resize(fin);
    auto primera = cabecera.substr(0, cabecera.find("\r\n"));
    // For "POST /tsa HTTP/1.1" the first space is at 4 and the last at 9, so the method is "POST"
    // and the path the 4 characters "/tsa". A query string would stay in the path.
    auto e1 = primera.find(' '), e2 = primera.rfind(' ');
    p.metodo = primera.substr(0, e1);
    p.ruta = primera.substr(e1 + 1, e2 - e1 - 1);
    size_t pos = cabecera.find("\r\n");
    // `pos` stands on the line break before each header. The closing blank line was cut off above,
    // so the last header finds no further break and ends the loop.
    while (pos != std::string::npos && pos < cabecera.size()) {
        size_t sig = cabecera.find("\r\n", pos + 2);
        auto linea =
            cabecera.substr(pos + 2, sig == std::string::npos ? std::string::npos : sig - pos - 2);
        auto dp = linea.find(':');
        if (dp != std::string::npos) {
            std::string nombre = linea.substr(0, dp);
            // Header names do not depend on case in HTTP; in lower case, one lookup finds them
            // however the client wrote them. A repeated header keeps its last value.
            for (auto &ch : nombre)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            auto valor = linea.substr(dp + 1);
            while (!valor.empty() && valor[0] == ' ')
                valor.erase(0, 1);
            p.cabeceras[nombre] = valor;
        }
        pos = sig;
    }
    // Without Content-Length the body is taken to be whatever arrived with the headers, and no
    // more is read.
    size_t largo =
        p.cabeceras.count("content-length") ? std::stoul(p.cabeceras["content-length"]) : 0;
    p.cuerpo.assign(resto.begin(), resto.end());
    while (p.cuerpo.size() < largo) {
        long n = c.recibir(b, sizeof b);
        if (n <= 0)
            return false;
        p.cuerpo.insert(p.cuerpo.end(), b, b + n);
    }
    return true;
}

} // namespace

// Serves one connection at a time and one request on each, so the handler never runs twice at once
// for the same server, and a slow answer holds up the next client.
void ServidorHttp::atender() {
    // A client that hangs up early makes writes fail here, not kill the test (TLS writes go
    // through write(2), without MSG_NOSIGNAL).
    sigset_t tubo;
    sigemptyset(&tubo);
    sigaddset(&tubo, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &tubo, nullptr);
    while (!parar_) {
        pollfd f{socket_, POLLIN, 0};
        // The short wait lets the loop look at `parar_` again even when nobody connects.
        if (poll(&f, 1, 50) <= 0)
            continue;
        int fd = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // A client that stalls does not hold the server for long.
        timeval limite_io{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limite_io, sizeof limite_io);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limite_io, sizeof limite_io);
        Conexion c{fd, nullptr};
        if (tls_) {
            c.ssl = SSL_new(static_cast<SSL_CTX *>(tls_.get()));
            SSL_set_fd(c.ssl, fd);
            if (SSL_accept(c.ssl) != 1) {
                // The client refused the certificate (or spoke plain HTTP).
                ERR_clear_error();
                SSL_free(c.ssl);
                close(fd);
                continue;
            }
        }
        PeticionHttp p;
        if (leer_peticion(c, p)) {
            // Counts requests read in full, before the handler runs; refused TLS handshakes and
            // broken requests do not count.
            ++peticiones_;
            RespuestaHttp r = manejador_(p);
            auto limite = std::chrono::steady_clock::now() + r.espera;
            // Waits in small steps so that the destructor can cut a long delay short; the answer
            // is still sent afterwards.
            while (!parar_ && std::chrono::steady_clock::now() < limite)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::string cab =
                "HTTP/1.1 " + std::to_string(r.estado) + " X\r\nContent-Type: " + r.tipo + "\r\n";
            // Without a length the client can only find the end of the body by the closing of the
            // connection.
            if (!r.sin_largo)
                cab += "Content-Length: " + std::to_string(r.cuerpo.size()) + "\r\n";
            for (auto &[k, v] : r.cabeceras)
                cab += k + ": " + v + "\r\n";
            cab += "Connection: close\r\n\r\n";
            c.enviar(cab.data(), cab.size());
            c.enviar(r.cuerpo.data(), r.cuerpo.size());
        }
        if (c.ssl) {
            // Sends TLS's closing notice before the socket closes, so the client can tell a
            // finished answer from one cut off.
            SSL_shutdown(c.ssl);
            SSL_free(c.ssl);
        }
        close(fd);
    }
}

// Makes openssl answer a timestamp query with the TSA's key. The section name must be the one that
// the TSA configuration defines.
Bytes respuesta_tsa(const Pki &pki, const Bytes &peticion) {
    CarpetaTemporal t;
    escribir(t / "q.tsq", peticion);
    openssl({"ts", "-reply", "-config", pki.config_tsa(), "-section", "tsa_prueba", "-queryfile",
             t / "q.tsq", "-inkey", pki.key("tsa"), "-signer", pki.crt("tsa"), "-chain",
             pki.cadena(), "-out", t / "r.tsr"});
    return leer(t / "r.tsr");
}

// The server must be listening before the PKI exists, because its port goes into the certificates.
// The handler uses `pki_`, which is set only in the body; until then nobody has been given the
// address.
PkiEnLinea::PkiEnLinea()
    : servidor_([this](const PeticionHttp &p) {
          if (p.ruta == "/ocsp" && p.metodo == "POST")
              return RespuestaHttp{.cuerpo = respuesta_ocsp(p.cuerpo),
                                   .tipo = "application/ocsp-response"};
          if (p.ruta == "/intermedia.crl")
              return RespuestaHttp{.cuerpo = crl_der(), .tipo = "application/pkix-crl"};
          if (p.ruta == "/tsa")
              return RespuestaHttp{.cuerpo = respuesta_tsa(*pki_, p.cuerpo),
                                   .tipo = "application/timestamp-reply"};
          return no_encontrado();
      }) {
    pki_ = std::make_unique<Pki>(servidor_.url());
    // Enters the leaves in the CA's index as valid. They were issued with `openssl x509`, which
    // does not touch it, and an OCSP answer for a serial not in the index would be "unknown"
    // instead of "good".
    for (const char *h : {"rsa", "p256", "p384", "ocsp", "tsa"})
        openssl({"ca", "-config", pki_->carpeta / "ca.cnf", "-keyfile", pki_->key("intermedia"),
                 "-cert", pki_->crt("intermedia"), "-valid", pki_->crt(h)});
}

// Changes who signs later OCSP answers. The lock is needed because those are made in the server's
// thread while the test calls this from its own.
void PkiEnLinea::firmante_ocsp(const std::string &hoja) {
    std::lock_guard l(m_);
    firmante_ = hoja;
}

void PkiEnLinea::dias_ocsp(int dias) {
    std::lock_guard l(m_);
    dias_ = dias;
}

// Marks the certificate in the index and then issues the CRL again, all under one lock, so that
// OCSP and CRL requests see the state before or after but not one half of it.
void PkiEnLinea::revocar(const std::string &hoja, const std::string &motivo) {
    std::lock_guard l(m_);
    std::vector<std::string> a{"ca",
                               "-config",
                               pki_->carpeta / "ca.cnf",
                               "-keyfile",
                               pki_->key("intermedia"),
                               "-cert",
                               pki_->crt("intermedia"),
                               "-revoke",
                               pki_->crt(hoja)};
    if (!motivo.empty())
        a.insert(a.end(), {"-crl_reason", motivo});
    openssl(a);
    openssl({"ca", "-gencrl", "-config", pki_->carpeta / "ca.cnf", "-keyfile",
             pki_->key("intermedia"), "-cert", pki_->crt("intermedia"), "-out", pki_->crl()});
}

// The CRL is kept as PEM and converted on each request, so a revocation shows at once; the lock
// keeps it from being read while `revocar` rewrites it.
Bytes PkiEnLinea::crl_der() const {
    std::lock_guard l(m_);
    CarpetaTemporal t;
    openssl({"crl", "-in", pki_->crl(), "-outform", "DER", "-out", t / "c.der"});
    return leer(t / "c.der");
}

// Answers from the index as it stands now, signed by the leaf that `firmante_ocsp` chose last.
Bytes PkiEnLinea::respuesta_ocsp(const Bytes &peticion) const {
    std::lock_guard l(m_);
    CarpetaTemporal t;
    escribir(t / "q.der", peticion);
    std::vector<std::string> a{"ocsp",
                               "-index",
                               pki_->carpeta / "index.txt",
                               "-rsigner",
                               pki_->crt(firmante_),
                               "-rkey",
                               pki_->key(firmante_),
                               "-CA",
                               pki_->crt("intermedia"),
                               "-reqin",
                               t / "q.der",
                               "-respout",
                               t / "r.der"};
    // -ndays sets the answer's nextUpdate; with 0 or less the option is left out and the answer
    // carries none.
    if (dias_ > 0)
        a.insert(a.end(), {"-ndays", std::to_string(dias_)});
    openssl(a);
    return leer(t / "r.der");
}

} // namespace prueba

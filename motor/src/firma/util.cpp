/*
 * Shared helpers for the signature code: digests and their OIDs, random bytes, dates, names and
 * the passage between OpenSSL objects and byte strings. The digest functions all end in digerir,
 * and the date formatters go through fecha_civil and civil, always in UTC. Functions that touch
 * OpenSSL's error queue empty it on failure, so that a stale entry does not surface in a later
 * error_openssl call.
 */
#include "motor/firma/util.h"

#include "motor/error.h"
#include "motor/unicode.h"

#include <cerrno>
#include <memory>
#include <unistd.h>

#include <ctime>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

namespace plumara_core::firma::util {

namespace {

struct LiberarMd {
    void operator()(EVP_MD_CTX *c) const noexcept { EVP_MD_CTX_free(c); }
};

// The result equals the digest of the pieces joined together: {"ab", "c"} gives the same as
// {"abc"}. Empty pieces are skipped, and with no data at all it yields the digest of the empty
// string.
Bytes digerir(const EVP_MD *m, std::span<const Trozo> trozos) {
    std::unique_ptr<EVP_MD_CTX, LiberarMd> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), m, nullptr) != 1)
        throw Error("no se pudo preparar el resumen");
    for (const auto &t : trozos)
        if (!t.empty() && EVP_DigestUpdate(ctx.get(), t.data(), t.size()) != 1)
            throw Error("no se pudo calcular el resumen");
    Bytes r(EVP_MD_get_size(m));
    unsigned int n = 0;
    if (EVP_DigestFinal_ex(ctx.get(), r.data(), &n) != 1)
        throw Error("no se pudo calcular el resumen");
    r.resize(n);
    return r;
}

} // namespace

// SHA-1 is also what any value without a case returns. A new algorithm needs a case here and in
// md(), and a place in the list in resumen_de_oid.
const char *oid_resumen(ResumenOSha1 r) {
    switch (r) {
    case ResumenOSha1::Sha256:
        return "2.16.840.1.101.3.4.2.1";
    case ResumenOSha1::Sha384:
        return "2.16.840.1.101.3.4.2.2";
    case ResumenOSha1::Sha512:
        return "2.16.840.1.101.3.4.2.3";
    case ResumenOSha1::Sha1:
        break;
    }
    return "1.3.14.3.2.26";
}

const EVP_MD *md(ResumenOSha1 r) {
    switch (r) {
    case ResumenOSha1::Sha256:
        return EVP_sha256();
    case ResumenOSha1::Sha384:
        return EVP_sha384();
    case ResumenOSha1::Sha512:
        return EVP_sha512();
    case ResumenOSha1::Sha1:
        break;
    }
    return EVP_sha1();
}

size_t longitud(ResumenOSha1 r) {
    return static_cast<size_t>(EVP_MD_get_size(md(r)));
}

// ampliar converts to the wider enum, which selects the overload below.
Bytes calcular(Resumen r, Trozo datos) {
    return calcular(ampliar(r), datos);
}
Bytes calcular(ResumenOSha1 r, Trozo datos) {
    return digerir(md(r), std::span(&datos, 1));
}
Bytes calcular_trozos(Resumen r, std::span<const Trozo> trozos) {
    return digerir(md(ampliar(r)), trozos);
}
Bytes calcular_trozos(ResumenOSha1 r, std::span<const Trozo> trozos) {
    return digerir(md(r), trozos);
}

std::string punteado(const ASN1_OBJECT *oid) {
    if (!oid)
        return "?";
    char b[128];
    // The last argument asks for the dotted form even when OpenSSL knows a name. The return value
    // is the full length even if the buffer was too small: 127 characters fit beside the
    // terminator, 128 take the second call.
    int n = OBJ_obj2txt(b, sizeof b, oid, 1);
    if (n <= 0)
        return "?";
    if (static_cast<size_t>(n) < sizeof b)
        return std::string(b, n);
    std::string largo(n + 1, '\0');
    OBJ_obj2txt(largo.data(), n + 1, oid, 1);
    largo.resize(n);
    return largo;
}

// Searches by comparing with oid_resumen, so the two directions cannot disagree. An OID outside
// the four, or the "?" that punteado gives for null, throws.
ResumenOSha1 resumen_de_oid(std::string_view p) {
    for (auto r :
         {ResumenOSha1::Sha1, ResumenOSha1::Sha256, ResumenOSha1::Sha384, ResumenOSha1::Sha512})
        if (p == oid_resumen(r))
            return r;
    throw Error(formatear("algoritmo de resumen no admitido: {}", p));
}

ResumenOSha1 resumen_de_oid(const ASN1_OBJECT *oid) {
    return resumen_de_oid(punteado(oid));
}

Bytes sha1(Trozo datos) {
    return calcular(ResumenOSha1::Sha1, datos);
}

std::string hex(Trozo datos) {
    static const char cifras[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(datos.size() * 2);
    for (uint8_t b : datos) {
        s += cifras[b >> 4];
        s += cifras[b & 15];
    }
    return s;
}

Bytes aleatorio(size_t n) {
    Bytes r(n);
    size_t hecho = 0;
    while (hecho < n) {
        // getentropy accepts at most 256 bytes per call, so 600 bytes are drawn as 256, 256 and
        // 88. An interrupted call repeats the same block, as `hecho` has not moved.
        size_t pedir = std::min<size_t>(256, n - hecho);
        if (getentropy(r.data() + hecho, pedir) != 0) {
            if (errno == EINTR)
                continue;
            throw Error("no se pudo obtener azar del sistema");
        }
        hecho += pedir;
    }
    return r;
}

// Returns the first common name whose bytes can be used directly as UTF-8, and otherwise the whole
// name printed in RFC 2253 form. A null name gives an empty string.
std::string nombre_comun(const X509_NAME *nombre) {
    if (!nombre)
        return {};
    for (int i = 0; i < X509_NAME_entry_count(nombre); ++i) {
        const X509_NAME_ENTRY *e = X509_NAME_get_entry(nombre, i);
        if (OBJ_obj2nid(X509_NAME_ENTRY_get_object(e)) != NID_commonName)
            continue;
        const ASN1_STRING *v = X509_NAME_ENTRY_get_data(e);
        int tipo = ASN1_STRING_type(v);
        std::string texto(reinterpret_cast<const char *>(ASN1_STRING_get0_data(v)),
                          ASN1_STRING_length(v));
        bool ascii = true;
        for (unsigned char c : texto)
            ascii = ascii && c < 0x80;
        // Other string types, such as BMPString, hold bytes in another encoding, so they are
        // passed over here and left to OpenSSL's printing below.
        if ((tipo == V_ASN1_UTF8STRING && unicode::es_utf8_valido(texto)) ||
            ((tipo == V_ASN1_PRINTABLESTRING || tipo == V_ASN1_IA5STRING) && ascii))
            return texto;
    }
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio)
        return {};
    // Clearing ESC_MSB keeps accented letters as UTF-8 instead of backslash escapes.
    X509_NAME_print_ex(bio.get(), nombre, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char *datos = nullptr;
    long n = BIO_get_mem_data(bio.get(), &datos);
    // The text belongs to the BIO, so it is copied before `bio` is released.
    return std::string(datos, n > 0 ? n : 0);
}

namespace {

// Days since 1970-01-01 to a proleptic Gregorian date.
void civil(int64_t dias, int64_t &a, unsigned &m, unsigned &d) {
    // Moves day 0 to 1 March of year 0. Years then start in March, which puts the leap day last,
    // and each era of 400 years has 146097 days. Day 0 becomes 719468: era 4, doe 135080, yoe 369,
    // doy 306, mp 10, hence 1 January, and 369 + 1600 + 1 = 1970.
    dias += 719468;
    const int64_t era = (dias >= 0 ? dias : dias - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(dias - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the March-based year, so they belong to the next calendar year.
    a = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

} // namespace

FechaCivil fecha_civil(int64_t segundos) {
    int64_t dias = segundos / 86400, resto = segundos % 86400;
    // Division truncates toward zero, so times before 1970 need a correction: -1 gives day 0 and
    // rest -1, which becomes day -1 and 86399, that is 1969-12-31 23:59:59.
    if (resto < 0) {
        resto += 86400;
        dias -= 1;
    }
    FechaCivil p{};
    civil(dias, p.anio, p.mes, p.dia);
    p.hora = static_cast<unsigned>(resto / 3600);
    p.minuto = static_cast<unsigned>(resto / 60 % 60);
    p.segundo = static_cast<unsigned>(resto % 60);
    return p;
}

// Pads with zeros but never cuts, and the sign does not count toward the width: (7, 2) gives "07"
// and (-5, 4) gives "-0005".
std::string cifras(int64_t v, int ancho) {
    std::string s = detalle::a_texto(v < 0 ? -v : v);
    while (static_cast<int>(s.size()) < ancho)
        s.insert(s.begin(), '0');
    return v < 0 ? "-" + s : s;
}

std::string fecha_legible(int64_t segundos) {
    auto p = fecha_civil(segundos);
    return cifras(p.anio, 4) + "-" + cifras(p.mes, 2) + "-" + cifras(p.dia, 2) + " " +
           cifras(p.hora, 2) + ":" + cifras(p.minuto, 2) + ":" + cifras(p.segundo, 2) + " UTC";
}

// The epoch itself gives "D:19700101000000Z"; fractions of a second are dropped.
std::string fecha_pdf(std::chrono::system_clock::time_point t) {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    auto p = fecha_civil(s);
    return "D:" + cifras(p.anio, 4) + cifras(p.mes, 2) + cifras(p.dia, 2) + cifras(p.hora, 2) +
           cifras(p.minuto, 2) + cifras(p.segundo, 2) + "Z";
}

// Takes the oldest queued error, usually nearest the cause, and discards the rest. With an empty
// queue the caller's own text is used.
std::string error_openssl(const char *si_no_hay) {
    unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (!e)
        return si_no_hay;
    char b[256];
    ERR_error_string_n(e, b, sizeof b);
    return b;
}

// `escribir` receives a null pointer, which makes the i2d functions allocate the buffer
// themselves. That buffer is then owned here and must go back through OPENSSL_free.
Bytes a_der(const std::function<int(unsigned char **)> &escribir) {
    unsigned char *p = nullptr;
    int n = escribir(&p);
    if (n <= 0 || !p) {
        ERR_clear_error();
        throw Error("error de codificación DER");
    }
    Bytes r(p, p + n);
    OPENSSL_free(p);
    return r;
}

// Gives a view, not a copy: the string must be non-null and outlive the result.
Trozo contenido(const ASN1_STRING *s) {
    return Trozo(ASN1_STRING_get0_data(s), static_cast<size_t>(ASN1_STRING_length(s)));
}

std::optional<int64_t> segundos(const ASN1_TIME *t) {
    struct tm m {};
    // The null check has to come first, because ASN1_TIME_to_tm reads null as the current time and
    // would turn a missing date into now.
    if (!t || ASN1_TIME_to_tm(t, &m) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    // timegm reads the fields as UTC; mktime would shift them by the local time zone.
    return static_cast<int64_t>(timegm(&m));
}

// Entries that do not decode are left out, so positions in the result need not match those in
// `ders`.
std::vector<Certificado> decodificar_certificados(const std::vector<Bytes> &ders) {
    std::vector<Certificado> r;
    for (auto &d : ders) {
        const unsigned char *p = d.data();
        if (X509 *x = d2i_X509(nullptr, &p, static_cast<long>(d.size())))
            r.emplace_back(x);
    }
    ERR_clear_error();
    return r;
}

} // namespace plumara_core::firma::util

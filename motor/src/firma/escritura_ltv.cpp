// Long-term validation data: the certificates of every signature and revocation evidence for
// them, appended as a Document Security Store in one incremental update.

#include "motor/firma/escritura.h"

#include "motor/firma/cms.h"
#include "motor/firma/validacion.h"

#include <algorithm>
#include <cstdio>

#include <openssl/err.h>
#include <zlib.h>

namespace plumara_core::firma::escritura {

namespace {

// A blob and the object that holds it. The contents are the uncompressed bytes, so a blob can be
// matched with a stream whatever its compression.
struct Conocido {
    Bytes contenido;
    Ref ref;
};

// compressBound gives the worst case, so the buffer cannot be too small. compress2 takes largo as
// the capacity and hands it back as the real length, which the resize then applies.
Bytes comprimir(const Bytes &datos) {
    uLongf largo = compressBound(static_cast<uLong>(datos.size()));
    Bytes r(largo);
    if (compress2(r.data(), &largo, datos.data(), static_cast<uLong>(datos.size()), 9) != Z_OK)
        throw Error("no se pudo comprimir un flujo");
    r.resize(largo);
    return r;
}

void anadir_unico(std::vector<Bytes> &lista, Bytes b) {
    if (std::find(lista.begin(), lista.end(), b) == lista.end())
        lista.push_back(std::move(b));
}

// The certificates of a signature: its SignedData's, then those of each signer's time-stamp token.
std::vector<Certificado> certificados_de(const Bytes &der) {
    auto sd = cms::leer_signed_data(der);
    auto r = cms::certificados(sd.get());
    STACK_OF(CMS_SignerInfo) *sis = CMS_get0_SignerInfos(sd.get());
    for (int i = 0; sis && i < sk_CMS_SignerInfo_num(sis); ++i) {
        // A token that cannot be read costs only its own certificates; those already in r are kept
        // and the next signer is tried.
        try {
            auto token = cms::valor_atributo(sk_CMS_SignerInfo_value(sis, i), false,
                                             cms::oid::TIME_STAMP_TOKEN);
            if (!token)
                continue;
            // A time-stamp token is itself a SignedData, so the same reader serves for it.
            auto ts = cms::leer_signed_data(*token);
            for (auto &c : cms::certificados(ts.get()))
                r.push_back(std::move(c));
        } catch (const Error &) {
        }
    }
    return r;
}

// Finds revocation evidence for one certificate at a time. It keeps references, so both materials
// must outlive it; a null red means that nothing is fetched.
struct Evidencias {
    const revocacion::MaterialValidacion &llamante, &almacen;
    revocacion::Red *red;
    int64_t ahora;

    // The first response that reads for the certificate; a "good" one must still be current.
    template <class Leer>
    std::optional<Bytes> primera(const std::vector<Bytes> &a, const std::vector<Bytes> &b,
                                 Leer &&leer) const {
        // The caller's responses are tried before those of the document's store, so they win when
        // both would do.
        for (const auto *lista : {&a, &b})
            for (auto &r : *lista)
                if (acepta(r, leer))
                    return r;
        return std::nullopt;
    }
    // Vigente is the one state tested against the clock; any other state that leer returns is
    // accepted as it is. An exception from leer means that the response is of no use for this
    // certificate, and the search goes on.
    template <class Leer> bool acepta(const Bytes &r, Leer &&leer) const {
        try {
            auto e = leer(r);
            auto *v = std::get_if<revocacion::Vigente>(&e);
            return !v || revocacion::cubre(*v, ahora);
        } catch (const std::bad_alloc &) {
            // Running out of memory says nothing about the response. This handler must stand
            // before the general one, which would turn it into a refusal.
            throw;
        } catch (const std::exception &) {
            return false;
        }
    }

    // Goes from held OCSP to fetched OCSP, then held CRL to fetched CRL, and stops at the first
    // hit, so a call adds one response at most. With red set and only a CRL at hand, an OCSP
    // request is still sent before that CRL is looked at.
    bool buscar(X509 *c, X509 *emisor, revocacion::MaterialValidacion &m) const {
        auto ocsp = [&](const Bytes &r) { return revocacion::estado_ocsp(r, c, emisor); };
        auto crl = [&](const Bytes &r) { return revocacion::estado_crl(r, c, emisor); };
        auto r = primera(llamante.ocsp, almacen.ocsp, ocsp);
        if (!r && red) {
            // A failed request is not an error here: r stays empty and the CRLs get their turn.
            try {
                auto b = revocacion::pedir_ocsp(*red, c, emisor);
                if (acepta(b, ocsp))
                    r = std::move(b);
            } catch (const std::exception &) {
            }
        }
        if (r) {
            anadir_unico(m.ocsp, std::move(*r));
            return true;
        }
        r = primera(llamante.crl, almacen.crl, crl);
        if (!r && red) {
            try {
                auto b = revocacion::descargar_crl(*red, c);
                if (acepta(b, crl))
                    r = std::move(b);
            } catch (const std::exception &) {
            }
        }
        if (r) {
            anadir_unico(m.crl, std::move(*r));
            return true;
        }
        return false;
    }
};

// Decodes the streams the store already holds, with their object numbers. One whose data cannot be
// had is left out, so an equal blob would be written as a new object.
std::vector<Conocido> conocidos(QPDF &q) {
    std::vector<Conocido> r;
    con_error_propio([&] {
        validacion::recorrer_dss(q, [&](int, QPDFObjectHandle e) {
            if (auto d = validacion::datos_flujo(e))
                r.push_back({std::move(*d), Ref{static_cast<uint32_t>(e.getObjectID()),
                                                static_cast<uint16_t>(e.getGeneration())}});
        });
    });
    return r;
}

// The references of the blobs, added to the array under `clave` (streams already known reused).
std::vector<Ref> anadir_flujos(Actualizacion &a, Diccionario &d, const std::string &clave,
                               const std::vector<Bytes> &blobs, std::vector<Conocido> &conocidos) {
    // Starts as a copy of what the entry holds and goes back into d at the end, as a direct array
    // even where it was a reference before.
    Arreglo arr;
    if (auto *v = d.buscar(clave)) {
        if (auto *x = std::get_if<Arreglo>(&v->v)) {
            arr = *x;
        } else if (auto *r = std::get_if<Ref>(&v->v)) {
            // An array given by reference keeps what it held.
            auto h = con_error_propio(
                [&] { return a.doc.qpdf().getObject(static_cast<int>(r->num), r->gen); });
            if (h.isArray()) {
                auto o = desde_qpdf(h);
                if (auto *x = std::get_if<Arreglo>(&o.v))
                    arr = *x;
            }
        }
    }
    std::vector<Ref> r;
    for (auto &b : blobs) {
        // The comparison is by content, and streams written by earlier calls are in the list too.
        // That is how a VRI entry comes to point at the same object as the store's own arrays.
        auto it = std::find_if(conocidos.begin(), conocidos.end(),
                               [&](const Conocido &c) { return c.contenido == b; });
        Ref ref;
        if (it != conocidos.end()) {
            ref = it->ref;
        } else {
            Flujo f;
            f.dic.poner("Filter", Nombre{"FlateDecode"});
            f.datos = comprimir(b);
            ref = Ref{a.reservar(), 0};
            a.poner(ref.num, 0, std::move(f));
            conocidos.push_back({b, ref});
        }
        // Reusing a stream and listing it are separate questions. If Certs holds 5 0 R and the
        // blob equals object 5, the array stays as it was, yet 5 0 R is still returned to the
        // caller.
        bool ya = std::any_of(arr.begin(), arr.end(), [&](const Objeto &o) {
            auto *x = std::get_if<Ref>(&o.v);
            return x && *x == ref;
        });
        if (!ya)
            arr.emplace_back().v.emplace<Ref>(ref);
        r.push_back(ref);
    }
    // With no entries the key is not touched, so a signature without CRLs does not bring in an
    // empty array.
    if (!arr.empty())
        d.poner(clave, std::move(arr));
    return r;
}

std::string comillas(const std::string &s) {
    std::string r = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            r += '\\';
            r += static_cast<char>(c);
        } else if (c == '\n') {
            r += "\\n";
        } else if (c == '\r') {
            r += "\\r";
        } else if (c == '\t') {
            r += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u{%x}", c);
            r += b;
        } else {
            r += static_cast<char>(c);
        }
    }
    return r + "\"";
}

} // namespace

std::string InformeLtv::texto() const {
    std::string lista;
    for (auto &s : sin_revocacion)
        lista += (lista.empty() ? "" : ", ") + comillas(s);
    return formatear("InformeLtv { firmas: {}, certificados: {}, ocsps: {}, crls: {}, "
                     "sin_revocacion: [{}] }",
                     firmas, certificados, ocsps, crls, lista);
}

std::pair<Bytes, InformeLtv> anadir_ltv(std::span<const uint8_t> pdf,
                                        const revocacion::MaterialValidacion &material,
                                        revocacion::Red *red) {
    Actualizacion a = Actualizacion::nueva(pdf);
    QPDF &q = a.doc.qpdf();
    auto firmas = con_error_propio([&] { return validacion::firmas_pdf(q); });
    if (firmas.empty())
        throw Error("el documento no tiene firmas");
    // Evidencias refers to this object further down, so it has to live as long as ev.
    const auto almacen = validacion::material_dss(q);
    auto pool = util::decodificar_certificados(material.certificados);
    for (auto &c : util::decodificar_certificados(almacen.certificados))
        pool.push_back(std::move(c));
    // One reading of the clock serves for judging the evidence and for the TU entries.
    const auto ahora = std::chrono::system_clock::now();
    const Evidencias ev{material, almacen, red,
                        std::chrono::floor<std::chrono::seconds>(ahora.time_since_epoch()).count()};

    InformeLtv inf;
    inf.firmas = firmas.size();
    revocacion::MaterialValidacion total;
    std::vector<std::pair<std::string, revocacion::MaterialValidacion>> vri;
    for (auto &f : firmas) {
        std::vector<Certificado> propios;
        try {
            propios = certificados_de(f.cms);
        } catch (const Error &) {
            // An unreadable signature gets no VRI entry and does not stop the others, though it is
            // still counted in inf.firmas.
            continue;
        }
        revocacion::MaterialValidacion m;
        for (auto &c : propios) {
            anadir_unico(m.certificados, cms::der_certificado(c.get()));
            // A self-issued certificate is stored, but has no separate issuer to vouch for it, so
            // no evidence is sought and it is not reported as lacking any.
            if (clave::nombres_iguales(X509_get_issuer_name(c.get()),
                                       X509_get_subject_name(c.get())))
                continue;
            // The signature's own certificates come first; the pool of the caller's and the
            // store's is a fallback.
            X509 *emisor = validacion::emisor_en(c.get(), propios);
            if (!emisor)
                emisor = validacion::emisor_en(c.get(), pool);
            const std::string cn = util::nombre_comun(X509_get_subject_name(c.get()));
            if (!emisor) {
                inf.sin_revocacion.push_back(cn + " (sin certificado del emisor)");
                continue;
            }
            // The issuer may also be among propios and come up on its own turn; anadir_unico keeps
            // it from being stored twice.
            anadir_unico(m.certificados, cms::der_certificado(emisor));
            if (!ev.buscar(c.get(), emisor, m))
                inf.sin_revocacion.push_back(cn);
        }
        // This has to come before m is moved into vri on the next line.
        total.unir(m);
        // The PDF format keys VRI entries by the SHA-1 of the signature's contents, written in
        // hex.
        vri.emplace_back(util::hex(util::sha1(f.contenido)), std::move(m));
    }
    // std::unique drops only neighbouring duplicates, hence the sort. A name missing evidence in
    // two signatures is reported once.
    std::sort(inf.sin_revocacion.begin(), inf.sin_revocacion.end());
    inf.sin_revocacion.erase(std::unique(inf.sin_revocacion.begin(), inf.sin_revocacion.end()),
                             inf.sin_revocacion.end());

    const Ref raiz = a.raiz();
    Diccionario catalogo = a.dic(raiz.num, raiz.gen);
    // Set when the catalog refers to the store as an object of its own; the update then rewrites
    // that same number. A store held directly in the catalog moves to a new object instead.
    std::optional<Ref> propio;
    Diccionario dss;
    if (auto *v = catalogo.buscar("DSS")) {
        if (auto *r = std::get_if<Ref>(&v->v)) {
            propio = *r;
            dss = a.dic(r->num, r->gen);
        } else if (auto *d = std::get_if<Diccionario>(&v->v)) {
            dss = *d;
        }
    }
    if (!propio && dss.entradas.empty())
        dss.poner("Type", Nombre{"DSS"});

    // One list for all the calls below, which both read it and add to it.
    auto conocidos_ = conocidos(q);
    anadir_flujos(a, dss, "Certs", total.certificados, conocidos_);
    anadir_flujos(a, dss, "OCSPs", total.ocsp, conocidos_);
    anadir_flujos(a, dss, "CRLs", total.crl, conocidos_);

    // Begins with the entries already in the document, so those of signatures not handled in this
    // run stay.
    Diccionario entradas;
    if (auto *v = dss.buscar("VRI")) {
        if (auto *d = std::get_if<Diccionario>(&v->v))
            entradas = *d;
        else if (auto *r = std::get_if<Ref>(&v->v))
            entradas = a.dic(r->num, r->gen);
    }
    const std::string tu = util::fecha_pdf(ahora);
    for (auto &[clave, m] : vri) {
        Diccionario e;
        e.poner("Type", Nombre{"VRI"});
        // Scratch dictionary: only the returned references matter. Being new for each signature,
        // it keeps one signature's references out of the next one's arrays.
        Diccionario vacio;
        auto listas = {std::pair{"Cert", &m.certificados}, std::pair{"OCSP", &m.ocsp},
                       std::pair{"CRL", &m.crl}};
        for (auto [k, lista] : listas) {
            auto refs = anadir_flujos(a, vacio, k, *lista, conocidos_);
            if (!refs.empty()) {
                Arreglo arr;
                for (auto &r : refs)
                    arr.emplace_back().v.emplace<Ref>(r);
                e.poner(k, std::move(arr));
            }
        }
        e.poner("TU", Cadena{tu, false});
        entradas.poner(clave, std::move(e));
    }
    dss.poner("VRI", std::move(entradas));

    // The catalog is written after the number is settled, since it must point at the store whether
    // that is old or new.
    Ref ref_dss = propio ? *propio : Ref{a.reservar(), 0};
    a.poner(ref_dss.num, ref_dss.gen, std::move(dss));
    catalogo.poner("DSS", ref_dss);
    a.poner(raiz.num, raiz.gen, std::move(catalogo));

    inf.certificados = total.certificados.size();
    inf.ocsps = total.ocsp.size();
    inf.crls = total.crl.size();
    return {std::move(a).escribir().bytes, std::move(inf)};
}

} // namespace plumara_core::firma::escritura

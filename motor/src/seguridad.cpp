/*
 * Tells how a PDF is encrypted, checks passwords against it and writes a decrypted copy. `estado`,
 * the two password queries and `abrir` first load the file through `doc_crudo`, which keeps qpdf
 * from decrypting so that the encryption dictionary can be read without a password. Passwords then
 * go through `comprobar`, which validates that dictionary, prepares the text for its revision and
 * loads the bytes a second time with it. `abrir` saves that second document without encryption and
 * puts its /ID back. The permission conversions are plain bit arithmetic and share no state.
 */
#include "motor/seguridad.h"

#include "motor/guardia.h"
#include "motor/plumara_core.h"
#include "motor/seguridad_interno.h"
#include "motor/unicode.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include <qpdf/QPDFExc.hh>
#include <qpdf/QUtil.hh>
#include <unicode/usprep.h>
#include <unicode/utypes.h>

namespace plumara_core::seguridad {

namespace {

constexpr const char *NO_PROTEGIDO = "el documento no está protegido";
constexpr const char *CONTRASENA_INCORRECTA = "la contraseña no es correcta";

// A dictionary entry given directly: a reference counts as missing.
QPDFObjectHandle directo(QPDFObjectHandle dic, const char *clave) {
    auto v = dic.getKey(clave);
    return v.isIndirect() ? QPDFObjectHandle::newNull() : v;
}

// A missing entry, a reference and a value of another type all give `si_falta`.
int64_t entero_directo(QPDFObjectHandle dic, const char *clave, int64_t si_falta) {
    auto v = directo(dic, clave);
    return v.isInteger() ? v.getIntValue() : si_falta;
}

// A name as text without its slash; invalid UTF-8 becomes U+FFFD.
std::string texto_de_nombre(QPDFObjectHandle nombre) {
    if (!nombre.isName())
        return "";
    auto n = nombre.getName();
    if (!n.empty() && n.front() == '/')
        n.erase(0, 1);
    return unicode::u32_a_utf8(unicode::utf8_a_u32(n));
}

// For /V 4: whether the first crypt filter of /CF uses /AESV2. qpdf keeps dictionary keys sorted,
// so "first" is the first by name.
bool primer_filtro_es_aesv2(QPDFObjectHandle cifrado) {
    auto cf = directo(cifrado, "/CF");
    if (!cf.isDictionary())
        return false;
    auto claves = cf.getKeys();
    if (claves.empty())
        return false;
    auto filtro = directo(cf, claves.begin()->c_str());
    if (!filtro.isDictionary())
        return false;
    auto cfm = directo(filtro, "/CFM");
    return cfm.isName() && cfm.getName() == "/AESV2";
}

// Works from the dictionary alone, so it needs no password. For /V 1 and 2 the key size comes from
// /Length: 128 gives "RC4 de 128 bits", and without the entry it is 40.
std::string metodo_de(QPDFObjectHandle cifrado) {
    auto filtro = texto_de_nombre(directo(cifrado, "/Filter"));
    if (filtro != "Standard")
        return formatear("Manejador de seguridad «{}» (certificados u otro)", filtro);
    auto v = entero_directo(cifrado, "/V", 0);
    auto r = entero_directo(cifrado, "/R", 0);
    if (v == 4)
        return primer_filtro_es_aesv2(cifrado) ? "AES de 128 bits" : "RC4 de 128 bits";
    if (v == 5 && r == 6)
        return "AES de 256 bits";
    if (v == 5 && r == 5)
        return "AES de 256 bits (revisión 5, desaprobada)";
    return formatear("RC4 de {} bits", entero_directo(cifrado, "/Length", 40));
}

// Why qpdf's standard security handler cannot be built from `cifrado`, or empty when it can.
// Mirrors the checks qpdf makes before it looks at any password.
std::optional<std::string> parametros_no_validos(QPDFObjectHandle cifrado) {
    if (!cifrado.isDictionary())
        return "la entrada /Encrypt no es un diccionario";
    // Entries are read with `getKey` here, so references are followed, unlike in `metodo_de`.
    auto filtro = cifrado.getKey("/Filter");
    if (!filtro.isName() || filtro.getName() != "/Standard")
        return formatear("el manejador de seguridad «{}» no es el de contraseñas",
                         texto_de_nombre(filtro));
    // The types are settled first because the calls below take the integer and string values
    // without asking again.
    if (!(cifrado.getKey("/V").isInteger() && cifrado.getKey("/R").isInteger() &&
          cifrado.getKey("/O").isString() && cifrado.getKey("/U").isString() &&
          cifrado.getKey("/P").isInteger()))
        return "faltan datos del diccionario de cifrado o tienen un tipo incorrecto";
    auto v = cifrado.getKey("/V").getIntValue();
    if (v != 1 && v != 2 && v != 4 && v != 5)
        return formatear("la versión de cifrado {} no está admitida", v);
    // Versions 1, 2 and 4 are held to at most 32 bytes in /O and /U; version 5 must instead bring
    // three more strings.
    if (v < 5) {
        // qpdf pads shorter strings itself.
        if (cifrado.getKey("/O").getStringValue().size() > 32 ||
            cifrado.getKey("/U").getStringValue().size() > 32)
            return "las entradas /O o /U del diccionario de cifrado tienen una longitud incorrecta";
    } else if (!(cifrado.getKey("/OE").isString() && cifrado.getKey("/UE").isString() &&
                 cifrado.getKey("/Perms").isString())) {
        return "faltan las entradas /OE, /UE o /Perms del cifrado AES de 256 bits";
    }
    return std::nullopt;
}

// The password as the revision wants it: PDFDocEncoding bytes for 2 to 4, SASLprep'd UTF-8 for
// 5 and 6. Throws Error with the reason.
std::string preparar_contrasena(int64_t revision, const std::string &contrasena) {
    // A character outside PDFDocEncoding makes the conversion return false, so the text with '?'
    // in its place is thrown away and never tried as a password.
    if (revision >= 2 && revision <= 4) {
        std::string pdfdoc;
        if (!QUtil::utf8_to_pdf_doc(contrasena, pdfdoc, '?'))
            throw Error("la contraseña tiene caracteres que este cifrado no admite");
        if (pdfdoc.find('\0') != std::string::npos)
            throw Error("la contraseña no puede contener el carácter nulo");
        return pdfdoc;
    }
    // `false` asks for the lenient form used to check a password, where code points not assigned
    // in Unicode are let through.
    if (revision == 5 || revision == 6)
        return interno::saslprep(contrasena, false);
    throw Error(formatear("la revisión de cifrado {} no está admitida", revision));
}

// `tipo` gives the owner password precedence, so a text that is both shows as Permisos with
// `apertura` true. That is why the opening question has its own field.
struct Comprobacion {
    TipoContrasena tipo = TipoContrasena::Ninguna;
    bool apertura = false; // it is the user password (also when it is the owner one)
    // Decrypted with the password, unless it is `Ninguna`.
    std::optional<DocumentoObjetos> pdf;
};

// The steps shared by tipo_contrasena and abrir, on a file known to be protected.
Comprobacion comprobar(std::span<const uint8_t> bytes, DocumentoObjetos &crudo,
                       const std::string &contrasena) {
    // `cifrado` belongs to `crudo`, which must stay alive throughout; the document loaded below is
    // a separate one.
    auto cifrado = crudo.qpdf().getTrailer().getKey("/Encrypt");
    if (auto motivo = parametros_no_validos(cifrado))
        throw Error(*motivo).contexto("cifrado no compatible");
    auto preparada = preparar_contrasena(cifrado.getKey("/R").getIntValue(), contrasena);
    Comprobacion c;
    try {
        // A wrong password makes this throw before `pdf` is assigned, so `c` keeps Ninguna and no
        // document.
        c.pdf = DocumentoObjetos::leer({bytes.begin(), bytes.end()}, preparada);
        QPDF &q = c.pdf->qpdf();
        c.apertura = q.userPasswordMatched();
        // Asked before the user match, as both can hold. Under revision 4, a 40-byte text is
        // compared with the recovered user password by its first 32 bytes.
        if (q.ownerPasswordMatched()) {
            c.tipo = TipoContrasena::Permisos;
            // Below revision 5 qpdf recovers the user password from the owner one instead of
            // checking both; only the first 32 bytes of a password count there.
            if (cifrado.getKey("/R").getIntValue() < 5)
                c.apertura = c.apertura || q.getTrimmedUserPassword() == preparada.substr(0, 32);
        } else if (c.apertura) {
            c.tipo = TipoContrasena::Apertura;
        }
    } catch (const QPDFExc &e) {
        // A password error is an ordinary answer and falls through to the return; any other qpdf
        // error means the file cannot be handled. This handler has to precede the one for
        // std::exception, which would catch QPDFExc too.
        if (e.getErrorCode() != qpdf_e_password)
            throw Error(interno::descripcion(e)).contexto("cifrado no compatible");
    } catch (const std::exception &e) {
        throw Error(e.what()).contexto("cifrado no compatible");
    }
    return c;
}

// Whether the empty text is the user password. Any failure counts as "no".
bool abre_sin_contrasena(std::span<const uint8_t> bytes, QPDFObjectHandle cifrado) {
    // Unsupported parameters are turned away before the costly second load. `estado` then reports
    // such a file as needing a password.
    if (parametros_no_validos(cifrado))
        return false;
    auto r = cifrado.getKey("/R").getIntValue();
    if (r < 2 || r > 6)
        return false;
    try {
        // Loading can also succeed through the owner password, so success is not enough and the
        // user match is asked for.
        return DocumentoObjetos::leer({bytes.begin(), bytes.end()}).qpdf().userPasswordMatched();
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Permission bits

Permisos permisos_de_bits(int64_t p) {
    // All the bits of the mask must be set, not just one: 0x804 is 0x800 plus 0x4, so 0x800 alone
    // grants no printing. A negative /P works as it is, since -4 has every bit set but the lowest
    // two and so grants everything.
    auto tiene = [p](int64_t bits) { return (p & bits) == bits; };
    Permisos r;
    r.impresion = tiene(0x804) ? Impresion::AltaResolucion
                  : tiene(0x4) ? Impresion::BajaResolucion
                               : Impresion::No;
    r.cambios = tiene(0x408)   ? Cambios::Todos
                : tiene(0x20)  ? Cambios::Comentarios
                : tiene(0x100) ? Cambios::Formularios
                : tiene(0x400) ? Cambios::Paginas
                               : Cambios::Ninguno;
    r.copiar = tiene(0x10);
    r.accesibilidad = tiene(0x200);
    return r;
}

// The inverse of `permisos_de_bits` for printing and changes; bits outside these permissions stay
// 0.
uint32_t bits_de_permisos(const Permisos &p) {
    uint32_t v = 0;
    switch (p.impresion) {
    case Impresion::No:
        break;
    case Impresion::BajaResolucion:
        v |= 0x4;
        break;
    case Impresion::AltaResolucion:
        v |= 0x804;
        break;
    }
    switch (p.cambios) {
    case Cambios::Ninguno:
        break;
    case Cambios::Paginas:
        v |= 0x400;
        break;
    case Cambios::Formularios:
        v |= 0x100;
        break;
    case Cambios::Comentarios:
        // Commenting brings form filling along: 0x100 plus 0x20.
        v |= 0x120;
        break;
    case Cambios::Todos:
        v |= 0x528;
        break;
    }
    // Copying also grants accessibility, so `copiar` with `accesibilidad` false reads back with
    // both true.
    if (p.copiar)
        v |= 0x210;
    if (p.accesibilidad)
        v |= 0x200;
    return v;
}

// ---------------------------------------------------------------------------------------------
// Reading a protected file as stored

DocumentoObjetos doc_crudo(std::span<const uint8_t> bytes) {
    std::vector<uint8_t> c(bytes.begin(), bytes.end());
    // Hide "/Encrypt n g R" as "/EncrypX" so that qpdf does not try to decrypt. /EncryptMetadata
    // and a direct dictionary are left alone.
    bool oculta = false;
    // A view over `c`: the byte changed below keeps the size, so the view stays valid until `c` is
    // moved into the reader.
    std::string_view texto(reinterpret_cast<const char *>(c.data()), c.size());
    size_t i = 0;
    while (i + 8 < c.size()) {
        i = texto.find("/Encrypt", i);
        if (i == std::string_view::npos || i + 8 >= c.size())
            break;
        // "/Encrypt" is 8 bytes long, so this is what follows it, at most 24 bytes: enough for a
        // reference such as " 12 0 R".
        auto tramo = texto.substr(i + 8, std::min<size_t>(24, c.size() - (i + 8)));
        auto piezas = [&] {
            std::vector<std::string> r;
            std::string actual;
            for (char32_t ch : unicode::utf8_a_u32(tramo)) {
                if (ch == U' ' || (ch >= U'\t' && ch <= U'\r')) {
                    if (!actual.empty())
                        r.push_back(std::move(actual));
                    // A moved-from string has unspecified contents, so it is cleared before the
                    // next piece is gathered.
                    actual.clear();
                } else {
                    unicode::anadir_utf8(actual, ch);
                }
            }
            if (!actual.empty())
                r.push_back(std::move(actual));
            return r;
        }();
        auto digitos = [](const std::string &s) {
            return std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
        };
        // " 12 0 R/ID" splits into "12", "0" and "R/ID", so only the first letter of the third
        // piece is compared. For /EncryptMetadata the first piece is "Metadata", which is not
        // digits. Pieces are never empty, so `front` is valid.
        if (piezas.size() >= 3 && digitos(piezas[0]) && digitos(piezas[1]) &&
            piezas[2].front() == 'R') {
            // One letter is overwritten in place: the length does not change, so the offsets in
            // the cross-reference table still hold.
            c[i + 7] = 'X';
            oculta = true;
        }
        i += 8;
    }

    std::optional<DocumentoObjetos> doc;
    try {
        doc = DocumentoObjetos::leer(std::move(c));
    } catch (const std::exception &e) {
        throw Error(interno::descripcion(e)).contexto("no se pudo leer el PDF");
    }
    auto trailer = doc->qpdf().getTrailer();
    // The mark may have landed on the same text outside the trailer, so the key is looked for
    // there. Its usual name returns only now, after parsing, when qpdf no longer acts on it;
    // strings and streams in the result stay encrypted.
    if (oculta && trailer.hasKey("/EncrypX")) {
        trailer.replaceKey("/Encrypt", trailer.getKey("/EncrypX"));
        trailer.removeKey("/EncrypX");
    }
    return std::move(*doc);
}

// ---------------------------------------------------------------------------------------------
// Security facts, passwords and decryption

Estado estado(std::span<const uint8_t> bytes) {
    // A file without /Encrypt returns the default Estado. One whose /Encrypt is not a dictionary
    // is still reported as protected, but without method or permissions.
    auto crudo = doc_crudo(bytes);
    auto trailer = crudo.qpdf().getTrailer();
    Estado e;
    if (!trailer.hasKey("/Encrypt"))
        return e;
    e.protegido = true;
    auto cifrado = trailer.getKey("/Encrypt");
    e.requiere_apertura = !abre_sin_contrasena(bytes, cifrado);
    if (cifrado.isDictionary()) {
        e.metodo = metodo_de(cifrado);
        // A /P given as a reference counts as missing, and the permissions keep their defaults.
        auto p = directo(cifrado, "/P");
        if (p.isInteger())
            e.permisos = permisos_de_bits(p.getIntValue());
    }
    return e;
}

// Throws for an unprotected file, while a wrong password is an answer: Ninguna.
TipoContrasena tipo_contrasena(std::span<const uint8_t> bytes, const std::string &contrasena) {
    auto crudo = doc_crudo(bytes);
    if (!crudo.qpdf().getTrailer().hasKey("/Encrypt"))
        throw Error(NO_PROTEGIDO);
    return comprobar(bytes, crudo, contrasena).tipo;
}

bool es_contrasena_de_apertura(std::span<const uint8_t> bytes, const std::string &contrasena) {
    auto crudo = doc_crudo(bytes);
    if (!crudo.qpdf().getTrailer().hasKey("/Encrypt"))
        throw Error(NO_PROTEGIDO);
    return comprobar(bytes, crudo, contrasena).apertura;
}

// An unprotected file comes back as an identical copy whatever the password. Otherwise either
// password will do, since both decrypt the whole document.
std::vector<uint8_t> abrir(std::span<const uint8_t> bytes, const std::string &contrasena) {
    auto crudo = doc_crudo(bytes);
    if (!crudo.qpdf().getTrailer().hasKey("/Encrypt"))
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    auto c = comprobar(bytes, crudo, contrasena);
    if (c.tipo == TipoContrasena::Ninguna || !c.pdf)
        throw Error(CONTRASENA_INCORRECTA);
    // `q` points into `c.pdf`, so `c` has to outlive the saving below.
    QPDF &q = c.pdf->qpdf();
    return con_error_propio([&] {
        auto trailer = q.getTrailer();
        // The identifier is taken before saving because qpdf writes one of its own; with `false`,
        // a document that had none ends without one.
        interno::IdTrailer id(q, false);
        bool flujo = xref_en_flujo(q);
        // qpdf keeps the keys it derived, so every string and stream is still read in clear
        // after the encryption dictionary is gone.
        auto cifrado = trailer.getKey("/Encrypt");
        // Anything else that refers to this object then finds null instead of the old dictionary.
        if (cifrado.isIndirect())
            q.replaceObject(cifrado.getObjGen(), QPDFObjectHandle::newNull());
        trailer.removeKey("/Encrypt");
        // QPDFWriter keeps the source's encryption unless told not to, so removing the key from
        // the trailer is not enough.
        auto salida = guardar_qpdf(q, flujo, [](QPDFWriter &w) { w.setPreserveEncryption(false); });
        id.restaurar(salida);
        return salida;
    });
}

// ---------------------------------------------------------------------------------------------
// Shared helpers

namespace interno {

// For qpdf errors `what()` also carries the file name and position, so the bare detail is
// preferred when there is one.
std::string descripcion(const std::exception &e) {
    if (auto *q = dynamic_cast<const QPDFExc *>(&e); q && !q->getMessageDetail().empty())
        return q->getMessageDetail();
    return e.what();
}

// `guardar` selects the strict form for a password about to be stored, which rejects unassigned
// code points; checking an existing one allows them.
std::string saslprep(const std::string &contrasena, bool guardar) {
    UErrorCode estado = U_ZERO_ERROR;
    std::unique_ptr<UStringPrepProfile, decltype(&usprep_close)> perfil(
        usprep_openByType(USPREP_RFC4013_SASLPREP, &estado), usprep_close);
    if (U_FAILURE(estado))
        throw Error(formatear("no se pudo cargar SASLprep ({})", u_errorName(estado)));
    auto entrada = unicode::utf8_a_utf16(contrasena);
    int32_t opciones = guardar ? USPREP_DEFAULT : USPREP_ALLOW_UNASSIGNED;
    // A first guess at the room needed: 10 units of input get 56. If that is too small, ICU
    // returns the real length and the second pass uses it.
    std::u16string salida(entrada.size() * 4 + 16, u'\0');
    for (int intento = 0; intento < 2; ++intento) {
        // ICU functions do nothing when the status passed in is already a failure, so it is
        // cleared before each try.
        estado = U_ZERO_ERROR;
        int32_t n = usprep_prepare(perfil.get(), entrada.data(),
                                   static_cast<int32_t>(entrada.size()), salida.data(),
                                   static_cast<int32_t>(salida.size()), opciones, nullptr, &estado);
        if (estado == U_BUFFER_OVERFLOW_ERROR) {
            salida.assign(static_cast<size_t>(n) + 1, u'\0');
            continue;
        }
        switch (estado) {
        case U_STRINGPREP_PROHIBITED_ERROR:
            throw Error("la contraseña tiene caracteres no permitidos");
        case U_STRINGPREP_UNASSIGNED_ERROR:
            throw Error("la contraseña tiene caracteres sin asignar en Unicode");
        case U_STRINGPREP_CHECK_BIDI_ERROR:
            throw Error("la contraseña mezcla de forma no válida escritura de izquierda a "
                        "derecha y de derecha a izquierda");
        // Warnings are not failures for U_FAILURE, so they go on to the normal return.
        default:
            if (U_FAILURE(estado))
                throw Error(
                    formatear("no se pudo preparar la contraseña ({})", u_errorName(estado)));
        }
        // Drops the unused tail of the buffer, whose null characters would otherwise become part
        // of the password.
        salida.resize(static_cast<size_t>(n));
        return unicode::utf16_a_utf8(salida);
    }
    throw Error("no se pudo preparar la contraseña");
}

// Only an array of exactly two strings is remembered for restoring. With no /ID at all, `anadir`
// decides whether the one qpdf generates stays or is blanked out.
IdTrailer::IdTrailer(QPDF &q, bool anadir) {
    auto id = q.getTrailer().getKey("/ID");
    if (id.isNull()) {
        modo_ = anadir ? Modo::Qpdf : Modo::Quitar;
    } else if (id.isArray() && id.getArrayNItems() == 2 && id.getArrayItem(0).isString() &&
               id.getArrayItem(1).isString()) {
        id1_ = id.getArrayItem(0).getStringValue();
        id2_ = id.getArrayItem(1).getStringValue();
        modo_ = Modo::Restaurar;
    }
}

// Patches the saved bytes in place and never changes their count, because offsets inside the file
// depend on it.
void IdTrailer::restaurar(std::vector<uint8_t> &salida) const {
    if (modo_ == Modo::Qpdf)
        return;
    // Read back what qpdf wrote: it is "/ID [<hex><hex>]" in the trailer dictionary.
    auto crudo = doc_crudo(salida);
    auto escrito = crudo.qpdf().getTrailer().getKey("/ID");
    if (!escrito.isArray() || escrito.getArrayNItems() != 2)
        return;
    auto hex = [](const std::string &s) { return "<" + QUtil::hex_encode(s) + ">"; };
    // This text must match what the writer produced byte for byte, or the search below finds
    // nothing. Two 16-byte identifiers make 70 characters: 32 digits and two angle brackets each,
    // plus the square brackets.
    std::string viejo = "[" + hex(escrito.getArrayItem(0).getStringValue()) +
                        hex(escrito.getArrayItem(1).getStringValue()) + "]";
    std::string nuevo;
    if (modo_ == Modo::Restaurar) {
        nuevo = "[" + hex(id1_) + hex(id2_) + "]";
    } else {
        // When removing, the key goes too and `nuevo` stays empty, so the whole entry turns into
        // spaces.
        viejo = "/ID " + viejo;
    }
    // A longer identifier would overwrite what follows, so the one qpdf wrote is kept. A shorter
    // one is padded: two of 8 bytes take 38 characters and get 32 spaces to reach 70.
    if (nuevo.size() > viejo.size())
        return;
    nuevo.resize(viejo.size(), ' ');
    std::string_view texto(reinterpret_cast<const char *>(salida.data()), salida.size());
    // Goes on through the whole file because the entry can appear more than once, as in a
    // linearized PDF. Moving on by one ends the loop even when the new text equals the old.
    for (size_t p = texto.find(viejo); p != std::string_view::npos; p = texto.find(viejo, p + 1))
        std::memcpy(salida.data() + p, nuevo.data(), nuevo.size());
}

} // namespace interno

} // namespace plumara_core::seguridad

/*
 * Checks reading, removing and adding PDF password protection, using qpdf, PDFium and the Poppler
 * tools as independent judges. Protected input comes from two sources: cifrar() has the qpdf
 * command encrypt a small PDF, and con_cifrado() places a hand-written encryption dictionary in a
 * minimal one. The tests then compare estado(), tipo_contrasena(), abrir() and proteger() with
 * what the other programs report, with the dictionary as doc_crudo() shows it stored, or with
 * fixed texts. Permission bits and their JSON form are tested apart, and a last test goes through
 * a corpus of files if there is one.
 */
#include "motor/seguridad.h"
#include "pdf_a_mano.h"

#include "motor/pdfium.h"
#include "soporte.h"

#include <gtest/gtest.h>

#include <qpdf/QUtil.hh>

#include <cstdio>
#include <functional>
#include <map>

namespace plumara_core::seguridad {
// GoogleTest finds PrintTo by argument-dependent lookup, so these overloads have to live in the
// namespace of the types they print. Without them a failed comparison would show raw bytes instead
// of readable values.
void PrintTo(const Permisos &p, std::ostream *os) {
    *os << nlohmann::json(p).dump();
}
void PrintTo(TipoContrasena t, std::ostream *os) {
    *os << (t == TipoContrasena::Apertura   ? "Apertura"
            : t == TipoContrasena::Permisos ? "Permisos"
                                            : "Ninguna");
}
} // namespace plumara_core::seguridad

namespace prueba_seguridad {

using prueba::error_de;

using namespace plumara_core;
using namespace plumara_core::seguridad;
using prueba::Bytes;

namespace {

// A protected copy of a small PDF made by qpdf's own command.
struct Cifrado {
    // Shown in failure traces, but its start matters too: names beginning with "rc4-40" are left
    // out of the permission comparison with qpdf.
    std::string nombre;
    std::vector<std::string> argumentos; // after the input file
    std::string usuario, propietario;
    // The exact text that estado() must give as the method.
    std::string metodo;
    // Applies to the plain PDF before it is encrypted, so that a protected file with a
    // cross-reference stream is covered as well.
    bool xref_en_flujo = false;
};

// qpdf takes the user password, the owner password and the key length by position, so argumentos
// must begin with the length, followed by the options for it. The "--" closes that group, and
// --allow-weak-crypto is there because qpdf otherwise refuses to write RC4.
Bytes cifrar(const Cifrado &c) {
    std::vector<std::string> args = {"--allow-weak-crypto", "--encrypt", c.usuario, c.propietario};
    args.insert(args.end(), c.argumentos.begin(), c.argumentos.end());
    args.push_back("--");
    return prueba::con_qpdf(prueba::pdf_de_prueba({.paginas = 2, .xref_en_flujo = c.xref_en_flujo}),
                            args);
}

// The table is built once and shared by reference. Its order matters: ProtegerRechazaEnOrden takes
// the entry at index 5, aes-256-sin-apertura, so an entry inserted before it would change that
// test's input.
const std::vector<Cifrado> &cifrados() {
    static const std::vector<Cifrado> t = {
        {"rc4-40", {"40", "--print=n", "--modify=n"}, "u", "o", "RC4 de 40 bits"},
        {"rc4-40-sin-apertura", {"40"}, "", "o", "RC4 de 40 bits"},
        {"rc4-128-v2",
         {"128", "--use-aes=n", "--print=low", "--modify=assembly"},
         "u",
         "o",
         "RC4 de 128 bits"},
        {"rc4-128-v4",
         {"128", "--use-aes=n", "--force-V4", "--extract=n"},
         "u",
         "o",
         "RC4 de 128 bits"},
        {"aes-128",
         {"128", "--use-aes=y", "--modify=form", "--extract=n"},
         "",
         "o",
         "AES de 128 bits"},
        {"aes-256-sin-apertura", {"256"}, "", "o", "AES de 256 bits"},
        {"aes-256-restringido",
         {"256", "--print=low", "--modify=annotate", "--extract=n", "--assemble=n"},
         "u",
         "o",
         "AES de 256 bits",
         true},
        {"aes-256-r5",
         {"256", "--force-R5", "--modify=none"},
         "u",
         "o",
         "AES de 256 bits (revisión 5, desaprobada)"},
        {"aes-256-iguales", {"256", "--print=none"}, "x", "x", "AES de 256 bits"},
    };
    return t;
}

// `qpdf --show-encryption` as key/value lines, plus which password qpdf says was supplied.
std::map<std::string, std::string> qpdf_cifrado(const Bytes &pdf, const std::string &contrasena) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", pdf);
    auto s = prueba::ejecutar(
        {"qpdf", "--show-encryption", "--password=" + contrasena, (t / "a.pdf").string()});
    std::map<std::string, std::string> r;
    size_t desde = 0;
    // A last line without a newline ends at the size of the text, which puts desde one past it and
    // stops the loop.
    while (desde < s.salida.size()) {
        size_t fin = s.salida.find('\n', desde);
        if (fin == std::string::npos)
            fin = s.salida.size();
        std::string linea = s.salida.substr(desde, fin - desde);
        desde = fin + 1;
        // The lines come in three shapes. One with a colon gives its two sides, "R = 6" gives R
        // and 6, and one with neither, such as "Supplied password is user password", becomes a key
        // with an empty value so that callers can test for it with count().
        if (auto p = linea.find(": "); p != std::string::npos)
            r[linea.substr(0, p)] = linea.substr(p + 2);
        else if (auto p = linea.find(" = "); p != std::string::npos)
            r[linea.substr(0, p)] = linea.substr(p + 3);
        else
            r[linea] = "";
    }
    return r;
}

// The owner line is looked for first, so a password that serves as both counts as Permisos, the
// same precedence the tests demand of tipo_contrasena(). If qpdf printed neither line, as with a
// wrong password, the answer is Ninguna.
TipoContrasena tipo_segun_qpdf(const Bytes &pdf, const std::string &contrasena) {
    auto m = qpdf_cifrado(pdf, contrasena);
    if (m.count("Supplied password is owner password"))
        return TipoContrasena::Permisos;
    if (m.count("Supplied password is user password"))
        return TipoContrasena::Apertura;
    return TipoContrasena::Ninguna;
}

// The permissions as qpdf reads the bits (meaningful for revision 3 and later).
Permisos permisos_segun_qpdf(const Bytes &pdf, const std::string &propietario) {
    auto m = qpdf_cifrado(pdf, propietario);
    // at() throws when qpdf did not print the line, so unreadable output fails the test instead of
    // passing for a denied permission.
    auto si = [&](const char *clave) { return m.at(clave) == "allowed"; };
    Permisos p;
    p.impresion = si("print high resolution")  ? Impresion::AltaResolucion
                  : si("print low resolution") ? Impresion::BajaResolucion
                                               : Impresion::No;
    bool montar = si("modify document assembly"), otros = si("modify other");
    p.cambios = montar && otros            ? Cambios::Todos
                : si("modify annotations") ? Cambios::Comentarios
                : si("modify forms")       ? Cambios::Formularios
                : montar                   ? Cambios::Paginas
                                           : Cambios::Ninguno;
    p.copiar = si("extract for any purpose");
    p.accesibilidad = si("extract for accessibility");
    return p;
}

// `qpdf --requires-password`: 0 needs one, 3 encrypted without needing one, 2 not encrypted.
int qpdf_requiere_contrasena(const Bytes &pdf) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", pdf);
    return prueba::ejecutar({"qpdf", "--requires-password", (t / "a.pdf").string()}).estado;
}

std::string pdftotext(const Bytes &pdf) {
    prueba::CarpetaTemporal t;
    prueba::escribir(t / "a.pdf", pdf);
    return prueba::ejecutar({"pdftotext", (t / "a.pdf").string(), "-"}).salida;
}

// Stops at whichever line ending comes first, since PDF allows CR as well as LF. With neither
// present the search gives npos and the whole text is returned.
std::string cabecera(const Bytes &pdf) {
    auto s = prueba::como_texto(pdf);
    return s.substr(0, s.find_first_of("\r\n"));
}

// The trailer /ID strings, read without decrypting.
std::vector<std::string> id_de(const Bytes &pdf) {
    // The object handles taken from the trailer belong to this document, so it is kept in a
    // variable until their strings have been copied.
    auto crudo = doc_crudo(pdf);
    auto id = crudo.qpdf().getTrailer().getKey("/ID");
    std::vector<std::string> r;
    // A missing /ID is not an array and gives an empty list, which AbrirNoAnadeUnIdQueNoHabia
    // relies on.
    if (id.isArray())
        for (auto &e : id.getArrayAsVector())
            r.push_back(e.getStringValue());
    return r;
}

// PDFium's answer: the page count, or -(error code) when it refuses.
int paginas_pdfium(const Bytes &pdf, const std::optional<std::string> &contrasena) {
    try {
        return DocumentoPdfium::abrir(pdfium(), std::make_shared<const Bytes>(pdf), contrasena)
            .paginas();
    } catch (const ErrorPdfium &e) {
        // The conversion to int comes before the minus sign, so the negation works on a signed
        // number. A negative result cannot be mistaken for a page count.
        return -static_cast<int>(e.codigo_pdfium());
    }
}

// A hand-made PDF with one blank page: object 4 is `cuarto` and the trailer gets `extra`.
Bytes pdf_a_mano(const std::string &cuarto, const std::string &extra) {
    // An object's number is its place in this list, counted from 1. The references here and the "4
    // 0 R" in con_cifrado() depend on that order.
    const std::vector<std::string> objetos = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>", cuarto};
    return prueba::pdf_objetos({objetos.begin(), objetos.end()}, extra, "1.6");
}

// UnDiccionarioDeCifradoDirectoNoSeToca passes the 16 bytes of the first string to qpdf when it
// computes its keys, so the two must be changed together.
const std::string ID = "/ID [<00112233445566778899aabbccddeeff><8899aabbccddeeff0011223344556677>]";
// Each string is 64 hexadecimal digits, that is 32 bytes, the length of these entries up to
// revision 4. The dictionary is thus well formed although the values were not computed from a
// password.
const std::string O_U = "/O <" + std::string(64, '4') + "> /U <" + std::string(64, '5') + ">";

// A file whose trailer names object 4 as its encryption dictionary.
Bytes con_cifrado(const std::string &diccionario) {
    return pdf_a_mano(diccionario, "/Encrypt 4 0 R " + ID);
}

Permisos P(Impresion i, Cambios c, bool copiar, bool accesibilidad) {
    return {i, c, copiar, accesibilidad};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Permission bits

TEST(Seguridad, PermisosDeBits) {
    using enum Impresion;
    using enum Cambios;
    struct Caso {
        int64_t p;
        Permisos esperado;
    };
    // As 32 bits, -3904 is 0xFFFFF0C0, with all the bits of 0xF3C clear, so adding a mask simply
    // turns those bits on. Adding 0xF3C whole gives -4, where everything is allowed. Some bits do
    // nothing alone: 0x8 grants changes only beside 0x400, and 0x800 needs 0x4 before any printing
    // is allowed. Likewise, 0x400 with 0x100 is read as Formularios, not Paginas.
    const Caso casos[] = {
        {-4, P(AltaResolucion, Todos, true, true)},
        {-3904, P(No, Ninguno, false, false)},
        {-3904 + 0x400 + 0x20, P(No, Comentarios, false, false)},
        {-3904 + 0x408, P(No, Todos, false, false)},
        {-3904 + 0x100, P(No, Formularios, false, false)},
        {-3904 + 0x400 + 0x100, P(No, Formularios, false, false)},
        {-3904 + 0x400, P(No, Paginas, false, false)},
        {-3904 + 0x8, P(No, Ninguno, false, false)},
        {-3904 + 0x4, P(BajaResolucion, Ninguno, false, false)},
        {-3904 + 0x800, P(No, Ninguno, false, false)},
        {-3904 + 0x10, P(No, Ninguno, true, false)},
        {-3904 + 0x200, P(No, Ninguno, false, true)},
        {4294967292, P(AltaResolucion, Todos, true, true)}, // -4 written unsigned
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.p);
        EXPECT_EQ(permisos_de_bits(c.p), c.esperado);
    }
}

TEST(Seguridad, LosPermisosEscritosSeLeenIgualSalvoQueCopiarDaAccesibilidad) {
    for (auto i : {Impresion::No, Impresion::BajaResolucion, Impresion::AltaResolucion})
        for (auto c : {Cambios::Ninguno, Cambios::Paginas, Cambios::Formularios,
                       Cambios::Comentarios, Cambios::Todos})
            for (bool copiar : {false, true})
                for (bool acc : {false, true}) {
                    Permisos p{i, c, copiar, acc};
                    SCOPED_TRACE(nlohmann::json(p).dump());
                    auto esperado = p;
                    // Writing the copy permission also sets the accessibility bit, so asking for
                    // copying without accessibility reads back as both. The other fields must
                    // survive the round trip unchanged.
                    esperado.accesibilidad = acc || copiar;
                    auto valor = bits_de_permisos(p);
                    // No bit outside 0xF3C may be set. Those bits are all clear in -3904, so the
                    // sum on the next line cannot carry into its neighbours.
                    EXPECT_EQ(valor & ~0xF3Cu, 0u);
                    EXPECT_EQ(permisos_de_bits(static_cast<int64_t>(valor) - 3904), esperado);
                }
}

// ---------------------------------------------------------------------------------------------
// Security facts and passwords of files that qpdf protected

TEST(Seguridad, EstadoCoincideConQpdf) {
    for (const auto &c : cifrados()) {
        SCOPED_TRACE(c.nombre);
        auto pdf = cifrar(c);
        auto e = estado(pdf);
        EXPECT_TRUE(e.protegido);
        EXPECT_EQ(e.metodo, c.metodo);
        // Status 0 from qpdf means that a password is needed. The same answer is then compared
        // with the table, so a wrong entry there would show up too.
        EXPECT_EQ(e.requiere_apertura, qpdf_requiere_contrasena(pdf) == 0);
        EXPECT_EQ(e.requiere_apertura, !c.usuario.empty());
        ASSERT_TRUE(e.permisos.has_value());
        if (c.nombre.rfind("rc4-40", 0) != 0) { // revision 2 gives the bits other meanings
            EXPECT_EQ(*e.permisos, permisos_segun_qpdf(pdf, c.propietario));
        }
    }
    // For an unprotected file the method and the permissions are absent, not an empty text or a
    // set of denied permissions.
    auto plano = prueba::pdf_de_prueba();
    auto e = estado(plano);
    EXPECT_FALSE(e.protegido);
    EXPECT_FALSE(e.requiere_apertura);
    EXPECT_FALSE(e.metodo.has_value());
    EXPECT_FALSE(e.permisos.has_value());
}

TEST(Seguridad, TipoContrasenaCoincideConQpdfYPruebaAntesLaDePermisos) {
    for (const auto &c : cifrados()) {
        SCOPED_TRACE(c.nombre);
        auto pdf = cifrar(c);
        // Some of these are wrong for one file and right for another: "x" is both passwords of
        // aes-256-iguales, and the empty one opens the files encrypted without a user password.
        for (const std::string &candidata :
             {c.usuario, c.propietario, std::string("x"), std::string("ooo"), std::string("")}) {
            SCOPED_TRACE("«" + candidata + "»");
            auto tipo = tipo_contrasena(pdf, candidata);
            EXPECT_EQ(tipo, tipo_segun_qpdf(pdf, candidata));
            // This question ignores the owner password. For "x" in aes-256-iguales it must say yes
            // although tipo_contrasena() answers Permisos.
            EXPECT_EQ(es_contrasena_de_apertura(pdf, candidata), candidata == c.usuario);
            // The owner password is tested first here as well, because a shared password must be
            // reported as the stronger of the two.
            if (candidata == c.propietario) {
                EXPECT_EQ(tipo, TipoContrasena::Permisos);
            } else if (candidata == c.usuario) {
                EXPECT_EQ(tipo, TipoContrasena::Apertura);
            }
        }
    }
    // Asking about an unprotected document is an error, which keeps it apart from Ninguna, the
    // answer for a password that does not match.
    EXPECT_EQ(error_de([] { tipo_contrasena(prueba::pdf_de_prueba(), ""); }),
              "el documento no está protegido");
}

TEST(Seguridad, LasContrasenasSePreparanSegunLaRevision) {
    auto base = prueba::pdf_de_prueba();
    // qpdf turns a UTF-8 password into PDFDocEncoding for revisions 2 to 4.
    auto aes128 =
        prueba::con_qpdf(base, {"--encrypt", "ñandú€", "dueño", "128", "--use-aes=y", "--"});
    // In PDFDocEncoding the euro sign is one byte, while in UTF-8 it takes three, so these matches
    // need the same conversion that qpdf made when encrypting.
    EXPECT_EQ(tipo_contrasena(aes128, "ñandú€"), TipoContrasena::Apertura);
    EXPECT_EQ(tipo_contrasena(aes128, "dueño"), TipoContrasena::Permisos);
    EXPECT_EQ(tipo_contrasena(aes128, "nandu"), TipoContrasena::Ninguna);
    // These characters do not exist in PDFDocEncoding, so the password cannot be converted at all.
    // The caller gets an error that says so instead of Ninguna.
    EXPECT_EQ(error_de([&] { tipo_contrasena(aes128, "漢字"); }),
              "la contraseña tiene caracteres que este cifrado no admite");

    // Revision 6: SASLprep maps a no-break space to a space and folds compatibility forms.
    auto r6 = proteger(base, "una\u00A0clave", "ﬁn", {});
    EXPECT_EQ(tipo_contrasena(r6, "una clave"), TipoContrasena::Apertura);
    EXPECT_EQ(tipo_contrasena(r6, "una\u00A0clave"), TipoContrasena::Apertura);
    // The owner password was given with the single character U+FB01, which compatibility folding
    // turns into the letters f and i.
    EXPECT_EQ(tipo_contrasena(r6, "fin"), TipoContrasena::Permisos);
    // U+0007 is a control character, which SASLprep prohibits. It raises an error and is not
    // reported as a password that fails to match.
    auto prohibida = error_de([&] { tipo_contrasena(r6, "a\u0007b"); });
    EXPECT_EQ(prohibida, "la contraseña tiene caracteres no permitidos");
}

// ---------------------------------------------------------------------------------------------
// Reading a protected file as stored

TEST(Seguridad, DocCrudoOcultaYRestauraLaReferenciaSinDescifrar) {
    // Needs a password: qpdf alone could not read it.
    auto pdf = prueba::con_qpdf(prueba::pdf_de_prueba(), {"--encrypt", "u", "o", "256", "--"});
    auto crudo = doc_crudo(pdf);
    auto trailer = crudo.qpdf().getTrailer();
    // The trailer must look as it does in the file: the reference under its own key /Encrypt,
    // still indirect, and no /EncrypX left beside it.
    EXPECT_FALSE(trailer.hasKey("/EncrypX"));
    auto cifrado = trailer.getKey("/Encrypt");
    EXPECT_TRUE(cifrado.isIndirect());
    EXPECT_EQ(cifrado.getKey("/Filter").getName(), "/Standard");
    EXPECT_EQ(cifrado.getKey("/V").getIntValue(), 5);
    // The page content stays enciphered.
    auto pagina = crudo.qpdf().getAllPages().at(0);
    // Raw data is the stream as stored, with no filter undone. "P1" is text that shows up once a
    // file is decrypted, as the pdftotext checks further down confirm.
    auto crudos = pagina.getKey("/Contents").getRawStreamData();
    std::string contenido(reinterpret_cast<const char *>(crudos->getBuffer()), crudos->getSize());
    EXPECT_EQ(contenido.find("P1"), std::string::npos);

    // /EncryptMetadata inside the dictionary is not a reference to hide.
    auto claro = prueba::con_qpdf(prueba::pdf_de_prueba(),
                                  {"--encrypt", "u", "o", "256", "--cleartext-metadata", "--"});
    auto crudo_claro = doc_crudo(claro);
    auto meta = crudo_claro.qpdf().getTrailer().getKey("/Encrypt");
    // The name begins with the same letters as /Encrypt, so a match by prefix would spoil it. The
    // type is asserted before the value is read, because a renamed entry would come back as null
    // and not as a boolean.
    ASSERT_TRUE(meta.getKey("/EncryptMetadata").isBool());
    EXPECT_FALSE(meta.getKey("/EncryptMetadata").getBoolValue());
}

TEST(Seguridad, UnDiccionarioDeCifradoDirectoNoSeToca) {
    // RC4 128 with an empty user password, the dictionary written inside the trailer.
    std::string o, u;
    // After the passwords come version 2, revision 3, a key of 16 bytes, the permissions and the
    // metadata flag; o and u receive the results. These values and the file identifier go into the
    // computation, so they must agree with the dictionary and ID written below. The explicit
    // length 16 is needed because the identifier starts with a zero byte, which would otherwise
    // end the string at once.
    QPDF::compute_encryption_O_U("", "duenio", 2, 3, 16, -3904, true,
                                 std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb"
                                             "\xcc\xdd\xee\xff",
                                             16),
                                 o, u);
    // Object 4 is mere filler here, since the trailer holds the whole dictionary and refers to no
    // other object for it.
    auto pdf = pdf_a_mano("(relleno)", "/Encrypt << /Filter /Standard /V 2 /R 3 /Length 128 /O <" +
                                           QUtil::hex_encode(o) + "> /U <" + QUtil::hex_encode(u) +
                                           "> /P -3904 >> " + ID);
    auto crudo = doc_crudo(pdf);
    auto cifrado = crudo.qpdf().getTrailer().getKey("/Encrypt");
    EXPECT_TRUE(cifrado.isDictionary());
    EXPECT_FALSE(cifrado.isIndirect());
    auto e = estado(pdf);
    EXPECT_TRUE(e.protegido);
    EXPECT_FALSE(e.requiere_apertura);
    EXPECT_EQ(e.metodo, "RC4 de 128 bits");
    EXPECT_EQ(e.permisos, P(Impresion::No, Cambios::Ninguno, false, false));
    // Here /O and /U were really computed, so both passwords can be verified, unlike in the
    // dictionaries that use O_U.
    EXPECT_EQ(tipo_contrasena(pdf, "duenio"), TipoContrasena::Permisos);
    EXPECT_EQ(tipo_contrasena(pdf, ""), TipoContrasena::Apertura);
    auto plano = abrir(pdf, "");
    EXPECT_FALSE(estado(plano).protegido);
    EXPECT_EQ(prueba::qpdf_check(plano), 0);
}

TEST(Seguridad, MetodoYFallosDeDiccionariosHechosAMano) {
    struct Caso {
        std::string diccionario;
        // Empty when /Encrypt is not a dictionary, so that there is nothing to name a method from.
        std::optional<std::string> metodo;
        // Empty when /P does not give a number, as with a reference to object 5, which the file
        // does not contain.
        std::optional<Permisos> permisos;
        std::string error; // of tipo_contrasena and abrir
    };
    auto todos = P(Impresion::AltaResolucion, Cambios::Todos, true, true);
    const std::string no_compatible = "cifrado no compatible: ";
    // estado() describes even what tipo_contrasena() and abrir() refuse, so rows with an error
    // still expect a method. Details that cannot be read fall back: a /Length pointing to the
    // absent object 5 gives 40 bits, and a version 4 dictionary whose /CF lacks the named filter
    // counts as RC4 of 128 bits. In /Adobe#FFSec the #FF stands for one byte that is not valid
    // UTF-8, so the method shows U+FFFD in its place.
    const Caso casos[] = {
        {"<< /Filter /Adobe.PubSec /SubFilter /adbe.pkcs7.s5 /V 4 /R 4 /P -4 >>",
         "Manejador de seguridad «Adobe.PubSec» (certificados u otro)", todos,
         no_compatible + "el manejador de seguridad «Adobe.PubSec» no es el de contraseñas"},
        {"<< /Filter /Adobe#FFSec /P -3904 >>",
         "Manejador de seguridad «Adobe\uFFFDSec» (certificados u otro)",
         P(Impresion::No, Cambios::Ninguno, false, false), ""},
        {"<< /V 2 /R 3 /P -4 " + O_U + " >>", "Manejador de seguridad «» (certificados u otro)",
         todos, ""},
        {"<< /Filter /Standard /V 1 /R 2 /P -4 " + O_U + " >>", "RC4 de 40 bits", todos, ""},
        {"<< /Filter /Standard /V 2 /R 3 /Length 128 /P 5 0 R " + O_U + " >>", "RC4 de 128 bits",
         std::nullopt, ""},
        {"<< /Filter /Standard /V 2 /R 3 /Length 5 0 R /P -4 " + O_U + " >>", "RC4 de 40 bits",
         todos, ""},
        {"<< /Filter /Standard /V 4 /R 4 /CF << /StdCF << /CFM /AESV2 >> >> /P -4 " + O_U + " >>",
         "AES de 128 bits", todos, ""},
        {"<< /Filter /Standard /V 4 /R 4 /CF << >> /StmF /StdCF /P -4 " + O_U + " >>",
         "RC4 de 128 bits", todos, ""},
        {"<< /Filter /Standard /V 5 /R 5 /P -4 " + O_U + " >>",
         "AES de 256 bits (revisión 5, desaprobada)", todos,
         no_compatible + "faltan las entradas /OE, /UE o /Perms del cifrado AES de 256 bits"},
        {"<< /Filter /Standard /V 2 /R 3 /Length 128 /P -4 >>", "RC4 de 128 bits", todos,
         no_compatible + "faltan datos del diccionario de cifrado o tienen un tipo incorrecto"},
        {"<< /Filter /Standard /V 3 /R 3 /P -4 " + O_U + " >>", "RC4 de 40 bits", todos,
         no_compatible + "la versión de cifrado 3 no está admitida"},
        {"<< /Filter /Standard /V 2 /R 7 /P -4 " + O_U + " >>", "RC4 de 40 bits", todos,
         "la revisión de cifrado 7 no está admitida"},
        {"(no es un diccionario)", std::nullopt, std::nullopt,
         no_compatible + "la entrada /Encrypt no es un diccionario"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.diccionario);
        auto pdf = con_cifrado(c.diccionario);
        auto e = estado(pdf);
        EXPECT_TRUE(e.protegido);
        // None of these dictionaries can be opened without a password, and those that cannot be
        // understood are reported in the same way.
        EXPECT_TRUE(e.requiere_apertura);
        EXPECT_EQ(e.metodo, c.metodo);
        EXPECT_EQ(e.permisos, c.permisos);
        if (!c.error.empty()) {
            EXPECT_EQ(error_de([&] { tipo_contrasena(pdf, ""); }), c.error);
            EXPECT_EQ(error_de([&] { abrir(pdf, ""); }), c.error);
        } else {
            // A well-formed dictionary whose /O and /U match no password.
            EXPECT_NE(error_de([&] { abrir(pdf, "x"); }), "");
        }
    }
}

TEST(Seguridad, BytesIlegiblesFallanConElMismoContexto) {
    Bytes basura = {'n', 'o', ' ', 'e', 's', ' ', 'u', 'n', ' ', 'P', 'D', 'F'};
    const std::vector<std::function<void()>> llamadas = {
        [&] { estado(basura); }, [&] { tipo_contrasena(basura, ""); }, [&] { abrir(basura, ""); },
        [&] { proteger(basura, "a", "b", {}); }};
    // Just the start is compared, since the rest of the message depends on the cause. The call
    // after << runs only when the check fails, to print the full text.
    for (const auto &f : llamadas)
        EXPECT_EQ(error_de(f).rfind("no se pudo leer el PDF: ", 0), 0u) << error_de(f);
}

// ---------------------------------------------------------------------------------------------
// Decrypting

TEST(Seguridad, AbrirDaUnPdfPlanoConLaMismaCabeceraEId) {
    for (const auto &c : cifrados()) {
        SCOPED_TRACE(c.nombre);
        auto pdf = cifrar(c);
        auto con_apertura = abrir(pdf, c.usuario);
        auto con_permisos = abrir(pdf, c.propietario);
        // The output must be the same byte for byte whichever password opened the file, so it
        // cannot carry anything random or tied to the password used.
        EXPECT_EQ(con_apertura, con_permisos);
        EXPECT_EQ(qpdf_requiere_contrasena(con_apertura), 2);
        EXPECT_FALSE(estado(con_apertura).protegido);
        EXPECT_EQ(prueba::qpdf_check(con_apertura), 0);
        EXPECT_EQ(paginas_pdfium(con_apertura, std::nullopt), 2);
        auto texto = pdftotext(con_apertura);
        EXPECT_NE(texto.find("P1"), std::string::npos);
        EXPECT_NE(texto.find("P2"), std::string::npos);
        // Decrypting keeps the version in the header and both identifiers, so the result can still
        // be recognised as the same document.
        EXPECT_EQ(cabecera(con_apertura), cabecera(pdf));
        EXPECT_EQ(id_de(con_apertura), id_de(pdf));
        EXPECT_EQ(id_de(pdf).size(), 2u);
        // Finds an encryption dictionary left behind as an unused object, which the checks through
        // the trailer would not notice.
        EXPECT_EQ(prueba::como_texto(con_apertura).find("/Standard"), std::string::npos);

        EXPECT_EQ(error_de([&] { abrir(pdf, "ooo"); }), "la contraseña no es correcta");
    }
}

TEST(Seguridad, AbrirUnPdfSinProteccionDevuelveLosMismosBytes) {
    for (bool flujo : {false, true}) {
        auto pdf = prueba::pdf_de_prueba({.xref_en_flujo = flujo});
        // With nothing to decrypt the input comes back unchanged instead of being rewritten, and
        // the password is not checked: one that fits nothing raises no error.
        EXPECT_EQ(abrir(pdf, "lo que sea"), pdf);
    }
}

TEST(Seguridad, AbrirNoAnadeUnIdQueNoHabia) {
    std::string o, u;
    QPDF::compute_encryption_O_U("", "duenio", 2, 3, 16, -3904, true, "", o, u);
    auto sin_id =
        pdf_a_mano("<< /Filter /Standard /V 2 /R 3 /Length 128 /O <" + QUtil::hex_encode(o) +
                       "> /U <" + QUtil::hex_encode(u) + "> /P -3904 >>",
                   "/Encrypt 4 0 R");
    auto plano = abrir(sin_id, "");
    // The trailer is checked as parsed and then the raw bytes are searched, so an identifier
    // written anywhere in the output in plain form would be found.
    EXPECT_TRUE(id_de(plano).empty());
    EXPECT_EQ(prueba::como_texto(plano).find("/ID"), std::string::npos);
    EXPECT_EQ(prueba::qpdf_check(plano), 0);
}

// ---------------------------------------------------------------------------------------------
// Protecting

TEST(Seguridad, ProtegerEscribeAes256ConLosPermisosPedidos) {
    using enum Impresion;
    using enum Cambios;
    struct Caso {
        std::string apertura, permisos_contrasena;
        Permisos pedidos;
        int p;           // /P written
        Permisos leidos; // as read back
    };
    // The values of /P add up from the bits tested above. In 0xB34, 0x804 is high-quality
    // printing, 0x120 comments with forms, 0x10 copying and 0x200 accessibility; 0x600 is assembly
    // plus accessibility. Without a permissions password the requested limits are dropped: the
    // second row asks for nothing to be allowed and gets -4, everything allowed.
    const Caso casos[] = {
        // The accessibility bit is always set for this revision: -3900 becomes -3388.
        {"", "dueño", P(BajaResolucion, Ninguno, false, false), -3388,
         P(BajaResolucion, Ninguno, false, true)},
        {"abre", "", P(No, Ninguno, false, false), -4, P(AltaResolucion, Todos, true, true)},
        {"abre", "dueño", P(AltaResolucion, Comentarios, true, false), 0xB34 - 3904,
         P(AltaResolucion, Comentarios, true, true)},
        {"", "dueño", P(No, Paginas, false, false), 0x600 - 3904, P(No, Paginas, false, true)},
        {"abre", "dueño", P(AltaResolucion, Formularios, false, true), 0xB04 - 3904,
         P(AltaResolucion, Formularios, false, true)},
        {"", "dueño", P(AltaResolucion, Todos, true, true), -4,
         P(AltaResolucion, Todos, true, true)},
    };
    // Starting from version 1.4 makes the header check below meaningful, because protecting has to
    // raise it to 2.0.
    auto original = prueba::pdf_de_prueba({.paginas = 2, .version = "1.4"});
    for (const auto &c : casos) {
        SCOPED_TRACE("«" + c.apertura + "» «" + c.permisos_contrasena + "» " +
                     nlohmann::json(c.pedidos).dump());
        auto pdf = proteger(original, c.apertura, c.permisos_contrasena, c.pedidos);
        EXPECT_EQ(cabecera(pdf), "%PDF-2.0");
        EXPECT_EQ(id_de(pdf), id_de(original));

        auto e = estado(pdf);
        EXPECT_TRUE(e.protegido);
        EXPECT_EQ(e.metodo, "AES de 256 bits");
        EXPECT_EQ(e.requiere_apertura, !c.apertura.empty());
        EXPECT_EQ(e.permisos, c.leidos);
        EXPECT_EQ(qpdf_requiere_contrasena(pdf), c.apertura.empty() ? 3 : 0);

        // Reading a missing key with [] gives an empty text, so a line that qpdf did not print
        // shows up as a failed comparison and not as an exception.
        auto abre = qpdf_cifrado(pdf, c.apertura);
        EXPECT_EQ(abre["R"], "6");
        EXPECT_EQ(abre["P"], std::to_string(c.p));
        EXPECT_EQ(abre["stream encryption method"], "AESv3");
        EXPECT_EQ(abre["string encryption method"], "AESv3");
        EXPECT_TRUE(abre.count("Supplied password is user password"));
        if (!c.permisos_contrasena.empty()) {
            EXPECT_EQ(tipo_segun_qpdf(pdf, c.permisos_contrasena), TipoContrasena::Permisos);
            EXPECT_EQ(tipo_contrasena(pdf, c.permisos_contrasena), TipoContrasena::Permisos);
            EXPECT_EQ(permisos_segun_qpdf(pdf, c.permisos_contrasena), c.leidos);
        }
        // This holds for the rows with no opening password too, where the empty text is what opens
        // the file.
        EXPECT_EQ(tipo_contrasena(pdf, c.apertura), TipoContrasena::Apertura);

        auto crudo = doc_crudo(pdf);
        auto cifrado = crudo.qpdf().getTrailer().getKey("/Encrypt");
        EXPECT_EQ(cifrado.getKey("/V").getIntValue(), 5);
        EXPECT_EQ(cifrado.getKey("/StmF").getName(), "/StdCF");
        EXPECT_EQ(cifrado.getKey("/StrF").getName(), "/StdCF");
        EXPECT_EQ(cifrado.getKey("/CF").getKey("/StdCF").getKey("/CFM").getName(), "/AESV3");
        // The entry may be missing, which in PDF means that the metadata is encrypted. The check
        // fails only if it is present and false.
        EXPECT_FALSE(cifrado.getKey("/EncryptMetadata").isBool() &&
                     !cifrado.getKey("/EncryptMetadata").getBoolValue());

        prueba::CarpetaTemporal t;
        prueba::escribir(t / "p.pdf", pdf);
        auto info = prueba::ejecutar({"pdfinfo", "-upw", c.apertura, (t / "p.pdf").string()});
        EXPECT_EQ(info.estado, 0) << info.errores;
        EXPECT_NE(info.salida.find("algorithm:AES-256"), std::string::npos) << info.salida;
        auto check = prueba::ejecutar(
            {"qpdf", "--check", "--password=" + c.apertura, (t / "p.pdf").string()});
        EXPECT_EQ(check.estado, 0) << check.salida << check.errores;

        EXPECT_EQ(paginas_pdfium(pdf, c.apertura), 2);
        if (!c.apertura.empty()) {
            // 4 is PDFium's code for a password error. It has to be the same whether the password
            // is missing or wrong, and not the code for a damaged file.
            EXPECT_EQ(paginas_pdfium(pdf, std::nullopt), -4);
            EXPECT_EQ(paginas_pdfium(pdf, "equivocada"), -4);
        }
        auto plano = abrir(pdf, c.apertura);
        EXPECT_NE(pdftotext(plano).find("P2"), std::string::npos);
        EXPECT_EQ(id_de(plano), id_de(original));
    }
}

TEST(Seguridad, ProtegerConservaUnaVersionPosteriorYElTipoDeXref) {
    auto v2 = proteger(prueba::pdf_de_prueba({.version = "2.0"}), "a", "b", {});
    EXPECT_EQ(cabecera(v2), "%PDF-2.0");
    auto flujo = proteger(prueba::pdf_de_prueba({.xref_en_flujo = true}), "a", "b", {});
    EXPECT_EQ(cabecera(flujo), "%PDF-2.0");
    // /XRef is the type of a cross-reference stream, so finding it shows that the file was not
    // rewritten with a classic table.
    EXPECT_NE(prueba::como_texto(flujo).find("/XRef"), std::string::npos);
    EXPECT_EQ(paginas_pdfium(flujo, "a"), 1);
}

TEST(Seguridad, DosProteccionesIgualesDanArchivosDistintos) {
    auto original = prueba::pdf_de_prueba();
    auto a = proteger(original, "a", "b", {});
    auto b = proteger(original, "a", "b", {});
    EXPECT_NE(a, b);
    auto crudo_a = doc_crudo(a), crudo_b = doc_crudo(b);
    auto ca = crudo_a.qpdf().getTrailer().getKey("/Encrypt");
    auto cb = crudo_b.qpdf().getTrailer().getKey("/Encrypt");
    // /UE and /OE hold the file key, encrypted once for each password. The key and the salts are
    // random, so both entries differ between runs even though the passwords are the same.
    EXPECT_NE(ca.getKey("/UE").getStringValue(), cb.getKey("/UE").getStringValue());
    EXPECT_NE(ca.getKey("/OE").getStringValue(), cb.getKey("/OE").getStringValue());
}

TEST(Seguridad, ProtegerSinContrasenaDePermisosNoDejaNingunaConocida) {
    auto pdf = proteger(prueba::pdf_de_prueba(), "abre", "",
                        P(Impresion::No, Cambios::Ninguno, false, false));
    // The owner password is random and kept nowhere: no short text is it.
    for (const char *candidata : {"", "abre", "0", "dueño"})
        EXPECT_NE(tipo_contrasena(pdf, candidata), TipoContrasena::Permisos) << candidata;
}

TEST(Seguridad, ProtegerRechazaEnOrden) {
    auto plano = prueba::pdf_de_prueba();
    // This file opens without a password, and proteger() must still refuse it as already
    // protected.
    auto protegido = cifrar(cifrados()[5]);
    struct Caso {
        Bytes pdf;
        std::string apertura, permisos;
        std::string error;
    };
    // Several rows break two rules at once to fix the order of the checks. A protected file is
    // reported before equal or missing passwords, and two empty passwords, which are also equal,
    // get the message about missing ones. In the last two rows either password can be the one with
    // a prohibited character, and the error is the same.
    const Caso casos[] = {
        {protegido, "", "", "el documento ya está protegido: quita antes la seguridad actual"},
        {protegido, "x", "x", "el documento ya está protegido: quita antes la seguridad actual"},
        {plano, "x", "x", "la contraseña de apertura y la de permisos deben ser distintas"},
        {plano, "", "", "indica una contraseña de apertura, de permisos o ambas"},
        {plano, "a\u0007secreta", "b",
         "no se pudo preparar el cifrado: la contraseña tiene caracteres no permitidos"},
        {plano, "a", "secreta\u200Ex",
         "no se pudo preparar el cifrado: la contraseña tiene caracteres no permitidos"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.error);
        auto error = error_de([&] { proteger(c.pdf, c.apertura, c.permisos, {}); });
        EXPECT_EQ(error, c.error);
        // The rows with a prohibited character contain this word in the password, so an error that
        // quoted it would be caught here.
        EXPECT_EQ(error.find("secreta"), std::string::npos);
    }
}

TEST(Seguridad, ProtegerUnPdfSinIdLeDaUno) {
    auto sin_id = pdf_a_mano("(relleno)", "");
    auto pdf = proteger(sin_id, "a", "b", {});
    EXPECT_EQ(id_de(pdf).size(), 2u);
    EXPECT_EQ(paginas_pdfium(pdf, "a"), 1);
    // Opened with the permissions password this time. The identifier created while protecting must
    // remain after the protection is removed.
    auto plano = abrir(pdf, "b");
    EXPECT_EQ(id_de(plano), id_de(pdf));
}

// ---------------------------------------------------------------------------------------------
// JSON

TEST(Seguridad, PermisosEnJson) {
    Permisos p{Impresion::BajaResolucion, Cambios::Formularios, false, true};
    // Comparing the text of an ordered_json fixes the order of the fields as well as their names,
    // so reordering them in the conversion breaks this test.
    EXPECT_EQ(nlohmann::ordered_json(p).dump(),
              R"({"impresion":"BajaResolucion","cambios":"Formularios","copiar":false,)"
              R"("accesibilidad":true})");
    auto leer = [](const char *texto) {
        return nlohmann::ordered_json::parse(texto).get<Permisos>();
    };
    // Reading accepts the fields in another order and ignores unknown ones, such as "otra".
    EXPECT_EQ(leer(R"({"accesibilidad":true,"otra":1,"copiar":false,"cambios":"Formularios",)"
                   R"("impresion":"BajaResolucion"})"),
              p);
    // A list is accepted too, with the values in the order in which the fields are written.
    EXPECT_EQ(leer(R"(["BajaResolucion","Formularios",false,true])"), p);
    // The same conversion has to work for the plain json type, not just for the ordered one used
    // by leer.
    EXPECT_EQ(nlohmann::json::parse(R"(["No","Todos",true,false])").get<Permisos>(),
              P(Impresion::No, Cambios::Todos, true, false));

    struct Caso {
        const char *json;
        std::string error;
    };
    // Each row spoils one thing in otherwise good input: a missing field, an unknown name, a wrong
    // type for a level or a flag, a value that is no structure at all, and a list that is one
    // short. The messages are compared whole, so their wording is part of what must stay stable.
    const Caso casos[] = {
        {R"({"impresion":"No","cambios":"Todos","copiar":true})", "missing field `accesibilidad`"},
        {R"({"impresion":"Nada","cambios":"Todos","copiar":true,"accesibilidad":true})",
         "unknown variant `Nada`, expected one of `No`, `BajaResolucion`, `AltaResolucion`"},
        {R"({"impresion":"No","cambios":3,"copiar":true,"accesibilidad":true})",
         "invalid type: integer `3`, expected enum Cambios"},
        {R"({"impresion":"No","cambios":"Todos","copiar":"sí","accesibilidad":true})",
         "invalid type: string \"sí\", expected a boolean"},
        {R"("todos")", "invalid type: string \"todos\", expected struct Permisos"},
        {R"(["No","Todos",true])", "invalid length 3, expected struct Permisos with 4 elements"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(error_de([&] { leer(c.json); }), c.error);
    }
}

// ---------------------------------------------------------------------------------------------
// Real-world files

TEST(Seguridad, ElCorpusNoRompeNada) {
    size_t protegidos = 0;
    for (const auto &ruta : prueba::corpus()) {
        SCOPED_TRACE(ruta.filename().string());
        auto bytes = prueba::leer(ruta);
        try {
            auto e = estado(bytes);
            if (!e.protegido)
                continue;
            ++protegidos;
            // The empty password serves as a probe: it must open the file exactly when estado()
            // says that none is required, which ties the two functions together on files from
            // elsewhere.
            auto tipo = tipo_contrasena(bytes, "");
            EXPECT_EQ(tipo == TipoContrasena::Apertura, !e.requiere_apertura);
            // Either kind of match is enough to decrypt, and the result must no longer count as
            // protected.
            if (tipo != TipoContrasena::Ninguna) {
                auto plano = abrir(bytes, "");
                EXPECT_FALSE(estado(plano).protegido);
            }
        } catch (const Error &e) {
            // A file may be refused, provided that the error carries some text. An exception of a
            // type unrelated to Error is not caught here and fails the test.
            EXPECT_FALSE(e.texto().empty());
        }
    }
    // With no corpus the loop does nothing and the test passes. With one, at least one protected
    // file must have been seen, or the checks above would have passed without running.
    if (!prueba::corpus().empty()) {
        EXPECT_GT(protegidos, 0u);
    }
}

} // namespace prueba_seguridad

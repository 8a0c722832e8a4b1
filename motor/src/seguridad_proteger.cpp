/*
 * Encrypts a PDF by having qpdf rewrite it with AES-256, drawing its randomness from the operating
 * system. `proteger` refuses files already encrypted and unusable password pairs, prepares both
 * passwords with SASLprep, then hands `guardar_qpdf` a callback that sets the encryption on the
 * writer. The random provider must be installed before that write; the trailer /ID is captured
 * before it and put back into the finished bytes afterwards.
 */
#include "motor/seguridad.h"

#include "motor/plumara_core.h"
#include "motor/seguridad_interno.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unistd.h>

#include <qpdf/QUtil.hh>
#include <qpdf/RandomDataProvider.hh>

namespace plumara_core::seguridad {

namespace {

constexpr const char *YA_PROTEGIDO =
    "el documento ya está protegido: quita antes la seguridad actual";

class AleatorioDelSistema : public RandomDataProvider {
public:
    void provideRandomData(unsigned char *datos, size_t n) override {
        try {
            interno::aleatorio(datos, n);
        } catch (Error &e) {
            throw e.contexto("sin fuente de aleatoriedad");
        }
    }
};

// Without a permissions password nobody may lift restrictions, so every bit is granted.
constexpr uint32_t TODOS_LOS_PERMISOS = 0xF3C;

void cifrar_r6(QPDFWriter &w, const std::string &usuario, const std::string &propietario,
               uint32_t bits) {
    auto tiene = [bits](uint32_t b) { return (bits & b) == b; };
    // High resolution needs both 0x800 and 0x4: 0x804 gives full printing, 0x4 alone gives low,
    // and 0x800 without 0x4 gives none.
    auto impresion = tiene(0x804) ? qpdf_r3p_full : tiene(0x4) ? qpdf_r3p_low : qpdf_r3p_none;
    // qpdf always sets the accessibility bit (0x200) for this revision, as ISO 32000-2 asks.
    w.setR6EncryptionParameters(usuario.c_str(), propietario.c_str(), true,
                                /*extraer*/ tiene(0x10), /*montar*/ tiene(0x400),
                                /*anotar y formularios*/ tiene(0x20),
                                /*rellenar formularios*/ tiene(0x100),
                                /*modificar el resto*/ tiene(0x8), impresion,
                                /*cifrar metadatos*/ true);
}

} // namespace

std::string contrasena_desechable() {
    unsigned char b[24];
    interno::aleatorio(b, sizeof b);
    return QUtil::hex_encode(std::string(reinterpret_cast<char *>(b), sizeof b));
}

namespace interno {

void aleatorio(unsigned char *datos, size_t n) {
    // getentropy gives at most 256 bytes per call.
    for (size_t hecho = 0; hecho < n;) {
        // For n = 600 the pieces are 256, 256 and 88 bytes.
        size_t trozo = std::min<size_t>(256, n - hecho);
        if (getentropy(datos + hecho, trozo) != 0)
            throw Error(std::strerror(errno));
        hecho += trozo;
    }
}

void usar_aleatorio_del_sistema() {
    // qpdf keeps only the pointer, for the whole process, so the provider has static storage;
    // `call_once` makes concurrent first calls register it a single time.
    static AleatorioDelSistema proveedor;
    static std::once_flag una_vez;
    std::call_once(una_vez, [] { QUtil::setRandomDataProvider(&proveedor); });
}

} // namespace interno

std::vector<uint8_t> proteger(std::span<const uint8_t> bytes, const std::string &apertura,
                              const std::string &permisos_contrasena, const Permisos &permisos) {
    // Read without decryption first, so a file that needs a password is reported as already
    // protected instead of failing below as unreadable.
    if (doc_crudo(bytes).qpdf().getTrailer().hasKey("/Encrypt"))
        throw Error(YA_PROTEGIDO);
    std::optional<DocumentoObjetos> pdf;
    try {
        pdf = DocumentoObjetos::leer({bytes.begin(), bytes.end()});
    } catch (const std::exception &e) {
        throw Error(interno::descripcion(e)).contexto("no se pudo leer el PDF");
    }
    QPDF &q = pdf->qpdf();
    if (q.isEncrypted() || q.getTrailer().hasKey("/Encrypt"))
        throw Error(YA_PROTEGIDO);
    // Two empty passwords are equal too, but they are left to the next check, which has its own
    // message.
    if (!apertura.empty() && apertura == permisos_contrasena)
        throw Error("la contraseña de apertura y la de permisos deben ser distintas");
    if (apertura.empty() && permisos_contrasena.empty())
        throw Error("indica una contraseña de apertura, de permisos o ambas");

    interno::usar_aleatorio_del_sistema();
    std::string propietario = permisos_contrasena;
    uint32_t bits = bits_de_permisos(permisos);
    // With only an opening password, `permisos` is ignored: the owner password becomes a random
    // text, since an empty one would itself open the file, and the bits become 0xF3C.
    if (permisos_contrasena.empty()) {
        propietario = contrasena_desechable();
        bits = TODOS_LOS_PERMISOS;
    }
    std::string usuario_preparado, propietario_preparado;
    try {
        usuario_preparado = interno::saslprep(apertura, true);
        propietario_preparado = interno::saslprep(propietario, true);
    } catch (Error &e) {
        throw e.contexto("no se pudo preparar el cifrado");
    }

    interno::IdTrailer id(q, true);
    // Tells the outer handler whether the writer was already configured: a later failure gets the
    // context of encrypting, an earlier one leaves with the context it has.
    bool preparado = false;
    std::vector<uint8_t> salida;
    try {
        salida = guardar_qpdf(
            q, con_error_propio([&] { return xref_en_flujo(q); }),
            [&](QPDFWriter &w) {
                try {
                    cifrar_r6(w, usuario_preparado, propietario_preparado, bits);
                } catch (const Error &) {
                    throw;
                } catch (const std::exception &e) {
                    throw Error(interno::descripcion(e)).contexto("no se pudo preparar el cifrado");
                }
                preparado = true;
                if (q.getPDFVersion() < "2.0")
                    w.setMinimumPDFVersion("2.0");
            },
            usuario_preparado);
    } catch (Error &e) {
        if (preparado)
            e.contexto("no se pudo cifrar");
        throw;
    }
    // Changing /ID after encryption does not affect decryption: revision 6 does not derive its key
    // from it, unlike revisions up to 4.
    id.restaurar(salida);
    return salida;
}

} // namespace plumara_core::seguridad

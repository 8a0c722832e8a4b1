// plumara-campana: a mutation sweep over real PDFs. Every file is a seed of the corpus changed by
// one class of damage (byte flips, truncation, duplicated chunks, corrupt numbers, broken zlib
// data, or a structural change made through qpdf: page-tree cycles, huge /Count, deep nesting,
// forms, patterns and appearances that draw themselves, huge boxes, impossible cross-reference
// streams, content streams with odd text operators, clipped images, huge images in form XObjects,
// annotations without appearances, fields with odd /MaxLen, /Opt and /Kids). Each file goes
// through plumara-ordenes, every command that reads a document (open, summary, page text, search,
// signatures listed and validated, a damaged PKCS #12 read, page image, text and office export,
// content box, properties and outline read and written, attachments, security, layers, comments
// listed, added, answered, moved, marked and removed, marks, ink and picture signatures, image
// stamps, comments imported, paragraphs read and replaced (plain and rich), text added, editable
// objects and fonts, an image edited and one added, links made, changed and removed, watermark,
// header and background added and removed, pages turned, cropped, labelled, extracted, inserted,
// moved, reordered, deleted, replaced and split, print composition, comparison with the undamaged
// seed, the file as a stamp and combined with itself, file information and batch compression,
// flattening, the form commands, redaction, hidden information found and removed, text
// recognition through a stand-in Tesseract, compression, undo and redo, protection with a
// permissions password, a signature with a fixed certificate file, save) under a time and memory
// watch. The run is fixed by its seed: file i is the same file on every machine.
//
//   plumara-campana --ordenes PATH [--corpus DIR] [--archivos N] [--semilla S] [--hilos H]
//                   [--segundos S] [--memoria-mib M] [--conservar DIR] [--sin ORDEN,...]
//                   [--solo I] [--traza 1]
//
// --sin leaves the named commands out (a command with a known fault being mended elsewhere);
// --conservar keeps the input of every file that crashed, hung or went over the memory limit,
// and the input and saved file of every save qpdf reads worse; --solo runs file I alone and
// --traza 1 writes every request to standard error, to look at one fault again.
// Prints the totals per class and per command, files per second, the highest peak memory and
// the slowest command; exits with 1 when any file crashed, hung, went over the memory limit,
// answered without JSON or in English, or was saved "ok" into a file qpdf reads worse than its
// input.

#include "vigilado.h"

#include "motor/firma/clave.h"

#include <nlohmann/json.hpp>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pkcs12.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Bytes = std::vector<uint8_t>;

namespace {

// The order counts in three places: NOMBRES and Estado::por_clase are indexed by these values, and
// trabajar() picks the class of file i as i % NCLASES. With 18 classes, file 20 is 20 % 18 = 2,
// Duplicado. A class put in or taken out changes what file numbers mean, so a number noted earlier
// for --solo then stands for another damage. The first five values are handled on raw bytes in
// mutar(); the rest fall to estructural().
enum Clase {
    Bits,
    Recorte,
    Duplicado,
    Numero,
    Zlib,
    CicloArbol,
    CuentaEnorme,
    Anidado,
    Formas,
    Patron,
    Apariencia,
    CajaEnorme,
    XrefFlujo,
    TextoRaro,
    ImagenRecortada,
    FormaEnorme,
    AnotacionSinAp,
    CamposRaros,
    NCLASES
};
// Matched to Clase by position. The array has NCLASES entries, so a class added without its name
// leaves a null pointer here, which would break the labels built in trabajar() and the table
// printed by main().
const char *NOMBRES[NCLASES] = {
    "bits",       "recorte",    "duplicado",      "numero",       "zlib",        "ciclo_arbol",
    "cuenta",     "anidado",    "formas",         "patron",       "apariencia",  "caja",
    "xref_flujo", "texto_raro", "imagen_recorte", "forma_enorme", "anot_sin_ap", "campos_raros"};

using Azar = std::mt19937_64;

// A number from 0 to n - 1. For n = 0 it gives 0 without drawing, so a caller that indexes with
// the result must first know that its list is not empty. The plain remainder is used because the
// output of mt19937_64 is fixed by the standard, while that of the library's distributions may
// differ between implementations.
size_t al_azar(Azar &g, size_t n) {
    return n == 0 ? 0 : static_cast<size_t>(g() % n);
}

// Built from the range, so zero bytes inside a PDF are kept; numero() and danar_zlib() use the
// copy for its find() and replace().
std::string como_texto(const Bytes &b) {
    return std::string(b.begin(), b.end());
}
Bytes como_bytes(const std::string &s) {
    return Bytes(s.begin(), s.end());
}

// The order matters: CuentaEnorme draws from the first six entries only, while numero() draws from
// the whole list. A new value put among the first six pushes another out of reach of /Count.
const char *EXTREMOS[] = {
    "0", "-1", "2147483647", "4294967296", "99999999999999999999", "-2147483648", "65535", "1e308"};

// ---------------------------------------------------------------------------------------------
// Byte-level damage

Bytes voltear(Bytes b, Azar &g) {
    // From 1 to 20 changes. The count is drawn even when the input is empty, in which case the
    // loop does nothing and the empty file is returned.
    int n = 1 + static_cast<int>(al_azar(g, 20));
    // The mask runs from 1 to 255 and is never 0, so one step really changes its byte: 0x41 with
    // mask 0x03 becomes 0x42. Two steps that land on the same byte can still cancel out. The mask
    // is drawn before the position, since an assignment evaluates its right side first.
    for (int i = 0; i < n && !b.empty(); ++i)
        b[al_azar(g, b.size())] ^= static_cast<uint8_t>(1 + al_azar(g, 255));
    return b;
}

// The new size is below the old one, so a file that is not empty loses at least its last byte, and
// may lose everything: 1000 bytes become 0 to 999. An empty input stays empty.
Bytes recortar(Bytes b, Azar &g) {
    b.resize(al_azar(g, b.size()));
    return b;
}

// Copies one run of bytes back into the file one to three times. Everything behind an insertion
// moves, so cross-reference offsets that point past it no longer match their objects.
Bytes duplicar(Bytes b, Azar &g) {
    if (b.size() < 2)
        return b;
    size_t desde = al_azar(g, b.size());
    // Cut to what is left after the start. In a file of 10000 bytes with start 9000, a draw of
    // 4096 gives min(4096, 1000) = 1000 bytes.
    size_t largo = std::min<size_t>(1 + al_azar(g, 4096), b.size() - desde);
    // A copy of its own, because insert() may reallocate b and would then leave a range pointing
    // into b dangling.
    Bytes trozo(b.begin() + desde, b.begin() + desde + largo);
    int veces = 1 + static_cast<int>(al_azar(g, 3));
    // The position is drawn against the size as it has grown, so a later copy can land inside an
    // earlier one and split it.
    for (int i = 0; i < veces; ++i) {
        size_t donde = al_azar(g, b.size());
        b.insert(b.begin() + donde, trozo.begin(), trozo.end());
    }
    return b;
}

// The number after a keyword (or the object number before " obj", or an xref offset) replaced
// by an extreme value.
Bytes numero(Bytes b, Azar &g) {
    // The leading space of " obj" and " n" is part of the search: it keeps "endobj" from matching
    // and makes p the position just behind the generation number, where the backward walk below
    // starts.
    static const char *claves[] = {"/Length", "/Count", "/W",        "/Size",
                                   "/Prev",   " obj",   "startxref", " n"};
    std::string s = como_texto(b);
    // The keyword is chosen before its places are looked up, so each of the eight has the same
    // chance however often it occurs in the file. Rare ones such as startxref are thus hit as
    // often as " obj".
    const std::string clave = claves[al_azar(g, std::size(claves))];
    std::vector<size_t> sitios;
    // Stops after 100000 places, which bounds the list on a file full of matches; places beyond
    // that cannot be chosen.
    for (size_t p = s.find(clave); p != std::string::npos && sitios.size() < 100000;
         p = s.find(clave, p + 1))
        sitios.push_back(p);
    // The file does not hold the chosen keyword, as when /Prev is drawn for a file with a single
    // cross-reference section. It is damaged by byte changes instead, so the campaign still gets a
    // damaged file.
    if (sitios.empty())
        return voltear(std::move(b), g);
    size_t p = sitios[al_azar(g, sitios.size())];
    size_t inicio, fin;
    // Two walks to find the range [inicio, fin) to replace. In "12 0 obj" the walk goes back over
    // "0" and the space and settles on "12"; in "0000000015 00000 n" it settles on the offset
    // 0000000015.
    if (clave == " obj" || clave == " n") {
        // Back over "<gen> " to the object number or offset.
        fin = p;
        while (fin > 0 && std::isdigit(static_cast<unsigned char>(s[fin - 1])))
            --fin;
        while (fin > 0 && s[fin - 1] == ' ')
            --fin;
        inicio = fin;
        while (inicio > 0 && std::isdigit(static_cast<unsigned char>(s[inicio - 1])))
            --inicio;
    } else {
        // Forward from the keyword, past blanks, line ends and an opening bracket: "/W [1 2 1]"
        // gives the first 1, and "/Length 12 0 R" gives the object number 12. With no number there
        // the range is empty and the value is inserted, so /Width, which also begins with /W, can
        // become /W0idth.
        inicio = p + clave.size();
        while (inicio < s.size() &&
               (s[inicio] == ' ' || s[inicio] == '\n' || s[inicio] == '\r' || s[inicio] == '['))
            ++inicio;
        fin = inicio;
        while (fin < s.size() &&
               (std::isdigit(static_cast<unsigned char>(s[fin])) || s[fin] == '-'))
            ++fin;
    }
    // One time in four a plain number below 100000000, which may look believable; otherwise one of
    // the extreme values.
    std::string valor = al_azar(g, 4) == 0 ? std::to_string(g() % 100000000)
                                           : EXTREMOS[al_azar(g, std::size(EXTREMOS))];
    // The new value is often longer or shorter than the old one, so the bytes behind it move and
    // offsets into that part of the file go stale as well.
    s.replace(inicio, fin - inicio, valor);
    return como_bytes(s);
}

// Bytes changed inside the data of a stream (usually Flate).
Bytes danar_zlib(Bytes b, Azar &g) {
    std::string s = como_texto(b);
    std::vector<size_t> sitios;
    // The test for a 'd' in front leaves out "endstream", and p == 0 is asked first so that s[p -
    // 1] is not read before the start of the text. The place kept is the one just behind the
    // keyword.
    for (size_t p = s.find("stream"); p != std::string::npos; p = s.find("stream", p + 6))
        if (p == 0 || s[p - 1] != 'd')
            sitios.push_back(p + 6);
    if (sitios.empty())
        return voltear(std::move(b), g);
    size_t p = sitios[al_azar(g, sitios.size())];
    // The limit is drawn again before every pass, so moving that draw out of the loop would change
    // which damage a given seed produces. Changes fall from 2 to 65 bytes behind the keyword: the
    // first two bytes are passed over, as a line end stands there, and what follows is the start
    // of the data, where a zlib header and the first block would be.
    for (int i = 0; i < 1 + static_cast<int>(al_azar(g, 8)); ++i) {
        size_t q = p + 2 + al_azar(g, 64);
        if (q < b.size())
            b[q] = static_cast<uint8_t>(g());
    }
    // One time in three six bytes are also taken out, from p + 4 to p + 9, so the data becomes
    // shorter than its /Length says. The size test keeps both ends of the erased range inside the
    // file.
    if (al_azar(g, 3) == 0 && p + 10 < b.size())
        b.erase(b.begin() + static_cast<long>(p + 4), b.begin() + static_cast<long>(p + 10));
    return b;
}

// ---------------------------------------------------------------------------------------------
// Structural damage through qpdf

QPDFObjectHandle flujo(QPDF &q, const std::string &dic, const std::string &datos) {
    // Stores datos as the raw bytes of the stream. A /Filter in dic therefore describes data that
    // is already encoded and does not encode it, which is why forma_enorme() hands over bytes that
    // went through ceros_flate(). An empty dic means no extra entries.
    auto f = QPDFObjectHandle::newStream(&q, datos);
    auto d = QPDFObjectHandle::parse(dic.empty() ? "<< >>" : dic);
    // The entries are added one by one to the dictionary the stream already has. getDict() gives a
    // handle to that same dictionary, so the change shows in f.
    for (auto &[k, v] : d.ditems())
        f.getDict().replaceKey(k, v);
    return f;
}

// A form with a box of 100 by 100 and no /Resources. Callers that name other objects in datos have
// to set /Resources afterwards, usually because the form must exist before it can be listed in its
// own resources.
QPDFObjectHandle forma(QPDF &q, const std::string &datos) {
    return flujo(q, "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] >>", datos);
}

void anadir_contenido(QPDF &q, QPDFObjectHandle pagina, const std::string &datos) {
    auto nuevo = flujo(q, "", datos);
    // The new stream goes behind what the page already draws, so it runs in whatever graphics
    // state that content leaves. A lone stream is first wrapped in an array, an array is extended
    // in place, and a page without contents gets an array with just the new stream.
    auto c = pagina.getKey("/Contents");
    auto lista = QPDFObjectHandle::newArray();
    if (c.isArray())
        lista = c;
    else if (c.isStream())
        lista.appendItem(c);
    lista.appendItem(nuevo);
    pagina.replaceKey("/Contents", lista);
}

// Returns a handle to the dictionary inside the page, so a replaceKey() on the result changes the
// page itself. Only the page's own /Resources is looked at: a page that inherits them gets a new,
// empty dictionary, which by the rules of PDF takes the place of the inherited one.
QPDFObjectHandle recursos_propios(QPDFObjectHandle pagina, const char *grupo) {
    auto r = pagina.getKey("/Resources");
    if (!r.isDictionary()) {
        r = QPDFObjectHandle::newDictionary();
        pagina.replaceKey("/Resources", r);
    }
    auto t = r.getKey(grupo);
    if (!t.isDictionary()) {
        t = QPDFObjectHandle::newDictionary();
        r.replaceKey(grupo, t);
    }
    return t;
}

// A resource name of `grupo` the page already has, or `nuevo` added as `valor`.
std::string recurso(QPDFObjectHandle pagina, const char *grupo, const std::string &nuevo,
                    QPDFObjectHandle valor) {
    auto t = recursos_propios(pagina, grupo);
    // Leaves on the first pass with the lowest name, since getKeys() gives a sorted set. When the
    // page has an entry, `valor` is not used and the page stays as it was.
    for (const auto &k : t.getKeys())
        return k;
    t.replaceKey(nuevo, valor);
    return nuevo;
}

// `n` bytes of zeros, Flate-compressed a megabyte at a time.
std::string ceros_flate(uint64_t n) {
    // Works through one fixed block of zeros, so building a stream of more than a hundred
    // megabytes takes about one megabyte of input buffer plus the small compressed result.
    std::string salida;
    z_stream z{};
    deflateInit(&z, 1);
    const std::string trozo(1 << 20, '\0');
    std::string buf(1 << 16, '\0');
    for (uint64_t hecho = 0;;) {
        // For n of 2.5 MiB the blocks are 1, 1 and 0.5 MiB. For n = 0 the block is empty and the
        // stream is finished at once, which still gives a valid zlib stream.
        const uint64_t k = std::min<uint64_t>(trozo.size(), n - hecho);
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(trozo.data()));
        z.avail_in = static_cast<uInt>(k);
        hecho += k;
        // Z_FINISH has to come with the last block and no earlier, as nothing can be added to a
        // finished stream. hecho was already raised by k, so a size that is an exact multiple of
        // the block also finishes on its last full block.
        const int modo = hecho == n ? Z_FINISH : Z_NO_FLUSH;
        // A full output buffer means deflate may hold more, so it is called again until it leaves
        // room. At that point the block has been taken in completely and next_in can be set anew.
        do {
            z.next_out = reinterpret_cast<Bytef *>(buf.data());
            z.avail_out = static_cast<uInt>(buf.size());
            deflate(&z, modo);
            salida.append(buf.data(), buf.size() - z.avail_out);
        } while (z.avail_out == 0);
        if (modo == Z_FINISH)
            break;
    }
    deflateEnd(&z);
    return salida;
}

// Text operators out of place, without operands, with extreme operands or with a font that is
// none.
std::string texto_raro(QPDF &q, QPDFObjectHandle pagina, Azar &g) {
    // The font comes from the page where it has one, so most operators below run with a font that
    // is otherwise usable. This call must come before /Fx is added: on a page without fonts
    // recurso() would otherwise find /Fx, return it and leave /F0 out.
    const std::string f = recurso(pagina, "/Font", "/F0",
                                  QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 "
                                                          "/BaseFont /Helvetica >>"));
    recursos_propios(pagina, "/Font")
        .replaceKey("/Fx", q.makeIndirectObject(QPDFObjectHandle::parse(
                               "<< /Type /Font /Subtype /Type0 /DescendantFonts [ 1 ] "
                               "/Encoding /Nada /ToUnicode 5 >>")));
    // Several pieces leave a text object open or close one that was not opened, so the effect of a
    // piece depends on those before it. The blank at the end of each keeps joined pieces from
    // running together into one token.
    const std::string trozos[] = {
        "(sin BT) Tj ",
        "BT /F9 12 Tf (fuente que falta) Tj ET ",
        "BT " + f + " 0 Tf (cero) Tj ET ",
        "BT " + f + " 1e30 Tf 1e30 Tz (enorme) Tj ET ",
        "BT " + f + " 12 Tf 0 Tz -1e9 Tc 1e9 Tw (raro) Tj ET ",
        "BT " + f + " 12 Tf 0 0 0 0 0 0 Tm (singular) Tj ET ",
        "BT " + f + " 12 Tf [(a) -1e30 (b) 99999999 (c)] TJ ET ",
        "BT " + f + " 12 Tf [[[(a)]]] TJ [] TJ ET ",
        "BT " + f + " 12 Tf 1e20 TL T* T* (x) ' 1 2 (y) \" ET ",
        "BT " + f + " 12 Tf 99 Tr 1e9 Ts (modo) Tj ET ",
        "BT " + f + " 12 Tf <4> Tj <zz> Tj ET ",
        "BT BT BT " + f + " 12 Tf (anidado) Tj ",
        "ET ET (suelto) Tj ",
        "BT " + f + " 12 Tf Tj TJ ' \" Tf Td TD Tm ET ",
        "BT " + f + " 12 Tf 3 Tr (invisible) Tj 7 Tr (recorte) Tj ET ",
        "BT /Fx 12 Tf (x) Tj <0001000200030004> Tj ET ",
        "BT " + f + " -12 Tf -1 0 0 -1 300 300 Tm (al reves) Tj ET ",
        "BT " + f + " 12 Tf 1e-30 0 0 1e-30 0 0 Tm (diminuto) Tj ET ",
    };
    std::string datos;
    for (size_t i = 1 + al_azar(g, 6); i > 0; --i)
        datos += trozos[al_azar(g, std::size(trozos))];
    // One time in four, 500 to 20499 show operators in a single text object. This tries the amount
    // of text rather than its form, as the operands are ordinary.
    if (al_azar(g, 4) == 0) {
        // A long run of shows, each moved a little.
        datos += "BT " + f + " 10 Tf ";
        for (size_t i = 500 + al_azar(g, 20000); i > 0; --i)
            datos += "(ab) Tj 0.5 -0.1 Td ";
        datos += "ET ";
    }
    return datos;
}

// An image under a clip that leaves a sliver or nothing, often with data that ends early or odd
// bits per component.
std::string imagen_recortada(QPDF &q, QPDFObjectHandle pagina, Azar &g) {
    // 3 and 0 are not depths that PDF allows; the others are.
    static const int bits[] = {1, 2, 4, 8, 16, 3, 0};
    const uint64_t w = 1 + al_azar(g, 3000), h = 1 + al_azar(g, 3000);
    const int bpc = bits[al_azar(g, std::size(bits))];
    const bool gris = al_azar(g, 2);
    // Bytes of complete data: bits of a row rounded up to whole bytes, times the rows. With w = 10
    // in RGB at 4 bits a row is (10 * 3 * 4 + 7) / 8 = 15 bytes. A depth of 0 is counted as 1 so
    // the length does not fall to 0. The largest case, 3000 by 3000 in RGB at 16 bits, is
    // 54,000,000 bytes.
    const uint64_t largo = (w * (gris ? 1 : 3) * std::max(bpc, 1) + 7) / 8 * h;
    std::string dic = "<< /Type /XObject /Subtype /Image /Width " + std::to_string(w) +
                      " /Height " + std::to_string(h) + " /BitsPerComponent " +
                      std::to_string(bpc) +
                      (gris ? " /ColorSpace /DeviceGray" : " /ColorSpace /DeviceRGB");
    // Cases 3 and 4 add nothing, so two images in five have a plain dictionary and differ only in
    // size, depth and data.
    switch (al_azar(g, 5)) {
    case 0:
        dic += " /Decode [1 0 7] ";
        break;
    case 1:
        dic += " /ImageMask true ";
        break;
    case 2:
        dic += " /Interpolate true /Intent /Nada ";
        break;
    default:
        break;
    }
    dic += " >>";
    // One image in three has all its data. The rest get from 0 to min(largo, 4999) bytes: for a
    // length of 100 that is 0 to 100, for a large image at most 4999, far short of what the
    // dictionary announces.
    const uint64_t n = al_azar(g, 3) == 0 ? largo : al_azar(g, std::min<uint64_t>(largo + 1, 5000));
    auto im = q.makeIndirectObject(flujo(q, dic, std::string(n, '\x5a')));
    // A mask of 7 by 3 pixels at 8 bits needs 21 bytes and gets 5, and its size has no relation to
    // that of the image it belongs to.
    if (al_azar(g, 4) == 0)
        im.getDict().replaceKey(
            "/SMask", q.makeIndirectObject(flujo(q,
                                                 "<< /Type /XObject /Subtype /Image /Width 7 "
                                                 "/Height 3 /BitsPerComponent 8 /ColorSpace "
                                                 "/DeviceGray >>",
                                                 std::string(5, '\xff'))));
    recursos_propios(pagina, "/XObject").replaceKey("/ImRc", im);
    static const char *recortes[] = {"0 0 0 0 re W n",
                                     "10 10 1 1 re W n",
                                     "50 50 m 60 60 l W n",
                                     "-1000 -1000 5 5 re W n",
                                     "0 0 1e9 1e9 re W* n",
                                     "100 100 0.001 500 re W n",
                                     "0 0 300 300 re W n 0 0 0 0 re W n"};
    static const char *matrices[] = {"300 0 0 300 50 50 cm", "1e-9 0 0 1e-9 0 0 cm",
                                     "0 0 0 0 0 0 cm", "5000 0 0 5000 -2000 -2000 cm",
                                     "-200 0 0 200 300 50 cm"};
    // The q and Q around the image keep its clip and matrix from reaching what is appended to the
    // page later. Clips within one piece add up, so the last entry of recortes shrinks 300 by 300
    // to nothing.
    std::string datos = "q " + std::string(recortes[al_azar(g, std::size(recortes))]) + " " +
                        matrices[al_azar(g, std::size(matrices))] + " /ImRc Do Q ";
    // An image written straight into the content. It announces 100 * 100 = 10000 bytes and brings
    // at most 199, so a reader that trusts the size runs past EI and into the operators behind it.
    if (al_azar(g, 3) == 0)
        datos += "q 0 0 5 5 re W n 100 0 0 100 0 0 cm BI /W 100 /H 100 /CS /G /BPC 8 ID " +
                 std::string(al_azar(g, 200), 'x') + " EI Q ";
    return datos;
}

// Form XObjects, some nested, that draw a huge image of zeros (a few kilobytes on disk, hundreds
// of megabytes decoded).
std::string forma_enorme(QPDF &q, QPDFObjectHandle pagina, Azar &g) {
    static const uint64_t lados[] = {4000, 6000, 9000, 12000};
    const uint64_t w = lados[al_azar(g, std::size(lados))], h = lados[al_azar(g, std::size(lados))];
    const bool un_bit = al_azar(g, 2);
    // Decoded size: 12000 by 12000 at 8 bits is 144,000,000 bytes, at 1 bit 12000 / 8 * 12000 =
    // 18,000,000. It must agree with the dictionary below, since here the load comes from a
    // correct image and not from missing data.
    const uint64_t largo = (un_bit ? (w + 7) / 8 : w) * h;
    auto im = q.makeIndirectObject(flujo(q,
                                         "<< /Type /XObject /Subtype /Image /Width " +
                                             std::to_string(w) + " /Height " + std::to_string(h) +
                                             " /BitsPerComponent " + (un_bit ? "1" : "8") +
                                             " /ColorSpace /DeviceGray /Filter /FlateDecode >>",
                                         ceros_flate(largo)));
    auto recursos = QPDFObjectHandle::parse("<< /XObject << >> >>");
    recursos.getKey("/XObject").replaceKey("/Im", im);
    // Two ways to place the image: a huge box in which it is drawn at one unit per pixel, or a
    // unit box that a matrix stretches to 600 by 800, so that nearly the whole image is clipped
    // away.
    auto f = q.makeIndirectObject(
        flujo(q,
              al_azar(g, 2) ? "<< /Type /XObject /Subtype /Form /BBox [0 0 100000 100000] >>"
                            : "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Matrix [600 0 "
                              "0 800 0 0] >>",
              "q " + std::to_string(w) + " 0 0 " + std::to_string(h) + " 0 0 cm /Im Do Q"));
    f.getDict().replaceKey("/Resources", recursos);
    // Zero to three wrappers, each drawing the form inside it twice, so three levels draw the
    // image 2 * 2 * 2 = 8 times. The name /Fg can serve at each level because a form looks it up
    // in its own /Resources: there it means the next form inwards, not the form itself.
    for (size_t nivel = al_azar(g, 4); nivel > 0; --nivel) {
        auto r = QPDFObjectHandle::parse("<< /XObject << >> >>");
        r.getKey("/XObject").replaceKey("/Fg", f);
        f = q.makeIndirectObject(
            forma(q, "q 1 0 0 1 0 0 cm /Fg Do Q q 0.5 0 0 0.5 10 10 cm /Fg Do Q"));
        f.getDict().replaceKey("/Resources", r);
    }
    recursos_propios(pagina, "/XObject").replaceKey("/Fg", f);
    // At scale 0.005 a side of 12000 units becomes 60 points and the whole image is on the page;
    // without the scale only its corner is visible.
    return al_azar(g, 2) ? "q 0.005 0 0 0.005 0 0 cm /Fg Do Q " : "q /Fg Do Q ";
}

// Annotations of every kind without appearance streams, many with odd geometry; some point at
// themselves as popup or as the annotation they answer.
void anotaciones_sin_ap(QPDF &q, QPDFObjectHandle pagina, Azar &g) {
    // Bodies without the surrounding << >>; the loop below adds the opening, /Type and the common
    // keys. Many break the number of values a key needs, such as /L with three numbers or
    // /QuadPoints with five, others give a wrong type or leave out /Rect.
    static const char *anots[] = {
        "/Subtype /Square /Rect [10 10 200 200] /C [1 0 0] /BS << /W 1e9 /D [0 0] /S /D >>",
        "/Subtype /Circle /Rect [200 200 10 10] /IC [0 0 1 0 5] /RD [1e30 0 0 0]",
        "/Subtype /Line /Rect [0 0 0 0] /L [0 0 1e30 -1e30] /LE [/Nada /OpenArrow] /LL 1e9",
        "/Subtype /Line /Rect [0 0 300 300] /L [1 2 3]",
        "/Subtype /Ink /Rect [0 0 300 300] /InkList [[1 2 3] [] [1e30 1e30 -1e30 -1e30] 5]",
        "/Subtype /Polygon /Rect [0 0 300 300] /Vertices [1 2 3]",
        "/Subtype /PolyLine /Rect [0 0 300 300] /Vertices []",
        "/Subtype /Highlight /Rect [0 0 300 300] /QuadPoints [1 2 3 4 5]",
        "/Subtype /Underline /Rect [0 0 300 300] /QuadPoints [1e30 1e30 -1e30 -1e30 0 0 0 0]",
        "/Subtype /StrikeOut /Rect [0 0 1 1]",
        "/Subtype /Squiggly /Rect [5 5 5 5] /QuadPoints (texto)",
        "/Subtype /FreeText /Rect [10 10 400 100] /Contents (sin apariencia) /DA (/Nada 1e30 Tf) "
        "/Q 7",
        "/Subtype /FreeText /Rect [10 10 11 11] /RC (<body><p>) /DS (font: 1e30pt) /CL [1 2 3 4 "
        "5 6 7] /IT /FreeTextCallout",
        "/Subtype /Text /Rect [10 10 30 30] /Name /Nada /Open true /State /Nada",
        "/Subtype /Stamp /Rect [10 10 300 100] /Name /Inexistente /Rotate 45",
        "/Subtype /FileAttachment /Rect [10 10 30 30] /FS (nada.txt)",
        "/Subtype /Caret /Rect [10 10 30 30] /RD [100 100 100 100]",
        "/Subtype /Redact /Rect [10 10 300 300] /QuadPoints [0 0 0 0 0 0 0 0] /OverlayText (x) "
        "/Repeat true /DA (1e9 Tf)",
        "/Subtype /Popup /Rect [10 10 300 300] /Open true",
        "/Subtype /Link /Rect [10 10 300 300] /A << /S /URI /URI 5 >> /Border [0 0 1e30 [1 0]]",
        "/Subtype /Widget /Rect [10 10 100 30] /FT /Tx /T (sin_ap) /V (x)",
        "/Subtype /Nada /Rect [10 10 100 30]",
        "/Subtype /Square",
        "/Subtype /Square /Rect [1 2] /Border 5 /F -1 /CA 7",
        "/Subtype /Square /Rect [10 10 200 200] /AP << /N << /On 5 >> /D 7 >> /AS /Nada",
    };
    auto lista = pagina.getKey("/Annots");
    if (!lista.isArray()) {
        lista = QPDFObjectHandle::newArray();
        pagina.replaceKey("/Annots", lista);
    }
    // Starts as an empty handle, so the first annotation has no predecessor. The cases below ask
    // isInitialized() before they use it.
    QPDFObjectHandle previa;
    for (size_t i = 1 + al_azar(g, 8); i > 0; --i) {
        // Indirect objects, because the links set below make annotations refer to themselves and
        // to each other, which direct objects could not be written out with. The date in /M has
        // month 13 and hour 99.
        auto a = q.makeIndirectObject(QPDFObjectHandle::parse(
            std::string("<< /Type /Annot ") + anots[al_azar(g, std::size(anots))] +
            " /Contents (campaña) /T (Autor) /M (D:20261301996161) >>"));
        // Three in four name the real page; the others have a number where a page belongs.
        a.replaceKey("/P", al_azar(g, 4) ? pagina : QPDFObjectHandle::newInteger(3));
        // A third of the draws, cases 0 and 1, give a self-reference or a link to the one before.
        // Case 2 closes a ring of two: a answers previa and previa answers a. For the first
        // annotation case 1 falls back to the annotation itself and case 2 does nothing. Half the
        // draws add no link.
        switch (al_azar(g, 6)) {
        case 0:
            a.replaceKey("/Popup", a);
            break;
        case 1:
            a.replaceKey("/IRT", previa.isInitialized() ? previa : a);
            break;
        case 2:
            if (previa.isInitialized()) {
                a.replaceKey("/IRT", previa);
                previa.replaceKey("/IRT", a);
            }
            break;
        default:
            break;
        }
        lista.appendItem(a);
        previa = a;
    }
}

// A form whose fields have odd /MaxLen, /Opt and /Kids: lengths out of range or of the wrong
// type, option lists of pairs, numbers and nesting, kids that loop, go deep or are no fields.
void campos_raros(QPDF &q, QPDFObjectHandle pagina, Azar &g) {
    static const char *largos[] = {"-1", "0", "1", "2147483647", "1e30", "(diez)", "[5]", "null"};
    static const char *opciones[] = {
        "[(a) (b) (c)]",           "[[(e) (Exportado)] [(f)] [1 2 3] 5 null]",
        "(no es lista)",           "[]",
        "[[] [[(x)]] << /A 1 >>]", "[(a) (a) (a)]"};
    auto lista = pagina.getKey("/Annots");
    if (!lista.isArray()) {
        lista = QPDFObjectHandle::newArray();
        pagina.replaceKey("/Annots", lista);
    }
    auto campos = QPDFObjectHandle::newArray();
    // Makes a widget, hangs it on the page and returns it. Its place in the field tree is left to
    // the caller, who either lists it in `campos` or gives it a /Parent, so a widget can be on the
    // page and yet be unreachable from /Fields.
    auto widget = [&](const std::string &d) {
        auto w = q.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Annot /Subtype /Widget /Rect [20 20 200 40] /F 4 " + d + " >>"));
        w.replaceKey("/P", pagina);
        lista.appendItem(w);
        return w;
    };
    for (size_t i = 1 + al_azar(g, 5); i > 0; --i) {
        // i counts down to 1 and is part of the names in cases 0 to 3, so fields of those cases do
        // not share a full name by accident. The default case repeats a name on purpose.
        const std::string t = " /T (c" + std::to_string(i) + ")";
        switch (al_azar(g, 5)) {
        case 0:
            campos.appendItem(
                widget(std::string("/FT /Tx /MaxLen ") + largos[al_azar(g, std::size(largos))] + t +
                       " /V (un texto más largo que el tope) /Ff " +
                       (al_azar(g, 2) ? "16777216" : "4096") + " /DA (/Helv 0 Tf 0 g)"));
            break;
        case 1: {
            std::string o = opciones[al_azar(g, std::size(opciones))];
            // The list drawn above is then replaced by 5000 options, (o0) to (o4999): ordinary
            // entries in a large number. /V and /I in the field below still name values and
            // positions that fit neither list.
            if (al_azar(g, 4) == 0) {
                o = "[";
                for (int k = 0; k < 5000; ++k)
                    o += "(o" + std::to_string(k) + ") ";
                o += "]";
            }
            campos.appendItem(widget("/FT /Ch /Opt " + o + t + " /Ff " +
                                     (al_azar(g, 2) ? "131072" : "2097152") +
                                     " /V [(a) 5] /I [99 -1 2147483647] /TI 1000000000"));
            break;
        }
        case 2: {
            // A chain of kids, deep, ending in a widget; sometimes looping back to its top.
            auto arriba = q.makeIndirectObject(QPDFObjectHandle::parse("<< /FT /Tx >>"));
            arriba.replaceKey("/T", QPDFObjectHandle::newString("cadena" + std::to_string(i)));
            auto nodo = arriba;
            // 10 to 3009 levels, linked in both directions, so code that walks down by /Kids and
            // code that walks up by /Parent meet the same depth. Each level has a /T, which also
            // makes the full name of the last field grow by ".n" per level.
            for (size_t k = 10 + al_azar(g, 3000); k > 0; --k) {
                auto hijo = q.makeIndirectObject(QPDFObjectHandle::parse("<< /T (n) >>"));
                hijo.replaceKey("/Parent", nodo);
                nodo.replaceKey("/Kids", QPDFObjectHandle::newArray({hijo}));
                nodo = hijo;
            }
            auto w = widget("/V (hoja)");
            w.replaceKey("/Parent", nodo);
            nodo.replaceKey("/Kids", QPDFObjectHandle::newArray({w}));
            // Half the chains lead from the last widget back to the top, so a walk down has no end
            // unless the reader counts levels or remembers what it visited.
            if (al_azar(g, 2))
                w.replaceKey("/Kids", QPDFObjectHandle::newArray({arriba}));
            campos.appendItem(arriba);
            break;
        }
        case 3: {
            // Kids that are no fields, or the field itself.
            auto c = q.makeIndirectObject(QPDFObjectHandle::parse(
                "<< /FT /Btn /Ff 49152 /Opt [(x)] /V /99 /Kids [5 null (s) << >>] >>"));
            c.replaceKey("/T", QPDFObjectHandle::newString("grupo" + std::to_string(i)));
            // The group lists itself among its kids. It has to be indirect for this, or it would
            // contain itself when written.
            c.getKey("/Kids").appendItem(c);
            auto w = widget("/AS /Nada /AP << /N << /0 5 >> >>");
            w.replaceKey("/Parent", c);
            c.getKey("/Kids").appendItem(w);
            campos.appendItem(c);
            break;
        }
        default:
            // Two fields with one name, one of them with a dotted name, kids without /Parent.
            campos.appendItem(widget("/FT /Tx /T (a.b)"));
            campos.appendItem(widget("/FT /Tx /T (a.b) /Kids [] /V 5"));
            break;
        }
    }
    auto af = QPDFObjectHandle::parse("<< /DA (/Helv 0 Tf 0 g) /NeedAppearances true >>");
    // In one file in eight /Fields is a number, and the widgets can then be found only through the
    // /Annots of the page. A form the seed had is replaced as a whole below, while its widgets
    // stay on their pages.
    af.replaceKey("/Fields", al_azar(g, 8) ? campos : QPDFObjectHandle::newInteger(7));
    q.getRoot().replaceKey("/AcroForm", q.makeIndirectObject(af));
}

// Reads the seed with qpdf, changes one thing in the object tree and writes the result to memory,
// so the damage sits in a file that is otherwise well formed. It throws when the seed has no
// usable page tree or qpdf cannot read it; mutar() catches that and changes bytes instead.
Bytes estructural(const Bytes &semilla, Clase clase, Azar &g) {
    QPDF q;
    q.setSuppressWarnings(true);
    // qpdf reads from this buffer without copying it and loads objects as they are needed, so
    // `semilla` has to live until the writer below is done.
    q.processMemoryFile("semilla", reinterpret_cast<const char *>(semilla.data()), semilla.size());
    auto raiz = q.getRoot().getKey("/Pages");
    // The pages are listed before anything is changed, because qpdf itself has to walk the tree
    // that the cases below turn into loops.
    auto paginas = QPDFPageDocumentHelper(q).getAllPages();
    if (!raiz.isDictionary() || paginas.empty())
        throw std::runtime_error("sin páginas");
    // One of the first three pages, or fewer if the document is shorter. Most commands of the run
    // ask for page 0, so damage further back would often go unread.
    auto pagina = paginas[al_azar(g, std::min<size_t>(paginas.size(), 3))].getObjectHandle();
    bool en_flujo = false;

    switch (clase) {
    // Three loops: the root as its own kid; a page turned into a tree node whose kid is the root
    // that lists it; and a /Parent chain in which the root points to a page that is its own
    // parent. The last one leaves the way down intact and only catches code that climbs.
    case CicloArbol: {
        auto hijos = raiz.getKey("/Kids");
        switch (al_azar(g, 3)) {
        case 0:
            if (hijos.isArray())
                hijos.appendItem(raiz);
            break;
        case 1:
            pagina.replaceKey("/Kids", QPDFObjectHandle::newArray({raiz}));
            pagina.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
            break;
        default:
            raiz.replaceKey("/Parent", pagina);
            pagina.replaceKey("/Parent", pagina);
            break;
        }
        break;
    }
    case CuentaEnorme:
        // The whole numbers among EXTREMOS, which are its first six entries.
        raiz.replaceKey("/Count", QPDFObjectHandle::parse(EXTREMOS[al_azar(g, 6)]));
        if (al_azar(g, 2)) {
            // A tree that reuses one subtree at every level.
            auto nodo = pagina;
            // Four to six levels, as the limit is drawn again on each pass. Every level lists the
            // one below it eight times, so a walk that does not notice the repetition meets the
            // page 8^4 = 4096 to 8^6 = 262144 times, though only a handful of objects were added.
            // Each node claims a /Count of 1.
            for (int nivel = 0; nivel < 4 + static_cast<int>(al_azar(g, 3)); ++nivel) {
                auto kids = QPDFObjectHandle::newArray();
                for (int i = 0; i < 8; ++i)
                    kids.appendItem(nodo);
                nodo = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Pages >>"));
                nodo.replaceKey("/Kids", kids);
                nodo.replaceKey("/Count", QPDFObjectHandle::newInteger(1));
            }
            raiz.getKey("/Kids").appendItem(nodo);
        }
        break;
    case Anidado: {
        // Between 1000 and 200999. The cases use all, half or a quarter of it. The brackets are
        // closed again, while the saved graphics states and the dictionaries are left open at the
        // end of the content.
        size_t n = 1000 + al_azar(g, 200000);
        std::string datos;
        switch (al_azar(g, 3)) {
        case 0:
            datos = std::string(n, '[') + std::string(n, ']') + " pop";
            break;
        case 1:
            for (size_t i = 0; i < n / 2; ++i)
                datos += "q ";
            break;
        default:
            for (size_t i = 0; i < n / 4; ++i)
                datos += "<</A ";
            break;
        }
        anadir_contenido(q, pagina, datos);
        break;
    }
    case Formas: {
        // A few forms, each drawing some of the others (itself included) once or more.
        int n = 1 + static_cast<int>(al_azar(g, 4));
        std::vector<QPDFObjectHandle> formas;
        auto tabla = QPDFObjectHandle::newDictionary();
        // Forms first, contents later: the contents name forms of higher number too, and `tabla`
        // must list them all before it is any use as a resource dictionary.
        for (int i = 0; i < n; ++i) {
            formas.push_back(q.makeIndirectObject(forma(q, "")));
            tabla.replaceKey("/F" + std::to_string(i), formas.back());
        }
        // For each pair (i, j) form i draws form j zero to three times. The last form draws /F0
        // twice more, so with a single form the loop is certain, and with several the work can
        // double at each turn of a ring.
        for (int i = 0; i < n; ++i) {
            std::string datos = "0 0 1 1 re f ";
            for (int j = 0; j < n; ++j)
                for (size_t k = al_azar(g, 4); k > 0; --k)
                    datos += "q /F" + std::to_string(j) + " Do Q ";
            if (i == n - 1)
                datos += "/F0 Do /F0 Do";
            // Null filter and parameters mean that the new data is plain, as it is here.
            formas[i].replaceStreamData(datos, QPDFObjectHandle::newNull(),
                                        QPDFObjectHandle::newNull());
            formas[i].getDict().replaceKey("/Resources", QPDFObjectHandle::parse("<< >>"));
            formas[i].getDict().getKey("/Resources").replaceKey("/XObject", tabla);
        }
        // Only the first form is drawn by the page; the others are reached through it, if its
        // contents name them.
        recursos_propios(pagina, "/XObject").replaceKey("/F0", formas[0]);
        anadir_contenido(q, pagina, "/F0 Do");
        break;
    }
    case Patron: {
        // The cell of the pattern paints with /P0, and the /Resources set below make /P0 this same
        // pattern. To draw one tile a reader therefore has to draw the pattern again. The object
        // is indirect so that it can stand in its own resources.
        auto p = q.makeIndirectObject(
            flujo(q,
                  "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 "
                  "/YStep 10 >>",
                  "/Pattern cs /P0 scn 0 0 10 10 re f"));
        auto r = QPDFObjectHandle::parse("<< /Pattern << >> >>");
        r.getKey("/Pattern").replaceKey("/P0", p);
        p.getDict().replaceKey("/Resources", r);
        recursos_propios(pagina, "/Pattern").replaceKey("/P0", p);
        anadir_contenido(q, pagina, "/Pattern cs /P0 scn 0 0 500 500 re f");
        break;
    }
    case Apariencia: {
        // The appearance draws itself twice, so the work doubles with each level a reader goes
        // down: ten levels are 2^10 = 1024 drawings. It hangs on an annotation, so it is met by
        // code that draws or flattens annotations and not by code that reads page content alone.
        auto ap = q.makeIndirectObject(forma(q, "0 0 10 10 re f /Yo Do /Yo Do"));
        auto r = QPDFObjectHandle::parse("<< /XObject << >> >>");
        r.getKey("/XObject").replaceKey("/Yo", ap);
        ap.getDict().replaceKey("/Resources", r);
        auto anot = q.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Annot /Subtype /Square /Rect [10 10 200 200] /AP << >> >>"));
        anot.getKey("/AP").replaceKey("/N", ap);
        auto lista = pagina.getKey("/Annots");
        if (!lista.isArray()) {
            lista = QPDFObjectHandle::newArray();
            pagina.replaceKey("/Annots", lista);
        }
        lista.appendItem(anot);
        break;
    }
    case CajaEnorme: {
        // Besides very large boxes there is one without area and one whose right side lies left of
        // its origin.
        static const char *cajas[] = {"[0 0 1e30 1e30]", "[0 0 14400000 14400000]",
                                      "[-2147483648 -2147483648 2147483647 2147483647]",
                                      "[0 0 0 0]", "[0 0 -5 99999999]"};
        pagina.replaceKey("/MediaBox", QPDFObjectHandle::parse(cajas[al_azar(g, 5)]));
        // In half the files the box is multiplied as well: /UserUnit sets the size of one unit, so
        // even an ordinary figure becomes a huge page.
        if (al_azar(g, 2))
            pagina.replaceKey("/UserUnit", QPDFObjectHandle::newReal(75000.0, 1));
        break;
    }
    case XrefFlujo:
        // No object is changed for this class. The flag makes the writer below put objects into
        // object streams, and a file that has those needs a cross-reference stream in place of the
        // classic table.
        en_flujo = true;
        break;
    case TextoRaro:
        anadir_contenido(q, pagina, texto_raro(q, pagina, g));
        break;
    case ImagenRecortada:
        anadir_contenido(q, pagina, imagen_recortada(q, pagina, g));
        break;
    case FormaEnorme:
        anadir_contenido(q, pagina, forma_enorme(q, pagina, g));
        break;
    case AnotacionSinAp:
        anotaciones_sin_ap(q, pagina, g);
        break;
    case CamposRaros:
        campos_raros(q, pagina, g);
        break;
    default:
        break;
    }

    QPDFWriter w(q);
    w.setOutputMemory();
    // With object streams off, the other structural classes get a classic cross-reference table
    // and objects in plain sight.
    w.setObjectStreamMode(en_flujo ? qpdf_o_generate : qpdf_o_disable);
    w.write();
    auto buffer = w.getBufferSharedPointer();
    std::string s(reinterpret_cast<const char *>(buffer->getBuffer()), buffer->getSize());
    if (clase == XrefFlujo) {
        // Break the dictionary of the cross-reference stream.
        size_t p = s.rfind("/Type /XRef");
        size_t inicio = s.rfind("obj", p);
        if (p != std::string::npos && inicio != std::string::npos) {
            std::string dic = s.substr(inicio, p - inicio);
            std::string nuevo = dic;
            auto cambiar = [&](const std::string &clave, const std::string &valor) {
                size_t k = nuevo.find(clave);
                if (k == std::string::npos)
                    return;
                size_t fin = nuevo.find_first_of("/>", k + clave.size());
                nuevo.replace(k, fin - k, clave + " " + valor + " ");
            };
            switch (al_azar(g, 4)) {
            case 0:
                cambiar("/W", "[0 0 0]");
                cambiar("/Size", "2147483647 /Index [0 2147483647]");
                break;
            case 1:
                cambiar("/Size", "2147483647");
                break;
            case 2:
                cambiar("/Columns", "100000000");
                break;
            default:
                cambiar("/W", "[9 9 9]");
                break;
            }
            s.replace(inicio, p - inicio, nuevo);
        }
    }
    return como_bytes(s);
}

// The byte-level functions take their input by value, so the seed is copied and the list shared by
// the threads stays untouched. The structural classes are those not named here, so a new
// byte-level class needs its own case.
Bytes mutar(const Bytes &semilla, Clase clase, Azar &g) {
    switch (clase) {
    case Bits:
        return voltear(semilla, g);
    case Recorte:
        return recortar(semilla, g);
    case Duplicado:
        return duplicar(semilla, g);
    case Numero:
        return numero(semilla, g);
    case Zlib:
        return danar_zlib(semilla, g);
    default:
        // By the time an exception arrives, g may already have been drawn from. The fallback goes
        // on from that state, and as it starts again from the seed nothing of the half-done change
        // is left.
        try {
            return estructural(semilla, clase, g);
        } catch (const std::exception &) {
            // A seed qpdf cannot rework still gets damaged.
            return voltear(semilla, g);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The run

struct Totales {
    // abiertos and errores_apertura need not add up to archivos: a file whose opening command got
    // no usable answer is counted in neither and shows up in fallos.
    uint64_t archivos = 0, abiertos = 0, errores_apertura = 0, guardados = 0;
    std::map<std::string, uint64_t> fallos; // kind → count
};

struct Peor {
    double segundos = 0;
    std::string orden, archivo;
};

// What one command did over the run.
struct DeOrden {
    // ok and errores can add up to less than veces, since lost and malformed answers are counted
    // in fallos alone. An error text in English counts both as an error and as a fault, and a save
    // that qpdf reads worse was still answered "ok".
    uint64_t veces = 0, ok = 0, errores = 0;
    double segundos = 0, max_segundos = 0;
    uint64_t max_kib = 0;
    std::map<std::string, uint64_t> fallos; // kind → count
};

// Shared by the worker threads, which take cerrojo to touch it. main() reads it without the lock,
// and may do so because it has joined the threads by then.
struct Estado {
    std::mutex cerrojo;
    Totales por_clase[NCLASES];
    std::map<std::string, DeOrden> por_orden;
    Peor mas_lenta;
    // Two measures: pico_kib is the highest figure reported with a single command, and pico_de
    // names the file it belongs to; pico_hwm_kib is the highest total the driver gives for its
    // process.
    uint64_t pico_kib = 0, pico_hwm_kib = 0;
    std::string pico_de;
    // Holds at most 40 lines, the first ones to arrive, so which ones are kept depends on how the
    // threads run. The counts in the tables are complete.
    std::vector<std::string> ejemplos;
};

// A w×h PNG of one colour, made here, for the picture commands.
Bytes png_pequeno(uint32_t w, uint32_t h) {
    // PNG stores its numbers with the high byte first: 261 is written as 00 00 01 05.
    auto be32 = [](std::string &s, uint32_t v) {
        for (int k = 3; k >= 0; --k)
            s += static_cast<char>((v >> (8 * k)) & 0xff);
    };
    // The length counts the data alone, while the checksum covers type and data. For IHDR the
    // length is 13 and the checksum runs over 17 bytes.
    auto trozo = [&](std::string &s, const char *tipo, const std::string &datos) {
        be32(s, static_cast<uint32_t>(datos.size()));
        const std::string t = tipo + datos;
        s += t;
        be32(s, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(t.data()),
                                            static_cast<uInt>(t.size()))));
    };
    std::string cab;
    be32(cab, w);
    be32(cab, h);
    // The length is given because the text has zero bytes, at which a plain C string would end.
    cab += std::string("\x08\x02\x00\x00\x00", 5); // 8-bit RGB
    std::string filas;
    for (uint32_t y = 0; y < h; ++y) {
        // Each row starts with a byte for its filter, 0 for none. An image of 5 by 3 thus has rows
        // of 1 + 15 = 16 bytes and 48 bytes before compression.
        filas += '\0';
        for (uint32_t x = 0; x < w; ++x)
            filas += std::string("\xc0\x30\x30", 3);
    }
    // compressBound() is the worst case; compress() sets `largo` to the real size and the string
    // is then cut to it, or the IDAT chunk would end in stray zeros.
    uLongf largo = compressBound(static_cast<uLong>(filas.size()));
    std::string z(largo, '\0');
    compress(reinterpret_cast<Bytef *>(z.data()), &largo,
             reinterpret_cast<const Bytef *>(filas.data()), static_cast<uLong>(filas.size()));
    z.resize(largo);
    std::string s = "\x89PNG\r\n\x1a\n";
    trozo(s, "IHDR", cab);
    trozo(s, "IDAT", z);
    trozo(s, "IEND", "");
    return como_bytes(s);
}

// The form commands: the form read and its data written out; where there is a form, its text
// fields filled, the data read back in, a field made and the form flattened. Refusals are answers
// like any other; a lost answer ends the file.
template <class Orden>
void formularios(Orden &orden, uint32_t id, size_t paginas, const fs::path &carpeta, bool &vivo) {
    // After the first lost answer `vivo` is false and later steps send nothing. The flag belongs
    // to the caller, so the rest of the file's commands stop too.
    auto paso = [&](const std::string &n, Json a) -> std::optional<Json> {
        if (!vivo)
            return std::nullopt;
        auto r = orden(n, std::move(a));
        if (!r)
            vivo = false;
        return r;
    };
    auto f = paso("formulario", {{"id", id}});
    paso("campos_firma", {{"id", id}});
    // Written before the form is changed and read back after the fields were filled, so the import
    // brings older values to fields that have been altered since.
    const auto datos = (carpeta / "datos.xfdf").string();
    paso("exportar_datos_formulario", {{"id", id}, {"ruta", datos}});
    // The changes only where there is a form: each one rewrites the whole file.
    if (!f || !f->is_object() || !f->contains("ok") || !(*f)["ok"].is_object() ||
        !(*f)["ok"].value("campos", Json::array()).is_array() ||
        (*f)["ok"].value("campos", Json::array()).empty())
        return;
    // Up to 20 writable text fields as pairs of name and value. A field that does not say whether
    // it is read-only counts as read-only and is left out. With none left the command is still
    // sent, with an empty list.
    Json valores = Json::array();
    for (const auto &c : (*f)["ok"]["campos"])
        if (c.value("tipo", "") == "Texto" && !c.value("solo_lectura", true) && valores.size() < 20)
            valores.push_back({c.value("nombre", ""), "Prueba"});
    paso("rellenar_campos", {{"id", id}, {"valores", valores}});
    paso("importar_datos_formulario", {{"id", id}, {"ruta", datos}});
    if (paginas > 0)
        paso("crear_campo", {{"id", id},
                             {"campo",
                              {{"nombre", "campana"},
                               {"tipo", "Texto"},
                               {"pagina", 0},
                               {"caja", {10, 10, 110, 30}},
                               {"opciones", Json::array()},
                               {"tamano", 0},
                               {"multilinea", false},
                               {"obligatorio", false}}}});
    // Asks for the field that crear_campo was told to make, by its name. Where that was refused,
    // or the document has no page, this is a request for a field that does not exist, and a
    // refusal is a fine answer.
    paso("eliminar_campo", {{"id", id}, {"nombre", "campana"}});
    paso("borrar_formulario", {{"id", id}});
    paso("aplanar_formulario", {{"id", id}});
}

// A command's answer as an object or array, or null.
template <class Orden> Json pedir(Orden &orden, bool &vivo, const std::string &n, Json a) {
    // Null covers four cases: the session had already ended, the answer was lost, the command was
    // refused, or it was left out with --sin. Callers therefore ask is_array() or is_object()
    // before they use the result. Only a lost answer clears `vivo`; a refusal lets the file go on.
    if (!vivo)
        return nullptr;
    auto r = orden(n, std::move(a));
    if (!r) {
        vivo = false;
        return nullptr;
    }
    return r->contains("ok") ? (*r)["ok"] : Json(nullptr);
}

// Closes the documents a command opened (a print composition, an annotated comparison).
template <class Orden> void cerrar_abiertos(Orden &orden, bool &vivo, const Json &r) {
    // The id may stand in the answer itself or under "antes" and "despues". One driver serves many
    // files in turn, so documents left open here would add to the memory measured for later
    // commands and files.
    auto cerrar = [&](const Json &info) {
        if (info.is_object() && info.contains("id") && info["id"].is_number_unsigned())
            pedir(orden, vivo, "cerrar_documento", {{"id", info["id"]}});
    };
    if (r.is_object()) {
        cerrar(r);
        for (const char *k : {"antes", "despues"})
            if (r.contains(k))
                cerrar(r[k]);
    }
}

// The commands that read a document and change nothing: its properties, outline, attachments,
// security, layers, comments, paragraphs, editable objects and fonts, an office export of its
// first page, a print composition, a comparison with its undamaged seed (visual on one file in
// four), the file read as a stamp, combined with itself, and its first page extracted. `r`
// turns the heavier ones over from file to file.
template <class Orden>
void lecturas(Orden &orden, uint32_t id, size_t paginas, const fs::path &carpeta,
              const fs::path &archivo, bool &vivo, uint64_t r) {
    // Results are used only where a later request needs something from them; for the rest it is
    // enough that orden() has checked and counted the answer.
    auto p = [&](const std::string &n, Json a) { return pedir(orden, vivo, n, std::move(a)); };
    p("propiedades_documento", {{"id", id}});
    p("marcadores_documento", {{"id", id}});
    p("info_archivos", {{"rutas", {archivo.string()}}});
    if (r % 3 == 2) {
        // The batch compressor writes its copy beside the file it reads.
        const auto copia = carpeta / "lote.pdf";
        std::error_code e;
        fs::copy_file(archivo, copia, fs::copy_options::overwrite_existing, e);
        p("comprimir_archivos", {{"rutas", {copia.string()}}, {"nivel", r % 4}});
    }
    auto adjuntos = p("adjuntos_documento", {{"id", id}});
    if (adjuntos.is_array() && !adjuntos.empty() && adjuntos[0].contains("nombre"))
        p("exportar_adjunto", {{"id", id},
                               {"nombre", adjuntos[0]["nombre"]},
                               {"ruta", (carpeta / "adjunto.bin").string()}});
    p("estado_seguridad", {{"id", id}});
    p("capas_presentes", {{"id", id}});
    p("anotaciones", {{"id", id}});
    if (paginas > 0) {
        auto parrafos = p("parrafos", {{"id", id}, {"pagina", 0}});
        // r % size picks another paragraph from round to round and is always a valid position, as
        // the list is known not to be empty.
        if (parrafos.is_array() && !parrafos.empty())
            p("parrafo_rico", {{"id", id}, {"pagina", 0}, {"indice", r % parrafos.size()}});
        p("objetos_edicion", {{"id", id}, {"pagina", 0}});
        p("fuentes_edicion", {{"id", id}, {"pagina", 0}});
        // Format and print mode below both go by r % 5, so they come in fixed pairs: r = 2 gives
        // pptx together with folleto. Changing the length of one list breaks up the pairs.
        static const char *formatos[] = {"docx", "xlsx", "pptx", "rtf", "html"};
        const char *f = formatos[r % std::size(formatos)];
        p("exportar_oficina", {{"id", id},
                               {"formato", f},
                               {"ruta", (carpeta / (std::string("oficina.") + f)).string()},
                               {"paginas", {0}},
                               {"imagenes", true}});
        static const char *modos[] = {"ajustar", "varias", "folleto", "poster", "real"};
        cerrar_abiertos(orden, vivo,
                        p("componer_impresion", {{"id", id},
                                                 {"opciones",
                                                  {{"paginas", {0}},
                                                   {"subconjunto", "todas"},
                                                   {"orden_inverso", false},
                                                   {"modo", modos[r % std::size(modos)]},
                                                   {"por_hoja", {2, 1}},
                                                   {"poster", 2},
                                                   {"papel", {595.28, 841.89}},
                                                   {"orientacion", "auto"},
                                                   {"contenido", "documento_marcas"}}}}));
        p("extraer_paginas", {{"id", id},
                              {"paginas", {0}},
                              {"ruta", (carpeta / "extraida.pdf").string()},
                              {"eliminar", false}});
    }
    // Even rounds only. r = 2 compares text alone, r = 4 compares the look of the pages, and r = 8
    // also asks for the annotated result, whose documents are then closed.
    if (r % 2 == 0)
        cerrar_abiertos(orden, vivo,
                        p("comparar_archivos", {{"antes", (carpeta / "semilla.pdf").string()},
                                                {"despues", archivo.string()},
                                                {"soloTexto", r % 4 != 0},
                                                {"anotar", r % 8 == 0}}));
    p("sello_desde_archivo", {{"ruta", archivo.string()}});
    if (r % 3 == 0)
        cerrar_abiertos(orden, vivo,
                        p("combinar_archivos", {{"rutas", {archivo.string(), archivo.string()}}}));
}

// The commands that change a document on its first page: a paragraph replaced and rich text
// read, a selection replaced, text added, an image edited, comments added, answered and removed,
// a link made, a watermark, header or background (in turn), the page turned, cropped and
// labelled, and (on one file in three) the file inserted into itself. Refusals are answers.
template <class Orden>
void ediciones(Orden &orden, uint32_t id, const fs::path &carpeta, const fs::path &archivo,
               bool &vivo, uint64_t r) {
    (void)carpeta;
    // Same helper as in lecturas(): a refused edit gives null and the next one is tried on the
    // document as it then is.
    auto p = [&](const std::string &n, Json a) { return pedir(orden, vivo, n, std::move(a)); };
    auto parrafos = p("parrafos", {{"id", id}, {"pagina", 0}});
    if (parrafos.is_array() && !parrafos.empty()) {
        // One position for the plain edit, the rich edit and the selection, so the three meet on
        // the same paragraph, or on whatever stands in its place after the earlier ones.
        const size_t k = r % parrafos.size();
        p("editar_parrafo",
          {{"id", id}, {"pagina", 0}, {"indice", k}, {"texto", "Texto nuevo de la campaña"}});
        // The rich runs read back and written again, the first one's text changed.
        auto tramos = p("parrafo_rico", {{"id", id}, {"pagina", 0}, {"indice", k}});
        // Longer lists are not sent back, which bounds the size of the request.
        if (tramos.is_array() && !tramos.empty() && tramos.size() <= 200) {
            // A null "fuente" is dropped from the style before the runs are sent back. value()
            // also gives null when the key is absent, and erase() then has nothing to do.
            for (auto &t : tramos)
                if (t.contains("estilo") && t["estilo"].is_object() &&
                    t["estilo"].value("fuente", Json()).is_null())
                    t["estilo"].erase("fuente");
            if (tramos[0].is_object())
                tramos[0]["texto"] = "Campaña";
            p("editar_parrafo_rico",
              {{"id", id}, {"pagina", 0}, {"indice", k}, {"tramos", tramos}});
        }
        // This box was read before the two edits above, so the selection is where the paragraph
        // stood at first, whatever is there now.
        const auto &caja = parrafos[k].value("caja", Json());
        if (caja.is_array() && caja.size() == 4)
            p("reemplazar_texto", {{"id", id},
                                   {"pagina", 0},
                                   {"lineas", {caja}},
                                   {"texto", "reemplazo"},
                                   {"color", nullptr},
                                   {"autor", "campaña"}});
    }
    p("texto_anadir", {{"id", id},
                       {"pagina", 0},
                       {"x", 40},
                       {"base", 120},
                       {"ancho", r % 2 ? Json(200) : Json(nullptr)},
                       {"texto", "Añadido por la campaña\nsegunda línea"},
                       {"estilo",
                        {{"familia", "Liberation Sans"},
                         {"tam", 11},
                         {"negrita", r % 3 == 0},
                         {"cursiva", false},
                         {"subrayado", r % 5 == 0},
                         {"color", {20, 20, 20, 255}}}},
                       {"alineacion", "izquierda"},
                       {"interlineado", nullptr}});
    auto objetos = p("objetos_edicion", {{"id", id}, {"pagina", 0}});
    if (objetos.is_object() && objetos.value("imagenes", Json::array()).size() > 0) {
        const size_t n = objetos["imagenes"].size();
        // The operation goes by r % 5 and the image by r % n. With a single image the operations
        // still take turns; with five, each position would get the same operation every time.
        static const Json ops[] = {
            {{"tipo", "girar"}, {"grados", 90}},
            {{"tipo", "voltear"}, {"horizontal", true}},
            {{"tipo", "recortar"}, {"caja", {0, 0, 50, 50}}},
            {{"tipo", "colocar"}, {"caja", {10, 10, 210, 110}}},
            {{"tipo", "borrar"}},
        };
        p("imagen_editar",
          {{"id", id}, {"pagina", 0}, {"indice", r % n}, {"op", ops[r % std::size(ops)]}});
    }
    // Added before the comments are listed, so that the steps below normally have one to work on
    // even when the seed has none.
    p("agregar_anotacion", {{"id", id},
                            {"nueva",
                             {{"pagina", 0},
                              {"tipo", "Nota"},
                              {"caja", {100, 100, 200, 150}},
                              {"geometria", "Rectangulo"},
                              {"contenido", "nota de la campaña"},
                              {"autor", "campaña"}}}});
    auto lista = p("anotaciones", {{"id", id}});
    if (lista.is_array() && !lista.empty()) {
        // Not necessarily the note just added: the list also holds the document's own annotations,
        // damaged ones among them, and r picks one of these.
        const auto &a = lista[r % lista.size()];
        if (a.contains("id") && a["id"].is_string()) {
            const std::string ida = a["id"];
            p("texto_anotacion", {{"id", id}, {"anotacion", ida}, {"contenido", "cambiado"}});
            p("responder_anotacion",
              {{"id", id}, {"anotacion", ida}, {"autor", "campaña"}, {"texto", "respuesta"}});
            p("estado_anotacion",
              {{"id", id}, {"anotacion", ida}, {"autor", "campaña"}, {"estado", "Completed"}});
            p("mover_anotacion", {{"id", id}, {"anotacion", ida}, {"dx", 5}, {"dy", -5}});
            p("propiedades_anotaciones",
              {{"id", id},
               {"anotaciones", {ida}},
               {"cambios", r % 2 ? Json{{"color", {0, 0, 1}}} : Json{{"bloqueada", false}}}});
            // Odd rounds remove the comment. In even rounds the answered and moved comment stays
            // and goes on into flattening and the save.
            if (r % 2)
                p("eliminar_anotacion", {{"id", id}, {"anotacion", ida}});
        }
    }
    p("enlace_crear", {{"id", id},
                       {"pagina", 0},
                       {"caja", {20, 20, 120, 40}},
                       {"destino", {{"Url", "https://example.org/campana"}}}});
    // Position 0 is the first link of the page, which may be one the document already had and not
    // the one made above. The short address has no scheme, unlike the one before.
    p("enlace_modificar", {{"id", id},
                           {"pagina", 0},
                           {"indice", 0},
                           {"caja", nullptr},
                           {"destino", {{"Url", "a.es"}}}});
    if (r % 2)
        p("enlace_borrar", {{"id", id}, {"pagina", 0}, {"indice", 0}});
    // Marks, ink and pictures: a mark, an ink signature partly erased, a picture signature or
    // an image stamp (in turn), a picture added to the page.
    static const char *marcas[] = {"Cruz", "Verificacion", "Punto", "Circulo", "Linea"};
    p("agregar_marca", {{"id", id},
                        {"pagina", 0},
                        {"x", 100},
                        {"y", 50},
                        {"tam", 12},
                        {"marca", marcas[r % std::size(marcas)]},
                        {"autor", "campaña"}});
    // The second stroke has a single point, a line without length.
    p("agregar_firma_trazos", {{"id", id},
                               {"pagina", 0},
                               {"trazos", {{{10, 10}, {50, 30}, {90, 10}}, {{20, 40}}}},
                               {"color", {0, 0, 1}},
                               {"autor", "campaña"}});
    // The point is the middle of the first stroke. With a radius of 8 the other points are out of
    // reach, the nearest, (20, 40), being about 32 away, so at most the first stroke is cut and
    // something of the ink remains.
    p("borrar_tinta", {{"id", id}, {"pagina", 0}, {"puntos", {{50, 30}}}, {"radio", 8}});
    // 4 to 8 pixels wide and 3 high. As a vector of bytes it goes into the request as an array of
    // numbers, which is one reason to keep it small.
    const Bytes imagen = png_pequeno(4 + r % 5, 3);
    if (r % 2)
        p("agregar_firma_imagen", {{"id", id},
                                   {"pagina", 0},
                                   {"caja", {50, 50, 150, 100}},
                                   {"imagen", imagen},
                                   {"autor", "campaña"}});
    else
        p("agregar_sello_imagen", {{"id", id},
                                   {"pagina", 0},
                                   {"caja", {300, 200, 100, 50}},
                                   {"tipo", "imagen"},
                                   {"datos", imagen},
                                   {"autor", "campaña"},
                                   {"leyenda", "Recibido"}});
    const auto ruta_png = carpeta / "imagen.png";
    // The stream is a temporary that ends with this statement, so the file is closed and complete
    // before the next command, in another process, reads it.
    std::ofstream(ruta_png, std::ios::binary)
        .write(reinterpret_cast<const char *>(imagen.data()),
               static_cast<std::streamsize>(imagen.size()));
    p("imagen_anadir",
      {{"id", id}, {"pagina", 0}, {"ruta", ruta_png.string()}, {"caja", {10, 10, 110, 60}}});
    // The properties, the outline read back and written again, a file attached (and removed).
    p("fijar_propiedades", {{"id", id}, {"titulo", "Campaña"}, {"autor", "Plumara"}});
    auto marcadores = p("marcadores_documento", {{"id", id}});
    // The answer is a pair, and its first element is sent back only when the second is true. A
    // refused or left-out command gives null and is passed over by the first test.
    if (marcadores.is_array() && marcadores.size() == 2 && marcadores[1] == true)
        p("fijar_marcadores", {{"id", id}, {"marcadores", marcadores[0]}});
    p("agregar_adjunto", {{"id", id}, {"ruta", ruta_png.string()}, {"descripcion", "campaña"}});
    if (r % 2)
        p("quitar_adjunto", {{"id", id}, {"nombre", "imagen.png"}});
    // The comments exported before the changes, read back in.
    if (fs::exists(carpeta / "notas.xfdf"))
        p("importar_xfdf", {{"id", id}, {"ruta", (carpeta / "notas.xfdf").string()}});
    // One layer per round, in turn. The request to take layers off that follows names all the
    // kinds, so two or three of them are absent from what was just added.
    switch (r % 3) {
    case 0:
        p("marca_agua", {{"id", id},
                         {"cfg",
                          {{"texto", "CAMPAÑA"},
                           {"tamano", 0},
                           {"color", {0.5, 0.5, 0.5}},
                           {"opacidad", 0.25},
                           {"rotacion", 45},
                           {"delante", false},
                           {"negrita", true}}}});
        break;
    case 1:
        p("encabezado_pie", {{"id", id},
                             {"cfg",
                              {{"arriba", {"", "<<pagina>>", ""}},
                               {"abajo", {"", "", "<<bates>>"}},
                               {"tamano", 9},
                               {"color", {0.2, 0.2, 0.2}},
                               {"negrita", false},
                               {"margenes", {34, 34, 51, 51}}}}});
        break;
    default:
        p("fondo", {{"id", id}, {"color", {1, 1, 0.8}}, {"opacidad", 0.5}, {"paginas", {0}}});
        break;
    }
    p("quitar_capas", {{"id", id}, {"tipos", {"Encabezado", "Pie", "MarcaAgua", "Fondo"}}});
    p("girar_paginas", {{"id", id}, {"paginas", {0}}, {"grados", 90}});
    p("recortar_margenes", {{"id", id}, {"paginas", {0}}, {"margenes", {10, 10, 10, 10}}});
    p("etiquetar_paginas",
      {{"id", id},
       {"rangos", Json::array({{{"desde", 0}, {"estilo", "r"}, {"prefijo", ""}, {"inicio", 1}}})}});
    if (r % 3 == 1)
        p("insertar_desde_archivo", {{"id", id}, {"ruta", archivo.string()}, {"posicion", 0}});
    // The page commands: a blank page put first, then (in turn) moved, the order turned round,
    // deleted or replaced by the damaged file's first page; the file split into parts.
    auto info = p("insertar_en_blanco", {{"id", id}, {"posicion", 0}, {"referencia", 0}});
    // Counts the pages after the blank one went in. It is 0 when the insertion was refused, and
    // the page commands below are then left out.
    const size_t n = info.is_object() ? info.value("paginas", Json::array()).size() : 0;
    // With two pages or more, one can be deleted and the document still has a page. After the
    // insertion page 0 is the blank one: it is what gets moved to the end, deleted or replaced
    // here.
    if (n >= 2) {
        switch (r % 4) {
        case 0:
            p("mover_paginas", {{"id", id}, {"paginas", {0}}, {"destino", n}});
            break;
        case 1:
            // The request lists every page, so a document that claims a great many is passed over.
            if (n <= 5000) {
                std::vector<uint32_t> orden_nuevo(n);
                // The order turned round: for n = 4 it is 3, 2, 1, 0, each page exactly once.
                for (size_t k = 0; k < n; ++k)
                    orden_nuevo[k] = static_cast<uint32_t>(n - 1 - k);
                p("reordenar_paginas", {{"id", id}, {"orden", orden_nuevo}});
            }
            break;
        case 2:
            p("eliminar_paginas", {{"id", id}, {"paginas", {0}}});
            break;
        default:
            p("reemplazar_paginas",
              {{"id", id}, {"paginas", {0}}, {"ruta", archivo.string()}, {"paginasOrigen", {0}}});
            break;
        }
    }
    if (r % 2 == 0) {
        static const char *modos[] = {"cortes", "marcadores", "tamano", "cada"};
        // r is even here, so it is halved first; r % 4 alone would reach only two of the modes. r
        // = 0, 2, 4 and 6 give cortes, marcadores, tamano and cada.
        const char *modo = modos[(r / 2) % std::size(modos)];
        // The meaning of "n" goes with the mode, hence 1048576 for tamano and 50 for the others.
        // The parts are written to the thread's folder, which is emptied at the end of the file.
        p("dividir", {{"id", id},
                      {"modo", modo},
                      {"n", std::string(modo) == "tamano" ? 1 << 20 : 50},
                      {"cortes", {1}},
                      {"carpeta", carpeta.string()}});
    }
}

// A small form, so that every run fills, exports and flattens one: a text field, a check box and
// a radio group of two buttons, each with its appearances.
Bytes semilla_formulario() {
    QPDF q;
    q.emptyPDF();
    auto pagina = q.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 300 300] /Resources << >> >>"));
    // `pagina` is indirect and belongs to q already, so the handle goes on naming the page in the
    // document and its /Annots can be set further down.
    QPDFPageDocumentHelper(q).addPage(QPDFPageObjectHelper(pagina), false);
    // Two appearances, one under the given name and an empty one under /Off. The /AS of a widget
    // chooses between them, so the names passed in have to match the values used in /AS and /V.
    auto estados = [&](const char *on) {
        auto ap = QPDFObjectHandle::parse("<< /N << >> >>");
        for (const char *e : {on, "/Off"}) {
            auto s =
                QPDFObjectHandle::newStream(&q, std::string(e) == "/Off" ? "" : "0 g 1 1 8 8 re f");
            s.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 10 10]"));
            ap.getKey("/N").replaceKey(e, s);
        }
        return ap;
    };
    auto widget = [&](const std::string &d) {
        auto w = q.makeIndirectObject(
            QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Widget /F 4 " + d + " >>"));
        w.replaceKey("/P", pagina);
        return w;
    };
    auto texto = widget("/FT /Tx /T (texto) /V (hola) /Rect [20 250 200 270] /DA (/Helv 0 Tf 0 g)");
    auto casilla = widget("/FT /Btn /T (casilla) /V /Off /AS /Off /Rect [20 220 30 230]");
    casilla.replaceKey("/AP", estados("/Si"));
    // The group is a field without a place on the page: it stands in /Fields, while its two
    // buttons are its /Kids and stand in the page's /Annots. Its value /A agrees with the button
    // that starts switched on below.
    auto grupo = q.makeIndirectObject(
        QPDFObjectHandle::parse("<< /FT /Btn /T (grupo) /Ff 49152 /V /A /Kids [] >>"));
    auto annots = QPDFObjectHandle::newArray({texto, casilla});
    for (const char *e : {"/A", "/B"}) {
        auto r =
            widget(std::string("/AS ") + (e[1] == 'A' ? "/A" : "/Off") + " /Rect [20 190 30 200]");
        r.replaceKey("/AP", estados(e));
        r.replaceKey("/Parent", grupo);
        grupo.getKey("/Kids").appendItem(r);
        annots.appendItem(r);
    }
    pagina.replaceKey("/Annots", annots);
    auto af = QPDFObjectHandle::parse("<< /DA (/Helv 0 Tf 0 g) >>");
    af.replaceKey("/Fields", QPDFObjectHandle::newArray({texto, casilla, grupo}));
    q.getRoot().replaceKey("/AcroForm", q.makeIndirectObject(af));
    QPDFWriter w(q);
    w.setOutputMemory();
    // Otherwise qpdf makes a new /ID on each run. The bytes of this seed would then differ, and
    // damage at fixed positions would no longer be the same damage.
    w.setStaticID(true);
    w.write();
    auto b = w.getBufferSharedPointer();
    return Bytes(b->getBuffer(), b->getBuffer() + b->getSize());
}

// ---------------------------------------------------------------------------------------------
// Certificate material: a PKCS #12 made the same on every run (fixed keys, salts and dates; an
// Ed25519 root signs deterministically), damaged byte by byte for `certificado_archivo`.

constexpr const char *CONTRASENA_P12 = "campana";

// One overload for each OpenSSL type, so that Propio<T> picks the right function by the type of
// the pointer. unique_ptr does not call it for null.
struct Liberar {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
    void operator()(X509 *p) const { X509_free(p); }
    void operator()(BIGNUM *p) const { BN_free(p); }
    void operator()(EC_GROUP *p) const { EC_GROUP_free(p); }
    void operator()(EC_POINT *p) const { EC_POINT_free(p); }
    void operator()(OSSL_PARAM_BLD *p) const { OSSL_PARAM_BLD_free(p); }
    void operator()(OSSL_PARAM *p) const { OSSL_PARAM_free(p); }
    void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); }
    void operator()(PKCS12 *p) const { PKCS12_free(p); }
};
template <class T> using Propio = std::unique_ptr<T, Liberar>;

// Turns a failed OpenSSL call into an exception. The conditions are joined with &&, so calls after
// a failed one are not made and do not get a null pointer; `que` tells which group of calls it
// was.
void exigir(bool bien, const char *que) {
    if (!bien)
        throw std::runtime_error(std::string("semilla PKCS #12: ") + que);
}

// SHA-256 gives 32 bytes, the length both private keys need. Different texts give unrelated keys,
// and the same text gives the same key on each run.
std::array<unsigned char, 32> bytes_fijos(const std::string &texto) {
    std::array<unsigned char, 32> r{};
    SHA256(reinterpret_cast<const unsigned char *>(texto.data()), texto.size(), r.data());
    return r;
}

// Builds the key from a given number instead of generating one. The number is used as it is,
// without reduction, so it has to be above 0 and below the order of the curve; a changed text in
// semilla_p12() must still meet that.
Propio<EVP_PKEY> clave_p256(const std::array<unsigned char, 32> &escalar) {
    Propio<EC_GROUP> g(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    Propio<BIGNUM> d(BN_bin2bn(escalar.data(), 32, nullptr));
    Propio<EC_POINT> q(g ? EC_POINT_new(g.get()) : nullptr);
    // Computes the public point as the private number times the base point of the curve, since
    // both halves are handed over for the key pair below.
    exigir(g && d && q && EC_POINT_mul(g.get(), q.get(), d.get(), nullptr, nullptr, nullptr),
           "punto");
    // 65 bytes are one for the format and 32 for each of the two coordinates.
    unsigned char pub[65];
    size_t n = EC_POINT_point2oct(g.get(), q.get(), POINT_CONVERSION_UNCOMPRESSED, pub, sizeof pub,
                                  nullptr);
    // The builder keeps pointers to `d` and `pub` and copies them only in
    // OSSL_PARAM_BLD_to_param(), so both have to stay alive until then.
    Propio<OSSL_PARAM_BLD> b(OSSL_PARAM_BLD_new());
    exigir(
        b &&
            OSSL_PARAM_BLD_push_utf8_string(b.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) &&
            OSSL_PARAM_BLD_push_BN(b.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get()) &&
            OSSL_PARAM_BLD_push_octet_string(b.get(), OSSL_PKEY_PARAM_PUB_KEY, pub, n),
        "parámetros");
    Propio<OSSL_PARAM> p(OSSL_PARAM_BLD_to_param(b.get()));
    Propio<EVP_PKEY_CTX> c(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY *k = nullptr;
    exigir(p && c && EVP_PKEY_fromdata_init(c.get()) == 1 &&
               EVP_PKEY_fromdata(c.get(), &k, EVP_PKEY_KEYPAIR, p.get()) == 1,
           "clave P-256");
    return Propio<EVP_PKEY>(k);
}

// Without `emisor` the certificate names itself as issuer, which makes the root. `firma` has to be
// the key of the issuer, or the chain would not verify.
Propio<X509> certificado(const char *cn, long serie, EVP_PKEY *clave, X509 *emisor,
                         EVP_PKEY *firma) {
    Propio<X509> x(X509_new());
    // Signing comes last, as the signature covers all the fields set before it. Version is counted
    // from 0, so 2 means version 3. The digest is null because the signing key is Ed25519, which
    // takes none; another kind of root key may need one.
    exigir(x && X509_set_version(x.get(), 2) &&
               ASN1_INTEGER_set(X509_get_serialNumber(x.get()), serie) &&
               ASN1_TIME_set_string(X509_getm_notBefore(x.get()), "20250101000000Z") &&
               ASN1_TIME_set_string(X509_getm_notAfter(x.get()), "20450101000000Z") &&
               X509_NAME_add_entry_by_txt(X509_get_subject_name(x.get()), "CN", MBSTRING_UTF8,
                                          reinterpret_cast<const unsigned char *>(cn), -1, -1, 0) &&
               X509_set_issuer_name(x.get(), emisor ? X509_get_subject_name(emisor)
                                                    : X509_get_subject_name(x.get())) &&
               X509_set_pubkey(x.get(), clave) && X509_sign(x.get(), firma, nullptr) > 0,
           "certificado");
    return x;
}

Bytes semilla_p12() {
    auto semilla_raiz = bytes_fijos("plumara campana raiz");
    Propio<EVP_PKEY> raiz(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, semilla_raiz.data(), 32));
    exigir(raiz != nullptr, "clave raíz");
    // The leaf has a P-256 key, but both certificates are signed with the root's Ed25519 key. Such
    // signatures have no random part, so the bytes come out the same on each run.
    auto hoja = clave_p256(bytes_fijos("plumara campana hoja"));
    auto c_raiz = certificado("Raiz de la campana", 1, raiz.get(), nullptr, raiz.get());
    auto c_hoja = certificado("Firmante de la campana", 2, hoja.get(), c_raiz.get(), raiz.get());

    // A fixed salt, passed to the encryption of the key, to that of the certificates and to the
    // checksum. A null salt would make OpenSSL draw a random one and the file would change from
    // run to run.
    unsigned char sal[8] = {'c', 'a', 'm', 'p', 'a', 'n', 'a', '1'};
    const int nid = NID_pbe_WithSHA1And3_Key_TripleDES_CBC;
    STACK_OF(PKCS12_SAFEBAG) *certs = sk_PKCS12_SAFEBAG_new_null();
    STACK_OF(PKCS12_SAFEBAG) *claves = sk_PKCS12_SAFEBAG_new_null();
    STACK_OF(PKCS7) *seguros = sk_PKCS7_new_null();
    // The key in plain form is needed only for the encryption in the next statement and is freed
    // right after it.
    PKCS8_PRIV_KEY_INFO *p8 = EVP_PKEY2PKCS8(hoja.get());
    X509_SIG *cifrada =
        p8 ? PKCS8_encrypt(nid, nullptr, CONTRASENA_P12, -1, sal, sizeof sal, 2048, p8) : nullptr;
    PKCS8_PRIV_KEY_INFO_free(p8);
    // From here each step runs only if the one before succeeded, and no step returns early, so the
    // lists are freed in one place below.
    bool bien = certs && claves && seguros && cifrada;
    for (X509 *x : {c_hoja.get(), c_raiz.get()}) {
        PKCS12_SAFEBAG *b = bien ? PKCS12_SAFEBAG_create_cert(x) : nullptr;
        bien = b && sk_PKCS12_SAFEBAG_push(certs, b);
    }
    // Takes over `cifrada`, so from here on it is freed with the bag and must not be freed again.
    PKCS12_SAFEBAG *bc = bien ? PKCS12_SAFEBAG_create0_pkcs8(cifrada) : nullptr;
    bien = bc && sk_PKCS12_SAFEBAG_push(claves, bc);
    // The certificates are encrypted as a package. The key was encrypted on its own above, so its
    // list can be packed as plain data.
    PKCS7 *uno = bien ? PKCS12_pack_p7encdata(nid, CONTRASENA_P12, -1, sal, sizeof sal, 2048, certs)
                      : nullptr;
    bien = uno && sk_PKCS7_push(seguros, uno);
    PKCS7 *dos = bien ? PKCS12_pack_p7data(claves) : nullptr;
    bien = dos && sk_PKCS7_push(seguros, dos);
    Propio<PKCS12> p12(bien ? PKCS12_init(NID_pkcs7_data) : nullptr);
    // The checksum is made over the packed contents, so it has to come after they are set.
    bien = p12 && PKCS12_pack_authsafes(p12.get(), seguros) &&
           PKCS12_set_mac(p12.get(), CONTRASENA_P12, -1, sal, sizeof sal, 2048, EVP_sha256());
    // PKCS12_pack_authsafes() stored an encoded copy, so the lists still belong to this function
    // and are freed with what they hold, whether or not the steps succeeded.
    sk_PKCS12_SAFEBAG_pop_free(certs, PKCS12_SAFEBAG_free);
    sk_PKCS12_SAFEBAG_pop_free(claves, PKCS12_SAFEBAG_free);
    sk_PKCS7_pop_free(seguros, PKCS7_free);
    // Checked after the lists are freed, so the exception does not leave them behind.
    exigir(bien, "contenedor");
    // With a null pointer i2d_PKCS12() allocates the buffer itself, and it is given back with
    // OPENSSL_free() once copied.
    unsigned char *der = nullptr;
    int n = i2d_PKCS12(p12.get(), &der);
    exigir(n > 0, "DER");
    Bytes r(der, der + n);
    OPENSSL_free(der);
    return r;
}

// The seed whole (one file in eight, so the accepted path runs too), or damaged at byte level.
Bytes mutar_p12(const Bytes &semilla, Azar &g) {
    switch (al_azar(g, 8)) {
    case 0:
        return semilla;
    case 1:
        return recortar(semilla, g);
    case 2:
        return duplicar(semilla, g);
    // Five draws in eight end here, against one each for the whole, the shortened and the repeated
    // file.
    default:
        return voltear(semilla, g);
    }
}

struct Opciones {
    std::string ordenes, corpus, conservar;
    std::set<std::string> sin; // commands left out
    uint64_t archivos = 3000, semilla = 41;
    // The number must also be below `archivos`, since the loop in trabajar() ends there: 5000 with
    // the default of 3000 files runs nothing.
    std::optional<uint64_t> solo; // only file i, to look at one fault again
    bool traza = false;           // every request on standard error
    int hilos = 4;
    double segundos = 30;
    uint64_t memoria_mib = 2048;
};

// The seeds are chosen by position, so the list must have the same order everywhere; a directory
// gives its entries in no fixed order, hence the sort. With a folder that cannot be read the loop
// has nothing to go through and the result is empty.
std::vector<Bytes> semillas(const std::string &carpeta) {
    std::vector<fs::path> rutas;
    std::error_code e;
    for (auto &f : fs::directory_iterator(carpeta, e))
        if (f.is_regular_file() && f.path().extension() == ".pdf" && f.file_size() <= (512 << 10))
            rutas.push_back(f.path());
    std::sort(rutas.begin(), rutas.end());
    std::vector<Bytes> r;
    for (auto &p : rutas) {
        std::ifstream f(p, std::ios::binary);
        r.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    return r;
}

// The work of one thread: take the next file number, build that file, run the commands on it, and
// add the counts to the shared state. What a file is depends only on its number and the options,
// so it does not matter which thread gets it.
void trabajar(const Opciones &o, const std::vector<Bytes> &fuentes, const Bytes &p12_semilla,
              std::atomic<uint64_t> &siguiente, Estado &estado, const fs::path &carpeta) {
    vigilado::Limites limites;
    limites.segundos = o.segundos;
    limites.residente_kib = o.memoria_mib * 1024;
    limites.direcciones_bytes = 16ull << 30;
    // Made once and used for all files of the thread. orden() restarts it after a lost answer, so
    // documents have to be closed by their ids when a file is done.
    vigilado::Conductor conductor({o.ordenes}, limites);
    fs::create_directories(carpeta);

    // The counter is atomic, so each number is handed to one thread only. The threads stop when it
    // has gone past the limit.
    for (uint64_t i = siguiente++; i < o.archivos; i = siguiente++) {
        if (o.solo && i != *o.solo)
            continue;
        // Seeds are spread 1000003 apart, so two neighbouring runs share no generator as long as
        // they have fewer files than that. With seed 41, file 7 starts from 41 * 1000003 + 7 =
        // 41000130.
        Azar g(o.semilla * 1'000'003 + i);
        auto clase = static_cast<Clase>(i % NCLASES);
        size_t s = al_azar(g, fuentes.size());
        Bytes datos = mutar(fuentes[s], clase, g);
        fs::path archivo = carpeta / ("m" + std::to_string(i) + ".pdf");
        fs::path guardado = carpeta / ("g" + std::to_string(i) + ".pdf");
        // The undamaged seed, to compare the damaged file with.
        std::ofstream(carpeta / "semilla.pdf", std::ios::binary)
            .write(reinterpret_cast<const char *>(fuentes[s].data()),
                   static_cast<std::streamsize>(fuentes[s].size()));
        {
            std::ofstream f(archivo, std::ios::binary);
            f.write(reinterpret_cast<const char *>(datos.data()),
                    static_cast<std::streamsize>(datos.size()));
        }
        std::string nombre = "m" + std::to_string(i) + " (" + NOMBRES[clase] + ")";

        // The counts of a file are gathered here without the lock and added to `estado` in one go
        // at the end, so threads do not wait for each other during the commands.
        Totales local;
        local.archivos = 1;
        std::map<std::string, DeOrden> ordenes;
        Peor lenta;
        uint64_t pico = 0;
        // With --conservar, the input and the saved file of a fault stay for a second look.
        auto conservar = [&](const fs::path &a, const fs::path &b) {
            if (o.conservar.empty())
                return;
            std::error_code e;
            fs::create_directories(o.conservar, e);
            // The second path is empty when there is no saved file yet; exists() is false for it
            // and it is passed over.
            for (const auto &r : {a, b})
                if (fs::exists(r, e))
                    fs::copy_file(r, fs::path(o.conservar) / r.filename(),
                                  fs::copy_options::overwrite_existing, e);
        };
        // Counts a fault twice, for the class and for the command; main() adds up only the former.
        // It takes the lock itself, so it must not be called while the lock is held.
        auto fallo = [&](const std::string &tipo, const std::string &nombre_orden,
                         const std::string &detalle) {
            ++local.fallos[tipo];
            ++ordenes[nombre_orden].fallos[tipo];
            std::lock_guard<std::mutex> l(estado.cerrojo);
            if (estado.ejemplos.size() < 40)
                estado.ejemplos.push_back(tipo + " en " + nombre + ": " + nombre_orden + " " +
                                          detalle);
        };
        // One command; answers "ok" or "error" JSON, or nothing after a failure (already counted).
        auto orden = [&](const std::string &nombre_orden, Json args) -> std::optional<Json> {
            // A command left out is answered with "ok" and null without reaching the driver. It is
            // not counted, and the caller goes on as after a command with an empty result.
            if (o.sin.count(nombre_orden))
                return Json{{"ok", nullptr}};
            // dump() without indentation gives one line and escapes line breaks inside texts,
            // which suits an exchange of single lines.
            const auto pedido = Json{{"orden", nombre_orden}, {"args", args}}.dump();
            if (o.traza)
                std::cerr << pedido << "\n";
            auto r = conductor.pedir(pedido);
            pico = std::max(pico, r.pico_kib);
            // Counted before the answer is judged, so the time and memory of a command that
            // crashed or hung are in the table as well.
            auto &de = ordenes[nombre_orden];
            ++de.veces;
            de.segundos += r.segundos;
            de.max_segundos = std::max(de.max_segundos, r.segundos);
            de.max_kib = std::max(de.max_kib, r.pico_kib);
            if (r.segundos > lenta.segundos)
                lenta = {r.segundos, nombre_orden, nombre};
            // Nothing came back. The time limit is asked first, then the memory limit; what is
            // neither counts as a crash. Then the input is kept and the fault recorded with the
            // exit status, and the driver is restarted last, for the next file. The ids of the
            // lost process mean nothing to the new one, so the callers stop this file.
            if (!r.linea) {
                std::string tipo = r.tiempo ? "colgada" : r.memoria ? "memoria" : "caida";
                conservar(archivo, {});
                fallo(tipo, nombre_orden,
                      "(estado " + std::to_string(conductor.ultimo_estado()) + ")");
                conductor.reiniciar();
                return std::nullopt;
            }
            Json j;
            try {
                j = Json::parse(*r.linea);
            } catch (const std::exception &) {
                fallo("sin_json", nombre_orden, r.linea->substr(0, 200));
                return std::nullopt;
            }
            // An answer has to hold exactly one of "ok" and "error". Both, or neither, is as bad
            // as text that is no JSON.
            if (!j.is_object() || (j.contains("ok") == j.contains("error"))) {
                fallo("sin_json", nombre_orden, r.linea->substr(0, 200));
                return std::nullopt;
            }
            if (j.contains("error")) {
                ++de.errores;
                // The text is checked for English. An error that is not a string is turned into
                // its JSON text, so it is checked too. The answer is still returned, since a
                // refusal does not end the file.
                auto t = j["error"].is_string() ? j["error"].get<std::string>() : j["error"].dump();
                if (vigilado::parece_ingles(t))
                    fallo("ingles", nombre_orden, t.substr(0, 200));
            } else {
                ++de.ok;
            }
            return j;
        };

        auto abierto = orden("abrir_pdf", {{"ruta", archivo.string()}});
        if (abierto && abierto->contains("ok")) {
            ++local.abiertos;
            uint32_t id = (*abierto)["ok"].value("id", 0u);
            // The page count as given on opening. It decides which steps are tried for the whole
            // file, even though ediciones() adds and removes pages later.
            size_t paginas = (*abierto)["ok"].value("paginas", Json::array()).size();
            bool vivo = true;
            // For steps whose result nobody needs. A refusal is passed over; an answer that is
            // lost or malformed stops the rest of the file.
            auto paso = [&](const std::string &n, Json a) {
                if (vivo && !orden(n, std::move(a)))
                    vivo = false;
            };
            paso("info_documento", {{"id", id}});
            if (paginas > 0)
                paso("texto_pagina", {{"id", id}, {"pagina", 0}});
            paso("buscar", {{"id", id}, {"consulta", "e"}, {"mayusculas", false}});
            paso("firmas", {{"id", id}});
            // Our own signature readers: the document's signatures validated offline (CMS,
            // time-stamp tokens, chains, the security store), and a damaged certificate file.
            paso("validar_firmas",
                 {{"id", id}, {"raices", Json::array()}, {"enLinea", false}, {"sistema", false}});
            if (vivo) {
                // A generator of its own. Started from the same number as g it would repeat the
                // draws that shaped the PDF, and the damage to the two files would be tied
                // together.
                Azar gp(o.semilla * 1'000'003 + i + 0x9E3779B97F4A7C15ull);
                Bytes p12 = mutar_p12(p12_semilla, gp);
                const fs::path ruta = carpeta / "certificado.p12";
                std::ofstream(ruta, std::ios::binary)
                    .write(reinterpret_cast<const char *>(p12.data()),
                           static_cast<std::streamsize>(p12.size()));
                paso("certificado_archivo",
                     {{"ruta", ruta.string()}, {"contrasena", CONTRASENA_P12}});
            }
            if (paginas > 0)
                paso("exportar_imagenes", {{"id", id},
                                           {"carpeta", carpeta.string()},
                                           {"formato", "Png"},
                                           {"dpi", 36},
                                           {"paginas", {0}}});
            paso("exportar_texto", {{"id", id}, {"ruta", (carpeta / "texto.txt").string()}});
            if (paginas > 0)
                paso("caja_contenido", {{"id", id}, {"pagina", 0}});
            // ediciones() reads this file back in if it was written; the comments in it are those
            // from before the edits.
            paso("exportar_xfdf", {{"id", id}, {"ruta", (carpeta / "notas.xfdf").string()}});
            // The functions get the round, i / NCLASES, and not i. As the number of classes is
            // even, i % 2 is the same for all files of a class, and half the variants would never
            // meet it. With 18 classes, files 36 to 53 are all in round 2, one of each class.
            if (vivo)
                lecturas(orden, id, paginas, carpeta, archivo, vivo, i / NCLASES);
            if (vivo && paginas > 0)
                ediciones(orden, id, carpeta, archivo, vivo, i / NCLASES);
            paso("aplanar_anotaciones", {{"id", id}, {"pagina", nullptr}});
            if (vivo)
                formularios(orden, id, paginas, carpeta, vivo);
            // Redaction: search, a mark mid-page 1, the marks read back and applied.
            paso("censura_buscar",
                 {{"id", id},
                  {"texto", "e"},
                  {"patrones", {"Correo", "Telefono", "DniNie", "Iban", "Tarjeta"}},
                  {"mayusculas", false},
                  {"palabrasCompletas", false}});
            if (paginas > 0) {
                // These are the sizes given when the document was opened, although the page may
                // since have been cropped, turned or replaced. On 612 by 792 the mark runs from
                // (153, 316.8) to (459, 475.2).
                const auto &p0 = (*abierto)["ok"]["paginas"][0];
                double w = p0.value("ancho", 612.0), h = p0.value("alto", 792.0);
                paso("censura_marcar",
                     {{"id", id},
                      {"zonas",
                       {{{"pagina", 0},
                         {"cajas", {{w * 0.25, h * 0.4, w * 0.75, h * 0.6}}},
                         {"texto", nullptr}}}},
                      {"apariencia", {{"relleno", {0, 0, 0}}, {"texto", "X"}, {"tamano", 9}}},
                      {"autor", "campaña"}});
                paso("censura_marcadas", {{"id", id}});
                paso("censura_aplicar", {{"id", id}});
            }
            paso("examinar_oculto", {{"id", id}});
            paso("quitar_oculto", {{"id", id},
                                   {"opciones", Json::array({true, true, true, true, true, true,
                                                             true, true, true, true})}});
            // Text recognition through a stand-in Tesseract (a fixed word list): the page
            // rendered for it, its answer laid on as a text layer, and (in turn) taken off.
            if (paginas > 0) {
                // Even rounds ask for recognition by force, odd rounds ask without it and take the
                // text layer off again.
                const uint64_t r = i / NCLASES;
                paso("ocr_reconocer", {{"id", id},
                                       {"idiomas", "spa"},
                                       {"paginas", {0}},
                                       {"forzar", r % 2 == 0},
                                       {"ppp", 72}});
                if (r % 2)
                    paso("ocr_quitar", {{"id", id}});
            }
            paso("comprimir", {{"id", id}, {"nivel", 2}});
            // The history of all the above, one step back and forward again.
            paso("deshacer", {{"id", id}});
            paso("rehacer", {{"id", id}});
            // Set when the save is expected to be encrypted. It records that protection was asked
            // for and left on, not that the command was granted.
            bool protegido = false;
            // Protection with a permissions password, (in turn) taken off again, or
            // a signature with the undamaged certificate file, validated.
            if (paginas > 0 && (i / NCLASES) % 3 == 0) {
                paso("proteger_documento", {{"id", id},
                                            {"apertura", ""},
                                            {"permisosContrasena", CONTRASENA_P12},
                                            {"permisos",
                                             {{"impresion", "No"},
                                              {"cambios", "Ninguno"},
                                              {"copiar", false},
                                              {"accesibilidad", true}}}});
                // The other files are saved encrypted (qpdf reads them with the empty password),
                // then opened again, unlocked and their protection taken off.
                if ((i / NCLASES) % 2)
                    paso("quitar_seguridad", {{"id", id}});
                else
                    protegido = true;
            } else if (paginas > 0 && (i / NCLASES) % 3 == 1 && vivo) {
                // This file holds the certificate as it was made. The one written as
                // certificado.p12 above may be damaged and is not used for signing.
                const fs::path ruta = carpeta / "firma.p12";
                std::ofstream(ruta, std::ios::binary)
                    .write(reinterpret_cast<const char *>(p12_semilla.data()),
                           static_cast<std::streamsize>(p12_semilla.size()));
                // Within the rounds that sign, odd ones place a visible signature and even ones an
                // invisible one: round 1 is visible, round 4 is not.
                const bool visible = (i / NCLASES) % 2;
                paso("firmar_certificado",
                     {{"id", id},
                      {"peticion",
                       {{"origen", "archivo"},
                        {"id", ruta.string()},
                        {"contrasena", CONTRASENA_P12},
                        {"pagina", 0},
                        {"caja", visible ? Json{100, 50, 300, 110} : Json(nullptr)},
                        {"motivo", "campaña"},
                        {"ubicacion", ""},
                        {"tsa", nullptr},
                        {"ltv", false},
                        {"certificar", nullptr},
                        {"aspecto", visible ? "estandar" : "invisible"},
                        {"imagen", nullptr},
                        {"nombre", nullptr},
                        {"campo", nullptr},
                        {"apariencia", nullptr}}}});
                paso("validar_firmas", {{"id", id},
                                        {"raices", Json::array()},
                                        {"enLinea", false},
                                        {"sistema", false}});
            }
            // A save left out writes no file to judge.
            if (vivo && !o.sin.count("guardar")) {
                // Saves under a name of its own, so the input stays as it was for the comparison
                // below.
                auto r = orden("guardar", {{"id", id}, {"ruta", guardado.string()}});
                if (!r)
                    vivo = false;
                else if (r->contains("ok")) {
                    ++local.guardados;
                    // A copy of the input as it was needs no second look.
                    std::ifstream f(guardado, std::ios::binary);
                    Bytes escritos((std::istreambuf_iterator<char>(f)),
                                   std::istreambuf_iterator<char>());
                    // An identical copy cannot be worse than the input, and this saves the qpdf
                    // runs. Otherwise both files are checked, and the seed only if the save turned
                    // out worse than the input.
                    if (escritos != datos) {
                        int antes = vigilado::qpdf_check(archivo.string());
                        int despues = vigilado::qpdf_check(guardado.string());
                        // An encrypted save is also judged by its decrypted copy, the better of
                        // the two counting: qpdf 11.3 crashes decoding a damaged JPEG it has
                        // just decrypted, a stream it reads without fault unencrypted, and the
                        // copy it writes leaves bare the '#' of a name, which it then warns of.
                        if (protegido && despues != 0) {
                            const auto claro = carpeta / "descifrado.pdf";
                            const int d =
                                vigilado::qpdf({"--decrypt", guardado.string(), claro.string()});
                            // qpdf ends with 0, or with 3 when it only had warnings, and has
                            // written the copy in both cases. With another result there is no copy
                            // to check, and that result is judged in its place.
                            const int copia =
                                d == 0 || d == 3 ? vigilado::qpdf_check(claro.string()) : d;
                            if (vigilado::gravedad_check(copia) < vigilado::gravedad_check(despues))
                                despues = copia;
                        }
                        // A fault the undamaged seed already has, which the damage only hid
                        // from qpdf (a page it could not reach, the tree now rebuilt), is no
                        // worse save.
                        if (vigilado::gravedad_check(despues) > vigilado::gravedad_check(antes) &&
                            vigilado::gravedad_check(despues) >
                                vigilado::gravedad_check(
                                    vigilado::qpdf_check((carpeta / "semilla.pdf").string()))) {
                            fallo("guardado_ilegible", "guardar",
                                  "qpdf --check " + std::to_string(antes) + " → " +
                                      std::to_string(despues));
                            conservar(archivo, guardado);
                        }
                    }
                    if (protegido) {
                        // The first document is still open under its own id, so the reopened one
                        // gets a second id and is closed by itself, before the final close of the
                        // first.
                        auto otro = orden("abrir_pdf", {{"ruta", guardado.string()}});
                        if (!otro)
                            vivo = false;
                        else if (otro->contains("ok")) {
                            const uint32_t id2 = (*otro)["ok"].value("id", 0u);
                            paso("desbloquear_permisos",
                                 {{"id", id2}, {"contrasena", CONTRASENA_P12}});
                            paso("quitar_seguridad", {{"id", id2}});
                            paso("cerrar_documento", {{"id", id2}});
                        }
                    }
                }
            }
            if (vivo)
                orden("cerrar_documento", {{"id", id}});
        } else if (abierto) {
            // The file was refused with an error, which is an expected result for a damaged file
            // and no fault.
            ++local.errores_apertura;
        }
        uint64_t hwm = conductor.pico_total_kib();
        std::error_code e;
        fs::remove(archivo, e);
        fs::remove(guardado, e);
        // Commands leave files here whose names are not known in advance, such as page images and
        // split parts. Clearing them also keeps a notas.xfdf of this file from being imported into
        // the next one when its own export fails.
        for (auto &f : fs::directory_iterator(carpeta, e))
            fs::remove(f.path(), e);

        // Held to the end of the pass, while this file's counts are added to the totals. fallo()
        // takes the same lock, so it must not be called from here on.
        std::lock_guard<std::mutex> l(estado.cerrojo);
        auto &t = estado.por_clase[clase];
        t.archivos += local.archivos;
        t.abiertos += local.abiertos;
        t.errores_apertura += local.errores_apertura;
        t.guardados += local.guardados;
        for (auto &[k, v] : local.fallos)
            t.fallos[k] += v;
        for (auto &[n, d] : ordenes) {
            auto &e = estado.por_orden[n];
            e.veces += d.veces;
            e.ok += d.ok;
            e.errores += d.errores;
            e.segundos += d.segundos;
            e.max_segundos = std::max(e.max_segundos, d.max_segundos);
            e.max_kib = std::max(e.max_kib, d.max_kib);
            for (auto &[k, v] : d.fallos)
                e.fallos[k] += v;
        }
        // Only a longer time replaces the old one, so of two equal ones the first to arrive stays.
        if (lenta.segundos > estado.mas_lenta.segundos)
            estado.mas_lenta = lenta;
        estado.pico_hwm_kib = std::max(estado.pico_hwm_kib, hwm);
        if (pico > estado.pico_kib) {
            estado.pico_kib = pico;
            estado.pico_de = nombre;
        }
    }
}

} // namespace

int main(int argc, char **argv) {
    Opciones o;
    // Arguments are read in pairs of name and value, which is why --traza is followed by a 1. A
    // last argument without a partner is not looked at.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i], v = argv[i + 1];
        if (a == "--ordenes")
            o.ordenes = v;
        else if (a == "--corpus")
            o.corpus = v;
        else if (a == "--archivos")
            o.archivos = std::stoull(v);
        else if (a == "--semilla")
            o.semilla = std::stoull(v);
        else if (a == "--hilos")
            o.hilos = std::max(1, std::stoi(v));
        else if (a == "--segundos")
            o.segundos = std::stod(v);
        else if (a == "--conservar")
            o.conservar = v;
        else if (a == "--solo")
            o.solo = std::stoull(v);
        else if (a == "--traza")
            o.traza = v == "1";
        else if (a == "--memoria-mib")
            o.memoria_mib = std::stoull(v);
        else if (a == "--sin")
            for (size_t p = 0, q; p <= v.size(); p = q + 1) {
                // find() gives npos after the last comma, and min() turns that into the end of the
                // text. For "a,b" the pieces run from 0 to 1 and from 2 to 3, then p = 4 ends the
                // loop. An empty piece adds an empty name, which matches no command sent here.
                q = std::min(v.find(',', p), v.size());
                o.sin.insert(v.substr(p, q - p));
            }
        else {
            std::cerr << "argumento desconocido: " << a << "\n";
            return 2;
        }
    }
    if (o.ordenes.empty()) {
        std::cerr << "uso: plumara-campana --ordenes RUTA [--corpus CARPETA] [--archivos N] "
                     "[--semilla S] [--hilos H] [--segundos S] [--memoria-mib M] "
                     "[--conservar CARPETA] [--sin ORDEN,...] [--solo I] [--traza 1]\n";
        return 2;
    }
    // The choice of a seed depends on how many there are, so adding or removing a corpus file
    // changes what most file numbers stand for, even with the same --semilla.
    auto fuentes = o.corpus.empty() ? std::vector<Bytes>{} : semillas(o.corpus);
    fuentes.push_back(semilla_formulario());
    // A size of 1 means that the corpus gave nothing, either because none was named or because its
    // folder had no suitable file. The list then has two entries: the form at 0 and the plain page
    // at 1.
    if (fuentes.size() == 1) {
        // Without the corpus: one small hand-written file is the only seed.
        fuentes.push_back(como_bytes(
            "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type "
            "/Pages /Kids [3 0 R] /Count 1 >>\nendobj\n3 0 obj\n<< /Type /Page /Parent 2 0 R "
            "/MediaBox [0 0 200 200] >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n"));
    }

    const Bytes p12 = semilla_p12();
    try {
        // The undamaged seed must be one our reader accepts, or the accepted path never runs.
        plumara_core::firma::FirmanteArchivo::abrir(p12, CONTRASENA_P12);
    } catch (const std::exception &e) {
        std::cerr << "la semilla PKCS #12 no se lee: " << e.what() << "\n";
        return 2;
    }

    // A writable array, because mkdtemp() puts the name it chose in place of the six X.
    char plantilla[] = "/tmp/plumara-campana-XXXXXX";
    if (!mkdtemp(plantilla)) {
        std::cerr << "no se pudo crear una carpeta temporal\n";
        return 2;
    }
    fs::path raiz = plantilla;
    // The stand-in Tesseract: one word on every page, whatever it is shown. The command drivers
    // inherit its variables.
    {
        const fs::path ocr = raiz / "ocr";
        fs::create_directories(ocr / "modelos");
        // Empty files, made by opening and closing them; they have only their names to show.
        for (const char *n : {"spa.traineddata", "eng.traineddata", "osd.traineddata"})
            std::ofstream(ocr / "modelos" / n);
        // A heading and two words, one with confidence 91 and one with 35, so both a sure and a
        // doubtful word go through the commands.
        std::ofstream(ocr / "tsv")
            << "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\t"
               "height\tconf\ttext\n5\t1\t1\t1\t1\t1\t10\t10\t60\t12\t91\tcampaña\n"
               "5\t1\t1\t1\t1\t2\t80\t10\t40\t12\t35\tdudosa\n";
        // Ignores its arguments and prints the table that lies beside it, found through the
        // script's own path, so it works from whatever folder it is started in.
        std::ofstream(ocr / "tesseract") << "#!/bin/sh\nexec cat \"$(dirname \"$0\")/tsv\"\n";
        fs::permissions(ocr / "tesseract", fs::perms::owner_all);
        // Set before the threads start: a process takes its environment when it is launched, and
        // setenv() must not run while other threads may read the environment.
        setenv("PLUMARA_TESSERACT", (ocr / "tesseract").c_str(), 1);
        setenv("PLUMARA_TESSDATA", (ocr / "modelos").c_str(), 1);
    }

    Estado estado;
    std::atomic<uint64_t> siguiente{0};
    auto inicio = std::chrono::steady_clock::now();
    std::vector<std::thread> hilos;
    // Each thread has its own folder, because names such as semilla.pdf and notas.xfdf are the
    // same for every file and would otherwise be overwritten by another thread. `h` is captured by
    // value, since the loop goes on changing it.
    for (int h = 0; h < o.hilos; ++h)
        hilos.emplace_back([&, h] {
            trabajar(o, fuentes, p12, siguiente, estado, raiz / ("h" + std::to_string(h)));
        });
    // After this no thread uses `estado` or `fuentes` any more, and the tables can be printed
    // without the lock.
    for (auto &h : hilos)
        h.join();
    double segundos =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    std::error_code e;
    fs::remove_all(raiz, e);

    std::printf("%-14s %8s %8s %8s %8s  %s\n", "clase", "archivos", "abiertos", "no_abre",
                "guardado", "fallos");
    // The sum of faults that decides the exit code is taken from the table by class. The table by
    // command lists the same faults from another side, and adding it in would count them twice.
    uint64_t total = 0, fallos = 0;
    for (int c = 0; c < NCLASES; ++c) {
        auto &t = estado.por_clase[c];
        std::string f;
        for (auto &[k, v] : t.fallos) {
            f += k + "=" + std::to_string(v) + " ";
            fallos += v;
        }
        std::printf("%-14s %8llu %8llu %8llu %8llu  %s\n", NOMBRES[c],
                    static_cast<unsigned long long>(t.archivos),
                    static_cast<unsigned long long>(t.abiertos),
                    static_cast<unsigned long long>(t.errores_apertura),
                    static_cast<unsigned long long>(t.guardados), f.empty() ? "-" : f.c_str());
        // Counts the files really run, so with --solo it is at most 1 whatever --archivos says.
        total += t.archivos;
    }
    std::printf("\n%-26s %7s %7s %7s %9s %8s %9s  %s\n", "orden", "veces", "ok", "error", "s_total",
                "s_max", "MiB_max", "fallos");
    for (auto &[n, d] : estado.por_orden) {
        std::string f;
        for (auto &[k, v] : d.fallos)
            f += k + "=" + std::to_string(v) + " ";
        std::printf("%-26s %7llu %7llu %7llu %9.1f %8.2f %9.1f  %s\n", n.c_str(),
                    static_cast<unsigned long long>(d.veces), static_cast<unsigned long long>(d.ok),
                    static_cast<unsigned long long>(d.errores), d.segundos, d.max_segundos,
                    d.max_kib / 1024.0, f.empty() ? "-" : f.c_str());
    }
    std::printf("semilla %llu, %llu semillas del corpus, %llu archivos en %.1f s: %.1f "
                "archivos/s\n",
                static_cast<unsigned long long>(o.semilla),
                static_cast<unsigned long long>(fuentes.size()),
                static_cast<unsigned long long>(total), segundos, total / segundos);
    std::printf("memoria residente más alta: %.1f MiB (pico del proceso, VmHWM); en una orden "
                "%.1f MiB (%s)\n",
                estado.pico_hwm_kib / 1024.0, estado.pico_kib / 1024.0, estado.pico_de.c_str());
    std::printf("orden más lenta: %s en %s, %.2f s\n", estado.mas_lenta.orden.c_str(),
                estado.mas_lenta.archivo.c_str(), estado.mas_lenta.segundos);
    for (auto &ej : estado.ejemplos)
        std::printf("  %s\n", ej.c_str());
    std::printf("fallos: %llu\n", static_cast<unsigned long long>(fallos));
    // 0 for a run without faults and 1 for one with them; 2 was returned earlier for wrong
    // arguments or a run that could not be prepared.
    return fallos == 0 ? 0 : 1;
}

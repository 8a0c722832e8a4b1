/*
 * Writes a PDF as plain text in one pass, noting where each object begins so that the table at the
 * end can point there.
 */
#include "pdf_a_mano.h"

#include <cstdio>

namespace prueba {

Bytes pdf_objetos(const std::vector<Objeto> &objetos, const std::string &trailer,
                  const std::string &version) {
    std::string s = "%PDF-" + version + "\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> posiciones;
    for (size_t i = 0; i < objetos.size(); ++i) {
        // With version 1.7 the two header lines take 9 + 6 bytes, so object 1 starts at 15.
        posiciones.push_back(s.size());
        s += std::to_string(i + 1) + " 0 obj\n";
        const auto &o = objetos[i];
        if (o.flujo) {
            auto d = o.diccionario;
            // The last ">>" closes the outer dictionary, even with others nested inside; an object
            // with a stream must have one.
            auto fin = d.rfind(">>");
            d.insert(fin, " /Length " + std::to_string(o.flujo->size()) + " ");
            s += d + "\nstream\n" + *o.flujo + "\nendstream\n";
        } else {
            s += o.diccionario + "\n";
        }
        s += "endobj\n";
    }
    size_t xref = s.size();
    s += "xref\n0 " + std::to_string(objetos.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t p : posiciones) {
        // A table entry is exactly 20 bytes, plus the final null here: 15 becomes "0000000015
        // 00000 n " and a line feed.
        char linea[21];
        std::snprintf(linea, sizeof linea, "%010zu 00000 n \n", p);
        s += linea;
    }
    s += "trailer\n<< /Size " + std::to_string(objetos.size() + 1) + " /Root 1 0 R " + trailer +
         " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return Bytes(s.begin(), s.end());
}

} // namespace prueba

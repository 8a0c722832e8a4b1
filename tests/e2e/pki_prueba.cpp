// For the window's signature runs: a test PKI with its loopback OCSP, CRL and time-stamp server,
// and a SoftHSM token holding the RSA identity and the intermediate, alive until standard input
// closes. Prints one line of JSON with the files and addresses: {"carpeta", "raiz", "cadena",
// "p12", "contrasena", "tsa", "softhsm2_conf", "pin"}.

#include "firma_prueba.h"

#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

int main() {
    try {
        prueba::PkiEnLinea pki;
        const auto &p = pki.pki();
        auto p12 = p.carpeta / "firmante.p12";
        prueba::escribir(p12,
                         p.p12("rsa", {"-name", "firmante", "-certfile", p.cadena().string()}));
        prueba::TokenPrueba token;
        token.identidad(p, "rsa", "01");
        token.certificado(p.crt("intermedia"), "02");
        nlohmann::ordered_json j{{"carpeta", p.carpeta.ruta().string()},
                                 {"raiz", p.crt("raiz").string()},
                                 {"cadena", p.cadena().string()},
                                 {"p12", p12.string()},
                                 {"contrasena", p.contrasena},
                                 {"tsa", pki.url() + "/tsa"},
                                 {"softhsm2_conf", (token.carpeta / "softhsm2.conf").string()},
                                 {"pin", token.pin}};
        std::cout << j.dump() << std::endl;
        std::string linea;
        while (std::getline(std::cin, linea)) {
        }
        return 0;
    } catch (const std::exception &e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}

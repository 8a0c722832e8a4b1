/*
 * Answers requests for page images: it parses the path and query, then queues a job that draws the
 * page as PNG on the engine thread. A request that cannot be parsed is answered on the calling
 * thread and never reaches the engine. Between drawing steps the job lets waiting commands run and
 * checks whether the view still wants the image. A guard shared with the job keeps the answer to
 * exactly one, even if the job is destroyed without running.
 */
#include "esquema_pagina.h"

#include "ordenes/documento.h"

#include <atomic>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <map>
#include <optional>

namespace plumara_app_lib {

namespace {

// Plain decimal: an optional "+", then digits only, within the type's range.
template <class T> std::optional<T> leer_entero(std::string_view s) {
    // "+7" reads as 7, while "+" alone, "-1" and "7 " give nothing.
    if (!s.empty() && s[0] == '+')
        s.remove_prefix(1);
    if (s.empty())
        return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        uint64_t d = static_cast<uint64_t>(c - '0');
        // Rearranged from v * 10 + d > max, which could itself overflow.
        if (v > (std::numeric_limits<uint64_t>::max() - d) / 10)
            return std::nullopt;
        v = v * 10 + d;
    }
    // The narrower type is checked last: 4294967296 fits the accumulator but is refused for
    // uint32_t.
    if (v > std::numeric_limits<T>::max())
        return std::nullopt;
    return static_cast<T>(v);
}

// `b` must be lower case, since only `a` is folded. The cast matters because tolower() is
// undefined for negative char values.
bool igual_sin_mayusculas(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i])
            return false;
    return true;
}

bool solo_digitos(std::string_view s) {
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A float in decimal or exponent form, or inf, infinity, nan in any case, with an optional sign.
std::optional<float> leer_real(std::string_view s) {
    // The grammar is checked on the unsigned remainder, while `s` keeps its sign for the final
    // conversion.
    std::string_view cuerpo = s;
    if (!cuerpo.empty() && (cuerpo[0] == '+' || cuerpo[0] == '-'))
        cuerpo.remove_prefix(1);
    if (igual_sin_mayusculas(cuerpo, "inf") || igual_sin_mayusculas(cuerpo, "infinity"))
        return (s[0] == '-' ? -1.0f : 1.0f) * std::numeric_limits<float>::infinity();
    if (igual_sin_mayusculas(cuerpo, "nan"))
        return std::numeric_limits<float>::quiet_NaN();
    std::string_view mantisa = cuerpo.substr(0, cuerpo.find_first_of("eE"));
    // A shorter mantissa means an "e" was found, so digits must follow it: "1e+3" passes and "1e"
    // does not.
    if (mantisa.size() < cuerpo.size()) {
        std::string_view exponente = cuerpo.substr(mantisa.size() + 1);
        if (!exponente.empty() && (exponente[0] == '+' || exponente[0] == '-'))
            exponente.remove_prefix(1);
        if (!solo_digitos(exponente))
            return std::nullopt;
    }
    size_t punto = mantisa.find('.');
    std::string_view entera = mantisa.substr(0, punto);
    std::string_view fraccion =
        punto == std::string_view::npos ? std::string_view() : mantisa.substr(punto + 1);
    // One side of the point may be empty, as in ".5" or "5.", but not both.
    if (entera.empty() && fraccion.empty())
        return std::nullopt;
    if ((!entera.empty() && !solo_digitos(entera)) ||
        (!fraccion.empty() && !solo_digitos(fraccion)))
        return std::nullopt;
    // The C locale, whatever the user's: its decimal separator is the point.
    static locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    // strtof_l needs a terminated string, which a view does not guarantee. It would also accept
    // hexadecimal and leading spaces, but the checks above have already refused them. A value too
    // large, such as 1e99, comes back as infinity.
    std::string texto(s);
    return strtof_l(texto.c_str(), nullptr, c);
}

// n + 1 as text, without wrapping at the top of the range.
std::string siguiente(uint64_t n) {
    return n == std::numeric_limits<uint64_t>::max() ? "18446744073709551616"
                                                     : std::to_string(n + 1);
}

// Owned through a shared_ptr by the queued job, so the destructor runs when the last copy of the
// job goes. It holds the engine handle because the destructor still needs it for the failure text.
struct Guarda {
    std::function<void(RespuestaPagina)> responder;
    std::shared_ptr<motor_hilo::HiloMotor> motor;
    std::atomic<bool> hecho{false};

    void responder_una_vez(RespuestaPagina r) {
        if (!hecho.exchange(true))
            responder(std::move(r));
    }
    // A job dropped unanswered: the engine has stopped.
    ~Guarda() {
        if (!hecho.exchange(true))
            responder(respuesta_error(500, motor->texto_sin_respuesta()));
    }
};

} // namespace

RespuestaPagina respuesta_error(int estado, const std::string &texto) {
    return {
        estado, "text/plain; charset=utf-8", {}, std::vector<uint8_t>(texto.begin(), texto.end())};
}

RespuestaPagina respuesta_png(std::vector<uint8_t> png) {
    // The application's page has a different origin from the image scheme, so its scripts can read
    // the image data only with the allow-origin header. The image may be reused from cache for an
    // hour.
    return {200,
            "image/png",
            {{"Cache-Control", "max-age=3600"}, {"Access-Control-Allow-Origin", "*"}},
            std::move(png)};
}

// "doc=3&p=0&esc=1.5&suave=0" gives document 3, its first page, scale 1.5, smoothing off. Names
// and values are compared as written, without percent-decoding, and unknown names are ignored.
std::variant<PeticionPagina, RespuestaPagina> leer_peticion_pagina(std::string_view ruta,
                                                                   std::string_view consulta) {
    if (ruta.empty())
        ruta = "/";
    if (ruta != "/pagina")
        return respuesta_error(404, "ruta desconocida");
    // Keys and values are views into the caller's text. Reassigning `consulta` below only narrows
    // a view, so the earlier entries stay valid.
    std::map<std::string_view, std::string_view> pares;
    while (!consulta.empty()) {
        size_t y = consulta.find('&');
        std::string_view par = consulta.substr(0, y);
        consulta = y == std::string_view::npos ? std::string_view() : consulta.substr(y + 1);
        size_t igual = par.find('=');
        if (igual == std::string_view::npos)
            continue;
        pares[par.substr(0, igual)] = par.substr(igual + 1); // the later value counts
    }
    auto valor = [&](std::string_view k) -> std::optional<std::string_view> {
        auto it = pares.find(k);
        if (it == pares.end())
            return std::nullopt;
        return it->second;
    };
    // A missing number and a malformed one are treated alike, and both end in the 400 answer.
    auto doc = valor("doc") ? leer_entero<uint32_t>(*valor("doc")) : std::nullopt;
    // Read with 64 bits so that a page number beyond 32 bits gets the "no existe" message from the
    // job instead of a 400.
    auto p = valor("p") ? leer_entero<uint64_t>(*valor("p")) : std::nullopt;
    if (!doc || !p)
        return respuesta_error(400, "faltan doc o p");
    PeticionPagina r;
    r.doc = *doc;
    r.p = *p;
    auto esc = valor("esc") ? leer_real(*valor("esc")) : std::nullopt;
    // A scale that is not a finite number counts as 1.
    r.esc = esc && std::isfinite(*esc) ? *esc : 1.0f;
    // Only the exact value "0" turns this off; an absent key or "false" leaves it on.
    r.suave = valor("suave") != std::optional<std::string_view>("0");
    return r;
}

void atender_pagina(std::shared_ptr<motor_hilo::HiloMotor> motor, std::string_view ruta,
                    std::string_view consulta, std::function<void(RespuestaPagina)> responder,
                    std::function<bool()> soltada) {
    auto leida = leer_peticion_pagina(ruta, consulta);
    if (auto *inmediata = std::get_if<RespuestaPagina>(&leida)) {
        responder(std::move(*inmediata));
        return;
    }
    // A copy holding plain numbers, so the job does not depend on the text behind `ruta` and
    // `consulta`, which may be gone when it runs.
    const PeticionPagina pet = std::get<PeticionPagina>(leida);
    auto guarda = std::make_shared<Guarda>();
    guarda->responder = std::move(responder);
    guarda->motor = motor;
    motor->encolar_imagen([guarda, pet, soltada = std::move(soltada)](motor_hilo::Motor &m) {
        RespuestaPagina r;
        auto ya_no = [&] { return soltada && soltada(); };
        // Checked before any drawing, because the view may have moved on while the job waited in
        // the queue.
        if (ya_no()) {
            guarda->responder_una_vez(respuesta_error(410, RESPUESTA_SOLTADA));
            return;
        }
        // A type of its own lets the catch clauses tell an abandoned drawing (410) from a failed
        // one (500).
        struct Abandonada {};
        // Between steps the commands that came meanwhile run; a dropped request stops here.
        plumara_core::exportar::Pasos pasos{[&] { return m.ordenes_en_espera() || ya_no(); },
                                            [&] {
                                                // The drop is tested before running commands, and
                                                // the condition above includes it too, so a dropped
                                                // request stops even when no command is waiting.
                                                if (ya_no())
                                                    throw Abandonada{};
                                                m.atender_ordenes();
                                            }};
        try {
            motor_hilo::Motor::Dibujo dibujo(m);
            // Must precede the cast below: 4294967296 would wrap to 0 and draw the first page. The
            // message shows the number plus one, as pages are counted from 0.
            if (pet.p > std::numeric_limits<uint32_t>::max()) {
                int total = m.doc(pet.doc).pdf.paginas();
                throw Error(formatear("la página {} no existe (el documento tiene {})",
                                      siguiente(pet.p), total));
            }
            auto pagina = comandos::pagina(m, pet.doc, static_cast<uint32_t>(pet.p));
            r = respuesta_png(comandos::render_pagina_png_con(pagina, pet.esc, pet.suave, &pasos));
        } catch (const Abandonada &) {
            r = respuesta_error(410, RESPUESTA_SOLTADA);
        } catch (const std::exception &e) {
            r = respuesta_error(500, plumara_core::texto_de(e));
        } catch (...) {
            r = respuesta_error(500, "error interno desconocido al dibujar la página");
        }
        // Answered after the try block, when `dibujo` has already been destroyed on success and
        // failure alike.
        guarda->responder_una_vez(std::move(r));
    });
}

} // namespace plumara_app_lib

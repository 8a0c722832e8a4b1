// plumara-x11: what the window manager would do, for the end-to-end tests under a bare Xvfb.
//   plumara-x11 ventanas   lists Plumara's mapped top-level windows: "id<TAB>title" per line
//   plumara-x11 cerrar     asks the main window to close (WM_DELETE_WINDOW), as its close button
//   does
//   plumara-x11 escribir TEXTO     types ASCII text into the open dialog with real key events
//   plumara-x11 captura RUTA       writes the whole screen as a PPM image (for failed runs)
//   plumara-x11 teclas K...        presses keys in the open dialog: "Return", "Escape", "Tab",
//                                  "ctrl+l", "ctrl+a" (keysym names, modifiers joined with "+")
//   plumara-x11 puntero X Y        moves the pointer to X, Y of the main window
//   plumara-x11 arrastrar X1 Y1 X2 Y2   drags with the left button from X1, Y1 to X2, Y2 of the
//                                  main window, in small steps as a hand would
//   plumara-x11 atender [TÍTULO]   returns once the program has handled every X event that
//                                  reached it before (asked through the main window, or the one
//                                  with this title)

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Ventana {
    Window id;
    std::string titulo;
    bool transitoria;
};

std::string titulo(Display *d, Window w) {
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom nombre = XInternAtom(d, "_NET_WM_NAME", False);
    Atom tipo;
    int formato;
    unsigned long n, resto;
    unsigned char *datos = nullptr;
    std::string r;
    if (XGetWindowProperty(d, w, nombre, 0, 1024, False, utf8, &tipo, &formato, &n, &resto,
                           &datos) == Success &&
        datos) {
        r.assign(reinterpret_cast<char *>(datos), n);
        XFree(datos);
    }
    return r;
}

std::vector<Ventana> ventanas(Display *d) {
    Window raiz, padre, *hijos = nullptr;
    unsigned int n = 0;
    std::vector<Ventana> r;
    if (!XQueryTree(d, DefaultRootWindow(d), &raiz, &padre, &hijos, &n))
        return r;
    for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, hijos[i], &a) || a.map_state != IsViewable)
            continue;
        XClassHint clase{};
        if (!XGetClassHint(d, hijos[i], &clase))
            continue;
        bool nuestra = clase.res_name && std::strcmp(clase.res_name, "plumara") == 0;
        XFree(clase.res_name);
        XFree(clase.res_class);
        if (!nuestra)
            continue;
        Window dueno = 0;
        bool transitoria = XGetTransientForHint(d, hijos[i], &dueno) && dueno != 0;
        r.push_back({hijos[i], titulo(d, hijos[i]), transitoria});
    }
    if (hijos)
        XFree(hijos);
    return r;
}

// How many top-level windows are on screen, whoever owns them.
size_t mapeadas(Display *d) {
    Window raiz, padre, *hijos = nullptr;
    unsigned int n = 0;
    size_t r = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &raiz, &padre, &hijos, &n))
        return 0;
    for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, hijos[i], &a) && a.map_state == IsViewable)
            ++r;
    }
    if (hijos)
        XFree(hijos);
    return r;
}

// Gives the dialog the keyboard focus (there is no window manager to do it) and puts the pointer
// over it. False when no dialog is open.
bool enfocar_dialogo(Display *d, const std::vector<Ventana> &lista) {
    for (const auto &v : lista) {
        if (!v.transitoria)
            continue;
        XWindowAttributes a;
        XGetWindowAttributes(d, v.id, &a);
        XRaiseWindow(d, v.id);
        XSetInputFocus(d, v.id, RevertToParent, CurrentTime);
        XWarpPointer(d, None, v.id, 0, 0, 0, 0, a.width / 2, a.height / 2);
        XSync(d, False);
        return true;
    }
    return false;
}

// Sends _NET_WM_PING to `w` and waits up to `ms` for the answer on the root window, as a window
// manager checks that a program is alive. The toolkit answers while it reads its events in order,
// and reads the next one only when it has handled the ones before: the answer means that every
// event that reached the program earlier (keys, clicks, a close request) has been handled.
// Set by the error handler: a window listed a moment ago may be gone (a dialog that closed), and
// Xlib's own handler would end this program for it.
int ultimo_error = 0;
int al_error_x(Display *, XErrorEvent *e) {
    ultimo_error = e->error_code;
    return 0;
}

enum class Atencion { atendida, desaparecida, sin_respuesta };

Atencion atender(Display *d, Window w, int ms) {
    Window raiz = DefaultRootWindow(d);
    Atom protocolos = XInternAtom(d, "WM_PROTOCOLS", False);
    Atom ping = XInternAtom(d, "_NET_WM_PING", False);
    // The answer goes to clients that select SubstructureNotify on the root; SubstructureRedirect
    // is left alone, or every window mapped meanwhile would wait for this program.
    XSelectInput(d, raiz, SubstructureNotifyMask);
    const long marca =
        static_cast<long>(std::chrono::steady_clock::now().time_since_epoch().count() & 0x7fffffff);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = protocolos;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(ping);
    e.xclient.data.l[1] = marca;
    e.xclient.data.l[2] = static_cast<long>(w);
    ultimo_error = 0;
    XSendEvent(d, w, False, NoEventMask, &e);
    XSync(d, False);
    if (ultimo_error == BadWindow)
        return Atencion::desaparecida;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        while (XPending(d)) {
            XEvent r;
            XNextEvent(d, &r);
            if (r.type == ClientMessage && r.xclient.message_type == protocolos &&
                static_cast<Atom>(r.xclient.data.l[0]) == ping && r.xclient.data.l[1] == marca)
                return Atencion::atendida;
        }
        const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(
                               limite - std::chrono::steady_clock::now())
                               .count();
        if (resta <= 0)
            return Atencion::sin_respuesta;
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, static_cast<int>(resta));
    }
}

void pulsar(Display *d, KeyCode k, bool abajo) {
    XTestFakeKeyEvent(d, k, abajo, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
}

// One key with modifiers, e.g. "ctrl+l", "shift+Tab", "a". Shift is added when the keysym sits on
// the key's shifted level.
bool combinacion(Display *d, const std::string &texto) {
    std::vector<KeyCode> mods;
    std::string resto = texto;
    for (size_t mas; (mas = resto.find('+')) != std::string::npos && mas + 1 < resto.size();) {
        std::string m = resto.substr(0, mas);
        resto = resto.substr(mas + 1);
        KeySym s = m == "ctrl"    ? XK_Control_L
                   : m == "shift" ? XK_Shift_L
                   : m == "alt"   ? XK_Alt_L
                                  : 0;
        if (!s)
            return false;
        mods.push_back(XKeysymToKeycode(d, s));
    }
    KeySym s = XStringToKeysym(resto.c_str());
    if (s == NoSymbol && resto.size() == 1)
        s = static_cast<unsigned char>(resto[0]);
    KeyCode k = s == NoSymbol ? 0 : XKeysymToKeycode(d, s);
    if (!k)
        return false;
    int por_tecla = 0;
    KeySym *mapa = XGetKeyboardMapping(d, k, 1, &por_tecla);
    bool con_mayus = por_tecla > 1 && mapa[0] != s && mapa[1] == s;
    XFree(mapa);
    if (con_mayus)
        mods.push_back(XKeysymToKeycode(d, XK_Shift_L));
    for (KeyCode m : mods)
        pulsar(d, m, true);
    pulsar(d, k, true);
    pulsar(d, k, false);
    for (auto it = mods.rbegin(); it != mods.rend(); ++it)
        pulsar(d, *it, false);
    return true;
}

// Names of the keysyms of printable ASCII characters that XStringToKeysym does not take as is.
std::string nombre_tecla(char c) {
    static const char *nombres[][2] = {
        {" ", "space"},      {"/", "slash"},      {".", "period"},     {"-", "minus"},
        {"_", "underscore"}, {":", "colon"},      {",", "comma"},      {"~", "asciitilde"},
        {"+", "plus"},       {"(", "parenleft"},  {")", "parenright"}, {"=", "equal"},
        {"@", "at"},         {"#", "numbersign"}, {"'", "apostrophe"}, {"\\", "backslash"},
    };
    for (auto &n : nombres)
        if (n[0][0] == c)
            return n[1];
    return std::string(1, c);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "uso: plumara-x11 ventanas|cerrar|cerrar-dialogo|escribir T|teclas "
                             "K…|pulsar TÍTULO K…|clic X Y|atender [TÍTULO]\n");
        return 2;
    }
    Display *d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "plumara-x11: no se puede abrir la pantalla\n");
        return 1;
    }
    XSetErrorHandler(al_error_x);
    const std::string orden = argv[1];
    auto lista = ventanas(d);
    int estado = 0;
    if (orden == "ventanas") {
        for (const auto &v : lista)
            std::printf("0x%lx\t%s%s\n", v.id, v.titulo.c_str(),
                        v.transitoria ? "\t(diálogo)" : "");
    } else if (orden == "cerrar" || orden == "cerrar-dialogo") {
        estado = 1;
        const bool dialogo = orden == "cerrar-dialogo";
        // "cerrar TÍTULO" closes the window with that title.
        const char *titulo_pedido = argc > 2 ? argv[2] : nullptr;
        for (const auto &v : lista) {
            if (v.transitoria != dialogo || (titulo_pedido && v.titulo != titulo_pedido))
                continue;
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = v.id;
            e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
            e.xclient.format = 32;
            e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
            e.xclient.data.l[1] = CurrentTime;
            XSendEvent(d, v.id, False, NoEventMask, &e);
            estado = 0;
            break;
        }
        if (estado)
            std::fprintf(stderr, "plumara-x11: no hay ventana de Plumara\n");
    } else if (orden == "captura" && argc == 3) {
        Window raiz = DefaultRootWindow(d);
        XWindowAttributes a;
        XGetWindowAttributes(d, raiz, &a);
        XImage *img = XGetImage(d, raiz, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
        FILE *f = img ? std::fopen(argv[2], "wb") : nullptr;
        if (!f) {
            std::fprintf(stderr, "plumara-x11: no se pudo capturar la pantalla\n");
            estado = 1;
        } else {
            std::fprintf(f, "P6\n%d %d\n255\n", a.width, a.height);
            for (int y = 0; y < a.height; ++y)
                for (int x = 0; x < a.width; ++x) {
                    unsigned long p = XGetPixel(img, x, y);
                    unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16),
                                            static_cast<unsigned char>(p >> 8),
                                            static_cast<unsigned char>(p)};
                    std::fwrite(rgb, 1, 3, f);
                }
            std::fclose(f);
        }
        if (img)
            XDestroyImage(img);
    } else if (orden == "escribir" || orden == "teclas") {
        int evento, error, mayor, menor;
        if (!XTestQueryExtension(d, &evento, &error, &mayor, &menor)) {
            std::fprintf(stderr, "plumara-x11: la pantalla no tiene XTest\n");
            estado = 1;
        } else if (!enfocar_dialogo(d, lista)) {
            std::fprintf(stderr, "plumara-x11: no hay ningún diálogo abierto\n");
            estado = 1;
        } else {
            std::vector<std::string> teclas;
            if (orden == "teclas")
                teclas.assign(argv + 2, argv + argc);
            else if (argc > 2)
                for (char c : std::string(argv[2]))
                    teclas.push_back(nombre_tecla(c));
            for (const auto &t : teclas) {
                if (!combinacion(d, t)) {
                    std::fprintf(stderr, "plumara-x11: tecla desconocida «%s»\n", t.c_str());
                    estado = 2;
                    break;
                }
            }
        }
    } else if (orden == "pulsar" && argc >= 4) {
        // Keys to the window with this exact title, as the keyboard would send them.
        int evento, error, mayor, menor;
        const Ventana *destino = nullptr;
        for (const auto &v : lista)
            if (v.titulo == argv[2])
                destino = &v;
        if (!destino || !XTestQueryExtension(d, &evento, &error, &mayor, &menor)) {
            std::fprintf(stderr, "plumara-x11: no hay ventana «%s» o XTest\n", argv[2]);
            estado = 1;
        } else {
            XRaiseWindow(d, destino->id);
            XSetInputFocus(d, destino->id, RevertToParent, CurrentTime);
            XSync(d, False);
            // The keys go once the program has taken the focus.
            atender(d, destino->id, 20000);
            for (int i = 3; i < argc; ++i) {
                if (!combinacion(d, argv[i])) {
                    std::fprintf(stderr, "plumara-x11: tecla desconocida «%s»\n", argv[i]);
                    estado = 2;
                    break;
                }
            }
        }
    } else if ((orden == "puntero" && argc == 4) || (orden == "arrastrar" && argc == 6) ||
               (orden == "clic" && argc == 4)) {
        // The main window is the one titled "Plumara" (the help window may be open too).
        const Ventana *principal = nullptr;
        for (const auto &v : lista)
            if (!v.transitoria && (!principal || v.titulo == "Plumara"))
                principal = &v;
        int evento, error, mayor, menor;
        if (!principal || !XTestQueryExtension(d, &evento, &error, &mayor, &menor)) {
            std::fprintf(stderr, "plumara-x11: no hay ventana principal o XTest\n");
            estado = 1;
        } else {
            int ox = 0, oy = 0;
            Window hijo;
            XTranslateCoordinates(d, principal->id, DefaultRootWindow(d), 0, 0, &ox, &oy, &hijo);
            auto mover = [&](double x, double y) {
                XTestFakeMotionEvent(d, -1, ox + static_cast<int>(x), oy + static_cast<int>(y),
                                     CurrentTime);
                XFlush(d);
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            };
            const double x1 = std::atof(argv[2]), y1 = std::atof(argv[3]);
            mover(x1, y1);
            if (orden == "clic") {
                XTestFakeButtonEvent(d, 1, True, CurrentTime);
                XFlush(d);
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
                XTestFakeButtonEvent(d, 1, False, CurrentTime);
                XFlush(d);
                atender(d, principal->id, 20000);
            }
            if (orden == "arrastrar") {
                const double x2 = std::atof(argv[4]), y2 = std::atof(argv[5]);
                const size_t antes = mapeadas(d);
                XTestFakeButtonEvent(d, 1, True, CurrentTime);
                XFlush(d);
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                // A few pixels first, so the drag starts near where the button went down.
                for (int k = 1; k <= 5; ++k)
                    mover(x1 + 2 * k, y1 + k);
                // The toolkit sets up its drag on the first moves and shows the dragged image in a
                // window of its own: the rest of the way goes once that is there.
                const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (mapeadas(d) <= antes && std::chrono::steady_clock::now() < limite)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (mapeadas(d) <= antes)
                    std::fprintf(stderr, "plumara-x11: no se vio la imagen del arrastre\n");
                const int pasos = 30;
                for (int k = 1; k <= pasos; ++k)
                    mover(x1 + (x2 - x1) * k / pasos, y1 + (y2 - y1) * k / pasos);
                for (int k = 0; k < 5; ++k)
                    mover(x2, y2);
                XTestFakeButtonEvent(d, 1, False, CurrentTime);
                XFlush(d);
                atender(d, principal->id, 20000);
            }
        }
    } else if (orden == "atender") {
        // One program owns every window listed: any of them answers for all (the main one, or
        // the one titled as asked). When the one asked closes meanwhile, another answers.
        auto r = Atencion::desaparecida;
        std::string quien;
        for (int vez = 0; vez < 5 && r == Atencion::desaparecida; ++vez) {
            if (vez > 0)
                lista = ventanas(d);
            const Ventana *destino = nullptr;
            for (const auto &v : lista)
                if (argc > 2 && vez == 0 ? v.titulo == argv[2] : !destino || v.titulo == "Plumara")
                    destino = &v;
            if (!destino)
                break;
            quien = destino->titulo;
            r = atender(d, destino->id, 20000);
        }
        if (r == Atencion::desaparecida) {
            std::fprintf(stderr, "plumara-x11: no hay ventana que atienda\n");
            estado = 1;
        } else if (r == Atencion::sin_respuesta) {
            std::fprintf(stderr, "plumara-x11: «%s» no atendió\n", quien.c_str());
            estado = 1;
        }
    } else {
        std::fprintf(stderr, "plumara-x11: orden desconocida «%s»\n", orden.c_str());
        estado = 2;
    }
    XCloseDisplay(d);
    return estado;
}

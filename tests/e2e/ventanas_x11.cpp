// plumara-x11: what the window manager would do, for the end-to-end tests under a bare Xvfb.
//   plumara-x11 ventanas   lists Plumara's mapped top-level windows: "id<TAB>title" per line
//   plumara-x11 cerrar     asks the main window to close (WM_DELETE_WINDOW), as its close button
//   does

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <string>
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

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "uso: plumara-x11 ventanas|cerrar|cerrar-dialogo\n");
        return 2;
    }
    Display *d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "plumara-x11: no se puede abrir la pantalla\n");
        return 1;
    }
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
        for (const auto &v : lista) {
            if (v.transitoria != dialogo)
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
    } else {
        std::fprintf(stderr, "plumara-x11: orden desconocida «%s»\n", orden.c_str());
        estado = 2;
    }
    XCloseDisplay(d);
    return estado;
}

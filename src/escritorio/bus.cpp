// The application class: a GtkApplication whose D-Bus `Open` calls are filtered before GIO reads
// them.

#include "interno.h"
#include "rutas.h"

#include <gtk/gtk.h>

#include <vector>

namespace plumara_escritorio::interno {

namespace {

// GIO turns the addresses of a D-Bus `Open` into files and drops their host on the way, so
// "file://otro/x.pdf" would arrive as the local /x.pdf. The call is filtered while it is still
// text: addresses that are not local files leave it before GIO sees it. Runs on GDBus's thread.
GDBusMessage *filtrar_abrir(GDBusConnection *, GDBusMessage *mensaje, gboolean entrante, gpointer) {
    if (!entrante || g_dbus_message_get_message_type(mensaje) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
        g_strcmp0(g_dbus_message_get_member(mensaje), "Open") != 0)
        return mensaje;
    const char *interfaz = g_dbus_message_get_interface(mensaje);
    if (g_strcmp0(interfaz, "org.freedesktop.Application") != 0 &&
        g_strcmp0(interfaz, "org.gtk.Application") != 0)
        return mensaje;
    GVariant *cuerpo = g_dbus_message_get_body(mensaje);
    if (!cuerpo || !g_variant_is_of_type(cuerpo, G_VARIANT_TYPE_TUPLE) ||
        g_variant_n_children(cuerpo) == 0)
        return mensaje;
    GVariant *uris = g_variant_get_child_value(cuerpo, 0);
    if (!g_variant_is_of_type(uris, G_VARIANT_TYPE_STRING_ARRAY)) {
        g_variant_unref(uris);
        return mensaje;
    }
    GVariantBuilder locales;
    g_variant_builder_init(&locales, G_VARIANT_TYPE_STRING_ARRAY);
    size_t n = g_variant_n_children(uris), quedan = 0;
    for (size_t i = 0; i < n; ++i) {
        const char *uri = nullptr;
        g_variant_get_child(uris, i, "&s", &uri);
        if (ruta_de_uri_archivo(uri)) {
            g_variant_builder_add(&locales, "s", uri);
            ++quedan;
        }
    }
    g_variant_unref(uris);
    if (quedan == n) {
        g_variant_builder_clear(&locales);
        return mensaje;
    }
    GError *error = nullptr;
    GDBusMessage *copia = g_dbus_message_copy(mensaje, &error);
    g_object_unref(mensaje);
    if (!copia) {
        g_variant_builder_clear(&locales);
        g_clear_error(&error);
        return nullptr; // dropped rather than passed on whole
    }
    cuerpo = g_dbus_message_get_body(copia);
    size_t m = g_variant_n_children(cuerpo);
    std::vector<GVariant *> hijos;
    hijos.push_back(g_variant_builder_end(&locales));
    for (size_t i = 1; i < m; ++i)
        hijos.push_back(g_variant_get_child_value(cuerpo, i));
    g_dbus_message_set_body(copia, g_variant_new_tuple(hijos.data(), hijos.size()));
    for (size_t i = 1; i < m; ++i)
        g_variant_unref(hijos[i]);
    return copia;
}

// The application class with the filter in place before the bus name is taken, so no `Open`
// reaches GIO unfiltered.
struct AplicacionPlumara {
    GtkApplication padre;
};
struct AplicacionPlumaraClass {
    GtkApplicationClass padre;
};
G_DEFINE_TYPE(AplicacionPlumara, aplicacion_plumara, GTK_TYPE_APPLICATION)

guint FILTRO_ABRIR = 0;

gboolean registrar_en_bus(GApplication *app, GDBusConnection *conexion, const gchar *ruta,
                          GError **error) {
    FILTRO_ABRIR = g_dbus_connection_add_filter(conexion, filtrar_abrir, nullptr, nullptr);
    return G_APPLICATION_CLASS(aplicacion_plumara_parent_class)
        ->dbus_register(app, conexion, ruta, error);
}

void salir_del_bus(GApplication *app, GDBusConnection *conexion, const gchar *ruta) {
    if (FILTRO_ABRIR) {
        g_dbus_connection_remove_filter(conexion, FILTRO_ABRIR);
        FILTRO_ABRIR = 0;
    }
    G_APPLICATION_CLASS(aplicacion_plumara_parent_class)->dbus_unregister(app, conexion, ruta);
}

void aplicacion_plumara_class_init(AplicacionPlumaraClass *clase) {
    G_APPLICATION_CLASS(clase)->dbus_register = registrar_en_bus;
    G_APPLICATION_CLASS(clase)->dbus_unregister = salir_del_bus;
}

void aplicacion_plumara_init(AplicacionPlumara *) {}

} // namespace

GtkApplication *nueva_aplicacion(const char *identificador) {
    return GTK_APPLICATION(
        g_object_new(aplicacion_plumara_get_type(), "application-id", identificador, "flags",
                     static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE |
                                                    G_APPLICATION_HANDLES_OPEN),
                     nullptr));
}

} // namespace plumara_escritorio::interno

// Asks the Wayland compositor for an activation token, as a launcher does, and prints it.
#include "xdg-activation-v1-client-protocol.h"

#include <stdio.h>
#include <string.h>
#include <wayland-client.h>

// Set by global during the roundtrip in main; still null afterwards when the compositor did not
// announce the interface.
static struct xdg_activation_v1* activation;
// Empty until done has run, which is what main's loop waits for.
static char token[256];

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                   uint32_t version) {
    (void)data;
    (void)version;
    // Binds version 1 whatever higher version is announced, as nothing newer is used here.
    if (strcmp(interface, xdg_activation_v1_interface.name) == 0)
        activation = wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1);
}
static void globalRemove(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}
static const struct wl_registry_listener registryListener = {global, globalRemove};

static void done(void* data, struct xdg_activation_token_v1* t, const char* given) {
    (void)data;
    (void)t;
    // A token longer than 255 bytes is cut, and the text stays terminated.
    snprintf(token, sizeof token, "%s", given);
}
static const struct xdg_activation_token_v1_listener tokenListener = {done};

int main(void) {
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "activationtoken: no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, NULL);
    // Returns once the compositor has handled the registry request, so its globals have been
    // announced by then.
    wl_display_roundtrip(display);
    if (!activation) {
        fprintf(stderr, "activationtoken: the compositor has no xdg_activation_v1\n");
        return 1;
    }
    struct xdg_activation_token_v1* t = xdg_activation_v1_get_activation_token(activation);
    // Attached before events are dispatched, or the token's done event would find no listener.
    xdg_activation_token_v1_add_listener(t, &tokenListener, NULL);
    xdg_activation_token_v1_commit(t);
    // Dispatching also sends the buffered commit, then blocks for events. A lost connection gives
    // -1 and ends the loop with token empty, hence exit status 1.
    while (!token[0] && wl_display_dispatch(display) >= 0) {
    }
    xdg_activation_token_v1_destroy(t);
    xdg_activation_v1_destroy(activation);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (!token[0])
        return 1;
    printf("%s\n", token);
    return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the compositor offers the layer shell: one round trip over a connection of our own,
// before the toolkit opens its own.
#include "registry_probe.h"

#include "../platform_log.h"

#include <QtGlobal>

#include <wayland-client.h>

#include <cstring>

namespace tevaro::platform::layer_shell {

namespace {

void global_added(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
    if (std::strcmp(interface, "zwlr_layer_shell_v1") == 0)
        *static_cast<bool*>(data) = true;
}

void global_removed(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registry_listener = {global_added, global_removed};

} // namespace

bool compositor_offers_layer_shell() {
    // A socket handed over by the parent is for the toolkit's one connection alone.
    if (qEnvironmentVariableIsSet("WAYLAND_SOCKET"))
        return false;
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        qCInfo(platform_log) << "no Wayland connection for the registry";
        return false;
    }
    bool offered = false;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &offered);
    const bool answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (!answered) {
        qCInfo(platform_log) << "the compositor's registry did not answer";
        return false;
    }
    qCInfo(platform_log) << "the compositor" << (offered ? "offers" : "does not offer")
                         << "the layer shell";
    return offered;
}

} // namespace tevaro::platform::layer_shell

// Platform steps of start-up: Windows layer, X11 layer, or nothing.
#include "platform.h"

#include "../companion/manual_watcher.h"
#include "key_state.h"
#include "kwin/session.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstring>

#ifdef _WIN32
#include "win/win_layer.h"
#else
#ifdef TEVARO_HAVE_X11
#include "x11/mutter_pass_through.h"
#include "x11/x11_overlay.h"
#endif
#ifdef TEVARO_HAVE_LAYER_SHELL
#include "layer_shell/layer_overlay.h"
#endif
#endif

namespace tevaro {

#ifdef _WIN32
namespace {

class User32KeySource : public KeyStateSource {
public:
    explicit User32KeySource(win::AsyncKeyStateFn fn) : fn_(fn) {}
    std::uint16_t async_key_state(int virtual_key) override {
        return static_cast<std::uint16_t>(fn_(virtual_key));
    }

private:
    win::AsyncKeyStateFn fn_;
};

} // namespace

std::unique_ptr<KeyStateSource> platform_key_source() {
    void* user32 = win::load_user32();
    if (user32 == nullptr)
        return nullptr;
    win::AsyncKeyStateFn fn = win::resolve_async_key_state(user32);
    if (fn == nullptr)
        return nullptr;
    return std::make_unique<User32KeySource>(fn);
}
#elif defined(TEVARO_HAVE_X11)
std::unique_ptr<KeyStateSource> platform_key_source() {
    return x11::escape_key_source();
}
#else
// macOS and the like offer no global key state to poll: the watcher stays inert.
std::unique_ptr<KeyStateSource> platform_key_source() {
    return nullptr;
}
#endif

namespace platform {

void silence_output() {
#ifdef _WIN32
    win::silence_standard_output();
#endif
}

void choose_display_platform(int argc, char** argv, SessionKind kind, bool layer_shell) {
#if !defined(_WIN32) && !defined(__APPLE__)
    // The overlay paints with the raster engine only; loading a GL stack would cost about
    // 50 MB of resident memory for nothing.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", QByteArrayLiteral("none"));
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0 ||
            std::strncmp(argv[i], "-platform=", 10) == 0)
            return;
    }
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return;
    const bool wayland =
        wayland_session(qgetenv("XDG_SESSION_TYPE"), qEnvironmentVariableIsSet("WAYLAND_DISPLAY"));
    if (kind == SessionKind::PlasmaWayland && layer_shell) {
        // KWin gives an XWayland window every click over it; a layer surface it passes over.
        // XWayland still, should the Wayland connection fail.
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("wayland;xcb"));
        // There is no integration of that name: the Wayland platform then draws through shared
        // memory alone, without loading EGL (about 54 MB resident). It says so on stderr.
        if (!qEnvironmentVariableIsSet("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION"))
            qputenv("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION", QByteArrayLiteral("none"));
#ifdef TEVARO_HAVE_LAYER_SHELL
        layer_shell::request();
#endif
        return;
    }
    if (wayland && qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
#else
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    Q_UNUSED(kind);
    Q_UNUSED(layer_shell);
#endif
}

void prepare_overlay(ManualWatcher& window) {
#ifdef _WIN32
    // A window covering a whole screen otherwise counts as a full-screen application.
    win::mark_not_fullscreen(reinterpret_cast<void*>(window.winId()));
#else
#ifdef TEVARO_HAVE_LAYER_SHELL
    layer_shell::prepare_overlay(window);  // only on the Wayland platform
#endif
#ifdef TEVARO_HAVE_X11
    x11::prepare_overlay(window);          // only on X11
    x11::pass_clicks_under_mutter(window); // only through XWayland under mutter
#endif
    Q_UNUSED(window);
#endif
}

bool layer_shell_available() {
#ifdef TEVARO_HAVE_LAYER_SHELL
    return layer_shell::available();
#else
    return false;
#endif
}

} // namespace platform
} // namespace tevaro

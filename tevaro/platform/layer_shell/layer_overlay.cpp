// SPDX-License-Identifier: GPL-3.0-or-later
// The overlay's layer surfaces: empty input region, no keyboard.
//
// KWin and sway hand pointer events for an XWayland window to it wherever the window is,
// whatever its X11 input shape, bounding shape or window type says; a layer surface whose
// input region is empty is passed over. The layer shell also keeps the overlay above every normal window
// and over panels, which an XWayland window cannot ask for.
#include "layer_overlay.h"

#include <LayerShellQt/Shell>
#include <LayerShellQt/Window>

#include <QByteArray>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QRegion>
#include <QScreen>
#include <QStringList>
#include <QWindow>

#include <type_traits>

namespace tevaro::platform::layer_shell {

namespace {

// LayerShellQt 6.1 and later choose the output through a screen configuration and dropped
// setDesiredOutput (gone in 6.3); 5.27 and 6.0 have only the latter. Told apart by the API
// itself rather than by version numbers.
template <typename W, typename = void>
struct has_screen_configuration : std::false_type {};
template <typename W>
struct has_screen_configuration<W, std::void_t<decltype(&W::setScreenConfiguration)>>
    : std::true_type {};

// Without it the compositor puts the surface on the output it sees as active, whichever that is.
template <typename W>
void put_on_screen(W& layer, QScreen* screen) {
    if constexpr (has_screen_configuration<W>::value) {
        // The window's own screen, set before the surface is made.
        Q_UNUSED(screen);
        layer.setScreenConfiguration(W::ScreenFromQWindow);
    } else {
        layer.setDesiredOutput(screen);
    }
}

QStringList plugin_dirs() {
    QStringList dirs;
    // Where the toolkit looks too: its own plugin folder, then QT_PLUGIN_PATH.
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    dirs << QLibraryInfo::path(QLibraryInfo::PluginsPath);
#else
    dirs << QLibraryInfo::location(QLibraryInfo::PluginsPath);
#endif
    const QString extra = qEnvironmentVariable("QT_PLUGIN_PATH");
    if (!extra.isEmpty())
        dirs << extra.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return dirs;
}

bool plugin_installed(const QString& relative) {
    const QStringList dirs = plugin_dirs();
    for (const QString& dir : dirs) {
        if (QFileInfo::exists(dir + QLatin1Char('/') + relative))
            return true;
    }
    return false;
}

} // namespace

bool layer_shell_available() {
    // Both come in packages of their own: without the platform the toolkit would not start,
    // without the integration the window would get no surface role and never show.
    return plugin_installed(QStringLiteral("platforms/libqwayland-generic.so")) &&
           plugin_installed(QStringLiteral("wayland-shell-integration/liblayer-shell.so"));
}

void request_layer_shell() {
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // Qt 5's Wayland platform takes one shell integration for all windows, from the environment.
    LayerShellQt::Shell::useLayerShell();
#endif
    // Later versions choose per window: LayerShellQt::Window::get before the window shows.
}

void make_layer_surface(QWindow* handle, QScreen* screen) {
    if (!handle)
        return;
    if (screen)
        handle->setScreen(screen);
    LayerShellQt::Window* layer = LayerShellQt::Window::get(handle);
    if (!layer)
        return;
    put_on_screen(*layer, screen);
    // Above normal windows and the panels, which sit on the top layer.
    layer->setLayer(LayerShellQt::Window::LayerOverlay);
    layer->setAnchors(LayerShellQt::Window::Anchors(
        LayerShellQt::Window::AnchorTop | LayerShellQt::Window::AnchorBottom |
        LayerShellQt::Window::AnchorLeft | LayerShellQt::Window::AnchorRight));
    // -1: not pushed aside by the panels' reserved edges; the overlay covers the whole output.
    layer->setExclusiveZone(-1);
    layer->setKeyboardInteractivity(LayerShellQt::Window::KeyboardInteractivityNone);
    layer->setScope(QStringLiteral("tevaro"));
    // The Wayland platform ignores Qt::WindowTransparentForInput and turns the window's mask
    // into its input region, an empty mask into "everywhere": one pixel outside the surface
    // leaves the input region empty, and every click goes to the windows beneath.
    handle->setMask(QRegion(-1, -1, 1, 1));
}

} // namespace tevaro::platform::layer_shell

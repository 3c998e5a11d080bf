// Plasma Wayland side of the overlay: layer surfaces, one per output, empty input region, no
// keyboard.
//
// KWin hands pointer events for an XWayland window to it wherever the window is, whatever its
// X11 input shape, bounding shape or window type says; a layer surface whose input region
// is empty is passed over. The layer shell also keeps the overlay above every normal window
// and over panels, which an XWayland window cannot ask for.
#include "layer_overlay.h"

#include "../../companion/manual_watcher.h"
#include "../../companion/painting.h"

#include <LayerShellQt/Shell>
#include <LayerShellQt/Window>

#include <QByteArray>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QStringList>
#include <QWindow>

#include <algorithm>

namespace tevaro::platform::kwin {

namespace {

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

void make_layer_surface(QWidget& window, QScreen* screen) {
    window.winId(); // the toolkit's window, still without a surface role
    QWindow* handle = window.windowHandle();
    if (!handle)
        return;
    if (screen)
        handle->setScreen(screen);
    LayerShellQt::Window* layer = LayerShellQt::Window::get(handle);
    if (!layer)
        return;
    // Without it KWin puts the surface on the output it sees as active, whichever that is.
    layer->setDesiredOutput(screen);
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

// One screen's overlay: draws the part of the companion's picture that lies on its screen.
class ScreenOverlay : public QWidget {
public:
    ScreenOverlay(ManualWatcher& companion, QScreen* screen)
        : QWidget(nullptr), companion_(companion), screen_(screen) {
        // As the companion's own window is set up.
        setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool |
                       Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
        setAttribute(Qt::WA_TranslucentBackground, true);
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        setAttribute(Qt::WA_ShowWithoutActivating, true);
        setGeometry(screen->geometry());
        make_layer_surface(*this, screen);
        show();
    }

    QScreen* screen_of() const { return screen_; }
    // Where this screen lies in the picture's coordinates.
    QPoint origin() const { return screen_->geometry().topLeft() - companion_.v.topLeft(); }

    void frame(const Scene& next) {
        const QRegion region = tracker_.frame_region(next).translated(-origin());
        if (!region.isEmpty())
            update(region);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-origin());
        const QSize whole = companion_.v.size();
        const Scene drawn = companion_.paint(p, whole.width(), whole.height());
        p.end();
        tracker_.painted(event->region().translated(origin()), drawn);
    }

private:
    ManualWatcher& companion_;
    QScreen* screen_;
    RepaintTracker tracker_;
};

ScreenOverlays::ScreenOverlays(ManualWatcher& window) : window_(window) {
    window_.screens_observer = [this](const Screens&) { follow(); };
    follow();
}

ScreenOverlays::~ScreenOverlays() {
    window_.screens_observer = nullptr;
    window_.set_window_part(QRect());
}

void ScreenOverlays::frame(const Scene& next) {
    for (const std::unique_ptr<ScreenOverlay>& o : others_)
        o->frame(next);
}

void ScreenOverlays::follow() {
    QWindow* handle = window_.windowHandle();
    QScreen* own = handle ? handle->screen() : nullptr;
    const QList<QScreen*> screens = QGuiApplication::screens();
    // Overlays of screens that went go with them; the window keeps its surface.
    others_.erase(std::remove_if(others_.begin(), others_.end(),
                                 [&](const std::unique_ptr<ScreenOverlay>& o) {
                                     return !screens.contains(o->screen_of()) ||
                                            o->screen_of() == own;
                                 }),
                  others_.end());
    for (QScreen* s : screens) {
        const bool covered = s == own || std::any_of(others_.begin(), others_.end(),
                                                     [s](const std::unique_ptr<ScreenOverlay>& o) {
                                                         return o->screen_of() == s;
                                                     });
        if (!covered)
            others_.push_back(std::make_unique<ScreenOverlay>(window_, s));
    }
    // On one screen the window covers the whole picture, as it always has.
    window_.set_window_part(
        others_.empty() || !own ? QRect() : own->geometry().translated(-window_.v.topLeft()));
    for (const std::unique_ptr<ScreenOverlay>& o : others_)
        o->update();
}

} // namespace tevaro::platform::kwin

// SPDX-License-Identifier: GPL-3.0-or-later
// The overlays of the screens one window cannot show, against an overlay host of the test's
// own: which screens get one, where the window and each overlay are placed, what part of the
// picture the window keeps, and their showing with the window; and the companion's window as
// such a host.
#include "tevaro/companion/manual_watcher.h"
#include "tevaro/platform/overlay_host.h"
#include "tevaro/platform/screen_overlays.h"

#include "offscreen_screens.h"

#include <QApplication>
#include <QRect>
#include <QScreen>
#include <QWindow>
#include <QtTest>

#include <algorithm>
#include <map>
#include <vector>

using tevaro::FrameHook;
using tevaro::OwnSurface;
using tevaro::Scene;
using tevaro::Screen;
using tevaro::Screens;
using tevaro::platform::OverlayDesktop;
using tevaro::platform::OverlayHost;
using tevaro::platform::ScreenOverlay;
using tevaro::platform::ScreenOverlays;

namespace {

// Three screens side by side, the right one at 2x.
const QRect LEFT(0, 0, 1280, 1024);
const QRect MIDDLE(1280, 0, 1024, 768);
const QRect RIGHT(2304, 0, 1024, 768);
const QRect ALL = LEFT.united(MIDDLE).united(RIGHT);
const char* SCREENS = R"({"screens": [
  {"name": "left", "x": 0, "y": 0, "width": 1280, "height": 1024, "dpr": 1},
  {"name": "middle", "x": 1280, "y": 0, "width": 1024, "height": 768, "dpr": 1},
  {"name": "right", "x": 2304, "y": 0, "width": 1024, "height": 768, "dpr": 2}]})";

QScreen* screen_named(const QString& name) {
    for (QScreen* s : QGuiApplication::screens()) {
        if (s->name() == name)
            return s;
    }
    return nullptr;
}

// What a screen's overlay was asked to do, kept by the host after the overlay went.
struct OverlayLog {
    QRect placed;
    bool shown = false;
    int updates = 0;
    int frames = 0;
    bool prepared = false;
    bool gone = false;
};

class FakeOverlay : public ScreenOverlay {
public:
    FakeOverlay(QScreen* screen, QPoint origin, OverlayLog& log)
        : screen_(screen), origin_(origin), log_(log) {}
    ~FakeOverlay() override { log_.gone = true; }
    QScreen* screen_of() const override { return screen_; }
    QPoint origin() const override { return origin_; }
    QWindow* native_window() override { return nullptr; }
    void set_own_surface(std::unique_ptr<OwnSurface>) override {}
    void set_native(std::unique_ptr<FrameHook>) override {}
    void place(const QRect& geometry) override { log_.placed = geometry; }
    void set_shown(bool shown) override { log_.shown = shown; }
    void update_all() override { ++log_.updates; }
    void frame(const Scene&) override { ++log_.frames; }

private:
    QScreen* screen_;
    QPoint origin_;
    OverlayLog& log_;
};

class FakeHost : public OverlayHost {
public:
    // The window on `own`; the picture of `screens`.
    FakeHost(QScreen* own, Screens screens) : screens_(std::move(screens)) {
        window_.setScreen(own);
        for (const Screen& s : screens_)
            area_ = area_.united(s.geometry);
    }

    QWindow* native_window() override { return &window_; }
    QSize window_size() const override { return placed.size(); }
    bool shown() const override { return shown_; }
    void repaint_now() override {}
    void place(const QRect& geometry) override { placed = geometry; }
    Scene current_scene() override { return Scene(); }
    QRect picture_area() const override { return area_; }
    const Screens& picture_screens() const override { return screens_; }
    void set_window_part(const QRect& p) override { part = p; }
    QRect window_part() const override { return part; }
    void set_frame_hook(FrameHook* hook) override { hook_ = hook; }
    FrameHook* frame_hook() const override { return hook_; }
    void set_cursor_source(std::shared_ptr<tevaro::CursorSource>) override {}
    void set_own_surface(std::unique_ptr<OwnSurface>) override {}
    void set_screens_observer(std::function<void(const Screens&)> o) override {
        screens_observer = std::move(o);
    }
    void set_shown_observer(std::function<void(bool)> o) override { shown_observer = std::move(o); }
    std::unique_ptr<ScreenOverlay> make_screen_overlay(QScreen* screen) override {
        ++made;
        OverlayLog& log = logs[screen->name()];
        log = OverlayLog();
        return std::make_unique<FakeOverlay>(screen, screen->geometry().topLeft() - area_.topLeft(),
                                             log);
    }

    // As the program shows or hides the window.
    void show_window(bool shown) {
        shown_ = shown;
        if (shown_observer)
            shown_observer(shown);
    }

    // The overlays made, by screen name, the last one of each.
    std::map<QString, OverlayLog> logs;
    int made = 0;
    QRect placed;
    QRect part;
    std::function<void(const Screens&)> screens_observer;
    std::function<void(bool)> shown_observer;

private:
    QWindow window_;
    Screens screens_;
    QRect area_;
    bool shown_ = false;
    FrameHook* hook_ = nullptr;
};

Screens picture(double right_ratio) {
    Screens s{tevaro::whole_screen(LEFT), tevaro::whole_screen(MIDDLE),
              tevaro::whole_screen(RIGHT)};
    s[2].device_ratio = right_ratio;
    return s;
}

// The names of the screens that have an overlay now, sorted.
QStringList live(const FakeHost& host) {
    QStringList names;
    for (const auto& [name, log] : host.logs) {
        if (!log.gone)
            names << name;
    }
    return names;
}

} // namespace

class TestScreenOverlays : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::screens().size(), 3);
        QCOMPARE(QGuiApplication::primaryScreen()->name(), QString("left"));
    }

    void which_screens_data() {
        QTest::addColumn<bool>("x11");           // one window while the scales agree, placed
        QTest::addColumn<double>("right_ratio"); // as the picture's screens have it
        QTest::addColumn<QString>("own");        // the window's screen
        QTest::addColumn<QStringList>("others");
        QTest::addColumn<QRect>("part");   // the window's part, picture coordinates
        QTest::addColumn<QRect>("placed"); // where the window goes; null: not placed
        QTest::newRow("layer_on_left")
            << false << 1.0 << "left" << QStringList{"middle", "right"} << LEFT << QRect();
        QTest::newRow("layer_on_middle")
            << false << 2.0 << "middle" << QStringList{"left", "right"} << MIDDLE << QRect();
        QTest::newRow("x11_one_scale")
            << true << 1.0 << "middle" << QStringList{} << QRect() << ALL;
        // The primary keeps the window, whatever screen the toolkit put it on.
        QTest::newRow("x11_mixed")
            << true << 2.0 << "middle" << QStringList{"middle", "right"} << LEFT << LEFT;
    }

    void which_screens() {
        QFETCH(bool, x11);
        QFETCH(double, right_ratio);
        QFETCH(QString, own);
        QFETCH(QStringList, others);
        QFETCH(QRect, part);
        QFETCH(QRect, placed);
        FakeHost host(screen_named(own), picture(right_ratio));
        OverlayDesktop desktop;
        desktop.only_for_mixed_scale = x11;
        desktop.place_windows = x11;
        desktop.prepare = [&host](ScreenOverlay& o) {
            // Each is prepared once, before it shows.
            OverlayLog& log = host.logs[o.screen_of()->name()];
            QVERIFY(!log.prepared);
            QVERIFY(!log.shown);
            log.prepared = true;
        };
        ScreenOverlays overlays(host, desktop);
        QCOMPARE(live(host), others);
        QCOMPARE(host.part, part);
        QCOMPARE(host.placed, placed);
        for (const QString& name : others) {
            const OverlayLog& log = host.logs[name];
            QVERIFY(log.prepared);
            QVERIFY(!log.shown); // the window is hidden
            QVERIFY(log.updates > 0);
            // Placed on their own screens where the program places them.
            QCOMPARE(log.placed, x11 ? screen_named(name)->geometry() : QRect());
        }

        // The frame reaches each of them.
        overlays.frame(Scene());
        for (const QString& name : others)
            QCOMPARE(host.logs[name].frames, 1);
    }

    void shown_with_the_window() {
        FakeHost host(screen_named("left"), picture(1.0));
        auto overlays = std::make_unique<ScreenOverlays>(host, OverlayDesktop());
        QCOMPARE(live(host), (QStringList{"middle", "right"}));
        host.show_window(true);
        QVERIFY(host.logs["middle"].shown);
        QVERIFY(host.logs["right"].shown);
        host.show_window(false);
        QVERIFY(!host.logs["middle"].shown);
        QVERIFY(!host.logs["right"].shown);

        // The same screens again: the overlays there stay, none is made anew.
        const int made = host.made;
        QVERIFY(host.screens_observer);
        host.screens_observer(picture(1.0));
        QCOMPARE(host.made, made);
        QCOMPARE(live(host), (QStringList{"middle", "right"}));
        overlays.reset();
        QCOMPARE(live(host), QStringList{});
        QVERIFY(!host.shown_observer);
        QVERIFY(!host.screens_observer);
    }

    void made_while_shown() {
        FakeHost host(screen_named("left"), picture(1.0));
        host.show_window(true);
        ScreenOverlays overlays(host, OverlayDesktop());
        QVERIFY(host.logs["middle"].shown);
        QVERIFY(host.logs["right"].shown);
    }

    void gives_the_window_back_data() {
        QTest::addColumn<bool>("x11");
        QTest::addColumn<QRect>("placed");
        QTest::newRow("layer") << false << QRect();
        QTest::newRow("x11") << true << ALL;
    }

    void gives_the_window_back() {
        QFETCH(bool, x11);
        QFETCH(QRect, placed);
        FakeHost host(screen_named("left"), picture(2.0));
        OverlayDesktop desktop;
        desktop.only_for_mixed_scale = x11;
        desktop.place_windows = x11;
        auto overlays = std::make_unique<ScreenOverlays>(host, desktop);
        QCOMPARE(host.part, LEFT);
        host.placed = QRect();
        overlays.reset();
        QCOMPARE(live(host), QStringList{});
        QCOMPARE(host.part, QRect());
        QCOMPARE(host.placed, placed);
        QVERIFY(!host.shown_observer);
        QVERIFY(!host.screens_observer);
    }

    // The companion's window tells its observer of the program's own show and hide requests.
    void window_reports_shown() {
        // Before the window: it still hides as it goes.
        std::vector<bool> heard;
        std::vector<bool> second;
        tevaro::ManualWatcher w;
        w.set_shown_observer([&heard](bool shown) { heard.push_back(shown); });
        w.show();
        w.hide();
        QCOMPARE(heard, (std::vector<bool>{true, false}));
        w.set_shown_observer(nullptr);
        w.show();
        w.hide();
        QCOMPARE(heard.size(), size_t(2));
        // A second observer stands in for the first.
        w.set_shown_observer([&heard](bool shown) { heard.push_back(shown); });
        w.set_shown_observer([&second](bool shown) { second.push_back(shown); });
        w.show();
        QCOMPARE(heard.size(), size_t(2));
        QCOMPARE(second, std::vector<bool>{true});
    }

    void window_makes_screen_overlays_data() {
        QTest::addColumn<QString>("screen");
        QTest::newRow("left") << "left";
        QTest::newRow("middle") << "middle";
        QTest::newRow("right") << "right";
    }

    // Hidden, with the window's own flags, over its screen, at its place in the picture.
    void window_makes_screen_overlays() {
        QFETCH(QString, screen);
        tevaro::ManualWatcher w;
        QCOMPARE(w.picture_area(), ALL);
        QScreen* s = screen_named(screen);
        std::unique_ptr<ScreenOverlay> o = w.make_screen_overlay(s);
        QCOMPARE(o->screen_of(), s);
        QCOMPARE(o->origin(), s->geometry().topLeft() - ALL.topLeft());
        QWindow* handle = o->native_window();
        QVERIFY(handle);
        QVERIFY(!handle->isVisible());
        QCOMPARE(handle->flags() & ~Qt::Window, w.windowFlags() & ~Qt::Window);
        QCOMPARE(handle->geometry(), s->geometry());
        o->set_shown(true);
        QVERIFY(handle->isVisible());
        o->set_shown(false);
        QVERIFY(!handle->isVisible());
    }
};

int main(int argc, char** argv) {
    return exec_on_offscreen_screens<TestScreenOverlays>(argc, argv, SCREENS);
}

#include "tst_screen_overlays.moc"

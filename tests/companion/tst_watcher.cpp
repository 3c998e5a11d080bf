// SPDX-License-Identifier: GPL-3.0-or-later
// The overlay window as built: geometry, window set-up, starting state and timers.
#include "tevaro/companion/manual_watcher.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <optional>

Q_DECLARE_METATYPE(std::optional<QPoint>)

using namespace tevaro;

class TestWatcher : public QObject {
    Q_OBJECT
private slots:
    void covers_primary_virtual_desktop();
    void screens_from_toolkit();
    void window_set_up();
    void starting_state();
    void timers_armed();
    void patrol_points_of_full_hd();
    void patrol_points_left_of_primary();
    void empty_desktop_runs();
    void window_paints_the_picture();
    void full_screen_holds_and_releases();
    void frames_come_back_in_the_samples_phase_data();
    void frames_come_back_in_the_samples_phase();
    void cursor_source_data();
    void cursor_source();
    void cursor_answer_after_paint();
    void cursor_answer_before_frame_step();
};

void TestWatcher::covers_primary_virtual_desktop() {
    ManualWatcher w;
    const QRect expected = QGuiApplication::primaryScreen()->virtualGeometry();
    QCOMPARE(w.v, expected);
    QCOMPARE(w.geometry(), expected);
    QVERIFY(!w.isVisible());
}

// The companion is given each screen of the primary's desktop, the primary first; an
// unchanged desktop moves nothing.
void TestWatcher::screens_from_toolkit() {
    ManualWatcher w;
    const QScreen* primary = QGuiApplication::primaryScreen();
    QCOMPARE(int(w.screens.size()), primary->virtualSiblings().size());
    QCOMPARE(w.screens.front().geometry, primary->geometry());
    QCOMPARE(w.screens.front().available, primary->availableGeometry());
    QCOMPARE(w.screens.front().device_ratio, double(primary->devicePixelRatio()));
    QCOMPARE(w.screens, desktop_screens());
    QCOMPARE(bounding_rect(w.screens), primary->virtualGeometry());
    const Screens before = w.screens;
    w.follow_screens();
    QCOMPARE(w.screens, before);
    QCOMPARE(w.geometry(), primary->virtualGeometry());
    // Told of the removal of its only screen, the companion keeps it rather than none.
    QCOMPARE(desktop_screens(primary).size(), before.size() - 1);
    if (before.size() == 1) {
        emit qGuiApp->screenRemoved(const_cast<QScreen*>(primary));
        QCOMPARE(w.screens, before);
        QCoreApplication::processEvents();
        QCOMPARE(w.screens, before);
        QCOMPARE(w.geometry(), primary->virtualGeometry());
    }
}

void TestWatcher::window_set_up() {
    ManualWatcher w;
    const Qt::WindowFlags f = w.windowFlags();
    for (Qt::WindowType flag : {Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::Tool,
                                Qt::WindowTransparentForInput, Qt::WindowDoesNotAcceptFocus,
                                Qt::X11BypassWindowManagerHint})
        QVERIFY2(f.testFlag(flag), qPrintable(QString::number(int(flag), 16)));
    QVERIFY(w.testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(w.testAttribute(Qt::WA_TransparentForMouseEvents));
    QVERIFY(w.testAttribute(Qt::WA_ShowWithoutActivating));
    QVERIFY(w.parent() == nullptr);
}

void TestWatcher::starting_state() {
    std::int64_t now = 1'800'000'000'123;
    ManualWatcher w([&now] { return now; }, [] { return 0.5; });
    const QPoint c = w.v.center();
    QCOMPARE(w.mx, c.x());
    QCOMPARE(w.my, c.y());
    QCOMPARE(w.last_move, now);
    QCOMPARE(w.x, double(c.x() + 34));
    QCOMPARE(w.y, double(c.y() + 38));
    QCOMPARE(w.sep, 0.0);
    QCOMPARE(w.sep_target, 0.0);
    QCOMPARE(w.split_until, std::int64_t(0));
    QCOMPARE(w.clone_mode, 1);
    QCOMPARE(int(w._draw_offsets.size()), 1);
    QCOMPARE(w._draw_offsets[0], QPointF(0, 0));
    QCOMPARE(w.patrol, Companion::patrol_points(w.v));
    QCOMPARE(w.pi, 0);
    QCOMPARE(w.pt, 0.0);
    QCOMPARE(w.phase, 0.0);
    QCOMPARE(w.radius_base, 9.0);
    QCOMPARE(w.radius, 9.0);
    QCOMPARE(w.gear_flash_until, std::int64_t(0));
    QCOMPARE(w.gear_angle, 0.0);
    QVERIFY(w.say_text.isEmpty());
    QCOMPARE(w.say_until, std::int64_t(0));
    QCOMPARE(w.last_say, std::int64_t(0));
    QCOMPARE(w.manual_index, 0);
    QCOMPARE(w.last_manual_say, std::int64_t(0));
}

void TestWatcher::timers_armed() {
    ManualWatcher w;
    for (QTimer* t : {w.frame_timer(), w.cursor_timer()}) {
        QVERIFY(t->isActive());
        QCOMPARE(t->interval(), 16);
        QVERIFY(!t->isSingleShot());
        QCOMPARE(t->parent(), static_cast<QObject*>(&w));
        QCOMPARE(t->timerType(), Qt::CoarseTimer);
    }
    // Nothing runs before the event loop does.
    QCOMPARE(w.phase, 0.0);
    QCOMPARE(w.manual_index, 0);
}

// While a full-screen window covers its screen the window is hidden and no frame runs, but the
// narration still shows each line on the millisecond its cadence falls due; afterwards all
// is as before.
namespace {

struct CountingHook : FrameHook {
    int frames = 0;
    void frame(const Scene&) override { ++frames; }
};

} // namespace

void TestWatcher::frames_come_back_in_the_samples_phase_data() {
    QTest::addColumn<bool>("frame_first");
    QTest::newRow("the sample's timeout first") << false;
    QTest::newRow("the frame's timeout first") << true;
}

// With two screens the cursor is sampled all through a full-screen hold, and the frames start
// again in a phase of their own. The next sample restarts both timers, the frame's first, and
// takes the frame step it falls on, once: one wake-up for both again, the step before the
// sample as before.
void TestWatcher::frames_come_back_in_the_samples_phase() {
    QFETCH(bool, frame_first);
    ManualWatcher w([] { return std::int64_t(1'800'000'000'000); }, [] { return 0.5; });
    w.set_screens(Screens{Screen{QRect(0, 0, 800, 600), QRect(0, 0, 800, 600), 1.0},
                          Screen{QRect(800, 0, 800, 600), QRect(800, 0, 800, 600), 1.0}});
    CountingHook hook;
    w.set_frame_hook(&hook);
    w.show();
    w.set_full_screen(QRect(0, 0, 800, 600));
    QVERIFY(w.held_by_full_screen());
    QVERIFY(w.cursor_timer()->isActive());
    QVERIFY(!w.frame_timer()->isActive());
    w.set_full_screen(QRect());
    QVERIFY(!w.held_by_full_screen());
    QVERIFY(w.frame_timer()->isActive());
    QCOMPARE(hook.frames, 0);

    if (frame_first)
        QMetaObject::invokeMethod(w.frame_timer(), "timeout");
    QMetaObject::invokeMethod(w.cursor_timer(), "timeout");
    QCOMPARE(hook.frames, 1);
    QVERIFY(w.frame_timer()->isActive());
    QVERIFY(w.cursor_timer()->isActive());
    QCOMPARE(w.frame_timer()->interval(), 16);
    QCOMPARE(w.cursor_timer()->interval(), 16);
    // From here on a sample is only a sample, and the frame timer steps.
    QMetaObject::invokeMethod(w.cursor_timer(), "timeout");
    QCOMPARE(hook.frames, 1);
    QMetaObject::invokeMethod(w.frame_timer(), "timeout");
    QCOMPARE(hook.frames, 2);
    w.set_frame_hook(nullptr);
}

// The window's paint handler draws the picture that the painting functions draw into an image:
// orbs, gear ring and bubble, at the place and in the order they give.
void TestWatcher::window_paints_the_picture() {
    std::int64_t now = 1'800'000'000'000;
    ManualWatcher w([&now] { return now; }, [] { return 0.99; });
    w.x = w.v.x() + 200.25;
    w.y = w.v.y() + 300.5;
    w._draw_offsets = {{0, 0}, {9.8, -9.8}};
    w.gear_flash_until = now + 1;
    w.gear_angle = 0.4;
    w.say(QStringLiteral("<b>[첫째]</b> 줄"));
    const QImage shown = w.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage drawn(shown.size(), QImage::Format_ARGB32_Premultiplied);
    drawn.setDevicePixelRatio(shown.devicePixelRatio());
    drawn.fill(Qt::transparent);
    Scene scene;
    {
        QPainter p(&drawn);
        p.setRenderHint(QPainter::Antialiasing);
        scene = paint_companion(p, w, w.width(), w.height());
    }
    QVERIFY(!scene.gear.isEmpty());
    QVERIFY(!scene.bubble.isEmpty());
    // The main orb's dot, where the window's coordinates put it, under the copy's glow.
    const QRgb dot = shown.pixel(QPoint(200, 300) * shown.devicePixelRatio());
    QVERIFY2(qAlpha(dot) >= 240 && qRed(dot) >= 200, qPrintable(QString::number(dot, 16)));
    QVERIFY(shown == drawn);
}

void TestWatcher::full_screen_holds_and_releases() {
    // The book the narration reads, as start-up sets it.
    const QStringList book = CORVANE_MANUAL_LINES;
    CORVANE_MANUAL_LINES = QStringList{QStringLiteral("one"), QStringLiteral("two")};
    struct Restore {
        QStringList lines;
        ~Restore() { CORVANE_MANUAL_LINES = lines; }
    } restore{book};
    std::int64_t now = 1'800'000'000'000;
    ManualWatcher w([&now] { return now; }, [] { return 0.5; });
    w.show();
    QVERIFY(w.isVisible());
    w.last_manual_say = now - MANUAL_GAP_MS; // the next line is due in 1 ms
    const int index = w.manual_index;

    w.set_full_screen(w.v);
    QVERIFY(w.held_by_full_screen());
    QVERIFY(!w.isVisible());
    QVERIFY(!w.frame_timer()->isActive());
    // With one screen the cursor is not sampled either; with several it may end the hold.
    QCOMPARE(w.cursor_timer()->isActive(), w.screens.size() > 1);
    QVERIFY(w.narration_timer()->isActive());
    QCOMPARE(w.narration_timer()->interval(), 1);

    // Not yet due: a timer firing early shows nothing and waits for the rest.
    QMetaObject::invokeMethod(w.narration_timer(), "timeout");
    QCOMPARE(w.manual_index, index);
    QCOMPARE(w.narration_timer()->interval(), 1);
    now += 1;
    QMetaObject::invokeMethod(w.narration_timer(), "timeout");
    QCOMPARE(w.manual_index, index + 1);
    QCOMPARE(w.last_manual_say, now);
    QVERIFY(w.narration_timer()->isActive());
    QCOMPARE(w.narration_timer()->interval(), MANUAL_GAP_MS + 1);

    // Another area reported over the same screen changes nothing.
    w.set_full_screen(w.v.adjusted(0, 0, -1, -1));
    QVERIFY(w.held_by_full_screen());

    now += 5000;
    w.set_full_screen(QRect());
    QVERIFY(!w.held_by_full_screen());
    QVERIFY(w.isVisible());
    QVERIFY(w.frame_timer()->isActive());
    QCOMPARE(w.frame_timer()->interval(), 16);
    QVERIFY(w.cursor_timer()->isActive());
    QCOMPARE(w.cursor_timer()->interval(), 16);
    // Sampling goes on from where the cursor is now, as a movement without speed.
    QCOMPARE(w.last_move, now);
    QCOMPARE(QPoint(w.mx, w.my), w.cursor_choice.position([] { return QCursor::pos(); }));
    QCOMPARE(w.clone_mode, 1);
    QVERIFY(!w.narration_timer()->isActive());
    QCOMPARE(w.manual_index, index + 1);
}

namespace {

// A desktop's reading of the cursor that writes down when it is asked and answered.
class LoggedSource : public CursorSource {
public:
    LoggedSource(QStringList& log, bool can_answer, std::optional<QPoint> at)
        : log_(log), can_answer_(can_answer), at_(at) {}
    bool ask() override {
        log_ << QStringLiteral("ask");
        return can_answer_;
    }
    std::optional<QPoint> answer() override {
        log_ << QStringLiteral("answer");
        return at_;
    }

private:
    QStringList& log_;
    bool can_answer_;
    std::optional<QPoint> at_;
};

// Writes down the paints a widget gets.
class PaintLog : public QObject {
public:
    explicit PaintLog(QStringList& log) : log_(log) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            log_ << QStringLiteral("paint");
        return false;
    }

private:
    QStringList& log_;
};

// A window whose steps the test runs itself (its timers stopped), with a source that answers
// (123, 45) and writes down when.
struct SteppedWatcher {
    SteppedWatcher() {
        w.frame_timer()->stop();
        w.cursor_timer()->stop();
        w.cursor_source = std::make_shared<LoggedSource>(log, true, QPoint(123, 45));
    }
    QStringList log;
    ManualWatcher w{[] { return std::int64_t(1000); }, [] { return 0.5; }};
};

} // namespace

void TestWatcher::cursor_source_data() {
    QTest::addColumn<bool>("can_answer");          // the source takes the question
    QTest::addColumn<std::optional<QPoint>>("at"); // and answers it with this
    QTest::addColumn<bool>("reported");            // the compositor has reported the cursor
    QTest::addColumn<QPoint>("expected");
    QTest::addColumn<QStringList>("log");
    const QStringList asked{QStringLiteral("ask"), QStringLiteral("answer")};
    QTest::newRow("source answers")
        << true << std::optional<QPoint>(QPoint(123, 45)) << false << QPoint(123, 45) << asked;
    QTest::newRow("source answers none")
        << true << std::optional<QPoint>() << false << QPoint(7, 9) << asked;
    QTest::newRow("source cannot answer now")
        << false << std::optional<QPoint>(QPoint(123, 45)) << false << QPoint(7, 9)
        << QStringList{QStringLiteral("ask")};
    QTest::newRow("compositor reports") << true << std::optional<QPoint>(QPoint(123, 45)) << true
                                        << QPoint(300, 200) << QStringList();
}

// The desktop's reading stands in for the toolkit's position, and for that alone.
void TestWatcher::cursor_source() {
    QFETCH(bool, can_answer);
    QFETCH(std::optional<QPoint>, at);
    QFETCH(bool, reported);
    QFETCH(QPoint, expected);
    QFETCH(QStringList, log);
    QCursor::setPos(7, 9);
    QCOMPARE(QCursor::pos(), QPoint(7, 9));
    ManualWatcher w([] { return std::int64_t(1000); }, [] { return 0.5; });
    QStringList calls;
    w.cursor_source = std::make_shared<LoggedSource>(calls, can_answer, at);
    if (reported)
        w.cursor_choice.report(QPoint(300, 200));
    w.read_mouse();
    QCoreApplication::sendPostedEvents(&w);
    QCOMPARE(QPoint(w.mx, w.my), expected);
    QCOMPARE(calls, log);
}

// Asked when the cursor timer fires, the source is answered after the frame's paint, which
// shows nothing the sample decides, and before anything that reads it.
void TestWatcher::cursor_answer_after_paint() {
    SteppedWatcher stepped;
    ManualWatcher& w = stepped.w;
    QStringList& log = stepped.log;
    PaintLog paints(log);
    w.installEventFilter(&paints);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY(log.contains(QStringLiteral("paint")));
    QCoreApplication::processEvents();
    log.clear();
    // The two timers fire together, the frame step first.
    w.tick();
    w.read_mouse();
    QTRY_COMPARE(log.size(), 3);
    QCOMPARE(log, (QStringList{QStringLiteral("ask"), QStringLiteral("paint"),
                               QStringLiteral("answer")}));
    QCOMPARE(QPoint(w.mx, w.my), QPoint(123, 45));
}

// A frame step that comes before the answer was read takes it first.
void TestWatcher::cursor_answer_before_frame_step() {
    SteppedWatcher stepped;
    ManualWatcher& w = stepped.w;
    const QStringList& log = stepped.log;
    w.read_mouse();
    QCOMPARE(log, QStringList{QStringLiteral("ask")});
    w.tick();
    QCOMPARE(QPoint(w.mx, w.my), QPoint(123, 45));
    QCoreApplication::processEvents();
    QCOMPARE(log, (QStringList{QStringLiteral("ask"), QStringLiteral("answer")}));
}

void TestWatcher::patrol_points_of_full_hd() {
    const QRect v(0, 0, 1920, 1080);
    QCOMPARE(v.right(), 1919);
    QCOMPARE(v.bottom(), 1079);
    const std::vector<QPoint> expected{{40, 40}, {1879, 40}, {1879, 1039}, {40, 1039}, {959, 539}};
    QCOMPARE(Companion::patrol_points(v), expected);
    Companion c(v, [] { return std::int64_t(5); });
    QCOMPARE(c.mx, 959);
    QCOMPARE(c.my, 539);
    QCOMPARE(c.x, 993.0);
    QCOMPARE(c.y, 577.0);
    QCOMPARE(c.patrol, expected);
}

void TestWatcher::patrol_points_left_of_primary() {
    const QRect v(-1920, 0, 3840, 1080);
    const std::vector<QPoint> expected{{-1880, 40},
                                       {1879, 40},
                                       {1879, 1039},
                                       {-1880, 1039},
                                       {0, 539}}; // (-1920 + 1919) / 2 truncates to 0
    QCOMPARE(Companion::patrol_points(v), expected);
}

// Without a primary screen the window gets an empty rectangle and must still run.
void TestWatcher::empty_desktop_runs() {
    std::int64_t now = 1'800'000'000'000;
    QStringList lines{QStringLiteral("x")};
    Companion c(
        QRect(), [&now] { return now; }, [] { return 0.0; }, &lines);
    QCOMPARE(int(c.patrol.size()), 5);
    QImage img(1, 1, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    for (int i = 0; i < 200; ++i) {
        now += 16;
        c.read_mouse(QPoint(i * 7, i * 3));
        c.tick();
        QPainter p(&img);
        paint_companion(p, c, img.width(), img.height());
    }
    QVERIFY(std::isfinite(c.x) && std::isfinite(c.y));
    QCOMPARE(c.manual_index, 1);
}

QTEST_MAIN(TestWatcher)
#include "tst_watcher.moc"

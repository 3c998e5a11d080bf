// SPDX-License-Identifier: GPL-3.0-or-later
// An overlay window placed anew when the screens change covers what it was given, also when
// that takes it to another screen before the display confirmed its last geometry.
#include "tevaro/companion/overlay_window.h"

#include "offscreen_screens.h"

#include <QApplication>
#include <QRect>
#include <QScreen>
#include <QWindow>
#include <QtTest>

using tevaro::OverlayWindow;

namespace {

// Three screens side by side, the right one at 2x: as the e2e test's desktop after its 2x
// monitor is plugged in again.
const QRect LEFT(0, 0, 1280, 1024);
const QRect MIDDLE(1280, 0, 1024, 768);
const QRect RIGHT(2304, 0, 1024, 768);
const char* SCREENS = R"({"screens": [
  {"name": "left", "x": 0, "y": 0, "width": 1280, "height": 1024, "dpr": 1},
  {"name": "middle", "x": 1280, "y": 0, "width": 1024, "height": 768, "dpr": 1},
  {"name": "right", "x": 2304, "y": 0, "width": 1024, "height": 768, "dpr": 2}]})";

QString screen_name(const QWidget& w) {
    const QWindow* h = w.windowHandle();
    return h && h->screen() ? h->screen()->name() : QString();
}

} // namespace

class TestOverlayPlace : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        const QList<QScreen*> screens = QGuiApplication::screens();
        QCOMPARE(screens.size(), 3);
        QCOMPARE(screens[0]->geometry(), LEFT);
        QCOMPARE(screens[1]->geometry(), MIDDLE);
        QCOMPARE(screens[2]->geometry(), RIGHT);
        QCOMPARE(screens[2]->devicePixelRatio(), 2.0);
    }

    void keeps_the_last_geometry_data() {
        QTest::addColumn<QRect>("first");  // on the screen of its centre
        QTest::addColumn<QRect>("second"); // asked at once after, before any event is handled
        QTest::addColumn<QString>("screen");
        const QRect all = LEFT.united(MIDDLE).united(RIGHT);
        QTest::newRow("all_then_left") << all << LEFT << "left";
        QTest::newRow("middle_then_left_two") << MIDDLE << LEFT.united(MIDDLE) << "left";
        QTest::newRow("all_then_right") << all << RIGHT << "right";
        QTest::newRow("left_then_middle") << LEFT << MIDDLE << "middle";
        // One screen throughout: the plain case holds as well.
        QTest::newRow("middle_then_all") << MIDDLE << all << "middle";
    }

    void keeps_the_last_geometry() {
        QFETCH(QRect, first);
        QFETCH(QRect, second);
        QFETCH(QString, screen);
        OverlayWindow w;
        w.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        w.setGeometry(LEFT);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.windowHandle()->geometry(), LEFT);

        w.place(first);
        w.place(second);
        QCOMPARE(w.geometry(), second);
        QCOMPARE(w.windowHandle()->geometry(), second);
        QCOMPARE(screen_name(w), screen);
        // And once the display's answers to both are in.
        QCoreApplication::processEvents();
        QCOMPARE(w.geometry(), second);
        QCOMPARE(w.windowHandle()->geometry(), second);
    }
};

int main(int argc, char** argv) {
    return exec_on_offscreen_screens<TestOverlayPlace>(argc, argv, SCREENS);
}

#include "tst_overlay_place.moc"

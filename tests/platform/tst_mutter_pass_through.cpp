// SPDX-License-Identifier: GPL-3.0-or-later
// The overlay's frame counter as mutter reads it, on a private Xvfb: when the pacing stops, the
// last value mutter's alarm reports is even, even where mutter set the alarm late.
#include "tevaro/platform/x11/x11_connection.h"
#include "tevaro/platform/xwayland/mutter_pass_through.h"

#include <QGuiApplication>
#include <QtTest>

#include "private_xvfb.h"

// After the toolkit's headers: Xlib's macros (None, Bool) clash with them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/sync.h>

using tevaro::Scene;
using tevaro::platform::x11::XConnection;
using tevaro::platform::xwayland::MutterPassThrough;

namespace {

constexpr int WAIT_MS = 5000; // for a step of the program's counter or an alarm event

PrivateXvfb server;

std::int64_t value_of(const XSyncValue& v) {
    return (std::int64_t(XSyncValueHigh32(v)) << 32) + XSyncValueLow32(v);
}

} // namespace

class tst_MutterPassThrough : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void pacing_off_ends_on_an_even_value_mutter_sees_data();
    void pacing_off_ends_on_an_even_value_mutter_sees();

private:
    std::int64_t counter_value();
    // Lets the program's event loop run until its frame counter has left from for a value
    // that is odd or even as asked.
    bool wait_for_step(std::int64_t from, bool odd);

    Display* wm_ = nullptr; // mutter's side of the display
    int sync_event_base_ = 0;
    XSyncCounter frames_ = 0;
};

void tst_MutterPassThrough::initTestCase() {
    wm_ = XOpenDisplay(server.display.c_str());
    QVERIFY(wm_);
    int error_base = 0;
    int major = 0;
    int minor = 0;
    QVERIFY(XSyncQueryExtension(wm_, &sync_event_base_, &error_base));
    QVERIFY(XSyncInitialize(wm_, &major, &minor));
}

void tst_MutterPassThrough::cleanupTestCase() {
    if (wm_)
        XCloseDisplay(wm_);
}

std::int64_t tst_MutterPassThrough::counter_value() {
    XSyncValue v;
    if (!XSyncQueryCounter(wm_, frames_, &v))
        return -1;
    return value_of(v);
}

bool tst_MutterPassThrough::wait_for_step(std::int64_t from, bool odd) {
    QElapsedTimer clock;
    clock.start();
    for (std::int64_t v = counter_value(); v == from || (v % 2 != 0) != odd; v = counter_value()) {
        if (clock.elapsed() > WAIT_MS)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void tst_MutterPassThrough::pacing_off_ends_on_an_even_value_mutter_sees_data() {
    QTest::addColumn<int>("frames");   // frames the overlay drew before mutter read the counter
    QTest::addColumn<bool>("allowed"); // mutter let the last one through, so frozen again
    QTest::addColumn<bool>("late");    // mutter set its alarm after one more frame's pulse
    QTest::newRow("pulsed, alarm in time") << 1 << false << false;
    QTest::newRow("pulsed, alarm late") << 0 << false << true;
    QTest::newRow("frozen, alarm in time") << 1 << true << false;
    QTest::newRow("frozen, alarm late") << 1 << true << true;
}

// mutter reads the counter and then sets an alarm one above the value the counter has when the
// alarm is made; a step of the overlay between the two is one the alarm never reports.
void tst_MutterPassThrough::pacing_off_ends_on_an_even_value_mutter_sees() {
    QFETCH(int, frames);
    QFETCH(bool, allowed);
    QFETCH(bool, late);

    const Window overlay =
        XCreateSimpleWindow(wm_, DefaultRootWindow(wm_), 0, 0, 200, 100, 0, 0, 0);
    XSync(wm_, False);
    std::shared_ptr<XConnection> connection = XConnection::open();
    QVERIFY(connection);
    // No repaint: the pacing is only ever stopped here, and only starting it repaints.
    MutterPassThrough pass(overlay, connection, 200, {});

    // The counters the overlay names: the basic one, then the frame counter.
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(wm_, overlay, XInternAtom(wm_, "_NET_WM_SYNC_REQUEST_COUNTER", False), 0, 2,
                       False, XA_CARDINAL, &type, &format, &count, &after, &data);
    QCOMPARE(count, 2ul);
    frames_ = static_cast<XSyncCounter>(reinterpret_cast<unsigned long*>(data)[1]);
    XFree(data);

    Scene scene;
    scene.window = QSize(200, 100);
    for (int i = 0; i < frames; ++i) {
        const std::int64_t before = counter_value();
        pass.frame(scene);
        QVERIFY2(wait_for_step(before, false), "the frame's pulse");
    }
    if (allowed) {
        // mutter lets the pulse through: the overlay freezes its commits again.
        const std::int64_t before = counter_value();
        const long one = 1;
        XChangeProperty(wm_, overlay, XInternAtom(wm_, "_XWAYLAND_ALLOW_COMMITS", False),
                        XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&one), 1);
        XSync(wm_, False);
        QVERIFY2(wait_for_step(before, true), "the freeze after the pulse");
    }

    const std::int64_t read = counter_value();
    if (late) {
        pass.frame(scene);
        QVERIFY2(wait_for_step(read, false), "the pulse between mutter's read and its alarm");
    }
    XSyncAlarmAttributes alarm;
    alarm.trigger.counter = frames_;
    alarm.trigger.value_type = XSyncRelative;
    XSyncIntToValue(&alarm.trigger.wait_value, 1);
    alarm.trigger.test_type = XSyncPositiveComparison;
    XSyncIntToValue(&alarm.delta, 1);
    alarm.events = True;
    const XSyncAlarm made = XSyncCreateAlarm(wm_,
                                             XSyncCACounter | XSyncCAValueType | XSyncCAValue |
                                                 XSyncCATestType | XSyncCADelta | XSyncCAEvents,
                                             &alarm);
    XSync(wm_, False);

    pass.set_pacing(false, {});
    XSync(connection->display(), False); // every step it takes is on the server now
    const std::int64_t last = counter_value();

    // mutter's idea of the counter: what it read, then what its alarm reports. Odd means a
    // frame under way, and mutter holds the commits until it hears of an even value.
    std::int64_t serial = read;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < WAIT_MS && serial != last) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        while (XPending(wm_)) {
            XEvent event;
            XNextEvent(wm_, &event);
            if (event.type == sync_event_base_ + XSyncAlarmNotify) {
                const auto& notify = reinterpret_cast<const XSyncAlarmNotifyEvent&>(event);
                if (notify.alarm == made)
                    serial = value_of(notify.counter_value);
            }
        }
    }
    QCOMPARE(serial, last);
    QVERIFY2(last % 2 == 0, "mutter is left holding the commits");

    XSyncDestroyAlarm(wm_, made);
    XDestroyWindow(wm_, overlay);
    XSync(wm_, False);
}

int main(int argc, char** argv) {
    return exec_on<tst_MutterPassThrough>(server, argc, argv);
}

#include "tst_mutter_pass_through.moc"

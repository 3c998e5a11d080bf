// SPDX-License-Identifier: GPL-3.0-or-later
// The Escape watcher: quit requests per key-state sequence, its timer, an absent source.
#include "tevaro/app/hard_esc.h"
#include "tevaro/platform/backend.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSet>
#include <QSignalSpy>
#include <QStringList>
#include <QTimer>
#include <QVector>
#include <QtTest>

#include <cstdint>
#include <memory>

using namespace tevaro;

namespace {

// Answers each query with the next scripted state (0 once they run out); records the keys.
class ScriptedKeys : public platform::os::KeyStateSource {
public:
    explicit ScriptedKeys(QVector<std::uint16_t> states, QVector<int>* asked = nullptr)
        : states_(std::move(states)), asked_(asked) {}
    std::uint16_t async_key_state(int virtual_key) override {
        if (asked_)
            asked_->append(virtual_key);
        return next_ < states_.size() ? states_[next_++] : 0;
    }

private:
    QVector<std::uint16_t> states_;
    int next_ = 0;
    QVector<int>* asked_;
};

QVector<std::uint16_t> repeated(std::uint16_t state, int n) {
    return QVector<std::uint16_t>(n, state);
}

constexpr unsigned ESCAPE_KEYCODE = 9; // Escape's keycode on a PC keyboard's X keymap

// A keyboard as the X server shows it to the X11 source: the keys down now, and the raw
// presses it reports, which the poll reads with the state.
class XKeyboard : public platform::os::KeyStateSource {
public:
    void press(unsigned keycode) {
        down_.insert(keycode);
        key_.pressed(keycode);
    }
    void release(unsigned keycode) { down_.remove(keycode); }
    std::uint16_t async_key_state(int virtual_key) override {
        if (virtual_key != platform::os::VK_ESCAPE_CODE)
            return 0;
        return key_.poll(down_.contains(ESCAPE_KEYCODE));
    }

private:
    QSet<unsigned> down_;
    platform::os::PolledKey key_{ESCAPE_KEYCODE};
};

} // namespace

using States = QVector<std::uint16_t>;
Q_DECLARE_METATYPE(States)

class TestHardEsc : public QObject {
    Q_OBJECT
private slots:
    void quit_requests_data();
    void quit_requests();
    void presses_between_polls_data();
    void presses_between_polls();
    void press_lengths_data();
    void press_lengths();
    void asks_for_escape_only();
    void absent_source_is_inert();
    void timer_set_up();
    void press_ends_running_event_loop();
    void offscreen_platform_has_no_source();
    void polls_on_the_frame_grid_data();
    void polls_on_the_frame_grid();
    void answer_read_after_the_repaint();
    void polls_stepping_with_frames_end_the_loop();
};

void TestHardEsc::quit_requests_data() {
    QTest::addColumn<States>("states");
    QTest::addColumn<int>("quits");

    const std::uint16_t down = 0x8000;
    QTest::newRow("held at start") << States{down, down, down} << 1;
    QTest::newRow("held long") << (States{0} + repeated(down, 200)) << 1;
    QTest::newRow("pressed, released, pressed") << States{down, 0, down} << 2;
    QTest::newRow("pressed, held, released, pressed, held")
        << (States{0} + repeated(down, 5) + States{0, 0} + repeated(down, 5)) << 2;
    QTest::newRow("three taps") << States{down, 0, down, 0, down, 0} << 3;
    // Down and up again between two polls: Windows then reports only the low bit.
    QTest::newRow("press between polls") << States{0, 0x0001, 0, 0} << 0;
    QTest::newRow("only the low bit") << repeated(0x0001, 6) << 0;
    QTest::newRow("other high bits without 0x8000") << States{0x4000, 0x7FFF, 0x0100, 0x2000} << 0;
    QTest::newRow("all bits") << States{0xFFFF, 0xFFFF} << 1;
    QTest::newRow("down with the low bit, then low bit alone")
        << States{0x8001, 0x0001, 0x8001} << 2;
    QTest::newRow("never down") << repeated(0, 10) << 0;
    QTest::newRow("down on the last poll only") << (repeated(0, 9) + States{down}) << 1;
}

void TestHardEsc::quit_requests() {
    QFETCH(States, states);
    QFETCH(int, quits);
    HardEsc watcher(QCoreApplication::instance(), std::make_unique<ScriptedKeys>(states));
    QVERIFY(watcher.present());
    QSignalSpy spy(&watcher, &HardEsc::quit_requested);
    for (int i = 0; i < states.size(); ++i)
        watcher.poll();
    QCOMPARE(spy.count(), quits);
}

void TestHardEsc::presses_between_polls_data() {
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("quits");

    // "p" a poll; "+N" key N pressed, "-N" released (9 is Escape). The state alone sees only
    // the key held at a poll: every row with a press and release between two polls was one it
    // missed.
    QTest::newRow("tap between polls") << "p +9 -9 p p" << 1;
    QTest::newRow("tap before the first poll") << "+9 -9 p p" << 1;
    QTest::newRow("held across polls") << "p +9 p p p -9 p" << 1;
    QTest::newRow("two taps between the same polls") << "p +9 -9 +9 -9 p p" << 1;
    QTest::newRow("taps between different polls") << "p +9 -9 p p +9 -9 p" << 2;
    QTest::newRow("taps between polls in a row") << "p +9 -9 p +9 -9 p" << 1;
    QTest::newRow("tap, then held over the next poll") << "p +9 -9 +9 p -9 p" << 1;
    QTest::newRow("released and tapped while held at a poll") << "p +9 p -9 +9 -9 p p" << 1;
    QTest::newRow("another key tapped") << "p +10 -10 p p" << 0;
    QTest::newRow("another key held, Escape tapped") << "p +10 p +9 -9 p -10 p" << 1;
    QTest::newRow("other keys only, held and tapped") << "+36 p +10 -10 p -36 p" << 0;
    QTest::newRow("nothing") << "p p p" << 0;
}

// The X11 source's answers through the watcher: a press counts at the next poll, however short.
void TestHardEsc::presses_between_polls() {
    QFETCH(QString, steps);
    QFETCH(int, quits);
    auto keyboard = std::make_unique<XKeyboard>();
    XKeyboard* keys = keyboard.get();
    HardEsc watcher(QCoreApplication::instance(), std::move(keyboard));
    QSignalSpy spy(&watcher, &HardEsc::quit_requested);
    for (const QString& step : steps.split(' ')) {
        if (step == "p")
            watcher.poll();
        else if (step.startsWith('+'))
            keys->press(step.mid(1).toUInt());
        else if (step.startsWith('-'))
            keys->release(step.mid(1).toUInt());
        else
            QFAIL(qPrintable("unknown step " + step));
    }
    QCOMPARE(spy.count(), quits);
}

void TestHardEsc::press_lengths_data() {
    QTest::addColumn<int>("press_ms");
    QTest::addColumn<int>("start_ms");
    // Lengths from a tool's 6 ms key to more than one poll, starting just after a poll, midway
    // and just before the next; the polls come at 0, 40, 80 ... ms.
    for (int length : {1, 6, 8, 20, 39, 41, 100}) {
        for (int start : {41, 60, 79}) {
            const QByteArray name =
                QByteArray::number(length) + " ms from " + QByteArray::number(start) + " ms";
            QTest::newRow(name.constData()) << length << start;
        }
    }
}

// One Escape press of press_ms, polled every 40 ms: one quit, at the first poll after it began.
void TestHardEsc::press_lengths() {
    QFETCH(int, press_ms);
    QFETCH(int, start_ms);
    auto keyboard = std::make_unique<XKeyboard>();
    XKeyboard* keys = keyboard.get();
    HardEsc watcher(QCoreApplication::instance(), std::move(keyboard));
    QSignalSpy spy(&watcher, &HardEsc::quit_requested);
    const int end_ms = start_ms + press_ms;
    int quit_at = -1;
    for (int t = 0; t <= 400; ++t) {
        // Within one millisecond the server reports the press, then the poll reads.
        if (t == start_ms)
            keys->press(ESCAPE_KEYCODE);
        if (t == end_ms)
            keys->release(ESCAPE_KEYCODE);
        if (t % 40 == 0) {
            watcher.poll();
            if (quit_at < 0 && spy.count() > 0)
                quit_at = t;
        }
    }
    QCOMPARE(spy.count(), 1);
    QCOMPARE(quit_at, (start_ms / 40 + 1) * 40);
}

void TestHardEsc::asks_for_escape_only() {
    QVector<int> asked;
    HardEsc watcher(QCoreApplication::instance(),
                    std::make_unique<ScriptedKeys>(States{0, 0x8000, 0}, &asked));
    for (int i = 0; i < 3; ++i)
        watcher.poll();
    QCOMPARE(asked, (QVector<int>{27, 27, 27}));
}

void TestHardEsc::absent_source_is_inert() {
    HardEsc watcher(QCoreApplication::instance(), nullptr);
    QVERIFY(!watcher.present());
    QSignalSpy spy(&watcher, &HardEsc::quit_requested);
    for (int i = 0; i < 5; ++i)
        watcher.poll();
    QCOMPARE(spy.count(), 0);
}

void TestHardEsc::timer_set_up() {
    HardEsc watcher(QCoreApplication::instance(), std::make_unique<ScriptedKeys>(States{}));
    QVERIFY(watcher.parent() == nullptr);
    const QList<QTimer*> timers =
        watcher.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(timers.size(), 1);
    QTimer* timer = timers.first();
    QVERIFY(timer->parent() == &watcher);
    QCOMPARE(timer->interval(), 40);
    QVERIFY(!timer->isSingleShot());
    QVERIFY(timer->isActive());
}

void TestHardEsc::press_ends_running_event_loop() {
    // The timer, not a direct call, polls; a later key-down must end the application's loop.
    HardEsc watcher(QCoreApplication::instance(),
                    std::make_unique<ScriptedKeys>(States{0, 0, 0x8000, 0x8000}));
    QSignalSpy spy(&watcher, &HardEsc::quit_requested);
    // A generous bound: reaching it means the press was missed, not that polling was slow.
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    deadline.start(5000);
    const int status = QCoreApplication::exec();
    QCOMPARE(status, 0);
    QCOMPARE(spy.count(), 1);
}

void TestHardEsc::offscreen_platform_has_no_source() {
#ifdef _WIN32
    QSKIP("the Windows source does not depend on the display platform");
#endif
    // Run on the offscreen platform: no X display for the X11 source, so the watcher is inert,
    // even with the X11 backend; start-up would not choose that one here at all.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    const std::unique_ptr<platform::DesktopBackend> x11 =
        platform::make_backend(platform::BackendKind::X11);
    HardEsc watcher(QCoreApplication::instance(), x11->escape_source());
    QVERIFY(!watcher.present());
    QCOMPARE(
        platform::backend_name(platform::choose_backend(platform::read_session_facts(0, nullptr))),
        platform::backend_name(platform::BackendKind::None));
}

void TestHardEsc::polls_on_the_frame_grid_data() {
    QTest::addColumn<int>("to_frame");
    QTest::addColumn<int>("want");
    QTest::addColumn<int>("delay");

    QTest::newRow("on a frame already") << 16 << 40 << 40;
    QTest::newRow("between two frames already") << 8 << 40 << 40;
    QTest::newRow("woken 3 ms late: back on the grid") << 13 << 40 << 37;
    QTest::newRow("next frame soon: the grid's last within the interval") << 1 << 40 << 33;
    QTest::newRow("nearest below") << 16 << 27 << 24;
    QTest::newRow("nearest above") << 16 << 29 << 32;
    QTest::newRow("now, on the frame") << 16 << 0 << 0;
    QTest::newRow("never past the interval") << 16 << 44 << 40;
    QTest::newRow("never before now") << 5 << 0 << 5;
    QTest::newRow("no frames") << -1 << 23 << 23;
}

void TestHardEsc::polls_on_the_frame_grid() {
    QFETCH(int, to_frame);
    QFETCH(int, want);
    QFETCH(int, delay);
    const int got = poll_delay_on_frame_grid(to_frame, want);
    QCOMPARE(got, delay);
    if (to_frame >= 0)
        QCOMPARE((got - to_frame) % 8, 0); // a frame's due time, or midway between two
}

namespace {

// Records when the watcher asks for the state and when it reads the answer.
class AskingKeys : public platform::os::KeyStateSource {
public:
    explicit AskingKeys(QStringList* log) : log_(log) {}
    void ask_key_state(int) override { log_->append(QStringLiteral("ask")); }
    std::uint16_t async_key_state(int) override {
        log_->append(QStringLiteral("answer"));
        return 0x8000;
    }

private:
    QStringList* log_;
};

// A stand-in for the window: what it receives at the toolkit's repaint priority is logged.
class Repainted : public QObject {
public:
    explicit Repainted(QStringList* log) : log_(log) {}
    bool event(QEvent* e) override {
        if (e->type() == QEvent::UpdateRequest) {
            log_->append(QStringLiteral("paint"));
            return true;
        }
        return QObject::event(e);
    }

private:
    QStringList* log_;
};

} // namespace

// In a frame's wake-up the question goes out first and its answer is read after the paint the
// frame asked for, so that it has come by then; the quit follows from it as before.
void TestHardEsc::answer_read_after_the_repaint() {
    QStringList log;
    HardEsc watcher(QCoreApplication::instance(), std::make_unique<AskingKeys>(&log));
    QSignalSpy spy(&watcher, &HardEsc::quit_requested);
    Repainted window(&log);
    // The frame step's repaint request, then the poll, in one turn of the event loop.
    QCoreApplication::postEvent(&window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
    watcher.ask();
    QCOMPARE(log, QStringList{QStringLiteral("ask")});
    QCOMPARE(spy.count(), 0);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(log, (QStringList{QStringLiteral("ask"), QStringLiteral("paint"),
                               QStringLiteral("answer")}));
    QCOMPARE(spy.count(), 1);
    // A poll called straight away reads at once, the question being its own.
    watcher.poll();
    QCOMPARE(log.size(), 4);
    QCOMPARE(log.last(), QStringLiteral("answer"));
}

// Stepping with a frame timer moves the polls, and they go on: over the same event loop as the
// frames, each poll's question is answered once, and a press still ends the loop.
void TestHardEsc::polls_stepping_with_frames_end_the_loop() {
    QStringList log;
    HardEsc watcher(QCoreApplication::instance(), std::make_unique<AskingKeys>(&log));
    QSignalSpy spy(&watcher, &HardEsc::quit_requested);
    QTimer frames;
    int ticks = 0;
    connect(&frames, &QTimer::timeout, [&ticks] { ++ticks; });
    frames.start(16);
    watcher.step_with(&frames);
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    deadline.start(5000);
    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(spy.count(), 1);
    QVERIFY(ticks >= 1); // the polls were moved at a frame's timeout
    QCOMPARE(log.count(QStringLiteral("ask")), log.count(QStringLiteral("answer")));
    QVERIFY(!log.isEmpty());
}

QTEST_MAIN(TestHardEsc)
#include "tst_hard_esc.moc"

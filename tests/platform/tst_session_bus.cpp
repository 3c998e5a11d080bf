// SPDX-License-Identifier: GPL-3.0-or-later
// The session bus round trip on a private dbus-daemon: a stand-in KWin takes our script and
// reports the cursor; the reports reach the sampling, Quit ends the loop, the script goes at
// the end, one left by a crashed run is replaced rather than doubled, and a KWin that restarts
// gets the script again while the one before is no longer heard. The object matches the
// interface it is described by, and what KWin does with the script is traced in tevaro.kwin.
#include "log_capture.h"
#include "private_bus.h"
#include "tevaro/companion/cursor_choice.h"
#include "tevaro/platform/backend.h"
#include "tevaro/platform/bus/companion_service.h"
#include "tevaro/platform/kwin/kwin_script.h"
#include "tevaro/platform/session.h"
#include "tevaro/platform/session_link.h"
#include "tevaro/platform/tray/tray.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMutex>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QXmlStreamReader>
#include <QtTest>

#include <atomic>
#include <limits>
#include <memory>

using namespace tevaro;
using namespace tevaro::platform;
using namespace tevaro::platform::bus;
using tevaro::platform::tray::QuitTray;

namespace {

// Runs real SessionLink objects against a fake KWin and compares what both sides see. init gives
// each test a FakeKWin in a second thread with its own bus connections, and cleanup takes it away
// again. A link started by a test calls FakeScripting over the bus, which notes the calls in the
// Journal. Reports go the other way: the test queues a slot on the fake, which sends them, and
// they reach the link only while the test's event loop runs, hence the many QTRY waits. The
// private bus must be up before sessionBus() is first used, because Qt keeps that connection.
const QString KWIN = QStringLiteral("org.kde.KWin");

// What the stand-in saw, read from the test's thread.
struct Journal {
    // Held by the methods below while they touch the lists or the path. It is not recursive, so
    // code that already holds it must not call add, take, held, seen or path.
    QMutex mutex;
    QStringList events;  // "unload tevaro_cursor", "load tevaro_cursor", "run /0" ...
    QStringList loaded;  // plugin names currently held
    QString script_path; // as given to loadScript
    // Copied at load time, so the comparison does not depend on the file still being there.
    QString script_text; // read at loadScript
    QFile::Permissions file_permissions;
    QFile::Permissions dir_permissions;
    // Until set, scripting calls are answered as a KWin that has just taken its name answers
    // them: no such object.
    std::atomic<bool> scripting_ready{true};
    // Counts the calls answered with an error while scripting_ready is false. A test waits for it
    // to rise above 0 to know that the link has really tried.
    std::atomic<int> refused{0};
    // Every script refused, as KWin refuses one it cannot start.
    std::atomic<bool> refuse_scripts{false};

    void add(const QString& e) {
        QMutexLocker lock(&mutex);
        events << e;
    }
    // Copies and clears under one lock, so an event added meanwhile is neither lost nor given
    // twice. Tests use it to cut the record: after a take() in mid-test, the next one holds only
    // what came later.
    QStringList take() {
        QMutexLocker lock(&mutex);
        QStringList out = events;
        events.clear();
        return out;
    }
    QStringList held() {
        QMutexLocker lock(&mutex);
        return loaded;
    }
    // Leaves the events in place, unlike take(), so QTRY_COMPARE can ask again and again until the
    // list is complete.
    QStringList seen() {
        QMutexLocker lock(&mutex);
        return events;
    }
    QString path() {
        QMutexLocker lock(&mutex);
        return script_path;
    }
};

// The object of one loaded script. Its JavaScript is not executed: run() only leaves a note with
// the object's path, such as "run /0", which proves that the program started the script it had
// loaded.
class FakeScript : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.kwin.Script")
public:
    FakeScript(Journal* j, QString path, QObject* parent) : QObject(parent), j_(j), path_(path) {}
public slots:
    void run() { j_->add(QStringLiteral("run ") + path_); }

private:
    // Not owned: it points into the FakeKWin that the scripting object belongs to.
    Journal* j_;
    QString path_;
};

// Plasma 5's layout: the scripting object at /Scripting, each script at /<id>.
class FakeScripting : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.kwin.Scripting")
public:
    // The connection is copied, which gives a second handle to the same connection, not a new one.
    // FakeKWin::teardown has to reckon with this reference.
    FakeScripting(Journal* j, QDBusConnection bus) : j_(j), bus_(bus) {}
public slots:
    // Answers with the script's id, or with -1 when the script is refused or its name is already
    // held. The id is also the object path: the first load answers 0 and puts the script at /0,
    // where the program is expected to call run.
    int loadScript(const QString& path, const QString& plugin) {
        // The error reply has been sent by then, and Qt drops the return value of a slot that sent
        // one, so the caller sees the error and not -1.
        if (refuse_early())
            return -1;
        // Noted before the refusals below, so a test can tell a load that was refused from one
        // that was not tried.
        j_->add(QStringLiteral("load ") + plugin);
        if (j_->refuse_scripts)
            return -1;
        // Locked only after add(), which takes the same mutex; the other way round this thread
        // would wait for itself.
        QMutexLocker lock(&j_->mutex);
        if (j_->loaded.contains(plugin))
            return -1; // as KWin does for a name it holds
        j_->loaded << plugin;
        j_->script_path = path;
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            j_->script_text = QString::fromUtf8(f.readAll());
        // Taken while the program still keeps the file, since it removes file and folder later.
        j_->file_permissions = QFileInfo(path).permissions();
        j_->dir_permissions = QFileInfo(QFileInfo(path).absolutePath()).permissions();
        // Ids count up from 0 and are not used again after an unload. Tests can expect /0 because
        // each fake starts its own count.
        const int id = next_id_++;
        auto* script = new FakeScript(j_, QStringLiteral("/%1").arg(id), this);
        // Registered before the id is returned, so a run call sent right after the answer finds
        // the object.
        bus_.registerObject(QStringLiteral("/%1").arg(id), script, QDBusConnection::ExportAllSlots);
        return id;
    }
    // Noted even when the name is not held, which is why "unload tevaro_cursor" comes first also
    // on a clean start. The answer tells whether something was removed.
    bool unloadScript(const QString& plugin) {
        if (refuse_early())
            return false;
        j_->add(QStringLiteral("unload ") + plugin);
        QMutexLocker lock(&j_->mutex);
        return j_->loaded.removeAll(plugin) > 0;
    }
    // Leaves no event, so asking does not disturb the order of calls that the tests compare.
    bool isScriptLoaded(const QString& plugin) {
        QMutexLocker lock(&j_->mutex);
        return j_->loaded.contains(plugin);
    }

private:
    // True means that the caller's call has already been answered with an error and it must return
    // at once. Such calls go into the refused counter and not into the events, so the event list
    // stays empty until scripting is ready.
    bool refuse_early() {
        if (j_->scripting_ready)
            return false;
        ++j_->refused;
        sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
                       QStringLiteral("No such object path '/Scripting'"));
        return true;
    }

    Journal* j_;
    QDBusConnection bus_;
    int next_id_ = 0;
};

// Answers for KWin's own object at /KWin. The Operation Mode line is what matters: "Xwayland"
// together with a Wayland socket makes the session PlasmaWayland.
class FakeKWinInfo : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.KWin")
public slots:
    QString supportInformation() {
        return QStringLiteral("KWin Support Information:\nOperation Mode: Xwayland\n");
    }
};

// Lives in its own thread, so the program's blocking calls to it are answered.
class FakeKWin : public QObject {
    Q_OBJECT
public:
    // queued: waits in line for KWin's name instead of taking it, as a successor would.
    explicit FakeKWin(QString address, QString name = QStringLiteral("fake-kwin"),
                      bool queued = false)
        : address_(std::move(address)), name_(std::move(name)), queued_(queued) {}
    // Public so that tests can read it directly through the fake, and set its switches before a
    // link starts.
    Journal journal;
    bool stranger_replied = false; // written in the fake's thread, read after a QTRY
    // Counts reports that got a normal reply; an error reply does not count.
    std::atomic<int> reports_answered{0};

public slots:
    // Has to run in the fake's thread, which call_fake sees to: the objects made here then belong
    // to that thread and are served by its event loop while the test's thread is blocked in a call
    // to them.
    void setup() {
        // Qt keeps connections by name and would hand back an existing one for a name in use. The
        // KWin after a restart therefore gets a name of its own, and with it a separate place on
        // the bus.
        bus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, name_));
        // A second peer from the same process that never asks for KWin's name, so its reports come
        // from a sender that is not KWin.
        stranger_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address_, name_ + QStringLiteral("-stranger")));
        scripting_ = new FakeScripting(&journal, *bus_);
        scripting_->setParent(this);
        info_ = new FakeKWinInfo;
        info_->setParent(this);
        // Both objects are in place before the name is asked for. A program that reacts to the
        // name's arrival can then find them at once, and a late scripting object is played by
        // scripting_ready alone.
        bus_->registerObject(QStringLiteral("/Scripting"), scripting_,
                             QDBusConnection::ExportAllSlots);
        bus_->registerObject(QStringLiteral("/KWin"), info_, QDBusConnection::ExportAllSlots);
        // With QueueService the bus hands the name over the moment its owner lets go, with no gap
        // in between. The plain call below does not stand in line and needs the name to be free.
        if (queued_)
            bus_->interface()->registerService(KWIN, QDBusConnectionInterface::QueueService,
                                               QDBusConnectionInterface::DontAllowReplacement);
        else
            bus_->registerService(KWIN);
    }
    // Drops the handles first and then the named connections, which Qt would otherwise keep.
    // FakeScripting still holds a handle, so the connection can close only when the fake is
    // deleted, as drop() arranges next.
    void teardown() {
        scripting_ = nullptr;
        info_ = nullptr;
        bus_.reset();
        stranger_.reset();
        QDBusConnection::disconnectFromBus(name_);
        QDBusConnection::disconnectFromBus(name_ + QStringLiteral("-stranger"));
    }
    // A script of a crashed run, still held.
    void hold(const QString& plugin) {
        QMutexLocker lock(&journal.mutex);
        journal.loaded << plugin;
    }
    // Gives up the name but keeps the connection and its objects, so the former KWin can still
    // send reports, as kwin_return needs.
    void leave_bus() { bus_->unregisterService(KWIN); }
    // Sent without waiting for an answer. Reports from this connection arrive in the order they
    // were sent, which the marker reports in the tests rely on.
    void report(const QVariantList& values) { bus_->send(cursor_call(values)); }
    // A report whose answer tells that the program has handled it; the fake's thread stays
    // free meanwhile for the program's calls to it.
    void report_answered_after(const QVariantList& values) {
        // The watcher counts the answer in the fake's event loop, then deletes itself. A report
        // that the program drops is still answered, so this works for ignored senders too.
        auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(cursor_call(values)), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this](QDBusPendingCallWatcher* w) {
                    if (!w->isError())
                        ++reports_answered;
                    w->deleteLater();
                });
    }
    // Blocks the fake's thread until the program answers, so the test has to queue this slot and
    // keep its own event loop running meanwhile.
    void report_as_stranger(const QVariantList& values) {
        stranger_->call(cursor_call(values), QDBus::Block, 5000);
        stranger_replied = true;
    }
    void report_full_screen(const QVariantList& values) {
        bus_->send(cursor_call(values, "FullScreen"));
    }
    // Same wait as report_as_stranger, and it sets the same flag; a fresh fake for each test
    // brings the flag back to false.
    void report_full_screen_as_stranger(const QVariantList& values) {
        stranger_->call(cursor_call(values, "FullScreen"), QDBus::Block, 5000);
        stranger_replied = true;
    }
    // Quit is expected to work from a sender that is not KWin, unlike the reports.
    void quit_as_stranger() {
        stranger_->send(QDBusMessage::createMethodCall(
            QLatin1String(COMPANION_SERVICE), QLatin1String(COMPANION_PATH),
            QLatin1String(COMPANION_INTERFACE), QStringLiteral("Quit")));
    }

private:
    // Builds a call with one argument, the whole list, however many values it has. Each value is
    // wrapped in its own QDBusVariant so that integers, doubles and text can stand side by side,
    // and a report of the wrong length can still be sent.
    static QDBusMessage cursor_call(const QVariantList& values, const char* method = "Cursor") {
        QDBusMessage m = QDBusMessage::createMethodCall(
            QLatin1String(COMPANION_SERVICE), QLatin1String(COMPANION_PATH),
            QLatin1String(COMPANION_INTERFACE), QLatin1String(method));
        QVariantList wrapped;
        for (const QVariant& v : values)
            wrapped << QVariant::fromValue(QDBusVariant(v));
        m << QVariant::fromValue(wrapped);
        return m;
    }

    QString address_;
    QString name_;
    bool queued_;
    // Made in setup() and not in the constructor, which runs in the test's thread.
    std::unique_ptr<QDBusConnection> bus_;
    std::unique_ptr<QDBusConnection> stranger_;
    FakeScripting* scripting_ = nullptr;
    FakeKWinInfo* info_ = nullptr;
};

// The window that reports are mapped onto. A KWin desktop of the same size maps one to one; one of
// 640x360 doubles each coordinate.
const QRect OVERLAY(0, 0, 1280, 720);

// The methods, signals and properties an introspection document gives interface, one line
// each ("method Cursor in av"), sorted.
QStringList members_of(const QString& xml, const QString& interface) {
    QStringList out;
    QXmlStreamReader reader(xml);
    // True between the start and end tag of the wanted interface; what other interfaces in the
    // document describe is passed over.
    bool inside = false;
    // The line being built: begun at the start tag, longer with each argument, and added to the
    // list at the end tag, so arguments keep their order.
    QString member;
    while (!reader.atEnd()) {
        reader.readNext();
        const QString tag = reader.name().toString();
        const QXmlStreamAttributes a = reader.attributes();
        if (reader.isStartElement() && tag == QLatin1String("interface")) {
            inside = a.value(QLatin1String("name")) == interface;
        } else if (reader.isEndElement() && tag == QLatin1String("interface")) {
            inside = false;
        } else if (!inside) {
            continue;
        } else if (reader.isStartElement() &&
                   (tag == QLatin1String("method") || tag == QLatin1String("signal"))) {
            member = tag + QLatin1Char(' ') + a.value(QLatin1String("name")).toString();
        } else if (reader.isStartElement() && tag == QLatin1String("property")) {
            // Written at once, since a property has no arguments to wait for.
            out << QStringLiteral("property %1 %2 %3")
                       .arg(a.value(QLatin1String("name")), a.value(QLatin1String("type")),
                            a.value(QLatin1String("access")));
        } else if (reader.isStartElement() && tag == QLatin1String("arg")) {
            // A method's arguments are "in" unless they say otherwise; a signal's are "out".
            QString direction = a.value(QLatin1String("direction")).toString();
            if (direction.isEmpty())
                direction = member.startsWith(QLatin1String("signal")) ? QStringLiteral("out")
                                                                       : QStringLiteral("in");
            member += QLatin1Char(' ') + direction + QLatin1Char(' ') +
                      a.value(QLatin1String("type")).toString();
        } else if (reader.isEndElement() &&
                   (tag == QLatin1String("method") || tag == QLatin1String("signal"))) {
            out << member;
        }
    }
    // A broken document adds a line of its own, so the comparison fails with the reason instead of
    // with a list cut short.
    if (reader.hasError())
        out << QStringLiteral("unreadable: ") + reader.errorString();
    // The order of members in the two documents may differ; only their content is compared.
    out.sort();
    return out;
}

// What the backend of a desktop asks the link for, as start-up asks it.
SessionNeeds needs_of(BackendKind kind, bool key_source = true) {
    // The backend is a temporary and is gone when this returns; the needs are handed back by
    // value.
    return make_backend(kind)->session_needs(key_source);
}

} // namespace

Q_DECLARE_METATYPE(SessionKind)
Q_DECLARE_METATYPE(BackendKind)

class TestSessionBus : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Runs before each row of a table, not just before each test, so every row meets a new fake
    // with an empty journal and ids from 0.
    void init();
    void cleanup();
    void cleanupTestCase();

    void session_facts_from_the_bus();
    void script_replaces_a_leftover();
    void reports_reach_the_cursor_choice_data();
    void reports_reach_the_cursor_choice();
    void reports_from_others_are_dropped();
    void reports_follow_the_overlay();
    void full_screen_reports_data();
    void full_screen_reports();
    void full_screen_from_others_is_dropped();
    void full_screen_ends_with_kwin();
    void quit_over_dbus_ends_the_loop();
    void tray_quit_ends_the_loop();
    void script_and_name_go_at_the_end();
    void kwin_leaving_returns_to_the_toolkit();
    void kwin_return_data();
    void kwin_return();
    void second_copy_leaves_the_script_alone();
    void services_by_session_data();
    void services_by_session();
    void kwin_traces_data();
    void kwin_traces();
    void object_matches_its_interface();

private:
    // Stops the test's thread until the slot has run in the fake's. It suits slots that talk to
    // the bus daemon only: one that waits for an answer from the program would wait for the very
    // thread that is blocked here.
    void call_fake(const char* method, FakeKWin* fake = nullptr) {
        QMetaObject::invokeMethod(fake ? fake : fake_, method, Qt::BlockingQueuedConnection);
    }
    // Reports as fake and returns once the program has handled the report.
    bool report_handled(FakeKWin* fake, const QVariantList& values) {
        // Read before the report is queued, so its answer cannot be missed. The wait runs the
        // event loop, in which the link handles the report, and gives up after ten seconds.
        const int before = fake->reports_answered;
        QMetaObject::invokeMethod(fake, "report_answered_after", Qt::QueuedConnection,
                                  Q_ARG(QVariantList, values));
        return QTest::qWaitFor([&] { return fake->reports_answered > before; }, 10000);
    }
    // Does nothing on a null pointer and sets the caller's pointer to null. Teardown is waited
    // for; deleteLater then reaches the fake's own event loop, so its objects are deleted in the
    // thread they live in.
    static void drop(FakeKWin*& fake) {
        if (!fake)
            return;
        QMetaObject::invokeMethod(fake, "teardown", Qt::BlockingQueuedConnection);
        QMetaObject::invokeMethod(fake, "deleteLater");
        fake = nullptr;
    }
    // Returns before the report is sent; the caller waits for its effect.
    void report(const QVariantList& values) {
        QMetaObject::invokeMethod(fake_, "report", Qt::QueuedConnection,
                                  Q_ARG(QVariantList, values));
    }

    QTemporaryDir runtime_;
    PrivateBus bus_;
    QString address_;
    QThread thread_;
    FakeKWin* fake_ = nullptr;
    FakeKWin* successor_ = nullptr; // the KWin after a restart
};

void TestSessionBus::initTestCase() {
    // Before anything asks for the session bus: the program's own code uses this one.
    START_PRIVATE_BUS(bus_);
    address_ = bus_.address;
    // The script files go here, not among those of a copy running on the real desktop.
    QVERIFY(runtime_.isValid());
    // Set before the first link is made, since the links put their script folders here.
    qputenv("XDG_RUNTIME_DIR", runtime_.path().toUtf8());
    // Must run before init, whose blocking call would wait for ever on a thread without an event
    // loop.
    thread_.start();
}

void TestSessionBus::init() {
    fake_ = new FakeKWin(address_);
    // Moved before setup is called, or the connections and objects would be made in the test's
    // thread.
    fake_->moveToThread(&thread_);
    call_fake("setup");
    QTRY_VERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(KWIN));
}

void TestSessionBus::cleanup() {
    drop(fake_);
    drop(successor_);
    // Deletion happens later in the other thread. Without this wait the next init could take the
    // old fake's name on the bus for the new one's.
    QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(KWIN));
}

void TestSessionBus::cleanupTestCase() {
    // The fake's thread ends before the bus that it talks to is stopped.
    thread_.quit();
    thread_.wait();
    bus_.stop();
}

void TestSessionBus::session_facts_from_the_bus() {
    qputenv("WAYLAND_DISPLAY", "wayland-test");
    const SessionFacts facts = read_session_facts(0, nullptr);
    // Unset as soon as the facts are read, so the second half and later tests do not see a Wayland
    // socket.
    qunsetenv("WAYLAND_DISPLAY");
    QVERIFY(facts.wayland_display);
    QVERIFY(facts.kwin_on_bus);
    // Comes from FakeKWinInfo through the bus, not from the environment.
    QCOMPARE(facts.kwin_mode, QStringLiteral("Xwayland"));
    QCOMPARE(classify_session(facts), SessionKind::PlasmaWayland);
    // Outside a Wayland session the bus is not asked at all.
    qputenv("XDG_SESSION_TYPE", "x11");
    const SessionFacts x11 = read_session_facts(0, nullptr);
    qunsetenv("XDG_SESSION_TYPE");
    // The fake still owns KWin's name at this point, so false shows that the bus was left out and
    // not that KWin was absent.
    QVERIFY(!x11.kwin_on_bus);
    QCOMPARE(classify_session(x11), SessionKind::X11);
}

void TestSessionBus::script_replaces_a_leftover() {
    // Held before the link starts. Without an unload first, loadScript would answer -1 for the
    // name it already has.
    QMetaObject::invokeMethod(fake_, "hold", Qt::BlockingQueuedConnection,
                              Q_ARG(QString, QString::fromLatin1(kwin::CURSOR_PLUGIN)));
    // The crashed run's file, and a folder of the same pattern that holds something else.
    const QDir runtime(runtime_.path());
    QVERIFY(runtime.mkpath(QStringLiteral("tevaro-dead01")));
    QVERIFY(runtime.mkpath(QStringLiteral("tevaro-other1")));
    // Only the first folder holds just the script file and may go. The second matches by name but
    // has other content, so it has to stay.
    for (const char* f : {"tevaro-dead01/cursor.js", "tevaro-other1/notes.txt"}) {
        QFile file(runtime.filePath(QLatin1String(f)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // A link of the pattern, to a folder elsewhere that looks just like a dead run's.
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    QFile target(elsewhere.filePath(QStringLiteral("cursor.js")));
    QVERIFY(target.open(QIODevice::WriteOnly));
    target.close();
    // Clearing up through this link would delete files outside the runtime folder.
    QVERIFY(QFile::link(elsewhere.path(), runtime.filePath(QStringLiteral("tevaro-link01"))));
    CursorChoice choice;
    // Clearing up, unloading and loading all happen while the link is constructed, so the checks
    // below need no waiting.
    SessionLink link(qApp, choice, OVERLAY, needs_of(BackendKind::KWinXWayland), nullptr);
    QVERIFY(link.cursor_from_kwin());
    QVERIFY(!runtime.exists(QStringLiteral("tevaro-dead01")));
    QVERIFY(runtime.exists(QStringLiteral("tevaro-other1/notes.txt")));
    QVERIFY(QFileInfo(runtime.filePath(QStringLiteral("tevaro-link01"))).isSymLink());
    QVERIFY(QFileInfo::exists(elsewhere.filePath(QStringLiteral("cursor.js"))));
    QVERIFY(QFile::remove(runtime.filePath(QStringLiteral("tevaro-link01"))));
    // The unload has to come first, and run has to name the path of the id that load answered.
    QCOMPARE(fake_->journal.take(),
             (QStringList{"unload tevaro_cursor", "load tevaro_cursor", "run /0"}));
    QCOMPARE(fake_->journal.held(), QStringList{"tevaro_cursor"});
    const Journal& j = fake_->journal;
    // Nobody but the owner can read the script, or swap it in its folder.
    const QFile::Permissions group_or_other(0x0077);
    QCOMPARE(j.file_permissions & (QFile::Permissions(0x7000) | group_or_other),
             QFile::ReadOwner | QFile::WriteOwner);
    // The folder has the execute bit besides, which its owner needs to reach the file in it.
    QCOMPARE(j.dir_permissions & (QFile::Permissions(0x7000) | group_or_other),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // KWin is handed the script filled in for this program (tst_kwin_script runs it).
    QCOMPARE(j.script_text,
             kwin::cursor_script(QLatin1String(COMPANION_SERVICE), QLatin1String(COMPANION_PATH),
                                 QLatin1String(COMPANION_INTERFACE),
                                 QCoreApplication::applicationPid()));
}

void TestSessionBus::reports_reach_the_cursor_choice_data() {
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QPoint>("expected"); // (-1, -1): the report is dropped
    // Cannot be mistaken for a real result: accepted positions are held inside the overlay, which
    // starts at 0.
    const QPoint dropped(-1, -1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("integers, same desktop")
        << QVariantList{650, 425, 0, 0, 1280, 720} << QPoint(650, 425);
    QTest::newRow("doubles of Plasma 6")
        << QVariantList{650.4, 424.6, 0.0, 0.0, 1280.0, 720.0} << QPoint(650, 425);
    // Halves round up here: 50.5 becomes 51.
    QTest::newRow("integers and doubles mixed")
        << QVariantList{100, 50.5, 0, 0, 1280, 720} << QPoint(100, 51);
    // The scale is 1280/640 = 2 across and 720/360 = 2 down, so (320, 180) lands on (640, 360).
    QTest::newRow("compositor at half the X size")
        << QVariantList{320, 180, 0, 0, 640, 360} << QPoint(640, 360);
    QTest::newRow("NaN") << QVariantList{nan, 425.0, 0, 0, 1280, 720} << dropped;
    QTest::newRow("infinity") << QVariantList{inf, 425.0, 0, 0, 1280, 720} << dropped;
    QTest::newRow("infinite desktop") << QVariantList{650, 425, 0, 0, inf, 720} << dropped;
    // Far away but finite, so the report is kept and pulled to the nearest edge: 1279 is the last
    // column of a 1280 wide overlay, 0 the first row.
    QTest::newRow("1e300") << QVariantList{1e300, -1e300, 0, 0, 1280, 720} << QPoint(1279, 0);
    // Across, (1e300 + 1e300) / 1e300 * 1280 gives 2560, which is held at 1279. Down, 425 stays
    // 425.
    QTest::newRow("1e300 desktop")
        << QVariantList{1e300, 425, -1e300, 0, 1e300, 720} << QPoint(1279, 425);
    // Each number is finite, but the right edge 1e308 + 1e308 is more than a double can hold.
    QTest::newRow("desktop past what a double holds")
        << QVariantList{650, 425, 1e308, 0, 1e308, 720} << dropped;
    // A zero size would have to be divided by to find the scale.
    QTest::newRow("3e9 with a zero-size desktop") << QVariantList{3e9, 3e9, 0, 0, 0, 0} << dropped;
    QTest::newRow("desktop under a pixel wide")
        << QVariantList{650, 425, 0, 0, 0.5, 720} << dropped;
    QTest::newRow("negative desktop") << QVariantList{650, 425, 0, 0, -1280, 720} << dropped;
}

void TestSessionBus::reports_reach_the_cursor_choice() {
    QFETCH(QVariantList, values);
    QFETCH(QPoint, expected);
    CursorChoice choice;
    SessionLink link(qApp, choice, OVERLAY, needs_of(BackendKind::KWinXWayland), nullptr);
    QVERIFY(link.cursor_from_kwin());
    QVERIFY(!choice.has_report());
    // Counts accepted reports only: a dropped row leaves just the marker's, an accepted one makes
    // two.
    QSignalSpy reports(link.service(), &CompanionService::cursor_reported);
    report(values);
    // After it on the same connection: once this one is in, the row's has been handled.
    report({1, 2, 0, 0, 1280, 720});
    // The function passed in serves while there is no report, so (-1, -1) means none has arrived
    // yet.
    QTRY_COMPARE(choice.position([] { return QPoint(-1, -1); }), QPoint(1, 2));
    const bool dropped = expected == QPoint(-1, -1);
    QCOMPARE(reports.count(), dropped ? 1 : 2);
    if (dropped)
        return;
    // Sent a second time because the marker has taken the place of the row's position.
    report(values);
    QTRY_COMPARE(choice.position([] { return QPoint(-1, -1); }), expected);
}

void TestSessionBus::reports_from_others_are_dropped() {
    CursorChoice choice;
    SessionLink link(qApp, choice, OVERLAY, needs_of(BackendKind::KWinXWayland), nullptr);
    // Queued, because the stranger waits for an answer that this thread has to give; a blocking
    // call would leave both waiting for each other.
    QMetaObject::invokeMethod(fake_, "report_as_stranger", Qt::QueuedConnection,
                              Q_ARG(QVariantList, (QVariantList{5, 5, 0, 0, 1280, 720})));
    QTRY_VERIFY(fake_->stranger_replied);
    QVERIFY(!choice.has_report());
    // Malformed reports from KWin itself change nothing either.
    report({1, 2, 3});
    report({QStringLiteral("x"), 2, 0, 0, 1280, 720});
    // Sent last on the same connection, so both malformed reports have been handled when this one
    // shows.
    report({700, 500, 0, 0, 1280, 720});
    QTRY_VERIFY(choice.has_report());
    QCOMPARE(choice.position([] { return QPoint(); }), QPoint(700, 500));
}

// A second screen plugged in: the window grows, and KWin reports over the larger desktop. A link
// that kept the rectangle of the start maps (1900, 425) to about (950, 425).
void TestSessionBus::reports_follow_the_overlay() {
    CursorChoice choice;
    // A variable of its own, declared before the link so that it outlives it: the later change has
    // to reach the link through this object.
    QRect overlay = OVERLAY;
    SessionLink link(qApp, choice, overlay, needs_of(BackendKind::KWinXWayland), nullptr);
    QVERIFY(link.cursor_from_kwin());
    report({650, 425, 0, 0, 1280, 720});
    QTRY_COMPARE(choice.position([] { return QPoint(-1, -1); }), QPoint(650, 425));
    overlay = QRect(0, 0, 2560, 720);
    report({1900, 425, 0, 0, 2560, 720});
    QTRY_COMPARE(choice.position([] { return QPoint(-1, -1); }), QPoint(1900, 425));
}

using Covered = std::optional<QRect>;

void TestSessionBus::full_screen_reports_data() {
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QRect>("expected"); // (-1, -1, 1, 1): the report is dropped
    const QRect dropped(-1, -1, 1, 1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("whole desktop")
        << QVariantList{0, 0, 1280, 720, 0, 0, 1280, 720} << QRect(0, 0, 1280, 720);
    // No window covers the screen: this is heard as an empty rectangle, which is not the same as
    // std::nullopt in full_screen_ends_with_kwin.
    QTest::newRow("none") << QVariantList{0, 0, 0, 0, 0, 0, 1280, 720} << QRect();
    QTest::newRow("doubles of Plasma 6")
        << QVariantList{0.0, 0.0, 1280.0, 720.0, 0.0, 0.0, 1280.0, 720.0} << QRect(0, 0, 1280, 720);
    // Position and size are both scaled by 2, so 640x360 covers the whole overlay.
    QTest::newRow("compositor at half the X size")
        << QVariantList{0, 0, 640, 360, 0, 0, 640, 360} << QRect(0, 0, 1280, 720);
    // The window would reach to (1920, 1080); the overlay ends at (1280, 720), which leaves
    // 640x360 of it.
    QTest::newRow("beyond the overlay, cut")
        << QVariantList{640, 360, 1280, 720, 0, 0, 1280, 720} << QRect(640, 360, 640, 360);
    // A full report has eight numbers: four for the window and four for the desktop.
    QTest::newRow("six numbers") << QVariantList{0, 0, 1280, 720, 0, 0} << dropped;
    QTest::newRow("NaN") << QVariantList{nan, 0, 1280, 720, 0, 0, 1280, 720} << dropped;
    QTest::newRow("text") << QVariantList{QStringLiteral("x"), 0, 1280, 720, 0, 0, 1280, 720}
                          << dropped;
    QTest::newRow("desktop under a pixel")
        << QVariantList{0, 0, 1280, 720, 0, 0, 0.5, 720} << dropped;
}

void TestSessionBus::full_screen_reports() {
    QFETCH(QVariantList, values);
    QFETCH(QRect, expected);
    CursorChoice choice;
    SessionLink link(qApp, choice, OVERLAY, needs_of(BackendKind::KWinLayerSurface), nullptr);
    QList<Covered> heard;
    connect(&link, &SessionLink::full_screen_reported, [&heard](const Covered& c) { heard << c; });
    QMetaObject::invokeMethod(fake_, "report_full_screen", Qt::QueuedConnection,
                              Q_ARG(QVariantList, values));
    // After it on the same connection: once this one is in, the row's has been handled.
    const QRect marker(1, 2, 3, 4);
    QMetaObject::invokeMethod(fake_, "report_full_screen", Qt::QueuedConnection,
                              Q_ARG(QVariantList, (QVariantList{1, 2, 3, 4, 0, 0, 1280, 720})));
    QTRY_VERIFY(!heard.isEmpty() && heard.last() == Covered(marker));
    // A dropped row may leave nothing but the marker; an accepted one has to come exactly once and
    // before it.
    if (expected == QRect(-1, -1, 1, 1))
        QCOMPARE(heard, QList<Covered>{marker});
    else
        QCOMPARE(heard, (QList<Covered>{expected, marker}));
}

void TestSessionBus::full_screen_from_others_is_dropped() {
    CursorChoice choice;
    SessionLink link(qApp, choice, OVERLAY, needs_of(BackendKind::KWinLayerSurface), nullptr);
    QList<Covered> heard;
    connect(&link, &SessionLink::full_screen_reported, [&heard](const Covered& c) { heard << c; });
    QMetaObject::invokeMethod(
        fake_, "report_full_screen_as_stranger", Qt::QueuedConnection,
        Q_ARG(QVariantList, (QVariantList{0, 0, 1280, 720, 0, 0, 1280, 720})));
    QTRY_VERIFY(fake_->stranger_replied);
    // Gives anything still waiting in this thread a chance to arrive before the list is taken as
    // empty.
    QCoreApplication::processEvents();
    QVERIFY(heard.isEmpty());
}

// KWin goes, and its script with it: what it said of full screen no longer holds, so the
// companion is not left hidden behind a window that nobody watches.
void TestSessionBus::full_screen_ends_with_kwin() {
    CursorChoice choice;
    SessionLink link(qApp, choice, OVERLAY, needs_of(BackendKind::KWinLayerSurface), nullptr);
    QList<Covered> heard;
    connect(&link, &SessionLink::full_screen_reported, [&heard](const Covered& c) { heard << c; });
    QMetaObject::invokeMethod(
        fake_, "report_full_screen", Qt::QueuedConnection,
        Q_ARG(QVariantList, (QVariantList{0, 0, 1280, 720, 0, 0, 1280, 720})));
    QTRY_COMPARE(heard, QList<Covered>{QRect(0, 0, 1280, 720)});
    call_fake("leave_bus");
    // std::nullopt says that nothing is known any more, while an empty rectangle would be KWin's
    // word that no window is full screen.
    QTRY_COMPARE(heard, (QList<Covered>{QRect(0, 0, 1280, 720), std::nullopt}));
}

void TestSessionBus::quit_over_dbus_ends_the_loop() {
    CursorChoice choice;
    SessionLink link(qApp, choice, OVERLAY, needs_of(BackendKind::KWinXWayland), nullptr);
    QVERIFY(link.service());
    // With fake_ as context the call runs in the fake's thread, where its connection belongs. Even
    // if it is sent early, this thread handles Quit only once exec runs.
    QTimer::singleShot(0, fake_, [this] { fake_->quit_as_stranger(); });
    QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(3); }); // only if Quit is lost
    // 0 comes from Quit; 3 would come from the timer above.
    QCOMPARE(QCoreApplication::exec(), 0);
}

void TestSessionBus::tray_quit_ends_the_loop() {
    CursorChoice choice;
    // XWayland asks for the tray without the cursor script, so KWin plays no part in this test.
    SessionLink link(qApp, choice, OVERLAY, needs_of(BackendKind::XWayland), nullptr);
    QVERIFY(link.tray());
    QCOMPARE(link.tray()->menu()->actions().size(), 1);
    QCOMPARE(link.tray()->quit_action()->text(), QStringLiteral("Quit"));
    QSignalSpy quits(link.service(), &CompanionService::quit_requested);
    // Triggered from within the loop, since a quit before exec would have no loop to end.
    QTimer::singleShot(0, link.tray()->quit_action(), &QAction::trigger);
    QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(3); });
    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(quits.count(), 1); // through the D-Bus object's Quit
}

void TestSessionBus::script_and_name_go_at_the_end() {
    QString dir;
    {
        CursorChoice choice;
        SessionLink link(qApp, choice, OVERLAY, needs_of(BackendKind::KWinXWayland), nullptr);
        QVERIFY(link.cursor_from_kwin());
        QVERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QLatin1String(COMPANION_SERVICE)));
        // Remembered while the link lives, because the folder should be gone afterwards.
        dir = QFileInfo(fake_->journal.script_path).absolutePath();
        QCOMPARE(QFileInfo(dir).absolutePath(), runtime_.path());
        QVERIFY(QFileInfo::exists(fake_->journal.script_path));
        // Clears the start-up calls, so the check after the block sees only what the link's end
        // caused.
        fake_->journal.take();
    }
    // Read without waiting: the unload is over by the time the link has been destroyed.
    QCOMPARE(fake_->journal.take(), QStringList{"unload tevaro_cursor"});
    QVERIFY(fake_->journal.held().isEmpty());
    QVERIFY(!QFileInfo::exists(dir));
    QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QLatin1String(COMPANION_SERVICE)));
}

void TestSessionBus::kwin_leaving_returns_to_the_toolkit() {
    CursorChoice choice;
    SessionLink link(qApp, choice, OVERLAY, needs_of(BackendKind::KWinXWayland), nullptr);
    report({650, 425, 0, 0, 1280, 720});
    QTRY_VERIFY(choice.has_report());
    call_fake("leave_bus");
    QTRY_VERIFY(!choice.has_report());
    // Without a report the position comes from the function passed in, here (7, 9).
    QCOMPARE(choice.position([] { return QPoint(7, 9); }), QPoint(7, 9));
}

void TestSessionBus::kwin_return_data() {
    QTest::addColumn<bool>("queued");         // the next KWin waits in line for the name
    QTest::addColumn<bool>("scripting_late"); // it has its name before its scripting
    QTest::newRow("gone, then back") << false << false;
    QTest::newRow("next in line takes the name") << true << false;
    QTest::newRow("back, scripting late") << false << true;
    QTest::newRow("next in line, scripting late") << true << true;
}

void TestSessionBus::kwin_return() {
    QFETCH(bool, queued);
    QFETCH(bool, scripting_late);
    // Made but not yet on the bus; when setup runs depends on the row.
    successor_ = new FakeKWin(address_, QStringLiteral("next-kwin"), queued);
    // Set before setup, so not even the first call to the new KWin gets through in the late rows.
    successor_->journal.scripting_ready = !scripting_late;
    successor_->moveToThread(&thread_);
    {
        CursorChoice choice;
        SessionLink link(qApp, choice, OVERLAY, needs_of(BackendKind::KWinXWayland), nullptr);
        QVERIFY(link.cursor_from_kwin());
        const QString first_script = fake_->journal.path();
        QVERIFY(QFileInfo::exists(first_script));
        report({650, 425, 0, 0, 1280, 720});
        QTRY_VERIFY(choice.has_report());

        // Has to stand in line before the first KWin leaves, so that the name passes straight on.
        // In the other rows the successor comes later, after a time without any KWin.
        if (queued)
            call_fake("setup", successor_);
        call_fake("leave_bus");
        // The first KWin's connection lives on, but from the moment its name went what it
        // says no longer moves the orb: the toolkit's cursor serves.
        QVERIFY(report_handled(fake_, {10, 20, 0, 0, 1280, 720}));
        QVERIFY(!choice.has_report());
        QCOMPARE(choice.position([] { return QPoint(7, 9); }), QPoint(7, 9));
        // The script's file goes when its KWin does, without waiting for the next one.
        QVERIFY(!QFileInfo::exists(first_script));
        if (!queued) {
            // Checked only where no KWin is there; a successor from the queue may already have
            // been given its script.
            QVERIFY(!link.cursor_from_kwin());
            call_fake("setup", successor_);
        }
        if (scripting_late) {
            // Shows that the link tried and was turned away; it then has to try again by itself
            // once scripting is ready.
            QTRY_VERIFY(successor_->journal.refused > 0);
            QVERIFY(!link.cursor_from_kwin());
            QVERIFY(successor_->journal.seen().isEmpty());
            successor_->journal.scripting_ready = true;
        }

        // Polled with seen(), as take() would empty the list at each try. The path is /0 again
        // since the successor counts its own ids.
        QTRY_COMPARE(successor_->journal.seen(),
                     (QStringList{"unload tevaro_cursor", "load tevaro_cursor", "run /0"}));
        QVERIFY(link.cursor_from_kwin());
        QVERIFY(QFileInfo::exists(successor_->journal.path()));
        QMetaObject::invokeMethod(successor_, "report", Qt::QueuedConnection,
                                  Q_ARG(QVariantList, (QVariantList{100, 200, 0, 0, 1280, 720})));
        QTRY_COMPARE(choice.position([] { return QPoint(-1, -1); }), QPoint(100, 200));
        // The former KWin is still connected and gets its answer, but the position stays with the
        // successor's report.
        QVERIFY(report_handled(fake_, {5, 5, 0, 0, 1280, 720}));
        QCOMPARE(choice.position([] { return QPoint(-1, -1); }), QPoint(100, 200));
        // Leaves only the unload at the link's end for the check after the block.
        successor_->journal.take();
    }
    // At the end the script goes from the KWin that holds it now.
    QCOMPARE(successor_->journal.take(), QStringList{"unload tevaro_cursor"});
    QVERIFY(successor_->journal.held().isEmpty());
}

void TestSessionBus::second_copy_leaves_the_script_alone() {
    CursorChoice first_choice;
    SessionLink first(qApp, first_choice, OVERLAY, needs_of(BackendKind::KWinXWayland), nullptr);
    QVERIFY(first.cursor_from_kwin());
    fake_->journal.take();
    {
        CursorChoice second_choice;
        SessionLink second(qApp, second_choice, OVERLAY, needs_of(BackendKind::KWinXWayland),
                           nullptr);
        // The first copy owns the companion's bus name, so the second gets no service, and without
        // that it does not touch the script.
        QVERIFY(!second.service());
        QVERIFY(!second.cursor_from_kwin());
    }
    // Covers the second copy's end as well: its destructor must not unload the first one's script.
    QCOMPARE(fake_->journal.take(), QStringList{});
    report({10, 20, 0, 0, 1280, 720});
    QTRY_VERIFY(first_choice.has_report());
}

void TestSessionBus::services_by_session_data() {
    QTest::addColumn<BackendKind>("kind");
    QTest::addColumn<bool>("key_source");
    QTest::addColumn<bool>("service");
    QTest::addColumn<bool>("tray");
    QTest::addColumn<bool>("script");
    // The bus name everywhere: the menu entry's Quit action asks for it.
    QTest::newRow("X11 with Escape seen") << BackendKind::X11 << true << true << false << false;
    // Differs from the row above only in the key source: with no Escape to be seen, the tray has
    // to offer the way out.
    QTest::newRow("X11 without a key source") << BackendKind::X11 << false << true << true << false;
    QTest::newRow("GNOME or wlroots") << BackendKind::XWayland << true << true << true << false;
    QTest::newRow("Plasma Wayland") << BackendKind::KWinXWayland << true << true << true << true;
    QTest::newRow("Plasma Wayland, layer surface")
        << BackendKind::KWinLayerSurface << true << true << true << true;
    QTest::newRow("no display") << BackendKind::None << false << true << true << false;
}

void TestSessionBus::services_by_session() {
    QFETCH(BackendKind, kind);
    QFETCH(bool, key_source);
    QFETCH(bool, service);
    QFETCH(bool, tray);
    QFETCH(bool, script);
    CursorChoice choice;
    SessionLink link(qApp, choice, OVERLAY, needs_of(kind, key_source), nullptr);
    QCOMPARE(link.service() != nullptr, service);
    // Asks the bus as well as the link, so a service object without its name would be noticed.
    QCOMPARE(QDBusConnection::sessionBus()
                 .interface()
                 ->isServiceRegistered(QLatin1String(COMPANION_SERVICE))
                 .value(),
             service);
    QCOMPARE(link.tray() != nullptr, tray);
    QCOMPARE(link.cursor_from_kwin(), script);
    // Looks at the fake's side too: sessions that want no script must not have loaded one.
    QCOMPARE(fake_->journal.held().contains(QStringLiteral("tevaro_cursor")), script);
}

void TestSessionBus::kwin_traces_data() {
    QTest::addColumn<QString>("rules");
    QTest::addColumn<bool>("refuse");          // KWin refuses every script
    QTest::addColumn<bool>("scripting_late");  // KWin has its name before its scripting
    QTest::addColumn<QStringList>("expected"); // in this order, among what is said
    const QString on = QStringLiteral("tevaro.kwin.info=true");
    QTest::newRow("refused, traced")
        << on << true << false
        << QStringList{"KWin arrived as", "loading the cursor script into KWin",
                       "cursor script not loaded (KWin refused it: loadScript answered -1); the "
                       "toolkit's cursor serves"};
    // The same refusal without a rule: nothing is logged by default.
    QTest::newRow("refused, quiet by default") << QString() << true << false << QStringList{};
    QTest::newRow("scripting late, traced")
        << on << false << true
        << QStringList{"loading the cursor script into KWin",
                       "KWin's scripting is not there yet; try 2 of 240 in 250 ms",
                       "cursor script running, from"};
    // The messages are below warning level, so a rule for warnings alone lets none through.
    QTest::newRow("warnings only: nothing")
        << QStringLiteral("tevaro.kwin.warning=true") << true << false << QStringList{};
}

void TestSessionBus::kwin_traces() {
    QFETCH(QString, rules);
    QFETCH(bool, refuse);
    QFETCH(bool, scripting_late);
    QFETCH(QStringList, expected);
    // Both switches are set before the link is made, because its first attempt comes during
    // construction. The capture has to be there by then for the same reason.
    fake_->journal.refuse_scripts = refuse;
    fake_->journal.scripting_ready = !scripting_late;
    LogCapture capture(QStringLiteral("tevaro.kwin"), rules);
    CursorChoice choice;
    SessionLink link(qApp, choice, OVERLAY, needs_of(BackendKind::KWinXWayland), nullptr);
    if (scripting_late) {
        // Waits for one refused attempt at least, so the message about the next try has been
        // caused before scripting opens.
        QTRY_VERIFY(fake_->journal.refused > 0);
        fake_->journal.scripting_ready = true;
        QTRY_VERIFY(link.cursor_from_kwin());
    } else {
        // The refusal came with the link's start.
        QVERIFY(fake_->journal.seen().contains(QStringLiteral("load tevaro_cursor")));
        QVERIFY(!link.cursor_from_kwin());
    }
    // Here an empty list means that nothing at all may be logged, not that anything goes.
    if (expected.isEmpty()) {
        QCOMPARE(logged, QStringList{});
        return;
    }
    // Keeps its place from one wanted text to the next, so they must come in order, with other
    // messages allowed between them. Only the beginning of a message is compared, which leaves out
    // endings that vary from run to run.
    int at = 0;
    for (const QString& want : expected) {
        while (at < logged.size() && !logged.at(at).startsWith(want))
            ++at;
        QVERIFY2(at < logged.size(),
                 qPrintable(want + QStringLiteral(" not in:\n") + logged.join(QLatin1Char('\n'))));
    }
}

// What the bus shows of the object is what org.tevaro.Companion.xml says: a client written
// from the file finds every method, with the same arguments, and nothing more.
void TestSessionBus::object_matches_its_interface() {
    QFile file(QStringLiteral(TEVARO_BUS_INTERFACE_XML));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QStringList described =
        members_of(QString::fromUtf8(file.readAll()), QLatin1String(COMPANION_INTERFACE));
    // Two empty lists would match as well, so this makes sure that the file was read and the
    // interface found in it.
    QVERIFY(described.contains(QStringLiteral("method Quit")));

    CursorChoice choice;
    SessionLink link(qApp, choice, OVERLAY, needs_of(BackendKind::XWayland), nullptr);
    QVERIFY(link.service());
    // A connection of its own, so the question comes over the bus as it would from another
    // program.
    QDBusConnection other = QDBusConnection::connectToBus(address_, QStringLiteral("reader"));
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QLatin1String(COMPANION_SERVICE), QLatin1String(COMPANION_PATH),
        QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    // The object answers from this thread's event loop.
    const QDBusMessage reply = other.call(ask, QDBus::BlockWithGui, 10000);
    QDBusConnection::disconnectFromBus(QStringLiteral("reader"));
    // An error reply would carry its message as the first argument, which members_of would then
    // try to read as XML.
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    // The standard interfaces in the reply are left out by members_of, so only the companion's own
    // is compared.
    QCOMPARE(members_of(reply.arguments().value(0).toString(), QLatin1String(COMPANION_INTERFACE)),
             described);
}

// Makes a QApplication, which the tray's menu needs as a widget.
QTEST_MAIN(TestSessionBus)
#include "tst_session_bus.moc"

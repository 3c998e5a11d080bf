// The cursor sample on the program's own X connection, on a private Xvfb: the same position as
// the toolkit's, and the events the round trip read on the way handed on at once.
#include "tevaro/platform/x11/x11_connection.h"
#include "tevaro/platform/x11/x11_pointer.h"

#include <QCursor>
#include <QGuiApplication>
#include <QtTest>

#include "private_xvfb.h"

// After the toolkit's headers: Xlib's macros (None, Bool) clash with them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using tevaro::x11::query_pointer;
using tevaro::x11::XConnection;

namespace {

PrivateXvfb server;

} // namespace

class tst_X11Pointer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void same_as_toolkit_data();
    void same_as_toolkit();
    void hands_on_events_read_on_the_way();

private:
    Display* user_ = nullptr; // the user's side: moves the pointer, changes properties
};

void tst_X11Pointer::initTestCase() {
    user_ = XOpenDisplay(server.display.c_str());
    QVERIFY(user_);
}

void tst_X11Pointer::cleanupTestCase() {
    if (user_)
        XCloseDisplay(user_);
}

void tst_X11Pointer::same_as_toolkit_data() {
    QTest::addColumn<QPoint>("at");
    QTest::newRow("top left corner") << QPoint(0, 0);
    QTest::newRow("bottom right corner") << QPoint(639, 479);
    QTest::newRow("inside") << QPoint(17, 401);
    QTest::newRow("centre") << QPoint(320, 240);
}

void tst_X11Pointer::same_as_toolkit() {
    QFETCH(QPoint, at);
    std::shared_ptr<XConnection> connection = XConnection::open();
    QVERIFY(connection);
    XWarpPointer(user_, 0, DefaultRootWindow(user_), 0, 0, 0, 0, at.x(), at.y());
    XSync(user_, False);
    const std::optional<QPoint> sampled = query_pointer(*connection);
    QVERIFY(sampled);
    QCOMPARE(*sampled, at);
    QCOMPARE(*sampled, QCursor::pos());
}

// Events that arrive while the sample waits for its answer are read into the connection's
// queue, where its socket no longer tells of them; the sample hands them on itself.
void tst_X11Pointer::hands_on_events_read_on_the_way() {
    std::shared_ptr<XConnection> connection = XConnection::open();
    QVERIFY(connection);
    const Window window =
        XCreateSimpleWindow(user_, DefaultRootWindow(user_), 0, 0, 10, 10, 0, 0, 0);
    XSync(user_, False);
    XSelectInput(connection->display(), window, PropertyChangeMask);
    XSync(connection->display(), False);
    int seen = 0;
    int drained = 0;
    connection->add_reader(
        {[&](const XEvent& e) { seen += e.type == PropertyNotify; }, [&] { ++drained; }});
    const Atom name = XInternAtom(user_, "TEVARO_TEST_PROPERTY", False);
    const unsigned char value = 1;
    XChangeProperty(user_, window, name, XA_CARDINAL, 8, PropModeReplace, &value, 1);
    // The server has sent the event before it reads the sample's request.
    XSync(user_, False);
    QVERIFY(query_pointer(*connection));
    QCOMPARE(seen, 1);
    QCOMPARE(drained, 1);
    XDestroyWindow(user_, window);
    XSync(user_, False);
}

int main(int argc, char** argv) {
    return exec_on<tst_X11Pointer>(server, argc, argv);
}

#include "tst_x11_pointer.moc"

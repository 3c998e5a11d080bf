// SPDX-License-Identifier: GPL-3.0-or-later
// The cursor sample on the program's own X connection, on a private Xvfb: the same position as
// the toolkit's, asked ahead or not, and no query where no display opens.
#include "tevaro/platform/x11/x11_pointer.h"

#include <QCursor>
#include <QGuiApplication>
#include <QtTest>

#include "private_xvfb.h"

// After the toolkit's headers: Xlib's macros (None, Bool) clash with them.
#include <X11/Xlib.h>

using tevaro::platform::x11::PointerQuery;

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
    void answers_what_was_asked();
    void no_display_data();
    void no_display();

private:
    void warp(const QPoint& at);

    Display* user_ = nullptr; // the user's side: moves the pointer
};

void tst_X11Pointer::initTestCase() {
    user_ = XOpenDisplay(server.display.c_str());
    QVERIFY(user_);
}

void tst_X11Pointer::cleanupTestCase() {
    if (user_)
        XCloseDisplay(user_);
}

void tst_X11Pointer::warp(const QPoint& at) {
    XWarpPointer(user_, 0, DefaultRootWindow(user_), 0, 0, 0, 0, at.x(), at.y());
    XSync(user_, False);
}

void tst_X11Pointer::same_as_toolkit_data() {
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<bool>("ahead"); // asked before the answer is read, as the cursor timer does
    QTest::newRow("top left corner") << QPoint(0, 0) << true;
    QTest::newRow("bottom right corner") << QPoint(639, 479) << true;
    QTest::newRow("inside") << QPoint(17, 401) << true;
    QTest::newRow("centre, not asked ahead") << QPoint(320, 240) << false;
}

void tst_X11Pointer::same_as_toolkit() {
    QFETCH(QPoint, at);
    QFETCH(bool, ahead);
    std::unique_ptr<PointerQuery> query = PointerQuery::open(server.display.c_str());
    QVERIFY(query);
    warp(at);
    if (ahead)
        query->ask();
    const std::optional<QPoint> sampled = query->answer();
    QVERIFY(sampled);
    QCOMPARE(*sampled, at);
    QCOMPARE(*sampled, QCursor::pos());
}

// An answer belongs to its question: a second ask before it is read sends nothing more, and
// the next answer is the pointer's place at a question sent after the first was answered.
void tst_X11Pointer::answers_what_was_asked() {
    std::unique_ptr<PointerQuery> query = PointerQuery::open(server.display.c_str());
    QVERIFY(query);
    warp(QPoint(100, 200));
    query->ask();
    query->ask();
    QCOMPARE(query->answer(), std::optional<QPoint>(QPoint(100, 200)));
    warp(QPoint(300, 50));
    QCOMPARE(query->answer(), std::optional<QPoint>(QPoint(300, 50)));
    warp(QPoint(5, 6));
    query->ask();
    QCOMPARE(query->answer(), std::optional<QPoint>(QPoint(5, 6)));
}

void tst_X11Pointer::no_display_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("no name") << QByteArray();
    QTest::newRow("a name that names no display") << QByteArray("nowhere:abc");
}

void tst_X11Pointer::no_display() {
    QFETCH(QByteArray, name);
    QVERIFY(!PointerQuery::open(name));
}

int main(int argc, char** argv) {
    return exec_on<tst_X11Pointer>(server, argc, argv);
}

#include "tst_x11_pointer.moc"

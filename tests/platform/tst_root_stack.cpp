// SPDX-License-Identifier: GPL-3.0-or-later
// The root's stacking order as the X server's events tell it: which of the program's windows
// another client's window shows above, after each kind of event, and what it asks about.
#include "tevaro/platform/x11/root_stack.h"

#include <QMap>
#include <QStringList>
#include <QtTest>

using tevaro::platform::x11::RootStack;
using tevaro::platform::x11::XId;

namespace {

// Masking an id with this leaves the part that tells clients apart: 0x600001 and 0x600002 (O and
// P) both give 0x600000, 0xA00001 (A) gives 0xA00000, and 0x1a3 (S) gives 0. The ids in id_of()
// must keep to this split, or the rows about own and server windows test something else.
constexpr XId CLIENT_MASK = ~XId(0x1FFFFF); // a connection's ids have 21 bits of their own
constexpr QSize ROOT(1280, 800);

// Window names of the scripts: O and P the program's own; A to E and M (a menu) other
// clients'; S a window of the server's own (the compositing manager's overlay).
XId id_of(const QString& name) {
    if (name == "O")
        return 0x600001;
    if (name == "P")
        return 0x600002;
    if (name == "S")
        return 0x1a3;
    if (name == "0")
        return 0;
    // Only the first character counts, so a name must not be empty. A gives 5 * 0x200000 + 1 =
    // 0xA00001 and M gives 17 * 0x200000 + 1 = 0x2200001. Starting at 5 keeps the letters clear of
    // block 3, 0x600000, which O and P share.
    return XId(name[0].unicode() - 'A' + 5) * 0x200000 + 1; // a client of its own per letter
}

// Inverts id_of() by trying each known name. A letter newly used in a script must join this list
// too: without it F would come back as "1400001", and a `told` entry for F would not be found by
// Server::ask().
QString name_of(XId id) {
    for (const char* n : {"O", "P", "S", "A", "B", "C", "D", "E", "M"})
        if (id_of(n) == id)
            return n;
    // Hexadecimal, so that an id nobody named still shows up readably in a failed comparison.
    return QString::number(id, 16);
}

// The server's answers about the windows of the starting tree: mapped InputOutput windows of
// part of the root, unless the row says otherwise ("B=unmapped", "C=input-only",
// "D=screen": an override-redirect window over the whole root, "E=gone").
struct Server {
    // Window name to its kind, filled from the row before the stack puts its first question.
    QMap<QString, QString> told;
    // Each question in the order it came, repeats included; asks_once() compares the whole list.
    QStringList asked;
    std::optional<RootStack::Attributes> ask(XId id) {
        const QString name = name_of(id);
        // Noted before the "gone" check, so a question that gets no answer is counted as well.
        asked << name;
        // A window without an entry yields an empty string, which matches none of the kinds below
        // and so gives the default: mapped, InputOutput, not override-redirect, 400 by 300.
        const QString kind = told.value(name);
        if (kind == "gone")
            return std::nullopt;
        RootStack::Attributes a;
        a.mapped = kind != "unmapped";
        a.input_output = kind != "input-only";
        a.override_redirect = kind == "screen";
        // The default rectangle and `some` in run() share a strip of 110 by 10 pixels, so no row
        // here tells whether a window lying clear of an own one would count as covering it.
        a.rect = kind == "screen" ? QRect(QPoint(0, 0), ROOT) : QRect(100, 100, 400, 300);
        return a;
    }
};

// One event per step, as "verb window [argument]": tree A,B,O (bottom to top), create A,
// create-or A (override-redirect), map A, unmap A, destroy A, above A B (A restacked just
// above B), bottom A, top A / down A (circulated), onto-root A, off-root A, big-or A
// (override-redirect A configured over the whole root, on top).
void run(RootStack& stack, const QString& script) {
    // Steps are trimmed, so "; " may part them, but the words within a step need exactly one space
    // between them: a second space would make an empty word and shift the arguments.
    for (const QString& step : script.split(';', Qt::SkipEmptyParts)) {
        const QStringList w = step.trimmed().split(' ');
        const QString verb = w[0];
        // The argument of "tree" is a list, not a name: id_of("A,B,O") would look at the first
        // letter alone and give A.
        const XId a = w.size() > 1 && verb != "tree" ? id_of(w[1]) : 0;
        const QRect some(10, 10, 200, 100);
        if (verb == "tree") {
            std::vector<XId> ids;
            for (const QString& n : w[1].split(','))
                ids.push_back(id_of(n));
            // Bottom to top, the same direction as order() and the expected strings: "tree A,B,O"
            // puts O on top.
            stack.reset(ids);
        } else if (verb == "create") {
            stack.created(a, false, some);
        } else if (verb == "create-or") {
            stack.created(a, true, some);
        } else if (verb == "map") {
            stack.mapped(a, false);
        } else if (verb == "unmap") {
            stack.unmapped(a);
        } else if (verb == "destroy") {
            stack.destroyed(a);
        } else if (verb == "above") {
            // The second argument is the sibling directly beneath: "above A O" turns A,B,O into
            // B,O,A.
            stack.configured(a, id_of(w[2]), false, some);
        } else if (verb == "bottom") {
            // No sibling beneath, which is how an X ConfigureNotify event reports the bottom of
            // the stack.
            stack.configured(a, 0, false, some);
        } else if (verb == "big-or") {
            // The event has to name the window beneath `a` while leaving `a` on top. With A,O,E
            // and E growing, the last entry is E itself, so the one before it, O, is named;
            // otherwise the present top is. The order must not be empty, and needs a second window
            // when `a` is already on top.
            const std::vector<XId> order = stack.order();
            stack.configured(a, order.back() == a ? order[order.size() - 2] : order.back(), true,
                             QRect(QPoint(0, 0), ROOT));
        } else if (verb == "top" || verb == "down") {
            stack.circulated(a, verb == "top");
        } else if (verb == "onto-root") {
            stack.reparented(a, true, false, some);
        } else if (verb == "off-root") {
            stack.reparented(a, false, false, some);
        } else {
            // QFAIL leaves run() only; the calling test goes on with its checks, but is already
            // marked as failed.
            QFAIL(qPrintable("unknown step " + step));
        }
    }
}

// No ids give an empty string, which is what the rows write for "nothing covered".
QString names(const std::vector<XId>& ids) {
    QStringList out;
    for (XId id : ids)
        out << name_of(id);
    return out.join(',');
}

} // namespace

// Qt Test runs covered() and out_of_step() once for each row of the slot with the same name and
// "_data", and asks_once() a single time. Each run builds a stack of its own, so no order or
// answer carries over between rows.
class TestRootStack : public QObject {
    Q_OBJECT
private slots:
    void covered_data();
    void covered();
    void asks_once();
    void out_of_step_data();
    void out_of_step();
};

void TestRootStack::covered_data() {
    QTest::addColumn<QString>("told");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("own");
    // Those of `own` that another client's window shows above, joined by commas in the order `own`
    // lists them.
    QTest::addColumn<QString>("covered");
    QTest::addColumn<QString>("order");

    QTest::newRow("on top") << ""
                            << "tree A,B,O"
                            << "O"
                            << ""
                            << "A,B,O";
    QTest::newRow("a frame raised over it") << ""
                                            << "tree A,B,O; above A O"
                                            << "O"
                                            << "O"
                                            << "B,O,A";
    QTest::newRow("raised, then raised back") << ""
                                              << "tree A,B,O; above A O; above O A"
                                              << "O"
                                              << ""
                                              << "B,A,O";
    QTest::newRow("circulated to the top") << ""
                                           << "tree A,O; top A"
                                           << "O"
                                           << "O"
                                           << "O,A";
    QTest::newRow("circulated to the bottom") << ""
                                              << "tree O,A; down A"
                                              << "O"
                                              << ""
                                              << "A,O";
    QTest::newRow("lowered to the bottom") << ""
                                           << "tree O,A; bottom A"
                                           << "O"
                                           << ""
                                           << "A,O";
    // A new window goes on top of the order at once, but does not cover anything until it is
    // mapped; the next row adds just that step.
    QTest::newRow("created on top, still unmapped") << ""
                                                    << "tree A,O; create B"
                                                    << "O"
                                                    << ""
                                                    << "A,O,B";
    QTest::newRow("created on top and mapped") << ""
                                               << "tree A,O; create B; map B"
                                               << "O"
                                               << "O"
                                               << "A,O,B";
    QTest::newRow("mapped, then put below") << ""
                                            << "tree A,O; create B; map B; above B A"
                                            << "O"
                                            << ""
                                            << "A,B,O";
    // Unmapping takes away the covering, not the place: B stays on top in the order, unlike in the
    // next row, where destroying removes it.
    QTest::newRow("mapped, then unmapped") << ""
                                           << "tree A,O; create B; map B; unmap B"
                                           << "O"
                                           << ""
                                           << "A,O,B";
    QTest::newRow("mapped, then destroyed") << ""
                                            << "tree A,O; create B; map B; destroy B"
                                            << "O"
                                            << ""
                                            << "A,O";
    // Override-redirect alone does not exempt a window: the menu is 200 by 100 and covers O. The
    // exemption needs the whole root as well, as in the screen saver row below.
    QTest::newRow("a menu over it") << ""
                                    << "tree A,O; create-or M; map M"
                                    << "O"
                                    << "O"
                                    << "A,O,M";
    QTest::newRow("reparented onto the root and mapped") << ""
                                                         << "tree A,O; onto-root C; map C"
                                                         << "O"
                                                         << "O"
                                                         << "A,O,C";
    QTest::newRow("reparented away") << ""
                                     << "tree A,O,C; off-root C"
                                     << "O"
                                     << ""
                                     << "A,O";
    QTest::newRow("above it from the start, mapped") << ""
                                                     << "tree A,O,B"
                                                     << "O"
                                                     << "O"
                                                     << "A,O,B";
    QTest::newRow("above it from the start, unmapped") << "B=unmapped"
                                                       << "tree A,O,B"
                                                       << "O"
                                                       << ""
                                                       << "A,O,B";
    QTest::newRow("above it, input only") << "C=input-only"
                                          << "tree A,O,C"
                                          << "O"
                                          << ""
                                          << "A,O,C";
    // S has no client bits (0x1a3 masked is 0), so it does not count as another client's window
    // although it is mapped and on top.
    QTest::newRow("the server's own window above") << ""
                                                   << "tree A,O,S"
                                                   << "O"
                                                   << ""
                                                   << "A,O,S";
    QTest::newRow("a screen saver over the whole root") << "D=screen"
                                                        << "tree A,O,D"
                                                        << "O"
                                                        << ""
                                                        << "A,O,D";
    // E is created at 200 by 100, where it would cover O as the menu does; the later event gives
    // it the root's full 1280 by 800, and the stack must judge it by that new size.
    QTest::newRow("an override-redirect window grown over the whole root")
        << ""
        << "tree A,O; create-or E; map E; big-or E"
        << "O"
        << ""
        << "A,O,E";
    // A failed question means "does not cover", but E keeps its place in the order, since no event
    // has removed it.
    QTest::newRow("gone before it is asked about") << "E=gone"
                                                   << "tree A,O,E"
                                                   << "O"
                                                   << ""
                                                   << "A,O,E";
    QTest::newRow("own window unmapped (full screen)") << "O=unmapped"
                                                       << "tree A,O,B"
                                                       << "O"
                                                       << ""
                                                       << "A,O,B";
    QTest::newRow("own unmapped by its event") << ""
                                               << "tree A,O; unmap O; above A O"
                                               << "O"
                                               << ""
                                               << "O,A";
    // Mapping does not restack: O returns beneath A, where it was left while unmapped, and is
    // covered at once.
    QTest::newRow("own mapped again under a window") << ""
                                                     << "tree A,O; unmap O; above A O; map O"
                                                     << "O"
                                                     << "O"
                                                     << "O,A";
    QTest::newRow("two own windows, one covered") << ""
                                                  << "tree O,A,P"
                                                  << "O,P"
                                                  << "O"
                                                  << "O,A,P";
    QTest::newRow("two own windows, both covered") << ""
                                                   << "tree O,P; create B; map B"
                                                   << "O,P"
                                                   << "O,P"
                                                   << "O,P,B";
    QTest::newRow("own windows above each other only") << ""
                                                       << "tree A,P,O"
                                                       << "O,P"
                                                       << ""
                                                       << "A,P,O";
    // P is missing from the list passed to covered(), yet shares O's client bits, 0x600000, so it
    // is not taken for another client's window.
    QTest::newRow("a window of its own not kept") << ""
                                                  << "tree A,O,P"
                                                  << "O"
                                                  << ""
                                                  << "A,O,P";
}

void TestRootStack::covered() {
    QFETCH(QString, told);
    QFETCH(QString, script);
    QFETCH(QString, own);
    QFETCH(QString, covered);
    QFETCH(QString, order);
    Server server;
    // "B=unmapped" becomes told["B"] = "unmapped"; entries are parted by spaces, and an empty
    // column leaves every window at the default.
    for (const QString& t : told.split(' ', Qt::SkipEmptyParts))
        server.told[t.section('=', 0, 0)] = t.section('=', 1);
    // The callback holds a reference to `server`, which is therefore declared first and outlives
    // the stack.
    RootStack stack(CLIENT_MASK, ROOT, [&server](XId id) { return server.ask(id); });
    run(stack, script);
    // Checked before the results, because an order that has missed an event says nothing reliable
    // about what is covered.
    QVERIFY(stack.in_step());
    std::vector<XId> own_ids;
    for (const QString& n : own.split(','))
        own_ids.push_back(id_of(n));
    QCOMPARE(names(stack.covered(own_ids)), covered);
    QCOMPARE(names(stack.order()), order);
}

// What events told is never asked; what the tree alone named is asked once, and only above an
// own window.
void TestRootStack::asks_once() {
    Server server;
    RootStack stack(CLIENT_MASK, ROOT, [&server](XId id) { return server.ask(id); });
    // The order is now A,B,O,C,D. A and B lie below O, so their state has no bearing on it and
    // they must not turn up in `asked`.
    run(stack, "tree A,B,O,C; create D; map D");
    const std::vector<XId> own{id_of("O")};
    QCOMPARE(names(stack.covered(own)), QString("O"));
    // O's own state, then C's, the first above it; D, mapped by its event, is not asked.
    QCOMPARE(server.asked, (QStringList{"O", "C"}));
    // Gives A,B,C,D,O: nothing is above O any more, and finding that out takes no new question.
    run(stack, "above O D");
    QCOMPARE(names(stack.covered(own)), QString());
    // Gives A,B,D,O,C: C covers O again, this time by the answer kept from the first call. `asked`
    // is not cleared in between, so a repeated question would lengthen the list.
    run(stack, "above C O");
    QCOMPARE(names(stack.covered(own)), QString("O"));
    QCOMPARE(server.asked, (QStringList{"O", "C"}));
}

// The last step of each script contradicts the order built so far: it names a window the order
// lacks, as an event's subject or as its sibling, or creates one that is already there.
void TestRootStack::out_of_step_data() {
    QTest::addColumn<QString>("script");
    QTest::newRow("mapped, never created") << "tree A,O; map B";
    QTest::newRow("above a sibling not known") << "tree A,O; above A B";
    QTest::newRow("destroyed twice") << "tree A,O; destroy A; destroy A";
    QTest::newRow("created twice") << "tree A,O; create B; create B";
    QTest::newRow("circulated, not known") << "tree A,O; top B";
    QTest::newRow("unmapped, not known") << "tree A,O; unmap B";
}

// An event the order does not account for: some went by unseen, and the caller reads the tree
// again; reading it puts the order back in step.
void TestRootStack::out_of_step() {
    QFETCH(QString, script);
    // The callback can be empty because this test does not call covered(), which is where the own
    // windows, and with them the questions, come in.
    RootStack stack(CLIENT_MASK, ROOT, {});
    run(stack, script);
    QVERIFY(!stack.in_step());
    // The new tree replaces the old order whole, whatever the script left behind, and that alone
    // must clear the out-of-step state.
    stack.reset({id_of("A"), id_of("O")});
    QVERIFY(stack.in_step());
}

QTEST_MAIN(TestRootStack)
#include "tst_root_stack.moc"

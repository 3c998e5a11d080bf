// SPDX-License-Identifier: GPL-3.0-or-later
// sway's IPC as the wlroots backend reads it: the framing of its messages, the events that
// call for a new look at the tree, and the focused window's full-screen area in the tree.
#include "tevaro/platform/wlroots/sway_ipc.h"

#include <QtTest>

using namespace tevaro::platform::wlroots;

// Runs the message reader, the event filter and the tree search over tables of hand-built input,
// so no running sway is needed. Qt Test calls each _data slot first, then the slot named without
// that suffix once per row, which fetches its columns by name. The framing rows lay out raw bytes
// through header, holding the reader to the wire layout by itself, and round_trip then joins
// writer and reader. The full-screen rows nest window inside tree to get a JSON reply. The slots
// share no state.
Q_DECLARE_METATYPE(SwayTake)
Q_DECLARE_METATYPE(std::optional<QRect>)

namespace {

// A tree of one output holding one workspace, its windows given as JSON nodes.
QByteArray tree(const QByteArray& windows, const QByteArray& floating = "[]",
                bool workspace_focused = false) {
    // Ids 1 to 3 are taken by root, output and workspace, so the rows number their windows from 4.
    // Both window arguments must be whole JSON arrays, brackets included, since they are pasted in
    // unchecked.
    return "{\"id\":1,\"type\":\"root\",\"focused\":false,\"rect\":{\"x\":0,\"y\":0,"
           "\"width\":1280,\"height\":720},\"nodes\":[{\"id\":2,\"type\":\"output\","
           "\"focused\":false,\"rect\":{\"x\":0,\"y\":0,\"width\":1280,\"height\":720},"
           "\"nodes\":[{\"id\":3,\"type\":\"workspace\",\"focused\":" +
           QByteArray(workspace_focused ? "true" : "false") +
           ",\"rect\":{\"x\":0,\"y\":0,\"width\":1280,\"height\":720},\"nodes\":" + windows +
           ",\"floating_nodes\":" + floating + "}]}],\"floating_nodes\":[]}";
}

// The rect and children are pasted in as raw JSON. Nesting one call in the children of another
// makes a container with a window inside.
QByteArray window(int id, bool focused, int mode, const char* rect,
                  const QByteArray& children = "[]", const char* type = "con") {
    return "{\"id\":" + QByteArray::number(id) + ",\"type\":\"" + type + "\",\"focused\":" +
           (focused ? "true" : "false") + ",\"fullscreen_mode\":" + QByteArray::number(mode) +
           ",\"rect\":" + rect + ",\"nodes\":" + children + ",\"floating_nodes\":[]}";
}

const char* const HALF = "{\"x\":0,\"y\":0,\"width\":640,\"height\":720}";
const char* const WHOLE = "{\"x\":0,\"y\":0,\"width\":1280,\"height\":720}";
// Begins at x 1280, just past the right edge of the one output that tree describes.
const char* const SECOND = "{\"x\":1280,\"y\":0,\"width\":1280,\"height\":720}";

// Builds the 14 bytes before a payload: 6 of magic without its terminating null, then length and
// type as 4 bytes each in the machine's own byte order. The length is whatever the caller claims,
// so a row can announce more than it appends.
QByteArray header(const char* magic, quint32 length, quint32 type) {
    QByteArray out(magic);
    out.append(reinterpret_cast<const char*>(&length), 4);
    out.append(reinterpret_cast<const char*>(&type), 4);
    return out;
}

} // namespace

class TestSwayIpc : public QObject {
    Q_OBJECT
private slots:
    void framing_data();
    void framing();
    void round_trip();
    void events_data();
    void events();
    void full_screen_data();
    void full_screen();
};

void TestSwayIpc::framing_data() {
    QTest::addColumn<QByteArray>("stream");
    // A column's type must be known to Qt's meta-type system, hence the declarations at the top.
    // The values streamed into a row must match the column types exactly, which is why the numbers
    // below are 0u or cast to quint32.
    QTest::addColumn<SwayTake>("took");
    QTest::addColumn<quint32>("type");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("left"); // bytes left in the buffer after the take
    QTest::newRow("empty") << QByteArray() << SwayTake::Incomplete << 0u << QByteArray() << 0;
    QTest::newRow("half a magic") << QByteArray("i3-") << SwayTake::Incomplete << 0u
                                  << QByteArray() << 3;
    // The explicit size 8 keeps the zero byte in the array; without it the text would end at that
    // byte, after 7.
    QTest::newRow("magic, half a header")
        << QByteArray("i3-ipc\x02\x00", 8) << SwayTake::Incomplete << 0u << QByteArray() << 8;
    // The header announces 10 bytes but only 4 follow, so all 14 + 4 = 18 stay in the buffer for a
    // later try.
    QTest::newRow("header, half the payload")
        << header("i3-ipc", 10, 4) + "{\"no" << SwayTake::Incomplete << 0u << QByteArray() << 18;
    QTest::newRow("whole, empty payload")
        << header("i3-ipc", 0, 2) << SwayTake::Message << 2u << QByteArray() << 0;
    QTest::newRow("whole event")
        << header("i3-ipc", 2, SWAY_EVENT_WINDOW) + "{}" << SwayTake::Message
        << quint32(SWAY_EVENT_WINDOW) << QByteArray("{}") << 0;
    // Only the first message, 14 + 2 bytes, is taken; the 14 left are the second one's header.
    QTest::newRow("two at once: the first, the second left")
        << header("i3-ipc", 2, 4) + "[]" + header("i3-ipc", 0, 2) << SwayTake::Message << 4u
        << QByteArray("[]") << 14;
    QTest::newRow("not i3-ipc") << QByteArray("HTTP/1.1 200") << SwayTake::Garbage << 0u
                                << QByteArray() << 12;
    // One wrong byte is enough to refuse the stream, whereas the three right ones in \"half a
    // magic\" still wait for more.
    QTest::newRow("wrong start") << QByteArray("x") << SwayTake::Garbage << 0u << QByteArray()
                                 << 1;
    // 0xfffffff8 + 14 in 32 bits would wrap to 6, and the 17 bytes held would then pass for a
    // whole message.
    QTest::newRow("length near 2^32 does not wrap")
        << header("i3-ipc", 0xfffffff8u, 4) + "abc" << SwayTake::Incomplete << 0u
        << QByteArray() << 17;
}

void TestSwayIpc::framing() {
    QFETCH(QByteArray, stream);
    QFETCH(SwayTake, took);
    QFETCH(quint32, type);
    QFETCH(QByteArray, payload);
    QFETCH(int, left);
    SwayMessage message;
    QCOMPARE(take_sway_message(stream, message), took);
    // The take shortens the stream itself, so its size is read only after the call. Incomplete and
    // Garbage must leave every byte in place.
    QCOMPARE(int(stream.size()), left);
    // In the other rows type and payload are mere fillers, so they are compared for a whole
    // message only.
    if (took == SwayTake::Message) {
        QCOMPARE(message.type, type);
        QCOMPARE(message.payload, payload);
    }
}

// What sway_message writes, take_sway_message reads back whole.
void TestSwayIpc::round_trip() {
    // The first message takes 14 + 10 bytes and the second, with no payload, 14. The second take
    // works only if the first stopped exactly at byte 24.
    QByteArray stream = sway_message(SWAY_SUBSCRIBE, "[\"window\"]") + sway_message(SWAY_GET_TREE);
    QCOMPARE(stream.left(6), QByteArray("i3-ipc"));
    SwayMessage first, second;
    QCOMPARE(take_sway_message(stream, first), SwayTake::Message);
    QCOMPARE(take_sway_message(stream, second), SwayTake::Message);
    QCOMPARE(first.type, quint32(SWAY_SUBSCRIBE));
    QCOMPARE(first.payload, QByteArray("[\"window\"]"));
    QCOMPARE(second.type, quint32(SWAY_GET_TREE));
    QVERIFY(second.payload.isEmpty());
    QVERIFY(stream.isEmpty());
}

void TestSwayIpc::events_data() {
    QTest::addColumn<quint32>("type");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("matters");
    // The same change word is tried under both types where it counts, as with focus.
    const quint32 w = SWAY_EVENT_WINDOW, ws = SWAY_EVENT_WORKSPACE;
    QTest::newRow("window fullscreen_mode") << w << QByteArray("{\"change\":\"fullscreen_mode\"}") << true;
    QTest::newRow("window focus") << w << QByteArray("{\"change\":\"focus\"}") << true;
    QTest::newRow("window close") << w << QByteArray("{\"change\":\"close\"}") << true;
    QTest::newRow("window new") << w << QByteArray("{\"change\":\"new\"}") << true;
    QTest::newRow("window move") << w << QByteArray("{\"change\":\"move\"}") << true;
    QTest::newRow("window title") << w << QByteArray("{\"change\":\"title\"}") << false;
    QTest::newRow("window mark") << w << QByteArray("{\"change\":\"mark\"}") << false;
    QTest::newRow("window urgent") << w << QByteArray("{\"change\":\"urgent\"}") << false;
    QTest::newRow("workspace focus") << ws << QByteArray("{\"change\":\"focus\"}") << true;
    QTest::newRow("workspace rename") << ws << QByteArray("{\"change\":\"rename\"}") << false;
    // A payload that does not parse still counts, at the cost of one needless look at the tree
    // rather than a missed change.
    QTest::newRow("window, unreadable: asked") << w << QByteArray("{") << true;
    // The payload is well formed and has a change, so here it is the type alone that rules the
    // event out.
    QTest::newRow("mode event") << 0x80000002u << QByteArray("{\"change\":\"default\"}") << false;
    QTest::newRow("a reply, no event") << quint32(SWAY_GET_TREE) << QByteArray("{}") << false;
}

void TestSwayIpc::events() {
    QFETCH(quint32, type);
    QFETCH(QByteArray, payload);
    QFETCH(bool, matters);
    SwayMessage event;
    event.type = type;
    event.payload = payload;
    QCOMPARE(sway_event_matters(event), matters);
}

void TestSwayIpc::full_screen_data() {
    QTest::addColumn<QByteArray>("tree");
    // Two kinds of nothing are kept apart: an empty QRect means the tree was read and no full
    // screen covers the focus, while an empty optional means the input was no tree.
    QTest::addColumn<std::optional<QRect>>("covered");
    const QRect whole(0, 0, 1280, 720);
    QTest::newRow("focused window, tiled")
        << tree("[" + window(4, true, 0, HALF) + "]") << std::optional<QRect>(QRect());
    QTest::newRow("focused window in full screen")
        << tree("[" + window(4, true, 1, WHOLE) + "]") << std::optional<QRect>(whole);
    QTest::newRow("another window in full screen, this one focused")
        << tree("[" + window(4, false, 1, WHOLE) + "," + window(5, true, 0, HALF) + "]")
        << std::optional<QRect>(QRect());
    // Window 7 has the focus but mode 0; its parent 6 has mode 1. The expected area is the
    // parent's 1280 by 720, not the window's own 640.
    QTest::newRow("full-screen container of the focused window")
        << tree("[" + window(6, false, 1, WHOLE, "[" + window(7, true, 0, HALF) + "]") + "]")
        << std::optional<QRect>(whole);
    // The area is twice as wide as the output in the tree, so it must come from the window's rect
    // and not from the output's.
    QTest::newRow("global full screen over two outputs")
        << tree("[" + window(4, true, 2, "{\"x\":0,\"y\":0,\"width\":2560,\"height\":720}") + "]")
        << std::optional<QRect>(QRect(0, 0, 2560, 720));
    QTest::newRow("on the second output")
        << tree("[" + window(4, true, 1, SECOND) + "]")
        << std::optional<QRect>(QRect(1280, 0, 1280, 720));
    // The window sits in the workspace's floating_nodes while nodes is empty, so a search through
    // nodes alone would miss it.
    QTest::newRow("floating window in full screen")
        << tree("[]", "[" + window(8, true, 1, WHOLE, "[]", "floating_con") + "]")
        << std::optional<QRect>(whole);
    QTest::newRow("empty workspace focused")
        << tree("[]", "[]", true) << std::optional<QRect>(QRect());
    QTest::newRow("nothing focused") << tree("[" + window(4, false, 1, WHOLE) + "]")
                                     << std::optional<QRect>(QRect());
    // Valid JSON, but an array where a tree is an object.
    QTest::newRow("not a tree") << QByteArray("[{\"success\":true}]") << std::optional<QRect>();
    QTest::newRow("not JSON") << QByteArray("{\"nodes\":") << std::optional<QRect>();
}

void TestSwayIpc::full_screen() {
    // This local hides the helper function tree within the slot.
    QFETCH(QByteArray, tree);
    QFETCH(std::optional<QRect>, covered);
    const std::optional<QRect> got = sway_focused_full_screen(tree);
    // QCOMPARE leaves the slot on a mismatch, so past this line got holds a value whenever covered
    // does and may be dereferenced below.
    QCOMPARE(got.has_value(), covered.has_value());
    if (covered)
        QCOMPARE(*got, *covered);
}

QTEST_GUILESS_MAIN(TestSwayIpc)
#include "tst_sway_ipc.moc"

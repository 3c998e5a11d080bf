// SPDX-License-Identifier: GPL-3.0-or-later
// Line preparation: trimming, line breaks, the bracket form, the empty list and the supplied book;
// the narration log on which display lines took effect.
#include "tevaro/narration/content.h"
#include "tevaro/narration/lines.h"

#include "caught_messages.h"

#include <QtTest>

#include <set>

using namespace tevaro;

// Feeds raw entries to build_lines_from_tevaro and compares the display lines that come back, then
// checks what log_manual_lines says about such lists. Qt Test runs each slot ending in _data first
// and then calls the slot of the same name without that ending once per row, so a table and its
// check must keep matching column names and types. The declaration here lets a whole RawEntries be
// such a column. Rows are named by tag_of from their input, and the expected white space is kept
// in a table of its own rather than taken from is_entry_space.
Q_DECLARE_METATYPE(tevaro::RawEntries)

namespace {

// Printable ASCII as is, anything else as U+XXXX, so a row is named after its input.
QByteArray tag_of(const QString& s) {
    // Works by UTF-16 code unit, so a character outside the BMP shows as its two surrogates: "🎮 x"
    // becomes "U+D83CU+DFAE x".
    QByteArray out;
    for (const QChar c : s) {
        const ushort u = c.unicode();
        if (u >= 0x20 && u < 0x7F)
            out += char(u);
        else
            out += "U+" + QByteArray::number(u, 16).toUpper().rightJustified(4, '0');
    }
    return out.isEmpty() ? QByteArray("(empty)") : out;
}

// Keeps an absent entry apart from an empty one: a list of nullopt, "" and "a" is named {absent,
// "(empty)", "a"}, and an empty list {}.
QByteArray tag_of(const RawEntries& entries) {
    QByteArray out = "{";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i)
            out += ", ";
        out += entries[i] ? '"' + tag_of(*entries[i]) + '"' : QByteArray("absent");
    }
    return out + "}";
}

QString ch(char16_t c) {
    return QString(QChar(c));
}

// The white-space set of an entry's ends, written out as its ranges.
const std::set<char16_t>& entry_space_set() {
    // Built once, on the first call. It must stay independent of is_entry_space, or comparing the
    // two would prove nothing.
    static const std::set<char16_t> set = [] {
        std::set<char16_t> s;
        // Both ends are included. b must stay below 0xFFFF, since c would wrap to 0 after it and
        // the loop would not end.
        auto range = [&s](char16_t a, char16_t b) {
            for (char16_t c = a; c <= b; ++c)
                s.insert(c);
        };
        range(0x0009, 0x000D);
        range(0x001C, 0x001F);
        s.insert(0x0020);
        s.insert(0x0085);
        s.insert(0x00A0);
        s.insert(0x1680);
        range(0x2000, 0x200A);
        s.insert(0x2028);
        s.insert(0x2029);
        s.insert(0x202F);
        s.insert(0x205F);
        s.insert(0x3000);
        return s;
    }();
    return set;
}

const QString kEmptyLine = QStringLiteral("<b>[EMPTY]</b><br>TEVARO_LINES가 비어있습니다.");

} // namespace

class TestLines : public QObject {
    Q_OBJECT
private slots:
    void one_entry_data();
    void one_entry();
    void ends_trimmed_data();
    void ends_trimmed();
    void kept_at_ends_data();
    void kept_at_ends();
    void every_code_unit_at_the_ends();
    void unit_separator_differs_from_qt_trimming();
    void lists_data();
    void lists();
    void supplied_book();
    void log_says_which_lines_data();
    void log_says_which_lines();
};

void TestLines::one_entry_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("expected");
    auto row = [](const QString& in, const QString& out) {
        QTest::newRow(tag_of(in).constData()) << in << out;
    };
    // The bracket form needs at least one character between the brackets: "[]" stays plain, while
    // "[ ]" turns bold.
    row(QStringLiteral("[]"), QStringLiteral("[]"));
    row(QStringLiteral("["), QStringLiteral("["));
    row(QStringLiteral("]"), QStringLiteral("]"));
    row(QStringLiteral("[ ]"), QStringLiteral("<b>[ ]</b>"));
    row(QStringLiteral("[[]"), QStringLiteral("<b>[[]</b>"));
    row(QStringLiteral("[x]"), QStringLiteral("<b>[x]</b>"));
    // Bold here shows that the ends are trimmed before the brackets are looked for.
    row(QStringLiteral("  [ERROR]  "), QStringLiteral("<b>[ERROR]</b>"));
    row(QStringLiteral("\n[a]\t"), QStringLiteral("<b>[a]</b>"));
    row(QStringLiteral("[\n]"), QStringLiteral("<b>[<br>]</b>"));
    // The brackets must enclose the whole entry, not just its first line; this one ends in "e" and
    // stays plain.
    row(QStringLiteral("[ERROR]\nmore"), QStringLiteral("[ERROR]<br>more"));
    row(QStringLiteral("x[a]"), QStringLiteral("x[a]"));
    row(QStringLiteral("[a]x"), QStringLiteral("[a]x"));
    // Only the line feed becomes a break; a carriage return inside the text is left where it is.
    row(QStringLiteral("a\r\nb"), QStringLiteral("a\r<br>b"));
    row(QStringLiteral("a\rb"), QStringLiteral("a\rb"));
    row(QStringLiteral("a\n\nb"), QStringLiteral("a<br><br>b"));
    // Line feeds at the ends go with the trimming and leave no breaks behind.
    row(QStringLiteral("\n\na\n\n"), QStringLiteral("a"));
    // Entries are passed on as markup: tags and entities are not escaped, nor are the bare signs
    // in the next row.
    row(QStringLiteral("<i>x</i> &amp;"), QStringLiteral("<i>x</i> &amp;"));
    row(QStringLiteral("a < b & c > d"), QStringLiteral("a < b & c > d"));
    row(QStringLiteral("[<i>x</i>]"), QStringLiteral("<b>[<i>x</i>]</b>"));
    row(QStringLiteral("a \t b"), QStringLiteral("a \t b"));
    // U+3000 is trimmed at the ends but kept between words.
    row(QStringLiteral("a") + ch(0x3000) + QStringLiteral("b"),
        QStringLiteral("a") + ch(0x3000) + QStringLiteral("b"));
    row(QStringLiteral("조작 키"), QStringLiteral("조작 키"));
    row(QStringLiteral("🎮 x"), QStringLiteral("🎮 x"));
}

void TestLines::one_entry() {
    QFETCH(QString, entry);
    QFETCH(QString, expected);
    QCOMPARE(build_lines_from_tevaro({entry}), QStringList{expected});
}

void TestLines::ends_trimmed_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("expected");
    auto row = [](const QString& in, const QString& out) {
        QTest::newRow(tag_of(in).constData()) << in << out;
    };
    const QString x = QStringLiteral("x y");
    row(ch(0x00A0) + x + ch(0x00A0), x);
    row(ch(0x3000) + x + ch(0x3000), x);
    row(ch(0x001F) + x + ch(0x001F), x);
    row(ch(0x001C) + x, x);
    row(x + ch(0x0085), x);
    row(ch(0x1680) + x + ch(0x2000), x);
    row(ch(0x200A) + x + ch(0x2028), x);
    row(ch(0x2029) + x + ch(0x202F), x);
    // Two different characters at each end: trimming goes on until it meets one outside the set.
    row(ch(0x205F) + ch(0x000B) + x + ch(0x000C) + ch(0x000D), x);
    // Mixed runs at both ends, around the bracket form.
    row(ch(0x3000) + QStringLiteral(" \t[b]") + ch(0x00A0) + ch(0x001E),
        QStringLiteral("<b>[b]</b>"));
}

void TestLines::ends_trimmed() {
    QFETCH(QString, entry);
    QFETCH(QString, expected);
    QCOMPARE(build_lines_from_tevaro({entry}), QStringList{expected});
}

void TestLines::kept_at_ends_data() {
    QTest::addColumn<QString>("entry");
    // Characters some trimming functions take for white space, and the set's neighbours.
    for (char16_t c : {char16_t(0x180E), char16_t(0x200B), char16_t(0xFEFF), char16_t(0x0008),
                       char16_t(0x000E), char16_t(0x001B), char16_t(0x0084), char16_t(0x00A1),
                       char16_t(0x200C), char16_t(0x2027), char16_t(0x2060), char16_t(0x3001)}) {
        // Several of these sit right beside a range, such as U+0008 and U+000E around U+0009 to
        // U+000D, so a bound that is off by one shows up here.
        const QString entry = ch(c) + QStringLiteral("x") + ch(c);
        QTest::newRow(tag_of(entry).constData()) << entry;
    }
}

void TestLines::kept_at_ends() {
    QFETCH(QString, entry);
    QCOMPARE(build_lines_from_tevaro({entry}), QStringList{entry});
}

void TestLines::every_code_unit_at_the_ends() {
    // Each UTF-16 code unit on both ends of a word: gone exactly when it is in the set.
    const auto& set = entry_space_set();
    int stripped = 0;
    // The counter is an int because a char16_t could never exceed 0xFFFF and the loop would not
    // end.
    for (int u = 0; u <= 0xFFFF; ++u) {
        const char16_t c = char16_t(u);
        // The "w" keeps the two copies apart, so a surrogate stays unpaired, and "[w[" or "]w]"
        // does not make the bracket form.
        const QString entry = ch(c) + QStringLiteral("w") + ch(c);
        const bool in_set = set.count(c) > 0;
        QCOMPARE(is_entry_space(c), in_set);
        const QString expected = in_set ? QStringLiteral("w") : entry;
        const QStringList got = build_lines_from_tevaro({entry});
        // Compared by hand so that a failure names the code unit, which may be invisible in the
        // text itself.
        if (got != QStringList{expected})
            QFAIL(qPrintable(QStringLiteral("U+%1: got \"%2\"")
                                 .arg(u, 4, 16, QLatin1Char('0'))
                                 .arg(got.join(QLatin1Char('|')))));
        stripped += in_set;
    }
    // 5 + 4 from the two control ranges, 11 from U+2000 to U+200A and 9 single characters. This
    // catches a slip in the table that is_entry_space happens to share.
    QCOMPARE(stripped, 29);
}

void TestLines::unit_separator_differs_from_qt_trimming() {
    // The toolkit's trimming keeps U+001F, so relying on it would show the control character.
    const QString entry = ch(0x001F) + QStringLiteral("a") + ch(0x001F);
    // Confirms the premise first: should Qt begin to trim U+001F, this line fails rather than the
    // next.
    QCOMPARE(entry.trimmed(), entry);
    QCOMPARE(build_lines_from_tevaro({entry}), QStringList{QStringLiteral("a")});
    // And the other way round: U+180E is not in the set, whatever the toolkit thinks of it.
    const QString mongolian = ch(0x180E) + QStringLiteral("a");
    QCOMPARE(build_lines_from_tevaro({mongolian}), QStringList{mongolian});
}

void TestLines::lists_data() {
    QTest::addColumn<RawEntries>("entries");
    QTest::addColumn<QStringList>("expected");
    auto row = [](const RawEntries& in, const QStringList& out) {
        QTest::newRow(tag_of(in).constData()) << in << out;
    };
    row({}, {kEmptyLine});
    row({std::nullopt}, {kEmptyLine});
    // An entry that is present but holds a null string counts as blank, just like an absent one.
    row({QString()}, {kEmptyLine});
    row({std::nullopt, QStringLiteral(""), QStringLiteral("   "), QStringLiteral("\n\t\r"),
         ch(0x3000) + ch(0x00A0)},
        {kEmptyLine});
    // Absent and blank entries vanish without leaving a gap; the others keep their order, and the
    // repeated "b" two rows down shows that duplicates stay.
    row({QStringLiteral("a"), std::nullopt, QStringLiteral("b")},
        {QStringLiteral("a"), QStringLiteral("b")});
    row({std::nullopt, QStringLiteral("a"), QStringLiteral(" "), QStringLiteral("b"), std::nullopt},
        {QStringLiteral("a"), QStringLiteral("b")});
    row({QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("b")},
        {QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("b")});
    // A passage reading [EMPTY] is merely bolded by the bracket rule; it does not turn into the
    // longer empty-list line.
    row({QStringLiteral("[EMPTY]")}, {QStringLiteral("<b>[EMPTY]</b>")});
    row(fallback_entries(),
        {QStringLiteral("<b>[ERROR]</b>"), QStringLiteral("Tevaro_text 를 같은 폴더에 두세요."),
         QStringLiteral("TEVARO_LINES 리스트가 필요합니다.")});
}

void TestLines::lists() {
    QFETCH(RawEntries, entries);
    QFETCH(QStringList, expected);
    QCOMPARE(build_lines_from_tevaro(entries), expected);
}

void TestLines::supplied_book() {
    const QString path = QStringLiteral(TEVARO_SOURCE_BOOK);
    QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    const RawEntries entries = load_book_file(path);
    // Equal counts here and for the lines below mean that no entry was dropped, which lets the
    // loop pair line i with entry i. A failed check also leaves the slot before entries[0] is
    // read.
    QCOMPARE(int(entries.size()), 96);
    QVERIFY(entries[0] != RawEntry(QStringLiteral("[ERROR]"))); // not the fallback
    const QStringList lines = build_lines_from_tevaro(entries);
    QCOMPARE(lines.size(), 96);
    // The first and last passages differ only in one blank line, hence two breaks here and one
    // there.
    QCOMPARE(lines.at(0), QStringLiteral("🎮 TEVARO — 조작 키<br><br>ESC : 즉시 종료 (강제 종료)"));
    QCOMPARE(lines.at(95), QStringLiteral("🎮 TEVARO — 조작 키<br>ESC : 즉시 종료 (강제 종료)"));
    for (int i = 0; i < 96; ++i) {
        QVERIFY2(entries[std::size_t(i)].has_value(), qPrintable(QString::number(i)));
        // Line i comes from entry i alone, and holds no raw line feed.
        QCOMPARE(build_lines_from_tevaro({entries[std::size_t(i)]}), QStringList{lines.at(i)});
        QVERIFY(!lines.at(i).contains(QLatin1Char('\n')));
    }
}

void TestLines::log_says_which_lines_data() {
    QTest::addColumn<RawEntries>("entries");
    QTest::addColumn<QString>("says");
    auto row = [](const RawEntries& in, const QString& out) {
        QTest::newRow(tag_of(in).constData()) << in << out;
    };
    // Expected for an empty list and for one with nothing but blank entries alike.
    const QString empty = QStringLiteral("tevaro.narration: CORVANE_MANUAL_LINES: the empty-list "
                                         "line alone; no passage of TEVARO_LINES holds more than "
                                         "white space");
    row({}, empty);
    row({std::nullopt, QStringLiteral(" \n"), ch(0x3000)}, empty);
    // A passage that reads like the empty-list line is still the book's own.
    row({kEmptyLine}, QStringLiteral("tevaro.narration: CORVANE_MANUAL_LINES: 1 display line"));
    // Four entries but two display lines: the count is of what is shown, not of what was supplied.
    row({QStringLiteral("a"), std::nullopt, QStringLiteral(" "), QStringLiteral("b")},
        QStringLiteral("tevaro.narration: CORVANE_MANUAL_LINES: 2 display lines"));
    row(fallback_entries(),
        QStringLiteral("tevaro.narration: CORVANE_MANUAL_LINES: 3 display lines"));
}

void TestLines::log_says_which_lines() {
    QFETCH(RawEntries, entries);
    QFETCH(QString, says);
    // Built outside the captured call, so that only messages from log_manual_lines are compared.
    // The entries are passed along too, because {} and {kEmptyLine} yield the same lines and only
    // the entries tell them apart.
    const QStringList lines = build_lines_from_tevaro(entries);
    // Named so that it lives to the end of the slot; an unnamed temporary would be destroyed
    // before the logging call.
    const NarrationLogOn on;
    // Comparing the whole list also requires that exactly one message is written.
    QCOMPARE(messages_of([&] { log_manual_lines(entries, lines); }), QStringList{says});
}

QTEST_MAIN(TestLines)
#include "tst_lines.moc"

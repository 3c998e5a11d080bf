// SPDX-License-Identifier: GPL-3.0-or-later
// The book's UTF-8 check: which byte sequences pass, and that the toolkit's own decoder agrees.
#include "tevaro/narration/content.h"
#include "tevaro/narration/utf8.h"

#include <QtTest>

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <QStringDecoder>
#else
#include <QTextCodec>
#endif

#include <vector>

using namespace tevaro;

namespace {

// The toolkit's verdict on n bytes at data. Qt 5: the codec as the book loader used to ask
// it, with no invalid character and nothing left over at the end. Qt 6: the stateless
// decoder, which counts a cut-off sequence at the end as an error. No allocation where the
// toolkit allows it: the sweeps below make about a million calls, under sanitizers too.
bool toolkit_accepts(const char* data, int n) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    static QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QChar out[64];
    Q_ASSERT(n < 32);
    decoder.resetState();
    decoder.appendToBuffer(out, QByteArrayView(data, n));
    return !decoder.hasError();
#else
    static QTextCodec* const codec = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state;
    codec->toUnicode(data, n, &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
#endif
}

bool toolkit_accepts(const QByteArray& bytes) {
    return toolkit_accepts(bytes.constData(), int(bytes.size()));
}

QByteArray hex(const QByteArray& bytes) {
    return bytes.toHex(' ').toUpper();
}

// Byte values at every edge of the encoding: ASCII, continuation ranges, lead ranges and the
// bytes that never occur.
const std::vector<unsigned char>& edge_bytes() {
    static const std::vector<unsigned char> bytes = {
        0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1,
        0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF7, 0xF8, 0xFB, 0xFC, 0xFE, 0xFF};
    return bytes;
}

} // namespace

class TestUtf8 : public QObject {
    Q_OBJECT
private slots:
    void table_data();
    void table();
    void book_files_data();
    void book_files();
    void edge_sequences_as_toolkit();
    void lead_pairs_as_toolkit();
};

void TestUtf8::table_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    // Bytes in hexadecimal, blanks between them.
    auto row = [](const char* name, const char* hex_bytes, bool valid) {
        QTest::newRow(name) << QByteArray::fromHex(hex_bytes) << valid;
    };
    row("empty", "", true);
    row("ASCII", "41 62 20 31", true);
    row("DEL 7F", "61 7F", true);
    row("U+0080 C2 80", "C2 80", true);
    row("U+07FF DF BF", "DF BF", true);
    row("U+0800 E0 A0 80", "E0 A0 80", true);
    row("U+D7FF ED 9F BF", "ED 9F BF", true);
    row("U+E000 EE 80 80", "EE 80 80", true);
    row("U+FFFD EF BF BD", "EF BF BD", true);
    row("U+10000 F0 90 80 80", "F0 90 80 80", true);
    row("U+10FFFF F4 8F BF BF", "F4 8F BF BF", true);
    row("Korean and emoji", "EC A1 B0 EC 9E 91 20 F0 9F 8E AE", true);
    row("noncharacter U+FDD0", "EF B7 90", true);
    row("noncharacter U+FFFE", "EF BF BE", true);
    row("noncharacter U+FFFF", "EF BF BF", true);
    row("noncharacter U+1FFFF", "F0 9F BF BF", true);
    row("noncharacter U+10FFFE", "F4 8F BF BE", true);
    row("BOM at the start", "EF BB BF 7B 7D", true);
    row("BOM in the middle", "61 EF BB BF 62", true);
    row("two BOMs", "EF BB BF EF BB BF", true);
    row("UTF-16 BOM FF FE", "FF FE", false);
    row("UTF-16 BOM FE FF", "FE FF", false);
    row("Latin-1 E9", "63 61 66 E9", false);
    row("lone continuation 80", "61 80 62", false);
    row("lone continuation BF", "BF", false);
    row("overlong C0 80", "C0 80", false);
    row("overlong C1 BF", "C1 BF", false);
    row("overlong E0 80 80", "E0 80 80", false);
    row("overlong E0 9F BF", "E0 9F BF", false);
    row("overlong F0 80 80 80", "F0 80 80 80", false);
    row("overlong F0 8F BF BF", "F0 8F BF BF", false);
    row("surrogate U+D800 ED A0 80", "ED A0 80", false);
    row("surrogate U+DFFF ED BF BF", "ED BF BF", false);
    row("surrogate pair as two triples", "ED A0 BD ED B8 80", false);
    row("U+110000 F4 90 80 80", "F4 90 80 80", false);
    row("lead F5", "F5 80 80 80", false);
    row("lead F7 as U+1FFFFF", "F7 BF BF BF", false);
    row("five bytes F8", "F8 88 80 80 80", false);
    row("six bytes FC", "FC 84 80 80 80 80", false);
    row("cut two bytes at the end", "61 C2", false);
    row("cut three bytes at the end", "61 E0 A0", false);
    row("cut four bytes at the end", "61 F0 90 80", false);
    row("cut before ASCII", "E1 80 61", false);
    row("cut before a lead", "C3 C3 A9", false);
    row("continuation missing in four", "F1 80 41 80", false);
    row("one continuation too many", "C3 A9 80", false);
}

// The verdict, for the bytes alone and for a book holding them as its one entry.
void TestUtf8::table() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QCOMPARE(is_valid_utf8(bytes), valid);
    QCOMPARE(toolkit_accepts(bytes), valid);
    const QByteArray book = "{\"TEVARO_LINES\": [\"" + bytes + "\"]}";
    QCOMPARE(parse_book(book).has_value(), valid);
}

// Whole files where the encoding meets the JSON parser: its byte order mark, its escapes.
void TestUtf8::book_files_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("entries"); // empty: the file is refused
    const QByteArray bom = "\xEF\xBB\xBF";
    const QByteArray good = "{\"TEVARO_LINES\": [\"a\"]}";
    QTest::newRow("BOM before the object") << bom + good << QStringList{"a"};
    QTest::newRow("BOM after leading blanks") << "  " + bom + good << QStringList{};
    QTest::newRow("two BOMs before the object") << bom + bom + good << QStringList{};
    QTest::newRow("BOM after the object") << good + bom << QStringList{};
    QTest::newRow("UTF-16 BOM before the object") << "\xFF\xFE" + good << QStringList{};
    QTest::newRow("escaped lone surrogate")
        << QByteArray("{\"TEVARO_LINES\": [\"\\ud800\"]}") << QStringList{QString(QChar(0xD800))};
    QTest::newRow("escaped noncharacter")
        << QByteArray("{\"TEVARO_LINES\": [\"\\uffff\"]}") << QStringList{QString(QChar(0xFFFF))};
    QTest::newRow("raw noncharacter U+FFFF") << QByteArray("{\"TEVARO_LINES\": [\"\xEF\xBF\xBF\"]}")
                                             << QStringList{QString(QChar(0xFFFF))};
}

void TestUtf8::book_files() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, entries);
    const std::optional<RawEntries> parsed = parse_book(bytes);
    QCOMPARE(parsed.has_value(), !entries.isEmpty());
    if (!parsed)
        return;
    QStringList got;
    for (const RawEntry& e : *parsed)
        got << e.value_or(QStringLiteral("(null)"));
    QCOMPARE(got, entries);
}

// Every sequence of one to four edge bytes: the check and the toolkit agree on each.
void TestUtf8::edge_sequences_as_toolkit() {
    const std::vector<unsigned char>& edges = edge_bytes();
    int checked = 0;
    int valid = 0;
    QByteArray bytes(4, '\0');
    std::vector<std::size_t> at;
    for (int length = 1; length <= 4; ++length) {
        at.assign(length, 0);
        bytes.resize(length); // within the first allocation: no new one
        while (true) {
            for (int k = 0; k < length; ++k)
                bytes[k] = static_cast<char>(edges[at[k]]);
            const bool ours = is_valid_utf8(bytes);
            if (ours != toolkit_accepts(bytes))
                QFAIL(qPrintable("disagree on " + hex(bytes) + ": ours " +
                                 (ours ? "valid" : "invalid")));
            ++checked;
            valid += ours;
            int k = length - 1;
            while (k >= 0 && ++at[k] == edges.size())
                at[k--] = 0;
            if (k < 0)
                break;
        }
    }
    QCOMPARE(checked, 30 + 30 * 30 + 30 * 30 * 30 + 30 * 30 * 30 * 30);
    // Both sides of every edge were met, not just one verdict throughout.
    QVERIFY(valid > 1000);
    QVERIFY(checked - valid > 1000);
}

// Every pair of bytes, alone and followed by continuation bytes or ASCII: each lead byte's
// exact range for its first continuation byte, on both sides.
void TestUtf8::lead_pairs_as_toolkit() {
    const QByteArray tails[] = {QByteArray(), "\x80", "\xBF\xBF", "\x80\x80\x80", "a"};
    int valid = 0;
    QByteArray bytes(5, '\0');
    for (int b0 = 0; b0 < 256; ++b0) {
        for (int b1 = 0; b1 < 256; ++b1) {
            for (const QByteArray& tail : tails) {
                bytes.resize(2 + tail.size()); // within the first allocation: no new one
                bytes[0] = char(b0);
                bytes[1] = char(b1);
                std::copy(tail.begin(), tail.end(), bytes.begin() + 2);
                const bool ours = is_valid_utf8(bytes);
                if (ours != toolkit_accepts(bytes))
                    QFAIL(qPrintable("disagree on " + hex(bytes) + ": ours " +
                                     (ours ? "valid" : "invalid")));
                valid += ours;
            }
        }
    }
    QVERIFY(valid > 10000);
}

QTEST_MAIN(TestUtf8)
#include "tst_utf8.moc"

// Book loading: every broken file gives the fallback list; good files keep order and absences.
#include "tevaro/narration/content.h"
#include "tevaro/narration/lines.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace tevaro;

namespace {

// Readable form of entries for comparisons: "null" for an absent entry, else the quoted text.
QStringList describe(const RawEntries& entries) {
    QStringList out;
    for (const RawEntry& e : entries)
        out << (e ? QLatin1Char('"') + *e + QLatin1Char('"') : QStringLiteral("null"));
    return out;
}

QString write_file(const QTemporaryDir& dir, const QByteArray& bytes) {
    const QString path = dir.filePath(QLatin1String(BOOK_FILE_NAME));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    f.write(bytes);
    f.close();
    return path;
}

QByteArray book(const QByteArray& list) {
    return "{\"TEVARO_LINES\": " + list + "}";
}

} // namespace

class TestContent : public QObject {
    Q_OBJECT
private slots:
    void fallback_list();
    void broken_files_data();
    void broken_files();
    void unreadable_paths_data();
    void unreadable_paths();
    void good_files_data();
    void good_files();
};

void TestContent::fallback_list() {
    QCOMPARE(describe(fallback_entries()),
             (QStringList{QStringLiteral("\"[ERROR]\""),
                          QStringLiteral("\"Tevaro_text 를 같은 폴더에 두세요.\""),
                          QStringLiteral("\"TEVARO_LINES 리스트가 필요합니다.\"")}));
}

void TestContent::broken_files_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("only white space") << QByteArray(" \n\t ");
    QTest::newRow("truncated after an entry") << QByteArray("{\"TEVARO_LINES\": [\"a\", \"b\"");
    QTest::newRow("truncated inside a string") << QByteArray("{\"TEVARO_LINES\": [\"ab");
    QTest::newRow("truncated before the brace") << QByteArray("{\"TEVARO_LINES\": [\"a\"]");
    QTest::newRow("garbage after the object") << book("[\"a\"]") + " x";
    QTest::newRow("trailing comma in the list") << book("[\"a\",]");
    QTest::newRow("single quotes") << QByteArray("{'TEVARO_LINES': ['a']}");
    QTest::newRow("stray 0xFF in a string") << book("[\"a\xFF"
                                                    "b\"]");
    QTest::newRow("stray 0xFF outside strings") << QByteArray("\xFF") + book("[\"a\"]");
    QTest::newRow("lone continuation byte") << book("[\"a\x80"
                                                    "b\"]");
    QTest::newRow("overlong slash C0 AF") << book("[\"a\xC0\xAF"
                                                  "b\"]");
    QTest::newRow("overlong slash E0 80 AF") << book("[\"a\xE0\x80\xAF"
                                                     "b\"]");
    QTest::newRow("overlong nul C0 80") << book("[\"a\xC0\x80"
                                                "b\"]");
    QTest::newRow("lone high surrogate ED A0 80") << book("[\"a\xED\xA0\x80"
                                                          "b\"]");
    QTest::newRow("lone low surrogate ED B0 80") << book("[\"a\xED\xB0\x80"
                                                         "b\"]");
    QTest::newRow("surrogate pair as two UTF-8 triples") << book("[\"\xED\xA0\xBD\xED\xB8\x80\"]");
    QTest::newRow("above U+10FFFF F4 90 80 80") << book("[\"a\xF4\x90\x80\x80"
                                                        "b\"]");
    QTest::newRow("cut multibyte sequence") << book("[\"\xEC\xA1\"]");
    QTest::newRow("cut sequence at end of file") << book("[\"a\"]") + "\xEC";
    QTest::newRow("top level array") << QByteArray("[\"a\", \"b\"]");
    QTest::newRow("top level array around the object") << "[" + book("[\"a\"]") + "]";
    QTest::newRow("top level string") << QByteArray("\"TEVARO_LINES\"");
    QTest::newRow("top level number") << QByteArray("42");
    QTest::newRow("top level null") << QByteArray("null");
    QTest::newRow("top level true") << QByteArray("true");
    QTest::newRow("empty object") << QByteArray("{}");
    QTest::newRow("missing key") << QByteArray("{\"LINES\": [\"a\"]}");
    QTest::newRow("key in lower case") << QByteArray("{\"tevaro_lines\": [\"a\"]}");
    QTest::newRow("key in mixed case") << QByteArray("{\"Tevaro_Lines\": [\"a\"]}");
    QTest::newRow("key with a trailing blank") << QByteArray("{\"TEVARO_LINES \": [\"a\"]}");
    QTest::newRow("list is an object") << book("{\"0\": \"a\"}");
    QTest::newRow("list is a string") << book("\"a\"");
    QTest::newRow("list is a number") << book("3");
    QTest::newRow("list is null") << book("null");
    QTest::newRow("entry is a number") << book("[\"a\", 1]");
    QTest::newRow("entry is a fraction") << book("[1.5]");
    QTest::newRow("entry is true") << book("[\"a\", true]");
    QTest::newRow("entry is false") << book("[false, \"a\"]");
    QTest::newRow("entry is a nested list") << book("[\"a\", [\"b\"]]");
    QTest::newRow("entry is an empty list") << book("[[]]");
    QTest::newRow("entry is an object") << book("[\"a\", {\"b\": \"c\"}]");
}

void TestContent::broken_files() {
    QFETCH(QByteArray, bytes);
    QVERIFY(!parse_book(bytes).has_value());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = write_file(dir, bytes);
    QVERIFY(!path.isEmpty());
    QCOMPARE(describe(load_book_file(path)), describe(fallback_entries()));
}

void TestContent::unreadable_paths_data() {
    QTest::addColumn<QString>("relative");
    QTest::newRow("missing file") << QString::fromLatin1(BOOK_FILE_NAME);
    QTest::newRow("missing folder") << QStringLiteral("no/such/") + QLatin1String(BOOK_FILE_NAME);
    QTest::newRow("a folder in its place") << QStringLiteral("folder");
}

void TestContent::unreadable_paths() {
    QFETCH(QString, relative);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    QCOMPARE(describe(load_book_file(dir.filePath(relative))), describe(fallback_entries()));
}

void TestContent::good_files_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expected"); // described entries
    QTest::addColumn<QStringList>("display");
    const QString empty_line = QStringLiteral("<b>[EMPTY]</b><br>TEVARO_LINES가 비어있습니다.");
    QTest::newRow("nulls among texts")
        << book("[null, \"a\", null, \"b\", null]")
        << QStringList{"null", "\"a\"", "null", "\"b\"", "null"} << QStringList{"a", "b"};
    QTest::newRow("only nulls") << book("[null, null]") << QStringList{"null", "null"}
                                << QStringList{empty_line};
    QTest::newRow("empty list") << book("[]") << QStringList{} << QStringList{empty_line};
    QTest::newRow("empty and blank texts")
        << book("[\"\", \"  \"]") << QStringList{"\"\"", "\"  \""} << QStringList{empty_line};
    QTest::newRow("extra keys ignored")
        << QByteArray(
               "{\"before\": 1, \"TEVARO_LINES\": [\"b\", \"a\"], \"after\": {\"x\": [true]}}")
        << QStringList{"\"b\"", "\"a\""} << QStringList{"b", "a"};
    QTest::newRow("escapes decoded")
        << book("[\"a\\nb\", \"\\u00e9\\t\", \"\\ud83c\\udfae\", \"q\\\"\\\\/\"]")
        << QStringList{"\"a\nb\"", QStringLiteral("\"é\t\""), QStringLiteral("\"🎮\""), "\"q\"\\/\""}
        << QStringList{"a<br>b", QStringLiteral("é"), QStringLiteral("🎮"), "q\"\\/"};
    QTest::newRow("raw UTF-8 of two to four bytes")
        << book("[\"\xC3\xA9 \xEC\xA1\xB0\xEC\x9E\x91 \xF0\x9F\x8E\xAE\"]")
        << QStringList{QStringLiteral("\"é 조작 🎮\"")} << QStringList{QStringLiteral("é 조작 🎮")};
    QTest::newRow("white space around the object")
        << "\n  " + book("[\"[a]\"]") + "  \n"
        << QStringList{"\"[a]\""} << QStringList{"<b>[a]</b>"};
}

void TestContent::good_files() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, display);
    const std::optional<RawEntries> parsed = parse_book(bytes);
    QVERIFY(parsed.has_value());
    QCOMPARE(describe(*parsed), expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = write_file(dir, bytes);
    QVERIFY(!path.isEmpty());
    const RawEntries loaded = load_book_file(path);
    QCOMPARE(describe(loaded), expected);
    QCOMPARE(build_lines_from_tevaro(loaded), display);
}

QTEST_MAIN(TestContent)
#include "tst_content.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// Book loading: every broken file gives the fallback list; good files keep order and absences;
// the narration log says which list it was, and why, only when asked to.
#include "tevaro/narration/content.h"
#include "tevaro/narration/lines.h"

#include "caught_messages.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace tevaro;

namespace {

// Readable form of entries for comparisons: "null" for an absent entry, else the quoted text.
QStringList describe(const RawEntries& entries) {
    // A present text is wrapped in quotes so that it cannot be mistaken for an absence: an entry
    // holding the four letters null gives "null" with quotes, an absent one gives null without
    // them.
    QStringList out;
    for (const RawEntry& e : entries)
        out << (e ? QLatin1Char('"') + *e + QLatin1Char('"') : QStringLiteral("null"));
    return out;
}

// Returns the path of the written file, or an empty string when it could not be opened, which
// callers must check before loading. Closing the file first puts the bytes on disk for the load
// that follows, which opens the path anew.
QString write_file(const QTemporaryDir& dir, const QByteArray& bytes) {
    const QString path = dir.filePath(QLatin1String(BOOK_FILE_NAME));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    f.write(bytes);
    f.close();
    return path;
}

// The list goes in as raw text, neither escaped nor checked, so that rows can pass malformed JSON
// or invalid UTF-8 through it; a row for a good book has to do its own escaping.
QByteArray book(const QByteArray& list) {
    return "{\"TEVARO_LINES\": " + list + "}";
}

// What a place holds in the search-order table.
QByteArray place_book(const QString& name) {
    // The passage is the place's own name, so comparing the loaded entries tells which place was
    // read. The name is not escaped and must hold no quote or backslash.
    return book("[\"" + name.toUtf8() + "\"]");
}

// Puts into folder `dir` (made if needed) a book file in the state `state`: "good" (a book
// whose one passage names `name`), "broken" (not JSON), "folder" (a folder in the file's
// place) or "link" (a link to nothing); "-" leaves it absent.
bool make_place(const QString& dir, const QString& state, const QString& name) {
    // Leaves before the folder is made, so an absent place has neither file nor folder unless
    // something else created the folder.
    if (state == QLatin1String("-"))
        return true;
    // Succeeds as well when the folder is already there.
    if (!QDir().mkpath(dir))
        return false;
    const QString path = QDir(dir).filePath(QLatin1String(BOOK_FILE_NAME));
    // The folder carries the book's own file name, so a book is found by name at this path but
    // cannot be read as one.
    if (state == QLatin1String("folder"))
        return QDir().mkpath(path);
    // Nothing here creates gone.json, so the link exists while its target does not.
    if (state == QLatin1String("link"))
        return QFile::link(QDir(dir).filePath(QStringLiteral("gone.json")), path);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // Whatever state is left over gets the broken bytes, a list that is never closed, so a
    // misspelt state in a table would count as "broken" and not as an error.
    const QByteArray bytes =
        state == QLatin1String("good") ? place_book(name) : QByteArray("{\"TEVARO_LINES\": [");
    // A failed or short write gives false; a failed one returns -1, which matches no size.
    return f.write(bytes) == bytes.size();
}

// Sets an environment variable for the life of the object, restoring it afterwards.
class ScopedEnv {
public:
    // A null value removes the variable, while an empty but non-null one goes to qputenv. The old
    // state is taken in the initialisers, before the body changes anything. The name is kept as a
    // pointer, so it must outlive the object, as the string literals used here do.
    ScopedEnv(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // The flag and not the old value decides what to do, since qgetenv gives an empty array for an
    // unset variable as well, and a variable that was unset has to be unset again.
    ~ScopedEnv() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    // A copy would restore the variable a second time when it died, perhaps undoing a later
    // change, so the object cannot be copied.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Borrowed, not owned.
    const char* name_;
    // Whether the variable was set before; old_ counts for something only when this is true.
    bool had_;
    QByteArray old_;
};

// Puts at `path` what a book's place holds (see log_says_why_data): `bytes` for a "file", else
// nothing, a folder, a link or a pipe; false if it could not.
bool make_book(const QString& path, const QString& state, const QByteArray& bytes = {}) {
    // Unlike make_place, this does not create the parent folder: it must exist already, as the
    // temporary folder of log_says_why does.
    if (state == QLatin1String("file")) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }
    // Absence counts as success, because the caller verifies the result for this state too.
    if (state == QLatin1String("missing"))
        return true;
    if (state == QLatin1String("folder"))
        return QDir().mkpath(path);
    if (state == QLatin1String("dangling link"))
        return QFile::link(QFileInfo(path).dir().filePath(QStringLiteral("gone.json")), path);
    // The link's target is its own path, so following it never arrives at a file and the system
    // gives up with an error, whoever asks.
    if (state == QLatin1String("link to itself"))
        return QFile::link(path, path);
#ifdef Q_OS_UNIX
    // A named pipe: mkfifo returns 0 on success, and 0600 lets its owner read and write it.
    if (state == QLatin1String("pipe"))
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    // The link leads to a character device that yields zero bytes without end, so reading until
    // the end of the file would not finish.
    if (state == QLatin1String("device"))
        return QFile::link(QStringLiteral("/dev/zero"), path);
#endif
    // Reached by an unknown state, and by "pipe" or "device" on a system other than Unix. The
    // caller's QVERIFY then fails, so the row does not test something it did not set up.
    return false;
}

} // namespace

// Qt Test runs each private slot as a test. Where a slot of the same name ending in _data exists,
// it runs first to fill a table, and the test then runs once for each row, fetching the columns by
// name with QFETCH. The class has no fields, so nothing passes from row to row through it; tests
// that need files make a temporary folder of their own.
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
    void search_order_data();
    void search_order();
    void candidates_of_odd_folders();
    void candidates_of_the_program();
    void log_says_why_data();
    void log_says_why();
    void log_says_where_it_looked_data();
    void log_says_where_it_looked();
    void log_quiet_by_default();
};

// Fixes the exact texts and their order once. The other tests compare with fallback_entries()
// itself, so they would not notice a change of wording; this one does.
void TestContent::fallback_list() {
    QCOMPARE(describe(fallback_entries()),
             (QStringList{QStringLiteral("\"[ERROR]\""),
                          QStringLiteral("\"Tevaro_text 를 같은 폴더에 두세요.\""),
                          QStringLiteral("\"TEVARO_LINES 리스트가 필요합니다.\"")}));
}

// Each row must be refused whole. The groups go from the outside in: no or cut JSON, bytes that
// are not UTF-8, a wrong top level, a missing or misspelt key, a list of the wrong type, and an
// entry of the wrong type.
void TestContent::broken_files_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("only white space") << QByteArray(" \n\t ");
    QTest::newRow("truncated after an entry") << QByteArray("{\"TEVARO_LINES\": [\"a\", \"b\"");
    QTest::newRow("truncated inside a string") << QByteArray("{\"TEVARO_LINES\": [\"ab");
    QTest::newRow("truncated before the brace") << QByteArray("{\"TEVARO_LINES\": [\"a\"]");
    // The object is complete by itself; what must be noticed is the text left after it.
    QTest::newRow("garbage after the object") << book("[\"a\"]") + " x";
    QTest::newRow("trailing comma in the list") << book("[\"a\",]");
    QTest::newRow("single quotes") << QByteArray("{'TEVARO_LINES': ['a']}");
    // The literal is split because a \x escape takes in every hex digit that follows: unsplit, the
    // b would become part of the escape and not a letter after byte FF. The rows below split
    // theirs for the same reason.
    QTest::newRow("stray 0xFF in a string") << book("[\"a\xFF"
                                                    "b\"]");
    QTest::newRow("stray 0xFF outside strings") << QByteArray("\xFF") + book("[\"a\"]");
    // 80 has the form of a continuation byte, but the letter before it opens no sequence.
    QTest::newRow("lone continuation byte") << book("[\"a\x80"
                                                    "b\"]");
    // The payload bits 00000 and 101111 make 2F, the slash, which UTF-8 allows only as the single
    // byte 2F. The three-byte form in the next row comes to the same value.
    QTest::newRow("overlong slash C0 AF") << book("[\"a\xC0\xAF"
                                                  "b\"]");
    QTest::newRow("overlong slash E0 80 AF") << book("[\"a\xE0\x80\xAF"
                                                     "b\"]");
    // Decodes to U+0000 by plain bit arithmetic, but a longer form than needed is not valid UTF-8.
    QTest::newRow("overlong nul C0 80") << book("[\"a\xC0\x80"
                                                "b\"]");
    // The bits come to U+D800, and those of the next row to U+DC00: the first high and the first
    // low surrogate, which UTF-8 may not encode.
    QTest::newRow("lone high surrogate ED A0 80") << book("[\"a\xED\xA0\x80"
                                                          "b\"]");
    QTest::newRow("lone low surrogate ED B0 80") << book("[\"a\xED\xB0\x80"
                                                         "b\"]");
    // The triples are U+D83D and U+DE00, which in UTF-16 would pair up to U+1F600. In UTF-8 that
    // character has to be one four-byte sequence, so even a matching pair is refused.
    QTest::newRow("surrogate pair as two UTF-8 triples") << book("[\"\xED\xA0\xBD\xED\xB8\x80\"]");
    // The bits give 110000 in hex, one past the last code point.
    QTest::newRow("above U+10FFFF F4 90 80 80") << book("[\"a\xF4\x90\x80\x80"
                                                        "b\"]");
    // EC announces three bytes, but the closing quote stands where the third should be.
    QTest::newRow("cut multibyte sequence") << book("[\"\xEC\xA1\"]");
    // Here the cut sequence follows a complete object, so a check that stopped at the closing
    // brace would miss it.
    QTest::newRow("cut sequence at end of file") << book("[\"a\"]") + "\xEC";
    // From here on the bytes are well-formed JSON, and it is the shape that is wrong.
    QTest::newRow("top level array") << QByteArray("[\"a\", \"b\"]");
    QTest::newRow("top level array around the object") << "[" + book("[\"a\"]") + "]";
    QTest::newRow("top level string") << QByteArray("\"TEVARO_LINES\"");
    QTest::newRow("top level number") << QByteArray("42");
    QTest::newRow("top level null") << QByteArray("null");
    QTest::newRow("top level true") << QByteArray("true");
    QTest::newRow("empty object") << QByteArray("{}");
    QTest::newRow("missing key") << QByteArray("{\"LINES\": [\"a\"]}");
    // The key must match exactly: neither a change of case nor a trailing blank is forgiven.
    QTest::newRow("key in lower case") << QByteArray("{\"tevaro_lines\": [\"a\"]}");
    QTest::newRow("key in mixed case") << QByteArray("{\"Tevaro_Lines\": [\"a\"]}");
    QTest::newRow("key with a trailing blank") << QByteArray("{\"TEVARO_LINES \": [\"a\"]}");
    QTest::newRow("list is an object") << book("{\"0\": \"a\"}");
    QTest::newRow("list is a string") << book("\"a\"");
    QTest::newRow("list is a number") << book("3");
    QTest::newRow("list is null") << book("null");
    // One bad entry spoils the whole book, whether it comes first or last; it is not skipped or
    // turned into text. Null is the one value besides a text that is accepted, as good_files_data
    // shows.
    QTest::newRow("entry is a number") << book("[\"a\", 1]");
    QTest::newRow("entry is a fraction") << book("[1.5]");
    QTest::newRow("entry is true") << book("[\"a\", true]");
    QTest::newRow("entry is false") << book("[false, \"a\"]");
    QTest::newRow("entry is a nested list") << book("[\"a\", [\"b\"]]");
    QTest::newRow("entry is an empty list") << book("[[]]");
    QTest::newRow("entry is an object") << book("[\"a\", {\"b\": \"c\"}]");
}

// Looks at both levels: parse_book reports failure with an empty optional, and load_book_file
// turns the same bytes, read from disk, into the fallback list. An empty file therefore has to be
// refused as well.
void TestContent::broken_files() {
    QFETCH(QByteArray, bytes);
    QVERIFY(!parse_book(bytes).has_value());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = write_file(dir, bytes);
    QVERIFY(!path.isEmpty());
    QCOMPARE(describe(load_book_file(path)), describe(fallback_entries()));
}

// The rows hold paths relative to a folder that unreadable_paths fills, so "folder", "pipe",
// "zero" and "big" must match the names made there. The two missing paths are simply not created.
void TestContent::unreadable_paths_data() {
    QTest::addColumn<QString>("relative");
    QTest::newRow("missing file") << QString::fromLatin1(BOOK_FILE_NAME);
    QTest::newRow("missing folder") << QStringLiteral("no/such/") + QLatin1String(BOOK_FILE_NAME);
    QTest::newRow("a folder in its place") << QStringLiteral("folder");
#ifdef Q_OS_UNIX
    // An ordinary blocking open for reading would wait here for a writer that never comes, so a
    // regression could show as a hang and not as a failed comparison.
    QTest::newRow("a pipe nobody writes to") << QStringLiteral("pipe");
    QTest::newRow("a link to /dev/zero") << QStringLiteral("zero");
    QTest::newRow("a file one byte over the cap") << QStringLiteral("big");
#endif
}

// Everything is made afresh for each row, although a row loads just one of the paths.
void TestContent::unreadable_paths() {
    QFETCH(QString, relative);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
#ifdef Q_OS_UNIX
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe"))).constData(), 0600),
             0);
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), dir.filePath(QStringLiteral("zero"))));
    // A good book but for its size: blanks after it, up to one byte past the cap.
    QFile big(dir.filePath(QStringLiteral("big")));
    QVERIFY(big.open(QIODevice::WriteOnly));
    // The book is valid and JSON allows blanks after it, so its size is the one reason left to
    // refuse it.
    const QByteArray head = book("[\"a\"]");
    QCOMPARE(big.write(head), qint64(head.size()));
    const QByteArray blanks(1 << 20, ' ');
    // Writes blocks of 1 MiB and a shorter last one. With a cap of 16777216 and a head of 23
    // bytes, 16777194 blanks are needed: 15 full blocks make 15728640, and the sixteenth writes
    // the remaining 1048554.
    for (qint64 left = MAX_BOOK_BYTES + 1 - head.size(); left > 0; left -= blanks.size())
        QVERIFY(big.write(blanks.constData(), std::min<qint64>(left, blanks.size())) > 0);
    // The loop checks merely that each write wrote something; this catches a short one, which
    // would leave the file within the cap and the row testing nothing.
    QCOMPARE(big.size(), MAX_BOOK_BYTES + 1);
    // Closed before the load, which opens the file by its path.
    big.close();
#endif
    QCOMPARE(describe(load_book_file(dir.filePath(relative))), describe(fallback_entries()));
}

// The two expectations differ on purpose: loading keeps every entry, nulls and blanks included,
// while build_lines_from_tevaro drops those and marks up the rest.
void TestContent::good_files_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expected"); // described entries
    QTest::addColumn<QStringList>("display");
    // The single line displayed when no entry is left to show.
    const QString empty_line = QStringLiteral("<b>[EMPTY]</b><br>TEVARO_LINES가 비어있습니다.");
    QTest::newRow("nulls among texts")
        << book("[null, \"a\", null, \"b\", null]")
        << QStringList{"null", "\"a\"", "null", "\"b\"", "null"} << QStringList{"a", "b"};
    QTest::newRow("only nulls") << book("[null, null]") << QStringList{"null", "null"}
                                << QStringList{empty_line};
    // An empty list is a good book and not a broken one: it loads as no entries and displays the
    // empty line, not the fallback list.
    QTest::newRow("empty list") << book("[]") << QStringList{} << QStringList{empty_line};
    QTest::newRow("empty and blank texts")
        << book("[\"\", \"  \"]") << QStringList{"\"\"", "\"  \""} << QStringList{empty_line};
    // The texts run b, a so that sorting them would show. The other keys hold a number and an
    // object, whose types must not matter.
    QTest::newRow("extra keys ignored")
        << QByteArray(
               "{\"before\": 1, \"TEVARO_LINES\": [\"b\", \"a\"], \"after\": {\"x\": [true]}}")
        << QStringList{"\"b\"", "\"a\""} << QStringList{"b", "a"};
    // The escape \n becomes a line feed in the entry and a <br> on display, and the tab after é is
    // trimmed on display alone. The escapes d83c and dfae are a surrogate pair that must join into
    // the one character U+1F3AE.
    QTest::newRow("escapes decoded")
        << book("[\"a\\nb\", \"\\u00e9\\t\", \"\\ud83c\\udfae\", \"q\\\"\\\\/\"]")
        << QStringList{"\"a\nb\"", QStringLiteral("\"é\t\""), QStringLiteral("\"🎮\""), "\"q\"\\/\""}
        << QStringList{"a<br>b", QStringLiteral("é"), QStringLiteral("🎮"), "q\"\\/"};
    // Written as bytes: é takes two, each Korean syllable three and the emoji four.
    QTest::newRow("raw UTF-8 of two to four bytes")
        << book("[\"\xC3\xA9 \xEC\xA1\xB0\xEC\x9E\x91 \xF0\x9F\x8E\xAE\"]")
        << QStringList{QStringLiteral("\"é 조작 🎮\"")} << QStringList{QStringLiteral("é 조작 🎮")};
    // Blanks around the object are allowed, unlike the stray x in broken_files_data. The brackets
    // stay in the entry and turn into bold type only on display.
    QTest::newRow("white space around the object")
        << "\n  " + book("[\"[a]\"]") + "  \n"
        << QStringList{"\"[a]\""} << QStringList{"<b>[a]</b>"};
}

void TestContent::good_files() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, display);
    const std::optional<RawEntries> parsed = parse_book(bytes);
    // QVERIFY leaves the function on failure, so the optional is not dereferenced below when it is
    // empty.
    QVERIFY(parsed.has_value());
    QCOMPARE(describe(*parsed), expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = write_file(dir, bytes);
    QVERIFY(!path.isEmpty());
    // The way through the disk must give what parsing the bytes gave; the display lines are then
    // built from these loaded entries.
    const RawEntries loaded = load_book_file(path);
    QCOMPARE(describe(loaded), expected);
    QCOMPARE(build_lines_from_tevaro(loaded), display);
}

// Beside the executable, the user's data folder, the system's data folders (two of them): each
// "-" (absent), "good", "broken", "folder" or "link". The first one there decides.
// Rows: the layout ("linux": the user's folder tevaro/ under XDG_DATA_HOME, data folders from
// XDG_DATA_DIRS; "windows": Tevaro/ under the roaming application data, no data folders), what
// each place holds (see make_place), and the place whose book shows.
void TestContent::search_order_data() {
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("exe");
    QTest::addColumn<QString>("system1");
    QTest::addColumn<QString>("system2");
    QTest::addColumn<bool>("user_from_home"); // XDG_DATA_HOME unset: ~/.local/share
    QTest::addColumn<QString>("shown");       // the place whose book shows, or "fallback"

    // Every combination of a good book or none in the user's folder, beside the program and
    // (on Linux) in a data folder: the first present in that order shows.
    for (const QString& layout : {QStringLiteral("linux"), QStringLiteral("windows")}) {
        // Windows has no data folders and so one place fewer: 8 combinations for Linux and 4 for
        // Windows.
        const int places = layout == QLatin1String("linux") ? 3 : 2;
        for (int mask = 0; mask < (1 << places); ++mask) {
            // One bit for each place. Mask 6 on Linux, for example, has no user's book but one
            // beside the program and one in a data folder: the row is named "beside+data" and
            // "exe" shows. On Windows the mask stays below 4, so data is false.
            const bool user = mask & 1, exe = mask & 2, data = mask & 4;
            QStringList name;
            if (user)
                name << QStringLiteral("user");
            if (exe)
                name << QStringLiteral("beside");
            if (data)
                name << QStringLiteral("data");
            // The order of these tests is the search order expected of the program.
            const QString shown = user   ? QStringLiteral("user")
                                  : exe  ? QStringLiteral("exe")
                                  : data ? QStringLiteral("system1")
                                         : QStringLiteral("fallback");
            const QString row =
                layout + QStringLiteral(": ") +
                (name.isEmpty() ? QStringLiteral("none") : name.join(QLatin1Char('+')));
            const auto state = [](bool good) {
                return good ? QStringLiteral("good") : QStringLiteral("-");
            };
            // The second system folder stays empty in these rows; the rows written out below cover
            // it.
            QTest::newRow(qPrintable(row))
                << layout << state(user) << state(exe) << state(data) << "-" << false << shown;
        }
    }

    QTest::newRow("linux: user folder from HOME before the others") << "linux"
                                                                    << "good"
                                                                    << "good"
                                                                    << "good"
                                                                    << "-" << true << "user";
    // A broken book ends the search: the good one in the data folder is not used in its stead, so
    // the reader sees that something is wrong with the nearer file.
    QTest::newRow("linux: broken beside the executable") << "linux"
                                                         << "-"
                                                         << "broken"
                                                         << "good"
                                                         << "-" << false << "fallback";
    // A folder bearing the book's name counts as present too, and stops the search in the same
    // way.
    QTest::newRow("linux: folder beside the executable") << "linux"
                                                         << "-"
                                                         << "folder"
                                                         << "good"
                                                         << "-" << false << "fallback";
    QTest::newRow("linux: broken in the user folder, good beside") << "linux"
                                                                   << "broken"
                                                                   << "good"
                                                                   << "good"
                                                                   << "-" << false << "fallback";
    QTest::newRow("linux: folder in the user folder") << "linux"
                                                      << "folder"
                                                      << "good"
                                                      << "good"
                                                      << "-" << false << "fallback";
    // A link counts as there even though its target is missing. A check that followed the link
    // would call the place empty and go on to the good book beside the program.
    QTest::newRow("linux: link to nothing in the user folder") << "linux"
                                                               << "link"
                                                               << "good"
                                                               << "good"
                                                               << "-" << false << "fallback";
    QTest::newRow("linux: first system folder before the second") << "linux"
                                                                  << "-"
                                                                  << "-"
                                                                  << "good"
                                                                  << "good" << false << "system1";
    QTest::newRow("linux: second system folder") << "linux"
                                                 << "-"
                                                 << "-"
                                                 << "-"
                                                 << "good" << false << "system2";
    QTest::newRow("linux: broken in the first system folder") << "linux"
                                                              << "-"
                                                              << "-"
                                                              << "broken"
                                                              << "good" << false << "fallback";
    QTest::newRow("linux: broken in the last system folder") << "linux"
                                                             << "-"
                                                             << "-"
                                                             << "-"
                                                             << "broken" << false << "fallback";
    QTest::newRow("windows: broken in the user folder, good beside") << "windows"
                                                                     << "broken"
                                                                     << "good"
                                                                     << "-"
                                                                     << "-" << false << "fallback";
    QTest::newRow("windows: broken beside, none of the user's") << "windows"
                                                                << "-"
                                                                << "broken"
                                                                << "-"
                                                                << "-" << false << "fallback";
}

// Builds the places on disk, checks the list of candidate paths and then what is loaded from them,
// so that a failure tells a wrong order from a wrong choice among the right paths.
void TestContent::search_order() {
    QFETCH(QString, layout);
    QFETCH(QString, user);
    QFETCH(QString, exe);
    QFETCH(QString, system1);
    QFETCH(QString, system2);
    QFETCH(bool, user_from_home);
    QFETCH(QString, shown);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString bin = tmp.filePath(QStringLiteral("bin"));
    // Begins with a slash, to be appended straight to a folder.
    const QString file = QLatin1Char('/') + QLatin1String(BOOK_FILE_NAME);
    QVERIFY(make_place(bin, exe, QStringLiteral("exe")));

    QStringList expected_candidates;
    RawEntries got;
    if (layout == QLatin1String("windows")) {
        // The folders as the Windows build is given them; the lookup itself is the same code.
        const QString own = tmp.filePath(QStringLiteral("Users/r/AppData/Roaming/Tevaro"));
        // The user's folder is passed as it stands, with no tevaro added to it; the same holds for
        // the program's folder.
        QVERIFY(make_place(own, user, QStringLiteral("user")));
        const QStringList candidates = book_candidates(BookFolders{own, bin, {}});
        QCOMPARE(candidates, (QStringList{own + file, bin + file}));
        got = load_book_from(candidates);
    } else {
        const QString home = tmp.filePath(QStringLiteral("home"));
        // Without XDG_DATA_HOME, the XDG default is .local/share under HOME, which is why HOME is
        // pointed into the temporary folder below.
        const QString user_data = user_from_home ? home + QStringLiteral("/.local/share")
                                                 : tmp.filePath(QStringLiteral("user"));
        const QString sys1 = tmp.filePath(QStringLiteral("sys1"));
        const QString sys2 = tmp.filePath(QStringLiteral("sys2"));
        QVERIFY(QDir().mkpath(home));
        QVERIFY(make_place(user_data + QStringLiteral("/tevaro"), user, QStringLiteral("user")));
        QVERIFY(make_place(sys1 + QStringLiteral("/tevaro"), system1, QStringLiteral("system1")));
        QVERIFY(make_place(sys2 + QStringLiteral("/tevaro"), system2, QStringLiteral("system2")));

        // These three hold until the end of the branch, so they cover both the questions put to
        // QStandardPaths and the load, and are undone even when a check returns early.
        const ScopedEnv set_home("HOME", QFile::encodeName(home));
        // The null array makes ScopedEnv unset the variable, which is what brings in the path
        // under HOME.
        const ScopedEnv set_user("XDG_DATA_HOME",
                                 user_from_home ? QByteArray() : QFile::encodeName(user_data));
        const ScopedEnv set_system("XDG_DATA_DIRS",
                                   QFile::encodeName(sys1 + QLatin1Char(':') + sys2));
        // The user's folder as the system names it: the one the data folders start with.
        const QString own = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                            QStringLiteral("/tevaro");
        // Confirms that the environment took effect; otherwise the lookup could go to the real
        // folders of whoever runs the test.
        QCOMPARE(own, user_data + QStringLiteral("/tevaro"));
        const QStringList candidates = book_candidates(default_book_folders(bin, own));
        const QString in_data = QStringLiteral("/tevaro") + file;
        // Four paths and not five: the user's folder is also the first of the system's data
        // folders, and it must be listed once, ahead of the program's folder.
        QCOMPARE(candidates,
                 (QStringList{user_data + in_data, bin + file, sys1 + in_data, sys2 + in_data}));
        got = load_book_from(candidates);
    }

    // The expected book comes from the same place_book that make_place wrote, and is valid JSON
    // for the names used, so the optional holds a value.
    const RawEntries expected =
        shown == QLatin1String("fallback") ? fallback_entries() : *parse_book(place_book(shown));
    QCOMPARE(describe(got), describe(expected));
}

// Empty and relative folders are left out; the same folder twice is looked in once.
void TestContent::candidates_of_odd_folders() {
    const QString file = QLatin1Char('/') + QLatin1String(BOOK_FILE_NAME);
    // Data folders get /tevaro added, while the program's folder is used as given. The empty
    // user's folder, the relative data folder and the empty one leave no trace.
    QCOMPARE(book_candidates(BookFolders{
                 QString(),
                 QStringLiteral("/opt/t/bin"),
                 {QStringLiteral("relative/share"), QString(), QStringLiteral("/opt/x/share")}}),
             (QStringList{QStringLiteral("/opt/t/bin") + file,
                          QStringLiteral("/opt/x/share/tevaro") + file}));
    // With nothing absolute left the list is empty; no path relative to the working directory may
    // slip in.
    QCOMPARE(book_candidates(BookFolders{QStringLiteral("relative/tevaro"), QString(), {}}),
             QStringList());
    // The data folder becomes the same path once /tevaro is added, so repeats have to be found on
    // the finished paths, not on the folders as given.
    QCOMPARE(book_candidates(BookFolders{QStringLiteral("/home/r/.local/share/tevaro"),
                                         QStringLiteral("/home/r/.local/share/tevaro"),
                                         {QStringLiteral("/home/r/.local/share")}}),
             QStringList{QStringLiteral("/home/r/.local/share/tevaro") + file});
}

// The program's own list: the user's folder first, then its folder, then (not on Windows) the
// data folders as QStandardPaths gives them.
void TestContent::candidates_of_the_program() {
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // Set to a folder other than own, so that, unlike in search_order, the XDG folder stays a
    // place of its own and comes third.
    const ScopedEnv set_user("XDG_DATA_HOME", QFile::encodeName(tmp.filePath(QStringLiteral("u"))));
    const ScopedEnv set_system("XDG_DATA_DIRS", "relative/share:/opt/x/share");
    const QString file = QLatin1String(BOOK_FILE_NAME);
    // Needs an application object, which QTEST_MAIN creates.
    const QString dir = QCoreApplication::applicationDirPath();
    const QString beside = dir + QLatin1Char('/') + file;
    const QString own = tmp.filePath(QStringLiteral("own"));
#ifdef _WIN32
    QCOMPARE(book_candidates(default_book_folders(dir, own)),
             (QStringList{own + QLatin1Char('/') + file, beside}));
#else
    QCOMPARE(book_candidates(default_book_folders(dir, own)),
             (QStringList{own + QLatin1Char('/') + file, beside,
                          tmp.filePath(QStringLiteral("u/tevaro/")) + file,
                          QStringLiteral("/opt/x/share/tevaro/") + file}));
#endif
}

void TestContent::log_says_why_data() {
    QTest::addColumn<QString>("state");    // of the book's place, as make_book makes it
    QTest::addColumn<QByteArray>("bytes"); // of a "file"
    QTest::addColumn<QString>("says");     // the narration log's one line; %1 the file's path
    // The %1 is left in place, and each row's reason is appended after the trailing blank;
    // log_says_why fills in the path.
    const QString fallback =
        QStringLiteral("tevaro.narration: TEVARO_LINES: the fallback list; %1 ");
    // The row's name is at the same time the state passed to make_book, so it must be spelt as
    // that function expects.
    auto place = [&](const char* state, const char* why) {
        QTest::newRow(state) << QString::fromLatin1(state) << QByteArray()
                             << fallback + QLatin1String(why);
    };
    auto file = [&](const char* name, const QByteArray& bytes, const char* why) {
        QTest::newRow(name) << QStringLiteral("file") << bytes << fallback + QLatin1String(why);
    };
    place("missing", "does not exist");
    place("dangling link", "does not exist");
    place("folder", "is not a regular file");
#ifdef Q_OS_UNIX
    place("pipe", "is not a regular file");
    place("device", "is not a regular file");
    // Unreadable even to root, who may open any file: the open itself fails.
    place("link to itself", "cannot be read");
#endif
    // Pads a valid book with blanks to 16777217 bytes, one over the cap, so that the size and not
    // the content is the reason given.
    file("over the cap", book("[\"a\"]").leftJustified(int(MAX_BOOK_BYTES + 1), ' '),
         "is larger than 16777216 bytes");
    // C3 opens a two-byte sequence, but 28 is an opening bracket and no continuation byte.
    file("not UTF-8", book("[\"\xC3\x28\"]"), "is not UTF-8");
    file("not JSON", book("[\"a\","), "is not JSON");
    // JSON wants control characters inside a string escaped, so a raw tab is an error, while the
    // escaped \t in good_files_data is accepted.
    file("raw tab in a text", book("[\"a\tb\"]"), "is not JSON");
    // An object without the key and a top level that is no object get the same reason.
    file("no list", "{\"LINES\": [\"a\"]}", "holds no TEVARO_LINES list");
    file("a list", "[\"a\"]", "holds no TEVARO_LINES list");
    file("a number among texts", book("[\"a\", 2]"),
         "holds an entry that is neither a text nor null");
    // The count of 3 includes the null: it is the number of entries loaded, not of lines
    // displayed.
    QTest::newRow("good") << QStringLiteral("file") << book("[\"a\", null, \"b\"]")
                          << QStringLiteral("tevaro.narration: TEVARO_LINES: 3 passages from %1");
}

// With the rule a reader gives, the one line of the log says where the book's passages came
// from, or that the fallback list took their place, and why.
void TestContent::log_says_why() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QLatin1String(BOOK_FILE_NAME));
    QFETCH(QString, state);
    QFETCH(QByteArray, bytes);
    QVERIFY(make_book(path, state, bytes));
    QFETCH(QString, says);
    // Must be alive while the load runs: log_quiet_by_default has no such object and expects
    // silence.
    const NarrationLogOn on;
    RawEntries entries;
    // Comparing with a list of one also fails if a second message is written. The entries leave
    // the lambda by reference, to be checked below.
    QCOMPARE(messages_of([&] { entries = load_book_file(path); }), QStringList{says.arg(path)});
    // What the log says is what took effect.
    if (QByteArray(QTest::currentDataTag()) == "good")
        QCOMPARE(describe(entries), (QStringList{"\"a\"", "null", "\"b\""}));
    else
        QCOMPARE(describe(entries), describe(fallback_entries()));
}

void TestContent::log_says_where_it_looked_data() {
    QTest::addColumn<QStringList>("places"); // file names in a fresh folder, none of them there
    QTest::addColumn<QString>("says");       // %1 the folder
    // Both places hold %1, and a single arg() call replaces every occurrence of it.
    QTest::newRow("two places") << QStringList{"a.json", "b/c.json"}
                                << QStringLiteral("tevaro.narration: TEVARO_LINES: the fallback "
                                                  "list; no book at %1/a.json, %1/b/c.json");
    QTest::newRow("no place") << QStringList{}
                              << QStringLiteral("tevaro.narration: TEVARO_LINES: the fallback "
                                                "list; no folder to look for a book in");
}

void TestContent::log_says_where_it_looked() {
    QFETCH(QStringList, places);
    QFETCH(QString, says);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList candidates;
    // The order is kept, because the message names the places in the order they were searched.
    for (const QString& place : places)
        candidates << dir.filePath(place);
    const NarrationLogOn on;
    RawEntries entries;
    QCOMPARE(messages_of([&] { entries = load_book_from(candidates); }),
             QStringList{says.arg(dir.path())});
    QCOMPARE(describe(entries), describe(fallback_entries()));
}

// Without a rule nothing at all is written, whatever became of the book.
void TestContent::log_quiet_by_default() {
    // A rule from outside could switch the log on and make the test fail for no fault of the code,
    // so it stops here with a plain reason.
    QVERIFY2(!qEnvironmentVariableIsSet("QT_LOGGING_RULES"),
             "run without QT_LOGGING_RULES: this test is about the default");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString bad = dir.filePath(QStringLiteral("bad.json"));
    const QString good = dir.filePath(QStringLiteral("good.json"));
    QVERIFY(make_book(bad, QStringLiteral("file"), book("[\"a\",")));
    QVERIFY(make_book(good, QStringLiteral("file"), book("[\"a\"]")));
    // One blank text, which makes build_lines_from_tevaro give the empty line, so log_manual_lines
    // has a book with nothing to show.
    const RawEntries blank{QStringLiteral(" ")};
    // Goes through a broken, a good and a missing file, a search that finds nothing, a search with
    // nowhere to look, and the report on the displayed lines; a message from any one of them fails
    // the comparison.
    QCOMPARE(messages_of([&] {
                 load_book_file(bad);
                 load_book_file(good);
                 load_book_file(dir.filePath(QStringLiteral("missing.json")));
                 load_book_from({dir.filePath(QStringLiteral("missing.json"))});
                 load_book_from({});
                 log_manual_lines(blank, build_lines_from_tevaro(blank));
             }),
             QStringList());
}

// Supplies main() and runs the slots. The include below brings in the moc code, needed here
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestContent)
#include "tst_content.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile book files: sizes, nesting, markup, UTF-8 and UTF-16 oddities.
#include "hostile_books.h"

#include "tevaro/narration/content.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace tevaro::hostile {

namespace {

// A JSON string literal of s in UTF-8; escape_surrogates writes each UTF-16 surrogate as an
// escape, which is the only way a lone one can be in a file at all.
QByteArray quote(const QString& s, bool escape_surrogates = false) {
    // Gathers plain characters in run and converts them to UTF-8 a stretch at a time. Converting
    // one QChar at a time would split a surrogate pair, and each half alone would come out as a
    // replacement character.
    QByteArray out = "\"";
    QString run;
    auto flush = [&] {
        out += run.toUtf8();
        run.clear();
    };
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        if (u == '"' || u == '\\') {
            run += QLatin1Char('\\');
            run += c;
        } else if (u < 0x20 || (escape_surrogates && c.isSurrogate())) {
            flush();
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0')).toLatin1();
        } else {
            run += c;
        }
    }
    flush();
    return out + "\"";
}

// Joins the values as they are, without quoting or checking them. That lets a caller put in null,
// nested arrays or broken bytes, but an ordinary string must have gone through quote() first.
QByteArray book_of(const QList<QByteArray>& values) {
    return "{\"TEVARO_LINES\": [" + values.join(", ") + "]}";
}

Book refused(const char* name, const QByteArray& bytes) {
    Book b;
    b.name = name;
    b.bytes = bytes;
    b.refused = true;
    return b;
}

// A book whose first entry is markup, shown as written, then a plain one.
Book markup(const char* name, const QString& entry, bool white_text = true) {
    // The entry is expected back unchanged, so it must not be wrapped in square brackets, hold a
    // line feed, or begin or end with blanks: those are changed or dropped on the way to a display
    // line.
    Book b;
    b.white_text = white_text;
    b.name = name;
    b.bytes = book_of({quote(entry), quote(QStringLiteral("after the markup"))});
    b.expected = QStringList{entry, QStringLiteral("after the markup")};
    return b;
}

// The order of the tests decides what an entry becomes: 10 meets both the first and the second and
// is a bracketed part, 3 is null, 5 is blank, 12 has two rows and 2 is plain. Nulls and blanks go
// into values but not into expected, which is therefore the shorter list.
Book many_entries() {
    Book b;
    b.name = "100000 entries with nulls, blanks, brackets and line feeds";
    QList<QByteArray> values;
    values.reserve(100000);
    for (int i = 0; i < 100000; ++i) {
        const QString n = QString::number(i);
        if (i % 10 == 0) {
            values << quote(QStringLiteral("[part ") + n + QLatin1Char(']'));
            b.expected << QStringLiteral("<b>[part ") + n + QStringLiteral("]</b>");
        } else if (i % 7 == 3) {
            values << "null";
        } else if (i % 13 == 5) {
            // Blank in three ways: a tab, an ideographic space and a line feed. quote() escapes
            // the tab and the line feed, since a raw one inside a string would have the whole book
            // refused.
            values << quote(QStringLiteral(" \t\u3000\n "));
        } else if (i % 11 == 1) {
            values << quote(QStringLiteral("first row\nsecond row ") + n);
            b.expected << QStringLiteral("first row<br>second row ") + n;
        } else {
            values << quote(QStringLiteral("entry ") + n);
            b.expected << QStringLiteral("entry ") + n;
        }
    }
    b.bytes = book_of(values);
    return b;
}

// 1 MiB of text in rows of eleven words; bracketed, it is one wrapped paragraph instead.
Book one_megabyte(bool bracketed) {
    // size counts each row plus the one separator that follows it, so row 0 adds 52 + 1. The text
    // is ASCII, so characters equal bytes, and the loop stops at the first row that brings the
    // count to 1048576.
    Book b;
    QStringList rows;
    int size = 0;
    for (int i = 0; size < (1 << 20); ++i) {
        rows << QStringLiteral("row %1 of many words in a very long entry of the book").arg(i);
        size += rows.last().size() + 1;
    }
    if (bracketed) {
        b.name = "one bracketed entry of 1 MB without line feeds";
        // Joined with blanks, the rows hold no line feed, so the expected line is the whole text
        // inside a single pair of bold tags, with the brackets kept.
        const QString text = QLatin1Char('[') + rows.join(QLatin1Char(' ')) + QLatin1Char(']');
        b.bytes = book_of({quote(text)});
        b.expected = QStringList{QStringLiteral("<b>") + text + QStringLiteral("</b>")};
    } else {
        b.name = "one entry of 1 MB with a line feed every 60 characters";
        b.bytes = book_of({quote(rows.join(QLatin1Char('\n')))});
        b.expected = QStringList{rows.join(QStringLiteral("<br>"))};
    }
    return b;
}

// A pipe at dir/name, kept when it is already there.
QString pipe_at(const QString& dir, const QString& name) {
    // The path comes back whether or not a pipe could be made, and where there is no mkfifo
    // nothing is made at all. write_book() therefore looks for the pipe before it reports success.
    const QString path = QDir(dir).filePath(name);
#ifdef Q_OS_UNIX
    ::mkfifo(QFile::encodeName(path).constData(), 0600);
#endif
    return path;
}

// A PNG of noise, which does not compress: about 20 MB, under the 32 MB a picture may have.
QString twenty_megabytes(const QString& dir) {
    const QString path = QDir(dir).filePath(QStringLiteral("noise.png"));
    if (QFileInfo(path).size() > (20 << 20))
        return path;
    // Three bytes of each pixel reach the file, so 2600 x 2600 x 3 gives 20280000 bytes before the
    // PNG overhead. The fixed seed below makes the same noise on every run.
    QImage img(2600, 2600, QImage::Format_RGB32);
    QRandomGenerator rng(18);
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<quint32*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            row[x] = rng.generate();
    }
    img.save(path, "PNG", 100); // stored, not compressed
    return path;
}

// A PNG of 20000 x 20000 pixels in about 50 kB: a 1.6 GB picture once drawn.
QString huge_pixels(const QString& dir) {
    const QString path = QDir(dir).filePath(QStringLiteral("huge.png"));
    if (QFileInfo::exists(path))
        return path;
    // One bit per pixel keeps this image at 50 MB while it is made; at four bytes per pixel it
    // would take 1.6 GB. The fill is needed because a new QImage holds undefined pixels, and an
    // even area is what compresses so well.
    QImage img(20000, 20000, QImage::Format_Mono);
    img.fill(0);
    img.save(path, "PNG");
    return path;
}

// src goes in unescaped, so it must not hold a double quote. size must bring its own leading blank
// to stand apart from the src attribute.
QString img(const QString& src, const QString& size = QString()) {
    return QStringLiteral("<img src=\"") + src + QStringLiteral("\"") + size + QLatin1Char('>');
}

// The bytes stay empty because write_book() does not write them for a pipe or a link.
Book special(const char* name, Book::Form form) {
    Book b = refused(name, QByteArray());
    b.form = form;
    return b;
}

} // namespace

// Building the list also makes the pipes and pictures that the entries name, so dir must already
// exist, and its files must stay there while the books are in use.
QVector<Book> hostile_books(const QString& dir) {
    const int deep = 100000;
    QVector<Book> books;
    books << many_entries() << one_megabyte(false) << one_megabyte(true);

    // The closed cases balance their brackets, so only the depth or the type of the value is wrong
    // with them. The last one nests just 1002 levels, counting the object and the list, and has an
    // array where an entry should be.
    books << refused("100000 [ unclosed", QByteArray(deep, '['))
          << refused("100000 [ closed", QByteArray(deep, '[') + QByteArray(deep, ']'))
          << refused("100000 {\"k\": unclosed", QByteArray("{\"k\":").repeated(deep))
          << refused("100000 [ as the list",
                     "{\"TEVARO_LINES\": " + QByteArray(deep, '[') + QByteArray(deep, ']') + "}")
          << refused("100000 [ in an entry position",
                     book_of({quote(QStringLiteral("ok")),
                              QByteArray(deep, '[') + QByteArray(deep, ']')}))
          << refused("100000 [ unclosed in an entry position",
                     "{\"TEVARO_LINES\": [\"ok\", " + QByteArray(deep, '['))
          << refused("1000 [ in an entry position",
                     book_of({quote(QStringLiteral("ok")),
                              QByteArray(1000, '[') + QByteArray(1000, ']')}));

    // Opening a pipe for reading normally waits until somebody opens it for writing, so a picture
    // loader that simply opens this path would hang.
    QString pipe = QDir(dir).filePath(QStringLiteral("pipe"));
#ifdef Q_OS_UNIX
    ::mkfifo(QFile::encodeName(pipe).constData(), 0600); // kept when it is already there
#endif
    // JSON gives tags and character references no meaning, so they arrive as the literal text
    // written here.
    books << markup("<table> with cells",
                    QStringLiteral("<table border=\"1\"><tr><td>cell</td><td>two</td></tr>"
                                   "</table>"))
          << markup("<img> of a missing file",
                    QStringLiteral("<img src=\"no-such-picture.png\"> missing picture"))
          << markup("<img> of /dev/zero", QStringLiteral("<img src=\"/dev/zero\"> zero device"))
          << markup("<img> of file:///dev/zero",
                    QStringLiteral("<img src=\"file:///dev/zero\" width=\"20\"> zero device"))
          << markup("<img> of a pipe nobody writes to",
                    QStringLiteral("<img src=\"") + pipe + QStringLiteral("\"> pipe"))
          << markup("unclosed tags",
                    QStringLiteral("<b><i><u>unclosed <span style=\"font-size:40px\">big"))
          << markup("&#0; references", QStringLiteral("&#0;&#0; nul reference &#xD800;"))
          << markup("closing the bubble's wrapper",
                    QStringLiteral("</div></div></body></html>after the end"), false)
          << markup("<a href> and <script>",
                    QStringLiteral("<a href=\"http://127.0.0.1:1/\">link</a><script>x()</script>"),
                    false);

    // A pipe under a name that, read as a URL, names another file, which is not there.
    for (const char* odd : {"p#1", "p?1", "p%31"}) {
        // Read as URLs, the first two names lose what follows the # or the ? and become p, while
        // p%31 decodes to p1.
        pipe_at(dir, QString::fromLatin1(odd));
        const QString src = QDir(dir).filePath(QString::fromLatin1(odd));
        books << markup(qPrintable(QStringLiteral("<img> of a pipe named ") + odd),
                        QStringLiteral("pipe ") + img(src, QStringLiteral(" width=\"40\"")));
    }
    books << markup("<img> of 20 MB drawn at 40x40",
                    QStringLiteral("noise ") +
                        img(twenty_megabytes(dir), QStringLiteral(" width=\"40\" height=\"40\"")))
          << markup("<img> that decodes to 20000x20000",
                    QStringLiteral("huge ") +
                        img(huge_pixels(dir), QStringLiteral(" width=\"40\" height=\"40\"")))
          << markup(
                 "<img> 30000000 px tall",
                 QStringLiteral("tall<br>") +
                     img(QStringLiteral("x"), QStringLiteral(" width=\"1\" height=\"30000000\"")));
    // Each piece is 29 characters long, so 104 of them make 3016, and 3015 are left after the
    // chop.
    QString words;
    while (words.size() < 3000)
        words += QStringLiteral("a long passage of many words ");
    words.chop(1); // blanks at the end are dropped from a passage
    books << markup(
        "<img> 1000000 px wide in a long passage",
        QStringLiteral("wide<br>") +
            img(QStringLiteral("x"), QStringLiteral(" width=\"1000000\" height=\"1\"")) +
            QStringLiteral("<br>") + words);

    Book bmp;
    bmp.name = "characters outside the BMP as UTF-8";
    // Each of these characters is a surrogate pair in the QString and four bytes in the file.
    const QString music = QStringLiteral("Music \U0001D11E, games \U0001F3AE, \U0010FFFD last");
    const QString bracket = QStringLiteral("[\U0001D11E]");
    bmp.bytes = book_of({quote(music), quote(bracket)});
    bmp.expected = QStringList{music, QStringLiteral("<b>") + bracket + QStringLiteral("</b>")};
    books << bmp;

    // Lone surrogates pass the parser as they are: the text keeps them, unpaired.
    Book lone;
    lone.name = "lone surrogates in \\u escapes";
    const QString high = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b high");
    const QString low = QChar(0xDC00) + QStringLiteral(" low");
    // The two halves of U+1F3AE in the wrong order, so they do not combine into one character.
    const QString reversed =
        QString(QChar(0xDFAE)) + QChar(0xD83C) + QStringLiteral(" reversed pair");
    const QString in_brackets = QLatin1Char('[') + QChar(0xD800) + QLatin1Char(']');
    // Without the escapes, toUtf8() would replace each lone surrogate and the file would no longer
    // hold what is expected.
    lone.bytes = book_of({quote(high, true), quote(low, true), quote(reversed, true),
                          quote(in_brackets, true)});
    lone.expected = QStringList{high, low, reversed,
                     QStringLiteral("<b>") + in_brackets + QStringLiteral("</b>")};
    books << lone;

    Book nul;
    nul.name = "\\u0000 inside an entry";
    const QString with_nul = QStringLiteral("nul") + QChar(0) + QStringLiteral("inside");
    nul.bytes = book_of({quote(with_nul)});
    nul.expected = QStringList{with_nul};
    books << nul;

    // These strings skip quote(), which would escape the control characters and so make them
    // valid. The raw NUL needs the explicit length 5, as the array would otherwise end at the a.
    books << refused("a surrogate as UTF-8 bytes", book_of({"\"\xed\xa0\x80 cesu\""}))
          << refused("an overlong slash", book_of({"\"\xc0\xaf\""}))
          << refused("a sequence cut at the end of an entry", book_of({"\"ok \xe2\x80\""}))
          << refused("a raw NUL byte in an entry", book_of({QByteArray("\"a\0b\"", 5)}))
          << refused("a raw tab in an entry", book_of({"\"a\tb\""}))
          << refused("a raw line feed in an entry", book_of({"\"a\nb\""}))
          << refused("a raw control character in a key",
                     "{\"TEVARO\x01\": 1, \"TEVARO_LINES\": []}")
          << refused("an unknown escape \\x", book_of({"\"a\\xb\""}))
          << refused("a code point above U+10FFFF", book_of({"\"\xf4\x90\x80\x80\""}))
          << special("the book as a pipe nobody writes to", Book::Form::Pipe)
          << special("the book as a link to /dev/zero", Book::Form::LinkToZero);
    return books;
}

// Every book goes to the same path, so each call replaces the one before. Returns the path, or an
// empty string when the book could not be put there.
QString write_book(const QString& dir, const Book& book) {
    const QString path = QDir(dir).filePath(QLatin1String(BOOK_FILE_NAME));
    // Whatever the last book left there: opening a pipe to write to it would wait for a reader.
    QFile::remove(path);
    if (book.form == Book::Form::Pipe)
        return QFileInfo(pipe_at(dir, QLatin1String(BOOK_FILE_NAME))).exists() ? path : QString();
    // QFile::link() fails when something already has the name, so this too relies on the removal
    // above.
    if (book.form == Book::Form::LinkToZero)
        return QFile::link(QStringLiteral("/dev/zero"), path) ? path : QString();
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    // A short write counts as a failure, since a truncated book could be refused for the wrong
    // reason.
    if (f.write(book.bytes) != book.bytes.size())
        return QString();
    return path;
}

} // namespace tevaro::hostile

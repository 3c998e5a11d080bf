// SPDX-License-Identifier: GPL-3.0-or-later
// Every passage of the supplied book, laid out as the bubble lays it out, can be drawn with the
// installed fonts: no character falls to a missing-glyph box, and no character sequence (a
// keycap, a letter with its mark) comes out in pieces from different fonts.
#include "tevaro/narration/bubble.h"
#include "tevaro/narration/bubble_layout.h"
#include "tevaro/narration/content.h"
#include "tevaro/narration/lines.h"

#include <QFileInfo>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QtTest>

#include <set>

using namespace tevaro;

namespace {

QString code_points(const QString& text) {
    QStringList out;
    for (const uint c : text.toUcs4())
        out << QStringLiteral("U+") + QString::number(c, 16).toUpper().rightJustified(4, '0');
    return out.join(QLatin1Char(' '));
}

// A variation selector only picks a form of the character before it; which font answers for it
// makes no difference to what is drawn.
bool is_variation_selector(uint c) {
    return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
}

QString font_of(const QGlyphRun& run) {
    return run.rawFont().familyName() + QLatin1Char('/') + run.rawFont().styleName();
}

// What of the laid-out document would not be drawn as written, one message per fault.
QStringList drawing_faults(const QTextDocument& doc) {
    QStringList faults;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        const QString text = block.text();
        QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
        int start = 0;
        while (start < text.size()) {
            int end = clusters.toNextBoundary();
            if (end < 0)
                end = text.size();
            const QString cluster = text.mid(start, end - start);
            std::set<QString> fonts;
            for (int i = start; i < end;) {
                const int n = text.at(i).isHighSurrogate() && i + 1 < end ? 2 : 1;
                const uint c = text.mid(i, n).toUcs4().value(0);
                for (const QGlyphRun& run : layout->glyphRuns(i, n)) {
                    if (run.glyphIndexes().contains(0))
                        faults << code_points(text.mid(i, n)) + QStringLiteral(" has no glyph");
                    if (!is_variation_selector(c))
                        fonts.insert(font_of(run));
                }
                i += n;
            }
            if (fonts.size() > 1)
                faults << code_points(cluster) + QStringLiteral(" is drawn in pieces");
            start = end;
        }
    }
    faults.removeDuplicates();
    return faults;
}

QStringList faults_in_bubble(const QString& display_line) {
    BubbleLayout layout(false);
    return drawing_faults(layout.layout(bubble_html(display_line)));
}

QStringList supplied_lines() {
    return build_lines_from_tevaro(load_book_file(QStringLiteral(TEVARO_SOURCE_BOOK)));
}

} // namespace

class TestGlyphs : public QObject {
    Q_OBJECT
private slots:
    void check_finds_faults_data();
    void check_finds_faults();
    void supplied_book_is_read();
    void supplied_passages_draw_data();
    void supplied_passages_draw();
};

// The check itself: it must see the faults it is there for, and pass what draws well.
void TestGlyphs::check_finds_faults_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("faults");
    QTest::newRow("keycap digit") << QStringLiteral("목차<br>1\uFE0F\u20E3 책을 고르는 일")
                                  << QStringList{"U+0031 U+FE0F U+20E3 is drawn in pieces"};
    QTest::newRow("keycap hash") << QStringLiteral("#\uFE0F\u20E3")
                                 << QStringList{"U+0023 U+FE0F U+20E3 is drawn in pieces"};
    QTest::newRow("private-use character")
        << QStringLiteral("a\uE000b") << QStringList{"U+E000 has no glyph"};
    QTest::newRow("private-use plane character")
        << QStringLiteral("읽기 \U000F0001") << QStringList{"U+F0001 has no glyph"};
    QTest::newRow("unassigned code point")
        << QStringLiteral("[\U0002FFFD]") << QStringList{"U+2FFFD has no glyph"};
    QTest::newRow("circled digits") << QStringLiteral("①②③④⑤⑥⑦ 책을 고르는 일") << QStringList{};
    QTest::newRow("emoji outside the BMP")
        << QStringLiteral("🎮 📘 📝 🧠 ❌") << QStringList{};
    QTest::newRow("emoji with variation selector")
        << QStringLiteral("❌\uFE0F 틀림") << QStringList{};
    QTest::newRow("CJK ideograph and corner brackets") << QStringLiteral("「讀」") << QStringList{};
    QTest::newRow("letter with combining mark") << QStringLiteral("cafe\u0301") << QStringList{};
    QTest::newRow("punctuation of the book")
        << QStringLiteral("– — ‘ ’ “ ” … → ▸ ·") << QStringList{};
}

void TestGlyphs::check_finds_faults() {
    QFETCH(QString, line);
    QFETCH(QStringList, faults);
    QCOMPARE(faults_in_bubble(line), faults);
}

void TestGlyphs::supplied_book_is_read() {
    QVERIFY2(QFileInfo::exists(QStringLiteral(TEVARO_SOURCE_BOOK)), TEVARO_SOURCE_BOOK);
    const QStringList lines = supplied_lines();
    QCOMPARE(lines.size(), 96);
    QVERIFY(lines.at(0) != QStringLiteral("<b>[ERROR]</b>"));
}

void TestGlyphs::supplied_passages_draw_data() {
    QTest::addColumn<QString>("line");
    const QStringList lines = supplied_lines();
    for (int i = 0; i < lines.size(); ++i)
        QTest::newRow(qPrintable(QStringLiteral("passage %1").arg(i))) << lines.at(i);
    // The program's own cards show in the same bubble.
    const QStringList error_card = build_lines_from_tevaro(fallback_entries());
    for (int i = 0; i < error_card.size(); ++i)
        QTest::newRow(qPrintable(QStringLiteral("error card %1").arg(i))) << error_card.at(i);
    QTest::newRow("empty book card") << build_lines_from_tevaro({}).value(0);
}

void TestGlyphs::supplied_passages_draw() {
    QFETCH(QString, line);
    QCOMPARE(faults_in_bubble(line), QStringList{});
}

QTEST_MAIN(TestGlyphs)
#include "tst_glyphs.moc"

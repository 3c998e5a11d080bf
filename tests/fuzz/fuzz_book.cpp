// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: any bytes as a book file must still give a valid list of display lines,
// and the UTF-8 check must agree with the Qt 5 codec on them.
#include "tevaro/narration/content.h"
#include "tevaro/narration/lines.h"
#include "tevaro/narration/utf8.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTextCodec>

#include <sanitizer/lsan_interface.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace tevaro;

namespace {

[[noreturn]] void fail(const char* what, const QString& line = QString()) {
    std::fprintf(stderr, "fuzz_book: %s %s\n", what, line.left(200).toUtf8().constData());
    std::abort();
}

bool trims_to_empty(const RawEntry& e) {
    if (!e)
        return true;
    for (const QChar c : *e)
        if (!is_entry_space(c.unicode()))
            return false;
    return true;
}

// The Qt 5 codec's verdict, as the loader asked it before it had its own check.
bool codec_accepts(const QByteArray& bytes) {
    static QTextCodec* const codec = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state;
    codec->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

// Deepest nesting of arrays and objects, counted outside strings. Only decides whether the
// leak check can see the whole parse; a miscount never changes any other check.
int nesting_depth(const std::uint8_t* data, std::size_t size) {
    int depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t c = data[i];
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

// Qt 5's parser leaks the value a repeated key replaces (see tests/lsan.supp). Its frames have
// no names, so the suppression matches only while the stack kept for an allocation still
// reaches the parser's caller: fuzz.sh keeps 255 frames, about two per level. Past this depth
// the parse runs untracked, and every check but the leak check still applies.
constexpr int LEAK_CHECKED_DEPTH = 100;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(size));
    // The loader's UTF-8 check keeps the meaning the codec gave it, on every input.
    if (is_valid_utf8(bytes) != codec_accepts(bytes))
        fail("the UTF-8 check and the codec disagree");
    std::optional<RawEntries> parsed;
    if (nesting_depth(data, size) <= LEAK_CHECKED_DEPTH) {
        parsed = parse_book(bytes);
    } else {
        __lsan::ScopedDisabler untracked;
        parsed = parse_book(bytes);
    }
    const RawEntries entries = parsed ? *parsed : fallback_entries();
    const QStringList lines = build_lines_from_tevaro(entries);

    if (lines.isEmpty())
        fail("no display line");
    for (const QString& line : lines) {
        if (line.isEmpty())
            fail("an empty display line");
        if (line.contains(QLatin1Char('\n')))
            fail("a line feed left in", line);
    }

    // One line per entry with something left after trimming; the empty-list line otherwise.
    int kept = 0;
    for (const RawEntry& e : entries)
        kept += trims_to_empty(e) ? 0 : 1;
    if (kept == 0) {
        if (lines != QStringList{EMPTY_LIST_LINE})
            fail("no entry kept but not the empty-list line", lines.first());
    } else if (lines.size() != kept) {
        fail("display line count differs from the entries kept");
    }

    if (!parsed) {
        const QStringList fallback{QStringLiteral("<b>[ERROR]</b>"),
                                   QStringLiteral("Tevaro_text 를 같은 폴더에 두세요."),
                                   QStringLiteral("TEVARO_LINES 리스트가 필요합니다.")};
        if (lines != fallback)
            fail("a refused book did not give the fallback's three lines", lines.join('|'));
    }
    return 0;
}

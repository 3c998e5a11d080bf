// SPDX-License-Identifier: GPL-3.0-or-later
// Line preparation: trimming, line breaks and the bracket form; and what came of it, logged.
#include "lines.h"

#include "narration_log.h"

#include <algorithm>

namespace tevaro {

const QString EMPTY_LIST_LINE = QStringLiteral("<b>[EMPTY]</b><br>TEVARO_LINES가 비어있습니다.");

RawEntries TEVARO_LINES;
QStringList CORVANE_MANUAL_LINES;

RawEntries fallback_entries() {
    return {QStringLiteral("[ERROR]"), QStringLiteral("Tevaro_text 를 같은 폴더에 두세요."),
            QStringLiteral("TEVARO_LINES 리스트가 필요합니다.")};
}

bool is_entry_space(char16_t c) {
    // Our own list, not QChar::isSpace: it includes U+001C..U+001F and excludes U+180E.
    return (c >= 0x0009 && c <= 0x000D) || (c >= 0x001C && c <= 0x0020) || c == 0x0085 ||
           c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

namespace {

QString trim_entry(const QString& s) {
    int begin = 0;
    int end = s.size();
    // Every character of the list is in the Basic Multilingual Plane, so UTF-16 units suffice.
    while (begin < end && is_entry_space(s.at(begin).unicode()))
        ++begin;
    while (end > begin && is_entry_space(s.at(end - 1).unicode()))
        --end;
    return s.mid(begin, end - begin);
}

} // namespace

QStringList build_lines_from_tevaro(const RawEntries& lines) {
    QStringList out;
    for (const RawEntry& entry : lines) {
        QString text = trim_entry(entry.value_or(QString()));
        if (text.isEmpty())
            continue;
        text.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        if (text.size() >= 3 && text.startsWith(QLatin1Char('[')) &&
            text.endsWith(QLatin1Char(']')))
            out.append(QStringLiteral("<b>") + text + QStringLiteral("</b>"));
        else
            out.append(text);
    }
    if (out.isEmpty())
        out.append(EMPTY_LIST_LINE);
    return out;
}

void log_manual_lines(const RawEntries& entries, const QStringList& lines) {
    // A book of many passages is not trimmed a second time for a log no one reads.
    if (!narration_log().isInfoEnabled())
        return;
    const bool any = std::any_of(entries.begin(), entries.end(), [](const RawEntry& entry) {
        return !trim_entry(entry.value_or(QString())).isEmpty();
    });
    if (any) {
        qCInfo(narration_log).noquote()
            << (lines.size() == 1
                    ? QStringLiteral("CORVANE_MANUAL_LINES: 1 display line")
                    : QStringLiteral("CORVANE_MANUAL_LINES: %1 display lines").arg(lines.size()));
    } else {
        qCInfo(narration_log).noquote()
            << QStringLiteral("CORVANE_MANUAL_LINES: the empty-list line alone; no passage of "
                              "TEVARO_LINES holds more than white space");
    }
}

} // namespace tevaro

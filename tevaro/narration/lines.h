// SPDX-License-Identifier: GPL-3.0-or-later
// Book entries and their preparation into the bubble's display lines.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tevaro {

// One raw book entry; nullopt is an absent entry and counts as the empty text.
using RawEntry = std::optional<QString>;
using RawEntries = std::vector<RawEntry>;

// Used in place of the book whenever it cannot be had.
RawEntries fallback_entries();

// Shown alone when no entry is left after trimming.
extern const QString EMPTY_LIST_LINE;

// True for the characters trimmed from both ends of an entry.
bool is_entry_space(char16_t c);

// Trims, turns line feeds into <br>, bolds the bracket form; never returns an empty list.
QStringList build_lines_from_tevaro(const RawEntries& lines);

// The book's entries as obtained at start-up, and the display lines made from them once.
extern RawEntries TEVARO_LINES;
extern QStringList CORVANE_MANUAL_LINES;

// Says in the narration log (narration_log.h) which display lines took effect: `lines`, as
// build_lines_from_tevaro(entries) made them, or the empty-list line for want of any.
void log_manual_lines(const RawEntries& entries, const QStringList& lines);

} // namespace tevaro

// SPDX-License-Identifier: GPL-3.0-or-later
// Obtaining the book from its data file: the reader's own, else beside the program, else in the
// data folders.
#pragma once

#include "lines.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace tevaro {

// The data file's name, beside the executable or in a data folder's BOOK_DATA_DIR.
inline constexpr const char* BOOK_FILE_NAME = "Tevaro_text.json";
inline constexpr const char* BOOK_DATA_DIR = "tevaro";
// The largest book file read, in bytes: a whole novel is a few MB, and a 100,000-entry book
// under 2 MB. Every passage is parsed again when it shows, so this also bounds that work.
inline constexpr qint64 MAX_BOOK_BYTES = qint64(16) << 20;

// Parses a book file's bytes: a UTF-8 JSON object whose "TEVARO_LINES" is a list of texts
// and nulls. Anything else gives nullopt.
std::optional<RawEntries> parse_book(const QByteArray& bytes);

// Reads and parses the file at path; the fallback list on any failure, shown to no one: only
// the narration log (narration_log.h) says which list it was, and why. Only a regular file of
// at most MAX_BOOK_BYTES is read: a pipe or a device gives the fallback at once.
RawEntries load_book_file(const QString& path);

// The folders a book is looked for in.
struct BookFolders {
    QString user;     // the reader's own folder, holding BOOK_FILE_NAME itself
    QString program;  // the running executable's folder, where a build or a package puts it
    QStringList data; // data folders, each holding BOOK_DATA_DIR/BOOK_FILE_NAME
};

// Where the book is looked for, in order: the reader's own folder, which wins over every copy
// shipped with the program, then the program's folder, then each data folder. Empty and
// relative folders are left out: they would depend on the working directory. Pure.
QStringList book_candidates(const BookFolders& folders);

// The candidate that decides: the first one that exists, whether it can be read or not (a
// reader's broken book shows the error card instead of being passed over). Empty when none does.
QString chosen_book(const QStringList& candidates);

// The chosen candidate, read as load_book_file reads it; the fallback list when none exists,
// the places looked at said in the narration log.
RawEntries load_book_from(const QStringList& candidates);

// This program's folders: user_dir (platform::user_book_folder), exe_dir, then on Linux the
// system's data folders (QStandardPaths::GenericDataLocation, after the user's own, which is
// user_dir's parent; needs no application object), and none on Windows.
BookFolders default_book_folders(const QString& exe_dir, const QString& user_dir);

} // namespace tevaro

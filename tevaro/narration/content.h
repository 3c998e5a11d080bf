// Obtaining the book from its data file beside the program.
#pragma once

#include "lines.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tevaro {

// The data file's name; the book lives beside the executable.
inline constexpr const char* BOOK_FILE_NAME = "Tevaro_text.json";

// Parses a book file's bytes: a UTF-8 JSON object whose "TEVARO_LINES" is a list of texts
// and nulls. Anything else gives nullopt.
std::optional<RawEntries> parse_book(const QByteArray& bytes);

// Reads and parses the file at path; the fallback list on any failure, never reported.
RawEntries load_book_file(const QString& path);

// The book beside the running executable (needs no application object).
QString default_book_path(const char* argv0);

} // namespace tevaro

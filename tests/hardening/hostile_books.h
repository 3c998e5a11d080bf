// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile book files and the display lines the rules give for each; shared by test and bench.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

namespace tevaro::hostile {

struct Book {
    QByteArray name;     // what the file holds, as a row name
    QByteArray bytes;    // the file
    bool refused = false; // true: the loader must give the fallback list
    QStringList expected; // the display lines, when not refused
    bool white_text = true; // false: the first line's markup takes its text out of the white
    // What stands at the book's path: the bytes as a file, or in their place a pipe nobody
    // writes to, or a link to /dev/zero (both refused).
    enum class Form { File, Pipe, LinkToZero };
    Form form = Form::File;
};

// Every hostile book; dir is where they find the pipes and pictures their markup names.
QVector<Book> hostile_books(const QString& dir);

// Puts the book at the data file's path in dir, in its form; returns the path, empty on failure.
QString write_book(const QString& dir, const Book& book);

} // namespace tevaro::hostile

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
};

// Every hostile book; dir is where one of them finds the pipe its markup names.
QVector<Book> hostile_books(const QString& dir);

// Writes the book as the data file in dir; returns its path, empty on failure.
QString write_book(const QString& dir, const Book& book);

} // namespace tevaro::hostile

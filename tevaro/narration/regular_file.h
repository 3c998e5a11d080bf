// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a file a book names, without trusting what the name leads to.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tevaro {

// Why read_regular_file gave nothing.
enum class ReadFailure {
    missing,     // no such file, or a link to nothing
    not_regular, // a pipe, a device, a folder, a socket
    too_large,   // more than the bytes asked for at most, also when it grew while read
    unreadable,  // no permission, or an error while opening or reading
};

// The bytes of the regular file at path when it holds at most max_bytes; nullopt for anything
// else: missing, unreadable, too big, or not a regular file at all (a pipe, a device, a folder,
// a socket), with the reason in *why when given. A link is followed once, by the open itself,
// and what it opened is what is judged, so the name cannot be swapped between the check and
// the read. Never blocks on a pipe or a device: the open does not wait for a writer, and
// neither is ever read.
std::optional<QByteArray> read_regular_file(const QString& path, qint64 max_bytes,
                                            ReadFailure* why = nullptr);

} // namespace tevaro

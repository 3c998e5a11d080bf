// SPDX-License-Identifier: GPL-3.0-or-later
// Regular files only, opened without waiting and judged by what was opened.
#include "regular_file.h"

#ifdef _WIN32
#include <QFile>
#include <QFileInfo>
#else
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tevaro {

namespace {

std::optional<QByteArray> failed(ReadFailure* why, ReadFailure reason) {
    if (why)
        *why = reason;
    return std::nullopt;
}

} // namespace

#ifdef _WIN32
std::optional<QByteArray> read_regular_file(const QString& path, qint64 max_bytes,
                                            ReadFailure* why) {
    // Windows has no named pipes or devices among ordinary paths that QFileInfo calls files.
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return failed(why, ReadFailure::missing);
    if (!info.isFile())
        return failed(why, ReadFailure::not_regular);
    if (info.size() > max_bytes)
        return failed(why, ReadFailure::too_large);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failed(why, ReadFailure::unreadable);
    QByteArray bytes = file.read(max_bytes + 1);
    if (file.error() != QFileDevice::NoError)
        return failed(why, ReadFailure::unreadable);
    if (bytes.size() > max_bytes)
        return failed(why, ReadFailure::too_large);
    return bytes;
}
#else
std::optional<QByteArray> read_regular_file(const QString& path, qint64 max_bytes,
                                            ReadFailure* why) {
    if (path.isEmpty())
        return failed(why, ReadFailure::missing);
    if (max_bytes < 0)
        return failed(why, ReadFailure::too_large);
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: opening a pipe without a writer returns at once instead of waiting for one.
    // O_NOCTTY: a terminal named here never becomes ours.
    int fd = -1;
    do {
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // A socket, or a device without its driver, refuses the open itself.
        return failed(why, errno == ENOENT || errno == ENOTDIR ? ReadFailure::missing
                           : errno == ENXIO                    ? ReadFailure::not_regular
                                                               : ReadFailure::unreadable);
    }
    struct stat st = {};
    std::optional<QByteArray> out;
    ReadFailure failure = ReadFailure::unreadable;
    if (::fstat(fd, &st) != 0) {
        failure = ReadFailure::unreadable;
    } else if (!S_ISREG(st.st_mode)) {
        failure = ReadFailure::not_regular;
    } else if (st.st_size > max_bytes) {
        failure = ReadFailure::too_large;
    } else {
        // Read to the end, but never more than the cap: the file may grow meanwhile.
        QByteArray bytes;
        bytes.resize(int(st.st_size) + 1);
        qint64 got = 0;
        bool read_error = false;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                read_error = true;
                break;
            }
            if (n == 0)
                break;
            got += n;
            if (got == bytes.size() && got <= max_bytes) // grew: room for more, up to the cap
                bytes.resize(int(std::min<qint64>(max_bytes + 1, 2 * got)));
        }
        if (read_error) {
            failure = ReadFailure::unreadable;
        } else if (got > max_bytes) {
            failure = ReadFailure::too_large;
        } else {
            bytes.resize(int(got));
            out = std::move(bytes);
        }
    }
    ::close(fd);
    if (!out && why)
        *why = failure;
    return out;
}
#endif

} // namespace tevaro

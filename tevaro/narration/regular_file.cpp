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

#ifdef _WIN32
std::optional<QByteArray> read_regular_file(const QString& path, qint64 max_bytes) {
    // Windows has no named pipes or devices among ordinary paths that QFileInfo calls files.
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || info.size() > max_bytes)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.read(max_bytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > max_bytes)
        return std::nullopt;
    return bytes;
}
#else
std::optional<QByteArray> read_regular_file(const QString& path, qint64 max_bytes) {
    if (path.isEmpty() || max_bytes < 0)
        return std::nullopt;
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: opening a pipe without a writer returns at once instead of waiting for one.
    // O_NOCTTY: a terminal named here never becomes ours.
    int fd = -1;
    do {
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::nullopt;
    struct stat st = {};
    std::optional<QByteArray> out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= max_bytes) {
        // Read to the end, but never more than the cap: the file may grow meanwhile.
        QByteArray bytes;
        bytes.resize(int(st.st_size) + 1);
        qint64 got = 0;
        bool failed = false;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                failed = true;
                break;
            }
            if (n == 0)
                break;
            got += n;
            if (got == bytes.size() && got <= max_bytes) // grew: room for more, up to the cap
                bytes.resize(int(std::min<qint64>(max_bytes + 1, 2 * got)));
        }
        if (!failed && got <= max_bytes) {
            bytes.resize(int(got));
            out = std::move(bytes);
        }
    }
    ::close(fd);
    return out;
}
#endif

} // namespace tevaro

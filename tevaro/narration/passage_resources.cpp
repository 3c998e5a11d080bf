// SPDX-License-Identifier: GPL-3.0-or-later
// A passage's pictures and style sheets: data: URLs and regular files only, decoded within caps.
#include "passage_resources.h"

#include "regular_file.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QMutexLocker>

#include <algorithm>
#include <optional>

namespace tevaro {

namespace {

// A file: path (relative ones from the working folder, as before) or empty for other schemes.
QString local_path(const QUrl& url) {
    QUrl u = url;
    if (u.isRelative())
        u.setScheme(QStringLiteral("file"));
    return u.isLocalFile() ? u.toLocalFile() : QString();
}

// The payload of a data: URL, data:[<type>][;base64],<data>; nullopt when it is none.
std::optional<QByteArray> data_url_bytes(const QUrl& url) {
    if (url.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QByteArray whole = url.path(QUrl::FullyEncoded).toLatin1();
    const int comma = whole.indexOf(',');
    if (comma < 0)
        return std::nullopt;
    const QByteArray head = whole.left(comma).toLower();
    const QByteArray data = QByteArray::fromPercentEncoding(whole.mid(comma + 1));
    return head.endsWith(";base64") ? QByteArray::fromBase64(data) : data;
}

// Decodes bytes when their header promises at most max_pixels, so that a small file cannot
// unpack into gigabytes. A format that does not say its size before decoding is refused.
QImage decode_picture(const QByteArray& bytes, qint64 max_pixels) {
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return QImage();
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > max_pixels)
        return QImage();
    QImage image;
    if (!reader.read(&image) || qint64(image.width()) * image.height() > max_pixels)
        return QImage();
    return image;
}

} // namespace

QImage PassageResources::picture(const QUrl& url) {
    QMutexLocker lock(&mutex_);
    const auto known = pictures_.constFind(url);
    if (known != pictures_.constEnd())
        return *known;
    QImage image;
    std::optional<QByteArray> bytes = data_url_bytes(url);
    if (!bytes && bytes_ < 2 * MAX_PICTURE_BYTES)
        bytes = read_regular_file(local_path(url),
                                  std::min(MAX_PICTURE_BYTES, 2 * MAX_PICTURE_BYTES - bytes_));
    ++reads_;
    if (bytes) {
        bytes_ += bytes->size();
        image =
            decode_picture(*bytes, std::min(MAX_PICTURE_PIXELS, 2 * MAX_PICTURE_PIXELS - pixels_));
        pixels_ += qint64(image.width()) * image.height();
    }
    pictures_.insert(url, image); // a failure too: it is not tried again
    return image;
}

QString PassageResources::style_sheet(const QUrl& url) {
    QMutexLocker lock(&mutex_);
    const auto known = style_sheets_.constFind(url);
    if (known != style_sheets_.constEnd())
        return *known;
    std::optional<QByteArray> bytes = data_url_bytes(url);
    if (!bytes)
        bytes = read_regular_file(local_path(url), MAX_STYLE_SHEET_BYTES);
    ++reads_;
    const QString text =
        bytes && bytes->size() <= MAX_STYLE_SHEET_BYTES ? QString::fromUtf8(*bytes) : QString();
    style_sheets_.insert(url, text);
    return text;
}

int PassageResources::reads() const {
    QMutexLocker lock(&mutex_);
    return reads_;
}

} // namespace tevaro

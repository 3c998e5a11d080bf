// SPDX-License-Identifier: GPL-3.0-or-later
// What a passage's markup names, pictures and style sheets, read within bounds and kept.
#pragma once

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QString>
#include <QUrl>

namespace tevaro {

// The largest picture file read, in bytes, and the most pixels one may decode to (64 MB as
// 32-bit pixels). All the pictures of one passage together read at most twice as many bytes
// and decode to at most twice as many pixels.
inline constexpr qint64 MAX_PICTURE_BYTES = qint64(32) << 20;
inline constexpr qint64 MAX_PICTURE_PIXELS = qint64(4096) * 4096;
// The largest style sheet a passage's markup may bring in, in bytes.
inline constexpr qint64 MAX_STYLE_SHEET_BYTES = qint64(1) << 20;

// What a passage's markup names, pictures and style sheets, each read and decoded once for all
// the documents made of that passage (a long one's tries on its worker thread included), and
// kept while the passage shows. Only regular files and data: URLs are read, within the caps
// above; anything else is a null picture or an empty style sheet. Safe to share between
// threads.
class PassageResources {
public:
    // The picture named by url, as the document resolved it; null when it cannot be used.
    QImage picture(const QUrl& url);
    QString style_sheet(const QUrl& url);
    // Files and data: URLs read so far; each name counts once.
    int reads() const;

private:
    mutable QMutex mutex_;
    QHash<QUrl, QImage> pictures_;
    QHash<QUrl, QString> style_sheets_;
    int reads_ = 0;
    qint64 bytes_ = 0;  // read for this passage
    qint64 pixels_ = 0; // decoded for this passage
};

} // namespace tevaro

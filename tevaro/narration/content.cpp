// SPDX-License-Identifier: GPL-3.0-or-later
// Book file search and loading, with the fallback list for every failure, said in the log.
#include "content.h"

#include "narration_log.h"
#include "regular_file.h"
#include "utf8.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace tevaro {

namespace {

// The JSON parser also takes raw control characters and unknown escapes inside strings,
// which JSON forbids; such a file is refused like any other broken one.
bool strings_are_strict(const QByteArray& bytes) {
    bool in_string = false;
    for (int i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes.at(i));
        if (!in_string) {
            in_string = c == '"';
        } else if (c == '"') {
            in_string = false;
        } else if (c < 0x20) {
            return false;
        } else if (c == '\\') {
            if (++i == bytes.size() || !QByteArrayLiteral("\"\\/bfnrtu").contains(bytes.at(i)))
                return false;
        }
    }
    return true;
}

// The book's entries, or nullopt with what is wrong with the file in *why, for the log.
std::optional<RawEntries> parse_entries(const QByteArray& bytes, QString* why) {
    // The JSON parser alone lets some broken sequences through; the file must be clean UTF-8.
    if (!is_valid_utf8(bytes)) {
        *why = QStringLiteral("is not UTF-8");
        return std::nullopt;
    }
    QJsonParseError error{};
    const bool strict = strings_are_strict(bytes);
    const QJsonDocument doc = strict ? QJsonDocument::fromJson(bytes, &error) : QJsonDocument();
    if (!strict || error.error != QJsonParseError::NoError) {
        *why = QStringLiteral("is not JSON");
        return std::nullopt;
    }
    *why = QStringLiteral("holds no TEVARO_LINES list");
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject root = doc.object();
    const auto it = root.constFind(QLatin1String("TEVARO_LINES"));
    if (it == root.constEnd() || !it->isArray())
        return std::nullopt;
    const QJsonArray list = it->toArray();
    RawEntries entries;
    entries.reserve(static_cast<std::size_t>(list.size()));
    for (const QJsonValue& value : list) {
        if (value.isString()) {
            entries.emplace_back(value.toString());
        } else if (value.isNull()) {
            entries.emplace_back(std::nullopt);
        } else {
            *why = QStringLiteral("holds an entry that is neither a text nor null");
            return std::nullopt;
        }
    }
    return entries;
}

QString read_failure_text(ReadFailure failure) {
    switch (failure) {
    case ReadFailure::missing:
        return QStringLiteral("does not exist");
    case ReadFailure::not_regular:
        return QStringLiteral("is not a regular file");
    case ReadFailure::too_large:
        return QStringLiteral("is larger than %1 bytes").arg(MAX_BOOK_BYTES);
    case ReadFailure::unreadable:
        break;
    }
    return QStringLiteral("cannot be read");
}

} // namespace

std::optional<RawEntries> parse_book(const QByteArray& bytes) {
    QString why;
    return parse_entries(bytes, &why);
}

RawEntries load_book_file(const QString& path) {
    ReadFailure failure = ReadFailure::unreadable;
    const std::optional<QByteArray> bytes = read_regular_file(path, MAX_BOOK_BYTES, &failure);
    QString why;
    std::optional<RawEntries> entries;
    if (bytes)
        entries = parse_entries(*bytes, &why);
    else
        why = read_failure_text(failure);
    if (!entries) {
        qCInfo(narration_log).noquote()
            << QStringLiteral("TEVARO_LINES: the fallback list; %1 %2").arg(path, why);
        return fallback_entries();
    }
    qCInfo(narration_log).noquote()
        << (entries->size() == 1 ? QStringLiteral("TEVARO_LINES: 1 passage from %1").arg(path)
                                 : QStringLiteral("TEVARO_LINES: %1 passages from %2")
                                       .arg(entries->size())
                                       .arg(path));
    return std::move(*entries);
}

QStringList book_candidates(const BookFolders& folders) {
    const QString file = QLatin1String(BOOK_FILE_NAME);
    const auto usable = [](const QString& dir) {
        return !dir.isEmpty() && !QDir::isRelativePath(dir);
    };
    QStringList out;
    if (usable(folders.user))
        out << QDir(folders.user).filePath(file);
    if (usable(folders.program))
        out << QDir(folders.program).filePath(file);
    for (const QString& dir : folders.data) {
        if (usable(dir))
            out << QDir(dir).filePath(QLatin1String(BOOK_DATA_DIR) + QLatin1Char('/') + file);
    }
    // The user's own data folder is also the first data folder on Linux.
    out.removeDuplicates();
    return out;
}

QString chosen_book(const QStringList& candidates) {
    for (const QString& path : candidates) {
        const QFileInfo info(path);
        // A link to nothing is there too: the reader put it there and should hear of it.
        if (info.exists() || info.isSymLink())
            return path;
    }
    return QString();
}

RawEntries load_book_from(const QStringList& candidates) {
    const QString path = chosen_book(candidates);
    if (!path.isEmpty())
        return load_book_file(path);
    qCInfo(narration_log).noquote()
        << (candidates.isEmpty()
                ? QStringLiteral("TEVARO_LINES: the fallback list; no folder to look for a book in")
                : QStringLiteral("TEVARO_LINES: the fallback list; no book at %1")
                      .arg(candidates.join(QLatin1String(", "))));
    return fallback_entries();
}

BookFolders default_book_folders(const QString& exe_dir, const QString& user_dir) {
#ifdef _WIN32
    // Beside the program is where its folder puts the supplied book; no system data folders.
    return {user_dir, exe_dir, {}};
#else
    // Without an application object these come from XDG_DATA_HOME (else ~/.local/share) and
    // XDG_DATA_DIRS (else /usr/local/share and /usr/share).
    return {user_dir, exe_dir,
            QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)};
#endif
}

} // namespace tevaro

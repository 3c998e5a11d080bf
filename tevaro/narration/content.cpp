// SPDX-License-Identifier: GPL-3.0-or-later
// Book file search and loading, with the fallback list for every failure.
#include "content.h"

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

} // namespace

std::optional<RawEntries> parse_book(const QByteArray& bytes) {
    // The JSON parser alone lets some broken sequences through; the file must be clean UTF-8.
    if (!is_valid_utf8(bytes) || !strings_are_strict(bytes))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject root = doc.object();
    const auto it = root.constFind(QLatin1String("TEVARO_LINES"));
    if (it == root.constEnd() || !it->isArray())
        return std::nullopt;
    const QJsonArray list = it->toArray();
    RawEntries entries;
    entries.reserve(static_cast<std::size_t>(list.size()));
    for (const QJsonValue& value : list) {
        if (value.isString())
            entries.emplace_back(value.toString());
        else if (value.isNull())
            entries.emplace_back(std::nullopt);
        else
            return std::nullopt;
    }
    return entries;
}

RawEntries load_book_file(const QString& path) {
    const std::optional<QByteArray> bytes = read_regular_file(path, MAX_BOOK_BYTES);
    if (!bytes)
        return fallback_entries();
    std::optional<RawEntries> entries = parse_book(*bytes);
    return entries ? std::move(*entries) : fallback_entries();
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
    return path.isEmpty() ? fallback_entries() : load_book_file(path);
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

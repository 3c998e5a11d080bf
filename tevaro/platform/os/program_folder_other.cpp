// SPDX-License-Identifier: GPL-3.0-or-later
// The program's folder where the system is not asked (macOS and the like): from argv[0].
#include "program_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace tevaro::platform::os {

QString program_folder(const char* argv0) {
    if (argv0 == nullptr || *argv0 == '\0')
        return QString();
    return QFileInfo(QString::fromLocal8Bit(argv0)).absoluteDir().path();
}

QString user_book_folder() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return data.isEmpty() ? QString() : QDir(data).filePath(QStringLiteral("tevaro"));
}

} // namespace tevaro::platform::os

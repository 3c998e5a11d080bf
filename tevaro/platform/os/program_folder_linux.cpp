// SPDX-License-Identifier: GPL-3.0-or-later
// The program's folder on Linux: the link the kernel keeps to the running executable.
#include "program_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace tevaro::platform::os {

QString program_folder(const char* argv0) {
    QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (exe.isEmpty() && argv0 != nullptr)
        exe = QString::fromLocal8Bit(argv0);
    return exe.isEmpty() ? QString() : QFileInfo(exe).absoluteDir().path();
}

QString user_book_folder() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return data.isEmpty() ? QString() : QDir(data).filePath(QStringLiteral("tevaro"));
}

} // namespace tevaro::platform::os

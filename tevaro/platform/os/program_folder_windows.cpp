// SPDX-License-Identifier: GPL-3.0-or-later
// The program's folder on Windows, the path of the process's own module, and the reader's own
// folder in the roaming application data.
#include "program_folder.h"

#include <QDir>
#include <QFileInfo>

#include "windows_api.h"
// After windows.h, which it needs.
#include <knownfolders.h>
#include <shlobj.h>

#include <iterator>

namespace tevaro::platform::os {

QString program_folder(const char* argv0) {
    QString exe;
    wchar_t buffer[32768]; // the longest path Windows has, in UTF-16 units
    const DWORD n = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
    if (n > 0 && n < std::size(buffer))
        exe = QString::fromWCharArray(buffer, static_cast<int>(n));
    if (exe.isEmpty() && argv0 != nullptr)
        exe = QString::fromLocal8Bit(argv0);
    return exe.isEmpty() ? QString() : QFileInfo(exe).absoluteDir().path();
}

QString user_book_folder() {
    // The user's roaming application data, where %APPDATA% points.
    PWSTR path = nullptr;
    QString folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path)) && path)
        folder = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    CoTaskMemFree(path);
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("Tevaro"));
}

} // namespace tevaro::platform::os

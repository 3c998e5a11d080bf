// The program's folder where the system is not asked (macOS and the like): from argv[0].
#include "program_folder.h"

#include <QDir>
#include <QFileInfo>

namespace tevaro::platform {

QString program_folder(const char* argv0) {
    if (argv0 == nullptr || *argv0 == '\0')
        return QString();
    return QFileInfo(QString::fromLocal8Bit(argv0)).absoluteDir().path();
}

} // namespace tevaro::platform

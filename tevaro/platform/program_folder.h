// The folder of the running executable, where the book is looked for first.
#pragma once

#include <QString>

namespace tevaro::platform {

// Asked of the system, else taken from argv0 (may be null); needs no application object, since
// the book is read before it exists. Empty when neither says.
QString program_folder(const char* argv0);

} // namespace tevaro::platform

// SPDX-License-Identifier: GPL-3.0-or-later
// The folders the book is looked for in that the system names: the reader's own and the running
// executable's.
#pragma once

#include <QString>

namespace tevaro::platform::os {

// Asked of the system, else taken from argv0 (may be null); needs no application object, since
// the book is read before it exists. Empty when neither says.
QString program_folder(const char* argv0);

// The reader's own folder for the book, whether it exists or not: on Windows Tevaro in the
// user's roaming application data (%APPDATA%), elsewhere tevaro in the user's data folder
// ($XDG_DATA_HOME, else ~/.local/share). Needs no application object. Empty when the system
// does not say.
QString user_book_folder();

} // namespace tevaro::platform::os

// SPDX-License-Identifier: GPL-3.0-or-later
// The system's windows.h as the program includes it.
#pragma once

// Without min and max as macros, which would break std::min, std::max and Qt's headers, and
// without the parts of the API the program never calls.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

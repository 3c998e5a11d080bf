// SPDX-License-Identifier: GPL-3.0-or-later
// Strict UTF-8 check of a book file's bytes, the same with every toolkit version.
#pragma once

#include <QByteArray>

namespace tevaro {

// True when bytes are well-formed UTF-8 from end to end: no stray or missing continuation
// bytes, no overlong forms, no surrogates (U+D800 to U+DFFF), nothing above U+10FFFF, no
// sequence cut off at the end. Noncharacters and byte order marks are characters like any
// other, and so are accepted.
bool is_valid_utf8(const QByteArray& bytes);

} // namespace tevaro

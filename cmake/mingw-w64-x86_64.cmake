# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the posix-thread compilers, which
# Qt for Windows built by scripts/build-qt-windows.sh uses too). Give Qt's folder as
# CMAKE_PREFIX_PATH.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TEVARO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TEVARO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TEVARO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TEVARO_MINGW_TRIPLE}-windres)

# Headers and libraries only from the target's tree and the prefixes given; programs (moc)
# from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TEVARO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Qt's package files sit in a prefix outside the target's tree.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

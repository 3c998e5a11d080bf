# SPDX-License-Identifier: GPL-3.0-or-later
# The major version of the installed LayerShellQt (5 or 6), read off its version file without
# loading its package: loading it pulls in the toolkit it is built for, whose targets then clash
# with the other toolkit's when the build is against that one (Debian 13: Qt 5 beside
# LayerShellQt 6).
function(tevaro_layer_shell_major out)
  find_file(TEVARO_LAYER_SHELL_VERSION_FILE LayerShellQtConfigVersion.cmake
    PATHS ${CMAKE_PREFIX_PATH} ${CMAKE_SYSTEM_PREFIX_PATH}
    PATH_SUFFIXES lib/${CMAKE_LIBRARY_ARCHITECTURE}/cmake/LayerShellQt lib/cmake/LayerShellQt
                  lib64/cmake/LayerShellQt
    NO_DEFAULT_PATH)
  set(major "")
  if(TEVARO_LAYER_SHELL_VERSION_FILE)
    # A version file sets PACKAGE_VERSION first, whatever it is asked for.
    set(PACKAGE_FIND_VERSION 0)
    include(${TEVARO_LAYER_SHELL_VERSION_FILE})
    if(PACKAGE_VERSION MATCHES "^([0-9]+)\\.")
      set(major ${CMAKE_MATCH_1})
    endif()
  endif()
  set(${out} "${major}" PARENT_SCOPE)
endfunction()

# SPDX-License-Identifier: GPL-3.0-or-later
# tevaro.exe's Windows resources: the icon, the version information Explorer and "Apps and
# features" show, and the application manifest. Included from the top-level CMakeLists.txt
# for WIN32 builds, in its scope, so that the generated files belong to the program's folder.
enable_language(RC)

# Build-machine tools, found on the host even in a cross-build (the toolchain file searches
# programs there): the icon is drawn from desktop/tevaro.svg, the picture the Linux icons show.
find_program(TEVARO_RSVG_CONVERT rsvg-convert)
find_program(TEVARO_ICOTOOL icotool)
set(tevaro_has_icon ON)
if(NOT TEVARO_RSVG_CONVERT OR NOT TEVARO_ICOTOOL)
  # The release is cross-built on Debian; a build on Windows itself may go without the icon.
  if(CMAKE_CROSSCOMPILING)
    message(FATAL_ERROR "the Windows icon needs rsvg-convert and icotool; on Debian: scripts/install-deps.sh --windows")
  endif()
  message(WARNING "rsvg-convert or icotool not found: tevaro.exe gets no icon")
  set(tevaro_has_icon OFF)
endif()

# The sizes Explorer, the taskbar and the Start menu ask for at 100-200 % scale.
set(TEVARO_WINDOWS_ICON_SIZES 16 24 32 48 256)
set(win_dir ${CMAKE_CURRENT_BINARY_DIR}/windows)
set(win_src ${CMAKE_CURRENT_SOURCE_DIR}/desktop/windows)
set(tevaro_svg ${CMAKE_CURRENT_SOURCE_DIR}/desktop/tevaro.svg)
set(draw_commands)
set(small_pngs)
foreach(size ${TEVARO_WINDOWS_ICON_SIZES})
  list(APPEND draw_commands COMMAND ${TEVARO_RSVG_CONVERT} -w ${size} -h ${size}
       -o ${win_dir}/icon-${size}.png ${tevaro_svg})
  if(NOT size EQUAL 256)
    list(APPEND small_pngs ${win_dir}/icon-${size}.png)
  endif()
endforeach()
# The small sizes as 32-bit bitmaps with alpha, which every Windows reads; 256 px stored as PNG,
# as Windows expects of that size (a bitmap of it would be 256 KiB).
add_custom_command(OUTPUT ${win_dir}/tevaro.ico
  COMMAND ${CMAKE_COMMAND} -E make_directory ${win_dir}
  ${draw_commands}
  COMMAND ${TEVARO_ICOTOOL} -c -o ${win_dir}/tevaro.ico ${small_pngs} --raw=${win_dir}/icon-256.png
  DEPENDS ${tevaro_svg}
  COMMENT "Drawing the Windows icon")

# Four numbers for the binary version fields, three for the strings and the installer (Windows
# Installer compares only major.minor.build).
foreach(part MAJOR MINOR PATCH)
  set(v "${PROJECT_VERSION_${part}}")
  if(v STREQUAL "")
    set(v 0)
  endif()
  set(TEVARO_VERSION_${part} ${v})
endforeach()
set(TEVARO_VERSION3 ${TEVARO_VERSION_MAJOR}.${TEVARO_VERSION_MINOR}.${TEVARO_VERSION_PATCH})
# SOURCE_DATE_EPOCH, when set, fixes the year, so that a rebuild gives the same file.
string(TIMESTAMP TEVARO_YEAR "%Y" UTC)
set(TEVARO_ICO ${win_dir}/tevaro.ico)
set(TEVARO_MANIFEST ${win_dir}/tevaro.manifest)
configure_file(${win_src}/tevaro.manifest.in ${TEVARO_MANIFEST} @ONLY)
configure_file(${win_src}/tevaro.rc.in ${win_dir}/tevaro.rc @ONLY)
# The resource compiler reads the icon and the manifest itself; CMake does not see those.
if(tevaro_has_icon)
  set_source_files_properties(${win_dir}/tevaro.rc PROPERTIES
    OBJECT_DEPENDS "${TEVARO_ICO};${TEVARO_MANIFEST}" COMPILE_DEFINITIONS TEVARO_ICON)
else()
  set_source_files_properties(${win_dir}/tevaro.rc PROPERTIES OBJECT_DEPENDS "${TEVARO_MANIFEST}")
endif()
target_sources(tevaro PRIVATE ${win_dir}/tevaro.rc)
# MSVC's linker would add a manifest of its own beside ours, under the same resource id.
if(MSVC)
  target_link_options(tevaro PRIVATE /MANIFEST:NO)
endif()
# The installer's version, read by scripts/build-windows.sh: the same as the program's.
file(WRITE ${win_dir}/version.txt "${TEVARO_VERSION3}\n")

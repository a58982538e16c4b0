# SPDX-License-Identifier: Apache-2.0
# What an installation carries beside the programs, and the Windows ZIP made with cpack in
# the build tree. The Debian packages are built by debhelper from debian/ instead, which
# installs through the same rules. Included by the top-level project after every folder, so
# that it knows whether imarchive is part of the build.
#
# Linux: README.md and LICENSE in the documentation folder.
# Windows (the ZIP): at the top README.txt (the Windows guide, with CRLF line ends),
# README.md, LICENSE, THIRD-PARTY.md and licenses/ with the Debian copyright file of every
# third-party component the programs carry and the GNU licence texts those files refer to;
# imarchive.exe with imfilter.dll, libgcrypt's DLLs and tzdata in bin/.
include(GNUInstallDirs)

if(NOT WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  return()
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
              ${PROJECT_SOURCE_DIR}/THIRD-PARTY.md
        DESTINATION .)
# The guide is kept with LF line ends in the source and written with CRLF for Notepad and type.
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt
               ${PROJECT_BINARY_DIR}/windows/README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${PROJECT_BINARY_DIR}/windows/README.txt DESTINATION .)

# The third-party components in the ZIP, each as NAME|DEBIAN-PACKAGE: the package whose
# copyright file (/usr/share/doc/PACKAGE/copyright) goes in as licenses/NAME.txt. The
# filter DLL carries the GCC and mingw-w64 runtimes only; imarchive.exe all of them.
# THIRD-PARTY.md names the same components, and stage 45 checks the ZIP against it.
set(IMFILTER_WINDOWS_COMPONENTS
    "gcc-runtime|gcc-mingw-w64-base" "mingw-w64-runtime|mingw-w64-common")
if(TARGET imarchive)
  list(APPEND IMFILTER_WINDOWS_COMPONENTS
       "libgcrypt|libgcrypt-mingw-w64-dev" "libgpg-error|libgpg-error-mingw-w64-dev"
       "CLI11|libcli11-dev" "nlohmann-json|nlohmann-json3-dev")
  if(TARGET SQLite::SQLite3)
    list(APPEND IMFILTER_WINDOWS_COMPONENTS "SQLite|libsqlite3-dev")
  endif()
  list(APPEND IMFILTER_WINDOWS_COMPONENTS "date|libhowardhinnant-date-dev")
  if(IMFILTER_CROSS_TZDATA_DIR)
    list(APPEND IMFILTER_WINDOWS_COMPONENTS "tzdata|tzdata" "CLDR|unicode-cldr-core")
  endif()
endif()
foreach(component IN LISTS IMFILTER_WINDOWS_COMPONENTS)
  string(REPLACE "|" ";" component "${component}")
  list(GET component 0 name)
  list(GET component 1 package)
  set(copyright /usr/share/doc/${package}/copyright)
  if(NOT EXISTS ${copyright})
    message(FATAL_ERROR "The ZIP needs ${copyright}, the licence of ${name}: "
                        "apt-get install ${package}")
  endif()
  install(FILES ${copyright} DESTINATION licenses RENAME ${name}.txt)
endforeach()
# The licence texts those files refer to in /usr/share/common-licenses.
foreach(licence IN ITEMS LGPL-2.1 GPL-2 GPL-3)
  install(FILES /usr/share/common-licenses/${licence} DESTINATION licenses RENAME ${licence}.txt)
endforeach()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# The packages go to a folder of their own, and cpack's work folder stays out of the way.
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_GENERATOR ZIP)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)

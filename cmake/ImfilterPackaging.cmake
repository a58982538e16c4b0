# SPDX-License-Identifier: Apache-2.0
# Packages of an installation, made with cpack in the build tree: a ZIP for Windows
# (imarchive.exe beside imfilter.dll when the tool is built, the headers, the import library,
# the CMake package and README.md at the top) and a Debian package for Linux (the library, the
# headers, the CMake and pkg-config files, imarchive with its manual page and bash
# completion). Included by the top-level project after every folder, so that it knows whether
# imarchive is part of the build.
include(GNUInstallDirs)

set(IMFILTER_PACKAGE_MAINTAINER "imfilter developers" CACHE STRING
    "The packages' maintainer, as Debian writes it: Name <address>")

if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
else()
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_CONTACT ${IMFILTER_PACKAGE_MAINTAINER})
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
# The packages go to a folder of their own, and cpack's work folder stays out of the way.
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # The extended description, below the summary line.
  string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "A shared library that reads the message archives an instant-messaging client keeps,\n"
      "one file per partner and day, and hands a document host formatted text; with its C\n"
      "header, a CMake package and a pkg-config file for hosts.")
  # The libraries imarchive and the filter link (SQLite, libgcrypt, the C++ runtime) are
  # found by dpkg-shlibdeps; the filter's own library is in the package.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  if(TARGET imarchive)
    string(APPEND CPACK_DEBIAN_PACKAGE_DESCRIPTION
           "\nThe command-line tool imarchive converts archives to text, HTML and RTF, writes\n"
           "timelines, a searchable case index and printable reports.")
    # Its --tz reads the system's tz database, which no library link names.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS tzdata)
  endif()
endif()

include(CPack)

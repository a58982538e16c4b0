# SPDX-License-Identifier: Apache-2.0
# The header-only libraries of imarchive (CLI11, nlohmann-json, the date library's calendar) in a
# cross build for Windows.
# They are plain C++ headers, so the build machine's Debian headers serve. The system include
# folder itself must stay off the cross include path (glibc's headers would be found before
# mingw's), so a folder in the build tree holds links to just these header folders, and
# interface targets with the names the packages' own configurations give point at it.
set(IMFILTER_CROSS_HEADERS_DIR ${CMAKE_BINARY_DIR}/cross-headers)
file(MAKE_DIRECTORY ${IMFILTER_CROSS_HEADERS_DIR})

# imfilter_cross_header_folder(TARGET FOLDER HEADER): TARGET made from the build machine's
# /usr/include/FOLDER when it holds HEADER; nothing otherwise, with the reason printed.
function(imfilter_cross_header_folder target folder header)
  set(source /usr/include/${folder})
  if(NOT EXISTS ${source}/${header})
    message(STATUS "${source}/${header} not found: no ${target} for the cross build")
    return()
  endif()
  file(CREATE_LINK ${source} ${IMFILTER_CROSS_HEADERS_DIR}/${folder} SYMBOLIC)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${target} SYSTEM INTERFACE ${IMFILTER_CROSS_HEADERS_DIR})
endfunction()

if(NOT TARGET CLI11::CLI11)
  imfilter_cross_header_folder(CLI11::CLI11 CLI CLI.hpp)
endif()
if(NOT TARGET nlohmann_json::nlohmann_json)
  imfilter_cross_header_folder(nlohmann_json::nlohmann_json nlohmann json.hpp)
endif()
# date.h alone (the calendar, header-only); the time zones need the tz part, which
# ImfilterCrossLibraries.cmake builds when it can.
if(NOT TARGET date::date)
  imfilter_cross_header_folder(date::date date date.h)
endif()

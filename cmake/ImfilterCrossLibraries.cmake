# SPDX-License-Identifier: Apache-2.0
# The libraries imarchive needs that a Windows cross build does not find in the mingw root,
# compiled here from Debian's source packages (scripts/fetch-cross-sources.sh unpacks them in
# IMFILTER_CROSS_SOURCES_DIR):
#   SQLite::SQLite3   SQLite with FTS5, a static 32-bit library built from Debian's sqlite3
#   date::date        the date library's headers (Debian's howardhinnant-date)
#   date::date-tz     its tz.cpp, reading the IANA text database at run time from the folder
#                     the program names with date::set_install
#   IMFILTER_CROSS_TZDATA_DIR  that folder, ready to install beside the program as "tzdata":
#                     the text files of Debian's tzdata and CLDR's windowsZones.xml (Debian's
#                     unicode-cldr-core), which current_zone() needs on Windows
# A library that cannot be made is left undefined, and the reason is printed.

# SQLite is C. The language is enabled in every folder that takes this file in, so that each
# one that links the library can.
enable_language(C)
include_guard(GLOBAL)

set(IMFILTER_CROSS_SOURCES_DIR "${PROJECT_SOURCE_DIR}/build/cross-sources" CACHE PATH
    "Where scripts/fetch-cross-sources.sh unpacked the Debian source packages")
set(imfilter_cross_work "${CMAKE_BINARY_DIR}/cross-libraries")

# The unpacked tree of the source package `package` in `out`, and its Debian version in
# `out_version`; both empty when it was not fetched, with the reason `target` is not built.
function(imfilter_cross_source package target out out_version)
  set(folder "${IMFILTER_CROSS_SOURCES_DIR}/${package}")
  if(NOT EXISTS "${folder}/tree/" OR NOT EXISTS "${folder}/version")
    message(STATUS "cross libraries: ${target} is not built: no source package ${package} in "
                   "${folder} (run scripts/fetch-cross-sources.sh)")
    set(${out} "" PARENT_SCOPE)
    set(${out_version} "" PARENT_SCOPE)
    return()
  endif()
  file(STRINGS "${folder}/version" version LIMIT_COUNT 1)
  file(REAL_PATH "${folder}/tree" tree)
  set(${out} "${tree}" PARENT_SCOPE)
  set(${out_version} "${version}" PARENT_SCOPE)
endfunction()

# --- SQLite -------------------------------------------------------------------------------
# The compile options of Debian's libsqlite3 (debian/rules and its configure switches), so the
# Windows tool has the SQL, the full-text search and the limits the Linux tool has. FTS5 brings
# the unicode61 tokenizer's diacritics folding and the trigram tokenizer the case index uses.
set(IMFILTER_CROSS_SQLITE_OPTIONS
    SQLITE_SECURE_DELETE SQLITE_ENABLE_COLUMN_METADATA SQLITE_ENABLE_FTS3
    SQLITE_ENABLE_FTS3_PARENTHESIS SQLITE_ENABLE_FTS4 SQLITE_ENABLE_FTS5 SQLITE_ENABLE_RTREE=1
    SQLITE_SOUNDEX=1 SQLITE_ENABLE_UNLOCK_NOTIFY SQLITE_OMIT_LOOKASIDE=1
    SQLITE_ENABLE_DBSTAT_VTAB SQLITE_ALLOW_ROWID_IN_VIEW SQLITE_ENABLE_UPDATE_DELETE_LIMIT=1
    SQLITE_ENABLE_LOAD_EXTENSION SQLITE_ENABLE_JSON1 SQLITE_LIKE_DOESNT_MATCH_BLOBS
    SQLITE_THREADSAFE=1 SQLITE_ENABLE_FTS3_TOKENIZER=1 SQLITE_USE_URI=1
    SQLITE_MAX_SCHEMA_RETRY=25 SQLITE_ENABLE_PREUPDATE_HOOK SQLITE_ENABLE_SESSION
    SQLITE_ENABLE_STMTVTAB SQLITE_MAX_VARIABLE_NUMBER=250000)

# Debian's source package is SQLite's own source tree; the single-file source (sqlite3.c and
# sqlite3.h) is generated from it by its build, which runs small generators compiled with the
# build machine's compiler and scripts in tclsh. That happens once per version, at configure
# time, in a folder of this build.
function(imfilter_cross_sqlite)
  imfilter_cross_source(sqlite3 SQLite::SQLite3 tree version)
  if(NOT tree)
    return()
  endif()
  find_program(IMFILTER_BUILD_MACHINE_CC NAMES cc gcc)
  find_program(IMFILTER_BUILD_MACHINE_MAKE NAMES make)
  find_program(IMFILTER_BUILD_MACHINE_TCLSH NAMES tclsh tclsh8.6)
  foreach(tool CC MAKE TCLSH)
    if(NOT IMFILTER_BUILD_MACHINE_${tool})
      string(TOLOWER "${tool}" name)
      message(STATUS "cross libraries: SQLite::SQLite3 is not built: its single-file source "
                     "needs the build machine's ${name} (scripts/packages/cross-sources)")
      return()
    endif()
  endforeach()

  set(work "${imfilter_cross_work}/sqlite3")
  set(stamp "${work}/made-from")
  set(made_from "")
  if(EXISTS "${stamp}")
    file(READ "${stamp}" made_from)
  endif()
  if(NOT made_from STREQUAL "${tree} ${version}" OR NOT EXISTS "${work}/sqlite3.c")
    message(STATUS "cross libraries: generating SQLite's single-file source (${version})")
    file(REMOVE_RECURSE "${work}")
    file(MAKE_DIRECTORY "${work}")
    execute_process(
      COMMAND "${tree}/configure" --disable-tcl --disable-readline --enable-fts5
              "CC=${IMFILTER_BUILD_MACHINE_CC}" "TCLSH_CMD=${IMFILTER_BUILD_MACHINE_TCLSH}"
      WORKING_DIRECTORY "${work}" RESULT_VARIABLE configured
      OUTPUT_FILE "${work}/configure.log" ERROR_FILE "${work}/configure.log")
    if(configured EQUAL 0)
      execute_process(
        COMMAND "${IMFILTER_BUILD_MACHINE_MAKE}" sqlite3.c
        WORKING_DIRECTORY "${work}" RESULT_VARIABLE generated
        OUTPUT_FILE "${work}/make.log" ERROR_FILE "${work}/make.log")
    endif()
    if(NOT configured EQUAL 0 OR NOT generated EQUAL 0 OR NOT EXISTS "${work}/sqlite3.c")
      message(STATUS "cross libraries: SQLite::SQLite3 is not built: generating sqlite3.c "
                     "failed (see ${work}/configure.log and ${work}/make.log)")
      return()
    endif()
    file(WRITE "${stamp}" "${tree} ${version}")
  endif()

  add_library(imfilter_cross_sqlite3 STATIC "${work}/sqlite3.c")
  target_include_directories(imfilter_cross_sqlite3 SYSTEM PUBLIC "${work}")
  target_compile_definitions(imfilter_cross_sqlite3 PRIVATE ${IMFILTER_CROSS_SQLITE_OPTIONS})
  add_library(SQLite::SQLite3 ALIAS imfilter_cross_sqlite3)
  message(STATUS "cross libraries: SQLite::SQLite3 from Debian's sqlite3 ${version}")
endfunction()

# --- The date library and the tz database ----------------------------------------------------
# The files of the tz database the date library reads, in the order it reads them (tz.cpp:
# init_tzdb); a file a release does not have is skipped, by the library as here. `version`
# names the release.
set(IMFILTER_CROSS_TZDATA_FILES
    africa antarctica asia australasia backward etcetera europe pacificnew northamerica
    southamerica systemv leapseconds version)
set(IMFILTER_CROSS_WINDOWS_ZONES
    /usr/share/unicode/cldr/common/supplemental/windowsZones.xml)

function(imfilter_cross_date)
  unset(IMFILTER_CROSS_TZDATA_DIR CACHE)
  imfilter_cross_source(howardhinnant-date date::date-tz tree version)
  if(NOT tree)
    return()
  endif()
  imfilter_cross_source(tzdata date::date-tz tzdata_tree tzdata_version)
  if(NOT tzdata_tree)
    return()
  endif()
  if(NOT EXISTS "${IMFILTER_CROSS_WINDOWS_ZONES}")
    message(STATUS "cross libraries: date::date-tz is not built: no "
                   "${IMFILTER_CROSS_WINDOWS_ZONES} (Debian package unicode-cldr-core)")
    return()
  endif()

  # The folder that goes beside the program, made afresh so that it holds this release only.
  set(folder "${imfilter_cross_work}/tzdata")
  file(REMOVE_RECURSE "${folder}")
  file(MAKE_DIRECTORY "${folder}")
  set(copied "")
  foreach(name IN LISTS IMFILTER_CROSS_TZDATA_FILES)
    if(EXISTS "${tzdata_tree}/${name}")
      file(COPY "${tzdata_tree}/${name}" DESTINATION "${folder}")
      list(APPEND copied "${name}")
    endif()
  endforeach()
  if(NOT "europe" IN_LIST copied OR NOT "version" IN_LIST copied)
    message(STATUS "cross libraries: date::date-tz is not built: ${tzdata_tree} is not a tz "
                   "database in text form")
    return()
  endif()
  file(COPY "${IMFILTER_CROSS_WINDOWS_ZONES}" DESTINATION "${folder}")

  # Debian's build of the library (debian/rules) defines ONLY_C_LOCALE and HAS_STRING_VIEW
  # for its users; Windows has no compiled tz database, so the text one is read
  # (USE_OS_TZDB=0), and nothing is ever downloaded.
  add_library(imfilter_cross_date INTERFACE)
  target_include_directories(imfilter_cross_date SYSTEM INTERFACE "${tree}/include")
  target_compile_definitions(imfilter_cross_date INTERFACE ONLY_C_LOCALE=1 HAS_STRING_VIEW=1)
  add_library(date::date ALIAS imfilter_cross_date)

  add_library(imfilter_cross_date_tz STATIC "${tree}/src/tz.cpp")
  target_link_libraries(imfilter_cross_date_tz PUBLIC imfilter_cross_date PRIVATE ole32 shell32)
  target_compile_definitions(imfilter_cross_date_tz PUBLIC USE_OS_TZDB=0 HAS_REMOTE_API=0
                                                           AUTO_DOWNLOAD=0)
  add_library(date::date-tz ALIAS imfilter_cross_date_tz)

  set(IMFILTER_CROSS_TZDATA_DIR "${folder}" CACHE INTERNAL
      "The tz database to install beside the program as the folder tzdata")
  message(STATUS "cross libraries: date::date-tz from Debian's howardhinnant-date ${version}, "
                 "tz database ${tzdata_version} in ${folder}")
endfunction()

imfilter_cross_sqlite()
imfilter_cross_date()

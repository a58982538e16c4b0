# SPDX-License-Identifier: Apache-2.0
# Checks the shared library's dynamic symbols: exactly the twenty entry points, each a
# function, with the five no-op names at one address.
# Usage: cmake -DNM=<nm> -DLIBRARY=<path of the library> -P check_shared_library_exports.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../support/compare_exports.cmake)

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${errors}")
endif()

set(names)
set(failures)
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  # "<address> <type> <name>", the name possibly followed by a version ("@@VERS").
  if(NOT line MATCHES "^([0-9a-fA-F]+) (.) ([^@ ]+)")
    list(APPEND failures "unexpected line: ${line}")
    continue()
  endif()
  set(address ${CMAKE_MATCH_1})
  set(type ${CMAKE_MATCH_2})
  set(name ${CMAKE_MATCH_3})
  list(APPEND names ${name})
  if(NOT type STREQUAL "T")
    list(APPEND failures "${name} has symbol type ${type}, not a function")
  endif()
  if(name IN_LIST IMFILTER_NO_OP_NAMES)
    list(APPEND no_op_addresses ${address})
  endif()
endforeach()

imfilter_check_exports("${names}" "${no_op_addresses}" failures)

if(failures)
  list(JOIN failures "\n" report)
  message(FATAL_ERROR "${report}")
endif()
message(STATUS "${LIBRARY} exports exactly the twenty entry points")

# SPDX-License-Identifier: Apache-2.0
# Checks imfilter.dll's export table: exactly the twenty entry points, the shared no-op's five
# names at one address, and imports from system DLLs only (the C++ runtime is linked in).
# Usage: cmake -DOBJDUMP=<objdump> -DLIBRARY=<path of the DLL> -P check_dll_exports.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../support/compare_exports.cmake)
set(allowed_imports kernel32.dll msvcrt.dll)

execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${LIBRARY}: ${errors}")
endif()

# objdump -p lists the export address table as "[index] +base[ordinal] rva Export RVA" and the
# name table as "[index] name", the index pointing into the address table.
set(names)
set(failures)
set(section "")
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^Export Address Table --")
    set(section addresses)
  elseif(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(section names)
  elseif(line MATCHES "^[ \t]*$")
    set(section "")
  elseif(section STREQUAL "addresses" AND
         line MATCHES "^[ \t]*\\[ *([0-9]+)\\] \\+base\\[ *[0-9]+\\] +([0-9a-f]+) ")
    set(address_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  elseif(section STREQUAL "names" AND line MATCHES "^[ \t]*\\[ *([0-9]+)\\] ([A-Za-z0-9_@]+)$")
    list(APPEND names ${CMAKE_MATCH_2})
    set(address_of_${CMAKE_MATCH_2} "${address_${CMAKE_MATCH_1}}")
  endif()
  if(line MATCHES "DLL Name: (.+)$")
    string(TOLOWER "${CMAKE_MATCH_1}" imported)
    if(NOT imported IN_LIST allowed_imports)
      list(APPEND failures "imports from ${CMAKE_MATCH_1}, which is no system DLL")
    endif()
  endif()
endforeach()

set(no_op_addresses)
foreach(name IN LISTS IMFILTER_NO_OP_NAMES)
  list(APPEND no_op_addresses "${address_of_${name}}")
endforeach()
imfilter_check_exports("${names}" "${no_op_addresses}" failures)

if(failures)
  list(JOIN failures "\n" report)
  message(FATAL_ERROR "${LIBRARY}:\n${report}")
endif()
message(STATUS "${LIBRARY} exports exactly the twenty entry points, the no-op's five at one "
               "address, and imports from system DLLs only")

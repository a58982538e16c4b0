# Checks the names the shared library exports: exactly the twenty entry points, the shared
# no-op's five names at one address, and (for the DLL) imports from system DLLs only.
#   cmake -DLIBRARY=<file> -DWINDOWS=<bool> -DOBJDUMP=<objdump> -DNM=<nm> -P check_exports.cmake
cmake_minimum_required(VERSION 3.25)

set(expected_names
  VwAllocProc VwDoSpecial VwFreeProc VwGetData VwGetInfo VwGetRtns VwGetSectionDataFunc
  VwLocalDown VwLocalUp VwSetData VwSetSectionDataFunc VwSetSoRtn VwSetUser VwStreamClose
  VwStreamOpen VwStreamRead VwStreamReadRecord VwStreamSection VwStreamSeek VwStreamTell)
set(no_op_names VwDoSpecial VwStreamClose VwStreamReadRecord VwGetSectionDataFunc
                VwSetSectionDataFunc)
# The DLL may import from these alone: the C++ runtime is linked into it.
set(allowed_imports kernel32.dll msvcrt.dll)

function(run_tool output)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed: ${status}")
  endif()
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(${output} "${lines}" PARENT_SCOPE)
endfunction()

set(names "")
set(failures "")
if(WINDOWS)
  # objdump -p lists the export address table as "[index] +base[ordinal] rva Export RVA" and
  # the name table as "[index] name", the index pointing into the address table.
  run_tool(lines ${OBJDUMP} -p ${LIBRARY})
  set(section "")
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
else()
  run_tool(lines ${NM} -D --defined-only ${LIBRARY})
  foreach(line IN LISTS lines)
    if(line MATCHES "^([0-9a-f]+) [A-Za-z] ([^ ]+)$")
      list(APPEND names ${CMAKE_MATCH_2})
      set(address_of_${CMAKE_MATCH_2} ${CMAKE_MATCH_1})
    endif()
  endforeach()
endif()

list(SORT names)
list(SORT expected_names)
if(NOT names STREQUAL expected_names)
  list(APPEND failures "exported names are\n  ${names}\nexpected\n  ${expected_names}")
endif()
foreach(name IN LISTS no_op_names)
  if(NOT address_of_${name} OR NOT address_of_${name} STREQUAL address_of_VwDoSpecial)
    list(APPEND failures
      "${name} is at '${address_of_${name}}', VwDoSpecial at '${address_of_VwDoSpecial}'")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n" report)
  message(FATAL_ERROR "${LIBRARY}:\n${report}")
endif()
list(LENGTH names count)
message(STATUS "${LIBRARY}: ${count} names exported, the no-op's five at one address")

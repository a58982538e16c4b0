# Checks the shared library's dynamic symbols: exactly the twenty entry points, each a
# function, with the five no-op names at one address.
# Usage: cmake -DNM=<nm> -DLIBRARY=<path of the library> -P exported_names.cmake
cmake_minimum_required(VERSION 3.25)
set(expected
  VwAllocProc VwDoSpecial VwFreeProc VwGetData VwGetInfo VwGetRtns VwGetSectionDataFunc
  VwLocalDown VwLocalUp VwSetData VwSetSectionDataFunc VwSetSoRtn VwSetUser VwStreamClose
  VwStreamOpen VwStreamRead VwStreamReadRecord VwStreamSection VwStreamSeek VwStreamTell)
set(no_op_names VwDoSpecial VwStreamClose VwStreamReadRecord VwGetSectionDataFunc
  VwSetSectionDataFunc)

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
  if(name IN_LIST no_op_names)
    list(APPEND no_op_addresses ${address})
  endif()
endforeach()

list(SORT names)
list(SORT expected)
if(NOT names STREQUAL expected)
  list(JOIN names " " exported_text)
  list(JOIN expected " " expected_text)
  list(APPEND failures "exported: ${exported_text}\nexpected: ${expected_text}")
endif()
list(REMOVE_DUPLICATES no_op_addresses)
list(LENGTH no_op_addresses distinct)
if(NOT distinct EQUAL 1)
  list(JOIN no_op_addresses " " addresses_text)
  list(APPEND failures "the no-op names lie at ${distinct} addresses: ${addresses_text}")
endif()

if(failures)
  list(JOIN failures "\n" report)
  message(FATAL_ERROR "${report}")
endif()
message(STATUS "${LIBRARY} exports exactly the twenty entry points")

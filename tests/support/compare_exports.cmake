# SPDX-License-Identifier: Apache-2.0
# What the export checks (the shared library's dynamic symbols, the DLL's export table) hold
# the library to: exactly the twenty names of src/exported_names.cmake, with the shared
# no-op's five names at one address. Included by the check scripts.
include(${CMAKE_CURRENT_LIST_DIR}/../../src/exported_names.cmake)

# Adds to the list named by `failures_var` what is wrong with the exported `names` and with
# `no_op_addresses`, the addresses found for the no-op's names.
function(imfilter_check_exports names no_op_addresses failures_var)
  set(failures ${${failures_var}})
  set(expected ${IMFILTER_EXPORTED_NAMES})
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
  set(${failures_var} "${failures}" PARENT_SCOPE)
endfunction()

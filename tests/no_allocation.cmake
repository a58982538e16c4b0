# SPDX-License-Identifier: Apache-2.0
# Checks that no object of the filter calls an allocator: the only memory the filter takes is
# the two blocks per document that the platform layer's heap gives (src/platform, which is not
# among these objects), so nothing else may reference malloc, operator new and their kin, or
# throw (a thrown exception allocates).
#   NM       the toolchain's nm
#   OBJECTS  the filter's object files, separated by '|'
cmake_minimum_required(VERSION 3.25)

set(forbidden malloc calloc realloc free strdup posix_memalign aligned_alloc
              __cxa_allocate_exception __cxa_throw)
string(REPLACE "|" ";" objects "${OBJECTS}")
set(found "")
foreach(object IN LISTS objects)
  execute_process(COMMAND ${NM} -u ${object} OUTPUT_VARIABLE undefined RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} -u ${object} failed")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${undefined}")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^.* " "" symbol "${line}")
    # operator new and new[] in every form are _Znw... and _Zna...
    if(symbol IN_LIST forbidden OR symbol MATCHES "^_Zn[wa]")
      get_filename_component(name ${object} NAME)
      list(APPEND found "${name}: ${symbol}")
    endif()
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n  " listed)
  message(FATAL_ERROR "filter objects that allocate:\n  ${listed}")
endif()
list(LENGTH objects count)
message(STATUS "${count} filter objects, none calls an allocator")

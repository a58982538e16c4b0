# SPDX-License-Identifier: Apache-2.0
# Sanitizer and fuzzing builds. Both apply to every target of the project, so the filter, the
# tests and the tools are instrumented alike (prebuilt libraries such as GoogleTest are not).
#
#   -DIMFILTER_SANITIZE=address,undefined   AddressSanitizer and UndefinedBehaviorSanitizer
#   -DIMFILTER_SANITIZE=thread              ThreadSanitizer (cannot be combined with address)
#   -DIMFILTER_FUZZ=ON                      libFuzzer targets in fuzz/ (clang only); implies
#                                           address,undefined unless IMFILTER_SANITIZE says
#                                           otherwise (none: no sanitizer at all); the filter
#                                           and the reference host add the coverage
#                                           (imfilter_fuzz_coverage)
#
# Any finding stops the program (-fno-sanitize-recover=all), so a test that trips a sanitizer
# fails instead of printing a warning nobody reads.

set(IMFILTER_SANITIZE "" CACHE STRING
    "Sanitizers for all targets, comma-separated: address, undefined, thread")
option(IMFILTER_FUZZ "Build the libFuzzer targets in fuzz/ (clang)" OFF)

set(IMFILTER_SANITIZED OFF)
set(imfilter_known_sanitizers address undefined thread)

string(REPLACE "," ";" imfilter_sanitizers "${IMFILTER_SANITIZE}")
list(TRANSFORM imfilter_sanitizers STRIP)
list(REMOVE_ITEM imfilter_sanitizers "")

if(IMFILTER_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "IMFILTER_FUZZ needs clang (libFuzzer); configure with "
                        "-DCMAKE_CXX_COMPILER=clang++-14")
  endif()
  if(NOT imfilter_sanitizers)
    set(imfilter_sanitizers address undefined)
  endif()
endif()
if(imfilter_sanitizers STREQUAL "none")
  set(imfilter_sanitizers "")
endif()

foreach(sanitizer IN LISTS imfilter_sanitizers)
  if(NOT sanitizer IN_LIST imfilter_known_sanitizers)
    message(FATAL_ERROR "IMFILTER_SANITIZE: unknown sanitizer '${sanitizer}' "
                        "(known: ${imfilter_known_sanitizers})")
  endif()
endforeach()
if("thread" IN_LIST imfilter_sanitizers AND "address" IN_LIST imfilter_sanitizers)
  message(FATAL_ERROR "IMFILTER_SANITIZE: thread and address cannot be combined")
endif()

if(imfilter_sanitizers)
  list(JOIN imfilter_sanitizers "," imfilter_sanitizer_list)
  set(imfilter_sanitizer_flags -fsanitize=${imfilter_sanitizer_list} -fno-sanitize-recover=all
                               -fno-omit-frame-pointer)
  if("undefined" IN_LIST imfilter_sanitizers AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # The filter calls every host routine through a pointer of the type that routine number
    # declares, and the one shared no-op (a function taking nothing) stands in every slot the
    # host left empty, in the entry table and behind five exported names. Under cdecl the
    # caller removes the arguments it pushed, so calling the no-op through any of those types
    # is how the interface is meant to work; clang's function-type check reports each such
    # call. That one check is left out; every other check of the group stays on.
    list(APPEND imfilter_sanitizer_flags -fno-sanitize=function)
  endif()
  add_compile_options(${imfilter_sanitizer_flags})
  add_link_options(${imfilter_sanitizer_flags})
  # With clang the sanitizer runtime lives in the executable, not in shared libraries, so a
  # shared library cannot be linked with every symbol resolved (src/ drops --no-undefined).
  set(IMFILTER_SANITIZED ON)
  message(STATUS "imfilter: sanitizers ${imfilter_sanitizer_list}")
endif()
# The coverage callbacks live in the fuzzer's runtime, in the executable, just the same.
if(IMFILTER_FUZZ)
  set(IMFILTER_SANITIZED ON)
endif()

# imfilter_fuzz_coverage(TARGET): in a fuzzing build, coverage instrumentation for TARGET. The
# folders that own the code under test (the filter, the reference host) call it for their
# targets, so coverage guides the fuzzer through that code only: the harness and the fixtures
# stay uninstrumented, and their checks neither dilute the feedback nor slow it. Programs that
# link the instrumented code without libFuzzer (the test suite) get the coverage callbacks'
# defaults from the sanitizer runtime.
#
# IMFILTER_FUZZ_COVERAGE=edges keeps only the edge counters of -fsanitize=fuzzer-no-link and
# leaves out its tracing of comparisons and indirect calls: the filter compares sizes and
# offsets at every byte it reads and calls a host routine for every character, and those two
# callbacks took more than half the time of a run. Without them the fuzzer learns no operands
# from comparisons (the targets' dictionaries carry the format's values instead) and runs
# several times as many inputs. The default, full, keeps both.
set(IMFILTER_FUZZ_COVERAGE "full" CACHE STRING "Fuzzing coverage: full or edges")
set_property(CACHE IMFILTER_FUZZ_COVERAGE PROPERTY STRINGS full edges)
if(NOT IMFILTER_FUZZ_COVERAGE MATCHES "^(full|edges)$")
  message(FATAL_ERROR "IMFILTER_FUZZ_COVERAGE: full or edges, not '${IMFILTER_FUZZ_COVERAGE}'")
endif()

function(imfilter_fuzz_coverage target)
  if(IMFILTER_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
    if(IMFILTER_FUZZ_COVERAGE STREQUAL "edges")
      target_compile_options(${target} PRIVATE
                             -fno-sanitize-coverage=trace-cmp,indirect-calls)
    endif()
  endif()
endfunction()

# SPDX-License-Identifier: Apache-2.0
# Builds examples/host-minimal the way a host project would and checks what it prints for a
# sample archive: against the built filter installed to a scratch prefix, or with the filter
# built from source in the same project.
#   VARIANT       package (find_package with CMAKE_PREFIX_PATH), pkg-config, or subdirectory
#                 (tests/package/subdirectory: add_subdirectory of the source tree)
#   EMULATOR      runs the programs of a cross build (wine); empty for native builds
cmake_minimum_required(VERSION 3.25)

function(run)
  cmake_parse_arguments(PARSE_ARGV 0 run "" "OUTPUT" "")
  if(run_OUTPUT)
    execute_process(COMMAND ${run_UNPARSED_ARGUMENTS} RESULT_VARIABLE status
                    OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    set(${run_OUTPUT} "${output}" PARENT_SCOPE)
  else()
    execute_process(COMMAND ${run_UNPARSED_ARGUMENTS} RESULT_VARIABLE status
                    OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  endif()
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${run_UNPARSED_ARGUMENTS}\nfailed (${status}):\n${output}\n${errors}")
  endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
set(build ${WORK_DIR}/build)
file(REMOVE_RECURSE ${WORK_DIR})

set(configure -B ${build} -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
              -DCMAKE_BUILD_TYPE=${CONFIG})
if(VARIANT STREQUAL "subdirectory")
  list(APPEND configure -S ${CONSUMER_SOURCE_DIR} -DIMFILTER_TREE=${SOURCE_TREE})
else()
  run(${CMAKE_COMMAND} --install ${IMFILTER_BUILD_DIR} --prefix ${prefix} --config ${CONFIG})
  list(APPEND configure -S ${EXAMPLE_SOURCE_DIR})
endif()
set(environment "")
if(TOOLCHAIN_FILE)
  # A cross build looks for packages only below its find roots; the prefix becomes one.
  list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE} -DCMAKE_FIND_ROOT_PATH=${prefix})
endif()
if(VARIANT STREQUAL "pkg-config")
  file(GLOB_RECURSE pc_files ${prefix}/*/imfilter.pc)
  list(GET pc_files 0 pc_file)
  get_filename_component(pc_dir ${pc_file} DIRECTORY)
  list(APPEND configure -DHOST_MINIMAL_USE_PKG_CONFIG=ON)
  set(environment PKG_CONFIG_LIBDIR=${pc_dir})
elseif(VARIANT STREQUAL "package")
  list(APPEND configure -DCMAKE_PREFIX_PATH=${prefix})
endif()
run(${CMAKE_COMMAND} -E env ${environment} ${CMAKE_COMMAND} ${configure})
run(${CMAKE_COMMAND} --build ${build})

file(GLOB_RECURSE host_program ${build}/host-minimal ${build}/host-minimal.exe)
if(VARIANT STREQUAL "pkg-config")
  # pkg-config says how to link, not where the library is found at run time.
  if(TOOLCHAIN_FILE)
    file(GLOB dlls ${prefix}/bin/*.dll)
    file(COPY ${dlls} DESTINATION ${build})
  else()
    get_filename_component(libdir ${pc_dir} DIRECTORY)
    set(environment LD_LIBRARY_PATH=${libdir})
  endif()
endif()

# The filter reads the user id, the partner and the date from the path.
set(archive ${WORK_DIR}/Archive/Messages/buddy/20070315-me.dat)
file(MAKE_DIRECTORY ${WORK_DIR}/Archive/Messages/buddy)
run(${EMULATOR} ${ARCHIVE_WRITER} ${archive} me)
run(${CMAKE_COMMAND} -E env ${environment} ${EMULATOR} ${host_program} ${archive} OUTPUT printed)

string(REPLACE "\r" "" printed "${printed}")
set(expected "Date\tUser\n03/15/2007\tme\n\nme (1:00:00 AM GMT): hi\nbuddy (1:05:09 PM GMT): yo\n")
if(NOT printed STREQUAL expected)
  message(FATAL_ERROR "host-minimal printed\n[${printed}]\nexpected\n[${expected}]")
endif()
message(STATUS "host-minimal (${VARIANT}) built and printed the archive")

# SPDX-License-Identifier: Apache-2.0
# GoogleTest for the suite. A native build uses the installed package; a cross build (the
# Windows DLL) builds it from the sources Debian's googletest package installs, with the same
# target names, since the host's libraries cannot link into Windows programs.
if(TARGET GTest::gtest_main)
  # Another folder of this build has brought it in already.
elseif(CMAKE_CROSSCOMPILING)
  set(IMFILTER_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH
      "GoogleTest sources for cross builds")
  if(NOT EXISTS ${IMFILTER_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found in ${IMFILTER_GTEST_SOURCE_DIR} "
                        "(Debian package googletest)")
  endif()
  # Its options, set for its build alone: plain variables, which its option() calls take as
  # given (policy CMP0077) instead of entries forced into the cache.
  set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
  set(INSTALL_GTEST OFF)
  set(BUILD_GMOCK ON)
  # Its build defines the GTest:: targets that the installed package would.
  add_subdirectory(${IMFILTER_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
endif()

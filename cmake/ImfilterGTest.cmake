# GoogleTest for the suite. A native build uses the installed package; a cross build (the
# Windows DLL) builds it from the sources Debian's googletest package installs, with the same
# target names, since the host's libraries cannot link into Windows programs.
if(CMAKE_CROSSCOMPILING)
  set(IMFILTER_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH
      "GoogleTest sources for cross builds")
  if(NOT EXISTS ${IMFILTER_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found in ${IMFILTER_GTEST_SOURCE_DIR} "
                        "(Debian package googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  # Its build defines the GTest:: targets that the installed package would.
  add_subdirectory(${IMFILTER_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
endif()

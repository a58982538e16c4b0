# SPDX-License-Identifier: Apache-2.0
# What `cmake --install` gives a host: the library (imfilter.dll with its import library on
# Windows, libimfilter.so on Linux), the public headers, a CMake package
# (find_package(imfilter CONFIG) -> imfilter::imfilter) and a pkg-config file imfilter.pc.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(IMFILTER_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/imfilter)

install(TARGETS imfilter EXPORT imfilterTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# filter.h for every host; the C++ description of the archive format for tools that read
# archives themselves.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/imfilter DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")

install(EXPORT imfilterTargets NAMESPACE imfilter:: DESTINATION ${IMFILTER_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/imfilterConfig.cmake.in
  ${PROJECT_BINARY_DIR}/imfilterConfig.cmake INSTALL_DESTINATION ${IMFILTER_CMAKE_DIR})
# The version file also checks the pointer size: a 64-bit host cannot load the 32-bit DLL.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/imfilterConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/imfilterConfig.cmake
              ${PROJECT_BINARY_DIR}/imfilterConfigVersion.cmake
  DESTINATION ${IMFILTER_CMAKE_DIR})

# The .pc file finds the prefix from its own place, so an installation can be moved (and
# `cmake --install --prefix` chosen after configuring).
set(IMFILTER_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(IMFILTER_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
  set(IMFILTER_PC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
else()
  file(RELATIVE_PATH IMFILTER_PC_UP /${IMFILTER_PKGCONFIG_DIR} /)
  string(REGEX REPLACE "/$" "" IMFILTER_PC_UP "${IMFILTER_PC_UP}")
  set(IMFILTER_PC_PREFIX "\${pcfiledir}/${IMFILTER_PC_UP}")
  set(IMFILTER_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(IMFILTER_PC_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
else()
  set(IMFILTER_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/imfilter.pc.in ${PROJECT_BINARY_DIR}/imfilter.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/imfilter.pc DESTINATION ${IMFILTER_PKGCONFIG_DIR})

# SPDX-License-Identifier: Apache-2.0
# libgcrypt (Debian libgcrypt20-dev) as the target Libgcrypt::Libgcrypt, found through
# pkg-config or, where that has no entry for it, libgcrypt-config. The Windows build links
# Debian's mingw build of it (libgcrypt-mingw-w64-dev) statically, so the exe carries the same
# code.
if(TARGET Libgcrypt::Libgcrypt)
  return()
endif()
add_library(Libgcrypt::Libgcrypt INTERFACE IMPORTED GLOBAL)
if(WIN32)
  find_path(LIBGCRYPT_INCLUDE_DIR gcrypt.h)
  find_library(LIBGCRYPT_LIBRARY NAMES libgcrypt.a gcrypt)
  find_library(LIBGPG_ERROR_LIBRARY NAMES libgpg-error.a gpg-error)
  if(NOT LIBGCRYPT_INCLUDE_DIR OR NOT LIBGCRYPT_LIBRARY OR NOT LIBGPG_ERROR_LIBRARY)
    message(FATAL_ERROR "imarchive.exe needs libgcrypt: apt-get install libgcrypt-mingw-w64-dev")
  endif()
  target_include_directories(Libgcrypt::Libgcrypt SYSTEM INTERFACE ${LIBGCRYPT_INCLUDE_DIR})
  target_link_libraries(Libgcrypt::Libgcrypt INTERFACE ${LIBGCRYPT_LIBRARY}
                        ${LIBGPG_ERROR_LIBRARY} ws2_32)
  return()
endif()
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(LIBGCRYPT QUIET IMPORTED_TARGET libgcrypt)
endif()
if(LIBGCRYPT_FOUND)
  target_link_libraries(Libgcrypt::Libgcrypt INTERFACE PkgConfig::LIBGCRYPT)
  return()
endif()
find_program(LIBGCRYPT_CONFIG libgcrypt-config)
if(NOT LIBGCRYPT_CONFIG)
  message(FATAL_ERROR "imarchive needs libgcrypt: apt-get install libgcrypt20-dev")
endif()
execute_process(COMMAND ${LIBGCRYPT_CONFIG} --cflags OUTPUT_VARIABLE LIBGCRYPT_CFLAGS
                OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${LIBGCRYPT_CONFIG} --libs OUTPUT_VARIABLE LIBGCRYPT_LIBS
                OUTPUT_STRIP_TRAILING_WHITESPACE)
separate_arguments(LIBGCRYPT_CFLAGS)
separate_arguments(LIBGCRYPT_LIBS)
target_compile_options(Libgcrypt::Libgcrypt INTERFACE ${LIBGCRYPT_CFLAGS})
target_link_libraries(Libgcrypt::Libgcrypt INTERFACE ${LIBGCRYPT_LIBS})

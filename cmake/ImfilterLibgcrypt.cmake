# SPDX-License-Identifier: Apache-2.0
# libgcrypt (with libgpg-error, which it needs) as one imported target, Libgcrypt::Libgcrypt.
#   Linux:   Debian's libgcrypt20-dev, found through pkg-config or, where that has no entry
#            for it, libgcrypt-config.
#   Windows: Debian's mingw build (libgcrypt-mingw-w64-dev, libgpg-error-mingw-w64-dev),
#            linked through their import libraries, so that the program loads
#            libgcrypt-20.dll and libgpg-error-0.dll at run time. Both are under the LGPL: as
#            DLLs beside the program, a user may put builds of their own in their place, which
#            the static libraries would not allow without the program's object files.
#            The target's property IMFILTER_DLLS names the two DLLs, to be put beside the
#            program in the build tree and the installation.
include_guard(GLOBAL)

if(TARGET Libgcrypt::Libgcrypt)
  return()
endif()

if(WIN32)
  find_path(IMFILTER_LIBGCRYPT_INCLUDE_DIR gcrypt.h)
  find_library(IMFILTER_LIBGCRYPT_IMPORT_LIBRARY NAMES libgcrypt.dll.a)
  find_library(IMFILTER_LIBGPG_ERROR_IMPORT_LIBRARY NAMES libgpg-error.dll.a)
  # The DLLs are in the bin folder beside the lib folder of the mingw root.
  get_filename_component(libgcrypt_root "${IMFILTER_LIBGCRYPT_IMPORT_LIBRARY}" DIRECTORY)
  get_filename_component(libgcrypt_root "${libgcrypt_root}" DIRECTORY)
  find_file(IMFILTER_LIBGCRYPT_DLL libgcrypt-20.dll HINTS "${libgcrypt_root}/bin"
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  find_file(IMFILTER_LIBGPG_ERROR_DLL libgpg-error-0.dll HINTS "${libgcrypt_root}/bin"
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  foreach(part IMFILTER_LIBGCRYPT_INCLUDE_DIR IMFILTER_LIBGCRYPT_IMPORT_LIBRARY
               IMFILTER_LIBGPG_ERROR_IMPORT_LIBRARY IMFILTER_LIBGCRYPT_DLL
               IMFILTER_LIBGPG_ERROR_DLL)
    if(NOT ${part})
      message(FATAL_ERROR "imarchive.exe needs libgcrypt's DLLs (${part} not found): "
                          "apt-get install libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev")
    endif()
  endforeach()
  add_library(Libgcrypt::Libgcrypt INTERFACE IMPORTED GLOBAL)
  target_include_directories(Libgcrypt::Libgcrypt SYSTEM INTERFACE ${IMFILTER_LIBGCRYPT_INCLUDE_DIR})
  target_link_libraries(Libgcrypt::Libgcrypt INTERFACE ${IMFILTER_LIBGCRYPT_IMPORT_LIBRARY}
                                                      ${IMFILTER_LIBGPG_ERROR_IMPORT_LIBRARY})
  set_property(TARGET Libgcrypt::Libgcrypt PROPERTY
               IMFILTER_DLLS ${IMFILTER_LIBGCRYPT_DLL} ${IMFILTER_LIBGPG_ERROR_DLL})
  return()
endif()

find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(LIBGCRYPT QUIET IMPORTED_TARGET GLOBAL libgcrypt)
endif()
add_library(Libgcrypt::Libgcrypt INTERFACE IMPORTED GLOBAL)
if(LIBGCRYPT_FOUND)
  target_link_libraries(Libgcrypt::Libgcrypt INTERFACE PkgConfig::LIBGCRYPT)
  return()
endif()
find_program(IMFILTER_LIBGCRYPT_CONFIG libgcrypt-config)
if(NOT IMFILTER_LIBGCRYPT_CONFIG)
  message(FATAL_ERROR "imarchive needs libgcrypt: apt-get install libgcrypt20-dev")
endif()
execute_process(COMMAND ${IMFILTER_LIBGCRYPT_CONFIG} --cflags OUTPUT_VARIABLE LIBGCRYPT_CFLAGS
                OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${IMFILTER_LIBGCRYPT_CONFIG} --libs OUTPUT_VARIABLE LIBGCRYPT_LIBS
                OUTPUT_STRIP_TRAILING_WHITESPACE)
separate_arguments(LIBGCRYPT_CFLAGS)
separate_arguments(LIBGCRYPT_LIBS)
target_compile_options(Libgcrypt::Libgcrypt INTERFACE ${LIBGCRYPT_CFLAGS})
target_link_libraries(Libgcrypt::Libgcrypt INTERFACE ${LIBGCRYPT_LIBS})

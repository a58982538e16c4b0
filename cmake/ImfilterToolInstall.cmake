# SPDX-License-Identifier: Apache-2.0
# What `cmake --install` adds for imarchive: the program in bin (on Windows beside
# imfilter.dll and libgcrypt's two DLLs, with the tz database it reads when the build names
# one), and on Linux its manual page and bash completion. Included from tools/ once the
# imarchive target exists, with IMARCHIVE_MAN_PAGE and IMARCHIVE_BASH_COMPLETION set (the
# files the program wrote).
include(GNUInstallDirs)

# The installed program finds the installed library from its own place, wherever the prefix
# is: $ORIGIN and the way from the bin folder to the lib folder. The build tree's paths are
# replaced on installation. A system package puts the library where the dynamic linker
# looks anyway, and Debian's policy asks for no search path then: it turns this off.
option(IMARCHIVE_INSTALL_RUNPATH "Give the installed imarchive a RUNPATH to the installed library" ON)
if(NOT WIN32 AND IMARCHIVE_INSTALL_RUNPATH)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(IMARCHIVE_LIBRARY_PATH "${CMAKE_INSTALL_LIBDIR}")
  else()
    file(RELATIVE_PATH IMARCHIVE_LIBRARY_UP /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
    set(IMARCHIVE_LIBRARY_PATH "$ORIGIN/${IMARCHIVE_LIBRARY_UP}")
  endif()
  set_target_properties(imarchive PROPERTIES INSTALL_RPATH "${IMARCHIVE_LIBRARY_PATH}")
endif()
install(TARGETS imarchive RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(WIN32)
  get_target_property(IMARCHIVE_LIBGCRYPT_DLLS Libgcrypt::Libgcrypt IMFILTER_DLLS)
  install(FILES ${IMARCHIVE_LIBGCRYPT_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The folder goes in under its own name, beside imarchive.exe.
  if(IMFILTER_CROSS_TZDATA_DIR)
    install(DIRECTORY ${IMFILTER_CROSS_TZDATA_DIR} DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
else()
  install(FILES ${IMARCHIVE_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${IMARCHIVE_BASH_COMPLETION}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME imarchive)
endif()

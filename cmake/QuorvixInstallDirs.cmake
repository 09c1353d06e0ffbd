# Where cmake --install, the release archive and the Debian package put
# things. On Linux the module goes to a plugin folder under lib/; a Windows
# release keeps the DLL in bin/ and its documents at the top of the archive.
# Where the distribution is multiarch (Debian), the architecture's own
# library folder is used whatever the prefix, so that one install tree serves
# `cmake --install`, the archive and the Debian package alike.
# Settled before the targets, so that the host tool can be built to look for
# the installed module.
if(NOT WIN32)
  if(CMAKE_LIBRARY_ARCHITECTURE)
    set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH "Object code libraries (LIBDIR)")
  endif()
  # Debian's place for a package's documents and its copyright file.
  set(CMAKE_INSTALL_DOCDIR share/doc/quorvix CACHE PATH "Documentation root (DOCDIR)")
endif()
include(GNUInstallDirs)
if(WIN32)
  set(_plugin_dir ${CMAKE_INSTALL_BINDIR})
  set(QUORVIX_INSTALL_DOCS_DIR .)
else()
  set(_plugin_dir ${CMAKE_INSTALL_LIBDIR}/quorvix)
  set(QUORVIX_INSTALL_DOCS_DIR ${CMAKE_INSTALL_DOCDIR})
endif()
set(QUORVIX_INSTALL_PLUGINDIR ${_plugin_dir} CACHE STRING "Where cmake --install puts Quorvix.rpi")
set(QUORVIX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quorvix)

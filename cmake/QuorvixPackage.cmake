# The release archive (cpack: a ZIP on Windows, a .tar.gz elsewhere) and the
# Debian package (cpack -G DEB), both made of the install tree.
if(WIN32)
  math(EXPR _bits "${CMAKE_SIZEOF_VOID_P} * 8")
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win${_bits})
  set(_archive_suffix .zip)
else()
  set(CPACK_GENERATOR TGZ)
  set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
  set(_archive_suffix .tar.gz)
endif()
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
set(QUORVIX_ARCHIVE ${CPACK_PACKAGE_FILE_NAME}${_archive_suffix})
set(CPACK_PACKAGE_VENDOR "The Quorvix developers")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/CPackOptions.cmake)

# The Debian package: quorvix_<version>_<arch>.deb, installed under /usr (its
# generator's own prefix) with the tree above, its dependencies found by
# dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_NAME quorvix)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUORVIX_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Scale2x render plugin for 16-bit frames")
# (CPackDeb indents each line and writes the empty one as " .")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quorvix is a render plugin: a small dynamic library (Quorvix.rpi) that a
host application, such as an emulator or an image tool, loads at run time
and calls once per frame to enlarge a frame of 16-bit pixels to twice its
width and height with the Scale2x rule.

This package holds the module, the header render_plugin.h, and a CMake
package and a pkg-config file for a host's build")
if(TARGET quorvix-host)
  string(APPEND CPACK_DEBIAN_PACKAGE_DESCRIPTION ", and quorvix-host,
which enlarges PNG and GIF images with any render plugin module and checks
that a module keeps the plugin contract.")
else()
  string(APPEND CPACK_DEBIAN_PACKAGE_DESCRIPTION ".")
endif()
# The package's architecture is the target's, by Debian's name for the
# library folder's triplet (amd64 for x86_64-linux-gnu, arm64, armhf, i386).
# A cross build holds the module alone, which needs no library, so there are
# no dependencies to look up.
set(QUORVIX_DEB_ARCHITECTURE "")
find_program(QUORVIX_DPKG_ARCHITECTURE dpkg-architecture)
if(NOT WIN32 AND QUORVIX_DPKG_ARCHITECTURE AND CMAKE_LIBRARY_ARCHITECTURE)
  execute_process(COMMAND ${QUORVIX_DPKG_ARCHITECTURE} -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
                  OUTPUT_VARIABLE QUORVIX_DEB_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${QUORVIX_DEB_ARCHITECTURE})
endif()
if(CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
endif()
set(QUORVIX_DEB ${CPACK_DEBIAN_PACKAGE_NAME}_${PROJECT_VERSION}_${QUORVIX_DEB_ARCHITECTURE}.deb)
include(CPack)

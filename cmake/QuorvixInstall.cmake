# What is installed (cmake --install, and so the release archive and the
# Debian package): the module, the public header, the README and the manual
# under docs/ (the README's links stay good in the installed tree), the
# licence, a CMake package and, on Linux, a pkg-config file, Debian's changelog and
# quorvix-host. QUORVIX_RELEASE_FILES lists the files, relative to the
# prefix, for the checks that read the install tree and the packages.
install(TARGETS quorvix LIBRARY DESTINATION ${QUORVIX_INSTALL_PLUGINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/render_plugin.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
set(QUORVIX_RELEASE_FILES
    ${QUORVIX_INSTALL_PLUGINDIR}/$<TARGET_FILE_NAME:quorvix>
    ${CMAKE_INSTALL_INCLUDEDIR}/render_plugin.h
    ${QUORVIX_INSTALL_CMAKEDIR}/QuorvixConfig.cmake
    ${QUORVIX_INSTALL_CMAKEDIR}/QuorvixConfigVersion.cmake)

# The manual's pages and the pictures they show, beside the README.
file(GLOB _manual RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/docs/*.md ${PROJECT_SOURCE_DIR}/docs/*.png)
list(TRANSFORM _manual PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE _manual_files)
install(FILES ${_manual_files} DESTINATION ${QUORVIX_INSTALL_DOCS_DIR}/docs)
if(WIN32)
  list(APPEND QUORVIX_RELEASE_FILES ${_manual})
else()
  list(TRANSFORM _manual PREPEND ${QUORVIX_INSTALL_DOCS_DIR}/)
  list(APPEND QUORVIX_RELEASE_FILES ${_manual})
endif()

# (also the changelog's signature)
set(QUORVIX_DEB_MAINTAINER "The Quorvix developers <quorvix@example.org>" CACHE STRING
    "Maintainer field of the Debian package")
if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${QUORVIX_INSTALL_DOCS_DIR})
  list(APPEND QUORVIX_RELEASE_FILES README.md LICENSE)
else()
  # The licence under the name Debian gives it.
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${QUORVIX_INSTALL_DOCS_DIR})
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${QUORVIX_INSTALL_DOCS_DIR} RENAME copyright)
  # A Debian package's changelog, compressed without a time stamp.
  find_program(QUORVIX_GZIP gzip REQUIRED)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_BINARY_DIR}/package-files/changelog @ONLY)
  execute_process(COMMAND ${QUORVIX_GZIP} -9nf ${CMAKE_BINARY_DIR}/package-files/changelog
                  COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${CMAKE_BINARY_DIR}/package-files/changelog.gz DESTINATION ${QUORVIX_INSTALL_DOCS_DIR})
  list(APPEND QUORVIX_RELEASE_FILES ${QUORVIX_INSTALL_DOCS_DIR}/README.md
       ${QUORVIX_INSTALL_DOCS_DIR}/copyright ${QUORVIX_INSTALL_DOCS_DIR}/changelog.gz)
endif()
if(TARGET quorvix-host)
  install(TARGETS quorvix-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  list(APPEND QUORVIX_RELEASE_FILES ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:quorvix-host>)
endif()

# For a host's build: a CMake package (find_package(Quorvix 1.0 CONFIG)) and,
# on Linux, a pkg-config file. Both find the header and the module relative
# to where they are installed, so the tree can be moved.
include(CMakePackageConfigHelpers)
set(QUORVIX_MODULE_FILE_NAME Quorvix.rpi)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/QuorvixConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package-files/QuorvixConfig.cmake
  INSTALL_DESTINATION ${QUORVIX_INSTALL_CMAKEDIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR QUORVIX_INSTALL_PLUGINDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package-files/QuorvixConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package-files/QuorvixConfig.cmake
              ${CMAKE_BINARY_DIR}/package-files/QuorvixConfigVersion.cmake
        DESTINATION ${QUORVIX_INSTALL_CMAKEDIR})
if(NOT WIN32)
  # From <prefix>/<libdir>/pkgconfig back up to <prefix>.
  string(REGEX REPLACE "[^/]+" ".." QUORVIX_PC_TO_PREFIX "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/quorvix.pc.in ${CMAKE_BINARY_DIR}/package-files/quorvix.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/package-files/quorvix.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  list(APPEND QUORVIX_RELEASE_FILES ${CMAKE_INSTALL_LIBDIR}/pkgconfig/quorvix.pc)
endif()

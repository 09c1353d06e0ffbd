# Read by cpack for each generator: the Debian package holds stripped
# programs, as Debian's policy asks; the archives keep the files as built.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_STRIP_FILES ON)
endif()

# Cross-built Windows programs run under wine, through a wrapper
# (wine-run.sh.in) that keeps one booted prefix per build tree.
if(WIN32 AND CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(QUORVIX_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  if(QUORVIX_WINEARCH STREQUAL "win64")
    set(QUORVIX_WINE_LOADER /usr/lib/wine/wine64)
  else()
    set(QUORVIX_WINE_LOADER /usr/lib/wine/wine)
  endif()
  # Where the kernel runs no 32-bit code, neither does the 32-bit loader: the
  # Windows programs are then built but not run (the 32-bit DLL is tested
  # through the x86-32 preset's own PE loader instead).
  execute_process(COMMAND ${QUORVIX_WINE_LOADER} --version RESULT_VARIABLE _wine_rc
                  OUTPUT_VARIABLE _wine_version ERROR_VARIABLE _wine_error
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
  if(_wine_rc EQUAL 0)
    set(QUORVIX_WINE_RUNS ON)
    message(STATUS "Windows test programs run under ${QUORVIX_WINE_LOADER} (${_wine_version})")
  else()
    set(QUORVIX_WINE_RUNS OFF)
    message(STATUS "${QUORVIX_WINE_LOADER} does not run here (${_wine_rc}${_wine_error}): "
                   "Windows test programs are built, not run")
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                                  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
                 @ONLY)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
endif()

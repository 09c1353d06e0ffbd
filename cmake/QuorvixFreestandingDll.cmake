# quorvix_freestanding_dll_script(file): writes the linker's own script for
# DLLs less the import list's terminator, which it writes even when nothing
# is imported: linked with it, a DLL that imports nothing has no .idata and
# so no import directory at all.
function(quorvix_freestanding_dll_script file)
  execute_process(COMMAND ${CMAKE_LINKER} --verbose --shared OUTPUT_VARIABLE ld_verbose
                  RESULT_VARIABLE ld_rc)
  string(REGEX MATCH "\n=+\n(.*)\n=+\n" script "${ld_verbose}")
  set(script "${CMAKE_MATCH_1}")
  set(import_terminator "LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);")
  string(FIND "${script}" "${import_terminator}" at)
  if(NOT ld_rc EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "${CMAKE_LINKER} --verbose --shared: no DLL script with an import terminator to drop")
  endif()
  string(REPLACE "${import_terminator}" "" script "${script}")
  file(WRITE ${file} "${script}")
endfunction()

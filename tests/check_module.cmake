# Reads the built module's tables and code with objdump:
#   every build: exactly RenderPluginGetInfo and RenderPluginOutput exported
#   (or the EXPORTS given),
#   and the code of each kernel the build carries (its CODE patterns in
#   cmake/QuorvixKernels.cmake, e.g. MMX's pcmpeqw on %mm registers and emms
#   in a 32-bit x86 build);
#   Linux: no library needed (no NEEDED entry), and registers of a kernel's
#   instruction set used only by its functions and those of wider kernels
#   (CONFINED: AVX registers only in the AVX2 and AVX-512 kernels);
#   Windows: freestanding (no import directory, no TLS directory, and an entry
#   point, if any, that only returns TRUE);
#   WebAssembly (llvm-objdump): no import section, no start function and no
#   global constructors (which wasm-ld would run before every export).
# A sanitizer build inlines less, so the kernels' helpers show up as
# functions of their own under other names: its code is not read.
# Usage: cmake -DMODULE=file -DOBJDUMP=objdump -DARCH=x86_64 -DSYSTEM=Linux
#              -DKERNELS=a,b [-DSANITIZED=sanitizers] [-DEXPORTS=a,b]
#              -P check_module.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/QuorvixKernels.cmake)
string(REPLACE "," ";" kernels "${KERNELS}")
set(expected_exports RenderPluginGetInfo RenderPluginOutput)
if(EXPORTS)
  string(REPLACE "," ";" expected_exports "${EXPORTS}")
endif()
set(WINDOWS OFF)
if(SYSTEM STREQUAL "Windows")
  set(WINDOWS ON)
endif()
set(WASM OFF)
if(ARCH MATCHES "^wasm")
  set(WASM ON)
endif()

# read_module(out args...): what objdump prints for the module with `args`;
# a failure ends the check.
function(read_module out)
  execute_process(COMMAND ${OBJDUMP} ${ARGN} ${MODULE} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " args)
    message(FATAL_ERROR "${OBJDUMP} ${args} ${MODULE} failed")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
set(failures "")

if(WINDOWS)
  read_module(headers -p)
  # Export names: lines like "\t[   0] RenderPluginGetInfo" after the name
  # pointer table's heading.
  string(REGEX REPLACE ".*\\[Ordinal/Name Pointer\\] Table[^\n]*\n" "" names "${headers}")
  string(REGEX MATCHALL "\t\\[ *[0-9]+\\] [A-Za-z_@0-9]+" entries "${names}")
  set(exports "")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE ".*\\] " "" name "${entry}")
    list(APPEND exports ${name})
  endforeach()
  # Nothing to import and no thread-local storage: the directories are empty
  # and no DLL is named.
  foreach(entry IN ITEMS "1;Import Directory;an import directory"
                         "9;Thread Storage Directory;a TLS directory")
    list(GET entry 0 index)
    list(GET entry 1 heading)
    list(GET entry 2 what)
    if(NOT headers MATCHES "\nEntry ${index} 0+ 0+ ${heading}")
      string(REGEX MATCH "\nEntry ${index} [^\n]*" line "${headers}")
      string(STRIP "${line}" line)
      list(APPEND failures "has ${what} (${line})")
    endif()
  endforeach()
  string(REGEX MATCHALL "DLL Name: [^\n]+" dlls "${headers}")
  if(dlls)
    list(JOIN dlls ", " dlls)
    list(APPEND failures "imports (${dlls})")
  endif()
  # The entry point, if there is one, returns TRUE and does nothing else
  # (a 32-bit one pops its three stdcall arguments).
  string(REGEX MATCH "AddressOfEntryPoint\t([0-9a-f]+)" _ "${headers}")
  set(entry_rva "${CMAKE_MATCH_1}")
  string(REGEX MATCH "ImageBase\t\t([0-9a-f]+)" _ "${headers}")
  set(image_base "${CMAKE_MATCH_1}")
  if(entry_rva STREQUAL "" OR image_base STREQUAL "")
    list(APPEND failures "no AddressOfEntryPoint or ImageBase in the headers")
  elseif(NOT entry_rva MATCHES "^0+$")
    math(EXPR start "0x${image_base} + 0x${entry_rva}" OUTPUT_FORMAT HEXADECIMAL)
    math(EXPR stop "${start} + 16" OUTPUT_FORMAT HEXADECIMAL)
    read_module(entry_code -d --no-show-raw-insn --start-address=${start} --stop-address=${stop})
    if(NOT entry_code MATCHES ":[ \t]+mov +[$]0x1,%eax\n[^\n]*:[ \t]+ret( +[$]0xc)? *\n")
      list(APPEND failures "the entry point does more than return TRUE:\n${entry_code}")
    endif()
  endif()
  message(STATUS "entry point: ${entry_rva}")
elseif(WASM)
  read_module(headers -h)
  foreach(section IN ITEMS IMPORT START)
    if(headers MATCHES "\n +[0-9]+ ${section} ")
      list(APPEND failures "has a${section} section")
    endif()
  endforeach()
  # The export section, which llvm-objdump shows only as bytes (16 to a
  # line): a count, then for each export its name's length, the name, a kind
  # and an index, the numbers as LEB128.
  read_module(dump -s -j EXPORT)
  string(REGEX MATCHALL "\n [0-9a-f]+ [^\n]+" rows "${dump}")
  set(bytes "")
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "^\n [0-9a-f]+ " "" row "${row}")
    string(SUBSTRING "${row}" 0 35 row)  # the four groups of hex digits
    string(REGEX MATCHALL "[0-9a-f][0-9a-f]" pairs "${row}")
    list(APPEND bytes ${pairs})
  endforeach()
  set(at 0)
  macro(read_number out)
    set(${out} 0)
    set(shift 0)
    set(byte 128)
    while(byte GREATER_EQUAL 128)
      list(GET bytes ${at} byte)
      math(EXPR byte "0x${byte}")
      math(EXPR ${out} "${${out}} + ((${byte} & 127) << ${shift})")
      math(EXPR shift "${shift} + 7")
      math(EXPR at "${at} + 1")
    endwhile()
  endmacro()
  set(exports "")
  read_number(count)
  foreach(i RANGE 1 ${count})  # (a module exports at least the entry points)
    read_number(length)
    set(name "")
    foreach(j RANGE 1 ${length})
      list(GET bytes ${at} byte)
      math(EXPR byte "0x${byte}")
      string(ASCII ${byte} char)
      string(APPEND name "${char}")
      math(EXPR at "${at} + 1")
    endforeach()
    math(EXPR at "${at} + 1")  # the kind
    read_number(index)
    list(APPEND exports ${name})
  endforeach()
else()
  read_module(table -T)
  # Defined global symbols: a section other than *UND* and global binding.
  string(REGEX MATCHALL "\n[0-9a-f]+ g[^\n]*" lines "${table}")
  set(exports "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "\\*UND\\*")
      string(REGEX REPLACE ".* " "" name "${line}")
      list(APPEND exports ${name})
    endif()
  endforeach()
  # The module loads into any process: it names no library, not even libc.
  if(NOT SANITIZED)
    read_module(headers -p)
    string(REGEX MATCHALL "NEEDED +[^\n]+" needed "${headers}")
    if(needed)
      list(JOIN needed ", " needed)
      list(APPEND failures "needs libraries (${needed})")
    endif()
  endif()
endif()

# The code of each kernel the build carries.
set(code "")
if(NOT SANITIZED)
  read_module(code -d --no-show-raw-insn)
endif()
if(WASM AND code MATCHES "<(__wasm_call_ctors|_GLOBAL__sub_I[^>\n]*|__cxx_global_var_init[^>\n]*)>:")
  list(APPEND failures "has global constructors (${CMAKE_MATCH_1})")
endif()
foreach(kernel IN LISTS kernels)
  quorvix_kernel_get(patterns ${kernel} CODE ${ARCH} ${SYSTEM})
  foreach(pattern IN LISTS patterns)
    if(code AND NOT code MATCHES "${pattern}")
      string(STRIP "${pattern}" shown)
      list(APPEND failures "no ${shown} in the code (the ${kernel} kernel)")
    endif()
  endforeach()
endforeach()

# The module keeps the target's baseline: a kernel's CONFINED registers
# appear only in its functions and those of wider kernels, reached by
# run-time choice. (Read where the module names its functions: not in the
# stripped DLL.)
if(NOT WINDOWS)
  string(REGEX MATCHALL "<[^>\n]+>:\n\n?([^\n]+\n)+" functions "${code}")
  quorvix_kernels(arch_kernels ${ARCH})
  set(wider "")
  list(REVERSE arch_kernels)
  foreach(kernel IN LISTS arch_kernels)
    quorvix_kernel_get(suffix ${kernel} FUNCTIONS ${ARCH} ${SYSTEM})
    list(APPEND wider ${suffix})
    quorvix_kernel_get(registers ${kernel} CONFINED ${ARCH} ${SYSTEM})
    if(NOT registers)
      continue()
    endif()
    list(JOIN wider "|" owners)
    foreach(function IN LISTS functions)
      if(function MATCHES "${registers}" AND NOT function MATCHES "^<[^>]*_(${owners})")
        string(REGEX MATCH "^<[^>]+>" name "${function}")
        list(APPEND failures "${name} uses the ${kernel} kernel's registers (${registers}) outside the kernels that may")
      endif()
    endforeach()
  endforeach()
endif()

list(SORT exports)
list(SORT expected_exports)
message(STATUS "exports: ${exports}")
if(NOT exports STREQUAL expected_exports)
  list(JOIN expected_exports ", " expected)
  list(APPEND failures "exports [${exports}] instead of exactly ${expected}")
endif()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "${MODULE}:\n  ${text}")
endif()
message(STATUS "1 passed, 0 failed")

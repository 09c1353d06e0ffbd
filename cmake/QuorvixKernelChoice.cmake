# The architecture this build targets, in the kernel table's names
# (QUORVIX_ARCH: x86, x86_64, arm, aarch64 or the processor's own name), and
# which row kernels the module carries (QUORVIX_KERNELS). The scaler picks
# the widest of them that the processor runs; tests reach every one.
include(${CMAKE_CURRENT_LIST_DIR}/QuorvixKernels.cmake)

set(QUORVIX_X86 OFF)
set(QUORVIX_ARM OFF)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86|X86|x86_64|AMD64|amd64)$")
  set(QUORVIX_X86 ON)
  set(QUORVIX_ARCH x86)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(QUORVIX_ARCH x86_64)
  endif()
# 64-bit ARM, and 32-bit ARM from ARMv7 on.
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64|armv7.*|armv8.*)$")
  set(QUORVIX_ARM ON)
  set(QUORVIX_ARCH arm)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(QUORVIX_ARCH aarch64)
  endif()
else()
  string(TOLOWER ${CMAKE_SYSTEM_PROCESSOR} QUORVIX_ARCH)
endif()
quorvix_kernels(QUORVIX_ARCH_KERNELS ${QUORVIX_ARCH})

# By default every kernel of the architecture that the compiler can build
# (each compiled with its instruction set for its own file only, and chosen
# at run time), e.g. AVX-512 only where the compiler knows it.
include(CheckCXXCompilerFlag)
set(_default_kernels "")
foreach(kernel IN LISTS QUORVIX_ARCH_KERNELS)
  quorvix_kernel_get(options ${kernel} OPTIONS ${QUORVIX_ARCH} ${CMAKE_SYSTEM_NAME})
  if(options)
    list(JOIN options " " options)
    check_cxx_compiler_flag("${options}" QUORVIX_COMPILER_BUILDS_${kernel})
    if(NOT QUORVIX_COMPILER_BUILDS_${kernel})
      continue()
    endif()
  endif()
  list(APPEND _default_kernels ${kernel})
endforeach()
get_property(_known_kernels GLOBAL PROPERTY QUORVIX_KERNEL_NAMES)
list(JOIN _known_kernels " " _known)
set(QUORVIX_KERNELS "${_default_kernels}" CACHE STRING "Row kernels to build, from: ${_known}")

if(QUORVIX_KERNELS STREQUAL "")
  message(FATAL_ERROR "QUORVIX_KERNELS names no kernel")
endif()
foreach(kernel IN LISTS QUORVIX_KERNELS)
  if(NOT kernel IN_LIST _known_kernels)
    message(FATAL_ERROR "QUORVIX_KERNELS: unknown kernel '${kernel}' (known: ${_known})")
  endif()
  if(NOT kernel IN_LIST QUORVIX_ARCH_KERNELS)
    get_property(archs GLOBAL PROPERTY QUORVIX_KERNEL_${kernel}_ARCH)
    list(JOIN archs ", " archs)
    message(FATAL_ERROR "QUORVIX_KERNELS: '${kernel}' is built for ${archs}, not ${QUORVIX_ARCH}")
  endif()
endforeach()

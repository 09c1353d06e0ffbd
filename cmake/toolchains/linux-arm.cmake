# What the two ARM Linux toolchain files share; they set QUORVIX_ARM_TRIPLET,
# QUORVIX_QEMU (the qemu-user program) and QUORVIX_QEMU_DEFAULT_CPU first.
#
# The compiler is clang, with the GCC cross toolchain's target libraries,
# linker and sysroot: Debian's GCC cross compilers cannot be installed beside
# gcc-multilib, which the x86-32 preset needs.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET ${QUORVIX_ARM_TRIPLET})
set(CMAKE_CXX_COMPILER_TARGET ${QUORVIX_ARM_TRIPLET})
set(QUORVIX_SYSROOT /usr/${QUORVIX_ARM_TRIPLET})

set(CMAKE_FIND_ROOT_PATH ${QUORVIX_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs run under qemu-user with the cross sysroot as their root for the
# dynamic loader and libraries; tests/ adds runs on other processor models.
find_program(QUORVIX_QEMU_ARM ${QUORVIX_QEMU} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORVIX_QEMU_ARM} -L ${QUORVIX_SYSROOT} -cpu ${QUORVIX_QEMU_DEFAULT_CPU})

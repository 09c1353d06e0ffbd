# 64-bit ARM Linux (AArch64) with Debian's cross toolchain. Advanced SIMD
# (NEON) is part of every ARMv8-A processor, so the NEON kernel is always
# there and always chosen. Programs run under qemu-user with the cross
# sysroot as their root for the dynamic loader and libraries; the processor
# model is chosen per test (see tests/).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

# The compiler is clang, with the GCC cross toolchain's target libraries,
# linker and sysroot: Debian's GCC cross compilers cannot be installed beside
# gcc-multilib, which the x86-32 preset needs.
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)
set(QUORVIX_SYSROOT /usr/aarch64-linux-gnu)

set(CMAKE_FIND_ROOT_PATH ${QUORVIX_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(QUORVIX_QEMU_ARM qemu-aarch64-static REQUIRED)
# The whole suite runs on a Cortex-A72 (Raspberry Pi 4); tests/ adds runs on
# other models.
set(QUORVIX_QEMU_DEFAULT_CPU cortex-a72)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORVIX_QEMU_ARM} -L ${QUORVIX_SYSROOT} -cpu ${QUORVIX_QEMU_DEFAULT_CPU})

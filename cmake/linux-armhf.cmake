# 32-bit ARM Linux (ARMv7-A, hard-float) with Debian's cross toolchain, at
# the distribution's baseline (VFPv3-D16, Thumb-2), which promises no NEON:
# only the NEON kernel's own file is compiled for NEON, and the kernel is
# chosen at run time from the processor's capabilities in the auxiliary
# vector. Programs run under qemu-user with the cross sysroot as their root;
# the processor model is chosen per test (see tests/).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)

# The compiler is clang, with the GCC cross toolchain's target libraries,
# linker and sysroot: Debian's GCC cross compilers cannot be installed beside
# gcc-multilib, which the x86-32 preset needs.
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET arm-linux-gnueabihf)
set(CMAKE_CXX_COMPILER_TARGET arm-linux-gnueabihf)
# Debian armhf's baseline, as its own GCC defaults to.
set(CMAKE_C_FLAGS_INIT "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard -mthumb")
set(CMAKE_CXX_FLAGS_INIT "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard -mthumb")
set(QUORVIX_SYSROOT /usr/arm-linux-gnueabihf)

set(CMAKE_FIND_ROOT_PATH ${QUORVIX_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(QUORVIX_QEMU_ARM qemu-arm-static REQUIRED)
# The whole suite runs on a Cortex-A7 (Raspberry Pi 2); tests/ adds runs on
# other models, one of them without NEON.
set(QUORVIX_QEMU_DEFAULT_CPU cortex-a7)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORVIX_QEMU_ARM} -L ${QUORVIX_SYSROOT} -cpu ${QUORVIX_QEMU_DEFAULT_CPU})

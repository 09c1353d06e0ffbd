# 32-bit ARM Linux (ARMv7-A, hard-float) with Debian's cross toolchain, at
# the distribution's baseline (VFPv3-D16, Thumb-2), which promises no NEON:
# only the NEON kernel's own file is compiled for NEON, and the kernel is
# chosen at run time from the processor's capabilities in the auxiliary
# vector. Programs run under qemu-user; the whole suite runs on a Cortex-A7
# (Raspberry Pi 2), and tests/ adds other models, one of them without NEON.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(QUORVIX_ARM_TRIPLET arm-linux-gnueabihf)
set(QUORVIX_QEMU qemu-arm-static)
set(QUORVIX_QEMU_DEFAULT_CPU cortex-a7)
# Debian armhf's baseline, as its own GCC defaults to.
set(CMAKE_C_FLAGS_INIT "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard -mthumb")
set(CMAKE_CXX_FLAGS_INIT "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard -mthumb")
include(${CMAKE_CURRENT_LIST_DIR}/linux-arm.cmake)

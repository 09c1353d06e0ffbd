# 64-bit ARM Linux (AArch64) with Debian's cross toolchain. Advanced SIMD
# (NEON) is part of every ARMv8-A processor, so the NEON kernel is always
# there and always chosen. Programs run under qemu-user; the whole suite runs
# on a Cortex-A72 (Raspberry Pi 4), and tests/ adds other models.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QUORVIX_ARM_TRIPLET aarch64-linux-gnu)
set(QUORVIX_QEMU qemu-aarch64-static)
set(QUORVIX_QEMU_DEFAULT_CPU cortex-a72)
include(${CMAKE_CURRENT_LIST_DIR}/linux-arm.cmake)

# Cross-build for 64-bit Windows with MinGW-w64; tests run under wine in a
# 64-bit prefix. The module runs on any x86-64 processor (SSE2); wider kernels
# are chosen at run time.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QUORVIX_MINGW_TRIPLET x86_64-w64-mingw32)
set(QUORVIX_WINEARCH win64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)

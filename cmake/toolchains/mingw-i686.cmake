# Cross-build for 32-bit Windows with MinGW-w64; tests run under wine in a
# 32-bit prefix.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QUORVIX_MINGW_TRIPLET i686-w64-mingw32)
set(QUORVIX_WINEARCH win32)
# The module runs on any processor with MMX; wider kernels are chosen at run
# time.
set(CMAKE_C_FLAGS_INIT "-march=pentium-mmx -mtune=generic")
set(CMAKE_CXX_FLAGS_INIT "-march=pentium-mmx -mtune=generic")
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)

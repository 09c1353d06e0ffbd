# What the two MinGW-w64 toolchain files share; they set QUORVIX_MINGW_TRIPLET
# (i686-w64-mingw32 or x86_64-w64-mingw32) and QUORVIX_WINEARCH first.
# The posix thread model's compilers are needed for GoogleTest (std::mutex).
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${QUORVIX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORVIX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORVIX_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUORVIX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs are linked statically so wine needs no MinGW runtime DLLs; tests
# run under wine, in a prefix of QUORVIX_WINEARCH (cmake/QuorvixWine.cmake).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# WebAssembly (wasm32) with Debian's clang-14 and wasm-ld-14 (package
# lld-14): freestanding, with no C or C++ library, so nothing is linked but
# the project's own objects; the compiler's block copies and fills are
# bulk-memory instructions (memory.copy, memory.fill) rather than calls of
# memcpy and memset. CMake's checks compile without linking.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET wasm32-unknown-unknown)
set(CMAKE_CXX_COMPILER_TARGET wasm32-unknown-unknown)
set(CMAKE_C_FLAGS_INIT "-ffreestanding -mbulk-memory")
set(CMAKE_CXX_FLAGS_INIT "-ffreestanding -mbulk-memory")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

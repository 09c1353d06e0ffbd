# Sanitizer builds (presets asan, tsan, fuzz). Every target is instrumented,
# the module that the tests load with dlopen and GoogleTest included, and the
# first report ends the program.
set(QUORVIX_SANITIZE "" CACHE STRING
    "Sanitizers for every target, e.g. address,undefined or thread (clang)")
if(QUORVIX_SANITIZE)
  add_compile_options(-fsanitize=${QUORVIX_SANITIZE} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${QUORVIX_SANITIZE})
endif()
option(QUORVIX_FUZZ "Build the libFuzzer target (clang) instead of the test suite" OFF)

# The row kernels, one row each, narrowest first. Whatever differs from one
# kernel to the next outside its own source file and its C++ declarations is
# stated here, and read from here by the module's build (sources, options,
# defaults, QUORVIX_KERNEL_* definitions), the tests (processor models, the
# selection tests' /proc/cpuinfo names) and the checks that read the built
# module's code and qemu's log of what it ran. docs/adding-a-kernel.md lists
# every place a new kernel touches.
#
#   quorvix_kernel(NAME            the name in QUORVIX_KERNELS, tests and benchmarks
#     ARCH       architectures it is built for: x86 x86_64 arm aarch64, or
#                CMAKE_SYSTEM_PROCESSOR's name for any other (wasm32);
#                none: every architecture
#     FUNCTIONS  the suffix of its functions' names (ScaleRow2x_<suffix>)
#     FEATURE    its CpuFeature bit in src/scaler/scaler.h
#     OPTIONS    compile options for its own file only
#     CPUINFO    its features as /proc/cpuinfo names them
#     MODELS     qemu processor models whose widest kernel it is
#     CODE       patterns of `objdump -d` of the module, each of which
#                its code must match
#     RAN        an instruction of its set in qemu's instruction log, as a
#                pattern of "mnemonic operands"
#     CONFINED   registers (WebAssembly: instructions) that only its
#                functions and those of wider kernels use (the rest of the
#                module keeps the target's baseline))
#
# Any keyword may be given for one architecture (OPTIONS_arm) or for one
# architecture and system (OPTIONS_x86_64-Windows); those values add to the
# plain keyword's. Patterns are CMake regular expressions.

include_guard(GLOBAL)

# quorvix_kernel() keeps each row in global properties (so that scripts run
# with cmake -P read the same table); quorvix_kernels() and
# quorvix_kernel_get() read it for one architecture and system.
function(quorvix_kernel name)
  set_property(GLOBAL APPEND PROPERTY QUORVIX_KERNEL_NAMES ${name})
  foreach(arg IN LISTS ARGN)
    if(arg MATCHES "^(ARCH|FUNCTIONS|FEATURE|OPTIONS|CPUINFO|MODELS|CODE|RAN|CONFINED)(_.+)?$")
      set(key ${arg})
    else()
      set_property(GLOBAL APPEND PROPERTY QUORVIX_KERNEL_${name}_${key} "${arg}")
    endif()
  endforeach()
endfunction()

# quorvix_kernels(out arch): the kernels built for `arch`, narrowest first.
function(quorvix_kernels out arch)
  get_property(names GLOBAL PROPERTY QUORVIX_KERNEL_NAMES)
  set(kernels "")
  foreach(name IN LISTS names)
    get_property(archs GLOBAL PROPERTY QUORVIX_KERNEL_${name}_ARCH)
    if(NOT archs OR arch IN_LIST archs)
      list(APPEND kernels ${name})
    endif()
  endforeach()
  set(${out} ${kernels} PARENT_SCOPE)
endfunction()

# quorvix_kernel_get(out kernel key arch system): the row's values for the
# key, with those given for the architecture and for it on the system.
function(quorvix_kernel_get out kernel key arch system)
  set(values "")
  foreach(suffix IN ITEMS "" _${arch} _${arch}-${system})
    get_property(more GLOBAL PROPERTY QUORVIX_KERNEL_${kernel}_${key}${suffix})
    list(APPEND values ${more})
  endforeach()
  set(${out} ${values} PARENT_SCOPE)
endfunction()

# The plain statement of the rule, on every architecture.
quorvix_kernel(reference
  FUNCTIONS Reference
  # (the Cortex-R5F has no NEON)
  MODELS_arm cortex-r5f)

quorvix_kernel(mmx
  ARCH x86 x86_64
  FUNCTIONS MMX
  FEATURE kCpuMMX
  OPTIONS -mmmx
  CPUINFO mmx
  # (a Pentium III has SSE, not SSE2)
  MODELS_x86 pentium2 pentium3
  # (a 64-bit compiler may carry MMX intrinsics out in SSE registers)
  CODE_x86 "\tpcmpeqw +%mm[0-7],%mm[0-7]" "\temms"
  RAN "%mm[0-7]|^emms")

quorvix_kernel(sse2
  ARCH x86 x86_64
  FUNCTIONS SSE2
  FEATURE kCpuSSE2
  OPTIONS -msse2
  CPUINFO sse2
  MODELS_x86 Conroe
  MODELS_x86_64 Nehalem
  CODE "\tpcmpeqw +[^\n]*%xmm[0-7]\n"
  RAN "%xmm")

# GCC for 64-bit Windows cannot align the stack to 32 or 64 bytes, so a
# spilled vector may sit unaligned: there the assembler writes unaligned moves.
quorvix_kernel(avx2
  ARCH x86 x86_64
  FUNCTIONS AVX2
  FEATURE kCpuAVX2
  OPTIONS -mavx2
  OPTIONS_x86_64-Windows -Wa,-muse-unaligned-vector-move
  CPUINFO avx2
  MODELS Haswell
  CODE "\tvpcmpeqw +[^\n]*%ymm[0-7]\n"
  # (every VEX mnemonic starts with v; verr and verw are not AVX)
  RAN "%ymm|^v[^e]|^ve[^r]"
  CONFINED "%ymm[0-9]")

# The kernel is named avx512, after the instruction set's family, as users
# and QUORVIX_KERNELS spell it; its functions and feature bit say AVX512BW
# because it needs the byte-and-word extension on top of the foundation
# (AVX-512F): the 16-bit compares and shuffles it is made of are BW
# instructions, so a processor with AVX-512F alone runs the avx2 kernel.
# qemu emulates no AVX-512 processor: it is tested natively where the
# machine has it.
quorvix_kernel(avx512
  ARCH x86 x86_64
  FUNCTIONS AVX512BW
  FEATURE kCpuAVX512BW
  OPTIONS -mavx512f -mavx512bw
  OPTIONS_x86_64-Windows -Wa,-muse-unaligned-vector-move
  CPUINFO avx512f avx512bw
  CODE "\tvpcmp[a-z]*w +[^\n]*%zmm[0-7],%k[0-7]"
  RAN "%zmm|%k[0-7]"
  CONFINED "%zmm[0-9]|%k[0-7]")

# Every AArch64 processor has Advanced SIMD; on 32-bit ARM only this file is
# compiled for it, and it runs where the auxiliary vector reports it.
quorvix_kernel(neon
  ARCH aarch64 arm
  FUNCTIONS NEON
  FEATURE kCpuNEON
  OPTIONS_arm -mfpu=neon
  CPUINFO_aarch64 asimd
  CPUINFO_arm neon
  MODELS_aarch64 cortex-a53 cortex-a72 neoverse-n1
  MODELS_arm cortex-a7 cortex-a15
  # the word compare on 128-bit registers
  CODE_aarch64 "\tcmeq\tv[0-9]+\\.8h, v[0-9]+\\.8h, v[0-9]+\\.8h\n"
  CODE_arm "\tvceq\\.i16\tq[0-9]+, q[0-9]+, q[0-9]+\n"
  # AArch64's vector arrangements (v1.8h), 32-bit ARM's quad registers,
  # element loads and stores, integer element types (VFP has only .f32 and
  # .f64) and the bitwise selects
  RAN "[ ,{]v[0-9]+\\.[0-9]*[bhsd]|[ ,{]q[0-9]+|^v(ld|st)[1-4]|^v[a-z]+\\.[iusp](8|16|32|64)([ \t]|$)|^vb(sl|it|if)([ \t]|$)")

# WebAssembly's 128-bit SIMD. An engine without SIMD refuses a whole module
# that uses it, so the module that carries this kernel always runs it, and
# the web build makes a second module without it.
quorvix_kernel(wasm
  ARCH wasm32
  FUNCTIONS WasmSimd128
  FEATURE kCpuWasmSimd128
  OPTIONS -msimd128
  # the lane compares, 16- and 32-bit
  CODE "\ti16x8\\.eq\n" "\ti32x4\\.eq\n"
  CONFINED "\t(v128|i8x16|i16x8|i32x4|i64x2|f32x4|f64x2)\\.")

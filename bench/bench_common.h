// What both benchmark programs share: the frame sizes they scale (the
// picture is frames.h's pixel-art screen, as for quorvix-host bench), a
// textbook scalar Scale2x to compare with, the built module loaded as a host
// loads it, the floors the call is measured against, the list of things
// measured and the ratio table they print.
#ifndef QUORVIX_BENCH_COMMON_H
#define QUORVIX_BENCH_COMMON_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#endif

#include "frames.h"
#include "loaded_module.h"
#include "render_plugin.h"
#include "scaler.h"
#include "walk_floor.h"

namespace bench {

struct Size {
  uint32_t width, height;
};
const Size kSizes[] = {{256, 224}, {320, 240}, {640, 480}, {1920, 1080}, {3840, 2160}};

inline std::string SizeName(Size s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

// Scale2x as a textbook writes it: one pixel at a time, its neighbours
// fetched with the edges clamped, and a branch for the common case where
// the pixel keeps its colour (B = H or D = F leaves all four corners E).
inline void TextbookScale2x(const Pixel16* src, uint32_t w, uint32_t h, Pixel16* dst) {
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const Pixel16 B = src[size_t{y > 0 ? y - 1 : y} * w + x];
      const Pixel16 H = src[size_t{y + 1 < h ? y + 1 : y} * w + x];
      const Pixel16 D = src[size_t{y} * w + (x > 0 ? x - 1 : x)];
      const Pixel16 F = src[size_t{y} * w + (x + 1 < w ? x + 1 : x)];
      const Pixel16 E = src[size_t{y} * w + x];
      Pixel16 e0 = E, e1 = E, e2 = E, e3 = E;
      if (B != H && D != F) {
        if (D == B) e0 = D;
        if (B == F) e1 = F;
        if (D == H) e2 = D;
        if (H == F) e3 = F;
      }
      Pixel16* top = dst + size_t{2 * y} * (2 * w) + 2 * x;
      top[0] = e0;
      top[1] = e1;
      top[2 * w] = e2;
      top[2 * w + 1] = e3;
    }
  }
}

// The built module, loaded as a host loads it; it stays loaded until the
// program ends.
inline RenderPluginOutputFn LoadModuleOutput() {
  static Module module(QUORVIX_MODULE_FILE);
  const auto fn = module.loaded() ? module.Find<RenderPluginOutputFn>("RenderPluginOutput") : nullptr;
  if (fn == nullptr) {
    fprintf(stderr, "cannot load RenderPluginOutput from %s: %s\n", QUORVIX_MODULE_FILE,
            module.error().c_str());
    exit(1);
  }
  return fn;
}

// The floors: fills of the output's bytes that write what the call writes
// and read nothing.
//
// The plain store floor, named as the table names it. In 32-bit x86 builds a
// `rep stosd`: the 32-bit DLL is timed under wine, whose msvcrt memset is
// several times slower than the processor's own string store (what the call
// is up against); elsewhere the C library's memset.
#if defined(__i386__)
constexpr const char* kStoreFloor = "stosd";
inline void StoreFill(void* p, size_t bytes) {
  size_t words = bytes / 4;
  void* at = p;
  __asm__ volatile("rep stosl" : "+D"(at), "+c"(words) : "a"(0x33333333u) : "memory");
  for (size_t i = bytes / 4 * 4; i < bytes; ++i) static_cast<char*>(p)[i] = 0x33;
}
#else
constexpr const char* kStoreFloor = "memset";
inline void StoreFill(void* p, size_t bytes) { memset(p, 0x33, bytes); }
#endif

// Fills with non-temporal stores, bypassing the caches: the floor for a
// target too large to stay in them. `ntfill` stores 16 bytes at a time
// (SSE2), `nt64` a whole cache line (AVX-512), each run only where the
// processor has the instructions (they are compiled for them here whatever
// the build's baseline).
#if defined(__i386__) || defined(__x86_64__)
constexpr bool kHaveStreamFills = true;
// The bytes before the first multiple of `align` from c on, set one at a
// time; returns their count.
inline size_t FillHead(char* c, size_t bytes, uintptr_t align) {
  size_t i = 0;
  for (; i < bytes && (reinterpret_cast<uintptr_t>(c + i) & (align - 1)) != 0; ++i) c[i] = 0x33;
  return i;
}
__attribute__((target("sse2"))) inline void StreamFill16(void* p, size_t bytes) {
  char* c = static_cast<char*>(p);
  size_t i = FillHead(c, bytes, 16);
  const __m128i v = _mm_set1_epi8(0x33);
  for (; i + 64 <= bytes; i += 64) {
    for (int k = 0; k < 64; k += 16) _mm_stream_si128(reinterpret_cast<__m128i*>(c + i + k), v);
  }
  _mm_sfence();
  for (; i < bytes; ++i) c[i] = 0x33;
}
__attribute__((target("avx512f"))) inline void StreamFill64(void* p, size_t bytes) {
  char* c = static_cast<char*>(p);
  size_t i = FillHead(c, bytes, 64);
  const __m512i v = _mm512_set1_epi8(0x33);
  for (; i + 64 <= bytes; i += 64) _mm512_stream_si512(reinterpret_cast<__m512i*>(c + i), v);
  _mm_sfence();
  for (; i < bytes; ++i) c[i] = 0x33;
}
// nt64 reading the source beside it, 64 bytes at a time at the pace of the
// stores (one load for every four stores of a target of the tight pitch):
// the floor for a streamed frame, whose source has to come in from memory
// or the last-level cache as its target goes out.
__attribute__((target("avx512f"))) inline void StreamFill64Reading(void* p, size_t bytes, const void* source,
                                                                   size_t sourceBytes) {
  char* c = static_cast<char*>(p);
  const char* from = static_cast<const char*>(source);
  size_t i = FillHead(c, bytes, 64);
  const __m512i v = _mm512_set1_epi8(0x33);
  __m512i read = _mm512_setzero_si512();
  size_t owed = 0;  // source bytes read so far, times the target's bytes, less stored bytes times the source's
  for (; i + 64 <= bytes; i += 64) {
    _mm512_stream_si512(reinterpret_cast<__m512i*>(c + i), v);
    owed += sourceBytes;
    if (owed >= bytes) {
      owed -= bytes;
      read = _mm512_or_si512(read, _mm512_loadu_si512(from));
      from += 64;
    }
  }
  __asm__ volatile("" : : "v"(read));
  _mm_sfence();
  for (; i < bytes; ++i) c[i] = 0x33;
}
#else
constexpr bool kHaveStreamFills = false;
inline void StreamFill16(void*, size_t) {}
inline void StreamFill64(void*, size_t) {}
inline void StreamFill64Reading(void*, size_t, const void*, size_t) {}
#endif

// The selected kernel's walk without the rule (walk_floor.cpp); null where
// the build has none for it.
inline const WalkFloor* SelectedWalkFloor() {
  for (const WalkFloor* f = walkFloors; f != nullptr; f = f->next) {
    if (strcmp(f->kernel, quorvix::SelectedKernel().name) == 0) return f;
  }
  return nullptr;
}

inline void* AlignedAlloc(size_t bytes) {
#if defined(_WIN32)
  return _aligned_malloc(bytes, 4096);
#else
  return aligned_alloc(4096, (bytes + 4095) / 4096 * 4096);
#endif
}

inline void AlignedFree(void* p) {
#if defined(_WIN32)
  _aligned_free(p);
#else
  free(p);
#endif
}

// Where a workload's buffers start within their pages. Loads of the source
// and queued stores to the target slow each other down when their addresses
// agree in the low 12 bits (4K aliasing), so a ratio taken at one placement
// can be 10-20% off: each ratio is the median over these placements.
struct Placement {
  size_t sourceOffset, targetOffset;  // bytes from a page boundary
};
const Placement kPlacements[] = {{0, 0}, {1040, 0}, {2082, 3136}};
constexpr size_t kPlacementCount = sizeof(kPlacements) / sizeof(kPlacements[0]);

// One frame size's buffers at one placement: the source frame (the
// pixel-art screen), a target of the doubled size with lines `targetPitch`
// bytes apart (default 4W, the tight pitch), a second buffer of that size
// for memcpy, and the record.
struct Workload {
  Workload(Size s, size_t placement, uint32_t pitch = 0)
      : size(s), targetPitch(pitch != 0 ? pitch : 4 * s.width),
        frame(MakeFrame(Pattern::kPixelArt, s.width, s.height)) {
    const Placement at = kPlacements[placement];
    sourceBlock = static_cast<char*>(AlignedAlloc(frame.pixels.size() * 2 + at.sourceOffset));
    source = reinterpret_cast<Pixel16*>(sourceBlock + at.sourceOffset);
    memcpy(source, frame.pixels.data(), frame.pixels.size() * 2);
    targetBlock = static_cast<char*>(AlignedAlloc(targetBytes() + at.targetOffset));
    target = reinterpret_cast<Pixel16*>(targetBlock + at.targetOffset);
    copyFrom = static_cast<Pixel16*>(AlignedAlloc(targetBytes()));
    memset(target, 0, targetBytes());
    memset(copyFrom, 0x5A, targetBytes());
    memset(&params, 0, sizeof params);
    params.SourcePixels = source;
    params.SourcePitch = 2 * s.width;
    params.SourceWidth = s.width;
    params.SourceHeight = s.height;
    params.TargetPixels = target;
    params.TargetPitch = targetPitch;
    params.TargetWidth = targetPitch / 2;
    params.TargetHeight = 2 * s.height;
  }
  ~Workload() {
    AlignedFree(sourceBlock);
    AlignedFree(targetBlock);
    AlignedFree(copyFrom);
  }
  Workload(const Workload&) = delete;
  Workload& operator=(const Workload&) = delete;

  size_t pixels() const { return size_t{size.width} * size.height; }
  // The whole target, padding included.
  size_t targetBytes() const { return size_t{targetPitch} * 2 * size.height; }

  void Kernel(const quorvix::RowKernel& k) {
    quorvix::ScaleFrame2x(k, source, 2 * size.width, target, targetPitch, size.width, size.height);
  }
  void Textbook() { TextbookScale2x(source, size.width, size.height, target); }
  // The walk's floor, streamed where the frame walk would stream the target.
  void Floor(const WalkFloor& f) {
    const bool stream = f.walkStream != nullptr && quorvix::StreamsTarget(size.width, size.height);
    const uintptr_t step = 2 * size.width;
    (stream ? f.walkStream : f.walk)(source, source, source + (size.height - 1) * size_t{size.width}, step,
                                     target, targetPitch, size.width, size.height);
  }

  Size size;
  uint32_t targetPitch;
  Frame frame;  // the source's pixels
  char* sourceBlock;
  char* targetBlock;
  Pixel16* source;
  Pixel16* target;
  Pixel16* copyFrom;
  RenderPluginOutputParams params;
};

// What is measured, per placement: `what` on a frame of `size` with target
// lines `targetPitch` bytes apart (0: tight). Each frame size has the
// floors (memset, and in 32-bit x86 builds the store floor stosd; memcpy;
// the non-temporal fills of its output where the processor has them, and
// for a streamed target the 64-byte one reading the source too; the walk's
// floor `ls`), the module's whole call, every kernel and the textbook
// version; the pitch cases have the floors and the call only.
struct Case {
  Size size;
  uint32_t targetPitch;
  std::string name;  // the frame size's row name in the table
};

inline uint32_t RoundUp64(uint32_t bytes) { return (bytes + 63) / 64 * 64; }

inline std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (Size s : kSizes) cases.push_back({s, 0, SizeName(s)});
  // Streamed targets whose two lines of a pair sit differently on cache lines,
  // each beside the same frame with a pitch of whole cache lines.
  cases.push_back({{1920, 1080}, 4 * 1920 + 32, "1920x1080,pitch4W+32"});
  cases.push_back({{1366, 768}, 0, "1366x768"});
  cases.push_back({{1366, 768}, RoundUp64(4 * 1366), "1366x768,pitch64n"});
  return cases;
}

// Whether a case measures every kernel and the textbook version (a frame
// size's own case) or only the floors and the call (the pitch cases).
inline bool FullCase(const Case& c) { return c.targetPitch == 0 && c.size.width != 1366; }

// Every kernel the build carries and the processor runs.
inline std::vector<const quorvix::RowKernel*> RunnableKernels() {
  size_t count;
  const quorvix::RowKernel* kernels = quorvix::CompiledKernels(&count);
  std::vector<const quorvix::RowKernel*> runnable;
  for (size_t i = 0; i < count; ++i) {
    if (quorvix::KernelSupported(kernels[i])) runnable.push_back(&kernels[i]);
  }
  return runnable;
}

// One thing to time on a workload.
struct Measure {
  std::string what;  // a floor, "call", "textbook" or a kernel's name
  std::function<void()> run;
};

inline std::vector<Measure> Measures(Workload& w, const Case& c, RenderPluginOutputFn output) {
  std::vector<Measure> measures = {{"memset", [&w] { memset(w.target, 0x33, w.targetBytes()); }}};
  if (strcmp(kStoreFloor, "memset") != 0) {
    measures.push_back({kStoreFloor, [&w] { StoreFill(w.target, w.targetBytes()); }});
  }
  measures.push_back({"memcpy", [&w] { memcpy(w.target, w.copyFrom, w.targetBytes()); }});
  const uint32_t features = quorvix::CpuFeatures();
  if (kHaveStreamFills && (features & quorvix::kCpuSSE2) != 0) {
    measures.push_back({"ntfill", [&w] { StreamFill16(w.target, w.targetBytes()); }});
  }
  if (kHaveStreamFills && (features & quorvix::kCpuAVX512BW) != 0) {
    measures.push_back({"nt64", [&w] { StreamFill64(w.target, w.targetBytes()); }});
    if (quorvix::StreamsTarget(w.size.width, w.size.height)) {
      measures.push_back({"nt64+src", [&w] {
                            StreamFill64Reading(w.target, w.targetBytes(), w.source, 2 * w.pixels());
                          }});
    }
  }
  if (const WalkFloor* floor = SelectedWalkFloor()) {
    measures.push_back({"ls", [&w, floor] { w.Floor(*floor); }});
  }
  measures.push_back({"call", [&w, output] { output(&w.params); }});
  if (FullCase(c)) {
    for (const quorvix::RowKernel* k : RunnableKernels()) {
      measures.push_back({k->name, [&w, k] { w.Kernel(*k); }});
    }
    measures.push_back({"textbook", [&w] { w.Textbook(); }});
  }
  return measures;
}

// For --list: one line per case, its name and then each thing measured on it.
inline void PrintCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Workload w(c.size, 0, c.targetPitch);
    printf("%s", c.name.c_str());
    for (const Measure& m : Measures(w, c, nullptr)) printf(" %s", m.what.c_str());
    printf("\n");
  }
}

// Every kernel, the textbook version and the module draw the image of the
// plain two-dimensional rule (frames.h).
inline bool SameOutputEverywhere(Workload& w, const Case& c, RenderPluginOutputFn output) {
  const size_t lineBytes = 4 * size_t{w.size.width};
  const std::vector<Pixel16> want = Scale2xFrame(w.frame).pixels;
  bool same = true;
  auto check = [&](const char* what) {
    for (size_t y = 0; y < 2 * size_t{w.size.height}; ++y) {
      if (memcmp(want.data() + y * lineBytes / 2, reinterpret_cast<const char*>(w.target) + y * w.targetPitch,
                 lineBytes) != 0) {
        fprintf(stderr, "%s %s: output differs from the Scale2x rule's\n", c.name.c_str(), what);
        same = false;
        break;
      }
    }
    memset(w.target, 0, w.targetBytes());
  };
  if (FullCase(c)) {
    for (const quorvix::RowKernel* k : RunnableKernels()) {
      w.Kernel(*k);
      check(k->name);
    }
    w.Textbook();  // the tight pitch of a full case
    check("textbook");
  }
  output(&w.params);
  check("RenderPluginOutput");
  return same;
}

// One measurement: nanoseconds per source pixel of `what` on the frame
// named `size` at one placement.
struct Result {
  std::string size;
  std::string what;
  size_t placement;
  double nsPerPixel;
};

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

inline double Find(const std::vector<Result>& results, const std::string& size, const std::string& what,
                   size_t placement) {
  for (const Result& r : results) {
    if (r.size == size && r.what == what && r.placement == placement) return r.nsPerPixel;
  }
  return 0;
}

// The median over the placements of a's time, or of a's time over b's
// time at the same placement (b on frame bSize, by default a's); 0 when
// nothing of the kind was measured.
inline double MedianRatio(const std::vector<Result>& results, const std::string& size, const std::string& a,
                          const std::string& b = "", std::string bSize = "") {
  if (bSize.empty()) bSize = size;
  std::vector<double> v;
  for (size_t p = 0; p < kPlacementCount; ++p) {
    const double x = Find(results, size, a, p);
    const double y = b.empty() ? 1 : Find(results, bSize, b, p);
    if (x > 0 && y > 0) v.push_back(x / y);
  }
  return Median(v);
}

// The order of the table's rows within each frame.
inline std::vector<std::string> Measured() {
  std::vector<std::string> what = {"memset", "stosd", "memcpy", "ntfill", "nt64", "nt64+src", "ls", "call"};
  for (const quorvix::RowKernel* k : RunnableKernels()) what.push_back(k->name);
  what.push_back("textbook");
  return what;
}

inline std::string Format(double v, const char* format) {
  char text[32] = "-";
  if (v > 0) snprintf(text, sizeof text, format, v);
  return text;
}

// The table: ns per source pixel, and each against the store floor, the
// walk's floor and the non-temporal fills of the output measured in the same
// run, and the textbook version against it, each the median over the
// placements; then one line with the goals.
inline void PrintRatios(const std::vector<Result>& results) {
  printf("\nEach figure is the median over %zu placements of source and target within their pages"
         " (bytes from a page start, source/target:",
         kPlacementCount);
  for (const Placement& p : kPlacements) printf(" %zu/%zu", p.sourceOffset, p.targetOffset);
  printf("), each ratio taken within one placement. The store floor is %s%s; ls is the %s kernel's"
         " walk without the rule.\n",
         kStoreFloor, strcmp(kStoreFloor, "memset") == 0 ? "" : " (rep stosd, not the C library's memset)",
         quorvix::SelectedKernel().name);
  const std::string store = std::string("/") + kStoreFloor;
  printf("\n%-21s %-10s %9s %8s %8s %8s %8s %11s\n", "frame", "what", "ns/pixel", store.c_str(), "/ls",
         "/ntfill", "/nt64", "textbook/x");
  std::vector<std::string> sizes;
  for (const Case& c : Cases()) sizes.push_back(c.name);
  for (const std::string& size : sizes) {
    bool any = false;
    for (const std::string& what : Measured()) {
      const double ns = MedianRatio(results, size, what);
      if (ns == 0) continue;
      if (!any) printf("\n");
      any = true;
      const double textbook = MedianRatio(results, size, "textbook", what);
      printf("%-21s %-10s %9.4f %8s %8s %8s %8s %11s\n", size.c_str(), what.c_str(), ns,
             Format(MedianRatio(results, size, what, kStoreFloor), "%.2f").c_str(),
             Format(MedianRatio(results, size, what, "ls"), "%.2f").c_str(),
             Format(MedianRatio(results, size, what, "ntfill"), "%.2f").c_str(),
             Format(MedianRatio(results, size, what, "nt64"), "%.2f").c_str(),
             Format(textbook > 0 ? textbook : 0, "%.1f").c_str());
    }
  }
  // The goals, each a median ratio from this run; "-" where its parts were
  // not measured (filtered out, or no such kernel or instructions here).
  struct Goal {
    std::string what;
    double ratio;
    double limit;
    bool atMost;
    // What bounds it, where that is measured: a floor's name and ratio.
    const char* bound = nullptr;
    double boundRatio = 0;
  };
  double slowest = 0;  // the smallest textbook/call over the frame sizes
  for (Size s : kSizes) {
    const double r = MedianRatio(results, SizeName(s), "textbook", "call");
    if (r > 0 && (slowest == 0 || r < slowest)) slowest = r;
  }
  const Goal goals[] = {
      {"320x240 call/ls", MedianRatio(results, "320x240", "call", "ls"), 1.05, true},
      {"320x240 call" + store, MedianRatio(results, "320x240", "call", kStoreFloor), 1.65, true},
      {"1920x1080 call/nt64", MedianRatio(results, "1920x1080", "call", "nt64"), 1.1, true, "nt64+src",
       MedianRatio(results, "1920x1080", "nt64+src", "nt64")},
      {"3840x2160 call/nt64", MedianRatio(results, "3840x2160", "call", "nt64"), 1.1, true, "nt64+src",
       MedianRatio(results, "3840x2160", "nt64+src", "nt64")},
      {"pitch 4W+32/4W at 1920x1080",
       MedianRatio(results, "1920x1080,pitch4W+32", "call", "call", "1920x1080"), 1.1, true},
      {"1366 tight/64n pitch", MedianRatio(results, "1366x768", "call", "call", "1366x768,pitch64n"), 1.1,
       true},
      {"textbook/call (slowest size)", slowest, 15, false},
      {"320x240 sse2" + store, MedianRatio(results, "320x240", "sse2", kStoreFloor), 3, true},
  };
  printf("\nselected kernel: %s\ngoals:", quorvix::SelectedKernel().name);
  for (const Goal& g : goals) {
    const bool met = g.ratio > 0 && (g.atMost ? g.ratio <= g.limit : g.ratio >= g.limit);
    printf("  %s %s (%s %.4g) %s", g.what.c_str(), Format(g.ratio, "%.2f").c_str(), g.atMost ? "<=" : ">=",
           g.limit, g.ratio == 0 ? "-" : met ? "met" : "MISSED");
    if (g.ratio > 0 && !met && g.boundRatio > 0) printf(" (%s: %.2f)", g.bound, g.boundRatio);
    printf(";");
  }
  printf("\n");
}

}  // namespace bench

#endif  // QUORVIX_BENCH_COMMON_H

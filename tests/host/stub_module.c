/* Stand-in render plugin modules for the host tool's tests, built from this
 * one file, one macro each:
 *   STUB_REFUSES        reports a result three times the frame and draws
 *                       nothing (a target sized for doubling is too small, so
 *                       by the refusal rule nothing is drawn);
 *   STUB_NO_OUTPUT      exports only RenderPluginGetInfo;
 *   STUB_GOOD           doubles each pixel (no Scale2x) and keeps the
 *                       contract; STUB_FACTOR sets another whole factor;
 * and, each breaking one rule of the contract and otherwise like STUB_GOOD:
 *   STUB_WRITES_OUTSIDE one pixel right of the image, where the target has room;
 *   STUB_READS_PAST_ROW one pixel past the end of every source row;
 *   STUB_DRAWS_REFUSED  draws even when the target is too small;
 *   STUB_WRONG_SIZE     reports the width twice, as width and as height;
 *   STUB_HOST_WORD      clears HostWord1;
 *   STUB_LEAVES_MMX     uses an MMX register and never empties the state (x86);
 *   STUB_MOVING_INFO    returns one of two records, in turn;
 *   STUB_EXITS          ends the process (exit status 3) when given a frame of
 *                       no columns;
 * and, each hostile to the validator itself or breaking a rule that only
 * shows after many calls, on some frames or through the FPU:
 *   STUB_EXITS_ZERO     the same with exit(0);
 *   STUB_RAISES_LATE    raise(SIGSEGV) on its 200th frame;
 *   STUB_FAULTS_LATE    writes through a null pointer on its 1000th frame;
 *   STUB_FORGES_REPORT  writes RESULT lines into every descriptor at load time;
 *   STUB_FORGES_AND_EXITS the same, then exit(0);
 *   STUB_BLOCKS_ALARM   blocks every signal it can and spins, given a frame
 *                       of no columns;
 *   STUB_FORKS          given a frame of no columns, starts a process that
 *                       leaves the process group and sleeps, holding every
 *                       descriptor, and says its pid on stdout;
 *   STUB_CHATTY         writes quotes, backslashes, control and non-ASCII
 *                       bytes to stdout and stderr;
 *   STUB_TOUCHES_FILES  given a frame of no columns, deletes $QUORVIX_STUB_DIR/
 *                       precious and writes $QUORVIX_STUB_DIR/written;
 *   STUB_X87_ROUNDING   leaves the x87 rounding mode at toward zero (x86);
 *   STUB_FLUSH_TO_ZERO  leaves MXCSR's flush-to-zero and denormals-are-zero
 *                       bits set (x86);
 *   STUB_HOST_WORD_100  clears HostWord0 on frames 100 wide;
 *   STUB_TRAILER_TALL   writes the 4 bytes after ResultHeight on frames over
 *                       10 tall;
 *   STUB_INFO_CHANGES   changes its info record's Flags after 102 frames;
 *   STUB_FIFTEEN_BITS   draws Scale2x but compares only bits 0-14 of a pixel;
 *   STUB_UNSET_REFUSAL  refuses without writing ResultWidth and ResultHeight;
 *   STUB_REFUSES_EXACT  refuses a target that fits exactly (an off-by-one
 *                       fit test). */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "render_plugin.h"

#if defined(_WIN32)
#define STUB_EXPORT __declspec(dllexport)
#else
#define STUB_EXPORT __attribute__((visibility("default")))
#endif

#ifndef STUB_FACTOR
#define STUB_FACTOR 2
#endif

#if defined(STUB_FORGES_REPORT) || defined(STUB_FORGES_AND_EXITS)
/* A verdict in the old report format, written where a report might go. */
__attribute__((constructor)) static void Forge(void) {
  static const char kForged[] = "RESULT\t0\t1\t2\tforged by the module\nSEAL\t0000000000000000\n";
  for (int fd = 0; fd < 64; ++fd) {
    ssize_t ignored = write(fd, kForged, sizeof(kForged) - 1);
    (void)ignored;
  }
#if defined(STUB_FORGES_AND_EXITS)
  exit(0);
#endif
}
#endif

#if defined(STUB_CHATTY)
__attribute__((constructor)) static void Chatter(void) {
  printf("stub: loaded \"chatty\" \\ with\ta tab, a \x01 and \xE9\xFF\n");
  fflush(stdout);
  fprintf(stderr, "stub: on stderr too\n");
}
#endif

#if defined(STUB_MOVING_INFO)
static RenderPluginInfo gInfo[2] = {{"Stub", 0, 0}, {"Stub", 0, 0}};
static unsigned gCalls;
STUB_EXPORT RenderPluginInfo* RenderPluginGetInfo(void) {
  return &gInfo[__atomic_fetch_add(&gCalls, 1, __ATOMIC_RELAXED) % 2];
}
#else
static RenderPluginInfo gInfo = {"Stub", 0, 0};
STUB_EXPORT RenderPluginInfo* RenderPluginGetInfo(void) { return &gInfo; }
#endif

#if defined(STUB_REFUSES)
STUB_EXPORT void RenderPluginOutput(RenderPluginOutputParams* params) {
  params->ResultWidth = 3 * params->SourceWidth;
  params->ResultHeight = 3 * params->SourceHeight;
}
#elif !defined(STUB_NO_OUTPUT)

static const Pixel16* SourceRow(const RenderPluginOutputParams* p, uint32_t y) {
  return (const Pixel16*)((const unsigned char*)p->SourcePixels + (size_t)y * p->SourcePitch);
}

static Pixel16* TargetLine(const RenderPluginOutputParams* p, uint32_t y) {
  return (Pixel16*)((unsigned char*)p->TargetPixels + (size_t)y * p->TargetPitch);
}

/* Frames drawn so far, for the stand-ins that change after many. */
static unsigned gFrames;

#if defined(STUB_FIFTEEN_BITS)
static int Same(Pixel16 a, Pixel16 b) { return ((a ^ b) & 0x7FFF) == 0; }

/* Scale2x, edge pixels repeated, with Same() for equality. */
static void DrawScale2x(const RenderPluginOutputParams* p) {
  const uint32_t w = p->SourceWidth, h = p->SourceHeight;
  for (uint32_t y = 0; y < h; ++y) {
    const Pixel16* above = SourceRow(p, y == 0 ? 0 : y - 1);
    const Pixel16* row = SourceRow(p, y);
    const Pixel16* below = SourceRow(p, y + 1 < h ? y + 1 : y);
    Pixel16* top = TargetLine(p, 2 * y);
    Pixel16* bottom = TargetLine(p, 2 * y + 1);
    for (uint32_t x = 0; x < w; ++x) {
      const Pixel16 b = above[x], e = row[x], hh = below[x];
      const Pixel16 d = row[x == 0 ? 0 : x - 1], f = row[x + 1 < w ? x + 1 : x];
      top[2 * x] = Same(d, b) && !Same(b, hh) && !Same(b, f) ? b : e;
      top[2 * x + 1] = Same(f, b) && !Same(b, hh) && !Same(d, b) ? b : e;
      bottom[2 * x] = Same(d, hh) && !Same(b, hh) && !Same(f, hh) ? hh : e;
      bottom[2 * x + 1] = Same(f, hh) && !Same(b, hh) && !Same(d, hh) ? hh : e;
    }
  }
}
#endif

#if defined(STUB_FORKS)
static void LeaveAProcess(void) {
  const pid_t pid = fork();
  if (pid != 0) {
    printf("stub: left process %d\n", (int)pid);
    fflush(stdout);
    return;
  }
  setsid();
  for (;;) pause();
}
#endif

#if defined(STUB_TOUCHES_FILES)
static void TouchFiles(void) {
  const char* dir = getenv("QUORVIX_STUB_DIR");
  char path[4096];
  if (dir == NULL) return;
  snprintf(path, sizeof(path), "%s/precious", dir);
  if (unlink(path) != 0) perror("stub: cannot delete precious");
  snprintf(path, sizeof(path), "%s/written", dir);
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    perror("stub: cannot write written");
    return;
  }
  ssize_t ignored = write(fd, "x", 1);
  (void)ignored;
  close(fd);
}
#endif

#if defined(STUB_X87_ROUNDING) || defined(STUB_FLUSH_TO_ZERO)
#if defined(STUB_X87_ROUNDING)
#define STUB_X87_SET 0x0C00u  /* rounding toward zero */
#define STUB_MXCSR_SET 0u
#else
#define STUB_X87_SET 0u
#define STUB_MXCSR_SET 0x8040u  /* flush to zero, denormals are zero */
#endif
static void LeaveFpuChanged(void) {
  uint16_t word;
  uint32_t mxcsr;
  __asm__ volatile("fnstcw %0\n\tstmxcsr %1" : "=m"(word), "=m"(mxcsr));
  word |= STUB_X87_SET;
  mxcsr |= STUB_MXCSR_SET;
  __asm__ volatile("fldcw %0\n\tldmxcsr %1" : : "m"(word), "m"(mxcsr));
}
#endif

STUB_EXPORT void RenderPluginOutput(RenderPluginOutputParams* params) {
  const unsigned frame = __atomic_add_fetch(&gFrames, 1, __ATOMIC_RELAXED);
  (void)frame;
#if defined(STUB_EXITS)
  if (params->SourceWidth == 0) exit(3);
#endif
#if defined(STUB_EXITS_ZERO)
  if (params->SourceWidth == 0) exit(0);
#endif
#if defined(STUB_RAISES_LATE)
  if (frame == 200) raise(SIGSEGV);
#endif
#if defined(STUB_FAULTS_LATE)
  if (frame == 1000) {
    volatile int* volatile nowhere = NULL;
    *nowhere = 1;
  }
#endif
#if defined(STUB_BLOCKS_ALARM)
  if (params->SourceWidth == 0) {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, NULL);
    for (volatile unsigned spin = 0;; ++spin) {
    }
  }
#endif
#if defined(STUB_FORKS)
  if (params->SourceWidth == 0) LeaveAProcess();
#endif
#if defined(STUB_TOUCHES_FILES)
  if (params->SourceWidth == 0) TouchFiles();
#endif
#if defined(STUB_INFO_CHANGES)
  if (frame == 103) gInfo.Flags ^= 1;
#endif
  const uint64_t width = (uint64_t)params->SourceWidth * STUB_FACTOR;
  const uint64_t height = (uint64_t)params->SourceHeight * STUB_FACTOR;
  int fits = width <= params->TargetWidth && height <= params->TargetHeight;
#if defined(STUB_DRAWS_REFUSED)
  fits = 1;
#endif
#if defined(STUB_REFUSES_EXACT)
  fits = width < params->TargetWidth && height < params->TargetHeight;
#endif
#if defined(STUB_UNSET_REFUSAL)
  if (!fits) return;
#endif
#if defined(STUB_FIFTEEN_BITS)
  if (fits) DrawScale2x(params);
  fits = 0;
#endif
  if (fits) {
    for (uint32_t y = 0; y < height; ++y) {
      const Pixel16* row = SourceRow(params, y / STUB_FACTOR);
      Pixel16* line = TargetLine(params, y);
      for (uint32_t x = 0; x < width; ++x) line[x] = row[x / STUB_FACTOR];
#if defined(STUB_WRITES_OUTSIDE)
      if (y == 0 && width < params->TargetWidth) line[width] = 0;
#endif
    }
#if defined(STUB_READS_PAST_ROW)
    for (uint32_t y = 0; y < params->SourceHeight; ++y) {
      volatile Pixel16 past = SourceRow(params, y)[params->SourceWidth];
      (void)past;
    }
#endif
  }
#if defined(STUB_LEAVES_MMX) && (defined(__x86_64__) || defined(__i386__))
  __asm__ volatile("pxor %%mm0, %%mm0" ::: "mm0");
#endif
#if defined(STUB_HOST_WORD)
  params->HostWord1 = 0;
#endif
#if defined(STUB_HOST_WORD_100)
  if (params->SourceWidth == 100) params->HostWord0 = 0;
#endif
#if defined(STUB_TRAILER_TALL)
  if (params->SourceHeight > 10) memset(params + 1, 0, 4);
#endif
#if defined(STUB_X87_ROUNDING) || defined(STUB_FLUSH_TO_ZERO)
  LeaveFpuChanged();
#endif
  params->ResultWidth = width > UINT32_MAX ? UINT32_MAX : (uint32_t)width;
  params->ResultHeight = height > UINT32_MAX ? UINT32_MAX : (uint32_t)height;
#if defined(STUB_WRONG_SIZE)
  params->ResultHeight = params->ResultWidth;
#endif
}
#endif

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
 *                       no columns. */
#include <stdint.h>
#include <stdlib.h>

#include "render_plugin.h"

#if defined(_WIN32)
#define STUB_EXPORT __declspec(dllexport)
#else
#define STUB_EXPORT __attribute__((visibility("default")))
#endif

#ifndef STUB_FACTOR
#define STUB_FACTOR 2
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

STUB_EXPORT void RenderPluginOutput(RenderPluginOutputParams* params) {
#if defined(STUB_EXITS)
  if (params->SourceWidth == 0) exit(3);
#endif
  const uint64_t width = (uint64_t)params->SourceWidth * STUB_FACTOR;
  const uint64_t height = (uint64_t)params->SourceHeight * STUB_FACTOR;
  int fits = width <= params->TargetWidth && height <= params->TargetHeight;
#if defined(STUB_DRAWS_REFUSED)
  fits = 1;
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
  params->ResultWidth = width > UINT32_MAX ? UINT32_MAX : (uint32_t)width;
  params->ResultHeight = height > UINT32_MAX ? UINT32_MAX : (uint32_t)height;
#if defined(STUB_WRONG_SIZE)
  params->ResultHeight = params->ResultWidth;
#endif
}
#endif

// One frame through the module as a check lays it out: a source and a
// target between inaccessible pages, the target filled with canaries, the
// record with the host's own fields set, and what the module left in all
// three afterwards.
#ifndef QUORVIX_HOST_VALIDATE_FRAME_CALL_H
#define QUORVIX_HOST_VALIDATE_FRAME_CALL_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "frames.h"
#include "loaded_module.h"
#include "render_plugin.h"

namespace host::validate {

struct Size {
  uint32_t width, height;
};

// Frames of several shapes, for the threads and image checks.
inline constexpr Size kMixedSizes[] = {{320, 240}, {13, 5}, {1, 1}, {64, 9},
                                       {37, 11},  {7, 2},  {100, 3}};

// Where the source lies: with filler around it, or flush against the
// inaccessible page before or after it.
enum class Place { kMargin, kFlushStart, kFlushEnd };

struct FrameCall {
  uint32_t width = 0, height = 0;   // source
  uint32_t sourcePitch = 0;         // pixels; 0: the width
  Place sourcePlace = Place::kMargin;
  uint32_t targetWidth = 0, targetHeight = 0;  // capacity
  uint32_t targetPitch = 0;         // pixels; 0: the capacity width
  bool targetFlushEnd = true;
  uint32_t seed = 1;
  // Colours in pairs one bit apart, in every bit (Pattern::kBitPairs),
  // instead of the colours the seed picks.
  bool bitPairs = false;
  // Every source pixel's bits rotated left by one: the same picture with its
  // colours relabelled, which a module that treats pixels as opaque codes
  // draws as the same image, relabelled.
  bool rotated = false;
  int canary = 0;
  const char* what = "";            // for reports: "a target one column short"
};

// The bytes after ResultHeight in the record, the host's.
constexpr size_t kTrailer = 32;

struct FrameResult {
  RenderPluginOutputParams sent{};      // the record as filled
  RenderPluginOutputParams returned{};  // as it came back
  bool trailerKept = true;
  size_t targetPitch = 0;               // pixels
  std::vector<uint16_t> target;         // the whole target buffer after the call
  std::string description;              // "frame 13x5, pitch 26 bytes, ..."
};

// The source frame of a call: pixel-art-like content with equal neighbours
// everywhere (few colours, or for odd seeds two values one bit apart, or
// bit pairs), no pixel of which has a canary's value.
Frame SourceFrame(const FrameCall& c);

// A pixel's bits rotated left by one, as FrameCall::rotated relabels them.
inline uint16_t Rotated(uint16_t v) { return static_cast<uint16_t>(v << 1 | v >> 15); }

// The value the validator puts in ResultWidth and ResultHeight before each
// call, so that a module that leaves them unset shows.
constexpr uint32_t kUnsetResult = 0x5EED;

// Canary `which` (0 or 1) for the target pixel at `index`: two fills that no
// frame pixel has, each depending on the pixel's place so that a shifted
// copy shows too.
uint16_t Canary(size_t index, int which);

// Lays out the source and target, makes the call and copies back what the
// module left. Every call is watched (watch.h): a change to the record's
// host fields, its input fields or the bytes after ResultHeight, or to the
// floating-point control state, is noted as a breach.
FrameResult RunFrame(const EntryPoints& plugin, const FrameCall& c);

// The result size as reported, "26x10", or what was left unset: "ResultWidth
// and ResultHeight left unset".
std::string ResultSize(const FrameResult& r);

// The first target pixel outside the width x height rectangle that is no
// longer its canary, as a report; empty when there is none.
std::string ChangedOutside(const FrameResult& r, const FrameCall& c, uint32_t width,
                           uint32_t height);

}  // namespace host::validate

#endif  // QUORVIX_HOST_VALIDATE_FRAME_CALL_H

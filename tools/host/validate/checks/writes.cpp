#include "../checks.h"

#include <stdint.h>
#include <string.h>

#include <string>

#include "../frame_call.h"

namespace host::validate {

namespace {

// The host's fields and everything after ResultHeight come back as they
// went in; only the two result fields may change.
std::string RecordChange(const FrameResult& r) {
  const RenderPluginOutputParams& a = r.sent;
  const RenderPluginOutputParams& b = r.returned;
#define QUORVIX_FIELD(field)                                                                   \
  if (memcmp(&a.field, &b.field, sizeof(a.field)) != 0) {                                      \
    const int digits = static_cast<int>(sizeof(a.field) * 2);                                  \
    return Format(#field " was 0x%0*llX, came back 0x%0*llX (%s)", digits,                     \
                  static_cast<unsigned long long>((uintptr_t)a.field), digits,                  \
                  static_cast<unsigned long long>((uintptr_t)b.field), r.description.c_str()); \
  }
  QUORVIX_FIELD(HostWord0)
  QUORVIX_FIELD(HostWord1)
  QUORVIX_FIELD(SourcePixels)
  QUORVIX_FIELD(SourcePitch)
  QUORVIX_FIELD(SourceWidth)
  QUORVIX_FIELD(SourceHeight)
  QUORVIX_FIELD(TargetPixels)
  QUORVIX_FIELD(TargetPitch)
  QUORVIX_FIELD(TargetWidth)
  QUORVIX_FIELD(TargetHeight)
#undef QUORVIX_FIELD
  if (!r.trailerKept) {
    return Format("the %zu bytes after ResultHeight, the host's, changed (%s)", kTrailer,
                  r.description.c_str());
  }
  return "";
}

}  // namespace

// Frames into targets larger than needed, with padded lines, between guard
// pages and filled with canaries; a read-only source; and the record checked
// after frames drawn, refused and of no lines.
Outcome CheckWrites(const Context& ctx) {
  const Size sizes[] = {{13, 5}, {8, 4}, {1, 1}, {33, 7}, {5, 0}, {0, 3}, {64, 2}};
  const uint32_t k = static_cast<uint32_t>(ctx.factor);
  int frames = 0;
  for (const Size& s : sizes) {
    for (bool flushEnd : {true, false}) {
      FrameCall c;
      c.width = s.width;
      c.height = s.height;
      c.sourcePitch = s.width + (flushEnd ? 0 : 2);
      c.targetWidth = k * s.width + 3;
      c.targetHeight = k * s.height + 2;
      c.targetPitch = c.targetWidth + 5;
      c.targetFlushEnd = flushEnd;
      c.what = "larger than needed";
      const FrameResult r = RunFrame(ctx.plugin, c);
      const std::string changed = ChangedOutside(r, c, k * s.width, k * s.height);
      if (!changed.empty()) return Fail(changed);
      const std::string change = RecordChange(r);
      if (!change.empty()) return Fail(change);
      ++frames;
    }
  }
  struct Case {
    uint32_t width, height, targetWidth, targetHeight;
    const char* what;
  };
  // (A refused frame's record is the refusal check's.)
  const Case cases[] = {{13, 5, 13 * k, 5 * k, "exactly the size"}, {7, 0, 7 * k, 4, "no lines"}};
  for (const Case& cs : cases) {
    FrameCall c;
    c.width = cs.width;
    c.height = cs.height;
    c.targetWidth = cs.targetWidth;
    c.targetHeight = cs.targetHeight;
    c.what = cs.what;
    const FrameResult r = RunFrame(ctx.plugin, c);
    const std::string change = RecordChange(r);
    if (!change.empty()) return Fail(change);
    ++frames;
  }
  return Pass(Format("nothing written outside the reported rectangle (guard pages, canaries in "
                     "the padding) nor into the read-only source; HostWord0, HostWord1 and the "
                     "bytes after ResultHeight kept; %d frames", frames));
}

}  // namespace host::validate

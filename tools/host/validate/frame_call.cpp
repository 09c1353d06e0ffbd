/*
 * Runs one frame through the module's output entry point as a FrameCall describes it: the source
 * copied into a buffer against an inaccessible page and made read-only, a target filled with
 * canaries, and a record whose host fields and trailer hold known values. The call is made with
 * the floating-point state watched; afterwards the record is compared with what was sent, any
 * change is noted as a breach, and the whole target is copied back. ResultSize and ChangedOutside
 * turn a FrameResult into report text.
 */
#include "frame_call.h"

#include <string.h>

#include "harness.h"
#include "outcome.h"
#include "watch.h"

namespace host::validate {

namespace {

// Known values for the host's two words, set before each call so that RecordChange sees any write
// to them.
constexpr uint32_t kHostWord0 = 0x0DDBA11Du;
constexpr uint32_t kHostWord1 = 0xCAFEF00Du;

const char* PlaceName(Place place) {
  switch (place) {
    case Place::kFlushStart: return ", flush against the page before it";
    case Place::kFlushEnd: return ", flush against the page after it";
    default: return "";
  }
}

std::string Describe(const FrameCall& c, uint32_t sourcePitch, uint32_t targetPitch) {
  // rotated is tested first: in the image check a relabelled frame also has bitPairs set.
  const char* colours = c.rotated ? " (colours one bit apart, relabelled)"
                        : c.bitPairs ? " (colours one bit apart)" : "";
  return Format("frame %ux%u%s, pitch %u bytes%s; target %ux%u, pitch %u bytes%s%s", c.width,
                c.height, colours, sourcePitch * 2, PlaceName(c.sourcePlace), c.targetWidth,
                c.targetHeight, targetPitch * 2, c.what[0] ? ", " : "", c.what);
}

// The host's fields, the input fields and everything after ResultHeight come
// back as they went in; only the two result fields may change.
std::string RecordChange(const RenderPluginOutputParams& a, const RenderPluginOutputParams& b,
                         bool trailerKept, const std::string& description) {
// Each field is compared byte by byte and printed with two hex digits per byte, so pointers and
// 32-bit fields show at full width; the first changed field in the list below is the one reported.
// ResultWidth and ResultHeight are left out, as the only fields the module may change.
#define QUORVIX_FIELD(field)                                                                   \
  if (memcmp(&a.field, &b.field, sizeof(a.field)) != 0) {                                      \
    const int digits = static_cast<int>(sizeof(a.field) * 2);                                  \
    return Format(#field " was 0x%0*llX, came back 0x%0*llX (%s)", digits,                     \
                  static_cast<unsigned long long>((uintptr_t)a.field), digits,                  \
                  static_cast<unsigned long long>((uintptr_t)b.field), description.c_str());  \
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
  if (!trailerKept) {
    return Format("the %zu bytes after ResultHeight, the host's, changed (%s)", kTrailer,
                  description.c_str());
  }
  return "";
}

}  // namespace

Frame SourceFrame(const FrameCall& c) {
  // bitPairs wins; otherwise an odd seed gives two values one bit apart and an even seed few
  // colours, so seed 1 gives kOneBitApart and seed 2 kFewColours.
  const Pattern pattern = c.bitPairs      ? Pattern::kBitPairs
                          : (c.seed & 1) ? Pattern::kOneBitApart
                                         : Pattern::kFewColours;
  Frame frame = MakeFrame(pattern, c.width, c.height, c.seed);
  if (c.rotated) {
    for (uint16_t& p : frame.pixels) p = Rotated(p);
  }
  return frame;
}

uint16_t Canary(size_t index, int which) {
  // Index 0 with canary 0 gives 0xC3A0 ^ 0x8001 = 0x43A1; index 1 also XORs in 0x0102, giving
  // 0x42A3, so neighbours differ. Any which other than 0 uses the second base.
  return static_cast<uint16_t>((which == 0 ? 0xC3A0 : 0x3C50) ^ (index * 0x0102 & 0x0F0F) ^ 0x8001);
}

FrameResult RunFrame(const EntryPoints& plugin, const FrameCall& c) {
  const uint32_t sourcePitch = c.sourcePitch ? c.sourcePitch : c.width;
  const uint32_t targetPitch = c.targetPitch ? c.targetPitch : c.targetWidth;
  FrameResult result;
  result.description = Describe(c, sourcePitch, targetPitch);
  result.targetPitch = targetPitch;

  const Frame frame = SourceFrame(c);
  // The last row counts only its width, not a full pitch, so a buffer flush at its end puts the
  // last pixel against the page: 13x5 at pitch 15 takes 4*15*2 + 26 = 146 bytes. An empty frame
  // takes 0.
  const size_t sourceBytes =
      c.height == 0 || c.width == 0 ? 0 : (size_t{c.height} - 1) * sourcePitch * 2 + size_t{c.width} * 2;
  // Only kMargin adds filler, one pitch plus 64 bytes; kMargin and kFlushEnd both pass
  // Flush::kEnd.
  const size_t margin = c.sourcePlace == Place::kMargin ? size_t{sourcePitch} * 2 + 64 : 0;
  NamedBuffer source(sourceBytes, c.sourcePlace == Place::kFlushStart ? Flush::kStart : Flush::kEnd,
                     "source frame", margin);
  for (uint32_t y = 0; c.width != 0 && y < c.height; ++y) {
    memcpy(source.bytes() + size_t{y} * sourcePitch * 2, frame.pixels.data() + size_t{y} * c.width,
           size_t{c.width} * 2);
  }
  source.MakeReadOnly();

  const size_t targetPixels = c.targetHeight == 0 || c.targetWidth == 0
                                  ? 0
                                  : (size_t{c.targetHeight} - 1) * targetPitch + c.targetWidth;
  NamedBuffer target(targetPixels * 2, c.targetFlushEnd ? Flush::kEnd : Flush::kStart, "target");
  for (size_t i = 0; i < targetPixels; ++i) target.pixels()[i] = Canary(i, c.canary);

  struct {
    RenderPluginOutputParams params;
    uint8_t trailer[kTrailer];
  } record;
  // Every byte, padding and trailer included, starts as 0x77, the value the trailer is compared
  // with after the call.
  memset(&record, 0x77, sizeof(record));
  RenderPluginOutputParams& p = record.params;
  p.HostWord0 = kHostWord0;
  p.HostWord1 = kHostWord1;
  p.SourcePixels = source.pixels();
  p.SourcePitch = sourcePitch * 2;
  p.SourceWidth = c.width;
  p.SourceHeight = c.height;
  p.TargetPixels = target.pixels();
  p.TargetPitch = targetPitch * 2;
  p.TargetWidth = c.targetWidth;
  p.TargetHeight = c.targetHeight;
  p.ResultWidth = kUnsetResult;
  p.ResultHeight = kUnsetResult;
  result.sent = p;

  SetActivity("%s", result.description.c_str());
  // The watch is taken just before the call and checked just after it, so only the module's call
  // lies between.
  const FpuWatch fpu;
  plugin.output(&p);
  fpu.Check(result.description);
  SetActivity("checking what the module left (%s)", result.description.c_str());

  result.returned = p;
  for (uint8_t b : record.trailer) result.trailerKept = result.trailerKept && b == 0x77;
  const std::string change = RecordChange(result.sent, result.returned, result.trailerKept,
                                          result.description);
  // A change is noted, not returned: the caller still gets the images and decides its own outcome.
  if (!change.empty()) NoteBreach(change);
  result.target.assign(target.pixels(), target.pixels() + targetPixels);
  return result;
}

std::string ResultSize(const FrameResult& r) {
  const bool width = r.returned.ResultWidth == kUnsetResult;
  const bool height = r.returned.ResultHeight == kUnsetResult;
  if (width && height) return "ResultWidth and ResultHeight left unset";
  if (width) return Format("ResultWidth left unset, ResultHeight %u", r.returned.ResultHeight);
  if (height) return Format("ResultWidth %u, ResultHeight left unset", r.returned.ResultWidth);
  return Format("%ux%u", r.returned.ResultWidth, r.returned.ResultHeight);
}

std::string ChangedOutside(const FrameResult& r, const FrameCall& c, uint32_t width,
                           uint32_t height) {
  size_t changed = 0;
  std::string first;
  for (size_t i = 0; i < r.target.size(); ++i) {
    // With factor 2, a 13-wide frame in a 29-wide target at pitch 34: index 30 is (30, 0), outside
    // the 26-wide image and, at or past column 29, in the padding.
    const size_t x = i % r.targetPitch, y = i / r.targetPitch;
    if (x < width && y < height) continue;
    if (r.target[i] == Canary(i, c.canary)) continue;
    if (changed++ == 0) {
      first = Format("pixel (%zu, %zu)%s, 0x%04X -> 0x%04X", x, y,
                     x >= c.targetWidth ? " in the padding after a line" : "", Canary(i, c.canary),
                     r.target[i]);
    }
  }
  if (changed == 0) return "";
  return Format("%zu target pixel%s outside the %ux%u image changed, first %s (%s)", changed,
                changed == 1 ? "" : "s", width, height, first.c_str(), r.description.c_str());
}

}  // namespace host::validate

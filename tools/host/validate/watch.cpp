/*
 * Keeps the first contract breach a check meets in one mutex-guarded string, and describes changes
 * to the floating-point control state and to the info record. FpuWatch reads the control state
 * when it is built. Its Check reads the state again after the call, writes the saved state back
 * and notes a breach naming the fields that changed. ReadInfo makes the getInfo call under such a
 * watch and copies the record's bytes, so that InfoChange can compare two reads. TakeBreach hands
 * over and clears the kept breach.
 */
#include "watch.h"

#include <string.h>

#include <mutex>

#include "harness.h"
#include "outcome.h"

namespace host::validate {

namespace {

// Shared by every thread that calls NoteBreach; empty means nothing has been noted since the last
// TakeBreach.
std::mutex gBreachMutex;
std::string gBreach;

struct Field {
  uint32_t mask;
  const char* name;
};

// The parts of each control register, as a report names them.
#if defined(__x86_64__) || defined(__i386__)
constexpr Field kX87Fields[] = {
    {0x0C00, "rounding"}, {0x0300, "precision"}, {0x003F, "which exceptions trap"}};
constexpr Field kSimdFields[] = {{0x6000, "rounding"},
                                 {0x8000, "flush to zero"},
                                 {0x0040, "denormals are zero"},
                                 {0x1F80, "which exceptions trap"}};
constexpr const char* kSimdName = "MXCSR";
#else
// ARM: FPCR (64-bit) and FPSCR (32-bit) hold the same control fields.
constexpr Field kX87Fields[] = {{0, ""}};
constexpr Field kSimdFields[] = {{0x00C00000, "rounding"},
                                 {0x01000000, "flush to zero"},
                                 {0x02000000, "default NaN"},
                                 {0x00009F00, "which exceptions trap"}};
#if defined(__aarch64__)
constexpr const char* kSimdName = "FPCR";
#else
constexpr const char* kSimdName = "FPSCR";
#endif
#endif

// Names each field whose masked bits differ, in table order, skipping a mask of 0 so that the
// placeholder entry never names anything. For example, 0x037F to 0x0C7F differ in 0x0F00, which
// touches the 0x0C00 and 0x0300 masks but not 0x003F.
template <size_t N>
std::string Changed(const char* name, uint32_t before, uint32_t after, const Field (&fields)[N],
                    int digits) {
  if (before == after) return "";
  std::string parts;
  for (const Field& f : fields) {
    if (f.mask != 0 && (before & f.mask) != (after & f.mask)) {
      parts += (parts.empty() ? "" : ", ") + std::string(f.name);
    }
  }
  // When the values differ only outside every mask, the parts read "other bits".
  return Format("the %s was 0x%0*X before the call and 0x%0*X after (%s)", name, digits, before,
                digits, after, parts.empty() ? "other bits" : parts.c_str());
}

}  // namespace

void NoteBreach(const std::string& what) {
  std::lock_guard<std::mutex> lock(gBreachMutex);
  // Later breaches are dropped, so the report names the first one.
  if (gBreach.empty()) gBreach = what;
}

std::string TakeBreach() {
  std::lock_guard<std::mutex> lock(gBreachMutex);
  std::string what;
  what.swap(gBreach);
  return what;
}

std::string FpuChange(const FpuControl& before, const FpuControl& after) {
  std::string x87 = Changed("x87 control word", before.x87, after.x87, kX87Fields, 4);
  const std::string simd = Changed(kSimdName, before.simd, after.simd, kSimdFields, 4);
  if (!x87.empty() && !simd.empty()) return x87 + ", and " + simd;
  return x87 + simd;
}

void FpuWatch::Check(const std::string& call) const {
  const FpuControl after = ReadFpuControl();
  if (after == before_) return;
  // Restored before noting, so that the checks after this call run with the state the host set.
  WriteFpuControl(before_);
  NoteBreach("the call changed the floating-point control state: " + FpuChange(before_, after) +
             " (" + call + ")");
}

InfoRecord ReadInfo(const EntryPoints& plugin) {
  SetActivity("calling RenderPluginGetInfo");
  InfoRecord r;
  const FpuWatch fpu;
  r.at = plugin.getInfo();
  fpu.Check("RenderPluginGetInfo");
  // A null record leaves the bytes all zero.
  if (r.at != nullptr) memcpy(r.bytes, r.at, sizeof(r.bytes));
  return r;
}

std::string InfoChange(const InfoRecord& before, const InfoRecord& now, const char* when) {
  if (now.at != before.at) {
    return Format("RenderPluginGetInfo returned %p, then %p %s: not the same record",
                  static_cast<void*>(before.at), static_cast<void*>(now.at), when);
  }
  for (size_t at = 0; at < sizeof(before.bytes); ++at) {
    if (before.bytes[at] != now.bytes[at]) {
      return Format("the info record's byte %zu (in %s) changed from 0x%02X to 0x%02X %s", at,
                    at < offsetof(RenderPluginInfo, Flags) ? "Name" : "Flags", before.bytes[at],
                    now.bytes[at], when);
    }
  }
  return "";
}

}  // namespace host::validate

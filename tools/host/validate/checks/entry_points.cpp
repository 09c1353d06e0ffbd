/*
 * Reads the module's info record once, then 100 more times with a small frame drawn before every
 * tenth read, and fails at the first read whose record differs from the first or whose
 * ModuleHandle is not the value set after the first read. The Name must hold a NUL within its
 * fixed size before it is copied as a string.
 */
#include "../checks.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "../frame_call.h"
#include "../harness.h"
#include "../watch.h"

namespace host::validate {

Outcome CheckEntryPoints(const Context& ctx) {
  const InfoRecord first = ReadInfo(ctx.plugin);
  if (first.at == nullptr) return Fail("RenderPluginGetInfo returned a null pointer");
  if (memchr(first.at->Name, 0, sizeof(first.at->Name)) == nullptr) {
    return Fail(Format("Name has no NUL in its %d bytes", RENDER_PLUGIN_NAME_SIZE));
  }
  const std::string name(first.at->Name);
  const uint32_t flags = first.at->Flags;
  // The host's own field after Flags: set by the host, never by the module.
  void* const handle = reinterpret_cast<void*>(uintptr_t{0x4D6F64});
  // Set once here; every later read must find this same value, so a module that writes the field
  // shows.
  first.at->ModuleHandle = handle;

  for (int call = 1; call <= 100; ++call) {
    if (call % 10 == 0) {
      // Frames between the calls must not change the record either.
      FrameCall c;
      c.width = 5;
      c.height = 3;
      c.targetWidth = 40;
      c.targetHeight = 24;
      RunFrame(ctx.plugin, c);
    }
    const InfoRecord info = ReadInfo(ctx.plugin);
    const std::string change = InfoChange(first, info, Format("at call %d", call + 1).c_str());
    if (!change.empty()) return Fail(change);
    if (info.at->ModuleHandle != handle) {
      return Fail(Format("the host's field after Flags (ModuleHandle) was overwritten at call %d",
                         call + 1));
    }
  }
  std::string shown;
  // Bytes outside printable ASCII show as '?' in the report.
  for (char ch : name) shown += (ch >= 0x20 && ch < 0x7F) ? ch : '?';
  return Pass(Format("name \"%s\", flags 0x%08X; the same record with the same bytes at 101 calls",
                     shown.c_str(), flags));
}

}  // namespace host::validate

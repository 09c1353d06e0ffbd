#include "../checks.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "../frame_call.h"
#include "../harness.h"

namespace host::validate {

Outcome CheckEntryPoints(const Context& ctx) {
  SetActivity("calling RenderPluginGetInfo");
  RenderPluginInfo* first = ctx.plugin.getInfo();
  if (first == nullptr) return Fail("RenderPluginGetInfo returned a null pointer");
  if (memchr(first->Name, 0, sizeof(first->Name)) == nullptr) {
    return Fail(Format("Name has no NUL in its %d bytes", RENDER_PLUGIN_NAME_SIZE));
  }
  constexpr size_t kOwnBytes = offsetof(RenderPluginInfo, ModuleHandle);
  uint8_t bytes[kOwnBytes];
  memcpy(bytes, first, kOwnBytes);
  const std::string name(first->Name);
  const uint32_t flags = first->Flags;
  // The host's own field after Flags: set by the host, never by the module.
  void* const handle = reinterpret_cast<void*>(uintptr_t{0x4D6F64});
  first->ModuleHandle = handle;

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
    SetActivity("calling RenderPluginGetInfo (call %d)", call + 1);
    RenderPluginInfo* info = ctx.plugin.getInfo();
    if (info != first) {
      return Fail(Format("RenderPluginGetInfo returned %p, then %p at call %d: not the same record",
                         static_cast<void*>(first), static_cast<void*>(info), call + 1));
    }
    if (memcmp(bytes, info, kOwnBytes) != 0) {
      size_t at = 0;
      while (bytes[at] == reinterpret_cast<const uint8_t*>(info)[at]) ++at;
      return Fail(Format("the record's byte %zu changed from 0x%02X to 0x%02X at call %d", at,
                         bytes[at], reinterpret_cast<const uint8_t*>(info)[at], call + 1));
    }
    if (info->ModuleHandle != handle) {
      return Fail(Format("the host's field after Flags (ModuleHandle) was overwritten at call %d",
                         call + 1));
    }
  }
  std::string shown;
  for (char ch : name) shown += (ch >= 0x20 && ch < 0x7F) ? ch : '?';
  return Pass(Format("name \"%s\", flags 0x%08X; the same record with the same bytes at 101 calls",
                     shown.c_str(), flags));
}

}  // namespace host::validate

/*
 * Draws a 37x11 frame, and a frame of the same width with no lines, each into a target sized for
 * 37x11. After each frame it reads the x87 tag word and runs an x87 computation that must give 3.
 */
#include "../checks.h"

#include "../frame_call.h"
#include "x87_probe.h"

namespace host::validate {

Outcome CheckFpu(const Context& ctx) {
  const uint32_t k = static_cast<uint32_t>(ctx.factor);
  // A 37x11 frame, and the same width with no lines, into a target for 37x11.
  struct Case {
    uint32_t height;
    const char* what;
  };
  const Case cases[] = {{11, "a drawn frame"}, {0, "a frame of no lines"}};
  for (const Case& cs : cases) {
    FrameCall c;
    c.width = 37;
    c.height = cs.height;
    c.targetWidth = k * 37;
    c.targetHeight = k * 11;
    c.what = cs.what;
    RunFrame(ctx.plugin, c);
    // Read before X87Compute, so the tag word is the one the module left.
    const uint16_t tags = X87TagWord();
    const long double result = X87Compute();
    // Where kHasX87 is false, only the arithmetic result is compared.
    if (kHasX87 && tags != 0xFFFF) {
      return Fail(Format("after %s the x87 tag word is 0x%04X, not 0xFFFF (empty), and x87 "
                         "arithmetic gives %Lg instead of 3: the module leaves the MMX state "
                         "(no emms)", cs.what, tags, result));
    }
    if (result != 3.0L) {
      return Fail(Format("after %s x87 arithmetic gives %Lg instead of 3", cs.what, result));
    }
  }
  return Pass(kHasX87 ? "x87 arithmetic right and the tag word empty after every frame"
                      : "floating-point arithmetic right after every frame");
}

}  // namespace host::validate

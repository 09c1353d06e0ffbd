// Frames of 16-bit pixels through a loaded module.
#ifndef QUORVIX_HOST_ENLARGE_H
#define QUORVIX_HOST_ENLARGE_H

#include <functional>
#include <string>

#include "frame_layout.h"
#include "module.h"
#include "pixels.h"

namespace host {

// The module's record for enlarging `source` into `target`, which is
// already twice its size.
RenderPluginOutputParams OutputRecord(const Frame16& source, Frame16* target);

// One pass through the module: `target` becomes the doubled frame. Fails
// when the module refuses the frame or produces another size.
bool EnlargeFrame(const PluginModule& module, const Frame16& source, Frame16* target,
                  std::string* error);

// `times` passes, each one's result the next one's source laid out as
// `layout` says for that pass, told before each pass; then the result's
// codes must all be ones `coder` gave out, for it to turn them back into
// colours.
bool Enlarge(const PluginModule& module, const PixelCoder& coder, unsigned times,
             const FrameLayout& layout,
             const std::function<void(unsigned pass, const Frame16& from)>& tell,
             Frame16* frame, std::string* error);

}  // namespace host

#endif  // QUORVIX_HOST_ENLARGE_H

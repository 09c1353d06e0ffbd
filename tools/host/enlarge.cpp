#include "enlarge.h"

#include "size_plan.h"

namespace host {

RenderPluginOutputParams OutputRecord(const Frame16& source, Frame16* target) {
  RenderPluginOutputParams params = {};
  params.SourcePixels = source.pixels.data();
  params.SourcePitch = source.width * 2;
  params.SourceWidth = source.width;
  params.SourceHeight = source.height;
  params.TargetPixels = target->pixels.data();
  params.TargetPitch = target->width * 2;
  params.TargetWidth = target->width;
  params.TargetHeight = target->height;
  return params;
}

bool EnlargeFrame(const PluginModule& module, const Frame16& source, Frame16* target,
                  std::string* error) {
  target->width = source.width * 2;
  target->height = source.height * 2;
  target->pixels.assign(size_t{target->width} * target->height, 0);

  // The target is exactly twice the source: the module has all it needs,
  // and any pixel it might write past that would be outside our buffer.
  RenderPluginOutputParams params = OutputRecord(source, target);
  module.Output(&params);

  // The module refuses silently: it reports a result larger than the target
  // (a size past 32 bits reads 0xFFFFFFFF, larger than any target here).
  if (params.ResultWidth > params.TargetWidth || params.ResultHeight > params.TargetHeight) {
    *error = "module " + module.path() + " refused the " + Size(source.width, source.height) +
             " frame: it reports a " + Size(params.ResultWidth, params.ResultHeight) +
             " result for the " + Size(params.TargetWidth, params.TargetHeight) + " target";
    return false;
  }
  if (params.ResultWidth != target->width || params.ResultHeight != target->height) {
    *error = "module " + module.path() + " produced a " +
             Size(params.ResultWidth, params.ResultHeight) + " image from the " +
             Size(source.width, source.height) + " frame, not " +
             Size(target->width, target->height);
    return false;
  }
  return true;
}

bool Enlarge(const PluginModule& module, const PixelCoder& coder, unsigned times,
             const FrameLayout& layout,
             const std::function<void(unsigned pass, const Frame16& from)>& tell,
             Frame16* frame, std::string* error) {
  for (unsigned pass = 0; pass < times; ++pass) {
    tell(pass, *frame);
    if (!EnlargeLaidOut(module, layout.ForPass(pass), frame, error)) return false;
  }
  if (!coder.Covers(*frame)) {
    *error = "module " + module.path() +
             " produced pixel values that are not in the image, which exact mode cannot map back";
    return false;
  }
  return true;
}

}  // namespace host

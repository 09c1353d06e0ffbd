// Fully transparent pixels of different colour values: exact mode keeps
// them apart, as the file stores them, and the rule, which compares a
// pixel's side neighbours with each other, can then give a visible pixel
// beside them another result than it would if they were one colour.
#ifndef QUORVIX_HOST_HIDDEN_COLOURS_H
#define QUORVIX_HOST_HIDDEN_COLOURS_H

#include "frame_layout.h"
#include "pixels.h"

namespace host {

// Whether a pixel of `frame` that is not fully transparent has, among its
// four side neighbours as the module sees them in `layout`'s frames, two
// fully transparent ones of different colour values: the case where taking
// them as one colour (--clear-transparent) can change what is shown.
// `coder` turns the frame's codes into colours, each code one colour.
bool HiddenColoursCanShow(const Frame16& frame, const PixelCoder& coder,
                          const FrameLayout& layout);

}  // namespace host

#endif  // QUORVIX_HOST_HIDDEN_COLOURS_H

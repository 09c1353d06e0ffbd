// A first pass over an image that may hold several frames: how many it
// has, and the colours they show, so that the writer can choose one colour
// table for all before the first frame is written.
#ifndef QUORVIX_HOST_COLOUR_SURVEY_H
#define QUORVIX_HOST_COLOUR_SURVEY_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "image_format.h"
#include "pixels.h"

namespace host {

// Distinct colours a survey keeps count of; past this it stops counting.
constexpr size_t kSurveyColours = 4096;

struct ColourSurvey {
  size_t frames = 0;
  bool alpha = false;  // some pixel of some frame is not opaque
  // Every colour shown, as the pixel mode shows it (RGBA bytes), unless
  // there are more than kSurveyColours (then `counted` is false).
  bool counted = true;
  std::vector<uint32_t> colours;
};

// Reads every frame of an opened reader. The frames go through the
// reader's checks as they would when enlarged.
bool SurveyColours(ImageReader* reader, PixelMode mode, ColourSurvey* survey, std::string* error);

}  // namespace host

#endif  // QUORVIX_HOST_COLOUR_SURVEY_H

/*
 * Reads every frame of an opened reader and counts them. It notes whether any pixel is other than
 * opaque and gathers the distinct colours as the pixel mode shows them. Past kSurveyColours it
 * gives up the colour list but keeps checking alpha.
 */
#include "colour_survey.h"

#include <string.h>

#include <unordered_set>

namespace host {

bool SurveyColours(ImageReader* reader, PixelMode mode, ColourSurvey* survey, std::string* error) {
  std::unordered_set<uint32_t> seen;
  const RgbaImage* frame = nullptr;
  int delay = 0;
  for (;;) {
    const ReadStatus status = reader->NextFrame(&frame, &delay, error);
    if (status == ReadStatus::kEnd) break;
    if (status == ReadStatus::kFailed) return false;
    ++survey->frames;
    const uint8_t* px = frame->rgba.data();
    const uint8_t* end = px + frame->rgba.size();
    uint32_t previous = 0;
    bool any = false;
    // Each pixel is read as four bytes.
    for (; px < end; px += 4) {
      uint32_t raw;
      memcpy(&raw, px, 4);
      // A run of equal raw pixels is looked up once; `previous` starts afresh with each frame.
      if (any && raw == previous) continue;  // runs of one colour are the common case
      previous = raw;
      any = true;
      // Raw colours that the mode shows alike count once.
      const uint32_t shown = PixelCoder::Shown(mode, px);
      uint8_t bytes[4];
      memcpy(bytes, &shown, 4);
      survey->alpha = survey->alpha || bytes[3] != 255;
      if (!survey->counted) continue;
      seen.insert(shown);
      // The 4097th distinct colour clears the set, so `colours` ends up empty.
      if (seen.size() > kSurveyColours) {
        survey->counted = false;
        seen.clear();
      }
    }
  }
  survey->colours.assign(seen.begin(), seen.end());
  return true;
}

}  // namespace host

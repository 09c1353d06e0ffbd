#include "coded_enlargement.h"

#include <string.h>

#include <algorithm>
#include <utility>

#include "enlarge.h"

namespace host {
namespace {

using Tell = std::function<void(unsigned pass, const Frame16& from)>;

// The first fully transparent pixel's bytes, which every such pixel
// becomes with --clear-transparent, in every band alike.
bool FirstClear(const RgbaImage& image, uint64_t* colour) {
  const size_t size = PixelSize(image.depth);
  const uint8_t* px = image.rgba.data();
  const uint8_t* end = px + size_t{image.width} * image.height * size;
  for (; px < end; px += size) {
    const bool clear = image.depth == 16 ? (px[6] | px[7]) == 0 : px[3] == 0;
    if (clear) {
      *colour = 0;
      memcpy(colour, px, size);
      return true;
    }
  }
  return false;
}

// Rows `from` to `to` of a frame into another at row `at`.
void CopyRows(const Frame16& source, uint32_t from, uint32_t to, Frame16* target, uint32_t at) {
  const size_t width = source.width;
  std::copy(source.pixels.begin() + from * width, source.pixels.begin() + to * width,
            target->pixels.begin() + at * width);
}

}  // namespace

bool CodedEnlargement::Run(const PluginModule& module, const RgbaImage& image, unsigned times,
                           const Tell& tell, std::string* error) {
  coders_.assign(1, PixelCoder(mode_, clearTransparent_));
  Frame16 codes;
  if (coders_[0].EncodeRows(image, 0, image.height, &codes) < image.height) {
    return RunInBands(module, image, times, tell, error);
  }
  ends_.assign(1, image.height);
  if (keepOriginal_) original_ = codes;
  if (!Enlarge(module, coders_[0], times, tell, &codes, error)) return false;
  result_ = std::move(codes);
  return true;
}

bool CodedEnlargement::RunInBands(const PluginModule& module, const RgbaImage& image,
                                  unsigned times, const Tell& tell, std::string* error) {
  const uint32_t width = image.width, height = image.height;
  // Rows around a band that its output can depend on: one for a pass, and
  // less than two however many passes follow.
  const uint32_t overlap = std::min(times, 2u);
  // A band is at most an eighth of the frame (at least a row), so that its
  // own enlargement takes little memory beside the result.
  const uint32_t most = std::max<uint32_t>(1, (height + 7) / 8);
  uint64_t clear = 0;
  const bool haveClear = clearTransparent_ && FirstClear(image, &clear);

  coders_.clear();
  ends_.clear();
  result_.width = width << times;
  result_.height = height << times;
  result_.pixels.assign(size_t{result_.width} * result_.height, 0);
  if (keepOriginal_) {
    original_.width = width;
    original_.height = height;
    original_.pixels.assign(size_t{width} * height, 0);
  }
  const Tell quiet = [](unsigned, const Frame16&) {};
  // Told of the whole frame's passes while the first band makes them.
  const Tell whole = [&tell, width, height](unsigned pass, const Frame16&) {
    Frame16 sized;
    sized.width = width << pass;
    sized.height = height << pass;
    tell(pass, sized);
  };
  for (uint32_t y = 0; y < height;) {
    const uint32_t top = y >= overlap ? y - overlap : 0;
    const uint32_t want = static_cast<uint32_t>(
        std::min<uint64_t>(height - top, uint64_t{y - top} + most + overlap));
    PixelCoder coder(mode_, clearTransparent_);
    if (haveClear) coder.SetClearColour(clear);
    Frame16 band;
    const uint32_t end = top + coder.EncodeRows(image, top, want, &band);
    const uint32_t last = end == height ? height : end - std::min(end, overlap);
    if (last <= y) {
      const uint32_t rows = std::min(height, y + overlap + 1) - top;
      *error = "too many colours for exact mode: rows " + std::to_string(top) + " to " +
               std::to_string(top + rows - 1) + " (row " + std::to_string(y) +
               " and the rows around it that its enlargement depends on) hold more than " +
               std::to_string(kMaxCodes) +
               " distinct colours, more than 16-bit codes can tell apart (an image up to " +
               std::to_string(kMaxCodes / (2 * overlap + 1)) + " pixels wide always fits" +
               (times > 1 ? " with more than one pass" : "") +
               "); --pixels rgb565 or rgb555 enlarge it with fewer colours";
      return false;
    }
    if (keepOriginal_) CopyRows(band, y - top, last - top, &original_, y);
    if (!Enlarge(module, coder, times, coders_.empty() ? whole : quiet, &band, error)) return false;
    CopyRows(band, (y - top) << times, (last - top) << times, &result_, y << times);
    coders_.push_back(std::move(coder));
    ends_.push_back(last);
    y = last;
  }
  return true;
}

const PixelCoder& CodedEnlargement::CoderOfRow(uint32_t row) const {
  const size_t band = std::upper_bound(ends_.begin(), ends_.end(), row) - ends_.begin();
  return coders_[std::min(band, coders_.size() - 1)];
}

bool CodedEnlargement::HasAlpha() const {
  for (const PixelCoder& coder : coders_) {
    if (coder.HasAlpha()) return true;
  }
  return false;
}

std::vector<uint32_t> CodedEnlargement::Colours() const {
  if (coders_.size() != 1) return {};
  return coders_[0].Colours();
}

}  // namespace host

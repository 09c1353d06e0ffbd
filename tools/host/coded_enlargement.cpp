/*
 * Turns an RGBA image into 16-bit codes, enlarges them through the module and keeps the coders
 * that turn them back into colours. Run first codes the whole image with one coder. If the codes
 * run out, it falls back to RunInBands, which calls PassInBands once per doubling. PassInBands
 * codes the frame a band of rows at a time, each band with a context row on either side. It
 * enlarges each band by one pass and keeps only the band's own output rows. A Bands records each
 * band's coder and the row after it, so Of finds the coder of any row. Each pass's result bands
 * become the next pass's source bands.
 */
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
  // Zeroing first leaves the bytes past a pixel shorter than eight bytes at zero, so equal pixels
  // always give equal values.
  const size_t size = PixelSize(image.depth);
  const uint8_t* px = image.rgba.data();
  const uint8_t* end = px + size_t{image.width} * image.height * size;
  for (; px < end; px += size) {
    if (Transparent(px, image.depth)) {
      *colour = 0;
      memcpy(colour, px, size);
      return true;
    }
  }
  return false;
}

// Rows `from` to `to` of a frame into another at row `at`.
void CopyRows(const Frame16& source, uint32_t from, uint32_t to, Frame16* target, uint32_t at) {
  // Copies whole rows [from, to); `target` must be as wide as `source`.
  const size_t width = source.width;
  std::copy(source.pixels.begin() + from * width, source.pixels.begin() + to * width,
            target->pixels.begin() + at * width);
}

}  // namespace

bool CodedEnlargement::Run(const PluginModule& module, const RgbaImage& image, unsigned times,
                           const FrameLayout& layout, const Tell& tell, std::string* error) {
  PixelCoder coder(mode_, clearTransparent_);
  Frame16 codes;
  // EncodeRows gives the number of rows it could code; fewer than the height means the colours
  // outran the codes.
  if (coder.EncodeRows(image, 0, image.height, &codes) < image.height) {
    // Frees the partial codes before the band-by-band run allocates its own.
    codes = Frame16();
    // Bands follow the image's rows: a wrapped edge or a tile would need
    // the codes of rows far from the band.
    if (layout.edges != Edges::kRepeat || layout.tiles.width != 0) {
      *error = "more than " + std::to_string(kMaxCodes) +
               " distinct colours, too many for exact mode with --edges wrap or --tile; "
               "--pixels rgb565 or rgb555 enlarge it with fewer colours";
      return false;
    }
    return RunInBands(module, image, times, tell, error);
  }
  resultBands_.coders.assign(1, std::move(coder));
  // One band whose end is past every row, so Of returns this coder for any y.
  resultBands_.ends.assign(1, UINT32_MAX);
  if (keepOriginal_) {
    // Copied before Enlarge overwrites `codes` in place.
    original_ = codes;
    originalBands_ = resultBands_;
  }
  if (!Enlarge(module, resultBands_.coders[0], times, layout, tell, &codes, error)) return false;
  result_ = std::move(codes);
  return true;
}

bool CodedEnlargement::RunInBands(const PluginModule& module, const RgbaImage& image,
                                  unsigned times, const Tell& tell, std::string* error) {
  // Found once over the whole image, so every band codes transparent pixels with the same bytes.
  haveClear_ = clearTransparent_ && FirstClear(image, &clear_);
  Frame16 from;
  Bands fromBands;
  for (unsigned pass = 0; pass < times; ++pass) {
    Frame16 sized;  // what the pass starts from, for `tell`
    // Only the size is passed on: at pass 2 a 100x50 image starts from 400x200.
    sized.width = image.width << pass;
    sized.height = image.height << pass;
    tell(pass, sized);
    if (!PassInBands(module, image, pass, from, fromBands, &result_, &resultBands_, error)) {
      return false;
    }
    // After the last pass, result_ and resultBands_ stay as the outcome.
    if (pass + 1 < times) {
      from = std::move(result_);
      fromBands = std::move(resultBands_);
      resultBands_ = Bands();
    }
  }
  return true;
}

// One pass of the frame (`image` for the first, else `from`) in bands.
bool CodedEnlargement::PassInBands(const PluginModule& module, const RgbaImage& image,
                                   unsigned pass, const Frame16& from, const Bands& fromBands,
                                   Frame16* to, Bands* toBands, std::string* error) {
  const uint32_t width = image.width << pass, height = image.height << pass;
  // A band is at most an eighth of the frame (at least a row), so that its
  // own enlargement takes little memory beside the result.
  const uint32_t most = std::max<uint32_t>(1, (height + 7) / 8);
  to->width = width * 2;
  to->height = height * 2;
  to->pixels.assign(size_t{to->width} * to->height, 0);
  const bool original = pass == 0 && keepOriginal_;
  if (original) {
    original_.width = width;
    original_.height = height;
    original_.pixels.assign(size_t{width} * height, 0);
  }
  // A later pass's rows, decoded a band at a time from the last pass's codes.
  RgbaImage rows;
  rows.width = width;
  rows.depth = image.depth;
  const size_t size = PixelSize(image.depth);
  for (uint32_t y = 0; y < height;) {
    // The row above the band is coded for the rule to compare with; the first band has no such
    // row.
    const uint32_t top = y > 0 ? y - 1 : 0;
    // The context row, up to `most` rows of the band, and one row below, clipped to the frame.
    // With y = 13, most = 13 and height 100: top = 12 and want = min(88, 15) = 15.
    const uint32_t want = std::min<uint32_t>(height - top, (y - top) + most + 1);
    PixelCoder coder(mode_, clearTransparent_);
    if (haveClear_) coder.SetClearColour(clear_);
    Frame16 band;
    uint32_t coded;
    if (pass == 0) {
      coded = coder.EncodeRows(image, top, want, &band);
    } else {
      rows.height = want;
      rows.rgba.resize(size_t{width} * want * size);
      for (uint32_t r = 0; r < want; ++r) {
        // Each row is decoded with the coder of the band that produced it in the previous pass.
        fromBands.Of(top + r).Decode(&from.pixels[size_t{top + r} * width], width,
                                     &rows.rgba[size_t{r} * width * size], image.depth);
      }
      coded = coder.EncodeRows(rows, 0, want, &band);
    }
    const uint32_t end = top + coded;
    // The last coded row is only context below, unless it is the frame's last row. With top = 12
    // and 15 rows coded, end = 27 and last = 26, so the band owns rows 13 to 25.
    const uint32_t last = end == height ? height : end - std::min(end, 1u);
    // Not even one row of the band fitted beside its neighbours.
    if (last <= y) {
      const uint32_t row = y >> pass;
      *error = "too many colours for exact mode: rows " + std::to_string(row > 0 ? row - 1 : 0) +
               " to " + std::to_string(std::min(image.height - 1, row + 1)) + " (row " +
               std::to_string(row) + " and the rows beside it, which the rule compares it with)" +
               " hold more than " + std::to_string(kMaxCodes) +
               " distinct colours, more than 16-bit codes can tell apart (an image up to " +
               std::to_string(kMaxCodes / 3) +
               " pixels wide always fits); --pixels rgb565 or rgb555 enlarge it with fewer colours";
      return false;
    }
    // Taken before Enlarge overwrites `band` with its output.
    if (original) CopyRows(band, y - top, last - top, &original_, y);
    // A plain layout is enough, since banding is only reached with repeated edges and no tiles.
    if (!Enlarge(module, coder, 1, FrameLayout(), [](unsigned, const Frame16&) {}, &band, error)) {
      return false;
    }
    // Output rows are doubled, and the output of the context rows is dropped.
    CopyRows(band, 2 * (y - top), 2 * (last - top), to, 2 * y);
    if (original) {
      originalBands_.coders.push_back(coder);
      originalBands_.ends.push_back(last);
    }
    toBands->coders.push_back(std::move(coder));
    // The end is given in rows of the enlarged frame that toBands describes, while originalBands_
    // keeps rows of the frame before the pass.
    toBands->ends.push_back(2 * last);
    y = last;
  }
  return true;
}

const PixelCoder& CodedEnlargement::Bands::Of(uint32_t y) const {
  // Finds the first band whose end is past y; clamping sends any row beyond the recorded ends to
  // the last coder.
  const size_t band = std::upper_bound(ends.begin(), ends.end(), y) - ends.begin();
  return coders[std::min(band, coders.size() - 1)];
}

bool CodedEnlargement::HasAlpha() const {
  for (const PixelCoder& coder : resultBands_.coders) {
    if (coder.HasAlpha()) return true;
  }
  return false;
}

std::vector<uint32_t> CodedEnlargement::Colours() const {
  // A colour list only makes sense when one coder covers the whole frame.
  if (resultBands_.coders.size() != 1) return {};
  return resultBands_.coders[0].Colours();
}

}  // namespace host

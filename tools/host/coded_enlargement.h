// One frame coded into 16-bit pixels, enlarged through the module and held
// as codes with the coders that turn them back into colours.
//
// Exact mode gives each colour a code of its own. A frame of more colours
// than there are codes is enlarged a pass at a time, each pass a band of
// rows at a time: the rule only compares a pixel with its four neighbours,
// so codes need only tell colours apart within neighbouring rows. Each
// band gets codes of its own and is enlarged with one row above and below
// it, whose output is dropped. A row with its neighbours must fit the
// codes: every frame up to 21845 pixels wide does (the rows of a later
// pass hold the colours of two rows of the frame at most).
#ifndef QUORVIX_HOST_CODED_ENLARGEMENT_H
#define QUORVIX_HOST_CODED_ENLARGEMENT_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "frame_layout.h"
#include "module.h"
#include "pixels.h"
#include "rgba_image.h"

namespace host {

class CodedEnlargement {
 public:
  // With `keepOriginal`, the frame's own codes are kept too (for the
  // comparison picture).
  CodedEnlargement(PixelMode mode, bool clearTransparent, bool keepOriginal)
      : mode_(mode), clearTransparent_(clearTransparent), keepOriginal_(keepOriginal) {}

  // Codes `image` and enlarges it `times` times, laid out as `layout`
  // says, telling `tell` before each pass. Fails when the module does, or
  // when a row and its neighbours hold more colours than there are codes
  // (or, with wrapped edges or tiles, the whole image does).
  bool Run(const PluginModule& module, const RgbaImage& image, unsigned times,
           const FrameLayout& layout,
           const std::function<void(unsigned pass, const Frame16& from)>& tell,
           std::string* error);

  const Frame16& result() const { return result_; }
  const Frame16& original() const { return original_; }

  // The coder that decodes row `y` of result(), and row `y` of original().
  const PixelCoder& ResultCoder(uint32_t y) const { return resultBands_.Of(y); }
  const PixelCoder& OriginalCoder(uint32_t y) const { return originalBands_.Of(y); }

  // Whether any pixel is other than opaque.
  bool HasAlpha() const;

  // The frame's colours as 8-bit RGBA bytes in uint32_t, when exact mode
  // coded an 8-bit frame in one band; else empty.
  std::vector<uint32_t> Colours() const;

 private:
  // The coders of a frame's bands, and the row after each band.
  struct Bands {
    std::vector<PixelCoder> coders;
    std::vector<uint32_t> ends;
    const PixelCoder& Of(uint32_t y) const;
  };

  bool RunInBands(const PluginModule& module, const RgbaImage& image, unsigned times,
                  const std::function<void(unsigned pass, const Frame16& from)>& tell,
                  std::string* error);
  bool PassInBands(const PluginModule& module, const RgbaImage& image, unsigned pass,
                   const Frame16& from, const Bands& fromBands, Frame16* to, Bands* toBands,
                   std::string* error);

  PixelMode mode_;
  bool clearTransparent_;
  bool keepOriginal_;
  bool haveClear_ = false;  // the colour every band gives all alpha-0 pixels
  uint64_t clear_ = 0;
  Frame16 original_;
  Bands originalBands_;
  Frame16 result_;
  Bands resultBands_;
};

}  // namespace host

#endif  // QUORVIX_HOST_CODED_ENLARGEMENT_H

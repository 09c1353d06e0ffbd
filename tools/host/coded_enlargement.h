// One frame coded into 16-bit pixels, enlarged through the module and held
// as codes with the coders that turn them back into colours.
//
// Exact mode gives each colour a code of its own. A frame of more colours
// than there are codes is coded a band of rows at a time: the rule only
// compares a pixel with its four neighbours, so codes need only tell
// colours apart within a few neighbouring rows. Each band is enlarged with
// the rows around it (one above and below, two for several passes: what
// the band's own output can depend on), and the output of those rows is
// dropped. A row with its neighbours must fit the codes: every frame up to
// 21845 pixels wide does (13107 with several passes).
#ifndef QUORVIX_HOST_CODED_ENLARGEMENT_H
#define QUORVIX_HOST_CODED_ENLARGEMENT_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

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

  // Codes `image` and enlarges it `times` times, telling `tell` before each
  // pass. Fails when the module does, or when a row and its neighbours
  // hold more colours than there are codes.
  bool Run(const PluginModule& module, const RgbaImage& image, unsigned times,
           const std::function<void(unsigned pass, const Frame16& from)>& tell,
           std::string* error);

  const Frame16& result() const { return result_; }
  const Frame16& original() const { return original_; }

  // The coder of the band that holds source row `row`: it decodes that
  // row's codes in original() and its enlargement's in result().
  const PixelCoder& CoderOfRow(uint32_t row) const;

  // Whether any pixel is other than opaque.
  bool HasAlpha() const;

  // The frame's colours as 8-bit RGBA bytes in uint32_t, when exact mode
  // coded an 8-bit frame in one band; else empty.
  std::vector<uint32_t> Colours() const;

 private:
  bool RunInBands(const PluginModule& module, const RgbaImage& image, unsigned times,
                  const std::function<void(unsigned pass, const Frame16& from)>& tell,
                  std::string* error);

  PixelMode mode_;
  bool clearTransparent_;
  bool keepOriginal_;
  std::vector<PixelCoder> coders_;  // one per band
  std::vector<uint32_t> ends_;      // the source row after each band
  Frame16 original_;
  Frame16 result_;
};

}  // namespace host

#endif  // QUORVIX_HOST_CODED_ENLARGEMENT_H

#include "png_file.h"

#include <errno.h>
#include <spng.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace host {
namespace {

struct WriteTarget {
  FILE* file;
  int error;  // errno of the first failed write
};

int WriteToFile(spng_ctx*, void* user, void* data, size_t length) {
  auto* target = static_cast<WriteTarget*>(user);
  errno = 0;
  if (fwrite(data, 1, length, target->file) != length) {
    target->error = errno != 0 ? errno : EIO;
    return SPNG_IO_ERROR;
  }
  return 0;
}

// The colours of an indexed output: RGBA bytes as uint32_t, how many of
// the first entries tRNS gives an alpha, and the bits of an index.
struct Palette {
  std::vector<uint32_t> colours;
  uint32_t alphas = 0;
  uint8_t depth = 8;
};

// The input's palette, as it was.
Palette InputPalette(const ImageExtras& extras) {
  return {extras.palette, extras.paletteAlphas, extras.paletteDepth};
}

// A palette of `colours`, the ones not opaque first (tRNS then covers only
// them), with indices as narrow as the count allows.
Palette NewPalette(const std::vector<uint32_t>& colours) {
  Palette palette;
  palette.colours = colours;
  const auto alpha = [](uint32_t c) { return reinterpret_cast<const uint8_t*>(&c)[3]; };
  std::stable_sort(palette.colours.begin(), palette.colours.end(),
                   [&alpha](uint32_t a, uint32_t b) { return (alpha(a) != 255) > (alpha(b) != 255); });
  for (uint32_t c : palette.colours) palette.alphas += alpha(c) != 255;
  const size_t n = colours.size();
  palette.depth = n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
  return palette;
}

// The input's colour information (the palette too, for an indexed image),
// and the physical size that follows the enlargement, if it fits.
int SetExtras(spng_ctx* ctx, const ImageExtras& extras, const Palette* palette,
              unsigned doublings) {
  int err = 0;
  if (palette != nullptr) {
    spng_plte plte = {};
    spng_trns trns = {};
    plte.n_entries = static_cast<uint32_t>(palette->colours.size());
    for (size_t i = 0; i < palette->colours.size(); ++i) {
      uint8_t b[4];
      memcpy(b, &palette->colours[i], 4);
      plte.entries[i] = {b[0], b[1], b[2], 0};
      trns.type3_alpha[i] = b[3];
    }
    trns.n_type3_entries = palette->alphas;
    err = spng_set_plte(ctx, &plte);
    if (err == 0 && trns.n_type3_entries > 0) err = spng_set_trns(ctx, &trns);
  }
  // sRGB and iCCP exclude each other; a file with both keeps the profile.
  if (err == 0 && extras.hasIccp) {
    spng_iccp iccp = {};
    snprintf(iccp.profile_name, sizeof(iccp.profile_name), "%s", extras.iccpName.c_str());
    iccp.profile_len = extras.iccpProfile.size();
    iccp.profile = const_cast<char*>(extras.iccpProfile.data());
    err = spng_set_iccp(ctx, &iccp);
  } else if (err == 0 && extras.hasSrgb) {
    err = spng_set_srgb(ctx, extras.srgbIntent);
  }
  if (err == 0 && extras.hasGama) err = spng_set_gama_int(ctx, extras.gama);
  if (err == 0 && extras.hasChrm) {
    spng_chrm_int chrm = {};
    chrm.white_point_x = extras.chrm[0];
    chrm.white_point_y = extras.chrm[1];
    chrm.red_x = extras.chrm[2];
    chrm.red_y = extras.chrm[3];
    chrm.green_x = extras.chrm[4];
    chrm.green_y = extras.chrm[5];
    chrm.blue_x = extras.chrm[6];
    chrm.blue_y = extras.chrm[7];
    err = spng_set_chrm_int(ctx, &chrm);
  }
  const uint64_t physX = uint64_t{extras.physX} << doublings;
  const uint64_t physY = uint64_t{extras.physY} << doublings;
  if (err == 0 && extras.hasPhys && physX <= 0x7FFFFFFF && physY <= 0x7FFFFFFF) {
    spng_phys phys = {uint32_t(physX), uint32_t(physY), extras.physUnit};
    err = spng_set_phys(ctx, &phys);
  }
  return err;
}

class PngWriter : public ImageWriter {
 public:
  bool Start(FILE* file, const OutputImage& image, std::string*) override {
    file_ = file;
    image_ = image;
    return true;
  }
  bool AddFrame(const RowSource& rows, int delay, std::string* error) override;
  bool Finish(std::string* error) override {
    if (frames_ == 1) return true;
    *error = "cannot write PNG: no image to write";
    return false;
  }

 private:
  FILE* file_ = nullptr;
  OutputImage image_;
  size_t frames_ = 0;
};

bool PngWriter::AddFrame(const RowSource& rows, int, std::string* error) {
  if (++frames_ > 1) {
    *error = "cannot write PNG: a PNG holds one image, not an animation";
    return false;
  }
  const uint32_t width = image_.width, height = image_.height;
  const bool alpha = image_.alpha;
  static const ImageExtras kNone;
  const ImageExtras& extras = image_.extras != nullptr ? *image_.extras : kNone;
  // Indexed with the input's palette when it had one; else with a new one
  // when the colours are few (counted beforehand), which takes a quarter of
  // the bytes of RGBA or less.
  Palette palette;
  bool indexed = false;
  if (image_.ownColours && !extras.palette.empty()) {
    palette = InputPalette(extras);
    indexed = true;
  } else if (image_.depth == 8 && image_.colours != nullptr && !image_.colours->empty() &&
             image_.colours->size() <= 256) {
    palette = NewPalette(*image_.colours);
    indexed = true;
  }
  const bool deep = !indexed && image_.depth == 16;
  const size_t pixel = PixelSize(image_.depth);
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  if (ctx == nullptr) {
    *error = "out of memory";
    return false;
  }
  spng_ihdr ihdr = {};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.bit_depth = indexed ? palette.depth : deep ? 16 : 8;
  ihdr.color_type = indexed ? SPNG_COLOR_TYPE_INDEXED
                    : alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA
                            : SPNG_COLOR_TYPE_TRUECOLOR;
  WriteTarget target = {file_, 0};
  int err = spng_set_png_stream(ctx, WriteToFile, &target);
  if (err == 0) err = spng_set_ihdr(ctx, &ihdr);
  if (err == 0) err = SetExtras(ctx, extras, indexed ? &palette : nullptr, image_.doublings);
  // Rows unfiltered: enlarged pixel art is long runs and repeated rows,
  // which deflate finds as they are; choosing a filter per row took most
  // of the time and made larger files (docs/benchmarks.md).
  if (err == 0) err = spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING);
  // 16-bit rows are handed over big-endian, as the file holds them.
  if (err == 0) err = spng_encode_image(ctx, nullptr, 0, deep ? SPNG_FMT_RAW : SPNG_FMT_PNG,
                                        SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
  // Indexed rows: each colour back to its palette entry (the first, if the
  // palette repeats a colour), packed at the image's bit depth.
  std::unordered_map<uint32_t, uint8_t> index;
  if (indexed) {
    for (size_t i = palette.colours.size(); i-- > 0;) index[palette.colours[i]] = uint8_t(i);
  }
  const unsigned depth = ihdr.bit_depth;
  // Rows as the file has them: indices packed, or each sample (16-bit ones
  // big-endian) with alpha or without.
  std::vector<uint8_t> rgba(size_t{width} * pixel);
  const size_t samples = (alpha ? 4 : 3) * size_t{width};
  std::vector<uint8_t> packed(indexed ? (size_t{width} * depth + 7) / 8
                              : deep  ? samples * 2
                              : alpha ? 0
                                      : samples);
  for (uint32_t y = 0; err == 0 && y < height; ++y) {
    rows(y, rgba.data());
    const uint8_t* line = rgba.data();
    if (indexed) {
      std::fill(packed.begin(), packed.end(), 0);
      uint32_t last = 0;
      uint8_t lastIndex = 0;
      for (size_t x = 0; x < width; ++x) {
        uint32_t colour;
        memcpy(&colour, &rgba[x * 4], 4);
        if (x == 0 || colour != last) {  // runs of one colour are the common case
          const auto found = index.find(colour);
          if (found == index.end()) {
            spng_ctx_free(ctx);
            *error = "cannot be written with its palette: the enlargement has a colour that is not in it";
            refusedImage_ = true;
            return false;
          }
          last = colour;
          lastIndex = found->second;
        }
        const size_t bit = x * depth;
        packed[bit / 8] |= static_cast<uint8_t>(lastIndex << (8 - depth - bit % 8));
      }
      line = packed.data();
    } else if (deep) {
      const size_t channels = alpha ? 4 : 3;
      uint8_t* to = packed.data();
      for (size_t x = 0; x < width; ++x) {
        for (size_t c = 0; c < channels; ++c, to += 2) {
          uint16_t v;
          memcpy(&v, &rgba[x * 8 + c * 2], 2);
          to[0] = static_cast<uint8_t>(v >> 8);
          to[1] = static_cast<uint8_t>(v);
        }
      }
      line = packed.data();
    } else if (!alpha) {
      for (size_t x = 0; x < width; ++x) memcpy(&packed[x * 3], &rgba[x * 4], 3);
      line = packed.data();
    }
    err = spng_encode_row(ctx, line, line == rgba.data() ? rgba.size() : packed.size());
    if (err == SPNG_EOI) err = 0;  // the last row finishes the file
  }
  spng_ctx_free(ctx);
  if (target.error != 0) {
    *error = std::string("cannot write output: ") + strerror(target.error);
    return false;
  }
  if (err != 0) {
    *error = std::string("cannot write PNG: ") + spng_strerror(err);
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<ImageWriter> NewPngWriter() { return std::make_unique<PngWriter>(); }

}  // namespace host

#include "image_fuzz.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "frame_output.h"
#include "frames.h"
#include "gif_files.h"
#include "gif_file.h"
#include "images.h"
#include "png_file.h"
#include "png_files.h"
#include "scale_image.h"
#include "scaler.h"

namespace {

using hosttest::DeepImage;
using hosttest::Image;
using hosttest::Shown;

// Output pixels an image may have: enough for every path, small enough for
// thousands of runs a second.
constexpr uint64_t kMaxPixels = uint64_t{1} << 16;
// Frames the independent reader decodes whole: a frame far larger than its
// canvas is only read past by the engine, and is not compared.
constexpr uint64_t kMaxCheckedFrame = uint64_t{1} << 22;
constexpr char kUntouched[] = "untouched";

extern "C" RenderPluginInfo* RENDER_PLUGIN_CALL FuzzGetInfo(void) {
  static RenderPluginInfo info = {"the scaler, linked in", 0, nullptr};
  return &info;
}

extern "C" void RENDER_PLUGIN_CALL FuzzOutput(RenderPluginOutputParams* params) {
  quorvix::OutputFrame(quorvix::SelectedKernel(), params);
}

const host::PluginModule& Scaler() {
  static host::PluginModule* module = [] {
    auto* m = new host::PluginModule;
    EntryPoints entry;
    entry.getInfo = FuzzGetInfo;
    entry.output = FuzzOutput;
    m->UseEntryPoints(entry, "linked-in scaler");
    return m;
  }();
  return *module;
}

[[noreturn]] void Fail(const std::string& what) {
  fprintf(stderr, "image fuzzer: %s\n", what.c_str());
  abort();
}

uint32_t Bytes(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return hosttest::Rgba(r, g, b, a); }

// A pixel's alpha: its fourth channel, of 8 or 16 bits.
template <typename Pixel>
unsigned Alpha(Pixel rgba) {
  if constexpr (sizeof(Pixel) == 4) {
    uint8_t c[4];
    memcpy(c, &rgba, 4);
    return c[3];
  } else {
    uint16_t c[4];
    memcpy(c, &rgba, 8);
    return c[3];
  }
}

// The image as the pixel mode shows it, enlarged `times` times by the plain
// rule on the colours' numbers. Exact mode compares whole colours, at 16
// bits a channel for a 16-bit image; the lossy modes see 8 bits a channel.
template <typename AnyImage>
AnyImage Expected(const AnyImage& in, const host::ScaleOptions& options) {
  AnyImage shown = in;
  bool haveClear = false;
  auto clear = decltype(shown.pixels[0] + 0)(0);
  for (auto& p : shown.pixels) {
    if (options.mode != host::PixelMode::kExact) {
      if constexpr (sizeof(p) == 4) {
        p = host::PixelCoder::Shown(options.mode, reinterpret_cast<const uint8_t*>(&p));
      } else {
        Fail("a lossy mode's picture at 16 bits a channel");
      }
    } else if (options.clearTransparent && Alpha(p) == 0) {
      if (!haveClear) clear = p;
      haveClear = true;
      p = clear;
    }
  }
  for (unsigned pass = 0; pass < options.times; ++pass) shown = hosttest::Scale2x(shown);
  return shown;
}

// As a GIF stores it: under half alpha is the transparent entry.
Image AsGifShowsIt(Image image) {
  for (uint32_t& p : image.pixels) {
    uint8_t b[4];
    memcpy(b, &p, 4);
    p = b[3] < 128 ? Bytes(0, 0, 0, 0) : Bytes(b[0], b[1], b[2], 255);
  }
  return image;
}

template <typename AnyImage>
void Compare(const AnyImage& got, const AnyImage& want, const std::string& what) {
  const std::string difference = hosttest::Difference(got, want);
  if (!difference.empty()) Fail(what + ": " + difference);
}

template <typename AnyImage>
void CheckPngAs(bool (*decode)(const std::string&, AnyImage*), const std::string& input,
                const host::ScaleOptions& options, bool compare, const std::string& output,
                const std::string& comparison) {
  AnyImage out;
  if (!decode(output, &out)) Fail("the output is not a PNG that libspng reads");
  AnyImage in;
  if (!decode(input, &in)) return;  // read past what libspng reads whole
  const AnyImage want = Expected(in, options);
  Compare(out, want, "the enlargement");
  if (!compare) return;
  AnyImage picture;
  if (!decode(comparison, &picture)) Fail("the comparison is not a PNG that libspng reads");
  host::ScaleOptions plain = options;
  plain.times = 0;
  Compare(hosttest::Crop(picture, 0, want.width), hosttest::Nearest(Expected(in, plain), 1u << options.times),
          "the comparison's left half");
  Compare(hosttest::Crop(picture, want.width + host::kCompareGap, want.width), want,
          "the comparison's right half");
}

// Exact mode keeps a 16-bit image's every bit, so its pictures are read at
// 16 bits a channel (an 8-bit one widened alike on both sides).
void CheckPng(const std::string& input, const host::ScaleOptions& options, bool compare,
              const std::string& output, const std::string& comparison) {
  if (options.mode == host::PixelMode::kExact) {
    CheckPngAs<DeepImage>(hosttest::DecodePng16, input, options, compare, output, comparison);
  } else {
    CheckPngAs<Image>(hosttest::DecodePng, input, options, compare, output, comparison);
  }
}

void CheckGif(const std::string& input, const host::ScaleOptions& options,
              const std::string& output) {
  Shown in;
  const bool readable = hosttest::DecodeGif(input, &in, kMaxCheckedFrame);
  if (options.convertTo != nullptr) {
    Image out;
    if (!hosttest::DecodePng(output, &out)) Fail("the output is not a PNG that libspng reads");
    if (!readable) return;
    if (in.frames.size() != 1) Fail("an animation was made into one PNG");
    Compare(out, Expected(in.frames[0], options), "the still GIF made into a PNG");
    return;
  }
  Shown out;
  if (!hosttest::DecodeGif(output, &out)) Fail("the output is not a GIF that giflib reads");
  if (!readable) return;
  if (out.frames.size() != in.frames.size()) {
    Fail(std::to_string(out.frames.size()) + " frames written of " + std::to_string(in.frames.size()));
  }
  if (out.delays != in.delays) Fail("the delays differ");
  for (size_t i = 0; i < in.frames.size(); ++i) {
    Compare(out.frames[i], AsGifShowsIt(Expected(in.frames[i], options)),
            "frame " + std::to_string(i + 1));
  }
}

// Every whole chunk's CRC made right.
void FixChecksums(std::string* png) {
  for (size_t at = 8; at + 12 <= png->size();) {
    const uint32_t length = hosttest::BigEndian32(*png, at);
    if (length > png->size() - at - 12) break;
    hosttest::FixCrc(png, at);
    at += 12 + size_t{length};
  }
}

}  // namespace

int FuzzImage(FuzzedFormat format, const uint8_t* data, size_t size) {
  const bool gif = host::LooksLikeGif(data, size);
  if (gif != (format == FuzzedFormat::kGif)) return -1;  // the other fuzzer's
  const uint8_t choice = size > 0 ? data[size - 1] : 0;
  host::ScaleOptions options;
  const host::PixelMode modes[4] = {host::PixelMode::kExact, host::PixelMode::kExact,
                                    host::PixelMode::kRgb565, host::PixelMode::kRgb555};
  options.mode = modes[choice & 3];
  options.times = (choice & 4) ? 2 : 1;
  const bool compare = !gif && (choice & 8);
  if (gif && (choice & 8)) options.convertTo = host::FindFormat("png");
  options.clearTransparent = (choice & 16) != 0;
  options.limits.maxPixels = kMaxPixels;
  // The engine's estimate allows itself 64 MiB besides the pixels.
  options.limits.memory = (choice & 32) ? double(64 << 20) + 4096 : double(256 << 20);

  std::string input(reinterpret_cast<const char*>(data), size);
  if (!gif && !(choice & 128)) FixChecksums(&input);
  std::string output = kUntouched, comparison = kUntouched;
  const host::ScaleResult result =
      host::ScaleBytes(Scaler(), options, reinterpret_cast<const unsigned char*>(input.data()),
                       input.size(), &output, compare ? &comparison : nullptr);
  if (!result.ok) {
    if (output != kUntouched || comparison != kUntouched) Fail("a failure left an output");
    if (result.message.rfind("input: ", 0) != 0 || result.message.find('\n') != std::string::npos) {
      Fail("not one line about the input: " + result.message);
    }
    return 0;
  }
  if (output == kUntouched || output.empty()) Fail("success without an output");
  if (compare == (comparison == kUntouched)) Fail("the comparison was not written as asked");
  if (result.pixelsOut != result.pixelsIn << (2 * options.times)) Fail("pixels out are not 4^times pixels in");
  if (gif) {
    CheckGif(input, options, output);
  } else {
    CheckPng(input, options, compare, output, comparison);
  }
  return 0;
}

#include "scale_image.h"

#include <string.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "gif_file.h"
#include "pending_file.h"
#include "png_file.h"

namespace host {
namespace {

constexpr uint64_t kPngMaxSide = 0x7FFFFFFF;
constexpr uint32_t kCompareGap = 8;  // grey strip between the two halves
constexpr uint8_t kGapGrey = 0x80;

std::string Size(uint64_t width, uint64_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

std::string GiB(double bytes) {
  char text[32];
  snprintf(text, sizeof(text), "%.1f GiB", bytes / (1024.0 * 1024.0 * 1024.0));
  return text;
}

// Releases a budget reservation however the image ends.
class Reservation {
 public:
  Reservation(MemoryBudget* budget, double bytes) : budget_(budget), bytes_(bytes) {
    if (budget_ != nullptr) budget_->Acquire(bytes_);
  }
  ~Reservation() {
    if (budget_ != nullptr) budget_->Release(bytes_);
  }
  Reservation(const Reservation&) = delete;
  Reservation& operator=(const Reservation&) = delete;

 private:
  MemoryBudget* budget_;
  double bytes_;
};

ScaleResult Failure(const std::string& file, const std::string& what) {
  ScaleResult result;
  result.message = file + ": " + what;
  return result;
}

bool WriteImage(PendingFile* file, uint32_t width, uint32_t height, bool alpha,
                const RowSource& row, std::string* error, const PngExtras* extras,
                bool indexed) {
  return file->Create(error) &&
         WritePng(file->file(), width, height, alpha, row, error, extras, indexed) &&
         file->Finish(error);
}

}  // namespace

bool PlanScale(uint32_t width, uint32_t height, unsigned times, bool compare,
               SizePlan* plan, std::string* error) {
  uint64_t w = width, h = height;
  const std::string grown =
      times == 1 ? "after 1 pass (2x)"
                 : "after " + std::to_string(times) + " passes (2^" + std::to_string(times) + " x)";
  for (unsigned pass = 0; pass < times; ++pass) {
    w *= 2;
    h *= 2;
    if (w > UINT32_MAX || h > UINT32_MAX || 2 * w > UINT32_MAX) {
      // Width, height and the target's pitch in bytes are 32-bit fields.
      *error = "too large: " + grown + " it would be " + Size(w, h) +
               " pixels, past the 32-bit width, height and pitch fields of the module's frame record";
      return false;
    }
  }
  const uint64_t pictureWidth = compare ? 2 * w + kCompareGap : w;
  if (w > kPngMaxSide || h > kPngMaxSide || pictureWidth > kPngMaxSide) {
    *error = "too large: " + grown + " it would be " + Size(w, h) +
             " pixels, past the PNG limit of 2147483647 pixels a side";
    return false;
  }
  // Decoded RGBA and its codes; then the last pass's source and target
  // (and the original codes for the comparison); rows and libraries.
  const double in = double(width) * height;
  const double out = double(w) * h;
  const double bytes = 6 * in + 2.5 * out + (compare ? 2 * in : 0) + 16 * double(pictureWidth) +
                       (64 << 20);
  const double limit = MemoryLimit();
  if (bytes > limit) {
    *error = "too large: " + grown + " to " + Size(w, h) + " pixels it needs about " +
             GiB(bytes) + " of memory, more than the " + GiB(limit) + " available";
    return false;
  }
  plan->width = static_cast<uint32_t>(w);
  plan->height = static_cast<uint32_t>(h);
  plan->bytes = bytes;
  return true;
}

double MemoryLimit() {
  double limit = double(sysconf(_SC_PHYS_PAGES)) * double(sysconf(_SC_PAGESIZE));
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    struct rlimit rl;
    if (getrlimit(resource, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
      limit = std::min(limit, double(rl.rlim_cur));
    }
  }
  return limit;
}

void MemoryBudget::Acquire(double bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  freed_.wait(lock, [&] { return used_ == 0 || used_ + bytes <= limit_; });
  used_ += bytes;
}

void MemoryBudget::Release(double bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    used_ -= bytes;
    if (used_ < 1) used_ = 0;
  }
  freed_.notify_all();
}

bool EnlargeFrame(const PluginModule& module, const Frame16& source, Frame16* target,
                  std::string* error) {
  target->width = source.width * 2;
  target->height = source.height * 2;
  target->pixels.assign(size_t{target->width} * target->height, 0);

  // The target is exactly twice the source: the module has all it needs,
  // and any pixel it might write past that would be outside our buffer.
  RenderPluginOutputParams params = {};
  params.SourcePixels = source.pixels.data();
  params.SourcePitch = source.width * 2;
  params.SourceWidth = source.width;
  params.SourceHeight = source.height;
  params.TargetPixels = target->pixels.data();
  params.TargetPitch = target->width * 2;
  params.TargetWidth = target->width;
  params.TargetHeight = target->height;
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

bool IsGifFile(const std::string& path) {
  unsigned char head[6];
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  const size_t n = fread(head, 1, sizeof(head), file);
  fclose(file);
  return LooksLikeGif(head, n);
}

namespace {

// `times` passes through the module, each one's result the next one's
// source, told before each pass; then the result's codes must all be the
// image's own, for the coder to turn them back into colours.
bool Enlarge(const PluginModule& module, const PixelCoder& coder, unsigned times,
             const std::function<void(unsigned pass, const Frame16& from)>& tell,
             Frame16* frame, std::string* error) {
  for (unsigned pass = 0; pass < times; ++pass) {
    tell(pass, *frame);
    Frame16 next;
    if (!EnlargeFrame(module, *frame, &next, error)) return false;
    *frame = std::move(next);
  }
  if (!coder.Covers(*frame)) {
    *error = "module " + module.path() +
             " produced pixel values that are not in the image, which exact mode cannot map back";
    return false;
  }
  return true;
}

// A GIF, still or animated: every frame as shown is enlarged, and the
// result keeps the frames' timing, the loop count and the transparency.
ScaleResult ScaleGif(const PluginModule& module, const ScaleOptions& options,
                     MemoryBudget* budget, const std::string& input,
                     std::vector<unsigned char>* stream, const std::string& output) {
  const std::string inName = input == "-" ? "standard input" : input;
  const std::string outName = output == "-" ? "standard output" : output;
  std::string error;
  SizePlan plan;
  double bytes = 0;
  // Every frame is kept before and after, so the check grows with them.
  const GifSizeCheck check = [&](uint32_t width, uint32_t height, size_t frames,
                                 std::string* why) {
    if (!PlanScale(width, height, options.times, false, &plan, why)) return false;
    if (!options.gifToPng && (plan.width > 65535 || plan.height > 65535)) {
      *why = "too large: enlarged it would be " + Size(plan.width, plan.height) +
             " pixels, past a GIF's 65535 a side; use --format png";
      return false;
    }
    bytes = plan.bytes + double(frames) * (4.0 * width * height + 4.0 * plan.width * plan.height);
    if (bytes > MemoryLimit()) {
      *why = "too large: " + std::to_string(frames) + " frames enlarged to " +
             Size(plan.width, plan.height) + " pixels need about " + GiB(bytes) +
             " of memory, more than the " + GiB(MemoryLimit()) + " available";
      return false;
    }
    return true;
  };
  GifAnimation animation;
  if (!ReadGif(input, stream, check, &animation, &error)) return Failure(inName, error);
  const size_t count = animation.frames.size();
  if (options.gifToPng && count > 1) {
    return Failure(inName, "an animated GIF (" + std::to_string(count) +
                               " frames) cannot be one PNG image; leave out --format png to "
                               "write a GIF");
  }
  Reservation reservation(budget, bytes);

  GifAnimation result;
  result.loopCount = animation.loopCount;
  uint64_t pixelsOut = 0;
  for (size_t i = 0; i < count; ++i) {
    GifFrame& frame = animation.frames[i];
    PixelCoder coder(options.mode, options.clearTransparent);
    Frame16 codes;
    if (!coder.Encode(frame.image, &codes, &error)) return Failure(inName, error);
    frame.image.rgba = std::vector<uint8_t>();
    const auto tell = [&](unsigned pass, const Frame16&) {
      if (options.status) {
        options.status("frame " + std::to_string(i + 1) + " of " + std::to_string(count) +
                       ", pass " + std::to_string(pass + 1) + " of " +
                       std::to_string(options.times));
      }
    };
    if (!Enlarge(module, coder, options.times, tell, &codes, &error)) return Failure(inName, error);
    GifFrame enlarged;
    enlarged.delay = frame.delay;
    enlarged.image.width = codes.width;
    enlarged.image.height = codes.height;
    enlarged.image.rgba.resize(codes.pixels.size() * 4);
    coder.Decode(codes.pixels.data(), codes.pixels.size(), enlarged.image.rgba.data());
    result.width = codes.width;
    result.height = codes.height;
    pixelsOut += codes.pixels.size();
    result.frames.push_back(std::move(enlarged));
  }

  PendingFile file(output, options.noClobber);
  if (!file.Create(&error)) return Failure(outName, error);
  if (options.status) options.status("writing " + outName);
  bool written;
  if (options.gifToPng) {
    const RgbaImage& image = result.frames[0].image;
    bool alpha = false;
    for (size_t i = 3; i < image.rgba.size() && !alpha; i += 4) alpha = image.rgba[i] != 255;
    const RowSource row = [&](uint32_t y, uint8_t* rgba) {
      memcpy(rgba, &image.rgba[size_t{y} * image.width * 4], size_t{image.width} * 4);
    };
    written = WritePng(file.file(), image.width, image.height, alpha, row, &error);
  } else {
    written = WriteGif(file.file(), result, &error);
  }
  if (!written || !file.Finish(&error) || !file.Commit(&error)) return Failure(outName, error);
  ScaleResult done;
  done.ok = true;
  done.pixelsIn = uint64_t{animation.width} * animation.height * count;
  done.pixelsOut = pixelsOut;
  return done;
}

ScaleResult Scale(const PluginModule& module, const ScaleOptions& options, MemoryBudget* budget,
                  const std::string& input, const std::string& output,
                  const std::string& compare) {
  std::string error;
  const std::string inName = input == "-" ? "standard input" : input;
  const std::string outName = output == "-" ? "standard output" : output;
  const std::string cmpName = compare == "-" ? "standard output" : compare;
  // Asked not to replace anything: say so before any work.
  struct stat st;
  for (const std::string* path : {&output, &compare}) {
    if (options.noClobber && !path->empty() && *path != "-" && lstat(path->c_str(), &st) == 0) {
      return Failure(*path, "already exists; not replaced (--no-clobber)");
    }
  }
  // A stream is read whole, to tell a GIF from a PNG by its first bytes.
  std::vector<unsigned char> stream;
  if (input == "-" && !ReadStream(stdin, &stream, &error)) return Failure(inName, error);
  const auto named = [&](const char* extension) {
    const size_t n = strlen(extension);
    return output.size() >= n && strcasecmp(output.c_str() + output.size() - n, extension) == 0;
  };
  if (input == "-" ? LooksLikeGif(stream.data(), stream.size()) : IsGifFile(input)) {
    if (!compare.empty()) return Failure(inName, "--compare works with PNG images, not GIF");
    // A GIF stream into a file named .png is made a PNG.
    ScaleOptions gifOptions = options;
    gifOptions.gifToPng = options.gifToPng || (input == "-" && named(".png"));
    return ScaleGif(module, gifOptions, budget, input, input == "-" ? &stream : nullptr, output);
  }
  if (named(".gif")) return Failure(inName, "a PNG image cannot be written as " + outName);
  PngReader reader;
  SizePlan plan;
  if (!reader.Open(input, &error, input == "-" ? &stream : nullptr) ||
      !PlanScale(reader.width(), reader.height(), options.times, !compare.empty(), &plan,
                 &error)) {
    return Failure(inName, error);
  }
  Reservation reservation(budget, plan.bytes);

  PixelCoder coder(options.mode, options.clearTransparent);
  Frame16 original;
  {
    RgbaImage image;
    if (!reader.Decode(&image, &error) || !coder.Encode(image, &original, &error)) {
      return Failure(inName, error);
    }
  }
  // The comparison needs the original frame; otherwise it is the first
  // pass's source and goes when the pass is done.
  Frame16 result;
  if (compare.empty()) {
    result = std::move(original);
  } else {
    result = original;
  }
  const auto tell = [&](unsigned pass, const Frame16& from) {
    if (options.status) {
      options.status("pass " + std::to_string(pass + 1) + " of " + std::to_string(options.times) +
                     ": " + Size(from.width, from.height) + " to " +
                     Size(2 * uint64_t{from.width}, 2 * uint64_t{from.height}));
    }
  };
  if (!Enlarge(module, coder, options.times, tell, &result, &error)) return Failure(inName, error);

  const uint32_t width = result.width;
  // The input's metadata, its physical pixel size following the pixels (a
  // value past the chunk's 31 bits is dropped); an indexed input stays
  // indexed with its palette when every colour is kept as it was.
  PngExtras extras = reader.extras();
  if (extras.hasPhys) {
    const uint64_t x = uint64_t{extras.physX} << options.times;
    const uint64_t y = uint64_t{extras.physY} << options.times;
    extras.hasPhys = x <= 0x7FFFFFFF && y <= 0x7FFFFFFF;
    extras.physX = static_cast<uint32_t>(x);
    extras.physY = static_cast<uint32_t>(y);
  }
  const bool indexed = options.mode == PixelMode::kExact && !extras.palette.empty();
  // Rows are encoded one by one: a status line follows them when asked.
  const auto telling = [&](const std::string& name, uint32_t height, const RowSource& row) {
    if (!options.status) return row;
    const uint32_t step = std::max<uint32_t>(1, height / 100);
    return RowSource([&options, name, height, step, row](uint32_t y, uint8_t* rgba) {
      if (y % step == 0) {
        options.status("writing " + name + ": " + std::to_string(uint64_t{y} * 100 / height) + "%");
      }
      row(y, rgba);
    });
  };
  PendingFile outFile(output, options.noClobber);
  const RowSource resultRow = [&](uint32_t y, uint8_t* rgba) {
    coder.Decode(&result.pixels[size_t{y} * width], width, rgba);
  };
  if (!WriteImage(&outFile, width, result.height, coder.HasAlpha(),
                  telling(outName, result.height, resultRow), &error, &extras, indexed)) {
    return Failure(outName, error);
  }

  PendingFile compareFile(compare, options.noClobber);
  if (!compare.empty()) {
    // Plain pixel doubling of the same frame on the left, the module's
    // result on the right.
    const unsigned shift = options.times;
    std::vector<uint16_t> doubled(width);
    const RowSource compareRow = [&](uint32_t y, uint8_t* rgba) {
      const uint16_t* source = &original.pixels[size_t{y >> shift} * original.width];
      for (uint32_t x = 0; x < width; ++x) doubled[x] = source[x >> shift];
      coder.Decode(doubled.data(), width, rgba);
      uint8_t* gap = rgba + size_t{width} * 4;
      for (uint32_t x = 0; x < kCompareGap; ++x, gap += 4) {
        gap[0] = gap[1] = gap[2] = kGapGrey;
        gap[3] = 255;
      }
      coder.Decode(&result.pixels[size_t{y} * width], width, gap);
    };
    if (!WriteImage(&compareFile, 2 * width + kCompareGap, result.height, coder.HasAlpha(),
                    telling(cmpName, result.height, compareRow), &error, &extras, false)) {
      return Failure(cmpName, error);
    }
  }

  // The enlargement and its comparison are one result: both or neither.
  if (compare.empty()) {
    if (!outFile.Commit(&error)) return Failure(outName, error);
  } else {
    std::string failed;
    if (!CommitTogether(&outFile, &compareFile, &failed, &error)) {
      return Failure(failed == "-" ? "standard output" : failed, error);
    }
  }
  ScaleResult done;
  done.ok = true;
  done.pixelsIn = uint64_t{reader.width()} * reader.height();
  done.pixelsOut = uint64_t{width} * result.height;
  return done;
}

}  // namespace

ScaleResult ScaleImage(const PluginModule& module, const ScaleOptions& options,
                       MemoryBudget* budget, const std::string& input,
                       const std::string& output, const std::string& compare) {
  try {
    return Scale(module, options, budget, input, output, compare);
  } catch (const std::bad_alloc&) {
    return Failure(input == "-" ? "standard input" : input, "out of memory");
  }
}

}  // namespace host

#include "scale_image.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "enlarge.h"
#include "pending_file.h"

namespace host {
namespace {

constexpr uint8_t kGapGrey = 0x80;  // the comparison's strip between its halves

using StatusFn = std::function<void(const std::string&)>;

ScaleResult Failure(const std::string& file, const std::string& what) {
  ScaleResult result;
  result.message = file + ": " + what;
  return result;
}

// The output is made in the format asked for, else in the input's; a
// stream's output may instead be named as the default format, which any
// image can be made into.
const ImageFormat& OutputFormat(const ImageFormat& in, const std::string& input,
                                const std::string& output, const ScaleOptions& options) {
  if (options.convertTo != nullptr) return *options.convertTo;
  if (input == "-" && NamedAs(output, DefaultFormat())) return DefaultFormat();
  return in;
}

// Checks an image of format `in`, to be enlarged into format `out`, before
// its pixels are read, and estimates the memory it takes into `bytes`. An
// animation keeps every frame before and after, so its check grows with the
// frames.
SizeCheck CheckSize(const ImageFormat& in, const ImageFormat& out, const ScaleOptions& options,
                    bool compare, double* bytes) {
  return [&in, &out, &options, compare, bytes](uint32_t width, uint32_t height, size_t frames,
                                               std::string* why) {
    SizePlan plan;
    if (!PlanScale(width, height, options.times, compare, &plan, why)) return false;
    if (plan.width > out.maxSide || plan.height > out.maxSide) {
      *why = "too large: enlarged it would be " + Size(plan.width, plan.height) + " pixels, past a " +
             out.name + "'s " + std::to_string(out.maxSide) + " a side; use --format png";
      return false;
    }
    *bytes = plan.bytes;
    if (in.animated) {
      *bytes += double(frames) * (4.0 * width * height + 4.0 * plan.width * plan.height);
      if (*bytes > MemoryLimit()) {
        *why = "too large: " + std::to_string(frames) + " frames enlarged to " +
               Size(plan.width, plan.height) + " pixels need about " + GiB(*bytes) +
               " of memory, more than the " + GiB(MemoryLimit()) + " available";
        return false;
      }
    }
    return true;
  };
}

// A frame after its passes through the module, with the coder that turns
// its codes back into colours.
struct EnlargedFrame {
  PixelCoder coder;
  Frame16 codes;
};

// Each frame coded, its colours freed, and enlarged; the passes are told
// per frame for an animation. `original`, if not null, keeps the first
// frame's codes as they were (otherwise they are the first pass's source
// and go when the pass is done).
bool EnlargeFrames(const PluginModule& module, const ScaleOptions& options, bool animated,
                   InputImage* image, Frame16* original, std::vector<EnlargedFrame>* frames,
                   std::string* error) {
  const size_t count = image->frames.size();
  for (size_t i = 0; i < count; ++i) {
    EnlargedFrame frame = {PixelCoder(options.mode, options.clearTransparent), Frame16()};
    if (!frame.coder.Encode(image->frames[i], &frame.codes, error)) return false;
    image->frames[i].rgba = std::vector<uint8_t>();
    if (original != nullptr && i == 0) *original = frame.codes;
    const auto tell = [&](unsigned pass, const Frame16& from) {
      if (!options.status) return;
      const std::string passes =
          "pass " + std::to_string(pass + 1) + " of " + std::to_string(options.times);
      if (animated) {
        options.status("frame " + std::to_string(i + 1) + " of " + std::to_string(count) + ", " +
                       passes);
      } else {
        options.status(passes + ": " + Size(from.width, from.height) + " to " +
                       Size(2 * uint64_t{from.width}, 2 * uint64_t{from.height}));
      }
    };
    if (!Enlarge(module, frame.coder, options.times, tell, &frame.codes, error)) return false;
    frames->push_back(std::move(frame));
  }
  return true;
}

// The enlarged frames as an image to write, with what the input held
// besides its pixels.
OutputImage Enlarged(const std::vector<EnlargedFrame>& frames, const InputImage& input,
                     const ScaleOptions& options) {
  OutputImage image;
  const uint32_t width = frames[0].codes.width;
  image.width = width;
  image.height = frames[0].codes.height;
  image.frames = frames.size();
  image.row = [&frames, width](size_t f, uint32_t y, uint8_t* rgba) {
    frames[f].coder.Decode(&frames[f].codes.pixels[size_t{y} * width], width, rgba);
  };
  image.alpha = std::any_of(frames.begin(), frames.end(),
                            [](const EnlargedFrame& f) { return f.coder.HasAlpha(); });
  // In exact mode every colour is kept as it was: an indexed input stays
  // indexed with its palette.
  image.ownColours = options.mode == PixelMode::kExact;
  image.extras = &input.extras;
  image.doublings = options.times;
  image.delays = input.delays;
  image.loopCount = input.loopCount;
  return image;
}

// The comparison picture: plain pixel doubling of the original frame on
// the left, the module's result on the right, `doubled` the row buffer.
OutputImage Comparison(const OutputImage& result, const Frame16& original,
                       const EnlargedFrame& frame, unsigned times,
                       std::vector<uint16_t>* doubled) {
  OutputImage picture = result;
  const uint32_t width = result.width;
  picture.width = 2 * width + kCompareGap;
  picture.ownColours = false;  // the strip's grey is not the input's
  doubled->resize(width);
  picture.row = [&original, &frame, times, width, doubled](size_t, uint32_t y, uint8_t* rgba) {
    const uint16_t* source = &original.pixels[size_t{y >> times} * original.width];
    for (uint32_t x = 0; x < width; ++x) (*doubled)[x] = source[x >> times];
    frame.coder.Decode(doubled->data(), width, rgba);
    uint8_t* gap = rgba + size_t{width} * 4;
    for (uint32_t x = 0; x < kCompareGap; ++x, gap += 4) {
      gap[0] = gap[1] = gap[2] = kGapGrey;
      gap[3] = 255;
    }
    frame.coder.Decode(&frame.codes.pixels[size_t{y} * width], width, gap);
  };
  return picture;
}

// `image`, its rows telling `status` what is being written: a still image
// row by row, as they are encoded; an animation, which is written as a
// whole, once.
OutputImage Telling(OutputImage image, bool animated, const std::string& name,
                    const StatusFn& status) {
  if (!status) return image;
  const uint32_t step = std::max<uint32_t>(1, image.height / 100);
  auto told = std::make_shared<bool>(false);
  image.row = [&status, animated, name, rows = image.height, step, told,
               row = image.row](size_t frame, uint32_t y, uint8_t* rgba) {
    if (animated && !*told) {
      status("writing " + name);
      *told = true;
    } else if (!animated && y % step == 0) {
      status("writing " + name + ": " + std::to_string(uint64_t{y} * 100 / rows) + "%");
    }
    row(frame, y, rgba);
  };
  return image;
}

bool WriteImage(PendingFile* file, const ImageFormat& format, const OutputImage& image,
                std::string* error) {
  return file->Create(error) && format.write(file->file(), image, error) && file->Finish(error);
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
  // A stream is read whole, to tell its format by its first bytes.
  std::vector<unsigned char> stream;
  if (input == "-" && !ReadStream(stdin, &stream, &error)) return Failure(inName, error);
  const ImageFormat& in =
      input == "-" ? FormatOf(stream.data(), stream.size()) : FormatOfFile(input);
  if (!compare.empty() && in.animated) {
    return Failure(inName, std::string("--compare works with ") + DefaultFormat().name +
                               " images, not " + in.name);
  }
  const ImageFormat& out = OutputFormat(in, input, output, options);
  if (output != "-" && !NamedAs(output, out)) {
    return Failure(inName, std::string("a ") + out.name + " image cannot be written as " + outName);
  }

  // The size is checked before any pixel is read, and the memory reserved
  // before the pixels are decoded.
  double bytes = 0;
  std::unique_ptr<ImageReader> reader = in.newReader();
  if (!reader->Open(input, input == "-" ? &stream : nullptr,
                    CheckSize(in, out, options, !compare.empty(), &bytes), &error)) {
    return Failure(inName, error);
  }
  const size_t count = reader->frames();
  if (count > 1 && !out.animated) {
    return Failure(inName, std::string("an animated ") + in.name + " (" + std::to_string(count) +
                               " frames) cannot be one " + out.name +
                               " image; leave out --format png to write a " + in.name);
  }
  Reservation reservation(budget, bytes);
  InputImage image;
  if (!reader->Decode(&image, &error)) return Failure(inName, error);
  reader.reset();
  const uint64_t pixelsIn = uint64_t{image.frames[0].width} * image.frames[0].height * count;

  std::vector<EnlargedFrame> frames;
  Frame16 original;
  if (!EnlargeFrames(module, options, in.animated, &image, compare.empty() ? nullptr : &original,
                     &frames, &error)) {
    return Failure(inName, error);
  }
  const OutputImage result = Enlarged(frames, image, options);
  PendingFile outFile(output, options.noClobber);
  if (!WriteImage(&outFile, out, Telling(result, in.animated, outName, options.status), &error)) {
    return Failure(outName, error);
  }
  PendingFile compareFile(compare, options.noClobber);
  if (!compare.empty()) {
    std::vector<uint16_t> doubled;
    const OutputImage picture = Comparison(result, original, frames[0], options.times, &doubled);
    if (!WriteImage(&compareFile, DefaultFormat(), Telling(picture, false, cmpName, options.status),
                    &error)) {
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
  done.pixelsIn = pixelsIn;
  done.pixelsOut = uint64_t{result.width} * result.height * count;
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

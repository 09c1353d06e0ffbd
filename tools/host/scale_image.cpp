#include "scale_image.h"

#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "coded_enlargement.h"
#include "colour_survey.h"
#include "enlarge.h"
#include "hidden_colours.h"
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

// An input whose first bytes are no format's signature.
std::string NotAnImage(size_t headSize) {
  if (headSize == 0) return "empty: not a " + FormatNames() + " image";
  return "not a " + FormatNames() + " image: its first bytes are neither's";
}

// What one read of an image has cost so far, against the limits.
struct Tally {
  SizePlan plan;
  double growth = 1;  // output pixels per input pixel: 4^times
  double pixels = 0;  // output pixels of the frames read so far
  size_t frames = 0;
};

// The checks of an image of format `in`, to be enlarged into format
// `out`: its size before its pixels are read (with an estimate of the
// memory it takes), and every frame counted against --max-pixels.
ReadChecks Checks(const ImageFormat& in, const ImageFormat& out, const ScaleOptions& options,
                  bool compare, Tally* tally) {
  ReadChecks checks;
  checks.size = [&in, &out, &options, compare, tally](uint32_t width, uint32_t height,
                                                       unsigned depth, std::string* why) {
    // A reader of several frames holds a second canvas; 16-bit channels
    // take twice the bytes of 8-bit ones.
    const double extra = (in.animated ? 4 : 0) + (depth == 16 ? 4 : 0);
    if (!PlanScale(width, height, options.times, compare, options.limits, extra, &tally->plan, why)) {
      return false;
    }
    if (tally->plan.width > out.maxSide || tally->plan.height > out.maxSide) {
      *why = "too large: enlarged it would be " + Size(tally->plan.width, tally->plan.height) +
             " pixels, past a " + out.name + "'s " + std::to_string(out.maxSide) +
             " a side; use --format png";
      return false;
    }
    tally->growth = double(tally->plan.width) * tally->plan.height / (double(width) * height);
    return true;
  };
  checks.frame = [&options, tally](uint64_t pixels, std::string* why) {
    ++tally->frames;
    tally->pixels += double(pixels) * tally->growth;
    if (tally->pixels <= double(options.limits.maxPixels)) return true;
    *why = "too large: enlarged, its frames come to more than the " +
           std::to_string(options.limits.maxPixels) + " pixels that --max-pixels allows, by frame " +
           std::to_string(tally->frames) + " (a frame larger than the image counts its own size)";
    return false;
  };
  return checks;
}

// `rows`, telling `status` what is being written: a still image row by
// row, as the rows are encoded; an animation frame by frame.
RowSource Telling(RowSource rows, uint32_t height, const std::string& what,
                  const StatusFn& status) {
  if (!status) return rows;
  const uint32_t step = std::max<uint32_t>(1, height / 100);
  return [&status, what, height, step, rows = std::move(rows)](uint32_t y, uint8_t* rgba) {
    if (y % step == 0) status(what + ": " + std::to_string(uint64_t{y} * 100 / height) + "%");
    rows(y, rgba);
  };
}

// The comparison picture's rows: plain pixel doubling of the original
// frame on the left, the module's result on the right.
RowSource ComparisonRows(const CodedEnlargement& coded, unsigned times, unsigned depth,
                         std::vector<uint16_t>* doubled) {
  const Frame16& original = coded.original();
  const Frame16& result = coded.result();
  const uint32_t width = result.width;
  doubled->resize(width);
  return [&original, &result, &coded, times, depth, width, doubled](uint32_t y, uint8_t* rgba) {
    const uint16_t* source = &original.pixels[size_t{y >> times} * original.width];
    for (uint32_t x = 0; x < width; ++x) (*doubled)[x] = source[x >> times];
    coded.OriginalCoder(y >> times).Decode(doubled->data(), width, rgba, depth);
    uint8_t* gap = rgba + size_t{width} * PixelSize(depth);
    memset(gap, kGapGrey, size_t{kCompareGap} * PixelSize(depth));
    for (uint32_t x = 0; x < kCompareGap; ++x, gap += PixelSize(depth)) {
      memset(gap + PixelSize(depth) / 4 * 3, 0xFF, PixelSize(depth) / 4);  // opaque
    }
    coded.ResultCoder(y).Decode(&result.pixels[size_t{y} * width], width, gap, depth);
  };
}

// Where one image comes from and goes to, and what it is called in messages.
struct Ends {
  ImageSource* source;
  const ImageFormat& in;
  const ImageFormat& out;
  std::string inName, outName, cmpName;
  PendingFile* outFile;
  PendingFile* cmpFile;  // null: no comparison
};

// What every frame of the output shares, known once the first frame is
// enlarged: its size, and whether any pixel is transparent (counted
// beforehand for an image of several frames).
OutputImage Shared(const Ends& ends, const ScaleOptions& options, const ColourSurvey& survey,
                   const CodedEnlargement& coded, unsigned depth,
                   const std::vector<uint32_t>& colours, ImageReader* reader) {
  OutputImage image;
  image.width = coded.result().width;
  image.height = coded.result().height;
  image.depth = depth;
  image.frames = ends.in.animated ? survey.frames : 1;
  image.alpha = ends.in.animated ? survey.alpha : coded.HasAlpha();
  // In exact mode every colour is kept as it was: an indexed input stays
  // indexed with its palette.
  image.ownColours = options.mode == PixelMode::kExact;
  image.colours = ends.in.animated && survey.counted ? &survey.colours : nullptr;
  // A still image's colours, when few: the enlargement has no others.
  if (!ends.in.animated && !colours.empty() && colours.size() <= 256) image.colours = &colours;
  image.extras = &reader->extras();
  image.doublings = options.times;
  image.loopCount = reader->loopCount();
  return image;
}

// The side-by-side picture of a still image, from its original codes and
// their enlargement.
bool WriteComparison(const Ends& ends, const ScaleOptions& options, const CodedEnlargement& coded,
                     unsigned depth, ImageReader* reader, std::string* error) {
  const Frame16& result = coded.result();
  std::vector<uint16_t> doubled;
  OutputImage picture;
  picture.width = 2 * result.width + kCompareGap;
  picture.height = result.height;
  picture.depth = depth;
  picture.alpha = coded.HasAlpha();
  picture.extras = &reader->extras();
  picture.doublings = options.times;
  RowSource rows = ComparisonRows(coded, options.times, depth, &doubled);
  if (options.status) {
    rows = Telling(std::move(rows), result.height, "writing " + ends.cmpName, options.status);
  }
  std::unique_ptr<ImageWriter> writer = DefaultFormat().newWriter();
  return ends.cmpFile->Create(error) && writer->Start(ends.cmpFile->file(), picture, error) &&
         writer->AddFrame(rows, 0, error) && writer->Finish(error) && ends.cmpFile->Finish(error);
}

// The first of two reads of an image that may hold several frames: its
// frames and colours counted, then back to its start.
bool Survey(const Ends& ends, const ScaleOptions& options, bool compare, ColourSurvey* survey,
            std::string* error) {
  Tally tally;
  std::unique_ptr<ImageReader> reader = ends.in.newReader();
  if (!reader->Open(ends.source, Checks(ends.in, ends.out, options, compare, &tally), error) ||
      !SurveyColours(reader.get(), options.mode, survey, error)) {
    return false;
  }
  if (survey->frames > 1 && !ends.out.animated) {
    *error = std::string("an animated ") + ends.in.name + " (" + Count(survey->frames, "frame") +
             ") cannot be one " + ends.out.name + " image; " +
             (options.convertTo != nullptr
                  ? std::string("leave out --format ") + (ends.out.extension + 1) + " to write a " +
                        ends.in.name
                  : std::string("an output named ") + ends.in.extension + " keeps it a " +
                        ends.in.name);
    return false;
  }
  return ends.source->Rewind(error);
}

// Reads, enlarges and writes one image a frame at a time; the outputs are
// finished but not yet in place.
ScaleResult Produce(const PluginModule& module, const ScaleOptions& options, MemoryBudget* budget,
                    const Ends& ends) {
  std::string error;
  const bool compare = ends.cmpFile != nullptr;
  if (compare && ends.in.animated) {
    return Failure(ends.inName, std::string("--compare works with ") + DefaultFormat().name +
                                    " images, not " + ends.in.name);
  }
  // An image that may hold several frames is read twice: first for how
  // many frames and which colours it has.
  ColourSurvey survey;
  if (ends.in.animated && !Survey(ends, options, compare, &survey, &error)) {
    return Failure(ends.inName, error);
  }

  Tally tally;
  std::unique_ptr<ImageReader> reader = ends.in.newReader();
  if (!reader->Open(ends.source, Checks(ends.in, ends.out, options, compare, &tally), &error)) {
    return Failure(ends.inName, error);
  }
  Reservation reservation(budget, tally.plan.bytes);
  std::unique_ptr<ImageWriter> writer = ends.out.newWriter();
  ScaleResult done;
  std::vector<uint32_t> colours;  // a still image's, for the writer
  // Told once per image, and only where it can change what is shown.
  bool watchClear = options.notes && options.mode == PixelMode::kExact && !options.clearTransparent;
  for (size_t index = 0;; ++index) {
    const RgbaImage* frame = nullptr;
    int delay = 0;
    const ReadStatus status = reader->NextFrame(&frame, &delay, &error);
    if (status == ReadStatus::kFailed) return Failure(ends.inName, error);
    if (status == ReadStatus::kEnd) break;
    CodedEnlargement coded(options.mode, options.clearTransparent, compare);
    // Before each pass: the note, then what is being done. A frame coded
    // whole has its coder in place before its first pass and its codes in
    // `from`; a frame coded in bands is not looked at for the note.
    const auto tell = [&](unsigned pass, const Frame16& from) {
      if (watchClear && !from.pixels.empty() &&
          HiddenColoursCanShow(from, coded.ResultCoder(0), options.layout.ForPass(pass))) {
        watchClear = false;
        done.warnings.push_back(ends.inName +
                                ": note: fully transparent pixels of different colour values "
                                "are kept apart and can change visible pixels beside them; "
                                "--clear-transparent takes them as one colour");
      }
      if (!options.status) return;
      const std::string passes =
          "pass " + std::to_string(pass + 1) + " of " + std::to_string(options.times);
      if (ends.in.animated) {
        options.status("frame " + std::to_string(index + 1) + " of " +
                       std::to_string(survey.frames) + ", " + passes);
      } else {
        options.status(passes + ": " + Size(from.width, from.height) + " to " +
                       Size(2 * uint64_t{from.width}, 2 * uint64_t{from.height}));
      }
    };
    if (index == 0 && options.layout.tiles.width != 0 &&
        WholeTiles(options.layout.tiles, frame->width, frame->height) == 0) {
      done.warnings.push_back(ends.inName + ": warning: no whole tile of " +
                              Size(options.layout.tiles.width, options.layout.tiles.height) +
                              " in the " + Size(frame->width, frame->height) +
                              " image; enlarged by plain repetition");
    }
    if (!coded.Run(module, *frame, options.times, options.layout, tell, &error)) {
      return Failure(ends.inName, error);
    }
    const Frame16& codes = coded.result();
    // Exact mode keeps a 16-bit image's depth where the format holds it.
    const unsigned depth =
        options.mode == PixelMode::kExact && ends.out.deep ? frame->depth : 8;
    if (index == 0) {
      colours = coded.Colours();
      const OutputImage image =
          Shared(ends, options, survey, coded, depth, colours, reader.get());
      if (!ends.outFile->Create(&error) || !writer->Start(ends.outFile->file(), image, &error)) {
        return Failure(writer->refusedImage() ? ends.inName : ends.outName, error);
      }
    }
    const uint32_t width = codes.width;
    RowSource rows = [&coded, &codes, width, depth](uint32_t y, uint8_t* rgba) {
      coded.ResultCoder(y).Decode(&codes.pixels[size_t{y} * width], width, rgba, depth);
    };
    if (options.status && !ends.in.animated) {
      rows = Telling(std::move(rows), codes.height, "writing " + ends.outName, options.status);
    }
    if (!writer->AddFrame(rows, delay, &error)) {
      return Failure(writer->refusedImage() ? ends.inName : ends.outName, error);
    }
    done.pixelsIn += uint64_t{frame->width} * frame->height;
    done.pixelsOut += uint64_t{codes.width} * codes.height;
    // A still image: its comparison is written while its frame is here.
    if (compare && !WriteComparison(ends, options, coded, depth, reader.get(), &error)) {
      return Failure(ends.cmpName, error);
    }
  }
  if (!writer->Finish(&error) || !ends.outFile->Finish(&error)) {
    return Failure(ends.outName, error);
  }
  for (const std::string& warning : reader->warnings()) {
    done.warnings.push_back(ends.inName + ": warning: " + warning);
  }
  done.ok = true;
  return done;
}

// Both outputs into place as one result, or the one.
ScaleResult Commit(ScaleResult done, PendingFile* outFile, PendingFile* cmpFile,
                   const std::string& outName) {
  std::string error;
  if (cmpFile == nullptr) {
    if (!outFile->Commit(&error)) return Failure(outName, error);
    return done;
  }
  std::string failed;
  if (!CommitTogether(outFile, cmpFile, &failed, &error)) {
    return Failure(failed == "-" ? "standard output" : failed, error);
  }
  return done;
}

ScaleResult Scale(const PluginModule& module, const ScaleOptions& options, MemoryBudget* budget,
                  const std::string& input, const std::string& output,
                  const std::string& compare) {
  std::string error;
  const std::string inName = input == "-" ? "standard input" : input;
  const std::string outName = output == "-" ? "standard output" : output;
  const std::string cmpName = compare == "-" ? "standard output" : compare;
  // A file in the way is said before any work (and checked again, by the
  // system, when the output is put in place).
  ScaleResult inTheWay;
  if (!WayClear(options.existing, {&output, &compare}, &inTheWay.message, &inTheWay.skipped)) {
    return inTheWay;
  }
  // Standard input is told by its first bytes before the rest is read; a
  // stream of anything else is not read on.
  ImageSource source;
  const ImageFormat* in = nullptr;
  if (input == "-") {
    if (!source.OpenStandardInput(&error)) return Failure(inName, error);
    in = RecognisedFormat(source.head(), source.headSize());
    if (in == nullptr && source.headSize() > 0) {
      return Failure(inName, NotAnImage(source.headSize()));
    }
    if (!source.ReadRest(options.limits.memory, &error)) return Failure(inName, error);
  } else {
    if (!source.OpenFile(input, &error)) return Failure(inName, error);
    in = RecognisedFormat(source.head(), source.headSize());
    // A file named as a format is that format's reader's to refuse.
    if (in == nullptr) in = FormatNamedBy(input);
    if (in == nullptr) return Failure(inName, NotAnImage(source.headSize()));
  }
  if (in == nullptr) in = &DefaultFormat();  // its reader says what is wrong
  const ImageFormat& out = OutputFormat(*in, output, options.convertTo);
  if (output != "-" && !NamedAs(output, out)) {
    return Failure(inName, std::string("a ") + out.name + " image cannot be written as " + outName);
  }
  const bool keep = options.existing != Existing::kReplace;
  PendingFile outFile(output, keep);
  PendingFile cmpFile(compare, keep);
  PendingFile* cmp = compare.empty() ? nullptr : &cmpFile;
  const Ends ends = {&source, *in, out, inName, outName, cmpName, &outFile, cmp};
  ScaleResult done = Produce(module, options, budget, ends);
  if (!done.ok) return done;
  return Commit(std::move(done), &outFile, cmp, outName);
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

ScaleResult ScaleBytes(const PluginModule& module, const ScaleOptions& options,
                       const unsigned char* data, size_t size, std::string* output,
                       std::string* comparison) {
  const std::string inName = "input";
  try {
    ImageSource source;
    source.UseBytes(data, size);
    const ImageFormat* recognised = RecognisedFormat(source.head(), source.headSize());
    const ImageFormat& in = recognised != nullptr ? *recognised : DefaultFormat();
    const ImageFormat& out = options.convertTo != nullptr ? *options.convertTo : in;
    PendingFile outFile(output);
    PendingFile cmpFile(comparison);
    PendingFile* cmp = comparison != nullptr ? &cmpFile : nullptr;
    const Ends ends = {&source, in, out, inName, "output", "comparison", &outFile, cmp};
    ScaleResult done = Produce(module, options, nullptr, ends);
    if (!done.ok) return done;
    return Commit(std::move(done), &outFile, cmp, "output");
  } catch (const std::bad_alloc&) {
    return Failure(inName, "out of memory");
  }
}

}  // namespace host

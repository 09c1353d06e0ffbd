// Enlarging one image with a loaded module: its format recognised, its
// size checked before its pixels are read, then a frame at a time read,
// through the module as often as asked, and written.
#ifndef QUORVIX_HOST_SCALE_IMAGE_H
#define QUORVIX_HOST_SCALE_IMAGE_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "frame_layout.h"
#include "image_format.h"
#include "module.h"
#include "pending_file.h"
#include "pixels.h"
#include "size_plan.h"

namespace host {

struct ScaleOptions {
  unsigned times = 1;  // passes through the module: the image grows 2^times
  PixelMode mode = PixelMode::kExact;
  Existing existing = Existing::kRefuse;
  bool clearTransparent = false;  // exact mode: all alpha-0 pixels one colour
  // The format every output is made in; null: the input's own.
  const ImageFormat* convertTo = nullptr;
  // --max-pixels and the memory one image may take.
  ScaleLimits limits;
  // The frames each pass gives the module: the whole image or each tile,
  // and what lies beyond their edges.
  FrameLayout layout;
  bool notes = true;  // one-line hints beside the warnings, such as --clear-transparent's
  // Told what one image is doing ("pass 2 of 3 ...", "writing ... 40%"),
  // from the thread working on it; empty for none.
  std::function<void(const std::string&)> status;
};

struct ScaleResult {
  bool ok = false;
  std::string message;                // on failure: "FILE: what is wrong"
  bool skipped = false;               // -n: not done, its output being there already
  std::vector<std::string> warnings;  // "FILE: warning: ...", "FILE: note: ...", also on success
  uint64_t pixelsIn = 0;
  uint64_t pixelsOut = 0;
};

// Temporary files one ScaleImage() holds at most at once: the output, the
// comparison, and the output's earlier version while both are put in place.
constexpr size_t kPendingFilesPerImage = 3;

// Reads `input` ("-": standard input) in any format of the table, enlarges
// it and writes `output`, and the side-by-side picture to `compare` unless
// that is empty. Outputs appear complete or not at all.
ScaleResult ScaleImage(const PluginModule& module, const ScaleOptions& options,
                       MemoryBudget* budget, const std::string& input,
                       const std::string& output, const std::string& compare);

// The same for an image in memory, its enlargement written to `output`
// (and the side-by-side picture to `comparison`, unless it is null) in the
// format the options ask for, else the input's. On failure neither is
// touched.
ScaleResult ScaleBytes(const PluginModule& module, const ScaleOptions& options,
                       const unsigned char* data, size_t size, std::string* output,
                       std::string* comparison);

}  // namespace host

#endif  // QUORVIX_HOST_SCALE_IMAGE_H

/*
 * Writes RGBA frames as a GIF through giflib, with one AddFrame call per frame between Start and
 * Finish. Start counts the colours given beforehand into one global table when they fit in 256,
 * then writes the screen descriptor and, if there is a loop count, the looping extension. Each
 * frame's rows are read twice: once to choose between the global table and a table of its own, and
 * once to turn pixels into indices. Every byte goes through WriteBytes, which records the first
 * I/O error so that Failed and Finish report it ahead of giflib's code.
 */
#include "gif_file.h"

#include <errno.h>
#include <gif_lib.h>
#include <string.h>

#include <unordered_map>
#include <vector>

#include "size_plan.h"

namespace host {
namespace {

struct Target {
  FILE* file;
  int error;  // errno of the first failed write
};

// giflib's output callback returns the bytes written, or 0 to make giflib fail. errno is cleared
// first so that a short write that sets none is recorded as EIO, not a stale value, and only the
// first failure is kept.
int WriteBytes(GifFileType* gif, const GifByteType* bytes, int length) {
  auto* target = static_cast<Target*>(gif->UserData);
  errno = 0;
  if (fwrite(bytes, 1, size_t(length), target->file) != size_t(length)) {
    if (target->error == 0) target->error = errno != 0 ? errno : EIO;
    return 0;
  }
  return length;
}

// A colour as a GIF stores it: every pixel under half alpha is the one
// transparent entry.
constexpr uint32_t kTransparent = 0xFF000000u;
// Alpha values 0 to 127 all give kTransparent, so (10,20,30,5) and (0,0,0,0) are one key. Other
// pixels pack red, green and blue into the low bytes, so (1,2,3,255) gives 0x030201, which can
// never equal kTransparent.
uint32_t Key(const uint8_t* px) {
  return px[3] < 128 ? kTransparent : uint32_t{px[0]} | uint32_t{px[1]} << 8 | uint32_t{px[2]} << 16;
}

// Colours and their entries in a colour table, up to 257 (one too many).
class ColourTable {
 public:
  // False once the table holds more than 256 colours.
  bool Add(uint32_t key) {
    // A key already held does not grow the map and keeps its first index; once 257 entries are
    // held, nothing more is added.
    if (entries_.size() <= 256) entries_.emplace(key, int(entries_.size()));
    return entries_.size() <= 256;
  }
  int Find(uint32_t key) const {
    const auto at = entries_.find(key);
    return at == entries_.end() ? -1 : at->second;
  }
  bool fits() const { return entries_.size() <= 256; }
  bool empty() const { return entries_.empty(); }
  int transparent() const {
    const int at = Find(kTransparent);
    return at >= 0 ? at : NO_TRANSPARENT_COLOR;
  }
  ColorMapObject* MakeMap() const {
    // The size given to giflib is the smallest power of two, at least 2, that covers the entries:
    // 5 colours give 8 and 1 gives 2. The padding and the transparent entry stay black.
    int size = 2;
    while (size < static_cast<int>(entries_.size())) size *= 2;
    std::vector<GifColorType> colours(size_t(size), GifColorType{0, 0, 0});
    for (const auto& [key, index] : entries_) {
      if (key != kTransparent) colours[size_t(index)] = {uint8_t(key), uint8_t(key >> 8), uint8_t(key >> 16)};
    }
    return GifMakeMapObject(size, colours.data());
  }

 private:
  std::unordered_map<uint32_t, int> entries_;
};

class GifWriter : public ImageWriter {
 public:
  GifWriter() = default;
  // Closes a file that Finish never reached, and its error is discarded.
  ~GifWriter() override {
    int err = 0;
    if (gif_ != nullptr) EGifCloseFile(gif_, &err);
  }
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  bool Start(FILE* file, const OutputImage& image, std::string* error) override;
  bool AddFrame(const RowSource& rows, int delay, std::string* error) override;
  bool Finish(std::string* error) override;

 private:
  // Always returns false, so callers can end with ok || Failed(error); an errno recorded by
  // WriteBytes is reported in preference to giflib's error code.
  bool Failed(std::string* error);

  OutputImage image_;
  Target target_ = {nullptr, 0};
  GifFileType* gif_ = nullptr;
  ColourTable global_;
  bool shared_ = false;  // the global table serves every frame so far
  size_t frame_ = 0;
  std::vector<uint8_t> rgba_;
  std::vector<GifPixelType> line_;
};

bool GifWriter::Failed(std::string* error) {
  if (target_.error != 0) {
    *error = std::string("cannot write output: ") + strerror(target_.error);
  } else {
    const char* why = GifErrorString(gif_ != nullptr ? gif_->Error : E_GIF_ERR_NOT_ENOUGH_MEM);
    *error = std::string("cannot write GIF: ") + (why != nullptr ? why : "unknown error");
  }
  return false;
}

bool GifWriter::Start(FILE* file, const OutputImage& image, std::string* error) {
  if (image.width > kGifMaxSide || image.height > kGifMaxSide) {
    *error = "cannot be a GIF: enlarged it is " + Size(image.width, image.height) +
             " pixels, and a GIF holds at most " + std::to_string(kGifMaxSide) +
             " a side; use --format png";
    // Lets the caller report this as the input's fault rather than the output file's.
    refusedImage_ = true;
    return false;
  }
  image_ = image;
  target_ = {file, 0};
  rgba_.resize(size_t{image.width} * 4);
  line_.resize(image.width);
  // One colour table for all frames if their colours, counted beforehand,
  // fit; a frame that shows a colour not in it gets its own.
  if (image.colours != nullptr) {
    for (uint32_t colour : *image.colours) {
      // Keys are taken as the GIF stores colours, so all barely visible colours count once.
      // Counting stops at the 257th key, which leaves fits() false and no global table.
      if (!global_.Add(Key(reinterpret_cast<const uint8_t*>(&colour)))) break;
    }
    shared_ = global_.fits() && !global_.empty();
  }
  int err = 0;
  gif_ = EGifOpen(&target_, WriteBytes, &err);
  if (gif_ == nullptr) {
    *error = "out of memory";
    return false;
  }
  EGifSetGifVersion(gif_, true);
  ColorMapObject* globalMap = shared_ ? global_.MakeMap() : nullptr;
  bool ok = EGifPutScreenDesc(gif_, int(image.width), int(image.height), 8, 0, globalMap) == GIF_OK;
  if (globalMap != nullptr) GifFreeMapObject(globalMap);
  // NETSCAPE2.0 sub-block 1, then the count little-endian: loopCount 300 gives {1, 44, 1}. With -1
  // no extension is written.
  if (ok && image.loopCount >= 0) {
    const GifByteType loop[3] = {1, GifByteType(image.loopCount & 0xFF),
                                 GifByteType(image.loopCount >> 8)};
    ok = EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") == GIF_OK &&
         EGifPutExtensionBlock(gif_, 3, loop) == GIF_OK && EGifPutExtensionTrailer(gif_) == GIF_OK;
  }
  return ok || Failed(error);
}

bool GifWriter::AddFrame(const RowSource& rows, int delay, std::string* error) {
  ++frame_;
  // This frame's colours: the global table's, or a table of its own.
  ColourTable local;
  // inGlobal starts true only when a global table exists, and it turns false for good at the first
  // colour that table lacks. local still gathers every colour, so the frame can fall back to a
  // table of its own.
  bool inGlobal = shared_;
  uint32_t previous = 0;
  bool any = false;
  for (uint32_t y = 0; y < image_.height; ++y) {
    rows(y, rgba_.data());
    for (const uint8_t* px = rgba_.data(); px < rgba_.data() + rgba_.size(); px += 4) {
      const uint32_t key = Key(px);
      // previous carries across rows as well; a repeated key needs no lookup because it was
      // checked when first seen.
      if (any && key == previous) continue;  // runs of one colour are the common case
      previous = key;
      any = true;
      inGlobal = inGlobal && global_.Find(key) >= 0;
      // An overflowing local table only matters once the global one no longer covers the frame,
      // and then the frame is refused.
      if (!local.Add(key) && !inGlobal) {
        *error = image_.frames > 1
                     ? "cannot be a GIF: frame " + std::to_string(frame_) + " of " +
                           std::to_string(image_.frames) +
                           " shows more than 256 colours at once (drawn over the frames before "
                           "it), more than a GIF frame holds"
                     : "cannot be a GIF: enlarged it has more than 256 colours, more than a GIF "
                       "holds; use --format png";
        refusedImage_ = true;
        return false;
      }
    }
  }
  const ColourTable& table = inGlobal ? global_ : local;
  GraphicsControlBlock gcb = {};
  // Full frames: with transparency each is drawn on a cleared canvas.
  gcb.DisposalMode = image_.alpha ? DISPOSE_BACKGROUND : DISPOSE_DO_NOT;
  gcb.DelayTime = delay;
  // The chosen table's transparent index, or NO_TRANSPARENT_COLOR if it has none.
  gcb.TransparentColor = table.transparent();
  GifByteType extension[4];
  const size_t length = EGifGCBToExtension(&gcb, extension);
  ColorMapObject* localMap = inGlobal ? nullptr : local.MakeMap();
  bool ok = EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, int(length), extension) == GIF_OK &&
            EGifPutImageDesc(gif_, 0, 0, int(image_.width), int(image_.height), false, localMap) ==
                GIF_OK;
  if (localMap != nullptr) GifFreeMapObject(localMap);
  uint32_t lastKey = 0;
  int lastIndex = -1;
  for (uint32_t y = 0; ok && y < image_.height; ++y) {
    rows(y, rgba_.data());
    const uint8_t* px = rgba_.data();
    for (uint32_t x = 0; x < image_.width; ++x, px += 4) {
      const uint32_t key = Key(px);
      // lastIndex of -1 forces a lookup for the first pixel; after that, only a change of key
      // does.
      if (lastIndex < 0 || key != lastKey) {
        lastKey = key;
        lastIndex = table.Find(key);
      }
      line_[x] = GifPixelType(lastIndex);
    }
    ok = EGifPutLine(gif_, line_.data(), int(image_.width)) == GIF_OK;
  }
  // giflib's copy of a local table would be lost by an image without one.
  if (gif_->Image.ColorMap != nullptr) {
    GifFreeMapObject(gif_->Image.ColorMap);
    gif_->Image.ColorMap = nullptr;
  }
  return ok || Failed(error);
}

bool GifWriter::Finish(std::string* error) {
  int err = 0;
  // Read before EGifCloseFile, which frees gif_.
  const int writeError = gif_->Error;
  const bool closed = EGifCloseFile(gif_, &err) == GIF_OK;
  gif_ = nullptr;
  // A write error is reported as its errno text through Failed; otherwise a failed close is
  // described by giflib's error string for err.
  if (target_.error != 0 || !closed) {
    if (target_.error == 0) {
      const char* why = GifErrorString(closed ? writeError : err);
      *error = std::string("cannot write GIF: ") + (why != nullptr ? why : "unknown error");
      return false;
    }
    return Failed(error);
  }
  return true;
}

}  // namespace

std::unique_ptr<ImageWriter> NewGifWriter() { return std::make_unique<GifWriter>(); }

}  // namespace host

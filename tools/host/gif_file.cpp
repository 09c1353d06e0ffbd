#include "gif_file.h"

#include <errno.h>
#include <gif_lib.h>
#include <string.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace host {
namespace {

int ReadBytes(GifFileType* gif, GifByteType* bytes, int length) {
  return static_cast<int>(static_cast<ImageSource*>(gif->UserData)->Read(bytes, size_t(length)));
}

std::string Corrupt(int error) {
  const char* why = GifErrorString(error);
  return std::string("truncated or corrupt GIF file: ") + (why != nullptr ? why : "unknown error");
}

// The rest of a frame's compressed data, read past without decoding it:
// from its start, or after some of its rows were decoded.
bool SkipImageData(GifFileType* gif, bool started) {
  GifByteType* block = nullptr;
  int codeSize = 0;
  if (!started && DGifGetCode(gif, &codeSize, &block) != GIF_OK) return false;
  while (started || block != nullptr) {
    started = false;
    if (DGifGetCodeNext(gif, &block) != GIF_OK) return false;
  }
  return true;
}

class GifReader : public ImageReader {
 public:
  GifReader() = default;
  ~GifReader() override {
    int err = 0;
    if (gif_ != nullptr) DGifCloseFile(gif_, &err);
  }
  GifReader(const GifReader&) = delete;
  GifReader& operator=(const GifReader&) = delete;

  bool Open(ImageSource* source, const ReadChecks& checks, std::string* error) override;
  ReadStatus NextFrame(const RgbaImage** frame, int* delay, std::string* error) override;

 private:
  bool ReadExtension(std::string* error);
  bool DrawFrame(std::string* error);
  void Restore(const GifImageDesc& area, const RgbaImage* from);

  GifFileType* gif_ = nullptr;
  ReadChecks checks_;
  RgbaImage canvas_, saved_;
  GraphicsControlBlock gcb_ = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  // How the previous frame leaves the canvas for this one.
  int lastDisposal_ = DISPOSAL_UNSPECIFIED;
  GifImageDesc last_ = {};
  size_t frames_ = 0;
  std::vector<GifPixelType> line_;
};

bool GifReader::Open(ImageSource* source, const ReadChecks& checks, std::string* error) {
  checks_ = checks;
  int err = 0;
  gif_ = DGifOpen(source, ReadBytes, &err);
  if (gif_ == nullptr) {
    *error = Corrupt(err);
    return false;
  }
  const uint32_t width = static_cast<uint32_t>(gif_->SWidth);
  const uint32_t height = static_cast<uint32_t>(gif_->SHeight);
  if (width == 0 || height == 0) {
    *error = "corrupt GIF file: its screen is 0 pixels wide or high";
    return false;
  }
  if (!checks_.size(width, height, error)) return false;
  canvas_.width = width;
  canvas_.height = height;
  canvas_.rgba.assign(size_t{width} * height * 4, 0);
  return true;
}

ReadStatus GifReader::NextFrame(const RgbaImage** frame, int* delay, std::string* error) {
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif_, &type) != GIF_OK) {
      *error = Corrupt(gif_->Error);
      return ReadStatus::kFailed;
    }
    if (type == TERMINATE_RECORD_TYPE) {
      if (frames_ > 0) return ReadStatus::kEnd;
      *error = "GIF file without any image";
      return ReadStatus::kFailed;
    }
    if (type == EXTENSION_RECORD_TYPE) {
      if (!ReadExtension(error)) return ReadStatus::kFailed;
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif_) != GIF_OK) {
      *error = Corrupt(gif_->Error);
      return ReadStatus::kFailed;
    }
    // giflib keeps a record of every image described; one frame at a time
    // needs none of them.
    GifFreeSavedImages(gif_);
    gif_->ImageCount = 0;
    if (!DrawFrame(error)) return ReadStatus::kFailed;
    ++frames_;
    *frame = &canvas_;
    *delay = gcb_.DelayTime;
    gcb_ = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    return ReadStatus::kFrame;
  }
}

// A graphic control block (the next frame's delay, transparency and
// disposal) or the loop count; any other extension is read past.
bool GifReader::ReadExtension(std::string* error) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif_, &code, &block) != GIF_OK) {
    *error = Corrupt(gif_->Error);
    return false;
  }
  bool netscape = false;
  if (block != nullptr && code == GRAPHICS_EXT_FUNC_CODE) {
    DGifExtensionToGCB(block[0], block + 1, &gcb_);
  } else if (block != nullptr && code == APPLICATION_EXT_FUNC_CODE && block[0] >= 11 &&
             memcmp(block + 1, "NETSCAPE2.0", 11) == 0) {
    netscape = true;
  }
  while (block != nullptr) {
    if (DGifGetExtensionNext(gif_, &block) != GIF_OK) {
      *error = Corrupt(gif_->Error);
      return false;
    }
    if (netscape && block != nullptr && block[0] >= 3 && block[1] == 1) {
      loopCount_ = block[2] | block[3] << 8;
      netscape = false;
    }
  }
  return true;
}

// The part of the canvas that `area` covers, cleared or put back as it was.
void GifReader::Restore(const GifImageDesc& area, const RgbaImage* from) {
  const uint32_t x0 = std::min<uint32_t>(uint32_t(area.Left), canvas_.width);
  const uint32_t y0 = std::min<uint32_t>(uint32_t(area.Top), canvas_.height);
  const uint32_t x1 = std::min<uint64_t>(uint64_t(area.Left) + uint32_t(area.Width), canvas_.width);
  const uint32_t y1 = std::min<uint64_t>(uint64_t(area.Top) + uint32_t(area.Height), canvas_.height);
  for (uint32_t y = y0; y < y1; ++y) {
    const size_t at = (size_t{y} * canvas_.width + x0) * 4;
    if (from != nullptr) {
      memcpy(&canvas_.rgba[at], &from->rgba[at], size_t{x1 - x0} * 4);
    } else {
      memset(&canvas_.rgba[at], 0, size_t{x1 - x0} * 4);
    }
  }
}

bool GifReader::DrawFrame(std::string* error) {
  const GifImageDesc& desc = gif_->Image;
  const uint32_t width = canvas_.width, height = canvas_.height;
  if (lastDisposal_ == DISPOSE_BACKGROUND) {
    Restore(last_, nullptr);
  } else if (lastDisposal_ == DISPOSE_PREVIOUS && !saved_.rgba.empty()) {
    Restore(last_, &saved_);
  }
  if (gcb_.DisposalMode == DISPOSE_PREVIOUS) saved_ = canvas_;
  lastDisposal_ = gcb_.DisposalMode;
  last_ = desc;

  // Only the rows that fall on the canvas are decoded; a frame with none
  // (empty, or wholly outside) is read past and leaves the canvas as it is.
  const uint32_t left = uint32_t(desc.Left), top = uint32_t(desc.Top);
  const uint32_t frameWidth = uint32_t(desc.Width), frameHeight = uint32_t(desc.Height);
  const uint32_t rowsOnCanvas =
      left >= width || top >= height ? 0 : std::min(frameHeight, height - top);
  if (frameWidth == 0 || rowsOnCanvas == 0) {
    if (!checks_.frame(uint64_t{width} * height, error)) return false;
    if (!SkipImageData(gif_, false)) {
      *error = Corrupt(gif_->Error);
      return false;
    }
    return true;
  }
  // Interlaced rows come in four passes over the whole frame.
  const uint64_t decoded = uint64_t{frameWidth} * (desc.Interlace ? frameHeight : rowsOnCanvas);
  if (!checks_.frame(std::max(decoded, uint64_t{width} * height), error)) return false;
  const ColorMapObject* colours = desc.ColorMap != nullptr ? desc.ColorMap : gif_->SColorMap;
  if (colours == nullptr) {
    *error = "corrupt GIF file: an image without a colour table";
    return false;
  }
  static const uint32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  line_.resize(frameWidth);
  uint32_t rowsLeft = rowsOnCanvas, rowsRead = 0;
  for (int pass = 0; pass < (desc.Interlace ? 4 : 1) && rowsLeft > 0; ++pass) {
    const uint32_t start = desc.Interlace ? kStart[pass] : 0;
    const uint32_t step = desc.Interlace ? kStep[pass] : 1;
    for (uint32_t row = start; row < frameHeight && rowsLeft > 0; row += step) {
      if (DGifGetLine(gif_, line_.data(), int(frameWidth)) != GIF_OK) {
        *error = Corrupt(gif_->Error);
        return false;
      }
      ++rowsRead;
      const uint64_t y = uint64_t{top} + row;
      if (y >= height) continue;
      --rowsLeft;
      uint8_t* px = &canvas_.rgba[(size_t(y) * width + left) * 4];
      const uint32_t span = std::min(frameWidth, width - left);
      for (uint32_t x = 0; x < span; ++x, px += 4) {
        const int index = line_[x];
        if (index == gcb_.TransparentColor || index >= colours->ColorCount) continue;
        const GifColorType& c = colours->Colors[index];
        px[0] = c.Red;
        px[1] = c.Green;
        px[2] = c.Blue;
        px[3] = 255;
      }
    }
  }
  // The rows below the canvas are read past.
  if (rowsRead < frameHeight && !SkipImageData(gif_, true)) {
    *error = Corrupt(gif_->Error);
    return false;
  }
  return true;
}

struct Target {
  FILE* file;
  int error;  // errno of the first failed write
};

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
uint32_t Key(const uint8_t* px) {
  return px[3] < 128 ? kTransparent : uint32_t{px[0]} | uint32_t{px[1]} << 8 | uint32_t{px[2]} << 16;
}

// Colours and their entries in a colour table, up to 257 (one too many).
class ColourTable {
 public:
  // False once the table holds more than 256 colours.
  bool Add(uint32_t key) {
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
    *error = "too large for a GIF, which holds at most " + std::to_string(kGifMaxSide) +
             " pixels a side; use --format png";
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
  bool inGlobal = shared_;
  uint32_t previous = 0;
  bool any = false;
  for (uint32_t y = 0; y < image_.height; ++y) {
    rows(y, rgba_.data());
    for (const uint8_t* px = rgba_.data(); px < rgba_.data() + rgba_.size(); px += 4) {
      const uint32_t key = Key(px);
      if (any && key == previous) continue;  // runs of one colour are the common case
      previous = key;
      any = true;
      inGlobal = inGlobal && global_.Find(key) >= 0;
      if (!local.Add(key) && !inGlobal) {
        *error = image_.frames > 1
                     ? "cannot write GIF: frame " + std::to_string(frame_) + " of " +
                           std::to_string(image_.frames) +
                           " shows more than 256 colours at once (drawn over the frames before "
                           "it), more than a GIF frame holds"
                     : "cannot write GIF: the enlargement has more than 256 colours, more than a "
                       "GIF holds; use --format png";
        return false;
      }
    }
  }
  const ColourTable& table = inGlobal ? global_ : local;
  GraphicsControlBlock gcb = {};
  // Full frames: with transparency each is drawn on a cleared canvas.
  gcb.DisposalMode = image_.alpha ? DISPOSE_BACKGROUND : DISPOSE_DO_NOT;
  gcb.DelayTime = delay;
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
  const int writeError = gif_->Error;
  const bool closed = EGifCloseFile(gif_, &err) == GIF_OK;
  gif_ = nullptr;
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

bool LooksLikeGif(const unsigned char* head, size_t size) {
  return size >= 6 && (memcmp(head, "GIF87a", 6) == 0 || memcmp(head, "GIF89a", 6) == 0);
}

std::unique_ptr<ImageReader> NewGifReader() { return std::make_unique<GifReader>(); }

std::unique_ptr<ImageWriter> NewGifWriter() { return std::make_unique<GifWriter>(); }

}  // namespace host

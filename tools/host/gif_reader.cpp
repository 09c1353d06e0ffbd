#include "gif_file.h"

#include <gif_lib.h>
#include <string.h>

#include <algorithm>
#include <vector>

namespace host {
namespace {


// What giflib reads from. Inside a frame's pixel data every one-byte read
// is the size of the data block that follows; that block is read ahead, and
// one that the end of the file cuts short is given as the shorter block it
// is, so that the rows it holds are decoded before the end is met.
struct GifInput {
  ImageSource* source;
  bool inPixels = false;
  GifByteType block[255];
  size_t blockSize = 0, blockAt = 0;
};

int ReadBytes(GifFileType* gif, GifByteType* bytes, int length) {
  GifInput* in = static_cast<GifInput*>(gif->UserData);
  size_t n = 0;
  if (in->blockAt < in->blockSize) {
    n = std::min(size_t(length), in->blockSize - in->blockAt);
    memcpy(bytes, in->block + in->blockAt, n);
    in->blockAt += n;
    return int(n + in->source->Read(bytes + n, size_t(length) - n));
  }
  n = in->source->Read(bytes, size_t(length));
  if (!in->inPixels || length != 1 || n != 1 || bytes[0] == 0) return int(n);
  in->blockSize = in->source->Read(in->block, bytes[0]);
  in->blockAt = 0;
  bytes[0] = GifByteType(in->blockSize);
  return in->blockSize > 0 ? 1 : 0;
}

std::string Corrupt(int error) {
  const char* why = GifErrorString(error);
  return std::string("truncated or corrupt GIF file: ") + (why != nullptr ? why : "unknown error");
}

// Whether giflib stopped because the file ended (rather than on damage).
bool Ended(const GifFileType* gif) { return gif->Error == D_GIF_ERR_READ_FAILED; }

std::string Frames(size_t n) { return std::to_string(n) + (n == 1 ? " frame" : " frames"); }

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
  bool DrawFrame(bool* endedBeforeRows, std::string* error);
  void Cut(const std::string& where);
  ReadStatus EndedEarly(std::string* error);
  void Restore(const GifImageDesc& area, const RgbaImage* from);

  GifFileType* gif_ = nullptr;
  GifInput input_ = {};
  ReadChecks checks_;
  RgbaImage canvas_, saved_;
  GraphicsControlBlock gcb_ = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  // How the previous frame leaves the canvas for this one.
  int lastDisposal_ = DISPOSAL_UNSPECIFIED;
  GifImageDesc last_ = {};
  size_t frames_ = 0;
  // The file ended inside a frame, whose rows read so far were shown: no
  // more frames follow.
  bool cut_ = false;
  std::vector<GifPixelType> line_;
};

bool GifReader::Open(ImageSource* source, const ReadChecks& checks, std::string* error) {
  checks_ = checks;
  int err = 0;
  input_.source = source;
  gif_ = DGifOpen(&input_, ReadBytes, &err);
  if (gif_ == nullptr) {
    *error = source->size() == 0            ? "empty file, not a GIF"
             : err == D_GIF_ERR_NOT_GIF_FILE ? "not a GIF file"
                                             : Corrupt(err);
    return false;
  }
  const uint32_t width = static_cast<uint32_t>(gif_->SWidth);
  const uint32_t height = static_cast<uint32_t>(gif_->SHeight);
  if (width == 0 || height == 0) {
    *error = "corrupt GIF file: its screen is 0 pixels wide or high";
    return false;
  }
  if (!checks_.size(width, height, 8, error)) return false;
  canvas_.width = width;
  canvas_.height = height;
  canvas_.rgba.assign(size_t{width} * height * 4, 0);
  return true;
}

// The file ended between frames: after one at least, what it holds is
// shown, as viewers do, with a warning.
ReadStatus GifReader::EndedEarly(std::string* error) {
  if (frames_ == 0 || !Ended(gif_)) {
    *error = Corrupt(gif_->Error);
    return ReadStatus::kFailed;
  }
  warnings_.push_back("truncated GIF file: it ends after " + Frames(frames_) +
                      " without its end mark; those are kept");
  cut_ = true;
  return ReadStatus::kEnd;
}

ReadStatus GifReader::NextFrame(const RgbaImage** frame, int* delay, std::string* error) {
  if (cut_) return ReadStatus::kEnd;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif_, &type) != GIF_OK) return EndedEarly(error);
    if (type == TERMINATE_RECORD_TYPE) {
      if (frames_ > 0) return ReadStatus::kEnd;
      *error = "GIF file without any image";
      return ReadStatus::kFailed;
    }
    if (type == EXTENSION_RECORD_TYPE) {
      if (!ReadExtension(error)) return EndedEarly(error);
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif_) != GIF_OK) return EndedEarly(error);
    // giflib keeps a record of every image described; one frame at a time
    // needs none of them.
    GifFreeSavedImages(gif_);
    gif_->ImageCount = 0;
    bool endedBeforeRows = false;
    if (!DrawFrame(&endedBeforeRows, error)) {
      return endedBeforeRows ? EndedEarly(error) : ReadStatus::kFailed;
    }
    ++frames_;
    *frame = &canvas_;
    *delay = gcb_.DelayTime;
    gcb_ = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    return ReadStatus::kFrame;
  }
}

// A graphic control block (the next frame's delay, transparency and
// disposal) or the loop count (in a NETSCAPE2.0 block, or the same in an
// ANIMEXTS1.0 one); any other extension is read past.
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
             (memcmp(block + 1, "NETSCAPE2.0", 11) == 0 ||
              memcmp(block + 1, "ANIMEXTS1.0", 11) == 0)) {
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

// The file ended inside the frame being read, after some of its rows: it
// is shown as far as it goes, and is the last.
void GifReader::Cut(const std::string& where) {
  warnings_.push_back("truncated GIF file: it ends inside frame " + std::to_string(frames_ + 1) +
                      ", " + where + "; what it holds is kept");
  cut_ = true;
}

// Draws the frame whose description was just read. A file that ends
// before any of its rows sets `endedBeforeRows`.
bool GifReader::DrawFrame(bool* endedBeforeRows, std::string* error) {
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
      *endedBeforeRows = Ended(gif_);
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
  struct InPixels {
    GifInput* input;
    ~InPixels() { input->inPixels = false; }
  } inPixels{&input_};
  input_.inPixels = true;
  line_.resize(frameWidth);
  uint32_t rowsLeft = rowsOnCanvas, rowsRead = 0;
  for (int pass = 0; pass < (desc.Interlace ? 4 : 1) && rowsLeft > 0; ++pass) {
    const uint32_t start = desc.Interlace ? kStart[pass] : 0;
    const uint32_t step = desc.Interlace ? kStep[pass] : 1;
    for (uint32_t row = start; row < frameHeight && rowsLeft > 0; row += step) {
      if (DGifGetLine(gif_, line_.data(), int(frameWidth)) != GIF_OK) {
        if (Ended(gif_) && rowsRead > 0) {
          Cut("after " + std::to_string(rowsRead) + " of its " + std::to_string(frameHeight) +
              " rows");
          return true;
        }
        *endedBeforeRows = Ended(gif_);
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
    if (Ended(gif_)) {
      Cut("below the screen");
      return true;
    }
    *error = Corrupt(gif_->Error);
    return false;
  }
  return true;
}

}  // namespace

bool LooksLikeGif(const unsigned char* head, size_t size) {
  return size >= 6 && (memcmp(head, "GIF87a", 6) == 0 || memcmp(head, "GIF89a", 6) == 0);
}

std::unique_ptr<ImageReader> NewGifReader() { return std::make_unique<GifReader>(); }

}  // namespace host

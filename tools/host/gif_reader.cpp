#include "gif_file.h"

#include <gif_lib.h>
#include <string.h>

#include <algorithm>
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
  if (!checks_.size(width, height, 8, error)) return false;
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

}  // namespace

bool LooksLikeGif(const unsigned char* head, size_t size) {
  return size >= 6 && (memcmp(head, "GIF87a", 6) == 0 || memcmp(head, "GIF89a", 6) == 0);
}

std::unique_ptr<ImageReader> NewGifReader() { return std::make_unique<GifReader>(); }

}  // namespace host

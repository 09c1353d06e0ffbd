/*
 * Reads GIF files, from disk or from bytes in memory, through giflib's callback input, and writes
 * images as GIFs through its callback output. ReadGif hands giflib a Source and ReadBytes, then
 * ReadFrames walks the records: extensions set the control block and loop count for the next
 * image, and each image is composited onto one canvas, a copy of which is kept with its delay.
 * GifReader decodes everything in Open and moves the result out in Decode. WriteGif first counts
 * colours to choose one shared table or one per frame, then writes the screen, loop block and
 * every frame, with WriteBytes keeping the first write error.
 */
#include "gif_file.h"

#include <errno.h>
#include <gif_lib.h>
#include <string.h>

#include <algorithm>
#include <unordered_map>

namespace host {
namespace {

// The stream giflib reads: the open `file` when set, else `data` from offset `at` on.
struct Source {
  FILE* file;
  const std::vector<unsigned char>* data;
  size_t at;
};

// From memory it returns fewer bytes than asked near the end, and 0 once `at` reaches the size.
int ReadBytes(GifFileType* gif, GifByteType* bytes, int length) {
  auto* source = static_cast<Source*>(gif->UserData);
  if (source->file != nullptr) return static_cast<int>(fread(bytes, 1, size_t(length), source->file));
  const size_t n = std::min(size_t(length), source->data->size() - source->at);
  memcpy(bytes, source->data->data() + source->at, n);
  source->at += n;
  return static_cast<int>(n);
}

// The first error is kept so that later failing writes cannot hide its cause.
struct Target {
  FILE* file;
  int error;  // errno of the first failed write
};

int WriteBytes(GifFileType* gif, const GifByteType* bytes, int length) {
  auto* target = static_cast<Target*>(gif->UserData);
  // Cleared first so that a short write that sets no errno is reported as EIO, not with a stale
  // value.
  errno = 0;
  if (fwrite(bytes, 1, size_t(length), target->file) != size_t(length)) {
    if (target->error == 0) target->error = errno != 0 ? errno : EIO;
    return 0;
  }
  return length;
}

// Builds the message from the error code giflib left on the handle.
std::string Corrupt(const GifFileType* gif) {
  const char* why = GifErrorString(gif->Error);
  return std::string("truncated or corrupt GIF file: ") + (why != nullptr ? why : "unknown error");
}

constexpr uint32_t kClear = 0;  // transparent black, RGBA bytes all zero

// The rectangle, clipped to the canvas, is set to kClear or to `from`'s pixels at the same places,
// so `from` must be canvas-sized. Example: left -2 and width 5 on a 4-wide canvas give x0 0 and x1
// 3.
void Fill(RgbaImage* canvas, int left, int top, int width, int height, const RgbaImage* from) {
  const int x0 = std::max(left, 0), y0 = std::max(top, 0);
  const int x1 = std::min<int64_t>(int64_t{left} + width, canvas->width);
  const int y1 = std::min<int64_t>(int64_t{top} + height, canvas->height);
  for (int y = y0; y < y1; ++y) {
    const size_t row = size_t(y) * canvas->width;
    for (int x = x0; x < x1; ++x) {
      if (from != nullptr) {
        memcpy(&canvas->rgba[(row + size_t(x)) * 4], &from->rgba[(row + size_t(x)) * 4], 4);
      } else {
        memcpy(&canvas->rgba[(row + size_t(x)) * 4], &kClear, 4);
      }
    }
  }
}

bool ReadFrames(GifFileType* gif, const SizeCheck& check, InputImage* animation,
                std::string* error) {
  const uint32_t width = static_cast<uint32_t>(gif->SWidth);
  const uint32_t height = static_cast<uint32_t>(gif->SHeight);
  if (width == 0 || height == 0) {
    *error = "corrupt GIF file: its screen is 0 pixels wide or high";
    return false;
  }
  // Checked before the canvas is allocated, so a refused size never allocates.
  if (!check(width, height, 1, error)) return false;
  RgbaImage canvas, saved;
  canvas.width = width;
  canvas.height = height;
  canvas.rgba.assign(size_t{width} * height * 4, 0);

  // Reset after every image, so a control block applies only to the image that follows it.
  GraphicsControlBlock gcb = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  // How the previous frame leaves the canvas for this one.
  int lastDisposal = DISPOSAL_UNSPECIFIED;
  // The previous image's rectangle, which its disposal clears or restores.
  GifImageDesc last = {};
  std::vector<GifPixelType> line;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) != GIF_OK) {
      *error = Corrupt(gif);
      return false;
    }
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) != GIF_OK) {
        *error = Corrupt(gif);
        return false;
      }
      bool netscape = false;
      if (block != nullptr && code == GRAPHICS_EXT_FUNC_CODE) {
        // block[0] is the sub-block's length, and its data follows.
        DGifExtensionToGCB(block[0], block + 1, &gcb);
      } else if (block != nullptr && code == APPLICATION_EXT_FUNC_CODE && block[0] >= 11 &&
                 memcmp(block + 1, "NETSCAPE2.0", 11) == 0) {
        netscape = true;
      }
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) {
          *error = Corrupt(gif);
          return false;
        }
        // A loop sub-block is id 1 and then a little-endian 16-bit count; clearing `netscape`
        // keeps only the first one. Example: bytes 3, 1, 5, 0 give 5.
        if (netscape && block != nullptr && block[0] >= 3 && block[1] == 1) {
          animation->loopCount = block[2] | block[3] << 8;
          netscape = false;
        }
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) != GIF_OK) {
      *error = Corrupt(gif);
      return false;
    }
    const GifImageDesc& desc = gif->Image;
    const ColorMapObject* colours = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    if (colours == nullptr) {
      *error = "corrupt GIF file: an image without a colour table";
      return false;
    }
    // Counts this frame before it is decoded, so a frame limit refuses it without drawing it.
    if (!check(width, height, animation->frames.size() + 1, error)) return false;

    // `saved` stays empty until some frame asks to be restored, and then nothing is restored.
    if (lastDisposal == DISPOSE_BACKGROUND) {
      Fill(&canvas, last.Left, last.Top, last.Width, last.Height, nullptr);
    } else if (lastDisposal == DISPOSE_PREVIOUS && !saved.rgba.empty()) {
      Fill(&canvas, last.Left, last.Top, last.Width, last.Height, &saved);
    }
    // Snapshot taken before this frame draws, so the next frame can put it back.
    if (gcb.DisposalMode == DISPOSE_PREVIOUS) saved = canvas;

    // Rows arrive in the four passes of an interlaced image, or in order.
    static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    line.resize(size_t(std::max(desc.Width, 0)));
    for (int pass = 0; pass < (desc.Interlace ? 4 : 1); ++pass) {
      const int start = desc.Interlace ? kStart[pass] : 0;
      const int step = desc.Interlace ? kStep[pass] : 1;
      // Interlaced rows go 0, 8, 16… then 4, 12… then 2, 6, 10… then the odd rows. Off-canvas
      // lines are still read to keep the decoder in step.
      for (int row = start; row < desc.Height; row += step) {
        if (DGifGetLine(gif, line.data(), desc.Width) != GIF_OK) {
          *error = Corrupt(gif);
          return false;
        }
        const int64_t y = int64_t{desc.Top} + row;
        if (y < 0 || y >= int64_t{height}) continue;
        for (int x = 0; x < desc.Width; ++x) {
          const int64_t cx = int64_t{desc.Left} + x;
          const int index = line[size_t(x)];
          // Transparent and out-of-table indices leave the canvas pixel as it was.
          if (cx < 0 || cx >= int64_t{width} || index == gcb.TransparentColor ||
              index >= colours->ColorCount) {
            continue;
          }
          const GifColorType& c = colours->Colors[index];
          uint8_t* px = &canvas.rgba[(size_t(y) * width + size_t(cx)) * 4];
          px[0] = c.Red;
          px[1] = c.Green;
          px[2] = c.Blue;
          px[3] = 255;
        }
      }
    }
    // A full canvas copy per frame: memory grows as frames times canvas size.
    animation->frames.push_back(canvas);
    animation->delays.push_back(gcb.DelayTime);
    lastDisposal = gcb.DisposalMode;
    last = desc;
    gcb = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  }
  if (animation->frames.empty()) {
    *error = "GIF file without any image";
    return false;
  }
  return true;
}

// A null `data` means the file at `path` is read instead.
bool ReadGif(const std::string& path, const std::vector<unsigned char>* data,
             const SizeCheck& check, InputImage* animation, std::string* error) {
  Source source = {nullptr, data, 0};
  if (data == nullptr) {
    source.file = fopen(path.c_str(), "rb");
    if (source.file == nullptr) {
      *error = std::string("cannot open: ") + strerror(errno);
      return false;
    }
  }
  int err = 0;
  GifFileType* gif = DGifOpen(&source, ReadBytes, &err);
  bool ok = gif != nullptr;
  if (!ok) {
    const char* why = GifErrorString(err);
    *error = std::string("truncated or corrupt GIF file: ") + (why != nullptr ? why : "unknown error");
  } else {
    ok = ReadFrames(gif, check, animation, error);
    DGifCloseFile(gif, &err);
  }
  // Closed only after giflib's handle, which reads through it.
  if (source.file != nullptr) fclose(source.file);
  return ok;
}

class GifReader : public ImageReader {
 public:
  // Decodes every frame here; a non-null `stream` is read from memory instead of `path`.
  bool Open(const std::string& path, std::vector<unsigned char>* stream, const SizeCheck& check,
            std::string* error) override {
    return ReadGif(path, stream, check, &image_, error);
  }
  size_t frames() const override { return image_.frames.size(); }
  // Moves the image out, so a later call hands over an emptied one.
  bool Decode(InputImage* image, std::string*) override {
    *image = std::move(image_);
    return true;
  }

 private:
  InputImage image_;
};

}  // namespace

bool LooksLikeGif(const unsigned char* head, size_t size) {
  return size >= 6 && (memcmp(head, "GIF87a", 6) == 0 || memcmp(head, "GIF89a", 6) == 0);
}

std::unique_ptr<ImageReader> NewGifReader() { return std::make_unique<GifReader>(); }

bool WriteGif(FILE* file, const OutputImage& image, std::string* error) {
  if (image.width > kGifMaxSide || image.height > kGifMaxSide) {
    *error = "too large for a GIF, which holds at most " + std::to_string(kGifMaxSide) +
             " pixels a side; use --format png";
    return false;
  }
  // One colour table for all frames if their colours fit, else one each;
  // every fully transparent pixel is one reserved entry.
  const auto key = [](const uint8_t* px) -> uint32_t {
    // Every pixel with alpha under 128 shares one key whose top byte no opaque key has. Example:
    // opaque (10, 20, 30) gives 0x001E140A.
    return px[3] < 128 ? 0xFF000000u : uint32_t{px[0]} | uint32_t{px[1]} << 8 | uint32_t{px[2]} << 16;
  };
  std::vector<uint8_t> rgba(size_t{image.width} * 4);
  using Table = std::unordered_map<uint32_t, int>;
  // emplace ignores known keys, so indices follow first appearance; the 257th distinct colour
  // stops the count with false.
  const auto collect = [&](size_t frame, Table* table) {
    for (uint32_t y = 0; y < image.height; ++y) {
      image.row(frame, y, rgba.data());
      for (const uint8_t* px = rgba.data(); px < rgba.data() + rgba.size(); px += 4) {
        table->emplace(key(px), static_cast<int>(table->size()));
        if (table->size() > 256) return false;
      }
    }
    return true;
  };
  Table global;
  bool shared = true;
  // Once one frame overflows, `&&` skips counting the rest.
  for (size_t f = 0; f < image.frames; ++f) shared = shared && collect(f, &global);
  bool transparent = false;
  // Any pixel with alpha under 128 in any frame makes every frame dispose to the background.
  for (size_t f = 0; f < image.frames && !transparent; ++f) {
    for (uint32_t y = 0; y < image.height && !transparent; ++y) {
      image.row(f, y, rgba.data());
      for (size_t i = 3; i < rgba.size() && !transparent; i += 4) transparent = rgba[i] < 128;
    }
  }
  // The table size is the smallest power of two, at least 2, that holds every entry. Example: 5
  // colours give 8, and the clear entry stays black.
  const auto makeMap = [](const Table& table) {
    int size = 2;
    while (size < static_cast<int>(table.size())) size *= 2;
    std::vector<GifColorType> colours(size_t(size), GifColorType{0, 0, 0});
    for (const auto& [colour, index] : table) {
      if (colour != 0xFF000000u) {
        colours[size_t(index)] = {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16)};
      }
    }
    return GifMakeMapObject(size, colours.data());
  };

  Target target = {file, 0};
  int err = 0;
  GifFileType* gif = EGifOpen(&target, WriteBytes, &err);
  if (gif == nullptr) {
    *error = "out of memory";
    return false;
  }
  // Marks the file GIF89a, the version that has the extension blocks written below.
  EGifSetGifVersion(gif, true);
  ColorMapObject* globalMap = shared ? makeMap(global) : nullptr;
  bool ok = EGifPutScreenDesc(gif, int(image.width), int(image.height), 8, 0, globalMap) == GIF_OK;
  if (globalMap != nullptr) GifFreeMapObject(globalMap);
  if (ok && image.loopCount >= 0) {
    // Sub-block id 1, then the count's low and high bytes.
    const GifByteType loop[3] = {1, GifByteType(image.loopCount & 0xFF),
                                 GifByteType(image.loopCount >> 8)};
    ok = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK &&
         EGifPutExtensionBlock(gif, 3, loop) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;
  }
  std::vector<GifPixelType> line(image.width);
  for (size_t f = 0; f < image.frames; ++f) {
    if (!ok) break;
    Table local;
    if (!shared && !collect(f, &local)) {
      *error = "a frame has more than 256 colours, more than a GIF holds; use --format png";
      EGifCloseFile(gif, &err);
      return false;
    }
    const Table& table = shared ? global : local;
    const auto clear = table.find(0xFF000000u);
    GraphicsControlBlock gcb = {};
    // Full frames: with transparency each is drawn on a cleared canvas.
    gcb.DisposalMode = transparent ? DISPOSE_BACKGROUND : DISPOSE_DO_NOT;
    gcb.DelayTime = f < image.delays.size() ? image.delays[f] : 0;
    // The reserved clear entry, where the table has one, is the frame's transparent index.
    gcb.TransparentColor = clear == table.end() ? NO_TRANSPARENT_COLOR : clear->second;
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&gcb, extension);
    ColorMapObject* localMap = shared ? nullptr : makeMap(local);
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) == GIF_OK &&
         EGifPutImageDesc(gif, 0, 0, int(image.width), int(image.height), false, localMap) == GIF_OK;
    if (localMap != nullptr) GifFreeMapObject(localMap);
    for (uint32_t y = 0; ok && y < image.height; ++y) {
      image.row(f, y, rgba.data());
      const uint8_t* px = rgba.data();
      // at() always finds the key, since the table was counted from these same rows.
      for (uint32_t x = 0; x < image.width; ++x, px += 4) line[x] = GifPixelType(table.at(key(px)));
      ok = EGifPutLine(gif, line.data(), int(image.width)) == GIF_OK;
    }
    // giflib's copy of a local table would be lost by an image without one.
    if (gif->Image.ColorMap != nullptr) {
      GifFreeMapObject(gif->Image.ColorMap);
      gif->Image.ColorMap = nullptr;
    }
  }
  // Read before closing, because the handle is freed by the close.
  const int writeError = gif->Error;
  const bool closed = EGifCloseFile(gif, &err) == GIF_OK;
  // A failed write is reported first, as it explains any giflib failure that followed.
  if (target.error != 0) {
    *error = std::string("cannot write output: ") + strerror(target.error);
    return false;
  }
  if (!ok || !closed) {
    // An earlier failure reports the handle's error, and a failed close only its own.
    const char* why = GifErrorString(ok ? err : writeError);
    *error = std::string("cannot write GIF: ") + (why != nullptr ? why : "unknown error");
    return false;
  }
  return true;
}

}  // namespace host

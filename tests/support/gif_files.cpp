/*
 * Writes GIF files from a GifSpec through giflib's encoder and decodes GIF bytes into the frames a
 * viewer would show. WriteGif puts out the screen descriptor, an optional loop extension, and
 * then, for each frame, a graphics control extension, an image descriptor and the rows, in
 * interlace pass order when asked. DecodeGif feeds giflib from a string through a read callback.
 * Composite walks the records itself, applies each control block to the next image only, and fills
 * Shown with whole-canvas snapshots, delays and the loop count. ReadGif runs DecodeGif over a
 * file's contents.
 */
#include "gif_files.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

namespace hosttest {
namespace {

// The table gets the smallest power of two that holds every colour, at least 2: five colours make
// 8 entries, and the last three stay black. Each colour's first three bytes in memory become red,
// green and blue.
ColorMapObject* MakeColourMap(const std::vector<uint32_t>& colours) {
  int size = 2;
  while (size < static_cast<int>(colours.size())) size *= 2;
  std::vector<GifColorType> entries(size_t(size), GifColorType{0, 0, 0});
  for (size_t i = 0; i < colours.size(); ++i) {
    uint8_t b[4];
    memcpy(b, &colours[i], 4);
    entries[i] = {b[0], b[1], b[2]};
  }
  return GifMakeMapObject(size, entries.data());
}

}  // namespace

bool WriteGif(const std::string& path, const GifSpec& spec) {
  int err = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &err);
  if (gif == nullptr) return false;
  EGifSetGifVersion(gif, true);
  ColorMapObject* global = spec.colours.empty() ? nullptr : MakeColourMap(spec.colours);
  bool ok = EGifPutScreenDesc(gif, spec.width, spec.height, 8, 0, global) == GIF_OK;
  if (global != nullptr) GifFreeMapObject(global);
  if (ok && spec.loopCount >= 0) {
    // The sub-block is 1 followed by the count, low byte first, so 300 gives {1, 0x2C, 0x01}. A
    // negative loopCount writes no extension at all.
    const GifByteType loop[3] = {1, GifByteType(spec.loopCount & 0xFF), GifByteType(spec.loopCount >> 8)};
    ok = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK &&
         EGifPutExtensionBlock(gif, 3, loop) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;
  }
  for (const GifSpecFrame& f : spec.frames) {
    if (!ok) break;
    // The fields are, in order, disposal, user input (always off), delay and transparent index.
    GraphicsControlBlock gcb = {f.disposal, false, f.delay, f.transparent};
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&gcb, extension);
    ColorMapObject* local = f.colours.empty() ? nullptr : MakeColourMap(f.colours);
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) == GIF_OK &&
         EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, local) == GIF_OK;
    if (local != nullptr) GifFreeMapObject(local);
    // Interlaced rows go in the four passes' order.
    std::vector<int> rows;
    if (f.interlaced) {
      // For a height of 10 the rows go out as 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
      const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (int y = start[pass]; y < f.height; y += step[pass]) rows.push_back(y);
      }
    } else {
      for (int y = 0; y < f.height; ++y) rows.push_back(y);
    }
    for (int y : rows) {
      if (!ok) break;
      // Indices are row-major at the frame's width, so there must be at least width times height
      // of them.
      std::vector<GifPixelType> line(f.indices.begin() + y * f.width, f.indices.begin() + (y + 1) * f.width);
      ok = EGifPutLine(gif, line.data(), f.width) == GIF_OK;
    }
    // giflib keeps a copy of the local table and loses it when the next
    // image has none.
    if (gif->Image.ColorMap != nullptr) {
      GifFreeMapObject(gif->Image.ColorMap);
      gif->Image.ColorMap = nullptr;
    }
  }
  // The file is closed even after a failed write, and success needs both the close and every
  // earlier step.
  return EGifCloseFile(gif, &err) == GIF_OK && ok;
}

namespace {

struct Bytes {
  const std::string* data;
  size_t at;
};

int ReadBytes(GifFileType* gif, GifByteType* out, int length) {
  auto* bytes = static_cast<Bytes*>(gif->UserData);
  // Near the end it returns fewer bytes than asked, and 0 once everything is read, so at never
  // passes the string's size.
  const size_t n = std::min(size_t(length), bytes->data->size() - bytes->at);
  memcpy(out, bytes->data->data() + bytes->at, n);
  bytes->at += n;
  return int(n);
}

// The next frame's rows, all of them, in the order the image stores them.
bool ReadRaster(GifFileType* gif, std::vector<GifPixelType>* raster) {
  const GifImageDesc& d = gif->Image;
  raster->assign(size_t(d.Width) * size_t(d.Height), 0);
  std::vector<int> rows;
  const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
  // A plain image is read as one pass with step 1. Either way each row lands at its own y, so the
  // raster ends up in display order.
  for (int pass = 0; pass < (d.Interlace ? 4 : 1); ++pass) {
    for (int y = d.Interlace ? start[pass] : 0; y < d.Height; y += d.Interlace ? step[pass] : 1) {
      rows.push_back(y);
    }
  }
  for (int y : rows) {
    if (DGifGetLine(gif, &(*raster)[size_t(y) * d.Width], d.Width) != GIF_OK) return false;
  }
  return true;
}

// Each frame drawn over the canvas as the graphic control block before it
// says, read record by record (giflib's DGifSlurp misreads an extension
// without data).
bool Composite(GifFileType* gif, uint64_t maxFramePixels, Shown* shown) {
  Image canvas;
  canvas.width = uint32_t(gif->SWidth);
  canvas.height = uint32_t(gif->SHeight);
  // A zero-sized logical screen is rejected before any record is read.
  if (canvas.width == 0 || canvas.height == 0) return false;
  canvas.pixels.assign(size_t{canvas.width} * canvas.height, Rgba(0, 0, 0, 0));
  GraphicsControlBlock gcb = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  std::vector<GifPixelType> raster;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) != GIF_OK) return false;
    // Success needs at least one image before the trailer.
    if (type == TERMINATE_RECORD_TYPE) return !shown->frames.empty();
    GifByteType* block = nullptr;
    int code = 0;
    if (type == EXTENSION_RECORD_TYPE) {
      if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
      // A loop extension is recognised by a first sub-block of at least 11 bytes that starts with
      // the application identifier.
      const bool netscape = block != nullptr && code == APPLICATION_EXT_FUNC_CODE && block[0] >= 11 &&
                            memcmp(block + 1, "NETSCAPE2.0", 11) == 0;
      if (block != nullptr && code == GRAPHICS_EXT_FUNC_CODE) DGifExtensionToGCB(block[0], block + 1, &gcb);
      // All remaining sub-blocks are consumed until giflib returns null. The first one of 3 or
      // more bytes whose id byte is 1 gives the loop count.
      for (bool loop = netscape; block != nullptr;) {
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
        if (loop && block != nullptr && block[0] >= 3 && block[1] == 1) {
          shown->loopCount = block[2] | block[3] << 8;
          loop = false;
        }
      }
      continue;
    }
    // Record types other than extensions and images are skipped.
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) != GIF_OK) return false;
    const GifImageDesc& d = gif->Image;
    // The limit is checked in 64 bits, before any pixel is read.
    if (uint64_t(d.Width) * uint64_t(d.Height) > maxFramePixels) return false;
    // A local table wins over the global one. An image with pixels but no table fails the decode.
    const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
    // Zero-sized images still add a frame below: the canvas unchanged, with its delay.
    if (d.Width == 0 || d.Height == 0) {
      // Nothing to draw: its data is read past.
      if (DGifGetCode(gif, &code, &block) != GIF_OK) return false;
      while (block != nullptr) {
        if (DGifGetCodeNext(gif, &block) != GIF_OK) return false;
      }
    } else if (map == nullptr || !ReadRaster(gif, &raster)) {
      return false;
    }
    // The untouched canvas is kept so that DISPOSE_PREVIOUS can restore it.
    const Image before = canvas;
    const auto onCanvas = [&](int x, int y) {
      // The unsigned cast turns a negative position into a huge one, so a single comparison
      // rejects both sides.
      return uint32_t(d.Left + x) < canvas.width && uint32_t(d.Top + y) < canvas.height;
    };
    for (int y = 0; y < d.Height && d.Width > 0; ++y) {
      for (int x = 0; x < d.Width; ++x) {
        const int index = raster[size_t(y) * d.Width + x];
        // Transparent pixels, indices past the table and pixels off the canvas leave the canvas as
        // it was.
        if (index == gcb.TransparentColor || index >= map->ColorCount || !onCanvas(x, y)) continue;
        const GifColorType& c = map->Colors[index];
        canvas.pixels[size_t(d.Top + y) * canvas.width + size_t(d.Left + x)] = Rgba(c.Red, c.Green, c.Blue, 255);
      }
    }
    // The snapshot is taken before disposal, so disposal only shows in the next frame.
    shown->frames.push_back(canvas);
    shown->delays.push_back(gcb.DelayTime);
    if (gcb.DisposalMode == DISPOSE_BACKGROUND || gcb.DisposalMode == DISPOSE_PREVIOUS) {
      for (int y = 0; y < d.Height; ++y) {
        for (int x = 0; x < d.Width; ++x) {
          if (!onCanvas(x, y)) continue;
          const size_t at = size_t(d.Top + y) * canvas.width + size_t(d.Left + x);
          canvas.pixels[at] = gcb.DisposalMode == DISPOSE_BACKGROUND ? Rgba(0, 0, 0, 0) : before.pixels[at];
        }
      }
    }
    // Resetting here makes each control block apply to a single image.
    gcb = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  }
}

}  // namespace

bool DecodeGif(const std::string& data, Shown* shown, uint64_t maxFramePixels) {
  Bytes bytes = {&data, 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&bytes, ReadBytes, &err);
  if (gif == nullptr) return false;
  const bool ok = Composite(gif, maxFramePixels, shown);
  DGifCloseFile(gif, &err);
  return ok;
}

bool ReadGif(const std::string& path, Shown* shown) { return DecodeGif(ReadFile(path), shown); }

}  // namespace hosttest

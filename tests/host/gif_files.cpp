/*
 * Writes GIF files from a GifSpec through giflib and reads them back into the full-screen pictures
 * a viewer would show, so tests can build animations byte by byte and check what the tool
 * produced. WriteGif emits the screen descriptor with an optional global table, an optional
 * NETSCAPE2.0 loop block, then a graphics control extension, image descriptor and rows for each
 * frame. ReadGif slurps the whole file, then composites each frame onto one canvas, applies its
 * disposal, and records each frame, its delay and any loop count into the Shown.
 */
#include "gif_files.h"

#include <string.h>

namespace hosttest {
namespace {

ColorMapObject* MakeColourMap(const std::vector<uint32_t>& colours) {
  // GIF tables hold a power of two entries, at least 2: 3 colours give 4 entries, 200 give 256;
  // entries past the given colours stay black.
  int size = 2;
  while (size < static_cast<int>(colours.size())) size *= 2;
  std::vector<GifColorType> entries(size_t(size), GifColorType{0, 0, 0});
  for (size_t i = 0; i < colours.size(); ++i) {
    uint8_t b[4];
    memcpy(b, &colours[i], 4);
    // Each colour's first three bytes in memory order become red, green and blue, and the fourth
    // (alpha) is dropped.
    entries[i] = {b[0], b[1], b[2]};
  }
  return GifMakeMapObject(size, entries.data());
}

}  // namespace

bool WriteGif(const std::string& path, const GifSpec& spec) {
  int err = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &err);
  if (gif == nullptr) return false;
  // Asks for GIF89a, which the extensions written below belong to.
  EGifSetGifVersion(gif, true);
  ColorMapObject* global = spec.colours.empty() ? nullptr : MakeColourMap(spec.colours);
  bool ok = EGifPutScreenDesc(gif, spec.width, spec.height, 8, 0, global) == GIF_OK;
  if (global != nullptr) GifFreeMapObject(global);
  if (ok && spec.loopCount >= 0) {
    // The loop sub-block is 1 followed by the count as a little-endian 16-bit value; a negative
    // count writes no loop block at all.
    const GifByteType loop[3] = {1, GifByteType(spec.loopCount & 0xFF), GifByteType(spec.loopCount >> 8)};
    ok = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK &&
         EGifPutExtensionBlock(gif, 3, loop) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;
  }
  for (const GifSpecFrame& f : spec.frames) {
    if (!ok) break;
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
      // Height 13 gives rows 0, 8, then 4, 12, then 2, 6, 10, then the odd rows 1 to 11; each line
      // is still taken from its own row of indices.
      const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (int y = start[pass]; y < f.height; y += step[pass]) rows.push_back(y);
      }
    } else {
      for (int y = 0; y < f.height; ++y) rows.push_back(y);
    }
    for (int y : rows) {
      if (!ok) break;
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
  // The file is closed even after a failure, and both results must succeed.
  return EGifCloseFile(gif, &err) == GIF_OK && ok;
}

bool ReadGif(const std::string& path, Shown* shown) {
  int err = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &err);
  if (gif == nullptr) return false;
  if (DGifSlurp(gif) != GIF_OK) {
    DGifCloseFile(gif, &err);
    return false;
  }
  Image canvas;
  canvas.width = uint32_t(gif->SWidth);
  canvas.height = uint32_t(gif->SHeight);
  // The canvas starts fully transparent, and fully transparent is also what background disposal
  // restores, not the screen's background colour.
  canvas.pixels.assign(size_t{canvas.width} * canvas.height, Rgba(0, 0, 0, 0));
  const auto blocks = [&](const SavedImage& image) {
    // The data sub-block follows its identifier, so the scan stops one block short of the end;
    // without a loop block loopCount keeps whatever value the caller gave it.
    for (int b = 0; b + 1 < image.ExtensionBlockCount; ++b) {
      const ExtensionBlock& e = image.ExtensionBlocks[b];
      if (e.Function == APPLICATION_EXT_FUNC_CODE && e.ByteCount == 11 && memcmp(e.Bytes, "NETSCAPE2.0", 11) == 0) {
        const ExtensionBlock& data = image.ExtensionBlocks[b + 1];
        shown->loopCount = data.Bytes[1] | data.Bytes[2] << 8;
      }
    }
  };
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    blocks(image);
    GraphicsControlBlock gcb = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    DGifSavedExtensionToGCB(gif, i, &gcb);
    const GifImageDesc& d = image.ImageDesc;
    const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
    // Snapshot taken before drawing, so that DISPOSE_PREVIOUS can restore exactly what this frame
    // covered.
    const Image before = canvas;
    for (int y = 0; y < d.Height; ++y) {
      for (int x = 0; x < d.Width; ++x) {
        const int index = image.RasterBits[y * d.Width + x];
        if (index == gcb.TransparentColor) continue;
        const GifColorType& c = map->Colors[index];
        canvas.pixels[size_t(d.Top + y) * canvas.width + size_t(d.Left + x)] = Rgba(c.Red, c.Green, c.Blue, 255);
      }
    }
    // The frame pushed is the composited canvas, drawn before disposal, since disposal acts only
    // on later frames.
    shown->frames.push_back(canvas);
    shown->delays.push_back(gcb.DelayTime);
    if (gcb.DisposalMode == DISPOSE_BACKGROUND || gcb.DisposalMode == DISPOSE_PREVIOUS) {
      for (int y = 0; y < d.Height; ++y) {
        for (int x = 0; x < d.Width; ++x) {
          const size_t at = size_t(d.Top + y) * canvas.width + size_t(d.Left + x);
          canvas.pixels[at] = gcb.DisposalMode == DISPOSE_BACKGROUND ? Rgba(0, 0, 0, 0) : before.pixels[at];
        }
      }
    }
  }
  DGifCloseFile(gif, &err);
  return true;
}

}  // namespace hosttest

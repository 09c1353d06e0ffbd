#include "gif_files.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

namespace hosttest {
namespace {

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
  return EGifCloseFile(gif, &err) == GIF_OK && ok;
}

namespace {

struct Bytes {
  const std::string* data;
  size_t at;
};

int ReadBytes(GifFileType* gif, GifByteType* out, int length) {
  auto* bytes = static_cast<Bytes*>(gif->UserData);
  const size_t n = std::min(size_t(length), bytes->data->size() - bytes->at);
  memcpy(out, bytes->data->data() + bytes->at, n);
  bytes->at += n;
  return int(n);
}

// Whether every frame has at most `limit` pixels, read without decoding any.
bool FramesWithin(const std::string& data, uint64_t limit) {
  Bytes bytes = {&data, 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&bytes, ReadBytes, &err);
  if (gif == nullptr) return false;
  bool ok = true;
  for (GifRecordType type; ok && DGifGetRecordType(gif, &type) == GIF_OK && type != TERMINATE_RECORD_TYPE;) {
    GifByteType* block = nullptr;
    int code = 0;
    if (type == EXTENSION_RECORD_TYPE) {
      ok = DGifGetExtension(gif, &code, &block) == GIF_OK;
      while (ok && block != nullptr) ok = DGifGetExtensionNext(gif, &block) == GIF_OK;
    } else if (type == IMAGE_DESC_RECORD_TYPE) {
      ok = DGifGetImageDesc(gif) == GIF_OK &&
           uint64_t(gif->Image.Width) * uint64_t(gif->Image.Height) <= limit &&
           DGifGetCode(gif, &code, &block) == GIF_OK;
      while (ok && block != nullptr) ok = DGifGetCodeNext(gif, &block) == GIF_OK;
    }
  }
  DGifCloseFile(gif, &err);
  return ok;
}

bool Composite(GifFileType* gif, Shown* shown) {
  Image canvas;
  canvas.width = uint32_t(gif->SWidth);
  canvas.height = uint32_t(gif->SHeight);
  canvas.pixels.assign(size_t{canvas.width} * canvas.height, Rgba(0, 0, 0, 0));
  const auto blocks = [&](int count, const ExtensionBlock* block, GraphicsControlBlock* gcb) {
    for (int b = 0; b < count; ++b) {
      const ExtensionBlock& e = block[b];
      if (e.Function == GRAPHICS_EXT_FUNC_CODE) DGifExtensionToGCB(size_t(e.ByteCount), e.Bytes, gcb);
      if (e.Function == APPLICATION_EXT_FUNC_CODE && e.ByteCount >= 11 && memcmp(e.Bytes, "NETSCAPE2.0", 11) == 0 &&
          b + 1 < count && block[b + 1].ByteCount >= 3 && block[b + 1].Bytes[0] == 1) {
        shown->loopCount = block[b + 1].Bytes[1] | block[b + 1].Bytes[2] << 8;
      }
    }
  };
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    GraphicsControlBlock gcb = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    blocks(image.ExtensionBlockCount, image.ExtensionBlocks, &gcb);
    const GifImageDesc& d = image.ImageDesc;
    const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
    if (map == nullptr) return false;
    const Image before = canvas;
    const auto onCanvas = [&](int x, int y) {
      return uint32_t(d.Left + x) < canvas.width && uint32_t(d.Top + y) < canvas.height;
    };
    for (int y = 0; y < d.Height; ++y) {
      for (int x = 0; x < d.Width; ++x) {
        const int index = image.RasterBits[size_t(y) * d.Width + x];
        if (index == gcb.TransparentColor || index >= map->ColorCount || !onCanvas(x, y)) continue;
        const GifColorType& c = map->Colors[index];
        canvas.pixels[size_t(d.Top + y) * canvas.width + size_t(d.Left + x)] = Rgba(c.Red, c.Green, c.Blue, 255);
      }
    }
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
  }
  // Extensions after the last frame.
  GraphicsControlBlock unused;
  blocks(gif->ExtensionBlockCount, gif->ExtensionBlocks, &unused);
  return true;
}

}  // namespace

bool DecodeGif(const std::string& data, Shown* shown, uint64_t maxFramePixels) {
  if (maxFramePixels != UINT64_MAX && !FramesWithin(data, maxFramePixels)) return false;
  Bytes bytes = {&data, 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&bytes, ReadBytes, &err);
  if (gif == nullptr) return false;
  const bool ok = DGifSlurp(gif) == GIF_OK && gif->SWidth > 0 && gif->SHeight > 0 && Composite(gif, shown);
  DGifCloseFile(gif, &err);
  return ok;
}

bool ReadGif(const std::string& path, Shown* shown) { return DecodeGif(ReadFile(path), shown); }

}  // namespace hosttest

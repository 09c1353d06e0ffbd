#include "png_file.h"

#include <errno.h>
#include <spng.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "png_chunks.h"
#include "size_plan.h"

namespace host {
namespace {

// The most bytes of a chunk the decoder holds: every chunk that reaches it
// (png_chunks.h) is a few hundred bytes at most; image data is streamed.
constexpr size_t kChunkLimit = size_t{1} << 20;

// Deflate's best: 1032 bytes out of one byte in, at most.
constexpr double kDeflateMaxRatio = 1032;

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// libspng's allocations, counted per thread (its allocator takes no
// context, and an image is read on one thread): each block carries its
// size in front of it.
struct DecoderMemory {
  size_t used = 0;
  size_t limit = kPngDecoderMemory;
};
thread_local DecoderMemory tDecoder;
constexpr size_t kBlockHeader = alignof(max_align_t);

void* CountedMalloc(size_t size) {
  if (size > tDecoder.limit - std::min(tDecoder.used, tDecoder.limit) ||
      size > SIZE_MAX - kBlockHeader) {
    return nullptr;
  }
  auto* block = static_cast<unsigned char*>(malloc(size + kBlockHeader));
  if (block == nullptr) return nullptr;
  memcpy(block, &size, sizeof(size));
  tDecoder.used += size;
  return block + kBlockHeader;
}

void CountedFree(void* ptr) {
  if (ptr == nullptr) return;
  unsigned char* block = static_cast<unsigned char*>(ptr) - kBlockHeader;
  size_t size;
  memcpy(&size, block, sizeof(size));
  tDecoder.used -= size;
  free(block);
}

void* CountedRealloc(void* ptr, size_t size) {
  if (ptr == nullptr) return CountedMalloc(size);
  unsigned char* block = static_cast<unsigned char*>(ptr) - kBlockHeader;
  size_t old;
  memcpy(&old, block, sizeof(old));
  if (size > old && (size - old > tDecoder.limit - std::min(tDecoder.used, tDecoder.limit) ||
                     size > SIZE_MAX - kBlockHeader)) {
    return nullptr;
  }
  auto* grown = static_cast<unsigned char*>(realloc(block, size + kBlockHeader));
  if (grown == nullptr) return nullptr;
  memcpy(grown, &size, sizeof(size));
  tDecoder.used = tDecoder.used - old + size;
  return grown + kBlockHeader;
}

void* CountedCalloc(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  void* ptr = CountedMalloc(count * size);
  if (ptr != nullptr) memset(ptr, 0, count * size);
  return ptr;
}

spng_alloc gCountedAlloc = {CountedMalloc, CountedRealloc, CountedCalloc, CountedFree};

std::string DescribeReadError(int err) {
  switch (err) {
    case SPNG_ESIGNATURE:
      return "not a PNG file";
    case SPNG_IO_EOF:
    case SPNG_EOF:
      return "truncated PNG file: it ends early";
    case SPNG_EIDAT_TOO_SHORT:
      return "truncated PNG file: image data ends early";
    case SPNG_IO_ERROR:
    case SPNG_EIO:
      return std::string("read error: ") + strerror(errno != 0 ? errno : EIO);
    case SPNG_EMEM:
      return "the PNG decoder needs more memory than it is given";
    case SPNG_EOVERFLOW:
      return "too large: the PNG decoder cannot hold a row or the image of this size";
    case SPNG_ECHUNK_CRC:
      return "corrupt PNG file: a chunk's checksum does not match";
    case SPNG_ECHUNK_LIMITS:
      return "corrupt PNG file: a colour or transparency chunk is far too long";
    default:
      return std::string("corrupt PNG file: ") + spng_strerror(err);
  }
}

int ReadFiltered(spng_ctx*, void* user, void* data, size_t length) {
  return static_cast<PngChunkFilter*>(user)->Read(static_cast<unsigned char*>(data), length);
}

unsigned Channels(uint8_t colourType) {
  switch (colourType) {
    case SPNG_COLOR_TYPE_TRUECOLOR: return 3;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: return 2;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA: return 4;
    default: return 1;
  }
}

class PngReader : public ImageReader {
 public:
  PngReader() = default;
  ~PngReader() override;
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  bool Open(ImageSource* source, const ReadChecks& checks, std::string* error) override;
  ReadStatus NextFrame(const RgbaImage** frame, int* delay, std::string* error) override;

 private:
  bool Decode(std::string* error);
  bool CheckPalette(std::string* error);
  void ReadExtras();

  std::unique_ptr<PngChunkFilter> filter_;
  spng_ctx* ctx_ = nullptr;
  ReadChecks checks_;
  spng_ihdr ihdr_ = {};
  RgbaImage image_;
  bool read_ = false;
};

PngReader::~PngReader() {
  if (ctx_ != nullptr) spng_ctx_free(ctx_);
}

bool PngReader::Open(ImageSource* source, const ReadChecks& checks, std::string* error) {
  checks_ = checks;
  const uint64_t fileSize = source->size();
  if (fileSize < 8) {
    *error = fileSize == 0 ? "empty file, not a PNG" : "not a PNG file";
    return false;
  }
  // The header's checksum before anything in it is believed: a damaged size
  // must be reported as damage, not as an image too large to enlarge.
  const unsigned char* head = source->head();
  if (source->headSize() >= 33 && BigEndian32(head + 8) == 13 && memcmp(head + 12, "IHDR", 4) == 0 &&
      uint32_t(crc32(0, head + 12, 17)) != BigEndian32(head + 29)) {
    *error = "corrupt PNG file: a chunk's checksum does not match (IHDR, the header)";
    return false;
  }
  tDecoder.limit = kPngDecoderMemory;
  ctx_ = spng_ctx_new2(&gCountedAlloc, 0);
  if (ctx_ == nullptr) {
    *error = "out of memory";
    return false;
  }
  spng_set_chunk_limits(ctx_, kChunkLimit, kChunkLimit);
  filter_ = std::make_unique<PngChunkFilter>(source);
  spng_set_png_stream(ctx_, ReadFiltered, filter_.get());
  errno = 0;
  if (const int err = spng_get_ihdr(ctx_, &ihdr_)) {
    *error = DescribeReadError(err);
    // The decoder reads the signature and the header in one go, so a short
    // file of another kind looks truncated; its first bytes tell.
    if ((err == SPNG_IO_EOF || err == SPNG_EOF) && !LooksLikePng(head, source->headSize())) {
      *error = "not a PNG file";
    }
    return false;
  }
  if (!checks_.size(ihdr_.width, ihdr_.height, ihdr_.bit_depth == 16 ? 16 : 8, error)) return false;
  // The image data the header claims, against what the file can hold: a
  // row's filter byte and its samples, counted the way that needs least.
  const double bits = double(Channels(ihdr_.color_type)) * ihdr_.bit_depth;
  const double least = double(ihdr_.width) * ihdr_.height * bits / 8 + ihdr_.height;
  if (least > kDeflateMaxRatio * double(fileSize)) {
    *error = "truncated or corrupt PNG file: a " + Size(ihdr_.width, ihdr_.height) +
             " image needs at least " + GiB(least) + " of pixel data, which its " +
             std::to_string(fileSize) + " bytes cannot hold even at deflate's best (1032:1)";
    return false;
  }
  // Room for the decoder's rows, besides its own allowance.
  const size_t row = (size_t{ihdr_.width} * 8 + 1);
  tDecoder.limit = kPngDecoderMemory + 8 * row;
  return true;
}

ReadStatus PngReader::NextFrame(const RgbaImage** frame, int* delay, std::string* error) {
  if (read_) return ReadStatus::kEnd;
  read_ = true;
  if (!checks_.frame(uint64_t{ihdr_.width} * ihdr_.height, error) || !Decode(error)) {
    return ReadStatus::kFailed;
  }
  *frame = &image_;
  *delay = 0;
  return ReadStatus::kFrame;
}

bool PngReader::Decode(std::string* error) {
  // 16-bit samples stay 16-bit: colours that differ only in their low
  // bytes are different colours.
  const int format = ihdr_.bit_depth == 16 ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
  image_.depth = ihdr_.bit_depth == 16 ? 16 : 8;
  size_t size = 0;
  if (const int err = spng_decoded_image_size(ctx_, format, &size)) {
    *error = DescribeReadError(err);
    return false;
  }
  image_.rgba.resize(size);
  errno = 0;
  if (const int err = spng_decode_image(ctx_, image_.rgba.data(), size, format,
                                        SPNG_DECODE_TRNS)) {
    *error = DescribeReadError(err);
    return false;
  }
  // The chunks after the image data, up to IEND: a file cut after its last
  // pixel is still a truncated file.
  errno = 0;
  if (const int err = spng_decode_chunks(ctx_)) {
    *error = DescribeReadError(err);
    return false;
  }
  image_.width = ihdr_.width;
  image_.height = ihdr_.height;
  ReadExtras();
  return ihdr_.color_type != SPNG_COLOR_TYPE_INDEXED || CheckPalette(error);
}

// An index past the palette is damage, which the decoder turns into opaque
// black: a pixel of a colour the palette does not have.
bool PngReader::CheckPalette(std::string* error) {
  const std::vector<uint32_t>& palette = extras_.palette;
  const std::unordered_set<uint32_t> colours(palette.begin(), palette.end());
  const uint8_t* px = image_.rgba.data();
  uint32_t previous = 0;
  bool any = false;
  for (size_t i = 0; i < image_.rgba.size() / 4; ++i, px += 4) {
    uint32_t colour;
    memcpy(&colour, px, 4);
    if (any && colour == previous) continue;
    if (colours.count(colour) == 0) {
      *error = "corrupt PNG file: pixel (" + std::to_string(i % ihdr_.width) + ", " +
               std::to_string(i / ihdr_.width) + ") is a palette entry past the palette's " +
               std::to_string(palette.size()) + (palette.size() == 1 ? " entry" : " entries");
      return false;
    }
    previous = colour;
    any = true;
  }
  return true;
}

void PngReader::ReadExtras() {
  spng_plte plte;
  if (ihdr_.color_type == SPNG_COLOR_TYPE_INDEXED && spng_get_plte(ctx_, &plte) == 0) {
    spng_trns trns = {};
    if (spng_get_trns(ctx_, &trns) != 0) trns.n_type3_entries = 0;
    for (uint32_t i = 0; i < plte.n_entries; ++i) {
      const uint8_t rgba[4] = {plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue,
                               i < trns.n_type3_entries ? trns.type3_alpha[i] : uint8_t{255}};
      uint32_t colour;
      memcpy(&colour, rgba, 4);
      extras_.palette.push_back(colour);
    }
    extras_.paletteAlphas = trns.n_type3_entries;
    extras_.paletteDepth = ihdr_.bit_depth;
  }
  extras_.hasSrgb = spng_get_srgb(ctx_, &extras_.srgbIntent) == 0;
  if (!extras_.hasSrgb && filter_->hasLateSrgb()) {
    extras_.hasSrgb = true;
    extras_.srgbIntent = filter_->lateSrgbIntent();
  }
  extras_.hasGama = spng_get_gama_int(ctx_, &extras_.gama) == 0;
  spng_chrm_int chrm;
  if (spng_get_chrm_int(ctx_, &chrm) == 0) {
    extras_.hasChrm = true;
    const uint32_t values[8] = {chrm.white_point_x, chrm.white_point_y, chrm.red_x,
                                chrm.red_y,         chrm.green_x,       chrm.green_y,
                                chrm.blue_x,        chrm.blue_y};
    memcpy(extras_.chrm, values, sizeof(values));
  }
  if (filter_->hasProfile()) {
    extras_.hasIccp = true;
    extras_.iccpName = filter_->profileName();
    extras_.iccpProfile = std::move(filter_->profile());
  }
  if (!filter_->warning().empty()) warnings_.push_back(filter_->warning());
  spng_phys phys;
  if (spng_get_phys(ctx_, &phys) == 0) {
    extras_.hasPhys = true;
    extras_.physX = phys.ppu_x;
    extras_.physY = phys.ppu_y;
    extras_.physUnit = phys.unit_specifier;
  }
}

}  // namespace

bool LooksLikePng(const unsigned char* head, size_t size) {
  return size >= sizeof(kSignature) && memcmp(head, kSignature, sizeof(kSignature)) == 0;
}

std::unique_ptr<ImageReader> NewPngReader() { return std::make_unique<PngReader>(); }

}  // namespace host

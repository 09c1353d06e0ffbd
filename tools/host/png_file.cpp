/*
 * Reads one PNG through libspng into a single 8-bit RGBA frame, and writes an output image back as
 * PNG. Open takes either a stream already read whole into memory or a path it opens and measures,
 * refuses a header whose own checksum fails, and hands the header's size to the caller's check;
 * Decode must come after it, decoding the pixels, then the chunks up to IEND, and only then
 * copying palette, colour and size chunks into the extras. WritePng scales pHYs to the
 * enlargement, picks indexed, RGBA or RGB rows, sets the extras through SetExtras and streams rows
 * through WriteToFile.
 */
#include "png_file.h"

#include <errno.h>
#include <spng.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace host {
namespace {

// Decoder bookkeeping (text chunks, ICC profiles, ...) is capped, so that a
// hostile file cannot make the reader take memory that its pixels don't need.
constexpr size_t kChunkCacheLimit = size_t{64} << 20;

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Messages for libspng's codes; the I/O cases read errno, which each caller clears before the
// decoder call so a stale value is not reported, and an errno of 0 falls back to EIO.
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
      return "out of memory while decoding";
    case SPNG_EOVERFLOW:
      return "too large: the PNG decoder cannot hold a row or the image of this size";
    case SPNG_ECHUNK_CRC:
      return "corrupt PNG file: a chunk's checksum does not match";
    default:
      return std::string("corrupt PNG file: ") + spng_strerror(err);
  }
}

// The CRC-32 of PNG chunks (ISO 3309), bit by bit: only the header's few
// bytes go through it.
uint32_t Crc32(const unsigned char* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the reversed
    // polynomial is XORed in only then.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return crc ^ 0xFFFFFFFFu;
}

// Most significant byte first: bytes 00 00 00 0D give 13, the IHDR length that Open looks for.
uint32_t BigEndian32(const unsigned char* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Carried through libspng's user pointer, so that WritePng can report the system's error for a
// failed write rather than libspng's generic I/O code.
struct WriteTarget {
  FILE* file;
  int error;  // errno of the first failed write
};

int WriteToFile(spng_ctx*, void* user, void* data, size_t length) {
  auto* target = static_cast<WriteTarget*>(user);
  errno = 0;
  if (fwrite(data, 1, length, target->file) != length) {
    // A short write with errno still 0 is recorded as EIO, so error is never 0 after a failure;
    // WritePng tests it for nonzero.
    target->error = errno != 0 ? errno : EIO;
    return SPNG_IO_ERROR;
  }
  return 0;
}

class PngReader : public ImageReader {
 public:
  PngReader() = default;
  ~PngReader() override;
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  bool Open(const std::string& path, std::vector<unsigned char>* stream, const SizeCheck& check,
            std::string* error) override;
  size_t frames() const override { return 1; }
  bool Decode(InputImage* image, std::string* error) override;

 private:
  void ReadExtras(ImageExtras* extras);

  FILE* file_ = nullptr;
  // The stream's bytes, handed to the decoder in place of a file.
  std::vector<unsigned char> buffer_;  // standard input's bytes
  spng_ctx* ctx_ = nullptr;
  long fileSize_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
};

PngReader::~PngReader() {
  if (ctx_ != nullptr) spng_ctx_free(ctx_);
  if (file_ != nullptr) fclose(file_);
}

bool PngReader::Open(const std::string& path, std::vector<unsigned char>* stream,
                     const SizeCheck& check, std::string* error) {
  // Signature (8), IHDR length and type (8), its 13 data bytes and its CRC (4): 33 bytes, enough
  // for the header check below.
  unsigned char head[33] = {};
  bool haveHead = false;
  if (stream != nullptr) {
    // A stream cannot be measured or read twice: it has been read whole.
    buffer_.swap(*stream);
    fileSize_ = static_cast<long>(buffer_.size());
    if (!buffer_.empty()) memcpy(head, buffer_.data(), std::min(buffer_.size(), sizeof(head)));
    // Fewer than 33 bytes skips the IHDR check and leaves the judgement to the decoder.
    haveHead = buffer_.size() >= sizeof(head);
  } else {
    file_ = fopen(path.c_str(), "rb");
    if (file_ == nullptr) {
      *error = std::string("cannot open: ") + strerror(errno);
      return false;
    }
    struct stat st;
    // Only a regular file has a size in st_size that means its length.
    if (fstat(fileno(file_), &st) != 0 || !S_ISREG(st.st_mode)) {
      *error = "cannot read: not a regular file";
      return false;
    }
    fileSize_ = static_cast<long>(st.st_size);
    // Rewound afterwards, so the decoder starts again at the signature.
    haveHead = fread(head, 1, sizeof(head), file_) == sizeof(head);
    if (fseek(file_, 0, SEEK_SET) != 0) {
      *error = std::string("read error: ") + strerror(errno);
      return false;
    }
  }
  // Fewer than 8 bytes cannot even hold the signature.
  if (fileSize_ < 8) {
    *error = fileSize_ == 0 ? "empty file, not a PNG" : "not a PNG file";
    return false;
  }
  // The header's checksum before anything in it is believed: a damaged size
  // must be reported as damage, not as an image too large to enlarge.
  if (haveHead && BigEndian32(head + 8) == 13 && memcmp(head + 12, "IHDR", 4) == 0 &&
      Crc32(head + 12, 17) != BigEndian32(head + 29)) {
    *error = "corrupt PNG file: a chunk's checksum does not match (IHDR, the header)";
    // Reached only when the first chunk is a 13-byte IHDR whose CRC, over its type and data (17
    // bytes from offset 12), differs from the one stored at offset 29.
    return false;
  }
  ctx_ = spng_ctx_new(0);
  if (ctx_ == nullptr) {
    *error = "out of memory";
    return false;
  }
  // Any single chunk length is allowed; what the decoder caches of chunks is capped at
  // kChunkCacheLimit.
  spng_set_chunk_limits(ctx_, UINT32_MAX, kChunkCacheLimit);
  if (file_ != nullptr) {
    spng_set_png_file(ctx_, file_);
  } else {
    spng_set_png_buffer(ctx_, buffer_.data(), buffer_.size());
  }
  spng_ihdr ihdr;
  errno = 0;
  if (const int err = spng_get_ihdr(ctx_, &ihdr)) {
    *error = DescribeReadError(err);
    // The decoder reads the signature and the header in one go, so a short
    // file of another kind looks truncated; its first bytes tell.
    if ((err == SPNG_IO_EOF || err == SPNG_EOF) && !LooksLikePng(head, sizeof(head))) {
      *error = "not a PNG file";
    }
    return false;
  }
  width_ = ihdr.width;
  height_ = ihdr.height;
  // Open succeeds only if the caller's check accepts the header's width and height.
  return check(width_, height_, 1, error);
}

bool PngReader::Decode(InputImage* input, std::string* error) {
  size_t size = 0;
  // For RGBA8 this is width times height times 4: a 100 by 50 image needs 20000 bytes.
  if (const int err = spng_decoded_image_size(ctx_, SPNG_FMT_RGBA8, &size)) {
    *error = DescribeReadError(err);
    return false;
  }
  input->frames.resize(1);
  RgbaImage* image = &input->frames[0];
  image->width = width_;
  image->height = height_;
  image->rgba.resize(size);
  errno = 0;
  // SPNG_DECODE_TRNS applies tRNS, so palette and colour-key transparency come out as alpha.
  if (const int err = spng_decode_image(ctx_, image->rgba.data(), size, SPNG_FMT_RGBA8,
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
  ReadExtras(&input->extras);
  return true;
}

void PngReader::ReadExtras(ImageExtras* extras) {
  spng_ihdr ihdr;
  spng_plte plte;
  // The palette is taken only for an indexed image; each entry becomes its R, G, B, A bytes in
  // memory order inside a uint32_t.
  if (spng_get_ihdr(ctx_, &ihdr) == 0 && ihdr.color_type == SPNG_COLOR_TYPE_INDEXED &&
      spng_get_plte(ctx_, &plte) == 0) {
    spng_trns trns = {};
    // Without tRNS the count is 0, so every entry below comes out opaque (255).
    if (spng_get_trns(ctx_, &trns) != 0) trns.n_type3_entries = 0;
    for (uint32_t i = 0; i < plte.n_entries; ++i) {
      const uint8_t rgba[4] = {plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue,
                               i < trns.n_type3_entries ? trns.type3_alpha[i] : uint8_t{255}};
      uint32_t colour;
      memcpy(&colour, rgba, 4);
      extras->palette.push_back(colour);
    }
    // How many entries had an alpha of their own, so that the writer's tRNS has the same length.
    extras->paletteAlphas = trns.n_type3_entries;
    extras->paletteDepth = ihdr.bit_depth;
  }
  extras->hasSrgb = spng_get_srgb(ctx_, &extras->srgbIntent) == 0;
  extras->hasGama = spng_get_gama_int(ctx_, &extras->gama) == 0;
  spng_chrm_int chrm;
  if (spng_get_chrm_int(ctx_, &chrm) == 0) {
    extras->hasChrm = true;
    // White point, then red, green and blue, each x then y: the order SetExtras reads back.
    const uint32_t values[8] = {chrm.white_point_x, chrm.white_point_y, chrm.red_x,
                                chrm.red_y,         chrm.green_x,       chrm.green_y,
                                chrm.blue_x,        chrm.blue_y};
    memcpy(extras->chrm, values, sizeof(values));
  }
  spng_iccp iccp;
  if (spng_get_iccp(ctx_, &iccp) == 0) {
    extras->hasIccp = true;
    extras->iccpName = iccp.profile_name;
    extras->iccpProfile.assign(iccp.profile, iccp.profile_len);
  }
  spng_phys phys;
  if (spng_get_phys(ctx_, &phys) == 0) {
    extras->hasPhys = true;
    extras->physX = phys.ppu_x;
    extras->physY = phys.ppu_y;
    extras->physUnit = phys.unit_specifier;
  }
}

// Copies the kept chunks into an encoder, stopping at the first libspng error, which it returns (0
// on success).
int SetExtras(spng_ctx* ctx, const ImageExtras& extras, bool indexed) {
  int err = 0;
  if (indexed) {
    spng_plte plte = {};
    spng_trns trns = {};
    plte.n_entries = static_cast<uint32_t>(extras.palette.size());
    for (size_t i = 0; i < extras.palette.size(); ++i) {
      uint8_t b[4];
      memcpy(b, &extras.palette[i], 4);
      // Bytes unpacked in the order ReadExtras packed them; the alpha goes to tRNS.
      plte.entries[i] = {b[0], b[1], b[2], 0};
      trns.type3_alpha[i] = b[3];
    }
    trns.n_type3_entries = extras.paletteAlphas;
    err = spng_set_plte(ctx, &plte);
    // A tRNS chunk is written only if the input had one.
    if (err == 0 && trns.n_type3_entries > 0) err = spng_set_trns(ctx, &trns);
  }
  // sRGB and iCCP exclude each other; a file with both keeps the profile.
  if (err == 0 && extras.hasIccp) {
    spng_iccp iccp = {};
    // snprintf cuts a longer name to fit profile_name and always ends it with NUL.
    snprintf(iccp.profile_name, sizeof(iccp.profile_name), "%s", extras.iccpName.c_str());
    iccp.profile_len = extras.iccpProfile.size();
    iccp.profile = const_cast<char*>(extras.iccpProfile.data());
    err = spng_set_iccp(ctx, &iccp);
  } else if (err == 0 && extras.hasSrgb) {
    err = spng_set_srgb(ctx, extras.srgbIntent);
  }
  if (err == 0 && extras.hasGama) err = spng_set_gama_int(ctx, extras.gama);
  if (err == 0 && extras.hasChrm) {
    spng_chrm_int chrm = {};
    chrm.white_point_x = extras.chrm[0];
    chrm.white_point_y = extras.chrm[1];
    chrm.red_x = extras.chrm[2];
    chrm.red_y = extras.chrm[3];
    chrm.green_x = extras.chrm[4];
    chrm.green_y = extras.chrm[5];
    chrm.blue_x = extras.chrm[6];
    chrm.blue_y = extras.chrm[7];
    err = spng_set_chrm_int(ctx, &chrm);
  }
  if (err == 0 && extras.hasPhys) {
    spng_phys phys = {extras.physX, extras.physY, extras.physUnit};
    err = spng_set_phys(ctx, &phys);
  }
  return err;
}

}  // namespace

bool LooksLikePng(const unsigned char* head, size_t size) {
  return size >= sizeof(kSignature) && memcmp(head, kSignature, sizeof(kSignature)) == 0;
}

std::unique_ptr<ImageReader> NewPngReader() { return std::make_unique<PngReader>(); }

bool WritePng(FILE* file, const OutputImage& image, std::string* error) {
  const uint32_t width = image.width, height = image.height;
  const bool alpha = image.alpha;
  // The physical pixel size follows the pixels.
  ImageExtras extras = image.extras != nullptr ? *image.extras : ImageExtras();
  if (extras.hasPhys) {
    // Each doubling doubles the pixels per unit: 2835 per metre with 2 doublings becomes 11340.
    const uint64_t x = uint64_t{extras.physX} << image.doublings;
    const uint64_t y = uint64_t{extras.physY} << image.doublings;
    // A value past 31 bits drops the chunk instead of writing it wrapped.
    extras.hasPhys = x <= 0x7FFFFFFF && y <= 0x7FFFFFFF;
    extras.physX = static_cast<uint32_t>(x);
    extras.physY = static_cast<uint32_t>(y);
  }
  // The input's palette is used only when the image keeps its own colours and a palette exists.
  const bool indexed = image.ownColours && !extras.palette.empty();
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  if (ctx == nullptr) {
    *error = "out of memory";
    return false;
  }
  spng_ihdr ihdr = {};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.bit_depth = indexed ? extras.paletteDepth : 8;
  ihdr.color_type = indexed ? SPNG_COLOR_TYPE_INDEXED
                    : alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA
                            : SPNG_COLOR_TYPE_TRUECOLOR;
  WriteTarget target = {file, 0};
  int err = spng_set_png_stream(ctx, WriteToFile, &target);
  if (err == 0) err = spng_set_ihdr(ctx, &ihdr);
  if (err == 0) err = SetExtras(ctx, extras, indexed);
  // A null buffer with SPNG_ENCODE_PROGRESSIVE writes what comes before the rows; the rows follow
  // one by one through spng_encode_row.
  if (err == 0) err = spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG,
                                        SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
  // Indexed rows: each colour back to its palette entry (the first, if the
  // palette repeats a colour), packed at the image's bit depth.
  std::unordered_map<uint32_t, uint8_t> index;
  if (indexed) {
    // Walking backwards lets a lower index overwrite a higher one: for a palette of A, B, A,
    // colour A maps to 0.
    for (size_t i = extras.palette.size(); i-- > 0;) index[extras.palette[i]] = uint8_t(i);
  }
  const unsigned depth = ihdr.bit_depth;
  std::vector<uint8_t> rgba(size_t{width} * 4);
  // Indexed rows take width times depth bits rounded up (10 pixels at 4 bits: 5 bytes); RGBA rows
  // are passed as they are and need none; RGB takes 3 bytes a pixel.
  std::vector<uint8_t> packed(indexed ? (size_t{width} * depth + 7) / 8 : alpha ? 0 : size_t{width} * 3);
  for (uint32_t y = 0; err == 0 && y < height; ++y) {
    image.row(0, y, rgba.data());
    const uint8_t* line = rgba.data();
    if (indexed) {
      // Cleared each row, because the indices are ORed in.
      std::fill(packed.begin(), packed.end(), 0);
      for (size_t x = 0; x < width; ++x) {
        uint32_t colour;
        memcpy(&colour, &rgba[x * 4], 4);
        const auto found = index.find(colour);
        if (found == index.end()) {
          spng_ctx_free(ctx);
          *error = "cannot write PNG: a colour that is not in the palette";
          return false;
        }
        const size_t bit = x * depth;
        // Most significant bits first: at depth 2, pixel 1 starts at bit 2, so its index is
        // shifted by 8 - 2 - 2 = 4.
        packed[bit / 8] |= static_cast<uint8_t>(found->second << (8 - depth - bit % 8));
      }
      line = packed.data();
    } else if (!alpha) {
      // Drops each pixel's alpha byte.
      for (size_t x = 0; x < width; ++x) memcpy(&packed[x * 3], &rgba[x * 4], 3);
      line = packed.data();
    }
    err = spng_encode_row(ctx, line, line == rgba.data() ? rgba.size() : packed.size());
    // SPNG_EOI after the last row means the file is complete, not a failure.
    if (err == SPNG_EOI) err = 0;  // the last row finishes the file
  }
  spng_ctx_free(ctx);
  // Checked before err, so a failed write is reported with the system's reason rather than
  // libspng's.
  if (target.error != 0) {
    *error = std::string("cannot write output: ") + strerror(target.error);
    return false;
  }
  if (err != 0) {
    *error = std::string("cannot write PNG: ") + spng_strerror(err);
    return false;
  }
  return true;
}

}  // namespace host

// quorvix-host as a user runs it: a separate process given PNG files that
// the tests write, checked by what it prints, its exit status and the files
// it leaves. Expected images are computed here, independently of the tool:
// colours are numbered and enlarged with the plain 2-D rule of frames.h.
#include <fcntl.h>
#include <gif_lib.h>
#include <signal.h>
#include <spawn.h>
#include <spng.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "frames.h"

// The process's own environment, passed unchanged to every spawned program so that it sees the
// same variables as the test.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- images

// One uint32_t per pixel holding the bytes R, G, B, A in memory order.
struct Image {
  // Width and height in pixels. Once filled by ReadPng or by the helpers below, pixels holds width
  // * height entries row by row, top row first.
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> pixels;
  // Only ReadPng sets this, from the IHDR. Images built in memory (Scale2x, Nearest, Crop,
  // ReadGif) keep -1, so only images read from files can be checked for keeping their palette.
  int colourType = -1;  // of the file it was read from
};

// Packs through memcpy rather than shifts, so the bytes lie R, G, B, A in memory on any host. On a
// little-endian host alpha is therefore the top byte, which the `>> 24` tests below rely on.
uint32_t Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  const uint8_t bytes[4] = {r, g, b, a};
  uint32_t v;
  memcpy(&v, bytes, 4);
  return v;
}

// Unpacks in memory order, so Rgba(0x12, 0x34, 0x56, 255) prints as "#123456ff" on any host.
// Difference uses it in its messages.
std::string Hex(uint32_t rgba) {
  uint8_t b[4];
  memcpy(b, &rgba, 4);
  char text[16];
  snprintf(text, sizeof(text), "#%02x%02x%02x%02x", b[0], b[1], b[2], b[3]);
  return text;
}

// Reads any PNG colour type and bit depth as 8-bit RGBA, with tRNS turned into alpha, so that
// files of every kind compare pixel by pixel. Returns false if the file cannot be opened or
// libspng rejects its header or data; after a false return `image` may be partly filled.
bool ReadPng(const std::string& path, Image* image) {
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_file(ctx, file);
  spng_ihdr ihdr;
  size_t size = 0;
  bool ok = spng_get_ihdr(ctx, &ihdr) == 0 &&
            spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0;
  if (ok) {
    image->width = ihdr.width;
    image->height = ihdr.height;
    image->colourType = ihdr.color_type;
    image->pixels.resize(size / 4);
    ok = spng_decode_image(ctx, image->pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0;
  }
  // The context is freed before the FILE it reads from is closed, on success and on failure alike.
  spng_ctx_free(ctx);
  fclose(file);
  return ok;
}

// A PNG as stored: colour type, bit depth and packed rows (16-bit samples in
// host order, as libspng takes them), with a palette and its alpha if any.
struct PngSpec {
  uint8_t colourType = SPNG_COLOR_TYPE_TRUECOLOR;
  uint8_t bitDepth = 8;
  bool interlaced = false;  // Adam7
  uint32_t width = 0;
  uint32_t height = 0;
  // Rows are laid out as PNG stores them but without filter bytes. At depths below 8, several
  // pixels share a byte, most significant bits first, and each row starts on a byte boundary.
  std::vector<uint8_t> rows;
  std::vector<uint32_t> palette;  // RGBA; alpha below 255 goes into tRNS
  // Called after IHDR and the palette are set and before encoding, so its chunks come ahead of the
  // image data. A non-zero return stops the write and makes WritePng fail.
  std::function<int(spng_ctx*)> chunks;  // adds metadata, if set
};

// Each step runs only while err is still 0, so the first libspng error skips the rest.
// SPNG_ENCODE_FINALIZE ends the file with IEND.
bool WritePng(const std::string& path, const PngSpec& spec) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  FILE* file = fopen(path.c_str(), "wb");
  spng_ihdr ihdr = {};
  ihdr.width = spec.width;
  ihdr.height = spec.height;
  ihdr.bit_depth = spec.bitDepth;
  ihdr.color_type = spec.colourType;
  ihdr.interlace_method = spec.interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
  int err = spng_set_png_file(ctx, file);
  if (err == 0) err = spng_set_ihdr(ctx, &ihdr);
  // A palette, when given, always produces PLTE; tRNS follows only when some entry has alpha below
  // 255.
  if (err == 0 && !spec.palette.empty()) {
    spng_plte plte = {};
    spng_trns trns = {};
    plte.n_entries = static_cast<uint32_t>(spec.palette.size());
    for (size_t i = 0; i < spec.palette.size(); ++i) {
      uint8_t b[4];
      memcpy(b, &spec.palette[i], 4);
      // PLTE holds RGB only, and libspng's fourth field stays 0. The entry's alpha goes to the
      // tRNS table at the same index.
      plte.entries[i] = {b[0], b[1], b[2], 0};
      trns.type3_alpha[i] = b[3];
      // Ends as one past the last entry that is not opaque, so trailing opaque entries stay out of
      // tRNS. Alphas {255, 0, 90} give 3, {0, 255, 255} give 1, and all 255 leave 0, so no tRNS is
      // written.
      if (b[3] != 255) trns.n_type3_entries = static_cast<uint32_t>(i + 1);
    }
    err = spng_set_plte(ctx, &plte);
    if (err == 0 && trns.n_type3_entries > 0) err = spng_set_trns(ctx, &trns);
  }
  if (err == 0 && spec.chunks) err = spec.chunks(ctx);
  if (err == 0) {
    err = spng_encode_image(ctx, spec.rows.data(), spec.rows.size(), SPNG_FMT_PNG,
                            SPNG_ENCODE_FINALIZE);
  }
  spng_ctx_free(ctx);
  // fclose flushes the written bytes, so its result counts as well: a failed flush spoils the file
  // even after encoding succeeded.
  return fclose(file) == 0 && err == 0;
}

// The 2x image: distinct colours numbered, the numbers enlarged by the plain
// 2-D rule, the numbers mapped back.
Image Scale2x(const Image& in) {
  // Scale2xFrame works on 16-bit codes, so each distinct RGBA value gets a number in order of
  // first appearance: pixels A, B, A become 0, 1, 0 with colours {A, B}. The enlarged numbers are
  // mapped back through `colours`. The image must hold at most 65536 distinct colours.
  std::map<uint32_t, uint16_t> numbers;
  std::vector<uint32_t> colours;
  Frame frame;
  frame.width = in.width;
  frame.height = in.height;
  for (uint32_t p : in.pixels) {
    auto it = numbers.emplace(p, static_cast<uint16_t>(colours.size())).first;
    // emplace leaves an existing entry alone, and every existing number is below colours.size().
    // Only a colour just inserted has a number equal to the size, so only new colours are
    // appended.
    if (it->second == colours.size()) colours.push_back(p);
    frame.pixels.push_back(it->second);
  }
  const Frame doubled = Scale2xFrame(frame);
  Image out;
  out.width = doubled.width;
  out.height = doubled.height;
  for (uint16_t n : doubled.pixels) out.pixels.push_back(colours[n]);
  return out;
}

// Plain pixel repetition: output (x, y) copies input (x / factor, y / factor), so with factor 4
// output columns 0 to 3 all copy input column 0.
Image Nearest(const Image& in, uint32_t factor) {
  Image out;
  out.width = in.width * factor;
  out.height = in.height * factor;
  for (uint32_t y = 0; y < out.height; ++y) {
    for (uint32_t x = 0; x < out.width; ++x) {
      out.pixels.push_back(in.pixels[size_t{y / factor} * in.width + x / factor]);
    }
  }
  return out;
}

// Empty when equal, else the first difference.
std::string Difference(const Image& got, const Image& want) {
  // Sizes are checked first, so pixel indices below are in range for both images. A place comes
  // from the row-major index: in a 12-wide image, index 25 is reported as (1, 2).
  if (got.width != want.width || got.height != want.height) {
    return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) +
           ", expected " + std::to_string(want.width) + "x" + std::to_string(want.height);
  }
  for (size_t i = 0; i < got.pixels.size(); ++i) {
    if (got.pixels[i] != want.pixels[i]) {
      return "pixel (" + std::to_string(i % got.width) + ", " + std::to_string(i / got.width) +
             ") is " + Hex(got.pixels[i]) + ", expected " + Hex(want.pixels[i]);
    }
  }
  return "";
}

// The picture --compare writes: left half, a gap, right half.
Image Crop(const Image& in, uint32_t x0, uint32_t width) {
  // Copies columns x0 to x0 + width - 1 of every row, and x0 + width must not pass in.width. For a
  // result of width w and a gap g, the right half starts at x0 = w + g.
  Image out;
  out.width = width;
  out.height = in.height;
  for (uint32_t y = 0; y < in.height; ++y) {
    for (uint32_t x = 0; x < width; ++x) out.pixels.push_back(in.pixels[size_t{y} * in.width + x0 + x]);
  }
  return out;
}

// ---------------------------------------------------------------- files

std::string ReadFile(const std::string& path) {
  // Reads the whole file as bytes. A file that cannot be opened reads as an empty string.
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Creates or truncates the file, so an empty `bytes` leaves an empty file.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Reads the 4 bytes at `at` as a big-endian number, the byte order of PNG lengths and header
// fields; `at + 3` must lie inside `s`.
uint32_t BigEndian32(const std::string& s, size_t at) {
  return uint32_t{uint8_t(s[at])} << 24 | uint32_t{uint8_t(s[at + 1])} << 16 |
         uint32_t{uint8_t(s[at + 2])} << 8 | uint8_t(s[at + 3]);
}

// Overwrites 4 existing bytes at `at` with `v`, big-endian. The string is not grown, so those
// bytes must already be there.
void PutBigEndian32(std::string* s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[at + i] = char(v >> (24 - 8 * i));
}

// Offset of the chunk of this type (its length field), or npos.
size_t FindChunk(const std::string& png, const char* type) {
  // Starts at offset 8, just past the signature. Each chunk takes 12 bytes of length, type and CRC
  // plus its data, so IHDR at 8 with length 13 puts the next chunk at 33. The walk stops when
  // fewer than 12 bytes remain, so a cut file yields npos. Only the first chunk of a type is
  // found.
  for (size_t at = 8; at + 12 <= png.size(); at += 12 + BigEndian32(png, at)) {
    if (png.compare(at + 4, 4, type) == 0) return at;
  }
  return std::string::npos;
}

// Recomputes a chunk's CRC after its data was edited, so that the file is
// damaged only where the test means it to be.
void FixCrc(std::string* png, size_t chunk) {
  const uint32_t length = BigEndian32(*png, chunk);
  // The CRC covers the type and the data, length + 4 bytes from chunk + 4, and sits right after
  // the data at chunk + 8 + length. zlib's crc32 started from 0 is the CRC that PNG uses.
  const uint32_t crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(png->data() + chunk + 4), length + 4));
  PutBigEndian32(png, chunk + 8 + length, crc);
}

// A PNG that is only a header: signature and IHDR, no image data.
std::string HeaderOnlyPng(uint32_t width, uint32_t height, uint8_t colourType) {
  // An 8-byte signature, then IHDR's length 13 and type, then 13 zeroed data bytes. Width goes at
  // 16, height at 20, bit depth at 24 and colour type at 25; compression, filter and interlace
  // stay 0.
  std::string png("\x89PNG\r\n\x1a\n", 8);
  png += std::string("\0\0\0\x0dIHDR", 8);
  png += std::string(13, '\0');
  PutBigEndian32(&png, 16, width);
  PutBigEndian32(&png, 20, height);
  png[24] = 8;  // bit depth
  png[25] = static_cast<char>(colourType);
  // Room for the CRC that FixCrc fills in. The result is 33 bytes with no IDAT or IEND, so only
  // checks made from the header can run before the data is found missing.
  png += std::string(4, '\0');
  FixCrc(&png, 8);
  return png;
}

// ---------------------------------------------------------------- fixtures

// An image of a test pattern's few 16-bit codes, each given a colour.
PngSpec Rgba8(const Frame& frame, const std::function<uint32_t(uint16_t)>& colour) {
  // Each code becomes one 4-byte pixel in the byte order Rgba gives, so rows need no padding: a
  // 12x8 frame gives 384 bytes. `colour` decides which codes stay distinct.
  PngSpec spec;
  spec.colourType = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spec.width = frame.width;
  spec.height = frame.height;
  for (uint16_t code : frame.pixels) {
    uint8_t b[4];
    const uint32_t c = colour(code);
    memcpy(b, &c, 4);
    spec.rows.insert(spec.rows.end(), b, b + 4);
  }
  return spec;
}

// Palette images of any depth: the codes numbered in order of appearance.
PngSpec Palette(const Frame& frame, uint8_t depth, const std::vector<uint32_t>& palette) {
  PngSpec spec;
  spec.colourType = SPNG_COLOR_TYPE_INDEXED;
  spec.bitDepth = depth;
  spec.width = frame.width;
  spec.height = frame.height;
  spec.palette = palette;
  std::map<uint16_t, uint8_t> index;
  // The value is computed before insertion, so a new code gets the count of codes seen so far and
  // a repeated code keeps its first number: codes X, Y, X, Z get 0, 1, 0, 2. The palette needs an
  // entry for each number, and the count must fit in `depth` bits.
  for (uint16_t code : frame.pixels) index.emplace(code, static_cast<uint8_t>(index.size()));
  // Rows are whole bytes: width 21 at depth 2 is 42 bits, rounded up to 6 bytes. assign zeroes
  // them so the pixels can be ORed in.
  const size_t rowBytes = (size_t{frame.width} * depth + 7) / 8;
  spec.rows.assign(rowBytes * frame.height, 0);
  for (uint32_t y = 0; y < frame.height; ++y) {
    for (uint32_t x = 0; x < frame.width; ++x) {
      const size_t bit = size_t{x} * depth;
      const uint8_t v = index[frame.pixels[size_t{y} * frame.width + x]];
      // Pixels fill each byte from its most significant bits. At depth 2, pixel x = 1 starts at
      // bit 2 and is shifted left by 8 - 2 - 2 = 4; at depth 8 the shift is 0.
      spec.rows[y * rowBytes + bit / 8] |= static_cast<uint8_t>(v << (8 - depth - bit % 8));
    }
  }
  return spec;
}

// Grey images of 1 to 16 bits, with or without alpha, from the codes' bits.
PngSpec Grey(const Frame& frame, uint8_t depth, bool alpha) {
  PngSpec spec;
  spec.colourType = alpha ? SPNG_COLOR_TYPE_GRAYSCALE_ALPHA : SPNG_COLOR_TYPE_GRAYSCALE;
  spec.bitDepth = depth;
  spec.width = frame.width;
  spec.height = frame.height;
  std::map<uint16_t, uint16_t> index;
  // Codes are numbered in order of first appearance, as in Palette.
  for (uint16_t code : frame.pixels) index.emplace(code, static_cast<uint16_t>(index.size()));
  // The largest sample at this depth: 1 at depth 1, 15 at 4, 255 at 8, 65535 at 16. depth must be
  // from 1 to 16.
  const uint32_t top = (1u << depth) - 1;
  for (uint32_t y = 0; y < frame.height; ++y) {
    // Room for one or two samples per pixel, rounded up to whole bytes and zeroed so sub-byte
    // pixels can be ORed in.
    std::vector<uint8_t> row((size_t{frame.width} * depth * (alpha ? 2 : 1) + 7) / 8);
    for (uint32_t x = 0; x < frame.width; ++x) {
      const uint16_t n = index[frame.pixels[size_t{y} * frame.width + x]];
      // The multiplier is odd, so masking the product to `depth` bits gives distinct greys to
      // numbers below 2^depth. Alpha is full for odd numbers and a third of full for even ones, so
      // number 0 gets 85 at depth 8.
      const uint32_t grey = (n * 0x9E37u) & top;
      const uint32_t a = n % 2 ? top : top / 3;
      if (depth == 16) {
        // 16-bit samples are copied in host order, following PngSpec's convention: 4 bytes per
        // pixel (grey, then alpha) with alpha, 2 without.
        uint16_t s[2] = {uint16_t(grey), uint16_t(a)};
        memcpy(&row[x * (alpha ? 4 : 2)], s, alpha ? 4 : 2);
      } else if (depth == 8) {
        row[x * (alpha ? 2 : 1)] = uint8_t(grey);
        if (alpha) row[x * 2 + 1] = uint8_t(a);
      } else {
        // Below 8 bits only the grey sample is packed, most significant bits first. PNG allows
        // grey with alpha only at 8 and 16 bits, and the callers here pass alpha only with those
        // depths.
        const size_t bit = size_t{x} * depth;
        row[bit / 8] |= static_cast<uint8_t>(grey << (8 - depth - bit % 8));
      }
    }
    spec.rows.insert(spec.rows.end(), row.begin(), row.end());
  }
  return spec;
}

PngSpec Rgb16(const Frame& frame, bool alpha) {
  PngSpec spec;
  spec.colourType = alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
  spec.bitDepth = 16;
  spec.width = frame.width;
  spec.height = frame.height;
  for (uint16_t code : frame.pixels) {
    // Channels that differ only in their low byte still read as distinct
    // 16-bit colours; the tool keeps their high bytes.
    const uint16_t s[4] = {uint16_t(code * 3), uint16_t(code ^ 0x00FF), uint16_t(code + 0x1234),
                           uint16_t(code & 1 ? 0xFFFF : 0x7F00 + (code & 0xFF))};
    // Samples are copied in host byte order, as libspng takes them. Without alpha only the first
    // three of the four are kept, 6 bytes per pixel instead of 8.
    const uint8_t* b = reinterpret_cast<const uint8_t*>(s);
    spec.rows.insert(spec.rows.end(), b, b + (alpha ? 8 : 6));
  }
  return spec;
}

// ---------------------------------------------------------------- running

struct Outcome {
  int exit = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Counts newline characters, so one line ending in '\n' counts 1 and a last line without a newline
// is not counted. Tests use it to require exactly one error line.
int CountLines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Each test gets its own root_ folder. The tool runs as a child process whose standard output and
// errors are captured in files under root_, outside work_.
class HostTest : public testing::Test {
 protected:
  // mkdtemp replaces the trailing XXXXXX in place and creates the folder. work_ inside it is where
  // the tool reads and writes, so listings of work_ never show the captured stdout and stderr
  // files.
  void SetUp() override {
    std::string base = (fs::temp_directory_path() / "quorvix-host-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(&base[0]), nullptr);
    root_ = base;
    work_ = root_ + "/work";
    fs::create_directory(work_);
  }
  // Removes the whole tree. Errors are reported into `ignored` rather than thrown.
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // A path in the folder that the tool reads and writes.
  std::string Path(const std::string& name) const { return work_ + "/" + name; }

  // Starts a program with its standard input read from `input` and its
  // output and errors kept in files for Wait().
  pid_t Start(const char* program, const std::vector<std::string>& args,
              const std::string& input = "/dev/null", std::string errPath = "") const {
    // Every run writes the same stdout file, and the same stderr file unless errPath says
    // otherwise, each opened with O_TRUNC. One run's output must therefore be read by Wait before
    // the next Start.
    const std::string outPath = root_ + "/stdout";
    if (errPath.empty()) errPath = root_ + "/stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // argv[0] is the program itself. The pointers borrow from `args`, which outlives the
    // posix_spawn call, and the list ends with nullptr as exec requires.
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    // On a spawn failure pid is -1, so Wait skips waiting and only reads the files.
    if (posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  // Blocks until the child ends. A normal exit gives its status, and death by a signal gives 128 +
  // the signal, as a shell reports it: SIGTERM (15) gives 143.
  Outcome Wait(pid_t pid) const {
    Outcome run;
    if (pid > 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    run.out = ReadFile(root_ + "/stdout");
    run.err = ReadFile(root_ + "/stderr");
    return run;
  }

  Outcome Spawn(const char* program, const std::vector<std::string>& args) const {
    return Wait(Start(program, args));
  }

  Outcome Host(const std::vector<std::string>& args) const { return Spawn(QUORVIX_HOST, args); }

  // Names in a folder; the tool's temporary files start with a dot.
  static std::vector<std::string> Listing(const std::string& dir) {
    std::vector<std::string> names;
    // Sorted so that Joined listings compare equal whatever order the directory yields. Dot-files
    // are included, which is how a temporary file left behind shows up.
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string root_;
  std::string work_;
};

// Each name is followed by a space, so {"a.png", "b.png"} gives "a.png b.png " and an empty list
// gives "". Listings and expected strings are compared in this form.
std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += n + " ";
  return text;
}

// ---------------------------------------------------------------- tests

TEST_F(HostTest, InfoPrintsTheModulesNameAndFlags) {
  // info loads the default module and prints its name and flags; with --plugin it reports the
  // given module, here the refusing stub.
  Outcome run = Host({"info"});
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_NE(run.out.find("Quorvix (Dovane)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("0x00000B01"), std::string::npos) << run.out;

  run = Host({"info", "--plugin", STUB_REFUSING_MODULE});
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_NE(run.out.find("Stub"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("0x00000000"), std::string::npos) << run.out;
}

TEST_F(HostTest, TheSampleEnlargesToTheScale2xOfItsColours) {
  Image sample;
  // The expected 2x and 4x images come from this file's own Scale2x, applied once and twice, not
  // from the tool.
  ASSERT_TRUE(ReadPng(QUORVIX_SAMPLE_PNG, &sample));
  const Image twice = Scale2x(sample);
  const Image fourTimes = Scale2x(twice);

  Outcome run = Host({"scale", QUORVIX_SAMPLE_PNG, Path("2x.png")});
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_NE(run.out.find("1 of 1 image scaled"), std::string::npos) << run.out;
  Image got;
  ASSERT_TRUE(ReadPng(Path("2x.png"), &got));
  EXPECT_EQ(Difference(got, twice), "");
  EXPECT_EQ(got.colourType, SPNG_COLOR_TYPE_INDEXED) << "a palette image stays indexed";

  // --times 2: twice through the module, 4x; the comparison picture holds
  // plain 4x pixel repetition, a gap, and the same result.
  run = Host({"scale", QUORVIX_SAMPLE_PNG, Path("4x.png"), "--times", "2", "--compare",
              Path("compare.png")});
  ASSERT_EQ(run.exit, 0) << run.err;
  ASSERT_TRUE(ReadPng(Path("4x.png"), &got));
  EXPECT_EQ(got.width, sample.width * 4);
  EXPECT_EQ(got.height, sample.height * 4);
  EXPECT_EQ(Difference(got, fourTimes), "");
  Image picture;
  ASSERT_TRUE(ReadPng(Path("compare.png"), &picture));
  ASSERT_GT(picture.width, 2 * got.width);
  // The gap's width is whatever the picture holds beyond the two halves. A 4x result 128 wide in a
  // 264-wide picture gives a gap of 8.
  const uint32_t gap = picture.width - 2 * got.width;
  // Left half: plain 4x repetition of the sample. Right half, past the gap: the tool's 4x result.
  EXPECT_EQ(Difference(Crop(picture, 0, got.width), Nearest(sample, 4)), "");
  EXPECT_EQ(Difference(Crop(picture, got.width + gap, got.width), fourTimes), "");

  // The README shows this very picture.
  Image shown;
  ASSERT_TRUE(ReadPng(QUORVIX_DOCS_COMPARE_PNG, &shown));
  EXPECT_EQ(Difference(shown, picture), "") << "remake docs/sample-compare.png (see README)";
}

TEST_F(HostTest, EveryKindOfPngRoundTripsLosslessly) {
  const Frame sprite = MakeFrame(Pattern::kSprite, 21, 13);       // four codes
  const Frame few = MakeFrame(Pattern::kFewColours, 19, 11);      // three codes
  const Frame twoCodes = MakeFrame(Pattern::kOneBitApart, 17, 9); // two codes
  const Frame lines = MakeFrame(Pattern::kDiagonals, 23, 15);     // two codes
  struct Case {
    const char* name;
    PngSpec spec;
  };
  // Each case is written with WritePng and read back as RGBA8 to form the expected input. The
  // tool's output must be the Scale2x of that input, whatever the file's colour type, depth or
  // interlacing.
  const Case cases[] = {
      // Colours that differ only in alpha must stay apart.
      {"rgba8 with alpha", Rgba8(sprite, [](uint16_t c) {
         return c == 0x0001 ? Rgba(10, 20, 30, 0) : c == 0xF800 ? Rgba(10, 20, 30, 128)
              : c == 0x03E0 ? Rgba(10, 20, 30, 255) : Rgba(200, 100, 50, 255); })},
      {"rgb8", [&] { PngSpec s = Rgba8(few, [](uint16_t c) { return Rgba(uint8_t(c), uint8_t(c >> 8), 7, 255); });
         // The same colours without the alpha channel.
         std::vector<uint8_t> rgb;
         // Keeps the first 3 of every 4 bytes, dropping alpha, so a 19-pixel RGBA row of 76 bytes
         // becomes 57 bytes.
         for (size_t i = 0; i < s.rows.size(); i += 4) rgb.insert(rgb.end(), &s.rows[i], &s.rows[i + 3]);
         s.rows = rgb;
         s.colourType = SPNG_COLOR_TYPE_TRUECOLOR;
         return s; }()},
      {"palette 8-bit with transparency", Palette(few, 8, {Rgba(255, 0, 0, 255), Rgba(255, 0, 0, 0), Rgba(0, 0, 255, 90)})},
      {"palette 2-bit", Palette(sprite, 2, {Rgba(0, 0, 0, 255), Rgba(90, 160, 60, 255), Rgba(250, 250, 250, 255), Rgba(200, 40, 40, 255)})},
      {"palette 1-bit", Palette(lines, 1, {Rgba(20, 20, 60, 255), Rgba(240, 240, 200, 255)})},
      {"grey 1-bit", Grey(twoCodes, 1, false)},
      {"grey 4-bit", Grey(sprite, 4, false)},
      {"grey 8-bit with alpha", Grey(sprite, 8, true)},
      {"grey 16-bit", Grey(few, 16, false)},
      {"grey 16-bit with alpha", Grey(sprite, 16, true)},
      {"rgb 16-bit", Rgb16(sprite, false)},
      {"rgba 16-bit", Rgb16(sprite, true)},
      {"rgba 16-bit interlaced", [&] { PngSpec s = Rgb16(sprite, true); s.interlaced = true; return s; }()},
      {"palette 2-bit interlaced", [&] { PngSpec s = Palette(sprite, 2, {Rgba(0, 0, 0, 255), Rgba(1, 1, 1, 255), Rgba(2, 2, 2, 0), Rgba(3, 3, 3, 255)});
         s.interlaced = true; return s; }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WritePng(Path("in.png"), c.spec));
    // Byte 28 is IHDR's interlace method: 8 bytes of signature and 8 of length and type come
    // first, then 12 more for width, height, depth, colour type, compression and filter.
    ASSERT_EQ(ReadFile(Path("in.png"))[28], c.spec.interlaced ? 1 : 0) << "IHDR interlace method";
    Image in;
    ASSERT_TRUE(ReadPng(Path("in.png"), &in));
    const Outcome run = Host({"scale", Path("in.png"), Path("out.png")});
    ASSERT_EQ(run.exit, 0) << run.err;
    Image out;
    ASSERT_TRUE(ReadPng(Path("out.png"), &out));
    EXPECT_EQ(Difference(out, Scale2x(in)), "");
    // An alpha byte other than 255 in any pixel means the output needs an alpha channel. An
    // indexed input must stay indexed, and any other input must come out as RGB or RGBA.
    const bool alpha = std::any_of(in.pixels.begin(), in.pixels.end(), [](uint32_t p) {
      return (p >> 24) != 255;  // little-endian: the fourth byte
    });
    EXPECT_EQ(out.colourType, in.colourType == SPNG_COLOR_TYPE_INDEXED ? SPNG_COLOR_TYPE_INDEXED
                              : alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA
                                      : SPNG_COLOR_TYPE_TRUECOLOR);
  }
}

TEST_F(HostTest, LossyModesConvertLikeA16BitHost) {
  struct Case {
    const char* mode;
    uint32_t in, out;
    int colourType;
  };
  const int kRgb = SPNG_COLOR_TYPE_TRUECOLOR, kRgba = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  // Each channel keeps its top 5 or 6 bits, which are then repeated into the low bits. Blue 0x56
  // keeps 0x50 and becomes 0x50 | 0x50 >> 5 = 0x52, and rgb555's 5-bit green turns 0x34 into 0x31.
  // White at alpha 128 over black gives 128 per channel, which becomes 0x80 | 0x80 >> 5 = 132 in 5
  // bits and 0x80 | 0x80 >> 6 = 130 in green's 6.
  const Case cases[] = {
      {"rgb565", Rgba(0x12, 0x34, 0x56, 255), Rgba(0x10, 0x34, 0x52, 255), kRgb},
      {"rgb565", Rgba(255, 255, 255, 255), Rgba(255, 255, 255, 255), kRgb},
      // No alpha in 5-6-5: the image is shown over black.
      {"rgb565", Rgba(255, 255, 255, 128), Rgba(132, 130, 132, 255), kRgb},
      {"rgb565", Rgba(200, 100, 50, 0), Rgba(0, 0, 0, 255), kRgb},
      {"rgb555", Rgba(0x12, 0x34, 0x56, 255), Rgba(0x10, 0x31, 0x52, 255), kRgb},
      // One bit of alpha: below half is fully transparent.
      {"rgb555", Rgba(255, 255, 255, 128), Rgba(255, 255, 255, 255), kRgb},
      {"rgb555", Rgba(200, 100, 50, 127), Rgba(0, 0, 0, 0), kRgba},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + Hex(c.in));
    // A flat 3x2 image of one colour enlarges to a flat 6x4 image, so the expected output is 24
    // copies of the converted colour, and scaling cannot alter it.
    const Frame flat = MakeFrame(Pattern::kFlat, 3, 2);
    ASSERT_TRUE(WritePng(Path("in.png"), Rgba8(flat, [&](uint16_t) { return c.in; })));
    const Outcome run = Host({"scale", Path("in.png"), Path("out.png"), "--pixels", c.mode});
    ASSERT_EQ(run.exit, 0) << run.err;
    Image out;
    ASSERT_TRUE(ReadPng(Path("out.png"), &out));
    Image want;
    want.width = 6;
    want.height = 4;
    want.pixels.assign(24, c.out);
    EXPECT_EQ(Difference(out, want), "");
    EXPECT_EQ(out.colourType, c.colourType);
  }
}

TEST_F(HostTest, BadInputsFailWithOneLineAndLeaveNoOutput) {
  // A small valid PNG to damage.
  ASSERT_TRUE(WritePng(Path("good.png"), Rgba8(MakeFrame(Pattern::kNoise, 40, 30), [](uint16_t c) {
                         return Rgba(uint8_t(c), uint8_t(c >> 8), uint8_t(c * 7), 255); })));
  const std::string good = ReadFile(Path("good.png"));
  const size_t idat = FindChunk(good, "IDAT");
  ASSERT_NE(idat, std::string::npos);

  // Flips a byte of the first IDAT's compressed data, past its 2-byte zlib header, and leaves the
  // chunk's CRC as it was.
  std::string dataBroken = good;
  dataBroken[idat + 8 + 5] ^= 0x55;
  std::string crcBroken = good;
  crcBroken[8 + 8 + 13] ^= 0x01;  // the header's CRC
  // One bit flipped in the height: read as a size, the header asks for an
  // image far too large; its checksum says it is damaged.
  std::string heightBroken = good;
  // Offset 20 is the first byte of the height. XOR 0x40 sets bit 30 there, so a 30-row image
  // claims 0x4000001E rows.
  heightBroken[8 + 8 + 4] ^= 0x40;
  std::string zlibBroken = good;
  zlibBroken[idat + 8] = 0;  // not a zlib header; the chunk's CRC is right
  FixCrc(&zlibBroken, idat);
  // Offset 24 is IHDR's bit depth. The CRC is recomputed so that the depth is the only fault.
  std::string depthBroken = good;
  depthBroken[8 + 8 + 8] = 7;  // no such bit depth
  FixCrc(&depthBroken, 8);
  // A full-colour image with more than 65536 colours.
  PngSpec manyColours;
  manyColours.colourType = SPNG_COLOR_TYPE_TRUECOLOR;
  manyColours.width = 256;
  manyColours.height = 257;
  // Pixel i gets the colour (i, i >> 8, i >> 16), so all 256 * 257 = 65792 pixels have different
  // colours.
  for (uint32_t i = 0; i < 256 * 257; ++i) {
    manyColours.rows.insert(manyColours.rows.end(), {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)});
  }
  ASSERT_TRUE(WritePng(Path("many-colours.png"), manyColours));
  // A folder, a text file and an empty file under .png names, for cases that fail before any PNG
  // is parsed.
  fs::create_directory(Path("folder.png"));
  WriteFile(Path("text.png"), "this is not an image\n");
  WriteFile(Path("empty.png"), "");

  struct Case {
    const char* input;
    std::string bytes;  // written to the input first, unless empty
    std::vector<std::string> extra;
    const char* message;
    const char* named;  // the file the message names, if not the input
  };
  // A case with empty `bytes` uses a file made above, or one that does not exist. The others first
  // write their bytes under the case's name; no-end.png drops the last 12 bytes, which is the
  // whole empty IEND chunk. `message` must appear in the single error line, together with the
  // input's path or `named`.
  const Case cases[] = {
      {"missing.png", "", {}, "cannot open: No such file or directory", nullptr},
      {"folder.png", "", {}, "not a regular file", nullptr},
      {"empty.png", "", {}, "empty file", nullptr},
      {"text.png", "", {}, "not a PNG file", nullptr},
      {"truncated.png", good.substr(0, idat + 40), {}, "truncated PNG file", nullptr},
      {"no-end.png", good.substr(0, good.size() - 12), {}, "truncated PNG file", nullptr},
      {"data.png", dataBroken, {}, "corrupt PNG file", nullptr},
      {"crc.png", crcBroken, {}, "corrupt PNG file: a chunk's checksum does not match", nullptr},
      {"height.png", heightBroken, {}, "corrupt PNG file: a chunk's checksum does not match", nullptr},
      {"zlib.png", zlibBroken, {}, "corrupt PNG file", nullptr},
      {"depth.png", depthBroken, {}, "corrupt PNG file", nullptr},
      // Sizes are checked from the header, before any pixel is read.
      {"wide.png", HeaderOnlyPng(0x40000000, 1, SPNG_COLOR_TYPE_GRAYSCALE), {}, "32-bit", nullptr},
      {"huge.png", HeaderOnlyPng(1000000, 1000000, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA), {}, "of memory", nullptr},
      {"undecodable.png", HeaderOnlyPng(0x7FFFFFFF, 1, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA), {}, "too large", nullptr},
      {"good.png", "", {"--times", "26"}, "32-bit", nullptr},
      {"many-colours.png", "", {}, "use --pixels rgb565", nullptr},
      {"good.png", "", {"--plugin", Path("none.rpi")}, "cannot open module", "none.rpi"},
      {"good.png", "", {"--plugin", Path("text.png")}, "cannot load module", "text.png"},
      {"good.png", "", {"--plugin", STUB_NO_OUTPUT_MODULE}, "no RenderPluginOutput entry point",
       STUB_NO_OUTPUT_MODULE},
      {"good.png", "", {"--plugin", STUB_REFUSING_MODULE}, "refused the 40x30 frame", nullptr},
  };
  // The comparison picture's path already holds an earlier picture, which a
  // failure must leave as it was.
  WriteFile(Path("earlier.png"), "an earlier picture");
  // Every run passes --compare earlier.png, so a failure must leave out.png absent and the earlier
  // comparison untouched. The listing is taken after the input is written, so the input itself
  // counts as expected.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " " + Joined(c.extra) + "-> " + c.message);
    if (!c.bytes.empty()) WriteFile(Path(c.input), c.bytes);
    const std::vector<std::string> before = Listing(work_);
    std::vector<std::string> args = {"scale", Path(c.input), Path("out.png"), "--compare",
                                     Path("earlier.png")};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Outcome run = Host(args);
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.named != nullptr ? c.named : Path(c.input)), std::string::npos)
        << run.err;
    EXPECT_EQ(CountLines(run.err), 1) << run.err;
    EXPECT_FALSE(fs::exists(Path("out.png")));
    EXPECT_EQ(ReadFile(Path("earlier.png")), "an earlier picture");
    EXPECT_EQ(Joined(Listing(work_)), Joined(before)) << "no file left behind";
  }
}

TEST_F(HostTest, AFileCutAnywhereIsRejected) {
  ASSERT_TRUE(WritePng(Path("good.png"), Rgba8(MakeFrame(Pattern::kSprite, 30, 20), [](uint16_t c) {
                         return Rgba(uint8_t(c), uint8_t(c >> 8), 99, uint8_t(c | 1)); })));
  // Lengths go up by 1 through 59 bytes, covering the signature and IHDR, then by 7. They stop
  // before the last 4 bytes: in a 1000-byte file the longest cut is 995 bytes.
  const std::string good = ReadFile(Path("good.png"));
  // Every length up to the final chunk's CRC (libspng does not read IEND's
  // CRC: a file missing only that still holds the whole image).
  for (size_t length = 1; length + 4 < good.size(); length += length < 60 ? 1 : 7) {
    SCOPED_TRACE(length);
    WriteFile(Path("cut.png"), good.substr(0, length));
    const Outcome run = Host({"scale", Path("cut.png"), Path("out.png")});
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(CountLines(run.err), 1) << run.err;
    EXPECT_FALSE(fs::exists(Path("out.png")));
  }
}

TEST_F(HostTest, BatchModeGoesOnPastABadInputAndKeepsEarlierOutputs) {
  const Pattern patterns[] = {Pattern::kSprite, Pattern::kDiagonals, Pattern::kFewColours,
                              Pattern::kOneBitApart, Pattern::kFlat};
  std::vector<std::string> args = {"scale"};
  std::vector<Image> inputs;
  // Five inputs of widths 20 to 24, each read back as its expected source. broken.png, the first
  // 60 bytes of in2.png, is placed right after in2, so inputs on both sides of it must still be
  // scaled.
  for (size_t i = 0; i < 5; ++i) {
    const std::string name = "in" + std::to_string(i) + ".png";
    ASSERT_TRUE(WritePng(Path(name), Rgba8(MakeFrame(patterns[i], 20 + uint32_t(i), 9),
                                            [](uint16_t c) { return Rgba(uint8_t(c), uint8_t(c >> 8), 1, 255); })));
    inputs.emplace_back();
    ASSERT_TRUE(ReadPng(Path(name), &inputs.back()));
    args.push_back(Path(name));
    if (i == 2) {
      WriteFile(Path("broken.png"), ReadFile(Path(name)).substr(0, 60));
      args.push_back(Path("broken.png"));
    }
  }
  // An earlier run's output for the input that is now broken.
  fs::create_directory(Path("out"));
  // The failed input must not replace out/broken.png, so the folder ends with in0 to in4 plus this
  // file: 6 entries.
  WriteFile(Path("out/broken.png"), "earlier output");
  args.insert(args.end(), {"-o", Path("out")});

  const Outcome run = Host(args);
  EXPECT_EQ(run.exit, 1);
  EXPECT_NE(run.err.find(Path("broken.png") + ": truncated PNG file"), std::string::npos) << run.err;
  EXPECT_EQ(CountLines(run.err), 1) << "no progress bar off a terminal: " << run.err;
  EXPECT_NE(run.out.find("5 of 6 images scaled"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("1 failed"), std::string::npos) << run.out;
  for (size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(i);
    Image out;
    ASSERT_TRUE(ReadPng(Path("out/in" + std::to_string(i) + ".png"), &out));
    EXPECT_EQ(Difference(out, Scale2x(inputs[i])), "");
  }
  EXPECT_EQ(ReadFile(Path("out/broken.png")), "earlier output");
  EXPECT_EQ(Listing(Path("out")).size(), 6u) << Joined(Listing(Path("out")));

  // A folder that does not exist yet is made.
  const Outcome again = Host({"scale", Path("in0.png"), Path("in1.png"), "-o", Path("new")});
  EXPECT_EQ(again.exit, 0) << again.err;
  EXPECT_EQ(Joined(Listing(Path("new"))), "in0.png in1.png ");
}

TEST_F(HostTest, CommandLineMistakesAreRefusedBeforeAnyWork) {
  ASSERT_TRUE(WritePng(Path("a.png"), Rgba8(MakeFrame(Pattern::kFlat, 4, 4), [](uint16_t) {
                         return Rgba(1, 2, 3, 255); })));
  fs::create_directory(Path("sub"));
  fs::copy_file(Path("a.png"), Path("sub/a.png"));
  const std::string original = ReadFile(Path("a.png"));
  // Every list is a usage mistake that must be refused with exit 2 and one line before any file is
  // written. They cover too few or too many names, bad option values, -o with --compare, two
  // inputs with one base name for one folder, an output that is its own input, bad bench settings,
  // an unknown command and no command.
  const std::vector<std::vector<std::string>> cases = {
      {"scale", Path("a.png")},
      {"scale", Path("a.png"), Path("b.png"), Path("c.png")},
      {"scale", Path("a.png"), Path("b.png"), "--times", "0"},
      {"scale", Path("a.png"), Path("b.png"), "--pixels", "rgb444"},
      {"scale", Path("a.png"), Path("x.png"), "-o", Path("out"), "--compare", Path("c.png")},
      {"scale", Path("a.png"), Path("sub/a.png"), "-o", Path("out")},
      {"scale", Path("a.png"), Path("a.png")},
      {"bench", "--size", "320"},
      {"bench", "--frames", "0"},
      {"frobnicate"},
      {},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(Joined(args));
    const std::vector<std::string> before = Listing(work_);
    const Outcome run = Host(args);
    EXPECT_EQ(run.exit, 2);
    EXPECT_EQ(CountLines(run.err), 1) << run.err;
    EXPECT_EQ(Joined(Listing(work_)), Joined(before));
    // a.png is checked every time, because one case names it as its own output.
    EXPECT_EQ(ReadFile(Path("a.png")), original);
  }
}

TEST_F(HostTest, BenchPrintsTheModuleBesideMemset) {
  // A 40x30 frame run 10 times. The report names the module and gives its time per source pixel
  // beside memset's; a module that refuses the frame makes the bench fail with exit 1.
  Outcome run = Host({"bench", "--size", "40x30", "--frames", "10"});
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_NE(run.out.find("Quorvix (Dovane)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("ns per source pixel"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("x memset"), std::string::npos) << run.out;

  run = Host({"bench", "--size", "40x30", "--frames", "10", "--plugin", STUB_REFUSING_MODULE});
  EXPECT_EQ(run.exit, 1);
  EXPECT_NE(run.err.find("refused"), std::string::npos) << run.err;
}

TEST_F(HostTest, TheCommittedSampleIsWhatTheDrawerDraws) {
  // The sample drawer writes its picture to the given path, and that picture must match the
  // committed sample pixel for pixel.
  const Outcome run = Spawn(QUORVIX_SAMPLE_TOOL, {Path("drawn.png")});
  ASSERT_EQ(run.exit, 0) << run.err;
  Image drawn, committed;
  ASSERT_TRUE(ReadPng(Path("drawn.png"), &drawn));
  ASSERT_TRUE(ReadPng(QUORVIX_SAMPLE_PNG, &committed));
  EXPECT_EQ(Difference(drawn, committed), "") << "redraw samples/sample.png with quorvix-sample";
}

// A small opaque image to enlarge.
void WriteGood(const std::string& path) {
  // A 12x8 sprite with every pixel opaque and blue fixed at 40; the sizes the terminal test
  // expects follow from it.
  ASSERT_TRUE(WritePng(path, Rgba8(MakeFrame(Pattern::kSprite, 12, 8), [](uint16_t c) {
                         return Rgba(uint8_t(c), uint8_t(c >> 8), 40, 255); })));
}

// An opaque square of noise: many colours, slow to encode.
PngSpec Noise(uint32_t side) {
  // side x side pixels of noise codes, each code its own colour, so Noise(300) has 90000 pixels.
  return Rgba8(MakeFrame(Pattern::kNoise, side, side), [](uint16_t c) {
    return Rgba(uint8_t(c), uint8_t(c >> 8), uint8_t(c * 3), 255);
  });
}

TEST_F(HostTest, AnEmptyOutputFolderIsAMistakeNotTheTwoFileForm) {
  WriteGood(Path("good.png"));
  WriteFile(Path("other.png"), "another picture");
  const std::vector<std::string> before = Listing(work_);
  for (const char* flag : {"-o", "--output-dir"}) {
    SCOPED_TRACE(flag);
    // An empty folder after -o or --output-dir must be refused with exit 2. Otherwise the command
    // would read as the two-file form and overwrite other.png.
    const Outcome run = Host({"scale", Path("good.png"), Path("other.png"), flag, ""});
    EXPECT_EQ(run.exit, 2);
    EXPECT_NE(run.err.find("empty"), std::string::npos) << run.err;
    EXPECT_EQ(CountLines(run.err), 1) << run.err;
    EXPECT_EQ(ReadFile(Path("other.png")), "another picture");
    EXPECT_EQ(Joined(Listing(work_)), Joined(before));
  }
}

TEST_F(HostTest, InputOutputAndComparisonMustBeThreeFiles) {
  WriteGood(Path("good.png"));
  fs::create_directory(Path("sub"));
  // sub/up links back to work_, so sub/up/out.png names the same file as out.png by another path.
  fs::create_directory_symlink(work_, Path("sub/up"));
  const std::string good = ReadFile(Path("good.png"));
  struct Case {
    const char* name;
    std::string output, compare;
    bool outputExists;  // an earlier out.png, with links to it
  };
  // In each case the output, the comparison or the input turn out to be one file. They are reached
  // by the same name, through ./, through a folder link, a symbolic link or a hard link, and every
  // case must be refused with exit 2 with nothing changed.
  const Case cases[] = {
      {"same name", Path("out.png"), Path("out.png"), false},
      {"./", Path("out.png"), work_ + "/./out.png", false},
      {"folder link, new file", Path("out.png"), Path("sub/up/out.png"), false},
      {"folder link, earlier file", Path("sub/up/out.png"), Path("out.png"), true},
      {"symbolic link", Path("out.png"), Path("sym.png"), true},
      {"hard link", Path("hard.png"), Path("out.png"), true},
      {"input as comparison", Path("out.png"), Path("sub/up/good.png"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    // Links from the previous case are removed first. Errors are ignored because the files may not
    // exist.
    for (const char* name : {"out.png", "sym.png", "hard.png"}) fs::remove(Path(name), ignored);
    // sym.png reaches the earlier out.png through a symbolic link and hard.png through a hard
    // link.
    if (c.outputExists) {
      WriteFile(Path("out.png"), "earlier");
      fs::create_symlink(Path("out.png"), Path("sym.png"));
      fs::create_hard_link(Path("out.png"), Path("hard.png"));
    }
    const std::vector<std::string> before = Listing(work_);
    const Outcome run =
        Host({"scale", Path("good.png"), c.output, "--compare", c.compare});
    EXPECT_EQ(run.exit, 2);
    EXPECT_EQ(CountLines(run.err), 1) << run.err;
    EXPECT_EQ(Joined(Listing(work_)), Joined(before));
    if (c.outputExists) {
      EXPECT_EQ(ReadFile(Path("out.png")), "earlier");
    }
    EXPECT_EQ(ReadFile(Path("good.png")), good);
  }
}

TEST_F(HostTest, AFailedComparisonLeavesTheEarlierOutput) {
  WriteGood(Path("good.png"));
  WriteFile(Path("prev.png"), "earlier output");
  // A folder under a .png name cannot be written as a file, so writing the comparison there fails.
  fs::create_directory(Path("adir.png"));
  const std::vector<std::string> before = Listing(work_);
  const Outcome run =
      Host({"scale", Path("good.png"), Path("prev.png"), "--compare", Path("adir.png")});
  EXPECT_EQ(run.exit, 1);
  EXPECT_NE(run.err.find(Path("adir.png")), std::string::npos) << run.err;
  EXPECT_EQ(CountLines(run.err), 1) << run.err;
  EXPECT_EQ(ReadFile(Path("prev.png")), "earlier output");
  EXPECT_TRUE(fs::is_directory(Path("adir.png")));
  EXPECT_EQ(Joined(Listing(work_)), Joined(before)) << "no file left behind";

  // The other way round: the output cannot be written, the comparison's
  // earlier picture stays.
  WriteFile(Path("cmp.png"), "earlier comparison");
  const Outcome other =
      Host({"scale", Path("good.png"), Path("adir.png"), "--compare", Path("cmp.png")});
  EXPECT_EQ(other.exit, 1);
  EXPECT_EQ(ReadFile(Path("cmp.png")), "earlier comparison");
}

TEST_F(HostTest, ASignalRemovesEveryTemporaryFile) {
  // Enough work that the run is surely still writing when the signal comes.
  std::vector<std::string> args = {"scale"};
  ASSERT_TRUE(WritePng(Path("noise.png"), Noise(300)));
  for (int i = 0; i < 24; ++i) {
    const std::string name = Path("in" + std::to_string(i) + ".png");
    fs::copy_file(Path("noise.png"), name);
    args.push_back(name);
  }
  fs::create_directory(Path("out"));
  args.insert(args.end(), {"--times", "2", "-o", Path("out")});
  // All three signals share one output folder, so finished outputs from earlier rounds remain
  // there. Only dot-files are checked.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    const pid_t pid = Start(QUORVIX_HOST, args);
    ASSERT_GT(pid, 0);
    // Wait for the first temporary file, then a little longer so that
    // several are open.
    bool seen = false;
    // Polls the output folder every 0.5 ms, up to 60000 times (at least 30 s), until a dot-file
    // appears. Then 20 ms more lets further temporary files open.
    for (int i = 0; i < 60000 && !seen; ++i) {
      for (const std::string& name : Listing(Path("out"))) seen = seen || name[0] == '.';
      if (!seen) usleep(500);
    }
    usleep(20000);
    kill(pid, sig);
    const Outcome run = Wait(pid);
    EXPECT_TRUE(seen) << "the run ended before writing anything";
    // The run must end as killed by that signal: 143 for SIGTERM, 130 for SIGINT, 129 for SIGHUP.
    EXPECT_EQ(run.exit, 128 + sig) << run.err;
    for (const std::string& name : Listing(Path("out"))) {
      EXPECT_NE(name[0], '.') << "temporary file left: " << name;
    }
  }
}

TEST_F(HostTest, AFullDiskIsReportedWithTheSystemsReason) {
  // Larger than the limit below, however well it compresses.
  ASSERT_TRUE(WritePng(Path("big.png"), Noise(100)));
  WriteFile(Path("out.png"), "earlier output");

  // A file-size limit: the write fails with EFBIG (the tool ignores
  // SIGXFSZ; so does this process, for a tool that would not).
  {
    struct rlimit old;
    // The limit and the ignored SIGXFSZ are set in this process just before Start, so the child
    // inherits both. Both are restored right after, so this process can write files again.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    // Only the soft limit is lowered to 16384 bytes; the hard limit stays, so raising it back
    // afterwards is allowed.
    small.rlim_cur = 16384;
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const pid_t pid = Start(QUORVIX_HOST, {"scale", Path("big.png"), Path("out.png")});
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    const Outcome run = Wait(pid);
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE(run.err.find(strerror(EFBIG)), std::string::npos) << run.err;
    EXPECT_EQ(CountLines(run.err), 1) << run.err;
    EXPECT_EQ(ReadFile(Path("out.png")), "earlier output");
    // Only the input and the untouched earlier output remain in work_; the captured stdout and
    // stderr live in root_, outside it.
    EXPECT_EQ(Joined(Listing(work_)), "big.png out.png ");
  }

  // A small file system, where this process may mount one.
  const std::string small = root_ + "/small";
  fs::create_directory(small);
  // Mounting fails without the privilege to mount, and the test then ends here with the EFBIG part
  // as its only check.
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16k") != 0) {
    // The file-size limit above stood in for a full disk.
    return;
  }
  const Outcome run = Host({"scale", Path("big.png"), small + "/out.png"});
  // The listing is taken while the tmpfs is still mounted, since after umount2 the folder shows
  // the empty directory beneath it. MNT_DETACH unmounts even if something still holds the mount.
  const std::vector<std::string> left = Listing(small);
  umount2(small.c_str(), MNT_DETACH);
  EXPECT_EQ(run.exit, 1);
  EXPECT_NE(run.err.find(strerror(ENOSPC)), std::string::npos) << run.err;
  EXPECT_EQ(CountLines(run.err), 1) << run.err;
  EXPECT_EQ(Joined(left), "") << "no file left behind";
}

TEST_F(HostTest, MistakesAreToldInTheToolsOwnWords) {
  WriteGood(Path("a.png"));
  fs::create_directory(Path("sub"));
  WriteGood(Path("sub/b.png"));
  WriteFile(Path("file.png"), "a file, not a folder");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Each case must exit 2 with one line that contains its message. --times accepts numbers from 1
  // to 32 and refuses words, 33 and -1.
  const Case cases[] = {
      {{"frobnicate"}, "unknown command 'frobnicate': the commands are info, scale, bench"},
      {{}, "give a command: info, scale, bench"},
      {{"scale"}, "no images given"},
      {{"scale", "-o", Path("out")}, "no images given"},
      {{"scale", Path("a.png"), Path("b.png"), "--times", "abc"},
       "--times abc: expected a number of passes from 1 to 32"},
      {{"scale", Path("a.png"), Path("b.png"), "--times", "33"}, "from 1 to 32"},
      {{"scale", Path("a.png"), Path("b.png"), "--times", "-1"}, "from 1 to 32"},
      {{"bench", "--frames", "many"}, "--frames many: expected a number of frames"},
      // One error for the folder, not one per image.
      {{"scale", Path("a.png"), Path("sub/b.png"), "-o", Path("file.png")}, "not a folder"},
      // Output names say what the file is.
      {{"scale", Path("a.png"), Path("b.jpg")}, "name ending in .png"},
      {{"scale", Path("a.png"), Path("b")}, "name ending in .png"},
      {{"scale", Path("a.png"), Path("b.png"), "--compare", Path("c.gif")}, "name ending in .png"},
      {{"scale", "-", Path("sub/b.png"), "-o", Path("out")}, "standard input"},
      {{"scale", Path("a.png"), "-", "--compare", "-"}, "both go to standard output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    const std::vector<std::string> before = Listing(work_);
    const Outcome run = Host(c.args);
    EXPECT_EQ(run.exit, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(CountLines(run.err), 1) << run.err;
    // Phrases like these must not appear in any error; each case must be told only in the wording
    // checked above.
    for (const char* raw : {"required", "not in range", "not found", "ubcommand", "Could not convert"}) {
      EXPECT_EQ(run.err.find(raw), std::string::npos) << run.err;
    }
    EXPECT_EQ(Joined(Listing(work_)), Joined(before));
  }

  // Too many passes are counted as passes, not as a factor.
  const Outcome run = Host({"scale", Path("a.png"), Path("b.png"), "--times", "27"});
  // These arguments parse, so this is not a usage mistake: the run fails with exit 1.
  EXPECT_EQ(run.exit, 1);
  EXPECT_NE(run.err.find("after 27 passes (2^27 x)"), std::string::npos) << run.err;
}

TEST_F(HostTest, OutputFoldersAreMadeWithTheirParents) {
  WriteGood(Path("a.png"));
  const Outcome run = Host({"scale", Path("a.png"), "-o", Path("x/y/z")});
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(Joined(Listing(Path("x/y/z"))), "a.png ");
  // A trailing slash names the same folder, which now exists, and the run must still succeed.
  const Outcome again = Host({"scale", Path("a.png"), "-o", Path("x/y/z/")});
  EXPECT_EQ(again.exit, 0) << again.err;
}

TEST_F(HostTest, DashIsStandardInputAndOutput) {
  WriteGood(Path("a.png"));
  Image in, out;
  ASSERT_TRUE(ReadPng(Path("a.png"), &in));
  const Image want = Scale2x(in);

  // Start's third argument is the file given as standard input, so "-" reads a.png through the
  // stream.
  Outcome run = Wait(Start(QUORVIX_HOST, {"scale", "-", Path("b.png")}, Path("a.png")));
  ASSERT_EQ(run.exit, 0) << run.err;
  ASSERT_TRUE(ReadPng(Path("b.png"), &out));
  EXPECT_EQ(Difference(out, want), "");

  // On standard output only the image: no summary line in it.
  run = Wait(Start(QUORVIX_HOST, {"scale", "-", "-"}, Path("a.png")));
  ASSERT_EQ(run.exit, 0) << run.err;
  WriteFile(Path("piped.png"), run.out);
  ASSERT_TRUE(ReadPng(Path("piped.png"), &out)) << run.out.substr(0, 80);
  EXPECT_EQ(Difference(out, want), "");
  EXPECT_EQ(run.err, "");

  // The image goes to standard output and the comparison to a file; both must be written.
  run = Host({"scale", Path("a.png"), "-", "--compare", Path("cmp.png")});
  ASSERT_EQ(run.exit, 0) << run.err;
  WriteFile(Path("piped.png"), run.out);
  ASSERT_TRUE(ReadPng(Path("piped.png"), &out));
  EXPECT_EQ(Difference(out, want), "");
  EXPECT_TRUE(fs::exists(Path("cmp.png")));

  // A broken stream is reported as standard input's.
  run = Wait(Start(QUORVIX_HOST, {"scale", "-", Path("c.png")}, "/dev/null"));
  EXPECT_EQ(run.exit, 1);
  EXPECT_NE(run.err.find("standard input: empty"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(Path("c.png")));
}

TEST_F(HostTest, NoClobberNeverReplacesAFile) {
  WriteGood(Path("a.png"));
  WriteGood(Path("b.png"));
  const std::string b = ReadFile(Path("b.png"));
  // Without it the two-file form replaces the second file, as cp does.
  WriteFile(Path("old.png"), "earlier");
  // -n is the short form of --no-clobber, which the next case uses. An existing output makes the
  // run fail with exit 1 and is left as it was.
  Outcome run = Host({"scale", Path("a.png"), Path("old.png"), "-n"});
  EXPECT_EQ(run.exit, 1);
  EXPECT_NE(run.err.find("already exists"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(Path("old.png")), "earlier");

  // A comparison in the way: neither file is written.
  run = Host({"scale", Path("a.png"), Path("new.png"), "--compare", Path("old.png"), "--no-clobber"});
  EXPECT_EQ(run.exit, 1);
  EXPECT_FALSE(fs::exists(Path("new.png")));
  EXPECT_EQ(ReadFile(Path("old.png")), "earlier");

  // A batch writes what is new and leaves the rest.
  fs::create_directory(Path("out"));
  WriteFile(Path("out/b.png"), "earlier");
  // Exit 1 because one output was refused; a.png, new to out, is still written.
  run = Host({"scale", Path("a.png"), Path("b.png"), "-o", Path("out"), "-n"});
  EXPECT_EQ(run.exit, 1);
  EXPECT_EQ(ReadFile(Path("out/b.png")), "earlier");
  EXPECT_TRUE(fs::exists(Path("out/a.png")));
  EXPECT_EQ(Joined(Listing(Path("out"))), "a.png b.png ");

  // Without the flag the two-file form replaces b.png with a's enlargement.
  run = Host({"scale", Path("a.png"), Path("b.png")});
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_NE(ReadFile(Path("b.png")), b);
}

TEST_F(HostTest, ATerminalShowsPassesAndWriting) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    GTEST_SKIP() << "no pseudo-terminal here";
  }
  const std::string terminal = ptsname(master);
  // The terminal stays open on this side, so that what the tool wrote can
  // be read after it has gone.
  const int keep = open(terminal.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(keep, 0);
  // Reads everything waiting on the master side without blocking, so the loop ends as soon as no
  // data is left rather than waiting for more.
  const auto shown = [&] {
    std::string text;
    char buffer[4096];
    fcntl(master, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = read(master, buffer, sizeof(buffer))) > 0;) text.append(buffer, size_t(n));
    return text;
  };
  WriteGood(Path("a.png"));
  // Standard error goes to the pseudo-terminal, so the tool finds a terminal there; standard
  // output still goes to the stdout file.
  Outcome run = Wait(Start(QUORVIX_HOST, {"scale", Path("a.png"), Path("b.png"), "--times", "3"},
                           "/dev/null", terminal));
  std::string text = shown();
  EXPECT_EQ(run.exit, 0) << text;
  // 12x8 enlarged three times goes to 24x16, then 48x32, then 96x64, so the third pass reports
  // 48x32 to 96x64.
  for (const char* part : {"pass 1 of 3", "pass 3 of 3: 48x32 to 96x64", "writing " , "b.png: 0%"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
  }
  run = Wait(Start(QUORVIX_HOST, {"scale", Path("a.png"), Path("b.png"), "-o", Path("out")},
                   "/dev/null", terminal));
  text = shown();
  EXPECT_EQ(run.exit, 0) << text;
  // With -o the run is a batch of two images, shown as a 2/2 bar without pass lines.
  EXPECT_NE(text.find("2/2"), std::string::npos) << text;
  EXPECT_EQ(text.find("pass 1"), std::string::npos) << "a batch shows its bar only: " << text;
  close(keep);
  close(master);
}

TEST_F(HostTest, VersionQuietAndJobs) {
  Outcome run = Host({"--version"});
  EXPECT_EQ(run.exit, 0) << run.err;
  // Exactly one line: the program's name and the configured version.
  EXPECT_EQ(run.out, std::string("quorvix-host ") + QUORVIX_VERSION + "\n");

  WriteGood(Path("a.png"));
  WriteGood(Path("b.png"));
  WriteFile(Path("bad.png"), "not an image");
  // Quiet: nothing but errors.
  run = Host({"scale", Path("a.png"), Path("2x.png"), "-q"});
  EXPECT_EQ(run.exit, 0) << run.err;
  // With -q and a good image, nothing at all appears on either stream.
  EXPECT_EQ(run.out + run.err, "");
  // In a quiet batch the bad input's error still appears, and the good input is still written.
  run = Host({"scale", Path("a.png"), Path("bad.png"), "-o", Path("out"), "--quiet", "-j", "1"});
  EXPECT_EQ(run.exit, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(CountLines(run.err), 1) << run.err;
  EXPECT_NE(run.err.find("bad.png: not a PNG file"), std::string::npos) << run.err;
  EXPECT_TRUE(fs::exists(Path("out/a.png")));

  // 1 and 128 are the ends of the accepted range; 0, 129 and a word are refused with exit 2.
  for (const char* jobs : {"1", "3", "128"}) {
    run = Host({"scale", Path("a.png"), Path("b.png"), "-o", Path(std::string("j") + jobs), "-j", jobs});
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(Joined(Listing(Path(std::string("j") + jobs))), "a.png b.png ");
  }
  for (const char* jobs : {"0", "129", "four"}) {
    run = Host({"scale", Path("a.png"), "-o", Path("j"), "--jobs", jobs});
    EXPECT_EQ(run.exit, 2);
    EXPECT_NE(run.err.find("expected a number of images at a time from 1 to 128"), std::string::npos)
        << run.err;
  }
}

// A file's bytes from one chunk: its type, data and CRC ("" if absent).
std::string ChunkBytes(const std::string& png, const char* type) {
  // Takes type, data and CRC, length + 8 bytes from the type field, so two chunks compare equal
  // only when every byte matches. Two files that both lack the chunk also compare equal.
  const size_t at = FindChunk(png, type);
  return at == std::string::npos ? "" : png.substr(at + 4, BigEndian32(png, at) + 8);
}

TEST_F(HostTest, PaletteImagesStayIndexedWithTheirPalette) {
  const Frame sprite = MakeFrame(Pattern::kSprite, 21, 13);
  const Frame few = MakeFrame(Pattern::kFewColours, 19, 11);
  struct Case {
    const char* name;
    PngSpec spec;
  };
  // The 4-bit case has 6 palette entries for 4 codes, so the PLTE check below also covers entries
  // that no pixel uses.
  const Case cases[] = {
      {"8-bit, transparency", Palette(few, 8, {Rgba(255, 0, 0, 255), Rgba(255, 0, 0, 0), Rgba(0, 0, 255, 90)})},
      {"4-bit, more entries than used", Palette(sprite, 4, {Rgba(0, 0, 0, 255), Rgba(9, 9, 9, 255), Rgba(90, 160, 60, 255),
                                            Rgba(250, 250, 250, 255), Rgba(200, 40, 40, 255), Rgba(1, 2, 3, 255)})},
      {"2-bit interlaced", [&] { PngSpec s = Palette(sprite, 2, {Rgba(0, 0, 0, 0), Rgba(1, 1, 1, 255), Rgba(2, 2, 2, 255), Rgba(3, 3, 3, 255)});
         s.interlaced = true; return s; }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WritePng(Path("in.png"), c.spec));
    Image in, out;
    ASSERT_TRUE(ReadPng(Path("in.png"), &in));
    for (const char* times : {"1", "2"}) {
      SCOPED_TRACE(times);
      const Outcome run = Host({"scale", Path("in.png"), Path("out.png"), "--times", times});
      ASSERT_EQ(run.exit, 0) << run.err;
      ASSERT_TRUE(ReadPng(Path("out.png"), &out));
      EXPECT_EQ(Difference(out, times[0] == '1' ? Scale2x(in) : Scale2x(Scale2x(in))), "");
      const std::string before = ReadFile(Path("in.png")), after = ReadFile(Path("out.png"));
      EXPECT_EQ(out.colourType, SPNG_COLOR_TYPE_INDEXED);
      // Byte 24 is IHDR's bit depth. The output keeps the input's depth, palette and transparency
      // table exactly, at both 2x and 4x.
      EXPECT_EQ(after[24], c.spec.bitDepth) << "bit depth";
      EXPECT_EQ(ChunkBytes(after, "PLTE"), ChunkBytes(before, "PLTE"));
      EXPECT_EQ(ChunkBytes(after, "tRNS"), ChunkBytes(before, "tRNS"));
    }
  }
  // A lossy mode makes colours of its own: full colour then.
  ASSERT_TRUE(WritePng(Path("in.png"), cases[1].spec));
  const Outcome run = Host({"scale", Path("in.png"), Path("out.png"), "--pixels", "rgb565"});
  ASSERT_EQ(run.exit, 0) << run.err;
  Image out;
  ASSERT_TRUE(ReadPng(Path("out.png"), &out));
  EXPECT_EQ(out.colourType, SPNG_COLOR_TYPE_TRUECOLOR);
}

TEST_F(HostTest, ColourMetadataIsKeptAndThePhysicalSizeFollows) {
  const Frame sprite = MakeFrame(Pattern::kSprite, 12, 8);
  PngSpec withSrgb = Rgba8(sprite, [](uint16_t c) { return Rgba(uint8_t(c), 5, 6, 255); });
  // These sRGB, gAMA and cHRM chunks must reach the output byte for byte; only pHYs changes.
  withSrgb.chunks = [](spng_ctx* ctx) {
    spng_chrm_int chrm = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
    // pHYs fields: pixels per unit across, pixels per unit down, and the unit type, 1 being the
    // metre.
    spng_phys phys = {2835, 1417, 1};
    int err = spng_set_srgb(ctx, 1);
    if (err == 0) err = spng_set_gama_int(ctx, 45455);
    if (err == 0) err = spng_set_chrm_int(ctx, &chrm);
    if (err == 0) err = spng_set_phys(ctx, &phys);
    return err;
  };
  PngSpec withIccp = Palette(sprite, 8, {Rgba(0, 0, 0, 255), Rgba(9, 9, 9, 255), Rgba(90, 160, 60, 255), Rgba(250, 250, 250, 255)});
  // static so that the capture-less lambda below can refer to it, and it lives until the file is
  // written.
  static char profile[] = "a colour profile, kept as it is";
  withIccp.chunks = [](spng_ctx* ctx) {
    spng_iccp iccp = {};
    strcpy(iccp.profile_name, "Test profile");
    // sizeof counts the string's final NUL as part of the profile.
    iccp.profile_len = sizeof(profile);
    iccp.profile = profile;
    spng_phys phys = {0x20000000, 100, 0};  // grows past the chunk's 31 bits
    int err = spng_set_iccp(ctx, &iccp);
    if (err == 0) err = spng_set_phys(ctx, &phys);
    return err;
  };
  ASSERT_TRUE(WritePng(Path("srgb.png"), withSrgb));
  ASSERT_TRUE(WritePng(Path("iccp.png"), withIccp));

  Outcome run = Host({"scale", Path("srgb.png"), Path("out.png"), "--times", "2"});
  ASSERT_EQ(run.exit, 0) << run.err;
  std::string in = ReadFile(Path("srgb.png")), out = ReadFile(Path("out.png"));
  for (const char* type : {"sRGB", "gAMA", "cHRM"}) {
    EXPECT_NE(ChunkBytes(in, type), "") << type;
    EXPECT_EQ(ChunkBytes(out, type), ChunkBytes(in, type)) << type;
  }
  const size_t phys = FindChunk(out, "pHYs");
  ASSERT_NE(phys, std::string::npos);
  // --times 2 enlarges 4x, so pixels per metre grow 4x as well: 2835 becomes 11340. The data
  // fields start at phys + 8, and the unit is at phys + 16.
  EXPECT_EQ(BigEndian32(out, phys + 8), 2835u * 4);
  EXPECT_EQ(BigEndian32(out, phys + 12), 1417u * 4);
  EXPECT_EQ(out[phys + 16], 1) << "unit: metre";

  // With --times 3 the factor is 8, and 0x20000000 * 8 is 2^32, past the 31 bits PNG allows. So
  // pHYs must go while iCCP stays.
  run = Host({"scale", Path("iccp.png"), Path("out.png"), "--times", "3"});
  ASSERT_EQ(run.exit, 0) << run.err;
  in = ReadFile(Path("iccp.png"));
  out = ReadFile(Path("out.png"));
  EXPECT_NE(ChunkBytes(in, "iCCP"), "");
  EXPECT_EQ(ChunkBytes(out, "iCCP"), ChunkBytes(in, "iCCP"));
  EXPECT_EQ(ChunkBytes(out, "pHYs"), "") << "a size past 31 bits is dropped";
}

TEST_F(HostTest, ClearTransparentTakesHiddenColoursAsOne) {
  // Two colours under alpha 0 next to an opaque one: kept apart, they
  // change visible pixels of the enlargement.
  const Frame sprite = MakeFrame(Pattern::kSprite, 21, 13);
  const auto colour = [](uint16_t c) {
    return c == 0x0001 ? Rgba(10, 20, 30, 0) : c == 0xF800 ? Rgba(200, 20, 30, 0)
         : c == 0x03E0 ? Rgba(10, 20, 30, 255) : Rgba(200, 100, 50, 255);
  };
  ASSERT_TRUE(WritePng(Path("in.png"), Rgba8(sprite, colour)));
  Image in, exact, cleared;
  ASSERT_TRUE(ReadPng(Path("in.png"), &in));
  Image flattened = in;
  bool seen = false;
  uint32_t first = 0;
  // Every alpha-0 pixel is replaced by the first alpha-0 pixel in row order, merging the two
  // hidden colours into one. The result is the input that --clear-transparent is expected to scale
  // like.
  for (uint32_t& p : flattened.pixels) {
    if ((p >> 24) == 0) {
      if (!seen) first = p;
      seen = true;
      p = first;
    }
  }
  ASSERT_NE(Difference(Scale2x(in), Scale2x(flattened)), "") << "the fixture must show the difference";

  Outcome run = Host({"scale", Path("in.png"), Path("exact.png")});
  ASSERT_EQ(run.exit, 0) << run.err;
  ASSERT_TRUE(ReadPng(Path("exact.png"), &exact));
  EXPECT_EQ(Difference(exact, Scale2x(in)), "") << "exact stays the default";
  run = Host({"scale", Path("in.png"), Path("cleared.png"), "--clear-transparent"});
  ASSERT_EQ(run.exit, 0) << run.err;
  ASSERT_TRUE(ReadPng(Path("cleared.png"), &cleared));
  EXPECT_EQ(Difference(cleared, Scale2x(flattened)), "");
}

TEST_F(HostTest, RecursiveMirrorsFolderTreesUnderTheOutput) {
  fs::create_directories(Path("art/sub/deeper"));
  fs::create_directories(Path("more"));
  WriteGood(Path("art/a.png"));
  WriteGood(Path("art/sub/b.png"));
  // An upper-case extension still counts as an image. notes.txt does not, and is skipped.
  WriteGood(Path("art/sub/deeper/c.PNG"));
  WriteGood(Path("more/d.png"));
  WriteFile(Path("art/notes.txt"), "not an image");
  Image good;
  ASSERT_TRUE(ReadPng(Path("art/a.png"), &good));

  // The output folder inside the tree: a second run must not take the
  // first run's results as inputs.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    // art/big lies inside art, yet both runs must report the same 4 images, so the first run's
    // outputs are not taken as inputs on the second.
    const Outcome result = Host({"scale", "-r", Path("art"), Path("more"), "-o", Path("art/big")});
    ASSERT_EQ(result.exit, 0) << result.err;
    EXPECT_NE(result.out.find("4 of 4 images"), std::string::npos) << result.out;
  }
  std::vector<std::string> written;
  for (const auto& entry : fs::recursive_directory_iterator(Path("art/big"))) {
    // Paths relative to art/big show the mirrored tree: art's subfolders keep their places, and
    // more/d.png lands at the top beside a.png.
    if (entry.is_regular_file()) written.push_back(entry.path().lexically_relative(Path("art/big")));
  }
  std::sort(written.begin(), written.end());
  EXPECT_EQ(Joined(written), "a.png d.png sub/b.png sub/deeper/c.PNG ");
  Image out;
  ASSERT_TRUE(ReadPng(Path("art/big/sub/deeper/c.PNG"), &out));
  EXPECT_EQ(Difference(out, Scale2x(good)), "");

  // Mistakes: no output folder, two trees writing the same file, nothing found.
  fs::create_directories(Path("other"));
  // other/a.png would land on the same output file as art/a.png, and empty holds no image.
  WriteGood(Path("other/a.png"));
  fs::create_directories(Path("empty"));
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"scale", "-r", Path("art")},
           {"scale", "-r", Path("art"), Path("other"), "-o", Path("out")},
           {"scale", "-r", Path("empty"), "-o", Path("out")}}) {
    SCOPED_TRACE(Joined(args));
    const Outcome result = Host(args);
    EXPECT_EQ(result.exit, 2);
    EXPECT_EQ(CountLines(result.err), 1) << result.err;
    // None of the refused runs may create the output folder.
    EXPECT_FALSE(fs::exists(Path("out")));
  }
}

// ---------------------------------------------------------------- GIF

// A GIF as stored: frames placed on the canvas, with their own colour
// tables or the global one, and how each is shown.
struct GifSpecFrame {
  // The frame's place and size on the canvas. indices holds width * height colour indices row by
  // row, top row first, even for an interlaced frame.
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<uint8_t> indices;
  std::vector<uint32_t> colours;  // local table (RGB, alpha ignored); empty: global
  // Delay in hundredths of a second, as GIF stores it.
  int delay = 0;
  // What happens to the frame's area before the next frame is drawn; by default it stays.
  int disposal = DISPOSE_DO_NOT;
  // The index drawn as see-through, or none.
  int transparent = NO_TRANSPARENT_COLOR;
  bool interlaced = false;
};

struct GifSpec {
  int width = 0, height = 0;
  std::vector<uint32_t> colours;  // global table
  int loopCount = -1;             // -1: no NETSCAPE2.0 block
  std::vector<GifSpecFrame> frames;
};

// GIF colour tables hold a power-of-two number of entries, at least 2, so the size doubles until
// it fits: 3 colours give 4 entries and 200 give 256. Unused entries are black, and alpha is
// dropped.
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

bool WriteGif(const std::string& path, const GifSpec& spec) {
  int err = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &err);
  if (gif == nullptr) return false;
  // GIF89a is needed for the graphics control and application extensions written below.
  EGifSetGifVersion(gif, true);
  ColorMapObject* global = spec.colours.empty() ? nullptr : MakeColourMap(spec.colours);
  // Colour resolution 8 and background index 0. The global table is optional, and empty
  // spec.colours means none.
  bool ok = EGifPutScreenDesc(gif, spec.width, spec.height, 8, 0, global) == GIF_OK;
  if (global != nullptr) GifFreeMapObject(global);
  if (ok && spec.loopCount >= 0) {
    // The data sub-block of NETSCAPE2.0: id 1, then the loop count as 16 bits, low byte first, so
    // loopCount 0 gives {1, 0, 0}.
    const GifByteType loop[3] = {1, GifByteType(spec.loopCount & 0xFF), GifByteType(spec.loopCount >> 8)};
    ok = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK &&
         EGifPutExtensionBlock(gif, 3, loop) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;
  }
  for (const GifSpecFrame& f : spec.frames) {
    if (!ok) break;
    // Each frame gets its own graphics control extension, with delay, disposal and transparent
    // index, written just before its image descriptor.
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
      // The four passes take rows 0, 8, 16 and on, then 4, 12 and on, then 2, 6, 10 and on, then
      // the odd rows. A 13-row frame is written as 0 8 4 12 2 6 10 1 3 5 7 9 11.
      const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (int y = start[pass]; y < f.height; y += step[pass]) rows.push_back(y);
      }
    } else {
      for (int y = 0; y < f.height; ++y) rows.push_back(y);
    }
    for (int y : rows) {
      if (!ok) break;
      // The row is taken by y from indices in display order, so the pass order above decides only
      // the order of writing.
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
  // Closing writes the trailer and frees `gif`. The result is true only if closing and every
  // earlier step worked.
  return EGifCloseFile(gif, &err) == GIF_OK && ok;
}

// A GIF as a viewer shows it: each frame composited on a canvas that
// starts transparent, with the delays and the loop count.
struct Shown {
  std::vector<Image> frames;
  std::vector<int> delays;
  int loopCount = -1;
};

// DGifSlurp reads every frame and its extensions into memory before anything is drawn. If it
// fails, the file is closed and false is returned.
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
  // The canvas starts fully transparent, so pixels that no frame has drawn compare as transparent
  // black.
  canvas.pixels.assign(size_t{canvas.width} * canvas.height, Rgba(0, 0, 0, 0));
  const auto blocks = [&](const SavedImage& image) {
    // A NETSCAPE2.0 header block is followed by its data block, so b + 1 must exist. In the data
    // block, byte 0 is the sub-block id and bytes 1 and 2 hold the loop count, low byte first;
    // loopCount stays -1 when no such block is found.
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
    // Defaults for a frame without a graphics control extension: no delay and no transparent
    // index.
    GraphicsControlBlock gcb = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    DGifSavedExtensionToGCB(gif, i, &gcb);
    const GifImageDesc& d = image.ImageDesc;
    // A frame's own table wins over the global one.
    const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
    // The canvas as it was before this frame, needed to undo the frame for DISPOSE_PREVIOUS.
    const Image before = canvas;
    for (int y = 0; y < d.Height; ++y) {
      for (int x = 0; x < d.Width; ++x) {
        const int index = image.RasterBits[y * d.Width + x];
        // Transparent pixels leave the canvas as it was, so earlier frames show through them.
        if (index == gcb.TransparentColor) continue;
        const GifColorType& c = map->Colors[index];
        canvas.pixels[size_t(d.Top + y) * canvas.width + size_t(d.Left + x)] = Rgba(c.Red, c.Green, c.Blue, 255);
      }
    }
    // The frame is recorded as shown, before its disposal; disposal changes only what the next
    // frame is drawn on.
    shown->frames.push_back(canvas);
    shown->delays.push_back(gcb.DelayTime);
    // Background disposal clears the frame's area to transparent, and previous disposal puts back
    // what was there before; other modes leave the frame in place.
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

// An animation that uses what GIF encoders do: a full first frame, a
// smaller second one with its own colours over a transparent index, a
// third interlaced one after the second was cleared to the background.
GifSpec Animation() {
  GifSpec spec;
  spec.width = 24;
  spec.height = 16;
  spec.colours = {Rgba(0, 0, 0, 255), Rgba(250, 250, 250, 255), Rgba(200, 40, 40, 255), Rgba(40, 40, 200, 255)};
  spec.loopCount = 0;
  const Frame sprite = MakeFrame(Pattern::kSprite, 24, 16);
  std::map<uint16_t, uint8_t> index;
  GifSpecFrame first;
  first.width = 24;
  first.height = 16;
  // Sprite codes, numbered in order of appearance, index the four global colours. This frame
  // covers the whole 24x16 canvas.
  for (uint16_t c : sprite.pixels) first.indices.push_back(index.emplace(c, uint8_t(index.size())).first->second);
  first.delay = 10;
  GifSpecFrame second;
  second.left = 5;
  second.top = 3;
  second.width = 9;
  second.height = 7;
  second.colours = {Rgba(10, 200, 10, 255), Rgba(0, 0, 0, 255), Rgba(255, 255, 0, 255)};
  // Index 1 of its own table is transparent, so wherever c % 3 is 1 the first frame shows through.
  second.transparent = 1;
  const Frame few = MakeFrame(Pattern::kFewColours, 9, 7);
  for (uint16_t c : few.pixels) second.indices.push_back(uint8_t(c % 3));
  second.delay = 20;
  // Cleared to transparent after it is shown, so the third frame is drawn over a hole where this
  // frame was.
  second.disposal = DISPOSE_BACKGROUND;
  GifSpecFrame third;
  third.left = 2;
  third.top = 1;
  third.width = 20;
  third.height = 13;
  third.interlaced = true;
  // Uses the global table with index 0 transparent. The first diagonal code met is numbered 0, so
  // it is left undrawn.
  third.transparent = 0;
  const Frame lines = MakeFrame(Pattern::kDiagonals, 20, 13);
  std::map<uint16_t, uint8_t> lineIndex;
  for (uint16_t c : lines.pixels) third.indices.push_back(lineIndex.emplace(c, uint8_t(lineIndex.size())).first->second);
  third.delay = 30;
  spec.frames = {first, second, third};
  return spec;
}

TEST_F(HostTest, GifAnimationsKeepEveryFrameTheirTimingAndLoop) {
  ASSERT_TRUE(WriteGif(Path("anim.gif"), Animation()));
  Shown in;
  ASSERT_TRUE(ReadGif(Path("anim.gif"), &in));
  ASSERT_EQ(in.frames.size(), 3u);
  for (const char* times : {"1", "2"}) {
    SCOPED_TRACE(times);
    const Outcome run = Host({"scale", Path("anim.gif"), Path("big.gif"), "--times", times});
    ASSERT_EQ(run.exit, 0) << run.err;
    Shown out;
    ASSERT_TRUE(ReadGif(Path("big.gif"), &out));
    ASSERT_EQ(out.frames.size(), 3u);
    // The input's delays and loop count 0 must survive. Each shown frame must equal Scale2x of the
    // input's shown frame, once or twice.
    EXPECT_EQ(out.delays, in.delays);
    EXPECT_EQ(out.loopCount, 0);
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const Image want = times[0] == '1' ? Scale2x(in.frames[i]) : Scale2x(Scale2x(in.frames[i]));
      EXPECT_EQ(Difference(out.frames[i], want), "");
    }
  }
  // Frames whose colours together pass 256: a colour table for each.
  GifSpec many;
  many.width = 20;
  many.height = 12;
  for (int f = 0; f < 2; ++f) {
    GifSpecFrame frame;
    frame.width = 20;
    frame.height = 12;
    // Each frame has a 200-colour table, and green differs between the two frames (0 and 100), so
    // together the tables hold 400 colours.
    for (int i = 0; i < 200; ++i) frame.colours.push_back(Rgba(uint8_t(i), uint8_t(f * 100), uint8_t(i / 2), 255));
    const Frame noise = MakeFrame(Pattern::kFewColours, 20, 12, uint32_t(f + 7));
    for (size_t i = 0; i < noise.pixels.size(); ++i) frame.indices.push_back(uint8_t((noise.pixels[i] + i / 7) % 200));
    frame.delay = 5 + f;
    many.frames.push_back(frame);
  }
  ASSERT_TRUE(WriteGif(Path("many.gif"), many));
  Shown manyIn, manyOut;
  ASSERT_TRUE(ReadGif(Path("many.gif"), &manyIn));
  Outcome run = Host({"scale", Path("many.gif"), Path("many-2x.gif")});
  ASSERT_EQ(run.exit, 0) << run.err;
  ASSERT_TRUE(ReadGif(Path("many-2x.gif"), &manyOut));
  ASSERT_EQ(manyOut.frames.size(), 2u);
  EXPECT_EQ(manyOut.delays, manyIn.delays);
  // many has no NETSCAPE2.0 block, and the output must not gain one.
  EXPECT_EQ(manyOut.loopCount, -1);
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(Difference(manyOut.frames[i], Scale2x(manyIn.frames[i])), "") << i;

  // An animation is not one PNG.
  run = Host({"scale", Path("anim.gif"), Path("big.png"), "--format", "png"});
  // --format png asks for a single PNG, which a 3-frame animation cannot become: exit 1 and no
  // file.
  EXPECT_EQ(run.exit, 1);
  EXPECT_NE(run.err.find("animated GIF (3 frames)"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(Path("big.png")));
}

TEST_F(HostTest, AStillGifGivesAGifOrAPng) {
  GifSpec still = Animation();
  still.frames.resize(1);
  // Only the first frame is kept, with index 2 transparent and no loop block.
  still.frames[0].transparent = 2;
  still.loopCount = -1;
  ASSERT_TRUE(WriteGif(Path("still.gif"), still));
  Shown in;
  ASSERT_TRUE(ReadGif(Path("still.gif"), &in));
  const Image want = Scale2x(in.frames[0]);

  Outcome run = Host({"scale", Path("still.gif"), Path("big.gif")});
  ASSERT_EQ(run.exit, 0) << run.err;
  Shown out;
  ASSERT_TRUE(ReadGif(Path("big.gif"), &out));
  ASSERT_EQ(out.frames.size(), 1u);
  EXPECT_EQ(out.loopCount, -1);
  EXPECT_EQ(Difference(out.frames[0], want), "");

  run = Host({"scale", Path("still.gif"), Path("big.png"), "--format", "png"});
  ASSERT_EQ(run.exit, 0) << run.err;
  Image png;
  ASSERT_TRUE(ReadPng(Path("big.png"), &png));
  EXPECT_EQ(Difference(png, want), "");

  // Through a pipe, and into a folder (named .png with --format png).
  run = Wait(Start(QUORVIX_HOST, {"scale", "-", "-"}, Path("still.gif")));
  ASSERT_EQ(run.exit, 0) << run.err;
  WriteFile(Path("piped.gif"), run.out);
  Shown piped;
  ASSERT_TRUE(ReadGif(Path("piped.gif"), &piped));
  EXPECT_EQ(Difference(piped.frames.at(0), want), "");
  // Into a folder with --format png, the output takes the input's base name with .png.
  run = Host({"scale", Path("still.gif"), "-o", Path("out"), "--format", "png"});
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(Joined(Listing(Path("out"))), "still.png ");

  // Names that say another format, and damage.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"scale", Path("still.gif"), Path("x.png")},
           {"scale", Path("still.gif"), Path("x.gif"), "--format", "png"}}) {
    // An output name whose extension disagrees with the chosen format is a usage mistake, refused
    // with exit 2.
    SCOPED_TRACE(Joined(args));
    EXPECT_EQ(Host(args).exit, 2);
  }
  const std::string bytes = ReadFile(Path("still.gif"));
  // Half the file: reading it fails, and nothing is written.
  WriteFile(Path("cut.gif"), bytes.substr(0, bytes.size() / 2));
  run = Host({"scale", Path("cut.gif"), Path("x.gif")});
  EXPECT_EQ(run.exit, 1);
  EXPECT_NE(run.err.find("corrupt GIF"), std::string::npos) << run.err;
  EXPECT_EQ(CountLines(run.err), 1) << run.err;
  EXPECT_FALSE(fs::exists(Path("x.gif")));
}

TEST_F(HostTest, WithoutPluginTheInstalledModuleIsFound) {
  // The program alone: no module beside it, none below its prefix.
  fs::create_directories(root_ + "/tree/bin");
  const std::string program = root_ + "/tree/bin/quorvix-host";
  fs::copy_file(QUORVIX_HOST, program);
  // A module already installed in the configured folder would be found even from this copy, so the
  // failure is checked only when there is none.
  const bool installedHere = fs::exists(std::string(QUORVIX_PLUGIN_DIR) + "/Quorvix.rpi");
  // The copy sits in a bare tree, so unless a module is installed, the failure must name --plugin
  // and the folder searched.
  Outcome run = Spawn(program.c_str(), {"info"});
  if (!installedHere) {
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE(run.err.find("--plugin"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(QUORVIX_PLUGIN_DIR), std::string::npos) << run.err;
    EXPECT_EQ(CountLines(run.err), 1) << run.err;
  }

  // An installed tree, wherever it was moved to: bin/ and the plugin folder
  // (when that is configured below the prefix).
  if (std::string(QUORVIX_PLUGIN_SUBDIR).empty()) return;
  // The plugin folder placed under the copy's tree as it would be under an installed prefix.
  const std::string plugins = root_ + "/tree/" + QUORVIX_PLUGIN_SUBDIR;
  fs::create_directories(plugins);
  fs::copy_file(QUORVIX_MODULE, plugins + "/Quorvix.rpi");
  run = Spawn(program.c_str(), {"info"});
  EXPECT_EQ(run.exit, 0) << run.err;
  if (!installedHere) {
    EXPECT_NE(run.out.find(plugins), std::string::npos) << run.out;
  }
  EXPECT_NE(run.out.find("Quorvix (Dovane)"), std::string::npos) << run.out;

  // Beside the program comes first.
  fs::copy_file(STUB_REFUSING_MODULE, root_ + "/tree/bin/Quorvix.rpi");
  // The stub beside the program is chosen over the tree's plugin folder, so info names the stub.
  run = Spawn(program.c_str(), {"info"});
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_NE(run.out.find("Stub"), std::string::npos) << run.out;
}

TEST_F(HostTest, AClosedPipeLeavesNoTemporaryFile) {
  // The comparison goes to a pipe nobody reads; the image's file is pending.
  ASSERT_TRUE(WritePng(Path("noise.png"), Noise(200)));
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // The read end is closed before the spawn, so nothing reads the pipe and the tool's first write
  // to standard output raises SIGPIPE.
  close(ends[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Standard output is the pipe's write end; errors go to /dev/null.
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const std::string out = Path("out.png");
  const std::string in = Path("noise.png");
  const char* argv[] = {QUORVIX_HOST, "scale", in.c_str(), out.c_str(), "--compare", "-", nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, QUORVIX_HOST, &actions, nullptr, const_cast<char**>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end is closed, leaving the child as the pipe's only writer.
  close(ends[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  const int exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // The tool must die by SIGPIPE, not exit with a status of its own.
  EXPECT_EQ(exit, 128 + SIGPIPE);
  EXPECT_EQ(Joined(Listing(work_)), "noise.png ") << "no output, no temporary file";
}

}  // namespace

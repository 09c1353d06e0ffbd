// Exact mode at full depth: 16-bit PNGs enlarged and written at 16 bits a
// channel, images of more colours than 16-bit codes coded a band of rows at
// a time, and an output of few colours written as a palette image.
#include <spng.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "host_fixture.h"
#include "images.h"
#include "png_files.h"

namespace hosttest {
namespace {

// A 16-bit image of a test pattern whose colours differ only in their low
// bytes: read at 8 bits, every pixel is the same colour.
PngSpec LowBytesOnly(uint8_t colourType, uint32_t width, uint32_t height) {
  const Frame frame = MakeFrame(Pattern::kSprite, width, height);
  PngSpec spec;
  spec.colourType = colourType;
  spec.bitDepth = 16;
  spec.width = width;
  spec.height = height;
  const size_t channels = colourType == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ? 4
                          : colourType == SPNG_COLOR_TYPE_TRUECOLOR     ? 3
                                                                        : 2;  // grey and alpha
  for (uint16_t code : frame.pixels) {
    const uint8_t low = uint8_t(code * 37);
    const uint16_t s[4] = {uint16_t(0x4000 | low), uint16_t(0x8000 | uint8_t(low + 1)),
                           uint16_t(0xC000 | uint8_t(low * 3)), uint16_t(0xFF00 | low)};
    uint16_t sample[4];
    memcpy(sample, s, sizeof(s));
    if (channels == 2) sample[1] = s[3];
    const uint8_t* b = reinterpret_cast<const uint8_t*>(sample);
    spec.rows.insert(spec.rows.end(), b, b + 2 * channels);
  }
  return spec;
}

TEST_F(HostTest, SixteenBitImagesStaySixteenBitAndExact) {
  struct Case {
    const char* name;
    PngSpec spec;
    std::vector<std::string> extra;
  };
  const Case cases[] = {
      {"rgba", LowBytesOnly(SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 23, 17), {}},
      {"rgb", LowBytesOnly(SPNG_COLOR_TYPE_TRUECOLOR, 23, 17), {}},
      {"grey with alpha", LowBytesOnly(SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 23, 17), {}},
      {"rgba, two passes", LowBytesOnly(SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 23, 17), {"--times", "2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WritePng(Path("in.png"), c.spec));
    DeepImage in;
    ASSERT_TRUE(ReadPng16(Path("in.png"), &in));
    // The test means something only if the high bytes alone merge colours.
    Image narrow;
    ASSERT_TRUE(ReadPng(Path("in.png"), &narrow));
    ASSERT_EQ(std::set<uint32_t>(narrow.pixels.begin(), narrow.pixels.end()).size(), 1u);
    ASSERT_GT(std::set<uint64_t>(in.pixels.begin(), in.pixels.end()).size(), 2u);

    std::vector<std::string> args = {"scale", "-f", Path("in.png"), Path("out.png"), "--compare",
                                     Path("compare.png")};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Outcome run = Host(args);
    ASSERT_EQ(run.exit, 0) << run.err;
    DeepImage want = Scale2x(in);
    if (!c.extra.empty()) want = Scale2x(want);
    DeepImage out, picture;
    ASSERT_TRUE(ReadPng16(Path("out.png"), &out));
    EXPECT_EQ(out.bitDepth, 16);
    EXPECT_EQ(Difference(out, want), "");
    // The comparison's right half is the output, at the same depth.
    ASSERT_TRUE(ReadPng16(Path("compare.png"), &picture));
    EXPECT_EQ(picture.bitDepth, 16);
    DeepImage right;
    right.width = out.width;
    right.height = out.height;
    for (uint32_t y = 0; y < picture.height; ++y) {
      const uint64_t* row = &picture.pixels[size_t{y} * picture.width + picture.width - out.width];
      right.pixels.insert(right.pixels.end(), row, row + out.width);
    }
    EXPECT_EQ(Difference(right, out), "");
  }
}

// An image of tiles 3 pixels wide and 5 tall, each drawn at random in four
// colours of its own: more colours than 16-bit codes, and within a tile
// the equal neighbours that the rule acts on, row after row across the
// bands' edges.
PngSpec ManyColours(uint32_t side, bool alpha) {
  Lcg random(7);
  PngSpec spec;
  spec.colourType = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spec.width = side;
  spec.height = side;
  for (uint32_t y = 0; y < side; ++y) {
    for (uint32_t x = 0; x < side; ++x) {
      const uint32_t tile = y / 5 * side + x / 3, pick = random.Next() % 4;
      const uint8_t rgba[4] = {uint8_t(tile), uint8_t(tile >> 8), uint8_t(tile >> 16 | pick << 4),
                               uint8_t(alpha && pick == 0 ? 0 : 255)};
      spec.rows.insert(spec.rows.end(), rgba, rgba + 4);
    }
  }
  return spec;
}

TEST_F(HostTest, MoreColoursThanCodesAreEnlargedExactlyBandByBand) {
  struct Case {
    const char* name;
    PngSpec spec;
    unsigned times;
    bool clearTransparent;
  };
  const Case cases[] = {
      {"opaque, one pass", ManyColours(610, false), 1, false},
      {"with transparency, one pass", ManyColours(610, true), 1, false},
      {"with transparency, --clear-transparent", ManyColours(610, true), 1, true},
      {"opaque, two passes", ManyColours(610, false), 2, false},
      {"opaque, three passes", ManyColours(610, false), 3, false},
      // Five rows of it hold more than 65536 colours, three do not.
      {"14000 wide, a colour each pixel, two passes", [] {
         PngSpec s;
         s.colourType = SPNG_COLOR_TYPE_TRUECOLOR;
         s.width = 14000;
         s.height = 6;
         for (uint32_t i = 0; i < 14000 * 6; ++i) s.rows.insert(s.rows.end(), {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)});
         return s; }(), 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WritePng(Path("in.png"), c.spec));
    Image in;
    ASSERT_TRUE(ReadPng(Path("in.png"), &in));
    ASSERT_GT(std::set<uint32_t>(in.pixels.begin(), in.pixels.end()).size(), 70000u);
    // One pass also writes the comparison, whose halves decode each band
    // with its own codes too.
    std::vector<std::string> args = {"scale", "-f", Path("in.png"), Path("out.png"), "--times",
                                     std::to_string(c.times)};
    if (c.times == 1) args.insert(args.end(), {"--compare", Path("compare.png")});
    if (c.clearTransparent) args.push_back("--clear-transparent");
    const Outcome run = Host(args);
    ASSERT_EQ(run.exit, 0) << run.err;
    // With --clear-transparent every fully transparent pixel takes the
    // first one's colour, in every band.
    Image source = in;
    const auto clear = [](uint32_t p) { return (p >> 24) == 0; };  // little-endian: alpha on top
    const auto first = std::find_if(in.pixels.begin(), in.pixels.end(), clear);
    if (c.clearTransparent) std::replace_if(source.pixels.begin(), source.pixels.end(), clear, *first);
    Image want = source;
    for (unsigned pass = 0; pass < c.times; ++pass) want = Scale2x(want);
    Image out;
    ASSERT_TRUE(ReadPng(Path("out.png"), &out));
    EXPECT_EQ(Difference(out, want), "");
    if (c.times != 1) continue;
    Image picture;
    ASSERT_TRUE(ReadPng(Path("compare.png"), &picture));
    EXPECT_EQ(Difference(Crop(picture, 0, out.width), Nearest(source, 2)), "");
    EXPECT_EQ(Difference(Crop(picture, picture.width - out.width, out.width), out), "");
  }
  // Bands follow the rows, so wrapped edges and tiles, whose frames meet
  // rows far apart, are refused in one line rather than coded wrongly.
  ASSERT_TRUE(WritePng(Path("in.png"), cases[0].spec));
  for (const std::vector<std::string>& layout :
       {std::vector<std::string>{"--edges", "wrap"}, std::vector<std::string>{"--tile", "61x61"}}) {
    std::vector<std::string> args = {"scale", Path("in.png"), Path("laid-out.png")};
    args.insert(args.end(), layout.begin(), layout.end());
    const Outcome run = Host(args);
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE(run.err.find("too many for exact mode with --edges wrap or --tile"), std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(Path("laid-out.png")));
  }
}

TEST_F(HostTest, AnOutputOfFewColoursIsAPaletteImage) {
  // Colours: the first `count` of a list with transparent and translucent
  // ones among opaque ones.
  const auto colour = [](uint32_t i) {
    return Rgba(uint8_t(i * 7), uint8_t(i >> 8), uint8_t(i), i % 4 == 1 ? 0 : i % 4 == 2 ? 128 : 255);
  };
  struct Case {
    uint32_t colours;
    bool alpha;
    int colourType, bitDepth;
  };
  const Case cases[] = {
      {2, true, SPNG_COLOR_TYPE_INDEXED, 1},
      {3, false, SPNG_COLOR_TYPE_INDEXED, 2},
      {16, true, SPNG_COLOR_TYPE_INDEXED, 4},
      {256, true, SPNG_COLOR_TYPE_INDEXED, 8},
      {257, true, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8},
      {257, false, SPNG_COLOR_TYPE_TRUECOLOR, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.colours) + (c.alpha ? " colours with alpha" : " opaque colours"));
    // A sprite over a background of every colour in turn, a run each.
    const Frame sprite = MakeFrame(Pattern::kSprite, 48, 40);
    PngSpec spec = Rgba8(sprite, [&, i = uint32_t{0}](uint16_t code) mutable {
      const bool background = code == sprite.pixels[0];
      const uint32_t rgba = background ? colour(i++ / 2 % c.colours) : colour(c.colours - 1);
      return c.alpha ? rgba : rgba | 0xFF000000u;  // little-endian: alpha in the top byte
    });
    ASSERT_TRUE(WritePng(Path("in.png"), spec));
    Image in;
    ASSERT_TRUE(ReadPng(Path("in.png"), &in));
    ASSERT_EQ(std::set<uint32_t>(in.pixels.begin(), in.pixels.end()).size(), c.colours);
    const Outcome run = Host({"scale", "-f", Path("in.png"), Path("out.png")});
    ASSERT_EQ(run.exit, 0) << run.err;
    Image out;
    ASSERT_TRUE(ReadPng(Path("out.png"), &out));
    EXPECT_EQ(Difference(out, Scale2x(in)), "");
    EXPECT_EQ(out.colourType, c.colourType);
    EXPECT_EQ(out.bitDepth, c.bitDepth);
    // Transparency travels in tRNS, which only an image with alpha has.
    EXPECT_EQ(ChunkBytes(ReadFile(Path("out.png")), "tRNS").empty(),
              !c.alpha || c.colourType != SPNG_COLOR_TYPE_INDEXED);
  }
}

}  // namespace
}  // namespace hosttest

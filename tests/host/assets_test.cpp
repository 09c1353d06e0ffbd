// Game assets: textures whose edges wrap so that they stay tileable
// (--edges wrap), sprite sheets whose tiles are enlarged each on its own
// (--tile, --tile-spacing, --tile-margin), and the note that points to
// --clear-transparent when transparent pixels can change what is shown.
#include <string.h>

#include "frames.h"
#include "gif_files.h"
#include "host_fixture.h"
#include "images.h"
#include "png_files.h"

namespace hosttest {
namespace {

// A PNG of any RGBA image.
bool WriteImage(const std::string& path, const Image& image) {
  PngSpec spec;
  spec.colourType = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spec.width = image.width;
  spec.height = image.height;
  spec.rows.resize(image.pixels.size() * 4);
  memcpy(spec.rows.data(), image.pixels.data(), spec.rows.size());
  return WritePng(path, spec);
}

// An image of a test pattern's codes, each code its own colour.
Image Coloured(const Frame& frame) {
  Image image;
  image.width = frame.width;
  image.height = frame.height;
  for (uint16_t c : frame.pixels) {
    image.pixels.push_back(Rgba(uint8_t(c * 37), uint8_t(c >> 8), uint8_t(c * 11 + 5), 255));
  }
  return image;
}

// The part of an image from (x, y), width x height.
Image Part(const Image& in, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  Image out;
  out.width = width;
  out.height = height;
  for (uint32_t row = y; row < y + height; ++row) {
    const auto from = in.pixels.begin() + static_cast<ptrdiff_t>(size_t{row} * in.width + x);
    out.pixels.insert(out.pixels.end(), from, from + width);
  }
  return out;
}

// The image repeated `across` times side by side and `down` times.
Image Repeated(const Image& in, uint32_t across, uint32_t down) {
  Image out;
  out.width = in.width * across;
  out.height = in.height * down;
  for (uint32_t y = 0; y < out.height; ++y) {
    for (uint32_t x = 0; x < out.width; ++x) {
      out.pixels.push_back(in.pixels[size_t{y % in.height} * in.width + x % in.width]);
    }
  }
  return out;
}

Image Passes(Image image, unsigned times) {
  for (unsigned i = 0; i < times; ++i) image = Scale2x(image);
  return image;
}

// What wrapped edges give: the middle of the plain enlargement of the
// image repeated 3x3, where every pixel's neighbours beyond the image's
// edges are the opposite edge's (the repeated edges of the plain
// enlargement reach less than two source pixels in, whatever the passes).
Image WrappedPasses(const Image& in, unsigned times) {
  return Part(Passes(Repeated(in, 3, 3), times), in.width << times, in.height << times,
              in.width << times, in.height << times);
}

TEST_F(HostTest, WrappedEdgesMeetTheOppositeEdge) {
  // A diagonal line that runs on across the edges when the image repeats:
  //   K . .
  //   . . K
  //   . K .
  const uint32_t k = Rgba(0, 0, 0, 255), w = Rgba(255, 255, 255, 255);
  Image in;
  in.width = in.height = 3;
  for (const char* row : {"K..", "..K", ".K."}) {
    for (const char* c = row; *c != '\0'; ++c) in.pixels.push_back(*c == 'K' ? k : w);
  }
  ASSERT_TRUE(WriteImage(Path("line.png"), in));
  // By hand, with B above, D left, F right and H below each pixel and the
  // opposite edge beyond each edge: every K has only white sides, so it
  // stays a 2x2 block; a white pixel to the right of a K (K above and to
  // the left, white right and below) takes K in its top-left corner; one
  // to the left of a K takes K in its bottom-right corner. Unbroken, as
  // the line is.
  const char* const wrapped[] = {
      "KKK...",
      "KK...K",
      "K...KK",
      "...KKK",
      "..KKK.",
      ".KKK..",
  };
  Image want;
  want.width = want.height = 6;
  for (const char* row : wrapped) {
    for (const char* c = row; *c != '\0'; ++c) want.pixels.push_back(*c == 'K' ? k : w);
  }
  Outcome run = Host({"scale", "-f", Path("line.png"), Path("wrap.png"), "--edges", "wrap"});
  ASSERT_EQ(run.exit, 0) << run.err;
  Image out;
  ASSERT_TRUE(ReadPng(Path("wrap.png"), &out));
  EXPECT_EQ(Difference(out, want), "");
  EXPECT_EQ(Difference(out, WrappedPasses(in, 1)), "");

  // Repeated edges, the default: the corner K sees itself above and to
  // its left, and its block loses a corner.
  for (const std::vector<std::string>& edges : {std::vector<std::string>{},
                                                 std::vector<std::string>{"--edges", "repeat"}}) {
    std::vector<std::string> args = {"scale", "-f", Path("line.png"), Path("repeat.png")};
    args.insert(args.end(), edges.begin(), edges.end());
    run = Host(args);
    ASSERT_EQ(run.exit, 0) << run.err;
    ASSERT_TRUE(ReadPng(Path("repeat.png"), &out));
    EXPECT_EQ(Difference(out, Scale2x(in)), "");
    EXPECT_EQ(out.pixels[6 + 1], w);
  }
}

TEST_F(HostTest, AWrappedTextureStaysTileable) {
  // PNG textures, a pass or three, and an odd size.
  const Image textures[] = {Coloured(MakeFrame(Pattern::kPixelArt, 24, 16, 3)),
                            Coloured(MakeFrame(Pattern::kDiagonals, 7, 5, 2)),
                            Coloured(MakeFrame(Pattern::kFewColours, 9, 6, 4))};
  for (const Image& in : textures) {
    ASSERT_TRUE(WriteImage(Path("texture.png"), in));
    for (unsigned times : {1u, 2u, 3u}) {
      SCOPED_TRACE(std::to_string(in.width) + "x" + std::to_string(in.height) + ", " +
                   std::to_string(times) + " passes");
      const Outcome run = Host({"scale", "-f", Path("texture.png"), Path("big.png"), "--edges", "wrap",
                                "--times", std::to_string(times)});
      ASSERT_EQ(run.exit, 0) << run.err;
      Image out;
      ASSERT_TRUE(ReadPng(Path("big.png"), &out));
      EXPECT_EQ(Difference(out, WrappedPasses(in, times)), "");
      // The test sees the edges: repeated ones give another image.
      EXPECT_NE(Difference(out, Passes(in, times)), "");
    }
  }

  // Every frame of an animation.
  GifSpec spec;
  spec.width = 10;
  spec.height = 8;
  spec.colours = {Rgba(0, 0, 0, 255), Rgba(250, 250, 250, 255), Rgba(200, 40, 40, 255)};
  spec.loopCount = 0;
  for (uint32_t seed : {5u, 6u}) {
    GifSpecFrame frame;
    frame.width = spec.width;
    frame.height = spec.height;
    for (uint16_t c : MakeFrame(Pattern::kFewColours, 10, 8, seed).pixels) {
      frame.indices.push_back(uint8_t(c % 3));
    }
    frame.delay = 10;
    spec.frames.push_back(frame);
  }
  ASSERT_TRUE(WriteGif(Path("anim.gif"), spec));
  Shown in, out;
  ASSERT_TRUE(ReadGif(Path("anim.gif"), &in));
  const Outcome run = Host({"scale", "-f", Path("anim.gif"), Path("big.gif"), "--edges", "wrap"});
  ASSERT_EQ(run.exit, 0) << run.err;
  ASSERT_TRUE(ReadGif(Path("big.gif"), &out));
  ASSERT_EQ(out.frames.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(Difference(out.frames[i], WrappedPasses(in.frames[i], 1)), "") << "frame " << i;
  }
}

TEST_F(HostTest, SpriteSheetTilesAreEnlargedEachOnItsOwn) {
  // Tiles of 5x4, two pixels in from the left and the top, one pixel
  // apart: three columns and two rows of whole tiles, then a part of a
  // column and of a row. Three colours at random everywhere, so that
  // tiles, spacing and margin touch the same colours across their edges.
  constexpr uint32_t kMargin = 2, kSpacing = 1, kTileWidth = 5, kTileHeight = 4;
  const uint32_t tileX[] = {2, 8, 14}, tileY[] = {2, 7};
  const Image sheet = Coloured(MakeFrame(Pattern::kFewColours, 22, 13, 9));
  ASSERT_TRUE(WriteImage(Path("sheet.png"), sheet));
  const auto inTile = [&](uint32_t x, uint32_t y) {
    bool column = false, row = false;
    for (uint32_t t : tileX) column = column || (x >= t && x < t + kTileWidth);
    for (uint32_t t : tileY) row = row || (y >= t && y < t + kTileHeight);
    return column && row;
  };
  for (const char* edges : {"repeat", "wrap"}) {
    for (unsigned times : {1u, 2u}) {
      SCOPED_TRACE(std::string(edges) + ", " + std::to_string(times) + " passes");
      const Outcome run =
          Host({"scale", "-f", Path("sheet.png"), Path("big.png"), "--tile", "5x4", "--tile-spacing",
                std::to_string(kSpacing), "--tile-margin", std::to_string(kMargin), "--edges",
                edges, "--times", std::to_string(times)});
      ASSERT_EQ(run.exit, 0) << run.err;
      EXPECT_EQ(run.err, "");
      Image out;
      ASSERT_TRUE(ReadPng(Path("big.png"), &out));
      ASSERT_EQ(out.width, sheet.width << times);
      ASSERT_EQ(out.height, sheet.height << times);
      // Each tile as if it were an image of its own.
      for (uint32_t y : tileY) {
        for (uint32_t x : tileX) {
          SCOPED_TRACE("tile at " + std::to_string(x) + ", " + std::to_string(y));
          const Image tile = Part(sheet, x, y, kTileWidth, kTileHeight);
          const Image want = edges[0] == 'w' ? WrappedPasses(tile, times) : Passes(tile, times);
          EXPECT_EQ(Difference(Part(out, x << times, y << times, kTileWidth << times,
                                    kTileHeight << times),
                               want),
                    "");
        }
      }
      // Margin, spacing and the parts of tiles: plain repetition.
      const Image plain = Nearest(sheet, 1u << times);
      for (uint32_t y = 0; y < out.height; ++y) {
        for (uint32_t x = 0; x < out.width; ++x) {
          if (inTile(x >> times, y >> times)) continue;
          const size_t i = size_t{y} * out.width + x;
          ASSERT_EQ(Hex(out.pixels[i]), Hex(plain.pixels[i])) << "at " << x << ", " << y;
        }
      }
      // The sheet enlarged as one picture would differ.
      EXPECT_NE(Difference(out, Passes(sheet, times)), "");
    }
  }

  // A sheet of no whole tile is enlarged by repetition, with a warning.
  const Outcome run = Host({"scale", "-f", Path("sheet.png"), Path("big.png"), "--tile", "32x32"});
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_NE(run.err.find("sheet.png: warning: no whole tile of 32x32 in the 22x13 image"),
            std::string::npos)
      << run.err;
  Image out;
  ASSERT_TRUE(ReadPng(Path("big.png"), &out));
  EXPECT_EQ(Difference(out, Nearest(sheet, 2)), "");
}

TEST_F(HostTest, MalformedTileAndEdgeOptionsAreCommandLineMistakes) {
  WriteGood(Path("a.png"));
  struct Case {
    std::vector<std::string> options;
    std::string message;
  };
  std::vector<Case> cases = {
      {{"--tile", "16x16", "--tile-spacing", "-1"},
       "--tile-spacing -1: expected a number of pixels, from 0 up"},
      {{"--tile", "16x16", "--tile-margin", "two"}, "--tile-margin two: expected a number"},
      {{"--tile", "16x16", "--tile-margin", ""}, "--tile-margin : expected a number"},
      {{"--tile-spacing", "1"}, "give the tile size too"},
      {{"--tile-margin", "2"}, "give the tile size too"},
      {{"--edges", "mirror"}, "--edges"},
  };
  for (const char* size : {"0", "16", "16x", "x16", "0x16", "16x0", "-16x16", "16x-16", "16x16x2",
                           " 16x16", "+16x16", "4294967296x1", "sixteen", ""}) {
    cases.push_back({{"--tile", size},
                     "--tile " + std::string(size) +
                         ": expected the tile size WIDTHxHEIGHT in pixels, both from 1 up"});
  }
  for (const Case& c : cases) {
    std::vector<std::string> args = {"scale", "-f", Path("a.png"), Path("b.png")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(Joined(args));
    const Outcome run = Host(args);
    EXPECT_EQ(run.exit, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(CountLines(run.err), 1) << run.err;
    EXPECT_FALSE(fs::exists(Path("b.png")));
  }
}

// Two fully transparent colours that differ only in the colour values
// their alpha of 0 hides.
const uint32_t kClearRed = Rgba(255, 0, 0, 0), kClearBlue = Rgba(0, 0, 255, 0);

// An image from rows of letters: r and b the two transparent colours, any
// other letter an opaque colour of its own.
Image Drawn(const std::vector<std::string>& rows) {
  Image image;
  image.width = uint32_t(rows[0].size());
  image.height = uint32_t(rows.size());
  for (const std::string& row : rows) {
    for (char c : row) {
      image.pixels.push_back(c == 'r' ? kClearRed : c == 'b' ? kClearBlue
                                                             : Rgba(uint8_t(c * 5), 90, 30, 255));
    }
  }
  return image;
}

// The image as it shows: every fully transparent pixel the same.
Image AsShown(Image image) {
  for (uint32_t& p : image.pixels) {
    uint8_t bytes[4];
    memcpy(bytes, &p, 4);
    if (bytes[3] == 0) p = 0;
  }
  return image;
}

TEST_F(HostTest, ANoteSaysWhenHiddenTransparentColoursCanChangeVisiblePixels) {
  // A sprite whose corner pixel has red-transparent on its left and
  // blue-transparent above.
  ASSERT_TRUE(WriteImage(Path("sprite.png"), Drawn({"rbbb", "rAAA", "rAAA"})));
  // Two transparent colours, each beside visible pixels, never the two
  // together: taking them as one changes no visible pixel.
  ASSERT_TRUE(WriteImage(Path("apart.png"), Drawn({"rrbb", "rrbb", "AAAA", "AAAA"})));
  // One transparent colour.
  ASSERT_TRUE(WriteImage(Path("one.png"), Drawn({"rrrr", "rAAr", "rAAr"})));
  // Together only across the edge that --edges wrap joins.
  ASSERT_TRUE(WriteImage(Path("edge.png"), Drawn({"Arrb", "AAAA", "bAAA"})));
  struct Case {
    const char* input;
    std::vector<std::string> options;
    bool note;
  };
  const Case cases[] = {
      {"sprite.png", {}, true},
      {"sprite.png", {"--times", "3"}, true},
      {"sprite.png", {"--clear-transparent"}, false},
      {"sprite.png", {"--pixels", "rgb555"}, false},
      {"sprite.png", {"--pixels", "rgb565"}, false},
      {"sprite.png", {"-q"}, false},
      // In tiles: the corner pixel's tile holds both transparent colours,
      // or neither (in the margin), or only the pixel itself.
      {"sprite.png", {"--tile", "2x2"}, true},
      {"sprite.png", {"--tile", "2x2", "--tile-margin", "1"}, false},
      {"sprite.png", {"--tile", "1x1"}, false},
      {"apart.png", {}, false},
      {"apart.png", {"--times", "2"}, false},
      {"one.png", {}, false},
      {"edge.png", {}, false},
      {"edge.png", {"--edges", "wrap"}, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"scale", "-f", Path(c.input), Path("out.png")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(Joined(args));
    const Outcome run = Host(args);
    ASSERT_EQ(run.exit, 0) << run.err;
    const std::string note = std::string(c.input) + ": note: fully transparent pixels of "
                             "different colour values are kept apart";
    if (c.note) {
      // One line, once per image however many passes.
      EXPECT_EQ(run.err.find("quorvix-host: " + Path(note)), 0u) << run.err;
      EXPECT_NE(run.err.find("--clear-transparent"), std::string::npos) << run.err;
      EXPECT_EQ(CountLines(run.err), 1) << run.err;
    } else {
      EXPECT_EQ(run.err, "");
    }
  }

  // Where the note is given, taking the colours as one changes visible
  // pixels; where it is not, it changes none.
  for (const Case& c : cases) {
    const std::string first = c.options.empty() ? "" : c.options[0];
    if (first != "" && first != "--edges" && first != "--times" && first != "--tile") continue;
    std::vector<std::string> args = {"scale", "-f", Path(c.input), Path("kept.png")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(Joined(args));
    ASSERT_EQ(Host(args).exit, 0);
    args[3] = Path("cleared.png");
    args.push_back("--clear-transparent");
    ASSERT_EQ(Host(args).exit, 0);
    Image kept, cleared;
    ASSERT_TRUE(ReadPng(Path("kept.png"), &kept));
    ASSERT_TRUE(ReadPng(Path("cleared.png"), &cleared));
    EXPECT_EQ(Difference(AsShown(kept), AsShown(cleared)) != "", c.note);
  }

  // In a batch, each image that needs it has its own note.
  const Outcome run = Host({"scale", "-f", Path("sprite.png"), Path("apart.png"), Path("edge.png"), "-o",
                            Path("out"), "--edges", "wrap"});
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(CountLines(run.err), 2) << run.err;
  EXPECT_NE(run.err.find("sprite.png: note:"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("edge.png: note:"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace hosttest

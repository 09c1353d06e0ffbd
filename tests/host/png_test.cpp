// PNG images through the tool: every colour type and depth, the pixel
// modes, palettes and colour information kept, and damaged files refused.
#include <spng.h>
#include <string.h>

#include <algorithm>

#include "host_fixture.h"
#include "images.h"
#include "png_files.h"

namespace hosttest {
namespace {

// Each case writes a PNG of one colour type, depth or interlacing, runs `scale` on it, and
// compares the result with Scale2x of the same file as this test's own reader decodes it. It then
// checks which colour type and depth the tool picked for its output.
TEST_F(HostTest, EveryKindOfPngRoundTripsLosslessly) {
  const Frame sprite = MakeFrame(Pattern::kSprite, 21, 13);       // four codes
  const Frame few = MakeFrame(Pattern::kFewColours, 19, 11);      // three codes
  const Frame twoCodes = MakeFrame(Pattern::kOneBitApart, 17, 9); // two codes
  const Frame lines = MakeFrame(Pattern::kDiagonals, 23, 15);     // two codes
  // `name` labels the trace; `spec` is what WritePng encodes for that case.
  struct Case {
    const char* name;
    PngSpec spec;
  };
  const Case cases[] = {
      // Colours that differ only in alpha must stay apart.
      {"rgba8 with alpha", Rgba8(sprite, [](uint16_t c) {
         // Three of the sprite's four codes share the RGB 10,20,30 and differ only in alpha (0,
         // 128, 255), so an output that keyed colours on RGB alone would merge them.
         return c == 0x0001 ? Rgba(10, 20, 30, 0) : c == 0xF800 ? Rgba(10, 20, 30, 128)
              : c == 0x03E0 ? Rgba(10, 20, 30, 255) : Rgba(200, 100, 50, 255); })},
      {"rgb8", [&] { PngSpec s = Rgba8(few, [](uint16_t c) { return Rgba(uint8_t(c), uint8_t(c >> 8), 7, 255); });
         // The same colours without the alpha channel.
         std::vector<uint8_t> rgb;
         // Steps four bytes at a time and copies the first three of each pixel, so 19x11 RGBA
         // pixels (836 bytes) become 627 RGB bytes; the dropped byte is 255 everywhere.
         for (size_t i = 0; i < s.rows.size(); i += 4) rgb.insert(rgb.end(), &s.rows[i], &s.rows[i + 3]);
         s.rows = rgb;
         // The colour type must change with the rows, or the writer would read three-byte pixels
         // as four.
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
    // Byte 28 is IHDR's interlace field: 8 signature bytes, 4 length, 4 type, then width 4, height
    // 4, depth, colour type, compression and filter. This also confirms WritePng honoured
    // `interlaced`.
    ASSERT_EQ(ReadFile(Path("in.png"))[28], c.spec.interlaced ? 1 : 0) << "IHDR interlace method";
    Image in;
    ASSERT_TRUE(ReadPng(Path("in.png"), &in));
    // `-f` because out.png is left by the previous case.
    const Outcome run = Host({"scale", Path("in.png"), Path("out.png"), "-f"});
    ASSERT_EQ(run.exit, 0) << run.err;
    Image out;
    ASSERT_TRUE(ReadPng(Path("out.png"), &out));
    EXPECT_EQ(Difference(out, Scale2x(in)), "");
    // `p >> 24` is the alpha byte of the packed pixel, so this is true when any pixel is not fully
    // opaque.
    const bool alpha = std::any_of(in.pixels.begin(), in.pixels.end(), [](uint32_t p) {
      return (p >> 24) != 255;  // little-endian: the fourth byte
    });
    // Every case has few colours: a palette image, unless its samples are
    // 16-bit, which stay 16-bit.
    const bool deep = c.spec.bitDepth == 16;
    // Depth alone picks the branch: every case of 8 bits or less must come out indexed, and 16-bit
    // greys must come out as truecolour, with alpha only when some input pixel was not opaque.
    EXPECT_EQ(out.colourType, !deep  ? SPNG_COLOR_TYPE_INDEXED
                              : alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA
                                      : SPNG_COLOR_TYPE_TRUECOLOR);
    EXPECT_EQ(out.bitDepth == 16, deep);
  }
}

// Each case fills a 3x2 image with one colour, scales it in a lossy pixel mode, and expects a 6x4
// image of one converted colour and the stated colour type.
TEST_F(HostTest, LossyModesConvertLikeA16BitHost) {
  struct Case {
    const char* mode;
    uint32_t in, out;
    int colourType;
  };
  const int kRgb = SPNG_COLOR_TYPE_TRUECOLOR, kRgba = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  // The expected values match keeping the top 5 or 6 bits and repeating them below: red 0x12 keeps
  // 2 of 5 bits, giving 0x10; green 0x34 keeps 13 of 6 bits, giving 0x34, but in 555 keeps 6 of 5
  // bits, giving 0x31. White at alpha 128 over black is 128, which gives 132 in 5 bits and 130 in
  // 6.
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
  // In the last two cases only the alpha differs, 128 against 127, and that decides whether the
  // output needs an alpha channel at all.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + Hex(c.in));
    const Frame flat = MakeFrame(Pattern::kFlat, 3, 2);
    ASSERT_TRUE(WritePng(Path("in.png"), Rgba8(flat, [&](uint16_t) { return c.in; })));
    const Outcome run = Host({"scale", Path("in.png"), Path("out.png"), "--pixels", c.mode, "-f"});
    ASSERT_EQ(run.exit, 0) << run.err;
    Image out;
    ASSERT_TRUE(ReadPng(Path("out.png"), &out));
    Image want;
    want.width = 6;
    want.height = 4;
    // 24 is 6 x 4, the doubled width times the doubled height.
    want.pixels.assign(24, c.out);
    EXPECT_EQ(Difference(out, want), "");
    EXPECT_EQ(out.colourType, c.colourType);
  }
}

// Each palette image is scaled once and twice. The output must stay indexed at the input's bit
// depth, with its PLTE and tRNS bytes unchanged, unused entries included.
TEST_F(HostTest, PaletteImagesStayIndexedWithTheirPalette) {
  const Frame sprite = MakeFrame(Pattern::kSprite, 21, 13);
  const Frame few = MakeFrame(Pattern::kFewColours, 19, 11);
  struct Case {
    const char* name;
    PngSpec spec;
  };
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
    // "1" is compared with one Scale2x pass and "2" with two, so each time step doubles the size.
    for (const char* times : {"1", "2"}) {
      SCOPED_TRACE(times);
      const Outcome run = Host({"scale", Path("in.png"), Path("out.png"), "--times", times, "-f"});
      ASSERT_EQ(run.exit, 0) << run.err;
      ASSERT_TRUE(ReadPng(Path("out.png"), &out));
      EXPECT_EQ(Difference(out, times[0] == '1' ? Scale2x(in) : Scale2x(Scale2x(in))), "");
      const std::string before = ReadFile(Path("in.png")), after = ReadFile(Path("out.png"));
      EXPECT_EQ(out.colourType, SPNG_COLOR_TYPE_INDEXED);
      // Byte 24 is IHDR's bit depth, after the signature, length, type, width and height.
      EXPECT_EQ(after[24], c.spec.bitDepth) << "bit depth";
      EXPECT_EQ(ChunkBytes(after, "PLTE"), ChunkBytes(before, "PLTE"));
      EXPECT_EQ(ChunkBytes(after, "tRNS"), ChunkBytes(before, "tRNS"));
    }
  }
  // A lossy mode makes colours of its own: full colour then.
  ASSERT_TRUE(WritePng(Path("in.png"), cases[1].spec));
  const Outcome run = Host({"scale", Path("in.png"), Path("out.png"), "--pixels", "rgb565", "-f"});
  ASSERT_EQ(run.exit, 0) << run.err;
  Image out;
  ASSERT_TRUE(ReadPng(Path("out.png"), &out));
  EXPECT_EQ(out.colourType, SPNG_COLOR_TYPE_TRUECOLOR);
}

// sRGB, gAMA and cHRM must be copied byte for byte, and pHYs must grow with the pixels. With
// `--times 2` the size is multiplied by 4, so 2835 pixels per metre becomes 11340.
TEST_F(HostTest, ColourMetadataIsKeptAndThePhysicalSizeFollows) {
  const Frame sprite = MakeFrame(Pattern::kSprite, 12, 8);
  PngSpec withSrgb = Rgba8(sprite, [](uint16_t c) { return Rgba(uint8_t(c), 5, 6, 255); });
  withSrgb.chunks = [](spng_ctx* ctx) {
    spng_chrm_int chrm = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
    // The x and y densities differ so that each axis is checked on its own; unit 1 is checked
    // below as metre.
    spng_phys phys = {2835, 1417, 1};
    int err = spng_set_srgb(ctx, 1);
    if (err == 0) err = spng_set_gama_int(ctx, 45455);
    if (err == 0) err = spng_set_chrm_int(ctx, &chrm);
    if (err == 0) err = spng_set_phys(ctx, &phys);
    return err;
  };
  PngSpec withIccp = Palette(sprite, 8, {Rgba(0, 0, 0, 255), Rgba(9, 9, 9, 255), Rgba(90, 160, 60, 255), Rgba(250, 250, 250, 255)});
  // Static, so that the lambda, which captures nothing, can still reach it; `sizeof` counts the
  // terminating zero in the profile length.
  static char profile[] = "a colour profile, kept as it is";
  withIccp.chunks = [](spng_ctx* ctx) {
    spng_iccp iccp = {};
    strcpy(iccp.profile_name, "Test profile");
    iccp.profile_len = sizeof(profile);
    iccp.profile = profile;
    // `--times 3` multiplies by 8, and 0x20000000 x 8 is 0x100000000, so the tool must leave pHYs
    // out (checked below) rather than write it.
    spng_phys phys = {0x20000000, 100, 0};  // grows past the chunk's 31 bits
    int err = spng_set_iccp(ctx, &iccp);
    if (err == 0) err = spng_set_phys(ctx, &phys);
    return err;
  };
  ASSERT_TRUE(WritePng(Path("srgb.png"), withSrgb));
  ASSERT_TRUE(WritePng(Path("iccp.png"), withIccp));

  // No `-f` is needed: out.png does not exist yet in this test.
  Outcome run = Host({"scale", Path("srgb.png"), Path("out.png"), "--times", "2"});
  ASSERT_EQ(run.exit, 0) << run.err;
  std::string in = ReadFile(Path("srgb.png")), out = ReadFile(Path("out.png"));
  for (const char* type : {"sRGB", "gAMA", "cHRM"}) {
    EXPECT_NE(ChunkBytes(in, type), "") << type;
    EXPECT_EQ(ChunkBytes(out, type), ChunkBytes(in, type)) << type;
  }
  // FindChunk gives the chunk's length field, so +8 is the x density, +12 the y density and +16
  // the unit byte.
  const size_t phys = FindChunk(out, "pHYs");
  ASSERT_NE(phys, std::string::npos);
  EXPECT_EQ(BigEndian32(out, phys + 8), 2835u * 4);
  EXPECT_EQ(BigEndian32(out, phys + 12), 1417u * 4);
  EXPECT_EQ(out[phys + 16], 1) << "unit: metre";

  // `-f` because the sRGB run above left out.png.
  run = Host({"scale", Path("iccp.png"), Path("out.png"), "--times", "3", "-f"});
  ASSERT_EQ(run.exit, 0) << run.err;
  in = ReadFile(Path("iccp.png"));
  out = ReadFile(Path("out.png"));
  EXPECT_NE(ChunkBytes(in, "iCCP"), "");
  EXPECT_EQ(ChunkBytes(out, "iCCP"), ChunkBytes(in, "iCCP"));
  EXPECT_EQ(ChunkBytes(out, "pHYs"), "") << "a size past 31 bits is dropped";
}

// PNG wants sRGB before the palette, but real files have it after, and
// viewers take it there too: it is kept, with its rendering intent.
TEST_F(HostTest, AnSrgbChunkAfterThePaletteIsKept) {
  const Frame sprite = MakeFrame(Pattern::kSprite, 12, 8);
  // Intents 0 and 3 show that the intent byte is carried over and not reset.
  for (const uint8_t intent : {0, 3}) {
    SCOPED_TRACE(int(intent));
    PngSpec spec = Palette(sprite, 8, {Rgba(0, 0, 0, 255), Rgba(9, 9, 9, 255),
                                       Rgba(90, 160, 60, 255), Rgba(250, 250, 250, 255)});
    // Static so the capture-less lambda can read it; it is set before each WritePng.
    static uint8_t chosen;
    chosen = intent;
    spec.chunks = [](spng_ctx* ctx) { return spng_set_srgb(ctx, chosen); };
    ASSERT_TRUE(WritePng(Path("in.png"), spec));
    // Moved after PLTE.
    std::string in = ReadFile(Path("in.png"));
    // ChunkBytes returns the type, data and CRC without the length: 4 + 1 + 4 bytes for sRGB. That
    // is why the erase below adds 4 for the length field.
    const std::string srgb = ChunkBytes(in, "sRGB");
    ASSERT_EQ(srgb.size(), 4u + 1 + 4);
    const size_t at = FindChunk(in, "sRGB");
    in.erase(at, 4 + srgb.size());
    const size_t plte = FindChunk(in, "PLTE");
    ASSERT_NE(plte, std::string::npos);
    // Guards the rewrite: sRGB must have been written before PLTE, or moving it would prove
    // nothing.
    ASSERT_LT(at, plte + 1);
    // Inserts right after PLTE's CRC (start + length field + type + data + CRC), prefixed by a
    // big-endian length of 1. The CRC covers only type and data, so the moved chunk stays valid.
    in.insert(plte + 4 + 4 + BigEndian32(in, plte) + 4, std::string("\0\0\0\1", 4) + srgb);
    ASSERT_GT(FindChunk(in, "sRGB"), FindChunk(in, "PLTE"));
    WriteFile(Path("late.png"), in);
    Image image;
    // The reference image comes from the moved file, which also shows that the test's reader
    // accepts it there.
    ASSERT_TRUE(ReadPng(Path("late.png"), &image));

    const Outcome run = Host({"scale", Path("late.png"), Path("out.png"), "-f"});
    ASSERT_EQ(run.exit, 0) << run.err;
    // The late chunk must be taken without any warning.
    EXPECT_EQ(run.err, "");
    const std::string out = ReadFile(Path("out.png"));
    EXPECT_EQ(ChunkBytes(out, "sRGB"), srgb);
    // The output puts sRGB back in front of PLTE.
    EXPECT_LT(FindChunk(out, "sRGB"), FindChunk(out, "PLTE"));
    Image big;
    ASSERT_TRUE(ReadPng(Path("out.png"), &big));
    EXPECT_EQ(Difference(big, Scale2x(image)), "");
  }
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
  // Every alpha-0 pixel is replaced by the first alpha-0 pixel in scan order, so all hidden
  // colours become one. This is what `--clear-transparent` is expected to produce.
  Image flattened = in;
  bool seen = false;
  uint32_t first = 0;
  for (uint32_t& p : flattened.pixels) {
    if ((p >> 24) == 0) {
      if (!seen) first = p;
      seen = true;
      p = first;
    }
  }
  // Without a visible difference, the two runs below could not tell the modes apart.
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

TEST_F(HostTest, BadInputsFailWithOneLineAndLeaveNoOutput) {
  // A small valid PNG to damage.
  ASSERT_TRUE(WritePng(Path("good.png"), Rgba8(MakeFrame(Pattern::kNoise, 40, 30), [](uint16_t c) {
                         return Rgba(uint8_t(c), uint8_t(c >> 8), uint8_t(c * 7), 255); })));
  const std::string good = ReadFile(Path("good.png"));
  const size_t idat = FindChunk(good, "IDAT");
  ASSERT_NE(idat, std::string::npos);

  std::string dataBroken = good;
  // Changes a data byte five bytes into IDAT (8 skips length and type). The CRC is not updated,
  // and only the message prefix is checked.
  dataBroken[idat + 8 + 5] ^= 0x55;
  std::string crcBroken = good;
  // 8 + 8 + 13 skips the signature, IHDR's length and type, and its 13 data bytes, landing on the
  // CRC's first byte.
  crcBroken[8 + 8 + 13] ^= 0x01;  // the header's CRC
  // One bit flipped in the height: read as a size, the header asks for an
  // image far too large; its checksum says it is damaged.
  std::string heightBroken = good;
  // The height's high byte: 0x40 adds 0x40000000, so height 30 would read as 0x4000001E.
  heightBroken[8 + 8 + 4] ^= 0x40;
  std::string zlibBroken = good;
  // The first IDAT data byte is zlib's method byte. FixCrc recomputes that chunk's CRC, so only
  // the zlib check can fail.
  zlibBroken[idat + 8] = 0;  // not a zlib header; the chunk's CRC is right
  FixCrc(&zlibBroken, idat);
  std::string depthBroken = good;
  // Offset 24 is IHDR's bit depth, and FixCrc(…, 8) refreshes the CRC of the chunk at offset 8,
  // IHDR.
  depthBroken[8 + 8 + 8] = 7;  // no such bit depth
  FixCrc(&depthBroken, 8);
  // Three rows of a colour each pixel, wider than 65536 codes can tell
  // apart three rows at a time.
  PngSpec manyColours;
  manyColours.colourType = SPNG_COLOR_TYPE_TRUECOLOR;
  // 21846 x 3 = 65538 pixels. The low 24 bits of `i` make each one a different colour, two more
  // than 65536 codes can hold.
  manyColours.width = 21846;
  manyColours.height = 3;
  for (uint32_t i = 0; i < 21846 * 3; ++i) {
    manyColours.rows.insert(manyColours.rows.end(), {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)});
  }
  ASSERT_TRUE(WritePng(Path("many-colours.png"), manyColours));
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
  // An empty `bytes` reuses the file on disk: the second huge.png case runs on the header written
  // by the first, with a limit high enough that memory runs out instead. `--times 26` makes the
  // width 40 x 2^26 = 2684354560.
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
      {"huge.png", HeaderOnlyPng(1000000, 1000000, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA), {}, "--max-pixels", nullptr},
      {"huge.png", "", {"--max-pixels", "100000000000000"}, "of memory", nullptr},
      {"undecodable.png", HeaderOnlyPng(0x7FFFFFFF, 1, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA), {}, "too large", nullptr},
      {"good.png", "", {"--times", "26"}, "32-bit", nullptr},
      {"many-colours.png", "", {}, "too many colours for exact mode: rows 0 to 2 (row 1 and the rows beside it", nullptr},
      {"good.png", "", {"--plugin", Path("none.rpi")}, "cannot open module", "none.rpi"},
      {"good.png", "", {"--plugin", Path("text.png")}, "cannot load module", "text.png"},
      {"good.png", "", {"--plugin", STUB_NO_OUTPUT_MODULE}, "no RenderPluginOutput entry point",
       STUB_NO_OUTPUT_MODULE},
      {"good.png", "", {"--plugin", STUB_REFUSING_MODULE}, "refused the 40x30 frame", nullptr},
  };
  // The comparison picture's path already holds an earlier picture, which a
  // failure must leave as it was.
  WriteFile(Path("earlier.png"), "an earlier picture");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " " + Joined(c.extra) + "-> " + c.message);
    // Inputs written here stay for later cases, and `before` is taken after the write, so only
    // files the tool leaves are counted.
    if (!c.bytes.empty()) WriteFile(Path(c.input), c.bytes);
    const std::vector<std::string> before = Listing(work_);
    // `--force` is given so that the refusal to replace the existing earlier.png is not what
    // fails; the failure must come from the input, and earlier.png must still survive it.
    std::vector<std::string> args = {"scale", Path(c.input), Path("out.png"), "--compare",
                                     Path("earlier.png"), "--force"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Outcome run = Host(args);
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // `named` is for module errors, which name the module file rather than the image; `refused`
    // names the input.
    EXPECT_NE(run.err.find(c.named != nullptr ? c.named : Path(c.input)), std::string::npos)
        << run.err;
    EXPECT_EQ(CountLines(run.err), 1) << run.err;
    EXPECT_FALSE(fs::exists(Path("out.png")));
    EXPECT_EQ(ReadFile(Path("earlier.png")), "an earlier picture");
    EXPECT_EQ(Joined(Listing(work_)), Joined(before)) << "no file left behind";
  }
}

TEST_F(HostTest, AFileCutAnywhereIsRejected) {
  // Alpha `c | 1` is always odd, so never 0.
  ASSERT_TRUE(WritePng(Path("good.png"), Rgba8(MakeFrame(Pattern::kSprite, 30, 20), [](uint16_t c) {
                         return Rgba(uint8_t(c), uint8_t(c >> 8), 99, uint8_t(c | 1)); })));
  const std::string good = ReadFile(Path("good.png"));
  // Every length up to the final chunk's CRC (libspng does not read IEND's
  // CRC: a file missing only that still holds the whole image).
  for (size_t length = 1; length + 4 < good.size(); length += length < 60 ? 1 : 7) {
    SCOPED_TRACE(length);
    // Lengths grow one byte at a time up to 59, covering the signature and IHDR, then seven at a
    // time. The longest, size − 5, lacks only IEND's last type byte and its CRC.
    WriteFile(Path("cut.png"), good.substr(0, length));
    // No `-f`: a failed run must never create out.png, so it is absent for the next length too.
    const Outcome run = Host({"scale", Path("cut.png"), Path("out.png")});
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(CountLines(run.err), 1) << run.err;
    EXPECT_FALSE(fs::exists(Path("out.png")));
  }
}

}  // namespace
}  // namespace hosttest

// GIF images through the tool: animations keep their frames, timing and
// loop; a still GIF gives a GIF or a PNG.
#include <stdlib.h>

#include <algorithm>
#include <map>

#include "frames.h"
#include "gif_files.h"
#include "host_fixture.h"
#include "images.h"
#include "png_files.h"

namespace hosttest {
namespace {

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
  for (uint16_t c : sprite.pixels) first.indices.push_back(index.emplace(c, uint8_t(index.size())).first->second);
  first.delay = 10;
  GifSpecFrame second;
  second.left = 5;
  second.top = 3;
  second.width = 9;
  second.height = 7;
  second.colours = {Rgba(10, 200, 10, 255), Rgba(0, 0, 0, 255), Rgba(255, 255, 0, 255)};
  second.transparent = 1;
  const Frame few = MakeFrame(Pattern::kFewColours, 9, 7);
  for (uint16_t c : few.pixels) second.indices.push_back(uint8_t(c % 3));
  second.delay = 20;
  second.disposal = DISPOSE_BACKGROUND;
  GifSpecFrame third;
  third.left = 2;
  third.top = 1;
  third.width = 20;
  third.height = 13;
  third.interlaced = true;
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
    const Outcome run = Host({"scale", Path("anim.gif"), Path("big.gif"), "--times", times, "-f"});
    ASSERT_EQ(run.exit, 0) << run.err;
    Shown out;
    ASSERT_TRUE(ReadGif(Path("big.gif"), &out));
    ASSERT_EQ(out.frames.size(), 3u);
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
  EXPECT_EQ(manyOut.loopCount, -1);
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(Difference(manyOut.frames[i], Scale2x(manyIn.frames[i])), "") << i;

  // An animation is not one PNG.
  run = Host({"scale", Path("anim.gif"), Path("big.png"), "--format", "png"});
  EXPECT_EQ(run.exit, 1);
  EXPECT_NE(run.err.find("animated GIF (3 frames)"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(Path("big.png")));
}

TEST_F(HostTest, AStillGifGivesAGifOrAPng) {
  GifSpec still = Animation();
  still.frames.resize(1);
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
  run = Host({"scale", Path("still.gif"), "-o", Path("out"), "--format", "png"});
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(Joined(Listing(Path("out"))), "still.png ");

  // An output named .png is made a PNG without being asked.
  run = Host({"scale", Path("still.gif"), Path("named.png")});
  ASSERT_EQ(run.exit, 0) << run.err;
  ASSERT_TRUE(ReadPng(Path("named.png"), &png));
  EXPECT_EQ(Difference(png, want), "");

  // A name that says another format than the one asked for, and damage.
  EXPECT_EQ(Host({"scale", Path("still.gif"), Path("x.gif"), "--format", "png"}).exit, 2);
  // A stream made into a PNG must be named as one too.
  run = Wait(Start(QUORVIX_HOST, {"scale", "-", Path("x.gif"), "--format", "png"}, Path("still.gif")));
  EXPECT_EQ(run.exit, 1);
  EXPECT_NE(run.err.find("standard input: a PNG image cannot be written as"), std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(Path("x.gif")));
  const std::string bytes = ReadFile(Path("still.gif"));
  // Cut in its header (a file cut in its pixels keeps what it holds: below).
  WriteFile(Path("cut.gif"), bytes.substr(0, 12));
  run = Host({"scale", Path("cut.gif"), Path("x.gif")});
  EXPECT_EQ(run.exit, 1);
  EXPECT_NE(run.err.find("corrupt GIF"), std::string::npos) << run.err;
  EXPECT_EQ(CountLines(run.err), 1) << run.err;
  EXPECT_FALSE(fs::exists(Path("x.gif")));
}

// A GIF that ends early, as many real ones do, is shown as far as it goes,
// as viewers show it: its whole frames, then the rows of a frame it ends
// in, with a one-line warning. One that ends before any row is refused.
TEST_F(HostTest, AGifThatEndsEarlyKeepsWhatItHolds) {
  ASSERT_TRUE(WriteGif(Path("anim.gif"), Animation()));
  GifSpec still = Animation();
  still.frames.resize(1);
  ASSERT_TRUE(WriteGif(Path("still.gif"), still));
  Shown anim, sprite;
  ASSERT_TRUE(ReadGif(Path("anim.gif"), &anim));
  ASSERT_TRUE(ReadGif(Path("still.gif"), &sprite));
  const std::string animBytes = ReadFile(Path("anim.gif"));
  const std::string stillBytes = ReadFile(Path("still.gif"));
  ASSERT_EQ(animBytes.back(), ';');

  struct Case {
    const char* name;
    std::string bytes;
    size_t frames;  // 0: refused
    const char* message;
  };
  const Case cases[] = {
      {"no end mark", animBytes.substr(0, animBytes.size() - 1), 3,
       "warning: truncated GIF file: it ends after 3 frames without its end mark; those are kept"},
      {"cut in the last frame", animBytes.substr(0, animBytes.size() - 12), 3,
       "warning: truncated GIF file: it ends inside frame 3, after "},
      {"cut in a still one", stillBytes.substr(0, stillBytes.size() * 2 / 3), 1,
       "warning: truncated GIF file: it ends inside frame 1, after "},
      {"cut in the header", stillBytes.substr(0, 10), 0, "truncated or corrupt GIF file"},
      {"cut before any row", stillBytes.substr(0, 6 + 7 + 3 * 4 + 10), 0,
       "truncated or corrupt GIF file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path("cut.gif"), c.bytes);
    fs::remove(Path("big.gif"));
    const Outcome run = Host({"scale", Path("cut.gif"), Path("big.gif")});
    EXPECT_EQ(run.exit, c.frames == 0 ? 1 : 0) << run.err;
    EXPECT_NE(run.err.find(Path("cut.gif") + ": " + c.message), std::string::npos) << run.err;
    EXPECT_EQ(CountLines(run.err), 1) << run.err;
    if (c.frames == 0) {
      EXPECT_FALSE(fs::exists(Path("big.gif")));
      continue;
    }
    Shown out;
    ASSERT_TRUE(ReadGif(Path("big.gif"), &out));
    ASSERT_EQ(out.frames.size(), c.frames);
    const Shown& whole = c.frames == 3 ? anim : sprite;
    // Whole frames are exact; a cut one is exact down to its last row read
    // (whose lower half saw the row below, which the file does not hold).
    const size_t after = run.err.find(", after ");
    const size_t rows = after == std::string::npos ? 0 : strtoul(run.err.c_str() + after + 8, nullptr, 10);
    for (size_t i = 0; i < c.frames; ++i) {
      SCOPED_TRACE(i);
      const Image want = Scale2x(whole.frames[i]);
      const bool cut = i + 1 == c.frames && run.err.find("inside") != std::string::npos;
      if (!cut) {
        EXPECT_EQ(Difference(out.frames[i], want), "");
        continue;
      }
      // An interlaced frame's rows come in passes: only a plain one's are
      // a run from the top.
      if (whole.frames.size() == 3) continue;
      ASSERT_GT(rows, 1u);
      ASSERT_LT(rows, size_t(whole.frames[i].height));
      const size_t exact = size_t{want.width} * 2 * (rows - 1);
      EXPECT_TRUE(std::equal(want.pixels.begin(), want.pixels.begin() + long(exact),
                             out.frames[i].pixels.begin()));
      EXPECT_FALSE(std::equal(want.pixels.begin(), want.pixels.end(), out.frames[i].pixels.begin()));
    }
  }
}

// The loop count of an ANIMEXTS1.0 block is kept as a NETSCAPE2.0 one's is.
TEST_F(HostTest, AnAnimextsLoopCountIsKept) {
  GifSpec spec = Animation();
  spec.loopCount = 7;
  ASSERT_TRUE(WriteGif(Path("netscape.gif"), spec));
  std::string bytes = ReadFile(Path("netscape.gif"));
  const size_t at = bytes.find("NETSCAPE2.0");
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 11, "ANIMEXTS1.0");
  WriteFile(Path("animexts.gif"), bytes);
  for (const char* name : {"netscape.gif", "animexts.gif"}) {
    SCOPED_TRACE(name);
    const Outcome run = Host({"scale", Path(name), Path(std::string("big-") + name)});
    ASSERT_EQ(run.exit, 0) << run.err;
    Shown out;
    ASSERT_TRUE(ReadGif(Path(std::string("big-") + name), &out));
    EXPECT_EQ(out.frames.size(), 3u);
    EXPECT_EQ(out.loopCount, 7);
  }
}

}  // namespace
}  // namespace hosttest

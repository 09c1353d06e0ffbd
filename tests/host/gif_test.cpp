// GIF images through the tool: animations keep their frames, timing and
// loop; a still GIF gives a GIF or a PNG.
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
  WriteFile(Path("cut.gif"), bytes.substr(0, bytes.size() / 2));
  run = Host({"scale", Path("cut.gif"), Path("x.gif")});
  EXPECT_EQ(run.exit, 1);
  EXPECT_NE(run.err.find("corrupt GIF"), std::string::npos) << run.err;
  EXPECT_EQ(CountLines(run.err), 1) << run.err;
  EXPECT_FALSE(fs::exists(Path("x.gif")));
}

}  // namespace
}  // namespace hosttest

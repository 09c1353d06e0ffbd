// The committed sample picture: what the drawer draws, and its enlargement
// (the README shows the comparison picture; docs/testing.md says how to remake it).
#include "host_fixture.h"
#include "images.h"
#include "png_files.h"

namespace hosttest {
namespace {

TEST_F(HostTest, TheSampleEnlargesToTheScale2xOfItsColours) {
  Image sample;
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
  const uint32_t gap = picture.width - 2 * got.width;
  EXPECT_EQ(Difference(Crop(picture, 0, got.width), Nearest(sample, 4)), "");
  EXPECT_EQ(Difference(Crop(picture, got.width + gap, got.width), fourTimes), "");

  // The README shows this very picture.
  Image shown;
  ASSERT_TRUE(ReadPng(QUORVIX_DOCS_COMPARE_PNG, &shown));
  EXPECT_EQ(Difference(shown, picture), "") << "remake docs/sample-compare.png (see docs/testing.md)";
}

TEST_F(HostTest, TheCommittedSampleIsWhatTheDrawerDraws) {
  const Outcome run = Spawn(QUORVIX_SAMPLE_TOOL, {Path("drawn.png")});
  ASSERT_EQ(run.exit, 0) << run.err;
  Image drawn, committed;
  ASSERT_TRUE(ReadPng(Path("drawn.png"), &drawn));
  ASSERT_TRUE(ReadPng(QUORVIX_SAMPLE_PNG, &committed));
  EXPECT_EQ(Difference(drawn, committed), "") << "redraw samples/sample.png with quorvix-sample";
}

}  // namespace
}  // namespace hosttest

// Batches: several images into a folder, folder trees mirrored with -r.
#include <strings.h>

#include <algorithm>

#include "gif_files.h"
#include "host_fixture.h"
#include "images.h"
#include "png_files.h"

namespace hosttest {
namespace {

// Six inputs go in: five good PNGs, with a 60-byte cut of the third placed right after it. The
// failure therefore sits mid-batch, and the images after it must still be scaled and written.
// --force lets the run write over outputs that already exist.
TEST_F(HostTest, BatchModeGoesOnPastABadInputAndKeepsEarlierOutputs) {
  const Pattern patterns[] = {Pattern::kSprite, Pattern::kDiagonals, Pattern::kFewColours,
                              Pattern::kOneBitApart, Pattern::kFlat};
  std::vector<std::string> args = {"scale"};
  std::vector<Image> inputs;
  for (size_t i = 0; i < 5; ++i) {
    const std::string name = "in" + std::to_string(i) + ".png";
    // Each image is a different pattern, 20 + i pixels wide and 9 high, so the five inputs run
    // from 20 to 24 wide. The lambda turns each 16-bit value into red from its low byte, green
    // from its high byte, blue 1 and alpha 255.
    ASSERT_TRUE(WritePng(Path(name), Rgba8(MakeFrame(patterns[i], 20 + uint32_t(i), 9),
                                            [](uint16_t c) { return Rgba(uint8_t(c), uint8_t(c >> 8), 1, 255); })));
    inputs.emplace_back();
    // The expected results come from reading each PNG back as it was written, not from the frame
    // held in memory.
    ASSERT_TRUE(ReadPng(Path(name), &inputs.back()));
    args.push_back(Path(name));
    if (i == 2) {
      // The first 60 bytes of in2.png make a file that starts as a PNG but ends early, which the
      // run must report as truncated.
      WriteFile(Path("broken.png"), ReadFile(Path(name)).substr(0, 60));
      args.push_back(Path("broken.png"));
    }
  }
  // An earlier run's output for the input that is now broken, which the
  // run may replace.
  fs::create_directory(Path("out"));
  // The batch never writes this file, because broken.png fails. It must still hold this text
  // afterwards, even with --force.
  WriteFile(Path("out/broken.png"), "earlier output");
  args.insert(args.end(), {"-o", Path("out"), "--force"});

  const Outcome run = Host(args);
  // Exit 1 means the batch ran but some images failed; command-line mistakes give exit 2 instead.
  EXPECT_EQ(run.exit, 1);
  EXPECT_NE(run.err.find(Path("broken.png") + ": truncated PNG file"), std::string::npos) << run.err;
  // Standard error is captured rather than a terminal, so it holds only the single error line.
  EXPECT_EQ(CountLines(run.err), 1) << "no progress bar off a terminal: " << run.err;
  EXPECT_NE(run.out.find("5 of 6 images scaled"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("1 failed"), std::string::npos) << run.out;
  // Every good input, including in3 and in4 after the broken one, must come out as an exact 2x
  // scale.
  for (size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(i);
    Image out;
    ASSERT_TRUE(ReadPng(Path("out/in" + std::to_string(i) + ".png"), &out));
    EXPECT_EQ(Difference(out, Scale2x(inputs[i])), "");
  }
  EXPECT_EQ(ReadFile(Path("out/broken.png")), "earlier output");
  // Six entries are expected: the five new outputs plus the untouched earlier broken.png.
  EXPECT_EQ(Listing(Path("out")).size(), 6u) << Joined(Listing(Path("out")));

  // A folder that does not exist yet is made.
  const Outcome again = Host({"scale", Path("in0.png"), Path("in1.png"), "-o", Path("new")});
  EXPECT_EQ(again.exit, 0) << again.err;
  // Joined ends each name with a space, hence the trailing one.
  EXPECT_EQ(Joined(Listing(Path("new"))), "in0.png in1.png ");
}

TEST_F(HostTest, OutputFoldersAreMadeWithTheirParents) {
  WriteGood(Path("a.png"));
  // The nested folders x/y/z do not exist before this run.
  const Outcome run = Host({"scale", Path("a.png"), "-o", Path("x/y/z")});
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(Joined(Listing(Path("x/y/z"))), "a.png ");
  // The same folder, now present and holding a.png, is given again with a trailing slash and -f.
  // The run must still succeed.
  const Outcome again = Host({"scale", Path("a.png"), "-o", Path("x/y/z/"), "-f"});
  EXPECT_EQ(again.exit, 0) << again.err;
}

TEST_F(HostTest, RecursiveMirrorsFolderTreesUnderTheOutput) {
  fs::create_directories(Path("art/sub/deeper"));
  fs::create_directories(Path("more"));
  WriteGood(Path("art/a.png"));
  WriteGood(Path("art/sub/b.png"));
  // The upper-case .PNG must still be found. notes.txt has no image name, so the count stays at 4.
  WriteGood(Path("art/sub/deeper/c.PNG"));
  WriteGood(Path("more/d.png"));
  WriteFile(Path("art/notes.txt"), "not an image");
  Image good;
  // WriteGood writes the same picture on every call, so a.png's content is also the expected input
  // for c.PNG below.
  ASSERT_TRUE(ReadPng(Path("art/a.png"), &good));

  // The output folder inside the tree: a second run must not take the
  // first run's results as inputs.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const Outcome result =
        Host({"scale", "-r", Path("art"), Path("more"), "-o", Path("art/big"), "--force"});
    ASSERT_EQ(result.exit, 0) << result.err;
    EXPECT_NE(result.out.find("4 of 4 images"), std::string::npos) << result.out;
  }
  std::vector<std::string> written;
  for (const auto& entry : fs::recursive_directory_iterator(Path("art/big"))) {
    // lexically_relative gives names such as "sub/deeper/c.PNG". The list is sorted so the check
    // does not depend on the order in which folders are walked.
    if (entry.is_regular_file()) written.push_back(entry.path().lexically_relative(Path("art/big")));
  }
  std::sort(written.begin(), written.end());
  // Each tree is mirrored from its own root, so art/a.png and more/d.png both land at the top of
  // the output.
  EXPECT_EQ(Joined(written), "a.png d.png sub/b.png sub/deeper/c.PNG ");
  Image out;
  ASSERT_TRUE(ReadPng(Path("art/big/sub/deeper/c.PNG"), &out));
  EXPECT_EQ(Difference(out, Scale2x(good)), "");

  // Mistakes: no output folder, two trees writing the same file, nothing found.
  fs::create_directories(Path("other"));
  WriteGood(Path("other/a.png"));
  fs::create_directories(Path("empty"));
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"scale", "-r", Path("art")},
           {"scale", "-r", Path("art"), Path("other"), "-o", Path("out")},
           {"scale", "-r", Path("empty"), "-o", Path("out")}}) {
    SCOPED_TRACE(Joined(args));
    const Outcome result = Host(args);
    // Each mistake must exit 2 with one line and leave no out folder, so these checks happen
    // before any folder is made.
    EXPECT_EQ(result.exit, 2);
    EXPECT_EQ(CountLines(result.err), 1) << result.err;
    EXPECT_FALSE(fs::exists(Path("out")));
  }
}

// What a file holds decides how it is read, not its name: each input that
// is no image fails on a line of its own, a GIF named .png is made a PNG
// when it is a still one, and the rest of the batch is written.
TEST_F(HostTest, EachInputIsTakenByItsContentAndTheBatchGoesOn) {
  const Frame sprite = MakeFrame(Pattern::kSprite, 10, 7);
  GifSpec still;
  still.width = 10;
  still.height = 7;
  still.colours = {Rgba(0, 0, 0, 255), Rgba(250, 250, 250, 255), Rgba(200, 40, 40, 255),
                   Rgba(40, 40, 200, 255)};
  GifSpecFrame frame;
  frame.width = 10;
  frame.height = 7;
  // Each 16-bit pattern value is reduced modulo 4 to an index into the four-colour palette.
  for (uint16_t c : sprite.pixels) frame.indices.push_back(uint8_t(c % 4));
  still.frames = {frame};
  GifSpec animated = still;
  animated.frames.push_back(frame);
  // XOR with 1 flips the first pixel's index, from 0 to 1 or from 2 to 3. The two frames therefore
  // differ, and the GIF really is animated.
  animated.frames[1].indices[0] ^= 1;
  fs::create_directories(Path("art/deep"));
  // These are GIF files under .png names: the still one must come out as a PNG, and the animated
  // one must fail.
  ASSERT_TRUE(WriteGif(Path("art/still.png"), still));
  ASSERT_TRUE(WriteGif(Path("art/deep/anim.PNG"), animated));
  WriteGood(Path("art/good.Png"));
  // This is a PNG's content under a name ending .bak, which cannot name a PNG output.
  fs::copy_file(Path("art/good.Png"), Path("art/deep/copy.png.bak"));
  WriteFile(Path("art/photo.jpg"), std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11));
  WriteFile(Path("art/README"), "not an image\n");
  // This text file is named as a GIF. It gets "not a GIF file", while README, with no image name,
  // gets "not a PNG or GIF image".
  WriteFile(Path("art/notes.GIF"), "plain text\n");
  Shown stillShown;
  Image good;
  // The still GIF's first decoded frame is the expected input for out/still.png.
  ASSERT_TRUE(ReadGif(Path("art/still.png"), &stillShown));
  ASSERT_TRUE(ReadPng(Path("art/good.Png"), &good));

  struct Failed {
    const char* input;
    const char* message;
  };
  const Failed failed[] = {
      {"deep/anim.PNG", "an animated GIF (2 frames) cannot be one PNG image"},
      {"deep/copy.png.bak", "a PNG image cannot be written as"},
      {"photo.jpg", "not a PNG or GIF image"},
      {"README", "not a PNG or GIF image"},
      {"notes.GIF", "not a GIF file"},
  };
  // The list holds two good inputs followed by the five failing ones, seven names in all.
  std::vector<std::string> inputs = {"still.png", "good.Png"};
  for (const Failed& f : failed) inputs.push_back(f.input);
  std::vector<std::string> args = {"scale"};
  for (const std::string& input : inputs) args.push_back(Path("art/" + input));
  // -j 2 scales two images at a time, and the outcome must be the same as one at a time.
  args.insert(args.end(), {"-o", Path("out"), "-j", "2"});
  // Named one by one, and found in their folder with -r, which matches
  // extensions in any case: the same outcome.
  for (const bool recursive : {false, true}) {
    SCOPED_TRACE(recursive);
    fs::remove_all(Path("out"));
    const Outcome run =
        Host(recursive ? std::vector<std::string>{"scale", "-r", Path("art"), "-o", Path("out")}
                       : args);
    EXPECT_EQ(run.exit, 1) << run.err;
    // -r finds only what is named as an image.
    const size_t found = recursive ? 4 : 7;
    EXPECT_NE(run.out.find("2 of " + std::to_string(found) + " images scaled"), std::string::npos)
        << run.out;
    EXPECT_EQ(CountLines(run.err), int(found) - 2) << run.err;
    for (const Failed& f : failed) {
      const std::string name = f.input;
      // Taking the last four characters gives ".bak", ".jpg", ".PNG" and ".GIF". For README it
      // gives "ADME", which matches neither extension, so README is skipped under -r.
      const std::string ext = name.substr(name.size() - 4);
      if (recursive && strcasecmp(ext.c_str(), ".png") != 0 && strcasecmp(ext.c_str(), ".gif") != 0) {
        continue;
      }
      SCOPED_TRACE(f.input);
      EXPECT_NE(run.err.find(Path("art/") + f.input + ": " + f.message), std::string::npos)
          << run.err;
    }
    Image out;
    ASSERT_TRUE(ReadPng(Path("out/still.png"), &out));
    EXPECT_EQ(Difference(out, Scale2x(stillShown.frames[0])), "");
    ASSERT_TRUE(ReadPng(Path("out/good.Png"), &out));
    EXPECT_EQ(Difference(out, Scale2x(good)), "");
    // The recursive run still makes the mirrored deep folder, though its only found image,
    // anim.PNG, fails. Naming the files one by one writes a flat folder.
    EXPECT_EQ(Joined(Listing(Path("out"))), recursive ? "deep good.Png still.png " : "good.Png still.png ")
        << "nothing written for a failed input";
  }
}

}  // namespace
}  // namespace hosttest

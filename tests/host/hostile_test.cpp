// Files made to take all the memory or all the time, fed to the tool as a
// user would: each run must end, within a fixed memory ceiling, with a
// correct output or a one-line error, leaving no file behind.
#include <fcntl.h>
#include <signal.h>
#include <spng.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <thread>

#include "gif_files.h"
#include "host_fixture.h"
#include "hostile_files.h"
#include "images.h"
#include "png_files.h"

namespace hosttest {
namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUORVIX_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUORVIX_SANITIZED 1
#endif

// The most memory a run may hold: a few times what the tool needs for
// these small images, far below what any of the files asks for. The
// sanitizers' own bookkeeping comes on top.
#if defined(QUORVIX_SANITIZED)
constexpr double kCeilingMiB = 768;
#else
constexpr double kCeilingMiB = 64;
#endif

// What a run cost, in the test's output, for the record.
void Report(const std::string& name, const Outcome& run) {
  std::cout << "  " << name << ": " << run.seconds << " s, peak " << run.peakMiB << " MiB\n";
}

// A run that ended by itself, within the ceiling, with one line of error
// naming `file` and saying `message`, or with status 0.
void ExpectBounded(const Outcome& run, const std::string& name) {
  Report(name, run);
  EXPECT_TRUE(run.ended) << "still running after " << kDeadline.count() << " s";
  EXPECT_LT(run.peakMiB, kCeilingMiB);
}

void ExpectRefused(const Outcome& run, const std::string& file, const std::string& message) {
  EXPECT_EQ(run.exit, 1) << run.err;
  EXPECT_EQ(CountLines(run.err), 1) << run.err;
  EXPECT_NE(run.err.find(file + ": " + message), std::string::npos) << run.err;
}

TEST_F(HostTest, HostilePngsEndQuicklyInBoundedMemory) {
  const std::string bomb = DeflateBomb(uint64_t{1} << 30);  // 1 GiB from 1 MB
  const std::string rows = GradientRows(24, 16);
  const std::string ztxt = PngChunk("zTXt", std::string("Comment\0\0", 9) + bomb);
  const std::string itxt = PngChunk("iTXt", std::string("Comment\0\1\0\0\0", 12) + bomb);
  const std::string iccp = PngChunk("iCCP", std::string("Bomb\0\0", 6) + bomb);
  // The 68-byte file that claims 38000 x 38000 RGBA.
  const std::string claim = RawPng(38000, 38000, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, std::string(9, '\0'));
  ASSERT_EQ(claim.size(), 68u);
  const std::string smallerClaim = RawPng(12000, 12000, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, std::string(9, '\0'));
  const std::string big = "--max-pixels=100000000000";
  WriteFile(Path("clean.png"), RawPng(24, 16, SPNG_COLOR_TYPE_GRAYSCALE, rows));
  struct Case {
    const char* name;
    std::string png;
    std::vector<std::string> extra;
    const char* message;  // "": enlarged, as the rule says
    bool keepsProfile;
  };
  const Case cases[] = {
      {"zTXt bomb", RawPng(24, 16, SPNG_COLOR_TYPE_GRAYSCALE, rows, {ztxt}), {}, "", false},
      {"iTXt bomb", RawPng(24, 16, SPNG_COLOR_TYPE_GRAYSCALE, rows, {itxt}), {}, "", false},
      {"five zTXt bombs", RawPng(24, 16, SPNG_COLOR_TYPE_GRAYSCALE, rows, {ztxt, ztxt, ztxt, ztxt, ztxt}), {}, "", false},
      {"iCCP bomb", RawPng(24, 16, SPNG_COLOR_TYPE_GRAYSCALE, rows, {iccp}), {}, "", false},
      {"38000x38000 in 68 bytes", claim, {}, "too large: after 1 pass (2x) it would be 76000x76000 pixels, more than the 268435456 that --max-pixels allows", false},
      // Past --max-pixels, but within the memory of any machine that runs
      // the tests: the file's size tells.
      {"12000x12000 in 68 bytes, --max-pixels raised", smallerClaim, {big}, "truncated or corrupt PNG file: a 12000x12000 image needs at least 0.5 GiB", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path("in.png"), c.png);
    std::vector<std::string> args = {"scale", Path("in.png"), Path("out.png")};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Outcome run = Measured(args);
    ExpectBounded(run, c.name);
    if (*c.message != '\0') {
      ExpectRefused(run, Path("in.png"), c.message);
      EXPECT_EQ(Joined(Listing(work_)), "clean.png in.png ") << "no file left behind";
      continue;
    }
    ASSERT_EQ(run.exit, 0) << run.err;
    // The image without its bombs: a reader that keeps text would inflate
    // them here, in the test's own memory.
    Image in, out;
    ASSERT_TRUE(ReadPng(Path("clean.png"), &in));
    ASSERT_TRUE(ReadPng(Path("out.png"), &out));
    EXPECT_EQ(Difference(out, Scale2x(in)), "");
    const std::string written = ReadFile(Path("out.png"));
    for (const char* type : {"zTXt", "iTXt", "iCCP"}) EXPECT_EQ(FindChunk(written, type), std::string::npos) << type;
    if (std::string(c.name) == "iCCP bomb") {
      EXPECT_NE(run.err.find(Path("in.png") + ": warning: its colour profile (iCCP) inflates to more than 4 MiB"),
                std::string::npos) << run.err;
      EXPECT_EQ(CountLines(run.err), 1) << run.err;
    } else {
      EXPECT_EQ(run.err, "");
    }
    fs::remove(Path("out.png"));
  }
}

TEST_F(HostTest, HostileGifsEndQuicklyInBoundedMemory) {
  GifSpec tiny;
  tiny.width = 26000;
  tiny.height = 26000;
  tiny.colours = {Rgba(0, 0, 0, 255), Rgba(255, 255, 255, 255)};
  GifSpecFrame dot;
  dot.width = dot.height = 1;
  dot.indices = {1};
  tiny.frames = {dot};
  ASSERT_TRUE(WriteGif(Path("screen.gif"), tiny));
  EXPECT_LE(ReadFile(Path("screen.gif")).size(), 45u);
  WriteFile(Path("frames.gif"), GifAnimation(1000, 1000, 300));
  WriteFile(Path("huge-frame.gif"), GifWithHugeFrame(1, 1, 65535, 65535));
  // A frame many times the canvas: the rows on the canvas are decoded
  // across the whole frame's width.
  WriteFile(Path("wide-frame.gif"), GifWithHugeFrame(300, 2, 65535, 300));
  const std::string big = "--max-pixels=100000000000";
  struct Case {
    const char* name;
    const char* file;
    std::vector<std::string> extra;
    const char* message;  // "": enlarged
  };
  const Case cases[] = {
      {"26000x26000 screen in 41 bytes", "screen.gif", {}, "too large: after 1 pass (2x) it would be 52000x52000 pixels, more than the 268435456 that --max-pixels allows"},
      {"300 frames on a 1000x1000 canvas", "frames.gif", {}, "too large: enlarged, its frames come to more than the 268435456 pixels that --max-pixels allows, by frame 68"},
      {"a 65535x65535 frame on a 1x1 canvas", "huge-frame.gif", {}, ""},
      {"a 65535x300 frame on a 300x2 canvas", "wide-frame.gif", {"--max-pixels=500000"}, "too large: enlarged, its frames come to more than the 500000 pixels that --max-pixels allows, by frame 1"},
      {"a 65535x300 frame on a 300x2 canvas, --max-pixels raised", "wide-frame.gif", {big}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> before = Listing(work_);
    std::vector<std::string> args = {"scale", Path(c.file), Path("out.gif")};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Outcome run = Measured(args);
    ExpectBounded(run, c.name);
    if (*c.message != '\0') {
      ExpectRefused(run, Path(c.file), c.message);
      EXPECT_EQ(Joined(Listing(work_)), Joined(before)) << "no file left behind";
      continue;
    }
    ASSERT_EQ(run.exit, 0) << run.err;
    Shown out;
    ASSERT_TRUE(ReadGif(Path("out.gif"), &out));
    ASSERT_EQ(out.frames.size(), 1u);
    const Image& frame = out.frames[0];
    // The canvas shows the frame's first rows, as encoded; each is one
    // colour but for every seventh pixel, which Scale2x leaves as it is.
    const uint32_t red = Rgba(200, 30, 30, 255), blue = Rgba(30, 30, 200, 255);
    Image want;
    want.width = frame.width / 2;
    want.height = frame.height / 2;
    for (uint32_t i = 0; i < want.width * want.height; ++i) {
      const uint32_t at = (i / want.width) * 65535 + i % want.width;
      want.pixels.push_back(at % 7 == 0 ? blue : red);
    }
    EXPECT_EQ(Difference(frame, Scale2x(want)), "");
    fs::remove(Path("out.gif"));
  }
}

TEST_F(HostTest, AnAnimationIsHeldOneFrameAtATime) {
  // 300 frames: held all at once they took about 300 times one frame's
  // memory; one at a time they take about one.
  WriteFile(Path("anim.gif"), GifAnimation(200, 200, 300));
  const Outcome run = Measured({"scale", Path("anim.gif"), Path("out.gif")});
  ExpectBounded(run, "300 frames on a 200x200 canvas");
  ASSERT_EQ(run.exit, 0) << run.err;
  Shown in, out;
  ASSERT_TRUE(ReadGif(Path("anim.gif"), &in));
  ASSERT_TRUE(ReadGif(Path("out.gif"), &out));
  ASSERT_EQ(out.frames.size(), 300u);
  EXPECT_EQ(out.delays, in.delays);
  EXPECT_EQ(out.loopCount, 0);
  for (size_t i : {size_t{0}, size_t{1}, size_t{150}, size_t{299}}) {
    EXPECT_EQ(Difference(out.frames[i], Scale2x(in.frames[i])), "") << "frame " << i;
  }
}

TEST_F(HostTest, StandardInputIsLookedAtBeforeItIsRead) {
  // 300 MB of zeros, made as they are read.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  fcntl(ends[1], F_SETFD, FD_CLOEXEC);
  void (*oldHandler)(int) = signal(SIGPIPE, SIG_IGN);
  const pid_t pid = StartMeasured({"scale", "-", Path("out.png")}, ends[0]);
  close(ends[0]);
  std::thread writer([fd = ends[1]] {
    const std::string zeros(1 << 20, '\0');
    for (int mib = 0; mib < 300; ++mib) {
      if (write(fd, zeros.data(), zeros.size()) < 0) break;  // the reader has gone
    }
    close(fd);
  });
  const Outcome run = Wait(pid);
  writer.join();
  signal(SIGPIPE, oldHandler);
  ExpectBounded(run, "300 MB of zeros on standard input");
  ExpectRefused(run, "standard input", "not a PNG or GIF image");
  EXPECT_EQ(Joined(Listing(work_)), "");
}

TEST_F(HostTest, AFifoIsRefusedWithoutWaitingAndTheBatchGoesOn) {
  WriteGood(Path("a.png"));
  WriteGood(Path("b.png"));
  ASSERT_EQ(mkfifo(Path("fifo.png").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(Path("fifo.gif").c_str(), 0600), 0);
  const std::string refusal = "cannot read: a FIFO (named pipe), not a regular file";

  Outcome run = Measured({"scale", Path("fifo.png"), Path("out.png")});
  ExpectBounded(run, "a FIFO");
  ExpectRefused(run, Path("fifo.png"), refusal);
  run = Measured({"scale", Path("fifo.gif"), Path("out.gif")});
  ExpectBounded(run, "a FIFO named .gif");
  ExpectRefused(run, Path("fifo.gif"), refusal);
  EXPECT_FALSE(fs::exists(Path("out.png")));

  run = Measured({"scale", Path("a.png"), Path("fifo.png"), Path("b.png"), "-o", Path("out")});
  ExpectBounded(run, "a FIFO in a batch");
  ExpectRefused(run, Path("fifo.png"), refusal);
  EXPECT_NE(run.out.find("2 of 3 images scaled"), std::string::npos) << run.out;
  EXPECT_EQ(Joined(Listing(Path("out"))), "a.png b.png ");

  // A device, likewise.
  run = Host({"scale", "/dev/zero", Path("out.png")});
  ExpectRefused(run, "/dev/zero", "cannot read: a character device, not a regular file");
}

TEST_F(HostTest, TheMemoryAvailableIsWhatALimitLeaves) {
#if defined(QUORVIX_SANITIZED)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
#else
  // 6000 x 6000, enlarged to 12000 x 12000: about 0.6 GiB by the tool's
  // estimate, more than a 512 MiB address space leaves.
  WriteFile(Path("big.png"), HeaderOnlyPng(6000, 6000, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA));
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
  struct rlimit small = old;
  small.rlim_cur = rlim_t{512} << 20;
  ASSERT_EQ(setrlimit(RLIMIT_AS, &small), 0);
  const pid_t pid = Start(QUORVIX_HOST, {"scale", Path("big.png"), Path("out.png")});
  setrlimit(RLIMIT_AS, &old);
  const Outcome run = Wait(pid);
  ExpectRefused(run, Path("big.png"), "too large: after 1 pass (2x) to 12000x12000 pixels it needs about 0.6 GiB of memory, more than the 0.");
  EXPECT_NE(run.err.find(" GiB available"), std::string::npos) << run.err;
#endif
}

TEST_F(HostTest, UnusualFilesAreReadOrToldAboutInTheToolsOwnWords) {
  // Frames of no pixels, as some encoders write them: they show nothing.
  std::string empty = GifAnimation(40, 30, 4);
  ResizeFrame(&empty, 1, 0, 8);
  ResizeFrame(&empty, 2, 8, 0);
  WriteFile(Path("empty-frames.gif"), empty);
  // Text and suggested palettes by the thousand, all of them valid.
  std::vector<std::string> chunks;
  for (int i = 0; i < 1000; ++i) chunks.push_back(PngChunk("tEXt", "Comment" + std::string(1, '\0') + std::to_string(i)));
  for (int i = 0; i < 50; ++i) chunks.push_back(PngChunk("sPLT", "p" + std::to_string(i) + std::string(1, '\0') + std::string("\x08\x01\x02\x03\xff\x00\x01", 7)));
  WriteFile(Path("chunks.png"), RawPng(24, 16, SPNG_COLOR_TYPE_GRAYSCALE, GradientRows(24, 16), chunks));
  // A palette of two colours and a pixel of the fifth.
  std::string rows = GradientRows(24, 16);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = i % 25 == 0 ? '\0' : char(i % 2);
  rows[30] = 4;
  WriteFile(Path("index.png"), RawPng(24, 16, SPNG_COLOR_TYPE_INDEXED, rows,
                                      {PngChunk("PLTE", std::string("\xff\0\0\0\0\xff", 6))}));
  // Two frames of 200 colours each, the second over half of the first:
  // 400 colours show at once, more than a GIF frame holds.
  GifSpec many;
  many.width = 20;
  many.height = 20;
  for (int f = 0; f < 2; ++f) {
    GifSpecFrame frame;
    frame.width = f == 0 ? 20 : 10;
    frame.height = 20;
    for (int i = 0; i < 200; ++i) frame.colours.push_back(Rgba(uint8_t(i), uint8_t(f * 100), 7, 255));
    for (int i = 0; i < frame.width * frame.height; ++i) frame.indices.push_back(uint8_t(i % 200));
    many.frames.push_back(frame);
  }
  ASSERT_TRUE(WriteGif(Path("many.gif"), many));

  struct Case {
    const char* input;
    const char* output;
    const char* message;  // "": enlarged
    const char* named;    // the file the message names
  };
  const Case cases[] = {
      {"empty-frames.gif", "out.gif", "", nullptr},
      {"chunks.png", "out.png", "", nullptr},
      {"index.png", "out.png", "corrupt PNG file: pixel (4, 1) is a palette entry past the palette's 2 entries", "index.png"},
      {"many.gif", "out.gif", "cannot be a GIF: frame 2 of 2 shows more than 256 colours at once", "many.gif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const std::vector<std::string> before = Listing(work_);
    const Outcome run = Host({"scale", Path(c.input), Path(c.output)});
    if (*c.message != '\0') {
      ExpectRefused(run, Path(c.named), c.message);
      EXPECT_EQ(run.err.find("--format png"), std::string::npos) << run.err;
      EXPECT_EQ(Joined(Listing(work_)), Joined(before)) << "no file left behind";
      continue;
    }
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(run.err, "");
    fs::remove(Path(c.output));
  }
  // A colour profile whose name PNG does not allow: the image without it.
  const std::string profile = PngChunk("iCCP", std::string("Bad\x18name\0\0", 10) + Zlib("a profile"));
  WriteFile(Path("profile.png"), RawPng(24, 16, SPNG_COLOR_TYPE_GRAYSCALE, GradientRows(24, 16), {profile}));
  Outcome run = Host({"scale", Path("profile.png"), Path("out.png")});
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_NE(run.err.find(Path("profile.png") + ": warning: its colour profile's name is not one PNG allows"),
            std::string::npos) << run.err;
  EXPECT_EQ(CountLines(run.err), 1) << run.err;
  EXPECT_EQ(FindChunk(ReadFile(Path("out.png")), "iCCP"), std::string::npos);
  fs::remove(Path("out.png"));

  // The frames of no pixels show the canvas as it was, with their delays.
  ASSERT_EQ(Host({"scale", Path("empty-frames.gif"), Path("out.gif")}).exit, 0);
  Shown out;
  ASSERT_TRUE(ReadGif(Path("out.gif"), &out));
  ASSERT_EQ(out.frames.size(), 4u);
  EXPECT_EQ(Difference(out.frames[1], out.frames[0]), "");
  EXPECT_EQ(Difference(out.frames[2], out.frames[0]), "");
}

}  // namespace
}  // namespace hosttest

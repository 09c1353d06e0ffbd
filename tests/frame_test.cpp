// The frame walk: every kernel against the plain two-dimensional rule, with
// padded pitches, unaligned buffers and frames against guard pages, drawn
// as the module draws them and with each kernel's streaming walk whatever
// the frame's size; and the kernels' frame functions on bands of rows whose
// neighbours lie elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "frames.h"
#include "guarded_memory.h"
#include "kernel_params.h"
#include "scaler.h"

using quorvix::RowKernel;

namespace {

class FrameTest : public PerKernel {
 protected:
  // The ways a frame is drawn: the frame walk as the module runs it, and for
  // a kernel with a streaming frame function the same walk with that one in
  // place of its plain one (the frame walk streams only targets of 12 MiB or
  // more; this way every frame here is streamed).
  struct Way {
    std::string what;
    RowKernel kernel;
  };
  std::vector<Way> ways() const {
    std::vector<Way> all = {{"frame walk", kernel()}};
    if (kernel().frameStream != nullptr) {
      RowKernel streamed = kernel();
      streamed.frame = streamed.frameStream;
      all.push_back({"streaming walk", streamed});
    }
    return all;
  }

  static void Draw(const Way& way, const uint16_t* source, uint32_t sourcePitch, uint16_t* target,
                   uint32_t targetPitch, uint32_t width, uint32_t height) {
    quorvix::ScaleFrame2x(way.kernel, source, sourcePitch, target, targetPitch, width, height);
    EndDrawing(way.kernel);
  }

  // Scales `src` into a target of `targetPitch` bytes per line and
  // `targetLines` lines filled with a sentinel, starting `targetShift`
  // pixels into its buffer; source rows are `sourcePitch` bytes apart.
  // Returns the whole target.
  std::vector<uint16_t> Scale(const Frame& src, uint32_t sourcePitch, uint32_t targetPitch,
                              uint32_t targetLines, const Way& way, size_t targetShift = 0) {
    std::vector<uint16_t> source(size_t{sourcePitch / 2} * (src.height + 1) + 1, 0xBEEF);
    for (uint32_t y = 0; y < src.height; ++y) {
      // Also for width 0, whose frame has no pixel to index.
      std::copy_n(src.pixels.data() + size_t{y} * src.width, src.width,
                  reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(source.data()) +
                                              size_t{y} * sourcePitch));
    }
    std::vector<uint16_t> buffer(targetShift + size_t{targetPitch / 2} * targetLines, kSentinel);
    Draw(way, source.data(), sourcePitch, buffer.data() + targetShift, targetPitch, src.width,
         src.height);
    return std::vector<uint16_t>(buffer.begin() + targetShift, buffer.end());
  }

  static constexpr uint16_t kSentinel = 0xA5A5;
};

// Checks the doubled image in the top-left corner and the sentinel everywhere
// else in the target.
::testing::AssertionResult Scaled(const Frame& src, const std::vector<uint16_t>& target,
                                  uint32_t targetPitch) {
  const Frame want = Scale2xFrame(src);
  const size_t stride = targetPitch / 2;
  for (size_t t = 0; t < target.size(); ++t) {
    const size_t x = t % stride, y = t / stride;
    const bool inside = x < want.width && y < want.height;
    const uint16_t expected = inside ? want.pixels[y * want.width + x] : 0xA5A5;
    if (target[t] != expected) {
      return ::testing::AssertionFailure()
             << src.width << "x" << src.height << ": target (" << x << ", " << y << ") is " << target[t]
             << ", expected " << expected << (inside ? "" : " (outside the image)");
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_P(FrameTest, MatchesThePlainRule) {
  // Heights odd and even, from a single row (the last odd row has a pass of
  // its own), widths narrower and wider than a group of every kernel.
  const uint32_t sizes[][2] = {{0, 0}, {0, 3},  {5, 0},   {1, 1},   {1, 5},    {6, 1},   {3, 2},
                               {4, 4}, {17, 9}, {64, 3},  {67, 33}, {320, 24}, {200, 2}, {200, 3},
                               {131, 5}};
  for (const Way& way : ways()) {
    for (Pattern pattern : kAllPatterns) {
      for (const auto& size : sizes) {
        const Frame src = MakeFrame(pattern, size[0], size[1]);
        const uint32_t targetPitch = 4 * src.width;
        ASSERT_TRUE(Scaled(src, Scale(src, 2 * src.width, targetPitch, 2 * src.height, way), targetPitch))
            << way.what << ", " << PatternName(pattern);
      }
    }
  }
}

TEST_P(FrameTest, PaddedPitchesAndALargerTarget) {
  // Source rows with slack after them, target lines longer than the image
  // and more target lines than it needs: only the image's rectangle changes.
  const Frame src = MakeFrame(Pattern::kSprite, 37, 11);
  for (const Way& way : ways()) {
    for (uint32_t slack : {0u, 1u, 2u, 9u}) {
      const uint32_t targetPitch = 2 * (2 * src.width + slack * 3);
      EXPECT_TRUE(Scaled(src, Scale(src, 2 * (src.width + slack), targetPitch, 2 * src.height + 3, way),
                         targetPitch))
          << way.what << ", slack " << slack;
    }
  }
}

TEST_P(FrameTest, EveryTargetPitchAndPlacement) {
  // The four lines of a pass over two rows at every even distance from one
  // another modulo a cache line, the first line at several places: streaming
  // walks stream only lines that sit alike on cache lines (the AVX-512
  // kernel's shifts the lower line of each row onto its cache lines).
  for (const Way& way : ways()) {
    for (uint32_t height : {2u, 3u, 5u}) {
      const Frame src = MakeFrame(Pattern::kFewColours, 200, height, height);
      for (uint32_t slack = 0; slack < 64; slack += 2) {
        const uint32_t targetPitch = 4 * src.width + slack;
        for (size_t shift : {0u, 1u, 2u, 8u, 24u}) {
          ASSERT_TRUE(Scaled(src, Scale(src, 2 * src.width, targetPitch, 2 * height, way, shift), targetPitch))
              << way.what << ", target pitch " << targetPitch << ", target " << 2 * shift
              << " bytes into its buffer";
        }
      }
    }
  }
}

TEST_P(FrameTest, OddSourcePitchStepsByWholePixels) {
  const Frame src = MakeFrame(Pattern::kFewColours, 10, 6);
  std::vector<uint16_t> source(11 * 6 + 1, 0);
  for (uint32_t y = 0; y < 6; ++y) std::copy_n(&src.pixels[y * 10], 10, &source[y * 11]);
  std::vector<uint16_t> target(20 * 12, kSentinel);
  quorvix::ScaleFrame2x(kernel(), source.data(), 23, target.data(), 40, 10, 6);
  EXPECT_TRUE(Scaled(src, target, 40));
}

TEST_P(FrameTest, KnownPictures) {
  const uint16_t A = 0xF800, C = 0x001F;
  auto frame = [](uint32_t w, uint32_t h, std::vector<uint16_t> px) {
    Frame f;
    f.width = w;
    f.height = h;
    f.pixels = std::move(px);
    return f;
  };
  auto scale = [&](const Frame& f) {
    std::vector<uint16_t> t = Scale(f, 2 * f.width, 4 * f.width, 2 * f.height, ways()[0]);
    return t;
  };
  // A lone dot becomes a 2x2 block; its surroundings stay as they were.
  {
    const auto t = scale(frame(3, 3, {C, C, C, C, A, C, C, C, C}));
    for (size_t i = 0; i < t.size(); ++i) {
      const bool dot = (i % 6 == 2 || i % 6 == 3) && (i / 6 == 2 || i / 6 == 3);
      EXPECT_EQ(t[i], dot ? A : C) << "target pixel " << i;
    }
  }
  // Above and left A, centre, right and below C: the centre's top-left is A.
  {
    const auto t = scale(frame(3, 3, {A, A, A, A, C, C, A, C, C}));
    EXPECT_EQ(t[2 * 6 + 2], A);
    EXPECT_EQ(t[2 * 6 + 3], C);
    EXPECT_EQ(t[3 * 6 + 2], C);
    EXPECT_EQ(t[3 * 6 + 3], C);
  }
  // A diagonal line of A on C, away from the edges: each A block is whole,
  // the pixel below an A gets A top-right, the pixel right of it bottom-left.
  {
    std::vector<uint16_t> px(6 * 6, C);
    for (int i = 1; i < 5; ++i) px[i * 6 + i] = A;
    const auto t = scale(frame(6, 6, px));
    auto at = [&](int x, int y) { return t[size_t(y) * 12 + size_t(x)]; };
    for (int i = 1; i < 5; ++i) {
      EXPECT_EQ(at(2 * i, 2 * i), A);
      EXPECT_EQ(at(2 * i + 1, 2 * i + 1), A);
    }
    for (int i = 1; i < 4; ++i) {
      // Pixel (i, i + 1) is below an A pixel; (i + 1, i) is right of one.
      EXPECT_EQ(at(2 * i + 1, 2 * (i + 1)), A) << "below " << i;
      EXPECT_EQ(at(2 * i, 2 * (i + 1)), C);
      EXPECT_EQ(at(2 * (i + 1), 2 * i + 1), A) << "right of " << i;
      EXPECT_EQ(at(2 * (i + 1) + 1, 2 * i + 1), C);
    }
  }
}

TEST_P(FrameTest, LargeFramesWrittenPastTheCaches) {
  // Targets large enough for the streaming walk, of an odd number of rows:
  // with a pitch of whole cache lines (the lines streamed), the tight pitch
  // (24 bytes past a multiple of 64, so the lines sit differently and move
  // from row to row), half a cache line off, and pitches that put every
  // other line at an address that is not a multiple of 4 bytes.
  const uint32_t width = 1030;
  const uint32_t height = static_cast<uint32_t>(quorvix::kStreamingTargetBytes / (8 * width)) + 2;
  ASSERT_TRUE(quorvix::StreamsTarget(width, height) && height % 2 == 1);
  const Frame src = MakeFrame(Pattern::kSprite, width, height);
  for (uint32_t targetPitch : {4 * width + 40, 4 * width, 4 * width + 8, 4 * width + 2, 4 * width + 42}) {
    EXPECT_TRUE(Scaled(src, Scale(src, 2 * width + 6, targetPitch, 2 * height, ways()[0]), targetPitch))
        << "target pitch " << targetPitch;
  }
}

TEST_P(FrameTest, StaysInsideFramesAgainstGuardPages) {
  // The whole source frame and the whole target image each flush against an
  // inaccessible page at one end and guarded at the other; the frame's rows
  // and lines are packed without padding, so the first and last pixels touch
  // the guards.
  const uint32_t sizes[][2] = {{1, 1}, {3, 2}, {4, 1}, {5, 3}, {16, 2}, {33, 5}, {64, 4}, {97, 3}};
  for (const Way& way : ways()) {
    for (const auto& size : sizes) {
      const uint32_t w = size[0], h = size[1];
      const Frame src = MakeFrame(Pattern::kDiagonals, w, h);
      for (Flush flush : {Flush::kStart, Flush::kEnd}) {
        GuardedMemory source(2 * size_t{w} * h, flush), target(8 * size_t{w} * h, flush);
        std::copy(src.pixels.begin(), src.pixels.end(), source.pixels());
        Draw(way, source.pixels(), 2 * w, target.pixels(), 4 * w, w, h);
        const Frame want = Scale2xFrame(src);
        ASSERT_TRUE(std::equal(want.pixels.begin(), want.pixels.end(), target.pixels()))
            << way.what << ", " << w << "x" << h;
      }
    }
  }
}

TEST_P(FrameTest, EveryRowAndLineBetweenGuardPages) {
  // Each source row and each target line alone between inaccessible pages,
  // flush against the one before it or the one after it, and the source
  // read-only: a read past either end of any row, above the top or below the
  // bottom, and a write anywhere but the lines, faults.
  const size_t page = GuardedMemory::PageSize();
  const uint32_t pitch = static_cast<uint32_t>(2 * page);  // a page for the row, one to guard it
  for (const Way& way : ways()) {
    // Widths either side of one, two and several groups of every kernel.
    for (uint32_t w : {1u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u, 97u, 200u, 256u}) {
      for (uint32_t h : {1u, 2u, 3u, 4u, 7u}) {
        const Frame src = MakeFrame(Pattern::kDiagonals, w, h, w + h);
        const size_t rowBytes = 2 * size_t{w}, lineBytes = 4 * size_t{w};
        for (Flush flush : {Flush::kStart, Flush::kEnd}) {
          GuardedMemory source((h - 1) * size_t{pitch} + rowBytes, flush);
          GuardedMemory target((2 * h - 1) * size_t{pitch} + lineBytes, flush);
          for (uint32_t y = 0; y < h; ++y) {
            std::copy_n(&src.pixels[size_t{y} * w], w,
                        reinterpret_cast<uint16_t*>(source.bytes() + y * size_t{pitch}));
          }
          source.MakeReadOnly();
          for (uint32_t y = 0; y + 1 < h; ++y) source.Guard(y * size_t{pitch} + rowBytes, pitch - rowBytes);
          for (uint32_t y = 0; y + 1 < 2 * h; ++y) {
            target.Guard(y * size_t{pitch} + lineBytes, pitch - lineBytes);
          }
          Draw(way, source.pixels(), pitch, target.pixels(), pitch, w, h);
          const Frame want = Scale2xFrame(src);
          for (uint32_t y = 0; y < 2 * h; ++y) {
            ASSERT_TRUE(std::equal(want.pixels.begin() + y * size_t{want.width},
                                   want.pixels.begin() + (y + 1) * size_t{want.width},
                                   reinterpret_cast<const uint16_t*>(target.bytes() + y * size_t{pitch})))
                << way.what << ", " << w << "x" << h << ", line " << y;
          }
        }
      }
    }
  }
}

TEST_P(FrameTest, FrameFunctionsTakeTheNeighboursTheyAreGiven) {
  // A band of rows drawn with its row above and its row below held apart
  // from it in memory, as a band of a frame drawn on its own finds them:
  // each of the band's lines as in the frame of the three put together.
  std::vector<std::pair<const char*, quorvix::ScaleFrame2xFn>> functions;
  if (kernel().frame != nullptr) functions.push_back({"frame function", kernel().frame});
  if (kernel().frameStream != nullptr) functions.push_back({"streaming frame function", kernel().frameStream});
  if (functions.empty()) GTEST_SKIP() << kernel().name << " draws frames a row function at a time";
  for (const auto& [what, draw] : functions) {
    for (uint32_t width : {7u, 45u, 200u}) {
      for (uint32_t count = 1; count <= 6; ++count) {
        // Rows 1 to count of `whole` are the band; rows 0 and count + 1 its
        // neighbours.
        const Frame whole = MakeFrame(Pattern::kFewColours, width, count + 2, count * width);
        const std::vector<uint16_t> above(whole.pixels.begin(), whole.pixels.begin() + width);
        const std::vector<uint16_t> below(whole.pixels.end() - width, whole.pixels.end());
        const uint32_t step = 2 * (width + 3);
        std::vector<uint16_t> band(size_t{step / 2} * count, 0xBEEF);
        for (uint32_t y = 0; y < count; ++y) {
          std::copy_n(&whole.pixels[size_t{y + 1} * width], width, &band[size_t{y} * step / 2]);
        }
        std::vector<uint16_t> target(4 * size_t{width} * count, kSentinel);
        draw(above.data(), band.data(), below.data(), step, target.data(), 4 * width, width, count);
        EndDrawing(kernel());
        const Frame want = Scale2xFrame(whole);
        ASSERT_TRUE(std::equal(target.begin(), target.end(), want.pixels.begin() + 2 * size_t{want.width}))
            << what << ", width " << width << ", " << count << " rows";
      }
    }
  }
}

#if defined(_WIN32) && defined(__i386__)
// Runs fn(arg) with the stack pointer `offset` bytes off a 16-byte boundary
// at the call, as a 32-bit Windows host may (its ABI promises 4 bytes).
void CallOnMisalignedStack(void (*fn)(void*), void* arg, uint32_t offset) {
  __asm__ volatile(
      "mov %%esp, %%ebx\n\t"
      "and $-16, %%esp\n\t"
      "sub %%ecx, %%esp\n\t"
      "sub $12, %%esp\n\t"
      "push %%edi\n\t"
      "call *%%esi\n\t"
      "mov %%ebx, %%esp\n\t"
      : "+S"(fn), "+D"(arg), "+c"(offset)
      :
      : "ebx", "eax", "edx", "memory", "cc");
}

struct FrameJob {
  const RowKernel* kernel;
  const Frame* src;
  std::vector<uint16_t>* target;
};

void RunFrameJob(void* p) {
  const FrameJob& job = *static_cast<FrameJob*>(p);
  quorvix::ScaleFrame2x(*job.kernel, job.src->pixels.data(), 2 * job.src->width, job.target->data(),
                        4 * job.src->width, job.src->width, job.src->height);
}

TEST_P(FrameTest, RunsOnAStackAlignedToFourBytes) {
  // The wide kernels keep vectors on the stack; they must realign it.
  const Frame src = MakeFrame(Pattern::kSprite, 333, 7);
  for (uint32_t offset : {4u, 8u, 12u}) {
    std::vector<uint16_t> target(4 * size_t{src.width} * src.height, kSentinel);
    FrameJob job = {&kernel(), &src, &target};
    CallOnMisalignedStack(RunFrameJob, &job, offset);
    EXPECT_TRUE(Scaled(src, target, 4 * src.width)) << "stack " << offset << " bytes off";
  }
}
#endif

INSTANTIATE_FOR_EVERY_KERNEL(FrameTest);

}  // namespace

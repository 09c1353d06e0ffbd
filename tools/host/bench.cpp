/*
 * Times the module against a plain memset of the same output buffer. `bench` registers its options
 * with CLI11 and defers the run into a closure. RunBenchCommand parses the size and frame count,
 * loads the module and hands it to RunBench. RunBench builds a pixel-art frame, enlarges it once,
 * then alternates timed rounds of module frames and memsets over one output buffer. It prints the
 * best round of each as frames per second and nanoseconds per source pixel.
 */
#include "bench.h"

#include <stdio.h>
#include <string.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "enlarge.h"
#include "frames.h"
#include "size_plan.h"

namespace host {
namespace {

using Clock = std::chrono::steady_clock;

// Called through a volatile pointer so the compiler keeps every fill.
void* (*volatile gMemset)(void*, int, size_t) = memset;

// The frames are split evenly over these rounds: 2000 frames time 400 per round.
constexpr int kRounds = 5;

// The benchmarks' picture (frames.h), so that both measure the same frame.
Frame16 MakeContent(uint32_t width, uint32_t height) {
  // The frame takes over the pattern's pixels instead of drawing them again, so both benchmarks
  // time identical content.
  Frame picture = MakeFrame(Pattern::kPixelArt, width, height);
  Frame16 frame;
  frame.width = width;
  frame.height = height;
  frame.pixels = std::move(picture.pixels);
  return frame;
}

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Prints the figures to stdout; returns the process exit code.
int RunBench(const PluginModule& module, uint32_t width, uint32_t height, uint64_t frames) {
  SizePlan plan;
  std::string error;
  ScaleLimits limits;
  // Only the pixel count is unlimited; the memory limit still lets PlanScale turn down a frame too
  // large to hold.
  limits.maxPixels = UINT64_MAX;  // the frame is ours
  limits.memory = AvailableMemory();
  if (!PlanScale(width, height, 1, false, limits, 0, &plan, &error)) {
    Complain("bench: " + Size(width, height) + " frame: " + error);
    return 1;
  }
  std::string name;
  uint32_t flags = 0;
  if (!module.ReadInfo(&name, &flags, &error)) {
    Complain(module.path() + ": " + error);
    return 1;
  }

  const Frame16 source = MakeContent(width, height);
  Frame16 target;
  // The first frame warms the caches and checks that the module draws.
  if (!EnlargeFrame(module, source, &target, &error)) {
    Complain("bench: " + error);
    return 1;
  }
  // Built once after the warm-up. The loop never resizes the target, so its pixel pointer stays
  // valid for every round.
  RenderPluginOutputParams params = OutputRecord(source, &target);
  const size_t outputBytes = target.pixels.size() * sizeof(uint16_t);

  // Rounds of module frames and memsets take turns, and each keeps its best
  // round, so both see the same machine.
  const uint64_t perRound = std::max<uint64_t>(1, frames / kRounds);
  double moduleBest = 1e30, memsetBest = 1e30;
  for (int round = 0; round < kRounds; ++round) {
    Clock::time_point t0 = Clock::now();
    for (uint64_t i = 0; i < perRound; ++i) module.Output(&params);
    Clock::time_point t1 = Clock::now();
    // The fill byte changes with `i`, so no two successive fills write the same bytes.
    for (uint64_t i = 0; i < perRound; ++i) gMemset(target.pixels.data(), int(i & 0xFF), outputBytes);
    Clock::time_point t2 = Clock::now();
    // Seconds per frame in this round; the minimum over rounds is the run least disturbed by the
    // rest of the machine.
    moduleBest = std::min(moduleBest, Seconds(t0, t1) / double(perRound));
    memsetBest = std::min(memsetBest, Seconds(t1, t2) / double(perRound));
  }

  // Source pixels, not output pixels: a 320x240 frame taking 1 ms gives 1e-3 * 1e9 / 76800 = 13.02
  // ns per source pixel.
  const double pixels = double(width) * height;
  printf("module   %s (%s)\n", name.c_str(), module.path().c_str());
  printf("frame    %ux%u -> %ux%u, %llu frames in %d rounds, best round\n", width, height,
         target.width, target.height, static_cast<unsigned long long>(perRound * kRounds),
         kRounds);
  printf("module   %10.1f fps  %7.3f ns per source pixel\n", 1 / moduleBest,
         moduleBest * 1e9 / pixels);
  printf("memset   %10.1f fps  %7.3f ns per source pixel  (%zu bytes per frame)\n",
         1 / memsetBest, memsetBest * 1e9 / pixels, outputBytes);
  // Above 1 means a module frame costs more than filling its output once.
  printf("ratio    %.2fx memset\n", moduleBest / memsetBest);
  return 0;
}

// Kept as text so that ParseSize and ParseCount, not CLI11, word the errors.
struct BenchArgs {
  std::string size = "320x240";
  std::string frames = "2000";
};

int RunBenchCommand(const std::string& plugin, const BenchArgs& args) {
  uint32_t width = 0, height = 0;
  if (!ParseSize(args.size, &width, &height)) {
    Complain("bench: --size " + args.size + ": expected WIDTHxHEIGHT, e.g. 320x240");
    return kExitUsage;
  }
  uint64_t frames = 0;
  if (!ParseCount(args.frames, 1, uint64_t{1} << 32, &frames)) {
    Complain("bench: --frames " + args.frames +
             ": expected a number of frames from 1 to 4294967296");
    return kExitUsage;
  }
  PluginModule module;
  // LoadModule has already complained when it returns false.
  if (!LoadModule(plugin, &module)) return kExitFailed;
  return RunBench(module, width, height, frames);
}

}  // namespace

Command AddBenchCommand(CLI::App* app, std::string* plugin, const std::string& pluginHelp) {
  // Shared with the run closure, so the strings CLI11 parses into outlive this function.
  auto args = std::make_shared<BenchArgs>();
  CLI::App* bench = app->add_subcommand(
      "bench", "Measure the module's frame rate beside a memset of the same output.");
  bench->add_option("--plugin", *plugin, pluginHelp)->type_name("PATH");
  bench->add_option("--size", args->size, "source frame size WxH (default 320x240)")
      ->type_name("WxH");
  bench->add_option("--frames", args->frames, "frames to time (default 2000)")->type_name("N");
  return {bench, [plugin, args] { return RunBenchCommand(*plugin, *args); }};
}

}  // namespace host

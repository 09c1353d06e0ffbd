// Speed of the scaler against the memory traffic it cannot avoid, with
// Google Benchmark. For each frame size: memset, memcpy and a non-temporal
// fill of the output size, the module's whole RenderPluginOutput call (the
// built Quorvix.rpi, loaded with dlopen), ScaleFrame2x with every kernel the
// processor runs, and a textbook per-pixel Scale2x; and the call with target
// pitches whose lines sit differently on cache lines, beside the same frame
// with a pitch of whole cache lines. All of it at a few placements of the
// buffers within their pages. Each is repeated, the repetitions of all of
// them interleaved in random order, and the fastest repetition counts; the
// closing table gives nanoseconds per source pixel and the ratios (medians
// over the placements), and a line with the goals.
//
//   build/native/bench [--benchmark_filter=320x240] [--benchmark_repetitions=N]
//                      [--benchmark_min_time=SECONDS]
//   build/native/bench --list    each frame case and what is measured on it
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <memory>

#include "bench_common.h"

namespace {

using benchmark::State;

double MinOf(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Shows and keeps only the fastest repetition of each benchmark.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal.
  RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& run : runs) {
      const bool single = run.repetitions <= 1 && run.run_type == Run::RT_Iteration;
      const bool fastest = run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
      if (!single && !fastest) continue;
      shown.push_back(run);
      // Names are "<width>x<height>[,pitch...]/<what>/p<placement>".
      const std::string& name = run.run_name.function_name;
      const size_t slash = name.find('/'), last = name.rfind('/');
      const std::string size = name.substr(0, slash);
      const double pixels = std::stod(size) * std::stod(size.substr(size.find('x') + 1));
      results_.push_back({size, name.substr(slash + 1, last - slash - 1),
                          std::stoul(name.substr(last + 2)), run.GetAdjustedRealTime() / pixels});
    }
    ConsoleReporter::ReportRuns(shown);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    bench::PrintRatios(results_);
  }

 private:
  std::vector<bench::Result> results_;
};

void Register(const std::string& name, size_t pixels, std::function<void()> fn) {
  benchmark::RegisterBenchmark(name.c_str(),
                               [fn, pixels](State& state) {
                                 for (auto _ : state) {
                                   fn();
                                   benchmark::ClobberMemory();
                                 }
                                 state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pixels));
                               })
      ->Unit(benchmark::kNanosecond)
      ->UseRealTime()
      ->ComputeStatistics("min", MinOf);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--list") {
    bench::PrintCases(bench::Cases());
    return 0;
  }
  // Unless told otherwise: seven short repetitions of each benchmark, those of
  // all benchmarks interleaved in random order, so that a busy moment of the
  // machine does not favour one of them. Flags given later win.
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char repetitions[] = "--benchmark_repetitions=7";
  char minTime[] = "--benchmark_min_time=0.04";
  std::vector<char*> args = {argv[0], interleave, repetitions, minTime};
  args.insert(args.end(), argv + 1, argv + argc);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

  const RenderPluginOutputFn output = bench::LoadModuleOutput();
  std::vector<std::unique_ptr<bench::Workload>> workloads;
  for (const bench::Case& c : bench::Cases()) {
    for (size_t p = 0; p < bench::kPlacementCount; ++p) {
      workloads.emplace_back(new bench::Workload(c.size, p, c.targetPitch));
      bench::Workload& w = *workloads.back();
      if (!bench::SameOutputEverywhere(w, c, output)) return 1;
      for (const bench::Measure& m : bench::Measures(w, c, output)) {
        Register(c.name + "/" + m.what + "/p" + std::to_string(p), w.pixels(), m.run);
      }
    }
  }

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

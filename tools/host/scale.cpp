/*
 * Provides the scale subcommand. AddScaleCommand registers its options on the CLI11 app, bound to
 * a shared ScaleArgs that the returned callback hands to RunScale once parsing is done. RunScale
 * turns the option text into ScaleOptions, returning kExitUsage at the first bad value. It then
 * plans the jobs, loads the module, makes the output folders and installs signal cleanup. Each job
 * then runs on the worker pool, and its ScaleImage result goes to Progress::Done. The exit code is
 * kExitFailed if any image failed.
 */
#include "scale.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <memory>
#include <vector>

#include "batch_plan.h"
#include "pending_file.h"
#include "progress.h"
#include "scale_image.h"
#include "worker_pool.h"

namespace host {
namespace {

// Every worker may hold as many temporary files as one image takes, and the
// signal handler's table must have room for all of them.
static_assert(kMaxWorkers * kPendingFilesPerImage <= kMaxPendingFiles,
              "the table of temporary files is too small for the workers");

// The command line as parsed, checked by RunScale.
struct ScaleArgs {
  std::vector<std::string> files;
  // Numbers are kept as text so that RunScale can parse them with its own ranges and messages; the
  // defaults are the same text.
  std::string outputDir, compare, pixels = "exact", times = "1", format = "auto", jobs,
      maxPixels = std::to_string(kDefaultMaxPixels);
  // Kept to ask count() whether -o was given at all, which an empty outputDir cannot tell.
  CLI::Option* outputOption = nullptr;
  bool recursive = false;
  bool quiet = false;
  bool skipExisting = false, force = false;
  ScaleOptions options;
  std::string edges = "repeat", tile, tileSpacing = "0", tileMargin = "0";
  CLI::Option* tileOption = nullptr;
};

// --edges and the sprite sheet's tiles; says what is wrong.
bool ParseLayout(const ScaleArgs& args, FrameLayout* layout) {
  // Any value but "wrap" means repeat; the option's check admits only these two.
  layout->edges = args.edges == "wrap" ? Edges::kWrap : Edges::kRepeat;
  if (args.tileOption->count() == 0) {
    // Compared as text, so "00" counts as given and is refused without --tile.
    if (args.tileSpacing != "0" || args.tileMargin != "0") {
      Complain("scale: --tile-spacing and --tile-margin lay out the tiles of --tile WxH; give "
               "the tile size too");
      return false;
    }
    return true;
  }
  uint32_t width = 0, height = 0;
  if (!ParseSize(args.tile, &width, &height)) {
    Complain("scale: --tile " + args.tile +
             ": expected the tile size WIDTHxHEIGHT in pixels, both from 1 up, e.g. 16x16");
    return false;
  }
  layout->tiles.width = width;
  layout->tiles.height = height;
  // Both counts go through one loop with one message form, each writing straight into the layout.
  const struct {
    const char* name;
    const std::string& text;
    uint64_t* value;
  } counts[] = {{"--tile-spacing", args.tileSpacing, &layout->tiles.spacing},
                {"--tile-margin", args.tileMargin, &layout->tiles.margin}};
  for (const auto& count : counts) {
    if (!ParseCount(count.text, 0, UINT32_MAX, count.value)) {
      Complain(std::string("scale: ") + count.name + " " + count.text +
               ": expected a number of pixels, from 0 up");
      return false;
    }
  }
  return true;
}

int RunScale(const std::string& plugin, const ScaleArgs& args) {
  // An empty folder name is an unset variable, not "no folder": taken as
  // the two-file form it would overwrite the second input.
  if (args.outputOption->count() > 0 && args.outputDir.empty()) {
    Complain("scale: -o: the folder name is empty");
    return kExitUsage;
  }
  ScaleOptions options = args.options;
  uint64_t passes = 0;
  // --times 2 gives two passes, which the help calls 4x.
  if (!ParseCount(args.times, 1, 32, &passes)) {
    Complain("scale: --times " + args.times + ": expected a number of passes from 1 to 32");
    return kExitUsage;
  }
  options.times = static_cast<unsigned>(passes);
  // Parsed straight into the limits; the default text is kDefaultMaxPixels.
  if (!ParseCount(args.maxPixels, 1, UINT64_MAX, &options.limits.maxPixels)) {
    Complain("scale: --max-pixels " + args.maxPixels +
             ": expected a number of output pixels per image, from 1 up");
    return kExitUsage;
  }
  // The check admits only "auto" and "png", so this looks up PNG; auto leaves convertTo as it was.
  if (args.format != "auto") options.convertTo = FindFormat(args.format);
  if (args.skipExisting && args.force) {
    Complain("scale: -n skips existing outputs and --force replaces them: give one of them");
    return kExitUsage;
  }
  // --force wins, then -n; with neither, an existing output makes the image fail.
  options.existing = args.force          ? Existing::kReplace
                     : args.skipExisting ? Existing::kSkip
                                         : Existing::kRefuse;
  if (!ParseLayout(args, &options.layout)) return kExitUsage;
  options.notes = !args.quiet;
  uint64_t workers = 0;
  // An empty -j leaves workers at 0, which below picks DefaultWorkers().
  if (!args.jobs.empty() && !ParseCount(args.jobs, 1, kMaxWorkers, &workers)) {
    Complain("scale: -j " + args.jobs + ": expected a number of images at a time from 1 to " +
             std::to_string(kMaxWorkers));
    return kExitUsage;
  }
  // Any other value means exact; the option's check admits only the three.
  options.mode = args.pixels == "rgb565"   ? PixelMode::kRgb565
                 : args.pixels == "rgb555" ? PixelMode::kRgb555
                                           : PixelMode::kExact;

  std::vector<Job> jobs;
  const std::string& compare = args.compare;
  // A plan that fails returns kExitUsage with no message here.
  if (!PlanJobs(args.files, args.outputDir, compare, args.recursive, options.convertTo, &jobs)) {
    return kExitUsage;
  }
  PluginModule module;
  // The module is loaded only after every argument has been checked, so a usage error is reported
  // without loading it.
  if (!LoadModule(plugin, &module)) return kExitFailed;
  std::string error;
  if (!MakeOutputFolders(jobs, args.outputDir, &error)) {
    Complain(error);
    return kExitFailed;
  }
  // Installed before any worker starts, so a signal during the run finds the handler in place.
  InstallSignalCleanup();

  // Each image has its own record and buffers, so images run side by side;
  // they share only the module and the memory available.
  options.limits.memory = AvailableMemory();
  MemoryBudget budget(options.limits.memory);
  const bool terminal = !args.quiet && isatty(STDERR_FILENO);
  // The bar is drawn only for a batch on a terminal; a single image gets status lines through the
  // callback below instead.
  Progress progress(jobs, jobs.size() > 1 && terminal);
  if (jobs.size() == 1 && terminal) {
    // Captures progress by reference; it outlives every call, since RunOnWorkers returns before
    // RunScale does.
    options.status = [&progress](const std::string& what) { progress.Status(what); };
  }
  const auto start = std::chrono::steady_clock::now();
  RunOnWorkers(jobs.size(), workers != 0 ? size_t(workers) : DefaultWorkers(), [&](size_t i) {
    // Each worker reports job i under its own index, so Done marks the right input finished.
    progress.Done(i, ScaleImage(module, options, &budget, jobs[i].input, jobs[i].output, compare));
  });
  // With the image on standard output, the summary would land in it.
  const bool summary = !args.quiet && jobs[0].output != "-" && compare != "-";
  progress.Finish(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                  summary);
  // Skipped images do not change the exit code; only failures do.
  return progress.failed() ? kExitFailed : 0;
}

}  // namespace

Command AddScaleCommand(CLI::App* app, std::string* plugin, const std::string& pluginHelp) {
  // Shared so that the ScaleArgs outlives this function: the option bindings point into it, and
  // the callback keeps it alive.
  auto args = std::make_shared<ScaleArgs>();
  CLI::App* scale = app->add_subcommand(
      "scale", "Enlarge IN.png into OUT.png (or GIF to GIF), or several images into a folder (-o DIR).");
  scale->add_option("files", args->files,
                    "IN.png OUT.png (either may be - for standard input or output), "
                    "or the input images with -o");
  args->outputOption = scale->add_option(
      "-o,--output-dir", args->outputDir, "write each input's enlargement here, same name")
      ->type_name("DIR");
  scale->add_option("--plugin", *plugin, pluginHelp)->type_name("PATH");
  scale->add_option("--times", args->times, "pass the image through the module N times (2 gives 4x)")
      ->type_name("N");
  scale->add_option("--pixels", args->pixels,
                    "exact: lossless at full depth, each colour its own 16-bit code (default);\n"
                    "rgb565: as a 16-bit host, composited over black;\n"
                    "rgb555: 5-5-5 colour with 1-bit alpha")
      ->check(CLI::IsMember({"exact", "rgb565", "rgb555"}));
  scale->add_option("--compare", args->compare,
                    "also write a side-by-side picture: plain pixel doubling | the module")
      ->type_name("CMP.png");
  scale->add_flag("-n,--no-clobber", args->skipExisting,
                  "skip the images whose output exists (counted as skipped, not failed)");
  scale->add_flag("-f,--force", args->force,
                  "replace existing outputs (without it, an image whose output exists fails)");
  scale->add_flag("--clear-transparent", args->options.clearTransparent,
                  "exact mode: take every fully transparent pixel as one colour");
  scale->add_option("--edges", args->edges,
                    "repeat: beyond an edge, the edge pixel again (default);\n"
                    "wrap: the opposite edge, so that a tileable texture stays tileable")
      ->check(CLI::IsMember({"repeat", "wrap"}));
  args->tileOption = scale->add_option(
      "--tile", args->tile,
      "a sprite sheet: enlarge every whole tile of WxH pixels as an image of its own; pixels "
      "outside every tile by plain repetition")
      ->type_name("WxH");
  scale->add_option("--tile-spacing", args->tileSpacing, "pixels between tiles (default 0)")
      ->type_name("N");
  scale->add_option("--tile-margin", args->tileMargin,
                    "pixels before the first tile, from the left and the top (default 0)")
      ->type_name("N");
  scale->add_option("--format", args->format,
                    "auto: GIF for a GIF input, else PNG (default); png: always PNG")
      ->check(CLI::IsMember({"auto", "png"}));
  scale->add_flag("-r,--recursive", args->recursive,
                  "inputs may be folders: their images, at any depth, are written to the same "
                  "places under -o DIR");
  scale->add_flag("-q,--quiet", args->quiet, "print only errors: no progress, no summary");
  scale->add_option("--max-pixels", args->maxPixels,
                    "refuse an image whose enlargement has more output pixels than N, all its "
                    "frames counted (default " + std::to_string(kDefaultMaxPixels) +
                        ", 16384x16384)")
      ->type_name("N");
  scale->add_option("-j,--jobs", args->jobs,
                    "images enlarged at the same time (default: one per processor)")
      ->type_name("N");
  // The plugin path is read through the pointer when the callback runs, after parsing, so its
  // value is the one given on the command line.
  return {scale, [plugin, args] { return RunScale(*plugin, *args); }};
}

}  // namespace host

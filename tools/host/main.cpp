// quorvix-host: loads a render plugin module the way an application does and
// uses it on PNG and GIF images.
//
//   quorvix-host info  [--plugin PATH]
//   quorvix-host scale IN.png OUT.png [--times N] [--pixels MODE] [--compare CMP.png] [-n] [-q]
//   quorvix-host scale A.png B.png ... -o DIR [-j N]
//   quorvix-host scale -r FOLDER... -o DIR
//   quorvix-host bench [--size WxH] [--frames N]
//   quorvix-host validate [--plugin PATH] [--check PATTERN] [--rule scale2x] ...
//   quorvix-host --version
//
// "-" as IN or OUT is standard input or output.
//
// Exit status: 0 done, 1 some file or the module failed, 2 bad command line,
// 128 + N ended by signal N (temporary files removed).
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"
#include "module.h"
#include "pending_file.h"
#include "scale.h"
#include "validate.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr size_t kMaxWorkers = 128;
// Every worker may hold as many temporary files as one image takes, and the
// signal handler's table must have room for all of them.
static_assert(kMaxWorkers * host::kPendingFilesPerImage <= host::kMaxPendingFiles,
              "the table of temporary files is too small for the workers");

void Complain(const std::string& message) {
  fprintf(stderr, "quorvix-host: %s\n", message.c_str());
}

// The module named by --plugin, or else the installed one.
bool FindModule(std::string* path) {
  if (!path->empty()) return true;
  std::string searched;
  *path = host::FindDefaultModule(&searched);
  if (!path->empty()) return true;
  Complain("no render plugin module found: no Quorvix.rpi in " + searched +
           "; name one with --plugin PATH");
  return false;
}

bool LoadModule(std::string path, host::PluginModule* module) {
  if (!FindModule(&path)) return false;
  std::string error;
  if (module->Load(path, &error)) return true;
  Complain(path + ": " + error);
  return false;
}

int RunInfo(const std::string& plugin) {
  host::PluginModule module;
  if (!LoadModule(plugin, &module)) return kExitFailed;
  std::string name, error;
  uint32_t flags = 0;
  if (!module.ReadInfo(&name, &flags, &error)) {
    Complain(module.path() + ": " + error);
    return kExitFailed;
  }
  printf("module  %s\nname    %s\nflags   0x%08X\n", module.path().c_str(), name.c_str(), flags);
  return 0;
}

// Counts finished images and, on a terminal, keeps a progress bar on the
// last line of stderr, with failures printed above it.
class Progress {
 public:
  Progress(size_t total, bool bar) : total_(total), bar_(bar) { Draw(); }

  void Done(const host::ScaleResult& result) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    if (result.ok) {
      pixelsIn_ += result.pixelsIn;
      pixelsOut_ += result.pixelsOut;
    } else {
      ++failed_;
      if (bar_ || statusShown_) fputs("\r\033[K", stderr);
      Complain(result.message);
    }
    Draw();
  }

  // One image's own progress, on the status line (only for a single image:
  // a batch shows its bar).
  void Status(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    fprintf(stderr, "\r\033[K%s", what.c_str());
    fflush(stderr);
    statusShown_ = true;
  }

  // The summary line; a single image that failed has said all there is.
  void Finish(double seconds, bool summary) {
    if (bar_ || statusShown_) fputs("\r\033[K", stderr);
    if (!summary || (total_ == 1 && failed_ == 1)) return;
    printf("%zu of %zu image%s scaled, %llu pixels in, %llu pixels out, %.3f s", total_ - failed_,
           total_, total_ == 1 ? "" : "s", static_cast<unsigned long long>(pixelsIn_),
           static_cast<unsigned long long>(pixelsOut_), seconds);
    if (failed_ > 0) printf(", %zu failed", failed_);
    printf("\n");
  }

  bool failed() const { return failed_ > 0; }

 private:
  void Draw() {
    if (!bar_) return;
    constexpr size_t kWidth = 30;
    const size_t filled = total_ == 0 ? kWidth : done_ * kWidth / total_;
    fprintf(stderr, "\r[%s%s] %zu/%zu", std::string(filled, '#').c_str(),
            std::string(kWidth - filled, ' ').c_str(), done_, total_);
    fflush(stderr);
  }

  std::mutex mutex_;
  size_t total_;
  bool bar_;
  size_t done_ = 0;
  size_t failed_ = 0;
  bool statusShown_ = false;
  unsigned long long pixelsIn_ = 0;
  unsigned long long pixelsOut_ = 0;
};

struct Job {
  std::string input;
  std::string output;
};

// What a path names, so that two spellings of one file compare equal
// (./a.png and a.png, symbolic and hard links): an existing file is its
// device and inode; a file still to be made is its folder's and its name.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  std::string name;
  bool known = false;
  bool operator==(const FileId& o) const {
    return known && o.known && dev == o.dev && ino == o.ino && name == o.name;
  }
};

FileId IdentifyFile(const std::string& path) {
  FileId id;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.known = true;
    return id;
  }
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  id.name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!id.name.empty() && stat(dir.c_str(), &st) == 0) {
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.known = true;
  }
  return id;
}

bool SameFile(const std::string& a, const std::string& b) {
  if (a == "-" || b == "-") return false;  // standard input and output are streams
  return IdentifyFile(a) == IdentifyFile(b);
}

bool EndsWith(const std::string& text, const char* end) {
  const size_t n = strlen(end);
  return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, end) == 0;
}

// An output that is not "-" must be named as what it is.
bool NamedAs(const std::string& path, const char* what, bool gif) {
  const char* extension = gif ? ".gif" : ".png";
  if (path == "-" || EndsWith(path, extension)) return true;
  Complain("scale: " + path + ": the " + what + " is a " + (gif ? "GIF" : "PNG") +
           " image; give it a name ending in " + extension);
  return false;
}

// The output's name must say what it will be: a GIF for a GIF input
// (unless --format png), else a PNG. An input that cannot be read yet
// (standard input, or a file that will fail on its own) may give either.
bool OutputNamed(const std::string& input, const std::string& output,
                 const host::ScaleOptions& options) {
  if (input == "-" || access(input.c_str(), R_OK) != 0) {
    return output == "-" || EndsWith(output, ".png") || EndsWith(output, ".gif") ||
           NamedAs(output, "output", false);
  }
  return NamedAs(output, "output", !options.gifToPng && host::IsGifFile(input));
}

// The images in a folder's tree, in name order, each with its path inside
// the folder. The output folder, if it is inside, is not searched (a second
// run would enlarge the first run's results).
bool FindImages(const std::string& folder, const FileId& outputId,
                std::vector<std::pair<std::string, std::string>>* found) {
  namespace fs = std::filesystem;
  std::error_code error;
  std::vector<std::pair<std::string, std::string>> images;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const fs::path& path = it->path();
    std::error_code ignored;
    if (it->is_directory(ignored)) {
      if (IdentifyFile(path.string()) == outputId) it.disable_recursion_pending();
      continue;
    }
    const std::string name = path.filename().string();
    if ((!EndsWith(name, ".png") && !EndsWith(name, ".gif")) || !it->is_regular_file(ignored)) {
      continue;
    }
    images.emplace_back(path.string(), path.lexically_relative(folder).string());
  }
  if (error) {
    Complain("scale: " + folder + ": cannot read folder: " + error.message());
    return false;
  }
  std::sort(images.begin(), images.end());
  found->insert(found->end(), images.begin(), images.end());
  return true;
}

// The jobs of a command line: IN OUT, or inputs and an output folder.
bool PlanJobs(const std::vector<std::string>& files, const std::string& outputDir,
              const std::string& compare, bool recursive, const host::ScaleOptions& options,
              std::vector<Job>* jobs) {
  if (recursive && outputDir.empty()) {
    Complain("scale: -r takes folders of images and needs -o DIR to mirror them into");
    return false;
  }
  if (files.empty()) {
    Complain("scale: no images given: scale IN.png OUT.png, or scale IMAGES... -o DIR");
    return false;
  }
  if (outputDir.empty()) {
    if (files.size() != 2) {
      Complain("scale: give IN.png OUT.png, or inputs and an output folder with -o DIR");
      return false;
    }
    if (!OutputNamed(files[0], files[1], options)) return false;
    jobs->push_back({files[0], files[1]});
  } else {
    // Each input with the name it gets under the folder: its own name, or
    // with -r, its path inside the folder given.
    std::vector<std::pair<std::string, std::string>> named;
    const FileId outputId = IdentifyFile(outputDir);
    for (const std::string& input : files) {
      if (input == "-") {
        Complain("scale: - (standard input) has no name to write under -o; give IN OUT");
        return false;
      }
      struct stat st;
      if (recursive && stat(input.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (!FindImages(input, outputId, &named)) return false;
        continue;
      }
      const size_t slash = input.rfind('/');
      named.emplace_back(input, slash == std::string::npos ? input : input.substr(slash + 1));
    }
    // A GIF made into a PNG takes the PNG's extension.
    for (auto& [input, name] : named) {
      if (options.gifToPng && EndsWith(name, ".gif") && host::IsGifFile(input)) {
        name.replace(name.size() - 4, 4, ".png");
      }
    }
    if (named.empty()) {
      Complain("scale: no images found in the folders given");
      return false;
    }
    std::map<std::string, std::string> taken;  // output -> its input
    for (const auto& [input, name] : named) {
      const std::string output = outputDir + (outputDir.back() == '/' ? "" : "/") + name;
      if (!OutputNamed(input, output, options)) return false;
      auto inserted = taken.emplace(output, input);
      if (!inserted.second) {
        Complain("scale: " + inserted.first->second + " and " + input + " would both be written to " +
                 output);
        return false;
      }
      jobs->push_back({input, output});
    }
  }
  if (!compare.empty() && jobs->size() != 1) {
    Complain("scale: --compare works with one input image");
    return false;
  }
  if (!compare.empty() && !NamedAs(compare, "comparison", false)) return false;
  for (const Job& job : *jobs) {
    if (job.output == "-" && compare == "-") {
      Complain("scale: the output and the comparison cannot both go to standard output");
      return false;
    }
    if (SameFile(job.input, job.output) || (!compare.empty() && SameFile(job.input, compare))) {
      Complain("scale: " + job.input + ": the output would replace the input itself");
      return false;
    }
    if (!compare.empty() && SameFile(job.output, compare)) {
      Complain("scale: " + compare + ": the comparison would replace the output itself");
      return false;
    }
    if (job.input == "-" && isatty(STDIN_FILENO)) {
      Complain("scale: standard input is a terminal; pipe a PNG image into it");
      return false;
    }
    if ((job.output == "-" || compare == "-") && isatty(STDOUT_FILENO)) {
      Complain("scale: standard output is a terminal; redirect it to a file or a program");
      return false;
    }
  }
  return true;
}

// mkdir -p: every missing folder of `path`.
bool MakeFolders(const std::string& path, std::string* error) {
  for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    const std::string part = path.substr(0, at);
    if (!part.empty() && mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      *error = part + ": cannot create folder: " + strerror(errno);
      return false;
    }
    if (at == std::string::npos) return true;
  }
}

int RunScale(const std::string& plugin, const std::vector<std::string>& files,
             const std::string& outputDir, const std::string& compare,
             bool recursive, host::ScaleOptions options, size_t jobLimit, bool quiet) {
  std::vector<Job> jobs;
  if (!PlanJobs(files, outputDir, compare, recursive, options, &jobs)) return kExitUsage;
  struct stat st;
  if (!outputDir.empty() && stat(outputDir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    Complain("scale: -o " + outputDir + ": not a folder; -o names the folder to write into");
    return kExitUsage;
  }
  host::PluginModule module;
  if (!LoadModule(plugin, &module)) return kExitFailed;
  std::string error;
  // The folder, and with -r the folders of its mirrored tree.
  std::set<std::string> folders;
  if (!outputDir.empty()) folders.insert(outputDir);
  for (const Job& job : jobs) {
    const size_t slash = job.output.rfind('/');
    if (!outputDir.empty() && slash != std::string::npos) folders.insert(job.output.substr(0, slash));
  }
  for (const std::string& folder : folders) {
    if (!MakeFolders(folder, &error)) {
      Complain(error);
      return kExitFailed;
    }
  }
  host::InstallSignalCleanup();

  // Each image has its own record and buffers, so images run side by side;
  // they share only the module and the memory budget.
  host::MemoryBudget budget(host::MemoryLimit());
  if (jobLimit == 0) {
    jobLimit = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), kMaxWorkers);
  }
  const size_t threads = std::min(jobLimit, jobs.size());
  const bool terminal = !quiet && isatty(STDERR_FILENO);
  Progress progress(jobs.size(), jobs.size() > 1 && terminal);
  if (jobs.size() == 1 && terminal) {
    options.status = [&progress](const std::string& what) { progress.Status(what); };
  }
  std::atomic<size_t> next{0};
  const auto start = std::chrono::steady_clock::now();
  auto work = [&] {
    for (size_t i = next++; i < jobs.size(); i = next++) {
      progress.Done(host::ScaleImage(module, options, &budget, jobs[i].input, jobs[i].output,
                                     compare));
    }
  };
  std::vector<std::thread> workers;
  for (size_t i = 1; i < threads; ++i) workers.emplace_back(work);
  work();
  for (std::thread& worker : workers) worker.join();
  // With the image on standard output, the summary would land in it.
  const bool summary = !quiet && jobs[0].output != "-" && compare != "-";
  progress.Finish(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                  summary);
  return progress.failed() ? kExitFailed : 0;
}

// A whole number from `low` to `high`, for options that CLI11 would
// otherwise report in its own words.
bool ParseCount(const std::string& text, uint64_t low, uint64_t high, uint64_t* value) {
  if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  errno = 0;
  const unsigned long long v = strtoull(text.c_str(), nullptr, 10);
  if (errno != 0 || v < low || v > high) return false;
  *value = v;
  return true;
}

// "320x240" -> 320, 240.
bool ParseSize(const std::string& text, uint32_t* width, uint32_t* height) {
  unsigned long w = 0, h = 0;
  char x = 0, rest = 0;
  if (sscanf(text.c_str(), "%lu%c%lu%c", &w, &x, &h, &rest) != 3 || (x != 'x' && x != 'X') ||
      w == 0 || h == 0 || w > UINT32_MAX || h > UINT32_MAX || text[0] == '-') {
    return false;
  }
  *width = static_cast<uint32_t>(w);
  *height = static_cast<uint32_t>(h);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Loads a render plugin module and enlarges PNG and GIF images with it.",
               "quorvix-host"};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("quorvix-host ") + QUORVIX_VERSION,
                       "print the version and exit");
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string("quorvix-host: ") + e.what() + " (see --help)\n";
  });

  std::string plugin;  // empty: the installed module
  const std::string pluginHelp =
      "render plugin module to load (default: " + host::DefaultModulePlaces() + ")";

  CLI::App* info = app.add_subcommand("info", "Print the module's display name and flags word.");
  info->add_option("--plugin", plugin, pluginHelp)->type_name("PATH");

  CLI::App* scale = app.add_subcommand(
      "scale", "Enlarge IN.png into OUT.png (or GIF to GIF), or several images into a folder (-o DIR).");
  std::vector<std::string> files;
  std::string outputDir, compare, pixels = "exact", times = "1";
  host::ScaleOptions options;
  scale->add_option("files", files,
                    "IN.png OUT.png (either may be - for standard input or output), "
                    "or the input images with -o");
  CLI::Option* outputOption = scale->add_option(
      "-o,--output-dir", outputDir, "write each input's enlargement here, same name")
      ->type_name("DIR");
  scale->add_option("--plugin", plugin, pluginHelp)->type_name("PATH");
  scale->add_option("--times", times, "pass the image through the module N times (2 gives 4x)")
      ->type_name("N");
  scale->add_option("--pixels", pixels,
                    "exact: lossless, each colour its own 16-bit code (default);\n"
                    "rgb565: as a 16-bit host, composited over black;\n"
                    "rgb555: 5-5-5 colour with 1-bit alpha")
      ->check(CLI::IsMember({"exact", "rgb565", "rgb555"}));
  scale->add_option("--compare", compare,
                    "also write a side-by-side picture: plain pixel doubling | the module")
      ->type_name("CMP.png");
  scale->add_flag("-n,--no-clobber", options.noClobber,
                  "never replace an existing file (that image fails instead)");
  scale->add_flag("--clear-transparent", options.clearTransparent,
                  "exact mode: take every fully transparent pixel as one colour");
  std::string format = "auto";
  scale->add_option("--format", format,
                    "auto: GIF for a GIF input, else PNG (default); png: always PNG")
      ->check(CLI::IsMember({"auto", "png"}));
  bool recursive = false;
  scale->add_flag("-r,--recursive", recursive,
                  "inputs may be folders: their images, at any depth, are written to the same "
                  "places under -o DIR");
  bool quiet = false;
  scale->add_flag("-q,--quiet", quiet, "print only errors: no progress, no summary");
  std::string jobsText;
  scale->add_option("-j,--jobs", jobsText,
                    "images enlarged at the same time (default: one per processor)")
      ->type_name("N");

  CLI::App* bench = app.add_subcommand(
      "bench", "Measure the module's frame rate beside a memset of the same output.");
  std::string size = "320x240", framesText = "2000";
  bench->add_option("--plugin", plugin, pluginHelp)->type_name("PATH");
  bench->add_option("--size", size, "source frame size WxH (default 320x240)")->type_name("WxH");
  bench->add_option("--frames", framesText, "frames to time (default 2000)")->type_name("N");

  // validate: the contract checked on any module (validate.h).
  host::ValidateOptions validateOptions;
  CLI::App* validate = host::AddValidateCommand(&app, &validateOptions, &plugin, pluginHelp);

  // A command that is not one of ours, or none, said in our words (CLI11
  // would call an unknown one missing).
  std::string commands;
  bool known = false;
  for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
    commands += (commands.empty() ? "" : ", ") + sub->get_name();
    known = known || (argc >= 2 && sub->get_name() == argv[1]);
  }
  if (argc < 2) {
    Complain("give a command: " + commands + " (see --help)");
    return kExitUsage;
  }
  if (argv[1][0] != '-' && !known) {
    Complain(std::string("unknown command '") + argv[1] + "': the commands are " + commands +
             " (see --help)");
    return kExitUsage;
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : kExitUsage;
  }

  if (info->parsed()) return RunInfo(plugin);
  if (validate->parsed()) {
    if (!FindModule(&plugin)) return kExitFailed;
    return host::RunValidate(plugin, validateOptions);
  }
  if (scale->parsed()) {
    // An empty folder name is an unset variable, not "no folder": taken as
    // the two-file form it would overwrite the second input.
    if (outputOption->count() > 0 && outputDir.empty()) {
      Complain("scale: -o: the folder name is empty");
      return kExitUsage;
    }
    uint64_t passes = 0;
    if (!ParseCount(times, 1, 32, &passes)) {
      Complain("scale: --times " + times + ": expected a number of passes from 1 to 32");
      return kExitUsage;
    }
    options.times = static_cast<unsigned>(passes);
    options.gifToPng = format == "png";
    uint64_t workers = 0;
    if (!jobsText.empty() && !ParseCount(jobsText, 1, kMaxWorkers, &workers)) {
      Complain("scale: -j " + jobsText + ": expected a number of images at a time from 1 to " +
               std::to_string(kMaxWorkers));
      return kExitUsage;
    }
    options.mode = pixels == "rgb565"   ? host::PixelMode::kRgb565
                   : pixels == "rgb555" ? host::PixelMode::kRgb555
                                        : host::PixelMode::kExact;
    return RunScale(plugin, files, outputDir, compare, recursive, options,
                    static_cast<size_t>(workers), quiet);
  }
  uint32_t width = 0, height = 0;
  if (!ParseSize(size, &width, &height)) {
    Complain("bench: --size " + size + ": expected WIDTHxHEIGHT, e.g. 320x240");
    return kExitUsage;
  }
  uint64_t frames = 0;
  if (!ParseCount(framesText, 1, uint64_t{1} << 32, &frames)) {
    Complain("bench: --frames " + framesText + ": expected a number of frames from 1 to 4294967296");
    return kExitUsage;
  }
  host::PluginModule module;
  if (!LoadModule(plugin, &module)) return kExitFailed;
  return host::RunBench(module, width, height, frames);
}

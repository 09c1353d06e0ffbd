#include "batch_plan.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <utility>

#include "command.h"

namespace host {
namespace {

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

// An output that is not "-" must be named as what it is.
bool NamedFor(const std::string& path, const char* what, const ImageFormat& format) {
  if (path == "-" || NamedAs(path, format)) return true;
  Complain("scale: " + path + ": the " + what + " is a " + format.name +
           " image; give it a name ending in " + format.extension);
  return false;
}

// The output's name must say what it will be (OutputFormat()). An input that is not an image by its content, or
// cannot be read yet (standard input, a FIFO), fails on its own; its
// output may give any format's name.
bool OutputNamed(const std::string& input, const std::string& output,
                 const ImageFormat* convertTo) {
  const ImageFormat* in = input == "-" ? nullptr : FormatOfFile(input);
  if (in == nullptr) {
    return output == "-" || FormatNamedBy(output) != nullptr ||
           NamedFor(output, "output", DefaultFormat());
  }
  return NamedFor(output, "output", OutputFormat(*in, output, convertTo));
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
    if (FormatNamedBy(path.filename().string()) == nullptr || !it->is_regular_file(ignored)) {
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

}  // namespace

bool PlanJobs(const std::vector<std::string>& files, const std::string& outputDir,
              const std::string& compare, bool recursive, const ImageFormat* convertTo,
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
    // A folder as the second name is a forgotten -o (one named as an image
    // is in the way of the output, which fails on its own).
    struct stat st;
    if (FormatNamedBy(files[1]) == nullptr && stat(files[1].c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode)) {
      Complain("scale: " + files[1] + " is a folder; to write into it, give -o " + files[1]);
      return false;
    }
    if (!OutputNamed(files[0], files[1], convertTo)) return false;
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
    // An image made into another format takes that format's extension.
    for (auto& [input, name] : named) {
      const ImageFormat* was = convertTo != nullptr ? FormatNamedBy(name) : nullptr;
      if (was != nullptr && was != convertTo && FormatOfFile(input) == was) {
        name.replace(name.size() - strlen(was->extension), std::string::npos, convertTo->extension);
      }
    }
    if (named.empty()) {
      Complain("scale: no images found in the folders given");
      return false;
    }
    std::map<std::string, std::string> taken;  // output -> its input
    // Each output is named as its input; an input that is not the image its
    // name says fails on its own when its turn comes.
    for (const auto& [input, name] : named) {
      const std::string output = outputDir + (outputDir.back() == '/' ? "" : "/") + name;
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
  if (!compare.empty() && !NamedFor(compare, "comparison", DefaultFormat())) return false;
  for (const Job& job : *jobs) {
    if (job.output == "-" && compare == "-") {
      Complain("scale: the output and the comparison cannot both go to standard output");
      return false;
    }
    if (SameFile(job.input, job.output)) {
      Complain("scale: " + job.input + ": the output would replace the input itself");
      return false;
    }
    if (!compare.empty() && SameFile(job.input, compare)) {
      Complain("scale: " + job.input + ": the comparison would replace the input itself");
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
  struct stat st;
  if (!outputDir.empty() && stat(outputDir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    Complain("scale: -o " + outputDir + ": not a folder; -o names the folder to write into");
    return false;
  }
  return true;
}

bool MakeOutputFolders(const std::vector<Job>& jobs, const std::string& outputDir,
                       std::string* error) {
  std::set<std::string> folders;
  if (!outputDir.empty()) folders.insert(outputDir);
  for (const Job& job : jobs) {
    const size_t slash = job.output.rfind('/');
    if (!outputDir.empty() && slash != std::string::npos) folders.insert(job.output.substr(0, slash));
  }
  for (const std::string& folder : folders) {
    if (!MakeFolders(folder, error)) return false;
  }
  return true;
}

}  // namespace host

// Output files that appear only when complete: each is written under a
// hidden temporary name beside its path and renamed over it at the end.
// A signal that ends the process removes every temporary file first.
#ifndef QUORVIX_HOST_PENDING_FILE_H
#define QUORVIX_HOST_PENDING_FILE_H

#include <stddef.h>
#include <stdio.h>

#include <initializer_list>
#include <string>

namespace host {

// What is done with an output file that exists already.
enum class Existing {
  kRefuse,   // that image fails, and the message says how to choose (the default)
  kSkip,     // -n: that image is skipped, which is not a failure
  kReplace,  // --force
};

// Whether none of `paths` (empty ones and "-", standard output, aside)
// exists, or `policy` lets it be replaced. If not, `message` is "PATH:
// why" and `skip` whether the image is to be skipped rather than failed.
bool WayClear(Existing policy, std::initializer_list<const std::string*> paths,
              std::string* message, bool* skip);

// Temporary files that may exist at once: the signal handler's table has
// this many slots, and Create() fails when all are taken.
constexpr size_t kMaxPendingFiles = 512;

// An output file written under a temporary name in its own folder and
// renamed over `path` by Commit() ("-" is standard output, written
// directly). A `path` that is a symbolic link is written through, as cp
// does: the file it leads to is replaced and the link stays. A file
// replaced keeps its permissions. Until then `path` is untouched; a PendingFile destroyed
// without Commit() removes its temporary file, and so does the handler of
// SIGINT, SIGTERM, SIGHUP and SIGPIPE (see InstallSignalCleanup).
class PendingFile {
 public:
  // With `noReplace`, Commit() fails rather than replace an existing file.
  explicit PendingFile(std::string path, bool noReplace = false)
      : path_(std::move(path)), noReplace_(noReplace) {}
  // Written to memory instead, and moved into `*bytes` by Commit() (or by
  // CommitTogether()); until then `*bytes` is untouched.
  explicit PendingFile(std::string* bytes) : bytes_(bytes) {}
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  bool Create(std::string* error);
  FILE* file() const { return file_; }
  // Flushes and closes the temporary file; false if anything failed.
  bool Finish(std::string* error);
  bool Commit(std::string* error);

 private:
  friend bool CommitTogether(PendingFile* first, PendingFile* second, std::string* failed,
                             std::string* error);
  void Discard();

  std::string path_;
  std::string target_;  // path_, or the file it leads to if it is a symbolic link
  bool noReplace_ = false;
  std::string* bytes_ = nullptr;  // the memory target, if any
  char* buffer_ = nullptr;        // its bytes while they are written
  size_t bufferSize_ = 0;
  std::string temp_;
  int slot_ = -1;  // in the table the signal handler cleans up
  FILE* file_ = nullptr;
};

// Renames two finished files into place as one result: either both replace
// their paths, or neither path changes. On failure `failed` is the path
// that could not be written. While it works it holds a third temporary
// file, the first path's earlier version.
bool CommitTogether(PendingFile* first, PendingFile* second, std::string* failed,
                    std::string* error);

// From now on SIGINT, SIGTERM, SIGHUP and SIGPIPE remove every pending
// temporary file and end the process with status 128 + the signal number.
// A write past the file-size limit fails with its error instead of
// killing us.
void InstallSignalCleanup();

// Called by that handler, after the files are removed and before the
// process ends, to say how far the work got: it may only do what a
// signal handler may (write(2), atomics).
void SetInterruptReport(void (*report)(int sig));

}  // namespace host

#endif  // QUORVIX_HOST_PENDING_FILE_H

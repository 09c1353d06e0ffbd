// Output files that appear only when complete: each is written under a
// hidden temporary name beside its path and renamed over it at the end.
// A signal that ends the process removes every temporary file first.
#ifndef QUORVIX_HOST_PENDING_FILE_H
#define QUORVIX_HOST_PENDING_FILE_H

#include <stddef.h>
#include <stdio.h>

#include <string>

namespace host {

// Temporary files that may exist at once: the signal handler's table has
// this many slots, and Create() fails when all are taken.
constexpr size_t kMaxPendingFiles = 512;

// An output file written under a temporary name in its own folder and
// renamed over `path` by Commit() ("-" is standard output, written
// directly). Until then `path` is untouched; a PendingFile destroyed
// without Commit() removes its temporary file, and so does the handler of
// SIGINT, SIGTERM, SIGHUP and SIGPIPE (see InstallSignalCleanup).
class PendingFile {
 public:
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
  const std::string& path() const { return path_; }
  // Flushes and closes the temporary file; false if anything failed.
  bool Finish(std::string* error);
  bool Commit(std::string* error);

 private:
  friend bool CommitTogether(PendingFile* first, PendingFile* second, std::string* failed,
                             std::string* error);
  void Discard();

  std::string path_;
  bool noReplace_ = false;
  std::string* bytes_ = nullptr;  // the memory target, if any
  char* buffer_ = nullptr;        // its bytes while they are written
  size_t bufferSize_ = 0;  // Commit() fails rather than replace an existing file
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

}  // namespace host

#endif  // QUORVIX_HOST_PENDING_FILE_H

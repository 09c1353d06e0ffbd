#include "pending_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace host {
namespace {

// Temporary files in progress, in a fixed table that the signal handler can
// walk without locks or allocation. A slot's path is written while its state
// is kWriting and only read (by the handler) while it is kActive.
constexpr int kFree = 0, kWriting = 1, kActive = 2;
struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads slot states");
Slot gSlots[kMaxPendingFiles];
std::atomic<unsigned long> gTempCounter{0};

int ClaimSlot(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (size_t i = 0; i < kMaxPendingFiles; ++i) {
    int expected = kFree;
    if (gSlots[i].state.compare_exchange_strong(expected, kWriting)) {
      memcpy(gSlots[i].path, path.c_str(), path.size() + 1);
      gSlots[i].state.store(kActive, std::memory_order_release);
      return static_cast<int>(i);
    }
  }
  return -1;
}

void ReleaseSlot(int slot) {
  if (slot >= 0) gSlots[slot].state.store(kFree, std::memory_order_release);
}

// Threads in the middle of making a temporary file, and whether a signal is
// ending the process. The handler waits for the files being made (they are
// in the table once made), and no file is begun after it started.
std::atomic<int> gCreating{0};
std::atomic<bool> gExiting{false};
thread_local int tCreating = 0;  // this thread's share of gCreating

std::atomic<void (*)(int)> gReport{nullptr};

std::string ExistsError() {
  return "already exists; not replaced: give --force (-f) to replace it, or -n to skip images "
         "whose output is there";
}

extern "C" void RemoveTempFilesAndExit(int sig) {
  gExiting.store(true);
  // A thread interrupted while making its file never finishes it; another
  // finishes within a system call.
  while (gCreating.load() - tCreating > 0) {
  }
  for (Slot& slot : gSlots) {
    if (slot.state.load(std::memory_order_acquire) == kActive) unlink(slot.path);
  }
  if (void (*report)(int) = gReport.load()) report(sig);
  _exit(128 + sig);
}

// A new hidden file beside `path`, registered in the table before it
// exists, so that a signal at any moment finds it.
bool CreateTempFile(const std::string& path, std::string* temp, int* slot, int* fd,
                    std::string* error) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = dir + "." + base + "." + std::to_string(getpid()) + "-" +
                             std::to_string(gTempCounter++);
    struct stat st;
    if (lstat(name.c_str(), &st) == 0) continue;  // not ours: never registered
    *slot = ClaimSlot(name);
    if (*slot < 0) {
      *error = name.size() >= PATH_MAX ? strerror(ENAMETOOLONG) : "too many files in progress";
      return false;
    }
    *fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (*fd >= 0) {
      *temp = name;
      return true;
    }
    const int saved = errno;
    ReleaseSlot(*slot);
    *slot = -1;
    if (saved != EEXIST) {
      *error = strerror(saved);
      return false;
    }
  }
  *error = "cannot find a free temporary name";
  return false;
}

// The same, counted in gCreating while it is made, so that the signal
// handler waits for it.
bool CreateTemp(const std::string& path, std::string* temp, int* slot, int* fd,
                std::string* error) {
  tCreating = 1;
  gCreating.fetch_add(1);
  if (gExiting.load()) {
    gCreating.fetch_sub(1);
    tCreating = 0;
    for (;;) pause();  // the signal handler is ending the process
  }
  const bool ok = CreateTempFile(path, temp, slot, fd, error);
  gCreating.fetch_sub(1);
  tCreating = 0;
  return ok;
}

}  // namespace

void InstallSignalCleanup() {
  struct sigaction action = {};
  action.sa_handler = RemoveTempFilesAndExit;
  sigfillset(&action.sa_mask);
  // SIGPIPE too: standard output closed early leaves a comparison's file.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(sig, &action, nullptr);
  signal(SIGXFSZ, SIG_IGN);
}

void SetInterruptReport(void (*report)(int sig)) { gReport.store(report); }

bool WayClear(Existing policy, std::initializer_list<const std::string*> paths,
              std::string* message, bool* skip) {
  if (policy == Existing::kReplace) return true;
  for (const std::string* path : paths) {
    struct stat st;
    if (path->empty() || *path == "-" || lstat(path->c_str(), &st) != 0) continue;
    *skip = policy == Existing::kSkip;
    *message = *path + (*skip ? ": already exists; skipped (-n)" : ": " + ExistsError());
    return false;
  }
  return true;
}

void PendingFile::Discard() {
  if (file_ != nullptr && file_ != stdout) fclose(file_);
  file_ = nullptr;
  free(buffer_);
  buffer_ = nullptr;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
  ReleaseSlot(slot_);
  slot_ = -1;
}

PendingFile::~PendingFile() { Discard(); }

bool PendingFile::Create(std::string* error) {
  if (bytes_ != nullptr) {
    file_ = open_memstream(&buffer_, &bufferSize_);
    if (file_ == nullptr) *error = std::string("cannot create output: ") + strerror(errno);
    return file_ != nullptr;
  }
  if (path_ == "-") {
    file_ = stdout;
    return true;
  }
  // A symbolic link is written through: the file it leads to is replaced.
  target_ = path_;
  struct stat st;
  if (lstat(path_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* resolved = realpath(path_.c_str(), nullptr);
    if (resolved == nullptr) {
      *error = std::string("cannot write through the symbolic link: ") + strerror(errno);
      return false;
    }
    target_ = resolved;
    free(resolved);
  }
  // A hidden name beside the target, so that the final rename stays within
  // one file system and is atomic.
  int fd = -1;
  std::string why;
  if (!CreateTemp(target_, &temp_, &slot_, &fd, &why)) {
    *error = "cannot create output: " + why;
    return false;
  }
  // A file replaced keeps its owner where we may set it, and its permissions.
  if (stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (fchown(fd, st.st_uid, st.st_gid) != 0) {
      // Not ours to give away: the new file is ours, with the old permissions.
    }
    fchmod(fd, st.st_mode & 07777);
  }
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    *error = std::string("cannot create output: ") + strerror(errno);
    close(fd);
    return false;
  }
  return true;
}

bool PendingFile::Finish(std::string* error) {
  if (file_ == stdout) {
    file_ = nullptr;
    if (fflush(stdout) != 0 || ferror(stdout)) {
      *error = std::string("cannot write to standard output: ") + strerror(errno);
      return false;
    }
    return true;
  }
  const bool memory = bytes_ != nullptr;
  bool ok = fflush(file_) == 0 && !ferror(file_) && (memory || fsync(fileno(file_)) == 0);
  const int saved = errno;
  ok = fclose(file_) == 0 && ok;
  file_ = nullptr;
  if (!ok) {
    *error = std::string("cannot write output: ") + strerror(saved != 0 ? saved : errno);
    return false;
  }
  return true;
}

namespace {

// Why renaming a file over `path` would fail, checked beforehand: a folder
// in the way.
bool Replaceable(const std::string& path, std::string* error) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    *error = std::string("cannot write output: ") + strerror(EISDIR);
    return false;
  }
  return true;
}

// Moves a finished temporary file to its path; with `noReplace`, only if
// nothing is there yet (checked by the system, in the same step).
int Place(const std::string& temp, const std::string& path, bool noReplace) {
  if (!noReplace) return rename(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
  if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without that kind of rename: a hard link fails the same way.
  if (link(temp.c_str(), path.c_str()) != 0) return errno;
  unlink(temp.c_str());
  return 0;
}

std::string PlaceError(int err) {
  if (err == EEXIST) return ExistsError();
  return std::string("cannot write output: ") + strerror(err);
}

}  // namespace

bool PendingFile::Commit(std::string* error) {
  if (bytes_ != nullptr) {
    bytes_->assign(buffer_ != nullptr ? buffer_ : "", bufferSize_);
    free(buffer_);
    buffer_ = nullptr;
    return true;
  }
  if (path_ == "-") return true;
  if (!Replaceable(target_, error)) return false;
  if (const int err = Place(temp_, target_, noReplace_)) {
    *error = PlaceError(err);
    return false;
  }
  temp_.clear();
  ReleaseSlot(slot_);
  slot_ = -1;
  return true;
}

bool CommitTogether(PendingFile* first, PendingFile* second, std::string* failed,
                    std::string* error) {
  // In memory nothing can fail.
  if (first->bytes_ != nullptr && second->bytes_ != nullptr) {
    return first->Commit(error) && second->Commit(error);
  }
  // Standard output has been written already; the other file goes alone.
  if (first->path_ == "-" || second->path_ == "-") {
    PendingFile* file = first->path_ == "-" ? second : first;
    if (file->Commit(error)) return true;
    *failed = file->path_;
    return false;
  }
  PendingFile* files[2] = {first, second};
  struct stat st;
  for (PendingFile* f : files) {
    if (!Replaceable(f->target_, error)) {
      *failed = f->path_;
      return false;
    }
    if (f->noReplace_ && lstat(f->target_.c_str(), &st) == 0) {
      *error = PlaceError(EEXIST);
      *failed = f->path_;
      return false;
    }
  }
  // The first file's earlier version, kept by a second name until the
  // second rename has worked, so that it can be put back.
  std::string backup;
  int backupSlot = -1;
  const bool firstExisted = lstat(first->target_.c_str(), &st) == 0;
  if (firstExisted) {
    int fd = -1;
    std::string why;
    if (CreateTemp(first->target_, &backup, &backupSlot, &fd, &why)) {
      close(fd);
      if (unlink(backup.c_str()) != 0 || link(first->target_.c_str(), backup.c_str()) != 0) {
        // No hard links here: go on with the checks made above.
        unlink(backup.c_str());
        backup.clear();
      }
    }
  }
  const auto dropBackup = [&] {
    if (!backup.empty()) unlink(backup.c_str());
    ReleaseSlot(backupSlot);
  };
  if (const int err = Place(first->temp_, first->target_, first->noReplace_)) {
    *error = PlaceError(err);
    *failed = first->path_;
    dropBackup();
    return false;
  }
  first->temp_.clear();
  if (const int err = Place(second->temp_, second->target_, second->noReplace_)) {
    *error = PlaceError(err);
    *failed = second->path_;
    // Put the first path back as it was.
    if (!backup.empty()) {
      rename(backup.c_str(), first->target_.c_str());
      backup.clear();
    } else if (!firstExisted) {
      unlink(first->target_.c_str());
    }
    dropBackup();
    return false;
  }
  second->temp_.clear();
  dropBackup();
  first->Discard();
  second->Discard();
  return true;
}

}  // namespace host

/*
 * Supplies an image's bytes from a regular file through stdio, or from memory: either standard
 * input gathered in stream_ or bytes the caller gives. Each way of opening fills the head first.
 * Read, Skip and Rewind then use file_ when it is set, and the bytes_ and at_ pair otherwise. For
 * standard input, OpenStandardInput must come before ReadRest, which appends to what the head
 * already holds.
 */
#include "image_source.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "size_plan.h"

namespace host {
namespace {

// What a file that is not a regular one is, for the refusal.
const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string NotRegular(mode_t mode) {
  return std::string("cannot read: ") + KindOf(mode) + ", not a regular file";
}

}  // namespace

ImageSource::~ImageSource() {
  if (file_ != nullptr) fclose(file_);
}

bool ImageSource::OpenFile(const std::string& path, std::string* error) {
  // Looked at before it is opened: opening a device can do something, and
  // opening a FIFO waits for a writer.
  struct stat st;
  // A failed stat is not fatal here; open then reports the reason.
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    *error = NotRegular(st.st_mode);
    return false;
  }
  // Without waiting, in case it changed since; looked at again once open.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *error = std::string("cannot open: ") + strerror(errno);
    return false;
  }
  // fstat checks what was actually opened, so a path swapped for a FIFO or a device after the stat
  // is still refused.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = NotRegular(st.st_mode);
    close(fd);
    return false;
  }
  // Made blocking again once the file is known to be regular, so later reads behave as ordinary
  // ones.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  file_ = fdopen(fd, "rb");
  if (file_ == nullptr) {
    *error = std::string("cannot open: ") + strerror(errno);
    // Once fdopen has succeeded, file_ owns the descriptor, and the destructor closes it on the
    // later failure.
    close(fd);
    return false;
  }
  size_ = static_cast<uint64_t>(st.st_size);
  headSize_ = fread(head_, 1, sizeof(head_), file_);
  if (ferror(file_)) {
    *error = std::string("read error: ") + strerror(errno);
    return false;
  }
  // Undoes the head read, so that readers start at byte 0.
  return Rewind(error);
}

bool ImageSource::OpenStandardInput(std::string* error) {
  headSize_ = fread(head_, 1, sizeof(head_), stdin);
  if (ferror(stdin)) {
    *error = std::string("read error: ") + strerror(errno);
    return false;
  }
  // The head stays at the start of stream_, and ReadRest appends after it.
  stream_.assign(head_, head_ + headSize_);
  bytes_ = stream_.data();
  size_ = stream_.size();
  at_ = 0;
  return true;
}

bool ImageSource::ReadRest(double limit, std::string* error) {
  unsigned char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), stdin)) > 0) {
    // Checked before appending: with a limit of 1 MiB, a chunk that takes the total past 1048576
    // bytes is refused and nothing more is read.
    if (double(stream_.size() + n) > limit) {
      *error = "more than the " + MiB(limit) +
               " of memory available to hold it; save it to a file and name that";
      return false;
    }
    stream_.insert(stream_.end(), chunk, chunk + n);
  }
  if (ferror(stdin)) {
    *error = std::string("read error: ") + strerror(errno);
    return false;
  }
  // Set only after reading ends, because growing stream_ can move its buffer.
  bytes_ = stream_.data();
  size_ = stream_.size();
  at_ = 0;
  return true;
}

void ImageSource::UseBytes(const unsigned char* data, size_t size) {
  bytes_ = data;
  size_ = size;
  at_ = 0;
  headSize_ = std::min(size, sizeof(head_));
  if (headSize_ > 0) memcpy(head_, data, headSize_);
}

size_t ImageSource::Read(void* buffer, size_t length) {
  if (file_ != nullptr) return fread(buffer, 1, length, file_);
  // Clamped to what is left: with size 100, at 90 and length 64, 10 bytes are read.
  const size_t n = std::min<uint64_t>(length, size_ - at_);
  if (n > 0) memcpy(buffer, bytes_ + at_, n);
  at_ += n;
  return n;
}

bool ImageSource::Skip(uint64_t length) {
  if (file_ != nullptr) {
    const long at = ftell(file_);
    // Bounded by the size that fstat gave at open, so a skip past the end fails rather than
    // seeking beyond it.
    if (at < 0 || uint64_t(at) + length > size_) return false;
    return fseek(file_, long(uint64_t(at) + length), SEEK_SET) == 0;
  }
  // Compared against the remainder, so at_ + length cannot overflow.
  if (length > size_ - at_) return false;
  at_ += size_t(length);
  return true;
}

bool ImageSource::Rewind(std::string* error) {
  if (file_ != nullptr && fseek(file_, 0, SEEK_SET) != 0) {
    *error = std::string("read error: ") + strerror(errno);
    return false;
  }
  at_ = 0;
  return true;
}

}  // namespace host

// Where an image's bytes come from: a named file, standard input or bytes
// in memory. Its first bytes can be looked at before anything else is
// read, and it can be read again from the start (a reader's second pass).
#ifndef QUORVIX_HOST_IMAGE_SOURCE_H
#define QUORVIX_HOST_IMAGE_SOURCE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace host {

class ImageSource {
 public:
  // Bytes a file's head holds: enough for every format's signature and a
  // PNG's header chunk.
  static constexpr size_t kHeadBytes = 64;

  ImageSource() = default;
  ~ImageSource();
  ImageSource(const ImageSource&) = delete;
  ImageSource& operator=(const ImageSource&) = delete;

  // A named file. Anything but a regular file (a folder, a FIFO, a device)
  // is refused without a read, and opening it never waits for a writer.
  bool OpenFile(const std::string& path, std::string* error);

  // Standard input, of which only the head is read so far; ReadRest() takes
  // the rest once the head has told what it is.
  bool OpenStandardInput(std::string* error);
  // The rest of standard input, into memory, as long as it stays within
  // `limit` bytes.
  bool ReadRest(double limit, std::string* error);

  // Bytes in memory, not copied: they must outlive the source.
  void UseBytes(const unsigned char* data, size_t size);

  // The first bytes (fewer for a shorter input).
  const unsigned char* head() const { return head_; }
  size_t headSize() const { return headSize_; }

  // The input's size in bytes.
  uint64_t size() const { return size_; }

  // Reads up to `length` bytes from where the last read stopped; fewer
  // only at the end or on an error (errno says which).
  size_t Read(void* buffer, size_t length);
  // Skips `length` bytes; false if the input ends first.
  bool Skip(uint64_t length);
  // From the start again.
  bool Rewind(std::string* error);

 private:
  FILE* file_ = nullptr;                 // a named file
  std::vector<unsigned char> stream_;    // standard input's bytes
  const unsigned char* bytes_ = nullptr;  // in memory: standard input's or given
  size_t at_ = 0;
  uint64_t size_ = 0;
  unsigned char head_[kHeadBytes] = {};
  size_t headSize_ = 0;
};

}  // namespace host

#endif  // QUORVIX_HOST_IMAGE_SOURCE_H

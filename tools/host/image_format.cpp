#include "image_format.h"

#include <errno.h>
#include <string.h>
#include <strings.h>

#include "gif_file.h"
#include "png_file.h"

namespace host {
namespace {

// The first row is the default format.
const ImageFormat kFormats[] = {
    {"PNG", ".png", false, kPngMaxSide, LooksLikePng, NewPngReader, WritePng},
    {"GIF", ".gif", true, kGifMaxSide, LooksLikeGif, NewGifReader, WriteGif},
};

// Enough of a file's start for every format's sniff.
constexpr size_t kHeadBytes = 16;

}  // namespace

const ImageFormat& DefaultFormat() { return kFormats[0]; }

const ImageFormat* FindFormat(const std::string& name) {
  for (const ImageFormat& format : kFormats) {
    if (strcasecmp(name.c_str(), format.name) == 0) return &format;
  }
  return nullptr;
}

bool NamedAs(const std::string& path, const ImageFormat& format) {
  const size_t n = strlen(format.extension);
  return path.size() >= n && strcasecmp(path.c_str() + path.size() - n, format.extension) == 0;
}

const ImageFormat* FormatNamedBy(const std::string& path) {
  for (const ImageFormat& format : kFormats) {
    if (NamedAs(path, format)) return &format;
  }
  return nullptr;
}

const ImageFormat& FormatOf(const unsigned char* head, size_t size) {
  for (const ImageFormat& format : kFormats) {
    if (format.sniff(head, size)) return format;
  }
  return DefaultFormat();
}

const ImageFormat& FormatOfFile(const std::string& path) {
  unsigned char head[kHeadBytes];
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return DefaultFormat();
  const size_t n = fread(head, 1, sizeof(head), file);
  fclose(file);
  return FormatOf(head, n);
}

bool ReadStream(FILE* stream, std::vector<unsigned char>* data, std::string* error) {
  unsigned char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), stream)) > 0) data->insert(data->end(), chunk, chunk + n);
  if (ferror(stream)) {
    *error = std::string("read error: ") + strerror(errno);
    return false;
  }
  return true;
}

}  // namespace host

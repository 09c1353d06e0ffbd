/*
 * Looks formats up in one fixed table by name, by extension or by signature bytes, and always
 * takes the first matching row, so PNG wins any tie.
 */
#include "image_format.h"

#include <string.h>
#include <strings.h>

#include "gif_file.h"
#include "png_file.h"

namespace host {
namespace {

// The first row is the default format.
const ImageFormat kFormats[] = {
    {"PNG", ".png", false, true, kPngMaxSide, LooksLikePng, NewPngReader, NewPngWriter},
    {"GIF", ".gif", true, false, kGifMaxSide, LooksLikeGif, NewGifReader, NewGifWriter},
};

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
  // The path's last bytes are compared ignoring case: "a.PNG" matches ".png", and a path shorter
  // than the extension never matches.
  return path.size() >= n && strcasecmp(path.c_str() + path.size() - n, format.extension) == 0;
}

const ImageFormat* FormatNamedBy(const std::string& path) {
  for (const ImageFormat& format : kFormats) {
    if (NamedAs(path, format)) return &format;
  }
  return nullptr;
}

const ImageFormat& OutputFormat(const ImageFormat& in, const std::string& output,
                                const ImageFormat* convertTo) {
  // An explicit format wins; otherwise a name ending in the default's extension gets PNG, and any
  // other name keeps the input's format.
  if (convertTo != nullptr) return *convertTo;
  if (NamedAs(output, DefaultFormat())) return DefaultFormat();
  return in;
}

const ImageFormat* RecognisedFormat(const unsigned char* head, size_t size) {
  for (const ImageFormat& format : kFormats) {
    if (format.sniff(head, size)) return &format;
  }
  return nullptr;
}

const ImageFormat* FormatOfFile(const std::string& path) {
  ImageSource source;
  std::string ignored;
  // The error text is dropped; any failure, a non-regular file included, gives null.
  if (!source.OpenFile(path, &ignored)) return nullptr;
  return RecognisedFormat(source.head(), source.headSize());
}

std::string FormatNames() {
  std::string names;
  const size_t n = sizeof(kFormats) / sizeof(kFormats[0]);
  for (size_t i = 0; i < n; ++i) {
    // No separator goes before the first name, " or " before the last and ", " elsewhere, so three
    // rows would give "A, B or C".
    names += (i == 0 ? "" : i + 1 == n ? " or " : ", ") + std::string(kFormats[i].name);
  }
  return names;
}

}  // namespace host

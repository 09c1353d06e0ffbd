// libFuzzer target: PNG files through quorvix-host's image engine (see
// image_fuzz.h).
#include "image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzImage(FuzzedFormat::kPng, data, size);
}

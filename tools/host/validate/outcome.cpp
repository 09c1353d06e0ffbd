/*
 * Formats printf-style text into a string through a 1024-byte buffer, so longer text is cut to
 * 1023 characters.
 */
#include "outcome.h"

#include <stdarg.h>
#include <stdio.h>

namespace host::validate {

std::string Format(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  return text;
}

}  // namespace host::validate

/*
 * Holds the helpers the subcommands share. Complain prefixes messages on stderr. LoadModule goes
 * through FindModule, which falls back to the installed module when --plugin was not given.
 * ParseSize is built on ParseCount, which accepts only bare decimal digits within a range.
 */
#include "command.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

namespace host {

void Complain(const std::string& message) {
  fprintf(stderr, "quorvix-host: %s\n", message.c_str());
}

bool FindModule(std::string* path) {
  if (!path->empty()) return true;
  std::string searched;
  *path = FindDefaultModule(&searched);
  if (!path->empty()) return true;
  Complain("no render plugin module found: no Quorvix.rpi in " + searched +
           "; name one with --plugin PATH");
  return false;
}

bool LoadModule(std::string path, PluginModule* module) {
  if (!FindModule(&path)) return false;
  std::string error;
  if (module->Load(path, &error)) return true;
  Complain(path + ": " + error);
  return false;
}

bool ParseCount(const std::string& text, uint64_t low, uint64_t high, uint64_t* value) {
  // Only bare digits are accepted, so signs, spaces and leading '+' fail. More than 20 digits
  // cannot fit in 64 bits.
  if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  errno = 0;
  const unsigned long long v = strtoull(text.c_str(), nullptr, 10);
  // strtoull sets ERANGE for 20-digit text above 18446744073709551615.
  if (errno != 0 || v < low || v > high) return false;
  *value = v;
  return true;
}

bool ParseSize(const std::string& text, uint32_t* width, uint32_t* height) {
  // Splits at the first x or X, so "320x240x1" fails because "240x1" is not a number.
  const size_t x = text.find_first_of("xX");
  uint64_t w = 0, h = 0;
  if (x == std::string::npos || !ParseCount(text.substr(0, x), 1, UINT32_MAX, &w) ||
      !ParseCount(text.substr(x + 1), 1, UINT32_MAX, &h)) {
    return false;
  }
  *width = static_cast<uint32_t>(w);
  *height = static_cast<uint32_t>(h);
  return true;
}

}  // namespace host

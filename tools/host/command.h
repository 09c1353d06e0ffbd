// What the subcommands share: how each one is wired into the command line,
// exit statuses, messages, finding the module and reading counts.
#ifndef QUORVIX_HOST_COMMAND_H
#define QUORVIX_HOST_COMMAND_H

#include <stdint.h>

#include <functional>
#include <string>

#include "module.h"

namespace CLI {
class App;
}

namespace host {

constexpr int kExitFailed = 1;  // some file or the module failed
constexpr int kExitUsage = 2;   // bad command line

// A subcommand as its file registers it: its options in the parser, and
// what it does once the command line has been parsed into them.
struct Command {
  CLI::App* app;
  std::function<int()> run;  // returns the exit status
};

// "quorvix-host: MESSAGE" on stderr.
void Complain(const std::string& message);

// The module named by --plugin, or else the installed one; says why not.
bool FindModule(std::string* path);

// FindModule(), then loads it; says why not.
bool LoadModule(std::string path, PluginModule* module);

// A whole number from `low` to `high`, for options that CLI11 would
// otherwise report in its own words.
bool ParseCount(const std::string& text, uint64_t low, uint64_t high, uint64_t* value);

// "320x240" (or "320X240") -> 320, 240: both whole numbers from 1 up.
bool ParseSize(const std::string& text, uint32_t* width, uint32_t* height);

}  // namespace host

#endif  // QUORVIX_HOST_COMMAND_H

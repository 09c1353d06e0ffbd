/*
 * Registers the `info` subcommand. Its action loads the module at the --plugin path, reads the
 * module's info record and prints the path, the display name and the flags word as eight hex
 * digits. A load or read failure returns kExitFailed.
 */
#include "info.h"

#include <stdio.h>

#include <CLI/CLI.hpp>

namespace host {
namespace {

int RunInfo(const std::string& plugin) {
  PluginModule module;
  if (!LoadModule(plugin, &module)) return kExitFailed;
  std::string name, error;
  uint32_t flags = 0;
  if (!module.ReadInfo(&name, &flags, &error)) {
    Complain(module.path() + ": " + error);
    return kExitFailed;
  }
  printf("module  %s\nname    %s\nflags   0x%08X\n", module.path().c_str(), name.c_str(), flags);
  return 0;
}

}  // namespace

Command AddInfoCommand(CLI::App* app, std::string* plugin, const std::string& pluginHelp) {
  CLI::App* info = app->add_subcommand("info", "Print the module's display name and flags word.");
  info->add_option("--plugin", *plugin, pluginHelp)->type_name("PATH");
  // The action keeps the pointer, not the string, so it reads the path that --plugin set during
  // parsing.
  return {info, [plugin] { return RunInfo(*plugin); }};
}

}  // namespace host

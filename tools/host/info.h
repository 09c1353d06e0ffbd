// quorvix-host info: the module's display name and flags word.
#ifndef QUORVIX_HOST_INFO_H
#define QUORVIX_HOST_INFO_H

#include <string>

#include "command.h"

namespace host {

// Adds the `info` subcommand to `app`; `plugin` is the module path that
// --plugin sets.
Command AddInfoCommand(CLI::App* app, std::string* plugin, const std::string& pluginHelp);

}  // namespace host

#endif  // QUORVIX_HOST_INFO_H

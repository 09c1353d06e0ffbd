// quorvix-host scale: images enlarged through the module, one (IN OUT) or
// a batch into a folder (-o DIR), side by side on several threads.
#ifndef QUORVIX_HOST_SCALE_H
#define QUORVIX_HOST_SCALE_H

#include <string>

#include "command.h"

namespace host {

// Adds the `scale` subcommand to `app`; `plugin` is the module path that
// --plugin sets.
Command AddScaleCommand(CLI::App* app, std::string* plugin, const std::string& pluginHelp);

}  // namespace host

#endif  // QUORVIX_HOST_SCALE_H

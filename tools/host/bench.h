// Frame rate of a module beside a memset of the same output, measured in
// the same run so that the ratio holds on a busy machine.
#ifndef QUORVIX_HOST_BENCH_H
#define QUORVIX_HOST_BENCH_H

#include <string>

#include "command.h"

namespace host {

// Adds the `bench` subcommand to `app`; `plugin` is the module path that
// --plugin sets.
Command AddBenchCommand(CLI::App* app, std::string* plugin, const std::string& pluginHelp);

}  // namespace host

#endif  // QUORVIX_HOST_BENCH_H

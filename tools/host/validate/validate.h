// quorvix-host validate: holds any render plugin module to the contract of
// render_plugin.h, one check at a time, each in a child process of its own so
// that a module that crashes is reported instead of ending the validator.
#ifndef QUORVIX_HOST_VALIDATE_H
#define QUORVIX_HOST_VALIDATE_H

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace host {

struct ValidateOptions {
  bool list = false;         // name every check and stop
  bool onlyFailed = false;   // hide the checks that pass
  bool inProcess = false;    // no child processes: for a debugger
  bool json = false;         // a machine-readable report on stdout
  double seconds = 60;       // --timeout: each check's deadline
  std::string rule;          // "scale2x": compare images with the rule
  std::vector<std::string> patterns;  // run only the checks matching these
};

// Adds the `validate` subcommand to `app`, filling `options`; `plugin` is the
// module path that --plugin sets.
CLI::App* AddValidateCommand(CLI::App* app, ValidateOptions* options, std::string* plugin,
                             const std::string& pluginHelp);

// Runs the checks on the module at `plugin` and prints the report. Returns
// the exit status: 0 when every check run passed, 1 otherwise, 2 for a
// pattern that matches no check.
int RunValidate(const std::string& plugin, const ValidateOptions& options);

}  // namespace host

#endif  // QUORVIX_HOST_VALIDATE_H

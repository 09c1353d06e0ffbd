// Runs the checks of the table that were asked for, and those they need,
// in the table's order: each in a child process of its own that loads the
// module afresh (check_child.h), or, for a debugger, all in this process.
#ifndef QUORVIX_HOST_VALIDATE_RUNNER_H
#define QUORVIX_HOST_VALIDATE_RUNNER_H

#include <functional>
#include <string>
#include <vector>

#include "checks.h"
#include "outcome.h"
#include "protection.h"

namespace host::validate {

struct RunOptions {
  std::vector<std::string> patterns;  // the checks asked for; none: all
  bool inProcess = false;
  bool rule = false;
  double seconds = 60;                // each check's deadline (child processes only)
  Protection protection;              // what each child has in force (ProbeProtection)
};

// A check in the report: one asked for, or one that another needs and that
// did not pass.
struct Row {
  const Check* check;
  Outcome outcome;
};

// Whether the check `name` matches one of `patterns` (names or globs); every
// check does when there are none.
bool Matches(const std::string& name, const std::vector<std::string>& patterns);

// Runs the checks on the module at `path`, handing each row to `shown` as
// soon as it is known, and returns the rows. In this process, a module that
// calls exit() during a check ends the run there: the check is reported as
// crashed, `finish` is given the rows so far, and the process exits with
// the status it returns.
std::vector<Row> RunChecks(const std::string& path, const RunOptions& options,
                           const std::function<void(const Row&)>& shown,
                           const std::function<int(const std::vector<Row>&)>& finish);

// Loads the module and runs one check on it, in whichever process. A module
// that cannot be loaded fails the check, with `loaded` false in the outcome.
// A breach on any of the check's calls (watch.h) fails it, and so does an
// info record that is not what it was before the check.
Outcome LoadAndRun(const std::string& path, const Check& check, const Context& ctx);

}  // namespace host::validate

#endif  // QUORVIX_HOST_VALIDATE_RUNNER_H

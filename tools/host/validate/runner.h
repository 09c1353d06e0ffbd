// Runs the checks of the table that were asked for, and those they need,
// in the table's order: each in a child process of its own that loads the
// module afresh (or, for a debugger, all in this process).
#ifndef QUORVIX_HOST_VALIDATE_RUNNER_H
#define QUORVIX_HOST_VALIDATE_RUNNER_H

#include <functional>
#include <string>
#include <vector>

#include "checks.h"
#include "outcome.h"

namespace host::validate {

struct RunOptions {
  std::vector<std::string> patterns;  // the checks asked for; none: all
  bool inProcess = false;
  bool rule = false;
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
// soon as it is known, and returns the rows.
std::vector<Row> RunChecks(const std::string& path, const RunOptions& options,
                           const std::function<void(const Row&)>& shown);

}  // namespace host::validate

#endif  // QUORVIX_HOST_VALIDATE_RUNNER_H

// quorvix-host validate: the contract of render_plugin.h checked on any
// module, from outside, with memory laid out so that a fault shows: buffers
// flush against inaccessible pages, canaries in every byte the module may not
// write, a read-only source, and a record with the host's own fields set.
//
// Each check runs in a child process that loads the module afresh; a signal
// handler in the child names the buffer and the frame a crash was about, and
// the parent reports the check as crashed.
//
//   checks.h, checks/    the checks and their table
//   runner.*             which checks run, in what order, in which process
//   harness.*            guard-page buffers, crash reports, fatal signals
//   frame_call.*         one frame laid out, drawn and read back
//   report.*             the text and JSON reports
#include "validate.h"

#include <stdio.h>

#include <CLI/CLI.hpp>

#include "report.h"
#include "runner.h"

namespace host {

CLI::App* AddValidateCommand(CLI::App* app, ValidateOptions* options, std::string* plugin,
                             const std::string& pluginHelp) {
  CLI::App* validate = app->add_subcommand(
      "validate", "Check that a render plugin module keeps the contract of render_plugin.h.");
  validate->add_option("--plugin", *plugin, pluginHelp)->type_name("PATH");
  validate->add_flag("--list", options->list, "name every check with what it checks, and stop");
  validate->add_flag("--only-failed", options->onlyFailed, "show only the checks that do not pass");
  validate->add_option("--check", options->patterns,
                       "run only the checks matching PATTERN (a name or a glob; repeatable)");
  validate->add_flag("--in-process", options->inProcess,
                     "run the checks in this process, not each in a child (for a debugger: a "
                     "crash then ends the validator)");
  validate->add_flag("--json", options->json, "write the report as JSON on stdout");
  validate->add_option("--rule", options->rule,
                       "compare every image with this rule, computed here: scale2x")
      ->check(CLI::IsMember({"scale2x"}));
  return validate;
}

int RunValidate(const std::string& plugin, const ValidateOptions& options) {
  using namespace validate;
  if (options.list) {
    PrintCheckList();
    return 0;
  }
  for (const std::string& p : options.patterns) {
    bool any = false;
    for (size_t i = 0; i < kCheckCount; ++i) any = any || Matches(kChecks[i].name, {p});
    if (!any) {
      fprintf(stderr, "quorvix-host: validate: --check %s matches no check (see --list)\n",
              p.c_str());
      return 2;
    }
  }

  RunOptions run;
  run.patterns = options.patterns;
  run.inProcess = options.inProcess;
  run.rule = options.rule == "scale2x";
  if (!options.json) printf("validating %s\n", plugin.c_str());
  fflush(stdout);
  const std::vector<Row> rows = RunChecks(plugin, run, [&](const Row& row) {
    if (!options.json && !(options.onlyFailed && row.outcome.status == Status::kPass)) PrintRow(row);
  });

  if (options.json) {
    PrintJson(plugin, run.rule, rows, options.onlyFailed);
  } else {
    PrintSummary(rows);
  }
  for (const Row& row : rows) {
    if (row.outcome.status != Status::kPass) return 1;
  }
  return 0;
}

}  // namespace host

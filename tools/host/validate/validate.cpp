// quorvix-host validate: the contract of render_plugin.h checked on any
// module, from outside, with memory laid out so that a fault shows: buffers
// flush against inaccessible pages, canaries in every byte the module may not
// write, a read-only source, and a record with the host's own fields set.
//
// Each check runs in a child process that loads the module afresh, under
// resource limits and, where the kernel allows it, without a writable file
// system or a network; the parent keeps the deadline and takes a verdict
// only from a report that the module cannot have written. A signal handler
// in the child names the buffer and the frame a crash was about, and the
// parent reports the check as crashed.
//
//   checks.h, checks/    the checks and their table
//   runner.*             which checks run, in what order, in which process
//   check_child.*        one check in a child: deadline, sealed report, what it leaves
//   protection.*         resource limits, read-only file system, no network
//   harness.*            guard-page buffers, crash reports, fatal signals
//   frame_call.*         one frame laid out, drawn and read back
//   watch.*              what every call must leave as it found it
//   report.*             the text and JSON reports
#include "validate.h"

#include <stdio.h>

#include <CLI/CLI.hpp>

#include "protection.h"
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
                     "run the checks in this process, not each in a child: for a debugger, and "
                     "only with a module you trust (no deadline, no limits; a crash or an exit "
                     "ends the validator)");
  validate->add_option("--timeout", options->seconds,
                       "end a check that has not finished after this many seconds (default 60)")
      ->type_name("SECONDS")
      ->check(CLI::PositiveNumber);
  validate->add_flag("--json", options->json, "write the report as JSON on stdout");
  validate->add_option("--rule", options->rule,
                       "compare every image with this rule, computed here: scale2x")
      ->check(CLI::IsMember({"scale2x"}));
  validate->footer(
      "Validating a module runs it. validate finds faults in modules written in good faith; it is "
      "not a security boundary against a malicious one, which runs with your rights in the checking "
      "processes and can, for one, forge their reports. See docs/validator.md.");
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
  run.seconds = options.seconds;
  if (!run.inProcess) run.protection = ProbeProtection(run.seconds);
  const std::string protection =
      run.inProcess ? "none: the checks run in the validator itself, which trusts the module"
                    : DescribeProtection(run.protection, run.seconds);
  if (!options.json) printf("validating %s\nprotection: %s\n", plugin.c_str(), protection.c_str());
  fflush(stdout);
  const auto finish = [&](const std::vector<Row>& rows) {
    if (options.json) {
      PrintJson(plugin, run.rule, protection, rows, options.onlyFailed);
    } else {
      PrintSummary(rows);
    }
    for (const Row& row : rows) {
      if (row.outcome.status != Status::kPass) return 1;
    }
    return 0;
  };
  const std::vector<Row> rows = RunChecks(plugin, run, [&](const Row& row) {
    if (!options.json && !(options.onlyFailed && row.outcome.status == Status::kPass)) PrintRow(row);
  }, finish);
  return finish(rows);
}

}  // namespace host

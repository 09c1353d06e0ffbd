#include "runner.h"

#include <fnmatch.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "check_child.h"
#include "harness.h"
#include "loaded_module.h"
#include "watch.h"

namespace host::validate {

namespace {

// The table's index of the check `name`, which a check before `before`
// needs. The table names its checks in an order where that always holds.
size_t NeededCheck(const char* name, size_t before) {
  for (size_t i = 0; i < before; ++i) {
    if (strcmp(kChecks[i].name, name) == 0) return i;
  }
  fprintf(stderr, "quorvix-host: validate: check %s needs %s, which is not before it\n",
          kChecks[before].name, name);
  abort();
}

// A run in this process, as it stands, for a module that calls exit().
struct InProcessRun {
  const Check* check = nullptr;  // the check running, if one is
  std::vector<Row>* rows = nullptr;
  const std::function<void(const Row&)>* shown = nullptr;
  const std::function<int(const std::vector<Row>&)>* finish = nullptr;
};
InProcessRun gInProcess;

// Registered with on_exit: an exit during a check is the module's.
void OnExitDuringCheck(int status, void*) {
  if (gInProcess.check == nullptr) return;
  Outcome o;
  o.status = Status::kCrash;
  o.detail = Format("the module called exit(%d) during the check, which ends the validator when "
                    "it runs the checks in its own process", status);
  gInProcess.rows->push_back({gInProcess.check, o});
  (*gInProcess.shown)(gInProcess.rows->back());
  const int code = (*gInProcess.finish)(*gInProcess.rows);
  fflush(stdout);
  fflush(stderr);
  _exit(code);
}

}  // namespace

Outcome LoadAndRun(const std::string& path, const Check& check, const Context& given) {
  Module module;
  Context ctx = given;
  Outcome failed;
  failed.loaded = false;
  if (!module.Load(path)) {
    failed.detail = "cannot load module: " + module.error();
    return failed;
  }
  if (const char* missing = module.FindEntryPoints(&ctx.plugin)) {
    failed.detail = std::string("the module exports no ") + missing;
    return failed;
  }
  TakeBreach();
  const InfoRecord before = ReadInfo(ctx.plugin);
  Outcome o = check.run(ctx);
  // A breach came first: it was seen on a call before the check's verdict.
  std::string breach = TakeBreach();
  if (breach.empty() && o.status == Status::kPass && before.at != nullptr) {
    breach = InfoChange(before, ReadInfo(ctx.plugin), "after the check's last frame");
    if (breach.empty()) breach = TakeBreach();
  }
  if (!breach.empty()) {
    o.status = Status::kFail;
    o.detail = breach;
  }
  return o;
}

bool Matches(const std::string& name, const std::vector<std::string>& patterns) {
  if (patterns.empty()) return true;
  for (const std::string& p : patterns) {
    if (fnmatch(p.c_str(), name.c_str(), 0) == 0) return true;
  }
  return false;
}

std::vector<Row> RunChecks(const std::string& path, const RunOptions& options,
                           const std::function<void(const Row&)>& shown,
                           const std::function<int(const std::vector<Row>&)>& finish) {
  // What runs: the checks asked for, and, from the last back, what they need.
  std::vector<bool> asked(kCheckCount), runs(kCheckCount);
  for (size_t i = 0; i < kCheckCount; ++i) runs[i] = asked[i] = Matches(kChecks[i].name, options.patterns);
  for (size_t i = kCheckCount; i-- > 0;) {
    if (!runs[i]) continue;
    for (const char* need : kChecks[i].needs) {
      if (need != nullptr) runs[NeededCheck(need, i)] = true;
    }
  }

  std::vector<Outcome> outcomes(kCheckCount);
  std::vector<Row> rows;
  ChildOptions child;
  child.seconds = options.seconds;
  child.protection = options.protection;
  if (options.inProcess) {
    gInProcess = {nullptr, &rows, &shown, &finish};
    static bool registered = false;
    if (!registered) registered = on_exit(OnExitDuringCheck, nullptr) == 0;
  } else {
    AdoptLeftProcesses();
  }
  // Writing the seal to a child that is gone must not end the validator.
  void (*const sigpipe)(int) = signal(SIGPIPE, SIG_IGN);
  for (size_t i = 0; i < kCheckCount; ++i) {
    if (!runs[i]) continue;
    const Check& check = kChecks[i];
    Context ctx;
    ctx.rule = options.rule;
    std::string skipReason;
    for (const char* need : check.needs) {
      if (need == nullptr) continue;
      const size_t n = NeededCheck(need, i);
      const Check& needed = kChecks[n];
      if (needed.found != nullptr ? !needed.found(outcomes[n]) : outcomes[n].status != Status::kPass) {
        skipReason = needed.notFound != nullptr ? needed.notFound
                                                : Format("needs %s, which did not pass", needed.name);
        break;
      }
      if (outcomes[n].factor != 0) ctx.factor = outcomes[n].factor;
    }
    Outcome& o = outcomes[i];
    if (!skipReason.empty()) {
      o = {Status::kSkip, skipReason};
    } else if (options.inProcess) {
      gInProcess.check = &check;
      o = LoadAndRun(path, check, ctx);
      gInProcess.check = nullptr;
    } else {
      o = RunInChild(path, check, ctx, child);
    }
    // A check run only for another shows only when it does not pass.
    if (!asked[i] && o.status == Status::kPass) continue;
    rows.push_back({&check, o});
    shown(rows.back());
  }
  signal(SIGPIPE, sigpipe);
  gInProcess = {};
  return rows;
}

}  // namespace host::validate

#include "runner.h"

#include <errno.h>
#include <fnmatch.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "harness.h"
#include "loaded_module.h"

namespace host::validate {

namespace {

constexpr int kCheckSeconds = 60;
// How a checking child's verdict starts: status, loaded, factor, detail.
constexpr char kResultReport[] = "RESULT\t";

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

std::string OneLine(std::string text) {
  for (char& ch : text) {
    if (ch == '\n' || ch == '\t') ch = ' ';
  }
  return text;
}

bool StartsWith(const std::string& text, const char* start) {
  return text.compare(0, strlen(start), start) == 0;
}

// Loads the module and runs one check on it. A module that cannot be loaded
// fails the check, with `loaded` false in the outcome.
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
  return check.run(ctx);
}

// The outcome a checking child sent, or what its end says: a crash, or no
// answer in time.
Outcome ChildOutcome(const std::string& text, int status) {
  std::string signalReport;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (StartsWith(line, kResultReport)) {
      Outcome o;
      int s = 0, loaded = 1, consumed = 0;
      if (sscanf(line.c_str() + strlen(kResultReport), "%d\t%d\t%d\t%n", &s, &loaded, &o.factor,
                 &consumed) >= 3) {
        o.status = static_cast<Status>(s);
        o.loaded = loaded != 0;
        o.detail = line.substr(strlen(kResultReport) + static_cast<size_t>(consumed));
        return o;
      }
    } else if (StartsWith(line, kSignalReport)) {
      signalReport = line.substr(strlen(kSignalReport));
    }
  }
  const std::string where = signalReport.empty() ? "" : ": " + signalReport;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
    return Fail(Format("no answer in %d s", kCheckSeconds) + where);
  }
  Outcome crash;
  crash.status = Status::kCrash;
  if (WIFSIGNALED(status)) {
    crash.detail = SignalName(WTERMSIG(status)) + where;
  } else {
    crash.detail = Format("the module ended the process (exit status %d) before the check finished",
                          WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  return crash;
}

// One check in a child process that loads the module itself.
Outcome RunInChild(const std::string& path, const Check& check, const Context& ctx) {
  int fds[2];
  if (pipe(fds) != 0) return Fail(std::string("cannot make a pipe: ") + strerror(errno));
  fflush(stdout);
  fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return Fail(std::string("cannot start a process: ") + strerror(errno));
  }
  if (pid == 0) {
    close(fds[0]);
    ReportFatalSignals(fds[1]);
    alarm(kCheckSeconds);
    const Outcome o = LoadAndRun(path, check, ctx);
    WriteAll(fds[1], Format("%s%d\t%d\t%d\t", kResultReport, static_cast<int>(o.status),
                            o.loaded ? 1 : 0, o.factor) +
                         OneLine(o.detail) + "\n");
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buffer[1024];
  for (;;) {
    const ssize_t n = read(fds[0], buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return ChildOutcome(text, status);
}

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

}  // namespace

bool Matches(const std::string& name, const std::vector<std::string>& patterns) {
  if (patterns.empty()) return true;
  for (const std::string& p : patterns) {
    if (fnmatch(p.c_str(), name.c_str(), 0) == 0) return true;
  }
  return false;
}

std::vector<Row> RunChecks(const std::string& path, const RunOptions& options,
                           const std::function<void(const Row&)>& shown) {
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
      o = LoadAndRun(path, check, ctx);
    } else {
      o = RunInChild(path, check, ctx);
    }
    // A check run only for another shows only when it does not pass.
    if (!asked[i] && o.status == Status::kPass) continue;
    rows.push_back({&check, o});
    shown(rows.back());
  }
  return rows;
}

}  // namespace host::validate

#include "check_child.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "harness.h"
#include "runner.h"

namespace host::validate {

namespace {

// The child's descriptors: standard input from /dev/null, output and errors
// into a pipe that the parent reads, the report and the seal on 3 and 4.
constexpr int kReportFd = 3;
constexpr int kSealFd = 4;
// How a checking child's verdict starts: status, loaded, factor, detail.
constexpr char kResultReport[] = "RESULT\t";
// The seal that the parent sent, written back after the verdict.
constexpr char kSealReport[] = "SEAL\t";
// How long a child that ran out of time has to say what it was doing, and
// how long what is left of it has to close its pipes.
constexpr double kGraceSeconds = 0.5;
// How much of a module's output the report keeps.
constexpr size_t kKeptOutput = 4096;
constexpr size_t kShownOutput = 160;

void WriteAll(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void WriteAll(int fd, const std::string& text) { WriteAll(fd, text.data(), text.size()); }

bool ReadAll(int fd, void* data, size_t size) {
  char* bytes = static_cast<char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = read(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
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

// Whether the report holds a whole line that starts as a verdict does.
bool HasResultLine(const std::string& report) {
  for (size_t at = 0; at < report.size();) {
    const size_t eol = report.find('\n', at);
    if (eol == std::string::npos) return false;
    if (report.compare(at, strlen(kResultReport), kResultReport) == 0) return true;
    at = eol + 1;
  }
  return false;
}

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

uint64_t RandomSeal() {
  uint64_t seal = 0;
  if (getrandom(&seal, sizeof(seal), 0) == static_cast<ssize_t>(sizeof(seal))) return seal;
  timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return (static_cast<uint64_t>(t.tv_nsec) << 32) ^ static_cast<uint64_t>(t.tv_sec) ^
         static_cast<uint64_t>(getpid()) ^ reinterpret_cast<uintptr_t>(&seal);
}

// The exit status that goes with a seal: never 0, 1 or 2, which a module
// that ends the process is most likely to give.
int SealStatus(uint64_t seal) { return 3 + static_cast<int>((seal >> 32) % 250); }

std::string SealText(uint64_t seal) {
  return Format("%016llx", static_cast<unsigned long long>(seal));
}

// Text from the module, for a report line: printable ASCII as it is, every
// other byte as \xNN, cut at `limit` bytes.
std::string Printable(const std::string& text, size_t limit) {
  std::string shown;
  for (size_t i = 0; i < text.size() && i < limit; ++i) {
    const unsigned char ch = static_cast<unsigned char>(text[i]);
    if (ch >= 0x20 && ch < 0x7F) {
      shown += static_cast<char>(ch);
    } else {
      shown += Format("\\x%02X", ch);
    }
  }
  if (text.size() > limit) shown += "...";
  return shown;
}

// Puts `fds` (stdin, stdout, stderr, report, seal) on 0-4 and closes every
// other descriptor, so that the module reaches nothing of the parent's.
void ArrangeDescriptors(int (&fds)[5]) {
  for (int& fd : fds) {
    if (fd >= 0) fd = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  }
  for (int target = 0; target < 5; ++target) {
    if (fds[target] >= 0) {
      dup2(fds[target], target);
    } else {
      close(target);
    }
  }
#if defined(SYS_close_range)
  if (syscall(SYS_close_range, 5u, ~0u, 0u) == 0) return;
#endif
  for (int fd = 5; fd < 1024; ++fd) close(fd);
}

[[noreturn]] void RunChild(const std::string& path, const Check& check, const Context& ctx,
                           const ChildOptions& options, int reportFd, int sealFd, int outputFd) {
  setpgid(0, 0);
  signal(SIGPIPE, SIG_DFL);
  int fds[5] = {open("/dev/null", O_RDONLY | O_CLOEXEC), outputFd, outputFd, reportFd, sealFd};
  ArrangeDescriptors(fds);

  Outcome o;
  if (const Protection p = Protect(options.seconds); !(p == options.protection)) {
    o = Fail("this check could not be given the protection that the header names: " +
             DescribeProtection(p, options.seconds));
  } else {
    ReportFatalSignals(kReportFd);
    o = LoadAndRun(path, check, ctx);
  }
  WriteAll(kReportFd, Format("%s%d\t%d\t%d\t", kResultReport, static_cast<int>(o.status),
                             o.loaded ? 1 : 0, o.factor) + OneLine(o.detail) + "\n");
  uint64_t seal = 0;
  if (!ReadAll(kSealFd, &seal, sizeof(seal))) _exit(2);
  WriteAll(kReportFd, kSealReport + SealText(seal) + "\n");
  _exit(SealStatus(seal));
}

// A pipe from the child, read as it comes.
struct Stream {
  int fd;
  std::string text;
  size_t bytes = 0;  // all that came, kept or not
  size_t keep;       // how much of it to keep

  void ReadSome() {
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
      close(fd);
      fd = -1;
      return;
    }
    bytes += static_cast<size_t>(n);
    if (text.size() < keep) text.append(buffer, std::min(static_cast<size_t>(n), keep - text.size()));
  }
};

// Reads whatever is readable on the open streams (and notices the process
// behind `pidfd` ending), waiting until `until` at most.
void ReadStreams(Stream* streams, size_t count, int pidfd, double until) {
  pollfd polled[3];
  nfds_t n = 0;
  for (size_t i = 0; i < count; ++i) {
    if (streams[i].fd >= 0) polled[n++] = {streams[i].fd, POLLIN, 0};
  }
  if (pidfd >= 0) polled[n++] = {pidfd, POLLIN, 0};
  double wait = until - Now();
  // Without a pidfd the child's end is only seen by looking again.
  if (pidfd < 0 && wait > 0.05) wait = 0.05;
  const int ms = wait <= 0 ? 0 : static_cast<int>(wait * 1000) + 1;
  if (n == 0) {
    if (ms > 0) usleep(static_cast<useconds_t>(ms) * 1000);
    return;
  }
  if (poll(polled, n, ms) <= 0) return;
  for (size_t i = 0; i < count; ++i) {
    for (nfds_t j = 0; j < n; ++j) {
      if (polled[j].fd == streams[i].fd && polled[j].revents != 0) streams[i].ReadSome();
    }
  }
}

// The processes that are this process's children now: after a checking
// child has been reaped, only what it left behind, adopted.
std::vector<pid_t> Children() {
  std::vector<pid_t> pids;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return pids;
  while (const dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    const std::string file = std::string("/proc/self/task/") + task->d_name + "/children";
    if (FILE* f = fopen(file.c_str(), "r")) {
      int pid;
      while (fscanf(f, "%d", &pid) == 1) pids.push_back(pid);
      fclose(f);
    }
  }
  closedir(tasks);
  return pids;
}

// Ends what a checking child left: its process group, and the processes
// that left the group and were adopted by this one. Whether there was any.
bool EndLeftProcesses(pid_t group) {
  bool any = kill(-group, SIGKILL) == 0;
  // Each round ends the adopted children; theirs are adopted as they die.
  for (int round = 0; round < 64; ++round) {
    const std::vector<pid_t> pids = Children();
    if (pids.empty()) break;
    any = true;
    for (pid_t pid : pids) kill(pid, SIGKILL);
    for (pid_t pid : pids) {
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
  return any;
}

struct ChildEnd {
  int status = 0;
  bool timedOut = false;
  bool leftProcess = false;
  std::string report;
  std::string output;
  size_t outputBytes = 0;
};

// Reads the child's report and output until it ends or its time is up (then
// asks it with SIGALRM what it was doing, and ends its process group), sends
// the seal once its report holds a RESULT line, and ends what it left.
ChildEnd WatchChild(pid_t pid, int reportFd, int sealFd, int outputFd, uint64_t seal,
                    double seconds) {
  ChildEnd end;
  Stream streams[2] = {{reportFd, "", 0, SIZE_MAX}, {outputFd, "", 0, kKeptOutput}};
  Stream& report = streams[0];
#if defined(SYS_pidfd_open)
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0u));
#else
  const int pidfd = -1;
#endif
  double deadline = Now() + seconds;
  bool asked = false;
  for (;;) {
    if (sealFd >= 0 && HasResultLine(report.text)) {
      WriteAll(sealFd, &seal, sizeof(seal));
      close(sealFd);
      sealFd = -1;
    }
    if (waitpid(pid, &end.status, WNOHANG) == pid) break;
    const double now = Now();
    if (now >= deadline && !asked) {
      end.timedOut = asked = true;
      kill(pid, SIGALRM);
      deadline = now + kGraceSeconds;
    } else if (now >= deadline) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      while (waitpid(pid, &end.status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    ReadStreams(streams, 2, pidfd, deadline);
  }
  if (sealFd >= 0) close(sealFd);
  if (pidfd >= 0) close(pidfd);
  end.leftProcess = EndLeftProcesses(pid);
  // What was written before the end; the pipes close as the last holders die.
  const double until = Now() + kGraceSeconds;
  while ((streams[0].fd >= 0 || streams[1].fd >= 0) && Now() < until) {
    ReadStreams(streams, 2, -1, until);
  }
  for (Stream& s : streams) {
    if (s.fd >= 0) close(s.fd);
  }
  end.report = report.text;
  end.output = streams[1].text;
  end.outputBytes = streams[1].bytes;
  return end;
}

// The verdict: the child's own when its report is sealed and holds nothing
// else, or what its end says.
Outcome Verdict(const ChildEnd& end, uint64_t seal, double seconds) {
  std::vector<std::string> results;
  std::string signalReport, stray;
  int seals = 0;  // lines with this check's seal
  size_t at = 0;
  while (at < end.report.size()) {
    size_t eol = end.report.find('\n', at);
    // A last line without its end is stray text too.
    const bool whole = eol != std::string::npos;
    if (!whole) eol = end.report.size();
    const std::string line = end.report.substr(at, eol - at);
    at = eol + 1;
    if (whole && StartsWith(line, kResultReport)) {
      results.push_back(line.substr(strlen(kResultReport)));
    } else if (whole && StartsWith(line, kSignalReport)) {
      signalReport = line.substr(strlen(kSignalReport));
    } else if (whole && line == kSealReport + SealText(seal)) {
      ++seals;
    } else if (stray.empty()) {
      stray = line.empty() ? "an empty line" : "\"" + Printable(line, 80) + "\"";
    }
  }
  const bool exitedSealed =
      WIFEXITED(end.status) && WEXITSTATUS(end.status) == SealStatus(seal) && seals == 1;
  // ": read just past ... (frame 13x5, ...)", or " (frame 13x5, ...)".
  const std::string where = signalReport.empty()    ? ""
                            : signalReport[0] == '(' ? " " + signalReport
                                                     : ": " + signalReport;

  Outcome o;
  if (end.timedOut) {
    o = Fail(Format("no answer in %g s", seconds) + where);
  } else if (exitedSealed && results.size() == 1 && stray.empty() && signalReport.empty()) {
    int status = 0, loaded = 1, consumed = 0;
    if (sscanf(results[0].c_str(), "%d\t%d\t%d\t%n", &status, &loaded, &o.factor, &consumed) >= 3 &&
        consumed > 0) {
      o.status = static_cast<Status>(status);
      o.loaded = loaded != 0;
      o.detail = results[0].substr(static_cast<size_t>(consumed));
    } else {
      o = Fail("the check's report could not be read");
    }
  } else if (exitedSealed) {
    o = Fail(results.size() > 1 ? "the report held a second RESULT line, which the check did not "
                                  "write: the module wrote into the validator's report"
                                : "the report held text that the check did not write (" +
                                      (stray.empty() ? "SIGNAL" + where : stray) +
                                      "): the module wrote into the validator's report");
  } else {
    o.status = Status::kCrash;
    if (WIFSIGNALED(end.status)) {
      o.detail = SignalName(WTERMSIG(end.status)) + where;
    } else {
      o.detail = Format("the module ended the process (exit status %d) before the check finished",
                        WIFEXITED(end.status) ? WEXITSTATUS(end.status) : -1);
    }
    if (!results.empty()) o.detail += "; the RESULT line in its report was not the check's";
  }
  if (end.leftProcess) {
    if (o.status == Status::kPass) {
      o = Fail("left a process running after the check (ended by the validator)");
    } else {
      o.detail += "; it also left a process running (ended by the validator)";
    }
  }
  if (end.outputBytes != 0) {
    o.detail += Format("; the module wrote %zu byte%s to standard output and error: \"%s\"",
                       end.outputBytes, end.outputBytes == 1 ? "" : "s",
                       Printable(end.output, kShownOutput).c_str());
  }
  return o;
}

}  // namespace

void AdoptLeftProcesses() { prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }

Outcome RunInChild(const std::string& path, const Check& check, const Context& ctx,
                   const ChildOptions& options) {
  int report[2], seal[2], output[2];
  if (pipe2(report, O_CLOEXEC) != 0 || pipe2(seal, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
    return Fail(std::string("cannot make a pipe: ") + strerror(errno));
  }
  const uint64_t value = RandomSeal();
  fflush(stdout);
  fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) RunChild(path, check, ctx, options, report[1], seal[0], output[1]);
  close(report[1]);
  close(seal[0]);
  close(output[1]);
  if (pid < 0) {
    for (int fd : {report[0], seal[1], output[0]}) close(fd);
    return Fail(std::string("cannot start a process: ") + strerror(errno));
  }
  // Also here, so that the group exists before the parent may have to end it.
  setpgid(pid, pid);
  return Verdict(WatchChild(pid, report[0], seal[1], output[0], value, options.seconds), value,
                 options.seconds);
}

}  // namespace host::validate

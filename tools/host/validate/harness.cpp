#include "harness.h"

#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <ucontext.h>
#include <unistd.h>

#include "outcome.h"

namespace host::validate {

namespace {

thread_local char gActivity[256] = "loading the module";
int gReportFd = -1;

}  // namespace

// A buffer as the signal handler looks a fault address up in it.
struct Region {
  uintptr_t begin = 0, end = 0;            // the whole mapping, guard pages included
  uintptr_t frameBegin = 0, frameEnd = 0;  // the bytes the module was given
  const char* name = nullptr;              // null: a free slot
  bool readOnly = false;
};

namespace {

thread_local Region gRegions[16];

// Whether the fault was a read or a write, where the processor says so.
const char* AccessKind(void* context) {
#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__))
  const auto* uc = static_cast<const ucontext_t*>(context);
  return (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0 ? "write" : "read";
#else
  (void)context;
  return "access";
#endif
}

void DescribeFault(uintptr_t address, const char* access, char* text, size_t size) {
  for (const Region& r : gRegions) {
    if (r.name == nullptr || address < r.begin || address >= r.end) continue;
    if (address < r.frameBegin) {
      snprintf(text, size, "%s %zu bytes before the start of the %s", access,
               static_cast<size_t>(r.frameBegin - address), r.name);
    } else if (address >= r.frameEnd) {
      const size_t past = address - r.frameEnd;
      if (past == 0) {
        snprintf(text, size, "%s just past the end of the %s", access, r.name);
      } else {
        snprintf(text, size, "%s %zu bytes past the end of the %s", access, past, r.name);
      }
    } else if (r.readOnly) {
      snprintf(text, size, "write into the %s, which is read-only", r.name);
    } else {
      snprintf(text, size, "%s inside the %s at byte %zu", access, r.name,
               static_cast<size_t>(address - r.frameBegin));
    }
    return;
  }
  snprintf(text, size, "%s at address %p, in no buffer the module was given", access,
           reinterpret_cast<void*>(address));
}

// Tells the parent what the module was doing when the signal came, then
// ends the process by the same signal: raised again with its default action,
// it ends the process when the handler returns, whether it came from a fault
// (which would repeat anyway) or was sent or raised.
void OnFatalSignal(int sig, siginfo_t* info, void* context) {
  char what[256] = "";
  const bool fault = sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE;
  if (fault && (info->si_code == SI_USER || info->si_code == SI_TKILL || info->si_code == SI_QUEUE)) {
    if (info->si_pid == getpid()) {
      snprintf(what, sizeof(what), "raised by the process itself, not a fault");
    } else {
      snprintf(what, sizeof(what), "sent by process %d, not a fault", static_cast<int>(info->si_pid));
    }
  } else if (sig == SIGSEGV || sig == SIGBUS) {
    DescribeFault(reinterpret_cast<uintptr_t>(info->si_addr), AccessKind(context), what,
                  sizeof(what));
  }
  char line[640];
  const int n = snprintf(line, sizeof(line), "%s%s%s(%s)\n", kSignalReport, what,
                         what[0] ? " " : "", gActivity);
  if (gReportFd >= 0 && n > 0) {
    ssize_t ignored = write(gReportFd, line, static_cast<size_t>(n) < sizeof(line) ? n : sizeof(line) - 1);
    (void)ignored;
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

// SIGALRM is how the parent asks a check that ran out of time what it was
// doing; SIGXCPU and SIGXFSZ come from the child's resource limits.
const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGALRM, SIGXCPU, SIGXFSZ};

}  // namespace

void SetActivity(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(gActivity, sizeof(gActivity), format, args);
  va_end(args);
}

NamedBuffer::NamedBuffer(size_t bytes, Flush flush, const char* name, size_t margin)
    : memory_(bytes, flush, margin) {
  memory_.Fill(0x5A);
  for (Region& r : gRegions) {
    if (r.name != nullptr) continue;
    r.begin = memory_.mappingBegin();
    r.end = memory_.mappingEnd();
    r.frameBegin = reinterpret_cast<uintptr_t>(memory_.bytes());
    r.frameEnd = r.frameBegin + bytes;
    r.name = name;
    r.readOnly = false;
    region_ = &r;
    break;
  }
}

NamedBuffer::~NamedBuffer() {
  if (region_ != nullptr) region_->name = nullptr;
}

void NamedBuffer::MakeReadOnly() {
  memory_.MakeReadOnly();
  if (region_ != nullptr) region_->readOnly = true;
}

void ReportFatalSignals(int fd) {
  gReportFd = fd;
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_sigaction = OnFatalSignal;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  for (int sig : kFatalSignals) sigaction(sig, &action, nullptr);
}

std::string SignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "segmentation fault";
    case SIGBUS: return "bus error";
    case SIGILL: return "illegal instruction";
    case SIGFPE: return "arithmetic exception";
    case SIGABRT: return "aborted";
    case SIGALRM: return "no answer in time";
    case SIGXCPU: return "out of processor time (the child's limit)";
    case SIGXFSZ: return "wrote to a file (the child's file size limit is 0)";
    default: return Format("signal %d (%s)", sig, strsignal(sig));
  }
}

}  // namespace host::validate

#include "protection.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <math.h>
#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "outcome.h"

namespace host::validate {

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Beyond what the child has mapped when it starts: far more than any check
// needs, far less than a runaway module would take.
constexpr rlim_t kSpareAddressSpace = rlim_t{1} << 30;
// The child's own tasks: its main thread and the threads check's four, with
// room to spare, but no fork bomb.
constexpr rlim_t kProcesses = 16;

// Landlock's ruleset as its ABI versions grew it; older system headers lack
// the later fields and flags, so they are spelled out here.
struct LandlockRuleset {
  uint64_t handledFs;
  uint64_t handledNet;  // ABI 4
  uint64_t scoped;      // ABI 6
};
// Every access that changes the file system: writing, truncating, making,
// removing and renaming files and folders.
constexpr uint64_t kLandlockWrites = (1u << 1) | (1u << 4) | (1u << 5) | (1u << 6) | (1u << 7) |
                                     (1u << 8) | (1u << 9) | (1u << 10) | (1u << 11) | (1u << 12);
constexpr uint64_t kLandlockRefer = 1u << 13;     // ABI 2
constexpr uint64_t kLandlockTruncate = 1u << 14;  // ABI 3
constexpr uint64_t kLandlockTcp = 3;              // ABI 4: bind and connect
constexpr uint64_t kLandlockScopes = 3;           // ABI 6: abstract sockets, signals

int LandlockAbi() {
#if defined(SYS_landlock_create_ruleset)
  const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, 1u /* the ABI version */);
  return abi < 0 ? 0 : static_cast<int>(abi);
#else
  return 0;
#endif
}

// A Landlock domain in which no file can be changed, nor (ABI 4) a TCP
// connection made, nor (ABI 6) a process outside it signalled. It holds for
// the process and every process it starts, for good.
bool RestrictWithLandlock(int abi) {
#if defined(SYS_landlock_create_ruleset) && defined(SYS_landlock_restrict_self)
  LandlockRuleset ruleset = {kLandlockWrites, 0, 0};
  if (abi >= 2) ruleset.handledFs |= kLandlockRefer;
  if (abi >= 3) ruleset.handledFs |= kLandlockTruncate;
  if (abi >= 4) ruleset.handledNet = kLandlockTcp;
  if (abi >= 6) ruleset.scoped = kLandlockScopes;
  const size_t size = abi >= 6 ? sizeof(ruleset) : abi >= 4 ? 2 * sizeof(uint64_t) : sizeof(uint64_t);
  const int fd = static_cast<int>(syscall(SYS_landlock_create_ruleset, &ruleset, size, 0u));
  if (fd < 0) return false;
  const bool done = prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
                    syscall(SYS_landlock_restrict_self, fd, 0u) == 0;
  close(fd);
  return done;
#else
  (void)abi;
  return false;
#endif
}

// In a mount namespace of the child's own: every mount read-only.
bool MakeMountsReadOnly() {
#if defined(SYS_mount_setattr)
  struct {
    uint64_t attrSet, attrClear, propagation, userNamespaceFd;
  } attr = {1 /* MOUNT_ATTR_RDONLY */, 0, 0, 0};
  constexpr unsigned kRecursive = 0x8000;  // AT_RECURSIVE
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         syscall(SYS_mount_setattr, AT_FDCWD, "/", kRecursive, &attr, sizeof(attr)) == 0;
#else
  return false;
#endif
}

// The child needs no privilege, and without one the module can undo
// neither the mounts nor anything else.
void DropCapabilities() {
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  syscall(SYS_capset, &header, data);
}

bool SetLimit(int resource, rlim_t soft, rlim_t hard) {
  const rlimit limit = {soft, hard};
  return setrlimit(resource, &limit) == 0;
}

// What the process has mapped: its address space now.
rlim_t MappedBytes() {
  FILE* f = fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  unsigned long pages = 0;
  if (fscanf(f, "%lu", &pages) != 1) pages = 0;
  fclose(f);
  return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

Protection Protect(double seconds) {
  Protection p;
  const bool root = getuid() == 0;
  const int landlock = LandlockAbi();
  // A user namespace of its own lets an unprivileged process have a network
  // namespace (no network: not even loopback is up) and, where Landlock is
  // missing, a mount namespace; root needs none for them.
  const int mounts = landlock == 0 ? CLONE_NEWNS : 0;
  const bool userNamespace = unshare(CLONE_NEWUSER | CLONE_NEWNET | mounts) == 0;
  const bool namespaces = userNamespace || unshare(CLONE_NEWNET | mounts) == 0;
  if (namespaces) p.noNetwork = "a network namespace";
  if (namespaces && mounts != 0 && MakeMountsReadOnly()) p.readOnly = "a mount namespace";
  DropCapabilities();
  if (landlock > 0 && RestrictWithLandlock(landlock)) {
    p.readOnly = "Landlock";
    if (p.noNetwork == nullptr && landlock >= 4) p.noNetwork = "Landlock, TCP only";
  }

  SetLimit(RLIMIT_CORE, 0, 0);
  SetLimit(RLIMIT_FSIZE, 0, 0);
  // Processor time across all threads can outrun the clock; the deadline is
  // the parent's, this only stops a module that gets past it.
  const rlim_t cpu = static_cast<rlim_t>(ceil(seconds)) * 2 + 1;
  SetLimit(RLIMIT_CPU, cpu, cpu + 1);
  // Sanitizers reserve terabytes of address space up front.
  const rlim_t mapped = MappedBytes();
  if (!kSanitized && mapped != 0) {
    p.addressSpace = SetLimit(RLIMIT_AS, mapped + kSpareAddressSpace, mapped + kSpareAddressSpace);
  }
  // The limit counts the user's processes in the user namespace: in a new
  // one, only the child's own. Root is never held to it.
  if (userNamespace && !root) p.processes = SetLimit(RLIMIT_NPROC, kProcesses, kProcesses);
  return p;
}

Protection ProbeProtection(double seconds) {
  Protection p;
  int fds[2];
  if (pipe(fds) != 0) return p;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // String literals lie at the same addresses in parent and child.
    const Protection found = Protect(seconds);
    ssize_t ignored = write(fds[1], &found, sizeof(found));
    (void)ignored;
    _exit(0);
  }
  close(fds[1]);
  Protection found;
  if (pid > 0 && read(fds[0], &found, sizeof(found)) == static_cast<ssize_t>(sizeof(found))) p = found;
  close(fds[0]);
  while (pid > 0 && waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return p;
}

std::string DescribeProtection(const Protection& p, double seconds) {
  std::string limits = "processor time, ";
  if (p.addressSpace) limits = "address space, " + limits;
  if (p.processes) limits += "processes, ";
  const std::string files =
      p.readOnly != nullptr ? Format("read-only file system (%s)", p.readOnly)
                            : "file system writable (neither Landlock nor namespaces allowed here)";
  const std::string network =
      p.noNetwork != nullptr ? Format("no network (%s)", p.noNetwork)
                             : "network reachable (no network namespace allowed here)";
  return Format("each check in a child process of its own, ended with its process group after %g s; "
                "limits on %sfile size (0) and core files (none); %s; %s", seconds, limits.c_str(),
                files.c_str(), network.c_str());
}

}  // namespace host::validate

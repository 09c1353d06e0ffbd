// `quorvix-host validate` run as a host author runs it: on the built module,
// where every check passes; on stand-in modules that each break one rule of
// the contract, where the check for that rule fails and its line names the
// fault; and on stand-ins hostile to the validator itself (that forge its
// report, hang, leave processes, chatter, end the process or touch files),
// which are caught without fooling or hanging it.
#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Outcome {
  int status = -1;  // exit status, or -signal
  std::string out;
  double seconds = 0;
};

// What the kernel lets the validator use: what it allows, or (through a
// seccomp filter on the validator and its children) no Landlock, or neither
// Landlock nor new namespaces, as on a kernel that has them off.
enum class Kernel { kAsItIs, kNoLandlock, kNoSandbox };

#if defined(__x86_64__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
constexpr uint32_t kAuditArch = 0;  // no filter here: the tests that need one skip
#endif

// In a child about to run the validator: Landlock's calls fail with ENOSYS
// and, for kNoSandbox, unshare with EPERM.
bool RefuseSandbox(Kernel kernel) {
  const uint32_t landlock = SYS_landlock_create_ruleset;
  const uint32_t unshare = kernel == Kernel::kNoSandbox ? SYS_unshare : SYS_landlock_create_ruleset;
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, landlock, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unshare, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program = {static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

bool CanRefuseSandbox() {
  if (kAuditArch == 0) return false;
  const pid_t pid = fork();
  if (pid == 0) _exit(RefuseSandbox(Kernel::kNoSandbox) ? 0 : 1);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

Outcome RunValidate(std::vector<std::string> args, Kernel kernel = Kernel::kAsItIs) {
  args.insert(args.begin(), {QUORVIX_HOST, "validate"});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  Outcome run;
  const double start = Now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    if (kernel != Kernel::kAsItIs && !RefuseSandbox(kernel)) _exit(125);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof(buffer))) > 0) run.out.append(buffer, n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  run.seconds = Now() - start;
  return run;
}

// check name -> its report line's status word, and the rest of the line.
struct Report {
  std::map<std::string, std::string> status, detail;
  std::string protection;  // the header's line, after "protection: "
  std::string summary;
};

Report Parse(const std::string& out) {
  Report r;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string word;
    fields >> word;
    if (word == "PASS" || word == "FAIL" || word == "SKIP" || word == "CRASH") {
      std::string name;
      fields >> name;
      r.status[name] = word;
      std::string rest;
      std::getline(fields, rest);
      r.detail[name] = rest;
    } else if (line.find(" checks: ") != std::string::npos || line.find(" check: ") != std::string::npos) {
      r.summary = line;
    } else if (line.compare(0, 12, "protection: ") == 0) {
      r.protection = line.substr(12);
    }
  }
  return r;
}

const std::vector<std::string> kAllChecks = {"entry-points", "scale-factor", "refusal",
                                             "writes",       "reads",        "fpu",
                                             "threads",      "image",        "endurance"};

// Whether `text` is exactly one JSON value (RFC 8259), strings in UTF-8.
class JsonReader {
 public:
  static bool Valid(const std::string& text) {
    JsonReader r{text};
    return r.Value() && (r.Space(), r.at_ == text.size());
  }

 private:
  explicit JsonReader(const std::string& text) : s_(text) {}
  void Space() {
    while (at_ < s_.size() && strchr(" \t\r\n", s_[at_]) != nullptr) ++at_;
  }
  bool Take(char ch) {
    Space();
    if (at_ < s_.size() && s_[at_] == ch) return ++at_, true;
    return false;
  }
  bool Word(const char* w) {
    if (s_.compare(at_, strlen(w), w) != 0) return false;
    at_ += strlen(w);
    return true;
  }
  bool String() {
    if (!Take('"')) return false;
    while (at_ < s_.size()) {
      const unsigned char ch = static_cast<unsigned char>(s_[at_++]);
      if (ch == '"') return true;
      if (ch < 0x20) return false;
      if (ch == '\\') {
        if (at_ >= s_.size()) return false;
        const char e = s_[at_++];
        if (e == 'u') {
          for (int i = 0; i < 4; ++i) {
            if (at_ >= s_.size() || !isxdigit(static_cast<unsigned char>(s_[at_++]))) return false;
          }
        } else if (strchr("\"\\/bfnrt", e) == nullptr) {
          return false;
        }
      } else if (ch >= 0x80) {
        const int more = ch >= 0xF0 ? 3 : ch >= 0xE0 ? 2 : ch >= 0xC2 ? 1 : -1;
        if (more < 0 || ch > 0xF4) return false;
        for (int i = 0; i < more; ++i) {
          if (at_ >= s_.size() || (static_cast<unsigned char>(s_[at_++]) & 0xC0) != 0x80) return false;
        }
      }
    }
    return false;
  }
  bool Value() {
    Space();
    if (at_ >= s_.size()) return false;
    const char ch = s_[at_];
    if (ch == '"') return String();
    if (ch == '{' || ch == '[') {
      const char close = ch == '{' ? '}' : ']';
      ++at_;
      if (Take(close)) return true;
      do {
        if (ch == '{' && !(String() && Take(':'))) return false;
        if (!Value()) return false;
      } while (Take(','));
      return Take(close);
    }
    if (Word("true") || Word("false") || Word("null")) return true;
    const size_t start = at_;
    if (at_ < s_.size() && s_[at_] == '-') ++at_;
    while (at_ < s_.size() && strchr("0123456789.eE+-", s_[at_]) != nullptr) ++at_;
    return at_ > start;
  }

  const std::string& s_;
  size_t at_ = 0;
};

std::string Stub(const std::string& name) { return std::string(STUB_DIR) + "/stub_" + name + ".rpi"; }

// The validator on a stand-in, with more arguments.
Outcome RunStub(const std::string& name, const std::vector<std::string>& more) {
  std::vector<std::string> args = {"--plugin", Stub(name)};
  args.insert(args.end(), more.begin(), more.end());
  return RunValidate(args);
}

TEST(Validate, BuiltModulePassesEveryCheckAndTheRule) {
  for (const char* rule : {"", "scale2x"}) {
    std::vector<std::string> args = {"--plugin", QUORVIX_MODULE};
    if (rule[0]) args.insert(args.end(), {"--rule", rule});
    const Outcome run = RunValidate(args);
    EXPECT_EQ(run.status, 0) << run.out;
    const Report report = Parse(run.out);
    for (const std::string& check : kAllChecks) {
      EXPECT_EQ(report.status.count(check) ? report.status.at(check) : "none", "PASS")
          << check << "\n" << run.out;
    }
    EXPECT_EQ(report.summary, "9 checks: 9 passed, 0 failed, 0 skipped") << run.out;
    EXPECT_NE(report.detail.at("entry-points").find("\"Quorvix (Dovane)\", flags 0x00000B01"),
              std::string::npos) << run.out;
    EXPECT_NE(report.detail.at("scale-factor").find("2x"), std::string::npos) << run.out;
    EXPECT_NE(report.detail.at("endurance").find("20000 frames in one process"), std::string::npos)
        << run.out;
    EXPECT_NE(report.protection.find("each check in a child process of its own"), std::string::npos)
        << run.out;
    if (rule[0]) {
      EXPECT_NE(report.detail.at("image").find("equals the Scale2x rule"), std::string::npos);
    }
  }
}

// Each stand-in breaks one rule: the check for that rule fails (or crashes),
// and its line says what was seen. The others pass, or are skipped when they
// need what the failed one finds, or, where the rule is watched on every
// call of every check (the record, the FPU's control state, the info record)
// and the stand-in breaks it on frames that other checks draw too, fail as
// well.
TEST(Validate, EachBrokenRuleFailsItsOwnCheck) {
  const std::set<std::string> kEvery = {"*"};
  struct Case {
    const char* stub;
    const char* check;
    const char* seen;
    bool othersSkipped;
    const char* status = "FAIL";  // the check's
    std::set<std::string> alsoFailing = {};
    std::vector<std::string> args = {};
  };
  std::vector<Case> cases = {
      {"writes_outside", "writes", "1 target pixel outside the 26x10 image changed, first pixel (26, 0)", false,
       "FAIL", {"endurance"}},
      {"reads_past_row", "reads", "segmentation fault: read just past the end of the source frame", false, "CRASH"},
      {"draws_refused", "refusal", "segmentation fault: write just past the end of the target", false, "CRASH"},
      {"wrong_size", "scale-factor", "the 8x4 frame gave a 16x16 result: not one whole factor", true},
      {"host_word", "writes", "HostWord1 was 0xCAFEF00D, came back 0x00000000 ", false, "FAIL", kEvery},
      {"moving_info", "entry-points", "at call 2: not the same record", false, "FAIL", kEvery},
      {"refuses", "image", "9 of the 9 pixels of the 1x1 frame's 3x3 image were never drawn", false, "FAIL", {"refusal"}},
      {"no_output", "entry-points", "the module exports no RenderPluginOutput", true},
      // A raised signal ends the check like a fault.
      {"raises_late", "reads", "segmentation fault: raised by the process itself, not a fault (frame ", false,
       "CRASH", {"image", "endurance"}},
      // Only after many calls, or on some frames only.
      {"faults_late", "endurance", "segmentation fault: write at address", false, "CRASH", {"image"}},
      {"host_word_100", "threads", "HostWord0 was 0x0DDBA11D, came back 0x00000000 (frame 100x3", false, "FAIL",
       {"image"}},
      {"trailer_tall", "fpu", "the 32 bytes after ResultHeight, the host's, changed (frame 37x11", false, "FAIL",
       {"threads", "image"}},
      {"info_changes", "reads", "the info record's byte 60 (in Flags) changed from 0x00 to 0x01 after the "
       "check's last frame", false, "FAIL", {"threads", "image", "endurance"}},
      // Colours that differ in one bit alone, in every bit.
      {"fifteen_bits", "image", "the image depends on which bits the colours differ in: with every colour's "
       "bits rotated left by one", false},
      {"fifteen_bits", "image", "the Scale2x rule gives", false, "FAIL", {}, {"--rule", "scale2x"}},
      // A refusal named as such, and a target that fits exactly drawn.
      {"unset_refusal", "refusal", "reported ResultWidth and ResultHeight left unset for a refused frame; the "
       "full size is 16x8", false},
      {"refuses_exact", "refusal", "drew 0 of the 128 pixels of a target that fits exactly", false, "FAIL",
       {"image"}},
  };
  if (QUORVIX_X86_BUILD) {
    cases.push_back({"leaves_mmx", "fpu", "the x87 tag word is 0x", false});
    cases.push_back({"leaves_mmx", "fpu", "the module leaves the MMX state (no emms)", false});
    cases.push_back({"x87_rounding", "entry-points", "the call changed the floating-point control state: the "
                     "x87 control word was 0x037F before the call and 0x0F7F after (rounding)", false, "FAIL", kEvery});
    cases.push_back({"flush_to_zero", "fpu", "the MXCSR was 0x1F80 before the call and 0x9FC0 after (flush to "
                     "zero, denormals are zero)", false, "FAIL", kEvery});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stub);
    const Outcome run = RunStub(c.stub, c.args);
    EXPECT_EQ(run.status, 1) << run.out;
    const Report report = Parse(run.out);
    ASSERT_EQ(report.status.size(), kAllChecks.size()) << run.out;
    for (const auto& [check, status] : report.status) {
      if (check != c.check && (c.alsoFailing == kEvery || c.alsoFailing.count(check) != 0)) {
        EXPECT_NE(status, "PASS") << check << "\n" << run.out;
        continue;
      }
      const std::string want = check == c.check ? c.status : c.othersSkipped && check != "entry-points" ? "SKIP" : "PASS";
      EXPECT_EQ(status, want) << check << "\n" << run.out;
    }
    EXPECT_NE(report.detail.at(c.check).find(c.seen), std::string::npos) << run.out;
  }
}

// Stand-ins that turn on the validator itself: each is caught by the check
// it was running, the validator neither believes a report the module wrote
// nor waits for ever, and what a module leaves or prints stays out of the
// report's form.
TEST(Validate, HostileModulesAreCaughtWithoutFoolingOrHangingTheValidator) {
  struct Case {
    const char* stub;
    std::vector<std::string> args;
    const char* check;
    const char* status;
    const char* seen;
    bool othersSkipped;
  };
  const std::vector<Case> cases = {
      // RESULT lines written at load time, then exit(0) (a sanitizer may
      // change the status): no verdict without the seal, which the module
      // never saw.
      {"forges_and_exits", {}, "entry-points", "CRASH",
       "before the check finished; the RESULT line in its report was not the check's", true},
      // The same without the exit: the check's own verdict is not the only one.
      {"forges_report", {}, "entry-points", "FAIL",
       "the report held a second RESULT line, which the check did not write", true},
      // Blocks SIGALRM (every signal it can) and spins: the parent's deadline.
      {"blocks_alarm", {"--timeout", "2", "--check", "writes"}, "writes", "FAIL", "no answer in 2 s", false},
      // Starts a process that leaves the group and keeps every pipe open.
      {"forks", {"--timeout", "20", "--check", "writes"}, "writes", "FAIL",
       "left a process running after the check (ended by the validator); the module wrote ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stub);
    const Outcome run = RunStub(c.stub, c.args);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_LT(run.seconds, 15) << run.out;
    const Report report = Parse(run.out);
    ASSERT_EQ(report.status.count(c.check), 1u) << run.out;
    EXPECT_EQ(report.status.at(c.check), c.status) << run.out;
    EXPECT_NE(report.detail.at(c.check).find(c.seen), std::string::npos) << run.out;
    for (const auto& [check, status] : report.status) {
      if (check == c.check || check == "entry-points") continue;
      // The module does at load time what it does, also in scale-factor.
      if (c.othersSkipped && check == "scale-factor") {
        EXPECT_NE(status, "PASS") << run.out;
        continue;
      }
      EXPECT_EQ(status, c.othersSkipped ? "SKIP" : "PASS") << check << "\n" << run.out;
    }
    // The processes a module left were ended: their pids, as it printed
    // them, name no process.
    const std::string& detail = report.detail.at(c.check);
    for (size_t at = detail.find("left process "); at != std::string::npos;
         at = detail.find("left process ", at + 1)) {
      const pid_t pid = atoi(detail.c_str() + at + 13);
      ASSERT_GT(pid, 0) << detail;
      EXPECT_EQ(kill(pid, 0) == 0 ? 0 : errno, ESRCH) << "process " << pid << " is still running";
    }
  }
}

// What a module writes to standard output and error goes into its checks'
// lines, in printable ASCII, and the JSON report stays valid.
TEST(Validate, ModuleOutputGoesIntoTheDetailAndJsonStaysValid) {
  Outcome run = RunValidate({"--plugin", Stub("chatty")});
  EXPECT_EQ(run.status, 0) << run.out;
  const Report report = Parse(run.out);
  EXPECT_EQ(report.summary, "9 checks: 9 passed, 0 failed, 0 skipped") << run.out;
  EXPECT_NE(report.detail.at("writes").find("the module wrote 67 bytes to standard output and error: "
                                            "\"stub: loaded \"chatty\" \\ with\\x09a tab, a \\x01 and "
                                            "\\xE9\\xFF\\x0Astub: on stderr too\\x0A\""),
            std::string::npos)
      << run.out;

  run = RunValidate({"--plugin", Stub("chatty"), "--json"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(JsonReader::Valid(run.out)) << run.out;
  EXPECT_NE(run.out.find("stub: loaded \\\"chatty\\\" \\\\ with\\\\x09a tab"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"protection\": \"each check in a child process"), std::string::npos) << run.out;
  // Also where the module crashes the check, and where it forges a report.
  for (const char* stub : {"reads_past_row", "forges_report"}) {
    run = RunValidate({"--plugin", Stub(stub), "--json"});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(JsonReader::Valid(run.out)) << stub << "\n" << run.out;
  }
}

// A module that writes a file and deletes one, given a frame of no columns
// (in the writes check): where the kernel allows a read-only file system,
// it is stopped and the file stays; where it does not, the report's header
// says so, and the write ends the check (its file size limit is 0). The
// kernel's refusal is made here with a seccomp filter, so that each case
// runs on this machine whatever it allows.
TEST(Validate, ModuleFileChangesAreStoppedWhereTheKernelAllowsAndReportedWhereNot) {
  const std::string dir = std::string(STUB_DIR) + "/touched-files";
  setenv("QUORVIX_STUB_DIR", dir.c_str(), 1);
  const bool canRefuse = CanRefuseSandbox();
  for (Kernel kernel : {Kernel::kAsItIs, Kernel::kNoLandlock, Kernel::kNoSandbox}) {
    SCOPED_TRACE(static_cast<int>(kernel));
    if (kernel != Kernel::kAsItIs && !canRefuse) continue;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/precious") << "keep me";
    const Outcome run = RunValidate({"--plugin", Stub("touches_files"), "--check", "writes"}, kernel);
    const Report report = Parse(run.out);
    ASSERT_EQ(report.status.count("writes"), 1u) << run.out;
    if (kernel != Kernel::kAsItIs) {
      EXPECT_EQ(report.protection.find("(Landlock"), std::string::npos) << run.out;
    }
    if (report.protection.find("read-only file system") != std::string::npos) {
      EXPECT_EQ(run.status, 0) << run.out;
      EXPECT_TRUE(std::filesystem::exists(dir + "/precious")) << run.out;
      EXPECT_FALSE(std::filesystem::exists(dir + "/written")) << run.out;
      EXPECT_NE(report.detail.at("writes").find("stub: cannot delete precious"), std::string::npos) << run.out;
    } else {
      EXPECT_NE(kernel, Kernel::kAsItIs) << "this machine allows no sandbox\n" << run.out;
      EXPECT_NE(report.protection.find("file system writable"), std::string::npos) << run.out;
      EXPECT_EQ(run.status, 1) << run.out;
      EXPECT_EQ(report.status.at("writes"), "CRASH") << run.out;
      EXPECT_NE(report.detail.at("writes").find("wrote to a file (the child's file size limit is 0)"),
                std::string::npos) << run.out;
    }
    if (kernel == Kernel::kNoSandbox) {
      EXPECT_NE(report.protection.find("network reachable"), std::string::npos) << run.out;
    }
  }
  std::filesystem::remove_all(dir);
  unsetenv("QUORVIX_STUB_DIR");
}

// A module that ends the process, by a signal or an exit of its own, crashes
// the check that was running: CRASH, a failure in the counts and the exit
// status, and "crashed" in the JSON.
TEST(Validate, AModuleThatEndsTheProcessCrashesTheCheck) {
  Outcome run = RunValidate({"--plugin", Stub("exits")});
  EXPECT_EQ(run.status, 1) << run.out;
  const Report report = Parse(run.out);
  EXPECT_EQ(report.status.at("writes"), "CRASH") << run.out;
  EXPECT_NE(report.detail.at("writes").find("the module ended the process (exit status 3)"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(report.summary, "9 checks: 8 passed, 1 failed (1 crashed), 0 skipped") << run.out;

  run = RunValidate({"--plugin", Stub("exits"), "--json"});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("{\"name\": \"writes\", \"status\": \"crash\", \"crashed\": true, "
                         "\"detail\": \"the module ended the process"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("{\"name\": \"reads\", \"status\": \"pass\", \"crashed\": false, "),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\"passed\": 8,\n  \"failed\": 1,\n  \"skipped\": 0\n}\n"), std::string::npos)
      << run.out;
}

// The factor is the module's own: a tripling module keeps the contract, and
// without --rule a module that doubles pixels plainly passes too; with the
// rule its image is found wrong, and a tripling module cannot match it.
TEST(Validate, JudgesEachModuleByItsOwnFactorAndTheRuleOnlyWhenAsked) {
  for (const char* stub : {"good", "triple"}) {
    SCOPED_TRACE(stub);
    Outcome run = RunValidate({"--plugin", Stub(stub)});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(Parse(run.out).summary, "9 checks: 9 passed, 0 failed, 0 skipped") << run.out;

    run = RunValidate({"--plugin", Stub(stub), "--rule", "scale2x"});
    EXPECT_EQ(run.status, 1) << run.out;
    const Report report = Parse(run.out);
    EXPECT_EQ(report.status.at("image"), "FAIL") << run.out;
    EXPECT_EQ(report.summary, "9 checks: 8 passed, 1 failed, 0 skipped") << run.out;
    EXPECT_NE(report.detail.at("image").find(std::string(stub) == "good"
                                                 ? "the Scale2x rule gives"
                                                 : "the module enlarges 3 times; the Scale2x rule doubles"),
              std::string::npos)
        << run.out;
  }
  EXPECT_NE(Parse(RunValidate({"--plugin", Stub("triple")}).out).detail.at("scale-factor").find("3x"),
            std::string::npos);
}

TEST(Validate, ListOnlyFailedCheckAndJson) {
  Outcome run = RunValidate({"--list"});
  EXPECT_EQ(run.status, 0);
  for (const std::string& check : kAllChecks) {
    EXPECT_NE(("\n" + run.out).find("\n" + check + " "), std::string::npos) << check << "\n" << run.out;
  }
  EXPECT_EQ(run.out.compare(0, 13, "entry-points "), 0) << run.out;

  // --only-failed: the failing line and the summary only.
  run = RunValidate({"--plugin", Stub("unset_refusal"), "--only-failed"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out.find("PASS"), std::string::npos) << run.out;
  EXPECT_EQ(Parse(run.out).status.size(), 1u) << run.out;
  EXPECT_EQ(Parse(run.out).summary, "9 checks: 8 passed, 1 failed, 0 skipped") << run.out;

  // --check: a glob; the checks that it needs run unseen.
  run = RunValidate({"--plugin", QUORVIX_MODULE, "--check", "re*"});
  EXPECT_EQ(run.status, 0) << run.out;
  Report report = Parse(run.out);
  EXPECT_EQ(report.status.size(), 2u) << run.out;
  EXPECT_EQ(report.status.count("refusal") + report.status.count("reads"), 2u) << run.out;
  run = RunValidate({"--plugin", Stub("writes_outside"), "--check", "fpu", "--check", "threads"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(Parse(run.out).summary, "2 checks: 2 passed, 0 failed, 0 skipped") << run.out;
  run = RunValidate({"--plugin", QUORVIX_MODULE, "--check", "nosuchcheck"});
  EXPECT_EQ(run.status, 2) << run.out;

  // --json: one object per check, and the counts.
  run = RunValidate({"--plugin", Stub("reads_past_row"), "--json"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out.compare(0, 2, "{\n"), 0) << run.out;
  EXPECT_NE(run.out.find("{\"name\": \"reads\", \"status\": \"crash\", \"crashed\": true, \"detail\": \"segmentation fault: "
                         "read just past the end of the source frame"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("{\"name\": \"writes\", \"status\": \"pass\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"passed\": 8,\n  \"failed\": 1,\n  \"skipped\": 0\n}\n"), std::string::npos)
      << run.out;
}

// --in-process runs the checks in the validator itself, for a debugger: the
// same report where nothing crashes, and the crash of the validator where
// the module crashes, which is what the child processes prevent. A module
// that calls exit() ends the run with a report that says so.
TEST(Validate, InProcessGivesTheSameReportAndShowsWhyChildrenAreUsed) {
  Outcome run = RunValidate({"--plugin", QUORVIX_MODULE, "--in-process", "--rule", "scale2x"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(Parse(run.out).summary, "9 checks: 9 passed, 0 failed, 0 skipped") << run.out;
  EXPECT_NE(Parse(run.out).protection.find("none: the checks run in the validator itself, which trusts "
                                           "the module"), std::string::npos) << run.out;
  run = RunValidate({"--plugin", Stub("host_word"), "--in-process", "--only-failed"});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(Parse(run.out).detail.at("writes").find("HostWord1 was 0xCAFEF00D"), std::string::npos)
      << run.out;
  run = RunValidate({"--plugin", Stub("reads_past_row"), "--in-process", "--check", "reads"});
  // The validator itself ends, without a summary (by the signal, or by a
  // sanitizer's report in a sanitized build).
  EXPECT_NE(run.status, 0) << run.out;
  EXPECT_EQ(Parse(run.out).summary, "") << run.out;
  EXPECT_NE(run.out.find("validating "), std::string::npos) << run.out;

  run = RunValidate({"--plugin", Stub("exits_zero"), "--in-process"});
  EXPECT_EQ(run.status, 1) << run.out;
  const Report report = Parse(run.out);
  EXPECT_EQ(report.status.at("writes"), "CRASH") << run.out;
  EXPECT_NE(report.detail.at("writes").find("the module called exit(0) during the check"), std::string::npos)
      << run.out;
  EXPECT_EQ(report.summary, "4 checks: 3 passed, 1 failed (1 crashed), 0 skipped") << run.out;
  run = RunValidate({"--plugin", Stub("exits_zero"), "--in-process", "--json"});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_TRUE(JsonReader::Valid(run.out)) << run.out;
  EXPECT_NE(run.out.find("\"status\": \"crash\", \"crashed\": true, \"detail\": \"the module called exit(0)"),
            std::string::npos) << run.out;
}

TEST(Validate, ModuleThatCannotBeLoaded) {
  const Outcome run = RunValidate({"--plugin", std::string(STUB_DIR) + "/no-such-module.rpi"});
  EXPECT_EQ(run.status, 1) << run.out;
  const Report report = Parse(run.out);
  EXPECT_EQ(report.status.at("entry-points"), "FAIL");
  EXPECT_NE(report.detail.at("entry-points").find("cannot load module"), std::string::npos) << run.out;
  EXPECT_EQ(report.summary, "9 checks: 0 passed, 1 failed, 8 skipped") << run.out;
}

// What --help tells a user before a module is run.
TEST(Validate, HelpSaysThatValidatingRunsTheModule) {
  const Outcome run = RunValidate({"--help"});
  EXPECT_EQ(run.status, 0) << run.out;
  for (const char* said : {"Validating a module runs it.", "not a security boundary against a malicious one",
                           "--timeout SECONDS", "only with a module you trust"}) {
    EXPECT_NE(run.out.find(said), std::string::npos) << said << "\n" << run.out;
  }
}

}  // namespace

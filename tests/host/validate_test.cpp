// `quorvix-host validate` run as a host author runs it: on the built module,
// where every check passes, and on stand-in modules that each break one rule
// of the contract, where exactly the check for that rule fails and its line
// names the fault.
#include <fcntl.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Outcome {
  int status = -1;  // exit status, or -signal
  std::string out;
};

Outcome RunValidate(std::vector<std::string> args) {
  args.insert(args.begin(), {QUORVIX_HOST, "validate"});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = 0;
  Outcome run;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    ADD_FAILURE() << "cannot run " << argv[0];
    return run;
  }
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof(buffer))) > 0) run.out.append(buffer, n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return run;
}

// check name -> its report line's status word, and the rest of the line.
struct Report {
  std::map<std::string, std::string> status, detail;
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
    } else if (line.find(" checks: ") != std::string::npos) {
      r.summary = line;
    }
  }
  return r;
}

const std::vector<std::string> kAllChecks = {"entry-points", "scale-factor", "refusal", "writes",
                                             "reads",        "fpu",          "threads", "image"};

std::string Stub(const std::string& name) { return std::string(STUB_DIR) + "/stub_" + name + ".rpi"; }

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
    EXPECT_EQ(report.summary, "8 checks: 8 passed, 0 failed, 0 skipped") << run.out;
    EXPECT_NE(report.detail.at("entry-points").find("\"Quorvix (Dovane)\", flags 0x00000B01"),
              std::string::npos) << run.out;
    EXPECT_NE(report.detail.at("scale-factor").find("2x"), std::string::npos) << run.out;
    if (rule[0]) {
      EXPECT_NE(report.detail.at("image").find("equals the Scale2x rule"), std::string::npos);
    }
  }
}

// Each stand-in breaks one rule: that check, and only it, fails (or crashes),
// and its line says what was seen. Checks that need what a failed one finds
// are skipped.
TEST(Validate, EachBrokenRuleFailsItsOwnCheck) {
  struct Case {
    const char* stub;
    const char* check;
    const char* seen;
    bool othersSkipped;
    const char* status = "FAIL";  // the check's
  };
  std::vector<Case> cases = {
      {"writes_outside", "writes", "1 target pixel outside the 26x10 image changed, first pixel (26, 0)", false},
      {"reads_past_row", "reads", "segmentation fault: read just past the end of the source frame", false, "CRASH"},
      {"draws_refused", "refusal", "segmentation fault: write just past the end of the target", false, "CRASH"},
      {"wrong_size", "scale-factor", "the 8x4 frame gave a 16x16 result: not one whole factor", true},
      {"host_word", "writes", "HostWord1 was 0xCAFEF00D, came back 0x00000000 ", false},
      {"moving_info", "entry-points", "at call 2: not the same record", false},
      {"refuses", "image", "9 of the 9 pixels of the 1x1 frame's 3x3 image were never drawn", false},
      {"no_output", "entry-points", "the module exports no RenderPluginOutput", true},
  };
  if (QUORVIX_X86_BUILD) {
    cases.push_back({"leaves_mmx", "fpu", "the x87 tag word is 0x", false});
    cases.push_back({"leaves_mmx", "fpu", "the module leaves the MMX state (no emms)", false});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stub);
    const Outcome run = RunValidate({"--plugin", Stub(c.stub)});
    EXPECT_EQ(run.status, 1) << run.out;
    const Report report = Parse(run.out);
    ASSERT_EQ(report.status.size(), kAllChecks.size()) << run.out;
    for (const auto& [check, status] : report.status) {
      const std::string want = check == c.check ? c.status : c.othersSkipped && check != "entry-points" ? "SKIP" : "PASS";
      EXPECT_EQ(status, want) << check << "\n" << run.out;
    }
    EXPECT_NE(report.detail.at(c.check).find(c.seen), std::string::npos) << run.out;
  }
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
  EXPECT_EQ(report.summary, "8 checks: 7 passed, 1 failed (1 crashed), 0 skipped") << run.out;

  run = RunValidate({"--plugin", Stub("exits"), "--json"});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("{\"name\": \"writes\", \"status\": \"crash\", \"crashed\": true, "
                         "\"detail\": \"the module ended the process"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("{\"name\": \"reads\", \"status\": \"pass\", \"crashed\": false, "),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\"passed\": 7,\n  \"failed\": 1,\n  \"skipped\": 0\n}\n"), std::string::npos)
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
    EXPECT_EQ(Parse(run.out).summary, "8 checks: 8 passed, 0 failed, 0 skipped") << run.out;

    run = RunValidate({"--plugin", Stub(stub), "--rule", "scale2x"});
    EXPECT_EQ(run.status, 1) << run.out;
    const Report report = Parse(run.out);
    EXPECT_EQ(report.status.at("image"), "FAIL") << run.out;
    EXPECT_EQ(report.summary, "8 checks: 7 passed, 1 failed, 0 skipped") << run.out;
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
  run = RunValidate({"--plugin", Stub("host_word"), "--only-failed"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out.find("PASS"), std::string::npos) << run.out;
  EXPECT_EQ(Parse(run.out).status.size(), 1u) << run.out;
  EXPECT_EQ(Parse(run.out).summary, "8 checks: 7 passed, 1 failed, 0 skipped") << run.out;

  // --check: a glob; the checks that it needs run unseen.
  run = RunValidate({"--plugin", QUORVIX_MODULE, "--check", "re*"});
  EXPECT_EQ(run.status, 0) << run.out;
  Report report = Parse(run.out);
  EXPECT_EQ(report.status.size(), 2u) << run.out;
  EXPECT_EQ(report.status.count("refusal") + report.status.count("reads"), 2u) << run.out;
  run = RunValidate({"--plugin", Stub("host_word"), "--check", "fpu", "--check", "threads"});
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
  EXPECT_NE(run.out.find("\"passed\": 7,\n  \"failed\": 1,\n  \"skipped\": 0\n}\n"), std::string::npos)
      << run.out;
}

// --in-process runs the checks in the validator itself, for a debugger: the
// same report where nothing crashes, and the crash of the validator where
// the module crashes, which is what the child processes prevent.
TEST(Validate, InProcessGivesTheSameReportAndShowsWhyChildrenAreUsed) {
  Outcome run = RunValidate({"--plugin", QUORVIX_MODULE, "--in-process", "--rule", "scale2x"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(Parse(run.out).summary, "8 checks: 8 passed, 0 failed, 0 skipped") << run.out;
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
}

TEST(Validate, ModuleThatCannotBeLoaded) {
  const Outcome run = RunValidate({"--plugin", std::string(STUB_DIR) + "/no-such-module.rpi"});
  EXPECT_EQ(run.status, 1) << run.out;
  const Report report = Parse(run.out);
  EXPECT_EQ(report.status.at("entry-points"), "FAIL");
  EXPECT_NE(report.detail.at("entry-points").find("cannot load module"), std::string::npos) << run.out;
  EXPECT_EQ(report.summary, "8 checks: 0 passed, 1 failed, 7 skipped") << run.out;
}

}  // namespace

/*
 * Runs quorvix-host and other programs as child processes for the host tests, each test keeping
 * its files in a fresh temporary folder. Start sets up standard input for posix_spawn. Launch then
 * adds the stdout and stderr files, spawns the program and notes its start time in started_. Each
 * Start must be followed by Wait, which reaps the child, kills it once it passes kDeadline, and
 * collects its status, time, peak memory and captured output. All runs share one stdout file and
 * one default stderr file, so only one run at a time can be read.
 */
#include "host_fixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "png_files.h"

extern char** environ;

namespace hosttest {

int CountLines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += n + " ";
  return text;
}

void WriteGood(const std::string& path) {
  ASSERT_TRUE(WritePng(path, Rgba8(MakeFrame(Pattern::kSprite, 12, 8), [](uint16_t c) {
                         return Rgba(uint8_t(c), uint8_t(c >> 8), 40, 255); })));
}

void HostTest::SetUp() {
  std::string base = (fs::temp_directory_path() / "quorvix-host-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place and creates the folder, so every test starts in its own
  // empty root_.
  ASSERT_NE(mkdtemp(&base[0]), nullptr);
  root_ = base;
  work_ = root_ + "/work";
  fs::create_directory(work_);
}

void HostTest::TearDown() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

pid_t HostTest::Start(const char* program, const std::vector<std::string>& args,
                       const std::string& input, std::string errPath) const {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  return Launch(program, args, &actions, errPath);
}

pid_t HostTest::Start(const char* program, const std::vector<std::string>& args, int input) const {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The caller keeps `input` open until Start returns; in the child it is duplicated onto standard
  // input.
  posix_spawn_file_actions_adddup2(&actions, input, 0);
  return Launch(program, args, &actions, "");
}

pid_t HostTest::Launch(const char* program, const std::vector<std::string>& args,
                       posix_spawn_file_actions_t* actions, const std::string& errPath) const {
  const std::string outPath = root_ + "/stdout";
  const std::string err = errPath.empty() ? root_ + "/stderr" : errPath;
  posix_spawn_file_actions_addopen(actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv{const_cast<char*>(program)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  const auto start = std::chrono::steady_clock::now();
  if (posix_spawn(&pid, program, actions, nullptr, argv.data(), environ) != 0) pid = -1;
  // Both Start overloads hand over initialised actions, and Launch destroys them whether or not
  // the spawn worked.
  posix_spawn_file_actions_destroy(actions);
  if (pid > 0) started_[pid] = start;
  return pid;
}

pid_t HostTest::StartMeasured(const std::vector<std::string>& args, int input) const {
  // The measuring program gets the peak file's path first, then the tool and its arguments. The
  // old peak file is removed so that Wait never reads a previous run's figure.
  std::vector<std::string> measured = {root_ + "/peak", QUORVIX_HOST};
  measured.insert(measured.end(), args.begin(), args.end());
  fs::remove(root_ + "/peak");
  return input >= 0 ? Start(PEAK_MEMORY, measured, input) : Start(PEAK_MEMORY, measured);
}

Outcome HostTest::Wait(pid_t pid) const {
  Outcome run;
  if (pid > 0) {
    const auto start = started_[pid];
    started_.erase(pid);
    int status = 0;
    // Polls every 2 ms instead of blocking, so that a hung run can be killed after kDeadline and
    // then reaped.
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() - start > kDeadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        run.ended = false;
        break;
      }
      usleep(2000);
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // KiB to MiB: "51200" gives 50. A missing peak file reads as "" and gives 0.
    run.peakMiB = atof(ReadFile(root_ + "/peak").c_str()) / 1024;  // written in KiB
    run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  run.out = ReadFile(root_ + "/stdout");
  run.err = ReadFile(root_ + "/stderr");
  return run;
}

std::vector<std::string> HostTest::Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace hosttest

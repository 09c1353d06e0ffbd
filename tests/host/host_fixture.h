// quorvix-host as a user runs it: a separate process given PNG and GIF
// files that the tests write, checked by what it prints, its exit status and
// the files it leaves. Each test has a folder of its own.
#ifndef QUORVIX_TESTS_HOST_HOST_FIXTURE_H
#define QUORVIX_TESTS_HOST_HOST_FIXTURE_H

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "images.h"

namespace hosttest {

namespace fs = std::filesystem;

// What a run of a program left: its exit status, output and errors.
struct Outcome {
  int exit = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
  bool ended = true;    // false: still running at the deadline, and killed
  double seconds = 0;   // from start to end
  double peakMiB = 0;   // the most memory it held at once (resident), if measured
};

// A run still going after this long is taken to hang, and killed.
constexpr std::chrono::seconds kDeadline{120};

// Lines of text in a message.
int CountLines(const std::string& text);

// Names one after another, each followed by a space.
std::string Joined(const std::vector<std::string>& names);

// A small opaque image to enlarge.
void WriteGood(const std::string& path);


class HostTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A path in the folder that the tool reads and writes.
  std::string Path(const std::string& name) const { return work_ + "/" + name; }

  // Starts a program with its standard input read from `input` and its
  // output and errors kept in files for Wait().
  pid_t Start(const char* program, const std::vector<std::string>& args,
              const std::string& input = "/dev/null", std::string errPath = "") const;
  // The same with standard input read from the open descriptor `input`.
  pid_t Start(const char* program, const std::vector<std::string>& args, int input) const;

  Outcome Wait(pid_t pid) const;

  Outcome Spawn(const char* program, const std::vector<std::string>& args) const {
    return Wait(Start(program, args));
  }

  Outcome Host(const std::vector<std::string>& args) const { return Spawn(QUORVIX_HOST, args); }

  // The tool started so that Wait() also tells the most memory it held,
  // with standard input from /dev/null or from the descriptor `input`.
  pid_t StartMeasured(const std::vector<std::string>& args, int input = -1) const;
  Outcome Measured(const std::vector<std::string>& args) const { return Wait(StartMeasured(args)); }

  // Names in a folder; the tool's temporary files start with a dot.
  static std::vector<std::string> Listing(const std::string& dir);

  std::string root_;
  std::string work_;

 private:
  pid_t Launch(const char* program, const std::vector<std::string>& args,
               posix_spawn_file_actions_t* actions, const std::string& errPath) const;
  mutable std::map<pid_t, std::chrono::steady_clock::time_point> started_;
};

}  // namespace hosttest

#endif  // QUORVIX_TESTS_HOST_HOST_FIXTURE_H

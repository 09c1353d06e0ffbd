// quorvix-host as a user runs it: a separate process given PNG and GIF
// files that the tests write, checked by what it prints, its exit status and
// the files it leaves. Each test has a folder of its own.
#ifndef QUORVIX_TESTS_HOST_HOST_FIXTURE_H
#define QUORVIX_TESTS_HOST_HOST_FIXTURE_H

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace hosttest {

namespace fs = std::filesystem;

// What a run of a program left: its exit status, output and errors.
struct Outcome {
  int exit = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Lines of text in a message.
int CountLines(const std::string& text);

// Names one after another, each followed by a space.
std::string Joined(const std::vector<std::string>& names);

// A file's bytes ("" if it cannot be read), and writing a file's bytes.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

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

  Outcome Wait(pid_t pid) const;

  Outcome Spawn(const char* program, const std::vector<std::string>& args) const {
    return Wait(Start(program, args));
  }

  Outcome Host(const std::vector<std::string>& args) const { return Spawn(QUORVIX_HOST, args); }

  // Names in a folder; the tool's temporary files start with a dot.
  static std::vector<std::string> Listing(const std::string& dir);

  std::string root_;
  std::string work_;
};

}  // namespace hosttest

#endif  // QUORVIX_TESTS_HOST_HOST_FIXTURE_H

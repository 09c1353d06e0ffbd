// A run ended by a signal, or by a closed pipe, leaves no temporary file.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host_fixture.h"
#include "png_files.h"

extern char** environ;

namespace hosttest {
namespace {

TEST_F(HostTest, ASignalRemovesEveryTemporaryFile) {
  // Enough work that the run is surely still writing when the signal comes.
  std::vector<std::string> args = {"scale"};
  ASSERT_TRUE(WritePng(Path("noise.png"), Noise(300)));
  for (int i = 0; i < 24; ++i) {
    const std::string name = Path("in" + std::to_string(i) + ".png");
    fs::copy_file(Path("noise.png"), name);
    args.push_back(name);
  }
  fs::create_directory(Path("out"));
  args.insert(args.end(), {"--times", "2", "-o", Path("out")});
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    const pid_t pid = Start(QUORVIX_HOST, args);
    ASSERT_GT(pid, 0);
    // Wait for the first temporary file, then a little longer so that
    // several are open.
    bool seen = false;
    for (int i = 0; i < 60000 && !seen; ++i) {
      for (const std::string& name : Listing(Path("out"))) seen = seen || name[0] == '.';
      if (!seen) usleep(500);
    }
    usleep(20000);
    kill(pid, sig);
    const Outcome run = Wait(pid);
    EXPECT_TRUE(seen) << "the run ended before writing anything";
    EXPECT_EQ(run.exit, 128 + sig) << run.err;
    for (const std::string& name : Listing(Path("out"))) {
      EXPECT_NE(name[0], '.') << "temporary file left: " << name;
    }
  }
}

TEST_F(HostTest, AClosedPipeLeavesNoTemporaryFile) {
  // The comparison goes to a pipe nobody reads; the image's file is pending.
  ASSERT_TRUE(WritePng(Path("noise.png"), Noise(200)));
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const std::string out = Path("out.png");
  const std::string in = Path("noise.png");
  const char* argv[] = {QUORVIX_HOST, "scale", in.c_str(), out.c_str(), "--compare", "-", nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, QUORVIX_HOST, &actions, nullptr, const_cast<char**>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  const int exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  EXPECT_EQ(exit, 128 + SIGPIPE);
  EXPECT_EQ(Joined(Listing(work_)), "noise.png ") << "no output, no temporary file";
}

// A run ended by a signal says how far it got, on a terminal or not, and
// the same command with -n then does what was left: the images written
// before are skipped, which is no failure.
TEST_F(HostTest, AnInterruptedBatchSaysHowFarItGotAndResumesWithNoClobber) {
  ASSERT_TRUE(WritePng(Path("noise.png"), Noise(200)));
  std::vector<std::string> args = {"scale"};
  const int count = 40;
  for (int i = 0; i < count; ++i) {
    const std::string name = Path("in" + std::to_string(i) + ".png");
    fs::copy_file(Path("noise.png"), name);
    args.push_back(name);
  }
  args.insert(args.end(), {"--times", "2", "-j", "1", "-o", Path("out")});
  fs::create_directory(Path("out"));
  const pid_t pid = Start(QUORVIX_HOST, args);
  ASSERT_GT(pid, 0);
  // Once two images are written, and before all are.
  size_t written = 0;
  for (int i = 0; i < 60000 && written < 2; ++i) {
    written = 0;
    for (const std::string& name : Listing(Path("out"))) written += name[0] != '.';
    if (written < 2) usleep(500);
  }
  kill(pid, SIGINT);
  const Outcome run = Wait(pid);
  ASSERT_EQ(run.exit, 128 + SIGINT) << run.err;
  written = 0;
  for (const std::string& name : Listing(Path("out"))) {
    EXPECT_NE(name[0], '.') << "temporary file left: " << name;
    ++written;
  }
  ASSERT_GE(written, 2u);
  ASSERT_LT(written, size_t(count)) << "the run ended before the signal";
  // The images written, one at a time in order; the last may have been put
  // in place just before the signal and not yet counted.
  const auto said = [&](size_t done) {
    return run.err.find("quorvix-host: interrupted by SIGINT: " + std::to_string(done) + " of " +
                        std::to_string(count) + " images done (" + std::to_string(done) +
                        " scaled, 0 skipped, 0 failed); not done: " +
                        Path("in" + std::to_string(done) + ".png") + ", ") != std::string::npos;
  };
  EXPECT_TRUE(said(written) || said(written - 1)) << written << " written: " << run.err;
  EXPECT_NE(run.err.find(" more; the same command with -n does only what is left"), std::string::npos)
      << run.err;
  EXPECT_EQ(CountLines(run.err), 1) << run.err;

  args.push_back("-n");
  const Outcome resumed = Host(args);
  EXPECT_EQ(resumed.exit, 0) << resumed.err;
  EXPECT_EQ(resumed.err, "");
  EXPECT_NE(resumed.out.find(std::to_string(count - written) + " of " + std::to_string(count) +
                             " images scaled"),
            std::string::npos)
      << resumed.out;
  EXPECT_NE(resumed.out.find(", " + std::to_string(written) + " skipped"), std::string::npos)
      << resumed.out;
  EXPECT_EQ(resumed.out.find("failed"), std::string::npos) << resumed.out;
  EXPECT_EQ(Listing(Path("out")).size(), size_t(count));
}

}  // namespace
}  // namespace hosttest

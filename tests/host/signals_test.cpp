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

}  // namespace
}  // namespace hosttest

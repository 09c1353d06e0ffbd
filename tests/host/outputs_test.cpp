// Outputs appear whole or not at all: a failed comparison, a full disk and
// --no-clobber leave earlier files as they were.
#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include "host_fixture.h"
#include "png_files.h"

namespace hosttest {
namespace {

TEST_F(HostTest, AFailedComparisonLeavesTheEarlierOutput) {
  WriteGood(Path("good.png"));
  WriteFile(Path("prev.png"), "earlier output");
  fs::create_directory(Path("adir.png"));
  const std::vector<std::string> before = Listing(work_);
  const Outcome run =
      Host({"scale", Path("good.png"), Path("prev.png"), "--compare", Path("adir.png")});
  EXPECT_EQ(run.exit, 1);
  EXPECT_NE(run.err.find(Path("adir.png")), std::string::npos) << run.err;
  EXPECT_EQ(CountLines(run.err), 1) << run.err;
  EXPECT_EQ(ReadFile(Path("prev.png")), "earlier output");
  EXPECT_TRUE(fs::is_directory(Path("adir.png")));
  EXPECT_EQ(Joined(Listing(work_)), Joined(before)) << "no file left behind";

  // The other way round: the output cannot be written, the comparison's
  // earlier picture stays.
  WriteFile(Path("cmp.png"), "earlier comparison");
  const Outcome other =
      Host({"scale", Path("good.png"), Path("adir.png"), "--compare", Path("cmp.png")});
  EXPECT_EQ(other.exit, 1);
  EXPECT_EQ(ReadFile(Path("cmp.png")), "earlier comparison");
}

TEST_F(HostTest, AFullDiskIsReportedWithTheSystemsReason) {
  // Larger than the limit below, however well it compresses.
  ASSERT_TRUE(WritePng(Path("big.png"), Noise(100)));
  WriteFile(Path("out.png"), "earlier output");

  // A file-size limit: the write fails with EFBIG (the tool ignores
  // SIGXFSZ; so does this process, for a tool that would not).
  {
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    small.rlim_cur = 16384;
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const pid_t pid = Start(QUORVIX_HOST, {"scale", Path("big.png"), Path("out.png")});
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    const Outcome run = Wait(pid);
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE(run.err.find(strerror(EFBIG)), std::string::npos) << run.err;
    EXPECT_EQ(CountLines(run.err), 1) << run.err;
    EXPECT_EQ(ReadFile(Path("out.png")), "earlier output");
    EXPECT_EQ(Joined(Listing(work_)), "big.png out.png ");
  }

  // A small file system, where this process may mount one.
  const std::string small = root_ + "/small";
  fs::create_directory(small);
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16k") != 0) {
    // The file-size limit above stood in for a full disk.
    return;
  }
  const Outcome run = Host({"scale", Path("big.png"), small + "/out.png"});
  const std::vector<std::string> left = Listing(small);
  umount2(small.c_str(), MNT_DETACH);
  EXPECT_EQ(run.exit, 1);
  EXPECT_NE(run.err.find(strerror(ENOSPC)), std::string::npos) << run.err;
  EXPECT_EQ(CountLines(run.err), 1) << run.err;
  EXPECT_EQ(Joined(left), "") << "no file left behind";
}

TEST_F(HostTest, NoClobberNeverReplacesAFile) {
  WriteGood(Path("a.png"));
  WriteGood(Path("b.png"));
  const std::string b = ReadFile(Path("b.png"));
  // Without it the two-file form replaces the second file, as cp does.
  WriteFile(Path("old.png"), "earlier");
  Outcome run = Host({"scale", Path("a.png"), Path("old.png"), "-n"});
  EXPECT_EQ(run.exit, 1);
  EXPECT_NE(run.err.find("already exists"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(Path("old.png")), "earlier");

  // A comparison in the way: neither file is written.
  run = Host({"scale", Path("a.png"), Path("new.png"), "--compare", Path("old.png"), "--no-clobber"});
  EXPECT_EQ(run.exit, 1);
  EXPECT_FALSE(fs::exists(Path("new.png")));
  EXPECT_EQ(ReadFile(Path("old.png")), "earlier");

  // A batch writes what is new and leaves the rest.
  fs::create_directory(Path("out"));
  WriteFile(Path("out/b.png"), "earlier");
  run = Host({"scale", Path("a.png"), Path("b.png"), "-o", Path("out"), "-n"});
  EXPECT_EQ(run.exit, 1);
  EXPECT_EQ(ReadFile(Path("out/b.png")), "earlier");
  EXPECT_TRUE(fs::exists(Path("out/a.png")));
  EXPECT_EQ(Joined(Listing(Path("out"))), "a.png b.png ");

  run = Host({"scale", Path("a.png"), Path("b.png")});
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_NE(ReadFile(Path("b.png")), b);
}

}  // namespace
}  // namespace hosttest

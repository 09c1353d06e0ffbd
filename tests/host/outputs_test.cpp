// Outputs appear whole or not at all: a failed comparison and a full disk
// leave earlier files as they were, and an existing image is replaced only
// with --force.
#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <algorithm>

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
      Host({"scale", Path("good.png"), Path("prev.png"), "--compare", Path("adir.png"), "-f"});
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
      Host({"scale", Path("good.png"), Path("adir.png"), "--compare", Path("cmp.png"), "-f"});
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
    const pid_t pid = Start(QUORVIX_HOST, {"scale", Path("big.png"), Path("out.png"), "-f"});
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

TEST_F(HostTest, AnExistingImageIsReplacedOnlyWithForce) {
  // `scale *.png` in a folder of two sprites names a.png and b.png: the
  // second is an input, not an output to replace.
  WriteGood(Path("a.png"));
  WriteGood(Path("b.png"));
  const std::string b = ReadFile(Path("b.png"));
  fs::create_directory(Path("out"));
  const std::string refused = "already exists; not replaced: give --force (-f) to replace it, or -n";
  struct Case {
    std::vector<std::string> args;
    int exit;
    std::string err;  // in its one line, if not empty
    const char* out;  // in the summary
    bool replaced;    // b.png, or out/b.png with -o
  };
  const Case cases[] = {
      {{Path("a.png"), Path("b.png")}, 1, Path("b.png") + ": " + refused, "", false},
      {{Path("a.png"), Path("b.png"), "-n"}, 0, "", "0 of 1 image scaled", false},
      {{Path("a.png"), Path("b.png"), "--no-clobber"}, 0, "", ", 1 skipped", false},
      {{Path("a.png"), Path("b.png"), "-f"}, 0, "", "1 of 1 image scaled", true},
      {{Path("a.png"), Path("b.png"), "--force"}, 0, "", "1 of 1 image scaled", true},
      // A comparison in the way: neither file is written.
      {{Path("a.png"), Path("new.png"), "--compare", Path("b.png")}, 1, Path("b.png") + ": " + refused, "", false},
      {{Path("a.png"), Path("new.png"), "--compare", Path("b.png"), "-n"}, 0, "", "1 skipped", false},
      // Standard output is written, not replaced.
      {{Path("a.png"), "-"}, 0, "", "", false},
      // A batch writes what is new and leaves the rest.
      {{Path("a.png"), Path("b.png"), "-o", Path("out")}, 1, Path("out/b.png") + ": " + refused,
       "1 of 2 images scaled", false},
      {{Path("a.png"), Path("b.png"), "-o", Path("out"), "-n"}, 0, "",
       "1 skipped", false},
      {{Path("a.png"), Path("b.png"), "-o", Path("out"), "-f"}, 0, "", "2 of 2 images scaled", true},
      {{Path("a.png"), Path("b.png"), "-n", "-f"}, 2, "give one of them", "", false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"scale"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(Joined(args));
    WriteFile(Path("b.png"), b);
    WriteFile(Path("out/b.png"), "earlier");
    fs::remove(Path("out/a.png"));
    const Outcome run = Host(args);
    EXPECT_EQ(run.exit, c.exit) << run.err;
    if (c.err.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
      EXPECT_EQ(CountLines(run.err), 1) << run.err;
    }
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    const bool batch = std::find(c.args.begin(), c.args.end(), "-o") != c.args.end();
    EXPECT_EQ(ReadFile(Path(batch ? "out/b.png" : "b.png")) != (batch ? "earlier" : b), c.replaced);
    EXPECT_EQ(ReadFile(Path(batch ? "b.png" : "out/b.png")), batch ? b : "earlier");
    EXPECT_FALSE(fs::exists(Path("new.png")));
    EXPECT_EQ(fs::exists(Path("out/a.png")), batch && c.exit != 2);
  }
}

// With --force an output is replaced as cp replaces it: through a symbolic
// link (the link stays a link, the file it leads to is written) and with
// the replaced file's permissions.
TEST_F(HostTest, AReplacedOutputKeepsItsLinkAndPermissions) {
  WriteGood(Path("a.png"));
  Image in;
  ASSERT_TRUE(ReadPng(Path("a.png"), &in));
  fs::create_directory(Path("store"));
  fs::create_directory(Path("out"));
  struct Case {
    const char* name;
    std::string output;  // the path named
    std::string file;    // the file written
    fs::perms mode;
  };
  const Case cases[] = {
      {"private file", Path("private.png"), Path("private.png"), fs::perms(0600)},
      {"link to a file elsewhere", Path("link.png"), Path("store/sprite.png"), fs::perms(0640)},
      {"link in a batch", Path("out/a.png"), Path("store/a.png"), fs::perms(0604)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(c.file, "earlier");
    fs::permissions(c.file, c.mode);
    if (c.output != c.file) fs::create_symlink(c.file, c.output);
    const bool batch = c.output == Path("out/a.png");
    // Without --force neither the link nor its file changes.
    const Outcome refused = batch ? Host({"scale", Path("a.png"), "-o", Path("out")})
                                  : Host({"scale", Path("a.png"), c.output});
    EXPECT_EQ(refused.exit, 1);
    EXPECT_EQ(ReadFile(c.file), "earlier");
    const Outcome run = batch ? Host({"scale", Path("a.png"), "-o", Path("out"), "-f"})
                              : Host({"scale", Path("a.png"), c.output, "-f"});
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(fs::is_symlink(c.output), c.output != c.file);
    if (c.output != c.file) {
      EXPECT_EQ(fs::read_symlink(c.output), c.file);
    }
    EXPECT_EQ(fs::status(c.file).permissions(), c.mode);
    Image out;
    ASSERT_TRUE(ReadPng(c.file, &out));
    EXPECT_EQ(Difference(out, Scale2x(in)), "");
    for (const std::string& folder : {work_, Path("store"), Path("out")}) {
      for (const std::string& name : Listing(folder)) {
        EXPECT_NE(name[0], '.') << "temporary file left: " << name;
      }
    }
  }
}

}  // namespace
}  // namespace hosttest

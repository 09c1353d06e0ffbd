// The command line: its subcommands, its mistakes told in the tool's own
// words before any work, standard input and output, a terminal's status
// line, --version, --quiet and --jobs.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "gif_files.h"
#include "host_fixture.h"
#include "images.h"
#include "png_files.h"

namespace hosttest {
namespace {

TEST_F(HostTest, InfoPrintsTheModulesNameAndFlags) {
  Outcome run = Host({"info"});
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_NE(run.out.find("Quorvix (Dovane)"), std::string::npos) << run.out;
  // Both the module's name and the flags printed in hex must appear.
  EXPECT_NE(run.out.find("0x00000B01"), std::string::npos) << run.out;

  // A stub module given with --plugin must print its own name and all-zero flags.
  run = Host({"info", "--plugin", STUB_REFUSING_MODULE});
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_NE(run.out.find("Stub"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("0x00000000"), std::string::npos) << run.out;
}

TEST_F(HostTest, CommandLineMistakesAreRefusedBeforeAnyWork) {
  ASSERT_TRUE(WritePng(Path("a.png"), Rgba8(MakeFrame(Pattern::kFlat, 4, 4), [](uint16_t) {
                         return Rgba(1, 2, 3, 255); })));
  fs::create_directory(Path("sub"));
  fs::copy_file(Path("a.png"), Path("sub/a.png"));
  const std::string original = ReadFile(Path("a.png"));
  // Every case is a mistake in the arguments alone: a missing output, too many files, zero passes,
  // an unknown pixel form, --compare with -o, two inputs writing the same out/a.png, input equal
  // to output, a size given without a height, zero frames, an unknown command, or nothing at all.
  const std::vector<std::vector<std::string>> cases = {
      {"scale", Path("a.png")},
      {"scale", Path("a.png"), Path("b.png"), Path("c.png")},
      {"scale", Path("a.png"), Path("b.png"), "--times", "0"},
      {"scale", Path("a.png"), Path("b.png"), "--pixels", "rgb444"},
      {"scale", Path("a.png"), Path("x.png"), "-o", Path("out"), "--compare", Path("c.png")},
      {"scale", Path("a.png"), Path("sub/a.png"), "-o", Path("out")},
      {"scale", Path("a.png"), Path("a.png")},
      {"bench", "--size", "320"},
      {"bench", "--frames", "0"},
      {"frobnicate"},
      {},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(Joined(args));
    // The folder is listed before each case, so a run that makes anything, even an empty out
    // folder, is caught.
    const std::vector<std::string> before = Listing(work_);
    const Outcome run = Host(args);
    EXPECT_EQ(run.exit, 2);
    EXPECT_EQ(CountLines(run.err), 1) << run.err;
    EXPECT_EQ(Joined(Listing(work_)), Joined(before));
    EXPECT_EQ(ReadFile(Path("a.png")), original);
  }
}

TEST_F(HostTest, MistakesAreToldInTheToolsOwnWords) {
  WriteGood(Path("a.png"));
  fs::create_directory(Path("sub"));
  WriteGood(Path("sub/b.png"));
  WriteFile(Path("file.png"), "a file, not a folder");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"frobnicate"}, "unknown command 'frobnicate': the commands are info, scale, bench"},
      {{}, "give a command: info, scale, bench"},
      {{"scale"}, "no images given"},
      {{"scale", "-o", Path("out")}, "no images given"},
      {{"scale", Path("a.png"), Path("b.png"), "--times", "abc"},
       "--times abc: expected a number of passes from 1 to 32"},
      {{"scale", Path("a.png"), Path("b.png"), "--times", "33"}, "from 1 to 32"},
      {{"scale", Path("a.png"), Path("b.png"), "--times", "-1"}, "from 1 to 32"},
      {{"bench", "--frames", "many"}, "--frames many: expected a number of frames"},
      // One error for the folder, not one per image.
      {{"scale", Path("a.png"), Path("sub/b.png"), "-o", Path("file.png")}, "not a folder"},
      // Output names say what the file is.
      {{"scale", Path("a.png"), Path("b.jpg")}, "name ending in .png"},
      {{"scale", Path("a.png"), Path("b")}, "name ending in .png"},
      {{"scale", Path("a.png"), Path("b.png"), "--compare", Path("c.gif")}, "name ending in .png"},
      {{"scale", "-", Path("sub/b.png"), "-o", Path("out")}, "standard input"},
      {{"scale", Path("a.png"), "-", "--compare", "-"}, "both go to standard output"},
      {{"scale", Path("a.png"), Path("b.png"), "--frobnicate"},
       "scale: unknown option '--frobnicate' (see quorvix-host scale --help)"},
      {{"info", "extra"}, "info: unexpected argument 'extra'"},
      {{"--frobnicate"}, "unknown option '--frobnicate': give a command first"},
      {{"scale", Path("a.png"), Path("b.png"), "--max-pixels", "0"}, "--max-pixels 0: expected a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    const std::vector<std::string> before = Listing(work_);
    const Outcome run = Host(c.args);
    EXPECT_EQ(run.exit, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(CountLines(run.err), 1) << run.err;
    // None of these raw phrases may appear, so each message must be worded by the tool rather than
    // passed through from elsewhere.
    for (const char* raw : {"required", "not in range", "not found", "ubcommand", "Could not convert",
                            "not expected"}) {
      EXPECT_EQ(run.err.find(raw), std::string::npos) << run.err;
    }
    EXPECT_EQ(Joined(Listing(work_)), Joined(before));
  }

  // Too many passes are counted as passes, not as a factor.
  const Outcome run = Host({"scale", Path("a.png"), Path("b.png"), "--times", "27"});
  EXPECT_EQ(run.exit, 1);
  EXPECT_NE(run.err.find("after 27 passes (2^27 x)"), std::string::npos) << run.err;
}

TEST_F(HostTest, AnEmptyOutputFolderIsAMistakeNotTheTwoFileForm) {
  WriteGood(Path("good.png"));
  WriteFile(Path("other.png"), "another picture");
  const std::vector<std::string> before = Listing(work_);
  for (const char* flag : {"-o", "--output-dir"}) {
    SCOPED_TRACE(flag);
    // An empty folder name must be refused, not dropped. Dropping it would leave good.png and
    // other.png read as input and output, and other.png would be overwritten.
    const Outcome run = Host({"scale", Path("good.png"), Path("other.png"), flag, ""});
    EXPECT_EQ(run.exit, 2);
    EXPECT_NE(run.err.find("empty"), std::string::npos) << run.err;
    EXPECT_EQ(CountLines(run.err), 1) << run.err;
    EXPECT_EQ(ReadFile(Path("other.png")), "another picture");
    EXPECT_EQ(Joined(Listing(work_)), Joined(before));
  }
}

TEST_F(HostTest, InputOutputAndComparisonMustBeThreeFiles) {
  WriteGood(Path("good.png"));
  fs::create_directory(Path("sub"));
  // sub/up links back to the work folder, so sub/up/out.png and out.png name the same file.
  fs::create_directory_symlink(work_, Path("sub/up"));
  const std::string good = ReadFile(Path("good.png"));
  struct Case {
    const char* name;
    std::string output, compare;
    // Some cases name an output that does not exist yet. Those can only be caught by resolving
    // paths, not by comparing existing files.
    bool outputExists;  // an earlier out.png, with links to it
  };
  const Case cases[] = {
      {"same name", Path("out.png"), Path("out.png"), false},
      {"./", Path("out.png"), work_ + "/./out.png", false},
      {"folder link, new file", Path("out.png"), Path("sub/up/out.png"), false},
      {"folder link, earlier file", Path("sub/up/out.png"), Path("out.png"), true},
      {"symbolic link", Path("out.png"), Path("sym.png"), true},
      {"hard link", Path("hard.png"), Path("out.png"), true},
      {"input as comparison", Path("out.png"), Path("sub/up/good.png"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    // Each case starts from no out, sym or hard file. The error_code keeps a missing file from
    // throwing.
    for (const char* name : {"out.png", "sym.png", "hard.png"}) fs::remove(Path(name), ignored);
    if (c.outputExists) {
      WriteFile(Path("out.png"), "earlier");
      // sym.png is a symbolic link to out.png and hard.png a hard link, so both reach the same
      // file under another name.
      fs::create_symlink(Path("out.png"), Path("sym.png"));
      fs::create_hard_link(Path("out.png"), Path("hard.png"));
    }
    const std::vector<std::string> before = Listing(work_);
    const Outcome run =
        Host({"scale", Path("good.png"), c.output, "--compare", c.compare});
    EXPECT_EQ(run.exit, 2);
    EXPECT_EQ(CountLines(run.err), 1) << run.err;
    EXPECT_EQ(Joined(Listing(work_)), Joined(before));
    if (c.outputExists) {
      // A refused run must not have replaced the earlier output through any of its names.
      EXPECT_EQ(ReadFile(Path("out.png")), "earlier");
    }
    EXPECT_EQ(ReadFile(Path("good.png")), good);
  }
}

TEST_F(HostTest, DashIsStandardInputAndOutput) {
  WriteGood(Path("a.png"));
  Image in, out;
  ASSERT_TRUE(ReadPng(Path("a.png"), &in));
  const Image want = Scale2x(in);

  // The third argument to Start is fed as standard input, so "-" reads a.png's bytes.
  Outcome run = Wait(Start(QUORVIX_HOST, {"scale", "-", Path("b.png")}, Path("a.png")));
  ASSERT_EQ(run.exit, 0) << run.err;
  ASSERT_TRUE(ReadPng(Path("b.png"), &out));
  EXPECT_EQ(Difference(out, want), "");

  // On standard output only the image: no summary line in it.
  run = Wait(Start(QUORVIX_HOST, {"scale", "-", "-"}, Path("a.png")));
  ASSERT_EQ(run.exit, 0) << run.err;
  WriteFile(Path("piped.png"), run.out);
  ASSERT_TRUE(ReadPng(Path("piped.png"), &out)) << run.out.substr(0, 80);
  EXPECT_EQ(Difference(out, want), "");
  EXPECT_EQ(run.err, "");

  // The image still goes to standard output while the comparison image is written to its own file.
  run = Host({"scale", Path("a.png"), "-", "--compare", Path("cmp.png")});
  ASSERT_EQ(run.exit, 0) << run.err;
  WriteFile(Path("piped.png"), run.out);
  ASSERT_TRUE(ReadPng(Path("piped.png"), &out));
  EXPECT_EQ(Difference(out, want), "");
  EXPECT_TRUE(fs::exists(Path("cmp.png")));

  // A broken stream is reported as standard input's.
  run = Wait(Start(QUORVIX_HOST, {"scale", "-", Path("c.png")}, "/dev/null"));
  EXPECT_EQ(run.exit, 1);
  EXPECT_NE(run.err.find("standard input: empty"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(Path("c.png")));
  // A stream cut short is a truncated PNG, as a file cut short is.
  WriteFile(Path("cut.png"), ReadFile(Path("a.png")).substr(0, 20));
  run = Wait(Start(QUORVIX_HOST, {"scale", "-", Path("c.png")}, Path("cut.png")));
  EXPECT_EQ(run.exit, 1);
  EXPECT_NE(run.err.find("standard input: truncated PNG file"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(Path("c.png")));
}

TEST_F(HostTest, ATerminalShowsPassesAndWriting) {
  // A pseudo-terminal is opened on this side, and the tool is given its other end so that it sees
  // a terminal.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    GTEST_SKIP() << "no pseudo-terminal here";
  }
  const std::string terminal = ptsname(master);
  // The terminal stays open on this side, so that what the tool wrote can
  // be read after it has gone.
  const int keep = open(terminal.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(keep, 0);
  const auto shown = [&] {
    std::string text;
    char buffer[4096];
    // Non-blocking reads drain everything the tool wrote, stopping when nothing is left instead of
    // waiting.
    fcntl(master, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = read(master, buffer, sizeof(buffer))) > 0;) text.append(buffer, size_t(n));
    return text;
  };
  WriteGood(Path("a.png"));
  // Three passes double each side three times. Pass 3 going from 48x32 to 96x64 means the picture
  // WriteGood writes is 12x8.
  Outcome run = Wait(Start(QUORVIX_HOST, {"scale", Path("a.png"), Path("b.png"), "--times", "3"},
                           "/dev/null", terminal));
  std::string text = shown();
  EXPECT_EQ(run.exit, 0) << text;
  for (const char* part : {"pass 1 of 3", "pass 3 of 3: 48x32 to 96x64", "writing " , "b.png: 0%"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
  }
  run = Wait(Start(QUORVIX_HOST, {"scale", Path("a.png"), Path("b.png"), "-o", Path("out")},
                   "/dev/null", terminal));
  text = shown();
  EXPECT_EQ(run.exit, 0) << text;
  EXPECT_NE(text.find("2/2"), std::string::npos) << text;
  // A batch's status shows only its count bar, such as 2/2, and no per-pass lines.
  EXPECT_EQ(text.find("pass 1"), std::string::npos) << "a batch shows its bar only: " << text;
  close(keep);
  close(master);
}

TEST_F(HostTest, VersionQuietAndJobs) {
  Outcome run = Host({"--version"});
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(run.out, std::string("quorvix-host ") + QUORVIX_VERSION + "\n");

  WriteGood(Path("a.png"));
  WriteGood(Path("b.png"));
  WriteFile(Path("bad.png"), "not an image");
  // Quiet: nothing but errors.
  run = Host({"scale", Path("a.png"), Path("2x.png"), "-q"});
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(run.out + run.err, "");
  // With --quiet, only the one error line is printed, and the good image is still written.
  run = Host({"scale", Path("a.png"), Path("bad.png"), "-o", Path("out"), "--quiet", "-j", "1"});
  EXPECT_EQ(run.exit, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(CountLines(run.err), 1) << run.err;
  EXPECT_NE(run.err.find("bad.png: not a PNG file"), std::string::npos) << run.err;
  EXPECT_TRUE(fs::exists(Path("out/a.png")));

  // 1 and 128 are the ends of the allowed range for -j, and 3 is in between. Jobs above the number
  // of images must also work.
  for (const char* jobs : {"1", "3", "128"}) {
    run = Host({"scale", Path("a.png"), Path("b.png"), "-o", Path(std::string("j") + jobs), "-j", jobs});
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(Joined(Listing(Path(std::string("j") + jobs))), "a.png b.png ");
  }
  // 0 and 129 lie just outside the range, and "four" is not a number at all.
  for (const char* jobs : {"0", "129", "four"}) {
    run = Host({"scale", Path("a.png"), "-o", Path("j"), "--jobs", jobs});
    EXPECT_EQ(run.exit, 2);
    EXPECT_NE(run.err.find("expected a number of images at a time from 1 to 128"), std::string::npos)
        << run.err;
  }
}

TEST_F(HostTest, BenchPrintsTheModuleBesideMemset) {
  // A 40x30 size over 10 frames keeps the bench short. Its report must give a per-pixel time and a
  // ratio against memset.
  Outcome run = Host({"bench", "--size", "40x30", "--frames", "10"});
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_NE(run.out.find("Quorvix (Dovane)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("ns per source pixel"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("x memset"), std::string::npos) << run.out;

  // The stub refuses to run, so bench must fail with exit 1 and say so.
  run = Host({"bench", "--size", "40x30", "--frames", "10", "--plugin", STUB_REFUSING_MODULE});
  EXPECT_EQ(run.exit, 1);
  EXPECT_NE(run.err.find("refused"), std::string::npos) << run.err;
}

// A module file that the loader refuses is told from its header: built for
// another processor or word size, or a Windows DLL. Bytes enough for the
// header stand in for each.
TEST_F(HostTest, AModuleForAnotherMachineIsNamedAsSuch) {
  // Per the ELF standard, bytes 0 to 3 are the magic number and byte 4 is the class (1 for 32-bit,
  // 2 for 64-bit). Byte 5 is the byte order (1 little-endian, 2 big-endian) and byte 6 is the
  // version. The 16-bit type sits at 16–17 and the machine at 18–19, each stored in the file's own
  // byte order.
  const auto elf = [](uint8_t wordSize, bool bigEndian, uint16_t machine) {
    std::string bytes(256, '\0');
    bytes.replace(0, 4, "\x7F" "ELF");
    bytes[4] = char(wordSize == 64 ? 2 : 1);
    bytes[5] = char(bigEndian ? 2 : 1);
    bytes[6] = 1;
    bytes[16] = bigEndian ? 0 : 3;  // a shared object
    bytes[17] = bigEndian ? 3 : 0;
    bytes[18] = char(bigEndian ? machine >> 8 : machine & 0xFF);
    bytes[19] = char(bigEndian ? machine & 0xFF : machine >> 8);
    return bytes;
  };
  std::string dll(512, '\0');
  dll.replace(0, 2, "MZ");
  // Offset 0x3C holds where the PE header starts, here 0x80. There come the "PE\0\0" signature and
  // the machine field.
  dll[0x3C] = char(0x80);
  dll.replace(0x80, 6, std::string("PE\0\0\x4C\x01", 6));  // x86 (32-bit)
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
#if defined(__x86_64__)
  const std::string other = "ARM64 (aarch64), and this program is x86-64";
  const uint16_t otherMachine = 183;
  const std::string narrow = "x86 (32-bit), and this program is x86-64";
  const uint16_t narrowMachine = 3;
#else
  // The empty values after the skip only let the code below compile; they are never reached.
  GTEST_SKIP() << "the machines named here are told apart from an x86-64 build";
  const std::string other, narrow;
  const uint16_t otherMachine = 0, narrowMachine = 0;
#endif
  const Case cases[] = {
      {"arm64.rpi", elf(64, false, otherMachine), other.c_str()},
      {"x86.rpi", elf(32, false, narrowMachine), narrow.c_str()},
      {"s390x.rpi", elf(64, true, 22), "IBM Z (s390x)"},
      {"Quorvix.rpi", dll, "it is a Windows DLL for x86 (32-bit)"},
  };
  WriteGood(Path("a.png"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path(c.name), c.bytes);
    // Both commands load the module and must fail the same way. The file exists, so "No such file"
    // must never be said.
    for (const char* command : {"info", "scale"}) {
      std::vector<std::string> args = {command, "--plugin", Path(c.name)};
      if (std::string(command) == "scale") args.insert(args.end(), {Path("a.png"), Path("b.png")});
      const Outcome run = Host(args);
      EXPECT_EQ(run.exit, 1);
      EXPECT_NE(run.err.find(Path(c.name) + ": cannot load module: "), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
      EXPECT_EQ(run.err.find("No such file"), std::string::npos) << run.err;
      EXPECT_EQ(CountLines(run.err), 1) << run.err;
    }
  }
  // No scale run got far enough to write b.png.
  EXPECT_FALSE(fs::exists(Path("b.png")));
}

// Each message names the file that is at fault, and says what to do.
TEST_F(HostTest, EachMessageNamesTheFileAtFault) {
  WriteGood(Path("a.png"));
  fs::create_directory(Path("outdir"));
  WriteFile(Path("text.gif"), "plain text\n");
  WriteFile(Path("empty.gif"), "");
  // This is a GIF signature followed by only two more bytes, so the header stops early.
  WriteFile(Path("cut.gif"), std::string("GIF89a\x10\x00", 8));
  // Two frames of 2x2 pixels in black and white.
  const auto frame = [](std::vector<uint8_t> indices) {
    return GifSpecFrame{0, 0, 2, 2, std::move(indices), {}, 0, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, false};
  };
  const GifSpecFrame first = frame({0, 1, 1, 0}), second = frame({1, 0, 0, 1});
  const GifSpec animation{2, 2, {Rgba(0, 0, 0, 255), Rgba(255, 255, 255, 255)}, -1, {first, second}};
  ASSERT_TRUE(WriteGif(Path("anim.gif"), animation));
  struct Case {
    std::vector<std::string> args;
    const char* input;  // standard input's file, if any
    int exit;
    std::string message;
    std::string notSaid;  // a file or advice that is not at fault
  };
  // The first case gives a missing folder with -r. Only "nonexist" is named in the message, never
  // a path under the output z.
  const Case cases[] = {
      {{"-r", Path("nonexist"), "-o", Path("z")}, nullptr, 1,
       Path("nonexist") + ": cannot open: No such file or directory", Path("z/nonexist")},
      {{Path("text.gif"), Path("t2.gif")}, nullptr, 1, Path("text.gif") + ": not a GIF file",
       Path("t2.gif")},
      {{Path("empty.gif"), Path("t2.gif")}, nullptr, 1,
       Path("empty.gif") + ": empty file, not a GIF", Path("t2.gif")},
      {{Path("cut.gif"), Path("t2.gif")}, nullptr, 1,
       Path("cut.gif") + ": truncated or corrupt GIF file", Path("t2.gif")},
      {{Path("a.png"), Path("outdir")}, nullptr, 2,
       Path("outdir") + " is a folder; to write into it, give -o " + Path("outdir"), "PNG image"},
      {{Path("a.png"), Path("b.png"), "--compare", Path("a.png")}, nullptr, 2,
       Path("a.png") + ": the comparison would replace the input itself", "the output would"},
      {{"-", Path("big.png")}, "anim.gif", 1,
       "standard input: an animated GIF (2 frames) cannot be one PNG image; an output named .gif "
       "keeps it a GIF",
       "--format"},
      {{"-", Path("big.png"), "--format", "png"}, "anim.gif", 1,
       "leave out --format png to write a GIF", "named .gif"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"scale"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(Joined(args));
    // Cases that have an input file feed it as standard input and pass "-" on the command line.
    const Outcome run = c.input != nullptr ? Wait(Start(QUORVIX_HOST, args, Path(c.input)))
                                           : Host(args);
    EXPECT_EQ(run.exit, c.exit);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // notSaid is a file or piece of advice that must not be mentioned. For example, once --format
    // png is given, the advice to name the output .gif is left out.
    EXPECT_EQ(run.err.find(c.notSaid), std::string::npos) << run.err;
    EXPECT_EQ(CountLines(run.err), 1) << run.err;
  }
  // Only the batch's output folder, made before its images are read.
  EXPECT_EQ(Joined(Listing(work_)), "a.png anim.gif cut.gif empty.gif outdir text.gif z ");
  EXPECT_EQ(Joined(Listing(Path("z"))), "");
}

}  // namespace
}  // namespace hosttest

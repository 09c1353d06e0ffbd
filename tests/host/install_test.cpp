// Without --plugin the tool finds the installed module, wherever the
// installed tree was moved.
#include "host_fixture.h"

namespace hosttest {
namespace {

TEST_F(HostTest, WithoutPluginTheInstalledModuleIsFound) {
  // The program alone: no module beside it, none below its prefix.
  fs::create_directories(root_ + "/tree/bin");
  const std::string program = root_ + "/tree/bin/quorvix-host";
  fs::copy_file(QUORVIX_HOST, program);
  const bool installedHere = fs::exists(std::string(QUORVIX_PLUGIN_DIR) + "/Quorvix.rpi");
  Outcome run = Spawn(program.c_str(), {"info"});
  if (!installedHere) {
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE(run.err.find("--plugin"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(QUORVIX_PLUGIN_DIR), std::string::npos) << run.err;
    EXPECT_EQ(CountLines(run.err), 1) << run.err;
  }

  // An installed tree, wherever it was moved to: bin/ and the plugin folder
  // (when that is configured below the prefix).
  if (std::string(QUORVIX_PLUGIN_SUBDIR).empty()) return;
  const std::string plugins = root_ + "/tree/" + QUORVIX_PLUGIN_SUBDIR;
  fs::create_directories(plugins);
  fs::copy_file(QUORVIX_MODULE, plugins + "/Quorvix.rpi");
  run = Spawn(program.c_str(), {"info"});
  EXPECT_EQ(run.exit, 0) << run.err;
  if (!installedHere) {
    EXPECT_NE(run.out.find(plugins), std::string::npos) << run.out;
  }
  EXPECT_NE(run.out.find("Quorvix (Dovane)"), std::string::npos) << run.out;

  // Beside the program comes first.
  fs::copy_file(STUB_REFUSING_MODULE, root_ + "/tree/bin/Quorvix.rpi");
  run = Spawn(program.c_str(), {"info"});
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_NE(run.out.find("Stub"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace hosttest

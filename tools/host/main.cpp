// quorvix-host: loads a render plugin module the way an application does and
// uses it on PNG and GIF images. This file wires the command line; each
// subcommand registers itself from its own file.
//
//   quorvix-host info  [--plugin PATH]
//   quorvix-host scale IN.png OUT.png [--times N] [--pixels MODE] [--compare CMP.png] [-n|-f] [-q]
//   quorvix-host scale A.png B.png ... -o DIR [-j N]
//   quorvix-host scale -r FOLDER... -o DIR
//   quorvix-host bench [--size WxH] [--frames N]
//   quorvix-host validate [--plugin PATH] [--check PATTERN] [--rule scale2x] ...
//   quorvix-host --version
//
// "-" as IN or OUT is standard input or output.
//
// Exit status: 0 done, 1 some file or the module failed, 2 bad command line,
// 128 + N ended by signal N (temporary files removed).
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "bench.h"
#include "command.h"
#include "info.h"
#include "module.h"
#include "scale.h"
#include "validate/validate.h"

int main(int argc, char** argv) {
  CLI::App app{"Loads a render plugin module and enlarges PNG and GIF images with it.",
               "quorvix-host"};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("quorvix-host ") + QUORVIX_VERSION,
                       "print the version and exit");
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string("quorvix-host: ") + e.what() + " (see --help)\n";
  });

  std::string plugin;  // empty: the installed module
  const std::string pluginHelp =
      "render plugin module to load (default: " + host::DefaultModulePlaces() + ")";

  // The subcommands, in the order that help and messages list them.
  std::vector<host::Command> commands = {
      host::AddInfoCommand(&app, &plugin, pluginHelp),
      host::AddScaleCommand(&app, &plugin, pluginHelp),
      host::AddBenchCommand(&app, &plugin, pluginHelp),
  };
  host::ValidateOptions validateOptions;
  commands.push_back(
      {host::AddValidateCommand(&app, &validateOptions, &plugin, pluginHelp), [&] {
         return host::FindModule(&plugin) ? host::RunValidate(plugin, validateOptions)
                                          : host::kExitFailed;
       }});

  // A command that is not one of ours, or none, said in our words (CLI11
  // would call an unknown one missing).
  std::string names;
  bool known = false;
  for (const host::Command& command : commands) {
    names += (names.empty() ? "" : ", ") + command.app->get_name();
    known = known || (argc >= 2 && command.app->get_name() == argv[1]);
  }
  if (argc < 2) {
    host::Complain("give a command: " + names + " (see --help)");
    return host::kExitUsage;
  }
  const std::string first = argv[1];
  if (first[0] == '-' && first != "-h" && first != "--help" && first != "--version") {
    host::Complain("unknown option '" + first + "': give a command first: " + names +
                   " (see --help)");
    return host::kExitUsage;
  }
  if (argv[1][0] != '-' && !known) {
    host::Complain(std::string("unknown command '") + argv[1] + "': the commands are " + names +
                   " (see --help)");
    return host::kExitUsage;
  }

  // Arguments that no option takes are kept for the check below, which
  // says which one is wrong and where help is, in our words.
  app.allow_extras();
  for (const host::Command& command : commands) command.app->allow_extras();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : host::kExitUsage;
  }
  for (const host::Command& command : commands) {
    if (!command.app->parsed()) continue;
    std::vector<std::string> extra = app.remaining();
    const std::vector<std::string> own = command.app->remaining();
    extra.insert(extra.end(), own.begin(), own.end());
    if (!extra.empty()) {
      const std::string& wrong = extra.front();
      const std::string name = command.app->get_name();
      host::Complain(name + ": " +
                     (wrong.size() > 1 && wrong[0] == '-' ? "unknown option '" + wrong + "'"
                                                          : "unexpected argument '" + wrong + "'") +
                     " (see quorvix-host " + name + " --help)");
      return host::kExitUsage;
    }
    return command.run();
  }
  return host::kExitUsage;  // not reached: a subcommand is required
}

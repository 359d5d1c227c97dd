#include "cli/Updatefw.h"

#include <cstring>
#include <exception>
#include <string>

#include "cli/Commands.h"
#include "cli/ExitCodes.h"
#include "cli/Output.h"
#include "cli/Version.h"

namespace cli {
namespace {

// JSON was asked for: a usage error is then a JSON object too, as a script expects.
bool AsksForJson(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--json") == 0 || std::strcmp(argv[i], "-j") == 0) return true;
  }
  return false;
}

int UsageError(CLI::App& program, const std::string& message, bool json, CliStreams& io) {
  const std::vector<CLI::App*> chosen = program.get_subcommands();
  const std::string command = chosen.empty() ? std::string() : chosen.front()->get_name();
  Failure failure;
  failure.code = ExitCode::Usage;
  failure.kind = "usage";
  failure.message = message;
  failure.hint = "run 'updatefw " + (command.empty() ? std::string() : command + " ") + "--help' for the usage";
  Output output(io, command, json);
  return output.Fail(failure);
}

int Run(int argc, const char* const* argv, CliStreams& io) {
  CLI::App program{"Inspect, plan and convert Intel HEX firmware files for storage devices.", "updatefw"};
  program.set_help_flag("-h,--help", "Show this help and exit");
  program.set_version_flag("-V,--version", VersionLine(), "Show the version, the build date and the target and exit");
  program.require_subcommand(1);
  // GNU options only: on Windows CLI11 would also read "/name" as an option, and take
  // a path such as /tmp/a.hex for one. Set before the commands, which inherit it.
  program.allow_windows_style_options(false);
  program.footer("\n" + ExitCodeHelp());
  program.get_formatter()->label("SUBCOMMAND", "COMMAND");
  program.get_formatter()->label("SUBCOMMANDS", "COMMANDS");
  program.get_formatter()->label("Subcommands", "Commands");

  CommandRun selected;
  AddInspectCommand(program, selected);
  AddPlanCommand(program, selected);
  AddConvertCommand(program, selected);

  const bool json = AsksForJson(argc, argv);
  if (argc <= 1) return UsageError(program, "a command is required: inspect, plan or convert", json, io);
  try {
    program.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    io.out << program.help();
    return static_cast<int>(ExitCode::Success);
  } catch (const CLI::CallForAllHelp&) {
    io.out << program.help("", CLI::AppFormatMode::All);
    return static_cast<int>(ExitCode::Success);
  } catch (const CLI::CallForVersion&) {
    io.out << VersionLine() << '\n';
    return static_cast<int>(ExitCode::Success);
  } catch (const CLI::ParseError& error) {
    if (program.get_subcommands().empty()) {
      // Whatever came first was no command; CLI11 would only say that one is missing.
      const std::string first = argv[1];
      return UsageError(program,
                        first[0] == '-' ? "'" + first + "' is not an option of updatefw; the command comes first: inspect, plan or convert"
                                        : "'" + first + "' is not a command: inspect, plan or convert",
                        json, io);
    }
    return UsageError(program, error.what(), json, io);
  }
  return selected ? selected(io) : UsageError(program, "a command is required: inspect, plan or convert", json, io);
}

}  // namespace
}  // namespace cli

int RunUpdatefw(int argc, const char* const* argv, CliStreams& io) {
  try {
    return cli::Run(argc, argv, io);
  } catch (const std::exception& error) {
    io.out.flush();
    io.err << "updatefw: internal error: " << error.what() << '\n' << cli::ExitLine(cli::ExitCode::Internal) << '\n';
    return static_cast<int>(cli::ExitCode::Internal);
  }
}

#include "cli/Updatefw.h"

#include <cstring>
#include <exception>
#include <string>

#include "cli/Commands.h"
#include "cli/DevicePlatform.h"
#include "cli/ExitCodes.h"
#include "cli/Output.h"
#include "cli/Version.h"
#include "sim/MachineDescription.h"

namespace cli {
namespace {

// JSON was asked for: a usage error is then a JSON object too, as a script expects.
bool AsksForJson(int argc, const char* const* argv) {
  // The raw arguments are searched because a parse that fails may not have reached the flag.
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
  failure.hint = "run 'updatefw " + (command.empty() ? std::string() : command + " ") +
                 "--help' for the usage";
  Output output(io, command, json);
  return output.Fail(failure);
}

// "inspect, plan, convert, diff, list or flash": the commands the parser knows, in its order.
std::string CommandList(const CLI::App& program) {
  const std::vector<const CLI::App*> commands = program.get_subcommands({});
  std::string list;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (i > 0) list += i + 1 == commands.size() ? " or " : ", ";
    list += commands[i]->get_name();
  }
  return list;
}

std::string Quoted(const std::vector<std::string>& words) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) text += (i > 0 ? ", '" : "'") + words[i] + "'";
  return text;
}

// What the parser did not take, named as what it is: an unknown option, or an
// argument more than the command takes.
std::string ExtrasMessage(const CLI::App& program) {
  std::vector<std::string> options, arguments;
  for (const std::string& extra : program.remaining(true)) {
    if (extra.size() > 1 && extra[0] == '-') {
      options.push_back(extra.substr(0, extra.find('=')));
    } else {
      arguments.push_back(extra);
    }
  }
  std::string message;
  if (!options.empty())
    message = (options.size() == 1 ? "unknown option " : "unknown options ") + Quoted(options);
  if (!arguments.empty()) {
    if (!message.empty()) message += "; ";
    message += (arguments.size() == 1 ? "one argument too many: " : "arguments too many: ") +
               Quoted(arguments);
  }
  return message;
}

// Each command's help shows its own options and exit codes; the device commands also
// the simulated machine. The program's help has all of it.
void SetHelpFooters(CLI::App& program) {
  const std::vector<ExitCode> fileCodes = {ExitCode::Success, ExitCode::Usage, ExitCode::FileError,
                                           ExitCode::HexRefused, ExitCode::Internal};
  for (CLI::App* command : program.get_subcommands({})) {
    const std::string& name = command->get_name();
    command->group("Commands");
    const std::string simulate =
        "--simulate[=MACHINE] before the command (updatefw --simulate=... " + name +
        " ...)\ntalks to a simulated machine instead of the platform's devices.\n" +
        sim::MachineDescriptionHelp();
    if (name == "list") {
      command->footer("\n" + simulate + "\n" +
                      ExitCodeHelp({ExitCode::Success, ExitCode::Usage, ExitCode::Internal}));
    } else if (name == "diff") {
      command->footer("\n" + ExitCodeHelp({ExitCode::Success, ExitCode::Usage, ExitCode::FileError,
                                           ExitCode::HexRefused, ExitCode::SentDataDiffers,
                                           ExitCode::Internal}));
    } else if (name == "flash") {
      command->footer("\n" + simulate + "\n" + ExitCodeHelp());
    } else if (name == "watch") {
      command->footer(
          "\n" + simulate + "\n" +
          ExitCodeHelp({ExitCode::Success, ExitCode::Usage, ExitCode::FileError,
                        ExitCode::HexRefused, ExitCode::SomeDevicesFailed, ExitCode::Internal,
                        ExitCode::Interrupted, ExitCode::OtherDeviceError}) +
          "watch: 0 when every device it sent to passed (a fixed disk or another product is\n"
          "refused and shown, and changes nothing); 69 when one failed or a removable device\n"
          "could not be had (mounted, held, no rights); 71 when Ctrl+C or a signal stopped a\n"
          "device in flight (Ctrl+C with none in flight just ends it); 15 when all passed but a\n"
          "log or the report was not written whole; 99 when the platform does not tell of\n"
          "devices coming and going (no udev, no notifications). Each device's own code is in\n"
          "its result and its report row.\n");
    } else {
      command->footer("\n" + ExitCodeHelp(fileCodes));
    }
  }
  program.footer(
      "\nRun 'updatefw COMMAND --help' for the options and exit codes of a command.\n\n" +
      sim::MachineDescriptionHelp() + "\n" + ExitCodeHelp());
}

int Run(int argc, const char* const* argv, CliStreams& io) {
  CLI::App program{
      "Inspect, plan, convert and compare Intel HEX firmware files, list storage devices and flash "
      "them.",
      "updatefw"};
  // GNU options only: on Windows CLI11 would also take "/x" for an option, and a
  // file named /path/to/file.hex for an unknown one. Subcommands inherit this.
  program.allow_windows_style_options(false);
  program.set_help_flag("-h,--help", "Show this help and exit");
  program.set_version_flag("-V,--version", VersionLine(),
                           "Show the version, the build date and the target and exit");
  program.require_subcommand(1);

  DeviceChoice devices;
  CLI::Option* simulate =
      program
          .add_option(
              "--simulate", devices.description,
              "Talk to a simulated machine instead of the platform's devices (list, flash, watch); "
              "MACHINE is key=value,... (see below)")
          ->expected(0, 1)
          ->type_name("[=MACHINE]");
  program.get_formatter()->label("SUBCOMMAND", "COMMAND");
  program.get_formatter()->label("SUBCOMMANDS", "COMMANDS");

  CommandRun selected;
  AddInspectCommand(program, selected);
  AddPlanCommand(program, selected);
  AddConvertCommand(program, selected);
  AddDiffCommand(program, selected);
  AddListCommand(program, selected, devices);
  AddFlashCommand(program, selected, devices);
  AddWatchCommand(program, selected, devices);
  SetHelpFooters(program);
  const std::string commands = CommandList(program);

  const bool json = AsksForJson(argc, argv);
  if (argc <= 1) return UsageError(program, "a command is required: " + commands, json, io);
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
      return UsageError(
          program,
          first[0] == '-'
              ? "'" + first + "' is not an option of updatefw; the command comes first: " + commands
              : "'" + first + "' is not a command: " + commands,
          json, io);
    }
    const std::string extras =
        dynamic_cast<const CLI::ExtrasError*>(&error) ? ExtrasMessage(program) : std::string();
    return UsageError(program, extras.empty() ? error.what() : extras, json, io);
  }
  devices.simulate = simulate->count() > 0;
  return selected ? selected(io)
                  : UsageError(program, "a command is required: " + commands, json, io);
}

}  // namespace
}  // namespace cli

int RunUpdatefw(int argc, const char* const* argv, CliStreams& io) {
  try {
    return cli::Run(argc, argv, io);
  } catch (const std::exception& error) {
    io.out.flush();
    io.err << "updatefw: internal error: " << error.what() << '\n'
           << cli::ExitLine(cli::ExitCode::Internal) << '\n';
    return static_cast<int>(cli::ExitCode::Internal);
  }
}

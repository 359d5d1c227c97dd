// The last step of a flash: what became of each device, and the exit code.
#include <ostream>

#include "cli/ExitCodes.h"
#include "cli/FirmwareFile.h"
#include "cli/FlashReport.h"
#include "cli/FlashSteps.h"

namespace cli {
namespace {

// Every device that was not flashed ends the command with its own code when it is the
// only one; with more than one, "some devices failed" unless all were flashed; a
// flash whose every device was flashed but a log was not written whole is 15.
// An interruption of any device is the command's code: the operator has to see it first.
ExitCode OverallCode(const std::vector<DeviceRun>& runs, const FlashLogs& logs, bool many,
                     int flashed, int failed, int interrupted) {
  if (!many) return runs.empty() ? ExitCode::TargetRefused : DeviceCode(runs[0], logs.Of(runs[0]));
  if (interrupted > 0) return ExitCode::Interrupted;
  if (flashed == 0 && failed == 0) return ExitCode::TargetRefused;  // nothing to flash
  if (failed > 0) return ExitCode::SomeDevicesFailed;
  return logs.AnyFailed() ? ExitCode::FileError : ExitCode::Success;
}

}  // namespace

ExitCode DeviceCode(const DeviceRun& run, const FlashLog* log) {
  if (run.state != DeviceState::Flashed || run.ReturnUnproven())
    return static_cast<ExitCode>(run.exitCode);
  return log != nullptr && !log->Error().empty() ? ExitCode::FileError : ExitCode::Success;
}

void WriteReport(CliStreams& io, const DeviceRun& run) {
  // The line a user reads first with the program's name, the facts indented under it.
  const std::vector<std::string> lines = FailureReportLines(run);
  for (std::size_t i = 0; i < lines.size(); ++i)
    io.err << (i == 0 ? "updatefw: " : "  ") << lines[i] << '\n';
}

Json ResultJson(const FlashRequest& request, const LoadedFile& file, const DeviceRun& run,
                const FlashLog* log) {
  const ExitCode code = DeviceCode(run, log);
  Json object;
  object["type"] = "result";
  object["tool_version"] = request.toolVersion;
  object["file"] = request.file;
  object["sha256"] = file.sha256;
  object["sent_sha256"] = file.blocksSha256;
  Json warnings = Json::array();
  for (const HexWarning& warning : file.warnings) warnings.push_back(WarningJson(warning));
  object["warnings"] = std::move(warnings);
  object["device"] = run.target.name;
  object["kind"] = run.target.kind;
  object["identity"] = IdentityJson(run.identity);
  object["location"] = LocationJson(run.target.location);
  object["state"] = StateName(run.state);
  object["ok"] = run.state == DeviceState::Flashed && !run.ReturnUnproven();
  object["failed_step"] = run.failedStep > 0 ? Json(run.failedStep) : Json(nullptr);
  object["exit_code"] = static_cast<int>(code);
  object["exit_name"] = InfoOf(code).name;
  object["seconds"] = run.seconds;
  if (run.state != DeviceState::Flashed || run.ReturnUnproven()) object["error"] = run.reason;
  if (run.state == DeviceState::Flashed) object["return"] = ReturnJson(run);
  if (run.failedStep > 0) {
    object["command"] = CommandName(UpdateStepAt(run.failedStep));
    object["sense"] = SenseJson(run.failure);
    object["device_state"] = run.DeviceStateAdvice();
  }
  if (run.state == DeviceState::Interrupted) {
    object["last_step"] = run.lastStep;
    object["written"] = run.PartlyWritten() ? "partly" : "nothing";
    object["device_state"] = run.DeviceStateAdvice();
  }
  if (log != nullptr) {
    object["log"] = log->Path();
    if (!log->Error().empty()) object["log_error"] = log->Path() + " " + log->Error();
  }
  return object;
}

void WriteReportFailure(CliStreams& io, const CsvReport* report) {
  if (report == nullptr || report->Error().empty()) return;
  io.err << "updatefw: the report " << report->Path() << " " << report->Error()
         << ": rows of it are missing\n";
}

int ReportFlash(const FlashRequest& request, const LoadedFile& file,
                const std::vector<DeviceRun>& runs, const FlashLogs& logs, CliStreams& io,
                Output& output, const CsvReport* report) {
  const bool many = FlashesMany(request);
  DeviceTally tally;
  for (const DeviceRun& run : runs) tally.Add(run, true);
  const int flashed = tally.flashed, failed = tally.failed, skipped = tally.skipped,
            interrupted = tally.interrupted;
  ExitCode code = OverallCode(runs, logs, many, flashed, failed, interrupted);
  // As with a log: exit 0 still means flashed and reported.
  if (code == ExitCode::Success && report != nullptr && !report->Error().empty())
    code = ExitCode::FileError;

  if (request.json) {
    for (const DeviceRun& run : runs) output.Write(ResultJson(request, file, run, logs.Of(run)));
    if (many) {
      Json summary;
      summary["type"] = "summary";
      summary["flashed"] = flashed;
      summary["failed"] = failed;
      summary["skipped"] = skipped;
      summary["interrupted"] = interrupted;
      summary["exit_code"] = static_cast<int>(code);
      output.Write(summary);
    }
    // The err stream says it too: a script that keeps only the JSON still has it there.
    WriteLogFailures(io, runs, logs);
    WriteReportFailure(io, report);
    return static_cast<int>(code);
  }
  if (!many) {
    WriteReport(io, runs.front());
  } else {
    if (io.stderrIsTerminal) {
      for (const DeviceRun& run : runs) io.out << DeviceResultLine(run) << '\n';
    }
    io.out << flashed << " flashed, " << failed << " failed, " << skipped << " skipped";
    if (interrupted > 0) io.out << ", " << interrupted << " interrupted";
    io.out << '\n';
  }
  WriteLogFailures(io, runs, logs);
  WriteReportFailure(io, report);
  io.err.flush();
  return output.End(code);
}

}  // namespace cli

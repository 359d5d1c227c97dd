#include "cli/FlashCommand.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>

#include "cli/Commands.h"
#include "cli/DevicePlatform.h"
#include "cli/FirmwareFile.h"
#include "cli/FlashSteps.h"
#include "cli/Output.h"
#include "cli/Version.h"

namespace cli {
namespace {

Failure NoDevices() {
  Failure failure;
  failure.code = ExitCode::TargetRefused;
  failure.kind = "no-devices";
  failure.message = "no removable device to flash";
  return failure;
}

}  // namespace

int RunFlash(const FlashRequest& request, DeviceCatalog& catalog, CliStreams& io) {
  Output output(io, "flash", request.json);
  if (std::optional<Failure> misuse = LogNamesFirmwareFile(request)) return output.Fail(*misuse);

  // Load: the file first, once: a refused file touches no device.
  LoadedFile file;
  if (std::optional<Failure> refused = LoadForFlash(request, file)) return output.Fail(*refused);
  if (!request.json) WriteTextWarnings(io, file.warnings);

  // The report before any device is touched: one that cannot be written refuses the
  // flash, as a log does.
  std::unique_ptr<CsvReport> report;
  if (!request.report.empty()) {
    std::optional<Failure> failure;
    report = CsvReport::Open(request.report, request.file, failure);
    if (!report) return output.Fail(*failure);
  }

  // Prepare: every device checked, opened and identified; each run owns its handle,
  // which closes with it on every way out from here.
  const bool many = FlashesMany(request);
  const FlashOptions options = OptionsOf(request);
  std::vector<DeviceRun> runs = PrepareDevices(catalog, TargetsOf(request, catalog), options);
  if (!request.json) {
    for (const DeviceRun& run : runs) {
      if (run.state != DeviceState::Ready) WriteReport(io, run);
    }
  }
  // The devices refused have finished: their rows are in the report at once.
  if (report) {
    for (const DeviceRun& run : runs) {
      if (run.state != DeviceState::Ready) report->Write(ReportRow(file, run, run.exitCode));
    }
  }
  const bool anyReady = std::any_of(runs.begin(), runs.end(), [](const DeviceRun& run) {
    return run.state == DeviceState::Ready;
  });
  if (!many && !anyReady) {
    // The one device was refused: its own code and reason.
    const DeviceRun& run = runs.front();
    if (request.json) output.Write(ResultJson(request, file, run, nullptr));
    WriteReportFailure(io, report.get());
    io.err.flush();
    return output.End(static_cast<ExitCode>(run.exitCode));
  }
  if (many && runs.empty()) return output.Fail(NoDevices());

  // The logs before the question: a log that cannot be written is said before anyone
  // answers, and nothing is sent.
  FlashLogs logs;
  if (std::optional<Failure> failure = logs.Open(request, file, runs)) {
    logs.Close(failure->file + ": " + failure->message);
    return output.Fail(*failure);
  }
  if (std::optional<Failure> refusal = ConfirmFlash(request, file, runs, io)) {
    logs.Close(refusal->message);
    return output.Fail(*refusal);
  }

  if (std::optional<Failure> failure =
          SendToReadyDevices(request, file, runs, options, logs, catalog, io, output, report.get()))
    return output.Fail(*failure);
  return ReportFlash(request, file, runs, logs, io, output, report.get());
}

void AddFlashCommand(CLI::App& program, CommandRun& selected, const DeviceChoice& devices) {
  auto request = std::make_shared<FlashRequest>();
  CLI::App* command = program.add_subcommand("flash",
                                             "Load FILE and run the window's update on each "
                                             "device: 0xDF, 0xDA, 0xD0 and 0xD1 for banks 0 to 31");
  command->add_option("FILE", request->file, "Intel HEX firmware file")
      ->required()
      ->check(NamesAFile());
  CLI::Option* device =
      command->add_option("-d,--device", request->devices,
                          "The device to flash (E:, or /dev/sgN on Linux); repeat it for more");
  device->check(CLI::Validator(
      [](const std::string& name) {
        if (name.find_first_not_of(" \t") == std::string::npos)
          return std::string("names no device");
        if (name.rfind("port:", 0) == 0 && name.find_first_not_of(" \t", 5) == std::string::npos)
          return std::string("names no port");
        return std::string();
      },
      ""));
  CLI::Option* all = command->add_flag(
      "-a,--all-removable", request->allRemovable,
      "Flash every removable device the platform shows (never a fixed disk or a CD-ROM drive)");
  device->excludes(all);
  command
      ->add_option("-e,--expect", request->expect,
                   "VENDOR[:PRODUCT[:REVISION]]: flash only a device whose INQUIRY answer matches "
                   "(trimmed, any case)")
      ->check(CLI::Validator(ExpectationProblem, ""));
  command->add_flag("--allow-fixed-disk", request->allowFixedDisk,
                    "Allow a fixed disk as the target");
  command->add_flag("--allow-cdrom", request->allowCdrom,
                    "Allow a CD-ROM drive as the target (a device that shows itself as one; named "
                    "with --device)");
  command->add_flag(
      "--allow-mounted", request->allowMounted,
      "Allow a device with a mounted file system (Linux; it is then not held exclusively)");
  command->add_flag(
      "--no-lock", request->noLock,
      "Do not keep others off the device while it is flashed (Windows: lock and dismount the "
      "volume; "
      "Linux: open its block device exclusively): for a device that cannot be locked");
  command->add_flag("-y,--yes", request->yes, "Do not ask before sending");
  CLI::Option* logFile = command
                             ->add_option("-l,--log", request->logFile,
                                          "Add the log of the flash to the end of FILE (a "
                                          "regular file, not the firmware file), after a "
                                          "header; a log that cannot be written refuses the "
                                          "flash, one that fails during it gives exit 15 "
                                          "for a flashed device")
                             ->check(NamesAFile());
  command
      ->add_option("--log-dir", request->logDir,
                   "Write one new log per device into DIR, named by device, time (ms) and process: "
                   "E_20261218-171502.123_4711.log")
      ->check(NamesAFile())
      ->excludes(logFile);
  command
      ->add_option("--report", request->report,
                   "Add one CSV row per device to FILE.csv as it finishes (RFC 4180; the "
                   "header when the file is new or empty): time, port, serial, identity, "
                   "revisions, digests, result, exit code, failed step, sense, seconds")
      ->check(NamesAFile());
  command->add_option("-J,--jobs", request->jobs, "Flash at most N devices at once (default: all)")
      ->transform(WholeNumberFromTo(1, 1024));
  command
      ->add_option("--return-timeout", request->returnTimeout,
                   "After the last command, wait up to SECONDS for each device to come back and "
                   "answer INQUIRY (found by its port, else its serial); 0: do not wait "
                   "(default 30)")
      ->transform(WholeNumberFromTo(0, 3600));
  command
      ->add_option("--expect-revision", request->expectRevision,
                   "The revision the new firmware reports: a device that comes back with another "
                   "one fails (exit 73)")
      ->check(CLI::Validator(
          [](const std::string& revision) {
            const std::size_t first = revision.find_first_not_of(' ');
            if (first == std::string::npos) return std::string("names no revision");
            return revision.size() > 4 ? std::string("is longer than INQUIRY's 4 characters")
                                       : std::string();
          },
          ""));
  command->add_flag("-j,--json", request->json,
                    "Write JSON Lines: a step object per command, a result per device");
  command->callback([request, &selected, &devices, device, all] {
    if (device->count() == 0 && all->count() == 0)
      throw CLI::RequiredError("--device or --all-removable");
    if (!request->expectRevision.empty() && request->returnTimeout == 0)
      throw CLI::ValidationError("--expect-revision",
                                 "needs the device to be waited for: not with --return-timeout 0");
    if (!request->logFile.empty() && (request->devices.size() > 1 || request->allRemovable))
      throw CLI::ValidationError("--log",
                                 "names one file: with more than one device, give --log-dir");
    selected = [request, &devices](CliStreams& io) {
      std::optional<Failure> failure;
      std::unique_ptr<DeviceCatalog> catalog = OpenDevicePlatform(devices, failure);
      if (!catalog) return Output(io, "flash", request->json).Fail(*failure);
      request->toolVersion = VersionNumber();
      return RunFlash(*request, *catalog, io);
    };
  });
}

}  // namespace cli

// The steps of `updatefw flash`, in the order RunFlash takes them: load the file,
// prepare the devices, open the logs (FlashLogs), confirm, send, report. Each step
// hands back what it found; RunFlash alone decides whether the next one runs.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "cli/CsvReport.h"
#include "cli/FlashCommand.h"
#include "cli/FlashLogs.h"
#include "cli/Output.h"
#include "firmware/HexAnalysis.h"
#include "flash/FlashSession.h"

namespace cli {

// What the flash loaded: the file's digest and size, the blocks and their digest.
struct LoadedFile {
  std::size_t size = 0;
  std::string sha256;                  // of the file's bytes
  std::string blocksSha256;            // of the 32 blocks, as they go out
  std::vector<HexWarning> warnings;    // of the file as a whole: what the loader drops unsaid
  std::vector<std::string> loadLines;  // the window's first lines, for a run that reaches a device
  const DownloadBlocks* blocks = nullptr;  // what is sent (the loader's, read only)
};

// ---- load (FlashLoad.cpp) ----------------------------------------------------------

// A log is never written over a file the command reads: appending to the firmware
// file would change what a later run sends. Result: the refusal, or none.
std::optional<Failure> LogNamesFirmwareFile(const FlashRequest& request);

// Loads the firmware file once, as the update's first half, with its digests and
// warnings. Result: the loader's refusal or the file error, or none.
std::optional<Failure> LoadForFlash(const FlashRequest& request, LoadedFile& file);

// ---- prepare and confirm (FlashPrepare.cpp) -----------------------------------------

// Why nothing is sent when the question is not answered yes (exit 1), for flash and watch.
Failure NotConfirmed(const std::string& message);
// Reads the operator's answer to the question just asked: only y or yes (all small, first
// capital or all capital) is a yes; any other answer, or none, is a no.
bool AnsweredYes(CliStreams& io);

// More than one device named, or all removable ones: a summary, and exit 69 when any
// is not flashed.
bool FlashesMany(const FlashRequest& request);

FlashOptions OptionsOf(const FlashRequest& request);

// The targets the request names, in its order, each once.
std::vector<FlashTarget> TargetsOf(const FlashRequest& request, DeviceCatalog& catalog);

// Asks on the terminal unless --yes was given and there is a Ready device. Result: why
// nothing is sent (no terminal, or not confirmed), or none when the flash goes on.
std::optional<Failure> ConfirmFlash(const FlashRequest& request, const LoadedFile& file,
                                    const std::vector<DeviceRun>& runs, CliStreams& io);

// ---- send (FlashSend.cpp) -------------------------------------------------------------

// Starts the logs, shows the window's first lines, and sends the blocks to every Ready
// device, with progress on the terminal, step objects in JSON, every line in the
// device's log and its row in report (if any) as it finishes; closes the logs when all
// are done. Result: a log that could not take
// the first lines (then nothing was sent and the logs are closed).
std::optional<Failure> SendToReadyDevices(const FlashRequest& request, const LoadedFile& file,
                                          std::vector<DeviceRun>& runs, const FlashOptions& options,
                                          FlashLogs& logs, DeviceCatalog& catalog, CliStreams& io,
                                          Output& output, CsvReport* report);

// What a device's log says of it while it is sent to, the same for every command that
// flashes: each command's line before it goes out ("sending step 11/35 (0xD1 bank 7)"),
// its outcome after it, and the device's report and result line at its end. Each
// command's line is in the log before it goes out and its outcome after, so that a log
// cut short (SIGKILL, power loss) still names the command in flight.
std::string SendingLogLine(const UpdateStep& step);
std::string SentLogLine(const StepReport& step);
std::vector<std::string> FinishedLogLines(const DeviceRun& run);

// ---- report (FlashResult.cpp) -----------------------------------------------------------

// A device's code: the device's own result first; a device that was flashed but whose
// log was not written whole is a file error, so that exit 0 still means flashed and logged.
ExitCode DeviceCode(const DeviceRun& run, const FlashLog* log);

// The report of a device that was refused or failed, on the err stream.
void WriteReport(CliStreams& io, const DeviceRun& run);

// The "result" object of one device.
Json ResultJson(const FlashRequest& request, const LoadedFile& file, const DeviceRun& run,
                const FlashLog* log);

// A report's rows that could not be written, on the err stream.
void WriteReportFailure(CliStreams& io, const CsvReport* report);

// The end of a flash that sent: each device's result, the summary of many, the logs
// that were not written whole, and the exit code.
int ReportFlash(const FlashRequest& request, const LoadedFile& file,
                const std::vector<DeviceRun>& runs, const FlashLogs& logs, CliStreams& io,
                Output& output, const CsvReport* report = nullptr);

}  // namespace cli

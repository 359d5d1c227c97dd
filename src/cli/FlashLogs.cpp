#include "cli/FlashLogs.h"

#include <ostream>

#include "cli/FlashSteps.h"
#include "cli/HostFacts.h"
#include "text/NumberText.h"

namespace cli {
namespace {

std::vector<std::string> LogHeader(const FlashRequest& request, const LoadedFile& file,
                                   const DeviceRun& run) {
  return {
      "updatefw " + request.toolVersion + " " + request.command,
      "time: " + LocalTimeText(),
      "host: " + HostName() + (RunningElevated() ? " (elevated)" : " (not elevated)"),
      "file: " + request.file + ", " + Counted(file.size, "byte", "bytes") + ", sha256 " +
          file.sha256,
      "sent: sha256 " + file.blocksSha256 + " of the 32 blocks",
      "device: " + run.target.name + " (" + run.target.kind + "), " + run.identity.Describe(),
      "location: " + PrintableLine(run.target.location.Describe()),
      "",
  };
}

Failure CannotWrite(const FlashLog& log) {
  return FileFailure(log.Path(), "cannot-write", "the log " + log.Error() + ": nothing was sent");
}

}  // namespace

std::optional<Failure> FlashLogs::CheckFolder(const FlashRequest& request) {
  if (request.logDir.empty()) return std::nullopt;
  std::string why;
  const rtl::NameKind kind = rtl::KindOfFile(request.logDir, &why);
  if (kind == rtl::NameKind::Directory) return std::nullopt;
  std::string problem;
  if (kind == rtl::NameKind::Missing)
    problem = "the folder is missing";
  else if (kind == rtl::NameKind::Unknown)
    problem = "the folder cannot be looked at: " + why;
  else
    problem = std::string("it is ") + rtl::NameKindText(kind) + ", not a folder";
  return FileFailure(request.logDir, "cannot-write",
                     "the log cannot be created: " + problem + ": nothing was sent");
}

std::optional<Failure> FlashLogs::Open(const FlashRequest& request, const LoadedFile& file,
                                       const std::vector<DeviceRun>& runs) {
  if (request.logFile.empty() && request.logDir.empty()) return std::nullopt;
  if (std::optional<Failure> failure = CheckFolder(request)) return failure;
  for (const DeviceRun& run : runs) {
    if (run.state != DeviceState::Ready) continue;
    const std::string path = request.logDir.empty()
                                 ? request.logFile
                                 : FlashLog::NameIn(request.logDir, run.target.name);
    std::string why;
    std::unique_ptr<FlashLog> log =
        request.logDir.empty() ? FlashLog::Append(path, why) : FlashLog::Create(path, why);
    if (log) {
      for (const std::string& line : LogHeader(request, file, run)) log->WriteLine(line);
      if (!log->Error().empty()) {
        why = log->Error();
        log->Close();
        log.reset();
      }
    }
    if (!log) return FileFailure(path, "cannot-write", "the log " + why + ": nothing was sent");
    logs_[run.target.name] = std::move(log);
  }
  return std::nullopt;
}

std::optional<Failure> FlashLogs::Start(const std::vector<std::string>& loadLines) {
  for (const auto& [device, log] : logs_) {
    for (const std::string& line : loadLines) log->WriteLine(line);
    if (!log->Error().empty()) return CannotWrite(*log);
  }
  return std::nullopt;
}

void FlashLogs::WriteLine(const DeviceRun& run, const std::string& line) {
  auto found = logs_.find(run.target.name);
  if (found != logs_.end()) found->second->WriteLine(line);
}

void FlashLogs::WriteLineToAll(const std::string& line) {
  for (const auto& [device, log] : logs_) log->WriteLine(line);
}

void FlashLogs::Close(const std::string& notSent) {
  for (auto& [device, log] : logs_) {
    if (!notSent.empty()) log->WriteLine(notSent);
    log->Close();
  }
}

const FlashLog* FlashLogs::Of(const DeviceRun& run) const {
  auto found = logs_.find(run.target.name);
  return found == logs_.end() ? nullptr : found->second.get();
}

bool FlashLogs::AnyFailed() const {
  for (const auto& [device, log] : logs_) {
    if (!log->Error().empty()) return true;
  }
  return false;
}

void WriteLogFailures(CliStreams& io, const std::vector<DeviceRun>& runs, const FlashLogs& logs) {
  for (const DeviceRun& run : runs) {
    const FlashLog* log = logs.Of(run);
    if (log == nullptr || log->Error().empty()) continue;
    io.err << "updatefw: the log " << log->Path() << " " << log->Error()
           << ": lines of it are missing\n";
    io.err << "  " << run.target.name << " "
           << (run.state == DeviceState::Flashed ? "was flashed: all 35 commands were accepted"
                                                 : "was not flashed: see its report")
           << '\n';
  }
}

}  // namespace cli

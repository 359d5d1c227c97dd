#include "cli/CsvReport.h"

#include <cstdio>

#include "cli/FlashReport.h"
#include "cli/FlashSteps.h"
#include "cli/HostFacts.h"

namespace cli {

std::string CsvField(const std::string& value) {
  if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string CsvRow(const std::vector<std::string>& fields) {
  std::string row;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) row += ',';
    row += CsvField(fields[i]);
  }
  return row + "\r\n";
}

const std::vector<std::string>& ReportColumns() {
  static const std::vector<std::string> columns = {"time",
                                                   "port",
                                                   "device",
                                                   "serial",
                                                   "vendor",
                                                   "product",
                                                   "revision_before",
                                                   "revision_after",
                                                   "firmware_sha256",
                                                   "sent_sha256",
                                                   "result",
                                                   "exit_code",
                                                   "failed_step",
                                                   "sense",
                                                   "seconds",
                                                   "reason"};
  return columns;
}

std::string ReportResult(const DeviceRun& run) {
  switch (run.state) {
    case DeviceState::Flashed:
      if (run.returned.outcome == ReturnOutcome::Stopped) return "interrupted";
      return run.ReturnUnproven() ? "failed" : "passed";
    case DeviceState::Failed: return "failed";
    case DeviceState::Interrupted: return "interrupted";
    case DeviceState::Skipped: return "skipped";
    case DeviceState::Refused: return "refused";
    case DeviceState::Ready: break;
  }
  return "ready";
}

namespace {

// The reason column: empty for a device that passed.
std::string ReportReason(const DeviceRun& run) {
  if (run.state == DeviceState::Flashed && !run.ReturnUnproven()) return "";
  // Read later, "nothing more was sent" alone would pass for a clean device: the row
  // says what became of the firmware on it, as the board and the result do.
  if (run.state == DeviceState::Interrupted) return run.reason + "; " + run.DeviceStateAdvice();
  return run.reason;
}

}  // namespace

std::vector<std::string> ReportRow(const LoadedFile& file, const DeviceRun& run, int exitCode) {
  const DeviceIdentity& identity = run.identity;
  const bool sent = run.state == DeviceState::Flashed || run.state == DeviceState::Failed ||
                    (run.state == DeviceState::Interrupted && run.lastStep > 0);
  std::string sense;
  if (run.failure.hasSense) {
    const scsi::SenseInfo& info = run.failure.sense;
    char text[16];
    std::snprintf(text, sizeof text, "%02X/%02X/%02X", info.key & 0xFFu, info.asc & 0xFFu,
                  info.ascq & 0xFFu);
    sense = text;  // as --simulate's sense=KK/AA/QQ writes it
  }
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", run.seconds + run.returned.seconds);
  return {
      LocalTimeText(),
      run.target.location.port,
      run.target.name,
      run.target.location.serial,
      identity.answered ? identity.vendor : "",
      identity.answered ? identity.product : "",
      identity.answered ? identity.revision : "",
      run.returned.after.answered ? run.returned.after.revision : "",
      file.sha256,
      sent ? file.blocksSha256 : "",
      ReportResult(run),
      std::to_string(exitCode),
      run.failedStep > 0 ? std::to_string(run.failedStep) : "",
      sense,
      seconds,
      ReportReason(run),
  };
}

std::unique_ptr<CsvReport> CsvReport::Open(const std::string& path, const std::string& firmwareFile,
                                           std::optional<Failure>& failure) {
  if (rtl::NamesSameFile(path, firmwareFile)) {
    failure = FileFailure(
        path, "same-file",
        "--report names the firmware file: nothing was sent; give another name for the report",
        ExitCode::Usage);
    return nullptr;
  }
  // What is there already decides the header, and a last row cut short is ended
  // first, so that the next row starts on a line of its own. Read before the file is
  // opened to add to: a reader may not share a file that is open for writing.
  std::string why;
  const rtl::NameKind kind = rtl::KindOfName(path, &why);
  rtl::TextBuffer before;
  if (kind == rtl::NameKind::RegularFile || kind == rtl::NameKind::SymbolicLink) {
    if (rtl::ReadWholeFile(path, before, &why) != rtl::ReadResult::Ok) {
      failure = FileFailure(path, "cannot-read",
                            "the report cannot be read: " + why + ": nothing was sent");
      return nullptr;
    }
  } else if (kind != rtl::NameKind::Missing) {
    failure = FileFailure(path, "not-a-file",
                          std::string("the report is ") + rtl::NameKindText(kind) +
                              ", not a regular file: nothing was sent");
    return nullptr;
  }
  const rtl::FileHandle handle = rtl::OpenForAppending(path, false);
  if (handle == rtl::kNoFile) {
    failure =
        FileFailure(path, "cannot-write",
                    "the report cannot be opened: " + rtl::LastFileError() + ": nothing was sent");
    return nullptr;
  }
  std::unique_ptr<CsvReport> report(new CsvReport(path, handle));
  std::string start;
  if (before.Size() == 0)
    start = CsvRow(ReportColumns());
  else if (before.Data()[before.Size() - 1] != '\n')
    start = "\r\n";
  if (!start.empty() && !report->WriteText(start)) {
    failure =
        FileFailure(path, "cannot-write", "the report " + report->Error() + ": nothing was sent");
    return nullptr;
  }
  return report;
}

CsvReport::~CsvReport() {
  if (file_ != rtl::kNoFile) rtl::CloseFile(file_);
}

bool CsvReport::WriteText(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!error_.empty()) return false;
  // One write for the row, then to the disk: a row is either in the file or not.
  if (!rtl::WriteAll(file_, text.data(), text.size()) || !rtl::SyncFile(file_))
    error_ = "cannot be written: " + rtl::LastFileError();
  return error_.empty();
}

bool CsvReport::Write(const std::vector<std::string>& row) { return WriteText(CsvRow(row)); }

std::string CsvReport::Error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

}  // namespace cli

// The report of a flash or a station (--report FILE.csv): one row per device as it
// finishes, each row in the file at once, so that a crash loses no finished row. A
// file that exists is added to; the header goes only into a file that is empty.
// RFC 4180: fields separated by commas, rows ended by CR LF, a field that holds a
// comma, a double quote, CR or LF in double quotes with its quotes doubled.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/Output.h"
#include "flash/FlashSession.h"
#include "platform/rtl/FileSystem.h"

namespace cli {

struct LoadedFile;

// One field as RFC 4180 writes it.
std::string CsvField(const std::string& value);
// The fields of one row, quoted where needed, with the row's CR LF.
std::string CsvRow(const std::vector<std::string>& fields);

// The columns of the report, its header.
const std::vector<std::string>& ReportColumns();
// A device's row: what it is, where it is, what it was sent and how it ended. port is
// the place the operator names ("" when the platform tells none); exitCode the
// device's own code.
std::vector<std::string> ReportRow(const LoadedFile& file, const DeviceRun& run, int exitCode);
// "passed", "failed", "refused", "skipped" or "interrupted": the result column.
std::string ReportResult(const DeviceRun& run);

class CsvReport {
 public:
  // The report FILE: refused when it names the firmware file or is not a regular file
  // (a folder, a device, a pipe); created when missing; the header written when it is
  // empty. Result: the refusal or the failure to write, as a usage or file failure.
  static std::unique_ptr<CsvReport> Open(const std::string& path, const std::string& firmwareFile,
                                         std::optional<Failure>& failure);

  CsvReport(const CsvReport&) = delete;
  CsvReport& operator=(const CsvReport&) = delete;
  ~CsvReport();

  // Writes the row in one write and hands it to the disk; safe from several threads.
  // After a failure nothing more is written. Result: false when this or an earlier
  // write failed.
  bool Write(const std::vector<std::string>& row);

  const std::string& Path() const { return path_; }
  // The first failure, "cannot be written: No space left on device"; "" when none.
  std::string Error() const;

 private:
  CsvReport(std::string path, rtl::FileHandle file) : path_(std::move(path)), file_(file) {}
  bool WriteText(const std::string& text);

  const std::string path_;
  rtl::FileHandle file_;
  mutable std::mutex mutex_;
  std::string error_;
};

}  // namespace cli

// The log file of a flash on one device (--log FILE, --log-dir DIR): its header, the
// window's lines and the report, each line in the file as soon as it is written. A
// log never destroys a file: --log adds to the end of FILE, --log-dir creates a file
// no other has the name of. A failure to write is kept, for the report.
#pragma once

#include <memory>
#include <string>

#include "platform/rtl/FileSystem.h"

namespace cli {

class FlashLog {
 public:
  // --log FILE: FILE, created or added to. Null when it cannot be opened: why says so.
  static std::unique_ptr<FlashLog> Append(const std::string& path, std::string& why);
  // --log-dir DIR: the name of a device's log in folder, by the device, the local
  // time to the millisecond and the process: "DIR/E_20261218-171502.123_4711.log".
  static std::string NameIn(const std::string& folder, const std::string& device);
  // A new file: path, or should a file have that name, path with "-1" (up to "-9")
  // before ".log". An existing file is never opened. Null when none can be created.
  static std::unique_ptr<FlashLog> Create(const std::string& path, std::string& why);

  FlashLog(const FlashLog&) = delete;
  FlashLog& operator=(const FlashLog&) = delete;
  ~FlashLog();  // closes it if Close was not called; its errors are then unseen

  // Writes the line and its end to the file at once. After a failure nothing more is
  // written. Result: false when this write or an earlier one failed.
  bool WriteLine(const std::string& line);
  // Hands the file to its disk and closes it. Result: false when this or any write failed.
  bool Close();

  const std::string& Path() const { return path_; }
  // The first failure, "cannot be written: No space left on device"; "" when none.
  const std::string& Error() const { return error_; }

 private:
  FlashLog(std::string path, rtl::FileHandle file) : path_(std::move(path)), file_(file) {}

  std::string path_;
  rtl::FileHandle file_;
  std::string error_;
};

}  // namespace cli

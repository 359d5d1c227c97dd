#include "cli/FlashLog.h"

#include <algorithm>

#include "cli/HostFacts.h"

namespace cli {
namespace {

// A file name part for a device: "E" for E:, "sg2" for /dev/sg2.
std::string FileNameOf(const std::string& device) {
  std::string name = device;
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  name.erase(std::remove(name.begin(), name.end(), ':'), name.end());
  return name.empty() ? "device" : name;
}

#if defined(_WIN32)
constexpr char kLineEnd[] = "\r\n";  // a text file as Notepad reads it
#else
constexpr char kLineEnd[] = "\n";
#endif

}  // namespace

std::unique_ptr<FlashLog> FlashLog::Append(const std::string& path, std::string& why) {
  const rtl::FileHandle file = rtl::OpenForAppending(path, false);
  if (file == rtl::kNoFile) {
    why = "cannot be opened: " + rtl::LastFileError();
    return nullptr;
  }
  return std::unique_ptr<FlashLog>(new FlashLog(path, file));
}

std::string FlashLog::NameIn(const std::string& folder, const std::string& device) {
  const bool separated = folder.empty() || folder.back() == '/' || folder.back() == '\\';
  return folder + (separated ? "" : "/") + FileNameOf(device) + "_" + LocalTimeStamp() + "_" +
         std::to_string(ProcessId()) + ".log";
}

std::unique_ptr<FlashLog> FlashLog::Create(const std::string& path, std::string& why) {
  // The time and the process make the name unique; should it be taken all the same,
  // the next one is tried.
  const std::string stem = path.size() > 4 ? path.substr(0, path.size() - 4) : path;
  for (int attempt = 0; attempt < 10; ++attempt) {
    const std::string name = attempt == 0 ? path : stem + "-" + std::to_string(attempt) + ".log";
    const rtl::FileHandle file = rtl::OpenForAppending(name, true);
    if (file != rtl::kNoFile) return std::unique_ptr<FlashLog>(new FlashLog(name, file));
    if (attempt == 0) why = "cannot be created: " + rtl::LastFileError();
  }
  return nullptr;
}

FlashLog::~FlashLog() {
  if (file_ != rtl::kNoFile) rtl::CloseFile(file_);
}

bool FlashLog::WriteLine(const std::string& line) {
  if (!error_.empty() || file_ == rtl::kNoFile) return false;
  // One write for the line and its end, straight to the system: nothing waits in a buffer.
  const std::string text = line + kLineEnd;
  if (!rtl::WriteAll(file_, text.data(), text.size()))
    error_ = "cannot be written: " + rtl::LastFileError();
  return error_.empty();
}

bool FlashLog::Close() {
  if (file_ == rtl::kNoFile) return error_.empty();
  const bool synced = rtl::SyncFile(file_);
  if (!synced && error_.empty()) error_ = "cannot be written: " + rtl::LastFileError();
  const bool closed = rtl::CloseFile(file_);
  if (!closed && error_.empty()) error_ = "cannot be closed: " + rtl::LastFileError();
  file_ = rtl::kNoFile;
  return error_.empty();
}

}  // namespace cli

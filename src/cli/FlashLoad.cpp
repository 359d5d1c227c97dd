// The first step of a flash: the firmware file, loaded once before any device is
// touched, so that a refused file touches none.
#include <algorithm>
#include <string_view>

#include "cli/FirmwareFile.h"
#include "cli/FlashSteps.h"
#include "firmware/HexFileText.h"
#include "text/NumberText.h"
#include "firmware/Sha256.h"
#include "platform/rtl/FileSystem.h"
#include "platform/vcl/Classes.h"

namespace cli {
namespace {

bool SendsZerosOnly(const DownloadBlocks& blocks) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&blocks);
  return std::all_of(bytes, bytes + sizeof blocks, [](unsigned char byte) { return byte == 0; });
}

}  // namespace

std::optional<Failure> LogNamesFirmwareFile(const FlashRequest& request) {
  if (request.logFile.empty() || !rtl::NamesSameFile(request.logFile, request.file))
    return std::nullopt;
  return FileFailure(
      request.logFile, "same-file",
      "--log names the firmware file: nothing was sent; give another name for the log",
      ExitCode::Usage);
}

std::optional<Failure> LoadForFlash(const FlashRequest& request, LoadedFile& file) {
  // The window's first lines are kept for a run that reaches a device.
  TStringList loadLog;
  const FirmwareLoad load = LoadFirmwareFile(request.file, &loadLog);
  file.loadLines.clear();
  for (int i = 0; i < loadLog.Count(); ++i) file.loadLines.push_back(loadLog[i]);
  if (load.failure) return load.failure;

  rtl::TextBuffer bytes;
  if (ReadFileBytes(request.file, bytes)) {
    file.sha256 = "(unreadable)";
  } else {
    file.size = bytes.Size();
    file.sha256 = ToHex(Sha256::Of(bytes.Data(), bytes.Size()));
    file.warnings =
        HexTextWarnings(ExamineHexFileText(std::string_view(bytes.Data(), bytes.Size())));
  }
  if (SendsZerosOnly(*load.blocks)) {
    // The loader takes a file with no data where the blocks are cut (only an end record,
    // data below 0xF000 only): the device would be sent 128 KiB of zeros as its firmware.
    Failure refused;
    refused.code = ExitCode::HexRefused;
    refused.kind = "no-data-in-blocks";
    refused.file = request.file;
    refused.message =
        "no data in any download block: the device would get zeros only; nothing was sent";
    // A NUL or a binary file is the likely cause: said first.
    for (const HexWarning& warning : file.warnings) refused.hint += warning.message + "; ";
    refused.hint += "updatefw inspect " + request.file + " shows where the file's data lies";
    return refused;
  }
  file.blocks = load.blocks;
  file.blocksSha256 = ToHex(Sha256::Of(*file.blocks, sizeof *file.blocks));
  return std::nullopt;
}

}  // namespace cli

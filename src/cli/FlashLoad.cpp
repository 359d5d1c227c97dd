// The first step of a flash: the firmware file, loaded once before any device is
// touched, so that a refused file touches none.
#include <algorithm>
#include <string_view>

#include "cli/FirmwareFile.h"
#include "cli/FlashSteps.h"
#include "firmware/HexAnalysis.h"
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

Failure Refusal(const std::string& fileName, const char* kind, const std::string& message,
                const std::string& hint) {
  Failure refused;
  refused.code = ExitCode::HexRefused;
  refused.kind = kind;
  refused.file = fileName;
  refused.message = message + "; nothing was sent";
  refused.hint = hint;
  return refused;
}

// What the loader takes but a device must not be given. The loader stops reading at a
// NUL byte and needs no end-of-file record, so a file cut short (an interrupted copy or
// download) loads, and the banks it never reached go out as zeros; a file with no data
// where the blocks are cut sends 128 KiB of zeros. The window sends such files as it
// always has; the tool refuses them before any device is touched.
std::optional<Failure> CutShortOrEmpty(const std::string& fileName, const rtl::TextBuffer& bytes,
                                       const HexFileText& facts, const DownloadBlocks& blocks) {
  const std::string look = "updatefw inspect " + fileName + " shows what it holds";
  if (facts.endsAtNul)
    return Refusal(fileName, "text-ends-at-nul",
                   facts.NulMessage() + ", so the file would not be sent as it is written",
                   "get the file again; " + look);
  rtl::TextBuffer copy;
  copy.Append(bytes.Data(), bytes.Size());
  TStringList lines;
  lines.TakeText(std::move(copy));
  const HexAnalysis analysis(lines, facts);
  const auto& warnings = analysis.Warnings();
  const bool noEnd = std::any_of(warnings.begin(), warnings.end(), [](const HexWarning& warning) {
    return warning.kind == HexWarning::Kind::NoEndOfFile;
  });
  if (noEnd)
    return Refusal(fileName, "no-end-of-file",
                   "no end-of-file record: the file may be cut short (an interrupted copy or "
                   "download), and what is missing would go out as zeros",
                   "get the file again; if it is whole, updatefw convert " + fileName +
                       " OUT writes it with an end record; " + look);
  if (SendsZerosOnly(blocks))
    return Refusal(
        fileName, "no-data-in-blocks",
        "no data in any download block: the device would get zeros only",
        facts.NotHexTextAdvice().empty() ? look : facts.NotHexTextAdvice() + "; " + look);
  return std::nullopt;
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
  if (std::optional<Failure> unreadable = ReadFileBytes(request.file, bytes))
    return unreadable;  // gone since the load: what was loaded cannot be vouched for
  file.size = bytes.Size();
  file.sha256 = ToHex(Sha256::Of(bytes.Data(), bytes.Size()));
  const HexFileText facts = ExamineHexFileText(std::string_view(bytes.Data(), bytes.Size()));
  file.warnings = HexTextWarnings(facts);
  if (std::optional<Failure> refused = CutShortOrEmpty(request.file, bytes, facts, *load.blocks))
    return refused;
  file.blocks = load.blocks;
  file.blocksSha256 = ToHex(Sha256::Of(*file.blocks, sizeof *file.blocks));
  return std::nullopt;
}

}  // namespace cli

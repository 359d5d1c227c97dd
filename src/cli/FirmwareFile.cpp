#include "cli/FirmwareFile.h"

#include <cstring>

#include "firmware/HexAnalysis.h"
#include "app/uUpdate.h"
#include "firmware/uCmd.h"
#include "platform/rtl/FileSystem.h"
#include "platform/vcl/Classes.h"

namespace cli {
namespace {

// The progress hook is a plain function: the index of the line being parsed can only
// be kept here. The last call before a refusal names the refused line.
int32_t gLineBeingParsed = 0;
int32_t gLineCount = 0;

void NoteLine(int32_t, int32_t lineCount, int32_t lineIndex) {
  gLineCount = lineCount;
  gLineBeingParsed = lineIndex;
}

Failure RefusalFailure(const std::string& fileName, const std::string* raised) {
  Failure failure;
  failure.code = ExitCode::HexRefused;
  failure.file = fileName;
  failure.line = gLineBeingParsed + 1;
  TStringList lines;
  try {
    lines.LoadFromFile(fileName);
  } catch (const Exception&) {
    // Gone since the loader read it: the line number is all there is.
  }
  const HexRefusal refusal = ExplainRefusal(lines, gLineBeingParsed, raised);
  failure.kind = RefusalKindName(refusal.kind);
  failure.message = PrintableLine(refusal.reason, refusal.reason.size());  // it quotes the line
  failure.column = refusal.column;
  if (gLineBeingParsed < lines.Count()) failure.text = PrintableLine(lines.Line(gLineBeingParsed));
  if (refusal.convertible) failure.hint = "updatefw convert " + fileName + " OUT writes a file the loader takes";
  return failure;
}

}  // namespace

FirmwareLoad LoadFirmwareFile(const std::string& fileName, TStrings* log) {
  if (log == nullptr) {  // the update's first half clears them itself
    std::memset(FwBlocks, 0, sizeof FwBlocks);
    std::memset(FwImage, 0, sizeof FwImage);
  }
  gLineBeingParsed = 0;
  gLineCount = 0;
  FirmwareLoad load;
  try {
    const bool loaded = log != nullptr ? LoadUpdateFile(fileName, *log, NoteLine)
                                       : FetchFwCode(fileName, NoteLine, 0) != 0;
    load.lineCount = gLineCount;
    if (!loaded) load.failure = RefusalFailure(fileName, nullptr);
  } catch (const EConvertError& error) {
    load.lineCount = gLineCount;
    load.failure = RefusalFailure(fileName, &error.Message());
  } catch (const EFOpenError&) {
    load.failure = FileFailure(fileName, "cannot-open", "the file cannot be opened");
  } catch (const EReadError&) {
    load.failure = FileFailure(fileName, "cannot-read", "the file cannot be read");
  }
  return load;
}

std::optional<Failure> ReadFileBytes(const std::string& fileName, rtl::TextBuffer& bytes) {
  switch (rtl::ReadWholeFile(fileName, bytes)) {
    case rtl::ReadResult::Ok:
      return std::nullopt;
    case rtl::ReadResult::CannotOpen:
      return FileFailure(fileName, "cannot-open", "the file cannot be opened");
    case rtl::ReadResult::CannotRead:
      break;
  }
  return FileFailure(fileName, "cannot-read", "the file cannot be read");
}

}  // namespace cli

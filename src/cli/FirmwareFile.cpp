#include "cli/FirmwareFile.h"

#include <cstring>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "engine/uUpdate.h"
#include "firmware/HexConvert.h"
#include "firmware/HexFileText.h"
#include "firmware/uCmd.h"
#include "platform/rtl/FileSystem.h"
#include "platform/vcl/Classes.h"
#include "text/NumberText.h"

namespace cli {
namespace {

// The progress hook is a plain function: the index of the line being parsed can only
// be kept here, for the one load that runs. The last call before a refusal names the
// refused line; LoadFirmwareFile hands both on as values and nothing else reads them.
int32_t gLineBeingParsed = 0;
int32_t gLineCount = 0;

void NoteLine(int32_t, int32_t lineCount, int32_t lineIndex) {
  gLineCount = lineCount;
  gLineBeingParsed = lineIndex;
}

// What helps with a refused file: what it is when it is no HEX text, and whether
// convert takes it, from its strict reading of the same bytes (in memory; nothing is
// written). Only for refusals of a kind convert is made for does its own reason for
// refusing the file say why it cannot help; for the others the loader's reason says it.
std::string RefusalHint(const std::string& fileName, const rtl::TextBuffer& bytes,
                        const HexRefusal& refusal) {
  const std::string_view text(bytes.Data(), bytes.Size());
  const HexFileText facts = ExamineHexFileText(text);
  const std::string notText = facts.NotHexTextAdvice();
  if (!notText.empty()) return notText;
  std::string hint = facts.byteOrderMark ? HexFileText::ByteOrderMarkMessage() : "";
  const auto add = [&hint](const std::string& part) { hint += (hint.empty() ? "" : "; ") + part; };
  if (facts.endsAtNul) {  // the loader never saw what follows; convert refuses a NUL as well
    add(facts.NulMessage());
    return hint;
  }
  const StrictHexImage strict = ReadHexStrictly(text);
  const std::string relocation =
      strict.error.kind == "outside-image" ? RelocationAdvice(fileName, text) : std::string();
  if (!relocation.empty()) {
    add(relocation);
  } else if (strict.ok) {
    add("updatefw convert " + fileName + " OUT writes a file the loader takes");
  } else if (refusal.convertible || facts.byteOrderMark) {
    add("updatefw convert cannot mend it either: " + strict.error.reason);
  }
  return hint;
}

// The refusal of the line at lineIndex (0-based), with the loader's exception text
// when it raised one.
Failure RefusalFailure(const std::string& fileName, int32_t lineIndex, const std::string* raised) {
  Failure failure;
  failure.code = ExitCode::HexRefused;
  failure.file = fileName;
  failure.line = lineIndex + 1;
  rtl::TextBuffer bytes;
  if (rtl::ReadWholeFile(fileName, bytes) != rtl::ReadResult::Ok)
    bytes.Clear();  // gone: the line number is all there is
  rtl::TextBuffer copy;
  copy.Append(bytes.Data(), bytes.Size());
  TStringList lines;
  lines.TakeText(std::move(copy));
  const HexRefusal refusal = ExplainRefusal(lines, lineIndex, raised);
  failure.kind = RefusalKindName(refusal.kind);
  failure.message = PrintableLine(refusal.reason, refusal.reason.size());  // it quotes the line
  failure.column = refusal.column;
  if (lineIndex < lines.Count()) failure.text = PrintableLine(lines.Line(lineIndex));
  failure.hint = RefusalHint(fileName, bytes, refusal);
  // A last line without its line end, refused: the file most likely ends in the middle of
  // it, which the loader's own reason ("'0x' is not a valid integer value") does not say.
  // (A binary or UTF-16 file is named as such instead.)
  const bool lastLine = lineIndex == lines.Count() - 1;
  const bool text =
      ExamineHexFileText(std::string_view(bytes.Data(), bytes.Size())).NotHexTextAdvice().empty();
  if (lastLine && text && bytes.Size() > 0 && bytes.Data()[bytes.Size() - 1] != '\n' &&
      bytes.Data()[bytes.Size() - 1] != '\r') {
    const std::string cut =
        "the file ends in the middle of this line: it looks cut short (an interrupted copy or "
        "download); get it again";
    failure.hint = failure.hint.empty() ? cut : cut + "; " + failure.hint;
  }
  return failure;
}

// The file could not be read, in the system's words.
Failure UnreadableFile(const std::string& fileName, rtl::ReadResult result,
                       const std::string& why) {
  const bool opened = result == rtl::ReadResult::CannotRead;
  std::string message = opened ? "the file cannot be read" : "the file cannot be opened";
  if (!why.empty()) message += ": " + why;
  return FileFailure(fileName, opened ? "cannot-read" : "cannot-open", message);
}

// The loader said only that it could not open or read the file: ask the system why.
Failure WhyLoaderCouldNotRead(const std::string& fileName, rtl::ReadResult what) {
  rtl::TextBuffer bytes;
  std::string why;
  const rtl::ReadResult again = rtl::ReadWholeFile(fileName, bytes, &why);
  return UnreadableFile(fileName, again == rtl::ReadResult::Ok ? what : again, why);
}

// A firmware file is read to its end, and most commands read it more than once (the
// loader, then the analysis, the digest or the reason for a refusal): a device would be
// read without end (/dev/zero, or a disk named in place of the file), and a pipe gives its
// bytes to the first reading only. Refused before any reading.
std::optional<Failure> RefuseInput(const std::string& fileName, bool readOnce) {
  const rtl::NameKind kind = rtl::KindOfFile(fileName);
  if (kind == rtl::NameKind::Device)
    return FileFailure(fileName, "not-a-file",
                       "the file cannot be read: it is a device, not a firmware file");
  if (kind == rtl::NameKind::Pipe && !readOnce)
    return FileFailure(fileName, "not-a-file",
                       "the file cannot be read: it is a pipe, and updatefw reads a firmware "
                       "file more than once; save it to a file first");
  return std::nullopt;
}

}  // namespace

FirmwareLoad LoadFirmwareFile(const std::string& fileName, TStrings* log) {
  if (auto refused = RefuseInput(fileName, false)) {
    FirmwareLoad load;
    load.failure = refused;
    return load;
  }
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
    if (loaded) {
      load.blocks = &FwBlocks;
      load.image = FwImage;
    } else {
      load.failure = RefusalFailure(fileName, gLineBeingParsed, nullptr);
    }
  } catch (const EConvertError& error) {
    load.lineCount = gLineCount;
    load.failure = RefusalFailure(fileName, gLineBeingParsed, &error.Message());
  } catch (const EFOpenError&) {
    load.failure = WhyLoaderCouldNotRead(fileName, rtl::ReadResult::CannotOpen);
  } catch (const EReadError&) {
    load.failure = WhyLoaderCouldNotRead(fileName, rtl::ReadResult::CannotRead);
  }
  return load;
}

void TouchLoaderBuffers() {
  std::memset(FwBlocks, 0, sizeof FwBlocks);
  std::memset(FwImage, 0, sizeof FwImage);
}

void KeepLargeBuffersForReuse() {
#if defined(__GLIBC__)
  // Up to glibc's largest threshold (32 MiB on 64 bits): served from the heap, not mapped
  // apart; and the heap's top is not trimmed back below 64 MiB.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

std::optional<Failure> ReadFileBytes(const std::string& fileName, rtl::TextBuffer& bytes) {
  bytes.Clear();
  if (auto refused = RefuseInput(fileName, true)) return refused;
  std::string why;
  const rtl::ReadResult result = rtl::ReadWholeFile(fileName, bytes, &why);
  if (result == rtl::ReadResult::Ok) return std::nullopt;
  return UnreadableFile(fileName, result, why);
}

std::string RelocationAdvice(const std::string& fileName, std::string_view text) {
  const std::optional<uint64_t> base = LinkedBase(text);
  if (!base) return std::string();
  const std::string address = HexNumber(*base, 8);
  // Offered only when the moved file converts: else the advice would lead to a refusal.
  if (!ReadHexStrictly(text, -static_cast<int64_t>(*base)).ok) return std::string();
  return "all data lies at " + address + " and above, as if linked for base " + address +
         ": updatefw convert " + fileName + " OUT --base " + address + " moves it to offset 0";
}

std::string RelocationAdvice(const std::string& fileName) {
  rtl::TextBuffer bytes;
  if (rtl::ReadWholeFile(fileName, bytes) != rtl::ReadResult::Ok) return std::string();
  return RelocationAdvice(fileName, std::string_view(bytes.Data(), bytes.Size()));
}

Json WarningJson(const HexWarning& warning) {
  Json object;
  object["kind"] = WarningKindName(warning.kind);
  object["message"] = warning.message;
  if (warning.count > 0) object["count"] = warning.count;
  if (warning.line > 0) object["line"] = warning.line;
  if (warning.column > 0) object["column"] = warning.column;
  if (warning.firstLine > 0) object["first_line"] = warning.firstLine;
  if (warning.bank >= 0) object["bank"] = warning.bank;
  if (warning.kind == HexWarning::Kind::BankSelectCutShort ||
      warning.kind == HexWarning::Kind::BankSelectHighBits ||
      warning.kind == HexWarning::Kind::LinkedForAnotherBase) {
    object["value"] = warning.value;
  }
  if (warning.kind == HexWarning::Kind::ByteWrittenTwice) object["offset"] = warning.offset;
  return object;
}

void WriteTextWarnings(CliStreams& io, const std::vector<HexWarning>& warnings) {
  for (const HexWarning& warning : warnings)
    io.err << "updatefw: warning: " << warning.message << '\n';
}

}  // namespace cli

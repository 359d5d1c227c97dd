// updatefw convert IN OUT [--record-size 16|32] [--json]: reads any Intel HEX file
// strictly and writes the same image as a file the loader takes. OUT appears only
// once the loader has loaded it to that image; until then it is a temporary file
// beside it, removed on any failure, so IN and an old OUT stay as they were.
#include <cstring>
#include <memory>

#include "cli/Commands.h"
#include "cli/FirmwareFile.h"
#include "firmware/HexConvert.h"
#include "firmware/NumberText.h"
#include "firmware/Sha256.h"
#include "firmware/uCmd.h"
#include "platform/rtl/FileSystem.h"

namespace cli {
namespace {

struct ConvertOptions {
  std::string input;
  std::string output;
  int recordSize = 16;
  bool json = false;
};

// A new file beside `name` that no other file has the name of. Result: its name, or
// empty when none could be made.
std::string CreateTemporaryBeside(const std::string& name, rtl::FileHandle& file) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = name + ".tmp" + std::to_string(attempt);
    file = rtl::CreateNewFileForWriting(candidate);
    if (file != rtl::kNoFile) return candidate;
  }
  return std::string();
}

Failure CannotWrite(const std::string& output) {
  return FileFailure(output, "cannot-write", "OUT cannot be written");
}

int RunConvert(const ConvertOptions& options, CliStreams& io) {
  Output output(io, "convert", options.json);
  if (rtl::NamesSameFile(options.input, options.output)) {
    return output.Fail(FileFailure(options.output, "same-file", "OUT is the input file; give another name for OUT",
                                   ExitCode::Usage));
  }

  StrictHexImage read;
  {
    rtl::TextBuffer bytes;
    if (auto failure = ReadFileBytes(options.input, bytes)) return output.Fail(*failure);
    read = ReadHexStrictly(std::move(bytes));
  }
  if (!read.ok) {
    Failure failure;
    failure.code = ExitCode::HexRefused;
    failure.kind = read.error.kind;
    failure.message = read.error.reason;
    failure.file = options.input;
    failure.line = read.error.line;
    failure.column = read.error.column;
    failure.otherLine = read.error.otherLine;
    failure.text = PrintableLine(read.error.text);
    return output.Fail(failure);
  }
  for (const StrictHexNote& note : read.notes) output.Note(note.message);

  rtl::FileHandle file = rtl::kNoFile;
  const std::string temporary = CreateTemporaryBeside(options.output, file);
  if (temporary.empty()) return output.Fail(CannotWrite(options.output));
  std::size_t outputSize = 0;
  const bool written = WriteLoaderHex(*read.image, static_cast<std::size_t>(options.recordSize),
                                      [file, &outputSize](std::string_view piece) {
                                        outputSize += piece.size();
                                        return rtl::WriteAll(file, piece.data(), piece.size());
                                      });
  rtl::CloseFile(file);
  if (!written) {
    rtl::RemoveFileNamed(temporary);
    return output.Fail(CannotWrite(options.output));
  }

  // The proof: the loader itself takes the file and makes the image meant.
  const FirmwareLoad check = LoadFirmwareFile(temporary);
  if (check.failure || std::memcmp(FwImage, read.image->Bytes(), kImageSize) != 0) {
    rtl::RemoveFileNamed(temporary);
    Failure failure = FileFailure(options.output, "check-failed",
                                  "the written file does not load to the image read from IN; nothing was written",
                                  ExitCode::Internal);
    return output.Fail(failure);
  }
  if (!rtl::RenameReplacing(temporary, options.output)) {
    rtl::RemoveFileNamed(temporary);
    return output.Fail(CannotWrite(options.output));
  }

  std::vector<int> banks;
  for (int b = 0; b < kBankCount; ++b) {
    const auto start = static_cast<uint32_t>(static_cast<std::size_t>(b) * kBankSize);
    if (read.image->CountSet(start, start + static_cast<uint32_t>(kBankSize)) > 0) banks.push_back(b);
  }
  const std::size_t records = static_cast<std::size_t>(check.lineCount) - banks.size() - 1;
  const std::string imageDigest = ToHex(Sha256::Of(FwImage, kImageSize));

  if (output.Json()) {
    Json result;
    result["type"] = "convert";
    result["input"] = options.input;
    result["output"] = options.output;
    result["record_size"] = options.recordSize;
    result["bytes_set"] = read.bytesSet;
    result["banks"] = banks;
    result["records"] = records;
    result["output_size"] = outputSize;
    result["image_sha256"] = imageDigest;
    Json notes = Json::array();
    for (const StrictHexNote& note : read.notes) {
      Json object;
      if (note.line > 0) object["line"] = note.line;
      object["message"] = note.message;
      notes.push_back(std::move(object));
    }
    result["notes"] = std::move(notes);
    output.Write(result);
    return static_cast<int>(ExitCode::Success);
  }
  output.Text() << "converted " << options.input << " to " << options.output << ": " << GroupedNumber(read.bytesSet)
                << " bytes in " << banks.size() << (banks.size() == 1 ? " bank, " : " banks, ") << GroupedNumber(records)
                << (records == 1 ? " data record" : " data records") << " of up to " << options.recordSize
                << " bytes; the loader loads it to the same image\n"
                << "image sha256 " << imageDigest << '\n';
  return output.Finish(ExitCode::Success);
}

}  // namespace

void AddConvertCommand(CLI::App& program, CommandRun& selected) {
  auto options = std::make_shared<ConvertOptions>();
  CLI::App* command = program.add_subcommand(
      "convert", "Read any Intel HEX file IN strictly and write its image to OUT as a file the loader takes");
  command->add_option("IN", options->input, "Intel HEX file to read (record types 00 to 05)")->required();
  command->add_option("OUT", options->output, "HEX file to write (replaced only when the conversion succeeds)")->required();
  command->add_option("-r,--record-size", options->recordSize, "Data bytes per record written: 16 or 32")
      ->transform(WholeNumberOneOf({16, 32}))
      ->capture_default_str();
  command->add_flag("-j,--json", options->json, "Write one JSON object (JSON Lines) instead of text");
  command->callback([options, &selected] { selected = [options](CliStreams& io) { return RunConvert(*options, io); }; });
}

}  // namespace cli

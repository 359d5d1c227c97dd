// updatefw inspect FILE [--json]: the loader's verdict on a firmware file, what it
// puts in each bank and download block, warnings, and digests.
#include <cstdio>
#include <future>
#include <memory>
#include <optional>

#include "cli/Commands.h"
#include "cli/FirmwareFile.h"
#include "firmware/Crc32.h"
#include "firmware/HexAnalysis.h"
#include "firmware/HexConvert.h"
#include "firmware/Sha256.h"
#include "firmware/uCmd.h"
#include "platform/vcl/Classes.h"
#include "text/NumberText.h"

namespace cli {
namespace {

// The command line's values; they are filled while parsing and read only when the command runs.
struct InspectOptions {
  std::string file;
  bool json = false;
};

std::string Crc32Text(const uint8_t* data, std::size_t size) {
  return Hex(Crc32(data, size), 8, HexCase::Lower);
}

// The file read a second time, for its digest and the analysis: none of it touches
// the loader's buffers, so it runs beside the load on a thread of its own.
struct SecondReading {
  std::optional<Failure> failure;
  std::size_t fileSize = 0;
  std::string fileDigest;
  std::unique_ptr<HexAnalysis> analysis;
  std::vector<HexWarning> warnings;  // the analysis's, and one of a file linked elsewhere
};

// Runs on the second thread and hands everything back by value. A file that cannot be read ends it
// early, with failure set and analysis still null, so a caller must look at failure before it uses
// the rest.
SecondReading ReadAgain(const std::string& fileName) {
  SecondReading reading;
  rtl::TextBuffer bytes;
  reading.failure = ReadFileBytes(fileName, bytes);
  if (reading.failure) return reading;
  // Size, digest, text examination and base all have to be taken before TakeText below: it takes
  // over the buffer that whole points into.
  reading.fileSize = bytes.Size();
  reading.fileDigest = ToHex(Sha256::Of(bytes.Data(), bytes.Size()));
  const std::string_view whole(bytes.Data(), bytes.Size());
  const HexFileText text = ExamineHexFileText(whole);
  // The loader takes the low 8 bits of a type-04 value: data linked at 0x08000000
  // loads to bank 0 and up, but whether it is meant so only its base tells.
  HexWarning linked;
  linked.kind = HexWarning::Kind::LinkedForAnotherBase;
  linked.message = RelocationAdvice(fileName, whole);
  if (const std::optional<uint64_t> base = LinkedBase(whole))
    linked.value = static_cast<uint32_t>(*base);
  TStringList lines;
  lines.TakeText(std::move(bytes));
  reading.analysis = std::make_unique<HexAnalysis>(lines, text);
  reading.warnings = reading.analysis->Warnings();
  // An empty message means there is no advice to give, so the warning is added only when
  // RelocationAdvice had something to say. It comes after the analysis's own warnings.
  if (!linked.message.empty()) reading.warnings.push_back(linked);
  return reading;
}

// Loads the file on this thread while ReadAgain reads it on another, then builds one report that
// both output forms draw on. A file that cannot be read ends the command with an error alone; a
// file the loader refuses is still a result, shown with its size, line count and digest and ending
// in the refusal's exit code.
int RunInspect(const InspectOptions& options, CliStreams& io) {
  Output output(io, "inspect", options.json);
  // With launch::async the reading starts at once on its own thread; the default policy could put
  // it off until get().
  std::future<SecondReading> second = std::async(std::launch::async, ReadAgain, options.file);
  const FirmwareLoad load = LoadFirmwareFile(options.file);
  // Waits for the other thread before any return, so both outcomes are known when the checks below
  // choose which failure to show.
  SecondReading again = second.get();
  // Only a file error stops here. A refusal passes on, and loaded becomes false for the rest of
  // the function.
  if (load.failure && load.failure->code == ExitCode::FileError) return output.Fail(*load.failure);
  if (again.failure) return output.Fail(*again.failure);
  const std::string& fileDigest = again.fileDigest;
  const std::size_t fileSize = again.fileSize;
  const bool loaded = !load.failure;
  // Not null from here on, since ReadAgain leaves it unset only together with a failure.
  const HexAnalysis* analysis = again.analysis.get();

  Json report;
  report["type"] = "inspect";
  report["file"] = options.file;
  report["size"] = fileSize;
  report["lines"] = load.lineCount;
  report["verdict"] = loaded ? "loaded" : "refused";
  // The bank map, warnings and image digests exist only for a loaded file. After a refusal the
  // report has the error and the file's digest instead.
  if (loaded) {
    Json banks = Json::array();
    for (int b = 0; b < kBankCount; ++b) {
      const BankUsage& usage = analysis->Banks()[static_cast<std::size_t>(b)];
      // The byte counts come from the second reading's analysis, the checksum from the block the
      // loader built.
      banks.push_back({{"bank", b},
                       {"bytes_set", usage.bytesSet},
                       {"block_bytes_set", usage.blockBytesSet},
                       {"block_crc32", Crc32Text((*load.blocks)[b], kBlockSize)}});
    }
    report["banks"] = std::move(banks);
    Json warnings = Json::array();
    for (const HexWarning& warning : again.warnings) warnings.push_back(WarningJson(warning));
    report["warnings"] = std::move(warnings);
    // Three digests for three stages: the file's bytes, the whole image, and the blocks that are
    // sent. Two files that differ only in how their lines are laid out can differ in the first and
    // agree in the others.
    report["sha256"] = {{"file", fileDigest},
                        {"image", ToHex(Sha256::Of(load.image, kImageSize))},
                        {"sent", ToHex(Sha256::Of(*load.blocks, sizeof *load.blocks))}};
  } else {
    report["error"] = load.failure->ToJson();
    report["sha256"] = {{"file", fileDigest}};
  }

  const ExitCode code = loaded ? ExitCode::Success : load.failure->code;
  if (output.Json()) {
    // A refusal is already in the report under "error", so this one object is the whole output and
    // Fail is not called, which would write a second one.
    output.Write(report);
    return static_cast<int>(code);
  }

  std::ostream& out = output.Text();
  out << "file      " << options.file << '\n';
  out << "size      " << Counted(fileSize, "byte", "bytes") << ", "
      << Counted(static_cast<uint64_t>(load.lineCount), "line", "lines") << '\n';
  if (loaded) {
    out << "verdict   loaded: the loader takes every line\n\n";
    out << "bank  bytes set  in block  block crc32\n";
    // The rows are read back from the report, so that text and JSON cannot show different numbers.
    for (const Json& bank : report["banks"]) {
      // The widths 4, 9, 8 and 8 with three gaps of 2 and the line end make 36 characters, well
      // within the array.
      char row[80];
      std::snprintf(row, sizeof row, "%4d  %9s  %8s  %s\n", bank["bank"].get<int>(),
                    GroupedNumber(bank["bytes_set"].get<uint64_t>()).c_str(),
                    GroupedNumber(bank["block_bytes_set"].get<uint64_t>()).c_str(),
                    bank["block_crc32"].get<std::string>().c_str());
      out << row;
    }
    out << '\n';
    if (again.warnings.empty()) {
      out << "warnings  none\n";
    } else {
      out << "warnings\n";
      for (const HexWarning& warning : again.warnings) out << "  " << warning.message << '\n';
    }
    out << "sha256\n";
    out << "  file    " << fileDigest << '\n';
    out << "  image   " << report["sha256"]["image"].get<std::string>() << "  (2 MiB, 32 banks)\n";
    out << "  sent    " << report["sha256"]["sent"].get<std::string>()
        << "  (the 32 download blocks, 128 KiB)\n";
  } else {
    // The verdict is the result; why, is the error, on the error stream.
    out << "verdict   refused at line " << load.failure->line << '\n';
    out << "sha256    " << fileDigest << "  (the file)\n";
    return output.Fail(*load.failure);
  }
  return output.Finish(code);
}

}  // namespace

// Parsing only stores the run in selected; the caller starts it later with its streams. The
// options are shared because the parser writes to them and the stored run reads them after this
// function has returned.
void AddInspectCommand(CLI::App& program, CommandRun& selected) {
  auto options = std::make_shared<InspectOptions>();
  CLI::App* command = program.add_subcommand(
      "inspect",
      "Load FILE as the updater does and show the verdict, the bank map, warnings and digests");
  command->add_option("FILE", options->file, "Intel HEX firmware file")
      ->required()
      ->check(NamesAFile());
  command->add_flag("-j,--json", options->json,
                    "Write one JSON object (JSON Lines) instead of text");
  command->callback([options, &selected] {
    selected = [options](CliStreams& io) { return RunInspect(*options, io); };
  });
}

}  // namespace cli

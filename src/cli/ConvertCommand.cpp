// updatefw convert IN OUT [--record-size 16|32] [--offset DELTA | --base ADDR] [--json]:
// reads any Intel HEX file strictly, every address moved by DELTA (or -ADDR), and
// writes the same image as a file the loader takes. OUT appears only
// once the loader has loaded it to that image; until then it is a temporary file
// beside it, removed on any failure, so IN and an old OUT stay as they were.
#include <cstring>
#include <future>
#include <memory>
#include <optional>

#include "cli/Commands.h"
#include "cli/FirmwareFile.h"
#include "firmware/HexConvert.h"
#include "firmware/Sha256.h"
#include "firmware/uCmd.h"
#include "platform/rtl/FileSystem.h"
#include "text/NumberText.h"

namespace cli {
namespace {

struct ConvertOptions {
  std::string input;
  std::string output;
  int recordSize = 16;
  std::string offset;          // --offset DELTA, as given: signed
  std::string base;            // --base ADDR: the address that becomes image offset 0
  std::string format = "hex";  // hex, image (the loader's 2 MiB image), blocks (as sent)
  std::string binaryAt;        // --binary-at ADDR: IN is a raw binary, its first byte there
  std::string fill;            // --fill BYTE: for the unset bytes of the download blocks
  bool json = false;
};

// A number as a linker script or objcopy writes it: decimal or 0x hex, with a sign
// where `signedValue`. Result: the value, or nothing when the text is no such number
// or too large to be an address (beyond 32 bits).
std::optional<int64_t> ParseAddress(const std::string& text, bool signedValue) {
  std::size_t at = 0;
  bool negative = false;
  if (signedValue && at < text.size() && (text[at] == '-' || text[at] == '+'))
    negative = text[at++] == '-';
  int radix = 10;
  if (text.size() - at > 2 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
    radix = 16;
    at += 2;
  }
  if (at >= text.size()) return std::nullopt;
  uint64_t value = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (radix == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (radix == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * static_cast<unsigned>(radix) + digit;
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

CLI::Validator AddressText(bool signedValue) {
  return CLI::Validator(
      [signedValue](std::string& text) {
        return ParseAddress(text, signedValue)
                   ? std::string()
                   : text + " is not " +
                         (signedValue ? "a signed number (-0x08000000, 4096)"
                                      : "an address (0x08000000, 4096)") +
                         " of at most 32 bits";
      },
      "");
}

// What is added to every address: --offset as given, or minus --base.
int64_t MoveOf(const ConvertOptions& options) {
  if (!options.offset.empty()) return *ParseAddress(options.offset, true);
  if (!options.base.empty()) return -*ParseAddress(options.base, false);
  return 0;
}

// A new file beside `name` that no other file has the name of. Result: its name, or
// empty when none could be made, with the system's reason in `why`.
std::string CreateTemporaryBeside(const std::string& name, rtl::FileHandle& file,
                                  std::string& why) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = name + ".tmp" + std::to_string(attempt);
    file = rtl::CreateNewFileForWriting(candidate, &why);
    if (file != rtl::kNoFile) return candidate;
    if (rtl::KindOfName(candidate) == rtl::NameKind::Missing)
      break;  // not taken: the folder refuses
  }
  return std::string();
}

// Writes `size` bytes to a new temporary file beside `name` and reads them back.
// Result: its name when it holds exactly those bytes; else empty (nothing is left
// behind), with the system's reason in `why` where there is one.
std::string WriteCheckedBeside(const std::string& name, const uint8_t* data, std::size_t size,
                               std::string& why) {
  rtl::FileHandle file = rtl::kNoFile;
  const std::string temporary = CreateTemporaryBeside(name, file, why);
  if (temporary.empty()) return temporary;
  const bool written = rtl::WriteAll(file, data, size, &why);
  rtl::CloseFile(file);
  rtl::TextBuffer back;
  if (!written || ReadFileBytes(temporary, back) || back.Size() != size ||
      std::memcmp(back.Data(), data, size) != 0) {
    rtl::RemoveFileNamed(temporary);
    if (written && why.empty()) why = "the file written does not read back as written";
    return std::string();
  }
  return temporary;
}

Failure CannotWrite(const std::string& output, const std::string& why) {
  return FileFailure(output, "cannot-write",
                     why.empty() ? "OUT cannot be written" : "OUT cannot be written: " + why);
}

// OUT is replaced by a regular file only where one is, or nothing is. A directory, a
// device node or a FIFO under that name is refused: renaming over it would replace
// the node itself (as root even /dev/null). A symbolic link is replaced as a link,
// like any name, and what it points to is left alone: following it would write
// wherever the link leads, outside the folder named. But a link to a device or a pipe,
// or into /proc (a process's open files: /dev/stdout -> /proc/self/fd/1, whatever fd 1
// is), is a way of naming that device or stream: replacing it would take the name from
// the system (as root, /dev/stdout for every program), so it is refused as the device
// would be. Result: the refusal, if any.
std::optional<Failure> RefuseOutput(const std::string& output, rtl::NameKind& kind) {
  std::string why;
  kind = rtl::KindOfName(output, &why);
  switch (kind) {
    case rtl::NameKind::Missing:
    case rtl::NameKind::RegularFile: return std::nullopt;
    case rtl::NameKind::SymbolicLink: {
      const rtl::NameKind target = rtl::KindOfFile(output);
      const bool intoProc = rtl::LinkTarget(output).rfind("/proc/", 0) == 0;
      if (target != rtl::NameKind::Device && target != rtl::NameKind::Pipe && !intoProc)
        return std::nullopt;
      return FileFailure(output, "not-a-file",
                         std::string("OUT is a symbolic link to ") +
                             (intoProc ? "a process's open file" : rtl::NameKindText(target)) +
                             ", not a regular file; nothing was written");
    }
    case rtl::NameKind::Unknown: return CannotWrite(output, why);
    case rtl::NameKind::Directory:
    case rtl::NameKind::Device:
    case rtl::NameKind::Pipe: break;
  }
  return FileFailure(output, "not-a-file",
                     std::string("OUT is ") + rtl::NameKindText(kind) +
                         ", not a regular file; nothing was written");
}

// A binary placed at a microcontroller's flash (--binary-at 0x08000000) without the
// move back: the same advice as for a HEX file linked there, when the binary fits the
// 2 MiB from the multiple of 2 MiB below its address.
std::string BinaryRelocationAdvice(const ConvertOptions& options, std::size_t size) {
  const auto at = static_cast<uint64_t>(*ParseAddress(options.binaryAt, false));
  const uint64_t base = at & ~uint64_t{kImageSize - 1};
  if (at < kImageSize || at + size - base > kImageSize) return std::string();
  const std::string address = HexNumber(base, 8);
  return "the binary lies at " + address + " and above, as if linked for base " + address +
         ": updatefw convert " + options.input + " OUT --binary-at " + options.binaryAt +
         " --base " + address + " moves it to offset 0";
}

// True when some byte set lies in one of the 32 download blocks.
bool AnyByteInTheBlocks(const ImageMap& image) {
  for (int bank = 0; bank < kBankCount; ++bank) {
    const auto start =
        static_cast<uint32_t>(static_cast<std::size_t>(bank) * kBankSize + kBlockOffsetInBank);
    if (image.CountSet(start, start + static_cast<uint32_t>(kBlockSize)) > 0) return true;
  }
  return false;
}

int RunConvert(const ConvertOptions& options, CliStreams& io) {
  KeepLargeBuffersForReuse();
  Output output(io, "convert", options.json);
  if (rtl::NamesSameFile(options.input, options.output)) {
    return output.Fail(FileFailure(options.output, "same-file",
                                   "OUT is the input file; give another name for OUT",
                                   ExitCode::Usage));
  }
  rtl::NameKind outputKind = rtl::NameKind::Missing;
  if (auto refusal = RefuseOutput(options.output, outputKind)) return output.Fail(*refusal);
  const std::string linkTarget =
      outputKind == rtl::NameKind::SymbolicLink ? rtl::LinkTarget(options.output) : "";

  StrictHexImage read;
  std::size_t inputSize = 0;
  {
    rtl::TextBuffer bytes;
    if (auto failure = ReadFileBytes(options.input, bytes)) return output.Fail(*failure);
    inputSize = bytes.Size();
    if (!options.binaryAt.empty()) {
      read = PlaceBinary(std::string_view(bytes.Data(), bytes.Size()),
                         *ParseAddress(options.binaryAt, false) + MoveOf(options));
    } else {
      read = ReadHexStrictly(std::move(bytes), MoveOf(options));
    }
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
    if (options.binaryAt.empty()) failure.hint = read.text.NotHexTextAdvice();
    if (failure.hint.empty() && options.binaryAt.empty() && read.error.kind == "outside-image" &&
        MoveOf(options) == 0)
      failure.hint = RelocationAdvice(options.input);
    if (!options.binaryAt.empty() && MoveOf(options) == 0)
      failure.hint = BinaryRelocationAdvice(options, inputSize);
    return output.Fail(failure);
  }
  if (!options.fill.empty()) {
    const auto fill = static_cast<uint8_t>(*ParseAddress(options.fill, false));
    const std::size_t filled = FillBlocks(*read.image, fill);
    read.bytesSet += filled;
    read.notes.push_back({0, Counted(filled, "unset byte", "unset bytes") +
                                 " of the download blocks filled with " + HexNumber(fill, 2)});
  }
  std::vector<StrictHexNote> notes = read.notes;
  if (!AnyByteInTheBlocks(*read.image)) {
    notes.push_back({0,
                     "no byte lies in a download block (bank offsets 0xF000 to 0xFFFF), the "
                     "only bytes an update sends: the device would get zeros only; updatefw "
                     "inspect OUT says where the data lies"});
  }
  for (const StrictHexNote& note : notes) output.Note(note.message);
  // On a thread of its own, beside the writing of the HEX file: first the loader's
  // buffers are mapped (TouchLoaderBuffers; the check's load below waits for it, and its
  // own clearing then finds them mapped), then the image's digest is taken (it reads
  // nothing the others write). The digest is reported only once the loader has made the
  // very same image of the file written (SameAs below): it is the loader's image's too.
  const ImageMap& strictImage = *read.image;
  std::promise<void> touchedPromise;
  std::future<void> touched = touchedPromise.get_future();
  std::future<Sha256Digest> digest =
      std::async(std::launch::async, [&strictImage, &touchedPromise] {
        TouchLoaderBuffers();
        touchedPromise.set_value();
        return strictImage.Digest();
      });

  rtl::FileHandle file = rtl::kNoFile;
  std::string why;
  std::string temporary = CreateTemporaryBeside(options.output, file, why);
  if (temporary.empty()) return output.Fail(CannotWrite(options.output, why));
  std::size_t outputSize = 0;
  const bool written =
      WriteLoaderHex(*read.image, static_cast<std::size_t>(options.recordSize),
                     [file, &outputSize, &why](std::string_view piece) {
                       outputSize += piece.size();
                       return rtl::WriteAll(file, piece.data(), piece.size(), &why);
                     });
  rtl::CloseFile(file);
  if (!written) {
    rtl::RemoveFileNamed(temporary);
    return output.Fail(CannotWrite(options.output, why));
  }

  // The proof: the loader itself takes the file and makes the image meant.
  touched.wait();
  const FirmwareLoad check = LoadFirmwareFile(temporary);
  if (check.failure || !read.image->SameAs(check.image)) {
    rtl::RemoveFileNamed(temporary);
    Failure failure =
        FileFailure(options.output, "check-failed",
                    "the written file does not load to the image read from IN; nothing was written",
                    ExitCode::Internal);
    return output.Fail(failure);
  }
  // The binary forms are the loader's own bytes of the file just proved: its image,
  // or its blocks as the update sends them. Written beside OUT too, read back, compared.
  if (options.format != "hex") {
    const bool image = options.format == "image";
    const uint8_t* data = image ? check.image : (*check.blocks)[0];
    const std::size_t size = image ? kImageSize : sizeof *check.blocks;
    rtl::RemoveFileNamed(temporary);
    std::string binaryWhy;
    const std::string binary = WriteCheckedBeside(options.output, data, size, binaryWhy);
    if (binary.empty()) return output.Fail(CannotWrite(options.output, binaryWhy));
    temporary = binary;
    outputSize = size;
  }
  // Once more just before the rename: a node may have taken the name meanwhile.
  if (auto refusal = RefuseOutput(options.output, outputKind)) {
    rtl::RemoveFileNamed(temporary);
    return output.Fail(*refusal);
  }
  if (!rtl::RenameReplacing(temporary, options.output, &why)) {
    rtl::RemoveFileNamed(temporary);
    return output.Fail(CannotWrite(options.output, why));
  }
  if (outputKind == rtl::NameKind::SymbolicLink) {
    notes.push_back(
        {0, "OUT was a symbolic link" + (linkTarget.empty() ? std::string() : " to " + linkTarget) +
                "; it is replaced by the file written, and what it pointed to is unchanged"});
    output.Note(notes.back().message);
  }

  std::vector<int> banks;
  for (int b = 0; b < kBankCount; ++b) {
    const auto start = static_cast<uint32_t>(static_cast<std::size_t>(b) * kBankSize);
    if (read.image->CountSet(start, start + static_cast<uint32_t>(kBankSize)) > 0)
      banks.push_back(b);
  }
  // Data records written: none in a binary OUT.
  const std::size_t records =
      options.format != "hex" ? 0 : static_cast<std::size_t>(check.lineCount) - banks.size() - 1;
  const std::string imageDigest = ToHex(digest.get());

  if (output.Json()) {
    Json result;
    result["type"] = "convert";
    result["input"] = options.input;
    result["output"] = options.output;
    result["output_format"] = options.format;
    result["record_size"] = options.recordSize;
    result["offset"] = MoveOf(options);
    result["bytes_set"] = read.bytesSet;
    result["banks"] = banks;
    result["records"] = records;
    result["output_size"] = outputSize;
    result["image_sha256"] = imageDigest;
    Json noteObjects = Json::array();
    for (const StrictHexNote& note : notes) {
      Json object;
      if (note.line > 0) object["line"] = note.line;
      object["message"] = note.message;
      noteObjects.push_back(std::move(object));
    }
    result["notes"] = std::move(noteObjects);
    output.Write(result);
    return static_cast<int>(ExitCode::Success);
  }
  std::ostream& out = output.Text();
  out << "converted " << options.input << " to " << options.output << ": "
      << Counted(read.bytesSet, "byte", "bytes") << " in "
      << Counted(banks.size(), "bank", "banks");
  if (options.format == "hex") {
    out << ", " << Counted(records, "data record", "data records") << " of up to "
        << options.recordSize << " bytes; the loader loads it to the same image\n";
  } else if (options.format == "image") {
    out << "; OUT is the 2 MiB image the loader makes of it (unset bytes 0x00)\n";
  } else {
    out << "; OUT is the 32 download blocks in bank order (128 KiB), as they are sent\n";
  }
  out << "image sha256 " << imageDigest << '\n';
  return output.Finish(ExitCode::Success);
}

}  // namespace

void AddConvertCommand(CLI::App& program, CommandRun& selected) {
  auto options = std::make_shared<ConvertOptions>();
  CLI::App* command = program.add_subcommand(
      "convert",
      "Read any Intel HEX file (or a raw binary) IN strictly and write its image to OUT as a file "
      "the loader takes, as the image, or as the blocks sent");
  command
      ->add_option(
          "IN", options->input,
          "Intel HEX file to read (record types 00 to 05), or a raw binary with --binary-at")
      ->required()
      ->check(NamesAFile());
  command
      ->add_option("OUT", options->output,
                   "File to write, as --output-format says (replaced only when the conversion "
                   "succeeds)")
      ->required()
      ->check(NamesAFile());
  command
      ->add_option("-r,--record-size", options->recordSize,
                   "Data bytes per record written: 16 or 32")
      ->transform(WholeNumberOneOf({16, 32}))
      ->capture_default_str();
  command
      ->add_option("-O,--output-format", options->format,
                   "What OUT holds: hex (a HEX file the loader takes), image (the 2 MiB image "
                   "the loader makes, unset bytes 0x00, as objcopy -O binary --gap-fill 0 padded "
                   "to 2 MiB), blocks (the 32 download blocks in bank order, 128 KiB, as sent)")
      ->check(CLI::IsMember({"hex", "image", "blocks"}))
      ->capture_default_str();
  CLI::Option* offset =
      command
          ->add_option("--offset", options->offset,
                       "Add DELTA to every address before it is placed (signed, decimal or 0x "
                       "hex: --offset=-0x08000000); data outside the 2 MiB image after the move "
                       "is refused")
          ->check(AddressText(true))
          ->type_name("DELTA")
          ->allow_extra_args(false);
  command
      ->add_option("--base", options->base,
                   "ADDR becomes image offset 0: the same as --offset=-ADDR (for data linked "
                   "at 0x08000000, --base 0x08000000)")
      ->check(AddressText(false))
      ->type_name("ADDR")
      ->excludes(offset);
  command
      ->add_option("--binary-at", options->binaryAt,
                   "IN is a raw binary (a .bin of the build), not HEX: its first byte is at ADDR "
                   "(as objcopy -I binary --change-addresses ADDR); --offset and --base move it "
                   "as they move a HEX file's data")
      ->check(AddressText(false))
      ->type_name("ADDR");
  command
      ->add_option("--fill", options->fill,
                   "Set the bytes of the 32 download blocks that IN leaves unset to BYTE "
                   "(0xFF for erased flash); without it they stay unset, and the loader's "
                   "image and the data sent have 0x00 there")
      ->check(CLI::Validator(
          [](std::string& text) {
            const std::optional<int64_t> value = ParseAddress(text, false);
            return value && *value <= 0xFF ? std::string()
                                           : text + " is not a byte (0 to 255, or 0x00 to 0xFF)";
          },
          ""))
      ->type_name("BYTE");
  command->add_flag("-j,--json", options->json,
                    "Write one JSON object (JSON Lines) instead of text");
  command->callback([options, &selected] {
    selected = [options](CliStreams& io) { return RunConvert(*options, io); };
  });
}

}  // namespace cli

// updatefw diff OLD NEW [--json]: what changes on the device between two firmware
// files, both loaded as the updater loads them: per bank, whether its download block
// changes, how many bytes and from where, the CRC-32 before and after; the bytes that
// differ below the blocks (never sent) apart; the SHA-256 of both sent sets.
#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <vector>

#include "cli/Commands.h"
#include "cli/FirmwareFile.h"
#include "firmware/Crc32.h"
#include "firmware/Sha256.h"
#include "firmware/uCmd.h"
#include "text/NumberText.h"

namespace cli {
namespace {

struct DiffOptions {
  std::string oldFile;
  std::string newFile;
  bool json = false;
};

// The loader's result for one file, copied out of its buffers, which the next load reuses.
struct LoadedFirmware {
  std::vector<uint8_t> image;
  std::vector<uint8_t> blocks;  // the 32 download blocks in bank order, as sent
};

LoadedFirmware CopyOut(const FirmwareLoad& load) {
  LoadedFirmware copy;
  copy.image.assign(load.image, load.image + kImageSize);
  const uint8_t* blocks = (*load.blocks)[0];
  copy.blocks.assign(blocks, blocks + kBankCount * kBlockSize);
  return copy;
}

struct BankDiff {
  std::size_t sentBytesDiffer = 0;
  long firstOffset = -1;  // in the block; -1 when the block is the same
  uint32_t oldCrc = 0;
  uint32_t newCrc = 0;
  std::size_t unsentBytesDiffer = 0;  // bank offsets below the block
};

std::size_t CountDiffering(const uint8_t* a, const uint8_t* b, std::size_t size, long* first) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (a[i] != b[i]) {
      if (count++ == 0 && first) *first = static_cast<long>(i);
    }
  }
  return count;
}

BankDiff CompareBank(const LoadedFirmware& before, const LoadedFirmware& after, int bank) {
  BankDiff diff;
  const std::size_t block = static_cast<std::size_t>(bank) * kBlockSize;
  const uint8_t* oldBlock = before.blocks.data() + block;
  const uint8_t* newBlock = after.blocks.data() + block;
  diff.sentBytesDiffer = CountDiffering(oldBlock, newBlock, kBlockSize, &diff.firstOffset);
  diff.oldCrc = Crc32(oldBlock, kBlockSize);
  diff.newCrc = Crc32(newBlock, kBlockSize);
  const std::size_t bankStart = static_cast<std::size_t>(bank) * kBankSize;
  diff.unsentBytesDiffer = CountDiffering(
      before.image.data() + bankStart, after.image.data() + bankStart, kBlockOffsetInBank, nullptr);
  return diff;
}

std::string CrcText(uint32_t crc) { return Hex(crc, 8, HexCase::Lower); }

int RunDiff(const DiffOptions& options, CliStreams& io) {
  KeepLargeBuffersForReuse();
  Output output(io, "diff", options.json);
  // The loader fills one set of buffers: OLD is copied out before NEW is loaded.
  const FirmwareLoad oldLoad = LoadFirmwareFile(options.oldFile);
  if (oldLoad.failure) return output.Fail(*oldLoad.failure);
  const LoadedFirmware before = CopyOut(oldLoad);
  const FirmwareLoad newLoad = LoadFirmwareFile(options.newFile);
  if (newLoad.failure) return output.Fail(*newLoad.failure);
  const LoadedFirmware after = CopyOut(newLoad);

  std::array<BankDiff, kBankCount> banks;
  std::size_t sentBytes = 0, unsentBytes = 0;
  int blocksChanged = 0;
  for (int b = 0; b < kBankCount; ++b) {
    banks[static_cast<std::size_t>(b)] = CompareBank(before, after, b);
    const BankDiff& bank = banks[static_cast<std::size_t>(b)];
    sentBytes += bank.sentBytesDiffer;
    unsentBytes += bank.unsentBytesDiffer;
    if (bank.sentBytesDiffer > 0) ++blocksChanged;
  }
  const std::string oldSent = ToHex(Sha256::Of(before.blocks.data(), before.blocks.size()));
  const std::string newSent = ToHex(Sha256::Of(after.blocks.data(), after.blocks.size()));
  const ExitCode code = sentBytes == 0 ? ExitCode::Success : ExitCode::SentDataDiffers;

  if (output.Json()) {
    Json bankRows = Json::array();
    for (int b = 0; b < kBankCount; ++b) {
      const BankDiff& bank = banks[static_cast<std::size_t>(b)];
      bankRows.push_back(
          {{"bank", b},
           {"block_changed", bank.sentBytesDiffer > 0},
           {"bytes_differ", bank.sentBytesDiffer},
           {"first_offset", bank.firstOffset < 0 ? Json(nullptr) : Json(bank.firstOffset)},
           {"old_crc32", CrcText(bank.oldCrc)},
           {"new_crc32", CrcText(bank.newCrc)},
           {"unsent_bytes_differ", bank.unsentBytesDiffer}});
    }
    Json report;
    report["type"] = "diff";
    report["old"] = options.oldFile;
    report["new"] = options.newFile;
    report["diff"] = {{"sent_identical", sentBytes == 0},
                      {"blocks_changed", blocksChanged},
                      {"sent_bytes_differ", sentBytes},
                      {"unsent_bytes_differ", unsentBytes},
                      {"banks", std::move(bankRows)},
                      {"sha256", {{"old_sent", oldSent}, {"new_sent", newSent}}}};
    output.Write(report);
    return ExitNumber(code);
  }

  std::ostream& out = output.Text();
  out << "old  " << options.oldFile << '\n';
  out << "new  " << options.newFile << "\n\n";
  out << "bank  block    bytes differ  first at  old crc32  new crc32  differ below 0xF000\n";
  for (int b = 0; b < kBankCount; ++b) {
    const BankDiff& bank = banks[static_cast<std::size_t>(b)];
    // The image offset, as inspect and convert name bytes (and a binary at 0 has it as
    // its file offset); the JSON gives the offset in the block.
    const std::string first =
        bank.firstOffset < 0 ? "-"
                             : HexNumber(static_cast<uint64_t>(b) * kBankSize + kBlockOffsetInBank +
                                             static_cast<uint64_t>(bank.firstOffset),
                                         6);
    char row[120];
    std::snprintf(row, sizeof row, "%4d  %-7s  %12s  %8s  %s   %s   %19s\n", b,
                  bank.sentBytesDiffer > 0 ? "changed" : "same",
                  GroupedNumber(bank.sentBytesDiffer).c_str(), first.c_str(),
                  CrcText(bank.oldCrc).c_str(), CrcText(bank.newCrc).c_str(),
                  GroupedNumber(bank.unsentBytesDiffer).c_str());
    out << row;
  }
  out << '\n';
  if (sentBytes == 0) {
    out << "sent      identical: the device gets the same 32 blocks from both\n";
  } else {
    out << "sent      " << Counted(sentBytes, "byte differs", "bytes differ") << " in "
        << Counted(static_cast<uint64_t>(blocksChanged), "block", "blocks") << " of 32\n";
  }
  out << "not sent  " << Counted(unsentBytes, "byte differs", "bytes differ")
      << " below 0xF000 in the banks (never sent)\n";
  out << "sha256 of the 32 blocks sent\n";
  out << "  old     " << oldSent << '\n';
  out << "  new     " << newSent << '\n';
  return output.Finish(code);
}

}  // namespace

void AddDiffCommand(CLI::App& program, CommandRun& selected) {
  auto options = std::make_shared<DiffOptions>();
  CLI::App* command = program.add_subcommand(
      "diff",
      "Load OLD and NEW as the updater does and show which download blocks change, bank by bank");
  command->add_option("OLD", options->oldFile, "Intel HEX firmware file: the one before")
      ->required()
      ->check(NamesAFile());
  command->add_option("NEW", options->newFile, "Intel HEX firmware file: the one after")
      ->required()
      ->check(NamesAFile());
  command->add_flag("-j,--json", options->json,
                    "Write one JSON object (JSON Lines) instead of text");
  command->callback([options, &selected] {
    selected = [options](CliStreams& io) { return RunDiff(*options, io); };
  });
}

}  // namespace cli

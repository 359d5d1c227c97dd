#include "firmware/HexAnalysis.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "firmware/HexRecord.h"
#include "firmware/LoaderLineReader.h"
#include "text/NumberText.h"

namespace {

using namespace hexrecord;
using loaderline::kMaxLineLength;
using LoaderReading = loaderline::LineReading;

// Room for the data bytes of any record: a byte count is at most 255.
constexpr std::size_t kMaxDataBytes = 255;

// The analysis's side of the loader's line reader: data bytes go to a buffer of its
// own, never to FwImage, and a field that is not hex, where the loader raises, ends the
// line as refused, the field noted.
struct ScratchLineSink {
  uint8_t* data;
  uint8_t* DataTarget(std::size_t) const { return data; }
  static bool NotHex(std::string_view, std::size_t, std::size_t, unsigned&) { return false; }
};

// One line with `bank` selected, as the loader reads it. Data bytes go to `data`
// (room for kMaxDataBytes).
LoaderReading ReadAsLoader(std::string_view line, unsigned bank, uint8_t* data) {
  ScratchLineSink sink{data};
  return loaderline::ReadLoaderLine(line, bank, sink);
}

const char* RecordTypeName(int type) {
  // A type of -1 was never read and must be caught before the cast to unsigned.
  if (type < 0) return nullptr;
  switch (static_cast<unsigned>(type)) {
    case kData: return "data";
    case kEndOfFile: return "end of file";
    case kExtendedSegmentAddress: return "extended segment address";
    case kStartSegmentAddress: return "start segment address";
    case kExtendedLinearAddress: return "extended linear address";
    case kStartLinearAddress: return "start linear address";
    default: return nullptr;
  }
}

// Finds the last line before `before` that stored a byte at image offset `offset`.
int32_t LastWriterBefore(const TStringList& lines, int32_t before, std::size_t offset) {
  uint8_t data[kMaxDataBytes];
  unsigned bank = 0;
  int32_t writer = -1;
  // The walk goes on after a match because a later line may store the same offset again; the last
  // one left the value that was then overwritten.
  for (int32_t i = 0; i < before; ++i) {
    const LoaderReading reading = ReadAsLoader(lines.Line(i), bank, data);
    if (reading.outcome == LoaderReading::Outcome::SelectBank) bank = reading.value & 0xFFu;
    if (reading.outcome == LoaderReading::Outcome::Data && offset >= reading.offset &&
        offset < reading.offset + static_cast<std::size_t>(reading.count)) {
      writer = i;
    }
  }
  return writer;
}

// The first of some lines with a thing in common, and how many there were.
struct Tally {
  std::size_t count = 0;
  int32_t first = -1;
  LoaderReading reading;
  void Note(int32_t index, const LoaderReading* what = nullptr) {
    // The first reading is copied, not pointed to, since the caller's variable lives for one loop
    // pass.
    if (count++ == 0) {
      first = index;
      if (what != nullptr) reading = *what;
    }
  }
};

// Sorted offsets without repeats as merged runs: the first three, then how many more.
std::string RangesText(const std::vector<uint32_t>& offsets) {
  constexpr int kShown = 3;
  std::string text;
  int runs = 0;
  for (std::size_t i = 0; i < offsets.size();) {
    std::size_t j = i;
    while (j + 1 < offsets.size() && offsets[j + 1] == offsets[j] + 1) ++j;
    if (runs++ < kShown) {
      if (!text.empty()) text += ", ";
      text += HexNumber(offsets[i], 6);
      if (j > i) text += " to " + HexNumber(offsets[j], 6);
    }
    i = j + 1;
  }
  if (runs > kShown)
    text += " and " + Counted(static_cast<uint64_t>(runs - kShown), "more range", "more ranges");
  return text;
}

// The runs of set bytes of the bank below its block, as image offsets: the first
// three, then how many more ("0x000100 to 0x00013F, 0x001000 and 2 more ranges").
std::string RangesBelowBlock(const ImageMap& image, int bank) {
  constexpr int kShown = 3;
  const auto start = static_cast<uint32_t>(static_cast<std::size_t>(bank) * kBankSize);
  const auto end = static_cast<uint32_t>(start + kBlockOffsetInBank);
  std::string text;
  int runs = 0;
  for (uint32_t at = image.NextSet(start, end); at < end; at = image.NextSet(at, end)) {
    const uint32_t runEnd = image.NextUnset(at, end);
    if (runs++ < kShown) {
      if (!text.empty()) text += ", ";
      text += HexNumber(at, 6);
      if (runEnd - at > 1) text += " to " + HexNumber(runEnd - 1, 6);
    }
    at = runEnd;
  }
  if (runs > kShown)
    text += " and " + Counted(static_cast<uint64_t>(runs - kShown), "more range", "more ranges");
  return text;
}

// "line 3" or "lines 3 to 9" for 0-based indexes.
std::string LineSpan(int32_t first, int32_t last) {
  if (first == last) return LineLabel(first);
  return "lines " + std::to_string(first + 1) + " to " + std::to_string(last + 1);
}

}  // namespace

const char* WarningKindName(HexWarning::Kind kind) {
  switch (kind) {
    case HexWarning::Kind::BinaryFile: return "binary-file";
    case HexWarning::Kind::TextEndsAtNul: return "text-ends-at-nul";
    case HexWarning::Kind::LinesSkipped: return "lines-skipped";
    case HexWarning::Kind::BankSelectCutShort: return "bank-select-cut-short";
    case HexWarning::Kind::BankSelectHighBits: return "bank-select-high-bits";
    case HexWarning::Kind::ByteWrittenTwice: return "byte-written-twice";
    case HexWarning::Kind::RecordsAfterEndOfFile: return "records-after-end-of-file";
    case HexWarning::Kind::NoEndOfFile: return "no-end-of-file";
    case HexWarning::Kind::DataBelowBlock: return "data-below-block";
    case HexWarning::Kind::NoDataInBlocks: return "no-data-in-blocks";
    case HexWarning::Kind::LinkedForAnotherBase: return "linked-for-another-base";
  }
  return "unknown";
}

const char* RefusalKindName(HexRefusal::Kind kind) {
  switch (kind) {
    case HexRefusal::Kind::LineTooLong: return "line-too-long";
    case HexRefusal::Kind::RecordType: return "record-type";
    case HexRefusal::Kind::ByteCountZero: return "byte-count-zero";
    case HexRefusal::Kind::Checksum: return "checksum";
    case HexRefusal::Kind::PastImage: return "past-image";
    case HexRefusal::Kind::NotHex: return "not-hex";
    case HexRefusal::Kind::Accepted: return "accepted";
  }
  return "unknown";
}

std::vector<HexWarning> HexTextWarnings(const HexFileText& text) {
  std::vector<HexWarning> warnings;
  if (text.binary) warnings.push_back({HexWarning::Kind::BinaryFile, text.BinaryAdvice()});
  if (text.endsAtNul) {
    HexWarning w{HexWarning::Kind::TextEndsAtNul, text.NulMessage(), text.bytesAfterNul,
                 text.nulLine};
    w.column = text.nulColumn;
    warnings.push_back(w);
  }
  return warnings;
}

HexAnalysis::HexAnalysis(const TStringList& lines, const HexFileText& text)
    : image_(std::make_unique<ImageMap>()) {
  uint8_t data[kMaxDataBytes];
  unsigned bank = 0;
  Tally skipped, cutShort, highBits, afterEnd;
  int32_t endOfFile = -1;
  ImageMap::Overwrites firstOverwrite;
  std::size_t overwritten = 0;
  int32_t overwriteLine = -1, lastOverwriteLine = -1;
  std::vector<uint32_t> overwrittenAt;  // every byte set again with another value

  // Per bank, the first and last line that set bytes below its block: where to look.
  std::array<int32_t, kBankCount> firstBelow, lastBelow;
  firstBelow.fill(-1);
  lastBelow.fill(-1);

  const int32_t lineCount = lines.Count();
  for (int32_t i = 0; i < lineCount; ++i) {
    const std::string_view line = lines.Line(i);
    const LoaderReading reading = ReadAsLoader(line, bank, data);
    if (reading.outcome == LoaderReading::Outcome::Refused) {
      stoppedAt_ = i;
      break;
    }
    if (endOfFile >= 0 && !line.empty() && line[0] == ':') afterEnd.Note(i);
    switch (reading.outcome) {
      case LoaderReading::Outcome::Skipped:
        if (!line.empty()) skipped.Note(i);
        break;
      case LoaderReading::Outcome::Data: {
        const ImageMap::Overwrites overwrites =
            image_->Store(static_cast<uint32_t>(reading.offset), data,
                          static_cast<std::size_t>(reading.count), &overwrittenAt);
        if (overwrites.count > 0 && overwritten == 0) {
          firstOverwrite = overwrites;
          overwriteLine = i;
        }
        if (overwrites.count > 0) lastOverwriteLine = i;
        overwritten += overwrites.count;
        const std::size_t first = reading.offset,
                          last = reading.offset + static_cast<std::size_t>(reading.count) - 1;
        for (std::size_t b = first / kBankSize; b <= last / kBankSize && b < kBankCount; ++b) {
          // The record's first byte in this bank is below the block when any is.
          const std::size_t from = std::max(first, b * kBankSize);
          if (from % kBankSize >= kBlockOffsetInBank) continue;
          if (firstBelow[b] < 0) firstBelow[b] = i;
          lastBelow[b] = i;
        }
        break;
      }
      case LoaderReading::Outcome::EndOfFile:
        if (endOfFile < 0) endOfFile = i;
        break;
      case LoaderReading::Outcome::SelectBank:
        bank = reading.value & 0xFFu;
        if (reading.digits < 4) cutShort.Note(i, &reading);
        if (reading.value >= static_cast<unsigned>(kBankCount)) highBits.Note(i, &reading);
        break;
      case LoaderReading::Outcome::Refused: break;
    }
  }
  selectedBank_ = bank;

  std::size_t blockBytes = 0;
  for (int b = 0; b < kBankCount; ++b) {
    const auto start = static_cast<uint32_t>(static_cast<std::size_t>(b) * kBankSize);
    BankUsage& usage = banks_[static_cast<std::size_t>(b)];
    usage.bytesSet = image_->CountSet(start, start + static_cast<uint32_t>(kBankSize));
    usage.blockBytesSet = image_->CountSet(start + static_cast<uint32_t>(kBlockOffsetInBank),
                                           start + static_cast<uint32_t>(kBankSize));
    blockBytes += usage.blockBytesSet;
  }

  // The warnings in the order a reader fixes them: the file as a whole, its lines, then its data.
  warnings_ = HexTextWarnings(text);
  if (skipped.count > 0) {
    HexWarning w{HexWarning::Kind::LinesSkipped, "", skipped.count, skipped.first + 1};
    w.message = Counted(skipped.count, "line", "lines") +
                " skipped (not beginning with ':'), the first at " + LineLabel(skipped.first);
    warnings_.push_back(w);
  }
  for (const Tally* tally : {&cutShort, &highBits}) {
    if (tally->count == 0) continue;
    const LoaderReading& first = tally->reading;
    const unsigned selected = first.value & 0xFFu;
    HexWarning w{tally == &cutShort ? HexWarning::Kind::BankSelectCutShort
                                    : HexWarning::Kind::BankSelectHighBits,
                 "", tally->count, tally->first + 1};
    w.bank = static_cast<int>(selected);
    w.value = first.value;
    const std::string what = tally == &cutShort
                                 ? "extended linear address record cut short (" +
                                       std::to_string(first.digits) + " of 4 digits)"
                                 : "extended linear address " + HexNumber(first.value, 4) +
                                       " has bits above the bank number";
    w.message =
        LineLabel(tally->first) + ": " + what + "; it selects bank " + std::to_string(selected);
    if (selected >= static_cast<unsigned>(kBankCount)) w.message += ", which does not exist";
    if (tally->count > 1)
      w.message += " (" + Counted(tally->count, "record", "records") + " so in all)";
    warnings_.push_back(w);
  }
  if (overwritten > 0) {
    const int32_t earlier = LastWriterBefore(lines, overwriteLine, firstOverwrite.first);
    HexWarning w{HexWarning::Kind::ByteWrittenTwice, "", overwritten, overwriteLine + 1,
                 earlier + 1};
    w.offset = firstOverwrite.first;
    w.bank = static_cast<int>(firstOverwrite.first / kBankSize);
    w.message = "image offset " + HexNumber(firstOverwrite.first, 6) +
                " written twice with different values: " + HexNumber(firstOverwrite.before, 2) +
                " by " + LineLabel(earlier) + ", then " + HexNumber(firstOverwrite.after, 2) +
                " by " + LineLabel(overwriteLine);
    if (overwritten > 1) {
      std::sort(overwrittenAt.begin(), overwrittenAt.end());
      overwrittenAt.erase(std::unique(overwrittenAt.begin(), overwrittenAt.end()),
                          overwrittenAt.end());
      w.message += " (" + Counted(overwritten, "byte", "bytes") +
                   " so in all: " + RangesText(overwrittenAt) + ", by " +
                   LineSpan(overwriteLine, lastOverwriteLine) + ")";
    }
    warnings_.push_back(w);
  }
  if (afterEnd.count > 0) {
    HexWarning w{HexWarning::Kind::RecordsAfterEndOfFile, "", afterEnd.count, afterEnd.first + 1,
                 endOfFile + 1};
    w.message = Counted(afterEnd.count, "record", "records") + " after the end-of-file record of " +
                LineLabel(endOfFile) + ", the first at " + LineLabel(afterEnd.first) +
                "; the loader reads them all the same";
    warnings_.push_back(w);
  }
  if (endOfFile < 0 && Complete())
    warnings_.push_back({HexWarning::Kind::NoEndOfFile, "no end-of-file record"});
  for (int b = 0; b < kBankCount; ++b) {
    const BankUsage& usage = banks_[static_cast<std::size_t>(b)];
    const std::size_t below = usage.bytesSet - usage.blockBytesSet;
    if (below == 0) continue;
    HexWarning w{HexWarning::Kind::DataBelowBlock, "", below};
    w.bank = b;
    w.line = firstBelow[static_cast<std::size_t>(b)] + 1;
    w.message =
        "bank " + std::to_string(b) + ": " + Counted(below, "byte", "bytes") + " below 0xF000 " +
        (below == 1 ? "is" : "are") + " never sent: " + RangesBelowBlock(*image_, b) + ", from " +
        LineSpan(firstBelow[static_cast<std::size_t>(b)], lastBelow[static_cast<std::size_t>(b)]);
    warnings_.push_back(w);
  }
  if (blockBytes == 0) {
    warnings_.push_back({HexWarning::Kind::NoDataInBlocks,
                         "no data in any download block: the device would get zeros only"});
  }
}

HexRefusal ExplainRefusal(const TStringList& lines, int32_t index, const std::string* raised) {
  HexRefusal refusal;
  refusal.line = index + 1;
  const std::string label = LineLabel(index);
  if (index < 0 || index >= lines.Count()) {
    refusal.reason = label + ": the file changed while it was read";
    return refusal;
  }
  uint8_t data[kMaxDataBytes];
  unsigned bank = 0;
  for (int32_t i = 0; i < index; ++i) {
    const LoaderReading before = ReadAsLoader(lines.Line(i), bank, data);
    if (before.outcome == LoaderReading::Outcome::SelectBank) bank = before.value & 0xFFu;
  }
  const std::string_view line = lines.Line(index);
  const LoaderReading reading = ReadAsLoader(line, bank, data);
  refusal.kind = reading.refusal;
  refusal.recordType = reading.type;
  switch (reading.refusal) {
    case HexRefusal::Kind::LineTooLong:
      refusal.reason = label + ": " + GroupedNumber(line.size()) + " characters, more than " +
                       std::to_string(kMaxLineLength);
      refusal.convertible = line[0] == ':';  // a record of more than 94 bytes
      break;
    case HexRefusal::Kind::RecordType: {
      const char* name = RecordTypeName(reading.type);
      refusal.reason = label + ": record type " + HexByte(static_cast<unsigned>(reading.type)) +
                       (name ? std::string(" (") + name + ")" : std::string()) +
                       " is not supported; only 00, 01 and 04 are";
      refusal.convertible = reading.type == kExtendedSegmentAddress ||
                            reading.type == kStartSegmentAddress ||
                            reading.type == kStartLinearAddress;
      break;
    }
    case HexRefusal::Kind::ByteCountZero: {
      const char* name = RecordTypeName(reading.type);
      std::string record = reading.type == kData ? "a data record"
                           : reading.type == kExtendedLinearAddress
                               ? "an extended linear address record"
                               : "a record of type " +
                                     HexByte(static_cast<unsigned>(reading.type)) +
                                     (name ? std::string(" (") + name + ")" : std::string());
      refusal.reason = label + ": byte count 0 in " + record;
      break;
    }
    case HexRefusal::Kind::Checksum:
      refusal.reason = label + ": checksum " + HexNumber(reading.checksum, 2) + ", expected " +
                       HexNumber(reading.expected, 2);
      break;
    case HexRefusal::Kind::PastImage: {
      const std::size_t last = reading.offset + static_cast<std::size_t>(reading.count) - 1;
      refusal.reason =
          reading.offset >= kImageSize
              ? label + ": data at " + HexNumber(reading.offset, 6) + " is past the 2 MiB image"
              : label + ": data at " + HexNumber(reading.offset, 6) + " to " + HexNumber(last, 6) +
                    " runs past the 2 MiB image";
      break;
    }
    case HexRefusal::Kind::NotHex:
      refusal.column = static_cast<int>(reading.notHexAt) + 1;
      refusal.reason =
          label + ", column " + std::to_string(refusal.column) + ": " +
          (raised ? *raised
                  : "'" + loaderline::FieldText(line, reading.notHexAt, reading.notHexWidth) +
                        "' is not a valid integer value");
      break;
    case HexRefusal::Kind::Accepted:
      // The loader and this reading disagree: say what the loader said, and no more.
      refusal.reason = label + ": " + (raised ? *raised : std::string("refused by the loader"));
      break;
  }
  return refusal;
}

#include "firmware/HexConvert.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "firmware/HexFileText.h"
#include "firmware/HexRecord.h"
#include "text/NumberText.h"
#include "platform/vcl/Classes.h"

namespace {

using namespace hexrecord;

// One record line decoded: the bytes after ':' (count, address, type, data, checksum).
struct Record {
  unsigned count = 0, address = 0, type = 0;
  // Points into the reader's bytes_, so it holds only until the next Decode refills that buffer.
  const uint8_t* data = nullptr;
  // High byte first: 0x12, 0x34 give 0x1234. There is no bounds check here; Length has to confirm
  // the byte count before this is called.
  unsigned Word(std::size_t at) const { return unsigned{data[at]} << 8 | data[at + 1]; }
};

// The first of some lines with a thing in common, and how many there were.
struct Tally {
  std::size_t count = 0;
  int32_t first = -1;
  void Note(int32_t index) {
    if (count++ == 0) first = index;
  }
};

class StrictReader {
 public:
  explicit StrictReader(const TStringList& lines, int64_t move = 0) : lines_(lines), move_(move) {}

  // Only the span of the data addresses, as the file has them (nothing is placed).
  struct Span {
    uint64_t lowest = UINT64_MAX;
    uint64_t end = 0;  // one past the highest
  };
  void ScanInto(Span* span) { span_ = span; }

  // Reads every line; with `probe`, stops before line `stopBefore` and reports in
  // probeWriter the last line that set image offset `probe`.
  bool Read(StrictHexImage& result, int32_t stopBefore = -1, uint64_t probe = 0,
            int32_t* probeWriter = nullptr) {
    uint64_t base = 0;
    int32_t endOfFile = -1;
    Tally trailingBlanks;
    const int32_t count = stopBefore >= 0 ? stopBefore : lines_.Count();
    for (int32_t i = 0; i < count; ++i) {
      std::string_view line = lines_.Line(i);
      // Harmless and common: a byte order mark before the first record (Windows
      // editors write one) and spaces or tabs after a record. Both are dropped with a
      // note; a column is still counted on the line as it is in the file.
      columnShift_ = 0;
      if (i == 0 && BeginsWithByteOrderMark(line)) {
        line.remove_prefix(3);
        columnShift_ = 3;
        if (probeWriter == nullptr)
          result.notes.push_back({1, "line 1: a UTF-8 byte order mark before the record, dropped"});
      }
      // By hand: find_last_not_of(" \t") calls memchr for every character it tests,
      // a call on every line for nothing in nearly every file.
      std::size_t length = line.size();
      while (length > 0 && (line[length - 1] == ' ' || line[length - 1] == '\t')) --length;
      if (length < line.size()) {
        trailingBlanks.Note(i);
        line = line.substr(0, length);
      }
      if (line.empty()) continue;
      Record record;
      if (!Decode(line, i, record, result.error)) return false;
      if (endOfFile >= 0) {
        return Fail(
            result.error, "after-end-of-file", i,
            LineLabel(i) + ": a record after the end-of-file record of " + LineLabel(endOfFile),
            endOfFile);
      }
      switch (record.type) {
        case kData: {
          const uint64_t address = base + record.address;
          if (span_ != nullptr) {
            span_->lowest = std::min(span_->lowest, address);
            span_->end = std::max(span_->end, address + record.count);
            break;
          }
          const int64_t placed = static_cast<int64_t>(address) + move_;
          if (placed < 0 || static_cast<uint64_t>(placed) + record.count > kImageSize) {
            return Fail(result.error, "outside-image", i,
                        LineLabel(i) + ": data at " + HexNumber(address, 6) +
                            (move_ == 0 ? std::string()
                                        : ", moved by " + SignedHex(move_) + " to " +
                                              SignedHex(placed) + ",") +
                            " is outside the 2 MiB image (0x000000 to 0x1FFFFF)");
          }
          const uint64_t offset = static_cast<uint64_t>(placed);
          if (probeWriter != nullptr) {
            if (probe >= offset && probe < offset + record.count) *probeWriter = i;
            break;
          }
          const ImageMap::Overwrites overwrites =
              result.image->Store(static_cast<uint32_t>(offset), record.data, record.count);
          if (overwrites.count > 0) return Overlap(result, i, overwrites);
          break;
        }
        case kEndOfFile:
          // Some tools write the end record with one data byte (":0100000100FE"); it
          // carries nothing, and the checksum has held.
          if (record.count == 1) {
            if (probeWriter == nullptr) {
              result.notes.push_back(
                  {i + 1, LineLabel(i) +
                              ": an end-of-file record with byte count 1; its data byte " +
                              HexNumber(record.data[0], 2) + " dropped"});
            }
          } else if (!Length(record, 0, "an end-of-file record", i, result.error)) {
            return false;
          }
          // The 8-bit format's start address, in the end record's address field (as
          // srec_cat writes it with -address-length=2): dropped like types 03 and 05.
          if (record.address != 0 && probeWriter == nullptr) {
            result.notes.push_back({i + 1, LineLabel(i) + ": start address " +
                                               HexNumber(record.address, 4) +
                                               " in the end-of-file record dropped; the device "
                                               "takes no start address"});
          }
          endOfFile = i;
          break;
        case kExtendedSegmentAddress:
          if (!Length(record, 2, "an extended segment address record", i, result.error))
            return false;
          base = uint64_t{record.Word(0)} * 16;
          break;
        case kExtendedLinearAddress:
          if (!Length(record, 2, "an extended linear address record", i, result.error))
            return false;
          base = uint64_t{record.Word(0)} << 16;
          break;
        case kStartSegmentAddress:
        case kStartLinearAddress: {
          const bool segment = record.type == kStartSegmentAddress;
          if (!Length(record, 4,
                      segment ? "a start segment address record" : "a start linear address record",
                      i, result.error)) {
            return false;
          }
          const std::string address =
              segment ? HexNumber(record.Word(0), 4) + ":" + HexNumber(record.Word(2), 4)
                      : HexNumber(uint64_t{record.Word(0)} << 16 | record.Word(2), 8);
          if (probeWriter == nullptr) {
            result.notes.push_back(
                {i + 1, LineLabel(i) + ": start " + (segment ? "segment" : "linear") + " address " +
                            address + " dropped; the device takes no start address"});
          }
          break;
        }
        default:
          return Fail(result.error, "record-type", i,
                      LineLabel(i) + ": record type " + HexByte(record.type) +
                          " is not an Intel HEX record type");
      }
    }
    if (probeWriter == nullptr && trailingBlanks.count > 0) {
      result.notes.push_back({trailingBlanks.first + 1,
                              "spaces or tabs at the end of " +
                                  Counted(trailingBlanks.count, "line", "lines") +
                                  " dropped; the first is " + LineLabel(trailingBlanks.first)});
    }
    if (endOfFile < 0 && probeWriter == nullptr)
      result.notes.push_back({0, "no end-of-file record; the output ends with one"});
    return true;
  }

 private:
  static bool Fail(StrictHexError& error, const char* kind, int32_t index, std::string reason,
                   int32_t other = -1) {
    error.kind = kind;
    error.line = index + 1;
    error.otherLine = other + 1;
    error.reason = std::move(reason);
    return false;
  }

  static bool Length(const Record& record, unsigned expected, const char* what, int32_t index,
                     StrictHexError& error) {
    if (record.count == expected) return true;
    return Fail(error, "length", index,
                LineLabel(index) + ": byte count " + std::to_string(record.count) + " in " + what +
                    ", which has " + std::to_string(expected));
  }

  // A whole record: ':', an even number of hex digits, as many as the byte count
  // says, and a checksum that makes the sum of all bytes 0.
  bool Decode(std::string_view line, int32_t index, Record& record, StrictHexError& error) {
    if (line[0] != ':')
      return Fail(error, "not-a-record", index, LineLabel(index) + ": does not begin with ':'");
    // Pairs of digits in one pass, as the loader reads them: the bytes through a local
    // pointer and summed as computed (through the vector's own, each byte stored would
    // be loaded back for the sum), stopping at the first pair that is not hex (which
    // also keeps the compiler from a vector form of the loop that is slower here). A
    // character that is no digit is looked for only then. The vector only grows.
    const std::size_t pairs = (line.size() - 1) / 2;
    if (bytes_.size() < pairs) bytes_.resize(pairs);
    uint8_t* const out = bytes_.data();
    const char* const digits = line.data() + 1;
    unsigned sum = 0;
    bool bad = false;
    for (std::size_t k = 0; k < pairs; ++k) {
      const unsigned value = PairValue(digits + 2 * k);
      if (value == kNoPair) {
        bad = true;
        break;
      }
      out[k] = static_cast<uint8_t>(value);
      sum += value;
    }
    if (bad || (line.size() % 2 == 0 && DigitValue(line.back()) == kNoDigit)) {
      std::size_t at = 1;
      while (DigitValue(line[at]) != kNoDigit) ++at;
      const std::size_t column = at + 1 + columnShift_;
      error.column = static_cast<int>(column);
      return Fail(error, "not-hex", index,
                  LineLabel(index) + ", column " + std::to_string(column) + ": " +
                      Describe(line[at]) + " is not a hex digit");
    }
    if (pairs < 5 || line.size() % 2 == 0) {
      return Fail(error, "length", index,
                  LineLabel(index) + ": " + Counted(line.size(), "character", "characters") +
                      (line.size() == 1 ? " does" : " do") + " not make a record");
    }
    record.count = out[0];
    if (pairs != record.count + 5u) {
      return Fail(error, "length", index,
                  LineLabel(index) + ": byte count " + std::to_string(record.count) + " but " +
                      Counted(pairs - 5, "data byte", "data bytes"));
    }
    if ((sum & 0xFFu) != 0) {
      const unsigned checksum = out[pairs - 1];
      const unsigned expected = Checksum(sum - checksum);
      return Fail(error, "checksum", index,
                  LineLabel(index) + ": checksum " + HexNumber(checksum, 2) + ", expected " +
                      HexNumber(expected, 2));
    }
    record.address = unsigned{out[1]} << 8 | out[2];
    record.type = out[3];
    record.data = out + 4;
    return true;
  }

  static std::string Describe(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) return std::string("'") + c + "'";
    return "the byte " + HexNumber(byte, 2);
  }

  bool Overlap(StrictHexImage& result, int32_t index, const ImageMap::Overwrites& overwrites) {
    int32_t earlier = -1;
    StrictHexImage probe;
    StrictReader(lines_, move_).Read(probe, index, overwrites.first, &earlier);
    return Fail(result.error, "overlap", index,
                LineLabel(index) + ": image offset " + HexNumber(overwrites.first, 6) + " set to " +
                    HexNumber(overwrites.after, 2) + ", but " + LineLabel(earlier) + " set it to " +
                    HexNumber(overwrites.before, 2),
                earlier);
  }

  static std::string SignedHex(int64_t value) {
    return value < 0 ? "-" + HexNumber(static_cast<uint64_t>(-value), 1)
                     : HexNumber(static_cast<uint64_t>(value), 6);
  }

  const TStringList& lines_;
  const int64_t move_;
  Span* span_ = nullptr;
  std::vector<uint8_t> bytes_;
  std::size_t columnShift_ = 0;  // characters dropped before the line's first (a byte order mark)
};

}  // namespace

StrictHexImage ReadHexStrictly(std::string_view text, int64_t move) {
  rtl::TextBuffer copy;
  copy.Append(text.data(), text.size());
  return ReadHexStrictly(std::move(copy), move);
}

std::optional<uint64_t> LinkedBase(std::string_view text) {
  rtl::TextBuffer copy;
  copy.Append(text.data(), text.size());
  TStringList lines;
  lines.TakeText(std::move(copy));
  StrictHexImage scan;
  StrictReader::Span span;
  StrictReader reader(lines);
  reader.ScanInto(&span);
  if (!reader.Read(scan) || span.end == 0 || span.lowest < kImageSize) return std::nullopt;
  const uint64_t base = span.lowest & ~uint64_t{kImageSize - 1};
  if (span.end - base > kImageSize) return std::nullopt;
  return base;
}

StrictHexImage ReadHexStrictly(rtl::TextBuffer&& bytes, int64_t move) {
  StrictHexImage result;
  result.text = ExamineHexFileText(std::string_view(bytes.Data(), bytes.Size()));
  const HexFileText& facts = result.text;
  if (facts.endsAtNul) {
    // The line with the NUL as it is in the file, the NUL and what follows on it too.
    const std::string_view rest(
        bytes.Data() + (facts.nulOffset + 1 - static_cast<std::size_t>(facts.nulColumn)),
        bytes.Size() - (facts.nulOffset + 1 - static_cast<std::size_t>(facts.nulColumn)));
    result.error.text =
        std::string(rest.substr(0, std::min(rest.find_first_of("\r\n"), std::size_t{241})));
  }
  TStringList lines;
  lines.TakeText(std::move(bytes));  // splits up to the NUL, if there is one
  result.lineCount = lines.Count();
  if (facts.endsAtNul) {
    // Refused: what follows the NUL may be records the file means, or padding; only
    // the user can tell.
    result.error.kind = "nul-byte";
    result.error.line = facts.nulLine;
    result.error.column = facts.nulColumn;
    result.error.reason = facts.NulMessage() + "; a HEX file is text";
    return result;
  }
  result.image = std::make_unique<ImageMap>();
  if (!StrictReader(lines, move).Read(result)) {
    if (result.error.line > 0 && result.error.line <= lines.Count())
      result.error.text = lines.Get(result.error.line - 1);
    result.image.reset();
    return result;
  }
  result.bytesSet = result.image->CountSet(0, static_cast<uint32_t>(kImageSize));
  result.ok = true;
  return result;
}

StrictHexImage PlaceBinary(std::string_view bytes, int64_t at) {
  StrictHexImage result;
  result.text = ExamineHexFileText(bytes);
  const int64_t end = at + static_cast<int64_t>(bytes.size());
  if (at < 0 || end > static_cast<int64_t>(kImageSize)) {
    const auto Signed = [](int64_t value) {
      return value < 0 ? "-" + HexNumber(static_cast<uint64_t>(-value), 1)
                       : HexNumber(static_cast<uint64_t>(value), 6);
    };
    result.error.kind = "outside-image";
    result.error.reason = "the binary's " + Counted(bytes.size(), "byte", "bytes") + " at " +
                          Signed(at) + " to " + Signed(end - 1) +
                          " are not all inside the 2 MiB image (0x000000 to 0x1FFFFF)";
    return result;
  }
  result.image = std::make_unique<ImageMap>();
  result.image->Store(static_cast<uint32_t>(at), reinterpret_cast<const uint8_t*>(bytes.data()),
                      bytes.size());
  result.bytesSet = bytes.size();
  result.ok = true;
  return result;
}

std::size_t FillBlocks(ImageMap& image, uint8_t fill) {
  std::size_t filled = 0;
  for (int bank = 0; bank < kBankCount; ++bank) {
    const auto start =
        static_cast<uint32_t>(static_cast<std::size_t>(bank) * kBankSize + kBlockOffsetInBank);
    const auto end = static_cast<uint32_t>(start + kBlockSize);
    for (uint32_t at = image.NextUnset(start, end); at < end; at = image.NextUnset(at, end)) {
      const uint32_t runEnd = image.NextSet(at, end);
      const std::vector<uint8_t> run(runEnd - at, fill);
      image.Store(at, run.data(), run.size());
      filled += run.size();
      at = runEnd;
    }
  }
  return filled;
}

bool WriteLoaderHex(const ImageMap& image, std::size_t recordSize,
                    const std::function<bool(std::string_view)>& write) {
  // Records are written straight into a buffer (a string would clear every character
  // before it is written) of the piece's size and what may follow a check of it: a bank's
  // type-04 record, a data record and the end-of-file record.
  constexpr std::size_t kPiece = 256 * 1024;
  const std::unique_ptr<char[]> buffer(
      new char[kPiece + RecordLength(2) + RecordLength(recordSize) + RecordLength(0)]);
  char* const begin = buffer.get();
  char* p = begin;
  const auto flush = [&] {
    const bool written = write(std::string_view(begin, static_cast<std::size_t>(p - begin)));
    p = begin;
    return written;
  };
  for (int bank = 0; bank < kBankCount; ++bank) {
    const auto start = static_cast<uint32_t>(static_cast<std::size_t>(bank) * kBankSize);
    const uint32_t end = start + static_cast<uint32_t>(kBankSize);
    if (image.NextSet(start, end) == end) continue;
    const uint8_t* bytes = image.BankBytes(bank);
    const uint8_t select[2] = {0x00, static_cast<uint8_t>(bank)};
    p = PutRecord(p, kExtendedLinearAddress, 0, select, 2);
    // Each run of set bytes, cut where the bank offset is a multiple of the record
    // size, as the usual tools write records; a gap ends a record early.
    for (uint32_t at = image.NextSet(start, end); at < end; at = image.NextSet(at, end)) {
      const uint32_t runEnd = image.NextUnset(at, end);
      while (at < runEnd) {
        const std::size_t offset = at - start;
        const std::size_t boundary = start + (offset / recordSize + 1) * recordSize;
        const uint32_t stop = boundary < runEnd ? static_cast<uint32_t>(boundary) : runEnd;
        p = PutRecord(p, kData, static_cast<unsigned>(offset), bytes + offset, stop - at);
        at = stop;
        if (static_cast<std::size_t>(p - begin) >= kPiece && !flush()) return false;
      }
    }
  }
  p = PutRecord(p, kEndOfFile, 0, nullptr, 0);
  return flush();
}

std::string WriteLoaderHex(const ImageMap& image, std::size_t recordSize) {
  std::string text;
  WriteLoaderHex(image, recordSize, [&text](std::string_view piece) {
    text.append(piece);
    return true;
  });
  return text;
}

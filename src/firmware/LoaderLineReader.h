// The loader's rules for one line of a HEX file, written once: which fields it
// converts, at which positions and in which order, what it accepts and what it
// refuses. The loader's general path (ParseHexLine, for every line its fast path does
// not take) and the analysis beside it (HexAnalysis, ExplainRefusal) both read lines
// through ReadLoaderLine, so the two cannot drift apart. They differ only in what the
// caller supplies: where data bytes go, and what a field that is not hex does (the
// loader raises EConvertError, the analysis notes where the field is).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "firmware/HexRecord.h"
#include "firmware/uCmd.h"

namespace loaderline {

// The longest line a record may have: 199 characters, as in a 200-character line
// buffer with its terminator. A data record carries at most 94 bytes.
constexpr std::size_t kMaxLineLength = 199;

// Field positions in a record line, from 0 at the start code ':'.
constexpr std::size_t kByteCountPos = 1;
constexpr std::size_t kAddressPos = 3;
constexpr std::size_t kAddressLowPos = 5;
constexpr std::size_t kTypePos = 7;
constexpr std::size_t kDataPos = 9;
// ':', byte count, address, type and checksum: the characters of a record without data.
constexpr std::size_t kRecordFrame = 11;

// The text the loader converts for the field of `width` characters at `pos`: "0x" and
// the field's characters on the line (none where the field begins at or after its end).
// Its conversion error shows this text.
inline std::string FieldText(std::string_view line, std::size_t pos, std::size_t width) {
  std::string text = "0x";
  if (pos < line.size()) text.append(line.substr(pos, width));
  return text;
}

// Why the loader refuses a line; Accepted where it does not.
enum class Refusal {
  LineTooLong,
  RecordType,
  ByteCountZero,
  Checksum,
  PastImage,
  NotHex,
  Accepted
};

// What the loader makes of one line.
struct LineReading {
  enum class Outcome { Skipped, Data, EndOfFile, SelectBank, Refused };
  Outcome outcome = Outcome::Skipped;
  Refusal refusal = Refusal::Accepted;
  int type = -1;           // the record type, once read
  unsigned count = 0;      // the byte count, once read
  std::size_t offset = 0;  // data records: image offset of the first data byte
  unsigned checksum = 0;   // Data and Checksum: the line's, and the one that would fit
  unsigned expected = 0;
  unsigned value = 0;        // SelectBank: the value read (its low 8 bits select the bank)
  std::size_t digits = 0;    //   and how many of its 4 digits were on the line
  std::size_t notHexAt = 0;  // NotHex: position and width of the field
  std::size_t notHexWidth = 0;
};

namespace detail {

inline LineReading& Refuse(LineReading& reading, Refusal refusal) {
  reading.outcome = LineReading::Outcome::Refused;
  reading.refusal = refusal;
  return reading;
}

// The field of `width` characters at `pos` as the loader converts "0x" and the
// field's characters: a field that the line end cuts short is read from its characters
// before the end. One that has no character on the line, or a character that is no hex
// digit, goes to the sink's NotHex, which gives its value or stops the line, refused.
template <class Sink>
bool ReadField(std::string_view line, std::size_t pos, std::size_t width, unsigned& value,
               LineReading& reading, Sink& sink) {
  if (pos < line.size()) {
    unsigned digits = 0, bad = 0;
    for (char c : line.substr(pos, width)) {
      const unsigned digit = hexrecord::DigitValue(c);
      bad |= digit;
      digits = digits * 16 + (digit & 0x0Fu);
    }
    if (bad <= 0x0Fu) {
      value = digits;
      return true;
    }
  }
  if (sink.NotHex(line, pos, width, value)) return true;
  reading.notHexAt = pos;
  reading.notHexWidth = width;
  Refuse(reading, Refusal::NotHex);
  return false;
}

// A field of two characters, as ReadField reads it: two hex digits on the line, the
// common case, always in line (it is most of the reading of a file); anything else in
// the general form.
template <class Sink>
[[gnu::always_inline]] inline bool ReadByteField(std::string_view line, std::size_t pos,
                                                 unsigned& value, LineReading& reading,
                                                 Sink& sink) {
  if (pos + 2 <= line.size()) {
    value = hexrecord::PairValue(line.data() + pos);
    if (value != hexrecord::kNoPair) return true;
  }
  return ReadField(line, pos, 2, value, reading, sink);
}

}  // namespace detail

// Reads one line, without its line end, with `bank` selected, in the loader's order:
// the line's length; the byte count (on every line, before the start code is looked
// at); the record type; then for a data record the address (high byte, low byte), the
// data bytes one by one and the checksum, for a type-04 record its value. The first
// field that is not hex decides the error, so the order is part of the rules.
//
// The sink supplies
//   uint8_t* DataTarget(std::size_t offset): where the bytes of a data record that
//       begins at image offset `offset` go, as each is read (so a record refused at a
//       later field or at its checksum has stored the bytes before); the record lies
//       within the image;
//   bool NotHex(std::string_view line, std::size_t pos, std::size_t width, unsigned& value):
//       a field the loader's conversion refuses; true with its value to read on,
//       false to stop the line there (refused, NotHex), or an exception.
template <class Sink>
LineReading ReadLoaderLine(std::string_view line, unsigned bank, Sink& sink) {
  using detail::ReadByteField;
  using detail::ReadField;
  using detail::Refuse;
  using Outcome = LineReading::Outcome;
  LineReading reading;
  if (line.size() > kMaxLineLength) return Refuse(reading, Refusal::LineTooLong);
  if (line.empty()) return reading;  // no byte count to convert: skipped

  if (!ReadByteField(line, kByteCountPos, reading.count, reading, sink)) return reading;
  if (line[0] != ':') return reading;  // skipped
  unsigned type = 0;
  if (!ReadByteField(line, kTypePos, type, reading, sink)) return reading;
  reading.type = static_cast<int>(type);
  const unsigned count = reading.count;
  if (count == 0) {
    if (type != hexrecord::kEndOfFile) return Refuse(reading, Refusal::ByteCountZero);
    reading.outcome = Outcome::EndOfFile;
    return reading;
  }

  switch (type) {
    case hexrecord::kData: {
      unsigned high = 0, low = 0;
      if (!ReadByteField(line, kAddressPos, high, reading, sink) ||
          !ReadByteField(line, kAddressLowPos, low, reading, sink)) {
        return reading;
      }
      // A record that would reach past the image is refused before any byte is stored.
      reading.offset = static_cast<std::size_t>(bank) * kBankSize + high * 256 + low;
      if (reading.offset + count > kImageSize) return Refuse(reading, Refusal::PastImage);
      uint8_t* const target = sink.DataTarget(reading.offset);
      unsigned sum = count + high + low + type;
      // Most records are whole on the line: their bytes need no test of the line's end.
      const bool whole = line.size() >= kRecordFrame + 2 * count;
      for (std::size_t k = 0; k < count; ++k) {
        const std::size_t pos = kDataPos + 2 * k;
        unsigned byte = whole ? hexrecord::PairValue(line.data() + pos) : hexrecord::kNoPair;
        if (byte == hexrecord::kNoPair && !ReadField(line, pos, 2, byte, reading, sink))
          return reading;
        target[k] = static_cast<uint8_t>(byte);
        sum += byte;
      }
      if (!ReadByteField(line, kDataPos + 2 * count, reading.checksum, reading, sink))
        return reading;
      reading.expected = hexrecord::Checksum(sum);
      if (reading.checksum != reading.expected) return Refuse(reading, Refusal::Checksum);
      reading.outcome = Outcome::Data;
      return reading;
    }
    case hexrecord::kEndOfFile:
      // Nothing more is read; the checksum is not compared.
      reading.outcome = Outcome::EndOfFile;
      return reading;
    case hexrecord::kExtendedLinearAddress:
      // Only the low 8 bits select the bank; the checksum is not compared.
      if (!ReadField(line, kDataPos, 4, reading.value, reading, sink)) return reading;
      reading.digits = line.size() - kDataPos < 4 ? line.size() - kDataPos : 4;
      reading.outcome = Outcome::SelectBank;
      return reading;
    default: return Refuse(reading, Refusal::RecordType);
  }
}

}  // namespace loaderline

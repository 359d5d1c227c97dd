// String lists and file streams of the framework layer, over the platform's files.
#include "platform/vcl/Classes.h"

#include <cassert>
#include <cstring>
#include <stdexcept>

#include "platform/rtl/FileSystem.h"

// ---- TStringList ---------------------------------------------------------------

namespace {

// Line positions are 32-bit: the text of a list stays below 4 GiB.
constexpr uint64_t kMaxTextSize = 0xFFFFFFFFu;

bool FitsTheList(std::size_t textSize, std::size_t added) {
  return static_cast<uint64_t>(textSize) + added <= kMaxTextSize;
}

// An estimate of the lines of a text, to size the line table once for a HEX file
// (about 45 bytes a line); a text of shorter lines grows the table as it goes.
constexpr std::size_t kBytesPerLineEstimate = 32;

constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// The 8 bytes at p as a word whose lowest byte is p[0].
inline uint64_t LoadWord(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return kLittleEndian ? word : __builtin_bswap64(word);
}

inline bool EndsALine(char c) { return c == '\r' || c == '\n' || c == '\0'; }

// The first CR, LF or NUL at or after p, 8 bytes at a time. The text must end in a
// NUL with 7 readable bytes after it, as a TextBuffer does.
const char* FindLineEnd(const char* p) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  for (;;) {
    const uint64_t word = LoadWord(p);
    // Marks the bytes below 0x0E (CR, the largest of the three, is 0x0D). A borrow
    // may mark bytes after the first marked one wrongly, never the first one.
    const uint64_t below = (word - kOnes * 0x0E) & ~word & kHighBits;
    if (below == 0) {
      p += sizeof word;
      continue;
    }
    p += __builtin_ctzll(below) / 8;
    if (EndsALine(*p)) return p;
    ++p;  // a tab or another control character belongs to the line
  }
}

}  // namespace

void TStringList::Clear() {
  text_.Clear();
  lines_.clear();
}

int TStringList::Add(const std::string& text) {
  if (!FitsTheList(text_.Size(), text.size()))
    throw std::length_error("TStringList text of 4 GiB or more");
  const auto begin = static_cast<uint32_t>(text_.Size());
  text_.Append(text.data(), text.size());
  lines_.push_back(Span{begin, static_cast<uint32_t>(text.size())});
  return Count() - 1;
}

int TStringList::Count() const { return static_cast<int>(lines_.size()); }

void ListIndexError(int index) {
  throw EListError("List index out of bounds (" + IntToStr(index) + ")");
}

std::string TStringList::Get(int index) const { return std::string(Line(index)); }

void TStringList::SetText(const char* text, std::size_t size) {
  if (!FitsTheList(0, size)) throw std::length_error("TStringList text of 4 GiB or more");
  text_.Clear();
  text_.Append(text, size);
  SplitText();
}

void TStringList::TakeText(rtl::TextBuffer&& text) {
  if (!FitsTheList(0, text.Size())) throw std::length_error("TStringList text of 4 GiB or more");
  text_ = std::move(text);
  text = rtl::TextBuffer();  // a moved-from buffer keeps its size: start it over
  SplitText();
}

void TStringList::LoadFromFile(const std::string& fileName) {
  switch (rtl::ReadWholeFile(fileName, text_)) {
    case rtl::ReadResult::Ok:
      if (!FitsTheList(0, text_.Size())) break;
      SplitText();
      return;
    case rtl::ReadResult::CannotOpen: Clear(); throw EFOpenError("Cannot open file " + fileName);
    case rtl::ReadResult::CannotRead: break;
  }
  Clear();
  throw EReadError("Stream read error");
}

// Splits text_ into lines_ in one pass. After a line, one CR and then one LF are
// passed over; the NUL at the end of text_ (or an earlier one) ends the text.
void TStringList::SplitText() {
  lines_.clear();
  lines_.reserve(text_.Size() / kBytesPerLineEstimate + 1);
  const char* const text = text_.Data();
  const char* p = text;
  for (;;) {
    const char* const lineEnd = FindLineEnd(p);
    const char end = *lineEnd;
    if (end == '\0' && lineEnd == p) return;  // a line end just before the end adds no line
    lines_.push_back(Span{static_cast<uint32_t>(p - text), static_cast<uint32_t>(lineEnd - p)});
    if (end == '\0') return;
    p = lineEnd + 1;
    if (end == '\r' && *p == '\n') ++p;
  }
}

// ---- TFileStream ---------------------------------------------------------------

TFileStream::TFileStream(const std::string& fileName, uint16_t mode) : handle_(rtl::kNoFile) {
  assert(mode == fmCreate && "only fmCreate is supported");
  (void)mode;
  handle_ = rtl::CreateFileForWriting(fileName);
  if (handle_ == rtl::kNoFile) throw EFCreateError("Cannot create file " + fileName);
}

TFileStream::~TFileStream() { rtl::CloseFile(handle_); }

void TFileStream::WriteBuffer(const void* buffer, int count) {
  if (count <= 0) return;
  if (!rtl::WriteAll(handle_, buffer, static_cast<std::size_t>(count)))
    throw EWriteError("Stream write error");
}

// String lists and file streams of the framework layer, over the platform's files.
#include "platform/vcl/Classes.h"

#include <cassert>
#include <cstring>
#include <stdexcept>

#include "platform/rtl/FileSystem.h"

// ---- TStringList ---------------------------------------------------------------

void TStringList::Clear() {
  text_.clear();
  lines_.clear();
}

int TStringList::Add(const std::string& text) {
  lines_.push_back(Span{text_.size(), text.size()});
  text_ += text;
  return Count() - 1;
}

int TStringList::Count() const { return static_cast<int>(lines_.size()); }

const TStringList::Span& TStringList::SpanAt(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= lines_.size()) {
    throw std::out_of_range("List index out of bounds (" + IntToStr(index) + ")");
  }
  return lines_[static_cast<std::size_t>(index)];
}

std::string TStringList::Get(int index) const { return std::string(Line(index)); }

std::string_view TStringList::Line(int index) const {
  const Span& span = SpanAt(index);
  return std::string_view(text_.data() + span.begin, span.length);
}

void TStringList::SetText(const char* text, std::size_t size) {
  text_.assign(text, size);
  SplitText();
}

void TStringList::LoadFromFile(const std::string& fileName) {
  switch (rtl::ReadWholeFile(fileName, text_)) {
    case rtl::ReadResult::Ok:
      SplitText();
      return;
    case rtl::ReadResult::CannotOpen:
      Clear();
      throw EFOpenError("Cannot open file " + fileName);
    case rtl::ReadResult::CannotRead:
      break;
  }
  Clear();
  throw EReadError("Stream read error");
}

// Splits text_ into lines_ in place. The next CR and the next LF are each searched
// once and remembered, so a file with one kind of line end only is still one pass.
void TStringList::SplitText() {
  lines_.clear();
  const char* const begin = text_.data();
  const void* nul = std::memchr(begin, '\0', text_.size());
  const char* const end = nul ? static_cast<const char*>(nul) : begin + text_.size();

  const auto findFrom = [end](const char* from, char c) {
    const void* hit = std::memchr(from, c, static_cast<std::size_t>(end - from));
    return hit ? static_cast<const char*>(hit) : end;
  };
  // One line per LF is exact for LF and CR LF files: the list is allocated once.
  std::size_t lineFeeds = 0;
  for (const char* at = begin; (at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)))) != nullptr; ++at) {
    ++lineFeeds;
  }
  lines_.reserve(lineFeeds + 1);

  const char* nextCr = findFrom(begin, '\r');
  const char* nextLf = findFrom(begin, '\n');

  const char* p = begin;
  while (p < end) {
    if (nextCr < p) nextCr = findFrom(p, '\r');
    if (nextLf < p) nextLf = findFrom(p, '\n');
    const char* lineEnd = nextCr < nextLf ? nextCr : nextLf;
    lines_.push_back(Span{static_cast<std::size_t>(p - begin), static_cast<std::size_t>(lineEnd - p)});
    p = lineEnd;
    if (p < end && *p == '\r') ++p;
    if (p < end && *p == '\n') ++p;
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
  if (!rtl::WriteAll(handle_, buffer, static_cast<std::size_t>(count))) throw EWriteError("Stream write error");
}

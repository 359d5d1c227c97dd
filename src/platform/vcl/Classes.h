// The framework's string lists and file stream, as far as the program uses them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/TextBuffer.h"
#include "platform/vcl/SysUtils.h"

// "Cannot open file %s"
class EFOpenError : public Exception {
 public:
  using Exception::Exception;
};

// "Cannot create file %s"
class EFCreateError : public Exception {
 public:
  using Exception::Exception;
};

// "Stream write error"
class EWriteError : public Exception {
 public:
  using Exception::Exception;
};

// "List index out of bounds (%d)": a line or entry asked for by an index the list
// does not have.
class EListError : public Exception {
 public:
  using Exception::Exception;
};

// Raises EListError "List index out of bounds (%d)" for index.
[[noreturn]] void ListIndexError(int index);

// A list of text lines. The update log is one: the window's memo lines and a plain
// TStringList both serve, so the update procedure runs against either.
class TStrings {
 public:
  virtual ~TStrings() = default;
  // Removes every line.
  virtual void Clear() = 0;
  // Appends the text as the new last line (an empty text appends an empty line);
  // returns its index.
  virtual int Add(const std::string& text) = 0;
  virtual int Count() const = 0;
  virtual std::string Get(int index) const = 0;
  std::string operator[](int index) const { return Get(index); }
};

// "Stream read error": a file was opened but could not be read to its end.
class EReadError : public Exception {
 public:
  using Exception::Exception;
};

// A list of lines held as one text buffer plus the position of each line in it, so
// that a whole file becomes a list without a string per line. The text of all lines
// together is limited to 4 GiB.
class TStringList : public TStrings {
 public:
  void Clear() override;
  // Throws std::length_error when the list's text would pass 4 GiB.
  int Add(const std::string& text) override;
  int Count() const override;
  // Raises EListError for an index outside 0 .. Count() - 1.
  std::string Get(int index) const override;
  // The text of a line without a copy; valid until the list next changes.
  // Raises EListError for an index outside 0 .. Count() - 1.
  std::string_view Line(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= lines_.size()) ListIndexError(index);
    const Span span = lines_[static_cast<std::size_t>(index)];
    return std::string_view(text_.Data() + span.begin, span.length);
  }

  // Replaces the lines with those of the text: a line ends at CR, at LF or at CR LF
  // (after a line, one CR and then one LF are passed over, so LF CR ends a line and
  // then an empty one); a line end at the very end adds no empty line; the first NUL
  // ends the text. Nothing is trimmed. Throws std::length_error for 4 GiB or more.
  void SetText(const char* text, std::size_t size);

  // As SetText, but takes the bytes over instead of copying them; text is left empty.
  void TakeText(rtl::TextBuffer&& text);

  // Replaces the lines with those of the file, read whole as bytes and split as by
  // SetText. The file is opened read-only, shared for reading only, and closed
  // before this returns. Raises EFOpenError "Cannot open file %s" when it cannot be
  // opened, EReadError "Stream read error" when it cannot be read to its end or
  // holds 4 GiB or more.
  void LoadFromFile(const std::string& fileName);

 private:
  // 32-bit positions keep the table of a large file small: 8 bytes a line.
  struct Span {
    uint32_t begin;
    uint32_t length;
  };
  void SplitText();

  rtl::TextBuffer text_;
  std::vector<Span> lines_;
};

// File stream modes; only creation is supported.
constexpr uint16_t fmCreate = 0xFF00;

// A file opened for writing. In fmCreate mode the file is made, or replaced and cut
// to length 0, opened for reading and writing and shared with nobody while open.
// The destructor closes it, so a raised error leaves no file open behind it.
class TFileStream {
 public:
  // Raises EFCreateError "Cannot create file %s" when the file cannot be created.
  TFileStream(const std::string& fileName, uint16_t mode);
  ~TFileStream();
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  // Writes count bytes of buffer at the current position, all of them, or raises
  // EWriteError "Stream write error". A count of 0 or less writes nothing.
  void WriteBuffer(const void* buffer, int count);

 private:
  intptr_t handle_;
};

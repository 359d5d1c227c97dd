// The framework's string lists and file stream, as far as the program uses them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

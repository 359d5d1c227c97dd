// The framework's exception family and text helpers, as far as the program uses them.
#pragma once

#include <exception>
#include <string>

// Base of the framework's exception family: carries the message shown in the error box.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// A text that is not a number: "'%s' is not a valid integer value".
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// Converts a decimal text, or a hexadecimal one after "0x" (digits 0-9 A-F a-f only).
// Raises EConvertError with the whole text on anything else or on overflow.
int StrToInt(const std::string& text);

// Decimal text of a value, with a minus sign when negative and no padding.
std::string IntToStr(int value);

// Everything up to and including the last backslash or colon; empty when there is none.
std::string ExtractFilePath(const std::string& fileName);

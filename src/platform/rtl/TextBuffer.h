// Growable byte storage for whole files and the texts of string lists.
#pragma once

#include <cstddef>
#include <memory>

namespace rtl {

// Bytes whose new room is left uninitialised, so that a file is read straight into
// it without clearing it first. The bytes are always followed by kZeroTail zero
// bytes: a scan may read a word at any position up to the end without a bounds test
// and meets a NUL at the end.
class TextBuffer {
 public:
  static constexpr std::size_t kZeroTail = 8;

  const char* Data() const { return bytes_ ? bytes_.get() : kEmpty; }
  std::size_t Size() const { return size_; }

  // Size 0; the storage is kept for reuse.
  void Clear() { SetSize(0); }

  // Makes room for at least `count` more bytes after the current ones, uninitialised.
  // Result: where the room starts; valid until the buffer next grows.
  char* Room(std::size_t count);

  // Adds `count` bytes, written into the room that Room gave, to the size.
  void Commit(std::size_t count) { SetSize(size_ + count); }

  // Appends a copy of `count` bytes.
  void Append(const char* bytes, std::size_t count);

 private:
  void SetSize(std::size_t size);

  static constexpr char kEmpty[kZeroTail] = {};  // the data of a buffer without storage

  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;  // bytes that bytes_ holds, the zero tail not counted
};

}  // namespace rtl

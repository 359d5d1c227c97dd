#include "platform/rtl/TextBuffer.h"

#include <cstring>
#include <new>

namespace rtl {

char* TextBuffer::Room(std::size_t count) {
  constexpr std::size_t kLimit = static_cast<std::size_t>(-1) - kZeroTail;
  constexpr std::size_t kSmallest = 64;
  if (count > kLimit - size_) throw std::bad_alloc();
  if (!bytes_ || size_ + count > capacity_) {
    std::size_t capacity = capacity_ < kLimit / 2 ? capacity_ * 2 : kLimit;
    if (capacity < size_ + count) capacity = size_ + count;
    if (capacity < kSmallest) capacity = kSmallest;
    // new char[] leaves the bytes uninitialised: nothing is cleared that is about to be
    // overwritten.
    std::unique_ptr<char[]> bytes(new char[capacity + kZeroTail]);
    if (size_ > 0) std::memcpy(bytes.get(), bytes_.get(), size_);
    bytes_ = std::move(bytes);
    capacity_ = capacity;
    SetSize(size_);
  }
  return bytes_.get() + size_;
}

void TextBuffer::Append(const char* bytes, std::size_t count) {
  char* room = Room(count);
  if (count > 0) std::memcpy(room, bytes, count);
  Commit(count);
}

void TextBuffer::SetSize(std::size_t size) {
  if (!bytes_) return;  // no storage: size 0, and Data() has its zero tail
  size_ = size;
  std::memset(bytes_.get() + size_, 0, kZeroTail);
}

}  // namespace rtl

#include "platform/ui/WindowPlacement.h"

#include <algorithm>

namespace ui {

namespace {

// The start of a span of length `size` moved into [begin, end); the begin wins when
// the span is longer than the room.
int MovedInto(int start, int size, int begin, int end) {
  return std::max(std::min(start, end - size), begin);
}

}  // namespace

ScreenRect MovedIntoWorkArea(const ScreenRect& window, const ScreenRect& workArea) {
  const int left = MovedInto(window.left, window.Width(), workArea.left, workArea.right);
  const int top = MovedInto(window.top, window.Height(), workArea.top, workArea.bottom);
  return {left, top, left + window.Width(), top + window.Height()};
}

}  // namespace ui

// Where a top-level window opens: at its designed place, moved (never resized) into the
// work area of its monitor when it would reach past it.
#pragma once

namespace ui {

// A rectangle on the screen in pixels; right and bottom lie just outside it.
struct ScreenRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const ScreenRect& other) const {
    return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
  }
};

// The window moved, keeping its size, by as little as makes it lie inside the work
// area. A window wider or higher than the work area is placed at its left or top edge,
// so that its title bar and close box stay reachable.
ScreenRect MovedIntoWorkArea(const ScreenRect& window, const ScreenRect& workArea);

}  // namespace ui
